// work_progress.cpp - the counter of a long search's pose checks, for the host's live line.
#include "framework/work_progress.h"

namespace {
WorkProgressFn workHook = nullptr;
}  // namespace

void workProgressSetHook(WorkProgressFn fn) { workHook = fn; }
WorkProgressFn workProgressHook() { return workHook; }

void workProgressTick() {
  if (workHook != nullptr) workHook();
}

void workProgressResetState() { workHook = nullptr; }

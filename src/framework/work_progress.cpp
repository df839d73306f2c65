// work_progress.cpp - the counter of a long search's pose checks, and the nest of shares of the
// loops whose length is known, for the host's live line.
#include "framework/work_progress.h"

#include <algorithm>

namespace {

// One loop of the nest: units done of count, the span in work after them.
struct ShareFrame {
  int count = 1;
  int done = 0;
  int span = 1;
};

struct WorkProgressState {
  WorkProgressFn tick = nullptr;
  WorkShareFn share = nullptr;
  ShareFrame frames[kWorkShareDepth];
  int depth = 0;  // the shares in work (more than kWorkShareDepth: the deeper ones tell nothing)
};
WorkProgressState work;

void tellShare() {
  if (work.share != nullptr) work.share();
}

}  // namespace

void workProgressSetHook(WorkProgressFn fn) { work.tick = fn; }
WorkProgressFn workProgressHook() { return work.tick; }

void workProgressTick() {
  if (work.tick != nullptr) work.tick();
}

WorkShare::WorkShare(int count) noexcept : level_(work.depth) {
  ++work.depth;
  if (level_ >= kWorkShareDepth) return;
  work.frames[level_] = ShareFrame{std::max(count, 1), 0, 1};
  tellShare();
}

WorkShare::~WorkShare() {
  // The nest ends here, whatever was begun inside and not ended (a reset meanwhile left it
  // shallower: nothing to end).
  if (work.depth > level_) work.depth = level_;
}

void WorkShare::at(int done, int count, int span) noexcept {
  if (level_ >= kWorkShareDepth || level_ >= work.depth) return;
  ShareFrame& f = work.frames[level_];
  f.count = std::max(count, 1);
  f.done = std::clamp(done, 0, f.count);
  f.span = std::clamp(span, 0, f.count - f.done);
  // The shares begun inside the last unit ended with it.
  work.depth = level_ + 1;
  tellShare();
}

void WorkShare::at(int done) noexcept {
  if (level_ >= kWorkShareDepth || level_ >= work.depth) return;
  at(done, work.frames[level_].count);
}

void workShareSetHook(WorkShareFn fn) { work.share = fn; }
WorkShareFn workShareHook() { return work.share; }

int workShareDepth() { return work.depth; }

double workShareFraction(int from) {
  double fraction = 0.0;
  double scale = 1.0;
  const int depth = std::min(work.depth, kWorkShareDepth);
  for (int k = std::max(from, 0); k < depth; ++k) {
    const ShareFrame& f = work.frames[k];
    fraction += scale * f.done / f.count;
    scale *= static_cast<double>(f.span) / f.count;
  }
  return std::clamp(fraction, 0.0, 1.0);
}

void workProgressResetState() { work = WorkProgressState{}; }

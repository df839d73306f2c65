// work_progress.h - the work of a long search counted for the host's live line: the pose checks
// below the cycles (a tool axis at a point tested against the part: the holder query, the cutter's
// contact check) call workProgressTick() once each; while a cycle shows its host how far a piece
// of work has come it installs a counter (workProgressSetHook), which hears every tick. Nothing is
// done while none is installed. The count is the work's own: the same job ticks the same.
//
// Run state (workProgressResetState): no counter installed.
#pragma once

using WorkProgressFn = void (*)();

// Installs the counter (null: none).
void workProgressSetHook(WorkProgressFn fn);
// The counter installed, or null.
WorkProgressFn workProgressHook();
// One unit of work done: the counter is told.
void workProgressTick();

// Run-start reset: no counter.
void workProgressResetState();

// work_progress.h - the work of a long search told for the host's live line, in two measures:
// - the pose checks below the cycles (a tool axis at a point tested against the part: the holder
//   query, the cutter's contact check) call workProgressTick() once each; while a cycle shows its
//   host how far a piece of work has come it installs a counter (workProgressSetHook), which
//   hears every tick;
// - the loops whose length is known (the points of a run, the rounds of a treatment, the axes of
//   a grid) keep a WorkShare while they run and say how far they are; shares nest, each dividing
//   the unit its parent has in work, so the loops of every layer make one fraction of the piece
//   of work in hand, which the installed share hook (workShareSetHook) hears whenever it moves.
// Nothing is told while no hook is installed. Both measures are the work's own: the same job
// ticks and moves the same.
//
// Run state (workProgressResetState): no counter, no share hook, no share in work.
#pragma once

using WorkProgressFn = void (*)();
// Hears that a share moved.
using WorkShareFn = void (*)();

// Installs the counter (null: none).
void workProgressSetHook(WorkProgressFn fn);
// The counter installed, or null.
WorkProgressFn workProgressHook();
// One unit of work done: the counter is told.
void workProgressTick();

// Shares nested deeper than this count as their parent's unit in work: they tell nothing.
inline constexpr int kWorkShareDepth = 8;

// While alive: a loop of `count` units (at least 1). at(done, span) says that `done` units are
// done and that the next `span` units are in work: a share made meanwhile divides them. The
// fraction told rises and falls with the loop (a loop that goes back tells less); a hook that
// shows it keeps the largest. Shares end in the order they began (the scope of a loop).
class WorkShare {
 public:
  explicit WorkShare(int count) noexcept;
  ~WorkShare();
  WorkShare(const WorkShare&) = delete;
  WorkShare& operator=(const WorkShare&) = delete;
  // done units of count are done (count may have changed: a loop whose list grows), the next span
  // in work; both are kept within the count.
  void at(int done, int count, int span = 1) noexcept;
  void at(int done) noexcept;

 private:
  int level_;  // its place in the nest; kWorkShareDepth or more: it tells nothing
};

// Installs the share hook (null: none).
void workShareSetHook(WorkShareFn fn);
// The share hook installed, or null.
WorkShareFn workShareHook();
// The shares in work: the depth at which the next share begins.
int workShareDepth();
// The fraction done of the share begun at depth `from` (with those nested in it), 0 to 1: 0 while
// none is in work there.
double workShareFraction(int from);

// Run-start reset: no counter, no share hook, no share in work.
void workProgressResetState();

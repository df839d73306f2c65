// rough5x_progress.h - what the host's live line shows while a region's toolpaths are written:
// the level whose moves come now, and the share of a toolpath's work done while its tilted runs are
// checked and written. A five-axis level is most often one run, planned long before, whose tilt
// step, tool check and emission are the run's time; the planning reports all the region's levels
// (3009) before the first toolpath is written.
// - The level: as each toolpath's writing starts (after its message 36), message 3009 ("<i>,<n>",
//   level 9) names the level of the region's n levels that have something to cut (a free cell:
//   the planning's levels without one left out) nearest the toolpath's height.
// - The share: message 3010 ("<percent>", level 9) is sent whenever the share of the toolpath in
//   work passes a whole percent within a tilted run. The share counts the toolpath's points: those
//   of the runs before, and of a tilted run its steps in turn, each moving through its work: the
//   tilt step with its head avoidance, the tool check and the spreading by the loops of their
//   points, rounds and axes (WorkShare, framework/work_progress.h), the emission by the points it
//   sends. A refusal's advice, which ends the run, fills what remains of the run's share as its
//   searches go. An upright run, fast, moves none.
// - The checks: message 3011 ("<checks>", level 9) counts the poses (a tool axis at a point tested
//   against the part: the holder query, the cutter's contact check) the toolpath's writing has
//   checked since it started, sent at every kChecksPerMessage-th: a single point's search for a
//   free axis can take seconds, a small share of the toolpath. Upright and short toolpaths count
//   theirs too.
// All three go to the host's callbacks alone (msgSendHostInt): no output file carries them, the POF
// keeps the planning's 3009 and the toolpaths' 36 as they were. Deterministic: the same job sends
// the same messages.
// Departure: the described run reports its levels' planning (3009) and each toolpath's start (36)
// only; the checks of a five-axis toolpath, most of such a run's time, told nothing, and the level
// its writing had reached was nowhere told.
//
// Run state (rough5xProgressResetState): the toolpath's size, the run in work, the share sent and
// the checks counted.
#pragma once

inline constexpr int kRough5xMsgProgress = 3010;
inline constexpr int kRough5xMsgLevel = 3009;
inline constexpr int kRough5xMsgChecks = 3011;
// Pose checks between two messages 3011 (a check takes from a few microseconds to a millisecond on
// large parts: a message every few hundredths of a second up to about a second of processor time).
inline constexpr long kChecksPerMessage = 1000;

// The steps of a tilted run, in order; a refusal's advice (kAdvice) may come in any of them, or in
// an upright run, and ends the run.
enum class Rough5xStep { kTilt, kCheck, kSpread, kEmit, kAdvice };

// The writing of a toolpath at the height z starts: sends 3009 "<k + 1>,<count>" for the level
// heights[k] nearest z among the region's levels (top down); nothing without levels or a height.
void rough5xProgressLevel(double z, const double* heights, int count);
// A toolpath's emission starts: `points` points in all (none sent yet); its pose checks are
// counted from here (workProgressSetHook) until rough5xProgressToolpathEnd.
void rough5xProgressToolpath(int points);
// The toolpath's emission has ended (or failed): its checks are no longer counted.
void rough5xProgressToolpathEnd();
// While alive: the progress of a toolpath's emission (rough5xProgressToolpath when made,
// rough5xProgressToolpathEnd when gone, whichever way the emission ends).
class Rough5xToolpathProgress {
 public:
  explicit Rough5xToolpathProgress(int points) { rough5xProgressToolpath(points); }
  ~Rough5xToolpathProgress() { rough5xProgressToolpathEnd(); }
  Rough5xToolpathProgress(const Rough5xToolpathProgress&) = delete;
  Rough5xToolpathProgress& operator=(const Rough5xToolpathProgress&) = delete;
};
// A run of the toolpath starts at its point `first` with `count` points.
void rough5xProgressRun(int first, int count);
// A run enters a step. The steps before the emission move with the shares of their loops
// (workShareSetHook), the emission with its points sent (the point callback counted), while the
// step lasts. kAdvice starts from the share the run has reached.
void rough5xProgressStep(Rough5xStep step);
// The step the tilted run in work is in; false when no tilted run is in a step.
bool rough5xProgressStepInWork(Rough5xStep* step);
// The tilted run is done (or left): its hooks are taken off, the point callback put back.
void rough5xProgressRunEnd();

// Run-start reset: no toolpath in work, no share sent, no checks counted, no hook installed.
void rough5xProgressResetState();

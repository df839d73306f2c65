// rough5x_progress.cpp - the level of the toolpath written (3009), the share of its work done
// within its tilted runs (3010, at each whole percent it passes) and the poses it checked (3011),
// for the host alone.
#include "cycles/rough5x_progress.h"

#include <algorithm>
#include <cmath>

#include "cycles/emit_point.h"
#include "framework/messages.h"
#include "framework/work_progress.h"

namespace {

// The share of a tilted run's work each step takes, in the order of Rough5xStep (the processor
// time of five-axis runs on a generated gear, ball, torus and flat mills: the tilt step with its
// holder check and the emission a third each or more, the tool check a quarter, the spreading
// little).
constexpr double kStepShare[] = {0.35, 0.25, 0.02, 0.38};
constexpr int kSteps = 4;  // the steps in order; kAdvice comes after them
constexpr int kAdviceStep = static_cast<int>(Rough5xStep::kAdvice);
constexpr int kPercent = 100;

struct ProgressState {
  int points = 0;    // the toolpath's points
  int runFirst = 0;  // the run in work: its first point and its points
  int runCount = 0;
  int step = -1;                // the run's step (-1: none)
  double stepShare = 0.0;       // the share of the step done
  double adviceFrom = 0.0;      // the share of the run reached when its advice began
  int shareDepth = 0;           // the loops' shares of the step begin at this depth
  int sent = 0;                 // the last percent sent
  int emitted = 0;              // points the emission sent in its step
  EmitPointFn point = nullptr;  // the point callback the emission's counter stands before
  bool counting = false;
  long checks = 0;  // the toolpath's pose checks
};
ProgressState ps;

// The share of the run in work done: the steps before the one in work, and its share; the
// advice from the share reached when it began to the run's end.
double runShare() {
  double run = 0.0;
  for (int k = 0; k < ps.step && k < kSteps; ++k) run += kStepShare[k];
  if (ps.step >= 0 && ps.step < kSteps) run += kStepShare[ps.step] * ps.stepShare;
  if (ps.step == kAdviceStep) run = ps.adviceFrom + (1.0 - ps.adviceFrom) * ps.stepShare;
  return run;
}

// The share of the toolpath done: the points of the runs before, and of the run in work the
// steps done and the share of the step in work.
double toolpathShare() {
  if (ps.points <= 0) return 0.0;
  const double run = runShare();
  const double done = ps.runFirst + std::clamp(run, 0.0, 1.0) * ps.runCount;
  return std::clamp(done / ps.points, 0.0, 1.0);
}

// Sends the share when it passed a whole percent beyond the last sent (never 100: the next
// toolpath's message 36 follows the last run).
void sendShare() {
  const int percent =
      std::min(static_cast<int>(std::floor(toolpathShare() * kPercent)), kPercent - 1);
  if (percent <= ps.sent) return;
  ps.sent = percent;
  msgSendHostInt(9, kRough5xMsgProgress, "* Toolpath in work: %d percent done", percent);
}

// The step's share moves to fraction where that is more (a loop that goes back, a search begun
// anew, never takes the share back).
void setStepShare(double fraction) {
  if (!(fraction > ps.stepShare)) return;
  ps.stepShare = std::min(fraction, 1.0);
  sendShare();
}

// The loops' shares (workShareSetHook) while a step before the emission lasts: those begun within
// the step.
void loopsMoved() { setStepShare(workShareFraction(ps.shareDepth)); }

// The emission's point callback, counted and passed on.
int countedPoint(Point3D* position, int code) {
  ++ps.emitted;
  if (ps.runCount > 0) setStepShare(static_cast<double>(ps.emitted) / ps.runCount);
  return ps.point != nullptr ? ps.point(position, code) : 0;
}

// The pose checks' counter (workProgressSetHook): every kChecksPerMessage-th is told.
void countCheck() {
  ++ps.checks;
  if (ps.checks % kChecksPerMessage == 0) {
    msgSendHostInt(9, kRough5xMsgChecks, "* Toolpath in work: %d poses checked", ps.checks);
  }
}

void stopCounting() {
  if (!ps.counting) return;
  // Put back only while the counter is still the callback (a caller may have set its own).
  const EmitterState& e = emitState();
  if (e.point == countedPoint) emitSetCallbacks(ps.point, e.literalStart, e.end);
  ps.counting = false;
  ps.point = nullptr;
}

}  // namespace

void rough5xProgressLevel(double z, const double* heights, int count) {
  if (heights == nullptr || count <= 0 || !std::isfinite(z)) return;
  int nearest = 0;
  for (int k = 1; k < count; ++k) {
    if (std::fabs(heights[k] - z) < std::fabs(heights[nearest] - z)) nearest = k;
  }
  msgSendHostInt2(9, kRough5xMsgLevel, "* Level %d / %d", nearest + 1, count);
}

void rough5xProgressToolpath(int points) {
  rough5xProgressRunEnd();
  ps.points = std::max(points, 0);
  ps.runFirst = 0;
  ps.runCount = 0;
  ps.sent = 0;
  ps.checks = 0;
  workProgressSetHook(countCheck);
}

void rough5xProgressToolpathEnd() {
  rough5xProgressRunEnd();
  if (workProgressHook() == countCheck) workProgressSetHook(nullptr);
}

void rough5xProgressRun(int first, int count) {
  rough5xProgressRunEnd();
  ps.runFirst = std::max(first, 0);
  ps.runCount = std::max(count, 0);
}

void rough5xProgressStep(Rough5xStep step) {
  const double reached = runShare();
  if (workShareHook() == loopsMoved) workShareSetHook(nullptr);
  stopCounting();
  ps.step = static_cast<int>(step);
  ps.stepShare = 0.0;
  ps.adviceFrom = std::clamp(reached, 0.0, 1.0);
  ps.shareDepth = workShareDepth();
  sendShare();
  if (step != Rough5xStep::kEmit) workShareSetHook(loopsMoved);
  if (step == Rough5xStep::kEmit && emitState().point != nullptr) {
    const EmitterState& e = emitState();
    ps.point = e.point;
    ps.emitted = 0;
    ps.counting = true;
    emitSetCallbacks(countedPoint, e.literalStart, e.end);
  }
}

bool rough5xProgressStepInWork(Rough5xStep* step) {
  if (ps.step < 0 || ps.step > kAdviceStep || step == nullptr) return false;
  *step = static_cast<Rough5xStep>(ps.step);
  return true;
}

void rough5xProgressRunEnd() {
  if (workShareHook() == loopsMoved) workShareSetHook(nullptr);
  stopCounting();
  ps.step = -1;
  ps.stepShare = 0.0;
}

void rough5xProgressResetState() {
  rough5xProgressRunEnd();
  workProgressResetState();
  ps = ProgressState{};
}

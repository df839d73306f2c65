// tool_assembly.cpp - the tool bands above the cutter and their clearance angle, with the run's
// clearance switches.
#include "model/tool_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Run-wide switches read by toolAssemblyInit and toolAssemblySetHolder; clearance is rewritten by
// each toolAssemblyInit, so toolAssemblyClearance reports the value of the last init.
struct ToolState {
  double clearance = 1.0;  // the run's radial clearance
  int noClearance = 0;
  int fixedClearance = 0;
  double fixedValue = 0.0;
  int noMinDiameter = 0;
  double ownRadius = 0.0;  // the tool's own radius where the cutter was narrowed (0: none)
};
ToolState toolState;

// Raises the clearance angle to that of the band corner (r, h) as seen from the cutter's edge,
// when the corner lies at a usable height.
void toolRaiseAngle(ToolAssembly* a, double diameter, double height) {
  // A corner at about zero height would give an angle near a right angle, so it is skipped.
  if (std::fabs(height) < kToolLengthEps) return;
  // Angle from the vertical of the band corner beyond the cutter edge: r 5, diameter 16, height 30
  // gives atan2(3, 30), about 0.0997.
  const double angle = std::atan2(diameter / 2.0 - a->radius, height);
  if (angle > a->clearanceAngle) a->clearanceAngle = angle;
}

}  // namespace

void toolAssemblyInit(ToolAssembly* assembly, const CutterShape* cutter, double allowance,
                      double length1, double length2, double totalLength, double diameter1,
                      double diameter2) {
  if (assembly == nullptr || cutter == nullptr) return;
  const double r = cutter->radius;
  // A cutter narrowed by a negative allowance leaves the tool its own size: the clearance and the
  // least band diameters come from the larger radius.
  const double own = std::max(r, toolState.ownRadius);
  double a = allowance;
  // Example: own radius 5 and diameter1 20 give max(1.0, 0.5) = 1.0. A fixed clearance replaces
  // both this value and the allowance, with a = 2 × fixedValue.
  toolState.clearance = std::max(0.2 * own, 0.025 * diameter1);
  if (toolState.noClearance == 0) a += toolState.clearance;
  if (toolState.fixedClearance != 0) {
    toolState.clearance = toolState.fixedValue;
    a = 2.0 * toolState.fixedValue;
  }

  // Zeroing leaves the holder fields (holderDiameter2, holderConeTop, holderTop) and bandLength at
  // 0 until toolAssemblySetHolder and toolAssemblySetTaper set them.
  std::memset(static_cast<void*>(assembly), 0, sizeof(ToolAssembly));
  assembly->type = cutter->type;
  assembly->radius = r;
  assembly->cornerRadius = cutter->cornerRadius;
  assembly->zOffset = cutter->zOffset;

  // Tip is the height of the rounded end: r for a ball or type 12, the corner radius for a torus,
  // else 0. Example: total 40, ball r 5, a 1 gives freeLength 34, clamped at 0.
  double tip = 0.0;
  if (cutter->type == kCutterBall || cutter->type == 12) {
    tip = r;
  } else if (cutter->type == kCutterTorus) {
    tip = cutter->cornerRadius;
  }
  assembly->freeLength = std::max(totalLength - tip - a, 0.0);
  assembly->coneTop = assembly->freeLength + length2;
  assembly->holderStart = assembly->coneTop + length1;

  // Band diameters grow by 2a and, unless noMinDiameter is set, are at least the own diameter.
  assembly->neckDiameter = diameter2 + 2.0 * a;
  assembly->shankBandDiameter = diameter1 + 2.0 * a;
  if (toolState.noMinDiameter == 0) {
    assembly->neckDiameter = std::max(assembly->neckDiameter, 2.0 * own);
    assembly->shankBandDiameter = std::max(assembly->shankBandDiameter, 2.0 * own);
  }
  // Defaults: without a holder the holder diameter equals the shank band; the taper values are
  // overwritten by the toolAssemblySetTaper call at the end.
  assembly->holderDiameter1 = assembly->shankBandDiameter;
  assembly->taperLength = assembly->freeLength;
  assembly->shankDiameter = 2.0 * r;

  assembly->clearanceAngle = 0.0;
  // The neck angle stands even when it is negative; the shank band only raises it.
  if (std::fabs(assembly->freeLength) >= kToolLengthEps) {
    assembly->clearanceAngle = std::atan2(assembly->neckDiameter / 2.0 - r, assembly->freeLength);
  }
  toolRaiseAngle(assembly, assembly->shankBandDiameter, assembly->coneTop);

  // Must come last: it clamps to freeLength and only raises the angle set above.
  toolAssemblySetTaper(assembly, cutter->taperLength, cutter->shankDiameter, cutter->bandLength,
                       cutter->taperAngle);
}

void toolAssemblySetTaper(ToolAssembly* assembly, double taperLength, double shankDiameter,
                          double bandLength, double taperAngle) {
  if (assembly == nullptr) return;
  const double r = assembly->radius;
  // Taper takes at most freeLength and the band at most what remains; a shank diameter near zero
  // means the cutter's own diameter, which adds no angle.
  assembly->taperLength = std::min(taperLength, assembly->freeLength);
  assembly->shankDiameter = std::fabs(shankDiameter) < kToolLengthEps ? 2.0 * r : shankDiameter;
  assembly->bandLength = std::min(bandLength, assembly->freeLength - assembly->taperLength);
  assembly->taperAngle = taperAngle;
  if (std::fabs(assembly->shankDiameter - 2.0 * r) >= kToolLengthEps) {
    const double angle =
        std::atan2(assembly->shankDiameter / 2.0 - r, assembly->bandLength + assembly->taperLength);
    if (angle > assembly->clearanceAngle) assembly->clearanceAngle = angle;
  }
}

void toolAssemblySetHolder(ToolAssembly* assembly, double allowance, double diameter3,
                           double length3, double diameter4, double length4) {
  if (assembly == nullptr) return;
  // Diameter growth is 2(allowance + clearance), or 4 × fixedValue under a fixed clearance,
  // matching toolAssemblyInit's 2a.
  double f = allowance;
  if (toolState.noClearance == 0) f += toolState.clearance;
  if (toolState.fixedClearance != 0) f = 2.0 * toolState.fixedValue;
  f *= 2.0;

  // The angle is raised only when a holder section is wider than the part below it; a narrower
  // first section is lifted to the shank band.
  bool wider = true;
  assembly->holderDiameter1 = diameter3 + f;
  if (assembly->holderDiameter1 < assembly->shankBandDiameter + kToolLengthEps) {
    assembly->holderDiameter1 = assembly->shankBandDiameter;
    wider = false;
  }
  assembly->holderDiameter2 = diameter4 + f;
  if (assembly->holderDiameter2 < assembly->holderDiameter1 + kToolLengthEps) {
    assembly->holderDiameter2 = assembly->holderDiameter1;
  } else {
    wider = true;
  }
  // Heights stack upward: holder start, then length3 to the cone top, then length4 to the top.
  assembly->holderConeTop = assembly->holderStart + length3;
  assembly->holderTop = assembly->holderConeTop + length4;
  if (wider) {
    toolRaiseAngle(assembly, assembly->holderDiameter1, assembly->holderStart);
    toolRaiseAngle(assembly, assembly->holderDiameter2, assembly->holderConeTop);
  }
}

// Largest diameter over every band, the cutter and the holder.
double toolAssemblyMaxDiameter(const ToolAssembly* assembly) {
  if (assembly == nullptr) return 0.0;
  return std::max({assembly->shankDiameter, 2.0 * assembly->radius, assembly->neckDiameter,
                   assembly->shankBandDiameter, assembly->holderDiameter1,
                   assembly->holderDiameter2});
}

void toolAssemblySetNoClearance(int flag) { toolState.noClearance = flag; }

void toolAssemblySetClearance(double value) {
  toolState.fixedClearance = 1;
  // Held at least kToolMinClearance and kept until toolAssemblyResetState.
  toolState.fixedValue = value >= kToolMinClearance ? value : kToolMinClearance;
}

void toolAssemblySetNoMinDiameter(int flag) { toolState.noMinDiameter = flag; }

void toolAssemblySetOwnRadius(double radius) {
  // A non-finite or non-positive radius clears it, so toolAssemblyInit uses the cutter radius
  // alone.
  toolState.ownRadius = std::isfinite(radius) && radius > 0.0 ? radius : 0.0;
}

double toolAssemblyClearance() { return toolState.clearance; }

void toolAssemblyResetState() { toolState = ToolState{}; }

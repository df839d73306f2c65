// rough_part_height.cpp - the refusal of a part that lies below the heights the drops see, or above
// those the roughing holds, naming the key that puts it there (the frame's origin, or the part's
// own file).
#include "cycles/rough_part_height.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "cycles/job_check.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/param_file.h"
#include "framework/param_list.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "model/drop_cutter.h"

namespace {

constexpr const char* kDefaultSuffix = " (its default)";

bool partHeightEndsWith(const std::string& text, const char* tail) {
  const std::size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The tool frame's origin as the job gave it: the tool frame's own key where the job wrote one,
// else the NC frame's, whose origin the tool frame takes.
std::string partHeightOriginKey(const CycleRecord* cycle) {
  if (cycle->sourceIsCfg == 1) {
    const std::string tool = jobSourceKeyText(cycle, "*WZKO_O", {});
    return partHeightEndsWith(tool, kDefaultSuffix) ? jobSourceKeyText(cycle, "*NCKO_O", {}) : tool;
  }
  const ParamNode* tool = parListLast(cycle->params, "toolCs_o");
  if (tool != nullptr && tool->kind != kParKindProgram) {
    return jobSourceKeyText(cycle, "*WZKO_O", {"toolCs_o"});
  }
  return jobSourceKeyText(cycle, "*NCKO_O", {"frameCs_o"});
}

// The factor from the job's lengths to the computation's.
double partHeightScale() { return csysCurrent()->scale > 0.0 ? csysCurrent()->scale : unitFactor; }

std::string partHeightNumber(double v) {
  char text[kNumTextSize];
  numFormat(text, v);
  return text;
}

// Message 1001 (level 9) of a part that lies beyond the heights the roughing sees on one side of
// the tool frame's origin: partZ is the part's corner on that side and limitZ the farthest height
// the roughing sees there, both in the computation's scaled coordinates along the tool axis (the
// sign gives the side), and radius the tool radius in them. The key is the frame's origin as the
// job gave it when the origin puts the part farther out than its own coordinates do, else the
// part's file.
void partHeightRefuse(double partZ, double limitZ, double radius, bool byTolerance) {
  const bool above = partZ > 0.0;
  const char* const side = above ? "above" : "below";
  const double scale = partHeightScale();
  // The part's corner from the tool system's origin, and the world's origin there: the rest is
  // the part's own height in the world, along the tool axis.
  const double height = partZ / scale;
  const double originHeight = csysCurrent()->matrices[kCsysToolInv].m[3][2];
  const double ownHeight = height - originHeight;
  const bool byOrigin = above ? originHeight >= ownHeight : originHeight <= ownHeight;
  CycleRecord* cycle = out3dCycle();
  try {
    std::string key;
    std::string change;
    if (cycle == nullptr) {
      key = "the part";
    } else if (byOrigin) {
      key = partHeightOriginKey(cycle);
      change = ": an origin nearer the part";
    } else {
      key = jobSourceKeyText(cycle, "*APPROX", {"polySource"});
      change = ": the part moved nearer the tool frame's origin, or that origin nearer the part";
    }
    std::string held;
    if (byTolerance) {
      // the reach of this cutter and tolerance: single-precision heights hold the tolerance below
      const std::string tolerance =
          cycle != nullptr ? jobSourceKeyText(cycle, "*PRECISION", {"machiningTolerance"})
                           : std::string("the machining tolerance");
      held = ", where single-precision heights hold " + tolerance + " for this cutter";
      change += change.empty() ? ": " : ", or ";
      change += "a larger machining tolerance";
    }
    const std::string text = key + ": the part lies " + partHeightNumber(std::fabs(height)) + " " +
                             side + " the tool frame's origin along the tool axis (" +
                             partHeightNumber(std::round(std::fabs(partZ) / radius)) +
                             " tool radii); the roughing sees a part within " +
                             partHeightNumber(std::fabs(limitZ) / radius) + " tool radii (" +
                             partHeightNumber(std::fabs(limitZ) / scale) + ") " + side + " it" +
                             held + change;
    if (cycle != nullptr) {
      msgSendJobMessage(cycle, kMsgJobFault, text.c_str());
    } else {
      msgSendText(9, kMsgJobFault,
                  above ? "* Part above the heights the roughing holds"
                        : "* Part below the heights the drops see",
                  text.c_str());
    }
  } catch (...) {
    msgSendInt(9, kMsgJobFault, "", 0);  // no memory for the text: the number alone
  }
}

}  // namespace

double roughPartTopReach(double radius, double tolerance) {
  const double byRadii = kRoughPartTopRadii * radius;
  if (!(tolerance > 0.0) || !std::isfinite(tolerance)) return byRadii;
  // A float's step is 2^(e - 23) from 2^e on: the step holds share x tolerance up to 2^(e + 1)
  // for the largest such e.
  const int e = static_cast<int>(std::floor(std::log2(kRoughPartFloatShare * tolerance) +
                                            std::numeric_limits<float>::digits - 1));
  return std::min(byRadii, std::ldexp(1.0, e + 1));
}

int roughPartHeightCheck(const GlobalParams& g, const SurfaceModel* model) {
  if (model == nullptr || !(model->boxMin.z <= model->boxMax.z)) return 1;
  const double radius = g.frradius;  // the tool radius, scaled (10)
  const double grown =
      model->cutter != nullptr ? model->cutter->radius + model->cutter->cornerRadius : radius;
  const double lowest = kDropNoHeight + kRoughPartHeightMarginRadii * radius + std::fabs(grown);
  // the job's machining tolerance in the computation's lengths (g.precision is capped for the
  // walk)
  const double highest = roughPartTopReach(radius, parUnscaledPrecision() * partHeightScale());
  const bool byTolerance = highest < kRoughPartTopRadii * radius;
  // The lowest and highest corners of the part and of its added sets.
  double partLow = model->boxMin.z;
  double partHigh = model->boxMax.z;
  for (const SubModel* sub = model->subModels; sub != nullptr; sub = sub->next) {
    if (!(sub->boxMin.z <= sub->boxMax.z)) continue;
    partLow = std::min(partLow, sub->boxMin.z);
    partHigh = std::max(partHigh, sub->boxMax.z);
  }
  if (partLow < lowest) {
    partHeightRefuse(partLow, lowest, radius, false);
    return 0;
  }
  if (partHigh > highest) {
    partHeightRefuse(partHigh, highest, radius, byTolerance);
    return 0;
  }
  return 1;
}

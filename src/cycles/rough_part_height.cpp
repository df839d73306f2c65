// rough_part_height.cpp - the refusal of a part that lies below the heights the drops see, naming
// the key that puts it there (the frame's origin, or the part's own file).
#include "cycles/rough_part_height.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

std::string partHeightNumber(double v) {
  char text[kNumTextSize];
  numFormat(text, v);
  return text;
}

}  // namespace

int roughPartHeightCheck(const GlobalParams& g, const SurfaceModel* model) {
  if (model == nullptr || !(model->boxMin.z <= model->boxMax.z)) return 1;
  const double radius = g.frradius;  // the tool radius, scaled (10)
  const double grown =
      model->cutter != nullptr ? model->cutter->radius + model->cutter->cornerRadius : radius;
  const double lowest = kDropNoHeight + kRoughPartHeightMarginRadii * radius + std::fabs(grown);
  double partLow = model->boxMin.z;  // the lowest corner of the part and of its added sets
  for (const SubModel* sub = model->subModels; sub != nullptr; sub = sub->next) {
    if (sub->boxMin.z <= sub->boxMax.z) partLow = std::min(partLow, sub->boxMin.z);
  }
  if (partLow >= lowest) return 1;
  const double scale = csysCurrent()->scale > 0.0 ? csysCurrent()->scale : unitFactor;
  // The part's lowest corner below the tool system's origin, and the world's origin there: the
  // rest is the part's own height in the world, along the tool axis.
  const double below = -partLow / scale;
  const double originHeight = csysCurrent()->matrices[kCsysToolInv].m[3][2];
  const double ownHeight = -below - originHeight;
  CycleRecord* cycle = out3dCycle();
  try {
    std::string key;
    std::string change;
    if (cycle == nullptr) {
      key = "the part";
    } else if (originHeight <= ownHeight) {
      key = partHeightOriginKey(cycle);
      change = ": an origin nearer the part";
    } else {
      key = jobSourceKeyText(cycle, "*APPROX", {"polySource"});
      change = ": the part moved nearer the tool frame's origin, or that origin nearer the part";
    }
    const std::string text = key + ": the part lies " + partHeightNumber(below) +
                             " below the tool frame's origin along the tool axis (" +
                             partHeightNumber(std::round(below * scale / radius)) +
                             " tool radii); the roughing sees a part within " +
                             partHeightNumber(std::floor(-lowest / radius)) + " tool radii (" +
                             partHeightNumber(-lowest / scale) + ") below it" + change;
    if (cycle != nullptr) {
      msgSendJobMessage(cycle, kMsgJobFault, text.c_str());
    } else {
      msgSendText(9, kMsgJobFault, "* Part below the heights the drops see", text.c_str());
    }
  } catch (...) {
    msgSendInt(9, kMsgJobFault, "", 0);  // no memory for the text: the number alone
  }
  return 0;
}

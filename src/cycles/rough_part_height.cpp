// rough_part_height.cpp - the refusal of a part that lies below the heights the drops see, above
// those the roughing holds, or across the tool axis farther than its single-precision points hold,
// naming the key that puts it there (a frame's origin, or the part's own file).
#include "cycles/rough_part_height.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "cycles/job_check.h"
#include "cycles/rough_grid.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/param_file.h"
#include "framework/param_list.h"
#include "geometry/bnd_text.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/kont_files.h"
#include "model/drop_cutter.h"
#include "model/mesh_load.h"
#include "model/model_load.h"

namespace {

constexpr const char* kDefaultSuffix = " (its default)";
// A point read this share of its distance from the corner measured is that corner.
constexpr double kPartCornerSame = 1e-12;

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

// The part's file as the job gave it.
std::string partReachFileKey(const CycleRecord* cycle) {
  return jobSourceKeyText(cycle, "*APPROX", {"polySource"});
}

// ", where single-precision <what> hold <the tolerance> for this cutter", and the change of a
// larger tolerance appended to change.
std::string partReachHeld(const CycleRecord* cycle, const char* what, std::string& change) {
  const std::string tolerance = cycle != nullptr
                                    ? jobSourceKeyText(cycle, "*PRECISION", {"machiningTolerance"})
                                    : std::string("the machining tolerance");
  change += change.empty() ? ": " : ", or ";
  change += "a larger machining tolerance";
  return std::string(", where single-precision ") + what + " hold " + tolerance +
         " for this cutter";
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
      key = partReachFileKey(cycle);
      change = ": the part moved nearer the tool frame's origin, or that origin nearer the part";
    }
    // the reach of this cutter and tolerance: single-precision heights hold the tolerance below
    const std::string held = byTolerance ? partReachHeld(cycle, "heights", change) : std::string();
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

// The place across the tool axis where the part's zero lands in the computation (scaled): the
// model frame's origin ("polyCs_o") moves an exchange-file part there (part: the part's file); a
// tool or NC frame's origin does not (the computation stands at the world's origin across the
// tool axis, csysCentreOnPart).
Point3D partReachModelZero(const char* part) {
  Point3D zero{0.0, 0.0, 0.0};
  if (part != nullptr && isQdxFileName(part) == 1) cyc3dTransformPoint(&zero);
  csysWorldToTool(&zero);
  return zero;
}

// Message 1001 (level 9) of a part (boundary null) or a boundary (the boundary file's name as the
// run reads it) that lies farther across the tool axis than the roughing holds: corner is its box
// corner farthest from the tool axis through the part's zero and limit the farthest the roughing
// holds, both in the computation's scaled coordinates, radius the tool radius in them. A part is
// named by the model frame's origin where the job gave one and it puts the part farther out than
// the part's own coordinates do (partFile: the part's file), else by its file; a boundary by its
// key and file.
void partAcrossRefuse(const Point2D& corner, double limit, double radius, bool byTolerance,
                      const char* boundary, const char* partFile) {
  const double scale = partHeightScale();
  const Point3D zero = partReachModelZero(partFile);
  const double far = std::hypot(corner.x, corner.y);
  const bool byOrigin =
      std::hypot(zero.x, zero.y) >= std::hypot(corner.x - zero.x, corner.y - zero.y);
  CycleRecord* cycle = out3dCycle();
  try {
    const char* const what = boundary != nullptr ? "boundary" : "part";
    std::string key = std::string("the ") + what;
    std::string change;
    const ParamNode* frame = cycle == nullptr || cycle->sourceIsCfg == 1
                                 ? nullptr
                                 : parListLast(cycle->params, "polyCs_o");
    if (boundary != nullptr) {
      // The line of the point read that lies beyond: the corner measured, unless the file read
      // last was another (then no line).
      double read = -1.0;
      const long line = kontReadFarthestLine(&read);
      const bool same = std::fabs(read - far) <= kPartCornerSame * std::fmax(1.0, far);
      key = bndTextWhere("*BOUNDARY", boundary, same ? line : 0);
      change = ": a boundary nearer the part";
    } else if (cycle == nullptr) {
    } else if (byOrigin && frame != nullptr && frame->kind != kParKindProgram) {
      key = jobSourceKeyText(cycle, "polyCs_o", {"polyCs_o"});
      change = ": a model frame's origin nearer the part";
    } else {
      key = partReachFileKey(cycle);
      change =
          ": the part moved nearer its zero (a tool or NC frame's origin moves it along the "
          "tool axis only)";
    }
    const std::string held = byTolerance ? partReachHeld(cycle, "points", change) : std::string();
    const std::string text = key + ": the " + what + " reaches " + partHeightNumber(far / scale) +
                             " from the part's zero across the tool axis (" +
                             partHeightNumber(std::round(far / radius)) +
                             " tool radii); the roughing sees a " + what + " within " +
                             partHeightNumber(limit / radius) + " tool radii (" +
                             partHeightNumber(limit / scale) + ") of it" + held + change;
    if (cycle != nullptr) {
      msgSendJobMessage(cycle, kMsgJobFault, text.c_str());
    } else {
      msgSendText(9, kMsgJobFault, "* Part beyond the places the roughing holds", text.c_str());
    }
  } catch (...) {
    msgSendInt(9, kMsgJobFault, "", 0);  // no memory for the text: the number alone
  }
}

// The point (x, y) when it lies farther from the tool axis through the part's zero than *far
// (which it then becomes).
void partAcrossFarther(double x, double y, double* far, Point2D* corner) {
  const double d = std::hypot(x, y);
  if (d > *far || std::isnan(d)) {
    *far = d;
    *corner = {x, y};
  }
}

// The facet corners of one facet set, each by partAcrossFarther.
void partAcrossFacets(const Tri3List* triangles, const QuadFacet* quads, int quadCount, double* far,
                      Point2D* corner) {
  if (triangles != nullptr && triangles->items != nullptr) {
    for (int i = 0; i < triangles->count; ++i) {
      for (const Point3D& p : triangles->items[i].v) partAcrossFarther(p.x, p.y, far, corner);
    }
  }
  for (int i = 0; quads != nullptr && i < quadCount; ++i) {
    for (int k = 0; k < 4; ++k) {
      const Point3D p = modelQuadCorner(quads[i], k);
      partAcrossFarther(p.x, p.y, far, corner);
    }
  }
}

// The part's point farthest from the tool axis through its zero: the corners of its boxes first
// (a part within the reach by its boxes is within it), else its facets' corners, which do not
// depend on how the run turned its axes about the tool axis.
double partAcrossFarthestBox(const SurfaceModel* model, Point2D* corner) {
  double far = 0.0;
  const auto box = [&](const Point3D& lo, const Point3D& hi) {
    for (const double x : {lo.x, hi.x}) {
      for (const double y : {lo.y, hi.y}) partAcrossFarther(x, y, &far, corner);
    }
  };
  box(model->boxMin, model->boxMax);
  for (const SubModel* sub = model->subModels; sub != nullptr; sub = sub->next) {
    if (sub->boxMin.z <= sub->boxMax.z) box(sub->boxMin, sub->boxMax);
  }
  return far;
}

double partAcrossFarthestFacet(const SurfaceModel* model, Point2D* corner) {
  double far = 0.0;
  partAcrossFacets(model->triangles, model->quads, model->quadCount, &far, corner);
  for (const SubModel* sub = model->subModels; sub != nullptr; sub = sub->next) {
    partAcrossFacets(sub->triangles, sub->quads, sub->quadCount, &far, corner);
  }
  return far;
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

int roughPartReachCheck(const GlobalParams& g, const SurfaceModel* model, const Kont2D* boundary,
                        const char* boundaryFile) {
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
  // Across the tool axis the level paths keep their points in single precision too: the part
  // reaches as far from its zero there as its top may lie above the tool frame's origin, whichever
  // way the run turns its axes about the tool axis; so does a boundary, whose regions the tool
  // clears whole.
  // (a part too large for its tool's drop grid is refused by its size, 1184, which says more)
  const double wide = model->boxMax.x - model->boxMin.x;
  const double deep = model->boxMax.y - model->boxMin.y;
  if (roughNetNodeCount(g, wide, deep) > kRoughGridMaxNodes) return 1;
  Point2D corner{0.0, 0.0};
  if (!(partAcrossFarthestBox(model, &corner) <= highest) &&
      !(partAcrossFarthestFacet(model, &corner) <= highest)) {
    partAcrossRefuse(corner, highest, radius, byTolerance, nullptr, g.approx);
    return 0;
  }
  if (boundaryFile == nullptr) return 1;
  double far = 0.0;
  for (const Kont2D* r = boundary; r != nullptr; r = r->next) {
    for (int i = 0; r->segments != nullptr && i < r->count; ++i) {
      partAcrossFarther(r->segments[i].x1, r->segments[i].y1, &far, &corner);
    }
  }
  if (!(far <= highest)) {
    partAcrossRefuse(corner, highest, radius, byTolerance, boundaryFile, g.approx);
    return 0;
  }
  return 1;
}

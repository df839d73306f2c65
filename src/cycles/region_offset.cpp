// region_offset.cpp - the offset of a roughing region from its boundary by bound mode.
#include "cycles/region_offset.h"

#include <algorithm>
#include <cmath>

#include "framework/global_params.h"

namespace {

constexpr double kBoundReduction = 0.1;  // scaled: a hundredth of the tool radius
constexpr int kBoundModeTo = 2;
constexpr int kBoundModePast = 3;

}  // namespace

double roughRegionOffsetReduction(const GlobalParams& g) {
  if (g.bndNoreduce != 0) return 0.0;
  if (g.boundMode == kBoundModeTo) {
    const double half = 0.5 * g.precision;
    return half > 0 ? std::min(kBoundReduction, half) : 0.0;
  }
  return kBoundReduction;
}

double roughRegionOffset(const GlobalParams& g) {
  const double r0 = roughRegionOffsetReduction(g);
  double offset = g.boundMode == kBoundModeTo
                      ? -(g.frradius - r0)
                      : (g.boundMode == kBoundModePast ? g.frradius - r0 : 0.0);
  if (std::fabs(g.boundOffset) >= 0.00001) offset += g.boundOffset;
  return offset;
}

// kont_boolean_collect.cpp - the operands of a Boolean operation gathered into one segment list
// each: contours closed onto themselves, boxes reset from the moved ends, point-like and thin
// contours left out.
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "geometry/geo_error.h"
#include "geometry/kont_boolean_internal.h"
#include "geometry/kont_region.h"

namespace kbool {

// 1 when every coordinate of every contour of the list is finite.
bool boolListFinite(const Kont2D* list) {
  for (const Kont2D* region = list; region != nullptr; region = region->next) {
    for (const Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k)) {
      if (k->segments == nullptr) continue;
      for (int i = 0; i < k->count; ++i)
        if (!boolFinite(k->segments[i])) return false;
    }
  }
  return true;
}

// The segments of every contour of the list.
std::size_t boolSegmentCount(const Kont2D* list) {
  std::size_t n = 0;
  for (const Kont2D* region = list; region != nullptr; region = region->next)
    for (const Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k))
      n += k->segments != nullptr && k->count > 0 ? static_cast<std::size_t>(k->count) : 0;
  return n;
}

// Widens box (xmin, ymin, xmax, ymax) by both ends of every segment in order, as the contour
// module widens a contour's box point by point (fmin and fmax on finite values: a tie, which only
// zeros of two signs can tell apart, takes the new value), without a library call per coordinate.
void boolWidenBox(const Seg2D* s, int count, double* box) {
  auto widen = [box](double x, double y) {
    box[0] = box[0] < x ? box[0] : x;
    box[1] = box[1] < y ? box[1] : y;
    box[2] = box[2] > x ? box[2] : x;
    box[3] = box[3] > y ? box[3] : y;
  };
  for (int i = 0; i < count; ++i) {
    widen(s[i].x1, s[i].y1);
    widen(s[i].x2, s[i].y2);
  }
}

// The box of a contour from its segments, as kontUpdateBox sets it.
void boolUpdateBox(Kont2D* k) {
  double box[4] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
  boolWidenBox(k->segments, k->count, box);
  k->xmin = box[0];
  k->ymin = box[1];
  k->xmax = box[2];
  k->ymax = box[3];
}

// ---- collecting the operands ------------------------------------------------------------------

namespace {

// Twice the area of a closed contour is below 1e-8 times its perimeter: thinner on average than
// the tolerance. The perimeter lies between the sums of the larger and of both coordinate
// differences of the segments; only where the area falls between those bounds is the perimeter
// summed exactly.
bool boolThin(const Seg2D* s, int count) {
  double area2 = 0.0, longest = 0.0, both = 0.0;
  for (int i = 0; i < count; ++i) {
    area2 += (s[i].x1 - s[0].x1) * (s[i].y2 - s[0].y1) - (s[i].x2 - s[0].x1) * (s[i].y1 - s[0].y1);
    const double dx = std::fabs(s[i].x2 - s[i].x1), dy = std::fabs(s[i].y2 - s[i].y1);
    longest += dx > dy ? dx : dy;
    both += dx + dy;
  }
  // Far beyond the rounding of the sums and of the library's hypotenuse.
  constexpr double kBoundSlack = 1e-6;
  const double area = std::fabs(area2);
  if (area >= kCloseTol * both * (1.0 + kBoundSlack)) return false;
  if (area < kCloseTol * longest * (1.0 - kBoundSlack)) return true;
  double perimeter = 0.0;
  for (int i = 0; i < count; ++i) perimeter += std::hypot(s[i].x2 - s[i].x1, s[i].y2 - s[i].y1);
  return area < kCloseTol * perimeter;
}

}  // namespace

// Closes every contour of the list onto itself and collects its segments; point-like and thin
// contours are left out. Returns 1; -20 when the first contour has fewer than 3 segments, a
// contour does not close within 1e-8, or a contour is smaller than kTinyContour without being a
// single point.
int boolCollect(BoolOperand& op) {
  Kont2D* list = op.list;
  if (list->segments == nullptr || list->count < 3) return geoFail(-20, kSource);
  std::size_t total = 0;  // room for all segments at once: the lists come from a kept block
  for (const Kont2D* region = list; region != nullptr; region = region->next)
    for (const Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k))
      total += k->count > 0 && k->segments != nullptr ? static_cast<std::size_t>(k->count) : 0;
  op.segs.reserve(total);
  op.endOf.reserve(total);
  op.contourOf.reserve(total);
  int regionIndex = 0;
  for (Kont2D* region = list; region != nullptr; region = region->next, ++regionIndex) {
    op.meshed = op.meshed || region->mesh != nullptr;
    for (Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k)) {
      if (k->count <= 0 || k->segments == nullptr) continue;
      Seg2D* s = k->segments;
      for (int i = 1; i < k->count; ++i) {
        s[i].x1 = s[i - 1].x2;
        s[i].y1 = s[i - 1].y2;
      }
      Seg2D& last = s[k->count - 1];
      if (std::fabs(last.x2 - s[0].x1) > kCloseTol || std::fabs(last.y2 - s[0].y1) > kCloseTol)
        return geoFail(-20, kSource);
      last.x2 = s[0].x1;
      last.y2 = s[0].y1;
      boolUpdateBox(k);  // the point tests read the box: it must hold the moved ends
      // The box holds exactly the segment starts, as the contour closes onto itself.
      const double extent = std::fmax(k->xmax - k->xmin, k->ymax - k->ymin);
      if (extent <= kPieceTol) continue;
      if (extent < kTinyContour) return geoFail(-20, kSource);
      if (boolThin(s, k->count)) continue;
      const int contour = static_cast<int>(op.contours.size());
      op.contours.push_back({k, regionIndex, k == region});
      const int base = static_cast<int>(op.segs.size());
      op.segs.insert(op.segs.end(), s, s + k->count);
      for (int i = 0; i < k->count; ++i) op.endOf.push_back(i + 1 < k->count ? base + i + 1 : base);
      op.contourOf.insert(op.contourOf.end(), static_cast<std::size_t>(k->count), contour);
    }
  }
  op.regions = regionIndex;
  return 1;
}

}  // namespace kbool

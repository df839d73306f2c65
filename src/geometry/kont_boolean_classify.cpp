// kont_boolean_classify.cpp - the pieces of each operand classified as inside or outside the
// other: by the class of the piece before where that decides, else by a point test of the
// midpoint, through a band index over the other operand when many pieces need one.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "geometry/kont_boolean_internal.h"
#include "geometry/kont_region.h"
#include "geometry/plane_geo.h"

namespace kbool {

// The slow point test: inside some region of the operand, by the region point test over its
// collected contours (inside the outer contour and no island); with a mesh, the region point test
// of the whole list decides.
bool boolInsideSlow(const BoolOperand& op, const Point2D& p) {
  if (op.meshed) {
    for (const Kont2D* region = op.list; region != nullptr; region = region->next)
      if (kontClassifyPoint(region, p) == 2) return true;
    return false;
  }
  for (std::size_t i = 0; i < op.contours.size(); ++i) {
    const BoolContour& outer = op.contours[i];
    if (!outer.outer || geoPointInKont(p, outer.k) == 0) continue;
    bool inIsland = false;
    for (std::size_t j = i + 1;
         j < op.contours.size() && op.contours[j].region == outer.region && !inIsland; ++j)
      inIsland = geoPointInKont(p, op.contours[j].k) != 0;
    if (!inIsland) return true;
  }
  return false;
}

BoolRayIndex::BoolRayIndex(const BoolOperand& op, const BoolSegGrid& grid) : op_(op), g_(grid) {
  parity_.assign(op.contours.size(), 0);
  outerIn_.assign(static_cast<std::size_t>(op.regions), 0);
  islandIn_.assign(static_cast<std::size_t>(op.regions), 0);
  for (std::size_t i = 0; i < op.segs.size(); ++i)
    scale_ = std::fmax(
        scale_, 1.0 + std::fmax(std::fabs(grid.boxes[4 * i]), std::fabs(grid.boxes[4 * i + 2])));
}

bool BoolRayIndex::inside(const Point2D& p) {
  if (op_.segs.empty()) return false;
  const CellGrid& grid = g_.grid;
  // Segments whose largest x lies this far left of the point cannot pass the parity test, and
  // those whose smallest x lies this far right of it cannot fail it: the rounding of its products
  // is smaller by many orders of magnitude.
  const double margin = 1e-9 * (scale_ + std::fabs(p.x));
  const double reachLeft = p.x - margin, reachRight = p.x + margin;
  const int row = gridCellsRow(grid, p.y);
  const int c0 = gridCellsCol(grid, reachLeft), c1 = gridCellsCol(grid, reachRight);
  // Each contour has an even number of segments straddling the point's height (each vertex is on
  // one side of it), so the parity of those passing the test equals the parity of those failing
  // it: the scan reads the shorter side of the row.
  const bool rightward = grid.cols - c0 <= c1 + 1;
  const int from = rightward ? c0 : 0, to = rightward ? grid.cols - 1 : c1;
  countCrossings(p, row, rightward, from, to, reachLeft, reachRight);
  return insideTouched(p);
}

// Flips the parity of the contour of every segment in the cells [from, to] of the row that
// straddles the point's height and lies on the scanned side of it.
void BoolRayIndex::countCrossings(const Point2D& p, int row, bool rightward, int from, int to,
                                  double reachLeft, double reachRight) {
  const CellGrid& grid = g_.grid;
  for (int col = from; col <= to; ++col) {
    const std::size_t cell = static_cast<std::size_t>(row) * grid.cols + col;
    for (int e = grid.start[cell]; e < grid.start[cell + 1]; ++e) {
      const int i = grid.items[e];
      const double* b = &g_.boxes[4 * static_cast<std::size_t>(i)];
      if (rightward ? b[2] < reachLeft : b[0] > reachRight) continue;
      // A segment over several cells is judged in the first of them that the scan reads.
      if (std::max(from, gridCellsCol(grid, b[0] - g_.margin)) != col) continue;
      const Seg2D& s = op_.segs[i];
      const bool fi = s.y1 >= p.y, fj = s.y2 >= p.y;
      if (fi == fj) continue;
      const bool passes = ((s.x2 - p.x) * (s.y1 - s.y2) <= (s.x1 - s.x2) * (s.y2 - p.y)) == fj;
      if (passes != rightward) continue;
      const int k = op_.contourOf[i];
      if (parity_[k] == 0) touched_.push_back(k);
      parity_[k] ^= 2;  // bit 1 marks a contour on the touched list
      parity_[k] |= 1;
    }
  }
}

// Inside some region: inside its outer contour (an odd parity within the contour's box) and no
// island. Clears the marks of the touched contours for the next point.
bool BoolRayIndex::insideTouched(const Point2D& p) {
  bool in = false;
  for (int k : touched_) {
    const BoolContour& bc = op_.contours[k];
    const Kont2D* kk = bc.k;
    const bool odd = (parity_[k] & 2) != 0 && kk->count >= 3 && p.x >= kk->xmin &&
                     p.x <= kk->xmax && p.y >= kk->ymin && p.y <= kk->ymax;
    if (odd) (bc.outer ? outerIn_ : islandIn_)[bc.region] = 1;
  }
  for (int k : touched_) {
    const int g = op_.contours[k].region;
    in = in || (outerIn_[g] != 0 && islandIn_[g] == 0);
  }
  for (int k : touched_) {
    parity_[k] = 0;
    outerIn_[op_.contours[k].region] = 0;
    islandIn_[op_.contours[k].region] = 0;
  }
  touched_.clear();
  return in;
}

// Classifies the pieces [from, to) by their midpoints against the other operand.
// Returns 1; -1 when memory runs out.
int boolClassify(BoolContext& c, std::size_t from, std::size_t to, int side) {
  const BoolOperand& other = side == 0 ? c.b : c.a;
  const BoolSegGrid& otherGrid = side == 0 ? c.gridB : c.gridA;
  const int inside = side == 0 ? kAInB : kBInA;
  const int outside = side == 0 ? kAOutB : kBOutA;
  auto mid = [](const BoolPiece& p) { return Point2D{0.5 * (p.x1 + p.x2), 0.5 * (p.y1 + p.y2)}; };
  if (boolState.oracle != 0 || other.meshed) {
    for (std::size_t i = from; i < to; ++i)
      c.pieces[i].cls = boolInsideSlow(other, mid(c.pieces[i])) ? inside : outside;
    return 1;
  }
  std::size_t tests = 0;
  for (std::size_t i = from; i < to; ++i) tests += c.pieces[i].cls == kToTest ? 1 : 0;
  // A few tests read the other operand once each; more go through its band index.
  std::optional<BoolRayIndex> index;
  if (tests > 16) {
    if (side == 1 && !c.gridABuilt) {
      const int built = c.gridA.build(c.a.segs, kVertexSnap);
      if (built < 0) return built;
      c.gridABuilt = true;
    }
    if (side == 0 && !c.gridBBuilt) {
      const int built = c.gridB.build(c.b.segs, kSnapTol);
      if (built < 0) return built;
      c.gridBBuilt = true;
    }
    index.emplace(other, otherGrid);
  }
  for (std::size_t i = from; i < to; ++i) {
    BoolPiece& p = c.pieces[i];
    if (p.cls == kSameAsBefore) {
      p.cls = c.pieces[i - 1].cls;
      continue;
    }
    if (p.cls == kOtherThanBefore) {
      p.cls = c.pieces[i - 1].cls == inside ? outside : inside;
      continue;
    }
    const bool in = index ? index->inside(mid(p)) : boolInsideSlow(other, mid(p));
    p.cls = in ? inside : outside;
  }
  return 1;
}

}  // namespace kbool

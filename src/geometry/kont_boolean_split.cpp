// kont_boolean_split.cpp - the segments of each operand split at their cut points into pieces
// between nodes, each marked with how its class follows from the piece before it.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geometry/kont_boolean_internal.h"

namespace kbool {

namespace {

// The cuts of one operand's segments in the order they split them: segment, then distance from
// the segment's start, then creation.
BoolVec<int> boolCutOrder(const BoolContext& c, int side) {
  const BoolVec<Seg2D>& segs = side == 0 ? c.a.segs : c.b.segs;
  auto segOf = [side](const BoolCut& cut) { return side == 0 ? cut.a : cut.b; };
  BoolVec<double> dist(c.cuts.size(), boolState.mem);
  BoolVec<int> order(c.cuts.size(), boolState.mem);
  for (std::size_t i = 0; i < c.cuts.size(); ++i) {
    const Seg2D& s = segs[segOf(c.cuts[i])];
    const Point2D& p = c.points[c.cuts[i].point];
    dist[i] = std::hypot(p.x - s.x1, p.y - s.y1);
    order[i] = static_cast<int>(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](int l, int r) {
    if (segOf(c.cuts[l]) != segOf(c.cuts[r])) return segOf(c.cuts[l]) < segOf(c.cuts[r]);
    return dist[l] < dist[r];
  });
  return order;
}

}  // namespace

// Splits the segments of one operand at their cut points. side 0 splits A (cut field a), side 1
// splits B. The pieces are classified afterwards: along a contour a piece lies on the same side of
// the other operand as the piece before it unless the node between them holds a point of the
// other operand or a cut point (the other boundary passes no closer than the snap distance to
// any other point of the contour, or a cut would be there), and on the other side when the node
// is a lone crossing of two segments and the piece before does not run along the other boundary.
// Only the first piece of each contour and the pieces after other nodes (touching points, shared
// vertices, several cuts in one place) are marked for a point test. The point tests would give
// the same classes to the others: their midpoints lie on the same or the other side, and farther
// from the other boundary than any rounding reaches.
void boolSplit(BoolContext& c, int side) {
  const BoolVec<Seg2D>& segs = side == 0 ? c.a.segs : c.b.segs;
  auto segOf = [side](const BoolCut& cut) { return side == 0 ? cut.a : cut.b; };
  const BoolVec<int> order = boolCutOrder(c, side);
  const unsigned char otherBit = side == 0 ? 1 : 2;
  const BoolVec<int>& contourOf = side == 0 ? c.a.contourOf : c.b.contourOf;
  const int na = static_cast<int>(c.a.segs.size());
  const int base = side == 0 ? 0 : na;
  const int pointBase = na + static_cast<int>(c.b.segs.size());
  const BoolVec<int>& endOf = side == 0 ? c.a.endOf : c.b.endOf;
  // A piece that starts at a clean node or at a lone crossing cannot run along the other
  // boundary (such a piece would need the other operand's points at both ends), so its class is
  // a true side to flip from.
  const int* node = c.node.data();
  const unsigned char* meets = c.meets.data();
  auto plainStart = [meets, otherBit](int n) {
    return (meets[n] & otherBit) == 0 || (meets[n] & 4) != 0;
  };
  BoolVec<BoolPiece>& pieces = c.pieces;
  // The nodes of the last piece of the contour so far (prevTo -1 at a contour's start).
  int prevFrom = -1, prevTo = -1;
  auto addPiece = [&](double x1, double y1, int from, double x2, double y2, int to) {
    if (std::fabs(x1 - x2) <= kPieceTol && std::fabs(y1 - y2) <= kPieceTol) return;
    const int nf = node[from];
    int cls = kSameAsBefore;
    if (prevTo != nf)
      cls = kToTest;
    else if ((meets[nf] & otherBit) != 0)
      cls = (meets[nf] & 4) != 0 && plainStart(prevFrom) ? kOtherThanBefore : kToTest;
    prevFrom = nf;
    prevTo = node[to];
    pieces.push_back({x1, y1, x2, y2, cls, nf, prevTo});
  };
  const BoolCut* cuts = c.cuts.data();
  const Point2D* points = c.points.data();
  std::size_t next = 0;
  for (int i = 0; i < static_cast<int>(segs.size()); ++i) {
    const Seg2D& s = segs[i];
    if (i == 0 || contourOf[i] != contourOf[i - 1]) prevTo = -1;
    double x = s.x1, y = s.y1;
    int from = base + i;
    for (; next < order.size() && segOf(cuts[order[next]]) == i; ++next) {
      const int k = cuts[order[next]].point;
      const Point2D& p = points[k];
      addPiece(x, y, from, p.x, p.y, pointBase + k);
      x = p.x;
      y = p.y;
      from = pointBase + k;
    }
    addPiece(x, y, from, s.x2, s.y2, base + endOf[i]);
  }
}

}  // namespace kbool

// stock_column.h - where a tool body of revolution stands over one plan point: the heights at which
// a vertical line through the point enters and leaves the body. The stock map's tests of a leaning
// tool (the material a tilted cutter removes, the stock the holder meets) ask it column by column.
#pragma once

#include <algorithm>
#include <cmath>

#include "geometry/vec.h"
#include "model/holder_path_check.h"

// One piece of a body's profile: the radius runs linearly from r0 at height h0 to r1 at h1
// (h0 < h1), heights measured along the axis from the body's origin.
struct StockProfileSeg {
  double h0, r0, h1, r1;
};

// The vertical line through (x, y) against the body whose profile is segs[0..n-1], its origin at
// `origin` and its axis along the unit vector `axis` (axis.z > 0): *low and *high the lowest and
// highest heights of the line's points inside the body. 1 when the line meets the body; 0 when it
// does not, or the axis does not point upward (*low and *high untouched).
int stockColumnSpan(const StockProfileSeg* segs, int n, const Point3D& origin, const Point3D& axis,
                    double x, double y, double* low, double* high);

// Where a body of revolution of radius at most r along the axis from p0 to p1 can stand over the
// plan: within r of the plan segment p0 p1 (a cross-section's disc projects inside its plan
// circle), r taken a relative hair wider (kStockColumnSlack) so that rounding never passes over a
// column the body touches. beyond(x, y): (x, y) lies farther than that. row(y, ...): the plan
// points of the row at y within it, from *x0 to *x1 (false: none).
inline constexpr double kStockColumnSlack = 1e-9;
struct StockPlanReach {
  double bx = 0, by = 0, dx = 0, dy = 0, len2 = 0, r = 0, r2 = 0;
  StockPlanReach() = default;
  StockPlanReach(const Point3D& p0, const Point3D& p1, double radius);
  bool beyond(double x, double y) const {
    double t = len2 > 0 ? ((x - bx) * dx + (y - by) * dy) / len2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double ex = x - bx - t * dx, ey = y - by - t * dy;
    return ex * ex + ey * ey > r2;
  }
  bool row(double y, double* x0, double* x1) const;
};

// The first (last) of n cells from x0, each `cell` wide, whose centre lies at or after (before) x;
// -1 or n where none does.
inline int cellAtOrAfter(double x, double x0, double cell, int n) {
  const double t = std::ceil((x - x0) / cell - 0.5);
  return t < 0 ? 0 : (t > n ? n : static_cast<int>(t));
}
inline int cellAtOrBefore(double x, double x0, double cell, int n) {
  const double t = std::floor((x - x0) / cell - 0.5);
  return t < -1 ? -1 : (t > n - 1 ? n - 1 : static_cast<int>(t));
}

// A plan box [x0, x1] x [y0, y1] a body's piece keeps within.
struct StockPlanBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool beyond(double x, double y) const { return x < x0 || x > x1 || y < y0 || y > y1; }
};

// One body at one pose prepared for the columns of many plan points: the heights stockColumnSpan
// gives, bit for bit. Where the pieces follow each other along the axis (each starting at or above
// the end of the one before, as the tool's profiles do), the lowest height is read from the pieces
// upward and the highest from the pieces downward, each stopping at the first piece the line
// meets; otherwise every piece is read. A piece is passed over unread where the line lies beyond
// its plan box, and all but the last where it lies beyond their common box.
inline constexpr int kStockColumnPiecesMax = 8;
struct StockColumnBody {
  struct Piece {
    double h0, h1;     // along the axis
    double a, sb, bb;  // the quadratic's constants: g - 1 - slope^2, 2 slope base, base^2
    StockPlanBox box;  // a line beyond it misses the piece
  };
  Piece pieces[kStockColumnPiecesMax];
  int n = 0;
  bool ordered = true;
  StockPlanBox lower;  // the plan box of every piece but the last (the corner's chords)
  Point3D origin{}, axis{};
  double g = 0, m = 0;  // 1 / axis.z^2 and -2 g
};
// Prepares the body of segs[0..n-1] (pieces of no length left out) at origin along the unit axis.
// 1; 0 when the axis does not point upward or there are more than kStockColumnPiecesMax pieces.
int stockColumnPrepare(StockColumnBody* body, const StockProfileSeg* segs, int n,
                       const Point3D& origin, const Point3D& axis);
// The lowest (highest) height of the vertical line through (x, y) inside the prepared body: 1 with
// *z set, 0 when the line misses it (*z untouched). Defined below.
inline int stockColumnLow(const StockColumnBody& body, double x, double y, double* z);
inline int stockColumnHigh(const StockColumnBody& body, double x, double y, double* z);

// A lower bound of the heights of a body of revolution over plan points: its radius at most r,
// from h0 to h1 along the unit axis a (a.z > 0) from origin o. A point of the body over q lies on a
// cross-section whose axis point is at most r from q in plan: its height along the axis is at least
// the projection of q onto the axis's plan direction less r / sin(tilt) (clamped to [h0, h1]), and
// no point of that cross-section lies lower than r sin(tilt) below its axis point. Each
// cross-section lies in a plane across the axis, and over q that plane rises with the
// cross-section's height along the axis: no point of the body lies below the plane of its lowest
// cross-section (h0) over q, which bounds the heights about the body's lower end, where the first
// bound takes the body's lowest point. over(x, y) is the larger of the two (the plane's taken a
// hair lower for rounding); each is monotone in a linear function of (x, y), so its least value
// over a box is at a corner; lowest is the body's lowest point.
struct StockLowBound {
  Point3D o, a;
  double r, h0, h1;
  double sinTilt, inv, spread, lowest;
  // The plane of the lowest cross-section over (x, y): base - (x - o.x) px - (y - o.y) py; base
  // -infinity where it is not used (an axis near horizontal, or the shortcut turned off).
  double base, px, py;
  StockLowBound(const Point3D& origin, const Point3D& axis, double radius, double from, double to);
  double overAxis(double x, double y) const {
    if (inv == 0.0) return lowest;  // an upright body is nowhere lower than its bottom
    double along = ((x - o.x) * a.x + (y - o.y) * a.y) * inv - spread;
    along = along < h0 ? h0 : (along > h1 ? h1 : along);
    return o.z + along * a.z - r * sinTilt;
  }
  double overPlane(double x, double y) const { return base - ((x - o.x) * px + (y - o.y) * py); }
  double over(double x, double y) const {
    const double first = overAxis(x, y), second = overPlane(x, y);
    return first < second ? second : first;
  }
  // The least of over() at the corners of the box [x0, x1] x [y0, y1] (each bound's least there).
  double overBox(double x0, double y0, double x1, double y1) const;
};
// Test seam: with the shortcut off (false) StockLowBound leaves the plane of the lowest
// cross-section out (the bound as it was before). Returns the setting before (on by default).
bool stockLowBoundSetPlane(bool on);

// The column cuts, inline: the stock map's walks ask them for every cell under a tool.
namespace stock_column_detail {

// The line's plan offset from the origin and its part along the axis, for one column.
struct ColumnLine {
  double k, d2, gkk;
};

inline ColumnLine columnLine(const StockColumnBody& body, double x, double y) {
  const double dx = x - body.origin.x;
  const double dy = y - body.origin.y;
  const double k = dx * body.axis.x + dy * body.axis.y;
  return ColumnLine{k, dx * dx + dy * dy, body.g * k * k};
}

// The heights along the axis where the line lies in piece p, clipped to it: the lowest and
// highest of them. False when none.
inline bool pieceSpan(const StockColumnBody& body, const StockColumnBody::Piece& p,
                      const ColumnLine& l, double* lo, double* hi) {
  double iv[4];
  const int m = holderQuadIntervals(p.a, body.m * l.k - p.sb, l.d2 + l.gkk - p.bb, iv);
  bool found = false;
  for (int j = 0; j < m; ++j) {
    double a = iv[2 * j], b = iv[2 * j + 1];
    if (holderClipInterval(&a, &b, p.h0, p.h1) == 0) continue;
    *lo = found ? std::min(*lo, a) : a;
    *hi = found ? std::max(*hi, b) : b;
    found = true;
  }
  return found;
}

// The lowest (low) or highest height along the axis of the line in the body.
inline bool bodyExtreme(const StockColumnBody& body, double x, double y, const ColumnLine& l,
                        bool low, double* h) {
  bool found = false;
  if (body.n == 0) return false;
  // Beyond the common box of the pieces below the last, only the last is read.
  const int first = body.lower.beyond(x, y) ? body.n - 1 : 0;
  for (int s = low ? first : 0; s < (low ? body.n : body.n - first); ++s) {
    const int i = low ? s : body.n - 1 - s;
    double lo = 0, hi = 0;
    if (body.pieces[i].box.beyond(x, y) || !pieceSpan(body, body.pieces[i], l, &lo, &hi)) {
      continue;
    }
    const double v = low ? lo : hi;
    *h = !found ? v : (low ? std::min(*h, v) : std::max(*h, v));
    found = true;
    // No later piece reaches past this one's end: each lies beyond it along the axis.
    if (body.ordered) break;
  }
  return found;
}

}  // namespace stock_column_detail

inline int stockColumnLow(const StockColumnBody& body, double x, double y, double* z) {
  const stock_column_detail::ColumnLine l = stock_column_detail::columnLine(body, x, y);
  double h = 0;
  if (!stock_column_detail::bodyExtreme(body, x, y, l, true, &h)) return 0;
  *z = body.origin.z + (h - l.k) / body.axis.z;
  return 1;
}

inline int stockColumnHigh(const StockColumnBody& body, double x, double y, double* z) {
  const stock_column_detail::ColumnLine l = stock_column_detail::columnLine(body, x, y);
  double h = 0;
  if (!stock_column_detail::bodyExtreme(body, x, y, l, false, &h)) return 0;
  *z = body.origin.z + (h - l.k) / body.axis.z;
  return 1;
}

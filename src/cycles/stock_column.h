// stock_column.h - where a tool body of revolution stands over one plan point: the heights at which
// a vertical line through the point enters and leaves the body. The stock map's tests of a leaning
// tool (the material a tilted cutter removes, the stock the holder meets) ask it column by column.
#pragma once

#include "geometry/vec.h"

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

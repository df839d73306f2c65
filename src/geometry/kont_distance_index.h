// kont_distance_index.h - the signed distance of kontSignedDistance for many points of one region
// through two cell grids over its contours: the mean path scores every step along a pass line by
// its depth in the region, and a boundary of thousands of points made each score a scan of every
// point and edge, twice (the distance, then the inside test).
// The answers are those of the scan, to the bit: the same start-point and edge-line distances
// (the same functions on the same edges), the same least one, the same 0 near a start point, and
// the inside test counts the same edges with the same test (kontParityFlips). A distance item is
// passed over only when its box, widened by a margin far above the rounding of any distance,
// lies farther from the point than the least distance found (and than kKontAtVertex), so no item
// that could reach the least distance, or decide a 0, is missed.
#pragma once

#include <vector>

#include "geometry/bucket_grid.h"
#include "geometry/kont2d.h"
#include "geometry/vec.h"

// Regions of fewer start points than this are answered by the scan: the grids would not pay.
inline constexpr int kKontDistIndexMinPoints = 64;

// One start point or one edge between consecutive start points of a contour of the region.
struct KontDistItem {
  Seg2D seg;     // the edge; a start point has its point in (x1, y1)
  bool vertex;   // a start point
  bool decides;  // below kKontAtVertex this item makes the distance 0 (start points, and the
                 // edges of every contour but the walk's last)
};

// The index of one region (its outer contour and islands). It keeps a pointer to the region: its
// contours must stay in place and unchanged while the index answers. With scan set (a small
// region, a coordinate that is not finite, or a build without memory) every answer is the scan's.
struct KontDistIndex {
  KontDistIndex() = default;
  const Kont2D* region = nullptr;
  bool scan = true;
  double margin = 0.0;  // widening of every item's box, above any rounding of a distance
  std::vector<KontDistItem> items;
  CellGrid near;  // the items by position, for the least distance
  // The inside test: the edges that can flip a parity, by height (one column of rows).
  std::vector<const Kont2D*> contours;  // the region's walk
  std::vector<int> flipContour;         // per parity edge: its contour's walk position
  std::vector<int> flipEdge;            // per parity edge: its end's segment index
  CellGrid rows;
  // Scratch of the queries.
  std::vector<unsigned> seen;
  unsigned stamp = 0;
  std::vector<char> parity;
  std::vector<int> touched;   // the contours whose parity a query flipped (room for all)
  std::vector<char> flipped;  // per contour: listed in touched by the current query
};

// Builds the index of the region (replacing what it held). Returns 1 with the grids; 0 when the
// answers will come from the scan (a null region, fewer than kKontDistIndexMinPoints start points,
// a coordinate that is not finite, or no memory for the grids).
int kontDistIndexBuild(KontDistIndex* index, const Kont2D* region);
// kontSignedDistance(p, region) of the indexed region, the same double.
double kontDistIndexSigned(KontDistIndex& index, const Point2D& p);

// level_clearance.h - the clearance of the walked tool against one level's walls and triangles,
// for the search of pockets and islands between the level raster's nodes (level_hidden.h).
//
// The clearance c(p) of the tool at plan position p is its distance to the nearest element less
// the element's radius: negative where the tool cuts into an element, at least 0 where the walker
// finds it free. For a torus one point of the tube's centre circle gives an upper bound of the
// exact clearance. A query visits the elements in their order (walls, then triangles) and passes
// over every element whose box cannot come nearer than the best so far; it ends early where the
// tool is sunk into a face or the bound falls below the caller's stop.
//
// The elements a query may measure are those of the grid bucket of the tool's reach (radius,
// largest allowance and reach) that holds the point. Departure (same answers): a query does not
// scan that bucket - on a fine part it holds tens of thousands of elements, of which a handful
// are measured - but visits, in the same element order, only the elements of the cells of a
// finer grid (cells sized by the elements' density) whose box of elements can still come nearer
// than the best so far. A cell passed over holds only elements the scan passes over, so the same
// elements are measured in the same order and every answer is the same to the bit.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/slice_records.h"
#include "geometry/vec.h"

// The clearance at one point (for a torus an upper bound of it) and the plan direction towards
// the element that gave it (zero when no element is near, or when the tool is sunk into a face).
struct LevelClearanceAt {
  double hi = 0.0;
  Point2D dir{0.0, 0.0};
};

// The walked tool against the level's walls (ctx->walls) and, for cutters other than the flat
// end mill, its triangles (ctx->triangles); with the allowance tables of list mode unless the
// params turn allowances off. Horizontal faces the tool stands on at the level are left out.
class LevelClearance {
 public:
  LevelClearance(const CollCtx* ctx, const WalkTool* tool, const WalkParams* params, double reach);

  // The clearance at p, both bounds capped at the reach (elements farther away are not all
  // seen; dir stays zero when none is near). The scan ends as soon as the upper bound falls
  // below stopBelow. The element that settled the last query is tried first.
  LevelClearanceAt at(const Point2D& p, double stopBelow = -1e300) const;

  // True when the stop request, polled as the build visits the elements and the rows of cells
  // each covers (msgReadPoll), asked to stop: the build ended there, and every query answers as
  // if no element were near. Its caller ends its search as stopped.
  bool stopped() const { return stopped_; }

  // One element: its box, the radius difference of its sub-model and its index.
  struct Elem {
    double x0, y0, z0, x1, y1, z1;
    double allowance;
    int index;
    bool triangle;
  };
  // A cell of the fine grid: the box of its elements, their largest allowance, whether it holds
  // walls and triangles, and whether it is the cell of the elements without a finite box, which
  // is never passed over.
  struct CellBox {
    double x0, y0, z0, x1, y1, z1;
    double allowance;
    bool walls, triangles, open;
  };

 private:
  // Element id: the walls by their index, then the triangles by nWalls_ plus theirs (the order
  // of the scan). elemAt makes its record; false for a floor triangle, which is no element.
  bool elemAt(int id, Elem* e) const;
  bool stopAsked();
  void abandon();
  Elem elem(int id) const;
  bool scan(const Point2D& p, double below, double stopBelow, LevelClearanceAt* c) const;
  bool inCoarse(const Elem& e, int col, int row) const;
  bool beyond(const Elem& e, const Point2D& p, double limit) const;
  bool cellBeyond(const CellBox& b, const Point2D& p, double limit) const;
  void measure(const Elem& e, const Point2D& p, LevelClearanceAt* c) const;
  bool sunkInto(const Elem& e, const Point2D& p, LevelClearanceAt* c) const;
  void wall(const Elem& e, const Point2D& p, double r, LevelClearanceAt* c) const;
  void triangle(const Elem& e, const Point3D& P, double R, LevelClearanceAt* c) const;
  int fineCol(double x) const;
  int fineRow(double y) const;
  int coarseCol(double x) const;
  int coarseRow(double y) const;

  const CollCtx* ctx_;
  WalkTool tool_;
  double z_;
  double reach_;
  // The elements are not copied (a fine part's level holds hundreds of thousands): their
  // records are made from the walls and triangles where needed.
  const RecList* wallTable_ = nullptr;
  const RecList* triTable_ = nullptr;
  int nWalls_ = 0, nTris_ = 0;
  double rest_ = 0.0;
  bool any_ = false;
  // The bucket grid of the reach (its cells decide which elements a query may measure).
  double grow_ = 0.0, cx0_ = 0.0, cy0_ = 0.0;
  int ccols_ = 0, crows_ = 0;
  // The fine grid: the elements whose box meets cell c are items_[start_[c]] to
  // items_[start_[c + 1]], in element order.
  double size_ = 1.0, fx0_ = 0.0, fy0_ = 0.0, amax_ = 0.0;
  int fcols_ = 0, frows_ = 0;
  std::vector<std::int32_t> start_;
  std::vector<std::int32_t> items_;
  std::vector<CellBox> boxes_;
  // The cursors of one query's merge (kept to spare the allocations).
  struct Cursor {
    std::int32_t next;  // element index at the cursor
    std::int32_t cell;
    std::int32_t pos;
  };
  mutable std::vector<Cursor> heap_;
  mutable int hint_ = -1;  // the element that settled the last point
  unsigned polls_ = 0;
  bool stopped_ = false;
};

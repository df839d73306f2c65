// wall_index.h - the wall segments of a contour on a cell grid, so that a contact search along a
// short move tests the walls near the move instead of every wall of the level or region.
// The owner of the walls builds the index and makes it current for as long as the walls stay as
// they are; the one-Z wall contact looks its walls up here and, when they are indexed, visits only
// the walls in the cells the move's box grown by the disc covers.
#pragma once

#include <cmath>

#include "geometry/bucket_grid.h"
#include "geometry/kont2d.h"

// At most this many indexes are current at once (nested offsets); a further one is not made
// current and the searches over its walls test every wall.
inline constexpr int kWallIndexMaxCurrent = 8;

// The walls as they stood when the index was built: the record, its segment array and count.
// The index holds no copy of the segments: they must not change while the index is current.
// A wall allowance table registered with the index widens the reach of its searches by the
// table's largest allowance, so that searches with that table set still go through the index.
struct WallIndex {
  const Kont2D* walls = nullptr;
  const Seg2D* segments = nullptr;
  int count = 0;
  CellGrid grid;
  const RecList* allowances = nullptr;   // the registered table (PtrValPair per wall), or null
  const void* allowanceItems = nullptr;  // its entries and their count when registered
  int allowanceCount = 0;
  double allowanceReach = 0.0;  // largest |value| of its first count entries
};

// True when the table is the one registered with the index and still holds the entries it held
// then (a null table always fits: every wall keeps the base radius).
inline bool wallIndexFitsAllowances(const WallIndex& index, const RecList* table) {
  return table == nullptr || (table == index.allowances && table->items == index.allowanceItems &&
                              table->count == index.allowanceCount);
}

// Indexes the walls with cells no smaller than minCell a side (about one wall per cell where the
// walls are sparser). Returns 1; -20 for a null index or walls, or a wall that is not finite; -1
// when memory runs out (error record set, source "wall_index"; the index is then empty).
int wallIndexBuild(WallIndex* index, const Kont2D* walls, double minCell);

// Registers the wall allowance table whose entries the searches over these walls add to the
// radius (null clears it); the table must not change while the index is current. Returns 1; -20
// for a null index or an allowance that is not finite (nothing registered).
int wallIndexSetAllowances(WallIndex* index, const RecList* table);

// Makes the index current. Returns 1; 0 when kWallIndexMaxCurrent indexes are current already or
// the index is null or empty (nothing changes).
int wallIndexPush(const WallIndex* index);
// Ends the index's turn as current (a no-op when it is not current).
void wallIndexPop(const WallIndex* index);
// The current index of these walls, while they still hold the segment array and count the index
// was built on; null otherwise, and null while indexes are switched off.
const WallIndex* wallIndexOf(const Kont2D* walls);

// Calls visit(i) for every wall i entered in a cell that the box (x0, y0)-(x1, y1) touches, cell
// by cell: a wall may come more than once and in any order. Returns false, visiting nothing, when
// the box is not finite.
template <typename Visit>
bool wallIndexVisit(const WallIndex& index, double x0, double y0, double x1, double y1,
                    Visit&& visit) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return false;
  const CellGrid& g = index.grid;
  if (g.cols <= 0 || g.rows <= 0) return true;
  const int c0 = gridCellsCol(g, x0), c1 = gridCellsCol(g, x1);
  const int r0 = gridCellsRow(g, y0), r1 = gridCellsRow(g, y1);
  for (int row = r0; row <= r1; ++row) {
    const int* start = g.start.data() + static_cast<std::size_t>(row) * g.cols;
    for (int col = c0; col <= c1; ++col) {
      for (int e = start[col]; e < start[col + 1]; ++e) visit(g.items[static_cast<std::size_t>(e)]);
    }
  }
  return true;
}

// Makes an index current for the length of a scope.
class WallIndexScope {
 public:
  explicit WallIndexScope(const WallIndex* index)
      : index_(index), current_(wallIndexPush(index) == 1) {}
  ~WallIndexScope() {
    if (current_) wallIndexPop(index_);
  }
  WallIndexScope(const WallIndexScope&) = delete;
  WallIndexScope& operator=(const WallIndexScope&) = delete;

 private:
  const WallIndex* index_;
  bool current_;
};

// Test seam: 0 switches the lookups off (every search tests every wall), 1 on again. Returns the
// previous setting.
int wallIndexSetEnabled(int on);
// Test seam and run-start reset: no index current, lookups on.
void wallIndexResetState();

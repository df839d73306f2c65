// tri_index.h - the triangles of a level on a cell grid, so that the one-Z contact search along a
// short move tests the triangles near the move instead of every triangle of the level.
// The level code builds the index once its triangle list stands and makes it current while it
// traces the level; the ball and torus contact searches look their list up here and, when it is
// indexed, test only the triangles whose plan box meets the move's box grown by the tool.
#pragma once

#include <vector>

#include "geometry/bucket_grid.h"
#include "geometry/lists.h"

// At most this many indexes are current at once; a further one is not made current and the
// searches over its triangles test every triangle.
inline constexpr int kTriIndexMaxCurrent = 4;

// The triangles as they stood when the index was built: the list, its item array and count. The
// index holds no copy of the triangles: they must not change while the index is current.
// A triangle allowance table registered with the index widens the reach of its searches by the
// table's largest allowance.
struct TriIndex {
  const Tri3List* triangles = nullptr;
  const Tri3D* items = nullptr;
  int count = 0;
  CellGrid grid;
  const RecList* allowances = nullptr;   // the registered table (PtrValPair per triangle), or null
  const void* allowanceItems = nullptr;  // its entries and their count when registered
  int allowanceCount = 0;
  double allowanceReach = 0.0;  // largest |value| of its first count entries
  std::vector<int> near;        // the lookups' answer (reused from one lookup to the next)
};

// Indexes the triangles by their plan boxes with cells no smaller than minCell a side (about one
// triangle per cell where they are sparser). Returns 1; -20 for a null index or list, or a
// triangle that is not finite; -1 when memory runs out (error record set, source "tri_index"; the
// index is then empty).
int triIndexBuild(TriIndex* index, const Tri3List* triangles, double minCell);

// Registers the triangle allowance table whose entries the searches add to the tool's radii (null
// clears it); the table must not change while the index is current. Returns 1; -20 for a null
// index or an allowance that is not finite (nothing registered).
int triIndexSetAllowances(TriIndex* index, const RecList* table);

// True when the table is the one registered with the index and still holds the entries it held
// then (a null table always fits).
inline bool triIndexFitsAllowances(const TriIndex& index, const RecList* table) {
  return table == nullptr || (table == index.allowances && table->items == index.allowanceItems &&
                              table->count == index.allowanceCount);
}

// Makes the index current. Returns 1; 0 when kTriIndexMaxCurrent indexes are current already or
// the index is null or was not built (nothing changes).
int triIndexPush(TriIndex* index);
// Ends the index's turn as current (a no-op when it is not current).
void triIndexPop(const TriIndex* index);
// The current index of this list, while it still holds the item array and count the index was
// built on; null otherwise, and null while indexes are switched off.
TriIndex* triIndexOf(const Tri3List* triangles);

// The triangles whose plan box meets the box (x0, y0)-(x1, y1), each once, in ascending order
// (the order of a scan of the list). Null when the box is not finite. The answer lives in the
// index until its next lookup.
const std::vector<int>* triIndexNear(TriIndex& index, double x0, double y0, double x1, double y1);

// Makes an index current for the length of a scope.
class TriIndexScope {
 public:
  explicit TriIndexScope(TriIndex* index) : index_(index), current_(triIndexPush(index) == 1) {}
  ~TriIndexScope() {
    if (current_) triIndexPop(index_);
  }
  TriIndexScope(const TriIndexScope&) = delete;
  TriIndexScope& operator=(const TriIndexScope&) = delete;

 private:
  const TriIndex* index_;
  bool current_;
};

// Test seam: 0 switches the lookups off (every search tests every triangle), 1 on again. Returns
// the previous setting.
int triIndexSetEnabled(int on);
// Test seam and run-start reset: no index current, lookups on.
void triIndexResetState();

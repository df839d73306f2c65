// tri_index.cpp - the level triangles' plan grid and the short stack of current indexes that the
// one-Z ball and torus contact searches consult.
#include "geometry/tri_index.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "geometry/geo_error.h"

namespace {

// Source name passed to geoFail, so errors from this file are recorded under "tri_index".
constexpr const char* kModule = "tri_index";

// Process-wide stack of the indexes that are current (at most kTriIndexMaxCurrent), plus the
// enabled flag that triIndexSetEnabled toggles.
GridIndexStack<TriIndex, kTriIndexMaxCurrent> triIndexState;

// Writes the triangle's plan box into b as xmin, ymin, xmax, ymax; build and lookup both use it,
// so the lookup filter tests exactly the boxes that were gridded.
void planBox(const Tri3D& t, double* b) {
  b[0] = std::min({t.v[0].x, t.v[1].x, t.v[2].x});
  b[1] = std::min({t.v[0].y, t.v[1].y, t.v[2].y});
  b[2] = std::max({t.v[0].x, t.v[1].x, t.v[2].x});
  b[3] = std::max({t.v[0].y, t.v[1].y, t.v[2].y});
}

}  // namespace

int triIndexBuild(TriIndex* index, const Tri3List* triangles, double minCell) {
  if (index == nullptr || triangles == nullptr || triangles->count < 0 ||
      (triangles->count > 0 && triangles->items == nullptr))
    return geoFail(kGeoBadArgument, kModule);
  // Clears every field before the checks that can still fail, so a failed build leaves triangles
  // null and triIndexPush refuses the index; any allowance table registered earlier is dropped
  // too.
  index->triangles = nullptr;
  index->items = nullptr;
  index->count = 0;
  index->allowances = nullptr;
  index->allowanceItems = nullptr;
  index->allowanceCount = 0;
  index->allowanceReach = 0.0;
  const int n = triangles->count;
  std::vector<double> boxes;
  try {
    // Four doubles per triangle; the size_t product avoids int overflow for large counts.
    boxes.resize(4 * static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return geoFail(-1, kModule);
  }
  for (int i = 0; i < n; ++i) {
    const Tri3D& t = triangles->items[i];
    for (const Point3D& v : t.v) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return geoFail(kGeoBadArgument, kModule);
    }
    planBox(t, boxes.data() + 4 * static_cast<std::size_t>(i));
  }
  const int r = gridCellsBuild(&index->grid, boxes.data(), n, 0.0, minCell);
  if (r != 1) return geoFail(r, kModule);
  // Set only after the grid stands; items and count are recorded so triIndexOf can tell when the
  // list has since been reallocated or resized.
  index->triangles = triangles;
  index->items = triangles->items;
  index->count = n;
  return 1;
}

int triIndexSetAllowances(TriIndex* index, const RecList* table) {
  if (index == nullptr || gridIndexSetAllowances(index, table) != 1) {
    return geoFail(kGeoBadArgument, kModule);
  }
  return 1;
}

int triIndexPush(TriIndex* index) {
  if (index == nullptr || index->triangles == nullptr) return 0;
  return triIndexState.push(index);
}

void triIndexPop(const TriIndex* index) { triIndexState.pop(index); }

TriIndex* triIndexOf(const Tri3List* triangles) {
  if (triangles == nullptr) return nullptr;
  // An index is returned only if the list still has the item array and count it was built on;
  // otherwise the caller scans every triangle.
  return triIndexState.find([triangles](const TriIndex& x) {
    return x.triangles == triangles && x.items == triangles->items && x.count == triangles->count;
  });
}

const std::vector<int>* triIndexNear(TriIndex& index, double x0, double y0, double x1, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return nullptr;
  std::vector<int>& near = index.near;
  near.clear();
  const CellGrid& g = index.grid;
  // An empty grid, as built for zero triangles, answers with an empty list rather than null.
  if (g.cols <= 0 || g.rows <= 0) return &near;
  const int c0 = gridCellsCol(g, x0), c1 = gridCellsCol(g, x1);
  const int r0 = gridCellsRow(g, y0), r1 = gridCellsRow(g, y1);
  try {
    for (int row = r0; row <= r1; ++row) {
      const int* start = g.start.data() + static_cast<std::size_t>(row) * g.cols;
      // Within one row the cells c0..c1 are adjacent, so their entries form the single range
      // start[c0] .. start[c1 + 1].
      for (int e = start[c0]; e < start[c1 + 1]; ++e) {
        const int i = g.items[static_cast<std::size_t>(e)];
        double b[4];
        planBox(index.items[i], b);
        // Cells are coarser than plan boxes, so this drops triangles that only share a cell; for
        // example, b[2] = 1 against x0 = 2 is skipped.
        if (b[2] < x0 || b[0] > x1 || b[3] < y0 || b[1] > y1) continue;
        near.push_back(i);
      }
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // A triangle spanning several rows is found once per row; sorting and unique leave each index
  // once, in ascending order.
  std::sort(near.begin(), near.end());
  near.erase(std::unique(near.begin(), near.end()), near.end());
  return &near;
}

int triIndexSetEnabled(int on) {
  const int was = triIndexState.enabled ? 1 : 0;
  triIndexState.enabled = on != 0;
  return was;
}

void triIndexResetState() { triIndexState = {}; }

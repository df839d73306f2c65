// wall_index.cpp - the wall grid and the short stack of current indexes that the one-Z wall
// contact consults.
#include "geometry/wall_index.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "geometry/geo_error.h"

namespace {

constexpr const char* kModule = "wall_index";

GridIndexStack<const WallIndex, kWallIndexMaxCurrent> wallIndexState;

}  // namespace

int wallIndexBuild(WallIndex* index, const Kont2D* walls, double minCell) {
  if (index == nullptr || walls == nullptr || walls->count < 0 ||
      (walls->count > 0 && walls->segments == nullptr))
    return geoFail(kGeoBadArgument, kModule);
  index->walls = nullptr;
  index->segments = nullptr;
  index->count = 0;
  index->allowances = nullptr;
  index->allowanceItems = nullptr;
  index->allowanceCount = 0;
  index->allowanceReach = 0.0;
  const int n = walls->count;
  std::vector<double> boxes;
  try {
    // Four doubles per wall (min x, min y, max x, max y); the size_t cast keeps 4 * n from
    // overflowing int.
    boxes.resize(4 * static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return geoFail(-1, kModule);
  }
  for (int i = 0; i < n; ++i) {
    const Seg2D& s = walls->segments[i];
    double* b = boxes.data() + 4 * static_cast<std::size_t>(i);
    b[0] = std::min(s.x1, s.x2);
    b[1] = std::min(s.y1, s.y2);
    b[2] = std::max(s.x1, s.x2);
    b[3] = std::max(s.y1, s.y2);
  }
  // Only a result of 1 counts as success; any other code goes to the error record unchanged.
  const int r = gridCellsBuild(&index->grid, boxes.data(), n, 0.0, minCell);
  if (r != 1) return geoFail(r, kModule);
  // Set only after the grid is built. These three values are what wallIndexOf compares, so walls
  // whose segment array or count has changed since no longer find this index.
  index->walls = walls;
  index->segments = walls->segments;
  index->count = n;
  return 1;
}

int wallIndexSetAllowances(WallIndex* index, const RecList* table) {
  if (index == nullptr || gridIndexSetAllowances(index, table) != 1) {
    return geoFail(kGeoBadArgument, kModule);
  }
  return 1;
}

int wallIndexPush(const WallIndex* index) {
  if (index == nullptr || index->walls == nullptr) return 0;
  return wallIndexState.push(index);
}

void wallIndexPop(const WallIndex* index) { wallIndexState.pop(index); }

const WallIndex* wallIndexOf(const Kont2D* walls) {
  if (walls == nullptr) return nullptr;
  return wallIndexState.find([walls](const WallIndex& x) {
    return x.walls == walls && x.segments == walls->segments && x.count == walls->count;
  });
}

int wallIndexSetEnabled(int on) {
  // Any nonzero on switches the lookups on; the previous setting is reported as 0 or 1.
  const int was = wallIndexState.enabled ? 1 : 0;
  wallIndexState.enabled = on != 0;
  return was;
}

void wallIndexResetState() { wallIndexState = {}; }

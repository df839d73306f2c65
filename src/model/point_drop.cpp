// point_drop.cpp - the installed facet sets and the scans of the point drop.
// The scan stops at the first candidate whose highest z lies below the threshold: candidates
// come in ascending index order and facets in descending order of their highest z, so no later
// candidate can reach the tool either.
#include "model/point_drop.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <new>
#include <vector>

#include "framework/messages.h"
#include "geometry/triangle_grid.h"

namespace {

struct TriSet {
  const Tri3List* triangles = nullptr;
  const Point3D* boxMin = nullptr;
  const Point3D* boxMax = nullptr;
};

struct QuadSet {
  const QuadFacet* quads = nullptr;
  int count = 0;
  const Point3D* boxMin = nullptr;
  const Point3D* boxMax = nullptr;
};

struct PointDropState {
  TriSet tri;
  TriSet triSaved;
  double triZlo = -10000.0;
  double triZhi = 10000.0;
  int triMissReport = 0;
  QuadSet quad;
  QuadSet quadSaved;
  double quadZlo = -10000.0;
  double quadZhi = 10000.0;
  int quadMissReport = 0;
  int triPoll = 0;     // the stop poll of the triangle scan
  long triWork = 0;    // candidates counted since its last poll
  int triStopped = 0;  // a poll asked to stop now
};
PointDropState pdState;

// The stop poll of a scan that has examined work more candidates: true when the poll is on, due
// and the interrupt check asks to stop now (remembered in triStopped).
bool dropScanStopNow(long work) {
  pdState.triWork += work;
  if (pdState.triWork <= kDropScanPollWork) return false;
  pdState.triWork = 0;
  if (out3dCheckBreak() != 1) return false;
  pdState.triStopped = 1;
  return true;
}

// The lowest height a facet's highest point may have while the tool, standing at best, can
// still be raised by it.
double dropThreshold(const CutterShape& cutter, double best) {
  switch (cutter.type) {
    case kCutterBall: return best - cutter.radius;
    case kCutterTorus: return best - cutter.cornerRadius;
    case kCutterConeBand: return best + cutter.taperLength;
    default: return best;
  }
}

// True when the facet with box lo..hi cannot raise the best height of a tool at (x, y): it lies
// beyond the cutter's reach in plan, or its highest corner plus the cutter's lift at the facet's
// plan gap stays below best. Such a facet's drop would change nothing.
bool dropOutOfReach(const CutterShape& cutter, const Point3D& lo, const Point3D& hi, double x,
                    double y, double best) {
  const double dx = std::max({lo.x - x, x - hi.x, 0.0});
  const double dy = std::max({lo.y - y, y - hi.y, 0.0});
  const double slack = kDropLiftSlack * (1.0 + std::fabs(x) + std::fabs(y) + cutter.radius);
  const double rho = std::max(0.0, std::sqrt(dx * dx + dy * dy) - slack);
  const double lift = dropLiftBound(cutter, rho);
  if (lift == -std::numeric_limits<double>::infinity()) return true;
  const double top = hi.z + lift;
  return top + kDropLiftSlack * (1.0 + std::fabs(hi.z) + std::fabs(lift)) < best;
}

struct TriFacets {
  const TriSet& set;
  int size() const { return set.triangles != nullptr ? set.triangles->count : 0; }
  int drop(int i, const Point3D& axis, const CutterShape& cutter, double* best, Point3D* c,
           int* kind) const {
    return dropToolOnTri(set.triangles->items[i], axis, cutter, best, c, kind);
  }
};

struct QuadFacets {
  const QuadSet& set;
  int size() const { return set.quads != nullptr ? set.count : 0; }
  int drop(int i, const Point3D& axis, const CutterShape& cutter, double* best, Point3D* c,
           int* kind) const {
    return dropToolOnQuad(set.quads[i], axis, cutter, best, c, kind);
  }
};

// The scan shared by both facet kinds. thresholdFirst: the quad scan tests the height before
// the plan box (with sorted facets both orders give the same result).
template <typename Facets>
int dropScan(const Facets& facets, const Point3D* boxMin, const Point3D* boxMax, double zlo,
             double zhi, int missReport, bool thresholdFirst, bool coneMisses, Point3D* position,
             double refHeight, const CutterShape* cutter, const std::int32_t* candidates, int count,
             Point3D* contact, int* contactKind) {
  if (position == nullptr || cutter == nullptr || contact == nullptr || contactKind == nullptr ||
      !std::isfinite(position->x) || !std::isfinite(position->y)) {
    return 0;
  }
  *contactKind = 0;
  const int size = (boxMin == nullptr || boxMax == nullptr) ? 0 : facets.size();
  const int n = candidates == nullptr ? size : (count > 0 ? count : 0);
  const double x = position->x, y = position->y;
  const double r = dropPlanReach(*cutter);
  const double startThreshold = dropThreshold(*cutter, position->z);
  double threshold = startThreshold;
  const Point3D axis{x, y, refHeight};
  bool hit = false, facetContact = false;
  const bool bounded = dropReachBounds() != 0;
  // The triangle scan's stop poll counts the scan's own share now and its candidates in rounds.
  const bool polled = !thresholdFirst && pdState.triPoll != 0;
  if (polled && dropScanStopNow(kDropScanOwnWork)) return 0;
  // The candidates run in rounds with no poll inside: the round ends just before the candidate
  // whose number (from 1) is a multiple of kDropScanPollWork, and the poll stands between rounds,
  // so that the inner loop carries no test of its own: the drop net runs this loop for every
  // sample, and a test per candidate showed in its time.
  constexpr int kRound = static_cast<int>(kDropScanPollWork);
  int k = 0;
  bool ended = false;  // the threshold fell below every candidate left
  while (k < n && !ended) {
    const int roundEnd = polled ? std::min(n, (k + 1) / kRound * kRound + kRound - 1) : n;
    for (; k < roundEnd; ++k) {
      const int i = candidates == nullptr ? k : candidates[k];
      if (i < 0 || i >= size) continue;
      const Point3D& lo = boxMin[i];
      const Point3D& hi = boxMax[i];
      const bool missesPlan = hi.x < x - r || hi.y < y - r || lo.x > x + r || lo.y > y + r;
      if (thresholdFirst) {
        if (hi.z < threshold) {
          ended = true;
          break;
        }
        if (missesPlan) continue;
      } else {
        if (missesPlan) continue;
        if (hi.z < threshold) {
          ended = true;
          break;
        }
      }
      if (bounded && dropOutOfReach(*cutter, lo, hi, x, y, position->z)) continue;
      const int res = facets.drop(i, axis, *cutter, &position->z, contact, contactKind);
      if (res == 2 && position->z >= zlo && position->z <= zhi) facetContact = true;
      if (res != 0) {
        hit = true;
        threshold = dropThreshold(*cutter, position->z);
      }
    }
    if (!ended && k < n && dropScanStopNow(kDropScanPollWork)) return 0;
  }
  if (polled) pdState.triWork += k % kDropScanPollWork;  // the candidates of the last round
  if (!hit) {
    if (missReport != 0) {
      *contact = Point3D{x, y, startThreshold};
      if (!(coneMisses && cutter->type == kCutterConeBand)) return 1;
    }
    return 0;
  }
  return facetContact ? 2 : 1;
}

}  // namespace

double dropPlanReach(const CutterShape& cutter) {
  return cutter.type == kCutterConeBand ? cutter.shankDiameter / 2.0 : cutter.radius;
}

void dropSetTriModel(const Tri3List* triangles, const Point3D* boxMin, const Point3D* boxMax,
                     double zlo, double zhi, int missReport) {
  pdState.tri = TriSet{triangles, boxMin, boxMax};
  pdState.triZlo = zlo;
  pdState.triZhi = zhi;
  pdState.triMissReport = missReport;
}

void dropSetQuadModel(const QuadFacet* quads, int quadCount, const Point3D* boxMin,
                      const Point3D* boxMax, double zlo, double zhi, int missReport) {
  pdState.quad = QuadSet{quads, quadCount, boxMin, boxMax};
  pdState.quadZlo = zlo;
  pdState.quadZhi = zhi;
  pdState.quadMissReport = missReport;
}

void dropPushTriSubModel(const SubModel* sub) {
  pdState.triSaved = pdState.tri;
  pdState.tri = sub != nullptr ? TriSet{sub->triangles, sub->facetMin, sub->facetMax} : TriSet{};
}

void dropPopTriSubModel() { pdState.tri = pdState.triSaved; }

void dropPushQuadSubModel(const SubModel* sub) {
  pdState.quadSaved = pdState.quad;
  pdState.quad = sub != nullptr ? QuadSet{sub->quads, sub->quadCount, sub->facetMin, sub->facetMax}
                                : QuadSet{};
}

void dropPopQuadSubModel() { pdState.quad = pdState.quadSaved; }

int dropPointTris(Point3D* position, double refHeight, const CutterShape* cutter,
                  const std::int32_t* candidates, int count, Point3D* contact, int* contactKind) {
  const TriSet& set = pdState.tri;
  return dropScan(TriFacets{set}, set.boxMin, set.boxMax, pdState.triZlo, pdState.triZhi,
                  pdState.triMissReport, false, true, position, refHeight, cutter, candidates,
                  count, contact, contactKind);
}

int dropPointQuads(Point3D* position, double refHeight, const CutterShape* cutter,
                   const std::int32_t* candidates, int count, Point3D* contact, int* contactKind) {
  const QuadSet& set = pdState.quad;
  return dropScan(QuadFacets{set}, set.boxMin, set.boxMax, pdState.quadZlo, pdState.quadZhi,
                  pdState.quadMissReport, true, false, position, refHeight, cutter, candidates,
                  count, contact, contactKind);
}

namespace {

// The indices of the grid cell at (x, y) (a cell without a list has none).
const std::int32_t* cellCandidates(const TriangleGrid* grid, double x, double y, int* count) {
  static const std::int32_t kNone = 0;
  *count = 0;
  const TriangleGridCell* cell = triGridCell(grid, x, y);
  if (cell == nullptr || cell->indices == nullptr) return &kNone;
  *count = cell->count;
  return cell->indices;
}

}  // namespace

// A finer plan index over one grid of a triangle model, built cell by cell as the checks of one
// path reach the cells. Each cell of the grid is cut into parts about the cutter's reach wide;
// a part lists, in the cell's order, the cell's facets whose plan boxes come within the reach of
// the part. A drop at a position inside a part then scans only facets that can touch it in plan.
// The triangle scan passes over every facet that misses the position in plan before looking at
// its height, so a list that keeps, in the same order, every facet of the cell that does not miss
// gives the same drop as the cell's whole list. A position outside its part's bounds (a position
// clamped into the grid) takes the cell's list.
struct DropCellIndex {
  DropCellIndex(const TriangleGrid* grid, const Point3D* boxMin, const Point3D* boxMax, int size,
                double reach)
      : grid_(grid), boxMin_(boxMin), boxMax_(boxMax), size_(size), reach_(reach) {
    if (grid_ == nullptr || grid_->cells == nullptr || boxMin_ == nullptr || boxMax_ == nullptr ||
        !(reach_ > 0.0) || !std::isfinite(reach_)) {
      return;
    }
    partsX_ = partsAlong(grid_->cellWidth);
    partsY_ = partsAlong(grid_->cellHeight);
    if (partsX_ * partsY_ <= 1) return;
    try {
      cells_.resize(static_cast<std::size_t>(grid_->rows) * grid_->columns);
    } catch (const std::bad_alloc&) {
      cells_.clear();
    }
  }

  // The candidates at (x, y): a part's list, or the grid cell's (the grid cell's) when the index
  // does not serve the position.
  const std::int32_t* candidates(double x, double y, int* count) {
    const std::int32_t* coarse = cellCandidates(grid_, x, y, count);
    if (cells_.empty() || coarse == nullptr || *count <= 0) return coarse;
    const int row = triGridIndex(y, grid_->y0, grid_->cellHeight, grid_->rows, true);
    const int col = triGridIndex(x, grid_->x0, grid_->cellWidth, grid_->columns, true);
    Cell& cell = cells_[static_cast<std::size_t>(row) * grid_->columns + col];
    if (!cell.built) {
      const bool made = build(&cell, row, col, coarse, *count);
      remember(static_cast<std::size_t>(row) * grid_->columns + col);
      if (!made) return coarse;
    }
    if (cell.start.empty()) return coarse;
    const int px = triGridIndex(x, cell.x0, cell.w, partsX_, true);
    const int py = triGridIndex(y, cell.y0, cell.h, partsY_, true);
    const Bounds& b = cell.bounds[static_cast<std::size_t>(py) * partsX_ + px];
    if (!(b.x0 <= x && x <= b.x1 && b.y0 <= y && y <= b.y1)) return coarse;
    const std::size_t part = static_cast<std::size_t>(py) * partsX_ + px;
    *count = cell.start[part + 1] - cell.start[part];
    return cell.items.data() + cell.start[part];
  }

  struct Bounds {
    double x0, y0, x1, y1;
  };
  struct Cell {
    bool built = false;
    double x0 = 0.0, y0 = 0.0, w = 0.0, h = 0.0;
    std::vector<Bounds> bounds;       // per part, row by row
    std::vector<std::int32_t> start;  // per part its first item; one more at the end
    std::vector<std::int32_t> items;
  };
  static constexpr int kMaxParts = 16;
  // Cells whose parts are kept at once: the oldest made is let go beyond this (it is made again
  // when a drop comes back to it), so that the lists of a path that visits the whole grid do not
  // all stay.
  static constexpr std::size_t kMaxMadeCells = 48;

  void remember(std::size_t cell) {
    try {
      made_.push_back(cell);
    } catch (const std::bad_alloc&) {
      return;  // the cell keeps its parts untracked
    }
    if (made_.size() <= kMaxMadeCells) return;
    Cell& old = cells_[made_.front()];
    made_.pop_front();
    old = Cell{};
  }

  int partsAlong(double size) const {
    if (!(size > 0.0) || !std::isfinite(size)) return 1;
    const double q = std::ceil(size / reach_);
    return q >= kMaxParts ? kMaxParts : (q < 1.0 ? 1 : static_cast<int>(q));
  }

  // True when the facet's plan box does not miss every position of the part (the scan's plan
  // test with the part's nearest bounds; rounding is monotone, so a facet that does not miss some
  // position of the part passes).
  bool reachesPart(int i, const Bounds& b) const {
    const Point3D& lo = boxMin_[i];
    const Point3D& hi = boxMax_[i];
    return !(hi.x < b.x0 - reach_ || hi.y < b.y0 - reach_ || lo.x > b.x1 + reach_ ||
             lo.y > b.y1 + reach_);
  }

  bool build(Cell* cell, int row, int col, const std::int32_t* coarse, int count) {
    cell->built = true;
    cell->x0 = grid_->x0 + col * grid_->cellWidth;
    cell->y0 = grid_->y0 + row * grid_->cellHeight;
    cell->w = grid_->cellWidth / partsX_;
    cell->h = grid_->cellHeight / partsY_;
    if (!std::isfinite(cell->x0) || !std::isfinite(cell->y0) || !(cell->w > 0.0) ||
        !(cell->h > 0.0)) {
      return false;
    }
    const std::size_t parts = static_cast<std::size_t>(partsX_) * partsY_;
    try {
      cell->bounds.resize(parts);
      for (int py = 0; py < partsY_; ++py) {
        for (int px = 0; px < partsX_; ++px) {
          cell->bounds[static_cast<std::size_t>(py) * partsX_ + px] =
              Bounds{cell->x0 + px * cell->w, cell->y0 + py * cell->h,
                     cell->x0 + (px + 1) * cell->w, cell->y0 + (py + 1) * cell->h};
        }
      }
      // Counting pass, then the lists in the cell's order.
      std::vector<std::int32_t> counts(parts, 0);
      auto visit = [&](auto&& take) {
        for (int k = 0; k < count; ++k) {
          const int i = coarse[k];
          if (i < 0 || i >= size_) continue;  // the scan passes over such an index
          int ax = 0, bx = partsX_ - 1, ay = 0, by = partsY_ - 1;
          narrow(boxMin_[i].x, boxMax_[i].x, cell->x0, cell->w, partsX_, &ax, &bx);
          narrow(boxMin_[i].y, boxMax_[i].y, cell->y0, cell->h, partsY_, &ay, &by);
          for (int py = ay; py <= by; ++py) {
            for (int px = ax; px <= bx; ++px) {
              const std::size_t part = static_cast<std::size_t>(py) * partsX_ + px;
              if (reachesPart(i, cell->bounds[part])) take(part, i);
            }
          }
        }
      };
      visit([&](std::size_t part, int) { ++counts[part]; });
      cell->start.assign(parts + 1, 0);
      for (std::size_t p = 0; p < parts; ++p) cell->start[p + 1] = cell->start[p] + counts[p];
      cell->items.resize(static_cast<std::size_t>(cell->start[parts]));
      std::vector<std::int32_t> fill(cell->start.begin(), cell->start.end() - 1);
      visit([&](std::size_t part, int i) {
        cell->items[static_cast<std::size_t>(fill[part]++)] = i;
      });
    } catch (const std::bad_alloc&) {
      cell->bounds.clear();
      cell->start.clear();
      cell->items.clear();
      return false;
    }
    return true;
  }

  // The parts along one direction that a facet spanning lo..hi may reach: a guess from the
  // divided position, one part wider on each side (the exact test decides); every part for a
  // bound that is not finite.
  void narrow(double lo, double hi, double origin, double size, int parts, int* a, int* b) const {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;
    const double qa = std::floor((lo - reach_ - origin) / size) - 1.0;
    const double qb = std::floor((hi + reach_ - origin) / size) + 1.0;
    *a = qa <= 0.0 ? 0 : (qa >= parts - 1 ? parts - 1 : static_cast<int>(qa));
    *b = qb <= 0.0 ? 0 : (qb >= parts - 1 ? parts - 1 : static_cast<int>(qb));
    if (qb < 0.0 || qa > parts - 1) *b = *a - 1;  // reaches no part at all
  }

  const TriangleGrid* grid_;
  const Point3D* boxMin_;
  const Point3D* boxMax_;
  int size_;
  double reach_;
  int partsX_ = 1, partsY_ = 1;
  std::vector<Cell> cells_;
  std::deque<std::size_t> made_;  // the cells with parts, oldest first
};

DropCellIndex* dropCellIndexNew(const TriangleGrid* grid, const Point3D* boxMin,
                                const Point3D* boxMax, int size, double reach) {
  if (grid == nullptr) return nullptr;
  try {
    return new DropCellIndex(grid, boxMin, boxMax, size, reach);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const std::int32_t* dropCellIndexCandidates(DropCellIndex* index, double x, double y, int* count) {
  return index->candidates(x, y, count);
}

void dropCellIndexFree(DropCellIndex* index) { delete index; }

void dropSetTriStopPoll(int on) {
  pdState.triPoll = on != 0 ? 1 : 0;
  pdState.triWork = 0;
  pdState.triStopped = 0;
}
int dropTriStopPoll() { return pdState.triPoll; }
int dropTriStopped() { return pdState.triStopped; }

void dropPointResetState() { pdState = PointDropState{}; }

// offset2d.cpp - region offsets traced by the contour walker along the region's segments as walls,
// and the corner rounding of regions through the Z-path fillet. All work happens at a scale where
// the distance is 10, so the walker's fixed tolerances mean the same for every distance.
#include "geometry/offset2d.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <source_location>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "framework/messages.h"
#include "geometry/bucket_grid.h"
#include "geometry/geo_error.h"
#include "geometry/kont_nest.h"
#include "geometry/kont_region.h"
#include "geometry/lists.h"
#include "geometry/lst_sort.h"
#include "geometry/pko_list.h"
#include "geometry/plane_geo.h"
#include "geometry/stel_list.h"
#include "geometry/walker_hooks.h"
#include "geometry/wall_index.h"
#include "geometry/zlevel_records.h"

namespace {

constexpr const char* kModule = "offset2d";
constexpr double kWorkDistance = 10.0;   // the distance at the working scale
constexpr double kFrameGrowth = 3.1111;  // frame margin in working distances
constexpr double kGapTol = 0.1;          // a larger gap makes a contour open
constexpr int kTries = 10;
constexpr double kTryStep = 10.0 * 0.0001;  // change of the distance per try number
constexpr double kCandFactor = 1.1;         // candidate length in working distances
constexpr double kMinSegLength = 0.00001;
constexpr double kMinCandLength = 0.001;
constexpr double kMoveBeyond = 0.1;  // a contact move runs this far past the segment's midpoint
constexpr double kPassRadius = 0.2;  // a traced segment passes a candidate end this near
constexpr double kPassOnSeg = 0.001;
constexpr double kPassBox = 0.5;
constexpr double kDropCell = 4.0;  // least cell side of the candidates' grid when dropping
constexpr double kMinFilletRadius = 1e-6;
// Bits of the grid nodes the seeds have seen, row by row.
constexpr int kNodeChunk = 32;  // nodes of a row taken at once
struct NodeBits {
  std::vector<std::uint64_t> words;
  // Sets the n <= kNodeChunk bits from bit b on and returns those that were clear before, bit i
  // of the result for bit b + i.
  std::uint64_t take(std::size_t b, int n) {
    const std::size_t word = b >> 6;
    const int off = static_cast<int>(b & 63);
    const std::uint64_t mask = (std::uint64_t{1} << n) - 1;
    std::uint64_t was = words[word] >> off;
    if (off + n > 64) was |= words[word + 1] << (64 - off);
    words[word] |= mask << off;
    if (off + n > 64) words[word + 1] |= mask >> (64 - off);
    return ~was & mask;
  }
};

// Seeds of the second sweep: grid spacing and the least extra clearance, in distances, and how
// near a traced path must pass a seed's contact to have traced its loop.
constexpr double kSeedSpacing = 0.5;
constexpr double kSeedClearance = 0.01;
constexpr double kSeedPassed = 0.5;
// Most grid nodes the seeds may span (a bit each), and most for which the nearest walls are
// kept in a field (16 bytes each).
constexpr double kSeedMaxNodes = 1e9;
constexpr double kSeedFieldNodes = 4e6;
// The field pays where the walls are long against the spacing: a wall visits the nodes about it
// whatever its length, while a query per node costs by the walls near it. Least mean wall length
// for the field, in spacings.
constexpr double kSeedFieldWall = 0.25;
// The climb from the nodes a little too near the walls: how far too near, in spacings; how many
// steps; how finely a ridge is bracketed; how much beyond the least clearance of a seed a step
// aims, as a share of the rise still needed; and the length of the sum of the directions away
// from two wall points below which the ridge between them is flat.
constexpr double kClimbBand = 0.75;
constexpr int kClimbSteps = 24;
constexpr int kClimbBisections = 12;
constexpr double kClimbMargin = 0.5;
constexpr double kClimbFlat = 1e-6;
// Least cell side of the wall index, in distances: a contact search covers the move's box grown by
// one distance.
constexpr double kWallCell = 0.5;
// Least cell side of the fine wall grid of the candidate filter and the seeds, in distances.
constexpr double kNearCell = 0.25;

// Most traced segments whose list is kept from one offset to the next (about 36 MB).
constexpr int kKeepTracedRoom = 1 << 18;

// The check of the fine wall grid against the coarse one (a test seam), and the traced list kept
// for the next offset: a fresh list's pages cost more to touch the first time than the tracing
// that fills them.
struct Off2dState {
  bool nearCheck = false;
  int seedMode = kOff2dSeedsField;  // how the seeds find their side and nearest walls
  long long compared = 0;
  long long differed = 0;
  PkoList* spareTraced = nullptr;
};
Off2dState off2dState;

// An empty traced list with room for at least `room` segments: the kept one when it is large
// enough, else a new one.
PkoList* takeTracedList(int room) {
  PkoList* spare = off2dState.spareTraced;
  if (spare != nullptr && spare->capacity >= room) {
    off2dState.spareTraced = nullptr;
    pkoListReset(spare);
    spare->joinState = spare->prevJoinState = 0;
    return spare;
  }
  return pkoListNew(room);
}

// Keeps a traced list for the next offset unless it is too large or one is kept already.
void keepTracedList(PkoList* list) {
  if (list == nullptr) return;
  if (list->capacity <= kKeepTracedRoom) std::swap(list, off2dState.spareTraced);
  pkoListFree(list);
}

int off2dFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, kModule, static_cast<int>(at.line()));
  return code;
}

// Restores the contour module's two switches when the offset returns.
class SwitchGuard {
 public:
  SwitchGuard() : noRound_(kontGetNoRound()), skipCheck_(kontGetSkipCheck()) {}
  ~SwitchGuard() {
    kontSetNoRound(noRound_);
    kontSetSkipCheck(skipCheck_);
  }
  SwitchGuard(const SwitchGuard&) = delete;
  SwitchGuard& operator=(const SwitchGuard&) = delete;

 private:
  int noRound_;
  int skipCheck_;
};

// Owns a region list for the length of a scope.
struct KontOwner {
  Kont2D* k = nullptr;
  ~KontOwner() { kontFree(k); }
  Kont2D* release() {
    Kont2D* r = k;
    k = nullptr;
    return r;
  }
};

double segLength(const Seg2D& s) { return std::hypot(s.x2 - s.x1, s.y2 - s.y1); }

// A contour is open when its ends or two consecutive segments are more than kGapTol apart.
bool contourOpen(const Kont2D* k) {
  if (k->count <= 0 || k->segments == nullptr) return false;
  const Seg2D* s = k->segments;
  const Seg2D& last = s[k->count - 1];
  if (std::hypot(last.x2 - s[0].x1, last.y2 - s[0].y1) > kGapTol) return true;
  for (int i = 1; i < k->count; ++i) {
    if (std::hypot(s[i].x1 - s[i - 1].x2, s[i].y1 - s[i - 1].y2) > kGapTol) return true;
  }
  return false;
}

// Reverses one contour of a region (not its islands).
void reverseContour(Kont2D* k) {
  Kont2D* child = k->child;
  k->child = nullptr;
  kontReverse(k);
  k->child = child;
}

// Crossing parity of points against one contour, with the edges bucketed in horizontal slabs so
// that a test visits only the edges spanning the point's height. Same rule as the region point test
// (polygon of the segment starts, half-open in y).
class ParityIndex {
 public:
  // The polygon of the contour's segment starts.
  int build(const Kont2D* k) { return buildFrom(k, false); }
  // Every contour of the region (its outer contour and islands) by its segment starts: inside the
  // region is inside an odd number of them.
  int buildRegion(const Kont2D* region) { return buildFrom(region, true); }

  bool inside(const Point2D& p) const {
    if (outsideBox(p)) return false;
    const int j = slab(p.y);
    bool in = false;
    for (int e = start_[j]; e < start_[j + 1]; ++e) {
      const Seg2D& s = edges_[static_cast<std::size_t>(items_[e])];
      if ((s.y1 > p.y) != (s.y2 > p.y)) {
        const double x = s.x1 + (p.y - s.y1) * (s.x2 - s.x1) / (s.y2 - s.y1);
        if (p.x < x) in = !in;
      }
    }
    return in;
  }

  // Lists, for each row y = r h of a grid (rows r0 .. r0 + rows - 1), the x of every crossing of
  // an edge with the row, sorted: the parity of a point on such a row is then the parity of the
  // crossings right of it, found by one search, with the same crossings as inside() computes.
  int buildRows(double h, long long r0, long long rows) {
    rowH_ = h;
    row0_ = r0;
    rowStart_.clear();
    rowXs_.clear();
    if (edges_.empty() || rows <= 0) return 1;
    try {
      rowStart_.assign(static_cast<std::size_t>(rows) + 1, 0);
      std::vector<int> fill;
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
          for (long long j = 0; j < rows; ++j) rowStart_[j + 1] += rowStart_[j];
          rowXs_.assign(static_cast<std::size_t>(rowStart_[rows]), 0.0);
          fill.assign(rowStart_.begin(), rowStart_.end() - 1);
        }
        for (const Seg2D& s : edges_) {
          // The rows the edge may cross, one more each side against the rounding of the bounds.
          const long long a =
              std::max(r0, static_cast<long long>(std::floor(std::min(s.y1, s.y2) / h)) - 1);
          const long long b = std::min(
              r0 + rows - 1, static_cast<long long>(std::ceil(std::max(s.y1, s.y2) / h)) + 1);
          for (long long r = a; r <= b; ++r) {
            const double y = static_cast<double>(r) * h;
            if ((s.y1 > y) == (s.y2 > y)) continue;
            const std::size_t j = static_cast<std::size_t>(r - r0);
            if (pass == 0) {
              ++rowStart_[j + 1];
            } else {
              rowXs_[static_cast<std::size_t>(fill[j]++)] =
                  s.x1 + (y - s.y1) * (s.x2 - s.x1) / (s.y2 - s.y1);
            }
          }
        }
      }
    } catch (const std::bad_alloc&) {
      rowStart_.clear();
      rowXs_.clear();
      return -1;
    }
    for (std::size_t j = 0; j + 1 < rowStart_.size(); ++j)
      std::sort(rowXs_.begin() + rowStart_[j], rowXs_.begin() + rowStart_[j + 1]);
    return 1;
  }
  // inside() of the node (x, r h) of row r of the rows built.
  bool insideOnRow(long long r, double x) const {
    const Point2D p{x, static_cast<double>(r) * rowH_};
    if (outsideBox(p)) return false;
    const long long j = r - row0_;
    if (j < 0 || j + 1 >= static_cast<long long>(rowStart_.size())) return inside(p);
    const auto b = rowXs_.begin() + rowStart_[static_cast<std::size_t>(j)];
    const auto e = rowXs_.begin() + rowStart_[static_cast<std::size_t>(j) + 1];
    return (e - std::upper_bound(b, e, x)) % 2 == 1;
  }

 private:
  bool outsideBox(const Point2D& p) const {
    return edges_.empty() || p.x < x0_ || p.x > x1_ || p.y < y0_ || p.y > y1_;
  }

  // The edges of the contour k, or of every contour of its region, from each segment start to the
  // next; contours of fewer than 3 segments have none.
  int buildFrom(const Kont2D* region, bool islands) {
    std::vector<Seg2D> edges;
    try {
      for (const Kont2D* k = region; k != nullptr;
           k = islands ? kontWalkNext(region, k) : nullptr) {
        if (k->count < 3) continue;
        for (int i = 0; i < k->count; ++i) {
          const Seg2D& a = k->segments[i];
          const Seg2D& b = k->segments[(i + 1) % k->count];
          edges.push_back(Seg2D{a.x1, a.y1, b.x1, b.y1});
        }
      }
    } catch (const std::bad_alloc&) {
      return -1;
    }
    return buildEdges(std::move(edges));
  }

  // Buckets the edges in horizontal slabs, so that a test visits only the edges spanning the
  // point's height. Same rule as the region point test (half-open in y).
  int buildEdges(std::vector<Seg2D> edges) {
    edges_ = std::move(edges);
    const int n = static_cast<int>(edges_.size());
    if (n == 0) return 1;
    x0_ = y0_ = DBL_MAX;
    x1_ = y1_ = -DBL_MAX;
    for (const Seg2D& s : edges_) {
      x0_ = std::min({x0_, s.x1, s.x2});
      x1_ = std::max({x1_, s.x1, s.x2});
      y0_ = std::min({y0_, s.y1, s.y2});
      y1_ = std::max({y1_, s.y1, s.y2});
    }
    slabs_ = std::max(1, std::min(n / 2, 1 << 16));
    scale_ = y1_ > y0_ ? slabs_ / (y1_ - y0_) : 0.0;
    try {
      start_.assign(static_cast<std::size_t>(slabs_) + 1, 0);
      for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> fill;
        if (pass == 1) {
          for (int j = 0; j < slabs_; ++j) start_[j + 1] += start_[j];
          items_.assign(static_cast<std::size_t>(start_[slabs_]), 0);
          fill.assign(start_.begin(), start_.end() - 1);
        }
        for (int i = 0; i < n; ++i) {
          const Seg2D& s = edges_[static_cast<std::size_t>(i)];
          const int s0 = slab(std::min(s.y1, s.y2)), s1 = slab(std::max(s.y1, s.y2));
          for (int j = s0; j <= s1; ++j) {
            if (pass == 0)
              ++start_[j + 1];
            else
              items_[fill[j]++] = i;
          }
        }
      }
    } catch (const std::bad_alloc&) {
      return -1;
    }
    return 1;
  }
  int slab(double y) const {
    const double t = (y - y0_) * scale_;
    if (!(t > 0.0)) return 0;
    if (t >= slabs_ - 1) return slabs_ - 1;
    return static_cast<int>(t);
  }

  std::vector<Seg2D> edges_;
  double x0_ = 0.0, y0_ = 0.0, x1_ = 0.0, y1_ = 0.0, scale_ = 0.0;
  int slabs_ = 1;
  std::vector<int> start_;
  std::vector<int> items_;
  double rowH_ = 1.0;
  long long row0_ = 0;
  std::vector<int> rowStart_;
  std::vector<double> rowXs_;
};

int compareWallX1(const void* a, const void* b) {
  const double x = static_cast<const Seg2D*>(a)->x1, y = static_cast<const Seg2D*>(b)->x1;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The candidates' order (stelCompareByBox: lower y ascending, higher y descending, lower x
// ascending, higher x descending), where the sort can inline it.
int candOrder(const Seg2D& s, const Seg2D& t) {
  const double a[4] = {std::fmin(s.y1, s.y2), -std::fmax(s.y1, s.y2), std::fmin(s.x1, s.x2),
                       -std::fmax(s.x1, s.x2)};
  const double b[4] = {std::fmin(t.y1, t.y2), -std::fmax(t.y1, t.y2), std::fmin(t.x1, t.x2),
                       -std::fmax(t.x1, t.x2)};
  for (int k = 0; k < 4; ++k) {
    if (a[k] < b[k]) return -1;
    if (a[k] > b[k]) return 1;
  }
  return 0;
}

// The working records of one offset.
struct Offset {
  const Kont2D* region = nullptr;  // the caller's region
  Kont2D* copy = nullptr;          // scaled copy
  Kont2D* walls = nullptr;         // every segment with x1 <= x2, sorted by x1, scaled
  Kont2D* frame = nullptr;
  StelList* cands = nullptr;
  PkoList* traced = nullptr;
  IntList* starts = nullptr;
  ParityIndex outerParity;
  ParityIndex regionParity;  // the whole region, for the seeds
  CellGrid wallGrid;         // the walls by position, for the nearest wall of a seed
  CellGrid nearGrid;         // the same, finer, for the candidate filter and the seeds
  // The walls as the grid holds them: the walker sorts the wall contour again when it prepares.
  std::vector<Seg2D> gridWalls;
  double scale = 1.0;
  double maxCandDy = 0.0;   // largest y extent of a candidate
  double wallLength = 0.0;  // the walls' total length
  int side = 1;             // 1 right of a counter-clockwise outer contour, 2 left
  bool open = false;
  bool sorted = false;

  ~Offset() {
    kontFree(copy);
    kontFree(walls);
    kontFree(frame);
    stelListFree(cands);
    keepTracedList(traced);
    lstIntFree(starts);
  }
};

int buildWalls(Offset& w) {
  int n = 0;
  for (const Kont2D* k = w.copy; k != nullptr; k = kontWalkNext(w.copy, k)) n += k->count;
  w.walls = kontNew(nullptr, n);
  if (w.walls == nullptr) return off2dFail(-1);
  for (const Kont2D* k = w.copy; k != nullptr; k = kontWalkNext(w.copy, k)) {
    for (int i = 0; i < k->count; ++i) {
      Seg2D s = k->segments[i];
      if (s.x2 <= s.x1) s = Seg2D{s.x2, s.y2, s.x1, s.y1};
      if (kontAppendSeg(w.walls, &s) != 1) return off2dFail(-1);
    }
  }
  lstSortTyped(w.walls->segments, w.walls->count,
               [](const Seg2D& a, const Seg2D& b) { return compareWallX1(&a, &b); });
  w.walls->closed = w.region->closed;
  w.walls->z = 0.0;
  for (int i = 0; i < w.walls->count; ++i) w.wallLength += segLength(w.walls->segments[i]);
  return 1;
}

// Grids of the walls' boxes: one with cells of at least the candidate length, whose order of
// visit decides between walls at the same distance from a seed, and a finer one for the questions
// whether any wall comes near a point, which it answers from the point's own cell outwards.
int buildWallGrid(Offset& w) {
  const int n = w.walls->count;
  w.gridWalls.assign(w.walls->segments, w.walls->segments + n);
  std::vector<double> boxes(4 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Seg2D& s = w.walls->segments[i];
    boxes[4 * i] = std::min(s.x1, s.x2);
    boxes[4 * i + 1] = std::min(s.y1, s.y2);
    boxes[4 * i + 2] = std::max(s.x1, s.x2);
    boxes[4 * i + 3] = std::max(s.y1, s.y2);
  }
  int r = gridCellsBuild(&w.wallGrid, boxes.data(), n, 0.0, kWorkDistance * kCandFactor);
  if (r == 1) r = gridCellsBuild(&w.nearGrid, boxes.data(), n, 0.0, kWorkDistance * kNearCell);
  return r == 1 ? 1 : off2dFail(r);
}

// The columns c0..c1 and rows r0..r1 of the cells of a grid within reach of p.
struct CellWindow {
  int c0, c1, r0, r1;
};
CellWindow windowAbout(const CellGrid& g, const Point2D& p, double reach) {
  return CellWindow{gridCellsCol(g, p.x - reach), gridCellsCol(g, p.x + reach),
                    gridCellsRow(g, p.y - reach), gridCellsRow(g, p.y + reach)};
}

// Calls f with every wall that cell (row, col) of the grid lists; true as soon as f is.
template <typename F>
bool anyWallInCell(const Offset& w, const CellGrid& g, int row, int col, F& f) {
  const int cell = row * g.cols + col;
  for (int e = g.start[cell]; e < g.start[cell + 1]; ++e)
    if (f(w.gridWalls[static_cast<std::size_t>(g.items[e])])) return true;
  return false;
}

// Calls f with every wall whose cell lies within reach of p (a wall may come more than once), in
// the order of the cells of the coarse grid; stops and returns true as soon as f does.
template <typename F>
bool anyWallNear(const Offset& w, const Point2D& p, double reach, F f) {
  if (w.walls->count == 0) return false;
  const CellWindow win = windowAbout(w.wallGrid, p, reach);
  for (int row = win.r0; row <= win.r1; ++row)
    for (int col = win.c0; col <= win.c1; ++col)
      if (anyWallInCell(w, w.wallGrid, row, col, f)) return true;
  return false;
}

// As anyWallNear on the fine grid, ring by ring outwards from the cell of p, so that a wall near
// p comes early: for questions whose answer does not depend on the order of the walls.
template <typename F>
bool anyWallAround(const Offset& w, const Point2D& p, double reach, F f) {
  if (w.walls->count == 0) return false;
  const CellGrid& g = w.nearGrid;
  const auto [c0, c1, r0, r1] = windowAbout(g, p, reach);
  const int pc = gridCellsCol(g, p.x), pr = gridCellsRow(g, p.y);
  const int rings = std::max({pc - c0, c1 - pc, pr - r0, r1 - pr});
  auto cell = [&](int row, int col) { return anyWallInCell(w, g, row, col, f); };
  for (int k = 0; k <= rings; ++k) {
    const int ra = std::max(r0, pr - k), rb = std::min(r1, pr + k);
    const int ca = std::max(c0, pc - k), cb = std::min(c1, pc + k);
    for (int row = ra; row <= rb; ++row) {
      if (row == pr - k || row == pr + k) {
        for (int col = ca; col <= cb; ++col)
          if (cell(row, col)) return true;
      } else {
        if (pc - k >= c0 && cell(row, pc - k)) return true;
        if (k > 0 && pc + k <= c1 && cell(row, pc + k)) return true;
      }
    }
  }
  return false;
}

// Asks the fine grid whether a wall near p passes the test; with checking on, the coarse grid's
// window is asked as well and the answers compared.
template <typename Test>
bool wallAround(const Offset& w, const Point2D& p, double reach, Test test) {
  const bool found = anyWallAround(w, p, reach, test);
  if (off2dState.nearCheck) {
    ++off2dState.compared;
    if (anyWallNear(w, p, reach, test) != found) ++off2dState.differed;
  }
  return found;
}

// 1 when the wall a comes within tol of p: near its line and projecting inside it, or an end
// within tol.
bool wallWithinTol(const Seg2D& a, const Point2D& p, double tol) {
  if (std::min(a.x1, a.x2) > p.x + tol || std::max(a.x1, a.x2) < p.x - tol ||
      std::min(a.y1, a.y2) > p.y + tol || std::max(a.y1, a.y2) < p.y - tol)
    return false;
  if (geoDistToLine(p, a) > tol) return false;
  if (geoProjInSeg(a, p) == 1) return true;
  return std::hypot(p.x - a.x1, p.y - a.y1) <= tol || std::hypot(p.x - a.x2, p.y - a.y2) <= tol;
}

// 1 when a wall comes within tol of p (wallWithinTol).
bool wallNear(const Offset& w, const Point2D& p, double tol) {
  return wallAround(w, p, tol, [&](const Seg2D& a) { return wallWithinTol(a, p, tol); });
}

// Start candidates of one try: a point 1.1 delta beside the midpoint of every segment on the
// requested side, paired with the midpoint; dropped when it lies on the wrong side of the outer
// contour or a wall comes nearer than the candidate is long.
int buildCandidates(Offset& w, double delta, int tryNo) {
  w.cands->count = 0;
  w.cands->sortState = kStelUnsorted;
  w.sorted = false;
  for (const Kont2D* k = w.copy; k != nullptr; k = kontWalkNext(w.copy, k)) {
    const int o = kontOrientation(k);
    const bool outer = k == w.copy;
    bool right;
    if (w.open) {
      right = w.side == 4 || ((w.side == 1 || w.side == 2) && tryNo % 2 == 0);
    } else if (w.side == 1) {
      right = (outer && o > 0) || (!outer && o < 0);
    } else if (w.side == 2) {
      right = !((outer && o > 0) || (!outer && o < 0));
    } else {
      right = false;
    }
    for (int i = 0; i < k->count; ++i) {
      const Seg2D& s = k->segments[i];
      const double len = segLength(s);
      if (len < kMinSegLength) continue;
      const double ux = (s.x2 - s.x1) / len, uy = (s.y2 - s.y1) / len;
      const double f = delta * kCandFactor;
      const double nx = right ? uy : -uy, ny = right ? -ux : ux;
      const Point2D m{(s.x1 + s.x2) / 2.0, (s.y1 + s.y2) / 2.0};
      if (stelListAppend(w.cands, Seg2D{m.x + f * nx, m.y + f * ny, m.x, m.y}) != 1)
        return off2dFail(-1);
    }
  }
  if (w.open && w.copy->count > 0) {
    const Seg2D& a = w.copy->segments[0];
    const Seg2D& b = w.copy->segments[w.copy->count - 1];
    const double la = segLength(a), lb = segLength(b);
    const double f = delta * kCandFactor;
    if (la >= kMinSegLength) {
      const double ux = (a.x2 - a.x1) / la, uy = (a.y2 - a.y1) / la;
      if (stelListAppend(w.cands, Seg2D{a.x1 - f * ux, a.y1 - f * uy, a.x1, a.y1}) != 1)
        return off2dFail(-1);
    }
    if (lb >= kMinSegLength) {
      const double ux = (b.x2 - b.x1) / lb, uy = (b.y2 - b.y1) / lb;
      if (stelListAppend(w.cands, Seg2D{b.x2 + f * ux, b.y2 + f * uy, b.x2, b.y2}) != 1)
        return off2dFail(-1);
    }
  }
  if (w.cands->count == 0) return 1;
  const double T = segLength(w.cands->segments[0]) - 0.001;
  int kept = 0;
  w.maxCandDy = 0.0;
  for (int i = 0; i < w.cands->count; ++i) {
    const Seg2D c = w.cands->segments[i];
    const Point2D p{c.x1, c.y1};
    // Both tests must pass; the wall test drops most candidates of a dense outline, and costs
    // less than the side test.
    if (wallNear(w, p, T)) continue;
    if (!w.open) {
      const bool inside = w.outerParity.inside(p);
      if (w.side == 1 && inside) continue;
      if (w.side == 2 && !inside) continue;
    }
    w.cands->segments[kept++] = c;
    w.maxCandDy = std::max(w.maxCandDy, std::fabs(c.y2 - c.y1));
  }
  w.cands->count = kept;
  lstSortTyped(w.cands->segments, kept,
               [](const Seg2D& a, const Seg2D& b) { return candOrder(a, b); });
  w.sorted = true;
  return 1;
}

// 1 when the traced segment s passes the candidate end e: the line of s cuts the circle of radius
// kPassRadius about e on s, or an end of s lies within that radius.
bool endPassed(const Seg2D& s, const Point2D& e) {
  if (std::hypot(s.x1 - e.x, s.y1 - e.y) <= kPassRadius) return true;
  if (std::hypot(s.x2 - e.x, s.y2 - e.y) <= kPassRadius) return true;
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double len = std::hypot(dx, dy);
  if (len < 1e-12) return false;
  const double ux = dx / len, uy = dy / len;
  const double t = (e.x - s.x1) * ux + (e.y - s.y1) * uy;  // foot along s
  const double h = std::fabs((e.x - s.x1) * uy - (e.y - s.y1) * ux);
  if (h > kPassRadius) return false;
  const double half = std::sqrt(kPassRadius * kPassRadius - h * h);
  const double slack = kPassOnSeg;
  for (const double c : {t - half, t + half}) {
    if (c >= -slack && c <= len + slack) return true;
  }
  return false;
}

// Removes the candidates that the traced path [from, end) passes.
int dropPassed(Offset& w, int from) {
  StelList* cl = w.cands;
  if (!w.sorted) {
    lstSortTyped(cl->segments, cl->count,
                 [](const Seg2D& a, const Seg2D& b) { return candOrder(a, b); });
    w.sorted = true;
  }
  const PkoList* t = w.traced;
  if (from >= t->count || cl->count == 0) return 1;
  double bx0 = DBL_MAX, by0 = DBL_MAX, bx1 = -DBL_MAX, by1 = -DBL_MAX;
  for (int i = from; i < t->count; ++i) {
    bx0 = std::min(bx0, t->boxes[i].min.x);
    by0 = std::min(by0, t->boxes[i].min.y);
    bx1 = std::max(bx1, t->boxes[i].max.x);
    by1 = std::max(by1, t->boxes[i].max.y);
  }
  std::vector<char> gone;
  try {
    gone.assign(static_cast<std::size_t>(cl->count), 0);
  } catch (const std::bad_alloc&) {
    return off2dFail(-1);
  }
  const Seg2D* c = cl->segments;
  const int n = cl->count;
  auto lowY = [](const Seg2D& s) { return std::min(s.y1, s.y2); };
  // The candidates on a cell grid, so that a traced segment visits those near it rather than
  // every candidate in its band of heights; the plain scan of the band stays as its oracle.
  const bool scan = off2dState.seedMode == kOff2dSeedsPlain;
  CellGrid grid;
  std::vector<int> seenBy;
  if (!scan) {
    std::vector<double> boxes(4 * static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      boxes[4 * j] = std::min(c[j].x1, c[j].x2);
      boxes[4 * j + 1] = std::min(c[j].y1, c[j].y2);
      boxes[4 * j + 2] = std::max(c[j].x1, c[j].x2);
      boxes[4 * j + 3] = std::max(c[j].y1, c[j].y2);
    }
    if (const int rc = gridCellsBuild(&grid, boxes.data(), n, 0.0, kDropCell); rc != 1)
      return off2dFail(rc);
    seenBy.assign(static_cast<std::size_t>(n), -1);
  }
  for (int i = from; i < t->count; ++i) {
    const Seg3D& s3 = t->segments[i];
    const Seg2D s{s3.start.x, s3.start.y, s3.end.x, s3.end.y};
    const PkoBox& sb = t->boxes[i];
    const double from_y = sb.min.y - kPassBox - w.maxCandDy;
    double la = 0.0, lb = 0.0, lc = 0.0;
    const bool hasLine = geoLineEq(s, &la, &lb, &lc) == 1;
    const Point3D& touch = t->vectors[i];
    const double touchSide = la * touch.x + lb * touch.y + lc;
    // Candidate j with its lower y in [from_y, upper y of the segment + kPassBox], as the sorted
    // scan reaches it.
    auto examine = [&](int j) {
      const Seg2D& k = c[j];
      if (gone[j]) return;
      const double kx0 = std::min(k.x1, k.x2), kx1 = std::max(k.x1, k.x2);
      const double ky0 = lowY(k), ky1 = std::max(k.y1, k.y2);
      if (kx0 > bx1 + kPassBox || kx1 < bx0 - kPassBox || ky0 > by1 + kPassBox ||
          ky1 < by0 - kPassBox)
        return;
      if (kx0 > sb.max.x + kPassBox || kx1 < sb.min.x - kPassBox || ky1 < sb.min.y - kPassBox)
        return;
      if (geoSegsCross(s, k) == 1) {
        gone[j] = 1;
        return;
      }
      if (endPassed(s, Point2D{k.x2, k.y2})) {
        gone[j] = 1;
        return;
      }
      if (hasLine && endPassed(s, Point2D{k.x1, k.y1})) {
        const double side = la * k.x1 + lb * k.y1 + lc;
        if ((side > 0.0 && touchSide > 0.0) || (side < 0.0 && touchSide < 0.0)) gone[j] = 1;
      }
    };
    if (scan) {
      int j =
          static_cast<int>(std::lower_bound(c, c + n, from_y,
                                            [&](const Seg2D& a, double y) { return lowY(a) < y; }) -
                           c);
      for (; j < n; ++j) {
        if (lowY(c[j]) > sb.max.y + kPassBox) break;
        examine(j);
      }
      continue;
    }
    const int c0 = gridCellsCol(grid, sb.min.x - kPassBox),
              c1 = gridCellsCol(grid, sb.max.x + kPassBox);
    const int r0 = gridCellsRow(grid, sb.min.y - kPassBox),
              r1 = gridCellsRow(grid, sb.max.y + kPassBox);
    for (int row = r0; row <= r1; ++row) {
      for (int col = c0; col <= c1; ++col) {
        const int cell = row * grid.cols + col;
        for (int e = grid.start[cell]; e < grid.start[cell + 1]; ++e) {
          const int j = grid.items[static_cast<std::size_t>(e)];
          if (seenBy[static_cast<std::size_t>(j)] == i) continue;
          seenBy[static_cast<std::size_t>(j)] = i;
          const double ky0 = lowY(c[j]);
          if (ky0 < from_y || ky0 > sb.max.y + kPassBox) continue;
          examine(j);
        }
      }
    }
  }
  int kept = 0;
  for (int j = 0; j < n; ++j) {
    if (!gone[j]) cl->segments[kept++] = cl->segments[j];
  }
  cl->count = kept;
  return 1;
}

// The walker's records of one try.
struct Walk {
  CollCtx ctx{};
  WalkTool tool{};
  WalkParams params{};
  SliceContext slice{};
};

// Traces the path through the contact found by a move of the circle (hit ends at the circle's
// centre at contact), appends it to the traced list with its start index and merges its collinear
// segments. Returns the walker's result; kOff2dNothingTraced when it traced nothing.
int traceContact(Offset& w, Walk& walk, const Seg2D& hit) {
  walk.params.start = Point3D{hit.x2, hit.y2, walk.params.z};
  walk.params.startSegment = hit;
  const int before = w.traced->count;
  const int tr = walkTrace(&walk.ctx, &walk.tool, &walk.params, &walk.slice);
  if (tr < 0) return tr;
  if (w.traced->count == before) return off2dFail(kOff2dNothingTraced);
  pkoListMergeRange(w.traced, before, w.traced->count);
  if (lstIntAppend(w.starts, before) < 0) return off2dFail(-1);
  return tr;
}

// Squared distance from p to its nearest point on the wall a, written to at.
double footOnWall(const Seg2D& a, const Point2D& p, Point2D* at) {
  const double dx = a.x2 - a.x1, dy = a.y2 - a.y1, l2 = dx * dx + dy * dy;
  double t = l2 > 0.0 ? ((p.x - a.x1) * dx + (p.y - a.y1) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  *at = Point2D{a.x1 + t * dx, a.y1 + t * dy};
  return (at->x - p.x) * (at->x - p.x) + (at->y - p.y) * (at->y - p.y);
}

// The nearest wall within reach of p: its distance (reach when none is nearer) and point. Of two
// walls at the same distance the one the coarse grid visits first gives the point.
double nearestWall(const Offset& w, const Point2D& p, double reach, Point2D* at) {
  double best2 = reach * reach;
  anyWallNear(w, p, reach, [&](const Seg2D& a) {
    Point2D f{};
    const double d2 = footOnWall(a, p, &f);
    if (d2 < best2) {
      best2 = d2;
      *at = f;
    }
    return false;
  });
  return std::sqrt(best2);
}

// The search of nearestWallAround: the fine grid's cells from p's cell outwards, ring by ring,
// until no ring further out can hold a nearer wall. *tie tells whether another wall point than
// the one returned may lie as near (the coarse grid might then give that other point). With prune,
// a cell lying farther from p than the nearest wall so far is passed over: the least distance
// stays, but of walls as near another may come first.
double nearestWallRings(const Offset& w, const Point2D& p, double reach, Point2D* at, bool* tie,
                        bool prune) {
  double best2 = reach * reach;
  bool even = false;
  if (w.walls->count == 0) return reach;
  const CellGrid& g = w.nearGrid;
  const auto [c0, c1, r0, r1] = windowAbout(g, p, reach);
  const int pc = gridCellsCol(g, p.x), pr = gridCellsRow(g, p.y);
  const int rings = std::max({pc - c0, c1 - pc, pr - r0, r1 - pr});
  double side = 0.0;  // the least cell side: a cell of ring k + 1 lies at least k sides away
  if (g.colWidth > 0.0) side = g.colWidth;
  if (g.rowHeight > 0.0) side = side > 0.0 ? std::min(side, g.rowHeight) : g.rowHeight;
  auto nearer = [&](const Seg2D& a) {
    Point2D f{};
    const double d2 = footOnWall(a, p, &f);
    if (d2 < best2) {
      best2 = d2;
      *at = f;
      even = false;
    } else if (d2 == best2 && (f.x != at->x || f.y != at->y)) {
      even = true;
    }
    return false;
  };
  // The distance from p to a cell, its outer cells open outwards, grown by a hair against the
  // rounding of the cell bounds.
  const double hair = 1e-9 * std::max({g.colWidth, g.rowHeight, 1.0});
  auto visit = [&](int row, int col) {
    if (prune) {
      double dx = 0.0, dy = 0.0;
      if (g.colWidth > 0.0) {
        if (col > 0) dx = std::max(dx, g.xmin + col * g.colWidth - hair - p.x);
        if (col < g.cols - 1) dx = std::max(dx, p.x - (g.xmin + (col + 1) * g.colWidth + hair));
      }
      if (g.rowHeight > 0.0) {
        if (row > 0) dy = std::max(dy, g.ymin + row * g.rowHeight - hair - p.y);
        if (row < g.rows - 1) dy = std::max(dy, p.y - (g.ymin + (row + 1) * g.rowHeight + hair));
      }
      if (dx * dx + dy * dy > best2) return;
    }
    anyWallInCell(w, g, row, col, nearer);
  };
  for (int k = 0; k <= rings; ++k) {
    const int ra = std::max(r0, pr - k), rb = std::min(r1, pr + k);
    const int ca = std::max(c0, pc - k), cb = std::min(c1, pc + k);
    for (int row = ra; row <= rb; ++row) {
      if (row == pr - k || row == pr + k) {
        for (int col = ca; col <= cb; ++col) visit(row, col);
      } else {
        if (pc - k >= c0) visit(row, pc - k);
        if (k > 0 && pc + k <= c1) visit(row, pc + k);
      }
    }
    if (side > 0.0 && best2 <= (k * side) * (k * side)) {
      // A wall of the rings not visited lies no nearer, but may lie as near.
      if (best2 == (k * side) * (k * side)) even = true;
      break;
    }
  }
  if (tie != nullptr) *tie = even;
  return std::sqrt(best2);
}

// The nearest wall within reach of p, as nearestWall, but asked of the fine grid from p's cell
// outwards and stopped once no cell further out can hold a nearer wall: for the climb from the
// nodes near the walls, which needs a nearest wall point but not a fixed one among equals. The
// cells farther than the nearest wall so far are passed over; should another wall lie as near,
// the search is made again visiting every cell, whose order then decides (also *tie).
double nearestWallAround(const Offset& w, const Point2D& p, double reach, Point2D* at,
                         bool* tie = nullptr) {
  if (off2dState.seedMode != kOff2dSeedsPlain) {
    bool even = false;
    const double d = nearestWallRings(w, p, reach, at, &even, true);
    if (!even) {
      if (tie != nullptr) *tie = false;
      return d;
    }
  }
  return nearestWallRings(w, p, reach, at, tie, false);
}

// 1 when some wall lies within low of p, by the distance that nearestWall takes the root of:
// then the nearest wall does too, whichever it is.
bool wallWithin(const Offset& w, const Point2D& p, double low) {
  // Squares just above low^2 are decided by the root, as the caller of nearestWall decides.
  const double lowSq = low * low * (1.0 + 1e-9);
  return wallAround(w, p, low, [&](const Seg2D& a) {
    Point2D f{};
    const double d2 = footOnWall(a, p, &f);
    return d2 <= lowSq && std::sqrt(d2) <= low;
  });
}

// The traced segments on a cell grid, for the question whether a point lies on a traced path.
class TracedCells {
 public:
  // Indexes the traced list as it stands. Returns 1, or a failure code of the grid.
  int build(const PkoList* t) {
    t_ = t;
    std::vector<double> boxes(4 * static_cast<std::size_t>(t->count));
    for (int i = 0; i < t->count; ++i) {
      const PkoBox& b = t->boxes[i];
      boxes[4 * i] = b.min.x;
      boxes[4 * i + 1] = b.min.y;
      boxes[4 * i + 2] = b.max.x;
      boxes[4 * i + 3] = b.max.y;
    }
    return gridCellsBuild(&grid_, boxes.data(), t->count, kSeedPassed);
  }
  // 1 when a traced segment passes within kSeedPassed of p.
  bool near(const Point2D& p) const {
    if (t_ == nullptr || t_->count == 0) return false;
    const int cell = gridCellsRow(grid_, p.y) * grid_.cols + gridCellsCol(grid_, p.x);
    for (int e = grid_.start[cell]; e < grid_.start[cell + 1]; ++e) {
      const Seg3D& s = t_->segments[grid_.items[e]];
      const double dx = s.end.x - s.start.x, dy = s.end.y - s.start.y;
      const double l2 = dx * dx + dy * dy;
      double u = l2 > 0.0 ? ((p.x - s.start.x) * dx + (p.y - s.start.y) * dy) / l2 : 0.0;
      u = std::clamp(u, 0.0, 1.0);
      const double ex = s.start.x + u * dx - p.x, ey = s.start.y + u * dy - p.y;
      if (ex * ex + ey * ey <= kSeedPassed * kSeedPassed) return true;
    }
    return false;
  }

 private:
  const PkoList* t_ = nullptr;
  CellGrid grid_;
};

// A point free of the walls on the offset's side, from which a circle moved toward the nearest
// wall touches them: its clearance and the nearest wall point.
struct SeedPoint {
  Point2D at;
  double clear;
  Point2D foot;
};

// Climbs the clearance (distance to the nearest wall) from a grid node that lies a little too near
// the walls: straight away from its nearest wall point while the clearance grows at the full rate,
// then, where another wall point becomes as near (a ridge of the clearance), along the ridge while
// the clearance still grows. A loop of the offset thinner than the grid spacing holds no node free
// enough to be a seed, but its free points are the top of such a climb. Returns true with a point
// whose clearance exceeds low, within maxMove of the node; false when the climb stalls first. No
// step is longer than half the clearance it starts from, so the climb never crosses a wall.
bool climbClearance(const Offset& w, SeedPoint s, double low, double reach, double maxMove,
                    SeedPoint* top) {
  const Point2D from = s.at;
  auto clearanceAt = [&](const Point2D& q, Point2D* foot) {
    return nearestWallAround(w, q, reach, foot);
  };
  const double eps = 1e-9 * reach;
  for (int step = 0; step < kClimbSteps; ++step) {
    if (!(s.clear > 0.0) || s.clear >= reach) return false;  // no wall within reach: no foot
    if (s.clear > low) {
      *top = s;
      return true;
    }
    if (std::hypot(s.at.x - from.x, s.at.y - from.y) > maxMove) return false;
    const double ux = (s.at.x - s.foot.x) / s.clear, uy = (s.at.y - s.foot.y) / s.clear;
    // Straight away from the foot: the clearance grows by the length moved until the ridge.
    const double t = std::min(low - s.clear + kClimbMargin * (low - s.clear + eps), s.clear / 2);
    SeedPoint q{{s.at.x + t * ux, s.at.y + t * uy}, 0.0, {}};
    q.clear = clearanceAt(q.at, &q.foot);
    if (q.clear >= s.clear + t - eps) {
      s = q;
      continue;
    }
    // The ridge lies within t: bracket it, the near end keeping the old foot.
    double lo = 0.0, hi = t;
    SeedPoint far = q;
    for (int k = 0; k < kClimbBisections; ++k) {
      const double mid = 0.5 * (lo + hi);
      SeedPoint m{{s.at.x + mid * ux, s.at.y + mid * uy}, 0.0, {}};
      m.clear = clearanceAt(m.at, &m.foot);
      if (m.clear >= s.clear + mid - eps) {
        lo = mid;
      } else {
        hi = mid;
        far = m;
      }
    }
    const SeedPoint ridge{{s.at.x + lo * ux, s.at.y + lo * uy}, s.clear + lo, s.foot};
    if (ridge.clear > low) {
      *top = ridge;
      return true;
    }
    // Along the ridge: between the directions away from both feet, the clearance grows at half
    // the length of their sum per length moved.
    const double fx = far.at.x - far.foot.x, fy = far.at.y - far.foot.y;
    const double fl = std::hypot(fx, fy);
    if (!(fl > 0.0)) return false;
    const double rx = ux + fx / fl, ry = uy + fy / fl;
    const double rl = std::hypot(rx, ry);
    if (rl < kClimbFlat) return false;  // a ridge between parallel walls: no way up
    const double rate = rl / 2.0;
    const double along =
        std::min((low - ridge.clear) * (1.0 + kClimbMargin) / rate + eps, ridge.clear / 2);
    SeedPoint next{{ridge.at.x + along * rx / rl, ridge.at.y + along * ry / rl}, 0.0, {}};
    next.clear = clearanceAt(next.at, &next.foot);
    if (!(next.clear > ridge.clear + eps)) return false;
    s = next;
  }
  return false;
}

// The nearest wall of a seed grid node: the least squared distance below the reach squared, the
// first wall (in the order of the offset's grids) at it, -1 when none, and whether another wall
// point lies as near.
struct NodeNearest {
  double d2;
  int wall;
  bool tie;
};

// Every wall visits the nodes (c h, r h) of the grid (columns cx0 .. cx0 + nx - 1, rows cy0 ..
// cy0 + ny - 1) within its box grown by the reach and keeps itself as their nearest wall where it
// is nearer: the same least distances as the queries node by node, for a few visits per wall.
void fillNearestField(const Offset& w, double h, double reach, long long cx0, long long cy0,
                      long long nx, long long ny, std::vector<NodeNearest>* field) {
  const double reach2 = reach * reach;
  field->assign(static_cast<std::size_t>(nx * ny), NodeNearest{reach2, -1, false});
  NodeNearest* f = field->data();
  for (std::size_t i = 0; i < w.gridWalls.size(); ++i) {
    const Seg2D& a = w.gridWalls[i];
    const long long c0 =
        std::max(cx0, static_cast<long long>(std::floor((std::min(a.x1, a.x2) - reach) / h)));
    const long long c1 = std::min(
        cx0 + nx - 1, static_cast<long long>(std::ceil((std::max(a.x1, a.x2) + reach) / h)));
    const long long r0 =
        std::max(cy0, static_cast<long long>(std::floor((std::min(a.y1, a.y2) - reach) / h)));
    const long long r1 = std::min(
        cy0 + ny - 1, static_cast<long long>(std::ceil((std::max(a.y1, a.y2) + reach) / h)));
    const double bx0 = std::min(a.x1, a.x2), bx1 = std::max(a.x1, a.x2);
    const double by0 = std::min(a.y1, a.y2), by1 = std::max(a.y1, a.y2);
    for (long long r = r0; r <= r1; ++r) {
      NodeNearest* row = f + (r - cy0) * nx - cx0;
      const double py = static_cast<double>(r) * h;
      const double dy = std::max({0.0, by0 - py, py - by1});
      for (long long c = c0; c <= c1; ++c) {
        const Point2D p{c * h, r * h};
        NodeNearest& n = row[c];
        // The wall's box lies farther than the nearest wall so far: so does the wall.
        const double dx = std::max({0.0, bx0 - p.x, p.x - bx1});
        if (dx * dx + dy * dy > n.d2 * (1.0 + 1e-12)) continue;
        Point2D foot{};
        const double d2 = footOnWall(a, p, &foot);
        if (d2 < n.d2) {
          n = NodeNearest{d2, static_cast<int>(i), false};
        } else if (d2 == n.d2 && n.wall >= 0 && !n.tie) {
          Point2D held{};
          footOnWall(w.gridWalls[static_cast<std::size_t>(n.wall)], p, &held);
          n.tie = held.x != foot.x || held.y != foot.y;
        }
      }
    }
  }
}

// Seeds of the second sweep: the nodes of a square grid of spacing kSeedSpacing distances near
// the walls, on the side the offset goes to (outside the outer contour when growing, inside the
// region when shrinking), whose clearance (distance to the nearest wall) lies
// between the distance and one spacing beyond it. Every loop of the offset longer than about a
// spacing passes near such a node, and the contact of a circle moved from the node toward its
// nearest wall lies on that loop. The candidates beside the segments miss loops that touch only
// the corners of dense outlines: a star of 10,000 spikes offset inward by less than its spikes are
// deep has a wall within 1.1 distances of every candidate, and its offset vanished. The nodes a
// little too near the walls (by up to 3/4 of a spacing) are kept and, once every node has been
// tried, climbed from (climbClearance): a loop thinner than the spacing, as the speck that a bulb
// leaves when the offset is a little under its half width, holds no node.
int traceSeeds(Offset& w, Walk& walk, double delta) {
  const double h = kSeedSpacing * delta;
  const double reach = delta + h;
  const double low = delta * (1.0 + kSeedClearance);
  const double lowBand = delta - kClimbBand * h;
  TracedCells traced;
  if (int rc = traced.build(w.traced); rc != 1) return off2dFail(rc);
  // Traces from a seed point unless the loop its contact lies on has been traced: 1 traced or
  // passed over, else the failure code.
  auto traceFrom = [&](const SeedPoint& s) {
    // The circle moved from the point toward the foot touches the walls at this point.
    const double ux = (s.foot.x - s.at.x) / s.clear, uy = (s.foot.y - s.at.y) / s.clear;
    const Point2D touch{s.at.x + (s.clear - delta) * ux, s.at.y + (s.clear - delta) * uy};
    if (traced.near(touch)) return 1;
    const Seg2D move{s.at.x, s.at.y, s.foot.x + kMoveBeyond * ux, s.foot.y + kMoveBeyond * uy};
    Seg2D hit{};
    Point2D contact{};
    int element = -1, kind = 0;
    const int rc = walkWallContact(w.walls, w.frame, delta, move, &hit, &contact, &element, &kind);
    if (rc < 0) return rc;
    if (rc != 1) return 1;
    const int tr = traceContact(w, walk, hit);
    if (tr < 0) return tr;
    if (int rb = traced.build(w.traced); rb != 1) return off2dFail(rb);
    return 1;
  };
  // The nodes seen, as bits over the walls' box grown by the reach.
  const long long cx0 = static_cast<long long>(std::floor((w.walls->xmin - reach) / h)) - 1;
  const long long cy0 = static_cast<long long>(std::floor((w.walls->ymin - reach) / h)) - 1;
  const long long nx = static_cast<long long>(std::ceil((w.walls->xmax + reach) / h)) - cx0 + 2;
  const long long ny = static_cast<long long>(std::ceil((w.walls->ymax + reach) / h)) - cy0 + 2;
  if (!(nx > 0 && ny > 0 && static_cast<double>(nx) * static_cast<double>(ny) < kSeedMaxNodes))
    return 1;  // a distance this small against the region: the candidates stand alone
  NodeBits seen;
  seen.words.assign(static_cast<std::size_t>(nx * ny) / 64 + 2, 0);
  // On the offset's side, a little too near the walls, with their nearest wall point.
  std::vector<SeedPoint> nearNodes;
  auto node = [&](long long c, long long r) { return Point2D{c * h, r * h}; };
  // The side test of the nodes row by row, and the nearest wall of every node from a field that
  // each wall fills over the nodes within reach of it (or, past the field's budget, asked node by
  // node once), unless the plain paths are asked for (the oracle of these).
  const int mode = off2dState.seedMode;
  const bool plain = mode == kOff2dSeedsPlain;
  ParityIndex& sideParity = w.side == 1 ? w.outerParity : w.regionParity;
  if (!plain && sideParity.buildRows(h, cy0, ny) != 1) return off2dFail(-1);
  std::vector<NodeNearest> field;
  if (mode == kOff2dSeedsField &&
      static_cast<double>(nx) * static_cast<double>(ny) <= kSeedFieldNodes &&
      w.wallLength >= kSeedFieldWall * h * w.walls->count)
    fillNearestField(w, h, reach, cx0, cy0, nx, ny, &field);
  auto offSide = [&](long long c, long long r, const Point2D& p) {
    if (plain) return w.side == 1 ? !w.outerParity.inside(p) : w.regionParity.inside(p);
    const bool in = sideParity.insideOnRow(r, static_cast<double>(c) * h);
    return w.side == 1 ? !in : in;
  };
  for (int i = 0; i < w.walls->count; ++i) {
    const Seg2D& a = w.walls->segments[i];
    const double len = segLength(a);
    const int steps = std::max(1, static_cast<int>(std::ceil(len / h)));
    for (int k = 0; k <= steps; ++k) {
      if (out3dCheckBreak() == 1) return off2dFail(-2);
      const Point2D q{a.x1 + (a.x2 - a.x1) * k / steps, a.y1 + (a.y2 - a.y1) * k / steps};
      const long long c0 = static_cast<long long>(std::floor((q.x - reach) / h));
      const long long c1 = static_cast<long long>(std::ceil((q.x + reach) / h));
      const long long r0 = static_cast<long long>(std::floor((q.y - reach) / h));
      const long long r1 = static_cast<long long>(std::ceil((q.y + reach) / h));
      for (long long r = r0; r <= r1; ++r) {
        const std::size_t rowBit = static_cast<std::size_t>((r - cy0) * nx - cx0);
        for (long long cs = c0; cs <= c1; cs += kNodeChunk) {
          // The nodes of this stretch of the row not seen before, now all seen, in column order.
          const int n = static_cast<int>(std::min<long long>(kNodeChunk, c1 - cs + 1));
          for (std::uint64_t fresh = seen.take(rowBit + static_cast<std::size_t>(cs), n);
               fresh != 0; fresh &= fresh - 1) {
            const long long c = cs + std::countr_zero(fresh);
            const Point2D p = node(c, r);
            // The wall point q is as near as that: a node this near it is too near the walls.
            const double q2 = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
            if (q2 <= lowBand * lowBand) continue;
            // Growing: outside the outer contour (as the candidates, so that islands go);
            // shrinking: inside the region.
            if (!offSide(c, r, p)) continue;
            SeedPoint s{p, 0.0, {}};
            if (plain) {
              if (q2 <= low * low || wallWithin(w, p, low)) {
                s.clear = nearestWallAround(w, p, reach, &s.foot);
                nearNodes.push_back(s);
                continue;
              }
              s.clear = nearestWall(w, p, reach, &s.foot);
            } else {
              // The nearest wall from the node's cell outwards; the coarse grid's order decides
              // only between walls as near.
              bool tie = false;
              if (field.empty()) {
                s.clear = nearestWallAround(w, p, reach, &s.foot, &tie);
              } else {
                const NodeNearest& f = field[static_cast<std::size_t>((r - cy0) * nx + (c - cx0))];
                tie = f.tie;
                if (f.wall < 0) {
                  s.clear = reach;
                } else {
                  s.clear = std::sqrt(f.d2);
                  footOnWall(w.gridWalls[static_cast<std::size_t>(f.wall)], p, &s.foot);
                }
              }
              if (q2 <= low * low || s.clear <= low) {
                // Between walls as near, the order from the node's cell outwards decides.
                if (tie && !field.empty()) s.clear = nearestWallAround(w, p, reach, &s.foot);
                nearNodes.push_back(s);
                continue;
              }
              if (tie && s.clear < reach) s.clear = nearestWall(w, p, reach, &s.foot);
            }
            if (s.clear >= reach || s.clear <= low) continue;
            if (const int rc = traceFrom(s); rc < 0) return rc;
          }
        }
      }
    }
  }
  for (const SeedPoint& s : nearNodes) {
    if (out3dCheckBreak() == 1) return off2dFail(-2);
    if (s.clear >= reach || s.clear <= lowBand) continue;
    SeedPoint top{};
    if (!climbClearance(w, s, low, reach, h, &top)) continue;
    if (w.side == 1 ? w.outerParity.inside(top.at) : !w.regionParity.inside(top.at)) continue;
    if (const int rc = traceFrom(top); rc < 0) return rc;
  }
  return 1;
}

// One try: traces a path from the first candidate that meets a wall, drops the candidates it
// passes, and sweeps again until no candidate is left.
int traceAll(Offset& w, double delta, int tryNo) {
  Walk walk{};
  walk.ctx.walls = w.walls;
  walk.ctx.region = w.frame;
  walk.tool = WalkTool{delta, 0.0, 2};
  walk.params.tolerance = 0.1;
  walk.params.z = 0.0;
  walk.params.direction = 1;
  walk.params.step = 1.0;
  walk.params.shuffleSeed = tryNo;
  walk.slice.traced = w.traced;
  CollCtx& ctx = walk.ctx;
  WalkTool& tool = walk.tool;
  WalkParams& params = walk.params;
  if (walkPrepare(&ctx, &tool, &params) != 1) {
    walkRelease(&ctx, &tool, &params);
    return off2dFail(-1);
  }
  // The walker has sorted the walls in place: index them as they now stand, for the contacts of
  // the walk's steps and of the candidates.
  WallIndex wallIndex;
  if (const int rc = wallIndexBuild(&wallIndex, w.walls, kWallCell * delta); rc != 1) {
    walkRelease(&ctx, &tool, &params);
    return off2dFail(rc);
  }
  const WallIndexScope wallScope(&wallIndex);
  if (tryNo > 0) {
    stelListShuffleFirst(w.cands, tryNo);
    w.sorted = false;
  }
  int result = 1;
  StelList* cl = w.cands;
  while (result > 0 && cl->count > 0) {
    if (out3dCheckBreak() == 1) {
      result = off2dFail(-2);
      break;
    }
    // Candidates without a wall contact are dropped as the sweep passes them (kept ones move down
    // to `kept`); the sweep ends at the first traced path.
    bool removed = false;
    bool tracedOne = false;
    int kept = 0;
    int i = 0;
    for (; i < cl->count && !tracedOne && result > 0; ++i) {
      const Seg2D k = cl->segments[i];
      const double len = segLength(k);
      if (len <= kMinCandLength) {
        cl->segments[kept++] = k;
        continue;
      }
      const double ux = (k.x2 - k.x1) / len, uy = (k.y2 - k.y1) / len;
      const Seg2D move{k.x1, k.y1, k.x2 + kMoveBeyond * ux, k.y2 + kMoveBeyond * uy};
      Seg2D hit{};
      Point2D touch{};
      int element = -1, kind = 0;
      const int rc = walkWallContact(w.walls, w.frame, delta, move, &hit, &touch, &element, &kind);
      if (rc < 0) {
        result = rc;
        break;  // the compaction below keeps the candidate
      }
      if (rc != 1) {
        removed = true;
        continue;
      }
      // The traced candidate leaves the list: the path passes it.
      removed = true;
      tracedOne = true;
      const int before = w.traced->count;
      result = traceContact(w, walk, hit);
      if (result > 0) {
        std::memmove(&cl->segments[kept], &cl->segments[i + 1],
                     sizeof(Seg2D) * static_cast<std::size_t>(cl->count - i - 1));
        cl->count = kept + (cl->count - i - 1);
        if (dropPassed(w, before) != 1) result = -1;
      }
    }
    if (!tracedOne) {
      std::memmove(&cl->segments[kept], &cl->segments[i],
                   sizeof(Seg2D) * static_cast<std::size_t>(cl->count - i));
      cl->count = kept + (cl->count - i);
    }
    if (result < 0) break;
    if (!removed) result = off2dFail(kOff2dSweepStuck);
  }
  if (result > 0 && !w.open) result = traceSeeds(w, walk, delta);
  walkRelease(&ctx, &tool, &params);
  return result;
}

// The traced paths become contours at the region's scale, nested and oriented.
int buildResult(Offset& w, Kont2D** out) {
  const PkoList* t = w.traced;
  if (t->count == 0) return 0;
  const int paths = w.starts->count;
  std::vector<Kont2D*> cont;
  try {
    cont.reserve(static_cast<std::size_t>(paths));
  } catch (const std::bad_alloc&) {
    return off2dFail(-1);
  }
  auto freeAll = [&]() {
    for (Kont2D* k : cont) {
      k->next = k->child = k->prev = nullptr;
      kontFree(k);
    }
  };
  for (int p = 0; p < paths; ++p) {
    const int a = w.starts->items[p];
    const int b = p + 1 < paths ? w.starts->items[p + 1] : t->count;
    if (b <= a) continue;
    Kont2D* k = kontNew(nullptr, b - a);
    if (k == nullptr) {
      freeAll();
      return off2dFail(-1);
    }
    cont.push_back(k);
    for (int i = a; i < b; ++i) {
      const Seg3D& s = t->segments[i];
      const Seg2D s2{s.start.x, s.start.y, s.end.x, s.end.y};
      if (kontAppendSeg(k, &s2) != 1) {
        freeAll();
        return off2dFail(-1);
      }
    }
    kontScale(k, 1.0 / w.scale);
    k->z = w.region->z;
    k->closed = 1;
    kontMergeCollinear(k);
  }
  if (cont.empty()) return 0;
  if (kontNestArray(cont.data(), static_cast<int>(cont.size())) != 1) {
    freeAll();
    return off2dFail(-1);
  }
  const int o = kontOrientation(w.region) > 0 ? 1 : -1;
  for (Kont2D* k : cont) {
    const int want = k->depth % 2 == 0 ? o : -o;
    if (kontOrientation(k) != want) reverseContour(k);
  }
  Kont2D* head = cont[0];
  for (Kont2D* r = head; r != nullptr; r = r->next) {
    const int v = kontValidate(r, kKontCheckIslands | kKontCheckCrossing);
    if (v < 0) {
      kontFree(head);
      return off2dFail(v);
    }
  }
  *out = head;
  return 1;
}

// Room for the traced segments: the walker steps at most the step length (1 at the working scale)
// and the paths run about as long as the walls, so the list rarely grows while tracing.
int tracedRoom(const Kont2D* walls) {
  double length = 0.0;
  for (int i = 0; i < walls->count; ++i) length += segLength(walls->segments[i]);
  return static_cast<int>(std::clamp(1.5 * length, 1000.0, 4.0e6));
}

int offsetCore(const Kont2D* region, double d, Kont2D** out) {
  Offset w;
  w.region = region;
  w.scale = std::fabs(kWorkDistance / d);
  w.copy = kontCopy(region);
  if (w.copy == nullptr) return off2dFail(-1);
  kontScale(w.copy, w.scale);
  if (buildWalls(w) != 1) return -1;
  const double m = kFrameGrowth * kWorkDistance;
  w.frame = kontNewRect(Point2D{w.walls->xmin - m, w.walls->ymin - m},
                        Point2D{w.walls->xmax + m, w.walls->ymax + m});
  w.cands = stelListNew(w.walls->count + 2);
  w.traced = takeTracedList(tracedRoom(w.walls));
  w.starts = lstIntNew(10);
  if (w.frame == nullptr || w.cands == nullptr || w.traced == nullptr || w.starts == nullptr)
    return off2dFail(-1);
  w.side = d > 0.0 ? 1 : 2;
  w.open = region->closed == 0;
  if (w.outerParity.build(w.copy) != 1 || w.regionParity.buildRegion(w.copy) != 1)
    return off2dFail(-1);
  if (buildWallGrid(w) != 1) return -1;

  double delta = kWorkDistance;
  int result = -1;
  for (int k = 0; k < kTries; ++k) {
    if (k > 0) {
      delta += (k % 2 == 0 ? 1.0 : -1.0) * k * kTryStep;
      pkoListReset(w.traced);
      lstIntReset(w.starts);
    }
    result = buildCandidates(w, delta, k);
    if (result < 0) return result;
    if (w.open && w.cands->count == 0) {
      result = off2dFail(kOff2dNoCandidate);
      continue;
    }
    result = traceAll(w, delta, k);
    if (result >= 0) break;
    if (result == -2) return result;  // interrupted: no further try
  }
  if (result < 0) {
    const std::string file = std::string(geoWorkDir()) + "/" + kOff2dProblemFile;
    kontAppendBndWz(region, file.c_str());
    return result;
  }
  return buildResult(w, out);
}

// A one-path list of the contour, as the Z-path fillet takes it: the segment starts as boundary
// points, closed, with the given material side. The arrays come from the memory module, where the
// Z-path code frees them.
ZPathList* pathListOfContour(const Kont2D* c, int materialInside, bool outer) {
  auto* list = static_cast<ZPathList*>(memAllocZero(sizeof(ZPathList)));
  if (list == nullptr) return nullptr;
  list->items = static_cast<ZPath*>(memAllocZero(sizeof(ZPath)));
  if (list->items == nullptr) {
    memFree(list);
    return nullptr;
  }
  list->capacity = 1;
  ZPath& p = list->items[0];
  const auto n = static_cast<std::size_t>(c->count);
  p.points = static_cast<float*>(memAllocZero(sizeof(float) * 2 * n));
  p.contacts = static_cast<float*>(memAllocZero(sizeof(float) * 3 * n));
  p.elementIds = static_cast<std::int32_t*>(memAllocZero(sizeof(std::int32_t) * n));
  p.contactKinds = static_cast<std::int32_t*>(memAllocZero(sizeof(std::int32_t) * n));
  list->count = 1;
  if (p.points == nullptr || p.contacts == nullptr || p.elementIds == nullptr ||
      p.contactKinds == nullptr)
    return list;  // the caller sees the missing arrays and frees the list
  p.capacity = c->count;
  p.count = c->count;
  p.xmin = p.ymin = DBL_MAX;
  p.xmax = p.ymax = -DBL_MAX;
  double area = 0.0;
  for (int i = 0; i < c->count; ++i) {
    const Seg2D& s = c->segments[i];
    p.points[2 * i] = static_cast<float>(s.x1);
    p.points[2 * i + 1] = static_cast<float>(s.y1);
    p.elementIds[i] = -2;
    p.contactKinds[i] = outer ? -1 : 0;
    p.xmin = std::min(p.xmin, s.x1);
    p.ymin = std::min(p.ymin, s.y1);
    p.xmax = std::max(p.xmax, s.x1);
    p.ymax = std::max(p.ymax, s.y1);
    area += s.x1 * s.y2 - s.x2 * s.y1;
  }
  p.groupStartX = p.groupStartY = p.subGroupStartX = p.subGroupStartY = DBL_MAX;
  p.z = c->z;
  p.area = area / 2.0;
  p.closed = 1;
  p.orientation = kontOrientation(c);
  p.materialInside = materialInside;
  p.nestingDepth = outer ? 0 : 1;
  p.groupId = p.subGroupId = INT_MAX;
  p.flags = ZP_FROM_CONTOUR;
  return list;
}

void freePathList(ZPathList* list) {
  if (list == nullptr) return;
  for (int i = 0; i < list->count; ++i) {
    ZPath& p = list->items[i];
    memFree(p.points);
    memFree(p.contacts);
    memFree(p.elementIds);
    memFree(p.contactKinds);
  }
  memFree(list->items);
  memFree(list);
}

// Replaces the contour's segments by the closed polygon of the path's points.
int contourFromPath(Kont2D* c, const ZPath* path) {
  KontOwner rebuilt{kontFromZPath(path)};
  if (rebuilt.k == nullptr) return off2dFail(-1);
  c->count = 0;
  c->xmin = path->xmin;
  c->ymin = path->ymin;
  c->xmax = path->xmax;
  c->ymax = path->ymax;
  for (int i = 0; i < rebuilt.k->count; ++i) {
    if (kontAppendSeg(c, &rebuilt.k->segments[i]) != 1) return off2dFail(-1);
  }
  return 1;
}

}  // namespace

int off2dOffset(Kont2D* region, double d, Kont2D** out) {
  if (out == nullptr) return off2dFail(kGeoBadArgument);
  *out = nullptr;
  SwitchGuard guard;
  if (!(std::fabs(d) >= kOff2dMinDistance) || region == nullptr || region->count <= 0 ||
      region->segments == nullptr)
    return 0;
  bool open = false;
  for (const Kont2D* k = region; k != nullptr && !open; k = kontWalkNext(region, k))
    open = contourOpen(k);
  if (open) {
    if (region->child != nullptr || region->next != nullptr)
      return off2dFail(kOff2dOpenWithIslands);
    kontSetNoRound(1);
    kontSetSkipCheck(1);
    region->closed = 0;
  } else {
    region->closed = 1;
  }
  if (kontValidate(region, kKontCheckIslands | kKontCheckCrossing) < 0)
    return off2dFail(kOff2dInvalid);
  try {
    return offsetCore(region, d, out);
  } catch (const std::bad_alloc&) {
    kontFree(*out);
    *out = nullptr;
    return off2dFail(-1);
  }
}

int kontOffsetInPlace(Kont2D* region, double d) {
  if (region == nullptr || region->count <= 0 || region->segments == nullptr ||
      !(std::fabs(d) >= kOff2dMinDistance))
    return 0;
  Kont2D* const prev = region->prev;
  Kont2D* const next = region->next;
  Kont2D* result = nullptr;
  const int r = off2dOffset(region, d, &result);
  if (r < 0) {
    kontFree(result);
    return geoFail(r, "kont2d");
  }
  if (r == 0 || result == nullptr) return 0;
  // The record takes over the first result region; its old segments and islands go.
  Kont2D* oldIslands = region->child;
  if (oldIslands != nullptr) {
    oldIslands->prev = nullptr;
    kontFree(oldIslands);
  }
  if (region->ownsSegments) memFree(region->segments);
  region->segments = result->segments;
  region->count = result->count;
  region->capacity = result->capacity;
  region->ownsSegments = result->ownsSegments;
  region->xmin = result->xmin;
  region->ymin = result->ymin;
  region->xmax = result->xmax;
  region->ymax = result->ymax;
  region->z = result->z;
  region->child = result->child;
  region->next = result->next;
  if (region->child != nullptr) region->child->prev = region;
  if (region->next != nullptr) region->next->prev = region;
  result->segments = nullptr;
  result->ownsSegments = 0;
  result->child = result->next = nullptr;
  kontFree(result);
  region->prev = prev;
  Kont2D* last = region;
  while (last->next != nullptr) last = last->next;
  last->next = next;
  if (next != nullptr) next->prev = last;
  return 1;
}

int kontFillet(Kont2D* region, double r) {
  if (region == nullptr || region->count <= 0 || region->segments == nullptr ||
      !(r >= kMinFilletRadius))
    return 0;
  bool all = true;
  for (Kont2D* c = region; c != nullptr; c = kontWalkNext(region, c)) {
    const bool outer = c == region;
    ZPathList* list = pathListOfContour(c, outer ? 0 : 1, outer);
    if (list == nullptr || list->items[0].points == nullptr || list->items[0].contacts == nullptr ||
        list->items[0].elementIds == nullptr || list->items[0].contactKinds == nullptr) {
      freePathList(list);
      return off2dFail(-1);
    }
    const int f = walkFillet(list, nullptr, r);
    if (f < 0) {
      freePathList(list);
      return f;
    }
    if (f == 0 || list->count == 0) all = false;
    if (list->count == 1) {
      const int rc = contourFromPath(c, &list->items[0]);
      if (rc < 0) {
        freePathList(list);
        return rc;
      }
    } else {
      all = false;
    }
    freePathList(list);
  }
  const int v = kontValidate(region, kKontCheckIslands | kKontCheckCrossing);
  if (v < 0) return off2dFail(v);
  return all ? 1 : 0;
}

int off2dSetNearCheck(int on) {
  const int was = off2dState.nearCheck ? 1 : 0;
  off2dState.nearCheck = on != 0;
  off2dState.compared = off2dState.differed = 0;
  return was;
}

int off2dSetSeedMode(int mode) {
  const int was = off2dState.seedMode;
  if (mode == kOff2dSeedsField || mode == kOff2dSeedsQueries || mode == kOff2dSeedsPlain)
    off2dState.seedMode = mode;
  return was;
}

void off2dNearCheckCounts(long long* compared, long long* differed) {
  if (compared != nullptr) *compared = off2dState.compared;
  if (differed != nullptr) *differed = off2dState.differed;
}

void off2dResetState() {
  pkoListFree(off2dState.spareTraced);
  off2dState = Off2dState{};
}

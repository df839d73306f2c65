// offset2d_internal.h - the working records of the region offset shared by its stages: the walls
// and their grids (offset2d_walls.cpp), the start candidates and the tracing sweeps
// (offset2d_trace.cpp), the dropping of the candidates a traced path passes (offset2d_drop.cpp)
// and the seeds of the second sweep (offset2d_seeds.cpp). Only the offset's own files include it.
// All work happens at a scale where the distance is 10, so the walker's fixed tolerances mean the
// same for every distance.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <source_location>
#include <vector>

#include "geometry/bucket_grid.h"
#include "geometry/geo_error.h"
#include "geometry/kont2d.h"
#include "geometry/lists.h"
#include "geometry/pko_list.h"
#include "geometry/stel_list.h"
#include "geometry/zlevel_records.h"

namespace off2d {

inline constexpr const char* kModule = "offset2d";
constexpr double kWorkDistance = 10.0;   // the distance at the working scale
constexpr double kFrameGrowth = 3.1111;  // frame margin in working distances
constexpr double kGapTol = 0.1;          // a larger gap makes a contour open
constexpr int kTries = 10;
constexpr double kTryStep = 10.0 * 0.0001;  // change of the distance per try number
constexpr double kCandFactor = 1.1;         // candidate length in working distances
constexpr double kMinSegLength = 0.00001;
constexpr double kMinCandLength = 0.001;
constexpr double kMoveBeyond = 0.1;  // a contact move runs this far past the segment's midpoint
constexpr double kMinFilletRadius = 1e-6;
// Least cell side of the wall index, in distances: a contact search covers the move's box grown by
// one distance.
constexpr double kWallCell = 0.5;
// Least cell side of the fine wall grid of the candidate filter and the seeds, in distances.
constexpr double kNearCell = 0.25;

// How the seeds find their side and nearest walls, and the candidates passed by a traced path
// their neighbours (the test seam's modes, off2dSetSeedMode): from a field the walls fill, from
// one query per node, or the plain way that is the oracle of both.
enum class SeedWay { kField, kQueries, kPlain };

// The check of the fine wall grid against the coarse one (a test seam), the seeds' way, and the
// traced list kept for the next offset: a fresh list's pages cost more to touch the first time
// than the tracing that fills them.
struct Off2dState {
  bool nearCheck = false;
  SeedWay seedWay = SeedWay::kField;
  long long compared = 0;
  long long differed = 0;
  PkoList* spareTraced = nullptr;
};
extern Off2dState off2dState;

// Sets the error record (source "offset2d", the caller's line) and returns code.
inline int off2dFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, kModule, static_cast<int>(at.line()));
  return code;
}

// An empty traced list with room for at least `room` segments: the kept one when it is large
// enough, else a new one.
PkoList* takeTracedList(int room);
// Keeps a traced list for the next offset unless it is too large or one is kept already.
void keepTracedList(PkoList* list);

inline double segLength(const Seg2D& s) { return std::hypot(s.x2 - s.x1, s.y2 - s.y1); }

// Squared distance from p to its nearest point on the wall a, written to at.
inline double footOnWall(const Seg2D& a, const Point2D& p, Point2D* at) {
  const double dx = a.x2 - a.x1, dy = a.y2 - a.y1, l2 = dx * dx + dy * dy;
  double t = l2 > 0.0 ? ((p.x - a.x1) * dx + (p.y - a.y1) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  *at = Point2D{a.x1 + t * dx, a.y1 + t * dy};
  return (at->x - p.x) * (at->x - p.x) + (at->y - p.y) * (at->y - p.y);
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
  int buildRows(double h, long long r0, long long rows);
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
  int buildFrom(const Kont2D* region, bool islands);
  // Buckets the edges in horizontal slabs, so that a test visits only the edges spanning the
  // point's height. Same rule as the region point test (half-open in y).
  int buildEdges(std::vector<Seg2D> edges);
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

  Offset() = default;
  Offset(const Offset&) = delete;
  Offset& operator=(const Offset&) = delete;
  ~Offset() {
    kontFree(copy);
    kontFree(walls);
    kontFree(frame);
    stelListFree(cands);
    keepTracedList(traced);
    lstIntFree(starts);
  }
};

// The walker's records of one try.
struct Walk {
  CollCtx ctx{};
  WalkTool tool{};
  WalkParams params{};
  SliceContext slice{};
};

// ---- the walls (offset2d_walls.cpp) ------------------------------------------------------------

// The walls: every segment of the scaled copy with x1 <= x2, sorted by x1, and their total length.
int buildWalls(Offset& w);
// Grids of the walls' boxes: one with cells of at least the candidate length, whose order of
// visit decides between walls at the same distance from a seed, and a finer one for the questions
// whether any wall comes near a point, which it answers from the point's own cell outwards.
int buildWallGrid(Offset& w);

// The columns c0..c1 and rows r0..r1 of the cells of a grid within reach of p.
struct CellWindow {
  int c0, c1, r0, r1;
};
inline CellWindow windowAbout(const CellGrid& g, const Point2D& p, double reach) {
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

// Calls visit(row, col) for the cells of the window about the cell (pr, pc) of ring k (the cells
// k columns or rows away from it), row by row.
template <typename V>
void visitRing(const CellWindow& win, int pr, int pc, int k, V& visit) {
  const int ra = std::max(win.r0, pr - k), rb = std::min(win.r1, pr + k);
  const int ca = std::max(win.c0, pc - k), cb = std::min(win.c1, pc + k);
  for (int row = ra; row <= rb; ++row) {
    if (row == pr - k || row == pr + k) {
      for (int col = ca; col <= cb; ++col) visit(row, col);
    } else {
      if (pc - k >= win.c0) visit(row, pc - k);
      if (k > 0 && pc + k <= win.c1) visit(row, pc + k);
    }
  }
}

// As anyWallNear on the fine grid, ring by ring outwards from the cell of p, so that a wall near
// p comes early: for questions whose answer does not depend on the order of the walls.
template <typename F>
bool anyWallAround(const Offset& w, const Point2D& p, double reach, F f) {
  if (w.walls->count == 0) return false;
  const CellGrid& g = w.nearGrid;
  const CellWindow win = windowAbout(g, p, reach);
  const int pc = gridCellsCol(g, p.x), pr = gridCellsRow(g, p.y);
  const int rings = std::max({pc - win.c0, win.c1 - pc, pr - win.r0, win.r1 - pr});
  bool found = false;
  auto cell = [&](int row, int col) {
    if (!found) found = anyWallInCell(w, g, row, col, f);
  };
  for (int k = 0; k <= rings && !found; ++k) visitRing(win, pr, pc, k, cell);
  return found;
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

// 1 when a wall comes within tol of p: near its line and projecting inside it, or an end within
// tol.
bool wallNear(const Offset& w, const Point2D& p, double tol);
// The nearest wall within reach of p: its distance (reach when none is nearer) and point. Of two
// walls at the same distance the one the coarse grid visits first gives the point.
double nearestWall(const Offset& w, const Point2D& p, double reach, Point2D* at);
// The nearest wall within reach of p, as nearestWall, but asked of the fine grid from p's cell
// outwards and stopped once no cell further out can hold a nearer wall: for the climb from the
// nodes near the walls, which needs a nearest wall point but not a fixed one among equals. The
// cells farther than the nearest wall so far are passed over; should another wall lie as near,
// the search is made again visiting every cell, whose order then decides (also *tie).
double nearestWallAround(const Offset& w, const Point2D& p, double reach, Point2D* at,
                         bool* tie = nullptr);
// 1 when some wall lies within low of p, by the distance that nearestWall takes the root of:
// then the nearest wall does too, whichever it is.
bool wallWithin(const Offset& w, const Point2D& p, double low);

// ---- candidates and tracing (offset2d_trace.cpp) ----------------------------------------------

// Start candidates of one try: a point 1.1 delta beside the midpoint of every segment on the
// requested side, paired with the midpoint; dropped when it lies on the wrong side of the outer
// contour or a wall comes nearer than the candidate is long.
int buildCandidates(Offset& w, double delta, int tryNo);
// Traces the path through the contact found by a move of the circle (hit ends at the circle's
// centre at contact), appends it to the traced list with its start index and merges its collinear
// segments. Returns the walker's result; kOff2dNothingTraced when it traced nothing.
int traceContact(Offset& w, Walk& walk, const Seg2D& hit);
// One try: traces a path from the first candidate that meets a wall, drops the candidates it
// passes, and sweeps again until no candidate is left; then the seeds of a closed region.
int traceAll(Offset& w, double delta, int tryNo);

// ---- passed candidates (offset2d_drop.cpp) ----------------------------------------------------

// Sorts the candidates in their order (stelCompareByBox) unless they are sorted.
void sortCandidates(Offset& w);
// Removes the candidates that the traced path [from, end) passes.
int dropPassed(Offset& w, int from);

// ---- seeds of the second sweep (offset2d_seeds.cpp) -------------------------------------------

// Traces the loops that the candidates missed from the nodes of a grid near the walls.
int traceSeeds(Offset& w, Walk& walk, double delta);

}  // namespace off2d

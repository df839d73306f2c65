// kont_boolean_internal.h - the working records of the Boolean operations shared by their stages:
// collecting the operands (kont_boolean_collect.cpp), the runs of near items that the searches
// share (kont_boolean_runs.cpp), the corner snap (kont_boolean_snap.cpp), the cut search
// (kont_boolean_cuts.cpp), the joining of nearly equal points (kont_boolean_join.cpp), the
// splitting at the cuts (kont_boolean_split.cpp), the point tests that classify the pieces
// (kont_boolean_classify.cpp), the selecting of the mode's pieces (kont_boolean_select.cpp), the
// chaining (kont_boolean_chain.cpp) and the nesting of the results (kont_boolean_nest.cpp). The
// public face (kont_boolean.cpp) runs them in that order. Only the Boolean's own files include it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory_resource>
#include <vector>

#include "geometry/bucket_grid.h"
#include "geometry/kont2d.h"

namespace kbool {

inline constexpr const char* kSource = "kont2d";
inline constexpr double kCloseTol =
    1e-8;  // contour closure, equal pieces, chaining, distinct points
inline constexpr double kSnapTol = 1e-6;  // a point this close to a segment meets it
// Vertices of the two operands this close (in x and in y) are made one. Twice the segment
// distance: a vertex within the snap distance of both edges at a corner lies up to about 1.4 times
// that distance from the corner, and left apart from it, it would cut both edges into a spike.
inline constexpr double kVertexSnap = 2.0 * kSnapTol;
inline constexpr double kPieceTol = 1e-12;  // shorter pieces are dropped
// A contour smaller than this in both directions is below what one attempt resolves (its corners
// lie within the snap distances of each other): the attempt fails, so that the scaled retries can
// take it. Contours whose points all lie within kPieceTol, and contours thinner on average (twice
// the area over the perimeter) than kCloseTol, enclose nothing at the resolution of the operation
// and are left out: their two sides would be snapped onto each other.
inline constexpr double kTinyContour = 1e-5;

// The working lists of an operation come from a block kept from one operation to the next, up to
// kArenaKeep; kontBooleanResetState releases it. Before an operation the block is made
// kArenaPerSegment bytes per segment of the operands large: two wobbly outlines of 10^5 segments
// each fill about 32 megabytes of lists (160 bytes a segment), two spiky stars of 10^4 segments
// whose boundaries cross many times along each segment about 780 bytes a segment. The guess is
// ample on purpose: only the pages written are touched.
inline constexpr std::size_t kArenaKeep = std::size_t{128} << 20;
inline constexpr std::size_t kArenaPerSegment = 1024;

// The module's state: the kept block, the resource of the running operation (the heap outside
// one) and the test seam that selects the slow paths (all-pairs cut search, classification by the
// region point test) that the fast ones must match.
struct KontBooleanState {
  int oracle = 0;
  GridScratch arena{kArenaKeep};
  std::pmr::memory_resource* mem = std::pmr::new_delete_resource();
};
extern KontBooleanState boolState;

template <typename T>
using BoolVec = std::pmr::vector<T>;

// Piece classes.
enum : int {
  kAInB = 1,
  kBInA = 2,
  kAOutB = 3,
  kBOutA = 4,
  kASame = 5,  // A piece with an equal piece running the same way
  kBSame = 6,
  kAOpposite = 7,  // A piece with an equal piece running the other way
  kBOpposite = 8,
  kDropped = -1,
};

// A piece of a segment, with the nodes of its ends: points of the operation (vertices and cut
// points) closer than 1e-8 in x and y are one node, so pieces meet where their nodes agree.
struct BoolPiece {
  double x1, y1, x2, y2;
  int cls;
  int from, to;
};

struct BoolCut {
  int a;      // segment index in A
  int b;      // segment index in B
  int point;  // index into the cut points
};

// One contour of an operand as the point queries see it.
struct BoolContour {
  Kont2D* k;
  int region;  // index of its region in the operand's list
  bool outer;
};

// The segments of one operand (all contours of all regions, in walk order) and their contours.
struct BoolOperand {
  Kont2D* list = nullptr;
  BoolVec<Seg2D> segs{boolState.mem};
  BoolVec<int> endOf{boolState.mem};  // per segment: the segment of its contour starting at its end
  BoolVec<int> contourOf{boolState.mem};  // per segment
  BoolVec<BoolContour> contours{boolState.mem};
  int regions = 0;
  bool meshed = false;  // a region carries a mesh, whose own classification decides
};

inline void boolSegBox(const Seg2D& s, double* box) {
  box[0] = std::min(s.x1, s.x2);
  box[1] = std::min(s.y1, s.y2);
  box[2] = std::max(s.x1, s.x2);
  box[3] = std::max(s.y1, s.y2);
}

// The boxes of an operand's segments and a cell grid over them, widened by margin.
struct BoolSegGrid {
  BoolVec<double> boxes{boolState.mem};
  CellGrid grid{boolState.mem};
  double margin = 0.0;
  int build(const BoolVec<Seg2D>& segs, double m) {
    margin = m;
    boxes.resize(4 * segs.size());
    for (std::size_t i = 0; i < segs.size(); ++i) boolSegBox(segs[i], &boxes[4 * i]);
    return gridCellsBuild(&grid, boxes.data(), static_cast<int>(segs.size()), m);
  }
};

// ---- runs of consecutive items ----------------------------------------------------------------

// The searches for items near each other (segments whose boxes meet, points closer than a
// tolerance) go through runs of kRun consecutive items of the operands' walk order: along a
// contour, consecutive vertices and segments lie next to each other, so the box of a run is
// small, and a cell grid over the runs holds an eighth of the entries of one over the items.
// Only the items of runs whose boxes meet are compared, and every pair that the item test takes
// lies in such a pair of runs: a run's box holds the boxes of its items.
inline constexpr int kRun = 8;

// The boxes (min x, min y, max x, max y) of the runs [kRun r, kRun r + kRun) of n items, and
// the largest |coordinate| of the items (at least 1).
struct BoolRuns {
  BoolVec<double> box{boolState.mem};
  int items = 0;
  double scale = 1.0;
  int count() const { return (items + kRun - 1) / kRun; }
  int first(int r) const { return r * kRun; }
  int last(int r) const { return std::min(items, r * kRun + kRun); }  // one past
  // Runs over n items; boxOf(i, b) writes item i's box to b[0..3].
  template <typename BoxOf>
  void build(int n, BoxOf boxOf) {
    items = n;
    box.resize(4 * static_cast<std::size_t>(count()));
    double big = 1.0;
    for (int r = 0; r < count(); ++r) {
      double* b = &box[4 * static_cast<std::size_t>(r)];
      boxOf(first(r), b);
      for (int i = first(r) + 1; i < last(r); ++i) {
        double q[4];
        boxOf(i, q);
        b[0] = std::min(b[0], q[0]);
        b[1] = std::min(b[1], q[1]);
        b[2] = std::max(b[2], q[2]);
        b[3] = std::max(b[3], q[3]);
      }
      big = std::max({big, std::fabs(b[0]), std::fabs(b[1]), std::fabs(b[2]), std::fabs(b[3])});
    }
    scale = big;
  }
  void buildPoints(const Point2D* p, int n) {
    build(n, [p](int i, double* b) {
      b[0] = b[2] = p[i].x;
      b[1] = b[3] = p[i].y;
    });
  }
  const double* at(int r) const { return &box[4 * static_cast<std::size_t>(r)]; }
};

// The boxes p and q, each widened by margin, meet.
inline bool boolBoxesNear(const double* p, const double* q, double margin) {
  return !(q[2] + margin < p[0] - margin || q[0] - margin > p[2] + margin ||
           q[3] + margin < p[1] - margin || q[1] - margin > p[3] + margin);
}

// A cell grid over the boxes of runs, widened by margin.
struct BoolRunGrid {
  CellGrid grid{boolState.mem};
  double margin = 0.0;
  bool built = false;
  int build(const BoolRuns& runs, double m) {
    margin = m;
    built = true;
    return gridCellsBuild(&grid, runs.box.data(), runs.count(), m) == 1 ? 1 : -1;
  }
};

// For each run of p, the runs of q whose boxes meet its box when both are widened by margin, in
// ascending order: q's runs [start[r], start[r + 1]) of items. With self (p and q the same runs),
// only the runs from p's own on. A grid over q's runs built with at least that margin serves the
// search when given. Returns 1; -1 when memory runs out.
struct BoolRunPairs {
  BoolVec<int> start{boolState.mem}, items{boolState.mem};
  int build(const BoolRuns& p, const BoolRuns& q, double margin, bool self,
            const BoolRunGrid* qGrid = nullptr);
};

// The margin by which runs are widened for a search of reach tol: twice the reach, and far more
// than the rounding of a coordinate difference at the runs' scale, so that a pair the item test
// takes is never left out.
inline double boolRunMargin(double tol, const BoolRuns& p, const BoolRuns& q) {
  return 2.0 * tol + 1e-12 * std::max(p.scale, q.scale);
}

// The pieces starting at each node, in ascending piece order (a counting sort by node).
struct BoolStarts {
  BoolVec<int> start{boolState.mem}, items{boolState.mem};
  BoolVec<int> fill{boolState.mem};
  // The lists of the operation's one BoolStarts are rebuilt in place for each stage that reads
  // them, so that their memory is touched once.
  void build(const BoolVec<BoolPiece>& pieces, std::size_t nodes) {
    start.assign(nodes + 1, 0);
    for (const BoolPiece& p : pieces) ++start[p.from + 1];
    for (std::size_t k = 0; k < nodes; ++k) start[k + 1] += start[k];
    items.resize(pieces.size());
    fill.assign(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < pieces.size(); ++i)
      items[fill[pieces[i].from]++] = static_cast<int>(i);
  }
  // The pieces after i that run along piece i, either way (same ends, or the ends swapped),
  // ascending.
  void twins(const BoolVec<BoolPiece>& pieces, int i, BoolVec<int>& out) const {
    out.clear();
    const BoolPiece& p = pieces[i];
    for (int e = start[p.from]; e < start[p.from + 1]; ++e)
      if (items[e] > i && pieces[items[e]].to == p.to) out.push_back(items[e]);
    if (p.to != p.from) {
      for (int e = start[p.to]; e < start[p.to + 1]; ++e)
        if (items[e] > i && pieces[items[e]].to == p.from) out.push_back(items[e]);
    }
    std::sort(out.begin(), out.end());
  }
};

// The working lists of one operation.
struct BoolContext {
  BoolOperand a, b;
  BoolSegGrid gridA, gridB;  // for the point tests, built when many pieces need them
  bool gridABuilt = false;
  bool gridBBuilt = false;
  BoolVec<Point2D> vertsA{boolState.mem};  // the vertices of A (its segment starts)
  // Runs of the segments of A and of B (B's after the snap), which hold their vertices too, and
  // grids over them, each built once for the searches that read it.
  BoolRuns runsA, runsB;
  BoolRunGrid gridRunsA, gridRunsB;
  BoolVec<int> snapTo{boolState.mem};  // per vertex of B: the vertex of A it was moved onto
  int mode = 0;
  BoolVec<BoolPiece> pieces{boolState.mem};
  BoolVec<BoolCut> cuts{boolState.mem};
  BoolVec<Point2D> points{boolState.mem};
  // Per cut point: 1 where two segments cross away from their ends.
  BoolVec<char> crossing{boolState.mem};
  // Node of every point of the operation: ids 0 .. nA-1 the segment starts of A, then those of B,
  // then the cut points.
  BoolVec<int> node{boolState.mem};
  // Per node: bit 1 when a point of B or a cut point lies in it, bit 2 when a point of A or a cut
  // point does: the places where the other operand's boundary may pass from one piece to the next;
  // bit 4 when the node is a single crossing of two segments and nothing else, where the other
  // boundary passes from one side to the other.
  BoolVec<unsigned char> meets{boolState.mem};
  BoolVec<Kont2D*> results{boolState.mem};  // in creation order, which also orders the nesting
  BoolStarts starts;  // the pieces starting at each node, for the stages after the classes
};

inline bool boolNear(double x1, double y1, double x2, double y2) {
  return std::fabs(x1 - x2) < kCloseTol && std::fabs(y1 - y2) < kCloseTol;
}
inline bool boolNear(const Point2D& p, const Point2D& q) { return boolNear(p.x, p.y, q.x, q.y); }

inline bool boolFinite(const Seg2D& s) {
  return std::isfinite(s.x1) && std::isfinite(s.y1) && std::isfinite(s.x2) && std::isfinite(s.y2);
}

// Class of a piece whose class is its predecessor's along the contour.
inline constexpr int kSameAsBefore = 0;
// Class of a piece to classify by a point test.
inline constexpr int kToTest = -2;
// Class of a piece on the other side from its predecessor along the contour.
inline constexpr int kOtherThanBefore = -3;

// The region point test of a whole operand through the cell grid over its segments: the crossing
// parity of each contour counts only the segments that straddle the point's height, which all
// lie in the point's row of cells, and of those only the ones reaching to the right of the point,
// which lie in the cells from the point's column on (or, equally, the ones to its left). Each
// segment is judged exactly as the contour's own parity judges it, so the answer is the region
// point test's, bit for bit.
class BoolRayIndex {
 public:
  BoolRayIndex(const BoolOperand& op, const BoolSegGrid& grid);
  bool inside(const Point2D& p);

 private:
  void countCrossings(const Point2D& p, int row, bool rightward, int from, int to, double reachLeft,
                      double reachRight);
  bool insideTouched(const Point2D& p);
  const BoolOperand& op_;
  const BoolSegGrid& g_;
  double scale_ = 1.0;
  BoolVec<unsigned char> parity_{boolState.mem}, outerIn_{boolState.mem}, islandIn_{boolState.mem};
  BoolVec<int> touched_{boolState.mem};
};

// ---- the stages, in the order the operation runs them ---------------------------------------

// kont_boolean_collect.cpp
bool boolListFinite(const Kont2D* list);
std::size_t boolSegmentCount(const Kont2D* list);
void boolWidenBox(const Seg2D* s, int count, double* box);
void boolUpdateBox(Kont2D* k);
int boolCollect(BoolOperand& op);

// kont_boolean_snap.cpp
int boolSnapVertices(BoolContext& c);

// kont_boolean_cuts.cpp
int boolFindCuts(BoolContext& c);

// kont_boolean_join.cpp
int boolCluster(BoolContext& c);

// kont_boolean_split.cpp
void boolSplit(BoolContext& c, int side);

// kont_boolean_classify.cpp
bool boolInsideSlow(const BoolOperand& op, const Point2D& p);
int boolClassify(BoolContext& c, std::size_t from, std::size_t to, int side);

// kont_boolean_select.cpp
void boolMarkDoubled(BoolContext& c);
void boolSelect(BoolContext& c);

// kont_boolean_chain.cpp
int boolChain(BoolContext& c);
int boolCopyAll(BoolContext& c, const Kont2D* list);

// kont_boolean_nest.cpp
Kont2D* boolNest(BoolVec<Kont2D*>& res);

}  // namespace kbool

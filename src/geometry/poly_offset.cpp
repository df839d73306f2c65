// poly_offset.cpp - vertex offset of point polygons and their split into simple loops: crossings
// found (all pairs, or through a cell grid with the identical result), inserted into a walk table
// whose entries at one crossing form a ring, and walked with the sharpest left turn.
#include "geometry/poly_offset.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <utility>

#include "framework/memory.h"
#include "geometry/bucket_grid.h"

namespace {

constexpr double kSamePoint = 0.00001;  // points closer than this in x and y are one
constexpr double kNearPoint = 0.01;     // offset and input points closer than this are merged
constexpr double kTurnEps = 0.01;       // |cross| below this: a straight run or a reversal
constexpr double kAreaMin = 0.1;        // loops of area up to this are dropped
// Boxes of the bucketed crossing search are widened by this: a crossing that the segment test
// accepts lies within sqrt(1e-5) of both segments' boxes, far inside the margin.
constexpr double kCrossMargin = 0.01;

bool polySame(const Point2D& a, const Point2D& b) {
  return std::fabs(a.x - b.x) <= kSamePoint && std::fabs(a.y - b.y) <= kSamePoint;
}
bool polyClosed(const Point2D* p, int n) { return n > 1 && polySame(p[0], p[n - 1]); }

// Unit direction from a to b into *u and the distance; 0 when shorter than kSamePoint.
double polyUnit(const Point2D& a, const Point2D& b, Point2D* u) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len < kSamePoint) return 0.0;
  *u = Point2D{dx / len, dy / len};
  return len;
}
Point2D polyLeftNormal(const Point2D& u) { return Point2D{-u.y, u.x}; }
Point2D polyAlong(const Point2D& p, const Point2D& v, double f) {
  return Point2D{p.x + f * v.x, p.y + f * v.y};
}

// The offset points being written: the caller's array and, when wanted, for each point the unit
// direction of the source edge whose offset ends at it ((0, 0) where the edge into the point is no
// offset of a source edge: a first point, or the joint between the two points of a left turn).
struct PolyOut {
  Point2D* out;
  int capacity;
  int m;
  std::vector<Point2D>* src;
};

// Appends p with its source direction; false when out is full.
bool polyPut(PolyOut* o, const Point2D& p, const Point2D& source) {
  if (o->m >= o->capacity) return false;
  o->out[o->m++] = p;
  if (o->src != nullptr) o->src->push_back(source);
  return true;
}

// The offset points of vertex P between A and B (either may be missing). Returns 0, -2 for a
// degenerate edge or bisector, -1 when out is full.
int polyOffsetVertex(const Point2D* A, const Point2D& P, const Point2D* B, double d, PolyOut* o) {
  constexpr Point2D none{0.0, 0.0};
  if (A == nullptr || B == nullptr) {
    if (A == nullptr && B == nullptr) return 0;
    Point2D u{};
    const double len = A == nullptr ? polyUnit(P, *B, &u) : polyUnit(*A, P, &u);
    if (len == 0.0) return -2;
    return polyPut(o, polyAlong(P, polyLeftNormal(u), d), A == nullptr ? none : u) ? 0 : -1;
  }
  Point2D u{}, w{};
  const double lenA = polyUnit(*A, P, &u);
  const double lenB = polyUnit(P, *B, &w);
  if (lenA == 0.0 || lenB == 0.0) return -2;
  const double cross = u.x * w.y - u.y * w.x;
  const double dot = u.x * w.x + u.y * w.y;
  const Point2D nu = polyLeftNormal(u), nw = polyLeftNormal(w);
  if (std::fabs(cross) < kTurnEps) {
    if (dot <= 0.0) return 0;  // a reversal writes no point
    return polyPut(o, polyAlong(P, nu, d), u) ? 0 : -1;
  }
  Point2D mid{};
  if (polyUnit(Point2D{0.0, 0.0}, Point2D{nu.x + nw.x, nu.y + nw.y}, &mid) == 0.0) return -2;
  if (cross < 0.0) return polyPut(o, polyAlong(P, mid, d), u) ? 0 : -1;
  const double D = w.x * mid.x + w.y * mid.y;
  const double E = std::fabs(w.x * mid.y - w.y * mid.x);
  if (D < kSamePoint || E < kSamePoint) return -2;
  // The miter point would lie beyond the shorter neighbouring edge: the two edge offsets instead.
  if (d - kSamePoint > std::fabs(std::min(lenA, lenB) * E / D)) {
    if (!polyPut(o, polyAlong(P, nu, d), u)) return -1;
    return polyPut(o, polyAlong(P, nw, d), none) ? 0 : -1;
  }
  return polyPut(o, polyAlong(P, mid, d / E), u) ? 0 : -1;
}

// ---- crossings -------------------------------------------------------------------------------

// The crossing of edges b and e (b < e - 1) into *c. Returns 1 recorded, 0 none or skipped.
int polyPairCrossing(const Point2D* q, int n, int b, int e, PolyCrossing* c) {
  const Seg2D sb{q[b - 1].x, q[b - 1].y, q[b].x, q[b].y};
  const Seg2D se{q[e - 1].x, q[e - 1].y, q[e].x, q[e].y};
  Point2D p{};
  if (g2dSegIsect(sb, se, &p) != 1) return 0;
  c->x = p.x;
  c->y = p.y;
  const int edges[2] = {b, e};
  for (int k = 0; k < 2; ++k) {
    int idx = edges[k];
    // A crossing at the edge's end point belongs to the start of the next edge.
    if (g2dDistance(p, q[idx]) < kSamePoint) {
      if (idx + 1 > n - 1) return 0;
      ++idx;
    }
    PolyCrossing::Edge& ed = c->edge[k];
    ed.index = idx;
    Point2D u{0.0, 0.0};
    polyUnit(p, q[idx], &u);
    ed.dx = u.x;
    ed.dy = u.y;
    ed.distance = g2dDistance(q[idx - 1], p);
  }
  return 1;
}

// Appends the crossing of the pair when there is one; false when there are more crossings than
// points.
bool polyTakePair(const Point2D* q, int n, int b, int e, std::vector<PolyCrossing>* out) {
  PolyCrossing c{};
  if (polyPairCrossing(q, n, b, e, &c) == 0) return true;
  if (static_cast<int>(out->size()) >= n) return false;
  out->push_back(c);
  return true;
}

void polySortCrossings(std::vector<PolyCrossing>* list) {
  std::stable_sort(list->begin(), list->end(), [](const PolyCrossing& a, const PolyCrossing& b) {
    if (a.edge[0].index != b.edge[0].index) return a.edge[0].index < b.edge[0].index;
    return a.edge[0].distance < b.edge[0].distance - kSamePoint;
  });
}

// ---- the walk table --------------------------------------------------------------------------

struct WalkEntry {
  double x, y;
  double dx, dy;  // unit direction toward the next point; 0 for the last point of an open polygon
  int link;       // -1, or another entry at the same point (the entries of a crossing form a ring)
  int visited;
};

class WalkTable {
 public:
  WalkTable(int capacity, bool closed) : capacity_(capacity), closed_(closed) {
    entries_.reserve(static_cast<std::size_t>(capacity));
  }
  // The entries of the polygon; false when two consecutive points are closer than kSamePoint.
  bool build(const Point2D* q, int n) {
    for (int i = 0; i < n; ++i) {
      WalkEntry en{q[i].x, q[i].y, 0.0, 0.0, -1, 0};
      const int next = i < n - 1 ? i + 1 : (closed_ ? 1 : -1);
      if (next >= 0) {
        Point2D u{};
        if (polyUnit(q[i], q[next], &u) == 0.0) return false;
        en.dx = u.x;
        en.dy = u.y;
      }
      entries_.push_back(en);
    }
    return true;
  }
  // Inserts the point before pos. Returns 1 inserted, 0 when the entry before already holds it,
  // -1 when the table is full.
  int insert(int pos, const Point2D& p) {
    if (pos < 1 || pos > size()) return -1;
    if (polySame(point(pos - 1), p)) return 0;
    if (size() >= capacity_) return -1;
    const WalkEntry& before = entries_[static_cast<std::size_t>(pos - 1)];
    const WalkEntry en{p.x, p.y, before.dx, before.dy, -1, 0};
    entries_.insert(entries_.begin() + pos, en);
    for (WalkEntry& e : entries_) {
      if (e.link >= pos) ++e.link;
    }
    const int last = size() - 1;
    for (int j = 0; j < size(); ++j) {
      if (j == pos || (closed_ && j == last)) continue;
      if (!polySame(point(j), p)) continue;
      WalkEntry& other = entries_[static_cast<std::size_t>(j)];
      entries_[static_cast<std::size_t>(pos)].link = other.link >= 0 ? other.link : j;
      other.link = pos;
      break;
    }
    return 1;
  }
  int size() const { return static_cast<int>(entries_.size()); }
  Point2D point(int i) const {
    const WalkEntry& e = entries_[static_cast<std::size_t>(i)];
    return Point2D{e.x, e.y};
  }
  WalkEntry& at(int i) { return entries_[static_cast<std::size_t>(i)]; }
  // The entry after i: i + 1; after the last, entry 1 when closed, else none (-1).
  int next(int i) const {
    if (i < size() - 1) return i + 1;
    return closed_ && size() > 1 ? 1 : -1;
  }

 private:
  std::vector<WalkEntry> entries_;
  int capacity_;
  bool closed_;
};

// Moves every crossing's point indices past an insertion of p at pos.
void polyShiftCrossings(std::vector<PolyCrossing>* list, int pos, const Point2D& p) {
  for (PolyCrossing& c : *list) {
    for (PolyCrossing::Edge& ed : c.edge) {
      if (ed.index > pos) {
        ++ed.index;
      } else if (ed.index == pos) {
        const Point2D at{c.x, c.y};
        const double ahead = (c.x - p.x) * ed.dx + (c.y - p.y) * ed.dy;
        if (polySame(at, p) || ahead >= kSamePoint) ++ed.index;
      }
    }
  }
}

// The exit of a walk at entry cur arriving along dir (none at the start): cur itself when it has
// no ring, else the ring member that turns most to the left and whose next entry no earlier walk
// took. -1 when there is none.
int polyWalkExit(WalkTable& t, int cur, bool haveDir, const Point2D& dir) {
  if (t.at(cur).link < 0) return cur;
  int best = -1;
  double bestCos = 0.0;
  int r = cur;
  int guard = t.size();  // a ring never holds more entries than the table
  do {
    const WalkEntry& e = t.at(r);
    const int nx = t.next(r);
    if ((e.dx != 0.0 || e.dy != 0.0) && nx >= 0 && t.at(nx).visited == 0) {
      double cosine = 2.0;  // a straight or right turn
      if (haveDir && dir.x * e.dy - dir.y * e.dx > 0.0) cosine = dir.x * e.dx + dir.y * e.dy;
      if (best < 0 || cosine < bestCos) {
        best = r;
        bestCos = cosine;
      }
    }
    r = t.at(r).link;
  } while (r != cur && r >= 0 && --guard > 0);
  return best;
}

// One walk from start: the entries of its loop in order.
std::vector<int> polyWalk(WalkTable& t, int start, std::vector<int>& posInWalk) {
  std::vector<int> walk{start};
  std::vector<int> exits;
  posInWalk[static_cast<std::size_t>(start)] = 0;
  int cur = start;
  bool haveDir = false;
  Point2D dir{0.0, 0.0};
  std::size_t from = 0;  // entries before this are dropped from the loop
  for (;;) {
    const int x = polyWalkExit(t, cur, haveDir, dir);
    if (x < 0) break;  // a dead end ends the loop here
    if (x != cur) exits.push_back(x);
    const int nx = t.next(x);
    if (nx < 0) break;
    const int seen = posInWalk[static_cast<std::size_t>(nx)];
    if (seen >= 0) {
      from = static_cast<std::size_t>(seen);  // 0 when the walk came back to its start
      break;
    }
    if (t.at(nx).visited != 0 && t.at(nx).link < 0) break;  // taken by an earlier walk
    posInWalk[static_cast<std::size_t>(nx)] = static_cast<int>(walk.size());
    walk.push_back(nx);
    dir = Point2D{t.at(x).dx, t.at(x).dy};
    haveDir = true;
    cur = nx;
  }
  for (const int i : walk) {
    t.at(i).visited = 1;
    posInWalk[static_cast<std::size_t>(i)] = -1;
  }
  for (const int i : exits) t.at(i).visited = 1;
  walk.erase(walk.begin(), walk.begin() + static_cast<std::ptrdiff_t>(from));
  return walk;
}

// Length of the edge from a to b counted forward (+) or backward (-) against its source direction.
double polySourceRun(const Point2D& a, const Point2D& b, double sx, double sy) {
  if (sx == 0.0 && sy == 0.0) return 0.0;
  const double dot = (b.x - a.x) * sx + (b.y - a.y) * sy;
  const double len = g2dDistance(a, b);
  return dot > 0.0 ? len : (dot < 0.0 ? -len : 0.0);
}

// Whether an offset polygon without crossings runs mostly against the source edges it was offset
// from: a convex polygon offset inward by more than its half-width comes out turned by half a
// revolution, which keeps its orientation and would pass as a loop.
bool polyPolygonInverted(const Point2D* q, int n, const std::vector<Point2D>& src) {
  double sum = 0.0;
  for (int i = 1; i < n; ++i) {
    const Point2D& s = src[static_cast<std::size_t>(i)];
    sum += polySourceRun(q[i - 1], q[i], s.x, s.y);
  }
  return sum < 0.0;
}

// The split; src (when given) holds the source direction of every point's incoming edge, and an
// offset polygon without crossings that runs mostly against its sources is no loop.
int polySplitWork(Point2D* q, int n, int capacity, PolygonStack* stack, int orient,
                  const std::vector<Point2D>* src) {
  std::vector<PolyCrossing> crossings;
  if (polyCrossingsBucketed(q, n, &crossings) < 0) return -1;
  if (crossings.empty()) {
    if (src != nullptr && polyPolygonInverted(q, n, *src)) return 0;
    return polyOrientation(q, n) > 0 ? n : 0;
  }
  WalkTable table(3 * n, polyClosed(q, n));
  if (!table.build(q, n)) return -1;
  for (std::size_t c = 0; c < crossings.size(); ++c) {
    const Point2D p{crossings[c].x, crossings[c].y};
    for (int k = 0; k < 2; ++k) {
      const int pos = crossings[c].edge[k].index;
      const int res = table.insert(pos, p);
      if (res < 0) return -1;
      if (res == 1) polyShiftCrossings(&crossings, pos, p);
    }
  }
  std::vector<int> posInWalk(static_cast<std::size_t>(table.size()), -1);
  std::vector<Point2D> loop;
  int result = 0;
  bool first = true;
  for (int s = 0; s < table.size(); ++s) {
    if (table.at(s).visited != 0) continue;
    const std::vector<int> walk = polyWalk(table, s, posInWalk);
    loop.clear();
    for (const int i : walk) loop.push_back(table.point(i));
    loop.push_back(loop.front());
    const int count = static_cast<int>(loop.size());
    if (polyArea(loop.data(), count) <= kAreaMin) continue;
    if (first) {
      if (count > capacity) return -1;
      std::copy(loop.begin(), loop.end(), q);
      result = count;
      first = false;
      continue;
    }
    if (orient == -1) polyReversePoints(loop.data(), count);
    if (polyStackPush(stack, loop.data(), count) < 0) return -1;
  }
  return result;
}

// The candidate pairs (b, e) whose widened boxes meet, each once, in ascending order.
std::vector<std::pair<int, int>> polyCandidatePairs(const Point2D* q, int n) {
  const int edges = n - 1;
  std::vector<double> boxes(4 * static_cast<std::size_t>(edges));
  std::vector<double> extent(static_cast<std::size_t>(edges));
  for (int i = 0; i < edges; ++i) {
    double* b = &boxes[4 * static_cast<std::size_t>(i)];
    const Point2D& s = q[i];
    const Point2D& t = q[i + 1];
    b[0] = std::min(s.x, t.x) - kCrossMargin;
    b[1] = std::min(s.y, t.y) - kCrossMargin;
    b[2] = std::max(s.x, t.x) + kCrossMargin;
    b[3] = std::max(s.y, t.y) + kCrossMargin;
    extent[static_cast<std::size_t>(i)] = std::max(b[2] - b[0], b[3] - b[1]);
  }
  std::vector<std::pair<int, int>> pairs;
  CellGrid grid;
  // Cells about as large as a typical edge: a long edge in many small cells is met in each.
  std::nth_element(extent.begin(), extent.begin() + edges / 2, extent.end());
  if (gridCellsBuild(&grid, boxes.data(), edges, 0.0,
                     extent[static_cast<std::size_t>(edges / 2)]) != 1)
    throw std::bad_alloc();
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.cols; ++c) {
      const std::size_t cell = static_cast<std::size_t>(r) * grid.cols + c;
      const int lo = grid.start[cell], hi = grid.start[cell + 1];
      for (int k = lo; k < hi; ++k) {
        const int ik = grid.items[static_cast<std::size_t>(k)];
        const double* bk = &boxes[4 * static_cast<std::size_t>(ik)];
        for (int l = k + 1; l < hi; ++l) {
          const int il = grid.items[static_cast<std::size_t>(l)];
          if (std::abs(ik - il) < 2) continue;
          const double* bl = &boxes[4 * static_cast<std::size_t>(il)];
          // A pair is taken in one cell only: the one holding the lower corner of the overlap.
          const double ox = std::max(bk[0], bl[0]), oy = std::max(bk[1], bl[1]);
          if (ox > std::min(bk[2], bl[2]) || oy > std::min(bk[3], bl[3])) continue;
          if (gridCellsCol(grid, ox) != c || gridCellsRow(grid, oy) != r) continue;
          pairs.emplace_back(std::min(ik, il) + 1, std::max(ik, il) + 1);
        }
      }
    }
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// Removes, of two consecutive points closer than tolerance, the earlier one; tags (when given)
// move with their points. Returns the new count.
int polyDropNearTagged(Point2D* points, std::vector<Point2D>* tags, int count, double tolerance) {
  if (points == nullptr || count <= 0) return 0;
  int m = 1;
  for (int i = 1; i < count; ++i) {
    const bool near = g2dDistance(points[m - 1], points[i]) < tolerance;
    const int to = near ? m - 1 : m++;  // the earlier of two near points goes
    points[to] = points[i];
    if (tags != nullptr)
      (*tags)[static_cast<std::size_t>(to)] = (*tags)[static_cast<std::size_t>(i)];
  }
  if (tags != nullptr) tags->resize(static_cast<std::size_t>(m));
  return m;
}

// The vertex offset of polyOffsetPoints; src (when given) receives the source direction of every
// written point (PolyOut).
int polyOffsetTagged(const Point2D* points, int count, Point2D* out, int capacity, double distance,
                     std::vector<Point2D>* src) {
  if (src != nullptr) src->clear();
  if (points == nullptr || out == nullptr || count <= 0) return 0;
  std::vector<Point2D> w;
  try {
    w.assign(points, points + count);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  const int n = polyDropNearTagged(w.data(), nullptr, count, kNearPoint);
  if (n <= 1) return 0;
  const bool closed = polyClosed(w.data(), n);
  PolyOut o{out, capacity, 0, src};
  for (int i = 0; i < n; ++i) {
    const Point2D* prev = i > 0 ? &w[static_cast<std::size_t>(i - 1)]
                                : (closed ? &w[static_cast<std::size_t>(n - 2)] : nullptr);
    const Point2D* next =
        i < n - 1 ? &w[static_cast<std::size_t>(i + 1)] : (closed ? &w[1] : nullptr);
    const int res = polyOffsetVertex(prev, w[static_cast<std::size_t>(i)], next, distance, &o);
    if (res < 0) return res;
  }
  return polyDropNearTagged(out, src, o.m, kNearPoint);
}

}  // namespace

// ---- stack -----------------------------------------------------------------------------------

PolygonStack* polyStackNew() {
  return static_cast<PolygonStack*>(memAllocZero(sizeof(PolygonStack)));
}

void polyStackClear(PolygonStack* stack) {
  if (stack == nullptr) return;
  while (stack->top != nullptr) {
    PolygonStackNode* next = stack->top->next;
    memFree(stack->top->points);
    memFree(stack->top);
    stack->top = next;
  }
}

void polyStackFree(PolygonStack* stack) {
  polyStackClear(stack);
  memFree(stack);
}

int polyStackPush(PolygonStack* stack, const Point2D* points, int count) {
  if (stack == nullptr || count <= 0 || points == nullptr) return 0;
  auto* node = static_cast<PolygonStackNode*>(memAllocZero(sizeof(PolygonStackNode)));
  auto* copy =
      static_cast<Point2D*>(memAllocZero(static_cast<std::size_t>(count) * sizeof(Point2D)));
  if (node == nullptr || copy == nullptr) {
    memFree(node);
    memFree(copy);
    return -1;
  }
  std::copy(points, points + count, copy);
  node->count = count;
  node->points = copy;
  node->next = stack->top;
  stack->top = node;
  return 1;
}

int polyStackPop(PolygonStack* stack, Point2D* out, int* count) {
  if (stack == nullptr) return 0;
  PolygonStackNode* node = stack->top;
  if (node == nullptr) return -1;
  if (out != nullptr) std::copy(node->points, node->points + node->count, out);
  if (count != nullptr) *count = node->count;
  stack->top = node->next;
  memFree(node->points);
  memFree(node);
  return 1;
}

int polyStackCopy(PolygonStack* target, const PolygonStack* source) {
  if (target == nullptr || source == nullptr) return 0;
  if (target == source) return 1;
  polyStackClear(target);
  for (const PolygonStackNode* n = source->top; n != nullptr; n = n->next) {
    if (polyStackPush(target, n->points, n->count) < 0) {
      polyStackClear(target);
      return -1;
    }
  }
  return 1;
}

int polyStackCount(const PolygonStack* stack) {
  int n = 0;
  if (stack == nullptr) return 0;
  for (const PolygonStackNode* p = stack->top; p != nullptr; p = p->next) ++n;
  return n;
}

// ---- point polygons --------------------------------------------------------------------------

double polyArea(const Point2D* p, int n) {
  if (p == nullptr || n < 3) return 0.0;
  double sum = 0.0;
  for (int i = 1; i < n; ++i) {
    const Point2D& next = i == n - 1 ? p[1] : p[i + 1];
    const Point2D& prev = i == 1 ? p[n - 1] : p[i - 1];
    sum += p[i].x * (next.y - prev.y);
  }
  return 0.5 * sum;
}

int polyOrientation(const Point2D* points, int count) {
  const double a = polyArea(points, count);
  if (a > kAreaMin) return 1;
  if (a < -kAreaMin) return -1;
  return 0;
}

void polyReversePoints(Point2D* points, int count) {
  if (points == nullptr || count < 2) return;
  std::reverse(points, points + count);
}

double polyMaxRadius(int count, const Point2D* points) {
  double best = 0.0;
  for (int i = 1; i < count; ++i) best = std::max(best, g2dDistance(points[0], points[i]));
  return best;
}

int polyDropNearPoints(Point2D* points, int count, double tolerance) {
  return polyDropNearTagged(points, nullptr, count, tolerance);
}

int polyOffsetPoints(const Point2D* points, int count, Point2D* out, int capacity,
                     double distance) {
  return polyOffsetTagged(points, count, out, capacity, distance, nullptr);
}

int polySplitAtCrossings(Point2D* points, int count, int capacity, PolygonStack* stack,
                         int orient) {
  if (points == nullptr || count <= 0) return 0;
  try {
    return polySplitWork(points, count, capacity, stack, orient, nullptr);
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int polyOffsetSplit(Point2D* points, int count, Point2D* out, int capacity, double distance,
                    int orient, PolygonStack* stack) {
  if (points == nullptr || out == nullptr || count <= 0 || (orient != 1 && orient != -1)) return -1;
  const int o = polyOrientation(points, count);
  if (orient == -1) polyReversePoints(points, count);
  int result = 0;
  try {
    std::vector<Point2D> src;
    if (orient == o && polyMaxRadius(count, points) < 2.0 * distance) {
      result = -2;
    } else {
      const int m = polyOffsetTagged(points, count, out, capacity, distance, &src);
      result = m <= 0 ? m : polySplitWork(out, m, capacity, stack, orient, &src);
      if (orient == -1 && result > 0) polyReversePoints(out, result);
    }
  } catch (const std::bad_alloc&) {
    result = -1;
  }
  // The caller's polygon is given back as it came, whatever the result.
  if (orient == -1) polyReversePoints(points, count);
  return result;
}

// ---- crossing searches -----------------------------------------------------------------------

int polyCrossingsAllPairs(const Point2D* points, int count, std::vector<PolyCrossing>* out) {
  out->clear();
  try {
    for (int b = 1; b < count; ++b) {
      for (int e = b + 2; e < count; ++e) {
        if (!polyTakePair(points, count, b, e, out)) return -1;
      }
    }
    polySortCrossings(out);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return static_cast<int>(out->size());
}

int polyCrossingsBucketed(const Point2D* points, int count, std::vector<PolyCrossing>* out) {
  out->clear();
  if (count < 4) return polyCrossingsAllPairs(points, count, out);
  try {
    for (const auto& [b, e] : polyCandidatePairs(points, count)) {
      if (!polyTakePair(points, count, b, e, out)) return -1;
    }
    polySortCrossings(out);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return static_cast<int>(out->size());
}

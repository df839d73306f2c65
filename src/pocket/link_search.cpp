// link_search.cpp - distances between elements and rings and the searches of the ring linkers
// for the place to leave one ring for the next. The rules are the linkers' own (end-point
// candidates, a fixed margin, the earliest of equally near places), so that the same pocket gives
// the same links on every machine.
#include "pocket/link_search.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "pocket/contour_geom.h"
#include "pocket/contour_near_index.h"
#include "pocket/engine_state.h"
#include "pocket/isect.h"

namespace {
struct LinkTables {
  bool active = false;
  std::vector<Point2D> points;
  std::vector<LinkRef> refs;
  std::vector<double> distances;
};
LinkTables tables;

struct Candidate {
  double d;
  Point2D a, b;
};

bool isLineOrArc(const ContourElement& e) { return e.type == kContLine || e.type == kContArc; }

// The candidates of one pair of elements, in their order: at most four end-point candidates, two
// of a line and an arc, four of two arcs.
struct CandidateList {
  Candidate items[8];
  int count = 0;
  void push(const Candidate& c) {
    if (count < 8) items[count++] = c;
  }
};

// The candidates of a line (first) and an arc from the arc centre's perpendicular onto the line.
void lineArcCandidates(const ContourElement& line, const ContourElement& arc, CandidateList* out) {
  const Seg2D seg = contElemSeg(line);
  const Point2D c = contArcCentre(arc);
  Point2D f{0.0, 0.0};
  isectFootOnLine(seg, c.x, c.y, &f.x, &f.y);
  const bool centreOff = contDistance(f, c) > pockEngine().contTol;
  // The perpendicular from the centre counts only when its foot lies on the segment.
  if (!centreOff || isectPointOnSegment(f, seg) == 0) return;
  Point2D cut[2];
  const int r = isectLineArc(Seg2D{f.x, f.y, c.x, c.y}, arc, cut);
  const int k = r < 0 ? 1 : r;
  for (int i = 0; i < k && i < 2; ++i) out->push({contDistance(f, cut[i]), f, cut[i]});
}

// The candidates of two arcs on the line through their centres.
void arcArcCandidates(const ContourElement& a, const IsectArcWindow& wa, const ContourElement& b,
                      const IsectArcWindow& wb, CandidateList* out) {
  const Point2D ca = contArcCentre(a), cb = contArcCentre(b);
  if (contSamePoint(ca, cb) != 0) return;
  const Seg2D line{ca.x, ca.y, cb.x, cb.y};
  Point2D pa[2], pb[2];
  const int na = std::abs(isectLineCircle(line, a, pa));
  const int nb = std::abs(isectLineCircle(line, b, pb));
  Point2D onA[2], onB[2];
  int ka = 0, kb = 0;
  for (int i = 0; i < na && i < 2; ++i) {
    if (isectPointInArcWindow(pa[i], a, wa) != 0) onA[ka++] = pa[i];
  }
  for (int i = 0; i < nb && i < 2; ++i) {
    if (isectPointInArcWindow(pb[i], b, wb) != 0) onB[kb++] = pb[i];
  }
  for (int i = 0; i < ka; ++i) {
    for (int j = 0; j < kb; ++j) out->push({contDistance(onA[i], onB[j]), onA[i], onB[j]});
  }
}

// A box that holds every point the distance rules take on a line or an arc (an arc by its whole
// circle), widened by the tolerances of those points.
struct ElemBox {
  double x0, y0, x1, y1;
};
ElemBox elemBox(const ContourElement& e, double slack) {
  ElemBox b{};
  if (e.type == kContLine) {
    b = ElemBox{std::min(e.p0, e.p2), std::min(e.p1, e.p3), std::max(e.p0, e.p2),
                std::max(e.p1, e.p3)};
  } else {
    const double r = std::max({std::fabs(e.radius), std::hypot(e.p2 - e.p0, e.p3 - e.p1),
                               std::hypot(e.p4 - e.p0, e.p5 - e.p1)});
    b = ElemBox{e.p0 - r, e.p1 - r, e.p0 + r, e.p1 + r};
  }
  const double w =
      slack + 1e-9 * (std::fabs(b.x0) + std::fabs(b.y0) + std::fabs(b.x1) + std::fabs(b.y1));
  return ElemBox{b.x0 - w, b.y0 - w, b.x1 + w, b.y1 + w};
}
// The distance between two boxes (0 when they overlap): no point of one lies nearer the other.
double boxGap(const ElemBox& a, const ElemBox& b) {
  const double dx = std::max({a.x0 - b.x1, b.x0 - a.x1, 0.0});
  const double dy = std::max({a.y0 - b.y1, b.y0 - a.y1, 0.0});
  return std::sqrt(dx * dx + dy * dy);
}

// An element with its arc window taken once (a line carries none): every point measured against
// it uses the same window.
struct Measured {
  const ContourElement* e;
  IsectArcWindow window;
};
Measured measured(const ContourElement& e) {
  return Measured{&e, e.type == kContArc ? isectArcWindowOf(e) : IsectArcWindow{0.0, 0.0, 0}};
}

// Distance from point p to the nearest point of element other; both as in contNearestOnElem.
Candidate pointCandidate(const Point2D& p, const Measured& other, bool pOnA) {
  Point2D foot{0.0, 0.0};
  const IsectArcWindow* w = other.e->type == kContArc ? &other.window : nullptr;
  const double d = contNearestOnElemIn(p, *other.e, w, &foot);
  return pOnA ? Candidate{d, p, foot} : Candidate{d, foot, p};
}

// The part of element e from p on (which 1) or up to p (which 2).
ContourElement partOf(const ContourElement& e, const Point2D& p, int which) {
  ContourElement part = e;
  contElemSetEndpoint(&part, p, which);
  return part;
}

// Resolves a ring position to the 0-based element c that holds its point, moved to the next
// element (wrapping) when the point is the end of its element.
int resolveElement(const ContourElement* a, int na, const LinkRef& from, Point2D* p) {
  LinkRef r{};
  linkResolveEndpoint(from, a, na, &r);
  int c = r.element - 1;
  if (c < 0) c = 0;
  if (c >= na) c = na - 1;
  *p = r.point;
  if (contSamePoint(*p, contElemEnd(a[c])) != 0) c = (c + 1 == na) ? 0 : c + 1;
  return c;
}

double elemDistance(const Measured& ma, const Measured& mb, Point2D* pointA, Point2D* pointB);

// A box tree over the positions of a ring: leaf j holds the envelope of element j
// (contNearEnvelope: every point the element measures take on it lies inside), an inner node the
// union of its children's. A measure between an element and ring element j lies between a point
// of each envelope, so the gap between the envelopes bounds it from below. The tree answers the
// smallest such gap over the ring and the first position after another whose gap lies below a
// limit. Building fails on an element it cannot bound (then nothing is passed over).
class RingTree {
 public:
  bool build(const ContourElement* b, int n) {
    try {
      leaves_ = 1;
      while (leaves_ < n) leaves_ *= 2;
      const ContNearBox none{kHuge, kHuge, -kHuge, -kHuge};
      boxes_.assign(static_cast<std::size_t>(2 * leaves_), none);
      for (int j = 0; j < n; ++j) {
        if (contNearEnvelope(b[j], &boxes_[static_cast<std::size_t>(leaves_ + j)]) == 0) {
          return false;
        }
      }
      for (int k = leaves_ - 1; k >= 1; --k) {
        const ContNearBox& l = boxes_[static_cast<std::size_t>(2 * k)];
        const ContNearBox& r = boxes_[static_cast<std::size_t>(2 * k + 1)];
        boxes_[static_cast<std::size_t>(k)] =
            ContNearBox{std::fmin(l.minX, r.minX), std::fmin(l.minY, r.minY),
                        std::fmax(l.maxX, r.maxX), std::fmax(l.maxY, r.maxY)};
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    n_ = n;
    return true;
  }
  // The gap between box and node k's box, less the rounding of the measures (never above a
  // measure whose points lie in the two boxes); an empty node is infinitely far.
  double bound(int k, const ContNearBox& box) const {
    const ContNearBox& b = boxes_[static_cast<std::size_t>(k)];
    if (b.minX > b.maxX) return kHuge;
    const double dx = std::fmax(std::fmax(b.minX - box.maxX, box.minX - b.maxX), 0.0);
    const double dy = std::fmax(std::fmax(b.minY - box.maxY, box.minY - b.maxY), 0.0);
    const double g = std::sqrt(dx * dx + dy * dy);
    return g - kBoundRounding * (1.0 + g);
  }
  int leaf(int j) const { return leaves_ + j; }
  // The smallest bound over the ring.
  double smallest(const ContNearBox& box) const {
    double best = kHuge;
    smallestFrom(1, box, &best);
    return best;
  }
  // The first position j >= from whose bound lies below limit; n when none.
  int firstBelow(const ContNearBox& box, int from, double limit) const {
    const int j = firstFrom(1, 0, leaves_, box, from, limit);
    return j < 0 ? n_ : j;
  }

 private:
  static constexpr double kHuge = 1e300;
  static constexpr double kBoundRounding = 1e-9;
  void smallestFrom(int k, const ContNearBox& box, double* best) const {
    const double g = bound(k, box);
    if (g >= *best) return;
    if (k >= leaves_) {
      *best = g;
      return;
    }
    const double gl = bound(2 * k, box), gr = bound(2 * k + 1, box);
    smallestFrom(gl <= gr ? 2 * k : 2 * k + 1, box, best);
    smallestFrom(gl <= gr ? 2 * k + 1 : 2 * k, box, best);
  }
  int firstFrom(int k, int lo, int hi, const ContNearBox& box, int from, double limit) const {
    if (hi <= from || lo >= n_ || !(bound(k, box) < limit)) return -1;
    if (k >= leaves_) return lo;
    const int mid = lo + (hi - lo) / 2;
    const int j = firstFrom(2 * k, lo, mid, box, from, limit);
    return j >= 0 ? j : firstFrom(2 * k + 1, mid, hi, box, from, limit);
  }
  int leaves_ = 1;
  int n_ = 0;
  std::vector<ContNearBox> boxes_;
};

// The searches' measures of their ring's elements against the next ring b. Where measuring
// could send nothing (without link tables, or with b no longer than the tables: code 3241 needs
// more candidates than that), a box tree over b (built on the ninth question, so that a search
// that ends at once builds nothing) lets them pass over elements of b:
// - above: whether linkContourDistance(e, b) certainly exceeds a limit;
// - distance: linkContourDistance(e, b) itself. The candidate rule (a later element is a
//   candidate below the last candidate's distance + kLinkMargin) always takes the first element
//   g at the smallest distance m, and what follows g depends on m alone: the result and the last
//   candidate come from the elements after g, each measured only where its bound lies below the
//   reference + kLinkMargin. The link tables keep the candidates below the result + kLinkMargin
//   (F); before g, an element at F or beyond leaves every later test as it was (a reference at
//   or above the result takes any element below F, one below the result none at F or beyond),
//   so only the elements whose bound lies below F are measured there.
class RingBound {
 public:
  RingBound(const ContourElement* b, int n) : b_(b), n_(n) {}
  // True when linkContourDistance(e, b, n) certainly exceeds limit.
  bool above(const ContourElement& e, double limit) {
    if (!ready()) return false;
    ContNearBox box{};
    if (contNearEnvelope(e, &box) == 0) return false;
    return tree_.smallest(box) > limit;
  }
  // linkContourDistance(e, b, n, pointOut, refOut), the same answer and link tables.
  double distance(const ContourElement& e, Point2D* pointOut, LinkRef* refOut) {
    ContNearBox box{};
    if (!ready() || !isLineOrArc(e) || contNearEnvelope(e, &box) == 0) {
      return linkContourDistance(e, b_, n_, pointOut, refOut);
    }
    return chain(e, box, pointOut, refOut);
  }

 private:
  static constexpr int kAskedBeforeTree = 8;
  bool ready() {
    if (++asked_ <= kAskedBeforeTree) return false;
    if (state_ == 0) {
      const bool silent = !tables.active || n_ <= kLinkTableSize;
      state_ = silent && n_ > 0 && tree_.build(b_, n_) ? 1 : -1;
    }
    return state_ > 0;
  }
  struct Entry {
    Point2D a;
    LinkRef ref;
    double d;
  };
  double chain(const ContourElement& e, const ContNearBox& box, Point2D* pointOut, LinkRef* refOut);
  // The first element at the smallest distance: its index, distance and points.
  void nearest(const Measured& me, const ContNearBox& box, int k, Entry* best, int* at) const;

  const ContourElement* b_;
  int n_;
  int asked_ = 0;
  int state_ = 0;  // 0 not built, 1 a tree, -1 no bound
  RingTree tree_;
};

void RingBound::nearest(const Measured& me, const ContNearBox& box, int k, Entry* best,
                        int* at) const {
  if (*at >= 0 && tree_.bound(k, box) > best->d) return;
  if (k >= tree_.leaf(0)) {
    const int j = k - tree_.leaf(0);
    if (j >= n_) return;
    Point2D pa{0.0, 0.0}, pb{0.0, 0.0};
    const double d = elemDistance(me, measured(b_[j]), &pa, &pb);
    if (*at < 0 || d < best->d || (d == best->d && j < *at)) {
      *best = Entry{pa, LinkRef{j + 1, pb}, d};
      *at = j;
    }
    return;
  }
  const double gl = tree_.bound(2 * k, box), gr = tree_.bound(2 * k + 1, box);
  nearest(me, box, gl <= gr ? 2 * k : 2 * k + 1, best, at);
  nearest(me, box, gl <= gr ? 2 * k + 1 : 2 * k, best, at);
}

double RingBound::chain(const ContourElement& e, const ContNearBox& box, Point2D* pointOut,
                        LinkRef* refOut) {
  const bool collect = tables.active;
  const Measured me = measured(e);
  Entry first{};
  int g = -1;
  nearest(me, box, 1, &first, &g);
  auto measure = [&](int j) {
    Point2D pa{0.0, 0.0}, pb{0.0, 0.0};
    const double d = elemDistance(me, measured(b_[j]), &pa, &pb);
    return Entry{pa, LinkRef{j + 1, pb}, d};
  };
  // After g: the candidates from g on, each measured where its bound lies below the reference
  // + kLinkMargin.
  std::vector<Entry> tail{first};
  double ref = first.d;
  for (int j = tree_.firstBelow(box, g + 1, ref + kLinkMargin); j < n_;
       j = tree_.firstBelow(box, j + 1, ref + kLinkMargin)) {
    const Entry c = measure(j);
    if (!(c.d < ref + kLinkMargin)) continue;
    ref = c.d;
    if (collect) {
      tail.push_back(c);
    } else {
      tail.back() = c;
    }
  }
  if (!collect) {
    if (pointOut != nullptr) *pointOut = tail.back().a;
    if (refOut != nullptr) *refOut = tail.back().ref;
    return ref;
  }
  // Before g: the candidates below F, with the reference known where it lies below the result
  // (low) and only known to lie at or above it otherwise.
  const double limit = ref + kLinkMargin;
  tables.points.clear();
  tables.refs.clear();
  tables.distances.clear();
  bool low = false;
  double v = 0.0;
  auto take = [&](const Entry& c) {
    if (c.d < ref) {
      low = true;
      v = c.d;
    } else {
      low = false;
    }
    if (c.d < limit) {
      tables.points.push_back(c.a);
      tables.refs.push_back(c.ref);
      tables.distances.push_back(c.d);
    }
  };
  if (g > 0) {
    take(measure(0));  // element 0 is always a candidate
    for (int j = tree_.firstBelow(box, 1, limit); j < g; j = tree_.firstBelow(box, j + 1, limit)) {
      const Entry c = measure(j);
      if (!(c.d < limit)) continue;  // a reference below the result keeps, one above stays above
      if (low && !(c.d < v + kLinkMargin)) continue;
      take(c);
    }
  }
  for (const Entry& c : tail) {
    if (c.d >= limit) continue;
    tables.points.push_back(c.a);
    tables.refs.push_back(c.ref);
    tables.distances.push_back(c.d);
  }
  std::size_t choice = 0;
  for (std::size_t i = 1; i < tables.points.size(); ++i) {
    if (linkElemOrder(e, tables.points[choice], tables.points[i]) == -1) choice = i;
  }
  Point2D lastA = tail.back().a;
  LinkRef lastRef = tail.back().ref;
  if (!tables.points.empty()) {
    lastA = tables.points[choice];
    lastRef = tables.refs[choice];
  }
  if (pointOut != nullptr) *pointOut = lastA;
  if (refOut != nullptr) *refOut = lastRef;
  return ref;
}

// The limit beyond which a distance is out of reach x (linkWithinReach), with room for rounding.
double beyondReach(double x) { return x + kLinkMargin + 1e-9 * (1.0 + std::fabs(x)); }

// linkFindNearFrom's rule for a part of an element: within reach, with the nearest point.
bool nearOnElem(const ContourElement& e, const Point2D& p, double x, Point2D* foot) {
  return linkWithinReach(contNearestOnElem(p, e, foot), x) != 0;
}
}  // namespace

int linkWithinReach(double d, double x) { return (x - d > -kLinkMargin) ? 1 : 0; }

// ---- link tables
// ------------------------------------------------------------------------------------

int linkTablesCreate() {
  try {
    tables.points.reserve(kLinkTableSize);
    tables.refs.reserve(kLinkTableSize);
    tables.distances.reserve(kLinkTableSize);
  } catch (...) {
    linkTablesFree();
    return -1;
  }
  tables.points.clear();
  tables.refs.clear();
  tables.distances.clear();
  tables.active = true;
  return 1;
}

void linkTablesFree() { tables = LinkTables{}; }

int linkTablesActive() { return tables.active ? 1 : 0; }

int linkTableCount() { return static_cast<int>(tables.points.size()); }

// ---- distances
// --------------------------------------------------------------------------------------

int linkArgMin(const double* values, int count) {
  int choice = 0;
  for (int i = 1; i < count; ++i) {
    if (values[i] <= values[choice] - kLinkMargin) choice = i;
  }
  return choice;
}

namespace {
// linkElemDistance of two elements with their windows.
double elemDistance(const Measured& ma, const Measured& mb, Point2D* pointA, Point2D* pointB) {
  const ContourElement& a = *ma.e;
  const ContourElement& b = *mb.e;
  if (!isLineOrArc(a) || !isLineOrArc(b)) return 0.0;
  if (contElemClosed(a) != 0) {
    const Candidate c = pointCandidate(contElemStart(a), mb, true);
    *pointA = c.a;
    *pointB = c.b;
    return c.d;
  }
  if (contElemClosed(b) != 0) {
    const Candidate c = pointCandidate(contElemStart(b), ma, false);
    *pointA = c.a;
    *pointB = c.b;
    return c.d;
  }
  // A line and an arc are measured with the line first, so its points lead the candidates.
  const bool swap = a.type == kContArc && b.type == kContLine;
  const Measured& mu = swap ? mb : ma;
  const Measured& mv = swap ? ma : mb;
  const ContourElement& u = *mu.e;
  const ContourElement& v = *mv.e;
  CandidateList cands;
  cands.push(pointCandidate(contElemStart(u), mv, true));
  cands.push(pointCandidate(contElemStart(v), mu, false));
  cands.push(pointCandidate(contElemEnd(v), mu, false));
  cands.push(pointCandidate(contElemEnd(u), mv, true));
  if (u.type == kContLine && v.type == kContArc) lineArcCandidates(u, v, &cands);
  if (u.type == kContArc && v.type == kContArc) {
    arcArcCandidates(u, mu.window, v, mv.window, &cands);
  }
  double ds[8];
  for (int i = 0; i < cands.count; ++i) ds[i] = cands.items[i].d;
  const Candidate& best = cands.items[linkArgMin(ds, cands.count)];
  *pointA = swap ? best.b : best.a;
  *pointB = swap ? best.a : best.b;
  return best.d;
}
}  // namespace

double linkElemDistance(const ContourElement& a, const ContourElement& b, Point2D* pointA,
                        Point2D* pointB) {
  if (!isLineOrArc(a) || !isLineOrArc(b)) return 0.0;
  return elemDistance(measured(a), measured(b), pointA, pointB);
}

int linkElemOrder(const ContourElement& e, const Point2D& p, const Point2D& q) {
  double vp = 0.0, vq = 0.0;
  if (e.type == kContLine) {
    const Point2D s = contElemStart(e);
    vp = contDistance(s, p);
    vq = contDistance(s, q);
  } else if (e.type == kContArc) {
    const double twoPi = 2.0 * std::numbers::pi;
    const Point2D c = contArcCentre(e), s = contArcStart(e);
    const double a0 = std::atan2(s.y - c.y, s.x - c.x);
    auto along = [&](const Point2D& r) {
      double t = (std::atan2(r.y - c.y, r.x - c.x) - a0) * (e.dir < 0 ? -1.0 : 1.0);
      t = std::fmod(t, twoPi);
      if (t < 0.0) t += twoPi;
      return t;
    };
    vp = along(p);
    vq = along(q);
  } else {
    return 0;
  }
  if (std::fabs(vq - vp) < 0.0001) return 0;
  return (vq - vp <= -kLinkMargin) ? -1 : 1;
}

double linkContourDistance(const ContourElement& e, const ContourElement* b, int n,
                           Point2D* pointOut, LinkRef* refOut) {
  if (b == nullptr || n <= 0) return 0.0;
  const bool collect = tables.active;
  if (collect) {
    tables.points.clear();
    tables.refs.clear();
    tables.distances.clear();
  }
  double ref = 0.0;
  Point2D lastA{0.0, 0.0};
  LinkRef lastRef{1, {0.0, 0.0}};
  // An element of b whose box lies at least the last candidate's distance + kLinkMargin from e's
  // box cannot be a candidate: every distance measured lies between a point of e and a point of
  // the other element (within the tolerances the boxes are widened by), so it is passed over
  // without measuring.
  const bool boxed = isLineOrArc(e);
  const double slack = 4.0 * pockEngine().contTol + 1e-6;
  const ElemBox eBox = boxed ? elemBox(e, slack) : ElemBox{};
  const Measured me = measured(e);
  for (int j = 0; j < n; ++j) {
    if (j > 0 && boxed && isLineOrArc(b[j]) &&
        boxGap(eBox, elemBox(b[j], 0.0)) >= ref + kLinkMargin) {
      continue;
    }
    Point2D pa{0.0, 0.0}, pb{0.0, 0.0};
    const double d = elemDistance(me, measured(b[j]), &pa, &pb);
    if (j > 0 && !(d < ref + kLinkMargin)) continue;
    ref = d;
    lastA = pa;
    lastRef = LinkRef{j + 1, pb};
    if (!collect) continue;
    if (static_cast<int>(tables.points.size()) >= kLinkTableSize) {
      pockMessage(kLinkCodeTablesFull);
      tables.points.back() = pa;
      tables.refs.back() = lastRef;
      tables.distances.back() = d;
    } else {
      tables.points.push_back(pa);
      tables.refs.push_back(lastRef);
      tables.distances.push_back(d);
    }
  }
  if (collect) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < tables.points.size(); ++i) {
      if (tables.distances[i] >= ref + kLinkMargin) continue;
      tables.points[kept] = tables.points[i];
      tables.refs[kept] = tables.refs[i];
      tables.distances[kept] = tables.distances[i];
      ++kept;
    }
    tables.points.resize(kept);
    tables.refs.resize(kept);
    tables.distances.resize(kept);
    std::size_t choice = 0;
    for (std::size_t i = 1; i < kept; ++i) {
      if (linkElemOrder(e, tables.points[choice], tables.points[i]) == -1) choice = i;
    }
    if (kept > 0) {
      lastA = tables.points[choice];
      lastRef = tables.refs[choice];
    }
  }
  if (pointOut != nullptr) *pointOut = lastA;
  if (refOut != nullptr) *refOut = lastRef;
  return ref;
}

double linkContoursNearest(const ContourElement* a, int na, const ContourElement* b, int nb,
                           Point2D* pointA, Point2D* pointB) {
  if (a == nullptr || b == nullptr || na <= 0 || nb <= 0) return 0.0;
  double best = 0.0;
  RingBound bound(b, nb);
  for (int i = 0; i < na; ++i) {
    if (i > 0 && bound.above(a[i], best)) continue;  // cannot come below best
    Point2D p{0.0, 0.0};
    LinkRef r{};
    const double d = bound.distance(a[i], &p, &r);
    if (i == 0 || d < best) {
      best = d;
      if (pointA != nullptr) *pointA = p;
      if (pointB != nullptr) *pointB = r.point;
    }
  }
  return best;
}

double linkContoursMinDistance(const ContourElement* a, int na, const ContourElement* b, int nb) {
  return linkContoursNearest(a, na, b, nb, nullptr, nullptr);
}

// ---- searches along a ring
// --------------------------------------------------------------------------

int linkSearchForward(const ContourElement* a, int na, const ContourElement* b, int nb,
                      const LinkRef& from, const LinkRef& entry, double x, LinkRef* exitOut,
                      LinkRef* entryOut) {
  if (entry.element != 0) {
    pockMessage(kPockCodeNotRealised);
    return 0;
  }
  if (a == nullptr || b == nullptr || na <= 0 || nb <= 0) return 0;
  Point2D p{0.0, 0.0};
  const int c = resolveElement(a, na, from, &p);
  Point2D pt{0.0, 0.0};
  LinkRef ref{};
  double d = linkContourDistance(partOf(a[c], p, 1), b, nb, &pt, &ref);
  if (linkWithinReach(d, x) != 0) {
    *exitOut = LinkRef{c + 1, pt};
    *entryOut = ref;
    return 1;
  }
  bool hit = false;
  double bestD = 0.0;
  int examined = 0;
  RingBound bound(b, nb);
  const double beyond = beyondReach(x);
  auto scan = [&](int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
      if (hit && ++examined > 20) return;
      if (bound.above(a[i], beyond)) continue;  // out of reach
      d = bound.distance(a[i], &pt, &ref);
      if (linkWithinReach(d, x) == 0) continue;
      if (!hit || d < 0.9 * bestD) {
        hit = true;
        bestD = d;
        *exitOut = LinkRef{i + 1, pt};
        *entryOut = ref;
      }
    }
  };
  scan(c + 1, na);
  if (!hit) scan(0, c);
  if (hit) return 1;
  if (contSamePoint(p, contElemStart(a[c])) != 0) return 0;
  d = linkContourDistance(partOf(a[c], p, 2), b, nb, &pt, &ref);
  if (linkWithinReach(d, x) == 0) return 0;
  *exitOut = LinkRef{c + 1, pt};
  *entryOut = ref;
  return 1;
}

int linkSearchBounded(const ContourElement* a, int na, const ContourElement* b, int nb,
                      const LinkRef& from, const LinkRef& entry, double x, double* best,
                      LinkRef* exitOut, LinkRef* entryOut) {
  if (entry.element != 0) {
    pockMessage(kPockCodeNotRealised);
    return 0;
  }
  if (a == nullptr || b == nullptr || best == nullptr || na <= 0 || nb <= 0) return 0;
  Point2D p{0.0, 0.0};
  const int c = resolveElement(a, na, from, &p);
  Point2D pt{0.0, 0.0};
  LinkRef ref{};
  const ContourElement first = partOf(a[c], p, 1);
  RingBound bound(b, nb);
  const double d0 = bound.distance(first, &pt, &ref);
  bool hit = false;
  double walked = 0.0, walkedAtHit = 0.0, rest = 0.0;
  if (linkWithinReach(d0, x) != 0) {
    hit = true;
    *exitOut = LinkRef{c + 1, pt};
    *entryOut = ref;
  }
  double m = d0;
  walked = contElemLengthTo(first, pt, &rest);
  if (walked > *best) return -1;
  walkedAtHit = walked;
  std::vector<int> order;
  for (int i = c + 1; i < na; ++i) order.push_back(i);
  for (int i = 0; i < c; ++i) order.push_back(i);
  for (const int i : order) {
    const double d = bound.distance(a[i], &pt, &ref);
    if (hit && d - m > -kLinkMargin) break;
    double restHere = 0.0;
    walked += rest + contElemLengthTo(a[i], pt, &restHere);
    rest = restHere;
    if (d < m) m = d;
    if (walked > *best) return -1;
    if (linkWithinReach(d, x) != 0) {
      hit = true;
      walkedAtHit = walked;
      *exitOut = LinkRef{i + 1, pt};
      *entryOut = ref;
    }
  }
  if (!hit && contSamePoint(p, contElemStart(a[c])) == 0) {
    const ContourElement before = partOf(a[c], p, 2);
    const double d = bound.distance(before, &pt, &ref);
    walked += rest + contElemLengthTo(before, pt, nullptr);
    if (walked > *best) return -1;
    if (linkWithinReach(d, x) != 0) {
      hit = true;
      walkedAtHit = walked;
      *exitOut = LinkRef{c + 1, pt};
      *entryOut = ref;
    }
  }
  if (!hit) return 0;
  *best = walkedAtHit;
  return 1;
}

int linkSearchBranch(const ContourElement* a, int na, const ContourElement* b, int nb, int child,
                     const LinkStackEntry& stackEntry, const LinkRef& entry, double x,
                     LinkRef* exitOut, LinkRef* entryOut) {
  if (entry.element != 0) {
    pockMessage(kPockCodeNotRealised);
    return 0;
  }
  if (a == nullptr || b == nullptr || na <= 0 || nb <= 0) return 0;
  LinkRef f{}, t{};
  linkResolveEndpoint(stackEntry.from, a, na, &f);
  linkResolveEndpoint(stackEntry.to, a, na, &t);
  if (f.element < 1 || f.element > na || t.element < 1 || t.element > na) {
    return linkSearchForward(a, na, b, nb, stackEntry.to, entry, x, exitOut, entryOut);
  }
  // A point at an element's start belongs to the end of the one before; one at an element's end
  // to the start of the one after.
  if (contSamePoint(f.point, contElemStart(a[f.element - 1])) != 0) {
    f.element = f.element == 1 ? na : f.element - 1;
  }
  if (contSamePoint(t.point, contElemEnd(a[t.element - 1])) != 0) {
    t.element = t.element == na ? 1 : t.element + 1;
  }
  // A complete loop (start and end at one point) is walked a full turn; otherwise the walk ends
  // with the element of the start.
  const bool complete = contSamePoint(f.point, t.point) != 0;
  int k = t.element;
  for (int walkedElems = 0; walkedElems < na; ++walkedElems) {
    ContourElement e = a[k - 1];
    const bool last = !complete && k == f.element;
    if (e.tag == child) {
      if (walkedElems == 0) e = partOf(e, t.point, 2);
      if (last) e = partOf(e, f.point, 1);
      const Point2D end = contElemEnd(e);
      LinkRef near{};
      if (linkFindNearFrom(b, nb, LinkRef{0, {0.0, 0.0}}, end, x, &near) == 1) {
        *exitOut = LinkRef{k, end};
        *entryOut = near;
        return 1;
      }
    }
    if (last) break;
    k = k == 1 ? na : k - 1;
  }
  return linkSearchForward(a, na, b, nb, stackEntry.to, entry, x, exitOut, entryOut);
}

int linkFindNearFrom(const ContourElement* k, int n, const LinkRef& ref, const Point2D& p, double x,
                     LinkRef* refOut) {
  if (k == nullptr || n <= 0) return 0;
  LinkRef r{};
  linkResolveEndpoint(ref, k, n, &r);
  int e = r.element;  // element number from 1 holding r's point
  if (e < 1) e = 1;
  if (e > n) e = n;
  Point2D foot{0.0, 0.0};
  if (nearOnElem(partOf(k[e - 1], r.point, 1), p, x, &foot)) {
    *refOut = LinkRef{e, foot};
    return 1;
  }
  for (int i = e; i < n; ++i) {
    if (nearOnElem(k[i], p, x, &foot)) {
      *refOut = LinkRef{i + 1, foot};
      return 1;
    }
  }
  if (contIsClosed(k, n) != 0 && contSamePoint(r.point, p) == 0) {
    for (int i = 0; i < e - 1; ++i) {
      if (nearOnElem(k[i], p, x, &foot)) {
        *refOut = LinkRef{i + 1, foot};
        return 1;
      }
    }
  }
  if (contSamePoint(r.point, contElemStart(k[e - 1])) == 0 &&
      nearOnElem(partOf(k[e - 1], r.point, 2), p, x, &foot)) {
    *refOut = LinkRef{e, foot};
    return 1;
  }
  return 0;
}

void linkSearchResetState() { linkTablesFree(); }

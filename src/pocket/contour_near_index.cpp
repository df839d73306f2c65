// contour_near_index.cpp - the box tree of contour_near_index.h: element boxes widened by the
// tolerances of contNearestOnElem, split at the median of their centres along the longer side, and
// searched depth first, the nearer child first, passing over what lies farther than the best.
#include "pocket/contour_near_index.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "pocket/contour_geom.h"
#include "pocket/engine_state.h"

namespace {
// Elements per leaf.
constexpr int kLeafSize = 8;
// Coordinates beyond this are answered by the scan: their squares would leave the doubles.
constexpr double kMaxCoordinate = 1e100;
// Relative allowance for the rounding of the distances and boxes (far above it: a double carries
// 16 digits).
constexpr double kRoundingSlack = 1e-9;
// The slack of the arc window test, as arc length (isectPointOnArc), and the scale below which
// the segment test doubles contTol (isectPointOnSegment).
constexpr double kArcWindowSlack = 1e-4;
constexpr double kSlackScaleLimit = 5.0;

bool finite(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

bool elementBoundable(const ContourElement& e) {
  if (e.type != kContLine && e.type != kContArc) return false;
  const double v[7] = {e.p0, e.p1, e.p2, e.p3, e.p4, e.p5, e.radius};
  const int used = e.type == kContLine ? 4 : 7;
  for (int k = 0; k < used; ++k) {
    if (!finite(v[k])) return false;
  }
  return true;
}

void boxAdd(ContNearBox* b, const Point2D& q) {
  b->minX = std::fmin(b->minX, q.x);
  b->minY = std::fmin(b->minY, q.y);
  b->maxX = std::fmax(b->maxX, q.x);
  b->maxY = std::fmax(b->maxY, q.y);
}

void boxJoin(ContNearBox* b, const ContNearBox& o) {
  b->minX = std::fmin(b->minX, o.minX);
  b->minY = std::fmin(b->minY, o.minY);
  b->maxX = std::fmax(b->maxX, o.maxX);
  b->maxY = std::fmax(b->maxY, o.maxY);
}

// The point on the circle of the arc's radius in the direction of q from the centre: an arc whose
// end points lie off its circle is still measured on the circle. False when q is the centre.
bool onCircleToward(const ContourElement& arc, const Point2D& q, Point2D* out) {
  const double dx = q.x - arc.p0, dy = q.y - arc.p1;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0.0)) return false;
  const double r = std::fabs(arc.radius);
  *out = Point2D{arc.p0 + r * dx / len, arc.p1 + r * dy / len};
  return true;
}

// Where contNearestOnElem may put the foot of an element, widened so that its distance to any
// point is at most that foot's distance:
// - a line: the perpendicular foot when the segment test accepts it, which reaches at most 10 b
//   beyond an end along the dominant axis (b = contTol, doubled below scale 5), or an end;
// - an arc: an end, or a point of the line through the centre on the circle whose angle the
//   window test accepts (at most 0.0001 of arc beyond an end), off the circle by up to
//   3 |r| isectTol where that line is nearly horizontal (its y is interpolated); the box takes the
//   circle's points at the ends' angles and its extremes inside the window.
ContNearBox elementBox(const ContourElement& e, double lineSlack, double isectTol,
                       double rounding) {
  Point2D lo{0.0, 0.0}, hi{0.0, 0.0};
  contElemBox(e, &lo, &hi);
  ContNearBox b{lo.x, lo.y, hi.x, hi.y};
  double margin = lineSlack;
  if (e.type == kContArc) {
    const double r = std::fabs(e.radius);
    Point2D q{0.0, 0.0};
    const bool startOk = onCircleToward(e, contElemStart(e), &q);
    if (startOk) boxAdd(&b, q);
    const bool endOk = onCircleToward(e, contElemEnd(e), &q);
    if (endOk) boxAdd(&b, q);
    if (!startOk || !endOk) {
      boxAdd(&b, Point2D{e.p0 - r, e.p1 - r});
      boxAdd(&b, Point2D{e.p0 + r, e.p1 + r});
    }
    margin += 2.0 * kArcWindowSlack + 4.0 * (r + 1.0) * isectTol;
  }
  margin += rounding;
  return ContNearBox{b.minX - margin, b.minY - margin, b.maxX + margin, b.maxY + margin};
}

double boxDistance(const ContNearBox& b, const Point2D& p) {
  const double dx = std::fmax(std::fmax(b.minX - p.x, p.x - b.maxX), 0.0);
  const double dy = std::fmax(std::fmax(b.minY - p.y, p.y - b.maxY), 0.0);
  return std::sqrt(dx * dx + dy * dy);
}

struct Builder {
  ContourNearIndex* index;
  std::vector<Point2D> centres;

  // The node over order[lo, hi): returns its position.
  int build(int lo, int hi) {
    const int at = static_cast<int>(index->nodes.size());
    index->nodes.push_back(ContNearNode{});
    ContNearBox box = index->boxes[static_cast<std::size_t>(index->order[lo])];
    for (int k = lo + 1; k < hi; ++k) {
      boxJoin(&box, index->boxes[static_cast<std::size_t>(index->order[k])]);
    }
    if (hi - lo <= kLeafSize) {
      index->nodes[static_cast<std::size_t>(at)] = ContNearNode{box, lo, hi - lo, -1};
      return at;
    }
    const bool alongX = box.maxX - box.minX >= box.maxY - box.minY;
    const int mid = lo + (hi - lo) / 2;
    auto key = [&](int i) {
      const Point2D& c = centres[static_cast<std::size_t>(i)];
      return alongX ? c.x : c.y;
    };
    std::nth_element(index->order.begin() + lo, index->order.begin() + mid,
                     index->order.begin() + hi, [&](int a, int b) {
                       const double ka = key(a), kb = key(b);
                       return ka < kb || (ka == kb && a < b);
                     });
    build(lo, mid);
    const int right = build(mid, hi);
    index->nodes[static_cast<std::size_t>(at)] = ContNearNode{box, -1, 0, right};
    return at;
  }
};

bool pointUsable(const Point2D& p) { return finite(p.x) && finite(p.y); }

// The slack of the segment test: contTol, doubled below scale 5.
double segmentSlack() {
  const PockEngine& eng = pockEngine();
  return std::fabs(eng.contTol) * (eng.scaleFactor < kSlackScaleLimit ? 2.0 : 1.0);
}
}  // namespace

int contNearEnvelope(const ContourElement& e, ContNearBox* box) {
  if (!elementBoundable(e)) return 0;
  double extent = std::fmax(std::fmax(std::fabs(e.p0), std::fabs(e.p1)),
                            std::fmax(std::fabs(e.p2), std::fabs(e.p3)));
  if (e.type == kContArc) {
    extent = std::fmax(extent, std::fmax(std::fabs(e.p4), std::fabs(e.p5)));
    extent = std::fmax(extent, std::fabs(e.p0) + std::fabs(e.p1) + std::fabs(e.radius));
  }
  *box = elementBox(e, 16.0 * segmentSlack(), std::fabs(pockEngine().isectTol),
                    kRoundingSlack * (1.0 + 2.0 * extent));
  return 1;
}

int contNearIndexBuild(ContourNearIndex* index, const ContourElement* elements, int n) {
  index->elements = elements;
  index->n = elements == nullptr || n < 0 ? 0 : n;
  index->scan = true;
  index->nodes.clear();
  index->order.clear();
  index->boxes.clear();
  if (index->n < kContNearIndexMinElems) return 0;
  double extent = 0.0;
  for (int i = 0; i < n; ++i) {
    const ContourElement& e = elements[i];
    if (!elementBoundable(e)) return 0;
    const double v[7] = {e.p0, e.p1, e.p2, e.p3, e.p4, e.p5, std::fabs(e.radius)};
    const int used = e.type == kContLine ? 4 : 7;
    for (int k = 0; k < used; ++k) extent = std::fmax(extent, std::fabs(v[k]));
  }
  // An arc's box reaches its radius beyond its centre.
  extent *= 2.0;
  const PockEngine& eng = pockEngine();
  const double lineSlack = 16.0 * segmentSlack();
  const double rounding = kRoundingSlack * (1.0 + extent);
  try {
    const auto count = static_cast<std::size_t>(n);
    index->boxes.resize(count);
    index->order.resize(count);
    Builder builder{index, std::vector<Point2D>(count)};
    for (int i = 0; i < n; ++i) {
      const ContNearBox box = elementBox(elements[i], lineSlack, std::fabs(eng.isectTol), rounding);
      index->boxes[static_cast<std::size_t>(i)] = box;
      builder.centres[static_cast<std::size_t>(i)] =
          Point2D{(box.minX + box.maxX) / 2.0, (box.minY + box.maxY) / 2.0};
      index->order[static_cast<std::size_t>(i)] = i;
    }
    index->nodes.reserve(2 * count / kLeafSize + 2);
    builder.build(0, n);
  } catch (const std::bad_alloc&) {
    index->nodes.clear();
    index->order.clear();
    index->boxes.clear();
    return 0;
  }
  index->scan = false;
  return 1;
}

double contNearIndexNearestElem(const ContourNearIndex& index, const Point2D& p, Point2D* foot,
                                int* where) {
  if (index.scan || !pointUsable(p)) {
    return contNearestElem(p, index.elements, index.n, foot, where);
  }
  // The rounding of p's own distances.
  const double slack = kRoundingSlack * (1.0 + std::fabs(p.x) + std::fabs(p.y));
  double best = 0.0;
  int bestAt = -1;
  Point2D bestFoot{0.0, 0.0};
  // A node is passed over only when its lower bound exceeds the best distance so far: every
  // element whose distance equals the minimum is measured, and the first of them wins.
  auto passOver = [&](const ContNearBox& box) {
    return bestAt >= 0 && boxDistance(box, p) - slack > best;
  };
  std::array<int, 128> stack{};
  int top = 0;
  stack[static_cast<std::size_t>(top++)] = 0;
  while (top > 0) {
    const int at = stack[static_cast<std::size_t>(--top)];
    const ContNearNode& node = index.nodes[static_cast<std::size_t>(at)];
    if (passOver(node.box)) continue;
    if (node.count > 0) {
      for (int k = node.first; k < node.first + node.count; ++k) {
        const int i = index.order[static_cast<std::size_t>(k)];
        if (passOver(index.boxes[static_cast<std::size_t>(i)])) continue;
        Point2D f{0.0, 0.0};
        const double d = contNearestOnElem(p, index.elements[i], &f);
        if (bestAt < 0 || d < best || (d == best && i < bestAt)) {
          best = d;
          bestAt = i;
          bestFoot = f;
        }
      }
      continue;
    }
    const int left = at + 1;  // the left subtree follows its parent
    const int right = node.right;
    const double dl = boxDistance(index.nodes[static_cast<std::size_t>(left)].box, p);
    const double dr = boxDistance(index.nodes[static_cast<std::size_t>(right)].box, p);
    // The nearer child is searched first (pushed last).
    if (dl <= dr) {
      stack[static_cast<std::size_t>(top++)] = right;
      stack[static_cast<std::size_t>(top++)] = left;
    } else {
      stack[static_cast<std::size_t>(top++)] = left;
      stack[static_cast<std::size_t>(top++)] = right;
    }
  }
  *foot = bestFoot;
  *where = bestAt;
  return best;
}

double contNearIndexMinDistance(const ContourNearIndex& index, const Point2D& p) {
  if (index.n <= 0 || index.elements == nullptr) return 0.0;
  Point2D foot{0.0, 0.0};
  int at = 0;
  return contNearIndexNearestElem(index, p, &foot, &at);
}

// level_clearance.cpp - the walked tool's clearance against a level's walls and triangles, over a
// fine grid of cells whose boxes let a query pass over whole cells that cannot come nearer.
//
// Why the answers equal those of the bucket scan. The scan visits the bucket's elements in order
// and measures an element unless beyond(e, p, L) holds, L being the lesser of the best so far and
// the caller's bound; L only falls during a query. beyond is monotone: an element beyond at L is
// beyond at every lower L, and an element whose box contains another's, with at least its
// allowance, is beyond wherever the larger one is (every step of the test - the gaps to the box,
// their squares and sums, the roots and differences - only grows or only falls with its inputs,
// also in floating point). So a cell whose box of elements, with their largest allowance, is
// beyond at the current L holds no element the scan would measure from here on; the elements
// outside the window of cells about p lie farther than the reach of the bound (with a margin far
// above rounding) and are beyond too. The query visits the rest in element order, keeps only the
// elements of the bucket that holds p, and tests and measures each exactly as the scan does: the
// same elements are measured in the same order, with the same early ends.
#include "zlevel/level_clearance.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "framework/messages.h"
#include "geometry/kont2d.h"
#include "geometry/lists.h"
#include "model/cutter_shape.h"
#include "model/facet_distance.h"

namespace {

// A node counts as free or blocked by the raster only when its height lies beyond this.
constexpr double kLevelTol = 0.00001;
// A touching point this near the plan position of the tool's lowest point lies straight below it.
constexpr double kStraightBelow = 1e-7;
// Sides of the reach's bucket grid, and of the fine grid.
constexpr int kCoarseSide = 400;
constexpr int kFineSide = 2048;
// The fine cells hold about this many elements' spacings on a side, and the reach's window about
// this many cells at most on a side.
constexpr double kFineSpacings = 4.0;
constexpr double kFineCellsPerReach = 16.0;
// The fine grid's lists hold at most this many entries per element plus this many per cell (a
// sound part's elements each meet a few cells).
constexpr std::uint64_t kFineEntriesPerElem = 64;
constexpr std::uint64_t kFineEntriesPerCell = 4;
// The window about p reaches this share of the bucket grid's cell further than the bound needs.
constexpr double kWindowMargin = 0.01;

// floor(v) clamped to [0, last]; 0 for a value that is not a number.
int floorIndex(double v, int last) {
  const double f = std::floor(v);
  if (!(f > 0.0)) return 0;
  return f >= last ? last : static_cast<int>(f);
}

double allowanceAt(const RecList* table, int i) {
  if (table == nullptr || table->items == nullptr || i < 0 || i >= table->count) return 0.0;
  return static_cast<const PtrValPair*>(table->items)[i].value;
}

bool finiteElem(const LevelClearance::Elem& e) {
  return std::isfinite(e.x0) && std::isfinite(e.y0) && std::isfinite(e.z0) && std::isfinite(e.x1) &&
         std::isfinite(e.y1) && std::isfinite(e.z1) && std::isfinite(e.allowance);
}

Point2D unit(double x, double y) {
  const double n = std::hypot(x, y);
  return n > 1e-12 ? Point2D{x / n, y / n} : Point2D{0.0, 0.0};
}

}  // namespace

LevelClearance::LevelClearance(const CollCtx* ctx, const WalkTool* tool, const WalkParams* params,
                               double reach)
    : ctx_(ctx), tool_(*tool), z_(params->z), reach_(reach) {
  const bool tables = params->mode != 0 && params->noAllowance == 0;
  wallTable_ = tables ? ctx->wallAllowances : nullptr;
  triTable_ = tables ? ctx->triAllowances : nullptr;
  const Kont2D* walls = ctx->walls;
  nWalls_ = walls != nullptr && walls->segments != nullptr ? walls->count : 0;
  const Tri3List* tris = ctx->triangles;
  nTris_ = tool->type != kCutterFlat && tris != nullptr && tris->items != nullptr ? tris->count : 0;
  // A horizontal triangle at the height the tool stands on (within the raster's tolerance) is a
  // floor, never a side: it holds the tool at the level and bounds no area.
  rest_ = tool->type == kCutterBall ? tool->radius : tool->cornerRadius;
  const int ids = nWalls_ + nTris_;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300, amax = 0.0;
  Elem e{};
  for (int id = 0; id < ids; ++id) {
    if (stopAsked()) return;
    if (!elemAt(id, &e)) continue;
    x0 = std::min(x0, e.x0), y0 = std::min(y0, e.y0);
    x1 = std::max(x1, e.x1), y1 = std::max(y1, e.y1), amax = std::max(amax, e.allowance);
  }
  if (x0 > x1) return;  // no query measures anything
  any_ = true;
  // The bucket grid of the reach, as the scan builds it: its cells decide which elements a query
  // may measure.
  grow_ = tool_.radius + amax + reach_;
  cx0_ = x0 - grow_;
  cy0_ = y0 - grow_;
  ccols_ = floorIndex(((x1 + grow_) - cx0_) / grow_, kCoarseSide - 1) + 1;
  crows_ = floorIndex(((y1 + grow_) - cy0_) / grow_, kCoarseSide - 1) + 1;

  // The fine grid over the elements with finite boxes; the others (none on a sound part) go to
  // one more cell that every query visits.
  double fx0 = 1e300, fy0 = 1e300, fx1 = -1e300, fy1 = -1e300;
  int finite = 0;
  amax_ = 0.0;
  for (int id = 0; id < ids; ++id) {
    if (stopAsked()) {
      abandon();
      return;
    }
    if (!elemAt(id, &e) || !finiteElem(e)) continue;
    ++finite;
    fx0 = std::min(fx0, e.x0), fy0 = std::min(fy0, e.y0);
    fx1 = std::max(fx1, e.x1), fy1 = std::max(fy1, e.y1);
    amax_ = std::max(amax_, e.allowance);
  }
  if (finite == 0) fx0 = fy0 = fx1 = fy1 = 0.0;
  const double w = fx1 - fx0, h = fy1 - fy0;
  const double spacing = std::sqrt(std::max(w * h, 0.0) / std::max(finite, 1));
  double size = std::clamp(kFineSpacings * spacing, grow_ / kFineCellsPerReach, grow_);
  size = std::max({size, w / (kFineSide - 1), h / (kFineSide - 1)});
  if (!(size > 0.0) || !std::isfinite(size)) size = 1.0;
  size_ = size;
  fx0_ = fx0;
  fy0_ = fy0;
  fcols_ = floorIndex(w / size_, kFineSide - 1) + 1;
  frows_ = floorIndex(h / size_, kFineSide - 1) + 1;
  // A pile of copies of one large face would put every copy in each of thousands of cells
  // (gigabytes): the cells are widened until the lists stay within the bound. Any cell size
  // gives the same answers (see the opening), only the share of elements passed over changes.
  for (;;) {
    std::uint64_t entries = 0;
    for (int id = 0; id < ids; ++id) {
      if (stopAsked()) {
        abandon();
        return;
      }
      if (!elemAt(id, &e) || !finiteElem(e)) continue;
      entries += static_cast<std::uint64_t>(fineCol(e.x1) - fineCol(e.x0) + 1) *
                 static_cast<std::uint64_t>(fineRow(e.y1) - fineRow(e.y0) + 1);
    }
    const std::uint64_t bound = kFineEntriesPerElem * static_cast<std::uint64_t>(ids) +
                                kFineEntriesPerCell * static_cast<std::uint64_t>(fcols_) * frows_;
    if (entries <= bound || (fcols_ == 1 && frows_ == 1)) break;
    size_ *= 2.0;
    fcols_ = floorIndex(w / size_, kFineSide - 1) + 1;
    frows_ = floorIndex(h / size_, kFineSide - 1) + 1;
  }
  const std::size_t cells = static_cast<std::size_t>(fcols_) * frows_;
  const std::size_t odd = cells;  // the cell of the elements without a finite box
  start_.assign(cells + 2, 0);
  auto each = [&](const Elem& e, auto visit) {
    if (!finiteElem(e)) {
      visit(odd);
      return;
    }
    const int c0 = fineCol(e.x0), c1 = fineCol(e.x1);
    const int r0 = fineRow(e.y0), r1 = fineRow(e.y1);
    // A copy of a large face covers many cells: the rows of its cells are polled as well.
    for (int r = r0; r <= r1 && !stopAsked(); ++r)
      for (int c = c0; c <= c1; ++c) visit(static_cast<std::size_t>(r) * fcols_ + c);
  };
  for (int id = 0; id < ids && !stopped_; ++id)
    if (elemAt(id, &e)) each(e, [&](std::size_t cell) { ++start_[cell + 1]; });
  if (stopped_) {
    abandon();
    return;
  }
  for (std::size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
  items_.resize(static_cast<std::size_t>(start_.back()));
  boxes_.assign(cells + 1,
                CellBox{1e300, 1e300, 1e300, -1e300, -1e300, -1e300, -1e300, false, false, false});
  boxes_[odd].open = true;
  {
    std::vector<std::int32_t> fill(start_.begin(), start_.end() - 1);
    for (int id = 0; id < ids && !stopped_; ++id) {
      if (!elemAt(id, &e)) continue;
      each(e, [&](std::size_t cell) {
        items_[static_cast<std::size_t>(fill[cell]++)] = id;
        CellBox& b = boxes_[cell];
        b.x0 = std::min(b.x0, e.x0), b.y0 = std::min(b.y0, e.y0), b.z0 = std::min(b.z0, e.z0);
        b.x1 = std::max(b.x1, e.x1), b.y1 = std::max(b.y1, e.y1), b.z1 = std::max(b.z1, e.z1);
        b.allowance = std::max(b.allowance, e.allowance);
        (e.triangle ? b.triangles : b.walls) = true;
      });
    }
  }
  if (stopped_) abandon();
}

bool LevelClearance::stopAsked() {
  if (!stopped_ && msgReadPoll(&polls_)) stopped_ = true;
  return stopped_;
}

void LevelClearance::abandon() {
  any_ = false;
  start_.clear();
  items_.clear();
  boxes_.clear();
}

bool LevelClearance::elemAt(int id, Elem* e) const {
  if (id < nWalls_) {
    const Seg2D& g = ctx_->walls->segments[id];
    *e = Elem{std::min(g.x1, g.x2),
              std::min(g.y1, g.y2),
              0.0,
              std::max(g.x1, g.x2),
              std::max(g.y1, g.y2),
              0.0,
              allowanceAt(wallTable_, id),
              id,
              false};
    return true;
  }
  const int i = id - nWalls_;
  const Tri3D& t = ctx_->triangles->items[i];
  const double a = allowanceAt(triTable_, i);
  if (t.v[0].z == t.v[1].z && t.v[1].z == t.v[2].z && t.v[0].z < z_ &&
      std::fabs(z_ - t.v[0].z - (rest_ + a)) <= kLevelTol) {
    return false;
  }
  *e = Elem{std::min({t.v[0].x, t.v[1].x, t.v[2].x}),
            std::min({t.v[0].y, t.v[1].y, t.v[2].y}),
            std::min({t.v[0].z, t.v[1].z, t.v[2].z}),
            std::max({t.v[0].x, t.v[1].x, t.v[2].x}),
            std::max({t.v[0].y, t.v[1].y, t.v[2].y}),
            std::max({t.v[0].z, t.v[1].z, t.v[2].z}),
            a,
            i,
            true};
  return true;
}

LevelClearance::Elem LevelClearance::elem(int id) const {
  Elem e{};
  elemAt(id, &e);
  return e;
}

int LevelClearance::fineCol(double x) const { return floorIndex((x - fx0_) / size_, fcols_ - 1); }
int LevelClearance::fineRow(double y) const { return floorIndex((y - fy0_) / size_, frows_ - 1); }
int LevelClearance::coarseCol(double x) const { return floorIndex((x - cx0_) / grow_, ccols_ - 1); }
int LevelClearance::coarseRow(double y) const { return floorIndex((y - cy0_) / grow_, crows_ - 1); }

bool LevelClearance::inCoarse(const Elem& e, int col, int row) const {
  return coarseCol(e.x0 - grow_) <= col && col <= coarseCol(e.x1 + grow_) &&
         coarseRow(e.y0 - grow_) <= row && row <= coarseRow(e.y1 + grow_);
}

LevelClearanceAt LevelClearance::at(const Point2D& p, double stopBelow) const {
  LevelClearanceAt c;
  c.hi = reach_;
  if (!any_) return c;
  // The element that settled the last point often settles the next one (nodes are visited
  // row by row): it is tried first.
  if (hint_ >= 0) {
    const Elem e = elem(hint_);
    if (e.triangle && sunkInto(e, p, &c)) return c;
    if (stopBelow > -1e300 && !beyond(e, p, stopBelow)) {
      LevelClearanceAt h = c;
      measure(e, p, &h);
      if (h.hi < stopBelow) return h;
    }
  }
  // A tool sunk into a face is settled by that face alone: every face whose box holds p lies in
  // p's fine cell (and in its bucket), and those without a finite box in the odd cell; both lists
  // are walked together in element order.
  const int pc = coarseCol(p.x), pr = coarseRow(p.y);
  {
    const std::size_t odd = static_cast<std::size_t>(fcols_) * frows_;
    const std::size_t own = std::isfinite(p.x) && std::isfinite(p.y)
                                ? static_cast<std::size_t>(fineRow(p.y)) * fcols_ + fineCol(p.x)
                                : odd;
    std::int32_t i = start_[own], iEnd = start_[own + 1];
    std::int32_t j = own == odd ? iEnd : start_[odd], jEnd = own == odd ? iEnd : start_[odd + 1];
    while (i < iEnd || j < jEnd) {
      std::int32_t k;
      if (j >= jEnd ||
          (i < iEnd && items_[static_cast<std::size_t>(i)] < items_[static_cast<std::size_t>(j)])) {
        k = items_[static_cast<std::size_t>(i++)];
      } else {
        k = items_[static_cast<std::size_t>(j++)];
      }
      const Elem e = elem(k);
      if (e.triangle && inCoarse(e, pc, pr) && sunkInto(e, p, &c)) {
        hint_ = k;
        return c;
      }
    }
  }
  // With stopBelow, the elements whose box lies that deep inside the tool go first: one of
  // them usually settles a point deep in the material.
  if (stopBelow > -1e300 && scan(p, stopBelow, stopBelow, &c)) return c;
  scan(p, 1e300, stopBelow, &c);
  return c;
}

// Measures, in element order, the elements of p's bucket whose box bound lies below `below` and
// below the best so far. Returns 1 when the upper bound fell below stopBelow or the tool is sunk
// (no direction), which ends the search.
bool LevelClearance::scan(const Point2D& p, double below, double stopBelow,
                          LevelClearanceAt* c) const {
  const double limit = std::min(c->hi, below);
  // The window of cells about p: an element farther than the bound's reach in plan is beyond.
  const double window = std::max(limit + tool_.radius + amax_, 0.0) + kWindowMargin * grow_;
  int c0 = 0, c1 = fcols_ - 1, r0 = 0, r1 = frows_ - 1;
  if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(window)) {
    c0 = fineCol(p.x - window), c1 = fineCol(p.x + window);
    r0 = fineRow(p.y - window), r1 = fineRow(p.y + window);
  }
  const auto later = [](const Cursor& a, const Cursor& b) { return a.next > b.next; };
  heap_.clear();
  auto enter = [&](std::size_t cell) {
    const std::int32_t from = start_[cell];
    if (from == start_[cell + 1] || cellBeyond(boxes_[cell], p, limit)) return;
    heap_.push_back(
        Cursor{items_[static_cast<std::size_t>(from)], static_cast<std::int32_t>(cell), from});
  };
  for (int r = r0; r <= r1; ++r)
    for (int col = c0; col <= c1; ++col) enter(static_cast<std::size_t>(r) * fcols_ + col);
  enter(static_cast<std::size_t>(fcols_) * frows_);
  std::make_heap(heap_.begin(), heap_.end(), later);
  const int pc = coarseCol(p.x), pr = coarseRow(p.y);
  std::int32_t last = -1;
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    Cursor cur = heap_.back();
    heap_.pop_back();
    const std::int32_t k = cur.next;
    if (k != last) {
      last = k;
      const Elem e = elem(k);
      if (inCoarse(e, pc, pr) && !beyond(e, p, std::min(c->hi, below))) {
        measure(e, p, c);
        // Sunk into material at more than 45 degrees: no move in plan leads out along the
        // nearest element, so the point is not worth pushing.
        const bool sunk = e.triangle && c->hi < 0.0 && c->dir.x == 0.0 && c->dir.y == 0.0;
        if (sunk || c->hi < stopBelow) {
          hint_ = k;
          return true;
        }
      }
    }
    // The cell's next element, unless the cell can no longer come nearer.
    const std::size_t cell = static_cast<std::size_t>(cur.cell);
    if (++cur.pos < start_[cell + 1] && !cellBeyond(boxes_[cell], p, std::min(c->hi, below))) {
      cur.next = items_[static_cast<std::size_t>(cur.pos)];
      heap_.push_back(cur);
      std::push_heap(heap_.begin(), heap_.end(), later);
    }
  }
  return false;
}

// The element's clearance at p, merged into c.
void LevelClearance::measure(const Elem& e, const Point2D& p, LevelClearanceAt* c) const {
  const double r = tool_.radius + e.allowance;
  if (!e.triangle) {
    wall(e, p, r, c);
  } else {
    triangle(e, Point3D{p.x, p.y, z_}, r, c);
  }
}

// 1 when a lower bound of the element's clearance at p, from its box, reaches `limit`: the
// element cannot come nearer.
bool LevelClearance::beyond(const Elem& e, const Point2D& p, double limit) const {
  const double dx = std::max({e.x0 - p.x, 0.0, p.x - e.x1});
  const double dy = std::max({e.y0 - p.y, 0.0, p.y - e.y1});
  const double dz = e.triangle ? std::max({e.z0 - z_, 0.0, z_ - e.z1}) : 0.0;
  const double reachOf = limit + tool_.radius + e.allowance;
  const double d2 = dx * dx + dy * dy + dz * dz;
  if (reachOf > 0.0 && d2 < reachOf * reachOf) return false;
  if (!e.triangle || tool_.type != kCutterTorus) return true;
  // The tube's centre circle lies R - c about the axis.
  const double core =
      std::max(std::sqrt(dx * dx + dy * dy) - (tool_.radius - tool_.cornerRadius), 0.0);
  return std::sqrt(core * core + dz * dz) - (tool_.cornerRadius + e.allowance) >= limit;
}

// beyond for every element of the cell at once: the same test on the cell's box (the gap in
// height left out where the cell holds walls, which have none) with its largest allowance. Each
// quantity is at most the element's, so the cell is beyond only where all its elements are.
bool LevelClearance::cellBeyond(const CellBox& b, const Point2D& p, double limit) const {
  if (b.open) return false;
  const double dx = std::max({b.x0 - p.x, 0.0, p.x - b.x1});
  const double dy = std::max({b.y0 - p.y, 0.0, p.y - b.y1});
  const double dz = b.walls ? 0.0 : std::max({b.z0 - z_, 0.0, z_ - b.z1});
  const double reachOf = limit + tool_.radius + b.allowance;
  const double d2 = dx * dx + dy * dy + dz * dz;
  if (reachOf > 0.0 && d2 < reachOf * reachOf) return false;
  if (!b.triangles || tool_.type != kCutterTorus) return true;
  const double core =
      std::max(std::sqrt(dx * dx + dy * dy) - (tool_.radius - tool_.cornerRadius), 0.0);
  return std::sqrt(core * core + dz * dz) - (tool_.cornerRadius + b.allowance) >= limit;
}

// A face of less than 45 degrees whose plan holds p and which passes between the tool's lowest
// point and its reference height (or above it, under the tool's top): the tool is sunk into
// it, and no move in plan leads out. Sets the clearance to the vertical overlap, no direction.
bool LevelClearance::sunkInto(const Elem& e, const Point2D& p, LevelClearanceAt* c) const {
  if (p.x < e.x0 || p.x > e.x1 || p.y < e.y0 || p.y > e.y1) return false;
  const Tri3D& t = ctx_->triangles->items[e.index];
  const double ax = t.v[1].x - t.v[0].x, ay = t.v[1].y - t.v[0].y;
  const double bx = t.v[2].x - t.v[0].x, by = t.v[2].y - t.v[0].y;
  const double det = ax * by - ay * bx;
  const double ex = t.v[1].z - t.v[0].z, ez = t.v[2].z - t.v[0].z;
  // Slope below 45 degrees: the plane's gradient in plan is below 1.
  if (!(std::fabs(det) > 1e-12)) return false;
  const double gx = (ex * by - ez * ay) / det, gy = (ez * ax - ex * bx) / det;
  if (gx * gx + gy * gy >= 1.0) return false;
  const double px = p.x - t.v[0].x, py = p.y - t.v[0].y;
  const double u = (px * by - py * bx) / det, v = (ax * py - ay * px) / det;
  if (u < 0.0 || v < 0.0 || u + v > 1.0) return false;
  const double hz = t.v[0].z + gx * px + gy * py;  // the face's height over p
  const double rest = tool_.type == kCutterBall ? tool_.radius : tool_.cornerRadius;
  const double gap = z_ - hz;  // the face lies this far below the reference height
  if (!(gap < rest - kLevelTol) || !(gap > -tool_.radius)) return false;
  c->hi = std::min(c->hi, gap - rest);
  c->dir = Point2D{0.0, 0.0};
  return true;
}

void LevelClearance::wall(const Elem& e, const Point2D& p, double r, LevelClearanceAt* c) const {
  const Seg2D& s = ctx_->walls->segments[e.index];
  Point2D q{};
  const double v = g2dPointSegNearest(p, s, &q) - r;
  if (v < c->hi) {
    c->hi = v;
    c->dir = unit(q.x - p.x, q.y - p.y);
  }
}

void LevelClearance::triangle(const Elem& e, const Point3D& P, double R,
                              LevelClearanceAt* c) const {
  const Tri3D& t = ctx_->triangles->items[e.index];
  Point3D m{};
  const double d = modelPointTriDistance(t, P, &m);
  const Point2D u = unit(m.x - P.x, m.y - P.y);
  double hi = d - R;
  double rest = R;  // the radius that rests on a face straight below
  Point3D from = P;
  if (tool_.type == kCutterTorus) {
    const double core = tool_.radius - tool_.cornerRadius;
    const Point2D w = u.x == 0.0 && u.y == 0.0 ? Point2D{1.0, 0.0} : u;
    from = Point3D{P.x + core * w.x, P.y + core * w.y, P.z};
    rest = tool_.cornerRadius + e.allowance;
    hi = modelPointTriDistance(t, from, &m) - rest;
  }
  // A face straight below that holds the tool at the level within the raster's tolerance is
  // the floor the tool stands on, not a side that bounds the area.
  const double plan = std::hypot(m.x - from.x, m.y - from.y);
  if (plan <= kStraightBelow && m.z < from.z && from.z - m.z >= rest - kLevelTol) return;
  if (hi < c->hi) {
    c->hi = hi;
    // Sunk into material above or below at more than 45 degrees: no move in plan leads out.
    c->dir = hi < 0.0 && plan < std::fabs(from.z - m.z) ? Point2D{0.0, 0.0} : u;
  }
}

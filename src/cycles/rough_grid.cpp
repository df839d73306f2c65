// rough_grid.cpp - drop-grid geometry, plane levels from grid heights, plunge points, the plunge
// cell order and the start-collision test of the roughing controller.
#include "cycles/rough_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <vector>

#include "cycles/job_check.h"
#include "cycles/rough_control.h"
#include "framework/cycle.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/geo_error.h"
#include "geometry/kont_region.h"
#include "model/path_collision.h"

namespace {

RoughPlungeState plunge{};
// Whether this run's first plunge search with the start point was made (roughPlungePoints).
bool startLooked = false;
// The levels of the current region where the start point is set aside (roughPlungeMarkLevel), and
// how near a level's height must lie to one of them (the pocketing gets the level's own height).
std::vector<double> asideLevels;
constexpr double kPlungeLevelMatch = 1e-6;
// A collision message was sent (roughSendCollision).
bool collisionTold = false;

int gridFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, "rough_grid", static_cast<int>(at.line()));
  return code;
}

bool netHasTables(const FloatDropNet* net) {
  return net != nullptr && net->height != nullptr && net->valid != nullptr && net->rows > 0 &&
         net->cols > 0;
}

bool nodeIsFlat(const FloatDropNet* net, int r, int c) {
  if (net->valid[r][c] == 0) return false;
  return net->slope == nullptr || net->slope[r][c] == 0;
}

Point2D nodeAt(const FloatDropNet* net, int r, int c) {
  return Point2D{net->x0 + c * net->colStep, net->y0 + r * net->rowStep};
}

// Equal steps of at most d over a length w (the region's side less the edge margin).
double equalStep(double w, double d) {
  if (std::fabs(w) < 0.00001) return d;
  return w / std::ceil(w / d);
}

// The cell size of the grid: "*FRRADIUS" - "*AUFMASS_HORI", times "*GRID_FACTOR" when given.
double netCell(const GlobalParams& g) {
  double d = g.frradius - g.aufmassHori;
  if (std::fabs(g.gridFactor) >= 0.00001) d *= g.gridFactor;
  return d;
}

// Columns (or rows) over a side of length v in equal steps of at most d, one beyond each end.
double netCount(double v, double d) {
  const double w = std::max(0.0, v - kRoughGridEdgeMargin);
  return std::trunc(w / equalStep(w, d) + 0.1) + 3;
}

// The refusal of a grid of too many nodes: a part too large for its tool (a part scaled up, or a
// tool far too small), told by its size in tool diameters, the limit and the key to change.
void netRefuseTooLarge(const GlobalParams& g, double w, double h, double nodes) {
  const double diameter = 2.0 * g.frradius;
  const double d = netCell(g);
  const CycleRecord* cycle = out3dCycle();
  const bool cfg = cycle != nullptr && cycle->sourceIsCfg == 1;
  char text[320];
  // The side of the largest square region the grid holds, in tool diameters.
  const double square = std::sqrt(kRoughGridMaxNodes) * d / diameter;
  const char* key = cfg ? "*FRRADIUS" : "toolDiameter";
  std::snprintf(text, sizeof text,
                "%s %.6g: the part's region is %.6g x %.6g tool diameters, too large for the "
                "tool: its drop grid would have %.4g nodes, at most %.0f (a square of about %.0f "
                "tool diameters): a larger %s, or a smaller part",
                key, (cfg ? g.frradius : diameter) / unitFactor, w / diameter, h / diameter, nodes,
                kRoughGridMaxNodes, square, key);
  // sent whole: a level's message would be cut to 127 characters
  msgSendJobMessage(out3dCycle(), kRoughMsgNoDropNet, text);
}

bool insideOuter(const Kont2D* region, const Point2D& p) {
  return g2dWinding(region->segments, region->count, p) != 0;
}

double distanceToContours(const Kont2D* region, const Point2D& p) {
  double best = 1e300;
  for (const Kont2D* k = region; k != nullptr; k = kontWalkNext(region, k)) {
    int index = 0;
    best = std::min(best, g2dNearestSeg(p, k->segments, k->count, &index));
  }
  return best;
}

// A start point outside the machining region plunges elsewhere: a note naming the start point as
// the job gave it and where the tool plunges instead, in the terms the job gave it in (a ".CFG"
// source's "*ZUSTELL_PT_TCS" as it stands, a parameter source's startPoint in its NC frame).
// moved: the plunge point in the tool system.
void roughNoteStartMoved(const Point2D& moved, double toolZ) {
  CycleRecord* cycle = out3dCycle();
  if (cycle == nullptr) return;
  Point3D at{moved.x, moved.y, toolZ};
  if (cycle->sourceIsCfg == 1 || csysCurrent()->prepared == 0) {
    csysToolToWorld(&at);
  } else {
    csysToolToFrame(&at);
  }
  char x[kNumTextSize];
  char y[kNumTextSize];
  numFormat(x, at.x);
  numFormat(y, at.y);
  try {
    const std::string text = jobSourceKeyText(cycle, "*ZUSTELL_PT_TCS", {"startPoint"}) +
                             ": outside the machining region: the tool plunges at " + x + " " + y +
                             " in it instead";
    msgSendJobMessage(cycle, kRoughMsgStartInPart, text.c_str());
  } catch (...) {
    msgSendInt(9, kRoughMsgStartInPart, "", 0);  // no memory for the text: the number alone
  }
}

}  // namespace

int roughNetParams(const GlobalParams& g, const Kont2D* region, double* x0, double* y0, int* rows,
                   int* cols, double* colStep, double* rowStep) {
  const double d = netCell(g);
  if (region == nullptr || x0 == nullptr || y0 == nullptr || rows == nullptr || cols == nullptr ||
      colStep == nullptr || rowStep == nullptr || !std::isfinite(d) || d < kRoughGridMinCell) {
    msgSendInt(9, kRoughMsgNoDropNet, "* Fehler: DropNet kann nicht generiert werden", 0);
    return gridFail(kRoughStopGrid);
  }
  const double xmin = region->xmin, ymin = region->ymin;
  const double xmax = region->xmax, ymax = region->ymax;
  double ox, oy, cs, rs, nc, nr;
  if (g.adjustGrid != 0 && g.zustellOk != 0) {
    Point3D p{g.zustellPtTcs[0], g.zustellPtTcs[1], g.zustellPtTcs[2]};
    csysWorldToTool(&p);
    cs = rs = d;
    ox = p.x - std::floor((p.x - xmin) / d) * d + 0.025 - d;
    oy = p.y - std::floor((p.y - ymin) / d) * d + 0.025 - d;
    nc = std::trunc((xmax - xmin) / d) + 3;
    nr = std::trunc((ymax - ymin) / d) + 3;
  } else {
    // A side shorter than the margin spans no cell: without the clamp a negative w would give a
    // negative step and a grid running backwards.
    const double w = std::max(0.0, xmax - xmin - kRoughGridEdgeMargin);
    const double h = std::max(0.0, ymax - ymin - kRoughGridEdgeMargin);
    cs = equalStep(w, d);
    rs = equalStep(h, d);
    ox = xmin + 0.025 - cs;
    oy = ymin + 0.025 - rs;
    nc = std::trunc(w / cs + 0.1) + 3;
    nr = std::trunc(h / rs + 0.1) + 3;
  }
  // Counts are checked as doubles before they become ints: a region far larger than its cells
  // (a model of scattered or degenerate facets) must be refused, not wrapped round.
  if (!(nc >= 1 && nr >= 1 && nc * nr <= kRoughGridMaxNodes)) {
    if (nc >= 1 && nr >= 1) {
      netRefuseTooLarge(g, xmax - xmin, ymax - ymin, nc * nr);
    } else {
      msgSendInt(9, kRoughMsgNoDropNet, "* Fehler: DropNet kann nicht generiert werden", 0);
    }
    return gridFail(kRoughStopGrid);
  }
  *x0 = ox;
  *y0 = oy;
  *colStep = cs;
  *rowStep = rs;
  *cols = static_cast<int>(nc);
  *rows = static_cast<int>(nr);
  return 1;
}

double roughNetNodeCount(const GlobalParams& g, double w, double h) {
  const double d = netCell(g);
  if (!std::isfinite(d) || d < kRoughGridMinCell) return HUGE_VAL;
  return netCount(w, d) * netCount(h, d);
}

int roughLevelsFromNet2(ZLevelList* list, const FloatDropNet* net, double offset) {
  return roughLevelsFromNetInside(list, net, nullptr, 0.0, offset);
}

int roughLevelsFromNetInside(ZLevelList* list, const FloatDropNet* net, const Kont2D* region,
                             double minDistance, double offset) {
  if (list == nullptr || !netHasTables(net)) return gridFail(-1);
  const double gap = parGlobalBlock()->minStepdown;
  for (int r = 0; r < net->rows; ++r) {
    for (int c = 0; c < net->cols; ++c) {
      if (!nodeIsFlat(net, r, c)) continue;
      if (region != nullptr) {
        const Point2D p = nodeAt(net, r, c);
        if (kontClassifyPoint(region, p) != 2) continue;
        if (distanceToContours(region, p) < minDistance + 0.00001) continue;
      }
      if (zlevInsert(list, offset + net->height[r][c], gap, kZlevPlane) < 0) return gridFail(-1);
    }
  }
  return 1;
}

int roughGridBoundaryPoints(const FloatDropNet* net, const Point2D& p, const Seg2D* segs, int n,
                            Point2D* out) {
  if (!netHasTables(net) || segs == nullptr || out == nullptr) return gridFail(-20);
  std::vector<RasterCell> inside;
  try {
    for (int r = 0; r < net->rows; ++r) {
      for (int c = 0; c < net->cols; ++c) {
        if (net->valid[r][c] == 0) continue;
        const Point2D q = nodeAt(net, r, c);
        if (g2dWinding(segs, n, q) == 0) continue;
        inside.push_back(RasterCell{q.x, q.y, net->height[r][c], r, c, 1});
      }
    }
  } catch (...) {
    return gridFail(-1);
  }
  if (inside.empty()) return gridFail(kRoughNoNodeInside);
  // A stable sort keeps the row-major order among equal heights, so "first" is well defined.
  std::stable_sort(inside.begin(), inside.end(), [](const RasterCell& a, const RasterCell& b) {
    return roughCompareCellZ(&a, &b) < 0;
  });
  const double lowest = inside.front().value;
  double best = 1e300;
  for (const RasterCell& cell : inside) {
    if (cell.value > lowest + 0.1) break;
    const double dist = std::hypot(cell.x - p.x, cell.y - p.y);
    if (dist < best) {
      best = dist;
      *out = Point2D{cell.x, cell.y};
    }
  }
  return 1;
}

int roughPlungePoints(const FloatDropNet* net, RasterCell* cell, Point2D* point,
                      const Point3D& start, const Kont2D* region) {
  if (!netHasTables(net) || cell == nullptr || point == nullptr || region == nullptr ||
      region->segments == nullptr) {
    return gridFail(-20);
  }
  Point3D s = start;
  csysWorldToTool(&s);
  Point2D p{s.x, s.y};
  int result = 1;
  if (!insideOuter(region, p)) {
    Point2D moved{};
    const int found = roughGridBoundaryPoints(net, p, region->segments, region->count, &moved);
    if (found < 0) return found;
    p = moved;
    result = 0;
  }
  // Once per run, at the first region: a start point outside every region of the run is noted
  // (one inside another region is no news; nor are the regions of the flat-area pass and of
  // boundaries with heights of their own, "*USEBNDZVAL", each a region apart).
  if (!startLooked) {
    startLooked = true;
    bool outside = result == 0 && parGlobalBlock()->usebndzval == 0;
    for (const Kont2D* r = region->next; outside && r != nullptr; r = r->next) {
      outside = r->segments == nullptr || !insideOuter(r, Point2D{s.x, s.y});
    }
    if (outside) roughNoteStartMoved(p, s.z);
  }
  const int c0 = static_cast<int>(std::trunc((p.x - net->x0) / net->colStep));
  const int r0 = static_cast<int>(std::trunc((p.y - net->y0) / net->rowStep));
  const int around[4][2] = {{r0, c0}, {r0, c0 + 1}, {r0 + 1, c0 + 1}, {r0 + 1, c0}};
  int chosenR = -1, chosenC = -1;
  double best = 0;
  for (const auto& rc : around) {
    const int r = std::clamp(rc[0], 0, net->rows - 1);
    const int c = std::clamp(rc[1], 0, net->cols - 1);
    const Point2D q = nodeAt(net, r, c);
    if (!insideOuter(region, q)) continue;
    const double dist = std::hypot(q.x - p.x, q.y - p.y);
    if (chosenR < 0 || dist < best) {
      chosenR = r;
      chosenC = c;
      best = dist;
    }
  }
  if (chosenR < 0) return gridFail(-1);
  const Point2D q = nodeAt(net, chosenR, chosenC);
  *cell = RasterCell{q.x, q.y, net->height[chosenR][chosenC], chosenR, chosenC, 1};
  *point = p;
  plunge.cell = *cell;
  plunge.point = p;
  plunge.found = 1;
  plunge.inside = result;
  plunge.fromStartPoint = 1;
  return result;
}

int roughCompareCellZ(const void* a, const void* b) {
  const double za = static_cast<const RasterCell*>(a)->value;
  const double zb = static_cast<const RasterCell*>(b)->value;
  return za < zb ? -1 : (za > zb ? 1 : 0);
}

int roughSortCellsByDistance(CellList* cells, const Point2D& origin) {
  if (cells == nullptr || cells->count < 2) return 0;
  RasterCell* c = cells->items;
  const int n = cells->count;
  const auto fromOrigin = [&origin](const RasterCell& cell) {
    const double dx = cell.x - origin.x, dy = cell.y - origin.y;
    return dx * dx + dy * dy;
  };
  for (int i = 0; i < n; ++i) {
    int best = i;
    for (int j = i + 1; j < n; ++j) {
      if (fromOrigin(c[j]) < fromOrigin(c[best])) best = j;
    }
    std::swap(c[i], c[best]);
  }
  for (int i = 1; i < n; ++i) {
    int best = i;
    double bestD = 1e300;
    for (int j = i; j < n; ++j) {
      const double dx = c[j].x - c[i - 1].x, dy = c[j].y - c[i - 1].y;
      const double d = dx * dx + dy * dy;
      if (d < bestD) {
        bestD = d;
        best = j;
      }
    }
    std::swap(c[i], c[best]);
  }
  return 0;
}

namespace {
// A collision test's answer that is no "free": -1 for no memory (no collision is known, and
// nothing is said); otherwise the collision, told as the run's stop (2003, -3) with "*XCOLL_STOP"
// or seen (2002, 0) without.
int collisionFound(int free) {
  if (free == -1) return -1;
  const GlobalParams& g = *parGlobalBlock();
  if (g.xcollStop != 0) {
    roughSendCollision(kRoughMsgCollisionStop, g.aufmass);
    return kRoughStartCollides;
  }
  msgSendInt(9, kRoughMsgCollisionSeen, "* Collision error detected !!!\n", 0);
  return 0;
}
}  // namespace

int roughCheckStartCollision(const SurfaceModel* model, double allowance, const PathList* path) {
  const GlobalParams& g = *parGlobalBlock();
  if (g.zustellOk == 0 || path == nullptr || path->count < 2) return 1;
  const Point3D& a = path->positions[0];
  if (std::hypot(a.x - plunge.point.x, a.y - plunge.point.y) > 0.001) return 1;
  const int free = collCheckMove(a, path->positions[1], model, allowance > 0 ? allowance : 0.0);
  if (free == 1) return 1;
  // A drop ended by a stop-now request is no collision (nothing is written after the stop).
  if (out3dCheckBreak() == 1) return 1;
  return collisionFound(free);
}

int roughCheckPathCollision(const SurfaceModel* model, double tolerance, const PathList* path) {
  const int free = collCheckPath(path, model, tolerance);
  return free > 0 ? 1 : collisionFound(free);
}

const RoughPlungeState& roughPlungeState() { return plunge; }
void roughSetPlungePoint(const Point2D& p) {
  plunge.point = p;
  plunge.found = 1;
  plunge.fromStartPoint = 0;
}
void roughPlungeClearLevels() { asideLevels.clear(); }
void roughPlungeMarkLevel(double z, int usable) {
  if (usable != 0) return;
  try {
    asideLevels.push_back(z);
  } catch (...) {
    // No memory for the mark: that level keeps the start point (as before the marks).
  }
}
int roughPlungeAsideAt(double z) {
  if (plunge.found == 0 || plunge.fromStartPoint == 0) return 0;
  for (double a : asideLevels) {
    if (std::fabs(a - z) <= kPlungeLevelMatch) return 1;
  }
  return 0;
}
std::string roughCollisionText(int code, double allowance) {
  if (!(allowance < 0.0)) return {};
  try {
    const CycleRecord* cycle = out3dCycle();
    const bool cfg = cycle != nullptr && cycle->sourceIsCfg == 1;
    char value[kNumTextSize];
    numFormat(value, allowance / unitFactor);
    const std::string what = code == kRoughMsgStartCollides ? "a start point" : "the path";
    return std::string(cfg ? "*AUFMASS " : "allowance := ") + value +
           ": the cutter narrowed by this negative allowance puts " + what + " in the part";
  } catch (...) {
    return {};
  }
}

void roughSendCollision(int code, double allowance) {
  collisionTold = true;
  const char* format = code == kRoughMsgStartCollides ? "* Error startpoint collides"
                                                      : "* Stop otherwise collision !!!\n";
  const std::string text = roughCollisionText(code, allowance);
  if (text.empty()) {
    msgSendInt(9, code, format, 0);
    return;
  }
  msgSendText(9, code, format, text.c_str());
}

bool roughCollisionTold() { return collisionTold; }
void roughCollisionToldReset() { collisionTold = false; }

void roughGridResetState() {
  collisionTold = false;
  plunge = RoughPlungeState{};
  startLooked = false;
  asideLevels.clear();
}

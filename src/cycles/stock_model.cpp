// stock_model.cpp - the stock model: outline file and stock contours, the depth query, the
// approach check and the optimisation file name.
#include "cycles/stock_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <source_location>

#include "cycles/approach_macro.h"
#include "cycles/machining_params.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/numtext.h"
#include "framework/path_join.h"
#include "framework/platform.h"
#include "framework/xchg_coord.h"
#include "framework/xchg_interp.h"
#include "framework/xchg_lexer.h"
#include "geometry/boundary.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/geo_error.h"
#include "geometry/geo_files.h"
#include "geometry/path_list.h"

namespace {

// The internal depth query: its arrays and callbacks, the status words of the last query and the
// registered grid.
struct DepthQuery {
  // Moves 0 to 1 in stockQueryBuild and 1 to 2 in stockReleaseQuery; only dropQueryArrays brings
  // it back to 0, and stockFreeQuery calls that only from 2.
  int state = 0;  // 0 none, 1 built, 2 released (to be freed)
  // Both records are built and dropped together, but only arrays[0] carries the zStep and top that
  // stockQueryWalk reads.
  StockQueryArray* arrays[2] = {nullptr, nullptr};
  // Added to the grid-relative z in stockQueryDepth before the walk.
  double lift = 0;
  StockLocateFn locate = nullptr;
  StockEvaluateFn evaluate = nullptr;
  // Written by the locate callback, passed on to evaluate, and copied out by stockQueryStatus;
  // stockDepthInternal takes a zero third word as "not inside".
  int status[3] = {0, 0, 0};
  // Set only through stockSetQuery, and cleared by stockFreeRecord when that grid is freed, so
  // stockAvailable never reports a freed grid.
  const StockGrid* grid = nullptr;
  // Subtracted from the point's z in stockDepthInternal; stockRegisterQuery fills it with the
  // model's corner radius.
  double zOffset = 0;
  int noTransform = 0;
};

// One process-wide instance; stockModelResetState rebuilds it from defaults, keeping only
// dsmInitialised.
struct StockState {
  int active = 0;
  int noTransform = 0;
  double modelStep = 1.0;
  double cornerRadius = 0;
  // A singly linked chain owned here and freed by releaseModel; each finished contour sits in
  // front of those read before it.
  StockElement* contours = nullptr;
  PathList* workPath = nullptr;
  StockGrid* grid = nullptr;  // the model's own grid
  int skipNoCut = 0;
  DepthQuery query;
  int dsmInitialised = 0;
  // Filled by zfinZoptFilePath; left empty when the name cannot be built.
  char zoptName[kPathTextSize] = "";
};
StockState ss;

// The default argument records the caller's line, not this one; returning the code lets callers
// write return stockFail(-1).
int stockFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, "stock_model", static_cast<int>(at.line()));
  return code;
}

// 1 when a count of rows x columns is one that a grid or query record may hold.
bool cellCountFits(std::int32_t rows, std::int32_t columns) {
  // The product is taken in long long so two large int32 counts cannot overflow before the
  // compare: 50000 x 50000 is 2.5e9, beyond int32 but rightly compared here.
  return rows > 0 && columns > 0 &&
         static_cast<long long>(rows) * static_cast<long long>(columns) <= kStockMaxCells;
}

// Takes records newQueryArray left half built as well as whole ones: the row loop runs only when
// the row table was allocated.
void freeQueryArray(StockQueryArray* a) {
  if (a == nullptr) return;
  if (a->row != nullptr) {
    for (std::int32_t r = 0; r < a->rows; ++r) memFree(a->row[r]);
  }
  memFree(a->row);
  memFree(a->rowFirst);
  memFree(a->rowLast);
  memFree(a);
}

// Frees both array records in any state; the query is none again.
void dropQueryArrays() {
  // By reference, so each slot is nulled after it is freed and a second drop frees nothing twice.
  for (StockQueryArray*& a : ss.query.arrays) {
    freeQueryArray(a);
    a = nullptr;
  }
  // The grid, zOffset, noTransform and the last status words stay: only the built query is
  // forgotten.
  ss.query.state = 0;
  ss.query.lift = 0;
  ss.query.locate = nullptr;
  ss.query.evaluate = nullptr;
}

// Every table is zero-filled, so a failure partway leaves null row pointers behind the last good
// one and freeQueryArray can take the record apart; on failure nothing is returned.
StockQueryArray* newQueryArray(std::int32_t rows, std::int32_t columns) {
  auto* a = static_cast<StockQueryArray*>(memAllocZero(sizeof(StockQueryArray)));
  if (a == nullptr) return nullptr;
  a->rows = rows;
  a->columns = columns;
  a->row = static_cast<std::int32_t**>(memAllocZero(sizeof(std::int32_t*) * rows));
  a->rowFirst = static_cast<std::int32_t*>(memAllocZero(sizeof(std::int32_t) * rows));
  a->rowLast = static_cast<std::int32_t*>(memAllocZero(sizeof(std::int32_t) * rows));
  bool ok = a->row != nullptr && a->rowFirst != nullptr && a->rowLast != nullptr;
  for (std::int32_t r = 0; ok && r < rows; ++r) {
    a->row[r] = static_cast<std::int32_t*>(memAllocZero(sizeof(std::int32_t) * columns));
    ok = a->row[r] != nullptr;
  }
  if (!ok) {
    freeQueryArray(a);
    return nullptr;
  }
  return a;
}

// Frees the model's grid, as stockModelFree does: the query released, then the grid with it.
void releaseModelGrid() {
  // The query is released first because stockFreeRecord's stockFreeQuery frees the arrays only
  // from the released state; without it built arrays would outlive the grid.
  if (ss.grid == nullptr) return;
  stockReleaseQuery();
  stockFreeRecord(ss.grid);
  ss.grid = nullptr;
}

// Contours, then work path, then grid; each pointer is nulled so a second call finds nothing to
// free.
void releaseModel() {
  stockFreeContours(ss.contours);
  ss.contours = nullptr;
  pathListFree(ss.workPath);
  ss.workPath = nullptr;
  releaseModelGrid();
}

// The point as the stock file holds it: z 0, in the frame unless the stock lives in the tool
// system.
Point3D outlinePoint(double x, double y) {
  Point3D p{x, y, 0};
  // When the stock lives in the tool system the point is written as given.
  if (ss.noTransform == 0) csysToolToFrame(&p);
  return p;
}

// Writes the boundary's contours as the outline file. 1; -1 when the file cannot be written.
int writeOutline(const char* path, const Boundary* list) {
  std::FILE* f = platOpenNoLink(path, "w");
  if (f == nullptr) return stockFail(-1);
  std::fprintf(f, "%s\nqDX-Version: 1.0\nGeometry\nqd50zres\n\n", xchgBanner);
  std::fprintf(f, "vprecision(6) ; Nachkommastellen\n\n");
  for (const Boundary* b = list; b != nullptr; b = b->next) {
    // A boundary without segments writes no contour at all.
    if (b->segCount < 1 || b->segs == nullptr) continue;
    std::fprintf(f, "oContour( )\n{\n");
    // The first segment's start becomes the move; each segment's end becomes a line, so closure
    // relies on the last end meeting the first start or on the reader closing it.
    const Point3D s = outlinePoint(b->segs[0].x1, b->segs[0].y1);
    std::fprintf(f, "  oM( x[/%.6lf] y[/%.6lf] )\n", s.x, s.y);
    for (int i = 0; i < b->segCount; ++i) {
      const Point3D e = outlinePoint(b->segs[i].x2, b->segs[i].y2);
      std::fprintf(f, "  oL( x[/%.6lf] y[/%.6lf] )\n", e.x, e.y);
    }
    std::fprintf(f, "}\n");
  }
  // A write error seen before closing and a failing close both give -1.
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok ? 1 : stockFail(-1);
}

// Walks to the chain's end from whatever element is given, so any element of the chain may be
// passed; on allocation failure the chain is unchanged and null is returned.
StockElement* newElement(StockElement* last, int kind, double x, double y, double cx, double cy) {
  auto* e = static_cast<StockElement*>(memAllocZero(sizeof(StockElement)));
  if (e == nullptr) return nullptr;
  *e = StockElement{kind, x, y, cx, cy, nullptr};
  if (last != nullptr) {
    while (last->next != nullptr) last = last->next;
    last->next = e;
  }
  return e;
}

// ---- the contour reader -------------------------------------------------------------------

struct ContourReader {
  // Passed to the coordinate parser as preset, so an element that omits a coordinate keeps the
  // previous one; the first element starts from 0, 0.
  char text[2][24] = {"0", "0"};  // the current x and y as texts
  double x = 0, y = 0;
  int level = 0;  // 0 none, 1 "Contour" seen, 2 inside its block, higher nested
  StockElement* first = nullptr;
  // first and last span the contour being built; chain holds the finished ones.
  StockElement* last = nullptr;
  StockElement* chain = nullptr;
  // Set on any allocation failure; stockReadContours then discards everything read.
  bool failed = false;
};
ContourReader* readerOf(void* user) { return static_cast<ContourReader*>(user); }

double parseNumber(const char* text) {
  // Only the first of the three parsed values is used.
  double v = 0, unused1 = 0, unused2 = 0;
  numParse3(text, &v, &unused1, &unused2);
  return v;
}

// Parses the element's coordinates over the current point; the start point is the current one
// unless given. Returns the coordinates; the current point moves to a given end.
XchgCoord readCoord(ContourReader* r, const XchgElement* e, double start[2]) {
  XchgCoord c;
  xchgCoordPreset(&c, r->text[0], r->text[1], nullptr);
  xchgCoordParse(&c, e);
  for (int a = 0; a < 2; ++a) {
    start[a] = parseNumber(c.first[a]);
    // Copied as text, truncated to 23 characters, to become the next element's preset.
    std::snprintf(r->text[a], sizeof r->text[a], "%s", c.second[a]);
  }
  r->x = parseNumber(c.second[0]);
  r->y = parseNumber(c.second[1]);
  return c;
}

bool openAt(ContourReader* r, double x, double y) {
  // Only the first element of a contour opens it; later calls leave it alone.
  if (r->first != nullptr) return true;
  r->first = newElement(nullptr, 0, x, y, x, y);
  r->last = r->first;
  r->failed = r->failed || r->first == nullptr;
  return r->first != nullptr;
}

int onMove(XchgElement* e, XchgScope* scope, void* user) {
  ContourReader* r = readerOf(user);
  double s[2];
  readCoord(r, e, s);
  // The coordinate is read before the level check so the current point follows every element, also
  // those outside a contour block.
  if (r->level != 2) return 1;
  if (!openAt(r, r->x, r->y)) return 0;
  xchgScopeSet(scope, "objectCounter", "1");
  return 1;
}

int onLine(XchgElement* e, XchgScope*, void* user) {
  ContourReader* r = readerOf(user);
  double s[2];
  readCoord(r, e, s);
  if (r->level != 2) return 1;
  // A line with no move before it opens the contour at the line's own start.
  if (!openAt(r, s[0], s[1])) return 0;
  StockElement* n = stockNewLineElement(r->last, r->x, r->y);
  if (n == nullptr) return r->failed = true, 0;
  r->last = n;
  return 1;
}

int onArc(XchgElement* e, XchgScope*, void* user) {
  ContourReader* r = readerOf(user);
  double s[2];
  const XchgCoord c = readCoord(r, e, s);
  if (r->level != 2) return 1;
  if (!openAt(r, s[0], s[1])) return 0;
  const double cx = parseNumber(c.third[0]), cy = parseNumber(c.third[1]);
  // The element's name beginning with '-' picks kind 2; any other name picks kind 3.
  StockElement* n = c.name[0] == '-' ? stockNewArcElement(r->last, r->x, r->y, cx, cy)
                                     : stockNewArcElement2(r->last, r->x, r->y, cx, cy);
  if (n == nullptr) return r->failed = true, 0;
  r->last = n;
  return 1;
}

int onContour(XchgElement*, XchgScope*, void* user) {
  ContourReader* r = readerOf(user);
  // Arms level 1 only when no contour is being built and none is armed, so a nested "Contour"
  // changes nothing.
  if (r->first == nullptr && r->level == 0) r->level = 1;
  return 1;
}

int onOpen(XchgElement*, XchgScope* scope, void* user) {
  ContourReader* r = readerOf(user);
  xchgScopePush(scope);
  // Braces count only once a "Contour" has been seen; blocks outside one leave the level at 0.
  if (r->level > 0) ++r->level;
  return 1;
}

int onClose(XchgElement*, XchgScope* scope, void* user) {
  ContourReader* r = readerOf(user);
  int result = 1;
  // A nested block closing inside a contour only steps back one level.
  if (r->level > 2) {
    --r->level;
  } else {
    if (r->level == 2 && r->first != nullptr) {
      // Closes the contour when its ends differ by more than 1e-6 in x or y: first (0,0), last
      // (10,0) gains a line back to (0,0).
      if (std::fabs(r->last->x - r->first->x) > 1e-6 ||
          std::fabs(r->last->y - r->first->y) > 1e-6) {
        StockElement* n = stockNewLineElement(r->last, r->first->x, r->first->y);
        if (n == nullptr) {
          r->failed = true;
          result = 0;
        } else {
          r->last = n;
        }
      }
      // The finished contour goes in front of the contours read before it.
      r->last->next = r->chain;
      r->chain = r->first;
      r->first = r->last = nullptr;
    }
    // Reset also when a block closes with no element read, so the next "Contour" starts fresh; a
    // failed closing line still links the contour, but failed discards all later.
    r->level = 0;
  }
  xchgScopePop(scope);
  return result;
}

int geometrySection(const XchgHeader* h) {
  // Only the first eight characters are compared, so any kind beginning with "Geometry" is read.
  return h != nullptr && h->kind != nullptr && std::strncmp(h->kind, "Geometry", 8) == 0 ? 1 : 0;
}

}  // namespace

// ---- model ----------------------------------------------------------------------------------

int stockModelInit(int mode, int toolKind, double radius, double corner, const char* boundary,
                   const char* tmpDir, double, double, int) {
  const GlobalParams& g = *parGlobalBlock();
  // Any previous model is released first, so a repeated init does not leak the old contours, path
  // or grid.
  releaseModel();
  ss.noTransform = csysAxisDiffers() == 1 ? 1 : 0;
  hgridSetNoTransform(ss.noTransform);
  if (mode == 0) {
    ss.active = 0;
    return 0;
  }
  ss.active = 1;
  // Mode 2 or a full-cut strategy takes 0.3, else 1.0, capped at a quarter of the radius: radius 2
  // in mode 1 gives min(1.0, 0.5) = 0.5, then divided by unitFactor in the frame.
  double step = (mode == 2 || g.fullcutStrategy > 0) ? 0.3 : 1.0;
  step = std::fmin(step, 0.25 * radius);
  if (ss.noTransform == 0 && unitFactor != 0) step /= unitFactor;
  ss.modelStep = step;
  // Tool kind 1 takes the radius, kind 3 the corner, every other kind 0.
  ss.cornerRadius = toolKind == 1 ? radius : toolKind == 3 ? corner : 0.0;
  ss.workPath = pathListNew(1000, 0);
  if (ss.workPath == nullptr) return stockFail(-1);
  // No boundary leaves the model active with a work path but no contours, returning 0.
  if (boundary == nullptr || boundary[0] == '\0' || boundary[0] == ' ') return 0;
  double offset = 0;
  // Radius 3, boundMode 2 and skipNocut with step 0.75 give an offset of 3 - 0.75 = 2.25.
  if (g.boundMode == 2) offset = radius;
  if (g.boundMode == 3 && g.stockMode == 0) offset = -radius;
  if (g.skipNocut != 0) offset -= ss.modelStep;
  Boundary* list = bndRead(boundary, 0.0, offset);
  // A boundary that reads as nothing is not an error: the model stays active without contours.
  if (list == nullptr) return 0;
  char path[kPathTextSize];
  // The offset boundary is written to a file in tmpDir and read back as the model's contours.
  if (tmpDir == nullptr || pathJoinDirName(path, sizeof path, tmpDir, kStockOutlineFile) != 1) {
    bndFree(list);
    return stockFail(-1);
  }
  const int written = writeOutline(path, list);
  bndFree(list);
  // writeOutline has already recorded its error, so -1 goes back without a second stockFail.
  if (written != 1) return -1;
  if (stockReadContours(&ss.contours, path) != 0) return stockFail(-1);
  return 1;
}

int stockModelFree() {
  if (ss.active == 0) return 0;
  releaseModel();
  // Registering null keeps the depth query off the grid just freed.
  stockRegisterQuery(nullptr, ss.cornerRadius, ss.noTransform);
  return 1;
}

int stockModelSetGrid(StockGrid* grid) {
  if (ss.active == 0) return 0;
  // A new grid frees the old one; passing the same grid again keeps it, and the model owns
  // whatever it holds.
  if (grid != ss.grid) releaseModelGrid();
  ss.grid = grid;
  stockRegisterQuery(grid, ss.cornerRadius, ss.noTransform);
  return 1;
}

void stockSetSkipNoCutFlags(int flag) { ss.skipNoCut = flag; }

// The box is in the tool system; an arc element widens it by its whole circle about the centre, so
// the box may be larger than the contour.
int stockOutlineBox(double box[4]) {
  if (ss.active == 0 || ss.contours == nullptr) return 0;
  const auto toTool = [](double x, double y) {
    Point3D p{x, y, 0};
    if (ss.noTransform == 0) csysFrameToTool(&p);
    return p;
  };
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  const auto take = [&](double x, double y, double reach) {
    lo[0] = std::fmin(lo[0], x - reach);
    lo[1] = std::fmin(lo[1], y - reach);
    hi[0] = std::fmax(hi[0], x + reach);
    hi[1] = std::fmax(hi[1], y + reach);
  };
  for (const StockElement* e = ss.contours; e != nullptr; e = e->next) {
    const Point3D p = toTool(e->x, e->y);
    take(p.x, p.y, 0.0);
    if (e->kind == 2 || e->kind == 3) {
      const Point3D c = toTool(e->cx, e->cy);
      // Point (1,0) on an arc about (0,0) takes the box out to -1 .. 1 in both axes.
      take(c.x, c.y, std::hypot(p.x - c.x, p.y - c.y));
    }
  }
  // No elements leave lo above hi, and a NaN fails both compares, so either answers 0 with box
  // untouched.
  if (!(hi[0] >= lo[0]) || !(hi[1] >= lo[1])) return 0;
  box[0] = lo[0];
  box[1] = lo[1];
  box[2] = hi[0];
  box[3] = hi[1];
  return 1;
}

StockModelView stockModelView() {
  return StockModelView{ss.active,   ss.noTransform, ss.modelStep, ss.cornerRadius,
                        ss.contours, ss.workPath,    ss.grid};
}

// ---- depth ----------------------------------------------------------------------------------

int stockQueryBuild(const StockQuerySetup* setup) {
  // Checked before anything is dropped, so a bad setup keeps the query already built.
  if (setup == nullptr || !cellCountFits(setup->rows, setup->columns) || !(setup->zStep > 0) ||
      !std::isfinite(setup->zStep) || !std::isfinite(setup->top) || !std::isfinite(setup->lift)) {
    return stockFail(-1);
  }
  // Any earlier arrays go first; a failure on either record leaves the query none.
  dropQueryArrays();
  for (StockQueryArray*& a : ss.query.arrays) {
    a = newQueryArray(setup->rows, setup->columns);
    if (a == nullptr) {
      dropQueryArrays();
      return stockFail(-1);
    }
  }
  // zStep and top go only into arrays[0]; arrays[1] holds counts alone.
  ss.query.arrays[0]->zStep = setup->zStep;
  ss.query.arrays[0]->top = setup->top;
  ss.query.lift = setup->lift;
  ss.query.locate = setup->locate;
  ss.query.evaluate = setup->evaluate;
  ss.query.state = 1;
  return 0;
}

StockQueryArray* stockQueryArrays(int which) {
  // Any other index answers null rather than reading out of range.
  return which == 0 || which == 1 ? ss.query.arrays[which] : nullptr;
}

int stockQueryState() { return ss.query.state; }

int stockReleaseQuery() {
  DepthQuery& q = ss.query;
  // Releasing twice is harmless; a query never built answers -1.
  if (q.state == 2) return 0;
  if (q.state != 1) return -1;
  // A built query with no arrays drops to none instead of being marked released.
  if (q.arrays[0] == nullptr && q.arrays[1] == nullptr) {
    q.state = 0;
    return -1;
  }
  q.state = 2;
  return 0;
}

int stockFreeQuery() {
  // Only a released query is freed; the answer is 0 only when arrays[0] existed.
  if (ss.query.state != 2) return -1;
  const bool first = ss.query.arrays[0] != nullptr;
  dropQueryArrays();
  return first ? 0 : -1;
}

StockGrid* stockNewRecord(double x0, double y0, double z0, double cell, double zStep,
                          std::int32_t columns, std::int32_t rows) {
  // Validated as in stockQueryBuild; NaN cell or zStep fails the > 0 compares.
  if (!cellCountFits(rows, columns) || !(cell > 0) || !(zStep > 0) || !std::isfinite(cell) ||
      !std::isfinite(zStep)) {
    return nullptr;
  }
  auto* g = static_cast<StockGrid*>(memAllocZero(sizeof(StockGrid)));
  if (g == nullptr) return nullptr;
  *g = StockGrid{x0, y0, z0, cell, zStep, columns, rows, nullptr};
  // One block of counts behind the row pointers: heights[0] owns it.
  auto** rowPtrs = static_cast<std::uint16_t**>(memAllocZero(sizeof(std::uint16_t*) * rows));
  // One zeroed block of 16-bit counts; each row pointer points into it at r * columns.
  auto* counts = static_cast<std::uint16_t*>(
      memAllocZero(sizeof(std::uint16_t) * static_cast<std::size_t>(rows) * columns));
  // Either allocation failing frees all three, and memFree is handed possibly null pointers here.
  if (rowPtrs == nullptr || counts == nullptr) {
    memFree(rowPtrs);
    memFree(counts);
    memFree(g);
    return nullptr;
  }
  for (std::int32_t r = 0; r < rows; ++r)
    rowPtrs[r] = counts + static_cast<std::size_t>(r) * columns;
  g->heights = rowPtrs;
  return g;
}

int stockFreeRecord(StockGrid* grid) {
  if (grid == nullptr) return 0;
  // Both references are cleared before the memory goes, so neither the query nor the model keeps a
  // freed grid.
  if (ss.query.grid == grid) ss.query.grid = nullptr;
  if (ss.grid == grid) ss.grid = nullptr;
  if (grid->heights != nullptr) {
    // Frees the query's arrays only if it was released; a merely built query is left alone.
    stockFreeQuery();
    memFree(grid->heights[0]);
    memFree(grid->heights);
  }
  memFree(grid);
  return 0;
}

void stockRegisterQuery(const StockGrid* grid, double cornerRadius, int noTransform) {
  // The corner radius becomes the query's z offset.
  stockSetQuery(grid, cornerRadius, noTransform);
}

void stockSetQuery(const StockGrid* grid, double zOffset, int noTransform) {
  // With the library in use nothing is registered, so the internal query stays unset.
  if (parGlobalBlock()->useDsm != 0) return;
  ss.query.grid = grid;
  ss.query.zOffset = zOffset;
  ss.query.noTransform = noTransform;
}

int stockQueryDepth(const StockGrid* grid, StockQueryResult* result, double x, double y, double z) {
  if (grid == nullptr || result == nullptr) return -1;
  // Coordinates go in relative to the grid's origin, z raised by the query's lift.
  result->value = stockQueryWalk(x - grid->x0, y - grid->y0, z - grid->z0 + ss.query.lift);
  stockQueryStatus(&result->status[0], &result->status[1], &result->status[2]);
  return 0;
}

double stockQueryWalk(double x, double y, double z) {
  DepthQuery& q = ss.query;
  const StockQueryArray* first = q.arrays[0];
  // Every word starts at 0: a point that locate does not find must not keep the last point's
  // third word, which would make it read as inside.
  q.status[0] = q.status[1] = q.status[2] = 0;
  // Above the top, the walk asks at the top and adds the excess back: top 10, z 12, zStep 0.5 and
  // a count of 18 give 18 x 0.5 + 2 = 11.
  const bool above = first != nullptr && z > first->top;
  const double zc = above ? first->top : z;
  const int located = q.locate != nullptr ? q.locate(x, y, zc, q.status) : 1;
  // A point locate does not find, or no arrays, answers z unchanged.
  if (located != 0 || first == nullptr) return z;
  // The clamped height in whole quanta, held within a range no count reaches.
  const double quanta = std::clamp(std::floor(zc / first->zStep), -1e9, 1e9);
  const int preset = static_cast<int>(quanta);
  // Without an evaluate callback the count is 1, one zStep.
  const int count = q.evaluate != nullptr ? q.evaluate(q.status, preset) : 1;
  return count * first->zStep + (above ? z - first->top : 0.0);
}

void stockQueryStatus(int* first, int* second, int* third) {
  if (first != nullptr) *first = ss.query.status[0];
  if (second != nullptr) *second = ss.query.status[1];
  if (third != nullptr) *third = ss.query.status[2];
}

int stockAvailable() {
  if (parGlobalBlock()->useDsm != 0) return 0;  // the library record is never set
  return ss.query.grid != nullptr ? 1 : 0;
}

int stockPlungeDepth(const Point3D& p, double* depth) {
  if (depth == nullptr) return 0;
  *depth = 0;
  return parGlobalBlock()->useDsm != 0 ? stockDepthExternal(p, depth)
                                       : stockDepthInternal(p, depth);
}

int stockDepthInternal(const Point3D& p, double* depth) {
  const StockGrid* grid = ss.query.grid;
  if (grid == nullptr || depth == nullptr) return 0;
  Point3D at = p;
  // The offset is taken off before the change of frame, then the point is lifted two z steps above
  // it for the query.
  at.z -= ss.query.zOffset;
  if (ss.query.noTransform == 0) csysToolToFrame(&at);
  at.z += 2.0 * grid->zStep;
  StockQueryResult r{};
  // A failed query or a zero third status word means the point is not in stock.
  if (stockQueryDepth(grid, &r, at.x, at.y, at.z) != 0 || r.status[2] == 0) return 0;
  const double d = -r.value;
  // The rejection also catches a NaN value.
  if (!(d >= 0)) return 0;
  // With resolution 0.00004, 0.00001 - 0.00001 is 0, not above it, so only a third word above 3
  // accepts the depth.
  if (parGlobalBlock()->resolution / 4 - 0.00001 > 0 || r.status[2] > 3) {
    *depth = d;
    return 1;
  }
  return 0;
}

int stockDepthExternal(const Point3D&, double*) {
  // The library is initialised once per process; the flag survives stockModelResetState.
  if (ss.dsmInitialised == 0) {
    ss.dsmInitialised = 1;
    stockDsmInitialize();
  }
  stockDsmCheckMove();  // no library record: the point is never inside
  return 0;
}

int stockDsmInitialize() { return kStockNoLibrary; }
int stockDsmCheckMove() { return kStockNoLibrary; }

int stockPlungeMacroHook(const Point3D* start, const Point3D* next, const void*,
                         const SurfaceModel*, const void* approach) {
  if (stockAvailable() == 0 || start == nullptr || approach == nullptr) return 0;
  const GlobalParams& g = *parGlobalBlock();
  // The caller hands its own copy of the approach description to be changed.
  auto* a = static_cast<ApproachParams*>(const_cast<void*>(approach));
  const double unit = unitFactor != 0 ? unitFactor : 1.0;
  const int kind = a->approachKind;
  // Approach kinds 6, 8 and 13 take their height from the depth at the start: depth -1.5, unit 1,
  // xy offset 0.2 give 1.9.
  if (g.helixOptStock != 0 && (kind == 6 || kind == 8 || kind == 13)) {
    double d = 0;
    stockPlungeDepth(*start, &d);
    a->plungeHeight = std::fabs(d) * unit + 2.0 * g.stockXyoffset;
  }
  // Kind 0 is checked only when axisPocket is 2, and kinds 0, 8 and 13 only when a stock file is
  // named.
  if (g.axisPocket != 2 && kind == 0) return 0;
  if (g.stock3df[0] == '\0' && (kind == 0 || kind == 8 || kind == 13)) return 0;
  if (kind == 7 && g.checkOutin != 0) {
    a->plungeMode = 3;
    a->plungeHeight = 0.1;
  }
  Point3D test = *start;
  // Other kinds with a next point are tested at the last point of the move they would build, not
  // at the start.
  if (kind != 8 && kind != 13 && next != nullptr) {
    const Point3D zero{0, 0, 0};
    MoveMacro* m = approachBuildMove(1, *start, *next, a, 0, nullptr, 0, &zero);
    if (m != nullptr && m->count > 0) test = m->points[m->count - 1];
    approachFreeMove(m);
  }
  double d = 0;
  // No depth found keeps the approach and answers 1.
  if (stockPlungeDepth(test, &d) != 1) return 1;
  const double h = std::fabs(d) * unit;
  // Plunge mode 2 turns the approach into kind 6, adding to a height it already had; modes 3, or 1
  // with checkOutin, take kind 8 or 13; all others take kind 7.
  if (a->plungeMode == 2) {
    if (a->approachKind == 6) {
      a->plungeHeight += h;
    } else {
      a->approachKind = 6;
      a->plungeHeight = h;
    }
  } else if (a->plungeMode == 3 || (a->plungeMode == 1 && g.checkOutin != 0)) {
    a->approachKind = static_cast<std::int16_t>(g.axisPocket != 2 ? 8 : 13);
    a->plungeHeight = h;
  } else {
    a->approachKind = 7;
    a->plungeHeight = h;
  }
  // With plunging forbidden the message goes out and -2 comes back, after the description was
  // already changed.
  if (g.noPlunge != 0) {
    msgSendReal(9, kStockMsgNoPlunge, "* plunge not allowed", 0);
    return -2;
  }
  return 1;
}

// ---- contours -------------------------------------------------------------------------------

int stockReadContours(StockElement** out, const char* file) {
  // Nulled first, so every failure leaves *out empty.
  if (out != nullptr) *out = nullptr;
  if (out == nullptr || file == nullptr || file[0] == '\0') return kStockReadNoName;
  ContourReader r;
  XchgInterp* in = xchgInterpNew(&r, nullptr, onOpen, onClose);
  // An interpreter that cannot be made answers 1, not kReadFailed.
  if (in == nullptr) return 1;
  const bool set =
      xchgInterpOnObject(in, "M", onMove) == 1 && xchgInterpOnObject(in, "L", onLine) == 1 &&
      xchgInterpOnObject(in, "A", onArc) == 1 && xchgInterpOnObject(in, "Contour", onContour) == 1;
  const int run = set ? xchgInterpRun(file, in, geometrySection) : 0;
  xchgInterpFree(in);
  // A contour still open when the file ends is discarded, not kept.
  stockFreeContours(r.first);
  if (run != 1 || r.failed) {
    stockFreeContours(r.chain);
    return kStockReadFailed;
  }
  *out = r.chain;
  return 0;
}

void stockFreeContours(StockElement* chain) {
  while (chain != nullptr) {
    StockElement* next = chain->next;
    memFree(chain);
    chain = next;
  }
}

StockElement* stockNewLineElement(StockElement* last, double x, double y) {
  return newElement(last, 1, x, y, x, y);
}
StockElement* stockNewArcElement(StockElement* last, double x, double y, double cx, double cy) {
  return newElement(last, 2, x, y, cx, cy);
}
StockElement* stockNewArcElement2(StockElement* last, double x, double y, double cx, double cy) {
  return newElement(last, 3, x, y, cx, cy);
}

// ---- optimisation file name -----------------------------------------------------------------

int zfinZoptFilePath() {
  GlobalParams& g = *parGlobalBlock();
  const char* apt = g.apt;
  const char* base = apt;
  for (const char* c = apt; *c != '\0'; ++c) {
    // The base starts after the last '/' or '\\', so either separator works.
    if (*c == '/' || *c == '\\') base = c + 1;
  }
  // The base name with its extension (after the last '.') replaced by "zpa", appended when there
  // is none; built in fixed buffers, so nothing here can throw.
  const char* dot = std::strrchr(base, '.');
  const std::size_t stem =
      dot != nullptr ? static_cast<std::size_t>(dot - base) : std::strlen(base);
  char name[sizeof g.apt + 8];
  char path[sizeof ss.zoptName];
  // stem + 5 leaves room for ".zpa" and the terminator: "job.apt" gives "job.zpa"; a name without
  // a dot gains ".zpa".
  const bool named =
      stem + 5 <= sizeof name &&
      std::snprintf(name, sizeof name, "%.*s.zpa", static_cast<int>(stem), base) > 0 &&
      pathJoinDirName(path, sizeof path, g.zopzPath, name) == 1;
  if (!named) {
    ss.zoptName[0] = '\0';
    g.zoptRead = 0;
    return 0;
  }
  // The whole buffer is copied; path is as large as zoptName.
  std::memcpy(ss.zoptName, path, sizeof path);
  // An existing file clears zoptWrite and answers 1; a missing one clears zoptRead and answers 0.
  if (geoFileExists(path) == 1) {
    g.zoptWrite = 0;
    return 1;
  }
  g.zoptRead = 0;
  return 0;
}

const char* zfinZoptFileName() { return ss.zoptName; }

void stockModelResetState() {
  releaseModel();
  // Arrays are dropped even when no grid held them, before the state is rebuilt.
  dropQueryArrays();
  const int initialised = ss.dsmInitialised;  // the library's flag lives for the process
  ss = StockState{};
  ss.dsmInitialised = initialised;
}

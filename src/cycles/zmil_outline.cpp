// zmil_outline.cpp - stock outline exchange writers: the stock dump, the merge of exchange files,
// the outline with thinned or fitted toolpath runs, the element writers and the chain pieces.
// Numbers are written as in the "C" locale whatever locale the host set.
#include "cycles/zmil_outline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "cycles/level_pocket_xchg.h"
#include "cycles/zmil_fit.h"
#include "framework/global_params.h"
#include "framework/memory.h"
#include "framework/numtext.h"
#include "framework/path_join.h"
#include "framework/platform.h"
#include "geometry/geo_error.h"
#include "geometry/geo_files.h"
#include "geometry/kont_region.h"
#include "geometry/vec.h"

namespace {

constexpr double kRunJoinTol = 0.00001;
constexpr double kJoinElemTol = 0.01;
constexpr double kLongestChord = 1000.0;

struct OutlineState {
  Point2D lastEnd{0, 0};
  bool lastEndSet = false;
  int copies = 0;     // the debug copies "<n>.qdx" of zmilLevelOutlinesFiles
  bool clip = false;  // the clip marks of zmilWriteClipRecord (set by the rest-stock outlines)
};
OutlineState outlineState;

int outlineFail(int code, std::source_location at = std::source_location::current()) {
  geoErrSet(code, "Zmilqdx", static_cast<int>(at.line()));
  return code;
}

// x with the given decimals as "%.<decimals>lf" writes it in the "C" locale.
struct Fixed {
  char t[kNumFixedTextSize];
  Fixed(double x, int decimals) { numFormatFixedWidth(t, sizeof t, x, decimals, 0); }
};
Fixed f6(double x) { return Fixed(x, 6); }
Fixed f8(double x) { return Fixed(x, 8); }

void writeSideLine(std::FILE* f) {
  std::fputs(parGlobalBlock()->seite == 1 ? "  vsideOfCompensation( leftOfContour )\n"
                                          : "  vsideOfCompensation( rightOfContour )\n",
             f);
}

// The runs' 2D segments, one array per run, through the callback; stops when it returns false.
template <typename Fn>
int forEachRun(const Seg3List* list, Fn fn) {
  if (list == nullptr) return 1;
  const int n = list->count;
  auto* segs =
      static_cast<Seg2D*>(memAllocZero(static_cast<std::size_t>(n > 0 ? n : 1) * sizeof(Seg2D)));
  if (segs == nullptr) return -1;
  int i = 0;
  int result = 1;
  while (i < n) {
    int k = 0;
    double z = 0.0;
    const Point3D* lastEnd = nullptr;
    for (; i < n; ++i) {
      const Seg3D& s = list->items[i];
      if (vecDistance(s.start, s.end) < kRunJoinTol) continue;
      if (lastEnd != nullptr && vecDistance(*lastEnd, s.start) >= kRunJoinTol) break;
      if (k == 0) z = s.start.z;
      segs[k++] = Seg2D{s.start.x, s.start.y, s.end.x, s.end.y};
      lastEnd = &s.end;
    }
    if (k == 0) break;
    const int r = fn(segs, k, z);
    if (r <= 0) {
      result = r < 0 ? r : 1;
      break;
    }
  }
  memFree(segs);
  return result;
}

void writeElem(std::FILE* f, const LineArcElem& e, bool full, bool start) {
  const Arc2D& a = e.arc;
  const char* tag = start ? "[start]" : "";
  if (e.kind == 2) {
    const char o = a.dir == 1 ? '+' : '-';
    if (full) {
      std::fprintf(f, "  oA%s( o[%c] x[%s/%s/%s] y[%s/%s/%s] )\n", tag, o, f8(a.sx).t, f8(a.ex).t,
                   f8(a.cx).t, f8(a.sy).t, f8(a.ey).t, f8(a.cy).t);
    } else {
      std::fprintf(f, "  oA( o[%c] x[/%s/%s] y[/%s/%s] )\n", o, f8(a.ex).t, f8(a.cx).t, f8(a.ey).t,
                   f8(a.cy).t);
    }
  } else if (full) {
    std::fprintf(f, "  oL%s( x[%s/%s] y[%s/%s] )\n", tag, f8(a.sx).t, f8(a.ex).t, f8(a.sy).t,
                 f8(a.ey).t);
  } else {
    std::fprintf(f, "  oL( x[/%s] y[/%s] )\n", f8(a.ex).t, f8(a.ey).t);
  }
}

}  // namespace

void zmilOutlineResetState() { outlineState = OutlineState{}; }

int zmilDumpStockContour(std::FILE* f, const ZmilStockTree* tree) {
  if (f == nullptr || tree == nullptr || tree->count < 1 || tree->segments == nullptr) return 0;
  std::fputs("\noContour(id[stock]){\n", f);
  writeSideLine(f);
  std::fputs("\n", f);
  const Seg2D& s = tree->segments[0];
  std::fprintf(f, "  oL[start](x[%s/%s] y[%s/%s] )\n", f6(s.x1).t, f6(s.x2).t, f6(s.y1).t,
               f6(s.y2).t);
  for (int i = 1; i < tree->count; ++i) {
    std::fprintf(f, "  oL(x[/%s] y[/%s] )\n", f6(tree->segments[i].x2).t,
                 f6(tree->segments[i].y2).t);
  }
  std::fputs("}\n", f);
  if (tree->child != nullptr) zmilDumpStockContour(f, tree->child);
  if (tree->next != nullptr) zmilDumpStockContour(f, tree->next);
  return 1;
}

int zmilDumpStockXchg(const char* path, const ZmilStockTree* tree) {
  if (tree == nullptr) return 0;
  if (path == nullptr) return outlineFail(-1);
  std::FILE* f = platOpenNoLink(path, "a+");
  if (f == nullptr) return outlineFail(-1);
  zmilDumpStockContour(f, tree);
  return std::fclose(f) == 0 ? 1 : outlineFail(-1);
}

int zmilAppendXchgFile(const char* target, const char* source) {
  if (source == nullptr || source[0] == '\0') return 0;
  if (target == nullptr || target[0] == '\0') return kZmilNoTarget;
  if (platPathKind(target) == kPlatNoFile) {
    return platRename(source, target) == 1 ? 1 : outlineFail(-1);
  }
  std::FILE* in = platOpenRegularRead(source, nullptr);
  if (in == nullptr) return outlineFail(-1);
  std::FILE* out = platOpenNoLink(target, "a+");
  if (out == nullptr) {
    std::fclose(in);
    return outlineFail(-1);
  }
  std::string line;
  bool copying = false;
  int c = 0;
  auto flush = [&]() {
    if (!copying && line.find("oContour") != std::string::npos) copying = true;
    if (copying) std::fwrite(line.data(), 1, line.size(), out);
    line.clear();
  };
  bool copied = true;
  try {
    while ((c = std::fgetc(in)) != EOF) {
      line.push_back(static_cast<char>(c));
      if (c == '\n') flush();
    }
    flush();
  } catch (...) {
    copied = false;  // no memory for a line: the target keeps what was appended before it
  }
  std::fclose(in);
  return std::fclose(out) == 0 && copied ? 1 : outlineFail(-1);
}

int zmilWriteStockRecord(const char* id, std::FILE* f, const Seg2D* segments, int count) {
  if (count < 1 || segments == nullptr || f == nullptr) return 0;
  std::fprintf(f, "oContour(id[%s]){\n", id);
  if (std::strcmp(id, "stock") == 0) std::fputs("  vstock(true)\n", f);
  writeSideLine(f);
  std::fputs("\n", f);
  const Seg2D& s = segments[0];
  std::fprintf(f, "  oL[start]( x[%s/%s] y[%s/%s] )\n", f8(s.x1).t, f8(s.x2).t, f8(s.y1).t,
               f8(s.y2).t);
  for (int i = 1; i < count; ++i) {
    std::fprintf(f, "  oL( x[/%s] y[/%s] )\n", f8(segments[i].x2).t, f8(segments[i].y2).t);
  }
  std::fputs("}\n", f);
  return 1;
}

int zmilNearestKept(const unsigned char* keep, int count, int index, int* previous, int* next) {
  int p = index - 1;
  while (p >= 0 && keep[p] == 0) --p;
  int q = index + 1;
  while (q < count && keep[q] == 0) ++q;
  if (p < 0 || q >= count) return -1;
  *previous = p;
  *next = q;
  return 0;
}

int zmilThinChain(Seg2D* segments, int count, double longestChord, double deviation) {
  if (segments == nullptr || count < 1) return count < 1 ? 0 : -1;
  const int nv = count + 1;
  auto* keep = static_cast<unsigned char*>(memAllocZero(static_cast<std::size_t>(nv)));
  auto* v = static_cast<Point2D*>(memAllocZero(static_cast<std::size_t>(nv) * sizeof(Point2D)));
  if (keep == nullptr || v == nullptr) {
    memFree(keep);
    memFree(v);
    return outlineFail(-1);
  }
  for (int i = 0; i < count; ++i) v[i] = Point2D{segments[i].x1, segments[i].y1};
  v[count] = Point2D{segments[count - 1].x2, segments[count - 1].y2};
  for (int i = 0; i < nv; ++i) keep[i] = 1;
  for (int s = 1; s < nv - 1; ++s) {
    int p = 0, q = 0;
    if (zmilNearestKept(keep, nv, s, &p, &q) != 0) continue;
    const double cx = v[q].x - v[p].x, cy = v[q].y - v[p].y;
    const double chord = std::hypot(cx, cy);
    if (chord > longestChord) continue;
    if (chord < kRunJoinTol) {
      keep[s] = 0;
      continue;
    }
    bool near = true;
    for (int k = p + 1; k < q && near; ++k) {
      const double dx = v[k].x - v[p].x, dy = v[k].y - v[p].y;
      const double along = (dx * cx + dy * cy) / chord;
      const double off = std::fabs(dx * cy - dy * cx) / chord;
      const double r = std::hypot(dx, dy);
      // distance to the chord as a segment
      double d = off;
      if (along < 0) d = r;
      if (along > chord) d = std::hypot(v[k].x - v[q].x, v[k].y - v[q].y);
      if (d > deviation) near = false;
      if (r > 0 && along / r < 0.5) near = false;
    }
    if (near) keep[s] = 0;
  }
  int n = 0;
  int prev = 0;
  for (int i = 1; i < nv; ++i) {
    if (keep[i] == 0) continue;
    segments[n++] = Seg2D{v[prev].x, v[prev].y, v[i].x, v[i].y};
    prev = i;
  }
  memFree(keep);
  memFree(v);
  return n;
}

namespace {
// The frame of the two stock exchange writers: opens path, writes the header and the outline's
// stock record, then writeRun(f, run, n, id) for each run of the segments (ids "1", "2", ... in
// turn; a run's writer that returns 0 or less ends the runs) and closes the file. Returns 1; -1
// (error noted) when the file fails or a run's writer returns a negative value.
template <typename WriteRun>
int writeStockRuns(const char* path, const Seg2D* outline, int count, const Seg3List* segments,
                   WriteRun writeRun) {
  if (path == nullptr) return outlineFail(-1);
  std::FILE* f = platOpenNoLink(path, "w");
  if (f == nullptr) return outlineFail(-1);
  zmilWriteHeader(f);
  zmilWriteStockRecord("stock", f, outline, count);
  int id = 0;
  const int r = forEachRun(segments, [&](Seg2D* run, int n, double) {
    char name[16];
    std::snprintf(name, sizeof name, "%d", ++id);
    return writeRun(f, run, n, name);
  });
  const bool closed = std::fclose(f) == 0;
  return r < 0 || !closed ? outlineFail(-1) : 1;
}
}  // namespace

int zmilWriteStockXchg(const char* path, const Seg2D* outline, int count,
                       const Seg3List* segments) {
  const double precision = parGlobalBlock()->precision;
  return writeStockRuns(path, outline, count, segments,
                        [&](std::FILE* f, Seg2D* run, int n, const char* name) {
                          const int kept = zmilThinChain(run, n, kLongestChord, precision);
                          return kept < 0 ? -1 : zmilWriteStockRecord(name, f, run, kept);
                        });
}

int zmilWriteStockArcs(const char* path, const Seg2D* outline, int count,
                       const Seg3List* segments) {
  const double precision = parGlobalBlock()->precision;
  const double z = segments != nullptr && segments->count > 0 ? segments->items[0].start.z : 0.0;
  return writeStockRuns(path, outline, count, segments,
                        [&](std::FILE* f, Seg2D* run, int n, const char* name) {
                          LineArcList* list = lstElemNew(n + 4);
                          if (list == nullptr) return -1;
                          int w = zmilFitElements(run, n, precision, list);
                          if (w == 1) w = zmilWriteStockLevel(name, f, list, 0, list->count, z);
                          lstBox2Free(list);
                          return w;
                        });
}

namespace {
// One level's contour record of elements [first, end) of list at height z, the elements between
// clip marks when clip is set. Returns 1; 0 (nothing written) for a null file or list or a range
// that is empty or outside the list.
int writeLevelRecord(const char* id, std::FILE* f, const LineArcList* list, int first, int end,
                     double z, bool clip) {
  if (f == nullptr || list == nullptr || first >= end || first < 0 || end > list->count) return 0;
  std::fprintf(f, "oContour(id[%s]){\n", id);
  if (std::strcmp(id, "stock") == 0) std::fputs("  vstock(true)\n", f);
  writeSideLine(f);
  std::fprintf(f, "  vzconst(%s)\n\n", f6(z).t);
  if (clip) std::fputs(" vclip(true)\n", f);
  for (int i = first; i < end; ++i) writeElem(f, list->items[i], i == first, i == first);
  if (clip) std::fputs(" vclip(false)\n", f);
  std::fputs("}\n\n", f);
  return 1;
}
}  // namespace

int zmilWriteStockLevel(const char* id, std::FILE* f, const LineArcList* list, int first, int end,
                        double z) {
  return writeLevelRecord(id, f, list, first, end, z, false);
}

int zmilWriteOutlineHead(std::FILE* f, const char* id, double z) {
  std::fprintf(f, "oContour(id[%s]){\n", id);
  if (std::strcmp(id, "stock") == 0) std::fputs("  vstock(true)\n", f);
  writeSideLine(f);
  std::fprintf(f, "  vzconst(%s)\n\n", f6(z).t);
  return 1;
}

int zmilWriteOutlineEnd(std::FILE* f) {
  std::fputs("}\n", f);
  return 1;
}

int zmilWriteOutlineElem(const char*, std::FILE* f, const LineArcList* list, int first, int end) {
  if (f == nullptr || list == nullptr || first >= end || first < 0 || end > list->count) return 0;
  LineArcElem e = list->items[first];
  if (outlineState.lastEndSet && std::hypot(e.arc.sx - outlineState.lastEnd.x,
                                            e.arc.sy - outlineState.lastEnd.y) < kJoinElemTol) {
    e.arc.sx = outlineState.lastEnd.x;
    e.arc.sy = outlineState.lastEnd.y;
  }
  writeElem(f, e, true, false);
  for (int i = first + 1; i < end; ++i) writeElem(f, list->items[i], false, false);
  const Arc2D& last = list->items[end - 1].arc;
  outlineState.lastEnd = Point2D{last.ex, last.ey};
  outlineState.lastEndSet = true;
  return 1;
}

int zmilMergeChainLines(const Seg2D* segments, int count, double tolerance, Seg2List* out) {
  if (segments == nullptr || out == nullptr || count < 0) return outlineFail(-1);
  auto vertex = [segments, count](int i) {
    return i < count ? Point2D{segments[i].x1, segments[i].y1}
                     : Point2D{segments[count - 1].x2, segments[count - 1].y2};
  };
  int from = 0;
  while (from < count) {
    int to = from + 1;
    // grow the line while every vertex between stays within the tolerance of it
    while (to < count) {
      const Point2D a = vertex(from), b = vertex(to + 1);
      bool near = true;
      for (int k = from + 1; k <= to && near; ++k) {
        const Point2D p = vertex(k);
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::hypot(dx, dy);
        const double d = len > 0 ? std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / len
                                 : std::hypot(p.x - a.x, p.y - a.y);
        const double along = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0.0;
        near = d <= tolerance && along >= 0 && along <= len;
      }
      if (!near) break;
      ++to;
    }
    const Point2D a = vertex(from), b = vertex(to);
    if (lstSeg2Append(out, Seg2D{a.x, a.y, b.x, b.y}) != 1) return outlineFail(-1);
    from = to;
  }
  return 1;
}

int zmilChainPiece(const Kont2D* chain, double a, double b, Seg2D* out) {
  if (chain == nullptr || out == nullptr || chain->segments == nullptr) return 0;
  const int n = chain->count;
  if (a == b || a < 0 || b < 0 || a > n || b > n || n < 1) return 0;
  auto at = [chain, n](double t) {
    int k = static_cast<int>(std::floor(t));
    if (k >= n) k = n - 1;
    const double f = t - k;
    const Seg2D& s = chain->segments[k];
    return Point2D{s.x1 + f * (s.x2 - s.x1), s.y1 + f * (s.y2 - s.y1)};
  };
  const double end = b < a ? b + n : b;
  int m = 0;
  Point2D from = at(a);
  // every vertex strictly between a and end, then the point at end
  for (int v = static_cast<int>(std::floor(a)) + 1; v < end; ++v) {
    const Seg2D& s = chain->segments[v % n];
    const Point2D p{s.x1, s.y1};
    if (std::hypot(p.x - from.x, p.y - from.y) > 0) out[m++] = Seg2D{from.x, from.y, p.x, p.y};
    from = p;
  }
  const Point2D last = at(end >= n ? end - n : end);
  if (std::hypot(last.x - from.x, last.y - from.y) > 0 || m == 0) {
    out[m++] = Seg2D{from.x, from.y, last.x, last.y};
  }
  return m;
}

// ---- level outlines -----------------------------------------------------------------------------

namespace {

constexpr double kTangentTol = 0.05;
constexpr double kOutlineFitTol = 0.05;

// One end of an open run on the stock outline.
struct CutRecord {
  double param;
  bool used;
  int run;  // run number from 1: positive at its start, negative at its end
};

struct LevelRun {
  std::vector<Seg2D> segs;
  double z;
  bool open;
};

// How the pieces of the level outlines are written: fitted lines and arcs, or lines only (the
// first line of a contour in full form).
struct PieceMode {
  bool linesOnly = false;
  bool contourStarted = false;
};
PieceMode pieceMode;

int writeLinesPiece(std::FILE* f, const Seg2D* s, int n) {
  Seg2List* lines = lstSeg2New(n + 2);
  if (lines == nullptr) return -1;
  int r = zmilMergeChainLines(s, n, parGlobalBlock()->precision, lines);
  for (int i = 0; r == 1 && i < lines->count; ++i) {
    const Seg2D& q = lines->items[i];
    if (!pieceMode.contourStarted) {
      std::fprintf(f, "  oL[start]( x[%s/%s] y[%s/%s] )\n", f6(q.x1).t, f6(q.x2).t, f6(q.y1).t,
                   f6(q.y2).t);
      pieceMode.contourStarted = true;
    } else {
      std::fprintf(f, "  oL( x[/%s] y[/%s] )\n", f6(q.x2).t, f6(q.y2).t);
    }
  }
  lstBox2Free(lines);
  return r == 1 ? 1 : -1;
}

// Appends the fitted elements of a piece to the file (joined onto the previous group). 1 or -1.
int writePiece(std::FILE* f, const Seg2D* s, int n, double tol) {
  if (n < 1) return 1;
  if (pieceMode.linesOnly) return writeLinesPiece(f, s, n);
  LineArcList* list = lstElemNew(n + 4);
  if (list == nullptr) return -1;
  int r = zmilFitElements(s, n, tol, list);
  if (r == 1) zmilWriteOutlineElem("", f, list, 0, list->count);
  lstBox2Free(list);
  return r == 1 ? 1 : -1;
}

// Direction angle of a segment.
double angleOf(const Seg2D& s) { return std::atan2(s.y2 - s.y1, s.x2 - s.x1); }
// The angle between two directions in [0, 2 pi).
double angleBetween(double a, double b) {
  double d = std::fmod(b - a, 2 * kVecPi);
  if (d < 0) d += 2 * kVecPi;
  return d;
}

// The outline's segment direction at a contour parameter.
double outlineAngleAt(const Kont2D* o, double t) {
  int k = static_cast<int>(std::floor(t));
  k = std::clamp(k, 0, o->count - 1);
  return angleOf(o->segments[k]);
}

bool meetsTangentially(double runAngle, double outlineAngle, int stockMode) {
  const double a = angleBetween(outlineAngle, runAngle);
  if (stockMode == 1) return a > kVecPi - kTangentTol && a < kVecPi + kTangentTol;
  return a < kTangentTol || a > 2 * kVecPi - kTangentTol;
}

// The runs of the segment list (copies).
int collectRuns(const Seg3List* segments, std::vector<LevelRun>* runs) {
  return forEachRun(segments, [runs](Seg2D* s, int n, double z) {
    LevelRun r{std::vector<Seg2D>(s, s + n), z, true};
    r.open = std::hypot(s[n - 1].x2 - s[0].x1, s[n - 1].y2 - s[0].y1) >= kRunJoinTol;
    runs->push_back(std::move(r));
    return 1;
  });
}

double signedArea(const std::vector<Seg2D>& s) {
  double a = 0.0;
  for (const Seg2D& q : s) a += q.x1 * q.y2 - q.x2 * q.y1;
  return 0.5 * a;
}

// Writes the outline O as the "stock" contour, its elements in clip marks when clip is set.
// The head of a contour of the level outlines.
void levelHead(std::FILE* f, const char* id, double z) {
  zmilWriteOutlineHead(f, id, z);
  pieceMode.contourStarted = false;
}

int writeStock(std::FILE* f, const Kont2D* o, double z, double tol, bool clip) {
  levelHead(f, "stock", z);
  if (clip) std::fputs("\n  vclip(true)\n", f);
  const int r = writePiece(f, o->segments, o->count, tol);
  if (clip) std::fputs("\n  vclip(false)\n", f);
  zmilWriteOutlineEnd(f);
  return r;
}

int writeClosedRuns(std::FILE* f, const std::vector<LevelRun>& runs, int* id, double tol) {
  for (const LevelRun& r : runs) {
    if (r.open) continue;
    const std::string name = std::to_string(++*id);
    levelHead(f, name.c_str(), r.z);
    if (writePiece(f, r.segs.data(), static_cast<int>(r.segs.size()), tol) < 0) return -1;
    zmilWriteOutlineEnd(f);
  }
  return 1;
}

// How one pass of the level outlines treats its runs. zmilLevelOutlines makes one pass that checks
// tangency and lets the lowest closed run decide on the stock outline at once; the two-list
// variants make two passes whose stock outline waits for the end and is asked for by the loops'
// orientation (zmilLoopOrientation).
struct LevelPass {
  bool checkTangency = true;
  int deferredStock = -1;   // -1: decide and write at once; 0 or 1: the answer of the loop test
  bool stockAsked = false;  // a deferring pass asked for the stock outline
  int id = 0;               // the running contour number
  double z = 0.0;           // height of the last run seen
};

// The cut records of the open runs on O (their ends projected onto it). 1; 2 when a run meets O
// tangentially (checked only when the pass asks); -1 when a projection fails.
int collectCuts(const Kont2D* o, const std::vector<LevelRun>& runs, LevelPass* pass,
                std::vector<CutRecord>* cuts) {
  const int stockMode = parGlobalBlock()->stockMode;
  int result = 1;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const LevelRun& r = runs[i];
    pass->z = r.z;
    if (!r.open) continue;
    Point2D a{r.segs.front().x1, r.segs.front().y1};
    Point2D b{r.segs.back().x2, r.segs.back().y2};
    const double ta = kontProjectPoint(o, &a);
    const double tb = kontProjectPoint(o, &b);
    if (ta < 0 || tb < 0) return -1;
    const int number = static_cast<int>(i) + 1;
    cuts->push_back({ta, false, number});
    cuts->push_back({tb, false, -number});
    if (pass->checkTangency &&
        (meetsTangentially(angleOf(r.segs.front()), outlineAngleAt(o, ta), stockMode) ||
         meetsTangentially(angleOf(r.segs.back()), outlineAngleAt(o, tb), stockMode))) {
      result = 2;
    }
  }
  return result;
}

// One contour that starts at the end record `start`: along O to the next record (in clip marks),
// along the run that starts there, and so on round to `start`. 1 or -1.
int writeCutContour(std::FILE* f, const Kont2D* o, const std::vector<LevelRun>& runs,
                    std::vector<CutRecord>& cuts, std::size_t start, double outlineTol,
                    double runTol, std::vector<Seg2D>& piece) {
  const std::size_t n = cuts.size();
  auto indexOf = [&cuts](int run) {
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      if (cuts[k].run == run) return k;
    }
    return cuts.size();
  };
  std::size_t at = start;
  for (std::size_t guard = 0; guard <= n; ++guard) {
    cuts[at].used = true;
    const std::size_t next = (at + 1) % n;
    const int m = zmilChainPiece(o, cuts[at].param, cuts[next].param, piece.data());
    std::fputs("\n  vclip(true)\n", f);
    if (writePiece(f, piece.data(), m, outlineTol) < 0) return -1;
    std::fputs("  vclip(false)\n\n", f);
    if (next == start) break;
    cuts[next].used = true;
    if (cuts[next].run > 0) {
      const LevelRun& r = runs[static_cast<std::size_t>(cuts[next].run - 1)];
      if (writePiece(f, r.segs.data(), static_cast<int>(r.segs.size()), runTol) < 0) return -1;
      at = indexOf(-cuts[next].run);
      if (at == start) break;
    } else {
      at = next;  // two ends in a row: go on along the outline
    }
  }
  return 1;
}

// The contours of the open runs joined by the pieces of O between their cut records. 1 or -1.
int writeCutContours(std::FILE* f, const Kont2D* o, const std::vector<LevelRun>& runs,
                     std::vector<CutRecord>& cuts, double outlineTol, double runTol,
                     LevelPass* pass) {
  if (parGlobalBlock()->stockMode == 1 && writeStock(f, o, pass->z, outlineTol, true) < 0) {
    return -1;
  }
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const CutRecord& p, const CutRecord& q) { return p.param < q.param; });
  std::vector<Seg2D> piece(static_cast<std::size_t>(o->count) + 2);
  for (std::size_t start = 0; start < cuts.size(); ++start) {
    if (cuts[start].used || cuts[start].run > 0) continue;
    const std::string name = std::to_string(++pass->id);
    levelHead(f, name.c_str(), pass->z);
    if (writeCutContour(f, o, runs, cuts, start, outlineTol, runTol, piece) < 0) return -1;
    zmilWriteOutlineEnd(f);
  }
  return 1;
}

// Without open runs: the closed run with the lowest point decides whether O is written (at once,
// or asked for at the end by a deferring pass). 1 or -1.
int decideStock(std::FILE* f, const Kont2D* o, const std::vector<LevelRun>& runs, double outlineTol,
                LevelPass* pass) {
  if (pass->deferredStock >= 0) {
    if (!runs.empty() && pass->deferredStock == 1) pass->stockAsked = true;
    return 1;
  }
  const LevelRun* lowest = nullptr;
  Point2D low{0, 0};
  for (const LevelRun& r : runs) {
    for (const Seg2D& s : r.segs) {
      if (lowest == nullptr || s.x1 < low.x || (s.x1 == low.x && s.y1 < low.y)) {
        lowest = &r;
        low = Point2D{s.x1, s.y1};
      }
    }
  }
  if (lowest == nullptr) return 1;
  const double area = signedArea(lowest->segs);
  const bool agrees = parGlobalBlock()->seite == 2 ? area < 0 : area > 0;
  return !agrees && writeStock(f, o, pass->z, outlineTol, false) < 0 ? -1 : 1;
}

// One pass over the runs on the opened file. Returns 1, 2 (tangential) or -1.
int writeLevel(std::FILE* f, Kont2D* o, const std::vector<LevelRun>& runs, double outlineTol,
               double runTol, LevelPass* pass) {
  std::vector<CutRecord> cuts;
  const int result = collectCuts(o, runs, pass, &cuts);
  if (result < 0) return -1;
  const int r = !cuts.empty() ? writeCutContours(f, o, runs, cuts, outlineTol, runTol, pass)
                              : decideStock(f, o, runs, outlineTol, pass);
  if (r < 0) return -1;
  return writeClosedRuns(f, runs, &pass->id, runTol) < 0 ? -1 : result;
}

}  // namespace

namespace {

// The outline copied into a chain (room to spare), or null without memory.
Kont2D* outlineChain(const Seg2D* outline, int count) {
  Kont2D* o = kontNew(nullptr, count + 3);
  if (o == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    if (kontAppendSeg(o, &outline[i]) != 1) {
      kontFree(o);
      return nullptr;
    }
  }
  return o;
}

// The frame of the level outline writers: checks the arguments, copies the outline into a chain
// and runs prepare(); then opens path (a new file: nothing to join onto), writes its header and
// body(f, o, outlineTol, runTol), closes the file and frees the chain. The piece mode holds for
// the call. Returns body's result (1 or 2); -1 with the error noted when anything fails or throws.
template <typename Prepare, typename Body>
int outlineFrame(const char* path, const Seg2D* outline, int count, int flag, PieceMode mode,
                 Prepare prepare, Body body) {
  pieceMode = mode;
  int result = -1;
  Kont2D* o =
      path != nullptr && outline != nullptr && count >= 1 ? outlineChain(outline, count) : nullptr;
  if (o != nullptr) {
    const double outlineTol = flag != 0 ? kOutlineFitTol : 0.0;
    const double runTol = flag != 0 ? parGlobalBlock()->precision : 0.0;
    try {
      std::FILE* f = prepare() < 0 ? nullptr : platOpenNoLink(path, "w");
      if (f != nullptr) {
        zmilWriteHeader(f);
        outlineState.lastEndSet = false;
        result = body(f, o, outlineTol, runTol);
        if (std::fclose(f) != 0) result = -1;
      }
    } catch (...) {
      result = -1;
    }
    kontFree(o);
  }
  pieceMode = PieceMode{};
  return result < 0 ? outlineFail(-1) : result;
}

// The one-list level outlines: the runs of segments in one pass, or the stock outline alone.
int levelOutlines(const char* path, const Seg2D* outline, int count, const Seg3List* segments,
                  int flag, bool linesOnly) {
  std::vector<LevelRun> runs;
  return outlineFrame(
      path, outline, count, flag, PieceMode{linesOnly, false},
      [&] { return collectRuns(segments, &runs); },
      [&](std::FILE* f, Kont2D* o, double outlineTol, double runTol) {
        if (runs.empty()) return writeStock(f, o, 0.0, outlineTol, false);
        const GlobalParams& g = *parGlobalBlock();
        const int orientation = kontOrientation(o);
        if ((g.seite == 2 && orientation > 0) || (g.seite == 1 && orientation < 0)) kontReverse(o);
        if (g.stockMode == 1) kontReverse(o);
        LevelPass pass;
        return writeLevel(f, o, runs, outlineTol, runTol, &pass);
      });
}

// The closed runs (loops) of a segment list with their signed areas.
struct Loop {
  std::vector<Seg2D> segs;
  double area;
};

int collectLoops(const Seg3List* list, std::vector<Loop>* loops) {
  std::vector<LevelRun> runs;
  if (collectRuns(list, &runs) < 0) return -1;
  for (LevelRun& r : runs) {
    if (r.open) continue;
    const double area = signedArea(r.segs);
    loops->push_back(Loop{std::move(r.segs), area});
  }
  return 1;
}

// Even-odd test of point (x, y) against the closed polygon of the segments.
bool insideLoop(double x, double y, const std::vector<Seg2D>& segs) {
  bool in = false;
  for (const Seg2D& q : segs) {
    if ((q.y1 > y) != (q.y2 > y)) {
      const double cx = q.x1 + (y - q.y1) * (q.x2 - q.x1) / (q.y2 - q.y1);
      if (x < cx) in = !in;
    }
  }
  return in;
}

// Whether loop k of all lies inside another loop of all.
bool nestedLoop(const std::vector<const Loop*>& all, std::size_t k) {
  const Seg2D& p = all[k]->segs.front();
  for (std::size_t j = 0; j < all.size(); ++j) {
    if (j != k && insideLoop(p.x1, p.y1, all[j]->segs)) return true;
  }
  return false;
}

int loopOrientation(const Seg3List* first, const Seg3List* second) {
  std::vector<Loop> a;
  std::vector<Loop> b;
  if (collectLoops(first, &a) < 0 || collectLoops(second, &b) < 0) return -1;
  std::vector<const Loop*> all;
  for (const Loop& l : a) all.push_back(&l);
  for (const Loop& l : b) all.push_back(&l);
  const int seite = parGlobalBlock()->seite;
  // With the side of compensation: counter-clockwise with "*SEITE" 1, clockwise with 2.
  auto withSide = [seite](double area) { return seite == 2 ? area < 0 : area > 0; };
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (nestedLoop(all, k) || all[k]->area == 0.0) continue;
    const bool ofFirst = k < a.size();
    if (withSide(all[k]->area) != ofFirst) return 1;
  }
  return 0;
}

bool emptyList(const Seg3List* list) { return list == nullptr || list->count == 0; }

// The two-list level outlines on the opened file: list b's runs, then list a's, each pass as in
// zmilLevelOutlines without the tangency check; the loops' orientation asks for the stock outline,
// which comes last. 1 or -1.
int writeTwoLists(std::FILE* f, Kont2D* o, const Seg3List* a, const Seg3List* b, double outlineTol,
                  double runTol) {
  const int ask = loopOrientation(a, b);
  if (ask < 0) return -1;
  LevelPass pass;
  pass.checkTangency = false;
  pass.deferredStock = ask;
  for (const Seg3List* list : {b, a}) {
    std::vector<LevelRun> runs;
    if (collectRuns(list, &runs) < 0) return -1;
    if (runs.empty()) continue;
    if (writeLevel(f, o, runs, outlineTol, runTol, &pass) < 0) return -1;
  }
  if (pass.stockAsked && writeStock(f, o, pass.z, outlineTol, false) < 0) return -1;
  return 1;
}

// The two-list level outlines: the stock outline alone when both lists are empty.
int levelOutlinesTwo(const char* path, const Seg2D* outline, int count, const Seg3List* a,
                     const Seg3List* b, int flag) {
  return outlineFrame(
      path, outline, count, flag, PieceMode{}, [] { return 0; },
      [&](std::FILE* f, Kont2D* o, double outlineTol, double runTol) {
        if (emptyList(a) && emptyList(b)) return writeStock(f, o, 0.0, outlineTol, false);
        // The opposite rule to zmilLevelOutlines: clockwise with "*SEITE" 1.
        const int seite = parGlobalBlock()->seite;
        const int orientation = kontOrientation(o);
        if ((seite == 1 && orientation > 0) || (seite == 2 && orientation < 0)) kontReverse(o);
        return writeTwoLists(f, o, a, b, outlineTol, runTol);
      });
}

}  // namespace

int zmilLoopOrientation(const Seg3List* first, const Seg3List* second) {
  try {
    const int r = loopOrientation(first, second);
    return r < 0 ? outlineFail(-1) : r;
  } catch (...) {
    return outlineFail(-1);
  }
}

int zmilLevelOutlines2(const char* path, const Seg2D* outline, int count, const Seg3List* a,
                       const Seg3List* b, int flag) {
  return levelOutlinesTwo(path, outline, count, a, b, flag);
}

int zmilLevelOutlines6(const char* path, const Seg2D* outline, int count, const Seg3List* a,
                       const Seg3List* b, int flag) {
  return zmilLevelOutlines2(path, outline, count, a, b, flag);
}

int zmilLevelOutlines(const char* path, const Seg2D* outline, int count, const Seg3List* segments,
                      int flag) {
  return levelOutlines(path, outline, count, segments, flag, false);
}

int zmilLevelOutlines3(const char* path, const Seg2D* outline, int count,
                       const Seg3List* segments) {
  return levelOutlines(path, outline, count, segments, 0, true);
}

int zmilLevelOutlines5(const char* path, const Seg2D* outline, int count,
                       const Seg3List* segments) {
  return zmilLevelOutlines3(path, outline, count, segments);
}

int zmilWriteClipRecord(const char* id, std::FILE* f, const LineArcList* list, int first, int end,
                        double z) {
  return writeLevelRecord(id, f, list, first, end, z, outlineState.clip);
}

int zmilLevelOutlinesFiles(const char* path, const Seg2D* outline, int count,
                           const Seg3List* segments, int flag) {
  const int r = zmilLevelOutlines(path, outline, count, segments, flag);
  const GlobalParams& g = *parGlobalBlock();
  if ((g.grdraw & 4) != 0) {
    // the debug copies go into the work directory, never the current one
    char from[kParTextSize + 16], to[kParTextSize + 32];
    char name[32];
    std::snprintf(name, sizeof name, "%d.qdx", outlineState.copies++);
    if (pathJoinDirName(from, sizeof from, g.tmpDir, "tmp.qdx") == 1 &&
        pathJoinDirName(to, sizeof to, g.tmpDir, name) == 1) {
      geoFileCopy(from, to);
    }
  }
  return r;
}

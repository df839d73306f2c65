// model_load.cpp - the surface model's file loaders: STL, binary facet files (plain, structured
// into group sub-models, or as one sub-model) and exchange polyhedrons, and the merging of a
// second model's facets or sub-models. Every loader maps corners into the tool system and leaves
// the facets sorted by descending height with their box arrays; a failure leaves nothing behind.
#include "model/model_load.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/path_join.h"
#include "framework/platform.h"
#include "framework/xchg_file.h"
#include "geometry/csys.h"
#include "geometry/cycle_state.h"
#include "geometry/lst_sort.h"
#include "geometry/triangle_grid.h"
#include "geometry/vec.h"
#include "model/facet_area.h"
#include "model/facet_file.h"
#include "model/facet_repeat.h"
#include "model/mesh_load.h"
#include "model/polyhedron.h"
#include "model/stl_file.h"

namespace {

constexpr double kLoadZSnap = 0.0001;
constexpr int kSubModelGridCells = 30;
constexpr int kMsgGeometryRead = 1107;  // "* Fehler beim Lesen der Geometrien"
// The note of a load that passed over facets without area or repeated facets: "<file>: <n>
// facets without area ...", "<file>: <d> duplicate facets ...", or both counts in one note.
constexpr int kMsgFlatFacets = 1110;
// kFacetNearFraction as the note writes it.
constexpr char kLoadNearText[] = "1e-5";
static_assert(kFacetNearFraction == 1e-5, "the note names the near cell");

// What the last plain triangle load that kept every facet of its file left in its model: a later
// reader of the same file (the holder's check mesh) takes the model's facets instead of loading
// and sorting the file again, as long as they are still these.
struct PlainLoad {
  const SurfaceModel* model = nullptr;
  const Tri3List* triangles = nullptr;
  const Point3D* facetMin = nullptr;
  const Point3D* facetMax = nullptr;
  int count = 0;
  Point3D boxMin{}, boxMax{};
  std::uint64_t print = 0;  // loadPlainPrint of the facets
  std::string path;
  // Per triangle, two bits: how its corners were turned as loaded, from their least turn
  // (modelTurnAsLoaded); four triangles a byte.
  std::vector<std::uint8_t> turns;
};

// Plain loads remembered: the part's, and room for the check meshes loaded after it.
constexpr int kPlainLoadsKept = 4;

struct LoadState {
  ModelProgressHook hook = nullptr;
  ModelLoadReportFn report = nullptr;
  int ignoreGroupAllowance = 0;
  // The key that named the extra model, and whether the extra model is loading now: its
  // failures name the key with the file.
  std::string extraKey;
  bool loadingExtra = false;
  // The key that named the part's file, and that file (modelSetPartKey).
  std::string partKey;
  std::string partPath;
  std::vector<std::string> openWarned;  // the files whose open edges this run has told of
  // The files whose facets without area or repeated facets it has told of.
  std::vector<std::string> flatNoted;
  ModelLoadStats stats{};
  PlainLoad plain[kPlainLoadsKept]{};  // the newest first
  bool repeatPass = true;  // the search for repeated facets runs (off only for benchmarks)
  bool refused = false;    // the last load sent its 1107, or its memory message
  long memoryFrom = 0;     // memFailures() when the load began: later failures are the load's
};
LoadState loadState;

// The text a load report keeps: a message's text holds 127 characters (msgSendText), its number
// and comma first.
constexpr std::size_t kLoadTextRoom = 127;
constexpr std::size_t kLoadCodeRoom = 5;

// Whether an allocation found no memory since the load began.
bool loadRanOutOfMemory() { return memFailures() > loadState.memoryFrom; }

// Sends the load report: the reason and the file, with the file's line where one is named, as
// message 1107; as the memory message (kMsgNoFreeMemory) when memory ran out during the load.
// Returns the number sent (0: none, a stopped read).
int loadReport(const char* path, const char* why, long line = 0) {
  // A read that a stop request ended is no fault of the file: the run ends as stopped.
  if (msgReadStopped()) return 0;
  char argument[512];
  const char* key = nullptr;
  if (loadState.loadingExtra && !loadState.extraKey.empty()) {
    key = loadState.extraKey.c_str();
  } else if (!loadState.loadingExtra && !loadState.partKey.empty() && path != nullptr &&
             loadState.partPath == path) {
    key = loadState.partKey.c_str();
  }
  // A file written again in place while the run read it is told so, whatever its reader made of
  // what it read before its read failed (a facet cut short, a file that seemed to end).
  if (path != nullptr && platInputChanged(path)) {
    why = kPlatChangedWhy;
    line = 0;
  }
  char at[32] = "";
  if (line > 0) std::snprintf(at, sizeof at, ":%ld", line);
  if (why == nullptr) why = "unreadable";
  // A long path is shown shortened, so that the reason stays within the message's text.
  const std::size_t room = kLoadTextRoom;
  const std::size_t fixed = (key != nullptr ? std::strlen(key) + 1 : 0) + std::strlen(at) + 2 +
                            std::strlen(why) + kLoadCodeRoom;
  char shown[kLoadTextRoom + 1];
  pathExcerpt(shown, sizeof shown, path, fixed < room ? room - fixed : 0);
  if (key != nullptr) {
    std::snprintf(argument, sizeof argument, "%s %s%s: %s", key, shown, at, why);
  } else if (line > 0) {  // a file no key named, at its line
    std::snprintf(argument, sizeof argument, "%s%s: %s", shown, at, why);
  } else {
    std::snprintf(argument, sizeof argument, "%s: %s", why, shown);
  }
  loadState.refused = true;
  // A load during which an allocation found no memory failed for want of memory, whatever its
  // reader made of it (a list it could not grow, a file that seemed to end): the file is no
  // fault, and the run is told memory's one message in place of 1107.
  const int number =
      why != kPlatChangedWhy && loadRanOutOfMemory() ? kMsgNoFreeMemory : kMsgGeometryRead;
  if (loadState.report != nullptr) {
    loadState.report(number, argument);
  } else if (number == kMsgNoFreeMemory) {
    msgSendInt(9, kMsgNoFreeMemory, "* Kein Speicher frei", 0);
  } else {
    msgSendText(9, kMsgGeometryRead, "* Fehler beim Lesen der Geometrien", argument);
  }
  return number;
}

// A load refused with code: reported, and a code of -1 (memory exhausted) that no allocation
// counted (a container's failure outside the counting guard, a count beyond an int's room) is
// counted as one, so that it is told as memory's. A refusal told as memory's returns -1.
int loadRefuse(const char* path, int code, const char* why, long line = 0) {
  if (code == -1 && !loadRanOutOfMemory()) memNoteFailure();
  return loadReport(path, why, line) == kMsgNoFreeMemory ? -1 : code;
}

// A failed load: everything the model holds is released, the reason reported (at the file's
// line, where one is named).
int loadFail(SurfaceModel* model, const char* path, int code, const char* why, long line = 0) {
  modelFreeContents(model);
  return loadRefuse(path, code, why, line);
}

// A load (result r) of a file that was written again in place while it was read is no load of
// the file: a reader that takes a failed read for the file's end would keep the facets before it.
int loadUnlessChanged(SurfaceModel* model, const char* path, int r) {
  const bool changed = isQdxFileName(path) == 1 ? xchgInputChanged(path) : platInputChanged(path);
  if (r == 0 && changed) return loadFail(model, path, -2, kPlatChangedWhy);
  return r;
}

// Whether any facet of the model or its sub-models has an area.
bool loadModelHasArea(const SurfaceModel* model) {
  if (facetsHaveArea(model->facetType, model->quads, model->quadCount, model->triangles)) {
    return true;
  }
  for (const SubModel* s = model->subModels; s != nullptr; s = s->next) {
    if (facetsHaveArea(s->facetType, s->quads, s->quadCount, s->triangles)) return true;
  }
  return false;
}

// A load that left the model without facets is reported too: the caller gets an empty model. So
// is a model whose every facet has zero area: it has no surface to rough, and is emptied.
void loadReportIfEmpty(SurfaceModel* model, const char* path) {
  if (modelIsEmpty(model) == 1) {
    // An extra model whose facets all lie outside the machined area is no fault of its file.
    if (loadState.loadingExtra && loadState.stats.read > 0) return;
    // Nor is a part whose facets the face filter all dropped: the filter's owner (the boundary)
    // tells why (modelLastLoadStats).
    if (loadState.stats.filtered > 0) return;
    loadReport(path, loadState.stats.noArea > 0 ? "every facet has zero area, the model is empty"
                                                : "no facet in the file, the model is empty");
  } else if (!loadModelHasArea(model)) {
    modelFreeContents(model);
    model->boxMin = Point3D{1e10, 1e10, 1e10};  // the empty box of a file without facets
    model->boxMax = Point3D{-1e10, -1e10, -1e10};
    loadReport(path, "every facet has zero area, the model is empty");
  }
}

// Tells the run once per file how many facets without area and how many repeated facets its load
// passed over, in one note (a model left without facets is reported as empty instead).
void loadNoteFlat(const SurfaceModel* model, const char* path) {
  const ModelLoadStats& stats = loadState.stats;
  if ((stats.noArea <= 0 && stats.repeated <= 0 && stats.near <= 0) || modelIsEmpty(model) == 1 ||
      path == nullptr) {
    return;
  }
  try {
    for (const std::string& done : loadState.flatNoted) {
      if (done == path) return;
    }
    loadState.flatNoted.emplace_back(path);
    std::string text = std::string(path) + ": ";
    if (stats.noArea > 0) {
      text += std::to_string(stats.noArea) + " facet" + (stats.noArea == 1 ? "" : "s") +
              " without area (corners on one line)";
    }
    if (stats.repeated > 0) {
      text += std::string(stats.noArea > 0 ? " and " : "") + std::to_string(stats.repeated) +
              " duplicate facet" + (stats.repeated == 1 ? "" : "s") +
              " (the corners of an earlier facet again)";
    }
    if (stats.noArea > 0 || stats.repeated > 0) {
      text += " passed over at load, " +
              std::to_string(stats.read - stats.noArea - stats.repeated) + " kept";
    }
    if (stats.near > 0) {
      text += std::string(stats.noArea > 0 || stats.repeated > 0 ? "; " : "") +
              std::to_string(stats.near) + " near-coincident facet" + (stats.near == 1 ? "" : "s") +
              " (each corner within " + kLoadNearText + " of the part's size of an earlier " +
              "facet's) kept: the surface lies over itself there, and every drop tests each";
    }
    if (loadState.report != nullptr) {
      loadState.report(kMsgFlatFacets, text.c_str());
    } else {
      msgSendJobMessage(out3dCycle(), kMsgFlatFacets, text.c_str());
    }
  } catch (...) {
    // no memory for the text: the load goes on without its note
  }
}

void loadProgress(long long done, int total) {
  if (loadState.hook != nullptr) loadState.hook(static_cast<int>(done), total);
}

bool loadKeep(const Tri3D& t) {
  const PolyhedronFaceFilter filter = polyhedronGetFaceFilter();
  if (filter == nullptr) return true;
  const double x[3] = {t.v[0].x, t.v[1].x, t.v[2].x};
  const double y[3] = {t.v[0].y, t.v[1].y, t.v[2].y};
  const double z[3] = {t.v[0].z, t.v[1].z, t.v[2].z};
  return filter(3, x, y, z) != 0;
}

// Maps the corners into the tool system, then (snapRotate) snaps near-equal heights and puts the
// highest corner first.
void loadPrepareTri(Tri3D* t, bool snapRotate) {
  for (Point3D& p : t->v) csysWorldToTool(&p);
  if (snapRotate) {
    modelSnapTriHeights(t, kLoadZSnap);
    modelTriHighestFirst(t);
  }
}

Tri3D loadTriOf(const QuadFacet& q, int a, int b, int c) {
  return Tri3D{{modelQuadCorner(q, a), modelQuadCorner(q, b), modelQuadCorner(q, c)}};
}

// A record that holds a triangle repeats its third corner: its second triangle would be empty.
bool loadIsTriangleRecord(const QuadFacet& q) {
  const Point3D c2 = modelQuadCorner(q, 2), c3 = modelQuadCorner(q, 3);
  return c2.x == c3.x && c2.y == c3.y && c2.z == c3.z;
}

void loadMapQuad(QuadFacet* q) {
  for (int k = 0; k < 4; ++k) {
    Point3D p = modelQuadCorner(*q, k);
    csysWorldToTool(&p);
    modelSetQuadCorner(q, k, p);
  }
}

// Whether a facet-file record has no area at all: it is passed over, and counted for the note.
bool loadRecordFlat(const QuadFacet& q) {
  if (facetQuadHasArea(q)) return false;
  ++loadState.stats.noArea;
  return true;
}

// Removes the triangles (or four-corner facets) that repeat an earlier facet's corners, before
// the sort and the box arrays, and counts them (no longer stored). Returns 0; -1 when memory runs
// out, -2 when a stop request ended the search (nothing removed): the loader's failure.
// The near-coincident facets kept are counted too. Without the pass (modelLoadSetRepeatPass)
// nothing is removed or counted.
int loadDropRepeatedTris(Tri3List* list) {
  if (!loadState.repeatPass) return 0;
  long long near = 0;
  const long long r = facetDropRepeatedTris(list, nullptr, nullptr, &near);
  if (r < 0) return r == kFacetRepeatStopped ? -2 : -1;
  loadState.stats.repeated += r;
  loadState.stats.stored -= r;
  loadState.stats.near += near;
  return 0;
}
int loadDropRepeatedQuads(QuadFacet* quads, std::int32_t* count) {
  if (!loadState.repeatPass) return 0;
  long long near = 0;
  const long long r = facetDropRepeatedQuads(quads, count, nullptr, nullptr, &near);
  if (r < 0) return r == kFacetRepeatStopped ? -2 : -1;
  loadState.stats.repeated += r;
  loadState.stats.stored -= r;
  loadState.stats.near += near;
  return 0;
}

// Appends the triangles of a facet-file record: (c0, c1, c2) and, unless the record holds a
// triangle, (c0, c2, c3); a half without area (the second of a record that holds a triangle
// repeats its third corner) is passed over. Returns false when memory runs out.
bool loadAppendRecordTris(Tri3List* list, const QuadFacet& q, bool filter, bool snapRotate) {
  for (int half = 0; half < 2; ++half) {
    Tri3D t = half == 0 ? loadTriOf(q, 0, 1, 2) : loadTriOf(q, 0, 2, 3);
    if ((half == 1 && loadIsTriangleRecord(q)) || !facetTriHasArea(t.v[0], t.v[1], t.v[2])) {
      ++loadState.stats.passedOver;
      continue;
    }
    if (filter && !loadKeep(t)) {
      ++loadState.stats.filtered;
      continue;
    }
    loadPrepareTri(&t, snapRotate);
    if (lstTri3Append(list, t) < 0) return false;
    ++loadState.stats.stored;
  }
  return true;
}

// Recomputes the list's box from its (mapped) corners, starting from the first corner (an empty
// list keeps the empty box): appending widens the list's box from its empty +-1e10 box, which
// cut a model lying beyond 1e10 at 1e10. Hands the box out as boxMin..boxMax.
void loadListBox(Tri3List* list, Point3D* boxMin, Point3D* boxMax) {
  Point3D lo{1e10, 1e10, 1e10}, hi{-1e10, -1e10, -1e10};
  for (int i = 0; i < list->count; ++i) {
    for (const Point3D& p : list->items[i].v) modelGrowBox(p, &lo, &hi);
  }
  list->xmin = lo.x, list->ymin = lo.y, list->zmin = lo.z;
  list->xmax = hi.x, list->ymax = hi.y, list->zmax = hi.z;
  *boxMin = lo;
  *boxMax = hi;
}

// (Re)allocates box arrays for count facets; false when memory runs out (arrays as they were).
bool loadBoxArrays(int count, Point3D** facetMin, Point3D** facetMax) {
  const std::size_t bytes = static_cast<std::size_t>(std::max(count, 1)) * sizeof(Point3D);
  auto* lo = static_cast<Point3D*>(memRealloc(*facetMin, bytes));
  if (lo == nullptr) return false;
  *facetMin = lo;
  auto* hi = static_cast<Point3D*>(memRealloc(*facetMax, bytes));
  if (hi == nullptr) return false;
  *facetMax = hi;
  return true;
}

// Sorts triangles by descending highest z and fills their box arrays. A stop request before or
// after the sort ends it (false, reported as a stopped read).
bool loadFinishTris(Tri3List* list, Point3D** facetMin, Point3D** facetMax) {
  if (msgReadStopped() || modelSortTris(list) != 1 || msgReadStopped() ||
      !loadBoxArrays(list->count, facetMin, facetMax)) {
    return false;
  }
  unsigned poll = 0;
  for (int i = 0; i < list->count; ++i) {
    if (msgReadPoll(&poll)) return false;  // fresh box arrays of a large part fill slowly
    const Tri3D& t = list->items[i];
    (*facetMin)[i] = (*facetMax)[i] = t.v[0];
    for (int k = 1; k < 3; ++k) modelGrowBox(t.v[k], &(*facetMin)[i], &(*facetMax)[i]);
  }
  return true;
}

// Sorts four-corner facets (heights within 0.00001 equal), fills their box arrays and, when box
// arrays are given, grows boxMin..boxMax facet by facet.
bool loadFinishQuads(int count, QuadFacet* quads, Point3D** facetMin, Point3D** facetMax,
                     Point3D* boxMin, Point3D* boxMax) {
  if (lstSort(quads, count, sizeof(QuadFacet), cyc3dCompareQuadFacets) != 1 ||
      !loadBoxArrays(count, facetMin, facetMax)) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    (*facetMin)[i] = (*facetMax)[i] = modelQuadCorner(quads[i], 0);
    for (int k = 1; k < 4; ++k) {
      modelGrowBox(modelQuadCorner(quads[i], k), &(*facetMin)[i], &(*facetMax)[i]);
    }
    if (boxMin != nullptr) {
      modelGrowBox((*facetMin)[i], boxMin, boxMax);
      modelGrowBox((*facetMax)[i], boxMin, boxMax);
    }
  }
  return true;
}

void loadEmptyBox(Point3D* boxMin, Point3D* boxMax) {
  *boxMin = Point3D{1e10, 1e10, 1e10};
  *boxMax = Point3D{-1e10, -1e10, -1e10};
}

// Frees sub-model records not (or no longer) linked to a model, with their contents.
void loadFreeSubs(SubModel* chain) {
  SurfaceModel holder;
  modelInit(&holder, 3);
  holder.subModels = chain;
  modelFreeContents(&holder);
}

void loadAppendSub(SurfaceModel* model, SubModel* sub) {
  SubModel** tail = &model->subModels;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = sub;
  sub->next = nullptr;
}

int loadSubCount(const SubModel& s) { return s.facetType == 3 ? s.triangles->count : s.quadCount; }

// Sorts a sub-model's facets, fills its box arrays, grows its box and builds its own grid of
// about 30 cells with the cutter radius as margin (left null when the box cannot carry one).
bool loadFinishSubModel(SubModel* sub) {
  loadEmptyBox(&sub->boxMin, &sub->boxMax);
  bool ok = false;
  if (sub->facetType == 3) {
    ok = loadFinishTris(sub->triangles, &sub->facetMin, &sub->facetMax);
    for (int i = 0; ok && i < sub->triangles->count; ++i) {
      modelGrowBox(sub->facetMin[i], &sub->boxMin, &sub->boxMax);
      modelGrowBox(sub->facetMax[i], &sub->boxMin, &sub->boxMax);
    }
  } else {
    ok = loadFinishQuads(sub->quadCount, sub->quads, &sub->facetMin, &sub->facetMax, &sub->boxMin,
                         &sub->boxMax);
  }
  const int count = loadSubCount(*sub);
  if (ok && count > 0) {
    sub->grid = modelGridOverFacets(kSubModelGridCells, count, sub->boxMin, sub->boxMax,
                                    sub->facetMin, sub->facetMax, sub->cutter.radius);
  }
  return ok;
}

// Appends a four-corner facet to a sub-model, growing its array by half when full.
bool loadSubAppendQuad(SubModel* sub, int* capacity, const QuadFacet& q) {
  if (sub->quadCount == *capacity) {
    if (*capacity > INT_MAX / 3) return false;
    const int cap = *capacity + *capacity / 2 + 1;
    auto* grown = static_cast<QuadFacet*>(
        memRealloc(sub->quads, static_cast<std::size_t>(cap) * sizeof(QuadFacet)));
    if (grown == nullptr) return false;
    sub->quads = grown;
    *capacity = cap;
  }
  sub->quads[sub->quadCount++] = q;
  return true;
}

// A capacity from a hint of the file, bounded by what the file holds.
int loadBoundedCapacity(long long hint, long long bound) {
  return static_cast<int>(std::clamp<long long>(std::min(hint, bound), 1, INT_MAX / 2));
}

// A load begins: its statistics cleared, and no 1107 sent yet (an extra model's load is part of
// the part's: a refusal of the part stays told).
void loadBeginStats() {
  loadState.stats = ModelLoadStats{};
  loadState.memoryFrom = memFailures();
  if (!loadState.loadingExtra) loadState.refused = false;
}

// A fingerprint of every byte of the facets and their box arrays (a change of any corner changes
// it with near certainty), so that facets changed in place after the load are never taken for the
// file's.
std::uint64_t loadFingerprint(const void* data, std::size_t bytes, std::uint64_t h) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001b3ULL;
    h ^= h >> 29;
  }
  for (; i < bytes; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
  return h;
}

// A fingerprint of the facets with each triangle's corners at their least turn (the collision
// candidates turn a triangle's highest corner first in place, which changes no facet), and of the
// box arrays. With polls, the stop request is polled as the reads poll it: false when it asked to
// stop.
bool loadPlainPrint(const SurfaceModel& m, std::uint64_t* print, unsigned* polls) {
  const int n = m.triangles->count;
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (int i = 0; i < n; ++i) {
    if (polls != nullptr && msgReadPoll(polls)) return false;
    const Tri3D& t = m.triangles->items[i];
    const int k = modelTriLeastTurn(t);
    const Tri3D least{{t.v[k], t.v[(k + 1) % 3], t.v[(k + 2) % 3]}};
    h = loadFingerprint(&least, sizeof(Tri3D), h);
  }
  h = loadFingerprint(m.facetMin, static_cast<std::size_t>(n) * sizeof(Point3D), h);
  *print = loadFingerprint(m.facetMax, static_cast<std::size_t>(n) * sizeof(Point3D), h);
  return true;
}

// The record of a model, or null.
const PlainLoad* loadPlainOf(const SurfaceModel* model) {
  for (const PlainLoad& r : loadState.plain) {
    if (r.model == model) return &r;
  }
  return nullptr;
}

// Forgets what an earlier load left in this model.
void loadForgetPlain(const SurfaceModel* model) {
  for (PlainLoad& r : loadState.plain) {
    if (r.model == model) r = PlainLoad{};
  }
}

// Records the load when the model holds exactly what a plain triangle load of the file gives:
// triangles, nothing dropped by a face filter, no sub-models. The oldest record makes room. Two
// passes over millions of facets: a stop request (polled as the reads poll it) leaves the load
// unrecorded, as a lack of memory does.
void loadRecordPlain(const SurfaceModel* model, const char* path) {
  loadForgetPlain(model);
  if (model->facetType != 3 || model->triangles == nullptr || model->triangles->count < 1 ||
      model->facetMin == nullptr || model->facetMax == nullptr || model->subModels != nullptr ||
      model->quads != nullptr || loadState.stats.filtered != 0) {
    return;
  }
  try {
    PlainLoad r;
    r.model = model;
    r.triangles = model->triangles;
    r.facetMin = model->facetMin;
    r.facetMax = model->facetMax;
    r.count = model->triangles->count;
    r.boxMin = model->boxMin;
    r.boxMax = model->boxMax;
    unsigned polls = 0;
    if (!loadPlainPrint(*model, &r.print, &polls)) return;
    r.turns.assign((static_cast<std::size_t>(r.count) + 3) / 4, 0);
    for (int i = 0; i < r.count; ++i) {
      if (msgReadPoll(&polls)) return;
      // As loaded = least turn turned on by (3 - k) % 3.
      const int k = (3 - modelTriLeastTurn(model->triangles->items[i])) % 3;
      r.turns[static_cast<std::size_t>(i) / 4] |= static_cast<std::uint8_t>(k << (2 * (i % 4)));
    }
    r.path = path;
    for (int k = kPlainLoadsKept - 1; k > 0; --k) loadState.plain[k] = loadState.plain[k - 1];
    loadState.plain[0] = std::move(r);
  } catch (const std::bad_alloc&) {
    // Unrecorded: a later reader loads the file itself.
  }
}

// ---- plain loaders ------------------------------------------------------------------------

// Tells the run once per file that the surface is open: edges that belong to one facet only
// are the rim of a missing face, through which the tool may go into the part. Where the facets
// alone leave edges open, the facets read without area (flat, those of distinct corners) that lie
// along edges of the others close them as they did in the file: they count with them, and are
// taken off the list again.
void loadWarnOpenEdges(const char* path, Tri3List* raw, const Tri3List* flat) {
  const std::int32_t kept = raw->count;
  try {
    for (const std::string& done : loadState.openWarned) {
      if (done == path) return;
    }
    long long open = modelOpenEdgeCount(raw);
    if (open > 0 && flat != nullptr) {
      for (const Tri3D& t : facetFlatOnSurface(raw, flat)) {
        if (lstTri3Append(raw, t) < 0) break;  // no memory: counted without the rest of them
      }
      if (raw->count > kept) open = modelOpenEdgeCount(raw);
      raw->count = kept;
    }
    if (open <= 0) return;
    loadState.openWarned.emplace_back(path);
    const std::string text = std::string(path) + ": the surface is open: " + std::to_string(open) +
                             " edge" + (open == 1 ? "" : "s") + " belong" + (open == 1 ? "s" : "") +
                             " to one facet only (a face is missing); the tool may go into the "
                             "part through the hole";
    msgSendJobWarning(out3dCycle(), text.c_str());
  } catch (...) {
    // no memory for the text: the load goes on unwarned
  }
  raw->count = kept;
}

int loadStl(SurfaceModel* model, const char* path) {
  Tri3List* raw = nullptr;
  const char* why = nullptr;
  StlFlatFacets flat;  // the facets without area, sorted out as they are read
  const int read = stlReadFile(path, &raw, &why, &flat);
  if (read != 1) return loadFail(model, path, read == -1 ? -1 : -2, why);
  loadState.stats.noArea = flat.count;
  loadState.stats.read = raw->count + flat.count;
  // Repeated facets go before the open edges are counted: a copy would close its facet's edges.
  if (const int dropped = loadDropRepeatedTris(raw); dropped != 0) {
    lstBox3Free(raw);
    lstBox3Free(flat.distinct);
    return loadFail(model, path, dropped, dropped == -1 ? "no memory for the facets" : nullptr);
  }
  loadWarnOpenEdges(path, raw, flat.distinct);
  lstBox3Free(flat.distinct);
  // Filtered, mapped and rotated in place: the file's list becomes the model's. A stop request
  // (polled as the reads poll it) ends the load as a stopped read.
  int kept = 0;
  unsigned polls = 0;
  for (int i = 0; i < raw->count; ++i) {
    if (msgReadPoll(&polls)) {
      lstBox3Free(raw);
      return loadFail(model, path, -2, nullptr);
    }
    Tri3D t = raw->items[i];
    if (!loadKeep(t)) {
      ++loadState.stats.filtered;
      continue;
    }
    // Triangles get the z snap; four-corner facets keep their heights as read.
    loadPrepareTri(&t, model->facetType == 3);
    if (model->facetType != 3) modelTriHighestFirst(&t);
    raw->items[kept++] = t;
  }
  raw->count = kept;
  loadState.stats.stored = kept;
  if (model->facetType == 3) {
    loadListBox(raw, &model->boxMin, &model->boxMax);
    model->triangles = raw;
    if (!loadFinishTris(raw, &model->facetMin, &model->facetMax)) {
      return loadFail(model, path, -1, "no memory for the facets");
    }
    return 0;
  }
  model->quads = static_cast<QuadFacet*>(
      memAllocZero(static_cast<std::size_t>(std::max(kept, 1)) * sizeof(QuadFacet)));
  if (model->quads == nullptr) {
    lstBox3Free(raw);
    return loadFail(model, path, -1, "no memory for the facets");
  }
  for (int i = 0; i < kept; ++i) {
    QuadFacet q{};
    for (int k = 0; k < 4; ++k) modelSetQuadCorner(&q, k, raw->items[i].v[std::min(k, 2)]);
    model->quads[i] = q;
  }
  model->quadCount = kept;
  lstBox3Free(raw);
  loadEmptyBox(&model->boxMin, &model->boxMax);
  if (!loadFinishQuads(kept, model->quads, &model->facetMin, &model->facetMax, &model->boxMin,
                       &model->boxMax)) {
    return loadFail(model, path, -1, "no memory for the facets");
  }
  return 0;
}

// Reads the records of an opened facet file into the model's own facets (groups ignored).
int loadFacetPlain(SurfaceModel* model, const char* path, FacetFileInfo* info) {
  const int count = info->count;
  loadState.stats.read = count;
  const bool tris = model->facetType == 3;
  if (tris) {
    model->triangles = lstTri3New(loadBoundedCapacity(2LL * count, 2LL * count));
  } else {
    model->quads =
        static_cast<QuadFacet*>(memAllocZero(static_cast<std::size_t>(count) * sizeof(QuadFacet)));
  }
  if (model->triangles == nullptr && model->quads == nullptr) {
    facetFileEnd(info);
    return loadFail(model, path, -1, "no memory for the facets");
  }
  for (int i = 0; i < count; ++i) {
    QuadFacet q;
    if (facetFileNext(info, &q) != 1) {
      facetFileEnd(info);
      return loadFail(model, path, -4, info->why);
    }
    if (loadRecordFlat(q)) {
      loadProgress(i + 1, count);
      continue;
    }
    if (tris) {
      if (!loadAppendRecordTris(model->triangles, q, true, true)) {
        facetFileEnd(info);
        return loadFail(model, path, -1, "no memory for the facets");
      }
    } else {
      loadMapQuad(&q);
      model->quads[model->quadCount++] = q;
      ++loadState.stats.stored;
    }
    loadProgress(i + 1, count);
  }
  facetFileEnd(info);
  const int dropped = tris ? loadDropRepeatedTris(model->triangles)
                           : loadDropRepeatedQuads(model->quads, &model->quadCount);
  if (dropped != 0) {
    return loadFail(model, path, dropped, dropped == -1 ? "no memory for the facets" : nullptr);
  }
  bool ok;
  if (tris) {
    ok = loadFinishTris(model->triangles, &model->facetMin, &model->facetMax);
    loadListBox(model->triangles, &model->boxMin, &model->boxMax);
  } else {
    loadEmptyBox(&model->boxMin, &model->boxMax);
    ok = loadFinishQuads(model->quadCount, model->quads, &model->facetMin, &model->facetMax,
                         &model->boxMin, &model->boxMax);
  }
  return ok ? 0 : loadFail(model, path, -1, "no memory for the facets");
}

// The structured loader of a version-2 file: each group becomes a sub-model.
int loadFacetGroups(SurfaceModel* model, const char* path, FacetFileInfo* info, int mode) {
  SubModel* groups[kFacetGroupCount] = {};
  int quadCapacity[kFacetGroupCount] = {};
  const bool tris = model->facetType == 3;
  const int count = info->count;
  loadState.stats.read = count;
  loadEmptyBox(&model->boxMin, &model->boxMax);
  auto fail = [&](int code, const char* why) {
    facetFileEnd(info);
    SubModel* chain = nullptr;
    for (SubModel* g : groups) {
      if (g != nullptr) {
        g->next = chain;
        chain = g;
      }
    }
    loadFreeSubs(chain);
    return loadFail(model, path, code, why);
  };
  for (int i = 0; i < count; ++i) {
    QuadFacet q;
    if (facetFileNext(info, &q) != 1) return fail(-4, info->why);
    const int g = facetFile2Group(q.flags);
    if (g < 0) {
      ++loadState.stats.passedOver;
      continue;
    }
    if (loadRecordFlat(q)) continue;
    if (groups[g] == nullptr) {
      const FacetGroup& group = info->groups[g];
      const double allowance =
          loadState.ignoreGroupAllowance != 0 ? 0.0 : group.allowance * unitFactor;
      if (!std::isfinite(allowance)) return fail(-4, "group allowance is not a finite number");
      const long long hint = tris ? 2LL * group.count + 2 : static_cast<long long>(group.count) + 1;
      const int capacity = loadBoundedCapacity(hint, tris ? 2LL * count + 2 : count + 1LL);
      groups[g] = modelNewSubModel(model, allowance, mode, model->facetType,
                                   group.name[0] == '%' ? 1 : 0, capacity);
      if (groups[g] == nullptr) return fail(-1, "no memory for a surface group");
      quadCapacity[g] = capacity;
    }
    SubModel* sub = groups[g];
    if (tris) {
      if (!loadAppendRecordTris(sub->triangles, q, false, true)) {
        return fail(-1, "no memory for the facets");
      }
    } else {
      loadMapQuad(&q);
      if (!loadSubAppendQuad(sub, &quadCapacity[g], q)) return fail(-1, "no memory for the facets");
      ++loadState.stats.stored;
      for (int k = 0; k < 4; ++k) {
        modelGrowBox(modelQuadCorner(q, k), &model->boxMin, &model->boxMax);
      }
    }
    loadProgress(i + 1, count);
  }
  facetFileEnd(info);
  info->version = 0;  // closed: a failure below must not close it again
  for (SubModel* sub : groups) {
    if (sub == nullptr) continue;
    const int dropped = tris ? loadDropRepeatedTris(sub->triangles)
                             : loadDropRepeatedQuads(sub->quads, &sub->quadCount);
    if (dropped != 0) return fail(dropped, dropped == -1 ? "no memory for the facets" : nullptr);
    if (tris) {
      if (!loadFinishTris(sub->triangles, &sub->facetMin, &sub->facetMax)) {
        return fail(-1, "no memory for the facets");
      }
      loadListBox(sub->triangles, &sub->boxMin, &sub->boxMax);
    } else if (!loadFinishQuads(sub->quadCount, sub->quads, &sub->facetMin, &sub->facetMax,
                                &sub->boxMin, &sub->boxMax)) {
      return fail(-1, "no memory for the facets");
    }
  }
  // Link in group order; four-corner groups not marked additional come first.
  SubModel* order[kFacetGroupCount];
  int n = 0;
  for (SubModel* sub : groups) {
    if (sub != nullptr) order[n++] = sub;
  }
  if (!tris) {
    for (;;) {
      int first = 0;
      while (first < n && order[first]->additional == 0) ++first;
      int last = n - 1;
      while (last >= 0 && order[last]->additional != 0) --last;
      if (first >= n || last < 0 || first >= last) break;
      std::swap(order[first], order[last]);
    }
  }
  for (int i = 0; i < n; ++i) loadAppendSub(model, order[i]);
  if (tris) modelGrowBoxBySubModels(model);
  return 0;
}

int loadFacetFile(SurfaceModel* model, const char* path, bool structured, int mode) {
  FacetFileInfo info;
  const int begun = facetFileBegin(path, &info);
  if (begun != 0) return loadFail(model, path, begun, info.why);
  if (structured && info.version == 2) return loadFacetGroups(model, path, &info, mode);
  return loadFacetPlain(model, path, &info);
}

int loadExchange(SurfaceModel* model, const char* path) {
  const int r =
      model->facetType == 3 ? modelReadQdxTris(path, model) : modelReadQdxQuads(model, path);
  if (r != 0) {
    if (xchgLastOpenKind() == kPlatOtherFile) return loadFail(model, path, r, kPlatNotRegularWhy);
    // The reader's blocks, its tables or the mesh found no memory: no fault of the file.
    if (loadRanOutOfMemory()) return loadFail(model, path, -1, "no memory for the facets");
    // a header the exchange reader refused: named by its line and what is wrong there
    XchgHeaderRefusal refusal{};
    xchgHeaderLastRefusal(&refusal);
    if (refusal.line > 0) {
      return loadFail(model, path, r, refusal.what, static_cast<long>(refusal.line));
    }
    if (const long long facet = cyc3dLastBeyondFacet(); facet > 0) {
      char why[160];
      std::snprintf(why, sizeof why,
                    "corner beyond any machine's travel (a coordinate above 1e8 in magnitude) at "
                    "facet %lld",
                    facet);
      return loadFail(model, path, r, why);
    }
    return loadFail(
        model, path, r,
        "no polyhedron read from the exchange file, or a coordinate is not a finite number");
  }
  // The mesh loader removed the repeated facets before its sort.
  loadState.stats.repeated = cyc3dLastRepeatedFacets();
  loadState.stats.near = cyc3dLastNearFacets();
  loadState.stats.noArea = facetDropFlatFromModel(model);
  loadState.stats.stored = modelIsEmpty(model) == 1 ? 0
                           : model->facetType == 3  ? model->triangles->count
                                                    : model->quadCount;
  loadState.stats.read = loadState.stats.stored + loadState.stats.noArea + loadState.stats.repeated;
  return 0;
}

// The model's exchange loaders map into the tool system like every other loader: the mesh
// mapping asks for it while they run and is put back afterwards.
struct LoadIntoToolSystem {
  int saved = cyc3dSetMeshToolSystem(1);
  LoadIntoToolSystem() = default;
  ~LoadIntoToolSystem() { cyc3dSetMeshToolSystem(saved); }
  LoadIntoToolSystem(const LoadIntoToolSystem&) = delete;
  LoadIntoToolSystem& operator=(const LoadIntoToolSystem&) = delete;
};

bool loadNamed(const char* path) { return path != nullptr && path[0] != '\0'; }

// A file that cannot be opened is told so whatever its name ends in (a missing facet file was told
// "cannot read the version word", a missing exchange file "no polyhedron read ..."): true with
// the reason in why; false when the file opens. Within a run this is the run's one open of the
// file, and the loader reads that same file.
constexpr std::size_t kLoadWhySize = 256;
bool loadUnopened(const char* path, char (&why)[kLoadWhySize]) {
  // An exchange part is named as the exchange reader names it (a leading '~' for HOME).
  const char* problem = isQdxFileName(path) == 1 ? xchgInputProblem(path) : platInputProblem(path);
  if (problem == nullptr) return false;
  std::snprintf(
      why, sizeof why, "%s%s",
      problem == kPlatNotRegularWhy || problem == kPlatChangedWhy ? "" : "cannot open the file: ",
      problem);
  return true;
}

int loadEndsIn(const char* name, const char* ext) {
  if (name == nullptr) return 0;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr || std::strlen(dot + 1) != 3) return 0;
  for (int i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(dot[1 + i])) != ext[i]) return 0;
  }
  return 1;
}

// A fresh model of the same type and cutter, to load a second file into.
bool loadScratchModel(const SurfaceModel* model, SurfaceModel* scratch) {
  modelInit(scratch, model->facetType);
  if (model->cutter == nullptr) return true;
  scratch->cutter = static_cast<CutterShape*>(memAllocZero(sizeof(CutterShape)));
  if (scratch->cutter == nullptr) return false;
  *scratch->cutter = *model->cutter;
  return true;
}

void loadDropScratch(SurfaceModel* scratch) {
  modelFreeContents(scratch);
  memFree(scratch->cutter);
  scratch->cutter = nullptr;
}

int loadWithExtra(SurfaceModel* model, const char* path, const char* extraPath, bool ex, int mode) {
  modelClearProgressHook();
  const int first = ex ? modelLoadFileEx(model, path, mode) : modelLoadFile(model, path);
  if (first != 0) return first;
  SurfaceModel extra;
  // The extra model keeps the tool out of what it holds (a clamp, a fixture): a run without it
  // would cut through them, so a failure to read it fails the load.
  struct ExtraLoading {
    ExtraLoading() { loadState.loadingExtra = true; }
    ~ExtraLoading() { loadState.loadingExtra = false; }
    ExtraLoading(const ExtraLoading&) = delete;
    ExtraLoading& operator=(const ExtraLoading&) = delete;
  } loading;
  if (!loadScratchModel(model, &extra)) return loadFail(model, extraPath, -1, "no memory");
  int result = modelLoadFile(&extra, extraPath);
  // A file without facets (reported by its load) fails too; facets that the face filter dropped
  // lie outside the machined area and leave nothing to avoid.
  if (result == 0 && modelIsEmpty(&extra) == 1 && loadState.stats.read == 0) result = -2;
  if (result != 0) {
    modelFreeContents(model);
  } else if (modelAppendFacets(model, &extra) != 0) {
    result = loadFail(model, extraPath, -1, "no memory to merge the extra facets");
  }
  loadDropScratch(&extra);
  return result;
}

}  // namespace

int modelLoadFile(SurfaceModel* model, const char* path) {
  if (model == nullptr) return -2;
  modelFreeContents(model);
  loadBeginStats();
  if (!loadNamed(path)) return loadFail(model, path, -2, "no file name");
  if (char why[kLoadWhySize]; loadUnopened(path, why)) return loadFail(model, path, -2, why);
  int r;
  if (isQdxFileName(path) == 1) {
    r = loadExchange(model, path);
  } else if (isStlFileName(path) == 1) {
    r = loadStl(model, path);
  } else {
    r = loadFacetFile(model, path, false, 0);
  }
  // A stop request during the last steps over the facets ends the load as a stopped read.
  if (r == 0 && msgReadStopped()) r = loadFail(model, path, -2, nullptr);
  r = loadUnlessChanged(model, path, r);
  if (r == 0) loadReportIfEmpty(model, path);
  if (r == 0) loadNoteFlat(model, path);
  // The exchange reader applies a face filter without counting what it drops: such a load is
  // taken for the whole file only when no filter was installed.
  if (r == 0 && (isQdxFileName(path) == 0 || polyhedronGetFaceFilter() == nullptr)) {
    loadRecordPlain(model, path);
  } else {
    loadForgetPlain(model);
  }
  return r;
}

int modelLoadFileEx(SurfaceModel* model, const char* path, int allowanceMode) {
  if (model == nullptr) return -2;
  if (isStlFileName(path) == 1 || isQdxFileName(path) == 1) return modelLoadFile(model, path);
  modelFreeContents(model);
  loadBeginStats();
  if (!loadNamed(path)) return loadFail(model, path, -2, "no file name");
  if (char why[kLoadWhySize]; loadUnopened(path, why)) return loadFail(model, path, -2, why);
  const int r = loadUnlessChanged(model, path, loadFacetFile(model, path, true, allowanceMode));
  if (r == 0) loadReportIfEmpty(model, path);
  if (r == 0) loadNoteFlat(model, path);
  return r;
}

int modelLoadWithExtra(SurfaceModel* model, const char* path, const char* extraPath) {
  return loadWithExtra(model, path, extraPath, false, 0);
}

int modelLoadMerged(SurfaceModel* model, const char* path, const char* extraPath,
                    int allowanceMode) {
  return loadWithExtra(model, path, extraPath, true, allowanceMode);
}

int modelAddSubModels(SurfaceModel* model, const char* path, const char* secondPath,
                      const char* thirdPath, int allowanceMode, double allowance) {
  if (model == nullptr) return -2;
  modelFreeContents(model);
  const int first = modelAddSubModelFile(model, path, 0.0, allowanceMode, model->facetType, 0);
  if (first != 1) return first;
  for (const char* further : {secondPath, thirdPath}) {
    if (loadNamed(further)) {
      modelAddSubModelFile(model, further, allowance, allowanceMode, model->facetType, 1);
    }
  }
  loadEmptyBox(&model->boxMin, &model->boxMax);
  modelGrowBoxBySubModels(model);
  return 0;
}

int modelLoadWithSubModels(SurfaceModel* model, const char* path, const char* nearPath,
                           const char* extraPath, int allowanceMode, double allowance) {
  const int first = modelLoadFileEx(model, path, allowanceMode);
  if (first != 0) return first;
  if (loadNamed(nearPath)) {
    SurfaceModel nearModel;
    if (loadScratchModel(model, &nearModel) &&
        modelLoadFileEx(&nearModel, nearPath, allowanceMode) == 0) {
      modelMergeSubModels(model, &nearModel, allowanceMode, allowance);
    }
    loadDropScratch(&nearModel);
  }
  if (loadNamed(extraPath)) {
    modelAddSubModelFile(model, extraPath, allowance, allowanceMode, model->facetType, 1);
  }
  modelGrowBoxBySubModels(model);
  return 0;
}

int modelAddSubModelFile(SurfaceModel* model, const char* path, double allowance, int allowanceMode,
                         int facetType, int additional) {
  if (model == nullptr) return -2;
  loadBeginStats();
  if (facetType != 3 && facetType != 4) {
    return loadRefuse(path, -3, "facet type other than 3 or 4");
  }
  if (char why[kLoadWhySize]; loadNamed(path) && loadUnopened(path, why)) {
    return loadRefuse(path, -2, why);
  }
  FacetFileInfo info;
  const int begun = facetFileBegin(path, &info);
  if (begun != 0) return loadRefuse(path, begun, info.why);
  const int count = info.count;
  loadState.stats.read = count;
  const bool tris = facetType == 3;
  int capacity = tris ? loadBoundedCapacity(2LL * count, 2LL * count) : count;
  SubModel* sub =
      modelNewSubModel(model, allowance, allowanceMode, facetType, additional, capacity);
  auto fail = [&](int code, const char* why) {
    facetFileEnd(&info);
    if (sub != nullptr) loadFreeSubs(sub);
    return loadRefuse(path, code, why);
  };
  if (sub == nullptr) return fail(-1, "no memory for the sub-model");
  for (int i = 0; i < count; ++i) {
    QuadFacet q;
    if (facetFileNext(&info, &q) != 1) return fail(-4, info.why);
    if (loadRecordFlat(q)) continue;
    if (tris) {
      if (!loadAppendRecordTris(sub->triangles, q, false, false)) {
        return fail(-1, "no memory for the facets");
      }
    } else {
      loadMapQuad(&q);
      if (!loadSubAppendQuad(sub, &capacity, q)) return fail(-1, "no memory for the facets");
      ++loadState.stats.stored;
    }
    loadProgress(i + 1, count);
  }
  facetFileEnd(&info);
  info.version = 0;
  const int dropped = tris ? loadDropRepeatedTris(sub->triangles)
                           : loadDropRepeatedQuads(sub->quads, &sub->quadCount);
  if (dropped != 0) return fail(dropped, dropped == -1 ? "no memory for the facets" : nullptr);
  if (!loadFinishSubModel(sub)) return fail(-1, "no memory for the facets");
  if (platInputChanged(path)) return fail(-2, kPlatChangedWhy);
  loadAppendSub(model, sub);
  loadNoteFlat(model, path);
  return 1;
}

int modelAppendFacets(SurfaceModel* model, SurfaceModel* other) {
  if (model == nullptr || other == nullptr || model->facetType != other->facetType) return -1;
  if (model->facetType == 3) {
    const int a = model->triangles != nullptr ? model->triangles->count : 0;
    const int b = other->triangles != nullptr ? other->triangles->count : 0;
    if (a > INT_MAX / 2 - b) return -1;
    Tri3List* merged = lstTri3New(a + b);
    Point3D* lo = nullptr;
    Point3D* hi = nullptr;
    bool ok = merged != nullptr;
    for (int i = 0; ok && i < a; ++i) ok = lstTri3Append(merged, model->triangles->items[i]) >= 0;
    for (int i = 0; ok && i < b; ++i) ok = lstTri3Append(merged, other->triangles->items[i]) >= 0;
    ok = ok && loadFinishTris(merged, &lo, &hi);
    if (!ok) {
      lstBox3Free(merged);
      memFree(lo);
      memFree(hi);
      return -1;
    }
    lstBox3Free(model->triangles);
    memFree(model->facetMin);
    memFree(model->facetMax);
    model->triangles = merged;
    model->facetMin = lo;
    model->facetMax = hi;
    loadListBox(merged, &model->boxMin, &model->boxMax);
  } else {
    const int a = model->quads != nullptr ? model->quadCount : 0;
    const int b = other->quads != nullptr ? other->quadCount : 0;
    if (a > INT_MAX / 2 - b) return -1;
    auto* merged = static_cast<QuadFacet*>(
        memAllocZero(static_cast<std::size_t>(std::max(a + b, 1)) * sizeof(QuadFacet)));
    Point3D* lo = nullptr;
    Point3D* hi = nullptr;
    bool ok = merged != nullptr;
    if (ok) {
      if (a > 0) std::memcpy(merged, model->quads, static_cast<std::size_t>(a) * sizeof(QuadFacet));
      if (b > 0) {
        std::memcpy(merged + a, other->quads, static_cast<std::size_t>(b) * sizeof(QuadFacet));
      }
      ok = loadFinishQuads(a + b, merged, &lo, &hi, nullptr, nullptr);
    }
    if (!ok) {
      memFree(merged);
      memFree(lo);
      memFree(hi);
      return -1;
    }
    memFree(model->quads);
    memFree(model->facetMin);
    memFree(model->facetMax);
    model->quads = merged;
    model->quadCount = a + b;
    model->facetMin = lo;
    model->facetMax = hi;
    if (b > 0) {
      modelGrowBox(other->boxMin, &model->boxMin, &model->boxMax);
      modelGrowBox(other->boxMax, &model->boxMin, &model->boxMax);
    }
  }
  // The box keeps covering the sub-models a structured load gave the model.
  modelGrowBoxBySubModels(model);
  triGridFree(model->grid);
  model->grid = nullptr;
  return 0;
}

int modelMergeSubModels(SurfaceModel* model, SurfaceModel* other, int allowanceMode,
                        double allowance) {
  if (model == nullptr || other == nullptr) return -1;
  for (SubModel* s = other->subModels; s != nullptr; s = s->next) {
    cutterApplyAllowance(&s->cutter, allowance, allowanceMode);
    s->additional = 1;
  }
  if (other->subModels != nullptr) {
    SubModel** tail = &model->subModels;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = other->subModels;
    other->subModels = nullptr;
  }
  if (other->facetType != model->facetType || modelIsEmpty(other) == 1) return 0;
  const bool tris = other->facetType == 3;
  const int count = tris ? (other->triangles != nullptr ? other->triangles->count : 0)
                         : (other->quads != nullptr ? other->quadCount : 0);
  if (count <= 0) return 0;
  SubModel* sub = modelNewSubModel(other, 0.0, 0, other->facetType, 1, count);
  if (sub == nullptr) return -1;
  if (other->cutter != nullptr) sub->cutter = *other->cutter;  // the other's cutter unchanged
  bool ok = true;
  if (tris) {
    for (int i = 0; ok && i < count; ++i) {
      ok = lstTri3Append(sub->triangles, other->triangles->items[i]) >= 0;
    }
  } else {
    std::memcpy(sub->quads, other->quads, static_cast<std::size_t>(count) * sizeof(QuadFacet));
    sub->quadCount = count;
  }
  if (!ok || !loadFinishSubModel(sub)) {
    loadFreeSubs(sub);
    return -1;
  }
  loadAppendSub(model, sub);
  return 0;
}

void modelSetIgnoreGroupAllowance(int flag) { loadState.ignoreGroupAllowance = flag; }

void modelSetProgressHook(ModelProgressHook hook) { loadState.hook = hook; }
void modelClearProgressHook() { loadState.hook = nullptr; }
ModelProgressHook modelGetProgressHook() { return loadState.hook; }

int isStlFileName(const char* name) { return loadEndsIn(name, "stl"); }
int isQdxFileName(const char* name) { return loadEndsIn(name, "qdx"); }

int modelReadQdxTris(const char* path, SurfaceModel* model) {
  if (model == nullptr) return -2;
  MeshListNode* mesh = nullptr;
  {
    const LoadIntoToolSystem mapping;
    mesh = cyc3dLoadTriMeshes(path, "", 0);
  }
  if (mesh == nullptr) return -2;
  lstBox3Free(model->triangles);
  memFree(model->facetMin);
  memFree(model->facetMax);
  model->triangles = mesh->triangles;
  model->facetMin = mesh->facetMin;
  model->facetMax = mesh->facetMax;
  loadListBox(mesh->triangles, &model->boxMin, &model->boxMax);
  memFree(mesh);
  return 0;
}

int modelReadQdxQuads(SurfaceModel* model, const char* path) {
  if (model == nullptr) return -2;
  QuadMeshListNode* mesh = nullptr;
  {
    const LoadIntoToolSystem mapping;
    mesh = cyc3dLoadQuadMeshes(path, "", 0, 0);
  }
  if (mesh == nullptr) return -2;
  memFree(model->quads);
  memFree(model->facetMin);
  memFree(model->facetMax);
  model->quads = mesh->quads;
  model->quadCount = mesh->quadCount;
  model->facetMin = mesh->facetMin;
  model->facetMax = mesh->facetMax;
  model->boxMin = mesh->boxMin;
  model->boxMax = mesh->boxMax;
  memFree(mesh);
  return 0;
}

ModelLoadStats modelLastLoadStats() { return loadState.stats; }

void modelLoadSetReportFn(ModelLoadReportFn fn) { loadState.report = fn; }

int modelHoldsFileAsLoaded(const SurfaceModel* model, const char* path) {
  if (model == nullptr || path == nullptr) return 0;
  const PlainLoad* found = loadPlainOf(model);
  if (found == nullptr || found->path != path) return 0;
  const PlainLoad& r = *found;
  if (model->facetType != 3 || model->triangles != r.triangles || model->facetMin != r.facetMin ||
      model->facetMax != r.facetMax || model->subModels != nullptr || model->quads != nullptr ||
      model->triangles->count != r.count) {
    return 0;
  }
  const auto same = [](const Point3D& a, const Point3D& b) {
    return std::memcmp(&a, &b, sizeof(Point3D)) == 0;
  };
  if (!same(model->boxMin, r.boxMin) || !same(model->boxMax, r.boxMax)) return 0;
  std::uint64_t print = 0;
  loadPlainPrint(*model, &print, nullptr);
  return print == r.print ? 1 : 0;
}

const std::uint8_t* modelLoadedTurns(const SurfaceModel* model, const char* path) {
  if (modelHoldsFileAsLoaded(model, path) != 1) return nullptr;
  const PlainLoad* r = loadPlainOf(model);
  return r != nullptr && !r->turns.empty() ? r->turns.data() : nullptr;
}

Tri3D modelTriAsLoaded(const Tri3D& now, const std::uint8_t* turns, int i) {
  const int least = modelTriLeastTurn(now);
  const int k = (least + ((turns[static_cast<std::size_t>(i) / 4] >> (2 * (i % 4))) & 3)) % 3;
  return Tri3D{{now.v[k], now.v[(k + 1) % 3], now.v[(k + 2) % 3]}};
}

void modelLoadResetState() { loadState = LoadState{}; }

void modelLoadSetRepeatPass(int on) { loadState.repeatPass = on != 0; }

int modelLoadRefused() { return loadState.refused ? 1 : 0; }

void modelSetPartKey(const char* key, const char* path) {
  try {
    const bool named = key != nullptr && key[0] != '\0' && path != nullptr;
    loadState.partKey = named ? key : "";
    loadState.partPath = named ? path : "";
  } catch (...) {
    loadState.partKey.clear();  // no memory for the name: the reports name the file alone
    loadState.partPath.clear();
  }
}

void modelSetExtraKey(const char* key) {
  try {
    loadState.extraKey = key != nullptr ? key : "";
  } catch (...) {
    loadState.extraKey.clear();  // no memory for the name: the reports name the file alone
  }
}

// holder_model.cpp - builds the holder and head collision model: bodies of revolution from the
// tool's half-profiles, bodies from facet sets in grid-cell order (so the box trees pair spatial
// neighbours), the collision objects over them and the tool check data.
#include "model/holder_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

#include "framework/memory.h"
#include "framework/messages.h"
#include "framework/path_join.h"
#include "framework/platform.h"
#include "framework/xchg_file.h"
#include "framework/xchg_lexer.h"
#include "geometry/geo_error.h"
#include "model/model_load.h"

namespace {

constexpr const char* kHolderSource = "holder_model";
constexpr double kHolderEps = 0.00001;
// Radius at or below which a segment is on the axis and gets the fewest sectors.
constexpr double kHolderAxisRadius = 1e-12;
constexpr int kHolderPairRoom = 100;
constexpr int kMsgGeometryRead = 1107;  // "* Fehler beim Lesen der Geometrien"

HolderCollisionModel holderDefaults() {
  HolderCollisionModel m{};
  m.extensionTolerance = kHolderExtensionTolDefault;
  m.toolCheck = 1;
  return m;
}

HolderCollisionModel holderState = holderDefaults();

// Where the check meshes of the run came from: files read, and files taken from the loaded part.
HolderMeshSources holderSources{};

// Bumped whenever a body is freed or the model reset (holderModelStamp); kept over resets.
unsigned long long holderStamp = 1;

// The extension's obstacle as a view of the holder check mesh taken from the part (the same
// triangles in the part body's order and corner order), made at the build and handed to its
// collision object; empty when the obstacle is a body of its own or the mesh itself.
struct HolderObstacleView {
  std::int32_t* order = nullptr;
  std::uint8_t* turns = nullptr;
};
HolderObstacleView obstacleView;

// A check mesh taken from a part of at least partViewMin triangles is no float copy of the part:
// its body is a list without items (the count and the box), and its collision object reads the
// part's own triangles through the mesh order and each triangle's turn from its least turn to its
// corners as loaded (collObjectNewDeferredSource). Made at the build and handed to the object.
// When the extension's obstacle is a view too, obstacleView holds part indices and turns from the
// least turn to the corners at the build.
struct HolderPartView {
  const TriFList* body = nullptr;  // the mesh body the view stands for
  const Tri3List* source = nullptr;
  std::int32_t* order = nullptr;
  std::uint8_t* turns = nullptr;
};
HolderPartView meshView;
int partViewMin = kHolderPartViewMinTriangles;

void holderDropView() {
  memFree(obstacleView.order);
  memFree(obstacleView.turns);
  obstacleView = HolderObstacleView{};
}

void holderDropMeshView() {
  memFree(meshView.order);
  memFree(meshView.turns);
  meshView = HolderPartView{};
}

bool holderNamed(const char* name) { return name != nullptr && name[0] != '\0'; }

TriF holderTriF(const Point3D& a, const Point3D& b, const Point3D& c) {
  return TriF{{static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z),
               static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.z),
               static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)}};
}

// Appends facet i of the set (a triangle, or the two triangles of a four-corner facet).
bool holderAppendFacet(TriFList* body, const Tri3List* tris, const QuadFacet* quads, int i) {
  if (tris != nullptr) {
    const Tri3D& t = tris->items[i];
    return lstTriFAppend(body, holderTriF(t.v[0], t.v[1], t.v[2])) >= 0;
  }
  const Point3D a = modelQuadCorner(quads[i], 0), b = modelQuadCorner(quads[i], 1);
  const Point3D c = modelQuadCorner(quads[i], 2), d = modelQuadCorner(quads[i], 3);
  return lstTriFAppend(body, holderTriF(a, b, c)) >= 0 &&
         lstTriFAppend(body, holderTriF(a, c, d)) >= 0;
}

// Every facet of a set exactly once, in grid-cell order when there is a grid. Facets no cell
// lists follow in list order, so none is ever lost.
int holderFacetsToBody(TriFList* body, const Tri3List* tris, const QuadFacet* quads, int count,
                       const TriangleGrid* grid) {
  if (body == nullptr) return geoFail(kGeoFailed, kHolderSource);
  if (count <= 0) return 1;
  try {
    std::vector<char> taken(static_cast<std::size_t>(count), 0);
    if (grid != nullptr && grid->cells != nullptr) {
      for (int row = 0; row < grid->rows; ++row) {
        for (int col = 0; col < grid->columns; ++col) {
          const TriangleGridCell& cell =
              grid->cells[static_cast<std::size_t>(row) * grid->columns + col];
          for (int k = 0; k < cell.count; ++k) {
            const int i = cell.indices[k];
            if (i < 0 || i >= count || taken[static_cast<std::size_t>(i)] != 0) continue;
            taken[static_cast<std::size_t>(i)] = 1;
            if (!holderAppendFacet(body, tris, quads, i)) return geoFail(kGeoFailed, kHolderSource);
          }
        }
      }
    }
    for (int i = 0; i < count; ++i) {
      if (taken[static_cast<std::size_t>(i)] != 0) continue;
      if (!holderAppendFacet(body, tris, quads, i)) return geoFail(kGeoFailed, kHolderSource);
    }
  } catch (const std::bad_alloc&) {
    return geoFail(kGeoFailed, kHolderSource);
  }
  return 1;
}

int holderTriCount(const Tri3List* t) { return t != nullptr ? t->count : 0; }

// The order in which holderFacetsToBody takes count facets through the grid: row by row, column
// by column, index by index, each facet where it first appears, then those no cell lists.
void holderGridOrder(const TriangleGrid* grid, int count, std::vector<int>* order) {
  order->clear();
  order->reserve(static_cast<std::size_t>(count));
  std::vector<char> taken(static_cast<std::size_t>(count), 0);
  if (grid != nullptr && grid->cells != nullptr) {
    const std::size_t cells = static_cast<std::size_t>(grid->rows) * grid->columns;
    for (std::size_t c = 0; c < cells; ++c) {
      const TriangleGridCell& cell = grid->cells[c];
      for (int k = 0; k < cell.count; ++k) {
        const int i = cell.indices[k];
        if (i < 0 || i >= count || taken[static_cast<std::size_t>(i)] != 0) continue;
        taken[static_cast<std::size_t>(i)] = 1;
        order->push_back(i);
      }
    }
  }
  for (int i = 0; i < count; ++i) {
    if (taken[static_cast<std::size_t>(i)] == 0) order->push_back(i);
  }
}

// Triangles a facet set of the given type turns into.
std::int64_t holderBodySize(int facetType, const Tri3List* tris, int quadCount) {
  return facetType == 4 ? 2 * static_cast<std::int64_t>(quadCount) : holderTriCount(tris);
}

// An empty body with room for size triangles. Null when the size does not fit in 32 bits or
// memory runs out (error record -1).
TriFList* holderNewBody(std::int64_t size) {
  TriFList* body = size <= std::numeric_limits<std::int32_t>::max()
                       ? lstTriFNew(static_cast<int>(size))
                       : nullptr;
  if (body == nullptr) geoFail(kGeoFailed, kHolderSource);
  return body;
}

// The body of a check mesh that is a view of the part (meshView): a list without items holding
// the count and the box of the part's triangles in f32, as a copy of them would have. The view
// takes the mesh order and, per mesh triangle, the load's turn of that part triangle (packed two
// bits a triangle), which starts its corners as loaded from their least turn. Null when memory
// runs out (error record -1; no view kept).
TriFList* holderNewViewBody(const SurfaceModel* model, const std::vector<int>& order,
                            const std::uint8_t* loadTurns) {
  const int n = static_cast<int>(order.size());
  TriFList* body = n > 0 ? lstTriFNew(0) : nullptr;
  auto* view =
      static_cast<std::int32_t*>(memAllocZero(static_cast<std::size_t>(n) * sizeof(std::int32_t)));
  auto* turns = static_cast<std::uint8_t*>(memAllocZero(static_cast<std::size_t>(n)));
  if (body == nullptr || view == nullptr || turns == nullptr) {
    lstTriFFree(body);
    memFree(view);
    memFree(turns);
    geoFail(kGeoFailed, kHolderSource);
    return nullptr;
  }
  memFree(body->items);
  body->items = nullptr;
  body->capacity = 0;
  body->count = n;
  float* lo[3] = {&body->xmin, &body->ymin, &body->zmin};
  float* hi[3] = {&body->xmax, &body->ymax, &body->zmax};
  for (int p = 0; p < n; ++p) {
    const int i = order[static_cast<std::size_t>(p)];
    view[p] = i;
    turns[p] = static_cast<std::uint8_t>(
        (loadTurns[static_cast<std::size_t>(i) / 4] >> (2 * (i % 4))) & 3);
    for (const Point3D& c : model->triangles->items[i].v) {
      const float f[3] = {static_cast<float>(c.x), static_cast<float>(c.y),
                          static_cast<float>(c.z)};
      for (int a = 0; a < 3; ++a) {
        if (f[a] < *lo[a]) *lo[a] = f[a];
        if (f[a] > *hi[a]) *hi[a] = f[a];
      }
    }
  }
  holderDropMeshView();
  meshView = HolderPartView{body, model->triangles, view, turns};
  return body;
}

void holderFreeBody(TriFList** body, CollisionObject** object) {
  ++holderStamp;
  collObjectFree(*object);
  *object = nullptr;
  lstTriFFree(*body);
  *body = nullptr;
}

// How a body's collision object gets its tree.
enum class HolderTree {
  kNow,       // tool-side bodies: small, and placed at every query
  kFirstUse,  // obstacles, as large as the part: many runs never ask about them
};

// A collision object for the body when it holds a triangle. False when memory runs out.
// A check mesh that is a view of the part (meshView) gets an object over the part's triangles,
// which takes the view's arrays.
bool holderMakeObject(TriFList* body, CollisionObject** object, HolderTree tree) {
  if (body == nullptr || body->count < 1) return true;
  if (body == meshView.body) {
    *object = collObjectNewDeferredSource(body, meshView.source, meshView.order, meshView.turns);
    meshView.order = nullptr;
    meshView.turns = nullptr;
    return *object != nullptr;
  }
  *object = tree == HolderTree::kNow ? collObjectNew(body) : collObjectNewDeferred(body);
  return *object != nullptr;
}

// The head check mesh is the holder check mesh when both name one file: one load, one body, one
// object, which the head and the holder are each tested against.
bool holderMeshShared(const HolderCollisionModel& s) {
  return s.headMeshBody != nullptr && s.headMeshBody == s.holderMeshBody;
}

// The extension's obstacle is the holder check mesh when the mesh is the part in the same order:
// one body, one object. (When the mesh is the part in another order, the obstacle is a view of the
// mesh's body: one body, two objects.)
bool holderObstacleShared(const HolderCollisionModel& s) {
  return s.extensionObstacleObject != nullptr && s.extensionObstacleObject == s.holderMeshObject;
}

// The extension's obstacle seen in the mesh's body: the body is the mesh's, freed with it.
bool holderObstacleBodyShared(const HolderCollisionModel& s) {
  return s.extensionObstacleBody != nullptr && s.extensionObstacleBody == s.holderMeshBody;
}

// The orders in which the part's triangles go into the check mesh taken from it (mesh: the grid a
// ball cutter of the mesh radius gets) and into the part body (part: the model's own grid).
struct HolderMeshOrders {
  std::vector<int> mesh;
  std::vector<int> part;
};

TriFList* holderMeshBodyFromModelOrdered(const SurfaceModel* model, const char* file, double radius,
                                         int* sameAsModelBody, HolderMeshOrders* orders,
                                         bool asView = false);

// The check mesh a part of many triangles gives, as a view of the part (meshView): see
// holderMeshBodyFromModelOrdered.
TriFList* holderMeshViewFromModel(const SurfaceModel* model, const char* file, double radius,
                                  int* sameAsModelBody, HolderMeshOrders* orders) {
  return holderMeshBodyFromModelOrdered(model, file, radius, sameAsModelBody, orders, true);
}

// The check mesh of a named file: the loaded part's facets when the model holds exactly what a
// load of the file gives (no second read and sort), else the file loaded. *sameAsPart (when not
// null) is set when the body is the one holderModelBody gives for the model; orders (when not
// null) gets the two orders of a body taken from the part (left empty for a file read).
TriFList* holderMeshBodyFor(const SurfaceModel* model, const char* file, double radius,
                            bool* sameAsPart, HolderMeshOrders* orders) {
  if (sameAsPart != nullptr) *sameAsPart = false;
  if (modelHoldsFileAsLoaded(model, file) != 1) return holderMeshBody(file, 0.0, radius);
  int same = 0;
  const bool view = model->triangles != nullptr && model->triangles->count >= partViewMin;
  TriFList* body = view ? holderMeshViewFromModel(model, file, radius, &same, orders)
                        : holderMeshBodyFromModelOrdered(model, file, radius, &same, orders);
  if (body != nullptr) ++holderSources.takenFromPart;
  if (sameAsPart != nullptr) *sameAsPart = same == 1;
  return body;
}

// The view that shows the check mesh taken from the part (mesh triangle i: part triangle
// orders.mesh[i], corners as loaded) as the part body holderModelBody gives (triangle j: part
// triangle orders.part[j], corners as they are now): order[j] is the mesh triangle of part
// triangle orders.part[j], turns[j] the turn from its loaded corners back to its corners now (no
// turns when none is turned). Only for a model of triangles without sub-models, whose part body is
// its own triangles. False when it does not apply or memory runs out (then the obstacle is a body
// of its own, as before).
bool holderMakeObstacleView(const SurfaceModel* model, const char* file,
                            const HolderMeshOrders& orders) {
  holderDropView();
  if (model->subModels != nullptr || model->facetType == 4 || model->triangles == nullptr) {
    return false;
  }
  const int n = model->triangles->count;
  const std::uint8_t* loaded = modelLoadedTurns(model, file);
  if (n < 1 || loaded == nullptr || static_cast<int>(orders.mesh.size()) != n ||
      static_cast<int>(orders.part.size()) != n) {
    return false;
  }
  try {
    auto* order = static_cast<std::int32_t*>(
        memAllocZero(static_cast<std::size_t>(n) * sizeof(std::int32_t)));
    auto* turns = static_cast<std::uint8_t*>(memAllocZero(static_cast<std::size_t>(n)));
    obstacleView.order = order;
    obstacleView.turns = turns;
    if (order == nullptr || turns == nullptr) {
      holderDropView();
      return false;
    }
    bool turned = false;
    if (meshView.body != nullptr) {
      // The mesh is a view of the part: so is the obstacle, its triangle j part triangle
      // orders.part[j] with its corners as they are now, counted from their least turn.
      for (int j = 0; j < n; ++j) {
        const int m = orders.part[static_cast<std::size_t>(j)];
        order[j] = m;
        turns[j] =
            static_cast<std::uint8_t>((3 - modelTriLeastTurn(model->triangles->items[m])) % 3);
        turned = turned || turns[j] != 0;
      }
      if (!turned) {
        memFree(obstacleView.turns);
        obstacleView.turns = nullptr;
      }
      return true;
    }
    std::vector<std::int32_t> meshAt(static_cast<std::size_t>(n), -1);
    for (int i = 0; i < n; ++i) meshAt[static_cast<std::size_t>(orders.mesh[i])] = i;
    for (int j = 0; j < n; ++j) {
      const int m = orders.part[static_cast<std::size_t>(j)];
      order[j] = meshAt[static_cast<std::size_t>(m)];
      // The loaded corners are the corners now turned by k; the view turns them back.
      const Tri3D& now = model->triangles->items[m];
      const Tri3D was = modelTriAsLoaded(now, loaded, m);
      int k = 0;
      while (k < 3 && !(std::memcmp(&was.v[0], &now.v[k], sizeof(Point3D)) == 0 &&
                        std::memcmp(&was.v[1], &now.v[(k + 1) % 3], sizeof(Point3D)) == 0 &&
                        std::memcmp(&was.v[2], &now.v[(k + 2) % 3], sizeof(Point3D)) == 0)) {
        ++k;
      }
      if (k == 3) {
        holderDropView();
        return false;
      }
      turns[j] = static_cast<std::uint8_t>((3 - k) % 3);
      turned = turned || turns[j] != 0;
    }
    if (!turned) {
      memFree(obstacleView.turns);
      obstacleView.turns = nullptr;
    }
  } catch (const std::bad_alloc&) {
    holderDropView();
    return false;
  }
  return true;
}

void holderGrowEnvelope(const ToolProfile* p) {
  if (p == nullptr || p->count == 0) return;
  holderState.envelopeRadius = std::max(holderState.envelopeRadius, p->rmax);
  holderState.envelopeLength = std::max(holderState.envelopeLength, p->zmax);
}

// Sends the message of a profile file that cannot be used, naming the file; an exchange header
// the reader refused is named by its line and what is wrong there, the file's name shortened
// where the whole would not leave the reason within the message's text (127 characters, its
// number first).
void holderReportFile(const char* file, const char* why) {
  char argument[512];
  XchgHeaderRefusal refusal{};
  xchgHeaderLastRefusal(&refusal);
  if (xchgInputChanged(file)) {  // written again in place while the run read it
    std::snprintf(argument, sizeof argument, "tool profile %s: %s", file, kPlatChangedWhy);
  } else if (refusal.line > 0) {
    constexpr std::size_t kRoom = 127 - 5;  // the text after "1107,"
    char at[32];
    std::snprintf(at, sizeof at, ":%lld: ", static_cast<long long>(refusal.line));
    static constexpr char kPrefix[] = "tool profile ";
    const std::size_t fixed = sizeof kPrefix - 1 + std::strlen(at) + std::strlen(refusal.what);
    char shown[kRoom + 1];
    pathExcerpt(shown, sizeof shown, file, fixed < kRoom ? kRoom - fixed : 0);
    std::snprintf(argument, sizeof argument, "%s%s%s%s", kPrefix, shown, at, refusal.what);
  } else {
    std::snprintf(argument, sizeof argument, "%s: %s", why, file);
  }
  msgSendText(9, kMsgGeometryRead, "* Fehler beim Lesen der Geometrien", argument);
}

// The named profile of the file, or the one the assembly gives when no file is named. Returns 1
// with *out (null when a readable file lacks the profile); -1 when the file cannot be read
// (reported) or memory runs out.
int holderProfile(const char* file, const char* name, double tol, double startHeight,
                  ToolProfile* (*fromAssembly)(const ToolAssembly*), const ToolAssembly* assembly,
                  ToolProfile** out) {
  *out = nullptr;
  if (!holderNamed(file)) {
    *out = fromAssembly(assembly);
    return *out != nullptr ? 1 : -1;
  }
  const int status = profileReadNamedStatus(file, name, tol, startHeight, kProfileShank, out);
  if (status == kProfileFound || status == kProfileNotInFile) return 1;
  if (status == kProfileUnreadable) holderReportFile(file, "profile file cannot be read");
  return -1;
}

int holderModelOwnFacets(const SurfaceModel* m) {
  return m->facetType == 4 ? m->quadCount : holderTriCount(m->triangles);
}

// The tool check data of the full build without the extension.
bool holderBuildToolCheck(const SurfaceModel* model, const ToolAssembly* a) {
  HolderCollisionModel& s = holderState;
  const double r = a->radius;
  s.reach = a->freeLength;
  if (a->taperLength >= kHolderEps && a->shankDiameter > 2.0 * r + kHolderEps) {
    s.reach = a->taperLength;
  }
  s.holderGrid = modelBuildHolderGrid(model, s.reach, s.maxTilt);
  // The grid is missing without error only for a model without facets of its own or cutter.
  if (s.holderGrid == nullptr && model->cutter != nullptr && holderModelOwnFacets(model) > 0) {
    return false;
  }
  s.modelCopy = modelCopy(model);
  if (s.modelCopy == nullptr) return false;
  modelAddAllowance(s.modelCopy, -model->tolerance);
  const CutterShape* c = model->cutter;
  if (c != nullptr && c->tapered != 0) {
    const double alpha = c->taperAngle * kVecDegToRad;
    double k = 0.0;
    if (c->type == kCutterBall) {
      k = r - model->tolerance;
    } else if (c->type == kCutterTorus) {
      k = a->cornerRadius - model->tolerance;
    }
    s.taperH0 = -k * std::sin(alpha);
    s.taperR0 = k * std::cos(alpha) + (c->radius - k);
    s.taperH1 = c->taperLength;
    s.taperR1 = std::tan(alpha) * (s.taperH1 - s.taperH0) + s.taperR0;
  }
  return true;
}

// Collision objects for every body present and the pair list. False when memory runs out.
bool holderMakeObjects() {
  HolderCollisionModel& s = holderState;
  constexpr HolderTree kLater = HolderTree::kFirstUse;
  if (!holderMakeObject(s.partBody, &s.partObject, kLater) ||
      !holderMakeObject(s.holderMeshBody, &s.holderMeshObject, kLater)) {
    return false;
  }
  if (s.extensionObstacleBody != nullptr && s.extensionObstacleBody == s.holderMeshBody &&
      obstacleView.order == nullptr) {
    s.extensionObstacleObject = s.holderMeshObject;
  } else if (s.extensionObstacleBody != nullptr && obstacleView.order != nullptr) {
    // The object takes the view's arrays, also when it cannot be made.
    s.extensionObstacleObject =
        meshView.body != nullptr && s.extensionObstacleBody == meshView.body
            ? collObjectNewDeferredSource(s.extensionObstacleBody, meshView.source,
                                          obstacleView.order, obstacleView.turns)
            : collObjectNewDeferredView(s.extensionObstacleBody, obstacleView.order,
                                        obstacleView.turns);
    obstacleView = HolderObstacleView{};
    if (s.extensionObstacleObject == nullptr) return false;
  } else if (!holderMakeObject(s.extensionObstacleBody, &s.extensionObstacleObject, kLater)) {
    return false;
  }
  if (!holderMakeObject(s.holderBody, &s.holderObject, HolderTree::kNow) ||
      !holderMakeObject(s.headBody, &s.headObject, HolderTree::kNow) ||
      !holderMakeObject(s.extensionBody, &s.extensionObject, HolderTree::kNow)) {
    return false;
  }
  if (holderMeshShared(s)) {
    s.headMeshObject = s.holderMeshObject;
  } else if (!holderMakeObject(s.headMeshBody, &s.headMeshObject, kLater)) {
    return false;
  }
  // The obstacles' root boxes, so that a solid that misses an obstacle whole never builds its
  // tree (the holder and head of a three-axis run stay far above the part).
  for (CollisionObject* o :
       {s.partObject, s.holderMeshObject, s.headMeshObject, s.extensionObstacleObject}) {
    holderSolidNoteObstacle(o);
  }
  s.pairs = lstRec8New(kHolderPairRoom);
  return s.pairs != nullptr;
}

// A failed build keeps nothing.
int holderBuildFailed() {
  holderFreeCollisionModel();
  return -1;
}

}  // namespace

HolderCollisionModel* holderModel() { return &holderState; }

// ---- settings ---------------------------------------------------------------------------------

void holderSetExtension(int on, double diameter, double chordTolerance) {
  holderState.extension = on;
  holderState.extensionDiameter = diameter;
  holderState.extensionTolerance = chordTolerance;
}

void holderSetMaxTilt(double angle) { holderState.maxTilt = angle; }

void holderSetFacetTolerances(double holderTolerance, double headTolerance) {
  holderState.holderTolerance = holderTolerance;
  holderState.headTolerance = headTolerance;
}

int holderSetToolCheck(int on) {
  const int previous = holderState.toolCheck;
  holderState.toolCheck = on;
  return previous;
}

void holderSetForceTaper(int on) { holderState.forceTaper = on; }

void holderSetUseMeshModel(int) {}

void holderSetDropCheck(int) {}

void holderSetUseCollisionModel(int on) { holderState.useCollisionModel = on; }

int holderUseCollisionModel() { return holderState.useCollisionModel; }

void holderSetCollisionPoint(const Point3D& p) {
  holderState.lastCollision = p;
  holderState.lastCollisionStored = 1;
}

int holderGetCollisionPoint(Point3D* out) {
  if (out != nullptr) *out = holderState.lastCollision;
  return holderState.lastCollisionStored;
}

void holderGetEnvelopeSize(double* length, double* radius) {
  if (length != nullptr) *length = holderState.envelopeLength;
  if (radius != nullptr) *radius = holderState.envelopeRadius;
}

// ---- bodies -----------------------------------------------------------------------------------

int holderSectorCount(double r, double tol) {
  if (!(r > kHolderAxisRadius)) return 2;
  double c = (r - tol) / r;
  if (!(c < 1.0)) c = 1.0;  // also a tolerance that is not a number: the finest division
  if (c < -1.0) c = -1.0;
  const double angle = std::acos(c);
  if (!(angle > 0.0)) return kHolderMaxSectors;
  const double q = std::numbers::pi / angle;
  if (!(q < kHolderMaxSectors - 1)) return kHolderMaxSectors;
  return 1 + static_cast<int>(q);
}

TriFList* holderRevolveProfile(const ToolProfile* profile, double tol) {
  if (profile == nullptr || profile->count < 0 ||
      (profile->count > 0 && (profile->segments == nullptr || profile->types == nullptr))) {
    geoFail(kGeoBadArgument, kHolderSource);
    return nullptr;
  }
  const int n = profile->count;
  double rmax = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < n; ++i) rmax = std::max(rmax, profile->segments[i].r2);
  const std::int64_t room =
      n > 0 ? 2 * static_cast<std::int64_t>(holderSectorCount(rmax, tol)) * n : 0;
  TriFList* body = holderNewBody(room);
  if (body == nullptr) return nullptr;
  if (!(profile->zmin + kHolderEps <= profile->zmax)) return body;
  for (int i = 0; i < n; ++i) {
    const ProfileSegment& s = profile->segments[i];
    const double t = profile->types[i] == kProfileExtension ? holderState.extensionTolerance : tol;
    const int m = holderSectorCount(std::max(s.r1, s.r2), t);
    // Each sector's rim is turned from the start by its own angle and the last sector closes on
    // the first rim exactly, so the body has no seam.
    Point3D p{s.r1, 0.0, s.z1}, q{s.r2, 0.0, s.z2};
    for (int k = 1; k <= m; ++k) {
      Point3D p2{s.r1, 0.0, s.z1}, q2{s.r2, 0.0, s.z2};
      if (k < m) {
        const double a = 2.0 * std::numbers::pi * k / m;
        const double c = std::cos(a), sn = std::sin(a);
        p2 = Point3D{s.r1 * c, s.r1 * sn, s.z1};
        q2 = Point3D{s.r2 * c, s.r2 * sn, s.z2};
      }
      if (lstTriFAppend(body, holderTriF(p, q, p2)) < 0 ||
          lstTriFAppend(body, holderTriF(p2, q, q2)) < 0) {
        lstTriFFree(body);
        geoFail(kGeoFailed, kHolderSource);
        return nullptr;
      }
      p = p2;
      q = q2;
    }
  }
  return body;
}

HolderSolid* holderRevolveSolid(const ToolProfile* profile, double tol) {
  if (profile == nullptr || profile->count < 0 ||
      (profile->count > 0 && (profile->segments == nullptr || profile->types == nullptr))) {
    geoFail(kGeoBadArgument, kHolderSource);
    return nullptr;
  }
  const bool empty = !(profile->zmin + kHolderEps <= profile->zmax);
  HolderSolid* solid = holderSolidNew(empty ? 0 : profile->count);
  if (solid == nullptr) return nullptr;
  for (int i = 0; i < solid->count; ++i) {
    const ProfileSegment& s = profile->segments[i];
    const double t = profile->types[i] == kProfileExtension ? holderState.extensionTolerance : tol;
    const int m = holderSectorCount(std::max(s.r1, s.r2), t);
    holderSolidSetBand(solid, i,
                       HolderBand{s.r1, s.z1, s.r2, s.z2, std::cos(std::numbers::pi / m), m});
  }
  holderSolidFinish(solid);
  return solid;
}

int holderTrisToBody(TriFList* body, const Tri3List* tris, const TriangleGrid* grid) {
  if (tris != nullptr && tris->count > 0 && tris->items == nullptr) {
    return geoFail(kGeoBadArgument, kHolderSource);
  }
  return holderFacetsToBody(body, tris, nullptr, holderTriCount(tris), grid);
}

int holderQuadsToBody(TriFList* body, const QuadFacet* quads, int count, const TriangleGrid* grid) {
  if (count > 0 && quads == nullptr) return geoFail(kGeoBadArgument, kHolderSource);
  return holderFacetsToBody(body, nullptr, quads, count, grid);
}

TriFList* holderModelBody(const SurfaceModel* model) {
  if (model == nullptr) {
    geoFail(kGeoBadArgument, kHolderSource);
    return nullptr;
  }
  std::int64_t size = holderBodySize(model->facetType, model->triangles, model->quadCount);
  for (const SubModel* s = model->subModels; s != nullptr; s = s->next) {
    size += holderBodySize(s->facetType, s->triangles, s->quadCount);
  }
  TriFList* body = holderNewBody(size);
  if (body == nullptr) return nullptr;
  auto add = [body](int type, const Tri3List* tris, const QuadFacet* quads, int quadCount,
                    const TriangleGrid* grid) {
    return type == 4 ? holderQuadsToBody(body, quads, quadCount, grid)
                     : holderTrisToBody(body, tris, grid);
  };
  int ok = add(model->facetType, model->triangles, model->quads, model->quadCount, model->grid);
  for (const SubModel* s = model->subModels; ok == 1 && s != nullptr; s = s->next) {
    ok = add(s->facetType, s->triangles, s->quads, s->quadCount, s->grid);
  }
  if (ok != 1) {
    lstTriFFree(body);
    return nullptr;
  }
  return body;
}

TriFList* holderMeshBody(const char* file, double tolerance, double radius) {
  if (!holderNamed(file)) {
    geoFail(kGeoBadArgument, kHolderSource);
    return nullptr;
  }
  SurfaceModel mesh;
  modelInit(&mesh, 3);
  mesh.cutter = static_cast<CutterShape*>(memAllocZero(sizeof(CutterShape)));
  if (mesh.cutter == nullptr) {
    geoFail(kGeoFailed, kHolderSource);
    return nullptr;
  }
  mesh.cutter->type = kCutterBall;
  mesh.cutter->radius = radius;
  mesh.cutter->cornerRadius = radius;
  mesh.cutter->shankDiameter = 2.0 * radius;
  TriFList* body = nullptr;
  ++holderSources.filesRead;
  if (modelLoadFile(&mesh, file) == 0) {
    // A grid that cannot be built only costs the order: the facets then go in list order.
    if (modelIsEmpty(&mesh) == 0) modelBuildIndex(&mesh);
    // The facet boxes only served the grid: freed before the body is made, they do not add to
    // the peak of a large mesh.
    memFree(mesh.facetMax);
    mesh.facetMax = nullptr;
    memFree(mesh.facetMin);
    mesh.facetMin = nullptr;
    std::int64_t size = holderTriCount(mesh.triangles);
    if (std::fabs(tolerance) >= kHolderEps) size *= 2;
    body = holderNewBody(size);
    if (body != nullptr && holderTrisToBody(body, mesh.triangles, mesh.grid) != 1) {
      lstTriFFree(body);
      body = nullptr;
    }
  }
  modelFreeContents(&mesh);
  memFree(mesh.cutter);
  return body;
}

TriFList* holderMeshBodyFromModel(const SurfaceModel* model, const char* file, double radius,
                                  int* sameAsModelBody) {
  return holderMeshBodyFromModelOrdered(model, file, radius, sameAsModelBody, nullptr);
}

namespace {

TriFList* holderMeshBodyFromModelOrdered(const SurfaceModel* model, const char* file, double radius,
                                         int* sameAsModelBody, HolderMeshOrders* orders,
                                         bool asView) {
  if (sameAsModelBody != nullptr) *sameAsModelBody = 0;
  if (orders != nullptr) *orders = HolderMeshOrders{};
  const std::uint8_t* turns = modelLoadedTurns(model, file);
  if (turns == nullptr) {
    geoFail(kGeoBadArgument, kHolderSource);
    return nullptr;
  }
  // The index a load of the file as a ball-cutter mesh gets, built over the model's own facets and
  // boxes (borrowed: only the grid belongs to the view).
  CutterShape ball{};
  ball.type = kCutterBall;
  ball.radius = radius;
  ball.cornerRadius = radius;
  ball.shankDiameter = 2.0 * radius;
  SurfaceModel view;
  modelInit(&view, 3);
  view.triangles = model->triangles;
  view.facetMin = model->facetMin;
  view.facetMax = model->facetMax;
  view.boxMin = model->boxMin;
  view.boxMax = model->boxMax;
  view.cutter = &ball;
  // A grid that cannot be built only costs the order: the facets then go in list order.
  modelBuildIndex(&view);
  const int count = model->triangles->count;
  TriFList* body = nullptr;
  try {
    std::vector<int> order;
    holderGridOrder(view.grid, count, &order);
    triGridFree(view.grid);
    view.grid = nullptr;
    bool sameOrder = false;
    if (sameAsModelBody != nullptr || orders != nullptr) {
      std::vector<int> partOrder;
      holderGridOrder(model->grid, count, &partOrder);
      sameOrder = partOrder == order;
      if (orders != nullptr) orders->part.swap(partOrder);
    }
    body = asView ? holderNewViewBody(model, order, turns) : holderNewBody(count);
    if (body == nullptr) return nullptr;
    // The corners go in the order the load gave them; a triangle turned since keeps the part
    // body (which takes the corners as they are now) from being this one.
    bool unturned = true;
    for (const int i : order) {
      const Tri3D& now = model->triangles->items[i];
      const Tri3D t = modelTriAsLoaded(now, turns, i);
      if (unturned && std::memcmp(&t, &now, sizeof(Tri3D)) != 0) unturned = false;
      if (!asView && lstTriFAppend(body, holderTriF(t.v[0], t.v[1], t.v[2])) < 0) {
        lstTriFFree(body);
        if (sameAsModelBody != nullptr) *sameAsModelBody = 0;
        geoFail(kGeoFailed, kHolderSource);
        return nullptr;
      }
    }
    if (sameAsModelBody != nullptr) *sameAsModelBody = sameOrder && unturned ? 1 : 0;
    if (orders != nullptr) orders->mesh.swap(order);
  } catch (const std::bad_alloc&) {
    triGridFree(view.grid);
    lstTriFFree(body);
    if (meshView.body != nullptr && meshView.body == body) holderDropMeshView();
    if (sameAsModelBody != nullptr) *sameAsModelBody = 0;
    if (orders != nullptr) *orders = HolderMeshOrders{};
    geoFail(kGeoFailed, kHolderSource);
    return nullptr;
  }
  return body;
}

}  // namespace

// ---- building ---------------------------------------------------------------------------------

int holderBuildFromTool(const SurfaceModel* model, const ToolAssembly* assembly,
                        double chordTolerance, double maxTilt) {
  holderFreeCollisionModel();
  if (model == nullptr || assembly == nullptr) {
    geoFail(kGeoBadArgument, kHolderSource);
    return -1;
  }
  HolderCollisionModel& s = holderState;
  s.toolRadius = assembly->radius;
  s.clearanceAngle = assembly->clearanceAngle;
  s.maxTilt = maxTilt;
  s.envelopeRadius = std::max(assembly->radius, assembly->holderDiameter2 / 2.0);
  s.envelopeLength = std::max(assembly->freeLength, assembly->holderTop);

  s.partBody = holderModelBody(model);
  if (s.partBody == nullptr) return holderBuildFailed();

  ToolProfile* shank = profileFromShank(assembly);
  if (shank == nullptr) return holderBuildFailed();
  if (s.extension != 0) {
    ToolProfile* joined = profileAddExtension(shank, assembly, s.extensionDiameter);
    if (joined == nullptr) {
      profileFree(shank);
      return holderBuildFailed();
    }
    shank = joined;
  }
  s.holderBody = holderRevolveProfile(shank, chordTolerance);
  s.holderSolid = holderRevolveSolid(shank, chordTolerance);
  profileFree(shank);
  if (s.holderBody == nullptr || s.holderSolid == nullptr) return holderBuildFailed();

  ToolProfile* holder = profileFromHolder(assembly);
  if (holder == nullptr) return holderBuildFailed();
  s.headBody = holderRevolveProfile(holder, chordTolerance);
  s.headSolid = holderRevolveSolid(holder, chordTolerance);
  profileFree(holder);
  if (s.headBody == nullptr || s.headSolid == nullptr) return holderBuildFailed();

  if (!holderMakeObjects()) return holderBuildFailed();
  holderSetUseCollisionModel(1);
  return 1;
}

int holderBuildModel(const SurfaceModel* model, const ToolAssembly* assembly, double allowance,
                     const char* holderMeshFile, const char* headMeshFile,
                     const char* holderProfileFile, const char* headProfileFile,
                     double holderClearance, double headClearance) {
  holderFreeCollisionModel();
  if (model == nullptr || assembly == nullptr) {
    geoFail(kGeoBadArgument, kHolderSource);
    return -1;
  }
  HolderCollisionModel& s = holderState;
  const double r = assembly->radius;
  const double e = s.holderTolerance < kHolderEps ? holderClearance / 2.0 : s.holderTolerance;
  const double g = s.headTolerance < kHolderEps ? headClearance / 2.0 : s.headTolerance;
  const double d = s.extensionDiameter < kHolderEps ? 2.0 * r : s.extensionDiameter;
  const bool tapered = model->cutter != nullptr && model->cutter->tapered != 0;
  const bool shiftUp = std::fabs(allowance) >= kHolderEps;
  s.toolRadius = r;
  s.clearanceAngle = assembly->clearanceAngle;
  s.envelopeRadius = r;
  s.envelopeLength = assembly->freeLength;
  int result = 1;

  // Check meshes, and the part as the extension's obstacle. A named mesh that cannot be loaded
  // ends the build: going on without it would switch its check off unnoticed.
  // A mesh file that the part model was loaded from as it is comes from the model; when its body
  // is also the part body the extension's obstacle would get, both are one.
  // When the mesh is the part in another order, the obstacle is a view of the mesh's body (the
  // same triangles in the part body's order), not a second copy of the part.
  bool holderMeshIsPart = false;
  HolderMeshOrders orders;
  if (holderNamed(holderMeshFile)) {
    s.holderMeshBody = holderMeshBodyFor(model, holderMeshFile, r, &holderMeshIsPart,
                                         s.extension != 0 ? &orders : nullptr);
    if (s.holderMeshBody == nullptr) return holderBuildFailed();
  }
  if (holderNamed(headMeshFile)) {
    s.headMeshBody = s.holderMeshBody != nullptr && std::strcmp(headMeshFile, holderMeshFile) == 0
                         ? s.holderMeshBody
                         : holderMeshBodyFor(model, headMeshFile, r, nullptr, nullptr);
    if (s.headMeshBody == nullptr) return holderBuildFailed();
  }
  if (s.extension != 0) {
    if (holderMeshIsPart ||
        (!orders.mesh.empty() && holderMakeObstacleView(model, holderMeshFile, orders))) {
      s.extensionObstacleBody = s.holderMeshBody;
    } else {
      s.extensionObstacleBody = holderModelBody(model);
    }
    orders = HolderMeshOrders{};
    if (s.extensionObstacleBody == nullptr) return holderBuildFailed();
  }

  // Holder profile.
  ToolProfile* prof = nullptr;
  if (holderProfile(holderProfileFile, "Holder", holderClearance / 2.0, assembly->freeLength,
                    profileFromShank, assembly, &prof) != 1) {
    return holderBuildFailed();
  }
  if (shiftUp) profileOffset(prof, allowance);
  if (s.extension == 0 && assembly->shankDiameter > 2.0 * r + kHolderEps &&
      (std::fabs(assembly->taperAngle) < kHolderEps || !tapered ||
       assembly->bandLength >= kHolderEps || s.forceTaper != 0)) {
    ToolProfile* tapers = profileAddTaper(prof, assembly, d, tapered ? 1 : 0);
    if (tapers == nullptr) {
      profileFree(prof);
      return holderBuildFailed();
    }
    prof = tapers;
  }
  const double holderTop = prof != nullptr && prof->count > 0 ? prof->segments[prof->count - 1].z2
                                                              : assembly->freeLength;
  if (profileOffset(prof, holderClearance + 1.2 * e) == -1) {
    msgSendReal(9, kHolderMsgOffset, "* Error computing offset", 0.0);
    result = -1;
  }
  if (shiftUp) profileShiftZ(prof, allowance);
  s.clearanceAngle = std::max(s.clearanceAngle, profileMaxAngle(prof));
  holderGrowEnvelope(prof);
  if (prof != nullptr) {
    s.holderBody = holderRevolveProfile(prof, e);
    s.holderSolid = holderRevolveSolid(prof, e);
    profileFree(prof);
    if (s.holderBody == nullptr || s.holderSolid == nullptr) return holderBuildFailed();
  }

  // Head profile.
  ToolProfile* head = nullptr;
  if (holderProfile(headProfileFile, "Head", holderClearance / 2.0, holderTop, profileFromHolder,
                    assembly, &head) != 1) {
    return holderBuildFailed();
  }
  profileOffset(head, headClearance + allowance + 1.2 * g);
  if (shiftUp) profileShiftZ(head, allowance);
  holderGrowEnvelope(head);
  if (head != nullptr) {
    s.headBody = holderRevolveProfile(head, g);
    s.headSolid = holderRevolveSolid(head, g);
    profileFree(head);
    if (s.headBody == nullptr || s.headSolid == nullptr) return holderBuildFailed();
  }

  // The extension's own body, or the data for testing cutter and shank along the axis.
  if (s.extension != 0) {
    ToolProfile* ext = tapered ? profileTiltedExtension(assembly, s.extensionTolerance)
                               : profileExtension(assembly, s.extensionTolerance);
    if (ext == nullptr) return holderBuildFailed();
    s.extensionBody = holderRevolveProfile(ext, s.extensionTolerance);
    s.extensionSolid = holderRevolveSolid(ext, s.extensionTolerance);
    profileFree(ext);
    if (s.extensionBody == nullptr || s.extensionSolid == nullptr) return holderBuildFailed();
  } else if (!holderBuildToolCheck(model, assembly)) {
    return holderBuildFailed();
  }

  if (!holderMakeObjects()) return holderBuildFailed();
  holderSetUseCollisionModel(1);
  return result;
}

void holderFreeCollisionModel() {
  HolderCollisionModel& s = holderState;
  holderSolidForgetObstacles();
  holderFreeBody(&s.partBody, &s.partObject);
  holderFreeBody(&s.holderBody, &s.holderObject);
  holderFreeBody(&s.headBody, &s.headObject);
  holderFreeBody(&s.extensionBody, &s.extensionObject);
  if (holderMeshShared(s)) {
    s.headMeshBody = nullptr;
    if (s.headMeshObject == s.holderMeshObject) s.headMeshObject = nullptr;
  }
  if (holderObstacleShared(s)) s.extensionObstacleObject = nullptr;
  if (holderObstacleBodyShared(s)) s.extensionObstacleBody = nullptr;
  holderDropView();
  holderDropMeshView();
  holderFreeBody(&s.holderMeshBody, &s.holderMeshObject);
  holderFreeBody(&s.headMeshBody, &s.headMeshObject);
  holderFreeBody(&s.extensionObstacleBody, &s.extensionObstacleObject);
  lstRecFree(s.pairs);
  s.pairs = nullptr;
  for (HolderSolid** solid : {&s.holderSolid, &s.headSolid, &s.extensionSolid}) {
    holderSolidFree(*solid);
    *solid = nullptr;
  }
  modelFree(s.modelCopy);
  s.modelCopy = nullptr;
  triGridFree(s.holderGrid);
  s.holderGrid = nullptr;
  // Without a model the path check must not ask an empty one, which finds every point free.
  s.useCollisionModel = 0;
}

HolderMeshSources holderMeshSources() { return holderSources; }

unsigned long long holderModelStamp() { return holderStamp; }

HolderBuiltEnvelope holderBuiltEnvelope() {
  const HolderCollisionModel& s = holderState;
  return HolderBuiltEnvelope{s.holderSolid, s.headSolid, s.extensionSolid, s.toolRadius};
}

void holderSetPartViewMinTriangles(int count) {
  partViewMin = count > 0 ? count : kHolderPartViewMinTriangles;
}

void holderResetState() {
  ++holderStamp;
  holderFreeCollisionModel();
  holderState = holderDefaults();
  partViewMin = kHolderPartViewMinTriangles;
  holderSources = HolderMeshSources{};
}

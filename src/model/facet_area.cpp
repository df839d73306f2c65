// facet_area.cpp - the area test of a facet, and passing over the facets that have none.
#include "model/facet_area.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "framework/messages.h"

namespace {
// A facet whose cross product is below this ratio of its longest edge squared has no area: its
// height over that edge is below a millionth of the edge. Corners on one line written in single
// precision (binary STL) or with six or seven digits (text STL) stay below it; a facet of a real
// surface is far wider.
constexpr double kFacetAreaRatio = 1e-6;

// Keeps the entries i of items (and of the parallel box arrays, when given) whose keep(i) is
// true, in their order; the count kept.
template <class T, class Keep>
std::int32_t facetCompact(T* items, std::int32_t count, Point3D* lo, Point3D* hi, Keep keep) {
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!keep(items[i])) continue;
    items[kept] = items[i];
    if (lo != nullptr) lo[kept] = lo[i];
    if (hi != nullptr) hi[kept] = hi[i];
    ++kept;
  }
  return kept;
}

bool facetTriKept(const Tri3D& t) { return facetTriHasArea(t.v[0], t.v[1], t.v[2]); }
}  // namespace

bool facetTriHasArea(const Point3D& a, const Point3D& b, const Point3D& c) {
  const Point3D u = vecSub(b, a);
  const Point3D v = vecSub(c, a);
  const Point3D w = vecSub(c, b);
  const Point3D n = vecCross(u, v);
  const double edge2 = std::max({vecDot(u, u), vecDot(v, v), vecDot(w, w)});
  return edge2 > 0.0 && vecDot(n, n) > kFacetAreaRatio * kFacetAreaRatio * edge2 * edge2;
}

bool facetQuadHasArea(const QuadFacet& q) {
  const Point3D c[4] = {modelQuadCorner(q, 0), modelQuadCorner(q, 1), modelQuadCorner(q, 2),
                        modelQuadCorner(q, 3)};
  return facetTriHasArea(c[0], c[1], c[2]) || facetTriHasArea(c[0], c[2], c[3]);
}

bool facetsHaveArea(std::int32_t facetType, const QuadFacet* quads, std::int32_t quadCount,
                    const Tri3List* triangles) {
  if (facetType == 3 && triangles != nullptr &&
      std::any_of(triangles->items, triangles->items + triangles->count, facetTriKept)) {
    return true;
  }
  return quads != nullptr && std::any_of(quads, quads + quadCount, facetQuadHasArea);
}

namespace {
// A corner as its bits, for exact comparison (-0 and 0 differ, as in the open-edge count).
struct FacetCorner {
  std::uint64_t bits[3];
  bool operator==(const FacetCorner& o) const {
    return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
  }
};
struct FacetCornerHash {
  std::size_t operator()(const FacetCorner& c) const {
    std::uint64_t h = c.bits[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ c.bits[1]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ c.bits[2]) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
};
FacetCorner facetCornerOf(const Point3D& p) {
  FacetCorner c;
  std::memcpy(c.bits, &p, sizeof c.bits);
  return c;
}
}  // namespace

std::vector<Tri3D> facetFlatOnSurface(const Tri3List* surface, const Tri3List* flat) {
  std::vector<Tri3D> on;
  if (surface == nullptr || flat == nullptr || surface->count <= 0 || flat->count <= 0) return on;
  unsigned polls = 0;  // millions of facets: the stop request is polled as the reads poll it
  const Tri3D* s = surface->items;
  const Tri3D* f = flat->items;
  // The table holds the corners of the smaller side; the other side's corners are looked up.
  if (flat->count <= surface->count) {
    // Each corner of a facet without area: whether a facet of the surface has it.
    std::unordered_map<FacetCorner, bool, FacetCornerHash> met;
    met.reserve(3 * static_cast<std::size_t>(flat->count));
    for (const Tri3D& t : std::span(f, static_cast<std::size_t>(flat->count))) {
      if (msgReadPoll(&polls)) return {};
      for (const Point3D& p : t.v) met.emplace(facetCornerOf(p), false);
    }
    for (const Tri3D& t : std::span(s, static_cast<std::size_t>(surface->count))) {
      if (msgReadPoll(&polls)) return {};
      for (const Point3D& p : t.v) {
        if (const auto it = met.find(facetCornerOf(p)); it != met.end()) it->second = true;
      }
    }
    for (const Tri3D& t : std::span(f, static_cast<std::size_t>(flat->count))) {
      if (msgReadPoll(&polls)) return {};
      if (std::all_of(std::begin(t.v), std::end(t.v),
                      [&](const Point3D& p) { return met.at(facetCornerOf(p)); })) {
        on.push_back(t);
      }
    }
    return on;
  }
  std::unordered_set<FacetCorner, FacetCornerHash> corners;
  corners.reserve(3 * static_cast<std::size_t>(surface->count));
  for (const Tri3D& t : std::span(s, static_cast<std::size_t>(surface->count))) {
    if (msgReadPoll(&polls)) return {};
    for (const Point3D& p : t.v) corners.insert(facetCornerOf(p));
  }
  for (const Tri3D& t : std::span(f, static_cast<std::size_t>(flat->count))) {
    if (msgReadPoll(&polls)) return {};
    if (std::all_of(std::begin(t.v), std::end(t.v),
                    [&](const Point3D& p) { return corners.count(facetCornerOf(p)) > 0; })) {
      on.push_back(t);
    }
  }
  return on;
}

long long facetDropFlatFromModel(SurfaceModel* model) {
  if (model == nullptr) return 0;
  long long dropped = 0;
  if (model->facetType == 3 && model->triangles != nullptr) {
    Tri3List* list = model->triangles;
    const std::int32_t kept =
        facetCompact(list->items, list->count, model->facetMin, model->facetMax, facetTriKept);
    dropped = list->count - kept;
    list->count = kept;
    if (dropped == 0) return 0;
    Point3D lo{1e10, 1e10, 1e10}, hi{-1e10, -1e10, -1e10};
    for (std::int32_t i = 0; i < kept; ++i) {
      for (const Point3D& p : list->items[i].v) modelGrowBox(p, &lo, &hi);
    }
    list->xmin = lo.x, list->ymin = lo.y, list->zmin = lo.z;
    list->xmax = hi.x, list->ymax = hi.y, list->zmax = hi.z;
    model->boxMin = lo;
    model->boxMax = hi;
  } else if (model->quads != nullptr) {
    const std::int32_t kept = facetCompact(model->quads, model->quadCount, model->facetMin,
                                           model->facetMax, facetQuadHasArea);
    dropped = model->quadCount - kept;
    model->quadCount = kept;
    if (dropped == 0) return 0;
    Point3D lo{1e10, 1e10, 1e10}, hi{-1e10, -1e10, -1e10};
    for (std::int32_t i = 0; i < kept; ++i) {
      for (int k = 0; k < 4; ++k) modelGrowBox(modelQuadCorner(model->quads[i], k), &lo, &hi);
    }
    model->boxMin = lo;
    model->boxMax = hi;
  }
  return dropped;
}

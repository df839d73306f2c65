// facet_repeat.cpp - finding and removing the repeated facets of a part: each facet's corners in a
// canonical order, hashed into an open table of facet indices.
#include "model/facet_repeat.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "framework/messages.h"

namespace {

// A facet's corners as bits in canonical order: n corners (3 or 4) of three words each.
struct RepeatKey {
  std::uint64_t w[12];
  int n;
  bool operator==(const RepeatKey& o) const {
    return n == o.n && std::memcmp(w, o.w, static_cast<std::size_t>(3 * n) * sizeof w[0]) == 0;
  }
};

void repeatCornerBits(const Point3D& p, std::uint64_t* out) { std::memcpy(out, &p, sizeof p); }

// Whether corner a's bits sort before corner b's.
bool repeatCornerLess(const std::uint64_t* a, const std::uint64_t* b) {
  return std::lexicographical_compare(a, a + 3, b, b + 3);
}

// Three corners in any order: sorted.
RepeatKey repeatKeyOf3(const Point3D& a, const Point3D& b, const Point3D& c) {
  RepeatKey k{};
  k.n = 3;
  std::uint64_t v[3][3];
  repeatCornerBits(a, v[0]);
  repeatCornerBits(b, v[1]);
  repeatCornerBits(c, v[2]);
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&v](int i, int j) { return repeatCornerLess(v[i], v[j]); });
  for (int i = 0; i < 3; ++i) std::memcpy(k.w + 3 * i, v[order[i]], sizeof v[0]);
  return k;
}

RepeatKey repeatKeyOfTri(const Tri3D& t) { return repeatKeyOf3(t.v[0], t.v[1], t.v[2]); }

// Four corners as a cycle: the least of its eight readings (four starts, two ways round). A
// record that holds a triangle repeats its third corner: the triangle's key.
RepeatKey repeatKeyOfQuad(const QuadFacet& q) {
  const Point3D c[4] = {modelQuadCorner(q, 0), modelQuadCorner(q, 1), modelQuadCorner(q, 2),
                        modelQuadCorner(q, 3)};
  if (std::memcmp(&c[2], &c[3], sizeof c[2]) == 0) return repeatKeyOf3(c[0], c[1], c[2]);
  std::uint64_t v[4][3];
  for (int i = 0; i < 4; ++i) repeatCornerBits(c[i], v[i]);
  RepeatKey best{};
  best.n = 4;
  bool first = true;
  for (int start = 0; start < 4; ++start) {
    for (int way : {1, 3}) {
      RepeatKey k{};
      k.n = 4;
      for (int i = 0; i < 4; ++i) std::memcpy(k.w + 3 * i, v[(start + way * i) % 4], sizeof v[0]);
      if (first || std::lexicographical_compare(k.w, k.w + 12, best.w, best.w + 12)) best = k;
      first = false;
    }
  }
  return best;
}

std::uint64_t repeatHash(const RepeatKey& k) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(k.n);
  for (int i = 0; i < 3 * k.n; ++i) {
    h = (h ^ k.w[i]) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

// Marks keep[i] = false for every facet i whose key (keyOf(i)) equals that of a facet before it.
// The table holds i + 1 per entered facet (0: empty), at most half full. Returns the number
// marked; kFacetRepeatStopped on a stop request. Throws std::bad_alloc.
template <class KeyOf>
long long repeatMark(std::int32_t count, KeyOf keyOf, std::vector<bool>* keep) {
  std::size_t size = 16;
  while (size < 2 * static_cast<std::size_t>(count)) size *= 2;
  std::vector<std::uint32_t> table(size, 0);
  keep->assign(static_cast<std::size_t>(count), true);
  const std::size_t mask = size - 1;
  long long repeated = 0;
  unsigned polls = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (msgReadPoll(&polls)) return kFacetRepeatStopped;
    const RepeatKey key = keyOf(i);
    std::size_t slot = static_cast<std::size_t>(repeatHash(key)) & mask;
    for (;;) {
      const std::uint32_t entry = table[slot];
      if (entry == 0) {
        table[slot] = static_cast<std::uint32_t>(i) + 1;
        break;
      }
      if (keyOf(static_cast<std::int32_t>(entry - 1)) == key) {
        (*keep)[static_cast<std::size_t>(i)] = false;
        ++repeated;
        break;
      }
      slot = (slot + 1) & mask;
    }
  }
  return repeated;
}

// Keeps the entries marked in keep, in their order, with their box-array entries; the count kept.
template <class T>
std::int32_t repeatCompact(T* items, std::int32_t count, Point3D* lo, Point3D* hi,
                           const std::vector<bool>& keep) {
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!keep[static_cast<std::size_t>(i)]) continue;
    items[kept] = items[i];
    if (lo != nullptr) lo[kept] = lo[i];
    if (hi != nullptr) hi[kept] = hi[i];
    ++kept;
  }
  return kept;
}

}  // namespace

long long facetDropRepeatedTris(Tri3List* list, Point3D* facetMin, Point3D* facetMax) {
  if (list == nullptr || list->items == nullptr || list->count < 2) return 0;
  try {
    std::vector<bool> keep;
    const Tri3D* items = list->items;
    const long long repeated = repeatMark(
        list->count, [items](std::int32_t i) { return repeatKeyOfTri(items[i]); }, &keep);
    if (repeated <= 0) return repeated;
    list->count = repeatCompact(list->items, list->count, facetMin, facetMax, keep);
    return repeated;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

long long facetDropRepeatedQuads(QuadFacet* quads, std::int32_t* count, Point3D* facetMin,
                                 Point3D* facetMax) {
  if (quads == nullptr || count == nullptr || *count < 2) return 0;
  try {
    std::vector<bool> keep;
    const long long repeated = repeatMark(
        *count, [quads](std::int32_t i) { return repeatKeyOfQuad(quads[i]); }, &keep);
    if (repeated <= 0) return repeated;
    *count = repeatCompact(quads, *count, facetMin, facetMax, keep);
    return repeated;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

// facet_repeat.cpp - finding and removing the repeated facets of a part, and counting the
// near-coincident ones: each facet's corner cells in a canonical order, hashed into an open table
// of facet indices with their hash tags; only facets whose cells were seen compare exact corners.
#include "model/facet_repeat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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
  // The slot takes the low bits, the tag the high ones: both must see every word.
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

// The cell of a coordinate in the near grid (cells of 1 / inverse): its index, kept within
// +-2^62 (a coordinate far beyond that many cells shares the last cell: the count is only told).
std::uint64_t repeatCell(double v, double inverse) {
  constexpr double kLimit = 4.611686018427387904e18;  // 2^62
  const double t = std::clamp(v * inverse, -kLimit, kLimit);
  // The floor, without a library call: truncated, then one down below zero.
  std::int64_t c = static_cast<std::int64_t>(t);
  if (t < static_cast<double>(c)) --c;
  return static_cast<std::uint64_t>(c);
}

// The near key of n corners (3 or 4): their cells, sorted (in any order, from any start).
RepeatKey repeatCellKey(const Point3D* c, int n, double inverse) {
  RepeatKey k{};
  k.n = n;
  std::uint64_t v[4][3];
  for (int i = 0; i < n; ++i) {
    v[i][0] = repeatCell(c[i].x, inverse);
    v[i][1] = repeatCell(c[i].y, inverse);
    v[i][2] = repeatCell(c[i].z, inverse);
  }
  // Sorted by insertion: at most four corners.
  int order[4] = {0, 1, 2, 3};
  for (int i = 1; i < n; ++i) {
    for (int j = i; j > 0 && repeatCornerLess(v[order[j]], v[order[j - 1]]); --j) {
      std::swap(order[j], order[j - 1]);
    }
  }
  for (int i = 0; i < n; ++i) std::memcpy(k.w + 3 * i, v[order[i]], sizeof v[0]);
  return k;
}

// An open table of facet indices with each key's hash tag beside its index, so that a probe past
// an occupied slot compares tags and recomputes the earlier facet's key only when they match
// (two facets of one key, or one chance in 2^32). Entry: tag << 32 | flag << 31 | (index + 1); 0
// is empty. The flag is the caller's (one bit per entered facet). At most two thirds full.
class RepeatTable {
 public:
  explicit RepeatTable(std::size_t facets) {
    std::size_t size = 16;
    while (size < facets + facets / 2) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
  }
  // Asks for the hash's first slot ahead of its probe: a probe's time is its wait for memory (a
  // table of millions of slots lies far outside the caches), and a batch of probes asked for at
  // once waits about as long as one.
  void prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&slots_[static_cast<std::size_t>(hash) & mask_]);
  }
  // The slot holding a facet of the key (same(index) tells), or the empty slot where it goes.
  template <class Same>
  std::uint64_t* find(std::uint64_t hash, Same same) {
    const std::uint64_t tag = hash >> 32;
    for (std::size_t slot = static_cast<std::size_t>(hash) & mask_;; slot = (slot + 1) & mask_) {
      std::uint64_t& e = slots_[slot];
      if (e == 0 || ((e >> 32) == tag && same(indexOf(e)))) return &e;
    }
  }
  static void put(std::uint64_t* e, std::uint64_t hash, std::int32_t index) {
    *e = (hash >> 32) << 32 | (static_cast<std::uint64_t>(index) + 1);
  }
  static std::int32_t indexOf(std::uint64_t e) {
    return static_cast<std::int32_t>((e & 0x7fffffffu) - 1);
  }
  static bool flagged(std::uint64_t e) { return (e & 0x80000000u) != 0; }
  static void flag(std::uint64_t* e) { *e |= 0x80000000u; }

 private:
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

// Facets whose keys are made, and whose first slots are asked for, together.
constexpr int kRepeatBatch = 16;

// Marks keep[i] = false for every facet i whose key (keyOf(i)) equals that of a facet before it,
// and counts in *near the facets kept whose near key (cellOf(i)) equals an earlier facet's. One
// pass over the near keys: a facet of a new near key (every facet of a clean part) can repeat no
// earlier facet; only a facet whose near key was seen compares exact keys, in a second table of
// the facets of such keys (the first of each entered when its key is met again). Returns the
// number marked; kFacetRepeatStopped on a stop request. Throws std::bad_alloc.
template <class KeyOf, class CellOf>
long long repeatMark(std::int32_t count, KeyOf keyOf, CellOf cellOf, std::vector<bool>* keep,
                     long long* near) {
  keep->assign(static_cast<std::size_t>(count), true);
  *near = 0;
  RepeatTable cells(static_cast<std::size_t>(count));
  std::unique_ptr<RepeatTable> exact;  // made when a near key is first met again
  const auto enterExact = [&exact, &keyOf](std::int32_t i, const RepeatKey& key) {
    const std::uint64_t h = repeatHash(key);
    std::uint64_t* e = exact->find(h, [&](std::int32_t j) { return keyOf(j) == key; });
    if (*e != 0) return false;
    RepeatTable::put(e, h, i);
    return true;
  };
  long long repeated = 0;
  unsigned polls = 0;
  RepeatKey batchKey[kRepeatBatch];
  std::uint64_t batchHash[kRepeatBatch];
  for (std::int32_t i = 0; i < count; ++i) {
    const int b = i % kRepeatBatch;
    if (b == 0) {
      // The next batch's keys, and their slots asked for.
      if (msgReadPoll(&polls)) return kFacetRepeatStopped;
      const std::int32_t n = std::min<std::int32_t>(kRepeatBatch, count - i);
      for (std::int32_t k = 0; k < n; ++k) {
        batchKey[k] = cellOf(i + k);
        batchHash[k] = repeatHash(batchKey[k]);
        cells.prefetch(batchHash[k]);
      }
    }
    const RepeatKey& cell = batchKey[b];
    const std::uint64_t h = batchHash[b];
    std::uint64_t* e = cells.find(h, [&](std::int32_t j) { return cellOf(j) == cell; });
    if (*e == 0) {
      RepeatTable::put(e, h, i);
      continue;
    }
    if (exact == nullptr) exact = std::make_unique<RepeatTable>(static_cast<std::size_t>(count));
    if (!RepeatTable::flagged(*e)) {
      const std::int32_t first = RepeatTable::indexOf(*e);
      enterExact(first, keyOf(first));
      RepeatTable::flag(e);
    }
    if (enterExact(i, keyOf(i))) {
      ++*near;
    } else {
      (*keep)[static_cast<std::size_t>(i)] = false;
      ++repeated;
    }
  }
  return repeated;
}

// The cell size of the near grid over corners: kFacetNearFraction of the largest extent of
// their box; its inverse (1 when the corners are one point: every corner shares one cell).
template <class CornerOf>
double repeatNearInverse(std::int32_t count, int corners, CornerOf cornerOf) {
  if (count <= 0) return 1.0;
  Point3D lo = cornerOf(0, 0), hi = lo;
  for (std::int32_t i = 0; i < count; ++i) {
    for (int k = 0; k < corners; ++k) {
      const Point3D p = cornerOf(i, k);
      lo = Point3D{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = Point3D{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  const double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  const double cell = extent * kFacetNearFraction;
  return cell > 0.0 && std::isfinite(1.0 / cell) ? 1.0 / cell : 1.0;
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

long long facetDropRepeatedTris(Tri3List* list, Point3D* facetMin, Point3D* facetMax,
                                long long* near) {
  if (near != nullptr) *near = 0;
  if (list == nullptr || list->items == nullptr || list->count < 2) return 0;
  try {
    std::vector<bool> keep;
    const Tri3D* items = list->items;
    const double inverse =
        repeatNearInverse(list->count, 3, [items](std::int32_t i, int k) { return items[i].v[k]; });
    long long nearFound = 0;
    const long long repeated = repeatMark(
        list->count, [items](std::int32_t i) { return repeatKeyOfTri(items[i]); },
        [items, inverse](std::int32_t i) { return repeatCellKey(items[i].v, 3, inverse); }, &keep,
        &nearFound);
    if (repeated < 0) return repeated;
    if (near != nullptr) *near = nearFound;
    if (repeated == 0) return 0;
    list->count = repeatCompact(list->items, list->count, facetMin, facetMax, keep);
    return repeated;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

long long facetDropRepeatedQuads(QuadFacet* quads, std::int32_t* count, Point3D* facetMin,
                                 Point3D* facetMax, long long* near) {
  if (near != nullptr) *near = 0;
  if (quads == nullptr || count == nullptr || *count < 2) return 0;
  try {
    std::vector<bool> keep;
    const double inverse = repeatNearInverse(
        *count, 4, [quads](std::int32_t i, int k) { return modelQuadCorner(quads[i], k); });
    const auto cellOf = [quads, inverse](std::int32_t i) {
      const Point3D c[4] = {modelQuadCorner(quads[i], 0), modelQuadCorner(quads[i], 1),
                            modelQuadCorner(quads[i], 2), modelQuadCorner(quads[i], 3)};
      // A record that holds a triangle (its last corner repeats the third): the triangle's cells.
      return repeatCellKey(c, std::memcmp(&c[2], &c[3], sizeof c[2]) == 0 ? 3 : 4, inverse);
    };
    long long nearFound = 0;
    const long long repeated = repeatMark(
        *count, [quads](std::int32_t i) { return repeatKeyOfQuad(quads[i]); }, cellOf, &keep,
        &nearFound);
    if (repeated < 0) return repeated;
    if (near != nullptr) *near = nearFound;
    if (repeated == 0) return 0;
    *count = repeatCompact(quads, *count, facetMin, facetMax, keep);
    return repeated;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

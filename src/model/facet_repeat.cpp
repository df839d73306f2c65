// facet_repeat.cpp - finding and removing the repeated facets of a part, and counting the
// near-coincident ones: each facet's corner cells in a canonical order, hashed into an open table
// of facet indices with their hash tags; only facets whose cells were seen compare exact corners.
#include "model/facet_repeat.h"

#include <algorithm>
#include <bit>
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

std::uint64_t repeatMix(std::uint64_t h) {
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// The hash of the near key of n corners, without making the key: a sum over the corners (in any
// order the same), so that no corners are sorted, mixed once. Equal keys, equal hashes; keys that
// differ may share one (the table then compares the keys).
std::uint64_t repeatCellHash(const Point3D* c, int n, double inverse) {
  std::uint64_t h = static_cast<std::uint64_t>(n);
  for (int i = 0; i < n; ++i) {
    const std::uint64_t x = repeatCell(c[i].x, inverse), y = repeatCell(c[i].y, inverse),
                        z = repeatCell(c[i].z, inverse);
    const std::uint64_t u = x * 0x9E3779B97F4A7C15ull ^ std::rotl(y * 0xC2B2AE3D27D4EB4Full, 21) ^
                            std::rotl(z * 0x165667B19E3779F9ull, 42);
    h += u ^ (u >> 29);
  }
  return repeatMix(h);
}

// An open table of facet indices with each key's hash tag beside its index, so that a probe past
// an occupied slot compares tags and recomputes the earlier facet's key only when they match
// (two facets of one key, or one chance in 2^32). Entry: tag << 32 | flag << 31 | (index + 1); 0
// is empty. The flag is the caller's (one bit per entered facet). At most two thirds full.
class RepeatTable {
 public:
  // Empty, with room for the facets given.
  void reset(std::size_t facets) {
    std::size_t size = 16;
    while (size < facets + facets / 2) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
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

// The facets are parted by the top bits of their near keys' hashes into this many runs, each
// searched with a table of its own: a table for millions of facets lies far outside the caches,
// and every probe into it waited for memory (most of the search's time); a run's table stays in
// them. Facets of one key fall into one run, in their order.
constexpr int kRepeatRunBits = 8;
// Facets per poll of the stop request (msgReadPoll polls at every kReadPollEvery-th call: a poll
// every quarter million facets, a few milliseconds).
constexpr int kRepeatPollStride = 64;

// Marks keep[i] = false for every facet i whose key (keyOf(i)) equals that of a facet before it,
// and counts in *near the facets kept whose near key (cellOf(i), hashed as cellHashOf(i)) equals
// an earlier facet's. Over the near keys' hashes, run by run: a facet of a new near key (every
// facet of a clean part) can repeat no earlier facet, and no key of it is made; only a facet
// whose near key was seen compares exact keys, in a second table of the facets of such keys (the
// first of each entered when its key is met again). Returns the number marked;
// kFacetRepeatStopped on a stop request. Throws std::bad_alloc.
template <class KeyOf, class CellOf, class CellHashOf>
long long repeatMark(std::int32_t count, KeyOf keyOf, CellOf cellOf, CellHashOf cellHashOf,
                     std::vector<bool>* keep, long long* near) {
  keep->assign(static_cast<std::size_t>(count), true);
  *near = 0;
  unsigned polls = 0;
  constexpr std::size_t kRuns = std::size_t{1} << kRepeatRunBits;
  constexpr int kRunShift = 64 - kRepeatRunBits;
  // Each facet's hash, and the runs' starts in the parted order. (Buffers of millions of words,
  // each written before it is read: not cleared.)
  const auto words = [count] {
    return std::unique_ptr<std::uint64_t[]>(new std::uint64_t[static_cast<std::size_t>(count)]);
  };
  std::unique_ptr<std::uint64_t[]> hashes = words();
  std::vector<std::size_t> start(kRuns + 1, 0);
  for (std::int32_t i = 0; i < count; ++i) {
    if (i % kRepeatPollStride == 0 && msgReadPoll(&polls)) return kFacetRepeatStopped;
    const std::uint64_t h = cellHashOf(i);
    hashes[static_cast<std::size_t>(i)] = h;
    ++start[(h >> kRunShift) + 1];
  }
  for (std::size_t r = 0; r < kRuns; ++r) start[r + 1] += start[r];
  // Parted: each entry the low half of a facet's hash beside its index, in the facets' order.
  std::unique_ptr<std::uint64_t[]> parted = words();
  {
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::int32_t i = 0; i < count; ++i) {
      const std::uint64_t h = hashes[static_cast<std::size_t>(i)];
      parted[next[h >> kRunShift]++] = h << 32 | static_cast<std::uint32_t>(i);
    }
  }
  hashes.reset();
  RepeatTable cells;
  RepeatTable exact;  // sized when a near key is first met again
  bool exactMade = false;
  const auto enterExact = [&exact, &keyOf](std::int32_t i, const RepeatKey& key) {
    const std::uint64_t h = repeatHash(key);
    std::uint64_t* e = exact.find(h, [&](std::int32_t j) { return keyOf(j) == key; });
    if (*e != 0) return false;
    RepeatTable::put(e, h, i);
    return true;
  };
  long long repeated = 0;
  for (std::size_t r = 0; r < kRuns; ++r) {
    if (start[r] == start[r + 1]) continue;
    cells.reset(start[r + 1] - start[r]);
    for (std::size_t k = start[r]; k < start[r + 1]; ++k) {
      if (k % kRepeatPollStride == 0 && msgReadPoll(&polls)) return kFacetRepeatStopped;
      const std::int32_t i = static_cast<std::int32_t>(parted[k] & 0xffffffffu);
      // The table's tag and slot: the hash's low half (its top bits chose the run).
      const std::uint64_t low = parted[k] >> 32;
      const std::uint64_t h = low << 32 | low;
      bool made = false;  // the facet's near key, made at the first entry whose tag matches
      RepeatKey cell;
      std::uint64_t* e = cells.find(h, [&](std::int32_t j) {
        if (!made) cell = cellOf(i);
        made = true;
        return cellOf(j) == cell;
      });
      if (*e == 0) {
        RepeatTable::put(e, h, i);
        continue;
      }
      if (!exactMade) exact.reset(static_cast<std::size_t>(count));
      exactMade = true;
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
  }
  return repeated;
}

// The inverse of the near grid's cell for a box: the cell is kFacetNearFraction of the box's
// largest extent; 1 when the box is a point (every corner then shares one cell).
double repeatNearInverseOf(const Point3D& lo, const Point3D& hi) {
  const double extent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
  const double cell = extent * kFacetNearFraction;
  return cell > 0.0 && std::isfinite(1.0 / cell) ? 1.0 / cell : 1.0;
}

// The same for the box of the corners given.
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
  return repeatNearInverseOf(lo, hi);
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
    // The list's own box covers its corners as appended (one pass less over millions of them).
    const bool boxed =
        list->xmin <= list->xmax && list->ymin <= list->ymax && list->zmin <= list->zmax;
    const double inverse =
        boxed ? repeatNearInverseOf(Point3D{list->xmin, list->ymin, list->zmin},
                                    Point3D{list->xmax, list->ymax, list->zmax})
              : repeatNearInverse(list->count, 3,
                                  [items](std::int32_t i, int k) { return items[i].v[k]; });
    long long nearFound = 0;
    const long long repeated = repeatMark(
        list->count, [items](std::int32_t i) { return repeatKeyOfTri(items[i]); },
        [items, inverse](std::int32_t i) { return repeatCellKey(items[i].v, 3, inverse); },
        [items, inverse](std::int32_t i) { return repeatCellHash(items[i].v, 3, inverse); }, &keep,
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
    // A record that holds a triangle (its last corner repeats the third): the triangle's cells.
    const auto cornersOf = [quads](std::int32_t i, Point3D* c) {
      for (int k = 0; k < 4; ++k) c[k] = modelQuadCorner(quads[i], k);
      return std::memcmp(&c[2], &c[3], sizeof c[2]) == 0 ? 3 : 4;
    };
    const auto cellOf = [cornersOf, inverse](std::int32_t i) {
      Point3D c[4];
      const int n = cornersOf(i, c);
      return repeatCellKey(c, n, inverse);
    };
    const auto cellHashOf = [cornersOf, inverse](std::int32_t i) {
      Point3D c[4];
      const int n = cornersOf(i, c);
      return repeatCellHash(c, n, inverse);
    };
    long long nearFound = 0;
    const long long repeated = repeatMark(
        *count, [quads](std::int32_t i) { return repeatKeyOfQuad(quads[i]); }, cellOf, cellHashOf,
        &keep, &nearFound);
    if (repeated < 0) return repeated;
    if (near != nullptr) *near = nearFound;
    if (repeated == 0) return 0;
    *count = repeatCompact(quads, *count, facetMin, facetMax, keep);
    return repeated;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

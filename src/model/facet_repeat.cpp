// facet_repeat.cpp - finding and removing the repeated facets of a part, and counting the
// near-coincident ones: each facet's corner cells hashed (in any order the same hash), the facets
// parted in place by their hashes into runs, and each run searched with open tables of facet
// indices with their hash tags; only facets whose cells were seen compare corners.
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

// A corner's bits as corners are matched (-0 as 0: facetCornerCoord).
void repeatCornerBits(const Point3D& p, std::uint64_t* out) {
  const Point3D q{facetCornerCoord(p.x), facetCornerCoord(p.y), facetCornerCoord(p.z)};
  std::memcpy(out, &q, sizeof q);
}

bool repeatSameCorner(const Point3D& a, const Point3D& b) {
  std::uint64_t u[3], v[3];
  repeatCornerBits(a, u);
  repeatCornerBits(b, v);
  return u[0] == v[0] && u[1] == v[1] && u[2] == v[2];
}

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

// Whether two triangles have the same corners in any order, without their keys: a's first corner
// is one of b's, and the other two follow it the same way or the other way round (a triangle with
// a corner twice has no area; the loaders pass such facets over, and here the keys decide).
bool repeatSameTri(const Tri3D& a, const Tri3D& b) {
  if (std::memcmp(&a, &b, sizeof a) == 0) return true;
  for (int k = 0; k < 3; ++k) {
    if (!repeatSameCorner(a.v[0], b.v[k])) continue;
    const Point3D &next = b.v[(k + 1) % 3], &last = b.v[(k + 2) % 3];
    if (repeatSameCorner(a.v[1], next) && repeatSameCorner(a.v[2], last)) return true;
    if (repeatSameCorner(a.v[1], last) && repeatSameCorner(a.v[2], next)) return true;
    return repeatKeyOfTri(a) == repeatKeyOfTri(b);
  }
  return false;
}

// Four corners as a cycle: the least of its eight readings (four starts, two ways round). A
// record that holds a triangle repeats its third corner: the triangle's key.
RepeatKey repeatKeyOfQuad(const QuadFacet& q) {
  const Point3D c[4] = {modelQuadCorner(q, 0), modelQuadCorner(q, 1), modelQuadCorner(q, 2),
                        modelQuadCorner(q, 3)};
  if (repeatSameCorner(c[2], c[3])) return repeatKeyOf3(c[0], c[1], c[2]);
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
// an occupied slot compares tags and looks at the facet only when they match (two facets of one
// key, or one chance in 2^32). Entry: tag << 32 | flag << 31 | (index + 1); 0 is empty. The flag
// is the caller's (one bit per entered facet). At most two thirds full.
class RepeatTable {
 public:
  // Empty, with room for the facets given.
  void reset(std::size_t facets) {
    std::size_t size = 16;
    while (size < facets + facets / 2) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
  }
  // The slot holding a facet of the key (same(entry) tells), or the empty slot where it goes.
  template <class Same>
  std::uint64_t* find(std::uint64_t hash, Same same) {
    const std::uint64_t tag = hash >> 32;
    for (std::size_t slot = static_cast<std::size_t>(hash) & mask_;; slot = (slot + 1) & mask_) {
      std::uint64_t& e = slots_[slot];
      if (e == 0 || ((e >> 32) == tag && same(e))) return &e;
    }
  }
  static void put(std::uint64_t* e, std::uint64_t hash, std::int32_t index) {
    *e = (hash >> 32) << 32 | (static_cast<std::uint64_t>(index) + 1);
  }
  static std::int32_t indexOf(std::uint64_t e) {
    return static_cast<std::int32_t>((e & 0x7fffffffu) - 1);
  }
  // Puts another facet of the entry's key in its place (tag and flag kept).
  static void setIndex(std::uint64_t* e, std::int32_t index) {
    *e = (*e & ~std::uint64_t{0x7fffffffu}) | (static_cast<std::uint64_t>(index) + 1);
  }
  static bool flagged(std::uint64_t e) { return (e & 0x80000000u) != 0; }
  static void flag(std::uint64_t* e) { *e |= 0x80000000u; }

 private:
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
};

// The facets are parted by the top bits of their near keys' hashes into this many runs, each
// searched with tables of its own: a table for millions of facets lies far outside the caches,
// and every probe into it waited for memory; a run's table stays in them. Facets of one near key
// (and so every copy of a facet) fall into one run.
constexpr int kRepeatRunBits = 8;
constexpr int kRepeatRunShift = 64 - kRepeatRunBits;  // of an entry: hash << 32 | index
constexpr std::size_t kRepeatRuns = std::size_t{1} << kRepeatRunBits;
// Facets per poll of the stop request (msgReadPoll polls at every kReadPollEvery-th call: a poll
// every quarter million facets, a few milliseconds).
constexpr int kRepeatPollStride = 64;

// One entry per facet, hash << 32 | index (the 32-bit hash of its near key), grouped in place by
// their runs (the top bits of the hash); start[r] .. start[r + 1] are run r's entries. The order
// within a run is not the facets' order (the search below needs none). False on a stop request.
template <class CellHashOf>
bool repeatPart(std::int32_t count, CellHashOf cellHashOf, std::uint64_t* entries,
                std::vector<std::size_t>* start, unsigned* polls) {
  start->assign(kRepeatRuns + 1, 0);
  for (std::int32_t i = 0; i < count; ++i) {
    if (i % kRepeatPollStride == 0 && msgReadPoll(polls)) return false;
    const std::uint64_t e = cellHashOf(i) << 32 | static_cast<std::uint32_t>(i);
    entries[static_cast<std::size_t>(i)] = e;
    ++(*start)[(e >> kRepeatRunShift) + 1];
  }
  for (std::size_t r = 0; r < kRepeatRuns; ++r) (*start)[r + 1] += (*start)[r];
  // In place, by cycles: each entry taken from the first unsettled place of a run goes to the next
  // free place of its own run, and the entry there moves on, until one belongs where the cycle
  // began. Every entry moves once.
  std::vector<std::size_t> next(start->begin(), start->end() - 1);
  for (std::size_t r = 0; r < kRepeatRuns; ++r) {
    if (msgReadPoll(polls)) return false;
    while (next[r] < (*start)[r + 1]) {
      std::uint64_t e = entries[next[r]];
      for (std::size_t d = e >> kRepeatRunShift; d != r; d = e >> kRepeatRunShift) {
        std::swap(e, entries[next[d]++]);
      }
      entries[next[r]++] = e;
    }
  }
  return true;
}

// Marks keep[i] = false for every facet i that repeats an earlier facet (sameOf(i, j): facets i
// and j have the same corners, told without keys; keyOf(i): the exact key), and counts in *near the
// facets kept whose near key (cellOf(i), hashed as cellHashOf(i), 32 bits) equals an earlier
// facet's. Over the near keys' hashes, run by run, with a table of near keys and, once a near key
// holds two kinds of facet, a table of exact keys: a facet of a new near key (every facet of a
// clean part) repeats nothing, and no key of it is made; a copy of the only kind of its near key
// (every copy a broken export writes) is told by its corners alone; only near-coincident facets,
// and facets that share their near key's hash, make keys. The runs are searched out of the facets'
// order: each table entry holds the first facet of its kind met so far, and a facet before it takes
// its place (so the first of each kind is kept, and each near key counts its kinds less one, as in
// order). Returns the number marked; kFacetRepeatStopped on a stop request. Throws std::bad_alloc.
template <class SameOf, class KeyOf, class CellOf, class CellHashOf>
long long repeatMark(std::int32_t count, SameOf sameOf, KeyOf keyOf, CellOf cellOf,
                     CellHashOf cellHashOf, std::vector<bool>* keep, long long* near) {
  keep->assign(static_cast<std::size_t>(count), true);
  *near = 0;
  unsigned polls = 0;
  // A buffer of millions of words, each written before it is read: not cleared.
  std::unique_ptr<std::uint64_t[]> entries(new std::uint64_t[static_cast<std::size_t>(count)]);
  std::vector<std::size_t> start;
  if (!repeatPart(count, cellHashOf, entries.get(), &start, &polls)) return kFacetRepeatStopped;
  long long repeated = 0;
  // The later of facets i and j of one kind is removed; the earlier stays in the entry.
  const auto drop = [&](std::uint64_t* e, std::int32_t i) {
    const std::int32_t j = RepeatTable::indexOf(*e);
    (*keep)[static_cast<std::size_t>(std::max(i, j))] = false;
    if (i < j) RepeatTable::setIndex(e, i);
    ++repeated;
  };
  RepeatTable cells;
  RepeatTable exact;  // sized for its run when a near key there first holds two kinds
  std::size_t exactRun = kRepeatRuns;
  // Facet i into the exact table: a new kind (true), or a repeat of the kind there.
  const auto enterExact = [&](std::int32_t i, std::size_t run) {
    if (exactRun != run) exact.reset(start[run + 1] - start[run]);
    exactRun = run;
    const RepeatKey key = keyOf(i);
    const std::uint64_t h = repeatHash(key);
    std::uint64_t* e =
        exact.find(h, [&](std::uint64_t f) { return keyOf(RepeatTable::indexOf(f)) == key; });
    if (*e == 0) {
      RepeatTable::put(e, h, i);
      return true;
    }
    drop(e, i);
    return false;
  };
  for (std::size_t r = 0; r < kRepeatRuns; ++r) {
    if (start[r] == start[r + 1]) continue;
    cells.reset(start[r + 1] - start[r]);
    for (std::size_t k = start[r]; k < start[r + 1]; ++k) {
      if (k % kRepeatPollStride == 0 && msgReadPoll(&polls)) return kFacetRepeatStopped;
      const std::int32_t i = static_cast<std::int32_t>(entries[k] & 0xffffffffu);
      // The table's tag and slot: the near key's hash (its top bits chose the run).
      const std::uint64_t low = entries[k] >> 32;
      const std::uint64_t h = low << 32 | low;
      bool copy = false;  // a copy of the only kind of the entry's near key
      bool made = false;  // the facet's near key, made at the first entry that is no copy
      RepeatKey cell;
      std::uint64_t* e = cells.find(h, [&](std::uint64_t f) {
        const std::int32_t j = RepeatTable::indexOf(f);
        if (!RepeatTable::flagged(f) && sameOf(i, j)) return copy = true;
        if (!made) cell = cellOf(i);
        made = true;
        return cellOf(j) == cell;
      });
      if (*e == 0) {
        RepeatTable::put(e, h, i);
        continue;
      }
      if (copy) {
        drop(e, i);
        continue;
      }
      if (!RepeatTable::flagged(*e)) {
        // The near key's first kind goes into the exact table before its second.
        enterExact(RepeatTable::indexOf(*e), r);
        RepeatTable::flag(e);
      }
      if (enterExact(i, r)) ++*near;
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
    const auto sameOf = [items](std::int32_t i, std::int32_t j) {
      return repeatSameTri(items[i], items[j]);
    };
    const long long repeated = repeatMark(
        list->count, sameOf, [items](std::int32_t i) { return repeatKeyOfTri(items[i]); },
        [items, inverse](std::int32_t i) { return repeatCellKey(items[i].v, 3, inverse); },
        // A run of copies one after another (a pile a writer puts down at once) shares the hash
        // of its first: the bits are the same.
        [items, inverse, last = std::int32_t{-1}, hash = std::uint64_t{0}](std::int32_t i) mutable {
          if (last < 0 || std::memcmp(&items[last], &items[i], sizeof(Tri3D)) != 0) {
            hash = repeatCellHash(items[i].v, 3, inverse) >> 32;
          }
          last = i;
          return hash;
        },
        &keep, &nearFound);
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
      return repeatSameCorner(c[2], c[3]) ? 3 : 4;
    };
    const auto cellOf = [cornersOf, inverse](std::int32_t i) {
      Point3D c[4];
      const int n = cornersOf(i, c);
      return repeatCellKey(c, n, inverse);
    };
    const auto cellHashOf = [cornersOf, inverse](std::int32_t i) {
      Point3D c[4];
      const int n = cornersOf(i, c);
      return repeatCellHash(c, n, inverse) >> 32;
    };
    const auto sameOf = [quads](std::int32_t i, std::int32_t j) {
      for (int k = 0; k < 4; ++k) {
        if (!repeatSameCorner(modelQuadCorner(quads[i], k), modelQuadCorner(quads[j], k))) {
          return repeatKeyOfQuad(quads[i]) == repeatKeyOfQuad(quads[j]);
        }
      }
      return true;
    };
    long long nearFound = 0;
    const long long repeated = repeatMark(
        *count, sameOf, [quads](std::int32_t i) { return repeatKeyOfQuad(quads[i]); }, cellOf,
        cellHashOf, &keep, &nearFound);
    if (repeated < 0) return repeated;
    if (near != nullptr) *near = nearFound;
    if (repeated == 0) return 0;
    *count = repeatCompact(quads, *count, facetMin, facetMax, keep);
    return repeated;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

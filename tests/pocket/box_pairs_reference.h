// box_pairs_reference.h - the first box sweep of the element pairs, kept as the oracle of the
// engine's faster one: the same pairs, in the same order, by a sweep over x-sorted boxes in bands
// of y with a sort of every element's pairs at the end.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "pocket/self_isect.h"

namespace pocktest {

inline int boxPairsReference(const ContourElement* a, int na, const ContourElement* b, int nb,
                             std::size_t cap, std::vector<std::uint64_t>* pairs) {
  pairs->clear();
  const bool self = b == nullptr;
  if (a == nullptr || na <= 0 || (!self && nb <= 0)) return 1;
  try {
    // One entry per element: its box, the set (0 a, 1 b) and its index.
    struct Entry {
      IsectBox box;
      int set;
      int index;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(na) + static_cast<std::size_t>(self ? 0 : nb));
    for (int k = 0; k < na; ++k) {
      IsectBox bx{};
      if (isectSearchBox(a[k], &bx) == 1) entries.push_back(Entry{bx, 0, k});
    }
    for (int k = 0; !self && k < nb; ++k) {
      IsectBox bx{};
      if (isectSearchBox(b[k], &bx) == 1) entries.push_back(Entry{bx, 1, k});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& p, const Entry& q) {
      if (p.box.x0 != q.box.x0) return p.box.x0 < q.box.x0;
      if (p.set != q.set) return p.set < q.set;
      return p.index < q.index;
    });
    // Boxes the sweep line still crosses, per set, kept in bands of y of about twice the mean box
    // height (a box in the band of its lower edge; taller boxes in one list of their own). A box
    // enters the bands of its own set and is tested against the bands of the other set that can
    // hold a box meeting it (the only set in the self search). Boxes that end before the sweep
    // line leave a band when it is scanned.
    double ylo = entries.empty() ? 0.0 : entries[0].box.y0, yhi = ylo, heights = 0.0;
    for (const Entry& en : entries) {
      ylo = en.box.y0 < ylo ? en.box.y0 : ylo;
      yhi = en.box.y1 > yhi ? en.box.y1 : yhi;
      heights += en.box.y1 - en.box.y0;
    }
    double band = entries.empty() ? 1.0 : 2.0 * heights / static_cast<double>(entries.size());
    const double maxBands = static_cast<double>(entries.size()) + 1.0;
    if (!(band > 0.0) || !std::isfinite(band) || (yhi - ylo) / band > maxBands) {
      band = (yhi - ylo) / maxBands;
    }
    const int bands = (band > 0.0 && std::isfinite(yhi - ylo))
                          ? static_cast<int>(std::floor((yhi - ylo) / band)) + 1
                          : 1;
    auto bandOf = [&](double y) {
      if (bands == 1) return 0;
      const double f = std::floor((y - ylo) / band);
      return static_cast<int>(std::clamp(f, 0.0, static_cast<double>(bands - 1)));
    };
    std::vector<std::vector<int>> active[2];
    std::vector<int> tall[2];
    active[0].resize(static_cast<std::size_t>(bands));
    if (!self) active[1].resize(static_cast<std::size_t>(bands));
    auto scan = [&](std::vector<int>& list, const Entry& en) {
      std::size_t kept = 0;
      for (int o : list) {
        const Entry& oe = entries[static_cast<std::size_t>(o)];
        if (oe.box.x1 < en.box.x0) continue;  // ends before the sweep line: leaves the list
        list[kept++] = o;
        if (oe.box.y0 <= en.box.y1 && en.box.y0 <= oe.box.y1) {
          int i = en.set == 0 ? en.index : oe.index;
          int j = en.set == 0 ? oe.index : en.index;
          if (self && i > j) std::swap(i, j);
          pairs->push_back((static_cast<std::uint64_t>(i) << 32) | static_cast<std::uint64_t>(j));
        }
      }
      list.resize(kept);
    };
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const Entry& en = entries[e];
      const int other = self ? 0 : 1 - en.set;
      const int own = self ? 0 : en.set;
      for (int k = bandOf(en.box.y0 - band); k <= bandOf(en.box.y1); ++k) {
        scan(active[other][static_cast<std::size_t>(k)], en);
      }
      scan(tall[other], en);
      if (en.box.y1 - en.box.y0 > band) {
        tall[own].push_back(static_cast<int>(e));
      } else {
        active[own][static_cast<std::size_t>(bandOf(en.box.y0))].push_back(static_cast<int>(e));
      }
      if (pairs->size() > cap) {
        std::vector<std::uint64_t>().swap(*pairs);
        return 0;
      }
    }
    // Sorted by i with a count per element, then by j within each element's short run.
    const int na0 = na;
    std::vector<int> first(static_cast<std::size_t>(na0) + 1, 0);
    for (std::uint64_t p : *pairs) ++first[static_cast<std::size_t>(p >> 32) + 1];
    for (int i = 0; i < na0; ++i)
      first[static_cast<std::size_t>(i) + 1] += first[static_cast<std::size_t>(i)];
    std::vector<std::uint64_t> sorted(pairs->size());
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (std::uint64_t p : *pairs)
      sorted[static_cast<std::size_t>(fill[static_cast<std::size_t>(p >> 32)]++)] = p;
    for (int i = 0; i < na0; ++i) {
      std::sort(sorted.begin() + first[static_cast<std::size_t>(i)],
                sorted.begin() + first[static_cast<std::size_t>(i) + 1]);
    }
    pairs->swap(sorted);
  } catch (const std::bad_alloc&) {
    std::vector<std::uint64_t>().swap(*pairs);
    return -1;
  }
  return 1;
}

}  // namespace pocktest

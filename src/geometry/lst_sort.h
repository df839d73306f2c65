// lst_sort.h - the common in-place sort of the geometry code over records of any size, driven by a
// comparator. Its order among equal keys is part of the results downstream, so it is a fixed
// algorithm: shell sort below 10000 records, heap sort from 10000.
#pragma once

#include <cstddef>
#include <type_traits>

// Returns a negative value when the record at a must come before the record at b. Only the test
// "below zero" is ever made on the result.
using LstCompare = int (*)(const void* a, const void* b);

// Counts from here are sorted by heap sort, below by shell sort.
inline constexpr int kLstHeapFrom = 10000;

// Sorts count records of size bytes at base in place. Counts below 18 get one insertion pass,
// which keeps equal records in input order; larger counts do not. Returns 1 (also for counts of
// 0 or 1 and negative counts); -20 (nothing changed) for a null base or compare, or size 0, with
// more than one record; -1 when the scratch record of a size above 256 bytes cannot be allocated.
int lstSort(void* base, int count, std::size_t size, LstCompare compare);

// As lstSort, and applies every move of a record of the first array to the record of the same
// index in the parallel array second (records of secondSize bytes). A null second or a
// secondSize of 0 makes it exactly lstSort. Results as lstSort.
int lstSortPaired(void* base, int count, std::size_t size, LstCompare compare, void* second,
                  std::size_t secondSize);

// lstSortPaired on typed arrays with a comparator the compiler can inline: the same shell and
// heap sorts step for step, so equal records end in the same places as there, to the record.
// compare(a, b) < 0 when a must come before b. second, when not null, moves alongside base. For
// trivially copyable records only. Returns 1.
template <typename T, typename Compare, typename U = char>
int lstSortTyped(T* base, int count, Compare compare, U* second = nullptr) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_copyable_v<U>);
  if (count <= 1 || base == nullptr) return 1;
  const long long n = count;
  // 1-based positions as in lstSortPaired.
  auto at = [base](long long k) -> T& { return base[k - 1]; };
  auto move = [&](long long dst, long long src) {
    if (dst == src) return;
    at(dst) = at(src);
    if (second != nullptr) second[dst - 1] = second[src - 1];
  };
  T temp;
  U tempSecond{};
  auto toTemp = [&](long long k) {
    temp = at(k);
    if (second != nullptr) tempSecond = second[k - 1];
  };
  auto fromTemp = [&](long long k) {
    at(k) = temp;
    if (second != nullptr) second[k - 1] = tempSecond;
  };
  if (count >= kLstHeapFrom) {
    long long l = n / 2 + 1;
    long long r = n;
    for (;;) {
      if (l > 1) {
        --l;
        toTemp(l);
      } else {
        toTemp(r);
        move(r, 1);
        if (--r == 1) {
          fromTemp(1);
          return 1;
        }
      }
      long long i = l;
      long long j = 2 * l;
      while (j <= r) {
        if (j < r && compare(at(j), at(j + 1)) < 0) ++j;
        if (compare(temp, at(j)) < 0) {
          move(i, j);
          i = j;
          j = 2 * j;
        } else {
          break;
        }
      }
      fromTemp(i);
    }
  }
  long long h = 1;
  if (n / 9 >= 2) {
    h = 4;
    while (h < n / 9) h = 3 * h + 1;
  }
  for (;;) {
    for (long long i = h + 1; i <= n; ++i) {
      toTemp(i);
      long long j = i;
      while (j > h && compare(temp, at(j - h)) < 0) {
        move(j, j - h);
        j -= h;
      }
      fromTemp(j);
    }
    if (h == 1) return 1;
    h /= 3;
  }
}

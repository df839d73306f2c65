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

// The shell and heap sorts of lstSortPaired, written once over a record store s with 1-based
// positions: s.at(k) the record at k, s.temp() the held record, s.toTemp(k) and s.fromTemp(k)
// hold and put back a record, s.move(dst, src) copies one (each with its parallel record);
// compare(a, b) < 0 when a must come before b.
template <typename Store, typename Compare>
void lstSortSteps(Store& s, long long n, Compare compare) {
  if (n >= kLstHeapFrom) {
    long long l = n / 2 + 1;
    long long r = n;
    for (;;) {
      if (l > 1) {
        --l;
        s.toTemp(l);
      } else {
        s.toTemp(r);
        s.move(r, 1);
        if (--r == 1) {
          s.fromTemp(1);
          return;
        }
      }
      long long i = l;
      long long j = 2 * l;
      while (j <= r) {
        if (j < r && compare(s.at(j), s.at(j + 1)) < 0) ++j;
        if (compare(s.temp(), s.at(j)) < 0) {
          s.move(i, j);
          i = j;
          j = 2 * j;
        } else {
          break;
        }
      }
      s.fromTemp(i);
    }
  }
  long long h = 1;
  if (n / 9 >= 2) {
    h = 4;
    while (h < n / 9) h = 3 * h + 1;
  }
  for (;;) {
    for (long long i = h + 1; i <= n; ++i) {
      s.toTemp(i);
      long long j = i;
      while (j > h && compare(s.temp(), s.at(j - h)) < 0) {
        s.move(j, j - h);
        j -= h;
      }
      s.fromTemp(j);
    }
    if (h == 1) return;
    h /= 3;
  }
}

// lstSortPaired on typed arrays with a comparator the compiler can inline: the same steps
// (lstSortSteps), so equal records end in the same places as there, to the record.
// compare(a, b) < 0 when a must come before b. second, when not null, moves alongside base. For
// trivially copyable records only. Returns 1.
template <typename T, typename Compare, typename U = char>
int lstSortTyped(T* base, int count, Compare compare, U* second = nullptr) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_copyable_v<U>);
  if (count <= 1 || base == nullptr) return 1;
  struct Store {
    T* a;
    U* b;
    T held;
    U heldSecond;
    const T& at(long long k) const { return a[k - 1]; }
    const T& temp() const { return held; }
    void toTemp(long long k) {
      held = a[k - 1];
      if (b != nullptr) heldSecond = b[k - 1];
    }
    void fromTemp(long long k) {
      a[k - 1] = held;
      if (b != nullptr) b[k - 1] = heldSecond;
    }
    void move(long long dst, long long src) {
      if (dst == src) return;
      a[dst - 1] = a[src - 1];
      if (b != nullptr) b[dst - 1] = b[src - 1];
    }
  };
  Store s{base, second, T{}, U{}};
  lstSortSteps(s, count, compare);
  return 1;
}

// lstSortTyped asking stopped() every 4096 records it lifts: over millions of records whose
// comparisons reach into memory the sort takes a second or more, and a stop request must end it
// sooner. second, when not null, moves alongside base. A stop is asked before a record is lifted,
// so the records (and their parallel records) stay whole, in no useful order. Returns 1 sorted; 0
// stopped() answered true.
template <typename T, typename Compare, typename Stopped, typename U = char>
int lstSortPolled(T* base, int count, Compare compare, Stopped stopped, U* second = nullptr) {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_copyable_v<U>);
  if (count <= 1 || base == nullptr) return 1;
  struct Halt {};
  struct Store {
    T* a;
    U* b;
    T held;
    U heldSecond;
    unsigned lifts;
    Stopped* stopped;
    const T& at(long long k) const { return a[k - 1]; }
    const T& temp() const { return held; }
    void toTemp(long long k) {
      if ((++lifts & 0xfffu) == 0 && (*stopped)()) throw Halt{};
      held = a[k - 1];
      if (b != nullptr) heldSecond = b[k - 1];
    }
    void fromTemp(long long k) {
      a[k - 1] = held;
      if (b != nullptr) b[k - 1] = heldSecond;
    }
    void move(long long dst, long long src) {
      if (dst == src) return;
      a[dst - 1] = a[src - 1];
      if (b != nullptr) b[dst - 1] = b[src - 1];
    }
  };
  Store s{base, second, T{}, U{}, 0, &stopped};
  try {
    lstSortSteps(s, count, compare);
  } catch (const Halt&) {
    return 0;
  }
  return 1;
}

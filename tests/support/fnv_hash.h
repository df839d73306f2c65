// fnv_hash.h - FNV-1a over raw bytes, for tests and benchmarks that pin a result to the bit: two
// builds that give the same hash gave the same bytes. Hash fields one by one where a record has
// padding (padding is not data).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qdtest {

struct Fnv {
  std::uint64_t h = 1469598103934665603ull;
  void add(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= b[i];
      h *= 1099511628211ull;
    }
  }
  template <typename T>
  void add(const T& v) {
    add(&v, sizeof v);
  }
};

}  // namespace qdtest

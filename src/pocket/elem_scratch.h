// elem_scratch.h - element work buffers that are not zero-filled when sized. The offset and ring
// routines size their output buffers for the most elements a contour may have (several MB) but
// write only the elements they return and read nothing they have not written, so filling the whole
// buffer on every call cost more than the work itself; left unfilled, only the pages written are
// ever touched.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "pocket/contour_element.h"

// std::allocator that default-initialises (leaves trivial elements unset) where a vector would
// value-initialise (zero) them; every other construction is as usual.
template <class T>
struct ScratchAllocator : std::allocator<T> {
  static_assert(std::is_trivially_default_constructible_v<T>);
  using value_type = T;
  template <class U>
  struct rebind {
    using other = ScratchAllocator<U>;
  };
  ScratchAllocator() noexcept = default;
#ifdef QDMILL_SCRATCH_POISON
  // Checking builds fill new buffers with a pattern: a read of an element never written then
  // changes the result instead of passing unseen.
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    std::memset(static_cast<void*>(p), 0xA5, n * sizeof(T));
    return p;
  }
#endif
  template <class U>
  ScratchAllocator(const ScratchAllocator<U>&) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }
};
template <class T, class U>
bool operator==(const ScratchAllocator<T>&, const ScratchAllocator<U>&) noexcept {
  return true;
}

// An element work buffer: resize and the sizing constructor leave new elements unset.
using ContourScratch = std::vector<ContourElement, ScratchAllocator<ContourElement>>;

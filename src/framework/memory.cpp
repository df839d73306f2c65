// memory.cpp - heap functions of the framework, with a seam that lets tests make the n-th
// allocation fail so that every failure path can be walked under LeakSanitizer.
#include "framework/memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
struct MemState {
  long failCountdown = 0;           // 0: off; otherwise allocations left until the failing one
  void (*previousNew)() = nullptr;  // the new-handler the innermost MemCountNew replaced
};
MemState memState;
// Allocations that found no memory (a test's failure included): counted from any thread, since the
// parallel steps of a run allocate too.
std::atomic<long> memFailureCount{0};

// True when the allocation being made is the one a test asked to fail.
bool memFailNow() {
  if (memState.failCountdown <= 0) return false;
  if (--memState.failCountdown == 0) return true;
  return false;
}

// Counts an allocation that found no memory; returns p.
template <typename T>
T* memCounted(T* p) {
  if (p == nullptr) memFailureCount.fetch_add(1, std::memory_order_relaxed);
  return p;
}
// The new-handler of a MemCountNew: counts the failure, then does what the replaced handler does
// (it may free memory and return, so that the allocation is tried again), or throws.
void memNewFailed() {
  memFailureCount.fetch_add(1, std::memory_order_relaxed);
  if (memState.previousNew != nullptr) {
    memState.previousNew();
    return;
  }
  throw std::bad_alloc();
}
}  // namespace

MemCountNew::MemCountNew() : previous_(std::set_new_handler(memNewFailed)) {
  // a nested guard keeps the outer one's replaced handler
  if (previous_ != memNewFailed) memState.previousNew = previous_;
}

MemCountNew::~MemCountNew() {
  if (previous_ != memNewFailed) {
    std::set_new_handler(previous_);
    memState.previousNew = nullptr;
  }
}

void* memAllocZero(std::size_t size) {
  if (size == 0) return nullptr;
  return memCounted(memFailNow() ? nullptr : std::calloc(1, size));
}

void* memRealloc(void* p, std::size_t size) {
  if (size == 0) return nullptr;
  return memCounted(memFailNow() ? nullptr : std::realloc(p, size));
}

char* memStrDup(const char* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::strlen(text);
  char* copy = memCounted(memFailNow() ? nullptr : static_cast<char*>(std::calloc(1, n + 2)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n);
  return copy;
}

void memFree(void* p) { std::free(p); }

long memFailures() { return memFailureCount.load(std::memory_order_relaxed); }

void memNoteFailure() { memFailureCount.fetch_add(1, std::memory_order_relaxed); }

void memTestFailAt(long n) { memState.failCountdown = n > 0 ? n : 0; }

void memResetState() {
  void (*const previousNew)() = memState.previousNew;  // a guard that lives keeps its handler
  memState = MemState{};
  memState.previousNew = previousNew;
  memFailureCount.store(0, std::memory_order_relaxed);
}

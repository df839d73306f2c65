// memory.h - the four heap functions every framework module allocates through.
// Texts handed between modules are copies made here and freed by the receiver with memFree.
#pragma once

#include <cstddef>

// Allocates size bytes filled with zero. Returns null when memory runs out (or size is 0).
void* memAllocZero(std::size_t size);

// Reallocates p to size bytes (allocates when p is null). Bytes past the old size are not
// cleared. Returns null when memory runs out; p is then still valid and unchanged.
void* memRealloc(void* p, std::size_t size);

// Copies text into a block two bytes longer than the text. Null for a null text or when memory
// runs out.
char* memStrDup(const char* text);

// Frees a block of the three functions above; accepts null.
void memFree(void* p);

// How many allocations of the three functions above found no memory (a test's failure
// included) since load or the last memResetState. A caller compares it across a step to tell
// memory running out from the step's other failures.
long memFailures();

// While it lives, an operator new of the process that finds no memory counts as an allocation
// that found none (memFailures) before it goes on as without it (the handler it replaced, else
// std::bad_alloc): a step whose containers ran out of memory then fails for want of memory, not
// in its own words (a computation that "failed" under a low memory limit). The handler it
// replaced is back when it ends; guards nest (a nested cycle run) as long as each ends in turn.
class MemCountNew {
 public:
  MemCountNew();
  ~MemCountNew();
  MemCountNew(const MemCountNew&) = delete;
  MemCountNew& operator=(const MemCountNew&) = delete;

 private:
  void (*previous_)();
};

// Counts an allocation that found no memory outside the functions above and a MemCountNew guard
// (a scratch pool's test seam that throws std::bad_alloc in its place): memFailures grows by one.
void memNoteFailure();

// Test seam: the n-th allocation from now (1 = the next one) fails, then allocation works again.
// n = 0 switches the failure off. Covers memAllocZero, memRealloc and memStrDup.
void memTestFailAt(long n);
// Test seam: no failure pending, as at load.
void memResetState();

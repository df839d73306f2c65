// loop_scratch.h - the output buffers of the ring builders' offsets, kept for the run. An offset
// writes its loops into one element buffer sized for the most any offset may return (up to
// 2 * kContMaxElements + 2 elements, about 7 MB) and a table of the loops' starts and counts. The
// ring builders offset many times a level, and some offsets run inside others (a band offset
// within a ring step), so each call borrows a set from a small pool kept for the run instead of
// allocating a new one: under the sanitizers every new set cost more in the allocator than the
// offset itself. A borrowed set's element buffer has exactly the room asked for and holds what
// an earlier borrower left, as a new one holds whatever the heap had: the offsets write every
// element they return and read none they did not write (elem_scratch.h). Its loop table and
// counts are zero, as those of a new set.
//
// The pool keeps at most what one level needs: each level's pocketing gives its sets back when it
// ends (loopScratchRelease), so that no level's buffers stay beside the next level's slicing, and
// none stays after the run. Kept for the run, they held their largest pages resident to its end
// (9 MB more at a roughing run's peak, 11 %).
//
// Run state (loopScratchResetState, at every run start): the pool is freed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "pocket/contour_element.h"
#include "pocket/elem_scratch.h"

// One offset's buffers: the elements, and the start and count of each loop.
struct OffsetLoopSet {
  ContourScratch out;
  std::vector<ContourElement*> loops;
  std::vector<int> counts;
};

// A set borrowed for the life of the object (given back when it ends). More sets than the pool
// keeps, borrowed at once, are allocated for the borrower alone and freed with it.
class LoopScratch {
 public:
  LoopScratch() = default;
  ~LoopScratch();
  LoopScratch(const LoopScratch&) = delete;
  LoopScratch& operator=(const LoopScratch&) = delete;

  // Borrows a set with room for `elements` elements and a table of `tableSize` loops (zero).
  // Returns false when memory runs out; nothing is borrowed then. A second borrow gives the first
  // set back.
  bool borrow(int elements, int tableSize) noexcept;

  ContourElement* out() const { return set_->out.data(); }
  int capacity() const { return static_cast<int>(set_->out.size()); }
  ContourElement** loops() const { return set_->loops.data(); }
  int* counts() const { return set_->counts.data(); }

 private:
  void giveBack() noexcept;
  OffsetLoopSet* set_ = nullptr;
  int slot_ = -1;                       // the pool's slot; -1 for a set of its own
  std::unique_ptr<OffsetLoopSet> own_;  // the set beyond the pool
};

// Bytes of the element buffers the pool keeps (for tests).
std::size_t loopScratchKeptBytes();
// Frees the sets of the pool that no borrower holds (at the end of a level's pocketing).
void loopScratchRelease();
// Frees the pool; no set may be borrowed.
void loopScratchResetState();
// Test seam: the n-th borrow from now (1 the next) fails as a set that found no memory
// (memFailures counts it); n below 1: none. The run-start reset leaves it alone.
void loopScratchTestFailAt(long n);

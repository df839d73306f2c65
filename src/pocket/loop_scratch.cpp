// loop_scratch.cpp - the pool of offset buffer sets kept for the run.
#include "pocket/loop_scratch.h"

#include <array>
#include <new>

#include "framework/memory.h"

namespace {
// Sets the pool keeps: offsets nest a few deep (a ring step's buffers, a band offset or the two
// of a corner rounding within them, the vanishing test of an offset within those); a borrower
// deeper than that gets a set of its own.
constexpr int kPoolSlots = 6;

struct LoopScratchState {
  std::array<std::unique_ptr<OffsetLoopSet>, kPoolSlots> sets;
  std::array<bool, kPoolSlots> busy{};
};
LoopScratchState pool;
// Test seam, not run state: the borrow from now that fails (loopScratchTestFailAt; 0 none).
long failBorrowAt = 0;

// Sizes set: the element room exactly (resizing within the kept capacity neither moves nor
// fills), the table zero.
void fit(OffsetLoopSet* set, int elements, int tableSize) {
  set->out.resize(static_cast<std::size_t>(elements));
  set->loops.assign(static_cast<std::size_t>(tableSize), nullptr);
  set->counts.assign(static_cast<std::size_t>(tableSize), 0);
}
}  // namespace

LoopScratch::~LoopScratch() { giveBack(); }

void LoopScratch::giveBack() noexcept {
  if (slot_ >= 0) pool.busy[static_cast<std::size_t>(slot_)] = false;
  slot_ = -1;
  own_.reset();
  set_ = nullptr;
}

bool LoopScratch::borrow(int elements, int tableSize) noexcept {
  giveBack();
  if (elements < 0 || tableSize < 0) return false;
  if (failBorrowAt > 0 && --failBorrowAt == 0) {
    memNoteFailure();  // as a set that found no memory
    return false;
  }
  try {
    for (int i = 0; i < kPoolSlots; ++i) {
      const std::size_t s = static_cast<std::size_t>(i);
      if (pool.busy[s]) continue;
      if (pool.sets[s] == nullptr) pool.sets[s] = std::make_unique<OffsetLoopSet>();
      fit(pool.sets[s].get(), elements, tableSize);
      pool.busy[s] = true;
      slot_ = i;
      set_ = pool.sets[s].get();
      return true;
    }
    own_ = std::make_unique<OffsetLoopSet>();
    fit(own_.get(), elements, tableSize);
    set_ = own_.get();
    return true;
  } catch (const std::bad_alloc&) {
    own_.reset();
    return false;
  }
}

std::size_t loopScratchKeptBytes() {
  std::size_t bytes = 0;
  for (const auto& set : pool.sets) {
    if (set != nullptr) bytes += set->out.capacity() * sizeof(ContourElement);
  }
  return bytes;
}

void loopScratchRelease() {
  for (std::size_t i = 0; i < pool.sets.size(); ++i) {
    if (!pool.busy[i]) pool.sets[i].reset();
  }
}

void loopScratchResetState() { loopScratchRelease(); }

void loopScratchTestFailAt(long n) { failBorrowAt = n > 0 ? n : 0; }

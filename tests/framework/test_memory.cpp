// The allocation-failure seam of the framework heap: the n-th allocation fails once, and a reset
// withdraws a failure still pending; and the count of a failed operator new while a guard lives.
#include <gtest/gtest.h>

#include <new>

#include "framework/memory.h"

TEST(Memory, FailureSeamAndReset) {
  memTestFailAt(2);
  void* first = memAllocZero(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(memStrDup("x"), nullptr) << "the second allocation fails";
  void* third = memAllocZero(8);
  EXPECT_NE(third, nullptr) << "then allocation works again";
  memTestFailAt(1);
  memResetState();
  void* fourth = memAllocZero(8);
  EXPECT_NE(fourth, nullptr) << "the reset withdrew the pending failure";
  memFree(first);
  memFree(third);
  memFree(fourth);
}

namespace {
int& hostHandlerCalls() {
  static int calls = 0;
  return calls;
}
void hostHandler() { ++hostHandlerCalls(); }
}  // namespace

// Under a memory limit (ulimit -v of 18-28 MB) a roughing failed with a bare 3003: containers
// whose operator new found no memory were not counted as memory running out. While a guard
// lives, every failed operator new counts (memFailures) and then goes on as the handler it
// replaced would (here a host's handler that returns, so the allocation is tried again; without
// one, std::bad_alloc); guards nest; the host's handler is back when the outer guard ends.
TEST(Memory, FailedOperatorNewCountsWhileAGuardLives) {
  struct Case {
    const char* name;
    void (*host)();  // the handler the host had installed
  };
  const Case cases[] = {{"no handler of the host's", nullptr},
                        {"a handler of the host's", hostHandler}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hostHandlerCalls() = 0;
    std::set_new_handler(c.host);
    const long before = memFailures();
    {
      const MemCountNew outer;
      std::new_handler handler = std::get_new_handler();
      ASSERT_NE(handler, nullptr);
      ASSERT_NE(handler, c.host);
      {
        const MemCountNew nested;  // a nested cycle run
        EXPECT_EQ(std::get_new_handler(), handler);
      }
      EXPECT_EQ(std::get_new_handler(), handler) << "the nested guard leaves the outer's";
      if (c.host == nullptr) {
        EXPECT_THROW(handler(), std::bad_alloc);
      } else {
        handler();
        EXPECT_EQ(hostHandlerCalls(), 1);
      }
      EXPECT_EQ(memFailures(), before + 1);
    }
    EXPECT_EQ(std::get_new_handler(), c.host);
    std::set_new_handler(nullptr);
  }
}

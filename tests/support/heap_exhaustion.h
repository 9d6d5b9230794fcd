// Allocation failure made real. The node heap is the C heap, so a test runs
// the failing part in a child process (EXPECT_EXIT) that drops its data limit
// to nothing and uses up the heap's free chunks; afterwards every allocation
// fails. The child reports through its exit status, as gtest's assertions do
// not reach the parent from there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/sanitizers.h"

// The sanitizers' allocator does not honour the data limit.
#if defined(VXL_ASAN)
#define SKIP_IF_HEAP_CANNOT_BE_EXHAUSTED() \
  GTEST_SKIP() << "the sanitizer's allocator does not honour the limit"
#else
#define SKIP_IF_HEAP_CANNOT_BE_EXHAUSTED() (void)0
#endif

namespace vxltest {

// Makes every later malloc of this process fail. The chunks taken are kept
// until the process exits, so call it only in a child.
void ExhaustHeap();

}  // namespace vxltest

// In the child, counting checks in a local `int check`: stops the child with
// the failing check's number as exit status and a line naming the condition.
#define CHILD_CHECK(cond)                                           \
  do {                                                              \
    ++check;                                                        \
    if (!(cond)) {                                                  \
      static const char msg[] = "child check failed: " #cond "\n";  \
      ssize_t ignored = write(STDERR_FILENO, msg, sizeof(msg) - 1); \
      (void)ignored;                                                \
      _exit(check);                                                 \
    }                                                               \
  } while (0)

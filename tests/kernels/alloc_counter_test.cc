#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "base/memory.h"

namespace kernels_alloc_counter_test {

// The counter must see the node heap and the C++ heap, or "allocates nothing" proves nothing.
TEST(AllocationCounter, SeesTheNodeHeapAndTheCppHeap) {
  EXPECT_EQ(vxltest::AllocationsDuring([] {}), 0u);
  EXPECT_EQ(vxltest::AllocationsDuring([] {
              void *p = vxlmrtm_malloc(64);
              vxlmrtm_free(p);
            }),
            1u);
  EXPECT_GE(vxltest::AllocationsDuring([] { auto p = std::make_unique<int[]>(8); }), 1u);
}

}  // namespace kernels_alloc_counter_test

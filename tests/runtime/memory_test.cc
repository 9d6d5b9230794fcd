#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace runtime_memory_test {

namespace {

TEST(Memory, CommonAllocatorReportsOutOfMemory) {
  void *p = nullptr;
  EXPECT_EQ(vxloutma_alloc(&p, 64, &VXLMRTM_COMMON_CTX), OK_VXLOCOT_RET);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(vxloutma_free(p, &VXLMRTM_COMMON_CTX), OK_VXLOCOT_RET);
  // An impossible size turns the null result into FNOMEM.
  EXPECT_EQ(vxlmrtmc_alloc(&p, SIZE_MAX / 2, nullptr), FNOMEM_VXLOCOT_RET);
  EXPECT_EQ(p, nullptr);
}

TEST(Memory, AlignedAllocation) {
  void *p = vxlmrtm_malloc_aligned(100, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  vxlmrtm_free(p);
}

TEST(Memory, UnitAllocatorFreesEveryBlock) {
  vxloutma_unit_ma_heap_t heap{nullptr};
  void *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(vxloutma_unit_ma_alloc(&a, 10, &heap), OK_VXLOCOT_RET);
  ASSERT_EQ(vxloutma_unit_ma_alloc(&b, 20, &heap), OK_VXLOCOT_RET);
  ASSERT_EQ(vxloutma_unit_ma_alloc(&c, 30, &heap), OK_VXLOCOT_RET);
  EXPECT_EQ(static_cast<ub1 *>(b)[19], 0);  // blocks are zeroed
  vxloutma_unit_ma_free(b, &heap);          // from the middle of the chain
  vxloutma_unit_ma_free(c, &heap);          // the head
  vxloutma_unit_ma_destroy(&heap);          // the rest; ASan checks for leaks
  EXPECT_EQ(heap.head, nullptr);
}

}  // namespace

}  // namespace runtime_memory_test

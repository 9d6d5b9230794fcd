#include "base/allocator_interface.h"

#include <gtest/gtest.h>

#include <vector>

namespace types_allocator_interface_test {

namespace {

// A counting implementation: every call is recorded in its state.
struct CountingState {
  int allocs = 0;
  int frees = 0;
  int heapfrees = 0;
  int destroys = 0;
  std::vector<bool> is_vb;
  char pool[64];
  int next = 0;
};

vxlocot_ret_t counting_alloc(void **buf, size_t size, vxlodlma_args_t args, boolean is_vb) {
  auto *st = static_cast<CountingState *>(args);
  st->allocs++;
  st->is_vb.push_back(is_vb != 0);
  if (st->next + static_cast<int>(size) > static_cast<int>(sizeof(st->pool))) {
    return FNOMEM_VXLOCOT_RET;
  }
  *buf = st->pool + st->next;
  st->next += static_cast<int>(size);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t counting_free(void *, vxlodlma_args_t args) {
  static_cast<CountingState *>(args)->frees++;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t counting_heapfree(void *, vxlodlma_args_t args) {
  static_cast<CountingState *>(args)->heapfrees++;
  return EEXISTS_VXLOCOT_RET;  // any result is passed through
}

void counting_destroy(vxlodlma_args_t args) {
  static_cast<CountingState *>(args)->destroys++;
}

TEST(AllocatorInterface, CallsGoThroughTheRecordToOneSharedState) {
  CountingState st;
  vxlodlma_t ma = {counting_alloc, counting_free, counting_heapfree, counting_destroy, &st};
  vxlodlma_t copy = ma;  // a chunk keeps its own copy of the record

  void *a = nullptr, *b = nullptr;
  ASSERT_EQ(vxlodlma_alloc(&a, 16, &ma, FALSE), OK_VXLOCOT_RET);
  ASSERT_EQ(vxlodlma_alloc(&b, 16, &copy, TRUE), OK_VXLOCOT_RET);
  // Both copies served from the same pool: the second block follows the first.
  EXPECT_EQ(static_cast<char *>(b), static_cast<char *>(a) + 16);
  EXPECT_EQ(st.allocs, 2);
  EXPECT_EQ(st.is_vb, (std::vector<bool>{false, true}));

  void *c = nullptr;
  EXPECT_EQ(vxlodlma_alloc(&c, 64, &ma, FALSE), FNOMEM_VXLOCOT_RET);

  EXPECT_EQ(vxlodlma_free(a, &copy), OK_VXLOCOT_RET);
  EXPECT_EQ(vxlodlma_heapfree(b, &ma), EEXISTS_VXLOCOT_RET);
  EXPECT_EQ(st.frees, 1);
  EXPECT_EQ(st.heapfrees, 1);
}

TEST(AllocatorInterface, DestroyCallsTheImplementationsDestroyWhereThereIsOne) {
  CountingState st;
  vxlodlma_t ma = {counting_alloc, counting_free, counting_heapfree, counting_destroy, &st};
  vxlodlma_destroy(&ma);
  EXPECT_EQ(st.destroys, 1);

  // The common heap's interface has neither heapfree nor destroy.
  vxlodlma_t bare = {counting_alloc, counting_free, nullptr, nullptr, &st};
  vxlodlma_destroy(&bare);
  EXPECT_EQ(vxlodlma_heapfree(&st, &bare), FUNKNOWN_VXLOCOT_RET);
  EXPECT_EQ(st.destroys, 1);
  EXPECT_EQ(st.heapfrees, 0);
  EXPECT_EQ(st.frees, 0);
}

}  // namespace

}  // namespace types_allocator_interface_test

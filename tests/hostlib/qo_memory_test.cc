#include "hostlib/qo_memory.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostlib/library.h"
#include "support/message_capture.h"

namespace hostlib_qo_memory_test {

namespace {

using Captured = vxltest::CapturedMessage;
Captured &g_mem_captured = vxltest::captured_message();
constexpr auto capture_hook = vxltest::capture_message_hook;

class QoMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qo_init();
    saved_ = error_handler_hook;
    error_handler_hook = capture_hook;
    g_mem_captured = Captured();
  }
  void TearDown() override { error_handler_hook = saved_; }
  void (*saved_)(unsigned int, const char *, int) = nullptr;
};

TEST_F(QoMemoryTest, HeaderHoldsKeyMagicSizeAndOwner) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{4096}}) {
    void *p = qo_malloc(7, size, 0);
    ASSERT_NE(p, nullptr);
    const qo_memory_header *mh = qo_memory_header_of(p);
    EXPECT_EQ(reinterpret_cast<const char *>(mh) + 32, p);
    EXPECT_EQ(mh->m_key, 0u);  // the no-op memory service hands out key 0
    EXPECT_EQ(mh->m_magic, 1234u);
    EXPECT_EQ(mh->m_size, size);
    EXPECT_EQ(mh->m_owner, nullptr);
    memset(p, 0xAB, size);
    qo_free(p);
  }
  void *a = qo_malloc(0, 0, 0);
  void *b = qo_malloc(0, 0, 0);
  EXPECT_NE(a, b);
  qo_free(a);
  qo_free(b);
  qo_free(nullptr);
}

TEST_F(QoMemoryTest, ZerofillClearsTheBlock) {
  auto *p = static_cast<unsigned char *>(qo_malloc(0, 1000, QO_ZEROFILL));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(p[i], 0) << i;
  qo_free(p);
}

TEST_F(QoMemoryTest, SizesWhoseHeaderWouldWrapAreRefused) {
  for (size_t size : {SIZE_MAX, SIZE_MAX - 31, SIZE_MAX - 16, SIZE_MAX - 30}) {
    set_qo_errno(0);
    g_mem_captured = Captured();
    EXPECT_EQ(qo_malloc(0, size, 0), nullptr);
    EXPECT_EQ(qo_errno(), ENOMEM);
    EXPECT_EQ(g_mem_captured.calls, 0);

    EXPECT_EQ(qo_malloc(0, size, QO_WME), nullptr);
    EXPECT_EQ(g_mem_captured.calls, 1);
    EXPECT_EQ(g_mem_captured.nr, static_cast<unsigned>(EE_OUTOFMEMORY));
    EXPECT_EQ(g_mem_captured.flags, ME_ERRORLOG | ME_FATALERROR);
    EXPECT_EQ(g_mem_captured.text, "Out of memory (Needed 4294967295 bytes)");
  }
}

TEST_F(QoMemoryTest, PlatformFailureReportsTheRawSize) {
  // Far beyond any address space: the platform allocator refuses it.
  const size_t huge = (size_t{1} << 62) + 100;
  EXPECT_EQ(qo_malloc(0, huge, QO_WME), nullptr);
  EXPECT_EQ(qo_errno(), ENOMEM);
  EXPECT_EQ(g_mem_captured.text, "Out of memory (Needed 4294967295 bytes)");
  void *p = qo_malloc(0, 10, 0);
  EXPECT_EQ(qo_realloc(0, p, huge, 0), nullptr);  // p stays valid
  EXPECT_EQ(qo_memory_header_of(p)->m_magic, 1234u);
  qo_free(p);
}

TEST(QoMemoryDeathTest, FatalFailureExitsWithStatusOne) {
  EXPECT_EXIT(
      {
        qo_init();
        qo_progname = "/bin/prog";
        qo_malloc(0, SIZE_MAX, QO_FAE);
      },
      ::testing::ExitedWithCode(1), "prog: Out of memory \\(Needed 4294967295 bytes\\)");
}

TEST_F(QoMemoryTest, ReallocKeepsContentsAndPointerForTheSameSize) {
  char *p = static_cast<char *>(qo_realloc(0, nullptr, 16, 0));
  ASSERT_NE(p, nullptr);
  memcpy(p, "0123456789abcdef", 16);
  EXPECT_EQ(qo_realloc(0, p, 16, 0), p);
  char *bigger = static_cast<char *>(qo_realloc(0, p, 64, 0));
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(memcmp(bigger, "0123456789abcdef", 16), 0);
  EXPECT_EQ(qo_memory_header_of(bigger)->m_size, 64u);
  char *smaller = static_cast<char *>(qo_realloc(0, bigger, 4, 0));
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(memcmp(smaller, "0123", 4), 0);
  qo_free(smaller);
  void *zero = qo_realloc(0, nullptr, 0, 0);
  qo_free(zero);
}

TEST_F(QoMemoryTest, DuplicatesCopyWhatTheyAreAskedFor) {
  char *s = qo_strdup(0, "hello", 0);
  EXPECT_STREQ(s, "hello");
  EXPECT_EQ(qo_memory_header_of(s)->m_size, 6u);
  char *n = qo_strndup(0, "hello", 3, 0);
  EXPECT_STREQ(n, "hel");
  char *m = static_cast<char *>(qo_memdup(0, "ab\0cd", 5, 0));
  EXPECT_EQ(memcmp(m, "ab\0cd", 5), 0);
  EXPECT_EQ(qo_strndup(0, "x", SIZE_MAX, QO_WME), nullptr);
  EXPECT_EQ(g_mem_captured.nr, static_cast<unsigned>(EE_OUTOFMEMORY));
  qo_free(s);
  qo_free(n);
  qo_free(m);
}

class QoOnceTest : public QoMemoryTest {
 protected:
  void SetUp() override {
    QoMemoryTest::SetUp();
    qo_once_free();
  }
  void TearDown() override {
    qo_once_free();
    QoMemoryTest::TearDown();
  }
  static int block_count() {
    int n = 0;
    for (USED_MEM *b = qo_once_root_block; b != nullptr; b = b->next) n++;
    return n;
  }
};

TEST_F(QoOnceTest, RequestsAreAlignedAndFillTheFirstBlock) {
  auto *one = static_cast<char *>(qo_once_alloc(1, 0));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(one) % 8, 0u);
  ASSERT_EQ(block_count(), 1);
  EXPECT_EQ(qo_once_root_block->size, 4088u);
  EXPECT_EQ(qo_once_root_block->left, 4072u - 8);
  EXPECT_EQ(one, reinterpret_cast<char *>(qo_once_root_block) + 16);

  for (int i = 1; i < 509; i++) ASSERT_NE(qo_once_alloc(8, 0), nullptr);
  EXPECT_EQ(block_count(), 1);
  EXPECT_EQ(qo_once_root_block->left, 0u);
  auto *next = static_cast<char *>(qo_once_alloc(8, QO_ZEROFILL));
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(block_count(), 2);
  EXPECT_EQ(next, reinterpret_cast<char *>(qo_once_root_block->next) + 16);
  EXPECT_EQ(memcmp(next, "\0\0\0\0\0\0\0\0", 8), 0);
}

TEST_F(QoOnceTest, BigRequestsGetABlockOfTheirOwn) {
  ASSERT_NE(qo_once_alloc(100, 0), nullptr);
  ASSERT_NE(qo_once_alloc(5000, 0), nullptr);
  ASSERT_EQ(block_count(), 2);
  EXPECT_EQ(qo_once_root_block->next->size, 5016u);
  EXPECT_EQ(qo_once_root_block->next->left, 0u);
  // Small requests still go to the first block's free tail.
  char *small = static_cast<char *>(qo_once_alloc(10, 0));
  EXPECT_EQ(small, reinterpret_cast<char *>(qo_once_root_block) + 16 + 104);
}

TEST_F(QoOnceTest, LargeRemnantsAreNotAbandonedForSmallRequests) {
  // Leaves 1072 bytes free in the first block: four times that reaches 4088.
  ASSERT_NE(qo_once_alloc(3000, 0), nullptr);
  ASSERT_EQ(qo_once_root_block->left, 1072u);
  ASSERT_NE(qo_once_alloc(2000, 0), nullptr);
  ASSERT_EQ(block_count(), 2);
  EXPECT_EQ(qo_once_root_block->next->size, 2016u);  // exact, not 4088
  // Below a quarter the new block has the normal size.
  qo_once_free();
  ASSERT_NE(qo_once_alloc(3200, 0), nullptr);  // leaves 872
  ASSERT_NE(qo_once_alloc(2000, 0), nullptr);
  EXPECT_EQ(qo_once_root_block->next->size, 4088u);
}

TEST_F(QoOnceTest, CopiesAndOversizedRequests) {
  EXPECT_STREQ(qo_once_strdup("charset", 0), "charset");
  EXPECT_EQ(memcmp(qo_once_memdup("a\0b", 3, 0), "a\0b", 3), 0);
  set_qo_errno(0);
  EXPECT_EQ(qo_once_alloc(SIZE_MAX, QO_WME), nullptr);
  EXPECT_EQ(qo_errno(), ENOMEM);
  EXPECT_EQ(g_mem_captured.flags, ME_FATALERROR);
  EXPECT_EQ(g_mem_captured.text, "Out of memory (Needed 4294967295 bytes)");
  EXPECT_EQ(qo_once_alloc(UINT32_MAX, 0), nullptr);
}

TEST_F(QoMemoryTest, RootServesSmallRequestsFromTheCurrentBlock) {
  MEM_ROOT root(0, 1000);
  char *a = static_cast<char *>(root.Alloc(10));
  char *b = static_cast<char *>(root.Alloc(1));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 16);
  EXPECT_EQ(root.allocated_size(), 1000u);
  EXPECT_EQ(root.block_size(), 1500u);

  // A big request gets its own block behind the current one.
  char *big = static_cast<char *>(root.Alloc(2000));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(root.allocated_size(), 3000u);
  char *c = static_cast<char *>(root.Alloc(8));
  EXPECT_EQ(c, b + 8);
  memset(big, 1, 2000);

  root.ClearForReuse();
  EXPECT_EQ(root.allocated_size(), 1000u);
  EXPECT_EQ(root.Alloc(8), a);
  root.Clear();
  EXPECT_EQ(root.allocated_size(), 0u);
  EXPECT_EQ(root.block_size(), 1000u);
}

TEST_F(QoMemoryTest, BigFirstRequestLeavesNoFreeSpace) {
  MEM_ROOT root(0, 100);
  char *big = static_cast<char *>(root.Alloc(200));
  ASSERT_NE(big, nullptr);
  char *next = static_cast<char *>(root.Alloc(8));
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, big + 200);
  free_root(&root, QO_MARK_BLOCKS_FREE);
  EXPECT_EQ(root.allocated_size(),
            static_cast<size_t>(root.m_current_free_end - root.m_current_free_start));
  free_root(&root, 0);
  free_root(nullptr, 0);
}

TEST_F(QoMemoryTest, CapacityLimitRefusesOrReports) {
  MEM_ROOT root(0, 100);
  root.set_max_capacity(150);
  ASSERT_NE(root.Alloc(10), nullptr);
  EXPECT_EQ(root.Alloc(200), nullptr);
  EXPECT_EQ(g_mem_captured.calls, 0);

  root.set_error_for_capacity_exceeded(true);
  EXPECT_NE(root.Alloc(200), nullptr);
  EXPECT_EQ(g_mem_captured.nr, static_cast<unsigned>(EE_CAPACITY_EXCEEDED));
  EXPECT_EQ(g_mem_captured.text, "Memory capacity exceeded (capacity 150 bytes)");
}

int g_handler_calls = 0;
void count_handler() {
  g_handler_calls++;
}

TEST_F(QoMemoryTest, ExhaustedHeapCallsTheErrorHandler) {
  MEM_ROOT root(0, 100);
  root.set_error_handler(count_handler);
  EXPECT_EQ(root.Alloc(SIZE_MAX - 100), nullptr);
  EXPECT_EQ(root.Alloc(SIZE_MAX), nullptr);
  EXPECT_GE(g_handler_calls, 1);
}

TEST_F(QoMemoryTest, RootStringsAndMultiAlloc) {
  MEM_ROOT root(0, 64);
  EXPECT_STREQ(strmake_root(&root, "abcdef", 3), "abc");
  EXPECT_STREQ(strdup_root(&root, "xyz"), "xyz");
  EXPECT_EQ(safe_strdup_root(&root, nullptr), nullptr);
  EXPECT_EQ(memcmp(memdup_root(&root, "q\0r", 3), "q\0r", 3), 0);

  char *p1 = nullptr;
  char *p2 = nullptr;
  char *p3 = nullptr;
  void *start = multi_alloc_root(&root, &p1, size_t{3}, &p2, size_t{17}, &p3, size_t{8},
                                 static_cast<char **>(nullptr));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start, p1);
  EXPECT_EQ(p2, p1 + 8);
  EXPECT_EQ(p3, p2 + 24);
  char *bad = nullptr;
  EXPECT_EQ(multi_alloc_root(&root, &bad, SIZE_MAX, static_cast<char **>(nullptr)), nullptr);
}

}  // namespace

}  // namespace hostlib_qo_memory_test

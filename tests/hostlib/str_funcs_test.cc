#include "hostlib/str_funcs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/sanitizers.h"

namespace hostlib_str_funcs_test {

namespace {

TEST(Strmake, CopiesAtMostLengthBytesAndAlwaysEndsWithNul) {
  struct {
    const char *src;
    size_t length;
    const char *want;
  } cases[] = {
      {"abc", 0, ""}, {"abc", 2, "ab"}, {"abc", 3, "abc"}, {"abc", 10, "abc"}, {"", 5, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.src) + " / " + std::to_string(c.length));
    char buf[16];
    memset(buf, '#', sizeof(buf));
    char *end = strmake(buf, c.src, c.length);
    EXPECT_STREQ(buf, c.want);
    EXPECT_EQ(end, buf + strlen(c.want));
    // A short source stops at its NUL: the bytes after it stay untouched.
    EXPECT_EQ(buf[strlen(c.want) + 1], '#');
  }
}

TEST(Strxmov, ConcatenatesUpToTheNullArgument) {
  char buf[32];
  memset(buf, '#', sizeof(buf));
  char *end = strxmov(buf, "/opt/", "", "x", "/vxlserver", static_cast<const char *>(nullptr));
  EXPECT_STREQ(buf, "/opt/x/vxlserver");
  EXPECT_EQ(end, buf + 16);
  EXPECT_EQ(buf[17], '#');

  memset(buf, '#', sizeof(buf));
  end = strxmov(buf, static_cast<const char *>(nullptr));
  EXPECT_EQ(end, buf);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '#');

  // Appending at the returned end chains calls.
  end = strxmov(buf, "ab", static_cast<const char *>(nullptr));
  end = strxmov(end, "cd", "e", static_cast<const char *>(nullptr));
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(end, buf + 5);
}

TEST(StrAllocHooks, DefaultsAreThePlatformAllocator) {
  EXPECT_EQ(qo_str_malloc, &qo_str_malloc_default);
  EXPECT_EQ(qo_str_realloc, &qo_str_realloc_default);
  EXPECT_EQ(qo_str_free, &qo_str_free_default);
  char *p = static_cast<char *>(qo_str_malloc(4));
  ASSERT_NE(p, nullptr);
  memcpy(p, "abc", 4);
  p = static_cast<char *>(qo_str_realloc(p, 1000));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abc");
  qo_str_free(p);
}

int g_hook_calls = 0;
void *counting_malloc(size_t size) {
  g_hook_calls++;
  return qo_str_malloc_default(size);
}

TEST(StrAllocHooks, AnEmbeddingProgramCanReplaceThem) {
  void *(*saved)(size_t) = qo_str_malloc;
  qo_str_malloc = counting_malloc;
  void *p = qo_str_malloc(8);
  qo_str_free(p);
  qo_str_malloc = saved;
  EXPECT_EQ(g_hook_calls, 1);
}

TEST(StrAllocHooks, DefaultMallocReturnsNullWhenMemoryRunsOut) {
  // Under AddressSanitizer this needs allocator_may_return_null=1 (set by the test runner).
  EXPECT_EQ(qo_str_malloc_default(SIZE_MAX - 4096), nullptr);
}

}  // namespace

}  // namespace hostlib_str_funcs_test

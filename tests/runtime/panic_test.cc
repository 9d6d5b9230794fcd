#include "runtime/panic.h"

#include <gtest/gtest.h>

#include "base/assertions.h"
#include "support/death.h"

namespace runtime_panic_test {

namespace {

// Each code prints its own line on standard output and logs it, then aborts
// after logging "Abort".
TEST(PanicDeathTest, LinesByCode) {
  EXPECT_DEATH_LOGGED(
      vxlgrter_panic_handler(VXLGRTER_CODE_SHOULDNOTREACH, nullptr, "f.cc", 12, "fn"),
      "\\[ERROR\\] \\[QO-011071\\] \\[Main\\] Should not reach in f.cc at line 12(.|\n)*Abort");
  EXPECT_DEATH_LOGGED(vxlgrter_panic_handler(VXLGRTER_CODE_ASSERT, nullptr, "f.cc", 13, "fn"),
                      "Assert failed in f.cc at line 13");
  EXPECT_DEATH_LOGGED(
      vxlgrter_panic_handler(VXLGRTER_CODE_UNIMPLEMENTED, nullptr, "f.cc", 14, "fn"),
      "Unimplemented in f.cc at line 14");
  EXPECT_DEATH_LOGGED(vxlgrter_panic_handler(VXLGRTER_CODE_OUTOFMEM, nullptr, "f.cc", 15, "fn"),
                      "\\[Warning\\] \\[QO-011071\\] \\[Main\\] Exception 5 in f.cc:fn at line 15");
}

TEST(PanicDeathTest, AssertionLine) {
  EXPECT_DEATH(
      VXL_UNREACHABLE(),
      "panic_test.cc:[0-9]+@TestBody ERROR: Assertion \\(FALSE\\) failed: Unreachable code");
  EXPECT_DEATH(VXL_ASSERT(1 + 1 == 3), "Assertion \\(1 \\+ 1 == 3\\) failed: Unreachable code");
}

}  // namespace

}  // namespace runtime_panic_test

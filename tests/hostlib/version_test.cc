#include "hostlib/version.h"

#include <gtest/gtest.h>

#include <string>

#include "hostlib/library.h"
#include "types/qoapi.h"

namespace {

TEST(VersionBanner, ProgramNameIsPrintedAsGiven) {
  ASSERT_EQ(vxlqoapi_init("/opt/x/vxlserver"), 0);
  EXPECT_TRUE(qo_init_done);
  testing::internal::CaptureStdout();
  print_version();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string("/opt/x/vxlserver  Ver ") + QO_SERVER_VERSION + " for Linux on x86_64 (" +
                     QO_COMPILATION_COMMENT + ")\n");
  vxlqoapi_end(0);
  EXPECT_FALSE(qo_init_done);
}

}  // namespace

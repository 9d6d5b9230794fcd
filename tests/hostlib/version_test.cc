#include "hostlib/version.h"

#include <gtest/gtest.h>

#include <string>

#include "hostlib/library.h"
#include "types/qoapi.h"

namespace hostlib_version_test {

namespace {

std::string expected_banner(const std::string &progname, const std::string &version) {
  return progname + "  Ver " + version + " for Linux on x86_64 (" + QO_COMPILATION_COMMENT + ")";
}

TEST(VersionBanner, ProgramNameIsPrintedAsGiven) {
  ASSERT_EQ(vxlqoapi_init("/opt/x/vxlserver"), 0);
  EXPECT_TRUE(qo_init_done);
  testing::internal::CaptureStdout();
  print_version();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, expected_banner("/opt/x/vxlserver", QO_SERVER_VERSION) + "\n");
  vxlqoapi_end(0);
  EXPECT_FALSE(qo_init_done);
}

TEST(VersionBanner, DebugAndExplicitVersions) {
  const char *saved = qo_progname;
  qo_progname = "vxlserver";
  testing::internal::CaptureStdout();
  print_version_debug();
  print_explicit_version("9.9.9-test");
  std::string out = testing::internal::GetCapturedStdout();
  qo_progname = saved;
  EXPECT_EQ(out, expected_banner("vxlserver", std::string(QO_SERVER_VERSION) + "-debug") + "\n" +
                     expected_banner("vxlserver", "9.9.9-test") + "\n");
}

TEST(VersionBanner, BuildVersionHasNoNewlineAndReplacesTheDestination) {
  std::string s = "old contents";
  build_version("/opt/x/vxlserver", &s);
  EXPECT_EQ(s, expected_banner("/opt/x/vxlserver", QO_SERVER_VERSION));
  EXPECT_EQ(s, "/opt/x/vxlserver  Ver 8.0.1-vxl for Linux on x86_64 (vxlserver accelerator node)");
}

}  // namespace

}  // namespace hostlib_version_test

// The boot walk: module order, a failing module, and the module table.
#include "runtime/bootstrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/scheduler.h"
#include "support/log_capture.h"

namespace runtime_bootstrap_test {

namespace {

std::vector<std::string> calls;

template <int kRow, bool kFail = false>
rt_error_t fake_startup(void **ctx, vxlgrtb_params_t *) {
  calls.push_back("start " + std::to_string(kRow));
  *ctx = reinterpret_cast<void *>(static_cast<uintptr_t>(100 + kRow));
  return kFail ? RT_ERR_UNKNOWN : RT_OK;
}

template <int kRow>
rt_error_t fake_shutdown(void *ctx) {
  calls.push_back("stop " + std::to_string(kRow) + " ctx " +
                  std::to_string(reinterpret_cast<uintptr_t>(ctx)));
  return RT_OK;
}

TEST(BootWalk, StartsInOrderStopsInReverseAndStopsAtAFailure) {
  vxlgrtb_module_t table[] = {
      {fake_startup<0>, fake_shutdown<0>, 20, "zero"},
      {fake_startup<1>, fake_shutdown<1>, 21, "one"},
      {fake_startup<2>, fake_shutdown<2>, 22, "two"},
      {fake_startup<3, true>, fake_shutdown<3>, 23, "three"},
      {fake_startup<4>, fake_shutdown<4>, 24, "four"},
  };
  calls.clear();
  vxltest::LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  EXPECT_EQ(vxlmrtb_startup_modules_all(table, 5, nullptr), RT_ERR_UNKNOWN);
  EXPECT_EQ(calls, (std::vector<std::string>{"start 0", "start 1", "start 2", "start 3"}));
  EXPECT_NE(cap.Text().find("[ FAILED ]"), std::string::npos);
  EXPECT_EQ(vxlgrtnc_get_module_ctx(22), reinterpret_cast<void *>(uintptr_t{102}));
  calls.clear();
  EXPECT_EQ(vxlmrtb_shutdown_started_modules(table, 3), RT_OK);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"stop 2 ctx 102", "stop 1 ctx 101", "stop 0 ctx 100"}));
  vxlgrtnc_init_module_ctx();
}

// A node whose boot fails in a real module walk: every worker leaves without
// entering its loop, the started modules are stopped, and nothing hangs.
TEST(BootWalk, FailedBootStopsTheStartedModulesAndEndsTheWorkers) {
  static vxlgrtb_module_t table[5];
  ASSERT_EQ(vxlmrtb_n_runtime_modules, 5u);
  for (ub4 i = 0; i < 5; ++i) table[i] = vxlmrtb_runtime_modules_def[i];
  table[3].startup_vxlgrtb_module_t = fake_startup<3, true>;
  vxlmrtb_set_main_modules(table, 5, nullptr, nullptr);
  calls.clear();
  vxlon_cfg_t cfg = {1, 0, 0, VXLON_LEVEL_DOMAIN, VXLON_ROLE_ACTIVE};
  vxlmrt_options_t opts = {};
  opts.num_cores = 3;
  vxlmrt_set_num_cores(3);
  vxltest::LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_NOTEV4);
  ASSERT_EQ(vxlmrt_bootstrap(&opts, &cfg), RT_OK);
  vxlgrtb_params_t params = {FALSE, nullptr};
  ASSERT_EQ(vxlmrt_start(&vxlmrtd_core_def, &params, FALSE, nullptr, 0), RT_OK);
  vxlmrt_wait_to_stop();
  EXPECT_TRUE(vxlmrt_boot_failed());
  vxlmrt_terminate();
  // The logger reads the node's configuration for every line, as long as the process runs; this
  // one goes out of scope here.
  vxlmrt_set_global_cfg(nullptr);
  vxlmrtb_set_main_modules(vxlmrtb_runtime_modules_def, vxlmrtb_n_runtime_modules, nullptr,
                           nullptr);
  std::string text = cap.Text();
  EXPECT_NE(text.find("Shutdown module: Runtime Jobs"), std::string::npos) << text;
  EXPECT_NE(text.find("Shutdown module: Runtime Services"), std::string::npos);
  EXPECT_EQ(text.find("Shutdown module: Runtime Network Services"), std::string::npos);
  EXPECT_EQ(calls, std::vector<std::string>{"start 3"});
}

}  // namespace

}  // namespace runtime_bootstrap_test

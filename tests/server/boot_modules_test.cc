// The node's boot module table: its rows, and the kernel registry's module inside a running node.
#include "server/boot_modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/registry/kernel_registry_module.h"
#include "runtime/scheduler.h"
#include "support/log_capture.h"
#include "support/node_fixture.h"
#include "support/registry_check.h"

namespace server_boot_modules_test {

namespace {

using vxltest::OnlyWrittenFamiliesBuilt;

TEST(BootWalk, ModuleTableRows) {
  const char *names[] = {"Runtime Services",
                         "Priority-based Scheduler",
                         "Runtime Jobs",
                         "Runtime Network Services",
                         "Timer driver",
                         "Data Layer",
                         "Query Execution Framework",
                         "Primitive Framework",
                         "High Availability (HA) Framework",
                         "Data Layer Preload"};
  ub4 ids[] = {2, 4, 6, 7, 10, 1, 0, 3, 5, 11};
  ASSERT_EQ(vxlmrtb_n_main_modules_def, 10u);
  for (ub4 i = 0; i < 10; ++i) {
    EXPECT_STREQ(vxlmrtb_main_modules_def[i].module_name_vxlgrtb_module_t, names[i]);
    EXPECT_EQ(vxlmrtb_main_modules_def[i].module_id_vxlgrtb_module_t, ids[i]);
  }
  EXPECT_EQ(vxlgrtnc_get_module_ctx_size(), 31u * sizeof(void *));
}

TEST(KernelRegistryBoot, TheModuleBootsAndStopsWithTheNode) {
  vxltest::LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_NOTE);
  const boolean v4_was_on =
      vxlglog_get_target_by_severity_component(VXLGLOG_RUNTIME_COMP, VXLGLOG_NOTEV4);
  vxlmlog_set_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_NOTEV4, nullptr);
  {
    vxltest::Node node(2);
    vxlmpr_ctx_t *pr = nullptr;
    vxlmpr_get_ctx(&pr);
    ASSERT_NE(pr, nullptr);
    EXPECT_EQ(static_cast<void *>(pr), vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_PR));
    EXPECT_TRUE(OnlyWrittenFamiliesBuilt(pr));
  }
  if (!v4_was_on) vxlglog_reset_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_NOTEV4);
  const std::string &text = cap.Text();
  EXPECT_NE(text.find("Startup module: Primitive Framework"), std::string::npos) << text;
  EXPECT_NE(text.find("[7. Primitive Framework: OK]"), std::string::npos) << text;
  EXPECT_NE(text.find("Shutdown module: Primitive Framework"), std::string::npos) << text;
  // Started after the query execution framework and before high availability.
  EXPECT_LT(text.find("Startup module: Query Execution Framework"),
            text.find("Startup module: Primitive Framework"));
  EXPECT_LT(text.find("Startup module: Primitive Framework"),
            text.find("Startup module: High Availability"));
}

}  // namespace

}  // namespace server_boot_modules_test

#include "support/control_fixture.h"

#include <cstring>

#include "control/control_thread.h"

namespace vxltest {

namespace {

vxlcrt_options_t control_options;

void start_control() {
  // The control thread serves on loopback, on ports nobody else holds.
  control_options = {};
  memcpy(control_options.ifname_vxlcrt_options, "lo", 3);
  control_options.level_vxlcrt_options = VXLON_LEVEL_DOMAIN;
  EXPECT_EQ(vxlcrt_bootstrap(&control_options), RT_OK);
  EXPECT_EQ(vxlcrt_start_control(&vxlcrtc_core_def, &control_options, FALSE, nullptr, 0), RT_OK);
}

}  // namespace

Control::Control(ub4 num_cores, vxlgrtb_module_t *table, ub4 n)
    : Runtime(num_cores, table, n, Extras{start_control, [] { vxlcrt_terminate(); }}) {}

}  // namespace vxltest

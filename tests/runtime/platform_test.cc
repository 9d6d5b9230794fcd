#include "runtime/platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <ostream>
#include <string>

#include "runtime/scheduler.h"
#include "runtime/serialized.h"
#include "support/process.h"

namespace runtime_platform_test {

namespace {

// A thread table without threads: slots, locks and scratch areas only.
class PlatformTable : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rt_platform_bootstrap(4), RT_OK); }
  void TearDown() override {
    rt_platform_set_core_id(1);
    rt_platform_terminate();
  }
};

TEST_F(PlatformTable, SlotsAndScratchAreas) {
  EXPECT_EQ(rt_platform_get_num_cores(), 4u);
  // Workers 0-3, timer 4, control 5, heartbeat 6: each slot its own area.
  for (ub4 i = 0; i < 7; ++i) {
    ASSERT_NE(rt_platform_get_slot(i)->scratch, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rt_platform_get_slot(i)->scratch) % 64, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(rt_platform_get_slot(i)) % 64, 0u);
    EXPECT_EQ(rt_platform_get_slot(i)->scratch[VXLMRTM_DMEM_SIZE - 1], 0);
  }
  rt_platform_set_core_id(5);
  EXPECT_EQ(rt_platform_get_dmem_base(), rt_platform_get_slot(5)->scratch);
}

// Once the table is gone no core is left: a global abort after the runtime stopped (a
// handler run on its own, after another test's runtime) wakes none instead of locking a
// freed slot.
TEST_F(PlatformTable, TerminateLeavesNoCoreToWake) {
  rt_platform_terminate();
  EXPECT_EQ(rt_platform_get_num_cores(), 0u);
  vxlcrtc_global_abort();
  EXPECT_TRUE(vxlcrtc_is_aborted());
  vxlcrtnw_gl_abort = FALSE;
  rt_platform_set_num_cores(3);  // a count without a table: terminate takes it back too
  rt_platform_terminate();
  EXPECT_EQ(rt_platform_get_num_cores(), 0u);
  ASSERT_EQ(rt_platform_bootstrap(4), RT_OK);  // for TearDown
}

// The control thread frees what the cores read only once none is left in its body, before the
// main thread has joined them: the count holds every started core until its body returns.
std::atomic<bool> workers_may_leave{false};
void *wait_to_leave(void *) {
  while (!workers_may_leave.load()) usleep(1000);
  return nullptr;
}

TEST_F(PlatformTable, WorkersRunningCountsEachCoreUntilItsBodyReturns) {
  vxlgrtb_core_t body = {wait_to_leave};
  workers_may_leave = false;
  ASSERT_EQ(rt_platform_start(&body, nullptr, FALSE, nullptr, 0), RT_OK);
  EXPECT_EQ(rt_platform_workers_running(), 4u);
  workers_may_leave = true;
  for (int i = 0; i < 5000 && rt_platform_workers_running() != 0; ++i) usleep(1000);
  EXPECT_EQ(rt_platform_workers_running(), 0u);
  EXPECT_EQ(rt_platform_wait_to_stop(), RT_OK);
  EXPECT_EQ(rt_platform_workers_running(), 0u);
}

TEST_F(PlatformTable, DmemAddressRange) {
  rt_platform_set_core_id(2);
  ub1 *base = rt_platform_get_dmem_base();
  ub4 size = 0;
  EXPECT_EQ(rt_platform_get_dmem_user_space(&size), base + 48);
  EXPECT_EQ(size, 0xFFFD0u);
  EXPECT_FALSE(vxlmrtm_is_dmem_address(base));
  EXPECT_FALSE(vxlmrtm_is_dmem_address(base + 47));
  EXPECT_TRUE(vxlmrtm_is_dmem_address(base + 48));
  EXPECT_TRUE(vxlmrtm_is_dmem_address(base + VXLMRTM_DMEM_SIZE - 1));
  EXPECT_FALSE(vxlmrtm_is_dmem_address(base + VXLMRTM_DMEM_SIZE));
  // Only the calling core's own area counts.
  EXPECT_FALSE(vxlmrtm_is_dmem_address(rt_platform_get_slot(3)->scratch + 100));
}

TEST(Platform, MainThreadRunsAsCoreOne) {
  EXPECT_EQ(rt_platform_get_core_id(), 1u);
}

struct CpuInfoCase {
  const char *name;
  std::string text;
  ub8 hz;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CpuInfoCase &c, std::ostream *os) {
  *os << c.name;
}

class CpuInfo : public testing::TestWithParam<CpuInfoCase> {};

TEST_P(CpuInfo, ReadsCpuMhzWithin1024Bytes) {
  vxltest::TempDir dir;
  std::string path = dir.File("cpuinfo");
  std::ofstream(path) << GetParam().text;
  EXPECT_EQ(vxlmrt_get_dbcore_frequency_from(path.c_str()), GetParam().hz);
}

std::string Pad(const std::string &s, size_t n) {
  return s + std::string(n > s.size() ? n - s.size() : 0, 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Platform, CpuInfo,
    testing::Values(
        CpuInfoCase{"value", Pad("processor : 0\ncpu MHz\t\t: 2100.000\n", 1100), 2100000000ull},
        CpuInfoCase{"shorter_than_1024", "cpu MHz : 3000.5\n", 800000000ull},
        CpuInfoCase{"beyond_1024", Pad(std::string(1100, 'y').append("cpu MHz : 2500\n"), 1200),
                    800000000ull},
        CpuInfoCase{"no_line", Pad("model name: x\n", 2000), 800000000ull},
        CpuInfoCase{"no_number", Pad("cpu MHz : none\n", 2000), 800000000ull}),
    [](const testing::TestParamInfo<CpuInfoCase> &i) { return std::string(i.param.name); });

TEST(Platform, MissingCpuInfoFallsBack) {
  EXPECT_EQ(vxlmrt_get_dbcore_frequency_from("/nonexistent/cpuinfo"), 800000000ull);
  EXPECT_EQ(vxlmrt_get_dram_bandwidth(), 12800000000ull);
  EXPECT_FALSE(vxlmrtp_supports_hwpart());
}

}  // namespace

}  // namespace runtime_platform_test

// Which check-ins read the time-stamp counter, driven by a made-up counter.
#include "runtime/check_in_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace runtime_check_in_gate_test {

namespace {

using Gate = vxlmrtsc_tsc_gate;

// Runs check-ins `ticks[i]` counter ticks apart through a gate; the counter values at its reads.
std::vector<ub8> Reads(Gate &g, ub8 &tsc, const std::vector<ub8> &ticks) {
  std::vector<ub8> reads;
  for (ub8 t : ticks) {
    tsc += t;
    if (!g.due()) continue;
    g.read(tsc);
    reads.push_back(tsc);
  }
  return reads;
}

struct PaceCase {
  const char *name;
  ub8 ticks_per_call;
  ub4 stride;  // the stride the pace settles at
};

TEST(CheckInGate, ReadsAboutEveryTargetWhateverThePace) {
  for (const PaceCase &c : {PaceCase{"tiles of a few hundred ticks", 100, Gate::kMaxStride},
                            PaceCase{"tiles of a quarter target", Gate::kTargetTicks / 4, 2},
                            PaceCase{"just under the target", Gate::kTargetTicks - 1, 1},
                            PaceCase{"slower than the target", 3 * Gate::kTargetTicks, 1}}) {
    SCOPED_TRACE(c.name);
    Gate g;
    ub8 tsc = 1000000;
    g.read(tsc);
    const std::vector<ub8> reads = Reads(g, tsc, std::vector<ub8>(4000, c.ticks_per_call));
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(g.stride, c.stride);
    // Never longer than the target between reads, nor than one check-in where they are slower.
    const ub8 bound = c.ticks_per_call > Gate::kTargetTicks ? c.ticks_per_call : Gate::kTargetTicks;
    for (size_t i = 1; i < reads.size(); i++) EXPECT_LE(reads[i] - reads[i - 1], bound);
  }
}

TEST(CheckInGate, CheckInsThatSlowDownAreReadEachTimeAfterOneStride) {
  Gate g;
  ub8 tsc = 5000;
  g.read(tsc);
  Reads(g, tsc, std::vector<ub8>(1000, 50));
  ASSERT_EQ(g.stride, Gate::kMaxStride);
  // The pace drops to a check-in per two targets: at most one stride of it goes unread.
  std::vector<ub8> slow(200, 2 * Gate::kTargetTicks);
  const ub8 from = tsc;
  const std::vector<ub8> reads = Reads(g, tsc, slow);
  ASSERT_FALSE(reads.empty());
  EXPECT_LE(reads[0] - from, Gate::kMaxStride * 2 * Gate::kTargetTicks);
  EXPECT_EQ(reads.size(), slow.size() - (reads[0] - from) / (2 * Gate::kTargetTicks) + 1);
  EXPECT_EQ(g.stride, 1u);
}

TEST(CheckInGate, CounterThatWentBackRestartsFromOneCheckIn) {
  Gate g;
  ub8 tsc = ub8{1} << 40;
  g.read(tsc);
  Reads(g, tsc, std::vector<ub8>(1000, 10));
  ASSERT_EQ(g.stride, Gate::kMaxStride);
  // Another core's counter, behind this one's.
  g.left = 1;
  ASSERT_TRUE(g.due());
  g.read(tsc - 1000000);
  EXPECT_EQ(g.stride, 1u);
  EXPECT_TRUE(g.due());
}

}  // namespace

}  // namespace runtime_check_in_gate_test

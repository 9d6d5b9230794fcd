// The limiter of log lines about bad input: one written line per (kind,
// source) and interval, a count of the lines dropped meanwhile, a fixed table.
#include "base/log_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "support/process.h"

namespace runtime_log_limiter_test {

namespace {

using vxltest::ReadFile;
using vxltest::SplitLines;

std::atomic<ub8> fake_ms{0};
ub8 FakeClock() {
  return fake_ms.load(std::memory_order_relaxed);
}

constexpr ub8 kInterval = 1000;

class Limiter : public testing::Test {
 protected:
  void SetUp() override {
    fake_ms = 50000;
    vxlglog_limiter_init(&l_, FakeClock, kInterval);
  }

  // TRUE when written; the count it carries lands in *dropped.
  boolean Offer(ub8 site, ub8 source, ub8 *dropped, const char *text = "bad frame") {
    vxlglog_limit_line_t line = {site, source, VXLGLOG_ERROR, VXLGLOG_NET_COMP, text};
    return vxlglog_limiter_admit(&l_, &line, dropped, nullptr, nullptr);
  }

  vxlglog_limiter_t l_;
};

// One line per interval; the first line after it carries the count of those
// dropped, whose run then starts again from 0.
TEST_F(Limiter, OneLinePerIntervalAndTheNextCarriesTheCount) {
  ub8 dropped = 99;
  EXPECT_TRUE(Offer(1, 7, &dropped));
  EXPECT_EQ(dropped, 0u);
  for (int i = 0; i < 25; ++i) {
    fake_ms += 10;
    EXPECT_FALSE(Offer(1, 7, &dropped));
  }
  fake_ms = 50000 + kInterval - 1;  // still inside
  EXPECT_FALSE(Offer(1, 7, &dropped));
  fake_ms = 50000 + kInterval;  // the interval counts from the written line
  EXPECT_TRUE(Offer(1, 7, &dropped));
  EXPECT_EQ(dropped, 26u);
  fake_ms += 1;
  EXPECT_FALSE(Offer(1, 7, &dropped));
  fake_ms += 5 * kInterval;  // a long silence: written, with the one dropped line
  EXPECT_TRUE(Offer(1, 7, &dropped));
  EXPECT_EQ(dropped, 1u);
  fake_ms += 3 * kInterval;  // nothing dropped since: no count
  EXPECT_TRUE(Offer(1, 7, &dropped));
  EXPECT_EQ(dropped, 0u);
}

// The kind and the source both make the key: a flood of one kind from one
// peer hides neither another kind nor another peer.
TEST_F(Limiter, KindsAndSourcesAreLimitedApart) {
  ub8 dropped;
  ASSERT_TRUE(Offer(1, 7, &dropped));
  ASSERT_FALSE(Offer(1, 7, &dropped));
  EXPECT_TRUE(Offer(2, 7, &dropped));  // another kind, same source
  EXPECT_TRUE(Offer(1, 8, &dropped));  // same kind, another source
  EXPECT_TRUE(Offer(1, 0, &dropped));  // an unknown source is a source of its own
  EXPECT_FALSE(Offer(2, 7, &dropped));
  EXPECT_FALSE(Offer(1, 8, &dropped));
  EXPECT_FALSE(Offer(1, 8, &dropped));
  fake_ms += kInterval;
  EXPECT_TRUE(Offer(1, 8, &dropped));
  EXPECT_EQ(dropped, 2u);
  EXPECT_TRUE(Offer(2, 7, &dropped));
  EXPECT_EQ(dropped, 1u);
  EXPECT_TRUE(Offer(1, 7, &dropped));
  EXPECT_EQ(dropped, 1u);
}

// A key that goes quiet with dropped lines is reported once its interval has
// run out, with the text of its last written line; the report opens a new
// interval, so the next line within it is dropped again.
TEST_F(Limiter, QuietKeysAreReportedAfterTheirInterval) {
  ub8 dropped;
  vxlglog_limit_report_t r[4];
  ASSERT_TRUE(Offer(1, 7, &dropped, "short frame from 127.0.0.9"));
  ASSERT_TRUE(Offer(2, 7, &dropped, "no drops here"));
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(Offer(1, 7, &dropped, "not kept"));
  EXPECT_EQ(vxlglog_limiter_take_expired(&l_, r, 4, FALSE), 0u);
  fake_ms += kInterval;
  ASSERT_EQ(vxlglog_limiter_take_expired(&l_, r, 4, FALSE), 1u);
  EXPECT_EQ(r[0].dropped_vxlglog_limit_report, 3u);
  EXPECT_STREQ(r[0].text_vxlglog_limit_report, "short frame from 127.0.0.9");
  EXPECT_EQ(r[0].level_vxlglog_limit_report, VXLGLOG_ERROR);
  EXPECT_EQ(r[0].comp_vxlglog_limit_report, static_cast<ub4>(VXLGLOG_NET_COMP));
  EXPECT_EQ(vxlglog_limiter_take_expired(&l_, r, 4, FALSE), 0u);  // reported once
  EXPECT_FALSE(Offer(1, 7, &dropped));
  fake_ms += kInterval;
  EXPECT_TRUE(Offer(1, 7, &dropped));
  EXPECT_EQ(dropped, 1u);

  // At the end everything waiting is taken, expired or not.
  ASSERT_TRUE(Offer(2, 7, &dropped));  // its interval ran out: this one opens a new one
  ASSERT_FALSE(Offer(2, 7, &dropped));
  ASSERT_FALSE(Offer(1, 7, &dropped));
  ub8 total = 0;
  ub4 n;
  while ((n = vxlglog_limiter_take_expired(&l_, r, 1, TRUE)) > 0)
    total += r[0].dropped_vxlglog_limit_report;
  EXPECT_EQ(total, 2u);
}

// The table never grows: a new key takes the slot of the key seen longest
// ago (one without waiting drops first), and an evicted key logs again. Drops
// of an evicted key are handed back, not lost.
TEST_F(Limiter, FullTableEvictsTheKeySeenLongestAgo) {
  ub8 dropped;
  for (ub8 k = 0; k < VXLGLOG_LIMIT_SLOTS; ++k) {
    fake_ms += 1;
    ASSERT_TRUE(Offer(100 + k, 1, &dropped));
  }
  // Key 100 is the oldest, but it has a waiting drop; key 101 has none.
  fake_ms += 1;
  ASSERT_FALSE(Offer(100, 1, &dropped));
  vxlglog_limit_report_t evicted;
  boolean has_evicted = TRUE;
  vxlglog_limit_line_t fresh = {999, 1, VXLGLOG_ERROR, VXLGLOG_NET_COMP, "fresh"};
  fake_ms += 1;
  EXPECT_TRUE(vxlglog_limiter_admit(&l_, &fresh, &dropped, &evicted, &has_evicted));
  EXPECT_FALSE(has_evicted);
  EXPECT_TRUE(Offer(101, 1, &dropped)) << "the evicted key logs again";
  // That evicted key 102, the quiet one seen longest ago; the rest still hold.
  EXPECT_FALSE(Offer(100, 1, &dropped));
  fake_ms += 1;
  EXPECT_FALSE(Offer(999, 1, &dropped));
  EXPECT_FALSE(Offer(100 + VXLGLOG_LIMIT_SLOTS - 1, 1, &dropped));

  // With every key holding drops, the oldest goes and its count comes back.
  fake_ms += 1;
  for (ub8 k = 103; k < 100 + VXLGLOG_LIMIT_SLOTS; ++k) ASSERT_FALSE(Offer(k, 1, &dropped));
  ASSERT_FALSE(Offer(101, 1, &dropped));
  fake_ms += 1;
  vxlglog_limit_line_t newer = {1000, 1, VXLGLOG_WARNING, VXLGLOG_DATA_COMP, "newer"};
  EXPECT_TRUE(vxlglog_limiter_admit(&l_, &newer, &dropped, &evicted, &has_evicted));
  ASSERT_TRUE(has_evicted);
  EXPECT_EQ(evicted.dropped_vxlglog_limit_report, 2u);  // key 100: two drops since its line
  EXPECT_STREQ(evicted.text_vxlglog_limit_report, "bad frame");
  EXPECT_TRUE(Offer(100, 1, &dropped));
}

// Several threads offering lines of shared and own keys: every line is either
// written or counted exactly once, and one line per key is written.
TEST_F(Limiter, ConcurrentOffersAreCountedExactlyOnce) {
  constexpr int kThreads = 4;
  constexpr int kLines = 5000;
  std::atomic<ub8> written{0}, counted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        ub8 dropped = 0;
        vxlglog_limit_line_t line = {static_cast<ub8>(i % 2),
                                     i % 2 == 0 ? 1u : static_cast<ub8>(t) + 10, VXLGLOG_ERROR,
                                     VXLGLOG_NET_COMP, "x"};
        if (vxlglog_limiter_admit(&l_, &line, &dropped, nullptr, nullptr)) ++written;
        counted += dropped;
      }
    });
  }
  for (std::thread &th : threads) th.join();
  vxlglog_limit_report_t r[8];
  ub4 n;
  while ((n = vxlglog_limiter_take_expired(&l_, r, 8, TRUE)) > 0) {
    for (ub4 i = 0; i < n; ++i) counted += r[i].dropped_vxlglog_limit_report;
  }
  EXPECT_EQ(written.load(), 1u + kThreads);  // the shared key once, each own key once
  EXPECT_EQ(written.load() + counted.load(), static_cast<ub8>(kThreads) * kLines);
}

// Through the logger: the first line reads as vxlglog_log writes it, the
// dropped ones are absent, and the count comes with the next line, or on a
// line of its own from the sweep once the key has gone quiet.
class LimitedLines : public testing::Test {
 protected:
  void SetUp() override {
    fake_ms = 90000;
    vxlglog_limit_set_clock(FakeClock);
    vxlglog_limit_reset();
    path_ = dir_.File("node.log");
    snprintf(list_, sizeof(list_), "*|*|logfile");
    vxlglog_params_t p = {};
    p.log_output_file_vxlgrtb_params = path_.c_str();
    p.log_verbosity_params = list_;
    ASSERT_EQ(vxlglog_init(nullptr, &p), RT_OK);
    truncate(path_.c_str(), 0);
  }
  void TearDown() override {
    vxlglog_fini(nullptr);
    vxlglog_limit_set_clock(nullptr);
    vxlglog_limit_reset();
    vxlglog_enable_all_loggingtargets();
  }
  std::vector<std::string> Lines() { return SplitLines(ReadFile(path_)); }
  void Bad(ub8 source, int n) {
    for (int i = 0; i < n; ++i)
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, source, "Frame %d dropped", i);
  }

  vxltest::TempDir dir_;
  std::string path_;
  char list_[64];
};

TEST_F(LimitedLines, CountTextOnTheNextLineAndInTheSweep) {
  Bad(0x0100007f, 1000);
  Bad(0x0200007f, 3);
  vxlglog_limit_sweep();  // nothing has run out yet
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string stamp =
      R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z \d+ \[ERROR\] \[QO-011071\] \[RuntimeSystem\] )";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + "Frame 0 dropped$"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + "Frame 0 dropped$"))) << lines[1];

  fake_ms += VXLGLOG_LIMIT_INTERVAL_MS;
  Bad(0x0100007f, 1);     // the first source goes on: its line carries the count
  vxlglog_limit_sweep();  // the second went quiet: the sweep writes its count
  lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(
      lines[2], std::regex(stamp + "Frame 0 dropped \xE2\x80\xA6 and 999 more like it$")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(
      lines[3], std::regex(stamp + "\xE2\x80\xA6 and 2 more like it: Frame 0 dropped$")))
      << lines[3];

  // Drops still waiting when the logger ends are written before the file closes.
  Bad(0x0100007f, 5);
  vxlglog_fini(nullptr);
  lines = Lines();
  bool found = false;
  for (const std::string &l : lines)
    found =
        found || l.find("\xE2\x80\xA6 and 5 more like it: Frame 0 dropped") != std::string::npos;
  EXPECT_TRUE(found) << ReadFile(path_);
}

// A disabled cell writes nothing and takes no slot: the next enabled line is
// written as the first of its key.
TEST_F(LimitedLines, DisabledLinesAreNotCounted) {
  vxlglog_reset_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  Bad(7, 10);
  vxlmlog_set_target(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR, nullptr);
  fake_ms += VXLGLOG_LIMIT_INTERVAL_MS;
  Bad(7, 1);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("more like it"), std::string::npos) << lines[0];
}

}  // namespace

}  // namespace runtime_log_limiter_test

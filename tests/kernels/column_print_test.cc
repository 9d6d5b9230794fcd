// Column print through its lookup: one log record per value, "<prefix> <value>" read as a
// signed 64-bit number, for every entry at aligned and odd addresses.
#include "kernels/print/column_print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "support/log_capture.h"

namespace kernels_column_print_test {

namespace {

class ColumnPrint : public ::testing::Test {
 protected:
  void SetUp() override { vxlmpr_print_column_fp_init(&reg_); }
  void TearDown() override { vxlmpr_print_column_fp_destroy(&reg_); }
  vxlmpr_ctx_t reg_{};
};

// The messages of the captured records of component MAIN, in order.
std::vector<std::string> Messages(const std::string &text) {
  std::vector<std::string> msgs;
  const std::string tag = "[Main] ";
  size_t pos = 0;
  while ((pos = text.find(tag, pos)) != std::string::npos) {
    pos += tag.size();
    size_t end = text.find('\n', pos);
    msgs.push_back(text.substr(pos, end - pos));
  }
  return msgs;
}

TEST_F(ColumnPrint, EveryEntryLogsEachValue) {
  for (ub4 coltype = 0; coltype < 4; ++coltype) {
    const size_t w = size_t{1} << coltype;
    for (ub4 n : {0u, 1u, 63u, 64u, 65u, 8192u}) {
      for (size_t shift : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(testing::Message()
                     << "coltype " << coltype << " rows " << n << " shift " << shift);
        std::mt19937_64 rng(n + coltype);
        std::vector<ub1> buf(shift + n * w);
        std::vector<std::string> want;
        for (ub4 i = 0; i < n; ++i) {
          ub8 v = rng();
          if (i == 0) v = ~ub8{0};  // the top value of the width
          memcpy(&buf[shift + i * w], &v, w);
          ub8 u = 0;
          memcpy(&u, &v, w);
          // %lld reads the bits as signed: values of 2^63 and above print negative.
          std::string s = u >> 63 ? "-" + std::to_string(~u + 1) : std::to_string(u);
          want.push_back("px " + s);
        }
        vxlmpr_print_column_fp fn = vxlmpr_print_column_fp_get(&reg_, coltype);
        ASSERT_NE(fn, nullptr);
        vxltest::LogCapture cap(VXLGLOG_NO_FORMAT, VXLGLOG_ERROR);
        EXPECT_EQ(fn(buf.data() + shift, n, "px"), VXLMPR_DTYPE_RET_OK);
        ASSERT_EQ(Messages(cap.Text()), want);
      }
    }
  }
}

TEST_F(ColumnPrint, ValueExamplesAndRecordShape) {
  auto print = [&](ub4 coltype, const void *p, ub4 n, const char *prefix) {
    vxltest::LogCapture cap(VXLGLOG_NO_FORMAT, VXLGLOG_ERROR);
    vxlmpr_print_column_fp_get(&reg_, coltype)(const_cast<void *>(p), n, prefix);
    return cap.Text();
  };
  const ub1 b = 255;
  EXPECT_EQ(Messages(print(0, &b, 1, "v")), (std::vector<std::string>{"v 255"}));
  const ub4 u = 4294967295u;
  EXPECT_EQ(Messages(print(2, &u, 1, "v")), (std::vector<std::string>{"v 4294967295"}));
  const ub8 top = ub8{1} << 63;
  EXPECT_EQ(Messages(print(3, &top, 1, "v")), (std::vector<std::string>{"v -9223372036854775808"}));
  // An empty prefix: the message starts with the space.
  const ub2 s[2] = {7, 8};
  EXPECT_EQ(Messages(print(1, s, 2, "")), (std::vector<std::string>{" 7", " 8"}));
  // The format's own line feed comes on top of the record's: an empty line after each.
  std::string text = print(1, s, 2, "ab");
  EXPECT_NE(text.find("[Main] ab 7\n\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Main] ab 8\n\n"), std::string::npos) << text;
  EXPECT_EQ(print(3, &top, 0, "none").find("none"), std::string::npos);
}

// With its log cell off the kernel runs without touching the heap (what the logger does with
// an enabled record is the logger's own).
TEST_F(ColumnPrint, AllocatesNothingItself) {
  const ub8 v[3] = {1, 2, 3};
  const boolean was_on = vxlglog_get_target_by_severity_component(VXLGLOG_NO_FORMAT, VXLGLOG_ERROR);
  vxlglog_reset_target(VXLGLOG_NO_FORMAT, VXLGLOG_ERROR);
  for (ub4 coltype = 0; coltype < 4; ++coltype) {
    EXPECT_EQ(vxltest::AllocationsDuring([&] {
                vxlmpr_print_column_fp_get(&reg_, coltype)(const_cast<ub8 *>(v), 3, "x");
              }),
              0u);
  }
  if (was_on) vxlmlog_set_target(VXLGLOG_NO_FORMAT, static_cast<int>(VXLGLOG_ERROR), nullptr);
  EXPECT_EQ(vxlmpr_print_column_fp_get(&reg_, 4), nullptr);
}

}  // namespace

}  // namespace kernels_column_print_test

// DATE_FORMAT / TIME_FORMAT and STR_TO_DATE kernels: every entry of both tables called (0 and a
// few rows, no allocation), the folding of the DATE_FORMAT table by behaviour, the bounded
// writes (a guard area after the result's data stays untouched), the walks of format and
// string columns with NULL rows, and the refusals of malformed operands. The texts themselves
// are checked against Python's strftime and strptime models through the expression operator
// (tests/query/test_expressions.py).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "date_values.h"
#include "kernels/alloc_counter.h"
#include "kernels/date/date_kernels.h"
#include "types/encoding.h"
#include "varlen_tiles.h"

namespace kernels_date_format_kernels_test {

namespace {

using vxltest::Date;
using vxltest::Datetime;
using vxltest::StringValue;
using vxltest::Time;

constexpr ub4 kUtf8mb4 = 45, kUnknownCollation = 9999;
constexpr vxlmpr_dtype kLengths[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                     VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB8};
constexpr ub4 kClauses[] = {VXLOQC_OPT_TYPE_DATE_FMT, VXLOQC_OPT_TYPE_TIME_FMT};
size_t Width(vxlmpr_dtype t) {
  return size_t{1} << (t & 3);
}
ub8 AllOnes(size_t width) {
  return width == 8 ? ~ub8{0} : (ub8{1} << (8 * width)) - 1;
}

// An encoding stack of one header.
template <class H>
struct Stack {
  alignas(8) ub1 buf[sizeof(vxlotp_ehs) + sizeof(void *)] = {};
  H hdr{};
  Stack() {
    ehs()->nenc_vxlotp_ehs = 1;
    ehs()->encs_vxlotp_ehs[0] = reinterpret_cast<vxlotp_eh *>(&hdr);
  }
  vxlotp_ehs *ehs() { return reinterpret_cast<vxlotp_ehs *>(buf); }
};

struct DateStack : Stack<vxlotp_eh_date> {
  explicit DateStack(vxlotp_date_type t) {
    hdr.hdr_vxlotp_eh_date.type_vxlotp_eh = VXLOTP_ETYPE_DATE;
    hdr.type_vxlotp_eh_date = t;
  }
};
struct VarStack : Stack<vxlotp_eh_var> {
  VarStack(ub4 max_width, ub4 collation) {
    hdr.hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
    hdr.max_width_vxlotp_eh_var = max_width;
    hdr.charset_id_vxlotp_eh_var = collation;
  }
};

// Packed values of a date type, with a backward NULL vector at a start index.
struct Values {
  DateStack stack;
  std::vector<ub1> data;
  std::vector<ub1> nulls = std::vector<ub1>(16, 0);
  vxlmqx_col_t col{};
  Values(vxlotp_date_type t, const std::vector<sb8> &v, size_t width, ub4 start = 0)
      : stack(t), data(v.size() * width + 8) {
    for (size_t i = 0; i < v.size(); ++i) memcpy(data.data() + i * width, &v[i], width);
    col.data_vxlmqx_col = data.data();
    col.encstack_vxlmqx_col = stack.ehs();
    col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
    col.nullbitvec_startidx_vxlmqx_col = start;
  }
  void SetNull(ub4 row) {
    col.has_nulls_vxlmqx_col = 1;
    const ub8 b = col.nullbitvec_startidx_vxlmqx_col + row;
    nulls[nulls.size() - (b >> 3) - 1] |= static_cast<ub1>(1u << (b & 7));
  }
};

// The date context operand: cur_ts in words 0 to 2.
struct Context {
  sb4 w[8] = {};
  vxlmqx_col_t col{};
  explicit Context(ub8 cur_ts) {
    w[0] = static_cast<sb4>(cur_ts % 1000000000);
    w[1] = static_cast<sb4>(cur_ts / 1000000000 % 1000000000);
    w[2] = static_cast<sb4>(cur_ts / 1000000000000000000ull);
    col.data_vxlmqx_col = reinterpret_cast<ub1 *>(w);
  }
};

// A variable-length result of `room` data bytes followed by a guard area, lengths of `width`.
struct Result {
  static constexpr size_t kGuard = 64;
  VarStack stack;
  std::vector<ub1> data, la;
  size_t width;
  vxlmqx_col_t col{};
  Result(size_t rows, size_t width, size_t room, ub4 max_width, ub4 collation = kUtf8mb4)
      : stack(max_width, collation),
        data(room + kGuard, 0xa5),
        la(rows * width + 8, 0x5a),
        width(width) {
    col.data_vxlmqx_col = data.data();
    col.len_data_vxlmqx_col = static_cast<ub4>(room);
    col.la_vxlmqx_col = la.data();
    col.has_nulls_vxlmqx_col = 1;
    col.encstack_vxlmqx_col = stack.ehs();
  }
  ub8 Len(size_t i) const {
    ub8 v = 0;
    memcpy(&v, la.data() + i * width, width);
    return v;
  }
  // Row texts, NULL for an all-ones length.
  std::vector<StringValue> Rows(size_t n) const {
    std::vector<StringValue> out;
    size_t pos = 0;
    for (size_t i = 0; i < n; ++i) {
      const ub8 len = Len(i);
      if (len == AllOnes(width)) {
        out.push_back(std::nullopt);
        continue;
      }
      out.emplace_back(std::string(reinterpret_cast<const char *>(data.data()) + pos, len));
      pos += len;
    }
    return out;
  }
  bool GuardIntact() const {
    for (size_t k = col.len_data_vxlmqx_col; k < data.size(); ++k)
      if (data[k] != 0xa5) return false;
    return true;
  }
};

std::vector<StringValue> Texts(std::initializer_list<const char *> v) {
  std::vector<StringValue> out;
  for (const char *s : v) out.push_back(s ? StringValue(s) : std::nullopt);
  return out;
}

class DateFormatKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bexpr_date_format_fp_init(&reg_);
    vxlmpr_bexpr_str_to_datetime_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_bexpr_date_format_fp_destroy(&reg_);
    vxlmpr_bexpr_str_to_datetime_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_bexpr_date_format_ctx, nullptr);
  }
  vxlmpr_bexpr_date_format_fp Fmt(vxlmpr_dtype value, vxlmpr_dtype fmt_len, vxlmpr_dtype out_len,
                                  ub4 clause, ub4 left_const, ub4 right_const, ub4 h1 = 0,
                                  ub4 h2 = 0) {
    return vxlmpr_bexpr_date_format_fp_get(&reg_, value, fmt_len, VXLMPR_DTYPE_DSB16, out_len,
                                           clause, left_const, right_const, h1, h2);
  }
  vxlmpr_ctx_t reg_{};
};

const ub8 kCurTs = static_cast<ub8>(Datetime(2020, 2, 28, 17, 45, 12, 999999));

// ---- every entry ----

TEST_F(DateFormatKernels, EveryDateFormatEntryRunsOverNoRowsAndAFewWithoutAllocating) {
  const auto *t = reg_.vxlmpr_bexpr_date_format_ctx;
  ASSERT_NE(t, nullptr);
  for (size_t e = 0; e < 1024; ++e) {
    SCOPED_TRACE(e);
    const bool wide = e >> 9;
    const size_t fw = Width(kLengths[(e >> 7) & 3]), ow = Width(kLengths[(e >> 5) & 3]);
    const bool time = (e >> 4) & 1, kl = (e >> 3) & 1, kr = (e >> 2) & 1;
    const size_t vw = wide ? 8 : 4;
    const vxlotp_date_type dt = vw == 4 ? VXLOTP_DATE : VXLOTP_DATE_TIME;
    const sb8 value = vw == 4 ? Date(2021, 7, 4) : Datetime(2021, 7, 4, 13, 5, 9);
    Values one(dt, {value}, vw), three(dt, std::vector<sb8>(3, value), vw);
    vxlmqx_col_t vcol = kl ? one.col : three.col;
    vxltest::VarlenTile fcol(Texts({"%H:%i", "%Y", "%d"}), fw, kUtf8mb4);
    vxltest::VarlenConstant fconst(std::string("%H:%i"), kUtf8mb4);
    vxlmqx_col_t *f = kr ? &fconst.col : &fcol.col;
    Context ctx(kCurTs);
    Result out(3, ow, 64, 20);
    const std::vector<ub1> before = out.la;
    EXPECT_EQ(t->fp_vxlmpr_bexpr_date_format_ctx[e](&vcol, f, &ctx.col, &out.col, 0),
              VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(out.la, before);
    ub1 rc = 0xFF;
    EXPECT_EQ(vxltest::AllocationsDuring([&] {
                rc = t->fp_vxlmpr_bexpr_date_format_ctx[e](&vcol, f, &ctx.col, &out.col, 3);
              }),
              0u);
    EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
    const auto rows = out.Rows(3);
    // TIME_FORMAT of a DATE renders midnight; of a DATETIME its time of day.
    const std::string hm = vw == 4 ? "00:00" : "13:05";
    EXPECT_EQ(rows[0], hm);
    if (!kr) {
      EXPECT_EQ(rows[1], time ? "0000" : "2021");
      EXPECT_EQ(rows[2], time ? "00" : "04");
    }
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST_F(DateFormatKernels, EveryStrToDateEntryParsesAndMarksRows) {
  const auto *t = reg_.vxlmpr_bexpr_str_to_datetime_ctx;
  ASSERT_NE(t, nullptr);
  for (size_t e = 0; e < 64; ++e) {
    SCOPED_TRACE(e);
    const bool wide = e >> 5;
    const size_t sw = Width(kLengths[(e >> 3) & 3]);
    vxltest::VarlenTile in(Texts({"04/07/2021", nullptr, "4 July 2021", "05/07/2021"}), sw,
                           kUtf8mb4);
    vxltest::VarlenConstant fmt(std::string("%d/%m/%Y"), kUtf8mb4);
    DateStack stack(wide ? VXLOTP_DATE_TIME : VXLOTP_DATE);
    Values out(wide ? VXLOTP_DATE_TIME : VXLOTP_DATE, std::vector<sb8>(4, 7), 8);
    out.col.encstack_vxlmqx_col = stack.ehs();
    out.col.has_nulls_vxlmqx_col = 1;
    out.nulls.assign(16, 0xFF);
    auto fp = t->fp_vxlmpr_bexpr_str_to_datetime_ctx[e];
    EXPECT_EQ(fp(&in.col, &fmt.col, nullptr, &out.col, 0), VXLMPR_DTYPE_RET_OK);
    ub1 rc = 0xFF;
    EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fp(&in.col, &fmt.col, nullptr, &out.col, 4); }),
              0u);
    EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
    const size_t w = wide ? 8 : 4;
    auto slot = [&](size_t i) {
      sb8 v = 0;
      memcpy(&v, out.data.data() + i * w, w);
      return w == 4 ? static_cast<sb8>(static_cast<sb4>(v)) : v;
    };
    EXPECT_EQ(slot(0), wide ? Datetime(2021, 7, 4) : Date(2021, 7, 4));
    EXPECT_EQ(slot(1), 0);   // a NULL string
    EXPECT_EQ(slot(2), -1);  // does not match
    // The row after a NULL one reads its own bytes.
    EXPECT_EQ(slot(3), wide ? Datetime(2021, 7, 5) : Date(2021, 7, 5));
    EXPECT_EQ(out.nulls.back() & 0x0F, 0x06);
    EXPECT_EQ(out.nulls.back() & 0xF0, 0xF0);  // rows past nrows untouched
  }
}

// ---- folding by behaviour ----

TEST_F(DateFormatKernels,
       NullConstantsGiveAllOnesAtTheResultWidthAndNonNullFlaggedConstantsFormat) {
  Context ctx(kCurTs);
  for (vxlmpr_dtype ol : kLengths) {
    for (ub4 clause : kClauses) {
      SCOPED_TRACE(testing::Message() << ol << " " << clause);
      // A NULL constant format, for any value and format width.
      for (vxlmpr_dtype fl : kLengths) {
        Values v(VXLOTP_DATE, {Date(2020, 1, 2), Date(2020, 1, 3)}, 4);
        vxltest::VarlenConstant nullfmt(std::nullopt, kUtf8mb4);
        Result out(2, Width(ol), 32, 20);
        EXPECT_EQ(Fmt(VXLMPR_DTYPE_SB4, fl, ol, clause, 0, 1, 0, 1)(&v.col, &nullfmt.col, &ctx.col,
                                                                    &out.col, 2),
                  VXLMPR_DTYPE_RET_OK);
        EXPECT_EQ(out.Len(0), AllOnes(Width(ol)));
        EXPECT_EQ(out.Len(1), AllOnes(Width(ol)));
        EXPECT_EQ(out.data[0], 0xa5);  // no text
      }
      // A NULL constant value with a format column holding a NULL row: every row NULL.
      Values k(VXLOTP_DATE_TIME, {Datetime(2020, 1, 2)}, 8);
      k.SetNull(0);
      vxltest::VarlenTile fcol(Texts({"%Y", nullptr, "%d", "%m", "%H"}), 2, kUtf8mb4);
      Result out(5, Width(ol), 32, 20);
      EXPECT_EQ(Fmt(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_VLEN_LATYPE_UB2, ol, clause, 1, 0, 1, 1)(
                    &k.col, &fcol.col, &ctx.col, &out.col, 5),
                VXLMPR_DTYPE_RET_OK);
      for (size_t i = 0; i < 5; ++i) EXPECT_EQ(out.Len(i), AllOnes(Width(ol)));
      // The same constant not NULL, though its plan flags it nullable: formatted in every row.
      Values k2(VXLOTP_DATE_TIME, {Datetime(2020, 1, 2, 3)}, 8);
      Result out2(5, Width(ol), 64, 20);
      EXPECT_EQ(Fmt(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_VLEN_LATYPE_UB2, ol, clause, 1, 0, 1, 1)(
                    &k2.col, &fcol.col, &ctx.col, &out2.col, 5),
                VXLMPR_DTYPE_RET_OK);
      const bool time = clause == VXLOQC_OPT_TYPE_TIME_FMT;
      const std::vector<StringValue> want = {time ? "0000" : "2020", std::nullopt,
                                             time ? "00" : "02", time ? "00" : "01", "03"};
      EXPECT_EQ(out2.Rows(5), want);
    }
  }
}

TEST_F(DateFormatKernels, AConstantFormatReadsItsWholeLengthAtEveryWidth) {
  // 300 bytes: a 1- or 2-byte cut would read 44 bytes.
  std::string fmt;
  while (fmt.size() < 297) fmt += "%Y-";
  fmt += "%d";
  ASSERT_EQ(fmt.size(), 299u);
  Context ctx(kCurTs);
  Values v(VXLOTP_DATE, {Date(1999, 12, 31)}, 4);
  vxltest::VarlenConstant k(fmt, kUtf8mb4);
  std::string want;
  for (size_t i = 0; i < 99; ++i) want += "1999-";
  want += "31";
  for (vxlmpr_dtype fl : kLengths) {
    SCOPED_TRACE(fl);
    Result out(1, 4, 1024, 1000);
    EXPECT_EQ(Fmt(VXLMPR_DTYPE_SB4, fl, VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLOQC_OPT_TYPE_DATE_FMT, 0,
                  1)(&v.col, &k.col, &ctx.col, &out.col, 1),
              VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(out.Rows(1)[0], want);
  }
  // 8-byte constant-format entries run the 4-byte ones.
  for (ub4 e = 0; e < 1024; ++e) {
    if (((e >> 7) & 3) != 3 || !((e >> 2) & 1)) continue;
    EXPECT_EQ(reg_.vxlmpr_bexpr_date_format_ctx->fp_vxlmpr_bexpr_date_format_ctx[e],
              reg_.vxlmpr_bexpr_date_format_ctx->fp_vxlmpr_bexpr_date_format_ctx[e - 128]);
  }
}

// ---- rows ----

TEST_F(DateFormatKernels, NullValuesAndNullFormatsMoveTheFormatCursorAsTheirLengthsSay) {
  // Value NULL bits at start index 5 for rows 1 and 4; the format of row 2 NULL.
  Values v(VXLOTP_DATE,
           {Date(2001, 1, 1), Date(2002, 2, 2), Date(2003, 3, 3), Date(2004, 4, 4),
            Date(2005, 5, 5), Date(2006, 6, 6)},
           4, 5);
  v.SetNull(1);
  v.SetNull(4);
  EXPECT_EQ(v.nulls[15], 0x40);
  EXPECT_EQ(v.nulls[14], 0x02);
  vxltest::VarlenTile f(Texts({"%Y", "%m", nullptr, "%d", "<%y>", "%D"}), 1, kUtf8mb4);
  Context ctx(kCurTs);
  for (ub4 h : {0u, 1u}) {  // the has-NULLs axes pick the same code
    Result out(6, 2, 64, 20);
    EXPECT_EQ(Fmt(VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                  VXLOQC_OPT_TYPE_DATE_FMT, 0, 0, h, h)(&v.col, &f.col, &ctx.col, &out.col, 6),
              VXLMPR_DTYPE_RET_OK);
    const std::vector<StringValue> want = {"2001", std::nullopt, std::nullopt,
                                           "04",   std::nullopt, "6th"};
    EXPECT_EQ(out.Rows(6), want);
  }
}

TEST_F(DateFormatKernels, TimesFallOnTheContextsDateAndFailingSpecifiersGiveNullRows) {
  Context ctx(kCurTs);  // 2020-02-28 17:45:12.999999
  const std::vector<sb8> times = {Time(26, 30), -Time(1), Time(10, 15), Time(100, 0, 7)};
  struct Case {
    ub4 clause;
    const char *fmt;
    std::vector<StringValue> want;
  } cases[] = {
      {VXLOQC_OPT_TYPE_DATE_FMT,
       "%Y-%m-%d %H:%i:%s",
       {"2020-02-29 02:30:00", "2020-02-27 23:00:00", "2020-02-28 10:15:00",
        "2020-03-03 04:00:07"}},
      {VXLOQC_OPT_TYPE_TIME_FMT, "%H:%i:%s", {"26:30:00", "-01:00:00", "10:15:00", "100:00:07"}},
      {VXLOQC_OPT_TYPE_TIME_FMT, "%h %p", {"02 AM", "-01 AM", "10 AM", "04 AM"}},
      {VXLOQC_OPT_TYPE_TIME_FMT, "%M", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      // An empty format is a NULL row, also for a negative TIME (whose text would be its sign).
      {VXLOQC_OPT_TYPE_TIME_FMT, "", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {VXLOQC_OPT_TYPE_DATE_FMT, "", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fmt);
    Values v(VXLOTP_TIME, times, 8);
    vxltest::VarlenConstant k(std::string(c.fmt), kUtf8mb4);
    Result out(4, 1, 128, 30);
    EXPECT_EQ(Fmt(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                  c.clause, 0, 1)(&v.col, &k.col, &ctx.col, &out.col, 4),
              VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(out.Rows(4), c.want);
  }
}

// A result without NULL bits cannot take a NULL row: the shared variable-length result rule
// stores the empty string for it and the call returns ERROR, every other row formatted as
// usual. Rows NULL by their value, their format, an empty format and a failing specifier.
TEST_F(DateFormatKernels, NullRowsIntoAResultWithoutNullsAreEmptyStringsAndTheCallReturnsError) {
  Context ctx(kCurTs);
  struct Case {
    ub4 clause;
    vxlotp_date_type type;
    std::vector<sb8> values;
    std::initializer_list<const char *> formats;
    std::vector<StringValue> want;
  } cases[] = {
      {VXLOQC_OPT_TYPE_DATE_FMT,
       VXLOTP_DATE,
       {Date(2001, 1, 1), Date(2002, 2, 2), Date(2003, 3, 3), Date(2004, 4, 4), Date(2005, 5, 5)},
       {"%Y", "%m", nullptr, "", "%d"},
       {"2001", "", "", "", "05"}},
      {VXLOQC_OPT_TYPE_TIME_FMT,
       VXLOTP_TIME,
       {Time(1, 2, 3), Time(4, 5, 6), Time(7, 8, 9), Time(10, 11, 12), Time(13, 14, 15)},
       {"%H:%i", "%s", nullptr, "%M", "%H"},
       {"01:02", "", "", "", "13"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.clause);
    const bool date = c.type == VXLOTP_DATE;  // a DATE is held in 4 bytes, a TIME in 8
    Values v(c.type, c.values, date ? 4 : 8);
    v.SetNull(1);
    vxltest::VarlenTile f(Texts(c.formats), 1, kUtf8mb4);
    Result out(5, 2, 64, 20);
    out.col.has_nulls_vxlmqx_col = 0;
    EXPECT_EQ(Fmt(date ? VXLMPR_DTYPE_SB4 : VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                  VXLMPR_DTYPE_VLEN_LATYPE_UB2, c.clause, 0, 0, 1,
                  1)(&v.col, &f.col, &ctx.col, &out.col, 5),
              VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(out.Rows(5), c.want);
    EXPECT_TRUE(out.GuardIntact());
  }
}

// ---- bounded writes ----

TEST_F(DateFormatKernels, TextsThatDoNotFitEndWithOutOfRangeAllLengthsZeroAndNoByteBeyond) {
  Context ctx(kCurTs);
  Values v(VXLOTP_DATE_TIME, {Datetime(2021, 7, 4, 13, 5, 9), Datetime(2022, 8, 5, 1, 2, 3)}, 8);
  std::string long_fmt;
  for (int i = 0; i < 75; ++i) long_fmt += "%Y";              // 300 bytes of text
  const std::string fmt254 = long_fmt.substr(0, 126) + "%y";  // 63 years and 2 digits
  struct Case {
    const char *what;
    std::string fmt;
    size_t width, room;
    ub4 max_width;
    ub1 status;
    ub8 len;  // of both rows
  } cases[] = {
      {"fits exactly", "%Y-%m-%d", 2, 20, 10, VXLMPR_DTYPE_RET_OK, 10},
      {"the buffer one byte short of the second text", "%Y-%m-%d", 2, 19, 10,
       VXLMPR_DTYPE_RET_OUT_OF_RANGE, 0},
      {"a text one byte over the maximum width", "%Y-%m-%d", 2, 64, 9,
       VXLMPR_DTYPE_RET_OUT_OF_RANGE, 0},
      {"300 bytes into 1-byte lengths", long_fmt, 1, 1024, 1000, VXLMPR_DTYPE_RET_OUT_OF_RANGE, 0},
      {"a 1-byte length that would read as NULL", fmt254 + "x", 1, 1024, 255,
       VXLMPR_DTYPE_RET_OUT_OF_RANGE, 0},
      {"a 1-byte length just below the NULL marker", fmt254, 1, 1024, 255, VXLMPR_DTYPE_RET_OK,
       254},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    vxltest::VarlenConstant k(c.fmt, kUtf8mb4);
    Result out(2, c.width, c.room, c.max_width);
    const vxlmpr_dtype ol =
        c.width == 1 ? VXLMPR_DTYPE_VLEN_LATYPE_UB1 : VXLMPR_DTYPE_VLEN_LATYPE_UB2;
    EXPECT_EQ(Fmt(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_VLEN_LATYPE_UB4, ol, VXLOQC_OPT_TYPE_DATE_FMT, 0,
                  1)(&v.col, &k.col, &ctx.col, &out.col, 2),
              c.status);
    EXPECT_EQ(out.Len(0), c.len);
    EXPECT_EQ(out.Len(1), c.len);
    EXPECT_TRUE(out.GuardIntact());
  }
  // Exactly fitting texts are the rows' own.
  vxltest::VarlenConstant k("%Y-%m-%d", kUtf8mb4);
  Result out(2, 2, 20, 10);
  Fmt(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
      VXLOQC_OPT_TYPE_DATE_FMT, 0, 1)(&v.col, &k.col, &ctx.col, &out.col, 2);
  EXPECT_EQ(out.Rows(2), (std::vector<StringValue>{"2021-07-04", "2022-08-05"}));
}

// ---- refusals ----

TEST_F(DateFormatKernels, MalformedOperandsAreRefusedWithError) {
  Context ctx(kCurTs);
  vxltest::VarlenConstant k(std::string("%Y"), kUtf8mb4);
  auto fp = Fmt(VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                VXLOQC_OPT_TYPE_DATE_FMT, 0, 1);
  {  // an unknown result character set: every length 0, also looked up over no rows
    Values v(VXLOTP_DATE, {Date(2020, 1, 1), Date(2020, 1, 2)}, 4);
    Result out(2, 1, 32, 20, kUnknownCollation);
    EXPECT_EQ(fp(&v.col, &k.col, &ctx.col, &out.col, 0), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(fp(&v.col, &k.col, &ctx.col, &out.col, 2), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(out.Len(0), 0u);
    EXPECT_EQ(out.Len(1), 0u);
    EXPECT_EQ(out.data[0], 0xa5);
  }
  {  // a value without a date header, a result without a VAR header: nothing written
    Values v(VXLOTP_DATE, {Date(2020, 1, 1)}, 4);
    VarStack not_date(10, kUtf8mb4);
    v.col.encstack_vxlmqx_col = not_date.ehs();
    Result out(1, 1, 32, 20);
    EXPECT_EQ(fp(&v.col, &k.col, &ctx.col, &out.col, 1), VXLMPR_DTYPE_RET_ERROR);
    Values v2(VXLOTP_DATE, {Date(2020, 1, 1)}, 4);
    DateStack not_var(VXLOTP_DATE);
    out.col.encstack_vxlmqx_col = not_var.ehs();
    EXPECT_EQ(fp(&v2.col, &k.col, &ctx.col, &out.col, 1), VXLMPR_DTYPE_RET_ERROR);
    out.col.encstack_vxlmqx_col = nullptr;
    EXPECT_EQ(fp(&v2.col, &k.col, &ctx.col, &out.col, 1), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(out.la[0], 0x5a);
    // No date context operand (a plan with two operands).
    Result out2(1, 1, 32, 20);
    EXPECT_EQ(fp(&v2.col, &k.col, nullptr, &out2.col, 1), VXLMPR_DTYPE_RET_ERROR);
  }
  // STR_TO_DATE into a result whose date type does not match its width.
  vxltest::VarlenTile in(Texts({"2020"}), 2, kUtf8mb4);
  vxltest::VarlenConstant yfmt(std::string("%Y"), kUtf8mb4);
  for (auto [out_type, t] :
       {std::pair{VXLMPR_DTYPE_SB4, VXLOTP_TIME}, std::pair{VXLMPR_DTYPE_SB8, VXLOTP_DATE},
        std::pair{VXLMPR_DTYPE_SB8, VXLOTP_YEAR}}) {
    Values out(t, {0x1234}, 8);
    out.col.has_nulls_vxlmqx_col = 1;
    auto sp = vxlmpr_bexpr_str_to_datetime_fp_get(&reg_, out_type, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                                  VXLMPR_DTYPE_VLEN_LATYPE_UB2, 1);
    EXPECT_EQ(sp(&in.col, &yfmt.col, nullptr, &out.col, 1), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(out.data[0], 0x34);
  }
}

TEST_F(DateFormatKernels, StrToDateFormatsAndResultsWithoutNullBits) {
  // An empty text is 00:00:00 for a TIME; "x1" matches no number.
  vxltest::VarlenTile in(Texts({"12:34:56", "x1", "7:8:9"}), 1, kUtf8mb4);
  struct Case {
    vxlotp_date_type type;
    StringValue fmt;
    std::vector<sb8> want;
    ub1 nulls;
  } cases[] = {
      {VXLOTP_TIME, "%H:%i:%s", {Time(12, 34, 56), -1, Time(7, 8, 9)}, 0x2},
      // An empty format: TIME 00:00:00, a DATETIME with a zero date is NULL.
      {VXLOTP_TIME, "", {0, 0, 0}, 0x0},
      {VXLOTP_TIME, "%H", {Time(12), -1, Time(7)}, 0x2},
      {VXLOTP_DATE_TIME, "", {-1, -1, -1}, 0x7},
      // A NULL format makes every row NULL.
      {VXLOTP_TIME, std::nullopt, {-1, -1, -1}, 0x7},
  };
  for (const Case &c : cases) {
    Values out(c.type, {5, 5, 5}, 8);
    out.col.has_nulls_vxlmqx_col = 1;
    vxltest::VarlenConstant fmt(c.fmt, kUtf8mb4);
    auto sp = vxlmpr_bexpr_str_to_datetime_fp_get(
        &reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB1, 0);
    EXPECT_EQ(sp(&in.col, &fmt.col, nullptr, &out.col, 3), VXLMPR_DTYPE_RET_OK);
    for (size_t i = 0; i < 3; ++i) {
      sb8 v;
      memcpy(&v, out.data.data() + i * 8, 8);
      EXPECT_EQ(v, c.want[i]) << i;
    }
    EXPECT_EQ(out.nulls.back(), c.nulls);
  }
  // A result without NULL bits: the NULL row keeps -1, no bit is written, OUT_OF_RANGE.
  Values out(VXLOTP_TIME, {5, 5, 5}, 8);
  out.nulls.assign(16, 0);
  vxltest::VarlenConstant fmt(std::string("%H:%i:%s"), kUtf8mb4);
  auto sp = vxlmpr_bexpr_str_to_datetime_fp_get(
      &reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB1, 1);
  EXPECT_EQ(sp(&in.col, &fmt.col, nullptr, &out.col, 3), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  sb8 v;
  memcpy(&v, out.data.data() + 8, 8);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(out.nulls.back(), 0);
}

}  // namespace

}  // namespace kernels_date_format_kernels_test

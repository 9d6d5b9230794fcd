// The date arithmetic kernels: every entry of the four tables called (nrows 0 and a few rows, no
// allocation) and found at its row-major index, the refusals (units outside 0 to 8, values
// outside the lists), NULL marking, and the worked cases the Python sweep
// (date_arith_kernels_check.py) does not reach: zero dates, TIME operands, results of the other
// width, constant operands, amounts at their limits.
#include "kernels/date/date_arith_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <optional>
#include <vector>

#include "date_columns.h"
#include "date_values.h"
#include "kernels/alloc_counter.h"
#include "types/date_arith.h"

namespace kernels_date_arith_kernels_test {

namespace {

using vxltest::Col;
using vxltest::ContextCol;
using vxltest::Date;
using vxltest::Datetime;
using vxltest::Time;

constexpr vxlmpr_dtype SB4 = VXLMPR_DTYPE_SB4, SB8 = VXLMPR_DTYPE_SB8, DSB16 = VXLMPR_DTYPE_DSB16;
constexpr ub4 ADD = VXLOQC_OPT_TYPE_DATEADD, SUB = VXLOQC_OPT_TYPE_DATESUB,
              DIFF = VXLOQC_OPT_TYPE_TIMESTAMPDIFF;
constexpr vxlmpr_opn_type COL = VXLMPR_OPN_TYPE_COL, CONST = VXLMPR_OPN_TYPE_CONST;
constexpr vxlmpr_dtype kTypes[] = {SB4, SB8};
constexpr ub4 kClauses[] = {ADD, SUB, DIFF};
constexpr vxlmpr_opn_type kKinds[] = {COL, CONST};

const ub8 kCur = static_cast<ub8>(Datetime(2024, 5, 17, 10, 30, 0, 5));

// The four families share one kernel and lookup signature.
using Getter = vxlmpr_bexpr_dateadd_fp (*)(const vxlmpr_ctx_t *, vxlmpr_dtype, vxlmpr_dtype,
                                           vxlmpr_dtype, vxlmpr_dtype, ub4, vxlmpr_opn_type,
                                           vxlmpr_opn_type);
struct Family {
  const char *name;
  Getter get;
  bool mixed;  // one SB8 value in each type list
};
const Family kDates{"dateadd", vxlmpr_bexpr_dateadd_fp_get, false};
const Family kTimes{"dateadd_time", vxlmpr_bexpr_dateadd_time_fp_get, false};
const Family kDatetimeTime{"dateadd_datetime_time", vxlmpr_bexpr_dateadd_datetime_time_fp_get,
                           true};
const Family kTimeDatetime{"dateadd_time_datetime", vxlmpr_bexpr_dateadd_time_datetime_fp_get,
                           true};
const Family kFamilies[] = {kDates, kTimes, kDatetimeTime, kTimeDatetime};

template <class T>
void PutAs(Col &c, vxlmpr_dtype t, size_t i, T v) {
  if (t == SB4)
    c.Put<sb4>(i, static_cast<sb4>(v));
  else
    c.Put<sb8>(i, static_cast<sb8>(v));
}
sb8 GetAs(const Col &c, vxlmpr_dtype t, size_t i) {
  return t == SB4 ? sb8{c.Get<sb4>(i)} : c.Get<sb8>(i);
}

class DateArithKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bexpr_dateadd_fp_init(&reg_);
    vxlmpr_bexpr_dateadd_time_fp_init(&reg_);
    vxlmpr_bexpr_dateadd_datetime_time_fp_init(&reg_);
    vxlmpr_bexpr_dateadd_time_datetime_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_bexpr_dateadd_fp_destroy(&reg_);
    vxlmpr_bexpr_dateadd_time_fp_destroy(&reg_);
    vxlmpr_bexpr_dateadd_datetime_time_fp_destroy(&reg_);
    vxlmpr_bexpr_dateadd_time_datetime_fp_destroy(&reg_);
  }
  vxlmpr_bexpr_dateadd_fp Kernel(const Family &f, vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d4,
                                 ub4 clause, vxlmpr_opn_type k1 = COL, vxlmpr_opn_type k2 = COL) {
    return f.get(&reg_, d1, d2, DSB16, d4, clause, k1, k2);
  }
  vxlmpr_ctx_t reg_{};
};

// ---- tables ----

TEST_F(DateArithKernels, EveryEntryOfTheFourTablesRuns) {
  int calls = 0;
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    // A DATE, and an 8-byte value every entry can move without failing: a DATETIME for the DATE
    // family, a TIME for the others (moved by the TIME or on cur_ts's date by the DATETIME
    // addition).
    const sb8 wide = f.get == kDates.get ? Datetime(2024, 5, 17, 10) : Time(10);
    Col a(3, false), b(3, false);
    for (size_t i = 0; i < 3; ++i) {
      a.Put<sb8>(i, wide);
      b.Put<sb8>(i, wide);
    }
    Col date(3, false), amount(3, false);
    for (size_t i = 0; i < 3; ++i) {
      date.Put<sb4>(i, Date(2024, 5, 17));
      amount.Put<sb8>(i, 1);  // the 4-byte amount reads the low half: 1 too
    }
    ContextCol ctx(kCur, INTERVAL_DAY);
    for (vxlmpr_dtype d1 : f.mixed ? std::vector{SB8} : std::vector{SB4, SB8})
      for (vxlmpr_dtype d2 : f.mixed ? std::vector{SB8} : std::vector{SB4, SB8})
        for (vxlmpr_dtype d4 : f.mixed ? std::vector{SB8} : std::vector{SB4, SB8})
          for (ub4 clause : kClauses)
            for (vxlmpr_opn_type k1 : kKinds)
              for (vxlmpr_opn_type k2 : kKinds) {
                auto fp = Kernel(f, d1, d2, d4, clause, k1, k2);
                ASSERT_NE(fp, nullptr);
                Col &first = d1 == SB4 ? date : a;
                Col &second = clause != DIFF ? amount : d2 == SB4 ? date : b;
                Col out(8, true);
                const Col before = out;
                const ub1 rc0 = fp(&first.col, &second.col, &ctx.col, &out.col, 0);
                EXPECT_EQ(out.data, before.data);
                EXPECT_EQ(out.nulls, before.nulls);
                ub1 rc = 0;
                EXPECT_EQ(vxltest::AllocationsDuring(
                              [&] { rc = fp(&first.col, &second.col, &ctx.col, &out.col, 3); }),
                          0u);
                // Only a TIME moved into 4 bytes refuses, whatever the row count.
                const bool refuses =
                    f.get == kTimes.get && clause != DIFF && d1 == SB8 && d2 == SB8 && d4 == SB4;
                EXPECT_EQ(rc, refuses ? VXLMPR_DTYPE_RET_ERROR : VXLMPR_DTYPE_RET_OK);
                EXPECT_EQ(rc0, rc);
                const size_t width = d4 == SB4 ? 4 : 8;
                if (refuses) {
                  EXPECT_EQ(out.data, before.data);
                }
                for (size_t i = 3 * width; i < out.data.size(); ++i)
                  EXPECT_EQ(out.data[i], 0xa5) << i;
                ++calls;
              }
  }
  EXPECT_EQ(calls, 96 + 96 + 12 + 12);
}

template <class V, size_t N>
void ExpectList(const V *list, const std::array<ub4, N> &want, const char *what) {
  for (size_t i = 0; i < N; ++i)
    EXPECT_EQ(static_cast<ub4>(list[i]), want[i]) << what << " position " << i;
}

// The lists in their order (operand kinds COL before CONST), and every entry at
// p1 * 48 + p2 * 24 + p3 * 24 + p4 * 12 + p5 * 4 + p6 * 2 + p7 (mixed tables: p5 * 4 + p6 * 2 +
// p7).
TEST_F(DateArithKernels, TablesKeepTheirListsAndLayout) {
  const std::array<ub4, 2> sb4_sb8{6, 7}, kinds{1, 0};
  const std::array<ub4, 1> sb8{7}, dsb16{8};
  const std::array<ub4, 3> clauses{86, 87, 88};
#define VXLTEST_LISTS(name, types)                                        \
  {                                                                       \
    const auto *t = reg_.vxlmpr_##name##_ctx;                             \
    ASSERT_NE(t, nullptr);                                                \
    ExpectList(t->dtype1_vxlmpr_##name##_ctx, types, #name " dtype1");    \
    ExpectList(t->dtype2_vxlmpr_##name##_ctx, types, #name " dtype2");    \
    ExpectList(t->dtype3_vxlmpr_##name##_ctx, dsb16, #name " dtype3");    \
    ExpectList(t->dtype4_vxlmpr_##name##_ctx, types, #name " dtype4");    \
    ExpectList(t->clause_vxlmpr_##name##_ctx, clauses, #name " clauses"); \
    ExpectList(t->const1_vxlmpr_##name##_ctx, kinds, #name " const1");    \
    ExpectList(t->const2_vxlmpr_##name##_ctx, kinds, #name " const2");    \
    entries = t->fp_vxlmpr_##name##_ctx;                                  \
  }
  vxlmpr_bexpr_dateadd_fp *entries = nullptr;
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    if (f.get == kDates.get) VXLTEST_LISTS(bexpr_dateadd, sb4_sb8)
    if (f.get == kTimes.get) VXLTEST_LISTS(bexpr_dateadd_time, sb4_sb8)
    if (f.get == kDatetimeTime.get) VXLTEST_LISTS(bexpr_dateadd_datetime_time, sb8)
    if (f.get == kTimeDatetime.get) VXLTEST_LISTS(bexpr_dateadd_time_datetime, sb8)
    const size_t types = f.mixed ? 1 : 2;
    for (size_t p1 = 0; p1 < types; ++p1)
      for (size_t p2 = 0; p2 < types; ++p2)
        for (size_t p4 = 0; p4 < types; ++p4)
          for (size_t p5 = 0; p5 < 3; ++p5)
            for (size_t p6 = 0; p6 < 2; ++p6)
              for (size_t p7 = 0; p7 < 2; ++p7) {
                const size_t index = p1 * 48 + p2 * 24 + p4 * 12 + p5 * 4 + p6 * 2 + p7;
                const vxlmpr_dtype t1 = f.mixed ? SB8 : kTypes[p1], t2 = f.mixed ? SB8 : kTypes[p2],
                                   t4 = f.mixed ? SB8 : kTypes[p4];
                EXPECT_EQ(entries[index],
                          Kernel(f, t1, t2, t4, kClauses[p5], kKinds[p6], kKinds[p7]))
                    << index;
              }
  }
#undef VXLTEST_LISTS
  // Named entries: a DATETIME column less a constant 4-byte amount into a DATETIME, and the
  // TIME-with-DATETIME difference of two columns.
  EXPECT_EQ(reg_.vxlmpr_bexpr_dateadd_ctx->fp_vxlmpr_bexpr_dateadd_ctx[48 + 12 + 4 + 1],
            Kernel(kDates, SB8, SB4, SB8, SUB, COL, CONST));
  EXPECT_EQ(
      reg_.vxlmpr_bexpr_dateadd_time_datetime_ctx->fp_vxlmpr_bexpr_dateadd_time_datetime_ctx[8],
      Kernel(kTimeDatetime, SB8, SB8, SB8, DIFF, COL, COL));
}

TEST_F(DateArithKernels, ValuesOutsideTheListsFindNoKernel) {
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    // 1- and 2-byte or unsigned amounts, another context type, another operation.
    for (vxlmpr_dtype t : {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8})
      EXPECT_EQ(Kernel(f, SB8, t, SB8, ADD), nullptr);
    EXPECT_EQ(f.get(&reg_, SB8, SB8, VXLMPR_DTYPE_DSB32, SB8, ADD, COL, COL), nullptr);
    EXPECT_EQ(Kernel(f, SB8, SB8, SB8, VXLOQC_OPT_TYPE_EXYR), nullptr);
    EXPECT_EQ(Kernel(f, SB8, SB8, SB8, ADD, COL, static_cast<vxlmpr_opn_type>(2)), nullptr);
    // The mixed tables take 8-byte values only.
    if (f.mixed) {
      EXPECT_EQ(Kernel(f, SB4, SB8, SB8, DIFF), nullptr);
      EXPECT_EQ(Kernel(f, SB8, SB4, SB8, ADD), nullptr);
      EXPECT_EQ(Kernel(f, SB8, SB8, SB4, SUB), nullptr);
    }
  }
  vxlmpr_ctx_t empty{};
  EXPECT_EQ(vxlmpr_bexpr_dateadd_fp_get(&empty, SB4, SB4, DSB16, SB4, ADD, COL, COL), nullptr);
}

// ---- DATE_ADD and DATE_SUB ----

struct MoveCase {
  const char *what;
  const Family &family;
  vxlmpr_dtype value_type, amount_type, out_type;
  ub4 clause;
  sb8 value, amount;
  ub4 unit;
  std::optional<sb8> want;  // kNull: the row is NULL and holds 0
};
constexpr std::nullopt_t kNull = std::nullopt;

TEST_F(DateArithKernels, MovesOfWorkedValues) {
  const sb8 kMin = LLONG_MIN;
  const MoveCase cases[] = {
      {"a month on 31 January clamps to 28 February", kDates, SB4, SB4, SB4, ADD, Date(2021, 1, 31),
       1, INTERVAL_MONTH, Date(2021, 2, 28)},
      {"and to 29 February in a leap year", kDates, SB4, SB4, SB4, ADD, Date(2020, 1, 31), 1,
       INTERVAL_MONTH, Date(2020, 2, 29)},
      {"a year on 29 February", kDates, SB4, SB8, SB4, ADD, Date(2020, 2, 29), 1, INTERVAL_YEAR,
       Date(2021, 2, 28)},
      {"a quarter back", kDates, SB4, SB4, SB4, SUB, Date(2024, 5, 31), 1, INTERVAL_QUARTER,
       Date(2024, 2, 29)},
      {"past 9999-12-31", kDates, SB4, SB4, SB4, ADD, Date(9999, 12, 31), 1, INTERVAL_DAY, kNull},
      {"25 hours into a DATE drop the time of day", kDates, SB4, SB4, SB4, ADD, Date(2024, 5, 17),
       25, INTERVAL_HOUR, Date(2024, 5, 18)},
      {"25 hours into a DATETIME keep it", kDates, SB4, SB4, SB8, ADD, Date(2024, 5, 17), 25,
       INTERVAL_HOUR, Datetime(2024, 5, 18, 1)},
      {"a 4-byte -1 goes back", kDates, SB4, SB4, SB4, ADD, Date(2024, 3, 1), -1, INTERVAL_DAY,
       Date(2024, 2, 29)},
      {"DATE_SUB of -1 goes forward", kDates, SB4, SB4, SB4, SUB, Date(2024, 2, 29), -1,
       INTERVAL_DAY, Date(2024, 3, 1)},
      {"a microsecond over midnight", kDates, SB8, SB8, SB8, ADD,
       Datetime(2020, 1, 31, 23, 59, 59, 999999), 1, INTERVAL_MICROSECOND, Datetime(2020, 2, 1)},
      {"a DATETIME into 4 bytes stores its DATE", kDates, SB8, SB4, SB4, ADD,
       Datetime(2024, 5, 17, 23), 2, INTERVAL_HOUR, Date(2024, 5, 18)},
      {"a failed DATETIME move into 4 bytes", kDates, SB8, SB8, SB4, ADD,
       Datetime(9999, 12, 31, 23), 1, INTERVAL_HOUR, kNull},
      // The zero date: moved on cur_ts's date, only the time of day kept.
      {"0000-00-00 23:00:00 plus 2 hours", kDates, SB8, SB4, SB8, ADD, Datetime(0, 0, 0, 23), 2,
       INTERVAL_HOUR, Datetime(0, 0, 0, 1)},
      {"plus 1 hour packs to 0", kDates, SB8, SB4, SB8, ADD, Datetime(0, 0, 0, 23), 1,
       INTERVAL_HOUR, kNull},
      {"plus a month keeps the time of day", kDates, SB8, SB8, SB8, ADD,
       Datetime(0, 0, 0, 7, 8, 9, 10), 1, INTERVAL_MONTH, Datetime(0, 0, 0, 7, 8, 9, 10)},
      {"its DATE is zero", kDates, SB8, SB4, SB4, ADD, Datetime(0, 0, 0, 10), 1, INTERVAL_HOUR,
       kNull},
      // The amount negated on 64 bits: -2^63 stays itself and fails.
      {"DATE_SUB of -2^63 days", kDates, SB8, SB8, SB8, SUB, Datetime(2024, 5, 17), kMin,
       INTERVAL_DAY, kNull},
      {"DATE_ADD of -2^63 microseconds", kDates, SB8, SB8, SB8, ADD, Datetime(2024, 5, 17), kMin,
       INTERVAL_MICROSECOND, kNull},
      {"DATE_SUB of 2^63 - 1 seconds", kDates, SB4, SB8, SB8, SUB, Date(2024, 5, 17), LLONG_MAX,
       INTERVAL_SECOND, kNull},
      // TIME operands: an 8-byte amount moves the TIME as a duration, a 4-byte one through the
      // DATETIME addition on cur_ts's date.
      {"TIME 23:00 plus 2 hours, 8-byte amount", kTimes, SB8, SB8, SB8, ADD, Time(23), 2,
       INTERVAL_HOUR, Time(25)},
      {"TIME 23:00 plus 2 hours, 4-byte amount", kTimes, SB8, SB4, SB8, ADD, Time(23), 2,
       INTERVAL_HOUR, Time(1)},
      {"TIME plus a month, 8-byte amount", kTimes, SB8, SB8, SB8, ADD, Time(10), 1, INTERVAL_MONTH,
       kNull},
      {"TIME plus a month, 4-byte amount", kTimes, SB8, SB4, SB8, ADD, Time(10), 1, INTERVAL_MONTH,
       Time(10)},
      {"TIME plus a week", kTimes, SB8, SB8, SB8, ADD, Time(10), 1, INTERVAL_WEEK, Time(178)},
      {"838:59:59 plus a second", kTimes, SB8, SB8, SB8, ADD, Time(838, 59, 59), 1, INTERVAL_SECOND,
       kNull},
      {"838:59:59 less a second", kTimes, SB8, SB8, SB8, SUB, Time(838, 59, 59), 1, INTERVAL_SECOND,
       Time(838, 59, 58)},
      {"-838:59:59 less a second", kTimes, SB8, SB8, SB8, SUB, -Time(838, 59, 59), 1,
       INTERVAL_SECOND, kNull},
      {"-01:00 plus 2 hours", kTimes, SB8, SB8, SB8, ADD, -Time(1), 2, INTERVAL_HOUR, Time(1)},
      // A TIME of 00:00:00 packs to 0 and is a value; every failure is NULL.
      {"01:00 less an hour is 00:00:00", kTimes, SB8, SB8, SB8, SUB, Time(1), 1, INTERVAL_HOUR, 0},
      {"-00:00:00.000001 plus a microsecond", kTimes, SB8, SB8, SB8, ADD, -Time(0, 0, 0, 1), 1,
       INTERVAL_MICROSECOND, 0},
      {"-838:59:59 plus 3020399 seconds", kTimes, SB8, SB8, SB8, ADD, -Time(838, 59, 59), 3020399,
       INTERVAL_SECOND, 0},
      {"-168:00:00 plus a week", kTimes, SB8, SB8, SB8, ADD, -Time(168), 1, INTERVAL_WEEK, 0},
      {"00:00:00 plus a month, 8-byte amount", kTimes, SB8, SB8, SB8, ADD, Time(0), 1,
       INTERVAL_MONTH, kNull},
      {"23:00 plus an hour, 4-byte amount, is midnight", kTimes, SB8, SB4, SB8, ADD, Time(23), 1,
       INTERVAL_HOUR, 0},
      {"00:00:00 less a day, 4-byte amount", kTimes, SB8, SB4, SB8, SUB, Time(0), 1, INTERVAL_DAY,
       0},
      {"00:00:00 plus a year, 4-byte amount", kTimes, SB8, SB4, SB8, ADD, Time(0), 1, INTERVAL_YEAR,
       0},
      {"beyond the calendar, 4-byte amount", kTimes, SB8, SB4, SB8, ADD, Time(0), INT_MAX,
       INTERVAL_DAY, kNull},
      // A negative TIME keeps its sign by a 4-byte amount: it moves as a duration.
      {"-01:00 plus 0 hours, 4-byte amount", kTimes, SB8, SB4, SB8, ADD, -Time(1), 0, INTERVAL_HOUR,
       -Time(1)},
      {"-01:00 plus 2 hours, 4-byte amount", kTimes, SB8, SB4, SB8, ADD, -Time(1), 2, INTERVAL_HOUR,
       Time(1)},
      {"-01:00 less 2 days, 4-byte amount", kTimes, SB8, SB4, SB8, SUB, -Time(1), 2, INTERVAL_DAY,
       -Time(49)},
      {"-31:59:59 less 808 hours is past the range", kTimes, SB8, SB4, SB8, SUB, -Time(31, 59, 59),
       2908800, INTERVAL_SECOND, kNull},
      {"a zero date into 4 bytes stays NULL", kTimes, SB8, SB4, SB4, ADD, Time(23), 1,
       INTERVAL_HOUR, kNull},
      {"DATE_SUB of the 4-byte -2147483648", kTimes, SB8, SB4, SB8, SUB, Time(1), INT_MIN,
       INTERVAL_MICROSECOND, Time(1, 35, 47, 483648)},
      {"a DATE plus a day", kTimes, SB4, SB4, SB4, ADD, Date(2024, 2, 28), 1, INTERVAL_DAY,
       Date(2024, 2, 29)},
      {"a DATE into 8 bytes is a DATETIME", kTimes, SB4, SB8, SB8, ADD, Date(2024, 5, 17), 90,
       INTERVAL_MINUTE, Datetime(2024, 5, 17, 1, 30)},
      {"a DATETIME into 4 bytes, 4-byte amount", kTimes, SB8, SB4, SB4, SUB, Datetime(2024, 3, 1),
       1, INTERVAL_SECOND, Date(2024, 2, 29)},
      // The mixed tables hand their first operand to the TIME addition.
      {"DATETIME with TIME: a time-only value", kDatetimeTime, SB8, SB8, SB8, ADD, Time(10),
       3600000000, INTERVAL_MICROSECOND, Time(11)},
      // A DATETIME read as a TIME has day * 32 + hour hours (the TIME's 10 bits from bit 36).
      {"DATETIME with TIME: a dated value", kDatetimeTime, SB8, SB8, SB8, ADD,
       Datetime(2024, 5, 17, 10), 1, INTERVAL_SECOND, Time(17 * 32 + 10, 0, 1)},
      {"DATETIME with TIME: beyond 838 hours", kDatetimeTime, SB8, SB8, SB8, ADD,
       Datetime(2024, 5, 27, 5), 1, INTERVAL_SECOND, kNull},
      {"DATETIME with TIME: back to 00:00:00", kDatetimeTime, SB8, SB8, SB8, SUB, Time(10), 10,
       INTERVAL_HOUR, 0},
      {"TIME with DATETIME: back to 00:00:00", kTimeDatetime, SB8, SB8, SB8, SUB, Time(0, 1), 1,
       INTERVAL_MINUTE, 0},
      {"TIME with DATETIME", kTimeDatetime, SB8, SB8, SB8, SUB, Time(10), 1, INTERVAL_MINUTE,
       Time(9, 59)},
  };
  for (const MoveCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto fp = Kernel(c.family, c.value_type, c.amount_type, c.out_type, c.clause);
    ASSERT_NE(fp, nullptr);
    ContextCol ctx(kCur, c.unit);
    Col value(1, false), amount(1, false);
    PutAs(value, c.value_type, 0, c.value);
    PutAs(amount, c.amount_type, 0, c.amount);
    // With a NULL vector at start index 13: the row's bit says NULL, the status OK.
    Col out(1, true, 13);
    EXPECT_EQ(fp(&value.col, &amount.col, &ctx.col, &out.col, 1), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(GetAs(out, c.out_type, 0), c.want.value_or(0));
    EXPECT_EQ(out.Null(0), !c.want);
    // Without one a NULL row holds 0 and the call says OUT_OF_RANGE.
    Col bare(1, false);
    EXPECT_EQ(fp(&value.col, &amount.col, &ctx.col, &bare.col, 1),
              !c.want ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(GetAs(bare, c.out_type, 0), c.want.value_or(0));
    EXPECT_EQ(bare.nulls, std::vector<ub1>(16, 0));
  }
}

// A failed row's bit at start index + row; the rows beside it keep their values and bits, and a
// bit the NULL kernel set before stays set.
TEST_F(DateArithKernels, AFailedRowIsMarkedAtTheStartIndex) {
  auto fp = Kernel(kDates, SB4, SB4, SB4, ADD);
  ContextCol ctx(kCur, INTERVAL_DAY);
  Col value(12, false), amount(12, false);
  for (size_t i = 0; i < 12; ++i) {
    value.Put<sb4>(i, i == 8 ? Date(9999, 12, 31) : Date(2024, 1, static_cast<int>(i) + 1));
    amount.Put<sb4>(i, 1);
  }
  Col out(12, true, 13);
  out.SetNull(3);
  ASSERT_EQ(fp(&value.col, &amount.col, &ctx.col, &out.col, 12), VXLMPR_DTYPE_RET_OK);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(out.Get<sb4>(i), i == 8 ? 0 : Date(2024, 1, static_cast<int>(i) + 2)) << i;
    EXPECT_EQ(out.Null(i), i == 8 || i == 3) << i;
  }
  // Bits 13 + 3 = 16 and 13 + 8 = 21: bits 0 and 5 of the third byte below the vector's end.
  EXPECT_EQ(out.nulls[16 - 3], (1u << 5) | 1u);
}

// One-row constants serve every row: the same value and the same NULL state.
TEST_F(DateArithKernels, ConstantOperandsServeEveryRow) {
  ContextCol ctx(kCur, INTERVAL_MONTH);
  Col value(1, false), amount(1, false), values(3, false), amounts(3, false);
  value.Put<sb8>(0, Datetime(2024, 1, 31, 12));
  amount.Put<sb4>(0, 1);
  for (size_t i = 0; i < 3; ++i) {
    values.Put<sb8>(i, Datetime(2024, 1, 10 + static_cast<int>(i), 12));
    amounts.Put<sb4>(i,
                     i == 2 ? 120000 : static_cast<sb4>(i) * 12000);  // row 2 leaves the calendar
  }
  Col both(3, true), first(3, true), second(3, true);
  ASSERT_EQ(Kernel(kDates, SB8, SB4, SB8, ADD, CONST, CONST)(&value.col, &amount.col, &ctx.col,
                                                             &both.col, 3),
            0);
  ASSERT_EQ(Kernel(kDates, SB8, SB4, SB8, ADD, CONST, COL)(&value.col, &amounts.col, &ctx.col,
                                                           &first.col, 3),
            0);
  ASSERT_EQ(Kernel(kDates, SB8, SB4, SB8, ADD, COL, CONST)(&values.col, &amount.col, &ctx.col,
                                                           &second.col, 3),
            0);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(both.Get<sb8>(i), Datetime(2024, 2, 29, 12));
    EXPECT_FALSE(both.Null(i));
    EXPECT_EQ(second.Get<sb8>(i), Datetime(2024, 2, 10 + static_cast<int>(i), 12)) << i;
  }
  EXPECT_EQ(first.Get<sb8>(0), Datetime(2024, 1, 31, 12));
  EXPECT_EQ(first.Get<sb8>(1), Datetime(3024, 1, 31, 12));
  EXPECT_EQ(first.Get<sb8>(2), 0);
  EXPECT_TRUE(first.Null(2));
  // Both constant and failing: every row NULL.
  value.Put<sb8>(0, Datetime(9999, 12, 1));
  Col failed(3, true);
  ASSERT_EQ(Kernel(kDates, SB8, SB4, SB8, ADD, CONST, CONST)(&value.col, &amount.col, &ctx.col,
                                                             &failed.col, 3),
            0);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(failed.Null(i) && failed.Get<sb8>(i) == 0) << i;
}

// TIME results of 00:00:00 (packed 0) are values beside the rows that fail, for either amount
// width and for constant operands; without a NULL vector only a failure makes OUT_OF_RANGE.
TEST_F(DateArithKernels, TimeRowsAtMidnightAreValues) {
  ContextCol ctx(kCur, INTERVAL_HOUR);
  // DATE_SUB by 8-byte hours: 01:00 - 1, 838:59:59 + 1 (fails), -02:00 + 2, 00:00 - 0.
  Col values(4, false), amounts(4, false);
  const sb8 times[] = {Time(1), Time(838, 59, 59), -Time(2), Time(0)};
  const sb8 hours[] = {1, -1, -2, 0};
  for (size_t i = 0; i < 4; ++i) {
    values.Put<sb8>(i, times[i]);
    amounts.Put<sb8>(i, hours[i]);
  }
  Col out(4, true, 5);
  ASSERT_EQ(Kernel(kTimes, SB8, SB8, SB8, SUB)(&values.col, &amounts.col, &ctx.col, &out.col, 4),
            VXLMPR_DTYPE_RET_OK);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(out.Get<sb8>(i), 0) << i;
    EXPECT_EQ(out.Null(i), i == 1) << i;
  }
  // A constant 01:00:00 less column hours: 00:00:00, 01:00:00, -01:00:00, and 840 hours fail.
  Col one(1, false), by(4, false);
  one.Put<sb8>(0, Time(1));
  const sb8 more[] = {1, 0, 2, 840};
  for (size_t i = 0; i < 4; ++i) by.Put<sb8>(i, more[i]);
  Col first(4, true);
  ASSERT_EQ(
      Kernel(kTimes, SB8, SB8, SB8, SUB, CONST, COL)(&one.col, &by.col, &ctx.col, &first.col, 4),
      VXLMPR_DTYPE_RET_OK);
  const sb8 want[] = {0, Time(1), -Time(1), 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(first.Get<sb8>(i), want[i]) << i;
    EXPECT_EQ(first.Null(i), i == 3) << i;
  }
  // Both constant, no NULL vector: every row 00:00:00 and the call OK.
  Col hour(1, false), bare(4, false);
  hour.Put<sb8>(0, 1);
  EXPECT_EQ(
      Kernel(kTimes, SB8, SB8, SB8, SUB, CONST, CONST)(&one.col, &hour.col, &ctx.col, &bare.col, 4),
      VXLMPR_DTYPE_RET_OK);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(bare.Get<sb8>(i), 0) << i;
  // 4-byte hours on cur_ts's date: 23:00 + 1, 00:00 + 0 and 12:00 + 12 are all midnight.
  Col days(3, false), add(3, false), wrapped(3, true);
  const sb8 clock[] = {Time(23), Time(0), Time(12)};
  const sb4 step[] = {1, 0, 12};
  for (size_t i = 0; i < 3; ++i) {
    days.Put<sb8>(i, clock[i]);
    add.Put<sb4>(i, step[i]);
  }
  ASSERT_EQ(Kernel(kTimes, SB8, SB4, SB8, ADD)(&days.col, &add.col, &ctx.col, &wrapped.col, 3),
            VXLMPR_DTYPE_RET_OK);
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(wrapped.Get<sb8>(i) == 0 && !wrapped.Null(i)) << i;
}

// ---- TIMESTAMPDIFF ----

struct DiffCase {
  const char *what;
  const Family &family;
  vxlmpr_dtype first_type, second_type, out_type;
  sb8 first, second;
  ub4 unit;
  sb8 want;
};

TEST_F(DateArithKernels, DifferencesOfWorkedValues) {
  const ub8 may17 = static_cast<ub8>(Datetime(2024, 5, 17));
  const DiffCase cases[] = {
      {"a date with itself", kDates, SB4, SB4, SB8, Date(2024, 5, 17), Date(2024, 5, 17),
       INTERVAL_DAY, 0},
      {"29 February lies before the 31st", kDates, SB4, SB4, SB8, Date(2020, 1, 31),
       Date(2020, 2, 29), INTERVAL_MONTH, 0},
      {"31 January to 31 March", kDates, SB4, SB4, SB4, Date(2020, 1, 31), Date(2020, 3, 31),
       INTERVAL_MONTH, 2},
      {"a year less a day", kDates, SB4, SB8, SB8, Date(2023, 5, 17), Datetime(2024, 5, 16, 23),
       INTERVAL_YEAR, 0},
      {"one day and one hour back", kDates, SB8, SB8, SB8, Datetime(2024, 5, 17, 10),
       Datetime(2024, 5, 16, 9), INTERVAL_DAY, -1},
      {"a DATETIME to a DATE", kDates, SB8, SB4, SB4, Datetime(2024, 5, 16, 12), Date(2024, 5, 18),
       INTERVAL_HOUR, 36},
      {"a day in microseconds, 8 bytes", kDates, SB4, SB4, SB8, Date(2024, 5, 17),
       Date(2024, 5, 18), INTERVAL_MICROSECOND, 86400000000},
      {"its low 32 bits", kDates, SB4, SB4, SB4, Date(2024, 5, 17), Date(2024, 5, 18),
       INTERVAL_MICROSECOND, 86400000000 - 20 * 4294967296},
      {"two TIMEs in hours", kTimes, SB8, SB8, SB8, Time(10), Time(12, 30), INTERVAL_HOUR, 2},
      {"and back", kTimes, SB8, SB8, SB4, Time(12, 30), Time(10), INTERVAL_HOUR, -2},
      {"an hour in microseconds, 4 bytes", kTimes, SB8, SB8, SB4, Time(0), Time(1),
       INTERVAL_MICROSECOND, 3600000000 - 4294967296},
      {"a DATE to a TIME", kTimes, SB4, SB8, SB8, Date(2024, 5, 15), Time(10), INTERVAL_DAY, 2},
      {"a DATE to a TIME past midnight", kTimes, SB4, SB8, SB8, Date(2024, 5, 15), Time(25),
       INTERVAL_DAY, 3},
      {"a negative TIME to a DATE, days", kTimes, SB8, SB4, SB8, -Time(1), Date(2024, 5, 17),
       INTERVAL_DAY, 0},
      {"a negative TIME to a DATE, hours", kTimes, SB8, SB4, SB4, -Time(1), Date(2024, 5, 17),
       INTERVAL_HOUR, 1},
      {"two DATEs in the TIME family", kTimes, SB4, SB4, SB8, Date(2024, 1, 1), Date(2024, 12, 31),
       INTERVAL_DAY, 365},
      {"a DATETIME to a TIME", kDatetimeTime, SB8, SB8, SB8, Datetime(2024, 5, 16, 12), Time(12),
       INTERVAL_DAY, 1},
      {"a TIME to a DATETIME", kTimeDatetime, SB8, SB8, SB8, Time(12), Datetime(2024, 5, 16, 12),
       INTERVAL_DAY, -1},
      {"a TIME to a DATETIME in months", kTimeDatetime, SB8, SB8, SB8, Time(0),
       Datetime(2024, 7, 16, 23), INTERVAL_MONTH, 1},
  };
  for (const DiffCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto fp = Kernel(c.family, c.first_type, c.second_type, c.out_type, DIFF);
    ASSERT_NE(fp, nullptr);
    Col first(1, false), second(1, false);
    PutAs(first, c.first_type, 0, c.first);
    PutAs(second, c.second_type, 0, c.second);
    // cur_ts on 2024-05-17 at two times of day: the same result, no NULL bit written.
    for (ub8 cur : {may17, static_cast<ub8>(Datetime(2024, 5, 17, 23, 59, 59, 999999))}) {
      ContextCol ctx(cur, c.unit);
      Col out(1, true, 0, 0x5a);
      EXPECT_EQ(fp(&first.col, &second.col, &ctx.col, &out.col, 1), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(GetAs(out, c.out_type, 0), c.want);
      EXPECT_EQ(out.nulls, std::vector<ub1>(16, 0x5a));
    }
  }
}

// ---- refusals ----

// The compound units and any other word 3: ERROR before any row, output and NULL bits as they
// were, on every entry of every table.
TEST_F(DateArithKernels, UnitsOutsideZeroToEightAreRefusedBeforeAnyRow) {
  std::vector<ub4> units{0xFFFFFFFFu, 0x7FFFFFFFu};
  for (ub4 u = 9; u <= 20; ++u) units.push_back(u);
  Col a(3, false), b(3, false);
  for (size_t i = 0; i < 3; ++i) {
    a.Put<sb8>(i, Time(10));
    b.Put<sb8>(i, 1);
  }
  int calls = 0;
  for (const Family &f : kFamilies)
    for (vxlmpr_dtype d1 : kTypes)
      for (vxlmpr_dtype d2 : kTypes)
        for (vxlmpr_dtype d4 : kTypes)
          for (ub4 clause : kClauses) {
            auto fp = Kernel(f, d1, d2, d4, clause);
            if (fp == nullptr) continue;  // the mixed tables' 4-byte types
            for (ub4 unit : units) {
              ContextCol ctx(kCur, unit);
              Col out(3, true, 5, 0x5a);
              const Col before = out;
              EXPECT_EQ(fp(&a.col, &b.col, &ctx.col, &out.col, 3), VXLMPR_DTYPE_RET_ERROR)
                  << f.name << " unit " << unit;
              EXPECT_EQ(out.data, before.data);
              EXPECT_EQ(out.nulls, before.nulls);
              ++calls;
            }
          }
  EXPECT_EQ(calls, (24 + 24 + 3 + 3) * 14);
}

}  // namespace

}  // namespace kernels_date_arith_kernels_test

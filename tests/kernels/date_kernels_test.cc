// The date and time kernels: every entry of the eight tables called (nrows 0 and a few rows, no
// allocation), then the cases the Python reference (date_kernels_check.py) does not reach: NULL
// bits at a start index, results without a NULL vector, the refusing entries, week modes on
// worked dates, the zero DATETIME on today's date, cast precision edges and string walks.
#include "kernels/date/date_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "date_columns.h"
#include "date_values.h"
#include "kernels/alloc_counter.h"
#include "kernels/date/date_context.h"
#include "types/date_arith.h"
#include "varlen_tiles.h"

namespace kernels_date_kernels_test {

namespace {

constexpr ub4 kUtf8mb4 = 45, kUcs2 = 35;

using vxltest::Date;
using vxltest::Datetime;
using vxltest::kExtract;
using vxltest::kIntTypes;
using vxltest::kTimeExtract;
using vxltest::Time;

using vxltest::Col;
using vxltest::ContextCol;

class DateKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bexpr_extract_nt_fp_init(&reg_);
    vxlmpr_bexpr_extract_fp_init(&reg_);
    vxlmpr_bexpr_time_extract_fp_init(&reg_);
    vxlmpr_bexpr_extract_week_fp_init(&reg_);
    vxlmpr_bexpr_cast_as_time_datetime_fp_init(&reg_);
    vxlmpr_bexpr_cast_time_as_time_fp_init(&reg_);
    vxlmpr_vlen_cast_to_datetime_fp_init(&reg_);
    vxlmpr_vlen_cast_to_date_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_bexpr_extract_nt_fp_destroy(&reg_);
    vxlmpr_bexpr_extract_fp_destroy(&reg_);
    vxlmpr_bexpr_time_extract_fp_destroy(&reg_);
    vxlmpr_bexpr_extract_week_fp_destroy(&reg_);
    vxlmpr_bexpr_cast_as_time_datetime_fp_destroy(&reg_);
    vxlmpr_bexpr_cast_time_as_time_fp_destroy(&reg_);
    vxlmpr_vlen_cast_to_datetime_fp_destroy(&reg_);
    vxlmpr_vlen_cast_to_date_fp_destroy(&reg_);
  }
  vxlmpr_ctx_t reg_{};
};

constexpr vxlmpr_dtype kSb4Sb8[] = {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};
constexpr ub4 kCasts[] = {VXLOQC_OPT_TYPE_CAST_AS_TIME, VXLOQC_OPT_TYPE_CAST_AS_DATETIME};
constexpr vxlmpr_dtype kLengths[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                     VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB8};
size_t Width(vxlmpr_dtype t) {
  return size_t{1} << (t & 3);
}

// Calls a kernel over 0 rows (nothing written) and over 3 rows (nothing written past them, no
// allocation); returns the status of the 3-row call.
template <class Fp>
ub1 CallTwice(Fp fp, vxlmqx_col_t *in, vxlmqx_col_t *in2, size_t out_width) {
  Col out(8, false);
  const std::vector<ub1> before = out.data;
  const ub1 rc0 = fp(in, in2, nullptr, &out.col, 0);
  EXPECT_EQ(out.data, before);
  ub1 rc = 0;
  EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fp(in, in2, nullptr, &out.col, 3); }), 0u);
  // A refusing entry refuses whatever the row count; no other says anything over 0 rows.
  EXPECT_EQ(rc0, rc == VXLMPR_DTYPE_RET_ERROR ? VXLMPR_DTYPE_RET_ERROR : VXLMPR_DTYPE_RET_OK);
  for (size_t i = 3 * out_width; i < out.data.size(); ++i) EXPECT_EQ(out.data[i], 0xa5) << i;
  return rc;
}

TEST_F(DateKernels, EveryEntryOfTheEightTablesRuns) {
  Col date(3, false), datetime(3, false), time(3, false);
  for (size_t i = 0; i < 3; ++i) {
    date.Put<sb4>(i, Date(2024, 5, 17));
    datetime.Put<sb8>(i, Datetime(2024, 5, 17, 10));
    time.Put<sb8>(i, Time(10));
  }
  Col cur(1, false), mode(1, false);
  cur.Put<sb8>(0, Datetime(2024, 5, 17, 10));
  mode.Put<sb8>(0, 3);
  ContextCol ctx(static_cast<ub8>(Datetime(2024, 5, 17)), 3);
  int calls = 0;
  for (vxlmpr_dtype t : kIntTypes)
    for (ub4 c : kExtract) {
      EXPECT_EQ(
          CallTwice(vxlmpr_bexpr_extract_nt_fp_get(&reg_, t, c), &date.col, nullptr, Width(t)), 0);
      EXPECT_EQ(
          CallTwice(vxlmpr_bexpr_extract_fp_get(&reg_, t, c), &datetime.col, nullptr, Width(t)), 0);
      calls += 2;
    }
  for (vxlmpr_dtype t : kIntTypes)
    for (ub4 c : kTimeExtract)
      for (ub4 nullable : {0u, 1u}) {
        auto fp = vxlmpr_bexpr_time_extract_fp_get(&reg_, t, VXLMPR_DTYPE_UB8, c, nullable);
        EXPECT_EQ(CallTwice(fp, &time.col, &cur.col, Width(t)), 0);
        ++calls;
      }
  for (vxlmpr_dtype d : kSb4Sb8)
    for (vxlmpr_dtype m : kSb4Sb8)
      for (vxlmpr_dtype r : kSb4Sb8)
        for (ub4 c : {VXLOQC_OPT_TYPE_EXWEEK, VXLOQC_OPT_TYPE_EXWEEKDAY}) {
          auto fp = vxlmpr_bexpr_extract_week_fp_get(&reg_, d, m, r, c);
          EXPECT_EQ(
              CallTwice(fp, d == VXLMPR_DTYPE_SB4 ? &date.col : &datetime.col, &mode.col, Width(r)),
              0);
          ++calls;
        }
  // A TIME or DATETIME into 4 bytes refuses and writes nothing.
  auto refuses_if_narrow = [](vxlmpr_dtype out, ub1 rc) {
    EXPECT_EQ(rc, out == VXLMPR_DTYPE_SB8 ? VXLMPR_DTYPE_RET_OK : VXLMPR_DTYPE_RET_ERROR);
  };
  for (vxlmpr_dtype r : kSb4Sb8)
    for (ub4 c : kCasts)
      for (ub4 nullable : {0u, 1u}) {
        for (vxlmpr_dtype in : kSb4Sb8) {
          auto fp = vxlmpr_bexpr_cast_as_time_datetime_fp_get(&reg_, r, in, VXLMPR_DTYPE_DSB16, c,
                                                              nullable);
          refuses_if_narrow(r, CallTwice(fp, in == VXLMPR_DTYPE_SB4 ? &date.col : &datetime.col,
                                         &ctx.col, r == VXLMPR_DTYPE_SB8 ? 8 : 0));
          ++calls;
        }
        auto fp = vxlmpr_bexpr_cast_time_as_time_fp_get(&reg_, r, VXLMPR_DTYPE_SB8,
                                                        VXLMPR_DTYPE_DSB16, c, nullable);
        refuses_if_narrow(r, CallTwice(fp, &time.col, &ctx.col, r == VXLMPR_DTYPE_SB8 ? 8 : 0));
        ++calls;
      }
  for (vxlmpr_dtype l : kLengths) {
    vxltest::VarlenTile texts({"2024-05-17", "10:20:30", "2024-05-17 10:20:30"}, Width(l),
                              kUtf8mb4);
    for (vxlmpr_dtype r : kSb4Sb8)
      for (ub4 c : kCasts)
        for (ub4 nullable : {0u, 1u}) {
          auto fp =
              vxlmpr_vlen_cast_to_datetime_fp_get(&reg_, l, r, VXLMPR_DTYPE_DSB16, c, nullable);
          // A text that does not convert is a NULL row, lost in a result without NULL bits.
          const ub1 rc = CallTwice(fp, &texts.col, &ctx.col, r == VXLMPR_DTYPE_SB8 ? 8 : 0);
          if (r == VXLMPR_DTYPE_SB8)
            EXPECT_TRUE(rc == VXLMPR_DTYPE_RET_OK || rc == VXLMPR_DTYPE_RET_OUT_OF_RANGE)
                << int{rc};
          else
            EXPECT_EQ(rc, VXLMPR_DTYPE_RET_ERROR);
          ++calls;
        }
    for (ub4 nullable : {0u, 1u}) {
      auto fp = vxlmpr_vlen_cast_to_date_fp_get(&reg_, l, VXLMPR_DTYPE_SB4, nullable);
      EXPECT_EQ(CallTwice(fp, &texts.col, nullptr, 4), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
      ++calls;
    }
  }
  EXPECT_EQ(calls, 72 + 72 + 144 + 16 + 16 + 8 + 32 + 8);
}

template <class V, size_t N>
void ExpectList(const V *list, const std::array<ub4, N> &want, const char *what) {
  for (size_t i = 0; i < N; ++i)
    EXPECT_EQ(static_cast<ub4>(list[i]), want[i]) << what << " position " << i;
}

// The tables' lists in their order, and named entries at their row-major index (first axis
// slowest): callers and peers rely on the layout, not only on the lookups.
TEST_F(DateKernels, TablesKeepTheirListsAndLayout) {
  const std::array<ub4, 8> ints{0, 1, 2, 3, 4, 5, 6, 7};
  const std::array<ub4, 2> sb4_sb8{6, 7}, flags{0, 1}, casts{82, 81};
  const std::array<ub4, 4> lengths{12, 13, 14, 15};
  const auto *nt = reg_.vxlmpr_bexpr_extract_nt_ctx;
  ExpectList(nt->dtype_vxlmpr_bexpr_extract_nt_ctx, ints, "extract_nt types");
  ExpectList(nt->clause_vxlmpr_bexpr_extract_nt_ctx,
             std::array<ub4, 9>{72, 73, 74, 75, 76, 77, 78, 80, 79}, "clauses");
  ExpectList(reg_.vxlmpr_bexpr_extract_ctx->clause_vxlmpr_bexpr_extract_ctx,
             std::array<ub4, 9>{72, 73, 74, 75, 76, 77, 78, 80, 79}, "extract clauses");
  // vxlmpr_bexpr_extract_VXLMPR_DTYPE_SB8_VXLOQC_OPT_TYPE_TO_DAYS is entry 7 * 9 + 8.
  EXPECT_EQ(reg_.vxlmpr_bexpr_extract_ctx->fp_vxlmpr_bexpr_extract_ctx[71],
            vxlmpr_bexpr_extract_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_TO_DAYS));
  const auto *te = reg_.vxlmpr_bexpr_time_extract_ctx;
  ExpectList(te->dtype_vxlmpr_bexpr_time_extract_ctx, ints, "time types");
  ExpectList(te->dtype2_vxlmpr_bexpr_time_extract_ctx, std::array<ub4, 1>{3}, "time second types");
  ExpectList(te->clause_vxlmpr_bexpr_time_extract_ctx,
             std::array<ub4, 9>{80, 75, 76, 77, 78, 79, 72, 73, 74}, "time clauses");
  ExpectList(te->nullable_vxlmpr_bexpr_time_extract_ctx, flags, "time flags");
  EXPECT_EQ(te->fp_vxlmpr_bexpr_time_extract_ctx[((7 * 1 + 0) * 9 + 5) * 2 + 1],
            vxlmpr_bexpr_time_extract_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB8,
                                             VXLOQC_OPT_TYPE_TO_DAYS, 1));
  const auto *wk = reg_.vxlmpr_bexpr_extract_week_ctx;
  ExpectList(wk->dtype1_vxlmpr_bexpr_extract_week_ctx, sb4_sb8, "week dates");
  ExpectList(wk->dtype2_vxlmpr_bexpr_extract_week_ctx, sb4_sb8, "week modes");
  ExpectList(wk->dtype3_vxlmpr_bexpr_extract_week_ctx, sb4_sb8, "week results");
  ExpectList(wk->clause_vxlmpr_bexpr_extract_week_ctx, std::array<ub4, 2>{84, 85}, "week clauses");
  EXPECT_EQ(wk->fp_vxlmpr_bexpr_extract_week_ctx[((1 * 2 + 0) * 2 + 1) * 2 + 1],
            vxlmpr_bexpr_extract_week_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB4,
                                             VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_EXWEEKDAY));
  const auto *ca = reg_.vxlmpr_bexpr_cast_as_time_datetime_ctx;
  ExpectList(ca->dtype1_vxlmpr_bexpr_cast_as_time_datetime_ctx, sb4_sb8, "cast results");
  ExpectList(ca->dtype2_vxlmpr_bexpr_cast_as_time_datetime_ctx, sb4_sb8, "cast inputs");
  ExpectList(ca->dtype3_vxlmpr_bexpr_cast_as_time_datetime_ctx, std::array<ub4, 1>{8},
             "cast contexts");
  ExpectList(ca->clause_vxlmpr_bexpr_cast_as_time_datetime_ctx, casts, "cast clauses");
  ExpectList(ca->nullable1_vxlmpr_bexpr_cast_as_time_datetime_ctx, flags, "cast flags");
  EXPECT_EQ(ca->fp_vxlmpr_bexpr_cast_as_time_datetime_ctx[(((1 * 2 + 0) * 1 + 0) * 2 + 0) * 2 + 1],
            vxlmpr_bexpr_cast_as_time_datetime_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB4,
                                                      VXLMPR_DTYPE_DSB16,
                                                      VXLOQC_OPT_TYPE_CAST_AS_TIME, 1));
  const auto *tt = reg_.vxlmpr_bexpr_cast_time_as_time_ctx;
  ExpectList(tt->dtype1_vxlmpr_bexpr_cast_time_as_time_ctx, sb4_sb8, "time cast results");
  ExpectList(tt->dtype2_vxlmpr_bexpr_cast_time_as_time_ctx, std::array<ub4, 1>{7},
             "time cast inputs");
  ExpectList(tt->clause_vxlmpr_bexpr_cast_time_as_time_ctx, casts, "time cast clauses");
  EXPECT_EQ(tt->fp_vxlmpr_bexpr_cast_time_as_time_ctx[7],
            vxlmpr_bexpr_cast_time_as_time_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8,
                                                  VXLMPR_DTYPE_DSB16,
                                                  VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 1));
  const auto *sd = reg_.vxlmpr_vlen_cast_to_datetime_ctx;
  ExpectList(sd->dtype1_vxlmpr_vlen_cast_to_datetime_ctx, lengths, "string lengths");
  ExpectList(sd->dtype2_vxlmpr_vlen_cast_to_datetime_ctx, sb4_sb8, "string results");
  ExpectList(sd->clause_vxlmpr_vlen_cast_to_datetime_ctx, casts, "string clauses");
  // ..._VLEN_LATYPE_UB2_VXLMPR_DTYPE_SB8_VXLMPR_DTYPE_DSB16_..._CAST_AS_DATETIME_TRUE
  EXPECT_EQ(
      sd->fp_vxlmpr_vlen_cast_to_datetime_ctx[(((1 * 2 + 1) * 1 + 0) * 2 + 1) * 2 + 1],
      vxlmpr_vlen_cast_to_datetime_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_SB8,
                                          VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 1));
  const auto *dd = reg_.vxlmpr_vlen_cast_to_date_ctx;
  ExpectList(dd->dtype1_vxlmpr_vlen_cast_to_date_ctx, lengths, "date lengths");
  ExpectList(dd->dtype2_vxlmpr_vlen_cast_to_date_ctx, std::array<ub4, 1>{6}, "date results");
  ExpectList(dd->nullable1_vxlmpr_vlen_cast_to_date_ctx, flags, "date flags");
  EXPECT_EQ(
      dd->fp_vxlmpr_vlen_cast_to_date_ctx[(0 * 1 + 0) * 2 + 1],
      vxlmpr_vlen_cast_to_date_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_SB4, 1));
}

TEST_F(DateKernels, ValuesOutsideTheListsFindNoKernel) {
  // No family takes a type or an operation it does not list.
  EXPECT_EQ(vxlmpr_bexpr_time_extract_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB8,
                                             VXLOQC_OPT_TYPE_EXWEEK, 1),
            nullptr);
  EXPECT_EQ(vxlmpr_bexpr_extract_fp_get(&reg_, VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_EXYR), nullptr);
  EXPECT_EQ(vxlmpr_bexpr_extract_nt_fp_get(&reg_, VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_EXWEEK),
            nullptr);
  EXPECT_EQ(vxlmpr_bexpr_extract_week_fp_get(&reg_, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_SB4,
                                             VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_EXWEEK),
            nullptr);
  EXPECT_EQ(
      vxlmpr_bexpr_cast_time_as_time_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB4,
                                            VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_CAST_AS_TIME, 0),
      nullptr);
  EXPECT_EQ(
      vxlmpr_vlen_cast_to_date_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_SB8, 0),
      nullptr);
}

// The getter's type, not the result's, decides the extension; a narrower result keeps the low
// bytes. The NULL value -1 is computed like any row.
TEST_F(DateKernels, ExtractionWidthsFollowTheGettersType) {
  struct Case {
    const char *what;
    bool datetime;
    sb8 value;
    ub4 clause;
    vxlmpr_dtype out;
    ub8 want;
  } cases[] = {
      {"year 2024 in one byte", false, Date(2024, 5, 17), VXLOQC_OPT_TYPE_EXYR, VXLMPR_DTYPE_SB1,
       2024 & 0xff},
      {"year of NULL sign-extended into UB8", false, -1, VXLOQC_OPT_TYPE_EXYR, VXLMPR_DTYPE_UB8,
       ~ub8{0}},
      {"month of NULL zero-extended into SB8", false, -1, VXLOQC_OPT_TYPE_EXMO, VXLMPR_DTYPE_SB8,
       15},
      {"hour of a DATE, NULL included", false, -1, VXLOQC_OPT_TYPE_EXHR, VXLMPR_DTYPE_SB4, 0},
      {"EXDATE of a DATE in two bytes", false, Date(2024, 5, 17), VXLOQC_OPT_TYPE_EXDATE,
       VXLMPR_DTYPE_UB2, static_cast<ub8>(Date(2024, 5, 17)) & 0xffff},
      {"EXDATE of NULL sign-extended", false, -1, VXLOQC_OPT_TYPE_EXDATE, VXLMPR_DTYPE_UB8,
       ~ub8{0}},
      {"TO_DAYS of 0001-01-01", false, Date(1, 1, 1), VXLOQC_OPT_TYPE_TO_DAYS, VXLMPR_DTYPE_SB4,
       366},
      {"TO_DAYS in one byte", false, Date(1, 1, 1), VXLOQC_OPT_TYPE_TO_DAYS, VXLMPR_DTYPE_UB1,
       366 & 0xff},
      {"TO_DAYS of the zero DATE", false, 0, VXLOQC_OPT_TYPE_TO_DAYS, VXLMPR_DTYPE_SB8, 0},
      {"microseconds in two bytes", true, Datetime(2024, 5, 17, 1, 2, 3, 999999),
       VXLOQC_OPT_TYPE_EXUSEC, VXLMPR_DTYPE_SB2, 999999 & 0xffff},
      {"microseconds zero-extended", true, Datetime(2024, 5, 17, 1, 2, 3, 999999),
       VXLOQC_OPT_TYPE_EXUSEC, VXLMPR_DTYPE_SB8, 999999},
      {"EXDATE of a DATETIME", true, Datetime(2024, 5, 17, 23, 59), VXLOQC_OPT_TYPE_EXDATE,
       VXLMPR_DTYPE_SB4, static_cast<ub4>(Date(2024, 5, 17))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Col in(1, false), out(1, false);
    ub1 rc;
    if (c.datetime) {
      in.Put<sb8>(0, c.value);
      rc = vxlmpr_bexpr_extract_fp_get(&reg_, c.out, c.clause)(&in.col, nullptr, nullptr, &out.col,
                                                               1);
    } else {
      in.Put<sb4>(0, static_cast<sb4>(c.value));
      rc = vxlmpr_bexpr_extract_nt_fp_get(&reg_, c.out, c.clause)(&in.col, nullptr, nullptr,
                                                                  &out.col, 1);
    }
    EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
    ub8 got = 0;
    memcpy(&got, out.data.data(), Width(c.out));
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(out.data[Width(c.out)], 0xa5);
  }
}

TEST_F(DateKernels, TimeExtractionOfLongAndNegativeTimesOnCurTsDate) {
  const sb8 cur = Datetime(2024, 2, 28, 10);
  Col cur_col(1, false);
  cur_col.Put<sb8>(0, cur);
  const sb8 t = Time(13, 45, 10, 250);
  struct Case {
    sb8 time;
    ub4 clause;
    vxlmpr_dtype out;
    sb8 want;
  } cases[] = {
      {t, VXLOQC_OPT_TYPE_EXHR, VXLMPR_DTYPE_SB8, 13},
      {-t, VXLOQC_OPT_TYPE_EXHR, VXLMPR_DTYPE_SB8, 13},
      {-t, VXLOQC_OPT_TYPE_EXMIN, VXLMPR_DTYPE_SB8, 45},
      {-t, VXLOQC_OPT_TYPE_EXSEC, VXLMPR_DTYPE_SB8, 10},
      {-t, VXLOQC_OPT_TYPE_EXUSEC, VXLMPR_DTYPE_SB8, 250},
      {Time(838, 59, 59), VXLOQC_OPT_TYPE_EXHR, VXLMPR_DTYPE_UB2, 838},
      {Time(838, 59, 59), VXLOQC_OPT_TYPE_EXHR, VXLMPR_DTYPE_SB4, 838},
      {Time(838, 59, 59), VXLOQC_OPT_TYPE_EXHR, VXLMPR_DTYPE_UB1, 838 & 0xff},
      {Time(12), VXLOQC_OPT_TYPE_EXDATE, VXLMPR_DTYPE_SB4, Date(2024, 2, 28)},
      {Time(25), VXLOQC_OPT_TYPE_EXDATE, VXLMPR_DTYPE_SB4, Date(2024, 2, 29)},
      {-Time(1), VXLOQC_OPT_TYPE_EXDATE, VXLMPR_DTYPE_SB4, Date(2024, 2, 27)},
      {Time(49), VXLOQC_OPT_TYPE_TO_DAYS, VXLMPR_DTYPE_SB8, 739311},  // 2024-03-01
      // The year, month and day of the date the TIME falls on (cur_ts is on 2024-02-28).
      {Time(12), VXLOQC_OPT_TYPE_EXYR, VXLMPR_DTYPE_SB2, 2024},
      {Time(12), VXLOQC_OPT_TYPE_EXDY, VXLMPR_DTYPE_UB1, 28},
      {Time(25), VXLOQC_OPT_TYPE_EXDY, VXLMPR_DTYPE_SB8, 29},
      {Time(49), VXLOQC_OPT_TYPE_EXMO, VXLMPR_DTYPE_SB4, 3},
      {-Time(24 * 27 + 1), VXLOQC_OPT_TYPE_EXMO, VXLMPR_DTYPE_UB2, 1},
      {-Time(24 * 27 + 1), VXLOQC_OPT_TYPE_EXDY, VXLMPR_DTYPE_SB1, 31},
      {-1, VXLOQC_OPT_TYPE_EXUSEC, VXLMPR_DTYPE_SB8, 1},  // NULL computed from its bits
      {-1, VXLOQC_OPT_TYPE_EXHR, VXLMPR_DTYPE_SB8, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << " clause " << c.clause);
    Col in(1, false), out(1, false);
    in.Put<sb8>(0, c.time);
    EXPECT_EQ(vxlmpr_bexpr_time_extract_fp_get(&reg_, c.out, VXLMPR_DTYPE_UB8, c.clause, 0)(
                  &in.col, &cur_col.col, nullptr, &out.col, 1),
              VXLMPR_DTYPE_RET_OK);
    sb8 got = 0;
    memcpy(&got, out.data.data(), Width(c.out));
    if (Width(c.out) == 4) got = static_cast<sb4>(got);
    EXPECT_EQ(got, c.want);
  }
}

// The nullable TIME extraction: rows 0 and 5 NULL in an input at start index 5; the output's
// bits all held 1 before. Where a column has no NULL vector, none is read or written.
TEST_F(DateKernels, NullableTimeExtractionCopiesTheInputsBits) {
  Col cur(1, false);
  cur.Put<sb8>(0, Datetime(2024, 5, 17));
  const ub4 n = 9;
  Col in(n, true, 5);
  for (ub4 i = 0; i < n; ++i) in.Put<sb8>(i, Time(static_cast<int>(i) + 1, 7));
  in.SetNull(0);
  in.SetNull(5);
  auto fp = vxlmpr_bexpr_time_extract_fp_get(&reg_, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,
                                             VXLOQC_OPT_TYPE_EXHR, 1);
  Col out(n, true, 0, 0xff);
  EXPECT_EQ(fp(&in.col, &cur.col, nullptr, &out.col, n), VXLMPR_DTYPE_RET_OK);
  for (ub4 i = 0; i < n; ++i) {
    const bool null = i == 0 || i == 5;
    EXPECT_EQ(out.Null(i), null) << i;
    EXPECT_EQ(out.Get<ub4>(i), null ? 0u : i + 1) << i;
  }
  EXPECT_TRUE(out.Null(n));  // past the rows: untouched
  // A result without a NULL vector: values only, its bits untouched.
  Col bare(n, false, 0, 0xff);
  EXPECT_EQ(fp(&in.col, &cur.col, nullptr, &bare.col, n), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(bare.Get<ub4>(5), 0u);
  EXPECT_EQ(bare.nulls, std::vector<ub1>(16, 0xff));
  // An input without a NULL vector: every row computed, its (garbage) bits not read.
  Col plain(n, false, 5, 0xff);
  plain.data = in.data;
  plain.col.data_vxlmqx_col = plain.data.data();
  Col out2(n, true);
  EXPECT_EQ(fp(&plain.col, &cur.col, nullptr, &out2.col, n), VXLMPR_DTYPE_RET_OK);
  for (ub4 i = 0; i < n; ++i) EXPECT_EQ(out2.Get<ub4>(i), i + 1);
  EXPECT_EQ(out2.nulls, std::vector<ub1>(16, 0));
}

ub4 Week(const vxlmpr_ctx_t *reg, bool datetime, sb8 value, ub4 clause, sb8 mode,
         bool sb8_mode = false) {
  Col in(1, false), m(1, false), out(1, false);
  if (datetime)
    in.Put<sb8>(0, value);
  else
    in.Put<sb4>(0, static_cast<sb4>(value));
  m.Put<sb8>(0, mode);
  auto fp = vxlmpr_bexpr_extract_week_fp_get(reg, datetime ? VXLMPR_DTYPE_SB8 : VXLMPR_DTYPE_SB4,
                                             sb8_mode ? VXLMPR_DTYPE_SB8 : VXLMPR_DTYPE_SB4,
                                             VXLMPR_DTYPE_SB8, clause);
  EXPECT_EQ(fp(&in.col, &m.col, nullptr, &out.col, 1), VXLMPR_DTYPE_RET_OK);
  const ub8 r = out.Get<ub8>(0);
  EXPECT_EQ(r >> 32, 0u);  // zero-extended
  return static_cast<ub4>(r);
}

TEST_F(DateKernels, WeekModesOnWorkedDates) {
  struct Case {
    int y, m, d;
    sb8 mode;
    ub4 want;
  } cases[] = {
      {2024, 5, 17, 0, 19},  {2024, 5, 17, 1, 20}, {2024, 5, 17, 3, 20},  {2024, 5, 17, 4, 20},
      {2024, 1, 1, 0, 0},    {2024, 1, 1, 2, 53},  {2024, 1, 1, 1, 1},    {2024, 1, 1, 3, 1},
      {2023, 1, 1, 0, 1},    {2023, 1, 1, 3, 52},  {2024, 12, 31, 0, 52}, {2024, 12, 31, 3, 1},
      {2024, 12, 31, 1, 53}, {2024, 1, 1, 8, 0},   {2024, 1, 1, 6, 1},    {2024, 1, 1, 7, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d << " mode " << c.mode);
    EXPECT_EQ(Week(&reg_, false, Date(c.y, c.m, c.d), VXLOQC_OPT_TYPE_EXWEEK, c.mode), c.want);
    EXPECT_EQ(Week(&reg_, true, Datetime(c.y, c.m, c.d, 12), VXLOQC_OPT_TYPE_EXWEEK, c.mode),
              c.want);
  }
  // An 8-byte mode passes its low 32 bits: 2^32 + 3 is mode 3.
  EXPECT_EQ(
      Week(&reg_, false, Date(2024, 12, 31), VXLOQC_OPT_TYPE_EXWEEK, (sb8{1} << 32) + 3, true), 1u);
  EXPECT_EQ(Week(&reg_, false, Date(2024, 5, 17), VXLOQC_OPT_TYPE_EXWEEKDAY, 0), 4u);  // a Friday
  EXPECT_EQ(Week(&reg_, true, Datetime(2024, 5, 17), VXLOQC_OPT_TYPE_EXWEEKDAY, 1), 6u);
}

TEST_F(DateKernels, TheZeroDatetimeTakesTodaysDateTheZeroDateDoesNot) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const sb4 today = Date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  for (ub4 clause : {VXLOQC_OPT_TYPE_EXWEEK, VXLOQC_OPT_TYPE_EXWEEKDAY})
    for (sb8 mode : {0, 1, 3}) {
      EXPECT_EQ(Week(&reg_, true, 0, clause, mode), Week(&reg_, false, today, clause, mode));
      vxlodl_date_sb4 zero = 0;
      const ub4 zero_date = clause == VXLOQC_OPT_TYPE_EXWEEK
                                ? vxlotp_extract_week_sb4(&zero, static_cast<ub4>(mode))
                                : vxlotp_extract_weekday_sb4(&zero, static_cast<ub4>(mode));
      EXPECT_EQ(Week(&reg_, false, 0, clause, mode), zero_date);
    }
}

sb8 CastOne(const vxlmpr_ctx_t *reg, vxlmpr_dtype in_type, bool time, sb8 value, ub4 clause,
            ub8 cur, ub4 word3, ub1 *rc = nullptr) {
  Col in(1, false), out(1, false);
  if (in_type == VXLMPR_DTYPE_SB4)
    in.Put<sb4>(0, static_cast<sb4>(value));
  else
    in.Put<sb8>(0, value);
  ContextCol ctx(cur, word3);
  auto fp = time ? vxlmpr_bexpr_cast_time_as_time_fp_get(reg, VXLMPR_DTYPE_SB8, in_type,
                                                         VXLMPR_DTYPE_DSB16, clause, 0)
                 : vxlmpr_bexpr_cast_as_time_datetime_fp_get(reg, VXLMPR_DTYPE_SB8, in_type,
                                                             VXLMPR_DTYPE_DSB16, clause, 0);
  const ub1 r = fp(&in.col, &ctx.col, nullptr, &out.col, 1);
  if (rc != nullptr) *rc = r;
  return out.Get<sb8>(0);
}

TEST_F(DateKernels, CastsRoundTruncateAndCarry) {
  const ub8 cur = static_cast<ub8>(Datetime(2020, 5, 10, 15, 16, 17, 123));
  const sb8 x = Datetime(2021, 3, 4, 10, 20, 30, 987654);
  const vxlmpr_dtype S4 = VXLMPR_DTYPE_SB4, S8 = VXLMPR_DTYPE_SB8;
  constexpr ub4 T = VXLOQC_OPT_TYPE_CAST_AS_TIME, DT = VXLOQC_OPT_TYPE_CAST_AS_DATETIME,
                kTrunc = 0x80;
  struct Case {
    const char *what;
    vxlmpr_dtype in;
    bool time;
    sb8 value;
    ub4 clause;
    ub4 word3;
    sb8 want;
  } cases[] = {
      {"dec 2 rounds", S8, false, x, DT, 2, Datetime(2021, 3, 4, 10, 20, 30, 990000)},
      {"dec 2 truncates", S8, false, x, DT, 2 | kTrunc, Datetime(2021, 3, 4, 10, 20, 30, 980000)},
      {"dec 0 carries", S8, false, x, DT, 0, Datetime(2021, 3, 4, 10, 20, 31)},
      {"dec 7 is 6", S8, false, x, DT, 7, x},
      {"bits 3 to 6 and 8 up are not read", S8, false, x, DT, 0xffffff78u | 2,
       Datetime(2021, 3, 4, 10, 20, 30, 990000)},
      {"23:59:59.7 AS TIME is 24:00:00", S8, false, Datetime(2020, 1, 1, 23, 59, 59, 700000), T, 0,
       Time(24)},
      {"a carry into the next year", S8, false, Datetime(2020, 12, 31, 23, 59, 59, 500000), DT, 0,
       Datetime(2021, 1, 1)},
      {"a DATE AS TIME", S4, false, Date(2020, 5, 10), T, 0, 0},
      {"a DATE of month 0 AS TIME", S4, false, Date(0, 0, 3), T, 0, Time(72)},
      {"a DATE AS DATETIME", S4, false, Date(2020, 5, 10), DT, 6, Datetime(2020, 5, 10)},
      {"TIME -01:00 on cur_ts's date", S8, true, -Time(1), DT, 0, Datetime(2020, 5, 9, 23)},
      {"TIME 25:30 on cur_ts's date", S8, true, Time(25, 30), DT, 0, Datetime(2020, 5, 11, 1, 30)},
      {"a TIME's fraction passes to DATETIME", S8, true, Time(10, 0, 0, 123456), DT, 0,
       Datetime(2020, 5, 10, 10, 0, 0, 123456)},
      {"TIME rounding", S8, true, -Time(1, 2, 3, 450000), T, 1, -Time(1, 2, 3, 500000)},
      {"TIME beyond 838:59:59", S8, true, Time(838, 59, 58, 600000), T, 0, Time(838, 59, 59)},
      // -00:00:00.000001 packs to -1, the NULL value's bits, and is no NULL.
      {"TIME -00:00:00.000001", S8, true, -1, T, 6, -1},
      {"TIME -00:00:00.000001 truncated", S8, true, -1, T, 6 | kTrunc, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ub1 rc = 0xff;
    EXPECT_EQ(CastOne(&reg_, c.in, c.time, c.value, c.clause, cur, c.word3, &rc), c.want);
    EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
  }
}

// A rounding carry past 9999-12-31 gives the packed NULL value: the row is NULL where the
// result has NULL bits, else the call says OUT_OF_RANGE.
TEST_F(DateKernels, ACastThatYieldsNullMarksTheRowOrReportsIt) {
  const sb8 last = Datetime(9999, 12, 31, 23, 59, 59, 900000);
  ub1 rc = 0;
  EXPECT_EQ(
      CastOne(&reg_, VXLMPR_DTYPE_SB8, false, last, VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 0, 0, &rc),
      -1);
  EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  Col in(2, false), out(2, true);
  in.Put<sb8>(0, Datetime(2000, 1, 1));
  in.Put<sb8>(1, last);
  ContextCol ctx(0, 0);
  auto fp = vxlmpr_bexpr_cast_as_time_datetime_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8,
                                                      VXLMPR_DTYPE_DSB16,
                                                      VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 0);
  EXPECT_EQ(fp(&in.col, &ctx.col, nullptr, &out.col, 2), VXLMPR_DTYPE_RET_OK);
  EXPECT_FALSE(out.Null(0));
  EXPECT_TRUE(out.Null(1));
}

// Nullable casts: input start index 5, NULL rows converted from zero, the input's bits copied;
// a non-nullable instance leaves the result's bits as they were.
TEST_F(DateKernels, NullableCastsConvertNullRowsFromZero) {
  const ub8 cur = static_cast<ub8>(Datetime(2020, 5, 10, 8));
  ContextCol ctx(cur, 0);
  const ub4 n = 7;
  Col date(n, true, 5), time(n, true, 5);
  for (ub4 i = 0; i < n; ++i) {
    date.Put<sb4>(i, Date(2020, 5, static_cast<int>(i) + 1));
    time.Put<sb8>(i, Time(static_cast<int>(i)));
  }
  for (Col *c : {&date, &time}) {
    c->SetNull(2);
    c->SetNull(6);
  }
  Col out(n, true, 0, 0xff);
  auto dfp = vxlmpr_bexpr_cast_as_time_datetime_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB4,
                                                       VXLMPR_DTYPE_DSB16,
                                                       VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 1);
  EXPECT_EQ(dfp(&date.col, &ctx.col, nullptr, &out.col, n), VXLMPR_DTYPE_RET_OK);
  for (ub4 i = 0; i < n; ++i) {
    const bool null = i == 2 || i == 6;
    EXPECT_EQ(out.Null(i), null);
    EXPECT_EQ(out.Get<sb8>(i), null ? 0 : Datetime(2020, 5, static_cast<int>(i) + 1)) << i;
  }
  Col out2(n, true, 0, 0xff);
  auto tfp = vxlmpr_bexpr_cast_time_as_time_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8,
                                                   VXLMPR_DTYPE_DSB16,
                                                   VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 1);
  EXPECT_EQ(tfp(&time.col, &ctx.col, nullptr, &out2.col, n), VXLMPR_DTYPE_RET_OK);
  for (ub4 i = 0; i < n; ++i) {
    const bool null = i == 2 || i == 6;
    EXPECT_EQ(out2.Null(i), null);
    EXPECT_EQ(out2.Get<sb8>(i), Datetime(2020, 5, 10, null ? 0 : static_cast<int>(i))) << i;
  }
  Col out3(n, true, 0, 0x5a);
  auto plain = vxlmpr_bexpr_cast_time_as_time_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8,
                                                     VXLMPR_DTYPE_DSB16,
                                                     VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 0);
  EXPECT_EQ(plain(&time.col, &ctx.col, nullptr, &out3.col, n), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out3.nulls, std::vector<ub1>(16, 0x5a));
  EXPECT_EQ(out3.Get<sb8>(2), Datetime(2020, 5, 10, 2));  // computed from its value
}

TEST_F(DateKernels, CurTsFromOutOfRangeWordsWrapsWithoutFault) {
  sb4 w[8] = {-1, 2147483647, -2147483647 - 1, 6, 0, 0, 0, 0};
  const vxlmpr_date::Context c = vxlmpr_date::DecodeContext(reinterpret_cast<const ub1 *>(w));
  EXPECT_EQ(c.cur_ts, ~ub8{0} + 2147483647ull * 1000000000ull +
                          static_cast<ub8>(sb8{-2147483648}) * 1000000000000000000ull);
  EXPECT_EQ(c.dec, 6u);
  EXPECT_FALSE(c.trunc_enabled);
  // The kernels run on it (only its date is used, whatever it is).
  Col in(1, false), out(1, false);
  in.Put<sb8>(0, Time(30));
  ContextCol ctx(0, 0);
  memcpy(ctx.w, w, sizeof w);
  auto fp = vxlmpr_bexpr_cast_time_as_time_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8,
                                                  VXLMPR_DTYPE_DSB16,
                                                  VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 0);
  fp(&in.col, &ctx.col, nullptr, &out.col, 1);
}

// ---- strings ----

struct StringCast {
  const vxlmpr_ctx_t *reg;
  ub1 Run(vxltest::VarlenTile &t, vxlmpr_dtype lengths, ub4 clause, ub4 word3, Col &out, ub4 n) {
    ContextCol ctx(0, word3);
    if (clause == VXLOQC_OPT_TYPE_CAST_STR_DATE)
      return vxlmpr_vlen_cast_to_date_fp_get(reg, lengths, VXLMPR_DTYPE_SB4, 1)(
          &t.col, nullptr, nullptr, &out.col, n);
    return vxlmpr_vlen_cast_to_datetime_fp_get(reg, lengths, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16,
                                               clause, 0)(&t.col, &ctx.col, nullptr, &out.col, n);
  }
};

// NULL strings take no bytes: the row after one starts where the row before it ended, at every
// length width, in the instances with and without NULLs alike.
TEST_F(DateKernels, StringRowsAfterANullStartAtTheRightByte) {
  for (vxlmpr_dtype l : kLengths)
    for (ub4 nullable : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "lengths " << Width(l) << " nullable " << nullable);
      vxltest::VarlenTile t({"2021-03-04", std::nullopt, "2021-03-04 10:20:30"}, Width(l),
                            kUtf8mb4);
      Col out(3, true, 0, 0xff);
      ContextCol ctx(0, 0);
      EXPECT_EQ(vxlmpr_vlen_cast_to_datetime_fp_get(&reg_, l, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16,
                                                    VXLOQC_OPT_TYPE_CAST_AS_DATETIME, nullable)(
                    &t.col, &ctx.col, nullptr, &out.col, 3),
                VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(out.Get<sb8>(0), Datetime(2021, 3, 4));
      EXPECT_EQ(out.Get<sb8>(1), 0);
      EXPECT_EQ(out.Get<sb8>(2), Datetime(2021, 3, 4, 10, 20, 30));
      EXPECT_FALSE(out.Null(0));
      EXPECT_TRUE(out.Null(1));
      EXPECT_FALSE(out.Null(2));
      EXPECT_TRUE(out.Null(3));  // past the rows: untouched
      Col dates(3, true, 0, 0xff);
      EXPECT_EQ(vxlmpr_vlen_cast_to_date_fp_get(&reg_, l, VXLMPR_DTYPE_SB4, nullable)(
                    &t.col, nullptr, nullptr, &dates.col, 3),
                VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(dates.Get<sb4>(0), Date(2021, 3, 4));
      EXPECT_EQ(dates.Get<sb4>(2), Date(2021, 3, 4));
      EXPECT_TRUE(dates.Null(1));
    }
}

TEST_F(DateKernels, TextsThatDoNotConvertAreNullWithMinusOne) {
  StringCast sc{&reg_};
  constexpr ub4 D = VXLOQC_OPT_TYPE_CAST_STR_DATE, DT = VXLOQC_OPT_TYPE_CAST_AS_DATETIME,
                T = VXLOQC_OPT_TYPE_CAST_AS_TIME;
  struct Case {
    const char *text;
    ub4 clause;
    ub4 word3;
    sb8 want;
    bool null;
  } cases[] = {
      {"hello", D, 0, -1, true},
      {"hello", DT, 0, -1, true},
      {"hello", T, 0, -1, true},
      {"", D, 0, -1, true},
      {"   ", DT, 0, -1, true},
      // A TIME that packs to -1 is that value, not NULL; so is a seventh digit rounding into it.
      {"-00:00:00.000001", T, 0, -1, false},
      {"-00:00:00.0000005", T, 0, -1, false},
      {"-00:00:00.0000005", T, 0x80, 0, false},
      {"10:20:30.1234567", T, 0, Time(10, 20, 30, 123457), false},
      {"10:20:30.1234567", T, 0x80, Time(10, 20, 30, 123456), false},
      {"10:20:30.5", T, 3, Time(10, 20, 30, 500000), false},  // dec plays no part
      {"2021-03-04 10:20:30.9999995", DT, 0, Datetime(2021, 3, 4, 10, 20, 31), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    vxltest::VarlenTile t({c.text, "2021-03-04"}, 1, kUtf8mb4);
    Col out(2, true);
    EXPECT_EQ(sc.Run(t, VXLMPR_DTYPE_VLEN_LATYPE_UB1, c.clause, c.word3, out, 2),
              VXLMPR_DTYPE_RET_OK);
    if (c.clause == D) {
      EXPECT_EQ(out.Get<sb4>(0), static_cast<sb4>(c.want));
      EXPECT_EQ(out.Get<sb4>(1), Date(2021, 3, 4));  // the row after is still converted
    } else {
      EXPECT_EQ(out.Get<sb8>(0), c.want);
    }
    EXPECT_EQ(out.Null(0), c.null);
  }
}

// A length of all ones is a NULL row at every width, also in the instances for columns without
// NULLs (never 2^w - 1 bytes read); a NULL row in a result without NULL bits is reported.
TEST_F(DateKernels, AllOnesLengthsAreNullRowsAndLostNullsAreReported) {
  for (vxlmpr_dtype l : kLengths) {
    SCOPED_TRACE(Width(l));
    vxltest::VarlenTile t({std::nullopt, "2000-02-29"}, Width(l), kUtf8mb4);
    Col out(2, false, 0, 0xff);
    EXPECT_EQ(vxlmpr_vlen_cast_to_date_fp_get(&reg_, l, VXLMPR_DTYPE_SB4, 0)(&t.col, nullptr,
                                                                             nullptr, &out.col, 2),
              VXLMPR_DTYPE_RET_OUT_OF_RANGE);
    EXPECT_EQ(out.Get<sb4>(0), 0);
    EXPECT_EQ(out.Get<sb4>(1), Date(2000, 2, 29));
    EXPECT_EQ(out.nulls, std::vector<ub1>(16, 0xff));
  }
}

TEST_F(DateKernels, StringCastsRefuseAColumnWithoutCharsetOrLengths) {
  vxltest::VarlenTile t({"2000-01-01"}, 1, 4000);  // a collation the registry does not hold
  Col out(1, true);
  auto fp =
      vxlmpr_vlen_cast_to_date_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_SB4, 1);
  EXPECT_EQ(fp(&t.col, nullptr, nullptr, &out.col, 1), VXLMPR_DTYPE_RET_ERROR);
  vxltest::VarlenTile u({"2000-01-01"}, 1, kUtf8mb4);
  u.col.la_vxlmqx_col = nullptr;
  EXPECT_EQ(fp(&u.col, nullptr, nullptr, &out.col, 1), VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(out.Get<sb4>(0), static_cast<sb4>(0xa5a5a5a5));
}

// UCS-2 text (two bytes a character, big-endian) is converted before it is parsed.
TEST_F(DateKernels, Ucs2TextIsConvertedBeforeParsing) {
  auto ucs2 = [](const std::string &s) {
    std::string r;
    for (char ch : s) r += std::string{'\0', ch};
    return r;
  };
  vxltest::VarlenTile t({ucs2("2021-03-04 10:20:30"), ucs2("1999-12-31")}, 2, kUcs2);
  Col out(2, true);
  ContextCol ctx(0, 0);
  EXPECT_EQ(vxlmpr_vlen_cast_to_datetime_fp_get(
                &reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16,
                VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 1)(&t.col, &ctx.col, nullptr, &out.col, 2),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out.Get<sb8>(0), Datetime(2021, 3, 4, 10, 20, 30));
  EXPECT_EQ(out.Get<sb8>(1), Datetime(1999, 12, 31));
}

}  // namespace

}  // namespace kernels_date_kernels_test

#include "types/packed_dates.h"

#include <gtest/gtest.h>

#include <cstring>

namespace types_packed_dates_test {

namespace {

// Hand-built from the bit layouts.
constexpr sb4 kDate20200229 = 2020 * 512 + 2 * 32 + 29;
constexpr sb8 kDatetime20200229 =
    ((((2020LL * 13 + 2) * 32 + 29) * (1LL << 17) + (13 * 4096 + 45 * 64 + 7)) * (1LL << 24)) + 123;
constexpr sb8 kTime838 = ((838LL * 4096 + 59 * 64 + 59) * (1LL << 24));

TEST(PackedDates, DateGoldenFormAndGetters) {
  EXPECT_EQ(kDate20200229, 1034333);
  vxlodl_date_sb4 d;
  vxlotp_set_date_nt(&d, 2020, 2, 29);
  EXPECT_EQ(d, kDate20200229);
  EXPECT_EQ(vxlotp_date_nt_getyear(&d), 2020);
  EXPECT_EQ(vxlotp_date_nt_getmonth(&d), 2);
  EXPECT_EQ(vxlotp_date_nt_getday(&d), 29);
  EXPECT_EQ(vxlotp_date_nt_gethour(&d), 0);
  EXPECT_EQ(vxlotp_date_nt_getmin(&d), 0);
  EXPECT_EQ(vxlotp_date_nt_getsec(&d), 0);
  EXPECT_EQ(vxlotp_date_nt_getusec(&d), 0);
  EXPECT_EQ(vxlotp_date_nt_getdate(&d), kDate20200229);
  // Fields wider than their bits are cut to them, not carried into the neighbours.
  vxlotp_set_date_nt(&d, 1, 17, 33);
  EXPECT_EQ(d, 512 + 1 * 32 + 1);
}

TEST(PackedDates, DateMacros) {
  vxlotp_date_nt d = VXLOTP_DATE_NT_SET_ZERO;
  EXPECT_EQ(d, 0);
  VXLOTP_DATE_NT_SET_YYYY(d, 2020);
  VXLOTP_DATE_NT_SET_MM(d, 2);
  VXLOTP_DATE_NT_SET_DD(d, 29);
  EXPECT_EQ(d, kDate20200229);
  VXLOTP_DATE_NT_SET_MM(d, 12);
  EXPECT_EQ(VXLOTP_DATE_NT_GET_YYYY(d), 2020);
  EXPECT_EQ(VXLOTP_DATE_NT_GET_MM(d), 12);
  EXPECT_EQ(VXLOTP_DATE_NT_GET_DD(d), 29);
}

TEST(PackedDates, DatetimeGoldenFormAndGetters) {
  vxlodl_date_sb8 v;
  vxlotp_set_date(&v, 2020, 2, 29, 13, 45, 7, 123);
  EXPECT_EQ(v, kDatetime20200229);
  EXPECT_EQ(vxlotp_date_getyear(&v), 2020);
  EXPECT_EQ(vxlotp_date_getmonth(&v), 2);
  EXPECT_EQ(vxlotp_date_getday(&v), 29);
  EXPECT_EQ(vxlotp_date_gethour(&v), 13);
  EXPECT_EQ(vxlotp_date_getmin(&v), 45);
  EXPECT_EQ(vxlotp_date_getsec(&v), 7);
  EXPECT_EQ(vxlotp_date_getusec(&v), 123u);
  EXPECT_EQ(vxlotp_date_getdate(&v), kDate20200229);

  // Extremes of every field.
  vxlotp_set_date(&v, 9999, 12, 31, 23, 59, 59, 999999);
  EXPECT_EQ(vxlotp_date_getyear(&v), 9999);
  EXPECT_EQ(vxlotp_date_getmonth(&v), 12);
  EXPECT_EQ(vxlotp_date_getday(&v), 31);
  EXPECT_EQ(vxlotp_date_gethour(&v), 23);
  EXPECT_EQ(vxlotp_date_getmin(&v), 59);
  EXPECT_EQ(vxlotp_date_getsec(&v), 59);
  EXPECT_EQ(vxlotp_date_getusec(&v), 999999u);
}

TEST(PackedDates, TimeGettersUseTheAbsoluteValue) {
  const vxlodl_time_sb8 neg = -kTime838;
  for (vxlodl_time_sb8 t : {kTime838, neg}) {
    EXPECT_EQ(vxlotp_time_gethour(&t), 838);
    EXPECT_EQ(vxlotp_time_getmin(&t), 59);
    EXPECT_EQ(vxlotp_time_getsec(&t), 59);
    EXPECT_EQ(vxlotp_time_getusec(&t), 0u);
  }
  const vxlodl_time_sb8 frac = -(((1LL << 12) << 24) + 5);  // -01:00:00.000005
  EXPECT_EQ(vxlotp_time_gethour(&frac), 1);
  EXPECT_EQ(vxlotp_time_getusec(&frac), 5u);
}

TEST(PackedDates, SetTimeAddsDayHoursOnlyWithoutMonth) {
  vxlodl_time_sb8 t;
  vxlotp_set_time(&t, 1, 3, 5, 0, 0, 0);
  EXPECT_EQ(vxlotp_time_gethour(&t), 5);
  vxlotp_set_time(&t, 0, 3, 5, 6, 7, 8);
  EXPECT_EQ(vxlotp_time_gethour(&t), 77);
  EXPECT_EQ(vxlotp_time_getmin(&t), 6);
  EXPECT_EQ(vxlotp_time_getsec(&t), 7);
  EXPECT_EQ(vxlotp_time_getusec(&t), 8u);
  vxlotp_set_time(&t, 0, 0, 838, 59, 59, 0);
  EXPECT_EQ(t, kTime838);
}

TEST(PackedDates, ComparisonOrdersLikeTheValuesAndNullSortsFirst) {
  vxlodl_date_sb4 d1, d2;
  vxlotp_set_date_nt(&d1, 2019, 12, 31);
  vxlotp_set_date_nt(&d2, 2020, 1, 1);
  const vxlodl_date_sb4 null4 = VXLOTP_NULL_DATE4;
  const vxlodl_date_sb4 zero4 = 0;
  EXPECT_EQ(vxlotp_date_nt_compare(&d1, &d2), -1);
  EXPECT_EQ(vxlotp_date_nt_compare(&d2, &d1), 1);
  EXPECT_EQ(vxlotp_date_nt_compare(&d1, &d1), 0);
  EXPECT_EQ(vxlotp_date_nt_compare(&null4, &zero4), -1);

  vxlodl_date_sb8 a, b;
  vxlotp_set_date(&a, 2020, 1, 1, 23, 59, 59, 999999);
  vxlotp_set_date(&b, 2020, 1, 2, 0, 0, 0, 0);
  const vxlodl_date_sb8 null8 = VXLOTP_NULL_DATE8;
  const vxlodl_date_sb8 zero8 = 0;
  EXPECT_EQ(vxlotp_date_compare(&a, &b), -1);
  EXPECT_EQ(vxlotp_date_compare(&b, &a), 1);
  EXPECT_EQ(vxlotp_date_compare(&b, &b), 0);
  EXPECT_EQ(vxlotp_date_compare(&null8, &zero8), -1);
}

TEST(PackedDates, EncodersCopyAndAdvanceTheCursor) {
  ub1 buf[13] = {};
  ub1 *cursor = buf + 1;  // unaligned on purpose
  const vxlodl_date_sb4 d = kDate20200229;
  const vxlodl_date_sb8 v = kDatetime20200229;
  vxlotp_date_nt_encode(&cursor, &d);
  EXPECT_EQ(cursor, buf + 5);
  vxlotp_date_encode(&cursor, &v);
  EXPECT_EQ(cursor, buf + 13);
  sb4 d_back;
  sb8 v_back;
  memcpy(&d_back, buf + 1, 4);
  memcpy(&v_back, buf + 5, 8);
  EXPECT_EQ(d_back, d);
  EXPECT_EQ(v_back, v);
  ub1 out[8];
  ub1 *c2 = out;
  vxlotp_date_decode(&c2, &v);
  EXPECT_EQ(c2, out + 8);
  EXPECT_EQ(memcmp(out, buf + 5, 8), 0);
  EXPECT_EQ(buf[0], 0);
}

}  // namespace

}  // namespace types_packed_dates_test

// The start values, COUNT and single-value families of the aggregation without keys, every
// table entry through its lookup against models written here; the floating-to-integer
// conversion and the comparison types the MIN, MAX and SUM steps stand on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "aggregate_model.h"
#include "aggregate_value_model.h"
#include "alloc_counter.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "types/string_bridge.h"

namespace kernels_scalar_aggregate_test {

namespace {

using namespace vxltest;

constexpr vxloqc_opt_type kInitCodes[] = {VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX,
                                          VXLOQC_OPT_TYPE_SM, VXLOQC_OPT_TYPE_CO,
                                          VXLOQC_OPT_TYPE_COSTR};

// The start value's bytes (empty: nothing written).
std::vector<ub1> ExpectedStart(const TypeDesc &t, vxloqc_opt_type agg) {
  const bool mn = agg == VXLOQC_OPT_TYPE_MN, mx = agg == VXLOQC_OPT_TYPE_MX;
  std::vector<ub1> out;
  switch (t.kind) {
    case Kind::kUnsigned:
      return std::vector<ub1>(t.width, mn ? 0xff : 0);
    case Kind::kSigned:
      out.assign(t.width, mn ? 0xff : 0);
      if (mn) out.back() = 0x7f;
      if (mx) out.back() = 0x80;
      return out;
    case Kind::kFloat: {
      const double d = mn ? INFINITY : mx ? -INFINITY : 0.0;
      out.resize(t.width);
      if (t.width == 4) {
        const float f = static_cast<float>(d);
        memcpy(out.data(), &f, 4);
      } else {
        memcpy(out.data(), &d, 8);
      }
      return out;
    }
    case Kind::kDecimal: {
      if (agg == VXLOQC_OPT_TYPE_COSTR) return {};
      const sb4 limb = mn ? 999999999 : mx ? -999999999 : 0;
      out.resize(t.width);
      for (size_t k = 0; k < t.width; k += 4) memcpy(out.data() + k, &limb, 4);
      return out;
    }
    case Kind::kDict:
      if (mn || mx) return std::vector<ub1>(t.code_width, mn ? 0xff : 0);
      return {};
    case Kind::kVlen:
      return std::vector<ub1>(t.width, mn ? 0xff : 0);
    case Kind::kPadded:
      return std::vector<ub1>(t.width, 0xff);
  }
  return {};
}

TEST(ScalarAggregateInit, EveryCellWritesItsStartValueAndMark) {
  Registry r;
  ub4 entry = 0;
  for (const TypeDesc &t : kAllTypes) {
    for (vxloqc_opt_type agg : kInitCodes) {
      for (ub4 nullable : {0u, 1u}) {
        for (ub4 varlen : {0u, 1u}) {
          const vxlmpr_ftag_ag_init_fp fn =
              vxlmpr_ftag_ag_init_fp_get(&r.reg, t.dtype, agg, nullable, varlen);
          ASSERT_NE(fn, nullptr);
          ASSERT_EQ(fn, r.reg.vxlmpr_ftag_ag_init_ctx->fp_vxlmpr_ftag_ag_init_ctx[entry]);
          ++entry;
          const std::vector<ub1> value = ExpectedStart(t, agg);
          // A count is never NULL; the others are marked by their NULL bit, or a
          // variable-length aggregate opened as one by its length.
          const bool marks = nullable && agg != VXLOQC_OPT_TYPE_CO && agg != VXLOQC_OPT_TYPE_COSTR;
          const bool bit_mark = marks && !varlen;
          const bool length_mark = marks && varlen && t.kind == Kind::kVlen;
          for (bool has_nulls : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "dtype " << t.dtype << " agg " << agg << " nullable " << nullable
                         << " varlen " << varlen << " has_nulls " << has_nulls);
            AggregateColumn ag(has_nulls, false);
            ub1 rc = 9;
            EXPECT_EQ(AllocationsDuring([&] { rc = fn(&ag.col); }), 0u);
            EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
            for (size_t k = 0; k < sizeof ag.data; ++k)
              ASSERT_EQ(ag.data[k], k < value.size() ? value[k] : kOldByte) << "byte " << k;
            for (size_t k = 0; k < sizeof ag.la; ++k)
              ASSERT_EQ(ag.la[k], length_mark && has_nulls && k < t.width ? 0xff : kOldByte);
            EXPECT_EQ(ag.NullBit(), bit_mark && has_nulls);
            EXPECT_TRUE(ag.OtherNullBitsKept());
          }
        }
      }
    }
  }
  EXPECT_EQ(entry, 660u);
}

TEST(ScalarAggregateInit, UnlistedValuesFindNoKernel) {
  Registry r;
  EXPECT_EQ(vxlmpr_ftag_ag_init_fp_get(&r.reg, VXLMPR_DTYPE_NONE, VXLOQC_OPT_TYPE_MN, 0, 0),
            nullptr);
  EXPECT_EQ(vxlmpr_ftag_ag_init_fp_get(&r.reg, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_MKCOL, 0, 0),
            nullptr);
  EXPECT_EQ(vxlmpr_ftag_ag_init_fp_get(&r.reg, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_MN, 2, 0),
            nullptr);
  vxlmpr_ftag_ag_init_fp_destroy(&r.reg);
  EXPECT_EQ(r.reg.vxlmpr_ftag_ag_init_ctx, nullptr);
  EXPECT_EQ(vxlmpr_ftag_ag_init_fp_get(&r.reg, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_MN, 0, 0),
            nullptr);
}

// ---- COUNT ----

// count + nrows - nulls in the count's type: integers wrap, FLOAT and DOUBLE round after each
// of the two steps.
void ExpectedCount(const TypeDesc &t, const ub1 *start, ub4 nrows, ub4 nulls, ub1 *out) {
  const Num c = Decode(t, start);
  if (t.kind != Kind::kFloat) {
    StoreWrapped(t, c.i + nrows - nulls, out);
    return;
  }
  if (t.width == 4) {
    const float a = static_cast<float>(static_cast<double>(static_cast<float>(c.f)) + nrows);
    const float b = static_cast<float>(static_cast<double>(a) - nulls);
    memcpy(out, &b, 4);
  } else {
    const double a = static_cast<double>(static_cast<long double>(c.f) + nrows);
    const double b = static_cast<double>(static_cast<long double>(a) - nulls);
    memcpy(out, &b, 8);
  }
}

TEST(ScalarCount, EveryCellCountsItsRows) {
  Registry r;
  SplitMix64 rng(0xC0C0);
  const auto lengths = TypesOf({Kind::kVlen});
  const auto counts = TypesOf({Kind::kUnsigned, Kind::kSigned, Kind::kFloat});
  ub4 entry = 0;
  for (const TypeDesc &lt : lengths) {
    for (const TypeDesc &ct : counts) {
      for (ub4 nullable : {0u, 1u}) {
        for (ub4 varlen : {0u, 1u}) {
          const vxlmpr_ftag_ag_cnt_fp fn =
              vxlmpr_ftag_ag_cnt_fp_get(&r.reg, lt.dtype, ct.dtype, nullable, varlen);
          ASSERT_EQ(fn, r.reg.vxlmpr_ftag_ag_cnt_ctx->fp_vxlmpr_ftag_ag_cnt_ctx[entry++]);
          for (ub4 nrows : kRowCounts) {
            for (ub4 start : {0u, 13u, 65530u}) {
              for (bool has_nulls : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "latype " << lt.dtype << " count " << ct.dtype << " nullable "
                             << nullable << " varlen " << varlen << " rows " << nrows << " start "
                             << start << " has_nulls " << has_nulls);
                InputColumn in(1, nrows, start, has_nulls, 3, rng);
                std::vector<ub1> la(lt.width * nrows + 1);
                ub4 bit_nulls = 0, length_nulls = 0;
                for (ub4 i = 0; i < nrows; ++i) {
                  bit_nulls += in.IsNull(i);
                  const bool null_length = rng.Below(4) == 0;
                  length_nulls += null_length;
                  StoreBytes(la.data() + 1 + i * lt.width,
                             null_length ? ~ub8{0} : rng.Below(ub8{1} << (8 * lt.width - 1)),
                             lt.width);
                }
                in.col.la_vxlmqx_col = la.data() + 1;
                AggregateColumn ag(true, true);
                // Counts near the top of the type, so that the integer ones wrap.
                const ub8 near_top = rng.Below(2) ? ~ub8{0} - rng.Below(nrows + 1) : rng.Next();
                if (ct.kind == Kind::kFloat) {
                  const double d = rng.Below(2) ? 16777216.0 : static_cast<double>(rng.Below(1000));
                  const float f = static_cast<float>(d);
                  if (ct.width == 4)
                    memcpy(ag.data, &f, 4);
                  else
                    memcpy(ag.data, &d, 8);
                } else {
                  StoreBytes(ag.data, near_top, ct.width);
                  if (ct.kind == Kind::kSigned) ag.data[ct.width - 1] &= 0x7f;
                }
                const ub4 nulls = !nullable ? 0 : varlen ? length_nulls : bit_nulls;
                ub1 want[8];
                ExpectedCount(ct, ag.data, nrows, nulls, want);
                ub1 rc = 9;
                EXPECT_EQ(AllocationsDuring([&] { rc = fn(&in.col, &ag.col, nrows); }), 0u);
                EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
                ASSERT_EQ(memcmp(ag.data, want, ct.width), 0);
                EXPECT_EQ(ag.data[ct.width], kOldByte);
                EXPECT_TRUE(ag.NullBit());  // a count's NULL mark is the start's business
                EXPECT_TRUE(ag.OtherNullBitsKept());
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(entry, 160u);
}

TEST(ScalarCount, FloatCountsLoseIncrementsPastTheirPrecision) {
  Registry r;
  SplitMix64 rng(1);
  InputColumn in(1, 1, 0, false, 0, rng);
  AggregateColumn ag(false);
  const float start = 16777216.0f;
  memcpy(ag.data, &start, 4);
  vxlmpr_ftag_ag_cnt_fp_get(&r.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_FLOAT, 0, 0)(
      &in.col, &ag.col, 1);
  float f;
  memcpy(&f, ag.data, 4);
  EXPECT_EQ(f, 16777216.0f);
  // A UB1 count over 300 rows wraps to 44; an SB1 count over 200 rows ends at -56.
  ag.data[0] = 0;
  vxlmpr_ftag_ag_cnt_fp_get(&r.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_UB1, 0, 0)(
      &in.col, &ag.col, 300);
  EXPECT_EQ(ag.data[0], 44);
  ag.data[0] = 0;
  vxlmpr_ftag_ag_cnt_fp_get(&r.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_SB1, 0, 0)(
      &in.col, &ag.col, 200);
  EXPECT_EQ(ag.data[0], 0xc8);
}

// ---- Floating point into integers, comparison types ----

TEST(AggregateSteps, FloatToIntegerFollowsTheOneTable) {
  using vxlmpr_agg::FloatToInt;
  EXPECT_EQ(FloatToInt<sb2>(3.99), 3);
  EXPECT_EQ(FloatToInt<sb2>(-3.99), -3);
  EXPECT_EQ(FloatToInt<sb4>(1e10f), std::numeric_limits<sb4>::min());
  EXPECT_EQ(FloatToInt<ub4>(1e10f), static_cast<ub4>(10000000000ull));
  EXPECT_EQ(FloatToInt<ub1>(std::nan("")), 0);
  EXPECT_EQ(FloatToInt<ub4>(-1.0), 4294967295u);
  EXPECT_EQ(FloatToInt<ub8>(-1.0), 18446744073709551615ull);
  EXPECT_EQ(FloatToInt<ub8>(9223372036854775808.0), 9223372036854775808ull);
  EXPECT_EQ(FloatToInt<ub8>(18446744073709551616.0), 0u);
  EXPECT_EQ(FloatToInt<ub8>(std::nan("")), 9223372036854775808ull);
  EXPECT_EQ(FloatToInt<sb8>(INFINITY), std::numeric_limits<sb8>::min());
  EXPECT_EQ(FloatToInt<sb8>(-9223372036854775808.0), std::numeric_limits<sb8>::min());
  EXPECT_EQ(FloatToInt<sb4>(-2147483648.9), std::numeric_limits<sb4>::min());
  EXPECT_EQ(FloatToInt<sb4>(2147483647.9), 2147483647);
  // The model agrees over a sweep of awkward values and every integer target.
  const double values[] = {
      0.0,     -0.0,    0.5,          -0.5,         255.9,         256.0,        -129.0,
      65535.5, 65536.0, 2147483647.5, 2147483648.0, -2147483649.0, 4294967296.5, 1e19,
      -1e19,   9.3e18,  1.8e19,       2e19,         INFINITY,      -INFINITY,    NAN};
  for (const TypeDesc &t : TypesOf({Kind::kUnsigned, Kind::kSigned})) {
    for (double d : values) {
      ub1 want[8], got[8];
      StoreWrapped(t, FloatToIntModel(t, d), want);
      switch (t.dtype) {
        case VXLMPR_DTYPE_UB1: {
          ub1 v = FloatToInt<ub1>(d);
          memcpy(got, &v, 1);
          break;
        }
        case VXLMPR_DTYPE_UB2: {
          ub2 v = FloatToInt<ub2>(d);
          memcpy(got, &v, 2);
          break;
        }
        case VXLMPR_DTYPE_UB4: {
          ub4 v = FloatToInt<ub4>(d);
          memcpy(got, &v, 4);
          break;
        }
        case VXLMPR_DTYPE_UB8: {
          ub8 v = FloatToInt<ub8>(d);
          memcpy(got, &v, 8);
          break;
        }
        case VXLMPR_DTYPE_SB1: {
          sb1 v = FloatToInt<sb1>(d);
          memcpy(got, &v, 1);
          break;
        }
        case VXLMPR_DTYPE_SB2: {
          sb2 v = FloatToInt<sb2>(d);
          memcpy(got, &v, 2);
          break;
        }
        case VXLMPR_DTYPE_SB4: {
          sb4 v = FloatToInt<sb4>(d);
          memcpy(got, &v, 4);
          break;
        }
        default: {
          sb8 v = FloatToInt<sb8>(d);
          memcpy(got, &v, 8);
          break;
        }
      }
      EXPECT_EQ(memcmp(want, got, t.width), 0) << "dtype " << t.dtype << " value " << d;
    }
  }
}

// A slot of 256 bytes or more has room for a one-byte length of 255, which is still the NULL
// marker: MIN over such slots replaces a NULL running slot and is never beaten by a NULL row.
TEST(AggregateSteps, AllOnesLengthIsNullInWideSlots) {
  const CHARSET_INFO *cs = vxlostr_get_charset_by_id(kBinary);
  ASSERT_NE(cs, nullptr);
  constexpr ub8 kWidth = 300;
  std::vector<ub1> running(kWidth, 'z'), null_row(kWidth, 'a'), row(kWidth, 0);
  running[0] = 255;
  null_row[0] = 255;
  row[0] = 3;
  memcpy(row.data() + 1, "abc", 3);
  using Step = vxlmpr_agg::PaddedMinMaxStep<ub1, false>;
  EXPECT_FALSE(vxlmpr_agg::SlotHoldsValue<ub1>(running.data(), kWidth));
  EXPECT_FALSE(Step::Apply(cs, kWidth, null_row.data(), running.data()));
  EXPECT_TRUE(Step::Apply(cs, kWidth, row.data(), running.data()));
  EXPECT_EQ(running, row);
  EXPECT_FALSE(Step::Apply(cs, kWidth, null_row.data(), running.data()));
  EXPECT_EQ(running, row);
}

TEST(AggregateSteps, NarrowingToFloatRoundsAndOverflowsToInfinity) {
  using vxlmpr_agg::NarrowToFloat;
  EXPECT_EQ(NarrowToFloat(-1e300), -INFINITY);
  EXPECT_EQ(NarrowToFloat(std::ldexp(1.0, 128) - std::ldexp(1.0, 104)), FLT_MAX);
  EXPECT_EQ(NarrowToFloat(std::ldexp(1.0, 128) - std::ldexp(1.0, 103)), INFINITY);
  EXPECT_EQ(NarrowToFloat(0.1), 0.1f);
  EXPECT_TRUE(std::isnan(NarrowToFloat(NAN)));
}

// The comparison type of every pair of the ten numeric types.
template <class A, class B, class C>
constexpr bool Is = std::is_same_v<vxlmpr_agg::CompareType<A, B>, C>;
static_assert(Is<ub1, ub2, sb4> && Is<ub1, sb1, sb4> && Is<sb4, sb2, sb4>);
static_assert(Is<ub4, sb1, ub4> && Is<sb4, ub4, ub4> && Is<ub1, ub4, ub4>);
static_assert(Is<ub4, sb8, sb8> && Is<sb8, ub1, sb8> && Is<sb8, ub8, ub8> && Is<ub8, sb1, ub8>);
static_assert(Is<ub8, float, float> && Is<sb8, float, float> && Is<float, ub1, float>);
static_assert(Is<float, double, double> && Is<ub8, double, double> && Is<double, sb1, double>);

// ---- MKCOL ----

std::vector<std::vector<ub1>> NumericSamples(const TypeDesc &t, SplitMix64 &rng) {
  std::vector<std::vector<ub1>> out;
  auto add_bits = [&](ub8 v) {
    std::vector<ub1> b(t.width);
    StoreBytes(b.data(), v, t.width);
    out.push_back(b);
  };
  if (t.kind == Kind::kFloat) {
    // clang-format off
    const double ds[] = {
        0.0, -0.0, 2.5, -2.7, 3.99, -3.99, 1e10, -1e10, 300.0, 65536.5, 4294967295.0, 1e19, -1e300,
        1e300, 3.5e38, INFINITY, -INFINITY, NAN, 9223372036854775808.0, 18446744073709551616.0};
    // clang-format on
    for (double d : ds) {
      std::vector<ub1> b(t.width);
      StoreFloating(t, d, b.data());
      out.push_back(b);
    }
    add_bits(0x7fc00001u);  // a NaN with a payload
  } else {
    for (ub8 v : {ub8{0}, ub8{1}, ~ub8{0}, ub8{300}, ub8{0x7f}, ub8{0x80}, ub8{0xff},
                  ub8{0x7fffffff}, ub8{0x80000000}, ub8{1} << 63, (ub8{1} << 63) - 1})
      add_bits(v);
  }
  for (int k = 0; k < 6; ++k) add_bits(rng.Next());
  return out;
}

TEST(ScalarMkcol, EveryCellStoresTheConvertedValueAndItsNullness) {
  Registry r;
  SplitMix64 rng(0x3C01);
  const auto types = TypesOf({Kind::kUnsigned, Kind::kSigned, Kind::kFloat});
  ub4 entry = 0;
  for (const TypeDesc &in_t : types) {
    for (const TypeDesc &ag_t : types) {
      for (ub4 nullable : {0u, 1u}) {
        const vxlmpr_ftag_ag_mkcol_fp fn =
            vxlmpr_ftag_ag_mkcol_fp_get(&r.reg, in_t.dtype, ag_t.dtype, nullable);
        ASSERT_EQ(fn, r.reg.vxlmpr_ftag_ag_mkcol_ctx->fp_vxlmpr_ftag_ag_mkcol_ctx[entry++]);
        for (const std::vector<ub1> &value : NumericSamples(in_t, rng)) {
          for (ub4 nrows : {0u, 1u, 7u}) {
            for (int null_case = 0; null_case < 3; ++null_case) {
              // 0: no NULLs; 1: NULLs but row 0 not NULL; 2: row 0 NULL.
              for (bool ag_nulls : {false, true}) {
                SCOPED_TRACE(testing::Message() << "in " << in_t.dtype << " ag " << ag_t.dtype
                                                << " rows " << nrows << " null case " << null_case);
                const ub4 start = static_cast<ub4>(rng.Below(20));
                InputColumn in(in_t.width, 1, start, null_case != 0, 0, rng);
                memcpy(in.row(0, in_t.width), value.data(), in_t.width);
                in.nulls.Set(start, null_case == 2);
                AggregateColumn ag(ag_nulls, rng.Below(2) != 0);
                const bool bit_before = ag.NullBit();
                std::vector<ub1> want(ag.data, ag.data + sizeof ag.data);
                bool want_bit = bit_before;
                if (null_case == 2) {
                  memset(want.data(), 0, ag_t.width);
                  if (nrows > 0 && ag_nulls) want_bit = true;
                } else if (nrows > 0) {
                  if (in_t.dtype == ag_t.dtype)
                    memcpy(want.data(), value.data(), ag_t.width);
                  else
                    StoreNum(ag_t, Decode(in_t, value.data()), want.data());
                  if (ag_nulls) want_bit = false;
                }
                ub1 rc = 9;
                EXPECT_EQ(AllocationsDuring([&] { rc = fn(&in.col, &ag.col, nrows); }), 0u);
                EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
                ASSERT_EQ(memcmp(ag.data, want.data(), sizeof ag.data), 0);
                EXPECT_EQ(ag.NullBit(), want_bit);
                EXPECT_TRUE(ag.OtherNullBitsKept());
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(entry, 200u);
}

}  // namespace

}  // namespace kernels_scalar_aggregate_test

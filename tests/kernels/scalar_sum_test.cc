// SUM without keys: every entry of vxlmpr_ftag_ag_sum through its lookup against a model
// written here: integer aggregates as exact integers wrapped to the type, with the overflow
// status; FLOAT sums rounded from exact double sums and DOUBLE sums from binary128 sums, one
// rounding per addition; decimals as integers with 10^36 taken off on overflow. The input tile
// is byte for byte unchanged after every call; refusing cells touch nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aggregate_model.h"
#include "aggregate_value_model.h"
#include "alloc_counter.h"

namespace kernels_scalar_sum_test {

namespace {

using namespace vxltest;

enum class Group { kInteger, kFloat, kDecimal, kRefused };
Group GroupOf(const TypeDesc &in, const TypeDesc &ag) {
  if (IsNumeric(in) && IsInteger(ag)) return Group::kInteger;
  if (IsNumeric(in) && ag.kind == Kind::kFloat) return Group::kFloat;
  if ((IsInteger(in) || in.kind == Kind::kDecimal) && ag.kind == Kind::kDecimal)
    return Group::kDecimal;
  return Group::kRefused;
}

TEST(ScalarSum, EveryCellAddsLikeTheModel) {
  Registry r;
  SplitMix64 rng(0x5A5A);
  const auto types = TypesOf({Kind::kUnsigned, Kind::kSigned, Kind::kFloat, Kind::kDecimal});
  ub4 entry = 0;
  for (const TypeDesc &in_t : types) {
    for (const TypeDesc &ag_t : types) {
      for (ub4 nullable : {0u, 1u}) {
        const vxlmpr_ftag_ag_sum_fp fn =
            vxlmpr_ftag_ag_sum_fp_get(&r.reg, in_t.dtype, ag_t.dtype, nullable);
        ASSERT_EQ(fn, r.reg.vxlmpr_ftag_ag_sum_ctx->fp_vxlmpr_ftag_ag_sum_ctx[entry]);
        const Group g = GroupOf(in_t, ag_t);
        // DSB32 sums stay inside the model's 128 bits; DSB16 ones overflow.
        const int limbs = ag_t.dtype == VXLMPR_DTYPE_DSB16 ? 4 : 3;
        for (int k = 0; k < 4; ++k) {
          const bool has_nulls = k & 1;
          const bool ag_nulls = rng.Below(4) != 0;
          const ub4 nrows = kRowCounts[(entry + k) % 6];
          const ub4 start = rng.Below(2) ? static_cast<ub4>(rng.Below(64)) : 65536u - 20;
          SCOPED_TRACE(testing::Message()
                       << "in " << in_t.dtype << " ag " << ag_t.dtype << " nullable " << nullable
                       << " rows " << nrows << " has_nulls " << has_nulls << " ag_nulls "
                       << ag_nulls);
          InputColumn in(in_t.width, nrows, start, has_nulls, 3, rng);
          for (ub4 i = 0; i < nrows; ++i) {
            const auto v = RandomSumValue(in_t, rng, limbs);
            memcpy(in.row(i, in_t.width), v.data(), in_t.width);
          }
          AggregateColumn ag(ag_nulls, rng.Below(2) != 0);
          const auto start_value = RandomSumValue(ag_t, rng, limbs);
          memcpy(ag.data, start_value.data(), ag_t.width);
          const FoldCall call = CallFold(fn, in, ag, nrows, g == Group::kRefused);
          if (g == Group::kRefused) continue;
          const ub1 rc = call.rc;
          const std::vector<ub1> &ag_before = call.ag_before;
          const bool bit_before = call.bit_before;
          // The model.
          const bool aggregate_null = !nullable && ag_nulls && bit_before;
          bool overflow = false;
          ub4 added = 0;
          std::vector<ub1> want = ag_before;
          i128 isum = g == Group::kDecimal ? DecimalValue(ag_before.data(), ag_t.width / 4)
                                           : Decode(ag_t, ag_before.data()).i;
          float fsum = 0;
          double dsum = 0;
          if (g == Group::kFloat) {
            if (ag_t.width == 4)
              memcpy(&fsum, ag_before.data(), 4);
            else
              memcpy(&dsum, ag_before.data(), 8);
          }
          const i128 kTen36 = i128{1000000000000000000} * 1000000000000000000;
          for (ub4 i = 0; i < nrows; ++i) {
            if (nullable && in.IsNull(i)) continue;
            ++added;
            const ub1 *p = in.row(i, in_t.width);
            const Num v = in_t.kind == Kind::kDecimal ? Num{false, 0, 0} : Decode(in_t, p);
            switch (g) {
              case Group::kInteger: {
                ub1 term[8];
                StoreNum(ag_t, v, term);
                const i128 exact = isum + Decode(ag_t, term).i;
                overflow |= exact < RangeMin(ag_t) || exact > RangeMax(ag_t);
                ub1 wrapped[8];
                StoreWrapped(ag_t, exact, wrapped);
                isum = Decode(ag_t, wrapped).i;
                break;
              }
              case Group::kFloat:
                if (ag_t.width == 4) {
                  const float x = v.is_float ? ToFloatModel(v.f) : static_cast<float>(v.i);
                  fsum = static_cast<float>(static_cast<double>(fsum) + static_cast<double>(x));
                  overflow |= !std::isfinite(fsum);
                } else {
                  const double x = v.is_float ? v.f : static_cast<double>(v.i);
                  dsum = static_cast<double>(static_cast<__float128>(dsum) +
                                             static_cast<__float128>(x));
                  overflow |= !std::isfinite(dsum);
                }
                break;
              case Group::kDecimal: {
                const i128 x = in_t.kind == Kind::kDecimal
                                   ? DecimalValue(p, std::min(in_t.width, ag_t.width) / 4)
                                   : v.i;
                isum += x;
                if (ag_t.width == 16 && (isum >= kTen36 || isum <= -kTen36)) {
                  overflow = true;
                  isum += isum > 0 ? -kTen36 : kTen36;
                }
                break;
              }
              case Group::kRefused:
                break;
            }
          }
          if (g == Group::kInteger) StoreWrapped(ag_t, isum, want.data());
          if (g == Group::kFloat) {
            if (ag_t.width == 4)
              memcpy(want.data(), &fsum, 4);
            else
              memcpy(want.data(), &dsum, 8);
            // Which NaN an addition gives is the hardware's choice: any NaN will do.
            if (std::isnan(ag_t.width == 4 ? fsum : dsum) && std::isnan(Decode(ag_t, ag.data).f))
              memcpy(want.data(), ag.data, ag_t.width);
          }
          if (g == Group::kDecimal) StoreDecimal(isum, want.data(), ag_t.width / 4);
          const bool reported = overflow && !(g == Group::kInteger && aggregate_null);
          EXPECT_EQ(rc, reported ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK);
          ASSERT_EQ(std::vector<ub1>(ag.data, ag.data + sizeof ag.data), want);
          const bool cleared = nullable && ag_nulls && (added > 0 || !has_nulls);
          EXPECT_EQ(ag.NullBit(), cleared ? false : bit_before);
          EXPECT_TRUE(ag.OtherNullBitsKept());
        }
        ++entry;
      }
    }
  }
  EXPECT_EQ(entry, 288u);
}

// The overflow rule of each kind of aggregate, one case each.
TEST(ScalarSum, OverflowPerType) {
  Registry r;
  SplitMix64 rng(3);
  struct Case {
    vxlmpr_dtype in, ag;
    ub4 nullable;
    std::vector<ub8> rows;  // bytes of each row, little-endian, in the input's width
    ub8 start;
    bool ag_null;  // the aggregate column has NULLs and its bit is set
    ub8 want;
    ub1 status;
  };
  const ub8 max8 = 0x7fffffffffffffffull;
  const double big = 1.7976931348623157e308;
  ub8 big_bits;
  memcpy(&big_bits, &big, 8);
  ub8 inf_bits;
  const double inf = INFINITY;
  memcpy(&inf_bits, &inf, 8);
  const Case cases[] = {
      {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB1, 0, {10, 10}, 250, false, 14, 1},
      {VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 0, {1}, max8, false, max8 + 1, 1},
      {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_SB1, 0, {200}, 0, false, 0xc8, 0},
      {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB8, 0, {0xff}, 5, false, 4, 1},
      {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB8, 0, {0xff}, 0, false, ~ub8{0}, 0},
      {VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_UB1, 0, {256}, 7, false, 7, 0},
      {VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB4, 0, {0xffffffff}, 1, true, 0, 0},  // NULL: not told
      {VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB4, 0, {0xffffffff}, 1, false, 0, 1},
      {VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB2, 0, {0x8000}, 0xffff, false, 0x7fff, 1},
      {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE, 0, {big_bits}, big_bits, true, inf_bits, 1},
  };
  for (const Case &c : cases) {
    const TypeDesc &it = *std::find_if(std::begin(kAllTypes), std::end(kAllTypes),
                                       [&](const TypeDesc &t) { return t.dtype == c.in; });
    const TypeDesc &at = *std::find_if(std::begin(kAllTypes), std::end(kAllTypes),
                                       [&](const TypeDesc &t) { return t.dtype == c.ag; });
    InputColumn in(it.width, static_cast<ub4>(c.rows.size()), 0, false, 0, rng);
    for (size_t i = 0; i < c.rows.size(); ++i) StoreBytes(in.row(i, it.width), c.rows[i], it.width);
    AggregateColumn ag(c.ag_null, true);
    StoreBytes(ag.data, c.start, at.width);
    const ub1 rc = vxlmpr_ftag_ag_sum_fp_get(&r.reg, c.in, c.ag, c.nullable)(
        &in.col, &ag.col, static_cast<ub4>(c.rows.size()));
    EXPECT_EQ(rc, c.status) << "in " << c.in << " ag " << c.ag << " start " << c.start;
    EXPECT_EQ(LoadBytes(ag.data, at.width),
              c.want & (at.width == 8 ? ~ub8{0} : (ub8{1} << (8 * at.width)) - 1));
  }
  // 36 nines plus 1 in a DSB16: 0 and OUT_OF_RANGE.
  InputColumn in(16, 1, 0, false, 0, rng);
  const sb4 one[4] = {1, 0, 0, 0}, nines[4] = {999999999, 999999999, 999999999, 999999999};
  memcpy(in.row(0, 16), one, 16);
  AggregateColumn ag(false);
  memcpy(ag.data, nines, 16);
  EXPECT_EQ(vxlmpr_ftag_ag_sum_fp_get(&r.reg, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16, 0)(
                &in.col, &ag.col, 1),
            VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  const sb4 zero[4] = {0, 0, 0, 0};
  EXPECT_EQ(memcmp(ag.data, zero, 16), 0);
}

// Long runs of 4- and 8-byte signed rows into an 8-byte sum near the ends of its range, each
// without NULLs and with a NULL vector (one row in 5 NULL, so that some words are whole and
// some mixed), against the exact sum: a run whose prefixes all stay in range, one that reaches
// an end exactly, one that leaves and comes back, one that leaves for good, rows at the ends.
// The lengths leave rows over after the runs' vector turns; each run sits at a position that is
// not a multiple of its row width (the tiles' data need not be aligned).
TEST(ScalarSum, LongRunsNearTheRangeEnds) {
  Registry r;
  SplitMix64 rng(11);
  const sb8 max8 = INT64_MAX, min8 = INT64_MIN;
  struct Case {
    vxlmpr_dtype in;
    sb8 start;
    std::vector<sb8> pattern;  // repeated over the rows
  };
  const Case cases[] = {
      {VXLMPR_DTYPE_SB8, 0, {1000, -7, 123456}},
      {VXLMPR_DTYPE_SB8, max8 - 64 * 50, {50}},
      {VXLMPR_DTYPE_SB8, min8 + 200, {-1}},
      {VXLMPR_DTYPE_SB8, max8 - 10, {20, -20}},
      {VXLMPR_DTYPE_SB8, max8 - 1000, {1000, 1000, -1999}},
      {VXLMPR_DTYPE_SB8, 0, {max8, min8, 1}},
      {VXLMPR_DTYPE_SB8, -5, {min8 / 2, min8 / 2}},
      // Rows whose lower halves read as negative 32-bit numbers, and whose upper halves are
      // -1, 0 or 1: the run's bound is taken from the upper halves alone.
      {VXLMPR_DTYPE_SB8, 0, {0xFFFFFFFFll, -0x100000000ll, 0x180000000ll, -1, 0x80000000ll}},
      {VXLMPR_DTYPE_SB8, max8 - 0xFFFFFFFFll * 40, {0xFFFFFFFFll}},
      {VXLMPR_DTYPE_SB8, min8 + 0x100000000ll * 40, {-0x100000000ll, 1}},
      // Large rows that never leave the range though the bound of the run does.
      {VXLMPR_DTYPE_SB8, 0, {sb8{1} << 55, -(sb8{1} << 55)}},
      {VXLMPR_DTYPE_SB4, max8 - (sb8{1} << 37), {INT32_MAX}},
      {VXLMPR_DTYPE_SB4, min8 + 100, {INT32_MIN, INT32_MAX}},
      {VXLMPR_DTYPE_SB4, 17, {-3, 9, INT32_MIN}},
  };
  for (const Case &c : cases) {
    const size_t width = c.in == VXLMPR_DTYPE_SB8 ? 8 : 4;
    // Runs of whole two-line turns, with one line and with rows left over after them.
    for (ub4 nrows : {16u, 23u, 64u, 200u, 4101u}) {
      for (ub4 nullable : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "in " << c.in << " start " << c.start << " rows "
                                        << nrows << " nullable " << nullable);
        InputColumn in(width, nrows, 3, nullable != 0, 5, rng);
        for (ub4 i = 0; i < nrows; ++i)
          StoreBytes(in.row(i, width), static_cast<ub8>(c.pattern[i % c.pattern.size()]), width);
        AggregateColumn ag(false);
        StoreBytes(ag.data, static_cast<ub8>(c.start), 8);
        const ub1 rc = vxlmpr_ftag_ag_sum_fp_get(&r.reg, c.in, VXLMPR_DTYPE_SB8, nullable)(
            &in.col, &ag.col, nrows);
        // The exact running sum, wrapped at each overflow as the kernel's adds wrap.
        __int128 sum = c.start;
        bool overflow = false;
        for (ub4 i = 0; i < nrows; ++i) {
          if (in.IsNull(i)) continue;
          sum += c.pattern[i % c.pattern.size()];
          if (sum > max8 || sum < min8) {
            overflow = true;
            sum = static_cast<sb8>(static_cast<ub8>(static_cast<unsigned __int128>(sum)));
          }
        }
        EXPECT_EQ(rc, overflow ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK);
        EXPECT_EQ(static_cast<sb8>(LoadBytes(ag.data, 8)), static_cast<sb8>(sum));
      }
    }
  }
}

}  // namespace

}  // namespace kernels_scalar_sum_test

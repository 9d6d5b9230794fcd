// SUM, MIN and MAX of one tile folded by the aggregation without keys and by the group-by
// aggregation into one group must leave the same value and status: the two families run the
// same row steps inside different walks (the scalar one adds runs of 16 rows or more at once and
// folds MIN and MAX of one integer type in four running values; the group-by one adds runs of 8
// consecutive rows at once, holds a repeated slot in a register and walks the identity list
// without reading it). Every type pair, both NULL flags, row counts around the runs and blocks,
// values small enough for the runs to be added whole and values near the ends, and a list that
// is the identity array or a copy of it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "aggregate_model.h"
#include "aggregate_value_model.h"
#include "kernel_framework/group_fold_loops.h"
#include "kernels/aggregate/scalar_aggregate.h"
#include "kernels/group_by/grpby_aggregate.h"

namespace kernels_aggregate_one_group_test {

namespace {

using namespace vxltest;

constexpr ub4 kCounts[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 129, 1000, 4101};
constexpr ub4 kBucket = 3;  // the group's slot; the slots beside it must stay as they were

struct Registries {
  vxlmpr_ctx_t reg{};
  Registries() {
    vxlmpr_ftag_ag_min_max_fp_init(&reg);
    vxlmpr_ftag_ag_sum_fp_init(&reg);
    vxlmpr_grpby_agg_min_max_fp_init(&reg);
    vxlmpr_grpby_agg_sum_fp_init(&reg);
  }
  ~Registries() {
    vxlmpr_ftag_ag_min_max_fp_destroy(&reg);
    vxlmpr_ftag_ag_sum_fp_destroy(&reg);
    vxlmpr_grpby_agg_min_max_fp_destroy(&reg);
    vxlmpr_grpby_agg_sum_fp_destroy(&reg);
  }
};

// A value of t: mode 0 small integers (or small reals), 1 the model's random values with their
// edges, 2 values near the top or the bottom of the type.
std::vector<ub1> Value(const TypeDesc &t, int mode, SplitMix64 &rng, int limbs) {
  if (mode == 1 || t.kind == Kind::kDecimal) return RandomSumValue(t, rng, limbs);
  std::vector<ub1> b(t.width, 0);
  if (t.kind == Kind::kFloat) {
    StoreFloating(t, static_cast<double>(static_cast<sb8>(rng.Below(2001)) - 1000) / 4, b.data());
    return b;
  }
  const ub8 bits = 8 * t.width;
  const bool is_signed = t.kind == Kind::kSigned;
  ub8 v;
  if (mode == 0) {
    v = rng.Below(1u << 20);
    if (is_signed && rng.Below(2)) v = ~v + 1;
  } else {
    const ub8 top =
        is_signed ? (ub8{1} << (bits - 1)) - 1 : (bits == 64 ? ~ub8{0} : (ub8{1} << bits) - 1);
    v = rng.Below(2) ? top - rng.Below(1u << 10)
                     : (is_signed ? top + 1 + rng.Below(1u << 10) : rng.Below(1u << 10));
  }
  StoreBytes(b.data(), v, t.width);
  return b;
}

// A hash-table aggregate column of 8 slots of `width` bytes at an odd address, every slot
// holding start, and its NULL vector: the group's bit as asked, the other bits set.
struct Slots {
  std::vector<ub1> data;
  ub1 nullbytes[2];
  vxlmqx_col_t col{};
  size_t width;
  Slots(size_t w, const std::vector<ub1> &start, bool has_nulls, bool null_bit)
      : data(8 * w + 1), width(w) {
    for (ub4 b = 0; b < 8; ++b) memcpy(slot(b), start.data(), w);
    nullbytes[0] = 0xff;
    nullbytes[1] = static_cast<ub1>(null_bit ? 0xff : ~(1u << kBucket));
    col.data_vxlmqx_col = data.data() + 1;
    col.has_nulls_vxlmqx_col = has_nulls;
    col.nullbitvec_vxlmqx_col = nullbytes + 2;
  }
  ub1 *slot(ub4 b) { return data.data() + 1 + size_t{b} * width; }
  bool NullBit() const { return (nullbytes[1] >> kBucket) & 1; }
};

// One tile through both families: the same value, status and (where both write it) NULL bit.
template <class ScalarFn, class GroupFn>
void Compare(const TypeDesc &in_t, const TypeDesc &ag_t, ub4 nullable, ScalarFn scalar,
             GroupFn group, bool sum, SplitMix64 &rng) {
  const int limbs = ag_t.dtype == VXLMPR_DTYPE_DSB16 ? 4 : 3;
  for (size_t ci = 0; ci < std::size(kCounts); ++ci) {
    const ub4 nrows = kCounts[ci];
    const int mode = static_cast<int>(ci % 3);
    const bool has_nulls = nullable != 0 && ci % 2 == 1;
    // A NULL start only where both walks clear it alike: a nullable kernel reading NULL bits.
    const bool ag_null = has_nulls && rng.Below(2) == 0;
    const bool copied_list = ci % 4 >= 2;
    SCOPED_TRACE(testing::Message()
                 << "in " << in_t.dtype << " ag " << ag_t.dtype << " nullable " << nullable
                 << " rows " << nrows << " mode " << mode << " has_nulls " << has_nulls
                 << " ag_null " << ag_null << " copied list " << copied_list);
    InputColumn in(in_t.width, nrows, static_cast<ub4>(rng.Below(64)), has_nulls, 4, rng);
    for (ub4 i = 0; i < nrows; ++i)
      memcpy(in.row(i, in_t.width), Value(in_t, mode, rng, limbs).data(), in_t.width);
    const std::vector<ub1> start =
        sum ? Value(ag_t, mode == 0 ? 0 : 2, rng, limbs) : RandomNumber(ag_t, rng);
    AggregateColumn ag(nullable != 0, ag_null);
    memcpy(ag.data, start.data(), ag_t.width);
    Slots slots(ag_t.width, start, nullable != 0, ag_null);
    const std::vector<ub4> buckets(nrows, kBucket);
    std::vector<ub2> list(vxlmpr_loop::kIdentityRows.begin(),
                          vxlmpr_loop::kIdentityRows.begin() + nrows);
    const ub2 *rows = copied_list ? list.data() : vxlmpr_loop::kIdentityRows.data();

    const ub1 rc_scalar = scalar(&in.col, &ag.col, nrows);
    const ub1 rc_group = group(&in.col, nrows, &slots.col, buckets.data(), rows);
    EXPECT_EQ(rc_group, rc_scalar);
    EXPECT_EQ(std::vector<ub1>(slots.slot(kBucket), slots.slot(kBucket) + ag_t.width),
              std::vector<ub1>(ag.data, ag.data + ag_t.width));
    if (has_nulls) {
      EXPECT_EQ(slots.NullBit(), ag.NullBit());
    }
    for (ub4 b = 0; b < 8; ++b) {
      if (b == kBucket) continue;
      ASSERT_EQ(std::vector<ub1>(slots.slot(b), slots.slot(b) + ag_t.width), start) << "slot " << b;
    }
  }
}

TEST(AggregateOneGroup, SumAddsAsWithoutKeys) {
  Registries r;
  SplitMix64 rng(0x0A6);
  const auto types = TypesOf({Kind::kUnsigned, Kind::kSigned, Kind::kFloat, Kind::kDecimal});
  for (const TypeDesc &in_t : types) {
    for (const TypeDesc &ag_t : types) {
      const bool refused = (in_t.kind == Kind::kDecimal && ag_t.kind != Kind::kDecimal) ||
                           (in_t.kind == Kind::kFloat && ag_t.kind == Kind::kDecimal);
      if (refused) continue;
      for (ub4 nullable : {0u, 1u})
        Compare(in_t, ag_t, nullable,
                vxlmpr_ftag_ag_sum_fp_get(&r.reg, in_t.dtype, ag_t.dtype, nullable),
                vxlmpr_grpby_agg_sum_fp_get(&r.reg, in_t.dtype, ag_t.dtype, nullable), true, rng);
    }
  }
}

TEST(AggregateOneGroup, MinAndMaxFoldAsWithoutKeys) {
  Registries r;
  SplitMix64 rng(0x313);
  const auto types = TypesOf({Kind::kUnsigned, Kind::kSigned, Kind::kFloat, Kind::kDecimal});
  for (const TypeDesc &in_t : types) {
    for (const TypeDesc &ag_t : types) {
      const bool refused = (in_t.kind == Kind::kDecimal && ag_t.kind != Kind::kDecimal) ||
                           (in_t.kind == Kind::kFloat && ag_t.kind == Kind::kDecimal) ||
                           vxlmpr_min_max_mixes_signedness(in_t.dtype, ag_t.dtype);
      if (refused) continue;
      for (const vxloqc_opt_type op : {VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX})
        for (ub4 nullable : {0u, 1u})
          Compare(in_t, ag_t, nullable,
                  vxlmpr_ftag_ag_min_max_fp_get(&r.reg, in_t.dtype, ag_t.dtype, op, nullable),
                  vxlmpr_grpby_agg_min_max_fp_get(&r.reg, in_t.dtype, ag_t.dtype, op, nullable),
                  false, rng);
    }
  }
}

}  // namespace

}  // namespace kernels_aggregate_one_group_test

// MIN and MAX without keys: every entry of vxlmpr_ftag_ag_min_max and of
// vxlmpr_ftag_ag_vlen_min_max through its lookup, folded over two tiles against models written
// here: the comparison-type table and the store rules over decoded numbers, decimals as
// integers, dictionary codes by code alone (and as unsigned integers into integers), strings in
// binary order and in an ASCII case-folding order with trailing spaces ignored (latin1_swedish_ci);
// NULL vectors at start indexes near 65536; refusing cells leave both columns alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "aggregate_model.h"
#include "aggregate_value_model.h"
#include "alloc_counter.h"
#include "padded_stack.h"
#include "types/string_bridge.h"

namespace kernels_scalar_min_max_test {

namespace {

using namespace vxltest;

using vxltest::PaddedStack;

enum class Group { kNumeric, kDecimal, kDict, kPadded, kRefused };
Group GroupOf(const TypeDesc &in, const TypeDesc &ag) {
  if (IsNumeric(in) && IsNumeric(ag)) return Group::kNumeric;
  if (IsPlainCode(in) && IsInteger(ag) && ag.width >= in.width) return Group::kNumeric;
  if ((IsInteger(in) || in.kind == Kind::kDecimal) && ag.kind == Kind::kDecimal)
    return Group::kDecimal;
  if (in.kind == Kind::kDict && in.dtype == ag.dtype) return Group::kDict;
  if (in.kind == Kind::kPadded && ag.kind == Kind::kPadded) return Group::kPadded;
  return Group::kRefused;
}

// One cell folded over two tiles, against the model.
void CheckCell(vxlmpr_ftag_ag_min_max_fp fn, const TypeDesc &in_t, const TypeDesc &ag_t, bool max,
               bool nullable, bool has_nulls, ub4 cell, SplitMix64 &rng) {
  const Group g = GroupOf(in_t, ag_t);
  const ub4 collation = rng.Below(2) ? kBinary : kLatin1CaseInsensitive;
  const size_t L = in_t.width;
  const size_t slot = g == Group::kPadded ? L + 6 : in_t.width;  // padded: W bytes a slot
  PaddedStack stack(static_cast<ub4>(8 * slot - 5), static_cast<ub4>(L), collation);
  const bool ag_nulls = nullable && rng.Below(4) != 0;
  AggregateColumn ag(ag_nulls, true);
  // The aggregate's start.
  size_t ag_bytes = g == Group::kPadded ? slot : ag_t.width;
  std::vector<ub1> a(ag_bytes);
  if (g == Group::kDecimal)
    a = RandomDecimal(ag_t, rng);
  else if (g == Group::kPadded) {
    StoreBytes(a.data(), ~ub8{0}, L);
  } else if (g != Group::kRefused) {
    a = RandomNumber(
        ag_t.kind == Kind::kDict ? TypeDesc{ag_t.dtype, Kind::kUnsigned, ag_t.width, 0} : ag_t,
        rng);
  }
  memcpy(ag.data, a.data(), a.size());
  bool want_null = true;
  for (int tile = 0; tile < 2; ++tile) {
    const ub4 nrows = kRowCounts[(cell + tile + (has_nulls ? 3 : 0)) % 6];
    const ub4 start = rng.Below(2) ? static_cast<ub4>(rng.Below(16)) : 65536u - 8;
    InputColumn in(slot, nrows, start, has_nulls, 3, rng);
    in.col.encstack_vxlmqx_col = stack.ehs();
    for (ub4 i = 0; i < nrows; ++i) {
      ub1 *p = in.row(i, slot);
      if (g == Group::kDecimal && in_t.kind == Kind::kDecimal) {
        const auto v = RandomDecimal(in_t, rng);
        memcpy(p, v.data(), slot);
      } else if (g == Group::kPadded) {
        const std::string s = RandomString(rng, slot - L);
        memset(p, 'z', slot);
        StoreBytes(p, s.size(), L);
        memcpy(p + L, s.data(), s.size());
        if (rng.Below(9) == 0) StoreBytes(p, rng.Below(2) ? ~ub8{0} : slot - L + 1, L);  // unfit
      } else {
        const auto v = RandomNumber(
            in_t.kind == Kind::kDict ? TypeDesc{in_t.dtype, Kind::kUnsigned, in_t.width, 0} : in_t,
            rng);
        memcpy(p, v.data(), slot);
        if (in_t.kind == Kind::kDict && rng.Below(3) == 0 && i > 0)
          memcpy(p, in.row(i - 1, slot), in_t.code_width);  // equal code, other subcode
      }
    }
    const FoldCall call = CallFold(fn, in, ag, nrows, g == Group::kRefused);
    if (g == Group::kRefused) return;
    EXPECT_EQ(call.rc, VXLMPR_DTYPE_RET_OK);
    // The model.
    bool took = false;
    for (ub4 i = 0; i < nrows; ++i) {
      if (nullable && in.IsNull(i)) continue;
      const ub1 *p = in.row(i, slot);
      switch (g) {
        case Group::kNumeric: {
          took = true;
          const Ct ct = CompareTypeModel(CodeInteger(in_t), ag_t);
          const Num v = Decode(CodeInteger(in_t), p);
          if (Beats(max, InCompareType(v, ct), InCompareType(Decode(ag_t, a.data()), ct)))
            StoreNum(ag_t, v, a.data());
          break;
        }
        case Group::kDecimal: {
          took = true;
          i128 v = in_t.kind == Kind::kDecimal
                       ? DecimalValue(p, std::min(in_t.width, ag_t.width) / 4)
                       : Decode(in_t, p).i;
          const i128 held = DecimalValue(a.data(), ag_t.width / 4);
          if (max ? v > held : v < held) StoreDecimal(v, a.data(), ag_t.width / 4);
          break;
        }
        case Group::kDict: {
          took = true;
          if (max ? LoadBytes(p, in_t.code_width) > LoadBytes(a.data(), in_t.code_width)
                  : LoadBytes(p, in_t.code_width) < LoadBytes(a.data(), in_t.code_width))
            memcpy(a.data(), p, in_t.width);
          break;
        }
        case Group::kPadded: {
          const ub8 len = LoadBytes(p, L);
          if (len > slot - L) break;
          took = true;
          const ub8 held = LoadBytes(a.data(), L);
          if (held > slot - L) {
            memcpy(a.data(), p, slot);
            break;
          }
          const int c =
              CompareModel(collation, std::string(reinterpret_cast<const char *>(p + L), len),
                           std::string(reinterpret_cast<const char *>(a.data() + L), held));
          if (max ? c > 0 : c < 0) memcpy(a.data(), p, slot);
          break;
        }
        case Group::kRefused:
          break;
      }
    }
    // A nullable kernel clears the NULL bit once a row took part, at once without NULLs.
    if (nullable && ag_nulls && (took || (nrows == 0 && !has_nulls))) want_null = false;
    ASSERT_EQ(memcmp(ag.data, a.data(), a.size()), 0)
        << "in " << in_t.dtype << " ag " << ag_t.dtype << " max " << max << " nullable " << nullable
        << " tile " << tile << " rows " << nrows;
    for (size_t k = a.size(); k < sizeof ag.data; ++k) ASSERT_EQ(ag.data[k], kOldByte);
    EXPECT_EQ(ag.NullBit(), nullable && ag_nulls ? want_null : true);
    EXPECT_TRUE(ag.OtherNullBitsKept());
  }
}

TEST(ScalarMinMax, EveryCellFoldsTwoTilesLikeTheModel) {
  Registry r;
  // The character-set registry readies a collation (and allocates) on its first use.
  ASSERT_NE(vxlostr_get_charset_by_id(kBinary), nullptr);
  ASSERT_NE(vxlostr_get_charset_by_id(kLatin1CaseInsensitive), nullptr);
  SplitMix64 rng(0x313A);
  const auto types = TypesOf(
      {Kind::kUnsigned, Kind::kSigned, Kind::kFloat, Kind::kDecimal, Kind::kDict, Kind::kPadded});
  ASSERT_EQ(types.size(), 29u);
  ub4 entry = 0;
  for (const TypeDesc &in_t : types) {
    for (const TypeDesc &ag_t : types) {
      for (vxloqc_opt_type comp : {VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX}) {
        for (ub4 nullable : {0u, 1u}) {
          const vxlmpr_ftag_ag_min_max_fp fn =
              vxlmpr_ftag_ag_min_max_fp_get(&r.reg, in_t.dtype, ag_t.dtype, comp, nullable);
          ASSERT_EQ(fn, r.reg.vxlmpr_ftag_ag_min_max_ctx->fp_vxlmpr_ftag_ag_min_max_ctx[entry]);
          for (bool has_nulls : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "in " << in_t.dtype << " ag " << ag_t.dtype << " comp " << comp
                         << " nullable " << nullable << " has_nulls " << has_nulls);
            CheckCell(fn, in_t, ag_t, comp == VXLOQC_OPT_TYPE_MX, nullable != 0, has_nulls, entry,
                      rng);
            if (HasFatalFailure()) return;
          }
          ++entry;
        }
      }
    }
  }
  EXPECT_EQ(entry, 3364u);
}

TEST(ScalarMinMax, EdgeCasesOfTheFixedWidthKernels) {
  Registry r;
  SplitMix64 rng(7);
  auto get = [&](vxlmpr_dtype a, vxlmpr_dtype b, vxloqc_opt_type op, ub4 n) {
    return vxlmpr_ftag_ag_min_max_fp_get(&r.reg, a, b, op, n);
  };
  // +0.0 then -0.0 under MIN keeps +0.0; an infinity reaches a floating aggregate.
  {
    InputColumn in(4, 3, 0, false, 0, rng);
    const float rows[] = {0.0f, -0.0f, -INFINITY};
    memcpy(in.row(0, 4), rows, sizeof rows);
    AggregateColumn ag(false);
    vxlmpr_ftag_ag_init_fp_get(&r.reg, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_MN, 0, 0)(&ag.col);
    get(VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_MN, 0)(&in.col, &ag.col, 2);
    float f;
    memcpy(&f, ag.data, 4);
    EXPECT_EQ(f, 0.0f);
    EXPECT_FALSE(std::signbit(f));
    get(VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_MN, 0)(&in.col, &ag.col, 3);
    memcpy(&f, ag.data, 4);
    EXPECT_EQ(f, -INFINITY);
  }
  // MIN over +infinity only ends at +infinity, not at the largest finite value.
  {
    InputColumn in(8, 1, 0, false, 0, rng);
    const double inf = INFINITY;
    memcpy(in.row(0, 8), &inf, 8);
    AggregateColumn ag(true, false);
    vxlmpr_ftag_ag_init_fp_get(&r.reg, VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_MN, 1, 0)(&ag.col);
    EXPECT_TRUE(ag.NullBit());
    get(VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_MN, 1)(&in.col, &ag.col, 1);
    double d;
    memcpy(&d, ag.data, 8);
    EXPECT_EQ(d, INFINITY);
    EXPECT_FALSE(ag.NullBit());
  }
  // A padded kernel under an unknown collation folds nothing.
  {
    PaddedStack stack(64, 1, 2047);
    InputColumn in(8, 1, 0, false, 0, rng);
    in.col.encstack_vxlmqx_col = stack.ehs();
    in.row(0, 8)[0] = 1;
    AggregateColumn ag(true, true);
    ag.data[0] = 0xff;
    EXPECT_EQ(get(VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLOQC_OPT_TYPE_MN,
                  1)(&in.col, &ag.col, 1),
              VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(ag.data[0], 0xff);
    EXPECT_TRUE(ag.NullBit());
  }
  // Table positions go by value, not by enumerator order.
  const auto *t = r.reg.vxlmpr_ftag_ag_min_max_ctx->fp_vxlmpr_ftag_ag_min_max_ctx;
  EXPECT_EQ(get(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_MN, 0), t[1200]);
  EXPECT_EQ(get(VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB32, VXLOQC_OPT_TYPE_MX, 0), t[858]);
  EXPECT_EQ(t[3246], t[3234]);  // a padded kernel ignores the aggregate's length width
  EXPECT_EQ(get(VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_MN, 0), nullptr);
  EXPECT_EQ(get(VXLMPR_DTYPE_END, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_MN, 0), nullptr);
}

// Every pair of integer types, rows 1 and 5 (which each type holds) folded from the aggregate's
// start value: MIN and MAX give 1 and 5 except for the pairs the operators refuse, unsigned
// rows into a signed aggregate compared as unsigned bit patterns, where one of them does not.
TEST(ScalarMinMax, SignednessMixesThatMisorderTheStartValueAreTheFlaggedOnes) {
  Registry r;
  SplitMix64 rng(11);
  const std::pair<vxlmpr_dtype, size_t> ints[] = {
      {VXLMPR_DTYPE_UB1, 1}, {VXLMPR_DTYPE_UB2, 2}, {VXLMPR_DTYPE_UB4, 4}, {VXLMPR_DTYPE_UB8, 8},
      {VXLMPR_DTYPE_SB1, 1}, {VXLMPR_DTYPE_SB2, 2}, {VXLMPR_DTYPE_SB4, 4}, {VXLMPR_DTYPE_SB8, 8}};
  for (const auto &[in_t, in_w] : ints) {
    for (const auto &[ag_t, ag_w] : ints) {
      bool values = true;
      for (const vxloqc_opt_type op : {VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX}) {
        InputColumn in(in_w, 2, 0, false, 0, rng);
        const ub8 rows[] = {1, 5};
        for (ub4 i = 0; i < 2; i++) memcpy(in.row(i, in_w), &rows[i], in_w);
        AggregateColumn ag(false);
        vxlmpr_ftag_ag_init_fp_get(&r.reg, ag_t, op, 0, 0)(&ag.col);
        vxlmpr_ftag_ag_min_max_fp_get(&r.reg, in_t, ag_t, op, 0)(&in.col, &ag.col, 2);
        ub8 got = 0;
        memcpy(&got, ag.data, ag_w);
        values = values && got == (op == VXLOQC_OPT_TYPE_MN ? 1u : 5u);
      }
      EXPECT_EQ(vxlmpr_min_max_mixes_signedness(in_t, ag_t), !values) << in_t << " into " << ag_t;
    }
  }
}

// ---- Variable-length strings ----

TEST(ScalarVlenMinMax, EveryCellFoldsStringsUnderTheCollation) {
  Registry r;
  SplitMix64 rng(0x71E5);
  const auto widths = TypesOf({Kind::kVlen});
  ub4 entry = 0;
  for (const TypeDesc &lt1 : widths) {
    for (const TypeDesc &lt2 : widths) {
      for (vxloqc_opt_type clause : {VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX}) {
        for (ub4 has_nulls : {0u, 1u}) {
          const vxlmpr_ftag_ag_vlen_min_max_fp fn =
              vxlmpr_ftag_ag_vlen_min_max_fp_get(&r.reg, lt1.dtype, lt2.dtype, clause, has_nulls);
          ASSERT_EQ(
              fn,
              r.reg.vxlmpr_ftag_ag_vlen_min_max_ctx->fp_vxlmpr_ftag_ag_vlen_min_max_ctx[entry++]);
          const bool max = clause == VXLOQC_OPT_TYPE_MX;
          const size_t L = lt1.width;
          for (ub4 collation : {kBinary, kLatin1CaseInsensitive}) {
            const CHARSET_INFO *cs = vxlostr_get_charset_by_id(collation);
            ASSERT_NE(cs, nullptr);
            // The aggregate: NULL (all-ones length) or holding a string.
            ub1 agg_data[64];
            ub1 agg_la[8];
            bool have = rng.Below(2) != 0;
            std::string best = have ? RandomString(rng, 5) : std::string();
            memset(agg_data, 0xee, sizeof agg_data);
            memcpy(agg_data, best.data(), best.size());
            StoreBytes(agg_la, have ? best.size() : ~ub8{0}, L);
            vxlmqx_col_t ag{};
            ag.data_vxlmqx_col = agg_data;
            ag.la_vxlmqx_col = agg_la;
            for (ub4 nrows : kRowCounts) {
              std::vector<ub1> la(nrows * L + 1), data(1);
              std::vector<std::string> rows(nrows);
              std::vector<bool> null(nrows);
              for (ub4 i = 0; i < nrows; ++i) {
                null[i] = rng.Below(4) == 0;
                rows[i] = RandomString(rng, 6);
                StoreBytes(la.data() + 1 + i * L, null[i] ? ~ub8{0} : rows[i].size(), L);
                if (!null[i]) data.insert(data.end(), rows[i].begin(), rows[i].end());
              }
              vxlmqx_col_t in{};
              in.la_vxlmqx_col = la.data() + 1;
              in.data_vxlmqx_col = data.data() + 1;
              in.charset_vxlmqx_col = cs;
              in.has_nulls_vxlmqx_col = has_nulls;
              const std::vector<ub1> data_before = data, agg_before(agg_data, agg_data + 64);
              const std::vector<ub1> la_before(agg_la, agg_la + 8);
              ub1 rc = 9;
              EXPECT_EQ(AllocationsDuring([&] { rc = fn(&in, &ag, nrows); }), 0u);
              EXPECT_EQ(data, data_before);
              if (lt1.dtype != lt2.dtype) {
                EXPECT_EQ(rc, VXLMPR_DTYPE_RET_ERROR);
                EXPECT_EQ(std::vector<ub1>(agg_data, agg_data + 64), agg_before);
                EXPECT_EQ(std::vector<ub1>(agg_la, agg_la + 8), la_before);
                continue;
              }
              EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
              for (ub4 i = 0; i < nrows; ++i) {
                if (null[i]) continue;
                if (!have || (max ? CompareModel(collation, rows[i], best) > 0
                                  : CompareModel(collation, rows[i], best) < 0)) {
                  best = rows[i];
                  have = true;
                }
              }
              SCOPED_TRACE(testing::Message() << "latype " << lt1.dtype << " clause " << clause
                                              << " collation " << collation << " rows " << nrows);
              if (!have) {
                EXPECT_EQ(LoadBytes(agg_la, L), LoadBytes(la_before.data(), L));
                continue;
              }
              ASSERT_EQ(LoadBytes(agg_la, L), best.size());
              ASSERT_EQ(std::string(reinterpret_cast<char *>(agg_data), best.size()), best);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(entry, 64u);
}

}  // namespace

}  // namespace kernels_scalar_min_max_test

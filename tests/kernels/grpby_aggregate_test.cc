// Group-by MIN, MAX and SUM: every entry of vxlmpr_grpby_agg_min_max and vxlmpr_grpby_agg_sum
// through its lookup, folded over two tiles whose row lists name buckets several times, in
// random orders, against the value models of the aggregates without keys
// (aggregate_value_model.h) applied entry by entry to a model hash table; then the cases of
// the group-by rules one by one. Rows the list does not name, and NULL rows of nullable
// kernels, carry bucket numbers far outside the table, so a kernel that read them would fault.
#include "kernels/group_by/grpby_aggregate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "aggregate_model.h"
#include "aggregate_value_model.h"
#include "alloc_counter.h"
#include "kernel_framework/kernel_family.h"
#include "kernels/registry/kernel_registry_module.h"
#include "padded_stack.h"
#include "types/string_bridge.h"

namespace kernels_grpby_aggregate_test {

namespace {

using namespace vxltest;

constexpr ub4 kBuckets = 7;
constexpr ub4 kFarBucket = 0xFFFFFFFFu;
const ub1 kAllOnes[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

struct GroupRegistry {
  vxlmpr_ctx_t reg{};
  GroupRegistry() {
    vxlmpr_grpby_agg_min_max_fp_init(&reg);
    vxlmpr_grpby_agg_sum_fp_init(&reg);
  }
  ~GroupRegistry() {
    vxlmpr_grpby_agg_min_max_fp_destroy(&reg);
    vxlmpr_grpby_agg_sum_fp_destroy(&reg);
  }
};

// A hash-table aggregate column: nb slots of `slot` bytes at an odd address; its NULL vector
// has the buckets' bits set (as the start values leave them) and random bits past them.
struct HashColumn {
  size_t slot;
  std::vector<ub1> bytes;
  BackwardBits nulls;
  vxlmqx_col_t col{};
  HashColumn(size_t slot_bytes, ub4 nb, bool has_nulls, SplitMix64 &rng)
      : slot(slot_bytes), bytes(slot_bytes * nb + 1), nulls(nb + 16, 1, 2, rng) {
    for (ub4 b = 0; b < nb; ++b) nulls.Set(b, true);
    col.data_vxlmqx_col = bytes.data() + 1;
    col.has_nulls_vxlmqx_col = has_nulls;
    col.nullbitvec_vxlmqx_col = nulls.anchor();
  }
  ub1 *at(ub4 b) { return bytes.data() + 1 + b * slot; }
};

// One tile's row list: a random subset of the rows in random order, and the bucket of every
// listed row; unlisted rows (and, with `far_nulls`, listed NULL rows) get kFarBucket.
struct RowList {
  std::vector<ub2> rows;
  std::vector<ub4> buckets;
};
// The forms of a row list: a shuffled part of the rows, each of its own bucket; the same with
// buckets in runs; every row in order with buckets in long runs (a tile's rows all rechecked,
// keyed by a column that follows the row order), which the kernels may read a run at a time.
enum class ListForm { kScattered, kRuns, kOrderedRuns };

RowList MakeList(ub4 nrows, ub4 nb, const InputColumn &in, bool far_nulls, SplitMix64 &rng,
                 ListForm form = ListForm::kScattered) {
  RowList l;
  l.buckets.assign(nrows + 1, kFarBucket);
  for (ub4 r = 0; r < nrows; ++r)
    if (form == ListForm::kOrderedRuns || rng.Below(4) != 0) l.rows.push_back(static_cast<ub2>(r));
  if (form != ListForm::kOrderedRuns)
    for (size_t i = l.rows.size(); i > 1; --i) std::swap(l.rows[i - 1], l.rows[rng.Below(i)]);
  // In runs: most entries take the bucket of the entry before them (a key that follows the row
  // order), which the kernels fold with the bucket's value held.
  const ub4 change = form == ListForm::kOrderedRuns ? 24 : 5;
  ub4 prev = static_cast<ub4>(rng.Below(nb));
  for (ub2 r : l.rows) {
    if (form == ListForm::kScattered || rng.Below(change) == 0)
      prev = static_cast<ub4>(rng.Below(nb));
    if (!(far_nulls && in.IsNull(r))) l.buckets[r] = prev;
  }
  l.rows.push_back(0xFFFF);  // the terminator the kernels do not read
  return l;
}

// A kernel call on one tile: nothing allocated, the input, list and buckets unchanged; a
// refused cell returns ERROR and leaves the column, values and NULL bits, as it was.
template <class Fn>
ub1 CallGroupFold(Fn fn, InputColumn &in, RowList &list, HashColumn &ht, bool refused) {
  const std::vector<ub1> input_before = in.bytes, ht_before = ht.bytes, nulls_before = ht.nulls.buf;
  const std::vector<ub2> rows_before = list.rows;
  const std::vector<ub4> buckets_before = list.buckets;
  ub1 rc = 9;
  const ub4 n = static_cast<ub4>(list.rows.size() - 1);
  EXPECT_EQ(AllocationsDuring(
                [&] { rc = fn(&in.col, n, &ht.col, list.buckets.data(), list.rows.data()); }),
            0u);
  EXPECT_EQ(in.bytes, input_before);
  EXPECT_EQ(list.rows, rows_before);
  EXPECT_EQ(list.buckets, buckets_before);
  if (refused) {
    EXPECT_EQ(rc, VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(ht.bytes, ht_before);
    EXPECT_EQ(ht.nulls.buf, nulls_before);
  }
  return rc;
}

// The buckets' NULL bits are `want`; every other bit of the vector is as it was (`before`).
void ExpectBits(const HashColumn &ht, const std::vector<bool> &want, const std::vector<ub1> &before,
                ub4 nb) {
  for (ub4 b = 0; b < nb; ++b) EXPECT_EQ(ht.nulls.Bit(b), want[b]) << "bucket " << b;
  BackwardBits probe = ht.nulls;
  for (ub4 b = 0; b < nb; ++b) probe.Set(b, false);
  std::vector<ub1> was = before;
  BackwardBits was_bits = ht.nulls;
  was_bits.buf = was;
  for (ub4 b = 0; b < nb; ++b) was_bits.Set(b, false);
  EXPECT_EQ(probe.buf, was_bits.buf) << "a NULL bit past the buckets changed";
}

// ---- MIN and MAX ----

enum class Group { kNumeric, kDecimal, kDict, kPadded, kRefused };
Group GroupOf(const TypeDesc &in, const TypeDesc &ag) {
  if (IsNumeric(in) && (IsNumeric(ag) || ag.kind == Kind::kPadded)) return Group::kNumeric;
  if (IsPlainCode(in) && IsInteger(ag) && ag.width >= in.width) return Group::kNumeric;
  if ((IsInteger(in) || in.kind == Kind::kDecimal) && ag.kind == Kind::kDecimal)
    return Group::kDecimal;
  if (in.kind == Kind::kDict && in.dtype == ag.dtype) return Group::kDict;
  if (in.kind == Kind::kPadded && ag.kind == Kind::kPadded) return Group::kPadded;
  return Group::kRefused;
}

// The unsigned type of a padded type's length width, as numeric inputs see such a slot.
TypeDesc SlotType(const TypeDesc &ag) {
  if (ag.kind != Kind::kPadded) return ag;
  return TypesOf({Kind::kUnsigned})[ag.width == 1 ? 0 : ag.width == 2 ? 1 : ag.width == 4 ? 2 : 3];
}
TypeDesc AsCode(const TypeDesc &t) {
  return t.kind == Kind::kDict ? TypeDesc{t.dtype, Kind::kUnsigned, t.width, 0} : t;
}

void CheckMinMaxCell(vxlmpr_grpby_agg_min_max_fp fn, const TypeDesc &in_t, const TypeDesc &ag_t,
                     bool max, bool nullable, bool has_nulls, ub4 cell, SplitMix64 &rng) {
  const Group g = GroupOf(in_t, ag_t);
  const TypeDesc slot_t = SlotType(ag_t);
  const ub4 collation = rng.Below(2) ? kBinary : kLatin1CaseInsensitive;
  const size_t L = in_t.width;
  const size_t in_w = g == Group::kPadded ? L + 6 : in_t.width;
  const size_t slot_w = g == Group::kPadded ? in_w : g == Group::kRefused ? 8 : slot_t.width;
  PaddedStack stack(static_cast<ub4>(8 * in_w - 5), static_cast<ub4>(L), collation);
  const bool ht_nulls = rng.Below(4) != 0;
  HashColumn ht(slot_w, kBuckets, ht_nulls, rng);
  for (ub4 b = 0; b < kBuckets; ++b) {
    ub1 *s = ht.at(b);
    std::vector<ub1> v(slot_w, 0x5c);
    if (g == Group::kDecimal) {
      v = RandomDecimal(slot_t, rng);
    } else if (g == Group::kPadded) {
      if (rng.Below(2)) {
        StoreBytes(v.data(), ~ub8{0}, L);
      } else {
        const std::string str = RandomString(rng, slot_w - L);
        StoreBytes(v.data(), str.size(), L);
        memcpy(v.data() + L, str.data(), str.size());
      }
    } else if (g != Group::kRefused) {
      v = RandomNumber(AsCode(slot_t), rng);
    }
    memcpy(s, v.data(), slot_w);
  }
  std::vector<ub1> want = ht.bytes;
  std::vector<bool> want_null(kBuckets, true);
  auto slot_of = [&](ub4 b) { return want.data() + 1 + b * slot_w; };
  for (int tile = 0; tile < 2; ++tile) {
    const ub4 nrows = kRowCounts[(cell + tile + (has_nulls ? 3 : 0)) % 5];  // up to 65 rows
    const ub4 start = rng.Below(2) ? static_cast<ub4>(rng.Below(16)) : 65536u - 8;
    InputColumn in(in_w, nrows, start, has_nulls, 3, rng);
    in.col.encstack_vxlmqx_col = stack.ehs();
    for (ub4 i = 0; i < nrows; ++i) {
      ub1 *p = in.row(i, in_w);
      if (g == Group::kDecimal && in_t.kind == Kind::kDecimal) {
        const auto v = RandomDecimal(in_t, rng);
        memcpy(p, v.data(), in_w);
      } else if (g == Group::kPadded) {
        const std::string s = RandomString(rng, in_w - L);
        memset(p, 'z', in_w);
        StoreBytes(p, s.size(), L);
        memcpy(p + L, s.data(), s.size());
        if (rng.Below(9) == 0) StoreBytes(p, rng.Below(2) ? ~ub8{0} : in_w - L + 1, L);  // unfit
      } else {
        const auto v = RandomNumber(AsCode(in_t), rng);
        memcpy(p, v.data(), in_w);
        if (in_t.kind == Kind::kDict && rng.Below(3) == 0 && i > 0)
          memcpy(p, in.row(i - 1, in_w), in_t.code_width);  // equal code, other subcode
      }
    }
    const bool reads_nulls = nullable && has_nulls;
    RowList list = MakeList(nrows, kBuckets, in, reads_nulls, rng);
    const std::vector<ub1> nulls_before = ht.nulls.buf;
    const ub1 rc = CallGroupFold(fn, in, list, ht, g == Group::kRefused);
    if (g == Group::kRefused) return;
    EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
    // The model, entry by entry.
    for (size_t e = 0; e + 1 < list.rows.size(); ++e) {
      const ub4 r = list.rows[e];
      if (reads_nulls && in.IsNull(r)) continue;
      const ub4 b = list.buckets[r];
      const ub1 *p = in.row(r, in_w);
      ub1 *a = slot_of(b);
      bool folded = true;
      switch (g) {
        case Group::kNumeric: {
          const Ct ct = CompareTypeModel(CodeInteger(in_t), slot_t);
          const Num v = Decode(CodeInteger(in_t), p);
          if (Beats(max, InCompareType(v, ct), InCompareType(Decode(slot_t, a), ct)))
            StoreNum(slot_t, v, a);
          break;
        }
        case Group::kDecimal: {
          const i128 v = in_t.kind == Kind::kDecimal
                             ? DecimalValue(p, std::min(in_t.width, ag_t.width) / 4)
                             : Decode(in_t, p).i;
          const i128 held = DecimalValue(a, ag_t.width / 4);
          if (max ? v > held : v < held) StoreDecimal(v, a, ag_t.width / 4);
          break;
        }
        case Group::kDict: {
          const ub8 v = LoadBytes(p, in_t.code_width), held = LoadBytes(a, in_t.code_width);
          if (max ? v > held : v < held) memcpy(a, p, in_t.width);
          break;
        }
        case Group::kPadded: {
          const ub8 len = LoadBytes(p, L);
          if (len > slot_w - L) {
            folded = false;  // skipped as NULL
            break;
          }
          const ub8 held = LoadBytes(a, L);
          int c = -2;
          if (held <= slot_w - L && held != LoadBytes(kAllOnes, L))
            c = CompareModel(collation, std::string(reinterpret_cast<const char *>(p + L), len),
                             std::string(reinterpret_cast<const char *>(a + L), held));
          if (c == -2 || (max ? c > 0 : c < 0)) {
            memcpy(a + L, p + L, len);
            StoreBytes(a, len, L);
          }
          break;
        }
        case Group::kRefused:
          break;
      }
      if (reads_nulls && folded) want_null[b] = false;
    }
    if (!reads_nulls)
      for (size_t e = 0; e + 1 < list.rows.size(); ++e)
        want_null[list.buckets[list.rows[e]]] = false;
    ASSERT_EQ(ht.bytes, want) << "tile " << tile << " rows " << nrows << " listed "
                              << list.rows.size() - 1;
    std::vector<bool> bits = want_null;
    if (!ht_nulls) bits.assign(kBuckets, true);  // a column without NULL bits: none written
    ExpectBits(ht, bits, nulls_before, kBuckets);
    if (!ht_nulls) want_null.assign(kBuckets, true);
  }
}

TEST(GrpbyMinMax, EveryCellFoldsRowListsOverTwoTilesLikeTheModel) {
  GroupRegistry r;
  // The character-set registry readies a collation (and allocates) on its first use.
  ASSERT_NE(vxlostr_get_charset_by_id(kBinary), nullptr);
  ASSERT_NE(vxlostr_get_charset_by_id(kLatin1CaseInsensitive), nullptr);
  SplitMix64 rng(0x6B7A);
  const auto types = TypesOf(
      {Kind::kUnsigned, Kind::kSigned, Kind::kFloat, Kind::kDecimal, Kind::kDict, Kind::kPadded});
  ASSERT_EQ(types.size(), 29u);
  ub4 entry = 0, refused = 0;
  for (const TypeDesc &in_t : types) {
    for (const TypeDesc &ag_t : types) {
      for (vxloqc_opt_type comp : {VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX}) {
        for (ub4 nullable : {0u, 1u}) {
          const vxlmpr_grpby_agg_min_max_fp fn =
              vxlmpr_grpby_agg_min_max_fp_get(&r.reg, in_t.dtype, ag_t.dtype, comp, nullable);
          ASSERT_EQ(fn, r.reg.vxlmpr_grpby_agg_min_max_ctx->fp_vxlmpr_grpby_agg_min_max_ctx[entry]);
          refused += GroupOf(in_t, ag_t) == Group::kRefused;
          for (bool has_nulls : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "in " << in_t.dtype << " ag " << ag_t.dtype << " comp " << comp
                         << " nullable " << nullable << " has_nulls " << has_nulls);
            CheckMinMaxCell(fn, in_t, ag_t, comp == VXLOQC_OPT_TYPE_MX, nullable != 0, has_nulls,
                            entry, rng);
            if (HasFatalFailure()) return;
          }
          ++entry;
        }
      }
    }
  }
  EXPECT_EQ(entry, 3364u);
  EXPECT_EQ(refused, 2528u);
}

// ---- SUM ----

enum class SumGroup { kInteger, kFloat, kDecimal, kRefused };
SumGroup SumGroupOf(const TypeDesc &in, const TypeDesc &ag) {
  if (IsNumeric(in) && IsInteger(ag)) return SumGroup::kInteger;
  if (IsNumeric(in) && ag.kind == Kind::kFloat) return SumGroup::kFloat;
  if ((IsInteger(in) || in.kind == Kind::kDecimal) && ag.kind == Kind::kDecimal)
    return SumGroup::kDecimal;
  return SumGroup::kRefused;
}

// One term added to a slot of ag_t as the model does it; true on overflow.
bool AddTermModel(SumGroup g, const TypeDesc &in_t, const TypeDesc &ag_t, const ub1 *p, ub1 *a) {
  const Num v = in_t.kind == Kind::kDecimal ? Num{false, 0, 0} : Decode(in_t, p);
  switch (g) {
    case SumGroup::kInteger: {
      ub1 term[8] = {};
      StoreNum(ag_t, v, term);
      const i128 exact = Decode(ag_t, a).i + Decode(ag_t, term).i;
      StoreWrapped(ag_t, exact, a);
      return exact < RangeMin(ag_t) || exact > RangeMax(ag_t);
    }
    case SumGroup::kFloat:
      if (ag_t.width == 4) {
        float s;
        memcpy(&s, a, 4);
        const float x = v.is_float ? ToFloatModel(v.f) : static_cast<float>(v.i);
        s = static_cast<float>(static_cast<double>(s) + static_cast<double>(x));
        memcpy(a, &s, 4);
        return !std::isfinite(s);
      } else {
        double s;
        memcpy(&s, a, 8);
        const double x = v.is_float ? v.f : static_cast<double>(v.i);
        s = static_cast<double>(static_cast<__float128>(s) + static_cast<__float128>(x));
        memcpy(a, &s, 8);
        return !std::isfinite(s);
      }
    case SumGroup::kDecimal: {
      const i128 kTen36 = i128{1000000000000000000} * 1000000000000000000;
      const i128 x =
          in_t.kind == Kind::kDecimal ? DecimalValue(p, std::min(in_t.width, ag_t.width) / 4) : v.i;
      i128 s = DecimalValue(a, ag_t.width / 4) + x;
      bool over = false;
      if (ag_t.width == 16 && (s >= kTen36 || s <= -kTen36)) {
        over = true;
        s += s > 0 ? -kTen36 : kTen36;
      }
      StoreDecimal(s, a, ag_t.width / 4);
      return over;
    }
    case SumGroup::kRefused:
      break;
  }
  return false;
}

TEST(GrpbySum, EveryCellAddsRowListsOverTwoTilesLikeTheModel) {
  GroupRegistry r;
  SplitMix64 rng(0x5B5B);
  const auto types = TypesOf({Kind::kUnsigned, Kind::kSigned, Kind::kFloat, Kind::kDecimal});
  ub4 entry = 0, refused = 0;
  for (const TypeDesc &in_t : types) {
    for (const TypeDesc &ag_t : types) {
      for (ub4 nullable : {0u, 1u}) {
        const vxlmpr_grpby_agg_sum_fp fn =
            vxlmpr_grpby_agg_sum_fp_get(&r.reg, in_t.dtype, ag_t.dtype, nullable);
        ASSERT_EQ(fn, r.reg.vxlmpr_grpby_agg_sum_ctx->fp_vxlmpr_grpby_agg_sum_ctx[entry]);
        const SumGroup g = SumGroupOf(in_t, ag_t);
        refused += g == SumGroup::kRefused;
        // DSB32 sums stay inside the model's 128 bits; DSB16 ones overflow.
        const int limbs = ag_t.dtype == VXLMPR_DTYPE_DSB16 ? 4 : 3;
        for (int k = 0; k < 4; ++k) {
          const bool has_nulls = k & 1;
          const bool ht_nulls = k < 2 || rng.Below(3) != 0;
          SCOPED_TRACE(testing::Message()
                       << "in " << in_t.dtype << " ag " << ag_t.dtype << " nullable " << nullable
                       << " has_nulls " << has_nulls << " ht_nulls " << ht_nulls);
          HashColumn ht(ag_t.width, kBuckets, ht_nulls, rng);
          for (ub4 b = 0; b < kBuckets; ++b) {
            const auto v = RandomSumValue(ag_t, rng, limbs);
            memcpy(ht.at(b), v.data(), ag_t.width);
          }
          std::vector<ub1> want = ht.bytes;
          std::vector<bool> want_null(kBuckets, true);
          for (int tile = 0; tile < 2; ++tile) {
            const ub4 nrows = kRowCounts[(entry + k + tile) % 5];
            const ub4 start = rng.Below(2) ? static_cast<ub4>(rng.Below(64)) : 65536u - 20;
            InputColumn in(in_t.width, nrows, start, has_nulls, 3, rng);
            for (ub4 i = 0; i < nrows; ++i) {
              const auto v = RandomSumValue(in_t, rng, limbs);
              memcpy(in.row(i, in_t.width), v.data(), in_t.width);
            }
            const bool reads_nulls = nullable && has_nulls;
            const ListForm form = tile == 0      ? ListForm::kScattered
                                  : rng.Below(2) ? ListForm::kRuns
                                                 : ListForm::kOrderedRuns;
            RowList list = MakeList(nrows, kBuckets, in, reads_nulls, rng, form);
            const std::vector<ub1> nulls_before = ht.nulls.buf;
            const ub1 rc = CallGroupFold(fn, in, list, ht, g == SumGroup::kRefused);
            if (g == SumGroup::kRefused) break;
            // The model: the FALSE kernel's NULL pass first; a nullable one clears per
            // non-NULL entry, and over an input without NULL bits not at all.
            const size_t n = list.rows.size() - 1;
            if (ht_nulls && !nullable)
              for (size_t e = 0; e < n; ++e) want_null[list.buckets[list.rows[e]]] = false;
            bool reported = false;
            for (size_t e = 0; e < n; ++e) {
              const ub4 row = list.rows[e];
              if (reads_nulls && in.IsNull(row)) continue;
              const ub4 b = list.buckets[row];
              if (ht_nulls && reads_nulls) want_null[b] = false;
              ub1 *a = want.data() + 1 + b * ag_t.width;
              const bool over = AddTermModel(g, in_t, ag_t, in.row(row, in_t.width), a);
              if (over && !(g == SumGroup::kInteger && ht_nulls && want_null[b])) reported = true;
            }
            EXPECT_EQ(rc, reported ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK)
                << "tile " << tile;
            // Which NaN an addition gives is the hardware's choice: any NaN will do.
            if (g == SumGroup::kFloat)
              for (ub4 b = 0; b < kBuckets; ++b)
                if (std::isnan(Decode(ag_t, want.data() + 1 + b * ag_t.width).f) &&
                    std::isnan(Decode(ag_t, ht.at(b)).f))
                  memcpy(want.data() + 1 + b * ag_t.width, ht.at(b), ag_t.width);
            ASSERT_EQ(ht.bytes, want) << "tile " << tile << " rows " << nrows;
            ExpectBits(ht, ht_nulls ? want_null : std::vector<bool>(kBuckets, true), nulls_before,
                       kBuckets);
          }
        }
        ++entry;
      }
    }
  }
  EXPECT_EQ(entry, 288u);
  EXPECT_EQ(refused, 48u);
}

// ---- The rules, case by case ----

ub8 F(float f) {
  ub4 b;
  memcpy(&b, &f, 4);
  return b;
}
ub8 D(double d) {
  ub8 b;
  memcpy(&b, &d, 8);
  return b;
}
const TypeDesc &Type(vxlmpr_dtype t) {
  return *std::find_if(std::begin(kAllTypes), std::end(kAllTypes),
                       [&](const TypeDesc &d) { return d.dtype == t; });
}

// Every row of a tile in order, its buckets in runs: a run of 8 rows or more of 4- or 8-byte
// rows into 8-byte sums is added as one block when no prefix can overflow; a run that can is
// added row by row, and an overflow in it is still reported and wraps as the model does.
TEST(GrpbySum, RunsOfConsecutiveRowsAddAsBlocksAndStillCatchOverflow) {
  GroupRegistry r;
  SplitMix64 rng(0x77);
  for (const vxlmpr_dtype in_type : {VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8}) {
    const TypeDesc &in_t = Type(in_type), &ag_t = Type(VXLMPR_DTYPE_SB8);
    const auto fn = vxlmpr_grpby_agg_sum_fp_get(&r.reg, in_type, VXLMPR_DTYPE_SB8, 0);
    for (const bool near_max : {false, true}) {
      SCOPED_TRACE(testing::Message() << "in " << in_type << " near_max " << near_max);
      const ub4 nrows = 700;
      InputColumn in(in_t.width, nrows, 0, false, 3, rng);
      RowList list;
      list.buckets.assign(nrows + 1, kFarBucket);
      ub4 b = 0, left = 0;
      for (ub4 row = 0; row < nrows; ++row) {
        if (left == 0)
          b = static_cast<ub4>(rng.Below(kBuckets)), left = 1 + static_cast<ub4>(rng.Below(40));
        --left;
        list.rows.push_back(static_cast<ub2>(row));
        list.buckets[row] = b;
        // Values of every size up to the type's: most blocks can be added at once.
        const sb8 v = static_cast<sb8>(rng.Next()) >>
                      (in_t.width == 4 ? 33 + rng.Below(20) : 1 + rng.Below(60));
        StoreBytes(in.row(row, in_t.width), static_cast<ub8>(v), in_t.width);
      }
      list.rows.push_back(0xFFFF);
      HashColumn ht(8, kBuckets, true, rng);
      for (ub4 k = 0; k < kBuckets; ++k) StoreBytes(ht.at(k), 0, 8);
      // One bucket starts next to the top of the range: its blocks cannot be added at once, and
      // with 8-byte rows its running sum overflows.
      if (near_max) StoreBytes(ht.at(3), static_cast<ub8>(INT64_MAX - 1000), 8);
      std::vector<ub1> want = ht.bytes;
      bool reported = false;
      for (ub4 row = 0; row < nrows; ++row)
        if (AddTermModel(SumGroup::kInteger, in_t, ag_t, in.row(row, in_t.width),
                         want.data() + 1 + list.buckets[row] * 8))
          reported = true;
      const ub1 rc = CallGroupFold(fn, in, list, ht, false);
      EXPECT_EQ(rc, reported ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(ht.bytes, want);
      if (near_max && in_type == VXLMPR_DTYPE_SB8) {
        EXPECT_TRUE(reported);
      }
    }
  }
}

// One call over values of at most 8 bytes: rows (little-endian bytes in the input's width),
// the rows whose NULL bit is set (the input has a NULL vector when has_nulls), the list, each
// row's bucket, the slots' start values, and what the slots, their NULL bits (-1: the column
// has none) and the status become.
struct Case {
  const char *what;
  vxlmpr_dtype in, ag;
  vxloqc_opt_type op;  // MN, MX, or SM
  ub4 nullable;
  std::vector<ub8> rows;
  bool has_nulls;
  std::vector<ub2> null_rows;
  std::vector<ub2> list;
  std::vector<ub4> bucket_of_row;
  std::vector<ub8> start;
  int start_null;  // the buckets' NULL bits before the call: 1, or -1 for no NULL vector
  std::vector<ub8> want;
  std::vector<int> want_null;
  ub1 status;
};

void RunCase(const GroupRegistry &r, const Case &c) {
  SCOPED_TRACE(c.what);
  SplitMix64 rng(1);
  const TypeDesc &it = Type(c.in);
  const TypeDesc &at =
      c.ag >= VXLMPR_DTYPE_PVCHAR_LTYPE_UB1 && c.ag <= VXLMPR_DTYPE_PVCHAR_LTYPE_UB8
          ? SlotType(Type(c.ag))
          : Type(c.ag);
  const ub4 nrows = static_cast<ub4>(c.rows.size());
  InputColumn in(it.width, nrows, 3, c.has_nulls, 0, rng);
  for (ub4 i = 0; i < nrows; ++i) StoreBytes(in.row(i, it.width), c.rows[i], it.width);
  for (ub2 n : c.null_rows) in.nulls.Set(3 + n, true);
  const ub4 nb = static_cast<ub4>(c.start.size());
  HashColumn ht(at.width, nb, c.start_null >= 0, rng);
  for (ub4 b = 0; b < nb; ++b) StoreBytes(ht.at(b), c.start[b], at.width);
  RowList list;
  list.rows = c.list;
  list.rows.push_back(0xFFFF);
  list.buckets = c.bucket_of_row;
  const std::vector<ub1> nulls_before = ht.nulls.buf;
  ub1 rc;
  if (c.op == VXLOQC_OPT_TYPE_SM)
    rc = CallGroupFold(vxlmpr_grpby_agg_sum_fp_get(&r.reg, c.in, c.ag, c.nullable), in, list, ht,
                       false);
  else
    rc = CallGroupFold(vxlmpr_grpby_agg_min_max_fp_get(&r.reg, c.in, c.ag, c.op, c.nullable), in,
                       list, ht, false);
  EXPECT_EQ(rc, c.status);
  for (ub4 b = 0; b < nb; ++b)
    EXPECT_EQ(LoadBytes(ht.at(b), at.width), c.want[b]) << "bucket " << b;
  std::vector<bool> bits(nb, true);
  for (ub4 b = 0; b < nb && c.start_null >= 0; ++b) bits[b] = c.want_null[b] != 0;
  ExpectBits(ht, bits, nulls_before, nb);
}

constexpr auto MN = VXLOQC_OPT_TYPE_MN, MX = VXLOQC_OPT_TYPE_MX, SM = VXLOQC_OPT_TYPE_SM;
constexpr auto UB1 = VXLMPR_DTYPE_UB1, UB2 = VXLMPR_DTYPE_UB2, UB4 = VXLMPR_DTYPE_UB4,
               UB8 = VXLMPR_DTYPE_UB8, SB1 = VXLMPR_DTYPE_SB1, SB4 = VXLMPR_DTYPE_SB4,
               SB8 = VXLMPR_DTYPE_SB8, FLT = VXLMPR_DTYPE_FLOAT, DBL = VXLMPR_DTYPE_DOUBLE;
constexpr ub8 kAll = ~ub8{0};

TEST(GrpbyAggregate, FixedWidthCases) {
  GroupRegistry r;
  const float fmax = 3.4028234663852886e38f;
  const double dmax = 1.7976931348623157e308;
  // clang-format off
  const Case cases[] = {
      {"MIN of UB1 5, 3, 9 into 255", UB1, UB1, MN, 0, {5, 3, 9}, false, {}, {0, 1, 2}, {0, 0, 0},
       {255}, 1, {3}, {0}, 0},
      {"MAX of UB1 5, 3, 9 into 0", UB1, UB1, MX, 0, {5, 3, 9}, false, {}, {0, 1, 2}, {0, 0, 0},
       {0}, 1, {9}, {0}, 0},
      {"two groups, buckets 7, 2, 7, 2", SB4, SB4, MN, 0, {4, 0xffffffff, 0xfffffffa, 8}, false,
       {}, {0, 1, 2, 3}, {7, 2, 7, 2},
       {0, 0, 0x7fffffff, 0, 0, 0, 0, 0x7fffffff}, 1,
       {0, 0, 0xffffffff, 0, 0, 0, 0, 0xfffffffa}, {1, 1, 0, 1, 1, 1, 1, 0}, 0},
      {"nrows 0 changes nothing", UB1, UB1, MN, 1, {}, true, {}, {}, {}, {9, 9}, 1, {9, 9},
       {1, 1}, 0},
      {"a NULL row leaves its slot and bit; an all-NULL group keeps both", UB1, UB1, MN, 1,
       {1, 2, 3}, true, {0, 2}, {0, 1, 2}, {0, 1, 0}, {255, 255}, 1, {255, 2}, {1, 0}, 0},
      {"a non-NULL row that does not replace still clears the bit", UB1, UB1, MN, 1, {255}, true,
       {}, {0}, {0}, {255}, 1, {255}, {0}, 0},
      {"a NaN never replaces, but clears the bit (start +infinity)", FLT, FLT, MN, 1,
       {F(NAN), F(NAN)}, true, {}, {0, 1}, {0, 0}, {F(INFINITY)}, 1, {F(INFINITY)}, {0}, 0},
      {"MIN of a FLOAT group of +infinity alone is +infinity", FLT, FLT, MN, 0, {F(INFINITY)},
       false, {}, {0}, {0}, {F(INFINITY)}, 1, {F(INFINITY)}, {0}, 0},
      {"MAX of a DOUBLE group of -infinity alone is -infinity", DBL, DBL, MX, 0, {D(-INFINITY)},
       false, {}, {0}, {0}, {D(-INFINITY)}, 1, {D(-INFINITY)}, {0}, 0},
      {"MIN of a DOUBLE group of +infinity alone is +infinity", DBL, DBL, MN, 1, {D(INFINITY)},
       true, {}, {0}, {0}, {D(INFINITY)}, 1, {D(INFINITY)}, {0}, 0},
      {"a finite row beats the infinite start", DBL, DBL, MN, 0, {D(dmax)}, false, {}, {0}, {0},
       {D(INFINITY)}, 1, {D(dmax)}, {0}, 0},
      {"+0.0 then -0.0 under MIN keeps +0.0", FLT, FLT, MN, 0, {F(0.0f), F(-0.0f)}, false, {},
       {0, 1}, {0, 0}, {F(1.0f)}, 1, {F(0.0f)}, {0}, 0},
      {"-0.0 then +0.0 under MIN keeps -0.0", FLT, FLT, MN, 0, {F(0.0f), F(-0.0f)}, false, {},
       {1, 0}, {0, 0}, {F(1.0f)}, 1, {F(-0.0f)}, {0}, 0},
      {"a FALSE kernel clears the listed buckets only", UB2, UB2, MX, 0, {1, 2}, false, {}, {0, 1},
       {0, 2}, {0, 0, 0, 0}, 1, {1, 0, 2, 0}, {0, 1, 0, 1}, 0},
      {"a FALSE kernel folds a row its NULL vector marks", UB2, UB2, MX, 0, {7}, true, {0}, {0},
       {0}, {0}, 1, {7}, {0}, 0},
      {"a TRUE kernel over an input without NULLs folds as FALSE", UB2, UB2, MX, 1, {7, 9}, false,
       {}, {0}, {1, kFarBucket}, {0, 0}, 1, {0, 7}, {1, 0}, 0},
      {"a TRUE kernel into a column without NULLs folds its non-NULL rows", UB2, UB2, MX, 1,
       {7, 9}, true, {1}, {0, 1}, {0, kFarBucket}, {0}, -1, {7}, {}, 0},
      {"MIN SB4 -5 then 3 into UB4 2^32-1", SB4, UB4, MN, 0, {0xfffffffb, 3}, false, {}, {0, 1},
       {0, 0}, {0xffffffff}, 1, {3}, {0}, 0},
      {"MIN SB4 -5 into UB4 2^32-1 stores its bit pattern", SB4, UB4, MN, 0, {0xfffffffb}, false,
       {}, {0}, {0}, {0xffffffff}, 1, {0xfffffffb}, {0}, 0},
      {"MAX UB4 5 into SB4 -2^31", UB4, SB4, MX, 0, {5}, false, {}, {0}, {0}, {0x80000000}, 1,
       {0x80000000}, {0}, 0},
      {"MAX SB1 -1 into UB8 0", SB1, UB8, MX, 0, {0xff}, false, {}, {0}, {0}, {0}, 1, {kAll}, {0},
       0},
      {"MAX UB2 300 then 100 into UB1 0", UB2, UB1, MX, 0, {300, 100}, false, {}, {0, 1}, {0, 0},
       {0}, 1, {100}, {0}, 0},
      {"MAX UB2 100 then 300 into UB1 0", UB2, UB1, MX, 0, {300, 100}, false, {}, {1, 0}, {0, 0},
       {0}, 1, {44}, {0}, 0},
      {"MIN FLOAT 2.9 then 2.5 into UB1 255", FLT, UB1, MN, 0, {F(2.9f), F(2.5f)}, false, {},
       {0, 1}, {0, 0}, {255}, 1, {2}, {0}, 0},
      {"MAX DOUBLE 1e300 into FLOAT", DBL, FLT, MX, 0, {D(1e300)}, false, {}, {0}, {0},
       {F(-fmax)}, 1, {F(INFINITY)}, {0}, 0},
      {"MIN SB4 -1 into UB4 5", SB4, UB4, MN, 0, {0xffffffff}, false, {}, {0}, {0}, {5}, 1, {5},
       {0}, 0},
      {"MIN SB1 -1 into SB8 5", SB1, SB8, MN, 0, {0xff}, false, {}, {0}, {0}, {5}, 1, {kAll}, {0},
       0},
      {"MAX DOUBLE 2.9 into SB4 2", DBL, SB4, MX, 0, {D(2.9)}, false, {}, {0}, {0}, {2}, 1, {2},
       {0}, 0},
      {"MIN DOUBLE -2.5 into SB4 0", DBL, SB4, MN, 0, {D(-2.5)}, false, {}, {0}, {0}, {0}, 1,
       {0xfffffffe}, {0}, 0},
      {"MAX DOUBLE 1.5e19 into UB8 0", DBL, UB8, MX, 0, {D(1.5e19)}, false, {}, {0}, {0}, {0}, 1,
       {15000000000000000000ull}, {0}, 0},
      {"MIN UB4 16777217 into FLOAT", UB4, FLT, MN, 0, {16777217}, false, {}, {0}, {0},
       {F(INFINITY)}, 1, {F(16777216.0f)}, {0}, 0},
      {"UB2 into a padded UB4 slot as into UB4", UB2, VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, MX, 1,
       {70000 & 0xffff, 9}, true, {}, {0, 1}, {0, 1}, {3, 0xffffffff}, 1,
       {70000 & 0xffff, 0xffffffff}, {0, 0}, 0},
      // SUM.
      {"UB1 250 + 10 overflows; later entries still add", UB1, UB1, SM, 0, {10, 1}, false, {},
       {0, 1}, {0, 0}, {250}, 1, {5}, {0}, 1},
      {"SB1 100 + 100", SB1, SB1, SM, 0, {100}, false, {}, {0}, {0}, {100}, 1, {0xc8}, {0}, 1},
      {"UB1 200 into SB1 0 adds -56", UB1, SB1, SM, 0, {200}, false, {}, {0}, {0}, {0}, 1, {0xc8},
       {0}, 0},
      {"SB1 -1 into UB1 5", SB1, UB1, SM, 0, {0xff}, false, {}, {0}, {0}, {5}, 1, {4}, {0}, 1},
      {"SB1 -1 into UB8 0", SB1, UB8, SM, 0, {0xff}, false, {}, {0}, {0}, {0}, 1, {kAll}, {0}, 0},
      {"UB2 300 into UB1 0 adds 44", UB2, UB1, SM, 0, {300}, false, {}, {0}, {0}, {0}, 1, {44},
       {0}, 0},
      {"UB8 2^63 into SB8 0", UB8, SB8, SM, 0, {ub8{1} << 63}, false, {}, {0}, {0}, {0}, 1,
       {ub8{1} << 63}, {0}, 0},
      {"FLOAT -2.7 into SB4", FLT, SB4, SM, 0, {F(-2.7f)}, false, {}, {0}, {0}, {10}, 1, {8}, {0},
       0},
      {"FLOAT 300.5 into UB1 0 adds 44", FLT, UB1, SM, 0, {F(300.5f)}, false, {}, {0}, {0}, {0}, 1,
       {44}, {0}, 0},
      {"FLOAT 3e38 + 3e38, then again", FLT, FLT, SM, 0, {F(3e38f), F(1.0f)}, false, {}, {0, 1},
       {0, 0}, {F(3e38f)}, 1, {F(INFINITY)}, {0}, 1},
      {"an infinite sum reports again", FLT, FLT, SM, 0, {F(1.0f)}, false, {}, {0}, {0},
       {F(INFINITY)}, 1, {F(INFINITY)}, {0}, 1},
      {"a NULL row adds nothing; NULL-only groups stay NULL", UB4, UB4, SM, 1, {5, 7, 9}, true,
       {0, 2}, {0, 1, 2}, {0, 0, 1}, {0, 0}, 1, {7, 0}, {0, 1}, 0},
      {"FALSE clears every listed bucket", UB4, UB4, SM, 0, {5, 7}, true, {0, 1}, {0, 1}, {0, 1},
       {0, 0, 0}, 1, {5, 7, 0}, {0, 0, 1}, 0},
      {"FALSE: an overflow is reported, its bucket cleared first", UB1, UB1, SM, 0, {10}, false,
       {}, {0}, {0}, {250}, 1, {4}, {0}, 1},
      {"TRUE, no input NULLs: no bit cleared, an integer overflow under NULL untold", UB1, UB1,
       SM, 1, {10, 3}, false, {}, {0, 1}, {0, 0}, {250}, 1, {7}, {1}, 0},
      {"TRUE, no input NULLs: a FLOAT overflow is told", FLT, FLT, SM, 1, {F(3e38f)}, false, {},
       {0}, {0}, {F(3e38f)}, 1, {F(INFINITY)}, {1}, 1},
      {"TRUE into a column without NULLs: NULL rows add nothing", UB4, UB4, SM, 1, {5, 0x7777},
       true, {1}, {0, 1}, {0, kFarBucket}, {1}, -1, {6}, {}, 0},
      {"SUM nrows 0", UB4, UB4, SM, 0, {}, false, {}, {}, {}, {3}, 1, {3}, {1}, 0},
  };
  // clang-format on
  for (const Case &c : cases) RunCase(r, c);
}

// Decimal, dictionary and padded slots: one call on slots of any width.
struct WideCall {
  InputColumn in;
  HashColumn ht;
  RowList list;
  WideCall(size_t in_w, ub4 nrows, size_t slot_w, ub4 nb, SplitMix64 &rng)
      : in(in_w, nrows, 0, true, 0, rng), ht(slot_w, nb, true, rng) {}
  ub1 Run(vxlmpr_grpby_agg_min_max_fp fn, std::vector<ub2> rows, std::vector<ub4> buckets) {
    list.rows = std::move(rows);
    list.rows.push_back(0xFFFF);
    list.buckets = std::move(buckets);
    return CallGroupFold(fn, in, list, ht, false);
  }
};
std::vector<sb4> Limbs(const ub1 *p, size_t n) {
  std::vector<sb4> v(n);
  memcpy(v.data(), p, 4 * n);
  return v;
}

TEST(GrpbyAggregate, DecimalAndDictionaryCases) {
  GroupRegistry r;
  SplitMix64 rng(2);
  auto mm = [&](vxlmpr_dtype a, vxlmpr_dtype b, vxloqc_opt_type op, ub4 n) {
    return vxlmpr_grpby_agg_min_max_fp_get(&r.reg, a, b, op, n);
  };
  {  // DSB16 -5 and 3 under MIN: -5, no sign test needed.
    WideCall c(16, 2, 16, 1, rng);
    const sb4 rows[8] = {-5, 0, 0, 0, 3, 0, 0, 0};
    memcpy(c.in.row(0, 16), rows, 32);
    const sb4 start[4] = {999999999, 999999999, 999999999, 999999999};
    memcpy(c.ht.at(0), start, 16);
    c.Run(mm(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16, MN, 1), {0, 1}, {0, 0});
    EXPECT_EQ(Limbs(c.ht.at(0), 4), (std::vector<sb4>{-5, 0, 0, 0}));
    EXPECT_FALSE(c.ht.nulls.Bit(0));
  }
  {  // SB8 -(2e9 + 5) and UB8 2^64 - 1 into DSB16, in two buckets.
    WideCall c(8, 1, 16, 2, rng);
    const sb8 v = -2000000005;
    memcpy(c.in.row(0, 8), &v, 8);
    const sb4 start[8] = {999999999, 999999999, 999999999, 999999999,
                          999999999, 999999999, 999999999, 999999999};
    memcpy(c.ht.at(0), start, 32);
    c.Run(mm(SB8, VXLMPR_DTYPE_DSB16, MN, 0), {0}, {1});
    EXPECT_EQ(Limbs(c.ht.at(1), 4), (std::vector<sb4>{-5, -2, 0, 0}));
    EXPECT_EQ(Limbs(c.ht.at(0), 4), (std::vector<sb4>{999999999, 999999999, 999999999, 999999999}));
    const ub8 u = ~ub8{0};
    memcpy(c.in.row(0, 8), &u, 8);
    memset(c.ht.at(0), 0, 16);
    c.Run(mm(UB8, VXLMPR_DTYPE_DSB16, MX, 0), {0}, {0});
    EXPECT_EQ(Limbs(c.ht.at(0), 4), (std::vector<sb4>{709551615, 446744073, 18, 0}));
  }
  {  // A DSB32 row with limb 4 set into a DSB16 slot of 7 under MAX: compared as 0.
    WideCall c(32, 1, 16, 1, rng);
    const sb4 row[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    memcpy(c.in.row(0, 32), row, 32);
    const sb4 seven[4] = {7, 0, 0, 0};
    memcpy(c.ht.at(0), seven, 16);
    EXPECT_EQ(c.Run(mm(VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB16, MX, 0), {0}, {0}),
              VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(Limbs(c.ht.at(0), 4), (std::vector<sb4>{7, 0, 0, 0}));
  }
  {  // A negative DSB16 into a DSB32 slot at the MIN start: four limbs, then four zeros.
    WideCall c(16, 1, 32, 1, rng);
    const sb4 row[4] = {-1, -2, -3, -4};
    memcpy(c.in.row(0, 16), row, 16);
    const sb4 start[8] = {999999999, 999999999, 999999999, 999999999,
                          999999999, 999999999, 999999999, 999999999};
    memcpy(c.ht.at(0), start, 32);
    c.Run(mm(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32, MN, 0), {0}, {0});
    EXPECT_EQ(Limbs(c.ht.at(0), 8), (std::vector<sb4>{-1, -2, -3, -4, 0, 0, 0, 0}));
  }
  {  // MAX over DICT_2_1 (5, 7) then (5, 9): (5, 7) stays.
    WideCall c(3, 2, 3, 1, rng);
    const ub1 rows[6] = {5, 0, 7, 5, 0, 9};
    memcpy(c.in.row(0, 3), rows, 6);
    memset(c.ht.at(0), 0, 3);
    c.Run(mm(VXLMPR_DTYPE_DICT_2_1, VXLMPR_DTYPE_DICT_2_1, MX, 0), {0, 1}, {0, 0});
    EXPECT_EQ(LoadBytes(c.ht.at(0), 3), 0x070005u);
  }
  {  // DICT_2_0 code 0xFFFF not marked NULL: MIN never takes it, yet clears the bit; MAX does.
    WideCall c(2, 1, 2, 2, rng);
    StoreBytes(c.in.row(0, 2), 0xffff, 2);
    StoreBytes(c.ht.at(0), 0xffff, 2);
    StoreBytes(c.ht.at(1), 0x0100, 2);
    c.Run(mm(VXLMPR_DTYPE_DICT_2_0, VXLMPR_DTYPE_DICT_2_0, MN, 1), {0}, {0});
    EXPECT_EQ(LoadBytes(c.ht.at(0), 2), 0xffffu);
    EXPECT_FALSE(c.ht.nulls.Bit(0));
    c.Run(mm(VXLMPR_DTYPE_DICT_2_0, VXLMPR_DTYPE_DICT_2_0, MX, 1), {0}, {1});
    EXPECT_EQ(LoadBytes(c.ht.at(1), 2), 0xffffu);
  }
  {  // DSB32 SUM of 10^36 into DSB16 adds zero; 36 nines plus 1 (or a UB1 1) overflows to 0.
    auto sum = [&](vxlmpr_dtype a, vxlmpr_dtype b) {
      return vxlmpr_grpby_agg_sum_fp_get(&r.reg, a, b, 0);
    };
    WideCall c(32, 1, 16, 1, rng);
    const sb4 row[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    memcpy(c.in.row(0, 32), row, 32);
    const sb4 nines[4] = {999999999, 999999999, 999999999, 999999999};
    memcpy(c.ht.at(0), nines, 16);
    c.list = {{0, 0xFFFF}, {0}};
    EXPECT_EQ(CallGroupFold(sum(VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DSB16), c.in, c.list, c.ht, false),
              VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(Limbs(c.ht.at(0), 4), (std::vector<sb4>{999999999, 999999999, 999999999, 999999999}));
    const sb4 one[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    memcpy(c.in.row(0, 32), one, 32);
    EXPECT_EQ(CallGroupFold(sum(VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB16), c.in, c.list, c.ht, false),
              VXLMPR_DTYPE_RET_OUT_OF_RANGE);
    EXPECT_EQ(Limbs(c.ht.at(0), 4), (std::vector<sb4>{0, 0, 0, 0}));
    memcpy(c.ht.at(0), nines, 16);
    EXPECT_EQ(CallGroupFold(sum(UB1, VXLMPR_DTYPE_DSB16), c.in, c.list, c.ht, false),
              VXLMPR_DTYPE_RET_OUT_OF_RANGE);
    EXPECT_EQ(Limbs(c.ht.at(0), 4), (std::vector<sb4>{0, 0, 0, 0}));
  }
}

// Padded slots: W = 8 bytes, one-byte lengths unless said otherwise.
struct PaddedCall {
  PaddedStack stack;
  WideCall call;
  PaddedCall(ub4 collation, ub4 nrows, ub4 nb, SplitMix64 &rng, size_t w = 8, ub4 lw = 1)
      : stack(static_cast<ub4>(8 * w), lw, collation), call(w, nrows, w, nb, rng) {
    call.in.col.encstack_vxlmqx_col = stack.ehs();
    memset(call.ht.bytes.data(), 'q', call.ht.bytes.size());
  }
  void Row(ub4 r, const std::string &s) {
    ub1 *p = call.in.row(r, call.ht.slot);
    memset(p, 'z', call.ht.slot);
    p[0] = static_cast<ub1>(s.size());
    memcpy(p + 1, s.data(), s.size());
  }
  std::string Slot(ub4 b) {
    const ub1 *p = call.ht.at(b);
    return std::string(reinterpret_cast<const char *>(p + 1), p[0]);
  }
};

TEST(GrpbyAggregate, PaddedStringCases) {
  GroupRegistry r;
  ASSERT_NE(vxlostr_get_charset_by_id(kBinary), nullptr);
  ASSERT_NE(vxlostr_get_charset_by_id(kLatin1CaseInsensitive), nullptr);
  SplitMix64 rng(4);
  auto mm = [&](vxlmpr_dtype ag, vxloqc_opt_type op, ub4 n) {
    return vxlmpr_grpby_agg_min_max_fp_get(&r.reg, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, ag, op, n);
  };
  const auto P1 = VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, P4 = VXLMPR_DTYPE_PVCHAR_LTYPE_UB4;
  {  // A slot without a value takes the first row, even an empty one; only length and string
     // bytes are written.
    PaddedCall c(kLatin1CaseInsensitive, 2, 2, rng);
    c.Row(0, "");
    c.Row(1, "ab");
    c.call.ht.at(0)[0] = 0xff;
    c.call.ht.at(1)[0] = 0xff;
    c.call.Run(mm(P1, MX, 1), {0, 1}, {0, 1});
    EXPECT_EQ(c.Slot(0), "");
    EXPECT_EQ(c.Slot(1), "ab");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(c.call.ht.at(1)) + 3, 5), "qqqqq");
    EXPECT_FALSE(c.call.ht.nulls.Bit(0));
  }
  {  // MIN "ab" then "a" under a padding collation: length 1, the b still behind it; then
     // "a " compares equal and "A" too: the slot keeps "a".
    PaddedCall c(kLatin1CaseInsensitive, 4, 1, rng);
    c.Row(0, "ab");
    c.Row(1, "a");
    c.Row(2, "a ");
    c.Row(3, "A");
    c.call.ht.at(0)[0] = 0xff;
    c.call.Run(mm(P4, MN, 0), {0, 1, 2, 3}, {0, 0, 0, 0});
    EXPECT_EQ(c.Slot(0), "a");
    EXPECT_EQ(c.call.ht.at(0)[2], 'b');
  }
  {  // Case-insensitive: "abc" holds against "ABC".
    PaddedCall c(kLatin1CaseInsensitive, 1, 1, rng);
    c.Row(0, "ABC");
    c.call.ht.at(0)[0] = 3;
    memcpy(c.call.ht.at(0) + 1, "abc", 3);
    c.call.Run(mm(P1, MN, 0), {0}, {0});
    EXPECT_EQ(c.Slot(0), "abc");
  }
  {  // One-byte lengths: a slot that took 255 bytes carries the all-ones length, so the next
     // row replaces it without a comparison.
    PaddedCall c(kBinary, 2, 1, rng, 256);
    ub1 *p0 = c.call.in.row(0, 256);
    p0[0] = 255;
    memset(p0 + 1, 'a', 255);
    c.Row(1, "zz");
    c.call.ht.at(0)[0] = 0xff;
    c.call.Run(mm(P1, MX, 0), {0}, {0});
    EXPECT_EQ(c.call.ht.at(0)[0], 255);
    c.call.Run(mm(P1, MN, 0), {1}, {0, 0});  // "zz" is not below "aaa...", yet it replaces
    EXPECT_EQ(c.Slot(0), "zz");
  }
  {  // A row whose length does not fit its slot is skipped as NULL.
    PaddedCall c(kBinary, 2, 1, rng);
    c.Row(0, "b");
    c.call.in.row(0, 8)[0] = 8;  // 1 + 8 > 8
    c.call.ht.at(0)[0] = 0xff;
    c.call.Run(mm(P1, MN, 1), {0}, {0});
    EXPECT_EQ(c.call.ht.at(0)[0], 0xff);
    EXPECT_TRUE(c.call.ht.nulls.Bit(0));
  }
  {  // An unknown collation: ERROR, nothing folded, with nrows 0 too.
    PaddedCall c(2047, 1, 1, rng);
    c.Row(0, "a");
    c.call.ht.at(0)[0] = 0xff;
    const std::vector<ub1> before = c.call.ht.bytes;
    for (ub4 n : {0u, 1u}) {
      const ub1 rc = mm(P1, MN, 0)(&c.call.in.col, n, &c.call.ht.col, std::vector<ub4>{0}.data(),
                                   std::vector<ub2>{0}.data());
      EXPECT_EQ(rc, VXLMPR_DTYPE_RET_ERROR);
    }
    EXPECT_EQ(c.call.ht.bytes, before);
    EXPECT_TRUE(c.call.ht.nulls.Bit(0));
  }
}

TEST(GrpbyAggregate, TableEntriesAndLookups) {
  GroupRegistry r;
  const auto *t = r.reg.vxlmpr_grpby_agg_min_max_ctx->fp_vxlmpr_grpby_agg_min_max_ctx;
  auto mm = [&](vxlmpr_dtype a, vxlmpr_dtype b, vxloqc_opt_type op, ub4 n) {
    return vxlmpr_grpby_agg_min_max_fp_get(&r.reg, a, b, op, n);
  };
  const auto P1 = VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, P2 = VXLMPR_DTYPE_PVCHAR_LTYPE_UB2,
             P4 = VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, P8 = VXLMPR_DTYPE_PVCHAR_LTYPE_UB8;
  const auto DSB16 = VXLMPR_DTYPE_DSB16, DSB32 = VXLMPR_DTYPE_DSB32;
  const vxlmpr_grpby_agg_min_max_fp error = vxlmpr_fw::kErrorStub<vxlmpr_grpby_agg_min_max_fp>;
  EXPECT_EQ(mm(UB1, UB1, MN, 0), t[0]);
  EXPECT_EQ(mm(P8, P8, MX, 1), t[3363]);
  EXPECT_EQ(t[3363], mm(P8, P1, MX, 1));
  EXPECT_EQ(mm(UB2, P2, MN, 1), t[221]);
  EXPECT_EQ(t[221], t[121]);
  EXPECT_EQ(mm(UB4, UB4, MN, 1), t[241]);
  EXPECT_EQ(mm(SB8, DSB16, MX, 1), t[855]);
  EXPECT_EQ(mm(DSB32, DSB32, MX, 0), t[1322]);
  EXPECT_EQ(mm(VXLMPR_DTYPE_DICT_2_1, VXLMPR_DTYPE_DICT_2_1, MN, 1), t[1801]);
  EXPECT_EQ(mm(FLT, FLT, MN, 0), t[960]);
  EXPECT_EQ(mm(DSB16, DSB16, MN, 0), t[1200]);
  EXPECT_EQ(mm(UB2, P4, MX, 1), t[227]);
  EXPECT_EQ(t[227], mm(UB2, UB4, MX, 1));
  EXPECT_EQ(t[226], mm(UB2, UB4, MX, 0));
  EXPECT_EQ(mm(DBL, P8, MX, 0), mm(DBL, UB8, MX, 0));
  EXPECT_EQ(mm(VXLMPR_DTYPE_DICT_4_0, VXLMPR_DTYPE_DICT_4_0, MN, 0), mm(UB4, UB4, MN, 0));
  EXPECT_NE(mm(SB8, DSB32, MX, 0), error);
  for (ub4 refused : {3020u, 1165u, 968u}) EXPECT_EQ(t[refused], error) << refused;
  EXPECT_EQ(mm(VXLMPR_DTYPE_DICT_4_0, VXLMPR_DTYPE_DICT_4_1, MX, 1), error);
  EXPECT_EQ(mm(VXLMPR_DTYPE_DICT_1_0, VXLMPR_DTYPE_DICT_1_1, MN, 1), error);
  // Values in no list: no kernel.
  EXPECT_EQ(mm(VXLMPR_DTYPE_VLEN_LATYPE_UB1, UB1, MN, 0), nullptr);
  EXPECT_EQ(mm(UB1, VXLMPR_DTYPE_END, MN, 0), nullptr);
  EXPECT_EQ(mm(UB1, UB1, VXLOQC_OPT_TYPE_SM, 0), nullptr);
  EXPECT_EQ(mm(UB1, UB1, MN, 2), nullptr);

  const auto *s = r.reg.vxlmpr_grpby_agg_sum_ctx->fp_vxlmpr_grpby_agg_sum_ctx;
  auto sum = [&](vxlmpr_dtype a, vxlmpr_dtype b, ub4 n) {
    return vxlmpr_grpby_agg_sum_fp_get(&r.reg, a, b, n);
  };
  EXPECT_EQ(sum(UB1, UB1, 0), s[0]);
  EXPECT_EQ(sum(DSB32, DSB32, 1), s[287]);
  EXPECT_EQ(sum(FLT, FLT, 0), s[208]);
  EXPECT_EQ(sum(DSB16, DSB16, 0), s[260]);
  EXPECT_EQ(sum(UB4, SB8, 1), s[63]);
  EXPECT_EQ(sum(SB8, DSB16, 1), s[189]);
  EXPECT_EQ(s[212], error);
  EXPECT_EQ(s[247], error);
  EXPECT_EQ(sum(VXLMPR_DTYPE_DICT_1_0, UB1, 0), nullptr);
  EXPECT_EQ(sum(UB1, P1, 0), nullptr);

  // The registry's walk builds and frees both; afterwards the members are NULL.
  vxlmpr_ctx_t reg{};
  ASSERT_EQ(vxlmpr_init_families(&reg, vxlmpr_families, VXLMPR_FAMILY_COUNT), OK_VXLOCOT_RET);
  EXPECT_NE(reg.vxlmpr_grpby_agg_min_max_ctx, nullptr);
  EXPECT_NE(reg.vxlmpr_grpby_agg_sum_ctx, nullptr);
  vxlmpr_destroy_families(&reg, vxlmpr_families, VXLMPR_FAMILY_COUNT);
  EXPECT_EQ(reg.vxlmpr_grpby_agg_min_max_ctx, nullptr);
  EXPECT_EQ(reg.vxlmpr_grpby_agg_sum_ctx, nullptr);
}

}  // namespace

}  // namespace kernels_grpby_aggregate_test

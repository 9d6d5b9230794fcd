// The bodies and descriptions of vxlmpr_grpby_agg_min_max and vxlmpr_grpby_agg_sum, for the
// units that build their tables. Three bodies, all on the group-by walk of
// kernel_framework/group_fold_loops.h: fixed-width values folded by an aggregation step of
// kernels/aggregate/aggregate_steps.h into their bucket's slot (MIN/MAX of numbers, decimals and
// dictionary codes), the same for SUM with its overflow rule, and padded strings under the
// input's collation.
#pragma once

#include <array>
#include <type_traits>

#include "kernel_framework/group_fold_loops.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_ops.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/group_by/group_by_steps.h"
#include "kernels/group_by/grpby_aggregate.h"

namespace vxlmpr_grpagg {

using vxlmpr_fw::DtypeKind;

// ---- The slot as the running value of a step ----

// A row folded by Step into the slot at `slot` (any address): the slot read, the step applied,
// the slot written back. Returns what the step returns (SUM: whether the sum overflowed).
template <class Step>
inline auto FoldIntoSlot(const ub1 *row, ub1 *slot) {
  using Running = typename Step::Running;
  Running a = vxlmpr_mem::Load<Running>(slot);
  if constexpr (std::is_void_v<decltype(Step::Apply(row, a))>) {
    Step::Apply(row, a);
    vxlmpr_mem::Store(slot, a);
  } else {
    const auto result = Step::Apply(row, a);
    vxlmpr_mem::Store(slot, a);
    return result;
  }
}

inline vxlmpr_loop::RowList ListOf(ub4 nrows, const ub4 *ht_pos_arr, const ub2 *agg_arr) {
  return {agg_arr, ht_pos_arr, nrows};
}
// The input's NULL vector as a nullable kernel reads it; a FALSE kernel reads none.
template <bool kNullable>
inline const ub1 *InputNulls(const vxlmqx_col_t *in) {
  return kNullable && in->has_nulls_vxlmqx_col ? in->nullbitvec_vxlmqx_col : nullptr;
}
inline ub1 *BucketNulls(const vxlmqx_col_t *ht) {
  return ht->has_nulls_vxlmqx_col ? ht->nullbitvec_vxlmqx_col : nullptr;
}

// ---- Bodies ----

// Rows of kStride bytes folded by Step into slots of its running type.
template <class Step, size_t kStride, bool kNullable>
ub1 FixedMinMaxBody(void *in_col, ub4 nrows, void *ht_acol, const ub4 *ht_pos_arr,
                    const ub2 *agg_arr) {
  const auto *in = static_cast<const vxlmqx_col_t *>(in_col);
  auto *ht = static_cast<vxlmqx_col_t *>(ht_acol);
  const ub1 *data = in->data_vxlmqx_col;
  ub1 *slots = ht->data_vxlmqx_col;
  constexpr size_t kSlot = sizeof(typename Step::Running);
  vxlmpr_loop::FoldListed(
      InputNulls<kNullable>(in), in->nullbitvec_startidx_vxlmqx_col, BucketNulls(ht),
      ListOf(nrows, ht_pos_arr, agg_arr), [data, slots](ub4 r, ub4 b) {
        FoldIntoSlot<Step>(data + size_t{r} * kStride, slots + size_t{b} * kSlot);
      });
  return VXLMPR_DTYPE_RET_OK;
}

// An overflow into an integer slot counts only while its bucket is not NULL. A nullable
// kernel over an input without NULL bits has no NULL pass: it clears no bucket bit.
template <class Step, size_t kStride, bool kNullable>
ub1 SumBody(void *in_col, ub4 nrows, void *ht_acol, const ub4 *ht_pos_arr, const ub2 *agg_arr) {
  const auto *in = static_cast<const vxlmqx_col_t *>(in_col);
  auto *ht = static_cast<vxlmqx_col_t *>(ht_acol);
  const ub1 *data = in->data_vxlmqx_col;
  ub1 *slots = ht->data_vxlmqx_col;
  constexpr size_t kSlot = sizeof(typename Step::Running);
  constexpr bool kIntegerRule = vxlmpr_agg::kIsInteger<typename Step::Running>;
  const ub1 *in_nulls = InputNulls<kNullable>(in);
  ub1 *bucket_nulls = BucketNulls(ht);
  bool overflow = false;
  const auto overflowed = [&](ub4 b) {
    if (!kIntegerRule || bucket_nulls == nullptr || !vxlmqxra2_bv_bittest(bucket_nulls, b))
      overflow = true;
  };
  ub1 *walk_nulls = kNullable && in_nulls == nullptr ? nullptr : bucket_nulls;
  const vxlmpr_loop::RowList list = ListOf(nrows, ht_pos_arr, agg_arr);
  const bool in_runs = vxlmpr_loop::InRuns(agg_arr, ht_pos_arr, nrows);
  if (in_runs && in_nulls == nullptr) {
    vxlmpr_loop::FoldRuns(walk_nulls, list, [&](ub4 b, ub4 i, ub4 j, bool consecutive) {
      ub1 *slot = slots + size_t{b} * kSlot;
      auto value = vxlmpr_mem::Load<typename Step::Running>(slot);
      if constexpr (vxlmpr_agg::kAddsRuns<Step>) {
        static_assert(Step::kRowBytes == kStride);
        if (consecutive && j - i >= 8 &&
            Step::AddRun(data + size_t{agg_arr[i]} * kStride, j - i, value)) {
          vxlmpr_mem::Store(slot, value);
          return;
        }
      }
      const bool over = vxlmpr_loop::FoldRunEntries(
          list, i, j, [&](ub4 r) { return Step::Apply(data + size_t{r} * kStride, value); });
      vxlmpr_mem::Store(slot, value);
      if (over) [[unlikely]]
        overflowed(b);
    });
  } else if (in_runs) {
    vxlmpr_loop::HeldSlot<typename Step::Running> held(slots);
    vxlmpr_loop::FoldListed(in_nulls, in->nullbitvec_startidx_vxlmqx_col, walk_nulls, list,
                            [&](ub4 r, ub4 b) {
                              if (Step::Apply(data + size_t{r} * kStride, held.At(b))) [[unlikely]]
                                overflowed(b);
                            });
    held.Flush();
  } else {
    // The pointers by value: a slot is written through a byte pointer, which could alias a
    // captured variable and would have the loop load it again after every row.
    vxlmpr_loop::FoldListed(in_nulls, in->nullbitvec_startidx_vxlmqx_col, walk_nulls, list,
                            [data, slots, &overflowed](ub4 r, ub4 b) {
                              if (FoldIntoSlot<Step>(data + size_t{r} * kStride,
                                                     slots + size_t{b} * kSlot)) [[unlikely]]
                                overflowed(b);
                            });
  }
  return overflow ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK;
}

// A padded row into its bucket's padded slot (both W bytes, lengths L). The walk admits only
// rows whose length fits their slot. A slot whose length is all ones holds no value, even
// where that length would fit (one-byte lengths in slots of 256 bytes or more: a string of
// 255 bytes reads as no value, and the next row replaces it); nor does one whose length does
// not fit, so no compare reads past the slot.
template <class L, bool kMax>
struct PaddedSlotStep {
  static bool HoldsValue(ub8 width, const ub1 *slot) {
    const L held = vxlmpr_mem::Load<L>(slot);
    return held != vxlmpr_ops::kNullLength<L> && vxlmpr_agg::SlotHoldsValue<L>(slot, width);
  }
  static void Apply(const CHARSET_INFO *cs, ub8 width, const ub1 *row, ub1 *slot) {
    if (HoldsValue(width, slot)) {
      const int cmp =
          vxlmpr_agg::CompareUnaligned<L>(cs, row + sizeof(L), row, slot + sizeof(L), slot);
      if (!(kMax ? cmp > 0 : cmp < 0)) return;
    }
    const L len = vxlmpr_mem::Load<L>(row);
    memcpy(slot + sizeof(L), row + sizeof(L), static_cast<size_t>(len));
    vxlmpr_mem::Store<L>(slot, len);
  }
};

// Padded slots: the width from the input's encoding stack and the collation from its top
// header, once per call; without either nothing is folded.
template <class L, bool kMax, bool kNullable>
ub1 PaddedMinMaxBody(void *in_col, ub4 nrows, void *ht_acol, const ub4 *ht_pos_arr,
                     const ub2 *agg_arr) {
  const auto *in = static_cast<const vxlmqx_col_t *>(in_col);
  auto *ht = static_cast<vxlmqx_col_t *>(ht_acol);
  const CHARSET_INFO *cs = vxlmpr_gby::PaddedCollation(in);
  const ub8 width = vxlmpr_gby::PaddedSlotWidth(in);
  if (cs == nullptr || width < sizeof(L)) return VXLMPR_DTYPE_RET_ERROR;
  const ub1 *data = in->data_vxlmqx_col;
  ub1 *slots = ht->data_vxlmqx_col;
  vxlmpr_loop::FoldListed(
      InputNulls<kNullable>(in), in->nullbitvec_startidx_vxlmqx_col, BucketNulls(ht),
      ListOf(nrows, ht_pos_arr, agg_arr),
      [&](ub4 r, ub4 b) {
        PaddedSlotStep<L, kMax>::Apply(cs, width, data + r * width, slots + b * width);
      },
      [&](ub4 r) { return vxlmpr_agg::SlotHoldsValue<L>(data + r * width, width); });
  return VXLMPR_DTYPE_RET_OK;
}

// ---- Descriptions ----

using vxlmpr_agg::IsNumericType;
using vxlmpr_agg::KindOf;

// The unsigned integer as wide as a padded type's length.
constexpr vxlmpr_dtype UnsignedOfLength(vxlmpr_dtype padded) {
  switch (padded) {
    case VXLMPR_DTYPE_PVCHAR_LTYPE_UB1:
      return VXLMPR_DTYPE_UB1;
    case VXLMPR_DTYPE_PVCHAR_LTYPE_UB2:
      return VXLMPR_DTYPE_UB2;
    case VXLMPR_DTYPE_PVCHAR_LTYPE_UB4:
      return VXLMPR_DTYPE_UB4;
    default:
      return VXLMPR_DTYPE_UB8;
  }
}

struct GrpbyMinMaxFamily {
  using Record = vxlmpr_grpby_agg_min_max_ctx_t;
  using Fn = vxlmpr_grpby_agg_min_max_fp;
  static constexpr const char *kName = "vxlmpr_grpby_agg_min_max";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_grpby_agg_min_max_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_grpby_agg_min_max_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_grpby_agg_min_max_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_grpby_agg_min_max_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::comp_vxlmpr_grpby_agg_min_max_ctx,
                      std::array{VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX}},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_grpby_agg_min_max_ctx, vxlmpr_fw::kFlagAxis}};
  // The rows of the table, one unit per few input types (grpby_min_max_table*.cc).
  static const std::array<const Fn *, vxlmpr_fw::kTileDtypes.size()> kRows;
  template <vxlmpr_dtype kIn, vxlmpr_dtype kAg, vxloqc_opt_type kComp, ub4 kNullable>
  static constexpr Fn Kernel() {
    constexpr bool kMax = kComp == VXLOQC_OPT_TYPE_MX;
    constexpr bool kNull = kNullable != 0;
    constexpr DtypeKind ki = KindOf(kIn), ka = KindOf(kAg);
    using Step = vxlmpr_agg::FixedMinMaxStep<kIn, kAg, kMax>;
    if constexpr (IsNumericType(kIn) && ka == DtypeKind::kPadded) {
      return Kernel<kIn, UnsignedOfLength(kAg), kComp, kNullable>();  // the slot as an integer
    } else if constexpr (!std::is_void_v<Step>) {
      return &FixedMinMaxBody<Step, sizeof(vxlmpr_fw::CType<kIn>), kNull>;
    } else if constexpr (ki == DtypeKind::kPadded && kAg == VXLMPR_DTYPE_PVCHAR_LTYPE_UB1) {
      return &PaddedMinMaxBody<vxlmpr_fw::LengthType<kIn>, kMax, kNull>;
    } else if constexpr (ki == DtypeKind::kPadded && ka == DtypeKind::kPadded) {
      // The slot takes the input's length width: the slot's own plays no part.
      return Kernel<kIn, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, kComp, kNullable>();
    } else {
      return vxlmpr_fw::kErrorStub<Fn>;  // no valid plan pairs these types
    }
  }
};

using MinMaxRow = std::array<vxlmpr_grpby_agg_min_max_fp, vxlmpr_fw::RowSize<GrpbyMinMaxFamily>()>;

VXLMPR_AGG_SUM_FAMILY(GrpbySumFamily, grpby_agg_sum, SumBody)

}  // namespace vxlmpr_grpagg

// One unit's rows of the MIN/MAX table: first-axis positions p.
#define VXLMPR_GRPBY_MIN_MAX_ROW(p)                          \
  extern const vxlmpr_grpagg::MinMaxRow kGrpbyMinMaxRow##p = \
      vxlmpr_fw::BuildRow<vxlmpr_grpagg::GrpbyMinMaxFamily, p>();
extern const vxlmpr_grpagg::MinMaxRow kGrpbyMinMaxRow0, kGrpbyMinMaxRow1, kGrpbyMinMaxRow2,
    kGrpbyMinMaxRow3, kGrpbyMinMaxRow4, kGrpbyMinMaxRow5, kGrpbyMinMaxRow6, kGrpbyMinMaxRow7,
    kGrpbyMinMaxRow8, kGrpbyMinMaxRow9, kGrpbyMinMaxRow10, kGrpbyMinMaxRow11, kGrpbyMinMaxRow12,
    kGrpbyMinMaxRow13, kGrpbyMinMaxRow14, kGrpbyMinMaxRow15, kGrpbyMinMaxRow16, kGrpbyMinMaxRow17,
    kGrpbyMinMaxRow18, kGrpbyMinMaxRow19, kGrpbyMinMaxRow20, kGrpbyMinMaxRow21, kGrpbyMinMaxRow22,
    kGrpbyMinMaxRow23, kGrpbyMinMaxRow24, kGrpbyMinMaxRow25, kGrpbyMinMaxRow26, kGrpbyMinMaxRow27,
    kGrpbyMinMaxRow28;

// The family vxlmpr_ftag_ag_min_max: MIN and MAX without keys over every fixed-width type. Two
// bodies: fixed-width values folded by a row step (numeric pairs, integers or decimals into a
// decimal, dictionary codes), and padded strings under their column's collation. Pairs that
// behave alike share an instance: UB4/SB4 and UB8/SB8 mixes compare and store bit patterns
// as the unsigned pair does, a dictionary layout without subcode is its code's unsigned
// integer, and a padded kernel does not depend on the aggregate's declared length width.
#include "kernel_framework/fold_loops.h"
#include "kernel_framework/kernel_family.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/aggregate/scalar_aggregate.h"

namespace {

using vxlmpr_fw::DtypeKind;

// A nullable kernel clears the aggregate's NULL bit once a row took part (at once when the
// input has no NULLs).
inline void AfterNullableFold(vxlmqx_col_t *ag, ub4 taken, ub4 nrows, bool input_has_nulls) {
  if (taken > 0 || (nrows == 0 && !input_has_nulls)) vxlmpr_agg::ClearAggregateNull(ag);
}

// Rows of kStride bytes folded by Step into the aggregate's value.
template <class Step, size_t kStride, bool kNullable>
ub1 FixedMinMaxBody(void *in_col, void *ag_col, ub4 nrows) {
  const auto *in = static_cast<const vxlmqx_col_t *>(in_col);
  auto *ag = static_cast<vxlmqx_col_t *>(ag_col);
  using Running = typename Step::Running;
  Running a = vxlmpr_mem::Load<Running>(ag->data_vxlmqx_col);
  const ub1 *data = in->data_vxlmqx_col;
  const ub1 *nulls = kNullable && in->has_nulls_vxlmqx_col ? in->nullbitvec_vxlmqx_col : nullptr;
  ub4 taken;
  if (Step::kOrderFree && nulls == nullptr) {
    // Four running values break the chain of dependent compares; folded together at the end.
    Running a1 = a, a2 = a, a3 = a;
    ub4 i = 0;
    for (; i + 4 <= nrows; i += 4) {
      Step::Apply(data + i * kStride, a);
      Step::Apply(data + (i + 1) * kStride, a1);
      Step::Apply(data + (i + 2) * kStride, a2);
      Step::Apply(data + (i + 3) * kStride, a3);
    }
    for (; i < nrows; ++i) Step::Apply(data + i * kStride, a);
    for (const Running &r : {a1, a2, a3}) Step::Apply(reinterpret_cast<const ub1 *>(&r), a);
    taken = nrows;
  } else {
    taken = vxlmpr_loop::FoldRows(nulls, in->nullbitvec_startidx_vxlmqx_col, nrows,
                                  [&](ub4 i) { Step::Apply(data + i * kStride, a); });
  }
  vxlmpr_mem::Store(ag->data_vxlmqx_col, a);
  if constexpr (kNullable) AfterNullableFold(ag, taken, nrows, nulls != nullptr);
  return VXLMPR_DTYPE_RET_OK;
}

// Padded slots: the slot width from the input's encoding stack, the collation from its top
// header, looked up once per call; an unknown one folds nothing. The aggregate's slot has the
// input's layout.
template <class L, bool kMax, bool kNullable>
ub1 PaddedMinMaxBody(void *in_col, void *ag_col, ub4 nrows) {
  const auto *in = static_cast<const vxlmqx_col_t *>(in_col);
  auto *ag = static_cast<vxlmqx_col_t *>(ag_col);
  const CHARSET_INFO *cs = vxlmpr_agg::PaddedCollation(in);
  if (cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  const ub8 width = vxlmpr_agg::PaddedSlotWidth(in);
  const ub1 *data = in->data_vxlmqx_col;
  ub1 *a = ag->data_vxlmqx_col;
  const ub1 *nulls = kNullable && in->has_nulls_vxlmqx_col ? in->nullbitvec_vxlmqx_col : nullptr;
  ub4 taken = 0;
  vxlmpr_loop::FoldRows(nulls, in->nullbitvec_startidx_vxlmqx_col, nrows, [&](ub4 i) {
    taken += vxlmpr_agg::PaddedMinMaxStep<L, kMax>::Apply(cs, width, data + i * width, a);
  });
  if constexpr (kNullable) AfterNullableFold(ag, taken, nrows, nulls != nullptr);
  return VXLMPR_DTYPE_RET_OK;
}

using vxlmpr_agg::KindOf;

// The unsigned pair that a same-width UB/SB mix behaves as, or the pair itself.
constexpr vxlmpr_dtype BitPatternPeer(vxlmpr_dtype in, vxlmpr_dtype ag) {
  const bool four = (in == VXLMPR_DTYPE_UB4 && ag == VXLMPR_DTYPE_SB4) ||
                    (in == VXLMPR_DTYPE_SB4 && ag == VXLMPR_DTYPE_UB4);
  const bool eight = (in == VXLMPR_DTYPE_UB8 && ag == VXLMPR_DTYPE_SB8) ||
                     (in == VXLMPR_DTYPE_SB8 && ag == VXLMPR_DTYPE_UB8);
  return four ? VXLMPR_DTYPE_UB4 : eight ? VXLMPR_DTYPE_UB8 : VXLMPR_DTYPE_END;
}

struct FtagAgMinMaxFamily {
  using Record = vxlmpr_ftag_ag_min_max_ctx_t;
  using Fn = vxlmpr_ftag_ag_min_max_fp;
  static constexpr const char *kName = "vxlmpr_ftag_ag_min_max";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ftag_ag_min_max_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ftag_ag_min_max_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_ftag_ag_min_max_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_ftag_ag_min_max_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::comp_vxlmpr_ftag_ag_min_max_ctx,
                      std::array{VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX}},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_ftag_ag_min_max_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kAg, vxloqc_opt_type kComp, ub4 kNullable>
  static constexpr Fn Kernel() {
    constexpr bool kMax = kComp == VXLOQC_OPT_TYPE_MX;
    constexpr bool kNull = kNullable != 0;
    using Step = vxlmpr_agg::FixedMinMaxStep<kIn, kAg, kMax>;
    if constexpr (BitPatternPeer(kIn, kAg) != VXLMPR_DTYPE_END) {
      constexpr vxlmpr_dtype peer = BitPatternPeer(kIn, kAg);
      return Kernel<peer, peer, kComp, kNullable>();
    } else if constexpr (!std::is_void_v<Step>) {
      return &FixedMinMaxBody<Step, sizeof(vxlmpr_fw::CType<kIn>), kNull>;
    } else if constexpr (KindOf(kIn) == DtypeKind::kPadded && KindOf(kAg) == DtypeKind::kPadded) {
      return &PaddedMinMaxBody<vxlmpr_fw::LengthType<kIn>, kMax, kNull>;
    } else {
      return vxlmpr_fw::kErrorStub<Fn>;  // no valid plan pairs these types
    }
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ftag_ag_min_max, FtagAgMinMaxFamily, 3364)

bool vxlmpr_min_max_mixes_signedness(vxlmpr_dtype dtype1, vxlmpr_dtype dtype2) {
  const bool narrow_signed =
      dtype2 == VXLMPR_DTYPE_SB1 || dtype2 == VXLMPR_DTYPE_SB2 || dtype2 == VXLMPR_DTYPE_SB4;
  return (dtype1 == VXLMPR_DTYPE_UB8 && (narrow_signed || dtype2 == VXLMPR_DTYPE_SB8)) ||
         (dtype1 == VXLMPR_DTYPE_UB4 && narrow_signed);
}

vxlmpr_ftag_ag_min_max_fp vxlmpr_ftag_ag_min_max_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype dtype1, vxlmpr_dtype dtype2,
                                                        vxloqc_opt_type comp, ub4 nullable) {
  return vxlmpr_fw::Get<FtagAgMinMaxFamily>(pr_ctx, dtype1, dtype2, comp, nullable);
}

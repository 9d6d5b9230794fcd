// The family vxlmpr_ftag_ag_cnt: COUNT of an argument and of all rows into a running count.
// The tile's rows are added, then its NULL rows taken out: those whose NULL bit is set, or for
// a variable-length input those whose length is all ones. One body over the count's type and
// how NULL rows are found; the cells that find none share the body of the plain count.
#include "kernel_framework/fold_loops.h"
#include "kernel_framework/kernel_family.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/aggregate/scalar_aggregate.h"

namespace {

enum class NullRows { kNone, kBits, kLengths };

// T the count's type; L the input's length type (kLengths only).
template <class T, NullRows kNulls, class L>
ub1 CountBody(void *in_col, void *ag_col, ub4 nrows) {
  const auto *in = static_cast<const vxlmqx_col_t *>(in_col);
  auto *ag = static_cast<vxlmqx_col_t *>(ag_col);
  using Step = vxlmpr_agg::CountStep<T>;
  T count = Step::Add(vxlmpr_mem::Load<T>(ag->data_vxlmqx_col), nrows);
  if constexpr (kNulls == NullRows::kBits) {
    if (in->has_nulls_vxlmqx_col)
      count = Step::Subtract(count,
                             vxlmpr_loop::CountNullRows(in->nullbitvec_vxlmqx_col,
                                                        in->nullbitvec_startidx_vxlmqx_col, nrows));
  } else if constexpr (kNulls == NullRows::kLengths) {
    // An all-ones length is never a real one, whatever the column's flag says.
    count = Step::Subtract(count, vxlmpr_loop::CountAllOnesLengths<L>(in->la_vxlmqx_col, nrows));
  }
  vxlmpr_mem::Store(ag->data_vxlmqx_col, count);
  return VXLMPR_DTYPE_RET_OK;
}

struct FtagAgCntFamily {
  using Record = vxlmpr_ftag_ag_cnt_ctx_t;
  using Fn = vxlmpr_ftag_ag_cnt_fp;
  static constexpr const char *kName = "vxlmpr_ftag_ag_cnt";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ftag_ag_cnt_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ftag_ag_cnt_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_ftag_ag_cnt_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_ftag_ag_cnt_ctx, vxlmpr_agg::kNumericTypes},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_ftag_ag_cnt_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::is_varlen_vxlmpr_ftag_ag_cnt_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kLength, vxlmpr_dtype kCount, ub4 kNullable, ub4 kVarlen>
  static constexpr Fn Kernel() {
    using T = vxlmpr_fw::CType<kCount>;
    if constexpr (kNullable == 0)
      return &CountBody<T, NullRows::kNone, void>;
    else if constexpr (kVarlen == 0)
      return &CountBody<T, NullRows::kBits, void>;
    else
      return &CountBody<T, NullRows::kLengths, vxlmpr_fw::LengthType<kLength>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ftag_ag_cnt, FtagAgCntFamily, 160)

vxlmpr_ftag_ag_cnt_fp vxlmpr_ftag_ag_cnt_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                vxlmpr_dtype dtype2, ub4 nullable, ub4 is_varlen) {
  return vxlmpr_fw::Get<FtagAgCntFamily>(pr_ctx, dtype1, dtype2, nullable, is_varlen);
}

// The family vxlmpr_ftag_ag_sum: SUM without keys. One body: the running sum read once, the
// tile's non-NULL rows added by the pair's step (integers wrapping, FLOAT and DOUBLE in the
// aggregate's precision, decimals through the scalar decimal add), the sum written once. The
// input tile is only read: it belongs to its reader and to the other aggregates of the step.
#include "kernel_framework/fold_loops.h"
#include "kernel_framework/kernel_family.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/aggregate/scalar_aggregate.h"

namespace {

// An overflow into an integer aggregate counts only while the aggregate is not NULL. A
// nullable kernel skips the input's NULL rows and clears the aggregate's NULL bit once a row
// was added (at once when the input has no NULLs); the others read no NULL bit of the input.
template <class Step, size_t kStride, bool kNullable>
ub1 SumBody(void *in_col, void *ag_col, ub4 nrows) {
  const auto *in = static_cast<const vxlmqx_col_t *>(in_col);
  auto *ag = static_cast<vxlmqx_col_t *>(ag_col);
  using Running = typename Step::Running;
  constexpr bool kIntegerRule = vxlmpr_agg::kIsInteger<Running>;
  Running sum = vxlmpr_mem::Load<Running>(ag->data_vxlmqx_col);
  // The NULL pass of a nullable kernel leaves the aggregate non-NULL before anything is added,
  // so only the other kernels can meet a NULL aggregate here.
  const bool aggregate_null = !kNullable && kIntegerRule && vxlmpr_agg::AggregateIsNull(ag);
  const ub1 *data = in->data_vxlmqx_col;
  const ub1 *nulls = kNullable && in->has_nulls_vxlmqx_col ? in->nullbitvec_vxlmqx_col : nullptr;
  bool overflow = false;
  ub4 added;
  if constexpr (vxlmpr_agg::kAddsRuns<Step>) {
    static_assert(kStride == Step::kRowBytes);
    // Runs of some length far from the range's ends are added whole, and so are the rows of a
    // word with NULLs, the NULLs taken as 0; once one is not, the call goes on row by row (the
    // sum, or the values, stay near the ends), in row order.
    bool whole = true;
    added = vxlmpr_loop::FoldRunsOrWords(
        nulls, in->nullbitvec_startidx_vxlmqx_col, nrows,
        [&](ub4 first, ub4 n) {
          const ub1 *rows = data + size_t{first} * kStride;
          if (n >= 16 && whole) {
            if (Step::AddRun(rows, n, sum)) return;
            whole = false;
          }
          for (ub4 i = 0; i < n; ++i) overflow |= Step::Apply(rows + size_t{i} * kStride, sum);
        },
        [&](ub4 base, unsigned n, ub8 live) {
          const ub1 *rows = data + size_t{base} * kStride;
          if (whole) {
            if (Step::template AddRun<true>(rows, n, sum, live)) return;
            whole = false;
          }
          for (; live != 0; live &= live - 1)
            overflow |=
                Step::Apply(rows + static_cast<size_t>(std::countr_zero(live)) * kStride, sum);
        });
  } else {
    added = vxlmpr_loop::FoldRows(nulls, in->nullbitvec_startidx_vxlmqx_col, nrows,
                                  [&](ub4 i) { overflow |= Step::Apply(data + i * kStride, sum); });
  }
  vxlmpr_mem::Store(ag->data_vxlmqx_col, sum);
  if constexpr (kNullable) {
    if (added > 0 || nulls == nullptr) vxlmpr_agg::ClearAggregateNull(ag);
  }
  return overflow && !aggregate_null ? VXLMPR_DTYPE_RET_OUT_OF_RANGE : VXLMPR_DTYPE_RET_OK;
}

VXLMPR_AGG_SUM_FAMILY(FtagAgSumFamily, ftag_ag_sum, SumBody)

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ftag_ag_sum, FtagAgSumFamily, 288)

vxlmpr_ftag_ag_sum_fp vxlmpr_ftag_ag_sum_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                vxlmpr_dtype dtype2, ub4 nullable) {
  return vxlmpr_fw::Get<FtagAgSumFamily>(pr_ctx, dtype1, dtype2, nullable);
}

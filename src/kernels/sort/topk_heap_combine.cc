// The family vxlmpr_topk_heap_combine: rows pushed back into the first key column's heap while
// it has room (tie winners of the later key columns, rows tied on every key). Every (type,
// clause, nullable) cell is an instance of its own.
#include "kernels/sort/topk_heap_body.h"

namespace {
using namespace vxlmpr_topk;

template <class Keys, bool kGt, bool kNullable>
struct Combine {
  static ub1 Run(vxlmpr_topk_heap_combine_args_t *a, Keys &keys) {
    vxlmqxop_topkvt_t *rec = a->heap1_vxlmpr_topk_heap_combine_args_t;
    const ub4 code = a->code_vxlmpr_topk_heap_combine_args_t;
    // Row ids from nrows up to code are input rows read without a NULL test.
    const Rows<Keys, kNullable> rows(a->inbuf_vxlmpr_topk_heap_combine_args_t,
                                     a->outbuf_vxlmpr_topk_heap_combine_args_t, code,
                                     std::min(a->nrows_vxlmpr_topk_heap_combine_args_t, code));
    Heap<Keys, kGt, kNullable> heap(keys, rows, rec);
    const ub4 *list = a->rowidx2_vxlmpr_topk_heap_combine_args_t;
    ub1 *valid = a->valid_bit_vxlmpr_topk_heap_combine_args_t;
    const ub8 end = a->endPos_vxlmpr_topk_heap_combine_args_t;
    for (ub8 idx = a->startPos_vxlmpr_topk_heap_combine_args_t; idx <= end; ++idx) {
      const ub4 r = list[idx];
      // An offered earlier output row is kept again, even when the heap has no room for it.
      if (r >= code) valid[r - code] = 1;
      const ub1 *v = rows.Value(keys, r);
      if (rec->size_vxlmqxop_topkvt_t >= rec->max_size_vxlmqxop_topkvt_t) continue;
      heap.Push(v, r);
    }
    return VXLMPR_DTYPE_RET_OK;
  }
};

template <vxlmpr_dtype T, bool kGt, bool kNullable>
ub1 HeapCombine(vxlmpr_topk_heap_combine_args_t *a) {
  return RunWithKeys<T, kGt, kNullable, vxlmpr_topk_heap_combine_args_t, Combine>(
      a, a->inbuf_vxlmpr_topk_heap_combine_args_t, a->heap1_vxlmpr_topk_heap_combine_args_t);
}

struct TopkHeapCombineFamily {
  using Record = vxlmpr_topk_heap_combine_ctx_t;
  using Fn = vxlmpr_topk_heap_combine_fp;
  static constexpr const char *kName = "vxlmpr_topk_heap_combine";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_topk_heap_combine_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_topk_heap_combine_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::coltype_vxlmpr_topk_heap_combine_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_topk_heap_combine_ctx, kClauses},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_topk_heap_combine_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kClause, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &HeapCombine<kType, kClause == VXLOQC_OPT_TYPE_GT, kNullable != 0>;
  }
};
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(topk_heap_combine, TopkHeapCombineFamily, 116)

vxlmpr_topk_heap_combine_fp vxlmpr_topk_heap_combine_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype coltype,
                                                            vxloqc_opt_type clause, ub4 nullable) {
  return vxlmpr_fw::Get<TopkHeapCombineFamily>(pr_ctx, coltype, clause, nullable);
}

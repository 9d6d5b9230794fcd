// The families vxlmpr_bvflt_vlen (a variable-length column against a constant) and
// vxlmpr_bvflt_col_col_vlen (two variable-length columns): rows walked in order through the
// variable-length readers, one collation comparison per row without a NULL side, 64 rows to an
// output word.
#include <cstring>

#include "kernel_framework/varlen_rows.h"
#include "kernels/filter/filter_body.h"
#include "kernels/string/string_filter.h"
#include "kernels/string/string_filter_steps.h"

namespace {

using vxlmpr_loop::VarlenRow;

// Column against constant: the comparison body of every clause (NSEQ compares as EQ: a NULL
// row never equals a non-NULL constant). The constant's length is its full 32-bit length.
template <class L, vxloqc_opt_type kClause>
ub1 VlenConstBody(vxlmqx_col_t *inbuf, vxlmqx_col_t *incval, vxlmqx_col_t *, vxlmqx_col_t *outbv,
                  ub4 nrows) {
  const CHARSET_INFO *cs = inbuf->charset_vxlmqx_col;
  if (cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  vxlmpr_loop::VarlenColumnRows<L> rows(inbuf);
  const ub1 *q = incval->data_vxlmqx_col;
  const ub8 k = incval->len_data_vxlmqx_col;
  vxlmpr_loop::RowsToForwardBits(nrows, outbv->data_vxlmqx_col, [&](ub4 i) {
    const VarlenRow r = rows.Next(i);
    return !r.null && vxlmpr_str::CollationClause<kClause>::Apply(cs, r.bytes, r.len, q, k);
  });
  return VXLMPR_DTYPE_RET_OK;
}

// A NULL constant under any clause but NSEQ: nothing is selected.
ub1 VlenNullConstBody(vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbv,
                      ub4 nrows) {
  memset(outbv->data_vxlmqx_col, 0, vxlmpr_flt::Bytes(nrows));
  return VXLMPR_DTYPE_RET_OK;
}

// NSEQ against a NULL constant: the NULL rows, by their lengths alone.
template <class L>
ub1 VlenNullTestBody(vxlmqx_col_t *inbuf, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbv,
                     ub4 nrows) {
  vxlmpr_loop::UnaryToForwardBits<vxlmpr_ops::IsAllOnes<false>, L>(inbuf->la_vxlmqx_col, nrows,
                                                                   outbv->data_vxlmqx_col);
  return VXLMPR_DTYPE_RET_OK;
}

struct VlenConstFamily {
  VXLMPR_FAMILY_NAMES(bvflt_vlen)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype_vxlmpr_bvflt_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bvflt_vlen_ctx, vxlmpr_flt::kClauses},
      vxlmpr_fw::Axis{&Record::nulls_vxlmpr_bvflt_vlen_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::null_const_vxlmpr_bvflt_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  // The nulls axis changes nothing: an all-ones length is a NULL row in every kernel.
  template <vxlmpr_dtype kLatype, vxloqc_opt_type kClause, ub4, ub4 kNullConst>
  static constexpr Fn Kernel() {
    using L = vxlmpr_fw::LengthType<kLatype>;
    if constexpr (kNullConst == 0) {
      constexpr vxloqc_opt_type kTest =
          kClause == VXLOQC_OPT_TYPE_NSEQ ? VXLOQC_OPT_TYPE_EQ : kClause;
      return &VlenConstBody<L, kTest>;
    } else if constexpr (kClause == VXLOQC_OPT_TYPE_NSEQ) {
      return &VlenNullTestBody<L>;
    } else {
      return &VlenNullConstBody;
    }
  }
};

// Column against column, row against row; under NSEQ a row NULL in both columns gives 1.
template <class L1, class L2, vxloqc_opt_type kClause>
ub1 VlenColColBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *, vxlmqx_col_t *outbv,
                   ub4 nrows) {
  const CHARSET_INFO *cs = inbuf1->charset_vxlmqx_col;
  if (cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  vxlmpr_loop::VarlenColumnRows<L1> rows1(inbuf1);
  vxlmpr_loop::VarlenColumnRows<L2> rows2(inbuf2);
  vxlmpr_loop::RowsToForwardBits(nrows, outbv->data_vxlmqx_col, [&](ub4 i) {
    const VarlenRow a = rows1.Next(i);
    const VarlenRow b = rows2.Next(i);
    if (a.null || b.null) return kClause == VXLOQC_OPT_TYPE_NSEQ && a.null && b.null;
    return vxlmpr_str::CollationClause<kClause>::Apply(cs, a.bytes, a.len, b.bytes, b.len);
  });
  return VXLMPR_DTYPE_RET_OK;
}

struct VlenColColFamily {
  VXLMPR_FAMILY_NAMES(bvflt_col_col_vlen)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype1_vxlmpr_bvflt_col_col_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_bvflt_col_col_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bvflt_col_col_vlen_ctx, vxlmpr_flt::kClauses},
      vxlmpr_fw::Axis{&Record::nulls1_vxlmpr_bvflt_col_col_vlen_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::nulls2_vxlmpr_bvflt_col_col_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  // The nulls axes change nothing: an all-ones length is a NULL row in every kernel.
  template <vxlmpr_dtype kLatype1, vxlmpr_dtype kLatype2, vxloqc_opt_type kClause, ub4, ub4>
  static constexpr Fn Kernel() {
    return &VlenColColBody<vxlmpr_fw::LengthType<kLatype1>, vxlmpr_fw::LengthType<kLatype2>,
                           kClause>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bvflt_vlen, VlenConstFamily, 112)
VXLMPR_FAMILY_ENTRY_POINTS(bvflt_col_col_vlen, VlenColColFamily, 448)

vxlmpr_bvflt_vlen_fp vxlmpr_bvflt_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                              vxloqc_opt_type clause, ub4 nulls, ub4 null_const) {
  return vxlmpr_fw::Get<VlenConstFamily>(pr_ctx, latype, clause, nulls, null_const);
}

vxlmpr_bvflt_col_col_vlen_fp vxlmpr_bvflt_col_col_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype latype1,
                                                              vxlmpr_dtype latype2,
                                                              vxloqc_opt_type clause, ub4 nulls1,
                                                              ub4 nulls2) {
  return vxlmpr_fw::Get<VlenColColFamily>(pr_ctx, latype1, latype2, clause, nulls1, nulls2);
}

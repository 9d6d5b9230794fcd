// The family vxlmpr_bvflt_pvar: a padded-string column against a padded constant or a second
// padded column, one body for every cell of (first prefix width, second prefix width, clause,
// operand kind). Rows go one at a time, 64 to an output word; the NULL rules come after the
// values.
#include <cstring>

#include "kernel_framework/varlen_rows.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/filter/filter_body.h"
#include "kernels/string/string_filter.h"
#include "kernels/string/string_filter_steps.h"

namespace {

// The collation of the first column: its top header must be a padded one with a known id.
const CHARSET_INFO *FirstCollation(const vxlmqx_col_t *col) {
  if (!vxlotp_ehs_top_is(col->encstack_vxlmqx_col, VXLOTP_ETYPE_PVAR)) return nullptr;
  return vxlmpr_agg::PaddedCollation(col);
}

template <class L1, class L2, vxloqc_opt_type kClause, vxlmpr_opn_type kKind>
ub1 PvarBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *, vxlmqx_col_t *outbv,
             ub4 nrows) {
  const CHARSET_INFO *cs = FirstCollation(inbuf1);
  if (cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  ub1 *out = outbv->data_vxlmqx_col;
  constexpr bool kConst = kKind == VXLMPR_OPN_TYPE_CONST;
  if (kConst && vxlmpr_flt::ConstIsNull(inbuf2)) {
    memset(out, 0, vxlmpr_flt::Bytes(nrows));
    if (kClause == VXLOQC_OPT_TYPE_NSEQ && inbuf1->has_nulls_vxlmqx_col)
      vxlmpr_flt::NullRowsAsResult(inbuf1, outbv, nrows);
    return VXLMPR_DTYPE_RET_OK;
  }
  const ub8 s1 = vxlmpr_agg::PaddedSlotWidth(inbuf1);
  const ub8 s2 = vxlmpr_agg::PaddedSlotWidth(inbuf2);
  const ub1 *d1 = inbuf1->data_vxlmqx_col;
  const ub1 *d2 = inbuf2->data_vxlmqx_col;
  // A slot whose length does not fit it is not compared: its row gives 0.
  vxlmpr_loop::RowsToForwardBits(nrows, out, [&](ub4 i) {
    const ub1 *a = d1 + static_cast<size_t>(i) * s1;
    const ub1 *b = kConst ? d2 : d2 + static_cast<size_t>(i) * s2;
    if (!vxlmpr_agg::SlotHoldsValue<L1>(a, s1) || !vxlmpr_agg::SlotHoldsValue<L2>(b, s2))
      return false;
    return vxlmpr_str::CollationClause<kClause>::Apply(cs, a + sizeof(L1), vxlmpr_mem::Load<L1>(a),
                                                       b + sizeof(L2), vxlmpr_mem::Load<L2>(b));
  });
  if constexpr (kConst)
    vxlmpr_bvflt_turn_off_set_bits(inbuf1, outbv, nrows);
  else
    vxlmpr_bvflt_col_col_handle_nulls(inbuf1, inbuf2, outbv, nrows,
                                      kClause == VXLOQC_OPT_TYPE_NSEQ);
  return VXLMPR_DTYPE_RET_OK;
}

struct PvarFamily {
  VXLMPR_FAMILY_NAMES(bvflt_pvar)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_bvflt_pvar_ctx, vxlmpr_fw::kPaddedLengthTypes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_bvflt_pvar_ctx, vxlmpr_fw::kPaddedLengthTypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bvflt_pvar_ctx, vxlmpr_flt::kClauses},
      vxlmpr_fw::Axis{&Record::col2_vxlmpr_bvflt_pvar_ctx,
                      std::array{VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST}}};
  template <vxlmpr_dtype kType1, vxlmpr_dtype kType2, vxloqc_opt_type kClause,
            vxlmpr_opn_type kKind>
  static constexpr Fn Kernel() {
    return &PvarBody<vxlmpr_fw::LengthType<kType1>, vxlmpr_fw::LengthType<kType2>, kClause, kKind>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bvflt_pvar, PvarFamily, 224)

vxlmpr_bvflt_pvar_fp vxlmpr_bvflt_pvar_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                              vxlmpr_dtype dtype2, vxloqc_opt_type clause,
                                              vxlmpr_opn_type col2) {
  return vxlmpr_fw::Get<PvarFamily>(pr_ctx, dtype1, dtype2, clause, col2);
}

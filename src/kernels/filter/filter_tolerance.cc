// The family vxlmpr_bvflt_fixed_double: comparison with a tolerance, one body for every cell of
// (first type, second type, clause, operand kind). Rows go one at a time through the row step
// of filter_body.h, 64 to an output word; the NULL rules come after the values.
#include <cstring>

#include "kernels/filter/filter_body.h"

namespace {

using namespace vxlmpr_flt;

template <class A, class B, vxloqc_opt_type kClause, vxlmpr_opn_type kKind>
ub1 ToleranceBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *precisionbuf,
                  vxlmqx_col_t *outbv, ub4 nrows) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  ub1 *out = outbv->data_vxlmqx_col;
  if constexpr (kKind == VXLMPR_OPN_TYPE_CONST) {
    if (ConstIsNull(inbuf2)) {
      memset(out, 0, Bytes(nrows));
      if (kClause == VXLOQC_OPT_TYPE_NSEQ && inbuf1->has_nulls_vxlmqx_col)
        NullRowsAsResult(inbuf1, outbv, nrows);
      return VXLMPR_DTYPE_RET_OK;
    }
  }
  const double p = vxlmpr_mem::Load<double>(precisionbuf->data_vxlmqx_col);
  const ub1 *d1 = inbuf1->data_vxlmqx_col;
  const ub1 *d2 = inbuf2->data_vxlmqx_col;
  [[maybe_unused]] B c{};
  if constexpr (kKind == VXLMPR_OPN_TYPE_CONST) c = vxlmpr_mem::Load<B>(d2);
  // Whole bytes: the bits past the last row of the last byte are 0.
  vxlmpr_loop::ForEachWord(nrows, [&](ub4 base, unsigned n) {
    const ub8 w = vxlmpr_loop::RowsWord(base, n, [&](ub4 i) {
      const A a = vxlmpr_mem::Load<A>(d1 + static_cast<size_t>(i) * sizeof(A));
      if constexpr (kKind == VXLMPR_OPN_TYPE_CONST)
        return ToleranceCompare<kClause>::Apply(a, c, p);
      else
        return ToleranceCompare<kClause>::Apply(
            a, vxlmpr_mem::Load<B>(d2 + static_cast<size_t>(i) * sizeof(B)), p);
    });
    vxlmpr_loop::StoreForwardRows(out, base >> 6, w, n);
  });
  if constexpr (kKind == VXLMPR_OPN_TYPE_CONST)
    vxlmpr_bvflt_turn_off_set_bits(inbuf1, outbv, nrows);
  else
    vxlmpr_bvflt_col_col_handle_nulls(inbuf1, inbuf2, outbv, nrows,
                                      kClause == VXLOQC_OPT_TYPE_NSEQ);
  return VXLMPR_DTYPE_RET_OK;
}

inline constexpr auto kNumericTypes =
    vxlmpr_fw::Concat(vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kUnsigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kSigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kFloat>());

struct ToleranceFamily {
  VXLMPR_FAMILY_NAMES(bvflt_fixed_double)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_bvflt_fixed_double_ctx, kNumericTypes},
                 vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_bvflt_fixed_double_ctx, kNumericTypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_bvflt_fixed_double_ctx, kClauses},
                 vxlmpr_fw::Axis{&Record::col2_vxlmpr_bvflt_fixed_double_ctx,
                                 std::array{VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST}}};
  template <vxlmpr_dtype kType1, vxlmpr_dtype kType2, vxloqc_opt_type kClause,
            vxlmpr_opn_type kKind>
  static constexpr Fn Kernel() {
    return &ToleranceBody<vxlmpr_fw::CType<kType1>, vxlmpr_fw::CType<kType2>, kClause, kKind>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bvflt_fixed_double, ToleranceFamily, 1400)

vxlmpr_bvflt_fixed_double_fp vxlmpr_bvflt_fixed_double_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype dtype1,
                                                              vxlmpr_dtype dtype2,
                                                              vxloqc_opt_type clause,
                                                              vxlmpr_opn_type col2) {
  return vxlmpr_fw::Get<ToleranceFamily>(pr_ctx, dtype1, dtype2, clause, col2);
}

void vxlmpr_bvflt_col_col_handle_nulls(const vxlmqx_col_t *inbuf1, const vxlmqx_col_t *inbuf2,
                                       vxlmqx_col_t *outbv, ub4 nrows, bool null_safe_equals) {
  using namespace vxlmpr_loop;
  const bool nulls1 = inbuf1->has_nulls_vxlmqx_col != 0;
  const bool nulls2 = inbuf2->has_nulls_vxlmqx_col != 0;
  if (!nulls1 && !nulls2) return;
  ub1 *out = outbv->data_vxlmqx_col;
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    const ub8 a = nulls1 ? LoadNullRows(inbuf1->nullbitvec_vxlmqx_col,
                                        ub8{inbuf1->nullbitvec_startidx_vxlmqx_col} + base, n)
                         : 0;
    const ub8 b = nulls2 ? LoadNullRows(inbuf2->nullbitvec_vxlmqx_col,
                                        ub8{inbuf2->nullbitvec_startidx_vxlmqx_col} + base, n)
                         : 0;
    ub8 w = LoadForwardRows(out, base >> 6, n) & ~(a | b);
    if (null_safe_equals) w |= a & b;
    StoreForwardRows(out, base >> 6, w, n);  // 0 past the last row
  });
}

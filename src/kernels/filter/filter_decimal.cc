// The family vxlmpr_complex_dsb_bvflt: a DSB16 or DSB32 column against a constant, each row
// through the scalar three-way compare and the clause test of its result against 0. The
// output is exactly ceil(nrows / 8) bytes, written 64 rows at a time.
#include "kernels/decimal/decimal_scalar.h"
#include "kernels/filter/filter_body.h"

namespace {

using namespace vxlmpr_flt;

template <class D, vxloqc_opt_type kClause>
ub1 DecimalConstBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *incval, vxlmqx_col_t *,
                     vxlmqx_col_t *outbv, ub4 nrows) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  ub1 *out = outbv->data_vxlmqx_col;
  if (ConstIsNull(incval)) {
    memset(out, 0, Bytes(nrows));
    if (kClause == VXLOQC_OPT_TYPE_NSEQ && inbuf1->has_nulls_vxlmqx_col)
      NullRowsAsResult(inbuf1, outbv, nrows);
    return VXLMPR_DTYPE_RET_OK;
  }
  const ub1 *data = inbuf1->data_vxlmqx_col;
  ub1 *cval = incval->data_vxlmqx_col;
  vxlmpr_loop::ForEachWord(nrows, [&](ub4 base, unsigned n) {
    vxlmpr_loop::StoreForwardRows(
        out, base >> 6,
        vxlmpr_loop::RowsWord(base, n,
                              [&](ub4 i) {
                                auto *row =
                                    const_cast<ub1 *>(data + static_cast<size_t>(i) * sizeof(D));
                                const auto r = static_cast<sb1>(vxlmpr_dsb::Compare<D>(row, cval));
                                return vxlmpr_ops::ClauseTest<kClause>::Apply(r, sb1{0});
                              }),
        n);
  });
  vxlmpr_bvflt_turn_off_set_bits(inbuf1, outbv, nrows);
  return VXLMPR_DTYPE_RET_OK;
}

struct ComplexDsbBvfltFamily {
  using Record = vxlmpr_complex_dsb_bvflt_ctx_t;
  using Fn = vxlmpr_complex_dsb_bvflt_fp;
  static constexpr const char *kName = "vxlmpr_complex_dsb_bvflt";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_complex_dsb_bvflt_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_complex_dsb_bvflt_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_complex_dsb_bvflt_ctx,
                                 vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kDecimal>()},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_complex_dsb_bvflt_ctx, kClauses}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kClause>
  static constexpr Fn Kernel() {
    return &DecimalConstBody<vxlmpr_fw::CType<kType>, kClause>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(complex_dsb_bvflt, ComplexDsbBvfltFamily, 14)

vxlmpr_complex_dsb_bvflt_fp vxlmpr_complex_dsb_bvflt_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype,
                                                            vxloqc_opt_type clause) {
  return vxlmpr_fw::Get<ComplexDsbBvfltFamily>(pr_ctx, dtype, clause);
}

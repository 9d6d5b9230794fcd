// The family vxlmpr_bvflt_const_const: two integer constants compared once, the answer spread
// over every row of the tile in whole words. Three shapes from one body: the plain fill
// (nullable FALSE; NSEQ then is equality and shares the EQ kernel), a NULL constant giving 0
// for every clause but NSEQ, and NSEQ giving 1 for two NULL constants and 0 for one.
#include "kernels/filter/filter_body.h"

namespace {

using namespace vxlmpr_flt;

template <class T, vxloqc_opt_type kClause, bool kNullable>
ub1 ConstConstBody(vxlmqx_col_t *incval1, vxlmqx_col_t *incval2, vxlmqx_col_t *,
                   vxlmqx_col_t *outbv, ub4 nrows) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  ub1 *out = outbv->data_vxlmqx_col;
  if constexpr (kNullable) {
    const bool null1 = ConstIsNull(incval1);
    const bool null2 = ConstIsNull(incval2);
    if (null1 || null2) {
      FillWords(out, nrows, kClause == VXLOQC_OPT_TYPE_NSEQ && null1 && null2);
      return VXLMPR_DTYPE_RET_OK;
    }
  }
  FillWords(out, nrows,
            vxlmpr_ops::ClauseTest<kClause>::Apply(vxlmpr_mem::Load<T>(incval1->data_vxlmqx_col),
                                                   vxlmpr_mem::Load<T>(incval2->data_vxlmqx_col)));
  return VXLMPR_DTYPE_RET_OK;
}

struct BvfltConstConstFamily {
  using Record = vxlmpr_bvflt_const_const_ctx_t;
  using Fn = vxlmpr_bvflt_const_const_fp;
  static constexpr const char *kName = "vxlmpr_bvflt_const_const";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bvflt_const_const_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bvflt_const_const_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype_vxlmpr_bvflt_const_const_ctx,
                      vxlmpr_fw::Concat(vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kUnsigned>(),
                                        vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kSigned>())},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bvflt_const_const_ctx, kClauses},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_bvflt_const_const_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kClause, ub4 kNullable>
  static constexpr Fn Kernel() {
    if constexpr (kClause == VXLOQC_OPT_TYPE_NSEQ && kNullable == 0)
      return Kernel<kType, VXLOQC_OPT_TYPE_EQ, 0>();
    else
      return &ConstConstBody<vxlmpr_fw::CType<kType>, kClause, kNullable != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bvflt_const_const, BvfltConstConstFamily, 112)

vxlmpr_bvflt_const_const_fp vxlmpr_bvflt_const_const_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype,
                                                            vxloqc_opt_type clause, ub4 nullable) {
  return vxlmpr_fw::Get<BvfltConstConstFamily>(pr_ctx, dtype, clause, nullable);
}

// The family vxlmpr_bv_expr: two forward bit vectors combined bit by bit, 32 rows a word, then
// whole bytes, then the low bits of one last byte; no output bit past row n - 1 changes.
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/truth/expression_bits.h"

namespace {

template <vxloqc_opt_type kClause>
ub1 BitVectorExprBody(vxlmpr_bv_expr_args_t *args) {
  using Op = vxlmpr_ops::BitConnective<kClause>;
  const auto *in1 = static_cast<const ub1 *>(args->in1_vxlmpr_bv_expr_args_t);
  const auto *in2 = static_cast<const ub1 *>(args->in2_vxlmpr_bv_expr_args_t);
  auto *out = static_cast<ub1 *>(args->out_vxlmpr_bv_expr_args_t);
  const ub4 n = args->nrows_vxlmpr_bv_expr_args_t;
  ub4 idx = 0;
  for (; n - idx >= 32; idx += 32)
    vxlmpr_mem::Store<ub4>(out + idx / 8, Op::Apply(vxlmpr_mem::Load<ub4>(in1 + idx / 8),
                                                    vxlmpr_mem::Load<ub4>(in2 + idx / 8)));
  for (; n - idx >= 8; idx += 8) out[idx / 8] = Op::Apply(in1[idx / 8], in2[idx / 8]);
  if (n != idx) {
    const ub1 mask = static_cast<ub1>((1u << (n - idx)) - 1);
    out[idx / 8] =
        static_cast<ub1>((out[idx / 8] & ~mask) | (Op::Apply(in1[idx / 8], in2[idx / 8]) & mask));
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct BvExprFamily {
  using Record = vxlmpr_bv_expr_ctx_t;
  using Fn = vxlmpr_bv_expr_fp;
  static constexpr const char *kName = "vxlmpr_bv_expr";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bv_expr_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bv_expr_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bv_expr_ctx,
                      std::array{VXLOQC_OPT_TYPE_OR, VXLOQC_OPT_TYPE_XOR, VXLOQC_OPT_TYPE_AND}}};
  template <vxloqc_opt_type kClause>
  static constexpr Fn Kernel() {
    return &BitVectorExprBody<kClause>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bv_expr, BvExprFamily, 3)

vxlmpr_bv_expr_fp vxlmpr_bv_expr_fp_get(const vxlmpr_ctx_t *pr_ctx, vxloqc_opt_type clause) {
  return vxlmpr_fw::Get<BvExprFamily>(pr_ctx, clause);
}

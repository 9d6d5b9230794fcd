// The family vxlmpr_case_expr_nulls: the result's NULL bits of a CASE node, 64 rows a step on
// the condition words of the selection loop. Each operand's NULLs come from one of three
// policies fixed by its cell: none (its nullable axis is FALSE, its bits are never read), its
// NULL bit vector, or its row-0 bit spread over every row (a constant).
#include "kernels/case/case_body.h"

namespace {

using namespace vxlmpr_loop;

struct NeverNull {
  explicit NeverNull(const vxlmqx_col_t *) {}
  ub8 Rows(ub4, unsigned) const { return 0; }
};
struct ColumnNulls {
  const ub1 *nulls;
  ub8 start;
  explicit ColumnNulls(const vxlmqx_col_t *col)
      : nulls(col->has_nulls_vxlmqx_col ? col->nullbitvec_vxlmqx_col : nullptr),  // none: no NULL
        start(col->nullbitvec_startidx_vxlmqx_col) {}
  ub8 Rows(ub4 base, unsigned n) const {
    return nulls != nullptr ? LoadNullRows(nulls, start + base, n) : 0;
  }
};
struct ConstantNull {
  bool null;
  explicit ConstantNull(const vxlmqx_col_t *col)
      : null(col->has_nulls_vxlmqx_col && col->nullbitvec_vxlmqx_col != nullptr &&
             vxlmqxra2_bv_bittest(col->nullbitvec_vxlmqx_col,
                                  col->nullbitvec_startidx_vxlmqx_col)) {}
  ub8 Rows(ub4, unsigned n) const { return null ? LowBits(n) : 0; }
};

template <class ThenNulls, class ElseNulls>
ub1 CaseNulls(vxlmqx_col_t *cond, vxlmqx_col_t *then, vxlmqx_col_t *other, vxlmqx_col_t *out,
              ub4 nrows) {
  const ThenNulls tn(then);
  const ElseNulls en(other);
  ub1 *anchor = out->has_nulls_vxlmqx_col ? out->nullbitvec_vxlmqx_col : nullptr;
  const ub8 start = out->nullbitvec_startidx_vxlmqx_col;
  bool lost = false;
  vxlmpr_case::ForEachConditionWord(cond->data_vxlmqx_col, nrows, [&](ub4 base, unsigned n, ub8 w) {
    const ub8 nulls = (w & tn.Rows(base, n)) | (~w & LowBits(n) & en.Rows(base, n));
    if (anchor != nullptr)
      StoreNullRows(anchor, start + base, nulls, n);
    else
      lost |= nulls != 0;
  });
  // A result that cannot hold NULLs keeps its bits; a NULL row it would need is an error.
  return lost ? VXLMPR_DTYPE_RET_ERROR : VXLMPR_DTYPE_RET_OK;
}

template <vxlmpr_opn_type kKind, ub4 kNullable>
using PolicyOf = std::conditional_t<
    kNullable == 0, NeverNull,
    std::conditional_t<kKind == VXLMPR_OPN_TYPE_CONST, ConstantNull, ColumnNulls>>;

struct CaseNullsFamily {
  VXLMPR_FAMILY_NAMES(case_expr_nulls)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::const1_vxlmpr_case_expr_nulls_ctx, vxlmpr_case::kKinds},
      vxlmpr_fw::Axis{&Record::const2_vxlmpr_case_expr_nulls_ctx, vxlmpr_case::kKinds},
      vxlmpr_fw::Axis{&Record::nullable1_vxlmpr_case_expr_nulls_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::nullable2_vxlmpr_case_expr_nulls_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_opn_type kKind2, vxlmpr_opn_type kKind3, ub4 kNullable2, ub4 kNullable3>
  static constexpr Fn Kernel() {
    return &CaseNulls<PolicyOf<kKind2, kNullable2>, PolicyOf<kKind3, kNullable3>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(case_expr_nulls, CaseNullsFamily, 16)

vxlmpr_case_expr_nulls_fp vxlmpr_case_expr_nulls_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_opn_type const1,
                                                        vxlmpr_opn_type const2, ub4 nullable1,
                                                        ub4 nullable2) {
  return vxlmpr_fw::Get<CaseNullsFamily>(pr_ctx, const1, const2, nullable1, nullable2);
}

// The family vxlmpr_bexpr_nulls: 400 cells, one rule. Each operand's NULLs come from one of
// four policies fixed by its cell (none, every row, its NULL bit vector, its length array of
// one width); the output NULL word of each 64 rows is the OR of the two.
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/truth/expression_bits.h"

namespace {

using namespace vxlmpr_loop;

// An operand that contributes no NULL: never read.
struct NoNulls {
  static constexpr bool kAll = false;
  static ub8 Rows(const vxlmqx_col_t *, ub4, unsigned) { return 0; }
};
// A NULL constant: every row; never read.
struct AllNull {
  static constexpr bool kAll = true;
  static ub8 Rows(const vxlmqx_col_t *, ub4, unsigned n) { return LowBits(n); }
};
// A column's NULL bit vector, read only when the column says it has NULLs.
struct NullVector {
  static constexpr bool kAll = false;
  static ub8 Rows(const vxlmqx_col_t *col, ub4 base, unsigned n) {
    if (!col->has_nulls_vxlmqx_col) return 0;
    return LoadNullRows(col->nullbitvec_vxlmqx_col, ub8{col->nullbitvec_startidx_vxlmqx_col} + base,
                        n);
  }
};
// A variable-length column: the rows whose length entry is all ones.
template <class L>
struct NullLength {
  static constexpr bool kAll = false;
  static ub8 Rows(const vxlmqx_col_t *col, ub4 base, unsigned n) {
    return RowsWord(base, n, [&](ub4 i) {
      return vxlmpr_ops::IsAllOnes<false>::Apply(
          vxlmpr_mem::Load<L>(col->la_vxlmqx_col + static_cast<size_t>(i) * sizeof(L)));
    });
  }
};

template <class P1, class P2>
ub1 ExpressionNullsBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *,
                        vxlmqx_col_t *outbuf, ub4 nrows) {
  ub1 *anchor = outbuf->nullbitvec_vxlmqx_col;
  const ub8 start = outbuf->nullbitvec_startidx_vxlmqx_col;
  if constexpr (P1::kAll || P2::kAll) {
    FillNullBits(anchor, start, nrows, true);
  } else {
    ForEachWord(nrows, [&](ub4 base, unsigned n) {
      StoreNullRows(anchor, start + base, P1::Rows(inbuf1, base, n) | P2::Rows(inbuf2, base, n), n);
    });
  }
  return VXLMPR_DTYPE_RET_OK;
}

template <vxlmpr_dtype kLatype, vxlmpr_opn_type kKind, ub4 kNullable>
struct PolicyOf {
  using type = NoNulls;
};
template <vxlmpr_dtype kLatype>
struct PolicyOf<kLatype, VXLMPR_OPN_TYPE_CONST, 1> {
  using type = AllNull;
};
template <vxlmpr_dtype kLatype>
struct PolicyOf<kLatype, VXLMPR_OPN_TYPE_COL, 1> {
  using type = NullLength<vxlmpr_fw::LengthType<kLatype>>;
};
template <>
struct PolicyOf<VXLMPR_DTYPE_NONE, VXLMPR_OPN_TYPE_COL, 1> {
  using type = NullVector;
};

inline constexpr std::array kLatypes =
    vxlmpr_fw::Concat(std::array{VXLMPR_DTYPE_NONE}, vxlmpr_fw::kVlenLengthTypes);
inline constexpr std::array kKinds{VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST};

struct BexprNullsFamily {
  using Record = vxlmpr_bexpr_nulls_ctx_t;
  using Fn = vxlmpr_bexpr_nulls_fp;
  static constexpr const char *kName = "vxlmpr_bexpr_nulls";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bexpr_nulls_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bexpr_nulls_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::latype1_vxlmpr_bexpr_nulls_ctx, kLatypes},
                 vxlmpr_fw::Axis{&Record::latype2_vxlmpr_bexpr_nulls_ctx, kLatypes},
                 vxlmpr_fw::Axis{&Record::const1_vxlmpr_bexpr_nulls_ctx, kKinds},
                 vxlmpr_fw::Axis{&Record::const2_vxlmpr_bexpr_nulls_ctx, kKinds},
                 vxlmpr_fw::Axis{&Record::nullable1_vxlmpr_bexpr_nulls_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::nullable2_vxlmpr_bexpr_nulls_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kLa1, vxlmpr_dtype kLa2, vxlmpr_opn_type kKind1, vxlmpr_opn_type kKind2,
            ub4 kNullable1, ub4 kNullable2>
  static constexpr Fn Kernel() {
    return &ExpressionNullsBody<typename PolicyOf<kLa1, kKind1, kNullable1>::type,
                                typename PolicyOf<kLa2, kKind2, kNullable2>::type>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bexpr_nulls, BexprNullsFamily, 400)

vxlmpr_bexpr_nulls_fp vxlmpr_bexpr_nulls_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype latype2, vxlmpr_opn_type const1,
                                                vxlmpr_opn_type const2, ub4 nullable1,
                                                ub4 nullable2) {
  return vxlmpr_fw::Get<BexprNullsFamily>(pr_ctx, latype1, latype2, const1, const2, nullable1,
                                          nullable2);
}

// The family vxlmpr_bexpr: AND, OR and XOR of truth columns under three-valued logic. Two
// bodies: the connective on whole words of the cell's width when no operand is nullable; with a
// nullable operand, 64 rows at a time in data and NULL words from any start index, a NULL row's
// data bit 0 (a filter's root writes into a bit vector without NULL bits, where a row whose
// predicate is NULL must not be selected).
#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/truth/expression_bits.h"

namespace {

using namespace vxlmpr_loop;

// Output word k = operand 1 word k (op) operand 2 word k, words of W, over every word that
// holds a row.
template <class W, vxloqc_opt_type kClause>
inline void ConnectWords(const ub1 *a, const ub1 *b, ub1 *out, ub4 nrows) {
  constexpr ub4 kBits = 8 * sizeof(W);
  const ub4 words = nrows / kBits + (nrows % kBits != 0 ? 1 : 0);
  for (ub4 k = 0; k < words; ++k) {
    const size_t at = static_cast<size_t>(k) * sizeof(W);
    vxlmpr_mem::Store<W>(out + at, vxlmpr_ops::BitConnective<kClause>::Apply(
                                       vxlmpr_mem::Load<W>(a + at), vxlmpr_mem::Load<W>(b + at)));
  }
}

// The NULL bits of rows base .. base + n - 1 of a column that has them, else 0.
inline ub8 NullRowsOf(const vxlmqx_col_t *col, bool counts, ub4 base, unsigned n) {
  if (!counts || !col->has_nulls_vxlmqx_col) return 0;
  return LoadNullRows(col->nullbitvec_vxlmqx_col, ub8{col->nullbitvec_startidx_vxlmqx_col} + base,
                      n);
}

// No nullable operand.
template <class W, vxloqc_opt_type kClause>
ub1 PlainBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
              ub4 nrows) {
  ConnectWords<W, kClause>(inbuf1->data_vxlmqx_col, inbuf2->data_vxlmqx_col,
                           outbuf->data_vxlmqx_col, nrows);
  if (outbuf->has_nulls_vxlmqx_col)
    FillNullBits(outbuf->nullbitvec_vxlmqx_col, outbuf->nullbitvec_startidx_vxlmqx_col, nrows,
                 false);
  return VXLMPR_DTYPE_RET_OK;
}

// A connective with a nullable operand, by three-valued logic: FALSE AND NULL is FALSE, TRUE OR
// NULL is TRUE, otherwise (and always for XOR) a NULL operand makes the row NULL; a NULL row's
// data bit is 0.
template <vxloqc_opt_type kClause, bool kNullable1, bool kNullable2>
ub1 LogicBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
              ub4 nrows) {
  const ub1 *a = inbuf1->data_vxlmqx_col;
  const ub1 *b = inbuf2->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  const bool write_nulls = outbuf->has_nulls_vxlmqx_col;
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    const ub8 x = LoadForwardRows(a, base >> 6, n);
    const ub8 y = LoadForwardRows(b, base >> 6, n);
    const ub8 nx = NullRowsOf(inbuf1, kNullable1, base, n);
    const ub8 ny = NullRowsOf(inbuf2, kNullable2, base, n);
    ub8 data = vxlmpr_ops::BitConnective<kClause>::Apply(x & ~nx, y & ~ny);
    ub8 nulls;
    if constexpr (kClause == VXLOQC_OPT_TYPE_AND) {
      nulls = (nx | ny) & (nx | x) & (ny | y);
    } else if constexpr (kClause == VXLOQC_OPT_TYPE_XOR) {
      nulls = nx | ny;
      data &= ~nulls;
    } else {
      nulls = ~data & (nx | ny);
    }
    StoreForwardBits(out, base >> 6, data, n);
    if (write_nulls)
      StoreNullRows(outbuf->nullbitvec_vxlmqx_col,
                    ub8{outbuf->nullbitvec_startidx_vxlmqx_col} + base, nulls, n);
  });
  return VXLMPR_DTYPE_RET_OK;
}

struct BexprFamily {
  using Record = vxlmpr_bexpr_ctx_t;
  using Fn = vxlmpr_bexpr_fp;
  static constexpr const char *kName = "vxlmpr_bexpr";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bexpr_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bexpr_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype_vxlmpr_bexpr_ctx,
                      vxlmpr_fw::Concat(vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kUnsigned>(),
                                        vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kSigned>())},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bexpr_ctx,
                      std::array{VXLOQC_OPT_TYPE_OR, VXLOQC_OPT_TYPE_XOR, VXLOQC_OPT_TYPE_AND}},
      vxlmpr_fw::Axis{&Record::nullable1_vxlmpr_bexpr_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::nullable2_vxlmpr_bexpr_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kClause, ub4 kNullable1, ub4 kNullable2>
  static constexpr Fn Kernel() {
    // Only the width matters: the signed and unsigned type of one width share their kernels.
    using W = std::make_unsigned_t<vxlmpr_fw::CType<kType>>;
    if constexpr (kNullable1 == 0 && kNullable2 == 0)
      return &PlainBody<W, kClause>;
    else
      return &LogicBody<kClause, kNullable1 != 0, kNullable2 != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bexpr, BexprFamily, 96)

vxlmpr_bexpr_fp vxlmpr_bexpr_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                    vxloqc_opt_type clause, ub4 nullable1, ub4 nullable2) {
  return vxlmpr_fw::Get<BexprFamily>(pr_ctx, dtype, clause, nullable1, nullable2);
}

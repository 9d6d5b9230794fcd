// The families vxlmpr_like_vlen (LIKE and NOT LIKE with an escape under the string's collation,
// string and pattern each a column or a constant) and vxlmpr_like_noescape (LIKE by bytes of a
// column against a constant pattern). Rows are walked in order through the variable-length
// readers, 64 to an output word.
#include <cstring>

#include "kernel_framework/varlen_rows.h"
#include "kernels/filter/filter_body.h"
#include "kernels/string/string_filter.h"
#include "kernels/string/string_filter_steps.h"

namespace {

using vxlmpr_loop::VarlenRow;

// One body for the four shapes: the string and the pattern each read as a column of L lengths
// or as a constant. A NULL string or pattern gives 0 under LIKE and NOT LIKE alike.
template <class L, bool kNot, bool kConst1, bool kConst2>
ub1 LikeBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *inbuf3, vxlmqx_col_t *outbv,
             ub4 nrows) {
  const CHARSET_INFO *cs = inbuf1->charset_vxlmqx_col;
  if (cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  const int escape = vxlmpr_mem::Load<sb4>(inbuf3->data_vxlmqx_col);
  vxlmpr_loop::VarlenRows<L, kConst1> strings(inbuf1);
  vxlmpr_loop::VarlenRows<L, kConst2> patterns(inbuf2);
  ub1 *out = outbv->data_vxlmqx_col;
  auto match = [&](const VarlenRow &s, const VarlenRow &p) {
    return !s.null && !p.null &&
           vxlmpr_str::CollationLike<kNot>::Apply(cs, s.bytes, s.len, p.bytes, p.len, escape);
  };
  if constexpr (kConst1 && kConst2) {
    // One answer for every row.
    const bool holds = match(strings.Next(0), patterns.Next(0));
    memset(out, holds ? 0xFF : 0, vxlmpr_flt::Bytes(nrows));
    vxlmpr_flt::ClearPastLastRow(out, nrows);
    return VXLMPR_DTYPE_RET_OK;
  }
  bool null_constant = false;
  if constexpr (kConst1) null_constant = strings.null();
  if constexpr (kConst2) null_constant = null_constant || patterns.null();
  if (null_constant) {
    memset(out, 0, vxlmpr_flt::Bytes(nrows));
    return VXLMPR_DTYPE_RET_OK;
  }
  vxlmpr_loop::RowsToForwardBits(nrows, out, [&](ub4 i) {
    const VarlenRow s = strings.Next(i);
    const VarlenRow p = patterns.Next(i);
    return match(s, p);
  });
  return VXLMPR_DTYPE_RET_OK;
}

struct LikeFamily {
  VXLMPR_FAMILY_NAMES(like_vlen)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype1_vxlmpr_like_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_like_vlen_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_like_vlen_ctx,
                      std::array{VXLOQC_OPT_TYPE_LIKE, VXLOQC_OPT_TYPE_NOT_LIKE}},
      vxlmpr_fw::Axis{&Record::is_const1_vxlmpr_like_vlen_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::is_const2_vxlmpr_like_vlen_ctx, vxlmpr_fw::kFlagAxis}};
  // A string and a pattern of different length widths are not supported.
  template <vxlmpr_dtype kLatype1, vxlmpr_dtype kLatype2, vxloqc_opt_type kClause, ub4 kConst1,
            ub4 kConst2>
  static constexpr Fn Kernel() {
    if constexpr (kLatype1 != kLatype2)
      return vxlmpr_fw::kErrorStub<Fn>;
    else
      return &LikeBody<vxlmpr_fw::LengthType<kLatype1>, kClause == VXLOQC_OPT_TYPE_NOT_LIKE,
                       kConst1 != 0, kConst2 != 0>;
  }
};

// LIKE by bytes against a constant pattern whose length is the first entry of its length
// array. A NULL pattern selects no row; a NULL row gives 0.
template <class L>
ub1 LikeBytesBody(vxlmqx_col_t *inbuf, vxlmqx_col_t *incval, vxlmqx_col_t *, vxlmqx_col_t *outbv,
                  ub4 nrows) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  ub1 *out = outbv->data_vxlmqx_col;
  const L m = vxlmpr_mem::Load<L>(incval->la_vxlmqx_col);
  if (m == vxlmpr_ops::kNullLength<L>) {
    memset(out, 0, vxlmpr_flt::Bytes(nrows));
    return VXLMPR_DTYPE_RET_OK;
  }
  const ub1 *p = incval->data_vxlmqx_col;
  vxlmpr_loop::VarlenColumnRows<L> rows(inbuf);
  vxlmpr_loop::RowsToForwardBits(nrows, out, [&](ub4 i) {
    const VarlenRow s = rows.Next(i);
    return !s.null && vxlmpr_str::BytesLike::Apply(s.bytes, static_cast<size_t>(s.len), p, m);
  });
  return VXLMPR_DTYPE_RET_OK;
}

struct LikeBytesFamily {
  VXLMPR_FAMILY_NAMES(like_noescape)
  // List positions, not kernel types: 0 for 1-byte lengths, 1 for 2-byte lengths.
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::ltype_vxlmpr_like_noescape_ctx, std::array<ub4, 2>{0, 1}}};
  template <ub4 kLtype>
  static constexpr Fn Kernel() {
    return &LikeBytesBody<std::conditional_t<kLtype == 0, ub1, ub2>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(like_vlen, LikeFamily, 128)
VXLMPR_FAMILY_ENTRY_POINTS(like_noescape, LikeBytesFamily, 2)

vxlmpr_like_vlen_fp vxlmpr_like_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                            vxlmpr_dtype latype2, vxloqc_opt_type clause,
                                            ub4 is_const1, ub4 is_const2) {
  return vxlmpr_fw::Get<LikeFamily>(pr_ctx, latype1, latype2, clause, is_const1, is_const2);
}

vxlmpr_like_noescape_fp vxlmpr_like_noescape_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 ltype) {
  return vxlmpr_fw::Get<LikeBytesFamily>(pr_ctx, ltype);
}

// The family vxlmpr_mkcol: a constant expanded into a column.
#include "kernels/movement/constant_column.h"

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"

namespace {

// Row width in bytes of the output's encoding stack.
inline ub4 StackBytes(const vxlmqx_col_t *col) {
  ub4 bits = col->encstack_vxlmqx_col->width_vxlotp_ehs;
  return (bits >> 3) + ((bits & 7) != 0 ? 1 : 0);
}

// NULL constant into fixed-width or padded-string rows of `width` bytes. A result with no NULL
// bit vector cannot hold it: OUT_OF_RANGE, as for any NULL row such a result meets.
inline ub1 MarkNull(vxlmqx_col_t *out, ub4 width, ub4 nrows) {
  memset(out->data_vxlmqx_col, 0, static_cast<size_t>(nrows) * width);
  if (out->nullbitvec_vxlmqx_col == nullptr)
    return nrows == 0 ? VXLMPR_DTYPE_RET_OK : VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  vxlmqxra2_bv_set_bitvector(out->nullbitvec_vxlmqx_col, out->nullbitvec_startidx_vxlmqx_col,
                             nrows);
  return VXLMPR_DTYPE_RET_OK;
}

// Fixed width: the value is moved as kWidth opaque bytes, so one body serves every type of a
// width and NaN payloads, signed zeros and decimal words arrive bit for bit.
template <size_t kWidth>
ub1 FixedBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
              ub4 nrows) {
  if (inbuf1->has_nulls_vxlmqx_col) return MarkNull(outbuf, StackBytes(outbuf), nrows);
  struct Value {
    ub1 b[kWidth];
  };
  const Value v = vxlmpr_mem::Load<Value>(inbuf1->data_vxlmqx_col);
  ub1 *out = outbuf->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i)
    vxlmpr_mem::Store<Value>(out + static_cast<size_t>(i) * kWidth, v);
  return VXLMPR_DTYPE_RET_OK;
}

// Variable length: L is the length entry type; the length is the constant's len_data_vxlmqx_col
// taken in that type.
template <class L>
ub1 VlenBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
             ub4 nrows) {
  ub1 *la = outbuf->la_vxlmqx_col;
  if (inbuf1->has_nulls_vxlmqx_col) {
    for (ub4 i = 0; i < nrows; ++i)
      vxlmpr_mem::Store<L>(la + static_cast<size_t>(i) * sizeof(L), vxlmpr_ops::kNullLength<L>);
    return VXLMPR_DTYPE_RET_OK;
  }
  const L len = static_cast<L>(inbuf1->len_data_vxlmqx_col);
  const size_t n = static_cast<size_t>(len);
  const ub1 *src = inbuf1->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i) {
    vxlmpr_mem::Store<L>(la + static_cast<size_t>(i) * sizeof(L), len);
    memcpy(out + static_cast<size_t>(i) * n, src, n);
  }
  return VXLMPR_DTYPE_RET_OK;
}

// Padded strings: the slot is copied whole, length prefix included, so the prefix width plays
// no part and one body serves all four.
ub1 PaddedBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
               ub4 nrows) {
  const ub4 slot = StackBytes(outbuf);
  if (inbuf1->has_nulls_vxlmqx_col) return MarkNull(outbuf, slot, nrows);
  const ub1 *src = inbuf1->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i) memcpy(out + static_cast<size_t>(i) * slot, src, slot);
  return VXLMPR_DTYPE_RET_OK;
}

// The axis, in the family's order (FLOAT and DOUBLE before the decimals).
// clang-format off
constexpr auto kMkcolTypes = vxlmpr_fw::Concat(
    std::array{VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,
               VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8,
               VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32},
    vxlmpr_fw::kVlenLengthTypes, vxlmpr_fw::kPaddedLengthTypes);
// clang-format on

struct MkcolFamily {
  using Record = vxlmpr_mkcol_ctx_t;
  using Fn = vxlmpr_mkcol_fp;
  static constexpr const char *kName = "vxlmpr_mkcol";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_mkcol_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_mkcol_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_mkcol_ctx, kMkcolTypes}};
  template <vxlmpr_dtype kType>
  static constexpr Fn Kernel() {
    constexpr vxlmpr_fw::DtypeKind kind = vxlmpr_fw::DtypeTraits<kType>::kind;
    if constexpr (kind == vxlmpr_fw::DtypeKind::kVarLength)
      return &VlenBody<vxlmpr_fw::LengthType<kType>>;
    else if constexpr (kind == vxlmpr_fw::DtypeKind::kPadded)
      return &PaddedBody;
    else
      return &FixedBody<sizeof(vxlmpr_fw::CType<kType>)>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(mkcol, MkcolFamily, 20)

vxlmpr_mkcol_fp vxlmpr_mkcol_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<MkcolFamily>(pr_ctx, dtype);
}

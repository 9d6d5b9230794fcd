// The family vxlmpr_copy_vlen: whole tile columns, fixed-width (varlen FALSE) or with a
// length array (varlen TRUE).
#include "kernel_framework/kernel_loops.h"
#include "kernels/movement/column_copy_body.h"

namespace {

using namespace vxlmpr_copy;

// Fixed-width copy of rows of W bytes (0: the padded-string slot width of the input). Disjoint
// columns go in one library copy. Otherwise (in place) aligned blocks first; kRowTail: the
// bytes past them go row by row in the value's width (integers, floating point, decimals,
// whose widths divide 64 so rows start at a block's end); else with one block move
// (dictionary records, padded slots).
template <size_t W, bool kRowTail>
ub1 FixedCopy(vxlmqx_col_t *out, vxlmqx_col_t *in, ub4 nrows) {
  static_assert(!kRowTail || (W != 0 && 64 % W == 0));
  const ub8 w = W != 0 ? W : PaddedSlotBytes(in);
  const ub8 totsz = static_cast<ub8>(nrows) * w;
  ub1 *dst = out->data_vxlmqx_col;
  const ub1 *src = in->data_vxlmqx_col;
  if (Disjoint(dst, src, totsz)) {
    if (totsz != 0) memcpy(dst, src, totsz);
  } else {
    ub8 done = CopyAlignedBlocks(dst, src, totsz);
    if constexpr (kRowTail) {
      for (; done < totsz; done += W) MoveUnit<W>(dst + done, src + done);
    } else {
      if (done < totsz) memmove(dst + done, src + done, totsz - done);
    }
  }
  if (in->has_nulls_vxlmqx_col) {
    vxlmpr_loop::CopyNullBits(out->nullbitvec_vxlmqx_col, out->nullbitvec_startidx_vxlmqx_col,
                              in->nullbitvec_vxlmqx_col, in->nullbitvec_startidx_vxlmqx_col, nrows);
  } else if (out->has_nulls_vxlmqx_col) {
    vxlmpr_loop::FillNullBits(out->nullbitvec_vxlmqx_col, out->nullbitvec_startidx_vxlmqx_col,
                              nrows, false);
  }
  out->used_data_vxlmqx_col = static_cast<ub4>(totsz);
  return VXLMPR_DTYPE_RET_OK;
}

// Variable-length copy with lengths of type L. The all-ones length is a NULL row's marker and
// adds no bytes whatever kNulls says: taken as a length it would copy up to 2^64 - 1 bytes. A
// column without NULLs (kNulls false) that holds one is inconsistent: the entry is stored as 0
// and the call returns ERROR.
template <class L, bool kNulls>
ub1 VlenCopy(vxlmqx_col_t *out, vxlmqx_col_t *in, ub4 nrows) {
  const ub1 *la = in->la_vxlmqx_col;
  ub8 totsz = 0;
  bool marker = false;
  for (ub4 i = 0; i < nrows; ++i) {
    const L len = vxlmpr_mem::Load<L>(la + static_cast<size_t>(i) * sizeof(L));
    const bool null = len == vxlmpr_ops::kNullLength<L>;
    marker = marker || null;
    totsz += null ? 0 : len;
  }
  CopyBytes(out->data_vxlmqx_col, in->data_vxlmqx_col, totsz);
  if (nrows != 0) memcpy(out->la_vxlmqx_col, la, static_cast<size_t>(nrows) * sizeof(L));
  out->used_data_vxlmqx_col = static_cast<ub4>(totsz);
  if (kNulls || !marker) return VXLMPR_DTYPE_RET_OK;
  for (ub4 i = 0; i < nrows; ++i) {
    ub1 *entry = out->la_vxlmqx_col + static_cast<size_t>(i) * sizeof(L);
    if (vxlmpr_mem::Load<L>(entry) == vxlmpr_ops::kNullLength<L>) vxlmpr_mem::Store<L>(entry, L{0});
  }
  return VXLMPR_DTYPE_RET_ERROR;
}

struct CopyVlenFamily {
  using Record = vxlmpr_copy_vlen_ctx_t;
  using Fn = vxlmpr_copy_vlen_fp;
  static constexpr const char *kName = "vxlmpr_copy_vlen";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_copy_vlen_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_copy_vlen_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::varlen_vxlmpr_copy_vlen_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::nulls_vxlmpr_copy_vlen_ctx, vxlmpr_fw::kFlagAxis},
                 vxlmpr_fw::Axis{&Record::dtype_vxlmpr_copy_vlen_ctx, kTileDtypes},
                 vxlmpr_fw::Axis{&Record::ltype_vxlmpr_copy_vlen_ctx, vxlmpr_fw::kVlenLengthTypes}};
  // Fixed width: by the dtype's width and kind alone. Variable length: by nulls and ltype.
  template <ub4 kVarlen, ub4 kNulls, vxlmpr_dtype kDtype, vxlmpr_dtype kLtype>
  static constexpr Fn Kernel() {
    if constexpr (kVarlen != 0) {
      return &VlenCopy<vxlmpr_fw::LengthType<kLtype>, kNulls != 0>;
    } else if constexpr (IsPadded(kDtype) || IsDictionary(kDtype)) {
      return &FixedCopy<WidthOf<kDtype>(), false>;
    } else {
      return &FixedCopy<WidthOf<kDtype>(), true>;
    }
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(copy_vlen, CopyVlenFamily, 464)

vxlmpr_copy_vlen_fp vxlmpr_copy_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 varlen, ub4 nulls,
                                            vxlmpr_dtype dtype, vxlmpr_dtype ltype) {
  return vxlmpr_fw::Get<CopyVlenFamily>(pr_ctx, varlen, nulls, dtype, ltype);
}

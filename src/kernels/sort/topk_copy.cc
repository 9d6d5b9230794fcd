// The family vxlmpr_topk_copy_col: an input tile appended to the top-k operator's output tile,
// NULL rows written as their type's NULL marker. Entries that move and mark values alike share
// one instance (the unsigned and dictionary types of one width, say), as do the non-nullable
// padded-string entries.
#include "kernels/sort/sort_body.h"
#include "kernels/sort/topk_kernels.h"

namespace {
using namespace vxlmpr_sort;

// Calls mark(j) for every input row j < nrows whose NULL bit is set, a word of bits at a time.
template <class Mark>
inline void ForNullRows(const vxlmqx_col_t *in, ub4 nrows, Mark &&mark) {
  const ub1 *nulls = in->nullbitvec_vxlmqx_col;
  const ub4 start = in->nullbitvec_startidx_vxlmqx_col;
  vxlmpr_loop::ForEachWord(nrows, [&](ub4 base, unsigned n) {
    ub8 w = vxlmpr_loop::LoadNullRows(nulls, ub8{static_cast<ub4>(start + base)}, n);
    for (; w != 0; w &= w - 1) mark(base + static_cast<ub4>(__builtin_ctzll(w)));
  });
}

// The input's NULL bits onto output rows outoffset on.
inline void CarryNullBits(const vxlmqx_col_t *in, vxlmqx_col_t *out, ub4 outoffset, ub4 nrows) {
  vxlmpr_loop::CopyNullBits(out->nullbitvec_vxlmqx_col,
                            static_cast<ub4>(out->nullbitvec_startidx_vxlmqx_col + outoffset),
                            in->nullbitvec_vxlmqx_col, in->nullbitvec_startidx_vxlmqx_col, nrows);
}

// The output rows' NULL bits cleared: the input, of a chunk without NULLs, has none, and the
// slots may have held NULL rows before.
inline void ClearNullBits(vxlmqx_col_t *out, ub4 outoffset, ub4 nrows) {
  if (!out->has_nulls_vxlmqx_col || out->nullbitvec_vxlmqx_col == nullptr) return;
  vxlmqxra2_bv_clear_bitvector(out->nullbitvec_vxlmqx_col,
                               static_cast<ub4>(out->nullbitvec_startidx_vxlmqx_col + outoffset),
                               nrows);
}

// Fixed-width values of W bytes: one block move, then, when kNullable, the NULL marker of
// kMarkerType over each NULL row's output element.
template <size_t W, vxlmpr_dtype kMarkerType, bool kNullable>
ub1 CopyValues(vxlmpr_topk_copy_col_args_t *a) {
  const vxlmqx_col_t *in = a->inbuf_vxlmpr_topk_copy_col_args_t;
  vxlmqx_col_t *out = a->outbuf_vxlmpr_topk_copy_col_args_t;
  const ub4 off = a->outoffset_vxlmpr_topk_copy_col_args_t;
  const ub4 nrows = a->nrows_vxlmpr_topk_copy_col_args_t;
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  ub1 *dst = out->data_vxlmqx_col + static_cast<size_t>(off) * W;
  memmove(dst, in->data_vxlmqx_col, static_cast<size_t>(nrows) * W);
  if constexpr (kNullable) {
    if (!in->has_nulls_vxlmqx_col) {
      ClearNullBits(out, off, nrows);
      return VXLMPR_DTYPE_RET_OK;
    }
    const Element<W> marker = NullMarker<kMarkerType>();
    ForNullRows(in, nrows, [&](ub4 j) { StoreElement<W>(dst, j, marker); });
    CarryNullBits(in, out, off, nrows);
  }
  return VXLMPR_DTYPE_RET_OK;
}

// Padded slots at the input's stride, moved whole; a NULL row's output slot gets the all-ones
// length field of L and keeps the rest of the input slot.
template <class L, bool kNullable>
ub1 CopySlots(vxlmpr_topk_copy_col_args_t *a) {
  const vxlmqx_col_t *in = a->inbuf_vxlmpr_topk_copy_col_args_t;
  vxlmqx_col_t *out = a->outbuf_vxlmpr_topk_copy_col_args_t;
  const ub4 off = a->outoffset_vxlmpr_topk_copy_col_args_t;
  const ub4 nrows = a->nrows_vxlmpr_topk_copy_col_args_t;
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  const ub4 stride = static_cast<ub4>(SlotBytes(in));
  ub1 *dst = out->data_vxlmqx_col + static_cast<ub4>(stride * off);
  memmove(dst, in->data_vxlmqx_col, static_cast<size_t>(stride) * nrows);
  if constexpr (kNullable) {
    if (!in->has_nulls_vxlmqx_col) {
      ClearNullBits(out, off, nrows);
      return VXLMPR_DTYPE_RET_OK;
    }
    ForNullRows(in, nrows, [&](ub4 j) {
      vxlmpr_mem::Store<L>(dst + static_cast<size_t>(stride) * j, vxlmpr_sort::kNullLength<L>);
    });
    CarryNullBits(in, out, off, nrows);
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct TopkCopyColFamily {
  using Record = vxlmpr_topk_copy_col_ctx_t;
  using Fn = vxlmpr_topk_copy_col_fp;
  static constexpr const char *kName = "vxlmpr_topk_copy_col";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_topk_copy_col_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_topk_copy_col_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::coltype_vxlmpr_topk_copy_col_ctx, vxlmpr_fw::kTileDtypes},
                 vxlmpr_fw::Axis{&Record::nullable_vxlmpr_topk_copy_col_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    if constexpr (vxlmpr_fw::DtypeTraits<kType>::kind == vxlmpr_fw::DtypeKind::kPadded) {
      if constexpr (kNullable == 0)
        return &CopySlots<ub1, false>;
      else
        return &CopySlots<vxlmpr_fw::LengthType<kType>, true>;
    } else if constexpr (kNullable == 0) {
      return &CopyValues<kWidth<kType>, VXLMPR_DTYPE_NONE, false>;  // the width alone matters
    } else {
      return &CopyValues<kWidth<kType>, MarkerTwin<kType>(), true>;
    }
  }
};
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(topk_copy_col, TopkCopyColFamily, 58)

vxlmpr_topk_copy_col_fp vxlmpr_topk_copy_col_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                    vxlmpr_dtype coltype, ub4 nullable) {
  return vxlmpr_fw::Get<TopkCopyColFamily>(pr_ctx, coltype, nullable);
}

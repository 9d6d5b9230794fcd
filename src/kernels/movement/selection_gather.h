// Selection gathers: keep the rows a selection vector lists and write them, in its order, to
// consecutive rows of an output column (the relation accessors' row filter).
//
//   bvsel                     fixed-width values; one body per value width, whatever the type.
//   bvsel_vlen                variable-length values stored back to back (packed).
//   bvsel_vlen_pad_to_unpad   variable-length values one per slot of pad bytes (padded); the
//                             output is packed.
//
// Kernels take (out_col, in_col, selrows, nselrows), move bytes only (NULL markers inside the
// values move like any value; NULL bit vectors are the caller's), touch no member of either
// column record other than data (and la for the string forms), never allocate and always return
// VXLMPR_DTYPE_RET_OK. Any worker may run them on columns it owns.
//
// Requires: every selected position is a row of the input; the output has room for the
// selected rows (string forms: the sum of the selected non-NULL lengths, and nselrows length
// entries). Positions ascend for the packed form. The fixed-width and padded forms accept any
// order (the join probe gathers build rows by its hit positions); in place (out_col may be
// in_col: compaction) needs ascending positions.
#pragma once

#include <cstddef>
#include <cstring>

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"

typedef ub1 (*vxlmpr_bvsel_fp)(vxlmqx_col_t *out_col, vxlmqx_col_t *in_col, ub4 *selrows,
                               ub4 nselrows);
typedef ub1 (*vxlmpr_bvsel_vlen_fp)(vxlmqx_col_t *out_col, vxlmqx_col_t *in_col, ub4 *selrows,
                                    ub4 nselrows);
typedef ub1 (*vxlmpr_bvsel_vlen_pad_to_unpad_fp)(vxlmqx_col_t *out_col, vxlmqx_col_t *in_col,
                                                 ub4 *selrows, ub4 nselrows);

// Axis: 23 kernel types, signed integers first (SB1..SB8, UB1..UB8, DSB16, DSB32, DICT_1_0 ..
// DICT_8_4).
struct vxlmpr_bvsel_ctx {
  vxlmpr_dtype *dtype_vxlmpr_bvsel_ctx;
  vxlmpr_bvsel_fp *fp_vxlmpr_bvsel_ctx;
};
// Axes: length type VLEN_LATYPE_UB1..UB8, nulls FALSE/TRUE; entry pos_latype * 2 + pos_nulls.
struct vxlmpr_bvsel_vlen_ctx {
  vxlmpr_dtype *latype_vxlmpr_bvsel_vlen_ctx;
  ub4 *nulls_vxlmpr_bvsel_vlen_ctx;
  vxlmpr_bvsel_vlen_fp *fp_vxlmpr_bvsel_vlen_ctx;
};
struct vxlmpr_bvsel_vlen_pad_to_unpad_ctx {
  vxlmpr_dtype *latype_vxlmpr_bvsel_vlen_pad_to_unpad_ctx;
  ub4 *nulls_vxlmpr_bvsel_vlen_pad_to_unpad_ctx;
  vxlmpr_bvsel_vlen_pad_to_unpad_fp *fp_vxlmpr_bvsel_vlen_pad_to_unpad_ctx;
};

// Lookups; NULL for a value off the axis or a family not built.
vxlmpr_bvsel_fp vxlmpr_bvsel_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype);
vxlmpr_bvsel_vlen_fp vxlmpr_bvsel_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                              ub4 nulls);
vxlmpr_bvsel_vlen_pad_to_unpad_fp vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                        vxlmpr_dtype latype,
                                                                        ub4 nulls);

namespace vxlmpr_gather {

// The fixed-width gather of W-byte rows. Each row goes through a local copy, so a row is read
// whole before it is written and a row gathered onto itself (in place) is well defined.
// kAhead: the rows go in groups of eight, each asking for the input line kPrefetchAhead bytes
// past its first row, and past its fourth and seventh too when the group's rows span more than a
// line. The accessors gather straight from a chunk's memory, where the plain loop waited on its
// loads (nine tenths of its time with a third of an 8-byte column's rows selected), the
// processor's own prefetch stopping at each 4 KiB page. Requests by the group, not the row: rows
// an expression has just read are in the caches, and a request a row made their gather a quarter
// slower. For positions that do not ascend the hint is wasted, never wrong. Off, it is the plain
// loop, the reference its benchmark and test run beside it.
template <size_t W, bool kAhead = true>
ub1 FixedBody(vxlmqx_col_t *out_col, vxlmqx_col_t *in_col, ub4 *selrows, ub4 nselrows) {
  const ub1 *in = in_col->data_vxlmqx_col;
  ub1 *out = out_col->data_vxlmqx_col;
  const auto at = [&](ub4 i) { return in + static_cast<ub8>(selrows[i]) * W; };
  const auto row = [&](ub4 i) {
    ub1 r[W];
    memcpy(r, at(i), W);
    memcpy(out + static_cast<ub8>(i) * W, r, W);
  };
  ub4 i = 0;
  if constexpr (kAhead) {
    for (; nselrows - i >= 8; i += 8) {
      vxlmpr_mem::PrefetchAhead(at(i), 1);
      if (static_cast<ub8>(selrows[i + 7] - selrows[i]) * W > 64) {
        vxlmpr_mem::PrefetchAhead(at(i + 3), 1);
        vxlmpr_mem::PrefetchAhead(at(i + 6), 1);
      }
      for (ub4 j = 0; j < 8; ++j) row(i + j);
    }
  }
  for (; i < nselrows; ++i) row(i);
  return VXLMPR_DTYPE_RET_OK;
}

}  // namespace vxlmpr_gather

// The instances the accessors call by value width (8 to 256 bits) instead of the lookup.
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_UB1 = &vxlmpr_gather::FixedBody<1>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_UB2 = &vxlmpr_gather::FixedBody<2>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_DICT_2_1 = &vxlmpr_gather::FixedBody<3>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_UB4 = &vxlmpr_gather::FixedBody<4>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_DICT_4_1 = &vxlmpr_gather::FixedBody<5>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_DICT_4_2 = &vxlmpr_gather::FixedBody<6>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_UB8 = &vxlmpr_gather::FixedBody<8>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_DICT_8_1 = &vxlmpr_gather::FixedBody<9>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_DICT_8_2 = &vxlmpr_gather::FixedBody<10>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_DICT_8_4 = &vxlmpr_gather::FixedBody<12>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_DSB16 = &vxlmpr_gather::FixedBody<16>;
inline constexpr vxlmpr_bvsel_fp vxlmpr_bvsel_VXLMPR_DTYPE_DSB32 = &vxlmpr_gather::FixedBody<32>;

#include "qexec/tile_column.h"

#include <array>
#include <cstring>

#include "kernels/selection_gather.h"
#include "operators/kernel_registry.h"
#include "operators/kernel_type_traits.h"
#include "operators/kernel_types.h"
#include "runtime/assertions.h"
#include "runtime/logging.h"

namespace {

// Sets or clears a run of backward bits: partial bytes bit by bit, whole bytes at once. The
// whole bytes of bits [b, b + 8k) lie at anchor - (b >> 3) - k .. anchor - (b >> 3) - 1.
void fill_bits(ub1 *bv, ub4 start, ub4 nitems, bool on) {
  ub4 i = start;
  const ub4 end = start + nitems;
  while (i < end && (i & 7) != 0) {
    if (on)
      vxlmqxra2_bv_bitset(bv, i);
    else
      vxlmqxra2_bv_bitclear(bv, i);
    ++i;
  }
  const ub4 whole = (end - i) >> 3;
  if (whole > 0) {
    memset(bv - (i >> 3) - whole, on ? 0xff : 0x00, whole);
    i += whole << 3;
  }
  for (; i < end; ++i) {
    if (on)
      vxlmqxra2_bv_bitset(bv, i);
    else
      vxlmqxra2_bv_bitclear(bv, i);
  }
}

// Appends the rows of one word's bits, branch-free.
inline ub4 select_word(ub8 word, ub4 nbits, ub4 row, ub4 count, ub4 *selrows) {
  for (ub4 k = 0; k < nbits; ++k) {
    selrows[count] = row + k;
    count += static_cast<ub4>(word & 1);
    word >>= 1;
  }
  return count;
}

// The gather instance of each fixed value width in bytes (index), from the kernel types'
// widths: the width decides, not the type. NULL for widths without one of their own.
constexpr size_t kMaxGatherBytes = 32;
constexpr auto kGatherByBytes = [] {
  std::array<vxlmpr_bvsel_fp, kMaxGatherBytes + 1> table{};
  vxlmpr_fw::ForEachDtype([&]<vxlmpr_dtype T>() {
    if constexpr (!vxlmpr_fw::IsStringKind(vxlmpr_fw::DtypeTraits<T>::kind)) {
      constexpr size_t bytes = sizeof(vxlmpr_fw::CType<T>);
      static_assert(bytes <= kMaxGatherBytes);
      table[bytes] = &vxlmpr_gather::FixedBody<bytes>;
    }
  });
  return table;
}();

vxlmpr_bvsel_fp gather_kernel(ub4 width_bits) {
  const ub4 bytes = width_bits / 8;
  return bytes <= kMaxGatherBytes ? kGatherByBytes[bytes] : nullptr;
}

// The variable-length gather for in_c's encoding (packed or padded by in_c's pad), from the
// registry. The accessor's column slot will carry these pointers; until it exists they are
// looked up from the column's own encoding stack. NULL when there is no registry, no
// variable-length encoding or no kernel.
vxlmpr_bvsel_vlen_fp vlen_gather_kernel(const vxlmqx_col_t *in_c) {
  const vxlotp_ehs *ehs = in_c->encstack_vxlmqx_col;
  if (ehs == nullptr || ehs->nenc_vxlotp_ehs == 0 || ehs->encs_vxlotp_ehs[0] == nullptr)
    return nullptr;
  const vxlmpr_dtype latype = vxlmpr_dtype_get_from_enc(ehs);
  const ub4 nulls = ehs->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh ? 1 : 0;
  vxlmpr_ctx_t *pr_ctx;
  vxlmpr_get_ctx(&pr_ctx);
  if (in_c->pad_vxlmqx_col != 0)
    return vxlmpr_bvsel_vlen_pad_to_unpad_fp_get(pr_ctx, latype, nulls);
  return vxlmpr_bvsel_vlen_fp_get(pr_ctx, latype, nulls);
}

}  // namespace

void vxlmqxra2_bv_set_bitvector(ub1 *bv_out, ub4 start_idx, ub4 nitems) {
  fill_bits(bv_out, start_idx, nitems, true);
}

void vxlmqxra2_bv_clear_bitvector(ub1 *bv_out, ub4 start_idx, ub4 nitems) {
  fill_bits(bv_out, start_idx, nitems, false);
}

void vxlmqxra2_bv_copy_bitvector_backwards(ub1 *bv_out, const ub1 *bv_in, ub4 bv_out_idx,
                                           ub4 bv_in_idx, ub4 nitems) {
  for (ub4 k = 0; k < nitems; ++k)
    vxlmqxra2_bv_bitsetval(bv_out, bv_out_idx + k, vxlmqxra2_bv_bittest(bv_in, bv_in_idx + k));
}

void vxlmqxra2_bv_or_bitvector(ub1 *bv_out, const ub1 *bv_in, ub4 bv_out_idx, ub4 bv_in_idx,
                               ub4 nitems) {
  for (ub4 k = 0; k < nitems; ++k) {
    if (vxlmqxra2_bv_bittest(bv_in, bv_in_idx + k)) vxlmqxra2_bv_bitset(bv_out, bv_out_idx + k);
  }
}

void vxlmqxra2_bv_apply_selection_on_nullbv(vxlmqx_col_t *col, const ub4 *selrows,
                                            const ub1 *col_nullbv, ub4 col_nullbv_startidx,
                                            ub4 n_selrows) {
  ub1 *out = col->nullbitvec_vxlmqx_col;
  for (ub4 i = 0; i < n_selrows; ++i)
    vxlmqxra2_bv_bitsetval(out, i,
                           vxlmqxra2_bv_bittest(col_nullbv, col_nullbv_startidx + selrows[i]));
  col->nullbitvec_startidx_vxlmqx_col = 0;
}

ub4 vxlmqxra2_utils_compute_selection_vector(const ub8 *bvs, ub4 bits_to_skip, ub4 n_rows,
                                             ub4 *selrows) {
  const ub8 *word = bvs;
  ub4 offset = bits_to_skip;
  if (offset >= 64) {
    word += 1;
    offset = 0;
  }
  ub4 count = 0;
  ub4 row = 0;
  if (offset != 0 && n_rows > 0) {
    const ub4 take = n_rows < 64 - offset ? n_rows : 64 - offset;
    count = select_word(*word++ >> offset, take, row, count, selrows);
    row += take;
  }
  for (; n_rows - row >= 64; row += 64) count = select_word(*word++, 64, row, count, selrows);
  if (row < n_rows) count = select_word(*word, n_rows - row, row, count, selrows);
  return count;
}

ub1 vxlmqxra2_utils_apply_selection_vector(vxlmqxra2_column_t *, vxlmqx_col_t *out_c,
                                           vxlmqx_col_t *in_c, const ub4 *selrows, ub4 n_selrows,
                                           ub4 col_width_bits) {
  // The kernels take the rows as ub4 * but only read them.
  ub4 *rows = const_cast<ub4 *>(selrows);
  if (col_width_bits == 0) {
    const vxlmpr_bvsel_vlen_fp gather = vlen_gather_kernel(in_c);
    if (gather == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "No gather kernel for the variable-length column");
      return VXLMPR_DTYPE_RET_ERROR;
    }
    return gather(out_c, in_c, rows, n_selrows);
  }
  if (col_width_bits % 8 != 0) VXL_UNREACHABLE();
  const vxlmpr_bvsel_fp gather = gather_kernel(col_width_bits);
  if (gather != nullptr) return gather(out_c, in_c, rows, n_selrows);
  // Widths without a kernel of their own: move each selected row's bytes. Rows only move
  // down (selrows ascends), so an in-place compaction reads every row before overwriting it.
  const ub4 bytes = col_width_bits / 8;
  for (ub4 k = 0; k < n_selrows; ++k)
    memmove(out_c->data_vxlmqx_col + static_cast<size_t>(k) * bytes,
            in_c->data_vxlmqx_col + static_cast<size_t>(selrows[k]) * bytes, bytes);
  return VXLMPR_DTYPE_RET_OK;
}

ub4 vxlmqxra2_utils_bvselection(vxlmqxra2_column_t *col, vxlmqx_col_t *out_c, vxlmqx_col_t *in_c,
                                ub4 *selrows, const ub8 *bvs, ub4 n_rows, ub4 col_width_bits) {
  const ub4 n = vxlmqxra2_utils_compute_selection_vector(bvs, 0, n_rows, selrows);
  if (vxlmqxra2_utils_apply_selection_vector(col, out_c, in_c, selrows, n, col_width_bits) !=
      VXLMPR_DTYPE_RET_OK)
    return 0;
  return n;
}

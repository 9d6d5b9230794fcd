#include "kernel_framework/tile_column.h"

#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"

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

// Appends the rows of one word's set bits (the low nbits), one step per set bit rather than
// per bit: filters commonly keep few rows of a word.
inline ub4 select_word(ub8 word, ub4 nbits, ub4 row, ub4 count, ub4 *selrows) {
  if (nbits < 64) word &= (ub8{1} << nbits) - 1;
  for (; word != 0; word &= word - 1) selrows[count++] = row + static_cast<ub4>(__builtin_ctzll(word));
  return count;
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

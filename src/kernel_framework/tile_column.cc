#include "kernel_framework/tile_column.h"

#include <immintrin.h>

#include <cstdint>

#include "kernel_framework/kernel_loops.h"

namespace {

// The rows of the set bits of each byte value, ascending, in the first entries of its eight.
struct ByteRows {
  alignas(16) ub4 rows[256][8];
};
constexpr ByteRows MakeByteRows() {
  ByteRows t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned n = 0;
    for (unsigned k = 0; k < 8; ++k)
      if ((b >> k) & 1) t.rows[b][n++] = k;
  }
  return t;
}
constexpr ByteRows kByteRows = MakeByteRows();

// A word with this many set bits or more is appended a byte at a time: the walk over set bits
// costs a step each and a mispredicted exit, the byte table a fixed few instructions a byte.
constexpr int kDenseWord = 10;

// Appends the rows of one word's set bits (the low nbits). Sparse words (filters commonly keep
// few rows) take one step per set bit; dense full words take the eight rows of each byte from
// the table, stored whole. Fewer rows than `row` were selected before the word, so byte k's
// eight entries lie below row + 8k + 8: inside selrows, which holds an entry for each input
// row, when the full word's 64 rows are input rows.
inline ub4 select_word(ub8 word, ub4 nbits, ub4 row, ub4 count, ub4 *selrows) {
  if (nbits < 64) word &= (ub8{1} << nbits) - 1;
  if (nbits < 64 || __builtin_popcountll(word) < kDenseWord) {
    for (; word != 0; word &= word - 1)
      selrows[count++] = row + static_cast<ub4>(__builtin_ctzll(word));
    return count;
  }
  __m128i base = _mm_set1_epi32(static_cast<int>(row));
  const __m128i eight = _mm_set1_epi32(8);
  for (unsigned k = 0; k < 8; ++k, word >>= 8) {
    const unsigned b = static_cast<unsigned>(word & 0xFF);
    const auto *e = reinterpret_cast<const __m128i *>(kByteRows.rows[b]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(selrows + count),
                     _mm_add_epi32(_mm_load_si128(e), base));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(selrows + count + 4),
                     _mm_add_epi32(_mm_load_si128(e + 1), base));
    count += static_cast<ub4>(__builtin_popcount(b));
    base = _mm_add_epi32(base, eight);
  }
  return count;
}

// Whether a walk one bit at a time, ascending, from input bits in_idx.. to output bits
// out_idx.. would read a bit it has already written: the input's bit k is then the output's
// bit k - d for some 0 < d < nitems. Positions are compared as bit addresses, so two anchors
// into one buffer count as one vector.
bool walk_reads_own_output(const ub1 *bv_out, const ub1 *bv_in, ub4 bv_out_idx, ub4 bv_in_idx,
                           ub4 nitems) {
  const auto pos = [](const ub1 *anchor, ub4 idx) {
    return static_cast<__int128>(reinterpret_cast<uintptr_t>(anchor)) * 8 - idx;
  };
  const __int128 d = pos(bv_in, bv_in_idx) - pos(bv_out, bv_out_idx);
  return d > 0 && d < nitems;
}

}  // namespace

void vxlmqxra2_bv_set_bitvector(ub1 *bv_out, ub4 start_idx, ub4 nitems) {
  vxlmpr_loop::FillNullBits(bv_out, start_idx, nitems, true);
}

void vxlmqxra2_bv_clear_bitvector(ub1 *bv_out, ub4 start_idx, ub4 nitems) {
  vxlmpr_loop::FillNullBits(bv_out, start_idx, nitems, false);
}

void vxlmqxra2_bv_copy_bitvector_backwards(ub1 *bv_out, const ub1 *bv_in, ub4 bv_out_idx,
                                           ub4 bv_in_idx, ub4 nitems) {
  if (walk_reads_own_output(bv_out, bv_in, bv_out_idx, bv_in_idx, nitems)) {
    // The walk repeats the first d input bits over the range; kept bit by bit, it is rare.
    for (ub4 k = 0; k < nitems; ++k)
      vxlmqxra2_bv_bitsetval(bv_out, bv_out_idx + k, vxlmqxra2_bv_bittest(bv_in, bv_in_idx + k));
    return;
  }
  vxlmpr_loop::CopyNullBits(bv_out, bv_out_idx, bv_in, bv_in_idx, nitems);
}

void vxlmqxra2_bv_or_bitvector(ub1 *bv_out, const ub1 *bv_in, ub4 bv_out_idx, ub4 bv_in_idx,
                               ub4 nitems) {
  if (walk_reads_own_output(bv_out, bv_in, bv_out_idx, bv_in_idx, nitems)) {
    for (ub4 k = 0; k < nitems; ++k) {
      if (vxlmqxra2_bv_bittest(bv_in, bv_in_idx + k)) vxlmqxra2_bv_bitset(bv_out, bv_out_idx + k);
    }
    return;
  }
  // Each input word is read before its output word is written, and the output bits written
  // so far lie below every input bit still to be read.
  vxlmpr_loop::ForEachWord(nitems, [&](ub4 base, unsigned n) {
    const ub8 w = vxlmpr_loop::LoadNullRows(bv_in, ub8{bv_in_idx} + base, n);
    if (w == 0) return;
    const ub8 at = ub8{bv_out_idx} + base;
    vxlmpr_loop::StoreNullRows(bv_out, at, vxlmpr_loop::LoadNullRows(bv_out, at, n) | w, n);
  });
}

void vxlmqxra2_bv_apply_selection_on_nullbv(vxlmqx_col_t *col, const ub4 *selrows,
                                            const ub1 *col_nullbv, ub4 col_nullbv_startidx,
                                            ub4 n_selrows) {
  // Word of output bits base .. base + n - 1 from the selected rows' bits, then one store: the
  // rows read for later words lie at or above base + n (selrows ascends), so an in-place
  // store never overwrites a bit still to be read.
  ub1 *out = col->nullbitvec_vxlmqx_col;
  vxlmpr_loop::ForEachWord(n_selrows, [&](ub4 base, unsigned n) {
    const ub8 w = vxlmpr_loop::RowsWord(base, n, [&](ub4 i) {
      return vxlmqxra2_bv_bittest(col_nullbv, ub8{col_nullbv_startidx} + selrows[i]) != 0;
    });
    vxlmpr_loop::StoreNullRows(out, base, w, n);
  });
  col->nullbitvec_startidx_vxlmqx_col = 0;
}

namespace {

// f(word, nbits, row) for each word of the forward bits bits_to_skip .. bits_to_skip + n_rows - 1
// in order: word's bit 0 is row `row`'s, nbits (1 .. 64) of its bits are rows, the bits above
// them may be anything. The words all of whose bits are rows go to run(words, nwords, row) at
// once instead: words[i]'s bit 0 is row row + 64 * i's.
template <class F, class R>
void each_selection_run(const ub8 *bvs, ub4 bits_to_skip, ub4 n_rows, F &&f, R &&run) {
  const ub8 *word = bvs;
  ub4 offset = bits_to_skip;
  if (offset >= 64) {
    word += 1;
    offset = 0;
  }
  ub4 row = 0;
  if (offset != 0 && n_rows > 0) {
    const ub4 take = n_rows < 64 - offset ? n_rows : 64 - offset;
    f(*word++ >> offset, take, row);
    row += take;
  }
  const ub4 whole = (n_rows - row) / 64;
  if (whole > 0) run(word, whole, row);
  word += whole;
  row += whole * 64;
  if (row < n_rows) f(*word, n_rows - row, row);
}

// As each_selection_run, f given the whole words too, one at a time.
template <class F>
void each_selection_word(const ub8 *bvs, ub4 bits_to_skip, ub4 n_rows, F &&f) {
  each_selection_run(bvs, bits_to_skip, n_rows, f, [&](const ub8 *words, ub4 n, ub4 row) {
    for (ub4 i = 0; i < n; i++) f(words[i], 64, row + 64 * i);
  });
}

}  // namespace

ub4 vxlmqxra2_utils_compute_selection_vector(const ub8 *bvs, ub4 bits_to_skip, ub4 n_rows,
                                             ub4 *selrows) {
  ub4 count = 0;
  each_selection_word(bvs, bits_to_skip, n_rows, [&](ub8 word, ub4 nbits, ub4 row) {
    count = select_word(word, nbits, row, count, selrows);
  });
  return count;
}

void vxlmqxra2_utils_unselected_as_nulls(const ub8 *bvs, ub4 bits_to_skip, ub4 n_rows,
                                         const ub1 *nulls, ub4 nulls_start, ub1 *out) {
  each_selection_word(bvs, bits_to_skip, n_rows, [&](ub8 word, ub4 nbits, ub4 row) {
    ub8 left_out = ~word;
    if (nulls != nullptr)
      left_out |= vxlmpr_loop::LoadNullRows(nulls, ub8{nulls_start} + row, nbits);
    vxlmpr_loop::StoreNullRows(out, row, left_out, nbits);
  });
}

ub4 vxlmqxra2_utils_count_selected(const ub8 *bvs, ub4 bits_to_skip, ub4 n_rows) {
  ub4 count = 0;
  const auto part = [&](ub8 word, ub4 nbits, ub4) {
    if (nbits < 64) word &= (ub8{1} << nbits) - 1;
    count += static_cast<ub4>(__builtin_popcountll(word));
  };
  // Whole words are counted four at a time into separate sums: with one popcount a step, the
  // loop's own steps cost more than the popcounts, and a filtered count runs this every tile.
  each_selection_run(bvs, bits_to_skip, n_rows, part, [&](const ub8 *words, ub4 n, ub4) {
    ub8 c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    ub4 i = 0;
    for (; i + 4 <= n; i += 4) {
      c0 += static_cast<ub8>(__builtin_popcountll(words[i]));
      c1 += static_cast<ub8>(__builtin_popcountll(words[i + 1]));
      c2 += static_cast<ub8>(__builtin_popcountll(words[i + 2]));
      c3 += static_cast<ub8>(__builtin_popcountll(words[i + 3]));
    }
    for (; i < n; i++) c0 += static_cast<ub8>(__builtin_popcountll(words[i]));
    count += static_cast<ub4>(c0 + c1 + c2 + c3);
  });
  return count;
}

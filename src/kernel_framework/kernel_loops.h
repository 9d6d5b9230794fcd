// The row loops kernel families share: a family body names an operation (a small struct, see
// kernel_framework/kernel_ops.h) and its status rule; the loops here own iteration, operand shapes,
// row selection and NULL bits.
//
// NULL bits are handled 64 rows at a time. A column's NULL vector is backward (bit b in the
// byte at anchor - (b >> 3) - 1, at bit b & 7; row i is bit start + i; 1 is NULL; see
// kernel_framework/tile_column.h); the loops read and write it as 64-bit words whose bit k is row
// base + k, for any start index, touching only the bytes that hold the rows' bits.
//
// An operation either may run on any input (kTotal: no failure and no fault on the bytes
// behind a NULL, as integer add or compare) or must see only non-NULL rows:
//   - total: every row is computed in one plain loop with no NULL test, and the output NULL
//     bits are the inputs' bits merged (OR) in a separate pass over words;
//   - not total: per word of rows, a word without NULLs runs the plain loop, an all-NULL word
//     is skipped (its values are not written), a mixed word tests each bit. Such an operation
//     may report a status: Apply(..., vxlmpr_ops::Status &status) sets it for a row it cannot
//     compute, and the loop returns the last code set (VXLMPR_DTYPE_RET_OK when none was).
//
// Output NULL bits: when some operand has NULLs the result's bits of the rows are written
// (merged); else when the result column has NULLs its bits of the rows are cleared; else no
// NULL vector is touched. A NULL constant makes every row NULL and computes nothing. The
// result column's has_nulls flag is the caller's to set.
//
// Arithmetic (EveryRow) runs the other way: every row is computed whatever its NULL state, and
// a condition an operation raises on a row counts only when the result's NULL bit of that row,
// written before by the NULL-bit kernel, is clear.
//
// Row selection: a selection vector (ascending ub4 rows below nrows) restricts the loop to
// those rows; results, values and NULL bits alike, stay at the rows' own positions and the
// rows not selected are left as they were.
//
// Requires: value buffers hold nrows values of their type (a constant one), at any address;
// NULL vectors cover the rows. The result may be an operand (same data, same NULL vector and
// start index: in place); other overlaps are not allowed. Loops allocate nothing and touch
// nothing but the buffers they are given; any worker may run them on buffers it owns.
#pragma once

#include <smmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/base_types.h"
#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"

namespace vxlmpr_loop {

// ---- 64-bit words of bit vectors ----

// Eight bytes as one word in the given byte order (big: the first byte is the most significant).
template <std::endian kOrder>
inline ub8 LoadWord(const ub1 *p) {
  ub8 v = vxlmpr_mem::Load<ub8>(p);
  if constexpr (std::endian::native != kOrder) v = __builtin_bswap64(v);
  return v;
}
template <std::endian kOrder>
inline void StoreWord(ub1 *p, ub8 v) {
  if constexpr (std::endian::native != kOrder) v = __builtin_bswap64(v);
  vxlmpr_mem::Store(p, v);
}
inline ub8 LoadBig(const ub1 *p) {
  return LoadWord<std::endian::big>(p);
}
inline void StoreBig(ub1 *p, ub8 v) {
  StoreWord<std::endian::big>(p, v);
}
inline ub8 LoadLittle(const ub1 *p) {
  return LoadWord<std::endian::little>(p);
}
inline void StoreLittle(ub1 *p, ub8 v) {
  StoreWord<std::endian::little>(p, v);
}

// The low n bits set (0 < n <= 64).
inline ub8 LowBits(unsigned n) {
  return n >= 64 ? ~ub8{0} : (ub8{1} << n) - 1;
}

// Backward bits b .. b + 63 as a word (bit k is bit b + k). Bytes (b >> 3) .. (b >> 3) + 7 lie
// together below the anchor, the lowest bits in the highest byte: one big-endian load.
inline ub8 LoadNullWord(const ub1 *anchor, ub8 b) {
  const ub8 q = b >> 3;
  const unsigned r = static_cast<unsigned>(b & 7);
  ub8 w = LoadBig(anchor - q - 8);
  if (r != 0) w = (w >> r) | (static_cast<ub8>(*(anchor - q - 9)) << (64 - r));
  return w;
}

// Backward bits b .. b + n - 1 (0 < n <= 64) in the low n bits, the rest 0; reads only the
// bytes that hold them.
inline ub8 LoadNullBits(const ub1 *anchor, ub8 b, unsigned n) {
  const ub8 q = b >> 3;
  const unsigned r = static_cast<unsigned>(b & 7);
  const unsigned nbytes = (r + n + 7) >> 3;  // 1 .. 9
  ub8 w = static_cast<ub8>(*(anchor - q - 1)) >> r;
  unsigned have = 8 - r;  // stays below 64: a ninth byte exists only when r > 0
  for (unsigned j = 1; j < nbytes; ++j, have += 8)
    w |= static_cast<ub8>(*(anchor - q - 1 - j)) << have;
  return w & LowBits(n);
}

// Writes backward bits b .. b + 63 from w; the other bits of the bytes touched keep their
// values.
inline void StoreNullWord(ub1 *anchor, ub8 b, ub8 w) {
  const ub8 q = b >> 3;
  const unsigned r = static_cast<unsigned>(b & 7);
  if (r == 0) {
    StoreBig(anchor - q - 8, w);
    return;
  }
  const ub1 keep_low = static_cast<ub1>(*(anchor - q - 1) & ((1u << r) - 1));
  ub1 *last = anchor - q - 9;
  const ub1 high = static_cast<ub1>(*last & ~((1u << r) - 1));
  StoreBig(anchor - q - 8, (w << r) | keep_low);
  *last = static_cast<ub1>(high | (w >> (64 - r)));
}

// Writes backward bits b .. b + n - 1 (0 < n <= 64) from the low n bits of w; every other bit
// keeps its value.
inline void StoreNullBits(ub1 *anchor, ub8 b, ub8 w, unsigned n) {
  const unsigned r = static_cast<unsigned>(b & 7);
  ub1 *p = anchor - (b >> 3) - 1;
  unsigned take = 8 - r < n ? 8 - r : n;
  ub1 mask = static_cast<ub1>(((1u << take) - 1) << r);
  *p = static_cast<ub1>((*p & ~mask) | ((static_cast<unsigned>(w) << r) & mask));
  w >>= take;
  unsigned done = take;
  for (--p; n - done >= 8; --p, done += 8, w >>= 8) *p = static_cast<ub1>(w);
  if (done < n) {
    mask = static_cast<ub1>((1u << (n - done)) - 1);
    *p = static_cast<ub1>((*p & ~mask) | (w & mask));
  }
}

// Writes the bits of rows base .. base + n - 1 (0 < n <= 64) of a NULL vector.
inline void StoreNullRows(ub1 *anchor, ub8 bit, ub8 w, unsigned n) {
  if (n == 64)
    StoreNullWord(anchor, bit, w);
  else
    StoreNullBits(anchor, bit, w, n);
}
inline ub8 LoadNullRows(const ub1 *anchor, ub8 bit, unsigned n) {
  return n == 64 ? LoadNullWord(anchor, bit) : LoadNullBits(anchor, bit, n);
}

// Output bits out_start .. out_start + n - 1 take input bits in_start .. in_start + n - 1; no
// other bit changes. Once the output reaches a byte boundary it is written in whole bytes:
// by one byte move when the input is then on a byte boundary too (both vectors grow toward
// lower addresses, so the bytes correspond in one block), else a shifted word at a time.
// The vectors may be one vector with out_start <= in_start (ascending, each input word is
// read before an output write reaches it); the two ranges must not overlap otherwise.
inline void CopyNullBits(ub1 *out, ub8 out_start, const ub1 *in, ub8 in_start, ub8 n) {
  if (n == 0) return;
  const unsigned head = static_cast<unsigned>((8 - (out_start & 7)) & 7);
  if (head != 0) {
    const unsigned m = n < head ? static_cast<unsigned>(n) : head;
    StoreNullBits(out, out_start, LoadNullBits(in, in_start, m), m);
    out_start += m;
    in_start += m;
    n -= m;
  }
  ub8 k = 0;
  if ((in_start & 7) == 0) {
    const ub8 bytes = n >> 3;
    if (bytes != 0)
      memmove(out - (out_start >> 3) - bytes, in - (in_start >> 3) - bytes,
              static_cast<size_t>(bytes));
    k = bytes << 3;
  } else {
    // Output word j is input bytes 8j .. 8j + 8 shifted right by r: the eight bytes of input
    // word j + 1 are loaded once and serve both words; the last word takes its ninth byte
    // alone, so nothing past the rows' bytes is read.
    const unsigned r = static_cast<unsigned>(in_start & 7);
    const ub8 words = n >> 6;
    const ub1 *src = in - (in_start >> 3) - 8;
    ub1 *dst = out - (out_start >> 3) - 8;
    if (words != 0) {
      ub8 cur = LoadBig(src);
      for (ub8 j = 1; j < words; ++j, src -= 8, dst -= 8) {
        const ub8 next = LoadBig(src - 8);
        StoreBig(dst, (cur >> r) | (next << (64 - r)));
        cur = next;
      }
      StoreBig(dst, (cur >> r) | (static_cast<ub8>(src[-1]) << (64 - r)));
      k = words << 6;
    }
  }
  for (; k < n; k += 64) {
    const unsigned m = n - k < 64 ? static_cast<unsigned>(n - k) : 64;
    StoreNullRows(out, out_start + k, LoadNullRows(in, in_start + k, m), m);
  }
}

// Sets (on) or clears bits start .. start + n - 1.
inline void FillNullBits(ub1 *anchor, ub8 start, ub8 n, bool on) {
  for (ub8 k = 0; k < n; k += 64) {
    const unsigned m = n - k < 64 ? static_cast<unsigned>(n - k) : 64;
    StoreNullRows(anchor, start + k, on ? ~ub8{0} : 0, m);
  }
}

// Forward bits 64k .. 64k + n - 1 (0 < n <= 64) from the low bits of w: whole bytes, so the
// bits of the last byte past n take w's bits there.
inline void StoreForwardRows(ub1 *out, ub8 k, ub8 w, unsigned n) {
  if (n == 64) {
    StoreLittle(out + 8 * k, w);
    return;
  }
  const unsigned nbytes = (n + 7) >> 3;
  for (unsigned j = 0; j < nbytes; ++j) out[8 * k + j] = static_cast<ub1>(w >> (8 * j));
}

// Forward bits 64k .. 64k + n - 1 (0 < n <= 64) in the low n bits, the rest 0; reads only
// the bytes that hold them.
inline ub8 LoadForwardRows(const ub1 *in, ub8 k, unsigned n) {
  if (n == 64) return LoadLittle(in + 8 * k);
  const unsigned nbytes = (n + 7) >> 3;
  ub8 w = 0;
  for (unsigned j = 0; j < nbytes; ++j) w |= static_cast<ub8>(in[8 * k + j]) << (8 * j);
  return w & LowBits(n);
}

// Forward bits 64k .. 64k + n - 1 (0 < n <= 64) from the low bits of w; every other bit keeps
// its value.
inline void StoreForwardBits(ub1 *out, ub8 k, ub8 w, unsigned n) {
  if (n == 64) {
    StoreLittle(out + 8 * k, w);
    return;
  }
  const unsigned full = n >> 3;
  for (unsigned j = 0; j < full; ++j) out[8 * k + j] = static_cast<ub1>(w >> (8 * j));
  if ((n & 7) != 0) {
    const ub1 mask = static_cast<ub1>((1u << (n & 7)) - 1);
    ub1 &last = out[8 * k + full];
    last = static_cast<ub1>((last & ~mask) | ((w >> (8 * full)) & mask));
  }
}

// ---- Operands ----

// A column operand: values from data (row i at data + i * sizeof(T)) and the backward NULL
// vector at nulls (nullptr: no row is NULL). A constant operand is a one-row column.
struct Operand {
  const ub1 *data;
  const ub1 *nulls;
  ub4 start;
};
inline Operand OperandOf(const vxlmqx_col_t *col) {
  return {col->data_vxlmqx_col, col->has_nulls_vxlmqx_col ? col->nullbitvec_vxlmqx_col : nullptr,
          col->nullbitvec_startidx_vxlmqx_col};
}

// The result: values at data, NULL bits at nulls from start (nullptr: none written).
struct Result {
  ub1 *data;
  ub1 *nulls;
  ub4 start;
};
// The result column's NULL vector is written when an operand has NULLs (operands_have_nulls)
// or the column itself has NULLs (then cleared where no operand is NULL).
inline Result ResultOf(vxlmqx_col_t *col, bool operands_have_nulls) {
  const bool write = operands_have_nulls || col->has_nulls_vxlmqx_col;
  return {col->data_vxlmqx_col, write ? col->nullbitvec_vxlmqx_col : nullptr,
          col->nullbitvec_startidx_vxlmqx_col};
}

// Row selection: every row (the default), or rows[0 .. count - 1] (count may be 0).
struct Selection {
  const ub4 *rows = nullptr;
  ub4 count = 0;
  bool selected = false;
};
inline Selection SelectedRows(const ub4 *rows, ub4 count) {
  return {rows, count, true};
}

// kConstConst (both operands one-row constants) is for EveryRow only.
enum class Shape { kColCol, kColConst, kConstCol, kConstConst };

// Calls body(base, n) for each run of rows of one 64-bit word: base = 0, 64, 128, ... and n the
// rows of the run (64, but fewer in the last). Bit-producing kernels build one word per run.
template <class Body>
inline void ForEachWord(ub4 nrows, Body &&body) {
  for (ub4 base = 0; base < nrows; base += 64) body(base, nrows - base < 64 ? nrows - base : 64u);
}

// The word of rows first .. first + n - 1 (n <= 64) from a per-row test: bit j = test(first + j).
template <class Test>
inline ub8 RowsWord(ub4 first, unsigned n, Test &&test) {
  ub8 w = 0;
  for (unsigned j = 0; j < n; ++j) w |= static_cast<ub8>(test(first + j) ? 1 : 0) << j;
  return w;
}

// Calls row(i) for every row 0 .. nrows - 1 in order: families whose step runs on every row
// whatever its NULL state, and that handle NULL bits apart or not at all.
template <class Row>
inline void ForEachRow(ub4 nrows, Row &&row) {
  for (ub4 i = 0; i < nrows; ++i) row(i);
}

// Rows 0 .. nrows - 1 in order until row(i) says to stop: families whose step ends the call at
// the first row it cannot compute, leaving the later rows as they were. Returns whether a row
// stopped it.
template <class Row>
inline bool RowsUntil(ub4 nrows, Row &&row) {
  for (ub4 i = 0; i < nrows; ++i)
    if (row(i)) [[unlikely]]
      return true;
  return false;
}

// Every row 0 .. nrows - 1 computed in order whatever its NULL state: fails(i) computes row i
// and says whether it failed (out of range, say). Returns whether some failed row is not NULL
// in the vector at nulls from start (nullptr: no row is NULL). The failures of 64 rows make one
// word, masked by the rows' NULL word: no NULL test per row. Failures are rare, so a failed
// row sets its bit behind a branch rather than every row shifting one in.
template <class Fails>
inline bool AnyNonNullFails(const ub1 *nulls, ub8 start, ub4 nrows, Fails &&fails) {
  bool any = false;
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    ub8 w = 0;
    for (unsigned j = 0; j < n; ++j)
      if (fails(base + j)) [[unlikely]]
        w |= ub8{1} << j;
    if (w != 0 && nulls != nullptr) w &= ~LoadNullRows(nulls, start + base, n);
    any |= w != 0;
  });
  return any;
}

// Calls visit(i), ascending, for each row i < nrows whose backward bit start + i is set (a NULL
// row), the bits loaded a word at a time.
template <class Visit>
inline void ForEachSetRow(const ub1 *anchor, ub8 start, ub4 nrows, Visit &&visit) {
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    for (ub8 w = LoadNullRows(anchor, start + base, n); w != 0; w &= w - 1)
      visit(base + static_cast<ub4>(__builtin_ctzll(w)));
  });
}

namespace detail {

template <class Op, class... A>
concept HasStatus = requires(A... a, vxlmpr_ops::Status &s) {
  Op::Apply(a..., s);
};

// Applies Op to the arguments and stores the result at out.
template <class Op, class R, class... A>
inline void Run(ub1 *out, vxlmpr_ops::Status &status, A... a) {
  if constexpr (HasStatus<Op, A...>) {
    static_assert(!Op::kTotal, "an operation that can fail does not run on every input");
    vxlmpr_mem::Store<R>(out, Op::Apply(a..., status));
  } else {
    vxlmpr_mem::Store<R>(out, Op::Apply(a...));
  }
}

// The one driver. row(i) computes row i; nulls(base, n) gives the merged NULL bits of rows
// base .. base + n - 1 (0 < n <= 64); any_nulls says whether some operand has NULLs.
template <bool kTotal, class RowFn, class NullFn>
inline void Drive(ub4 nrows, Selection sel, Result r, bool any_nulls, RowFn &&row, NullFn &&nulls) {
  if (!sel.selected) {
    if (kTotal || !any_nulls) {
      for (ub4 i = 0; i < nrows; ++i) row(i);
      if (r.nulls == nullptr) return;
      ForEachWord(nrows, [&](ub4 base, unsigned n) {
        StoreNullRows(r.nulls, ub8{r.start} + base, any_nulls ? nulls(base, n) : 0, n);
      });
      return;
    }
    ForEachWord(nrows, [&](ub4 base, unsigned n) {
      const ub8 w = nulls(base, n);
      if (r.nulls != nullptr) StoreNullRows(r.nulls, ub8{r.start} + base, w, n);
      if (w == 0) {
        for (unsigned j = 0; j < n; ++j) row(base + j);
      } else if (w != LowBits(n)) {
        for (unsigned j = 0; j < n; ++j)
          if (((w >> j) & 1) == 0) row(base + j);
      }
    });
    return;
  }
  // Selected rows: the NULL word of the rows' 64-row block is loaded once per block.
  ub4 block = ~0u;
  ub8 w = 0;
  for (ub4 i = 0; i < sel.count; ++i) {
    const ub4 rw = sel.rows[i];
    if (any_nulls && (rw >> 6) != block) {
      block = rw >> 6;
      const ub4 base = block << 6;
      w = nulls(base, nrows - base < 64 ? nrows - base : 64);
    }
    const ub1 is_null = any_nulls ? static_cast<ub1>((w >> (rw & 63)) & 1) : 0;
    if (kTotal || !is_null) row(rw);
    if (r.nulls != nullptr) vxlmqxra2_bv_bitsetval(r.nulls, r.start + rw, is_null);
  }
}

}  // namespace detail

// out row i = Op(a row i), over nrows rows or the selected ones. Returns the operation's
// status (VXLMPR_DTYPE_RET_OK when it set none).
template <class Op, class A, class R>
ub1 Unary(Operand a, Result r, ub4 nrows, Selection sel = {}) {
  vxlmpr_ops::Status status;
  const bool any_nulls = a.nulls != nullptr;
  if (any_nulls && Op::kTotal && !sel.selected && r.nulls != nullptr) {
    // The merge of one operand is a copy: whole bytes where the start indexes allow.
    for (ub4 i = 0; i < nrows; ++i)
      detail::Run<Op, R>(r.data + static_cast<size_t>(i) * sizeof(R), status,
                         vxlmpr_mem::Load<A>(a.data + static_cast<size_t>(i) * sizeof(A)));
    CopyNullBits(r.nulls, r.start, a.nulls, a.start, nrows);
    return status.code;
  }
  detail::Drive<Op::kTotal>(
      nrows, sel, r, any_nulls,
      [&](ub4 i) {
        detail::Run<Op, R>(r.data + static_cast<size_t>(i) * sizeof(R), status,
                           vxlmpr_mem::Load<A>(a.data + static_cast<size_t>(i) * sizeof(A)));
      },
      [&](ub4 base, unsigned n) { return LoadNullRows(a.nulls, ub8{a.start} + base, n); });
  return status.code;
}

// out row i = Op(a row i, b row i), a or b being a one-row constant by kShape.
template <class Op, class A, class B, class R, Shape kShape>
ub1 Binary(Operand a, Operand b, Result r, ub4 nrows, Selection sel = {}) {
  static_assert(kShape != Shape::kConstConst);
  vxlmpr_ops::Status status;
  constexpr bool kConstA = kShape == Shape::kConstCol;
  constexpr bool kConstB = kShape == Shape::kColConst;
  if (kConstA || kConstB) {
    const Operand &c = kConstA ? a : b;
    if (c.nulls != nullptr && vxlmqxra2_bv_bittest(c.nulls, c.start)) {
      // A NULL constant: every row is NULL and nothing is computed.
      if (r.nulls == nullptr) return status.code;
      if (!sel.selected) {
        FillNullBits(r.nulls, r.start, nrows, true);
      } else {
        for (ub4 i = 0; i < sel.count; ++i) vxlmqxra2_bv_bitset(r.nulls, r.start + sel.rows[i]);
      }
      return status.code;
    }
  }
  const Operand &col_a = a;
  const Operand &col_b = b;
  const ub1 *na = kConstA ? nullptr : a.nulls;
  const ub1 *nb = kConstB ? nullptr : b.nulls;
  const A ca = kConstA ? vxlmpr_mem::Load<A>(a.data) : A{};
  const B cb = kConstB ? vxlmpr_mem::Load<B>(b.data) : B{};
  const bool any_nulls = na != nullptr || nb != nullptr;
  detail::Drive<Op::kTotal>(
      nrows, sel, r, any_nulls,
      [&](ub4 i) {
        const A x =
            kConstA ? ca : vxlmpr_mem::Load<A>(col_a.data + static_cast<size_t>(i) * sizeof(A));
        const B y =
            kConstB ? cb : vxlmpr_mem::Load<B>(col_b.data + static_cast<size_t>(i) * sizeof(B));
        detail::Run<Op, R>(r.data + static_cast<size_t>(i) * sizeof(R), status, x, y);
      },
      [&](ub4 base, unsigned n) {
        ub8 w = 0;
        if (na != nullptr) w |= LoadNullRows(na, ub8{col_a.start} + base, n);
        if (nb != nullptr) w |= LoadNullRows(nb, ub8{col_b.start} + base, n);
        return w;
      });
  return status.code;
}

// ---- Every row computed; a condition counts unless the result's row is NULL ----

namespace detail {
template <class Op, class A, class B>
concept RaisesCondition = requires(A a, B b, vxlmpr_arith::Raised &raised) {
  Op::Apply(a, b, raised);
};

// Whether every value of T is a value of the integer type R.
template <class T, class R>
inline constexpr bool kFitsIn =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && std::is_integral_v<R> &&
    !std::is_same_v<R, bool> &&
    (std::is_signed_v<R> ? sizeof(T) < sizeof(R) || (std::is_signed_v<T> && sizeof(T) == sizeof(R))
                         : !std::is_signed_v<T> && sizeof(T) <= sizeof(R));

// A checked ADD or SUB whose operands both fit R: the exact result leaves R just when the
// operation wrapped in R's width does, which the wrapped result's bits show, so a block of rows
// is tested without a branch per row (WrapRow).
template <class Op, class A, class B, class R>
struct WrapChecked {
  static constexpr bool kOn = false;
  static constexpr bool kAdd = false;
};
template <vxloqc_opt_type kClause, class A, class B, class R>
struct WrapChecked<vxlmpr_arith::CheckedArith<kClause, R>, A, B, R> {
  static constexpr bool kOn = (kClause == VXLOQC_OPT_TYPE_ADD || kClause == VXLOQC_OPT_TYPE_SUB) &&
                              kFitsIn<A, R> && kFitsIn<B, R>;
  static constexpr bool kAdd = kClause == VXLOQC_OPT_TYPE_ADD;
};

// A checked MUL of a column by a constant (kShape kColConst or kConstCol) whose operands both fit
// R: the exact product leaves R just when the column's value, as R, lies outside the range the
// constant allows (MulRange), so a block of rows is tested by two compares a row, without a
// branch per row, and the wrapped product is the one the step stores.
template <class Op, class A, class B, class R, Shape kShape>
struct MulByConstant {
  static constexpr bool kOn = false;
};
template <class A, class B, class R, Shape kShape>
struct MulByConstant<vxlmpr_arith::CheckedArith<VXLOQC_OPT_TYPE_MUL, R>, A, B, R, kShape> {
  static constexpr bool kOn =
      (kShape == Shape::kColConst || kShape == Shape::kConstCol) && kFitsIn<A, R> && kFitsIn<B, R>;
};

// Any other checked ADD, SUB or MUL (a product of two columns, an operand that does not fit R)
// of operands of at most 4 bytes: computed in W, a type that holds every exact result of theirs
// (64 bits, 32 where that holds them), and tested against R's range (WideRow), so a block of rows
// is tested by the whole block's flags, ORed without a branch per row. A wider operand keeps the
// row loop (the step's own overflow test over a block, without the branch, ran slower than the row
// loop with it), and so does a product into fewer than 8 bytes (its 64-bit lanes, two a register,
// ran no faster than the row loop's 32-bit multiply and branch).
template <class Op, class A, class B, class R, Shape kShape>
struct WideChecked {
  static constexpr bool kOn = false;
};
template <vxloqc_opt_type kClause_, class A, class B, class R, Shape kShape>
struct WideChecked<vxlmpr_arith::CheckedArith<kClause_, R>, A, B, R, kShape> {
  using Op = vxlmpr_arith::CheckedArith<kClause_, R>;
  static constexpr vxloqc_opt_type kClause = kClause_;
  static constexpr bool kOn = !WrapChecked<Op, A, B, R>::kOn &&
                              !MulByConstant<Op, A, B, R, kShape>::kOn && sizeof(A) <= 4 &&
                              sizeof(B) <= 4 && (kClause != VXLOQC_OPT_TYPE_MUL || sizeof(R) == 8);
  // Every sum and difference of such operands lies in SB8, every product too but that of two
  // unsigned ones, which lies in UB8. A sum or difference of operands of at most 2 bytes into at
  // most 2 lies in SB4: twice the lanes a register.
  using W = std::conditional_t<
      kClause == VXLOQC_OPT_TYPE_MUL && std::is_unsigned_v<A> && std::is_unsigned_v<B>, ub8,
      std::conditional_t<sizeof(A) <= 2 && sizeof(B) <= 2 && sizeof(R) <= 2, sb4, sb8>>;
};

// The values x of R whose exact product x * c lies in R: lo .. hi. C's division rounds toward
// zero, which is up for a negative quotient and down for a positive one: the rounding each bound
// needs (c > 0: x <= MAX / c and x >= MIN / c; c < 0: x >= MAX / c and x <= MIN / c).
template <class R>
struct MulRange {
  R c, lo, hi;
  explicit MulRange(R k) : c(k) {
    using L = std::numeric_limits<R>;
    if (c == 0) {
      lo = L::min();
      hi = L::max();
    } else if constexpr (std::is_signed_v<R>) {
      if (c == -1) {  // MIN / -1 does not exist: x * -1 leaves R for MIN alone
        lo = -L::max();
        hi = L::max();
      } else if (c > 0) {
        lo = static_cast<R>(L::min() / c);
        hi = static_cast<R>(L::max() / c);
      } else {
        lo = static_cast<R>(L::max() / c);
        hi = static_cast<R>(L::min() / c);
      }
    } else {
      lo = 0;
      hi = static_cast<R>(L::max() / c);
    }
  }
};

// x + y (kAdd) or x - y wrapped to the width of R's unsigned twin, whose values (or vectors of
// them) u and v hold, in r; in the top bit of the return whether the exact result leaves R: for a
// signed R the sign rule (an add overflows when the result's sign differs from both operands', a
// subtraction when the operands' signs differ and the result's differs from x's); for an unsigned
// R the carry, or borrow, out of the top bit. Bit operations alone, so a loop of rows vectorizes.
template <bool kAdd, bool kSigned, class V>
inline V WrapBits(V u, V v, V &r) {
  r = kAdd ? u + v : u - v;
  if constexpr (kSigned)
    return kAdd ? (u ^ r) & (v ^ r) : (u ^ v) & (u ^ r);
  else
    return kAdd ? (u & v) | ((u | v) & ~r) : (~u & v) | (~(u ^ v) & r);
}

// WrapBits of one row: x and y as R's unsigned twin U.
template <bool kAdd, class R, class A, class B>
inline std::make_unsigned_t<R> WrapRow(A x, B y, std::make_unsigned_t<R> &r) {
  using U = std::make_unsigned_t<R>;
  return WrapBits<kAdd, std::is_signed_v<R>>(static_cast<U>(static_cast<R>(x)),
                                             static_cast<U>(static_cast<R>(y)), r);
}

// Whether x, of a type that fits R, may lie outside the half of R's range in which no ADD of
// two such values leaves R, nor a SUB for a signed R: in the top bit of the return. The half is
// -2^(n-2) .. 2^(n-2) - 1 for a signed R of n bits (x + 2^(n-2) then has no top bit) and below
// 2^(n-1) for an unsigned one. A value of a narrower type always lies within it.
template <class R, class A>
inline std::make_unsigned_t<R> OutsideHalf(A x) {
  using U = std::make_unsigned_t<R>;
  if constexpr (sizeof(A) < sizeof(R))
    return 0;
  else if constexpr (std::is_signed_v<R>)
    return static_cast<U>(static_cast<U>(static_cast<R>(x)) + (U{1} << (8 * sizeof(R) - 2)));
  else
    return static_cast<U>(x);
}

// x + y (kAdd) or x - y, as WrapRow, wrapped in r; in the top bit of the return whether x or y
// lies outside half of R's range, where the result may have left R (OutsideHalf): one add or or
// a lane where WrapRow's exact test takes four.
template <bool kAdd, class R, class A, class B>
inline std::make_unsigned_t<R> HalfRow(A x, B y, std::make_unsigned_t<R> &r) {
  using U = std::make_unsigned_t<R>;
  const U u = static_cast<U>(static_cast<R>(x)), v = static_cast<U>(static_cast<R>(y));
  r = static_cast<U>(kAdd ? u + v : u - v);
  return OutsideHalf<R>(x) | OutsideHalf<R>(y);
}

// kLanes values of T as one vector of the compiler's.
template <class T, unsigned kLanes>
struct VecOf {
  typedef T type __attribute__((vector_size(sizeof(T) * kLanes)));
};

// x op y of a WideChecked cell (kClause, W as there) stored wrapped in r; in the top bit of the
// return whether the exact result leaves R: for a narrower R whether w cut to R and back is no
// longer w (one compare); for an 8-byte R whether w lies on the side of R's range that W passes.
template <class Wide, class R, class A, class B>
inline std::make_unsigned_t<R> WideRow(A x, B y, std::make_unsigned_t<R> &r) {
  using U = std::make_unsigned_t<R>;
  using W = typename Wide::W;
  const W a = static_cast<W>(x), b = static_cast<W>(y);
  const W w = Wide::kClause == VXLOQC_OPT_TYPE_ADD   ? a + b
              : Wide::kClause == VXLOQC_OPT_TYPE_SUB ? a - b
                                                     : a * b;
  r = static_cast<U>(w);
  bool out;
  if constexpr (sizeof(R) < sizeof(W))
    out = static_cast<W>(static_cast<R>(w)) != w;
  else if constexpr (std::is_signed_v<W>)  // into UB8
    out = w < 0;
  else  // a product of unsigned operands into SB8
    out = w > static_cast<W>(std::numeric_limits<R>::max());
  return static_cast<U>(U{0} - static_cast<U>(out));
}

// Rows j .. j + kLanes - 1 of a column of A at p, each converted to R (which holds every A).
template <class R, class A, unsigned kLanes>
inline void LoadLanes(const ub1 *p, unsigned j, typename VecOf<R, kLanes>::type &out) {
  typename VecOf<A, kLanes>::type v;
  memcpy(&v, p + static_cast<size_t>(j) * sizeof(A), sizeof v);
  out = __builtin_convertvector(v, typename VecOf<R, kLanes>::type);
}

// Whether the top bit of some lane of v (a vector of U, or one U) is set.
template <class U, class V>
inline bool AnyTopBit(const V &v) {
  U any = 0;
  if constexpr (std::is_integral_v<V>)
    any = v;
  else
    for (unsigned k = 0; k < sizeof(V) / sizeof(U); ++k) any |= v[k];
  return (any >> (8 * sizeof(U) - 1)) != 0;
}
}  // namespace detail

// The loop that follows has no row whose store reaches a later row's operands (in place, a
// row's result overwrites its own operand only): it vectorizes without a test of overlap.
#if defined(__clang__)
#define VXLMPR_LOOP_ROWS_APART _Pragma("clang loop vectorize(assume_safety)")
#else
#define VXLMPR_LOOP_ROWS_APART _Pragma("GCC ivdep")
#endif

// The loop that follows, over the rows of one block, runs four of its steps a pass. One step a
// pass is a loop of 50 to 100 bytes that ran a third slower when its closing jump fell in the
// first half of a 64-byte line than in the second, and where it falls moves with any change to
// the code placed before it. Four steps a pass take that cost a quarter as often: the block then
// runs as fast at every address. Two or eight steps a pass still varied with it, and a block
// fully unrolled ran slower than any.
#define VXLMPR_LOOP_BLOCK_STEPS _Pragma("GCC unroll 4")

namespace detail {

// The checked product of a 64-bit R by the constant of range whose column values fit 32 bits,
// as one 32 x 32 -> 64 multiply a lane (PMULDQ signed, PMULUDQ unsigned) where the full product
// takes three and their shifts and adds: on when the constant fits 32 bits; lo .. hi, the
// product's range cut to the 32-bit values.
template <class R>
struct NarrowMul {
  using N = std::conditional_t<std::is_signed_v<R>, sb4, ub4>;
  using VR = typename VecOf<R, 2>::type;
  using VU = typename VecOf<std::make_unsigned_t<R>, 2>::type;
  bool on;
  R lo, hi;
  __m128i c;
  explicit NarrowMul(const MulRange<R> &range)
      : on(range.c >= static_cast<R>(std::numeric_limits<N>::min()) &&
           range.c <= static_cast<R>(std::numeric_limits<N>::max())),
        lo(std::max(range.lo, static_cast<R>(std::numeric_limits<N>::min()))),
        hi(std::min(range.hi, static_cast<R>(std::numeric_limits<N>::max()))),
        c(_mm_set1_epi64x(static_cast<long long>(range.c))) {}
  // Rows j, j + 1 of the column of Col at p: their products stored at pr when store; over
  // takes, in its top bits, whether one lies outside lo .. hi.
  template <class Col, class Over>
  void Step(const ub1 *p, unsigned j, ub1 *pr, bool store, Over &over) const {
    VR col;
    LoadLanes<R, Col, 2>(p, j, col);
    __m128i x;
    memcpy(&x, &col, sizeof x);
    const __m128i r = std::is_signed_v<R> ? _mm_mul_epi32(x, c) : _mm_mul_epu32(x, c);
    const auto out = (col < lo) | (col > hi);
    over |= reinterpret_cast<const VU &>(out);
    if (store) memcpy(pr + static_cast<size_t>(j) * sizeof(R), &r, sizeof r);
  }
};

// The choices of EveryRowInBlocks for one step, operand types, result type and shape.
template <class Op, class A_, class B_, class R_, Shape kShape>
struct Blocks {
  using A = A_;
  using B = B_;
  using R = R_;
  using U = std::make_unsigned_t<R>;
  static constexpr bool kConstA = kShape == Shape::kConstCol || kShape == Shape::kConstConst;
  static constexpr bool kConstB = kShape == Shape::kColConst || kShape == Shape::kConstConst;
  static constexpr bool kMulConst = MulByConstant<Op, A, B, R, kShape>::kOn;
  static constexpr bool kAdd = WrapChecked<Op, A, B, R>::kAdd;
  using Wide = WideChecked<Op, A, B, R, kShape>;
  static constexpr bool kWide = Wide::kOn;
  // The column operand of a multiply by a constant.
  using Col = std::conditional_t<kConstA, B, A>;
  // The multiply runs on explicit vectors of one register: the compiler's own vectorizing at
  // this build's level leaves a multiply of 64-bit lanes scalar. The add and subtract are
  // plain rows, which it vectorizes, widening a narrower operand by whole registers (its
  // explicit vectors of two lanes it widens a lane at a time).
  static constexpr unsigned kStep = kMulConst ? 16 / sizeof(R) : 1;
  using VU = typename VecOf<U, kStep>::type;
  using Over = std::conditional_t<kMulConst, VU, U>;
  // A quicker step while the rows allow it: a 64-bit product of a constant and column values of
  // 32 bits takes NarrowMul's; an ADD or SUB whose operands lie within half of R's range cannot
  // overflow, so its block is tested by the operands alone (HalfRow). A block that leaves the
  // quick step's range is run again the exact way, and so is the rest of the call (a column of
  // wide values then loses one block's work).
  static constexpr bool kMayNarrow = kMulConst && sizeof(R) == 8;
  static constexpr bool kMayHalf =
      WrapChecked<Op, A, B, R>::kOn && (std::is_signed_v<R> || WrapChecked<Op, A, B, R>::kAdd);
};

// The constants of a call to EveryRowInBlocks, held by value: a load of one inside the loops
// would keep them scalar.
template <class K>
struct BlockConstants {
  using R = typename K::R;
  typename K::A ca;
  typename K::B cb;
  MulRange<R> range;
  NarrowMul<R> narrow_mul;
  BlockConstants(typename K::A a, typename K::B b)
      : ca(a),
        cb(b),
        range(K::kMulConst ? static_cast<R>(K::kConstA ? a : b) : R{1}),
        narrow_mul(range) {}
};

// The steps and the tries of a block below are forced inline: the constants then stay in
// registers, and the loops keep the shapes the compiler vectorizes.

// Rows j .. j + kStep - 1 of the multiply of the column at p by the constant of range: their
// wrapped products stored at pr when store; over takes, in its top bits, whether one left R.
template <class K>
[[gnu::always_inline]] inline void MulConstRows(const ub1 *p, unsigned j, ub1 *pr, bool store,
                                                const MulRange<typename K::R> &range,
                                                typename K::Over &over) {
  using R = typename K::R;
  using U = typename K::U;
  using VU = typename K::VU;
  typename VecOf<R, K::kStep>::type col;
  LoadLanes<R, typename K::Col, K::kStep>(p, j, col);
  const VU r = reinterpret_cast<const VU &>(col) * static_cast<U>(range.c);
  const auto out = (col < range.lo) | (col > range.hi);
  over |= reinterpret_cast<const VU &>(out);
  if (store) memcpy(pr + static_cast<size_t>(j) * sizeof(R), &r, sizeof r);
}

// Row j of the ADD or SUB, or of a WideChecked cell's operation, of the operands at pa and pb (or
// the constants ca, cb): its wrapped result stored at pr when store; over takes, in its top bit,
// whether it left R, or for kHalf (HalfRow) whether an operand left half of R's range.
template <class K, bool kHalf>
[[gnu::always_inline]] inline void AddSubRow(const ub1 *pa, const ub1 *pb, typename K::A ca,
                                             typename K::B cb, unsigned j, ub1 *pr, bool store,
                                             typename K::Over &over) {
  using A = typename K::A;
  using B = typename K::B;
  using R = typename K::R;
  const A x = K::kConstA ? ca : vxlmpr_mem::Load<A>(pa + static_cast<size_t>(j) * sizeof(A));
  const B y = K::kConstB ? cb : vxlmpr_mem::Load<B>(pb + static_cast<size_t>(j) * sizeof(B));
  typename K::U r;
  if constexpr (K::kWide)
    over |= WideRow<typename K::Wide, R>(x, y, r);
  else
    over |= kHalf ? HalfRow<K::kAdd, R>(x, y, r) : WrapRow<K::kAdd, R>(x, y, r);
  if (store) vxlmpr_mem::Store<R>(pr + static_cast<size_t>(j) * sizeof(R), static_cast<R>(r));
}

// Rows j .. j + kStep - 1 of the block whose operands are at pa and pb by the quick step
// (kQuick) or the exact one, as MulConstRows or AddSubRow.
template <class K, bool kQuick>
[[gnu::always_inline]] inline void StepRows(const ub1 *pa, const ub1 *pb, unsigned j, ub1 *pr,
                                            bool store, const BlockConstants<K> &c,
                                            typename K::Over &over) {
  if constexpr (kQuick && K::kMayNarrow)
    c.narrow_mul.template Step<typename K::Col>(K::kConstA ? pb : pa, j, pr, store, over);
  else if constexpr (K::kMulConst)
    MulConstRows<K>(K::kConstA ? pb : pa, j, pr, store, c.range, over);
  else
    AddSubRow<K, kQuick && K::kMayHalf>(pa, pb, c.ca, c.cb, j, pr, store, over);
}

// The 64 rows of a block through StepRows, each result stored: rows apart for the compiler's
// vectorizing of the plain rows (the explicit vectors need no hint).
template <class K, bool kQuick>
[[gnu::always_inline]] inline void StoreBlock(const ub1 *pa, const ub1 *pb, ub1 *pr,
                                              const BlockConstants<K> &c, typename K::Over &over) {
  if constexpr (K::kMulConst) {
    VXLMPR_LOOP_BLOCK_STEPS
    for (unsigned j = 0; j < 64; j += K::kStep) StepRows<K, kQuick>(pa, pb, j, pr, true, c, over);
  } else {
    VXLMPR_LOOP_ROWS_APART
    VXLMPR_LOOP_BLOCK_STEPS
    for (unsigned j = 0; j < 64; ++j) StepRows<K, kQuick>(pa, pb, j, pr, true, c, over);
  }
}

// The 64 rows of the block at pa, pb into pr through StepRows; false, with nothing stored that
// stands, when a row left what the step computes. A result apart from its operands is stored as
// it is tested; one over an operand is tested before it is stored.
template <class K, bool kQuick>
[[gnu::always_inline]] inline bool TryBlock(const ub1 *pa, const ub1 *pb, ub1 *pr, bool apart,
                                            const BlockConstants<K> &c) {
  using U = typename K::U;
  typename K::Over over{};
  if (apart) {
    // One pass, stored while tested: the operands stay as they were, so a block that
    // overflowed is simply run again.
    StoreBlock<K, kQuick>(pa, pb, pr, c, over);
    return !AnyTopBit<U>(over);
  }
  VXLMPR_LOOP_BLOCK_STEPS
  for (unsigned j = 0; j < 64; j += K::kStep) StepRows<K, kQuick>(pa, pb, j, pr, false, c, over);
  if (AnyTopBit<U>(over)) [[unlikely]]
    return false;
  typename K::Over unused{};
  StoreBlock<K, kQuick>(pa, pb, pr, c, unused);
  return true;
}

// Rows base .. base + 63: by the quick step while quick holds (cleared by the first block that
// leaves it), else by the exact one, and row by row (row) where that overflowed. c is a copy of
// the call's constants: the stores, through bytes, could reach the caller's, which each step
// would then load again. Left to the compiler to inline: forced into the loop of blocks, its
// prefetch requests were dropped.
template <class K, class RowFn>
inline void RunBlock(const ub1 *a, const ub1 *b, ub1 *data, ub4 base, bool apart, bool &quick,
                     const BlockConstants<K> c, RowFn &row) {
  using A = typename K::A;
  using B = typename K::B;
  const ub1 *pa = K::kConstA ? a : a + static_cast<size_t>(base) * sizeof(A);
  const ub1 *pb = K::kConstB ? b : b + static_cast<size_t>(base) * sizeof(B);
  // The operand columns' lines ahead of the block: an expression is often the first to read a
  // column from memory. Asked in the block's own body: through a lambda of their own the
  // compiler dropped the requests. Only the blocked loop asks; the row loop stays one plain
  // loop, as cutting it into blocks to ask cost more than the prefetch gained (a checked
  // multiply by a constant ran 4 % slower).
  if constexpr (!K::kConstA) vxlmpr_mem::PrefetchAhead(pa, 64 * sizeof(A));
  if constexpr (!K::kConstB) vxlmpr_mem::PrefetchAhead(pb, 64 * sizeof(B));
  ub1 *pr = data + static_cast<size_t>(base) * sizeof(typename K::R);
  if constexpr (K::kMayNarrow || K::kMayHalf) {
    if (quick) {
      if (TryBlock<K, true>(pa, pb, pr, apart, c)) [[likely]]
        return;
      quick = false;
    }
  }
  if (!TryBlock<K, false>(pa, pb, pr, apart, c)) [[unlikely]]
    for (unsigned j = 0; j < 64; ++j) row(base + j);
}

// EveryRow's blocks of 64 rows of a checked ADD, SUB or MUL; row(i) is its row step, for the rows
// of a block that overflowed and the last rows.
template <class Op, class A, class B, class R, Shape kShape, class RowFn>
void EveryRowInBlocks(const ub1 *a, const ub1 *b, ub1 *data, ub4 nrows, A ca, B cb, RowFn &row) {
  using K = Blocks<Op, A, B, R, kShape>;
  const BlockConstants<K> c(ca, cb);
  bool quick = (K::kMayNarrow && c.narrow_mul.on) || K::kMayHalf;
  const bool apart = data != a && data != b;
  ub4 base = 0;
  for (; nrows - base >= 64; base += 64) RunBlock<K>(a, b, data, base, apart, quick, c, row);
  // The last rows, fewer than a block, by rows.
  for (; base < nrows; ++base) row(base);
}

}  // namespace detail

// out row i = Op(a row i, b row i), a or b or both one-row constants by kShape, for every row
// 0 .. nrows - 1 in order, whatever its NULL state (the operands' NULL bits are not read: the
// NULL-bit kernel has written the result's before). Op is a step of
// kernel_framework/arithmetic_ops.h. A row on which Op raises its condition is tested against the
// result's NULL bit (only then, and only when the column's has_nulls flag is set): a NULL row is
// ignored; any other row makes the call return Op::kCondition and, for an Op that marks NULLs, gets
// its NULL bit set when the column has NULLs. A row that counts and whose stored value does not fit
// (wrong) makes the call return VXLMPR_DTYPE_RET_OUT_OF_RANGE whatever other rows raised. Rows
// after a raised row are still computed. VXLMPR_DTYPE_RET_OK when nothing counted.
//
// A checked ADD, SUB or MUL (detail::WrapChecked for ADD and SUB of operands that fit the result,
// detail::MulByConstant for such a column by a constant, detail::WideChecked for the others)
// runs 64 rows at a time (kBlocks; off, it runs the row loop alone): the block's
// wrapped results, which are the step's, are stored while the block is tested for overflow, and a
// block where a row overflowed takes the row loop again. A result over an operand (in place) is
// tested whole first, nothing stored, and stored in a plain loop after, since its first store would
// change an operand of the row loop.
template <class Op, class A, class B, class R, Shape kShape, bool kBlocks = true>
ub1 EveryRow(const ub1 *a, const ub1 *b, vxlmqx_col_t *out, ub4 nrows) {
  constexpr bool kConstA = kShape == Shape::kConstCol || kShape == Shape::kConstConst;
  constexpr bool kConstB = kShape == Shape::kColConst || kShape == Shape::kConstConst;
  const A ca = kConstA ? vxlmpr_mem::Load<A>(a) : A{};
  const B cb = kConstB ? vxlmpr_mem::Load<B>(b) : B{};
  ub1 *data = out->data_vxlmqx_col;
  ub1 status = VXLMPR_DTYPE_RET_OK;
  const auto row = [&](ub4 i) {
    const A x = kConstA ? ca : vxlmpr_mem::Load<A>(a + static_cast<size_t>(i) * sizeof(A));
    const B y = kConstB ? cb : vxlmpr_mem::Load<B>(b + static_cast<size_t>(i) * sizeof(B));
    if constexpr (detail::RaisesCondition<Op, A, B>) {
      vxlmpr_arith::Raised raised;
      vxlmpr_mem::Store<R>(data + static_cast<size_t>(i) * sizeof(R), Op::Apply(x, y, raised));
      if (raised.on || raised.wrong) [[unlikely]] {
        if (!IS_NULL(out, i)) {
          if (raised.wrong)
            status = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
          else if (status != VXLMPR_DTYPE_RET_OUT_OF_RANGE)
            status = Op::kCondition;
          if constexpr (Op::kMarksNull) {
            if (raised.on && out->has_nulls_vxlmqx_col)
              vxlmqxra2_bv_bitset(out->nullbitvec_vxlmqx_col,
                                  out->nullbitvec_startidx_vxlmqx_col + i);
          }
        }
      }
    } else {
      vxlmpr_mem::Store<R>(data + static_cast<size_t>(i) * sizeof(R), Op::Apply(x, y));
    }
  };
  constexpr bool kWrapAddSub = detail::WrapChecked<Op, A, B, R>::kOn;
  constexpr bool kMulConst = detail::MulByConstant<Op, A, B, R, kShape>::kOn;
  constexpr bool kWide = detail::WideChecked<Op, A, B, R, kShape>::kOn;
  if constexpr (kBlocks && (kWrapAddSub || kMulConst || kWide)) {
    detail::EveryRowInBlocks<Op, A, B, R, kShape>(a, b, data, nrows, ca, cb, row);
  } else {
    for (ub4 i = 0; i < nrows; ++i) row(i);
  }
  return status;
}

#undef VXLMPR_LOOP_ROWS_APART
#undef VXLMPR_LOOP_BLOCK_STEPS

// ---- Every row computed in blocks, operands and result converted ----
//
// Cells that differ only in how an operand reaches the working type T, or how T goes into the
// result type, share one loop per step, T and shape: EveryRowInBlocks runs EveryRow over values
// of T, kBlockRows rows at a time, an operand column of another type converted a block at a
// time into a stack buffer (load) and the block's results converted from a buffer into the
// result column (store). A block's operands are converted before any of its results is
// written and results never run ahead of operands, so a result over an operand (same start, no
// wider) reads each row whole before writing it, as the row loop does.

inline constexpr ub4 kBlockRows = 64;

// Rows first .. first + n - 1 (0 < n <= kBlockRows) of the column at data as values of T at
// dst. Bit j of the return flags row first + j as raised (a lossy conversion).
template <class T>
using BlockLoad = ub8 (*)(const ub1 *data, ub4 first, unsigned n, T *dst);
// src[0 .. n - 1] into rows first .. first + n - 1 of the column at data. Bit j of the return
// flags row first + j as wrong (the result type does not hold its value).
template <class T>
using BlockStore = ub8 (*)(const T *src, ub1 *data, ub4 first, unsigned n);

// EveryRow<Op, T, T, T, kShape> over rows 0 .. nrows - 1 of out, with the same statuses, NULL
// marking and row order. A null load reads its operand as T (a constant: always); a null store
// writes T. A row a load flags counts as a row on which Op raised its condition, a row the store
// flags as a row whose value does not fit; both are tested against the result's NULL bits as
// they were before the row ran. With no load and no store it is EveryRow itself.
template <class Op, class T, Shape kShape>
[[gnu::noinline]] ub1 EveryRowInBlocks(const ub1 *a, BlockLoad<T> load_a, const ub1 *b,
                                       BlockLoad<T> load_b, vxlmqx_col_t *out, BlockStore<T> store,
                                       ub4 nrows) {
  if (load_a == nullptr && load_b == nullptr && store == nullptr)
    return EveryRow<Op, T, T, T, kShape>(a, b, out, nrows);
  constexpr bool kConstA = kShape == Shape::kConstCol || kShape == Shape::kConstConst;
  constexpr bool kConstB = kShape == Shape::kColConst || kShape == Shape::kConstConst;
  T buf_a[kBlockRows], buf_b[kBlockRows], buf_r[kBlockRows];
  ub1 *nulls = out->has_nulls_vxlmqx_col ? out->nullbitvec_vxlmqx_col : nullptr;
  const ub8 start = out->nullbitvec_startidx_vxlmqx_col;
  ub1 status = VXLMPR_DTYPE_RET_OK;
  for (ub4 base = 0; base < nrows; base += kBlockRows) {
    const unsigned n = nrows - base < kBlockRows ? nrows - base : kBlockRows;
    ub8 raised = 0;
    const ub1 *pa = kConstA ? a : a + static_cast<size_t>(base) * sizeof(T);
    const ub1 *pb = kConstB ? b : b + static_cast<size_t>(base) * sizeof(T);
    if (load_a != nullptr) {
      raised |= load_a(a, base, n, buf_a);
      pa = reinterpret_cast<const ub1 *>(buf_a);
    }
    if (load_b != nullptr) {
      raised |= load_b(b, base, n, buf_b);
      pb = reinterpret_cast<const ub1 *>(buf_b);
    }
    const ub8 was_null = nulls != nullptr ? LoadNullRows(nulls, start + base, n) : 0;
    // The result seen from row base: row i of the view is row base + i.
    vxlmqx_col_t view = *out;
    view.data_vxlmqx_col = store != nullptr
                               ? reinterpret_cast<ub1 *>(buf_r)
                               : out->data_vxlmqx_col + static_cast<size_t>(base) * sizeof(T);
    view.nullbitvec_startidx_vxlmqx_col += base;
    const ub1 s = EveryRow<Op, T, T, T, kShape>(pa, pb, &view, n);
    const ub8 wrong =
        store != nullptr ? store(buf_r, out->data_vxlmqx_col, base, n) & ~was_null : 0;
    raised &= ~was_null;
    if (s == VXLMPR_DTYPE_RET_OUT_OF_RANGE || wrong != 0)
      status = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
    else if (status != VXLMPR_DTYPE_RET_OUT_OF_RANGE && (s != VXLMPR_DTYPE_RET_OK || raised != 0))
      status = Op::kCondition;
    if constexpr (Op::kMarksNull) {
      if (raised != 0 && nulls != nullptr)
        StoreNullRows(nulls, start + base, LoadNullRows(nulls, start + base, n) | raised, n);
    }
  }
  return status;
}

// Forward bit i of out = Op(a row i) for rows 0 .. nrows - 1, written in whole bytes
// (ceil(nrows / 8)); the bits of the last byte past the last row are 0. NULL bits are not
// read: the operation sees every row, so it is total.
template <class Op, class A>
void UnaryToForwardBits(const ub1 *a, ub4 nrows, ub1 *out) {
  static_assert(Op::kTotal);
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    StoreForwardRows(
        out, base >> 6,
        RowsWord(base, n,
                 [&](ub4 i) {
                   return Op::Apply(vxlmpr_mem::Load<A>(a + static_cast<size_t>(i) * sizeof(A)));
                 }),
        n);
  });
}

}  // namespace vxlmpr_loop

// The string-column policies every string kernel family is written on: readers of
// variable-length operands row by row in order, the writer of a variable-length result, and
// the writer of the NULL bits of a fixed-width result. A family body is a short loop over them.
//
// Operands. A column: its values back to back at data_vxlmqx_col, one length of type L a row
// at la_vxlmqx_col. A length of all ones in its width marks a NULL row, whatever a flag or a
// kernel axis says about NULLs: it is never a real length (taking it as one would read up to
// 2^64 - 1 bytes). A NULL row takes no bytes of the values, so the 64-bit position moves only
// past non-NULL rows. A one-row constant: its bytes at data_vxlmqx_col, its length the whole
// 32-bit len_data_vxlmqx_col at every length width (so constants of any width share a reader);
// whether it is NULL is its family's rule (ConstantNull), never its length tested for a marker.
//
// Both readers give the same Row for Next(i), so a kernel body is written once over any pair
// of operand shapes; rows must be asked for in order 0, 1, 2, ... (a constant ignores i).
//
// Results. Every variable-length result is written through VarlenResult, which never writes
// past the result's data area (len_data_vxlmqx_col bytes: the plan is not trusted to have sized
// it) and never stores a length that reads as NULL. A non-NULL length is stored only below the
// all-ones value of the result's width and, when the result's first header is a variable-length
// one, at most its declared width (max_width_vxlotp_eh_var: the host sizes its buffers by it); a
// value that is longer or does not fit the area's rest gets no bytes, its entry the NULL marker
// (0 when the result cannot hold NULLs), the rows after it are computed as usual and the call
// returns VXLMPR_DTYPE_RET_OUT_OF_RANGE. A NULL row in a
// result whose has_nulls_vxlmqx_col is 0 is written as the empty string and the call returns
// VXLMPR_DTYPE_RET_ERROR (such a plan is inconsistent: its readers would take the marker for a
// length). Fixed-width results take their NULL bits through WriteFixedResultNulls, with the
// same rule for a result without NULL bits.
//
// Readers and writers hold no allocation and touch nothing but the tile they are given.
#pragma once

#include <cstring>
#include <type_traits>

#include "base/base_types.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"

namespace vxlmpr_loop {

// One value of a variable-length operand: its bytes and length, or NULL.
struct VarlenRow {
  const ub1 *bytes;
  ub8 len;
  bool null;
};

// A variable-length column with L lengths.
template <class L>
class VarlenColumnRows {
 public:
  explicit VarlenColumnRows(const vxlmqx_col_t *col)
      : la_(col->la_vxlmqx_col), data_(col->data_vxlmqx_col) {}
  VarlenRow Next(ub4 i) {
    const L len = vxlmpr_mem::Load<L>(la_ + static_cast<size_t>(i) * sizeof(L));
    if (len == vxlmpr_ops::kNullLength<L>) return {nullptr, 0, true};
    const ub1 *p = data_ + pos_;
    pos_ += len;
    return {p, static_cast<ub8>(len), false};
  }

 private:
  const ub1 *la_;
  const ub1 *data_;
  ub8 pos_ = 0;
};

// When a one-row constant is NULL:
//   kFlagOrMarker: its has_nulls_vxlmqx_col is not 0 or its length is all ones (the filters);
//   kFlagIsOne: its has_nulls_vxlmqx_col is exactly 1 (CONCAT_WS);
//   kNever: a NULL constant is a kernel axis, whose instance never reads it (a NULL fill).
enum class ConstantNull { kFlagOrMarker, kFlagIsOne, kNever };

// A one-row variable-length constant, the same value for every row.
template <ConstantNull kRule = ConstantNull::kFlagOrMarker>
class VarlenConstantRows {
 public:
  explicit VarlenConstantRows(const vxlmqx_col_t *col)
      : row_{col->data_vxlmqx_col, col->len_data_vxlmqx_col, IsNull(col)} {
    if (row_.null) row_ = {nullptr, 0, true};
  }
  VarlenRow Next(ub4) const { return row_; }
  bool null() const { return row_.null; }

 private:
  static bool IsNull(const vxlmqx_col_t *col) {
    if constexpr (kRule == ConstantNull::kFlagOrMarker)
      return col->has_nulls_vxlmqx_col != 0 ||
             col->len_data_vxlmqx_col == vxlmpr_ops::kNullLength<ub4>;
    else if constexpr (kRule == ConstantNull::kFlagIsOne)
      return col->has_nulls_vxlmqx_col == 1;
    else
      return false;
  }
  VarlenRow row_;
};

// The reader of an operand: a constant (NULL by kRule), or a column with L lengths. Constants
// of every width are one type, so instances that differ only in a constant's width share it.
template <class L, bool kConstant, ConstantNull kRule = ConstantNull::kFlagOrMarker>
using VarlenRows = std::conditional_t<kConstant, VarlenConstantRows<kRule>, VarlenColumnRows<L>>;

// Copies n bytes (none when n is 0, where either pointer may be null).
inline void CopyBytes(ub1 *to, const ub1 *from, ub8 n) {
  if (n != 0) memcpy(to, from, static_cast<size_t>(n));
}

// a + b, or all ones when the sum does not fit 64 bits (no result can be that long).
inline ub8 AddLengths(ub8 a, ub8 b) {
  return a > ~ub8{0} - b ? ~ub8{0} : a + b;
}

// The variable-length result with L lengths, written row by row in order from the start of
// its data area and length array (rule above). Status() is the call's result.
template <class L>
class VarlenResult {
 public:
  explicit VarlenResult(vxlmqx_col_t *col)
      : la_(col->la_vxlmqx_col),
        data_(col->data_vxlmqx_col),
        room_(col->len_data_vxlmqx_col),
        longest_(Longest(col)),
        nulls_(col->has_nulls_vxlmqx_col != 0) {}

  // Row i is NULL.
  void Null(ub4 i) {
    if (!nulls_) status_ = VXLMPR_DTYPE_RET_ERROR;
    Entry(i, nulls_ ? vxlmpr_ops::kNullLength<L> : L{0});
  }
  // Row i is a value of len bytes: their place, its length stored; nullptr when the value
  // cannot be stored (the row is then as the rule above says).
  ub1 *Value(ub4 i, ub8 len) {
    if (len > longest_ || len > room_ - used_) {
      if (status_ == VXLMPR_DTYPE_RET_OK) status_ = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
      Entry(i, nulls_ ? vxlmpr_ops::kNullLength<L> : L{0});
      return nullptr;
    }
    Entry(i, static_cast<L>(len));
    ub1 *p = data_ + used_;
    used_ += len;
    return p;
  }
  // Where the next value goes and the bytes left there, for a step that learns a value's
  // length by writing it (bounded by Room()); Value(i, len) then keeps those bytes.
  ub1 *Cursor() const { return data_ + used_; }
  ub8 Room() const { return room_ - used_; }
  // Row i is the value r (not NULL).
  void Copy(ub4 i, const VarlenRow &r) {
    if (ub1 *p = Value(i, r.len)) CopyBytes(p, r.bytes, r.len);
  }
  // Row i is a value whose length is known only once it is written: write(p, room) puts at
  // most room bytes at p (room the smaller of `most` and the rest of the area) and returns how
  // many, or kNotStored when the value does not fit room. Such a value, and a length longer
  // than the result holds (above), is refused as in Value (written bytes unused).
  static constexpr ub8 kNotStored = ~ub8{0};
  template <class Write>
  void Written(ub4 i, ub8 most, Write &&write) {
    const ub8 room = most < room_ - used_ ? most : room_ - used_;
    const ub8 len = write(data_ + used_, room);
    if (len > room || len > longest_) {
      Value(i, kNotStored);
      return;
    }
    Entry(i, static_cast<L>(len));
    used_ += len;
  }
  ub1 Status() const { return status_; }

 private:
  // The longest value stored: below the all-ones length of L, and within the declared width of
  // a variable-length first header (a column without one, as kernel tests build it, has only
  // the first bound).
  static ub8 Longest(const vxlmqx_col_t *col) {
    constexpr ub8 kBelowMarker = static_cast<ub8>(vxlmpr_ops::kNullLength<L>) - 1;
    const vxlotp_eh_var *h = vxlotp_ehs_var(col->encstack_vxlmqx_col);
    if (h == nullptr) return kBelowMarker;
    const ub8 w = h->max_width_vxlotp_eh_var;
    return w < kBelowMarker ? w : kBelowMarker;
  }
  void Entry(ub4 i, L v) { vxlmpr_mem::Store<L>(la_ + static_cast<size_t>(i) * sizeof(L), v); }
  ub1 *la_;
  ub1 *data_;
  ub8 room_;
  ub8 longest_;
  ub8 used_ = 0;
  bool nulls_;
  ub1 status_ = VXLMPR_DTYPE_RET_OK;
};

// A NULL fill of a variable-length result with L lengths: every row NULL, no operand read.
template <class L>
inline ub1 FillVarlenNulls(vxlmqx_col_t *out, ub4 nrows) {
  VarlenResult<L> w(out);
  for (ub4 i = 0; i < nrows; ++i) w.Null(i);
  return w.Status();
}

// The NULL bits of a fixed-width result: row(i) computes row i (in order 0, 1, ...) and says
// whether it is NULL. A result with has_nulls_vxlmqx_col set gets the bits of rows 0 .. nrows - 1
// (from nullbitvec_startidx_vxlmqx_col) written 64 rows a word, 1 for NULL and 0 otherwise; a
// result without touches no bit, its NULL rows go to empty(i) (the value for "no value") and the
// call returns VXLMPR_DTYPE_RET_ERROR when there was one.
template <class Row, class Empty>
inline ub1 WriteFixedResultNulls(vxlmqx_col_t *out, ub4 nrows, Row &&row, Empty &&empty) {
  if (out->has_nulls_vxlmqx_col != 0) {
    ub1 *anchor = out->nullbitvec_vxlmqx_col;
    const ub8 start = out->nullbitvec_startidx_vxlmqx_col;
    ForEachWord(nrows, [&](ub4 base, unsigned n) {
      StoreNullRows(anchor, start + base, RowsWord(base, n, row), n);
    });
    return VXLMPR_DTYPE_RET_OK;
  }
  bool lost = false;
  for (ub4 i = 0; i < nrows; ++i) {
    if (row(i)) {
      empty(i);
      lost = true;
    }
  }
  return lost ? VXLMPR_DTYPE_RET_ERROR : VXLMPR_DTYPE_RET_OK;
}

// Forward bit i of out = test(i) for rows 0 .. nrows - 1, asked in row order (so a test may
// walk readers above), written in whole bytes (ceil(nrows / 8)) with the bits past the last row
// 0; nrows 0 writes nothing.
template <class Test>
inline void RowsToForwardBits(ub4 nrows, ub1 *out, Test &&test) {
  ForEachWord(nrows, [&](ub4 base, unsigned n) {
    StoreForwardRows(out, base >> 6, RowsWord(base, n, test), n);
  });
}

}  // namespace vxlmpr_loop

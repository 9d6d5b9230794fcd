// Readers of variable-length string operands, row by row in order: a column (its values back
// to back at data_vxlmqx_col, one length of type L a row at la_vxlmqx_col) or a one-row
// constant (its bytes at data_vxlmqx_col, its length the full 32-bit len_data_vxlmqx_col).
//
// A length of all ones in its width marks a NULL row, whatever a flag or a kernel axis says
// about NULLs: it is never a real length (taking it as one would read up to 2^64 - 1 bytes).
// A NULL row takes no bytes of the values, so the position moves only past non-NULL rows.
//
// Both readers give the same Row for Next(i), so a kernel body is written once over any pair
// of operand shapes; rows must be asked for in order 0, 1, 2, ... (a constant ignores i).
// Readers hold no allocation and touch nothing but the tile they read.
#pragma once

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

// A one-row variable-length constant, the same value for every row. NULL when its tile says
// so (has_nulls_vxlmqx_col) or its length is all ones.
class VarlenConstantRows {
 public:
  explicit VarlenConstantRows(const vxlmqx_col_t *col)
      : row_{col->data_vxlmqx_col, col->len_data_vxlmqx_col,
             col->has_nulls_vxlmqx_col != 0 ||
                 col->len_data_vxlmqx_col == vxlmpr_ops::kNullLength<ub4>} {
    if (row_.null) row_ = {nullptr, 0, true};
  }
  VarlenRow Next(ub4) const { return row_; }
  bool null() const { return row_.null; }

 private:
  VarlenRow row_;
};

// The reader of an operand: a constant, or a column with L lengths.
template <class L, bool kConstant>
using VarlenRows = std::conditional_t<kConstant, VarlenConstantRows, VarlenColumnRows<L>>;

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

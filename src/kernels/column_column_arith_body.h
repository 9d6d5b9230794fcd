// The description of vxlmpr_bexpr_col_col (kernels/column_column_arith.h), shared by the table
// unit and the ten units that each build the 700 entries of one first type. The cells, their
// kinds and the one body are those of kernels/arith_cells.h with both operands columns.
#pragma once

#include <array>
#include <tuple>
#include <type_traits>

#include "kernels/arith_cells.h"
#include "kernels/column_column_arith.h"

namespace vxlmpr_colcolarith {

struct ColColFamily : vxlmpr_arith_cells::ArithCells<vxlmpr_loop::Shape::kColCol> {
  using Record = vxlmpr_bexpr_col_col_ctx_t;
  static_assert(std::is_same_v<Fn, vxlmpr_bexpr_col_col_fp>);
  static constexpr const char *kName = "vxlmpr_bexpr_col_col";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bexpr_col_col_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bexpr_col_col_ctx;
  static constexpr auto kAxes = vxlmpr_arith_cells::ArithAxes(
      &Record::dtype1_vxlmpr_bexpr_col_col_ctx, &Record::dtype2_vxlmpr_bexpr_col_col_ctx,
      &Record::dtype3_vxlmpr_bexpr_col_col_ctx, &Record::clause_vxlmpr_bexpr_col_col_ctx);
  // One row of 700 entries per first type, each built in a unit of its own.
  static const std::array<const Fn *, 10> kRows;
};
static_assert(vxlmpr_fw::RowSize<ColColFamily>() == vxlmpr_arith_cells::kRowSize);

}  // namespace vxlmpr_colcolarith

// The entries of first type position p, defined in column_column_arith_table_<p>.cc.
#define VXLMPR_COLCOL_ARITH_ROW(p)                           \
  extern const vxlmpr_arith_cells::Row kColColArithRow##p = \
      vxlmpr_fw::BuildRow<vxlmpr_colcolarith::ColColFamily, p>();
extern const vxlmpr_arith_cells::Row kColColArithRow0, kColColArithRow1, kColColArithRow2, kColColArithRow3,
    kColColArithRow4, kColColArithRow5, kColColArithRow6, kColColArithRow7, kColColArithRow8, kColColArithRow9;

// The description of vxlmpr_bexpr_col_const (kernels/column_const_arith.h), shared by the
// table unit and the ten units that each build the 700 entries of one column type. The cells,
// their kinds and the one body are those of kernels/arith_cells.h with the second operand a
// one-row constant.
#pragma once

#include <array>
#include <tuple>
#include <type_traits>

#include "kernels/arith_cells.h"
#include "kernels/column_const_arith.h"

namespace vxlmpr_colconst {

struct ColConstFamily : vxlmpr_arith_cells::ArithCells<vxlmpr_loop::Shape::kColConst> {
  using Record = vxlmpr_bexpr_col_const_ctx_t;
  static_assert(std::is_same_v<Fn, vxlmpr_bexpr_col_const_fp>);
  static constexpr const char *kName = "vxlmpr_bexpr_col_const";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bexpr_col_const_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bexpr_col_const_ctx;
  static constexpr auto kAxes = vxlmpr_arith_cells::ArithAxes(
      &Record::dtype1_vxlmpr_bexpr_col_const_ctx, &Record::dtype2_vxlmpr_bexpr_col_const_ctx,
      &Record::dtype3_vxlmpr_bexpr_col_const_ctx, &Record::clause_vxlmpr_bexpr_col_const_ctx);
  // One row of 700 entries per column type, each built in a unit of its own.
  static const std::array<const Fn *, 10> kRows;
};
static_assert(vxlmpr_fw::RowSize<ColConstFamily>() == vxlmpr_arith_cells::kRowSize);

}  // namespace vxlmpr_colconst

// The entries of column type position p, defined in column_const_arith_table_<p>.cc.
#define VXLMPR_COLCONST_ROW(p)                           \
  extern const vxlmpr_arith_cells::Row kColConstRow##p = \
      vxlmpr_fw::BuildRow<vxlmpr_colconst::ColConstFamily, p>();
extern const vxlmpr_arith_cells::Row kColConstRow0, kColConstRow1, kColConstRow2, kColConstRow3,
    kColConstRow4, kColConstRow5, kColConstRow6, kColConstRow7, kColConstRow8, kColConstRow9;

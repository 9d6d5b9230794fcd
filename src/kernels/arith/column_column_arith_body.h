// The description of vxlmpr_bexpr_col_col (kernels/arith/column_column_arith.h), shared by the
// table unit and the ten units that each build the 700 entries of one first type. The cells, their
// kinds and the one body are those of kernels/arith/arith_cells.h with both operands columns.
#pragma once

#include "kernels/arith/arith_cells.h"
#include "kernels/arith/column_column_arith.h"

VXLMPR_ARITH_FAMILY(ColColArith, bexpr_col_col, vxlmpr_loop::Shape::kColCol)

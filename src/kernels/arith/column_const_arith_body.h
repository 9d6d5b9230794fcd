// The description of vxlmpr_bexpr_col_const (kernels/arith/column_const_arith.h), shared by the
// table unit and the ten units that each build the 700 entries of one column type. The cells, their
// kinds and the one body are those of kernels/arith/arith_cells.h with the second operand a one-row
// constant.
#pragma once

#include "kernels/arith/arith_cells.h"
#include "kernels/arith/column_const_arith.h"

VXLMPR_ARITH_FAMILY(ColConstArith, bexpr_col_const, vxlmpr_loop::Shape::kColConst)

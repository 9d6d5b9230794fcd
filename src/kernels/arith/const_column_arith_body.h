// The description of vxlmpr_bexpr_const_col (kernels/arith/const_column_arith.h), shared by the
// table unit and the ten units that each build the 700 entries of one constant type. The cells,
// their kinds and the one body are those of kernels/arith/arith_cells.h with the first operand a
// one-row constant.
#pragma once

#include "kernels/arith/arith_cells.h"
#include "kernels/arith/const_column_arith.h"

VXLMPR_ARITH_FAMILY(ConstColArith, bexpr_const_col, vxlmpr_loop::Shape::kConstCol)

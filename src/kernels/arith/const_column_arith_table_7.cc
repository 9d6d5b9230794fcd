// vxlmpr_bexpr_const_col: the 700 entries of a SB8 constant.
#include "kernels/arith/const_column_arith_body.h"

VXLMPR_ARITH_ROW(ConstColArith, 7)

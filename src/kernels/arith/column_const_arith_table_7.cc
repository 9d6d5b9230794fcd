// vxlmpr_bexpr_col_const: the 700 entries of a SB8 column.
#include "kernels/arith/column_const_arith_body.h"

VXLMPR_ARITH_ROW(ColConstArith, 7)

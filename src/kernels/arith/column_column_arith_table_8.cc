// vxlmpr_bexpr_col_col: the 700 entries of a FLOAT first column.
#include "kernels/arith/column_column_arith_body.h"

VXLMPR_ARITH_ROW(ColColArith, 8)

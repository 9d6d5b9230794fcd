// vxlmpr_bvflt_col_col: the 805 entries of first columns of the numeric types at positions
// 5 to 9.
#include "kernels/filter/filter_col_col_body.h"

VXLMPR_COLCOL_ROW(5)
VXLMPR_COLCOL_ROW(6)
VXLMPR_COLCOL_ROW(7)
VXLMPR_COLCOL_ROW(8)
VXLMPR_COLCOL_ROW(9)

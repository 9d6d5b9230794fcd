// vxlmpr_bvflt_col_col: the 805 entries of first columns of the numeric types at positions
// 0 to 4.
#include "kernels/filter/filter_col_col_body.h"

VXLMPR_COLCOL_ROW(0)
VXLMPR_COLCOL_ROW(1)
VXLMPR_COLCOL_ROW(2)
VXLMPR_COLCOL_ROW(3)
VXLMPR_COLCOL_ROW(4)

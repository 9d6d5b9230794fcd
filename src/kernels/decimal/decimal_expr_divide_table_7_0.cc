// vxlmpr_complex_dsb_expr_divide: the entries of a UB8 dividend, divisors SB1 to UB1.
#include "kernels/decimal/decimal_expr_divide_body.h"

VXLMPR_DECDIV_ROW_PART(7, 0)

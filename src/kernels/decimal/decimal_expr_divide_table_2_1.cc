// vxlmpr_complex_dsb_expr_divide: the entries of a SB4 dividend, divisors UB2 to DSB32.
#include "kernels/decimal/decimal_expr_divide_body.h"

VXLMPR_DECDIV_ROW_PART(2, 1)

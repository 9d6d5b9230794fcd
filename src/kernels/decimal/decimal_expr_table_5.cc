// vxlmpr_complex_dsb_expr: the 400 entries of a UB2 first operand.
#include "kernels/decimal/decimal_expr_body.h"

VXLMPR_DECEXPR_ROW(5)

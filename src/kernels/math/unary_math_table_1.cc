// vxlmpr_unary_math: the 340 entries of a UB2 input.
#include "kernels/math/unary_math_body.h"

VXLMPR_UNARY_MATH_ROW(1)

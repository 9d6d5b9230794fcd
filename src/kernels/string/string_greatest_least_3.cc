// vxlmpr_vlen_greatest_least: the 512 entries of a first operand with 8-byte lengths.
#include "kernels/string/string_functions_body.h"

VXLMPR_STRING_FAMILY_ROW(GreatestLeastFamily, GreatestLeast, 3)

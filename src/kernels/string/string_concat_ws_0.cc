// vxlmpr_concat_ws_vlen: the 512 entries of a first string with 1-byte lengths.
#include "kernels/string/string_functions_body.h"

VXLMPR_STRING_FAMILY_ROW(ConcatWsFamily, ConcatWs, 0)

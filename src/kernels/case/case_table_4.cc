// vxlmpr_case: the 400 entries of THEN type position 4.
#include "kernels/case/case_body.h"

VXLMPR_CASE_ROW(4)

// vxlmpr_grpby_agg_min_max: the rows of the FLOAT, DOUBLE, DSB16 and DSB32 inputs.
#include "kernels/group_by/grpby_aggregate_body.h"

VXLMPR_GRPBY_MIN_MAX_ROW(8)
VXLMPR_GRPBY_MIN_MAX_ROW(9)
VXLMPR_GRPBY_MIN_MAX_ROW(10)
VXLMPR_GRPBY_MIN_MAX_ROW(11)

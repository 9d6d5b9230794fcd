// vxlmpr_grpby_agg_min_max: the rows of the SB1 .. SB8 inputs.
#include "kernels/group_by/grpby_aggregate_body.h"

VXLMPR_GRPBY_MIN_MAX_ROW(4)
VXLMPR_GRPBY_MIN_MAX_ROW(5)
VXLMPR_GRPBY_MIN_MAX_ROW(6)
VXLMPR_GRPBY_MIN_MAX_ROW(7)

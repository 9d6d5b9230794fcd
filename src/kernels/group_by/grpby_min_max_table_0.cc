// vxlmpr_grpby_agg_min_max: the rows of the UB1 .. UB8 inputs.
#include "kernels/group_by/grpby_aggregate_body.h"

VXLMPR_GRPBY_MIN_MAX_ROW(0)
VXLMPR_GRPBY_MIN_MAX_ROW(1)
VXLMPR_GRPBY_MIN_MAX_ROW(2)
VXLMPR_GRPBY_MIN_MAX_ROW(3)

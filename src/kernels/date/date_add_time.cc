// The families of DATE_ADD, DATE_SUB and TIMESTAMPDIFF with a TIME operand
// (kernels/date/date_arith_kernels.h): vxlmpr_bexpr_dateadd_time, and the DATETIME-with-TIME and
// TIME-with-DATETIME pairs.
#include "kernels/date/date_arith_body.h"

VXLMPR_DATE_ARITH_FAMILY_TABLE(bexpr_dateadd_time, DateAddTimeFamily, kTime, kSb4Sb8, 96)
VXLMPR_DATE_ARITH_FAMILY_TABLE(bexpr_dateadd_datetime_time, DatetimeTimeFamily, kDatetimeTime, kSb8,
                               12)
VXLMPR_DATE_ARITH_FAMILY_TABLE(bexpr_dateadd_time_datetime, TimeDatetimeFamily, kTimeDatetime, kSb8,
                               12)

// The family vxlmpr_bexpr_dateadd: DATE_ADD, DATE_SUB and TIMESTAMPDIFF over DATE and DATETIME
// operands (kernels/date/date_arith_kernels.h).
#include "kernels/date/date_arith_body.h"

VXLMPR_DATE_ARITH_FAMILY_TABLE(bexpr_dateadd, DateAddFamily, kDates, kSb4Sb8, 96)

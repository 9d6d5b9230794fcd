// The packed date builders (support/packed_date_values.h) and the axis lists of the date
// kernels, for the date kernel tests and their reference dumps.
#pragma once

#include "../support/packed_date_values.h"
#include "kernel_framework/kernel_types.h"

namespace vxltest {

inline constexpr vxlmpr_dtype kIntTypes[] = {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                             VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                             VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};
// The extractions in table order (EXDATE before TO_DAYS), and those of a TIME.
inline constexpr ub4 kExtract[] = {
    VXLOQC_OPT_TYPE_EXYR,   VXLOQC_OPT_TYPE_EXMO,   VXLOQC_OPT_TYPE_EXDY,
    VXLOQC_OPT_TYPE_EXHR,   VXLOQC_OPT_TYPE_EXMIN,  VXLOQC_OPT_TYPE_EXSEC,
    VXLOQC_OPT_TYPE_EXUSEC, VXLOQC_OPT_TYPE_EXDATE, VXLOQC_OPT_TYPE_TO_DAYS};
inline constexpr ub4 kTimeExtract[] = {
    VXLOQC_OPT_TYPE_EXDATE, VXLOQC_OPT_TYPE_EXHR,   VXLOQC_OPT_TYPE_EXMIN,
    VXLOQC_OPT_TYPE_EXSEC,  VXLOQC_OPT_TYPE_EXUSEC, VXLOQC_OPT_TYPE_TO_DAYS,
    VXLOQC_OPT_TYPE_EXYR,   VXLOQC_OPT_TYPE_EXMO,   VXLOQC_OPT_TYPE_EXDY};

}  // namespace vxltest

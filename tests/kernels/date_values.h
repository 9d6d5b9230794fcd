// Packed DATE, DATETIME and TIME values from their fields (through the value types' setters),
// and the axis lists of the date kernels, for the date kernel tests and their reference dump.
#pragma once

#include "kernel_framework/kernel_types.h"
#include "types/packed_dates.h"

namespace vxltest {

inline sb4 Date(int y, int m, int d) {
  vxlodl_date_sb4 v;
  vxlotp_set_date_nt(&v, static_cast<sb2>(y), static_cast<ub1>(m), static_cast<ub1>(d));
  return v;
}
inline sb8 Datetime(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  vxlodl_date_sb8 v;
  vxlotp_set_date(&v, static_cast<sb2>(y), static_cast<ub1>(m), static_cast<ub1>(d),
                  static_cast<ub2>(h), static_cast<ub1>(mi), static_cast<ub1>(s),
                  static_cast<ub4>(us));
  return v;
}
// A non-negative TIME; negate it for a negative one.
inline sb8 Time(int h, int mi = 0, int s = 0, int us = 0) {
  vxlodl_time_sb8 v;
  vxlotp_set_time(&v, 1, 0, static_cast<ub2>(h), static_cast<ub1>(mi), static_cast<ub1>(s),
                  static_cast<ub4>(us));
  return v;
}

inline constexpr vxlmpr_dtype kIntTypes[] = {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                             VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                             VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};
// The extractions in table order (EXDATE before TO_DAYS), and those of a TIME.
inline constexpr ub4 kExtract[] = {VXLOQC_OPT_TYPE_EXYR,   VXLOQC_OPT_TYPE_EXMO,
                                   VXLOQC_OPT_TYPE_EXDY,   VXLOQC_OPT_TYPE_EXHR,
                                   VXLOQC_OPT_TYPE_EXMIN,  VXLOQC_OPT_TYPE_EXSEC,
                                   VXLOQC_OPT_TYPE_EXUSEC, VXLOQC_OPT_TYPE_EXDATE,
                                   VXLOQC_OPT_TYPE_TO_DAYS};
inline constexpr ub4 kTimeExtract[] = {VXLOQC_OPT_TYPE_EXDATE, VXLOQC_OPT_TYPE_EXHR,
                                       VXLOQC_OPT_TYPE_EXMIN,  VXLOQC_OPT_TYPE_EXSEC,
                                       VXLOQC_OPT_TYPE_EXUSEC, VXLOQC_OPT_TYPE_TO_DAYS};

}  // namespace vxltest

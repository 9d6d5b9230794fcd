// Packed DATE, DATETIME and TIME values from their fields, through the value types' setters: the
// builders of the date tests and dumps (types, kernels).
#pragma once

#include "types/packed_dates.h"

namespace vxltest {

inline vxlodl_date_sb4 Date(int y, int m, int d) {
  vxlodl_date_sb4 v;
  vxlotp_set_date_nt(&v, static_cast<sb2>(y), static_cast<ub1>(m), static_cast<ub1>(d));
  return v;
}
inline vxlodl_date_sb8 Datetime(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  vxlodl_date_sb8 v;
  vxlotp_set_date(&v, static_cast<sb2>(y), static_cast<ub1>(m), static_cast<ub1>(d),
                  static_cast<ub2>(h), static_cast<ub1>(mi), static_cast<ub1>(s),
                  static_cast<ub4>(us));
  return v;
}
// A TIME of h hours (any number up to the type's 838), negative with neg.
inline vxlodl_time_sb8 Time(int h, int mi = 0, int s = 0, int us = 0, bool neg = false) {
  vxlodl_time_sb8 v;
  vxlotp_set_time(&v, 0, 0, static_cast<ub2>(h), static_cast<ub1>(mi), static_cast<ub1>(s),
                  static_cast<ub4>(us));
  return neg ? -v : v;
}

}  // namespace vxltest

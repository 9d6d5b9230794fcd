#include "types/packed_dates.h"

#include <cstring>

#include "types/date_arith.h"

namespace {

// Field arithmetic runs on unsigned values: shifts of negative values are kept out of the way.
constexpr ub8 kUsecMask = (ub8{1} << 24) - 1;

ub8 time_abs(const vxlodl_time_sb8 *time) {
  const ub8 v = static_cast<ub8>(*time);
  return *time < 0 ? ub8{0} - v : v;
}

}  // namespace

vxlotp_date_nt vxlotp_date_getdate(const vxlodl_date_sb8 *date) {
  vxlodl_date_sb4 d;
  vxlotp_set_date_nt(&d, vxlotp_date_getyear(date), vxlotp_date_getmonth(date),
                     vxlotp_date_getday(date));
  return d;
}

ub2 vxlotp_time_gethour(const vxlodl_time_sb8 *time) {
  return static_cast<ub2>(time_abs(time) >> 36);
}
ub1 vxlotp_time_getmin(const vxlodl_time_sb8 *time) {
  return static_cast<ub1>((time_abs(time) >> 30) & 63);
}
ub1 vxlotp_time_getsec(const vxlodl_time_sb8 *time) {
  return static_cast<ub1>((time_abs(time) >> 24) & 63);
}
ub4 vxlotp_time_getusec(const vxlodl_time_sb8 *time) {
  return static_cast<ub4>(time_abs(time) & kUsecMask);
}
vxlotp_date_nt vxlotp_time_getdate(const vxlodl_time_sb8 *time, ub8 cur_ts) {
  return C_get_date_for_time(time, cur_ts);
}

void vxlotp_set_date(vxlodl_date_sb8 *date, sb2 year, ub1 mon, ub1 dt, ub2 hour, ub1 min, ub1 sec,
                     ub4 fracsec) {
  const ub8 ym = static_cast<ub8>(static_cast<sb8>(year) * 13 + mon);
  const ub8 ymd = (ym << 5) | dt;
  const ub8 hms = (static_cast<ub8>(hour) << 12) | (static_cast<ub8>(min) << 6) | sec;
  *date = static_cast<vxlodl_date_sb8>((((ymd << 17) | hms) << 24) + fracsec);
}

void vxlotp_set_time(vxlodl_time_sb8 *time, ub1 mon, ub1 dt, ub2 hour, ub1 min, ub1 sec,
                     ub4 fracsec) {
  const ub8 hours = mon == 0 ? ub8{hour} + ub8{dt} * 24 : ub8{hour};
  const ub8 hms = (hours << 12) | (static_cast<ub8>(min) << 6) | sec;
  *time = static_cast<vxlodl_time_sb8>((hms << 24) + fracsec);
}

void vxlotp_set_date_nt(vxlodl_date_sb4 *date, sb2 year, ub1 mon, ub1 dt) {
  const ub4 y = static_cast<ub4>(static_cast<sb4>(year)) << 9;
  *date = static_cast<vxlodl_date_sb4>(((static_cast<ub4>(mon) & 15) << 5) | y |
                                       (static_cast<ub4>(dt) & 31));
}

sb1 vxlotp_date_compare(const vxlodl_date_sb8 *date1, const vxlodl_date_sb8 *date2) {
  return *date1 > *date2 ? 1 : (*date1 < *date2 ? -1 : 0);
}
sb1 vxlotp_date_nt_compare(const vxlodl_date_sb4 *date1, const vxlodl_date_sb4 *date2) {
  return *date1 > *date2 ? 1 : (*date1 < *date2 ? -1 : 0);
}

void vxlotp_date_nt_encode(ub1 **date_buf, const vxlodl_date_sb4 *date) {
  memcpy(*date_buf, date, sizeof(*date));
  *date_buf += sizeof(*date);
}
void vxlotp_date_encode(ub1 **date_buf, const vxlodl_date_sb8 *date) {
  memcpy(*date_buf, date, sizeof(*date));
  *date_buf += sizeof(*date);
}
void vxlotp_date_decode(ub1 **date_buf, const vxlodl_date_sb8 *date) {
  vxlotp_date_encode(date_buf, date);
}

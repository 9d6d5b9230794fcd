// Packed dates and times: the four forms a date column holds (DATE, DATETIME, TIME, YEAR), their
// NULL values, field getters and setters, comparison and the buffer encoders.
//
// DATETIME and TIME use the host library's packed integer forms, so values pass to and from the
// host library's time code without conversion. Packed values order like the values they stand
// for: comparisons work on the integers, and the NULL value -1 sorts below every valid value.
// Plain functions over caller-owned values; no state, callable from every core at once.
#pragma once

#include "base/base_types.h"
#include "types/encoding.h"

// Column value types of the date kind.
typedef sb4 vxlodl_date_sb4;  // DATE
typedef sb8 vxlodl_date_sb8;  // DATETIME
typedef sb8 vxlodl_time_sb8;  // TIME

// DATE: year << 9 | month << 5 | day.
typedef sb4 vxlotp_date_nt;
// DATETIME: ((((year * 13 + month) << 5 | day) << 17 | hour << 12 | minute << 6 | second) << 24)
// + microseconds.
typedef sb8 vxlotp_date;

#define VXLOTP_NULL_DATE4 (static_cast<vxlodl_date_sb4>(-1))
#define VXLOTP_NULL_DATE8 (static_cast<vxlodl_date_sb8>(-1))

// Field access of a DATE held in an lvalue of type vxlotp_date_nt.
#define VXLOTP_DATE_NT_GET_DD(d) (static_cast<ub1>((d)&31))
#define VXLOTP_DATE_NT_GET_MM(d) (static_cast<ub1>(((d) >> 5) & 15))
#define VXLOTP_DATE_NT_GET_YYYY(d) (static_cast<sb2>((d) >> 9))
#define VXLOTP_DATE_NT_SET_DD(d, dd) ((d) = static_cast<vxlotp_date_nt>(((d) & ~31) | ((dd)&31)))
#define VXLOTP_DATE_NT_SET_MM(d, mm) \
  ((d) = static_cast<vxlotp_date_nt>(((d) & ~(15 << 5)) | (((mm)&15) << 5)))
#define VXLOTP_DATE_NT_SET_YYYY(d, yyyy) \
  ((d) = static_cast<vxlotp_date_nt>(((d)&511) | static_cast<sb4>(static_cast<ub4>(yyyy) << 9)))
// The all-zero DATE.
#define VXLOTP_DATE_NT_SET_ZERO (static_cast<vxlotp_date_nt>(0))

// ---- DATE getters ----------------------------------------------------------------------------
// The field getters are inline: the extraction kernels call one a row.
inline sb2 vxlotp_date_nt_getyear(const vxlodl_date_sb4 *date) {
  return static_cast<sb2>(*date >> 9);
}
inline ub1 vxlotp_date_nt_getmonth(const vxlodl_date_sb4 *date) {
  return static_cast<ub1>((*date >> 5) & 15);
}
inline ub1 vxlotp_date_nt_getday(const vxlodl_date_sb4 *date) {
  return static_cast<ub1>(*date & 31);
}
inline ub1 vxlotp_date_nt_gethour(const vxlodl_date_sb4 *) {
  return 0;
}
inline ub1 vxlotp_date_nt_getmin(const vxlodl_date_sb4 *) {
  return 0;
}
inline ub1 vxlotp_date_nt_getsec(const vxlodl_date_sb4 *) {
  return 0;
}
inline ub1 vxlotp_date_nt_getusec(const vxlodl_date_sb4 *) {
  return 0;
}
inline vxlotp_date_nt vxlotp_date_nt_getdate(const vxlodl_date_sb4 *date) {
  return *date;
}

// ---- DATETIME getters ------------------------------------------------------------------------
inline sb2 vxlotp_date_getyear(const vxlodl_date_sb8 *date) {
  return static_cast<sb2>((*date >> 46) / 13);
}
inline ub1 vxlotp_date_getmonth(const vxlodl_date_sb8 *date) {
  return static_cast<ub1>((*date >> 46) % 13);
}
inline ub1 vxlotp_date_getday(const vxlodl_date_sb8 *date) {
  return static_cast<ub1>((*date >> 41) & 31);
}
inline ub1 vxlotp_date_gethour(const vxlodl_date_sb8 *date) {
  return static_cast<ub1>(((*date >> 24) % (sb8{1} << 17)) >> 12);
}
inline ub1 vxlotp_date_getmin(const vxlodl_date_sb8 *date) {
  return static_cast<ub1>((((*date >> 24) % (sb8{1} << 17)) >> 6) % 64);
}
inline ub1 vxlotp_date_getsec(const vxlodl_date_sb8 *date) {
  return static_cast<ub1>((*date >> 24) & 63);
}
inline ub4 vxlotp_date_getusec(const vxlodl_date_sb8 *date) {
  return static_cast<ub4>(*date % (sb8{1} << 24));
}
// The DATE of the same day.
vxlotp_date_nt vxlotp_date_getdate(const vxlodl_date_sb8 *date);

// ---- TIME getters (of the absolute value) ----------------------------------------------------
ub2 vxlotp_time_gethour(const vxlodl_time_sb8 *time);  // whole hours, may exceed 23
ub1 vxlotp_time_getmin(const vxlodl_time_sb8 *time);
ub1 vxlotp_time_getsec(const vxlodl_time_sb8 *time);
ub4 vxlotp_time_getusec(const vxlodl_time_sb8 *time);
// The DATE on which the time falls when added to the date of cur_ts (packed DATETIME).
vxlotp_date_nt vxlotp_time_getdate(const vxlodl_time_sb8 *time, ub8 cur_ts);

// ---- setters (no checks) ---------------------------------------------------------------------
void vxlotp_set_date(vxlodl_date_sb8 *date, sb2 year, ub1 mon, ub1 dt, ub2 hour, ub1 min, ub1 sec,
                     ub4 fracsec);
// hours = hour + dt * 24 when mon is 0, else hour alone; never negative.
void vxlotp_set_time(vxlodl_time_sb8 *time, ub1 mon, ub1 dt, ub2 hour, ub1 min, ub1 sec,
                     ub4 fracsec);
void vxlotp_set_date_nt(vxlodl_date_sb4 *date, sb2 year, ub1 mon, ub1 dt);

// ---- comparison: 1, -1 or 0 ------------------------------------------------------------------
sb1 vxlotp_date_compare(const vxlodl_date_sb8 *date1, const vxlodl_date_sb8 *date2);
sb1 vxlotp_date_nt_compare(const vxlodl_date_sb4 *date1, const vxlodl_date_sb4 *date2);

// ---- buffer encoders: copy the value to *date_buf and advance the cursor ---------------------
void vxlotp_date_nt_encode(ub1 **date_buf, const vxlodl_date_sb4 *date);
void vxlotp_date_encode(ub1 **date_buf, const vxlodl_date_sb8 *date);
void vxlotp_date_decode(ub1 **date_buf, const vxlodl_date_sb8 *date);

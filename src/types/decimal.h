// Exact decimals stored as scaled integers: the value forms, their limits and
// NULL values, the text form, digit counts, rescaling between numbers of
// fraction digits, and the conversion of a narrow-decimal column to another
// width and exponent.
//
// Narrow decimals are plain signed integers of 1, 2, 4 or 8 bytes whose
// minimum is NULL. Wide decimals are arrays of signed 32-bit limbs in base
// 10^9, least significant first; every limb carries the sign of the whole
// value and lies in -999999999..999999999. The exponent is never part of a
// value: it is held in the column's encoding header.
//
// "Scale" arguments are numbers of fraction digits (the negated exponent).
// Everything here is constant data and pure functions on caller memory: safe
// on any thread. Nothing allocates, nothing logs; outside sizes and indexes
// are checked and refused with a status where a routine has one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/base_types.h"
#include "types/encoding.h"
#include "util/powers_of_ten.h"

// ---- Narrow decimals ----

typedef sb1 vxlotp_dsb1;
typedef sb2 vxlotp_dsb2;
typedef sb4 vxlotp_dsb4;
typedef sb8 vxlotp_dsb8;

constexpr vxlotp_dsb1 VXLOTP_DSB1_MIN = INT8_MIN;
constexpr vxlotp_dsb1 VXLOTP_DSB1_MAX = INT8_MAX;
constexpr vxlotp_dsb2 VXLOTP_DSB2_MIN = INT16_MIN;
constexpr vxlotp_dsb2 VXLOTP_DSB2_MAX = INT16_MAX;
constexpr vxlotp_dsb4 VXLOTP_DSB4_MIN = INT32_MIN;
constexpr vxlotp_dsb4 VXLOTP_DSB4_MAX = INT32_MAX;
constexpr vxlotp_dsb8 VXLOTP_DSB8_MIN = INT64_MIN;
constexpr vxlotp_dsb8 VXLOTP_DSB8_MAX = INT64_MAX;

// The minimum of each width is its NULL value.
constexpr vxlotp_dsb1 VXLOTP_NULL_DSB1 = VXLOTP_DSB1_MIN;
constexpr vxlotp_dsb2 VXLOTP_NULL_DSB2 = VXLOTP_DSB2_MIN;
constexpr vxlotp_dsb4 VXLOTP_NULL_DSB4 = VXLOTP_DSB4_MIN;
constexpr vxlotp_dsb8 VXLOTP_NULL_DSB8 = VXLOTP_DSB8_MIN;

// ---- Wide decimals ----

typedef sb4 vexal_dsb4_t;  // one limb

typedef struct vexal_dsb16 {
  vexal_dsb4_t dsb4[4];
} vexal_dsb16;
typedef vexal_dsb16 vxlotp_dsb16;

typedef struct vexal_dsb32 {
  vexal_dsb4_t dsb4[8];
} vexal_dsb32;
typedef vexal_dsb32 vxlotp_dsb32;

static_assert(sizeof(vexal_dsb16) == 16);
static_assert(sizeof(vexal_dsb32) == 32);

constexpr sb4 VXLOTP_UNIT_SB4_MIN = -999999999;
constexpr sb4 VXLOTP_UNIT_SB4_MAX = 999999999;
constexpr sb4 VXLOTP_UNIT_SB4_SCALE = 1000000000;
constexpr ub4 VXLOTP_UNIT_SB4_PREC = 9;   // digits per limb
constexpr ub4 VXLOTP_UNIT_SB8_PREC = 18;  // digits of two limbs
constexpr ub4 VEXAL_MAX_PRECISION = 72;   // digits of a DSB32 (a DSB16 holds 36)

// Highest limb index of each wide form, the `idx` the text and digit-count
// routines take.
constexpr ub4 VXLOTP_DSB16_MAX_IDX = 3;
constexpr ub4 VXLOTP_DSB32_MAX_IDX = 7;

// Digit limits per width for kernels that must bound operand digits; nothing
// in this module reads them.
constexpr ub4 VXLOTP_DSB1_MAX_POS_ODS = 2;
constexpr ub4 VXLOTP_DSB1_MAX_SAFE_ODS = 1;
constexpr ub4 VXLOTP_DSB2_MAX_POS_ODS = 3;
constexpr ub4 VXLOTP_DSB2_MAX_SAFE_ODS = 2;
constexpr ub4 VXLOTP_DSB4_MAX_POS_ODS = 5;
constexpr ub4 VXLOTP_DSB4_MAX_SAFE_ODS = 4;
constexpr ub4 VXLOTP_DSB8_MAX_POS_ODS = 10;
constexpr ub4 VXLOTP_DSB8_MAX_SAFE_ODS = 9;
constexpr ub4 VXLOTP_DSB16_MAX_POS_ODS = 18;
constexpr ub4 VXLOTP_DSB16_MAX_SAFE_ODS = 18;
constexpr ub4 VXLOTP_DSB32_MAX_POS_ODS = 36;
constexpr ub4 VXLOTP_DSB32_MAX_SAFE_ODS = 36;

// 10^0 .. 10^18; entry k holds 10^k.
inline constexpr const sb8 (&vxlotpdb_unit_pow_10)[19] = vxlut_pow10<sb8>.at;
inline constexpr const sb8 (&vxlotpon_pow_10)[19] = vxlut_pow10<sb8>.at;

// ---- Wide limits ----

void vxlotpdb_max_vxlotp_dsb16(vxlotp_dsb16 *dest);  // every limb 999999999
void vxlotpdb_max_vxlotp_dsb32(vxlotp_dsb32 *dest);
void vxlotpdb_min_vxlotp_dsb16(vxlotp_dsb16 *dest);  // every limb -999999999
void vxlotpdb_min_vxlotp_dsb32(vxlotp_dsb32 *dest);
void vxlotpdb_zero_vxlotp_dsb16(vxlotp_dsb16 *dest);  // every limb 0
void vxlotpdb_zero_vxlotp_dsb32(vxlotp_dsb32 *dest);

// The same chosen by the value's size in bytes. A size other than 16 or 32
// writes nothing and returns ERANGE_VXLOCOT_RET.
vxlocot_ret_t vxlotpdb_max_complex_dsb(void *dest, ub4 size);
vxlocot_ret_t vxlotpdb_min_complex_dsb(void *dest, ub4 size);
vxlocot_ret_t vxlotpdb_zero_complex_dsb(void *dest, ub4 size);

// ---- Text form ----

// Longest texts: sign, 19 digits or 65 (a 64-digit fraction and its leading
// 0), point; a wide value has up to 72 digits.
constexpr ub4 VXLOTP_DSB_STR_MAX_SCALE = 64;
constexpr size_t VXLOTP_DSB_STR_MAX_LEN = 67;
constexpr size_t VXLOTP_DSB32_STR_MAX_LEN = 74;

// Writes the text of the narrow decimal `input` (any width, widened to sb8)
// with `exponent` fraction digits (0..64) into buf, no terminator: "-" for a
// negative value, the integer part without leading zeros ("0" when empty),
// then "." and exactly `exponent` fraction digits when exponent > 0.
// Returns the number of characters written. Returns -1 and writes nothing
// when `exponent` is above 64 or the text needs more than buf_len bytes.
sb4 vxlotp_dsb_to_str(sb8 input, char *buf, ub4 exponent, size_t buf_len);

// The same for a wide decimal: limbs 0..idx of `input` are read (idx 3 for a
// DSB16, 7 for a DSB32). Also -1 (nothing written) when idx is above 7.
sb4 vxlotp_dsb32_to_str(const vexal_dsb4_t *input, char *buf, ub4 exponent, ub4 idx,
                        size_t buf_len);

// ---- Digit counts ----

// Number of decimal digits of num > 0 (0 for num <= 0).
ub4 vxlotp_unit_sb4_get_decimal_digits(sb4 num);

// Integer digits of a value with `exponent` fraction digits: the decimal
// digits of |input| minus exponent, 0 when that is not positive (and for 0).
sb4 vxlotp_dsb8_len(sb8 input, sb4 exponent);

// The same for a wide decimal, reading limbs 0..idx only (an idx above 7 is
// taken as 7): 9 x k plus the digits of limb k, k the highest non-zero limb.
sb4 vxlotp_dsb32_len(const vexal_dsb4_t *input, sb4 exponent, ub4 idx);

// ---- Rescaling ----

// Bring a value from scale in_exp to scale out_exp: multiply by 10^d for
// d = out_exp - in_exp >= 0, else divide by 10^-d rounding half away from
// zero on the most significant dropped digit, with the carry propagated so
// every limb stays in range. Every limb of a wide output is written. Fitting
// the result into the output is the caller's precision check: digits beyond
// the output are lost (a rounding carry out of the top limb leaves that limb
// at +-1000000000, the value still exact). curr_len (the input's significant
// digits) is accepted for callers' symmetry; the limbs read are bounded by
// the input's type, so a wrong count cannot make them read elsewhere.
void vxlotp_dsb8_to_dsb32(const sb8 *input, vxlotp_dsb16 *output, sb4 in_exp, sb4 out_exp);
void vxlotp_dsb8_to_dsb32(const sb8 *input, vxlotp_dsb32 *output, sb4 in_exp, sb4 out_exp);

void vxlotp_dsb32_to_dsb8(const vxlotp_dsb16 *input, sb8 *output, sb4 in_exp, sb4 out_exp,
                          sb4 curr_len);
void vxlotp_dsb32_to_dsb8(const vxlotp_dsb32 *input, sb8 *output, sb4 in_exp, sb4 out_exp,
                          sb4 curr_len);

void vxlotp_dsb32_to_dsb32(const vxlotp_dsb16 *input, vxlotp_dsb16 *output, sb4 in_exp, sb4 out_exp,
                           sb4 curr_len);
void vxlotp_dsb32_to_dsb32(const vxlotp_dsb16 *input, vxlotp_dsb32 *output, sb4 in_exp, sb4 out_exp,
                           sb4 curr_len);
void vxlotp_dsb32_to_dsb32(const vxlotp_dsb32 *input, vxlotp_dsb16 *output, sb4 in_exp, sb4 out_exp,
                           sb4 curr_len);
void vxlotp_dsb32_to_dsb32(const vxlotp_dsb32 *input, vxlotp_dsb32 *output, sb4 in_exp, sb4 out_exp,
                           sb4 curr_len);

// ---- Column conversion ----

// Converts nrows narrow decimals described by `src` from col_src into the
// form of `des` at col_des (buffers need no alignment). Same width and
// exponent: OK at once, nothing copied. Widths other than 1, 2, 4, 8, an
// exponent difference above 18, a value outside the destination width, or
// digits lost when the exponent grows: FUNKNOWN_VXLOCOT_RET, rows before the
// failing one converted, later ones untouched. NULL values get no special
// treatment. The buffers must not overlap.
vxlocot_ret_t vxlotp_convert_dsb(const vxlotp_eh_dsb *src, const vxlotp_eh_dsb *des,
                                 const void *col_src, void *col_des, ub4 nrows);

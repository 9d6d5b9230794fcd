// Decimal values: wide limits, text form, digit counts and rescaling.
//
// Rescaling works on magnitudes held as unsigned base-10^9 limbs; the sign is
// taken off before and put on every limb after, so one shift body serves
// every pair of input and output forms (sb8 is three limbs).
#include "types/decimal.h"

#include <cstring>

namespace {

constexpr ub4 kBase = static_cast<ub4>(VXLOTP_UNIT_SB4_SCALE);
constexpr ub4 kLimbDigits = VXLOTP_UNIT_SB4_PREC;

// 10^k for k <= 9, the powers one limb can hold.
ub4 Pow10(ub4 k) {
  return static_cast<ub4>(vxlotpdb_unit_pow_10[k]);
}

ub4 AbsLimb(sb4 v) {
  return v < 0 ? 0u - static_cast<ub4>(v) : static_cast<ub4>(v);
}

ub8 AbsSb8(sb8 v) {
  return v < 0 ? 0ull - static_cast<ub8>(v) : static_cast<ub8>(v);
}

// Decimal digits of an unsigned 64-bit number (0 for 0).
ub4 Digits64(ub8 v) {
  ub4 n = 0;
  while (v != 0) {
    v /= 10;
    ++n;
  }
  return n;
}

// ---- Wide values as magnitudes ----

// Takes the sign from the highest non-zero limb and the magnitude limb by
// limb, carrying any limb at or above 10^9 (a form some producers leave in
// limb 0) upward; mag has N + 1 limbs for that carry. Returns TRUE for a
// negative value.
template <int N>
bool LoadWide(const vexal_dsb4_t *in, ub4 *mag) {
  bool neg = false;
  for (int i = N - 1; i >= 0; --i) {
    if (in[i] != 0) {
      neg = in[i] < 0;
      break;
    }
  }
  ub8 carry = 0;
  for (int i = 0; i < N; ++i) {
    ub8 m = static_cast<ub8>(AbsLimb(in[i])) + carry;
    mag[i] = static_cast<ub4>(m % kBase);
    carry = m / kBase;
  }
  mag[N] = static_cast<ub4>(carry);
  return neg;
}

void LoadSb8(sb8 v, ub4 *mag) {
  ub8 m = AbsSb8(v);
  mag[0] = static_cast<ub4>(m % kBase);
  mag[1] = static_cast<ub4>(m / kBase % kBase);
  mag[2] = static_cast<ub4>(m / kBase / kBase);
}

template <int N>
void StoreWide(const ub4 *mag, bool neg, vexal_dsb4_t *out) {
  for (int i = 0; i < N; ++i) {
    out[i] = neg ? -static_cast<sb4>(mag[i]) : static_cast<sb4>(mag[i]);
  }
}

// Three magnitude limbs to an sb8, wrapping when the value does not fit (the
// caller's precision check keeps that from happening).
sb8 StoreSb8(const ub4 *mag, bool neg) {
  ub8 m = mag[0] + mag[1] * static_cast<ub8>(kBase) +
          mag[2] * static_cast<ub8>(kBase) * static_cast<ub8>(kBase);
  return static_cast<sb8>(neg ? 0ull - m : m);
}

// out = a x 10^d, truncated to NO limbs.
template <int NI, int NO>
void ShiftUp(const ub4 *a, ub4 *out, ub8 d) {
  const ub8 q = d / kLimbDigits;
  const ub4 r = static_cast<ub4>(d % kLimbDigits);
  const ub4 low_mod = Pow10(kLimbDigits - r);  // the digits of a limb that stay in it
  const ub4 up = Pow10(r);
  for (int i = 0; i < NO; ++i) {
    if (static_cast<ub8>(i) < q) {
      out[i] = 0;
      continue;
    }
    const ub8 j = static_cast<ub8>(i) - q;
    ub4 v = 0;
    if (j < static_cast<ub8>(NI)) v = a[j] % low_mod * up;
    if (j >= 1 && j - 1 < static_cast<ub8>(NI)) v += a[j - 1] / low_mod;
    out[i] = v;
  }
}

// out = a / 10^d (d > 0), rounded half away from zero on digit d counted from
// the right, the carry running upward; truncated to NO limbs.
template <int NI, int NO>
void ShiftDown(const ub4 *a, ub4 *out, ub8 d) {
  const ub8 q = d / kLimbDigits;
  const ub4 r = static_cast<ub4>(d % kLimbDigits);
  const ub4 down = Pow10(r);
  const ub4 high_up = Pow10(kLimbDigits - r);
  for (int i = 0; i < NO; ++i) {
    const ub8 j = static_cast<ub8>(i) + q;
    ub4 v = 0;
    if (j < static_cast<ub8>(NI)) v = a[j] / down;
    if (j + 1 < static_cast<ub8>(NI)) v += a[j + 1] % down * high_up;
    out[i] = v;
  }
  const ub8 k = (d - 1) / kLimbDigits;
  const ub4 p = static_cast<ub4>((d - 1) % kLimbDigits);
  const ub4 dropped = k < static_cast<ub8>(NI) ? a[k] / Pow10(p) % 10 : 0;
  if (dropped < 5) return;
  for (int i = 0; i < NO; ++i) {
    if (out[i] + 1 < kBase || i == NO - 1) {
      // The top limb keeps a carry it cannot pass on: the value stays exact.
      ++out[i];
      return;
    }
    out[i] = 0;
  }
}

template <int NI, int NO>
void Rescale(const ub4 *a, ub4 *out, sb4 in_exp, sb4 out_exp) {
  const sb8 d = static_cast<sb8>(out_exp) - static_cast<sb8>(in_exp);
  if (d >= 0) {
    ShiftUp<NI, NO>(a, out, static_cast<ub8>(d));
  } else {
    ShiftDown<NI, NO>(a, out, static_cast<ub8>(-d));
  }
}

template <int NO>
void Sb8ToWide(const sb8 *input, vexal_dsb4_t *output, sb4 in_exp, sb4 out_exp) {
  ub4 a[3];
  LoadSb8(*input, a);
  ub4 out[NO];
  Rescale<3, NO>(a, out, in_exp, out_exp);
  StoreWide<NO>(out, *input < 0, output);
}

template <int NI>
void WideToSb8(const vexal_dsb4_t *input, sb8 *output, sb4 in_exp, sb4 out_exp) {
  ub4 a[NI + 1];
  const bool neg = LoadWide<NI>(input, a);
  // Three limbs hold every sb8 magnitude; more kept digits cannot fit anyway.
  ub4 out[3];
  Rescale<NI + 1, 3>(a, out, in_exp, out_exp);
  *output = StoreSb8(out, neg);
}

template <int NI, int NO>
void WideToWide(const vexal_dsb4_t *input, vexal_dsb4_t *output, sb4 in_exp, sb4 out_exp) {
  ub4 a[NI + 1];
  const bool neg = LoadWide<NI>(input, a);
  ub4 out[NO];
  Rescale<NI + 1, NO>(a, out, in_exp, out_exp);
  StoreWide<NO>(out, neg, output);
}

// ---- Text ----

// Lays out sign, integer part, point and fraction from the magnitude's
// digits (most significant first, none for zero) and copies the text to buf
// only when it fits.
sb4 WriteText(bool neg, const char *digits, ub4 ndig, ub4 exponent, char *buf, size_t buf_len) {
  if (exponent > VXLOTP_DSB_STR_MAX_SCALE) return -1;
  const ub4 width = ndig > exponent ? ndig : exponent + 1;  // digits incl. padding zeros
  const size_t len = width + (exponent > 0 ? 1 : 0) + (neg ? 1 : 0);
  if (buf == nullptr || len > buf_len) return -1;
  char *p = buf;
  if (neg) *p++ = '-';
  const ub4 pad = width - ndig;  // leading zeros
  for (ub4 pos = 0; pos < width; ++pos) {
    if (exponent > 0 && pos == width - exponent) *p++ = '.';
    *p++ = pos < pad ? '0' : digits[pos - pad];
  }
  return static_cast<sb4>(len);
}

}  // namespace

// ---- Wide limits ----

namespace {
template <typename T>
void FillLimbs(T *dest, sb4 v) {
  for (vexal_dsb4_t &limb : dest->dsb4) limb = v;
}

vxlocot_ret_t FillBySize(void *dest, ub4 size, sb4 v) {
  if (size == sizeof(vxlotp_dsb16)) {
    FillLimbs(static_cast<vxlotp_dsb16 *>(dest), v);
  } else if (size == sizeof(vxlotp_dsb32)) {
    FillLimbs(static_cast<vxlotp_dsb32 *>(dest), v);
  } else {
    return ERANGE_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}
}  // namespace

void vxlotpdb_max_vxlotp_dsb16(vxlotp_dsb16 *dest) {
  FillLimbs(dest, VXLOTP_UNIT_SB4_MAX);
}
void vxlotpdb_max_vxlotp_dsb32(vxlotp_dsb32 *dest) {
  FillLimbs(dest, VXLOTP_UNIT_SB4_MAX);
}
void vxlotpdb_min_vxlotp_dsb16(vxlotp_dsb16 *dest) {
  FillLimbs(dest, VXLOTP_UNIT_SB4_MIN);
}
void vxlotpdb_min_vxlotp_dsb32(vxlotp_dsb32 *dest) {
  FillLimbs(dest, VXLOTP_UNIT_SB4_MIN);
}
void vxlotpdb_zero_vxlotp_dsb16(vxlotp_dsb16 *dest) {
  FillLimbs(dest, 0);
}
void vxlotpdb_zero_vxlotp_dsb32(vxlotp_dsb32 *dest) {
  FillLimbs(dest, 0);
}

vxlocot_ret_t vxlotpdb_max_complex_dsb(void *dest, ub4 size) {
  return FillBySize(dest, size, VXLOTP_UNIT_SB4_MAX);
}
vxlocot_ret_t vxlotpdb_min_complex_dsb(void *dest, ub4 size) {
  return FillBySize(dest, size, VXLOTP_UNIT_SB4_MIN);
}
vxlocot_ret_t vxlotpdb_zero_complex_dsb(void *dest, ub4 size) {
  return FillBySize(dest, size, 0);
}

// ---- Text form ----

sb4 vxlotp_dsb_to_str(sb8 input, char *buf, ub4 exponent, size_t buf_len) {
  char digits[20];
  ub4 ndig = 0;
  char rev[20];
  for (ub8 m = AbsSb8(input); m != 0; m /= 10) rev[ndig++] = static_cast<char>('0' + m % 10);
  for (ub4 i = 0; i < ndig; ++i) digits[i] = rev[ndig - 1 - i];
  return WriteText(input < 0, digits, ndig, exponent, buf, buf_len);
}

sb4 vxlotp_dsb32_to_str(const vexal_dsb4_t *input, char *buf, ub4 exponent, ub4 idx,
                        size_t buf_len) {
  if (input == nullptr || idx > VXLOTP_DSB32_MAX_IDX) return -1;
  // Read limbs 0..idx only: copy them into a full DSB32 with zeros above.
  vexal_dsb4_t limbs[8] = {};
  std::memcpy(limbs, input, (idx + 1) * sizeof(vexal_dsb4_t));
  ub4 mag[9];
  const bool neg = LoadWide<8>(limbs, mag);
  char digits[9 * 9];
  ub4 ndig = 0;
  int top = 8;
  while (top >= 0 && mag[top] == 0) --top;
  for (int i = top; i >= 0; --i) {
    char limb[9];
    ub4 v = mag[i];
    for (int k = 8; k >= 0; --k) {
      limb[k] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    ub4 skip = 0;
    if (i == top) {
      while (skip < 8 && limb[skip] == '0') ++skip;  // no leading zeros on the top limb
    }
    for (ub4 k = skip; k < 9; ++k) digits[ndig++] = limb[k];
  }
  return WriteText(neg, digits, ndig, exponent, buf, buf_len);
}

// ---- Digit counts ----

ub4 vxlotp_unit_sb4_get_decimal_digits(sb4 num) {
  if (num <= 0) return 0;
  const ub4 b = 32 - static_cast<ub4>(__builtin_clz(static_cast<ub4>(num)));
  const ub4 g = b / 3;
  if (num >= vxlotpdb_unit_pow_10[g]) return g + 1;
  if (g >= 1 && num >= vxlotpdb_unit_pow_10[g - 1]) return g;
  return g - 1;
}

namespace {
sb4 IntegerDigits(sb8 digits, sb4 exponent) {
  const sb8 n = digits - static_cast<sb8>(exponent);
  if (digits == 0 || n <= 0) return 0;
  return n > INT32_MAX ? INT32_MAX : static_cast<sb4>(n);
}
}  // namespace

sb4 vxlotp_dsb8_len(sb8 input, sb4 exponent) {
  return IntegerDigits(Digits64(AbsSb8(input)), exponent);
}

sb4 vxlotp_dsb32_len(const vexal_dsb4_t *input, sb4 exponent, ub4 idx) {
  if (input == nullptr) return 0;
  if (idx > VXLOTP_DSB32_MAX_IDX) idx = VXLOTP_DSB32_MAX_IDX;
  for (sb4 k = static_cast<sb4>(idx); k >= 0; --k) {
    if (input[k] != 0) {
      return IntegerDigits(static_cast<sb8>(kLimbDigits) * k + Digits64(AbsLimb(input[k])),
                           exponent);
    }
  }
  return 0;
}

// ---- Rescaling ----

void vxlotp_dsb8_to_dsb32(const sb8 *input, vxlotp_dsb16 *output, sb4 in_exp, sb4 out_exp) {
  Sb8ToWide<4>(input, output->dsb4, in_exp, out_exp);
}
void vxlotp_dsb8_to_dsb32(const sb8 *input, vxlotp_dsb32 *output, sb4 in_exp, sb4 out_exp) {
  Sb8ToWide<8>(input, output->dsb4, in_exp, out_exp);
}

void vxlotp_dsb32_to_dsb8(const vxlotp_dsb16 *input, sb8 *output, sb4 in_exp, sb4 out_exp,
                          sb4 /*curr_len*/) {
  WideToSb8<4>(input->dsb4, output, in_exp, out_exp);
}
void vxlotp_dsb32_to_dsb8(const vxlotp_dsb32 *input, sb8 *output, sb4 in_exp, sb4 out_exp,
                          sb4 /*curr_len*/) {
  WideToSb8<8>(input->dsb4, output, in_exp, out_exp);
}

void vxlotp_dsb32_to_dsb32(const vxlotp_dsb16 *input, vxlotp_dsb16 *output, sb4 in_exp, sb4 out_exp,
                           sb4 /*curr_len*/) {
  WideToWide<4, 4>(input->dsb4, output->dsb4, in_exp, out_exp);
}
void vxlotp_dsb32_to_dsb32(const vxlotp_dsb16 *input, vxlotp_dsb32 *output, sb4 in_exp, sb4 out_exp,
                           sb4 /*curr_len*/) {
  WideToWide<4, 8>(input->dsb4, output->dsb4, in_exp, out_exp);
}
void vxlotp_dsb32_to_dsb32(const vxlotp_dsb32 *input, vxlotp_dsb16 *output, sb4 in_exp, sb4 out_exp,
                           sb4 /*curr_len*/) {
  WideToWide<8, 4>(input->dsb4, output->dsb4, in_exp, out_exp);
}
void vxlotp_dsb32_to_dsb32(const vxlotp_dsb32 *input, vxlotp_dsb32 *output, sb4 in_exp, sb4 out_exp,
                           sb4 /*curr_len*/) {
  WideToWide<8, 8>(input->dsb4, output->dsb4, in_exp, out_exp);
}

// Conversion of a narrow-decimal column to another width and exponent.
//
// One body per (source, destination) width pair. Values are read and
// written with memcpy, so column buffers need no particular alignment.
#include <cstring>
#include <limits>

#include "types/decimal.h"

namespace {

constexpr sb4 kMaxExpDiff = 18;

enum class Shift { kCopy, kMultiply, kDivide };

template <typename S, typename D>
vxlocot_ret_t ConvertRows(const ub1 *src, ub1 *des, ub4 nrows, Shift shift, sb8 p) {
  constexpr sb8 kMin = std::numeric_limits<D>::min();
  constexpr sb8 kMax = std::numeric_limits<D>::max();
  for (ub4 i = 0; i < nrows; ++i) {
    S in;
    std::memcpy(&in, src + static_cast<size_t>(i) * sizeof(S), sizeof(S));
    sb8 v = in;
    switch (shift) {
      case Shift::kCopy:
        break;
      case Shift::kMultiply:
        if ((v > 0 && v > kMax / p) || (v < 0 && v < kMin / p)) return FUNKNOWN_VXLOCOT_RET;
        v *= p;
        break;
      case Shift::kDivide:
        if (v % p != 0) return FUNKNOWN_VXLOCOT_RET;  // digits would be lost
        v /= p;
        break;
    }
    if (v < kMin || v > kMax) return FUNKNOWN_VXLOCOT_RET;
    const D out = static_cast<D>(v);
    std::memcpy(des + static_cast<size_t>(i) * sizeof(D), &out, sizeof(D));
  }
  return OK_VXLOCOT_RET;
}

template <typename S>
vxlocot_ret_t ConvertFrom(ub4 des_width, const ub1 *src, ub1 *des, ub4 nrows, Shift shift, sb8 p) {
  switch (des_width) {
    case 1:
      return ConvertRows<S, sb1>(src, des, nrows, shift, p);
    case 2:
      return ConvertRows<S, sb2>(src, des, nrows, shift, p);
    case 4:
      return ConvertRows<S, sb4>(src, des, nrows, shift, p);
    case 8:
      return ConvertRows<S, sb8>(src, des, nrows, shift, p);
    default:
      return FUNKNOWN_VXLOCOT_RET;
  }
}

bool NarrowWidth(ub4 w) {
  return w == 1 || w == 2 || w == 4 || w == 8;
}

}  // namespace

vxlocot_ret_t vxlotp_convert_dsb(const vxlotp_eh_dsb *src, const vxlotp_eh_dsb *des,
                                 const void *col_src, void *col_des, ub4 nrows) {
  if (src == nullptr || des == nullptr) return FUNKNOWN_VXLOCOT_RET;
  const ub4 sw = src->width_vxlotp_eh_dsb;
  const ub4 dw = des->width_vxlotp_eh_dsb;
  const sb4 se = src->exp_vxlotp_eh_dsb;
  const sb4 de = des->exp_vxlotp_eh_dsb;
  if (sw == dw && se == de) return OK_VXLOCOT_RET;  // the caller uses the source as it is
  if (!NarrowWidth(sw) || !NarrowWidth(dw)) return FUNKNOWN_VXLOCOT_RET;

  Shift shift = Shift::kCopy;
  sb8 p = 1;
  if (se != de) {
    const sb4 e = se > de ? se - de : de - se;
    if (e > kMaxExpDiff) return FUNKNOWN_VXLOCOT_RET;
    shift = se > de ? Shift::kMultiply : Shift::kDivide;
    p = vxlotpon_pow_10[e];
  }
  if (nrows == 0) return OK_VXLOCOT_RET;
  if (col_src == nullptr || col_des == nullptr) return FUNKNOWN_VXLOCOT_RET;

  const ub1 *s = static_cast<const ub1 *>(col_src);
  ub1 *d = static_cast<ub1 *>(col_des);
  switch (sw) {
    case 1:
      return ConvertFrom<sb1>(dw, s, d, nrows, shift, p);
    case 2:
      return ConvertFrom<sb2>(dw, s, d, nrows, shift, p);
    case 4:
      return ConvertFrom<sb4>(dw, s, d, nrows, shift, p);
    default:
      return ConvertFrom<sb8>(dw, s, d, nrows, shift, p);
  }
}

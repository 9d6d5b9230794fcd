// Prints generated decimal values with their text forms, digit counts,
// rescalings and column conversions, one case a line, for decimal_check.py
// to recompute with Python's decimal module.
//
//   S  v exp text                      narrow text ("ERR" when refused)
//   W  idx exp l0..l7 text             wide text of limbs 0..idx
//   L8 v exp len                       vxlotp_dsb8_len
//   LW idx exp l0..l7 len              vxlotp_dsb32_len
//   R8W no v in out o0..o(no-1)        vxlotp_dsb8_to_dsb32 into a DSB16 (no 4) or DSB32 (8)
//   RW8 ni in out l0..l(ni-1) r        vxlotp_dsb32_to_dsb8 from a DSB16 or DSB32
//   RWW ni no in out l.. o..           vxlotp_dsb32_to_dsb32
//   C  sw se dw de v rc r              vxlotp_convert_dsb of one value (r "-" on failure)
//
// The generator is a fixed-seed splitmix64, so every run prints the same cases.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "../support/splitmix.h"
#include "types/decimal.h"
#include "util/powers_of_ten.h"

namespace {

vxltest::SplitMix64 g_rng(0x5EED0DEC1A1ULL);

ub8 Next() {
  return g_rng.Next();
}
ub8 Below(ub8 n) {
  return g_rng.Below(n);
}

// A narrow value with a random digit count, often sitting on a rounding or
// power-of-ten boundary.
sb8 NarrowValue() {
  switch (Below(12)) {
    case 0:
      return std::numeric_limits<sb8>::min();
    case 1:
      return std::numeric_limits<sb8>::max();
    case 2: {  // 10^k or 10^k - 1
      const sb8 p = vxlut_pow10<sb8>.at[Below(19)];
      return (Below(2) ? p : p - 1) * (Below(2) ? 1 : -1);
    }
    case 3:
    case 4: {  // ...d5000 or ...d4999 at a random digit
      const ub4 k = static_cast<ub4>(1 + Below(15));
      const sb8 head = static_cast<sb8>(Below(1000));
      const sb8 half = 5 * vxlut_pow10<sb8>.at[k - 1];
      const sb8 v = head * vxlut_pow10<sb8>.at[k] + half - static_cast<sb8>(Below(2));
      return Below(2) ? v : -v;
    }
    default: {
      const ub4 digits = static_cast<ub4>(Below(20));
      ub8 m = digits == 0 ? 0 : Next() % vxlut_pow10<ub8>.at[digits];
      m &= 0x7FFFFFFFFFFFFFFFULL;
      const sb8 v = static_cast<sb8>(m);
      return Below(2) ? v : -v;
    }
  }
}

// A normal-form wide value with up to n significant limbs.
void WideValue(vexal_dsb4_t *limbs, int n, int max_top) {
  static const sb4 kLimbs[] = {0, 1, 999999999, 500000000, 499999999, 100000000, 5};
  for (int i = 0; i < n; ++i) limbs[i] = 0;
  const int top = static_cast<int>(Below(static_cast<ub8>(max_top) + 1));
  const bool neg = Below(2) == 0;
  for (int i = 0; i < top; ++i) {
    sb4 l = Below(3) == 0 ? kLimbs[Below(7)] : static_cast<sb4>(Below(1000000000));
    limbs[i] = neg ? -l : l;
  }
}

void PrintLimbs(const vexal_dsb4_t *l, int n) {
  for (int i = 0; i < n; ++i) printf(" %d", l[i]);
}

void DumpText() {
  for (int i = 0; i < 1500; ++i) {
    const sb8 v = NarrowValue();
    const ub4 exp = Below(20) == 0 ? 64 + static_cast<ub4>(Below(3)) : static_cast<ub4>(Below(25));
    char buf[VXLOTP_DSB_STR_MAX_LEN];
    const sb4 n = vxlotp_dsb_to_str(v, buf, exp, sizeof buf);
    printf("S %" PRId64 " %u %.*s\n", v, exp, n < 0 ? 3 : n, n < 0 ? "ERR" : buf);
  }
  for (int i = 0; i < 1500; ++i) {
    vexal_dsb4_t l[8];
    WideValue(l, 8, 8);
    const ub4 idx = Below(2) ? 7 : 3;
    const ub4 exp = Below(20) == 0 ? 64 + static_cast<ub4>(Below(3)) : static_cast<ub4>(Below(75));
    char buf[VXLOTP_DSB32_STR_MAX_LEN];
    const sb4 n = vxlotp_dsb32_to_str(l, buf, exp, idx, sizeof buf);
    printf("W %u %u", idx, exp);
    PrintLimbs(l, 8);
    printf(" %.*s\n", n < 0 ? 3 : n, n < 0 ? "ERR" : buf);
  }
}

void DumpLengths() {
  for (int i = 0; i < 800; ++i) {
    const sb8 v = NarrowValue();
    const sb4 exp = static_cast<sb4>(Below(30)) - 5;
    printf("L8 %" PRId64 " %d %d\n", v, exp, vxlotp_dsb8_len(v, exp));
  }
  for (int i = 0; i < 800; ++i) {
    vexal_dsb4_t l[8];
    WideValue(l, 8, 8);
    const ub4 idx = static_cast<ub4>(Below(8));
    const sb4 exp = static_cast<sb4>(Below(80)) - 5;
    printf("LW %u %d", idx, exp);
    PrintLimbs(l, 8);
    printf(" %d\n", vxlotp_dsb32_len(l, exp, idx));
  }
}

void DumpRescales() {
  for (int i = 0; i < 1500; ++i) {
    const sb8 v = NarrowValue();
    const sb4 in = static_cast<sb4>(Below(30));
    const sb4 out = static_cast<sb4>(Below(45));
    if (Below(2)) {
      vxlotp_dsb16 o;
      vxlotp_dsb8_to_dsb32(&v, &o, in, out);
      printf("R8W 4 %" PRId64 " %d %d", v, in, out);
      PrintLimbs(o.dsb4, 4);
    } else {
      vxlotp_dsb32 o;
      vxlotp_dsb8_to_dsb32(&v, &o, in, out);
      printf("R8W 8 %" PRId64 " %d %d", v, in, out);
      PrintLimbs(o.dsb4, 8);
    }
    printf("\n");
  }
  for (int i = 0; i < 1500; ++i) {
    // Values that mostly fit an sb8 after the rescale.
    const bool wide8 = Below(2) == 0;
    vexal_dsb4_t l[8];
    const sb4 in = static_cast<sb4>(Below(40));
    const sb4 out = static_cast<sb4>(Below(3) == 0 ? Below(60) : Below(static_cast<ub8>(in) + 1));
    WideValue(l, 8, wide8 ? 5 : 4);
    sb8 r = 0;
    if (wide8) {
      vxlotp_dsb32 w;
      std::memcpy(w.dsb4, l, sizeof w.dsb4);
      vxlotp_dsb32_to_dsb8(&w, &r, in, out, vxlotp_dsb32_len(l, 0, 7));
    } else {
      vxlotp_dsb16 w;
      std::memcpy(w.dsb4, l, sizeof w.dsb4);
      vxlotp_dsb32_to_dsb8(&w, &r, in, out, vxlotp_dsb32_len(l, 0, 3));
    }
    printf("RW8 %d %d %d", wide8 ? 8 : 4, in, out);
    PrintLimbs(l, wide8 ? 8 : 4);
    printf(" %" PRId64 "\n", r);
  }
  for (int i = 0; i < 2000; ++i) {
    const int ni = Below(2) ? 8 : 4;
    const int no = Below(2) ? 8 : 4;
    vexal_dsb4_t l[8];
    WideValue(l, 8, ni);
    const sb4 in = static_cast<sb4>(Below(64));
    const sb4 out = static_cast<sb4>(Below(64));
    vexal_dsb4_t o[8];
    const sb4 len = vxlotp_dsb32_len(l, 0, static_cast<ub4>(ni - 1));
    if (ni == 4 && no == 4) {
      vxlotp_dsb16 a, b;
      std::memcpy(a.dsb4, l, sizeof a.dsb4);
      vxlotp_dsb32_to_dsb32(&a, &b, in, out, len);
      std::memcpy(o, b.dsb4, sizeof b.dsb4);
    } else if (ni == 4) {
      vxlotp_dsb16 a;
      vxlotp_dsb32 b;
      std::memcpy(a.dsb4, l, sizeof a.dsb4);
      vxlotp_dsb32_to_dsb32(&a, &b, in, out, len);
      std::memcpy(o, b.dsb4, sizeof b.dsb4);
    } else if (no == 4) {
      vxlotp_dsb32 a;
      vxlotp_dsb16 b;
      std::memcpy(a.dsb4, l, sizeof a.dsb4);
      vxlotp_dsb32_to_dsb32(&a, &b, in, out, len);
      std::memcpy(o, b.dsb4, sizeof b.dsb4);
    } else {
      vxlotp_dsb32 a, b;
      std::memcpy(a.dsb4, l, sizeof a.dsb4);
      vxlotp_dsb32_to_dsb32(&a, &b, in, out, len);
      std::memcpy(o, b.dsb4, sizeof b.dsb4);
    }
    printf("RWW %d %d %d %d", ni, no, in, out);
    PrintLimbs(l, ni);
    PrintLimbs(o, no);
    printf("\n");
  }
}

sb8 FitWidth(sb8 v, ub4 w) {
  if (w == 8) return v;
  const ub4 shift = 64 - 8 * w;
  return static_cast<sb8>(static_cast<ub8>(v) << shift) >> shift;
}

void DumpConvert() {
  static const ub4 kWidths[] = {1, 2, 4, 8};
  for (int i = 0; i < 3000; ++i) {
    const ub4 sw = kWidths[Below(4)];
    const ub4 dw = kWidths[Below(4)];
    const sb4 se = static_cast<sb4>(Below(41)) - 20;
    sb4 de = se + static_cast<sb4>(Below(9)) - 4;
    if (Below(10) == 0) de = se + (Below(2) ? 1 : -1) * static_cast<sb4>(17 + Below(4));
    if (de < -64 || de > 63) de = se;
    sb8 v = NarrowValue();
    if (Below(3) == 0) {  // a multiple of a power of ten, so that dividing can succeed
      const sb8 p = vxlut_pow10<sb8>.at[Below(6)];
      v = static_cast<sb8>(Below(2000)) * p * (Below(2) ? 1 : -1);
    }
    v = FitWidth(v, sw);
    vxlotp_eh_dsb src = {}, des = {};
    src.hdr_vxlotp_eh_dsb.type_vxlotp_eh = VXLOTP_ETYPE_DSB;
    des.hdr_vxlotp_eh_dsb.type_vxlotp_eh = VXLOTP_ETYPE_DSB;
    src.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(sw);
    des.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(dw);
    src.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(se);
    des.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(de);
    ub1 in[8], out[8];
    const ub8 u = static_cast<ub8>(v);
    for (int k = 0; k < 8; ++k) in[k] = static_cast<ub1>(u >> (8 * k));
    std::memset(out, 0, sizeof out);
    const vxlocot_ret_t rc = vxlotp_convert_dsb(&src, &des, in, out, 1);
    printf("C %u %d %u %d %" PRId64 " %d ", sw, se, dw, de, v, static_cast<int>(rc));
    if (rc != OK_VXLOCOT_RET || (sw == dw && se == de)) {
      printf("-\n");
      continue;
    }
    ub8 r = 0;
    for (ub4 k = 0; k < dw; ++k) r |= static_cast<ub8>(out[k]) << (8 * k);
    printf("%" PRId64 "\n", FitWidth(static_cast<sb8>(r), dw));
  }
}

}  // namespace

int main() {
  DumpText();
  DumpLengths();
  DumpRescales();
  DumpConvert();
  return fflush(stdout) == 0 ? 0 : 1;
}

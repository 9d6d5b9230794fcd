// Prints generated cases of the column rescale into DSB16/DSB32, the conversion to FLOAT and
// DOUBLE and the scale-up and scale-down kernels with the results they give, one single-row
// call a line, for decimal_columns2_check.py to recompute:
//
//   S in out check inexp outexp null value status result
//       a rescale into a wide decimal: kernel type numbers, the check flag (0/1), the two
//       exponents, null 0/1, the input (an integer, or limbs joined by ',', least significant
//       first), the status and the output limbs
//   F in out value result
//       a conversion to FLOAT (10) or DOUBLE (11): the input as above or as a C99 hex float
//       ("nan", "inf", "-inf"), the result as a hex float
//   P dir type scale value result
//       a scale up (dir 1) or down (dir 0): the value and result as signed integers of the
//       type's width (UBn entries included), hex floats, or limbs
//
// The generator is a fixed-seed splitmix64, so every run prints the same cases.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "kernels/decimal/decimal_scale.h"
#include "kernels/decimal/decimal_to_dsb.h"
#include "kernels/decimal/decimal_to_float.h"
#include "../support/splitmix.h"

namespace {

vxltest::SplitMix64 g_rng(0xD5B16D5B32ULL);

ub8 Next() { return g_rng.Next(); }
ub8 Below(ub8 n) { return g_rng.Below(n); }

struct Type {
  vxlmpr_dtype t;
  int size;
  bool is_signed, is_float, wide;
};

const Type kAll[] = {
    {VXLMPR_DTYPE_UB1, 1, false, false, false},  {VXLMPR_DTYPE_UB2, 2, false, false, false},
    {VXLMPR_DTYPE_UB4, 4, false, false, false},  {VXLMPR_DTYPE_UB8, 8, false, false, false},
    {VXLMPR_DTYPE_SB1, 1, true, false, false},   {VXLMPR_DTYPE_SB2, 2, true, false, false},
    {VXLMPR_DTYPE_SB4, 4, true, false, false},   {VXLMPR_DTYPE_SB8, 8, true, false, false},
    {VXLMPR_DTYPE_DSB16, 16, true, false, true}, {VXLMPR_DTYPE_DSB32, 32, true, false, true},
    {VXLMPR_DTYPE_FLOAT, 4, true, true, false},  {VXLMPR_DTYPE_DOUBLE, 8, true, true, false},
};

// A wide value: random digits of random length, or shapes at the limits (all nines, a power of
// ten, nines across limb boundaries, zero), either sign.
void WideValue(int nlimbs, ub1 *p) {
  const int cap = 9 * nlimbs;
  char s[80];
  int n = 1 + static_cast<int>(Below(static_cast<ub8>(cap)));
  const ub8 shape = Below(6);
  for (int i = 0; i < n; ++i) {
    switch (shape) {
      case 0:
        s[i] = '9';
        break;
      case 1:
        s[i] = i == 0 ? '1' : '0';
        break;
      case 2:
        s[i] = (n - i) % 9 == 0 ? '1' : '9';
        break;
      default:
        s[i] = static_cast<char>('0' + Below(10));
        break;
    }
  }
  if (Below(20) == 0) n = 0;  // zero
  const bool neg = Below(2) == 0;
  for (int w = 0; w < nlimbs; ++w) {
    sb4 limb = 0;
    for (int i = 8; i >= 0; --i) {
      const int pos = n - 1 - (9 * w + i);
      limb = limb * 10 + (pos >= 0 ? s[pos] - '0' : 0);
    }
    limb = neg ? -limb : limb;
    memcpy(p + 4 * w, &limb, 4);
  }
}

void IntValue(const Type &t, ub1 *p) {
  const int bits = 8 * t.size;
  const ub8 mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
  ub8 u;
  switch (Below(4)) {
    case 0:
      u = Below(2) ? mask >> (t.is_signed ? 1 : 0) : (t.is_signed ? ~(mask >> 1) : 0);
      break;
    case 1: {
      ub8 m = 1;
      for (ub8 k = Below(20); k > 0; --k) m *= 10;
      u = m - Below(2);
      if (t.is_signed && Below(2)) u = 0 - u;
      break;
    }
    default:
      u = Next() >> Below(64);
      break;
  }
  u &= mask;
  memcpy(p, &u, static_cast<size_t>(t.size));
}

double FloatValue() {
  switch (Below(8)) {
    case 0: {
      static const double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        0.0,
                                        -0.0,
                                        std::numeric_limits<float>::max(),
                                        3.4028235677973366e38,
                                        3.4028235677973362e38,
                                        1.7976931348623157e308,
                                        4.9406564584124654e-324,
                                        1.401298464324817e-45};
      return kSpecial[Below(sizeof(kSpecial) / sizeof(kSpecial[0]))];
    }
    case 1: {
      const double m = static_cast<double>(Next() >> Below(64));
      return Below(2) ? m : -m;
    }
    default: {
      const double m = static_cast<double>(Next() >> 11) / 9007199254740992.0;
      const double v = std::ldexp(m, static_cast<int>(Below(400)) - 200);
      return Below(2) ? v : -v;
    }
  }
}

void InputValue(const Type &t, ub1 *p) {
  if (t.wide) {
    WideValue(t.size / 4, p);
  } else if (t.t == VXLMPR_DTYPE_FLOAT) {
    const float f = static_cast<float>(FloatValue());
    memcpy(p, &f, 4);
  } else if (t.t == VXLMPR_DTYPE_DOUBLE) {
    const double d = FloatValue();
    memcpy(p, &d, 8);
  } else {
    IntValue(t, p);
  }
}

void PrintFloat(double v) {
  if (std::isnan(v)) {
    printf(" nan");
  } else if (std::isinf(v)) {
    printf(v > 0 ? " inf" : " -inf");
  } else {
    printf(" %a", v);
  }
}

// as_signed: integers printed as signed values of their width whatever the type says.
void PrintValue(const Type &t, const ub1 *p, bool as_signed = false) {
  if (t.wide) {
    for (int w = 0; w < t.size / 4; ++w) {
      sb4 l;
      memcpy(&l, p + 4 * w, 4);
      printf("%s%d", w == 0 ? " " : ",", l);
    }
  } else if (t.t == VXLMPR_DTYPE_FLOAT) {
    float f;
    memcpy(&f, p, 4);
    PrintFloat(f);
  } else if (t.t == VXLMPR_DTYPE_DOUBLE) {
    double d;
    memcpy(&d, p, 8);
    PrintFloat(d);
  } else {
    ub8 u = 0;
    memcpy(&u, p, static_cast<size_t>(t.size));
    if (t.is_signed || as_signed) {
      const int shift = 64 - 8 * t.size;
      printf(" %" PRId64, static_cast<sb8>(u << shift) >> shift);
    } else {
      printf(" %" PRIu64, u);
    }
  }
}

void DumpToDsb(vxlmpr_ctx_t *reg) {
  for (const Type &ti : kAll) {
    if (ti.is_float) continue;
    for (const Type &to : {kAll[8], kAll[9]}) {
      for (ub4 check = 0; check < 2; ++check) {
        vxlmpr_complex_dsb_scale_fp fp = vxlmpr_complex_dsb_scale_fp_get(reg, ti.t, to.t, check);
        for (int k = 0; k < 600; ++k) {
          const int inexp = static_cast<int>(Below(128)) - 64;
          int outexp;
          if (Below(2)) {  // near the width limits
            outexp = inexp + static_cast<int>(Below(21)) - 10 +
                     (Below(2) ? 9 * (to.size / 4) : -9 * (to.size / 4)) / 2;
          } else {
            outexp = inexp + static_cast<int>(Below(41)) - 20;
          }
          outexp = outexp < -64 ? -64 : outexp > 63 ? 63 : outexp;
          alignas(8) ub1 in_data[32] = {};
          alignas(8) ub1 out_data[32] = {};
          InputValue(ti, in_data);
          const bool null = Below(8) == 0;
          ub1 in_nulls[1] = {static_cast<ub1>(null ? 1 : 0)};
          ub1 out_nulls[1] = {0};
          vxlmqx_col_t in{}, out{};
          in.data_vxlmqx_col = in_data;
          in.has_nulls_vxlmqx_col = TRUE;
          in.nullbitvec_vxlmqx_col = in_nulls + 1;
          out.data_vxlmqx_col = out_data;
          out.nullbitvec_vxlmqx_col = out_nulls + 1;
          const ub1 st =
              fp(&out, &in, static_cast<vxlotp_dsbe>(outexp), static_cast<vxlotp_dsbe>(inexp), 1);
          printf("S %u %u %u %d %d %d", ti.t, to.t, check, inexp, outexp, null ? 1 : 0);
          PrintValue(ti, in_data);
          printf(" %u", st);
          PrintValue(to, out_data);
          printf("\n");
        }
      }
    }
  }
}

void DumpToFloat(vxlmpr_ctx_t *reg) {
  for (const Type &ti : kAll) {
    for (const Type &to : {kAll[10], kAll[11]}) {
      vxlmpr_decimal_to_float_fp fp = vxlmpr_decimal_to_float_fp_get(reg, ti.t, to.t);
      for (int k = 0; k < (ti.wide ? 3000 : 600); ++k) {
        alignas(8) ub1 in_data[32] = {};
        alignas(8) ub1 out_data[8] = {};
        InputValue(ti, in_data);
        vxlmqx_col_t in{}, out{};
        in.data_vxlmqx_col = in_data;
        out.data_vxlmqx_col = out_data;
        fp(&in, nullptr, nullptr, &out, 1);
        printf("F %u %u", ti.t, to.t);
        PrintValue(ti, in_data);
        PrintValue(to, out_data);
        printf("\n");
      }
    }
  }
}

void DumpScale(vxlmpr_ctx_t *reg) {
  for (int dir = 0; dir < 2; ++dir) {
    for (const Type &t : kAll) {
      auto fp = dir ? vxlmpr_scale_up_dsb_fp_get(reg, t.t) : vxlmpr_scale_down_dsb_fp_get(reg, t.t);
      for (int k = 0; k < 600; ++k) {
        const int scale = t.wide ? static_cast<int>(Below(128)) - 64 : static_cast<int>(Below(19));
        alignas(8) ub1 in_data[32] = {};
        alignas(8) ub1 out_data[32] = {};
        InputValue(t, in_data);
        fp(in_data, out_data, static_cast<vxlotp_dsbe>(scale), 1);
        printf("P %d %u %d", dir, t.t, scale);
        PrintValue(t, in_data, true);
        PrintValue(t, out_data, true);
        printf("\n");
      }
    }
  }
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_complex_dsb_scale_fp_init(&reg);
  vxlmpr_decimal_to_float_fp_init(&reg);
  vxlmpr_scale_up_dsb_fp_init(&reg);
  vxlmpr_scale_down_dsb_fp_init(&reg);
  if (reg.vxlmpr_complex_dsb_scale_ctx == nullptr || reg.vxlmpr_decimal_to_float_ctx == nullptr ||
      reg.vxlmpr_scale_up_dsb_ctx == nullptr || reg.vxlmpr_scale_down_dsb_ctx == nullptr) {
    fprintf(stderr, "cannot build the kernel tables\n");
    return 1;
  }
  DumpToDsb(&reg);
  DumpToFloat(&reg);
  DumpScale(&reg);
  vxlmpr_complex_dsb_scale_fp_destroy(&reg);
  vxlmpr_decimal_to_float_fp_destroy(&reg);
  vxlmpr_scale_up_dsb_fp_destroy(&reg);
  vxlmpr_scale_down_dsb_fp_destroy(&reg);
  return 0;
}

// Prints generated cases of the column rescale and CAST AS DECIMAL kernels with the results they
// give, one call of one row a line, for decimal_column_check.py to recompute:
//
//   R in out d null value status result
//       a rescale: kernel types in and out (their numbers), d = outexp - inexp, null 0/1, the
//       input and output as integers or C99 hex floats ("nan", "inf", "-inf")
//   C in out dsb in_exp L S value status result
//       a cast: dsb 1 when the input is DSB-encoded with exponent -in_exp, L and S the two
//       constants, the value and result as integers or, for DSB16 and DSB32, their limbs joined
//       by ',' (least significant first); result "-" when the status is not OK
//
// The generator is a fixed-seed splitmix64, so every run prints the same cases.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "kernels/decimal/decimal_cast.h"
#include "kernels/decimal/decimal_rescale.h"
#include "types/decimal.h"
#include "../support/splitmix.h"

namespace {

vxltest::SplitMix64 g_rng(0xDEC0C01A5EEDULL);

ub8 Next() { return g_rng.Next(); }
ub8 Below(ub8 n) { return g_rng.Below(n); }

ub8 Pow10u(int k) {
  ub8 p = 1;
  while (k-- > 0) p *= 10;
  return p;
}

struct Type {
  vxlmpr_dtype t;
  int size;
  bool is_float, is_signed;
};

const Type kCarriers[] = {
    {VXLMPR_DTYPE_UB1, 1, false, false}, {VXLMPR_DTYPE_UB2, 2, false, false},
    {VXLMPR_DTYPE_UB4, 4, false, false}, {VXLMPR_DTYPE_UB8, 8, false, false},
    {VXLMPR_DTYPE_SB1, 1, false, true},  {VXLMPR_DTYPE_SB2, 2, false, true},
    {VXLMPR_DTYPE_SB4, 4, false, true},  {VXLMPR_DTYPE_SB8, 8, false, true},
    {VXLMPR_DTYPE_FLOAT, 4, true, true}, {VXLMPR_DTYPE_DOUBLE, 8, true, true},
};

// Sign-extends the low `size` bytes.
sb8 SignExtend(ub8 u, int size) {
  const int shift = 64 - 8 * size;
  return shift == 0 ? static_cast<sb8>(u) : static_cast<sb8>(u << shift) >> shift;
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

// Raw bytes of a value of type t, and their printing.
void PrintValue(const Type &t, const ub1 *p) {
  if (t.t == VXLMPR_DTYPE_FLOAT) {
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
    if (t.is_signed) {
      printf(" %" PRId64, SignExtend(u, t.size));
    } else {
      printf(" %" PRIu64, u);
    }
  }
}

// An integer near a boundary that matters for digits d: the type's limits, the limits divided by
// 10^e, powers of ten, or random bits.
void IntegerValue(const Type &t, int e, ub1 *p) {
  const int bits = 8 * t.size;
  const ub8 mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
  const ub8 umax = t.is_signed ? mask >> 1 : mask;
  ub8 u;
  switch (Below(6)) {
    case 0:
      u = Below(2) ? umax : (t.is_signed ? ~umax : 0);
      break;
    case 1: {  // the bound of a finer rescale, +-1
      const int k = e > 19 ? 19 : e;
      ub8 b = umax / Pow10u(k < 0 ? 0 : k);
      b += Below(3) - 1;
      u = Below(2) || !t.is_signed ? b : 0 - b;
      break;
    }
    case 2: {
      const ub8 m = Pow10u(static_cast<int>(Below(20))) - Below(2);
      u = Below(2) || !t.is_signed ? m : 0 - m;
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
  switch (Below(10)) {
    case 0: {
      static const double kSpecial[] = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        0.0,
                                        -0.0,
                                        std::numeric_limits<float>::max(),
                                        -std::numeric_limits<float>::max(),
                                        3.4028235677973366e38,
                                        1.7976931348623157e308,
                                        0x1p126,
                                        18446744073709551616.0,
                                        9223372036854775808.0};
      return kSpecial[Below(sizeof(kSpecial) / sizeof(kSpecial[0]))];
    }
    case 1:
    case 2: {  // integer-valued
      const double m = static_cast<double>(Next() >> Below(64));
      return Below(2) ? m : -m;
    }
    case 3: {  // a halfway-looking decimal
      const double m = static_cast<double>(Below(100000)) + 0.5;
      return Below(2) ? m : -m;
    }
    default: {
      const double m = static_cast<double>(Next() >> 11) / 9007199254740992.0;
      const double v = m * std::pow(10.0, static_cast<int>(Below(90)) - 20);
      return Below(2) ? v : -v;
    }
  }
}

void DumpRescale(vxlmpr_ctx_t *reg) {
  for (const Type &ti : kCarriers) {
    for (const Type &to : kCarriers) {
      vxlmpr_scale_dsb_fp fp = vxlmpr_scale_dsb_fp_get(reg, ti.t, to.t);
      for (int k = 0; k < 400; ++k) {
        int d;
        switch (Below(4)) {
          case 0:
            d = static_cast<int>(Below(5)) - 2;
            break;
          case 1:
            d = static_cast<int>(Below(9)) + 16;
            d = Below(2) ? d : -d;
            break;
          case 2:
            d = static_cast<int>(Below(81)) - 40;
            break;
          default:
            d = static_cast<int>(Below(21)) - 10;
            break;
        }
        const int e = d < 0 ? -d : d;
        alignas(8) ub1 in_data[8] = {};
        alignas(8) ub1 out_data[8] = {};
        ub1 in_nulls[1] = {0};
        ub1 out_nulls[1] = {0};
        if (ti.t == VXLMPR_DTYPE_FLOAT) {
          const float f = static_cast<float>(FloatValue());
          memcpy(in_data, &f, 4);
        } else if (ti.t == VXLMPR_DTYPE_DOUBLE) {
          const double v = FloatValue();
          memcpy(in_data, &v, 8);
        } else {
          IntegerValue(ti, e, in_data);
        }
        const bool null = Below(10) == 0;
        vxlmqx_col_t in{}, out{};
        in.data_vxlmqx_col = in_data;
        in.has_nulls_vxlmqx_col = TRUE;  // NULL bits are read for failing rows
        in_nulls[0] = null ? 1 : 0;
        in.nullbitvec_vxlmqx_col = in_nulls + 1;
        out.data_vxlmqx_col = out_data;
        out.nullbitvec_vxlmqx_col = out_nulls + 1;
        const sb1 inexp = static_cast<sb1>(d > 0 ? -64 + Below(64 - d + 1) : -d - 64 + Below(64));
        const sb1 outexp = static_cast<sb1>(inexp + d);
        const ub1 st =
            fp(&out, &in, static_cast<vxlotp_dsbe>(outexp), static_cast<vxlotp_dsbe>(inexp), 1);
        printf("R %u %u %d %d", ti.t, to.t, d, null ? 1 : 0);
        PrintValue(ti, in_data);
        printf(" %u", st);
        PrintValue(to, out_data);
        printf("\n");
      }
    }
  }
}

// ---- Cast ----

const Type kCastIn[] = {
    {VXLMPR_DTYPE_SB1, 1, false, true},    {VXLMPR_DTYPE_SB2, 2, false, true},
    {VXLMPR_DTYPE_SB4, 4, false, true},    {VXLMPR_DTYPE_SB8, 8, false, true},
    {VXLMPR_DTYPE_UB1, 1, false, false},   {VXLMPR_DTYPE_UB2, 2, false, false},
    {VXLMPR_DTYPE_UB4, 4, false, false},   {VXLMPR_DTYPE_UB8, 8, false, false},
    {VXLMPR_DTYPE_DSB16, 16, false, true}, {VXLMPR_DTYPE_DSB32, 32, false, true},
};
const Type kCastOut[] = {
    {VXLMPR_DTYPE_SB1, 1, false, true},    {VXLMPR_DTYPE_SB2, 2, false, true},
    {VXLMPR_DTYPE_SB4, 4, false, true},    {VXLMPR_DTYPE_SB8, 8, false, true},
    {VXLMPR_DTYPE_DSB16, 16, false, true}, {VXLMPR_DTYPE_DSB32, 32, false, true},
};

int Capacity(const Type &t) {
  switch (t.size) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 4:
      return 9;
    case 8:
      return 18;
    default:
      return 9 * t.size / 4;
  }
}

// A wide value of up to `digits` digits whose digit `half_at` (from the right, 1-based) is often
// a 5 followed by zeros or a 4 followed by nines: the halfway cases of rounding.
void WideValue(int nlimbs, int digits, int half_at, sb4 *limbs) {
  char s[80];
  const int n = digits < 1 ? 1 : digits;
  for (int i = 0; i < n; ++i) s[i] = static_cast<char>('0' + Below(10));
  const ub8 shape = Below(4);
  if (half_at >= 1 && half_at <= n && shape < 2) {
    const int pos = n - half_at;
    s[pos] = shape == 0 ? '5' : '4';
    for (int i = pos + 1; i < n; ++i) s[i] = shape == 0 ? '0' : '9';
  } else if (shape == 2) {
    for (int i = 0; i < n; ++i) s[i] = '9';
  }
  const bool neg = Below(2) == 0;
  for (int w = 0; w < nlimbs; ++w) {
    sb4 limb = 0;
    for (int i = 8; i >= 0; --i) {
      const int pos = n - 1 - (9 * w + i);
      limb = limb * 10 + (pos >= 0 ? s[pos] - '0' : 0);
    }
    limbs[w] = neg ? -limb : limb;
  }
}

void PrintWide(const ub1 *p, int nlimbs) {
  for (int w = 0; w < nlimbs; ++w) {
    sb4 l;
    memcpy(&l, p + 4 * w, 4);
    printf("%s%d", w == 0 ? " " : ",", l);
  }
}

void DumpCast(vxlmpr_ctx_t *reg) {
  for (const Type &ti : kCastIn) {
    for (const Type &to : kCastOut) {
      vxlmpr_cast_as_decimal_fp fp =
          vxlmpr_cast_as_decimal_fp_get(reg, ti.t, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, to.t);
      for (int k = 0; k < 400; ++k) {
        const int cap = Capacity(to);
        sb8 p = static_cast<sb8>(Below(static_cast<ub8>(cap) + 1));
        sb8 s = static_cast<sb8>(Below(static_cast<ub8>(p) + 1));
        if (Below(25) == 0) {  // an impossible type
          if (Below(2)) {
            p = cap + 1 + static_cast<sb8>(Below(3));
          } else {
            s = p + 1;
          }
        }
        const sb8 len = p + 1 + (s != 0 ? 1 : 0);
        const bool is_dsb = Below(5) != 0;
        const int in_exp = Below(6) == 0 ? -static_cast<int>(Below(4))
                                         : static_cast<int>(Below(ti.size >= 16 ? 40 : 22));
        alignas(8) ub1 in_data[32] = {};
        alignas(8) ub1 out_data[32] = {};
        const int half_at = (is_dsb ? in_exp : 0) - static_cast<int>(s);
        if (ti.size >= 16) {
          const int nl = ti.size / 4;
          WideValue(nl, static_cast<int>(Below(static_cast<ub8>(9 * nl) + 1)), half_at,
                    reinterpret_cast<sb4 *>(in_data));
        } else if (Below(3) == 0 && half_at >= 1 && half_at <= 19) {
          // A halfway value for this cast: ...5000 or ...4999 at the first dropped digit.
          const ub8 unit = Pow10u(half_at - 1);
          ub8 u = (Next() % 1000) * unit * 10 + 5 * unit - Below(2);
          const int bits = 8 * ti.size;
          const ub8 mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
          if (ti.is_signed && Below(2)) u = 0 - u;
          u &= mask;
          memcpy(in_data, &u, static_cast<size_t>(ti.size));
        } else {
          IntegerValue(ti, static_cast<int>(Below(20)), in_data);
        }
        alignas(8) ub1 ehs_buf[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)] = {};
        vxlotp_eh_dsb eh{};
        eh.hdr_vxlotp_eh_dsb.type_vxlotp_eh = is_dsb ? VXLOTP_ETYPE_DSB : VXLOTP_ETYPE_INTEGER;
        eh.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(-in_exp);
        auto *ehs = reinterpret_cast<vxlotp_ehs *>(ehs_buf);
        ehs->nenc_vxlotp_ehs = 1;
        ehs->encs_vxlotp_ehs[0] = &eh.hdr_vxlotp_eh_dsb;
        sb8 lenv = len, sv = s;
        vxlmqx_col_t in{}, c1{}, c2{}, out{};
        in.data_vxlmqx_col = in_data;
        in.encstack_vxlmqx_col = ehs;
        c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(&lenv);
        c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(&sv);
        out.data_vxlmqx_col = out_data;
        const ub1 st = fp(&in, &c1, &c2, &out, 1);
        printf("C %u %u %d %d %" PRId64 " %" PRId64, ti.t, to.t, is_dsb ? 1 : 0, in_exp, len, s);
        if (ti.size >= 16) {
          PrintWide(in_data, ti.size / 4);
        } else {
          PrintValue(ti, in_data);
        }
        printf(" %u", st);
        if (st != VXLMPR_DTYPE_RET_OK) {
          printf(" -");
        } else if (to.size >= 16) {
          PrintWide(out_data, to.size / 4);
        } else {
          PrintValue(to, out_data);
        }
        printf("\n");
      }
    }
  }
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_scale_dsb_fp_init(&reg);
  vxlmpr_cast_as_decimal_fp_init(&reg);
  if (reg.vxlmpr_scale_dsb_ctx == nullptr || reg.vxlmpr_cast_as_decimal_ctx == nullptr) {
    fprintf(stderr, "cannot build the kernel tables\n");
    return 1;
  }
  DumpRescale(&reg);
  DumpCast(&reg);
  vxlmpr_scale_dsb_fp_destroy(&reg);
  vxlmpr_cast_as_decimal_fp_destroy(&reg);
  return 0;
}

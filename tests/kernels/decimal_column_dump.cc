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
// The values come from decimal_dump_values.h with a fixed seed, so every run prints the same
// cases; then every cast pair on its type's digit limit, where rounding or a positive exponent
// carries a value past p digits.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "decimal_dump_values.h"
#include "kernels/decimal/decimal_cast.h"
#include "kernels/decimal/decimal_rescale.h"
#include "types/decimal.h"

namespace {

using decdump::PrintValue;
using decdump::Type;

decdump::Values g_values(0xDEC0C01A5EEDULL);

ub8 Next() {
  return g_values.Next();
}
ub8 Below(ub8 n) {
  return g_values.Below(n);
}

const Type kCarriers[] = {
    decdump::kUb1, decdump::kUb2, decdump::kUb4, decdump::kUb8,   decdump::kSb1,
    decdump::kSb2, decdump::kSb4, decdump::kSb8, decdump::kFloat, decdump::kDouble,
};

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
        g_values.Input(ti, e, in_data);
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
    decdump::kSb1, decdump::kSb2, decdump::kSb4, decdump::kSb8,   decdump::kUb1,
    decdump::kUb2, decdump::kUb4, decdump::kUb8, decdump::kDsb16, decdump::kDsb32,
};
const Type kCastOut[] = {
    decdump::kSb1, decdump::kSb2, decdump::kSb4, decdump::kSb8, decdump::kDsb16, decdump::kDsb32,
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

// One single-row call of a cast kernel, printed as a C line.
void CastOne(vxlmpr_cast_as_decimal_fp fp, const Type &ti, const Type &to, bool is_dsb, int in_exp,
             sb8 len, sb8 s, const ub1 *value) {
  alignas(8) ub1 in_data[32] = {};
  alignas(8) ub1 out_data[32] = {};
  memcpy(in_data, value, static_cast<size_t>(ti.size));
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
  PrintValue(ti, in_data);
  printf(" %u", st);
  if (st != VXLMPR_DTYPE_RET_OK) {
    printf(" -");
  } else {
    PrintValue(to, out_data);
  }
  printf("\n");
}

vxlmpr_cast_as_decimal_fp CastKernel(vxlmpr_ctx_t *reg, const Type &ti, const Type &to) {
  return vxlmpr_cast_as_decimal_fp_get(reg, ti.t, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, to.t);
}

void DumpCast(vxlmpr_ctx_t *reg) {
  for (const Type &ti : kCastIn) {
    for (const Type &to : kCastOut) {
      vxlmpr_cast_as_decimal_fp fp = CastKernel(reg, ti, to);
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
        const int half_at = (is_dsb ? in_exp : 0) - static_cast<int>(s);
        if (ti.size >= 16) {
          const int nl = ti.size / 4;
          g_values.Wide(nl, static_cast<int>(Below(static_cast<ub8>(9 * nl) + 1)), half_at,
                        in_data);
        } else if (Below(3) == 0 && half_at >= 1 && half_at <= 19) {
          // A halfway value for this cast: ...5000 or ...4999 at the first dropped digit.
          const ub8 unit = decdump::Pow10u(half_at - 1);
          ub8 u = (Next() % 1000) * unit * 10 + 5 * unit - Below(2);
          const int bits = 8 * ti.size;
          const ub8 mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
          if (ti.is_signed && Below(2)) u = 0 - u;
          u &= mask;
          memcpy(in_data, &u, static_cast<size_t>(ti.size));
        } else {
          g_values.Integer(ti, static_cast<int>(Below(20)), in_data);
        }
        CastOne(fp, ti, to, is_dsb, in_exp, len, s, in_data);
      }
    }
  }
}

// Digits every value of an input type can have (UB8 holds every 19-digit number).
int FullDigits(const Type &t) {
  return t.wide ? 9 * t.size / 4 : t.size == 8 ? (t.is_signed ? 18 : 19) : Capacity(t);
}

// The value of a digit string, negated when neg, in the input type's layout.
void PutDigits(const Type &t, const std::string &digits, bool neg, ub1 *p) {
  if (!t.wide) {
    ub8 u = 0;
    for (char c : digits) u = u * 10 + static_cast<ub8>(c - '0');
    if (neg) u = 0 - u;
    memcpy(p, &u, static_cast<size_t>(t.size));
    return;
  }
  decdump::PutWide(t.size / 4, digits.data(), static_cast<int>(digits.size()), neg, p);
}

// Every pair on the digit limit of DECIMAL(p, s), p as large as the input holds one digit more:
// the largest value, values that round to it or up past it, one scaled up to it or past it from
// a positive exponent, and ordinary values either side; each of either sign when the input has
// one.
void DumpCastLimits(vxlmpr_ctx_t *reg) {
  for (const Type &ti : kCastIn) {
    for (const Type &to : kCastOut) {
      vxlmpr_cast_as_decimal_fp fp = CastKernel(reg, ti, to);
      const int full = FullDigits(ti);
      const int p = full - 1 < Capacity(to) ? full - 1 : Capacity(to);
      const int s = p / 2;
      const sb8 len = p + 1 + (s != 0 ? 1 : 0);
      const std::string nines(static_cast<size_t>(p), '9');
      struct Limit {
        std::string digits;
        int in_exp;
      };
      const Limit limits[] = {
          {nines, s},                                      // the largest value
          {nines + "4", s + 1},                            // rounds down to it
          {nines + "5", s + 1},                            // rounds up past p digits
          {nines + "9", s + 1},                            // likewise
          {nines.substr(1) + "75", s + 1},                 // rounds up below it
          {nines.substr(1) + "85", s + 1},                 // rounds up to it
          {"1", -(p - s - 1)},                             // scaled up to p digits
          {"9", -(p - s - 1)},                             // likewise
          {"1", -(p - s)},                                 // scaled up past them
          {nines.substr(static_cast<size_t>(s) + 1), -1},  // p digits
          {nines.substr(static_cast<size_t>(s)), -1},      // p + 1 digits
          {"5", s + 1},                                    // the smallest that rounds up
          {"4", s + 1},                                    // rounds to 0
      };
      for (const Limit &l : limits) {
        for (bool neg : {false, true}) {
          if (neg && !ti.is_signed) continue;
          alignas(8) ub1 in_data[32] = {};
          PutDigits(ti, l.digits, neg, in_data);
          CastOne(fp, ti, to, true, l.in_exp, len, s, in_data);
        }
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
  DumpCastLimits(&reg);
  vxlmpr_scale_dsb_fp_destroy(&reg);
  vxlmpr_cast_as_decimal_fp_destroy(&reg);
  return 0;
}

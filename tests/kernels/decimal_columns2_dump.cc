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
// The values come from decimal_dump_values.h with a fixed seed, so every run prints the same
// cases.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "decimal_dump_values.h"
#include "kernels/decimal/decimal_scale.h"
#include "kernels/decimal/decimal_to_dsb.h"
#include "kernels/decimal/decimal_to_float.h"

namespace {

using decdump::PrintValue;
using decdump::Type;

decdump::Values g_values(0xD5B16D5B32ULL);

ub8 Below(ub8 n) {
  return g_values.Below(n);
}

const Type kAll[] = {
    decdump::kUb1,   decdump::kUb2,   decdump::kUb4,   decdump::kUb8,
    decdump::kSb1,   decdump::kSb2,   decdump::kSb4,   decdump::kSb8,
    decdump::kDsb16, decdump::kDsb32, decdump::kFloat, decdump::kDouble,
};

// A value of type t; integers near the bounds of a rescale by up to 19 digits.
void InputValue(const Type &t, ub1 *p) {
  g_values.Input(t, static_cast<int>(Below(20)), p);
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

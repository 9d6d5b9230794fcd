// Prints every entry of the decimal expression families run on a small tile, for
// decimal_expr_check.py to recompute with Python's decimal. One call a line:
//
//   E d1 d2 d3 op c1 c2 has_nulls bits status a b out          (vxlmpr_complex_dsb_expr)
//   V d1 d2 d3 op c1 c2 has_nulls bits after status a b out    (vxlmpr_complex_dsb_expr_divide)
//       the entry's axis values (kernel type and operation numbers, 1 COL, 0 CONST), the
//       result's has_nulls flag and its NULL bits of the rows before the call (bit i is row i,
//       hex) and, for a division, after it; the kernel's status; then the operand and result
//       values of the rows joined by ';' (a constant: its one value). An integer prints as
//       itself, a wide decimal as its limbs joined by ',', least significant first.
//
// Every entry with a body runs twice: once with a result without NULLs, once with random NULL
// bits at an odd start index. Values are the types' extremes, 0, +-1, 10^18, 10^36 - 1,
// 10^72 - 1, 10^40 + 5 and random values of every size, divisors zero now and then
// (fixed-seed splitmix64: every run prints the same).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../support/splitmix.h"
#include "kernels/decimal/decimal_expr.h"
#include "kernels/decimal/decimal_expr_body.h"
#include "kernels/decimal/decimal_expr_divide.h"
#include "kernels/decimal/decimal_expr_divide_body.h"
#include "kernels/registry/kernel_registry_module.h"

namespace {

vxltest::SplitMix64 g_rng(0xDEC0E4B12EEDULL);
constexpr ub4 kRows = 7;

size_t Width(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_DSB16 ? 16 : t == VXLMPR_DTYPE_DSB32 ? 32 : size_t{1} << (t & 3);
}
bool IsSigned(vxlmpr_dtype t) {
  return t >= VXLMPR_DTYPE_SB1 && t <= VXLMPR_DTYPE_SB8;
}
bool IsWide(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_DSB16 || t == VXLMPR_DTYPE_DSB32;
}

// A wide value of n limbs: a special one or random limbs below a random top, one sign.
void WideValue(int n, ub1 *p) {
  sb4 w[8] = {};
  const int pick = static_cast<int>(g_rng.Below(10));
  if (pick == 0) {
    // zero
  } else if (pick == 1) {
    w[0] = 1;
  } else if (pick == 2) {
    w[2] = 1;  // 10^18
  } else if (pick == 3) {
    for (int k = 0; k < 4; ++k) w[k] = 999999999;  // 10^36 - 1
  } else if (pick == 4) {
    for (int k = 0; k < n; ++k) w[k] = 999999999;  // the width's largest
  } else if (pick == 5 && n == 8) {
    w[0] = 5, w[4] = 10000;  // 10^40 + 5
  } else {
    const int top = 1 + static_cast<int>(g_rng.Below(static_cast<ub8>(n)));
    for (int k = 0; k < top; ++k) w[k] = static_cast<sb4>(g_rng.Below(1000000000));
  }
  if (g_rng.Below(2)) {
    for (int k = 0; k < n; ++k) w[k] = -w[k];
  }
  memcpy(p, w, static_cast<size_t>(n) * 4);
}

void IntegerValue(vxlmpr_dtype t, ub1 *p) {
  const size_t size = Width(t);
  const int bits = static_cast<int>(8 * size);
  const ub8 mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
  const ub8 umax = IsSigned(t) ? mask >> 1 : mask;
  ub8 u;
  switch (g_rng.Below(6)) {
    case 0:
      u = umax;
      break;
    case 1:
      u = IsSigned(t) ? ~umax : 0;
      break;
    case 2:
      u = g_rng.Below(3) - 1;
      break;  // -1, 0, 1
    case 3:
      u = 1000000000000000000ull;
      break;
    default:
      u = g_rng.Next() >> g_rng.Below(64);
      break;
  }
  u &= mask;
  memcpy(p, &u, size);
}

void Value(vxlmpr_dtype t, ub1 *p) {
  if (IsWide(t)) {
    WideValue(t == VXLMPR_DTYPE_DSB16 ? 4 : 8, p);
  } else {
    IntegerValue(t, p);
  }
}

void Print(vxlmpr_dtype t, const ub1 *p) {
  if (IsWide(t)) {
    const int n = t == VXLMPR_DTYPE_DSB16 ? 4 : 8;
    for (int k = 0; k < n; ++k) {
      sb4 w;
      memcpy(&w, p + 4 * k, 4);
      printf("%s%d", k ? "," : "", w);
    }
    return;
  }
  ub8 u = 0;
  const size_t size = Width(t);
  memcpy(&u, p, size);
  if (IsSigned(t)) {
    const int shift = static_cast<int>(64 - 8 * size);
    printf("%" PRId64, shift == 0 ? static_cast<sb8>(u) : static_cast<sb8>(u << shift) >> shift);
  } else {
    printf("%" PRIu64, u);
  }
}

void PrintColumn(vxlmpr_dtype t, const ub1 *p, ub4 n) {
  printf(" ");
  for (ub4 i = 0; i < n; ++i) {
    if (i) printf(";");
    Print(t, p + i * Width(t));
  }
}

// Runs fp twice on fresh operands of types d1, d2 (kinds c1, c2) into d3 and prints the calls;
// zero_one_in > 0 makes a divisor zero one time in that many.
void RunEntry(char tag, vxlmpr_any_fp any, vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3,
              ub4 op, vxlmpr_opn_type c1, vxlmpr_opn_type c2, ub8 zero_one_in) {
  using Fn = ub1 (*)(vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *, ub4);
  const Fn fp = reinterpret_cast<Fn>(any);
  for (int pass = 0; pass < 2; ++pass) {
    const ub4 n1 = c1 == VXLMPR_OPN_TYPE_COL ? kRows : 1;
    const ub4 n2 = c2 == VXLMPR_OPN_TYPE_COL ? kRows : 1;
    std::vector<ub1> a(n1 * Width(d1)), b(n2 * Width(d2)), out(kRows * Width(d3));
    for (ub4 i = 0; i < n1; ++i) Value(d1, a.data() + i * Width(d1));
    for (ub4 i = 0; i < n2; ++i) {
      if (zero_one_in != 0 && g_rng.Below(zero_one_in) == 0) continue;  // stays zero
      Value(d2, b.data() + i * Width(d2));
    }
    ub1 nulls[4] = {};
    ub4 bits = 0;
    vxlmqx_col_t x{}, y{}, o{};
    x.data_vxlmqx_col = a.data();
    y.data_vxlmqx_col = b.data();
    o.data_vxlmqx_col = out.data();
    if (pass == 1) {
      bits = static_cast<ub4>(g_rng.Below(1u << kRows));
      o.has_nulls_vxlmqx_col = 1;
      o.nullbitvec_startidx_vxlmqx_col = 3;
      o.nullbitvec_vxlmqx_col = nulls + sizeof nulls;
      for (ub4 i = 0; i < kRows; ++i)
        if (bits >> i & 1) vxlmqxra2_bv_bitset(o.nullbitvec_vxlmqx_col, 3 + i);
    }
    const ub1 st = fp(&x, &y, nullptr, &o, kRows);
    printf("%c %u %u %u %u %u %u %d %x", tag, d1, d2, d3, op, c1, c2, pass, bits);
    if (tag == 'V') {
      ub4 after = 0;
      for (ub4 i = 0; i < kRows && pass == 1; ++i)
        after |= static_cast<ub4>(vxlmqxra2_bv_bittest(o.nullbitvec_vxlmqx_col, 3 + i)) << i;
      printf(" %x", after);
    }
    printf(" %u", st);
    PrintColumn(d1, a.data(), n1);
    PrintColumn(d2, b.data(), n2);
    PrintColumn(d3, out.data(), kRows);
    printf("\n");
  }
}

bool IsInteger(vxlmpr_dtype t) {
  return !IsWide(t);
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  if (vxlmpr_init_families(&reg, vxlmpr_families, VXLMPR_FAMILY_COUNT) != OK_VXLOCOT_RET) return 1;
  using vxlmpr_decimal_operands::kKinds;
  using vxlmpr_decimal_operands::kOperandTypes;
  for (vxlmpr_dtype d1 : kOperandTypes)
    for (vxlmpr_dtype d2 : kOperandTypes) {
      for (vxlmpr_dtype d3 : vxlmpr_decexpr::kResultTypes)
        for (vxloqc_opt_type op : vxlmpr_decexpr::kOps)
          for (vxlmpr_opn_type c1 : kKinds)
            for (vxlmpr_opn_type c2 : kKinds) {
              vxlmpr_complex_dsb_expr_fp fp =
                  vxlmpr_complex_dsb_expr_fp_get(&reg, d1, d2, d3, op, c1, c2);
              if (fp == nullptr) return 2;
              RunEntry('E', reinterpret_cast<vxlmpr_any_fp>(fp), d1, d2, d3, op, c1, c2, 0);
            }
      for (vxlmpr_dtype d3 : kOperandTypes) {
        if (IsInteger(d1) && IsInteger(d2) && IsInteger(d3)) continue;  // the refusing cells
        for (vxloqc_opt_type op : vxlmpr_decdiv::kOps)
          for (vxlmpr_opn_type c1 : kKinds)
            for (vxlmpr_opn_type c2 : kKinds) {
              vxlmpr_complex_dsb_expr_divide_fp fp =
                  vxlmpr_complex_dsb_expr_divide_fp_get(&reg, d1, d2, d3, op, c1, c2);
              if (fp == nullptr) return 2;
              RunEntry('V', reinterpret_cast<vxlmpr_any_fp>(fp), d1, d2, d3, op, c1, c2, 4);
            }
      }
    }
  vxlmpr_destroy_families(&reg, vxlmpr_families, VXLMPR_FAMILY_COUNT);
  return 0;
}

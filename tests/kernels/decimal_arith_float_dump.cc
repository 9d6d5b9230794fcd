// Runs the kernels of ADD, SUB, MUL, DIV and MOD of exact operands into FLOAT or DOUBLE on small
// tiles, for decimal_arith_float_check.py to recompute with Python's fractions. One call a line:
//
//   A op d1 e1 c1 d2 e2 c2 out bits after status a b r
//       the operation and kernel type numbers, each operand's exponent and whether it is a
//       one-row constant (1), the result's NULL bits before and after the call (bit i is row i,
//       hex; the result has NULL bits on every line), the status, then the operands' values joined
//       by ';' (an integer as itself, a wide decimal as its limbs joined by ',', least significant
//       first) and the results' bits in hex joined by ';'.
//
// First a table of cases that sit where the rounding is easy to get wrong (past 2^53 and 2^24,
// ties and near-ties after scaling, zero products, exponents at their ends, the widest
// operands), then every type pair, operation and result with random values and exponents
// (fixed-seed splitmix64: every run prints the same).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../support/splitmix.h"
#include "kernels/decimal/decimal_arith_float.h"

namespace {

vxltest::SplitMix64 g_rng(0xF10A7DEC1ULL);
constexpr ub4 kRows = 7;

constexpr vxlmpr_dtype kTypes[] = {
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,   VXLMPR_DTYPE_SB1,
    VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32};
constexpr ub4 kOps[] = {VXLOQC_OPT_TYPE_ADD, VXLOQC_OPT_TYPE_SUB, VXLOQC_OPT_TYPE_MUL,
                        VXLOQC_OPT_TYPE_DIV, VXLOQC_OPT_TYPE_MOD};

size_t Width(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_DSB16 ? 16 : t == VXLMPR_DTYPE_DSB32 ? 32 : size_t{1} << (t & 3);
}
bool IsSigned(vxlmpr_dtype t) {
  return t >= VXLMPR_DTYPE_SB1 && t <= VXLMPR_DTYPE_SB8;
}
bool IsWide(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_DSB16 || t == VXLMPR_DTYPE_DSB32;
}

// An operand value into its type: an integer's low bytes, a wide decimal's limbs.
void Put(vxlmpr_dtype t, __int128 v, ub1 *p) {
  if (IsWide(t)) {
    const ub4 n = static_cast<ub4>(Width(t) / 4);
    const bool neg = v < 0;
    unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v) : v;
    for (ub4 k = 0; k < n; ++k) {
      const sb4 limb = static_cast<sb4>(m % 1000000000);
      m /= 1000000000;
      const sb4 s = neg ? -limb : limb;
      memcpy(p + 4 * k, &s, 4);
    }
    return;
  }
  const ub8 u = static_cast<ub8>(v);
  memcpy(p, &u, Width(t));
}

void Print(vxlmpr_dtype t, const ub1 *p, ub4 n) {
  for (ub4 i = 0; i < n; ++i) {
    printf(i == 0 ? " " : ";");
    const ub1 *q = p + i * Width(t);
    if (IsWide(t)) {
      for (size_t k = 0; k < Width(t) / 4; ++k) {
        sb4 w;
        memcpy(&w, q + 4 * k, 4);
        printf(k == 0 ? "%d" : ",%d", w);
      }
    } else if (IsSigned(t)) {
      sb8 v = 0;
      switch (Width(t)) {
        case 1:
          v = static_cast<sb1>(q[0]);
          break;
        case 2: {
          sb2 x;
          memcpy(&x, q, 2);
          v = x;
          break;
        }
        case 4: {
          sb4 x;
          memcpy(&x, q, 4);
          v = x;
          break;
        }
        default:
          memcpy(&v, q, 8);
      }
      printf("%" PRId64, v);
    } else {
      ub8 v = 0;
      memcpy(&v, q, Width(t));
      printf("%" PRIu64, v);
    }
  }
}

struct Call {
  ub4 op;
  vxlmpr_dtype d1, d2, out;
  sb4 e1, e2;
  bool k1, k2;
  ub4 bits;  // result NULL bits of the rows
};

// Runs one call on the operand bytes a (n1 rows) and b (n2 rows) and prints its line.
void Run(const Call &c, const std::vector<ub1> &a, const std::vector<ub1> &b) {
  vxlmpr_decimal_arith_float_fp fp = vxlmpr_decimal_arith_float_fp_get(c.op, c.d1, c.d2, c.out);
  if (fp == nullptr) {
    printf("missing %u %u %u %u\n", c.op, c.d1, c.d2, c.out);
    return;
  }
  const size_t wout = c.out == VXLMPR_DTYPE_FLOAT ? 4 : 8;
  std::vector<ub1> out(kRows * wout + 8, 0xA5);
  vxlmpr_decimal_arith_float_params p{c.e1, c.e2, c.k1 ? 1u : 0u, c.k2 ? 1u : 0u};
  ub1 nulls[4] = {};
  vxlmqx_col_t x{}, y{}, z{}, o{};
  x.data_vxlmqx_col = const_cast<ub1 *>(a.data());
  y.data_vxlmqx_col = const_cast<ub1 *>(b.data());
  z.data_vxlmqx_col = reinterpret_cast<ub1 *>(&p);
  o.data_vxlmqx_col = out.data();
  o.has_nulls_vxlmqx_col = 1;
  o.nullbitvec_startidx_vxlmqx_col = 3;
  o.nullbitvec_vxlmqx_col = nulls + sizeof nulls;
  for (ub4 i = 0; i < kRows; ++i)
    if (c.bits >> i & 1) vxlmqxra2_bv_bitset(o.nullbitvec_vxlmqx_col, 3 + i);
  const ub1 st = fp(&x, &y, &z, &o, kRows);
  ub4 after = 0;
  for (ub4 i = 0; i < kRows; ++i)
    after |= static_cast<ub4>(vxlmqxra2_bv_bittest(o.nullbitvec_vxlmqx_col, 3 + i)) << i;
  printf("A %u %u %d %d %u %d %d %u %x %x %u", c.op, c.d1, c.e1, c.k1 ? 1 : 0, c.d2, c.e2,
         c.k2 ? 1 : 0, c.out, c.bits, after, st);
  Print(c.d1, a.data(), c.k1 ? 1 : kRows);
  Print(c.d2, b.data(), c.k2 ? 1 : kRows);
  for (ub4 i = 0; i < kRows; ++i) {
    ub8 bits = 0;
    memcpy(&bits, out.data() + i * wout, wout);
    printf(i == 0 ? " %" PRIx64 : ";%" PRIx64, bits);
  }
  printf("\n");
  if (out[kRows * wout] != 0xA5) printf("overrun\n");
}

// A case of the table: the first operand's rows, the second's (one row: a constant unless
// spread), each in its type.
void Case(ub4 op, vxlmpr_dtype d1, sb4 e1, std::vector<__int128> v1, vxlmpr_dtype d2, sb4 e2,
          std::vector<__int128> v2, ub4 bits = 0) {
  for (vxlmpr_dtype out : {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT}) {
    Call c{op, d1, d2, out, e1, e2, v1.size() == 1, v2.size() == 1, bits};
    std::vector<ub1> a(kRows * Width(d1)), b(kRows * Width(d2));
    for (ub4 i = 0; i < kRows; ++i) {
      Put(d1, v1[i % v1.size()], a.data() + i * Width(d1));
      Put(d2, v2[i % v2.size()], b.data() + i * Width(d2));
    }
    Run(c, a, b);
  }
}

constexpr __int128 P10(int k) {
  __int128 p = 1;
  for (int j = 0; j < k; ++j) p *= 10;
  return p;
}
constexpr __int128 P2(int k) {
  return static_cast<__int128>(1) << k;
}

void Table() {
  const ub4 ADD = VXLOQC_OPT_TYPE_ADD, SUB = VXLOQC_OPT_TYPE_SUB, MUL = VXLOQC_OPT_TYPE_MUL,
            DIV = VXLOQC_OPT_TYPE_DIV, MOD = VXLOQC_OPT_TYPE_MOD;
  const vxlmpr_dtype S1 = VXLMPR_DTYPE_SB1, S2 = VXLMPR_DTYPE_SB2, S4 = VXLMPR_DTYPE_SB4,
                     S8 = VXLMPR_DTYPE_SB8, U8 = VXLMPR_DTYPE_UB8, W16 = VXLMPR_DTYPE_DSB16,
                     W32 = VXLMPR_DTYPE_DSB32;
  // Past 2^53 of the scaled operands, and the sums of tenths that DOUBLE values of each
  // operand miss (0.1 + 0.2).
  Case(ADD, S8, -2, {9007199254740993, -9007199254740993, 9007199254740995, 1, 12345}, S1, 0, {0});
  Case(ADD, S1, -1, {1, 3, -1, 7}, S1, -1, {2, -2, 2, 0, 1, 5, 9});
  Case(SUB, S4, -3, {100, 300, -1000, 1}, S2, -2, {10, 20, 1, 30000});
  // 2^53 + 1 and 2^24 + 1 at exponent 0: exact ties, to even; with a hundredth beside them,
  // just past the tie.
  Case(ADD, S8, 0, {P2(53) + 1, P2(53) + 3, -(P2(53) + 1), P2(24) + 1, P2(24) + 3, P2(54) + 2}, S1,
       0, {0});
  Case(ADD, S8, 0, {P2(53) + 1, -(P2(53) + 1), P2(24) + 1, -(P2(24) + 1)}, S1, -2, {1, -1});
  Case(SUB, S8, -2, {(P2(53) + 1) * 100, (P2(24) + 1) * 100}, S1, -2, {1, -1, 50, -50});
  // 10^18 into FLOAT (not through a DOUBLE), with a decimal beside it at another exponent.
  Case(ADD, S8, 0, {P10(18), -P10(18), P10(18) + 1}, S1, -2, {0, 1});
  // Zero products and sums with negative operands: +0.0.
  Case(MUL, S1, -2, {-5, 5, 0, -128}, S8, 0, {0, 0, -7, 0});
  Case(ADD, S4, -2, {-5, 5}, S4, -2, {5, -5});
  Case(SUB, W16, -3, {-7, 0}, S2, -3, {-7, 0});
  // Exponents at their ends: products down to 10^-128 (a FLOAT subnormal or zero), up to 10^126
  // (FLOAT infinity: out of range), sums whose operands are 127 places apart.
  Case(MUL, S8, -64, {1, -3, 99999999}, S8, -64, {1, 7});
  Case(MUL, S8, 63, {1, -3}, S8, 63, {1, 7});
  Case(ADD, S8, 63, {1, -1, 5}, S8, -64, {1, -1, 123456789});
  Case(ADD, S2, -45, {1, 14013, 14012, -14013}, S1, -49, {0, 1, 9});
  // The widest: 128-bit overflows of UB8 and SB8 products, DSB16 and DSB32 extremes.
  const __int128 u8max = static_cast<__int128>(~0ull);
  Case(MUL, U8, -2, {u8max, u8max - 1, P2(63)}, U8, -3, {u8max, P2(63) + 1});
  Case(MUL, S8, 0, {-P2(63), P2(63) - 1}, S8, -1, {-P2(63), P2(63) - 1, -1});
  Case(ADD, U8, -30, {u8max, 1}, S8, 30, {-P2(63), P2(63) - 1, 0});
  Case(ADD, W16, -2, {P10(36) - 1, -(P10(36) - 1), P10(20) + 1}, W32, -40,
       {P10(38) - 1, 0, -P10(37) + 3});
  Case(MUL, W32, -10, {P10(38) - 1, -(P10(37) + 7)}, W32, -60, {P10(38) - 1, P10(36) + 1});
  Case(MUL, W16, -2, {P10(36) - 1, -(P10(36) - 1)}, W16, -2, {P10(36) - 1});
  // Quotients: tenths and hundredths that DOUBLE values of each operand miss (0.01 / 0.10),
  // zero dividends by negative divisors (+0.0), exact ties of the quotient, divisors past 2^53,
  // quotients down to 10^-127 (FLOAT: zero and subnormals) and up to 10^126 (FLOAT: infinity,
  // not reported), the widest operands; zero divisors on rows with and without their NULL bit.
  Case(DIV, S1, -2, {1, -1, 99, 3, 0, 0}, S1, -2, {10, 10, 10, 30, -7, 7, 1});
  Case(DIV, S8, 0, {P2(53) + 1, P2(54) + 6, P2(24) + 1, 3 * (P2(24) + 1)}, S1, 0, {2, 4, 6});
  Case(DIV, S8, -2, {1, -P2(62), P2(63) - 1}, S8, -4, {P2(53) + 1, 3, -(P2(63) - 25)});
  Case(DIV, S8, -64, {1, 7, -123456789}, S8, 63, {1, 3, 9});
  Case(DIV, S8, 63, {1, -7}, S8, -64, {3, 1});
  Case(DIV, W32, -20, {P10(38) - 1, -(P10(37) + 7)}, W16, 10, {3, P10(36) - 7});
  Case(DIV, U8, 5, {u8max, 1}, W32, -40, {P10(38) + 1, -3});
  Case(DIV, S4, -2, {100, 200, 300, 400, 500, 600, 700}, S4, 0, {0, 1, 0, 2, 0, 3, 0}, 0x05);
  // Remainders of dividends past 2^53 that DOUBLE values of each operand miss
  // (90071992547409.93 MOD 1.00), the dividend's sign, exact zeros of negative dividends (+0.0),
  // operands 127 places apart, the widest operands (a FLOAT remainder past its range is an
  // infinity, not reported), zero divisors on rows with and without their NULL bit.
  Case(MOD, S8, -2, {9007199254740993, 999999999999999999, -750, 750, -400, P2(63) - 1}, S4, -2,
       {100, 100, 200, -200, 200, 7});
  Case(MOD, S8, 0, {P2(53) + 1, -(P2(62) + 3)}, S1, -1, {3, -7});
  Case(MOD, S8, 63, {1, -7}, S8, -64, {3, 1});
  Case(MOD, S8, -64, {1, 7, -123456789}, S8, 63, {1, 3});
  Case(MOD, W32, -20, {P10(38) - 1, -(P10(37) + 7)}, W16, 10, {3, P10(36) - 7});
  Case(MOD, W32, 10, {P10(38) - 1, -(P10(38) - 1)}, W16, 0, {P10(36) - 7, 1});
  Case(MOD, U8, 5, {u8max, 1}, W32, -40, {P10(38) + 1, -3});
  Case(MOD, S4, -2, {100, 200, 300, 400, 500, 600, 700}, S4, 0, {0, 1, 0, 2, 0, 3, 0}, 0x05);
  // NULL rows: a FLOAT overflow on a NULL row does not count.
  Case(MUL, S8, 40, {1, 1, 1, 1, 1, 1, 1}, S8, 0, {1}, 0x7f);
  Case(MUL, S8, 40, {1, 0, 0, 0, 0, 0, 0}, S8, 0, {1}, 0x7e);
}

void RandomValue(vxlmpr_dtype t, ub1 *p) {
  if (IsWide(t)) {
    const ub4 n = static_cast<ub4>(Width(t) / 4);
    const ub4 top = 1 + static_cast<ub4>(g_rng.Below(n));
    const bool neg = g_rng.Below(2) != 0;
    for (ub4 k = 0; k < n; ++k) {
      const sb4 limb = k < top ? static_cast<sb4>(g_rng.Below(1000000000)) : 0;
      const sb4 s = neg ? -limb : limb;
      memcpy(p + 4 * k, &s, 4);
    }
    return;
  }
  ub8 u = g_rng.Next();
  // Small magnitudes as often as large: the fast path's rows.
  if (g_rng.Below(2) == 0) u >>= g_rng.Below(64);
  memcpy(p, &u, Width(t));
}

void Sweep() {
  for (vxlmpr_dtype d1 : kTypes)
    for (vxlmpr_dtype d2 : kTypes)
      for (ub4 op : kOps)
        for (vxlmpr_dtype out : {VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT})
          for (int rep = 0; rep < 3; ++rep) {
            Call c{op,
                   d1,
                   d2,
                   out,
                   -static_cast<sb4>(g_rng.Below(20)),
                   -static_cast<sb4>(g_rng.Below(20)),
                   rep == 1,
                   rep == 2,
                   static_cast<ub4>(g_rng.Below(1u << kRows))};
            if (rep == 0 && g_rng.Below(4) == 0) c.e1 = static_cast<sb4>(g_rng.Below(128)) - 64;
            std::vector<ub1> a(kRows * Width(d1)), b(kRows * Width(d2));
            for (ub4 i = 0; i < kRows; ++i) {
              RandomValue(d1, a.data() + i * Width(d1));
              RandomValue(d2, b.data() + i * Width(d2));
            }
            Run(c, a, b);
          }
}

}  // namespace

int main() {
  Table();
  Sweep();
  return 0;
}

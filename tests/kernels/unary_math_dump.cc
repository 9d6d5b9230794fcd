// Runs every entry of vxlmpr_unary_math, through its lookup, on each input type's grid of edge
// values, and the DOUBLE and FLOAT entries of every function on 10^4 random values each, and
// prints what they store, for unary_math_check.py to recompute with Python's math, ctypes and
// integers. Lines:
//
//   E entry d1 d2 clause has_nulls first    an entry, and the first entry with its kernel
//   G entry x st o b                        one call of one row on the input x
//   S entry x st o b                        the same, for a random input
//
// Values are hex bit patterns of their type (FLOAT and DOUBLE by their bits). st is the status;
// o the output, or "-" when the call left the output as it was; b the output's NULL bit after
// the call (the output has NULL bits, cleared before the call, so the input is never NULL).
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "../support/float_bits.h"
#include "../support/splitmix.h"
#include "kernels/math/unary_math.h"
#include "kernels/registry/kernel_registry_module.h"

namespace {

constexpr vxlmpr_dtype kTypes[] = {
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,   VXLMPR_DTYPE_SB1,
    VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE};
constexpr vxloqc_opt_type kClauses[] = {
    VXLOQC_OPT_TYPE_ABS,  VXLOQC_OPT_TYPE_ACOS,    VXLOQC_OPT_TYPE_ASIN,    VXLOQC_OPT_TYPE_ATAN,
    VXLOQC_OPT_TYPE_CEIL, VXLOQC_OPT_TYPE_CEILING, VXLOQC_OPT_TYPE_COS,     VXLOQC_OPT_TYPE_FLOOR,
    VXLOQC_OPT_TYPE_LOG,  VXLOQC_OPT_TYPE_SQRT,    VXLOQC_OPT_TYPE_LOG10,   VXLOQC_OPT_TYPE_TAN,
    VXLOQC_OPT_TYPE_SIN,  VXLOQC_OPT_TYPE_COT,     VXLOQC_OPT_TYPE_DEGREES, VXLOQC_OPT_TYPE_RADIANS,
    VXLOQC_OPT_TYPE_EXP};

size_t Width(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_FLOAT ? 4 : t == VXLMPR_DTYPE_DOUBLE ? 8 : size_t{1} << (t & 3);
}
bool IsSigned(vxlmpr_dtype t) {
  return t >= VXLMPR_DTYPE_SB1 && t <= VXLMPR_DTYPE_SB8;
}

ub8 Bits(const ub1 *p, size_t w) {
  ub8 v = 0;
  memcpy(&v, p, w);
  return v;
}

// The grid of one input type, as bit patterns.
std::vector<ub8> Grid(vxlmpr_dtype t, vxltest::SplitMix64 &rng) {
  std::vector<ub8> out;
  if (t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE) {
    const double inf = std::numeric_limits<double>::infinity();
    const double pi2 = 1.5707963267948966;
    // clang-format off
    std::vector<double> v = {
        0.0, -0.0, 1.0, -1.0, pi2, -pi2, 3.141592653589793, 0.7853981633974483,
        std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), std::nextafter(-1.0, -2.0),
        std::nextafter(-1.0, 0.0), 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, -2.7, 2.9, -2.9, 2.000000001,
        11, 90, 100, 180, 88.0, 88.72, 89.0, 709.0, 709.78, 710.0, -1000.0, 16777216.5, 16777217.0,
        5e-324, 1e-310, 2.2250738585072014e-308, 1.401298464324817e-45, 1e-39,
        5.562684646268003e-309, 5.56268464626801e-309, 2.9387359646368754e-39,
        2.938735964636876e-39, 1e37, 1e39, 1e306, 1e308, 9.9871840825684221e305,
        5.9390475122524014e36, 5.7222349715140567e307, 255.9, 256.0, -129.0, 65535.7, 3e9, -3e9,
        9223372036854775808.0, -9223372036854775808.0, 18446744073709551616.0,
        18446744073709549568.0, 1e20, -1e20, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN()};
    // clang-format on
    for (int k = 0; k < 8; ++k)
      v.push_back((static_cast<double>(rng.Below(2000001)) - 1000000.0) / 1000.0);
    for (double d : v) {
      if (t == VXLMPR_DTYPE_DOUBLE)
        out.push_back(vxltest::DoubleBits(d));
      else
        out.push_back(vxltest::FloatBits(static_cast<float>(d)));
    }
    if (t == VXLMPR_DTYPE_FLOAT) {
      out.push_back(vxltest::FloatBits(std::nextafter(1.0f, 2.0f)));
      out.push_back(vxltest::FloatBits(std::nextafter(-1.0f, -2.0f)));
      out.push_back(vxltest::FloatBits(std::nextafter(0.0f, -1.0f)));
      out.push_back(vxltest::FloatBits(std::numeric_limits<float>::max()));
    }
    return out;
  }
  const size_t w = Width(t);
  const ub8 mask = w == 8 ? ~ub8{0} : (ub8{1} << (8 * w)) - 1;
  const bool s = IsSigned(t);
  const ub8 min = s ? (ub8{1} << (8 * w - 1)) : 0, max = s ? min - 1 : mask;
  // clang-format off
  std::vector<ub8> v = {
      0, 1, 2, 3, 5, 7, 11, 44, 88, 89, 100, 180, 200, 255, 709, 710, 1000, min, max, min + 1,
      max - 1, (ub8{1} << 53) + 1, (ub8{1} << 60) + (ub8{1} << 36) + 1, 16777217, 2147483647,
      4294967295u};
  // clang-format on
  if (s) {
    for (ub8 x : {ub8{1}, ub8{2}, ub8{5}, ub8{128}, ub8{300}, ub8{1000}, ub8{2147483648u}})
      v.push_back(ub8{0} - x);
    v.push_back(ub8{0} - ((ub8{1} << 53) + 1));
  }
  for (int k = 0; k < 6; ++k) v.push_back(rng.Next());
  for (ub8 x : v) out.push_back(x & mask);
  return out;
}

// One call of one row: input x, output cleared to 0xA5 bytes, NULL bit 0 of a vector of one
// byte at start index 0.
void Call(char tag, int entry, vxlmpr_unary_math_fp fp, vxlmpr_dtype d1, vxlmpr_dtype d2, ub8 x) {
  alignas(8) ub1 in[8] = {0};
  alignas(8) ub1 out[8];
  memset(out, 0xA5, sizeof out);
  memcpy(in, &x, Width(d1));
  ub1 nulls[2] = {0, 0};
  vxlmqx_col_t a{}, o{};
  a.data_vxlmqx_col = in;
  o.data_vxlmqx_col = out;
  o.has_nulls_vxlmqx_col = TRUE;
  o.nullbitvec_vxlmqx_col = nulls + 1;
  const ub1 st = fp(&a, nullptr, nullptr, &o, 1);
  ub1 untouched[8];
  memset(untouched, 0xA5, sizeof untouched);
  std::printf("%c %d %" PRIx64 " %u ", tag, entry, x, st);
  if (memcmp(out, untouched, Width(d2)) == 0)
    std::printf("-");
  else
    std::printf("%" PRIx64, Bits(out, Width(d2)));
  std::printf(" %u\n", nulls[0] & 1u);
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  if (vxlmpr_init_families(&reg, vxlmpr_families, VXLMPR_FAMILY_COUNT) != OK_VXLOCOT_RET) return 1;
  vxltest::SplitMix64 rng(0x0A7E11ULL);
  std::vector<std::vector<ub8>> grids;
  for (vxlmpr_dtype t : kTypes) grids.push_back(Grid(t, rng));
  std::map<vxlmpr_unary_math_fp, int> first;
  int entry = 0;
  for (int p1 = 0; p1 < 10; ++p1)
    for (vxlmpr_dtype d2 : kTypes)
      for (vxloqc_opt_type cl : kClauses)
        for (ub4 h = 0; h < 2; ++h, ++entry) {
          const vxlmpr_dtype d1 = kTypes[p1];
          vxlmpr_unary_math_fp fp = vxlmpr_unary_math_fp_get(&reg, d1, d2, cl, h);
          if (fp == nullptr) return 2;
          first.emplace(fp, entry);
          std::printf("E %d %u %u %u %u %d\n", entry, d1, d2, cl, h, first[fp]);
          for (ub8 x : grids[p1]) Call('G', entry, fp, d1, d2, x);
          if (h == 0 && d1 == d2 && (d1 == VXLMPR_DTYPE_FLOAT || d1 == VXLMPR_DTYPE_DOUBLE)) {
            for (int k = 0; k < 10000; ++k) {
              // A third random bit patterns, a third within -10 .. 10, a third of any magnitude.
              const ub8 r = rng.Next();
              double v;
              if (k % 3 == 0) {
                v = (static_cast<double>(r >> 11) * 0x1p-53) * 20.0 - 10.0;
              } else if (k % 3 == 1) {
                v = std::ldexp(1.0 + static_cast<double>(r >> 12) * 0x1p-52,
                               static_cast<int>(rng.Below(d1 == VXLMPR_DTYPE_FLOAT ? 260 : 2100)) -
                                   (d1 == VXLMPR_DTYPE_FLOAT ? 150 : 1075));
                if (r & 1) v = -v;
              } else {
                const ub8 bits = d1 == VXLMPR_DTYPE_FLOAT ? (r & 0xFFFFFFFFu) : r;
                Call('S', entry, fp, d1, d2, bits);
                continue;
              }
              Call('S', entry, fp, d1, d2,
                   d1 == VXLMPR_DTYPE_FLOAT ? vxltest::FloatBits(static_cast<float>(v))
                                            : vxltest::DoubleBits(v));
            }
          }
        }
  vxlmpr_destroy_families(&reg, vxlmpr_families, VXLMPR_FAMILY_COUNT);
  return 0;
}

// Runs every entry of vxlmpr_binary_math_round, vxlmpr_binary_math_truncate and
// vxlmpr_binary_math through their lookups, and prints what they store, for
// binary_math_check.py to recompute with Python's integers, math, ctypes and decimal. Each call
// is three lines:
//
//   C family entry d1 dout flag d st first   family R (ROUND), T (TRUNCATE) or Q (square root;
//                                            flag is dtype2 there), d the second operand's
//                                            value, st the status, first the first entry with
//                                            the same kernel address (-1: none before)
//   X v v ...                                the input rows (hex bit patterns; a decimal as its
//                                            words, low first, joined by ':')
//   O v v ...                                the output rows, "-" for a row left as it was
//
// Integer inputs of 1 and 2 bytes are exhaustive; wider ones take their edges and random
// values; FLOAT and DOUBLE take edge values under d from -30 to 30 and beyond the doubles'
// powers of ten, and 10^4 random values; decimals their edges and random values.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "../support/float_bits.h"
#include "../support/splitmix.h"
#include "kernels/math/binary_math.h"
#include "kernels/registry/kernel_registry_module.h"

namespace {

constexpr vxlmpr_dtype kTypes[] = {VXLMPR_DTYPE_UB1,    VXLMPR_DTYPE_UB2,   VXLMPR_DTYPE_UB4,
                                   VXLMPR_DTYPE_UB8,    VXLMPR_DTYPE_SB1,   VXLMPR_DTYPE_SB2,
                                   VXLMPR_DTYPE_SB4,    VXLMPR_DTYPE_SB8,   VXLMPR_DTYPE_FLOAT,
                                   VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32};

size_t Width(vxlmpr_dtype t) {
  switch (t) {
    case VXLMPR_DTYPE_FLOAT:
      return 4;
    case VXLMPR_DTYPE_DOUBLE:
      return 8;
    case VXLMPR_DTYPE_DSB16:
      return 16;
    case VXLMPR_DTYPE_DSB32:
      return 32;
    default:
      return size_t{1} << (t & 3);
  }
}
bool IsDecimal(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_DSB16 || t == VXLMPR_DTYPE_DSB32;
}
bool IsFloat(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE;
}

vxltest::SplitMix64 g_rng(0x40D17ULL);

// A value as bytes of its type.
using Value = std::vector<ub1>;

Value Int(ub8 v, size_t w) {
  Value b(w);
  memcpy(b.data(), &v, w);
  return b;
}

// A normalised decimal of n words from a sign and word magnitudes.
Value Dsb(size_t n, bool neg, const std::vector<sb4> &mags) {
  Value b(4 * n, 0);
  for (size_t k = 0; k < n && k < mags.size(); ++k) {
    const sb4 w = neg ? -mags[k] : mags[k];
    memcpy(b.data() + 4 * k, &w, 4);
  }
  return b;
}

std::vector<Value> Inputs(vxlmpr_dtype t, bool many) {
  std::vector<Value> out;
  const size_t w = Width(t);
  if (IsDecimal(t)) {
    const size_t n = w / 4;
    for (bool neg : {false, true}) {
      for (sb4 v : {0, 1, 4, 5, 9, 10, 14, 15, 124, 125, 999999994, 999999995, 999999999})
        out.push_back(Dsb(n, neg, {v}));
      out.push_back(Dsb(n, neg, {999999995, 999999999}));
      std::vector<sb4> top(n, 999999999);
      out.push_back(Dsb(n, neg, top));  // within five of the largest: the +5 overflows
      top[0] = 999999994;
      out.push_back(Dsb(n, neg, top));
      std::vector<sb4> upper(n, 0);
      upper[n - 1] = 3;  // beyond four words for DSB32
      out.push_back(Dsb(n, neg, upper));
      for (int r = 0; r < (many ? 200 : 20); ++r) {
        std::vector<sb4> m(n);
        const size_t used = 1 + g_rng.Below(n);
        for (size_t k = 0; k < used; ++k) m[k] = static_cast<sb4>(g_rng.Below(1000000000));
        out.push_back(Dsb(n, neg, m));
      }
    }
    return out;
  }
  if (IsFloat(t)) {
    const double inf = std::numeric_limits<double>::infinity();
    // clang-format off
    std::vector<double> v = {
        0.0, -0.0, 2.5, -2.5, 0.5, -0.5, -0.3, 0.3, 1.5, 2.7, -2.7, 0.125, -0.125, 0.129, -0.129,
        1.005, 2.345, 1250.0, -1250.0, 1299.0, 25.0, -25.0, 2.9, 1e20, -1e20, 1e300, -1e300, 5e-324,
        -5e-324, 1e-310, 123456.789, -98765.4321, 3e9, -3e9, 1.7976931348623157e308,
        -1.7976931348623157e308, inf, -inf, std::numeric_limits<double>::quiet_NaN()};
    // clang-format on
    for (int r = 0; r < 10; ++r)
      v.push_back((static_cast<double>(g_rng.Below(2000000001)) - 1000000000.0) / 1000.0);
    for (double d : v) {
      if (t == VXLMPR_DTYPE_DOUBLE)
        out.push_back(Int(vxltest::DoubleBits(d), 8));
      else
        out.push_back(Int(vxltest::FloatBits(static_cast<float>(d)), 4));
    }
    return out;
  }
  if (w <= 2) {
    for (ub8 x = 0; x < (ub8{1} << (8 * w)); ++x) out.push_back(Int(x, w));
    return out;
  }
  const bool s = t >= VXLMPR_DTYPE_SB1;
  const ub8 mask = w == 8 ? ~ub8{0} : (ub8{1} << (8 * w)) - 1;
  const ub8 min = s ? ub8{1} << (8 * w - 1) : 0, max = s ? min - 1 : mask;
  std::vector<ub8> v = {0,           1,           4,          5,       9,          14,
                        15,          5000,        min,        max,     min + 1,    max - 1,
                        min + 4,     min + 5,     max - 4,    max - 5, ub8{0} - 4, ub8{0} - 5,
                        ub8{0} - 14, ub8{0} - 15, ub8{0} - 25};
  for (int r = 0; r < 40; ++r) v.push_back(g_rng.Next());
  for (ub8 x : v) out.push_back(Int(x & mask, w));
  return out;
}

std::string Hex(const ub1 *p, size_t w) {
  char buf[20];
  if (w <= 8) {
    ub8 v = 0;
    memcpy(&v, p, w);
    std::snprintf(buf, sizeof buf, "%" PRIx64, v);
    return buf;
  }
  std::string s;
  for (size_t k = 0; k < w / 4; ++k) {
    ub4 v;
    memcpy(&v, p + 4 * k, 4);
    std::snprintf(buf, sizeof buf, "%s%x", k ? ":" : "", v);
    s += buf;
  }
  return s;
}

template <class Call>
void Run(char fam, int entry, int first, vxlmpr_dtype d1, vxlmpr_dtype dout, ub4 flag, sb4 d,
         const std::vector<Value> &in, Call call) {
  const size_t w1 = Width(d1), wo = Width(dout);
  const ub4 n = static_cast<ub4>(in.size());
  std::vector<ub1> a(n * w1 + 1), o(n * wo + 1, 0xA5), dv(32, 0);
  for (ub4 i = 0; i < n; ++i) memcpy(a.data() + 1 + i * w1, in[i].data(), w1);
  memcpy(dv.data(), &d, 4);
  vxlmqx_col_t c1{}, c2{}, out{};
  c1.data_vxlmqx_col = a.data() + 1;  // odd addresses
  c2.data_vxlmqx_col = dv.data();
  out.data_vxlmqx_col = o.data() + 1;
  const ub1 st = call(&c1, &c2, &out, n);
  std::printf("C %c %d %u %u %u %d %u %d\nX", fam, entry, d1, dout, flag, d, st, first);
  for (ub4 i = 0; i < n; ++i) std::printf(" %s", Hex(a.data() + 1 + i * w1, w1).c_str());
  std::printf("\nO");
  const std::vector<ub1> untouched(wo, 0xA5);
  for (ub4 i = 0; i < n; ++i) {
    const ub1 *p = o.data() + 1 + i * wo;
    std::printf(" %s", memcmp(p, untouched.data(), wo) == 0 ? "-" : Hex(p, wo).c_str());
  }
  std::printf("\n");
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  if (vxlmpr_init_families(&reg, vxlmpr_families, VXLMPR_FAMILY_COUNT) != OK_VXLOCOT_RET) return 1;
  std::vector<sb4> places;
  for (sb4 d = -30; d <= 30; ++d) places.push_back(d);
  for (sb4 d : {-400, -330, -324, -323, -308, 308, 309, 330, 400}) places.push_back(d);
  for (int fam = 0; fam < 2; ++fam) {
    std::map<void *, int> first;
    int entry = 0;
    for (vxlmpr_dtype d1 : kTypes) {
      const std::vector<Value> in = Inputs(d1, false);
      for (vxlmpr_dtype dout : kTypes)
        for (ub4 flag = 0; flag < (fam == 0 ? 2u : 1u); ++flag, ++entry) {
          void *fp =
              fam == 0
                  ? reinterpret_cast<void *>(vxlmpr_binary_math_round_fp_get(&reg, d1, dout, flag))
                  : reinterpret_cast<void *>(vxlmpr_binary_math_truncate_fp_get(&reg, d1, dout));
          if (fp == nullptr) return 2;
          const int f = first.count(fp) ? first[fp] : -1;
          first.emplace(fp, entry);
          auto call = [&](vxlmqx_col_t *a, vxlmqx_col_t *b, vxlmqx_col_t *o, ub4 n) {
            return reinterpret_cast<vxlmpr_binary_math_round_fp>(fp)(a, b, nullptr, o, n);
          };
          const char tag = fam == 0 ? 'R' : 'T';
          if (IsFloat(d1) && !IsDecimal(dout)) {
            for (sb4 d : places) Run(tag, entry, f, d1, dout, flag, d, in, call);
            if (d1 == dout && flag == 0) {
              // 10^4 random values, under random places from -30 to 30.
              for (int r = 0; r < 100; ++r) {
                std::vector<Value> rnd;
                for (int k = 0; k < 100; ++k) {
                  const ub8 bits = g_rng.Next();
                  const double v = std::ldexp(static_cast<double>(bits >> 11) * 0x1p-53,
                                              static_cast<int>(g_rng.Below(60)) - 30) *
                                   ((bits & 1) ? -1 : 1);
                  rnd.push_back(d1 == VXLMPR_DTYPE_DOUBLE
                                    ? Int(vxltest::DoubleBits(v), 8)
                                    : Int(vxltest::FloatBits(static_cast<float>(v)), 4));
                }
                Run(tag, entry, f, d1, dout, flag, static_cast<sb4>(g_rng.Below(61)) - 30, rnd,
                    call);
              }
            }
          } else if (flag == 1 && !IsDecimal(d1) && !IsDecimal(dout)) {
            // A one-row constant: a buffer of 32 bytes holding one value.
            Run(tag, entry, f, d1, dout, flag, 0, {in[in.size() / 2]}, call);
            Run(tag, entry, f, d1, dout, flag, 0, {in[3], in[3], in[3]}, call);
          } else {
            Run(tag, entry, f, d1, dout, flag, 0, IsDecimal(d1) ? Inputs(d1, true) : in, call);
          }
          Run(tag, entry, f, d1, dout, flag, 0, {}, call);
        }
    }
  }
  std::map<void *, int> first;
  int entry = 0;
  for (ub4 t1 = 0; t1 < 8; ++t1) {
    const std::vector<Value> in = Inputs(static_cast<vxlmpr_dtype>(t1), false);
    for (ub4 t2 = 0; t2 < 8; ++t2)
      for (ub4 t3 = 0; t3 < 8; ++t3, ++entry) {
        vxlmpr_binary_math_fp fp =
            vxlmpr_binary_math_fp_get(&reg, t1, t2, t3, VXLOQC_OPT_TYPE_SQRT);
        if (fp == nullptr) return 3;
        void *key = reinterpret_cast<void *>(fp);
        const int f = first.count(key) ? first[key] : -1;
        first.emplace(key, entry);
        auto call = [&](vxlmqx_col_t *a, vxlmqx_col_t *, vxlmqx_col_t *o, ub4 n) {
          return fp(a, nullptr, o, n);
        };
        Run('Q', entry, f, static_cast<vxlmpr_dtype>(t1), static_cast<vxlmpr_dtype>(t3), t2, 0,
            t2 == 0 ? in : std::vector<Value>(in.begin(), in.begin() + 20), call);
      }
  }
  if (vxlmpr_binary_math_fp_get(&reg, 8, 0, 0, VXLOQC_OPT_TYPE_SQRT) != nullptr) return 4;
  vxlmpr_destroy_families(&reg, vxlmpr_families, VXLMPR_FAMILY_COUNT);
  return 0;
}

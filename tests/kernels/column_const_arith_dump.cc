// Runs every cell of vxlmpr_bexpr_col_const, through its lookup, on each type's edge values and
// random values, and prints what it stores, for column_const_arith_check.py to recompute with
// Python's integers, fractions and math.fmod. One line a cell, then one line a call:
//
//   K cell d1 d2 d3 clause                  the cell (type codes 0..7, 10, 11; clause codes)
//   R cell y flag start n st x.. nb na o..  one call of n rows on the constant y
//   R cell - flag start n st x:y.. nb na o..  (col-col) one call of n rows of two columns
//   R cell x flag start n st y.. nb na o..  (const-col) one call of n rows on the constant x
//
// Values are hex bit patterns of their type. flag is the output's has_nulls flag: 0 (with no
// NULL vector at all), or 1 with a vector whose row bits start at `start`; nb and na are the
// rows' NULL bits (bit i row i, hex) before and after the call; st is the status. An ERROR
// cell prints its output as "-" when it left every output byte and NULL bit as it was, "!"
// otherwise. Every column and output sits at an odd address.
//
// Run with "sweep", it prints the K lines and then, instead of the grid, a sweep: every ADD, SUB,
// MUL, DIV and MOD cell whose column is UB8, SB1, SB2, SB4, SB8, FLOAT or DOUBLE (and that
// computes) meets 2,000 random operand pairs, 40 constants of 50 rows, half of the values next to
// 2^31, 2^32, 2^63, 2^64 or the end of FLOAT's range (or next to their halves and square roots,
// where sums and products reach them).
//
// Run with "col-col", it runs vxlmpr_bexpr_col_col instead: every cell meets 200 pairs of two
// columns, in four calls of 50 rows (the NULL flag off, on, off, on), each operand drawn half of
// the time from its type's edge values and half of the time as in the sweep. (That every cell of
// it equals the column-with-constant cell on the whole grid, row for row, is a unit test.)
// Run with "const-col", it runs vxlmpr_bexpr_const_col the same way, a constant first operand
// in each call over a column of 50 second operands.
// Run with "col-col-sweep P", it prints vxlmpr_bexpr_col_col's K lines and then sweeps the
// ADD, SUB, MUL, DIV and MOD cells (that compute) of the first type at position P: 2,000 random
// pairs of two columns per cell, 40 calls of 50 rows, drawn as the sweep draws its values.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "../support/float_bits.h"
#include "../support/splitmix.h"
#include "arith_sweep_value.h"
#include "kernels/arith/column_column_arith.h"
#include "kernels/arith/column_const_arith.h"
#include "kernels/arith/const_column_arith.h"

namespace {

using vxltest::DoubleBits;
using vxltest::FloatBits;

vxltest::SplitMix64 g_rng(0xC01C0257ULL);

constexpr vxlmpr_dtype kTypes[] = {
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,   VXLMPR_DTYPE_SB1,
    VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE};
constexpr vxloqc_opt_type kClauses[] = {
    VXLOQC_OPT_TYPE_ADD, VXLOQC_OPT_TYPE_SUB,      VXLOQC_OPT_TYPE_MUL,  VXLOQC_OPT_TYPE_DIV,
    VXLOQC_OPT_TYPE_MOD, VXLOQC_OPT_TYPE_GREATEST, VXLOQC_OPT_TYPE_LEAST};

size_t Width(vxlmpr_dtype t) {
  switch (t) {
    case VXLMPR_DTYPE_UB1:
    case VXLMPR_DTYPE_SB1:
      return 1;
    case VXLMPR_DTYPE_UB2:
    case VXLMPR_DTYPE_SB2:
      return 2;
    case VXLMPR_DTYPE_UB4:
    case VXLMPR_DTYPE_SB4:
    case VXLMPR_DTYPE_FLOAT:
      return 4;
    default:
      return 8;
  }
}

// Bit patterns of a type's edge values and a few random ones.
std::vector<ub8> Values(vxlmpr_dtype t, size_t randoms) {
  std::vector<ub8> v;
  const size_t w = Width(t);
  const ub8 mask = w == 8 ? ~ub8{0} : (ub8{1} << (8 * w)) - 1;
  if (t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE) {
    const double flt_max = std::numeric_limits<float>::max();
    // The midpoint between the largest FLOAT and 2^128, and the double just below it.
    const double mid = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
    // clang-format off
    const double ds[] = {
        0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 3.0, 0.5, 0.25, -7.25, 0.1, 1e-300, 16777217.0, 16777215.0,
        9007199254740993.0, 9007199254740991.0, std::ldexp(1.0, 63), std::ldexp(1.0, 64), 1e39,
        1e300, -1e300, flt_max, mid, std::nextafter(mid, 0.0), std::numeric_limits<double>::max(),
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(), 5.5,
        -2147483648.0};
    // clang-format on
    for (double d : ds)
      v.push_back(t == VXLMPR_DTYPE_FLOAT ? FloatBits(static_cast<float>(d)) : DoubleBits(d));
    for (size_t i = 0; i < randoms; ++i) {
      const ub8 r = g_rng.Next();
      // Random magnitudes spread over many exponents, and random bit patterns.
      const double d = std::ldexp(static_cast<double>(r >> 11), static_cast<int>(r % 160) - 100) *
                       ((r & 1) != 0 ? -1 : 1);
      v.push_back(i % 2 == 0
                      ? (t == VXLMPR_DTYPE_FLOAT ? FloatBits(static_cast<float>(d)) : DoubleBits(d))
                      : (g_rng.Next() & mask));
    }
    return v;
  }
  const bool is_signed = t >= VXLMPR_DTYPE_SB1;
  const ub8 min = is_signed ? (ub8{1} << (8 * w - 1)) : 0;
  const ub8 max = is_signed ? min - 1 : mask;
  // clang-format off
  const ub8 vs[] = {
      0, 1, mask /* -1 or max */, 2, 3, 7, mask - 1, mask - 6, min, max, min + 1, max - 1, 100, 127,
      128, 255, 256, 300, 65535, 65536, (ub8{1} << 24) + 1, (ub8{1} << 24) - 1, (ub8{1} << 31),
      (ub8{1} << 32) - 1, ub8{1} << 32, (ub8{1} << 53) + 1, (ub8{1} << 53) - 1, ub8{1} << 63,
      ~ub8{0} - (ub8{1} << 39), ~ub8{0} - (ub8{1} << 39) + 1};
  // clang-format on
  for (ub8 x : vs) v.push_back(x & mask);
  for (size_t i = 0; i < randoms; ++i) {
    const ub8 r = g_rng.Next();
    v.push_back((r >> (r % 64)) & mask);  // small and large magnitudes
  }
  return v;
}

// The constants: the edge values that divide, wrap and round differently, and two random.
std::vector<ub8> Constants(vxlmpr_dtype t) {
  const std::vector<ub8> all = Values(t, 2);
  const bool fp = t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE;
  // Floating: 0, -0, 1, -1, 0.5, 0.1, 1e-300, 1e39, the largest FLOAT, the midpoint above it,
  // infinities, NaN. Integers: 0, 1, -1 or the maximum, 2, 7, 256, minimum, maximum, minimum + 1,
  // 2^32 - 1, 2^24 + 1, 2^63.
  const size_t fp_picks[] = {0, 1, 2, 3, 7, 10, 11, 18, 21, 22, 25, 26, 27};
  const size_t int_picks[] = {0, 1, 2, 3, 5, 16, 8, 9, 10, 23, 20, 27};
  std::vector<ub8> v;
  if (fp)
    for (size_t i : fp_picks) v.push_back(all[i]);
  else
    for (size_t i : int_picks) v.push_back(all[i]);
  v.insert(v.end(), all.end() - 2, all.end());
  return v;
}

bool IsFloat(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_FLOAT || t == VXLMPR_DTYPE_DOUBLE;
}

// One random value of t: half of the time next to a boundary where results leave a type.
ub8 SweepValue(vxlmpr_dtype t) {
  return vxltest::arith::SweepValue(g_rng, t);
}

void Put(ub1 *p, ub8 bits, size_t w) {
  memcpy(p, &bits, w);  // little-endian host
}
ub8 Get(const ub1 *p, size_t w) {
  ub8 b = 0;
  memcpy(&b, p, w);
  return b;
}

// One call of cell fn on the first operand x and the second operand y, printed as an R line:
// a column of n rows x and a constant y, two columns of n rows, or a constant x and a column y
// of n rows; flag: the output has NULL bits, starting at a random index.
using ArithFn = vxlmpr_bexpr_col_const_fp;
static_assert(std::is_same_v<ArithFn, vxlmpr_bexpr_col_col_fp> &&
              std::is_same_v<ArithFn, vxlmpr_bexpr_const_col_fp>);
void Call(ArithFn fn, ub4 cell, vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3,
          const std::vector<ub8> &x, const std::vector<ub8> &y, bool flag) {
  const ub4 n = static_cast<ub4>(std::max(x.size(), y.size()));
  const bool column = x.size() == y.size() && n > 1;  // two columns
  const bool const_first = x.size() == 1 && y.size() > 1;
  const size_t w1 = Width(d1), w2 = Width(d2), w3 = Width(d3);
  std::vector<ub1> col(1 + x.size() * w1), cst(1 + 32 + y.size() * w2), out(1 + n * w3 + 16),
      nulls(16);
  for (size_t i = 0; i < x.size(); ++i) Put(col.data() + 1 + i * w1, x[i], w1);
  for (size_t i = 0; i < y.size(); ++i) Put(cst.data() + 1 + i * w2, y[i], w2);
  const ub4 start = flag ? static_cast<ub4>(g_rng.Below(16)) : 0;
  const ub8 before = flag ? g_rng.Next() & g_rng.Next() : 0;  // about a quarter NULL
  for (auto &b : out) b = 0xa5;
  for (auto &b : nulls) b = 0x5a;
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = col.data() + 1;
  c2.data_vxlmqx_col = cst.data() + 1;
  o.data_vxlmqx_col = out.data() + 1;
  o.has_nulls_vxlmqx_col = flag;
  ub1 *anchor = nulls.data() + nulls.size();
  if (flag) {
    o.nullbitvec_startidx_vxlmqx_col = start;
    o.nullbitvec_vxlmqx_col = anchor;
    for (ub4 i = 0; i < n; ++i)
      vxlmqxra2_bv_bitsetval(anchor, start + i, static_cast<ub1>((before >> i) & 1));
  }
  const std::vector<ub1> out_before = out, nulls_before = nulls;
  const ub1 st = fn(&c1, &c2, nullptr, &o, n);
  ub8 after = 0;
  if (flag)
    for (ub4 i = 0; i < n; ++i)
      after |= static_cast<ub8>(vxlmqxra2_bv_bittest(anchor, start + i)) << i;
  if (column)
    printf("R %u - %u %u %u %u", cell, flag, start, n, st);
  else
    printf("R %u %" PRIx64 " %u %u %u %u", cell, const_first ? x[0] : y[0], flag, start, n, st);
  for (ub4 i = 0; i < n; ++i) {
    if (column)
      printf(" %" PRIx64 ":%" PRIx64, x[i], y[i]);
    else
      printf(" %" PRIx64, const_first ? y[i] : x[i]);
  }
  printf(" %" PRIx64 " %" PRIx64, flag ? before & ((ub8{1} << n) - 1) : 0, after);
  if (st == VXLMPR_DTYPE_RET_ERROR) {
    printf(" %s\n", out == out_before && nulls == nulls_before ? "-" : "!");
    return;
  }
  // Nothing past the rows and no NULL bit outside them changes.
  bool clean = true;
  for (size_t b = 1 + n * w3; b < out.size(); ++b) clean = clean && out[b] == 0xa5;
  clean = clean && out[0] == 0xa5;
  for (ub4 bit = 0; bit < 8 * nulls.size(); ++bit) {
    if (flag && bit >= start && bit < start + n) continue;
    clean = clean && vxlmqxra2_bv_bittest(anchor, bit) ==
                         vxlmqxra2_bv_bittest(nulls_before.data() + nulls.size(), bit);
  }
  if (!clean) printf(" !");
  for (ub4 i = 0; i < n; ++i) printf(" %" PRIx64, Get(out.data() + 1 + i * w3, w3));
  printf("\n");
}

// An operand of the column-with-column calls: an edge value of its type or a sweep value.
ub8 PairValue(vxlmpr_dtype t, const std::vector<ub8> &edges) {
  return g_rng.Next() & 1 ? edges[g_rng.Below(edges.size())] : SweepValue(t);
}

// The K line of every cell of vxlmpr_bexpr_col_col (or, const_first, vxlmpr_bexpr_const_col)
// and its 200 pairs.
int TwoOperandFamily(bool const_first) {
  vxlmpr_ctx_t reg{};
  vxlmpr_bexpr_col_col_fp_init(&reg);
  vxlmpr_bexpr_const_col_fp_init(&reg);
  if (reg.vxlmpr_bexpr_col_col_ctx == nullptr || reg.vxlmpr_bexpr_const_col_ctx == nullptr)
    return 1;
  std::vector<std::vector<ub8>> edges;
  for (vxlmpr_dtype t : kTypes) edges.push_back(Values(t, 0));
  for (ub4 cell = 0; cell < 7000; ++cell) {
    const size_t p1 = cell / 700, p2 = cell / 70 % 10, p3 = cell / 7 % 10, p4 = cell % 7;
    const vxlmpr_dtype d1 = kTypes[p1], d2 = kTypes[p2], d3 = kTypes[p3];
    const ArithFn fn = const_first ? vxlmpr_bexpr_const_col_fp_get(&reg, d1, d2, d3, kClauses[p4])
                                   : vxlmpr_bexpr_col_col_fp_get(&reg, d1, d2, d3, kClauses[p4]);
    if (fn == nullptr) return 1;
    printf("K %u %u %u %u %u\n", cell, d1, d2, d3, kClauses[p4]);
    for (int c = 0; c < 4; ++c) {
      std::vector<ub8> x(const_first ? 1 : 50), y(50);
      for (ub8 &v : x) v = PairValue(d1, edges[p1]);
      for (ub8 &v : y) v = PairValue(d2, edges[p2]);
      Call(fn, cell, d1, d2, d3, x, y, c % 2 != 0);
    }
  }
  vxlmpr_bexpr_col_col_fp_destroy(&reg);
  vxlmpr_bexpr_const_col_fp_destroy(&reg);
  return 0;
}

// The K lines of vxlmpr_bexpr_col_col and the sweep of its cells whose first type stands at
// position p1.
int ColColSweep(size_t p1) {
  vxlmpr_ctx_t reg{};
  vxlmpr_bexpr_col_col_fp_init(&reg);
  if (reg.vxlmpr_bexpr_col_col_ctx == nullptr || p1 >= std::size(kTypes)) return 1;
  for (ub4 cell = 0; cell < 7000; ++cell)
    printf("K %u %u %u %u %u\n", cell, kTypes[cell / 700], kTypes[cell / 70 % 10],
           kTypes[cell / 7 % 10], kClauses[cell % 7]);
  for (ub4 cell = static_cast<ub4>(700 * p1); cell < 700 * (p1 + 1); ++cell) {
    const size_t p2 = cell / 70 % 10, p3 = cell / 7 % 10, p4 = cell % 7;
    const vxlmpr_dtype d1 = kTypes[p1], d2 = kTypes[p2], d3 = kTypes[p3];
    if (p4 > 4 || (!IsFloat(d3) && (IsFloat(d1) || IsFloat(d2)))) continue;
    const ArithFn fn = vxlmpr_bexpr_col_col_fp_get(&reg, d1, d2, d3, kClauses[p4]);
    for (int c = 0; c < 40; ++c) {
      std::vector<ub8> x(50), y(50);
      for (size_t i = 0; i < 50; ++i) {
        x[i] = SweepValue(d1);
        y[i] = SweepValue(d2);
      }
      Call(fn, cell, d1, d2, d3, x, y, c % 2 != 0);
    }
  }
  vxlmpr_bexpr_col_col_fp_destroy(&reg);
  return 0;
}

}  // namespace

// With no argument: the K lines and the grid; with "sweep": the K lines and the sweep; with
// "col-col" or "const-col": that family's K lines and pairs; with "col-col-sweep P": that
// family's K lines and the sweep of first type P.
int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "col-col") == 0) return TwoOperandFamily(false);
  if (argc > 1 && strcmp(argv[1], "const-col") == 0) return TwoOperandFamily(true);
  if (argc > 2 && strcmp(argv[1], "col-col-sweep") == 0)
    return ColColSweep(static_cast<size_t>(atoi(argv[2])));
  const bool sweep = argc > 1 && strcmp(argv[1], "sweep") == 0;
  vxlmpr_ctx_t reg{};
  vxlmpr_bexpr_col_const_fp_init(&reg);
  if (reg.vxlmpr_bexpr_col_const_ctx == nullptr) return 1;
  std::vector<std::vector<ub8>> xs, ys;
  for (vxlmpr_dtype t : kTypes) {
    xs.push_back(Values(t, 8));
    ys.push_back(Constants(t));
  }
  for (ub4 cell = 0; cell < 7000; ++cell) {
    const size_t p1 = cell / 700, p2 = cell / 70 % 10, p3 = cell / 7 % 10, p4 = cell % 7;
    const vxlmpr_dtype d1 = kTypes[p1], d2 = kTypes[p2], d3 = kTypes[p3];
    const vxlmpr_bexpr_col_const_fp fn =
        vxlmpr_bexpr_col_const_fp_get(&reg, d1, d2, d3, kClauses[p4]);
    if (fn == nullptr) return 1;
    printf("K %u %u %u %u %u\n", cell, d1, d2, d3, kClauses[p4]);
    if (sweep) continue;
    const std::vector<ub8> &x = xs[p1];
    for (size_t yi = 0; yi < ys[p2].size(); ++yi)
      Call(fn, cell, d1, d2, d3, x, {ys[p2][yi]}, yi % 2 != 0);
  }
  for (ub4 cell = 0; sweep && cell < 7000; ++cell) {
    const size_t p1 = cell / 700, p2 = cell / 70 % 10, p3 = cell / 7 % 10, p4 = cell % 7;
    const vxlmpr_dtype d1 = kTypes[p1], d2 = kTypes[p2], d3 = kTypes[p3];
    if (p1 < 3 || p4 > 4 || (!IsFloat(d3) && (IsFloat(d1) || IsFloat(d2)))) continue;
    const vxlmpr_bexpr_col_const_fp fn =
        vxlmpr_bexpr_col_const_fp_get(&reg, d1, d2, d3, kClauses[p4]);
    for (int c = 0; c < 40; ++c) {
      std::vector<ub8> x(50);
      for (ub8 &v : x) v = SweepValue(d1);
      Call(fn, cell, d1, d2, d3, x, {SweepValue(d2)}, c % 2 != 0);
    }
  }
  vxlmpr_bexpr_col_const_fp_destroy(&reg);
  return 0;
}

// vxlmpr_complex_dsb_expr_divide: the table's layout, stubs and lookup; the zero-divisor rule
// and the status order; integer and DSB16 results re-derived on worked values (the reference
// sweep, decimal_expr_divide_check.py, covers every entry on random values); every entry called
// once with no allocation.
#include "kernels/decimal/decimal_expr_divide.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <vector>

#include "decimal_family_fixture.h"
#include "kernel_framework/kernel_family.h"

namespace kernels_decimal_expr_divide_test {

namespace {

constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, UB2 = VXLMPR_DTYPE_UB2, UB4 = VXLMPR_DTYPE_UB4,
                       UB8 = VXLMPR_DTYPE_UB8, SB1 = VXLMPR_DTYPE_SB1, SB2 = VXLMPR_DTYPE_SB2,
                       SB4 = VXLMPR_DTYPE_SB4, SB8 = VXLMPR_DTYPE_SB8, D16 = VXLMPR_DTYPE_DSB16,
                       D32 = VXLMPR_DTYPE_DSB32;
constexpr vxloqc_opt_type DIV = VXLOQC_OPT_TYPE_DIV, MOD = VXLOQC_OPT_TYPE_MOD;
constexpr vxlmpr_opn_type COL = VXLMPR_OPN_TYPE_COL, CST = VXLMPR_OPN_TYPE_CONST;
constexpr vxlmpr_dtype kTypes[] = {SB1, SB2, SB4, SB8, UB1, UB2, UB4, UB8, D16, D32};

using vxltest::Width;
bool Wide(vxlmpr_dtype t) {
  return t == D16 || t == D32;
}

using D32v = std::array<sb4, 8>;

// The limbs of an integer below 10^27 in magnitude.
D32v Limbs(__int128 v) {
  D32v w{};
  const bool neg = v < 0;
  unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v) : v;
  for (int k = 0; k < 8 && m != 0; ++k, m /= 1000000000)
    w[k] = static_cast<sb4>(m % 1000000000) * (neg ? -1 : 1);
  return w;
}

class DecimalDivide : public vxltest::RegistryTest {
 protected:
  vxlmpr_complex_dsb_expr_divide_fp Get(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3,
                                        vxloqc_opt_type op, vxlmpr_opn_type c1,
                                        vxlmpr_opn_type c2) {
    return vxlmpr_complex_dsb_expr_divide_fp_get(&reg_, d1, d2, d3, op, c1, c2);
  }
};

using tilecols::Column;

// ---- The table ----

TEST_F(DecimalDivide, LookupGivesTheEntryOfTheStoredOrderAndIntegerTriplesAreStubs) {
  const vxlmpr_complex_dsb_expr_divide_ctx_t *rec = reg_.vxlmpr_complex_dsb_expr_divide_ctx;
  ASSERT_NE(rec, nullptr);
  struct {
    vxlmpr_dtype d1, d2, d3;
    vxloqc_opt_type op;
    vxlmpr_opn_type c1, c2;
    size_t index;
  } cases[] = {
      {SB1, SB1, SB1, DIV, COL, COL, 0},    {SB1, SB1, SB1, DIV, COL, CST, 1},
      {SB1, SB1, SB1, DIV, CST, COL, 2},    {SB1, SB1, SB1, MOD, COL, COL, 4},
      {SB1, SB1, D16, DIV, COL, COL, 64},   {SB8, D32, UB4, MOD, CST, COL, 3174},
      {UB1, SB1, D32, DIV, COL, COL, 3272}, {UB2, D16, SB1, DIV, COL, COL, 4640},
      {D16, D16, D16, DIV, COL, COL, 7104}, {SB1, D16, SB1, DIV, COL, COL, 640},
      {SB1, D32, SB1, DIV, COL, COL, 720},  {SB1, SB1, D32, DIV, COL, COL, 72},
      {SB1, SB1, SB2, DIV, COL, COL, 8},    {SB1, SB2, SB1, DIV, COL, COL, 80},
      {SB2, SB1, SB1, DIV, COL, COL, 800},  {UB1, UB1, UB1, DIV, COL, COL, 3552},
      {UB2, SB2, D16, DIV, CST, COL, 4146}, {D16, SB1, SB1, DIV, COL, COL, 6400},
      {D32, UB8, D16, MOD, CST, COL, 7830}, {D32, D32, D32, MOD, CST, CST, 7999},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Get(c.d1, c.d2, c.d3, c.op, c.c1, c.c2),
              rec->fp_vxlmpr_complex_dsb_expr_divide_ctx[c.index]);
  }
  // Exactly the all-integer triples are stubs (one shared ERROR function); every body is a
  // function of its own.
  const vxlmpr_complex_dsb_expr_divide_fp stub =
      vxlmpr_fw::kErrorStub<vxlmpr_complex_dsb_expr_divide_fp>;
  std::set<vxlmpr_complex_dsb_expr_divide_fp> bodies;
  size_t stubs = 0, i = 0;
  for (vxlmpr_dtype d1 : kTypes)
    for (vxlmpr_dtype d2 : kTypes)
      for (vxlmpr_dtype d3 : kTypes)
        for (int rest = 0; rest < 8; ++rest, ++i) {
          const vxlmpr_complex_dsb_expr_divide_fp fp =
              rec->fp_vxlmpr_complex_dsb_expr_divide_ctx[i];
          const bool integer = !Wide(d1) && !Wide(d2) && !Wide(d3);
          EXPECT_EQ(fp == stub, integer) << i;
          if (fp == stub)
            ++stubs;
          else
            bodies.insert(fp);
        }
  EXPECT_EQ(stubs, 4096u);
  EXPECT_EQ(bodies.size(), 3904u);
  EXPECT_EQ(bodies.count(nullptr), 0u);
  // A stub refuses and touches nothing.
  sb4 zero = 0, out = 77;
  vxlmqx_col_t x = Column(&zero), y = Column(&zero), o = Column(&out);
  EXPECT_EQ(stub(&x, &y, nullptr, &o, 1), VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(out, 77);
}

TEST_F(DecimalDivide, ValuesOutsideTheListsHaveNoKernel) {
  EXPECT_EQ(Get(VXLMPR_DTYPE_DOUBLE, D16, D16, DIV, COL, COL), nullptr);
  EXPECT_EQ(Get(D16, VXLMPR_DTYPE_FLOAT, D16, DIV, COL, COL), nullptr);
  EXPECT_EQ(Get(D16, D16, VXLMPR_DTYPE_VLEN_LATYPE_UB2, DIV, COL, COL), nullptr);
  EXPECT_EQ(Get(D16, D16, D16, VXLOQC_OPT_TYPE_ADD, COL, COL), nullptr);
  EXPECT_EQ(Get(D16, D16, D16, DIV, COL, static_cast<vxlmpr_opn_type>(7)), nullptr);
  vxlmpr_ctx_t reg{};
  vxlmpr_complex_dsb_expr_divide_fp_init(&reg);
  vxlmpr_complex_dsb_expr_divide_fp_destroy(&reg);
  EXPECT_EQ(reg.vxlmpr_complex_dsb_expr_divide_ctx, nullptr);
}

// ---- Zero divisors ----

struct Tile {
  std::vector<ub1> nulls = std::vector<ub1>(8, 0);
  vxlmqx_col_t out{};
  Tile(void *data, bool has_nulls, ub4 start) {
    out = Column(data);
    out.has_nulls_vxlmqx_col = has_nulls;
    out.nullbitvec_startidx_vxlmqx_col = start;
    out.nullbitvec_vxlmqx_col = has_nulls ? nulls.data() + nulls.size() : nullptr;
  }
  bool Bit(ub4 b) const { return vxlmqxra2_bv_bittest(out.nullbitvec_vxlmqx_col, b); }
  void Set(ub4 b) { vxlmqxra2_bv_bitset(out.nullbitvec_vxlmqx_col, b); }
};

TEST_F(DecimalDivide, ZeroDivisorsBecomeNullRowsAndReportOnlyRowsThatCount) {
  sb4 dividend[4] = {30, 31, 32, 33}, divisor[4] = {3, 0, 5, 0};
  vxlmqx_col_t x = Column(dividend), y = Column(divisor);
  vxlmpr_complex_dsb_expr_divide_fp fp = Get(SB4, SB4, D16, DIV, COL, COL);
  struct {
    std::vector<ub4> set_before;
    ub1 status;
  } cases[] = {{{}, VXLMPR_DTYPE_RET_ZERO_DIV},
               {{8}, VXLMPR_DTYPE_RET_ZERO_DIV},
               {{6, 8}, VXLMPR_DTYPE_RET_OK},
               {{5, 7}, VXLMPR_DTYPE_RET_ZERO_DIV}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.set_before.size());
    std::vector<D32v> out(2, D32v{});  // four DSB16 elements
    memset(out.data(), 0x5a, 64);
    Tile t(out.data(), true, 5);
    for (ub4 b : c.set_before) t.Set(b);
    EXPECT_EQ(fp(&x, &y, nullptr, &t.out, 4), c.status);
    EXPECT_TRUE(t.Bit(6) && t.Bit(8));
    EXPECT_EQ(t.Bit(5), c.set_before.size() == 2 && c.set_before[0] == 5);
    const sb4 *e = reinterpret_cast<const sb4 *>(out.data());
    EXPECT_EQ((std::array<sb4, 16>{10, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}),
              (std::array<sb4, 16>{e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9],
                                   e[10], e[11], e[12], e[13], e[14], e[15]}));
  }
  // Without NULLs in the result no vector is touched (there is none) and the call still says
  // ZERO_DIV.
  D32v out[2];
  Tile t(out, false, 5);
  EXPECT_EQ(fp(&x, &y, nullptr, &t.out, 4), VXLMPR_DTYPE_RET_ZERO_DIV);
  // A constant zero divisor over n rows: every row NULL and cleared.
  sb8 zero = 0;
  vxlmqx_col_t z = Column(&zero);
  D32v many[3];
  memset(many, 0x5a, sizeof many);
  Tile tc(many, true, 0);
  EXPECT_EQ(Get(SB4, SB8, D32, MOD, COL, CST)(&x, &z, nullptr, &tc.out, 3),
            VXLMPR_DTYPE_RET_ZERO_DIV);
  for (ub4 i = 0; i < 3; ++i) {
    EXPECT_TRUE(tc.Bit(i));
    EXPECT_EQ(many[i], D32v{});
  }
  // A DSB divisor whose only non-zero limb is the top one is not zero.
  D32v top{};
  top[7] = 1;
  vxlmqx_col_t yt = Column(&top);
  D32v one_out[1];
  Tile t1(one_out, true, 0);
  EXPECT_EQ(Get(SB4, D32, D32, DIV, COL, CST)(&x, &yt, nullptr, &t1.out, 1), VXLMPR_DTYPE_RET_OK);
  EXPECT_FALSE(t1.Bit(0));
}

// The element of a zero-divisor row is cleared over exactly the result's width.
TEST_F(DecimalDivide, ZeroDivisorClearsExactlyTheResultWidth) {
  D32v dividend = Limbs(7), divisor{};
  vxlmqx_col_t x = Column(&dividend), y = Column(&divisor);
  for (vxlmpr_dtype d3 : kTypes) {
    SCOPED_TRACE(d3);
    std::vector<ub1> out(3 * 32, 0x5a);
    Tile t(out.data() + Width(d3), true, 0);  // row 0 of the call is element 1
    EXPECT_EQ(Get(D32, D32, d3, DIV, CST, CST)(&x, &y, nullptr, &t.out, 1),
              VXLMPR_DTYPE_RET_ZERO_DIV);
    for (size_t k = 0; k < out.size(); ++k)
      ASSERT_EQ(out[k], k >= Width(d3) && k < 2 * Width(d3) ? 0 : 0x5a) << k;
  }
}

// ---- Results that do not fit ----

// v DIV 1 (an SB8 or DSB32 dividend v) into each integer type: exact where the type holds v,
// else the low bytes and OUT_OF_RANGE.
TEST_F(DecimalDivide, IntegerResultsAreExactOrOutOfRange) {
  const __int128 e18 = 1000000000000000000LL;
  // clang-format off
  const __int128 values[] = {
      127, 128, -129, 256, 300, 32768, -32769, 65536, (__int128)1 << 31, -((__int128)1 << 31) - 1,
      ((__int128)1 << 32) - 1, (__int128)1 << 32, 5000000000LL, -1, -70000, 1000000000,
      3000000007LL, e18 - 1, e18, e18 + 7, 2 * e18 + 7, 9223372036854775807LL, 10 * e18, -(e18 + 5),
      ((__int128)1 << 64) - 1, (__int128)1 << 64, e18 * e18 + 7};
  // clang-format on
  const vxlmpr_dtype ints[] = {SB1, SB2, SB4, SB8, UB1, UB2, UB4, UB8};
  D32v one = Limbs(1);
  for (__int128 v : values) {
    D32v dividend{};
    if (v == e18 * e18 + 7) {
      dividend = {7, 0, 0, 0, 1};  // 10^36 + 7
    } else {
      dividend = Limbs(v);
    }
    for (vxlmpr_dtype d3 : ints) {
      SCOPED_TRACE(testing::Message() << static_cast<long double>(v) << " into " << d3);
      const int bits = static_cast<int>(8 * Width(d3));
      const bool sign = d3 >= SB1;
      const __int128 lo = sign ? -((__int128)1 << (bits - 1)) : 0;
      const __int128 hi = sign ? ((__int128)1 << (bits - 1)) - 1 : ((__int128)1 << bits) - 1;
      const bool fits = v >= lo && v <= hi && v != e18 * e18 + 7;
      // The low bytes of the exact value.
      unsigned __int128 low = static_cast<unsigned __int128>(v);
      if (v == e18 * e18 + 7) low = static_cast<unsigned __int128>(e18) * e18 + 7;
      ub8 out[2] = {0x5a5a5a5a5a5a5a5aULL, 0x5a5a5a5a5a5a5a5aULL};
      vxlmqx_col_t x = Column(&dividend), y = Column(&one), o = Column(out);
      for (vxloqc_opt_type op : {DIV}) {
        EXPECT_EQ(Get(D32, D32, d3, op, COL, CST)(&x, &y, nullptr, &o, 1),
                  fits ? VXLMPR_DTYPE_RET_OK : VXLMPR_DTYPE_RET_OUT_OF_RANGE);
        ub8 got = 0;
        memcpy(&got, out, Width(d3));
        const ub8 mask = bits == 64 ? ~0ULL : (1ULL << bits) - 1;
        EXPECT_EQ(got, static_cast<ub8>(low) & mask);
        EXPECT_EQ(reinterpret_cast<ub1 *>(out)[Width(d3)], 0x5a);
      }
    }
  }
}

// The status order within one tile: a wrong value outranks a zero divisor, and a row that
// does not count reports neither.
TEST_F(DecimalDivide, OutOfRangeOutranksZeroDivide) {
  std::array<sb4, 4> dividend[3] = {{0, 0, 1, 0}, {5}, {0, 0, 2, 0}};  // 10^18, 5, 2 x 10^18
  sb2 divisor[3] = {1, 0, 1};
  vxlmqx_col_t x = Column(dividend), y = Column(divisor);
  vxlmpr_complex_dsb_expr_divide_fp fp = Get(D16, SB2, SB8, DIV, COL, COL);
  sb8 out[3];
  {
    Tile t(out, true, 0);
    // Every quotient fits an SB8: only the zero divisor is reported.
    EXPECT_EQ(fp(&x, &y, nullptr, &t.out, 3), VXLMPR_DTYPE_RET_ZERO_DIV);
    EXPECT_EQ(out[0], 1000000000000000000LL);
    EXPECT_EQ(out[2], 2000000000000000000LL);
  }
  fp = Get(D16, SB2, SB4, DIV, COL, COL);
  sb4 out4[3];
  {
    Tile t(out4, true, 0);
    EXPECT_EQ(fp(&x, &y, nullptr, &t.out, 3), VXLMPR_DTYPE_RET_OUT_OF_RANGE);
    EXPECT_TRUE(t.Bit(1));
  }
  {
    Tile t(out4, true, 0);
    t.Set(0), t.Set(2);  // the rows that do not fit are NULL: only the zero divisor counts
    EXPECT_EQ(fp(&x, &y, nullptr, &t.out, 3), VXLMPR_DTYPE_RET_ZERO_DIV);
  }
}

TEST_F(DecimalDivide, Dsb16ResultsOfADsb32WorkingValue) {
  D32v one = Limbs(1), two = Limbs(2), ten = Limbs(10);
  struct {
    D32v a, b;
    vxloqc_opt_type op;
    D32v want;
    ub1 status;
  } cases[] = {
      {{0, 0, 0, 0, 10000}, one, DIV, {}, VXLMPR_DTYPE_RET_OUT_OF_RANGE},  // 10^40
      {{-7, 0, 0, 0, -1}, one, DIV, {-7}, VXLMPR_DTYPE_RET_OUT_OF_RANGE},  // -(10^36 + 7)
      {{5, 0, 0, 0, 2}, two, DIV, {2}, VXLMPR_DTYPE_RET_OUT_OF_RANGE},     // 10^36 + 2
      {{999999999, 999999999, 999999999, 999999999},
       one,
       DIV,
       {999999999, 999999999, 999999999, 999999999},
       VXLMPR_DTYPE_RET_OK},
      {{7, 0, 0, 0, 10000}, ten, MOD, {7}, VXLMPR_DTYPE_RET_OK},
  };
  for (const auto &c : cases) {
    D32v a = c.a, b = c.b;
    std::array<sb4, 8> out;
    out.fill(0x5a5a5a5a);
    vxlmqx_col_t x = Column(&a), y = Column(&b), o = Column(out.data());
    EXPECT_EQ(Get(D32, D32, D16, c.op, COL, COL)(&x, &y, nullptr, &o, 1), c.status);
    EXPECT_EQ(0, memcmp(out.data(), c.want.data(), 16));
    EXPECT_EQ(out[4], 0x5a5a5a5a);
  }
}

// A call whose rows span several 64-row blocks equals its rows called one at a time: zero
// divisors, values the result does not hold and NULL rows in different blocks, row counts
// around a block, results over an operand.
TEST_F(DecimalDivide, ManyRowsEqualOneRowAtATime) {
  const vxltest::RowsCell cells[] = {
      {SB8, D16, SB4, DIV, COL, COL, 0, false},  // both converters, the integer store
      {SB8, D16, SB8, MOD, COL, COL, 1, false},  // over the converted dividend
      {D16, SB2, SB8, DIV, COL, COL, 0, true},
      {D16, D16, SB4, DIV, COL, COL, 0, true},   // tame: only the rows set below fail
      {D32, D32, D16, DIV, COL, CST, 1, false},  // the DSB16 store over a wider dividend
      {UB4, D32, SB2, DIV, CST, COL, 0, false},
      {D16, D16, D16, DIV, COL, COL, 2, false},  // over the divisor, no converter
      {SB1, UB8, D32, MOD, COL, COL, 0, false},
  };
  vxltest::ExpectManyRowsEqualOneRowAtATime(
      cells, 7, [&](const vxltest::RowsCell &k) { return Get(k.d1, k.d2, k.d3, k.op, k.c1, k.c2); },
      [](const vxltest::RowsCell &cell, vxltest::RowsCase &c) {
        // Zero divisors in the first and third blocks; a tame dividend of 10^18 at row 100.
        for (ub4 r : {10u, 130u})
          if (cell.c2 == COL && r < c.nrows) memset(c.b.data() + r * c.wb, 0, c.wb);
        if (cell.tame && cell.c1 == COL && c.nrows > 100) {
          const D32v big = Limbs(1000000000000000000LL);
          memcpy(c.a.data() + 100 * c.wa, big.data(), c.wa);
        }
      });
}

// Every entry on a tile of 65 rows, each operand a column of its type or a constant: no
// allocation, and no fault under the sanitizers.
TEST_F(DecimalDivide, EveryEntryRunsWithoutAllocating) {
  const vxlmpr_complex_dsb_expr_divide_ctx_t *rec = reg_.vxlmpr_complex_dsb_expr_divide_ctx;
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(vxltest::AllocationsOfEveryEntry(rec->fp_vxlmpr_complex_dsb_expr_divide_ctx, 8000), 0u);
}

}  // namespace

}  // namespace kernels_decimal_expr_divide_test

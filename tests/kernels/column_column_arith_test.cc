// vxlmpr_bexpr_col_col through its lookup: every cell row for row against the
// column-with-constant cell of the same types (whose every cell column_const_arith_check.py
// holds to the model), on every pair of each type's edge values; the table and its refusing
// cells; worked rows of each kind of cell; NULL bits at start indexes that are not multiples of
// 8; checked ADD and SUB over calls of many 64-row blocks, in all three families; checked 64-bit
// MUL by a constant over 32-bit values with a wider one among them; checked ADD and SUB of
// values within half the range with wider rows among them; no allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../support/float_bits.h"
#include "../support/splitmix.h"
#include "alloc_counter.h"
#include "arith_test_values.h"

namespace kernels_column_column_arith_test {

namespace {

using namespace vxltest::arith;

// A cell of the block tests: its types and clause, and which operand, if any, is a constant.
enum BlockForm { kColCol, kColConst, kConstCol };
struct BlockCell {
  vxlmpr_dtype d1, d2, d3;
  vxloqc_opt_type op;
  BlockForm form;
  bool minus_one = false;  // the constant is -1, not drawn
};

class ColumnColumnArithTest : public ArithFamilies {
 protected:
  // The kernel of a block cell, from the family of its form.
  auto BlockKernel(const BlockCell &c) {
    return c.form == kColCol     ? ColCol(c.d1, c.d2, c.d3, c.op)
           : c.form == kColConst ? ColConst(c.d1, c.d2, c.d3, c.op)
                                 : ConstCol(c.d1, c.d2, c.d3, c.op);
  }
};

// Every cell, NULL flag off and on: (1) a second column holding one value in every row gives
// what the column-with-constant cell gives with that value as its constant, byte for byte,
// status and NULL bits alike; (2) one call over every pair (x, y) of the two types' edge values
// gives, block by block of one y, the same rows and bits, and the status those blocks make.
TEST_F(ColumnColumnArithTest, EveryCellMatchesTheColumnConstantCellRowForRow) {
  vxltest::SplitMix64 rng(0xC0C0A817ULL);
  std::vector<std::vector<ub8>> edges;
  for (vxlmpr_dtype t : kTypes) edges.push_back(Edges(t));
  for (size_t cell = 0; cell < 7000; ++cell) {
    const vxlmpr_dtype d1 = kTypes[cell / 700], d2 = kTypes[cell / 70 % 10],
                       d3 = kTypes[cell / 7 % 10];
    const vxloqc_opt_type op = kClauses[cell % 7];
    const auto col_col = ColCol(d1, d2, d3, op);
    const auto col_const = ColConst(d1, d2, d3, op);
    ASSERT_NE(col_col, nullptr);
    const std::vector<ub8> &xs = edges[cell / 700], &ys = edges[cell / 70 % 10];
    const size_t nx = xs.size(), rows = nx * ys.size();
    const size_t w1 = Width(d1), w2 = Width(d2), w3 = Width(d3);
    for (const bool flag : {false, true}) {
      SCOPED_TRACE(testing::Message() << "cell " << cell << " flag " << flag);
      const ub4 start = static_cast<ub4>(rng.Below(64));
      std::vector<ub1> bits((rows + start) / 8 + 2);
      for (ub1 &b : bits) b = static_cast<ub1>(rng.Next() & rng.Next());  // a quarter NULL
      TileCall all(rows, rows, rows, w1, w2, w3, flag, start, bits);
      for (size_t j = 0; j < ys.size(); ++j)
        for (size_t i = 0; i < nx; ++i) {
          Put(all.a.data() + 1 + (j * nx + i) * w1, xs[i], w1);
          Put(all.b.data() + 1 + (j * nx + i) * w2, ys[j], w2);
        }
      const ub1 all_status = col_col(&all.c1, &all.c2, nullptr, &all.o, static_cast<ub4>(rows));
      ub1 want_status = OK;
      TileCall one(nx, nx, nx, w1, w2, w3, flag, 0, bits),
          cst(nx, 1, nx, w1, w2, w3, flag, 0, bits);
      for (size_t i = 0; i < nx; ++i) {
        Put(one.a.data() + 1 + i * w1, xs[i], w1);
        Put(cst.a.data() + 1 + i * w1, xs[i], w1);
      }
      for (size_t j = 0; j < ys.size(); ++j) {
        const ub4 block_start = static_cast<ub4>(start + j * nx);
        one.Reset(block_start, bits);
        cst.Reset(block_start, bits);
        for (size_t i = 0; i < nx; ++i) Put(one.b.data() + 1 + i * w2, ys[j], w2);
        Put(cst.b.data() + 1, ys[j], w2);
        const ub1 st = col_const(&cst.c1, &cst.c2, nullptr, &cst.o, static_cast<ub4>(nx));
        ASSERT_EQ(col_col(&one.c1, &one.c2, nullptr, &one.o, static_cast<ub4>(nx)), st)
            << "y " << std::hex << ys[j];
        ASSERT_TRUE(one.out == cst.out) << "y " << std::hex << ys[j];
        ASSERT_TRUE(one.nulls == cst.nulls) << "y " << std::hex << ys[j];
        // Out of range outranks a zero divisor met in another row.
        if (st != OK && want_status != OOR) want_status = st;
        if (st != ERR) {
          ASSERT_EQ(0, memcmp(all.out.data() + 1 + j * nx * w3, cst.out.data() + 1, nx * w3))
              << "y " << std::hex << ys[j];
        }
        for (ub4 i = 0; flag && i < nx; ++i)
          ASSERT_EQ(all.Null(block_start + i), cst.Null(block_start + i))
              << "row " << i << " y " << std::hex << ys[j];
      }
      ASSERT_EQ(all_status, want_status);
      if (want_status == ERR) {
        ASSERT_EQ(all.out, std::vector<ub1>(all.out.size(), 0xa5));
        ASSERT_EQ(all.nulls, bits);
      } else {
        ASSERT_EQ(all.out[0], 0xa5);
        for (size_t g = 1 + rows * w3; g < all.out.size(); ++g) ASSERT_EQ(all.out[g], 0xa5);
      }
    }
  }
}

// The lists and the entry formula; refusing entries; values off the lists.
TEST_F(ColumnColumnArithTest, Table) {
  const vxlmpr_bexpr_col_col_ctx_t *rec = reg_.vxlmpr_bexpr_col_col_ctx;
  for (size_t p = 0; p < 10; ++p) {
    EXPECT_EQ(rec->dtype1_vxlmpr_bexpr_col_col_ctx[p], kTypes[p]);
    EXPECT_EQ(rec->dtype2_vxlmpr_bexpr_col_col_ctx[p], kTypes[p]);
    EXPECT_EQ(rec->dtype3_vxlmpr_bexpr_col_col_ctx[p], kTypes[p]);
  }
  for (size_t p = 0; p < 7; ++p) EXPECT_EQ(rec->clause_vxlmpr_bexpr_col_col_ctx[p], kClauses[p]);
  struct Entry {
    size_t index;
    vxlmpr_dtype d1, d2, d3;
    vxloqc_opt_type op;
    bool refuses;
  };
  for (const Entry &e :
       {Entry{0, UB1, UB1, UB1, ADD, false}, Entry{1, UB1, UB1, UB1, SUB, false},
        Entry{2, UB1, UB1, UB1, MUL, false}, Entry{7, UB1, UB1, UB2, ADD, false},
        Entry{56, UB1, UB1, FLT, ADD, false}, Entry{560, UB1, FLT, UB1, ADD, true},
        Entry{4322, SB4, UB2, SB8, DIV, false}, Entry{5600, FLT, UB1, UB1, ADD, true},
        Entry{6999, DBL, DBL, DBL, LST, false}}) {
    SCOPED_TRACE(e.index);
    const vxlmpr_bexpr_col_col_fp fn = ColCol(e.d1, e.d2, e.d3, e.op);
    EXPECT_EQ(fn, rec->fp_vxlmpr_bexpr_col_col_ctx[e.index]);
    // A refusing entry returns ERROR for any row count and leaves output and NULL bits alone.
    ub8 x[4] = {1, 2, 3, 4}, y[4] = {5, 6, 7, 8}, out[4] = {9, 9, 9, 9};
    ub1 bits[2] = {0x0f, 0xf0};
    vxlmqx_col_t c1{}, c2{}, o{};
    c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(x);
    c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(y);
    o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
    o.has_nulls_vxlmqx_col = TRUE;
    o.nullbitvec_startidx_vxlmqx_col = 3;
    o.nullbitvec_vxlmqx_col = bits + 2;
    for (ub4 n : {0u, 1u, 4u}) {
      if (!e.refuses && n != 0) continue;
      EXPECT_EQ(fn(&c1, &c2, nullptr, &o, n), e.refuses ? ERR : OK) << n;
      EXPECT_EQ(out[0], 9u);
      EXPECT_EQ(out[3], 9u);
      EXPECT_EQ(bits[0], 0x0f);
      EXPECT_EQ(bits[1], 0xf0);
    }
  }
  // Every cell with nrows 0: the refusing ones (an integer output from a floating operand) say
  // ERROR, the computing ones OK without reading a value.
  size_t refusing = 0;
  for (size_t cell = 0; cell < 7000; ++cell) {
    const vxlmpr_dtype d1 = kTypes[cell / 700], d2 = kTypes[cell / 70 % 10],
                       d3 = kTypes[cell / 7 % 10];
    vxlmqx_col_t c1{}, c2{}, o{};
    const ub1 st = ColCol(d1, d2, d3, kClauses[cell % 7])(&c1, &c2, nullptr, &o, 0);
    const bool refuses = d3 <= SB8 && (d1 >= FLT || d2 >= FLT);
    EXPECT_EQ(st, refuses ? ERR : OK) << cell;
    refusing += refuses ? 1 : 0;
  }
  EXPECT_EQ(refusing, 2016u);
  // Values off the lists find nothing; no registry, no table.
  EXPECT_EQ(ColCol(VXLMPR_DTYPE_DSB16, UB1, UB1, ADD), nullptr);
  EXPECT_EQ(ColCol(UB1, VXLMPR_DTYPE_DSB32, UB1, ADD), nullptr);
  EXPECT_EQ(ColCol(UB1, UB1, VXLMPR_DTYPE_DICT_4_0, ADD), nullptr);
  EXPECT_EQ(ColCol(UB1, UB1, UB1, VXLOQC_OPT_TYPE_MIN), nullptr);
  EXPECT_EQ(ColCol(UB1, UB1, UB1, VXLOQC_OPT_TYPE_STRCMP), nullptr);
  EXPECT_EQ(ColCol(UB1, UB1, UB1, VXLOQC_OPT_TYPE_AND), nullptr);
  EXPECT_EQ(vxlmpr_bexpr_col_col_fp_get(nullptr, UB1, UB1, UB1, ADD), nullptr);
}

TEST_F(ColumnColumnArithTest, IntegerAddSubMul) {
  RunColColRows(
      reg_,
      {
          // ADD and SUB with overflow detection.
          {UB1, UB1, UB1, SUB, 3, 5, 254, OOR},
          {UB1, UB1, UB1, SUB, 5, 3, 2, OK},
          {UB1, UB1, UB8, SUB, 0, 1, kM1, OOR},
          {UB4, UB4, SB4, SUB, 0, 4294967295u, 1, OOR},
          {UB4, UB4, SB4, SUB, 4294967295u, P2(31), 2147483647, OK},
          {UB1, UB1, SB1, ADD, 100, 100, S(-56), OOR},
          {UB2, SB4, UB1, ADD, 10, S(-20), 246, OOR},
          {UB2, SB4, UB1, ADD, 60000, S(-59800), 200, OK},
          {UB2, SB4, UB1, ADD, 300, 0, 44, OOR},
          {UB1, SB1, UB1, SUB, 127, S(-128), 255, OK},
          {UB1, SB1, UB1, SUB, 255, S(-1), 0, OOR},
          {UB8, SB8, SB8, SUB, 0, P2(63), P2(63), OOR},
          {UB8, SB8, SB8, SUB, 10000000000000000000u, 1000000000000000000, 9000000000000000000, OK},
          {UB8, SB8, UB8, ADD, 5, S(-7), kM1 - 1, OOR},
          {UB8, SB8, UB8, ADD, kM1, S(-1), kM1 - 1, OK},
          {SB8, UB8, SB8, SUB, S(-1), kM1, 0, OOR},
          {UB4, SB8, SB8, ADD, 4294967295u, P2(63) - 1, S(-9223372032559808514), OOR},
          {UB8, SB8, SB8, SUB, kM1, P2(63), P2(63) - 1, OOR},
          {SB8, UB8, SB8, SUB, P2(63), kM1, P2(63) + 1, OOR},
          {UB1, UB1, UB1, ADD, 255, 0, 255, OK},
          {UB1, UB1, UB1, ADD, 255, 1, 0, OOR},
          {UB1, SB2, SB2, ADD, 0, S(-32768), S(-32768), OK},
          {UB1, SB2, SB2, ADD, 1, 32766, 32767, OK},
          {UB1, SB2, SB2, ADD, 1, 32767, S(-32768), OOR},
          {UB8, SB8, UB8, ADD, kM1, 0, kM1, OK},
          // Plain (no test) ADD, SUB, MUL.
          {UB2, UB2, UB4, MUL, 65535, 65535, 4294836225u, OK},
          {UB4, UB4, SB8, SUB, 0, 4294967295u, S(-4294967295), OK},
          {SB1, SB1, SB2, ADD, S(-128), S(-128), S(-256), OK},
          // MUL with overflow detection.
          {UB1, UB1, UB1, MUL, 16, 16, 0, OOR},
          {UB1, UB1, UB1, MUL, 15, 17, 255, OK},
          {UB1, UB1, SB1, MUL, 12, 11, S(-124), OOR},
          {UB2, UB2, SB4, MUL, 46340, 46340, 2147395600, OK},
          {UB2, UB2, SB4, MUL, 46341, 46341, S(-2147479015), OOR},
          {UB1, SB1, UB1, MUL, 3, S(-1), 253, OOR},
          {UB1, SB1, UB1, MUL, 0, S(-128), 0, OK},
          {UB2, SB2, SB4, MUL, 65535, S(-32768), S(-2147450880), OK},
          {UB4, SB4, SB4, MUL, 2, S(-1073741824), S(-2147483648), OK},
          {UB4, SB4, SB4, MUL, 2, 1073741824, S(-2147483648), OOR},
          {UB4, UB4, SB8, MUL, 4294967295u, 4294967295u, S(-8589934591), OOR},
          {UB8, UB8, UB8, MUL, 4294967295u, 4294967297u, kM1, OK},
          {UB8, UB8, UB8, MUL, P2(32), P2(32), 0, OOR},
          {UB8, SB8, SB8, MUL, P2(63), S(-1), P2(63), OK},
          {UB8, SB8, SB8, MUL, P2(63), 1, P2(63), OOR},
          {UB8, SB8, UB8, MUL, 2, S(-1), kM1 - 1, OOR},
          {SB8, UB8, SB8, MUL, S(-1), P2(63), P2(63), OK},
          {SB8, SB8, SB8, MUL, P2(63), S(-1), P2(63), OOR},
          {SB8, SB8, UB8, MUL, S(-4294967296), S(-2147483648), P2(63), OK},
          {SB8, SB8, UB8, MUL, S(-1), 1, kM1, OOR},
          {SB1, SB1, UB2, MUL, S(-128), S(-128), 16384, OK},
          {SB1, SB1, UB2, MUL, S(-128), 1, 65408, OOR},
          {UB1, SB8, UB8, MUL, 0, S(-1), 0, OK},
          {UB1, SB8, UB8, MUL, 255, S(-1), S(-255), OOR},
          {SB1, SB2, UB4, MUL, S(-2), 1, 4294967294u, OOR},
          {SB1, SB2, UB4, MUL, S(-2), S(-1), 2, OK},
          {SB8, SB8, UB8, MUL, P2(63), 1, P2(63), OOR},
          {UB8, UB8, UB8, MUL, kM1, kM1, 1, OOR},
          {UB8, SB8, SB8, MUL, kM1, P2(63), P2(63), OOR},
          {SB8, SB8, SB8, MUL, P2(63), P2(63), 0, OOR},
          {SB8, SB8, UB8, MUL, P2(63), P2(63), 0, OOR},
      });
}

TEST_F(ColumnColumnArithTest, IntegerDivMod) {
  RunColColRows(reg_, {
                          {SB1, UB4, SB1, MOD, S(-7), 2, S(-1), OK},
                          {SB1, UB4, UB1, MOD, S(-7), 2, 255, OK},
                          {SB1, UB4, UB4, MOD, S(-7), 2, 1, OK},
                          {SB1, SB1, SB1, DIV, S(-7), 2, S(-3), OK},
                          {SB1, SB1, SB1, MOD, 7, S(-2), 1, OK},
                          {SB1, SB1, SB1, DIV, S(-128), S(-1), S(-128), OK},
                          {UB4, SB1, SB8, DIV, 4000000000u, S(-1), S(-4000000000), OK},
                          {UB4, SB1, SB4, DIV, 4000000000u, S(-1), 0, OK},
                          {UB4, SB1, UB1, DIV, 4000000000u, S(-1), 0, OK},
                          {UB4, SB1, SB8, MOD, 4000000000u, S(-3), 1, OK},
                          {UB4, SB1, UB4, MOD, 4000000000u, S(-3), 4000000000u, OK},
                          {UB1, SB1, UB1, DIV, 200, S(-1), 56, OK},
                          {UB1, SB1, UB4, DIV, 200, S(-1), 0, OK},
                          {UB1, SB1, SB4, DIV, 200, S(-1), S(-200), OK},
                          {UB1, UB4, SB1, DIV, 100, 4294967295u, S(-100), OK},
                          {UB1, UB4, SB1, MOD, 100, 4294967295u, 0, OK},
                          {UB2, UB2, UB1, DIV, 1000, 300, 3, OK},
                          {UB2, UB2, UB1, MOD, 1000, 300, 100, OK},
                          {UB2, UB1, UB1, DIV, 60000, 1, 96, OK},
                          {UB4, UB4, UB1, DIV, 4000000000u, 3, 85, OK},
                          {UB4, SB8, UB4, DIV, 7, S(-2), 4294967293u, OK},
                          {UB8, SB4, SB4, MOD, 10, S(-3), 10, OK},
                          {SB4, UB4, UB4, DIV, S(-7), 2, P2(31) - 4, OK},
                          {SB8, UB8, SB8, DIV, S(-7), 2, S(-3), OK},
                          {SB8, UB8, UB8, DIV, S(-7), 2, P2(63) - 4, OK},
                          {SB4, SB4, SB8, DIV, S(-2147483648), S(-1), P2(31), OK},
                          {SB4, SB4, UB4, DIV, S(-2147483648), S(-1), 0, OK},
                          {UB4, UB1, UB2, DIV, 4294967295u, 1, 65535, OK},
                          {SB2, SB2, SB2, DIV, S(-32768), S(-1), S(-32768), OK},
                          {SB2, UB1, SB1, DIV, S(-300), 7, S(-42), OK},
                          {SB2, UB1, SB1, MOD, S(-300), 7, S(-6), OK},
                          {UB8, SB1, SB8, DIV, kM1, S(-1), 1, OK},
                          // The signed minimum by -1 in its own width: the negated dividend by
                          // its low bits, out of range; the remainder 0.
                          {SB4, SB4, SB4, DIV, S(-2147483648), S(-1), S(-2147483648), OOR},
                          {SB8, SB8, SB8, DIV, P2(63), S(-1), P2(63), OOR},
                          {SB8, SB8, SB8, MOD, P2(63), S(-1), 0, OK},
                          {SB8, UB8, SB4, DIV, P2(63), kM1, 0, OOR},
                          // A zero divisor, DIV and MOD alike: 0 stored, the row made NULL.
                          {SB4, SB4, SB4, DIV, 7, 0, 0, ZD},
                          {UB8, UB1, UB8, MOD, kM1, 0, 0, ZD},
                      });
}

TEST_F(ColumnColumnArithTest, GreatestLeastOfIntegers) {
  struct Row {
    vxlmpr_dtype d1, d2, d3;
    ub8 x, y, greatest, least;
  };
  const Row rows[] = {
      {UB1, SB1, SB2, 200, S(-100), 200, S(-100)},
      {SB2, SB1, SB8, S(-5), S(-3), S(-3), S(-5)},
      {UB1, SB8, UB2, 5, 5, 5, 5},
      {UB1, UB1, SB1, 200, 100, 100, S(-56)},
      {UB1, UB1, SB1, 5, 200, S(-56), 5},
      {UB1, SB4, UB1, 5, 300, 44, 5},
      {UB1, SB4, UB1, 200, S(-1), 200, 255},
      {UB4, SB8, UB2, P2(16) + 1, 2, 2, 1},
      {UB8, SB8, SB8, P2(63), 0, 0, P2(63)},
      {SB8, SB8, SB1, S(-129), 0, 127, 0},
      {SB1, SB1, UB2, S(-1), 3, 65535, 3},
      {SB1, SB1, UB2, 3, S(-1), 3, 65535},
      {SB1, UB8, SB8, 3, P2(63), P2(63), 3},
      {UB4, SB4, UB4, 7, S(-1), 4294967295u, 7},
      {UB4, SB8, UB4, 7, S(-1), 7, 4294967295u},
      {UB8, SB1, UB8, 10, S(-1), kM1, 10},
      {UB1, UB4, SB1, 255, 7, S(-1), 7},
      {SB4, UB4, SB4, S(-1), 5, S(-1), 5},
      {SB8, UB4, SB4, P2(32) + 5, 6, 6, 5},
  };
  std::vector<ColColCase> cases;
  for (const Row &r : rows) {
    cases.push_back({r.d1, r.d2, r.d3, GRT, r.x, r.y, r.greatest, OK});
    cases.push_back({r.d1, r.d2, r.d3, LST, r.x, r.y, r.least, OK});
  }
  RunColColRows(reg_, cases);
}

TEST_F(ColumnColumnArithTest, FloatingOperations) {
  const double flt_max = std::numeric_limits<float>::max();
  const double inf = std::numeric_limits<double>::infinity(), nan = NAN;
  RunColColRows(
      reg_,
      {
          // A non-finite ADD in a NULL row is not reported, as SUB and MUL (RunColColRows' NULL
          // run).
          {FLT, FLT, FLT, ADD, F32(3e38f), F32(3e38f), F32(INFINITY), OOR},
          {FLT, FLT, FLT, SUB, F32(3e38f), F32(-3e38f), F32(INFINITY), OOR},
          {UB4, DBL, FLT, ADD, 1, F64(3.5e38), F32(INFINITY), OOR},
          {UB1, DBL, FLT, ADD, 0, F64(flt_max), F32(static_cast<float>(flt_max)), OK},
          {DBL, DBL, FLT, ADD, F64(1e300), F64(-1e300), F32(INFINITY), OOR},
          {DBL, DBL, DBL, ADD, F64(1e300), F64(-1e300), F64(0.0), OK},
          {UB4, DBL, FLT, ADD, P2(24) + 1, F64(1.0), F32(16777216.0f), OK},
          {UB4, DBL, DBL, ADD, P2(24) + 1, F64(1.0), F64(16777218.0), OK},
          {UB1, FLT, FLT, ADD, 1, F32(NAN), F32(NAN), OOR},
          {DBL, DBL, DBL, SUB, F64(inf), F64(inf), F64(nan), OOR},
          {UB8, UB8, FLT, MUL, kM1, kM1, F32(INFINITY), OOR},
          {UB8, UB8, DBL, MUL, kM1, kM1, F64(std::ldexp(1.0, 128)), OK},
          {FLT, FLT, FLT, MUL, F32(0.0f), F32(INFINITY), F32(NAN), OOR},
          {UB1, DBL, DBL, MUL, 0, F64(inf), F64(nan), OOR},
          {FLT, FLT, FLT, MUL, F32(1e-30f), F32(1e-30f), F32(0.0f), OK},
          {UB1, UB1, FLT, DIV, 7, 2, F32(3.5f), OK},
          {UB4, DBL, FLT, DIV, 3, F64(0.9), F32(static_cast<float>(3 / 0.9)), OK},
          {UB4, DBL, FLT, DIV, 3, F64(0.5), F32(6.0f), OK},
          {UB1, DBL, FLT, DIV, 1, F64(1e-50), F32(INFINITY), OK},
          {DBL, DBL, FLT, DIV, F64(1e300), F64(1e290), F32(INFINITY), OK},
          {DBL, DBL, DBL, DIV, F64(1e300), F64(1e290), F64(1e300 / 1e290), OK},
          {FLT, FLT, FLT, DIV, F32(1e30f), F32(1e-30f), F32(INFINITY), OK},
          {DBL, UB1, FLT, DIV, F64(1e39), 7, F32(INFINITY), OK},
          {SB4, DBL, FLT, DIV, 5, F64(nan), F32(NAN), OK},
          {FLT, FLT, FLT, DIV, F32(INFINITY), F32(INFINITY), F32(NAN), OK},
          {UB4, UB4, FLT, DIV, P2(24) + 1, P2(24) + 1, F32(1.0f), OK},
          {SB4, DBL, DBL, DIV, 7, F64(-0.0), F64(0.0), ZD},
          {UB1, FLT, FLT, MOD, 5, F32(-0.0f), F32(0.0f), ZD},
          {SB4, SB4, DBL, MOD, S(-7), 3, F64(-1.0), OK},
          {SB4, SB4, DBL, MOD, 7, S(-3), F64(1.0), OK},
          {SB4, SB4, DBL, MOD, S(-7), S(-3), F64(-1.0), OK},
          {SB4, SB4, DBL, MOD, S(-6), 3, F64(-0.0), OK},
          {DBL, UB1, FLT, MOD, F64(-5.5), 2, F32(-1.5f), OK},
          {FLT, DBL, DBL, MOD, F32(5.0f), F64(inf), F64(5.0), OK},
          {DBL, UB1, DBL, MOD, F64(inf), 3, F64(nan), OK},
          {UB1, FLT, FLT, MOD, 1, F32(NAN), F32(NAN), OK},
          {UB4, UB1, FLT, MOD, P2(24) + 1, 2, F32(1.0f), OK},
          {SB8, UB1, DBL, MOD, P2(53) + 1, 2, F64(0.0), OK},
          {DBL, UB1, FLT, MOD, F64(1e39), 7, F32(static_cast<float>(std::fmod(1e39, 7.0))), OK},
          // GREATEST and LEAST: ties and NaN go to the second operand.
          {FLT, FLT, FLT, GRT, F32(NAN), F32(1.0f), F32(1.0f), OK},
          {FLT, FLT, FLT, GRT, F32(1.0f), F32(NAN), F32(NAN), OK},
          {DBL, DBL, DBL, LST, F64(nan), F64(1.0), F64(1.0), OK},
          {DBL, DBL, DBL, LST, F64(1.0), F64(nan), F64(nan), OK},
          {FLT, FLT, FLT, GRT, F32(INFINITY), F32(NAN), F32(NAN), OK},
          {DBL, DBL, FLT, GRT, F64(nan), F64(1.0), F32(1.0f), OK},
          {UB1, DBL, FLT, GRT, 0, F64(nan), F32(NAN), OK},
          {FLT, SB8, DBL, GRT, F32(NAN), 7, F64(7.0), OK},
          {DBL, DBL, DBL, GRT, F64(-0.0), F64(0.0), F64(0.0), OK},
          {DBL, DBL, DBL, GRT, F64(0.0), F64(-0.0), F64(-0.0), OK},
      });
}

// Rows after a reporting row are written; a NULL start index that is no multiple of 8 places
// each row's bit; the columns are read row by row (each row its own divisor).
TEST_F(ColumnColumnArithTest, RowsAfterAReportAndNullBitPositions) {
  sb4 x[10] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
  sb4 y[10] = {1, 0, 3, 0, 5, 0, 7, 8, 0, 10};
  sb4 out[10];
  ub1 bits[4] = {};
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(x);
  c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(y);
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
  o.has_nulls_vxlmqx_col = TRUE;
  o.nullbitvec_startidx_vxlmqx_col = 13;
  o.nullbitvec_vxlmqx_col = bits + 4;
  vxlmqxra2_bv_bitset(bits + 4, 13 + 3);  // row 3 NULL already
  EXPECT_EQ(ColCol(SB4, SB4, SB4, DIV)(&c1, &c2, nullptr, &o, 10), ZD);
  const sb4 want[10] = {10, 0, 10, 0, 10, 0, 10, 10, 0, 10};
  for (ub4 i = 0; i < 10; ++i) {
    EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_EQ(vxlmqxra2_bv_bittest(bits + 4, 13 + i), y[i] == 0) << i;
  }
  for (ub4 b = 0; b < 32; ++b)
    if (b < 13 || b >= 23) {
      EXPECT_FALSE(vxlmqxra2_bv_bittest(bits + 4, b)) << b;
    }
  // With every zero-divisor row NULL now, nothing reports; with the flag clear, the same call
  // reports and reads no bit (the vector pointer is null).
  EXPECT_EQ(ColCol(SB4, SB4, SB4, MOD)(&c1, &c2, nullptr, &o, 10), OK);
  o.has_nulls_vxlmqx_col = FALSE;
  o.nullbitvec_vxlmqx_col = nullptr;
  EXPECT_EQ(ColCol(SB4, SB4, SB4, MOD)(&c1, &c2, nullptr, &o, 10), ZD);
  // An overflow in row 0 and rows after it: all written, OUT_OF_RANGE.
  ub1 a[3] = {200, 1, 2}, b[3] = {100, 2, 3}, r[3];
  c1.data_vxlmqx_col = a;
  c2.data_vxlmqx_col = b;
  o.data_vxlmqx_col = r;
  EXPECT_EQ(ColCol(UB1, UB1, UB1, ADD)(&c1, &c2, nullptr, &o, 3), OOR);
  EXPECT_EQ(r[0], 44);
  EXPECT_EQ(r[1], 3);
  EXPECT_EQ(r[2], 5);
}

// ---- Checked ADD, SUB and MUL by a constant over 64-row blocks ----

// Operand values of one call: pairs drawn so that the exact ADD, SUB or MUL fits the result type
// (clean) or not (overflow), from both types' edge values and from random bits; a constant
// operand keeps its one value in every pair. Products are exact in 128 bits for the cells below
// (none multiplies two 64-bit unsigned types).
struct BlockRows {
  vxlmpr_dtype d1, d2, d3;
  vxloqc_opt_type op;
  std::vector<ub8> e1 = Edges(d1), e2 = Edges(d2);
  bool const_a = false, const_b = false;
  ub8 ca = 0, cb = 0;

  __int128 Exact(ub8 x, ub8 y) const {
    const __int128 a = ValueOf(x, d1), b = ValueOf(y, d2);
    return op == ADD ? a + b : op == SUB ? a - b : a * b;
  }
  ub8 Draw(vxltest::SplitMix64 &rng, vxlmpr_dtype t, const std::vector<ub8> &edges) const {
    const ub8 v = rng.Below(2) != 0 ? edges[rng.Below(edges.size())] : rng.Next() >> rng.Below(64);
    return v & Mask(t);
  }
  // A pair whose result fits d3 exactly when `overflow` is false; false when none was found.
  bool Pair(vxltest::SplitMix64 &rng, bool overflow, ub8 &x, ub8 &y) const {
    for (int tries = 0; tries < 4000; ++tries) {
      x = const_a ? ca : Draw(rng, d1, e1);
      y = const_b ? cb : Draw(rng, d2, e2);
      if (Fits(Exact(x, y), d3) != overflow) return true;
    }
    return false;
  }
  // The call's result placed over the first operand (in_place 1), the second (2) or beside them.
  static ub1 *PlaceResult(TileCall &call, int in_place) {
    call.o.data_vxlmqx_col = in_place == 1   ? call.c1.data_vxlmqx_col
                             : in_place == 2 ? call.c2.data_vxlmqx_col
                                             : call.o.data_vxlmqx_col;
    return call.o.data_vxlmqx_col;
  }
  // Every row of result is the exact result of its pair wrapped to d3.
  void ExpectWrapped(const ub1 *result, const std::vector<ub8> &xs,
                     const std::vector<ub8> &ys) const {
    const size_t w3 = Width(d3);
    for (size_t i = 0; i < xs.size(); ++i) {
      ub8 got = 0;
      memcpy(&got, result + i * w3, w3);
      const ub8 want = static_cast<ub8>(Exact(xs[i], ys[i])) & Mask(d3);
      ASSERT_EQ(got, want) << "row " << i << " x " << std::hex << xs[i] << " y " << ys[i];
    }
  }
};

// Every cell of a checked ADD or SUB that a row can overflow, and of a checked MUL of a column by
// a constant, whatever loop runs it: operands that fit the result (the 64-row block path), an
// operand that does not (the row loop), mixed widths, a constant on either side; the multiply
// also by -1, whose range of columns that fit leaves out the minimum alone. Each call, at row
// counts around the 64-row blocks, holds overflowing rows at the first row, the last row of a
// block, the first of the next, the last row; each is NULL or not, the result's NULL flag on or
// off, and the result may be an operand (in place). Every row must be stored wrapped to the
// result's width, the status must be OUT_OF_RANGE exactly when an overflowing row is not NULL, and
// no NULL bit and no byte outside the result's rows may change.
TEST_F(ColumnColumnArithTest, CheckedArithOverBlocksOfRows) {
  const BlockCell cells[] = {{SB8, SB4, SB8, ADD, kColCol},
                             {SB4, SB8, SB8, SUB, kColCol},
                             {SB8, SB8, SB8, ADD, kColCol},
                             {SB8, SB8, SB8, SUB, kColCol},
                             {SB8, SB1, SB8, SUB, kColCol},
                             {UB4, SB8, SB8, ADD, kColCol},
                             {SB4, SB4, SB4, ADD, kColCol},
                             {SB4, SB2, SB4, SUB, kColCol},
                             {SB2, UB1, SB2, ADD, kColCol},
                             {SB1, SB1, SB1, SUB, kColCol},
                             {UB8, UB4, UB8, ADD, kColCol},
                             {UB8, UB8, UB8, SUB, kColCol},
                             {UB4, UB4, UB4, SUB, kColCol},
                             {UB1, UB1, UB1, ADD, kColCol},
                             {UB2, UB1, UB2, SUB, kColCol},
                             // Operands that do not fit the result.
                             {UB8, SB8, SB8, ADD, kColCol},
                             {SB4, SB4, UB4, SUB, kColCol},
                             {SB8, SB8, SB4, ADD, kColCol},
                             {SB8, SB4, SB8, ADD, kColConst},
                             {SB8, SB8, SB8, SUB, kConstCol},
                             {SB4, SB4, SB4, ADD, kConstCol},
                             {UB8, UB8, UB8, SUB, kColConst},
                             {SB4, SB8, SB8, SUB, kConstCol},
                             {SB8, SB8, SB8, MUL, kColConst},
                             {SB8, SB8, SB8, MUL, kConstCol},
                             {SB4, SB8, SB8, MUL, kColConst},
                             {SB8, UB4, SB8, MUL, kColConst},
                             {SB4, SB4, SB4, MUL, kConstCol},
                             {SB2, SB1, SB2, MUL, kColConst},
                             {UB4, UB4, UB4, MUL, kColConst},
                             {UB1, UB1, UB1, MUL, kConstCol},
                             {SB8, SB8, SB8, MUL, kColConst, true},
                             {SB1, SB1, SB1, MUL, kConstCol, true},
                             // Operands that do not fit the result: the row loop.
                             {SB8, SB8, SB4, MUL, kColConst},
                             {UB4, SB4, SB4, MUL, kConstCol}};
  vxltest::SplitMix64 rng(0xB10C4B10ULL);
  for (const BlockCell &cell : cells) {
    const auto fn = BlockKernel(cell);
    ASSERT_NE(fn, nullptr);
    const size_t w1 = Width(cell.d1), w2 = Width(cell.d2), w3 = Width(cell.d3);
    BlockRows pairs{cell.d1, cell.d2, cell.d3, cell.op};
    // A constant is an operand of some overflowing pair.
    ASSERT_TRUE(pairs.Pair(rng, true, pairs.ca, pairs.cb));
    if (cell.minus_one) pairs.ca = pairs.cb = ~ub8{0};
    pairs.const_a = cell.form == kConstCol;
    pairs.const_b = cell.form == kColConst;
    for (const ub4 n : {0u, 1u, 63u, 64u, 65u, 200u}) {
      for (const std::vector<ub4> &rows :
           std::vector<std::vector<ub4>>{{}, {0}, {63}, {64}, {n - 1}, {0, 63, 64, n - 1}}) {
        std::vector<ub4> overflow;  // the rows below n, ascending
        for (const ub4 i : rows)
          if (i < n && (overflow.empty() || i > overflow.back())) overflow.push_back(i);
        if (overflow.size() != rows.size()) continue;
        // The overflowing rows not NULL, all NULL, or all NULL but the last.
        for (const int null_rows : {0, 1, 2}) {
          for (const int in_place : {0, 1, 2}) {  // no, over the first operand, over the second
            if ((in_place == 1 && (pairs.const_a || cell.d1 != cell.d3)) ||
                (in_place == 2 && (pairs.const_b || cell.d2 != cell.d3)))
              continue;
            for (const bool flag : {true, false}) {
              SCOPED_TRACE(testing::Message()
                           << "cell " << cell.d1 << " " << cell.d2 << " " << cell.d3 << " op "
                           << cell.op << " form " << cell.form << " n " << n << " overflowing rows "
                           << testing::PrintToString(overflow) << " NULL " << null_rows
                           << " in place " << in_place << " flag " << flag);
              const ub4 start = static_cast<ub4>(rng.Below(64));
              std::vector<ub1> bits((n + start) / 8 + 2);
              for (ub1 &b : bits) b = static_cast<ub1>(rng.Next() & rng.Next());
              TileCall call(pairs.const_a ? 1 : n, pairs.const_b ? 1 : n, n, w1, w2, w3, flag,
                            start, bits);
              std::vector<ub8> xs(n), ys(n);
              for (ub4 i = 0; i < n; ++i) {
                const bool over = std::find(overflow.begin(), overflow.end(), i) != overflow.end();
                ASSERT_TRUE(pairs.Pair(rng, over, xs[i], ys[i]));
                if (over) {
                  const bool null = null_rows == 1 || (null_rows == 2 && i != overflow.back());
                  ub1 &byte = call.nulls[call.nulls.size() - 1 - (start + i) / 8];
                  byte = static_cast<ub1>(null ? byte | (1u << ((start + i) % 8))
                                               : byte & ~(1u << ((start + i) % 8)));
                }
                if (!pairs.const_a) Put(call.a.data() + 1 + i * w1, xs[i], w1);
                if (!pairs.const_b) Put(call.b.data() + 1 + i * w2, ys[i], w2);
              }
              if (pairs.const_a) Put(call.a.data() + 1, pairs.ca, w1);
              if (pairs.const_b) Put(call.b.data() + 1, pairs.cb, w2);
              const std::vector<ub1> nulls_before = call.nulls;
              bool counts = false;
              for (ub4 i = 0; i < n; ++i)
                counts |=
                    !Fits(pairs.Exact(xs[i], ys[i]), cell.d3) && !(flag && call.Null(start + i));
              const ub1 *result = BlockRows::PlaceResult(call, in_place);
              ASSERT_EQ(fn(&call.c1, &call.c2, nullptr, &call.o, n), counts ? OOR : OK);
              ASSERT_NO_FATAL_FAILURE(pairs.ExpectWrapped(result, xs, ys));
              ASSERT_EQ(call.nulls, nulls_before);
              if (in_place == 0) {
                ASSERT_EQ(call.out[0], 0xa5);
                for (size_t g = 1 + size_t{n} * w3; g < call.out.size(); ++g)
                  ASSERT_EQ(call.out[g], 0xa5);
              } else {
                ASSERT_EQ(call.out, std::vector<ub1>(call.out.size(), 0xa5));
              }
            }
          }
        }
      }
    }
  }
}

TEST_F(ColumnColumnArithTest, KernelsAllocateNothing) {
  std::vector<sb8> x(8192, 3), y(8192, 0), out(8192);
  std::vector<ub1> bits(8192 / 8 + 2);
  vxlmqx_col_t c1{}, c2{}, o{};
  c1.data_vxlmqx_col = reinterpret_cast<ub1 *>(x.data());
  c2.data_vxlmqx_col = reinterpret_cast<ub1 *>(y.data());
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
  o.has_nulls_vxlmqx_col = TRUE;
  o.nullbitvec_vxlmqx_col = bits.data() + bits.size();
  const size_t n = vxltest::AllocationsDuring([&] {
    for (vxloqc_opt_type op : kClauses)
      for (vxlmpr_dtype d3 : {SB8, DBL}) ColCol(SB8, SB8, d3, op)(&c1, &c2, nullptr, &o, 8192);
  });
  EXPECT_EQ(n, 0u);
}

// A checked 64-bit MUL of a column by a constant: a constant and column values of 32 bits take
// a multiply of 32-bit halves, anything wider the full product. Constants on both sides of the
// 32-bit limits; columns of 32-bit values (their limits among them) over five blocks and a few
// rows, with one wider value (whose product may overflow) in the first block, a middle one, the
// last one or the rows after the blocks, so that a call starts on the halves and goes on with
// the full product; the result beside the operands or over them. Every row must be stored
// wrapped and the status be OUT_OF_RANGE exactly when a product leaves the result.
TEST_F(ColumnColumnArithTest, CheckedMulOfThirtyTwoBitValuesAndAWiderOne) {
  const BlockCell cells[] = {{SB8, SB8, SB8, MUL, kColConst}, {SB8, SB8, SB8, MUL, kConstCol},
                             {SB4, SB8, SB8, MUL, kColConst}, {SB8, UB4, SB8, MUL, kColConst},
                             {UB8, UB8, UB8, MUL, kColConst}, {UB4, UB8, UB8, MUL, kColConst}};
  const sb8 i32min = INT32_MIN, i32max = INT32_MAX;
  const std::vector<ub8> signed_constants = {0,
                                             1,
                                             3,
                                             static_cast<ub8>(sb8{-3}),
                                             ~ub8{0},
                                             static_cast<ub8>(i32max),
                                             static_cast<ub8>(i32min),
                                             ub8{1} << 31,
                                             static_cast<ub8>(i32min - 1),
                                             ub8{1} << 40};
  const std::vector<ub8> unsigned_constants = {0, 3, 0xFFFFFFFFu, ub8{1} << 32};
  const std::vector<ub8> signed_wide = {ub8{1} << 31, static_cast<ub8>(i32min - 1),
                                        (ub8{1} << 33) + 5, static_cast<ub8>(-(sb8{1} << 35)),
                                        static_cast<ub8>(INT64_MAX)};
  const std::vector<ub8> unsigned_wide = {ub8{1} << 32, (ub8{1} << 40) + 7, ~ub8{0}};
  constexpr ub4 n = 5 * 64 + 7;
  vxltest::SplitMix64 rng(0x3232B10CULL);
  for (const BlockCell &cell : cells) {
    const bool const_a = cell.form == kConstCol;
    const vxlmpr_dtype dcol = const_a ? cell.d2 : cell.d1, dconst = const_a ? cell.d1 : cell.d2;
    const auto fn = BlockKernel(cell);
    ASSERT_NE(fn, nullptr);
    const bool is_signed = dcol >= SB1;
    const size_t w1 = Width(cell.d1), w2 = Width(cell.d2), w3 = Width(cell.d3);
    for (const ub8 c : dconst >= SB1 ? signed_constants : unsigned_constants) {
      if ((c & Mask(dconst)) != c) continue;  // not a value of the constant's type
      for (const sb8 wide_row : {sb8{-1}, sb8{5}, sb8{130}, sb8{319}, sb8{323}}) {
        for (const ub8 wide : is_signed ? signed_wide : unsigned_wide) {
          if (wide_row < 0 && wide != (is_signed ? signed_wide : unsigned_wide)[0]) continue;
          for (const bool in_place : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "cell " << cell.d1 << " " << cell.d2 << " " << cell.d3 << " form "
                         << cell.form << " constant " << std::hex << c << " wide row " << std::dec
                         << wide_row << " wide " << std::hex << wide << " in place " << in_place);
            TileCall call(const_a ? 1 : n, const_a ? n : 1, n, w1, w2, w3, false, 0, {0});
            std::vector<ub8> col(n);
            for (ub4 i = 0; i < n; ++i) {
              // The 32-bit limits, then random 32-bit values.
              const ub8 r = rng.Next();
              col[i] = is_signed
                           ? static_cast<ub8>(i == 0   ? i32min
                                              : i == 1 ? i32max
                                                       : static_cast<sb8>(static_cast<sb4>(r)))
                           : (i == 1 ? 0xFFFFFFFFu : r & 0xFFFFFFFFu);
              col[i] &= Mask(dcol);
            }
            if (wide_row >= 0 && Width(dcol) == 8) col[static_cast<ub4>(wide_row)] = wide;
            bool over = false;
            for (ub4 i = 0; i < n; ++i) {
              Put((const_a ? call.b : call.a).data() + 1 + i * Width(dcol), col[i], Width(dcol));
              const __int128 exact = ValueOf(col[i], dcol) * ValueOf(c, dconst);
              over |= !Fits(exact, cell.d3);
            }
            Put((const_a ? call.a : call.b).data() + 1, c, Width(dconst));
            ub1 *result = call.o.data_vxlmqx_col;
            if (in_place && dcol == cell.d3) result = (const_a ? call.c2 : call.c1).data_vxlmqx_col;
            call.o.data_vxlmqx_col = result;
            ASSERT_EQ(fn(&call.c1, &call.c2, nullptr, &call.o, n), over ? OOR : OK);
            for (ub4 i = 0; i < n; ++i) {
              ub8 got = 0;
              memcpy(&got, result + i * w3, w3);
              const __int128 exact = ValueOf(col[i], dcol) * ValueOf(c, dconst);
              ASSERT_EQ(got, static_cast<ub8>(exact) & Mask(cell.d3))
                  << "row " << i << " value " << std::hex << col[i];
            }
          }
        }
      }
    }
  }
}

// A checked ADD or SUB whose operands lie within half of the result's range cannot overflow, and
// a call runs its blocks on that test of the operands alone while they do. Columns of such values
// over five blocks and a few rows, with a wider pair whose result still fits, an overflowing pair,
// or both, in the first block, a middle one, the last one or the rows after the blocks; a
// constant on either side; the result beside the operands or over them. Every row must be stored
// wrapped and the status be OUT_OF_RANGE exactly when a result leaves its type.
TEST_F(ColumnColumnArithTest, CheckedAddAndSubWithinHalfTheRangeAndWiderRows) {
  const BlockCell cells[] = {{SB8, SB4, SB8, SUB, kColCol},   {SB8, SB8, SB8, ADD, kColCol},
                             {SB8, SB8, SB8, SUB, kColCol},   {SB4, SB4, SB4, SUB, kColCol},
                             {SB2, SB2, SB2, ADD, kColCol},   {SB1, SB1, SB1, SUB, kColCol},
                             {UB8, UB8, UB8, ADD, kColCol},   {UB2, UB1, UB2, ADD, kColCol},
                             {SB8, SB8, SB8, SUB, kConstCol}, {SB4, SB4, SB4, ADD, kColConst},
                             {UB4, UB4, UB4, ADD, kColConst}, {SB4, SB8, SB8, ADD, kColCol}};
  constexpr ub4 n = 5 * 64 + 7;
  vxltest::SplitMix64 rng(0x4A1F4A1FULL);
  // A value of t within half its range, of random magnitude.
  const auto half = [&rng](vxlmpr_dtype t) {
    const int w = static_cast<int>(8 * Width(t));
    const int top = t >= SB1 ? w - 2 : w - 1;  // the bits a value within half the range has
    const int bits = top - static_cast<int>(rng.Below(static_cast<ub8>(top < 8 ? top : 8)));
    const ub8 m = rng.Next() >> (64 - bits);
    return (t >= SB1 && rng.Below(2) != 0 ? ~m + 1 : m) & Mask(t);
  };
  for (const BlockCell &cell : cells) {
    const auto fn = BlockKernel(cell);
    ASSERT_NE(fn, nullptr);
    const size_t w1 = Width(cell.d1), w2 = Width(cell.d2), w3 = Width(cell.d3);
    BlockRows pairs{cell.d1, cell.d2, cell.d3, cell.op};
    pairs.const_a = cell.form == kConstCol;
    pairs.const_b = cell.form == kColConst;
    pairs.ca = half(cell.d1);
    pairs.cb = half(cell.d2);
    // Whether a pair's operands all lie within half their result's range.
    const auto within = [&](ub8 x, ub8 y) {
      const int w = static_cast<int>(8 * w3);
      const __int128 lo = cell.d3 >= SB1 ? -(__int128{1} << (w - 2)) : 0;
      const __int128 hi = cell.d3 >= SB1 ? __int128{1} << (w - 2) : __int128{1} << (w - 1);
      const __int128 a = ValueOf(x, cell.d1), b = ValueOf(y, cell.d2);
      return a >= lo && a < hi && b >= lo && b < hi;
    };
    for (const sb8 wide_row : {sb8{-1}, sb8{5}, sb8{130}, sb8{319}, sb8{323}}) {
      for (const sb8 over_row : {sb8{-1}, sb8{70}, sb8{200}, sb8{325}}) {
        for (const int in_place : {0, 1, 2}) {  // no, over the first operand, over the second
          if ((in_place == 1 && (pairs.const_a || cell.d1 != cell.d3)) ||
              (in_place == 2 && (pairs.const_b || cell.d2 != cell.d3)))
            continue;
          SCOPED_TRACE(testing::Message()
                       << "cell " << cell.d1 << " " << cell.d2 << " " << cell.d3 << " op "
                       << cell.op << " form " << cell.form << " wide row " << wide_row
                       << " overflowing row " << over_row << " in place " << in_place);
          TileCall call(pairs.const_a ? 1 : n, pairs.const_b ? 1 : n, n, w1, w2, w3, false, 0, {0});
          std::vector<ub8> xs(n), ys(n);
          for (ub4 i = 0; i < n; ++i) {
            xs[i] = pairs.const_a ? pairs.ca : half(cell.d1);
            ys[i] = pairs.const_b ? pairs.cb : half(cell.d2);
            if (static_cast<sb8>(i) == over_row || static_cast<sb8>(i) == wide_row) {
              const bool over = static_cast<sb8>(i) == over_row;
              bool found = false;
              for (int tries = 0; tries < 100 && !found; ++tries)
                found = pairs.Pair(rng, over, xs[i], ys[i]) && !within(xs[i], ys[i]);
              // A constant may leave no such pair (none overflows with a constant 0 added):
              // the row takes a pair whose result fits.
              if (!found) {
                ASSERT_TRUE(pairs.Pair(rng, false, xs[i], ys[i]));
              }
            }
            if (!pairs.const_a) Put(call.a.data() + 1 + i * w1, xs[i], w1);
            if (!pairs.const_b) Put(call.b.data() + 1 + i * w2, ys[i], w2);
          }
          if (pairs.const_a) Put(call.a.data() + 1, pairs.ca, w1);
          if (pairs.const_b) Put(call.b.data() + 1, pairs.cb, w2);
          bool counts = false;
          for (ub4 i = 0; i < n; ++i) counts |= !Fits(pairs.Exact(xs[i], ys[i]), cell.d3);
          const ub1 *result = BlockRows::PlaceResult(call, in_place);
          ASSERT_EQ(fn(&call.c1, &call.c2, nullptr, &call.o, n), counts ? OOR : OK);
          ASSERT_NO_FATAL_FAILURE(pairs.ExpectWrapped(result, xs, ys));
        }
      }
    }
  }
}

}  // namespace

}  // namespace kernels_column_column_arith_test

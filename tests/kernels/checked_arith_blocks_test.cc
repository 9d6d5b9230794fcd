// The overflow-checked integer ADD, SUB and MUL of the three arithmetic families, run 64 rows a
// block: every checked cell of every shape over calls whose overflowing rows sit at each place of
// a block (first row, middle, last, the next block's first, the last rows after the blocks, none),
// NULL or not, the result's NULL flag on or off, the result beside its operands or over one.
// Each call is held to the exact result over the integers (stored wrapped, OUT_OF_RANGE exactly
// when an overflowing row is not NULL, no NULL bit or byte past the rows changed); cells of each
// kind of block test also to the row loop alone (EveryRow without blocks), byte for byte.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/splitmix.h"
#include "arith_test_values.h"
#include "kernel_framework/arithmetic_ops.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_type_traits.h"

namespace kernels_checked_arith_blocks_test {

namespace {

using namespace vxltest::arith;
using vxlmpr_loop::Shape;

constexpr vxlmpr_dtype kInts[] = {UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8};

// The exact result of x op y: its low 64 bits and whether it lies in t.
struct Exact {
  ub8 low;
  bool fits;
};
Exact ExactOf(vxloqc_opt_type op, ub8 x, vxlmpr_dtype d1, ub8 y, vxlmpr_dtype d2, vxlmpr_dtype t) {
  const __int128 a = ValueOf(x, d1), b = ValueOf(y, d2);
  __int128 v;
  bool huge = false;  // beyond 128 bits: two 64-bit unsigned factors
  if (op == ADD)
    v = a + b;
  else if (op == SUB)
    v = a - b;
  else
    huge = __builtin_mul_overflow(a, b, &v);
  const ub8 ua = static_cast<ub8>(a), ub = static_cast<ub8>(b);
  const ub8 low = op == ADD ? ua + ub : op == SUB ? ua - ub : ua * ub;
  return {low, !huge && Fits(v, t)};
}

// A cell of one family: its types, clause and shape.
struct Cell {
  vxlmpr_dtype d1, d2, d3;
  vxloqc_opt_type op;
  Shape shape;
};

using Fn = vxlmpr_bexpr_col_col_fp;

// The row loop alone over the cell's step: the loop every checked cell ran before blocks.
template <vxloqc_opt_type kOp, vxlmpr_dtype kX, vxlmpr_dtype kY, vxlmpr_dtype kT, Shape kShape>
ub1 RowLoop(vxlmqx_col_t *a, vxlmqx_col_t *b, vxlmqx_col_t *, vxlmqx_col_t *o, ub4 n) {
  using vxlmpr_fw::CType;
  return vxlmpr_loop::EveryRow<vxlmpr_arith::CheckedArith<kOp, CType<kT>>, CType<kX>, CType<kY>,
                               CType<kT>, kShape, false>(a->data_vxlmqx_col, b->data_vxlmqx_col, o,
                                                         n);
}

struct RowLoopCell {
  Cell cell;
  Fn fn;
};
template <vxloqc_opt_type kOp, vxlmpr_dtype kX, vxlmpr_dtype kY, vxlmpr_dtype kT, Shape kShape>
constexpr RowLoopCell R() {
  return {{kX, kY, kT, kOp, kShape}, &RowLoop<kOp, kX, kY, kT, kShape>};
}
constexpr Shape CC = Shape::kColCol, CK = Shape::kColConst, KC = Shape::kConstCol;
// Each kind of block: ADD and SUB of operands that fit the result (exact and by halves), a
// multiply by a constant (full and by 32-bit halves), the others of operands of at most 4 bytes
// (computed in 64 bits, signed and unsigned, or in 32); and the cells that keep the row loop (wider
// operands, products into fewer than 8 bytes).
constexpr RowLoopCell kRowLoopCells[] = {
    R<ADD, SB8, SB4, SB8, CC>(), R<SUB, SB8, SB8, SB8, KC>(), R<ADD, UB4, UB4, UB4, CK>(),
    R<MUL, SB8, SB8, SB8, CK>(), R<MUL, SB4, SB4, SB4, KC>(), R<MUL, SB4, SB4, SB4, CC>(),
    R<MUL, UB4, UB4, UB4, CC>(), R<MUL, UB4, UB4, SB8, CC>(), R<MUL, UB2, SB1, UB1, CK>(),
    R<ADD, SB4, SB4, UB4, CC>(), R<SUB, UB4, UB4, UB2, KC>(), R<SUB, SB2, UB4, SB1, CK>(),
    R<MUL, SB8, SB8, SB8, CC>(), R<MUL, UB8, UB8, UB8, CC>(), R<MUL, SB8, UB4, SB4, CK>(),
    R<ADD, SB8, SB8, SB4, CC>(), R<ADD, UB8, SB8, SB8, KC>(), R<SUB, UB8, UB8, SB8, CC>(),
    R<SUB, SB4, UB8, UB8, CK>(), R<MUL, UB4, SB8, UB2, KC>(), R<SUB, UB2, SB2, SB2, CC>(),
    R<ADD, UB1, SB1, SB1, KC>(), R<SUB, SB1, UB2, UB1, CK>(),
};

class CheckedArithBlocks : public ArithFamilies {
 protected:
  Fn Kernel(const Cell &c) const {
    return c.shape == Shape::kColCol     ? ColCol(c.d1, c.d2, c.d3, c.op)
           : c.shape == Shape::kColConst ? ColConst(c.d1, c.d2, c.d3, c.op)
                                         : ConstCol(c.d1, c.d2, c.d3, c.op);
  }
  // Runs the cell's kernel over the calls described at the top; row_loop, when given, runs
  // beside it on copies of each call's buffers.
  void RunCalls(const Cell &cell, Fn row_loop);
};

// The operand values of one cell: pairs whose exact result fits d3 or not, from edge values and
// random bits of every length; a constant operand keeps one value.
struct Pairs {
  const Cell &c;
  std::vector<ub8> e1 = Edges(c.d1), e2 = Edges(c.d2);
  bool const_a = c.shape == Shape::kConstCol, const_b = c.shape == Shape::kColConst;
  ub8 ca = 0, cb = 0;
  vxltest::SplitMix64 &rng;

  ub8 Draw(vxlmpr_dtype t, const std::vector<ub8> &edges) {
    const ub8 v = rng.Below(2) != 0 ? edges[rng.Below(edges.size())] : rng.Next() >> rng.Below(64);
    return v & Mask(t);
  }
  bool Pair(bool overflow, ub8 &x, ub8 &y) {
    for (int tries = 0; tries < 4000; ++tries) {
      x = const_a ? ca : Draw(c.d1, e1);
      y = const_b ? cb : Draw(c.d2, e2);
      if (ExactOf(c.op, x, c.d1, y, c.d2, c.d3).fits != overflow) return true;
    }
    return false;
  }
};

void CheckedArithBlocks::RunCalls(const Cell &cell, Fn row_loop) {
  const Fn fn = Kernel(cell);
  ASSERT_NE(fn, nullptr);
  vxltest::SplitMix64 rng(0xC4EC6ED0ULL ^ (cell.d1 * 1000 + cell.d2 * 100 + cell.d3 * 10 +
                                           static_cast<ub8>(cell.shape) * 7 + cell.op));
  Pairs pairs{cell,
              Edges(cell.d1),
              Edges(cell.d2),
              cell.shape == Shape::kConstCol,
              cell.shape == Shape::kColConst,
              0,
              0,
              rng};
  // A constant that some row overflows with and some does not: an edge value of its type or of
  // the result's (cut to its type), else a drawn one.
  ub8 x, y;
  bool both = !pairs.const_a && !pairs.const_b;
  const vxlmpr_dtype const_type = pairs.const_a ? cell.d1 : cell.d2;
  std::vector<ub8> edges = Edges(const_type);
  for (const ub8 e : Edges(cell.d3)) edges.push_back(e & Mask(const_type));
  for (size_t k = 0; k < edges.size() + 50 && !both; ++k) {
    const ub8 c = k < edges.size() ? edges[k] : pairs.Draw(const_type, edges);
    pairs.ca = pairs.cb = c;
    both = pairs.Pair(true, x, y) && pairs.Pair(false, x, y);
  }
  ASSERT_TRUE(both) << "cell " << cell.d1 << " " << cell.d2 << " " << cell.d3 << " op " << cell.op;
  // The rows draw from pools of pairs that fit and pairs that overflow, each with its exact
  // result: searching a fitting pair for every row (thousands of tries where most products
  // overflow) made this test take a minute and a half under the sanitizers.
  struct Drawn {
    ub8 x, y, low;
  };
  std::vector<Drawn> pool[2];  // [1]: overflowing
  for (const int over : {0, 1}) {
    for (int k = 0; k < (over ? 64 : 256); ++k) {
      ASSERT_TRUE(pairs.Pair(over != 0, x, y));
      pool[over].push_back({x, y, ExactOf(cell.op, x, cell.d1, y, cell.d2, cell.d3).low});
    }
  }
  const size_t w1 = Width(cell.d1), w2 = Width(cell.d2), w3 = Width(cell.d3);
  struct Rows {
    ub4 n;
    std::vector<ub4> over;
  };
  const Rows calls[] = {{209, {}},    {209, {0}},   {209, {37}},  {209, {63}},          {209, {64}},
                        {209, {191}}, {209, {192}}, {209, {208}}, {209, {0, 127, 200}}, {64, {63}},
                        {40, {17}}};
  for (const Rows &rows : calls) {
    for (const int null_over : {0, 1}) {      // the overflowing rows NULL or not
      for (const int in_place : {0, 1, 2}) {  // beside, over the first operand, over the second
        if ((in_place == 1 && (pairs.const_a || cell.d1 != cell.d3)) ||
            (in_place == 2 && (pairs.const_b || cell.d2 != cell.d3)))
          continue;
        for (const bool flag : {true, false}) {
          const ub4 n = rows.n;
          SCOPED_TRACE(testing::Message()
                       << "cell " << cell.d1 << " " << cell.d2 << " " << cell.d3 << " op "
                       << cell.op << " shape " << static_cast<int>(cell.shape) << " n " << n
                       << " overflowing " << testing::PrintToString(rows.over) << " NULL "
                       << null_over << " in place " << in_place << " flag " << flag);
          const ub4 start = static_cast<ub4>(rng.Below(64));
          std::vector<ub1> bits((n + start) / 8 + 2);
          for (ub1 &b : bits) b = static_cast<ub1>(rng.Next() & rng.Next());
          TileCall call(pairs.const_a ? 1 : n, pairs.const_b ? 1 : n, n, w1, w2, w3, flag, start,
                        bits);
          std::vector<ub8> xs(n), ys(n), lows(n);
          bool counts = false;
          for (ub4 i = 0; i < n; ++i) {
            const bool over = std::find(rows.over.begin(), rows.over.end(), i) != rows.over.end();
            const Drawn &d = pool[over][rng.Below(pool[over].size())];
            xs[i] = d.x;
            ys[i] = d.y;
            lows[i] = d.low;
            if (over) {
              ub1 &byte = call.nulls[call.nulls.size() - 1 - (start + i) / 8];
              byte = static_cast<ub1>(null_over ? byte | (1u << ((start + i) % 8))
                                                : byte & ~(1u << ((start + i) % 8)));
              counts |= !(flag && null_over);
            }
            if (!pairs.const_a) Put(call.a.data() + 1 + i * w1, xs[i], w1);
            if (!pairs.const_b) Put(call.b.data() + 1 + i * w2, ys[i], w2);
          }
          if (pairs.const_a) Put(call.a.data() + 1, pairs.ca, w1);
          if (pairs.const_b) Put(call.b.data() + 1, pairs.cb, w2);
          TileCall old = call;  // the row loop's copy
          old.c1.data_vxlmqx_col = old.a.data() + 1;
          old.c2.data_vxlmqx_col = old.b.data() + 1;
          old.o.data_vxlmqx_col = in_place == 1   ? old.c1.data_vxlmqx_col
                                  : in_place == 2 ? old.c2.data_vxlmqx_col
                                                  : old.out.data() + 1;
          if (flag) old.o.nullbitvec_vxlmqx_col = old.nulls.data() + old.nulls.size();
          if (in_place == 1) call.o.data_vxlmqx_col = call.c1.data_vxlmqx_col;
          if (in_place == 2) call.o.data_vxlmqx_col = call.c2.data_vxlmqx_col;
          const std::vector<ub1> nulls_before = call.nulls;
          ASSERT_EQ(fn(&call.c1, &call.c2, nullptr, &call.o, n), counts ? OOR : OK);
          for (ub4 i = 0; i < n; ++i) {
            ub8 got = 0;
            memcpy(&got, call.o.data_vxlmqx_col + i * w3, w3);
            ASSERT_EQ(got, lows[i] & Mask(cell.d3))
                << "row " << i << std::hex << " x " << xs[i] << " y " << ys[i];
          }
          ASSERT_EQ(call.nulls, nulls_before);
          if (in_place == 0) {
            ASSERT_EQ(call.out[0], 0xa5);
            for (size_t g = 1 + size_t{n} * w3; g < call.out.size(); ++g)
              ASSERT_EQ(call.out[g], 0xa5);
          }
          if (row_loop != nullptr) {
            ASSERT_EQ(row_loop(&old.c1, &old.c2, nullptr, &old.o, n), counts ? OOR : OK);
            ASSERT_EQ(old.a, call.a);
            ASSERT_EQ(old.b, call.b);
            ASSERT_EQ(old.out, call.out);
            ASSERT_EQ(old.nulls, call.nulls);
          }
        }
      }
    }
  }
}

TEST_F(CheckedArithBlocks, EveryCheckedCellAgreesWithTheExactResult) {
  for (const Shape shape : {Shape::kColCol, Shape::kColConst, Shape::kConstCol})
    for (const vxloqc_opt_type op : {ADD, SUB, MUL})
      for (const vxlmpr_dtype d1 : kInts)
        for (const vxlmpr_dtype d2 : kInts)
          for (const vxlmpr_dtype d3 : kInts) {
            if (vxlmpr_arith::ResultAlwaysFits(op, d1, d2, d3)) continue;
            ASSERT_NO_FATAL_FAILURE(RunCalls({d1, d2, d3, op, shape}, nullptr));
          }
}

TEST_F(CheckedArithBlocks, BlocksAgreeWithTheRowLoop) {
  for (const RowLoopCell &c : kRowLoopCells) ASSERT_NO_FATAL_FAILURE(RunCalls(c.cell, c.fn));
}

}  // namespace

}  // namespace kernels_checked_arith_blocks_test

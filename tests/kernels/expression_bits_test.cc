// The expression bit families through their lookups, against models written here: every cell
// of vxlmpr_bexpr_nulls (N1(i) or N2(i), random start indexes, bits outside the rows kept),
// every cell of vxlmpr_bexpr (three-valued truth tables over all nine operand states, any
// start index, outputs without a NULL vector) and vxlmpr_bv_expr; no allocation.
#include "kernels/truth/expression_bits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alloc_counter.h"
#include "bit_buffers.h"

namespace kernels_expression_bits_test {

namespace {

using vxltest::BackwardBits;
using vxltest::ForwardBit;
using vxltest::GuardedBytes;
using vxltest::SetForwardBit;
using vxltest::SplitMix64;

constexpr ub4 kRowCounts[] = {0, 1, 63, 64, 65, 130, 8192};

class ExpressionBitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bexpr_nulls_fp_init(&reg_);
    vxlmpr_bexpr_fp_init(&reg_);
    vxlmpr_bv_expr_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_bexpr_nulls_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_bexpr_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_bv_expr_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_bexpr_nulls_fp_destroy(&reg_);
    vxlmpr_bexpr_fp_destroy(&reg_);
    vxlmpr_bv_expr_fp_destroy(&reg_);
  }
  vxlmpr_ctx_t reg_{};
};

// ---- NULL bits of a binary expression ----

constexpr vxlmpr_dtype kLatypes[] = {VXLMPR_DTYPE_NONE, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                                     VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_VLEN_LATYPE_UB4,
                                     VXLMPR_DTYPE_VLEN_LATYPE_UB8};
constexpr size_t kLengthWidth[] = {0, 1, 2, 4, 8};
constexpr vxlmpr_opn_type kKinds[] = {VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST};

// One operand of a cell: a column with a NULL vector (flag set or not) and a length array.
struct ExprOperand {
  BackwardBits nulls;
  std::vector<ub1> lengths;
  vxlmqx_col_t col{};
  ExprOperand(ub4 nrows, size_t width, bool has_nulls, ub4 s, SplitMix64 &rng)
      : nulls(s + nrows + 64, rng.Below(2), 2, rng), lengths(static_cast<size_t>(nrows) * 8 + 1) {
    for (auto &b : lengths) b = static_cast<ub1>(rng.Next());
    if (width != 0) {
      // A quarter of the rows all ones; others random (lengths one below all ones included).
      for (ub4 i = 0; i < nrows; ++i) {
        const ub8 pick = rng.Below(8);
        if (pick < 2) memset(lengths.data() + i * width, 0xff, width);
        if (pick == 2) {
          memset(lengths.data() + i * width, 0xff, width);
          lengths[i * width] = 0xfe;
        }
      }
    }
    col.has_nulls_vxlmqx_col = has_nulls ? TRUE : FALSE;
    col.nullbitvec_startidx_vxlmqx_col = s;
    col.nullbitvec_vxlmqx_col = has_nulls ? nulls.anchor() : nullptr;
    col.la_vxlmqx_col = lengths.data();
  }
  // Row i is NULL by this operand's cell.
  bool Null(ub4 i, size_t width, vxlmpr_opn_type kind, ub4 nullable) const {
    if (!nullable) return false;
    if (kind == VXLMPR_OPN_TYPE_CONST) return true;
    if (width == 0)
      return col.has_nulls_vxlmqx_col && nulls.Bit(col.nullbitvec_startidx_vxlmqx_col + i);
    for (size_t k = 0; k < width; ++k)
      if (lengths[i * width + k] != 0xff) return false;
    return true;
  }
};

TEST_F(ExpressionBitsTest, EveryNullsCellMatchesTheModel) {
  SplitMix64 rng(0x4E55);
  for (ub4 cell = 0; cell < 400; ++cell) {
    const size_t l1 = cell / 80, l2 = cell / 16 % 5, k1 = cell / 8 % 2, k2 = cell / 4 % 2;
    const ub4 n1 = cell / 2 % 2, n2 = cell % 2;
    const vxlmpr_bexpr_nulls_fp fn = vxlmpr_bexpr_nulls_fp_get(&reg_, kLatypes[l1], kLatypes[l2],
                                                               kKinds[k1], kKinds[k2], n1, n2);
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn, reg_.vxlmpr_bexpr_nulls_ctx->fp_vxlmpr_bexpr_nulls_ctx[cell]);
    for (ub4 nrows : kRowCounts) {
      if (nrows == 8192 && cell % 7 != 0) continue;  // a whole tile on a spread of cells
      for (int flags = 0; flags < 2; ++flags) {      // NULL-vector columns with the flag clear
        SCOPED_TRACE(testing::Message()
                     << "cell " << cell << " rows " << nrows << " flags " << flags);
        ExprOperand a(nrows, kLengthWidth[l1], flags == 0, static_cast<ub4>(rng.Below(16)), rng);
        ExprOperand b(nrows, kLengthWidth[l2], flags == 0, static_cast<ub4>(rng.Below(16)), rng);
        BackwardBits out(nrows + 80, rng.Below(2), 2, rng);
        const ub4 s = static_cast<ub4>(rng.Below(16));
        vxlmqx_col_t outcol{};
        outcol.nullbitvec_vxlmqx_col = out.anchor();
        outcol.nullbitvec_startidx_vxlmqx_col = s;
        BackwardBits want = out;
        for (ub4 i = 0; i < nrows; ++i)
          want.Set(s + i, a.Null(i, kLengthWidth[l1], kKinds[k1], n1) ||
                              b.Null(i, kLengthWidth[l2], kKinds[k2], n2));
        // An operand that the cell does not read goes in as a null pointer.
        vxlmqx_col_t *in1 = n1 && k1 == 0 ? &a.col : nullptr;
        vxlmqx_col_t *in2 = n2 && k2 == 0 ? &b.col : nullptr;
        ub1 rc = 0xff;
        EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(in1, in2, nullptr, &outcol, nrows); }),
                  0u);
        EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
        ASSERT_EQ(out.buf, want.buf);
      }
    }
  }
  EXPECT_EQ(vxlmpr_bexpr_nulls_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_NONE,
                                      VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_COL, 0, 0),
            nullptr);
  EXPECT_EQ(vxlmpr_bexpr_nulls_fp_get(&reg_, VXLMPR_DTYPE_NONE, VXLMPR_DTYPE_NONE,
                                      VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_COL, 0, 2),
            nullptr);
}

// Worked cells: start 5 to start 3, and a VLEN_LATYPE_UB2 length of 255 that is not NULL.
TEST_F(ExpressionBitsTest, NullsWorkedCells) {
  ub1 in_bits[4] = {0, 0, 0, 0b10100000};  // bits 5 and 7 of the vector (rows 0 and 2)
  vxlmqx_col_t in{};
  in.has_nulls_vxlmqx_col = TRUE;
  in.nullbitvec_startidx_vxlmqx_col = 5;
  in.nullbitvec_vxlmqx_col = in_bits + 4;
  ub1 out_bits[2] = {0xff, 0b00000101};
  vxlmqx_col_t out{};
  out.nullbitvec_startidx_vxlmqx_col = 3;
  out.nullbitvec_vxlmqx_col = out_bits + 2;
  // NONE, NONE, COL, COL, TRUE, FALSE: bit 3 + i = bit 5 + i; bits 0..2 and 6..15 kept.
  vxlmpr_bexpr_nulls_fp_get(&reg_, VXLMPR_DTYPE_NONE, VXLMPR_DTYPE_NONE, VXLMPR_OPN_TYPE_COL,
                            VXLMPR_OPN_TYPE_COL, 1, 0)(&in, nullptr, nullptr, &out, 3);
  EXPECT_EQ(out_bits[1], 0b00101101);
  EXPECT_EQ(out_bits[0], 0xff);

  ub2 lengths[3] = {255, 65535, 0};
  vxlmqx_col_t vl{};
  vl.la_vxlmqx_col = reinterpret_cast<ub1 *>(lengths);
  out_bits[1] = 0xff;
  out.nullbitvec_startidx_vxlmqx_col = 0;
  vxlmpr_bexpr_nulls_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLMPR_DTYPE_NONE,
                            VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST, 1,
                            0)(&vl, nullptr, nullptr, &out, 3);
  EXPECT_EQ(out_bits[1], 0b11111010);
}

// ---- AND, OR, XOR under three-valued logic ----

enum Tri { kFalse, kTrue, kNull };
Tri And(Tri a, Tri b) {
  if (a == kFalse || b == kFalse) return kFalse;
  return a == kTrue && b == kTrue ? kTrue : kNull;
}
Tri Or(Tri a, Tri b) {
  if (a == kTrue || b == kTrue) return kTrue;
  return a == kFalse && b == kFalse ? kFalse : kNull;
}
Tri Xor(Tri a, Tri b) {
  if (a == kNull || b == kNull) return kNull;
  return a != b ? kTrue : kFalse;
}

constexpr vxlmpr_dtype kIntTypes[] = {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                      VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                      VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};
constexpr vxloqc_opt_type kConnectives[] = {VXLOQC_OPT_TYPE_OR, VXLOQC_OPT_TYPE_XOR,
                                            VXLOQC_OPT_TYPE_AND};

// A truth column: random data bits (whole words of the widest cell) and NULL bits.
struct TruthColumn {
  std::vector<ub1> data;
  BackwardBits nulls;
  vxlmqx_col_t col{};
  TruthColumn(ub4 nrows, bool has_nulls, ub4 start, SplitMix64 &rng)
      : data((nrows + 63) / 64 * 8 + 8), nulls(start + nrows + 64, rng.Below(2), 3, rng) {
    for (auto &b : data) b = static_cast<ub1>(rng.Next());
    col.data_vxlmqx_col = data.data();
    col.has_nulls_vxlmqx_col = has_nulls ? TRUE : FALSE;
    col.nullbitvec_startidx_vxlmqx_col = start;
    col.nullbitvec_vxlmqx_col = has_nulls ? nulls.anchor() : nullptr;
  }
  Tri Row(ub4 i, bool nullable) const {
    if (nullable && col.has_nulls_vxlmqx_col && nulls.Bit(col.nullbitvec_startidx_vxlmqx_col + i))
      return kNull;
    return ForwardBit(data.data(), i) ? kTrue : kFalse;
  }
};

TEST_F(ExpressionBitsTest, EveryConnectiveCellMatchesTheTruthTables) {
  SplitMix64 rng(0x3A1);
  for (ub4 cell = 0; cell < 96; ++cell) {
    const size_t ti = cell / 12, ci = cell / 4 % 3;
    const ub4 n1 = cell / 2 % 2, n2 = cell % 2;
    const vxloqc_opt_type clause = kConnectives[ci];
    const size_t width = size_t{1} << (ti % 4);
    const vxlmpr_bexpr_fp fn = vxlmpr_bexpr_fp_get(&reg_, kIntTypes[ti], clause, n1, n2);
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn, reg_.vxlmpr_bexpr_ctx->fp_vxlmpr_bexpr_ctx[cell]);
    for (ub4 nrows : kRowCounts) {
      // Start indexes: all on byte boundaries, or any; flags: every column with NULL vectors,
      // operands without, the output without (and with no vector).
      for (int starts = 0; starts < 2; ++starts) {
        for (int flags = 0; flags < 3; ++flags) {
          SCOPED_TRACE(testing::Message() << "cell " << cell << " rows " << nrows << " starts "
                                          << starts << " flags " << flags);
          auto start = [&] { return static_cast<ub4>(starts ? rng.Below(16) : 8 * rng.Below(2)); };
          TruthColumn a(nrows, flags != 1, start(), rng);
          TruthColumn b(nrows, flags != 1 && rng.Below(4) != 0, start(), rng);
          TruthColumn o(nrows, flags != 2, start(), rng);
          std::vector<ub1> want_data = o.data;
          BackwardBits want_nulls = o.nulls;
          const bool out_nulls = o.col.has_nulls_vxlmqx_col;
          if (!n1 && !n2) {
            const size_t bytes = (nrows + 8 * width - 1) / (8 * width) * width;
            for (size_t k = 0; k < bytes; ++k)
              want_data[k] = clause == VXLOQC_OPT_TYPE_OR    ? a.data[k] | b.data[k]
                             : clause == VXLOQC_OPT_TYPE_XOR ? a.data[k] ^ b.data[k]
                                                             : a.data[k] & b.data[k];
            if (out_nulls)
              for (ub4 i = 0; i < nrows; ++i)
                want_nulls.Set(o.col.nullbitvec_startidx_vxlmqx_col + i, false);
          } else {
            // A NULL row's data bit is 0: written into a filter's bit vector (no NULL bits),
            // it is not selected.
            for (ub4 i = 0; i < nrows; ++i) {
              const Tri x = a.Row(i, n1), y = b.Row(i, n2);
              const Tri r = clause == VXLOQC_OPT_TYPE_AND  ? And(x, y)
                            : clause == VXLOQC_OPT_TYPE_OR ? Or(x, y)
                                                           : Xor(x, y);
              SetForwardBit(want_data.data(), i, r == kTrue);
              if (out_nulls) want_nulls.Set(o.col.nullbitvec_startidx_vxlmqx_col + i, r == kNull);
            }
          }
          ub1 rc = 0xff;
          EXPECT_EQ(
              vxltest::AllocationsDuring([&] { rc = fn(&a.col, &b.col, nullptr, &o.col, nrows); }),
              0u);
          EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
          ASSERT_EQ(o.data, want_data);
          ASSERT_EQ(o.nulls.buf, want_nulls.buf);
        }
      }
    }
  }
  EXPECT_EQ(vxlmpr_bexpr_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_AND, 0, 0), nullptr);
  EXPECT_EQ(vxlmpr_bexpr_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, 0, 0), nullptr);
}

// The nine operand states in nine rows, against the table written out: data bit, NULL bit.
TEST_F(ExpressionBitsTest, ThreeValuedTruthTables) {
  // Rows: (T,T) (T,F) (F,T) (F,F) (T,N) (F,N) (N,T) (N,F) (N,N); NULL rows store data bit 1.
  const ub2 a_data = 0b111010011, a_null = 0b111000000;
  const ub2 b_data = 0b101110101, b_null = 0b100110000;
  struct Want {
    vxloqc_opt_type clause;
    ub2 data, nulls;
  };
  const Want wants[] = {
      {VXLOQC_OPT_TYPE_AND, 0b000000001, 0b101010000},
      {VXLOQC_OPT_TYPE_OR, 0b001010111, 0b110100000},
      {VXLOQC_OPT_TYPE_XOR, 0b000000110, 0b111110000},
  };
  for (const Want &w : wants) {
    ub2 ad = a_data, bd = b_data, od = 0;
    ub2 an = a_null, bn = b_null, on = 0xffff;
    auto col = [](ub2 *d, ub2 *n) {
      vxlmqx_col_t c{};
      c.data_vxlmqx_col = reinterpret_cast<ub1 *>(d);
      c.has_nulls_vxlmqx_col = TRUE;
      c.nullbitvec_vxlmqx_col = reinterpret_cast<ub1 *>(n) + 2;
      return c;
    };
    // The vectors are backward: store each as big-endian bytes so bit i is row i.
    an = static_cast<ub2>(an << 8 | an >> 8);
    bn = static_cast<ub2>(bn << 8 | bn >> 8);
    vxlmqx_col_t a = col(&ad, &an), b = col(&bd, &bn), o = col(&od, &on);
    vxlmpr_bexpr_fp_get(&reg_, VXLMPR_DTYPE_UB1, w.clause, 1, 1)(&a, &b, nullptr, &o, 9);
    const ub2 nulls = static_cast<ub2>(on << 8 | on >> 8);
    EXPECT_EQ(od & 0x1ff, w.data) << "clause " << w.clause;
    EXPECT_EQ(nulls & 0x1ff, w.nulls) << "clause " << w.clause;
    EXPECT_EQ(nulls >> 9, 0x7f) << "clause " << w.clause;  // bits past the rows kept
  }
}

// ---- Bit-vector AND, OR, XOR ----

TEST_F(ExpressionBitsTest, BitVectorConnectivesTouchOnlyTheirRows) {
  SplitMix64 rng(0xB7E);
  const vxloqc_opt_type order[] = {VXLOQC_OPT_TYPE_OR, VXLOQC_OPT_TYPE_XOR, VXLOQC_OPT_TYPE_AND};
  for (int c = 0; c < 3; ++c) {
    const vxlmpr_bv_expr_fp fn = vxlmpr_bv_expr_fp_get(&reg_, order[c]);
    ASSERT_EQ(fn, reg_.vxlmpr_bv_expr_ctx->fp_vxlmpr_bv_expr_ctx[c]);
    for (ub4 n : {0u, 5u, 8u, 32u, 40u, 45u, 63u, 64u, 100u, 8192u}) {
      std::vector<ub1> in1(n / 8 + 9), in2(n / 8 + 9);
      for (auto &x : in1) x = static_cast<ub1>(rng.Next());
      for (auto &x : in2) x = static_cast<ub1>(rng.Next());
      GuardedBytes out(n / 8 + 1, 1);
      for (size_t i = 0; i < out.len; ++i) out.data()[i] = static_cast<ub1>(rng.Next());
      std::vector<ub1> want = out.Area();
      for (ub4 i = 0; i < n; ++i) {
        const bool x = ForwardBit(in1.data(), i), y = ForwardBit(in2.data(), i);
        SetForwardBit(want.data(), i, c == 0 ? x || y : c == 1 ? x != y : x && y);
      }
      vxlmpr_bv_expr_args_t args{in1.data() + 0, in2.data(), out.data(), n};
      ub1 rc = 0xff;
      EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(&args); }), 0u);
      EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(out.Area(), want) << "clause " << order[c] << " n " << n;
      out.ExpectUntouchedPast(out.len);
    }
  }
  EXPECT_EQ(vxlmpr_bv_expr_fp_get(&reg_, VXLOQC_OPT_TYPE_EQ), nullptr);
}

}  // namespace

}  // namespace kernels_expression_bits_test

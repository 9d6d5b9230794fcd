// The shared row loops against a bit-at-a-time reference model written here: NULL words at
// every start index, row counts around word boundaries, NULL vectors made of all-NULL,
// NULL-free and mixed words, with and without selection, column and constant shapes, in place,
// and an operation that must not see NULL rows.
#include "kernel_framework/kernel_loops.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kernel_framework_kernel_loops_test {

namespace {

using namespace vxlmpr_loop;

constexpr ub4 kRowCounts[] = {0, 1, 63, 64, 65, 127, 128, 129, 8192};

// ---- The model: one bit at a time ----

bool Bit(const ub1 *anchor, ub8 b) {
  return (*(anchor - (b >> 3) - 1) >> (b & 7)) & 1;
}
void SetBit(ub1 *anchor, ub8 b, bool on) {
  ub1 *p = anchor - (b >> 3) - 1;
  *p = static_cast<ub1>(on ? *p | (1u << (b & 7)) : *p & ~(1u << (b & 7)));
}

// A backward NULL vector of random bytes covering bits 0 .. nbits - 1, with guard bytes on
// both sides that no loop may write.
struct Vec {
  static constexpr size_t kGuard = 16;
  std::vector<ub1> buf;
  explicit Vec(ub8 nbits, ub4 seed) : buf(2 * kGuard + (nbits + 7) / 8) {
    std::mt19937 rng(seed);
    for (ub1 &b : buf) b = static_cast<ub1>(rng());
  }
  ub1 *anchor() { return buf.data() + buf.size() - kGuard; }
};

// Sets rows base .. base + n - 1 (bits start + row) by word pattern: word k of the rows is
// free of NULLs, all NULL or mixed as k % 3 says; kind 0 leaves the random bits.
void Shape(Vec *v, ub4 start, ub4 nrows, int kind, ub4 seed) {
  std::mt19937 rng(seed);
  for (ub4 i = 0; i < nrows; ++i) {
    int word = static_cast<int>((i >> 6) % 3);
    bool bit = kind == 0 || word == 2 ? (rng() & 1) != 0 : word == 1;
    SetBit(v->anchor(), ub8{start} + i, bit);
  }
}

// ---- Word reads and writes ----

TEST(KernelLoops, WordReadsAndWritesMatchTheBits) {
  for (ub8 b = 0; b < 80; ++b) {
    for (unsigned n = 1; n <= 64; ++n) {
      Vec v(b + n + 64, static_cast<ub4>(b * 131 + n));
      ub8 want = 0;
      for (unsigned k = 0; k < n; ++k) want |= static_cast<ub8>(Bit(v.anchor(), b + k)) << k;
      ASSERT_EQ(LoadNullBits(v.anchor(), b, n), want) << b << " " << n;
      if (n == 64) {
        ASSERT_EQ(LoadNullWord(v.anchor(), b), want) << b;
      }

      const ub8 w = 0x9e3779b97f4a7c15ull * (b + 1) ^ (ub8{n} << 40);
      Vec model = v;
      for (unsigned k = 0; k < n; ++k) SetBit(model.anchor(), b + k, (w >> k) & 1);
      Vec out = v;
      StoreNullBits(out.anchor(), b, w, n);
      ASSERT_EQ(out.buf, model.buf) << b << " " << n;
      if (n == 64) {
        Vec word = v;
        StoreNullWord(word.anchor(), b, w);
        ASSERT_EQ(word.buf, model.buf) << b;
      }
    }
  }
}

// Reads touch only the bytes of the bits read: a vector exactly that long, its anchor one past
// its end (AddressSanitizer reports any byte outside).
TEST(KernelLoops, WordReadsStayInsideTheirBytes) {
  for (ub8 b = 0; b < 8; ++b) {
    for (unsigned n = 1; n <= 64; ++n) {
      std::vector<ub1> exact((b + n + 7) / 8);
      for (size_t i = 0; i < exact.size(); ++i) exact[i] = static_cast<ub1>(i * 37 + 1);
      const ub1 *anchor = exact.data() + exact.size();
      ub8 want = 0;
      for (unsigned k = 0; k < n; ++k) want |= static_cast<ub8>(Bit(anchor, b + k)) << k;
      ASSERT_EQ(LoadNullRows(anchor, b, n), want) << b << " " << n;
    }
  }
}

// ---- NULL-vector copy ----

void CheckCopy(ub4 in_start, ub4 out_start, ub4 n) {
  Vec in(ub8{in_start} + n, in_start * 64 + out_start + n);
  Vec out(ub8{out_start} + n, n * 7 + out_start);
  Vec want = out;
  for (ub4 k = 0; k < n; ++k)
    SetBit(want.anchor(), ub8{out_start} + k, Bit(in.anchor(), ub8{in_start} + k));
  const std::vector<ub1> in_before = in.buf;
  CopyNullBits(out.anchor(), out_start, in.anchor(), in_start, n);
  ASSERT_EQ(out.buf, want.buf) << "in " << in_start << " out " << out_start << " rows " << n;
  ASSERT_EQ(in.buf, in_before);
}

TEST(KernelLoops, NullCopyMatchesTheBitWalkForEveryStartIndex) {
  for (ub4 n : kRowCounts) {
    for (ub4 in_start = 0; in_start < 64; ++in_start) {
      for (ub4 out_start = 0; out_start < 64; ++out_start) {
        if (n == 8192 && in_start % 7 != 0 && out_start % 7 != 0) continue;
        CheckCopy(in_start, out_start, n);
      }
    }
  }
  CheckCopy(1000, 5, 300);  // start indexes beyond the first word
  CheckCopy(3, 777, 300);
}

// The bits of one vector moved to a lower start, as compaction does.
TEST(KernelLoops, NullCopyWithinOneVectorToALowerStart) {
  for (ub4 shift : {0u, 1u, 8u, 13u, 64u}) {
    Vec v(shift + 200 + 3, shift);
    Vec want = v;
    for (ub4 k = 0; k < 200; ++k) SetBit(want.anchor(), 3 + k, Bit(v.anchor(), 3 + shift + k));
    CopyNullBits(v.anchor(), 3, v.anchor(), 3 + shift, 200);
    EXPECT_EQ(v.buf, want.buf) << shift;
  }
}

// ---- Value loops ----

// Wrapping add: total, computed on every row whatever its NULL bit.
struct AddOp {
  static constexpr bool kTotal = true;
  static ub4 Apply(ub4 a, ub4 b) { return a + b; }
  static ub4 Apply(ub4 a) { return a * 3 + 1; }
};
// Division: must not see a NULL row, whose divisor may be 0; reports a zero divisor.
struct DivOp {
  static constexpr bool kTotal = false;
  static ub4 Apply(ub4 a, ub4 b, vxlmpr_ops::Status &status) {
    if (b == 0) {
      status.code = VXLMPR_DTYPE_RET_ZERO_DIV;
      return 0;
    }
    return a / b;
  }
  static ub4 Apply(ub4 a, vxlmpr_ops::Status &status) { return Apply(100000, a, status); }
};

enum class Form { kUnary, kColCol, kColConst, kConstCol };

// A column of nrows ub4 values (one for a constant) with its NULL vector.
struct Col {
  std::vector<ub4> values;
  Vec nulls;
  vxlmqx_col_t col{};
  Col(ub4 nrows, bool has_nulls, ub4 start, int kind, ub4 seed)
      : values(nrows), nulls(ub8{start} + nrows, seed) {
    std::mt19937 rng(seed + 1);
    for (ub4 &v : values) v = rng() % 1000;
    Shape(&nulls, start, nrows, kind, seed + 2);
    col.data_vxlmqx_col = reinterpret_cast<ub1 *>(values.data());
    col.has_nulls_vxlmqx_col = has_nulls ? TRUE : FALSE;
    col.nullbitvec_startidx_vxlmqx_col = start;
    col.nullbitvec_vxlmqx_col = nulls.anchor();
  }
  bool Null(ub4 row) {
    return col.has_nulls_vxlmqx_col &&
           Bit(nulls.anchor(), ub8{col.nullbitvec_startidx_vxlmqx_col} + row);
  }
  // The divisor behind a NULL is 0: computing it would report ZERO_DIV.
  void ZeroBehindNulls() {
    for (ub4 i = 0; i < values.size(); ++i)
      if (Null(i)) values[i] = 0;
  }
  // Non-NULL values are never 0.
  void NoZeroDivisors() {
    for (ub4 i = 0; i < values.size(); ++i)
      if (!Null(i) && values[i] == 0) values[i] = 1;
  }
};

struct LoopCase {
  Form form;
  bool total;
  int a_nulls;         // 0 no vector, 1 a vector without NULLs, 2 NULLs
  int b_nulls;         // likewise; for a constant 2 is a NULL constant
  bool out_has_nulls;  // the result column's own flag
  int selection;       // 0 none, 1 every third row, 2 random rows
  bool in_place;       // the result is operand a
};

template <class Op>
ub1 Call(Form form, Operand a, Operand b, Result r, ub4 n, Selection sel) {
  switch (form) {
    case Form::kUnary:
      return Unary<Op, ub4, ub4>(a, r, n, sel);
    case Form::kColCol:
      return Binary<Op, ub4, ub4, ub4, Shape::kColCol>(a, b, r, n, sel);
    case Form::kColConst:
      return Binary<Op, ub4, ub4, ub4, Shape::kColConst>(a, b, r, n, sel);
    default:
      return Binary<Op, ub4, ub4, ub4, Shape::kConstCol>(a, b, r, n, sel);
  }
}

void CheckLoop(const LoopCase &c, ub4 n, ub4 a_start, ub4 out_start) {
  SCOPED_TRACE(testing::Message() << "form " << int(c.form) << " total " << c.total << " a "
                                  << c.a_nulls << " b " << c.b_nulls << " out_nulls "
                                  << c.out_has_nulls << " sel " << c.selection << " in_place "
                                  << c.in_place << " rows " << n << " a_start " << a_start
                                  << " out_start " << out_start);
  const bool const_a = c.form == Form::kConstCol;
  const bool const_b = c.form == Form::kColConst;
  const bool unary = c.form == Form::kUnary;
  const ub4 seed = n * 1009 + a_start * 67 + out_start;
  // a's NULLs come in words (none, all, mixed), b's are random rows at another start.
  Col a(const_a ? 1 : n, c.a_nulls > 0, const_a ? 5 : a_start, 1, seed);
  Col b(const_b ? 1 : n, c.b_nulls > 0, const_b ? 9 : (a_start + 13) % 64, 0, seed + 10);
  // Flag set but no NULL: clear the rows' bits.
  auto clear = [](Col *x, ub4 rows) {
    for (ub4 i = 0; i < rows; ++i)
      SetBit(x->nulls.anchor(), ub8{x->col.nullbitvec_startidx_vxlmqx_col} + i, false);
  };
  if (c.a_nulls == 1) clear(&a, const_a ? 1 : n);
  if (c.b_nulls == 1) clear(&b, const_b ? 1 : n);
  if (const_a && c.a_nulls == 2) SetBit(a.nulls.anchor(), 5, true);
  if (const_b && c.b_nulls == 2) SetBit(b.nulls.anchor(), 9, true);
  if (!c.total) {
    Col &divisor = unary ? a : b;
    divisor.ZeroBehindNulls();
    divisor.NoZeroDivisors();
  }

  Col out_store(n, c.out_has_nulls, out_start, 0, seed + 20);
  Col &out = c.in_place ? a : out_store;

  std::vector<ub4> rows;
  std::mt19937 rng(seed + 30);
  for (ub4 i = 0; i < n; ++i)
    if (c.selection == 0 || (c.selection == 1 && i % 3 == 0) ||
        (c.selection == 2 && rng() % 4 == 0))
      rows.push_back(i);

  // The model.
  const bool any_operand_nulls =
      a.col.has_nulls_vxlmqx_col || (!unary && b.col.has_nulls_vxlmqx_col);
  const bool write_nulls = any_operand_nulls || out.col.has_nulls_vxlmqx_col;
  const bool null_const = (const_a && a.Null(0)) || (const_b && b.Null(0));
  std::vector<ub4> want_values = out.values;
  Vec want_nulls = out.nulls;
  vxlmpr_ops::Status want_status;
  const ub4 ostart = out.col.nullbitvec_startidx_vxlmqx_col;
  for (ub4 r : rows) {
    const ub4 x = a.values[const_a ? 0 : r];
    const ub4 y = unary ? 0 : b.values[const_b ? 0 : r];
    const bool is_null =
        null_const || a.Null(const_a ? 0 : r) || (!unary && b.Null(const_b ? 0 : r));
    if (write_nulls) SetBit(want_nulls.anchor(), ub8{ostart} + r, is_null);
    if (null_const) continue;
    if (c.total) {
      want_values[r] = unary ? AddOp::Apply(x) : AddOp::Apply(x, y);
    } else if (!is_null) {
      want_values[r] = unary ? DivOp::Apply(x, want_status) : DivOp::Apply(x, y, want_status);
    }
  }

  Selection sel;
  if (c.selection != 0) sel = SelectedRows(rows.data(), static_cast<ub4>(rows.size()));
  const Operand oa = OperandOf(&a.col);
  const Operand ob = OperandOf(&b.col);
  const Result res = ResultOf(&out.col, any_operand_nulls);
  const ub1 status =
      c.total ? Call<AddOp>(c.form, oa, ob, res, n, sel) : Call<DivOp>(c.form, oa, ob, res, n, sel);
  EXPECT_EQ(status, want_status.code);
  ASSERT_EQ(out.values, want_values);
  ASSERT_EQ(out.nulls.buf, want_nulls.buf);
}

TEST(KernelLoops, ValueLoopsMatchTheModel) {
  std::vector<LoopCase> cases;
  for (Form form : {Form::kUnary, Form::kColCol, Form::kColConst, Form::kConstCol})
    for (bool total : {true, false})
      for (int an = 0; an < 3; ++an)
        for (int bn = 0; bn < 3; ++bn) {
          if (form == Form::kUnary && bn != 0) continue;
          for (bool out_nulls : {false, true})
            for (int sel = 0; sel < 3; ++sel)
              for (bool in_place : {false, true}) {
                if (in_place && form == Form::kConstCol) continue;  // a is one row
                cases.push_back({form, total, an, bn, out_nulls, sel, in_place});
              }
        }
  for (const LoopCase &c : cases) {
    for (ub4 n : kRowCounts) {
      // The start indexes that matter: on a byte, inside one, at a word's last bit.
      for (ub4 a_start : {0u, 3u, 8u, 63u}) {
        for (ub4 out_start : {0u, 5u, 63u}) {
          if (n == 8192 && (a_start != 3 || out_start != 5)) continue;
          if (c.in_place && out_start != 0) continue;  // the result is a, at a's start
          CheckLoop(c, n, a_start, c.in_place ? a_start : out_start);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// A word of NULL rows is skipped whole by an operation that is not total, a word without NULLs
// runs every row, and the result's bits of other rows keep their values.
TEST(KernelLoops, NotTotalOperationSkipsNullWords) {
  const ub4 n = 192;
  std::vector<ub4> a(n, 100), b(n, 0), r(n, 7);
  for (ub4 i = 0; i < 64; ++i) b[i] = 5;       // word 0: no NULLs
  for (ub4 i = 128; i < n; i += 2) b[i] = 10;  // word 2: every other row NULL
  std::vector<ub1> nv(40, 0), out_nv(40, 0xff);
  ub1 *anchor = nv.data() + nv.size();
  for (ub4 i = 64; i < 128; ++i) SetBit(anchor, 2 + i, true);  // word 1: all NULL
  for (ub4 i = 129; i < n; i += 2) SetBit(anchor, 2 + i, true);
  const Operand oa{reinterpret_cast<ub1 *>(a.data()), nullptr, 0};
  const Operand ob{reinterpret_cast<ub1 *>(b.data()), anchor, 2};
  const Result res{reinterpret_cast<ub1 *>(r.data()), out_nv.data() + out_nv.size(), 1};
  EXPECT_EQ((Binary<DivOp, ub4, ub4, ub4, Shape::kColCol>(oa, ob, res, n)), VXLMPR_DTYPE_RET_OK);
  for (ub4 i = 0; i < n; ++i) {
    const bool is_null = (i >= 64 && i < 128) || (i >= 128 && i % 2 == 1);
    EXPECT_EQ(r[i], is_null ? 7u : 100u / b[i]) << i;
    EXPECT_EQ(Bit(out_nv.data() + out_nv.size(), 1 + i), is_null) << i;
  }
  EXPECT_TRUE(Bit(out_nv.data() + out_nv.size(), 0));
  EXPECT_TRUE(Bit(out_nv.data() + out_nv.size(), 1 + n));
}

struct IsOdd {
  static constexpr bool kTotal = true;
  static bool Apply(ub2 v) { return (v & 1) != 0; }
};

// Predicate bits in whole bytes; the last byte's bits past the last row are 0.
TEST(KernelLoops, PredicateToForwardBits) {
  for (ub4 n : kRowCounts) {
    std::vector<ub2> v(n);
    std::mt19937 rng(n);
    for (ub2 &x : v) x = static_cast<ub2>(rng());
    std::vector<ub1> out((n + 7) / 8 + 4, 0xa5), want = out;
    for (ub4 i = 0; i < (n + 7) / 8; ++i) want[i] = 0;
    for (ub4 i = 0; i < n; ++i)
      if (v[i] & 1) want[i >> 3] |= static_cast<ub1>(1u << (i & 7));
    UnaryToForwardBits<IsOdd, ub2>(reinterpret_cast<const ub1 *>(v.data()), n, out.data());
    EXPECT_EQ(out, want) << n;
  }
}

// The row visits that read NULL bits a word at a time: the NULL rows of a vector, and whether
// a failed row is not NULL, each against a per-row walk, for every start index of a word.
TEST(KernelLoops, RowVisitsMatchThePerRowWalk) {
  for (ub4 start = 0; start < 64; ++start) {
    for (ub4 n : kRowCounts) {
      SCOPED_TRACE(testing::Message() << "start " << start << " rows " << n);
      Vec v(ub8{start} + n + 64, start * 7 + n);
      std::vector<ub4> want, got;
      for (ub4 i = 0; i < n; ++i)
        if (Bit(v.anchor(), ub8{start} + i)) want.push_back(i);
      ForEachSetRow(v.anchor(), start, n, [&](ub4 i) { got.push_back(i); });
      ASSERT_EQ(got, want);
      // Rows fail where i % 5 == 0, or exactly where they are NULL (every row computed, in
      // order); a failure counts unless its row is NULL.
      for (bool fail_on_null : {false, true}) {
        const auto fails = [&](ub4 i) {
          return fail_on_null ? Bit(v.anchor(), ub8{start} + i) : i % 5 == 0;
        };
        for (bool with_nulls : {false, true}) {
          bool want_any = false;
          for (ub4 i = 0; i < n; ++i)
            want_any |= fails(i) && !(with_nulls && Bit(v.anchor(), ub8{start} + i));
          std::vector<ub4> order;
          const bool any = AnyNonNullFails(with_nulls ? v.anchor() : nullptr, start, n, [&](ub4 i) {
            order.push_back(i);
            return fails(i);
          });
          ASSERT_EQ(any, want_any) << fail_on_null << with_nulls;
          ASSERT_EQ(order.size(), n);
          for (ub4 i = 0; i < n; ++i) ASSERT_EQ(order[i], i);
        }
      }
    }
  }
}

}  // namespace

}  // namespace kernel_framework_kernel_loops_test

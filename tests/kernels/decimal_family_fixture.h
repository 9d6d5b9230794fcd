// What the decimal expression and division kernel tests share: the kernel registry built once
// per test, a column over a buffer, the sweep that calls every entry of a table, and the check,
// and its sweep of row counts and NULL rows, that a call over many rows equals the same rows
// called one at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alloc_counter.h"
#include "kernels/registry/kernel_registry_module.h"
#include "support/tile_columns.h"

namespace vxltest {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vxlmpr_init_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT), OK_VXLOCOT_RET);
  }
  void TearDown() override { vxlmpr_destroy_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT); }
  vxlmpr_ctx_t reg_{};
};

using tilecols::Column;

// Calls each of the n kernels on a tile of 65 rows (a word and one) whose operands are columns
// of any type up to 32 bytes (or constants: element 0), every fifth limb of the second operand
// zero, into a result with NULL bits; returns the allocations they made.
template <class Fn>
size_t AllocationsOfEveryEntry(const Fn *kernels, size_t n) {
  constexpr ub4 kRows = 65;
  std::vector<ub1> a(kRows * 32), b(kRows * 32), out(kRows * 32);
  for (ub4 i = 0; i < kRows * 8; ++i) {
    const sb4 v = static_cast<sb4>((i * 2654435761u) % 1000000000u);
    memcpy(a.data() + 4 * i, &v, 4);
    const sb4 w = i % 5 == 0 ? 0 : -v / 3;
    memcpy(b.data() + 4 * i, &w, 4);
  }
  ub1 nulls[16] = {};
  vxlmqx_col_t x = Column(a.data()), y = Column(b.data()), o = Column(out.data());
  o.has_nulls_vxlmqx_col = 1;
  o.nullbitvec_vxlmqx_col = nulls + sizeof nulls;
  size_t allocations = 0;
  for (size_t i = 0; i < n; ++i) {
    const Fn fp = kernels[i];
    allocations += AllocationsDuring([&] { fp(&x, &y, nullptr, &o, kRows); });
  }
  return allocations;
}

// One call of a kernel over nrows rows against nrows calls of one row each (row i seeing its own
// operand elements, result element and NULL bit, start + i): the values, the NULL bits and the
// status must agree, the status of the rows taken together being OUT_OF_RANGE when any row
// says so, else the other code a row gave. An operand of width 0 is a constant (element 0).
// in_place 1 (2) writes the whole call's result over operand a (b), a column no narrower than
// the result; the one-row calls write separate memory.
struct RowsCase {
  // Operand elements (nrows of them, or one for a constant) as bytes.
  std::vector<ub1> a, b;
  size_t wa, wb, wr;
  ub4 nrows;
  bool has_nulls;
  ub4 start;
  std::vector<ub4> null_rows;  // rows NULL before the call
  int in_place = 0;
};
template <class Fn>
void ExpectWholeEqualsRowByRow(Fn fp, const RowsCase &c) {
  std::vector<ub1> a = c.a, b = c.b, whole(c.nrows * c.wr + 8, 0x5a);
  std::vector<ub1> rows(whole), nulls_whole(32, 0), nulls_rows(32, 0);
  ub1 *anchor_whole = nulls_whole.data() + nulls_whole.size();
  ub1 *anchor_rows = nulls_rows.data() + nulls_rows.size();
  for (ub4 r : c.null_rows) {
    vxlmqxra2_bv_bitset(anchor_whole, c.start + r);
    vxlmqxra2_bv_bitset(anchor_rows, c.start + r);
  }
  auto result = [&](ub1 *data, ub1 *anchor, ub4 start) {
    vxlmqx_col_t o = Column(data);
    o.has_nulls_vxlmqx_col = c.has_nulls;
    o.nullbitvec_startidx_vxlmqx_col = start;
    o.nullbitvec_vxlmqx_col = c.has_nulls ? anchor : nullptr;
    return o;
  };
  ub1 want = VXLMPR_DTYPE_RET_OK;
  for (ub4 i = 0; i < c.nrows; ++i) {
    vxlmqx_col_t x = Column(a.data() + i * c.wa), y = Column(b.data() + i * c.wb);
    vxlmqx_col_t o = result(rows.data() + i * c.wr, anchor_rows, c.start + i);
    const ub1 st = fp(&x, &y, nullptr, &o, 1);
    if (st == VXLMPR_DTYPE_RET_OUT_OF_RANGE)
      want = st;
    else if (want == VXLMPR_DTYPE_RET_OK)
      want = st;
  }
  ub1 *out = c.in_place == 1 ? a.data() : c.in_place == 2 ? b.data() : whole.data();
  vxlmqx_col_t x = Column(a.data()), y = Column(b.data());
  vxlmqx_col_t o = result(out, anchor_whole, c.start);
  EXPECT_EQ(fp(&x, &y, nullptr, &o, c.nrows), want);
  if (c.nrows != 0) {
    EXPECT_EQ(memcmp(out, rows.data(), c.nrows * c.wr), 0);
  }
  if (c.in_place == 0) {
    for (size_t k = c.nrows * c.wr; k < whole.size(); ++k) ASSERT_EQ(whole[k], 0x5a);
  }
  EXPECT_EQ(nulls_whole, nulls_rows);
}

// The bytes of an element of a kernel type.
inline size_t Width(vxlmpr_dtype t) {
  return t == VXLMPR_DTYPE_DSB16 ? 16 : t == VXLMPR_DTYPE_DSB32 ? 32 : size_t{1} << (t & 3);
}

// Elements of a kernel type as bytes: integers of random bits (tame: below 1000 in magnitude),
// wide decimals of random limbs of one sign over a random number of limbs (tame: one).
inline std::vector<ub1> RandomElements(vxlmpr_dtype t, size_t n, bool tame, ub8 &seed) {
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return seed >> 17;
  };
  const bool wide = t == VXLMPR_DTYPE_DSB16 || t == VXLMPR_DTYPE_DSB32;
  const size_t w = Width(t);
  std::vector<ub1> v(n * w, 0);
  for (size_t i = 0; i < n; ++i) {
    ub1 *p = v.data() + i * w;
    if (!wide) {
      const ub8 bits = tame ? next() % 1000 : next() ^ (next() << 40);
      memcpy(p, &bits, w);
      continue;
    }
    const size_t limbs = tame ? 1 : 1 + next() % (w / 4);
    const sb4 sign = next() % 2 ? 1 : -1;
    for (size_t k = 0; k < limbs; ++k) {
      const sb4 limb = sign * static_cast<sb4>(next() % 1000000000);
      memcpy(p + 4 * k, &limb, 4);
    }
  }
  return v;
}

// A kernel of a family's table as ExpectManyRowsEqualOneRowAtATime calls it: in_place as in
// RowsCase, tame operands as in RandomElements.
struct RowsCell {
  vxlmpr_dtype d1, d2, d3;
  vxloqc_opt_type op;
  vxlmpr_opn_type c1, c2;
  int in_place;
  bool tame;
};

// ExpectWholeEqualsRowByRow for the kernel get(cell) of each cell over 0, 1, 63, 64, 65, 150
// and 200 rows (around a 64-row block and across three), rows {}, {2, 70, 100, 140} or {10, 69}
// NULL, from NULL bit 3; each case once more with no NULL bits. The operands are RandomElements
// drawn from seed, first operand first; tweak(cell, case) then sets the rows a family needs
// (a zero divisor, a value the result cannot hold).
template <size_t N, class Get, class Tweak>
void ExpectManyRowsEqualOneRowAtATime(const RowsCell (&cells)[N], ub8 seed, Get get, Tweak tweak) {
  constexpr vxlmpr_opn_type COL = VXLMPR_OPN_TYPE_COL;
  for (const RowsCell &cell : cells) {
    SCOPED_TRACE(testing::Message() << cell.d1 << " " << cell.d2 << " " << cell.d3 << " op "
                                    << cell.op << " " << cell.c1 << cell.c2);
    const auto fp = get(cell);
    for (ub4 nrows : {0u, 1u, 63u, 64u, 65u, 150u, 200u}) {
      for (const std::vector<ub4> &null_rows :
           {std::vector<ub4>{}, std::vector<ub4>{2, 70, 100, 140}, std::vector<ub4>{10, 69}}) {
        SCOPED_TRACE(testing::Message() << nrows << " rows, " << null_rows.size() << " NULL");
        RowsCase c;
        const size_t n1 = cell.c1 == COL ? nrows : 1, n2 = cell.c2 == COL ? nrows : 1;
        c.a = RandomElements(cell.d1, n1, cell.tame, seed);
        c.b = RandomElements(cell.d2, n2, cell.tame, seed);
        c.wa = cell.c1 == COL ? Width(cell.d1) : 0;
        c.wb = cell.c2 == COL ? Width(cell.d2) : 0;
        c.wr = Width(cell.d3);
        c.nrows = nrows;
        c.has_nulls = true;
        c.start = 3;
        c.null_rows = null_rows;
        c.in_place = cell.in_place;
        tweak(cell, c);
        ExpectWholeEqualsRowByRow(fp, c);
        c.has_nulls = false;
        c.null_rows.clear();
        ExpectWholeEqualsRowByRow(fp, c);
      }
    }
  }
}

}  // namespace vxltest

// The filter families through their lookups, against reference models written here: every
// entry of vxlmpr_bvflt (integers, FLOAT, DOUBLE, dictionary codes), vxlmpr_complex_dsb_bvflt
// (values ordered as integers through __int128) and vxlmpr_bvflt_const_const, over row counts
// from 0 to a whole tile, each type's edge values, NULL and non-NULL constants, NULL vectors
// starting at bits 0 to 15, data at odd addresses; guard bytes after the output, and no
// allocation.
#include "kernels/filter/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "alloc_counter.h"
#include "bit_buffers.h"
#include "filter_columns.h"

namespace kernels_filter_test {

namespace {

using vxltest::BackwardBits;
using vxltest::GuardedBytes;
using vxltest::SplitMix64;

constexpr ub4 kRowCounts[] = {0, 1, 63, 64, 65, 130, 8192};

using vxltest::Holds;
constexpr auto &kClauses = vxltest::kFilterClauses;

using Cls = vxltest::FilterCls;
using TypeDesc = vxltest::FilterType;
constexpr auto &kTypes = vxltest::kFilterTypes;

ub8 ReadUnsigned(const ub1 *p, size_t w) {
  ub8 v = 0;
  for (size_t i = 0; i < w; ++i) v |= static_cast<ub8>(p[i]) << (8 * i);
  return v;
}

// The order of row value a against constant b: -1, 0, 1, or 2 when unordered (a NaN).
int Order(const TypeDesc &t, const ub1 *a, const ub1 *b) {
  if (t.cls == Cls::kFloat) {
    double x, y;
    if (t.width == 4) {
      float fx, fy;
      memcpy(&fx, a, 4);
      memcpy(&fy, b, 4);
      x = fx;
      y = fy;
    } else {
      memcpy(&x, a, 8);
      memcpy(&y, b, 8);
    }
    if (std::isnan(x) || std::isnan(y)) return 2;
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const ub8 ux = ReadUnsigned(a, t.code_width), uy = ReadUnsigned(b, t.code_width);
  if (t.cls == Cls::kSigned) {
    const unsigned shift = static_cast<unsigned>(64 - 8 * t.code_width);
    const sb8 sx = static_cast<sb8>(ux << shift) >> shift,
              sy = static_cast<sb8>(uy << shift) >> shift;
    return sx < sy ? -1 : sx > sy ? 1 : 0;
  }
  return ux < uy ? -1 : ux > uy ? 1 : 0;
}

// Edge values of a type, as its bytes (code bytes for a dictionary record).
std::vector<std::vector<ub1>> EdgeValues(const TypeDesc &t) {
  std::vector<std::vector<ub1>> out;
  auto bytes_of = [](const void *p, size_t n) {
    const auto *b = static_cast<const ub1 *>(p);
    return std::vector<ub1>(b, b + n);
  };
  if (t.cls == Cls::kFloat) {
    const double ds[] = {
        std::numeric_limits<double>::quiet_NaN(),
        0.0,
        -0.0,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        1.0,
        -1.0,
        t.width == 4 ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max(),
        t.width == 4 ? std::numeric_limits<float>::lowest()
                     : std::numeric_limits<double>::lowest()};
    for (double d : ds) {
      if (t.width == 4) {
        const float f = static_cast<float>(d);
        out.push_back(bytes_of(&f, 4));
      } else {
        out.push_back(bytes_of(&d, 8));
      }
    }
    return out;
  }
  const size_t w = t.code_width;
  std::vector<ub1> v(w, 0);
  out.push_back(v);  // 0
  v[0] = 1;
  out.push_back(v);  // 1
  v.assign(w, 0xff);
  out.push_back(v);  // all ones: the maximum unsigned, -1 signed
  v.assign(w, 0);
  v[w - 1] = 0x80;
  out.push_back(v);  // top bit only: signed minimum
  v.assign(w, 0xff);
  v[w - 1] = 0x7f;
  out.push_back(v);  // signed maximum
  return out;
}

// A value of the type at p (t.width bytes): often the constant's code (with its own subcode),
// often an edge value, else random bytes (floats also small integers, which compare in order).
void MakeValue(const TypeDesc &t, const ub1 *cval, const std::vector<std::vector<ub1>> &edges,
               SplitMix64 &rng, ub1 *p) {
  for (size_t i = 0; i < t.width; ++i) p[i] = static_cast<ub1>(rng.Next());
  const ub8 pick = rng.Below(8);
  if (pick < 2) {
    memcpy(p, cval, t.code_width);
  } else if (pick < 4) {
    const auto &e = edges[rng.Below(edges.size())];
    memcpy(p, e.data(), e.size());
  } else if (pick < 6 && t.cls == Cls::kFloat) {
    const double d = static_cast<double>(static_cast<int>(rng.Below(9)) - 4);
    if (t.width == 4) {
      const float f = static_cast<float>(d);
      memcpy(p, &f, 4);
    } else {
      memcpy(p, &d, 8);
    }
  }
}

using Constant = vxltest::FilterConstant;

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bvflt_fp_init(&reg_);
    vxlmpr_complex_dsb_bvflt_fp_init(&reg_);
    vxlmpr_bvflt_const_const_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_bvflt_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_complex_dsb_bvflt_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_bvflt_const_const_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_bvflt_fp_destroy(&reg_);
    vxlmpr_complex_dsb_bvflt_fp_destroy(&reg_);
    vxlmpr_bvflt_const_const_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_bvflt_ctx, nullptr);
  }
  vxlmpr_ctx_t reg_{};
};

// One call of a column-against-constant filter with the result checked against the model
// `want` (one bool per row); the output extent is `extent` bytes, 0 past the last row.
template <class Fn>
void CheckFilterCall(Fn fn, vxlmqx_col_t *col, vxlmqx_col_t *cval, ub4 nrows, size_t extent,
                     const std::vector<bool> &want, size_t out_shift) {
  GuardedBytes out(extent, out_shift);
  vxlmqx_col_t outcol{};
  outcol.data_vxlmqx_col = out.data();
  ub1 rc = 0xff;
  EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(col, cval, nullptr, &outcol, nrows); }), 0u);
  ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
  std::vector<ub1> expect(extent, 0);
  for (ub4 i = 0; i < nrows; ++i)
    if (want[i]) vxltest::SetForwardBit(expect.data(), i, true);
  ASSERT_EQ(out.Area(), expect);
  out.ExpectUntouchedPast(extent);
}

TEST_F(FilterTest, EveryColumnConstantEntryMatchesTheModel) {
  SplitMix64 rng(0xB7F17);
  for (size_t ti = 0; ti < std::size(kTypes); ++ti) {
    const TypeDesc &t = kTypes[ti];
    const auto edges = EdgeValues(t);
    for (size_t ci = 0; ci < std::size(kClauses); ++ci) {
      for (ub4 nullable : {0u, 1u}) {
        const vxloqc_opt_type clause = kClauses[ci];
        const vxlmpr_bvflt_fp fn = vxlmpr_bvflt_fp_get(&reg_, t.dtype, clause, nullable);
        ASSERT_NE(fn, nullptr);
        ASSERT_EQ(fn, reg_.vxlmpr_bvflt_ctx->fp_vxlmpr_bvflt_ctx[(ti * 7 + ci) * 2 + nullable]);
        for (ub4 nrows : kRowCounts) {
          for (int cv = 0; cv < 3; ++cv) {
            SCOPED_TRACE(testing::Message()
                         << "dtype " << t.dtype << " clause " << clause << " nullable " << nullable
                         << " rows " << nrows << " constant " << cv);
            // The constant: random, an edge value, all ones (the dictionary NULL record).
            std::vector<ub1> cbytes(t.width);
            for (auto &b : cbytes) b = static_cast<ub1>(rng.Next());
            if (cv == 1) {
              const auto &e = edges[rng.Below(edges.size())];
              memcpy(cbytes.data(), e.data(), e.size());
            } else if (cv == 2) {
              cbytes.assign(t.width, 0xff);
            }
            const size_t shift = cv == 1 ? 0 : 1;  // rows at an odd address twice in three
            std::vector<ub1> data(shift + static_cast<size_t>(nrows) * t.width + 1);
            ub1 *rows = data.data() + shift;
            for (ub4 i = 0; i < nrows; ++i)
              MakeValue(t, cbytes.data(), edges, rng, rows + static_cast<size_t>(i) * t.width);
            std::vector<bool> cmp(nrows);
            for (ub4 i = 0; i < nrows; ++i)
              cmp[i] =
                  Holds(clause, Order(t, rows + static_cast<size_t>(i) * t.width, cbytes.data()));
            const size_t extent = (nrows + 63) / 64 * 8;

            // NULL vectors start at bits 0 to 15; a whole tile and the FALSE kernels, which
            // must not look at them, take two starts.
            const bool few_starts = nrows > 130 || nullable == 0;
            for (int col_nulls = 0; col_nulls < 2; ++col_nulls) {
              for (int cmode = 0; cmode < 3; ++cmode) {
                for (ub4 s = 0; s <= (col_nulls ? (few_starts ? 5u : 15u) : 0u);
                     s += few_starts ? 5 : 1) {
                  SCOPED_TRACE(testing::Message() << "column NULLs " << col_nulls
                                                  << " constant mode " << cmode << " start " << s);
                  BackwardBits nv(s + nrows + 64, s & 1, col_nulls ? 3 : 0, rng);
                  vxlmqx_col_t col{};
                  col.data_vxlmqx_col = rows;
                  col.has_nulls_vxlmqx_col = col_nulls ? TRUE : FALSE;
                  col.nullbitvec_startidx_vxlmqx_col = s;
                  col.nullbitvec_vxlmqx_col = col_nulls ? nv.anchor() : nullptr;
                  Constant c(cbytes.data(), t.width, cmode);
                  std::vector<bool> want(nrows);
                  for (ub4 i = 0; i < nrows; ++i) {
                    const bool row_null = col_nulls && nv.Bit(s + i);
                    if (nullable == 0)
                      want[i] = cmp[i];  // NULL marks are not looked at
                    else if (c.IsNull())
                      want[i] = clause == VXLOQC_OPT_TYPE_NSEQ && row_null;
                    else
                      want[i] = cmp[i] && !row_null;
                  }
                  CheckFilterCall(fn, &col, &c.col, nrows, extent, want, s & 1);
                  if (HasFatalFailure()) return;
                }
              }
            }
          }
        }
      }
    }
  }
}

// The whole blocks (lanes) and the row-by-row tail agree: a 63-row call gives the first 63
// bits of a 64-row call on the same rows, for every entry.
TEST_F(FilterTest, BlockAndTailAgree) {
  SplitMix64 rng(64);
  for (const TypeDesc &t : kTypes) {
    const auto edges = EdgeValues(t);
    std::vector<ub1> cbytes(t.width);
    for (auto &b : cbytes) b = static_cast<ub1>(rng.Next());
    std::vector<ub1> rows(64 * t.width);
    for (ub4 i = 0; i < 64; ++i) MakeValue(t, cbytes.data(), edges, rng, rows.data() + i * t.width);
    Constant c(cbytes.data(), t.width, 0);
    vxlmqx_col_t col{};
    col.data_vxlmqx_col = rows.data();
    for (vxloqc_opt_type clause : kClauses) {
      for (ub4 nullable : {0u, 1u}) {
        const vxlmpr_bvflt_fp fn = vxlmpr_bvflt_fp_get(&reg_, t.dtype, clause, nullable);
        ub8 w64 = 0, w63 = 0;
        vxlmqx_col_t out{};
        out.data_vxlmqx_col = reinterpret_cast<ub1 *>(&w64);
        fn(&col, &c.col, nullptr, &out, 64);
        out.data_vxlmqx_col = reinterpret_cast<ub1 *>(&w63);
        fn(&col, &c.col, nullptr, &out, 63);
        EXPECT_EQ(w64 & ~(ub8{1} << 63), w63) << "dtype " << t.dtype << " clause " << clause;
      }
    }
  }
}

// Each edge value of a type as the constant of every clause: whole blocks take the order of
// the rows against the constant's neighbours (a row one below or above it decides LT and GE),
// and at a type's minimum no row is below the constant. The rows: every edge value, the
// constant and the values one below and one above it (wrapped), and random ones, over two whole
// blocks and a tail.
TEST_F(FilterTest, EdgeConstantsInWholeBlocks) {
  SplitMix64 rng(0xED6E);
  const auto step = [](std::vector<ub1> v, size_t w, int by) {
    for (size_t i = 0; i < w; ++i) {
      const ub1 old = v[i];
      v[i] = static_cast<ub1>(old + by);
      if ((by > 0 && v[i] != 0) || (by < 0 && old != 0)) break;
    }
    return v;
  };
  constexpr ub4 kRows = 150;
  for (const TypeDesc &t : kTypes) {
    if (t.cls == Cls::kFloat) continue;  // their edges are not integer neighbours
    const auto edges = EdgeValues(t);
    for (const auto &edge : edges) {
      std::vector<ub1> cbytes(t.width);
      for (auto &b : cbytes) b = static_cast<ub1>(rng.Next());
      memcpy(cbytes.data(), edge.data(), edge.size());
      std::vector<std::vector<ub1>> picks = edges;
      picks.push_back(edge);
      picks.push_back(step(edge, t.code_width, -1));
      picks.push_back(step(edge, t.code_width, 1));
      std::vector<ub1> rows(static_cast<size_t>(kRows) * t.width);
      for (ub4 i = 0; i < kRows; ++i) {
        ub1 *r = rows.data() + static_cast<size_t>(i) * t.width;
        MakeValue(t, cbytes.data(), edges, rng, r);
        if (i % 3 != 2) {
          const auto &v = picks[rng.Below(picks.size())];
          memcpy(r, v.data(), v.size());
        }
      }
      vxlmqx_col_t col{};
      col.data_vxlmqx_col = rows.data();
      Constant c(cbytes.data(), t.width, 0);
      for (vxloqc_opt_type clause : kClauses) {
        std::vector<bool> want(kRows);
        for (ub4 i = 0; i < kRows; ++i)
          want[i] = Holds(clause,
                          Order(t, rows.data() + static_cast<size_t>(i) * t.width, cbytes.data()));
        for (ub4 nullable : {0u, 1u}) {
          SCOPED_TRACE(testing::Message()
                       << "dtype " << t.dtype << " clause " << clause << " nullable " << nullable
                       << " constant byte 0 " << int{edge[0]} << " last " << int{edge.back()});
          CheckFilterCall(vxlmpr_bvflt_fp_get(&reg_, t.dtype, clause, nullable), &col, &c.col,
                          kRows, (kRows + 63) / 64 * 8, want, 0);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// Worked examples: unsigned order in a block and in the tail, NaN rows and constants, -0.0.
TEST_F(FilterTest, WorkedExamples) {
  vxlmqx_col_t out{};
  ub8 words[3];
  out.data_vxlmqx_col = reinterpret_cast<ub1 *>(words);
  {
    // UB1 0x7F, 0x80, 0xFF against 0x7F with GT: 0, 1, 1 in the block and in the tail.
    ub1 rows[67];
    for (int i = 0; i < 67; ++i) rows[i] = i % 3 == 0 ? 0x7f : i % 3 == 1 ? 0x80 : 0xff;
    const ub1 k = 0x7f;
    Constant c(&k, 1, 0);
    vxlmqx_col_t col{};
    col.data_vxlmqx_col = rows;
    vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_GT, 0)(&col, &c.col, nullptr, &out,
                                                                        67);
    for (int i = 0; i < 67; ++i)
      EXPECT_EQ((words[i / 64] >> (i % 64)) & 1, i % 3 == 0 ? 0u : 1u) << "row " << i;
    EXPECT_EQ(words[1] >> 3, 0u);
  }
  {
    // DOUBLE GE 0.0 over 100 rows with NaN in rows 10 (block) and 70 (tail).
    double rows[100];
    for (int i = 0; i < 100; ++i) rows[i] = (i % 2) ? 1.5 * i : -0.0;
    rows[10] = rows[70] = std::numeric_limits<double>::quiet_NaN();
    const double k = 0.0;
    Constant c(reinterpret_cast<const ub1 *>(&k), 8, 0);
    vxlmqx_col_t col{};
    col.data_vxlmqx_col = reinterpret_cast<ub1 *>(rows);
    vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_DOUBLE, VXLOQC_OPT_TYPE_GE, 1)(&col, &c.col, nullptr,
                                                                           &out, 100);
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ((words[i / 64] >> (i % 64)) & 1, i == 10 || i == 70 ? 0u : 1u) << "row " << i;
    EXPECT_EQ(words[1] >> 36, 0u);
  }
  {
    // FLOAT against a NaN constant over 130 rows: LE gives no row, NE every row.
    float rows[130];
    for (int i = 0; i < 130; ++i) rows[i] = static_cast<float>(i) - 60.0f;
    const float k = std::numeric_limits<float>::quiet_NaN();
    Constant c(reinterpret_cast<const ub1 *>(&k), 4, 0);
    vxlmqx_col_t col{};
    col.data_vxlmqx_col = reinterpret_cast<ub1 *>(rows);
    vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_LE, 0)(&col, &c.col, nullptr,
                                                                          &out, 130);
    EXPECT_EQ(words[0] | words[1] | words[2], 0u);
    vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_NE, 0)(&col, &c.col, nullptr,
                                                                          &out, 130);
    EXPECT_EQ(words[0], ~ub8{0});
    EXPECT_EQ(words[1], ~ub8{0});
    EXPECT_EQ(words[2], 3u);
  }
}

// NSEQ against a NULL constant gives the column's NULL bits, and no bit past the last row,
// also when the NULL vector is copied in whole bytes (start 8) and its next bits are set.
TEST_F(FilterTest, NullSafeEqualityWithNullConstantStopsAtTheLastRow) {
  for (ub4 s : {0u, 3u, 8u}) {
    ub1 nulls[8];
    memset(nulls, 0xff, sizeof(nulls));
    ub1 rows[10] = {};
    const ub1 k = 0;
    Constant c(&k, 1, 2);
    vxlmqx_col_t col{};
    col.data_vxlmqx_col = rows;
    col.has_nulls_vxlmqx_col = TRUE;
    col.nullbitvec_startidx_vxlmqx_col = s;
    col.nullbitvec_vxlmqx_col = nulls + 8;
    ub8 word = ~ub8{0};
    vxlmqx_col_t out{};
    out.data_vxlmqx_col = reinterpret_cast<ub1 *>(&word);
    vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_NSEQ, 1)(&col, &c.col, nullptr,
                                                                          &out, 10);
    EXPECT_EQ(word, 0x3ffu) << "start " << s;
  }
}

TEST_F(FilterTest, LookupPositionsAndUnlistedValues) {
  const auto *t = reg_.vxlmpr_bvflt_ctx->fp_vxlmpr_bvflt_ctx;
  EXPECT_EQ(vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, 0), t[0]);
  EXPECT_EQ(vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_NSEQ, 1), t[125]);
  EXPECT_EQ(vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_DICT_8_4, VXLOQC_OPT_TYPE_NSEQ, 1), t[321]);
  // Every entry is an instance of its own, but the dictionary NSEQ FALSE entries run EQ FALSE.
  for (size_t i = 0; i < 322; ++i) {
    for (size_t j = i + 1; j < 322; ++j) {
      const bool dict_nseq_false = i >= 140 && (i % 14) == 0 && j == i + 12;
      EXPECT_EQ(t[i] == t[j], dict_nseq_false) << "entries " << i << " and " << j;
    }
  }
  EXPECT_EQ(vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_EQ, 0), nullptr);
  EXPECT_EQ(vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_ADD, 0), nullptr);
  EXPECT_EQ(vxlmpr_bvflt_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, 2), nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_bvflt_fp_get(&reg_, VXLMPR_DTYPE_DSB32, VXLOQC_OPT_TYPE_GE),
            reg_.vxlmpr_complex_dsb_bvflt_ctx->fp_vxlmpr_complex_dsb_bvflt_ctx[11]);
  EXPECT_EQ(vxlmpr_complex_dsb_bvflt_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_GE), nullptr);
  EXPECT_EQ(vxlmpr_complex_dsb_bvflt_fp_get(&reg_, VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_AND),
            nullptr);
  const auto *cc = reg_.vxlmpr_bvflt_const_const_ctx->fp_vxlmpr_bvflt_const_const_ctx;
  EXPECT_EQ(vxlmpr_bvflt_const_const_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, 1), cc[1]);
  EXPECT_EQ(vxlmpr_bvflt_const_const_fp_get(&reg_, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_NSEQ, 1),
            cc[111]);
  EXPECT_EQ(vxlmpr_bvflt_const_const_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, VXLOQC_OPT_TYPE_EQ, 0),
            nullptr);
  EXPECT_EQ(vxlmpr_bvflt_const_const_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_EQ, 7),
            nullptr);
}

// ---- Wide decimals ----

// A normalised value of n limbs: random digits and sign, or a shape that stresses the compare
// (top limb 1 over zeros, top limb 0 over nines, -1), or the constant itself.
void MakeDecimal(int n, const sb4 *cval, SplitMix64 &rng, sb4 *w) {
  const ub8 pick = rng.Below(6);
  if (pick == 0) {
    memcpy(w, cval, n * sizeof(sb4));
    return;
  }
  for (int i = 0; i < n; ++i) w[i] = 0;
  if (pick == 1) {
    w[n - 1] = 1;
  } else if (pick == 2) {
    for (int i = 0; i < n - 1; ++i) w[i] = 999999999;
  } else if (pick == 3) {
    w[0] = -1;
  } else {
    const int top = static_cast<int>(rng.Below(static_cast<ub8>(n)));
    for (int i = 0; i <= top; ++i) w[i] = static_cast<sb4>(rng.Below(1000000000));
    if (pick == 4)  // the constant's low limbs, so that the compare runs down to them
      for (int i = 0; i <= top; ++i) w[i] = cval[i] < 0 ? -cval[i] : cval[i];
  }
  if (rng.Below(2))
    for (int i = 0; i < n; ++i) w[i] = -w[i];
}

// The value of 4 limbs as an integer (|v| < 10^36 fits 128 bits).
__int128 Value4(const sb4 *w) {
  __int128 v = 0;
  for (int i = 3; i >= 0; --i) v = v * 1000000000 + w[i];
  return v;
}
// The order of two normalised values: a DSB32 is H * 10^36 + L with |L| < 10^36 and H, L of
// the value's sign, so the pair (H, L) orders it.
int DecimalOrder(int n, const sb4 *a, const sb4 *b) {
  const __int128 ha = n == 8 ? Value4(a + 4) : 0, hb = n == 8 ? Value4(b + 4) : 0;
  if (ha != hb) return ha < hb ? -1 : 1;
  const __int128 la = Value4(a), lb = Value4(b);
  return la < lb ? -1 : la > lb ? 1 : 0;
}

TEST_F(FilterTest, EveryDecimalEntryMatchesTheModel) {
  SplitMix64 rng(0xD5B);
  for (int ti = 0; ti < 2; ++ti) {
    const int n = ti == 0 ? 4 : 8;
    const vxlmpr_dtype dtype = ti == 0 ? VXLMPR_DTYPE_DSB16 : VXLMPR_DTYPE_DSB32;
    for (size_t ci = 0; ci < std::size(kClauses); ++ci) {
      const vxloqc_opt_type clause = kClauses[ci];
      const vxlmpr_complex_dsb_bvflt_fp fn = vxlmpr_complex_dsb_bvflt_fp_get(&reg_, dtype, clause);
      ASSERT_NE(fn, nullptr);
      ASSERT_EQ(fn,
                reg_.vxlmpr_complex_dsb_bvflt_ctx->fp_vxlmpr_complex_dsb_bvflt_ctx[ti * 7 + ci]);
      for (ub4 nrows : {0u, 1u, 9u, 63u, 64u, 65u, 130u, 8192u}) {
        for (int cv = 0; cv < 2; ++cv) {
          SCOPED_TRACE(testing::Message()
                       << "N " << n << " clause " << clause << " rows " << nrows);
          const sb4 zero[8] = {};
          sb4 cwords[8];
          MakeDecimal(n, zero, rng, cwords);
          std::vector<ub1> data(1 + static_cast<size_t>(nrows) * 4 * n);
          ub1 *rows = data.data() + 1;  // an odd address
          std::vector<bool> cmp(nrows);
          for (ub4 i = 0; i < nrows; ++i) {
            sb4 w[8];
            MakeDecimal(n, cwords, rng, w);
            memcpy(rows + static_cast<size_t>(i) * 4 * n, w, 4 * n);
            cmp[i] = Holds(clause, DecimalOrder(n, w, cwords));
          }
          const size_t extent = (nrows + 7) / 8;
          for (int col_nulls = 0; col_nulls < 2; ++col_nulls) {
            for (int cmode = 0; cmode < 3; ++cmode) {
              for (ub4 s = 0; s <= (col_nulls ? 15u : 0u); s += nrows > 130 ? 5 : 1) {
                BackwardBits nv(s + nrows + 64, 0, col_nulls ? 3 : 0, rng);
                vxlmqx_col_t col{};
                col.data_vxlmqx_col = rows;
                col.has_nulls_vxlmqx_col = col_nulls ? TRUE : FALSE;
                col.nullbitvec_startidx_vxlmqx_col = s;
                col.nullbitvec_vxlmqx_col = col_nulls ? nv.anchor() : nullptr;
                Constant c(reinterpret_cast<const ub1 *>(cwords), 4 * n, cmode);
                std::vector<bool> want(nrows);
                for (ub4 i = 0; i < nrows; ++i) {
                  const bool row_null = col_nulls && nv.Bit(s + i);
                  want[i] =
                      c.IsNull() ? clause == VXLOQC_OPT_TYPE_NSEQ && row_null : cmp[i] && !row_null;
                }
                CheckFilterCall(fn, &col, &c.col, nrows, extent, want, s & 1);
                if (HasFatalFailure()) return;
              }
            }
          }
        }
      }
    }
  }
}

// ---- Constant against constant ----

TEST_F(FilterTest, EveryConstantConstantEntryMatchesTheModel) {
  for (size_t ti = 0; ti < 8; ++ti) {
    const TypeDesc &t = kTypes[ti];
    const auto edges = EdgeValues(t);
    for (size_t ci = 0; ci < std::size(kClauses); ++ci) {
      for (ub4 nullable : {0u, 1u}) {
        const vxloqc_opt_type clause = kClauses[ci];
        const vxlmpr_bvflt_const_const_fp fn =
            vxlmpr_bvflt_const_const_fp_get(&reg_, t.dtype, clause, nullable);
        ASSERT_NE(fn, nullptr);
        ASSERT_EQ(fn, reg_.vxlmpr_bvflt_const_const_ctx
                          ->fp_vxlmpr_bvflt_const_const_ctx[(ti * 7 + ci) * 2 + nullable]);
        for (const auto &a : edges) {
          for (const auto &b : edges) {
            for (int m1 = 0; m1 < 3; ++m1) {
              for (int m2 = 0; m2 < 3; ++m2) {
                Constant c1(a.data(), t.width, m1), c2(b.data(), t.width, m2);
                bool holds = Holds(clause, Order(t, a.data(), b.data()));
                if (nullable && (c1.IsNull() || c2.IsNull()))
                  holds = clause == VXLOQC_OPT_TYPE_NSEQ && c1.IsNull() && c2.IsNull();
                for (ub4 nrows : {0u, 1u, 63u, 64u, 70u, 128u}) {
                  SCOPED_TRACE(testing::Message()
                               << "dtype " << t.dtype << " clause " << clause << " nullable "
                               << nullable << " modes " << m1 << m2 << " rows " << nrows);
                  CheckFilterCall(fn, &c1.col, &c2.col, nrows, (nrows + 63) / 64 * 8,
                                  std::vector<bool>(nrows, holds), nrows & 1);
                  if (HasFatalFailure()) return;
                }
              }
            }
          }
        }
      }
    }
  }
}

// The signedness of the narrow types: UB1 200 < 100 is false; SB1 0xC8 (-56) < 100 is true.
TEST_F(FilterTest, ConstantConstantSignedness) {
  const ub1 a = 200, b = 100;
  Constant c1(&a, 1, 0), c2(&b, 1, 0);
  ub8 word = 0x1234;
  vxlmqx_col_t out{};
  out.data_vxlmqx_col = reinterpret_cast<ub1 *>(&word);
  vxlmpr_bvflt_const_const_fp_get(&reg_, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_LT, 0)(
      &c1.col, &c2.col, nullptr, &out, 64);
  EXPECT_EQ(word, 0u);
  vxlmpr_bvflt_const_const_fp_get(&reg_, VXLMPR_DTYPE_SB1, VXLOQC_OPT_TYPE_LT, 0)(
      &c1.col, &c2.col, nullptr, &out, 64);
  EXPECT_EQ(word, ~ub8{0});
}

}  // namespace

}  // namespace kernels_filter_test

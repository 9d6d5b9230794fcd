// Column-against-constant filters on one 8192-row tile, in bytes/s of column data: UB4 LT
// TRUE, DOUBLE GE FALSE and DICT_4_1 EQ TRUE, each beside a plain read (a sum) of the same
// bytes in the same run; the ratio of a filter to the read of its bytes is the figure to
// watch. Also the three-valued AND of two nullable truth columns in rows/s, beside a plain
// byte-wise AND of the same data. Tolerance comparisons (SB4 against an SB4 constant EQ with
// precision 2, DOUBLE against a DOUBLE column LE with precision 0.5) in rows/s, beside a plain
// loop that computes the same bits. Column-against-column comparisons (UB4 against SB8 LT,
// DOUBLE against FLOAT EQ, DSB16 against SB8 GE) in rows/s, beside a plain loop producing the
// same bits. String filters on 8192 rows of 20-byte strings in rows/s: a varlen column EQ a
// constant under the binary and a case-insensitive collation beside a plain length-and-memcmp
// loop, and LIKE '%abc%' by bytes beside a plain memmem loop. Each benchmark checks its result
// once before timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chunk_layout.h"
#include "kernels/filter/filter.h"
#include "kernels/filter/filter_col_col.h"
#include "kernels/string/string_filter.h"
#include "kernels/truth/expression_bits.h"
#include "types/decimal.h"
#include "types/string_bridge.h"

namespace {

constexpr ub4 kRows = 8192;  // one tile

struct Data {
  std::vector<ub8> values;  // room for 8192 rows of up to 8 bytes
  std::vector<ub1> nulls;   // a backward NULL vector, all clear
  std::vector<ub8> out;
  std::vector<ub1> truth1, truth2, truth_out, null_out;
  vxlmpr_ctx_t reg{};
  Data()
      : values(kRows),
        nulls(kRows / 8 + 8),
        out(kRows / 64),
        truth1(kRows / 8),
        truth2(kRows / 8),
        truth_out(kRows / 8),
        null_out(kRows / 8 + 8) {
    std::mt19937_64 rng(11);
    for (ub8 &v : values) v = rng();
    for (ub1 &b : truth1) b = static_cast<ub1>(rng());
    for (ub1 &b : truth2) b = static_cast<ub1>(rng());
    vxlmpr_bvflt_fp_init(&reg);
    vxlmpr_bexpr_fp_init(&reg);
    if (reg.vxlmpr_bvflt_ctx == nullptr || reg.vxlmpr_bexpr_ctx == nullptr) abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

// The plain read of `bytes` bytes of the column: a sum of 8-byte words.
void BM_PlainRead(benchmark::State &state) {
  const size_t bytes = kRows * static_cast<size_t>(state.range(0));
  Data &d = D();
  for (auto _ : state) {
    ub8 sum = 0;
    const ub8 *p = d.values.data();
    for (size_t i = 0; i < bytes / 8; ++i) sum += p[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PlainRead)->Arg(4)->Arg(5)->Arg(8);

template <class T>
bool Holds(int kind, T v, T c) {
  return kind == 0 ? v < c : kind == 1 ? v >= c : v == c;
}

// Args: 0 UB4 LT TRUE, 1 DOUBLE GE FALSE, 2 DICT_4_1 EQ TRUE (the constant one of the codes).
void BM_Filter(benchmark::State &state) {
  const int kind = static_cast<int>(state.range(0));
  static constexpr vxlmpr_dtype kTypes[] = {VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_DOUBLE,
                                            VXLMPR_DTYPE_DICT_4_1};
  static constexpr vxloqc_opt_type kClauses[] = {VXLOQC_OPT_TYPE_LT, VXLOQC_OPT_TYPE_GE,
                                                 VXLOQC_OPT_TYPE_EQ};
  static constexpr size_t kWidths[] = {4, 8, 5};
  const size_t w = kWidths[kind];
  Data &d = D();
  auto *data = reinterpret_cast<ub1 *>(d.values.data());
  if (kind == 1)
    for (ub4 i = 0; i < kRows; ++i) {
      const double v = static_cast<double>(static_cast<sb8>(d.values[i] % 2000) - 1000);
      memcpy(data + 8 * i, &v, 8);
    }
  if (kind == 2)  // few distinct codes, so that EQ selects some rows
    for (ub4 i = 0; i < kRows; ++i)
      data[5 * i] &= 0x0f, data[5 * i + 1] = 0, data[5 * i + 2] = 0, data[5 * i + 3] = 0;
  ub1 cbuf[32] = {};
  memcpy(cbuf, data + w * 17, w);
  vxlmqx_col_t col{}, con{}, out{};
  col.data_vxlmqx_col = data;
  col.has_nulls_vxlmqx_col = kind != 1;
  col.nullbitvec_vxlmqx_col = d.nulls.data() + d.nulls.size();
  con.data_vxlmqx_col = cbuf;
  out.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.out.data());
  const vxlmpr_bvflt_fp fn = vxlmpr_bvflt_fp_get(&d.reg, kTypes[kind], kClauses[kind], kind != 1);
  fn(&col, &con, nullptr, &out, kRows);
  bool same = true;
  for (ub4 i = 0; i < kRows; ++i) {
    bool want;
    if (kind == 0) {
      ub4 v, c;
      memcpy(&v, data + 4 * i, 4);
      memcpy(&c, cbuf, 4);
      want = Holds(kind, v, c);
    } else if (kind == 1) {
      double v, c;
      memcpy(&v, data + 8 * i, 8);
      memcpy(&c, cbuf, 8);
      want = Holds(kind, v, c);
    } else {
      ub4 v, c;
      memcpy(&v, data + 5 * i, 4);
      memcpy(&c, cbuf, 4);
      want = Holds(kind, v, c);
    }
    same = same && ((d.out[i / 64] >> (i % 64)) & 1) == (want ? 1u : 0u);
  }
  if (!same) {
    state.SkipWithError("filter result differs from the plain compare");
    return;
  }
  for (auto _ : state) {
    fn(&col, &con, nullptr, &out, kRows);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRows * w));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_Filter)->Arg(0)->Arg(1)->Arg(2);

// SB8 LT TRUE without NULLs (filter_count's v < 5000) over the store's layout of a column past
// the caches, one tile at a time, beside the plain loop's read of the same tiles.
void BM_FilterSb8ChunkLayout(benchmark::State &state) {
  Data &d = D();
  const sb8 c = 5000;
  vxlmqx_col_t col{}, con{}, out{};
  col.nullbitvec_vxlmqx_col = d.nulls.data() + d.nulls.size();
  con.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<sb8 *>(&c));
  out.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.out.data());
  const vxlmpr_bvflt_fp fn = vxlmpr_bvflt_fp_get(&d.reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_LT, 1);
  vxlbench::ChunkLayout::Get().Pass(state, [&](ub1 *rows) {
    col.data_vxlmqx_col = rows;
    fn(&col, &con, nullptr, &out, vxlbench::ChunkLayout::kTileRows);
    benchmark::ClobberMemory();
  });
}
BENCHMARK(BM_FilterSb8ChunkLayout);

void BM_FilterSb8ChunkLayoutPlainLoop(benchmark::State &state) {
  sb8 total = 0;
  vxlbench::ChunkLayout::Get().Pass(
      state, [&](const ub1 *rows) { total += vxlbench::ChunkLayout::PlainSum(rows); });
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_FilterSb8ChunkLayoutPlainLoop);

// A plain AND of the two truth columns' bytes (no NULL logic), for the rows/s of the kernel.
void BM_PlainAnd(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (size_t k = 0; k < kRows / 8; ++k) d.truth_out[k] = d.truth1[k] & d.truth2[k];
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainAnd);

// AND of two nullable truth columns (UB1, AND, TRUE, TRUE) with output NULL bits.
void BM_TruthAnd(benchmark::State &state) {
  Data &d = D();
  std::vector<ub1> n1(kRows / 8 + 8), n2(kRows / 8 + 8);
  std::mt19937_64 rng(5);
  for (ub1 &b : n1) b = static_cast<ub1>(rng() & rng());
  for (ub1 &b : n2) b = static_cast<ub1>(rng() & rng());
  vxlmqx_col_t a{}, b{}, o{};
  a.data_vxlmqx_col = d.truth1.data();
  a.has_nulls_vxlmqx_col = TRUE;
  a.nullbitvec_vxlmqx_col = n1.data() + n1.size();
  b.data_vxlmqx_col = d.truth2.data();
  b.has_nulls_vxlmqx_col = TRUE;
  b.nullbitvec_vxlmqx_col = n2.data() + n2.size();
  o.data_vxlmqx_col = d.truth_out.data();
  o.has_nulls_vxlmqx_col = TRUE;
  o.nullbitvec_vxlmqx_col = d.null_out.data() + d.null_out.size();
  const vxlmpr_bexpr_fp fn =
      vxlmpr_bexpr_fp_get(&d.reg, VXLMPR_DTYPE_UB1, VXLOQC_OPT_TYPE_AND, 1, 1);
  fn(&a, &b, nullptr, &o, kRows);
  bool same = true;
  for (ub4 i = 0; i < kRows; ++i) {
    auto fwd = [&](const std::vector<ub1> &v) { return (v[i / 8] >> (i % 8)) & 1; };
    auto back = [&](const std::vector<ub1> &v) { return (v[v.size() - i / 8 - 1] >> (i % 8)) & 1; };
    const int x = fwd(d.truth1), y = fwd(d.truth2), nx = back(n1), ny = back(n2);
    const bool is_false = (!x && !nx) || (!y && !ny);
    const bool is_null = !is_false && (nx || ny);
    same = same && fwd(d.truth_out) == (!is_false && !is_null) && back(d.null_out) == is_null;
  }
  if (!same) {
    state.SkipWithError("AND differs from the truth table");
    return;
  }
  for (auto _ : state) {
    fn(&a, &b, nullptr, &o, kRows);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_TruthAnd);

// Tolerance comparisons. Arg 0: SB4 column EQ an SB4 constant, precision 2; arg 1: DOUBLE
// column LE a DOUBLE column, precision 0.5. Values close together, so that the tolerance
// decides many rows.
struct ToleranceData {
  std::vector<sb4> ints;
  std::vector<double> a, b;
  std::vector<ub1> out, plain;
  sb4 constant = 3;
  double precision[2] = {2.0, 0.5};
  vxlmpr_ctx_t reg{};
  ToleranceData() : ints(kRows), a(kRows), b(kRows), out(kRows / 8), plain(kRows / 8) {
    std::mt19937_64 rng(17);
    for (sb4 &v : ints) v = static_cast<sb4>(rng() % 16) - 5;
    for (ub4 i = 0; i < kRows; ++i) {
      a[i] = static_cast<double>(rng() % 4000) / 1000;
      b[i] = static_cast<double>(rng() % 4000) / 1000;
    }
    vxlmpr_bvflt_fixed_double_fp_init(&reg);
    if (reg.vxlmpr_bvflt_fixed_double_ctx == nullptr) abort();
  }
};
ToleranceData &TD() {
  static ToleranceData d;
  return d;
}

// The same bits by a plain loop: one byte OR per row.
void PlainTolerance(int kind, ToleranceData &d, ub1 *out) {
  memset(out, 0, kRows / 8);
  if (kind == 0) {
    const double p = d.precision[0];
    for (ub4 i = 0; i < kRows; ++i) {
      const sb4 x = d.ints[i];
      const double dist =
          static_cast<double>(x > d.constant ? sb8{x} - d.constant : sb8{d.constant} - x);
      out[i / 8] |= static_cast<ub1>((x == d.constant || p > dist) << (i % 8));
    }
  } else {
    const double p = d.precision[1];
    for (ub4 i = 0; i < kRows; ++i) {
      const double x = d.a[i], y = d.b[i];
      out[i / 8] |= static_cast<ub1>((x <= y || p > std::fabs(x - y)) << (i % 8));
    }
  }
}

void BM_Tolerance(benchmark::State &state) {
  const int kind = static_cast<int>(state.range(0));
  ToleranceData &d = TD();
  vxlmqx_col_t a{}, b{}, p{}, o{};
  if (kind == 0) {
    a.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.ints.data());
    b.data_vxlmqx_col = reinterpret_cast<ub1 *>(&d.constant);
  } else {
    a.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.a.data());
    b.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.b.data());
  }
  p.data_vxlmqx_col = reinterpret_cast<ub1 *>(&d.precision[kind]);
  o.data_vxlmqx_col = d.out.data();
  const vxlmpr_bvflt_fixed_double_fp fn =
      kind == 0 ? vxlmpr_bvflt_fixed_double_fp_get(&d.reg, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB4,
                                                   VXLOQC_OPT_TYPE_EQ, VXLMPR_OPN_TYPE_CONST)
                : vxlmpr_bvflt_fixed_double_fp_get(&d.reg, VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DOUBLE,
                                                   VXLOQC_OPT_TYPE_LE, VXLMPR_OPN_TYPE_COL);
  fn(&a, &b, &p, &o, kRows);
  PlainTolerance(kind, d, d.plain.data());
  if (d.out != d.plain) {
    state.SkipWithError("tolerance kernel differs from the plain loop");
    return;
  }
  for (auto _ : state) {
    fn(&a, &b, &p, &o, kRows);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_Tolerance)->Arg(0)->Arg(1);

void BM_PlainTolerance(benchmark::State &state) {
  const int kind = static_cast<int>(state.range(0));
  ToleranceData &d = TD();
  for (auto _ : state) {
    PlainTolerance(kind, d, d.plain.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainTolerance)->Arg(0)->Arg(1);

// ---- Strings ----

constexpr ub4 kStrLen = 20;

// 8192 strings of 20 lowercase letters (2-byte lengths), one in eight holding "abc", and a
// constant equal to one of them.
struct StringData {
  std::vector<ub1> data, la, out;
  std::string constant;
  vxlmpr_ctx_t reg{};
  StringData() : data(kRows * kStrLen), la(kRows * 2), out(kRows / 8) {
    std::mt19937_64 rng(23);
    for (ub4 i = 0; i < kRows; ++i) {
      for (ub4 k = 0; k < kStrLen; ++k) data[i * kStrLen + k] = static_cast<ub1>('a' + rng() % 26);
      if (rng() % 8 == 0) memcpy(&data[i * kStrLen + rng() % (kStrLen - 3)], "abc", 3);
      const ub2 len = kStrLen;
      memcpy(&la[2 * i], &len, 2);
    }
    constant.assign(reinterpret_cast<const char *>(&data[17 * kStrLen]), kStrLen);
    vxlmpr_bvflt_vlen_fp_init(&reg);
    vxlmpr_like_noescape_fp_init(&reg);
    if (reg.vxlmpr_bvflt_vlen_ctx == nullptr || reg.vxlmpr_like_noescape_ctx == nullptr) abort();
  }
  bool Bit(ub4 i) const { return (out[i >> 3] >> (i & 7)) & 1; }
};
StringData &S() {
  static StringData d;
  return d;
}

// The plain equality loop: length and bytes.
void PlainEquals(StringData &d, ub1 *out) {
  memset(out, 0, kRows / 8);
  for (ub4 i = 0; i < kRows; ++i) {
    ub2 len;
    memcpy(&len, &d.la[2 * i], 2);
    if (len == d.constant.size() && memcmp(&d.data[i * kStrLen], d.constant.data(), len) == 0)
      out[i >> 3] = static_cast<ub1>(out[i >> 3] | (1u << (i & 7)));
  }
}

// The plain substring loop.
void PlainContains(StringData &d, ub1 *out) {
  memset(out, 0, kRows / 8);
  for (ub4 i = 0; i < kRows; ++i) {
    ub2 len;
    memcpy(&len, &d.la[2 * i], 2);
    if (memmem(&d.data[i * kStrLen], len, "abc", 3) != nullptr)
      out[i >> 3] = static_cast<ub1>(out[i >> 3] | (1u << (i & 7)));
  }
}

// Args: 0 the binary collation, 1 latin1_swedish_ci.
void BM_StringEquals(benchmark::State &state) {
  StringData &d = S();
  vxlmqx_col_t col{}, con{}, out{};
  col.data_vxlmqx_col = d.data.data();
  col.la_vxlmqx_col = d.la.data();
  col.charset_vxlmqx_col = vxlostr_get_charset_by_id(state.range(0) == 0 ? 63 : 8);
  con.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.constant.data());
  con.len_data_vxlmqx_col = static_cast<ub4>(d.constant.size());
  out.data_vxlmqx_col = d.out.data();
  const vxlmpr_bvflt_vlen_fp fn =
      vxlmpr_bvflt_vlen_fp_get(&d.reg, VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLOQC_OPT_TYPE_EQ, 0, 0);
  std::vector<ub1> want(kRows / 8);
  PlainEquals(d, want.data());
  if (fn(&col, &con, nullptr, &out, kRows) != 0 || d.out != want) {
    state.SkipWithError("string EQ differs from the plain compare");
    return;
  }
  for (auto _ : state) {
    fn(&col, &con, nullptr, &out, kRows);
    benchmark::DoNotOptimize(d.out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_StringEquals)->Arg(0)->Arg(1);

void BM_PlainMemcmp(benchmark::State &state) {
  StringData &d = S();
  for (auto _ : state) {
    PlainEquals(d, d.out.data());
    benchmark::DoNotOptimize(d.out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainMemcmp);

void BM_LikeBytes(benchmark::State &state) {
  StringData &d = S();
  ub1 pattern[] = "%abc%";
  ub8 plen = 5;
  vxlmqx_col_t col{}, con{}, out{};
  col.data_vxlmqx_col = d.data.data();
  col.la_vxlmqx_col = d.la.data();
  con.data_vxlmqx_col = pattern;
  con.la_vxlmqx_col = reinterpret_cast<ub1 *>(&plen);
  out.data_vxlmqx_col = d.out.data();
  const vxlmpr_like_noescape_fp fn = vxlmpr_like_noescape_fp_get(&d.reg, 1);
  std::vector<ub1> want(kRows / 8);
  PlainContains(d, want.data());
  if (fn(&col, &con, nullptr, &out, kRows) != 0 || d.out != want) {
    state.SkipWithError("LIKE by bytes differs from the plain memmem loop");
    return;
  }
  for (auto _ : state) {
    fn(&col, &con, nullptr, &out, kRows);
    benchmark::DoNotOptimize(d.out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_LikeBytes);

void BM_PlainMemmem(benchmark::State &state) {
  StringData &d = S();
  for (auto _ : state) {
    PlainContains(d, d.out.data());
    benchmark::DoNotOptimize(d.out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainMemmem);
// Column-against-column comparisons. Arg 0: UB4 against SB8 LT (domain SB8); arg 1: DOUBLE
// against FLOAT EQ (FLOAT widened, a few NaN rows); arg 2: DSB16 against SB8 GE (the SB8 side
// widened to DSB16 row by row). Values close together, so that many rows go either way.
struct ColColData {
  std::vector<ub4> u4;
  std::vector<sb8> s8;
  std::vector<double> d;
  std::vector<float> f;
  std::vector<vexal_dsb16> dsb;
  std::vector<ub1> out, plain;
  vxlmpr_ctx_t reg{};
  ColColData()
      : u4(kRows), s8(kRows), d(kRows), f(kRows), dsb(kRows), out(kRows / 8), plain(kRows / 8) {
    std::mt19937_64 rng(23);
    for (ub4 i = 0; i < kRows; ++i) {
      u4[i] = static_cast<ub4>(rng() % 64);
      s8[i] = static_cast<sb8>(rng() % 80) - 8;
      f[i] = static_cast<float>(rng() % 16) / 4;
      d[i] = rng() % 3 == 0 ? static_cast<double>(f[i]) : static_cast<double>(rng() % 16) / 4;
      if (i % 97 == 5) d[i] = std::nan("");
      const sb4 w0 = static_cast<sb4>(rng() % 80) - 40;  // small: the low word alone
      dsb[i] = vexal_dsb16{};
      memcpy(&dsb[i], &w0, 4);
    }
    vxlmpr_bvflt_col_col_fp_init(&reg);
    vxlmpr_complex_dsb_bvflt_col_col_fp_init(&reg);
    if (reg.vxlmpr_bvflt_col_col_ctx == nullptr ||
        reg.vxlmpr_complex_dsb_bvflt_col_col_ctx == nullptr)
      abort();
  }
};
ColColData &CD() {
  static ColColData d;
  return d;
}

// The decimal's value from its four words, least significant first.
__int128 DecimalValue(const vexal_dsb16 &v) {
  sb4 w[4];
  memcpy(w, &v, 16);
  __int128 x = 0;
  for (int k = 3; k >= 0; --k) x = x * 1000000000 + w[k];
  return x;
}

// The same bits by a plain loop: one byte OR per row.
void PlainColCol(int kind, ColColData &d, ub1 *out) {
  memset(out, 0, kRows / 8);
  for (ub4 i = 0; i < kRows; ++i) {
    bool holds;
    if (kind == 0)
      holds = static_cast<sb8>(d.u4[i]) < d.s8[i];
    else if (kind == 1)
      holds = d.d[i] == static_cast<double>(d.f[i]);
    else
      holds = DecimalValue(d.dsb[i]) >= d.s8[i];
    out[i / 8] |= static_cast<ub1>(holds << (i % 8));
  }
}

void BM_ColCol(benchmark::State &state) {
  const int kind = static_cast<int>(state.range(0));
  ColColData &d = CD();
  vxlmqx_col_t a{}, b{}, o{};
  vxlmpr_bvflt_col_col_fp fn;
  if (kind == 0) {
    a.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.u4.data());
    b.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.s8.data());
    fn =
        vxlmpr_bvflt_col_col_fp_get(&d.reg, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_LT);
  } else if (kind == 1) {
    a.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.d.data());
    b.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.f.data());
    fn = vxlmpr_bvflt_col_col_fp_get(&d.reg, VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_FLOAT,
                                     VXLOQC_OPT_TYPE_EQ);
  } else {
    a.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.dsb.data());
    b.data_vxlmqx_col = reinterpret_cast<ub1 *>(d.s8.data());
    fn = vxlmpr_complex_dsb_bvflt_col_col_fp_get(&d.reg, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB8,
                                                 VXLOQC_OPT_TYPE_GE);
  }
  o.data_vxlmqx_col = d.out.data();
  fn(&a, &b, nullptr, &o, kRows);
  PlainColCol(kind, d, d.plain.data());
  if (d.out != d.plain) {
    state.SkipWithError("column comparison differs from the plain loop");
    return;
  }
  for (auto _ : state) {
    fn(&a, &b, nullptr, &o, kRows);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_ColCol)->Arg(0)->Arg(1)->Arg(2);

void BM_PlainColCol(benchmark::State &state) {
  const int kind = static_cast<int>(state.range(0));
  ColColData &d = CD();
  for (auto _ : state) {
    PlainColCol(kind, d, d.plain.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_PlainColCol)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

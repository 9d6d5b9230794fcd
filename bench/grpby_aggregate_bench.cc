// Group-by aggregation over one 8192-row tile whose rows fall into 4096 buckets, in rows/s: MIN
// SB8 -> SB8, SUM SB4 -> SB8 nullable (one input row in 16 NULL, the buckets' NULL bits
// cleared as rows arrive) and MAX DSB16 -> DSB16, each beside a plain C++ loop folding the same
// row list into an array of slots in the same run; the ratio of kernel to plain loop is the
// figure to watch. The row list is every row in random order, as the operator's list of new
// and matched rows comes after hashing. The plain loops take the row count at run time, as
// the kernels do. SUM SB8 -> SB8 also runs over rows that come in runs of one bucket, in row
// order (a key that follows the row order, such as a date): the shape where each fold would
// otherwise wait for the store of the one before it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/group_by/grpby_aggregate.h"
#include "types/decimal.h"

namespace {

constexpr ub4 kRows = 8192;
constexpr ub4 kBuckets = 4096;

struct Data {
  std::vector<sb8> i8;
  std::vector<sb4> i4;
  std::vector<vexal_dsb16> dec;
  std::vector<ub1> nulls;  // backward NULL vector, start index 0
  std::vector<ub2> list;
  std::vector<ub4> pos;
  std::vector<ub2> in_order;  // every row in row order
  std::vector<ub4> runs;      // buckets in runs of 64 rows
  vxlmpr_ctx_t reg{};
  Data()
      : i8(kRows),
        i4(kRows),
        dec(kRows),
        nulls(kRows / 8 + 8),
        list(kRows + 1),
        pos(kRows),
        in_order(kRows + 1),
        runs(kRows) {
    std::mt19937_64 rng(11);
    for (ub4 i = 0; i < kRows; ++i) {
      i8[i] = static_cast<sb8>(rng());
      i4[i] = static_cast<sb4>(rng());
      for (int k = 0; k < 4; ++k) dec[i].dsb4[k] = static_cast<sb4>(rng() % 1000000000);
      list[i] = static_cast<ub2>(i);
      pos[i] = static_cast<ub4>(rng() % kBuckets);
      in_order[i] = static_cast<ub2>(i);
      runs[i] = (i / 64 * 97) % kBuckets;
    }
    in_order[kRows] = 0xFFFF;
    // Sums that cannot overflow: the checked loops then do the same work.
    for (sb8 &v : i8) v >>= 20;
    std::shuffle(list.begin(), list.end() - 1, rng);
    list[kRows] = 0xFFFF;
    for (ub1 &b : nulls) b = static_cast<ub1>((rng() & 15) == 0 ? 1u << (rng() & 7) : 0);
    vxlmpr_grpby_agg_min_max_fp_init(&reg);
    vxlmpr_grpby_agg_sum_fp_init(&reg);
  }
  bool IsNull(ub4 i) const { return (nulls[nulls.size() - (i >> 3) - 1] >> (i & 7)) & 1; }
};
Data &D() {
  static Data d;
  return d;
}

ub4 Rows() {
  ub4 n = kRows;
  benchmark::DoNotOptimize(n);
  return n;
}

// A hash-table column of kBuckets slots of T with a NULL vector.
template <class T>
struct Slots {
  std::vector<T> v = std::vector<T>(kBuckets);
  std::vector<ub1> nulls = std::vector<ub1>(kBuckets / 8);
  vxlmqx_col_t col{};
  Slots() {
    col.data_vxlmqx_col = reinterpret_cast<ub1 *>(v.data());
    col.has_nulls_vxlmqx_col = true;
    col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
  }
};

template <class T, class Fn>
void RunKernel(benchmark::State &state, Fn fn, void *data, bool has_nulls, const T &start,
               bool in_runs = false) {
  Data &d = D();
  vxlmqx_col_t in{};
  in.data_vxlmqx_col = static_cast<ub1 *>(data);
  in.has_nulls_vxlmqx_col = has_nulls;
  in.nullbitvec_vxlmqx_col = d.nulls.data() + d.nulls.size();
  Slots<T> ht;
  for (auto _ : state) {
    std::fill(ht.v.begin(), ht.v.end(), start);
    std::fill(ht.nulls.begin(), ht.nulls.end(), 0xff);
    benchmark::DoNotOptimize(in_runs ? fn(&in, kRows, &ht.col, d.runs.data(), d.in_order.data())
                                     : fn(&in, kRows, &ht.col, d.pos.data(), d.list.data()));
    benchmark::DoNotOptimize(ht.v.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}

void BM_MinSb8Kernel(benchmark::State &state) {
  RunKernel<sb8>(state,
                 vxlmpr_grpby_agg_min_max_fp_get(&D().reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8,
                                                 VXLOQC_OPT_TYPE_MN, 0),
                 D().i8.data(), false, INT64_MAX);
}
void BM_MinSb8PlainLoop(benchmark::State &state) {
  Data &d = D();
  std::vector<sb8> slots(kBuckets);
  std::vector<ub1> nulls(kBuckets / 8);
  for (auto _ : state) {
    std::fill(slots.begin(), slots.end(), INT64_MAX);
    std::fill(nulls.begin(), nulls.end(), 0xff);
    const ub4 n = Rows();
    for (ub4 i = 0; i < n; ++i) {
      const ub4 r = d.list[i], b = d.pos[r];
      slots[b] = std::min(slots[b], d.i8[r]);
    }
    for (ub4 i = 0; i < n; ++i) {
      const ub4 b = d.pos[d.list[i]];
      nulls[nulls.size() - (b >> 3) - 1] &= static_cast<ub1>(~(1u << (b & 7)));
    }
    benchmark::DoNotOptimize(slots.data());
    benchmark::DoNotOptimize(nulls.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}

void BM_SumSb4ToSb8NullableKernel(benchmark::State &state) {
  RunKernel<sb8>(state,
                 vxlmpr_grpby_agg_sum_fp_get(&D().reg, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, 1),
                 D().i4.data(), true, 0);
}
void BM_SumSb4ToSb8NullablePlainLoop(benchmark::State &state) {
  Data &d = D();
  std::vector<sb8> slots(kBuckets);
  std::vector<ub1> nulls(kBuckets / 8);
  for (auto _ : state) {
    std::fill(slots.begin(), slots.end(), 0);
    std::fill(nulls.begin(), nulls.end(), 0xff);
    const ub4 n = Rows();
    bool overflow = false;
    for (ub4 i = 0; i < n; ++i) {
      const ub4 r = d.list[i];
      if (d.IsNull(r)) continue;
      const ub4 b = d.pos[r];
      nulls[nulls.size() - (b >> 3) - 1] &= static_cast<ub1>(~(1u << (b & 7)));
      overflow |= __builtin_add_overflow(slots[b], sb8{d.i4[r]}, &slots[b]);
    }
    benchmark::DoNotOptimize(overflow);
    benchmark::DoNotOptimize(slots.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}

void BM_SumSb8InRunsKernel(benchmark::State &state) {
  RunKernel<sb8>(state,
                 vxlmpr_grpby_agg_sum_fp_get(&D().reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, 0),
                 D().i8.data(), false, 0, true);
}
void BM_SumSb8InRunsPlainLoop(benchmark::State &state) {
  Data &d = D();
  std::vector<sb8> slots(kBuckets);
  for (auto _ : state) {
    std::fill(slots.begin(), slots.end(), 0);
    const ub4 n = Rows();
    bool overflow = false;
    for (ub4 i = 0; i < n; ++i) {
      const ub4 r = d.in_order[i], b = d.runs[r];
      overflow |= __builtin_add_overflow(slots[b], d.i8[r], &slots[b]);
    }
    benchmark::DoNotOptimize(overflow);
    benchmark::DoNotOptimize(slots.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}

void BM_MaxDsb16Kernel(benchmark::State &state) {
  vexal_dsb16 start;
  for (sb4 &l : start.dsb4) l = -999999999;
  RunKernel<vexal_dsb16>(state,
                         vxlmpr_grpby_agg_min_max_fp_get(&D().reg, VXLMPR_DTYPE_DSB16,
                                                         VXLMPR_DTYPE_DSB16, VXLOQC_OPT_TYPE_MX, 0),
                         D().dec.data(), false, start);
}
void BM_MaxDsb16PlainLoop(benchmark::State &state) {
  Data &d = D();
  std::vector<vexal_dsb16> slots(kBuckets);
  std::vector<ub1> nulls(kBuckets / 8);
  for (auto _ : state) {
    for (vexal_dsb16 &s : slots)
      for (sb4 &l : s.dsb4) l = -999999999;
    std::fill(nulls.begin(), nulls.end(), 0xff);
    const ub4 n = Rows();
    for (ub4 i = 0; i < n; ++i) {
      const ub4 r = d.list[i], b = d.pos[r];
      const vexal_dsb16 &v = d.dec[r];
      vexal_dsb16 &a = slots[b];
      int k = 3;
      while (k > 0 && v.dsb4[k] == a.dsb4[k]) --k;
      if (v.dsb4[k] > a.dsb4[k]) a = v;
    }
    for (ub4 i = 0; i < n; ++i) {
      const ub4 b = d.pos[d.list[i]];
      nulls[nulls.size() - (b >> 3) - 1] &= static_cast<ub1>(~(1u << (b & 7)));
    }
    benchmark::DoNotOptimize(slots.data());
    benchmark::DoNotOptimize(nulls.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
}

}  // namespace

BENCHMARK(BM_MinSb8Kernel);
BENCHMARK(BM_MinSb8PlainLoop);
BENCHMARK(BM_SumSb4ToSb8NullableKernel);
BENCHMARK(BM_SumSb4ToSb8NullablePlainLoop);
BENCHMARK(BM_SumSb8InRunsKernel);
BENCHMARK(BM_SumSb8InRunsPlainLoop);
BENCHMARK(BM_MaxDsb16Kernel);
BENCHMARK(BM_MaxDsb16PlainLoop);

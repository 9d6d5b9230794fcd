// NULL bits on the kernels' hot paths, one tile of 4096 rows with about one row in eight NULL:
// the bulk bit-vector routines of the tile columns (copy, OR, selection on a NULL vector), the
// hash of a nullable column, the group-by insert of nullable keys and the decimal rescale of a
// nullable column (the software split's nullable copy is in hash_partition_bench). A plain
// walk over the same NULL bits runs in the same binary: the ratio to it is the figure to
// watch across builds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kernel_framework/hash_kernels.h"
#include "kernel_framework/tile_column.h"
#include "kernels/decimal/decimal_rescale.h"
#include "kernels/group_by/group_by_kernels.h"
#include "kernels/registry/kernel_registry_module.h"

namespace {

constexpr ub4 kRows = 4096;  // one tile

struct Data {
  std::vector<ub8> keys;
  std::vector<ub1> nulls;  // backward vector, anchor at the end
  std::vector<ub4> every_other;
  vxlmpr_ctx_t reg{};
  Data() : keys(kRows), nulls(kRows / 8 + 16) {
    std::mt19937_64 rng(5);
    for (ub8 &k : keys) k = rng();
    for (ub1 &b : nulls) b = static_cast<ub1>(1u << (rng() & 7));  // one bit a byte
    for (ub4 r = 0; r < kRows; r += 2) every_other.push_back(r);
    if (vxlmpr_init(&reg) != OK_VXLOCOT_RET) abort();
  }
  ub1 *anchor() { return nulls.data() + nulls.size(); }
};
Data &D() {
  static Data d;
  return d;
}

vxlmqx_col_t Column(void *data, ub1 *nulls, ub4 start) {
  vxlmqx_col_t c{};
  c.data_vxlmqx_col = static_cast<ub1 *>(data);
  c.has_nulls_vxlmqx_col = nulls != nullptr;
  c.nullbitvec_vxlmqx_col = nulls;
  c.nullbitvec_startidx_vxlmqx_col = start;
  return c;
}

// The plain loop: the tile's NULL bits counted one at a time, as a row loop would test them.
void BM_PlainBitWalk(benchmark::State &state) {
  const ub1 *anchor = D().anchor();
  for (auto _ : state) {
    ub4 count = 0;
    for (ub4 i = 0; i < kRows; ++i) count += (*(anchor - ((i + 3) >> 3) - 1) >> ((i + 3) & 7)) & 1;
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainBitWalk);

// Input bits from start index 3 to output bits from 13 (range(0) 0) or 11 (range(0) 1: both on
// the same bit of a byte).
void BM_CopyBitvector(benchmark::State &state) {
  std::vector<ub1> out(kRows / 8 + 16);
  const ub4 out_start = state.range(0) != 0 ? 11 : 13;
  for (auto _ : state) {
    vxlmqxra2_bv_copy_bitvector_backwards(out.data() + out.size(), D().anchor(), out_start, 3,
                                          kRows);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CopyBitvector)->Arg(0)->Arg(1);

void BM_OrBitvector(benchmark::State &state) {
  std::vector<ub1> out(kRows / 8 + 16);
  for (auto _ : state) {
    vxlmqxra2_bv_or_bitvector(out.data() + out.size(), D().anchor(), 13, 3, kRows);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OrBitvector);

// Every other row of the tile selected, from start index 5 into another vector.
void BM_ApplySelectionOnNullbv(benchmark::State &state) {
  std::vector<ub1> out(kRows / 8 + 16);
  const std::vector<ub4> &sel = D().every_other;
  for (auto _ : state) {
    vxlmqx_col_t col = Column(nullptr, out.data() + out.size(), 7);
    vxlmqxra2_bv_apply_selection_on_nullbv(&col, sel.data(), D().anchor(), 5,
                                           static_cast<ub4>(sel.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * sel.size());
}
BENCHMARK(BM_ApplySelectionOnNullbv);

void BM_HashCrc32Ub8Nullable(benchmark::State &state) {
  std::vector<ub8> vals = D().keys;
  std::vector<ub4> h(kRows, 0);
  vxlmqx_col_t hc = Column(h.data(), nullptr, 0), vc = Column(vals.data(), D().anchor(), 3);
  for (auto _ : state) {
    vxlmpr_hash_crc32_VXLMPR_DTYPE_UB8(&hc, &vc, kRows);
    benchmark::DoNotOptimize(h.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HashCrc32Ub8Nullable);

// Every row of the tile opens a group; two key columns, so every NULL key is marked.
void BM_GrpbyInsertNullable(benchmark::State &state) {
  std::vector<ub8> table(kRows);
  std::vector<ub1> table_nulls(kRows / 8 + 16);
  std::vector<ub2> insert(kRows);
  std::vector<ub4> pos(kRows);
  for (ub4 r = 0; r < kRows; ++r) {
    insert[r] = static_cast<ub2>(r);
    pos[r] = (r * 2654435761u) % kRows;
  }
  vxlmqx_col_t in = Column(D().keys.data(), D().anchor(), 3);
  vxlmqx_col_t ht = Column(table.data(), table_nulls.data() + table_nulls.size(), 0);
  auto fn = vxlmpr_grpby_insert_fp_get(&D().reg, VXLMPR_DTYPE_UB8, 1);
  for (auto _ : state) {
    fn(&in, kRows, &ht, insert.data(), pos.data(), 0, 2);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_GrpbyInsertNullable);

// SB8 to SB8 two places coarser, the input nullable.
void BM_ScaleDsbNullable(benchmark::State &state) {
  std::vector<sb8> in(kRows), out(kRows);
  std::vector<ub1> out_nulls(kRows / 8 + 16);
  for (ub4 i = 0; i < kRows; ++i) in[i] = static_cast<sb8>(D().keys[i] >> 4);
  vxlmqx_col_t ic = Column(in.data(), D().anchor(), 3);
  vxlmqx_col_t oc = Column(out.data(), out_nulls.data() + out_nulls.size(), 0);
  auto fn = vxlmpr_scale_dsb_fp_get(&D().reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        fn(&oc, &ic, static_cast<vxlotp_dsbe>(2), static_cast<vxlotp_dsbe>(0), kRows));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ScaleDsbNullable);

}  // namespace

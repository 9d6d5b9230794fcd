// The top-k operator in a booted node: ORDER BY v DESC LIMIT k over a 4-million-row table of
// two 8-byte signed columns (id, v), one task on one core reading the table in 4,096-row tiles
// and writing the k rows kept into an intermediate relation, next to std::partial_sort of the
// same values (a copy of v, its k largest first) in the same run; k of 10, and of 65,535, whose
// rows output tiles in the scratch memory do not hold. Rows per second of each; the
// ratio of the operator to std::partial_sort is the figure to watch.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "bench_node.h"
#include "colstore/actor/data_layer_module.h"
#include "colstore/chunks/chunk_builders.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/chunk_store_writer.h"
#include "control/ha_module.h"
#include "kernels/registry/kernel_registry_module.h"
#include "qexec/access/accessor_master.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/ops/top_k.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "support/control_fixture.h"

namespace {

constexpr ub4 kRows = 4000000, kCols = 2, kVb = 65536, kRowsPerBuf = kVb / 8, kBufsPerChunk = 32;
constexpr ub4 kRowsPerChunk = kRowsPerBuf * kBufsPerChunk;
constexpr ub4 kTileRows = 4096;

vxltest::Runtime *node = nullptr;
vxlmdl_rel *table = nullptr;
std::vector<sb8> values;  // column v, in row order

ub8 Mix(ub8 x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The table, built chunk by chunk in memory and appended as the load path appends.
void BuildTable() {
  values.resize(kRows);
  for (ub4 i = 0; i < kRows; i++) values[i] = static_cast<sb8>(Mix(i));
  node->RunOnCore(0, [] {
    vxlmdlq_rel_create(&table, 9911, 1, nullptr, SNAPSHOT_VXLODL_POOL);
    for (ub4 first = 0; first < kRows; first += kRowsPerChunk) {
      const ub4 n = std::min(kRowsPerChunk, kRows - first);
      vxlodl_cnk *cnk = vxlbench::IntChunk(
          first / kRowsPerChunk, n, std::vector<ub4>(kCols, 8), kVb,
          [first](ub4 r, ub4 c) {
            return c == 0 ? ub8{first} + r : static_cast<ub8>(values[first + r]);
          },
          true);
      vxlmdl_cswriter_append_cnk(table, 0, cnk);
    }
  });
}

void Setup(const benchmark::State &) {
  if (node != nullptr) return;
  node = vxlbench::StartNode();
  BuildTable();
}

void BM_TopKOperator(benchmark::State &state) {
  const ub4 k = static_cast<ub4>(state.range(0));
  for (auto _ : state) {
    node->RunOnCore(1, [&] {
      vxltest::TaskMemory mem;
      std::atomic<ub4> status{1};
      vxlmdl_rel *rel = nullptr;
      vxlmdlq_rel_create(&rel, 9913, 1, nullptr, INTERMEDIATE_VXLODL_POOL);
      vxlmqxqt_t *t = nullptr;
      vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, vxltest::TaskMemory::kScratch,
                            &status);
      vxlbench::PlanCols pc(9911, kCols);
      vxloqc_proj_obj_t *proj = pc.proj.data();
      ub4 dir = 1;  // MAX: descending
      vxloqc_heapselect_topk_t plan{};
      plan.base_vxloqc_heapselect_topk_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_HSTOPK;
      plan.base_vxloqc_heapselect_topk_t.old_nip_vxloqc_phyopt_t = kCols;
      plan.base_vxloqc_heapselect_topk_t.old_ip_vxloqc_phyopt_t = pc.old_ip.data();
      plan.nkeys_vxloqc_heapselect_topk_t = 1;
      plan.kcol_vxloqc_heapselect_topk_t = &proj[1];
      plan.nproj_vxloqc_heapselect_topk_t = kCols;
      plan.pcol_vxloqc_heapselect_topk_t = proj;
      plan.k_vxloqc_heapselect_topk_t = k;
      plan.type_vxloqc_heapselect_topk_t = &dir;
      plan.sorted_results_vxloqc_heapselect_topk_t = 1;
      plan.merge_vxloqc_heapselect_topk_t = 1;
      vxlmqxqt_op_t *inst =
          vxlmqxqt_op_create(t, &vxlmqxop_topkheap_op2, &plan.base_vxloqc_heapselect_topk_t);
      const ub8 rows = vxlbench::RunOneOperatorTask(t, inst, mem, table, 9911, kCols, kTileRows,
                                                    kRowsPerBuf, rel, 64, kVb);
      if (status.load() != 1 || rows != k) state.SkipWithError("the task did not keep k rows");
      vxlmqxqt_destroy(t);
      vxlmdlq_rel_destroy(rel);
    });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_TopKOperator)
    ->Arg(10)
    ->Arg(65535)
    ->Setup(Setup)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reference: the same values copied and partially sorted, their k largest first.
void BM_StdPartialSort(benchmark::State &state) {
  const ub4 k = static_cast<ub4>(state.range(0));
  if (values.empty()) {
    values.resize(kRows);
    for (ub4 i = 0; i < kRows; i++) values[i] = static_cast<sb8>(Mix(i));
  }
  std::vector<sb8> work(kRows);
  for (auto _ : state) {
    std::copy(values.begin(), values.end(), work.begin());
    std::partial_sort(work.begin(), work.begin() + k, work.end(), std::greater<sb8>());
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_StdPartialSort)->Arg(10)->Arg(65535)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Changes by primary key in a booted node: one message of 10,000 inserted rows applied to a
// transaction table of 1 million rows in units of 80 (rows/s), next to a plain std::sort of the
// same rows and a std::merge of them into the table's sorted keys.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "base/memory.h"
#include "bench_node.h"
#include "colstore/actor/data_layer_module.h"
#include "colstore/chunks/chunk_builders.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/versions/transaction_changes.h"
#include "colstore/versions/transaction_table.h"
#include "control/ha_module.h"
#include "kernels/registry/kernel_registry_module.h"
#include "support/control_fixture.h"

namespace {

constexpr ub4 kRows = 1000000, kChange = 10000, kUnit = 80, kChunkRows = 14400, kVb = 16384;
constexpr ub4 kCols = 3;  // key, value, row id

vxltest::Runtime *node = nullptr;

// Keys 0, 2, 4, ... in units of 80 rows.
vxlmdl_rel *BuildTable() {
  vxlodl_rsch rs = {};
  rs.nlparts_vxlodl_rsch = 1;
  rs.pkey_ncols_vxlodl_rsch = 1;
  vxlmdl_rel *rel = nullptr;
  vxlmdlq_rel_create(&rel, 9902, 1, &rs, TRANS_VXLODL_POOL);
  for (ub4 first = 0; first < kRows; first += kChunkRows) {
    ub4 n = std::min(kChunkRows, kRows - first);
    vxlodl_cnk *d = vxlbench::IntChunk(1, n, {8, 8, 8}, kVb, [&](ub4 r, ub4 c) {
      return c == 1 ? ub8{r} : 2ull * (first + r) + (c == 2 ? 1 : 0);
    });
    vxlodlma_t ma;
    vxlodl_cnk *uu = nullptr;
    vxlmdlqt_meta_uucnk_create(&uu, d, &ma);
    for (ub4 u = 0; u < n; u += kUnit)
      vxlmdlqt_meta_uucnk_append(uu, &ma, 1, 0, 1, VXLMDLQ_EXP_SCN, u, std::min(kUnit, n - u));
    vxlmdl_cswriter_append_cnk(rel, 1, d);
  }
  auto *meta = reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  vxlmdlqt_meta_part_append_cnks(meta, vxlmdl_rel_get_part(rel, 1));
  vxlmdlqt_publish_seq(meta);  // the load ends, as the data-layer actor ends it
  return rel;
}

// The message: odd keys spread over the whole table, sorted, inserted.
// The versioned header of the message: one record buffer at 128 holding one
// record of kChange rows at snapshot 5; the chunk is passed on its own.
std::vector<ub1> Header() {
  std::vector<ub1> p(168, 0);
  const ub4 head[] = {0xCAFE0401, 1, 1, 9902};
  memcpy(p.data(), head, sizeof(head));
  const ub4 sz = 168, nuu = 1, chty = 1, per = 1, bsz = 40, off = 128;
  memcpy(&p[32], &sz, 4);
  memcpy(&p[36], &nuu, 4);
  memcpy(&p[40], &chty, 4);
  memcpy(&p[112], &per, 4);
  memcpy(&p[116], &bsz, 4);
  memcpy(&p[120], &off, 4);
  const ub8 scn = 5;
  const ub4 nrow = kChange;
  memcpy(&p[128 + 16], &scn, 8);
  memcpy(&p[128 + 32], &nrow, 4);
  return p;
}

ub8 ChangeKey(ub4 i) {
  return 2ull * (static_cast<ub8>(i) * (kRows / kChange)) + 1;
}

void Setup(const benchmark::State &) {
  if (node != nullptr) return;
  node = vxlbench::StartNode();
}

void BM_ApplyByPrimaryKey(benchmark::State &state) {
  std::vector<ub1> hdr = Header();
  for (auto _ : state) {
    state.PauseTiming();
    vxlmdl_rel *rel = nullptr;
    vxlodl_cnk *u = nullptr;
    node->RunOnCore(0, [&] {
      rel = BuildTable();
      u = vxlbench::IntChunk(1, kChange, {8, 8, 8, 1}, kVb, [](ub4 r, ub4 c) {
        return c == 3 ? ub8{0} : c == 1 ? ub8{r} : ChangeKey(r) + (c == 2 ? 7 : 0);
      });
    });
    state.ResumeTiming();
    node->RunOnCore(0, [&] {
      vxlodl_cnk *out = nullptr;
      vxlmdlqt_meta_create_uu_for_rwu_pkey(
          reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel)), u,
          reinterpret_cast<const vxlodl_nvhdr *>(hdr.data()), 1, &out);
      benchmark::DoNotOptimize(out);
    });
    state.PauseTiming();
    node->RunOnCore(0, [&] {
      if (reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel))->status_vxlmdlqt_meta != 0)
        state.SkipWithError("the change was not applied");
      vxlodl_cnk_destroy(u, &VXLMRTM_DLCOMMON_CTX);
      vxlmdlq_rel_destroy(rel);
    });
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChange);
}
// The work runs on a worker core: wall time is what counts.
BENCHMARK(BM_ApplyByPrimaryKey)
    ->Setup(Setup)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

void BM_StdSortAndMerge(benchmark::State &state) {
  using Row = std::tuple<ub8, ub8, ub8>;
  std::vector<Row> table(kRows);
  for (ub4 r = 0; r < kRows; r++) table[r] = {2ull * r, r, 2ull * r + 1};
  std::vector<Row> change(kChange), out(kRows + kChange);
  for (auto _ : state) {
    state.PauseTiming();
    for (ub4 i = 0; i < kChange; i++) change[i] = {ChangeKey(kChange - 1 - i), i, ChangeKey(i) + 7};
    state.ResumeTiming();
    std::sort(change.begin(), change.end());
    std::merge(table.begin(), table.end(), change.begin(), change.end(), out.begin());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChange);
}
BENCHMARK(BM_StdSortAndMerge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

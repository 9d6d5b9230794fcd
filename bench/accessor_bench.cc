// Relation accessors in a booted node: reading a 10-million-row table of four 8-byte columns
// through a READ accessor of either version (tiles point into the chunks; the operator's work is
// a sum of the four columns) next to a plain loop summing the same columns in the chunks; the
// write commit of tiles into an intermediate relation next to memcpy of the same bytes; and a
// whole scan -> send-result task on one core writing the table into an intermediate relation,
// next to memcpy of the table's bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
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
#include "qexec/access_v1/v1_accessor_master.h"
#include "qexec/access_v1/v1_read_accessor.h"
#include "qexec/ops/send_result.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "support/control_fixture.h"

namespace {

constexpr ub4 kRows = 10000000, kCols = 4, kVb = 65536, kRowsPerBuf = kVb / 8, kBufsPerChunk = 32;
constexpr ub4 kRowsPerChunk = kRowsPerBuf * kBufsPerChunk;
constexpr ub4 kTileRows = 4096;

vxltest::Runtime *node = nullptr;
vxlmdl_rel *table = nullptr;

// The table, built chunk by chunk in memory and appended as the load path appends.
void BuildTable() {
  node->RunOnCore(0, [] {
    vxlmdlq_rel_create(&table, 9901, 1, nullptr, SNAPSHOT_VXLODL_POOL);
    for (ub4 first = 0; first < kRows; first += kRowsPerChunk) {
      const ub4 n = std::min(kRowsPerChunk, kRows - first);
      vxlodl_cnk *cnk =
          vxlbench::IntChunk(first / kRowsPerChunk, n, std::vector<ub4>(kCols, 8), kVb,
                             [first](ub4 r, ub4 c) { return ub8{first} + r + c; });
      vxlmdl_cswriter_append_cnk(table, 0, cnk);
    }
  });
}

void Setup(const benchmark::State &) {
  if (node != nullptr) return;
  node = vxlbench::StartNode();
  BuildTable();
}

ub8 ReadSum() {
  ub8 sum = 0;
  node->RunOnCore(1, [&] {
    vxltest::TaskMemory mem;
    vxltest::Input in(table, kCols);
    vxlmqxrm2_t *m = nullptr;
    vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc);
    vxlmqxra2_t *ra = nullptr;
    vxlmqxra2_read_create(&ra, m, 9901, kCols, 2, kTileRows, 8ull * kTileRows * kCols, kRowsPerBuf,
                          mem.alloc);
    vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc);
    for (ub4 c = 0; c < kCols; c++)
      vxlmqxra2_setup_column(ra, c + 1, 64, 8ull * kTileRows, TRUE, FALSE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxrm2_start(m);
    while (!vxlmqxrm2_get_data(m)) {
      vxlmqxra2_read_memtransfer_cnkv(ra, vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read->prev_ehs);
      for (;;) {
        vxlmqx_col_t *t = nullptr;
        vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &t);
        if (info->yield_vxlmqxra2_read_info) break;
        for (ub4 c = 0; c < kCols; c++) {
          const ub8 *v = reinterpret_cast<const ub8 *>(t[c].data_vxlmqx_col);
          for (ub4 i = 0; i < info->n_rows_vxlmqxra2_read_info; i++) sum += v[i];
        }
        vxlmqxra2_read_commit(ra);
      }
    }
    vxlmqxra2_read_destroy(ra);
    vxlmqxrm2_destroy(m);
  });
  return sum;
}

// The same sum straight over the chunks' buffers.
ub8 PlainSum() {
  ub8 sum = 0;
  node->RunOnCore(1, [&] {
    vxlmdl_part *part = nullptr;
    vxlmdl_cswriter_get_partition(table, 0, &part);
    vxlmdl_part_iter it;
    vxlmdl_part_iter_setup(part, &it);
    vxlodl_cnk *cnk = nullptr;
    while (vxlmdl_part_iter_next(&it, &cnk) == OK_VXLOCOT_RET && cnk != nullptr) {
      for (ub4 c = 0; c < kCols; c++) {
        const vxlodl_vec *v = cnk->vecs_vxlodl_cnk[c];
        for (ub4 b = 0; b < v->nbuf_vxlodl_vec; b++) {
          const ub8 *d = static_cast<const ub8 *>(vxlodl_vec_get_buf(v, b)->data_vxlodl_vb);
          const ub4 n = std::min(kRowsPerBuf, v->nprows_vxlodl_vec - b * kRowsPerBuf);
          for (ub4 i = 0; i < n; i++) sum += d[i];
        }
      }
    }
  });
  return sum;
}

void BM_ReadAccessorSum(benchmark::State &state) {
  const ub8 want = PlainSum();
  for (auto _ : state) {
    const ub8 sum = ReadSum();
    if (sum != want) state.SkipWithError("the accessor's sum differs from the plain loop's");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_ReadAccessorSum)->Setup(Setup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLoopSum(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(PlainSum());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_PlainLoopSum)->Setup(Setup)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same sum through a version-1 plain reader: tiles are pointers into the chunks' value
// buffers (zero copy), partition by partition.
ub8 V1ReadSum() {
  ub8 sum = 0;
  node->RunOnCore(1, [&] {
    vxltest::TaskMemory mem;
    vxltest::Input in(table, kCols);
    vxlmqxrm_t *m = nullptr;
    vxlmqxrm_create(&m, mem.scratch, 1, VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxrm_tk_t *mtk = nullptr;
    vxlmqxrm_tk_create(&mtk, m, in.tkm, in.ptk, nullptr, FALSE);
    vxlmqxra_t *ra = nullptr;
    vxlmqxra_read_create(&ra, m, in.tk, kTileRows, 2, 0);
    for (ub4 c = 0; c < kCols; c++)
      vxlmqxra_setup_column(ra, static_cast<ub2>(c + 1), VXLMQXRA_COLUMN_TYPE_COL, TRUE, 64);
    vxlmqxrm_cnk_notify_create(m, nullptr, mtk, ra, vxlmqxra_common_cnk_notify);
    m->start_vxlmqxrm_t(m);
    void *b[kCols];
    for (;;) {
      vxlmqxra_info_in_t info;
      const vxlmqxra_bid_t bid = ra->get_in_tiles_vxlmqxra_t(ra, b, &info);
      if (info.end_of_data_vxlmqxra_info_in_t) break;
      if (info.yield_point_vxlmqxra_info_in_t) continue;
      for (ub4 c = 0; c < kCols; c++) {
        const ub8 *v = static_cast<const ub8 *>(b[c]);
        for (ub4 i = 0; i < info.n_rows_vxlmqxra_info_in_t; i++) sum += v[i];
      }
      ra->commit_in_vxlmqxra_t(ra, bid);
    }
    ra->destroy_vxlmqxra_t(ra);
    vxlmqxrm_destroy(m);
  });
  return sum;
}

void BM_V1ReadAccessorSum(benchmark::State &state) {
  const ub8 want = PlainSum();
  for (auto _ : state) {
    const ub8 sum = V1ReadSum();
    if (sum != want)
      state.SkipWithError("the version-1 accessor's sum differs from the plain loop's");
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_V1ReadAccessorSum)->Setup(Setup)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tiles of four 8-byte columns committed into an intermediate relation: 1M rows a run.
constexpr ub4 kWriteRows = 1 << 20;

void BM_WriteCommit(benchmark::State &state) {
  for (auto _ : state) {
    node->RunOnCore(1, [&] {
      vxltest::TaskMemory mem;
      vxlmdl_rel *rel = nullptr;
      vxlmdlq_rel_create(&rel, 9902, 1, nullptr, INTERMEDIATE_VXLODL_POOL);
      vxlmqxrm2_t *m = nullptr;
      vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc);
      vxlmqxra2_t *w = nullptr;
      vxlmqxra2_write_create(&w, m, kTileRows, kCols, 2, 8ull * kTileRows * kCols, mem.alloc, rel,
                             0, kVb);
      vxlmqxrm2_add_write_ra(m, w);
      for (ub4 c = 0; c < kCols; c++)
        vxlmqxra2_setup_column(w, c + 1, 64, 8ull * kTileRows, TRUE, FALSE,
                               VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxrm2_start(m);
      std::vector<vxlotp_ehs *> ehs;
      for (ub4 c = 0; c < kCols; c++) ehs.push_back(vxlbench::IntStack(&VXLMRTM_DLCOMMON_CTX));
      vxlmqxra2_write_set_encoding(w, ehs.data(), 0);
      for (ub4 done = 0; done < kWriteRows; done += kTileRows) {
        vxlmqx_col_t *t = nullptr;
        vxlmqxra2_write_get_tiles(w, &t, 0);
        vxlmqxra2_write_commit(w, kTileRows, 0);
      }
      vxlmqxrm2_stop(m, TRUE);
      if (vxlmqxrm2_get_error(m) != RT_OK) state.SkipWithError("the commit failed");
      vxlmqxra2_write_destroy(w);
      vxlmqxrm2_destroy(m);
      for (vxlotp_ehs *e : ehs) vxlotp_ehs_destroy(e, &VXLMRTM_DLCOMMON_CTX);
      vxlmdlq_rel_destroy(rel);
    });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWriteRows * kCols * 8);
}
BENCHMARK(BM_WriteCommit)->Setup(Setup)->Unit(benchmark::kMillisecond)->UseRealTime();

// memcpy of the same bytes into fresh buffers of the chunks' size.
void BM_MemcpySameBytes(benchmark::State &state) {
  std::vector<ub1> src(8ull * kTileRows);
  for (auto _ : state) {
    std::vector<void *> bufs;
    for (ub4 c = 0; c < kCols; c++) {
      ub1 *buf = nullptr;
      for (ub4 done = 0; done < kWriteRows; done += kTileRows) {
        if (done % kRowsPerBuf == 0) bufs.push_back(buf = static_cast<ub1 *>(malloc(kVb)));
        memcpy(buf + 8ull * (done % kRowsPerBuf), src.data(), src.size());
      }
    }
    benchmark::DoNotOptimize(bufs.data());
    for (void *b : bufs) free(b);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWriteRows * kCols * 8);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The send-result operator driven by the version-2 loop: the table's four columns read in
// chunk windows and written, unchanged, into an intermediate relation.
void BM_ScanSendResultTask(benchmark::State &state) {
  for (auto _ : state) {
    node->RunOnCore(1, [&] {
      vxltest::TaskMemory mem;
      std::atomic<ub4> status{1};
      vxlmdl_rel *rel = nullptr;
      vxlmdlq_rel_create(&rel, 9903, 1, nullptr, INTERMEDIATE_VXLODL_POOL);
      vxlmqxqt_t *t = nullptr;
      vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, vxltest::TaskMemory::kScratch,
                            &status);
      vxlbench::PlanCols pc(9901, kCols);
      vxloqc_proj_obj_t *proj = pc.proj.data();
      vxloqc_send_res_t sr{};
      sr.base_vxloqc_send_res_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_SENDRSLT;
      sr.base_vxloqc_send_res_t.old_nip_vxloqc_phyopt_t = kCols;
      sr.nproj_vxloqc_send_res_t = kCols;
      sr.pcol_vxloqc_send_res_t = proj;
      vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, &vxlmqxop_sndrslt2, &sr.base_vxloqc_send_res_t);
      const ub8 rows = vxlbench::RunOneOperatorTask(t, inst, mem, table, 9901, kCols, kTileRows,
                                                    kRowsPerBuf, rel, kTileRows, kVb);
      if (status.load() != 1 || rows != kRows)
        state.SkipWithError("the task did not send every row");
      vxlmqxqt_destroy(t);
      vxlmdlq_rel_destroy(rel);
    });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kCols * 8);
}
BENCHMARK(BM_ScanSendResultTask)->Setup(Setup)->Unit(benchmark::kMillisecond)->UseRealTime();

// memcpy of the table's bytes (10M rows of four 8-byte columns) into buffers of the chunks' size.
void BM_MemcpyTableBytes(benchmark::State &state) {
  std::vector<ub1> src(kVb, 1);
  const ub8 bufs = (8ull * kRows * kCols + kVb - 1) / kVb;
  std::vector<ub1 *> dst(bufs);
  for (auto &d : dst) d = static_cast<ub1 *>(malloc(kVb));
  for (auto _ : state) {
    for (ub1 *d : dst) memcpy(d, src.data(), kVb);
    benchmark::DoNotOptimize(dst.data());
  }
  for (ub1 *d : dst) free(d);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kCols * 8);
}
BENCHMARK(BM_MemcpyTableBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

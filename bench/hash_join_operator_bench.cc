// The hash-join build and probe operators (version 2) in a booted node, on one core: a
// 1-million-row build side (distinct keys) and a 10-million-row probe side (half of the probe
// keys have a partner), both in 128 partitions alike by key, built and probed partition by
// partition into an intermediate relation of (probe id, build id). Next to it in the same run:
// std::unordered_map lookups of the same probe keys in a map of the same build keys. Both
// report probe rows/s; the operator run includes its builds. The operator's joined row count is
// checked against the map's once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <unordered_map>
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
#include "qexec/ops/join_build.h"
#include "qexec/ops/join_probe.h"
#include "support/accessor_fixture.h"
#include "support/control_fixture.h"

namespace {

constexpr ub4 kParts = 128, kBuildRows = 1u << 20, kProbeRows = 10000000;
constexpr ub4 kPlanned = kBuildRows / kParts;  // build rows of a partition: the table tile's rows
constexpr ub4 kRadixBits = 13, kBuckets = 1u << kRadixBits;
constexpr ub4 kTile = 2048, kOutRows = 2048, kVb = 65536;
constexpr ub4 kBuildOid = 9911, kProbeOid = 9912;

vxltest::Runtime *node = nullptr;
vxlmdl_rel *build_rel = nullptr, *probe_rel = nullptr;
std::vector<ub8> build_keys, probe_keys;

// A relation of (id, key) rows, partition p holding the keys k with k mod kParts == p, one chunk
// per partition.
vxlmdl_rel *MakeRelation(ub4 oid, const std::vector<ub8> &keys) {
  vxlmdl_rel *rel = nullptr;
  node->RunOnCore(0, [&] {
    vxlmdlq_rel_create(&rel, oid, kParts, nullptr, SNAPSHOT_VXLODL_POOL);
    std::vector<std::vector<ub8>> ids(kParts), ks(kParts);
    for (ub4 i = 0; i < keys.size(); i++) {
      ids[keys[i] % kParts].push_back(i);
      ks[keys[i] % kParts].push_back(keys[i]);
    }
    for (ub4 p = 0; p < kParts; p++) {
      const ub4 n = static_cast<ub4>(ids[p].size());
      vxlodl_cnk *cnk = vxlbench::IntChunk(
          p, n, {8, 8}, kVb, [&](ub4 r, ub4 c) { return c == 0 ? ids[p][r] : ks[p][r]; });
      vxlmdl_cswriter_append_cnk(rel, p, cnk);
    }
  });
  return rel;
}

void Setup(const benchmark::State &) {
  if (node != nullptr) return;
  node = vxlbench::StartNode();
  // Build keys: distinct, kPlanned of every residue mod kParts, each an even multiple of kParts
  // plus its residue; probe keys: half of them a build key, half the odd multiple next to one
  // (same partition, no partner).
  std::mt19937_64 rng(77);
  build_keys.resize(kBuildRows);
  for (ub4 i = 0; i < kBuildRows; i++)
    build_keys[i] = (static_cast<ub8>(i / kParts) * 2) * kParts + i % kParts;
  probe_keys.resize(kProbeRows);
  for (ub4 i = 0; i < kProbeRows; i++) {
    const ub8 b = build_keys[rng() % kBuildRows];
    probe_keys[i] =
        (rng() & 1) ? b : b + kParts;  // b + 128: same partition, odd multiple, no partner
  }
  build_rel = MakeRelation(kBuildOid, build_keys);
  probe_rel = MakeRelation(kProbeOid, probe_keys);
}

ub8 CountRows(vxlmdl_rel *rel) {
  ub8 n = 0;
  vxlmdl_part *part = nullptr;
  if (vxlmdl_cswriter_get_partition(rel, 0, &part) != OK_VXLOCOT_RET || part == nullptr) return 0;
  vxlmdl_part_iter it;
  vxlmdl_part_iter_setup(part, &it);
  vxlodl_cnk *cnk = nullptr;
  while (vxlmdl_part_iter_next(&it, &cnk) == OK_VXLOCOT_RET && cnk != nullptr)
    n += cnk->vecs_vxlodl_cnk[0]->nprows_vxlodl_vec;
  return n;
}

// One build-and-probe task over both relations; the joined rows written.
ub8 RunJoin(ub4 out_oid) {
  ub8 joined = 0;
  node->RunOnCore(1, [&] {
    vxlmdl_rel *out = nullptr;
    vxlmdlq_rel_create(&out, out_oid, 1, nullptr, INTERMEDIATE_VXLODL_POOL);
    vxltest::TaskMemory mem;
    vxltest::Input bin(build_rel, 2), pin(probe_rel, 2);
    vxlmqxrm2_t *m = nullptr;
    vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_PART, mem.alloc);
    auto reader = [&](ub4 oid, vxltest::Input &in) {
      vxlmqxra2_t *ra = nullptr;
      vxlmqxra2_read_create(&ra, m, oid, 3, 2, kTile, 8ull * kTile * 3, kVb / 8, mem.alloc);
      vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc);
      for (ub4 col = 1; col <= 2; col++)
        vxlmqxra2_setup_column(ra, col, 64, 8ull * kTile, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                               VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      return ra;
    };
    vxlmqxra2_t *bra = reader(kBuildOid, bin), *pra = reader(kProbeOid, pin);
    // The table tile: id, key, buckets, next.
    const ub8 sizes[4] = {8ull * kPlanned, 8ull * kPlanned, 4ull * kBuckets, 4ull * kPlanned + 8};
    const ub8 total = sizes[0] + sizes[1] + sizes[2] + sizes[3];
    vxlmqxra2_t *dw = nullptr, *dr = nullptr;
    vxlmqxra2_dmem_write_create(&dw, m, kPlanned, 4, 2, total, mem.alloc);
    vxlmqxra2_dmem_read_create(&dr, m, kPlanned, 4, 2, total, mem.alloc);
    for (vxlmqxra2_t *x : {dw, dr})
      for (ub4 col = 0; col < 4; col++)
        vxlmqxra2_setup_column(x, col + 1, col < 2 ? 64 : 32, sizes[col], TRUE, FALSE,
                               VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_ext_setup_sharing(dr, dw);
    vxlmqxrm2_add_dmem_write_ra(m, dw, mem.alloc);
    vxlmqxrm2_add_dmem_read_ra(m, dr, mem.alloc);
    vxlmqxra2_t *w = nullptr;
    vxlmqxra2_write_create(&w, m, kOutRows, 2, 2, 2 * (8ull * kOutRows + 8), mem.alloc, out, 0,
                           kVb);
    vxlmqxrm2_add_write_ra(m, w);
    vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK);
    for (ub4 col = 1; col <= 2; col++)
      vxlmqxra2_setup_column(w, col, 64, 8ull * kOutRows + 8, TRUE, FALSE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);

    // Plan columns: the build relation's, the table's (relid 1), the probe relation's.
    vxloqc_col_t bcol[2]{}, tcol[4]{}, pcol[2]{};
    for (ub4 i = 0; i < 4; i++) {
      tcol[i].type_vxloqc_col_t = 1;
      tcol[i].relid_vxloqc_col_t = 1;
      tcol[i].colid_vxloqc_col_t = static_cast<ub2>(i + 1);
      tcol[i].width_vxloqc_col_t = i < 2 ? 64 : 32;
      if (i < 2) {
        bcol[i] = tcol[i];
        bcol[i].relid_vxloqc_col_t = kBuildOid;
        pcol[i] = tcol[i];
        pcol[i].relid_vxloqc_col_t = kProbeOid;
      }
    }
    vxloqc_colref_t bkey{};
    bkey.ref_vxloqc_colref_t = &bcol[1];
    vxloqc_proj_obj_t bproj[2]{};
    for (ub4 i = 0; i < 2; i++) bproj[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &bcol[i];
    vxloqc_relcol_t first{};
    first.col_vxloqc_relcol_t = bcol[0];
    vxloqc_relcol_t *bold[1] = {&first};
    vxloqc_intrel_t tablerel{};
    tablerel.rainfo_vxloqc_intrel_t.op_tile_rows_vxloqc_rainfo_t = kPlanned;
    tablerel.rainfo_vxloqc_intrel_t.ip_tile_rows_vxloqc_rainfo_t = kTile;
    vxloqc_jbuild_t jb{};
    vxloqc_jprobe_t jp{};
    vxloqc_phyopt_t *order[2] = {&jb.base_vxloqc_jbuild_t, &jp.base_vxloqc_jprobe_t};
    vxloqc_task_t task{};
    task.opt_count_vxloqc_task_t = 2;
    task.execordr_optlist_vxloqc_task_t = order;
    task.info_vxloqc_task_t.ip_gran_vxloqc_taskinfo_t = VXLOQC_IP_GRAN_PART;
    jb.base_vxloqc_jbuild_t.nop_vxloqc_phyopt_t = 1;
    jb.base_vxloqc_jbuild_t.op_vxloqc_phyopt_t = &tablerel;
    jb.base_vxloqc_jbuild_t.old_nip_vxloqc_phyopt_t = 1;
    jb.base_vxloqc_jbuild_t.old_ip_vxloqc_phyopt_t = bold;
    jb.base_vxloqc_jbuild_t.tsk_vxloqc_phyopt_t = &task;
    jp.base_vxloqc_jprobe_t.nop_vxloqc_phyopt_t = 1;
    jp.base_vxloqc_jprobe_t.tsk_vxloqc_phyopt_t = &task;
    jp.base_vxloqc_jprobe_t.op_vxloqc_phyopt_t = &tablerel;
    vxloqc_jbuild_ht_t &ht = jb.htout_vxloqc_jbuild_t;
    ht.htcol_vxloqc_jbuild_ht_t[0] = tcol[2];
    ht.htcol_vxloqc_jbuild_ht_t[1] = tcol[3];
    ht.kcount_vxloqc_jbuild_ht_t = 1;
    ht.kcol_vxloqc_jbuild_ht_t = &bkey;
    ht.projcount_vxloqc_jbuild_ht_t = 2;
    ht.projcol_vxloqc_jbuild_ht_t = bproj;
    jb.ht_rcrc32params_vxloqc_jbuild_t = {0, kRadixBits, kBuckets};
    jp.ht_rcrc32params_vxloqc_jprobe_t = {0, kRadixBits, kBuckets};
    vxloqc_jkey_obj_t pair{};
    pair.key_vxloqc_jkey_obj_t[0].ref_vxloqc_colref_t = &tcol[1];
    pair.key_vxloqc_jkey_obj_t[1].ref_vxloqc_colref_t = &pcol[1];
    ub4 opts[1] = {VXLOQC_OPT_TYPE_EQ};
    jp.keycount_vxloqc_jprobe_t = 1;
    jp.keypair_vxloqc_jprobe_t = &pair;
    jp.keycmp_optyp_vxloqc_jprobe_t = opts;
    vxloqc_proj_obj_t pproj[2]{};
    pproj[0].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &pcol[0];
    pproj[1].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &tcol[0];
    jp.projcount_vxloqc_jprobe_t = 2;
    jp.projcol_vxloqc_jprobe_t = pproj;
    vxloqc_relcol_t htin[3]{};
    htin[0].col_vxloqc_relcol_t = tcol[2];
    htin[1].col_vxloqc_relcol_t = tcol[3];
    htin[2].col_vxloqc_relcol_t = tcol[0];
    vxloqc_relcol_t *pold[3] = {&htin[0], &htin[1], &htin[2]};
    ub2 htidx[10] = {0, 1, 2, 2, 2, 2, 2, 2, 2, 2};
    jp.base_vxloqc_jprobe_t.old_nip_vxloqc_phyopt_t = 3;
    jp.base_vxloqc_jprobe_t.old_ip_vxloqc_phyopt_t = pold;
    jp.nhtcols_vxloqc_jprobe_t = 10;
    jp.htcol_idx_vxloqc_jprobe_t = htidx;

    std::vector<ub1> bmem(vxlmqxop_ibc_build2_get_args_size() + 64, 0),
        pmem(vxlmqxop_ibc_probe2_get_args_size() + 64, 0);
    auto *ba = reinterpret_cast<vxlmqxop_args_t *>(bmem.data());
    auto *pa = reinterpret_cast<vxlmqxop_args_t *>(pmem.data());
    for (vxlmqxop_args_t *a : {ba, pa}) {
      a->allocator_vxlmqxop_args_t = mem.alloc;
      a->sc_alloc_vxlmqxop_args_t = mem.alloc;
    }
    vxlmqxop_args_in_col_t in2[2] = {{1, 0, 64}, {2, 1, 64}};
    vxlmqxop_args_in_col_t *in2p[2] = {&in2[0], &in2[1]};
    vxlmqxop_args_in_col_t in4[4] = {{1, 0, 64}, {2, 1, 64}, {3, 2, 32}, {4, 3, 32}};
    vxlmqxop_args_in_col_t *in4p[4] = {&in4[0], &in4[1], &in4[2], &in4[3]};
    vxlmqxop_args_ra_t b_in{2, nullptr, bra, 2, {in2p}};
    vxlmqxop_args_ra_t b_out{};
    b_out.version_vxlmqxop_args_ra_t = 2;
    b_out.ra2_vxlmqxop_args_ra_t = dw;
    b_out.n_cols_vxlmqxop_args_ra_t = 4;
    ba->n_in_relacs_vxlmqxop_args_t = 1;
    ba->in_relacs_vxlmqxop_args_t = &b_in;
    ba->n_out_relacs_vxlmqxop_args_t = 1;
    ba->out_relacs_vxlmqxop_args_t = &b_out;
    vxlmqxop_args_ra_t p_in[2] = {{2, nullptr, dr, 4, {in4p}}, {2, nullptr, pra, 2, {in2p}}};
    vxlmqxop_args_ra_t p_out{};
    p_out.version_vxlmqxop_args_ra_t = 2;
    p_out.ra2_vxlmqxop_args_ra_t = w;
    p_out.n_cols_vxlmqxop_args_ra_t = 2;
    pa->n_in_relacs_vxlmqxop_args_t = 2;
    pa->in_relacs_vxlmqxop_args_t = p_in;
    pa->n_out_relacs_vxlmqxop_args_t = 1;
    pa->out_relacs_vxlmqxop_args_t = &p_out;

    void *bst = nullptr, *pst = nullptr;
    bool ok = vxlmqxop_ibc_build2_create_args(ba, &jb.base_vxloqc_jbuild_t) == 0 &&
              vxlmqxop_ibc_probe2_create_args(pa, &jp.base_vxloqc_jprobe_t) == 0 &&
              vxlmqxop_ibc_build2_open(ba, &bst) == 0 && vxlmqxop_ibc_probe2_open(pa, &pst) == 0 &&
              vxlmqxrm2_start(m) == RT_OK;
    ub4 status = 0;
    while (ok && !vxlmqxrm2_get_data(m)) {
      vxlmqxra2_write_config(dw);
      vxlmqxra2_write_config(w);
      status |= vxlmqxop_ibc_build2_produce(ba, bst);
      status |= vxlmqxop_ibc_probe2_produce(pa, pst);
      vxlmqxrm2_mark_done_data(m);
      vxlmqxrm2_trigger_write_publish(m, FALSE);
    }
    vxlmqxrm2_stop(m, TRUE);
    if (bst != nullptr) vxlmqxop_ibc_build2_close(ba, bst);
    if (pst != nullptr) vxlmqxop_ibc_probe2_close(pa, pst);
    vxlmqxra2_read_destroy(bra);
    vxlmqxra2_read_destroy(pra);
    vxlmqxra2_read_destroy(dr);
    vxlmqxra2_write_destroy(dw);
    vxlmqxra2_write_destroy(w);
    const bool clean =
        ok && vxlmqxrm2_get_error(m) == RT_OK && (status & VXLMQXOP_STATUS_ERROR) == 0;
    vxlmqxrm2_destroy(m);
    joined = clean ? CountRows(out) : ~0ull;
    vxlmdlq_rel_destroy(out);
  });
  return joined;
}

std::unordered_map<ub8, ub8> &Map() {
  static std::unordered_map<ub8, ub8> map = [] {
    std::unordered_map<ub8, ub8> m;
    m.reserve(kBuildRows);
    for (ub4 i = 0; i < kBuildRows; i++) m.emplace(build_keys[i], i);
    return m;
  }();
  return map;
}

ub8 MapJoin(ub8 *sum) {
  const auto &map = Map();
  ub8 n = 0, s = 0;
  for (ub8 k : probe_keys) {
    auto it = map.find(k);
    if (it != map.end()) {
      n++;
      s += it->second;
    }
  }
  *sum = s;
  return n;
}

void BM_JoinOperatorsProbe(benchmark::State &state) {
  ub8 sum = 0;
  const ub8 want = MapJoin(&sum);
  ub4 oid = 9920;
  for (auto _ : state) {
    const ub8 got = RunJoin(oid++);
    if (got != want) {
      state.SkipWithError("the operators joined another number of rows than the map");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kProbeRows);
}
BENCHMARK(BM_JoinOperatorsProbe)
    ->Setup(Setup)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_UnorderedMapProbe(benchmark::State &state) {
  Map();
  for (auto _ : state) {
    ub8 sum = 0;
    benchmark::DoNotOptimize(MapJoin(&sum));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kProbeRows);
}
BENCHMARK(BM_UnorderedMapProbe)
    ->Setup(Setup)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

// The operator loop allocates nothing while tiles flow: a scan -> send-result task over a
// million loaded rows, driven by the version-2 loop. This thread's heap calls are counted
// through the linker-wrapped allocator, which the node heap sits on. Inside the produce calls
// the only heap calls are the written relation's own storage (its chunks and their value
// buffers, which hold the result): reading tiles, copying columns and committing tiles make
// none, however many tiles there are.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "kernels/alloc_counter.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/ops/send_result.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "task_run.h"
#include "write_rows.h"

namespace qexec_loop_allocation_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;

constexpr ub4 kRows = 1000000, kChunk = 2000, kVb = 16384, kTile = 1024;

std::optional<ub8> Dec(ub4 k) {
  return k % 9 == 4 ? std::nullopt : std::optional<ub8>(k * 7ull);
}

// An 8-byte integer column and a nullable 8-byte decimal column.
std::vector<wire::Bytes> Table(ub4 oid) {
  std::vector<wire::Bytes> out;
  for (ub4 c = 0; c * kChunk < kRows; c++) {
    std::vector<std::optional<ub8>> ids, decs;
    for (ub4 r = 0; r < kChunk; r++) {
      ids.push_back(c * kChunk + r);
      decs.push_back(Dec(c * kChunk + r));
    }
    out.push_back(
        wire::Rel(oid, 0,
                  wire::NetworkChunk(c,
                                     {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb),
                                      wire::Fixed(wire::EhDsb(8, -2, true), 8, true, decs, kVb)},
                                     kVb)));
  }
  return out;
}

ub8 FixedBytes(ub4 n) {
  return n * 8ull + (n + 7) / 8 + 8;
}

// The send-result record with its produce counted: the heap calls this thread makes inside
// produce, and the calls.
vxlmqxop_t g_counted;
size_t g_in_produce = 0;
ub4 g_produce_calls = 0;

vxlmqxop_status_t CountedProduce(vxlmqxop_args_t *args, void *state) {
  vxlmqxop_status_t s = 0;
  g_in_produce +=
      vxltest::AllocationsDuring([&] { s = vxlmqxop_sndrslt2.produce_vxlmqxop_t(args, state); });
  g_produce_calls++;
  return s;
}

class LoopAllocationTest : public AccessorNodeTest {};

TEST_F(LoopAllocationTest, ScanToSendResultAllocatesNothingInsideProduce) {
  vxlmdl_rel *in = Load(8601, Table(8601));
  ASSERT_NE(in, nullptr);
  vxlmdl_rel *out = nullptr;
  ASSERT_EQ(vxlmdlq_rel_create(&out, 8602, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
  g_counted = vxlmqxop_sndrslt2;
  g_counted.produce_vxlmqxop_t = CountedProduce;
  g_in_produce = 0;
  g_produce_calls = 0;
  std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
  ub4 out_rows = 0;
  size_t whole_run = 0;
  On(1, [&] {
    TaskMemory mem;
    vxlmqxqt_t *t = nullptr;
    ASSERT_EQ(
        vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, TaskMemory::kScratch, &status),
        RT_OK);
    vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
    vxloqc_col_t cols[2]{};
    vxloqc_proj_obj_t proj[2]{};
    for (int i = 0; i < 2; i++) {
      cols[i].type_vxloqc_col_t = 1;
      cols[i].relid_vxloqc_col_t = 8601;
      cols[i].colid_vxloqc_col_t = static_cast<ub2>(i + 1);
      proj[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &cols[i];
    }
    vxloqc_send_res_t sr{};
    sr.base_vxloqc_send_res_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_SENDRSLT;
    sr.base_vxloqc_send_res_t.old_nip_vxloqc_phyopt_t = 2;
    sr.nproj_vxloqc_send_res_t = 2;
    sr.pcol_vxloqc_send_res_t = proj;
    vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, &g_counted, &sr.base_vxloqc_send_res_t);
    ASSERT_NE(inst, nullptr);
    vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;

    Input input(in, 2);
    vxlmqxra2_t *ra = nullptr, *w = nullptr;
    ASSERT_EQ(
        vxlmqxra2_read_create(&ra, m, 8601, 2, 2, kTile, 2 * FixedBytes(kTile), 4096, mem.alloc),
        RT_OK);
    ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, input.tkm, input.tk, input.ptk, FALSE, FALSE, mem.alloc),
              RT_OK);
    vxlmqxra2_setup_column(ra, 1, 64, FixedBytes(kTile), TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_setup_column(ra, 2, 64, FixedBytes(kTile), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    ASSERT_EQ(
        vxlmqxra2_write_create(&w, m, kTile, 2, 2, 2 * FixedBytes(kTile), mem.alloc, out, 0, kVb),
        RT_OK);
    ASSERT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
    ASSERT_EQ(
        vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
        RT_OK);
    vxlmqxra2_setup_column(w, 1, 64, FixedBytes(kTile), TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_setup_column(w, 2, 64, FixedBytes(kTile), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);

    vxltest::TaskRun run(t, args, {{ra, {{1, 0, 64}, {2, 1, 64}}}}, {{w, 2}});
    whole_run = vxltest::AllocationsDuring([&] { EXPECT_EQ(run.Run(), 1u); });
    EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
    out_rows = w->stats_vxlmqxra2->prows;
  });
  EXPECT_EQ(status.load(), VXLOQXQ_STATUS_OK);
  EXPECT_EQ(out_rows, kRows);
  // One call per chunk window at least (the read accessor yields at each).
  EXPECT_GE(g_produce_calls, kRows / kChunk);
  // The written relation's storage: per chunk its record, allocator and partition entry, and
  // one heap call per value buffer; the output encodings are copied once, at the first tile.
  // The slack is far below the tile count, so a heap call per tile would not fit.
  ub8 chunks = 0, vbufs = 0;
  On(1, [&] {
    for (const vxlodl_cnk *c : wrtest::ChunksOf(out, 0)) {
      chunks++;
      for (ub4 v = 0; v < c->nvec_vxlodl_cnk; v++) vbufs += c->vecs_vxlodl_cnk[v]->nbuf_vxlodl_vec;
    }
  });
  ASSERT_GT(chunks, 0u);
  const ub8 storage = vbufs + 4 * chunks + 8;
  EXPECT_LE(g_in_produce, storage)
      << "heap calls inside " << g_produce_calls << " produce calls over " << kRows / kTile
      << " tiles; the output has " << chunks << " chunks of " << vbufs << " value buffers";
  EXPECT_GT(whole_run, g_in_produce) << "open and the task's set-up allocate outside produce";
  std::vector<wrtest::Row> got;
  On(1, [&] { got = wrtest::ReadBack(out, 8602, {{8, false}, {8, true}}); });
  ASSERT_EQ(got.size(), kRows);
  std::vector<bool> seen(kRows, false);
  for (const wrtest::Row &row : got) {
    ASSERT_TRUE(row[0].has_value() && row[0]->size() == 8);
    ub8 k = 0;
    memcpy(&k, row[0]->data(), 8);
    ASSERT_LT(k, kRows);
    ASSERT_FALSE(seen[k]) << k;
    seen[k] = true;
    const std::optional<ub8> d = Dec(static_cast<ub4>(k));
    ASSERT_EQ(row[1].has_value(), d.has_value()) << k;
    if (d.has_value()) {
      ASSERT_EQ(*row[1], std::string(reinterpret_cast<const char *>(&*d), 8)) << k;
    }
  }
  vxlmdlq_rel_destroy(out);
}

}  // namespace

}  // namespace qexec_loop_allocation_test

// The version-2 send-result operator driven by the task loop in-process: two loaded inputs read
// in tiles of different row counts are paired row by row into a written relation, strings and
// NULLs intact, which needs every partly sent tile advanced by the bytes of its rows.
#include "qexec/ops/send_result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "task_run.h"
#include "write_rows.h"

namespace qexec_send_result_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;
using wrtest::ColSpec;
using wrtest::Row;

// One chunk per relation: the two inputs' windows cover the same rows.
constexpr ub4 kRows = 1000, kChunk = 1000, kVb = 16384, kMaxLen = 10;

std::optional<std::string> Str(ub4 k) {
  if (k % 7 == 3) return std::nullopt;
  return std::string("s") + std::to_string(k * 37 % 100000).substr(0, kMaxLen - 1);
}
std::optional<ub8> Dec(ub4 k) {
  return k % 5 == 1 ? std::nullopt : std::optional<ub8>(k * 3);
}

// Relation a: 8-byte ids, nullable strings, nullable 8-byte decimals; relation b: 8-byte ids.
std::vector<wire::Bytes> TableA(ub4 oid) {
  std::vector<wire::Bytes> out;
  for (ub4 c = 0; c * kChunk < kRows; c++) {
    std::vector<std::optional<ub8>> ids, decs;
    std::vector<std::optional<std::string>> strs;
    for (ub4 r = 0; r < kChunk; r++) {
      const ub4 k = c * kChunk + r;
      ids.push_back(k);
      strs.push_back(Str(k));
      decs.push_back(Dec(k));
    }
    out.push_back(
        wire::Rel(oid, 0,
                  wire::NetworkChunk(
                      c,
                      {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb), wire::Var(strs, kVb),
                       wire::Fixed(wire::EhDsb(8, -2, true), 8, true, decs, kVb)},
                      kVb)));
  }
  return out;
}
std::vector<wire::Bytes> TableB(ub4 oid) {
  std::vector<wire::Bytes> out;
  for (ub4 c = 0; c * kChunk < kRows; c++) {
    std::vector<std::optional<ub8>> ids;
    for (ub4 r = 0; r < kChunk; r++) ids.push_back(1000000 + c * kChunk + r);
    out.push_back(wire::Rel(
        oid, 0, wire::NetworkChunk(c, {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb)}, kVb)));
  }
  return out;
}

ub8 FixedBytes(ub4 n) {
  return n * 8ull + (n + 7) / 8 + 8;
}
ub8 VarBytes(ub4 n) {
  return n * (kMaxLen + 12ull) + 16;
}

std::string Bytes8(ub8 v) {
  return std::string(reinterpret_cast<const char *>(&v), 8);
}

class SendResultTest : public AccessorNodeTest {};

// Two inputs read in tiles of 100 and 60 rows into output tiles of the parameter's rows: each
// output tile takes the fewest rows of the three, the rest wait in their input tiles.
class SendResultPairingTest : public SendResultTest, public ::testing::WithParamInterface<ub4> {};

TEST_P(SendResultPairingTest, TwoInputsWithTilesOf100And60RowsArePairedRowByRow) {
  const ub4 out_tile = GetParam();
  // Relations of their own: the node outlives one parameter's run.
  const ub4 oa = 8400 + 10 * out_tile, ob = oa + 1, oout = oa + 2;
  vxlmdl_rel *a = Load(oa, TableA(oa));
  vxlmdl_rel *b = Load(ob, TableB(ob));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  vxlmdl_rel *out = nullptr;
  ASSERT_EQ(vxlmdlq_rel_create(&out, oout, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
  std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
  ub4 out_rows = 0;
  On(1, [&] {
    TaskMemory mem;
    vxlmqxqt_t *t = nullptr;
    ASSERT_EQ(
        vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, TaskMemory::kScratch, &status),
        RT_OK);
    vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
    // The plan record: three projected columns, two of relation a (id, string) interleaved
    // with b's id, then a's decimal.
    vxloqc_col_t cols[4]{};
    const ub4 relids[4] = {oa, ob, oa, oa};
    const ub2 colids[4] = {1, 1, 2, 3};
    vxloqc_proj_obj_t proj[4]{};
    for (int i = 0; i < 4; i++) {
      cols[i].type_vxloqc_col_t = 1;
      cols[i].relid_vxloqc_col_t = relids[i];
      cols[i].colid_vxloqc_col_t = colids[i];
      proj[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &cols[i];
    }
    vxloqc_send_res_t sr{};
    sr.base_vxloqc_send_res_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_SENDRSLT;
    sr.base_vxloqc_send_res_t.old_nip_vxloqc_phyopt_t = 4;
    sr.nproj_vxloqc_send_res_t = 4;
    sr.pcol_vxloqc_send_res_t = proj;
    vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, &vxlmqxop_sndrslt2, &sr.base_vxloqc_send_res_t);
    ASSERT_NE(inst, nullptr);
    vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;

    Input in_a(a, 3), in_b(b, 1);
    vxlmqxra2_t *ra = nullptr, *rb = nullptr, *w = nullptr;
    ASSERT_EQ(vxlmqxra2_read_create(&ra, m, oa, 3, 2, 100, 2 * FixedBytes(100) + VarBytes(100),
                                    4096, mem.alloc),
              RT_OK);
    ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in_a.tkm, in_a.tk, in_a.ptk, FALSE, FALSE, mem.alloc),
              RT_OK);
    vxlmqxra2_setup_column(ra, 1, 64, FixedBytes(100), TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_setup_column(ra, 2, 8 * kMaxLen, VarBytes(100), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
    vxlmqxra2_setup_column(ra, 3, 64, FixedBytes(100), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    ASSERT_EQ(vxlmqxra2_read_create(&rb, m, ob, 1, 2, 60, FixedBytes(60), 4096, mem.alloc), RT_OK);
    ASSERT_EQ(vxlmqxrm2_add_read_ra(m, rb, in_b.tkm, in_b.tk, in_b.ptk, FALSE, FALSE, mem.alloc),
              RT_OK);
    vxlmqxra2_setup_column(rb, 1, 64, FixedBytes(60), TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    const ub8 wtotal = 3 * FixedBytes(out_tile) + VarBytes(out_tile);
    ASSERT_EQ(vxlmqxra2_write_create(&w, m, out_tile, 4, 2, wtotal, mem.alloc, out, 0, 1024),
              RT_OK);
    ASSERT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
    ASSERT_EQ(
        vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
        RT_OK);
    const bool out_var[4] = {false, false, true, false};
    const bool out_null[4] = {false, false, true, true};
    for (ub4 c = 0; c < 4; c++)
      vxlmqxra2_setup_column(
          w, c + 1, out_var[c] ? 8 * kMaxLen : 64,
          out_var[c] ? VarBytes(out_tile) : FixedBytes(out_tile), TRUE, out_null[c] ? TRUE : FALSE,
          VXLMQXRA2_COLUMN_TYPE_COL,
          out_var[c] ? VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY : VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);

    // The wiring's references: a's three columns at positions 0..2, b's one.
    vxltest::TaskRun run(t, args,
                         {{ra, {{1, 0, 64}, {2, 1, 8 * kMaxLen}, {3, 2, 64}}}, {rb, {{1, 0, 64}}}},
                         {{w, 4}});
    EXPECT_EQ(run.Run(), 1u);
    EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
    out_rows = w->stats_vxlmqxra2->prows;
    // The first output tile took the smaller tile's 60 rows; a's tile kept 40 (checked by
    // the pairing below: any other advance shifts a's strings against b's ids).
  });
  EXPECT_EQ(status.load(), VXLOQXQ_STATUS_OK);
  EXPECT_EQ(out_rows, kRows);
  std::vector<Row> got;
  On(1, [&] {
    got = wrtest::ReadBack(out, oout, {{8, false}, {8, false}, {0, true, 2, kMaxLen}, {8, true}});
  });
  ASSERT_EQ(got.size(), kRows);
  for (ub4 k = 0; k < kRows; k++) {
    SCOPED_TRACE(k);
    const std::optional<ub8> dec = Dec(k);
    const Row want = {Bytes8(k), Bytes8(1000000 + k), Str(k),
                      dec.has_value() ? std::optional<std::string>(Bytes8(*dec)) : std::nullopt};
    ASSERT_EQ(got[k], want);
  }
  vxlmdlq_rel_destroy(out);
}

// 128: room for either input tile; 24 and 1: fewer rows than either (a plan may say so).
INSTANTIATE_TEST_SUITE_P(OutputTileRows, SendResultPairingTest, ::testing::Values(128u, 24u, 1u));

// The copy kernel of each projected column follows its input's encoding: a VAR column the
// variable-length kernel of its length-entry width, a 16-byte decimal the fixed-width kernel,
// and a column with NULLs the kernel looked up with NULLs.
TEST_F(SendResultTest, EachColumnGetsTheCopyKernelOfItsEncoding) {
  vxlotp_eh_var var1{}, var2{};
  var1.hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
  var1.lawidth_vxlotp_eh_var = VXLOTP_LAW_ONE;
  var1.max_width_vxlotp_eh_var = kMaxLen;
  var2 = var1;
  var2.lawidth_vxlotp_eh_var = VXLOTP_LAW_TWO;
  vxlotp_eh_dsb dsb16{}, dsb16n{};
  dsb16.hdr_vxlotp_eh_dsb.type_vxlotp_eh = VXLOTP_ETYPE_DSB;
  dsb16.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(16);
  dsb16n = dsb16;
  dsb16n.hdr_vxlotp_eh_dsb.has_nulls_vxlotp_eh = TRUE;
  alignas(8) ub1 stacks[4][sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)]{};
  vxlotp_eh *heads[4] = {&var1.hdr_vxlotp_eh_var, &var2.hdr_vxlotp_eh_var, &dsb16.hdr_vxlotp_eh_dsb,
                         &dsb16n.hdr_vxlotp_eh_dsb};
  const ub4 widths[4] = {8 * kMaxLen, 8 * kMaxLen, 128, 128};
  vxlotp_ehs *encs[4];
  for (int i = 0; i < 4; i++) {
    encs[i] = reinterpret_cast<vxlotp_ehs *>(stacks[i]);
    encs[i]->nenc_vxlotp_ehs = 1;
    encs[i]->width_vxlotp_ehs = widths[i];
    encs[i]->encs_vxlotp_ehs[0] = heads[i];
  }
  ASSERT_EQ(vxlmpr_dtype_get_from_enc(encs[2]), VXLMPR_DTYPE_DSB16);
  std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
  On(1, [&] {
    TaskMemory mem;
    vxlmqxqt_t *t = nullptr;
    ASSERT_EQ(
        vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, TaskMemory::kScratch, &status),
        RT_OK);
    vxlmqxra2_t *out = nullptr;
    ASSERT_EQ(vxlmqxra2_dmem_write_create(&out, t->master2_vxlmqxqt_t, 64, 4, 2, 4 * VarBytes(64),
                                          mem.alloc),
              RT_OK);
    ASSERT_EQ(vxlmqxrm2_add_dmem_write_ra(t->master2_vxlmqxqt_t, out, mem.alloc), RT_OK);
    // Each output column as wide as its input (the operator refuses a narrower one), the
    // strings laid out for their lengths.
    for (ub2 c = 1; c <= 4; c++)
      vxlmqxra2_setup_column(
          out, c, widths[c - 1], VarBytes(64), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
          c <= 2 ? VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY : VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    ASSERT_EQ(vxlmqxrm2_start(t->master2_vxlmqxqt_t), RT_OK);
    vxlmqxop_results2_args_t a{};
    ub2 colmap[4] = {0, 1, 2, 3};
    vxlocot_oid_t relmap[4] = {0, 0, 0, 0};
    vxlmqxra2_read_info_t info{};
    info.enc_vxlmqxra2_read_info = encs;
    vxlmqxra2_read_info_t *infos[1] = {&info};
    a.out_ncols_vxlmqxop_results2_args_t = 4;
    a.outcol_to_incol_map_vxlmqxop_results2_args_t = colmap;
    a.outcol_to_inrel_map_vxlmqxop_results2_args_t = relmap;
    a.in_info_vxlmqxop_results2_args_t = infos;
    vxlmpr_copy_vlen_fp fps[4]{};
    vxlotp_ehs *outencs[4]{};
    vxlmqxop_results2_state_t state{};
    state.pr_vxlmqxop_results2_state = fps;
    state.encsout_vxlmqxop_results2_state = outencs;
    ASSERT_TRUE(vxlmqxop_results2_update_outenc_fps(&a, &state, out));
    vxlmpr_ctx_t *ctx = nullptr;
    vxlmpr_get_ctx(&ctx);
    ASSERT_NE(ctx, nullptr);
    const vxlmpr_copy_vlen_fp want[4] = {
        vxlmpr_copy_vlen_fp_get(ctx, 1, 0, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB1),
        vxlmpr_copy_vlen_fp_get(ctx, 1, 0, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2),
        vxlmpr_copy_vlen_fp_get(ctx, 0, 0, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_VLEN_LATYPE_UB1),
        vxlmpr_copy_vlen_fp_get(ctx, 0, 1, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_VLEN_LATYPE_UB1),
    };
    for (int i = 0; i < 4; i++) {
      SCOPED_TRACE(i);
      ASSERT_NE(want[i], nullptr);
      EXPECT_EQ(fps[i], want[i]);
      EXPECT_EQ(outencs[i], encs[i]);
    }
    // The length width and the fixed width lead to different kernels.
    EXPECT_NE(want[0], want[1]);
    EXPECT_NE(want[0], want[2]);
    EXPECT_NE(want[1], want[2]);
    EXPECT_TRUE(state.ready_vxlmqxop_results2_state);
    vxlmqxrm2_stop(t->master2_vxlmqxqt_t, TRUE);
    vxlmqxra2_write_destroy(out);
    vxlmqxqt_destroy(t);
  });
}

}  // namespace

}  // namespace qexec_send_result_test

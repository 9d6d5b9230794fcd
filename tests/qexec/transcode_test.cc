// The transcode operator driven by the task loop in-process: a loaded table whose chunks carry
// different decimal exponents is read in tiles, rescaled and copied into a written relation,
// and read back against values computed here. Also the overflow it reports and the plans it
// refuses.
#include "qexec/ops/transcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "support/log_capture.h"
#include "task_run.h"
#include "write_rows.h"

namespace qexec_transcode_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;
using wrtest::ColSpec;
using wrtest::Row;

constexpr ub4 kVb = 16384, kChunk = 1000, kMaxLen = 10;

ub8 FixedBytes(ub4 n, ub4 w) {
  return n * static_cast<ub8>(w) + (n + 7) / 8 + 8;
}
ub8 VarBytes(ub4 n) {
  return n * (kMaxLen + 12ull) + 16;
}

// Column 1: row id (8-byte integer); 2: a 4-byte signed integer with NULLs; 3: an 8-byte
// decimal with NULLs whose exponent is -2 in chunk 0 and -3 in chunk 1; 4: strings with NULLs.
std::optional<sb8> Int4(ub4 k) {
  if (k % 7 == 3) return std::nullopt;
  return static_cast<sb8>(k * 7919ull % 200001) - 100000;
}
std::optional<sb8> Dec8(ub4 k) {
  if (k % 5 == 1) return std::nullopt;
  return static_cast<sb8>(k * 31ull % 100000) - 50000;
}
std::optional<std::string> Str(ub4 k) {
  if (k % 11 == 4) return std::nullopt;
  return std::string("t") + std::to_string(k * 13 % 100000);
}
sb1 ChunkExp(ub4 chunk) {
  return chunk == 0 ? -2 : -3;
}

wire::Bytes NullableInteger(ub4 w) {
  wire::Bytes h = wire::EhInteger(w);
  h[4] = 1;
  return h;
}

std::vector<wire::Bytes> Table(ub4 oid, ub4 rows, bool float_col2 = false) {
  std::vector<wire::Bytes> out;
  for (ub4 c = 0; c * kChunk < rows; c++) {
    std::vector<std::optional<ub8>> ids, ints, decs;
    std::vector<std::optional<std::string>> strs;
    for (ub4 r = 0; r < kChunk && c * kChunk + r < rows; r++) {
      const ub4 k = c * kChunk + r;
      ids.push_back(k);
      const auto i = Int4(k);
      ints.push_back(i ? std::optional<ub8>(static_cast<ub8>(*i)) : std::nullopt);
      const auto d = Dec8(k);
      decs.push_back(d ? std::optional<ub8>(static_cast<ub8>(*d)) : std::nullopt);
      strs.push_back(Str(k));
    }
    wire::Bytes h2 = NullableInteger(4);
    if (float_col2) {
      // A FLOATING header of width 4: an encoding the rescale does not take.
      wire::Put<ub4>(&h2, 0, VXLOTP_ETYPE_FLOATING);
    }
    out.push_back(wire::Rel(
        oid, 0,
        wire::NetworkChunk(c,
                           {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb),
                            wire::Fixed(h2, 4, true, ints, kVb),
                            wire::Fixed(wire::EhDsb(8, ChunkExp(c), true), 8, true, decs, kVb),
                            wire::Var(strs, kVb)},
                           kVb)));
  }
  return out;
}

// One input-target pair of the plan: the input column id, the kind and a decimal target.
struct Pair {
  ub2 colid;
  ub4 kind;
  ub4 width = 0;
  sb1 exp = 0;
};

// The plan record of one TRNSCD operator, with everything it points to.
struct TranscodePlan {
  explicit TranscodePlan(const std::vector<Pair> &pairs) : n(pairs.size()) {
    for (size_t i = 0; i < pairs.size(); i++) {
      src[i].type_vxloqc_col_t = 1;
      src[i].colid_vxloqc_col_t = pairs[i].colid;
      info[i].type_vxloqc_trans_info_t = pairs[i].kind;
      dsb[i] = {{VXLOQC_ENC_TYPE_DSB, FALSE, TRUE}, pairs[i].width, pairs[i].exp};
      arg[i].op_vxloqc_ip_target_pair_t.enc_vxloqc_col_t = &dsb[i].base_vxloqc_dsb_enc_t;
      arg[i].col_vxloqc_ip_target_pair_t.ref_vxloqc_colref_t = &src[i];
      arg[i].trans_info_vxloqc_ip_target_pair_t = &info[i];
    }
    outrel.ncols_vxloqc_intrel_t = static_cast<ub2>(pairs.size());
    tc.base_vxloqc_transcode_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_TRNSCD;
    tc.base_vxloqc_transcode_t.nop_vxloqc_phyopt_t = 1;
    tc.base_vxloqc_transcode_t.op_vxloqc_phyopt_t = &outrel;
    tc.args_vxloqc_transcode_t = static_cast<ub2>(pairs.size());
    tc.arg_vxloqc_transcode_t = arg;
  }
  size_t n;
  vxloqc_col_t src[8]{};
  vxloqc_trans_info_t info[8]{};
  vxloqc_dsb_enc_t dsb[8]{};
  vxloqc_ip_target_pair_t arg[8]{};
  vxloqc_intrel_t outrel{};
  vxloqc_transcode_t tc{};
};

// An output column: its byte width (0: strings) and whether it holds NULLs.
struct OutCol {
  ub4 bytes;
  bool nullable;
};

struct RunResult {
  ub4 status = VXLOQXQ_STATUS_OK;
  ub4 rows = 0;
  std::vector<Row> got;
  std::vector<vxlotp_ehs *> encs;  // the first written chunk's stacks (valid while the test runs)
};

class TranscodeTest : public AccessorNodeTest {
 protected:
  RunResult Run(ub4 rows, TranscodePlan &plan, const std::vector<OutCol> &outs, ub4 tile_rows,
                bool float_col2 = false, vxlmqxrm2_cor_t cor = VXLMQXRM2_COR_CNKV) {
    RunResult r;
    const ub4 in_oid = next_oid_++;
    const ub4 out_oid = in_oid + 5000;
    vxlmdl_rel *in = nullptr;
    if (rows > 0) {
      in = Load(in_oid, Table(in_oid, rows, float_col2));
    } else {
      EXPECT_EQ(vxlmdlq_rel_create(&in, in_oid, 4, nullptr, INTERMEDIATE_VXLODL_POOL),
                OK_VXLOCOT_RET);
      outs_.push_back(in);
    }
    if (in == nullptr) {
      ADD_FAILURE() << "load";
      return r;
    }
    vxlmdl_rel *out = nullptr;
    EXPECT_EQ(vxlmdlq_rel_create(&out, out_oid, 1, nullptr, INTERMEDIATE_VXLODL_POOL),
              OK_VXLOCOT_RET);
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    const ub4 nout = static_cast<ub4>(outs.size());
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(vxlmqxqt_create_empty(&t, 2, cor, mem.area, TaskMemory::kScratch, &status), RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      vxlmqxqt_op_t *inst =
          vxlmqxqt_op_create(t, &vxlmqxop_transcode2, &plan.tc.base_vxloqc_transcode_t);
      ASSERT_NE(inst, nullptr);
      vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
      Input input(in, 4);
      vxlmqxra2_t *ra = nullptr, *w = nullptr;
      const ub8 in_total =
          FixedBytes(tile_rows, 8) * 2 + FixedBytes(tile_rows, 4) + VarBytes(tile_rows);
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, in_oid, 4, 2, tile_rows, in_total, 4096, mem.alloc),
                RT_OK);
      ASSERT_EQ(
          vxlmqxrm2_add_read_ra(m, ra, input.tkm, input.tk, input.ptk, FALSE, FALSE, mem.alloc),
          RT_OK);
      vxlmqxra2_setup_column(ra, 1, 64, FixedBytes(tile_rows, 8), TRUE, FALSE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 2, 32, FixedBytes(tile_rows, 4), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 3, 64, FixedBytes(tile_rows, 8), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 4, 8 * kMaxLen, VarBytes(tile_rows), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
      ub8 out_total = 0;
      for (const OutCol &o : outs)
        out_total += o.bytes == 0 ? VarBytes(tile_rows) : FixedBytes(tile_rows, o.bytes);
      ASSERT_EQ(vxlmqxra2_write_create(&w, m, tile_rows, static_cast<ub2>(nout), 2, out_total,
                                       mem.alloc, out, 0, 1024),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
      ASSERT_EQ(
          vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
          RT_OK);
      for (ub4 c = 0; c < nout; c++) {
        const OutCol &o = outs[c];
        vxlmqxra2_setup_column(w, c + 1, o.bytes == 0 ? 8 * kMaxLen : 8 * o.bytes,
                               o.bytes == 0 ? VarBytes(tile_rows) : FixedBytes(tile_rows, o.bytes),
                               TRUE, o.nullable ? TRUE : FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                               o.bytes == 0 ? VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY
                                            : VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      }
      vxltest::TaskRun run(
          t, args, {{ra, {{1, 0, 64}, {2, 1, 32}, {3, 2, 64}, {4, 3, 8 * kMaxLen}}}}, {{w, nout}});
      run.Run();
      r.rows = w->stats_vxlmqxra2->prows;
    });
    r.status = status.load();
    if (r.rows > 0) {
      // Rows come back in the order their chunks were written: sorted by id (column 1) below.
      std::vector<ColSpec> specs;
      for (const OutCol &o : outs)
        specs.push_back(o.bytes == 0 ? ColSpec{0, true, 2, kMaxLen} : ColSpec{o.bytes, o.nullable});
      On(1, [&] {
        r.got = wrtest::ReadBack(out, out_oid, specs);
        std::stable_sort(r.got.begin(), r.got.end(), [](const Row &x, const Row &y) {
          sb8 a = 0, b = 0;
          if (x[0]) memcpy(&a, x[0]->data(), std::min<size_t>(8, x[0]->size()));
          if (y[0]) memcpy(&b, y[0]->data(), std::min<size_t>(8, y[0]->size()));
          return a < b;
        });
        const std::vector<vxlodl_cnk *> chunks = wrtest::ChunksOf(out, 0);
        if (!chunks.empty() && chunks[0]->ehs_vxlodl_cnk != nullptr)
          for (ub4 c = 0; c < nout; c++) r.encs.push_back(chunks[0]->ehs_vxlodl_cnk[c]);
      });
    }
    outs_.push_back(out);
    return r;
  }
  void TearDown() override {
    for (vxlmdl_rel *o : outs_) vxlmdlq_rel_destroy(o);
  }
  std::vector<vxlmdl_rel *> outs_;
  static inline ub4 next_oid_ = 8701;  // the node outlives one test: oids are never reused
};

std::string Le(sb8 v, ub4 bytes) {
  std::string s(bytes, v < 0 ? '\xff' : '\0');
  memcpy(s.data(), &v, bytes < 8 ? bytes : 8);
  return s;
}
// A wide decimal's bytes: limbs of base 10^9, lowest first, each a signed 4-byte integer with
// the value's sign.
std::string Wide(sb8 v, ub4 bytes) {
  std::string s(bytes, '\0');
  for (ub4 k = 0; k < bytes / 4 && v != 0; k++) {
    const sb4 limb = static_cast<sb4>(v % 1000000000);
    memcpy(s.data() + 4 * k, &limb, 4);
    v /= 1000000000;
  }
  return s;
}
std::optional<std::string> Scaled(std::optional<sb8> v, sb8 factor, ub4 bytes) {
  if (!v) return std::nullopt;
  return bytes > 8 ? Wide(*v * factor, bytes) : Le(*v * factor, bytes);
}

const vxlotp_eh_dsb *TopDsb(const vxlotp_ehs *e) {
  if (e == nullptr || e->nenc_vxlotp_ehs != 1 ||
      e->encs_vxlotp_ehs[0]->type_vxlotp_eh != VXLOTP_ETYPE_DSB)
    return nullptr;
  return reinterpret_cast<const vxlotp_eh_dsb *>(e->encs_vxlotp_ehs[0]);
}

TEST_F(TranscodeTest, IntegersAndDecimalsAreRescaledAndPassColumnsCopied) {
  // Ids copied; the 4-byte integer into DSB16 with exponent -2; the decimal (exponent -2, then
  // -3 in the second chunk, same shape) into DSB8 with exponent -4; strings copied.
  TranscodePlan plan({{1, VXLOQC_TRANS_IP_TYPE_PASS},
                      {2, VXLOQC_TRANS_IP_TYPE_DSB, 16, -2},
                      {3, VXLOQC_TRANS_IP_TYPE_DSB, 8, -4},
                      {4, VXLOQC_TRANS_IP_TYPE_PASS}});
  const ub4 rows = 1700;
  for (ub4 tile : {128u, 100u}) {
    SCOPED_TRACE(tile);
    RunResult r = Run(rows, plan, {{8, false}, {16, true}, {8, true}, {0, true}}, tile);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    ASSERT_EQ(r.got.size(), rows);
    for (ub4 k = 0; k < rows; k++) {
      SCOPED_TRACE(k);
      // Exponent -2 to -4 multiplies by 100, -3 to -4 by 10: the exponent of each chunk counts.
      const Row want = {Le(k, 8), Scaled(Int4(k), 100, 16),
                        Scaled(Dec8(k), k < kChunk ? 100 : 10, 8), Str(k)};
      ASSERT_EQ(r.got[k], want);
    }
    // The integer column got a fresh one-header DSB16 stack with the target exponent, its
    // NULL flag kept; the decimal column its target form.
    ASSERT_EQ(r.encs.size(), 4u);
    const vxlotp_eh_dsb *d16 = TopDsb(r.encs[1]);
    ASSERT_NE(d16, nullptr);
    EXPECT_EQ(d16->width_vxlotp_eh_dsb, 16u);
    EXPECT_EQ(d16->exp_vxlotp_eh_dsb, -2);
    EXPECT_TRUE(d16->hdr_vxlotp_eh_dsb.has_nulls_vxlotp_eh);
    EXPECT_EQ(r.encs[1]->width_vxlotp_ehs, 128u);
    const vxlotp_eh_dsb *d8 = TopDsb(r.encs[2]);
    ASSERT_NE(d8, nullptr);
    EXPECT_EQ(d8->width_vxlotp_eh_dsb, 8u);
    EXPECT_EQ(d8->exp_vxlotp_eh_dsb, -4);
    EXPECT_EQ(r.encs[3]->encs_vxlotp_ehs[0]->type_vxlotp_eh, VXLOTP_ETYPE_VAR);
  }
}

TEST_F(TranscodeTest, OverflowingRescaleReportsOutOfRangeAndStillWritesTheRows) {
  // Values up to 100000 do not fit a 2-byte decimal; to 4 bytes with exponent -6 neither
  // (x 10^6); the ids still arrive.
  for (ub4 width : {2u, 4u}) {
    SCOPED_TRACE(width);
    TranscodePlan plan({{1, VXLOQC_TRANS_IP_TYPE_PASS},
                        {2, VXLOQC_TRANS_IP_TYPE_DSB, width, width == 2 ? sb1{0} : sb1{-6}}});
    RunResult r = Run(900, plan, {{8, false}, {width, true}}, 128);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_OUT_OF_RANGE);
    ASSERT_EQ(r.got.size(), 900u);
    for (ub4 k = 0; k < 900; k++) ASSERT_EQ(r.got[k][0], Le(k, 8));
  }
  // Within range: nothing reported.
  TranscodePlan fits({{1, VXLOQC_TRANS_IP_TYPE_PASS}, {2, VXLOQC_TRANS_IP_TYPE_DSB, 4, -2}});
  RunResult r = Run(900, fits, {{8, false}, {4, true}}, 128);
  EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
  ASSERT_EQ(r.got.size(), 900u);
  for (ub4 k = 0; k < 900; k++) ASSERT_EQ(r.got[k][1], Scaled(Int4(k), 100, 4)) << k;
}

// An output relation with a column more than the plan transcodes: the writer would take that
// column's encoding from past the operator's list. Refused when the operator opens.
TEST_F(TranscodeTest, AnOutputColumnBeyondThePlansIsRefusedAtOpen) {
  TranscodePlan plan({{1, VXLOQC_TRANS_IP_TYPE_PASS}, {2, VXLOQC_TRANS_IP_TYPE_DSB, 4, -2}});
  vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
  RunResult r = Run(300, plan, {{8, false}, {4, true}, {8, false}}, 128);
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
  EXPECT_EQ(r.rows, 0u);
  EXPECT_NE(cap.Text().find("the output relation does not have the plan's columns"),
            std::string::npos)
      << cap.Text();
}

TEST_F(TranscodeTest, AnEmptyInputWritesNothingAndReportsNothing) {
  for (vxlmqxrm2_cor_t cor : {VXLMQXRM2_COR_CNKV, VXLMQXRM2_COR_PART, VXLMQXRM2_COR_REL}) {
    SCOPED_TRACE(static_cast<int>(cor));
    TranscodePlan plan({{1, VXLOQC_TRANS_IP_TYPE_PASS}, {2, VXLOQC_TRANS_IP_TYPE_DSB, 16, -2}});
    RunResult r = Run(0, plan, {{8, false}, {16, true}}, 128, false, cor);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    EXPECT_EQ(r.rows, 0u);
  }
}

TEST_F(TranscodeTest, PlansItCannotRunEndWithErrorAndNoRow) {
  struct Case {
    const char *name;
    std::vector<Pair> pairs;
    std::vector<OutCol> outs;
    void (*edit)(TranscodePlan &);
    bool float_col2;
  };
  const std::vector<Case> cases = {
      {"global dictionary target", {{1, VXLOQC_TRANS_IP_TYPE_GDICT}}, {{8, false}}, nullptr, false},
      {"unknown kind", {{1, 9}}, {{8, false}}, nullptr, false},
      {"target width 3", {{2, VXLOQC_TRANS_IP_TYPE_DSB, 3, 0}}, {{4, true}}, nullptr, false},
      {"target width 0", {{2, VXLOQC_TRANS_IP_TYPE_DSB, 0, 0}}, {{4, true}}, nullptr, false},
      {"decimal target with an integer encoding",
       {{2, VXLOQC_TRANS_IP_TYPE_DSB, 4, 0}},
       {{4, true}},
       [](TranscodePlan &p) {
         p.dsb[0].base_vxloqc_dsb_enc_t.type_vxloqc_enc_t = VXLOQC_ENC_TYPE_INTEGER;
       },
       false},
      {"column id in no input", {{9, VXLOQC_TRANS_IP_TYPE_PASS}}, {{8, false}}, nullptr, false},
      {"fewer pairs than output columns",
       {{1, VXLOQC_TRANS_IP_TYPE_PASS}},
       {{8, false}},
       [](TranscodePlan &p) { p.outrel.ncols_vxloqc_intrel_t = 2; },
       false},
      {"strings rescaled", {{4, VXLOQC_TRANS_IP_TYPE_DSB, 8, 0}}, {{8, true}}, nullptr, false},
      {"floating input rescaled",
       {{2, VXLOQC_TRANS_IP_TYPE_DSB, 8, 0}},
       {{8, true}},
       nullptr,
       true},
      {"NULLs into a column without NULLs",
       {{3, VXLOQC_TRANS_IP_TYPE_PASS}},
       {{8, false}},
       nullptr,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TranscodePlan plan(c.pairs);
    if (c.edit != nullptr) c.edit(plan);
    RunResult r = Run(300, plan, c.outs, 128, c.float_col2);
    EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
    EXPECT_EQ(r.rows, 0u);
  }
}

}  // namespace

}  // namespace qexec_transcode_test

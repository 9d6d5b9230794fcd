// The scalar aggregation operator driven by the task loop in-process: a loaded table read in
// tiles, aggregated into one written row, checked against sums computed here. Also the plans
// it refuses and the run that stops on a missing kernel.
#include "qexec/ops/scalar_aggregation.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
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

namespace qexec_scalar_aggregation_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;
using wrtest::Row;

constexpr ub4 kVb = 16384;

ub8 FixedBytes(ub4 n) {
  return n * 8ull + (n + 7) / 8 + 8;
}
std::string Bytes8(sb8 v) {
  return std::string(reinterpret_cast<const char *>(&v), 8);
}

wire::Bytes NullableInteger() {
  wire::Bytes h = wire::EhInteger(8);
  h[4] = 1;  // has_nulls
  return h;
}

// Column 1: the row number; column 2: a signed value, NULL on every fifth row (or on all rows),
// or the values of `value`; with `floating` column 2 is a DOUBLE column of those bits.
// With mixed_chunks, column 2's chunks take turns of four headers: 8 bytes with the NULL flag,
// 8 bytes without it, 4 bytes without it, 4 bytes with it (NULL rows only under the flag).
struct Table {
  static constexpr ub4 kChunk = 1000;
  ub4 rows = 0;
  bool all_null = false;
  std::optional<sb8> (*value)(ub4 k) = nullptr;
  bool floating = false;
  bool mixed_chunks = false;
  bool ChunkNulls(ub4 c) const { return !mixed_chunks || c % 4 == 0 || c % 4 == 3; }
  ub4 ChunkWidth(ub4 c) const { return mixed_chunks && c % 4 >= 2 ? 4 : 8; }
  std::optional<sb8> Value(ub4 k) const {
    if (value != nullptr) return value(k);
    if (!ChunkNulls(k / kChunk)) return static_cast<sb8>(k * 7919ull % 2001) - 1000;
    if (all_null || k % 5 == 1) return std::nullopt;
    return static_cast<sb8>(k * 7919ull % 2001) - 1000;
  }
  wire::Bytes Column2Header(ub4 c) const {
    wire::Bytes h = NullableInteger();
    if (floating) wire::Put<ub4>(&h, 0, VXLOTP_ETYPE_FLOATING);
    wire::Put<ub4>(&h, 8, ChunkWidth(c));
    h[4] = ChunkNulls(c) ? 1 : 0;
    return h;
  }
  std::vector<wire::Bytes> Chunks(ub4 oid) const {
    std::vector<wire::Bytes> out;
    const ub4 chunk = kChunk;
    for (ub4 c = 0; c * chunk < rows; c++) {
      std::vector<std::optional<ub8>> ids, vals;
      for (ub4 r = 0; r < chunk && c * chunk + r < rows; r++) {
        const ub4 k = c * chunk + r;
        ids.push_back(k);
        const std::optional<sb8> v = Value(k);
        vals.push_back(v.has_value() ? std::optional<ub8>(static_cast<ub8>(*v)) : std::nullopt);
      }
      out.push_back(
          wire::Rel(oid, 0,
                    wire::NetworkChunk(
                        c,
                        {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb),
                         wire::Fixed(Column2Header(c), ChunkWidth(c), ChunkNulls(c), vals, kVb)},
                        kVb)));
    }
    return out;
  }
};

// One aggregate of the plan: operation, argument (column id, or a constant) and whether its
// result may be NULL.
struct Agg {
  ub4 op;
  ub2 colid;  // 0: the constant
  std::optional<sb8> constant = std::nullopt;
  bool nullable = false;
};

// The plan record of one FTAG operator over relation kIn's two columns, with everything it
// points to.
struct FtagPlan {
  // Points the plan at input relation oid.
  void SetInput(ub4 oid) {
    for (auto &c : in_cols) {
      c.col_vxloqc_relcol_t.relid_vxloqc_col_t = oid;
      c.relid_vxloqc_relcol_t = oid;
    }
    for (auto &c : col) c.relid_vxloqc_col_t = oid;
  }
  static constexpr ub4 kIn = 8501;
  explicit FtagPlan(const std::vector<Agg> &aggs, ub1 idx = 0, ub2 nftags = 1) : n(aggs.size()) {
    for (ub4 c = 0; c < 2; c++) {
      in_cols[c].col_vxloqc_relcol_t.type_vxloqc_col_t = 1;
      in_cols[c].col_vxloqc_relcol_t.relid_vxloqc_col_t = kIn;
      in_cols[c].col_vxloqc_relcol_t.colid_vxloqc_col_t = static_cast<ub2>(c + 1);
      in_cols[c].col_vxloqc_relcol_t.width_vxloqc_col_t = 64;
      in_cols[c].relid_vxloqc_relcol_t = kIn;
      in_ptrs[c] = &in_cols[c];
    }
    for (size_t i = 0; i < aggs.size(); i++) {
      res_enc[i] = {
          {VXLOQC_ENC_TYPE_INTEGER, FALSE, static_cast<boolean>(aggs[i].nullable ? TRUE : FALSE)},
          8,
          TRUE};
      node[i].opn_vxloqc_opt_t = {VXLOQC_OPN_TYPE_OPT, 0, &res_enc[i].base_vxloqc_inum_enc_t};
      node[i].type_vxloqc_opt_t = aggs[i].op;
      node[i].nargs_vxloqc_opt_t = 1;
      node[i].args_vxloqc_opt_t = &arg[i];
      agg_expr[i] = &node[i].opn_vxloqc_opt_t;
      nodes[i] = &node[i];
      if (aggs[i].colid == 0) {
        const_enc[i] = {{VXLOQC_ENC_TYPE_INTEGER, FALSE,
                         static_cast<boolean>(aggs[i].constant.has_value() ? FALSE : TRUE)},
                        8,
                        TRUE};
        const_val[i] = aggs[i].constant.value_or(0);
        consts[i].opn_vxloqc_const_t = {VXLOQC_OPN_TYPE_CONST, 0,
                                        &const_enc[i].base_vxloqc_inum_enc_t};
        consts[i].len_vxloqc_const_t = 8;
        consts[i].isnull_vxloqc_const_t = aggs[i].constant.has_value() ? 0 : 1;
        consts[i].val_vxloqc_const_t = &const_val[i];
        arg[i] = &consts[i].opn_vxloqc_const_t;
      } else {
        col[i].type_vxloqc_col_t = 1;
        col[i].relid_vxloqc_col_t = kIn;
        col[i].colid_vxloqc_col_t = aggs[i].colid;
        refs[i].opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, nullptr};
        refs[i].ref_vxloqc_colref_t = &col[i];
        arg[i] = &refs[i].opn_vxloqc_colref_t;
      }
    }
    ft.base_vxloqc_ftag_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_FTAG;
    ft.base_vxloqc_ftag_t.old_nip_vxloqc_phyopt_t = 2;
    ft.base_vxloqc_ftag_t.old_ip_vxloqc_phyopt_t = in_ptrs;
    ft.idx_vxloqc_ftag_t = idx;
    ft.nftags_vxloqc_ftag_t = nftags;
    ft.naggs_vxloqc_ftag_t = static_cast<ub2>(aggs.size());
    ft.optn_vxloqc_ftag_t = static_cast<ub2>(aggs.size());
    ft.agg_expr_vxloqc_ftag_t = agg_expr;
    ft.opt_execordr_vxloqc_ftag_t = nodes;
  }
  size_t n;
  vxloqc_relcol_t in_cols[2]{};
  vxloqc_relcol_t *in_ptrs[2]{};
  vxloqc_inum_enc_t res_enc[10]{}, const_enc[10]{};
  vxloqc_opt_t node[10]{};
  vxloqc_opt_t *nodes[10]{};
  vxloqc_opn_t *agg_expr[10]{};
  vxloqc_opn_t *arg[10]{};
  vxloqc_col_t col[10]{};
  vxloqc_colref_t refs[10]{};
  vxloqc_const_t consts[10]{};
  sb8 const_val[10]{};
  vxloqc_ftag_t ft{};
};

struct RunResult {
  ub4 create_rc = 0;
  ub4 status = VXLOQXQ_STATUS_OK;
  ub4 rows = 0;
  std::vector<Row> got;
};

class ScalarAggregationTest : public AccessorNodeTest {
 protected:
  // Runs one FTAG task over a loaded table in tiles of tile_rows rows and reads its output back.
  // make_input, when given, makes the input accessor (on the task's master and allocator)
  // instead of a reader of the table.
  RunResult Run(const Table &table, FtagPlan &plan, ub4 tile_rows,
                const vxlmqxop_t *op = &vxlmqxop_ftag, ub4 out_bytes = 8,
                std::function<vxlmqxra2_t *(vxlmqxrm2_t *, vxlmrtms_t *)> make_input = nullptr) {
    RunResult r;
    const ub4 out_oid = 9000 + next_oid_;
    // A relation of its own for every run.
    const ub4 in_oid = next_oid_++;
    plan.SetInput(in_oid);
    vxlmdl_rel *in = table.rows > 0 ? Load(in_oid, table.Chunks(in_oid)) : nullptr;
    if (table.rows > 0 && in == nullptr) {
      ADD_FAILURE() << "load";
      return r;
    }
    if (in == nullptr) {
      EXPECT_EQ(vxlmdlq_rel_create(&in, in_oid, 2, nullptr, INTERMEDIATE_VXLODL_POOL),
                OK_VXLOCOT_RET);
    }
    vxlmdl_rel *out = nullptr;
    EXPECT_EQ(vxlmdlq_rel_create(&out, out_oid, 1, nullptr, INTERMEDIATE_VXLODL_POOL),
              OK_VXLOCOT_RET);
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    const ub4 nag = static_cast<ub4>(plan.n);
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(
          vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, TaskMemory::kScratch, &status),
          RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, op, &plan.ft.base_vxloqc_ftag_t);
      if (inst == nullptr) {
        r.create_rc = 1;
        vxlmqxqt_destroy(t);
        return;
      }
      vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
      Input input(in, 2);
      vxlmqxra2_t *ra = nullptr, *w = nullptr;
      if (make_input != nullptr) {
        ra = make_input(m, mem.alloc);
        ASSERT_NE(ra, nullptr);
      } else {
        ASSERT_EQ(vxlmqxra2_read_create(&ra, m, in_oid, 2, 2, tile_rows, 2 * FixedBytes(tile_rows),
                                        4096, mem.alloc),
                  RT_OK);
        ASSERT_EQ(
            vxlmqxrm2_add_read_ra(m, ra, input.tkm, input.tk, input.ptk, FALSE, FALSE, mem.alloc),
            RT_OK);
        vxlmqxra2_setup_column(ra, 1, 64, FixedBytes(tile_rows), TRUE, FALSE,
                               VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
        vxlmqxra2_setup_column(ra, 2, 64, FixedBytes(tile_rows), TRUE, TRUE,
                               VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      }
      const ub8 out_col_bytes = out_bytes * 1ull + 1 + 8;
      const ub4 nout = nag + extra_out_cols_;
      ASSERT_EQ(vxlmqxra2_write_create(&w, m, 1, static_cast<ub2>(nout), 2, nout * out_col_bytes,
                                       mem.alloc, out, 0, 1024),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
      ASSERT_EQ(
          vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
          RT_OK);
      for (ub4 c = 0; c < nout; c++)
        vxlmqxra2_setup_column(w, c + 1, 8 * out_bytes, out_col_bytes, TRUE, TRUE,
                               VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxltest::TaskRun run(t, args, {{ra, {{1, 0, 64}, {2, 1, 64}}}}, {{w, nout}});
      run.Run();
      r.rows = w->stats_vxlmqxra2->prows;
    });
    r.status = status.load();
    if (r.create_rc == 0 && r.rows > 0) {
      std::vector<wrtest::ColSpec> specs(nag, {8, true});
      On(1, [&] { r.got = wrtest::ReadBack(out, out_oid, specs); });
    }
    vxlmdlq_rel_destroy(out);
    // A loaded relation belongs to the node's relation table; an empty one is the test's own.
    if (table.rows == 0) vxlmdlq_rel_destroy(in);
    return r;
  }
  static inline ub4 next_oid_ = 8501;  // the node outlives one test: oids are never reused
  ub4 extra_out_cols_ = 0;             // output columns beyond one per aggregate
};

std::optional<std::string> Val(sb8 v) {
  return Bytes8(v);
}

// The reference over the table: COUNT, SUM, MIN, MAX of column 2 (NULL for no value).
struct Reference {
  explicit Reference(const Table &t) {
    for (ub4 k = 0; k < t.rows; k++) {
      const std::optional<sb8> v = t.Value(k);
      if (!v.has_value()) continue;
      count++;
      sum += *v;
      mn = std::min(mn.value_or(*v), *v);
      mx = std::max(mx.value_or(*v), *v);
    }
  }
  sb8 count = 0;
  sb8 sum = 0;
  std::optional<sb8> mn, mx;
};

std::optional<std::string> Opt(std::optional<sb8> v) {
  return v.has_value() ? Val(*v) : std::nullopt;
}

TEST_F(ScalarAggregationTest, CountSumMinMaxAndConstantsEqualTheReference) {
  // Tiles of 256 and 100 rows over 2500 rows: full tiles, a partial last tile, three chunks.
  for (ub4 tile : {256u, 100u}) {
    SCOPED_TRACE(tile);
    Table t{2500};
    FtagPlan plan({{VXLOQC_OPT_TYPE_CO, 2},
                   {VXLOQC_OPT_TYPE_SM, 2, std::nullopt, true},
                   {VXLOQC_OPT_TYPE_MN, 2, std::nullopt, true},
                   {VXLOQC_OPT_TYPE_MX, 2, std::nullopt, true},
                   {VXLOQC_OPT_TYPE_CO, 0, 5},
                   {VXLOQC_OPT_TYPE_SM, 0, -3, true},
                   {VXLOQC_OPT_TYPE_CO, 1},
                   {VXLOQC_OPT_TYPE_MN, 0, -9, true},
                   {VXLOQC_OPT_TYPE_MX, 0, 11, true}});
    RunResult r = Run(t, plan, tile);
    ASSERT_EQ(r.create_rc, 0u);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    ASSERT_EQ(r.got.size(), 1u);
    const Reference ref(t);
    const Row want = {Val(ref.count), Val(ref.sum), Opt(ref.mn), Opt(ref.mx), Val(2500),
                      Val(-3 * 2500), Val(2500),    Val(-9),     Val(11)};
    EXPECT_EQ(r.got[0], want);
  }
}

// Kernels are chosen from each chunk's header: a kernel kept from the chunk before would read
// 8-byte values from 4-byte ones, or take the NULL rows of a chunk that has them as values.
TEST_F(ScalarAggregationTest, ChunksOfOtherWidthsAndNullFlagsEqualTheReference) {
  for (ub4 tile : {256u, 1000u}) {
    SCOPED_TRACE(tile);
    Table t{9000};
    t.mixed_chunks = true;
    FtagPlan plan({{VXLOQC_OPT_TYPE_CO, 2},
                   {VXLOQC_OPT_TYPE_SM, 2, std::nullopt, true},
                   {VXLOQC_OPT_TYPE_MN, 2, std::nullopt, true},
                   {VXLOQC_OPT_TYPE_MX, 2, std::nullopt, true},
                   {VXLOQC_OPT_TYPE_CO, 1}});
    RunResult r = Run(t, plan, tile);
    ASSERT_EQ(r.create_rc, 0u);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    ASSERT_EQ(r.got.size(), 1u);
    const Reference ref(t);
    const Row want = {Val(ref.count), Val(ref.sum), Opt(ref.mn), Opt(ref.mx), Val(9000)};
    EXPECT_EQ(r.got[0], want);
  }
}

TEST_F(ScalarAggregationTest, AllNullInputGivesCountZeroAndNullValues) {
  Table t{300, true};
  FtagPlan plan({{VXLOQC_OPT_TYPE_CO, 2},
                 {VXLOQC_OPT_TYPE_SM, 2, std::nullopt, true},
                 {VXLOQC_OPT_TYPE_MN, 2, std::nullopt, true},
                 {VXLOQC_OPT_TYPE_MX, 2, std::nullopt, true}});
  RunResult r = Run(t, plan, 128);
  EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
  ASSERT_EQ(r.got.size(), 1u);
  const Row want = {Val(0), std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(r.got[0], want);
}

TEST_F(ScalarAggregationTest, EmptyInputWritesStartValuesOnlyInTheLastStage) {
  // Carried constants are carried over no rows too, nullable or not; a NULL one as NULL.
  const std::vector<Agg> aggs = {{VXLOQC_OPT_TYPE_CO, 2},
                                 {VXLOQC_OPT_TYPE_SM, 2, std::nullopt, true},
                                 {VXLOQC_OPT_TYPE_MX, 2, std::nullopt, true},
                                 {VXLOQC_OPT_TYPE_CO, 0, 7},
                                 {VXLOQC_OPT_TYPE_MKCOL, 0, 42, true},
                                 {VXLOQC_OPT_TYPE_MKCOL, 0, -3},
                                 {VXLOQC_OPT_TYPE_MKCOL, 0, std::nullopt, true}};
  {
    FtagPlan last(aggs, 1, 2);
    RunResult r = Run(Table{0}, last, 64);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    ASSERT_EQ(r.got.size(), 1u);
    const Row want = {Val(0), std::nullopt, std::nullopt, Val(0), Val(42), Val(-3), std::nullopt};
    EXPECT_EQ(r.got[0], want);
  }
  {
    FtagPlan partial(aggs, 0, 2);
    RunResult r = Run(Table{0}, partial, 64);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    EXPECT_EQ(r.rows, 0u);
  }
}

TEST_F(ScalarAggregationTest, NullConstantCountsZeroSumsToNullAndCarriesNull) {
  FtagPlan plan({{VXLOQC_OPT_TYPE_CO, 0, std::nullopt},
                 {VXLOQC_OPT_TYPE_SM, 0, std::nullopt, true},
                 {VXLOQC_OPT_TYPE_MKCOL, 0, std::nullopt, true},
                 {VXLOQC_OPT_TYPE_MKCOL, 0, 42, true}});
  RunResult r = Run(Table{700}, plan, 256);
  EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
  ASSERT_EQ(r.got.size(), 1u);
  const Row want = {Val(0), std::nullopt, std::nullopt, Val(42)};
  EXPECT_EQ(r.got[0], want);
}

TEST_F(ScalarAggregationTest, SumOverflowReachesTheQueryAndTheRowIsStillWritten) {
  // SUM of a huge constant over 700 rows wraps many times: OUT_OF_RANGE, one row written.
  FtagPlan plan(
      {{VXLOQC_OPT_TYPE_SM, 0, std::numeric_limits<sb8>::max() / 2}, {VXLOQC_OPT_TYPE_CO, 1}});
  RunResult r = Run(Table{700}, plan, 256);
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_OUT_OF_RANGE, VXLOQXQ_STATUS_OUT_OF_RANGE);
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(r.got[0][1], Val(700));
}

// The status of every produce call of the operator under test.
std::vector<vxlmqxop_status_t> *g_calls = nullptr;
vxlmqxop_status_t recording_produce(vxlmqxop_args_t *args, void *state) {
  const vxlmqxop_status_t s = vxlmqxop_ftag_produce(args, state);
  if (g_calls != nullptr) g_calls->push_back(s);
  return s;
}

TEST_F(ScalarAggregationTest, TwoSumOverflowsInOneCallGiveOutOfRangeOnceAndTheNextCallStartsClean) {
  // Chunk 0 holds values that overflow a sum after two rows; chunk 1 adds zeros. Both sums
  // overflow in the call over chunk 0.
  Table t{2000};
  t.value = [](ub4 k) -> std::optional<sb8> {
    return k < 1000 ? std::numeric_limits<sb8>::max() / 2 + 1 : 0;
  };
  FtagPlan plan({{VXLOQC_OPT_TYPE_SM, 2}, {VXLOQC_OPT_TYPE_SM, 2}, {VXLOQC_OPT_TYPE_CO, 1}});
  vxlmqxop_t rec = vxlmqxop_ftag;
  rec.produce_vxlmqxop_t = recording_produce;
  std::vector<vxlmqxop_status_t> calls;
  g_calls = &calls;
  RunResult r = Run(t, plan, 256, &rec);
  g_calls = nullptr;
  EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_OUT_OF_RANGE);
  // The chunks may come in either order: exactly the call over chunk 0 reports the overflow,
  // once for both sums, and the calls after it start clean.
  ASSERT_GE(calls.size(), 2u);
  size_t overflowing = calls.size();
  for (size_t i = 0; i < calls.size(); i++) {
    if (calls[i] == (VXLMQXOP_STATUS_HAS_MORE | VXLMQXOP_STATUS_OUT_OF_RANGE)) {
      EXPECT_EQ(overflowing, calls.size()) << "a second overflowing call " << i;
      overflowing = i;
    } else {
      EXPECT_EQ(calls[i], VXLMQXOP_STATUS_HAS_MORE) << i;
    }
  }
  EXPECT_LT(overflowing + 1, calls.size());
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(r.got[0][2], Val(2000));
}

// Tiles handed to the operator as another operator of the task would hand them: a flagged tile
// without rows (new encodings, a new partition), then tiles with rows, then the flush. With
// flag_third, the third tile starts a new window (flagged), as a gather through a filter's bits
// hands a window in which no row is selected.
struct HandedTiles {
  static constexpr ub4 kN = 4;
  explicit HandedTiles(std::array<ub4, kN> rows = {0, 100, 50, 0}, bool flag_third = false) {
    for (vxlotp_ehs *&e : encs) {
      e = reinterpret_cast<vxlotp_ehs *>(&stacks[&e - encs][0]);
      e->nenc_vxlotp_ehs = 1;
      e->width_vxlotp_ehs = 64;
    }
    heads[0].hdr_vxlotp_eh_inum = {VXLOTP_ETYPE_INTEGER, FALSE};
    heads[1].hdr_vxlotp_eh_inum = {VXLOTP_ETYPE_INTEGER, TRUE};
    for (ub4 c = 0; c < 2; c++) {
      heads[c].width_vxlotp_eh_inum = VXLOTP_INUMW_8;
      heads[c].sign_vxlotp_eh_inum = VXLOTP_INUM_SIGNED;
      encs[c]->encs_vxlotp_ehs[0] = &heads[c].hdr_vxlotp_eh_inum;
    }
    ub4 k = 0;
    for (ub4 t = 0; t < kN; t++) {
      vxlmqxra2_read_info_t &i = tiles[t].read_info_vxlmqxra2_tile;
      i.n_rows_vxlmqxra2_read_info = rows[t];
      i.enc_vxlmqxra2_read_info = encs;
      tiles[t].cols_vxlmqxra2_tile = cols[t];
      for (ub4 c = 0; c < 2; c++) {
        data[t][c].assign(8 * 128 + 32, 0);
        vxlmqx_col_t &col = cols[t][c];
        col.data_vxlmqx_col = data[t][c].data();
        col.nullbitvec_vxlmqx_col = data[t][c].data() + data[t][c].size();
        col.encstack_vxlmqx_col = encs[c];
        col.has_nulls_vxlmqx_col = c == 1 ? TRUE : FALSE;
      }
      for (ub4 r = 0; r < rows[t]; r++, k++) {
        const sb8 id = k, v = static_cast<sb8>(k * 37 % 101) - 50;
        memcpy(data[t][0].data() + 8 * r, &id, 8);
        memcpy(data[t][1].data() + 8 * r, &v, 8);
        if (k % 4 == 0) {
          vxlmqxra2_bv_bitset(cols[t][1].nullbitvec_vxlmqx_col, r);
        } else {
          count++;
          sum += v;
        }
      }
    }
    tiles[0].read_info_vxlmqxra2_tile.flags_set_vxlmqxra2_read_info = TRUE;
    tiles[0].read_info_vxlmqxra2_tile.reeval_encoding_vxlmqxra2_read_info = TRUE;
    tiles[0].read_info_vxlmqxra2_tile.reset_state_vxlmqxra2_read_info = TRUE;
    tiles[2].read_info_vxlmqxra2_tile.flags_set_vxlmqxra2_read_info = flag_third ? TRUE : FALSE;
    tiles[kN - 1].read_info_vxlmqxra2_tile.flags_set_vxlmqxra2_read_info = TRUE;
    tiles[kN - 1].read_info_vxlmqxra2_tile.flush_out_vxlmqxra2_read_info = TRUE;
  }
  // A DMEM reader whose ring holds the tiles.
  vxlmqxra2_t *Reader(vxlmqxrm2_t *m, vxlmrtms_t *al) {
    vxlmqxra2_t *ra = nullptr;
    if (vxlmqxra2_dmem_read_create(&ra, m, 128, 2, 2, 2 * FixedBytes(128), al) != RT_OK)
      return nullptr;
    vxlmqxra2_setup_column(ra, 1, 64, FixedBytes(128), TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_setup_column(ra, 2, 64, FixedBytes(128), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_rb_t *rb = nullptr;
    if (vxlmqxra2_rb_create(&rb, 8, al) != RT_OK) return nullptr;
    for (vxlmqxra2_tile_t &t : tiles) vxlmqxra2_rb_enqueue(rb, &t);
    ra->sharing_vxlmqxra2.in_rb = rb;
    ra->sharing_vxlmqxra2.commit_type = VXLMQXRA2_EXT_SHARING_COMMIT_TYPE_RELEASE_TO_BASE;
    return ra;
  }
  alignas(8) ub1 stacks[2][sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)]{};
  vxlotp_ehs *encs[2]{};
  vxlotp_eh_inum heads[2]{};
  vxlmqxra2_tile_t tiles[kN]{};
  vxlmqx_col_t cols[kN][2]{};
  std::vector<ub1> data[kN][2];
  sb8 count = 0, sum = 0;
};

// A flagged tile without rows is no partition without rows, before the rows (new encodings)
// or after them (a window in which a filter selected none): the last stage (and, with idx 0 of
// 2, a partial stage) writes the aggregated row, not start values.
TEST_F(ScalarAggregationTest, AFlaggedEmptyTileStillGivesTheAggregatedValues) {
  struct Shape {
    std::array<ub4, HandedTiles::kN> rows;
    bool flag_third;
  };
  for (const Shape &shape : {Shape{{0, 100, 50, 0}, false}, Shape{{0, 100, 0, 0}, true}}) {
    for (ub1 idx : {0, 1}) {
      SCOPED_TRACE(std::to_string(shape.flag_third) + " " + std::to_string(idx));
      HandedTiles tiles(shape.rows, shape.flag_third);
      FtagPlan plan({{VXLOQC_OPT_TYPE_CO, 2},
                     {VXLOQC_OPT_TYPE_SM, 2, std::nullopt, true},
                     {VXLOQC_OPT_TYPE_CO, 1}},
                    idx, 2);
      RunResult r = Run(Table{0}, plan, 128, &vxlmqxop_ftag, 8,
                        [&](vxlmqxrm2_t *m, vxlmrtms_t *al) { return tiles.Reader(m, al); });
      EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
      ASSERT_EQ(r.got.size(), 1u);
      const Row want = {Val(tiles.count), Val(tiles.sum), Val(shape.rows[1] + shape.rows[2])};
      EXPECT_EQ(r.got[0], want);
    }
  }
}

// The kernel cell of this pair refuses to run: it is taken as no kernel, and the query ends
// with ERROR and a line naming the operator, the family and the aggregate.
TEST_F(ScalarAggregationTest, MinOfADoubleIntoADecimalAggregateEndsWithError) {
  Table t{500};
  t.floating = true;
  t.value = [](ub4 k) -> std::optional<sb8> {
    double d = k * 0.5;
    sb8 bits = 0;
    memcpy(&bits, &d, 8);
    return bits;
  };
  FtagPlan plan({{VXLOQC_OPT_TYPE_MN, 2, std::nullopt, true}});
  // The aggregate's result is a 16-byte decimal: no kernel takes a DOUBLE there.
  plan.res_enc[0].base_vxloqc_inum_enc_t.type_vxloqc_enc_t = VXLOQC_ENC_TYPE_DSB;
  plan.res_enc[0].width_vxloqc_inum_enc_t = 16;
  plan.res_enc[0].signed_vxloqc_inum_enc_t = 0;  // the exponent
  vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
  RunResult r = Run(t, plan, 128, &vxlmqxop_ftag, 16);
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
  EXPECT_NE(cap.Text().find(
                "Scalar aggregation (operator 0): no vxlmpr_ftag_ag_min_max kernel for MIN of "
                "aggregate 0"),
            std::string::npos)
      << cap.Text();
  // The same column into a DOUBLE aggregate runs.
  FtagPlan same({{VXLOQC_OPT_TYPE_MN, 2, std::nullopt, true}});
  same.res_enc[0].base_vxloqc_inum_enc_t.type_vxloqc_enc_t = VXLOQC_ENC_TYPE_FLOATING;
  RunResult ok = Run(t, same, 128);
  EXPECT_EQ(ok.status, VXLOQXQ_STATUS_OK);
  ASSERT_EQ(ok.got.size(), 1u);
  const double zero = 0.0;
  EXPECT_EQ(ok.got[0][0], std::string(reinterpret_cast<const char *>(&zero), 8));
}

TEST_F(ScalarAggregationTest, PlansItCannotRunEndWithErrorAndNoRow) {
  struct Case {
    const char *name;
    std::vector<Agg> aggs;
    void (*edit)(FtagPlan &);
  };
  const std::vector<Case> cases = {
      {"AVG", {{16, 2}}, nullptr},
      {"argument not among the inputs", {{VXLOQC_OPT_TYPE_SM, 9}}, nullptr},
      {"aggregates and nodes differ",
       {{VXLOQC_OPT_TYPE_SM, 2}},
       [](FtagPlan &p) { p.ft.optn_vxloqc_ftag_t = 2; }},
      {"constant longer than its stack",
       {{VXLOQC_OPT_TYPE_SM, 0, 1}},
       [](FtagPlan &p) { p.consts[0].len_vxloqc_const_t = 64; }},
      {"no argument",
       {{VXLOQC_OPT_TYPE_SM, 2}},
       [](FtagPlan &p) { p.node[0].nargs_vxloqc_opt_t = 0; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FtagPlan plan(c.aggs);
    if (c.edit != nullptr) c.edit(plan);
    RunResult r = Run(Table{10}, plan, 64);
    EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
    EXPECT_EQ(r.rows, 0u);
  }
}

// A constant whose integer encoding is 16 MiB wide: no kernel type has that width, so it is
// refused as the plan is taken, before a value buffer of that size is made for it.
TEST_F(ScalarAggregationTest, AConstantOfAWidthNoKernelTypeHasIsRefusedBeforeItsBufferIsMade) {
  FtagPlan plan({{VXLOQC_OPT_TYPE_SM, 0, 1}});
  plan.const_enc[0].width_vxloqc_inum_enc_t = 1u << 24;
  vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
  RunResult r = Run(Table{10}, plan, 64);
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
  EXPECT_EQ(r.rows, 0u);
  EXPECT_NE(cap.Text().find("the constant argument cannot be held"), std::string::npos)
      << cap.Text();
}

// An output relation with a column more than the aggregates: the writer would take that
// column's encoding from past the aggregates' list. Refused when the operator opens.
TEST_F(ScalarAggregationTest, AnOutputColumnBeyondTheAggregatesIsRefusedAtOpen) {
  FtagPlan plan({{VXLOQC_OPT_TYPE_SM, 2, std::nullopt, true}});
  extra_out_cols_ = 1;
  vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
  RunResult r = Run(Table{10}, plan, 64);
  extra_out_cols_ = 0;
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
  EXPECT_EQ(r.rows, 0u);
  EXPECT_NE(cap.Text().find("the output relation does not have one column per aggregate"),
            std::string::npos)
      << cap.Text();
}

}  // namespace

}  // namespace qexec_scalar_aggregation_test

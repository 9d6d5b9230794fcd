// The operator-driving loops with stub operators written here: how often each operator is
// called per granularity (version 2) and per schedule (version 1), how produce statuses and
// accessor errors reach the query's status, and that every opened operator is closed exactly
// once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "control/destinations.h"
#include "one_column_reader.h"
#include "qexec/access/network_write_accessor.h"
#include "qexec/access/read_accessor.h"
#include "qexec/task/operator_support.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "task_run.h"
#include "write_rows.h"

namespace qexec_operator_loop_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;

constexpr ub4 kRows = 3000, kRowsPerChunk = 500, kVb = 1024;

// What one stub operator does and what happened to it.
struct Stub {
  std::vector<vxlmqxop_status_t> script;  // results in call order; the last repeats
  bool drain = true;                      // reads its input to the next yield
  bool fail_open = false, fail_args = false;
  int opens = 0, closes = 0, calls = 0, calls_with_rows = 0;
  ub8 rows = 0;
  vxlmqxrm_t *error_on = nullptr;  // version 1: records an accessor fault on this master
  int calls_after_done = 0;
  bool reported_done = false;
  int spilling_calls =
      0;  // calls without rows that hand a spilled partition over, as a group-by's flush
  struct LoopStub *loop = nullptr;  // for kLoopStub
  // Its output: in its first call with rows it writes out_rows rows to partition out_pid of it.
  vxlmqxra2_t *out = nullptr;
  vxlocot_pid_t out_pid = 0;
  ub4 out_rows = 0;
};

struct StubArgs {
  vxlmqxop_args_t base;
  Stub *stub;
};

Stub *stub_of(vxlmqxop_args_t *a) {
  return reinterpret_cast<StubArgs *>(a)->stub;
}

ub1 stub_open(vxlmqxop_args_t *a, void **state) {
  Stub *s = stub_of(a);
  *state = s;
  if (s->fail_open) return 1;
  s->opens++;
  return 0;
}
ub1 stub_close(vxlmqxop_args_t *a, void *) {
  stub_of(a)->closes++;
  return 0;
}
ub1 stub_args(vxlmqxop_args_t *a, vxloqc_phyopt_t *) {
  return stub_of(a)->fail_args ? 1 : 0;
}
ub4 stub_size() {
  return sizeof(StubArgs);
}
// The one 8-byte column of a stub's output.
const std::vector<wrtest::ColSpec> kOutCols = {{8, false}};

void WriteOut(Stub *s) {
  wrtest::Stacks st(kOutCols);
  ASSERT_EQ(vxlmqxra2_write_set_encoding(s->out, st.ehs.data(), s->out_pid), RT_OK);
  std::vector<wrtest::Row> rows;
  for (ub4 r = 0; r < s->out_rows; r++) rows.push_back({std::string(8, static_cast<char>(r))});
  wrtest::WriteTile(s->out, kOutCols, rows, 0, s->out_rows, s->out_pid);
}

vxlmqxop_status_t stub_produce(vxlmqxop_args_t *a, void *state) {
  Stub *s = static_cast<Stub *>(state);
  const size_t i = static_cast<size_t>(s->calls++);
  bool rows = false;
  for (ub4 k = 0; s->drain && k < a->n_in_relacs_vxlmqxop_args_t; k++) {
    vxlmqxra2_t *ra = a->in_relacs_vxlmqxop_args_t[k].ra2_vxlmqxop_args_ra_t;
    for (;;) {
      vxlmqx_col_t *cols = nullptr;
      vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &cols);
      if (info->yield_vxlmqxra2_read_info) break;
      s->rows += info->n_rows_vxlmqxra2_read_info;
      rows = rows || info->n_rows_vxlmqxra2_read_info > 0;
      vxlmqxra2_read_commit(ra);
    }
  }
  if (rows) s->calls_with_rows++;
  if (rows && s->calls_with_rows == 1 && s->out != nullptr) WriteOut(s);
  if (!rows && s->spilling_calls > 0 && a->n_in_relacs_vxlmqxop_args_t > 0) {
    s->spilling_calls--;
    a->in_relacs_vxlmqxop_args_t[0]
        .ra2_vxlmqxop_args_ra_t->ctx_vxlmqxra2->spilled_parts_vxlmqxrm2++;
  }
  if (s->error_on != nullptr) vxlmqxrm_set_error(s->error_on, RT_ERR_LOOK_AT_LOG);
  if (s->reported_done) s->calls_after_done++;
  const vxlmqxop_status_t st =
      s->script.empty() ? VXLMQXOP_STATUS_HAS_MORE : s->script[std::min(i, s->script.size() - 1)];
  if (st & VXLMQXOP_STATUS_DONE) s->reported_done = true;
  return st;
}
// A kernel that overflows in one tile and divides by zero in the next: the call reports both.
vxlmqxop_status_t two_kernel_produce(vxlmqxop_args_t *a, void *state) {
  static_cast<Stub *>(state)->calls++;
  (void)a;
  vxlmqxop_status_t st = VXLMQXOP_STATUS_HAS_MORE;
  st |= vxlmqxop_status_from_kernel(1);
  st |= vxlmqxop_status_from_kernel(2);
  return st;
}

// A stub whose produce is vxlmqxop_read_loop over its input, and what it saw of the tiles.
struct LoopStub {
  int fail_at_row_tile = 0;  // fails while taking this tile with rows (1: the first; 0: never)
  bool failed = false;
  int row_tiles = 0, resets = 0, yields = 0;
  ub8 rows = 0;
  int rows_before_a_reset = 0;  // row tiles seen before any new partition
  int yield_tiles_as_rows = 0;  // yield tiles given to on_rows
  int steps_after_yield = 0;    // callbacks in a call after its yield
  int bad_slots = 0;            // callbacks whose tile or info slot did not hold the current tile
  std::vector<vxlmqxop_status_t> returned;
};

vxlmqxop_status_t loop_stub_produce(vxlmqxop_args_t *a, void *state) {
  Stub *stub = static_cast<Stub *>(state);
  LoopStub *s = stub->loop;
  stub->calls++;
  vxlmqx_col_t *tile = nullptr;
  vxlmqxra2_read_info_t *info = nullptr;
  bool yielded = false;
  auto step = [&](vxlmqxra2_read_info_t *i) {
    if (yielded) s->steps_after_yield++;
    if (info != i) s->bad_slots++;
  };
  const vxlmqxop_status_t st = vxlmqxop_read_loop(
      a->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t, &tile, &info,
      [&](vxlmqxra2_read_info_t *i, vxlmqxop_status_t *) {
        step(i);
        if (i->reset_state_vxlmqxra2_read_info) s->resets++;
      },
      [&](vxlmqxra2_read_info_t *i, vxlmqxop_status_t *) {
        step(i);
        yielded = true;
        s->yields++;
      },
      [&](vxlmqxra2_read_info_t *i, vxlmqxop_status_t *status) {
        step(i);
        if (i->yield_vxlmqxra2_read_info) s->yield_tiles_as_rows++;
        if (i->n_rows_vxlmqxra2_read_info == 0) return;
        if (tile == nullptr) s->bad_slots++;
        if (s->resets == 0) s->rows_before_a_reset++;
        s->rows += i->n_rows_vxlmqxra2_read_info;
        // A kernel status of the tile is kept beside the failure's ERROR.
        if (++s->row_tiles == s->fail_at_row_tile) {
          s->failed = true;
          *status |= VXLMQXOP_STATUS_OUT_OF_RANGE;
        }
      },
      [&] { return s->failed; });
  s->returned.push_back(st);
  return st;
}

const vxlmqxop_t kStub = {VXLMQXOP_TYPE_DUMMY, stub_open, stub_produce, stub_close,
                          stub_args,           stub_size, nullptr};
const vxlmqxop_t kLoopStub = {
    VXLMQXOP_TYPE_DUMMY, stub_open, loop_stub_produce, stub_close, stub_args, stub_size, nullptr};
const vxlmqxop_t kTwoKernels = {
    VXLMQXOP_TYPE_DUMMY, stub_open, two_kernel_produce, stub_close, stub_args, stub_size, nullptr};

std::vector<wire::Bytes> Table(ub4 oid) {
  std::vector<wire::Bytes> packets;
  for (ub4 c = 0; c * kRowsPerChunk < kRows; c++) {
    std::vector<std::optional<ub8>> v;
    for (ub4 r = 0; r < kRowsPerChunk; r++) v.push_back(c * kRowsPerChunk + r);
    auto vec = wire::Fixed(wire::EhInteger(8), 8, false, v, kVb);
    packets.push_back(wire::Rel(oid, 0, wire::NetworkChunk(c, {vec}, kVb)));
  }
  return packets;
}

class OperatorLoopTest : public AccessorNodeTest {
 protected:
  // Runs the stubs as one version-2 task over the loaded relation: every stub reads it
  // through a READ accessor of its own (tiles of 128 rows). first_op is the plan record of the
  // first operator (null: none). Returns the query status.
  // output, when given, makes the first operator's output relation's writer on the task's
  // master (the stub's out).
  using MakeOutput = std::function<vxlmqxra2_t *(vxlmqxrm2_t *, TaskMemory *)>;
  ub4 Run(vxlmdl_rel *rel, ub4 oid, vxlmqxrm2_cor_t cor,
          std::vector<std::pair<const vxlmqxop_t *, Stub *>> ops,
          vxloqc_phyopt_t *first_op = nullptr, ub4 initial = VXLOQXQ_STATUS_OK,
          const MakeOutput &output = nullptr) {
    std::atomic<ub4> status{initial};
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(vxlmqxqt_create_empty(&t, 2, cor, mem.area, TaskMemory::kScratch, &status), RT_OK);
      std::vector<std::unique_ptr<Input>> inputs;
      vxltest::TaskRun run(t);
      for (size_t i = 0; i < ops.size(); i++) {
        vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, ops[i].first, i == 0 ? first_op : nullptr);
        ASSERT_NE(inst, nullptr);
        reinterpret_cast<StubArgs *>(inst->args_vxlmqxqt_op_t)->stub = ops[i].second;
        inputs.push_back(std::make_unique<Input>(rel, 1));
        vxltest::ColumnShape shape;
        vxlmqxra2_t *ra = vxltest::OneColumnReader(t->master2_vxlmqxqt_t, &mem, oid,
                                                   inputs.back().get(), 128, shape);
        ASSERT_NE(ra, nullptr);
        std::vector<vxltest::RunOutput> outs;
        if (i == 0 && output) {
          ops[i].second->out = output(t->master2_vxlmqxqt_t, &mem);
          ASSERT_NE(ops[i].second->out, nullptr);
          outs.push_back({ops[i].second->out, static_cast<ub4>(kOutCols.size())});
        }
        run.Wire(inst->args_vxlmqxqt_op_t, {{ra, {}}}, outs);
      }
      EXPECT_EQ(run.Run(), 1u);
      run.Finish();
    });
    return status.load();
  }
};

TEST_F(OperatorLoopTest, ChunkWindowsGiveEveryOperatorOneMoreCallWithTheEndOfData) {
  vxlmdl_rel *rel = Load(8301, Table(8301));
  ASSERT_NE(rel, nullptr);
  Stub a, b;
  EXPECT_EQ(Run(rel, 8301, VXLMQXRM2_COR_CNKV, {{&kStub, &a}, {&kStub, &b}}), VXLOQXQ_STATUS_OK);
  for (Stub *s : {&a, &b}) {
    EXPECT_EQ(s->rows, kRows);
    EXPECT_GT(s->calls_with_rows, 1);
    // One call per window with rows, then one more with end of data and none.
    EXPECT_EQ(s->calls, s->calls_with_rows + 1);
    EXPECT_EQ((std::pair<int, int>(s->opens, s->closes)), (std::pair<int, int>(1, 1)));
  }
}

TEST_F(OperatorLoopTest, WholeRelationsCallOnceAndTwiceWhenTheFirstOperatorSpills) {
  vxlmdl_rel *rel = Load(8302, Table(8302));
  ASSERT_NE(rel, nullptr);
  Stub plain;
  Run(rel, 8302, VXLMQXRM2_COR_REL, {{&kStub, &plain}});
  EXPECT_EQ(plain.calls, 1);
  EXPECT_EQ(plain.rows, kRows);
  // A group-by with an overflow relation as first operator.
  vxloqc_hagg_t hagg{};
  hagg.base_vxloqc_hagg_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_HAGG;
  hagg.overflow_vxloqc_hagg_t = 1;
  Stub spill, second;
  Run(rel, 8302, VXLMQXRM2_COR_REL, {{&kStub, &spill}, {&kStub, &second}},
      &hagg.base_vxloqc_hagg_t);
  EXPECT_EQ(spill.calls, 2);
  EXPECT_EQ(second.calls, 2);
  EXPECT_EQ((std::pair<int, int>(spill.closes, second.closes)), (std::pair<int, int>(1, 1)));
}

// A spilling group-by's spills of the pass over spilled rows are read in turn: every end of the
// data after which the task's writers handed spilled partitions over gives one more unit, until
// an end without any. The whole relation is read once; the later units find only spilled rows
// (none here).
TEST_F(OperatorLoopTest, EveryEndAfterNewSpillsGivesOneMoreUnit) {
  vxlmdl_rel *rel = Load(8305, Table(8305));
  ASSERT_NE(rel, nullptr);
  vxloqc_hagg_t hagg{};
  hagg.base_vxloqc_hagg_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_HAGG;
  hagg.overflow_vxloqc_hagg_t = 1;
  for (vxlmqxrm2_cor_t cor : {VXLMQXRM2_COR_CNKV, VXLMQXRM2_COR_REL}) {
    SCOPED_TRACE(static_cast<int>(cor));
    for (int spills : {0, 1, 3}) {
      SCOPED_TRACE(spills);
      Stub gby, next;
      gby.spilling_calls = spills;
      Run(rel, 8305, cor, {{&kStub, &gby}, {&kStub, &next}}, &hagg.base_vxloqc_hagg_t);
      // Reading by windows, the rows come in calls of their own and the first end (a call
      // without rows) may spill already; a whole relation comes in one call, and the calls
      // after it spill.
      const int rows_calls = cor == VXLMQXRM2_COR_CNKV ? gby.calls_with_rows : 1;
      const int ends = cor == VXLMQXRM2_COR_CNKV ? std::max(2, spills + 1) : spills + 1;
      EXPECT_EQ(gby.calls, rows_calls + ends);
      EXPECT_EQ(next.calls, gby.calls);
      EXPECT_EQ(gby.rows, kRows);
      EXPECT_EQ((std::pair<int, int>(gby.closes, next.closes)), (std::pair<int, int>(1, 1)));
    }
  }
}

// An input without rows still gives each operator one call, with the end of data and no rows,
// whatever the reading granularity.
TEST_F(OperatorLoopTest, AnEmptyInputGivesEveryOperatorOneCall) {
  vxlmdl_rel *rel = nullptr;
  ASSERT_EQ(vxlmdlq_rel_create(&rel, 8309, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
  for (vxlmqxrm2_cor_t cor : {VXLMQXRM2_COR_CNKV, VXLMQXRM2_COR_PART, VXLMQXRM2_COR_REL}) {
    SCOPED_TRACE(static_cast<int>(cor));
    Stub a, b;
    EXPECT_EQ(Run(rel, 8309, cor, {{&kStub, &a}, {&kStub, &b}}), VXLOQXQ_STATUS_OK);
    for (Stub *s : {&a, &b}) {
      EXPECT_EQ(s->calls, 1);
      EXPECT_EQ(s->rows, 0u);
      EXPECT_EQ((std::pair<int, int>(s->opens, s->closes)), (std::pair<int, int>(1, 1)));
    }
  }
  vxlmdlq_rel_destroy(rel);
}

// A writer's fault found while the loop stops its accessors at the end of the data (the last
// chunk, sent then, could not go out) is the query's ERROR however the task reads: here the rows
// go to partition 5, whose node (logical 3 of 3) has no address.
TEST_F(OperatorLoopTest, AWritersFaultAtTheEndOfTheDataReachesTheQuery) {
  vxlmdl_rel *rel = Load(8310, Table(8310));
  ASSERT_NE(rel, nullptr);
  On(0, [] {
    ASSERT_EQ(vxlgrtnw_set_clid_map(3, VXLGRTNW_CLID_UNKNOWN, VXLGRTNW_CLID_UNKNOWN), RT_OK);
  });
  const MakeOutput to_node_3 = [](vxlmqxrm2_t *m, TaskMemory *mem) -> vxlmqxra2_t * {
    constexpr ub4 kTile = 64;
    vxlmqxra2_t *w = nullptr;
    const vxloqxq_rqid_t rqid{};
    if (vxlmqxra2_nw_create(&w, m, kTile, 1, 2, wrtest::TileBytes(kOutCols[0], kTile), mem->alloc,
                            8311, VXLOQC_DEST_VEXAL_UCAST, 3, nullptr, nullptr, nullptr, &rqid, 0,
                            kVb, 16384) != RT_OK)
      return nullptr;
    if (vxlmqxrm2_add_write_ra(m, w) != RT_OK || vxlmqxra2_write_setup_partitions(w, 8) != RT_OK) {
      vxlmqxra2_write_destroy(w);
      return nullptr;
    }
    wrtest::SetUpColumns(w, kOutCols, kTile, false);
    return w;
  };
  for (vxlmqxrm2_cor_t cor : {VXLMQXRM2_COR_CNKV, VXLMQXRM2_COR_PART, VXLMQXRM2_COR_REL}) {
    SCOPED_TRACE(static_cast<int>(cor));
    Stub s;
    s.out_pid = 5;
    s.out_rows = 10;
    EXPECT_EQ(Run(rel, 8310, cor, {{&kStub, &s}}, nullptr, VXLOQXQ_STATUS_OK, to_node_3),
              VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_ERROR);
    EXPECT_EQ(s.rows, kRows);
  }
}

TEST_F(OperatorLoopTest, StatusBitsReachTheQueryAndTheOperatorIsCalledAgain) {
  vxlmdl_rel *rel = Load(8303, Table(8303));
  ASSERT_NE(rel, nullptr);
  const struct {
    const char *name;
    vxlmqxop_status_t produce;
    ub4 query;
  } cases[] = {
      {"HAS_MORE", VXLMQXOP_STATUS_HAS_MORE, VXLOQXQ_STATUS_OK},
      {"OUT_OF_RANGE with HAS_MORE (6)", 6, VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_OUT_OF_RANGE},
      {"DIVISION_BY_ZERO", VXLMQXOP_STATUS_HAS_MORE | VXLMQXOP_STATUS_DIVISION_BY_ZERO,
       VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_DIVISION_BY_ZERO},
      {"ERROR", VXLMQXOP_STATUS_HAS_MORE | VXLMQXOP_STATUS_ERROR,
       VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_ERROR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Stub s;
    s.script = {c.produce};
    EXPECT_EQ(Run(rel, 8303, VXLMQXRM2_COR_CNKV, {{&kStub, &s}}), c.query);
    EXPECT_GT(s.calls, 2);  // not stopped by the bits
    EXPECT_EQ(s.rows, kRows);
  }
  // Two kernel results in one call: OUT_OF_RANGE and ZERO_DIV on HAS_MORE is 14.
  Stub k;
  k.drain = false;
  EXPECT_EQ(Run(rel, 8303, VXLMQXRM2_COR_PART, {{&kTwoKernels, &k}}),
            VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_OUT_OF_RANGE | VXLOQXQ_STATUS_DIVISION_BY_ZERO);
  EXPECT_EQ(
      VXLMQXOP_STATUS_HAS_MORE | vxlmqxop_status_from_kernel(1) | vxlmqxop_status_from_kernel(2),
      14u);
  EXPECT_EQ(vxlmqxop_status_from_kernel(3), VXLMQXOP_STATUS_ERROR);
  EXPECT_EQ(vxlmqxop_status_from_kernel(4), VXLMQXOP_STATUS_ERROR);
  EXPECT_EQ(vxlmqxop_status_from_kernel(0), 0u);
}

TEST_F(OperatorLoopTest, AnOperatorThatCannotStartEndsTheRunWithErrorWithoutProduce) {
  vxlmdl_rel *rel = Load(8304, Table(8304));
  ASSERT_NE(rel, nullptr);
  vxloqc_phyopt_t plan{};
  {
    SCOPED_TRACE("open fails for the second operator");
    Stub a, b;
    b.fail_open = true;
    EXPECT_EQ(Run(rel, 8304, VXLMQXRM2_COR_CNKV, {{&kStub, &a}, {&kStub, &b}}),
              VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_ERROR);
    EXPECT_EQ(a.calls + b.calls, 0);
    // Only what was opened is closed.
    EXPECT_EQ((std::pair<int, int>(a.closes, b.closes)), (std::pair<int, int>(1, 0)));
  }
  {
    SCOPED_TRACE("create_args fails");
    Stub a;
    a.fail_args = true;
    EXPECT_EQ(Run(rel, 8304, VXLMQXRM2_COR_CNKV, {{&kStub, &a}}, &plan),
              VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_ERROR);
    EXPECT_EQ((std::vector<int>{a.opens, a.calls, a.closes}), (std::vector<int>{0, 0, 0}));
  }
}

// The read loop the operators share, over a real READ accessor: every tile with rows is taken
// once (committed, or the loop would read it again), a new partition's flags come before its
// rows, each call ends at its yield (which on_rows never
// sees), and a failure adds ERROR to that call and every later one while the loop still reads
// on to the yield.
TEST_F(OperatorLoopTest, TheSharedReadLoopTakesEveryTileEndsAtTheYieldAndReportsAFailure) {
  vxlmdl_rel *rel = Load(8306, Table(8306));
  ASSERT_NE(rel, nullptr);
  for (vxlmqxrm2_cor_t cor : {VXLMQXRM2_COR_CNKV, VXLMQXRM2_COR_PART, VXLMQXRM2_COR_REL}) {
    for (int fail_at : {0, 1, 7}) {
      SCOPED_TRACE(testing::Message()
                   << "cor " << static_cast<int>(cor) << ", fail at " << fail_at);
      LoopStub ls;
      ls.fail_at_row_tile = fail_at;
      Stub stub;
      stub.loop = &ls;
      const ub4 q = Run(rel, 8306, cor, {{&kLoopStub, &stub}});
      EXPECT_EQ(q, fail_at == 0
                       ? VXLOQXQ_STATUS_OK
                       : VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_ERROR | VXLOQXQ_STATUS_OUT_OF_RANGE);
      EXPECT_EQ(ls.rows, kRows);
      EXPECT_EQ(ls.row_tiles, static_cast<int>((kRows + 127) / 128));
      // Chunk windows report no partitions; the others start one before its rows.
      if (cor != VXLMQXRM2_COR_CNKV) {
        EXPECT_GE(ls.resets, 1);
        EXPECT_EQ(ls.rows_before_a_reset, 0);
      }
      EXPECT_EQ(ls.yields, stub.calls);
      EXPECT_EQ(ls.yield_tiles_as_rows, 0);
      EXPECT_EQ(ls.steps_after_yield, 0);
      EXPECT_EQ(ls.bad_slots, 0);
      // ERROR from the failing call on, and only there.
      ASSERT_EQ(ls.returned.size(), static_cast<size_t>(stub.calls));
      bool seen = false;
      for (vxlmqxop_status_t st : ls.returned) {
        if (fail_at != 0 && (st & VXLMQXOP_STATUS_OUT_OF_RANGE)) seen = true;
        EXPECT_EQ((st & VXLMQXOP_STATUS_ERROR) != 0, seen);
      }
      EXPECT_EQ(seen, fail_at != 0);
    }
  }
}

// An operator's counter ticks become nanoseconds at the rate of its task's span; the product
// of a long run's ticks and span overflows 64 bits, and spans of clocks that went back give 0.
TEST(OperatorTimeTest, TicksBecomeNanosecondsAtTheTasksRate) {
  const struct {
    ub8 ticks, span_ns, span_ticks, want;
  } cases[] = {
      {0, 1000, 3000, 0},
      {1500, 1000, 3000, 500},
      {3000, 1000, 3000, 1000},
      {4000, 1000, 3000, 1000},  // ticks past the span: the span
      {ub8{3} << 40, ub8{1} << 40, ub8{3} << 41, ub8{1} << 39},
      {100, 0, 3000, 0},
      {100, 1000, 0, 0},
      {100, ~ub8{0}, 3000, 0},  // the clock went back
      {100, 1000, ~ub8{0} - 5, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(vxlmqxqt_ticks_to_ns(c.ticks, c.span_ns, c.span_ticks), c.want)
        << c.ticks << " " << c.span_ns << " " << c.span_ticks;
}

TEST(OperatorTableTest, FilledSlotsHoldTheirKindsRecordAndOutOfRangeLookupsAreNull) {
  struct Slot {
    ub4 kind;
    ub4 version;
    vxlmqxop_type_t type;
  };
  const Slot filled[] = {{VXLOQC_PHYOPT_TYPE_SENDRSLT, 1, VXLMQXOP_TYPE_SEND_RESULT},
                         {VXLOQC_PHYOPT_TYPE_SENDRSLT, 2, VXLMQXOP_TYPE_SEND_RESULT2},
                         {VXLOQC_PHYOPT_TYPE_JBUILD, 2, VXLMQXOP_TYPE_IBC_JOIN_BUILD2},
                         {VXLOQC_PHYOPT_TYPE_JPROBE, 2, VXLMQXOP_TYPE_IBC_JOIN_PROBE2},
                         {VXLOQC_PHYOPT_TYPE_HAGG, 2, VXLMQXOP_TYPE_GROUPBY},
                         {VXLOQC_PHYOPT_TYPE_LRCRC32SWPRT, 2, VXLMQXOP_TYPE_SW_PART2},
                         {VXLOQC_PHYOPT_TYPE_HSTOPK, 2, VXLMQXOP_TYPE_TOPK},
                         {VXLOQC_PHYOPT_TYPE_TRNSCD, 2, VXLMQXOP_TYPE_TRANSCODE2},
                         {VXLOQC_PHYOPT_TYPE_FTAG, 2, VXLMQXOP_TYPE_FTAG},
                         {VXLOQC_PHYOPT_TYPE_BFBUILD, 1, VXLMQXOP_TYPE_BF_BUILD},
                         {VXLOQC_PHYOPT_TYPE_BFAPPLY, 1, VXLMQXOP_TYPE_BF_APPLY},
                         {VXLOQC_PHYOPT_TYPE_BVFLT, 2, VXLMQXOP_TYPE_EXPR},
                         {VXLOQC_PHYOPT_TYPE_EXPR, 2, VXLMQXOP_TYPE_EXPR}};
  for (const Slot &f : filled) {
    const vxlmqxop_t *op = vxlmqxol_get(f.kind, f.version);
    ASSERT_NE(op, nullptr) << f.kind;
    EXPECT_EQ(op->type_vxlmqxop_t, f.type);
  }
  EXPECT_EQ(vxlmqxol_get(VXLOQC_PHYOPT_TYPE_SENDRSLT, 2)->reset_state_vxlmqxop_t, nullptr);
  // Every other slot, kind 0 and kinds and versions out of range among them, is null.
  for (ub4 kind = 0; kind < 24; kind++) {
    for (ub4 version = 0; version <= 3; version++) {
      bool is_filled = false;
      for (const Slot &f : filled) is_filled |= f.kind == kind && f.version == version;
      if (!is_filled) {
        EXPECT_EQ(vxlmqxol_get(kind, version), nullptr) << kind << " " << version;
      }
    }
  }
}

// ---- Version 1 ----

// What the loop asked of the version-1 master: "start" and the phase of every
// config_mem_transfer call.
std::vector<std::string> *g_master_calls = nullptr;

int counting_start(vxlmqxrm_t *m) {
  g_master_calls->push_back("start");
  return vxlmqxrm_starter(m);
}
void counting_config(vxlmqxrm_t *m, sb4 phase) {
  g_master_calls->push_back(std::to_string(phase));
  vxlmqxrm_config_mem_transfer_func(m, phase);
}

class OperatorLoopV1Test : public AccessorNodeTest {
 protected:
  // Runs the stubs as one version-1 task without accessors; returns the query status and
  // leaves the master's calls in master_calls.
  ub4 Run(vxloqc_tasksched_t sched, std::vector<Stub *> ops, bool error_on_master = false) {
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    master_calls.clear();
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(vxlmqxqt_create_empty_v1(&t, sched, VXLMQXRM_COR_CHUNK, mem.area,
                                         TaskMemory::kScratch, &status),
                RT_OK);
      t->master1_vxlmqxqt_t->start_vxlmqxrm_t = counting_start;
      t->master1_vxlmqxqt_t->config_mem_transfer_vxlmqxrm_t = counting_config;
      g_master_calls = &master_calls;
      for (Stub *s : ops) {
        vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, &kStub, nullptr);
        ASSERT_NE(inst, nullptr);
        s->drain = false;
        if (error_on_master) s->error_on = t->master1_vxlmqxqt_t;
        reinterpret_cast<StubArgs *>(inst->args_vxlmqxqt_op_t)->stub = s;
      }
      vxlmqxi_int_qt(t);
      g_master_calls = nullptr;
      vxlmqxqt_destroy(t);
    });
    return status.load();
  }
  std::vector<std::string> master_calls;
};

constexpr vxlmqxop_status_t kMore = VXLMQXOP_STATUS_HAS_MORE, kDone = VXLMQXOP_STATUS_DONE;

TEST_F(OperatorLoopV1Test, InterleavedRunsEveryOperatorUntilItsOwnDoneAndNeverCallsItAfter) {
  // The first operator reports DONE in every pass it is called; the second needs four calls.
  // A count of DONE reports over the passes would end the task after the second pass and lose
  // the second operator's rows.
  Stub first, second;
  first.script = {kDone};
  second.script = {kMore, kMore, kMore, kDone};
  EXPECT_EQ(Run(VXLOQC_TASKSCHED_INTERLEAVED, {&first, &second}), VXLOQXQ_STATUS_OK);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 4);
  EXPECT_EQ(first.calls_after_done + second.calls_after_done, 0);
  // One start, then the transfers of every phase between passes.
  EXPECT_EQ(master_calls, (std::vector<std::string>{"start", "-1", "-1", "-1"}));
  EXPECT_EQ((std::vector<int>{first.opens, first.closes, second.opens, second.closes}),
            (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(OperatorLoopV1Test, InterleavedOperatorDoneAtOnceRunsOnePassWithoutReconfiguring) {
  Stub only;
  only.script = {kDone};
  EXPECT_EQ(Run(VXLOQC_TASKSCHED_INTERLEAVED, {&only}), VXLOQXQ_STATUS_OK);
  EXPECT_EQ(only.calls, 1);
  EXPECT_EQ(master_calls, (std::vector<std::string>{"start"}));
  // Without operators the accessors are still started, and nothing else happens.
  EXPECT_EQ(Run(VXLOQC_TASKSCHED_INTERLEAVED, {}), VXLOQXQ_STATUS_OK);
  EXPECT_EQ(master_calls, (std::vector<std::string>{"start"}));
  EXPECT_EQ(Run(VXLOQC_TASKSCHED_PHASES, {}), VXLOQXQ_STATUS_OK);
  EXPECT_TRUE(master_calls.empty());
}

TEST_F(OperatorLoopV1Test, PhasesStartEachOperatorsPhaseOnceAndReconfigureItBeforeLaterCalls) {
  Stub a, b;
  a.script = {kMore, kMore, kDone};
  b.script = {kMore, kDone};
  EXPECT_EQ(Run(VXLOQC_TASKSCHED_PHASES, {&a, &b}), VXLOQXQ_STATUS_OK);
  EXPECT_EQ(a.calls, 3);
  EXPECT_EQ(b.calls, 2);
  EXPECT_EQ(a.calls_after_done + b.calls_after_done, 0);
  EXPECT_EQ(master_calls, (std::vector<std::string>{"start", "start", "0", "1", "0"}));
  // The same regression as interleaved: an operator done in every cycle does not end the task.
  Stub early, late;
  early.script = {kDone};
  late.script = {kMore, kMore, kDone};
  Run(VXLOQC_TASKSCHED_PHASES, {&early, &late});
  EXPECT_EQ(early.calls, 1);
  EXPECT_EQ(late.calls, 3);
}

TEST_F(OperatorLoopV1Test, StatusBitsAndAccessorFaultsReachTheQuery) {
  const struct {
    const char *name;
    std::vector<vxlmqxop_status_t> script;
    ub4 query;
  } cases[] = {
      {"OUT_OF_RANGE with HAS_MORE (6), then DONE",
       {6, kDone},
       VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_OUT_OF_RANGE},
      {"DIVISION_BY_ZERO beside DONE",
       {kDone | VXLMQXOP_STATUS_DIVISION_BY_ZERO},
       VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_DIVISION_BY_ZERO},
      {"ERROR, then DONE",
       {kMore | VXLMQXOP_STATUS_ERROR, kDone},
       VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_ERROR},
      {"two kernels in one call (14)",
       {14, kDone},
       VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_OUT_OF_RANGE | VXLOQXQ_STATUS_DIVISION_BY_ZERO},
  };
  for (vxloqc_tasksched_t sched : {VXLOQC_TASKSCHED_INTERLEAVED, VXLOQC_TASKSCHED_PHASES})
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (sched == VXLOQC_TASKSCHED_PHASES ? " (phases)" : " (interleaved)"));
      Stub s;
      s.script = c.script;
      EXPECT_EQ(Run(sched, {&s}), c.query);
      // Error bits do not stop the operator; DONE beside them does.
      EXPECT_EQ(s.calls, static_cast<int>(c.script.size()));
    }
  // A fault an accessor recorded on the master becomes the query's ERROR.
  Stub s;
  s.script = {kMore, kDone};
  EXPECT_EQ(Run(VXLOQC_TASKSCHED_INTERLEAVED, {&s}, true),
            VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_ERROR);
  EXPECT_EQ(s.calls, 2);
}

}  // namespace

}  // namespace qexec_operator_loop_test

// The version-2 operator-driving loop with stub operators written here: how often each
// operator is called per granularity, how produce statuses and accessor errors reach the
// query's status, and that every opened operator is closed exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <vector>

#include "one_column_reader.h"
#include "qexec/read_accessor.h"
#include "qexec/task_object.h"
#include "support/accessor_fixture.h"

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
};

struct StubArgs {
  vxlmqxop_args_t base;
  Stub *stub;
};

Stub *stub_of(vxlmqxop_args_t *a) { return reinterpret_cast<StubArgs *>(a)->stub; }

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
ub1 stub_args(vxlmqxop_args_t *a, vxloqc_phyopt_t *) { return stub_of(a)->fail_args ? 1 : 0; }
ub4 stub_size() { return sizeof(StubArgs); }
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
  return s->script.empty() ? VXLMQXOP_STATUS_HAS_MORE : s->script[std::min(i, s->script.size() - 1)];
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

const vxlmqxop_t kStub = {VXLMQXOP_TYPE_DUMMY, stub_open, stub_produce, stub_close, stub_args, stub_size, nullptr};
const vxlmqxop_t kTwoKernels = {VXLMQXOP_TYPE_DUMMY, stub_open, two_kernel_produce, stub_close, stub_args, stub_size,
                                nullptr};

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
  ub4 Run(vxlmdl_rel *rel, ub4 oid, vxlmqxrm2_cor_t cor, std::vector<std::pair<const vxlmqxop_t *, Stub *>> ops,
          vxloqc_phyopt_t *first_op = nullptr, ub4 initial = VXLOQXQ_STATUS_OK) {
    std::atomic<ub4> status{initial};
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(vxlmqxqt_create_empty(&t, 2, cor, mem.area, TaskMemory::kScratch, &status), RT_OK);
      std::vector<std::unique_ptr<Input>> inputs;
      for (size_t i = 0; i < ops.size(); i++) {
        vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, ops[i].first, i == 0 ? first_op : nullptr);
        ASSERT_NE(inst, nullptr);
        reinterpret_cast<StubArgs *>(inst->args_vxlmqxqt_op_t)->stub = ops[i].second;
        inputs.push_back(std::make_unique<Input>(rel, 1));
        vxltest::ColumnShape shape;
        vxlmqxra2_t *ra = vxltest::OneColumnReader(t->master2_vxlmqxqt_t, &mem, oid, inputs.back().get(), 128, shape);
        ASSERT_NE(ra, nullptr);
        vxlmqxop_args_t *a = inst->args_vxlmqxqt_op_t;
        a->n_in_relacs_vxlmqxop_args_t = 1;
        a->in_relacs_vxlmqxop_args_t = new vxlmqxop_args_ra_t{};
        a->in_relacs_vxlmqxop_args_t->version_vxlmqxop_args_ra_t = 2;
        a->in_relacs_vxlmqxop_args_t->ra2_vxlmqxop_args_ra_t = ra;
      }
      EXPECT_EQ(vxlmqxi_int_qt(t), 1u);
      for (ub4 i = 0; i < t->n_ops_vxlmqxqt_t; i++) {
        vxlmqxop_args_t *a = t->ops_vxlmqxqt_t[i]->args_vxlmqxqt_op_t;
        vxlmqxra2_read_destroy(a->in_relacs_vxlmqxop_args_t->ra2_vxlmqxop_args_ra_t);
        delete a->in_relacs_vxlmqxop_args_t;
        a->in_relacs_vxlmqxop_args_t = nullptr;
        a->n_in_relacs_vxlmqxop_args_t = 0;
      }
      vxlmqxqt_destroy(t);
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
  Run(rel, 8302, VXLMQXRM2_COR_REL, {{&kStub, &spill}, {&kStub, &second}}, &hagg.base_vxloqc_hagg_t);
  EXPECT_EQ(spill.calls, 2);
  EXPECT_EQ(second.calls, 2);
  EXPECT_EQ((std::pair<int, int>(spill.closes, second.closes)), (std::pair<int, int>(1, 1)));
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
      {"ERROR", VXLMQXOP_STATUS_HAS_MORE | VXLMQXOP_STATUS_ERROR, VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_ERROR},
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
  EXPECT_EQ(VXLMQXOP_STATUS_HAS_MORE | vxlmqxop_status_from_kernel(1) | vxlmqxop_status_from_kernel(2), 14u);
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
    EXPECT_EQ(Run(rel, 8304, VXLMQXRM2_COR_CNKV, {{&kStub, &a}}, &plan), VXLOQXQ_STATUS_OK | VXLOQXQ_STATUS_ERROR);
    EXPECT_EQ((std::vector<int>{a.opens, a.calls, a.closes}), (std::vector<int>{0, 0, 0}));
  }
}

TEST(OperatorTableTest, BuiltKindsHaveTheirRecordAndOtherLookupsAreNull) {
  struct Filled {
    ub4 kind, version, type;
  };
  const Filled filled[] = {
      {VXLOQC_PHYOPT_TYPE_SENDRSLT, 2, VXLMQXOP_TYPE_SEND_RESULT2},
      {VXLOQC_PHYOPT_TYPE_JBUILD, 2, VXLMQXOP_TYPE_IBC_JOIN_BUILD2},
      {VXLOQC_PHYOPT_TYPE_JPROBE, 2, VXLMQXOP_TYPE_IBC_JOIN_PROBE2},
  };
  for (ub4 kind = 0; kind < 24; kind++)
    for (ub4 version = 0; version <= 3; version++) {
      const vxlmqxop_t *op = vxlmqxol_get(kind, version);
      const Filled *want = nullptr;
      for (const Filled &f : filled)
        if (f.kind == kind && f.version == version) want = &f;
      if (want != nullptr) {
        ASSERT_NE(op, nullptr) << kind << " " << version;
        EXPECT_EQ(op->type_vxlmqxop_t, want->type);
      } else {
        EXPECT_EQ(op, nullptr) << kind << " " << version;
      }
    }
  EXPECT_EQ(vxlmqxol_get(VXLOQC_PHYOPT_TYPE_SENDRSLT, 2)->reset_state_vxlmqxop_t, nullptr);
}

}  // namespace

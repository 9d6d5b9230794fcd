// Which relation is input n of a task: the counting rule over the input
// columns of the task's operators, on plans read by the plan reader.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qexec/plan_image_builder.h"
#include "qexec/query/query.h"

namespace qexec_input_counting_test {

namespace {

struct Col {
  uint32_t relid;
  uint32_t strg;  // 1 DMEM, 2 DRAM
};

TEST(InputCounting, TheLastColumnAtEachCountNamesTheInput) {
  struct Case {
    const char *name;
    std::vector<std::vector<Col>> ops;  // input columns per operator, execution order
    std::vector<int64_t> inputs;        // relation of input n; -1: fewer inputs
  };
  const Case cases[] = {
      {"one operator, a relation read twice", {{{10, 2}, {10, 2}, {11, 2}}}, {10, 11, -1}},
      {"a relation an earlier operator read is not new",
       {{{10, 2}}, {{10, 2}, {11, 2}}},
       {10, 11, -1}},
      {"a later column that is not new names the input until the next new one",
       {{{10, 2}, {11, 2}, {10, 2}}},
       {10, 10, -1}},
      {"a column after a DMEM column of its operator is not new",
       {{{10, 2}, {20, 1}, {12, 2}}},
       {10, 12, -1}},
      {"a DMEM column itself can be new", {{{20, 1}}, {{12, 2}}}, {20, 12, -1}},
      {"no input column", {{}}, {-1}},
      {"three operators, three relations",
       {{{10, 2}}, {{11, 2}}, {{12, 2}, {10, 2}}},
       {10, 11, 10, -1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    plan_test::Image im;
    std::vector<size_t> ops;
    uint16_t colid = 1;
    for (const auto &cols : c.ops) {
      std::vector<size_t> in;
      for (const Col &col : cols) in.push_back(im.relcol(col.relid, colid++, col.strg));
      const size_t o = im.op(10, static_cast<uint16_t>(ops.size() + 1), 136, in);
      if (!ops.empty()) im.sib(ops.back(), o);
      ops.push_back(o);
    }
    im.root(1, ops.front(), {im.task(1, ops)});
    std::vector<uint8_t> bytes = plan_test::command(im.bytes(0x7F0000100000ull));
    std::vector<uint64_t> frame(bytes.size() / 8 + 1);
    memcpy(frame.data(), bytes.data(), bytes.size());
    char reason[VXLMQC_REASON_SIZE];
    vxloqc_rqep_desc_t *root = nullptr;
    ASSERT_EQ(vxlmqc_read_query(frame.data(), bytes.size(), &root, reason), VXLMQC_READ_OK)
        << reason;
    const vxloqc_task_t *t = root->execordr_tasklist_vxloqc_rqep_desc_t[0];
    for (size_t n = 0; n < c.inputs.size(); ++n) {
      SCOPED_TRACE(n);
      ub4 relid = 0;
      const bool got = vxlmqxqs_input_relid(t, static_cast<ub4>(n), &relid);
      EXPECT_EQ(got, c.inputs[n] >= 0);
      if (got) {
        EXPECT_EQ(relid, static_cast<ub4>(c.inputs[n]));
      }
    }
  }
}

}  // namespace

}  // namespace qexec_input_counting_test

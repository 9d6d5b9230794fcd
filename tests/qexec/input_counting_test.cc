// Which relation is input n of a task: the counting rule over the input
// columns of the task's operators, on plans read by the plan reader; and an
// operator's input columns grouped by relation, with its first column's chunk
// window, as set-up makes the operator's input relation ids.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "qexec/plan_image_builder.h"
#include "qexec/query/query.h"
#include "qexec/query/query_setup.h"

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

// Input columns in plan order: each relation counted once, at its first column, with all
// its columns however they interleave with other relations'.
TEST(InputCounting, AnOperatorsColumnsGroupByRelationAtTheFirstColumn) {
  struct Case {
    const char *name;
    std::vector<ub4> relids;  // the operator's input columns' relations
    std::vector<ub4> cols;    // the count at each column (0: counted at an earlier one)
  };
  const Case cases[] = {
      {"one column", {10}, {1}},
      {"one relation", {10, 10, 10}, {3, 0, 0}},
      {"relations apart", {10, 11, 12}, {1, 1, 1}},
      {"interleaved relations", {10, 11, 10, 12, 11, 10}, {3, 2, 0, 1, 0, 0}},
      {"a relation first seen late", {10, 10, 11, 11}, {2, 0, 2, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<vxloqc_relcol_t> rc(c.relids.size());
    std::vector<vxloqc_relcol_t *> ip;
    for (size_t i = 0; i < rc.size(); ++i) {
      memset(&rc[i], 0, sizeof(rc[i]));
      rc[i].relid_vxloqc_relcol_t = c.relids[i];
      ip.push_back(&rc[i]);
    }
    vxloqc_phyopt_t op;
    memset(&op, 0, sizeof(op));
    op.old_nip_vxloqc_phyopt_t = static_cast<ub2>(ip.size());
    op.old_ip_vxloqc_phyopt_t = ip.data();
    for (ub4 j = 0; j < ip.size(); ++j) EXPECT_EQ(vxlmqxqs_input_rel_cols(&op, j), c.cols[j]) << j;
  }
}

// The window comes from the description that names the first column (its relation and
// column id both); without one, or without input columns, it is -1.
TEST(InputCounting, TheFirstColumnsWindowComesFromItsRelationsDescription) {
  vxloqc_relcol_t first, other;
  memset(&first, 0, sizeof(first));
  memset(&other, 0, sizeof(other));
  first.relid_vxloqc_relcol_t = 10;
  first.col_vxloqc_relcol_t.colid_vxloqc_col_t = 2;
  other.relid_vxloqc_relcol_t = 11;
  other.col_vxloqc_relcol_t.colid_vxloqc_col_t = 2;
  vxloqc_relcol_t *ip[] = {&first, &other};
  vxloqc_relcol_t d_other[] = {other}, d_first[] = {other, first};
  vxloqc_vrel_t v[2];
  memset(v, 0, sizeof(v));
  v[0].relid_vxloqc_vrel_t = 11;  // names another relation's column 2 only
  v[0].ncols_vxloqc_vrel_t = 1;
  v[0].relcol_vxloqc_vrel_t = d_other;
  v[0].cnkv_vxloqc_vrel_t = 7;
  v[1].relid_vxloqc_vrel_t = 10;
  v[1].ncols_vxloqc_vrel_t = 2;
  v[1].relcol_vxloqc_vrel_t = d_first;
  v[1].cnkv_vxloqc_vrel_t = 3;
  vxloqc_phyopt_t op;
  memset(&op, 0, sizeof(op));
  op.old_nip_vxloqc_phyopt_t = 2;
  op.old_ip_vxloqc_phyopt_t = ip;
  op.nip_vxloqc_phyopt_t = 2;
  op.ip_vxloqc_phyopt_t = v;
  EXPECT_EQ(vxlmqxqs_first_column_window(&op), 3);
  op.nip_vxloqc_phyopt_t = 1;
  EXPECT_EQ(vxlmqxqs_first_column_window(&op), -1);
  op.nip_vxloqc_phyopt_t = 2;
  op.old_nip_vxloqc_phyopt_t = 0;
  EXPECT_EQ(vxlmqxqs_first_column_window(&op), -1);
}

// Two descriptions of one relation with different windows: the relation's first description
// gives the window, whichever of them holds the first column, and a description of another
// relation before them does not.
TEST(InputCounting, TheFirstDescriptionOfTheColumnsRelationGivesTheWindow) {
  vxloqc_relcol_t first, second, other;
  memset(&first, 0, sizeof(first));
  memset(&second, 0, sizeof(second));
  memset(&other, 0, sizeof(other));
  first.relid_vxloqc_relcol_t = 10;
  first.col_vxloqc_relcol_t.colid_vxloqc_col_t = 2;
  second.relid_vxloqc_relcol_t = 10;
  second.col_vxloqc_relcol_t.colid_vxloqc_col_t = 5;
  other.relid_vxloqc_relcol_t = 11;
  other.col_vxloqc_relcol_t.colid_vxloqc_col_t = 2;
  vxloqc_relcol_t *ip[] = {&first, &second};
  vxloqc_relcol_t d_other[] = {other}, d_second[] = {second}, d_first[] = {first};
  const struct {
    const char *what;
    std::vector<std::pair<vxloqc_relcol_t *, ub4>> descriptions;  // (its one column, window)
    sb8 window;
  } cases[] = {
      {"the column in the relation's first description", {{d_first, 3}, {d_second, 9}}, 3},
      {"the column in the relation's second description", {{d_second, 9}, {d_first, 3}}, 9},
      {"another relation's description first", {{d_other, 7}, {d_second, 4}, {d_first, 6}}, 4},
      {"the column described twice", {{d_first, 8}, {d_first, 2}}, 8},
  };
  for (const auto &c : cases) {
    std::vector<vxloqc_vrel_t> v(c.descriptions.size());
    memset(v.data(), 0, v.size() * sizeof(v[0]));
    for (size_t k = 0; k < v.size(); ++k) {
      v[k].relid_vxloqc_vrel_t = c.descriptions[k].first->relid_vxloqc_relcol_t;
      v[k].ncols_vxloqc_vrel_t = 1;
      v[k].relcol_vxloqc_vrel_t = c.descriptions[k].first;
      v[k].cnkv_vxloqc_vrel_t = c.descriptions[k].second;
    }
    vxloqc_phyopt_t op;
    memset(&op, 0, sizeof(op));
    op.old_nip_vxloqc_phyopt_t = 2;
    op.old_ip_vxloqc_phyopt_t = ip;
    op.nip_vxloqc_phyopt_t = static_cast<ub2>(v.size());
    op.ip_vxloqc_phyopt_t = v.data();
    EXPECT_EQ(vxlmqxqs_first_column_window(&op), c.window) << c.what;
  }
}

}  // namespace

}  // namespace qexec_input_counting_test

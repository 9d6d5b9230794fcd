// A query reads a transaction table at one snapshot on the node, however many tracker managers
// of it its tasks make.
#include <gtest/gtest.h>

#include <vector>

#include "colstore/reads/query_metadata.h"
#include "colstore/transaction_test_support.h"
#include "qexec/query/query.h"

// The data layer's node fixture, which this program's other tests do not use.
namespace dltest {
vxltest::Runtime *NodeTest::node_ = nullptr;
}

namespace qexec_query_read_snapshot_test {

namespace {

using txntest::TxnTest;

// One unit of 4 rows loaded at 2, then replaced whole at scn by rows of value k.
vxlmdl_rel *Table(vxlocot_oid_t oid) {
  return txntest::OneUnitTable(oid, {0, 1, 2, 3});
}

void Replace(vxlmdl_rel *rel, ub8 scn, ub8 k) {
  ASSERT_EQ(txntest::ReplaceUnit(rel, scn, {k, k, k, k}).status, VXLMDLQT_META_STATUS_OK);
}

// The query at 12 makes its first manager while the newest change is at 11; a change at 12
// lands; its next manager of the table (another task's, with a schema of its own) reads in the
// view the first took (without the change), while a query made now reads the change too.
TEST_F(TxnTest, EveryManagerOfAQueryReadsTheTableInTheViewItsFirstTook) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] {
    rel = Table(931);
    Replace(rel, 11, 100);
  });
  auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  vxlmqxq_t *q = nullptr, *later = nullptr;
  vxlmdlq_tkm_t *first = nullptr, *second = nullptr, *third = nullptr;
  On(1, [&] {
    vxloqxq_rqid_t rqid = {931, 0, 0, 1};
    ASSERT_EQ(vxlmqxq_create(&q, &rqid, 0, 12, nullptr, nullptr), RT_OK);
    ASSERT_EQ(vxlmqxq_create_tkm(q, meta, &first, nullptr), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->query_scn_vxlmdlq_tkm, 12u);
  });
  On(0, [&] { Replace(rel, 12, 200); });
  On(1, [&] {
    ASSERT_EQ(vxlmqxq_create_tkm(q, meta, &second, nullptr), 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->query_scn_vxlmdlq_tkm, 12u);
    EXPECT_EQ(second->query_seq_vxlmdlq_tkm, first->query_seq_vxlmdlq_tkm);
    vxloqxq_rqid_t later_id = {932, 0, 0, 1};
    ASSERT_EQ(vxlmqxq_create(&later, &later_id, 0, 12, nullptr, nullptr), RT_OK);
    ASSERT_EQ(vxlmqxq_create_tkm(later, meta, &third, nullptr), 0);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->query_scn_vxlmdlq_tkm, 12u);
    EXPECT_EQ(third->query_seq_vxlmdlq_tkm, first->query_seq_vxlmdlq_tkm + 1);
    for (auto [t, k] : {std::pair{first, 100ull}, {second, 100ull}, {third, 200ull}}) {
      vxlmdlq_tk_t *tk = nullptr;
      ASSERT_EQ(vxlmdlq_tkm_create_rel_tk(t, &tk), VXLMDLQOK);
      EXPECT_EQ(txntest::ReadFirstColumn(tk), std::vector<ub8>(4, k));
      vxlmdlq_destroy_tk(tk);
    }
  });
  On(1, [&] {
    for (vxlmdlq_tkm_t *t : {first, second, third})
      if (t != nullptr) vxlmdlq_meta_destroy_tkm(meta, t);
    vxlmqxq_destroy(0, q);
    vxlmqxq_destroy(0, later);
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

}  // namespace

}  // namespace qexec_query_read_snapshot_test

// Changes by row id: merges, deletes, new units, snapshots and the order of
// messages.
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "transaction_test_support.h"

namespace colstore_transaction_rowid_test {

namespace {

using txntest::Cell;
using txntest::Col;
using txntest::Row;
using txntest::TxnTest;
using txntest::Version;

constexpr ub8 kCur = VXLMDLQ_EXP_SCN;
const Cell N = std::nullopt;

// Table: a nullable value and the row id. Change chunks add the change type.
const std::vector<Col> kTable = {Col{8, true}, Col{8, false}};
const std::vector<Col> kChange = {Col{8, true}, Col{8, false}, Col{1, false}};

struct Msg {
  std::vector<ub1> pkt;
  vxlodl_cnk *cnk;
  const vxlodl_nvhdr *hdr() const { return reinterpret_cast<const vxlodl_nvhdr *>(pkt.data()); }
};

Msg Message(const std::vector<std::tuple<ub8, ub8, ub2, ub4>> &recs, const std::vector<Row> &rows,
            const std::vector<Col> &shape = kChange) {
  Msg m{txntest::VerPacket(recs), txntest::BuildData(shape, rows, 256)};
  return m;
}

int Apply(vxlmdl_rel *rel, Msg &m, vxlocot_pid_t pid = 1) {
  vxlodl_cnk *out = nullptr;
  int rc = vxlmdlqt_meta_create_uu_for_rwu_ruid(txntest::Meta(rel), m.cnk, m.hdr(), pid, &out);
  vxlodl_cnk_destroy(m.cnk, &VXLMRTM_DLCOMMON_CTX);
  return rc;
}

// Unit 1 of partition 1: row ids 10, 20, 30, 40, values 1, NULL, 3, 4, visible from 2.
vxlmdl_rel *Table(vxlocot_oid_t oid) {
  vxlmdl_rel *rel = txntest::MakeTable(oid, 1);
  std::vector<Row> rows = {{Cell(1), Cell(10)}, {N, Cell(20)}, {Cell(3), Cell(30)}, {Cell(4), Cell(40)}};
  txntest::AddLoaded(rel, 1, txntest::BuildData(kTable, rows, 256), {{1, 0, 2, kCur, 0, 4}});
  return rel;
}

TEST_F(TxnTest, UpdatesByRowIdReplaceRemoveInsertAndKeepNullBits) {
  On(0, [] {
    vxlmdl_rel *rel = Table(401);
    // Unsorted: replace 20 (with a value), remove 30, insert 5 (NULL) in front, append 50, replace 40 with NULL.
    Msg m = Message({{1, 7, 0, 5}}, {{Cell(22), Cell(20), Cell(2)},
                                     {Cell(0), Cell(30), Cell(1)},
                                     {N, Cell(5), Cell(2)},
                                     {Cell(55), Cell(50), Cell(2)},
                                     {N, Cell(40), Cell(2)}});
    EXPECT_EQ(Apply(rel, m), 0);
    std::vector<Row> before = {{Cell(1), Cell(10)}, {N, Cell(20)}, {Cell(3), Cell(30)}, {Cell(4), Cell(40)}};
    std::vector<Row> after = {{N, Cell(5)}, {Cell(1), Cell(10)}, {Cell(22), Cell(20)}, {N, Cell(40)}, {Cell(55), Cell(50)}};
    EXPECT_EQ(txntest::ReadPart(rel, 1, 6), before);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 7), after);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 100), after);
    EXPECT_EQ(txntest::Meta(rel)->cur_db_scn_vxlmdlqt_meta, 7u);
    EXPECT_EQ(txntest::Meta(rel)->status_vxlmdlqt_meta, VXLMDLQT_META_STATUS_OK);
    vxlmdl_rel_destroy(rel);
  });
}

TEST_F(TxnTest, DeletesByRowIdKeepTheOrderOfTheRest) {
  On(0, [] {
    vxlmdl_rel *rel = Table(402);
    Msg m = Message({{1, 9, 0, 2}}, {{Cell(30)}, {Cell(10)}}, {Col{8, false}});
    EXPECT_EQ(Apply(rel, m), 0);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 9), (std::vector<Row>{{N, Cell(20)}, {Cell(4), Cell(40)}}));
    EXPECT_EQ(txntest::ReadPart(rel, 1, 8).size(), 4u);
    // Deletes for a unit without a version delete nothing.
    vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
    Msg m2 = Message({{77, 10, 0, 1}}, {{Cell(20)}}, {Col{8, false}});
    EXPECT_EQ(Apply(rel, m2), 0);
    EXPECT_NE(log.Text().find("which has no version"), std::string::npos);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 10), (std::vector<Row>{{N, Cell(20)}, {Cell(4), Cell(40)}}));
    vxlmdl_rel_destroy(rel);
  });
}

TEST_F(TxnTest, NewUnitsZeroRowRecordsAndTwoChangesInOneMessage) {
  On(0, [] {
    vxlmdl_rel *rel = Table(403);
    // Unit 2 new with 2 rows; unit 3 new with 0 rows; unit 1 changed at 5, then again at 6.
    Msg m = Message({{2, 4, 0, 2}, {3, 4, 0, 0}, {1, 5, 0, 1}, {1, 6, 0, 1}},
                    {{Cell(100), Cell(100), Cell(2)},
                     {Cell(90), Cell(90), Cell(2)},
                     {Cell(11), Cell(10), Cell(2)},
                     {Cell(0), Cell(40), Cell(1)}});
    EXPECT_EQ(Apply(rel, m), 0);
    vxlmdlqt_meta_t *meta = txntest::Meta(rel);
    vxlodl_cnk *uu = vxlmdlqt_ref_cnk(vxlmdlu_trie_get(&meta->cur_blks_vxlmdlqt_meta[0], 1));
    std::vector<Version> vs = txntest::Versions(uu);
    ASSERT_EQ(vs.size(), 4u);
    EXPECT_EQ(vs[0].uuid, 2u);
    EXPECT_EQ(vs[0].nrows, 2u);
    EXPECT_EQ(vs[1].uuid, 3u);
    EXPECT_EQ(vs[1].nrows, 0u);
    EXPECT_EQ(vs[1].first, 2u);
    EXPECT_EQ(vs[2].db_scn, 5u);
    EXPECT_EQ(vs[2].ex_scn, 6u);  // the first change expires at the second
    EXPECT_EQ(vs[3].db_scn, 6u);
    EXPECT_EQ(vs[3].ex_scn, kCur);
    // Inserted rows are sorted by row id within their record.
    std::vector<Row> at5 = {{Cell(90), Cell(90)}, {Cell(100), Cell(100)}, {Cell(11), Cell(10)}, {N, Cell(20)},
                            {Cell(3), Cell(30)}, {Cell(4), Cell(40)}};
    std::vector<Row> at6 = {{Cell(90), Cell(90)}, {Cell(100), Cell(100)}, {Cell(11), Cell(10)}, {N, Cell(20)},
                            {Cell(3), Cell(30)}};
    std::vector<Row> got5 = txntest::ReadPart(rel, 1, 5), got6 = txntest::ReadPart(rel, 1, 6);
    std::sort(got5.begin(), got5.end());
    std::sort(got6.begin(), got6.end());
    std::sort(at5.begin(), at5.end());
    std::sort(at6.begin(), at6.end());
    EXPECT_EQ(got5, at5);
    EXPECT_EQ(got6, at6);
    vxlmdl_rel_destroy(rel);
  });
}

TEST_F(TxnTest, AMessageOlderThanTheTablesNewestStopsChangeProcessing) {
  On(0, [] {
    vxlmdl_rel *rel = Table(404);
    vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
    Msg m1 = Message({{1, 8, 0, 1}}, {{Cell(5), Cell(10), Cell(2)}});
    EXPECT_EQ(Apply(rel, m1), 0);
    Msg m2 = Message({{1, 7, 0, 1}}, {{Cell(6), Cell(10), Cell(2)}});
    EXPECT_EQ(Apply(rel, m2), 0);
    vxlmdlqt_meta_t *meta = txntest::Meta(rel);
    EXPECT_EQ(meta->status_vxlmdlqt_meta, VXLMDLQT_META_STATUS_CP_ERROR);
    EXPECT_EQ(meta->cur_db_scn_vxlmdlqt_meta, 8u);
    EXPECT_NE(log.Text().find("Received changes that are in the past"), std::string::npos);
    // Later messages are read and ignored; the unit keeps its version of 8.
    Msg m3 = Message({{1, 9, 0, 1}}, {{Cell(7), Cell(10), Cell(2)}});
    EXPECT_EQ(Apply(rel, m3), 0);
    std::vector<Row> rows = txntest::ReadPart(rel, 1, 100);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (Row{Cell(5), Cell(10)}));
    vxlmdl_rel_destroy(rel);
  });
}

}  // namespace

}  // namespace colstore_transaction_rowid_test

// The column shapes a transaction table keeps of its stored data chunks: they follow every chunk
// that joins or leaves the table, and the change check answers through them as it would
// comparing every chunk.
#include <gtest/gtest.h>

#include "colstore/reads/query_metadata.h"
#include "support/log_capture.h"
#include "transaction_test_support.h"

namespace colstore_transaction_shape_test {

namespace {

using txntest::Cell;
using txntest::Col;
using txntest::Row;
using txntest::TxnTest;
using txntest::Version;

constexpr ub8 kCur = VXLMDLQ_EXP_SCN;
const Cell N = std::nullopt;

// A nullable value and the row id; change chunks add the change type.
const std::vector<Col> kTable = {Col{8, true}, Col{8, false}};
const std::vector<Col> kChange = {Col{8, true}, Col{8, false}, Col{1, false}};
const std::vector<Col> kDeletes = {Col{8, false}};

// Data chunks in every partition of the table.
ub8 StoredChunks(vxlmdl_rel *rel) {
  vxlmdl_rel_iter *it = nullptr;
  EXPECT_EQ(vxlmdl_cswriter_rel_iter_create(rel, &it), OK_VXLOCOT_RET);
  ub8 n = 0;
  vxlmdl_part *part = nullptr;
  while (vxlmdl_rel_iter_next(it, &part) == OK_VXLOCOT_RET && part != nullptr) {
    vxlmdl_part_iter pit;
    vxlmdl_part_iter_setup(part, &pit);
    vxlodl_cnk *c = nullptr;
    while (vxlmdl_part_iter_next(&pit, &c) == OK_VXLOCOT_RET && c != nullptr) n++;
  }
  vxlmdl_cswriter_rel_iter_destroy(it);
  return n;
}

// Unit 1: row ids 10 .. 40, values 1, NULL, 3, 4, current from 2.
void LoadCurrent(vxlmdl_rel *rel, const std::vector<Col> &cols = kTable) {
  std::vector<Row> rows = {
      {Cell(1), Cell(10)}, {N, Cell(20)}, {Cell(3), Cell(30)}, {Cell(4), Cell(40)}};
  if (cols.size() == 3)
    for (Row &r : rows) r.insert(r.begin(), Cell(0));
  txntest::AddLoaded(rel, 1, txntest::BuildData(cols, rows, 256), {{1, 0, 2, kCur, 0, 4}});
}

// Unit 2: row ids 50, 60 in columns cols, expired at 5 (the next collection drops the chunk).
void LoadExpired(vxlmdl_rel *rel, const std::vector<Col> &cols) {
  std::vector<Row> rows(2, Row(cols.size(), Cell(7)));
  rows[0].back() = Cell(50);
  rows[1].back() = Cell(60);
  txntest::AddLoaded(rel, 1, txntest::BuildData(cols, rows, 256), {{2, 0, 2, 5, 0, 2}});
}

TEST_F(TxnTest, TheShapeCountsEveryChunkThatJoinsOrLeavesTheTable) {
  On(0, [] {
    vxlmdl_rel *rel = txntest::MakeTable(701, 1);
    vxlmdlqt_meta_t *meta = txntest::Meta(rel);
    auto same = [&](const char *after) {
      SCOPED_TRACE(after);
      EXPECT_EQ(vxlmdlqt_shape_chunks(meta), StoredChunks(rel));
    };
    same("an empty table");
    LoadCurrent(rel);
    LoadExpired(rel, kTable);
    // Ten one-row units, three expired at 5: the collection rewrites the other seven.
    std::vector<Version> vs;
    for (ub4 i = 0; i < 10; i++) vs.push_back({10 + i, 0, 2, i < 3 ? 5 : kCur, i, 1});
    txntest::AddLoaded(rel, 1, txntest::BuildData(kTable, txntest::Seq(100, 10, 2), 256), vs);
    same("loads");
    ASSERT_EQ(vxlmdlqt_shape_chunks(meta), 3u);
    ASSERT_EQ(txntest::Apply(rel, {{1, 3, 0, 1}}, {{N, Cell(20), Cell(2)}}, kChange).status,
              VXLMDLQT_META_STATUS_OK);
    ASSERT_EQ(txntest::Apply(rel, {{1, 4, 0, 1}}, {{Cell(10)}}, kDeletes).status,
              VXLMDLQT_META_STATUS_OK);
    same("two messages");
    ASSERT_EQ(vxlmdlqt_shape_chunks(meta), 5u);
    // Drops the three pairs whose versions expired by 6 (the loaded unit 2, unit 1 as loaded and
    // as the first message left it) and adds the copy of the seven current units.
    vxlodl_gc_stats st = txntest::Collect(rel, 6, 6);
    ASSERT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    ASSERT_EQ(st.num_chunk_rem_vxlodl_gc_stats, 3u);
    same("a collection");
    ASSERT_EQ(vxlmdlqt_shape_chunks(meta), 3u);
    // Drops the pair the seven were copied from; compacts what is left.
    st = txntest::Collect(rel, 10, 10);
    ASSERT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    same("a second collection");
    EXPECT_EQ(txntest::ReadPart(rel, 1, 10).size(), 10u);
    EXPECT_EQ(meta->status_vxlmdlqt_meta, VXLMDLQT_META_STATUS_OK);
    vxlmdlq_rel_destroy(rel);
  });
}

// Stored chunks that disagree with a message, or among themselves for deletes (but for the widths
// of one kind, and for deletes the exponents of decimals: the versions take the finest), refuse it
// for as long as one of them is stored; once the collection has dropped it the message fits. NULL
// bits fit whatever the stored chunks' flags, in a value column and, where none of them is
// NULL, in the row ids.
TEST_F(TxnTest, TheCheckAnswersForTheChunksStoredAtTheTime) {
  On(0, [] {
    struct Case {
      const char *what;
      std::vector<Col> odd;  // the columns of a second, expired chunk
      bool collect;          // the odd chunk is dropped before the message
      bool deletes;
      std::vector<Col> change;
      const char *refusal;  // nullptr: applied
      ub8 times = 1;        // applied: the stored values as the new version holds them
    };
    const std::vector<Col> no_nulls = {Col{8, false}, Col{8, false}};
    const std::vector<Col> nullable_rid = {Col{8, true}, Col{8, true}, Col{1, false}};
    const char *kind = "a column of another kind, width, exponent or character set";
    const std::vector<Case> cases = {
        {"another exponent", {Col{8, true, -1}, Col{8, false}}, false, false, kChange, kind},
        {"another exponent, dropped",
         {Col{8, true, -1}, Col{8, false}},
         true,
         false,
         kChange,
         nullptr},
        {"another exponent, deletes",
         {Col{8, true, -1}, Col{8, false}},
         false,
         true,
         kDeletes,
         nullptr,
         10},
        {"another exponent, dropped, deletes",
         {Col{8, true, -1}, Col{8, false}},
         true,
         true,
         kDeletes,
         nullptr},
        // Integers and decimals of one kind are alike at any width.
        {"a 4-byte value", {Col{4, true}, Col{8, false}}, false, false, kChange, nullptr},
        {"a 4-byte value, deletes", {Col{4, true}, Col{8, false}}, false, true, kDeletes, nullptr},
        {"three columns",
         {Col{8, false}, Col{8, true}, Col{8, false}},
         false,
         false,
         kChange,
         "another column count than the stored rows'"},
        {"three columns, deletes",
         {Col{8, false}, Col{8, true}, Col{8, false}},
         false,
         true,
         kDeletes,
         "another column count than the stored rows'"},
        {"three columns, dropped",
         {Col{8, false}, Col{8, true}, Col{8, false}},
         true,
         false,
         kChange,
         nullptr},
        {"a value without NULL bits", no_nulls, false, false, kChange, nullptr},
        {"a value without NULL bits, deletes", no_nulls, false, true, kDeletes, nullptr},
        // Row ids flagged, none of them NULL: the versions keep the stored rows' flag.
        {"nullable row ids", kTable, false, false, nullable_rid, nullptr},
        {"nullable row ids, deletes", kTable, false, true, {Col{8, true}}, nullptr},
    };
    const std::vector<Row> before = {
        {Cell(1), Cell(10)}, {N, Cell(20)}, {Cell(3), Cell(30)}, {Cell(4), Cell(40)}};
    vxlocot_oid_t oid = 710;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      vxlmdl_rel *rel = txntest::MakeTable(oid++, 1);
      LoadCurrent(rel);
      LoadExpired(rel, c.odd);
      if (c.collect) {
        vxlodl_gc_stats st = txntest::Collect(rel, 6, 6);
        ASSERT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
        ASSERT_EQ(st.num_chunk_rem_vxlodl_gc_stats, 1u);  // the odd chunk
      }
      vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
      std::vector<Row> rows = {{N, Cell(30), Cell(2)}};
      if (c.deletes) rows = {{Cell(30)}};
      const vxlmdlqt_meta_status_t status =
          txntest::Apply(rel, {{1, 7, 0, 1}}, rows, c.change).status;
      // The next collection tells the host whether change processing goes on.
      vxlodl_cp_status_t cp = VXLODL_CP_STATUS_OK;
      if (c.refusal == nullptr) {
        EXPECT_EQ(status, VXLMDLQT_META_STATUS_OK) << log.Text();
        std::vector<Row> after = {
            {Cell(1 * c.times), Cell(10)}, {N, Cell(20)}, {Cell(4 * c.times), Cell(40)}};
        if (!c.deletes) after.insert(after.begin() + 2, Row{N, Cell(30)});
        EXPECT_EQ(txntest::ReadPart(rel, 1, 7), after);
      } else {
        EXPECT_EQ(status, VXLMDLQT_META_STATUS_CP_ERROR);
        EXPECT_NE(log.Text().find(std::string("refused: ") + c.refusal), std::string::npos)
            << log.Text();
        EXPECT_EQ(txntest::ReadPart(rel, 1, 7), before);
        cp = VXLODL_CP_STATUS_CP_ERR_STOPPED;
      }
      EXPECT_EQ(txntest::ReadPart(rel, 1, 6), before);
      EXPECT_EQ(txntest::Collect(rel, 7, 7).cp_status_vxlodl_gc_stats, cp);
      vxlmdlq_rel_destroy(rel);
    }
  });
}

// A table loaded without NULL bits in its value column takes a NULL there, keeps it in the new
// version, and takes later changes.
TEST_F(TxnTest, ANullIntoAColumnLoadedWithoutNullBitsIsApplied) {
  On(0, [] {
    vxlmdl_rel *rel = txntest::MakeTable(730, 1);
    const std::vector<Col> plain = {Col{8, false}, Col{8, false}};
    txntest::AddLoaded(rel, 1,
                       txntest::BuildData(plain, {{Cell(1), Cell(10)}, {Cell(2), Cell(20)}}, 256),
                       {{1, 0, 2, kCur, 0, 2}});
    ASSERT_EQ(txntest::Apply(rel, {{1, 7, 0, 1}}, {{N, Cell(20), Cell(2)}}, kChange).status,
              VXLMDLQT_META_STATUS_OK);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 7), (std::vector<Row>{{Cell(1), Cell(10)}, {N, Cell(20)}}));
    ASSERT_EQ(txntest::Apply(rel, {{1, 8, 0, 1}}, {{Cell(5), Cell(10), Cell(2)}},
                             {Col{8, false}, Col{8, false}, Col{1, false}})
                  .status,
              VXLMDLQT_META_STATUS_OK);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 8), (std::vector<Row>{{Cell(5), Cell(10)}, {N, Cell(20)}}));
    EXPECT_EQ(txntest::Meta(rel)->status_vxlmdlqt_meta, VXLMDLQT_META_STATUS_OK);
    vxlmdlq_rel_destroy(rel);
  });
}

}  // namespace

}  // namespace colstore_transaction_shape_test

// Changes by row id: merges, deletes, new units, snapshots and the order of
// messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "colstore/versions/transaction_copy.h"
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

const std::vector<Col> kDeletes = {Col{8, false}};
constexpr vxlmdlqt_meta_status_t kOk = VXLMDLQT_META_STATUS_OK;
constexpr vxlmdlqt_meta_status_t kRefused = VXLMDLQT_META_STATUS_CP_ERROR;

// Unit 1 of partition 1: row ids 10, 20, 30, 40, values 1, NULL, 3, 4, visible from 2.
vxlmdl_rel *Table(vxlocot_oid_t oid) {
  vxlmdl_rel *rel = txntest::MakeTable(oid, 1);
  std::vector<Row> rows = {
      {Cell(1), Cell(10)}, {N, Cell(20)}, {Cell(3), Cell(30)}, {Cell(4), Cell(40)}};
  txntest::AddLoaded(rel, 1, txntest::BuildData(kTable, rows, 256), {{1, 0, 2, kCur, 0, 4}});
  return rel;
}

TEST_F(TxnTest, UpdatesByRowIdReplaceRemoveInsertAndKeepNullBits) {
  On(0, [] {
    vxlmdl_rel *rel = Table(401);
    // Unsorted: replace 20 (with a value), remove 30, insert 5 (NULL) in front, append 50, replace
    // 40 with NULL.
    EXPECT_EQ(txntest::Apply(rel, {{1, 7, 0, 5}},
                             {{Cell(22), Cell(20), Cell(2)},
                              {Cell(0), Cell(30), Cell(1)},
                              {N, Cell(5), Cell(2)},
                              {Cell(55), Cell(50), Cell(2)},
                              {N, Cell(40), Cell(2)}},
                             kChange)
                  .status,
              kOk);
    std::vector<Row> before = {
        {Cell(1), Cell(10)}, {N, Cell(20)}, {Cell(3), Cell(30)}, {Cell(4), Cell(40)}};
    std::vector<Row> after = {{N, Cell(5)},
                              {Cell(1), Cell(10)},
                              {Cell(22), Cell(20)},
                              {N, Cell(40)},
                              {Cell(55), Cell(50)}};
    EXPECT_EQ(txntest::ReadPart(rel, 1, 6), before);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 7), after);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 100), after);
    EXPECT_EQ(txntest::Meta(rel)->cur_db_scn_vxlmdlqt_meta, 7u);
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(TxnTest, DeletesByRowIdKeepTheOrderOfTheRest) {
  On(0, [] {
    vxlmdl_rel *rel = Table(402);
    EXPECT_EQ(txntest::Apply(rel, {{1, 9, 0, 2}}, {{Cell(30)}, {Cell(10)}}, kDeletes).status, kOk);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 9), (std::vector<Row>{{N, Cell(20)}, {Cell(4), Cell(40)}}));
    EXPECT_EQ(txntest::ReadPart(rel, 1, 8).size(), 4u);
    // Deletes for a unit without a version delete nothing.
    vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
    EXPECT_EQ(txntest::Apply(rel, {{77, 10, 0, 1}}, {{Cell(20)}}, kDeletes).status, kOk);
    EXPECT_NE(log.Text().find("which has no version"), std::string::npos);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 10),
              (std::vector<Row>{{N, Cell(20)}, {Cell(4), Cell(40)}}));
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(TxnTest, NewUnitsZeroRowRecordsAndTwoChangesInOneMessage) {
  On(0, [] {
    vxlmdl_rel *rel = Table(403);
    // Unit 2 new with 2 rows; unit 3 new with 0 rows; unit 1 changed at 5, then again at 6.
    EXPECT_EQ(txntest::Apply(rel, {{2, 4, 0, 2}, {3, 4, 0, 0}, {1, 5, 0, 1}, {1, 6, 0, 1}},
                             {{Cell(100), Cell(100), Cell(2)},
                              {Cell(90), Cell(90), Cell(2)},
                              {Cell(11), Cell(10), Cell(2)},
                              {Cell(0), Cell(40), Cell(1)}},
                             kChange)
                  .status,
              kOk);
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
    std::vector<Row> at5 = {{Cell(90), Cell(90)}, {Cell(100), Cell(100)}, {Cell(11), Cell(10)},
                            {N, Cell(20)},        {Cell(3), Cell(30)},    {Cell(4), Cell(40)}};
    std::vector<Row> at6 = {{Cell(90), Cell(90)},
                            {Cell(100), Cell(100)},
                            {Cell(11), Cell(10)},
                            {N, Cell(20)},
                            {Cell(3), Cell(30)}};
    std::vector<Row> got5 = txntest::ReadPart(rel, 1, 5), got6 = txntest::ReadPart(rel, 1, 6);
    std::sort(got5.begin(), got5.end());
    std::sort(got6.begin(), got6.end());
    std::sort(at5.begin(), at5.end());
    std::sort(at6.begin(), at6.end());
    EXPECT_EQ(got5, at5);
    EXPECT_EQ(got6, at6);
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(TxnTest, AMessageOlderThanTheTablesNewestStopsChangeProcessing) {
  On(0, [] {
    vxlmdl_rel *rel = Table(404);
    vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
    EXPECT_EQ(txntest::Apply(rel, {{1, 8, 0, 1}}, {{Cell(5), Cell(10), Cell(2)}}, kChange).status,
              kOk);
    EXPECT_EQ(txntest::Apply(rel, {{1, 7, 0, 1}}, {{Cell(6), Cell(10), Cell(2)}}, kChange).status,
              kRefused);
    vxlmdlqt_meta_t *meta = txntest::Meta(rel);
    EXPECT_EQ(meta->cur_db_scn_vxlmdlqt_meta, 8u);
    EXPECT_NE(log.Text().find("Received changes that are in the past"), std::string::npos);
    // Later messages are read and ignored; the unit keeps its version of 8.
    txntest::Applied ignored =
        txntest::Apply(rel, {{1, 9, 0, 1}}, {{Cell(7), Cell(10), Cell(2)}}, kChange);
    EXPECT_EQ(ignored.status, kRefused);
    EXPECT_TRUE(ignored.versions.empty());
    std::vector<Row> rows = txntest::ReadPart(rel, 1, 100);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (Row{Cell(5), Cell(10)}));
    // The next collection tells the host that change processing has stopped.
    EXPECT_EQ(txntest::Collect(rel, 100, 100).cp_status_vxlodl_gc_stats,
              VXLODL_CP_STATUS_CP_ERR_STOPPED);
    vxlmdlq_rel_destroy(rel);
  });
}

// A value column loaded at several widths (each chunk in the narrowest width its values fit, NULL
// bits in some chunks only) takes changes by row id at any width of its kind, and deletes by row
// id reach units of every width: every stored row a change merges keeps its value, whatever the
// widths of its chunk and of the message, and the message's values keep theirs. The apply step
// alone refuses a value column of another exponent (the node rescales such a message to the stored
// exponent before it applies it) and row ids of another width, whole, the table as it was.
TEST_F(TxnTest, ValueColumnsOfEveryWidthTakeChangesByRowId) {
  On(0, [] {
    using Load = txntest::WidthLoad;
    struct Case {
      const char *what;
      std::vector<Load> loads;  // one unit each, row ids 1000 * i + 1 .. 3
      Col change;               // the message's value column; bytes 0: deletes only
      ub4 rid_bytes;
      const char *refusal;  // nullptr: applied
    };
    const std::vector<Load> up = {{1, true}, {2, false}, {4, false}, {8, false}};
    const std::vector<Load> down = {{8, false}, {4, true}, {2, false}, {1, false}};
    const char *other = "refused: a column of another kind, width, exponent or character set";
    const std::vector<Case> cases = {
        {"1, 2, 4, 8 bytes; 1-byte changes", up, Col{1, false}, 8, nullptr},
        {"1, 2, 4, 8 bytes; 4-byte changes", up, Col{4, true}, 8, nullptr},
        {"1, 2, 4, 8 bytes; 8-byte changes", up, Col{8, true}, 8, nullptr},
        {"8, 4, 2, 1 bytes; 1-byte changes", down, Col{1, true}, 8, nullptr},
        {"8, 4, 2, 1 bytes; 2-byte changes", down, Col{2, false}, 8, nullptr},
        {"8, 4, 2, 1 bytes; 8-byte changes", down, Col{8, false}, 8, nullptr},
        {"1, 2, 4, 8 bytes; deletes", up, Col{0}, 8, nullptr},
        {"8, 4, 2, 1 bytes; deletes", down, Col{0}, 8, nullptr},
        {"1, 8 bytes; 2-byte changes of another exponent",
         {{1, false}, {8, false}},
         Col{2, false, 2},
         8,
         other},
        {"8 bytes; 4-byte changes of another exponent", {{8, true}}, Col{4, true, -1}, 8, other},
        {"1, 8 bytes; 4-byte row ids", {{1, false}, {8, false}}, Col{1, false}, 4, other},
        {"1, 8 bytes; deletes of 4-byte row ids",
         {{1, false}, {8, false}},
         Col{0},
         4,
         "refused: row ids of another kind or width"},
    };
    auto lo = txntest::WidthMin;
    auto hi = txntest::WidthMax;
    auto cell = txntest::CellOf;
    vxlocot_oid_t oid = 430;
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      vxlmdl_rel *rel = txntest::MakeTable(oid++, 1);
      auto want = txntest::LoadWidths(
          rel, c.loads,
          [](ub8 rid, Cell v) {
            return Row{v, Cell(rid)};
          },
          [](Col v) {
            return std::vector<Col>{v, Col{8, false}};
          });
      const auto before = want;
      // In every unit: its first row replaced by the message width's lowest value, its second
      // deleted, its third kept as stored, a new row of the highest value (or a NULL); deletes
      // only remove the second.
      const bool deletes = c.change.bytes == 0;
      std::vector<Row> rows;
      txntest::Records recs;
      auto change = [&](ub8 rid, vxlodl_row_change t, std::optional<sb8> v) {
        if (deletes)
          rows.push_back({Cell(rid)});
        else
          rows.push_back({cell(v), Cell(rid), Cell(static_cast<ub1>(t))});
        want.erase(
            std::remove_if(want.begin(), want.end(), [&](const auto &w) { return w.first == rid; }),
            want.end());
        if (t != delete_vxlodl_row_change) want.emplace_back(rid, v);
      };
      const ub4 m = c.change.bytes;
      for (ub4 i = 0; i < c.loads.size(); i++) {
        if (!deletes) change(1000 * i + 1, replace_vxlodl_row_change, lo(m));
        change(1000 * i + 2, delete_vxlodl_row_change, 0);
        if (!deletes)
          change(1000 * i + 4, insert_vxlodl_row_change,
                 c.change.nullable ? std::nullopt : std::optional<sb8>(hi(m)));
        recs.push_back({i + 1, 5, 0, deletes ? 1u : 3u});
      }
      std::sort(want.begin(), want.end());
      vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
      const std::vector<Col> shape =
          deletes ? std::vector<Col>{Col{c.rid_bytes, false}}
                  : std::vector<Col>{c.change, Col{c.rid_bytes, false}, Col{1, false}};
      const txntest::Applied applied =
          txntest::Apply(rel, recs, rows, shape, txntest::By::kRowId, 4096);
      if (c.refusal == nullptr) {
        EXPECT_EQ(applied.status, kOk) << log.Text();
        EXPECT_EQ(txntest::ValuesOf(rel, 100, 1, 0), want);
      } else {
        EXPECT_EQ(applied.status, kRefused);
        EXPECT_NE(log.Text().find(c.refusal), std::string::npos) << log.Text();
        EXPECT_EQ(txntest::ValuesOf(rel, 100, 1, 0), before);
      }
      EXPECT_EQ(txntest::ValuesOf(rel, 4, 1, 0), before);
      vxlmdlq_rel_destroy(rel);
    }
  });
}

// NULL bits are the chunk's own, so a change without them merges into a unit that has them (and
// the other way round), every NULL bit kept.
TEST_F(TxnTest, ChangesOfOtherNullFlagsMerge) {
  On(0, [] {
    std::vector<Row> before = {
        {Cell(1), Cell(10)}, {N, Cell(20)}, {Cell(3), Cell(30)}, {Cell(4), Cell(40)}};
    {
      vxlmdl_rel *rel = Table(406);
      EXPECT_EQ(txntest::Apply(rel, {{1, 7, 0, 2}},
                               {{Cell(22), Cell(20), Cell(2)}, {Cell(5), Cell(5), Cell(0)}},
                               {Col{8, false}, Col{8, false}, Col{1, false}})
                    .status,
                kOk);
      EXPECT_EQ(txntest::ReadPart(rel, 1, 6), before);
      EXPECT_EQ(txntest::ReadPart(rel, 1, 7), (std::vector<Row>{{Cell(5), Cell(5)},
                                                                {Cell(1), Cell(10)},
                                                                {Cell(22), Cell(20)},
                                                                {Cell(3), Cell(30)},
                                                                {Cell(4), Cell(40)}}));
      // A later change with NULL bits merges into the version made without them.
      EXPECT_EQ(txntest::Apply(rel, {{1, 8, 0, 1}}, {{N, Cell(30), Cell(2)}}, kChange).status, kOk);
      EXPECT_EQ(txntest::ReadPart(rel, 1, 8), (std::vector<Row>{{Cell(5), Cell(5)},
                                                                {Cell(1), Cell(10)},
                                                                {Cell(22), Cell(20)},
                                                                {N, Cell(30)},
                                                                {Cell(4), Cell(40)}}));
      vxlmdlq_rel_destroy(rel);
    }
  });
}

// Each change applies to the stored row it names: a delete of a row id that is not stored
// changes nothing (also in a unit without a version, and twice), and the deletes after it
// still apply; an insert naming a stored row replaces it.
TEST_F(TxnTest, ChangesApplyToTheRowsTheyNameAndDeletesOfAbsentRowsChangeNothing) {
  On(0, [] {
    std::vector<Row> before = {
        {Cell(1), Cell(10)}, {N, Cell(20)}, {Cell(3), Cell(30)}, {Cell(4), Cell(40)}};
    vxlmdl_rel *rel = Table(407);
    EXPECT_EQ(
        txntest::Apply(rel, {{1, 5, 0, 3}}, {{Cell(10)}, {Cell(15)}, {Cell(30)}}, kDeletes).status,
        kOk);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 5), (std::vector<Row>{{N, Cell(20)}, {Cell(4), Cell(40)}}));
    EXPECT_EQ(txntest::Apply(rel, {{1, 6, 0, 2}}, {{Cell(3)}, {Cell(40)}}, kDeletes).status, kOk);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 6), (std::vector<Row>{{N, Cell(20)}}));
    for (ub8 scn : {7, 8}) {
      EXPECT_EQ(
          txntest::Apply(rel, {{1, scn, 0, 1}, {9, scn, 0, 1}},
                         {{Cell(7), Cell(25), Cell(1)}, {Cell(7), Cell(90), Cell(1)}}, kChange)
              .status,
          kOk);
      EXPECT_EQ(txntest::ReadPart(rel, 1, scn), (std::vector<Row>{{N, Cell(20)}}));
    }
    EXPECT_EQ(txntest::Apply(rel, {{1, 9, 0, 1}}, {{Cell(2), Cell(20), Cell(0)}}, kChange).status,
              kOk);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 9), (std::vector<Row>{{Cell(2), Cell(20)}}));
    vxlmdlq_rel_destroy(rel);
  });
}

// Messages that do not fit are refused before anything of them is applied: a change type that
// is none of the three, a row id named twice, an unknown change in the second record.
TEST_F(TxnTest, MessagesThatDoNotFitAreRefusedWhole) {
  On(0, [] {
    struct Case {
      const char *line;  // what the log says of it
      txntest::Records recs;
      std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"refused: an unknown change type",
         {{1, 5, 0, 1}, {1, 6, 0, 1}},
         {{Cell(9), Cell(10), Cell(2)}, {Cell(0), Cell(20), Cell(7)}}},
        {"refused: an unknown change type", {{1, 5, 0, 1}}, {{Cell(0), Cell(20), Cell(255)}}},
        {"refused: a row id named twice",
         {{1, 5, 0, 2}},
         {{Cell(9), Cell(10), Cell(2)}, {Cell(8), Cell(10), Cell(2)}}},
        {"Received changes that are in the past",
         {{1, 6, 0, 1}, {1, 5, 0, 1}},
         {{Cell(9), Cell(10), Cell(2)}, {Cell(8), Cell(20), Cell(2)}}},
    };
    vxlocot_oid_t oid = 410;
    std::vector<Row> before = {
        {Cell(1), Cell(10)}, {N, Cell(20)}, {Cell(3), Cell(30)}, {Cell(4), Cell(40)}};
    for (const Case &c : cases) {
      SCOPED_TRACE(c.line);
      vxlmdl_rel *rel = Table(oid++);
      vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
      EXPECT_EQ(txntest::Apply(rel, c.recs, c.rows, kChange).status, kRefused);
      EXPECT_NE(log.Text().find(c.line), std::string::npos) << log.Text();
      EXPECT_EQ(txntest::ReadPart(rel, 1, 100), before);
      EXPECT_EQ(txntest::Collect(rel, 100, 100).cp_status_vxlodl_gc_stats,
                VXLODL_CP_STATUS_CP_ERR_STOPPED);
      vxlmdlq_rel_destroy(rel);
    }
  });
}

// A version row goes in vector by vector: each value lands in row uu of its vector (a buffer
// taken when the last is full) and sets that vector's row counts, while the chunk's own row
// count, which publishes the row, is left to the caller.
TEST_F(TxnTest, AVectorValueOfAnUpdateUnitChunkLandsInItsRowAndSetsTheVectorsCounts) {
  On(0, [] {
    vxlodlma_t ma;
    vxlodl_cnk *uu = nullptr;
    ASSERT_EQ(vxlmdlqt_meta_uucnk_create(&uu, nullptr, &ma), VXLMDLQOK);
    vxlodl_vec *ids = uu->vecs_vxlodl_cnk[VXLMDLQT_UUREL_UU_ID_IDX];
    vxlodl_vec *lp = uu->vecs_vxlodl_cnk[VXLMDLQT_UUREL_LPID_IDX];
    // 128 ub8 values fill a 1 KiB buffer: rows 0, 127, 128 and 300 reach into a third one, and
    // row 700 (past rows never written) into a sixth.
    for (ub4 row : {0u, 127u, 128u, 300u, 700u}) {
      SCOPED_TRACE(row);
      const ub8 id = 1000 + row;
      const ub2 lpid = static_cast<ub2>(row % 7);
      ASSERT_EQ(vxlmdlqt_uuvec_add(uu, VXLMDLQT_UUREL_UU_ID_IDX, row, &id, &ma), VXLMDLQOK);
      ASSERT_EQ(vxlmdlqt_uuvec_add(uu, VXLMDLQT_UUREL_LPID_IDX, row, &lpid, &ma), VXLMDLQOK);
      EXPECT_EQ(*static_cast<ub8 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_UU_ID_IDX, row)), id);
      EXPECT_EQ(*static_cast<ub2 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_LPID_IDX, row)), lpid);
      EXPECT_EQ(ids->nprows_vxlodl_vec, row + 1);
      EXPECT_EQ(ids->nlrows_vxlodl_vec, row + 1);
      EXPECT_EQ(lp->nprows_vxlodl_vec, row + 1);
      EXPECT_EQ(uu->nrow_vxlodl_cnk, 0u);
    }
    EXPECT_EQ(ids->nbuf_vxlodl_vec, 6u);
    EXPECT_EQ(lp->nbuf_vxlodl_vec, 2u);  // 512 ub2 values a buffer
    const ub8 x = 1;
    EXPECT_EQ(vxlmdlqt_uuvec_add(uu, VXLMDLQT_UUREL_NVEC, 0, &x, &ma), VXLMDLQERRBADPARAM);
    vxlodl_cnk_destroy(uu, &VXLMRTM_DLCOMMON_CTX);

    // Whole rows through the append, across the buffers of every vector, read back as written.
    ASSERT_EQ(vxlmdlqt_meta_uucnk_create(&uu, nullptr, &ma), VXLMDLQOK);
    std::vector<Version> want;
    for (ub4 r = 0; r < 600; r++) {
      want.push_back(
          {r * 3 + 1, static_cast<ub2>(r % 5), 10 + r, r % 2 ? kCur : 20 + r, r * 4, r % 9});
      const Version &v = want.back();
      ASSERT_EQ(
          vxlmdlqt_meta_uucnk_append(uu, &ma, v.uuid, v.lpid, v.db_scn, v.ex_scn, v.first, v.nrows),
          static_cast<sb4>(r));
    }
    EXPECT_EQ(uu->nrow_vxlodl_cnk, 600u);
    for (ub4 v = 0; v < VXLMDLQT_UUREL_NVEC; v++)
      EXPECT_EQ(uu->vecs_vxlodl_cnk[v]->nprows_vxlodl_vec, 600u);
    const std::vector<Version> got = txntest::Versions(uu);
    ASSERT_EQ(got.size(), want.size());
    for (size_t r = 0; r < got.size(); r++) {
      EXPECT_EQ(std::tie(got[r].uuid, got[r].lpid, got[r].db_scn, got[r].ex_scn, got[r].first,
                         got[r].nrows),
                std::tie(want[r].uuid, want[r].lpid, want[r].db_scn, want[r].ex_scn, want[r].first,
                         want[r].nrows))
          << "row " << r;
    }
    vxlodl_cnk_destroy(uu, &VXLMRTM_DLCOMMON_CTX);
  });
}

// The temporary arrays of a change chunk: row images with NULL bits, the row id and the change
// type, as the copy helpers and the log see them.
TEST_F(TxnTest, TemporaryRowsCopyWithTheirNullBitsSkippingListedRowsAndLogTheirValues) {
  On(0, [] {
    const std::vector<Col> shape = {Col{8, true}, Col{4, false}, Col{1, false}};
    const ub8 minus5 = static_cast<ub8>(-5);
    std::vector<Row> rows;
    for (ub4 r = 0; r < 20; r++)
      rows.push_back({r % 3 == 1 ? N : Cell(r == 0 ? minus5 : r * 10),
                      Cell(r == 0 ? 0xFFFFFFFFu : r), Cell(r % 2 + 1)});
    vxlodl_cnk *cnk = txntest::BuildData(shape, rows, 64);  // buffers of 7, 16 and 64 rows
    ASSERT_NE(cnk, nullptr);
    vxlmdlqt_tmp_t in, out;
    ASSERT_EQ(vxlmdlqt_tmp_create(&in, cnk, 3, 20), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdlqt_tmp_create(&out, cnk, 3, 20), OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdlqt_meta__copy_cnk_to_tmp(cnk, 0, 20, nullptr, 0, &in, 0), 20u);
    // Rows 3 .. 17 without 4, 9 and 10, written from temporary row 2 on.
    const ub4 skip[] = {4, 9, 10};
    out.data[0][0] = 0xAB;
    EXPECT_EQ(vxlmdlqt_meta__copy_tmp_to_tmp(in.data, in.nullbv, cnk, 3, 15, skip, 3, out.data,
                                             out.nullbv, 2),
              12u);
    std::vector<ub4> kept;
    for (ub4 r = 3; r < 18; r++)
      if (r != 4 && r != 9 && r != 10) kept.push_back(r);
    for (size_t i = 0; i < kept.size(); i++) {
      const ub4 o = static_cast<ub4>(i + 2), r = kept[i];
      SCOPED_TRACE(r);
      EXPECT_EQ(vxlmdlqt_tmp_is_null(&out, 0, o), !rows[r][0].has_value());
      if (rows[r][0].has_value()) {
        ub8 x;
        memcpy(&x, vxlmdlqt_tmp_row(&out, 0, o), 8);
        EXPECT_EQ(x, *rows[r][0]);
      }
      ub4 y;
      memcpy(&y, vxlmdlqt_tmp_row(&out, 1, o), 4);
      EXPECT_EQ(y, *rows[r][1]);
      EXPECT_EQ(*vxlmdlqt_tmp_row(&out, 2, o), *rows[r][2]);
    }
    EXPECT_EQ(out.data[0][0], 0xAB);  // rows before out_start untouched
    // A NULL bit is cleared for a row that is not NULL (row 5 over the earlier 4 of another copy).
    vxlmdlqt_tmp_set_null(&out, 0, 0, true);
    EXPECT_EQ(vxlmdlqt_meta__copy_tmp_to_tmp(in.data, in.nullbv, cnk, 5, 1, nullptr, 0, out.data,
                                             out.nullbv, 0),
              1u);
    EXPECT_FALSE(vxlmdlqt_tmp_is_null(&out, 0, 0));

    {
      vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_NOTE);
      vxlmdlqt_meta_print_tmp_data_vec(in.data, 3, cnk);
      const std::string &text = log.Text();
      // Values read into a zeroed 8-byte number: the 8-byte -5 stays negative, the 4-byte all
      // ones does not; a NULL row shows what its slot holds.
      const char *lines[] = {"Vector 0:", "-5", "Vector 1:", "4294967295", "Vector 2:"};
      size_t at = 0;
      for (const char *l : lines) {
        at = text.find(l, at);
        EXPECT_NE(at, std::string::npos) << l << " in:\n" << text;
        if (at == std::string::npos) break;
      }
      EXPECT_EQ(vxltest::Occurrences(text, "Vector "), 3u);
      EXPECT_EQ(vxltest::Occurrences(text, "Vector 3:"), 0u);
    }
    vxlmdlqt_tmp_destroy(&in);
    vxlmdlqt_tmp_destroy(&out);
    vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
  });
}

// Values widen to the table's width keeping their value: integers by their sign, decimals of 16
// or 32 bytes as signed base-10^9 limbs, least significant first (what a scaled integer's bytes,
// or a shorter limb run's, are not), dictionary codes unsigned but the all-ones NULL record, which
// stays all ones, padded slots by their bytes (a last byte of 0xFF is no sign).
TEST(WidenValue, KeepsTheValueOfEveryKind) {
  using K = vxlmdlqt_widen_kind;
  // The bytes of n as `limbs` signed base-10^9 limbs, each with n's sign.
  auto limbs = [](__int128 n, int count) {
    std::vector<ub1> out(4 * count);
    const bool neg = n < 0;
    unsigned __int128 m = neg ? -static_cast<unsigned __int128>(n) : n;
    for (int i = 0; i < count; i++, m /= 1000000000u) {
      const sb4 limb = static_cast<sb4>(m % 1000000000u) * (neg ? -1 : 1);
      memcpy(out.data() + 4 * i, &limb, 4);
    }
    return out;
  };
  auto integer = [](sb8 v, ub4 bytes) {
    std::vector<ub1> out(bytes);
    memcpy(out.data(), &v, bytes);
    return out;
  };
  const __int128 e27 = static_cast<__int128>(1000000000000000000) * 1000000000;
  struct Case {
    const char *what;
    K kind;
    std::vector<ub1> src;
    std::vector<ub1> want;
  };
  const std::vector<Case> cases = {
      {"signed 4 to 8", K::kSigned, integer(-5, 4), integer(-5, 8)},
      {"unsigned 4 to 8", K::kUnsigned, integer(0xFFFFFFFF, 4), integer(0xFFFFFFFF, 8)},
      {"decimal 4 to 8", K::kDecimal, integer(-123456, 4), integer(-123456, 8)},
      {"decimal 8 to 16, negative", K::kDecimal, integer(-98765432109876, 8),
       limbs(-98765432109876, 4)},
      {"decimal 8 to 16, past 31 bits", K::kDecimal, integer(5000000000, 8), limbs(5000000000, 4)},
      {"decimal 8 to 16, the 8-byte minimum", K::kDecimal, integer(INT64_MIN, 8),
       limbs(INT64_MIN, 4)},
      {"decimal 2 to 32", K::kDecimal, integer(-300, 2), limbs(-300, 8)},
      {"decimal 16 to 32, a top limb", K::kDecimal, limbs(-(3 * e27 + 17), 4),
       limbs(-(3 * e27 + 17), 8)},
      {"dictionary code 2 to 4, high bit set", K::kDictCode, integer(0x9C40, 2),
       integer(0x9C40, 4)},
      {"dictionary code 1 to 2, the NULL record", K::kDictCode, integer(0xFF, 1),
       integer(0xFFFF, 2)},
      {"dictionary code 2 to 8, the NULL record", K::kDictCode, integer(0xFFFF, 2), integer(-1, 8)},
      {"dictionary code 1 to 4, 0xFE", K::kDictCode, integer(0xFE, 1), integer(0xFE, 4)},
      {"padded slot 2+3 to 2+6, a byte of 0xFF last",
       K::kPadded,
       {3, 0, 'a', 'b', 0xFF},
       {3, 0, 'a', 'b', 0xFF, 0, 0, 0}},
      {"padded slot 2+2 to 2+4, the NULL length",
       K::kPadded,
       {0xFF, 0xFF, 0, 0},
       {0xFF, 0xFF, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ub1> got(c.want.size(), 0xAB);
    vxlmdlqt_widen_value(got.data(), static_cast<ub4>(got.size()), c.src.data(),
                         static_cast<ub4>(c.src.size()), c.kind);
    EXPECT_EQ(got, c.want);
  }
}

// A decimal of any width moved by powers of ten: exact, both signs, each width's bounds (the
// minimum of a scaled integer, its NULL value, held by no value), limbs into integers and back.
TEST(DecimalMoved, KeepsTheValueOrRefuses) {
  // The bytes of the decimal digits `digits` (with a sign) as `count` base-10^9 limbs.
  auto limbs = [](std::string digits, int count) {
    const bool neg = digits[0] == '-';
    if (neg) digits.erase(0, 1);
    std::vector<ub1> out(4 * count, 0);
    for (int i = 0; i < count && !digits.empty(); i++) {
      const size_t at = digits.size() > 9 ? digits.size() - 9 : 0;
      const sb4 limb = static_cast<sb4>(std::stol(digits.substr(at))) * (neg ? -1 : 1);
      memcpy(out.data() + 4 * i, &limb, 4);
      digits.erase(at);
    }
    return out;
  };
  auto integer = [](sb8 v, ub4 bytes) {
    std::vector<ub1> out(bytes);
    memcpy(out.data(), &v, bytes);
    return out;
  };
  const std::string e71 = "1" + std::string(71, '0');
  struct Case {
    const char *what;
    std::vector<ub1> src;
    sb4 shift;
    std::vector<ub1> want;  // empty: refused
    ub4 width;              // of the destination when refused
  };
  const std::vector<Case> cases = {
      {"8 bytes up by 2, negative", integer(-123456, 8), 2, integer(-12345600, 8), 0},
      {"1 byte past its width", integer(127, 1), 1, {}, 1},
      {"1 byte into 2", integer(127, 1), 1, integer(1270, 2), 0},
      {"-127 into 2 bytes", integer(-127, 1), 1, integer(-1270, 2), 0},
      {"the 8-byte maximum past 8 bytes", integer(INT64_MAX, 8), 1, {}, 8},
      {"the 8-byte maximum into limbs", integer(INT64_MAX, 8), 1, limbs("92233720368547758070", 4),
       0},
      {"the 8-byte minimum is no value", integer(INT64_MIN, 8), 0, {}, 8},
      {"the 8-byte minimum into limbs", integer(INT64_MIN, 8), 0, limbs("-9223372036854775808", 4),
       0},
      {"down by 2, exact", integer(-1500, 8), -2, integer(-15, 8), 0},
      {"down by 2, not exact", integer(1501, 8), -2, {}, 8},
      {"16 bytes full, up by 1", limbs("-" + std::string(36, '9'), 4), 1, {}, 16},
      {"16 bytes full, up by 1 into 32", limbs("-" + std::string(36, '9'), 4), 1,
       limbs("-" + std::string(36, '9') + "0", 8), 0},
      {"16 bytes down by 1, exact", limbs("123456789012345678901234567890", 4), -1,
       limbs("12345678901234567890123456789", 4), 0},
      {"16 bytes down by 2, not exact", limbs("123456789012345678901234567890", 4), -2, {}, 16},
      {"32 bytes full, up by 1", limbs(e71, 8), 1, {}, 32},
      {"32 bytes down by 71 into 1 byte", limbs(e71, 8), -71, integer(1, 1), 0},
      {"limbs into 2 bytes", limbs("-5", 8), 3, integer(-5000, 2), 0},
      {"limbs past 1 byte", limbs("-5", 8), 3, {}, 1},
      {"zero by 72", limbs("0", 8), 72, limbs("0", 8), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const ub4 b = c.want.empty() ? c.width : static_cast<ub4>(c.want.size());
    std::vector<ub1> got(b, 0xAB);
    const bool ok = vxlmdlqt_decimal_moved(got.data(), b, c.src.data(),
                                           static_cast<ub4>(c.src.size()), c.shift);
    EXPECT_EQ(ok, !c.want.empty());
    EXPECT_EQ(got, c.want.empty() ? std::vector<ub1>(b, 0xAB) : c.want);
  }
}

// Padded slots behind lengths of another width: the length rewritten in the destination's width
// (all ones, a NULL, as all ones), the value bytes copied, the rest 0, also into a slot that is
// narrower as a whole but holds as many value bytes; and the fewest length bytes for a slot.
TEST(WidenValue, SlotsBehindLengthsOfAnotherWidth) {
  struct Case {
    const char *what;
    ub4 src_lw, dst_lw;
    std::vector<ub1> src, want;
  };
  const std::vector<Case> cases = {
      {"1 to 2, a value", 1, 2, {2, 'a', 'b', 0}, {2, 0, 'a', 'b', 0, 0}},
      {"2 to 1, a value, as many value bytes", 2, 1, {3, 0, 'x', 'y', 'z'}, {3, 'x', 'y', 'z'}},
      {"1 to 4, the NULL length", 1, 4, {0xFF, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}},
      {"4 to 1, the NULL length", 4, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0}, {0xFF, 0, 0}},
      {"2 to 8, the empty value", 2, 8, {0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"4 to 2, a length past the value bytes kept to them", 4, 2, {9, 0, 0, 0, 'q'}, {1, 0, 'q'}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ub1> got(c.want.size(), 0xAB);
    vxlmdlqt_widen_value(got.data(), static_cast<ub4>(got.size()), c.src.data(),
                         static_cast<ub4>(c.src.size()), vxlmdlqt_widen_kind::kPadded, c.dst_lw,
                         c.src_lw);
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(vxlmdlqt_slot_length_width_for(0), 1u);
  EXPECT_EQ(vxlmdlqt_slot_length_width_for(254), 1u);
  EXPECT_EQ(vxlmdlqt_slot_length_width_for(255), 2u);  // 0xFF would read as NULL
  EXPECT_EQ(vxlmdlqt_slot_length_width_for(65534), 2u);
  EXPECT_EQ(vxlmdlqt_slot_length_width_for(65535), 4u);
}

// Dictionary records whose code and subcode widen apart (the subcode bytes given on each side):
// each part keeps its value, a missing subcode reads as 0, the all-ones NULL record stays all ones.
TEST(WidenValue, RecordsOfAnotherLayout) {
  struct Case {
    const char *what;
    ub4 src_sub, dst_sub;
    std::vector<ub1> src, want;
  };
  const std::vector<Case> cases = {
      {"2_1 to 4_1", 1, 1, {0x34, 0x92, 7}, {0x34, 0x92, 0, 0, 7}},
      {"1_1 to 2_2", 1, 2, {0xFE, 0x80}, {0xFE, 0, 0x80, 0}},
      {"2_0 to 2_1, the subcode 0", 0, 1, {0x05, 0x01}, {0x05, 0x01, 0}},
      {"2_0 to 4_2, the NULL record", 0, 2, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"1_1 to 8_4, the NULL record", 1, 4, {0xFF, 0xFF}, std::vector<ub1>(12, 0xFF)},
      {"1_1 to 2_2, a subcode of all ones with another code", 1, 2, {4, 0xFF}, {4, 0, 0xFF, 0xFF}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ub1> got(c.want.size(), 0xAB);
    vxlmdlqt_widen_value(got.data(), static_cast<ub4>(got.size()), c.src.data(),
                         static_cast<ub4>(c.src.size()), vxlmdlqt_widen_kind::kDictCode, c.dst_sub,
                         c.src_sub);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace

}  // namespace colstore_transaction_rowid_test

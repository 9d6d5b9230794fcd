#include "colstore/versions/transaction_meta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "colstore/reads/query_metadata.h"
#include "support/log_capture.h"
#include "transaction_test_support.h"

namespace colstore_transaction_meta_test {

namespace {

using dltest::NodeTest;
using txntest::Cell;
using txntest::Col;
using txntest::Row;
using txntest::Version;

constexpr ub8 kCur = VXLMDLQ_EXP_SCN;

using txntest::TxnTest;

using txntest::Occurrences;
using txntest::Seq;

TEST(TxnVisibility, ASnapshotSeesAVersionFromItsDbScnUntilItsExScn) {
  struct Case {
    ub8 scn, db, ex;
    bool seen;
  } cases[] = {{9, 10, 20, false},  {10, 10, 20, true},   {19, 10, 20, true},
               {20, 10, 20, false}, {10, 10, kCur, true}, {kCur - 1, 10, kCur, true},
               {9, 10, kCur, false}};
  for (const Case &c : cases)
    EXPECT_EQ(vxlmdlqt_is_blk_valid(c.scn, c.db, c.ex) != FALSE, c.seen)
        << c.scn << " " << c.db << " " << c.ex;
}

TEST_F(TxnTest, WindowsShowOnlyVisibleUnitsAndCountTheRowsSkipped) {
  On(0, [] {
    // Units: [0,3) invisible, [3,5) invisible, [5,9) visible, [9,10) invisible, [10,12) visible.
    vxlodl_cnk *d = txntest::BuildData({Col{}}, Seq(0, 12));
    vxlodl_cnk *uu = txntest::BuildUu(d, {{1, 0, 30, kCur, 0, 3},
                                          {2, 0, 5, 15, 3, 2},
                                          {3, 0, 5, kCur, 5, 4},
                                          {4, 0, 5, 15, 9, 1},
                                          {5, 0, 20, kCur, 10, 2}});
    std::vector<txntest::Window> wins;
    std::vector<Row> rows = txntest::ReadUu(uu, 25, &wins);
    ASSERT_EQ(wins.size(), 2u);
    EXPECT_EQ(wins[0].start_rid, 0u);
    EXPECT_EQ(wins[0].invalid, 5u);
    EXPECT_EQ(wins[0].nrows, 4u);
    EXPECT_EQ(wins[1].start_rid, 9u);
    EXPECT_EQ(wins[1].invalid, 1u);
    EXPECT_EQ(wins[1].nrows, 2u);
    std::vector<Row> want = Seq(5, 4);
    for (const Row &r : Seq(10, 2)) want.push_back(r);
    EXPECT_EQ(rows, want);
    // Snapshot 10 sees units 2, 3 and 4 as one window.
    wins.clear();
    EXPECT_EQ(txntest::ReadUu(uu, 10, &wins), Seq(3, 7));
    ASSERT_EQ(wins.size(), 1u);
    EXPECT_EQ(wins[0].invalid, 3u);
    // No visible unit: the chunk is passed over.
    EXPECT_TRUE(txntest::ReadUu(uu, 4).empty());
    vxlodl_cnk_destroy(uu, &VXLMRTM_DLCOMMON_CTX);
    vxlodl_cnk_destroy(d, &VXLMRTM_DLCOMMON_CTX);
  });
}

TEST_F(TxnTest, ASkipAcrossBufferBoundariesLandsOnTheRightRowAndNullBit) {
  On(0, [] {
    // 8-byte nullable rows: 126 a 1 KiB buffer (not 128); a 4-byte plain column beside it.
    std::vector<Row> rows;
    for (ub4 r = 0; r < 600; r++) rows.push_back({r % 7 == 0 ? Cell() : Cell(r), Cell(r + 5000)});
    vxlodl_cnk *d = txntest::BuildData({Col{8, true}, Col{4, false}}, rows);
    for (ub4 skip : {125u, 126u, 127u, 253u, 300u, 590u}) {
      vxlodl_cnk *uu =
          txntest::BuildUu(d, {{1, 0, 50, kCur, 0, skip}, {2, 0, 1, kCur, skip, 600 - skip}});
      std::vector<txntest::Window> wins;
      std::vector<Row> got = txntest::ReadUu(uu, 10, &wins, 64);
      ASSERT_FALSE(wins.empty());
      EXPECT_EQ(wins[0].invalid, skip);
      std::vector<Row> want(rows.begin() + skip, rows.end());
      EXPECT_EQ(got, want) << "skip " << skip;
      vxlodl_cnk_destroy(uu, &VXLMRTM_DLCOMMON_CTX);
    }
    vxlodl_cnk_destroy(d, &VXLMRTM_DLCOMMON_CTX);
  });
}

TEST_F(TxnTest, MaxRowsCountsVisibleUnitsOnly) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] {
    rel = txntest::MakeTable(301, 1);
    txntest::AddLoaded(rel, 1, txntest::BuildData({Col{}}, Seq(0, 10)),
                       {{1, 0, 1, kCur, 0, 6}, {2, 0, 1, 5, 6, 4}});
    txntest::AddLoaded(rel, 2, txntest::BuildData({Col{}}, Seq(0, 7)), {{3, 0, 8, kCur, 0, 7}});
  });
  On(1, [&] {
    auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
    // snapshot, rows of the largest partition, rows of both together
    for (auto [scn, want, all] :
         std::vector<std::tuple<ub8, sb4, ub8>>{{3, 10, 10}, {6, 6, 6}, {9, 7, 13}, {0, 0, 0}}) {
      vxlmdlq_tkm_t *tkm = nullptr;
      ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, scn, 0, nullptr), VXLMDLQOK);
      sb4 got = -1;
      vxlmdlq_tkm_get_max_part_rows(tkm, &got);
      EXPECT_EQ(got, want) << "scn " << scn;
      ub8 got_all = ~0ull;
      EXPECT_EQ(vxlmdlq_tkm_get_rel_rows(tkm, &got_all), VXLMDLQOK);
      EXPECT_EQ(got_all, all) << "scn " << scn;
      vxlmdl_part *part = nullptr;
      EXPECT_EQ(vxlmdlq_tkm_get_part(tkm, 2, &part), VXLMDLQOK);
      EXPECT_NE(part, nullptr);
      vxlmdlq_meta_destroy_tkm(meta, tkm);
    }
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

using txntest::VerPacket;

TEST_F(TxnTest, LoadedChangeRecordsBecomeVersionsInRowOrder) {
  On(0, [] {
    std::vector<ub1> p = VerPacket({{41, 7, 0, 3}, {42, 8, 1, 0}, {43, 9, 1, 5}}, 2);
    auto *vh = reinterpret_cast<const vxlodl_nvhdr *>(p.data());
    ASSERT_EQ(vxlmdlqt_check_change_records(vh, p.size(), 2, 8), OK_VXLOCOT_RET);
    vxlodl_cnk *d = txntest::BuildData({Col{}}, Seq(0, 8));
    vxlodl_cnk *uu = vxlmdlqt_meta_create_uu_for_cnk(d, vh);
    ASSERT_NE(uu, nullptr);
    EXPECT_EQ(d->cm_vxlodl_cnk, uu);
    EXPECT_EQ(uu->cm_vxlodl_cnk, d);
    std::vector<Version> vs = txntest::Versions(uu);
    ASSERT_EQ(vs.size(), 3u);
    ub4 firsts[] = {0, 3, 3}, counts[] = {3, 0, 5};
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(vs[i].first, firsts[i]);
      EXPECT_EQ(vs[i].nrows, counts[i]);
      EXPECT_EQ(vs[i].ex_scn, kCur);
      EXPECT_EQ(vs[i].uuid, 41u + i);
      EXPECT_EQ(vs[i].db_scn, 7u + i);
    }
    vxlodl_cnk_destroy(uu, &VXLMRTM_DLCOMMON_CTX);
    vxlodl_cnk_destroy(d, &VXLMRTM_DLCOMMON_CTX);
  });
}

TEST_F(TxnTest, MalformedChangeRecordsAreRefused) {
  struct Case {
    const char *what;
    std::vector<ub1> pkt;
    ub2 nlparts;
    ub4 rows;
    size_t cut;  // bytes taken off the end
  };
  auto ok = VerPacket({{1, 5, 0, 3}, {2, 5, 0, 4}});
  auto zero_per = ok;
  std::fill(zero_per.begin() + 112, zero_per.begin() + 116, ub1{0});
  auto far = ok;
  ub4 off = 100000;
  memcpy(&far[120], &off, 4);
  auto many = ok;
  ub4 one = 1, big = 200;
  memcpy(&many[112], &one, 4);  // 2 buffers of 1 record, the second offset unset
  auto toomany = VerPacket({{1, 5, 0, 3}, {2, 5, 0, 4}});
  memcpy(&toomany[36], &big, 4);
  memcpy(&toomany[112], &one, 4);
  std::vector<Case> cases = {
      {"records fit", ok, 1, 7, 0},
      {"nuu_vb_ntrans 0", zero_per, 1, 7, 0},
      {"record buffer outside the packet", far, 1, 7, 0},
      {"second buffer offset 0", many, 1, 7, 0},
      {"more than 64 buffers", toomany, 1, 7, 0},
      {"logical partition 1 of 1", VerPacket({{1, 5, 1, 7}}), 1, 7, 0},
      {"logical partition 1 of 2", VerPacket({{1, 5, 1, 7}}), 2, 7, 0},
      {"rows differ", ok, 1, 8, 0},
      {"records cut off", ok, 1, 7, 100},
  };
  bool accept[] = {true, false, false, false, false, false, true, false, false};
  for (size_t i = 0; i < cases.size(); i++) {
    const Case &c = cases[i];
    auto *vh = reinterpret_cast<const vxlodl_nvhdr *>(c.pkt.data());
    EXPECT_EQ(vxlmdlqt_check_change_records(vh, c.pkt.size() - c.cut, c.nlparts, c.rows) ==
                  OK_VXLOCOT_RET,
              accept[i])
        << c.what;
  }
}

TEST_F(TxnTest, RegistrationWithAPrimaryKeyNumbersUnitsAndFindsOverlaps) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] {
    rel = txntest::MakeTable(302, 1, {0});
    vxlmdlqt_meta_t *m = txntest::Meta(rel);
    // Keys 0..9 in units [0,4) [4,7) [7,10), loaded with ids 90, 80, 70.
    vxlodl_cnk *d = txntest::BuildData({Col{}, Col{}}, Seq(0, 10, 2));
    vxlodl_cnk *uu = txntest::AddLoaded(
        rel, 1, d, {{90, 0, 1, kCur, 0, 4}, {80, 0, 1, kCur, 4, 3}, {70, 0, 1, kCur, 7, 3}});
    std::vector<Version> vs = txntest::Versions(uu);
    EXPECT_EQ(vs[0].uuid, 1u);
    EXPECT_EQ(vs[1].uuid, 2u);
    EXPECT_EQ(vs[2].uuid, 3u);
    EXPECT_EQ(m->next_uuid_vxlmdlqt_meta, 4u);
    EXPECT_EQ(m->status_vxlmdlqt_meta, VXLMDLQT_META_STATUS_OK);
    EXPECT_EQ(vxlmdlu_trie_get(&m->cur_blks_vxlmdlqt_meta[0], 2), vxlmdlqt_ref(uu, 1));
    // A unit of keys 5..6 overlaps unit 2: the bit and one warning for the chunk.
    vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
    std::vector<Row> rows = {{Cell(500), Cell(1)}, {Cell(600), Cell(2)}, {Cell(550), Cell(3)}};
    d = txntest::BuildData({Col{}, Col{}}, rows);
    txntest::AddLoaded(rel, 1, d, {{9, 0, 1, kCur, 0, 2}, {9, 0, 1, kCur, 2, 1}});
    EXPECT_EQ(m->status_vxlmdlqt_meta, VXLMDLQT_META_STATUS_UU_PKEY_OVERLAP);
    EXPECT_EQ(
        Occurrences(log.Text(), "Detected overlapping primary key range during load. stopping CP"),
        1u);
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(TxnTest, APrimaryKeyTheTreeCannotOrderRefusesRegistration) {
  On(0, [] {
    // 64 key columns of 8 bytes would be 512 bytes; 16 columns of 32-byte decimals the same.
    std::vector<Col> cols(17, Col{32, false});
    std::vector<ub2> pk;
    for (ub2 i = 0; i < 16; i++) pk.push_back(i);
    std::vector<Row> rows(2, Row(17, Cell(0)));
    vxlmdl_rel *rel = txntest::MakeTable(303, 1, pk);
    vxlodl_cnk *d = txntest::BuildData(cols, rows, 4096);
    vxlodl_cnk *uu = txntest::BuildUu(d, {{1, 0, 1, kCur, 0, 2}});
    ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, 1, d), OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdlqt_meta_part_append_cnks(txntest::Meta(rel), vxlmdl_rel_get_part(rel, 1)),
              FUNKNOWN_VXLOCOT_RET);
    EXPECT_EQ(txntest::Meta(rel)->pkey_blks_vxlmdlqt_meta, nullptr);
    (void)uu;
    vxlmdlq_rel_destroy(rel);  // the unregistered update units go with the table
    // A key column beyond the table's vectors.
    rel = txntest::MakeTable(304, 1, {5});
    d = txntest::BuildData({Col{}}, Seq(0, 2));
    txntest::BuildUu(d, {{1, 0, 1, kCur, 0, 2}});
    ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, 1, d), OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdlqt_meta_part_append_cnks(txntest::Meta(rel), vxlmdl_rel_get_part(rel, 1)),
              FUNKNOWN_VXLOCOT_RET);
    vxlmdlq_rel_destroy(rel);
  });
}

}  // namespace

}  // namespace colstore_transaction_meta_test

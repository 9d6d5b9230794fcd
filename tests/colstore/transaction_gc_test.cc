// Garbage collection of transaction tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "kernels/alloc_counter.h"
#include "transaction_test_support.h"

namespace colstore_transaction_gc_test {

namespace {

using txntest::Cell;
using txntest::Col;
using txntest::Row;
using txntest::Seq;
using txntest::TxnTest;
using txntest::Version;

constexpr ub8 kCur = VXLMDLQ_EXP_SCN;

// Ten one-row... units of `per` rows in one chunk of partition pid; units
// listed in expired end at scn 5, the others are current; all from scn 2.
vxlodl_cnk *TenUnits(vxlmdl_rel *rel, vxlocot_pid_t pid, ub4 per, std::vector<int> expired,
                     ub4 base = 0) {
  std::vector<Version> vs;
  for (ub4 i = 0; i < 10; i++) {
    bool ex = std::find(expired.begin(), expired.end(), static_cast<int>(i)) != expired.end();
    vs.push_back({base + i + 1, 0, 2, ex ? 5 : kCur, i * per, per});
  }
  return txntest::AddLoaded(rel, pid, txntest::BuildData({Col{}}, Seq(base * 1000, 10 * per), 1024),
                            vs);
}

ub4 Chunks(vxlmdl_rel *rel, vxlocot_pid_t pid) {
  vxlmdl_part *p = vxlmdl_rel_get_part(rel, pid);
  if (p == nullptr) return 0;
  vxlmdl_part_iter it;
  vxlmdl_part_iter_setup(p, &it);
  ub4 n = 0;
  vxlodl_cnk *c = nullptr;
  while (vxlmdl_part_iter_next(&it, &c) == OK_VXLOCOT_RET && c != nullptr) n++;
  return n;
}

// Stands in for the update-unit relation's append: a reader may take a unit chunk as soon as it
// joins, and reads its data chunk at once, so that chunk must be whole in the table by then.
vxlmdl_rel *g_table = nullptr;
vxlmdl_rel_append_cnk_fp g_unit_append = nullptr;
std::vector<std::string> g_unready;
vxlocot_ret_t CheckedUnitAppend(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *uu) {
  const vxlodl_cnk *d = uu->cm_vxlodl_cnk;
  if (d != nullptr) {
    bool in_table = false;
    if (vxlmdl_part *p = vxlmdl_rel_get_part(g_table, pid)) {
      vxlmdl_part_iter it;
      vxlmdl_part_iter_setup(p, &it);
      vxlodl_cnk *c = nullptr;
      while (vxlmdl_part_iter_next(&it, &c) == OK_VXLOCOT_RET && c != nullptr) in_table |= c == d;
    }
    if (!in_table) g_unready.push_back("a unit chunk joined before its data chunk");
    if (d->ehs_vxlodl_cnk == nullptr) g_unready.push_back("its data chunk had no column details");
  }
  return g_unit_append(rel, pid, uu);
}

void CheckUnitAppends(vxlmdl_rel *table) {
  vxlmdl_rel *uurel = txntest::Meta(table)->rel_vxlmdlqt_meta;
  g_table = table;
  g_unit_append = uurel->vxlmdl_cswriter_append_cnk_int;
  uurel->vxlmdl_cswriter_append_cnk_int = CheckedUnitAppend;
  g_unready.clear();
}

TEST_F(TxnTest, AUnitChunkJoinsItsRelationOnlyOnceItsDataChunkIsWholeInTheTable) {
  On(0, [] {
    // A change message's new pair.
    vxlmdl_rel *rel = txntest::OneUnitTable(540, {1, 2, 3, 4});
    CheckUnitAppends(rel);
    EXPECT_EQ(txntest::ReplaceUnit(rel, 10, {5, 6, 7, 8}).status, VXLMDLQT_META_STATUS_OK);
    EXPECT_EQ(g_unready, std::vector<std::string>{});
    vxlmdlq_rel_destroy(rel);
    // A collection's compacted copies.
    rel = txntest::MakeTable(541, 1);
    TenUnits(rel, 1, 4, {1, 4, 8});
    CheckUnitAppends(rel);
    vxlodl_gc_stats st = txntest::Collect(rel, 6, 10);
    EXPECT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    EXPECT_EQ(Chunks(rel, 1), 2u);  // the copy joined the table
    EXPECT_EQ(g_unready, std::vector<std::string>{});
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(TxnTest, APairWhoseVersionsAllExpiredIsFreedOnceNoQueryEpochHoldsIt) {
  On(0, [] {
    vxlmdl_rel *rel = txntest::MakeTable(501, 1);
    TenUnits(rel, 1, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    TenUnits(rel, 1, 3, {}, 100);
    vxlmutem_t *em = vxlmdl_ctx_get_epoch_mgr();
    vxlmutem_eid reader = vxlmutem_enter_epoch(em);  // a query that could still see it
    vxlodl_gc_stats st = txntest::Collect(rel, 6, 10);
    EXPECT_EQ(st.num_chunk_init_vxlodl_gc_stats, 2u);
    EXPECT_EQ(st.num_uu_init_vxlodl_gc_stats, 20u);
    EXPECT_EQ(st.num_chunk_rem_vxlodl_gc_stats, 1u);
    EXPECT_EQ(st.num_uu_rem_vxlodl_gc_stats, 10u);
    EXPECT_EQ(st.num_chunk_dealloc_vxlodl_gc_stats, 0u);
    EXPECT_EQ(st.num_uu_dealloc_vxlodl_gc_stats, 0u);
    EXPECT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    EXPECT_EQ(Chunks(rel, 1), 1u);
    EXPECT_EQ(Chunks(txntest::Meta(rel)->rel_vxlmdlqt_meta, 1), 1u);
    vxlmutem_exit_epoch(em, reader);
    st = txntest::Collect(rel, 6, 10);
    EXPECT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    EXPECT_EQ(st.num_chunk_dealloc_vxlodl_gc_stats, 1u);
    EXPECT_EQ(st.num_uu_dealloc_vxlodl_gc_stats, 10u);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 20), Seq(100000, 30));
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(TxnTest, ASparseChunkIsRewrittenAndADenseLargeOneIsLeft) {
  On(0, [] {
    vxlmdl_rel *rel = txntest::MakeTable(502, 1);
    // 3 of 10 expired (30 %): the 7 current units move to a new chunk visible from 10.
    vxlodl_cnk *uu = TenUnits(rel, 1, 4, {1, 4, 8});
    vxlodl_gc_stats st = txntest::Collect(rel, 6, 10);
    EXPECT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    EXPECT_EQ(st.num_chunk_rem_vxlodl_gc_stats, 0u);
    EXPECT_EQ(Chunks(rel, 1), 2u);
    for (const Version &v : txntest::Versions(uu)) EXPECT_LE(v.ex_scn, 10u);
    std::vector<Row> current;
    for (ub4 i : {0, 2, 3, 5, 6, 7, 9})
      for (const Row &r : Seq(4 * i, 4)) current.push_back(r);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 10), current);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 9), current);  // older snapshots read the old copy
    vxlmdlq_rel_destroy(rel);

    // 2 of 10 expired (20 %) in a chunk of 15,000 rows: left as it is.
    rel = txntest::MakeTable(503, 1);
    vxlodl_cnk *large = TenUnits(rel, 1, 1500, {3, 7});
    st = txntest::Collect(rel, 6, 10);
    EXPECT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    EXPECT_EQ(st.num_chunk_init_vxlodl_gc_stats, 1u);
    EXPECT_EQ(Chunks(rel, 1), 1u);
    EXPECT_EQ(st.num_chunk_rem_vxlodl_gc_stats, 0u);
    for (const Version &v : txntest::Versions(large))  // its current versions not moved
      EXPECT_EQ(v.ex_scn, v.uuid == 4 || v.uuid == 8 ? 5u : kCur) << v.uuid;
    vxlmdlq_rel_destroy(rel);
  });
}

// Whichever heap call of a rewriting pass fails (the compacted pair's append among them), every
// current version stays readable exactly once, at the new snapshot and the old, and a later pass
// finishes the job.
TEST_F(TxnTest, AnAllocationFailureInARewriteLosesNoVersion) {
  On(0, [] {
    std::vector<Row> current;
    for (ub4 i : {0, 2, 3, 5, 6, 7, 9})
      for (const Row &r : Seq(4 * i, 4)) current.push_back(r);
    ub4 dropped = 0;
    for (size_t skip = 0;; skip++) {
      SCOPED_TRACE(skip);
      vxlmdl_rel *rel = txntest::MakeTable(506, 1);
      TenUnits(rel, 1, 4, {1, 4, 8});
      size_t calls = vxltest::AllocationsDuring([&] {
        vxltest::FailAllocationAfter(skip);
        txntest::Collect(rel, 6, 10);
        vxltest::NoFailure();
      });
      if (Chunks(rel, 1) == 1) dropped++;
      EXPECT_EQ(txntest::ReadPart(rel, 1, 10), current);
      EXPECT_EQ(txntest::ReadPart(rel, 1, 9), current);
      // A failed rewrite does not stop change processing.
      EXPECT_EQ(txntest::Collect(rel, 6, 11).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
      EXPECT_EQ(txntest::Meta(rel)->status_vxlmdlqt_meta, VXLMDLQT_META_STATUS_OK);
      EXPECT_EQ(txntest::ReadPart(rel, 1, 11), current);
      vxlmdlq_rel_destroy(rel);
      if (skip >= calls) break;  // the pass made fewer heap calls: none of them failed
    }
    EXPECT_GT(dropped, 0u) << "no failure left the rewrite undone";
  });
}

// A rewrite makes its copies visible from its own snapshot, above any change message's: once the
// chunk they came from is dropped, a query at a later snapshot reads the copies, whole.
TEST_F(TxnTest, RewrittenVersionsAreReadOnceTheirOldChunkIsDropped) {
  On(0, [] {
    std::vector<Row> current;
    for (ub4 i : {0, 2, 3, 5, 6, 7, 9})
      for (const Row &r : Seq(4 * i, 4)) current.push_back(r);
    vxlmdl_rel *rel = txntest::MakeTable(507, 1);
    TenUnits(rel, 1, 4, {1, 4, 8});
    EXPECT_EQ(txntest::Collect(rel, 6, 10).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    EXPECT_EQ(Chunks(rel, 1), 2u);
    // Every version of the first chunk has expired by 10: it goes.
    vxlodl_gc_stats st = txntest::Collect(rel, 10, 11);
    EXPECT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    EXPECT_EQ(st.num_chunk_rem_vxlodl_gc_stats, 1u);
    EXPECT_EQ(Chunks(rel, 1), 1u);
    std::vector<ub8> want;
    for (const Row &r : current) want.push_back(*r[0]);
    for (ub8 scn : {10, 11, 20}) {
      txntest::TrackerScan scan(rel, scn);  // a query's reader
      std::vector<ub8> got = scan.Read();
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want) << "at " << scn;
    }
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(TxnTest, RewrittenVersionsStayInTheirOwnPartition) {
  On(0, [] {
    vxlmdl_rel *rel = txntest::MakeTable(504, 1);
    TenUnits(rel, 1, 2, {0, 1, 2});
    TenUnits(rel, 2, 2, {5, 6, 7}, 50);
    vxlodl_gc_stats st = txntest::Collect(rel, 6, 10);
    EXPECT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    EXPECT_EQ(st.num_chunk_init_vxlodl_gc_stats, 2u);
    std::vector<Row> p1 = txntest::ReadPart(rel, 1, 10), p2 = txntest::ReadPart(rel, 2, 10);
    ASSERT_EQ(p1.size(), 14u);
    ASSERT_EQ(p2.size(), 14u);
    for (const Row &r : p1) EXPECT_LT(*r[0], 50000u);
    for (const Row &r : p2) EXPECT_GE(*r[0], 50000u);
    EXPECT_EQ(Chunks(rel, 2), 2u);
    vxlmdlq_rel_destroy(rel);
  });
}

// A rollback leaves what a running scan reads alone; every scan after it reads the table as it
// was at the older snapshot, whichever snapshot it asks for, and an append merged after it at
// the append's own snapshot.
TEST_F(TxnTest, AnOlderDatabaseSnapshotRollsBackAndStopsChangeProcessing) {
  On(0, [] {
    vxlmdl_rel *rel = txntest::MakeTable(505, 1);
    // Unit 1: version [2, 8) then [8, cur); unit 2 born at 9.
    txntest::AddLoaded(rel, 1, txntest::BuildData({Col{}}, Seq(0, 6)),
                       {{1, 0, 2, 8, 0, 2}, {1, 0, 8, kCur, 2, 2}, {2, 0, 9, kCur, 4, 2}});
    txntest::Meta(rel)->cur_db_scn_vxlmdlqt_meta = 9;
    auto firsts = [](const std::vector<Row> &rows) {
      std::vector<ub8> v;
      for (const Row &r : rows) v.push_back(*r[0]);
      return v;
    };
    auto sorted = [](std::vector<ub8> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    const std::vector<ub8> at5 = firsts(Seq(0, 2)), at100 = firsts(Seq(2, 4));
    {
      txntest::TrackerScan running(rel, 100);
      txntest::Collect(rel, 1, 5);
      EXPECT_NE(txntest::Meta(rel)->status_vxlmdlqt_meta & VXLMDLQT_META_STATUS_CP_STOPPED, 0u);
      EXPECT_EQ(sorted(running.Read()), at100);
    }
    for (ub8 scn : {5, 9, 100}) EXPECT_EQ(sorted(txntest::TrackerScan(rel, scn).Read()), at5);
    EXPECT_TRUE(txntest::TrackerScan(rel, 1).Read().empty());
    EXPECT_EQ(txntest::Collect(rel, 1, 5).cp_status_vxlodl_gc_stats,
              VXLODL_CP_STATUS_CP_ERR_STOPPED);
    // An append merged after the rollback is no part of it: it is read from its own snapshot on,
    // beside the rows rolled back to.
    txntest::AddLoaded(rel, 1, txntest::BuildData({Col{}}, Seq(100, 2)), {{3, 0, 20, kCur, 0, 2}});
    std::vector<ub8> with = at5;
    for (ub8 v : firsts(Seq(100, 2))) with.push_back(v);
    for (ub8 scn : {5, 19}) EXPECT_EQ(sorted(txntest::TrackerScan(rel, scn).Read()), at5) << scn;
    for (ub8 scn : {20, 100})
      EXPECT_EQ(sorted(txntest::TrackerScan(rel, scn).Read()), sorted(with));
    // A second rollback, below the append, takes it back too.
    txntest::Collect(rel, 1, 3);
    for (ub8 scn : {3, 20, 100}) EXPECT_EQ(sorted(txntest::TrackerScan(rel, scn).Read()), at5);
    vxlmdlq_rel_destroy(rel);
  });
}

// Partitions 1 and 2, ten units of 40 rows each (value, row id), from snapshot 2; units 2, 5
// and 9 of each were replaced at 5, so a pass rewrites the other seven. A change message at 10
// has been applied: readers read at 10.
constexpr ub4 kPer = 40;
const std::vector<Col> kValueRowId = {Col{}, Col{}};
const std::vector<Col> kChange = {Col{}, Col{}, Col{1}};  // value, row id, change type

vxlmdl_rel *RacedTable(vxlocot_oid_t oid, std::vector<ub8> *current) {
  vxlmdl_rel *rel = txntest::MakeTable(oid, 1);
  for (vxlocot_pid_t pid : {1, 2}) {
    const ub4 base = 1000 * pid;
    std::vector<Version> vs;
    for (ub4 i = 0; i < 10; i++) {
      const bool ex = i == 1 || i == 4 || i == 8;
      vs.push_back({base + i + 1, 0, 2, ex ? 5 : kCur, i * kPer, kPer});
      if (!ex)
        for (const Row &r : Seq(base + i * kPer, kPer, 2)) current->push_back(*r[0]);
    }
    txntest::AddLoaded(rel, pid, txntest::BuildData(kValueRowId, Seq(base, 10 * kPer, 2), 1024),
                       vs);
  }
  vxlmdlqt_meta_t *meta = txntest::Meta(rel);
  meta->cur_db_scn_vxlmdlqt_meta = 10;
  std::sort(current->begin(), current->end());
  return rel;
}

std::vector<ub8> Sorted(std::vector<ub8> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A collection at 6 drops the units that expired at 5: a reader registered before it keeps
// reading them, a view taken after it below 6 is refused (nothing registered), one at 6 reads
// what is current.
TEST_F(TxnTest, AViewTakenBelowACollectionsSnapshotIsRefused) {
  On(0, [] {
    vxlmdl_rel *rel = txntest::MakeTable(506, 1);
    TenUnits(rel, 1, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    TenUnits(rel, 1, 3, {}, 100);
    auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
    std::vector<ub8> at4;
    for (const Row &r : Seq(0, 30)) at4.push_back(*r[0]);
    std::vector<ub8> current;
    for (const Row &r : Seq(100000, 30)) current.push_back(*r[0]);
    for (ub8 k : current) at4.push_back(k);
    EXPECT_EQ(vxlmdlqt_collected_scn(meta), 0u);
    {
      txntest::TrackerScan held(rel, 4);
      EXPECT_EQ(txntest::Collect(rel, 6, 10).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
      EXPECT_EQ(vxlmdlqt_collected_scn(meta), 6u);
      EXPECT_EQ(Sorted(held.Read()), Sorted(at4));
    }
    EXPECT_EQ(txntest::Collect(rel, 6, 10).num_chunk_rem_vxlodl_gc_stats, 1u);
    for (ub8 scn : {1, 4, 5}) {
      vxlmdlq_tkm_t *tkm = nullptr;
      EXPECT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, scn, 0, nullptr), VXLMDLQERRCOLLECTED) << scn;
      EXPECT_EQ(tkm, nullptr);
    }
    EXPECT_EQ(Sorted(txntest::TrackerScan(rel, 6).Read()), current);
    // A lower collection later keeps the highest point.
    EXPECT_EQ(txntest::Collect(rel, 3, 10).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    EXPECT_EQ(vxlmdlqt_collected_scn(meta), 6u);
    vxlmdlq_rel_destroy(rel);
  });
}

// Views of two tables taken at once at 4, ahead of their readers' registration: a collection at 6
// of either keeps what the view reads until its reader is registered and gone, or the view is
// given up unregistered; a view taken after the collection, below it, is not whole.
TEST_F(TxnTest, AViewTakenAheadOfItsRegistrationKeepsWhatItReadsThroughACollection) {
  On(0, [] {
    vxlmdl_rel *rels[2] = {txntest::MakeTable(507, 1), txntest::MakeTable(508, 1)};
    const vxlmdlq_meta_t *metas[2];
    vxlmdlqt_ahead_t aheads[2];
    vxlmdlqt_ahead_t *to[2] = {&aheads[0], &aheads[1]};
    for (int t = 0; t < 2; t++) {
      TenUnits(rels[t], 1, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
      TenUnits(rels[t], 1, 3, {}, 100);
      metas[t] = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rels[t]));
    }
    vxlmdlqt_take_views(metas, 2, 4, to);
    EXPECT_TRUE(aheads[0].whole_vxlmdlqt_ahead && aheads[1].whole_vxlmdlqt_ahead);
    for (vxlmdl_rel *rel : rels)
      EXPECT_EQ(txntest::Collect(rel, 6, 10).num_chunk_rem_vxlodl_gc_stats, 0u);
    // Registered, then out of the list: the reader keeps the chunk.
    auto *meta0 = const_cast<vxlmdlq_meta_t *>(metas[0]);
    vxlmdlq_tkm_t *tkm = nullptr;
    ASSERT_EQ(
        vxlmdlq_meta_create_tkm_in_view(meta0, &tkm, aheads[0].view_vxlmdlqt_ahead, 0, nullptr),
        VXLMDLQOK);
    vxlmdlqt_ahead_leave(&aheads[0]);
    vxlmdlqt_ahead_leave(&aheads[0]);  // a second time: nothing
    EXPECT_EQ(txntest::Collect(rels[0], 6, 10).num_chunk_rem_vxlodl_gc_stats, 0u);
    vxlmdlq_meta_destroy_tkm(meta0, tkm);
    EXPECT_EQ(txntest::Collect(rels[0], 6, 10).num_chunk_rem_vxlodl_gc_stats, 1u);
    // Given up unregistered (its query ended): nothing keeps it.
    vxlmdlqt_ahead_leave(&aheads[1]);
    EXPECT_EQ(txntest::Collect(rels[1], 6, 10).num_chunk_rem_vxlodl_gc_stats, 1u);
    vxlmdlqt_take_views(metas, 2, 4, to);
    EXPECT_FALSE(aheads[0].whole_vxlmdlqt_ahead || aheads[1].whole_vxlmdlqt_ahead);
    for (vxlmdlqt_ahead_t &a : aheads) vxlmdlqt_ahead_leave(&a);
    vxlmdlqt_take_views(metas, 2, 6, to);
    EXPECT_TRUE(aheads[0].whole_vxlmdlqt_ahead && aheads[1].whole_vxlmdlqt_ahead);
    for (vxlmdlqt_ahead_t &a : aheads) vxlmdlqt_ahead_leave(&a);
    for (vxlmdl_rel *rel : rels) vxlmdlq_rel_destroy(rel);
  });
}

// A pass at (gc_scn, db_scn) run while a scan at snapshot scan_scn has read `after` windows (of
// 64 rows; 0: set up, nothing read): the scan reads every current row exactly once, and so does
// every scan that starts after the pass, at any snapshot above gc_scn.
TEST_F(TxnTest, AScanRacingARewriteReadsEveryRowOnce) {
  On(0, [] {
    struct Case {
      ub8 gc_scn, db_scn, scan_scn;
    };
    // db_scn at the read snapshot (the pass's usual case), and above it.
    const Case cases[] = {{6, 10, 10}, {6, 10, 7}, {9, 12, 10}, {9, 12, 12}};
    vxlocot_oid_t oid = 510;
    for (const Case &c : cases) {
      for (ub4 after = 0; after <= 16; after++) {
        SCOPED_TRACE(testing::Message() << "pass (" << c.gc_scn << ", " << c.db_scn << ") scan at "
                                        << c.scan_scn << " after " << after << " windows");
        std::vector<ub8> want;
        vxlmdl_rel *rel = RacedTable(oid++, &want);
        bool ran = false;
        {
          txntest::TrackerScan scan(rel, c.scan_scn);
          ub4 windows = 0;
          std::vector<ub8> got = scan.Read([&](const std::function<int()> &step) {
            if (windows++ == after) {
              EXPECT_EQ(txntest::Collect(rel, c.gc_scn, c.db_scn).cp_status_vxlodl_gc_stats,
                        VXLODL_CP_STATUS_OK);
              ran = true;
            }
            return step();
          });
          EXPECT_EQ(Sorted(got), want);
        }
        if (!ran) {  // the scan read fewer windows: the pass comes after it
          vxlmdlq_rel_destroy(rel);
          break;
        }
        EXPECT_EQ(Chunks(rel, 1), 2u);  // the pass did rewrite
        for (ub8 scn : {c.gc_scn + 1, c.db_scn, c.db_scn + 5}) {
          txntest::TrackerScan later(rel, scn);
          EXPECT_EQ(Sorted(later.Read()), want) << "a later scan at " << scn;
        }
        vxlmdlq_rel_destroy(rel);
      }
    }
  });
}

// Replaces row `rid` of unit `uu` at snapshot scn with value v (change type 2: a replacement).
void Replace(vxlmdl_rel *rel, ub8 uu, ub8 scn, ub8 rid, ub8 v) {
  EXPECT_EQ(txntest::Apply(rel, {{uu, scn, 0, 1}}, {{Cell(v), Cell(rid), Cell(2)}}, kChange).status,
            VXLMDLQT_META_STATUS_OK);
}

std::vector<ub8> ScanAt(vxlmdl_rel *rel, ub8 scn) {
  txntest::TrackerScan scan(rel, scn);
  return Sorted(scan.Read());
}

// A pass at the read snapshot leaves its copies for the next snapshot: a second message at the
// pass's own snapshot still replaces what readers of that snapshot see (once, not beside the
// original), and the originals go once the read snapshot has passed the copies' snapshot.
TEST_F(TxnTest, ChangesAfterARewriteAtTheReadSnapshotReplaceWhatReadersSee) {
  On(0, [] {
    std::vector<ub8> want;
    vxlmdl_rel *rel = RacedTable(520, &want);
    EXPECT_EQ(txntest::Collect(rel, 6, 10).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    ASSERT_EQ(Chunks(rel, 1), 2u);
    // Another message at 10: row 1001 (unit 1001's first row, value 1000 * 100) becomes 7.
    Replace(rel, 1001, 10, 100000 + 1, 7);
    auto swap = [&](std::vector<ub8> *v, ub8 from, ub8 to) {
      std::replace(v->begin(), v->end(), from, to);
      std::sort(v->begin(), v->end());
    };
    swap(&want, 100000, 7);
    for (ub8 scn : {10, 11, 20}) EXPECT_EQ(ScanAt(rel, scn), want) << "at " << scn;
    // A pass at the same snapshot again copies no copy a second time and loses nothing.
    const ub4 chunks = Chunks(rel, 1);
    EXPECT_EQ(txntest::Collect(rel, 6, 10).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
    EXPECT_EQ(Chunks(rel, 1), chunks);
    Replace(rel, 1003, 10, 100000 + 100 * 2 * kPer + 1, 8);  // unit 1003's first row
    swap(&want, 100000 + 100 * 2 * kPer, 8);
    for (ub8 scn : {10, 11}) EXPECT_EQ(ScanAt(rel, scn), want) << "at " << scn;
    // The next message, at 11, makes the copies current; a scan at 10 still reads its state.
    const std::vector<ub8> at10 = want;
    Replace(rel, 2001, 11, 200000 + 1, 9);
    swap(&want, 200000, 9);
    EXPECT_EQ(ScanAt(rel, 10), at10);
    EXPECT_EQ(ScanAt(rel, 11), want);
    // Once no query reads at 11 or below, the originals go with every pair left that nobody
    // reads.
    EXPECT_GE(txntest::Collect(rel, 11, 12).num_chunk_rem_vxlodl_gc_stats, 2u);
    for (vxlocot_pid_t pid : {1, 2}) {
      vxlmdl_part *p = vxlmdl_rel_get_part(txntest::Meta(rel)->rel_vxlmdlqt_meta, pid);
      vxlmdl_part_iter it;
      vxlmdl_part_iter_setup(p, &it);
      vxlodl_cnk *u = nullptr;
      while (vxlmdl_part_iter_next(&it, &u) == OK_VXLOCOT_RET && u != nullptr) {
        // Seen by a snapshot above 11, or an original this pass copied (it goes with the next).
        bool read = false;
        for (const Version &v : txntest::Versions(u))
          read = read || (v.ex_scn > 11 && v.ex_scn > v.db_scn) ||
                 v.ex_seq == txntest::Meta(rel)->applied_seq_vxlmdlqt_meta;
        EXPECT_TRUE(read) << "a pair of partition " << pid << " that no query reads is kept";
      }
    }
    EXPECT_EQ(ScanAt(rel, 12), want);
    EXPECT_EQ(ScanAt(rel, 30), want);
    vxlmdlq_rel_destroy(rel);
  });
}

// Whichever heap call of a pass at the read snapshot fails, its copies keep their originals:
// readers of that snapshot read every row once, and a message at it replaces the rows they see.
TEST_F(TxnTest, AnAllocationFailureInARewriteAtTheReadSnapshotLosesNoVersion) {
  On(0, [] {
    for (size_t skip = 0;; skip++) {
      SCOPED_TRACE(skip);
      std::vector<ub8> want;
      vxlmdl_rel *rel = RacedTable(530, &want);
      size_t calls = vxltest::AllocationsDuring([&] {
        vxltest::FailAllocationAfter(skip);
        txntest::Collect(rel, 6, 10);
        vxltest::NoFailure();
      });
      EXPECT_EQ(ScanAt(rel, 10), want);
      Replace(rel, 1001, 10, 100000 + 1, 7);
      std::replace(want.begin(), want.end(), ub8{100000}, ub8{7});
      std::sort(want.begin(), want.end());
      EXPECT_EQ(ScanAt(rel, 10), want);
      EXPECT_EQ(txntest::Collect(rel, 6, 10).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
      EXPECT_EQ(ScanAt(rel, 10), want);
      vxlmdlq_rel_destroy(rel);
      if (skip >= calls) break;  // the pass made fewer heap calls: none of them failed
    }
  });
}

// The data chunks of partition pid of the table, and those its unit chunks name, in their order.
std::vector<const vxlodl_cnk *> TableChunks(vxlmdl_rel *rel, vxlocot_pid_t pid) {
  std::vector<const vxlodl_cnk *> out;
  vxlmdl_part *p = vxlmdl_rel_get_part(rel, pid);
  vxlmdl_part_iter it;
  if (p != nullptr) vxlmdl_part_iter_setup(p, &it);
  vxlodl_cnk *c = nullptr;
  while (p != nullptr && vxlmdl_part_iter_next(&it, &c) == OK_VXLOCOT_RET && c != nullptr)
    out.push_back(c);
  return out;
}
std::vector<const vxlodl_cnk *> NamedChunks(vxlmdl_rel *rel, vxlocot_pid_t pid) {
  std::vector<const vxlodl_cnk *> out;
  for (const vxlodl_cnk *u : TableChunks(txntest::Meta(rel)->rel_vxlmdlqt_meta, pid))
    if (u->cm_vxlodl_cnk != nullptr) out.push_back(u->cm_vxlodl_cnk);
  return out;
}

// Collections unlink from the table exactly the data chunks of the pairs they drop, whether the
// unit chunks stand in their data chunks' order or in another: the table keeps the chunks its
// units name and no other, and reads the current rows.
TEST_F(TxnTest, ACollectionUnlinksTheDataChunksOfTheDroppedPairsInAnyOrder) {
  On(0, [] {
    constexpr ub4 kPairs = 12;
    const std::vector<std::vector<ub4>> orders = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
        {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        {3, 0, 7, 1, 11, 4, 2, 10, 5, 9, 6, 8},
    };
    const std::vector<std::function<bool(ub4)>> expiries = {
        [](ub4) { return true; },
        [](ub4) { return false; },
        [](ub4 i) { return i % 2 == 0; },
        [](ub4 i) { return i % 3 != 1; },
        [](ub4 i) { return i == kPairs - 1; },
    };
    vxlocot_oid_t oid = 560;
    for (size_t o = 0; o < orders.size(); o++) {
      for (size_t e = 0; e < expiries.size(); e++) {
        SCOPED_TRACE(testing::Message() << "order " << o << ", expiries " << e);
        vxlmdl_rel *rel = txntest::MakeTable(oid++, 1);
        vxlmdlqt_meta_t *meta = txntest::Meta(rel);
        // Data chunks stored in pair order, their unit chunks registered in the case's order.
        std::vector<vxlodl_cnk *> units(kPairs);
        std::vector<ub8> want;
        for (ub4 i = 0; i < kPairs; i++) {
          vxlodl_cnk *d = txntest::BuildData({Col{}}, Seq(10 * i, 3), 1024);
          const bool ex = expiries[e](i);
          units[i] = txntest::BuildUu(d, {{i + 1, 0, 2, ex ? 5 : kCur, 0, 3}});
          ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, 1, d), OK_VXLOCOT_RET);
          for (const Row &r : Seq(10 * i, 3))
            if (!ex) want.push_back(*r[0]);
        }
        for (ub4 i : orders[o]) {
          ASSERT_EQ(vxlmdl_cswriter_append_cnk(meta->rel_vxlmdlqt_meta, 1, units[i]),
                    OK_VXLOCOT_RET);
          units[i]->cid_vxlodl_cnk = VXLMDLQT_UUCNK_REGISTERED;
          ASSERT_TRUE(vxlmdlqt_shape_add(meta, units[i]->cm_vxlodl_cnk));
          ASSERT_EQ(vxlmdlqt_meta_index_blks_in_cnk(meta, units[i]), OK_VXLOCOT_RET);
        }
        std::sort(want.begin(), want.end());
        // The second pass drops the chunks the first one rewrote.
        for (int pass = 0; pass < 2; pass++) {
          EXPECT_EQ(txntest::Collect(rel, 10, 10).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
          std::vector<const vxlodl_cnk *> kept = TableChunks(rel, 1), named = NamedChunks(rel, 1);
          std::sort(kept.begin(), kept.end());
          std::sort(named.begin(), named.end());
          EXPECT_EQ(kept, named) << "pass " << pass;
          EXPECT_EQ(vxlmdlqt_shape_chunks(meta), kept.size()) << "pass " << pass;
          std::vector<ub8> got;
          for (const Row &r : txntest::ReadPart(rel, 1, 10)) got.push_back(*r[0]);
          std::sort(got.begin(), got.end());
          EXPECT_EQ(got, want) << "pass " << pass;
        }
        vxlmdlq_rel_destroy(rel);
      }
    }
  });
}

}  // namespace

}  // namespace colstore_transaction_gc_test

// Garbage collection of transaction tables.
#include <gtest/gtest.h>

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
    vxlmdl_rel_destroy(rel);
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
    vxlmdl_rel_destroy(rel);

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
    vxlmdl_rel_destroy(rel);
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
      vxlmdl_rel_destroy(rel);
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
    vxlmdl_rel_destroy(rel);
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
    vxlmdl_rel_destroy(rel);
  });
}

TEST_F(TxnTest, AnOlderDatabaseSnapshotRollsBackAndStopsChangeProcessing) {
  On(0, [] {
    vxlmdl_rel *rel = txntest::MakeTable(505, 1);
    // Unit 1: version [2, 8) then [8, cur); unit 2 born at 9.
    vxlodl_cnk *uu =
        txntest::AddLoaded(rel, 1, txntest::BuildData({Col{}}, Seq(0, 6)),
                           {{1, 0, 2, 8, 0, 2}, {1, 0, 8, kCur, 2, 2}, {2, 0, 9, kCur, 4, 2}});
    txntest::Meta(rel)->cur_db_scn_vxlmdlqt_meta = 9;
    txntest::Collect(rel, 1, 5);
    EXPECT_NE(txntest::Meta(rel)->status_vxlmdlqt_meta & VXLMDLQT_META_STATUS_CP_STOPPED, 0u);
    std::vector<Version> vs = txntest::Versions(uu);
    EXPECT_EQ(vs[0].ex_scn, kCur);  // visible at 5: current again
    EXPECT_EQ(vs[1].ex_scn, 8u);    // born after 5: seen by nobody
    EXPECT_EQ(vs[2].ex_scn, 9u);
    EXPECT_EQ(txntest::ReadPart(rel, 1, 100), Seq(0, 2));
    EXPECT_EQ(txntest::Collect(rel, 1, 5).cp_status_vxlodl_gc_stats,
              VXLODL_CP_STATUS_CP_ERR_STOPPED);
    vxlmdl_rel_destroy(rel);
  });
}

}  // namespace

}  // namespace colstore_transaction_gc_test

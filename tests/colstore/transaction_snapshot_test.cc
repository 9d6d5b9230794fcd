// The snapshot a reader of a transaction table reads at: taken once by its tracker manager and
// kept by every tracker, partition and row count of it; a collection keeps what it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "transaction_test_support.h"

namespace colstore_transaction_snapshot_test {

namespace {

using txntest::TrackerScan;
using txntest::TxnTest;

// Round k's image of row id 10 (r + 1).
ub8 Value(ub8 k, ub4 r) {
  return 1000 * k + 10 * (r + 1);
}

std::vector<ub8> Round(ub8 k, ub4 rows) {
  std::vector<ub8> v;
  for (ub4 r = 0; r < rows; r++) v.push_back(Value(k, r));
  return v;
}

std::vector<ub8> Sorted(std::vector<ub8> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Unit 1 of partition 1: round 0's 4 rows, loaded at snapshot 2.
vxlmdl_rel *Table(vxlocot_oid_t oid) {
  return txntest::OneUnitTable(oid, Round(0, 4));
}

// A message at scn giving unit 1 round k's image of row ids 10, 20, ... (rows of them; those past
// the stored ones are appended).
void ApplyRound(vxlmdl_rel *rel, ub8 k, ub8 scn, ub4 rows) {
  ASSERT_EQ(txntest::ReplaceUnit(rel, scn, Round(k, rows)).status, VXLMDLQT_META_STATUS_OK);
}

vxlmdlq_meta_t *QMeta(vxlmdl_rel *rel) {
  return static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
}

// The rows one tracker of tkm reads: a relation tracker, or a partition tracker of partition 1.
std::vector<ub8> ReadTracker(vxlmdlq_tkm_t *tkm, bool by_partition) {
  vxlmdlq_tk_t *tk = nullptr;
  EXPECT_EQ(
      by_partition ? vxlmdlq_tkm_create_part_tk(tkm, 1, &tk) : vxlmdlq_tkm_create_rel_tk(tkm, &tk),
      VXLMDLQOK);
  if (tk == nullptr) return {};
  std::vector<ub8> out = txntest::ReadFirstColumn(tk);
  vxlmdlq_destroy_tk(tk);
  return Sorted(out);
}

// The rows of partition 1 with all its chunks queued at once.
std::vector<ub8> ReadWholePartition(vxlmdlq_tkm_t *tkm) {
  std::vector<ub8> out;
  vxlmdl_part *part = nullptr;
  EXPECT_EQ(vxlmdlq_tkm_get_part(tkm, 1, &part), VXLMDLQOK);
  if (part == nullptr) return out;
  vxlmdlq_cnk_iter_t *it = nullptr;
  EXPECT_EQ(vxlmdlq_cnk_iter_create_s(&it, nullptr), VXLMDLQOK);
  vxlmdlq_cnkv_t *w = nullptr;
  EXPECT_EQ(vxlmdlq_cnkv_create(&w, 2), VXLMDLQOK);
  EXPECT_EQ(vxlmdlq_tkm_get_all_cnks(tkm, part, it), VXLMDLQOK);
  while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, 64) == VXLMDLQOK)
    txntest::AppendFirstColumn(w, &out);
  vxlmdlq_cnkv_destroy(w);
  vxlmdlq_cnk_iter_destroy(it);
  return Sorted(out);
}

// A manager made while round 1 (at 11) is the newest, for a query at 12; round 2 at 12 (6 rows)
// lands before its readers are made. Every reader of it reads round 1: one state of the table,
// whatever kind of reader and whenever it is made.
TEST_F(TxnTest, EveryReaderOfAManagerReadsTheSnapshotTheManagerTook) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] {
    rel = Table(911);
    ApplyRound(rel, 1, 11, 4);
  });
  vxlmdlq_tkm_t *tkm = nullptr;
  On(1, [&] { ASSERT_EQ(vxlmdlq_meta_create_tkm(QMeta(rel), &tkm, 12, 0, nullptr), VXLMDLQOK); });
  On(0, [&] { ApplyRound(rel, 2, 12, 6); });
  On(1, [&] {
    EXPECT_EQ(ReadTracker(tkm, false), Round(1, 4)) << "relation tracker";
    EXPECT_EQ(ReadTracker(tkm, true), Round(1, 4)) << "partition tracker";
    EXPECT_EQ(ReadWholePartition(tkm), Round(1, 4)) << "whole partition";
    sb4 max_rows = -1;
    EXPECT_EQ(vxlmdlq_tkm_get_max_part_rows(tkm, &max_rows), VXLMDLQOK);
    EXPECT_EQ(max_rows, 4) << "row-count bound";
    vxlmdlq_meta_destroy_tkm(QMeta(rel), tkm);
    // A manager made now, at the same query snapshot, reads round 2.
    EXPECT_EQ(Sorted(TrackerScan(rel, 12).Read()), Round(2, 6));
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

// A reader made while the newest change is at 11 reads there, below its query's snapshot 20.
// A change at 12 then expires the versions it reads, and the host, whose queries are all at 20,
// collects at 15: the reader still reads every row it read before. Once it is gone, the next
// collection drops them.
TEST_F(TxnTest, ACollectionBelowTheQuerySnapshotKeepsWhatALaggingReaderReads) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] {
    rel = Table(912);
    ApplyRound(rel, 1, 11, 4);
  });
  std::unique_ptr<TrackerScan> lagging;
  On(1, [&] { lagging = std::make_unique<TrackerScan>(rel, 20); });
  On(0, [&] {
    ApplyRound(rel, 2, 12, 4);
    const vxlodl_gc_stats st = txntest::Collect(rel, 15, 20);
    EXPECT_EQ(st.cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
  });
  On(1, [&] {
    EXPECT_EQ(Sorted(lagging->Read()), Round(1, 4));
    EXPECT_EQ(Sorted(TrackerScan(rel, 20).Read()), Round(2, 4));
    lagging.reset();
  });
  On(0, [&] {
    const vxlodl_gc_stats st = txntest::Collect(rel, 15, 20);
    EXPECT_GT(st.num_uu_rem_vxlodl_gc_stats, 0u) << "the versions no reader reads are dropped";
  });
  On(1, [&] { EXPECT_EQ(Sorted(TrackerScan(rel, 20).Read()), Round(2, 4)); });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

// The managers a collection keeps versions for are those still held: one shared by two queries
// until both let it go, and none once all are destroyed at once. The managers are made at 20
// while the table's newest change is the load at 2, so they read at 2; a change at 11 then
// expires the loaded versions.
TEST_F(TxnTest, ACollectionKeepsWhatEveryManagerStillHeldReadsAndNoMore) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] { rel = Table(913); });
  vxlmdlq_schema_t *schema = nullptr;
  vxlmdlq_tkm_t *shared = nullptr, *again = nullptr, *other = nullptr;
  On(1, [&] {
    ASSERT_EQ(vxlmdlq_schema_create(&schema, 2), VXLMDLQOK);
    for (ub4 c = 0; c < 2; c++) ASSERT_EQ(vxlmdlq_schema_setup_col(schema, c, c + 1), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_meta_create_tkm(QMeta(rel), &shared, 20, 0, schema), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_meta_create_tkm(QMeta(rel), &again, 20, 0, schema), VXLMDLQOK);
    ASSERT_EQ(again, shared) << "one snapshot and schema object share a manager";
    ASSERT_EQ(vxlmdlq_meta_create_tkm(QMeta(rel), &other, 30, 0, nullptr), VXLMDLQOK);
  });
  On(0, [&] { ApplyRound(rel, 1, 11, 4); });
  On(1, [&] {
    EXPECT_EQ(vxlmdlq_meta_destroy_tkm(QMeta(rel), shared), VXLMDLQERROBJNOTFOUND)
        << "the other query still holds the shared manager";
    EXPECT_EQ(vxlmdlq_meta_destroy_tkm(QMeta(rel), other), VXLMDLQOK);
  });
  On(0, [&] {
    EXPECT_EQ(txntest::Collect(rel, 15, 20).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
  });
  On(1, [&] {
    EXPECT_EQ(ReadTracker(again, false), Round(0, 4));
    EXPECT_EQ(vxlmdlq_meta_destroy_all_tkm(QMeta(rel)), VXLMDLQOK);
  });
  On(0, [&] {
    const vxlodl_gc_stats st = txntest::Collect(rel, 15, 20);
    EXPECT_GT(st.num_uu_rem_vxlodl_gc_stats, 0u) << "no manager is left to read the load";
  });
  On(1, [&] {
    EXPECT_EQ(Sorted(TrackerScan(rel, 20).Read()), Round(1, 4));
    vxlmdlq_schema_destroy(schema);
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

}  // namespace

}  // namespace colstore_transaction_snapshot_test

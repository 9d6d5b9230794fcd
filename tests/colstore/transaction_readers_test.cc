// Trackers over transaction tables: what a query at a snapshot reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "colstore/reads/trackers.h"
#include "kernels/alloc_counter.h"
#include "transaction_test_support.h"

namespace colstore_transaction_readers_test {

namespace {

using txntest::Cell;
using txntest::Col;
using txntest::Row;
using txntest::Seq;
using txntest::TxnTest;

constexpr ub8 kCur = VXLMDLQ_EXP_SCN;

// Partition 1: a chunk seen by nobody at 10, then a chunk of two units;
// partition 2: one unit born at 12.
vxlmdl_rel *Table(vxlocot_oid_t oid) {
  vxlmdl_rel *rel = txntest::MakeTable(oid, 1);
  txntest::AddLoaded(rel, 1, txntest::BuildData({Col{}, Col{8, true}}, Seq(0, 300, 2)),
                     {{1, 0, 20, kCur, 0, 300}});
  txntest::AddLoaded(rel, 1, txntest::BuildData({Col{}, Col{8, true}}, Seq(1000, 200, 2)),
                     {{2, 0, 2, kCur, 0, 150}, {3, 0, 2, 8, 150, 50}});
  txntest::AddLoaded(rel, 2, txntest::BuildData({Col{}, Col{8, true}}, Seq(5000, 40, 2)),
                     {{4, 0, 12, kCur, 0, 40}});
  return rel;
}

// Every row a relation tracker at scn hands out, first column only.
std::vector<ub8> ReadTracker(vxlmdl_rel *rel, ub8 scn, size_t *allocs_in_windows = nullptr) {
  size_t allocs = 0;
  txntest::TrackerScan scan(rel, scn);
  std::vector<ub8> out = scan.Read([&](const std::function<int()> &step) {
    int rc = VXLMDLQOK;
    allocs += vxltest::AllocationsDuring([&] { rc = step(); });
    return rc;
  });
  if (allocs_in_windows != nullptr) *allocs_in_windows = allocs;
  return out;
}

std::vector<ub8> Firsts(std::vector<Row> rows) {
  std::vector<ub8> k;
  for (const Row &r : rows) k.push_back(*r[0]);
  return k;
}

TEST_F(TxnTest, ATransactionTrackerHandsOutTheVisibleRowsOfEveryPartition) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] { rel = Table(701); });
  On(1, [&] {
    size_t allocs = 99;
    // At 5: the first chunk of partition 1 is skipped, both units of the second are seen.
    EXPECT_EQ(ReadTracker(rel, 5, &allocs), Firsts(Seq(1000, 200, 2)));
    EXPECT_EQ(allocs, 0u);
    std::vector<ub8> at25 = Firsts(Seq(0, 300, 2));
    for (ub8 k : Firsts(Seq(1000, 150, 2))) at25.push_back(k);
    for (ub8 k : Firsts(Seq(5000, 40, 2))) at25.push_back(k);
    EXPECT_EQ(ReadTracker(rel, 25), at25);
    // Before anything was loaded: nothing.
    EXPECT_TRUE(ReadTracker(rel, 1).empty());
  });
  On(1, [&] {
    // Partition trackers, and the version-1 list of a partition tracker.
    auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
    vxlmdlq_tkm_t *tkm = nullptr;
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 25, 0, nullptr), VXLMDLQOK);
    vxlmdlq_tk_t *tk = nullptr;
    ASSERT_EQ(vxlmdlq_tkm_create_part_tk(tkm, 2, &tk), VXLMDLQOK);
    vxlmdlq_cnkv_t *list = nullptr;
    ASSERT_EQ(vxlmdlq_tk_get_next_cnks(tk, &list, 4), VXLMDLQOK);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->nrows_vxlmdlq_cnkv, 40u);
    EXPECT_EQ(list->part_id_vxlmdlq_cnkv, 2u);
    vxlmdlq_cnkv_destroy(list);
    vxlmdlq_destroy_tk(tk);
    vxlmdlq_ptk_t *ptk = nullptr;
    ASSERT_EQ(vxlmdlq_tkm_create_ptk(tkm, &ptk), VXLMDLQOK);
    std::vector<ub8> pids;
    vxlmdl_part *part = nullptr;
    vxlocot_pid_t pid = 0;
    while (vxlmdlq_ptk_get_next_part(ptk, &part, &pid, nullptr) == VXLMDLQOK) pids.push_back(pid);
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<ub8>{1, 2}));
    vxlmdlq_destroy_ptk(ptk);
    vxlmdlq_meta_destroy_tkm(meta, tkm);
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

// The cores of a task share one tracker, each asking for batches of its own size: every visible
// row reaches one of them once, whole update-unit chunks passed over or not; one core reads them
// in the order of one chunk a call.
TEST_F(TxnTest, ASharedTransactionTrackerHandsEveryVisibleRowToOneCoreOnce) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] {
    rel = Table(702);
    txntest::AddLoaded(rel, 2, txntest::BuildData({Col{}, Col{8, true}}, Seq(6000, 30, 2)),
                       {{5, 0, 3, 20, 0, 30}});
    txntest::AddLoaded(rel, 2, txntest::BuildData({Col{}, Col{8, true}}, Seq(7000, 20, 2)),
                       {{6, 0, 3, kCur, 0, 20}});
  });
  std::vector<ub8> at25 = Firsts(Seq(0, 300, 2));
  for (ub8 k : Firsts(Seq(1000, 150, 2))) at25.push_back(k);
  for (ub8 k : Firsts(Seq(5000, 40, 2))) at25.push_back(k);
  for (ub8 k : Firsts(Seq(7000, 20, 2))) at25.push_back(k);
  std::vector<ub8> sorted25 = at25;
  std::sort(sorted25.begin(), sorted25.end());
  std::vector<ub8> one_by_one;
  On(1, [&] { one_by_one = txntest::TrackerScan(rel, 25).Read(); });
  ASSERT_EQ(std::vector<ub8>(one_by_one), at25);
  for (ub4 batch : {1u, 2u, 4u}) {
    for (ub4 cores : {1u, kCores}) {
      SCOPED_TRACE(testing::Message() << "batch " << batch << " cores " << cores);
      std::unique_ptr<txntest::TrackerScan> scan;
      On(0, [&] { scan = std::make_unique<txntest::TrackerScan>(rel, 25); });
      std::vector<ub8> all =
          ReadOnCores(cores, [&](ub4 core) { return scan->Read({}, batch + core); });
      if (cores == 1) {
        EXPECT_EQ(all, one_by_one);
      }
      std::sort(all.begin(), all.end());
      EXPECT_EQ(all, sorted25);
      On(0, [&] { scan.reset(); });
    }
  }
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

// Partition 1: a unit of 4 rows; a unit whose rows were all deleted at 2 (a data chunk of no
// rows); a chunk whose rows expired at 2, followed by a version of no rows; a unit of 5 rows.
vxlmdl_rel *TableWithEmptiedUnits(vxlocot_oid_t oid) {
  vxlmdl_rel *rel = txntest::MakeTable(oid, 1);
  const std::vector<Col> cols = {Col{}, Col{8, true}};
  txntest::AddLoaded(rel, 1, txntest::BuildData(cols, Seq(0, 4, 2)), {{1, 0, 1, kCur, 0, 4}});
  txntest::AddLoaded(rel, 1, txntest::BuildData(cols, {}), {{2, 0, 2, kCur, 0, 0}});
  txntest::AddLoaded(rel, 1, txntest::BuildData(cols, Seq(500, 3, 2)),
                     {{3, 0, 1, 2, 0, 3}, {3, 0, 2, kCur, 3, 0}});
  txntest::AddLoaded(rel, 1, txntest::BuildData(cols, Seq(1000, 5, 2)), {{4, 0, 1, kCur, 0, 5}});
  return rel;
}

// The rows a relation tracker at scn hands out to a reader that, as the accessors do, takes a
// fetch answered VXLMDLQOK to leave the iterator on a window: one that yields none ends the read.
std::vector<ub8> ReadFetchingOnEmpty(vxlmdl_rel *rel, ub8 scn) {
  std::vector<ub8> out;
  auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  vxlmdlq_tkm_t *tkm = nullptr;
  EXPECT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, scn, 0, nullptr), VXLMDLQOK);
  vxlmdlq_tk_t *tk = nullptr;
  EXPECT_EQ(vxlmdlq_tkm_create_rel_tk(tkm, &tk), VXLMDLQOK);
  vxlmdlq_cnk_iter_t *it = nullptr;
  EXPECT_EQ(vxlmdlq_cnk_iter_create(&it, tk), VXLMDLQOK);
  vxlmdlq_cnkv_t *w = nullptr;
  EXPECT_EQ(vxlmdlq_cnkv_create(&w, 2), VXLMDLQOK);
  for (;;) {
    if (vxlmdlq_cnk_iter_get_next_cnkv(it, w, 64) != VXLMDLQOK &&
        (vxlmdlq_tk_get_next_cnks2(tk, it, 1) != VXLMDLQOK ||
         vxlmdlq_cnk_iter_get_next_cnkv(it, w, 64) != VXLMDLQOK))
      break;
    EXPECT_GT(w->nrows_vxlmdlq_cnkv, 0u);
    txntest::AppendFirstColumn(w, &out);
  }
  vxlmdlq_cnkv_destroy(w);
  vxlmdlq_cnk_iter_destroy(it);
  vxlmdlq_destroy_tk(tk);
  vxlmdlq_meta_destroy_tkm(meta, tkm);
  return out;
}

// The rows of partition pid at scn with all its chunks queued at once (partition granularity),
// and the largest row count of a partition the manager reports.
std::vector<ub8> ReadWholePartition(vxlmdl_rel *rel, vxlocot_pid_t pid, ub8 scn, sb4 *max_rows) {
  std::vector<ub8> out;
  auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  vxlmdlq_tkm_t *tkm = nullptr;
  EXPECT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, scn, 0, nullptr), VXLMDLQOK);
  vxlmdlq_tkm_get_max_part_rows(tkm, max_rows);
  vxlmdl_part *part = nullptr;
  EXPECT_EQ(vxlmdlq_tkm_get_part(tkm, pid, &part), VXLMDLQOK);
  vxlmdlq_cnk_iter_t *it = nullptr;
  EXPECT_EQ(vxlmdlq_cnk_iter_create_s(&it, nullptr), VXLMDLQOK);
  vxlmdlq_cnkv_t *w = nullptr;
  EXPECT_EQ(vxlmdlq_cnkv_create(&w, 2), VXLMDLQOK);
  EXPECT_EQ(vxlmdlq_tkm_get_all_cnks(tkm, part, it), VXLMDLQOK);
  while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, 64) == VXLMDLQOK) {
    // The accessors take each window's stacks from the iterator: those of the data chunk
    // behind the update-unit chunk it stands on.
    vxlotp_ehs **ehs = nullptr;
    ub4 ncol = 0;
    EXPECT_EQ(vxlmdlq_cnk_iter_get_ehs(it, &ehs, &ncol), VXLMDLQOK);
    const vxlodl_cnk *uu = it->cnk_vxlmdlq_cnk_iter;
    const vxlodl_cnk *data = uu != nullptr ? uu->cm_vxlodl_cnk : nullptr;
    EXPECT_NE(data, nullptr);
    if (data != nullptr) {
      EXPECT_EQ(ehs, data->ehs_vxlodl_cnk);
      EXPECT_EQ(ncol, data->nvec_vxlodl_cnk);
    }
    txntest::AppendFirstColumn(w, &out);
  }
  vxlmdlq_cnkv_destroy(w);
  vxlmdlq_cnk_iter_destroy(it);
  vxlmdlq_meta_destroy_tkm(meta, tkm);
  return out;
}

// The rows of partition 1 and then 2 that the version-1 lists show at scn, asking n chunks a
// time: by a relation tracker, or by a partition tracker of each partition. Each window is read
// by its own addresses and NULL bits; a list answered VXLMDLQOK is never empty, and no window
// names a chunk (it shows part of one).
std::vector<Row> ReadLists(vxlmdl_rel *rel, ub8 scn, ub4 n, bool by_partition) {
  std::vector<Row> out;
  auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  vxlmdlq_tkm_t *tkm = nullptr;
  EXPECT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, scn, 0, nullptr), VXLMDLQOK);
  std::vector<vxlmdlq_tk_t *> tks;
  for (vxlocot_pid_t pid : {1, 2}) {
    if (!by_partition && pid == 2) break;
    vxlmdlq_tk_t *tk = nullptr;
    EXPECT_EQ(by_partition ? vxlmdlq_tkm_create_part_tk(tkm, pid, &tk)
                           : vxlmdlq_tkm_create_rel_tk(tkm, &tk),
              VXLMDLQOK);
    if (tk != nullptr) tks.push_back(tk);
  }
  for (vxlmdlq_tk_t *tk : tks) {
    int rc = VXLMDLQOK;
    for (;;) {
      vxlmdlq_cnkv_t *list = nullptr;
      rc = vxlmdlq_tk_get_next_cnks(tk, &list, n);
      if (rc != VXLMDLQOK) {
        EXPECT_EQ(list, nullptr);
        break;
      }
      EXPECT_NE(list, nullptr);
      if (list == nullptr) break;
      std::vector<Row> chunk;
      for (vxlmdlq_cnkv_t *w = list; w != nullptr;) {
        EXPECT_EQ(w->cnk_vxlmdlq_cnkv, nullptr);
        EXPECT_GT(w->nrows_vxlmdlq_cnkv, 0u);
        for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) {
          Row row;
          for (ub4 l = 0; l < w->ncols_vxlmdlq_cnkv; l++) {
            ub8 x;
            memcpy(&x, w->coladdr_vxlmdlq_cnkv[l] + 8 * i, 8);
            const ub4 bit = w->nullbitvec_startidx_vxlmdlq_cnkv[l] + i;
            const bool null = vxlotp_ehs_has_nulls(w->enc_vxlmdlq_cnkv[l]) &&
                              (*(w->nullbitvec_vxlmdlq_cnkv[l] - (bit >> 3) - 1) >> (bit & 7) & 1);
            row.push_back(null ? Cell() : Cell(x));
          }
          out.push_back(row);
        }
        vxlmdlq_cnkv_t *next = w->next_vxlmdlq_cnkv;
        vxlmdlq_tk_destroy_cnkv(tk, w);
        w = next;
      }
    }
    EXPECT_EQ(rc, by_partition ? VXLMDLQEOP : VXLMDLQEOR);
    vxlmdlq_destroy_tk(tk);
  }
  vxlmdlq_meta_destroy_tkm(meta, tkm);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Row> KeysWithNulls(ub4 from, ub4 n) {
  std::vector<Row> rows;
  for (ub4 k = from; k < from + n; k++) rows.push_back({Cell(k), k % 7 == 0 ? Cell() : Cell(k)});
  return rows;
}

TEST_F(TxnTest, VersionOneListsShowTheRowsOfTheVisibleVersionsOnly) {
  // Buffers of 1024 bytes: 128 keys, 126 nullable values a buffer. Partition 1: a chunk whose
  // first unit expired at 10 (its new version in a chunk of its own, born 10), a unit born at 5
  // behind a loaded one, both spread over buffers; a chunk born at 30. Partition 2: a unit.
  const std::vector<Col> cols = {Col{}, Col{8, true}};
  std::vector<Row> a = KeysWithNulls(0, 400), b = KeysWithNulls(5000, 50),
                   c = KeysWithNulls(7000, 60), d = KeysWithNulls(9000, 10);
  vxlmdl_rel *rel = nullptr;
  On(0, [&] {
    rel = txntest::MakeTable(703, 1);
    txntest::AddLoaded(
        rel, 1, txntest::BuildData(cols, a),
        {{1, 0, 1, 10, 0, 130}, {2, 0, 1, kCur, 130, 200}, {3, 0, 5, kCur, 330, 70}});
    txntest::AddLoaded(rel, 1, txntest::BuildData(cols, b), {{4, 0, 30, kCur, 0, 50}});
    txntest::AddLoaded(rel, 1, txntest::BuildData(cols, c), {{1, 0, 10, kCur, 0, 60}});
    txntest::AddLoaded(rel, 2, txntest::BuildData(cols, d), {{5, 0, 1, kCur, 0, 10}});
  });
  auto rows =
      [](std::initializer_list<std::pair<const std::vector<Row> *, std::pair<ub4, ub4>>> rs) {
        std::vector<Row> out;
        for (auto [src, range] : rs)
          out.insert(out.end(), src->begin() + range.first, src->begin() + range.second);
        std::sort(out.begin(), out.end());
        return out;
      };
  const std::vector<std::pair<ub8, std::vector<Row>>> cases = {
      {2, rows({{&a, {0, 330}}, {&d, {0, 10}}})},
      {5, rows({{&a, {0, 400}}, {&d, {0, 10}}})},
      {20, rows({{&a, {130, 400}}, {&c, {0, 60}}, {&d, {0, 10}}})},
      {30, rows({{&a, {130, 400}}, {&b, {0, 50}}, {&c, {0, 60}}, {&d, {0, 10}}})},
  };
  On(1, [&] {
    for (const auto &[scn, want] : cases) {
      for (ub4 n : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << "snapshot " << scn << ", " << n << " a batch");
        EXPECT_EQ(ReadLists(rel, scn, n, false), want);
        EXPECT_EQ(ReadLists(rel, scn, n, true), want);
      }
    }
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

TEST_F(TxnTest, VersionsOfNoRowsHideNoRowsAfterThem) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] { rel = TableWithEmptiedUnits(702); });
  On(1, [&] {
    std::vector<ub8> at1 = Firsts(Seq(0, 4, 2)), at5 = Firsts(Seq(0, 4, 2));
    for (ub8 k : Firsts(Seq(500, 3, 2))) at1.push_back(k);
    for (ub8 k : Firsts(Seq(1000, 5, 2))) {
      at1.push_back(k);
      at5.push_back(k);
    }
    for (auto [scn, want] : {std::pair{ub8{1}, at1}, std::pair{ub8{5}, at5}}) {
      SCOPED_TRACE(scn);
      // Every fetch a reader sees answered VXLMDLQOK leaves the iterator on a window.
      EXPECT_EQ(ReadFetchingOnEmpty(rel, scn), want);
      EXPECT_EQ(ReadTracker(rel, scn), want);
      std::vector<ub8> listed;
      for (const Row &r : ReadLists(rel, scn, 1, false)) listed.push_back(*r[0]);
      EXPECT_EQ(listed, want);
      sb4 max_rows = -1;
      EXPECT_EQ(ReadWholePartition(rel, 1, scn, &max_rows), want);
      EXPECT_EQ(max_rows, static_cast<sb4>(want.size()));
    }
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

}  // namespace

}  // namespace colstore_transaction_readers_test

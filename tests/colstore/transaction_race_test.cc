// Readers on other cores racing change messages: a scan sees a message whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "colstore/store/data_layer_state.h"
#include "runtime/bootstrap.h"
#include "transaction_test_support.h"
#include "util/epoch_manager.h"

namespace colstore_transaction_race_test {

namespace {

using txntest::TrackerScan;
using txntest::TxnTest;

constexpr ub4 kRows = 4;
constexpr ub8 kBaseScn = 10;  // message k is at kBaseScn + k

// Round k's image of row r of unit 1: the round in the thousands, the row id below.
ub8 Value(ub8 k, ub4 r) {
  return 1000 * k + 10 * (r + 1);
}

std::vector<ub8> Round(ub8 k) {
  std::vector<ub8> v;
  for (ub4 r = 0; r < kRows; r++) v.push_back(Value(k, r));
  return v;
}

// Unit 1 of partition 1, round 0's rows, loaded at snapshot 2.
vxlmdl_rel *Table(vxlocot_oid_t oid) {
  return txntest::OneUnitTable(oid, Round(0));
}

// Message k: every row of unit 1 replaced by round k's image.
void ApplyRound(vxlmdl_rel *rel, ub8 k) {
  EXPECT_EQ(txntest::ReplaceUnit(rel, kBaseScn + k, Round(k)).status, VXLMDLQT_META_STATUS_OK)
      << "round " << k;
}

// The round whose rows a scan read, or why they are not one round's.
std::string WhichRound(std::vector<ub8> got, ub8 *k) {
  std::sort(got.begin(), got.end());
  if (got.size() == kRows && got == Round(got[0] / 1000)) {
    *k = got[0] / 1000;
    return "";
  }
  std::string s = std::to_string(got.size()) + " rows:";
  for (ub8 x : got) s += " " + std::to_string(x);
  return s;
}

// Held between the chunk pairs joining the relations and the old versions expiring.
std::atomic<int> g_in_window{0};
std::atomic<int> g_release{0};
void HoldCommit() {
  g_in_window.store(1, std::memory_order_release);
  while (g_release.load(std::memory_order_acquire) == 0) std::this_thread::yield();
}

TEST_F(TxnTest, ScansOnOtherCoresSeeAMessageHeldHalfwayNotAtAll) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] { rel = Table(901); });
  const ub8 S = kBaseScn + 1;
  std::atomic<int> started{0};
  std::vector<ub8> before_at_s, before_at_prev, during_at_s, during_at_prev;
  g_in_window = 0;
  g_release = 0;
  std::thread reader([&] {
    On(1, [&] {
      // Scans made before the message, and scans made while it is held, all read halfway in.
      TrackerScan at_s(rel, S), at_prev(rel, S - 1);
      started.store(1, std::memory_order_release);
      while (g_in_window.load(std::memory_order_acquire) == 0) std::this_thread::yield();
      TrackerScan new_at_s(rel, S), new_at_prev(rel, S - 1);
      before_at_s = at_s.Read();
      before_at_prev = at_prev.Read();
      during_at_s = new_at_s.Read();
      during_at_prev = new_at_prev.Read();
      g_release.store(1, std::memory_order_release);
    });
  });
  On(0, [&] {
    while (started.load(std::memory_order_acquire) == 0) std::this_thread::yield();
    vxlmdlqt_commit_pause_hook = HoldCommit;
    ApplyRound(rel, 1);
    vxlmdlqt_commit_pause_hook = nullptr;
  });
  reader.join();
  auto sorted = [](std::vector<ub8> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(before_at_s), Round(0));
  EXPECT_EQ(sorted(before_at_prev), Round(0));
  EXPECT_EQ(sorted(during_at_s), Round(0));
  EXPECT_EQ(sorted(during_at_prev), Round(0));
  On(1, [&] {
    // Once the message is in: all of it at S, none of it before.
    EXPECT_EQ(sorted(TrackerScan(rel, S).Read()), Round(1));
    EXPECT_EQ(sorted(TrackerScan(rel, S - 1).Read()), Round(0));
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

// A second message at a snapshot scans already read (round 2 at S behind round 1 at S), held
// halfway: the scans made before it read round 1 throughout, also once it is in, and so do scans
// made while it is halfway in; every scan made after it reads round 2 whole at S and above,
// while the earlier scans still run, and round 0 below S.
TEST_F(TxnTest, ASecondMessageAtAReadSnapshotIsWholeToEveryLaterScanAtOnce) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] { rel = Table(903); });
  const ub8 S = kBaseScn + 1;
  On(0, [&] { ApplyRound(rel, 1); });
  auto sorted = [](std::vector<ub8> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  // Two scans at S made before the message: one reads while it is held halfway, one after.
  TrackerScan *first = nullptr, *second = nullptr;
  On(1, [&] {
    first = new TrackerScan(rel, S);
    second = new TrackerScan(rel, S);
  });
  std::vector<ub8> halfway, halfway_new, after, after_new, after_above;
  g_in_window = 0;
  g_release = 0;
  std::thread reader([&] {
    On(1, [&] {
      while (g_in_window.load(std::memory_order_acquire) == 0) std::this_thread::yield();
      halfway = first->Read();
      halfway_new = TrackerScan(rel, S).Read();
      g_release.store(1, std::memory_order_release);
    });
  });
  On(0, [&] {
    vxlmdlqt_commit_pause_hook = HoldCommit;
    EXPECT_EQ(txntest::ReplaceUnit(rel, S, Round(2)).status, VXLMDLQT_META_STATUS_OK);
    vxlmdlqt_commit_pause_hook = nullptr;
  });
  reader.join();
  On(1, [&] {
    after = second->Read();
    after_new = TrackerScan(rel, S).Read();
    after_above = TrackerScan(rel, VXLMDLQ_EXP_SCN - 1).Read();
  });
  EXPECT_EQ(sorted(halfway), Round(1));
  EXPECT_EQ(sorted(halfway_new), Round(1));
  EXPECT_EQ(sorted(after), Round(1)) << "a scan made before the message never reads it";
  EXPECT_EQ(sorted(after_new), Round(2)) << "a scan made after the message reads it whole";
  EXPECT_EQ(sorted(after_above), Round(2));
  On(1, [&] {
    EXPECT_EQ(sorted(TrackerScan(rel, S - 1).Read()), Round(0));
    delete first;
    delete second;
    EXPECT_EQ(sorted(TrackerScan(rel, S).Read()), Round(2));
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

// The update-unit chunks of partition 1 of the table.
ub4 UnitChunks(vxlmdl_rel *rel) {
  vxlmdl_part *p = vxlmdl_rel_get_part(txntest::Meta(rel)->rel_vxlmdlqt_meta, 1);
  vxlmdl_part_iter it;
  vxlmdl_part_iter_setup(p, &it);
  ub4 n = 0;
  for (vxlodl_cnk *u = nullptr; vxlmdl_part_iter_next(&it, &u) == OK_VXLOCOT_RET && u != nullptr;)
    n++;
  return n;
}

// A scan that lives while a second message arrives at its snapshot and 60 more messages and
// collections follow: it reads its round throughout; every scan made meanwhile reads the newest
// round applied, at the newest snapshot and at that round's own; the collections remove all but
// the chunks the long scan and the newest round need.
TEST_F(TxnTest, ALongScanDelaysNoOtherScanAndCollectionsCompactAroundIt) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] { rel = Table(906); });
  const ub8 S = kBaseScn + 1;
  On(0, [&] { ApplyRound(rel, 1); });
  auto sorted = [](std::vector<ub8> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  TrackerScan *lasting = nullptr;
  On(1, [&] { lasting = new TrackerScan(rel, S); });
  On(0, [&] { EXPECT_EQ(txntest::ReplaceUnit(rel, S, Round(2)).status, VXLMDLQT_META_STATUS_OK); });
  for (ub8 k = 3; k <= 62; k++) {
    const ub8 scn = kBaseScn + k;
    On(0, [&] {
      ApplyRound(rel, k);
      EXPECT_EQ(txntest::Collect(rel, scn, scn).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
      EXPECT_LE(UnitChunks(rel), 4u) << "after round " << k;
    });
    On(1, [&] {
      EXPECT_EQ(sorted(TrackerScan(rel, VXLMDLQ_EXP_SCN - 1).Read()), Round(k)) << k;
      EXPECT_EQ(sorted(TrackerScan(rel, scn).Read()), Round(k)) << k;
    });
  }
  On(1, [&] {
    EXPECT_EQ(sorted(lasting->Read()), Round(1));
    delete lasting;
  });
  On(0, [&] {
    txntest::Collect(rel, kBaseScn + 62, kBaseScn + 62);
    EXPECT_LE(UnitChunks(rel), 2u) << "the long scan's chunks go once it ends";
    vxlmdlq_rel_destroy(rel);
  });
}

// An append over two partitions, registered one partition at a time as the data-layer actor
// does, at the snapshot the table was loaded at: a scan on another core made between the two
// partitions reads none of it, at that snapshot and above; once the append ends, every scan
// reads all of it, and a scan made before still reads none.
TEST_F(TxnTest, AnAppendOverTwoPartitionsIsReadWholeOrNotAtAll) {
  vxlmdl_rel *rel = nullptr;
  const ub8 kLoaded = 2;
  On(0, [&] {
    rel = txntest::MakeTable(905, 1);
    txntest::AddLoaded(rel, 1, txntest::BuildData({txntest::Col{}}, txntest::Seq(1, 2)),
                       {{1, 0, kLoaded, VXLMDLQ_EXP_SCN, 0, 2}});
  });
  auto sorted = [](std::vector<ub8> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::vector<ub8> before = {100, 200}, whole = {100, 200, 10100, 10200};
  TrackerScan *early = nullptr;
  On(1, [&] { early = new TrackerScan(rel, kLoaded); });
  On(0, [&] {
    // The append's first partition: registered, the append not yet ended.
    txntest::AddLoaded(rel, 1, txntest::BuildData({txntest::Col{}}, txntest::Seq(101, 1)),
                       {{2, 0, kLoaded, VXLMDLQ_EXP_SCN, 0, 1}}, false);
  });
  On(1, [&] {
    for (ub8 scn : std::vector<ub8>{kLoaded, kLoaded + 10, VXLMDLQ_EXP_SCN - 1})
      EXPECT_EQ(sorted(TrackerScan(rel, scn).Read()), before) << "between partitions at " << scn;
  });
  On(0, [&] {
    txntest::AddLoaded(rel, 2, txntest::BuildData({txntest::Col{}}, txntest::Seq(102, 1)),
                       {{3, 0, kLoaded, VXLMDLQ_EXP_SCN, 0, 1}});
  });
  On(1, [&] {
    for (ub8 scn : std::vector<ub8>{kLoaded, kLoaded + 10})
      EXPECT_EQ(sorted(TrackerScan(rel, scn).Read()), whole) << "after the append at " << scn;
    EXPECT_EQ(sorted(early->Read()), before);
    delete early;
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

TEST_F(TxnTest, ScansRacingMessagesReadOneWholeVersionEveryRound) {
  constexpr ub8 kRounds = 150;
  vxlmdl_rel *rel = nullptr;
  On(0, [&] { rel = Table(902); });
  std::atomic<ub8> applying{1};  // the round being applied; kRounds + 1 once all are
  std::atomic<int> torn{0};
  std::string first_torn;
  std::atomic<int> first_taken{0};
  auto note = [&](const std::string &what) {
    torn.fetch_add(1);
    if (first_taken.exchange(1) == 0) first_torn = what;
  };
  auto read_loop = [&](ub4 core) {
    On(core, [&] {
      for (;;) {
        const ub8 k = applying.load(std::memory_order_acquire);
        if (k > kRounds) break;
        // At S = the round's snapshot: that round or the one before; at S - 1 the one before.
        TrackerScan at_s(rel, kBaseScn + k), at_prev(rel, kBaseScn + k - 1);
        ub8 got = 0;
        std::string why = WhichRound(at_s.Read(), &got);
        if (!why.empty() || (got != k && got != k - 1))
          note("at round " + std::to_string(k) + " scan at S: " + (why.empty() ? "round " : why) +
               (why.empty() ? std::to_string(got) : ""));
        why = WhichRound(at_prev.Read(), &got);
        if (!why.empty() || got != k - 1)
          note("at round " + std::to_string(k) +
               " scan at S - 1: " + (why.empty() ? "round " + std::to_string(got) : why));
      }
    });
  };
  std::thread r1(read_loop, 1), r2(read_loop, 2);
  On(0, [&] {
    for (ub8 k = 1; k <= kRounds; k++) {
      applying.store(k, std::memory_order_release);
      ApplyRound(rel, k);
    }
    applying.store(kRounds + 1, std::memory_order_release);
  });
  r1.join();
  r2.join();
  EXPECT_EQ(torn.load(), 0) << first_torn;
  On(1, [&] {
    ub8 got = 0;
    EXPECT_EQ(WhichRound(TrackerScan(rel, kBaseScn + kRounds).Read(), &got), "");
    EXPECT_EQ(got, kRounds);
  });
  On(0, [&] { vxlmdlq_rel_destroy(rel); });
}

// An object the data-layer core hands over (an unloaded relation) and the core it is freed on.
struct Handed {
  std::atomic<int> freed{0};
  std::atomic<ub4> core{~0u};
};
void FreeHanded(void *p, void *) {
  auto *h = static_cast<Handed *>(p);
  h->core.store(vxlmrt_get_core_id(), std::memory_order_relaxed);
  h->freed.fetch_add(1, std::memory_order_release);
}

// Hands h over on the calling core while a reader's epoch covers it, so that it is queued.
void HandOverQueued(Handed *h) {
  vxlmutem_t *em = vxlmdl_ctx_get_epoch_mgr();
  const vxlmutem_eid reader = vxlmutem_enter_epoch(em);
  vxlmutem_free_ptr(vxlmdl_ctx_get_free_queue(), h, FreeHanded, nullptr);
  vxlmutem_exit_epoch(em, reader);
}

// The epoch manager's head, tail and active epochs, for a failure's message.
std::string EpochState() {
  vxlmutem_t *em = vxlmdl_ctx_get_epoch_mgr();
  pthread_spin_lock(&em->lock_vxlmutem);
  std::string s = "head " + std::to_string(em->head_epoch_vxlmutem) + ", tail " +
                  std::to_string(em->tail_epoch_vxlmutem) + ", active:";
  for (const vxlmutem_eid e : em->epoch_queue_vxlmutem)
    if (e != 0) s += " " + std::to_string(e);
  pthread_spin_unlock(&em->lock_vxlmutem);
  return s;
}

// Runs collect (a collection of core 0's queue) until every object of handed is freed, or 10 s
// pass. The node is shared by the suite's tests, and a merge or query an earlier test left running
// may still hold an epoch older than the hand-over: the object is freed once that epoch ends.
void CollectUntilFreed(const std::vector<Handed *> &handed, const std::function<void()> &collect) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    collect();
    const bool all_freed = std::all_of(handed.begin(), handed.end(), [](const Handed *h) {
      return h->freed.load(std::memory_order_acquire) != 0;
    });
    if (all_freed || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// What one core hands over is freed by that core's collections only: a collection of a table
// owned by another core leaves it queued.
TEST_F(TxnTest, AnObjectHandedOverOnOneCoreIsFreedOnThatCoreOnly) {
  Handed h;
  On(0, [&] { HandOverQueued(&h); });
  On(1, [&] {
    vxlmdl_rel *rel = Table(907);
    ApplyRound(rel, 1);
    EXPECT_EQ(txntest::Collect(rel, kBaseScn + 1, kBaseScn + 1).cp_status_vxlodl_gc_stats,
              VXLODL_CP_STATUS_OK);
    vxlmdlq_rel_destroy(rel);
  });
  // Core 0's own data-layer actor collects its queue on each message it takes, so h may be gone
  // already; only never by core 1.
  EXPECT_TRUE(h.freed.load() == 0 || h.core.load() == 0u) << "freed by core " << h.core.load();
  CollectUntilFreed({&h}, [&] {
    On(0, [&] { vxlmutem_garbage_collect(vxlmdl_ctx_get_free_queue(), nullptr); });
  });
  EXPECT_EQ(h.freed.load(), 1) << EpochState();
  EXPECT_EQ(h.core.load(), 0u);
}

// The data-layer core handing over and collecting while collections of a table owned by another
// core unlink and free its chunks: every object is freed once, on the core that handed it over,
// and the collections keep the table whole (ThreadSanitizer reports a shared queue).
TEST_F(TxnTest, HandOversOnOneCoreOverlapCollectionsOnAnother) {
  constexpr int kHandOvers = 400;
  constexpr ub8 kRounds = 60;
  std::vector<Handed> handed(kHandOvers);
  std::atomic<int> collecting{1};
  std::thread collector([&] {
    On(1, [&] {
      vxlmdl_rel *rel = Table(908);
      vxlmutem_t *em = vxlmdl_ctx_get_epoch_mgr();
      for (ub8 k = 1; k <= kRounds; k++) {
        const ub8 scn = kBaseScn + k;
        ApplyRound(rel, k);
        // Once under a reader's epoch, so that the dropped chunks are queued, once without.
        const vxlmutem_eid reader = vxlmutem_enter_epoch(em);
        EXPECT_EQ(txntest::Collect(rel, scn, scn).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
        vxlmutem_exit_epoch(em, reader);
        EXPECT_EQ(txntest::Collect(rel, scn, scn).cp_status_vxlodl_gc_stats, VXLODL_CP_STATUS_OK);
        std::vector<ub8> got = TrackerScan(rel, VXLMDLQ_EXP_SCN - 1).Read();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, Round(k)) << "round " << k;
      }
      vxlmdlq_rel_destroy(rel);
    });
    collecting.store(0, std::memory_order_release);
  });
  On(0, [&] {
    vxlmutem_fq_t *fq = vxlmdl_ctx_get_free_queue();
    int i = 0;
    while (i < kHandOvers || collecting.load(std::memory_order_acquire) != 0) {
      if (i < kHandOvers) HandOverQueued(&handed[i++]);
      vxlmutem_garbage_collect(fq, nullptr);
    }
  });
  collector.join();
  std::vector<Handed *> all;
  for (Handed &h : handed) all.push_back(&h);
  CollectUntilFreed(
      all, [&] { On(0, [&] { vxlmutem_garbage_collect(vxlmdl_ctx_get_free_queue(), nullptr); }); });
  for (int i = 0; i < kHandOvers; i++) {
    EXPECT_EQ(handed[i].freed.load(), 1) << "object " << i << "; " << EpochState();
    EXPECT_EQ(handed[i].core.load(), 0u) << "object " << i;
  }
}

}  // namespace

}  // namespace colstore_transaction_race_test

#include "util/epoch_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "support/log_capture.h"

namespace util_epoch_manager_test {

namespace {

// A tracked object: free_fp records the argument it was freed with.
struct Obj {
  int freed = 0;
  void *freed_with = nullptr;
};

void FreeObj(void *ptr, void *arg) {
  auto *o = static_cast<Obj *>(ptr);
  o->freed++;
  o->freed_with = arg;
}

// ERROR lines of the data component, captured while alive.
class DataErrorLog : public vxltest::LogCapture {
 public:
  DataErrorLog() : LogCapture(VXLGLOG_DATA_COMP, VXLGLOG_ERROR) {}
};

size_t QueueLength(vxlmutem_fq_t *fq) {
  size_t n = 0;
  for (void *p = vxloutl_head(&fq->list_vxlmutem_fq); p != nullptr;
       p = vxloutl_next(&fq->list_vxlmutem_fq, p)) {
    n++;
  }
  return n;
}

class EpochManager : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vxlmutem_init(&em_), OK_VXLOCOT_RET);
    vxlmutem_fq_init(&fq_, &em_);
  }
  void TearDown() override {
    EXPECT_EQ(QueueLength(&fq_), 0u) << "records left behind would leak";
    vxlmutem_fq_destroy(&fq_);
    vxlmutem_destroy(&em_);
  }

  vxlmutem_eid Head() const { return em_.head_epoch_vxlmutem; }
  vxlmutem_eid Tail() const { return em_.tail_epoch_vxlmutem; }

  vxlmutem_t em_;
  vxlmutem_fq_t fq_;
  int gc_arg_ = 0;
  int free_arg_ = 0;
};

TEST_F(EpochManager, StartsEmpty) {
  EXPECT_EQ(Head(), 0u);
  EXPECT_EQ(Tail(), 0u);
  for (vxlmutem_eid slot : em_.epoch_queue_vxlmutem) EXPECT_EQ(slot, 0u);
  EXPECT_EQ(vxloutl_is_empty(&fq_.list_vxlmutem_fq), 1u);
}

TEST_F(EpochManager, FreesAtOnceWhenEveryEpochHasExited) {
  Obj a;
  vxlmutem_free_ptr(&fq_, &a, FreeObj, &free_arg_);  // no epoch ever entered
  EXPECT_EQ(a.freed, 1);
  EXPECT_EQ(a.freed_with, &free_arg_);

  vxlmutem_exit_epoch(&em_, vxlmutem_enter_epoch(&em_));
  Obj b;
  vxlmutem_free_ptr(&fq_, &b, FreeObj, &free_arg_);
  EXPECT_EQ(b.freed, 1);
  EXPECT_EQ(QueueLength(&fq_), 0u);
}

TEST_F(EpochManager, ObjectWaitsForOlderEpochNotForNewer) {
  vxlmutem_eid e1 = vxlmutem_enter_epoch(&em_);
  ASSERT_EQ(e1, 1u);
  Obj a;
  vxlmutem_free_ptr(&fq_, &a, FreeObj, &free_arg_);
  ASSERT_EQ(a.freed, 0);
  auto *rec = static_cast<vxlmutem_fptr_t *>(vxloutl_head(&fq_.list_vxlmutem_fq));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->epoch_vxlmutem_fptr, 1u);

  vxlmutem_eid e2 = vxlmutem_enter_epoch(&em_);
  ASSERT_EQ(e2, 2u);
  vxlmutem_exit_epoch(&em_, e2);
  EXPECT_EQ(Tail(), 0u);  // epoch 1 still holds the tail back
  vxlmutem_garbage_collect(&fq_, &gc_arg_);
  EXPECT_EQ(a.freed, 0);

  vxlmutem_exit_epoch(&em_, e1);
  EXPECT_EQ(Tail(), 2u);
  vxlmutem_garbage_collect(&fq_, &gc_arg_);
  EXPECT_EQ(a.freed, 1);
  EXPECT_EQ(a.freed_with, &gc_arg_);  // a deferred free gets the collection's argument
}

TEST_F(EpochManager, TailFollowsInOrderExits) {
  vxlmutem_eid e1 = vxlmutem_enter_epoch(&em_);
  vxlmutem_eid e2 = vxlmutem_enter_epoch(&em_);
  Obj a;
  vxlmutem_free_ptr(&fq_, &a, FreeObj, &free_arg_);  // tagged 2
  vxlmutem_exit_epoch(&em_, e1);
  EXPECT_EQ(Tail(), 1u);
  vxlmutem_garbage_collect(&fq_, &gc_arg_);
  EXPECT_EQ(a.freed, 0);
  vxlmutem_exit_epoch(&em_, e2);
  EXPECT_EQ(Tail(), 2u);
  vxlmutem_garbage_collect(&fq_, &gc_arg_);
  EXPECT_EQ(a.freed, 1);

  Obj b;
  vxlmutem_free_ptr(&fq_, &b, FreeObj, &free_arg_);
  EXPECT_EQ(b.freed, 1);
}

TEST_F(EpochManager, CollectionStopsAtFirstUnsafeEntry) {
  vxlmutem_garbage_collect(&fq_, &gc_arg_);  // empty queue: nothing happens
  EXPECT_EQ(QueueLength(&fq_), 0u);

  Obj objs[3];
  vxlmutem_eid e1 = vxlmutem_enter_epoch(&em_);
  vxlmutem_free_ptr(&fq_, &objs[0], FreeObj, nullptr);  // tagged 1
  vxlmutem_eid e2 = vxlmutem_enter_epoch(&em_);
  vxlmutem_free_ptr(&fq_, &objs[1], FreeObj, nullptr);  // tagged 2
  vxlmutem_free_ptr(&fq_, &objs[2], FreeObj, nullptr);  // tagged 2
  vxlmutem_exit_epoch(&em_, e1);
  vxlmutem_garbage_collect(&fq_, &gc_arg_);
  EXPECT_EQ(objs[0].freed, 1);
  EXPECT_EQ(objs[1].freed, 0);
  EXPECT_EQ(QueueLength(&fq_), 2u);
  vxlmutem_exit_epoch(&em_, e2);
  vxlmutem_garbage_collect(&fq_, &gc_arg_);
  for (const Obj &o : objs) EXPECT_EQ(o.freed, 1);
}

TEST_F(EpochManager, ExitOfUnrecordedIdOnlyAdvancesTail) {
  vxlmutem_eid e1 = vxlmutem_enter_epoch(&em_);
  vxlmutem_eid e2 = vxlmutem_enter_epoch(&em_);
  vxlmutem_exit_epoch(&em_, e2);
  vxlmutem_exit_epoch(&em_, 77);  // never handed out
  EXPECT_EQ(em_.epoch_queue_vxlmutem[0], e1);
  EXPECT_EQ(Tail(), 0u);
  vxlmutem_exit_epoch(&em_, e1);
  EXPECT_EQ(Tail(), 2u);
}

TEST_F(EpochManager, FullSlotsRefuseANewEpoch) {
  std::vector<vxlmutem_eid> active;
  for (int i = 0; i < VXLMUTEM_MAX_EPOCHS; i++) active.push_back(vxlmutem_enter_epoch(&em_));
  EXPECT_EQ(active.back(), static_cast<vxlmutem_eid>(VXLMUTEM_MAX_EPOCHS));

  {
    DataErrorLog log;
    EXPECT_EQ(vxlmutem_enter_epoch(&em_), 0u);
    EXPECT_NE(log.Text().find("Epoch manager: no free epoch slot, 32 epochs active"),
              std::string::npos)
        << log.Text();
  }
  EXPECT_EQ(Head(), static_cast<vxlmutem_eid>(VXLMUTEM_MAX_EPOCHS));
  for (int i = 0; i < VXLMUTEM_MAX_EPOCHS; i++) {
    EXPECT_EQ(em_.epoch_queue_vxlmutem[i], active[i]);
  }
  vxlmutem_exit_epoch(&em_, 0);  // the refused id: nothing changes
  EXPECT_EQ(Tail(), 0u);
  for (int i = 0; i < VXLMUTEM_MAX_EPOCHS; i++) {
    EXPECT_EQ(em_.epoch_queue_vxlmutem[i], active[i]);
  }

  // A freed slot is reused, the lowest free one first, with the next id.
  vxlmutem_exit_epoch(&em_, active[5]);
  vxlmutem_exit_epoch(&em_, active[3]);
  EXPECT_EQ(vxlmutem_enter_epoch(&em_), VXLMUTEM_MAX_EPOCHS + 1u);
  EXPECT_EQ(em_.epoch_queue_vxlmutem[3], VXLMUTEM_MAX_EPOCHS + 1u);
  EXPECT_EQ(em_.epoch_queue_vxlmutem[5], 0u);
  EXPECT_EQ(Tail(), 0u);
}

// A short reader that finds every slot taken holds the newest active epoch beside its holder:
// what is handed over while it reads is freed only once both have exited. Plain entry still
// refuses the 33rd epoch.
TEST_F(EpochManager, FullSlotsAreSharedByAShortReader) {
  std::vector<vxlmutem_eid> active;
  for (int i = 0; i < VXLMUTEM_MAX_EPOCHS; i++) active.push_back(vxlmutem_enter_epoch_shared(&em_));
  {
    DataErrorLog log;
    EXPECT_EQ(vxlmutem_enter_epoch(&em_), 0u);
  }
  const vxlmutem_eid newest = active.back();
  EXPECT_EQ(vxlmutem_enter_epoch_shared(&em_), newest);
  EXPECT_EQ(Head(), newest + 1) << "a new head, so what is unlinked from now on is tagged after it";
  Obj a;
  vxlmutem_free_ptr(&fq_, &a, FreeObj, &free_arg_);
  for (int i = 0; i + 1 < VXLMUTEM_MAX_EPOCHS; i++) vxlmutem_exit_epoch(&em_, active[i]);
  vxlmutem_exit_epoch(&em_, newest);  // one of its two holders
  vxlmutem_garbage_collect(&fq_, &gc_arg_);
  EXPECT_EQ(a.freed, 0);
  EXPECT_EQ(Tail(), newest - 1);
  EXPECT_EQ(em_.epoch_queue_vxlmutem[VXLMUTEM_MAX_EPOCHS - 1], newest);
  vxlmutem_exit_epoch(&em_, newest);
  vxlmutem_garbage_collect(&fq_, &gc_arg_);
  EXPECT_EQ(a.freed, 1);
  EXPECT_EQ(Tail(), Head());
  EXPECT_EQ(em_.epoch_queue_vxlmutem[VXLMUTEM_MAX_EPOCHS - 1], 0u);
  // With a slot free, a shared entry takes it as a plain one does.
  const vxlmutem_eid own = vxlmutem_enter_epoch_shared(&em_);
  EXPECT_EQ(own, Head());
  EXPECT_EQ(em_.epoch_queue_vxlmutem[0], own);
  vxlmutem_exit_epoch(&em_, own);
}

// Random enter/exit/hand-over/collect sequences checked against a plain model:
// the tail never decreases, never reaches an active epoch, catches up with
// the head when nothing is active, and no object is freed while an epoch that
// could have seen it is active.
TEST_F(EpochManager, RandomSequenceMatchesModel) {
  std::mt19937 rng(12345);
  std::set<vxlmutem_eid> active;
  vxlmutem_eid head = 0, tail = 0;
  struct Handed {
    Obj obj;
    vxlmutem_eid tag;
  };
  std::vector<Handed *> handed;
  int refused = 0;

  for (int step = 0; step < 20000; step++) {
    // Phases that mostly enter alternate with phases that mostly exit, so
    // that the slots fill up now and then.
    const unsigned enter_weight = (step / 1000) % 2 == 0 ? 6 : 2;
    unsigned op = rng() % 10;
    if (op < enter_weight) {
      vxlmutem_eid e = vxlmutem_enter_epoch(&em_);
      if (active.size() == VXLMUTEM_MAX_EPOCHS) {
        ASSERT_EQ(e, 0u);
        refused++;
      } else {
        ASSERT_EQ(e, ++head);
        active.insert(e);
      }
    } else if (op < 8) {
      if (active.empty()) continue;
      auto it = active.begin();
      std::advance(it, rng() % active.size());
      vxlmutem_exit_epoch(&em_, *it);
      active.erase(it);
      vxlmutem_eid candidate = active.empty() ? head : *active.begin() - 1;
      tail = std::max(tail, candidate);
    } else if (op < 9) {
      auto *h = new Handed{{}, head};
      handed.push_back(h);
      vxlmutem_free_ptr(&fq_, &h->obj, FreeObj, nullptr);
      EXPECT_EQ(h->obj.freed, tail >= head ? 1 : 0);
    } else {
      vxlmutem_garbage_collect(&fq_, &gc_arg_);
    }
    ASSERT_EQ(Head(), head);
    ASSERT_EQ(Tail(), tail) << "step " << step;
    if (!active.empty()) {
      ASSERT_LT(Tail(), *active.begin());
    }

    // Freed objects had every epoch up to their tag gone; after a collection
    // every object the tail allows is freed.
    for (Handed *h : handed) {
      ASSERT_LE(h->obj.freed, 1);
      if (h->obj.freed == 1 && !active.empty()) {
        ASSERT_LT(h->tag, *active.begin());
      }
      if (op == 9 && h->tag <= tail) {
        ASSERT_EQ(h->obj.freed, 1);
      }
    }
  }
  EXPECT_GT(refused, 0);
  for (vxlmutem_eid e : active) vxlmutem_exit_epoch(&em_, e);
  vxlmutem_garbage_collect(&fq_, &gc_arg_);
  for (Handed *h : handed) {
    EXPECT_EQ(h->obj.freed, 1);
    delete h;
  }
}

TEST_F(EpochManager, DestroyDropsPendingFreesWithoutRunningThem) {
  vxlmutem_eid e = vxlmutem_enter_epoch(&em_);
  Obj a;
  vxlmutem_free_ptr(&fq_, &a, FreeObj, nullptr);
  void *rec = vxloutl_head(&fq_.list_vxlmutem_fq);
  ASSERT_NE(rec, nullptr);
  vxlmutem_exit_epoch(&em_, e);
  vxlmutem_fq_destroy(&fq_);
  EXPECT_EQ(a.freed, 0);
  EXPECT_EQ(fq_.list_vxlmutem_fq.head_vxloutl.next_vxloutl_node, nullptr);
  vxlmrtm_free(rec);             // the queue released nothing; the test does
  vxlmutem_fq_init(&fq_, &em_);  // for TearDown
}

// Readers on several threads enter and exit while one collector keeps
// replacing the shared object and handing the old one over. A reader must
// never see a freed object (ASan reports a use after free; TSan a race).
TEST_F(EpochManager, ConcurrentReadersNeverSeeFreedObjects) {
  struct Shared {
    ub8 magic;
    ub8 serial;
  };
  constexpr ub8 kMagic = 0x5eed5eed5eed5eedull;
  constexpr int kReaders = 6;
  std::atomic<Shared *> current{new Shared{kMagic, 0}};
  std::atomic<bool> stop{false};
  std::atomic<long> bad{0}, reads{0};

  auto free_shared = [](void *ptr, void *) {
    auto *s = static_cast<Shared *>(ptr);
    s->magic = 0;
    delete s;
  };

  std::vector<std::thread> readers;
  for (int t = 0; t < kReaders; t++) {
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        vxlmutem_eid e = vxlmutem_enter_epoch(&em_);
        if (e == 0) continue;  // never with fewer readers than slots
        Shared *s = current.load(std::memory_order_seq_cst);
        if (s->magic != kMagic) bad++;
        reads++;
        vxlmutem_exit_epoch(&em_, e);
      }
    });
  }

  // The swaps overlap the reads: they start once every reader has read, and go on until the
  // readers have read as often as there are swaps (a loaded machine may leave them waiting).
  while (reads.load() < kReaders) std::this_thread::yield();
  for (ub8 serial = 1; serial <= 20000 || reads.load() < 20000; serial++) {
    Shared *old = current.exchange(new Shared{kMagic, serial}, std::memory_order_seq_cst);
    vxlmutem_free_ptr(&fq_, old, free_shared, nullptr);
    if (serial % 16 == 0) vxlmutem_garbage_collect(&fq_, nullptr);
  }
  stop = true;
  for (std::thread &t : readers) t.join();
  vxlmutem_garbage_collect(&fq_, nullptr);
  delete current.load();

  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(Tail(), Head());
  for (vxlmutem_eid slot : em_.epoch_queue_vxlmutem) EXPECT_EQ(slot, 0u);
}

}  // namespace

}  // namespace util_epoch_manager_test

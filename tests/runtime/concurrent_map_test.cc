// The map owned by one core (vxlmutmc): its operations, that they run as the
// owning core under its mutex without touching the heap there, and several
// threads sharing one map.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "base/sanitizers.h"
#include "runtime/hash_map.h"
#include "runtime/platform.h"
#include "runtime/serialized.h"
#include "support/map_keys.h"
#include "util/crc32c.h"

namespace runtime_concurrent_map_test {

#if defined(VXL_ASAN) || defined(VXL_TSAN)
#define VXL_TEST_SANITIZER_ALLOCATOR 1
#endif

namespace {

// Probes into the sanitizers' allocator and memcmp interceptor: they show
// which core a step runs as and whether it touches the heap, which no public
// function of the map reveals.
std::atomic<bool> g_probes_armed{false};
std::atomic<int> g_heap_calls_in_rpc{0};
std::atomic<int> g_heap_calls_outside_rpc{0};
std::atomic<const void *> g_probe_key{nullptr};
std::atomic<int> g_probe_compares{0};
std::atomic<ub4> g_probe_core{UINT32_MAX};
std::atomic<bool> g_probe_in_rpc{false};

}  // namespace

#ifdef VXL_TEST_SANITIZER_ALLOCATOR
extern "C" {
size_t __sanitizer_get_current_allocated_bytes();
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                              void (*free_hook)(const volatile void *));

// Called by the sanitizers' memcmp interceptor after every memcmp.
void __sanitizer_weak_hook_memcmp(void *, const void *s1, const void *s2, size_t, int) {
  const void *probe = g_probe_key.load();
  if (probe == nullptr || (s1 != probe && s2 != probe)) return;
  g_probe_core = rt_platform_get_core_id();
  g_probe_in_rpc = rt_platform_get_in_rpc() != FALSE;
  ++g_probe_compares;
}
}

namespace {

void CountHeapCall() {
  if (!g_probes_armed.load(std::memory_order_relaxed)) return;
  if (rt_platform_get_in_rpc()) {
    ++g_heap_calls_in_rpc;
  } else {
    ++g_heap_calls_outside_rpc;
  }
}
void MallocHook(const volatile void *, size_t) {
  CountHeapCall();
}
void FreeHook(const volatile void *) {
  CountHeapCall();
}

void InstallHeapHooks() {
  static const int installed = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
  ASSERT_NE(installed, 0);
}

}  // namespace
#endif

namespace {

constexpr ub4 kCores = 4;

using vxltest::IsAbsent;
using vxltest::Key;
using vxltest::MakeKey;
using vxltest::SamePair;
using vxltest::Tag;

ub4 ChainNodes(const vxlmutmc_t *m) {
  ub4 n = 0;
  for (ub4 b = 0; b < m->nbkt_vxlmutmc; ++b) {
    for (vxlmutm_bkt *node = m->bkts_vxlmutmc[b]; node != nullptr; node = node->next_vxlmutm_bkt) {
      ++n;
    }
  }
  return n;
}

// Every map operation needs the owning core's slot (its mutex); no worker
// threads run, plain threads make the serialized calls.
class ConcurrentMapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rt_platform_bootstrap(kCores), RT_OK); }
  void TearDown() override {
    if (initialised_) vxlmutmc_free(&map_);
    rt_platform_terminate();
  }

  void InitMap(ub2 key_sz, ub8 nbkt, ub4 core) {
    ASSERT_EQ(vxlmutmc_init(&map_, key_sz, nbkt, core), OK_VXLOCOT_RET);
    initialised_ = true;
  }

  void PutNew(Key *k, uintptr_t pay) {
    vxlmutm_pair orig = {Tag(1), Tag(1)};
    ASSERT_EQ(vxlmutmc_put(&orig, &map_, {k, Tag(pay)}), OK_VXLOCOT_RET);
    ASSERT_TRUE(IsAbsent(orig));
  }

  std::vector<vxlmutm_pair> IterateAll() {
    vxlmutmc_iter *it = nullptr;
    EXPECT_EQ(vxlmutmc_iter_create(&map_, &it), OK_VXLOCOT_RET);
    std::vector<vxlmutm_pair> out;
    if (it == nullptr) return out;
    for (vxlmutm_pair p = vxlmutmc_get_next(it); !IsAbsent(p); p = vxlmutmc_get_next(it)) {
      out.push_back(p);
    }
    EXPECT_TRUE(IsAbsent(vxlmutmc_get_next(it))) << "the end must stay the end";
    EXPECT_EQ(vxlmutmc_iter_destroy(it), OK_VXLOCOT_RET);
    return out;
  }

  vxlmutmc_t map_{};
  bool initialised_ = false;
};

TEST_F(ConcurrentMapTest, InitChecksKeySizeAndBucketCount) {
  struct Case {
    ub2 key_sz;
    ub8 nbkt;
    vxlocot_ret_t ret;
  };
  const Case cases[] = {
      {4, 0, ERANGE_VXLOCOT_RET},   {0, 4, ERANGE_VXLOCOT_RET},
      {256, 4, ERANGE_VXLOCOT_RET}, {4, ub8{UINT32_MAX} + 1, ERANGE_VXLOCOT_RET},
      {1, 1, OK_VXLOCOT_RET},       {255, 1, OK_VXLOCOT_RET},
      {8, 128, OK_VXLOCOT_RET},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "key_sz " << c.key_sz << " nbkt " << c.nbkt);
    vxlmutmc_t m;
    memset(&m, 0xA5, sizeof(m));  // init must not depend on earlier contents
    ASSERT_EQ(vxlmutmc_init(&m, c.key_sz, c.nbkt, 2), c.ret);
    EXPECT_EQ(m.lock_vxlmutmc, 2u);
    Key k = MakeKey(9, 0);
    if (c.ret == OK_VXLOCOT_RET) {
      EXPECT_EQ(m.key_sz_vxlmutmc, c.key_sz);
      EXPECT_EQ(m.nbkt_vxlmutmc, c.nbkt);
      for (ub4 b = 0; b < m.nbkt_vxlmutmc; ++b) ASSERT_EQ(m.bkts_vxlmutmc[b], nullptr);
    } else {
      // A refused map is usable as an empty one that takes nothing.
      EXPECT_EQ(m.bkts_vxlmutmc, nullptr);
      vxlmutm_pair orig = {Tag(1), Tag(1)};
      EXPECT_EQ(vxlmutmc_put(&orig, &m, {&k, Tag(2)}), ERANGE_VXLOCOT_RET);
      EXPECT_TRUE(IsAbsent(orig));
      EXPECT_TRUE(IsAbsent(vxlmutmc_get(&m, &k)));
      EXPECT_TRUE(IsAbsent(vxlmutmc_rem(&m, &k)));
      vxlmutmc_iter *it = nullptr;
      ASSERT_EQ(vxlmutmc_iter_create(&m, &it), OK_VXLOCOT_RET);
      EXPECT_TRUE(IsAbsent(vxlmutmc_get_next(it)));
      EXPECT_TRUE(IsAbsent(vxlmutmc_rem_next(it)));
      vxlmutmc_iter_destroy(it);
    }
    vxlmutmc_free(&m);
    EXPECT_EQ(m.bkts_vxlmutmc, nullptr);
    EXPECT_TRUE(IsAbsent(vxlmutmc_get(&m, &k))) << "a freed map finds nothing";
  }
}

TEST_F(ConcurrentMapTest, PutGetRemOnTheFirstKeySizeBytes) {
  InitMap(4, 5, 0);
  Key a = MakeKey(7, 111), a_again = MakeKey(7, 222), b = MakeKey(8, 111);
  PutNew(&a, 10);
  PutNew(&b, 20);

  vxlmutm_pair got = vxlmutmc_get(&map_, &a_again);
  EXPECT_TRUE(SamePair(got, {&a, Tag(10)})) << "the stored key pointer, not the argument";

  // Replacing reports the old pair and stores the new key pointer.
  vxlmutm_pair orig = {};
  ASSERT_EQ(vxlmutmc_put(&orig, &map_, {&a_again, Tag(11)}), OK_VXLOCOT_RET);
  EXPECT_TRUE(SamePair(orig, {&a, Tag(10)}));
  EXPECT_TRUE(SamePair(vxlmutmc_get(&map_, &a), {&a_again, Tag(11)}));
  ASSERT_EQ(vxlmutmc_put(nullptr, &map_, {&a, Tag(12)}), OK_VXLOCOT_RET) << "orig may be null";

  EXPECT_TRUE(SamePair(vxlmutmc_rem(&map_, &a_again), {&a, Tag(12)}));
  EXPECT_TRUE(IsAbsent(vxlmutmc_get(&map_, &a)));
  EXPECT_TRUE(IsAbsent(vxlmutmc_rem(&map_, &a)));
  EXPECT_TRUE(SamePair(vxlmutmc_get(&map_, &b), {&b, Tag(20)}));
  EXPECT_EQ(ChainNodes(&map_), 1u);
}

// The node a put allocates in advance is linked for a new key and freed on
// the calling side when the key existed. Under ASan and TSan the allocator's
// byte count shows the free; everywhere the chains show which node is used,
// and ASan's leak check at exit catches a node never freed.
TEST_F(ConcurrentMapTest, PutFreesTheNodeAllocatedInAdvanceWhenAKeyWasReplaced) {
  InitMap(4, 2, 1);
  std::vector<Key> keys;
  for (ub4 v = 0; v < 6; ++v) keys.push_back(MakeKey(v, 0));
  for (ub4 v = 0; v < keys.size(); ++v) PutNew(&keys[v], v);
  ASSERT_EQ(ChainNodes(&map_), keys.size());

  vxlmutm_bkt **bkts = map_.bkts_vxlmutmc;
  const ub4 bkt = vxlout_crc32(&keys[3], 4) % map_.nbkt_vxlmutmc;
  std::vector<vxlmutm_bkt *> chain_before;
  for (vxlmutm_bkt *n = bkts[bkt]; n != nullptr; n = n->next_vxlmutm_bkt) chain_before.push_back(n);

  Key again = MakeKey(3, 9);
#ifdef VXL_TEST_SANITIZER_ALLOCATOR
  size_t before = __sanitizer_get_current_allocated_bytes();
#endif
  vxlmutm_pair orig = {};
  vxlocot_ret_t ret = vxlmutmc_put(&orig, &map_, {&again, Tag(33)});
#ifdef VXL_TEST_SANITIZER_ALLOCATOR
  size_t after_replace = __sanitizer_get_current_allocated_bytes();
#endif
  ASSERT_EQ(ret, OK_VXLOCOT_RET);
  EXPECT_TRUE(SamePair(orig, {&keys[3], Tag(3)}));
  std::vector<vxlmutm_bkt *> chain_after;
  for (vxlmutm_bkt *n = bkts[bkt]; n != nullptr; n = n->next_vxlmutm_bkt) chain_after.push_back(n);
  EXPECT_EQ(chain_after, chain_before) << "a replacement keeps the existing node";

  Key fresh = MakeKey(100, 0);
#ifdef VXL_TEST_SANITIZER_ALLOCATOR
  size_t before_new = __sanitizer_get_current_allocated_bytes();
#endif
  ret = vxlmutmc_put(&orig, &map_, {&fresh, Tag(100)});
#ifdef VXL_TEST_SANITIZER_ALLOCATOR
  size_t after_new = __sanitizer_get_current_allocated_bytes();
#endif
  ASSERT_EQ(ret, OK_VXLOCOT_RET);
  EXPECT_TRUE(IsAbsent(orig));
  EXPECT_EQ(ChainNodes(&map_), keys.size() + 1);
  // The new node sits at its chain's end.
  vxlmutm_bkt *last = map_.bkts_vxlmutmc[vxlout_crc32(&fresh, 4) % map_.nbkt_vxlmutmc];
  while (last->next_vxlmutm_bkt != nullptr) last = last->next_vxlmutm_bkt;
  EXPECT_TRUE(SamePair(last->kv_vxlmutm_bkt, {&fresh, Tag(100)}));

#ifdef VXL_TEST_SANITIZER_ALLOCATOR
  EXPECT_EQ(after_replace, before) << "the unused node must be freed";
  EXPECT_GE(after_new, before_new + sizeof(vxlmutm_bkt)) << "the new key's node must stay";
  size_t before_rem = __sanitizer_get_current_allocated_bytes();
  vxlmutm_pair removed = vxlmutmc_rem(&map_, &fresh);
  EXPECT_EQ(__sanitizer_get_current_allocated_bytes(), before_new) << "rem frees the node";
  EXPECT_LT(__sanitizer_get_current_allocated_bytes(), before_rem);
  EXPECT_TRUE(SamePair(removed, {&fresh, Tag(100)}));
#endif
}

TEST_F(ConcurrentMapTest, OneBucketIteratesInInsertionOrder) {
  InitMap(4, 1, 3);
  std::vector<Key> keys;
  for (ub4 v : {50u, 3u, 41u, 7u, 19u}) keys.push_back(MakeKey(v, v));
  for (ub4 i = 0; i < keys.size(); ++i) PutNew(&keys[i], i + 1);
  std::vector<vxlmutm_pair> seen = IterateAll();
  ASSERT_EQ(seen.size(), keys.size());
  for (ub4 i = 0; i < keys.size(); ++i) EXPECT_TRUE(SamePair(seen[i], {&keys[i], Tag(i + 1)}));
}

TEST_F(ConcurrentMapTest, IteratorTakesTheMapsLockAndVisitsBucketByBucket) {
  InitMap(4, 4, 3);
  std::vector<Key> keys;
  for (ub4 v = 0; v < 20; ++v) keys.push_back(MakeKey(v, 0));
  for (ub4 v = 0; v < keys.size(); ++v) PutNew(&keys[v], v + 1);

  vxlmutmc_iter *it = nullptr;
  ASSERT_EQ(vxlmutmc_iter_create(&map_, &it), OK_VXLOCOT_RET);
  EXPECT_EQ(it->lock_vxlmutmc_iter, 3u);
  EXPECT_EQ(it->map_vxlmutmc_iter, &map_);
  std::vector<vxlmutm_pair> expected;
  for (ub4 b = 0; b < map_.nbkt_vxlmutmc; ++b) {
    for (vxlmutm_bkt *n = map_.bkts_vxlmutmc[b]; n != nullptr; n = n->next_vxlmutm_bkt) {
      expected.push_back(n->kv_vxlmutm_bkt);
    }
  }
  for (const vxlmutm_pair &e : expected) EXPECT_TRUE(SamePair(vxlmutmc_get_next(it), e));
  EXPECT_TRUE(IsAbsent(vxlmutmc_get_next(it)));
  EXPECT_EQ(vxlmutmc_iter_destroy(it), OK_VXLOCOT_RET);
  EXPECT_EQ(vxlmutmc_iter_destroy(nullptr), OK_VXLOCOT_RET);
}

TEST_F(ConcurrentMapTest, EmptyMapIterationAndRemNextEndAtOnce) {
  InitMap(4, 8, 0);
  vxlmutmc_iter *it = nullptr;
  ASSERT_EQ(vxlmutmc_iter_create(&map_, &it), OK_VXLOCOT_RET);
  EXPECT_TRUE(IsAbsent(vxlmutmc_rem_next(it)));
  EXPECT_TRUE(IsAbsent(vxlmutmc_get_next(it)));
  vxlmutmc_iter_destroy(it);
  EXPECT_EQ(ChainNodes(&map_), 0u);
}

TEST_F(ConcurrentMapTest, AlternatingGetNextAndRemNextVisitsEachEntryOnce) {
  InitMap(4, 3, 2);
  std::vector<Key> keys;
  for (ub4 v = 0; v < 31; ++v) keys.push_back(MakeKey(v, 0));
  for (ub4 v = 0; v < keys.size(); ++v) PutNew(&keys[v], v + 1);

  vxlmutmc_iter *it = nullptr;
  ASSERT_EQ(vxlmutmc_iter_create(&map_, &it), OK_VXLOCOT_RET);
  std::set<void *> kept, removed;
  for (bool take = false;; take = !take) {
    vxlmutm_pair p = take ? vxlmutmc_rem_next(it) : vxlmutmc_get_next(it);
    if (IsAbsent(p)) break;
    EXPECT_EQ(p.pay_vxlmutm_pair, Tag(vxltest::KeyValue(p.key_vxlmutm_pair) + 1));
    ASSERT_TRUE((take ? removed : kept).insert(p.key_vxlmutm_pair).second) << "visited twice";
  }
  vxlmutmc_iter_destroy(it);
  EXPECT_EQ(kept.size() + removed.size(), keys.size());
  EXPECT_EQ(removed.size(), keys.size() / 2);
  EXPECT_EQ(ChainNodes(&map_), kept.size());
  for (Key &k : keys) {
    EXPECT_EQ(IsAbsent(vxlmutmc_get(&map_, &k)), removed.count(&k) == 1);
  }

  // rem_next alone drains what is left.
  ASSERT_EQ(vxlmutmc_iter_create(&map_, &it), OK_VXLOCOT_RET);
  size_t drained = 0;
  while (!IsAbsent(vxlmutmc_rem_next(it))) ++drained;
  vxlmutmc_iter_destroy(it);
  EXPECT_EQ(drained, kept.size());
  EXPECT_EQ(ChainNodes(&map_), 0u);
  EXPECT_TRUE(IterateAll().empty());
}

// Code already running as the owning core calls the steps directly; the
// memory stays the caller's business there too.
TEST_F(ConcurrentMapTest, StepsRunDirectlyInsideASerializedCallOfTheOwner) {
  struct Work {
    vxlmutmc_t map;
    vxlmutm_bkt **bkts;
    vxlmutm_bkt *node;
    Key key;
    vxlocot_ret_t refused;
    vxlocot_ret_t init_ret;
    vxlocot_ret_t put_ret;
    vxlmutmc_iter iter;
    vxlmutm_pair next;
  } w = {};
  w.map.lock_vxlmutmc = 2;
  w.iter.lock_vxlmutmc_iter = 77;
  w.bkts = static_cast<vxlmutm_bkt **>(vxlmrtm_calloc(4, sizeof(vxlmutm_bkt *)));
  w.node = static_cast<vxlmutm_bkt *>(vxlmrtm_malloc(sizeof(vxlmutm_bkt)));
  w.key = MakeKey(5, 0);
  vxlmrtc_serialized(
      2,
      [](void *arg) -> void * {
        auto *w = static_cast<Work *>(arg);
        vxlmutmc_init_args bad = {256, 4, w->bkts, &w->map};
        w->refused =
            static_cast<vxlocot_ret_t>(reinterpret_cast<uintptr_t>(vxlmutmc_init_sync(&bad)));
        vxlmutmc_init_args init = {4, 4, w->bkts, &w->map};
        w->init_ret =
            static_cast<vxlocot_ret_t>(reinterpret_cast<uintptr_t>(vxlmutmc_init_sync(&init)));
        vxlmutmc_put_args put = {{&w->key, Tag(5)}, {Tag(1), Tag(1)}, w->node, &w->map};
        w->put_ret =
            static_cast<vxlocot_ret_t>(reinterpret_cast<uintptr_t>(vxlmutmc_put_sync(&put)));
        if (put.bkt == nullptr && IsAbsent(put.orig)) w->node = nullptr;  // now the map's
        vxlmutmc_iter_init_args ii = {&w->iter, &w->map};
        vxlmutmc_iter_init_sync(&ii);
        vxlmutmc_iter_next_args next = {&w->iter, {}};
        vxlmutmc_get_next_sync(&next);
        w->next = next.pair;
        return nullptr;
      },
      &w);
  EXPECT_EQ(w.refused, ERANGE_VXLOCOT_RET);
  EXPECT_EQ(w.init_ret, OK_VXLOCOT_RET);
  EXPECT_EQ(w.put_ret, OK_VXLOCOT_RET);
  EXPECT_EQ(w.node, nullptr) << "the node given in advance was linked";
  EXPECT_EQ(w.map.bkts_vxlmutmc, w.bkts);
  EXPECT_EQ(w.map.nbkt_vxlmutmc, 4u);
  EXPECT_EQ(w.map.lock_vxlmutmc, 2u) << "init_sync leaves the lock alone";
  EXPECT_EQ(w.iter.lock_vxlmutmc_iter, 77u) << "iter_init_sync leaves the lock alone";
  EXPECT_TRUE(SamePair(w.next, {&w.key, Tag(5)}));
  // From here the map is an ordinary one of core 2.
  EXPECT_TRUE(SamePair(vxlmutmc_get(&w.map, &w.key), {&w.key, Tag(5)}));
  vxlmutmc_free(&w.map);
  vxlmrtm_free(w.node);
}

// A map operation waits for the owning core's mutex; one on another core's
// map does not.
TEST_F(ConcurrentMapTest, OperationsWaitForTheOwningCoresMutex) {
  InitMap(4, 8, 3);
  vxlmutmc_t other;
  ASSERT_EQ(vxlmutmc_init(&other, 4, 8, 1), OK_VXLOCOT_RET);
  Key a = MakeKey(1, 0), b = MakeKey(2, 0);

  pthread_mutex_t *owner_mutex = &rt_platform_get_slot(3)->mutex;
  pthread_mutex_lock(owner_mutex);
  std::atomic<bool> done{false};
  std::thread user([&] {
    vxlmutmc_put(nullptr, &map_, {&a, Tag(1)});
    done = true;
  });
  std::thread other_user([&] {
    EXPECT_EQ(vxlmutmc_put(nullptr, &other, {&b, Tag(2)}), OK_VXLOCOT_RET);
  });
  other_user.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done) << "the put ran without core 3's mutex";
  pthread_mutex_unlock(owner_mutex);
  user.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(SamePair(vxlmutmc_get(&map_, &a), {&a, Tag(1)}));
  EXPECT_TRUE(SamePair(vxlmutmc_get(&other, &b), {&b, Tag(2)}));
  vxlmutmc_free(&other);
}

// Seen from inside the steps: every key comparison runs as the owning core in
// a serialized call, and no step allocates or frees, whichever thread calls.
TEST_F(ConcurrentMapTest, StepsRunAsTheOwningCoreAndNeverTouchTheHeap) {
#ifndef VXL_TEST_SANITIZER_ALLOCATOR
  GTEST_SKIP() << "needs the ASan or TSan allocator and memcmp hooks";
#else
  InstallHeapHooks();
  InitMap(4, 4, 2);
  Key stored = MakeKey(7, 0), probe = MakeKey(7, 1);
  std::vector<Key> others;
  for (ub4 v = 10; v < 30; ++v) others.push_back(MakeKey(v, 0));

  auto exercise = [&](ub4 own_core, std::string *failure) {
    rt_platform_set_core_id(own_core);
    auto check = [&](const char *op) {
      if (!failure->empty()) return;
      if (g_probe_compares.exchange(0) == 0) {
        *failure = std::string(op) + ": key never compared";
      } else if (g_probe_core != 2 || !g_probe_in_rpc) {
        *failure = std::string(op) + ": compared as core " + std::to_string(g_probe_core.load()) +
                   (g_probe_in_rpc ? " in" : " outside") + " a serialized call";
      } else if (rt_platform_get_core_id() != own_core || rt_platform_get_in_rpc()) {
        *failure = std::string(op) + ": the caller's identity was not restored";
      }
    };
    vxlmutmc_put(nullptr, &map_, {&stored, Tag(1)});
    g_probe_compares = 0;
    vxlmutmc_get(&map_, &probe);
    check("get");
    vxlmutmc_put(nullptr, &map_, {&probe, Tag(2)});
    check("put");
    vxlmutmc_rem(&map_, &probe);
    check("rem");
    for (Key &k : others) vxlmutmc_put(nullptr, &map_, {&k, Tag(3)});
    for (Key &k : others) vxlmutmc_put(nullptr, &map_, {&k, Tag(4)});
    vxlmutmc_iter *it = nullptr;
    vxlmutmc_iter_create(&map_, &it);
    while (!IsAbsent(vxlmutmc_get_next(it)) && !IsAbsent(vxlmutmc_rem_next(it))) {
    }
    vxlmutmc_iter_destroy(it);
    for (Key &k : others) vxlmutmc_rem(&map_, &k);
  };

  g_probe_key = &probe;
  g_heap_calls_in_rpc = 0;
  g_heap_calls_outside_rpc = 0;
  g_probes_armed = true;
  std::string main_failure, thread_failure;
  exercise(1, &main_failure);
  std::thread t([&] { exercise(3, &thread_failure); });
  t.join();
  vxlmutmc_free(&map_);
  initialised_ = false;
  g_probes_armed = false;
  g_probe_key = nullptr;

  EXPECT_EQ(main_failure, "");
  EXPECT_EQ(thread_failure, "");
  EXPECT_EQ(g_heap_calls_in_rpc.load(), 0) << "a serialized step allocated or freed";
  EXPECT_GT(g_heap_calls_outside_rpc.load(), 0) << "the heap hooks saw nothing";
#endif
}

// Four threads share one map owned by core 0, each on its own keys; each
// result is checked against the thread's own model as it goes.
TEST_F(ConcurrentMapTest, ThreadsOnDisjointKeysMatchTheirModels) {
  constexpr ub4 kThreads = 4, kKeysPerThread = 64, kOps = 4000;
  InitMap(4, 16, 0);
  // Two buffers per key, so that a replacement's reported key pointer shows
  // which put stored it.
  std::vector<std::vector<Key>> bufs(kThreads * 2);
  for (ub4 t = 0; t < kThreads; ++t) {
    for (ub4 i = 0; i < kKeysPerThread; ++i) {
      bufs[2 * t].push_back(MakeKey(t * kKeysPerThread + i, 0));
      bufs[2 * t + 1].push_back(MakeKey(t * kKeysPerThread + i, 1));
    }
  }
  using Model = std::map<ub4, vxlmutm_pair>;  // key index -> stored pair
  std::vector<Model> models(kThreads);
  std::vector<std::string> failures(kThreads);

  auto worker = [&](ub4 t) {
    std::mt19937 rng(t + 1);
    Model &model = models[t];
    std::string &failure = failures[t];
    for (ub4 step = 0; step < kOps && failure.empty(); ++step) {
      ub4 i = rng() % kKeysPerThread;
      Key *key = &bufs[2 * t + rng() % 2][i];
      auto it = model.find(i);
      vxlmutm_pair expected = it != model.end() ? it->second : vxlmutm_pair{nullptr, nullptr};
      vxlmutm_pair got;
      switch (rng() % 3) {
        case 0: {
          vxlmutm_pair now = {key, Tag((uintptr_t{t} << 20) | step)};
          if (vxlmutmc_put(&got, &map_, now) != OK_VXLOCOT_RET) failure = "put failed";
          model[i] = now;
          break;
        }
        case 1:
          got = vxlmutmc_get(&map_, key);
          break;
        default:
          got = vxlmutmc_rem(&map_, key);
          model.erase(i);
          break;
      }
      if (!SamePair(got, expected))
        failure = "step " + std::to_string(step) + " key " + std::to_string(i);
    }
  };
  std::vector<std::thread> threads;
  for (ub4 t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (std::thread &th : threads) th.join();
  for (ub4 t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;

  std::map<void *, void *> expected;  // stored key pointer -> payload
  for (ub4 t = 0; t < kThreads; ++t) {
    for (ub4 i = 0; i < kKeysPerThread; ++i) {
      auto it = models[t].find(i);
      vxlmutm_pair want = it != models[t].end() ? it->second : vxlmutm_pair{nullptr, nullptr};
      EXPECT_TRUE(SamePair(vxlmutmc_get(&map_, &bufs[2 * t][i]), want)) << t << "/" << i;
      if (!IsAbsent(want)) expected[want.key_vxlmutm_pair] = want.pay_vxlmutm_pair;
    }
  }
  std::map<void *, void *> iterated;
  for (const vxlmutm_pair &p : IterateAll()) {
    EXPECT_TRUE(iterated.emplace(p.key_vxlmutm_pair, p.pay_vxlmutm_pair).second) << "seen twice";
  }
  EXPECT_EQ(iterated, expected);
  EXPECT_FALSE(expected.empty());
}

}  // namespace

}  // namespace runtime_concurrent_map_test

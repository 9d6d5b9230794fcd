#include "runtime/hash_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "support/map_keys.h"
#include "util/crc32c.h"

namespace runtime_hash_map_test {

namespace {

// The behaviour common to both maps runs as typed tests over these adapters.
struct HeapMap {
  using Map = vxlmutm_t;
  using Iter = vxlmutm_iter;
  static vxlocot_ret_t Init(Map *m, ub2 key_sz, ub4 nbkt) { return vxlmutm_init(m, key_sz, nbkt); }
  static void Free(Map *m) { vxlmutm_free(m); }
  static vxlocot_ret_t Put(vxlmutm_pair *o, Map *m, vxlmutm_pair p) { return vxlmutm_put(o, m, p); }
  static vxlmutm_pair Get(Map *m, void *k) { return vxlmutm_get(m, k); }
  static vxlmutm_pair Rem(Map *m, void *k) { return vxlmutm_rem(m, k); }
  static vxlocot_ret_t IterInit(Iter *it, Map *m) { return vxlmutm_iter_init(it, m); }
  static vxlocot_ret_t IterCreate(Map *m, Iter **it) { return vxlmutm_iter_create(m, it); }
  static vxlocot_ret_t IterDestroy(Iter *it) { return vxlmutm_iter_destroy(it); }
  static vxlmutm_pair GetNext(Iter *it) { return vxlmutm_get_next(it); }
  static vxlmutm_pair RemNext(Iter *it) { return vxlmutm_rem_next(it); }
  static ub4 Count(const Map *m) { return m->nbkt_used_vxlmutm; }
  static vxlmutm_bkt **Bkts(const Map *m) { return m->bkts_vxlmutm; }
};

struct ArgsMap {
  using Map = vxloutm_t;
  using Iter = vxloutm_iter;
  static vxlocot_ret_t Init(Map *m, ub2 key_sz, ub4 nbkt) {
    vxloutm_args defaults = {nullptr, nullptr, nullptr};
    return vxloutm_init(m, key_sz, nbkt, &defaults);
  }
  static void Free(Map *m) { vxloutm_free(m); }
  static vxlocot_ret_t Put(vxlmutm_pair *o, Map *m, vxlmutm_pair p) { return vxloutm_put(o, m, p); }
  static vxlmutm_pair Get(Map *m, void *k) { return vxloutm_get(m, k); }
  static vxlmutm_pair Rem(Map *m, void *k) { return vxloutm_rem(m, k); }
  static vxlocot_ret_t IterInit(Iter *it, Map *m) { return vxloutm_iter_init(it, m); }
  static vxlocot_ret_t IterCreate(Map *m, Iter **it) { return vxloutm_iter_create(m, it); }
  static vxlocot_ret_t IterDestroy(Iter *it) { return vxloutm_iter_destroy(it); }
  static vxlmutm_pair GetNext(Iter *it) { return vxloutm_get_next(it); }
  static vxlmutm_pair RemNext(Iter *it) { return vxloutm_rem_next(it); }
  static ub4 Count(const Map *m) { return m->nbkt_used_vxloutm; }
  static vxlmutm_bkt **Bkts(const Map *m) { return m->bkts_vxloutm; }
};

using vxltest::IsAbsent;
using vxltest::Key;
using vxltest::KeyValue;
using vxltest::MakeKey;
using vxltest::SamePair;
using vxltest::Tag;

template <class A>
class HashMapTest : public ::testing::Test {
 protected:
  using Map = typename A::Map;
  using Iter = typename A::Iter;

  void TearDown() override {
    if (initialised_) A::Free(&map_);
  }

  void InitMap(ub2 key_sz, ub4 nbkt) {
    ASSERT_EQ(A::Init(&map_, key_sz, nbkt), OK_VXLOCOT_RET);
    initialised_ = true;
  }

  void PutNew(Key *k, uintptr_t pay) {
    vxlmutm_pair orig = {Tag(1), Tag(1)};
    ASSERT_EQ(A::Put(&orig, &map_, {k, Tag(pay)}), OK_VXLOCOT_RET);
    ASSERT_TRUE(IsAbsent(orig));
  }

  std::vector<vxlmutm_pair> IterateAll() {
    Iter it;
    EXPECT_EQ(A::IterInit(&it, &map_), OK_VXLOCOT_RET);
    std::vector<vxlmutm_pair> out;
    for (vxlmutm_pair p = A::GetNext(&it); !IsAbsent(p); p = A::GetNext(&it)) out.push_back(p);
    EXPECT_TRUE(IsAbsent(A::GetNext(&it))) << "the end must stay the end";
    return out;
  }

  Map map_{};
  bool initialised_ = false;
};

using Variants = ::testing::Types<HeapMap, ArgsMap>;
TYPED_TEST_SUITE(HashMapTest, Variants);

TYPED_TEST(HashMapTest, InitChecksKeySizeAndBucketCount) {
  using A = TypeParam;
  struct Case {
    ub2 key_sz;
    ub4 nbkt;
    vxlocot_ret_t ret;
  };
  const Case cases[] = {
      {4, 0, ERANGE_VXLOCOT_RET}, {0, 4, ERANGE_VXLOCOT_RET}, {256, 4, ERANGE_VXLOCOT_RET},
      {1, 1, OK_VXLOCOT_RET},     {255, 1, OK_VXLOCOT_RET},   {8, 128, OK_VXLOCOT_RET},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "key_sz " << c.key_sz << " nbkt " << c.nbkt);
    typename A::Map m;
    memset(&m, 0xA5, sizeof(m));  // init must not depend on earlier contents
    ASSERT_EQ(A::Init(&m, c.key_sz, c.nbkt), c.ret);
    EXPECT_EQ(A::Count(&m), 0u);
    Key k = MakeKey(7, 0);
    if (c.ret != OK_VXLOCOT_RET) {
      // A refused map holds nothing and takes nothing, without faulting.
      vxlmutm_pair orig = {Tag(1), Tag(1)};
      EXPECT_EQ(A::Put(&orig, &m, {&k, Tag(2)}), ERANGE_VXLOCOT_RET);
      EXPECT_TRUE(IsAbsent(orig));
      EXPECT_TRUE(IsAbsent(A::Get(&m, &k)));
      EXPECT_TRUE(IsAbsent(A::Rem(&m, &k)));
      typename A::Iter it;
      A::IterInit(&it, &m);
      EXPECT_TRUE(IsAbsent(A::GetNext(&it)));
      EXPECT_TRUE(IsAbsent(A::RemNext(&it)));
      EXPECT_EQ(A::Count(&m), 0u);
    } else {
      std::vector<ub1> big(c.key_sz, 0x3C);
      EXPECT_EQ(A::Put(nullptr, &m, {big.data(), Tag(2)}), OK_VXLOCOT_RET);
      EXPECT_EQ(A::Get(&m, big.data()).pay_vxlmutm_pair, Tag(2));
    }
    A::Free(&m);
    A::Free(&m);  // freeing twice finds nothing left to free
  }
}

TYPED_TEST(HashMapTest, OnlyTheFirstKeySizeBytesAreTheKey) {
  using A = TypeParam;
  this->InitMap(4, 16);
  Key a = MakeKey(42, 0x11111111);
  Key b = MakeKey(42, 0x22222222);  // equal in bytes 0..3 only
  Key c = MakeKey(43, 0x11111111);
  this->PutNew(&a, 100);

  vxlmutm_pair got = A::Get(&this->map_, &b);
  EXPECT_EQ(got.key_vxlmutm_pair, &a) << "get returns the stored key pointer";
  EXPECT_EQ(got.pay_vxlmutm_pair, Tag(100));
  EXPECT_TRUE(IsAbsent(A::Get(&this->map_, &c)));

  vxlmutm_pair orig;
  ASSERT_EQ(A::Put(&orig, &this->map_, {&b, Tag(200)}), OK_VXLOCOT_RET);
  EXPECT_TRUE(SamePair(orig, {&a, Tag(100)}));
  EXPECT_EQ(A::Count(&this->map_), 1u);
  EXPECT_TRUE(SamePair(A::Get(&this->map_, &a), {&b, Tag(200)}));
}

TYPED_TEST(HashMapTest, PutGetRemKeepTheCount) {
  using A = TypeParam;
  this->InitMap(4, 5);
  Key k[3] = {MakeKey(1, 0), MakeKey(2, 0), MakeKey(3, 0)};
  for (int i = 0; i < 3; ++i) this->PutNew(&k[i], 10 + i);
  EXPECT_EQ(A::Count(&this->map_), 3u);

  Key k2again = MakeKey(2, 9);
  vxlmutm_pair orig;
  ASSERT_EQ(A::Put(&orig, &this->map_, {&k2again, Tag(99)}), OK_VXLOCOT_RET);
  EXPECT_TRUE(SamePair(orig, {&k[1], Tag(11)}));
  EXPECT_EQ(A::Count(&this->map_), 3u);

  Key probe = MakeKey(2, 7);
  EXPECT_TRUE(SamePair(A::Rem(&this->map_, &probe), {&k2again, Tag(99)}));
  EXPECT_EQ(A::Count(&this->map_), 2u);
  EXPECT_TRUE(IsAbsent(A::Rem(&this->map_, &probe)));
  EXPECT_TRUE(IsAbsent(A::Get(&this->map_, &probe)));
  EXPECT_EQ(A::Count(&this->map_), 2u);
  EXPECT_TRUE(SamePair(A::Get(&this->map_, &k[0]), {&k[0], Tag(10)}));
  EXPECT_TRUE(SamePair(A::Get(&this->map_, &k[2]), {&k[2], Tag(12)}));
}

TYPED_TEST(HashMapTest, OneBucketKeepsInsertionOrder) {
  using A = TypeParam;
  this->InitMap(4, 1);
  std::vector<Key> keys;
  for (ub4 v = 0; v < 10; ++v) keys.push_back(MakeKey(v * 7919u, v));
  for (ub4 v = 0; v < 10; ++v) this->PutNew(&keys[v], v);

  Key k3 = MakeKey(3 * 7919u, 0);
  ASSERT_FALSE(IsAbsent(A::Rem(&this->map_, &k3)));
  this->PutNew(&k3, 3);  // goes to the end again

  std::vector<uintptr_t> order;
  for (vxlmutm_pair p : this->IterateAll())
    order.push_back(reinterpret_cast<uintptr_t>(p.pay_vxlmutm_pair));
  EXPECT_EQ(order, (std::vector<uintptr_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 3}));
}

// The order is bucket by bucket, with bucket = crc32c(first key_sz bytes) %
// nbkt, and each chain in insertion order.
TYPED_TEST(HashMapTest, IteratesBucketByBucketInChainOrder) {
  for (ub4 nbkt : {2u, 5u, 16u, 64u}) {
    SCOPED_TRACE(nbkt);
    typename TypeParam::Map m;
    ASSERT_EQ(TypeParam::Init(&m, 4, nbkt), OK_VXLOCOT_RET);
    std::vector<Key> keys;
    for (ub4 v = 0; v < 200; ++v) keys.push_back(MakeKey(v, ~v));
    for (ub4 v = 0; v < 200; ++v) {
      ASSERT_EQ(TypeParam::Put(nullptr, &m, {&keys[v], Tag(v + 1)}), OK_VXLOCOT_RET);
    }
    typename TypeParam::Iter it;
    TypeParam::IterInit(&it, &m);
    std::vector<std::pair<ub4, ub4>> seen;  // (bucket, insertion index)
    for (vxlmutm_pair p = TypeParam::GetNext(&it); !IsAbsent(p); p = TypeParam::GetNext(&it)) {
      seen.emplace_back(vxlout_crc32(p.key_vxlmutm_pair, 4) % nbkt, KeyValue(p.key_vxlmutm_pair));
    }
    ASSERT_EQ(seen.size(), 200u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    std::set<std::pair<ub4, ub4>> unique(seen.begin(), seen.end());
    EXPECT_EQ(unique.size(), 200u);
    TypeParam::Free(&m);
  }
}

TYPED_TEST(HashMapTest, EmptyMapIterationEndsAtOnce) {
  using A = TypeParam;
  this->InitMap(4, 5);
  Key k = MakeKey(5, 0);
  this->PutNew(&k, 1);
  ASSERT_FALSE(IsAbsent(A::Rem(&this->map_, &k)));

  typename A::Iter it;
  A::IterInit(&it, &this->map_);
  EXPECT_TRUE(IsAbsent(A::GetNext(&it)));
  EXPECT_TRUE(IsAbsent(A::GetNext(&it)));
  A::IterInit(&it, &this->map_);
  EXPECT_TRUE(IsAbsent(A::RemNext(&it)));
  EXPECT_TRUE(IsAbsent(A::RemNext(&it)));
  EXPECT_EQ(A::Count(&this->map_), 0u);
}

// An iterator is a cursor, not a snapshot: one that ended on an empty map
// returns every entry put afterwards, whatever its bucket (a relation's reader
// is set up before the partitions it reads are written).
TYPED_TEST(HashMapTest, AnIteratorThatEndedOnAnEmptyMapReturnsEntriesPutLater) {
  using A = TypeParam;
  this->InitMap(4, 16);
  typename A::Iter it;
  A::IterInit(&it, &this->map_);
  EXPECT_TRUE(IsAbsent(A::GetNext(&it)));
  EXPECT_TRUE(IsAbsent(A::GetNext(&it)));
  std::vector<Key> keys;
  for (ub4 v = 0; v < 40; ++v) keys.push_back(MakeKey(v, ~v));
  for (ub4 v = 0; v < 40; ++v) this->PutNew(&keys[v], v + 1);
  std::set<ub4> seen;
  for (vxlmutm_pair p = A::GetNext(&it); !IsAbsent(p); p = A::GetNext(&it))
    seen.insert(KeyValue(p.key_vxlmutm_pair));
  EXPECT_EQ(seen.size(), 40u);
  EXPECT_TRUE(IsAbsent(A::GetNext(&it)));
}

// Alternating get_next and rem_next visits each entry once; what rem_next
// returned is gone and what get_next returned stays.
TYPED_TEST(HashMapTest, AlternatingGetNextAndRemNextVisitsEachEntryOnce) {
  using A = TypeParam;
  for (ub4 nbkt : {1u, 3u, 64u, 1000u}) {
    SCOPED_TRACE(nbkt);
    typename A::Map m;
    ASSERT_EQ(A::Init(&m, 4, nbkt), OK_VXLOCOT_RET);
    std::vector<Key> keys;
    for (ub4 v = 0; v < 101; ++v) keys.push_back(MakeKey(v, 0));
    for (ub4 v = 0; v < 101; ++v)
      ASSERT_EQ(A::Put(nullptr, &m, {&keys[v], Tag(v + 1)}), OK_VXLOCOT_RET);

    typename A::Iter *it = nullptr;
    ASSERT_EQ(A::IterCreate(&m, &it), OK_VXLOCOT_RET);
    ASSERT_NE(it, nullptr);
    std::set<ub4> kept, removed;
    for (bool remove = false;; remove = !remove) {
      vxlmutm_pair p = remove ? A::RemNext(it) : A::GetNext(it);
      if (IsAbsent(p)) break;
      ub4 v = KeyValue(p.key_vxlmutm_pair);
      EXPECT_EQ(p.pay_vxlmutm_pair, Tag(v + 1));
      EXPECT_TRUE(kept.count(v) == 0 && removed.count(v) == 0) << "visited twice: " << v;
      (remove ? removed : kept).insert(v);
    }
    A::IterDestroy(it);
    EXPECT_EQ(kept.size() + removed.size(), 101u);
    EXPECT_EQ(kept.size(), 51u);
    EXPECT_EQ(A::Count(&m), kept.size());
    for (ub4 v = 0; v < 101; ++v) {
      EXPECT_EQ(IsAbsent(A::Get(&m, &keys[v])), removed.count(v) == 1) << v;
    }
    A::Free(&m);
  }
  A::IterDestroy(nullptr);
}

TYPED_TEST(HashMapTest, RemNextAloneDrainsTheMap) {
  using A = TypeParam;
  this->InitMap(4, 7);
  std::vector<Key> keys;
  for (ub4 v = 0; v < 50; ++v) keys.push_back(MakeKey(v, 0));
  for (ub4 v = 0; v < 50; ++v) this->PutNew(&keys[v], v + 1);
  const std::vector<vxlmutm_pair> before = this->IterateAll();

  typename A::Iter it;
  A::IterInit(&it, &this->map_);
  std::vector<vxlmutm_pair> removed;
  for (vxlmutm_pair p = A::RemNext(&it); !IsAbsent(p); p = A::RemNext(&it)) removed.push_back(p);
  EXPECT_TRUE(IsAbsent(A::RemNext(&it)));
  ASSERT_EQ(removed.size(), before.size());
  for (size_t i = 0; i < removed.size(); ++i) EXPECT_TRUE(SamePair(removed[i], before[i])) << i;
  EXPECT_EQ(A::Count(&this->map_), 0u);
  EXPECT_TRUE(this->IterateAll().empty());
  for (ub4 b = 0; b < 7; ++b) EXPECT_EQ(A::Bkts(&this->map_)[b], nullptr) << b;
}

// Random puts, gets, removals and iterations, checked step by step against
// std::unordered_map. Each key value has two buffers with different noise
// past key_sz, so the stored key pointer must follow the last put.
TYPED_TEST(HashMapTest, RandomOperationsMatchUnorderedMap) {
  using A = TypeParam;
  constexpr ub4 kValues = 300;
  std::mt19937_64 rng(77);
  std::vector<Key> bufs;
  for (ub4 v = 0; v < kValues; ++v) {
    bufs.push_back(MakeKey(v * 2654435761u, static_cast<ub4>(rng())));
    bufs.push_back(MakeKey(v * 2654435761u, static_cast<ub4>(rng())));
  }
  for (ub4 nbkt : {1u, 2u, 5u, 16u, 128u}) {
    SCOPED_TRACE(nbkt);
    typename A::Map m;
    ASSERT_EQ(A::Init(&m, 4, nbkt), OK_VXLOCOT_RET);
    std::unordered_map<ub4, vxlmutm_pair> model;  // key value -> pair
    uintptr_t next_pay = 1;
    for (int step = 0; step < 6000; ++step) {
      const ub4 v = static_cast<ub4>(rng() % kValues);
      Key *buf = &bufs[2 * v + rng() % 2];
      const ub4 kv = KeyValue(buf);
      auto found = model.find(kv);
      const vxlmutm_pair expect =
          found == model.end() ? vxlmutm_pair{nullptr, nullptr} : found->second;
      const int op = static_cast<int>(rng() % 20);
      if (op < 8) {
        vxlmutm_pair orig;
        vxlmutm_pair np = {buf, Tag(next_pay++)};
        ASSERT_EQ(A::Put(&orig, &m, np), OK_VXLOCOT_RET);
        ASSERT_TRUE(SamePair(orig, expect)) << "step " << step;
        model[kv] = np;
      } else if (op < 12) {
        ASSERT_TRUE(SamePair(A::Get(&m, buf), expect)) << "step " << step;
      } else if (op < 18) {
        ASSERT_TRUE(SamePair(A::Rem(&m, buf), expect)) << "step " << step;
        model.erase(kv);
      } else {
        // A full pass that randomly mixes get_next and rem_next.
        typename A::Iter it;
        A::IterInit(&it, &m);
        std::set<ub4> visited;
        const size_t size_before = model.size();
        for (;;) {
          const bool remove = op == 19 && rng() % 3 == 0;
          vxlmutm_pair p = remove ? A::RemNext(&it) : A::GetNext(&it);
          if (IsAbsent(p)) break;
          const ub4 pv = KeyValue(p.key_vxlmutm_pair);
          ASSERT_TRUE(visited.insert(pv).second) << "step " << step;
          auto e = model.find(pv);
          ASSERT_NE(e, model.end());
          ASSERT_TRUE(SamePair(p, e->second));
          if (remove) model.erase(e);
        }
        ASSERT_EQ(visited.size(), size_before);
      }
      ASSERT_EQ(A::Count(&m), model.size()) << "step " << step;
    }
    A::Free(&m);
  }
}

// ---- vxlmutm only: what free releases ----

TEST(HeapHashMap, FreeLeavesKeysAndPayloads) {
  vxlmutm_t *m = vxlmutm_alloc();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(vxlmutm_init(m, 8, 4), OK_VXLOCOT_RET);
  std::vector<std::pair<ub8 *, ub8 *>> owned;
  for (ub8 i = 0; i < 20; ++i) {
    auto *key = static_cast<ub8 *>(vxlmrtm_malloc(sizeof(ub8)));
    auto *pay = static_cast<ub8 *>(vxlmrtm_malloc(sizeof(ub8)));
    *key = i;
    *pay = i * 3;
    owned.emplace_back(key, pay);
    ASSERT_EQ(vxlmutm_put(nullptr, m, {key, pay}), OK_VXLOCOT_RET);
  }
  vxlmutm_free(m);
  EXPECT_EQ(m->bkts_vxlmutm, nullptr);
  // ASan reports a use after free if free released any of these.
  for (ub8 i = 0; i < owned.size(); ++i) {
    EXPECT_EQ(*owned[i].first, i);
    EXPECT_EQ(*owned[i].second, i * 3);
    vxlmrtm_free(owned[i].first);
    vxlmrtm_free(owned[i].second);
  }
  vxlmrtm_free(m);
}

// ASan's leak check catches a key left behind, its double-free check a
// payload freed by the map.
TEST(HeapHashMap, FreeWithKeyFreesKeysButNotPayloads) {
  vxlmutm_t m;
  ASSERT_EQ(vxlmutm_init(&m, 8, 3), OK_VXLOCOT_RET);
  std::vector<ub8 *> pays;
  for (ub8 i = 0; i < 20; ++i) {
    auto *key = static_cast<ub8 *>(vxlmrtm_malloc(sizeof(ub8)));
    *key = i;
    pays.push_back(static_cast<ub8 *>(vxlmrtm_malloc(sizeof(ub8))));
    *pays.back() = i;
    ASSERT_EQ(vxlmutm_put(nullptr, &m, {key, pays.back()}), OK_VXLOCOT_RET);
  }
  vxlmutm_free_with_key(&m);
  for (ub8 i = 0; i < pays.size(); ++i) {
    EXPECT_EQ(*pays[i], i);
    vxlmrtm_free(pays[i]);
  }
}

TEST(HeapHashMap, FreeWithPayloadsFreesKeysAndPayloads) {
  vxlmutm_t m;
  ASSERT_EQ(vxlmutm_init(&m, 8, 3), OK_VXLOCOT_RET);
  for (ub8 i = 0; i < 20; ++i) {
    auto *key = static_cast<ub8 *>(vxlmrtm_malloc(sizeof(ub8)));
    *key = i;
    ASSERT_EQ(vxlmutm_put(nullptr, &m, {key, vxlmrtm_malloc(16)}), OK_VXLOCOT_RET);
  }
  vxlmutm_free_with_payloads(&m);
}

// ---- vxloutm only: allocation through the caller's functions ----

// Plain functions cannot carry context, so the counting allocator is global;
// fail_after makes the n-th following malloc/calloc fail.
struct Counting {
  static inline std::map<void *, size_t> live;
  static inline int mallocs = 0, callocs = 0, frees = 0;
  static inline int fail_after = -1;

  static void Reset() {
    live.clear();
    mallocs = callocs = frees = 0;
    fail_after = -1;
  }
  static bool ShouldFail() { return fail_after >= 0 && fail_after-- == 0; }
  static void *Malloc(vxlocot_size_t size) {
    if (ShouldFail()) return nullptr;
    ++mallocs;
    void *p = malloc(size);
    live[p] = size;
    return p;
  }
  static void *Calloc(vxlocot_size_t n, vxlocot_size_t size) {
    if (ShouldFail()) return nullptr;
    ++callocs;
    void *p = calloc(n, size);
    live[p] = n * size;
    return p;
  }
  static void Free(void *p) {
    ++frees;
    EXPECT_EQ(live.erase(p), 1u) << "freed a block it did not allocate";
    free(p);
  }
};

class ArgsHashMap : public ::testing::Test {
 protected:
  void SetUp() override { Counting::Reset(); }
  void TearDown() override {
    EXPECT_TRUE(Counting::live.empty()) << Counting::live.size() << " blocks leaked";
  }
  vxloutm_args args_ = {Counting::Malloc, Counting::Calloc, Counting::Free};
};

TEST_F(ArgsHashMap, EveryBlockComesFromAndReturnsToTheCallersFunctions) {
  vxloutm_t *m = vxloutm_alloc(&args_);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Counting::mallocs, 1);
  ASSERT_EQ(vxloutm_init(m, 4, 16, &args_), OK_VXLOCOT_RET);
  EXPECT_EQ(Counting::callocs, 1);
  EXPECT_EQ(Counting::live.at(m->bkts_vxloutm), 16 * sizeof(vxloutm_bkt *));

  std::vector<Key> keys;
  for (ub4 v = 0; v < 40; ++v) keys.push_back(MakeKey(v, 0));
  for (ub4 v = 0; v < 40; ++v)
    ASSERT_EQ(vxloutm_put(nullptr, m, {&keys[v], Tag(v + 1)}), OK_VXLOCOT_RET);
  EXPECT_EQ(Counting::mallocs, 41);
  ASSERT_EQ(vxloutm_put(nullptr, m, {&keys[3], Tag(9)}), OK_VXLOCOT_RET);  // replaces, no node
  EXPECT_EQ(Counting::mallocs, 41);

  vxloutm_iter *it = nullptr;
  ASSERT_EQ(vxloutm_iter_create(m, &it), OK_VXLOCOT_RET);
  EXPECT_EQ(Counting::mallocs, 42);
  for (int i = 0; i < 10; ++i) ASSERT_FALSE(IsAbsent(vxloutm_rem_next(it)));
  EXPECT_EQ(vxloutm_iter_destroy(it), OK_VXLOCOT_RET);
  for (ub4 v = 0; v < 5; ++v) vxloutm_rem(m, &keys[v]);
  EXPECT_EQ(Counting::live.size(), 2u + m->nbkt_used_vxloutm);  // record, buckets, nodes

  vxloutm_free(m);
  EXPECT_EQ(Counting::live.size(), 1u);  // the record stays the caller's
  Counting::Free(m);
}

TEST_F(ArgsHashMap, NullFieldsSelectTheStandardFunctions) {
  vxloutm_args partial = {nullptr, Counting::Calloc, nullptr};
  vxloutm_t m;
  ASSERT_EQ(vxloutm_init(&m, 4, 8, &partial), OK_VXLOCOT_RET);
  EXPECT_EQ(m.args_vxloutm.malloc_vxloutm_args, vxloutm_def_malloc);
  EXPECT_EQ(m.args_vxloutm.calloc_vxloutm_args, Counting::Calloc);
  EXPECT_EQ(m.args_vxloutm.mfree_vxloutm_args, vxloutm_def_free);
  // The bucket array came from the counting calloc but goes back through the
  // standard free: take it out of the books first.
  Counting::live.erase(m.bkts_vxloutm);
  Key k = MakeKey(1, 0);
  ASSERT_EQ(vxloutm_put(nullptr, &m, {&k, Tag(1)}), OK_VXLOCOT_RET);
  EXPECT_EQ(Counting::mallocs, 0);
  vxloutm_free(&m);

  vxloutm_t *rec = vxloutm_alloc(&partial);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(Counting::mallocs, 0);
  vxloutm_def_free(rec);
}

TEST_F(ArgsHashMap, AllocationFailureLeavesTheMapUnchanged) {
  vxloutm_t m;
  Counting::fail_after = 0;
  EXPECT_EQ(vxloutm_init(&m, 4, 8, &args_), FNOMEM_VXLOCOT_RET);
  EXPECT_EQ(m.bkts_vxloutm, nullptr);
  vxloutm_free(&m);

  ASSERT_EQ(vxloutm_init(&m, 4, 1, &args_), OK_VXLOCOT_RET);
  std::vector<Key> keys;
  for (ub4 v = 0; v < 4; ++v) keys.push_back(MakeKey(v, 0));
  for (ub4 v = 0; v < 3; ++v)
    ASSERT_EQ(vxloutm_put(nullptr, &m, {&keys[v], Tag(v + 1)}), OK_VXLOCOT_RET);

  Counting::fail_after = 0;
  vxloutm_pair orig = {Tag(5), Tag(5)};
  EXPECT_EQ(vxloutm_put(&orig, &m, {&keys[3], Tag(4)}), FNOMEM_VXLOCOT_RET);
  EXPECT_TRUE(IsAbsent(orig));
  EXPECT_EQ(m.nbkt_used_vxloutm, 3u);
  EXPECT_TRUE(IsAbsent(vxloutm_get(&m, &keys[3])));

  // Replacing needs no node, so it works while allocation fails.
  Counting::fail_after = 0;
  EXPECT_EQ(vxloutm_put(&orig, &m, {&keys[1], Tag(20)}), OK_VXLOCOT_RET);
  EXPECT_TRUE(SamePair(orig, {&keys[1], Tag(2)}));
  Counting::fail_after = -1;

  Counting::fail_after = 0;
  vxloutm_iter *it = reinterpret_cast<vxloutm_iter *>(&m);
  EXPECT_EQ(vxloutm_iter_create(&m, &it), FNOMEM_VXLOCOT_RET);
  EXPECT_EQ(it, nullptr);

  vxloutm_iter in_place;
  vxloutm_iter_init(&in_place, &m);
  std::vector<uintptr_t> pays;
  for (vxloutm_pair p = vxloutm_get_next(&in_place); !IsAbsent(p);
       p = vxloutm_get_next(&in_place)) {
    pays.push_back(reinterpret_cast<uintptr_t>(p.pay_vxlmutm_pair));
  }
  EXPECT_EQ(pays, (std::vector<uintptr_t>{1, 20, 3}));
  vxloutm_free(&m);
}

}  // namespace

}  // namespace runtime_hash_map_test

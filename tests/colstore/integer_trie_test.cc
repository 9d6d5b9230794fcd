#include "colstore/chunks/integer_trie.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "support/heap_exhaustion.h"
#include "support/log_capture.h"

namespace colstore_integer_trie_test {

namespace {

// An empty trie in caller storage, torn down at the end.
class Trie : public ::testing::Test {
 protected:
  void SetUp() override { vxlmdlu_trie_setup(&t_); }
  void TearDown() override { vxlmdlu_trie_teardown(&t_); }
  vxlmdlu_trie_t t_;
};

TEST_F(Trie, GrowsUpwardsKeepingTheOldRootUnderThePrefixSlot) {
  EXPECT_EQ(vxlmdlu_trie_num_nodes(&t_), 0u);
  EXPECT_EQ(vxlmdlu_trie_get(&t_, 0), 0u);

  EXPECT_EQ(vxlmdlu_trie_put(&t_, 1, 11), 0u);
  EXPECT_EQ(t_.height_vxlmdlu_trie, 1u);
  EXPECT_EQ(t_.prefix_vxlmdlu_trie, 1u);
  vxlmdlu_trie_node_t *first = t_.root_vxlmdlu_trie;

  // Keys 0 ... 255 share the single node.
  EXPECT_EQ(vxlmdlu_trie_put(&t_, 0, 10), 0u);
  EXPECT_EQ(vxlmdlu_trie_put(&t_, 255, 12), 0u);
  EXPECT_EQ(t_.height_vxlmdlu_trie, 1u);
  EXPECT_EQ(vxlmdlu_trie_num_nodes(&t_), 1u);
  EXPECT_EQ(vxlmdlu_trie_get(&t_, 256), 0u);

  EXPECT_EQ(vxlmdlu_trie_put(&t_, 256, 13), 0u);
  EXPECT_EQ(t_.height_vxlmdlu_trie, 2u);
  EXPECT_EQ(t_.prefix_vxlmdlu_trie, 1u);
  ASSERT_NE(t_.root_vxlmdlu_trie, first);
  EXPECT_EQ(t_.root_vxlmdlu_trie->node.ptr[0], first);
  vxlmdlu_trie_node_t *second = t_.root_vxlmdlu_trie->node.ptr[1];
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->node.payload[0], 13u);
  EXPECT_EQ(vxlmdlu_trie_num_nodes(&t_), 3u);
  const std::map<ub8, ub8> stored = {{0, 10}, {1, 11}, {255, 12}, {256, 13}};
  for (const auto &[key, payload] : stored) EXPECT_EQ(vxlmdlu_trie_get(&t_, key), payload);
  EXPECT_EQ(vxlmdlu_trie_get(&t_, 257), 0u);
}

TEST_F(Trie, GrowingSeveralLevelsAtOnceFromAnOffsetPrefix) {
  // The first key lies far from 0: the trie is built around it, and a key
  // that differs only in a high byte adds the levels between in one put.
  const ub8 base = 0x0000123456789A00ull;
  EXPECT_EQ(vxlmdlu_trie_put(&t_, base + 5, 1), 0u);
  EXPECT_EQ(vxlmdlu_trie_get(&t_, 5), 0u);  // fits only with the prefix's upper bytes
  const ub8 far = base ^ (0x01ull << 40);   // differs in byte 5
  EXPECT_EQ(vxlmdlu_trie_put(&t_, far, 2), 0u);
  EXPECT_EQ(t_.height_vxlmdlu_trie, 6u);
  // Old chain: 5 new roots above the first node; new path: 5 nodes below the root.
  EXPECT_EQ(vxlmdlu_trie_num_nodes(&t_), 1u + 5u + 5u);
  EXPECT_EQ(vxlmdlu_trie_get(&t_, base + 5), 1u);
  EXPECT_EQ(vxlmdlu_trie_get(&t_, far), 2u);
  EXPECT_EQ(vxlmdlu_trie_get(&t_, far + 5), 0u);
  EXPECT_EQ(vxlmdlu_trie_get(&t_, base + 6), 0u);
}

TEST_F(Trie, PutReturnsThePreviousPayload) {
  struct Step {
    ub8 key, payload, returned;
  };
  const Step steps[] = {
      {0, 5, 0},  // key 0 is an ordinary key
      {0, 6, 5},  // replacing returns the first payload
      {7, 1, 0},  //
      {0, 0, 6},  // payload 0 clears the key ...
      {0, 9, 0},  // ... which then reads as never stored
      {7, 0, 1},  //
      {7, 0, 0},  // clearing an absent key
      {1ull << 20, 3, 0}, {1ull << 20, 4, 3},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.key);
    EXPECT_EQ(vxlmdlu_trie_put(&t_, s.key, s.payload), s.returned);
    EXPECT_EQ(vxlmdlu_trie_get(&t_, s.key), s.payload);
  }
}

TEST_F(Trie, KeysAtBothEndsOfTheRangeNeedTheFullHeight) {
  // Eight levels cover every key; the reach test must not shift by 64 there.
  struct Case {
    ub8 first, second;
  };
  const Case cases[] = {{0, UINT64_MAX}, {UINT64_MAX, 0}, {1ull << 63, 1}, {5, (1ull << 56) | 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.first);
    vxlmdlu_trie_teardown(&t_);
    EXPECT_EQ(vxlmdlu_trie_put(&t_, c.first, 1), 0u);
    EXPECT_EQ(vxlmdlu_trie_put(&t_, c.second, 2), 0u);
    EXPECT_EQ(t_.height_vxlmdlu_trie, 8u);
    EXPECT_EQ(vxlmdlu_trie_num_nodes(&t_), 15u);
    EXPECT_EQ(vxlmdlu_trie_get(&t_, c.first), 1u);
    EXPECT_EQ(vxlmdlu_trie_get(&t_, c.second), 2u);
    EXPECT_EQ(vxlmdlu_trie_get(&t_, c.second ^ 1), 0u);
    // At full height every key fits; more keys add only their own path.
    EXPECT_EQ(vxlmdlu_trie_put(&t_, 0x8080808080808080ull, 3), 0u);
    EXPECT_EQ(t_.height_vxlmdlu_trie, 8u);
    EXPECT_EQ(vxlmdlu_trie_get(&t_, 0x8080808080808080ull), 3u);
  }
}

TEST_F(Trie, DenseIdsFillTheirNodes) {
  const ub8 n = 100000;
  for (ub8 id = 1; id <= n; ++id) ASSERT_EQ(vxlmdlu_trie_put(&t_, id, id * 3), 0u);
  EXPECT_EQ(t_.height_vxlmdlu_trie, 3u);
  // 391 lowest nodes (ids 0 ... 100000 >> 8), 2 middle nodes, the root.
  EXPECT_EQ(vxlmdlu_trie_num_nodes(&t_), 391u + 2u + 1u);
  for (ub8 id = 0; id <= n + 300; ++id) ASSERT_EQ(vxlmdlu_trie_get(&t_, id), id <= n ? id * 3 : 0);
  EXPECT_EQ(vxlmdlu_trie_get(&t_, 1ull << 24), 0u);  // outside the reach
}

TEST_F(Trie, TeardownLeavesAnEmptyReusableTrie) {
  for (ub8 k = 0; k < 2000; k += 7) vxlmdlu_trie_put(&t_, k << 12, k + 1);
  vxlmdlu_trie_teardown(&t_);
  EXPECT_EQ(t_.height_vxlmdlu_trie, 0u);
  EXPECT_EQ(t_.root_vxlmdlu_trie, nullptr);
  EXPECT_EQ(vxlmdlu_trie_num_nodes(&t_), 0u);
  EXPECT_EQ(vxlmdlu_trie_get(&t_, 7 << 12), 0u);
  vxlmdlu_trie_teardown(&t_);  // twice is harmless

  // A new first key sets a new prefix.
  EXPECT_EQ(vxlmdlu_trie_put(&t_, 0xABCDEF00ull, 4), 0u);
  EXPECT_EQ(t_.prefix_vxlmdlu_trie, 0xABCDEF00ull);
  EXPECT_EQ(t_.height_vxlmdlu_trie, 1u);

  vxlmdlu_trie_t *heap = nullptr;
  ASSERT_EQ(vxlmdlu_trie_create(&heap), RT_OK);
  EXPECT_EQ(vxlmdlu_trie_get(heap, 0), 0u);
  vxlmdlu_trie_put(heap, 1, 1);
  vxlmdlu_trie_put(heap, 1ull << 33, 2);
  vxlmdlu_trie_destroy(heap);
  vxlmdlu_trie_destroy(nullptr);
}

// Random puts (clearing some keys with payload 0) and gets against std::map,
// over key sets that keep the trie shallow and that stretch it.
TEST(TrieDifferential, MatchesAStandardMap) {
  struct Shape {
    const char *name;
    ub8 (*key)(std::mt19937_64 &);
  };
  const Shape shapes[] = {
      {"dense from 1", [](std::mt19937_64 &r) { return 1 + r() % 5000; }},
      {"clusters", [](std::mt19937_64 &r) { return (r() % 8) << 32 | (r() % 600); }},
      {"sparse", [](std::mt19937_64 &r) { return r() >> (r() % 64); }},
      {"edges",
       [](std::mt19937_64 &r) {
         const ub8 e[] = {0, 1, 255, 256, 65535, 65536, UINT64_MAX, UINT64_MAX - 255, 1ull << 63};
         return e[r() % 9] ^ (r() % 4);
       }},
  };
  for (const Shape &shape : shapes) {
    for (unsigned seed : {11u, 12u}) {
      SCOPED_TRACE(std::string(shape.name) + " seed " + std::to_string(seed));
      std::mt19937_64 rng(seed);
      vxlmdlu_trie_t t;
      vxlmdlu_trie_setup(&t);
      std::map<ub8, ub8> model;
      for (int step = 0; step < 20000; ++step) {
        const ub8 key = shape.key(rng);
        auto found = model.find(key);
        const ub8 expected = found == model.end() ? 0 : found->second;
        switch (rng() % 4) {
          case 0:
            ASSERT_EQ(vxlmdlu_trie_get(&t, key), expected) << key;
            break;
          case 1: {
            ASSERT_EQ(vxlmdlu_trie_put(&t, key, 0), expected) << key;
            model.erase(key);
            break;
          }
          default: {
            const ub8 payload = rng() | 1;
            ASSERT_EQ(vxlmdlu_trie_put(&t, key, payload), expected) << key;
            model[key] = payload;
          }
        }
      }
      for (const auto &[key, payload] : model) ASSERT_EQ(vxlmdlu_trie_get(&t, key), payload);
      if (!model.empty()) {
        // Every stored key agrees with the prefix above the trie's reach.
        const ub4 h = t.height_vxlmdlu_trie;
        for (const auto &kv : model) {
          if (h < 8) {
            ASSERT_EQ(kv.first >> (8 * h), t.prefix_vxlmdlu_trie >> (8 * h));
          }
        }
      }
      vxlmdlu_trie_teardown(&t);
    }
  }
}

// ---- Allocation failure ----

using vxltest::ExhaustHeap;

// Runs in the child; exits 0 when every check holds.
[[noreturn]] void OutOfMemoryChild() {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  vxlmlog_set_target(VXLGLOG_DATA_COMP, VXLGLOG_ERROR, nullptr);
  int check = 0;
  vxlmdlu_trie_t t;
  vxlmdlu_trie_setup(&t);
  CHILD_CHECK(vxlmdlu_trie_put(&t, 300, 1) == 0);
  CHILD_CHECK(vxlmdlu_trie_put(&t, 5, 4) == 0);  // two levels, three nodes
  vxlmdlu_trie_node_t *root = t.root_vxlmdlu_trie;
  const ub8 nodes = vxlmdlu_trie_num_nodes(&t);
  vxlmdlu_trie_t *heap = nullptr;

  ExhaustHeap();

  CHILD_CHECK(vxlmdlu_trie_create(&heap) == RT_ERR_MEM_ALLOCATION && heap == nullptr);
  // A key in an existing lowest node needs no node.
  CHILD_CHECK(vxlmdlu_trie_put(&t, 301, 2) == 0 && vxlmdlu_trie_get(&t, 301) == 2);
  CHILD_CHECK(vxlmdlu_trie_put(&t, 301, 3) == 2);
  // A new lowest node, and growth by two levels, both fail without a trace.
  const ub8 refused[] = {600, 1ull << 30};
  for (ub8 key : refused) {
    CHILD_CHECK(vxlmdlu_trie_put(&t, key, 9) == 0);
    CHILD_CHECK(vxlmdlu_trie_get(&t, key) == 0);
    CHILD_CHECK(t.root_vxlmdlu_trie == root && t.height_vxlmdlu_trie == 2);
    CHILD_CHECK(t.prefix_vxlmdlu_trie == 300 && vxlmdlu_trie_num_nodes(&t) == nodes);
    CHILD_CHECK(vxlmdlu_trie_get(&t, 300) == 1 && vxlmdlu_trie_get(&t, 301) == 3);
    CHILD_CHECK(vxlmdlu_trie_get(&t, 5) == 4);
  }
  vxlmdlu_trie_t empty;
  vxlmdlu_trie_setup(&empty);
  CHILD_CHECK(vxlmdlu_trie_put(&empty, 1, 1) == 0);
  CHILD_CHECK(empty.height_vxlmdlu_trie == 0 && empty.root_vxlmdlu_trie == nullptr);
  _exit(0);
}

TEST(TrieDeathTest, OutOfMemoryLeavesTheTrieUnchanged) {
  SKIP_IF_HEAP_CANNOT_BE_EXHAUSTED();
  EXPECT_EXIT(OutOfMemoryChild(), ::testing::ExitedWithCode(0),
              "vxlmdlu_trie_put: out of memory, key 600 not stored");
}

}  // namespace

}  // namespace colstore_integer_trie_test

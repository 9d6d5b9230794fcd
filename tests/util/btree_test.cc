#include "util/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"

namespace util_btree_test {

namespace {

// ---- Keys, payloads and comparisons ----

ub8 LoadU64(const void *p) {
  ub8 v;
  memcpy(&v, p, sizeof(v));
  return v;
}

sb1 CmpU64(void *l, void *r) {
  ub8 a = LoadU64(l);
  ub8 b = LoadU64(r);
  return a < b ? -1 : (a > b ? 1 : 0);
}

sb1 CmpU64Arg(void *l, void *r, void *) {
  return CmpU64(l, r);
}

sb1 CmpS32(void *l, void *r) {
  sb4 a;
  sb4 b;
  memcpy(&a, l, sizeof(a));
  memcpy(&b, r, sizeof(b));
  return a < b ? -1 : (a > b ? 1 : 0);
}

template <size_t N>
sb1 CmpBytes(void *l, void *r) {
  int c = memcmp(l, r, N);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void *Pay(uintptr_t x) {
  return reinterpret_cast<void *>(x);
}

// A default-comparison argument from the node heap, as vxlmutbt_def_free_fp frees it.
vxlmutbt_arg *MakeArg(std::initializer_list<vxlmutbt_parg> parts) {
  auto *a = static_cast<vxlmutbt_arg *>(
      vxlmrtm_malloc(sizeof(vxlmutbt_arg) + parts.size() * sizeof(vxlmutbt_parg)));
  a->n_parts = static_cast<ub4>(parts.size());
  ub4 i = 0;
  for (const vxlmutbt_parg &p : parts) a->p_args[i++] = p;
  return a;
}

int LeafCount(const vxlmutbt_t *t) {
  const vxlmutbt_pg *pg = t->root_pg_vxlmutbt;
  while (!pg->leaf_vxlmutbt_pg) pg = static_cast<const vxlmutbt_pg *>(pg->payloads_vxlmutbt_pg[0]);
  int n = 0;
  for (; pg != nullptr; pg = pg->next_pg_vxlmutbt_pg) n++;
  return n;
}

// ---- A tree of 8-byte numeric keys ----

class BtreeU64 : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = vxlmutbt_alloc(1);
    ASSERT_NE(tree_, nullptr);
    ASSERT_EQ(vxlmutbt_init(tree_, 8, CmpU64Arg, nullptr, nullptr), OK_VXLOCOT_RET);
  }
  void TearDown() override {
    EXPECT_EQ(vxlmutbt_check(tree_), OK_VXLOCOT_RET);
    vxlmutbt_free(tree_, 1);
  }

  void Put(ub8 k, uintptr_t pay = 0) {
    vxlmutbt_pair orig;
    ASSERT_EQ(vxlmutbt_put(tree_, {&k, Pay(pay != 0 ? pay : k + 1)}, &orig), OK_VXLOCOT_RET);
    ASSERT_EQ(orig.key_vxlmutbt_pair, nullptr) << k;
  }
  void PutRange(ub8 from, ub8 to, ub8 step) {
    for (ub8 k = from; k < to; k += step) ASSERT_NO_FATAL_FAILURE(Put(k));
  }
  void Rem(ub8 k) {
    vxlmutbt_pair p = vxlmutbt_rem(tree_, &k);
    ASSERT_EQ(p.key_vxlmutbt_pair, &k);
  }
  vxlmutbt_pg *Root() { return tree_->root_pg_vxlmutbt; }
  static ub8 KeyAt(const vxlmutbt_pg *pg, ub4 i) { return LoadU64(pg->keys_vxlmutbt_pg + 8 * i); }
  static vxlmutbt_pg *Child(const vxlmutbt_pg *pg, ub4 i) {
    return static_cast<vxlmutbt_pg *>(pg->payloads_vxlmutbt_pg[i]);
  }
  static ub8 K(vxlmutbt_pair p) { return LoadU64(p.key_vxlmutbt_pair); }

  vxlmutbt_t *tree_ = nullptr;
};

TEST(BtreeInit, PageCapacityDecidesTheKeySizeLimit) {
  struct Case {
    ub4 key_sz;
    vxlocot_ret_t rc;
    ub4 elppage;
  } cases[] = {{8, OK_VXLOCOT_RET, 64},
               {16, OK_VXLOCOT_RET, 42},
               {504, OK_VXLOCOT_RET, 2},
               {505, ERANGE_VXLOCOT_RET, 1},
               {0xFFFFFFF8u, ERANGE_VXLOCOT_RET, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key_sz);
    EXPECT_EQ(vxlmutbt__elppage(c.key_sz), c.elppage);
    vxlmutbt_t *t = vxlmutbt_alloc(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(vxlmutbt_init(t, c.key_sz, CmpU64Arg, nullptr, nullptr), c.rc);
    if (c.rc == OK_VXLOCOT_RET) {
      EXPECT_TRUE(t->root_pg_vxlmutbt->leaf_vxlmutbt_pg);
      EXPECT_EQ(t->root_pg_vxlmutbt->no_el_vxlmutbt_pg, 0u);
    }
    vxlmutbt_free(t, 1);  // a failed init leaves nothing to free but the array
  }
}

TEST(BtreeInit, TwoKeysPerPageStillWork) {
  vxlmutbt_t *t = vxlmutbt_alloc(1);
  ASSERT_EQ(vxlmutbt_init(t, 504, CmpU64Arg, nullptr, nullptr), OK_VXLOCOT_RET);
  std::vector<ub1> key(504, 0);
  for (ub8 k = 0; k < 200; k++) {
    ub8 v = (k * 37) % 200;
    memcpy(key.data(), &v, 8);
    ASSERT_EQ(vxlmutbt_put(t, {key.data(), Pay(v + 1)}, nullptr), OK_VXLOCOT_RET);
  }
  ASSERT_EQ(vxlmutbt_check(t), OK_VXLOCOT_RET);
  vxlmutbt_iter it;
  ub8 expect = 0;
  for (vxlmutbt_pair p = vxlmutbt_iter_init(t, &it); p.key_vxlmutbt_pair != nullptr;
       p = vxlmutbt_iter_next(t, &it)) {
    EXPECT_EQ(LoadU64(p.key_vxlmutbt_pair), expect);
    EXPECT_EQ(p.pay_vxlmutbt_pair, Pay(expect + 1));
    expect++;
  }
  EXPECT_EQ(expect, 200u);
  vxlmutbt_free(t, 1);
}

TEST_F(BtreeU64, SixtyFifthKeySplitsTheRootLeaf) {
  // Both sides of the split: a key that sorts into the right half and one
  // below every key, which also moves the left separator down.
  for (ub8 extra : {335u, 5u}) {
    SCOPED_TRACE(extra);
    vxlmutbt_free(tree_, 1);
    tree_ = vxlmutbt_alloc(1);
    ASSERT_EQ(vxlmutbt_init(tree_, 8, CmpU64Arg, nullptr, nullptr), OK_VXLOCOT_RET);
    PutRange(10, 650, 10);  // 64 keys
    ASSERT_TRUE(Root()->leaf_vxlmutbt_pg);
    ASSERT_EQ(Root()->no_el_vxlmutbt_pg, 64u);

    Put(extra);
    vxlmutbt_pg *root = Root();
    ASSERT_FALSE(root->leaf_vxlmutbt_pg);
    ASSERT_EQ(root->no_el_vxlmutbt_pg, 2u);
    vxlmutbt_pg *l = Child(root, 0);
    vxlmutbt_pg *r = Child(root, 1);
    EXPECT_EQ(l->next_pg_vxlmutbt_pg, r);
    EXPECT_EQ(r->prev_pg_vxlmutbt_pg, l);
    EXPECT_EQ(KeyAt(root, 1), 330u);  // first key of the right half
    EXPECT_EQ(KeyAt(r, 0), 330u);
    bool right = extra > 330;
    EXPECT_EQ(l->no_el_vxlmutbt_pg, right ? 32u : 33u);
    EXPECT_EQ(r->no_el_vxlmutbt_pg, right ? 33u : 32u);
    EXPECT_EQ(KeyAt(root, 0), right ? 10u : extra);
    EXPECT_EQ(K(vxlmutbt_get(tree_, &extra)), extra);
    EXPECT_EQ(vxlmutbt_check(tree_), OK_VXLOCOT_RET);
  }
}

TEST(BtreeSplit, OddCapacityKeepsTheSmallerHalfOnTheLeft) {
  // 12-byte keys: 1024 / 20 = 51 a page; the 52nd key splits 25 | 26.
  vxlmutbt_t *t = vxlmutbt_alloc(1);
  ASSERT_EQ(vxlmutbt_init(t, 12, vxlmutbt_def_cmp_fp, vxlmutbt_def_free_fp,
                          MakeArg({{8, CmpU64}, {4, CmpS32}})),
            OK_VXLOCOT_RET);
  ub1 k[12] = {};
  for (ub8 v = 1; v <= 52; v++) {
    ub8 kv = v == 52 ? 0 : v * 10;  // the last one below all: it joins the left half
    memcpy(k, &kv, 8);
    ASSERT_EQ(vxlmutbt_put(t, {k, Pay(v)}, nullptr), OK_VXLOCOT_RET);
  }
  const vxlmutbt_pg *root = t->root_pg_vxlmutbt;
  ASSERT_FALSE(root->leaf_vxlmutbt_pg);
  ASSERT_EQ(root->no_el_vxlmutbt_pg, 2u);
  const auto *l = static_cast<const vxlmutbt_pg *>(root->payloads_vxlmutbt_pg[0]);
  const auto *r = static_cast<const vxlmutbt_pg *>(root->payloads_vxlmutbt_pg[1]);
  EXPECT_EQ(l->no_el_vxlmutbt_pg, 26u);
  EXPECT_EQ(r->no_el_vxlmutbt_pg, 26u);
  EXPECT_EQ(LoadU64(root->keys_vxlmutbt_pg), 0u);
  EXPECT_EQ(LoadU64(root->keys_vxlmutbt_pg + 12), 260u);  // 26th of the first 51
  EXPECT_EQ(vxlmutbt_check(t), OK_VXLOCOT_RET);
  vxlmutbt_free(t, 1);
}

TEST_F(BtreeU64, AscendingInsertsSplitOnlyTheRightmostLeaf) {
  PutRange(1000, 1000 + 5000, 1);
  ASSERT_EQ(vxlmutbt_check(tree_), OK_VXLOCOT_RET);
  // Three levels: 5000 keys need more than 64 leaves.
  ASSERT_FALSE(Child(Root(), 0)->leaf_vxlmutbt_pg);
  const vxlmutbt_pg *pg = Root();
  while (!pg->leaf_vxlmutbt_pg) pg = Child(pg, 0);
  for (; pg->next_pg_vxlmutbt_pg != nullptr; pg = pg->next_pg_vxlmutbt_pg) {
    EXPECT_EQ(pg->no_el_vxlmutbt_pg, 32u);  // left halves, never touched again
  }
  EXPECT_EQ(KeyAt(pg, pg->no_el_vxlmutbt_pg - 1), 5999u);
}

TEST_F(BtreeU64, KeyBelowAllUpdatesSeparatorsUpToTheRoot) {
  PutRange(1000, 1000 + 5000, 1);
  Put(7);
  ASSERT_EQ(vxlmutbt_check(tree_), OK_VXLOCOT_RET);
  int levels = 0;
  for (const vxlmutbt_pg *pg = Root();; pg = Child(pg, 0)) {
    EXPECT_EQ(KeyAt(pg, 0), 7u) << "level " << levels;
    levels++;
    if (pg->leaf_vxlmutbt_pg) break;
  }
  EXPECT_EQ(levels, 3);
  vxlmutbt_iter it;
  EXPECT_EQ(K(vxlmutbt_iter_init(tree_, &it)), 7u);
  EXPECT_EQ(K(vxlmutbt_iter_next(tree_, &it)), 1000u);
}

TEST_F(BtreeU64, LowerBoundFindsTheGreatestKeyNotAbove) {
  PutRange(10, 10 + 10 * 500, 10);  // 10, 20, ..., 5000 over many leaves
  vxlmutbt_iter it;
  for (ub8 q = 10; q <= 5000; q += 7) {
    vxlmutbt_pair p = vxlmutbt_lower_bound(tree_, &q, &it);
    ASSERT_NE(p.key_vxlmutbt_pair, nullptr) << q;
    EXPECT_EQ(K(p), q / 10 * 10) << q;
    EXPECT_EQ(p.pay_vxlmutbt_pair, Pay(q / 10 * 10 + 1));
    vxlmutbt_pair n = vxlmutbt_iter_next(tree_, &it);
    if (q < 5000) {
      EXPECT_EQ(K(n), q / 10 * 10 + 10) << q;
    } else {
      EXPECT_EQ(n.key_vxlmutbt_pair, nullptr);
    }
  }
  ub8 big = ~0ull;
  EXPECT_EQ(K(vxlmutbt_lower_bound(tree_, &big, &it)), 5000u);
  EXPECT_EQ(vxlmutbt_iter_next(tree_, &it).key_vxlmutbt_pair, nullptr);
  // Past the end the iterator stays on the last element.
  EXPECT_EQ(vxlmutbt_iter_next(tree_, &it).key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(K(vxlmutbt_iter_prev(tree_, &it)), 4990u);
}

TEST_F(BtreeU64, LowerBoundBelowAllKeysThenNextGivesTheSmallest) {
  vxlmutbt_iter it;
  ub8 q = 3;
  vxlmutbt_pair p = vxlmutbt_lower_bound(tree_, &q, &it);  // empty tree
  EXPECT_EQ(p.key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(p.pay_vxlmutbt_pair, nullptr);
  EXPECT_EQ(it.off_pg_vxlmutbt_iter, -1);
  EXPECT_EQ(vxlmutbt_iter_next(tree_, &it).key_vxlmutbt_pair, nullptr);

  PutRange(10, 3000, 10);
  p = vxlmutbt_lower_bound(tree_, &q, &it);
  EXPECT_EQ(p.key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(p.pay_vxlmutbt_pair, nullptr);
  EXPECT_EQ(it.off_pg_vxlmutbt_iter, -1);
  EXPECT_EQ(K(vxlmutbt_iter_next(tree_, &it)), 10u);
}

TEST_F(BtreeU64, IterationBothWaysAcrossLeaves) {
  PutRange(1, 1001, 1);
  ASSERT_GT(LeafCount(tree_), 10);
  vxlmutbt_iter it;
  vxlmutbt_pair p = vxlmutbt_iter_init(tree_, &it);
  for (ub8 k = 1; k <= 1000; k++, p = vxlmutbt_iter_next(tree_, &it)) {
    ASSERT_EQ(K(p), k);
    ASSERT_EQ(p.pay_vxlmutbt_pair, Pay(k + 1));
  }
  EXPECT_EQ(p.key_vxlmutbt_pair, nullptr);
  for (ub8 k = 999; k >= 1; k--) ASSERT_EQ(K(vxlmutbt_iter_prev(tree_, &it)), k);
  // Before the start: two nulls, and next gives the first element again.
  p = vxlmutbt_iter_prev(tree_, &it);
  EXPECT_EQ(p.key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(p.pay_vxlmutbt_pair, nullptr);
  EXPECT_EQ(it.off_pg_vxlmutbt_iter, -1);
  EXPECT_EQ(vxlmutbt_iter_prev(tree_, &it).key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(K(vxlmutbt_iter_next(tree_, &it)), 1u);
  EXPECT_EQ(K(vxlmutbt_iter_next(tree_, &it)), 2u);
}

TEST_F(BtreeU64, IterPrevOnFirstThenNextReturnsFirst) {
  Put(42);
  Put(43);
  vxlmutbt_iter it;
  EXPECT_EQ(K(vxlmutbt_iter_init(tree_, &it)), 42u);
  vxlmutbt_pair p = vxlmutbt_iter_prev(tree_, &it);
  EXPECT_EQ(p.key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(p.pay_vxlmutbt_pair, nullptr);
  EXPECT_EQ(K(vxlmutbt_iter_next(tree_, &it)), 42u);
}

// Keys of 8 bytes of which only the first 4 take part in the comparison, so
// that an "equal" key can carry different bytes.
TEST(BtreePut, ExistingKeyKeepsStoredBytesAndReplacesPayload) {
  vxlmutbt_t *t = vxlmutbt_alloc(1);
  ASSERT_EQ(vxlmutbt_init(t, 8, vxlmutbt_def_cmp_fp, vxlmutbt_def_free_fp, MakeArg({{4, CmpS32}})),
            OK_VXLOCOT_RET);
  ub4 first[2] = {7, 0xAAAA};
  vxlmutbt_pair orig = {Pay(1), Pay(1)};
  ASSERT_EQ(vxlmutbt_put(t, {first, Pay(100)}, &orig), OK_VXLOCOT_RET);
  EXPECT_EQ(orig.key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(orig.pay_vxlmutbt_pair, nullptr);

  ub4 second[2] = {7, 0xBBBB};
  ASSERT_EQ(vxlmutbt_put(t, {second, Pay(200)}, &orig), OK_VXLOCOT_RET);
  EXPECT_EQ(orig.pay_vxlmutbt_pair, Pay(100));
  ASSERT_NE(orig.key_vxlmutbt_pair, nullptr);
  EXPECT_NE(orig.key_vxlmutbt_pair, static_cast<void *>(second));  // the tree's copy
  EXPECT_EQ(memcmp(orig.key_vxlmutbt_pair, first, 8), 0);

  vxlmutbt_pair got = vxlmutbt_get(t, second);
  EXPECT_EQ(got.key_vxlmutbt_pair, orig.key_vxlmutbt_pair);
  EXPECT_EQ(got.pay_vxlmutbt_pair, Pay(200));

  ub4 third[2] = {7, 0xCCCC};
  vxlmutbt_pair rem = vxlmutbt_rem(t, third);
  EXPECT_EQ(rem.key_vxlmutbt_pair, static_cast<void *>(third));
  EXPECT_EQ(rem.pay_vxlmutbt_pair, Pay(200));
  rem = vxlmutbt_rem(t, third);
  EXPECT_EQ(rem.key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(rem.pay_vxlmutbt_pair, nullptr);
  EXPECT_EQ(vxlmutbt_get(t, first).key_vxlmutbt_pair, nullptr);
  vxlmutbt_free(t, 1);
}

TEST_F(BtreeU64, RemovalMergesNeighboursThatFitAtOnce) {
  PutRange(10, 660, 10);  // 65 keys: leaves of 32 and 33 under an inner root
  ASSERT_EQ(LeafCount(tree_), 2);
  Rem(650);  // 32 + 32 fit in one page: merged, and the root collapses
  ASSERT_TRUE(Root()->leaf_vxlmutbt_pg);
  EXPECT_EQ(Root()->no_el_vxlmutbt_pg, 64u);
  EXPECT_EQ(Root()->next_pg_vxlmutbt_pg, nullptr);
  EXPECT_EQ(Root()->prev_pg_vxlmutbt_pg, nullptr);

  // Leaves of 32 | 52 | 33: shrinking the last one merges it into the middle
  // one exactly when the two fit, not before.
  vxlmutbt_free(tree_, 1);
  tree_ = vxlmutbt_alloc(1);
  ASSERT_EQ(vxlmutbt_init(tree_, 8, CmpU64Arg, nullptr, nullptr), OK_VXLOCOT_RET);
  PutRange(0, 970, 10);    // 0..960: [0, 310] [320, 630] [640, 960]
  PutRange(321, 521, 10);  // 20 more into the middle leaf
  ASSERT_EQ(LeafCount(tree_), 3);
  ub8 last = 960;
  for (ub4 left_in_last = 32; left_in_last > 12; left_in_last--, last -= 10) {
    Rem(last);
    ASSERT_EQ(LeafCount(tree_), 3) << left_in_last;
  }
  Rem(last);  // 52 + 12 = 64
  EXPECT_EQ(LeafCount(tree_), 2);
  EXPECT_EQ(Child(Root(), 1)->no_el_vxlmutbt_pg, 64u);
}

TEST_F(BtreeU64, RemovingEverythingLeavesAnEmptyLeafRoot) {
  PutRange(0, 3000, 1);
  std::mt19937_64 rng(7);
  std::vector<ub8> order;
  for (ub8 k = 0; k < 3000; k++) order.push_back(k);
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < order.size(); i++) {
    ub8 k = order[i];
    vxlmutbt_pair p = vxlmutbt_rem(tree_, &k);
    ASSERT_EQ(p.key_vxlmutbt_pair, &k);
    ASSERT_EQ(p.pay_vxlmutbt_pair, Pay(k + 1));
    if (i % 100 == 0) {
      ASSERT_EQ(vxlmutbt_check(tree_), OK_VXLOCOT_RET);
    }
  }
  ASSERT_TRUE(Root()->leaf_vxlmutbt_pg);
  EXPECT_EQ(Root()->no_el_vxlmutbt_pg, 0u);
  vxlmutbt_iter it;
  vxlmutbt_pair p = vxlmutbt_iter_init(tree_, &it);
  EXPECT_EQ(p.key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(p.pay_vxlmutbt_pair, nullptr);
  EXPECT_EQ(vxlmutbt_iter_next(tree_, &it).key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(vxlmutbt_iter_prev(tree_, &it).key_vxlmutbt_pair, nullptr);
  // And the tree is usable again.
  PutRange(0, 100, 1);
}

TEST_F(BtreeU64, UpdateKeyRewritesSeparatorsAbove) {
  PutRange(100, 100 + 100 * 5000, 100);  // three levels
  ub8 q = 100;
  vxlmutbt_iter it;
  // The first key of the tree: every level's first separator follows.
  ASSERT_EQ(K(vxlmutbt_lower_bound(tree_, &q, &it)), 100u);
  ub8 nk = 50;
  vxlmutbt_iter_update_key(tree_, &it, reinterpret_cast<ub1 *>(&nk));
  for (const vxlmutbt_pg *pg = Root();; pg = Child(pg, 0)) {
    EXPECT_EQ(KeyAt(pg, 0), 50u);
    if (pg->leaf_vxlmutbt_pg) break;
  }
  // The first key of a later leaf, lowered within its gap.
  const vxlmutbt_pg *second_leaf = Root();
  while (!second_leaf->leaf_vxlmutbt_pg) second_leaf = Child(second_leaf, 0);
  second_leaf = second_leaf->next_pg_vxlmutbt_pg;
  q = KeyAt(second_leaf, 0);
  ASSERT_EQ(K(vxlmutbt_lower_bound(tree_, &q, &it)), q);
  ASSERT_EQ(it.off_pg_vxlmutbt_iter, 0);
  nk = q - 60;
  vxlmutbt_iter_update_key(tree_, &it, reinterpret_cast<ub1 *>(&nk));
  EXPECT_EQ(vxlmutbt_check(tree_), OK_VXLOCOT_RET);
  EXPECT_EQ(vxlmutbt_get(tree_, &q).key_vxlmutbt_pair, nullptr);
  EXPECT_EQ(vxlmutbt_get(tree_, &nk).pay_vxlmutbt_pair, Pay(q + 1));
  ub8 probe = q - 50;
  EXPECT_EQ(K(vxlmutbt_lower_bound(tree_, &probe, &it)), nk);
  probe = q - 61;
  EXPECT_EQ(K(vxlmutbt_lower_bound(tree_, &probe, &it)), q - 100);
}

TEST(BtreeDefaultCmp, PartsCompareInOrder) {
  vxlmutbt_arg *arg = MakeArg({{4, CmpS32}, {8, CmpU64}});
  struct Key {
    sb4 a;
    ub8 b;
  };
  auto enc = [](sb4 a, ub8 b) {
    std::vector<ub1> k(12);
    memcpy(k.data(), &a, 4);
    memcpy(k.data() + 4, &b, 8);
    return k;
  };
  struct Case {
    Key l, r;
    int want;
  } cases[] = {
      {{1, 100}, {2, 0}, -1},                          // the 4-byte part decides first
      {{2, 0}, {1, 100}, 1},   {{-1, 9}, {0, 0}, -1},  // signed part
      {{5, 6}, {5, 7}, -1},                            // then the 8-byte part
      {{5, ~0ull}, {5, 1}, 1}, {{5, 7}, {5, 7}, 0},
  };
  for (const Case &c : cases) {
    std::vector<ub1> l = enc(c.l.a, c.l.b);
    std::vector<ub1> r = enc(c.r.a, c.r.b);
    sb1 got = vxlmutbt_def_cmp_fp(l.data(), r.data(), arg);
    EXPECT_EQ((got > 0) - (got < 0), c.want)
        << c.l.a << "," << c.l.b << " vs " << c.r.a << "," << c.r.b;
  }
  vxlmutbt_arg none = {0};
  EXPECT_EQ(vxlmutbt_def_cmp_fp(Pay(1), Pay(2), &none), 0);
  vxlmutbt_def_free_fp(arg);
}

int g_free_calls = 0;
void *g_freed_arg = nullptr;
void CountingFree(void *arg) {
  g_free_calls++;
  g_freed_arg = arg;
}

TEST(BtreeFree, FreesAllTreesAndCallsTheFirstFreeFunctionOnce) {
  g_free_calls = 0;
  g_freed_arg = nullptr;
  int args[3];
  vxlmutbt_t *t = vxlmutbt_alloc(3);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(vxlmutbt_init(&t[i], 8, CmpU64Arg, CountingFree, &args[i]), OK_VXLOCOT_RET);
    for (ub8 k = 0; k < static_cast<ub8>(1000 * i); k++) {
      ASSERT_EQ(vxlmutbt_put(&t[i], {&k, Pay(1)}, nullptr), OK_VXLOCOT_RET);
    }
  }
  vxlmutbt_free(t, 3);  // the leak checker of the sanitizer build sees the pages
  EXPECT_EQ(g_free_calls, 1);
  EXPECT_EQ(g_freed_arg, &args[0]);
}

// ---- Randomised comparison with std::map ----

// Maps a logical value to key bytes whose order under the tree's comparison
// is the order of the values, and back.
struct KeyShape {
  const char *name;
  ub4 key_sz;
  void (*enc)(ub8 v, ub1 *k);
  ub8 (*dec)(const ub1 *k);
  vxlmutbt_arg *(*make_arg)();  // null: plain 8-byte comparison
};

void EncU64(ub8 v, ub1 *k) {
  memcpy(k, &v, 8);
}
ub8 DecU64(const ub1 *k) {
  return LoadU64(k);
}

// 24 bytes: signed 4-byte high part, 8-byte middle, 12-byte part ordered by
// memcmp whose last byte holds the low bits.
void EncComposite(ub8 v, ub1 *k) {
  sb4 a = static_cast<sb4>(v >> 8) - 16;
  ub8 b = (v >> 4) & 0xF;
  memcpy(k, &a, 4);
  memcpy(k + 4, &b, 8);
  memset(k + 12, 0, 12);
  k[23] = static_cast<ub1>(v & 0xF);
}
ub8 DecComposite(const ub1 *k) {
  sb4 a;
  memcpy(&a, k, 4);
  return (static_cast<ub8>(a + 16) << 8) | (LoadU64(k + 4) << 4) | k[23];
}
vxlmutbt_arg *ArgComposite() {
  return MakeArg({{4, CmpS32}, {8, CmpU64}, {12, CmpBytes<12>}});
}

// Wide keys that leave room for 4 and 2 elements a page: deep trees.
template <ub4 Sz>
void EncWide(ub8 v, ub1 *k) {
  memcpy(k, &v, 8);
  memset(k + 8, 0x5A, Sz - 8);
}
template <ub4 Sz>
vxlmutbt_arg *ArgWide() {
  return MakeArg({{8, CmpU64}, {Sz - 8, CmpBytes<Sz - 8>}});
}

const KeyShape kShapes[] = {
    {"U64", 8, EncU64, DecU64, nullptr},
    {"Composite24", 24, EncComposite, DecComposite, ArgComposite},
    {"Wide248", 248, EncWide<248>, DecU64, ArgWide<248>},
    {"Wide504", 504, EncWide<504>, DecU64, ArgWide<504>},
};

void PrintTo(const KeyShape &s, std::ostream *os) {
  *os << s.name;
}

class BtreeRandom : public ::testing::TestWithParam<KeyShape> {};

TEST_P(BtreeRandom, MatchesStdMap) {
  const KeyShape &s = GetParam();
  const ub8 seed = 0x5EED0000u + s.key_sz;
  const ub8 domain = 6000;  // values 0..domain-1, and probes a little beyond
  const int ops = 120000;
  std::mt19937_64 rng(seed);
  auto rnd = [&rng](ub8 n) { return static_cast<ub8>(rng() % n); };

  vxlmutbt_t *t = vxlmutbt_alloc(1);
  ASSERT_NE(t, nullptr);
  if (s.make_arg != nullptr) {
    ASSERT_EQ(vxlmutbt_init(t, s.key_sz, vxlmutbt_def_cmp_fp, vxlmutbt_def_free_fp, s.make_arg()),
              OK_VXLOCOT_RET);
  } else {
    ASSERT_EQ(vxlmutbt_init(t, s.key_sz, CmpU64Arg, nullptr, nullptr), OK_VXLOCOT_RET);
  }

  std::map<ub8, uintptr_t> model;
  std::vector<ub1> kb(s.key_sz);
  uintptr_t next_pay = 1;
  int op = 0;
  auto where = [&]() {
    return std::string(s.name) + " seed " + std::to_string(seed) + " op " + std::to_string(op);
  };
  auto key = [&](ub8 v) {
    s.enc(v, kb.data());
    return static_cast<void *>(kb.data());
  };
  auto val = [&](vxlmutbt_pair p) { return s.dec(static_cast<const ub1 *>(p.key_vxlmutbt_pair)); };
  // The model's greatest key not above v.
  auto floor_of = [&](ub8 v) {
    auto i = model.upper_bound(v);
    return i == model.begin() ? model.end() : std::prev(i);
  };

  for (op = 0; op < ops; op++) {
    if (op % 1000 == 0) {
      ASSERT_EQ(vxlmutbt_check(t), OK_VXLOCOT_RET) << where();
    }
    // Phases that grow, churn and drain the tree, so that splits, merges and
    // root collapses all happen at every depth.
    int phase = (op / 15000) % 3;
    int put_pct = phase == 0 ? 60 : (phase == 1 ? 40 : 15);
    int r = static_cast<int>(rnd(100));
    ub8 v = rnd(domain);

    if (r < put_pct) {
      uintptr_t pay = next_pay++;
      vxlmutbt_pair orig;
      ASSERT_EQ(vxlmutbt_put(t, {key(v), Pay(pay)}, &orig), OK_VXLOCOT_RET) << where();
      auto it = model.find(v);
      if (it == model.end()) {
        ASSERT_EQ(orig.key_vxlmutbt_pair, nullptr) << where();
        model[v] = pay;
      } else {
        ASSERT_NE(orig.key_vxlmutbt_pair, nullptr) << where();
        ASSERT_NE(orig.key_vxlmutbt_pair, static_cast<void *>(kb.data())) << where();
        ASSERT_EQ(val(orig), v) << where();
        ASSERT_EQ(orig.pay_vxlmutbt_pair, Pay(it->second)) << where();
        it->second = pay;
      }
    } else if (r < put_pct + 30) {
      vxlmutbt_pair p = vxlmutbt_rem(t, key(v));
      auto it = model.find(v);
      if (it == model.end()) {
        ASSERT_EQ(p.key_vxlmutbt_pair, nullptr) << where();
        ASSERT_EQ(p.pay_vxlmutbt_pair, nullptr) << where();
      } else {
        ASSERT_EQ(p.key_vxlmutbt_pair, static_cast<void *>(kb.data())) << where();
        ASSERT_EQ(p.pay_vxlmutbt_pair, Pay(it->second)) << where();
        model.erase(it);
      }
    } else if (r < put_pct + 45) {
      vxlmutbt_pair p = vxlmutbt_get(t, key(v));
      auto it = model.find(v);
      if (it == model.end()) {
        ASSERT_EQ(p.key_vxlmutbt_pair, nullptr) << where();
      } else {
        ASSERT_NE(p.key_vxlmutbt_pair, nullptr) << where();
        ASSERT_EQ(val(p), v) << where();
        ASSERT_EQ(p.pay_vxlmutbt_pair, Pay(it->second)) << where();
      }
    } else if (r < put_pct + 55) {
      // lower_bound, then a short walk forwards or backwards.
      ub8 q = rnd(domain + 20);
      vxlmutbt_iter it;
      vxlmutbt_pair p = vxlmutbt_lower_bound(t, key(q), &it);
      auto fl = floor_of(q);
      bool forward = rnd(2) == 0;
      if (p.key_vxlmutbt_pair != nullptr) {
        ASSERT_NE(fl, model.end()) << where();
        ASSERT_EQ(val(p), fl->first) << where();
        ASSERT_EQ(p.pay_vxlmutbt_pair, Pay(fl->second)) << where();
      } else {
        // Nothing at or below q in the leaf reached: the iterator sits before
        // that leaf's first key, so prev gives the floor and next the successor.
        ASSERT_EQ(it.off_pg_vxlmutbt_iter, -1) << where();
        if (!forward) {
          vxlmutbt_pair b = vxlmutbt_iter_prev(t, &it);
          if (fl == model.end()) {
            ASSERT_EQ(b.key_vxlmutbt_pair, nullptr) << where();
            // Still before the start: next gives the smallest key.
            vxlmutbt_pair f = vxlmutbt_iter_next(t, &it);
            if (model.empty()) {
              ASSERT_EQ(f.key_vxlmutbt_pair, nullptr) << where();
            } else {
              ASSERT_EQ(val(f), model.begin()->first) << where();
            }
            continue;
          }
          ASSERT_NE(b.key_vxlmutbt_pair, nullptr) << where();
          ASSERT_EQ(val(b), fl->first) << where();
        }
      }
      if (forward) {
        auto mi = model.upper_bound(q);
        for (int step = 0; step < 40; step++, ++mi) {
          vxlmutbt_pair f = vxlmutbt_iter_next(t, &it);
          if (mi == model.end()) {
            ASSERT_EQ(f.key_vxlmutbt_pair, nullptr) << where();
            break;
          }
          ASSERT_NE(f.key_vxlmutbt_pair, nullptr) << where();
          ASSERT_EQ(val(f), mi->first) << where();
          ASSERT_EQ(f.pay_vxlmutbt_pair, Pay(mi->second)) << where();
        }
      } else if (fl != model.end()) {
        auto mi = fl;
        for (int step = 0; step < 40; step++) {
          vxlmutbt_pair b = vxlmutbt_iter_prev(t, &it);
          if (mi == model.begin()) {
            ASSERT_EQ(b.key_vxlmutbt_pair, nullptr) << where();
            break;
          }
          --mi;
          ASSERT_NE(b.key_vxlmutbt_pair, nullptr) << where();
          ASSERT_EQ(val(b), mi->first) << where();
        }
      }
    } else if (r < put_pct + 60) {
      // Move an existing key down into a free slot below it (same place in
      // the order), through the iterator.
      auto fl = floor_of(v);
      if (fl == model.end() || fl->first == 0) continue;
      ub8 from = fl->first;
      ub8 to = from - 1;
      if (model.count(to) != 0) continue;
      vxlmutbt_iter it;
      vxlmutbt_pair p = vxlmutbt_lower_bound(t, key(from), &it);
      ASSERT_NE(p.key_vxlmutbt_pair, nullptr) << where();
      ASSERT_EQ(val(p), from) << where();
      vxlmutbt_iter_update_key(t, &it, static_cast<ub1 *>(key(to)));
      model[to] = fl->second;
      model.erase(from);
    } else if (r < put_pct + 62) {
      // Full scans both ways.
      vxlmutbt_iter it;
      vxlmutbt_pair p = vxlmutbt_iter_init(t, &it);
      for (auto &e : model) {
        ASSERT_NE(p.key_vxlmutbt_pair, nullptr) << where();
        ASSERT_EQ(val(p), e.first) << where();
        ASSERT_EQ(p.pay_vxlmutbt_pair, Pay(e.second)) << where();
        p = vxlmutbt_iter_next(t, &it);
      }
      ASSERT_EQ(p.key_vxlmutbt_pair, nullptr) << where();
      for (auto e = model.rbegin(); e != model.rend(); ++e) {
        if (e == model.rbegin()) continue;  // the iterator stays on the last element
        p = vxlmutbt_iter_prev(t, &it);
        ASSERT_NE(p.key_vxlmutbt_pair, nullptr) << where();
        ASSERT_EQ(val(p), e->first) << where();
      }
      ASSERT_EQ(vxlmutbt_iter_prev(t, &it).key_vxlmutbt_pair, nullptr) << where();
    }
  }
  ASSERT_EQ(vxlmutbt_check(t), OK_VXLOCOT_RET) << where();

  // Drain it completely.
  while (!model.empty()) {
    ub8 v = model.begin()->first;
    if (rnd(2) == 0) v = model.rbegin()->first;
    vxlmutbt_pair p = vxlmutbt_rem(t, key(v));
    ASSERT_EQ(p.pay_vxlmutbt_pair, Pay(model[v])) << where();
    model.erase(v);
  }
  ASSERT_EQ(vxlmutbt_check(t), OK_VXLOCOT_RET) << where();
  EXPECT_TRUE(t->root_pg_vxlmutbt->leaf_vxlmutbt_pg);
  EXPECT_EQ(t->root_pg_vxlmutbt->no_el_vxlmutbt_pg, 0u);
  vxlmutbt_free(t, 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, BtreeRandom, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<KeyShape> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace

}  // namespace util_btree_test

#include "colstore/chunks/deque_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <vector>

#include "base/memory.h"
#include "support/heap_exhaustion.h"

namespace colstore_deque_list_test {

namespace {

void *Obj(uintptr_t tag) {
  return reinterpret_cast<void *>(tag);
}
uintptr_t Tag(const void *obj) {
  return reinterpret_cast<uintptr_t>(obj);
}

// ---- List ----

// The tags in list order; also checks the list's invariants.
std::vector<uintptr_t> Contents(const vxlmdlu_list_t *list) {
  std::vector<uintptr_t> out;
  const vxlmdlu_list_entry_t *last = nullptr;
  for (const vxlmdlu_list_entry_t *e = list->head_vxlmdlu_list; e != nullptr;
       e = e->next_vxlmdlu_list_entry) {
    out.push_back(Tag(e->object_vxlmdlu_list_entry));
    last = e;
  }
  EXPECT_EQ(list->tail_vxlmdlu_list, last) << "tail is not the last entry";
  EXPECT_EQ(vxlmdlu_list_length(list), out.size());
  return out;
}

void Fill(vxlmdlu_list_t *list, const std::vector<uintptr_t> &tags) {
  for (uintptr_t t : tags) ASSERT_EQ(vxlmdlu_list_append(list, Obj(t), nullptr), RT_OK);
}

// A list record in the node heap that is destroyed with all its entries.
struct ListHolder {
  vxlmdlu_list_t *list = nullptr;
  ListHolder() { EXPECT_EQ(vxlmdlu_list_create(&list), RT_OK); }
  ~ListHolder() { vxlmdlu_list_destroy(list); }
};

TEST(ColstoreList, CreateGivesAnEmptyListThatAppendsInOrder) {
  ListHolder h;
  ASSERT_NE(h.list, nullptr);
  EXPECT_TRUE(Contents(h.list).empty());
  Fill(h.list, {1, 2, 3});
  EXPECT_EQ(Contents(h.list), (std::vector<uintptr_t>{1, 2, 3}));

  // A caller-provided entry is linked as is and freed with the list.
  auto *own = static_cast<vxlmdlu_list_entry_t *>(vxlmrtm_malloc(sizeof(vxlmdlu_list_entry_t)));
  memset(own, 0xAB, sizeof(*own));
  ASSERT_EQ(vxlmdlu_list_append(h.list, Obj(4), own), RT_OK);
  EXPECT_EQ(h.list->tail_vxlmdlu_list, own);
  EXPECT_EQ(own->next_vxlmdlu_list_entry, nullptr);
  EXPECT_EQ(Contents(h.list), (std::vector<uintptr_t>{1, 2, 3, 4}));

  vxlmdlu_list_t local;
  memset(&local, 0xCD, sizeof(local));
  vxlmdlu_list_setup(&local);
  EXPECT_TRUE(Contents(&local).empty());
  vxlmdlu_list_destroy(nullptr);  // nothing to free
}

TEST(ColstoreList, RemoveUnlinksTheFirstHolderAndMovesTheEnds) {
  struct Case {
    const char *name;
    std::vector<uintptr_t> before;
    uintptr_t object;
    std::vector<uintptr_t> after;
    bool found;
  };
  const Case cases[] = {
      {"head", {1, 2, 3}, 1, {2, 3}, true},
      {"middle", {1, 2, 3}, 2, {1, 3}, true},
      {"tail", {1, 2, 3}, 3, {1, 2}, true},
      {"only entry", {7}, 7, {}, true},
      {"held twice", {5, 6, 5, 6}, 6, {5, 5, 6}, true},
      {"missing", {1, 2}, 9, {1, 2}, false},
      {"empty list", {}, 1, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (bool hand_out : {true, false}) {
      ListHolder h;
      Fill(h.list, c.before);
      vxlmdlu_list_entry_t *entry = reinterpret_cast<vxlmdlu_list_entry_t *>(&h);
      vxlmdlu_list_remove(h.list, Obj(c.object), hand_out ? &entry : nullptr);
      EXPECT_EQ(Contents(h.list), c.after);
      if (hand_out) {
        if (c.found) {
          ASSERT_NE(entry, nullptr);
          EXPECT_EQ(entry->object_vxlmdlu_list_entry, Obj(c.object));
          vxlmrtm_free(entry);
        } else {
          EXPECT_EQ(entry, nullptr);
        }
      }
      // The ends stay usable: an append links behind the last remaining entry.
      ASSERT_EQ(vxlmdlu_list_append(h.list, Obj(100), nullptr), RT_OK);
      std::vector<uintptr_t> expected = c.after;
      expected.push_back(100);
      EXPECT_EQ(Contents(h.list), expected);
    }
  }
}

TEST(ColstoreList, MergeMovesTheSourceBehindTheDestination) {
  struct Case {
    std::vector<uintptr_t> dst, src;
  };
  const Case cases[] = {{{}, {}}, {{}, {4, 5}}, {{1, 2}, {}}, {{1, 2, 3}, {4, 5}}};
  for (const Case &c : cases) {
    ListHolder dst, src;
    Fill(dst.list, c.dst);
    Fill(src.list, c.src);
    vxlmdlu_list_entry_t *src_head = src.list->head_vxlmdlu_list;
    vxlmdlu_list_merge(dst.list, src.list);

    std::vector<uintptr_t> expected = c.dst;
    expected.insert(expected.end(), c.src.begin(), c.src.end());
    EXPECT_EQ(Contents(dst.list), expected);
    EXPECT_EQ(src.list->head_vxlmdlu_list, nullptr);
    EXPECT_EQ(src.list->tail_vxlmdlu_list, nullptr);
    if (src_head != nullptr) {
      // Entries move; they are not copied.
      vxlmdlu_list_entry_t *e = dst.list->head_vxlmdlu_list;
      for (size_t i = 0; i < c.dst.size(); ++i) e = e->next_vxlmdlu_list_entry;
      EXPECT_EQ(e, src_head);
    }
    // Both lists keep working afterwards.
    ASSERT_EQ(vxlmdlu_list_append(dst.list, Obj(9), nullptr), RT_OK);
    ASSERT_EQ(vxlmdlu_list_append(src.list, Obj(8), nullptr), RT_OK);
    expected.push_back(9);
    EXPECT_EQ(Contents(dst.list), expected);
    EXPECT_EQ(Contents(src.list), std::vector<uintptr_t>{8});
  }
}

TEST(ColstoreList, IteratorStopsOnTheLastEntryAndFindsLaterAppends) {
  ListHolder h;
  vxlmdlu_list_it_t *it = nullptr;
  ASSERT_EQ(vxlmdlu_list_create_iter(h.list, &it), RT_OK);
  void *obj = Obj(1);
  vxlmdlu_list_iter_next(it, &obj);
  EXPECT_EQ(obj, nullptr);  // empty list
  EXPECT_EQ(vxlmdlu_list_iter_set(it, Obj(5)), RT_ERR_LIST_IT_NOT_FOUND);

  Fill(h.list, {1, 2});
  std::vector<uintptr_t> seen;
  while (vxlmdlu_list_iter_next(it, &obj) == RT_OK && obj != nullptr) seen.push_back(Tag(obj));
  EXPECT_EQ(seen, (std::vector<uintptr_t>{1, 2}));
  for (int i = 0; i < 3; ++i) {
    obj = Obj(1);
    vxlmdlu_list_iter_next(it, &obj);
    EXPECT_EQ(obj, nullptr);
  }
  EXPECT_EQ(it->cur_vxlmdlu_list_it, h.list->tail_vxlmdlu_list);

  // Still on the last entry, so set changes it and a new entry comes next.
  EXPECT_EQ(vxlmdlu_list_iter_set(it, Obj(20)), RT_OK);
  Fill(h.list, {3});
  vxlmdlu_list_iter_next(it, &obj);
  EXPECT_EQ(Tag(obj), 3u);
  EXPECT_EQ(Contents(h.list), (std::vector<uintptr_t>{1, 20, 3}));
  vxlmdlu_list_destroy_iter(it);
  vxlmdlu_list_destroy_iter(nullptr);
}

// What the walk names ahead is what its next step gives and the entry the step after reads, and
// naming it moves nothing.
TEST(ColstoreList, LookingAheadNamesTheNextStepsAndLeavesTheWalkAsItWas) {
  ListHolder h;
  vxlmdlu_list_it_t *it = nullptr;
  ASSERT_EQ(vxlmdlu_list_create_iter(h.list, &it), RT_OK);
  const void *ahead = &h, *after = &h;
  vxlmdlu_list_iter_ahead(it, &ahead, &after);  // empty list, before the first step
  EXPECT_EQ(ahead, nullptr);
  EXPECT_EQ(after, nullptr);
  EXPECT_EQ(it->cur_vxlmdlu_list_it, nullptr);
  // An entry whose object is null (tag 0) is named as well.
  Fill(h.list, {0, 1, 2, 3});
  std::vector<uintptr_t> seen;
  void *obj = nullptr;
  for (;;) {
    const vxlmdlu_list_it_t before = *it;
    vxlmdlu_list_iter_ahead(it, &ahead, &after);
    EXPECT_EQ(it->cur_vxlmdlu_list_it, before.cur_vxlmdlu_list_it);
    EXPECT_EQ(it->prev_vxlmdlu_list_it, before.prev_vxlmdlu_list_it);
    EXPECT_EQ(it->list_vxlmdlu_list_it, before.list_vxlmdlu_list_it);
    vxlmdlu_list_iter_next(it, &obj);
    if (obj == nullptr && it->cur_vxlmdlu_list_it == h.list->tail_vxlmdlu_list && seen.size() == 4)
      break;
    EXPECT_EQ(ahead, obj);
    EXPECT_EQ(after, it->cur_vxlmdlu_list_it->next_vxlmdlu_list_entry);
    seen.push_back(Tag(obj));
  }
  EXPECT_EQ(seen, (std::vector<uintptr_t>{0, 1, 2, 3}));
  // At the end nothing is named, and an entry appended later is still found.
  vxlmdlu_list_iter_ahead(it, &ahead, &after);
  EXPECT_EQ(ahead, nullptr);
  Fill(h.list, {4});
  vxlmdlu_list_iter_ahead(it, &ahead, &after);
  vxlmdlu_list_iter_next(it, &obj);
  EXPECT_EQ(ahead, obj);
  EXPECT_EQ(Tag(obj), 4u);
  vxlmdlu_list_destroy_iter(it);
}

// Walks the list once, erasing the entries whose tags are in `erase`; every
// entry must be visited exactly once whatever is erased before it.
TEST(ColstoreList, EraseWhileIteratingVisitsEveryEntryOnce) {
  struct Case {
    std::vector<uintptr_t> list;
    std::set<uintptr_t> erase;
  };
  const Case cases[] = {
      {{1}, {1}},          {{1, 2, 3}, {3}},          {{1, 2, 3}, {1}},    {{1, 2, 3}, {2}},
      {{1, 2, 3}, {1, 2}}, {{1, 2, 3}, {2, 3}},       {{1, 2, 3}, {1, 3}}, {{1, 2, 3}, {1, 2, 3}},
      {{1, 2, 3}, {}},     {{1, 2, 3, 4, 5}, {2, 4}},
  };
  for (const Case &c : cases) {
    ListHolder h;
    Fill(h.list, c.list);
    vxlmdlu_list_it_t it;
    vxlmdlu_list_setup_iter(h.list, &it);
    std::vector<uintptr_t> seen, kept;
    void *obj;
    while (vxlmdlu_list_iter_next(&it, &obj) == RT_OK && obj != nullptr) {
      seen.push_back(Tag(obj));
      if (c.erase.count(Tag(obj)) != 0) {
        ASSERT_EQ(vxlmdlu_list_iter_erase(&it), RT_OK);
      } else {
        kept.push_back(Tag(obj));
      }
    }
    EXPECT_EQ(seen, c.list);
    EXPECT_EQ(Contents(h.list), kept);
    // The ends were kept right: an append goes behind the last survivor.
    ASSERT_EQ(vxlmdlu_list_append(h.list, Obj(50), nullptr), RT_OK);
    kept.push_back(50);
    EXPECT_EQ(Contents(h.list), kept);
    // And the same iterator, left on the end, picks the new entry up.
    vxlmdlu_list_iter_next(&it, &obj);
    EXPECT_EQ(Tag(obj), 50u);
  }
}

struct Erased {
  std::vector<vxlmdlu_list_entry_t *> entries;
  static void Collect(void *entry, void *arg) {
    static_cast<Erased *>(arg)->entries.push_back(static_cast<vxlmdlu_list_entry_t *>(entry));
  }
  ~Erased() {
    for (auto *e : entries) vxlmrtm_free(e);
  }
};

TEST(ColstoreList, ThreadSafeEraseLeavesTheEntryWalkableForReaders) {
  ListHolder h;
  Fill(h.list, {1, 2, 3});
  vxlmdlu_list_it_t writer, reader;
  vxlmdlu_list_setup_iter(h.list, &writer);
  vxlmdlu_list_setup_iter(h.list, &reader);
  void *obj;
  vxlmdlu_list_iter_next(&writer, &obj);
  vxlmdlu_list_iter_next(&writer, &obj);
  vxlmdlu_list_iter_next(&reader, &obj);
  vxlmdlu_list_iter_next(&reader, &obj);
  ASSERT_EQ(Tag(obj), 2u);

  Erased erased;
  ASSERT_EQ(vxlmdlu_list_iter_erase_thread_safe(&writer, Erased::Collect, &erased), RT_OK);
  ASSERT_EQ(erased.entries.size(), 1u);
  EXPECT_EQ(Tag(erased.entries[0]->object_vxlmdlu_list_entry), 2u);
  EXPECT_EQ(Contents(h.list), (std::vector<uintptr_t>{1, 3}));
  // A reader standing on the erased entry still steps on to its successor.
  vxlmdlu_list_iter_next(&reader, &obj);
  EXPECT_EQ(Tag(obj), 3u);
}

TEST(ColstoreList, EraseWithoutACurrentEntryIsRefused) {
  ListHolder h;
  Fill(h.list, {1, 2, 3});
  vxlmdlu_list_it_t it;
  vxlmdlu_list_setup_iter(h.list, &it);
  EXPECT_EQ(vxlmdlu_list_iter_erase(&it), RT_ERR_LIST_IT_NOT_FOUND);
  void *obj;
  vxlmdlu_list_iter_next(&it, &obj);
  ASSERT_EQ(vxlmdlu_list_iter_erase(&it), RT_OK);  // the head: back to the start
  EXPECT_EQ(vxlmdlu_list_iter_erase(&it), RT_ERR_LIST_IT_NOT_FOUND);
  EXPECT_EQ(Contents(h.list), (std::vector<uintptr_t>{2, 3}));
}

TEST(ColstoreList, EraseTwiceWithoutAStepErasesThePreviousEntry) {
  ListHolder h;
  Fill(h.list, {1, 2, 3, 4});
  vxlmdlu_list_it_t it;
  vxlmdlu_list_setup_iter(h.list, &it);
  void *obj;
  for (int i = 0; i < 3; ++i) vxlmdlu_list_iter_next(&it, &obj);
  ASSERT_EQ(Tag(obj), 3u);
  ASSERT_EQ(vxlmdlu_list_iter_erase(&it), RT_OK);  // 3; current is now 2
  ASSERT_EQ(vxlmdlu_list_iter_erase(&it), RT_OK);  // 2; current is now 1
  EXPECT_EQ(Contents(h.list), (std::vector<uintptr_t>{1, 4}));
  vxlmdlu_list_iter_next(&it, &obj);
  EXPECT_EQ(Tag(obj), 4u);
  ASSERT_EQ(vxlmdlu_list_iter_erase(&it), RT_OK);  // the tail
  EXPECT_EQ(Contents(h.list), (std::vector<uintptr_t>{1}));
}

// ---- Deque ----

ub4 Blocks(const vxlmdlu_deque_t *d) {
  ub4 n = 0;
  for (const vxlmdlu_deque_entry_t *b = d->head_vxlmdlu_deque; b != nullptr;
       b = b->next_vxlmdlu_deque_entry) {
    ++n;
    if (b->next_vxlmdlu_deque_entry == nullptr) {
      EXPECT_EQ(b, d->tail_vxlmdlu_deque);
    }
  }
  return n;
}

std::vector<uintptr_t> Iterate(vxlmdlu_deque_t *d) {
  vxlmdlu_deque_iter_t it;
  vxlmdlu_deque_setup_iter(d, &it);
  std::vector<uintptr_t> out;
  while (vxlmdlu_deque_iter_has_next(&it)) out.push_back(Tag(vxlmdlu_deque_iter_next(&it)));
  EXPECT_EQ(vxlmdlu_deque_iter_next(&it), nullptr);
  return out;
}

void ExpectEmptyAndRewound(const vxlmdlu_deque_t *d) {
  EXPECT_TRUE(vxlmdlu_deque_empty(d));
  EXPECT_EQ(vxlmdlu_deque_size(d), 0u);
  EXPECT_EQ(d->head_vxlmdlu_deque, d->tail_vxlmdlu_deque);
  EXPECT_EQ(d->inhead_vxlmdlu_deque, 0u);
  EXPECT_EQ(d->intail_vxlmdlu_deque, 0u);
}

TEST(ColstoreDeque, PushIterateAndPopAcrossBlockBoundaries) {
  for (ub4 n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 100u}) {
    SCOPED_TRACE(n);
    vxlmdlu_deque_t *d = nullptr;
    ASSERT_EQ(vxlmdlu_deque_create(&d), RT_OK);
    ExpectEmptyAndRewound(d);
    std::vector<uintptr_t> pushed;
    for (ub4 i = 1; i <= n; ++i) {
      ASSERT_EQ(vxlmdlu_deque_push_back(d, Obj(i)), RT_OK);
      pushed.push_back(i);
    }
    EXPECT_EQ(vxlmdlu_deque_size(d), n);
    EXPECT_EQ(vxlmdlu_deque_empty(d), n == 0 ? TRUE : FALSE);
    EXPECT_EQ(Blocks(d), n == 0 ? 1 : (n + 7) / 8);
    EXPECT_EQ(Iterate(d), pushed);
    EXPECT_EQ(Iterate(d), pushed) << "iteration must not remove objects";

    vxlmdlu_deque_entry_t *last_block = d->tail_vxlmdlu_deque;
    for (ub4 i = 1; i <= n; ++i) {
      ASSERT_EQ(Tag(vxlmdlu_deque_pop_front(d)), i);
      EXPECT_EQ(vxlmdlu_deque_size(d), n - i);
    }
    // Used-up blocks are freed; the last one stays for reuse.
    ExpectEmptyAndRewound(d);
    EXPECT_EQ(d->head_vxlmdlu_deque, last_block);
    EXPECT_EQ(Blocks(d), 1u);
    EXPECT_EQ(vxlmdlu_deque_pop_front(d), nullptr);
    EXPECT_TRUE(Iterate(d).empty());
    vxlmdlu_deque_destroy(d);
  }
  vxlmdlu_deque_destroy(nullptr);
}

TEST(ColstoreDeque, IteratorStartsAtAUsedUpHeadBlock) {
  vxlmdlu_deque_t d;
  ASSERT_EQ(vxlmdlu_deque_setup(&d), RT_OK);
  for (uintptr_t i = 1; i <= 12; ++i) ASSERT_EQ(vxlmdlu_deque_push_back(&d, Obj(i)), RT_OK);
  for (int i = 0; i < 8; ++i) vxlmdlu_deque_pop_front(&d);
  ASSERT_EQ(d.inhead_vxlmdlu_deque, 8u);  // the first block is freed only on the next pop
  EXPECT_EQ(Iterate(&d), (std::vector<uintptr_t>{9, 10, 11, 12}));
  vxlmdlu_deque_clear(&d);
  EXPECT_EQ(d.head_vxlmdlu_deque, nullptr);

  // Set up again after a clear, the storage is a working deque.
  ASSERT_EQ(vxlmdlu_deque_setup(&d), RT_OK);
  ASSERT_EQ(vxlmdlu_deque_push_back(&d, Obj(3)), RT_OK);
  EXPECT_EQ(Tag(vxlmdlu_deque_pop_front(&d)), 3u);
  vxlmdlu_deque_clear(&d);
}

TEST(ColstoreDeque, RandomPushesAndPopsMatchAStandardQueue) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    vxlmdlu_deque_t d;
    ASSERT_EQ(vxlmdlu_deque_setup(&d), RT_OK);
    std::deque<uintptr_t> model;
    uintptr_t next = 1;
    for (int step = 0; step < 5000; ++step) {
      // Phases that favour pushing, then popping, so the deque grows and drains.
      const bool push = (step / 500) % 2 == 0 ? rng() % 4 != 0 : rng() % 4 == 0;
      if (push) {
        ASSERT_EQ(vxlmdlu_deque_push_back(&d, Obj(next)), RT_OK);
        model.push_back(next++);
      } else {
        void *got = vxlmdlu_deque_pop_front(&d);
        if (model.empty()) {
          ASSERT_EQ(got, nullptr);
          ExpectEmptyAndRewound(&d);
        } else {
          ASSERT_EQ(Tag(got), model.front());
          model.pop_front();
        }
      }
      ASSERT_EQ(vxlmdlu_deque_size(&d), model.size());
      ASSERT_EQ(vxlmdlu_deque_empty(&d), model.empty() ? TRUE : FALSE);
      if (step % 97 == 0) {
        ASSERT_EQ(Iterate(&d), std::vector<uintptr_t>(model.begin(), model.end()));
        // Blocks in use: the slots from the head block's start to the tail's fill.
        ASSERT_EQ(Blocks(&d),
                  (d.inhead_vxlmdlu_deque + model.size() + 7) / 8 + (model.empty() ? 1 : 0));
      }
    }
    vxlmdlu_deque_clear(&d);
  }
}

// ---- Allocation failure ----

using vxltest::ExhaustHeap;

// Runs in the child; exits 0 when every check holds.
[[noreturn]] void AllocationFailureChild() {
  int check = 0;
  vxlmdlu_list_t *list = nullptr;
  CHILD_CHECK(vxlmdlu_list_create(&list) == RT_OK);
  CHILD_CHECK(vxlmdlu_list_append(list, Obj(1), nullptr) == RT_OK);
  auto *spare = static_cast<vxlmdlu_list_entry_t *>(vxlmrtm_malloc(sizeof(vxlmdlu_list_entry_t)));
  vxlmdlu_deque_t *deque = nullptr;
  CHILD_CHECK(vxlmdlu_deque_create(&deque) == RT_OK);
  for (uintptr_t i = 1; i <= 8; ++i) CHILD_CHECK(vxlmdlu_deque_push_back(deque, Obj(i)) == 0);
  vxlmdlu_deque_entry_t *tail = deque->tail_vxlmdlu_deque;

  ExhaustHeap();
  CHILD_CHECK(vxlmrtm_malloc(16) == nullptr);

  vxlmdlu_list_t *l2 = list;
  CHILD_CHECK(vxlmdlu_list_create(&l2) == RT_ERR_MEM_ALLOCATION && l2 == nullptr);
  vxlmdlu_list_it_t *it = reinterpret_cast<vxlmdlu_list_it_t *>(list);
  CHILD_CHECK(vxlmdlu_list_create_iter(list, &it) == RT_ERR_MEM_ALLOCATION && it == nullptr);
  CHILD_CHECK(vxlmdlu_list_append(list, Obj(2), nullptr) == RT_ERR_MEM_ALLOCATION);
  CHILD_CHECK(list->head_vxlmdlu_list == list->tail_vxlmdlu_list);
  CHILD_CHECK(list->tail_vxlmdlu_list->next_vxlmdlu_list_entry == nullptr);
  // A caller-provided entry needs no allocation.
  CHILD_CHECK(vxlmdlu_list_append(list, Obj(3), spare) == RT_OK);
  CHILD_CHECK(list->tail_vxlmdlu_list == spare && vxlmdlu_list_length(list) == 2);

  vxlmdlu_deque_t *d2 = deque;
  CHILD_CHECK(vxlmdlu_deque_create(&d2) == RT_ERR_MEM_ALLOCATION && d2 == nullptr);
  vxlmdlu_deque_t local;
  CHILD_CHECK(vxlmdlu_deque_setup(&local) == RT_ERR_MEM_ALLOCATION);
  CHILD_CHECK(vxlmdlu_deque_push_back(deque, Obj(9)) == RT_ERR_MEM_ALLOCATION);
  CHILD_CHECK(vxlmdlu_deque_size(deque) == 8 && deque->tail_vxlmdlu_deque == tail);
  CHILD_CHECK(deque->intail_vxlmdlu_deque == 8 && tail->next_vxlmdlu_deque_entry == nullptr);
  for (uintptr_t i = 1; i <= 8; ++i) CHILD_CHECK(Tag(vxlmdlu_deque_pop_front(deque)) == i);
  CHILD_CHECK(vxlmdlu_deque_empty(deque));
  // With the block rewound, pushing needs no allocation again.
  CHILD_CHECK(vxlmdlu_deque_push_back(deque, Obj(10)) == RT_OK);
  _exit(0);
}

TEST(ColstoreDequeListDeathTest, AllocationFailureReportsAndLeavesTheContainerIntact) {
  SKIP_IF_HEAP_CANNOT_BE_EXHAUSTED();
  EXPECT_EXIT(AllocationFailureChild(), ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace colstore_deque_list_test

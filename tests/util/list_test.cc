#include "util/list.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace util_list_test {

namespace {

// A 40-byte element with its link at offset 24, so that element and link
// addresses differ.
struct Elem {
  ub8 a;
  ub8 b;
  ub8 c;
  vxloutl_node_t link;
};
static_assert(sizeof(Elem) == 40 && offsetof(Elem, link) == 24);

// The list's head links to itself, so a list is set up where it lives, never copied.
void MakeList(vxloutl_t *l) {
  vxloutl_create(l, sizeof(Elem), offsetof(Elem, link));
}

TEST(List, EmptyListHasNoElements) {
  vxloutl_t l;
  MakeList(&l);
  EXPECT_EQ(vxloutl_is_empty(&l), 1u);
  EXPECT_EQ(vxloutl_head(&l), nullptr);
  EXPECT_EQ(vxloutl_tail(&l), nullptr);
  EXPECT_EQ(vxloutl_get(&l, 0), nullptr);
  EXPECT_EQ(vxloutl_next(&l, nullptr), nullptr);
}

TEST(List, ReturnsElementsNotLinks) {
  vxloutl_t l;
  MakeList(&l);
  Elem e[3];
  for (Elem &x : e) vxloutl_insert_tail(&l, &x);
  EXPECT_EQ(vxloutl_head(&l), &e[0]);
  EXPECT_EQ(vxloutl_tail(&l), &e[2]);
  EXPECT_EQ(vxloutl_next(&l, &e[0]), &e[1]);
  EXPECT_EQ(vxloutl_next(&l, &e[2]), nullptr);
  EXPECT_EQ(vxloutl_get(&l, 2), &e[2]);
  EXPECT_EQ(vxloutl_get(&l, 3), nullptr);
}

TEST(List, InsertBeforeAndRemoveWhileIterating) {
  vxloutl_t l;
  MakeList(&l);
  Elem e[4];
  vxloutl_insert_tail(&l, &e[0]);
  vxloutl_insert_tail(&l, &e[2]);
  vxloutl_insert_before(&l, &e[2], &e[1]);
  vxloutl_insert_before(&l, &e[0], &e[3]);  // new head
  EXPECT_EQ(vxloutl_get(&l, 0), &e[3]);
  EXPECT_EQ(vxloutl_get(&l, 1), &e[0]);
  EXPECT_EQ(vxloutl_get(&l, 2), &e[1]);
  EXPECT_EQ(vxloutl_get(&l, 3), &e[2]);

  // Removing the current element is safe when its successor is fetched first.
  int seen = 0;
  for (void *it = vxloutl_head(&l); it != nullptr;) {
    void *next = vxloutl_next(&l, it);
    vxloutl_remove(&l, it);
    ++seen;
    it = next;
  }
  EXPECT_EQ(seen, 4);
  EXPECT_EQ(vxloutl_is_empty(&l), 1u);
}

TEST(List, RemovedElementHasClearedLinksAndCanMoveLists) {
  vxloutl_t a;
  MakeList(&a);
  vxloutl_t b;
  MakeList(&b);
  Elem e;
  vxloutl_insert_tail(&a, &e);
  EXPECT_EQ(vxloutl_get(&a, 1), nullptr);  // one element only
  vxloutl_remove(&a, &e);
  EXPECT_EQ(e.link.prev_vxloutl_node, nullptr);
  EXPECT_EQ(e.link.next_vxloutl_node, nullptr);
  vxloutl_insert_tail(&b, &e);
  EXPECT_EQ(vxloutl_head(&b), &e);
  EXPECT_EQ(vxloutl_is_empty(&a), 1u);
}

}  // namespace

}  // namespace util_list_test

// vxloutl: circular doubly linked list whose links live inside the listed
// elements, at a fixed offset. It allocates nothing; the elements belong to
// whoever inserted them. Not thread-safe: the owner of the list locks.
//
// Invariants: the head is a sentinel; an empty list's head points to itself
// both ways; every operation takes and returns element pointers, never links.
#pragma once

#include "base/base_types.h"

typedef struct vxloutl_node {
  struct vxloutl_node *prev_vxloutl_node;
  struct vxloutl_node *next_vxloutl_node;
} vxloutl_node_t;

typedef struct vxloutl {
  ub4 size_vxloutl;    // element size, recorded only
  ub4 offset_vxloutl;  // offset of the vxloutl_node_t inside an element
  vxloutl_node_t head_vxloutl;
} vxloutl_t;

inline vxloutl_node_t *vxloutl__node(const vxloutl_t *list, void *object) {
  return reinterpret_cast<vxloutl_node_t *>(static_cast<ub1 *>(object) + list->offset_vxloutl);
}

inline void *vxloutl__object(const vxloutl_t *list, vxloutl_node_t *node) {
  return reinterpret_cast<ub1 *>(node) - list->offset_vxloutl;
}

inline void vxloutl_create(vxloutl_t *list, ub4 size, ub4 offset) {
  list->size_vxloutl = size;
  list->offset_vxloutl = offset;
  list->head_vxloutl.prev_vxloutl_node = &list->head_vxloutl;
  list->head_vxloutl.next_vxloutl_node = &list->head_vxloutl;
}

inline void vxloutl_destroy(vxloutl_t *list) {
  list->head_vxloutl.prev_vxloutl_node = nullptr;
  list->head_vxloutl.next_vxloutl_node = nullptr;
}

inline ub4 vxloutl_is_empty(const vxloutl_t *list) {
  return list->head_vxloutl.next_vxloutl_node == &list->head_vxloutl ? 1 : 0;
}

// Links obj immediately before the element pos (or before the head, which is
// the tail position).
inline void vxloutl__link_before(vxloutl_node_t *at, vxloutl_node_t *node) {
  node->next_vxloutl_node = at;
  node->prev_vxloutl_node = at->prev_vxloutl_node;
  at->prev_vxloutl_node->next_vxloutl_node = node;
  at->prev_vxloutl_node = node;
}

inline void vxloutl_insert_tail(vxloutl_t *list, void *object) {
  vxloutl__link_before(&list->head_vxloutl, vxloutl__node(list, object));
}

inline void vxloutl_insert_before(vxloutl_t *list, void *pos, void *obj) {
  vxloutl__link_before(vxloutl__node(list, pos), vxloutl__node(list, obj));
}

inline void vxloutl_remove(vxloutl_t *list, void *object) {
  vxloutl_node_t *node = vxloutl__node(list, object);
  node->prev_vxloutl_node->next_vxloutl_node = node->next_vxloutl_node;
  node->next_vxloutl_node->prev_vxloutl_node = node->prev_vxloutl_node;
  node->prev_vxloutl_node = nullptr;
  node->next_vxloutl_node = nullptr;
}

inline void *vxloutl_head(vxloutl_t *list) {
  if (vxloutl_is_empty(list)) return nullptr;
  return vxloutl__object(list, list->head_vxloutl.next_vxloutl_node);
}

inline void *vxloutl_tail(vxloutl_t *list) {
  if (vxloutl_is_empty(list)) return nullptr;
  return vxloutl__object(list, list->head_vxloutl.prev_vxloutl_node);
}

inline void *vxloutl_next(vxloutl_t *list, void *object) {
  if (object == nullptr) return nullptr;
  vxloutl_node_t *next = vxloutl__node(list, object)->next_vxloutl_node;
  if (next == &list->head_vxloutl || next == nullptr) return nullptr;
  return vxloutl__object(list, next);
}

// Walks from the head: the element at index pos, or null when the list is shorter.
inline void *vxloutl_get(vxloutl_t *list, ub4 pos) {
  void *obj = vxloutl_head(list);
  while (obj != nullptr && pos-- > 0) obj = vxloutl_next(list, obj);
  return obj;
}

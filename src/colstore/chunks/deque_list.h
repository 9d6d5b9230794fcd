// The column store's two small containers of object pointers:
//
// vxlmdlu_list: a singly linked list; it holds the chunks of every chunk store
// and the partitions of overflow relations. The list owns its entries (they
// come from and go back to the node heap), never the objects.
// vxlmdlu_deque: a FIFO queue in blocks of VXLMDLU_DEQUE_NOBJS pointers; chunk
// iterators queue the chunks still to read in it.
//
// Threads: neither container locks; one core (the relation's owner for chunk
// lists) changes a container at a time. Readers may walk a list while its
// owner appends or erases through vxlmdlu_list_iter_erase_thread_safe: new
// entries are linked only once filled, and an erased entry keeps its next
// link, so a reader standing on it can still step on.
// Invariants: an empty list has head and tail null; a non-empty list's tail
// has no successor. A deque always has at least one block once set up; an
// empty deque has head == tail and both slot indexes 0.
#pragma once

#include "base/base_types.h"
#include "base/errors.h"

// ---- List ----

typedef struct vxlmdlu_list_entry {
  struct vxlmdlu_list_entry *next_vxlmdlu_list_entry;
  void *object_vxlmdlu_list_entry;
} vxlmdlu_list_entry_t;

typedef struct vxlmdlu_list {
  vxlmdlu_list_entry_t *head_vxlmdlu_list;
  vxlmdlu_list_entry_t *tail_vxlmdlu_list;
} vxlmdlu_list_t;

typedef struct vxlmdlu_list_it {
  vxlmdlu_list_t *list_vxlmdlu_list_it;
  vxlmdlu_list_entry_t *cur_vxlmdlu_list_it;   // entry last returned, null before the first
  vxlmdlu_list_entry_t *prev_vxlmdlu_list_it;  // entry before cur, null when unknown
} vxlmdlu_list_it_t;

// Receives an erased list entry (a vxlmdlu_list_entry_t*) and the caller's
// argument. Same shape as the epoch manager's free function, so an erased
// entry can be handed on to a deferred free.
typedef void (*vxlmdlu_free_fp)(void *entry, void *arg);

// Frees the entry with vxlmrtm_free; ignores arg.
void vxlmdlu_def_free(void *entry, void *arg);

// A zeroed list from the node heap; RT_ERR_MEM_ALLOCATION (and *list = null)
// when it cannot be allocated.
rt_error_t vxlmdlu_list_create(vxlmdlu_list_t **list);
// Empties caller-provided storage; frees nothing.
rt_error_t vxlmdlu_list_setup(vxlmdlu_list_t *list);
// Frees every entry and the list record (from vxlmdlu_list_create); null is accepted.
rt_error_t vxlmdlu_list_destroy(vxlmdlu_list_t *list);

ub4 vxlmdlu_list_length(const vxlmdlu_list_t *list);

// Links new_node at the tail holding object. new_node, when given, must come
// from the node heap: the list frees it with the others. When new_node is
// null an entry is allocated; RT_ERR_MEM_ALLOCATION leaves the list unchanged.
rt_error_t vxlmdlu_list_append(vxlmdlu_list_t *list, void *object, vxlmdlu_list_entry_t *new_node);
// Unlinks the first entry holding object (pointer equality). The entry goes
// to *list_entry when list_entry is given, else it is freed. When no entry
// holds object, *list_entry (if given) is set to null.
rt_error_t vxlmdlu_list_remove(vxlmdlu_list_t *list, void *object,
                               vxlmdlu_list_entry_t **list_entry);
// Moves all of src's entries, in order, behind dst's tail in constant time;
// src is left empty.
rt_error_t vxlmdlu_list_merge(vxlmdlu_list_t *dst, vxlmdlu_list_t *src);

rt_error_t vxlmdlu_list_setup_iter(vxlmdlu_list_t *list, vxlmdlu_list_it_t *it);
// RT_ERR_MEM_ALLOCATION (and *it = null) when the iterator cannot be allocated.
rt_error_t vxlmdlu_list_create_iter(vxlmdlu_list_t *list, vxlmdlu_list_it_t **it);
rt_error_t vxlmdlu_list_destroy_iter(vxlmdlu_list_it_t *it);  // null is accepted

// Steps to the head (first call) or to the next entry and returns its object
// through *object; null when there is none, the iterator then staying on the
// last entry, so an entry appended later is still found.
rt_error_t vxlmdlu_list_iter_next(vxlmdlu_list_it_t *it, void **object);
// For a walk whose steps come far apart, what the next two steps read, for the caches to be asked
// for: the next entry's object and the entry after it (null where there is none). Reads the next
// entry as the next step would, and changes nothing.
void vxlmdlu_list_iter_ahead(const vxlmdlu_list_it_t *it, const void **object, const void **after);
// Replaces the current entry's object; RT_ERR_LIST_IT_NOT_FOUND when the
// iterator has no current entry.
rt_error_t vxlmdlu_list_iter_set(vxlmdlu_list_it_t *it, void *object);
// Unlinks the current entry and hands it to free_fp(entry, arg), which may
// free it now or later. The next step yields the erased entry's successor.
// RT_ERR_LIST_IT_NOT_FOUND (nothing changes) when the iterator has no current
// entry: before the first step, or after erasing the head until the next step.
rt_error_t vxlmdlu_list_iter_erase_thread_safe(vxlmdlu_list_it_t *it, vxlmdlu_free_fp free_fp,
                                               void *arg);
// The same with vxlmdlu_def_free.
rt_error_t vxlmdlu_list_iter_erase(vxlmdlu_list_it_t *it);

// ---- Deque ----

#define VXLMDLU_DEQUE_NOBJS 8

typedef struct vxlmdlu_deque_entry {
  struct vxlmdlu_deque_entry *next_vxlmdlu_deque_entry;
  void *objects_vxlmdlu_deque_entry[VXLMDLU_DEQUE_NOBJS];
} vxlmdlu_deque_entry_t;

typedef struct vxlmdlu_deque {
  vxlmdlu_deque_entry_t *head_vxlmdlu_deque;
  vxlmdlu_deque_entry_t *tail_vxlmdlu_deque;
  ub4 inhead_vxlmdlu_deque;  // slot of the next object to take in the head block
  ub4 intail_vxlmdlu_deque;  // next free slot in the tail block
  ub4 size_vxlmdlu_deque;    // objects held
} vxlmdlu_deque_t;

typedef struct vxlmdlu_deque_iter {
  vxlmdlu_deque_t *deque_vxlmdlu_deque_iter;
  vxlmdlu_deque_entry_t *elem_vxlmdlu_deque_iter;
  ub4 inelem_vxlmdlu_deque_iter;
} vxlmdlu_deque_iter_t;

// A deque record and its first block from the node heap; RT_ERR_MEM_ALLOCATION
// (nothing allocated, *deque = null) when either cannot be allocated.
rt_error_t vxlmdlu_deque_create(vxlmdlu_deque_t **deque);
// Sets up caller-provided storage with one empty block; RT_ERR_MEM_ALLOCATION
// when the block cannot be allocated (the deque then has no block).
rt_error_t vxlmdlu_deque_setup(vxlmdlu_deque_t *deque);
// Frees every block; the deque must be set up again before use.
void vxlmdlu_deque_clear(vxlmdlu_deque_t *deque);
// Clears and frees a deque from vxlmdlu_deque_create; null is accepted.
void vxlmdlu_deque_destroy(vxlmdlu_deque_t *deque);

// RT_ERR_MEM_ALLOCATION, the deque unchanged, when a full tail block needs a
// successor that cannot be allocated.
rt_error_t vxlmdlu_deque_push_back(vxlmdlu_deque_t *deque, void *object);
boolean vxlmdlu_deque_empty(const vxlmdlu_deque_t *deque);
// The oldest object, or null when empty. Frees a head block once it is used up.
void *vxlmdlu_deque_pop_front(vxlmdlu_deque_t *deque);
ub4 vxlmdlu_deque_size(const vxlmdlu_deque_t *deque);

// Iteration reads the objects from oldest to newest without removing them;
// the deque must not be popped past the iterator meanwhile.
void vxlmdlu_deque_setup_iter(vxlmdlu_deque_t *deque, vxlmdlu_deque_iter_t *iter);
boolean vxlmdlu_deque_iter_has_next(const vxlmdlu_deque_iter_t *iter);
void *vxlmdlu_deque_iter_next(vxlmdlu_deque_iter_t *iter);

// vxlmdlu_trie: maps 64-bit integer keys to non-zero 64-bit payloads with
// 256-way nodes, one key byte a level, growing upwards as keys need more
// bytes. Meant for densely handed-out ids (update-unit ids from 1), where the
// trie stays shallow and its nodes nearly full.
//
// Threads: no locks; one core changes a trie at a time.
// Ownership: the trie owns its nodes (node heap); the record is the caller's
// unless it came from vxlmdlu_trie_create.
// Invariants: level L (1 = lowest) is indexed by key byte L - 1; every stored
// key agrees with prefix above its lowest 8 * height bits; inner slots hold
// child nodes, lowest-level slots payloads; a slot of 0 is empty/absent.
// Nodes are never freed before teardown, so putting payload 0 clears a key
// but keeps its nodes.
#pragma once

#include "base/base_types.h"
#include "base/errors.h"

#define VXLMDLU_TRIE_NODE_SIZE 256

typedef union vxlmdlu_trie_key {
  ub8 ikey;
  void *pkey;
} vxlmdlu_trie_key_t;

typedef struct vxlmdlu_trie_node {
  union {
    struct vxlmdlu_trie_node *ptr[VXLMDLU_TRIE_NODE_SIZE];  // inner levels
    ub8 payload[VXLMDLU_TRIE_NODE_SIZE];                    // lowest level
  } node;
} vxlmdlu_trie_node_t;

typedef struct vxlmdlu_trie {
  ub4 height_vxlmdlu_trie;  // number of levels, 0 = empty (no root)
  ub8 prefix_vxlmdlu_trie;  // the first key ever stored
  vxlmdlu_trie_node_t *root_vxlmdlu_trie;
} vxlmdlu_trie_t;

// Empty trie in caller storage.
void vxlmdlu_trie_setup(vxlmdlu_trie_t *trie);
// An empty trie from the node heap; RT_ERR_MEM_ALLOCATION (*trie = null) when
// it cannot be allocated.
rt_error_t vxlmdlu_trie_create(vxlmdlu_trie_t **trie);

// Stores payload under key and returns the payload stored there before, 0
// when none. When a node it needs cannot be allocated, an error is logged,
// the trie is left unchanged (the key keeps its old payload) and 0 is
// returned; callers that must know check with vxlmdlu_trie_get.
ub8 vxlmdlu_trie_put(vxlmdlu_trie_t *trie, ub8 key, ub8 payload);
// The payload under key; 0 when none or when the key lies outside the
// trie's reach.
ub8 vxlmdlu_trie_get(const vxlmdlu_trie_t *trie, ub8 key);

// Frees every node; the record is left as an empty trie.
void vxlmdlu_trie_teardown(vxlmdlu_trie_t *trie);
// Tears down and frees a record from vxlmdlu_trie_create; null is accepted.
void vxlmdlu_trie_destroy(vxlmdlu_trie_t *trie);

// Number of nodes, 0 when empty.
ub8 vxlmdlu_trie_num_nodes(const vxlmdlu_trie_t *trie);

// vxlmutbt: ordered map from fixed-size keys to payload pointers, kept in a
// B+tree of 1 KiB pages.
//
// Ownership: the tree owns its pages and the key bytes copied into them; the
// payloads belong to the caller and are never freed here. The comparison
// argument is released once, through the first tree's free function, when an
// array of trees is freed. Not thread-safe: a tree is used by its owning core.
//
// Invariants: keys ascend within every page; the pages of each level form one
// list in key order (across parents); in an inner page key i is the separator
// of child i, never above any key of that child's subtree and below the next
// separator; all leaves are at the same depth; only the root may be empty, and
// an inner root has at least two children. There is no minimum fill: two
// neighbours that fit in one page are merged at once.
#pragma once

#include <cstddef>

#include "base/base_types.h"

#define PAGE_SIZE_VXLMUTBT 1024

typedef struct vxlmutbt_pg {
  struct vxlmutbt_pg *prev_pg_vxlmutbt_pg;  // neighbours of the same level
  struct vxlmutbt_pg *next_pg_vxlmutbt_pg;
  struct vxlmutbt_pg *parent_pg_vxlmutbt_pg;  // null for the root
  ub1 leaf_vxlmutbt_pg;                       // 1 leaf, 0 inner page
  ub4 no_el_vxlmutbt_pg;
  ub1 *keys_vxlmutbt_pg;        // elppage keys of key_sz bytes, ascending
  void **payloads_vxlmutbt_pg;  // leaf: values; inner page: child pages
} vxlmutbt_pg;

// Negative, 0 or positive as l is below, equal to or above r.
typedef sb1 (*vxlmutbt_cmp_fp_arg)(void *l, void *r, void *arg);
typedef sb1 (*vxlmutbt_cmp_fp_noarg)(void *l, void *r);
typedef void (*vxlmutbt_free_fp)(void *arg);

typedef struct vxlmutbt {
  ub4 key_sz_vxlmutbt;
  vxlmutbt_pg *root_pg_vxlmutbt;  // a leaf while the tree is small
  void *arg_fp_vxlmutbt;          // handed to the compare and free functions
  vxlmutbt_cmp_fp_arg cmp_fp_vxlmutbt;
  vxlmutbt_free_fp free_fp_vxlmutbt;
} vxlmutbt_t;

// Two nulls: nothing found.
typedef struct vxlmutbt_pair {
  void *key_vxlmutbt_pair;
  void *pay_vxlmutbt_pair;
} vxlmutbt_pair;

typedef struct vxlmutbt_iter {
  sb4 off_pg_vxlmutbt_iter;  // element index in the page, -1 before the first
  vxlmutbt_pg *pg_vxlmutbt_iter;
  vxlmutbt_t *tree_vxlmutbt_iter;
} vxlmutbt_iter;

// One part of a composite key for the default comparison.
typedef struct vxlmutbt_parg {
  ub4 size;  // bytes of this part
  vxlmutbt_cmp_fp_noarg cmp_fp_vxlmutbt_parg;
} vxlmutbt_parg;

// Argument of vxlmutbt_def_cmp_fp: one block of
// sizeof(vxlmutbt_arg) + n_parts * sizeof(vxlmutbt_parg) bytes.
typedef struct vxlmutbt_arg {
  ub4 n_parts;
  vxlmutbt_parg p_args[];
} vxlmutbt_arg;

// Elements a page holds for keys of key_sz bytes (64 for 8, 42 for 16).
inline ub4 vxlmutbt__elppage(ub4 key_sz) {
  return static_cast<ub4>(PAGE_SIZE_VXLMUTBT / (static_cast<ub8>(key_sz) + sizeof(void *)));
}

// An array of n uninitialised trees from the node heap; null when out of memory.
vxlmutbt_t *vxlmutbt_alloc(vxlocot_lpid_t n);
// ERANGE_VXLOCOT_RET when a page would hold fewer than 2 keys (key_sz above
// 504), FNOMEM_VXLOCOT_RET when the root page cannot be allocated; the tree is
// then zeroed (empty root-less tree that vxlmutbt_free skips).
vxlocot_ret_t vxlmutbt_init(vxlmutbt_t *tree, ub4 key_sz, vxlmutbt_cmp_fp_arg cmp_fp,
                            vxlmutbt_free_fp free_fp, void *arg);
// Frees the pages of the n trees, calls the first tree's free function once
// with its argument, then frees the array. Payloads are not freed.
void vxlmutbt_free(vxlmutbt_t *tree, vxlocot_lpid_t n);

// The stored key (pointer into the page) and its payload, or two nulls.
vxlmutbt_pair vxlmutbt_get(vxlmutbt_t *tree, void *key);
// An equal key present: replaces its payload only, *orig gets the stored key
// and the old payload. Otherwise copies the key bytes in and *orig gets two
// nulls (orig may be null). FNOMEM_VXLOCOT_RET when a page split cannot get
// its pages; the tree is then unchanged.
vxlocot_ret_t vxlmutbt_put(vxlmutbt_t *tree, vxlmutbt_pair new_pair, vxlmutbt_pair *orig);
// Removes key; returns the caller's key pointer and the removed payload, or
// two nulls when absent.
vxlmutbt_pair vxlmutbt_rem(vxlmutbt_t *tree, void *key);
// The greatest stored key not above key, iterator on it. When every key of the
// leaf reached is above key (or the tree is empty): two nulls, iterator before
// that leaf's first element, so that vxlmutbt_iter_next gives the smallest key
// above key.
vxlmutbt_pair vxlmutbt_lower_bound(vxlmutbt_t *tree, void *key, vxlmutbt_iter *iter);

// The smallest key, or two nulls for an empty tree.
vxlmutbt_pair vxlmutbt_iter_init(vxlmutbt_t *tree, vxlmutbt_iter *iter);
// Two nulls past the end (the iterator stays on the last element).
vxlmutbt_pair vxlmutbt_iter_next(vxlmutbt_t *tree, vxlmutbt_iter *iter);
// Two nulls before the start (the iterator stays on the first leaf, offset -1).
vxlmutbt_pair vxlmutbt_iter_prev(vxlmutbt_t *tree, vxlmutbt_iter *iter);
// Overwrites the key at the iterator and the separators above it; the caller
// guarantees that new_key sorts at the same place.
void vxlmutbt_iter_update_key(vxlmutbt_t *tree, vxlmutbt_iter *iter, ub1 *new_key);

// Compares the parts of a vxlmutbt_arg in order; the first difference decides.
sb1 vxlmutbt_def_cmp_fp(void *l, void *r, void *arg);
// Frees the comparison argument with vxlmrtm_free.
void vxlmutbt_def_free_fp(void *d);

void memzero(void *p, size_t sz);

// Debug check of every invariant above, for tests: OK_VXLOCOT_RET, or
// FUNKNOWN_VXLOCOT_RET after printing the first violation to standard error.
vxlocot_ret_t vxlmutbt_check(const vxlmutbt_t *tree);

// ---- Page operations (internal) ----

// Splits take their new pages from spares, a list chained through
// next_pg_vxlmutbt_pg that vxlmutbt_put fills before it changes anything.
vxlmutbt_pg *vxlmutbt__pg_alloc(vxlmutbt_t *tree, ub1 leaf);
void vxlmutbt__pg_free(vxlmutbt_pg *pg);
vxlmutbt_pair vxlmutbt__pg_lower_bound(vxlmutbt_t *tree, vxlmutbt_pg *pg, void *key,
                                       vxlmutbt_iter *iter);
void vxlmutbt__pg_insert(vxlmutbt_t *tree, vxlmutbt_pg *pg, ub4 pos, void *key, void *pay,
                         vxlmutbt_pg **spares);
void vxlmutbt__pg_split(vxlmutbt_t *tree, vxlmutbt_pg *pg, vxlmutbt_pg **spares);
void vxlmutbt__pg_rem(vxlmutbt_t *tree, vxlmutbt_pg *pg, ub4 off);
void vxlmutbt__pg_merge(vxlmutbt_t *tree, vxlmutbt_pg *left, vxlmutbt_pg *right);
void vxlmutbt__pg_update_key(vxlmutbt_t *tree, vxlmutbt_pg *pg, void *old_key, void *new_key);

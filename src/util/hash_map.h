// Chained hash maps with a fixed bucket count, keyed by fixed-size byte
// strings hashed with CRC-32C.
//
// vxlmutm allocates from the node heap; vxloutm uses the allocation functions
// its creator chose. Both share the pair and chain-node types and one
// implementation.
//
// Ownership: the map stores pointers and copies neither keys nor payloads;
// they stay the caller's (except vxlmutm_free_with_key/_with_payloads). The
// map record itself is the caller's too; *_free releases only the nodes and
// the bucket array.
// Threads: no locking; a map belongs to one actor, core or thread.
// Invariants: a key's bucket is vxlout_crc32(key, key_sz) % nbkt; each chain
// holds its entries in insertion order; keys compare on their first key_sz
// bytes; the map never grows or rehashes. While an iterator is in use, the
// map may change only through that iterator's rem_next.
#pragma once

#include "util/base_types.h"

// A pair of two nulls means "no such key".
typedef struct vxlmutm_pair {
  void *key_vxlmutm_pair;
  void *pay_vxlmutm_pair;
} vxlmutm_pair;

typedef struct vxlmutm_bkt {
  vxlmutm_pair kv_vxlmutm_bkt;
  struct vxlmutm_bkt *next_vxlmutm_bkt;
} vxlmutm_bkt;

typedef struct vxlmutm {
  ub1 key_sz_vxlmutm;          // 1..255
  ub4 nbkt_vxlmutm;            // at least 1 once initialised
  vxlmutm_bkt **bkts_vxlmutm;  // nbkt chain heads, null = empty bucket
  ub4 nbkt_used_vxlmutm;       // number of entries
} vxlmutm_t;

typedef struct vxlmutm_iter {
  ub4 bktx_vxlmutm_iter;  // current bucket
  vxlmutm_t *map_vxlmutm_iter;
  vxlmutm_bkt **next_ptr_vxlmutm_iter;  // link holding the next node to return
} vxlmutm_iter;

// Uninitialised record from the node heap (null when out of memory); the
// caller frees it with vxlmrtm_free.
vxlmutm_t *vxlmutm_alloc();
// ERANGE_VXLOCOT_RET when key_sz is not 1..255 or init_map_sz is 0,
// FNOMEM_VXLOCOT_RET when the bucket array cannot be allocated; on failure the
// map is left with no buckets, where lookups find nothing and put fails.
vxlocot_ret_t vxlmutm_init(vxlmutm_t *map, ub2 key_sz, ub4 init_map_sz);
// Frees the nodes and the bucket array; the map is left with no buckets.
void vxlmutm_free(vxlmutm_t *map);
// As vxlmutm_free, and frees every key with vxlmrtm_free.
void vxlmutm_free_with_key(vxlmutm_t *map);
// As vxlmutm_free, and frees every key and every payload with vxlmrtm_free.
void vxlmutm_free_with_payloads(vxlmutm_t *map);
// An equal key's entry takes new_pair and *orig receives the replaced pair;
// otherwise new_pair is appended to its chain and *orig receives two nulls
// (orig may be null). FNOMEM_VXLOCOT_RET when the node cannot be allocated,
// ERANGE_VXLOCOT_RET on a map without buckets; the map is then unchanged.
vxlocot_ret_t vxlmutm_put(vxlmutm_pair *orig, vxlmutm_t *map, vxlmutm_pair new_pair);
// The stored pair (with the stored key pointer), or two nulls.
vxlmutm_pair vxlmutm_get(vxlmutm_t *map, void *key);
// Unlinks the entry and returns its pair, or two nulls.
vxlmutm_pair vxlmutm_rem(vxlmutm_t *map, void *key);

vxlocot_ret_t vxlmutm_iter_init(vxlmutm_iter *iter, vxlmutm_t *map);
// FNOMEM_VXLOCOT_RET (and *iter = null) when out of memory.
vxlocot_ret_t vxlmutm_iter_create(vxlmutm_t *map, vxlmutm_iter **iter);
vxlocot_ret_t vxlmutm_iter_destroy(vxlmutm_iter *iter);  // null allowed
// Bucket by bucket, each chain in insertion order; two nulls at the end.
vxlmutm_pair vxlmutm_get_next(vxlmutm_iter *iter);
// Removes the entry vxlmutm_get_next would return now; two nulls at the end.
vxlmutm_pair vxlmutm_rem_next(vxlmutm_iter *iter);

// ---- vxloutm: the same map over caller-chosen allocation functions ----

typedef vxlmutm_pair vxloutm_pair;
typedef vxlmutm_bkt vxloutm_bkt;

typedef void *(*vxloutm_malloc_fp_t)(vxlocot_size_t size);
typedef void *(*vxloutm_calloc_fp_t)(vxlocot_size_t nmemb, vxlocot_size_t esize);
typedef void (*vxloutm_mfree_fp_t)(void *buf);

// The standard allocator's malloc, calloc and free.
void *vxloutm_def_malloc(vxlocot_size_t size);
void *vxloutm_def_calloc(vxlocot_size_t nmemb, vxlocot_size_t esize);
void vxloutm_def_free(void *buf);

// A null field selects the matching vxloutm_def_* function.
typedef struct vxloutm_args {
  vxloutm_malloc_fp_t malloc_vxloutm_args;
  vxloutm_calloc_fp_t calloc_vxloutm_args;
  vxloutm_mfree_fp_t mfree_vxloutm_args;
} vxloutm_args;

typedef struct vxloutm {
  ub1 key_sz_vxloutm;          // 1..255
  ub4 nbkt_vxloutm;            // at least 1 once initialised
  ub4 nbkt_used_vxloutm;       // number of entries
  vxloutm_bkt **bkts_vxloutm;  // nbkt chain heads, null = empty bucket
  vxloutm_args args_vxloutm;   // no null fields once initialised
} vxloutm_t;

typedef struct vxloutm_iter {
  ub4 bktx_vxloutm_iter;
  vxloutm_t *map_vxloutm_iter;
  vxloutm_bkt **next_ptr_vxloutm_iter;
} vxloutm_iter;

// Uninitialised record from args' malloc (the standard one when that field
// or args is null); the caller frees it with the matching free.
vxloutm_t *vxloutm_alloc(vxloutm_args *args);
// Keeps args' functions (defaults for null ones; all defaults when args is
// null) and takes the bucket array from their calloc. Errors as vxlmutm_init.
vxlocot_ret_t vxloutm_init(vxloutm_t *map, ub2 key_sz, ub4 init_map_sz, vxloutm_args *args);
// Frees the nodes and the bucket array with the map's mfree.
void vxloutm_free(vxloutm_t *map);
vxlocot_ret_t vxloutm_put(vxloutm_pair *orig, vxloutm_t *map, vxloutm_pair new_pair);
vxloutm_pair vxloutm_get(vxloutm_t *map, void *key);
vxloutm_pair vxloutm_rem(vxloutm_t *map, void *key);

vxlocot_ret_t vxloutm_iter_init(vxloutm_iter *iter, vxloutm_t *map);
// The iterator comes from the map's malloc and goes back to its mfree.
vxlocot_ret_t vxloutm_iter_create(vxloutm_t *map, vxloutm_iter **iter);
vxlocot_ret_t vxloutm_iter_destroy(vxloutm_iter *iter);  // null allowed
vxloutm_pair vxloutm_get_next(vxloutm_iter *iter);
vxloutm_pair vxloutm_rem_next(vxloutm_iter *iter);

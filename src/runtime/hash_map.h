// Chained hash maps with a fixed bucket count, keyed by fixed-size byte
// strings hashed with CRC-32C.
//
// vxlmutm allocates from the node heap; vxloutm uses the allocation functions
// its creator chose; vxlmutmc is owned by one worker core and runs every
// operation as a serialized call on it. All three share the pair and
// chain-node types and one implementation.
//
// Ownership: the map stores pointers and copies neither keys nor payloads;
// they stay the caller's (except vxlmutm_free_with_key/_with_payloads). The
// map record itself is the caller's too; *_free releases only the nodes and
// the bucket array.
// Threads: vxlmutm and vxloutm take no locks; such a map belongs to one actor,
// core or thread. vxlmutmc may be used from any core (see its section).
// Invariants: a key's bucket is vxlout_crc32(key, key_sz) % nbkt; each chain
// holds its entries in insertion order; keys compare on their first key_sz
// bytes; the map never grows or rehashes. While an iterator is in use, the
// map may change only through that iterator's rem_next.
#pragma once

#include "base/base_types.h"
#include "runtime/serialized.h"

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

// ---- vxlmutmc: the map owned by one core ----
//
// Every operation but init and iterator creation/destruction runs its _sync
// step as a serialized call on the owning core (lock_vxlmutmc), so any core
// may use the map and operations of different cores exclude each other. An
// iterator step is one such call: other cores' operations may interleave
// between steps (but must not change the map while the iterator is in use).
// The _sync steps never allocate or free, so the owning core's lock is held
// only for the chain work: nodes are allocated before the call and freed
// after it, on the calling side, from the node heap. The argument blocks live
// on the calling side for one call. The map keeps no entry count.
// The record's key_sz, nbkt, bkts and lock fields are set by init and read
// outside the serialized calls: they must not change while the map is shared.

typedef struct vxlmutmc {
  ub1 key_sz_vxlmutmc;          // 1..255
  ub4 nbkt_vxlmutmc;            // at least 1 once initialised
  vxlmutm_bkt **bkts_vxlmutmc;  // nbkt chain heads, null = empty bucket
  ub4 pad;
  vxlmrtc_mutex_id_t lock_vxlmutmc;  // the owning core
} vxlmutmc_t;

typedef struct vxlmutmc_iter {
  ub4 bktx_vxlmutmc_iter;  // current bucket
  vxlmutmc_t *map_vxlmutmc_iter;
  vxlmrtc_mutex_id_t lock_vxlmutmc_iter;  // copied from the map
  vxlmutm_bkt **next_ptr_vxlmutmc_iter;   // link holding the next node to return
} vxlmutmc_iter;

typedef struct vxlmutmc_init_args {
  ub2 key_sz;
  ub4 init_map_sz;
  vxlmutm_bkt **bkt;  // init_map_sz zeroed chain heads
  vxlmutmc_t *map;
} vxlmutmc_init_args;

typedef struct vxlmutmc_put_args {
  vxlmutm_pair n_pair;
  vxlmutm_pair orig;  // out: the replaced pair, or two nulls
  vxlmutm_bkt *bkt;   // in: node allocated in advance; out: null once linked
  vxlmutmc_t *map;
} vxlmutmc_put_args;

typedef struct vxlmutmc_get_args {
  void *key;
  vxlmutm_pair pair;  // out
  vxlmutmc_t *map;
} vxlmutmc_get_args;

typedef struct vxlmutmc_rm_args {
  void *key;
  vxlmutm_pair pair;  // out
  vxlmutmc_t *map;
  vxlmutm_bkt *free_bkt;  // out: the unlinked node (or null), the caller's to free
} vxlmutmc_rm_args;

typedef struct vxlmutmc_iter_init_args {
  vxlmutmc_iter *iter;
  vxlmutmc_t *map;
} vxlmutmc_iter_init_args;

typedef struct vxlmutmc_iter_next_args {
  vxlmutmc_iter *iter;
  vxlmutm_pair pair;  // out
} vxlmutmc_iter_next_args;

typedef struct vxlmutmc_iter_rem_args {
  vxlmutmc_iter *iter;
  vxlmutm_pair pair;      // out
  vxlmutm_bkt *free_bkt;  // out: the unlinked node (or null), the caller's to free
} vxlmutmc_iter_rem_args;

// Uninitialised record from the node heap (null when out of memory); the
// caller frees it with vxlmrtm_free.
vxlmutmc_t *vxlmutmc_alloc();
// Runs on the calling side: zeroed bucket array from the node heap, lock =
// core_id. ERANGE_VXLOCOT_RET when key_sz is not 1..255 or init_map_sz is not
// 1..UINT32_MAX, FNOMEM_VXLOCOT_RET when the array cannot be allocated; on
// failure the map has no buckets (lookups find nothing, put fails) but its
// lock is set, so vxlmutmc_free still works.
vxlocot_ret_t vxlmutmc_init(vxlmutmc_t *map, ub2 key_sz, ub8 init_map_sz,
                            vxlmrtc_mutex_id_t core_id);
// Detaches the buckets in a serialized call, then frees the nodes and the
// bucket array; the map is left with no buckets.
void vxlmutmc_free(vxlmutmc_t *map);
// As vxlmutm_put. FNOMEM_VXLOCOT_RET when the node cannot be allocated in
// advance (the map is not touched), ERANGE_VXLOCOT_RET on a map without
// buckets. orig may be null.
vxlocot_ret_t vxlmutmc_put(vxlmutm_pair *orig, vxlmutmc_t *map, vxlmutm_pair new_pair);
vxlmutm_pair vxlmutmc_get(vxlmutmc_t *map, void *key);
vxlmutm_pair vxlmutmc_rem(vxlmutmc_t *map, void *key);
// Runs on the calling side; the iterator comes from the node heap and takes
// the map's lock. FNOMEM_VXLOCOT_RET (and *iter = null) when out of memory.
vxlocot_ret_t vxlmutmc_iter_create(vxlmutmc_t *map, vxlmutmc_iter **iter);
vxlmutm_pair vxlmutmc_get_next(vxlmutmc_iter *iter);
vxlmutm_pair vxlmutmc_rem_next(vxlmutmc_iter *iter);
vxlocot_ret_t vxlmutmc_iter_destroy(vxlmutmc_iter *iter);  // null allowed

// The serialized steps (vxlmrtc_rp_fp), each taking its argument block. They
// run as the owning core: through vxlmrtc_serialized, or called directly by
// code that already runs inside a serialized call of that core. Steps that
// report a status return it as a pointer-sized integer:
// (vxlocot_ret_t)(uintptr_t)result.

// Installs args->bkt (args->init_map_sz zeroed heads) with args->key_sz;
// leaves the lock field alone. ERANGE_VXLOCOT_RET for a key size or bucket
// count outside the ranges of vxlmutmc_init or a null array; the map then has
// no buckets and the array stays the caller's.
void *vxlmutmc_init_sync(void *args);
// args is the map itself. Detaches and returns its bucket array, leaving the
// map without buckets; the caller frees the nodes of its former nbkt chains
// and the array.
void *vxlmutmc_free_sync(void *args);
// Replaces an equal key's pair (reporting it in orig) or links args->bkt at
// the chain's end and sets args->bkt to null. Returns the status as above.
void *vxlmutmc_put_sync(void *args);
void *vxlmutmc_get_sync(void *args);
// Unlinks the entry and hands its node back in free_bkt.
void *vxlmutmc_rem_sync(void *args);
// Initialises args->iter in place without its lock field.
void *vxlmutmc_iter_init_sync(void *args);
void *vxlmutmc_get_next_sync(void *args);
// Unlinks the entry vxlmutmc_get_next_sync would return now and hands its
// node back in free_bkt.
void *vxlmutmc_rem_next_sync(void *args);

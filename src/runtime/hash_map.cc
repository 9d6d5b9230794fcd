#include "runtime/hash_map.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "util/crc32c.h"

namespace {

// The maps share the chain-node type; they differ only in their field order,
// their iterator's field names, whether they count entries and where memory
// comes from. Layout<M> hides those differences so that every algorithm below
// exists once.
template <class M>
struct Layout;

template <>
struct Layout<vxlmutm_t> {
  using Iter = vxlmutm_iter;
  static ub1 &key_sz(vxlmutm_t *m) { return m->key_sz_vxlmutm; }
  static ub4 &nbkt(vxlmutm_t *m) { return m->nbkt_vxlmutm; }
  static void add_count(vxlmutm_t *m, sb4 delta) { m->nbkt_used_vxlmutm += delta; }
  static void clear_count(vxlmutm_t *m) { m->nbkt_used_vxlmutm = 0; }
  static vxlmutm_bkt **&bkts(vxlmutm_t *m) { return m->bkts_vxlmutm; }
  static void *alloc(vxlmutm_t *, vxlocot_size_t size) { return vxlmrtm_malloc(size); }
  static void *alloc_zeroed(vxlmutm_t *, vxlocot_size_t n, vxlocot_size_t size) {
    return vxlmrtm_calloc(n, size);
  }
  static void release(vxlmutm_t *, void *buf) { vxlmrtm_free(buf); }
  static ub4 &bktx(Iter *it) { return it->bktx_vxlmutm_iter; }
  static vxlmutm_t *&map(Iter *it) { return it->map_vxlmutm_iter; }
  static vxlmutm_bkt **&next_ptr(Iter *it) { return it->next_ptr_vxlmutm_iter; }
};

template <>
struct Layout<vxloutm_t> {
  using Iter = vxloutm_iter;
  static ub1 &key_sz(vxloutm_t *m) { return m->key_sz_vxloutm; }
  static ub4 &nbkt(vxloutm_t *m) { return m->nbkt_vxloutm; }
  static void add_count(vxloutm_t *m, sb4 delta) { m->nbkt_used_vxloutm += delta; }
  static void clear_count(vxloutm_t *m) { m->nbkt_used_vxloutm = 0; }
  static vxlmutm_bkt **&bkts(vxloutm_t *m) { return m->bkts_vxloutm; }
  static void *alloc(vxloutm_t *m, vxlocot_size_t size) {
    return m->args_vxloutm.malloc_vxloutm_args(size);
  }
  static void *alloc_zeroed(vxloutm_t *m, vxlocot_size_t n, vxlocot_size_t size) {
    return m->args_vxloutm.calloc_vxloutm_args(n, size);
  }
  static void release(vxloutm_t *m, void *buf) { m->args_vxloutm.mfree_vxloutm_args(buf); }
  static ub4 &bktx(Iter *it) { return it->bktx_vxloutm_iter; }
  static vxloutm_t *&map(Iter *it) { return it->map_vxloutm_iter; }
  static vxlmutm_bkt **&next_ptr(Iter *it) { return it->next_ptr_vxloutm_iter; }
};

// The owned map keeps no entry count. Its memory work happens on the calling
// side, outside the serialized steps, with the node heap.
template <>
struct Layout<vxlmutmc_t> {
  using Iter = vxlmutmc_iter;
  static ub1 &key_sz(vxlmutmc_t *m) { return m->key_sz_vxlmutmc; }
  static ub4 &nbkt(vxlmutmc_t *m) { return m->nbkt_vxlmutmc; }
  static void add_count(vxlmutmc_t *, sb4) {}
  static void clear_count(vxlmutmc_t *) {}
  static vxlmutm_bkt **&bkts(vxlmutmc_t *m) { return m->bkts_vxlmutmc; }
  static void *alloc(vxlmutmc_t *, vxlocot_size_t size) { return vxlmrtm_malloc(size); }
  static void *alloc_zeroed(vxlmutmc_t *, vxlocot_size_t n, vxlocot_size_t size) {
    return vxlmrtm_calloc(n, size);
  }
  static void release(vxlmutmc_t *, void *buf) { vxlmrtm_free(buf); }
  static ub4 &bktx(Iter *it) { return it->bktx_vxlmutmc_iter; }
  static vxlmutmc_t *&map(Iter *it) { return it->map_vxlmutmc_iter; }
  static vxlmutm_bkt **&next_ptr(Iter *it) { return it->next_ptr_vxlmutmc_iter; }
};

constexpr vxlmutm_pair kAbsent = {nullptr, nullptr};

template <class M>
void Reset(M *map) {
  using L = Layout<M>;
  L::key_sz(map) = 0;
  L::nbkt(map) = 0;
  L::clear_count(map);
  L::bkts(map) = nullptr;
}

// A zero key size would make every key equal and a larger one would not fit
// the field; zero buckets leave nowhere to hash to, and the count must fit its
// ub4 field.
bool ValidShape(ub2 key_sz, ub8 nbkt) {
  return key_sz != 0 && key_sz <= UINT8_MAX && nbkt != 0 && nbkt <= UINT32_MAX;
}

// Installs nbkt zeroed chain heads into a reset map.
template <class M>
void Install(M *map, ub2 key_sz, ub4 nbkt, vxlmutm_bkt **bkts) {
  using L = Layout<M>;
  L::key_sz(map) = static_cast<ub1>(key_sz);
  L::nbkt(map) = nbkt;
  L::bkts(map) = bkts;
}

template <class M>
vxlocot_ret_t Init(M *map, ub2 key_sz, ub8 nbkt) {
  using L = Layout<M>;
  Reset(map);
  if (!ValidShape(key_sz, nbkt)) return ERANGE_VXLOCOT_RET;
  auto **bkts = static_cast<vxlmutm_bkt **>(L::alloc_zeroed(map, nbkt, sizeof(vxlmutm_bkt *)));
  if (bkts == nullptr) return FNOMEM_VXLOCOT_RET;
  Install(map, key_sz, static_cast<ub4>(nbkt), bkts);
  return OK_VXLOCOT_RET;
}

template <class M>
void FreeAll(M *map, bool keys, bool payloads) {
  using L = Layout<M>;
  vxlmutm_bkt **bkts = L::bkts(map);
  if (bkts == nullptr) return;
  for (ub4 b = 0; b < L::nbkt(map); ++b) {
    vxlmutm_bkt *node = bkts[b];
    while (node != nullptr) {
      vxlmutm_bkt *next = node->next_vxlmutm_bkt;
      if (keys) L::release(map, node->kv_vxlmutm_bkt.key_vxlmutm_pair);
      if (payloads) L::release(map, node->kv_vxlmutm_bkt.pay_vxlmutm_pair);
      L::release(map, node);
      node = next;
    }
  }
  L::release(map, bkts);
  // A second free, or a lookup by mistake, then finds an empty map.
  Reset(map);
}

// The link that holds the entry with key's first key_sz bytes, or the null
// link ending key's chain when there is none. Null for a map without buckets.
template <class M>
vxlmutm_bkt **FindLink(M *map, const void *key) {
  using L = Layout<M>;
  if (L::bkts(map) == nullptr) return nullptr;
  const ub1 key_sz = L::key_sz(map);
  vxlmutm_bkt **link = &L::bkts(map)[vxlout_crc32(key, key_sz) % L::nbkt(map)];
  while (*link != nullptr && memcmp((*link)->kv_vxlmutm_bkt.key_vxlmutm_pair, key, key_sz) != 0) {
    link = &(*link)->next_vxlmutm_bkt;
  }
  return link;
}

// take_node() supplies the node for a new key (null when there is none); it is
// called only when a node is linked, so the plain maps allocate on demand and
// the owned map hands over the node its caller allocated in advance.
template <class M, class TakeNode>
vxlocot_ret_t Put(vxlmutm_pair *orig, M *map, vxlmutm_pair new_pair, TakeNode take_node) {
  using L = Layout<M>;
  if (orig != nullptr) *orig = kAbsent;
  vxlmutm_bkt **link = FindLink(map, new_pair.key_vxlmutm_pair);
  if (link == nullptr) return ERANGE_VXLOCOT_RET;
  if (*link != nullptr) {
    if (orig != nullptr) *orig = (*link)->kv_vxlmutm_bkt;
    (*link)->kv_vxlmutm_bkt = new_pair;
    return OK_VXLOCOT_RET;
  }
  vxlmutm_bkt *node = take_node();
  if (node == nullptr) return FNOMEM_VXLOCOT_RET;
  node->kv_vxlmutm_bkt = new_pair;
  node->next_vxlmutm_bkt = nullptr;
  *link = node;  // the chain's end: chains keep insertion order
  L::add_count(map, 1);
  return OK_VXLOCOT_RET;
}

template <class M>
vxlocot_ret_t PutAllocating(vxlmutm_pair *orig, M *map, vxlmutm_pair new_pair) {
  return Put(orig, map, new_pair, [map] {
    return static_cast<vxlmutm_bkt *>(Layout<M>::alloc(map, sizeof(vxlmutm_bkt)));
  });
}

template <class M>
vxlmutm_pair Get(M *map, const void *key) {
  vxlmutm_bkt **link = FindLink(map, key);
  return link != nullptr && *link != nullptr ? (*link)->kv_vxlmutm_bkt : kAbsent;
}

// Unlinks the node at *link (which must hold one) and hands it to the caller,
// who frees it: the owned map must free outside its serialized steps.
template <class M>
vxlmutm_bkt *Unlink(M *map, vxlmutm_bkt **link) {
  vxlmutm_bkt *node = *link;
  *link = node->next_vxlmutm_bkt;
  Layout<M>::add_count(map, -1);
  return node;
}

// The unlinked node of key's entry, or null.
template <class M>
vxlmutm_bkt *Rem(M *map, const void *key) {
  vxlmutm_bkt **link = FindLink(map, key);
  return link != nullptr && *link != nullptr ? Unlink(map, link) : nullptr;
}

// The pair of an unlinked node (two nulls for none), after freeing the node.
template <class M>
vxlmutm_pair ReleaseNode(M *map, vxlmutm_bkt *node) {
  if (node == nullptr) return kAbsent;
  vxlmutm_pair kv = node->kv_vxlmutm_bkt;
  Layout<M>::release(map, node);
  return kv;
}

template <class M>
void IterInit(typename Layout<M>::Iter *it, M *map) {
  using L = Layout<M>;
  L::bktx(it) = 0;
  L::map(it) = map;
  L::next_ptr(it) = L::bkts(map) != nullptr ? &L::bkts(map)[0] : nullptr;
}

template <class M>
vxlocot_ret_t IterCreate(M *map, typename Layout<M>::Iter **iter) {
  using L = Layout<M>;
  auto *it = static_cast<typename L::Iter *>(L::alloc(map, sizeof(typename L::Iter)));
  *iter = it;
  if (it == nullptr) return FNOMEM_VXLOCOT_RET;
  IterInit(it, map);
  return OK_VXLOCOT_RET;
}

template <class M>
vxlocot_ret_t IterDestroy(typename Layout<M>::Iter *it) {
  using L = Layout<M>;
  if (it != nullptr) L::release(L::map(it), it);
  return OK_VXLOCOT_RET;
}

// The link holding the node the iterator returns next, moving on to the next
// non-empty bucket (with next_ptr at its head) when the current chain is
// done. Null at the end.
template <class M>
vxlmutm_bkt **NextLink(typename Layout<M>::Iter *it) {
  using L = Layout<M>;
  vxlmutm_bkt **link = L::next_ptr(it);
  if (link != nullptr && *link != nullptr) return link;
  M *map = L::map(it);
  const ub4 nbkt = L::nbkt(map);
  for (ub4 b = L::bktx(it) + 1; b < nbkt; ++b) {
    if (L::bkts(map)[b] != nullptr) {
      L::bktx(it) = b;
      L::next_ptr(it) = &L::bkts(map)[b];
      return L::next_ptr(it);
    }
  }
  // The cursor stays where it was: an iterator that ended still returns what
  // is put later in a bucket after it (a relation's reader set up before its
  // producer wrote any partition walks them all once they exist).
  return nullptr;
}

template <class M>
vxlmutm_pair GetNext(typename Layout<M>::Iter *it) {
  vxlmutm_bkt **link = NextLink<M>(it);
  if (link == nullptr) return kAbsent;
  vxlmutm_bkt *node = *link;
  Layout<M>::next_ptr(it) = &node->next_vxlmutm_bkt;
  return node->kv_vxlmutm_bkt;
}

// The unlinked node, or null at the end. next_ptr stays on the link, which now
// holds the removed node's successor.
template <class M>
vxlmutm_bkt *RemNext(typename Layout<M>::Iter *it) {
  vxlmutm_bkt **link = NextLink<M>(it);
  return link != nullptr ? Unlink(Layout<M>::map(it), link) : nullptr;
}

}  // namespace

// ---- vxlmutm ----

vxlmutm_t *vxlmutm_alloc() {
  return static_cast<vxlmutm_t *>(vxlmrtm_malloc(sizeof(vxlmutm_t)));
}

vxlocot_ret_t vxlmutm_init(vxlmutm_t *map, ub2 key_sz, ub4 init_map_sz) {
  return Init(map, key_sz, init_map_sz);
}

void vxlmutm_free(vxlmutm_t *map) {
  FreeAll(map, false, false);
}
void vxlmutm_free_with_key(vxlmutm_t *map) {
  FreeAll(map, true, false);
}
void vxlmutm_free_with_payloads(vxlmutm_t *map) {
  FreeAll(map, true, true);
}

vxlocot_ret_t vxlmutm_put(vxlmutm_pair *orig, vxlmutm_t *map, vxlmutm_pair new_pair) {
  return PutAllocating(orig, map, new_pair);
}

vxlmutm_pair vxlmutm_get(vxlmutm_t *map, void *key) {
  return Get(map, key);
}
vxlmutm_pair vxlmutm_rem(vxlmutm_t *map, void *key) {
  return ReleaseNode(map, Rem(map, key));
}

vxlocot_ret_t vxlmutm_iter_init(vxlmutm_iter *iter, vxlmutm_t *map) {
  IterInit(iter, map);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmutm_iter_create(vxlmutm_t *map, vxlmutm_iter **iter) {
  return IterCreate(map, iter);
}

vxlocot_ret_t vxlmutm_iter_destroy(vxlmutm_iter *iter) {
  return IterDestroy<vxlmutm_t>(iter);
}
vxlmutm_pair vxlmutm_get_next(vxlmutm_iter *iter) {
  return GetNext<vxlmutm_t>(iter);
}
vxlmutm_pair vxlmutm_rem_next(vxlmutm_iter *iter) {
  return ReleaseNode(iter->map_vxlmutm_iter, RemNext<vxlmutm_t>(iter));
}

// ---- vxloutm ----

void *vxloutm_def_malloc(vxlocot_size_t size) {
  return malloc(size);
}
void *vxloutm_def_calloc(vxlocot_size_t nmemb, vxlocot_size_t esize) {
  return calloc(nmemb, esize);
}
void vxloutm_def_free(void *buf) {
  free(buf);
}

vxloutm_t *vxloutm_alloc(vxloutm_args *args) {
  vxloutm_malloc_fp_t alloc = args != nullptr && args->malloc_vxloutm_args != nullptr
                                  ? args->malloc_vxloutm_args
                                  : vxloutm_def_malloc;
  return static_cast<vxloutm_t *>(alloc(sizeof(vxloutm_t)));
}

vxlocot_ret_t vxloutm_init(vxloutm_t *map, ub2 key_sz, ub4 init_map_sz, vxloutm_args *args) {
  vxloutm_args chosen = args != nullptr ? *args : vxloutm_args{nullptr, nullptr, nullptr};
  if (chosen.malloc_vxloutm_args == nullptr) chosen.malloc_vxloutm_args = vxloutm_def_malloc;
  if (chosen.calloc_vxloutm_args == nullptr) chosen.calloc_vxloutm_args = vxloutm_def_calloc;
  if (chosen.mfree_vxloutm_args == nullptr) chosen.mfree_vxloutm_args = vxloutm_def_free;
  map->args_vxloutm = chosen;
  return Init(map, key_sz, init_map_sz);
}

void vxloutm_free(vxloutm_t *map) {
  FreeAll(map, false, false);
}

vxlocot_ret_t vxloutm_put(vxloutm_pair *orig, vxloutm_t *map, vxloutm_pair new_pair) {
  return PutAllocating(orig, map, new_pair);
}

vxloutm_pair vxloutm_get(vxloutm_t *map, void *key) {
  return Get(map, key);
}
vxloutm_pair vxloutm_rem(vxloutm_t *map, void *key) {
  return ReleaseNode(map, Rem(map, key));
}

vxlocot_ret_t vxloutm_iter_init(vxloutm_iter *iter, vxloutm_t *map) {
  IterInit(iter, map);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxloutm_iter_create(vxloutm_t *map, vxloutm_iter **iter) {
  return IterCreate(map, iter);
}

vxlocot_ret_t vxloutm_iter_destroy(vxloutm_iter *iter) {
  return IterDestroy<vxloutm_t>(iter);
}
vxloutm_pair vxloutm_get_next(vxloutm_iter *iter) {
  return GetNext<vxloutm_t>(iter);
}
vxloutm_pair vxloutm_rem_next(vxloutm_iter *iter) {
  return ReleaseNode(iter->map_vxloutm_iter, RemNext<vxloutm_t>(iter));
}

// ---- vxlmutmc ----

namespace {

void *StatusResult(vxlocot_ret_t ret) {
  return reinterpret_cast<void *>(static_cast<uintptr_t>(ret));
}

vxlocot_ret_t ResultStatus(void *result) {
  return static_cast<vxlocot_ret_t>(reinterpret_cast<uintptr_t>(result));
}

}  // namespace

vxlmutmc_t *vxlmutmc_alloc() {
  return static_cast<vxlmutmc_t *>(vxlmrtm_malloc(sizeof(vxlmutmc_t)));
}

vxlocot_ret_t vxlmutmc_init(vxlmutmc_t *map, ub2 key_sz, ub8 init_map_sz,
                            vxlmrtc_mutex_id_t core_id) {
  map->pad = 0;
  map->lock_vxlmutmc = core_id;
  return Init(map, key_sz, init_map_sz);
}

void *vxlmutmc_init_sync(void *args) {
  auto *a = static_cast<vxlmutmc_init_args *>(args);
  Reset(a->map);
  if (!ValidShape(a->key_sz, a->init_map_sz) || a->bkt == nullptr) {
    return StatusResult(ERANGE_VXLOCOT_RET);
  }
  Install(a->map, a->key_sz, a->init_map_sz, a->bkt);
  return StatusResult(OK_VXLOCOT_RET);
}

void *vxlmutmc_free_sync(void *args) {
  auto *map = static_cast<vxlmutmc_t *>(args);
  vxlmutm_bkt **bkts = map->bkts_vxlmutmc;
  Reset(map);
  return bkts;
}

void vxlmutmc_free(vxlmutmc_t *map) {
  // The detached buckets go into a private record so that the chains are
  // freed outside the owning core's lock; key_sz and nbkt are fixed since init.
  vxlmutmc_t taken = *map;
  taken.bkts_vxlmutmc =
      static_cast<vxlmutm_bkt **>(vxlmrtc_serialized(map->lock_vxlmutmc, vxlmutmc_free_sync, map));
  FreeAll(&taken, false, false);
}

void *vxlmutmc_put_sync(void *args) {
  auto *a = static_cast<vxlmutmc_put_args *>(args);
  return StatusResult(Put(&a->orig, a->map, a->n_pair, [a] {
    vxlmutm_bkt *node = a->bkt;
    a->bkt = nullptr;
    return node;
  }));
}

vxlocot_ret_t vxlmutmc_put(vxlmutm_pair *orig, vxlmutmc_t *map, vxlmutm_pair new_pair) {
  if (orig != nullptr) *orig = kAbsent;
  // Allocated whether or not the key is new: the serialized step must not.
  auto *node = static_cast<vxlmutm_bkt *>(vxlmrtm_malloc(sizeof(vxlmutm_bkt)));
  if (node == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmutmc_put_args args = {new_pair, kAbsent, node, map};
  vxlocot_ret_t ret =
      ResultStatus(vxlmrtc_serialized(map->lock_vxlmutmc, vxlmutmc_put_sync, &args));
  if (args.bkt != nullptr) vxlmrtm_free(args.bkt);  // a key was replaced
  if (orig != nullptr) *orig = args.orig;
  return ret;
}

void *vxlmutmc_get_sync(void *args) {
  auto *a = static_cast<vxlmutmc_get_args *>(args);
  a->pair = Get(a->map, a->key);
  return nullptr;
}

vxlmutm_pair vxlmutmc_get(vxlmutmc_t *map, void *key) {
  vxlmutmc_get_args args = {key, kAbsent, map};
  vxlmrtc_serialized(map->lock_vxlmutmc, vxlmutmc_get_sync, &args);
  return args.pair;
}

void *vxlmutmc_rem_sync(void *args) {
  auto *a = static_cast<vxlmutmc_rm_args *>(args);
  a->free_bkt = Rem(a->map, a->key);
  a->pair = a->free_bkt != nullptr ? a->free_bkt->kv_vxlmutm_bkt : kAbsent;
  return nullptr;
}

vxlmutm_pair vxlmutmc_rem(vxlmutmc_t *map, void *key) {
  vxlmutmc_rm_args args = {key, kAbsent, map, nullptr};
  vxlmrtc_serialized(map->lock_vxlmutmc, vxlmutmc_rem_sync, &args);
  vxlmrtm_free(args.free_bkt);
  return args.pair;
}

void *vxlmutmc_iter_init_sync(void *args) {
  auto *a = static_cast<vxlmutmc_iter_init_args *>(args);
  IterInit(a->iter, a->map);
  return nullptr;
}

vxlocot_ret_t vxlmutmc_iter_create(vxlmutmc_t *map, vxlmutmc_iter **iter) {
  vxlocot_ret_t ret = IterCreate(map, iter);
  if (ret == OK_VXLOCOT_RET) (*iter)->lock_vxlmutmc_iter = map->lock_vxlmutmc;
  return ret;
}

vxlocot_ret_t vxlmutmc_iter_destroy(vxlmutmc_iter *iter) {
  return IterDestroy<vxlmutmc_t>(iter);
}

void *vxlmutmc_get_next_sync(void *args) {
  auto *a = static_cast<vxlmutmc_iter_next_args *>(args);
  a->pair = GetNext<vxlmutmc_t>(a->iter);
  return nullptr;
}

vxlmutm_pair vxlmutmc_get_next(vxlmutmc_iter *iter) {
  vxlmutmc_iter_next_args args = {iter, kAbsent};
  vxlmrtc_serialized(iter->lock_vxlmutmc_iter, vxlmutmc_get_next_sync, &args);
  return args.pair;
}

void *vxlmutmc_rem_next_sync(void *args) {
  auto *a = static_cast<vxlmutmc_iter_rem_args *>(args);
  a->free_bkt = RemNext<vxlmutmc_t>(a->iter);
  a->pair = a->free_bkt != nullptr ? a->free_bkt->kv_vxlmutm_bkt : kAbsent;
  return nullptr;
}

vxlmutm_pair vxlmutmc_rem_next(vxlmutmc_iter *iter) {
  vxlmutmc_iter_rem_args args = {iter, kAbsent, nullptr};
  vxlmrtc_serialized(iter->lock_vxlmutmc_iter, vxlmutmc_rem_next_sync, &args);
  vxlmrtm_free(args.free_bkt);
  return args.pair;
}

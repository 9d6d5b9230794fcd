#include "util/btree.h"

#include <cstdio>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"

namespace {

const vxlmutbt_pair kNoPair = {nullptr, nullptr};

inline ub1 *key_at(const vxlmutbt_t *tree, const vxlmutbt_pg *pg, ub4 i) {
  return pg->keys_vxlmutbt_pg + static_cast<size_t>(i) * tree->key_sz_vxlmutbt;
}

inline sb1 cmp(const vxlmutbt_t *tree, const void *l, const void *r) {
  return tree->cmp_fp_vxlmutbt(const_cast<void *>(l), const_cast<void *>(r), tree->arg_fp_vxlmutbt);
}

inline ub4 elppage(const vxlmutbt_t *tree) {
  return vxlmutbt__elppage(tree->key_sz_vxlmutbt);
}

inline vxlmutbt_pg *child_at(const vxlmutbt_pg *pg, ub4 i) {
  return static_cast<vxlmutbt_pg *>(pg->payloads_vxlmutbt_pg[i]);
}

// Index of the element of pg that covers key: the greatest separator not above
// it, or 0 when key is below them all.
ub4 find_in_page(vxlmutbt_t *tree, vxlmutbt_pg *pg, void *key) {
  vxlmutbt_iter it = {0, nullptr, tree};
  vxlmutbt_pair p = vxlmutbt__pg_lower_bound(tree, pg, key, &it);
  return p.key_vxlmutbt_pair == nullptr || it.off_pg_vxlmutbt_iter < 0
             ? 0
             : static_cast<ub4>(it.off_pg_vxlmutbt_iter);
}

vxlmutbt_pg *take_spare(vxlmutbt_pg **spares) {
  vxlmutbt_pg *pg = *spares;
  // The spares are counted exactly before the insert starts.
  if (pg == nullptr) VXL_UNREACHABLE();
  *spares = pg->next_pg_vxlmutbt_pg;
  pg->next_pg_vxlmutbt_pg = nullptr;
  return pg;
}

void free_spares(vxlmutbt_pg *spares) {
  while (spares != nullptr) {
    vxlmutbt_pg *next = spares->next_pg_vxlmutbt_pg;
    vxlmutbt__pg_free(spares);
    spares = next;
  }
}

// Allocates every page the insertion into leaf can need: one per full page on
// the way up, plus a new root when the root is full too. Nothing is changed
// when this fails.
vxlocot_ret_t reserve_spares(vxlmutbt_t *tree, vxlmutbt_pg *leaf, vxlmutbt_pg **spares) {
  *spares = nullptr;
  ub4 need = 0;
  ub4 cap = elppage(tree);
  for (vxlmutbt_pg *pg = leaf; pg != nullptr && pg->no_el_vxlmutbt_pg >= cap;
       pg = pg->parent_pg_vxlmutbt_pg) {
    need += pg->parent_pg_vxlmutbt_pg == nullptr ? 2 : 1;
  }
  for (ub4 i = 0; i < need; i++) {
    vxlmutbt_pg *pg = vxlmutbt__pg_alloc(tree, 1);
    if (pg == nullptr) {
      free_spares(*spares);
      *spares = nullptr;
      return FNOMEM_VXLOCOT_RET;
    }
    pg->next_pg_vxlmutbt_pg = *spares;
    *spares = pg;
  }
  return OK_VXLOCOT_RET;
}

// Frees the pages of one tree bottom-up: descend into the last remaining child
// (taking it off the count), free leaves and emptied inner pages on the way up.
void free_pages(vxlmutbt_pg *pg) {
  while (pg != nullptr) {
    if (!pg->leaf_vxlmutbt_pg && pg->no_el_vxlmutbt_pg > 0) {
      pg->no_el_vxlmutbt_pg--;
      pg = child_at(pg, pg->no_el_vxlmutbt_pg);
      continue;
    }
    vxlmutbt_pg *parent = pg->parent_pg_vxlmutbt_pg;
    vxlmutbt__pg_free(pg);
    pg = parent;
  }
}

}  // namespace

void memzero(void *p, size_t sz) {
  memset(p, 0, sz);
}

// ---- Pages ----

vxlmutbt_pg *vxlmutbt__pg_alloc(vxlmutbt_t *tree, ub1 leaf) {
  ub4 cap = elppage(tree);
  size_t key_bytes = static_cast<size_t>(cap) * tree->key_sz_vxlmutbt;
  vxlmutbt_pg *pg = static_cast<vxlmutbt_pg *>(vxlmrtm_malloc(sizeof(vxlmutbt_pg)));
  // Zero-size keys still get a byte so that a null result always means failure.
  ub1 *keys = static_cast<ub1 *>(vxlmrtm_malloc(key_bytes > 0 ? key_bytes : 1));
  void **pays = static_cast<void **>(vxlmrtm_malloc(cap * sizeof(void *)));
  if (pg == nullptr || keys == nullptr || pays == nullptr) {
    vxlmrtm_free(pg);
    vxlmrtm_free(keys);
    vxlmrtm_free(pays);
    return nullptr;
  }
  memzero(pg, sizeof(*pg));
  pg->leaf_vxlmutbt_pg = leaf;
  pg->keys_vxlmutbt_pg = keys;
  pg->payloads_vxlmutbt_pg = pays;
  return pg;
}

void vxlmutbt__pg_free(vxlmutbt_pg *pg) {
  vxlmrtm_free(pg->keys_vxlmutbt_pg);
  vxlmrtm_free(pg->payloads_vxlmutbt_pg);
  vxlmrtm_free(pg);
}

vxlmutbt_pair vxlmutbt__pg_lower_bound(vxlmutbt_t *tree, vxlmutbt_pg *pg, void *key,
                                       vxlmutbt_iter *iter) {
  iter->pg_vxlmutbt_iter = pg;
  ub4 n = pg->no_el_vxlmutbt_pg;
  if (n == 0) {
    iter->off_pg_vxlmutbt_iter = -1;
    return kNoPair;
  }
  if (cmp(tree, key, key_at(tree, pg, 0)) < 0) {
    if (pg->leaf_vxlmutbt_pg) {
      iter->off_pg_vxlmutbt_iter = -1;
      return kNoPair;
    }
    // Keys below every separator belong to the leftmost child.
    return {key_at(tree, pg, 0), pg->payloads_vxlmutbt_pg[0]};
  }
  ub4 lo = 0;
  ub4 hi = n;
  while (hi - lo > 1) {
    ub4 mid = (lo + hi) / 2;
    sb1 c = cmp(tree, key, key_at(tree, pg, mid));
    if (c == 0) {
      lo = mid;
      break;
    }
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  iter->off_pg_vxlmutbt_iter = static_cast<sb4>(lo);
  return {key_at(tree, pg, lo), pg->payloads_vxlmutbt_pg[lo]};
}

void vxlmutbt__pg_update_key(vxlmutbt_t *tree, vxlmutbt_pg *pg, void *old_key, void *new_key) {
  vxlmutbt_iter it = {0, nullptr, tree};
  vxlmutbt_pair p = vxlmutbt__pg_lower_bound(tree, pg, old_key, &it);
  if (p.key_vxlmutbt_pair == nullptr) return;
  if (it.off_pg_vxlmutbt_iter == 0 && pg->parent_pg_vxlmutbt_pg != nullptr) {
    // The page's first key is its separator one level up.
    vxlmutbt__pg_update_key(tree, pg->parent_pg_vxlmutbt_pg, old_key, new_key);
  }
  memmove(p.key_vxlmutbt_pair, new_key, tree->key_sz_vxlmutbt);
}

void vxlmutbt__pg_split(vxlmutbt_t *tree, vxlmutbt_pg *pg, vxlmutbt_pg **spares) {
  ub4 ksz = tree->key_sz_vxlmutbt;
  ub4 n = pg->no_el_vxlmutbt_pg;
  ub4 keep = n / 2;
  ub4 moved = n - keep;
  vxlmutbt_pg *right = take_spare(spares);
  right->leaf_vxlmutbt_pg = pg->leaf_vxlmutbt_pg;
  right->parent_pg_vxlmutbt_pg = pg->parent_pg_vxlmutbt_pg;
  right->prev_pg_vxlmutbt_pg = pg;
  right->next_pg_vxlmutbt_pg = pg->next_pg_vxlmutbt_pg;
  if (pg->next_pg_vxlmutbt_pg != nullptr) pg->next_pg_vxlmutbt_pg->prev_pg_vxlmutbt_pg = right;
  pg->next_pg_vxlmutbt_pg = right;

  memcpy(right->keys_vxlmutbt_pg, key_at(tree, pg, keep), static_cast<size_t>(moved) * ksz);
  memcpy(right->payloads_vxlmutbt_pg, pg->payloads_vxlmutbt_pg + keep, moved * sizeof(void *));
  right->no_el_vxlmutbt_pg = moved;
  pg->no_el_vxlmutbt_pg = keep;
  if (!right->leaf_vxlmutbt_pg) {
    for (ub4 i = 0; i < moved; i++) child_at(right, i)->parent_pg_vxlmutbt_pg = right;
  }

  vxlmutbt_pg *parent = pg->parent_pg_vxlmutbt_pg;
  if (parent != nullptr) {
    void *first = key_at(tree, right, 0);
    vxlmutbt_iter it = {0, nullptr, tree};
    vxlmutbt_pair p = vxlmutbt__pg_lower_bound(tree, parent, first, &it);
    ub4 pos = p.key_vxlmutbt_pair == nullptr ? 0 : static_cast<ub4>(it.off_pg_vxlmutbt_iter + 1);
    vxlmutbt__pg_insert(tree, parent, pos, first, right, spares);
    // The parent split and the separator went to its new right neighbour.
    if (pos >= parent->no_el_vxlmutbt_pg) {
      right->parent_pg_vxlmutbt_pg = parent->next_pg_vxlmutbt_pg;
    }
    return;
  }

  vxlmutbt_pg *root = take_spare(spares);
  root->leaf_vxlmutbt_pg = 0;
  memcpy(key_at(tree, root, 0), key_at(tree, pg, 0), ksz);
  root->payloads_vxlmutbt_pg[0] = pg;
  memcpy(key_at(tree, root, 1), key_at(tree, right, 0), ksz);
  root->payloads_vxlmutbt_pg[1] = right;
  root->no_el_vxlmutbt_pg = 2;
  pg->parent_pg_vxlmutbt_pg = root;
  right->parent_pg_vxlmutbt_pg = root;
  tree->root_pg_vxlmutbt = root;
}

void vxlmutbt__pg_insert(vxlmutbt_t *tree, vxlmutbt_pg *pg, ub4 pos, void *key, void *pay,
                         vxlmutbt_pg **spares) {
  ub4 ksz = tree->key_sz_vxlmutbt;
  if (pg->no_el_vxlmutbt_pg >= elppage(tree)) {
    vxlmutbt__pg_split(tree, pg, spares);
    vxlmutbt_pg *right = pg->next_pg_vxlmutbt_pg;
    if (cmp(tree, key, key_at(tree, right, 0)) > 0) {
      vxlmutbt__pg_insert(tree, right, pos - pg->no_el_vxlmutbt_pg, key, pay, spares);
      return;
    }
  }
  if (pos == 0 && pg->parent_pg_vxlmutbt_pg != nullptr) {
    vxlmutbt__pg_update_key(tree, pg->parent_pg_vxlmutbt_pg, key_at(tree, pg, 0), key);
  }
  ub4 n = pg->no_el_vxlmutbt_pg;
  memmove(key_at(tree, pg, pos + 1), key_at(tree, pg, pos), static_cast<size_t>(n - pos) * ksz);
  memmove(pg->payloads_vxlmutbt_pg + pos + 1, pg->payloads_vxlmutbt_pg + pos,
          (n - pos) * sizeof(void *));
  memcpy(key_at(tree, pg, pos), key, ksz);
  pg->payloads_vxlmutbt_pg[pos] = pay;
  pg->no_el_vxlmutbt_pg = n + 1;
}

void vxlmutbt__pg_merge(vxlmutbt_t *tree, vxlmutbt_pg *left, vxlmutbt_pg *right) {
  ub4 ksz = tree->key_sz_vxlmutbt;
  ub4 ln = left->no_el_vxlmutbt_pg;
  ub4 rn = right->no_el_vxlmutbt_pg;
  memcpy(key_at(tree, left, ln), right->keys_vxlmutbt_pg, static_cast<size_t>(rn) * ksz);
  memcpy(left->payloads_vxlmutbt_pg + ln, right->payloads_vxlmutbt_pg, rn * sizeof(void *));
  left->no_el_vxlmutbt_pg = ln + rn;
  if (!left->leaf_vxlmutbt_pg) {
    for (ub4 i = ln; i < ln + rn; i++) child_at(left, i)->parent_pg_vxlmutbt_pg = left;
  }
  left->next_pg_vxlmutbt_pg = right->next_pg_vxlmutbt_pg;
  if (right->next_pg_vxlmutbt_pg != nullptr) right->next_pg_vxlmutbt_pg->prev_pg_vxlmutbt_pg = left;
  vxlmutbt_pg *parent = right->parent_pg_vxlmutbt_pg;
  if (parent != nullptr) {
    // An emptied page still holds its last key in slot 0, which locates it.
    vxlmutbt__pg_rem(tree, parent, find_in_page(tree, parent, right->keys_vxlmutbt_pg));
  }
  vxlmutbt__pg_free(right);
}

void vxlmutbt__pg_rem(vxlmutbt_t *tree, vxlmutbt_pg *pg, ub4 off) {
  ub4 ksz = tree->key_sz_vxlmutbt;
  ub4 n = pg->no_el_vxlmutbt_pg;
  if (off == 0 && pg->parent_pg_vxlmutbt_pg != nullptr && n > 1) {
    vxlmutbt__pg_update_key(tree, pg->parent_pg_vxlmutbt_pg, key_at(tree, pg, 0),
                            key_at(tree, pg, 1));
  }
  memmove(key_at(tree, pg, off), key_at(tree, pg, off + 1), static_cast<size_t>(n - off - 1) * ksz);
  memmove(pg->payloads_vxlmutbt_pg + off, pg->payloads_vxlmutbt_pg + off + 1,
          (n - off - 1) * sizeof(void *));
  n--;
  pg->no_el_vxlmutbt_pg = n;

  ub4 cap = elppage(tree);
  vxlmutbt_pg *next = pg->next_pg_vxlmutbt_pg;
  vxlmutbt_pg *prev = pg->prev_pg_vxlmutbt_pg;
  if (!pg->leaf_vxlmutbt_pg && n == 0 && prev != nullptr) {
    // An inner page empties only when its last child went into the left
    // neighbour's subtree. Its separator would still route those keys here,
    // so the page hands its range to the left neighbour instead of taking the
    // right one's.
    vxlmutbt__pg_merge(tree, prev, pg);
    return;
  }
  // Pages merge whenever two neighbours fit; the root has no neighbours.
  if (next != nullptr && n + next->no_el_vxlmutbt_pg <= cap) {
    vxlmutbt__pg_merge(tree, pg, next);
    return;
  }
  if (prev != nullptr && prev->no_el_vxlmutbt_pg + n <= cap) {
    vxlmutbt__pg_merge(tree, prev, pg);
    return;
  }

  // A root left with a single child gives way to it.
  if (pg == tree->root_pg_vxlmutbt && !pg->leaf_vxlmutbt_pg && n == 1) {
    vxlmutbt_pg *child = child_at(pg, 0);
    child->parent_pg_vxlmutbt_pg = nullptr;
    tree->root_pg_vxlmutbt = child;
    vxlmutbt__pg_free(pg);
  }
}

// ---- Trees ----

vxlmutbt_t *vxlmutbt_alloc(vxlocot_lpid_t n) {
  return static_cast<vxlmutbt_t *>(vxlmrtm_malloc(static_cast<size_t>(n) * sizeof(vxlmutbt_t)));
}

vxlocot_ret_t vxlmutbt_init(vxlmutbt_t *tree, ub4 key_sz, vxlmutbt_cmp_fp_arg cmp_fp,
                            vxlmutbt_free_fp free_fp, void *arg) {
  if (vxlmutbt__elppage(key_sz) < 2) {
    memzero(tree, sizeof(*tree));
    return ERANGE_VXLOCOT_RET;
  }
  tree->key_sz_vxlmutbt = key_sz;
  tree->arg_fp_vxlmutbt = arg;
  tree->cmp_fp_vxlmutbt = cmp_fp;
  tree->free_fp_vxlmutbt = free_fp;
  tree->root_pg_vxlmutbt = vxlmutbt__pg_alloc(tree, 1);
  if (tree->root_pg_vxlmutbt == nullptr) {
    memzero(tree, sizeof(*tree));
    return FNOMEM_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}

void vxlmutbt_free(vxlmutbt_t *tree, vxlocot_lpid_t n) {
  if (tree == nullptr) return;
  for (vxlocot_lpid_t i = 0; i < n; i++) {
    free_pages(tree[i].root_pg_vxlmutbt);
    tree[i].root_pg_vxlmutbt = nullptr;
  }
  // The trees of one array share the comparison argument.
  if (n > 0 && tree[0].free_fp_vxlmutbt != nullptr) {
    tree[0].free_fp_vxlmutbt(tree[0].arg_fp_vxlmutbt);
  }
  vxlmrtm_free(tree);
}

vxlmutbt_pair vxlmutbt_lower_bound(vxlmutbt_t *tree, void *key, vxlmutbt_iter *iter) {
  iter->tree_vxlmutbt_iter = tree;
  iter->off_pg_vxlmutbt_iter = -1;
  vxlmutbt_pg *pg = tree->root_pg_vxlmutbt;
  for (;;) {
    vxlmutbt_pair p = vxlmutbt__pg_lower_bound(tree, pg, key, iter);
    if (pg->leaf_vxlmutbt_pg) return p;
    if (p.pay_vxlmutbt_pair == nullptr) return kNoPair;  // an empty inner page: never kept
    pg = static_cast<vxlmutbt_pg *>(p.pay_vxlmutbt_pair);
  }
}

vxlmutbt_pair vxlmutbt_get(vxlmutbt_t *tree, void *key) {
  vxlmutbt_iter it;
  vxlmutbt_pair p = vxlmutbt_lower_bound(tree, key, &it);
  if (p.key_vxlmutbt_pair == nullptr || cmp(tree, key, p.key_vxlmutbt_pair) != 0) return kNoPair;
  return p;
}

vxlocot_ret_t vxlmutbt_put(vxlmutbt_t *tree, vxlmutbt_pair new_pair, vxlmutbt_pair *orig) {
  vxlmutbt_iter it;
  vxlmutbt_pair p = vxlmutbt_lower_bound(tree, new_pair.key_vxlmutbt_pair, &it);
  vxlmutbt_pg *leaf = it.pg_vxlmutbt_iter;
  if (p.key_vxlmutbt_pair != nullptr &&
      cmp(tree, new_pair.key_vxlmutbt_pair, p.key_vxlmutbt_pair) == 0) {
    leaf->payloads_vxlmutbt_pg[it.off_pg_vxlmutbt_iter] = new_pair.pay_vxlmutbt_pair;
    if (orig != nullptr) *orig = p;
    return OK_VXLOCOT_RET;
  }
  vxlmutbt_pg *spares = nullptr;
  if (reserve_spares(tree, leaf, &spares) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "B+tree insert: out of memory for a page split");
    if (orig != nullptr) *orig = kNoPair;
    return FNOMEM_VXLOCOT_RET;
  }
  ub4 pos = p.key_vxlmutbt_pair == nullptr ? 0 : static_cast<ub4>(it.off_pg_vxlmutbt_iter + 1);
  vxlmutbt__pg_insert(tree, leaf, pos, new_pair.key_vxlmutbt_pair, new_pair.pay_vxlmutbt_pair,
                      &spares);
  free_spares(spares);
  if (orig != nullptr) *orig = kNoPair;
  return OK_VXLOCOT_RET;
}

vxlmutbt_pair vxlmutbt_rem(vxlmutbt_t *tree, void *key) {
  vxlmutbt_iter it;
  vxlmutbt_pair p = vxlmutbt_lower_bound(tree, key, &it);
  if (p.key_vxlmutbt_pair == nullptr || cmp(tree, key, p.key_vxlmutbt_pair) != 0) return kNoPair;
  void *pay = p.pay_vxlmutbt_pair;
  vxlmutbt__pg_rem(tree, it.pg_vxlmutbt_iter, static_cast<ub4>(it.off_pg_vxlmutbt_iter));
  return {key, pay};
}

// ---- Iteration ----

vxlmutbt_pair vxlmutbt_iter_init(vxlmutbt_t *tree, vxlmutbt_iter *iter) {
  vxlmutbt_pg *pg = tree->root_pg_vxlmutbt;
  while (!pg->leaf_vxlmutbt_pg) pg = child_at(pg, 0);
  iter->tree_vxlmutbt_iter = tree;
  iter->pg_vxlmutbt_iter = pg;
  if (pg->no_el_vxlmutbt_pg == 0) {
    iter->off_pg_vxlmutbt_iter = -1;
    return kNoPair;
  }
  iter->off_pg_vxlmutbt_iter = 0;
  return {key_at(tree, pg, 0), pg->payloads_vxlmutbt_pg[0]};
}

vxlmutbt_pair vxlmutbt_iter_next(vxlmutbt_t *tree, vxlmutbt_iter *iter) {
  vxlmutbt_pg *pg = iter->pg_vxlmutbt_iter;
  ub4 off = static_cast<ub4>(iter->off_pg_vxlmutbt_iter + 1);
  while (off >= pg->no_el_vxlmutbt_pg) {
    if (pg->next_pg_vxlmutbt_pg == nullptr) return kNoPair;  // stays on the last element
    pg = pg->next_pg_vxlmutbt_pg;
    off = 0;
  }
  iter->pg_vxlmutbt_iter = pg;
  iter->off_pg_vxlmutbt_iter = static_cast<sb4>(off);
  return {key_at(tree, pg, off), pg->payloads_vxlmutbt_pg[off]};
}

vxlmutbt_pair vxlmutbt_iter_prev(vxlmutbt_t *tree, vxlmutbt_iter *iter) {
  vxlmutbt_pg *pg = iter->pg_vxlmutbt_iter;
  sb4 off = iter->off_pg_vxlmutbt_iter - 1;
  while (off < 0) {
    if (pg->prev_pg_vxlmutbt_pg == nullptr) {
      iter->pg_vxlmutbt_iter = pg;
      iter->off_pg_vxlmutbt_iter = -1;
      return kNoPair;
    }
    pg = pg->prev_pg_vxlmutbt_pg;
    off = static_cast<sb4>(pg->no_el_vxlmutbt_pg) - 1;
  }
  iter->pg_vxlmutbt_iter = pg;
  iter->off_pg_vxlmutbt_iter = off;
  return {key_at(tree, pg, static_cast<ub4>(off)), pg->payloads_vxlmutbt_pg[off]};
}

void vxlmutbt_iter_update_key(vxlmutbt_t *tree, vxlmutbt_iter *iter, ub1 *new_key) {
  vxlmutbt_pg *pg = iter->pg_vxlmutbt_iter;
  sb4 off = iter->off_pg_vxlmutbt_iter;
  if (pg == nullptr || off < 0 || static_cast<ub4>(off) >= pg->no_el_vxlmutbt_pg) return;
  vxlmutbt__pg_update_key(tree, pg, key_at(tree, pg, static_cast<ub4>(off)), new_key);
}

// ---- Default comparison ----

sb1 vxlmutbt_def_cmp_fp(void *l, void *r, void *arg) {
  const vxlmutbt_arg *a = static_cast<const vxlmutbt_arg *>(arg);
  ub1 *lp = static_cast<ub1 *>(l);
  ub1 *rp = static_cast<ub1 *>(r);
  for (ub4 i = 0; i < a->n_parts; i++) {
    sb1 c = a->p_args[i].cmp_fp_vxlmutbt_parg(lp, rp);
    if (c != 0) return c;
    lp += a->p_args[i].size;
    rp += a->p_args[i].size;
  }
  return 0;
}

void vxlmutbt_def_free_fp(void *d) {
  vxlmrtm_free(d);
}

// ---- Invariant check ----

namespace {

struct CheckCtx {
  const vxlmutbt_t *tree;
  ub4 cap;
  ub4 leaf_depth;  // 0: no leaf seen yet
};

// A debugging aid: the finding goes to standard error whatever the log is set to.
#define VXLMUTBT_FAIL(...)                           \
  do {                                               \
    fprintf(stderr, "vxlmutbt check: " __VA_ARGS__); \
    fputc('\n', stderr);                             \
    return FUNKNOWN_VXLOCOT_RET;                     \
  } while (0)

// pg is child idx of its parent (or the root when parent is null); its keys
// must lie in [lo, hi), a null bound being open.
vxlocot_ret_t check_page(CheckCtx *ctx, const vxlmutbt_pg *pg, const vxlmutbt_pg *parent, ub4 idx,
                         const void *lo, const void *hi, ub4 depth) {
  const vxlmutbt_t *tree = ctx->tree;
  ub4 n = pg->no_el_vxlmutbt_pg;
  if (pg->parent_pg_vxlmutbt_pg != parent) VXLMUTBT_FAIL("page %p: wrong parent", (void *)pg);
  if (n > ctx->cap) VXLMUTBT_FAIL("page %p: %u elements over %u", (void *)pg, n, ctx->cap);
  if (parent != nullptr && n == 0) VXLMUTBT_FAIL("page %p: empty non-root page", (void *)pg);
  if (parent == nullptr && !pg->leaf_vxlmutbt_pg && n < 2) {
    VXLMUTBT_FAIL("inner root %p with %u children", (void *)pg, n);
  }

  // Level neighbours as the parents' order implies them.
  const vxlmutbt_pg *exp_prev = nullptr;
  const vxlmutbt_pg *exp_next = nullptr;
  if (parent != nullptr) {
    if (idx > 0) {
      exp_prev = child_at(parent, idx - 1);
    } else if (parent->prev_pg_vxlmutbt_pg != nullptr) {
      const vxlmutbt_pg *pp = parent->prev_pg_vxlmutbt_pg;
      exp_prev = pp->no_el_vxlmutbt_pg > 0 ? child_at(pp, pp->no_el_vxlmutbt_pg - 1) : nullptr;
    }
    if (idx + 1 < parent->no_el_vxlmutbt_pg) {
      exp_next = child_at(parent, idx + 1);
    } else if (parent->next_pg_vxlmutbt_pg != nullptr) {
      const vxlmutbt_pg *pn = parent->next_pg_vxlmutbt_pg;
      exp_next = pn->no_el_vxlmutbt_pg > 0 ? child_at(pn, 0) : nullptr;
    }
  }
  if (pg->prev_pg_vxlmutbt_pg != exp_prev) VXLMUTBT_FAIL("page %p: wrong prev", (void *)pg);
  if (pg->next_pg_vxlmutbt_pg != exp_next) VXLMUTBT_FAIL("page %p: wrong next", (void *)pg);

  for (ub4 i = 0; i < n; i++) {
    const ub1 *k = key_at(tree, pg, i);
    if (i > 0 && cmp(tree, key_at(tree, pg, i - 1), k) >= 0) {
      VXLMUTBT_FAIL("page %p: keys %u and %u not ascending", (void *)pg, i - 1, i);
    }
    if (lo != nullptr && cmp(tree, k, lo) < 0) {
      VXLMUTBT_FAIL("page %p: key %u below its separator", (void *)pg, i);
    }
    if (hi != nullptr && cmp(tree, k, hi) >= 0) {
      VXLMUTBT_FAIL("page %p: key %u not below the next separator", (void *)pg, i);
    }
  }

  if (pg->leaf_vxlmutbt_pg) {
    if (ctx->leaf_depth == 0) ctx->leaf_depth = depth;
    if (ctx->leaf_depth != depth)
      VXLMUTBT_FAIL("leaf %p at depth %u, not %u", (void *)pg, depth, ctx->leaf_depth);
    return OK_VXLOCOT_RET;
  }
  for (ub4 i = 0; i < n; i++) {
    const vxlmutbt_pg *child = child_at(pg, i);
    if (child == nullptr) VXLMUTBT_FAIL("page %p: null child %u", (void *)pg, i);
    const void *chi = i + 1 < n ? key_at(tree, pg, i + 1) : hi;
    vxlocot_ret_t rc = check_page(ctx, child, pg, i, key_at(tree, pg, i), chi, depth + 1);
    if (rc != OK_VXLOCOT_RET) return rc;
  }
  return OK_VXLOCOT_RET;
}

#undef VXLMUTBT_FAIL

}  // namespace

vxlocot_ret_t vxlmutbt_check(const vxlmutbt_t *tree) {
  if (tree->root_pg_vxlmutbt == nullptr) {
    fprintf(stderr, "vxlmutbt check: no root page\n");
    return FUNKNOWN_VXLOCOT_RET;
  }
  CheckCtx ctx = {tree, vxlmutbt__elppage(tree->key_sz_vxlmutbt), 0};
  return check_page(&ctx, tree->root_pg_vxlmutbt, nullptr, 0, nullptr, nullptr, 1);
}

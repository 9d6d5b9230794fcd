#include "colstore/store/column_runs.h"

#include <cstdlib>
#include <cstring>

#include "base/frame_heap.h"
#include "base/logging.h"
#include "base/memory.h"

namespace {

constexpr ub8 kPieceAlign = 64;
// The run's reference count sits in front of its data, a cache line of its own.
constexpr ub8 kRunHead = 64;
constexpr ub8 kRunBytes = kFrameHeapBlockBytes;

ub8 up(ub8 n) {
  return (n + kPieceAlign - 1) & ~(kPieceAlign - 1);
}

struct Run {
  ub4 refs;  // chunks holding data in the run; atomic once the table is published
};

ub1 *run_data(Run *r) {
  return reinterpret_cast<ub1 *>(r) + kRunHead;
}

// What a moved chunk's allocation record keeps as its context, in the chunk's metadata arena.
struct Held {
  ub4 nrun;
  Run *runs[];  // one per column with data
};

void release_runs(void *, void *ctx, vxlodl_cnk_ainf_t *ainf) {
  // Once per chunk: the record forgets its release before the runs can go.
  ainf->free_fp_vxlodl_cnk_ainf = nullptr;
  auto *h = static_cast<Held *>(ctx);
  for (ub4 i = 0; i < h->nrun; i++) {
    if (__atomic_sub_fetch(&h->runs[i]->refs, 1u, __ATOMIC_ACQ_REL) == 0) vxlmrtm_free(h->runs[i]);
  }
}

// A chunk read in place from its packet: network record with a release, every vector with its
// stack, every buffer and length array present. Anything else stays where it is.
bool movable(const vxlodl_cnk *cnk) {
  const vxlodl_cnk_ainf_t *ainf = cnk->ainf_vxlodl_cnk;
  if (ainf == nullptr || ainf->type_vxlodl_cnk_ainf != NW_VXLODL_CNK_ALLOCT ||
      ainf->free_fp_vxlodl_cnk_ainf == nullptr || ainf->free_fp_vxlodl_cnk_ainf == release_runs ||
      ainf->metalloc_vxlodl_cnk_ainf == nullptr)
    return false;
  for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    if (vec == nullptr || vec->estack_vxlodl_vec == nullptr) return false;
    const vxlotp_ehs *ehs = vec->estack_vxlodl_vec;
    for (ub2 j = 0; j < ehs->nenc_vxlotp_ehs; j++) {
      const vxlotp_eh *eh = ehs->encs_vxlotp_ehs[j];
      if (eh == nullptr) return false;
      if (eh->type_vxlotp_eh != VXLOTP_ETYPE_VAR) continue;
      const auto *veh = reinterpret_cast<const vxlotp_eh_var *>(eh);
      if (veh->nbuf_vxlotp_eh_var > VXLOTP_VAR_LEN_VB_MAX) return false;
      for (ub4 k = 0; k < veh->nbuf_vxlotp_eh_var; k++)
        if (veh->vbs_vxlotp_eh_var[k] == nullptr) return false;
    }
    for (ub4 i = 0; i < vec->nbuf_vxlodl_vec; i++)
      if (vxlodl_vec_get_buf(vec, i)->data_vxlodl_vb == nullptr) return false;
  }
  return true;
}

// Bytes one vector's data takes in a run: the length arrays of its VAR headers, then its value
// buffers one after the other as in the packet, each piece starting 64-byte aligned.
ub8 vec_bytes(const vxlodl_vec *vec) {
  ub8 n = 0;
  const vxlotp_ehs *ehs = vec->estack_vxlodl_vec;
  for (ub2 j = 0; j < ehs->nenc_vxlotp_ehs; j++) {
    const vxlotp_eh *eh = ehs->encs_vxlotp_ehs[j];
    if (eh->type_vxlotp_eh != VXLOTP_ETYPE_VAR) continue;
    const auto *veh = reinterpret_cast<const vxlotp_eh_var *>(eh);
    n += veh->nbuf_vxlotp_eh_var * up(veh->vbsize_vxlotp_eh_var);
  }
  return n + up(static_cast<ub8>(vec->nbuf_vxlodl_vec) * vec->vb_size_vxlodl_vec);
}

// Copies the vector's data to out (vec_bytes of room) and points the vector there.
void move_vec(vxlodl_vec *vec, ub1 *out) {
  vxlotp_ehs *ehs = vec->estack_vxlodl_vec;
  for (ub2 j = 0; j < ehs->nenc_vxlotp_ehs; j++) {
    vxlotp_eh *eh = ehs->encs_vxlotp_ehs[j];
    if (eh->type_vxlotp_eh != VXLOTP_ETYPE_VAR) continue;
    auto *veh = reinterpret_cast<vxlotp_eh_var *>(eh);
    for (ub4 k = 0; k < veh->nbuf_vxlotp_eh_var; k++) {
      memcpy(out, veh->vbs_vxlotp_eh_var[k], veh->vbsize_vxlotp_eh_var);
      veh->vbs_vxlotp_eh_var[k] = out;
      out += up(veh->vbsize_vxlotp_eh_var);
    }
  }
  const ub4 vb = vec->vb_size_vxlodl_vec;
  for (ub4 i = 0; i < vec->nbuf_vxlodl_vec; i++, out += vb) {
    vxlodl_vb *b = vxlodl_vec_get_buf(vec, i);
    memcpy(out, b->data_vxlodl_vb, vb);
    b->data_vxlodl_vb = out;
  }
}

// A run of at least need bytes of data: from the keep heap, where received chunks live, while
// it has room, else from the C heap.
Run *new_run(ub8 need) {
  const ub8 bytes = kRunHead + need;
  void *p = vxlmrtm_frame_heap_alloc(VXLMRTM_FRAME_HEAP_KEEP, bytes);
  if (p == nullptr) p = vxlmrtm_malloc_aligned(bytes, kPieceAlign);
  if (p == nullptr) return nullptr;
  auto *r = static_cast<Run *>(p);
  r->refs = 0;
  return r;
}

// The run being filled for one column of one partition, and the bytes its chunks still need.
struct Fill {
  Run *run;
  ub8 used, cap;
  ub8 left;
};

struct Item {
  vxlodl_cnk *cnk;
  ub4 part;  // index of its partition
  Held *held;
};

int by_packet(const void *a, const void *b) {
  const auto pa = reinterpret_cast<uintptr_t>(
      static_cast<const Item *>(a)->cnk->ainf_vxlodl_cnk->base_vxlodl_cnk_ainf);
  const auto pb = reinterpret_cast<uintptr_t>(
      static_cast<const Item *>(b)->cnk->ainf_vxlodl_cnk->base_vxlodl_cnk_ainf);
  return pa < pb ? -1 : pa > pb ? 1 : 0;
}

// Calls each(chunk, partition index) for every chunk of rel; the partition count.
template <typename Each>
ub4 walk(vxlmdl_rel *rel, Each each) {
  vxlmdl_rel_iter it;
  if (vxlmdl_rel_iter_setup(rel, &it) != OK_VXLOCOT_RET) return 0;
  ub4 nparts = 0;
  vxlmdl_part *part = nullptr;
  while (vxlmdl_rel_iter_next(&it, &part) == OK_VXLOCOT_RET && part != nullptr) {
    vxlmdl_part_iter pit;
    vxlmdl_part_iter_setup(part, &pit);
    vxlodl_cnk *cnk = nullptr;
    while (vxlmdl_part_iter_next(&pit, &cnk) == OK_VXLOCOT_RET && cnk != nullptr) each(cnk, nparts);
    nparts++;
  }
  return nparts;
}

}  // namespace

vxlocot_ret_t vxlmdl_rel_gather_columns(vxlmdl_rel *rel) {
  ub8 n = 0;
  ub4 ncols = 0;
  const ub4 nparts = walk(rel, [&](vxlodl_cnk *cnk, ub4) {
    if (!movable(cnk)) return;
    n++;
    if (cnk->nvec_vxlodl_cnk > ncols) ncols = cnk->nvec_vxlodl_cnk;
  });
  if (n == 0 || ncols == 0) return OK_VXLOCOT_RET;
  auto *items = static_cast<Item *>(vxlmrtm_calloc(n, sizeof(Item)));
  auto *fills = static_cast<Fill *>(vxlmrtm_calloc(static_cast<ub8>(nparts) * ncols, sizeof(Fill)));
  if (items == nullptr || fills == nullptr) {
    vxlmrtm_free(items);
    vxlmrtm_free(fills);
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                "Table %u keeps its chunks in their packets: no memory to gather its columns",
                rel->oid_vxlmdl_rel);
    return FNOMEM_VXLOCOT_RET;
  }
  // The release records come first: a chunk without one stays in its packet and needs no run.
  ub8 k = 0;
  walk(rel, [&](vxlodl_cnk *cnk, ub4 part) {
    if (k == n || !movable(cnk)) return;
    void *h = nullptr;
    if (vxlodlma_alloc(&h, sizeof(Held) + sizeof(Run *) * cnk->nvec_vxlodl_cnk,
                       cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf, FALSE) != OK_VXLOCOT_RET)
      return;
    items[k++] = Item{cnk, part, static_cast<Held *>(h)};
    for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk; v++)
      fills[static_cast<ub8>(part) * ncols + v].left += vec_bytes(cnk->vecs_vxlodl_cnk[v]);
  });
  qsort(items, k, sizeof(Item), by_packet);
  vxlocot_ret_t rc = k == n ? OK_VXLOCOT_RET : FNOMEM_VXLOCOT_RET;
  for (ub8 i = 0; i < k && rc == OK_VXLOCOT_RET; i++) {
    vxlodl_cnk *cnk = items[i].cnk;
    Fill *f = fills + static_cast<ub8>(items[i].part) * ncols;
    // Every run the chunk needs is had before anything of it moves.
    for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk && rc == OK_VXLOCOT_RET; v++) {
      const ub8 need = vec_bytes(cnk->vecs_vxlodl_cnk[v]);
      if (need == 0 || (f[v].run != nullptr && f[v].used + need <= f[v].cap)) continue;
      ub8 cap = f[v].left < kRunBytes - kRunHead ? f[v].left : kRunBytes - kRunHead;
      if (cap < need) cap = need;
      Run *r = new_run(cap);
      if (r == nullptr) {
        rc = FNOMEM_VXLOCOT_RET;
        break;
      }
      f[v] = Fill{r, 0, cap, f[v].left};
    }
    if (rc != OK_VXLOCOT_RET) break;
    Held *held = items[i].held;
    held->nrun = 0;
    for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
      vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
      const ub8 need = vec_bytes(vec);
      if (need == 0) continue;
      move_vec(vec, run_data(f[v].run) + f[v].used);
      f[v].used += need;
      f[v].left -= need;
      f[v].run->refs++;
      held->runs[held->nrun++] = f[v].run;
      if (cnk->col_start_vxlodl_cnk != nullptr && vec->nbuf_vxlodl_vec > 0)
        cnk->col_start_vxlodl_cnk[v] = vxlodl_vec_get_buf(vec, 0)->data_vxlodl_vb;
    }
    vxlodl_cnk_ainf_t *ainf = cnk->ainf_vxlodl_cnk;
    ainf->free_fp_vxlodl_cnk_ainf(ainf->base_vxlodl_cnk_ainf, ainf->ctx_vxlodl_cnk_ainf, ainf);
    ainf->free_fp_vxlodl_cnk_ainf = release_runs;
    ainf->base_vxlodl_cnk_ainf = nullptr;
    ainf->ctx_vxlodl_cnk_ainf = held;
  }
  // A run no chunk took (its first chunk found no room in another column's) goes again.
  for (ub8 i = 0; i < static_cast<ub8>(nparts) * ncols; i++)
    if (fills[i].run != nullptr && fills[i].run->refs == 0) vxlmrtm_free(fills[i].run);
  vxlmrtm_free(items);
  vxlmrtm_free(fills);
  if (rc != OK_VXLOCOT_RET)
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                "Table %u keeps some chunks in their packets: no memory to gather its columns",
                rel->oid_vxlmdl_rel);
  return rc;
}

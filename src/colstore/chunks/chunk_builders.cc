#include "colstore/chunks/chunk_builders.h"

#include <cstdint>
#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "control/network_send.h"
#include "runtime/data_layer_arena.h"
#include "runtime/panic.h"

namespace {

ub8 align_up(ub8 n, ub8 a) {
  return (n + a - 1) / a * a;
}

ub1 *ncnk_bytes(vxlodl_ncnk *ncnk) {
  return reinterpret_cast<ub1 *>(ncnk);
}

// Bytes behind the metadata that buffers may use: every vector of a built
// chunk has the same buffer size.
ub8 data_room(vxlodl_ncnk *ncnk) {
  if (ncnk->nvec_vxlodl_ncnk == 0) return 0;
  return static_cast<ub8>(ncnk->max_nvbuf_vxlodl_ncnk) *
         vxlodl_ncnk_get_nvec(ncnk, 0)->vb_size_vxlodl_nvec;
}

// The next buffer behind the metadata, zeroed, or NULL when it would end past the room the chunk
// was built with. Every buffer has the vectors' one size, so the buffers handed out fill
// [metadata end, metadata end + n * size) without a gap: with the metadata cleared at the build,
// every byte vxlmdl_get_nw_pckt puts in the packet was written or cleared (the send buffer
// itself is not cleared).
ub1 *take_buf(vxlodl_ncnk *ncnk, ub8 size) {
  if (ncnk->nvec_vxlodl_ncnk == 0 || size != vxlodl_ncnk_get_nvec(ncnk, 0)->vb_size_vxlodl_nvec)
    return nullptr;
  ub8 off = size * ncnk->nvbuf_vxlodl_ncnk;
  if (ncnk->nvbuf_vxlodl_ncnk >= ncnk->max_nvbuf_vxlodl_ncnk || off + size > data_room(ncnk))
    return nullptr;
  ncnk->nvbuf_vxlodl_ncnk++;
  ub1 *buf = ncnk_bytes(ncnk) + ncnk->meta_size_vxlodl_ncnk + off;
  memset(buf, 0, size);
  return buf;
}

vxlocot_ret_t layout(vxlodl_ncnk *ncnk, vxlotp_ehs **vec_ehs, vxlocot_vid_t ncol,
                     vxlodl_ncnk_vbtype type, ub4 vb_size, ub4 dl_nbuf_size) {
  ub8 head = VXLODL_NCNK_SIZEOF(ncol);
  if (dl_nbuf_size < head) return FNOMEM_VXLOCOT_RET;
  // The send buffer comes uncleared: the head, each vector (vxlmdl_init_nvec_ra) and the padding
  // up to the buffers are cleared here.
  memset(ncnk, 0, head);
  ncnk->cid_vxlodl_ncnk = ncol;  // the column count stands in the chunk-id field
  ncnk->nrow_vxlodl_ncnk = 0;
  ncnk->nvec_vxlodl_ncnk = ncol;
  ub4 meta = vxlodl_nett_hdrsize_calc(ncol, vec_ehs, dl_nbuf_size, vb_size);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Network chunk header size calculated as %d",
              static_cast<int>(meta));
  ncnk->meta_size_vxlodl_ncnk = meta;
  if (meta > dl_nbuf_size) return FNOMEM_VXLOCOT_RET;
  ub4 max_nvbuf = (dl_nbuf_size - meta) / vb_size;
  ncnk->max_nvbuf_vxlodl_ncnk = max_nvbuf;
  ncnk->nvbuf_vxlodl_ncnk = 0;
  ncnk->vbtype_vxlodl_ncnk = type;

  sb8 m = max_nvbuf, v = 0, f = 0, s = 0;
  for (vxlocot_vid_t c = 0; c < ncol; c++) {
    const vxlotp_ehs *ehs = vec_ehs[c];
    if (vxlotp_ehs_top(ehs) == nullptr) return FUNKNOWN_VXLOCOT_RET;
    if (vxlotp_ehs_is_var(ehs)) {
      v++;
    } else {
      f++;
      s += ehs->width_vxlotp_ehs + (vxlotp_ehs_has_nulls(ehs) ? 1 : 0);
    }
  }
  sb8 b = m - 2 * v;
  ub8 cur = head;
  vxlocot_size_t rem = dl_nbuf_size - head;
  for (vxlocot_vid_t c = 0; c < ncol; c++) {
    const vxlotp_ehs *ehs = vec_ehs[c];
    sb8 share;
    if (vxlotp_ehs_is_var(ehs)) {
      share = m - f - 2 * v + 2;
    } else {
      sb8 w = ehs->width_vxlotp_ehs + (vxlotp_ehs_has_nulls(ehs) ? 1 : 0);
      share = s == 0 ? 0 : (s + w * b - 1) / s;
    }
    // Packets too small for a share leave the column without buffers. A vector holds at most
    // VXLODL_VEC_MAX_VB_CNK value buffers, and every reader of the packet refuses one with more:
    // a large packet of small buffers fills that share first and is sent with the rest unused.
    if (share < 0) share = 0;
    if (share > VXLODL_VEC_MAX_VB_CNK) share = VXLODL_VEC_MAX_VB_CNK;
    ncnk->vecs_vxlodl_ncnk[c] = static_cast<ub4>(cur);
    vxlodl_nvec *nv = nullptr;
    vxlocot_ret_t rc = vxlmdl_init_nvec_ra(ncnk_bytes(ncnk), &nv, &rem, c, vec_ehs, type, &cur,
                                           static_cast<ub4>(share), vb_size);
    if (rc != OK_VXLOCOT_RET) return rc;
  }
  ub8 used = align_up(cur, VXLMDL_NCNK_META_ALIGN);
  if (used > dl_nbuf_size) return FNOMEM_VXLOCOT_RET;
  memset(ncnk_bytes(ncnk) + cur, 0, used - cur);
  ncnk->meta_size_vxlodl_ncnk = static_cast<ub4>(used);
  // Buffers never end past the send buffer, whatever the estimate said.
  ub4 fit = static_cast<ub4>((dl_nbuf_size - used) / vb_size);
  if (fit < ncnk->max_nvbuf_vxlodl_ncnk) ncnk->max_nvbuf_vxlodl_ncnk = fit;
  return OK_VXLOCOT_RET;
}

}  // namespace

// ---- Chunks in memory ----

vxlocot_ret_t vxlmdl_cnk_create(vxlodl_cnk **cnk, vxlocot_cid_t cid, vxlocot_vid_t nvec,
                                vxlodlma_t *ubsa) {
  *cnk = nullptr;
  vxlmrtms_dlub_t *arena = nullptr;
  if (vxlmrtms_dlub_create(&arena, VXLMDL_CNK_META_UNIT_SIZE) != OK_VXLOCOT_RET)
    return FNOMEM_VXLOCOT_RET;
  vxlmrtms_dlub_init(arena, ubsa);
  vxlodl_cnk_ainf_t *ainf = nullptr;
  vxlodl_cnk *c = nullptr;
  if (vxlodl_cnk_ainf_dense_create(&ainf, ubsa) != OK_VXLOCOT_RET ||
      vxlodl_cnk_create(&c, cid, nvec, ainf, ubsa) != OK_VXLOCOT_RET) {
    vxlmrtms_dlub_release(arena);
    return FNOMEM_VXLOCOT_RET;
  }
  c->ehs_vxlodl_cnk = nullptr;
  *cnk = c;
  return OK_VXLOCOT_RET;
}

void vxlmdl_get_cnk_metalloc(vxlodl_cnk *cnk, vxlodlma_t **sa) {
  *sa = cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf;
}

void vxlmdl_cnk_use_relation_heap(vxlodl_cnk *cnk) {
  vxlodlma_t *sa = cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf;
  if (sa->alloc_vxlodlma == vxlmrtms_dlub_alloc) sa->alloc_vxlodlma = vxlmrtms_dlub_alloc_relation;
}

void vxlmdl_cnk_alloc_destroy(vxlodl_cnk *cnk) {
  vxlodl_cnk_ainf_t *ainf = cnk->ainf_vxlodl_cnk;
  if (ainf->type_vxlodl_cnk_ainf != SPARSE_VXLODL_CNK_ALLOCT)
    vxlodlma_destroy(ainf->metalloc_vxlodl_cnk_ainf);
}

void *vxlmdl_cnk_get_new_la_buf(vxlodl_cnk *, vxlotp_eh_var *veh, vxlodlma_t *sa, ub4 *bufx) {
  ub2 n = veh->nbuf_vxlotp_eh_var;
  if (n >= VXLOTP_VAR_LEN_VB_MAX) return nullptr;
  void *buf = nullptr;
  if (vxlodlma_alloc(&buf, veh->vbsize_vxlotp_eh_var, sa, TRUE) != OK_VXLOCOT_RET) return nullptr;
  veh->vbs_vxlotp_eh_var[n] = buf;
  veh->nbuf_vxlotp_eh_var = static_cast<ub2>(n + 1);
  if (bufx != nullptr) *bufx = n;
  return buf;
}

// ---- Network chunks ----

vxlocot_ret_t vxlmdl_ncnk_create(vxlodl_ncnk **ncnk, vxlotp_ehs **vec_ehs, vxlocot_vid_t ncol,
                                 ub4 header_sz, vxlodl_ncnk_vbtype ncnk_type, ub4 vb_size,
                                 ub4 dl_nbuf_size) {
  *ncnk = nullptr;
  // The chunk's ub4 and pointer fields need 8-byte alignment behind the headers.
  if (header_sz < VXLMDL_NCNK_PTRS_SIZE || header_sz % 8 != 0 || vb_size == 0)
    return ERANGE_VXLOCOT_RET;
  ub8 total = static_cast<ub8>(header_sz) + dl_nbuf_size;
  if (total > UINT32_MAX) return FNOMEM_VXLOCOT_RET;
  void *pkt = nullptr, *payload = nullptr;
  // Up to 512 KiB of which a small answer sends a few KiB: only what is sent is cleared, the
  // headers' bytes in front here, the rest by layout and take_buf.
  vxlmrtnw_get_uncleared_snd_buf(static_cast<ub4>(total), &pkt, &payload);
  if (payload == nullptr) return FNOMEM_VXLOCOT_RET;
  memset(pkt, 0,
         static_cast<size_t>(static_cast<ub1 *>(payload) - static_cast<ub1 *>(pkt)) + header_sz);
  ub1 *start = static_cast<ub1 *>(payload) + header_sz;
  memcpy(start - VXLMDL_NCNK_PTRS_SIZE, &payload, sizeof(void *));
  memcpy(start - sizeof(void *), &pkt, sizeof(void *));
  auto *c = reinterpret_cast<vxlodl_ncnk *>(start);
  vxlocot_ret_t rc = layout(c, vec_ehs, ncol, ncnk_type, vb_size, dl_nbuf_size);
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free_nw(pkt);
    return rc;
  }
  *ncnk = c;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdl_init_nvec_ra(ub1 *ser_buf, vxlodl_nvec **nvecp, vxlocot_size_t *buf_rem,
                                  vxlocot_vid_t col_id, vxlotp_ehs **vec_ehs, vxlodl_ncnk_vbtype,
                                  ub8 *cur_offset, ub4 nbufs, ub4 vb_size) {
  const vxlotp_ehs *ehs = vec_ehs[col_id];
  ub2 nenc = ehs->nenc_vxlotp_ehs;
  if (nbufs > UINT16_MAX) return FNOMEM_VXLOCOT_RET;
  ub8 hdr_bytes = 0;
  for (ub2 e = 0; e < nenc; e++) {
    if (ehs->encs_vxlotp_ehs[e] == nullptr) return FUNKNOWN_VXLOCOT_RET;
    ub4 sz = vxlodl_get_enchdr_size(ehs->encs_vxlotp_ehs[e]->type_vxlotp_eh);
    if (sz == 0) return FUNKNOWN_VXLOCOT_RET;
    hdr_bytes += VXLODL_ALIGN_NUM_8BYTES(sz);
  }
  ub8 size = VXLODL_NVEC_SIZEOF(nenc, nbufs, hdr_bytes);
  if (size > *buf_rem) return FNOMEM_VXLOCOT_RET;

  auto *nv = reinterpret_cast<vxlodl_nvec *>(ser_buf + *cur_offset);
  memset(nv, 0, size);
  nv->vb_size_vxlodl_nvec = vb_size;
  nv->nenc_vxlodl_nvec = nenc;
  nv->alloc_nbuf_vxlodl_nvec = static_cast<ub2>(nbufs);
  ub8 off = VXLODL_NVEC_ENCHEADERS_OFFSET(nenc);
  for (ub2 e = 0; e < nenc; e++) {
    const vxlotp_eh *eh = ehs->encs_vxlotp_ehs[e];
    ub4 sz = vxlodl_get_enchdr_size(eh->type_vxlotp_eh);
    nv->enc_stack_vxlodl_nvec[e] = static_cast<ub4>(off);
    memcpy(reinterpret_cast<ub1 *>(nv) + off, eh, sz);
    if (eh->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
      // A fresh header: no rows, no length arrays, no addresses of this node.
      vxlotp_eh_var_reset(reinterpret_cast<vxlotp_eh_var *>(reinterpret_cast<ub1 *>(nv) + off));
    }
    off += VXLODL_ALIGN_NUM_8BYTES(sz);
  }
  nv->boff_offset_vxlodl_nvec = static_cast<ub4>(VXLODL_NVEC_BOFFS_OFFSET(nenc, hdr_bytes));
  *cur_offset += size;
  *buf_rem -= size;
  *nvecp = nv;
  return OK_VXLOCOT_RET;
}

void *vxlmdl_ncnk_get_buf(vxlodl_ncnk *ncnk, vxlocot_vid_t col, ub4 bufx) {
  if (col >= ncnk->nvec_vxlodl_ncnk) return nullptr;
  vxlodl_nvec *nv = vxlodl_ncnk_get_nvec(ncnk, col);
  if (bufx >= nv->nbuf_vxlodl_nvec) return nullptr;
  return VXLODL_NVEC_BUFFER(nv, bufx);
}

void *vxlmdl_ncnk_get_new_buf(vxlodl_ncnk *ncnk, vxlocot_vid_t col) {
  if (ncnk->vbtype_vxlodl_ncnk != ROWWISE_VXLODL_NCNK) VXLGRTER_PANIC(VXLGRTER_CODE_SHOULDNOTREACH);
  if (col >= ncnk->nvec_vxlodl_ncnk) return nullptr;
  vxlodl_nvec *nv = vxlodl_ncnk_get_nvec(ncnk, col);
  if (nv->nbuf_vxlodl_nvec >= nv->alloc_nbuf_vxlodl_nvec) return nullptr;
  ub1 *buf = take_buf(ncnk, nv->vb_size_vxlodl_nvec);
  if (buf == nullptr) return nullptr;
  VXLODL_NVEC_BOFFS(nv)[nv->nbuf_vxlodl_nvec] = static_cast<ub4>(buf - reinterpret_cast<ub1 *>(nv));
  nv->nbuf_vxlodl_nvec++;
  return buf;
}

void *vxlmdl_ncnk_get_new_la_buf(vxlodl_ncnk *ncnk, vxlotp_eh_var *veh) {
  if (ncnk->vbtype_vxlodl_ncnk != ROWWISE_VXLODL_NCNK) return nullptr;
  ub2 n = veh->nbuf_vxlotp_eh_var;
  if (n >= VXLOTP_VAR_LEN_VB_MAX) return nullptr;
  ub1 *buf = take_buf(ncnk, veh->vbsize_vxlotp_eh_var);
  if (buf == nullptr) return nullptr;
  veh->vbos_vxlotp_eh_var[n] = static_cast<ub4>(buf - reinterpret_cast<ub1 *>(veh));
  veh->nbuf_vxlotp_eh_var = static_cast<ub2>(n + 1);
  return buf;
}

void vxlmdl_ncnk_set_nrow(vxlodl_ncnk *ncnk, ub4 nrow) {
  ncnk->nrow_vxlodl_ncnk = nrow;
  for (vxlocot_vid_t v = 0; v < ncnk->nvec_vxlodl_ncnk; v++) {
    vxlodl_nvec *nv = vxlodl_ncnk_get_nvec(ncnk, v);
    nv->nprows_vxlodl_nvec = nrow;
    nv->nlrows_vxlodl_nvec = nrow;
  }
}

void vxlmdl_get_nw_pckt(vxlodl_ncnk *ncnk, ub4 nrow, void **pkt, void **payload, ub4 *payload_sz) {
  vxlmdl_ncnk_set_nrow(ncnk, nrow);
  ub8 end = ncnk->meta_size_vxlodl_ncnk;
  for (vxlocot_vid_t v = 0; v < ncnk->nvec_vxlodl_ncnk; v++) {
    vxlodl_nvec *nv = vxlodl_ncnk_get_nvec(ncnk, v);
    end += static_cast<ub8>(nv->nbuf_vxlodl_nvec) * nv->vb_size_vxlodl_nvec;
    if (nv->nenc_vxlodl_nvec > 0) {
      vxlotp_eh *top = vxlodl_nvec_get_enc(nv, 0);
      if (top->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
        auto *veh = reinterpret_cast<vxlotp_eh_var *>(top);
        end += static_cast<ub8>(veh->nbuf_vxlotp_eh_var) * veh->vbsize_vxlotp_eh_var;
      }
    }
  }
  ub1 *start = ncnk_bytes(ncnk);
  memcpy(payload, start - VXLMDL_NCNK_PTRS_SIZE, sizeof(void *));
  memcpy(pkt, start - sizeof(void *), sizeof(void *));
  *payload_sz = static_cast<ub4>(start + end - static_cast<ub1 *>(*pkt) - VXLMDL_NCNK_PTRS_SIZE);
}

#include "qexec/access_v1/v1_write_accessor.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/chunks/chunk_builders.h"
#include "colstore/store/chunk_store_writer.h"
#include "control/control_thread.h"
#include "qexec/access/network_chunk_room.h"
#include "qexec/access/network_write_accessor.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/access_v1/v1_accessor_master.h"
#include "qexec/access_v1/v1_accessor_platform.h"
#include "runtime/message_header.h"
#include "runtime/network_services.h"

namespace {

inline vxlmqxra_write_t *as_write(vxlmqxra_t *ra) {
  return reinterpret_cast<vxlmqxra_write_t *>(ra);
}

int refuse(const char *what, unsigned long long value) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Version-1 write accessor refused: %s (%llu)",
              what, value);
  return RT_ERR_BADPARAM;
}

void write_error(vxlmqxra_t *ra, int error, const char *what, unsigned long long value) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Version-1 write accessor %p: %s (%llu)",
              static_cast<void *>(ra), what, value);
  vxlmqxrm_set_error(ra->master_vxlmqxra_t, error);
}

void *alloc(vxlmrtms_t *a, ub8 size, const char *tag) {
  void *p = a->alloc_aligned_vxlmrtms_t(a, static_cast<ub4>(size == 0 ? 8 : size), 8, tag);
  memset(p, 0, size == 0 ? 8 : size);
  return p;
}

ub4 n_parts(const vxlmqxra_t *ra) {
  return ra->part_ext_vxlmqxra_t.is_enabled ? ra->part_ext_vxlmqxra_t.npart : 1;
}

template <typename F>
void each_wr_col(vxlmqxra_wr_cnk_state_t *st, F f) {
  vxloutl_t *l = &st->wr_col_vxlmqxra_wr_cnk_state_t;
  for (vxloutl_node_t *n = l->head_vxloutl.next_vxloutl_node; n != &l->head_vxloutl;
       n = n->next_vxloutl_node)
    f(static_cast<vxlmqxra_wr_col_t *>(vxloutl__object(l, n)));
}

void *default_new_vbuf(vxlmqxra_wr_cnk_state_t *st, vxlmqxra_wr_col_t *wc) {
  if (st->cnktype_vxlmqxra_wr_cnk_state_t == VXLMQXRA_CHUNK_TYPE_NETWORK)
    return vxlmdl_ncnk_get_new_buf(static_cast<vxlodl_ncnk *>(st->ptr_vxlmqxra_wr_cnk_state_t),
                                   static_cast<vxlocot_vid_t>(wc->colid_vxlmqxra_wr_col_t));
  auto *cnk = static_cast<vxlodl_cnk *>(st->ptr_vxlmqxra_wr_cnk_state_t);
  vxlodlma_t *sa = nullptr;
  vxlmdl_get_cnk_metalloc(cnk, &sa);
  vxlodl_vb *vb = vxlodl_vec_get_new_buf(wc->vec_vxlmqxra_wr_col_t, sa);
  return vb == nullptr ? nullptr : vb->data_vxlodl_vb;
}

// The first value buffer is counted with the chunk; later ones here. All ones when none can be
// had (the caller publishes what the chunk holds and records the error).
ub4 vxlmqxra_wr_cnk_add_vbuf(vxlmqxra_write_t *w, vxlmqxra_wr_cnk_state_t *st,
                             vxlmqxra_wr_col_t *wc) {
  void *buf = w->new_vbuf_vxlmqxra_write_t(st, wc);
  if (buf == nullptr) return ~0u;
  st->nvbufs_vxlmqxra_wr_cnk_state_t++;
  wc->vbuf_id_vxlmqxra_wr_col_t++;
  wc->dram_buf_vxlmqxra_wr_col_t = buf;
  wc->vbuf_limit_vxlmqxra_wr_col_t = static_cast<ub1 *>(buf) + st->vb_vxlmqxra_wr_cnk_state_t;
  return 0;
}

// The next length buffer of a variable-length column, counted with the chunk's buffers. All
// ones when none can be had (a header holds at most VXLOTP_VAR_LEN_VB_MAX).
ub4 vxlmqxra_wr_cnk_add_la_buf(vxlmqxra_write_t *, vxlmqxra_wr_cnk_state_t *st,
                               vxlmqxra_wr_col_t *wc) {
  void *la;
  if (st->cnktype_vxlmqxra_wr_cnk_state_t == VXLMQXRA_CHUNK_TYPE_NETWORK) {
    la = vxlmdl_ncnk_get_new_la_buf(static_cast<vxlodl_ncnk *>(st->ptr_vxlmqxra_wr_cnk_state_t),
                                    wc->veh_vxlmqxra_wr_col_t);
  } else {
    auto *cnk = static_cast<vxlodl_cnk *>(st->ptr_vxlmqxra_wr_cnk_state_t);
    vxlodlma_t *sa = nullptr;
    vxlmdl_get_cnk_metalloc(cnk, &sa);
    la = vxlmdl_cnk_get_new_la_buf(cnk, wc->veh_vxlmqxra_wr_col_t, sa, nullptr);
  }
  if (la == nullptr) return ~0u;
  st->nvbufs_vxlmqxra_wr_cnk_state_t++;
  wc->la_buf_vxlmqxra_wr_col_t = static_cast<ub1 *>(la);
  wc->la_limit_vxlmqxra_wr_col_t =
      static_cast<ub1 *>(la) + wc->veh_vxlmqxra_wr_col_t->vbsize_vxlotp_eh_var;
  return 0;
}

// Length buffers a variable-length column needs beyond its current ones for n more rows.
ub8 la_extra_bufs(const vxlmqxra_wr_col_t *wc, ub4 n) {
  const ub4 lw = wc->veh_vxlmqxra_wr_col_t->lawidth_vxlotp_eh_var;
  const ub8 slots =
      static_cast<ub8>(wc->la_limit_vxlmqxra_wr_col_t - wc->la_buf_vxlmqxra_wr_col_t) / lw;
  const ub8 per = wc->veh_vxlmqxra_wr_col_t->vbsize_vxlotp_eh_var / lw;
  return n > slots && per > 0 ? (n - slots + per - 1) / per : 0;
}

// Buffers a variable-length column needs beyond its current ones for n rows of lengths la (a
// NULL's all-ones length takes no bytes): value buffers replayed row by row, since a value
// that does not fit the rest of a buffer starts the next one, and length buffers. All ones
// when a value is longer than a whole value buffer.
ub8 var_extra_bufs(const vxlmqxra_wr_col_t *wc, const ub1 *la, ub4 n, ub8 vb) {
  const ub4 lw = wc->veh_vxlmqxra_wr_col_t->lawidth_vxlotp_eh_var;
  ub8 room = static_cast<ub8>(static_cast<ub1 *>(wc->vbuf_limit_vxlmqxra_wr_col_t) -
                              static_cast<ub1 *>(wc->dram_buf_vxlmqxra_wr_col_t));
  ub8 extra = 0;
  for (ub4 r = 0; r < n; r++) {
    ub8 len = vxlmqxra2_la_get(la, lw, r);
    if (len == ~0ull) len = 0;
    if (len > vb) return ~0ull;
    if (len > room) {
      extra++;
      room = vb;
    }
    room -= len;
  }
  return extra + la_extra_bufs(wc, n);
}

// Appends n rows of a variable-length column: their lengths to the length buffers, their
// value bytes (src, back to back) to the value buffers. False when a buffer cannot be had.
bool write_var_rows(vxlmqxra_t *ra, vxlmqxra_write_t *w, vxlmqxra_wr_cnk_state_t *st,
                    vxlmqxra_wr_col_t *wc, vxlmqxra_bid_t bid, const ub1 *src, const ub1 *la,
                    ub4 n) {
  const ub4 lw = wc->veh_vxlmqxra_wr_col_t->lawidth_vxlotp_eh_var;
  ub4 done = 0;
  while (done < n) {
    const ub8 slots =
        static_cast<ub8>(wc->la_limit_vxlmqxra_wr_col_t - wc->la_buf_vxlmqxra_wr_col_t) / lw;
    if (slots == 0) {
      if (vxlmqxra_wr_cnk_add_la_buf(w, st, wc) != 0) return false;
      continue;
    }
    const ub8 room = static_cast<ub8>(static_cast<ub1 *>(wc->vbuf_limit_vxlmqxra_wr_col_t) -
                                      static_cast<ub1 *>(wc->dram_buf_vxlmqxra_wr_col_t));
    const ub4 lim = static_cast<ub4>(n - done < slots ? n - done : slots);
    ub4 k = 0;
    ub8 bytes = 0;
    for (; k < lim; k++) {
      ub8 len = vxlmqxra2_la_get(la, lw, done + k);
      if (len == ~0ull) len = 0;
      if (bytes + len > room) break;
      bytes += len;
    }
    if (k == 0) {
      // A fresh buffer takes any value, as the caller checked.
      if (room == st->vb_vxlmqxra_wr_cnk_state_t || vxlmqxra_wr_cnk_add_vbuf(w, st, wc) != 0)
        return false;
      continue;
    }
    memcpy(wc->la_buf_vxlmqxra_wr_col_t, la + static_cast<size_t>(done) * lw,
           static_cast<size_t>(k) * lw);
    wc->la_buf_vxlmqxra_wr_col_t += static_cast<size_t>(k) * lw;
    vxlmqxrm_plat_wr_cnk_data_transfer(ra, wc->dms_desc_vxlmqxra_wr_col_t[bid],
                                       wc->dram_buf_vxlmqxra_wr_col_t, src, bytes, bid);
    wc->dram_buf_vxlmqxra_wr_col_t = static_cast<ub1 *>(wc->dram_buf_vxlmqxra_wr_col_t) + bytes;
    st->sz_vxlmqxra_wr_cnk_state_t += static_cast<ub4>(bytes + static_cast<ub8>(k) * lw);
    src += bytes;
    done += k;
  }
  return true;
}

bool keeps_nulls_here(const vxlmqxra_t *ra, vxlotp_ehs **vec_ehs, const vxlmqxra_info_out_t *info,
                      ub4 v);

// Whether the tile's encodings lay values out as the open chunk's columns do: the same value
// width and, for strings, the same length width; and whether the chunk records the NULLs the
// tile may bring (a chunk with NULL bits takes tiles without NULLs, not the reverse: a host
// flags NULL presence chunk by chunk).
bool same_layout(const vxlmqxra_t *ra, vxlmqxra_wr_cnk_state_t *st,
                 const vxlmqxra_info_out_t *info) {
  vxlotp_ehs **ehs = info->enc_vxlmqxra_info_out_t;
  if (ehs == nullptr) return true;
  ub4 v = 0;
  bool same = true;
  each_wr_col(st, [&](vxlmqxra_wr_col_t *wc) {
    if (!same || !wc->persist_vxlmqxra_wr_col_t) return;
    const ub4 vid = v++;
    const vxlotp_ehs *e = ehs[vid];
    const vxlotp_eh_var *in = vxlotp_ehs_var(e);
    const vxlotp_eh_var *open = wc->veh_vxlmqxra_wr_col_t;
    if ((in == nullptr) != (open == nullptr))
      same = false;
    else if (in != nullptr)
      same = in->lawidth_vxlotp_eh_var == open->lawidth_vxlotp_eh_var &&
             (!in->hdr_vxlotp_eh_var.has_nulls_vxlotp_eh ||
              open->hdr_vxlotp_eh_var.has_nulls_vxlotp_eh);
    else
      same = e == nullptr ||
             (e->width_vxlotp_ehs == wc->col_width_bits_vxlmqxra_column_t &&
              (wc->nullable_vxlmqxra_wr_col_t || !keeps_nulls_here(ra, ehs, info, vid)));
  });
  return same;
}

void free_open_cnk(vxlmqxra_wr_cnk_state_t *st) {
  if (st->ptr_vxlmqxra_wr_cnk_state_t == nullptr) return;
  if (st->cnktype_vxlmqxra_wr_cnk_state_t == VXLMQXRA_CHUNK_TYPE_NETWORK)
    vxlmqxra2_nw_free_cnk(static_cast<vxlodl_ncnk *>(st->ptr_vxlmqxra_wr_cnk_state_t));
  else
    vxlmdl_cs_cnk_free(static_cast<vxlodl_cnk *>(st->ptr_vxlmqxra_wr_cnk_state_t));
  st->ptr_vxlmqxra_wr_cnk_state_t = nullptr;
}

// A copy of a stack, whose top header records NULLs only when keep_nulls: a column whose tiles
// come without NULL bits is written without NULLs (and without a NULL bitmap a reader would
// take from value bytes).
// A variable-length column keeps its flag: its NULLs are all-ones lengths, not bits; its
// header starts with no length buffers, each of vb_size bytes.
vxlotp_ehs *stack_copy(const vxlotp_ehs *e, vxlodlma_t *ma, bool keep_nulls, ub4 vb_size) {
  vxlotp_ehs *copy = nullptr;
  if (vxlotp_ehs_cpy(&copy, e, ma) != OK_VXLOCOT_RET || copy == nullptr) return nullptr;
  if (vxlotp_eh_var *veh = vxlotp_ehs_var(copy)) {
    vxlotp_eh_var_reset(veh);
    veh->vbsize_vxlotp_eh_var = vb_size;
    return copy;
  }
  if (!keep_nulls && vxlotp_ehs_top(copy) != nullptr)
    vxlotp_ehs_top(copy)->has_nulls_vxlotp_eh = FALSE;
  return copy;
}

// A bit vector: one bit a row, forward, no NULLs.
bool is_bit_vector(const vxlotp_ehs *e) {
  const vxlotp_eh *h = e->encs_vxlotp_ehs[0];
  return h->type_vxlotp_eh == VXLOTP_ETYPE_BV && e->width_vxlotp_ehs == 1 &&
         !h->has_nulls_vxlotp_eh;
}

// Whether output column v of the tile comes with NULLs to keep.
bool keeps_nulls(const vxlotp_ehs *e, const vxlmqxra_info_out_t *info, ub4 v) {
  return vxlotp_ehs_has_nulls(e) && info->nulls_vxlmqxra_info_out_t != nullptr &&
         info->nulls_vxlmqxra_info_out_t[v] != nullptr;
}

// Rows of a nullable column of `bytes` bytes a row that one value buffer holds.
ub8 nullable_rows_per_vbuf(ub8 vb, ub8 bytes) {
  return 8 * vb / (8 * bytes + 1);
}

inline bool null_bit(const ub1 *end, ub8 row) {
  return (end[-static_cast<sb8>(row >> 3) - 1] >> (row & 7)) & 1;
}
inline void set_null_bit(ub1 *end, ub8 row, bool is_null) {
  ub1 &byte = end[-static_cast<sb8>(row >> 3) - 1];
  const ub1 mask = static_cast<ub1>(1u << (row & 7));
  byte = is_null ? static_cast<ub1>(byte | mask) : static_cast<ub1>(byte & ~mask);
}

// Bit vectors go to the network only: the chunks of a relation kept here are read in tiles of
// whole values.
bool writable(const vxlotp_ehs *e, bool network) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  if (h == nullptr) return false;
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_VAR) return vxlmqxra2_la_width(e) != 0;
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR) return false;
  if (network && is_bit_vector(e)) return true;
  return e->width_vxlotp_ehs >= 8 && e->width_vxlotp_ehs % 8 == 0 && e->width_vxlotp_ehs <= 256;
}

bool use_network(vxlmqxra_write_t *w, ub8 ppid) {
  if (!w->nw_ra_vxlmqxra_write_t) return false;
  return !(w->op_dest_type_vxlmqxra_write_t == VXLOQC_DEST_VEXAL_UCAST &&
           ppid % w->sdop_vxlmqxra_write_t + 1 == vxlmrtnw_get_clid());
}

// Whether vector v keeps NULL bits. Gathered tiles are compacted in place; their NULL bits would
// no longer match the rows.
bool keeps_nulls_here(const vxlmqxra_t *ra, vxlotp_ehs **vec_ehs, const vxlmqxra_info_out_t *info,
                      ub4 v) {
  const bool gathered = ra->bvgather_ext_vxlmqxra_t.is_enabled;
  return !gathered && vxlotp_ehs_var(vec_ehs[v]) == nullptr && keeps_nulls(vec_ehs[v], info, v);
}

// A network chunk of the output's stacks, in the send buffer.
bool open_network_cnk(vxlmqxra_t *ra, vxlmqxra_wr_cnk_state_t *st, vxlotp_ehs **vec_ehs, ub8 ppid,
                      const vxlmqxra_info_out_t *info) {
  vxlmqxra_write_t *w = as_write(ra);
  const ub4 n = ra->n_persist_cols_vxlmqxra_t;
  const ub4 packet_bytes = w->nbuf_size_vxlmqxra_write_t - VXLMQXRA_NW_HEADER_SIZE;
  std::vector<vxlotp_ehs *> copies(n, nullptr);
  bool ok = true;
  for (ub4 v = 0; v < n; v++) {
    copies[v] = stack_copy(vec_ehs[v], &VXLMRTM_DLCOMMON_CTX,
                           keeps_nulls_here(ra, vec_ehs, info, v), w->vb_size_vxlmqxra_write_t);
    ok = ok && copies[v] != nullptr;
  }
  // The chunk's buffer size from the stacks it is built of; length buffers are of that size.
  const ub4 vb = ok ? vxlmqx_nw_vb_size(copies.data(), n, w->vb_size_vxlmqxra_write_t, packet_bytes)
                    : w->vb_size_vxlmqxra_write_t;
  for (ub4 v = 0; ok && v < n; v++)
    if (vxlotp_eh_var *veh = vxlotp_ehs_var(copies[v])) veh->vbsize_vxlotp_eh_var = vb;
  vxlodl_ncnk *ncnk = nullptr;
  if (ok && (vxlmdl_ncnk_create(&ncnk, copies.data(), static_cast<vxlocot_vid_t>(n),
                                VXLMQXRA_NW_HEADER_SIZE, ROWWISE_VXLODL_NCNK, vb,
                                packet_bytes) != OK_VXLOCOT_RET ||
             ncnk == nullptr))
    ok = false;
  for (ub4 v = 0; v < n; v++)
    if (copies[v] != nullptr) vxlotp_ehs_destroy(copies[v], &VXLMRTM_DLCOMMON_CTX);
  if (!ok) {
    write_error(ra, RT_ERR_MEM, "no network chunk: no send buffer, or the packet is too small",
                ppid);
    return false;
  }
  if (!vxlmqx_nw_cnk_has_room(ncnk, vec_ehs, n, vb, packet_bytes, ra, w->relid_vxlmqxra_write_t,
                              ra->master_vxlmqxra_t->log_source_vxlmqxrm_t)) {
    vxlmqxra2_nw_free_cnk(ncnk);
    vxlmqxrm_set_error(ra->master_vxlmqxra_t, RT_ERR_MEM);
    return false;
  }
  st->cnktype_vxlmqxra_wr_cnk_state_t = VXLMQXRA_CHUNK_TYPE_NETWORK;
  st->ptr_vxlmqxra_wr_cnk_state_t = ncnk;
  st->max_vbufs_vxlmqxra_wr_cnk_state_t = vxlodl_ncnk_get_max_bufs(ncnk);
  st->vb_vxlmqxra_wr_cnk_state_t = vb;
  return true;
}

// A chunk of this node's relation, with a vector of each output stack.
bool open_dram_cnk(vxlmqxra_t *ra, vxlmqxra_wr_cnk_state_t *st, vxlotp_ehs **vec_ehs, ub8 ppid,
                   const vxlmqxra_info_out_t *info) {
  vxlmqxra_write_t *w = as_write(ra);
  const ub4 n = ra->n_persist_cols_vxlmqxra_t;
  ub4 vid = 0;
  if (w->rel_vxlmqxra_write_t == nullptr) {
    write_error(ra, RT_ERR_BADPARAM, "rows kept on this node, but no relation to keep them in",
                ppid);
    return false;
  }
  vxlodl_cnk *cnk = nullptr;
  vxlodlma_t ma;
  if (vxlmdl_cnk_create(&cnk, st->cid_vxlmqxra_wr_cnk_state_t, static_cast<vxlocot_vid_t>(n),
                        &ma) != OK_VXLOCOT_RET ||
      cnk == nullptr) {
    write_error(ra, RT_ERR_MEM, "no memory for a chunk", ppid);
    return false;
  }
  st->cnktype_vxlmqxra_wr_cnk_state_t = VXLMQXRA_CHUNK_TYPE_DRAM;
  st->ptr_vxlmqxra_wr_cnk_state_t = cnk;
  st->max_vbufs_vxlmqxra_wr_cnk_state_t = VXLMQXRA_WRITE_MAX_VBUFS;
  st->vb_vxlmqxra_wr_cnk_state_t = w->vb_size_vxlmqxra_write_t;
  vxlodlma_t *sa = nullptr;
  vxlmdl_get_cnk_metalloc(cnk, &sa);
  bool ok = true;
  each_wr_col(st, [&](vxlmqxra_wr_col_t *wc) {
    if (!ok || !wc->persist_vxlmqxra_wr_col_t) return;
    const vxlotp_ehs *e = vec_ehs[vid];
    vxlodl_vec *vec =
        vxlodl_vec_alloc(e->nenc_vxlotp_ehs, VXLODL_VEC_PP_CNK, w->vb_size_vxlmqxra_write_t, sa);
    vxlotp_ehs *copy = vec != nullptr ? stack_copy(e, sa, keeps_nulls_here(ra, vec_ehs, info, vid),
                                                   w->vb_size_vxlmqxra_write_t)
                                      : nullptr;
    if (copy == nullptr) {
      ok = false;
      return;
    }
    vxlodl_vec_init(vec, e->nenc_vxlotp_ehs);
    vxlodl_vec_set_ehs(vec, copy);
    vxlodl_cnk_set_vec(cnk, vec, static_cast<vxlocot_vid_t>(vid));
    wc->vec_vxlmqxra_wr_col_t = vec;
    vid++;
  });
  if (!ok) {
    free_open_cnk(st);
    write_error(ra, RT_ERR_MEM, "no memory for a chunk's vectors", ppid);
    return false;
  }
  return true;
}

bool cnk_alloc(vxlmqxra_t *ra, vxlmqxra_wr_cnk_state_t *st, vxlotp_ehs **vec_ehs, ub8 ppid,
               const vxlmqxra_info_out_t *info) {
  vxlmqxra_write_t *w = as_write(ra);
  const ub4 n = ra->n_persist_cols_vxlmqxra_t;
  if (vec_ehs == nullptr) {
    write_error(ra, RT_ERR_BADPARAM, "rows committed without encodings", ppid);
    return false;
  }
  const bool network = use_network(w, ppid);
  for (ub4 v = 0; v < n; v++) {
    if (!writable(vec_ehs[v], network)) {
      write_error(ra, RT_ERR_NOTIMPLEMENTED, "an output encoding a version-1 writer cannot produce",
                  v);
      return false;
    }
  }
  if (!(network ? open_network_cnk(ra, st, vec_ehs, ppid, info)
                : open_dram_cnk(ra, st, vec_ehs, ppid, info)))
    return false;
  st->nrows_vxlmqxra_wr_cnk_state_t = 0;
  st->sz_vxlmqxra_wr_cnk_state_t = 0;
  st->nvbufs_vxlmqxra_wr_cnk_state_t = n;
  ub4 vid = 0;
  bool ok = true;
  each_wr_col(st, [&](vxlmqxra_wr_col_t *wc) {
    if (!ok || !wc->persist_vxlmqxra_wr_col_t) return;
    wc->colid_vxlmqxra_wr_col_t = static_cast<ub2>(vid);
    wc->type_vxlmqxra_wr_col_t = VXLMQXRA_COLUMN_TYPE_COL;
    wc->vbuf_id_vxlmqxra_wr_col_t = 0;
    wc->col_width_bits_vxlmqxra_column_t = vec_ehs[vid]->width_vxlotp_ehs;
    wc->nullable_vxlmqxra_wr_col_t = keeps_nulls_here(ra, vec_ehs, info, vid) ? TRUE : FALSE;
    if (st->cnktype_vxlmqxra_wr_cnk_state_t == VXLMQXRA_CHUNK_TYPE_NETWORK)
      wc->vec_vxlmqxra_wr_col_t = nullptr;
    void *buf = w->new_vbuf_vxlmqxra_write_t(st, wc);
    if (buf == nullptr) {
      ok = false;
      return;
    }
    wc->dram_buf_vxlmqxra_wr_col_t = buf;
    wc->vbuf_limit_vxlmqxra_wr_col_t = static_cast<ub1 *>(buf) + st->vb_vxlmqxra_wr_cnk_state_t;
    wc->veh_vxlmqxra_wr_col_t = nullptr;
    wc->la_buf_vxlmqxra_wr_col_t = wc->la_limit_vxlmqxra_wr_col_t = nullptr;
    if (vxlotp_ehs_var(vec_ehs[vid]) != nullptr) {
      // Rows are counted by their lengths; the width names no value size.
      wc->col_width_bits_vxlmqxra_column_t = 8;
      vxlotp_eh *top;
      if (st->cnktype_vxlmqxra_wr_cnk_state_t == VXLMQXRA_CHUNK_TYPE_NETWORK)
        top = vxlodl_nvec_get_enc(
            vxlodl_ncnk_get_nvec(static_cast<vxlodl_ncnk *>(st->ptr_vxlmqxra_wr_cnk_state_t),
                                 static_cast<vxlocot_vid_t>(vid)),
            0);
      else
        top = wc->vec_vxlmqxra_wr_col_t->estack_vxlodl_vec->encs_vxlotp_ehs[0];
      wc->veh_vxlmqxra_wr_col_t = reinterpret_cast<vxlotp_eh_var *>(top);
      if (vxlmqxra_wr_cnk_add_la_buf(w, st, wc) != 0) {
        ok = false;
        return;
      }
    }
    vid++;
  });
  if (!ok) {
    free_open_cnk(st);
    write_error(ra, RT_ERR_MEM, "no value buffer for a new chunk", ppid);
    return false;
  }
  return true;
}

void commit_cnk_def(vxlmqxra_write_t *w, vxlmqxra_wr_cnk_state_t *st, vxlmqxra_info_out_t *info,
                    vxlocot_oid_t, ub8 pid) {
  vxlmqxra_t *ra = &w->base_vxlmqxra_write_t;
  auto *cnk = static_cast<vxlodl_cnk *>(st->ptr_vxlmqxra_wr_cnk_state_t);
  const bool end = info != nullptr &&
                   (info->end_of_data_vxlmqxra_info_out_t || info->end_of_part_vxlmqxra_info_out_t);
  bool ok = true;
  if (ra->mat_gran_ext_vxlmqxra_t.is_enabled &&
      ra->mat_gran_ext_vxlmqxra_t.type == VXLMQXRA_GRANULARITY_PARTITION) {
    if (w->part_vxlmqxra_write_t == nullptr &&
        vxlmdl_part_create(&w->part_vxlmqxra_write_t, ra->master_vxlmqxra_t->cur_pid_vxlmqxrm_t) !=
            OK_VXLOCOT_RET)
      ok = false;
    if (ok) ok = vxlmdl_part_put_cnk(w->part_vxlmqxra_write_t, cnk) == OK_VXLOCOT_RET;
    if (!ok) vxlmdl_cs_cnk_free(cnk);  // not in a partition: nobody else frees it
    if (ok && end) {
      ok = vxlmdl_cswriter_insert_partition(w->rel_vxlmqxra_write_t, w->part_vxlmqxra_write_t) ==
           OK_VXLOCOT_RET;
      w->part_vxlmqxra_write_t = nullptr;
    }
    if (!ok) write_error(ra, RT_ERR_MEM, "a chunk could not be put into its partition", pid);
    return;
  }
  // The granularity is checked at start; a writer without one never gets here.
  if (vxlmdl_cswriter_append_cnk(w->rel_vxlmqxra_write_t, static_cast<vxlocot_pid_t>(pid), cnk) !=
      OK_VXLOCOT_RET) {
    vxlmdl_cs_cnk_free(cnk);
    write_error(ra, RT_ERR_MEM, "a chunk could not be appended", pid);
  }
}

void nw_cnk_commit_def(vxlmqxra_write_t *w, vxlmqxra_wr_cnk_state_t *st, vxlmqxra_info_out_t *info,
                       vxlocot_oid_t relid, ub8 pid) {
  if (st->cnktype_vxlmqxra_wr_cnk_state_t == VXLMQXRA_CHUNK_TYPE_DRAM) {
    commit_cnk_def(w, st, info, relid, pid);
    return;
  }
  auto *ncnk = static_cast<vxlodl_ncnk *>(st->ptr_vxlmqxra_wr_cnk_state_t);
  const char *what = nullptr;
  // Every destination's result counts, the host's included.
  const int rc = vxlmqx_nw_send_ncnk(
      ncnk, st->nrows_vxlmqxra_wr_cnk_state_t, relid, static_cast<vxlocot_pid_t>(pid),
      &w->rqid_vxlmqxra_write_t, w->rdbms_pid_vxlmqxra_write_t, w->sdop_vxlmqxra_write_t,
      w->op_dest_type_vxlmqxra_write_t,
      w->has_rdbms_destaddr_vxlmqxra_write_t ? &w->rdbms_destaddr_vxlmqxra_write_t : nullptr,
      VXLOMSG_MSG_TYPES_QUERY_BCAST, &what);
  if (rc != RT_OK) write_error(&w->base_vxlmqxra_write_t, rc, what, pid);
}

void publish(vxlmqxra_t *ra, vxlmqxra_wr_cnk_state_t *st, vxlmqxra_info_out_t *info, ub8 pid) {
  vxlmqxra_write_t *w = as_write(ra);
  if (st->ptr_vxlmqxra_wr_cnk_state_t == nullptr) return;
  const ub4 nrows = st->nrows_vxlmqxra_wr_cnk_state_t;
  if (nrows == 0) {
    free_open_cnk(st);
    return;
  }
  // Length buffers hold the rows' lengths; the header says how many.
  each_wr_col(st, [&](vxlmqxra_wr_col_t *wc) {
    if (wc->veh_vxlmqxra_wr_col_t != nullptr)
      wc->veh_vxlmqxra_wr_col_t->nprows_vxlotp_eh_var = nrows;
    wc->veh_vxlmqxra_wr_col_t = nullptr;
  });
  if (st->cnktype_vxlmqxra_wr_cnk_state_t == VXLMQXRA_CHUNK_TYPE_DRAM) {
    auto *cnk = static_cast<vxlodl_cnk *>(st->ptr_vxlmqxra_wr_cnk_state_t);
    vxlodl_cnk_set_nrow(cnk, nrows);
    vxlodlma_t *sa = nullptr;
    vxlmdl_get_cnk_metalloc(cnk, &sa);
    bool ok = true;
    for (ub4 v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
      vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
      vec->nprows_vxlodl_vec = vec->nlrows_vxlodl_vec = nrows;
      // Readers find a variable-length column's values in one buffer.
      const vxlotp_eh_var *veh = vxlotp_ehs_var(vec->estack_vxlodl_vec);
      if (ok && veh != nullptr && (vec->nbuf_vxlodl_vec > 1 || veh->nbuf_vxlotp_eh_var > 1))
        ok = vxlmqxra2_write_coalesce_var(cnk, v, sa);
    }
    if (!ok || vxlmdlc_precalc_cnk_info(cnk) != OK_VXLOCOT_RET) {
      free_open_cnk(st);
      write_error(ra, RT_ERR_MEM, "a chunk could not be prepared for readers", pid);
      return;
    }
  }
  w->commit_cnk_vxlmqxra_write_t(w, st, info, w->relid_vxlmqxra_write_t, pid);
  st->ptr_vxlmqxra_wr_cnk_state_t = nullptr;
  st->cid_vxlmqxra_wr_cnk_state_t++;
}

vxlmqxra_wr_cnk_state_t *state(vxlmqxra_t *ra, ub4 local_pid) {
  vxlmqxra_write_t *w = as_write(ra);
  if (w->cur_cnk_vxlmqxra_write_t == nullptr || local_pid >= n_parts(ra)) {
    write_error(ra, RT_ERR_OUTOFRANGE, "output partition outside the writer's partitions",
                local_pid);
    return nullptr;
  }
  return &w->cur_cnk_vxlmqxra_write_t[local_pid];
}

int create_common(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                  ub4 n_buffers, ub1 phase, vxlmdl_rel *rel, const vxloqxq_rqid_t *rqid,
                  ub8 rdbms_pid, vxlocot_vbsize_t vb_size, bool part) {
  *ra = nullptr;
  if (n_rows == 0) return refuse("tile rows", 0);
  if (vb_size == 0 || vb_size > VXLMQXRA2_MAX_VB_SIZE) return refuse("value-buffer size", vb_size);
  const int rc = vxlmqxra_check_sizes(n_rows, n_buffers, 8);
  if (rc != RT_OK) return rc;
  auto *w = static_cast<vxlmqxra_write_t *>(vxlmrtm_malloc(sizeof(vxlmqxra_write_t)));
  if (w == nullptr) return RT_ERR_MEM;
  memset(w, 0, sizeof(*w));
  vxlmqxra_t *b = &w->base_vxlmqxra_write_t;
  if (vxlmqxra_init(b, master, n_rows, static_cast<ub2>(n_buffers), phase, tracker,
                    vxlmqxra_write_destroy, vxlmqxra_common_get_in_tiles_not_implemented,
                    part ? vxlmqxra_part_get_out_part_def : vxlmqxra_write_get_out_tiles,
                    vxlmqxra_common_commit_in_not_implemented,
                    part ? vxlmqxra_part_commit_out : vxlmqxra_write_commit_out,
                    vxlmqxra_write_start, vxlmqxra_write_config_mem_transfer,
                    vxlmqxra_common_get_max_part_rows_not_implemented) != RT_OK) {
    vxlmrtm_free(w);
    return RT_ERR_MEM;
  }
  if (part) b->get_all_out_part_vxlmqxra_t = vxlmqxra_part_get_all_out_part_def;
  w->rel_vxlmqxra_write_t = rel;
  w->relid_vxlmqxra_write_t = rel != nullptr ? vxlmdl_rel_get_oid(rel) : 0;
  w->commit_cnk_vxlmqxra_write_t = commit_cnk_def;
  w->bid_per_part_vxlmqxra_write_t = nullptr;
  w->sdop_vxlmqxra_write_t = 1;
  w->op_dest_type_vxlmqxra_write_t = VXLOQC_DEST_END;
  w->part_vxlmqxra_write_t = nullptr;
  w->nbuf_size_vxlmqxra_write_t = 0;
  w->nw_ra_vxlmqxra_write_t = 0;
  w->is_swpart_vxlmqxra_write_t = part ? 1 : 0;
  w->cur_wr_dmem_buf_vxlmqxra_write_t = 0;
  if (rqid != nullptr) vxloqxq_rqid_cpy(&w->rqid_vxlmqxra_write_t, rqid);
  w->rdbms_pid_vxlmqxra_write_t = rdbms_pid;
  w->vb_size_vxlmqxra_write_t = vb_size;
  w->new_vbuf_vxlmqxra_write_t = default_new_vbuf;
  vxloutl_create(&w->busy_bid_vxlmqxra_write_t, sizeof(vxlmqxra_write_bid_node_t),
                 offsetof(vxlmqxra_write_bid_node_t, list));
  vxloutl_create(&w->free_bid_vxlmqxra_write_t, sizeof(vxlmqxra_write_bid_node_t),
                 offsetof(vxlmqxra_write_bid_node_t, list));
  if (vxlmqxra_plat_create(b) != RT_OK) {
    vxlmqxra_write_destroy(b);
    return RT_ERR_MEM;
  }
  *ra = b;
  return RT_OK;
}

int nw_setup(vxlmqxra_t *ra, vxlocot_oid_t oid, vxloqc_destination_flag op_dest, ub2 sdop,
             const vxloqc_sdop_t *dest_map, const vxlgrtnw_destaddr_t *rdbms, vxlmdl_rel *rel,
             ub4 nbuf_size) {
  static_assert(VXLMQXRA_NW_HEADER_SIZE == VXLMQXRA2_NW_HEADER_SIZE,
                "both generations send one packet layout");
  if (const char *why = vxlmqx_nw_destination_refusal(op_dest, sdop, rdbms, nbuf_size)) {
    vxlglog_log(
        VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
        "Version-1 write accessor refused: %s (destination kind %d, sdop %u, packet size %u)", why,
        static_cast<int>(op_dest), static_cast<unsigned>(sdop), nbuf_size);
    return RT_ERR_BADPARAM;
  }
  vxlmqxra_write_t *w = as_write(ra);
  w->commit_cnk_vxlmqxra_write_t = nw_cnk_commit_def;
  w->nw_ra_vxlmqxra_write_t = 1;
  w->relid_vxlmqxra_write_t = oid;
  w->sdop_vxlmqxra_write_t = sdop;
  w->op_dest_type_vxlmqxra_write_t = op_dest;
  w->vxl_dest_map_vxlmqxra_write_t = dest_map;
  w->has_rdbms_destaddr_vxlmqxra_write_t = rdbms != nullptr ? TRUE : FALSE;
  if (rdbms != nullptr) vxlgrtnw_cpy_destaddr(&w->rdbms_destaddr_vxlmqxra_write_t, rdbms);
  w->rel_vxlmqxra_write_t = rel;
  w->nbuf_size_vxlmqxra_write_t = nbuf_size;
  return RT_OK;
}

void release_bid(vxlmqxra_write_t *w, vxlmqxra_bid_t bid) {
  vxloutl_t *busy = &w->busy_bid_vxlmqxra_write_t;
  for (vxloutl_node_t *n = busy->head_vxloutl.next_vxloutl_node; n != &busy->head_vxloutl;
       n = n->next_vxloutl_node) {
    auto *node = static_cast<vxlmqxra_write_bid_node_t *>(vxloutl__object(busy, n));
    if (node->bid != bid) continue;
    vxloutl_remove(busy, node);
    vxloutl_insert_tail(&w->free_bid_vxlmqxra_write_t, node);
    return;
  }
}

}  // namespace

// ---- Creation ----

int vxlmqxra_write_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                          ub4 n_buffers, ub1 phase, vxlmdl_rel *rel, const vxloqxq_rqid_t *rqid,
                          ub8 rdbms_pid, vxlocot_vbsize_t vb_size) {
  return create_common(ra, master, tracker, n_rows, n_buffers, phase, rel, rqid, rdbms_pid, vb_size,
                       false);
}

int vxlmqxra_part_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                         ub4 n_buffers, ub1 phase, vxlmdl_rel *rel, const vxloqxq_rqid_t *rqid,
                         ub8 rdbms_pid, vxlocot_vbsize_t vb_size) {
  return create_common(ra, master, tracker, n_rows, n_buffers, phase, rel, rqid, rdbms_pid, vb_size,
                       true);
}

namespace {
int nw_create(vxlmqxra_t **ra, bool part, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
              ub4 n_buffers, ub1 phase, vxlocot_oid_t oid, vxloqc_destination_flag op_dest,
              ub2 sdop, const vxloqc_sdop_t *map, const vxlgrtnw_destaddr_t *rdbms, vxlmdl_rel *rel,
              const vxloqxq_rqid_t *rqid, ub8 rdbms_pid, vxlocot_vbsize_t vb_size, ub4 nbuf_size) {
  vxlmqxra_t *w = nullptr;
  int rc = create_common(&w, master, tracker, n_rows, n_buffers, phase, nullptr, rqid, rdbms_pid,
                         vb_size, part);
  if (rc != RT_OK) return rc;
  rc = nw_setup(w, oid, op_dest, sdop, map, rdbms, rel, nbuf_size);
  if (rc != RT_OK) {
    vxlmqxra_write_destroy(w);
    return rc;
  }
  *ra = w;
  return RT_OK;
}
}  // namespace

int vxlmqxra_nw_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                       ub4 n_buffers, ub1 phase, vxlocot_oid_t oid, vxloqc_destination_flag op_dest,
                       ub2 sdop, const vxloqc_sdop_t *vxl_dest_map,
                       const vxlgrtnw_destaddr_t *rdbms_dest_destaddr, vxlmdl_rel *rel,
                       const vxloqxq_rqid_t *rqid, ub8 rdbms_pid, vxlocot_vbsize_t vb_size,
                       ub4 nbuf_size) {
  *ra = nullptr;
  return nw_create(ra, false, master, tracker, n_rows, n_buffers, phase, oid, op_dest, sdop,
                   vxl_dest_map, rdbms_dest_destaddr, rel, rqid, rdbms_pid, vb_size, nbuf_size);
}

int vxlmqxra_swpart_nw_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker,
                              ub4 n_rows, ub4 n_buffers, ub1 phase, vxlocot_oid_t oid,
                              vxloqc_destination_flag op_dest, ub2 sdop,
                              const vxloqc_sdop_t *vxl_dest_map,
                              const vxlgrtnw_destaddr_t *rdbms_dest_destaddr, vxlmdl_rel *rel,
                              const vxloqxq_rqid_t *rqid, ub8 rdbms_pid, vxlocot_vbsize_t vb_size,
                              ub4 nbuf_size) {
  *ra = nullptr;
  return nw_create(ra, true, master, tracker, n_rows, n_buffers, phase, oid, op_dest, sdop,
                   vxl_dest_map, rdbms_dest_destaddr, rel, rqid, rdbms_pid, vb_size, nbuf_size);
}

// ---- Start ----

int vxlmqxra_write_start(vxlmqxra_t *ra) {
  vxlmqxra_write_t *w = as_write(ra);
  const ub4 npart = n_parts(ra), nc = ra->n_cols_vxlmqxra_t, nb = ra->n_buffers_vxlmqxra_t;
  const bool local_share =
      !w->nw_ra_vxlmqxra_write_t || w->op_dest_type_vxlmqxra_write_t == VXLOQC_DEST_VEXAL_UCAST;
  const bool gran = ra->mat_gran_ext_vxlmqxra_t.is_enabled != FALSE;
  if (local_share && w->rel_vxlmqxra_write_t != nullptr && !gran)
    return refuse("a writer into a relation without a materialize granularity", 0);
  if (!w->nw_ra_vxlmqxra_write_t && w->rel_vxlmqxra_write_t == nullptr)
    return refuse("a local writer without a relation", 0);
  // Every partition may ask for its own buffer at once (get_all_out_part).
  if (w->is_swpart_vxlmqxra_write_t && nb < npart)
    return refuse("fewer ring buffers than partitions", npart);
  const int rc = vxlmqxra_check_tile_buffers(ra);
  if (rc != RT_OK) return rc;
  vxlmrtms_t *sa = ra->master_vxlmqxra_t->allocator_vxlmqxrm_t;
  vxlmrtms_t *a = ra->allocator_vxlmqxra_t;
  w->cur_cnk_vxlmqxra_write_t = static_cast<vxlmqxra_wr_cnk_state_t *>(
      alloc(a, sizeof(vxlmqxra_wr_cnk_state_t) * npart, "rav1:write:cur_cnks"));
  w->bid_per_part_vxlmqxra_write_t =
      static_cast<vxlmqxra_bid_t *>(alloc(a, sizeof(vxlmqxra_bid_t) * npart, "rav1:write:bids"));
  for (ub4 p = 0; p < npart; p++) {
    vxlmqxra_wr_cnk_state_t *st = &w->cur_cnk_vxlmqxra_write_t[p];
    st->pid_vxlmqxra_wr_cnk_state_t = p;
    st->ptr_vxlmqxra_wr_cnk_state_t = nullptr;
    st->ncols_vxlmqxra_wr_cnk_state_t = nc;
    vxloutl_create(&st->wr_col_vxlmqxra_wr_cnk_state_t, sizeof(vxlmqxra_wr_col_t),
                   offsetof(vxlmqxra_wr_col_t, list_vxlmqxra_wr_col_t));
    for (ub4 j = 0; j < nc; j++) {
      const vxlmqxra_column_t *c = vxlmqxra_get_column(ra, j);
      auto *wc = static_cast<vxlmqxra_wr_col_t *>(
          alloc(a, sizeof(vxlmqxra_wr_col_t), "rav1:write:wr_col"));
      wc->colid_vxlmqxra_wr_col_t = static_cast<ub2>(j);
      wc->type_vxlmqxra_wr_col_t = c->type_vxlmqxra_column_t;
      wc->persist_vxlmqxra_wr_col_t = c->persist_vxlmqxra_column_t;
      vxloutl_insert_tail(&st->wr_col_vxlmqxra_wr_cnk_state_t, wc);
    }
    w->bid_per_part_vxlmqxra_write_t[p] = -1;
  }
  for (ub4 j = 0; j < nc; j++) {
    vxlmqxra_column_t *c = vxlmqxra_get_column(ra, j);
    const ub8 size = vxlmqxra_bytes(c->max_col_bits_vxlmqxra_column_t, ra->n_rows_vxlmqxra_t);
    for (ub4 i = 0; i < nb; i++) c->buffers_vxlmqxra_column_t[i] = alloc(sa, size, "rav1:master");
  }
  for (ub4 p = 0; p < npart; p++) {
    ub4 j = 0;
    each_wr_col(&w->cur_cnk_vxlmqxra_write_t[p], [&](vxlmqxra_wr_col_t *wc) {
      wc->dmem_buf_vxlmqxra_wr_col_t = vxlmqxra_get_column(ra, j++)->buffers_vxlmqxra_column_t;
      wc->dms_desc_vxlmqxra_wr_col_t = static_cast<void **>(vxlmrtm_calloc(nb, sizeof(void *)));
    });
  }
  vxlmqxra_plat_set_buffer_pool(ra, nullptr);
  if (w->is_swpart_vxlmqxra_write_t) {
    for (ub4 i = 0; i < nb; i++) {
      auto *node = static_cast<vxlmqxra_write_bid_node_t *>(
          alloc(a, sizeof(vxlmqxra_write_bid_node_t), "rav1:write:bid_nodes"));
      node->bid = static_cast<vxlmqxra_bid_t>(i);
      vxloutl_insert_tail(&w->free_bid_vxlmqxra_write_t, node);
    }
  }
  if (ra->bvgather_ext_vxlmqxra_t.is_enabled)
    w->selrows_vxlmqxra_write_bv_t =
        static_cast<ub4 *>(alloc(a, sizeof(ub4) * ra->n_rows_vxlmqxra_t, "rav1:selrows"));
  return RT_OK;
}

ub1 vxlmqxra_write_config_mem_transfer(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                       vxlmqxra_access_path_t path) {
  if (path != VXLMQXRA_ACCESS_PATH_WRITE) return 0;
  vxlmqxra_plat_config_mem_transfer(ra, bid);
  return 1;
}

void vxlmqxra_plat_provide_write_buffers(vxlmqxra_t *, vxlmqxra_bid_t bid, void *cnk_state,
                                         void **buffers, boolean) {
  ub4 i = 0;
  each_wr_col(static_cast<vxlmqxra_wr_cnk_state_t *>(cnk_state),
              [&](vxlmqxra_wr_col_t *wc) { buffers[i++] = wc->dmem_buf_vxlmqxra_wr_col_t[bid]; });
}

// ---- Tiles ----

vxlmqxra_bid_t vxlmqxra_write_get_out_tiles(vxlmqxra_t *ra, void **buffers, vxlocot_pid_t pid) {
  vxlmqxra_write_t *w = as_write(ra);
  vxlmqxra_wr_cnk_state_t *st = state(ra, static_cast<ub4>(pid < n_parts(ra) ? pid : n_parts(ra)));
  if (st == nullptr) return -1;
  const ub1 bid = w->cur_wr_dmem_buf_vxlmqxra_write_t;
  vxlmqxra_plat_provide_write_buffers(ra, bid, st, buffers, FALSE);
  bool advance = true;
  if (ra->master_vxlmqxra_t->access_type_vxlmqxrm_t == VXLOQC_TASKSCHED_INTERLEAVED) {
    ra->it_count_vxlmqxra_t++;
    if (ra->it_count_vxlmqxra_t % (ra->n_buffers_vxlmqxra_t + 1u) == 0) advance = false;
  }
  if (advance)
    w->cur_wr_dmem_buf_vxlmqxra_write_t = static_cast<ub1>((bid + 1) % ra->n_buffers_vxlmqxra_t);
  return static_cast<vxlmqxra_bid_t>(bid);
}

void vxlmqxra_write_commit_out(vxlmqxra_t *ra, vxlmqxra_bid_t bid, vxlocot_pid_t pid,
                               vxlmqxra_info_out_t *info) {
  // A writer of one output partition keeps one chunk state: pid is then the partition its rows
  // belong to (a per-partition result sent to peers keeps its partition id).
  const ub4 local = n_parts(ra) == 1 ? 0 : static_cast<ub4>(pid < n_parts(ra) ? pid : n_parts(ra));
  vxlmqxra_part_commit_out_part_def(ra, bid, pid, local, info);
  if (info->end_of_data_vxlmqxra_info_out_t) vxlmqxrm_plat_clear_free_list(ra);
}

namespace {

// The open chunk goes out before rows of another layout arrive: on an encoding change the
// operator announces, and on a column whose layout differs from the open chunk's (strings with
// another length width), which readers do not flag between chunks.
void publish_on_layout_change(vxlmqxra_t *ra, vxlmqxra_wr_cnk_state_t *st,
                              vxlmqxra_info_out_t *info, ub8 pid, ub4 n_rows) {
  if (info->enc_changed_vxlmqxra_info_out_t && st->ptr_vxlmqxra_wr_cnk_state_t != nullptr) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "[RA_PART] publish chunk (conditions):    final pid: %llu, nrows: %u; (cond: "
                "enc_chgd: %u, n_rows == 0: %u, ptr != NULL: %u)",
                static_cast<unsigned long long>(pid), st->nrows_vxlmqxra_wr_cnk_state_t, 1u,
                n_rows == 0 ? 1u : 0u, 1u);
    publish(ra, st, info, pid);
  }
  if (n_rows > 0 && st->ptr_vxlmqxra_wr_cnk_state_t != nullptr && !same_layout(ra, st, info))
    publish(ra, st, info, pid);
}

// An open chunk to append to. Values narrower than a byte (bit vectors) are appended whole
// bytes at a time: a chunk whose rows end inside a byte goes out before more rows are added.
bool open_chunk(vxlmqxra_t *ra, vxlmqxra_wr_cnk_state_t *st, vxlmqxra_info_out_t *info, ub8 pid) {
  if (st->ptr_vxlmqxra_wr_cnk_state_t == nullptr &&
      !cnk_alloc(ra, st, info->enc_vxlmqxra_info_out_t, pid, info))
    return false;
  bool sub_byte = false;
  each_wr_col(st, [&](vxlmqxra_wr_col_t *wc) {
    if (wc->persist_vxlmqxra_wr_col_t && wc->col_width_bits_vxlmqxra_column_t % 8 != 0)
      sub_byte = true;
  });
  if (sub_byte && st->nrows_vxlmqxra_wr_cnk_state_t % 8 != 0) {
    publish(ra, st, info, pid);
    if (!cnk_alloc(ra, st, info->enc_vxlmqxra_info_out_t, pid, info)) return false;
  }
  return true;
}

// The gather extension: the tile's rows compacted in place to those its source's bit vector
// selects; *n_rows becomes their count.
bool gather_selected(vxlmqxra_t *ra, vxlmqxra_write_t *w, vxlmqxra_wr_cnk_state_t *st,
                     vxlmqxra_bid_t bid, ub4 *n_rows) {
  vxlmqxra_t *src = ra->bvgather_ext_vxlmqxra_t.bv_src;
  vxlmqxra_column_t *bc = vxlmqxra_get_column(src, ra->bvgather_ext_vxlmqxra_t.cid);
  if (bc == nullptr || static_cast<ub4>(bid) >= src->n_buffers_vxlmqxra_t) {
    write_error(ra, RT_ERR_BADPARAM, "no bit vector in the source accessor's column",
                ra->bvgather_ext_vxlmqxra_t.cid);
    return false;
  }
  vxlmqxrp_write_bvgather_compute_selectionvector(
      ra, static_cast<const ub8 *>(bc->buffers_vxlmqxra_column_t[bid]),
      w->selrows_vxlmqxra_write_bv_t, &w->num_sel_rows_vxlmqxra_write_bv_t, *n_rows);
  *n_rows = w->num_sel_rows_vxlmqxra_write_bv_t;
  bool ok = true;
  each_wr_col(st, [&](vxlmqxra_wr_col_t *wc) {
    if (ok && wc->persist_vxlmqxra_wr_col_t)
      ok = vxlmqxra_bvsel_in_place(wc->dmem_buf_vxlmqxra_wr_col_t[bid],
                                   w->selrows_vxlmqxra_write_bv_t, *n_rows,
                                   wc->col_width_bits_vxlmqxra_column_t) == RT_OK;
  });
  if (!ok) write_error(ra, RT_ERR_NOTIMPLEMENTED, "values the gather cannot compact", 0);
  return ok;
}

// The tile's columns must fit the ring buffers they come from.
bool columns_fit(vxlmqxra_t *ra, vxlmqxra_wr_cnk_state_t *st, ub8 pid) {
  ub4 j = 0;
  bool fits = true;
  each_wr_col(st, [&](vxlmqxra_wr_col_t *wc) {
    const vxlmqxra_column_t *c = vxlmqxra_get_column(ra, j++);
    if (wc->persist_vxlmqxra_wr_col_t && wc->veh_vxlmqxra_wr_col_t == nullptr &&
        wc->col_width_bits_vxlmqxra_column_t > c->max_col_bits_vxlmqxra_column_t)
      fits = false;
  });
  if (!fits) write_error(ra, RT_ERR_BADPARAM, "output values wider than their tile column", pid);
  return fits;
}

// `extra` buffers more for column wc of the open chunk, as the chunk's count takes them: a network
// chunk gives each column only its share of the packet, so more than the column has left counts
// as more than the whole chunk has, and the chunk goes out before the rows are copied (a chunk
// without rows yet gains nothing by going out: its copy takes what the share has).
ub8 share_kept(const vxlmqxra_wr_cnk_state_t *st, const vxlmqxra_wr_col_t *wc, ub8 extra) {
  if (st->cnktype_vxlmqxra_wr_cnk_state_t != VXLMQXRA_CHUNK_TYPE_NETWORK ||
      st->nrows_vxlmqxra_wr_cnk_state_t == 0)
    return extra;
  auto *ncnk = static_cast<vxlodl_ncnk *>(st->ptr_vxlmqxra_wr_cnk_state_t);
  const vxlodl_nvec *nv =
      vxlodl_ncnk_get_nvec(ncnk, static_cast<vxlocot_vid_t>(wc->colid_vxlmqxra_wr_col_t));
  const ub8 left = nv->alloc_nbuf_vxlodl_nvec - nv->nbuf_vxlodl_nvec;
  return extra > left ? static_cast<ub8>(st->max_vbufs_vxlmqxra_wr_cnk_state_t) + 1 : extra;
}

// The value buffers the tile's rows take beyond the open ones (*overflow). Variable-length
// columns come with their lengths; none may be longer than a value buffer.
bool extra_vbufs(vxlmqxra_t *ra, vxlmqxra_write_t *, vxlmqxra_wr_cnk_state_t *st,
                 const vxlmqxra_info_out_t *info, ub4 n_rows, ub8 pid, ub8 *overflow) {
  const ub8 vb = st->vb_vxlmqxra_wr_cnk_state_t;
  ub4 pv = 0;
  bool has_lens = true, var_fits = true;
  each_wr_col(st, [&](vxlmqxra_wr_col_t *wc) {
    if (!wc->persist_vxlmqxra_wr_col_t) return;
    const ub4 v = pv++;
    if (wc->veh_vxlmqxra_wr_col_t == nullptr) return;
    const ub1 *la =
        info->lens_vxlmqxra_info_out_t != nullptr ? info->lens_vxlmqxra_info_out_t[v] : nullptr;
    if (la == nullptr) {
      has_lens = false;
      return;
    }
    const ub8 extra = var_extra_bufs(wc, la, n_rows, vb);
    if (extra == ~0ull) {
      var_fits = false;
      return;
    }
    *overflow += share_kept(st, wc, extra);
    // A header holds VXLOTP_VAR_LEN_VB_MAX length buffers: rows past them go to the next chunk.
    if (st->nrows_vxlmqxra_wr_cnk_state_t > 0 &&
        wc->veh_vxlmqxra_wr_col_t->nbuf_vxlotp_eh_var + la_extra_bufs(wc, n_rows) >
            VXLOTP_VAR_LEN_VB_MAX)
      *overflow += static_cast<ub8>(st->max_vbufs_vxlmqxra_wr_cnk_state_t) + 1;
  });
  if (!has_lens || !var_fits) {
    write_error(ra, RT_ERR_BADPARAM,
                !has_lens ? "variable-length rows committed without lengths"
                          : "a value longer than a value buffer",
                pid);
    return false;
  }
  each_wr_col(st, [&](vxlmqxra_wr_col_t *wc) {
    if (!wc->persist_vxlmqxra_wr_col_t || wc->veh_vxlmqxra_wr_col_t != nullptr) return;
    if (wc->nullable_vxlmqxra_wr_col_t) {
      const ub8 bytes = wc->col_width_bits_vxlmqxra_column_t / 8;
      const ub8 cap = nullable_rows_per_vbuf(vb, bytes);
      const ub8 used = (static_cast<ub1 *>(wc->dram_buf_vxlmqxra_wr_col_t) -
                        (static_cast<ub1 *>(wc->vbuf_limit_vxlmqxra_wr_col_t) - vb)) /
                       bytes;
      if (n_rows > cap - used)
        *overflow += share_kept(st, wc, (n_rows - (cap - used) + cap - 1) / cap);
      return;
    }
    const ub8 b = vxlmqxra_bytes(wc->col_width_bits_vxlmqxra_column_t, n_rows);
    const ub8 room = static_cast<ub1 *>(wc->vbuf_limit_vxlmqxra_wr_col_t) -
                     static_cast<ub1 *>(wc->dram_buf_vxlmqxra_wr_col_t);
    if (b > room) *overflow += share_kept(st, wc, (b - room + vb - 1) / vb);
  });
  return true;
}

// Rows of a nullable fixed-width column go buffer by buffer with their NULL bits; a tile
// without bits for the column (none of its rows NULL) writes clear bits.
bool copy_nullable_rows(vxlmqxra_t *ra, vxlmqxra_write_t *w, vxlmqxra_wr_cnk_state_t *st,
                        vxlmqxra_wr_col_t *wc, vxlmqxra_bid_t bid, const ub1 *src,
                        const ub1 *in_nulls, ub8 in_start, ub4 n_rows) {
  const ub8 vb = st->vb_vxlmqxra_wr_cnk_state_t;
  const ub8 bytes = wc->col_width_bits_vxlmqxra_column_t / 8;
  const ub8 cap = nullable_rows_per_vbuf(vb, bytes);
  ub8 done = 0;
  while (done < n_rows) {
    ub1 *start = static_cast<ub1 *>(wc->vbuf_limit_vxlmqxra_wr_col_t) - vb;
    const ub8 used = (static_cast<ub1 *>(wc->dram_buf_vxlmqxra_wr_col_t) - start) / bytes;
    if (used >= cap) {
      if (vxlmqxra_wr_cnk_add_vbuf(w, st, wc) != 0) return false;
      continue;
    }
    const ub8 part = n_rows - done < cap - used ? n_rows - done : cap - used;
    vxlmqxrm_plat_wr_cnk_data_transfer(ra, wc->dms_desc_vxlmqxra_wr_col_t[bid],
                                       wc->dram_buf_vxlmqxra_wr_col_t, src + done * bytes,
                                       part * bytes, bid);
    ub1 *end = start + vb;
    for (ub8 i = 0; i < part; i++)
      set_null_bit(end, used + i, in_nulls != nullptr && null_bit(in_nulls, in_start + done + i));
    wc->dram_buf_vxlmqxra_wr_col_t =
        static_cast<ub1 *>(wc->dram_buf_vxlmqxra_wr_col_t) + part * bytes;
    st->sz_vxlmqxra_wr_cnk_state_t += static_cast<ub4>(part * bytes);
    done += part;
  }
  return true;
}

// The packed values of a fixed-width column without NULLs, across value buffers.
bool copy_fixed_rows(vxlmqxra_t *ra, vxlmqxra_write_t *w, vxlmqxra_wr_cnk_state_t *st,
                     vxlmqxra_wr_col_t *wc, vxlmqxra_bid_t bid, const ub1 *src, ub4 n_rows) {
  ub8 left = vxlmqxra_bytes(wc->col_width_bits_vxlmqxra_column_t, n_rows);
  while (left > 0) {
    ub8 room = static_cast<ub1 *>(wc->vbuf_limit_vxlmqxra_wr_col_t) -
               static_cast<ub1 *>(wc->dram_buf_vxlmqxra_wr_col_t);
    if (room == 0) {
      if (vxlmqxra_wr_cnk_add_vbuf(w, st, wc) != 0) return false;
      continue;
    }
    const ub8 part = left < room ? left : room;
    vxlmqxrm_plat_wr_cnk_data_transfer(ra, wc->dms_desc_vxlmqxra_wr_col_t[bid],
                                       wc->dram_buf_vxlmqxra_wr_col_t, src, part, bid);
    wc->dram_buf_vxlmqxra_wr_col_t = static_cast<ub1 *>(wc->dram_buf_vxlmqxra_wr_col_t) + part;
    st->sz_vxlmqxra_wr_cnk_state_t += static_cast<ub4>(part);
    src += part;
    left -= part;
  }
  return true;
}

// Every persisted column's rows of the tile into the open chunk; false when a value buffer
// could not be had.
bool copy_columns(vxlmqxra_t *ra, vxlmqxra_write_t *w, vxlmqxra_wr_cnk_state_t *st,
                  const vxlmqxra_info_out_t *info, vxlmqxra_bid_t bid, ub4 n_rows) {
  bool ok = true;
  ub4 vid = 0;
  each_wr_col(st, [&](vxlmqxra_wr_col_t *wc) {
    if (!ok || !wc->persist_vxlmqxra_wr_col_t) return;
    const ub1 *src = static_cast<const ub1 *>(wc->dmem_buf_vxlmqxra_wr_col_t[bid]);
    const ub4 v = vid++;
    if (wc->veh_vxlmqxra_wr_col_t != nullptr) {
      ok = write_var_rows(ra, w, st, wc, bid, src, info->lens_vxlmqxra_info_out_t[v], n_rows);
    } else if (wc->nullable_vxlmqxra_wr_col_t) {
      const ub1 *in_nulls =
          info->nulls_vxlmqxra_info_out_t != nullptr ? info->nulls_vxlmqxra_info_out_t[v] : nullptr;
      const ub8 in_start = in_nulls != nullptr ? info->null_start_vxlmqxra_info_out_t[v] : 0;
      ok = copy_nullable_rows(ra, w, st, wc, bid, src, in_nulls, in_start, n_rows);
    } else {
      ok = copy_fixed_rows(ra, w, st, wc, bid, src, n_rows);
    }
  });
  return ok;
}

// The tile's rows appended to the partition's open chunk (*n_rows: those kept after a
// gather); false when the commit stops, its error recorded.
bool append_rows(vxlmqxra_t *ra, vxlmqxra_write_t *w, vxlmqxra_wr_cnk_state_t *st,
                 vxlmqxra_bid_t bid, ub8 pid, vxlmqxra_info_out_t *info, ub4 *n_rows) {
  if (!open_chunk(ra, st, info, pid)) return false;
  if (ra->bvgather_ext_vxlmqxra_t.is_enabled && !gather_selected(ra, w, st, bid, n_rows))
    return false;
  if (!columns_fit(ra, st, pid)) return false;
  ub8 overflow = 0;
  if (!extra_vbufs(ra, w, st, info, *n_rows, pid, &overflow)) return false;
  if (st->max_vbufs_vxlmqxra_wr_cnk_state_t < st->nvbufs_vxlmqxra_wr_cnk_state_t + overflow) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "[RA_PART] publish chunk (max vbufs):     final pid: %llu, nrows: %u",
                static_cast<unsigned long long>(pid), st->nrows_vxlmqxra_wr_cnk_state_t);
    publish(ra, st, info, pid);
    if (!cnk_alloc(ra, st, info->enc_vxlmqxra_info_out_t, pid, info)) return false;
  }
  if (!copy_columns(ra, w, st, info, bid, *n_rows)) {
    // The rows of this tile are not counted: what the chunk held before goes out whole.
    write_error(ra, RT_ERR_MEM, "no value buffer could be had: the tile's rows are lost", *n_rows);
    publish(ra, st, info, pid);
    return false;
  }
  st->nrows_vxlmqxra_wr_cnk_state_t += *n_rows;
  return true;
}

// At the end of the data or of a partition the open chunk goes out; a partition whose chunks
// all went out earlier is still inserted.
void end_of_commit(vxlmqxra_t *ra, vxlmqxra_write_t *w, vxlmqxra_wr_cnk_state_t *st,
                   vxlmqxra_info_out_t *info, ub8 pid) {
  if (!info->end_of_data_vxlmqxra_info_out_t && !info->end_of_part_vxlmqxra_info_out_t) return;
  if (st->ptr_vxlmqxra_wr_cnk_state_t != nullptr) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "[RA_PART] publish chunk (end of commit): final pid: %llu, nrows: %u",
                static_cast<unsigned long long>(pid), st->nrows_vxlmqxra_wr_cnk_state_t);
    publish(ra, st, info, pid);
  } else if (w->part_vxlmqxra_write_t != nullptr &&
             ra->mat_gran_ext_vxlmqxra_t.type == VXLMQXRA_GRANULARITY_PARTITION) {
    if (vxlmdl_cswriter_insert_partition(w->rel_vxlmqxra_write_t, w->part_vxlmqxra_write_t) !=
        OK_VXLOCOT_RET)
      write_error(ra, RT_ERR_MEM, "a partition could not be inserted", pid);
    w->part_vxlmqxra_write_t = nullptr;
  }
}

}  // namespace

void vxlmqxra_part_commit_out_part_def(vxlmqxra_t *ra, vxlmqxra_bid_t bid, ub8 pid, ub4 local_pid,
                                       vxlmqxra_info_out_t *info) {
  vxlmqxra_write_t *w = as_write(ra);
  vxlmqxra_wr_cnk_state_t *st = state(ra, local_pid);
  if (st == nullptr) return;
  if (bid < 0 || bid >= ra->n_buffers_vxlmqxra_t) {
    write_error(ra, RT_ERR_OUTOFRANGE, "output buffer id outside the ring",
                static_cast<unsigned long long>(bid));
    return;
  }
  ub4 n_rows = info->n_rows_vxlmqxra_info_out_t;
  if (n_rows > ra->n_rows_vxlmqxra_t) {
    write_error(ra, RT_ERR_OUTOFRANGE, "more rows committed than a tile holds", n_rows);
    return;
  }
  publish_on_layout_change(ra, st, info, pid, n_rows);
  if (n_rows > 0 && !append_rows(ra, w, st, bid, pid, info, &n_rows)) return;
  end_of_commit(ra, w, st, info, pid);
  ra->prows_vxlmqxra_t += n_rows;
}

// ---- Partitioned ----

vxlmqxra_bid_t vxlmqxra_part_get_out_part_def(vxlmqxra_t *ra, void **buffer, vxlocot_pid_t pid) {
  vxlmqxra_write_t *w = as_write(ra);
  if (pid >= n_parts(ra)) {
    write_error(ra, RT_ERR_OUTOFRANGE, "output partition outside the writer's partitions", pid);
    return -1;
  }
  if (w->bid_per_part_vxlmqxra_write_t[pid] != -1) {
    release_bid(w, w->bid_per_part_vxlmqxra_write_t[pid]);
    w->bid_per_part_vxlmqxra_write_t[pid] = -1;
  }
  auto *node =
      static_cast<vxlmqxra_write_bid_node_t *>(vxloutl_head(&w->free_bid_vxlmqxra_write_t));
  if (node == nullptr) {
    // More partitions hold a buffer than the ring has: refused, not a null node.
    write_error(ra, RT_ERR_LISTEMPTY, "no free output buffer for the partition", pid);
    return -1;
  }
  vxloutl_remove(&w->free_bid_vxlmqxra_write_t, node);
  vxloutl_insert_tail(&w->busy_bid_vxlmqxra_write_t, node);
  w->bid_per_part_vxlmqxra_write_t[pid] = node->bid;
  vxlmqxra_plat_provide_write_buffers(ra, node->bid, &w->cur_cnk_vxlmqxra_write_t[pid], buffer,
                                      TRUE);
  return node->bid;
}

vxlmqxra_bid_t *vxlmqxra_part_get_all_out_part_def(vxlmqxra_t *ra, void ***buffers) {
  vxlmqxra_write_t *w = as_write(ra);
  for (ub4 i = 0; i < n_parts(ra); i++)
    if (vxlmqxra_part_get_out_part_def(ra, buffers[i], i) < 0) return nullptr;
  return w->bid_per_part_vxlmqxra_write_t;
}

void vxlmqxra_part_commit_out(vxlmqxra_t *ra, vxlmqxra_bid_t, vxlocot_pid_t pid,
                              vxlmqxra_info_out_t *info) {
  vxlmqxra_write_t *w = as_write(ra);
  const ub4 npart = n_parts(ra);
  if (pid >= npart) {
    write_error(ra, RT_ERR_OUTOFRANGE, "output partition outside the writer's partitions", pid);
    return;
  }
  const vxlmqxra_bid_t held = w->bid_per_part_vxlmqxra_write_t[pid];
  if (held < 0) {
    write_error(ra, RT_ERR_BADPARAM, "a partition committed a buffer it does not hold", pid);
    return;
  }
  vxlmqxra_part_commit_out_part_def(
      ra, held, pid + static_cast<ub8>(npart) * ra->master_vxlmqxra_t->cur_pid_vxlmqxrm_t,
      static_cast<ub4>(pid), info);
  release_bid(w, held);
  w->bid_per_part_vxlmqxra_write_t[pid] = -1;
  if (info->end_of_data_vxlmqxra_info_out_t && vxloutl_is_empty(&w->busy_bid_vxlmqxra_write_t))
    vxlmqxrm_plat_clear_free_list(ra);
}

// ---- Destroy ----

void vxlmqxra_write_destroy(vxlmqxra_t *ra) {
  vxlmqxra_write_t *w = as_write(ra);
  if (w->cur_cnk_vxlmqxra_write_t != nullptr) {
    for (ub4 p = 0; p < n_parts(ra); p++) {
      vxlmqxra_wr_cnk_state_t *st = &w->cur_cnk_vxlmqxra_write_t[p];
      free_open_cnk(st);
      each_wr_col(st, [](vxlmqxra_wr_col_t *wc) { vxlmrtm_free(wc->dms_desc_vxlmqxra_wr_col_t); });
      while (vxloutl_head(&st->wr_col_vxlmqxra_wr_cnk_state_t) != nullptr)
        vxloutl_remove(&st->wr_col_vxlmqxra_wr_cnk_state_t,
                       vxloutl_head(&st->wr_col_vxlmqxra_wr_cnk_state_t));
    }
  }
  if (w->part_vxlmqxra_write_t != nullptr) vxlmdl_part_destroy(w->part_vxlmqxra_write_t);
  while (vxloutl_head(&w->busy_bid_vxlmqxra_write_t) != nullptr)
    vxloutl_remove(&w->busy_bid_vxlmqxra_write_t, vxloutl_head(&w->busy_bid_vxlmqxra_write_t));
  while (vxloutl_head(&w->free_bid_vxlmqxra_write_t) != nullptr)
    vxloutl_remove(&w->free_bid_vxlmqxra_write_t, vxloutl_head(&w->free_bid_vxlmqxra_write_t));
  vxlmqxra_plat_destroy(ra);
  vxlmqxra_common_destroy_columns(ra);
  vxlmqxra_cleanup(ra);
  vxlmrtm_free(ra);
}

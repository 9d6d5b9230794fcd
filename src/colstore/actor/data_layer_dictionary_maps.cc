// Dictionary maps of a load job: the map of each global dictionary, built from its map packets
// as they arrive, and its application to the codes of a chunk's dictionary vectors.
#include "colstore/actor/data_layer_dictionary_maps.h"

#include <cstddef>
#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "runtime/bootstrap.h"
#include "types/dictionary_layouts.h"

using namespace vxlmdlj_impl;

namespace {

// Map packets are checked by the data-layer actor (header, vb_index below
// total_vbs); what the map itself can hold is checked here.
vxlocot_ret_t check_map_packet(const vxlodl_nmhdr *mh, const vxlodl_vec *pvec) {
  ub4 nbuf = pvec->nbuf_vxlodl_vec;
  // A part of no codes (an empty dictionary's map) comes without buffers: it places nothing.
  if (mh->total_vbs_vxlodl_nmhdr > VXLODL_VEC_MAX_VB_MAP ||
      (nbuf == 0 && pvec->nprows_vxlodl_vec != 0) ||
      mh->vb_index_vxlodl_nmhdr >= mh->total_vbs_vxlodl_nmhdr ||
      nbuf > mh->total_vbs_vxlodl_nmhdr - mh->vb_index_vxlodl_nmhdr) {
    vxlglog_log_limited(
        VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
        "Dictionary map packet with %u buffers at index %u of %u does not fit the map", nbuf,
        mh->vb_index_vxlodl_nmhdr, mh->total_vbs_vxlodl_nmhdr);
    return ERANGE_VXLOCOT_RET;
  }
  const vxlotp_ehs *ehs = pvec->estack_vxlodl_vec;
  if (ehs == nullptr || ehs->width_vxlotp_ehs == 0 || ehs->width_vxlotp_ehs % 8 != 0 ||
      ehs->width_vxlotp_ehs > 64) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                        "Dictionary map packet with a code width it cannot hold");
    return ERANGE_VXLOCOT_RET;
  }
  // Row r of the map is at buffer r / (rows a buffer): only the part that ends the map may
  // leave its last buffer short, else the rows behind it would be read at the wrong codes.
  const ub8 holds = static_cast<ub8>(vxlodl_vec_rows_per_buf(pvec, false)) * nbuf;
  if (mh->vb_index_vxlodl_nmhdr + nbuf < mh->total_vbs_vxlodl_nmhdr &&
      pvec->nprows_vxlodl_vec != holds) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                        "Dictionary map packet at index %u of %u holds %u codes in buffers of "
                        "%llu: only the map's last part may be short",
                        mh->vb_index_vxlodl_nmhdr, mh->total_vbs_vxlodl_nmhdr,
                        pvec->nprows_vxlodl_vec, static_cast<unsigned long long>(holds));
    return ERANGE_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t grow_ainf(vxlmdlj_dmap_t *dmap) {
  ub4 n = dmap->nbuf_map_vxlmdlj_dmap;
  if (n % 8 != 0) return OK_VXLOCOT_RET;
  auto **arr =
      static_cast<vxlodl_cnk_ainf_t **>(vxlmrtm_calloc(n + 8, sizeof(vxlodl_cnk_ainf_t *)));
  if (arr == nullptr) return FNOMEM_VXLOCOT_RET;
  if (n != 0) memcpy(arr, dmap->ainf_map_vxlmdlj_dmap, n * sizeof(vxlodl_cnk_ainf_t *));
  vxlmrtm_free(dmap->ainf_map_vxlmdlj_dmap);
  dmap->ainf_map_vxlmdlj_dmap = arr;
  return OK_VXLOCOT_RET;
}

void release_ainf(vxlodl_cnk_ainf_t *ainf) {
  if (ainf->free_fp_vxlodl_cnk_ainf != nullptr) {
    ainf->free_fp_vxlodl_cnk_ainf(ainf->base_vxlodl_cnk_ainf, ainf->ctx_vxlodl_cnk_ainf, ainf);
  }
  vxlodlma_destroy(ainf->metalloc_vxlodl_cnk_ainf);
}

}  // namespace

vxlocot_ret_t vxlmdlj_maps_create(vxlmutmc_t **maps) {
  *maps = vxlmutmc_alloc();
  if (*maps == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc = vxlmutmc_init(*maps, sizeof(ub8), VXLMDL_NMAP_DEF, 0);
  if (rc != OK_VXLOCOT_RET) {
    vxlmutmc_free(*maps);
    vxlmrtm_free(*maps);
    *maps = nullptr;
  }
  return rc;
}

void vxlmdlj_maps_destroy(vxlmutmc_t *maps) {
  if (maps == nullptr) return;
  vxlmutmc_iter *it = nullptr;
  if (vxlmutmc_iter_create(maps, &it) == OK_VXLOCOT_RET) {
    for (vxlmutm_pair p = vxlmutmc_rem_next(it); p.key_vxlmutm_pair != nullptr;
         p = vxlmutmc_rem_next(it)) {
      ub4 n = vxlmdlj_dmap_destroy(static_cast<vxlmdlj_dmap_t *>(p.pay_vxlmutm_pair));
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Free of %d REMAP nw packets",
                  static_cast<int>(n));
    }
    vxlmutmc_iter_destroy(it);
  }
  vxlmutmc_free(maps);
  vxlmrtm_free(maps);
}

vxlocot_ret_t vxlmdlj_dmap_append_ainf(vxlmdlj_dmap_t *dmap, vxlodl_cnk_ainf_t *ainf) {
  if (grow_ainf(dmap) != OK_VXLOCOT_RET) return FNOMEM_VXLOCOT_RET;
  dmap->ainf_map_vxlmdlj_dmap[dmap->nbuf_map_vxlmdlj_dmap++] = ainf;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlj_dmap_create(vxlmdlj_dmap_t **dmap, vxlodl_nmhdr *first,
                                  vxlmrtsa_msg_t *orig) {
  *dmap = nullptr;
  auto *d = static_cast<vxlmdlj_dmap_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlj_dmap_t)));
  if (d == nullptr) return FNOMEM_VXLOCOT_RET;
  d->did_vxlmdlj_dmap = first->did_vxlodl_nmhdr;
  d->new_did_vxlmdlj_dmap = first->new_did_vxlodl_nmhdr;
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  vxlodl_cnk *cnk = packet_to_cnk(orig, &rc);
  if (cnk == nullptr) {
    vxlmrtm_free(d);
    return rc;
  }
  vxlodlma_t *ma = cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf;
  vxlodl_vec *vec = cnk->nvec_vxlodl_cnk == 0 ? nullptr : vxlodl_cnk_get_vec(cnk, 0);
  if (vec == nullptr) rc = ERANGE_VXLOCOT_RET;
  if (rc == OK_VXLOCOT_RET) rc = check_map_packet(first, vec);
  if (rc == OK_VXLOCOT_RET) {
    // Take the packet's buffers out, extend the vector to the whole map and
    // put them back at their place in it.
    ub4 nbuf = vec->nbuf_vxlodl_vec;
    void *data[VXLODL_VEC_MAX_VB_MAP];
    for (ub4 i = 0; i < nbuf; i++) {
      vxlodl_vb *vb = vxlodl_vec_get_buf(vec, i);
      data[i] = vb->data_vxlodl_vb;
      vb->data_vxlodl_vb = nullptr;
    }
    for (ub4 i = nbuf; i < first->total_vbs_vxlodl_nmhdr && rc == OK_VXLOCOT_RET; i++) {
      void *mem = nullptr;
      if (vxlodlma_alloc(&mem, sizeof(vxlodl_vb), ma, FALSE) != OK_VXLOCOT_RET || mem == nullptr) {
        rc = FNOMEM_VXLOCOT_RET;
        break;
      }
      auto *vb = static_cast<vxlodl_vb *>(mem);
      vb->data_vxlodl_vb = nullptr;
      if (vxlodl_vec_append_buf(vec, vb, ma) == nullptr) rc = FNOMEM_VXLOCOT_RET;
    }
    if (rc == OK_VXLOCOT_RET) {
      for (ub4 i = 0; i < nbuf; i++) {
        vxlodl_vec_get_buf(vec, first->vb_index_vxlodl_nmhdr + i)->data_vxlodl_vb = data[i];
      }
    }
  }
  if (rc == OK_VXLOCOT_RET) rc = vxlmdlj_dmap_append_ainf(d, cnk->ainf_vxlodl_cnk);
  if (rc != OK_VXLOCOT_RET) {
    // The packet stays the caller's: drop the chunk's metadata only.
    vxlodlma_destroy(cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf);
    vxlmrtm_free(d->ainf_map_vxlmdlj_dmap);
    vxlmrtm_free(d);
    return rc;
  }
  d->map_vxlmdlj_dmap = cnk;
  *dmap = d;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlj_add_dmap(vxlmdlj_ctx_des_t *ctx, vxlodl_nmhdr *nhdr, vxlmrtsa_msg_t *msg) {
  ub4 core = vxlmrt_get_core_id();
  if (ctx->did_l_vxlmdlj_ctx_des == nullptr || core >= ctx->ncores_vxlmdlj_ctx_des)
    return FUNKNOWN_VXLOCOT_RET;
  vxloutl_t **slot = &ctx->did_l_vxlmdlj_ctx_des[core];
  if (*slot == nullptr) {
    *slot = static_cast<vxloutl_t *>(vxlmrtm_calloc(1, sizeof(vxloutl_t)));
    if (*slot == nullptr) return FNOMEM_VXLOCOT_RET;
    vxloutl_create(*slot, sizeof(vxlmdlj_did_node),
                   offsetof(vxlmdlj_did_node, list_vxlmdlj_did_node));
  }
  auto *node = static_cast<vxlmdlj_did_node *>(vxlmrtm_calloc(1, sizeof(vxlmdlj_did_node)));
  if (node == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmdlj_dmap_t *dmap = nullptr;
  vxlocot_ret_t rc = vxlmdlj_dmap_create(&dmap, nhdr, msg);
  if (rc == OK_VXLOCOT_RET) {
    vxlmutm_pair pair = {dmap, dmap};
    rc = vxlmutmc_put(nullptr, ctx->maps_vxlmdlj_ctx_des, pair);
    if (rc != OK_VXLOCOT_RET) {
      // Undo without releasing the packet, which stays the caller's.
      vxlmrtm_free(dmap->ainf_map_vxlmdlj_dmap);
      vxlodlma_destroy(dmap->map_vxlmdlj_dmap->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf);
      vxlmrtm_free(dmap);
    }
  }
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free(node);
    return rc;
  }
  node->did_vxlmdlj_did_node = nhdr->did_vxlodl_nmhdr;
  vxloutl_insert_tail(*slot, node);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlj_dmap_add(vxlmdlj_dmap_t *dmap, vxlodl_nmhdr *nmhdr, vxlmrtsa_msg_t *msg) {
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  vxlodl_cnk *cnk = packet_to_cnk(msg, &rc);
  if (cnk == nullptr) return rc;
  vxlodl_vec *mvec = vxlodl_cnk_get_vec(dmap->map_vxlmdlj_dmap, 0);
  vxlodl_vec *pvec = cnk->nvec_vxlodl_cnk == 0 ? nullptr : vxlodl_cnk_get_vec(cnk, 0);
  if (pvec == nullptr) rc = ERANGE_VXLOCOT_RET;
  if (rc == OK_VXLOCOT_RET) rc = check_map_packet(nmhdr, pvec);
  ub4 nbuf = rc == OK_VXLOCOT_RET ? pvec->nbuf_vxlodl_vec : 0;
  if (rc == OK_VXLOCOT_RET &&
      (nmhdr->total_vbs_vxlodl_nmhdr != mvec->nbuf_vxlodl_vec ||
       pvec->vb_size_vxlodl_vec != mvec->vb_size_vxlodl_vec ||
       pvec->estack_vxlodl_vec->width_vxlotp_ehs != mvec->estack_vxlodl_vec->width_vxlotp_ehs)) {
    vxlglog_log_limited(
        VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
        "Dictionary map packet does not match the earlier packets of dictionary %lld",
        static_cast<long long>(dmap->did_vxlmdlj_dmap));
    rc = ERANGE_VXLOCOT_RET;
  }
  for (ub4 i = 0; i < nbuf && rc == OK_VXLOCOT_RET; i++) {
    if (vxlodl_vec_get_buf(mvec, nmhdr->vb_index_vxlodl_nmhdr + i)->data_vxlodl_vb != nullptr) {
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                          "Dictionary map buffer %u sent twice", nmhdr->vb_index_vxlodl_nmhdr + i);
      rc = ERANGE_VXLOCOT_RET;
    }
  }
  if (rc == OK_VXLOCOT_RET) rc = vxlmdlj_dmap_append_ainf(dmap, cnk->ainf_vxlodl_cnk);
  if (rc != OK_VXLOCOT_RET) {
    vxlodlma_destroy(cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf);
    return rc;
  }
  mvec->nprows_vxlodl_vec += pvec->nprows_vxlodl_vec;
  mvec->nlrows_vxlodl_vec += pvec->nlrows_vxlodl_vec;
  for (ub4 i = 0; i < nbuf; i++) {
    vxlodl_vec_get_buf(mvec, nmhdr->vb_index_vxlodl_nmhdr + i)->data_vxlodl_vb =
        vxlodl_vec_get_buf(pvec, i)->data_vxlodl_vb;
  }
  return OK_VXLOCOT_RET;
}

ub4 vxlmdlj_dmap_destroy(vxlmdlj_dmap_t *dmap) {
  if (dmap == nullptr) return 0;
  ub4 n = 0;
  // Entry 0 holds the map chunk's own metadata: it goes last.
  for (ub4 i = dmap->nbuf_map_vxlmdlj_dmap; i-- > 0;) {
    vxlodl_cnk_ainf_t *ainf = dmap->ainf_map_vxlmdlj_dmap[i];
    if (ainf->free_fp_vxlodl_cnk_ainf != nullptr) n++;
    release_ainf(ainf);
  }
  vxlmrtm_free(dmap->ainf_map_vxlmdlj_dmap);
  vxlmrtm_free(dmap);
  return n;
}

namespace {

// Every buffer the map's rows lie in is there. Buffers behind them hold no code: a map of no
// codes needs none, and old codes past the map's rows are refused where they are looked up.
bool dmap_complete(const vxlmdlj_dmap_t *dmap) {
  const vxlodl_vec *mvec = vxlodl_cnk_get_vec(dmap->map_vxlmdlj_dmap, 0);
  const ub8 rpb = vxlodl_vec_rows_per_buf(mvec, false);
  if (rpb == 0) return mvec->nprows_vxlodl_vec == 0;
  const ub8 used = (mvec->nprows_vxlodl_vec + rpb - 1) / rpb;
  if (used > mvec->nbuf_vxlodl_vec) return false;
  for (ub4 i = 0; i < used; i++) {
    if (vxlodl_vec_get_buf(mvec, i)->data_vxlodl_vb == nullptr) return false;
  }
  return true;
}

}  // namespace

vxlocot_ret_t vxlmdlj_dmap_apply_vec(vxlmdlj_dmap_t *dmap, vxlodl_vec *vec, vxlotp_eh_dict *dictw) {
  vxlotpdt_dictwt L = dictw->dictwt_vxlotp_eh_dict;
  if (static_cast<ub4>(L) == 0 || static_cast<ub4>(L) >= VXLOTPDT_DICTWT_MAX)
    return ERANGE_VXLOCOT_RET;
  ub4 b = static_cast<ub4>(vxlotpdt_dictwt_bytes[L]);
  ub4 w = static_cast<ub4>(vxlotpdt_dictwt_code_size[L] + vxlotpdt_dictwt_subcode_size[L]);
  ub4 code_sz = static_cast<ub4>(vxlotpdt_dictwt_code_size[L]);
  const vxlodl_vec *mvec = vxlodl_cnk_get_vec(dmap->map_vxlmdlj_dmap, 0);
  // The new code is read at the map's width, which may differ from this chunk's codes (each
  // chunk has a layout of its own): a new code that does not fit them is refused, never cut.
  // The column's rows must be laid out as the layout says.
  const ub4 map_sz = mvec->estack_vxlodl_vec->width_vxlotp_ehs / 8;  // 1 to 8, as its packet said
  if (!dmap_complete(dmap) || vec->estack_vxlodl_vec == nullptr ||
      vec->estack_vxlodl_vec->width_vxlotp_ehs != 8 * b || w > b) {
    return ERANGE_VXLOCOT_RET;
  }
  bool nulls = dictw->hdr_vxlotp_eh_dict.has_nulls_vxlotp_eh != FALSE;
  ub8 vbs = vec->vb_size_vxlodl_vec;
  ub4 r = static_cast<ub4>(nulls ? (vbs * 8) / (8 * b + 1) : vbs / b);
  ub8 code = 0;
  ub4 t = 0;
  for (ub4 i = 0; i < vec->nbuf_vxlodl_vec; i++) {
    auto *buf = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, i)->data_vxlodl_vb);
    if (buf == nullptr) return ERANGE_VXLOCOT_RET;
    for (ub4 j = 0; t < vec->nprows_vxlodl_vec && j < r; j++, t++) {
      if (nulls && ((buf[vbs - 1 - j / 8] >> (j % 8)) & 1) != 0) continue;
      ub8 rid = vxlotpdt_dictw_get_rid_fps[L](buf + static_cast<ub8>(j) * w);
      void *row = nullptr;
      ub4 rem = 0;
      if (rid > 0xFFFFFFFFull ||
          vxlodl_vec_get_row_by_rid(&row, &rem, mvec, static_cast<ub4>(rid)) != OK_VXLOCOT_RET) {
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                    "An error occurred in vxlmdlj_dmap_apply_vec()!");
        return ERANGE_VXLOCOT_RET;
      }
      code = 0;
      memcpy(&code, row, map_sz);
      if (code_sz < sizeof(ub8) && (code >> (8 * code_sz)) != 0) {
        vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                            "Dictionary remap refused: new code %llu of old code %llu does not "
                            "fit the chunk's %u-byte codes",
                            static_cast<unsigned long long>(code),
                            static_cast<unsigned long long>(rid), code_sz);
        return ERANGE_VXLOCOT_RET;
      }
      vxlotpdt_dictw_set_code_fps[L](buf + static_cast<ub8>(j) * w, &code);
    }
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlj_dmap_apply(vxlmutmc_t *maps, vxlodl_cnk *cnk) {
  for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
    vxlodl_vec *vec = vxlodl_cnk_get_vec(cnk, v);
    vxlotp_eh *eh = vec == nullptr ? nullptr : vxlotp_ehs_top(vec->estack_vxlodl_vec);
    if (eh == nullptr || eh->type_vxlotp_eh != VXLOTP_ETYPE_DICT) continue;
    auto *dict = reinterpret_cast<vxlotp_eh_dict *>(eh);
    if (!dict->is_global_vxlotp_eh_dict) continue;
    vxlmutm_pair p = vxlmutmc_get(maps, &dict->did_vxlotp_eh_dict);
    if (p.pay_vxlmutm_pair == nullptr) continue;
    auto *dmap = static_cast<vxlmdlj_dmap_t *>(p.pay_vxlmutm_pair);
    vxlocot_ret_t rc = vxlmdlj_dmap_apply_vec(dmap, vec, dict);
    dict->did_vxlotp_eh_dict = dmap->new_did_vxlmdlj_dmap;
    if (rc != OK_VXLOCOT_RET) return rc;
  }
  return OK_VXLOCOT_RET;
}

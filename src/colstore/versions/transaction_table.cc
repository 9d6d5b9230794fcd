// A transaction table's versions as a whole: the record with its tries, trees and shape, and the
// registration of a loaded partition's update-unit chunks.
//
// An update-unit chunk made for loaded changes is owned by its data chunk
// until it is registered (appended to the update-unit relation); its chunk
// id tells the two states apart, so that a table dropped before its changes
// were registered (an aborted append) still frees them.
#include "colstore/versions/transaction_table.h"

#include <algorithm>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/store/data_layer_state.h"
#include "colstore/versions/transaction_check.h"

namespace {

// Calls f(data_cnk, uu_cnk) for each chunk of rel whose update-unit chunk is not registered yet
// (still owned by it); false when rel cannot be walked.
template <typename F>
bool each_unregistered_uu(vxlmdl_rel *rel, F f) {
  if (rel == nullptr || rel->parts_vxlmdl_rel == nullptr) return true;
  vxlmdl_rel_iter *it = nullptr;
  if (vxlmdl_cswriter_rel_iter_create(rel, &it) != OK_VXLOCOT_RET) return false;
  vxlmdl_part *part = nullptr;
  while (vxlmdl_rel_iter_next(it, &part) == OK_VXLOCOT_RET && part != nullptr) {
    vxlmdl_part_iter pit;
    vxlmdl_part_iter_setup(part, &pit);
    vxlodl_cnk *c = nullptr;
    while (vxlmdl_part_iter_next(&pit, &c) == OK_VXLOCOT_RET && c != nullptr) {
      vxlodl_cnk *uu = c->cm_vxlodl_cnk;
      if (uu != nullptr && uu->cid_vxlodl_cnk == VXLMDLQT_UUCNK_UNREGISTERED &&
          uu->nvec_vxlodl_cnk == VXLMDLQT_UUREL_NVEC && uu->cm_vxlodl_cnk == c)
        f(c, uu);
    }
  }
  vxlmdl_cswriter_rel_iter_destroy(it);
  return true;
}

// Destroys the update-unit chunks of a table's data chunks that were never
// registered.
void free_unregistered_uu(vxlmdl_rel *rel) {
  each_unregistered_uu(rel, [](vxlodl_cnk *c, vxlodl_cnk *uu) {
    c->cm_vxlodl_cnk = nullptr;
    vxlodl_cnk_destroy(uu, vxlmdl_dl_ma());
  });
}

// One update unit a load or append names: its logical partition (as the tries file it) and id.
struct UnitName {
  ub8 id;
  ub2 lpid;
};

}  // namespace

vxlocot_ret_t vxlmdlqt_meta_units_are_new(const vxlmdlqt_meta_t *meta, vxlmdl_rel *rel,
                                          vxlocot_oid_t oid) {
  if (meta->pkey_ncols_vxlmdlqt_meta != 0) return OK_VXLOCOT_RET;
  ub8 count = 0;
  if (!each_unregistered_uu(rel,
                            [&](vxlodl_cnk *, vxlodl_cnk *uu) { count += uu->nrow_vxlodl_cnk; }))
    return FNOMEM_VXLOCOT_RET;
  if (count == 0) return OK_VXLOCOT_RET;
  auto *names = static_cast<UnitName *>(vxlmrtm_malloc(count * sizeof(UnitName)));
  if (names == nullptr) return FNOMEM_VXLOCOT_RET;
  ub8 n = 0;
  each_unregistered_uu(rel, [&](vxlodl_cnk *, vxlodl_cnk *uu) {
    for (ub4 r = 0; r < uu->nrow_vxlodl_cnk && n < count; r++) {
      ub2 lpid = *static_cast<ub2 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_LPID_IDX, r));
      if (lpid >= meta->nblks_vxlmdlqt_meta) lpid = 0;  // as the tries file it
      names[n++] = {*static_cast<ub8 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_UU_ID_IDX, r)), lpid};
    }
  });
  std::sort(names, names + n, [](const UnitName &a, const UnitName &b) {
    return a.lpid != b.lpid ? a.lpid < b.lpid : a.id < b.id;
  });
  const UnitName *clash = nullptr;
  const char *why = nullptr;
  for (ub8 i = 0; i < n && clash == nullptr; i++) {
    if (i > 0 && names[i].lpid == names[i - 1].lpid && names[i].id == names[i - 1].id) {
      clash = &names[i];
      why = "twice";
    } else if (vxlmdlu_trie_get(&meta->cur_blks_vxlmdlqt_meta[names[i].lpid], names[i].id) != 0) {
      clash = &names[i];
      why = "which the table holds already";
    }
  }
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  if (clash != nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Rows for rel %u refused: they name update unit %llu of logical partition %u %s",
                oid, static_cast<unsigned long long>(clash->id), static_cast<unsigned>(clash->lpid),
                why);
    rc = EEXISTS_VXLOCOT_RET;
  }
  vxlmrtm_free(names);
  return rc;
}

int vxlmdlqt_meta_alloc(vxlmdlqt_meta_t **meta, vxlmdl_rel *rel) {
  *meta = nullptr;
  vxlocot_lpid_t n = rel->rsch_vxlmdl_rel.nlparts_vxlodl_rsch;
  if (n == 0) n = 1;
  auto *m = static_cast<vxlmdlqt_meta_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlqt_meta_t)));
  if (m == nullptr) return VXLMDLQERRMEM;
  m->cur_blks_vxlmdlqt_meta =
      static_cast<vxlmdlu_trie_t *>(vxlmrtm_calloc(n, sizeof(vxlmdlu_trie_t)));
  if (m->cur_blks_vxlmdlqt_meta == nullptr) {
    vxlmrtm_free(m);
    return VXLMDLQERRMEM;
  }
  for (ub4 i = 0; i < n; i++) vxlmdlu_trie_setup(&m->cur_blks_vxlmdlqt_meta[i]);
  m->nblks_vxlmdlqt_meta = n;
  m->cur_db_scn_vxlmdlqt_meta = 1;
  m->ceiling_scn_vxlmdlqt_meta = VXLMDLQ_EXP_SCN;
  m->next_uuid_vxlmdlqt_meta = 1;
  m->status_vxlmdlqt_meta = VXLMDLQT_META_STATUS_OK;
  m->pkey_ncols_vxlmdlqt_meta = rel->rsch_vxlmdl_rel.pkey_ncols_vxlodl_rsch;
  if (vxlmdl_cswriter_rel_create(&m->rel_vxlmdlqt_meta, 1, 256, &rel->rsch_vxlmdl_rel,
                                 TRANS_META_VXLODL_POOL) != OK_VXLOCOT_RET) {
    vxlmrtm_free(m->cur_blks_vxlmdlqt_meta);
    vxlmrtm_free(m);
    return VXLMDLQERRMEM;
  }
  *meta = m;
  return VXLMDLQOK;
}

void vxlmdlqt_meta_destroy(vxlmdlqt_meta_t *meta) {
  if (meta == nullptr) return;
  free_unregistered_uu(meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta);
  vxlmdl_rel_destroy(meta->rel_vxlmdlqt_meta);
  meta->rel_vxlmdlqt_meta = nullptr;
  for (ub4 i = 0; i < meta->nblks_vxlmdlqt_meta; i++)
    vxlmdlu_trie_teardown(&meta->cur_blks_vxlmdlqt_meta[i]);
  vxlmrtm_free(meta->cur_blks_vxlmdlqt_meta);
  meta->cur_blks_vxlmdlqt_meta = nullptr;
  if (meta->pkey_blks_vxlmdlqt_meta != nullptr)
    vxlmutbt_free(meta->pkey_blks_vxlmdlqt_meta, meta->nblks_vxlmdlqt_meta);
  meta->pkey_blks_vxlmdlqt_meta = nullptr;
  vxlmrtm_free(meta->colk_vxlmdlqt_meta);
  meta->colk_vxlmdlqt_meta = nullptr;
  vxlmdlqt_shape_destroy(meta);
}

vxlocot_ret_t vxlmdlqt_meta_part_append_cnks(vxlmdlqt_meta_t *meta, vxlmdl_part *part) {
  vxlmdl_part_iter pit;
  vxlmdl_part_iter_setup(part, &pit);
  vxlodl_cnk *c = nullptr;
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  while (rc == OK_VXLOCOT_RET && vxlmdl_part_iter_next(&pit, &c) == OK_VXLOCOT_RET &&
         c != nullptr) {
    vxlodl_cnk *uu = c->cm_vxlodl_cnk;
    if (uu == nullptr || uu->cid_vxlodl_cnk != VXLMDLQT_UUCNK_UNREGISTERED) continue;
    if (meta->pkey_ncols_vxlmdlqt_meta != 0 && meta->pkey_blks_vxlmdlqt_meta == nullptr) {
      rc = vxlmdlqt_meta__init_pkey_blk_index(meta, c);
      if (rc != OK_VXLOCOT_RET) break;
    }
    // The versions are the load's, which readers see once every partition of it is in place.
    vxlmdlqt_stamp_born(uu, vxlmdlqt_next_seq(meta));
    rc = vxlmdl_cswriter_append_cnk(meta->rel_vxlmdlqt_meta, vxlmdl_part_get_pid(part), uu);
    if (rc != OK_VXLOCOT_RET) break;
    uu->cid_vxlodl_cnk = VXLMDLQT_UUCNK_REGISTERED;
    if (!vxlmdlqt_shape_add(meta, c)) rc = FNOMEM_VXLOCOT_RET;
    if (rc == OK_VXLOCOT_RET) rc = vxlmdlqt_meta_index_blks_in_cnk(meta, uu);
  }
  return rc;
}

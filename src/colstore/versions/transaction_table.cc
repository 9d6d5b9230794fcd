// A transaction table's versions as a whole: the record with its tries, trees and shape, and the
// registration of a loaded partition's update-unit chunks.
//
// An update-unit chunk made for loaded changes is owned by its data chunk
// until it is registered (appended to the update-unit relation); its chunk
// id tells the two states apart, so that a table dropped before its changes
// were registered (an aborted append) still frees them.
#include "colstore/versions/transaction_table.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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

void refuse_units(vxlocot_oid_t oid, ub8 id, ub2 lpid, const char *why) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
              "Rows for rel %u refused: they name update unit %llu of logical partition %u %s", oid,
              static_cast<unsigned long long>(id), static_cast<unsigned>(lpid), why);
}

// The logical partition a unit's row of uu is filed in, as the tries and trees file it.
ub2 unit_lpid(const vxlmdlqt_meta_t *meta, vxlodl_cnk *uu, ub4 r) {
  ub2 lpid = *static_cast<ub2 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_LPID_IDX, r));
  return lpid < meta->nblks_vxlmdlqt_meta ? lpid : 0;
}

vxlocot_ret_t units_named_by_row_id_are_new(const vxlmdlqt_meta_t *meta, vxlmdl_rel *rel,
                                            vxlocot_oid_t oid) {
  ub8 count = 0;
  if (!each_unregistered_uu(rel,
                            [&](vxlodl_cnk *, vxlodl_cnk *uu) { count += uu->nrow_vxlodl_cnk; }))
    return FNOMEM_VXLOCOT_RET;
  if (count == 0) return OK_VXLOCOT_RET;
  auto *names = static_cast<UnitName *>(vxlmrtm_malloc(count * sizeof(UnitName)));
  if (names == nullptr) return FNOMEM_VXLOCOT_RET;
  ub8 n = 0;
  each_unregistered_uu(rel, [&](vxlodl_cnk *, vxlodl_cnk *uu) {
    for (ub4 r = 0; r < uu->nrow_vxlodl_cnk && n < count; r++)
      names[n++] = {*static_cast<ub8 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_UU_ID_IDX, r)),
                    unit_lpid(meta, uu, r)};
  });
  std::sort(names, names + n, [](const UnitName &a, const UnitName &b) {
    return a.lpid != b.lpid ? a.lpid < b.lpid : a.id < b.id;
  });
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  for (ub8 i = 0; i < n && rc == OK_VXLOCOT_RET; i++) {
    const char *why = nullptr;
    if (i > 0 && names[i].lpid == names[i - 1].lpid && names[i].id == names[i - 1].id) {
      why = "twice";
    } else if (vxlmdlu_trie_get(&meta->cur_blks_vxlmdlqt_meta[names[i].lpid], names[i].id) != 0) {
      why = "which the table holds already";
    }
    if (why != nullptr) {
      refuse_units(oid, names[i].id, names[i].lpid, why);
      rc = EEXISTS_VXLOCOT_RET;
    }
  }
  vxlmrtm_free(names);
  return rc;
}

// Bits of the key columns of data chunk d: the chunk the keys are set up from is the widest,
// so that every narrower one widens to it.
ub8 key_bits(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *d) {
  const vxlodl_rsch *rs = &meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta->rsch_vxlmdl_rel;
  ub8 bits = 0;
  for (ub4 i = 0; i < rs->pkey_ncols_vxlodl_rsch && i < VXLODL_RSCH_MAX_PKEY_COLS; i++) {
    const ub2 vid = rs->pkey_col_ids_vxlodl_rsch[i];
    const vxlodl_vec *vec = vid < d->nvec_vxlodl_cnk ? d->vecs_vxlodl_cnk[vid] : nullptr;
    if (vec != nullptr && vec->estack_vxlodl_vec != nullptr)
      bits += vec->estack_vxlodl_vec->width_vxlotp_ehs;
  }
  return bits;
}

// The held unit of logical partition lpid whose current version has a row of key `key`, or 0:
// units are filed under their smallest keys, so only the one filed last at or below key can.
ub8 unit_holding_key(const vxlmdlqt_meta_t *meta, ub2 lpid, const ub1 *key) {
  vxlmutbt_iter it;
  vxlmutbt_pair at =
      vxlmutbt_lower_bound(&meta->pkey_blks_vxlmdlqt_meta[lpid], const_cast<ub1 *>(key), &it);
  if (at.key_vxlmutbt_pair == nullptr) return 0;
  const ub8 id = reinterpret_cast<ub8>(at.pay_vxlmutbt_pair);
  const ub8 ref = vxlmdlu_trie_get(&meta->cur_blks_vxlmdlqt_meta[lpid], id);
  if (ref == 0) return 0;
  vxlodl_cnk *uu;
  ub4 row;
  ub2 *plpid;
  ub8 *db_scn, *ex_scn;
  ub4 *start, *nrows;
  vxlmdlqt_meta__fetch_uu(ref, &uu, &row, &plpid, &db_scn, &ex_scn, &start, &nrows);
  const vxlodl_cnk *data = uu->cm_vxlodl_cnk;
  if (data == nullptr) return 0;
  ub1 stored[VXLMDLQT_MAX_KEY_BYTES];
  for (ub4 r = *start; r < *start + *nrows; r++) {
    vxlmdlqt_meta__cnk_extract_pkey(meta, data, r, stored);
    if (vxlmdlqt_pkey_cmp(meta, stored, key) == 0) return id;
  }
  return 0;
}

// A table with a primary key hands its units' ids out itself, so a retried append names new
// ones: a unit is new unless its smallest key is held by the table or by another unit of the
// same rows. The trees that file the held units by key exist from the first unit registered
// with a key on; before, the table holds no key.
vxlocot_ret_t units_named_by_key_are_new(vxlmdlqt_meta_t *meta, vxlmdl_rel *rel,
                                         vxlocot_oid_t oid) {
  const bool held = meta->pkey_blks_vxlmdlqt_meta != nullptr;
  if (!held) {
    const vxlodl_cnk *widest = nullptr;
    ub8 bits = 0;
    if (!each_unregistered_uu(rel, [&](vxlodl_cnk *data, vxlodl_cnk *) {
          if (widest == nullptr || key_bits(meta, data) > bits) {
            widest = data;
            bits = key_bits(meta, data);
          }
        }))
      return FNOMEM_VXLOCOT_RET;
    if (widest == nullptr) return OK_VXLOCOT_RET;
    const vxlocot_ret_t rc = vxlmdlqt_meta__init_pkey_blk_index(meta, widest);
    if (rc != OK_VXLOCOT_RET) return rc;
  }
  // A wider integer or decimal key column widens the table's keys; a key column of another kind
  // cannot be compared with them: the rows are refused rather than filed under misread keys.
  vxlocot_ret_t widened = OK_VXLOCOT_RET;
  bool readable = true;
  if (!each_unregistered_uu(rel,
                            [&](vxlodl_cnk *data, vxlodl_cnk *) {
                              if (widened == OK_VXLOCOT_RET)
                                widened = vxlmdlqt_meta__widen_keys(meta, data);
                            }) ||
      !each_unregistered_uu(rel, [&](vxlodl_cnk *data, vxlodl_cnk *) {
        readable = readable && vxlmdlqt_meta__keys_readable(meta, data, nullptr);
      }))
    return FNOMEM_VXLOCOT_RET;
  if (widened != OK_VXLOCOT_RET) return widened;
  if (!readable) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Rows for rel %u refused: a key column of another kind, sign or scale than the "
                "table's keys",
                oid);
    return FUNKNOWN_VXLOCOT_RET;
  }
  // The units of the first load are filed as they come (overlaps among them stop changes).
  if (!held) return OK_VXLOCOT_RET;
  const ub4 ks = meta->pkey_size_vxlmdlqt_meta;
  struct KeyedUnit {
    ub8 id;  // as the host named it
    ub2 lpid;
    ub8 at;  // of its smallest key in keys
  };
  std::vector<KeyedUnit> units;
  std::vector<ub1> keys;
  ub1 hi[VXLMDLQT_MAX_KEY_BYTES];
  if (!each_unregistered_uu(rel, [&](vxlodl_cnk *data, vxlodl_cnk *uu) {
        for (ub4 r = 0; r < uu->nrow_vxlodl_cnk; r++) {
          const ub4 first =
              *static_cast<ub4 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_OFFSET_IDX, r));
          const ub4 n = *static_cast<ub4 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_NROWS_IDX, r));
          if (n == 0) continue;  // no key to hold
          units.push_back({*static_cast<ub8 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_UU_ID_IDX, r)),
                           unit_lpid(meta, uu, r), keys.size()});
          keys.resize(keys.size() + ks);
          vxlmdlqt_meta__unit_key_range(meta, data, first, n, keys.data() + units.back().at, hi);
        }
      }))
    return FNOMEM_VXLOCOT_RET;
  auto key_of = [&](const KeyedUnit &u) { return keys.data() + u.at; };
  std::sort(units.begin(), units.end(), [&](const KeyedUnit &a, const KeyedUnit &b) {
    return a.lpid != b.lpid ? a.lpid < b.lpid : vxlmdlqt_pkey_cmp(meta, key_of(a), key_of(b)) < 0;
  });
  for (size_t i = 0; i < units.size(); i++) {
    const KeyedUnit &u = units[i];
    if (i > 0 && u.lpid == units[i - 1].lpid &&
        vxlmdlqt_pkey_cmp(meta, key_of(u), key_of(units[i - 1])) == 0) {
      refuse_units(oid, u.id, u.lpid, "which starts at the key another of them starts at");
      return EEXISTS_VXLOCOT_RET;
    }
    if (ub8 held = unit_holding_key(meta, u.lpid, key_of(u)); held != 0) {
      char why[96];
      snprintf(why, sizeof(why), "whose smallest key the table holds already (in its unit %llu)",
               static_cast<unsigned long long>(held));
      refuse_units(oid, u.id, u.lpid, why);
      return EEXISTS_VXLOCOT_RET;
    }
  }
  return OK_VXLOCOT_RET;
}

}  // namespace

vxlocot_ret_t vxlmdlqt_meta_units_are_new(vxlmdlqt_meta_t *meta, vxlmdl_rel *rel,
                                          vxlocot_oid_t oid) {
  // Changes read a stored row's id, its last column, as an 8-byte word.
  ub4 bits = 64;
  if (!each_unregistered_uu(rel, [&](vxlodl_cnk *data, vxlodl_cnk *) {
        const ub4 n = data->nvec_vxlodl_cnk;
        const vxlodl_vec *rid = n == 0 ? nullptr : data->vecs_vxlodl_cnk[n - 1];
        const ub4 w = rid == nullptr || rid->estack_vxlodl_vec == nullptr
                          ? 0
                          : rid->estack_vxlodl_vec->width_vxlotp_ehs;
        if (w != 64) bits = w;
      }))
    return FNOMEM_VXLOCOT_RET;
  if (bits != 64) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Rows for rel %u refused: a row-id column of %u bits, not 8 bytes", oid, bits);
    return FUNKNOWN_VXLOCOT_RET;
  }
  return meta->pkey_ncols_vxlmdlqt_meta != 0 ? units_named_by_key_are_new(meta, rel, oid)
                                             : units_named_by_row_id_are_new(meta, rel, oid);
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

namespace {

// One update-unit chunk being registered and what its registration changed.
struct UnitFiling {
  vxlodl_cnk *uu;
  vxlocot_pid_t pid;
  vxlmdlu_list_entry_t *entry;      // its place in the update-unit relation
  vxlmdlqt_index_row_undo_t *rows;  // what each filed row replaced
  ub4 nfiled;
  bool shaped;
};

bool unit_to_register(const vxlodl_cnk *c) {
  const vxlodl_cnk *uu = c->cm_vxlodl_cnk;
  return uu != nullptr && uu->cid_vxlodl_cnk == VXLMDLQT_UUCNK_UNREGISTERED;
}

template <typename F>
void each_chunk_to_register(vxlmdl_part *const *parts, ub4 nparts, F f) {
  for (ub4 p = 0; p < nparts; p++) {
    vxlmdl_part_iter pit;
    vxlmdl_part_iter_setup(parts[p], &pit);
    vxlodl_cnk *c = nullptr;
    while (vxlmdl_part_iter_next(&pit, &c) == OK_VXLOCOT_RET && c != nullptr)
      if (unit_to_register(c)) f(parts[p], c);
  }
}

}  // namespace

struct vxlmdlqt_register {
  UnitFiling *units;
  ub4 nunits;
  vxlmdl_cswriter_part_resv *parts;  // of the update-unit relation, one per partition of the change
  ub4 nparts;
  vxlocot_uuid_t next_uuid;  // as they were before the change
  vxlmdlqt_meta_status_t status;
};

namespace {

// Undoes what the registration filed, last first, and frees what it took.
void register_release(vxlmdlqt_meta_t *meta, vxlmdlqt_register_t *reg, bool undo) {
  for (ub4 i = reg->nunits; i-- > 0;) {
    UnitFiling &u = reg->units[i];
    if (undo && u.uu->cid_vxlodl_cnk == VXLMDLQT_UUCNK_REGISTERED)
      vxlmdlqt_meta_unindex_blks_in_cnk(meta, u.uu, u.rows, u.nfiled);
    if (undo && u.shaped) vxlmdlqt_shape_remove(meta, u.uu->cm_vxlodl_cnk);
    if (undo) vxlmrtm_free(u.entry);
    vxlmrtm_free(u.rows);
  }
  if (undo) {
    meta->next_uuid_vxlmdlqt_meta = reg->next_uuid;
    meta->status_vxlmdlqt_meta = reg->status;
  }
  for (ub4 p = 0; p < reg->nparts; p++) vxlmdl_cswriter_release_partition(&reg->parts[p]);
  vxlmrtm_free(reg->units);
  vxlmrtm_free(reg->parts);
  vxlmrtm_free(reg);
}

// Takes what registering u needs and files it; false with the status when anything fails.
vxlocot_ret_t file_unit(vxlmdlqt_meta_t *meta, UnitFiling *u) {
  vxlodl_cnk *c = u->uu->cm_vxlodl_cnk;
  vxlocot_ret_t rc = vxlmdl_cswriter_reserve_append(u->uu, &u->entry);
  if (rc != OK_VXLOCOT_RET) return rc;
  const ub4 nrow = u->uu->nrow_vxlodl_cnk;
  u->rows = static_cast<vxlmdlqt_index_row_undo_t *>(
      vxlmrtm_calloc(nrow == 0 ? 1 : nrow, sizeof(vxlmdlqt_index_row_undo_t)));
  if (u->rows == nullptr) return FNOMEM_VXLOCOT_RET;
  if (meta->pkey_ncols_vxlmdlqt_meta != 0 && meta->pkey_blks_vxlmdlqt_meta == nullptr) {
    rc = vxlmdlqt_meta__init_pkey_blk_index(meta, c);
    if (rc != OK_VXLOCOT_RET) return rc;
  }
  // The versions are the change's, which readers see once all of it is in place.
  vxlmdlqt_stamp_born(u->uu, vxlmdlqt_next_seq(meta));
  if (!vxlmdlqt_shape_try_add(meta, c)) return FNOMEM_VXLOCOT_RET;
  u->shaped = true;
  return vxlmdlqt_meta_index_blks_in_cnk(meta, u->uu, u->rows, &u->nfiled);
}

}  // namespace

vxlocot_ret_t vxlmdlqt_register_prepare(vxlmdlqt_meta_t *meta, vxlmdl_part *const *parts,
                                        ub4 nparts, vxlmdlqt_register_t **out) {
  *out = nullptr;
  ub4 nunits = 0;
  each_chunk_to_register(parts, nparts, [&](vxlmdl_part *, vxlodl_cnk *) { nunits++; });
  auto *reg = static_cast<vxlmdlqt_register_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlqt_register_t)));
  if (reg == nullptr) return FNOMEM_VXLOCOT_RET;
  reg->next_uuid = meta->next_uuid_vxlmdlqt_meta;
  reg->status = meta->status_vxlmdlqt_meta;
  reg->units =
      static_cast<UnitFiling *>(vxlmrtm_calloc(nunits == 0 ? 1 : nunits, sizeof(UnitFiling)));
  reg->parts = static_cast<vxlmdl_cswriter_part_resv *>(
      vxlmrtm_calloc(nparts == 0 ? 1 : nparts, sizeof(vxlmdl_cswriter_part_resv)));
  if (reg->units == nullptr || reg->parts == nullptr) {
    register_release(meta, reg, true);
    return FNOMEM_VXLOCOT_RET;
  }
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  vxlmdl_rel *uurel = meta->rel_vxlmdlqt_meta;
  // A partition of the update-unit relation only where units come.
  for (ub4 p = 0; p < nparts && rc == OK_VXLOCOT_RET; p++, reg->nparts++) {
    bool units = false;
    each_chunk_to_register(&parts[p], 1, [&](vxlmdl_part *, vxlodl_cnk *) { units = true; });
    if (units)
      rc = vxlmdl_cswriter_reserve_partition(uurel, vxlmdl_part_get_pid(parts[p]), &reg->parts[p]);
  }
  each_chunk_to_register(parts, nparts, [&](vxlmdl_part *part, vxlodl_cnk *c) {
    if (rc != OK_VXLOCOT_RET) return;
    UnitFiling *u = &reg->units[reg->nunits++];
    u->uu = c->cm_vxlodl_cnk;
    u->pid = vxlmdl_part_get_pid(part);
    rc = file_unit(meta, u);
  });
  if (rc != OK_VXLOCOT_RET) {
    register_release(meta, reg, true);
    return rc;
  }
  *out = reg;
  return OK_VXLOCOT_RET;
}

void vxlmdlqt_register_commit(vxlmdlqt_meta_t *meta, vxlmdlqt_register_t *reg) {
  vxlmdl_rel *uurel = meta->rel_vxlmdlqt_meta;
  for (ub4 p = 0; p < reg->nparts; p++) {
    if (reg->parts[p].part == nullptr) continue;
    vxlmdl_cswriter_insert_reserved(uurel, &reg->parts[p]);
  }
  for (ub4 i = 0; i < reg->nunits; i++) {
    UnitFiling &u = reg->units[i];
    vxlmdl_cswriter_append_reserved(uurel, u.pid, u.uu, u.entry);
  }
  register_release(meta, reg, false);
}

vxlocot_ret_t vxlmdlqt_meta_part_append_cnks(vxlmdlqt_meta_t *meta, vxlmdl_part *part) {
  vxlmdlqt_register_t *reg = nullptr;
  vxlocot_ret_t rc = vxlmdlqt_register_prepare(meta, &part, 1, &reg);
  if (rc == OK_VXLOCOT_RET) vxlmdlqt_register_commit(meta, reg);
  return rc;
}

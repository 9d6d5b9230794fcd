// Applying versioned change messages to transaction tables, by row id and by primary key.
#pragma once

#include <vector>

#include "colstore/versions/transaction_meta.h"

// Applies one versioned change message (change chunk u_cnk) by row id or by
// primary key to table partition pid; *new_cnk the last data chunk written.
int vxlmdlqt_meta_create_uu_for_rwu_ruid(vxlmdlqt_meta_t *meta, vxlodl_cnk *u_cnk,
                                         const vxlodl_nvhdr *nvhdr, vxlocot_pid_t pid,
                                         vxlodl_cnk **new_cnk);
int vxlmdlqt_meta_create_uu_for_rwu_pkey(vxlmdlqt_meta_t *meta, vxlodl_cnk *u_cnk,
                                         const vxlodl_nvhdr *nvhdr, vxlocot_pid_t pid,
                                         vxlodl_cnk **new_cnk);

struct vxlmdlqt_tmp;
// Appends to o_cnk rows i_start .. i_start + n_i - 1 of i_cnk (none, and
// i_cnk may be NULL, for a unit's first version) merged, by the row ids of
// the last vector, with n_u updates (u_tmp: o_cnk's columns, the row ids at
// index nvec - 1, the change types at nvec; sorted by row id, each row id
// once) and n_d deletes (the sorted row ids in d_tmp's first array). A change
// naming a stored row replaces it, or removes it when it is a delete (change
// type update); one naming no stored row is inserted, except a delete, which
// changes nothing. NULL bits move with their values. VXLMDLQERRBADPARAM when
// neither updates nor deletes are given.
int vxlmdlqt_meta_merge_cnk(vxlodl_cnk *o_cnk, const vxlodl_cnk *i_cnk, ub4 i_start, ub4 n_i,
                            const struct vxlmdlqt_tmp *u_tmp, ub4 n_u,
                            const struct vxlmdlqt_tmp *d_tmp, ub4 n_d, vxlodlma_t *ma);

// Pieces of the key path, for tests: groups of a record's sorted keys by
// the unit whose key range holds them; the stored rows the listed change rows
// name (1 when one is missing); the temporary rows sorted by key.
void vxlmdlqt_meta__get_uuids(vxlmdlqt_meta_t *meta, const ub1 *pkeys, ub4 nrows,
                              vxlocot_lpid_t lpid, std::vector<ub8> *uuids,
                              std::vector<ub4> *counts, std::vector<ub4> *firsts);
int vxlmdlqt_meta__find_records(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk, ub4 start,
                                ub4 n, const struct vxlmdlqt_tmp *tmp, const ub1 *pkeys,
                                const ub4 *finds, ub4 nfinds, ub4 *out);
// Sorts the first nrows rows of t by the table's key; layout is the chunk t was made for (its
// columns' widths are t's, perhaps wider than those the table's kernels were set up with).
// False, t's rows in no order, when no kernel moves a column of its width.
bool vxlmdlqt_meta__tmp_sort_pkey(const vxlmdlqt_meta_t *meta, struct vxlmdlqt_tmp *t, ub4 nrows,
                                  const vxlodl_cnk *layout);

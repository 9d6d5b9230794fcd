// The query metadata of a relation and its tracker managers.
//
// Every relation that queries read carries a vxlmdlq_meta (vxlmdlq_rel_create
// makes both). Through it a query obtains the tracker manager of its snapshot
// (scn, txid) and schema object: managers are shared and counted, and carry
// the operation table of the relation's pool (trackers.h picks it), from
// which trackers and chunk iterators take theirs.
//
// Threads: any worker core calls these; every access to the manager list,
// to relation and partition iterators and to partition counts runs as a
// serialized call on the relation's owner core (rellock), with its argument
// record in the calling core's argument area of the data-layer context.
// Ownership: the metadata lives as long as its relation and owns its
// managers; a manager borrows its schema; trackers point to their manager
// without counting. A relation of the transaction pool carries the larger
// vxlmdlqt_meta (transaction_meta.h), which begins with this record; its
// readers walk the update-unit relation.
#pragma once

#include "colstore/reads/chunk_window.h"
#include "colstore/store/query_meta_record.h"
#include "colstore/store/relations.h"
#include "colstore/versions/transaction_meta.h"
#include "runtime/serialized.h"

typedef ub8 vxlmdlq_qryid_t;

struct vxlmdlq_tkm;
struct vxlmdlq_tk;
struct vxlmdlq_ptk;
struct vxlmdlq_tk_prvt;

typedef int (*vxlmdlq_tkm_create_ptk_fp_t)(struct vxlmdlq_tkm *tkm, struct vxlmdlq_ptk **ptk);
typedef int (*vxlmdlq_tkm_create_rel_tk_fp_t)(struct vxlmdlq_tkm *tkm, struct vxlmdlq_tk **tk,
                                              vxlmdlq_schema_t *schema);
typedef int (*vxlmdlq_tkm_create_part_tk_fp_t)(struct vxlmdlq_tkm *tkm, vxlocot_pid_t part_id,
                                               struct vxlmdlq_tk **tk, vxlmdlq_schema_t *schema);
// prvt: a private record already positioned on a partition; it becomes the
// tracker's. fn: the batch fetch to install, NULL for the pool's
// partition-tracker fetch.
typedef int (*vxlmdlq_tkm_setup_part_tk_fp_t)(struct vxlmdlq_tkm *tkm, struct vxlmdlq_tk_prvt *prvt,
                                              vxlmrtc_rp_fp fn, struct vxlmdlq_tk **tk,
                                              vxlmdlq_schema_t *schema);

typedef struct vxlmdlq_tkm_fp {
  vxlmdlq_cnk_iter_create_iter_fp_t create_iter_vxlmdlq_tkm_fp;
  vxlmdlq_tkm_create_ptk_fp_t vxlmdlq_tkm_create_ptk_fp;
  vxlmdlq_tkm_create_rel_tk_fp_t vxlmdlq_tkm_create_rel_tk_fp;
  vxlmdlq_tkm_create_part_tk_fp_t vxlmdlq_tkm_create_part_tk_fp;
  vxlmdlq_tkm_setup_part_tk_fp_t vxlmdlq_tkm_setup_part_tk_fp;
  vxlmrtc_rp_fp vxlmdlq_tkm_max_part_rows_sync_fp;  // body of a serialized call
  vxlmdlq_cnk_iter_get_next_cnkv_fp_t vxlmdlq_cnk_iter_get_next_cnkv_fp;
  vxlmdlq_cnk_iter_get_next_cnkv_fp_t vxlmdlq_cnk_iter_get_next_var_cnkv_fp;
  vxlmdlq_cnk_iter_get_ehs_fp_t vxlmdlq_cnk_iter_get_ehs_fp;
} vxlmdlq_tkm_fp_t;

typedef struct vxlmdlq_tkm_prvt {
  sb4 max_part_rows_vxlmdlq_tkm_prvt;  // -1 when not known
  struct vxlmdlq_tkm *next_vxlmdlq_tkm_prvt;
  // The manager's view among its transaction table's readers while it is in the list.
  vxlmdlqt_reader_t reader_vxlmdlq_tkm_prvt;
} vxlmdlq_tkm_prvt_t;

typedef struct vxlmdlq_meta_prvt {
  struct vxlmdlq_tkm *tkms_vxlmdlq_meta_prvt;
} vxlmdlq_meta_prvt_t;

typedef struct vxlmdlq_tkm {
  vxlmdlq_qryid_t query_id_vxlmdlq_tkm;
  vxlocot_txid_t query_txid_vxlmdlq_tkm;
  vxlocot_scn_t query_scn_vxlmdlq_tkm;
  ub8 query_seq_vxlmdlq_tkm;                // the view's order (query_scn_vxlmdlq_tkm its snapshot)
  vxlocot_scn_t query_cut_scn_vxlmdlq_tkm;  // the view's cut (vxlmdlq_view_t)
  ub8 query_cut_seq_vxlmdlq_tkm;
  vxlmdlq_meta_t *meta_vxlmdlq_tkm;
  ub4 rellock_vxlmdlq_tkm;
  vxlmdlq_tkm_prvt_t *private_vxlmdlq_tkm;
  vxlmdlq_tkm_fp_t fp_vxlmdlq_tkm;
  vxlmdlq_schema_t *schema_vxlmdlq_tkm;  // borrowed
  sb4 refcount_vxlmdlq_tkm;
} vxlmdlq_tkm_t;

// ---- Argument records of the serialized calls ----

typedef struct vxlmdlq_args_meta_tkm {
  vxlmdlq_meta_t *meta;
  vxlmdlq_tkm_t *tkm;
} vxlmdlq_args_meta_tkm;

typedef struct vxlmdlq_args_tkm_tk {
  vxlmdlq_tkm_t *tkm;
  struct vxlmdlq_tk *tk;
} vxlmdlq_args_tkm_tk;

typedef struct vxlmdlq_args_tkm_ptk {
  vxlmdlq_tkm_t *tkm;
  struct vxlmdlq_ptk *ptk;
} vxlmdlq_args_tkm_ptk;

typedef struct vxlmdlq_args_tkm_tk_partid {
  vxlmdlq_tkm_t *tkm;
  struct vxlmdlq_tk *tk;
  vxlocot_pid_t part_id;
} vxlmdlq_args_tkm_tk_partid;

typedef struct vxlmdlq_args_tkm_maxrows {
  vxlmdlq_tkm_t *tkm;
  sb4 maxrows;
  ub8 allrows;  // the rows of every partition together (filled by the pool bodies)
} vxlmdlq_args_tkm_maxrows;

// ---- Relations with their metadata ----

// A relation queries can read: vxlmdl_cswriter_rel_create, then its query
// metadata. The relation's statuses; FNOMEM_VXLOCOT_RET when the metadata
// cannot be had. On every failure nothing is kept and *relp is NULL.
vxlocot_ret_t vxlmdlq_rel_create(vxlmdl_rel **relp, vxlocot_oid_t oid, ub8 npart_expected,
                                 const vxlodl_rsch *rsch, vxlodl_pool pool);
// Its query metadata (when it has one), then the relation (vxlmdl_rel_destroy);
// NULL is accepted. For a relation nobody else uses any more.
void vxlmdlq_rel_destroy(vxlmdl_rel *rel);

// ---- Metadata ----

// VXLMDLQERREMPTYOBJ when meta or rel is NULL, VXLMDLQERRMEM (nothing kept)
// when an allocation fails.
int vxlmdlq_meta_create(vxlmdlq_meta_t **meta, vxlmdl_rel *rel, vxlocot_oid_t tabid);
// Frees every manager and the record; NULL is accepted. Makes no serialized
// call: it runs when nobody else can reach the relation any more.
int vxlmdlq_meta_destroy(vxlmdlq_meta_t *meta);
int vxlmdlq_meta_get_rel(const vxlmdlq_meta_t *meta, vxlmdl_rel **rel);
int vxlmdlq_meta_get_tabid(const vxlmdlq_meta_t *meta, vxlocot_oid_t *tabid);
vxlmrtc_mutex_id_t vxlmdlq_meta_get_rellock(const vxlmdlq_meta_t *meta);
// The shared manager for (view, txid, schema object); a NULL schema is never
// shared. With take, the view is taken at view's snapshot as the manager is
// registered (vxlmdlqt_take_view); else it is used as given. A new manager
// takes a copy of fp, its operation table (vxlmdlq_meta_create_tkm in
// trackers.h picks the pool's). VXLMDLQERRCOLLECTED (nothing kept) when the
// view taken lies below the snapshot the table was collected at
// (vxlmdlqt_collected_scn).
int vxlmdlq_meta_create_tkm_ops(vxlmdlq_meta_t *meta, vxlmdlq_tkm_t **tkm, vxlmdlq_view_t view,
                                bool take, vxlocot_txid_t txid, vxlmdlq_schema_t *schema,
                                const vxlmdlq_tkm_fp_t *fp);
inline vxlmdlq_view_t vxlmdlq_tkm_view(const vxlmdlq_tkm_t *tkm) {
  return vxlmdlq_view_t{tkm->query_scn_vxlmdlq_tkm, tkm->query_seq_vxlmdlq_tkm,
                        tkm->query_cut_scn_vxlmdlq_tkm, tkm->query_cut_seq_vxlmdlq_tkm};
}
// Drops one reference: 0 when the manager was freed, VXLMDLQERROBJNOTFOUND
// when it was not (unknown, or other holders remain).
int vxlmdlq_meta_destroy_tkm(vxlmdlq_meta_t *meta, vxlmdlq_tkm_t *tkm);
int vxlmdlq_meta_destroy_all_tkm(vxlmdlq_meta_t *meta);

// ---- Tracker managers ----

int vxlmdlq_tkm_get_meta(const vxlmdlq_tkm_t *tkm, vxlmdlq_meta_t **meta);
int vxlmdlq_tkm_get_rel(const vxlmdlq_tkm_t *tkm, vxlmdl_rel **rel);
vxlmdlq_schema_t *vxlmdlq_tkm_get_schema(const vxlmdlq_tkm_t *tkm);
void vxlmdlq_tkm_set_schema(vxlmdlq_tkm_t *tkm, vxlmdlq_schema_t *schema);
int vxlmdlq_tkm_create_rel_tk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_tk **tk);
int vxlmdlq_tkm_create_rel_tk2(vxlmdlq_tkm_t *tkm, struct vxlmdlq_tk **tk);
int vxlmdlq_tkm_create_part_tk(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, struct vxlmdlq_tk **tk);
int vxlmdlq_tkm_create_part_tk2(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, struct vxlmdlq_tk **tk);
int vxlmdlq_tkm_get_max_part_rows(vxlmdlq_tkm_t *tkm, sb4 *maxrows);
// The rows of every partition of the relation together, as the snapshot sees them.
int vxlmdlq_tkm_get_rel_rows(vxlmdlq_tkm_t *tkm, ub8 *rows);
void *vxlmdlq_tkm_set_max_part_rows_sync(void *args);
int vxlmdlq_tkm_get_part(vxlmdlq_tkm_t *tkm, vxlocot_pid_t pid, vxlmdl_part **part);
// The get-stacks operation of the manager's readers: the pool table's, or for a transaction
// table (whose table has none) the one that reads the data chunk behind an update-unit chunk.
vxlmdlq_cnk_iter_get_ehs_fp_t vxlmdlq_tkm_get_ehs_fp(const vxlmdlq_tkm_t *tkm);
// Queues every chunk of the partition (main store, then delta store) and
// positions the iterator on the first chunk with rows to read; 0 with the
// iterator's operations untouched when there is none.
int vxlmdlq_tkm_get_all_cnks(vxlmdlq_tkm_t *tkm, vxlmdl_part *part, vxlmdlq_cnk_iter_t *iter);
// The same, reading the chunks with the operations of table fp instead of the manager's own (the
// manager's lock still orders the walk).
int vxlmdlq_tkm_get_all_cnks_as(vxlmdlq_tkm_t *tkm, const vxlmdlq_tkm_fp_t *fp, vxlmdl_part *part,
                                vxlmdlq_cnk_iter_t *iter);
boolean vxlmdlq_tkm_rel_is_empty(vxlmdlq_tkm_t *tkm);

// Pool max-part-rows bodies (serialized, vxlmdlq_args_tkm_maxrows; they fill maxrows and
// allrows): of the snapshot and intermediate managers, and of the transaction tables' (rows
// visible at the manager's snapshot).
void *vxlmdlqs_tkm_get_maxpart_rows_sync(void *args);
void *vxlmdlqt_tkm_get_maxpart_rows_sync(void *args);

// Serialized helpers: fill the argument record and run fn on the owner core.
void *vxlmdlq_synchronized_tkm_tk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_tk *tk, vxlmrtc_rp_fp fn);
void *vxlmdlq_synchronized_tkm_tk_partid(vxlmdlq_tkm_t *tkm, struct vxlmdlq_tk *tk,
                                         vxlocot_pid_t part_id, vxlmrtc_rp_fp fn);
void *vxlmdlq_synchronized_meta_tkm(vxlmdlq_meta_t *meta, vxlmdlq_tkm_t *tkm, vxlmrtc_rp_fp fn);
void *vxlmdlq_synchronized_tkm_ptk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_ptk *ptk, vxlmrtc_rp_fp fn);

// Trackers: how one reader walks the chunks of a relation.
//
// A relation tracker walks a whole relation, partition after partition; a
// partition tracker walks one partition. Both hand chunks out in batches to
// a chunk iterator or, for whole-chunk readers, as a list of whole-chunk
// windows. A partition tracker (vxlmdlq_ptk) hands out the partitions of a
// relation one by one so that parallel tasks can share them. Overflow
// trackers read a relation to its end and then the query's overflow
// relation.
//
// Threads: a tracker is used by one task, but its relation and partition
// iterators move only inside serialized calls on the relation's owner core
// (one call per batch), so trackers of many cores can walk a relation while
// the owner appends. Chunks of intermediate relations carry a reader count:
// each reader hands its previous batch back with its next request, and the
// hand-back that brings a count to 0 through a relation tracker (or the
// whole-chunk list path) frees the chunk's value buffers exactly once;
// chunks counted all ones are never freed this way.
// Ownership: a tracker owns its private record; trackers point to their
// manager without counting it. Transaction trackers walk the table's
// update-unit relation and hand out update-unit chunks, whose windows show
// the visible rows of the data chunks behind them.
#pragma once

#include "colstore/reads/query_metadata.h"

typedef ub8 vxlmdlq_tkid_t;

struct vxlmdlq_tk;

typedef struct vxlmdlq_tk_prvt {
  vxlmdl_rel_iter it_rel_vxlmdlq_tk_prvt;
  vxlocot_pid_t pid_vxlmdlq_tk_prvt;
  vxlmdl_part_iter it_part_vxlmdlq_tk_prvt;
  ub4 is_part_it_valid_vxlmdlq_tk_prvt;
} vxlmdlq_tk_prvt_t;

typedef int (*vxlmdlq_tk_create_cnkv_fp)(vxlodl_cnk *cnk, vxlmdlq_cnkv_t **cnkv, vxlocot_pid_t pid);
typedef int (*vxlmdlq_tk_get_next_cnks_fp)(struct vxlmdlq_tk *tk, vxlmdlq_cnk_iter_t *iter, ub4 n);
typedef int (*vxlmdlq_tk_get_next_cnks_RAv1_fp)(struct vxlmdlq_tk *tk, vxlmdlq_cnkv_t **cnkv,
                                                ub4 n);
typedef int (*vxlmdlq_tk_get_chunk_by_rid_fp)(struct vxlmdlq_tk *tk, vxlmdlq_cnkv_t **cnkv,
                                              vxlocot_rid_t rid);

typedef struct vxlmdlq_tk {
  vxlmdlq_tkid_t tracker_id_vxlmdlq_tk;
  vxlmdlq_qryid_t query_id_vxlmdlq_tk;
  vxlocot_txid_t query_txid_vxlmdlq_tk;
  vxlocot_scn_t query_scn_vxlmdlq_tk;
  ub8 query_seq_vxlmdlq_tk;                // the view's order (query_scn_vxlmdlq_tk its snapshot)
  vxlocot_scn_t query_cut_scn_vxlmdlq_tk;  // the view's cut (vxlmdlq_view_t)
  ub8 query_cut_seq_vxlmdlq_tk;
  vxlmdlq_tkm_t *tkm_vxlmdlq_tk;
  ub4 rellock_vxlmdlq_tk;
  vxlmdlq_tk_prvt_t *private_vxlmdlq_tk;
  vxlmdlq_schema_t *schema_vxlmdlq_tk;
  vxlmrtc_rp_fp vxlmdlq_tk_get_cnks_sync_int;  // batch fetch, run serialized
  vxlmdlq_tk_create_cnkv_fp vxlmdlq_tk_create_cnkv_int;
  vxlmdlq_cnk_iter_create_iter_fp_t vxlmdlq_tk_create_iter_int;
  vxlmdlq_tk_get_next_cnks_fp vxlmdlq_tk_get_next_cnks_int;
  vxlmdlq_tk_get_next_cnks_RAv1_fp vxlmdlq_tk_get_next_cnks_RAv1_int;
  vxlmdlq_tk_get_chunk_by_rid_fp vxlmdlq_tk_get_chunk_by_rid_int;
  vxlmdlq_cnk_iter_get_next_cnkv_fp_t vxlmdlq_tk_cnk_iter_get_next_cnkv_int;
  vxlmdlq_cnk_iter_get_next_cnkv_fp_t vxlmdlq_tk_cnk_iter_var_get_next_cnkv_int;
  vxlmdlq_cnk_iter_get_ehs_fp_t vxlmdlq_cnk_iter_get_ehs_int;
} vxlmdlq_tk_t;

// Batch record: header, then the chunk pointers (handed back on the way in,
// delivered on the way out). The array has two slots more than a batch takes:
// on the way out, past the delivered chunks, they name what the next call
// reads first (the next chunk and the list entry after it), for the caller to
// ask the caches for; they are no chunks of the batch.
typedef struct vxlmdlq_tk_get_next_cnks_args {
  ub4 n_cnks;     // asked for; on return, delivered
  ub4 n_rcnks;    // handed back
  ub4 cnks_size;  // bytes of the pointer array
  sb4 ret;        // vxlmdlq_ret_val
  union {
    vxlmdlq_tk_t *tk;
    vxlocot_pid_t pid;
  } tk_pid;
  vxlodl_cnk *cnks[];
} vxlmdlq_tk_get_next_cnks_args;

static_assert(sizeof(vxlmdlq_tk_get_next_cnks_args) == 24);

struct vxlmdlq_ptk;
typedef int (*vxlmdlq_ptk_create_next_tk_fp)(struct vxlmdlq_ptk *ptk, vxlmdlq_tk_t **tk);
// *is_overflow: whether the partition is the overflow relation's. It is the caller's, not the
// tracker's: every core of a task draws from one shared tracker.
typedef int (*vxlmdlq_ptk_next_part_fp)(struct vxlmdlq_ptk *ptk, vxlmdl_part **part,
                                        vxlocot_pid_t *pid, boolean *is_overflow);

typedef struct vxlmdlq_ptk_prvt {
  vxlmdl_rel_iter it_rel_vxlmdlq_ptk_prvt;
} vxlmdlq_ptk_prvt_t;

struct vxlmdlq_ptk;
// Argument record of the next-partition bodies.
typedef struct vxlmdlq_args_ptk_part {
  struct vxlmdlq_ptk *ptk;
  vxlmdl_part *part;  // out: NULL after the last
} vxlmdlq_args_ptk_part;

typedef struct vxlmdlq_ptk {
  ub4 rellock_vxlmdlq_ptk;
  vxlmdlq_tkm_t *tkm_vxlmdlq_ptk;
  vxlmdlq_ptk_prvt_t *private_vxlmdlq_ptk;
  vxlmdlq_schema_t *schema_vxlmdlq_ptk;
  vxlmdlq_ptk_create_next_tk_fp vxlmdlq_ptk_create_next_tk_int;
  vxlmdlq_ptk_next_part_fp vxlmdlq_ptk_next_part_int;
  vxlmrtc_rp_fp vxlmdlq_ptk_next_part_sync_int;
  vxlmrtc_rp_fp vxlmdlq_ptk_next_pid_sync_int;
} vxlmdlq_ptk_t;

// Two partition trackers: the relation's, then the overflow relation's.
typedef struct vxlmdlq_plat_ptk {
  vxlmdlq_ptk_t base_vxlmdlq_plat_ptk;
  vxlmdlq_ptk_t plat_vxlmdlq_plat_ptk;
} vxlmdlq_plat_ptk;

// Two relation trackers and the base's saved batch operation, followed in
// the same allocation by the identity overflow schema.
typedef struct vxlmdlq_overflow_tk {
  vxlmdlq_tk_t base_vxlmdlq_overflow_tk;
  vxlmdlq_tk_t plat_vxlmdlq_overflow_tk;
  vxlmdlq_tk_get_next_cnks_fp vxlmdlq_base_tk_get_next_cnks_int;
} vxlmdlq_overflow_tk;

// ---- Managers' operation tables ----

extern const vxlmdlq_tkm_fp_t vxlmdlq_tkm_snapshot_fp;  // pools 0 and 2
extern const vxlmdlq_tkm_fp_t vxlmdlq_tkm_trans_fp;     // pool 1
extern const vxlmdlq_tkm_fp_t vxlmdlq_tkm_inter_fp;     // pools 3 and 4

// Queues every chunk of a partition an operator of the query wrote itself (rows it spilled) and
// positions the iterator as vxlmdlq_tkm_get_all_cnks does, reading every row as written: such
// chunks carry no versions, whatever pool the relation of tkm (a reader's manager, whose lock
// orders the walk) is in.
int vxlmdlq_tkm_get_written_cnks(vxlmdlq_tkm_t *tkm, vxlmdl_part *part, vxlmdlq_cnk_iter_t *iter);

// The shared manager for (view, txid, schema object) with the operation table
// of the relation's pool; a NULL schema is never shared. The view is taken at
// snapshot scn (vxlmdlqt_take_view) as the manager is registered; with
// _in_view, a view taken before (a query's later managers of one table).
int vxlmdlq_meta_create_tkm(vxlmdlq_meta_t *meta, vxlmdlq_tkm_t **tkm, vxlocot_scn_t scn,
                            vxlocot_txid_t txid, vxlmdlq_schema_t *schema);
int vxlmdlq_meta_create_tkm_in_view(vxlmdlq_meta_t *meta, vxlmdlq_tkm_t **tkm, vxlmdlq_view_t view,
                                    vxlocot_txid_t txid, vxlmdlq_schema_t *schema);

// ---- Setting trackers up from their manager ----

void vxlmdlq_tkm_setup_tk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_tk *tk);
int vxlmdlq_tkm_alloc_tk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_tk **tk, size_t size);
void vxlmdlq_tkm_setup_ptk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_ptk *ptk);
int vxlmdlq_tkm_alloc_ptk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_ptk **ptk);
int vxlmdlq_tkm_create_ptk(vxlmdlq_tkm_t *tkm, struct vxlmdlq_ptk **ptk);
int vxlmdlq_tkm_create_ptk2(vxlmdlq_tkm_t *tkm, struct vxlmdlq_ptk **ptk);
// A chunk iterator for the tracker's schema.
int vxlmdlq_cnk_iter_create(vxlmdlq_cnk_iter_t **iter, struct vxlmdlq_tk *tk);
int vxlmdlq_cnk_iter_create_p(vxlmdlq_cnk_iter_t **iter, struct vxlmdlq_ptk *ptk);

// ---- Pool creators (slots of the manager's table) ----

int vxlmdlqs_tkm_create_rel_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema);
int vxlmdlqs_tkm_create_part_tk(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, vxlmdlq_tk_t **tk,
                                vxlmdlq_schema_t *schema);
int vxlmdlqs_tkm_setup_part_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_prvt_t *prvt, vxlmrtc_rp_fp fn,
                               vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema);
int vxlmdlqt_tkm_create_rel_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema);
int vxlmdlqt_tkm_create_part_tk(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, vxlmdlq_tk_t **tk,
                                vxlmdlq_schema_t *schema);
int vxlmdlqt_tkm_setup_part_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_prvt_t *prvt, vxlmrtc_rp_fp fn,
                               vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema);
int vxlmdlqi_tkm_create_rel_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema);
int vxlmdlqi_tkm_create_part_tk(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, vxlmdlq_tk_t **tk,
                                vxlmdlq_schema_t *schema);
int vxlmdlqi_tkm_setup_part_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_prvt_t *prvt, vxlmrtc_rp_fp fn,
                               vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema);
// Set up an intermediate relation tracker in storage the caller owns.
int vxlmdlqi_tkm_setup_rel_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t *tk, vxlmdlq_schema_t *schema);
int vxlmdlqi_tkm_create_rel_tk_overflow(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t **tk,
                                        vxlmdlq_schema_t *schema);

int vxlmdlqs_tkm_create_ptk(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk);
int vxlmdlqt_tkm_create_ptk(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk);

// ---- Trackers ----

int vxlmdlq_destroy_tk(vxlmdlq_tk_t *tk);
int vxlmdlq_tk_get_tkm(const vxlmdlq_tk_t *tk, vxlmdlq_tkm_t **tkm);
int vxlmdlq_tk_get_rel(const vxlmdlq_tk_t *tk, vxlmdl_rel **rel);
int vxlmdlq_tk_get_max_part_rows(vxlmdlq_tk_t *tk, sb4 *maxrows);
// Fills the iterator with up to n chunks and positions it.
int vxlmdlq_tk_get_next_cnks2(vxlmdlq_tk_t *tk, vxlmdlq_cnk_iter_t *iter, ub4 n);
// A list of whole-chunk windows in *cnkv. The caller keeps and frees its
// previous list (vxlmdlq_tk_destroy_cnkv on each window) after the call; for
// intermediate relations the chunks of that list are handed back here.
int vxlmdlq_tk_get_next_cnks(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, ub4 n);
int vxlmdlq_tk_get_next_cnk(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv);
int vxlmdlq_tk_create_cnkv(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv);
int vxlmdlq_tk_destroy_cnkv(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t *cnkv);
int vxlmdlq_tk_get_chunk_by_rid(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, vxlocot_rid_t rid);

// Batch fetch bodies (serialized on the owner core).
void *vxlmdlqs_rel_tk_get_cnks_sync(void *args);
void *vxlmdlqs_part_tk_get_cnks_sync(void *args);
void *vxlmdlqt_rel_tk_get_cnks_sync(void *args);
void *vxlmdlqt_part_tk_get_cnks_sync(void *args);

int vxlmdlq_tk_get_next_cnks_base(vxlmdlq_tk_t *tk, vxlmdlq_cnk_iter_t *iter, ub4 n);
int vxlmdlq_tk_get_next_cnks_inter(vxlmdlq_tk_t *tk, vxlmdlq_cnk_iter_t *iter, ub4 n);
int vxlmdlq_tk_get_next_cnks_RAv1_base(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, ub4 n);
int vxlmdlq_tk_get_next_cnks_RAv1_inter(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, ub4 n);
int vxlmdlqs_tk_create_cnkv(vxlodl_cnk *chunk, vxlmdlq_cnkv_t **cnkv, vxlocot_pid_t pid);
int vxlmdlqi_tk_create_cnkv(vxlodl_cnk *chunk, vxlmdlq_cnkv_t **cnkv, vxlocot_pid_t pid);
// The list of a transaction tracker, which has no whole-chunk window: per update-unit chunk, the
// rows of the versions the tracker's snapshot sees, one window per run of them within a value
// buffer; a chunk's windows in row order, each chunk's in front of the earlier ones' as in the
// other lists. Batches that show no row are passed over, so VXLMDLQOK comes with at least one
// window unless the batch had no chunk.
int vxlmdlq_tk_get_next_cnks_RAv1_trans(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, ub4 n);

// Chunk by row id: not implemented in any pool; each aborts the process.
int vxlmdlqs_rel_tk_get_chunk_by_rid(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, vxlocot_rid_t rid);
int vxlmdlqs_part_tk_get_chunk_by_rid(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, vxlocot_rid_t rid);
int vxlmdlqt_rel_tk_get_chunk_by_rid(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, vxlocot_rid_t rid);
int vxlmdlqt_part_tk_get_chunk_by_rid(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, vxlocot_rid_t rid);

// ---- Partition trackers ----

int vxlmdlq_ptk_create_next_tk(vxlmdlq_ptk_t *ptk, vxlmdlq_tk_t **tk);
// The next partition; *is_overflow (when not null) tells whether it is the overflow
// relation's.
int vxlmdlq_ptk_get_next_part(vxlmdlq_ptk_t *ptk, vxlmdl_part **part, vxlocot_pid_t *pid,
                              boolean *is_overflow);
int vxlmdlq_ptk_create_next_tk_int(vxlmdlq_ptk_t *ptk, vxlmdlq_tk_t **tk);
int vxlmdlq_ptk_get_next_part_int(vxlmdlq_ptk_t *ptk, vxlmdl_part **part, vxlocot_pid_t *pid,
                                  boolean *is_overflow);
void *vxlmdlq_ptk_next_part_sync(void *args);
void *vxlmdlq_ptk_next_pid_sync(void *args);
int vxlmdlq_destroy_ptk(vxlmdlq_ptk_t *ptk);
int vxlmdlq_destroy_ptk_private(vxlmdlq_ptk_t *ptk);
int vxlmdlq_ptk_create_cnkv(vxlmdlq_ptk_t *ptk, vxlmdlq_cnkv_t **cnkv);
int vxlmdlq_ptk_destroy_cnkv(vxlmdlq_ptk_t *ptk, vxlmdlq_cnkv_t *cnkv);
vxlmdlq_schema_t *vxlmdlq_ptk_get_schema(const vxlmdlq_ptk_t *ptk);

// ---- Overflow ----

int vxlmdlq_tkm_create_overflow_ptk(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk);
int vxlmdlq_tkm_create_overflow_ptk2(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk);
int vxlmdlq_tkm_link_overflow_ptk(vxlmdlq_tkm_t *of_tkm, vxlmdlq_plat_ptk *pair);
int vxlmdlq_tkm_unlink_overflow_ptk(vxlmdlq_tkm_t *of_tkm, vxlmdlq_plat_ptk *pair);
int vxlmdlq_destroy_overflow_ptk(vxlmdlq_plat_ptk *pair);
int vxlmdlq_ptk_create_next_plat_tk_int(vxlmdlq_ptk_t *pair, vxlmdlq_tk_t **tk);
int vxlmdlq_ptk_get_next_overflow_part_int(vxlmdlq_ptk_t *pair, vxlmdl_part **part,
                                           vxlocot_pid_t *pid, boolean *is_overflow);
int vxlmdlq_tkm_create_overflow_rel_tk(vxlmdlq_tkm_t *ip_tkm, vxlmdlq_tkm_t *of_tkm,
                                       vxlmdlq_tk_t **tk, vxlmdlq_ptk_t *ptk);
int vxlmdlq_tk_get_next_cnks_overflow(vxlmdlq_tk_t *otk, vxlmdlq_cnk_iter_t *iter, ub4 n);
int vxlmdlq_destroy_overflow_rel_tk(vxlmdlq_tk_t *otk);

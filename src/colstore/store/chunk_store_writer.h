// The chunk-store writer: the only way chunks and partitions enter a
// relation. Each operation prepares what it can on the calling core (chunk
// arrays, list entries, buckets, spare partitions) and makes the change in
// one serialized call on the relation's owner core, with its argument record
// in the calling core's scratch area of the data-layer context. Appending
// and inserting publish chunks: once a chunk's per-column arrays and maximum
// width are filled and it is linked into a store, readers take it without
// locks.
//
// Statuses are vxlocot_ret_t values. Allocation failures on the calling side
// return FNOMEM_VXLOCOT_RET and leave the relation unchanged.
#pragma once

#include "colstore/chunks/chunk.h"
#include "colstore/store/relations.h"

// Chunk-store iterator over one partition's delta store.
typedef struct vxlmdl_cswriter_iter {
  vxlmdlu_list_it_t *iter_vxlmdl_cswriter_iter;  // owned
  ub4 lock_vxlmdl_cswriter_iter;                 // the relation's owner core
  vxlmdl_get_next_cnk_fp vxlmdl_cswriter_get_next_cnk_int;
} vxlmdl_cswriter_iter_t;

// ---- Argument records of the serialized steps ----

typedef struct vxlmdlc_args_append {
  vxlmdl_rel *rel;
  vxlodl_cnk *cnk;
  vxlmdlu_list_entry_t *entry;
  vxlocot_pid_t pid;
  vxlmdl_part *spare_part;
  vxlmutm_bkt *spare_bkt;
} vxlmdlc_args_append;

typedef struct vxlmdl_cswriter_rel_part_args {
  vxlmdl_rel *rel;
  vxlmdl_part *part;
  vxlmutm_bkt *bkt;
  vxlocot_pid_t pid;
} vxlmdl_cswriter_rel_part_args;

typedef struct vxlmdlc_args_partition {
  vxlmdl_rel *rel;
  vxlocot_pid_t pid;
  vxlmdl_part *part;  // out
} vxlmdlc_args_partition;

typedef struct vxlmdlc_args_iter_create {
  vxlmdlu_list_t *list;
  vxlmdlu_list_it_t *iter;
} vxlmdlc_args_iter_create;

typedef struct vxlmdlc_rel_iter_create_args {
  vxlmdl_rel *rel;
  vxlmdl_rel_iter *iter;
} vxlmdlc_rel_iter_create_args;

typedef struct vxlmdlu_list_entry_args {
  vxlmdlu_list_t *list;
  vxlmdlu_list_entry_t *entry;
  vxlmdl_rel *rel;
} vxlmdlu_list_entry_args;

// ---- Relations the writer fills ----

// vxlmdl_rel_create, then the writer's slots of the pool (insert partition,
// append chunk, next chunk); the same statuses. A relation made by
// vxlmdl_rel_create alone has no writer slots: the writer refuses it
// (FUNKNOWN_VXLOCOT_RET).
vxlocot_ret_t vxlmdl_cswriter_rel_create(vxlmdl_rel **relp, vxlocot_oid_t oid, ub8 npart_expected,
                                         const vxlodl_rsch *rsch, vxlodl_pool pool);

// ---- Publishing ----

// Fills the chunk's per-column stack and column-start arrays (from its
// metadata allocator unless its allocation record is sparse, else one heap
// block whose first half is the stack array) and its maximum width. A chunk
// that already has both arrays keeps them. FNOMEM_VXLOCOT_RET when the
// arrays cannot be had (the chunk is unchanged).
vxlocot_ret_t vxlmdlc_precalc_cnk_info(vxlodl_cnk *cnk);

// ---- Appending chunks ----

// The relation's append slot. The chunk goes to the delta store of
// partition pid, which is created (from the calling core's spare) when
// absent. An overflow relation's partitions enter only whole: there the
// partition must exist, else ENEXIST_VXLOCOT_RET.
vxlocot_ret_t vxlmdl_cswriter_append_cnk(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *cnk);
vxlocot_ret_t vxlmdlc_rel_append_cnk_base(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *cnk);
vxlocot_ret_t vxlmdlc_rel_append_cnk_inter(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *cnk);
vxlocot_ret_t vxlmdlc_rel_append_cnk_common(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *cnk);
// Serialized body: returns the partition that took the chunk (NULL when an
// overflow relation lacks it).
void *vxlmdlc_rel_append_cnk_sync(void *args);

// ---- Inserting partitions ----

// Publishes every chunk of the partition, then calls the insert slot.
vxlocot_ret_t vxlmdl_cswriter_insert_partition(vxlmdl_rel *rel, vxlmdl_part *part);
// Publishes every chunk of a spilled partition. With an overflow relation (pool OVERFLOW) the
// partition is appended to its list, after the partitions there: the relation then owns it, and
// partition trackers reading on into the relation hand it out once, also when they had already
// reached the list's end. Without a relation the caller keeps it. FUNKNOWN_VXLOCOT_RET (nothing
// published) for a relation of another pool; FNOMEM_VXLOCOT_RET when the list entry cannot be had.
vxlocot_ret_t vxlmdl_cswriter_publish_overflow_partition(vxlmdl_rel *rel, vxlmdl_part *part);
// EEXISTS_VXLOCOT_RET when a partition with that id is present (the given
// one is not inserted and the count is unchanged).
vxlocot_ret_t vxlmdl_cswriter_pt_insert_partition(vxlmdl_rel *rel, vxlmdl_part *part);
vxlocot_ret_t vxlmdl_cswriter_pl_insert_partition(vxlmdl_rel *rel, vxlmdl_part *part);
// Serialized insertion into a partition table with the caller's bucket;
// returns the partition that holds the id afterwards (part or an earlier
// one), NULL when the calling core has no argument area.
vxlmdl_part *vxlmdlc_pt_insert_partition(vxlmdl_rel *rel, vxlmdl_part *part, vxlocot_pid_t pid,
                                         vxlmutm_bkt *bkt);
void *vxlmdl_cswriter_pt_insert_partition_sync(void *args);

// ---- Reserved changes ----

// A change that must land whole (an append merged into a table) takes what it needs first, which
// may fail and then leaves the relation as it was, and then makes the change, which cannot fail.

// A partition that vxlmdl_cswriter_insert_reserved files without allocating: the partition and
// what its relation files it under (a bucket, or a list entry for an overflow relation).
typedef struct vxlmdl_cswriter_part_resv {
  vxlmdl_part *part;  // NULL: nothing reserved
  vxlmutm_bkt *bkt;
  vxlmdlu_list_entry_t *entry;
} vxlmdl_cswriter_part_resv;

// Reserves partition pid of rel unless rel has it (r->part then NULL); FNOMEM_VXLOCOT_RET with
// nothing reserved when memory runs out. The relation is not changed.
vxlocot_ret_t vxlmdl_cswriter_reserve_partition(vxlmdl_rel *rel, vxlocot_pid_t pid,
                                                vxlmdl_cswriter_part_resv *r);
// Files the reserved partition into rel, which then owns it; on the owner core, nothing else
// files partition pid in between. The partition rel holds under pid afterwards.
vxlmdl_part *vxlmdl_cswriter_insert_reserved(vxlmdl_rel *rel, vxlmdl_cswriter_part_resv *r);
// Frees what was reserved and not filed; r is left empty.
void vxlmdl_cswriter_release_partition(vxlmdl_cswriter_part_resv *r);
// Publishes cnk's arrays (vxlmdlc_precalc_cnk_info) and takes the list entry appending it needs;
// FNOMEM_VXLOCOT_RET (no entry) when memory runs out.
vxlocot_ret_t vxlmdl_cswriter_reserve_append(vxlodl_cnk *cnk, vxlmdlu_list_entry_t **entry);
// Appends cnk to the delta store of rel's partition pid, which must be there, with the entry of
// vxlmdl_cswriter_reserve_append; the relation owns the entry then.
void vxlmdl_cswriter_append_reserved(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *cnk,
                                     vxlmdlu_list_entry_t *entry);

// ---- Looking partitions up ----

vxlocot_ret_t vxlmdl_cswriter_get_or_create_partition(vxlmdl_rel *rel, vxlocot_pid_t pid,
                                                      vxlmdl_part **part);
// ENEXIST_VXLOCOT_RET and *part NULL when absent (always for an overflow relation).
vxlocot_ret_t vxlmdl_cswriter_get_partition(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlmdl_part **part);
vxlocot_ret_t vxlmdl_cswriter_get_partition_sync(vxlmdl_rel *rel, vxlocot_pid_t pid,
                                                 vxlmdl_part **part);
vxlocot_ret_t vxlmdlc_get_flushed_partition(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlmdl_part **part);

// ---- Relation iterators ----

// Direct setup: for the owner core or a relation nobody else changes.
vxlocot_ret_t vxlmdl_cswriter_rel_iter_create(vxlmdl_rel *rel, vxlmdl_rel_iter **iter);
// Setup as a serialized call on the owner core.
vxlocot_ret_t vxlmdlc_rel_iter_create(vxlmdl_rel *rel, vxlmdl_rel_iter **iter);
// One step as a serialized call on the iterator's lock id; NULL at the end.
vxlocot_ret_t vxlmdlc_rel_iter_next(vxlmdl_rel_iter *iter, vxlmdl_part **part);
void vxlmdl_cswriter_rel_iter_destroy(vxlmdl_rel_iter *iter);

// ---- Chunk iterators over one partition's delta store ----

// ENEXIST_VXLOCOT_RET and *it NULL when the partition is absent,
// FNOMEM_VXLOCOT_RET when the iterator cannot be allocated.
vxlocot_ret_t vxlmdl_cswriter_iter_create(vxlmdl_rel *rel, vxlocot_pid_t pid,
                                          vxlmdl_cswriter_iter_t **it);
// NULL after the last chunk; a chunk appended later is still found.
vxlocot_ret_t vxlmdl_cswriter_get_next_cnk(vxlmdl_cswriter_iter_t *it, vxlodl_cnk **cnk);
vxlocot_ret_t vxlmdl_cswriter_get_next_cnk_base(vxlmdl_cswriter_iter_t *it, vxlodl_cnk **cnk);
vxlocot_ret_t vxlmdl_cswriter_get_next_cnk_inter(vxlmdl_cswriter_iter_t *it, vxlodl_cnk **cnk);
void vxlmdl_cswriter_iter_destroy(vxlmdl_cswriter_iter_t *it);

// ---- Partition-level append (no caller in the node) ----

vxlocot_ret_t vxlmdlc_part_append_cnk(vxlmdl_part *part, vxlodl_cnk *cnk);
vxlocot_ret_t vxlmdlc_part_append_cnk_base(vxlmdl_part *part, vxlodl_cnk *cnk);
vxlocot_ret_t vxlmdlc_part_append_cnk_inter(vxlmdl_part *part, vxlodl_cnk *cnk);
void vxlmdlc_part_become_owner(vxlmdl_part *part);

// Relations, partitions, chunk stores and the relation table.
//
// A relation belongs to one worker core, its owner (lockid_vxlmdl_rel). Its
// partition set, the chunk lists of its partitions, its GC properties and
// refcount change only on that core, inside serialized calls
// (vxlmrtc_serialized); the functions named _sync are the bodies of such
// calls and take no lock. Partition tables and the relation table are
// core-serialized maps (vxlmutmc), so a lookup is safe from any core. The
// argument records of the serialized calls come from the calling core's
// scratch area in the data-layer context (vxlmdl_ctx_get_prealloc_args), one
// call at a time per core; everything the owner keeps (buckets, list
// entries, partitions) is allocated on the calling side before the call.
//
// Ownership: a relation owns its private part, target encoding, partition
// set and query metadata (which the query side attaches and frees:
// vxlmdlq_rel_create, vxlmdlq_rel_destroy); a partition owns its two chunk
// stores and private part; a chunk store owns its list entries, and whether
// it owns the chunks is said by the destroy operation used. The relation table holds relations
// it does not own until vxlmdl_rt_destroy, which hands those still in it to
// the caller's destroyer.
// A relation is visible to queries exactly while it is in the relation table.
// Every chunk that joins a partition goes to its delta store; the main store
// is created, iterated and destroyed but receives nothing.
#pragma once

#include <cstdio>

#include "base/memory.h"
#include "colstore/chunks/chunk.h"
#include "colstore/chunks/deque_list.h"
#include "colstore/chunks/load_protocol.h"
#include "runtime/hash_map.h"
#include "runtime/serialized.h"
#include "types/encoding.h"

// The node-wide allocator the data layer creates and frees chunks and column
// headers with.
inline vxlodlma_t *vxlmdl_dl_ma() {
  return &VXLMRTM_DLCOMMON_CTX;
}

#define VXLMDL_NREL_DEF 5  // buckets of the relation table
#define VXLMDL_REL_REFCOUNT_DEF 0xFFFFu

typedef enum vxlmdl_relst : ub4 {
  RDY_VXLMDL_RELST = 0,
  NRDY_VXLMDL_RELST = 1,  // a garbage collection or promotion works on it
  ERR_VXLMDL_RELST = 2,
} vxlmdl_relst;

typedef enum vxlodl_rel_gc_config : ub4 {
  VXLODL_REL_GC_CONFIG_DISABLE = 0,
  VXLODL_REL_GC_CONFIG_ENABLE = 1,
} vxlodl_rel_gc_config;

typedef enum vxlodl_rel_gc_gran : ub4 {
  VXLODL_REL_GC_GRAN_NONE = 0,
  VXLODL_REL_GC_GRAN_CNK = 1,
  VXLODL_REL_GC_GRAN_PART = 2,
  VXLODL_REL_GC_GRAN_REL = 3,
} vxlodl_rel_gc_gran;

typedef enum vxlodl_rel_gc_sched : ub4 {
  VXLODL_REL_GC_SCHED_NONE = 0,
  VXLODL_REL_GC_SCHED_PROMPT = 1,
  VXLODL_REL_GC_SCHED_ENDOFQUERY = 2,
} vxlodl_rel_gc_sched;

typedef struct vxlodl_rel_gc_prop {
  ub4 config;
  ub4 gran;
  ub4 sched;
} vxlodl_rel_gc_prop_t;

typedef struct vxlmdl_rel_prvt {
  vxlodl_rel_gc_prop_t gc_prop_vxlmdl_rel_prvt;
  ub2 refcount_vxlmdl_rel_prvt;  // copied into every chunk and partition that joins
  // The vector count of every chunk its loads and appends brought, plus one; 0 until the first.
  // A plan reads column c of each chunk: a host's chunk of another count is refused.
  ub4 nvec1_vxlmdl_rel_prvt;
} vxlmdl_rel_prvt_t;

// ---- Chunk stores ----

typedef struct vxlmdl_cs {
  vxlmdlu_list_t *cnks_vxlmdl_cs;  // chunks in arrival order
} vxlmdl_cs;

typedef struct vxlmdl_cs_iter {
  vxlmdlu_list_it_t it_vxlmdl_cs_iter;
  ub1 valid_vxlmdl_cs_iter;
} vxlmdl_cs_iter;

// ---- Partitions ----

struct vxlmdl_part;
typedef vxlocot_ret_t (*vxlmdlc_part_append_cnk_fp)(struct vxlmdl_part *part, vxlodl_cnk *cnk);

typedef struct vxlmdl_part_prvt {
  ub4 nrows_vxlmdl_part_prvt;  // rows appended so far
} vxlmdl_part_prvt_t;

typedef struct vxlmdl_part {
  vxlocot_pid_t pid_vxlmdl_part;
  ub4 ownerid_vxlmdl_part;
  ub2 refcount_vxlmdl_part;
  vxlmdl_cs *main_vxlmdl_part;
  vxlmdl_cs *delta_vxlmdl_part;
  vxlmdl_part_prvt_t *prvt_vxlmdl_part;
  vxlmdlc_part_append_cnk_fp vxlmdlc_part_append_cnk_int;
} vxlmdl_part;

typedef struct vxlmdl_part_iter {
  vxlmdl_part *part_vxlmdl_part_iter;
  boolean ds_vxlmdl_part_iter;  // moved on to the delta store
  vxlmdl_cs_iter ms_iter_vxlmdl_part_iter;
  vxlmdl_cs_iter ds_iter_vxlmdl_part_iter;
} vxlmdl_part_iter;

// ---- Partition sets ----

typedef struct vxlmdl_pt {
  vxlmutmc_t parts_vxlmdl_pt;  // 8-byte partition id -> partition, lock = owner core
} vxlmdl_pt;

typedef struct vxlmdl_pl {
  vxlmdlu_list_t list_vxlmdl_pl;  // partitions of an overflow relation
} vxlmdl_pl;

typedef struct vxlmdl_mdt {
  vxlmutm_t table_vxlmdl_mdt;  // 8-byte keys
} vxlmdl_mdt;

// ---- Relations ----

struct vxlmdl_rel;
struct vxlmdl_rel_iter;
struct vxlmdl_cswriter_iter;
struct vxlmdlq_meta;

typedef vxlocot_ret_t (*vxlmdl_rel_insert_partition_fp)(struct vxlmdl_rel *rel, vxlmdl_part *part);
typedef vxlocot_ret_t (*vxlmdl_rel_iter_setup_fp)(struct vxlmdl_rel *rel,
                                                  struct vxlmdl_rel_iter *iter);
typedef vxlocot_ret_t (*vxlmdl_rel_append_cnk_fp)(struct vxlmdl_rel *rel, vxlocot_pid_t pid,
                                                  vxlodl_cnk *cnk);
typedef vxlocot_ret_t (*vxlmdl_get_next_cnk_fp)(struct vxlmdl_cswriter_iter *it, vxlodl_cnk **cnk);
typedef void (*vxlmdl_cs_destroy_fp)(vxlmdl_cs *cs);

typedef struct vxlmdl_rel {
  vxlocot_oid_t oid_vxlmdl_rel;  // first field: the relation is its own table key
  vxlodl_pool pool_vxlmdl_rel;
  vxlmdl_relst state_vxlmdl_rel;
  vxlodl_rsch rsch_vxlmdl_rel;
  vxlmdl_rel_prvt_t *prvt_vxlmdl_rel;
  vxlotp_reh_t *tar_enc_vxlmdl_rel;
  vxlmdl_mdt *glo_enc_vxlmdl_rel;  // kept for the layout; nothing sets or reads it
  void *parts_vxlmdl_rel;          // vxlmdl_pt* (pools 0-3) or vxlmdl_pl* (overflow)
  struct vxlmdlq_meta *qmeta_vxlmdl_rel;
  vxlmrtc_mutex_id_t lockid_vxlmdl_rel;  // the owner core
  vxlmdl_rel_insert_partition_fp vxlmdl_cswriter_insert_partition_int;
  vxlmdl_rel_iter_setup_fp vxlmdl_cswriter_rel_iter_setup_int;
  vxlmdl_rel_append_cnk_fp vxlmdl_cswriter_append_cnk_int;
  vxlmdl_get_next_cnk_fp vxlmdl_cswriter_get_next_cnk_int;
  vxlmdl_cs_destroy_fp vxlmdl_cs_destroy_int;
  vxlocot_pid_t num_parts_vxlmdl_rel;
  // Unique to this relation among all the node creates: a table unloaded and loaded again under
  // its oid is another relation, which a message sent for the first one can tell.
  ub8 serial_vxlmdl_rel;
} vxlmdl_rel;

static_assert(offsetof(vxlmdl_rel, oid_vxlmdl_rel) == 0);

// Whether a chunk of nvec vectors may join rel: the first one sets the table's count, every
// later one must have it. Safe from any core.
bool vxlmdl_rel_takes_nvec(vxlmdl_rel *rel, ub4 nvec);
// The vector count of rel's chunks, or -1 before its first chunk.
sb8 vxlmdl_rel_get_nvec(const vxlmdl_rel *rel);

typedef vxlocot_ret_t (*vxlmdl_rel_iter_next_fp)(struct vxlmdl_rel_iter *iter, vxlmdl_part **part);

typedef struct vxlmdl_rel_iter {
  vxlmdl_rel_iter_next_fp vxlmdl_cswriter_rel_iter_next_int;
  ub4 lockid_vxlmdl_rel_iter;
  union {
    vxlmdlu_list_it_t list_vxlmdl_rel_iter;
    vxlmutmc_iter map_vxlmdl_rel_iter;
  } iter_vxlmdl_rel_iter;
} vxlmdl_rel_iter;

// ---- Relation table ----

typedef struct vxlmdl_rt {
  vxlmutmc_t rels_vxlmdl_rt;  // 4-byte oid -> relation, lock core 0
} vxlmdl_rt;

inline vxlmdl_pt *vxlmdl_rel_get_pt(const vxlmdl_rel *rel) {
  return static_cast<vxlmdl_pt *>(rel->parts_vxlmdl_rel);
}
inline vxlmdl_pl *vxlmdl_rel_get_pl(const vxlmdl_rel *rel) {
  return static_cast<vxlmdl_pl *>(rel->parts_vxlmdl_rel);
}

// ---- Relations ----

// Creates the relation owned by the calling core (core 0 when the caller is
// not a worker core) with its partition set, its relation-iterator slot and
// its store destroyer; the writer's slots and the query metadata are left
// NULL for the layers that own them (vxlmdl_cswriter_rel_create,
// vxlmdlq_rel_create). rsch may be NULL (all-zero schema). A pool above 4
// stops the process. FNOMEM_VXLOCOT_RET when the relation or its private
// part cannot be had, the partition set's status when that cannot be
// created; on every failure nothing is kept and *relp is NULL.
vxlocot_ret_t vxlmdl_rel_create(vxlmdl_rel **relp, vxlocot_oid_t oid, ub8 npart_expected,
                                const vxlodl_rsch *rsch, vxlodl_pool pool);
// For a relation nobody else uses any more: the partition set with every
// partition, the target encoding, the private part and the relation. Its
// query metadata is not freed here (vxlmdlq_rel_destroy frees both).
void vxlmdl_rel_destroy(vxlmdl_rel *rel);
// Both stores through the relation's store destroyer (delta first), then the
// private part and the partition.
void vxlmdl_rel_destroy_part(vxlmdl_rel *rel, vxlmdl_part *part);

inline vxlocot_oid_t vxlmdl_rel_get_oid(const vxlmdl_rel *rel) {
  return rel->oid_vxlmdl_rel;
}
inline ub8 vxlmdl_rel_get_serial(const vxlmdl_rel *rel) {
  return rel->serial_vxlmdl_rel;
}
inline vxlmrtc_mutex_id_t vxlmdl_rel_get_owner(const vxlmdl_rel *rel) {
  return rel->lockid_vxlmdl_rel;
}
// A change message's tag, taken where the table cannot be freed meanwhile: the serial of the
// table it was sent for and that table's owner core. The message is routed by the tag alone and
// reaches only that table. 0 names none (serials start at 1).
inline ub8 vxlmdl_rel_change_tag(const vxlmdl_rel *rel) {
  return rel->serial_vxlmdl_rel << 16 | (rel->lockid_vxlmdl_rel & 0xffffu);
}
inline ub8 vxlmdl_change_tag_serial(ub8 tag) {
  return tag >> 16;
}
inline ub4 vxlmdl_change_tag_owner(ub8 tag) {
  return static_cast<ub4>(tag & 0xffffu);
}
inline vxlmdl_relst vxlmdl_rel_get_state(const vxlmdl_rel *rel) {
  return rel->state_vxlmdl_rel;
}
inline struct vxlmdlq_meta *vxlmdl_rel_get_qmeta(const vxlmdl_rel *rel) {
  return rel->qmeta_vxlmdl_rel;
}
inline vxlotp_reh_t *vxlmdl_rel_get_tar_enc(const vxlmdl_rel *rel) {
  return rel->tar_enc_vxlmdl_rel;
}
// Stores the pointer; the caller destroys an earlier one.
inline void vxlmdl_rel_set_tar_enc(vxlmdl_rel *rel, vxlotp_reh_t *new_tar) {
  rel->tar_enc_vxlmdl_rel = new_tar;
}

// Serialized on the owner core. The setter returns the call's status;
// refcount is cut to 16 bits.
vxlocot_ret_t vxlmdl_rel_set_gc_properties(vxlmdl_rel *rel, ub4 refcount, ub4 gc_config,
                                           ub4 gc_gran, ub4 gc_sched);
vxlodl_rel_gc_prop_t vxlmdl_rel_get_gc_prop(vxlmdl_rel *rel);
ub2 vxlmdl_rel_get_refcount(vxlmdl_rel *rel);
boolean vxlmdl_rel_is_gc_enabled(vxlmdl_rel *rel);
boolean vxlmdl_rel_is_prompt_cnk_gc_enabled(vxlmdl_rel *rel);
vxlocot_pid_t vxlmdl_rel_get_num_parts(vxlmdl_rel *rel);
boolean vxlmdl_rel_is_empty_sync(const vxlmdl_rel *rel);
// Direct lookup (owner core or inside a serialized call); NULL when absent
// and always for an overflow relation.
vxlmdl_part *vxlmdl_rel_get_part(vxlmdl_rel *rel, vxlocot_pid_t pid);
vxlocot_ret_t vxlmdl_rel_iter_setup(vxlmdl_rel *rel, vxlmdl_rel_iter *iter);
vxlocot_ret_t vxlmdl_rel_iter_next(vxlmdl_rel_iter *iter, vxlmdl_part **part);
vxlocot_ret_t vxlmdl_rel_print(FILE *out, vxlmdl_rel *rel);
vxlocot_ret_t vxlmdl_part_print(FILE *out, vxlmdl_part *part);

// ---- Partition sets ----

// FNOMEM_VXLOCOT_RET when the table cannot be allocated, the map's status
// when it cannot be set up (nothing kept either way).
vxlocot_ret_t vxlmdl_cswriter_pt_create(vxlmdl_pt **pset, ub8 npart, ub4 core_id);
// Each partition through vxlmdl_rel_destroy_part, then the table.
void vxlmdl_cswriter_pt_destroy(vxlmdl_rel *rel, vxlmdl_pt *pt);
vxlocot_ret_t vxlmdl_cswriter_pl_create(vxlmdl_pl **pset, ub4 lock);
// Each partition through vxlmdl_part_destroy, then the list.
void vxlmdl_cswriter_pl_destroy(vxlmdl_pl *pl, ub4 lock);

// The relation-iterator slots of partition tables and of the overflow list,
// and their next steps; next yields NULL after the last partition.
vxlocot_ret_t vxlmdl_cswriter_rel_hash_iter_setup_sync(vxlmdl_rel *rel, vxlmdl_rel_iter *iter);
vxlocot_ret_t vxlmdl_cswriter_rel_hash_iter_next(vxlmdl_rel_iter *iter, vxlmdl_part **part);
vxlocot_ret_t vxlmdl_cswriter_rel_list_iter_setup_sync(vxlmdl_rel *rel, vxlmdl_rel_iter *iter);
vxlocot_ret_t vxlmdl_cswriter_rel_list_iter_next(vxlmdl_rel_iter *iter, vxlmdl_part **part);

// ---- Partitions ----

// FNOMEM_VXLOCOT_RET (and *partp NULL) when the partition or its private part
// cannot be allocated, the store's status when a store cannot be created
// (nothing kept). Owner, refcount and append slot are left to the insertion.
vxlocot_ret_t vxlmdl_part_create(vxlmdl_part **partp, vxlocot_pid_t pid);
// Destroys both stores with their chunks.
void vxlmdl_part_destroy(vxlmdl_part *part);
// 1 when the list entry cannot be allocated (nothing changes), else 0.
vxlocot_ret_t vxlmdl_part_put_cnk(vxlmdl_part *part, vxlodl_cnk *cnk);
inline vxlmdl_cs *vxlmdl_part_get_ds(const vxlmdl_part *part) {
  return part->delta_vxlmdl_part;
}
inline vxlmdl_cs *vxlmdl_part_get_ms(const vxlmdl_part *part) {
  return part->main_vxlmdl_part;
}
inline vxlocot_pid_t vxlmdl_part_get_pid(const vxlmdl_part *part) {
  return part->pid_vxlmdl_part;
}
void vxlmdl_part_vb_destroy(vxlmdl_part *part);
// Main store first, then the delta store; NULL at the end.
vxlocot_ret_t vxlmdl_part_iter_create(vxlmdl_part *part, vxlmdl_part_iter **iter);
vxlocot_ret_t vxlmdl_part_iter_setup(vxlmdl_part *part, vxlmdl_part_iter *iter);
vxlocot_ret_t vxlmdl_part_iter_next(vxlmdl_part_iter *iter, vxlodl_cnk **next);
// The chunk the next step gives and the list entry the step after it reads
// (vxlmdlu_list_iter_ahead), for the caches to be asked for; the iterator is left as it was.
void vxlmdl_part_iter_ahead(const vxlmdl_part_iter *iter, const void **chunk, const void **after);
vxlocot_ret_t vxlmdl_part_iter_erase(vxlmdl_part_iter *iter, vxlmdlu_free_fp free_fp, void *arg);
vxlocot_ret_t vxlmdl_part_iter_set(vxlmdl_part_iter *iter, vxlodl_cnk *cnk);
void vxlmdl_part_iter_destroy(vxlmdl_part_iter *iter);

// ---- Chunk stores ----

// 1 (logged "Failed to create chunk store") when the store or its list
// cannot be allocated; *csp is then NULL.
vxlocot_ret_t vxlmdl_cs_create(vxlmdl_cs **csp);
vxlocot_ret_t vxlmdl_cs_put(vxlmdl_cs *cs, vxlodl_cnk *cnk);
vxlocot_ret_t vxlmdl_cs_iter_setup(vxlmdl_cs *cs, vxlmdl_cs_iter *iter);
vxlocot_ret_t vxlmdl_cs_iter_next(vxlmdl_cs_iter *iter, vxlodl_cnk **next);
vxlocot_ret_t vxlmdl_cs_iter_erase(vxlmdl_cs_iter *iter, vxlmdlu_free_fp free_fp, void *arg);
vxlocot_ret_t vxlmdl_cs_iter_set(vxlmdl_cs_iter *iter, vxlodl_cnk *cnk);
// Moves all of src's entries behind des's in constant time; src is left empty.
vxlocot_ret_t vxlmdla_merge_chunk_store(vxlmdl_cs *des, vxlmdl_cs *src);
// Destroyers; each frees the list entries. inter and base destroy every
// chunk; inter_meta frees a chunk's value buffers only while its refcount is
// not 0 and always its metadata; vb keeps the store and drops one reference
// of every chunk, freeing its value buffers with the last one.
void vxlmdl_cs_destroy_inter(vxlmdl_cs *cs);
void vxlmdl_cs_destroy_base(vxlmdl_cs *cs);
void vxlmdl_cs_destroy_inter_meta(vxlmdl_cs *cs);
void vxlmdl_cs_destroy_vb(vxlmdl_cs *cs);
void vxlmdl_cs_cnk_free(vxlodl_cnk *cnk);

// ---- Relation table ----

vxlocot_ret_t vxlmdl_rt_create(vxlmdl_rt **rtp);
// EEXISTS_VXLOCOT_RET when a relation with the same oid is present (the
// table keeps it), FNOMEM_VXLOCOT_RET when the bucket cannot be allocated.
// The test and the insertion are one step on the table's core.
vxlocot_ret_t vxlmdl_rt_put_rel(vxlmdl_rt *rt, vxlmdl_rel *rel);
// Enters all n relations or none, in one step: EEXISTS_VXLOCOT_RET when an oid is present or
// named twice, FNOMEM_VXLOCOT_RET when the buckets cannot be allocated.
vxlocot_ret_t vxlmdl_rt_put_rels(vxlmdl_rt *rt, vxlmdl_rel *const *rels, ub4 n);
vxlmdl_rel *vxlmdl_rt_get_rel(vxlmdl_rt *rt, vxlocot_oid_t oid);
vxlmdl_rel *vxlmdl_rt_rm_rel(vxlmdl_rt *rt, vxlocot_oid_t oid);
// Removes every relation and hands it to destroy_rel (the creator's
// destroyer: vxlmdlq_rel_destroy for the tables of the load path), then
// frees the table.
void vxlmdl_rt_destroy(vxlmdl_rt *rt, void (*destroy_rel)(vxlmdl_rel *rel));

// ---- Global encoding table (no user in the node) ----

vxlocot_ret_t vxlmdl_mdt_create(vxlmdl_mdt **mdt, ub4 init_sz);
void vxlmdl_mdt_destroy(vxlmdl_mdt *mdt);

// Transaction tables: the versions of their update units.
//
// A table of the transaction pool keeps its rows in versions. An update unit
// is a run of consecutive rows of one data chunk, of one logical partition,
// with an id; a version of it is visible to snapshot s when
// db_scn <= s < ex_scn (unsigned; ex_scn all ones: not expired). The
// descriptors of the versions are the rows of update-unit chunks (six
// vectors, one row per version), each linked with its data chunk through
// cm_vxlodl_cnk both ways; they form the update-unit relation, whose
// partitions carry the table's partition ids. Per logical partition a trie
// maps a unit id to a reference of its current version (low 48 bits: the
// update-unit chunk's address, high 16 bits: the row), and tables with a
// primary key keep a B+tree from the first key of every unit to its id.
//
// Threads: everything that changes the metadata runs on the table's owner
// core (the data-layer actor and jobs, the change-receive actor of that
// core). Queries on other cores read published update-unit chunks without
// locks; a version's expiry (ex_seq, then ex_scn, each one aligned 8-byte
// store) is the only value of a published version that changes later, and a
// version row is complete before the chunk's row count covers it.
//
// Order of application: every change this node applies to a table (a change
// message, an append, a collection's compaction) takes the table's next order
// number; the versions it makes carry it (born_seq) and so do the expiries it
// stores (ex_seq). A reader takes, once, its snapshot and the last order
// applied (vxlmdlqt_take_view) and reads exactly the versions that snapshot
// sees among the changes up to that order: a change applied later is invisible
// to it whole, whatever its snapshot, and whole to every reader after it.
//
// Kernels: the key order and the sorts come from the kernel families, which
// live above this library; they are handed down at boot through
// vxlmdlqt_set_kernel_hooks. Tables with a primary key cannot be registered
// without them.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "colstore/chunks/chunk.h"
#include "colstore/chunks/integer_trie.h"
#include "colstore/chunks/load_protocol.h"
#include "colstore/store/query_codes.h"
#include "colstore/store/query_meta_record.h"
#include "colstore/store/relations.h"
#include "util/btree.h"

#define VXLMDLQ_EXP_SCN (~0ull)
#define VXLMDLQT_UUREL_NVEC 8
#define VXLMDLQT_UUREL_VBSIZE 1024u
#define VXLMDLQT_UUREL_UU_ID_IDX 0
#define VXLMDLQT_UUREL_DB_SCN_IDX 1
#define VXLMDLQT_UUREL_EX_SCN_IDX 2
#define VXLMDLQT_UUREL_OFFSET_IDX 3
#define VXLMDLQT_UUREL_NROWS_IDX 4
#define VXLMDLQT_UUREL_LPID_IDX 5
#define VXLMDLQT_UUREL_BORN_SEQ_IDX 6   // order of the change that made the version (ub8)
#define VXLMDLQT_UUREL_EX_SEQ_IDX 7     // order of the change that expired it (ub8)
#define VXLMDLQT_UUREL_MAX_ROWS 65536u  // rows a version reference can address

#define VXLODL_CONFIG_UU_MAX_SIZE 100u  // rows a unit holds before it is split
#define VXLODL_CONFIG_UU_INIT_FILL 80u  // rows a unit holds after a split
#define VXLODL_CONFIG_CNK_FULL_ROWS 14745u
#define VXLODL_CONFIG_CNK_GC_RATIO 20u
#define VXLMDLQT_MAX_KEY_BYTES 504u  // widest key a 1 KiB tree page holds twice

typedef ub4 vxlmdlqt_meta_status_t;
#define VXLMDLQT_META_STATUS_OK 0u
#define VXLMDLQT_META_STATUS_UU_PKEY_OVERLAP 2u
#define VXLMDLQT_META_STATUS_CP_ERROR 4u
#define VXLMDLQT_META_STATUS_CP_STOPPED 8u
#define VXLMDLQT_META_STATUS_CP_PKEY_NOT_FOUND 16u

// ---- Kernels handed down from above ----

typedef ub1 (*vxlmdlqt_sort_fp)(void *v_col, ub4 *perm, sb4 length);

// A column kernel with the bytes of one value of its column bound to it, which the kernel
// takes as its last argument: padded-string slots lie, move and compare at that width (any
// number of bytes), the fixed-width types at their own. Called with the kernel's other
// arguments; compared with nullptr like the kernel.
template <class... Args>
struct vxlmdlqt_bound_kernel {
  ub1 (*fp)(Args... args, ub4 width);
  ub4 width;
  ub1 operator()(Args... args) const { return fp(args..., width); }
  bool operator==(std::nullptr_t) const { return fp == nullptr; }
};

// The kernels of one column type; a member the type has no kernel for is NULL.
typedef struct vxlmdlqt_col_kernels {
  vxlmdlqt_bound_kernel<void *, void *> cmp;  // key compare (aligned or not, as asked): 0xFF
                                              // less, 0 equal, 1 greater
  vxlmdlqt_bound_kernel<void *, ub4 *, sb4> permute;
  vxlmdlqt_bound_kernel<void *, void *, ub4 *, sb4> permute_null;
  vxlmdlqt_bound_kernel<void *, ub4 *, ub1 *, sb4> nextcol_asc;
  vxlmdlqt_bound_kernel<void *, ub1 *, sb4> umask;
} vxlmdlqt_col_kernels_t;

typedef void (*vxlmdlqt_col_kernels_lookup_fp)(const void *registry, const vxlotp_ehs *ehs,
                                               boolean input_is_aligned,
                                               vxlmdlqt_col_kernels_t *out);

typedef struct vxlmdlqt_kernel_hooks {
  const void *registry;
  vxlmdlqt_sort_fp sort_ub8_asc;  // row ids
  vxlmdlqt_sort_fp sort_ub4_asc;  // found stored rows
  vxlmdlqt_col_kernels_lookup_fp lookup;
} vxlmdlqt_kernel_hooks_t;

// Installs (or, with NULL, removes) the hooks; written at boot and shut-down.
void vxlmdlqt_set_kernel_hooks(const vxlmdlqt_kernel_hooks_t *hooks);
// The installed hooks, or NULL.
const vxlmdlqt_kernel_hooks_t *vxlmdlqt_get_kernel_hooks();

// ---- Metadata ----

// One primary-key column: its vector, bytes (the width keys are compared at) and kernels, and
// what a chunk's header must say of the column for its values to read as such keys.
typedef struct vxlmdlqt_pkey_col {
  ub2 vid;
  ub4 bytes;
  vxlmdlqt_col_kernels_t k;
  vxlotp_etype type;      // of the column's only header; VXLOTP_ETYPE_MAX: of a deeper stack
  vxlotp_inum_sign sign;  // integers
  vxlotp_dsbe exp;        // decimals
  ub4 dictwt;             // dictionary codes: the layout keys are held in
  ub4 length_width;       // padded strings: bytes of a slot's length; codes: of a subcode
} vxlmdlqt_pkey_col_t;

// The view one reader of a transaction table (a tracker manager) reads, in the table's list while
// the reader may still read; the reader owns the record.
typedef struct vxlmdlqt_reader {
  vxlmdlq_view_t view_vxlmdlqt_reader;
  struct vxlmdlqt_reader *next_vxlmdlqt_reader;
} vxlmdlqt_reader_t;

typedef struct vxlmdlqt_meta {
  vxlmdlq_meta_t base_vxlmdlqt_meta;
  vxlmdl_rel *rel_vxlmdlqt_meta;  // the update-unit relation
  vxlocot_scn_t cur_db_scn_vxlmdlqt_meta;
  vxlmdlqt_meta_status_t status_vxlmdlqt_meta;
  vxlocot_uuid_t next_uuid_vxlmdlqt_meta;
  vxlmutbt_t *pkey_blks_vxlmdlqt_meta;     // nblks trees, NULL before first need
  vxlmdlu_trie_t *cur_blks_vxlmdlqt_meta;  // nblks tries
  vxlocot_lpid_t nblks_vxlmdlqt_meta;      // max(nlparts, 1)
  ub2 pkey_ncols_vxlmdlqt_meta;            // 0: no primary key
  ub4 pkey_size_vxlmdlqt_meta;             // bytes of a key
  vxlmdlqt_pkey_col_t pkey_cols_vxlmdlqt_meta[VXLODL_RSCH_MAX_PKEY_COLS];
  vxlmdlqt_col_kernels_t *colk_vxlmdlqt_meta;  // per column, set up with the key
  ub4 ncolk_vxlmdlqt_meta;
  struct vxlmdlqt_shape *shape_vxlmdlqt_meta;  // the data chunks' columns; NULL before the first
  // The order number of the last change applied (atomic; see vxlmdlqt_take_view).
  ub8 applied_seq_vxlmdlqt_meta;
  // The snapshot a rollback went back to, VXLMDLQ_EXP_SCN before any (atomic): readers that take
  // their view after it read at most at it.
  vxlocot_scn_t ceiling_scn_vxlmdlqt_meta;
  // The last change order the rollback read at ceiling_scn_vxlmdlqt_meta (atomic, stored before
  // it): the versions of appends merged since are read at the reader's own snapshot.
  ub8 ceiling_seq_vxlmdlqt_meta;
  // The highest snapshot a collection has dropped versions at, 0 before any (atomic; see
  // vxlmdlqt_collected_scn).
  vxlocot_scn_t collected_scn_vxlmdlqt_meta;
  // The registered readers (see vxlmdlqt_reader_add_locked); changed on the owner core only.
  vxlmdlqt_reader_t *readers_vxlmdlqt_meta;
} vxlmdlqt_meta_t;

// Version reference: update-unit chunk address and row.
inline ub8 vxlmdlqt_ref(const vxlodl_cnk *uu_cnk, ub4 row) {
  return (reinterpret_cast<ub8>(uu_cnk) & 0xFFFFFFFFFFFFull) | (static_cast<ub8>(row) << 48);
}
inline vxlodl_cnk *vxlmdlqt_ref_cnk(ub8 ref) {
  return reinterpret_cast<vxlodl_cnk *>(ref & 0xFFFFFFFFFFFFull);
}
inline ub4 vxlmdlqt_ref_row(ub8 ref) {
  return static_cast<ub4>(ref >> 48);
}

// ---- Visibility ----

// The view a reader of relation meta at snapshot scn takes: for a transaction table (scn, or the
// snapshot a rollback went back to when that is lower; the last order applied), else (scn, all).
// Taken once per query and table (vxlmqxq_create_tkm) inside the serialized call that registers
// its tracker manager, so that no change or collection runs between the two.
vxlmdlq_view_t vxlmdlqt_take_view(const vxlmdlq_meta_t *meta, vxlocot_scn_t scn);

// ---- Transactions over several tables ----
//
// The appends of one committed transaction to several tables are merged table by table, each on
// its owner core. A query that reads two or more of those tables takes its views of them all at
// once (vxlmdlqt_take_views), and while the transaction has a table not merged yet, the view of
// every table it merged already stops below that merge: the query reads the transaction in all
// of its tables or in none. The commits in flight and the views taken at once share one
// node-wide lock, held for a few loads and stores.
typedef struct vxlmdlqt_commit vxlmdlqt_commit_t;

// A commit of appends to ntables tables (2 or more), in flight until each of them has left it
// (vxlmdlqt_commit_leave). NULL without memory: the tables' appends then show as they merge.
vxlmdlqt_commit_t *vxlmdlqt_commit_begin(ub4 ntables);
// vxlmdlqt_publish_seq for the merge of commit c's append to the table of meta (c NULL: a plain
// publication). Owner core.
void vxlmdlqt_commit_publish(vxlmdlqt_commit_t *c, vxlmdlqt_meta_t *meta);
// One table's append of commit c has ended, merged or not; the last one frees c. NULL is
// accepted.
void vxlmdlqt_commit_leave(vxlmdlqt_commit_t *c);
// A view taken ahead of its reader's registration (vxlmdlqt_take_views). It is listed node-wide
// from its taking until vxlmdlqt_ahead_leave, and a collection of its table meanwhile keeps what
// it reads as it keeps what registered readers read: a collection between a query's views of its
// tables and its readers' registration takes nothing from it. The caller owns the record.
typedef struct vxlmdlqt_ahead {
  vxlmdlq_view_t view_vxlmdlqt_ahead;
  ub8 serial_vxlmdlqt_ahead;  // the table's (a table loaded again is another)
  // Not below the snapshot the table was collected at when the view was taken: else versions
  // it would see may be gone, and its reader is refused.
  bool whole_vxlmdlqt_ahead;
  bool listed_vxlmdlqt_ahead;
  struct vxlmdlqt_ahead *prev_vxlmdlqt_ahead, *next_vxlmdlqt_ahead;
} vxlmdlqt_ahead_t;
// The views of the n relations metas (transaction tables or not) at snapshot scn, taken at one
// moment into *aheads[i] (views as vxlmdlqt_take_view gives, stopped below every merge of a
// commit still in flight); those of transaction tables are listed.
void vxlmdlqt_take_views(const vxlmdlq_meta_t *const *metas, ub4 n, vxlocot_scn_t scn,
                         vxlmdlqt_ahead_t *const *aheads);
// Takes a listed view out of the list (once its reader is registered, or its query has ended);
// nothing for one not listed.
void vxlmdlqt_ahead_leave(vxlmdlqt_ahead_t *ahead);
// The highest snapshot a collection of relation meta has dropped versions at; 0 for a table
// never collected and for a relation of another pool. A reader whose view lies below it may miss
// versions it would see, so it is refused (vxlmqxq_create_tkm). Stored on the owner core before
// the collection lists the registered views, so a view taken after that listing, in a serialized
// call, reads it.
vxlocot_scn_t vxlmdlqt_collected_scn(const vxlmdlq_meta_t *meta);
// The order number the change now being applied takes: one past the last applied. Owner core.
inline ub8 vxlmdlqt_next_seq(const vxlmdlqt_meta_t *meta) {
  return meta->applied_seq_vxlmdlqt_meta + 1;
}
// Ends the change now being applied (release order: every store of it is seen by a reader that
// takes a view after). Owner core.
void vxlmdlqt_publish_seq(vxlmdlqt_meta_t *meta);
// Gives every version of update-unit chunk uu the order seq; before the chunk joins its relation.
void vxlmdlqt_stamp_born(vxlodl_cnk *uu, ub8 seq);
// Expires version ref at snapshot scn by the change of order seq (the order first, then the
// snapshot, each one store, so that a reader that sees the snapshot sees the order).
void vxlmdlqt_expire_version(ub8 ref, vxlocot_scn_t scn, ub8 seq);
// Enters reader, reading view, into the list of the table of meta (nothing for a relation of
// another pool), and takes it out again. Called inside a serialized call on the owner core.
void vxlmdlqt_reader_add_locked(vxlmdlq_meta_t *meta, vxlmdlqt_reader_t *reader,
                                vxlmdlq_view_t view);
void vxlmdlqt_reader_remove_locked(vxlmdlq_meta_t *meta, vxlmdlqt_reader_t *reader);
// The views the registered readers of the table read, each once, the views taken ahead of their
// registration (vxlmdlqt_ahead_t), and the newest snapshot at each stop a commit in flight puts
// on the table's views (vxlmdlqt_take_views); false when no memory
// is left to list them. Makes a serialized call.
bool vxlmdlqt_reader_views(vxlmdlqt_meta_t *meta, std::vector<vxlmdlq_view_t> *views);
// Whether version r of update-unit chunk uu is visible in view (db, ex and the orders read as
// they are now).
bool vxlmdlqt_sees(const vxlodl_cnk *uu, ub4 r, vxlmdlq_view_t view);
// Called, when set, by a change message between publishing its chunk pairs and expiring the
// versions they replace: tests hold the message there to show what readers see.
extern void (*vxlmdlqt_commit_pause_hook)();

inline boolean vxlmdlqt_is_blk_valid(vxlocot_scn_t query_scn, vxlocot_scn_t db_scn,
                                     vxlocot_scn_t ex_scn) {
  return (db_scn <= query_scn && query_scn < ex_scn) ? TRUE : FALSE;
}
// Visibility of version uu in view, stepping through *remaining rows of the
// current buffers (see the header comment of the .cc).
boolean vxlmdlqt_is_uu_valid(const vxlodl_cnk *uu_cnk, ub4 uu, vxlmdlq_view_t view, ub4 *remaining,
                             ub8 **db_scn, ub8 **ex_scn);
// Rows of version uu at or after curr_row.
ub4 vxlmdlqt_uu_get_nrow(const vxlodl_cnk *uu_cnk, ub4 uu, ub4 curr_row, ub4 *remaining,
                         ub4 **nrows, ub4 **start);

// Largest number of rows visible in view in one partition of the table; *all_rows (when not
// null) receives the rows visible in every partition together. Runs on the owner core.
sb4 vxlmdlqt_meta_max_part_rows(const vxlmdlqt_meta_t *meta, vxlmdlq_view_t view, ub8 *all_rows);

// ---- Update-unit chunks ----

// The chunk id of an update-unit chunk tells whether it is registered (appended to the
// update-unit relation) or still owned by its data chunk.
#define VXLMDLQT_UUCNK_UNREGISTERED 0u
#define VXLMDLQT_UUCNK_REGISTERED 1u

// Value of row r of vector vid of an update-unit chunk (its address).
void *vxlmdlqt_uu_value(const vxlodl_cnk *uu_cnk, ub4 vid, ub4 r);
int vxlmdlqt_meta_uucnk_create(vxlodl_cnk **uu_cnk, vxlodl_cnk *data_cnk, vxlodlma_t *ma);
// Writes one value (the vector's width in whole bytes) as row uu of vector
// vid and sets the vector's row counts to uu + 1 (not the chunk's, which
// publishes the row); VXLMDLQERRMEM when no buffer can be had,
// VXLMDLQERRBADPARAM for a vector that is not of the update-unit widths.
int vxlmdlqt_uuvec_add(vxlodl_cnk *uu_cnk, ub4 vid, ub4 uu, const void *value, vxlodlma_t *ma);
// Appends one version row, vector by vector (vxlmdlqt_uuvec_add), then
// publishes it through the chunk's row count; its orders (born and expired)
// are 0 until a change stamps them. The new row's index, or -1 when memory
// runs out or the chunk is full.
sb4 vxlmdlqt_meta_uucnk_append(vxlodl_cnk *uu_cnk, vxlodlma_t *ma, vxlocot_uuid_t uu_id,
                               vxlocot_lpid_t lpid, vxlocot_scn_t db_scn, vxlocot_scn_t ex_scn,
                               ub4 offset, ub4 nrows);
// A new empty data chunk shaped like i_cnk (all vectors when is_base, else
// all but the last); ma receives its allocator interface.
int vxlmdlqt_meta_create_cnk(vxlodl_cnk **o_cnk, const vxlodl_cnk *i_cnk, boolean is_base,
                             vxlodlma_t *ma);
// Decodes a version reference: addresses of its values.
int vxlmdlqt_meta__fetch_uu(ub8 ref, vxlodl_cnk **uu_cnk, ub4 *uu, ub2 **lpid, ub8 **db_scn,
                            ub8 **ex_scn, ub4 **start, ub4 **nrows);

// ---- Loading ----

// Checks the change records of a versioned packet of pkt_len bytes against
// the table (nlparts) and the chunk's row count: OK_VXLOCOT_RET, or
// FUNKNOWN_VXLOCOT_RET with a log line.
vxlocot_ret_t vxlmdlqt_check_change_records(const vxlodl_nvhdr *nvhdr, vxlocot_size_t pkt_len,
                                            vxlocot_lpid_t nlparts, ub4 chunk_rows);
// Record n of a checked versioned packet.
const vxlodl_uu *vxlmdlqt_change_record(const vxlodl_nvhdr *nvhdr, ub4 n);
// The update-unit chunk of a chunk of loaded changes (records checked
// before); NULL when memory runs out.
vxlodl_cnk *vxlmdlqt_meta_create_uu_for_cnk(vxlodl_cnk *data_cnk, const vxlodl_nvhdr *nvhdr);
// What filing one version row changed: the payloads its unit's trie slot and (keyed tables) the
// tree entry under the unit's first key held before (0 / NULL: none).
typedef struct vxlmdlqt_index_row_undo {
  ub8 trie_old;
  void *tree_old;
} vxlmdlqt_index_row_undo_t;

// Files the versions of update-unit chunk uu_cnk in the tries (and the key trees) and marks it
// registered. With rows (uu_cnk's row count of records), what each filed row replaced is kept
// there and *nfiled tells how many rows were filed, also when filing fails part way (a row that
// fails is left unfiled), so that vxlmdlqt_meta_unindex_blks_in_cnk can undo it.
vxlocot_ret_t vxlmdlqt_meta_index_blks_in_cnk(vxlmdlqt_meta_t *meta, vxlodl_cnk *uu_cnk,
                                              vxlmdlqt_index_row_undo_t *rows = nullptr,
                                              ub4 *nfiled = nullptr);
// Undoes the filing of the first nfiled rows of uu_cnk, last first (ids handed out go back), and
// marks it unregistered again. Allocates nothing.
void vxlmdlqt_meta_unindex_blks_in_cnk(vxlmdlqt_meta_t *meta, vxlodl_cnk *uu_cnk,
                                       const vxlmdlqt_index_row_undo_t *rows, ub4 nfiled);
// Makes the trees (and the key description) over the stacks of cnk.
vxlocot_ret_t vxlmdlqt_meta__init_pkey_blk_index(vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk);
// Whether the key columns of data chunk cnk read as the table's keys: a chunk's header may give
// a column another width than the chunk the keys were set up from. Each key column must be of the
// table's kind, at its width or, for an integer of the same sign, a decimal of the same exponent,
// dictionary codes without subcode or padded strings of the same length width, narrower (widened
// as it is read). *widened (may be NULL) tells the latter apart.
bool vxlmdlqt_meta__keys_readable(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk,
                                  bool *widened);
// Widens the table's keys to the key columns of chunk cnk where they are wider integers of the
// same sign, decimals of the same exponent, codes without subcode or padded slots of the same
// length width: every held key is rewritten at the wider width (its value kept, so the order is
// kept) and later keys compare at it. Nothing for a table whose keys
// are not set up yet, or for a column that is not of that sort (vxlmdlqt_meta__keys_readable
// refuses those). FUNKNOWN (ERROR line) when the key would be wider than a tree takes or no
// kernel compares it, FNOMEM when memory runs out: the keys are then as they were.
vxlocot_ret_t vxlmdlqt_meta__widen_keys(vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk);
// Copies the key of row `row` of a data chunk into out, each column widened to the table's key
// width (the chunk's keys are readable, see above).
void vxlmdlqt_meta__cnk_extract_pkey(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk, ub4 row,
                                     ub1 *out);
// The smallest and largest keys of rows start .. start + n - 1 (n > 0) of a data chunk (lo may
// be NULL). A unit's rows are not kept in key order: a version of up to 100 rows holds its
// surviving rows, then its new ones.
void vxlmdlqt_meta__unit_key_range(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *d, ub4 start,
                                   ub4 n, ub1 *lo, ub1 *hi);
// Compares two keys of the table.
sb1 vxlmdlqt_pkey_cmp(const vxlmdlqt_meta_t *meta, const void *l, const void *r);

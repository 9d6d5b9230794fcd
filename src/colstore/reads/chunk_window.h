// Chunk windows, the query schema and the chunk iterator: how queries read
// the rows of published chunks.
//
// A window (vxlmdlq_cnkv) is a run of consecutive rows of one chunk in which
// every column's values lie at one address; it never crosses a value buffer
// boundary of a column and never holds more rows than asked for. The chunk
// iterator hands windows out chunk after chunk from a queue that a tracker
// filled; the tracker (or tracker manager) installs the pool's operations.
//
// Threads: an iterator belongs to one task on one core. It reads published
// chunks without locks (their values never change); the chunks stay owned by
// their partitions. Windows borrow the chunk's stacks and never own them.
// Every operation here returns a vxlmdlq_ret_val code as a plain int.
#pragma once

#include "base/base_types.h"
#include "colstore/chunks/chunk.h"
#include "colstore/chunks/deque_list.h"
#include "colstore/chunks/load_protocol.h"
#include "colstore/store/query_codes.h"
#include "colstore/store/query_meta_record.h"
#include "types/dictionary_layouts.h"
#include "types/encoding.h"

typedef ub2 vxlocot_colid_t;  // column index of a window

#define VXLMDLQ_VB_BOUNDARY_OPT 0
#define VXLMDLQ_SCHEMA_UNSET 0xFFFFFFFFu

// Query schema: query column l is chunk vector map[l]. One allocation.
typedef struct vxlmdlq_schema {
  ub4 cols_vxlmdlq_schema;
  ub4 map_vxlmdlq_schema[];
} vxlmdlq_schema_t;

typedef struct vxlmdlq_cnkv {
  vxlocot_colid_t ncols_vxlmdlq_cnkv;
  ub4 nrows_vxlmdlq_cnkv;
  ub4 invalid_nrows_vxlmdlq_cnkv;        // invisible rows skipped just before the window
  vxlocot_rid_t start_rid_vxlmdlq_cnkv;  // first row is start_rid + invalid_nrows
  vxlotp_ehs **enc_vxlmdlq_cnkv;         // borrowed from the chunk
  vxlocot_pid_t part_id_vxlmdlq_cnkv;
  struct vxlmdlq_cnkv *next_vxlmdlq_cnkv;
  vxlodl_cnk *cnk_vxlmdlq_cnkv;           // whole-chunk windows only
  ub1 **coladdr_vxlmdlq_cnkv;             // per column: the window's first value
  ub1 **nullbitvec_vxlmdlq_cnkv;          // per column: end of the value buffer (backwards bitmap)
  ub4 *nullbitvec_startidx_vxlmdlq_cnkv;  // per column: bit of the window's first row
} vxlmdlq_cnkv_t;

typedef struct vxlmdlq_cnk_iter_col {
  ub2 *length_vec_vxlmdlq_cnk_iter_col;  // variable-length columns: current length entry
  ub4 vb_vxlmdlq_cnk_iter_col;           // current value buffer
  ub4 offset_vxlmdlq_cnk_iter_col;       // byte offset of the next value in it
  ub4 cwidth_vxlmdlq_cnk_iter_col;       // value width in bits
  vxlocot_vbsize_t vb_size_vxlmdlq_cnk_iter_col;
  ub1 nullable_vxlmdlq_cnk_iter_col;
  // Of variable length in the chunk the cursor is placed on: set again for every chunk, since
  // one column's chunks may differ in kind.
  ub1 var_vxlmdlq_cnk_iter_col;
  // The vector the cursor was checked on and placed in, for its chunk: the walk reads this one,
  // never the mapping again, which a tracker may switch (to its overflow chunks) meanwhile.
  const vxlodl_vec *vec_vxlmdlq_cnk_iter_col;
} vxlmdlq_cnk_iter_col_t;

struct vxlmdlq_cnk_iter;
struct vxlmdlq_tk;
struct vxlmdlq_ptk;

typedef int (*vxlmdlq_cnk_iter_get_next_cnkv_fp_t)(struct vxlmdlq_cnk_iter *iter,
                                                   vxlmdlq_cnkv_t *cnkv, ub4 max_rows);
typedef int (*vxlmdlq_cnk_iter_get_ehs_fp_t)(struct vxlmdlq_cnk_iter *iter, vxlotp_ehs ***ehs,
                                             ub4 *ncol);
typedef int (*vxlmdlq_cnk_iter_create_iter_fp_t)(vxlodl_cnk *cnk, struct vxlmdlq_cnk_iter *iter,
                                                 ub8 pid, vxlmdlq_view_t view);

typedef struct vxlmdlq_cnk_iter {
  vxlmdlq_cnkv_t *cnkv_vxlmdlq_cnk_iter;  // owned; current addresses, last window's rows
  vxlodl_cnk *cnk_vxlmdlq_cnk_iter;
  ub4 curr_row_vxlmdlq_cnk_iter;
  ub4 curr_uu_vxlmdlq_cnk_iter;
  vxlocot_scn_t scn_vxlmdlq_cnk_iter;
  ub8 seq_vxlmdlq_cnk_iter;                // the view's order (scn_vxlmdlq_cnk_iter its snapshot)
  vxlocot_scn_t cut_scn_vxlmdlq_cnk_iter;  // the view's cut (vxlmdlq_view_t)
  ub8 cut_seq_vxlmdlq_cnk_iter;
  ub8 pid_vxlmdlq_cnk_iter;
  vxlmdlq_schema_t *schema_vxlmdlq_cnk_iter;
  vxlmdlu_deque_t rcnks_vxlmdlq_cnk_iter;  // chunks still to read
  vxlmdlu_deque_iter_t rcnks_it_vxlmdlq_cnk_iter;
  ub4 is_prealloced_vxlmdlq_cnk_itr;  // cursors and stack array came with the iterator
  ub4 ncols_vxlmdlq_cnk_iter;         // query columns (= cursors held)
  vxlmdlq_cnk_iter_col_t *colmet_vxlmdlq_cnk_iter;
  vxlotp_ehs **ehs_vxlmdlq_cnk_iter;
  vxlmdlq_cnk_iter_get_next_cnkv_fp_t vxlmdlq_cnk_iter_get_next_cnkv_int;
  vxlmdlq_cnk_iter_get_next_cnkv_fp_t vxlmdlq_cnk_iter_get_next_cnkv_var_int;
  vxlmdlq_cnk_iter_get_ehs_fp_t vxlmdlq_cnk_iter_get_ehs_int;
  vxlmdlq_cnk_iter_create_iter_fp_t vxlmdlq_cnk_iter_create_iter_int;
  boolean is_overflow_cnk_vxlmdlq_cnk_iter;  // columns are the chunk's own vectors
} vxlmdlq_cnk_iter_t;

// ---- Schemas ----

int vxlmdlq_schema_create(vxlmdlq_schema_t **schema, ub4 ncols);
// Entry col_pos = col_id - 1 (column ids count from 1); VXLMDLQERRBADPARAM
// when col_pos is outside the schema or col_id is 0.
int vxlmdlq_schema_setup_col(vxlmdlq_schema_t *schema, ub4 col_pos, ub4 col_id);
ub4 vxlmdlq_schema_size(const vxlmdlq_schema_t *schema);
// True only for one and the same non-NULL object.
boolean vxlmdlq_schema_equal(const vxlmdlq_schema_t *a, const vxlmdlq_schema_t *b);
int vxlmdlq_schema_destroy(vxlmdlq_schema_t *schema);

// ---- Windows ----

// cnt zeroed windows of ncols columns in one block, chained by next.
int vxlmdlq_cnkv_create_multi(vxlmdlq_cnkv_t **cnkv, ub4 ncols, ub4 cnt);
int vxlmdlq_cnkv_create(vxlmdlq_cnkv_t **cnkv, ub4 ncols);
// Frees a chain: one block per run of consecutive windows sharing an enc
// array (the run's first window). NULL is accepted.
int vxlmdlq_cnkv_destroy(vxlmdlq_cnkv_t *cnkv);
void vxlmdlq_cnkv_print(const vxlmdlq_cnkv_t *cnkv);

// ---- Iterators ----

int vxlmdlq_cnk_iter_create_s(vxlmdlq_cnk_iter_t **iter, vxlmdlq_schema_t *schema);
int vxlmdlq_cnk_iter_destroy(vxlmdlq_cnk_iter_t *iter);
// Asked a few times a tile by the readers: inline.
inline int vxlmdlq_cnk_iter_get_pid(const vxlmdlq_cnk_iter_t *iter, ub8 *pid) {
  *pid = iter->pid_vxlmdlq_cnk_iter;
  return VXLMDLQOK;
}
ub4 vxlmdlq_cnk_iter_getnumcols(const vxlmdlq_cnk_iter_t *iter);
inline boolean vxlmdlq_cnk_iter_is_overflow_cnk(const vxlmdlq_cnk_iter_t *iter) {
  return iter->is_overflow_cnk_vxlmdlq_cnk_iter;
}
void vxlmdlq_cnk_iter_set_is_overflow_cnk(vxlmdlq_cnk_iter_t *iter, boolean flag);
// VXLMDLQERROBJNOTFOUND and *ehs NULL when no next-window operation is installed.
int vxlmdlq_cnk_iter_get_ehs(vxlmdlq_cnk_iter_t *iter, vxlotp_ehs ***ehs, ub4 *ncol);
// The next window of at most max_rows rows, moving on through the queued
// chunks: VXLMDLQOK, VXLMDLQEOC when the queue is exhausted, or the error of
// positioning on a queued chunk.
int vxlmdlq_cnk_iter_get_next_cnkv(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv, ub4 max_rows);
// Asks the caches for the column records of the chunk the iterator reads next and for the
// header of the one after it (null: none), so that their set-ups find them there; only a hint.
void vxlmdlq_cnk_iter_ask_ahead(const vxlmdlq_cnk_iter_t *iter, const vxlodl_cnk *next,
                                const vxlodl_cnk *after);
// Empties the chunk queue (the iterator keeps its position and operations).
void vxlmdlq_cnk_iter_clear_queue(vxlmdlq_cnk_iter_t *iter);

// The shared window step; txn reads the data chunk behind an update-unit
// chunk and shows only rows of versions visible at the iterator's snapshot
// (invalid_nrows counts the invisible rows skipped just before a window),
// varlen walks variable-length columns by their lengths.
int vxlmdlq_cnk_iter_get_next_cnkv_int(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv, ub4 max_rows,
                                       boolean txn, boolean varlen);

// ---- Pool operations ----

int vxlmdlqs_cnk_iter_get_next_cnkv(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv, ub4 max_rows);
int vxlmdlqs_cnk_iter_var_get_next_cnkv(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv,
                                        ub4 max_rows);
// Positions the iterator on a data chunk: 0, VXLMDLQERRMEM when its window or
// cursors cannot be had, VXLMDLQBADINPUT (logged) for a chunk the window
// walk cannot read (schema column outside the chunk, missing vector or
// stack, zero width or buffer size).
int vxlmdlqs_tk_create_iter(vxlodl_cnk *cnk, vxlmdlq_cnk_iter_t *iter, ub8 pid,
                            vxlmdlq_view_t view);
int vxlmdlqi_tk_create_iter(vxlodl_cnk *cnk, vxlmdlq_cnk_iter_t *iter, ub8 pid,
                            vxlmdlq_view_t view);
int vxlmdlqs_cnk_iter_get_ehs(vxlmdlq_cnk_iter_t *iter, vxlotp_ehs ***ehs, ub4 *ncol);

// Transaction pool: the iterator's chunk is an update-unit chunk and its
// data chunk the one read. Positioning answers VXLMDLQEOC when no version of
// the chunk that is visible in view holds a row of it.
int vxlmdlqt_cnk_iter_get_next_cnkv(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv, ub4 max_rows);
int vxlmdlqt_cnk_iter_var_get_next_cnkv(vxlmdlq_cnk_iter_t *iter, vxlmdlq_cnkv_t *cnkv,
                                        ub4 max_rows);
int vxlmdlqt_tk_create_iter(vxlodl_cnk *uu_cnk, vxlmdlq_cnk_iter_t *iter, ub8 pid,
                            vxlmdlq_view_t view);
int vxlmdlqt_cnk_iter_get_ehs(vxlmdlq_cnk_iter_t *iter, vxlotp_ehs ***ehs, ub4 *ncol);

// ---- Helpers ----

boolean vxlmdlq_cnk_is_varlen_col(const vxlodl_cnk *cnk, ub4 pcol);
boolean vxlmdlq_vec_bufs_are_contiguous(const vxlodl_vec *vec, ub4 vb1, ub4 vb2);

// Chunks and column vectors: the unit in which the column store keeps rows.
//
// A chunk holds one vector per column; a vector keeps its values in a list of
// equal-sized value buffers reached through a two-level index (pages of 8
// buffer pointers), described by the column's encoding stack, which the
// vector owns.
//
// Row layout in a buffer (b = stack width / 8 bytes):
// - fixed width without NULLs: vb_size / b rows, row i at b * i;
// - fixed width with NULLs: floor(8 * vb_size / (8 * b + 1)) rows from the
//   start, and a NULL bitmap growing backwards from the buffer's end: row i's
//   bit is bit (i & 7) of the byte at data + vb_size - (i >> 3) - 1 (1 = NULL);
// - bit-packed (top header BITS): numbits bits per row, least significant
//   bit first;
// - variable length (top header VAR): lengths in the VAR header's length
//   arrays, values back to back in row order, never straddling buffers; a
//   length of all ones is a NULL and takes no bytes.
//
// Ownership: everything is allocated through allocator interfaces; the
// chunk's allocation record says how its pieces are given back (sparse:
// piece by piece; dense: metadata arena plus value buffers through heapfree;
// network: value buffers live in a received packet, which the record's free
// function releases). Dense and network chunks need an arena as their
// metadata allocator: their metadata is released by destroying it.
//
// Threads: a chunk under construction belongs to its builder's core;
// published chunks are read concurrently and never changed. Nothing locks.
#pragma once

#include <cstdio>

#include "base/allocator_interface.h"
#include "base/base_types.h"
#include "types/encoding.h"

typedef ub4 vxlocot_vbsize_t;            // bytes of one value buffer
typedef ub4 vxloqc_col_width_in_byte_t;  // widest column value in bytes
typedef ub4 vxlocot_cid_t;               // chunk id

#define VXLODL_VEC_PP_CNK 8                      // buffer pointers on one index page
#define VXLODL_CONFIG_VB_SIZE (16u * 1024u)      // default value buffer size
#define VXLODL_CONFIG_MIN_VB_SIZE_DEFAULT 1024u  // smallest value buffer size
#define VXLODL_VEC_MAX_VB_CNK 64                 // value buffers of a vector in a chunk
#define VXLODL_VEC_MAX_VB_MAP 64                 // ... in a dictionary-map vector
#define VXLODL_VEC_PP_MAP 8                      // index pages of a dictionary-map vector
#define VXLODL_VEC_FO 8

// ---- Value buffers and vectors ----

typedef struct vxlodl_vb {
  ub4 index_vxlodl_vb;  // position of the buffer in its vector
  void *data_vxlodl_vb;
} vxlodl_vb;

typedef struct vxlodl_vec {
  vxlodl_vb ***buffers_vxlodl_vec;  // pp pages of VXLODL_VEC_PP_CNK buffer pointers
  ub2 pp_vxlodl_vec;                // page slots in the index
  ub4 nbuf_vxlodl_vec;              // buffers in use
  vxlocot_vbsize_t vb_size_vxlodl_vec;
  ub4 nprows_vxlodl_vec;  // physical rows
  ub4 nlrows_vxlodl_vec;  // logical rows
  vxlotp_ehs *estack_vxlodl_vec;
} vxlodl_vec;

// ---- Allocation records ----

typedef enum vxlodl_cnk_alloct : ub4 {
  SPARSE_VXLODL_CNK_ALLOCT = 0,
  DENSE_VXLODL_CNK_ALLOCT = 1,
  NW_VXLODL_CNK_ALLOCT = 2,
} vxlodl_cnk_alloct;

struct vxlodl_cnk_ainf;
// Releases the packet of a network chunk.
typedef void (*vxlodl_cnk_free_fp)(void *base, void *ctx, struct vxlodl_cnk_ainf *ainf);

typedef struct vxlodl_cnk_ainf {
  vxlodl_cnk_alloct type_vxlodl_cnk_ainf;
  vxlodl_cnk_free_fp free_fp_vxlodl_cnk_ainf;  // network chunks only; may be NULL
  void *base_vxlodl_cnk_ainf;                  // the packet
  void *ctx_vxlodl_cnk_ainf;                   // the free function's context
  vxlodlma_t *metalloc_vxlodl_cnk_ainf;        // the chunk's metadata allocator (a copy)
} vxlodl_cnk_ainf_t;

// ---- Chunks ----

typedef struct vxlodl_cnk {
  vxloqc_col_width_in_byte_t max_width_vxlodl_cnk;
  vxlocot_cid_t cid_vxlodl_cnk;
  vxlotp_ehs **ehs_vxlodl_cnk;  // per-vector stacks, or NULL
  void **col_start_vxlodl_cnk;  // per-column start addresses
  vxlodl_cnk_ainf_t *ainf_vxlodl_cnk;
  vxlocot_vbsize_t *vb_sizes_vxlodl_cnk;  // per-vector buffer sizes
  vxlocot_vid_t nvec_vxlodl_cnk;
  ub2 refcount_vxlodl_cnk;
  ub4 nrow_vxlodl_cnk;
  struct vxlodl_cnk *cm_vxlodl_cnk;
  vxlodl_vec *vecs_vxlodl_cnk[];  // nvec entries, in the same allocation
} vxlodl_cnk;

static_assert(sizeof(vxlodl_vb) == 16);
static_assert(offsetof(vxlodl_cnk, vecs_vxlodl_cnk) == sizeof(vxlodl_cnk));

// Allocate the record and its metalloc copy of *ma from ma; FNOMEM (nothing
// kept) when either allocation fails.
vxlocot_ret_t vxlodl_cnk_ainf_dense_create(vxlodl_cnk_ainf_t **ainf, vxlodlma_t *ma);
vxlocot_ret_t vxlodl_cnk_ainf_sparse_create(vxlodl_cnk_ainf_t **ainf, vxlodlma_t *ma);
vxlocot_ret_t vxlodl_cnk_ainf_nw_create(vxlodl_cnk_ainf_t **ainf, vxlodl_cnk_free_fp free_fp,
                                        void *base, void *ctx, vxlodlma_t *ma);

// The record with room for nvec vector pointers; every field is zeroed, then
// cid, nvec and ainf set. FNOMEM when it cannot be allocated.
vxlocot_ret_t vxlodl_cnk_create(vxlodl_cnk **cnk, vxlocot_cid_t cid, vxlocot_vid_t nvec,
                                vxlodl_cnk_ainf_t *ainf, vxlodlma_t *ma);
// Value data by the record's type (an unknown type stops the process).
vxlocot_ret_t vxlodl_cnk_vbuf_destroy(vxlodl_cnk *cnk, vxlodlma_t *ma);
// Metadata by the record's type: dense and network destroy the metalloc
// arena; sparse frees the stack array, the chunk, the record and its copy.
vxlocot_ret_t vxlodl_cnk_metadata_destroy(vxlodl_cnk *cnk, vxlodlma_t *ma);
vxlocot_ret_t vxlodl_cnk_destroy(vxlodl_cnk *cnk, vxlodlma_t *ma);

inline vxlodl_vec *vxlodl_cnk_get_vec(const vxlodl_cnk *cnk, vxlocot_vid_t vid) {
  return cnk->vecs_vxlodl_cnk[vid];
}
inline void vxlodl_cnk_set_vec(vxlodl_cnk *cnk, vxlodl_vec *vec, vxlocot_vid_t vid) {
  cnk->vecs_vxlodl_cnk[vid] = vec;
}
inline void vxlodl_cnk_set_nrow(vxlodl_cnk *cnk, ub4 nrow) {
  cnk->nrow_vxlodl_cnk = nrow;
}

// ---- Vectors ----

// A vector with an index of pp page slots (none when pp is 0) and the given
// buffer size; no stack, no buffers. NULL when an allocation fails.
vxlodl_vec *vxlodl_vec_alloc(ub2 nenc, ub2 pp, vxlocot_vbsize_t vb_size, vxlodlma_t *ma);
vxlocot_ret_t vxlodl_vec_init(vxlodl_vec *vec, ub2 nenc);
inline void vxlodl_vec_set_ehs(vxlodl_vec *vec, vxlotp_ehs *ehs) {
  vec->estack_vxlodl_vec = ehs;
}

// Appends a new buffer of vb_size bytes (allocated as a value buffer); NULL
// when any allocation fails, and then nothing is appended or kept.
vxlodl_vb *vxlodl_vec_get_new_buf(vxlodl_vec *vec, vxlodlma_t *ma);
// Appends an existing buffer record (its index is set); NULL when the index
// cannot grow or the page cannot be had.
vxlodl_vb *vxlodl_vec_append_buf(vxlodl_vec *vec, vxlodl_vb *new_vb, vxlodlma_t *ma);
// Doubles the index (an empty index grows to one slot). True on failure, and
// then the vector is unchanged.
bool vxlodl_vec_double_index_sz(vxlodl_vec *vec, vxlodlma_t *ma);

// Buffer bufx; the caller stays below nbuf.
inline vxlodl_vb *vxlodl_vec_get_buf(const vxlodl_vec *vec, ub4 bufx) {
  return vec->buffers_vxlodl_vec[bufx / VXLODL_VEC_PP_CNK][bufx % VXLODL_VEC_PP_CNK];
}

// Rows of a byte-wide fixed-width layout that one buffer holds; 0 when the
// stack's width is not a positive multiple of 8 bits.
ub4 vxlodl_vec_rows_per_buf(const vxlodl_vec *vec, bool with_nulls);

// Row rid of a column without NULLs: its address and the rows readable
// contiguously from it. ERANGE (nothing set) when rid is not below nprows or
// the width is not whole bytes.
vxlocot_ret_t vxlodl_vec_get_row_by_rid(void **row, ub4 *nrow_rem, const vxlodl_vec *vec, ub4 rid);
// The same for a column with NULLs; *nullbv is the buffer's end (the base of
// its backwards NULL bitmap) and *i_nullbv the row's index in the buffer.
vxlocot_ret_t vxlodl_vec_get_row_by_rid_null(void **row, ub1 **nullbv, ub4 *i_nullbv, ub4 *nrow_rem,
                                             const vxlodl_vec *vec, ub4 rid);

// Destroy the stack, buffer records, pages, index and vector; sparse also
// frees buffer data, network leaves it (it lies in the packet).
void vxlodl_vec_destroy_sparse(vxlodl_vec *vec, vxlodlma_t *ma);
void vxlodl_vec_destroy_nw(vxlodl_vec *vec, vxlodlma_t *ma);
// Gives back each buffer's data (and a VAR header's length arrays) through
// heapfree, else free; the rest lives in the dense metadata arena.
void vxlodl_vec_destroy_dense(vxlodl_vec *vec, vxlodlma_t *ma);

// ---- Printing (diagnostics) ----

vxlocot_ret_t vxlodl_cnk_print(FILE *out, const vxlodl_cnk *cnk);
vxlocot_ret_t vxlodl_vec_print(FILE *out, const vxlodl_vec *vec);
void vxlodlf_log_row_info_in_hex_format(FILE *out, ub4 rowid, const void *row_content, ub4 len,
                                        ub4 fix_output_line_len);
void vxlodlf_log_str_in_hex_format(FILE *out, const void *buff, ub4 len, ub4 fix_output_line_len);

// ---- Variable-length helpers shared with the network chunk code ----

// NULL lengths by length-entry width: all ones.
#define VXLOTP_LAW_ONE_SENTINEL_NULL 0xFFu
#define VXLOTP_LAW_TWO_SENTINEL_NULL 0xFFFFu
#define VXLOTP_LAW_FOUR_SENTINEL_NULL 0xFFFFFFFFu
#define VXLOTP_LAW_EIGHT_SENTINEL_NULL 0xFFFFFFFFFFFFFFFFull

// Length of row i held in a VAR header's length arrays, or all ones of the
// entry width for a NULL (returned as ~0ull). The caller stays below the
// header's nprows and its arrays hold them.
ub8 vxlodl_var_get_len(const vxlotp_eh_var *veh, ub4 i);
// True when a length read with vxlodl_var_get_len marks a NULL.
inline bool vxlodl_var_len_is_null(ub8 len) {
  return len == ~0ull;
}

// Output accessors (version 2): the operations an operator and the master call on a WRITE or
// DMEM_WRITE accessor, dispatched by kind, and the DMEM_WRITE accessor itself. A WRITE accessor
// builds chunks of its relation; a network one (network_write_accessor.h) builds network chunks
// in send buffers instead, except for the partitions it keeps on this node.
//
// A DMEM_WRITE accessor hands tiles to the next operator of the same task without copying: the
// writer fills a tile and the DMEM_READ accessor sharing its ring hands the very same tile on.
// In bit-vector mode it produces selection bit vectors instead, one slice per tile, for a READ
// accessor's gather extension.
// Threads: on the task actor's core only.
// Errors: a tile the writer would reuse before its reader released it is refused (no tile,
// error recorded on the master): no row is overwritten.
#pragma once

#include "colstore/chunks/network_chunk.h"
#include "colstore/store/relations.h"
#include "control/destinations.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/query/plan_image.h"

typedef enum vxlmqxra2_chunk_type {
  VXLMQXRA2_CHUNK_TYPE_DMEM = 0,
  VXLMQXRA2_CHUNK_TYPE_DRAM = 1,
  VXLMQXRA2_CHUNK_TYPE_NETWORK = 2,
  VXLMQXRA2_CHUNK_TYPE_NUM = 3,
} vxlmqxra2_chunk_type_t;

typedef enum vxlmqxra2_materialize_granularity {
  VXLMQXRA2_MATERIALIZE_GRANULARITY_INVALID = 0,
  VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK = 1,
  VXLMQXRA2_MATERIALIZE_GRANULARITY_PARTITION = 2,
  VXLMQXRA2_MATERIALIZE_GRANULARITY_MAX = 3,
} vxlmqxra2_materialize_granularity_t;

// Value buffers of one written chunk (8 index pages of 8).
#define VXLMQXRA2_WRITE_INTREL_MAX_CNK_SZ (VXLODL_VEC_PP_CNK * VXLODL_VEC_FO)

// Where the next rows of one column go, per partition.
typedef struct vxlmqxra2_write_col {
  ub2 colid;        // accessor slot
  ub1 *dram_buf;    // next free byte of the current value buffer
  ub1 *vbuf_limit;  // end of the current value buffer (NULL bits grow down from here)
  ub4 col_width_vxlmqxra2_write_column;  // bits (fixed width); max_width_bits for VAR
  vxlodl_vec *vec;     // the column's vector in a DRAM chunk, null in a network chunk
  vxlotp_eh_var *veh;  // the chunk column's VAR top header, null for fixed width
  ub1 *la_buf;         // next free length slot of the current length buffer
  ub1 *la_buf_limit;
  vxlmqxra2_metadata_enc_t enc_metadata;
  boolean has_nulls;  // the chunk column's encoding records NULLs
  ub4 rows_in_buf;    // rows in the current value buffer (fixed width)
} vxlmqxra2_write_col_t;

typedef struct vxlmqxra2_write_cnk_state {
  vxlmqxra2_chunk_type_t cnktype_vxlmqxra2_write_cnk_state;
  void *ptr_vxlmqxra2_write_cnk_state;  // vxlodl_cnk (DRAM) or vxlodl_ncnk (NETWORK)
  vxlotp_ehs **ehs_vxlmqxra2_write_cnk_state;
  vxlocot_pid_t pid_vxlmqxra2_write_cnk_state;
  ub4 nrows_per_tile_vxlmqxra2_write_cnk_state;
  ub4 nrows_vxlmqxra2_write_cnk_state;
  ub4 sz_vxlmqxra2_write_cnk_state;
  ub4 cid_vxlmqxra2_write_cnk_state;
  ub4 nvbufs_vxlmqxra2_write_cnk_state;
  ub4 max_vbufs_vxlmqxra2_write_cnk_state;
  ub4 rows_togo_vxlmqxra2_write_cnk_state;
  ub4 buf_vxlmqxra2_write_cnk_state;
  // Value-buffer size of the open chunk: the accessor's, or for a network chunk what
  // vxlmqx_nw_vb_size gives its columns in the packet.
  ub4 vb_vxlmqxra2_write_cnk_state;
  boolean ready_vxlmqxra2_write_cnk_state;
  boolean has_vl_vxlmqxra2_write_cnk_state;
  vxlmdl_part *part_vxlmqxra2_write_cnk_state;
  vxlmqxra2_write_col_t *wr_col_vxlmqxra2_write_cnk_state;
  ub4 n_wr_col_vxlmqxra2_write_cnk_state;
  boolean *nulls_seen_vxlmqxra2_write_cnk_state;  // per column: NULLs arrived in this partition
} vxlmqxra2_write_cnk_state_t;

typedef struct vxlmqxra2_write {
  vxlmqxra2_t base_vxlmqxra2_write;
  vxlmdl_rel *rel_vxlmqxra2_write;
  vxlocot_oid_t relid_vxlmqxra2_write;
  vxlocot_vbsize_t vb_size_vxlmqxra2_write;
  ub4 nbuf_size_vxlmqxra2_write;
  ub1 nw_ra_vxlmqxra2_write;
  ub4 n_part_vxlmqxra2_write;
  boolean preserve_pid_vxlmqxra2_write;
  vxlmqxra2_materialize_granularity_t materialize_gran_vxlmqxra2_write;
  vxlmqxra2_write_cnk_state_t *cnks_vxlmqxra2_write;
  ub1 *selbv_vxlmqxra2_write;    // unused
  ub4 *selrows_vxlmqxra2_write;  // gather: selection of one tile
  ub8 rdbms_pid_vxlmqxra2_write;
  ub2 sdop_vxlmqxra2_write;
  // Network output (a network accessor only).
  vxloqc_destination_flag op_dest_type_vxlmqxra2_write;  // VXLOQC_DEST_END for local output
  const vxloqc_sdop_t *vxl_dest_map_vxlmqxra2_write;
  vxlgrtnw_destaddr_t rdbms_destaddr_vxlmqxra2_write;  // a copy of the host's address
  boolean has_rdbms_destaddr_vxlmqxra2_write;
  vxloqxq_rqid_t rqid_vxlmqxra2_write;
  // Sends a published network chunk (the packet always leaves the writer); handed over by the
  // network accessor's set-up, null for a writer of local chunks only.
  void (*send_cnk_fp_vxlmqxra2_write)(vxlmqxra2_t *ra, vxlodl_ncnk *ncnk, ub4 nrows,
                                      vxlocot_oid_t relid, vxlocot_pid_t pid);
} vxlmqxra2_write_t;

// Bytes reserved in front of a network chunk: query-data header and load header.
#define VXLMQXRA2_NW_HEADER_SIZE 80u

// The largest value buffer a plan may ask an output relation for: each is one allocation, and
// chunks hold up to 64 of them per column.
#define VXLMQXRA2_MAX_VB_SIZE (16u << 20)

// A WRITE accessor building chunks of rel (value buffers of vb_size bytes). Refuses (status)
// what vxlmqxra2_check_sizes refuses and a value-buffer size of 0 or above
// VXLMQXRA2_MAX_VB_SIZE.
int vxlmqxra2_write_create(vxlmqxra2_t **ra, vxlmqxra2_ctx_t *ctx, ub4 n_rows, ub2 n_cols,
                           ub4 n_buffers, ub8 total_tile_size, vxlmrtms_t *allocator,
                           vxlmdl_rel *rel, ub8 rdbms_pid, vxlocot_vbsize_t vb_size);
// WRITE only; RT_ERR_BADPARAM for another kind or 0 partitions.
int vxlmqxra2_write_setup_partitions(vxlmqxra2_t *ra, ub4 npart);
int vxlmqxra2_write_setup_preserve_pid(vxlmqxra2_t *ra, boolean flag);
int vxlmqxra2_write_setup_materialize_granularity(vxlmqxra2_t *ra,
                                                  vxlmqxra2_materialize_granularity_t gran);
// The leading rows of the lengths whose values fit avail bytes (a NULL takes none): row k fits
// when the sum after it is below avail, or equal to it with a non-zero length. Returns the
// bytes of all n_rows rows.
ub8 vxlmqxra2_write_varlen_fits(const ub1 *len_array, ub4 la_width, ub8 avail, ub4 n_rows,
                                ub4 *rows_that_fit, ub8 *used_size);
// Moves vector c of a DRAM chunk, a VAR column written buffer by buffer (a value never
// straddles two value buffers), into one value buffer and one length buffer, so that readers
// find its values back to back. False when memory runs out (the chunk is then unusable).
bool vxlmqxra2_write_coalesce_var(vxlodl_cnk *cnk, ub4 c, vxlodlma_t *sa);
// TRUE when partition pid (final) of this writer is built as a network chunk: every partition
// of a network accessor, except under UCAST the partitions whose node, pid mod sdop + 1, is this
// node; those are kept as DRAM chunks of the accessor's relation.
boolean vxlmqxra2_use_nw_packet(const vxlmqxra2_t *ra, vxlocot_pid_t final_pid);
// Frees a network chunk under construction with its send buffer.
void vxlmqxra2_nw_free_cnk(vxlodl_ncnk *ncnk);
// Publishes the chunk of partition index pid (no-op without one).
void vxlmqxra2_write_cnk_publish(vxlmqxra2_t *ra, vxlocot_pid_t pid, const char *why);

typedef struct vxlmqxra2_dmem_write {
  vxlmqxra2_t base_vxlmqxra2_dmem_write;
  // The bit of the buffer where the next tile's first row lies: a tile's rows follow the rows
  // of the tiles before it in the window, however few each held.
  ub8 bv_bit_pos_vxlmqxra2_dmem_write;
  // The tile's bits as its operator writes them, from bit 0, before they go to their rows.
  ub1 *bv_stage_vxlmqxra2_dmem_write;
  // The open tile writes its bits in the buffer itself, its first row starting a slice.
  boolean bv_in_place_vxlmqxra2_dmem_write;
  boolean bv_enabled_vxlmqxra2_dmem_write;
  boolean bv_ready_vxlmqxra2_dmem_write;
  ub1 *bv_buffer_vxlmqxra2_dmem_write;
  vxlmqx_col_t bv_ptr_vxlmqxra2_dmem_write;
  vxlmqxra2_write_info_t bvinfo_vxlmqxra2_dmem_write;
  vxlotp_ehs **cur_enc_vxlmqxra2_dmem_write;
  // Runs the readers of the ring (the task sets it) when the writer has gone round it and the
  // next tile is still being read; the tile is looked at again after it returns.
  void (*drain_vxlmqxra2_dmem_write)(void *arg, struct vxlmqxra2 *writer);
  void *drain_arg_vxlmqxra2_dmem_write;
} vxlmqxra2_dmem_write_t;

int vxlmqxra2_dmem_write_create(vxlmqxra2_t **ra, vxlmqxra2_ctx_t *ctx, ub4 n_rows, ub2 n_cols,
                                ub4 n_buffers, ub8 total_tile_size, vxlmrtms_t *allocator);
// RT_ERR_BADPARAM for an accessor of another kind.
int vxlmqxra2_dmem_write_bv_enable(vxlmqxra2_t *ra);
// Sets the function that lets the ring's readers take its tiles when the writer finds the ring
// full (see drain_vxlmqxra2_dmem_write); nothing for another kind of accessor.
void vxlmqxra2_dmem_write_set_drain(vxlmqxra2_t *ra, void (*drain)(void *, vxlmqxra2_t *),
                                    void *arg);
void vxlmqxra2_dmem_write_bulk_get(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr);
void vxlmqxra2_dmem_write_bulk_commit(vxlmqxra2_t *ra);
int vxlmqxra2_dmem_write_start(vxlmqxra2_t *ra);
void vxlmqxra2_dmem_write_config_impl(vxlmqxra2_t *ra);
void vxlmqxra2_dmem_write_set_encoding_impl(vxlmqxra2_t *ra, vxlotp_ehs **ehs);
vxlmqxra2_write_info_t *vxlmqxra2_dmem_write_get_tiles_impl(vxlmqxra2_t *ra,
                                                            vxlmqx_col_t **tile_ptr);
void vxlmqxra2_dmem_write_commit_impl(vxlmqxra2_t *ra, ub4 n_rows);
// The first n_rows of every variable-length column of cols whose values sit in slots (a
// non-zero pad_vxlmqx_col) moved back to back, as its encoding in ehs says; its length array
// already describes them. Each column's pad then reads 0: what leaves a writer, to a chunk or
// to a DMEM ring's reader, is packed as the relation's encodings say.
void vxlmqxra2_pack_padded_var(vxlotp_ehs *const *ehs, vxlmqx_col_t *cols, ub4 ncols, ub4 n_rows);
// Whether a fixed-width column of the tile get_tiles handed out may point at values the writer
// did not write, instead of a copy of them in its own buffer: TRUE for a DMEM writer of whole
// tiles (no bit-vector mode) whose tiles are its own. The values must stay as they are until
// the query ends (chunks a READ accessor describes, vxlmqxra2_read_describes_chunks), since the
// ring's reader reads them after the writer moved on, and readers never write into a tile they
// read. The next get_tiles of the tile points every column at its own buffer again.
boolean vxlmqxra2_dmem_write_may_refer(const vxlmqxra2_t *ra);

// By kind (WRITE or DMEM_WRITE); another kind stops the process (unreachable code).
int vxlmqxra2_write_start(vxlmqxra2_t *ra);
void vxlmqxra2_write_config(vxlmqxra2_t *ra);
// The tile for partition pid: *tile_ptr its columns; null (and *tile_ptr null) when no tile can
// be given, the error then recorded on the master.
vxlmqxra2_write_info_t *vxlmqxra2_write_get_tiles(vxlmqxra2_t *ra, vxlmqx_col_t **tile_ptr,
                                                  vxlocot_pid_t pid);
// RT_OK, or RT_ERR_BADPARAM (logged) for an encoding the writer cannot produce.
int vxlmqxra2_write_set_encoding(vxlmqxra2_t *ra, vxlotp_ehs **vec_ehs, vxlocot_pid_t pid);
void vxlmqxra2_write_commit(vxlmqxra2_t *ra, ub4 n_rows, vxlocot_pid_t pid);
void vxlmqxra2_write_publish_data(vxlmqxra2_t *ra, boolean is_eod);
void vxlmqxra2_write_stop(vxlmqxra2_t *ra, boolean is_eod);
void vxlmqxra2_write_destroy(vxlmqxra2_t *ra);

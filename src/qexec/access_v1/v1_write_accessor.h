// Write accessors (version 1): tiles an operator produces become column-store chunks. Rows go
// to an open chunk per output partition, value buffer by value buffer; a full or finished chunk
// is published into the relation (chunk-store writer), or, for the network variants, sent as a
// network chunk behind a query-data header to a peer node, to every node, or to the host. The
// partitioned variant lets an operator hold one output buffer per partition at a time.
//
// Network packets are laid out as the version-2 accessor's: network header, 48-byte query-data
// header, 32-byte load header (packet size = packet length less 48), then the chunk.
// Threads: the task actor's core. Errors: a buffer, chunk or send that cannot be had is recorded
// on the master (the open chunk is published first where it holds rows); nothing is written out
// of bounds and no failure reads as success.
#pragma once

#include "colstore/chunks/network_chunk.h"
#include "colstore/store/relations.h"
#include "control/destinations.h"
#include "qexec/access_v1/v1_accessor.h"
#include "qexec/query/plan_image.h"
#include "qexec/query/query_data_header.h"

typedef enum vxlmqxra_chunk_type {
  VXLMQXRA_CHUNK_TYPE_DRAM = 0,
  VXLMQXRA_CHUNK_TYPE_NETWORK = 1,
} vxlmqxra_chunk_type_t;

// Bytes reserved in front of a network chunk: query-data header and load header.
#define VXLMQXRA_NW_HEADER_SIZE 80u
// Value buffers one DRAM chunk may take.
#define VXLMQXRA_WRITE_MAX_VBUFS 64u

typedef struct vxlmqxra_wr_col {
  vxloutl_node_t list_vxlmqxra_wr_col_t;
  vxlmqxra_column_type_t type_vxlmqxra_wr_col_t;
  boolean persist_vxlmqxra_wr_col_t;
  ub2 colid_vxlmqxra_wr_col_t;        // vector index in the chunk
  void *dram_buf_vxlmqxra_wr_col_t;   // write position in the current value buffer
  void **dmem_buf_vxlmqxra_wr_col_t;  // the column's ring buffers
  void **dms_desc_vxlmqxra_wr_col_t;  // one transfer descriptor per ring buffer (unused here)
  void *vbuf_limit_vxlmqxra_wr_col_t;
  ub4 vbuf_id_vxlmqxra_wr_col_t;
  ub4 col_width_bits_vxlmqxra_column_t;
  vxlodl_vec *vec_vxlmqxra_wr_col_t;  // DRAM chunks only
  // The open chunk keeps this column's NULLs: each value buffer holds fewer rows, with their
  // NULL bits growing backwards from its end.
  boolean nullable_vxlmqxra_wr_col_t;
  // Variable-length columns: the open chunk's VAR header (null for fixed width) and the write
  // position and end of its current length buffer. Values never straddle two value buffers.
  vxlotp_eh_var *veh_vxlmqxra_wr_col_t;
  ub1 *la_buf_vxlmqxra_wr_col_t;
  ub1 *la_limit_vxlmqxra_wr_col_t;
} vxlmqxra_wr_col_t;

typedef struct vxlmqxra_wr_cnk_state {
  vxlmqxra_chunk_type_t cnktype_vxlmqxra_wr_cnk_state_t;
  void *ptr_vxlmqxra_wr_cnk_state_t;  // vxlodl_cnk or vxlodl_ncnk; null when none is open
  ub4 pid_vxlmqxra_wr_cnk_state_t;
  ub4 nrows_vxlmqxra_wr_cnk_state_t;
  ub4 sz_vxlmqxra_wr_cnk_state_t;
  ub4 cid_vxlmqxra_wr_cnk_state_t;
  ub4 ncols_vxlmqxra_wr_cnk_state_t;
  ub4 nvbufs_vxlmqxra_wr_cnk_state_t;
  ub4 max_vbufs_vxlmqxra_wr_cnk_state_t;
  // Value-buffer size of the open chunk: the accessor's, or for a network chunk what
  // vxlmqx_nw_vb_size gives its columns in the packet.
  ub4 vb_vxlmqxra_wr_cnk_state_t;
  vxloutl_t wr_col_vxlmqxra_wr_cnk_state_t;
} vxlmqxra_wr_cnk_state_t;

typedef struct vxlmqxra_write_bid_node {
  vxloutl_node_t list;
  vxlmqxra_bid_t bid;
} vxlmqxra_write_bid_node_t;

struct vxlmqxra_write;
typedef void (*vxlmqxra_commit_cnk_fp)(struct vxlmqxra_write *ra, vxlmqxra_wr_cnk_state_t *st,
                                       vxlmqxra_info_out_t *info, vxlocot_oid_t relid, ub8 pid);

typedef struct vxlmqxra_write {
  vxlmqxra_t base_vxlmqxra_write_t;
  vxlmdl_rel *rel_vxlmqxra_write_t;
  vxlocot_oid_t relid_vxlmqxra_write_t;
  vxlocot_vbsize_t vb_size_vxlmqxra_write_t;
  ub4 nbuf_size_vxlmqxra_write_t;
  ub1 nw_ra_vxlmqxra_write_t;
  ub1 is_swpart_vxlmqxra_write_t;
  vxlmqxra_wr_cnk_state_t *cur_cnk_vxlmqxra_write_t;
  vxlmqxra_bid_t *bid_per_part_vxlmqxra_write_t;
  vxloutl_t busy_bid_vxlmqxra_write_t;
  vxloutl_t free_bid_vxlmqxra_write_t;
  ub1 cur_wr_dmem_buf_vxlmqxra_write_t;
  vxlmqxra_commit_cnk_fp commit_cnk_vxlmqxra_write_t;
  vxloqc_destination_flag op_dest_type_vxlmqxra_write_t;
  const vxloqc_sdop_t *vxl_dest_map_vxlmqxra_write_t;
  vxlgrtnw_destaddr_t rdbms_destaddr_vxlmqxra_write_t;  // a copy
  boolean has_rdbms_destaddr_vxlmqxra_write_t;
  vxloqxq_rqid_t rqid_vxlmqxra_write_t;
  ub8 rdbms_pid_vxlmqxra_write_t;
  ub2 sdop_vxlmqxra_write_t;
  ub4 *selrows_vxlmqxra_write_bv_t;
  ub4 num_sel_rows_vxlmqxra_write_bv_t;
  vxlmdl_part *part_vxlmqxra_write_t;
  // The next value buffer of a column of the open chunk, null when none can be had. Tests
  // replace it to make allocation fail.
  void *(*new_vbuf_vxlmqxra_write_t)(vxlmqxra_wr_cnk_state_t *st, vxlmqxra_wr_col_t *wc);
} vxlmqxra_write_t;

// RT_OK, or what vxlmqxra_check_sizes refuses, or RT_ERR_BADPARAM (logged) for a value-buffer
// size of 0; *ra null then.
int vxlmqxra_write_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                          ub4 n_buffers, ub1 phase, vxlmdl_rel *rel, const vxloqxq_rqid_t *rqid,
                          ub8 rdbms_pid, vxlocot_vbsize_t vb_size);
int vxlmqxra_part_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                         ub4 n_buffers, ub1 phase, vxlmdl_rel *rel, const vxloqxq_rqid_t *rqid,
                         ub8 rdbms_pid, vxlocot_vbsize_t vb_size);
// Also RT_ERR_BADPARAM (logged) for an sdop of 0, a destination kind other than RDBMS, UCAST and
// BCAST, the host destination without a host address, and a packet size outside what the
// headers and the send layer allow.
int vxlmqxra_nw_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                       ub4 n_buffers, ub1 phase, vxlocot_oid_t oid, vxloqc_destination_flag op_dest,
                       ub2 sdop, const vxloqc_sdop_t *vxl_dest_map,
                       const vxlgrtnw_destaddr_t *rdbms_dest_destaddr, vxlmdl_rel *rel,
                       const vxloqxq_rqid_t *rqid, ub8 rdbms_pid, vxlocot_vbsize_t vb_size,
                       ub4 nbuf_size);
int vxlmqxra_swpart_nw_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker,
                              ub4 n_rows, ub4 n_buffers, ub1 phase, vxlocot_oid_t oid,
                              vxloqc_destination_flag op_dest, ub2 sdop,
                              const vxloqc_sdop_t *vxl_dest_map,
                              const vxlgrtnw_destaddr_t *rdbms_dest_destaddr, vxlmdl_rel *rel,
                              const vxloqxq_rqid_t *rqid, ub8 rdbms_pid, vxlocot_vbsize_t vb_size,
                              ub4 nbuf_size);
// Sets up the chunk states and ring buffers. RT_ERR_BADPARAM (logged) when the buffers do not
// fit the scratch memory or, for a local writer, no materialize granularity was set up.
int vxlmqxra_write_start(vxlmqxra_t *ra);
vxlmqxra_bid_t vxlmqxra_write_get_out_tiles(vxlmqxra_t *ra, void **buffers, vxlocot_pid_t pid);
void vxlmqxra_write_commit_out(vxlmqxra_t *ra, vxlmqxra_bid_t bid, vxlocot_pid_t pid,
                               vxlmqxra_info_out_t *info);
ub1 vxlmqxra_write_config_mem_transfer(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                       vxlmqxra_access_path_t path);
void vxlmqxra_write_destroy(vxlmqxra_t *ra);
// -1 (error recorded on the master) when no buffer is free or pid is outside the partitions.
vxlmqxra_bid_t vxlmqxra_part_get_out_part_def(vxlmqxra_t *ra, void **buffer, vxlocot_pid_t pid);
vxlmqxra_bid_t *vxlmqxra_part_get_all_out_part_def(vxlmqxra_t *ra, void ***buffers);
void vxlmqxra_part_commit_out(vxlmqxra_t *ra, vxlmqxra_bid_t bid, vxlocot_pid_t pid,
                              vxlmqxra_info_out_t *info);
void vxlmqxra_part_commit_out_part_def(vxlmqxra_t *ra, vxlmqxra_bid_t bid, ub8 pid, ub4 local_pid,
                                       vxlmqxra_info_out_t *info);

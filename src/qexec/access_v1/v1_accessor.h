// Relation accessors (version 1): the older tile interface between operators and data, used by
// the bloom-filter operators and version-1 result sending. An operator sees a tile as one raw
// buffer pointer per column (in the accessor's column order) plus a small info record.
//
// Every accessor owns a ring of n_buffers buffers per column; each buffer carries an event
// number handed out by the task's master (v1_accessor_master.h). The master starts the
// accessors phase by phase and moves their inputs; the platform layer (v1_accessor_platform.h)
// hands rows out of chunk windows in place or copies them.
//
// Kinds: read, bit-vector-gather read, hash-table-input read (v1_read_accessor.h); write,
// network write, partitioned write (v1_write_accessor.h); internal DMEM and hardware
// partitioning (v1_int_dmem_accessor.h). Each kind embeds vxlmqxra_t first.
//
// Ownership: an accessor is created by the task wiring, registers itself on its master, is
// started by the master (tile buffers from the master's scratch allocator) and destroyed through
// its destroy slot before the master. Descriptors come from the accessor's own unit allocator.
// Threads: one task on one worker core; nothing is locked.
// Errors: set-up that a plan can ask for but this platform cannot serve (hardware partitioning,
// RID columns, unsupported key encodings, sizes beyond a core's scratch memory) is refused with
// a status, never an abort. Faults found while tiles flow are recorded on the master
// (vxlmqxrm_set_error). The "Not implemented" stubs fill slots a kind does not serve: reaching
// one is a program error and stops the process.
#pragma once

#include "base/base_types.h"
#include "base/errors.h"
#include "colstore/reads/chunk_window.h"
#include "colstore/reads/trackers.h"
#include "runtime/scratch_alloc.h"
#include "types/encoding.h"
#include "util/list.h"

struct vxlmqxrm;
typedef struct vxlmqxrm vxlmqxrm_t;
struct vxlmqxrm_tk;
typedef struct vxlmqxrm_tk vxlmqxrm_tk_t;
struct vxlmqxqt_op;
typedef struct vxlmqxqt_op vxlmqxqt_op_t;

typedef ub1 vxlmqxra_event_t;
typedef sb2 vxlmqxra_bid_t;

#define VXLMQXRA_ALLOCATOR_UNIT 4096u
// Bytes of a worker core's scratch memory that a task may use (1 MiB less 48): no accessor's
// tile buffers may be larger.
#define VXLMQXRA_DMEM_SIZE 0xFFFD0u
// The ring of one accessor: event numbers and current_buffer are 8 bits wide.
#define VXLMQXRA_MAX_BUFFERS 255u
#define VXLMQXRA_PID_NONE (~static_cast<vxlocot_pid_t>(0))

typedef enum vxlmqxra_type {
  VXLMQXRA_TYPE_INVALID = 0,
  VXLMQXRA_TYPE_BASE_TABLE = 1,
  VXLMQXRA_TYPE_INTERMEDIATE = 2,
  VXLMQXRA_TYPE_SEQ_SWAP = 3,
} vxlmqxra_type_t;

typedef enum vxlmqxra_column_type {
  VXLMQXRA_COLUMN_TYPE_COL = 0,
  VXLMQXRA_COLUMN_TYPE_RID = 1,
  VXLMQXRA_COLUMN_TYPE_BV = 2,
  VXLMQXRA_COLUMN_TYPE_BUF = 3,
  VXLMQXRA_COLUMN_TYPE_HASH = 4,
  VXLMQXRA_COLUMN_TYPE_KEY = 5,
} vxlmqxra_column_type_t;

typedef enum vxlmqxra_access_path {
  VXLMQXRA_ACCESS_PATH_READ = 0,
  VXLMQXRA_ACCESS_PATH_WRITE = 1,
  VXLMQXRA_ACCESS_PATH_SWAP = 2,
} vxlmqxra_access_path_t;

typedef enum vxlmqxra_ext {
  VXLMQXRA_EXT_BVGATHER = 2,
  VXLMQXRA_EXT_HTINPUT = 4,
  VXLMQXRA_EXT_RAND_ACC = 8,
  VXLMQXRA_EXT_RIDGEN = 16,
  VXLMQXRA_EXT_HASHING = 32,
  VXLMQXRA_EXT_PARTITIONS = 64,
  VXLMQXRA_EXT_KEYS = 128,
  VXLMQXRA_EXT_MATERIALIZE_GRAN = 256,
} vxlmqxra_ext_t;

typedef enum vxlmqxra_granularity {
  VXLMQXRA_GRANULARITY_CHUNK = 1,
  VXLMQXRA_GRANULARITY_PARTITION = 2,
} vxlmqxra_granularity_t;

typedef struct vxlmqxra_column {
  vxloutl_node_t list_vxlmqxra_column_t;
  vxlmqxra_column_type_t type_vxlmqxra_column_t;
  ub2 column_vxlmqxra_column_t;      // relation column index (plan column id - 1)
  void **buffers_vxlmqxra_column_t;  // one pointer per ring buffer
  ub4 rows_per_buf_vxlmqxra_column_t;
  ub4 max_col_bits_vxlmqxra_column_t;
  boolean persist_vxlmqxra_column_t;
  // The plan's decimal exponent of a decimal column: its keys are hashed from their values at
  // it, whatever exponent a chunk has.
  boolean plan_is_dsb_vxlmqxra_column_t;
  sb1 plan_dsb_exp_vxlmqxra_column_t;
  // The plan's record layout of a dictionary column (0: none): its keys are hashed and read by
  // value as records of it, whatever layout a chunk has.
  ub1 plan_dictwt_vxlmqxra_column_t;
} vxlmqxra_column_t;

typedef struct vxlmqxra_info_in {
  ub4 n_rows_vxlmqxra_info_in_t;
  vxlotp_ehs **enc_vxlmqxra_info_in_t;       // per column; null at the end of data
  vxlocot_pid_t part_id_vxlmqxra_info_in_t;  // VXLMQXRA_PID_NONE without a window
  boolean enc_changed_vxlmqxra_info_in_t;
  boolean chunk_bound_vxlmqxra_info_in_t;
  boolean part_bound_vxlmqxra_info_in_t;
  boolean end_of_data_vxlmqxra_info_in_t;
  boolean yield_point_vxlmqxra_info_in_t;
  // Per column, the NULL bits of the tile's rows, in place: the end of a bitmap that grows
  // backwards (row r's bit is bit (r & 7) of byte end - (r >> 3) - 1, 1 = NULL) and the bit of
  // the tile's first row. Null (or a null entry) where the column has no NULLs or the reader
  // does not hand them out (gathered and whole-partition tiles).
  ub1 **nulls_vxlmqxra_info_in_t;
  ub4 *null_start_vxlmqxra_info_in_t;
  // Per column, the length array of a variable-length column's rows (entries of the width its
  // encoding names, all ones for NULL, which takes no value bytes); null for fixed-width
  // columns. The column's buffer pointer is then its first row's value bytes, back to back.
  ub1 **lens_vxlmqxra_info_in_t;
} vxlmqxra_info_in_t;

typedef struct vxlmqxra_info_out {
  ub4 n_rows_vxlmqxra_info_out_t;
  vxlotp_ehs **enc_vxlmqxra_info_out_t;
  boolean in_chunk_bound_vxlmqxra_info_out_t;
  boolean end_of_data_vxlmqxra_info_out_t;
  boolean enc_changed_vxlmqxra_info_out_t;
  boolean end_of_part_vxlmqxra_info_out_t;
  // Per column, the NULL bits of the tile's rows as in the input info; a writer keeps a
  // column's NULLs only when they are given here, and writes it without NULLs otherwise.
  ub1 **nulls_vxlmqxra_info_out_t;
  ub4 *null_start_vxlmqxra_info_out_t;
  // Per column, the length array of a variable-length column as in the input info; a writer
  // refuses a variable-length column committed without one.
  ub1 **lens_vxlmqxra_info_out_t;
} vxlmqxra_info_out_t;

struct vxlmqxra;

typedef struct vxlmqxra_ext_bvgather {
  boolean is_enabled;
  struct vxlmqxra *bv_src;  // the accessor whose tile holds the bit vector
  ub1 cid;                  // its column index (0-based)
} vxlmqxra_ext_bvgather_t;

typedef struct vxlmqxra_ext_htinput_bid_map {
  vxlmqxra_bid_t read_event;  // buffer id returned for the relation's tile, -1 when free
  vxlmqxra_bid_t ht_bid;      // buffer id of the hash-table tile delivered with it
} vxlmqxra_ext_htinput_bid_map_t;

typedef struct vxlmqxra_ext_htinput {
  boolean is_enabled;
  struct vxlmqxra *ht_src;
  vxlmqxra_ext_htinput_bid_map_t *bidmap;  // one entry per ring buffer
} vxlmqxra_ext_htinput_t;

typedef struct vxlmqxra_ext_random_access {
  boolean is_enabled;
  vxlmqxra_granularity_t granularity;
} vxlmqxra_ext_random_access_t;

typedef struct vxlmqxra_ext_rid_gen {
  boolean is_enabled;
  vxlocot_rid_t srid;
} vxlmqxra_ext_rid_gen_t;

typedef struct vxlmqxra_ext_partitions {
  boolean is_enabled;
  ub4 npart;
} vxlmqxra_ext_partitions_t;

typedef struct vxlmqxra_ext_materialize_gran {
  boolean is_enabled;
  vxlmqxra_granularity_t type;
} vxlmqxra_ext_materialize_gran_t;

typedef struct vxlmqxra_ext_keys {
  boolean is_enabled;
  vxloutl_t cols;  // key column records (type KEY), in key order
  ub4 ncols;
} vxlmqxra_ext_keys_t;

typedef struct vxlmqxra_ext_hashing {
  boolean is_enabled;
} vxlmqxra_ext_hashing_t;

// ---- Method slots ----

typedef vxlmqxra_bid_t (*vxlmqxra_get_in_tiles_fp)(struct vxlmqxra *ra, void **buffers,
                                                   vxlmqxra_info_in_t *info);
typedef vxlmqxra_bid_t (*vxlmqxra_get_out_tiles_fp)(struct vxlmqxra *ra, void **buffers,
                                                    vxlocot_pid_t pid);
typedef void (*vxlmqxra_commit_in_fp)(struct vxlmqxra *ra, vxlmqxra_bid_t bid);
typedef void (*vxlmqxra_commit_out_fp)(struct vxlmqxra *ra, vxlmqxra_bid_t bid, vxlocot_pid_t pid,
                                       vxlmqxra_info_out_t *info);
// Null when the buffers cannot be handed out (the error is then recorded on the master).
typedef vxlmqxra_bid_t *(*vxlmqxra_get_all_out_part_fp)(struct vxlmqxra *ra, void ***buffers);
typedef void (*vxlmqxra_destroy_fp)(struct vxlmqxra *ra);
// RT_OK, or the refusal (logged) of sizes the scratch memory cannot hold or of set-up this
// platform cannot serve. Called by the master in the accessor's phase.
typedef int (*vxlmqxra_start_fp)(struct vxlmqxra *ra);
typedef ub1 (*vxlmqxra_config_mem_transfer_fp)(struct vxlmqxra *ra, vxlmqxra_bid_t bid,
                                               vxlmqxra_access_path_t path);
typedef sb4 (*vxlmqxra_get_max_part_rows_fp)(struct vxlmqxra *ra);

typedef struct vxlmqxra {
  vxloutl_node_t list_vxlmqxra_t;
  vxlmqxra_type_t type_vxlmqxra_t;
  vxlmqxrm_t *master_vxlmqxra_t;
  vxloutl_t columns_vxlmqxra_t;
  void **buffers_vxlmqxra_t;  // read accessors: buffer b's columns at b * n_cols
  ub4 n_rows_vxlmqxra_t;
  ub2 n_buffers_vxlmqxra_t;
  ub4 n_cols_vxlmqxra_t;
  ub4 n_persist_cols_vxlmqxra_t;
  vxlmqxra_event_t *events_vxlmqxra_t;
  ub1 current_buffer_vxlmqxra_t;
  ub1 phase_vxlmqxra_t;
  ub1 loop_vxlmqxra_t;
  ub4 it_count_vxlmqxra_t;
  vxlmdlq_tk_t *tracker_vxlmqxra_t;
  vxlmdlq_cnkv_t *cur_cnkv_vxlmqxra_t;
  vxlmqxrm_tk_t *mtk_vxlmqxra_t;
  vxlmrtms_t *allocator_vxlmqxra_t;
  vxlocot_pid_t cur_pid_vxlmqxra_t;
  vxlmqxqt_op_t *op_vxlmqxra_t;
  vxlotp_ehs **ret_ehs_vxlmqxra_t;
  void *platform_vxlmqxra_t;
  ub4 prows_vxlmqxra_t;
  boolean need_config_mem_transfer_vxlmqxra_t;
  vxlmqxra_get_max_part_rows_fp get_max_part_rows_vxlmqxra_t;
  ub4 act_exts_vxlmqxra_t;
  vxlmqxra_ext_bvgather_t bvgather_ext_vxlmqxra_t;
  vxlmqxra_ext_htinput_t htinput_ext_vxlmqxra_t;
  vxlmqxra_ext_random_access_t rand_access_ext_vxlmqxra_t;
  vxlmqxra_ext_rid_gen_t rid_gen_ext_vxlmqxra_t;
  vxlmqxra_ext_partitions_t part_ext_vxlmqxra_t;
  vxlmqxra_ext_materialize_gran_t mat_gran_ext_vxlmqxra_t;
  vxlmqxra_ext_keys_t keys_ext_vxlmqxra_t;
  vxlmqxra_ext_hashing_t hash_ext_vxlmqxra_t;
  vxlmqxra_get_in_tiles_fp get_in_tiles_vxlmqxra_t;
  vxlmqxra_get_out_tiles_fp get_out_tiles_vxlmqxra_t;
  vxlmqxra_commit_in_fp commit_in_vxlmqxra_t;
  vxlmqxra_commit_out_fp commit_out_vxlmqxra_t;
  vxlmqxra_get_all_out_part_fp get_all_out_part_vxlmqxra_t;
  vxlmqxra_destroy_fp destroy_vxlmqxra_t;
  vxlmqxra_start_fp start_vxlmqxra_t;
  vxlmqxra_config_mem_transfer_fp conf_mem_trans_vxlmqxra_t;
} vxlmqxra_t;

// ---- Shared set-up ----

// RT_OK, or RT_ERR_BADPARAM (logged) for a buffer count of 0 or above 255, or tile buffers
// (n_buffers x ceil(row_bits x n_rows / 8)) larger than a core's scratch memory. Every create
// function checks its sizes with this before it allocates.
int vxlmqxra_check_sizes(ub4 n_rows, ub4 n_buffers, ub8 row_bits);
// RT_OK, or RT_ERR_BADPARAM (logged) when n_buffers tile buffers of n_cols columns of row_bits
// bits a row do not fit what is left of the (bounded) scratch allocator; checked before the
// allocator is asked, since a bounded allocator stops the process when it runs out.
int vxlmqxra_scratch_check(vxlmrtms_t *scratch, ub4 n_rows, ub4 n_buffers, ub8 row_bits,
                           ub4 n_cols);
// RT_OK; RT_ERR_NOTIMPLEMENTED (logged, nothing added) for a RID column, which this platform
// cannot fill; RT_ERR_BADPARAM for a column id of 0 or a width of 0 for a non-COL column.
int vxlmqxra_setup_column(vxlmqxra_t *ra, ub2 column_id, vxlmqxra_column_type_t coltype,
                          boolean persist_col, ub4 width);
// The plan's decimal exponent of the read column column_id (set up before): RT_OK, or
// RT_ERR_BADPARAM when the accessor reads no such column.
int vxlmqxra_setup_column_exponent(vxlmqxra_t *ra, ub2 column_id, sb1 exp);
// The plan's dictionary record layout of the read column column_id (set up before): RT_OK, or
// RT_ERR_BADPARAM when the accessor reads no such column or dictwt is no valid layout.
int vxlmqxra_setup_column_dict_layout(vxlmqxra_t *ra, ub2 column_id, ub4 dictwt);
void vxlmqxra_setup_buffer(vxlmqxra_t *ra, ub4 size, ub4 width);
void vxlmqxra_common_setup_buffer(vxlmqxra_t *ra, ub4 size, ub4 width);
// RT_ERR_BADPARAM for a column id of 0.
int vxlmqxra_setup_key(vxlmqxra_t *ra, ub2 column_id);
void vxlmqxra_setup_get_hash(vxlmqxra_t *ra);
// RT_ERR_BADPARAM for 0 partitions.
int vxlmqxra_setup_partitions(vxlmqxra_t *ra, ub4 npart);
// RT_ERR_BADPARAM for a granularity other than CHUNK or PARTITION.
int vxlmqxra_setup_materialize_granularity(vxlmqxra_t *ra, vxlmqxra_granularity_t op_gran);
// Row-id generation does not exist on this platform: refused (RT_ERR_NOTIMPLEMENTED, logged).
int vxlmqxra_setup_rid_gen(vxlmqxra_t *ra, vxlocot_rid_t start_rid);
void vxlmqxra_common_destroy_columns(vxlmqxra_t *ra);
void vxlmqxra_common_cnk_notify(vxlmqxrm_t *master, vxlmqxra_t *ra, vxlmdlq_cnkv_t *cnkv);
// Rows of the largest partition of the tracker's relation; -1 when the tracker cannot tell.
sb4 vxlmqxra_common_get_max_part_rows(vxlmqxra_t *ra);
// Rows whose bit is set in a forward bit vector (bit j of 64-bit word w is row 64w + j),
// ascending. Requires: selrows has room for nrows entries.
void vxlmqxra_utils_bvgather_compute_selectionvector(const ub8 *bvptr, ub4 *selrows,
                                                     ub4 *numselrows_ret, ub4 nrows);

// RT_OK, or RT_ERR_NOTIMPLEMENTED (logged) when a column the bit-vector gather compacts has a
// width other than 8, 16, 32, 64, 128 or 256 bits: refused when the accessor starts, before a
// tile is read.
int vxlmqxra_check_gather_widths(vxlmqxra_t *ra);
// The column record at position i of the accessor's list (null past the end).
vxlmqxra_column_t *vxlmqxra_get_column(vxlmqxra_t *ra, ub4 i);
inline boolean vxlmqxra_has_ext(const vxlmqxra_t *ra, vxlmqxra_ext_t ext) {
  return (ra->act_exts_vxlmqxra_t & ext) != 0 ? TRUE : FALSE;
}
// Bytes of n_rows values of bits bits, rounded up.
inline ub8 vxlmqxra_bytes(ub8 bits, ub8 n_rows) {
  return (bits * n_rows + 7) / 8;
}
// Bits a row of a variable-length column takes in a writer's tile: the longest value and room
// for a length entry of any width (8 bytes).
#define VXLMQXRA_VAR_LEN_BITS 64u
// A writer's tile buffer of a variable-length column holds the value bytes from its start and
// the length array in its last 8 x n_rows bytes; this is where the lengths start (and the
// bytes the values may take). 0 when the buffer has no room for values. Not rounded to 8: with
// an odd row count that would leave less room than rows of the planned width take, and the
// lengths are read byte-wise.
inline ub8 vxlmqxra_var_len_offset(ub8 max_col_bits, ub8 n_rows) {
  const ub8 size = vxlmqxra_bytes(max_col_bits, n_rows), la = 8 * n_rows;
  return size > la ? size - la : 0;
}

// ---- Not-implemented stubs (program errors: they stop the process) ----

[[noreturn]] void vxlmqxra_common_setup_buffer_not_implemented(vxlmqxra_t *ra, ub4 size, ub4 width);
[[noreturn]] vxlmqxra_bid_t vxlmqxra_common_get_tiles_not_implemented(vxlmqxra_t *ra,
                                                                      void **buffers,
                                                                      vxlocot_pid_t pid);
[[noreturn]] vxlmqxra_bid_t vxlmqxra_common_get_in_tiles_not_implemented(vxlmqxra_t *ra,
                                                                         void **buffers,
                                                                         vxlmqxra_info_in_t *info);
[[noreturn]] void vxlmqxra_common_commit_in_not_implemented(vxlmqxra_t *ra, vxlmqxra_bid_t bid);
[[noreturn]] void vxlmqxra_common_commit_out_not_implemented(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                                             vxlocot_pid_t pid,
                                                             vxlmqxra_info_out_t *info);
[[noreturn]] vxlmqxra_bid_t *vxlmqxra_get_all_out_part_not_implemented(vxlmqxra_t *ra,
                                                                       void ***buffers);
[[noreturn]] void vxlmqxra_setup_part_not_implemented(vxlmqxra_t *ra);
[[noreturn]] sb4 vxlmqxra_common_get_max_part_rows_not_implemented(vxlmqxra_t *ra);

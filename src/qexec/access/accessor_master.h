// The accessor master (version 2): one per task that runs version-2 operators. It holds the
// task's accessors (at most 3 READ, 2 WRITE, 1 DMEM_READ and 1 DMEM_WRITE), starts and stops
// them, and moves the task's inputs forward one unit of the task's input granularity at a
// time: a chunk window, a partition, or the whole relation. For each distinct input relation it
// keeps a read progress: trackers, chunk iterator, current window and partition, the boundary
// flags the read accessors pass on, and the window over the variable-length length arrays.
//
// Errors: a fault found while tiles flow (a value that fits no tile, a refused send, a failed
// allocation) is recorded here (vxlmqxrm2_set_error); the operator loop folds it into the
// query's status. The first error recorded stays.
// Threads: runs on the task actor's core only; the trackers belong to the query and are read
// here. Nothing is locked.
#pragma once

#include "colstore/chunk_window.h"
#include "colstore/relations.h"
#include "colstore/trackers.h"
#include "qexec/access/relation_accessor.h"

#define VXLMQXRM2_MAX_READ_RAS 3
#define VXLMQXRM2_MAX_WRITE_RAS 2
#define VXLMQXRM2_MAX_DMEM_READ_RAS 1
#define VXLMQXRM2_MAX_DMEM_WRITE_RAS 1
#define VXLMQXRM2_EVENT_MAX 32
#define VXLMQXRM2_PID_NONE (~static_cast<vxlocot_pid_t>(0))

typedef enum vxlmqxrm2_cor {
  VXLMQXRM2_COR_INVALID = 0,
  VXLMQXRM2_COR_CNKV = 1,
  VXLMQXRM2_COR_PART = 2,
  VXLMQXRM2_COR_REL = 3,
  VXLMQXRM2_COR_TILE = 4,
  VXLMQXRM2_COR_END = 5,
} vxlmqxrm2_cor_t;

typedef struct vxlmqxrm2_read_info {
  boolean flags_set;
  boolean end_of_data;
  boolean part_bound;
  boolean cnk_bound;
} vxlmqxrm2_read_info_t;

typedef struct vxlmqxrm2_read_varlen_info {
  ub1 **la_vxlmqxrm2_read_varlen_info;         // per iterator column: current length pointer
  ub1 **la_buffer_vxlmqxrm2_read_varlen_info;  // per iterator column (not used)
  ub4 *nrows_vxlmqxrm2_read_varlen_info;       // per iterator column: rows available from la
  ub4 la_off_vxlmqxrm2_read_varlen_info;       // rows used of the current length buffer
  ub4 la_rows_vxlmqxrm2_read_varlen_info;      // rows per tile of the input's first accessor
  ub4 la_vbs_off_vxlmqxrm2_read_varlen_info;   // index of the current length buffer
  ub4 la_vb_rows_vxlmqxrm2_read_varlen_info;   // rows of that buffer
} vxlmqxrm2_read_varlen_info_t;

typedef struct vxlmqxrm2_read_progress {
  vxlocot_oid_t oid_vxlmqxrm2_read_progress;
  vxlocot_colid_t ncols_vxlmqxrm2_read_progress;
  boolean has_linked_ovflw_rel;
  boolean replicated_vxlmqxrm2_read_progress;
  vxlmdlq_cnkv_t *cur_cnkv_vxlmqxrm2_read_progress;
  vxlmdlq_cnk_iter_t *iter_vxlmqxrm2_read_progress;
  vxlocot_pid_t cur_pid_vxlmqxrm2_read_progress;
  vxlmdlq_tkm_t *tkm_vxlmqxrm2_read_progress;
  vxlmdlq_tk_t *cur_tk_vxlmqxrm2_read_progress;
  vxlmdlq_ptk_t *cur_ptk_vxlmqxrm2_read_progress;
  vxlmdl_part *cur_part_vxlmqxrm2_read_progress;
  vxlmqxrm2_read_info_t *info_vxlmqxrm2_read_progress;
  vxlocot_colid_t *columns_vxlmqxrm2_read_progress;
  ub4 cnkv_size_vxlmqxrm2_read_progress;
  boolean check_varlen_vxlmqxrm2_read_progress;
  vxlmqxrm2_read_varlen_info_t *varleninfo_vxlmqxrm2_read_progress;
  vxlodl_cnk *prev_cnk_vxlmqxrm2_read_progress;
} vxlmqxrm2_read_progress_t;

typedef struct vxlmqxrm2_read_ctx {
  ub4 ra_idx;
  ub4 progress_idx;
} vxlmqxrm2_read_ctx_t;

struct vxlmqxrm2 {
  vxlmrtms_t *allocator_vxlmqxrm2;
  vxlmrtms_t *scratch_alloc_vxlmqxrm2;
  ub1 event_watermark_vxlmqxrm2;
  ub1 event_max_vxlmqxrm2;
  ub4 max_read_ras_vxlmqxrm2;
  ub4 n_read_ras_vxlmqxrm2;
  vxlmqxra2_t **read_ras_vxlmqxrm2;
  ub4 n_read_progress_vxlmqxrm2;
  vxlmqxrm2_read_progress_t **read_progress_vxlmqxrm2;
  ub4 max_dmem_read_ras_vxlmqxrm2;
  ub4 n_dmem_read_ras_vxlmqxrm2;
  vxlmqxra2_t **dmem_read_ras_vxlmqxrm2;
  ub4 max_dmem_write_ras_vxlmqxrm2;
  ub4 n_dmem_write_ras_vxlmqxrm2;
  vxlmqxra2_t **dmem_write_ras_vxlmqxrm2;
  ub4 max_write_ras_vxlmqxrm2;
  ub4 n_write_ras_vxlmqxrm2;
  vxlmqxra2_t **write_ras_vxlmqxrm2;
  vxlmqxrm2_cor_t read_cor_vxlmqxrm2;
  vxlocot_pid_t current_pid_vxlmqxrm2;
  vxlocot_pid_t base_pid_vxlmqxrm2;
  boolean is_hwpart_vxlmqxrm2;
  ub4 num_parts_togo_vxlmqxrm2;
  void *rtstats_vxlmqxrm2;
  vxlmdl_part *spill_part_vxlmqxrm2;
  vxlmdl_part *cleanup_spill_part_vxlmqxrm2;
  vxlmdl_part *empty_part_vxlmqxrm2;
  // Spilled partitions this core's writers handed over (kept for itself or put into an
  // overflow relation), counted from the start: the operator loop asks for another unit while
  // it grows.
  ub4 spilled_parts_vxlmqxrm2;
  int error_vxlmqxrm2;  // first fault recorded while tiles flow; RT_OK when none
  // Partition granularity with a reader gathering by a filter's bits: every READ accessor hands
  // out one chunk window a pass (the filter's bits of a window must be read before the next
  // window's overwrite them); pending is set when one stopped at a window boundary, and the
  // task runs another pass over the same partition.
  boolean window_step_vxlmqxrm2;
  boolean window_pending_vxlmqxrm2;
};

// RT_ERR_BADPARAM (logged) for maxima above 3, 2, 1, 1 or a granularity other than CNKV, PART
// and REL; RT_ERR_MEM when the empty partition cannot be made.
int vxlmqxrm2_create(vxlmqxrm2_t **master, vxlmrtms_t *dmem_allocator, ub4 max_read_ras,
                     ub4 max_write_ras, ub4 max_dmem_read_ras, ub4 max_dmem_write_ras,
                     vxlmqxrm2_cor_t cor, vxlmrtms_t *allocator);
void vxlmqxrm2_destroy(vxlmqxrm2_t *master);

// The add operations refuse (RT_ERR_LISTFULL, logged) an accessor beyond the master's maximum
// of its kind, and RT_ERR_BADPARAM one of the wrong kind. add_read_ra: RT_ERR_MEM when the
// window or iterator cannot be made (the tracker is then left to the caller).
int vxlmqxrm2_add_read_ra(vxlmqxrm2_t *master, vxlmqxra2_t *read_ra, vxlmdlq_tkm_t *tkm,
                          vxlmdlq_tk_t *tk, vxlmdlq_ptk_t *ptk, boolean replicated,
                          boolean has_linked_overflow_rel, vxlmrtms_t *allocator);
int vxlmqxrm2_add_write_ra(vxlmqxrm2_t *master, vxlmqxra2_t *write_ra);
int vxlmqxrm2_add_dmem_read_ra(vxlmqxrm2_t *master, vxlmqxra2_t *ra, vxlmrtms_t *allocator);
int vxlmqxrm2_add_dmem_write_ra(vxlmqxrm2_t *master, vxlmqxra2_t *ra, vxlmrtms_t *allocator);

// Starts every DMEM_WRITE, DMEM_READ, WRITE and READ accessor in that order; the first refusal
// is returned.
int vxlmqxrm2_start(vxlmqxrm2_t *master);
// Advances every input by one unit; true at the end of the data.
boolean vxlmqxrm2_get_data(vxlmqxrm2_t *master);
boolean vxlmqxrm2_get_next_cnkv(vxlmqxrm2_t *master);
boolean vxlmqxrm2_get_next_part(vxlmqxrm2_t *master);
void vxlmqxrm2_trigger_write_publish(vxlmqxrm2_t *master, boolean force_publish);
void vxlmqxrm2_mark_done_data(vxlmqxrm2_t *master);
// Starts a pass over the current unit: every READ accessor may take one more chunk window when
// the master steps by windows. Returns nothing; clears the pending flag.
void vxlmqxrm2_begin_window_pass(vxlmqxrm2_t *master);
void vxlmqxrm2_finalize_memtransfer(vxlmqxrm2_t *master);
void vxlmqxrm2_stop(vxlmqxrm2_t *master, boolean is_eod);
vxlmdl_part *vxlmqxrm2_get_current_part(vxlmqxrm2_t *master, vxlmqxra2_t *read_ra);
void vxlmqxrm2_config_memtransfer(vxlmqxrm2_t *master);
void vxlmqxrm2_init_rtstats(vxlmqxrm2_t *master);

// Whether the partition tracker of the driving input (the last) reads on into rel, its overflow
// relation: partitions spilled there are handed out by that tracker after the input's own.
boolean vxlmqxrm2_reads_on_into(const vxlmqxrm2_t *master, const vxlmdl_rel *rel);

// Records a fault of the running task (the first one stays).
void vxlmqxrm2_set_error(vxlmqxrm2_t *master, int error);
int vxlmqxrm2_get_error(const vxlmqxrm2_t *master);
vxlmrtms_t *vxlmqxrm2_get_scratch_alloc(const vxlmqxrm2_t *master);

// Column set-up of a READ accessor's slot against its progress (schema position, length-array
// slot); called by vxlmqxra2_setup_column.
void vxlmqxrm2_setup_read_column(vxlmqxra2_t *ra, ub4 slot);
vxlmqxrm2_read_progress_t *vxlmqxrm2_get_progress(vxlmqxrm2_t *master, vxlmqxra2_t *read_ra);
// Length-array window of the progress's current window (new chunk or checked chunk); false when
// a VAR column ran past its last length buffer (the window counts as absent).
boolean vxlmqxrm2_read_next_varlen(vxlmqxrm2_read_progress_t *p, boolean new_chunk);
// Releases the value buffers of a partition that has been read, for counted chunks only: chunks
// of loaded tables carry an all-ones count and are never worn down.
void vxlmqxrm2_release_part(vxlmdl_part *part);
// One reader fewer for one chunk (the step release_part takes for each chunk): its value
// buffers go when the count reaches 0; uncounted chunks and chunks at 0 are left alone.
void vxlmqxrm2_release_cnk(vxlodl_cnk *cnk);

// Rows whose lengths buffer k of a VAR header holds.
ub4 vxlmqxrm2_la_buffer_rows(const vxlotp_eh_var *veh, ub4 k);
// The length entry of chunk row `row`: its address, the rows its buffer holds from there
// (*avail), the buffer index and the row's offset in it. Null (avail 0) past the last buffer.
ub1 *vxlmqxrm2_la_at(const vxlotp_eh_var *veh, ub4 row, ub4 *avail, ub4 *buf, ub4 *off);

// What the accessor master (version 2) shares with its accessors, and the read progress of an
// input, which the master moves and its READ accessors read from.
//
// The master is this context extended (struct vxlmqxrm2 : vxlmqxra2_ctx): it hands each accessor
// the context when the accessor is made, and an accessor reaches nothing else of the master.
// So the dependency goes one way: the master drives accessors through their interface; the
// accessors read the master's position (granularity, partition ids, the read progress of their
// input) and record faults here.
// Threads: the task actor's core only. Nothing is locked.
#pragma once

#include <atomic>

#include "base/base_types.h"
#include "base/errors.h"
#include "colstore/reads/chunk_window.h"
#include "colstore/reads/trackers.h"
#include "colstore/store/relations.h"
#include "runtime/scratch_alloc.h"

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
  ub4 cnkv_size_vxlmqxrm2_read_progress;
  boolean check_varlen_vxlmqxrm2_read_progress;
  vxlmqxrm2_read_varlen_info_t *varleninfo_vxlmqxrm2_read_progress;
  vxlodl_cnk *prev_cnk_vxlmqxrm2_read_progress;
} vxlmqxrm2_read_progress_t;

typedef struct vxlmqxrm2_read_ctx {
  ub4 ra_idx;
} vxlmqxrm2_read_ctx_t;

// The master's state its accessors see. Fields keep the master's names: the master is this
// struct extended.
struct vxlmqxra2_ctx {
  vxlmrtms_t *scratch_alloc_vxlmqxrm2;  // tile spaces, rings and tiles
  ub4 n_read_progress_vxlmqxrm2;
  vxlmqxrm2_read_progress_t **read_progress_vxlmqxrm2;  // per distinct input relation
  vxlmqxrm2_cor_t read_cor_vxlmqxrm2;
  vxlocot_pid_t current_pid_vxlmqxrm2;
  vxlocot_pid_t base_pid_vxlmqxrm2;
  // A partition a group-by spilled and this core reads again itself (no tracker of the task
  // reads on into the overflow relation), from the writer's hand-over to the unit that reads it;
  // then the one being read, freed once read.
  vxlmdl_part *spill_part_vxlmqxrm2;
  vxlmdl_part *cleanup_spill_part_vxlmqxrm2;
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
  // The query's withdrawal flag (null when the task has no query), and whether the task must
  // stop: its query was withdrawn or the node is stopping. A stopped task's READ accessors
  // only yield.
  const std::atomic<bool> *withdrawn_vxlmqxrm2;
  // The query's serial (vxlmqxq_t; 0 without a query): the source of the task's rate-limited
  // lines.
  ub8 log_source_vxlmqxrm2;
  boolean stopped_vxlmqxrm2;
};
typedef struct vxlmqxra2_ctx vxlmqxra2_ctx_t;

// The running task's check-in (per tile or block of work): lets the core serve its other actors
// now and then (vxlmrtsc_check_in) and returns TRUE, from then on, once the task must stop.
boolean vxlmqxrm2_check_in(vxlmqxra2_ctx_t *ctx);

// Records a fault of the running task (the first one stays).
void vxlmqxrm2_set_error(vxlmqxra2_ctx_t *ctx, int error);
int vxlmqxrm2_get_error(const vxlmqxra2_ctx_t *ctx);
vxlmrtms_t *vxlmqxrm2_get_scratch_alloc(const vxlmqxra2_ctx_t *ctx);
// Whether the partition tracker of the driving input (the last) reads on into rel, its overflow
// relation: partitions spilled there are handed out by that tracker after the input's own.
boolean vxlmqxrm2_reads_on_into(const vxlmqxra2_ctx_t *ctx, const vxlmdl_rel *rel);

// ---- Length arrays of a VAR column ----

// Rows whose lengths buffer k of a VAR header holds.
ub4 vxlmqxrm2_la_buffer_rows(const vxlotp_eh_var *veh, ub4 k);
// The length entry of chunk row `row`: its address, the rows its buffer holds from there
// (*avail), the buffer index and the row's offset in it. Null (avail 0) past the last buffer.
ub1 *vxlmqxrm2_la_at(const vxlotp_eh_var *veh, ub4 row, ub4 *avail, ub4 *buf, ub4 *off);
// Length-array window of the progress's current window (new chunk or checked chunk); false when
// a VAR column ran past its last length buffer (the window counts as absent).
boolean vxlmqxrm2_read_next_varlen(vxlmqxrm2_read_progress_t *p, boolean new_chunk);
// Moves the progress's iterator to its next chunk window, with the window's encodings and, for
// a new chunk or one whose lengths are followed, its length-array window. False when the
// iterator has no further window queued or a length array ran out (the window counts as absent),
// and when a window cannot be read: that is logged and recorded as ctx's error.
// The master moves its inputs by it, and a READ accessor stepping window by window.
bool vxlmqxrm2_next_window(vxlmqxra2_ctx_t *ctx, vxlmqxrm2_read_progress_t *p);
// The same, moving on to the tracker's next chunks while the iterator's have no window left (a
// chunk may hold no rows): false only at the tracker's end, or when a window or the tracker's
// next chunks cannot be read (then with ctx's error recorded).
// fetched says that the window does not continue the last window's chunk.
bool vxlmqxrm2_next_window_fetching(vxlmqxra2_ctx_t *ctx, vxlmqxrm2_read_progress_t *p,
                                    bool *fetched);
// The chunk vector behind iterator column l.
ub4 vxlmqxrm2_vec_of(const vxlmdlq_cnk_iter_t *it, ub4 l);

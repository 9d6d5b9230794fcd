// The accessor master (version 1): one per task that runs version-1 operators. It owns the
// task's accessor list and input tracker records, hands out buffer event numbers, starts the
// accessors phase by phase, (re)configures their memory transfers, and moves the inputs: chunk
// by chunk, or partition by partition so that every input of the task stands on the same
// partition (a partition some input lacks is skipped for all).
//
// Reader counts: chunks of intermediate relations count their readers. Each request to a
// tracker hands the previous chunk list back; the list still out when the master leaves a
// tracker (a partition left or skipped, the end of the task) is given back then, so every
// chunk this reader took is counted down exactly once. A partition tracker the master made is
// also read to its end when the master leaves it, and each chunk it would still have handed out
// is counted down: this reader will never take them, and otherwise they would stay in memory
// until the relation is dropped. So is, by chunk, a relation tracker the record owns when the
// task ends (by partition such a tracker is only replaced by partition trackers, which hand the
// same chunks out again). When several accessors
// are registered on one record, its lists are given back only when the master goes: a slower
// accessor may still be reading a list that a faster one has left.
//
// Partitions: the input whose request first had to pick a partition leads; it alone walks its
// partition tracker, and every other input is positioned on the leader's partition. Another
// input that reaches the end of its partition reports the boundary and waits (no window) until
// the leader moves on; walking its own partition tracker would start over from its first
// partition and move the leader off the partition it is reading.
//
// Windows: each chunk the trackers hand out is cut into a list of windows that never cross a
// value buffer of any column; the accessors walk that list. Windows stay alive until the master
// is destroyed, so an accessor that still holds one never reads freed memory, and a new window
// never takes the address of an old one (accessors compare window pointers).
//
// Errors: a fault found while tiles flow (a tracker that fails, a refused key, a buffer that
// cannot be had, a refused send) is recorded here; the first one stays, and the version-1 loop
// folds it into the query's status.
// Threads: the task actor's core only; nothing is locked.
#pragma once

#include "qexec/access_v1/v1_accessor.h"

// Task scheduling of the accessors (the plan's task info).
typedef enum vxloqc_tasksched {
  VXLOQC_TASKSCHED_INTERLEAVED = 1,
  VXLOQC_TASKSCHED_PHASES = 2,
  VXLOQC_TASKSCHED_ON_DEMAND = 3,
} vxloqc_tasksched_t;

typedef enum vxlmqxrm_cor {
  VXLMQXRM_COR_CHUNK = 1,
  VXLMQXRM_COR_PART = 2,
} vxlmqxrm_cor_t;

typedef void (*vxlmqxrm_cnk_notify_fp)(vxlmqxrm_t *master, vxlmqxra_t *ra, vxlmdlq_cnkv_t *cnkv);

typedef struct vxlmqxrm_cnk_notify {
  vxloutl_node_t list_vxlmqxrm_cnk_notify_t;
  vxlmqxrm_cnk_notify_fp notify_vxlmqxrm_cnk_notify_t;
  vxlmqxra_t *ra_vxlmqxrm_cnk_notify_t;
} vxlmqxrm_cnk_notify_t;

struct vxlmqxrm_tk {
  vxloutl_node_t list_vxlmqxrm_tk_t;
  vxlmdlq_tkm_t *tkm_vxlmqxrm_tk_t;
  vxlmdlq_ptk_t *ptk_vxlmqxrm_tk_t;
  vxlmdlq_tk_t *tk_vxlmqxrm_tk_t;
  vxlmdlq_cnkv_t *cur_cnkv_vxlmqxrm_tk_t;
  vxloutl_t notify_vxlmqxrm_tk_t;
  boolean is_first_vxlmqxrm_tk_t;
  boolean is_done_vxlmqxrm_tk_t;
  boolean is_overflow_style_vxlmqxrm_tk_t;
  boolean tk_local_vxlmqxrm_tk_t;
  boolean ptk_local_vxlmqxrm_tk_t;
  struct vxlmqxrm_retired
      *retired_vxlmqxrm_tk_t;         // every window made for it, freed with the master
  vxlmdlq_cnkv_t *raw_vxlmqxrm_tk_t;  // the tracker's last whole-chunk list (handed back)
  boolean part_tk_vxlmqxrm_tk_t;      // tk is one partition's, made by the master
  // Chunk by chunk this actor alone reads the relation (replicated, or the task's only actor):
  // it meets every chunk, not a share of them.
  boolean whole_vxlmqxrm_tk_t;
};

typedef int (*vxlmqxrm_start_fp)(vxlmqxrm_t *master);
typedef boolean (*vxlmqxrm_input_fp)(vxlmqxrm_t *master, vxlmqxrm_tk_t *mtk, vxlmqxra_t *caller);
typedef void (*vxlmqxrm_config_mem_transfer_fp)(vxlmqxrm_t *master, sb4 phase);

struct vxlmqxrm {
  vxloutl_t ras_vxlmqxrm_t;
  vxloutl_t tkms_vxlmqxrm_t;
  vxlmqxra_t *current_vxlmqxrm_t;
  vxlmqxra_event_t event_offset_vxlmqxrm_t;
  vxlmrtms_t *allocator_vxlmqxrm_t;  // the task's scratch allocator: every tile buffer
  vxlmrtms_t *mem_vxlmqxrm_t;        // the master's own unit allocator
  ub4 iterations_vxlmqxrm_t;
  ub1 current_phase_vxlmqxrm_t;
  vxloqc_tasksched_t access_type_vxlmqxrm_t;
  vxlmqxrm_cor_t cor_vxlmqxrm_t;
  vxlocot_pid_t cur_pid_vxlmqxrm_t;
  struct vxlmqxqt *task_vxlmqxrm_t;
  void *plat_vxlmqxrm_t;
  vxlmqxrm_start_fp start_vxlmqxrm_t;
  vxlmqxrm_input_fp input_vxlmqxrm_t;
  vxlmqxrm_config_mem_transfer_fp config_mem_transfer_vxlmqxrm_t;
  int error_vxlmqxrm_t;            // first fault recorded while tiles flow; RT_OK when none
  vxlmqxrm_tk_t *lead_vxlmqxrm_t;  // the input that picks partitions (null until one has)
  struct vxlmqxrm_retired *held_vxlmqxrm_t;  // lists of shared records, given back when it goes
  ub8 log_source_vxlmqxrm_t;  // the query's serial (0 without a query): its limited lines' source
};

// RT_OK; RT_ERR_BADPARAM (logged, *master null) for no scratch allocator, a granularity other
// than CHUNK and PART, or a scheduling other than INTERLEAVED and PHASES.
int vxlmqxrm_create(vxlmqxrm_t **master, vxlmrtms_t *scratch_alloc, ub4 iterations,
                    vxloqc_tasksched_t access_type, vxlmqxrm_cor_t cor);
// Gives back the chunk lists its inputs still hold (see drop of a tracker in the source).
// Requires: the accessors were destroyed through their destroy slots; the trackers and
// relations of its inputs are still alive.
void vxlmqxrm_destroy(vxlmqxrm_t *master);
// A tracker record of one input. Without ptk one is created from tkm (owned). RT_ERR_MEM
// (logged, *mtk null) when it cannot be.
int vxlmqxrm_tk_create(vxlmqxrm_tk_t **mtk, vxlmqxrm_t *master, vxlmdlq_tkm_t *tkm,
                       vxlmdlq_ptk_t *ptk, vxlmdlq_tk_t *tk, boolean replicated);
// Registers ra for the windows of mtk; ra->mtk becomes mtk.
void vxlmqxrm_cnk_notify_create(vxlmqxrm_t *master, vxlmqxrm_cnk_notify_t **cn, vxlmqxrm_tk_t *mtk,
                                vxlmqxra_t *ra, vxlmqxrm_cnk_notify_fp notify);
void vxlmqxrm_set_pid(vxlmqxrm_t *master, vxlocot_pid_t pid);
vxlmqxra_event_t vxlmqxrm_get_next_event(vxlmqxrm_t *master);

// An accessor's life on its master: these are the master's, since the accessor sees of it
// only the pointer it keeps.
// The tile buffers a start is about to take from the master's scratch allocator, from the
// accessor's columns: RT_OK, or the refusal of vxlmqxra_check_gather_widths, vxlmqxra_check_sizes
// or vxlmqxra_scratch_check (logged). Read and write accessors check with it before they
// allocate.
int vxlmqxra_check_tile_buffers(vxlmqxra_t *ra);
// Requires: the sizes passed vxlmqxra_check_sizes. Clears the accessor's record, registers the
// accessor on the master and numbers its buffers from the master's event counter. RT_ERR_MEM
// (logged, the accessor not registered) when its allocator cannot be had.
int vxlmqxra_init(vxlmqxra_t *ra, vxlmqxrm_t *master, ub4 n_rows, ub2 n_buffers, ub1 phase,
                  vxlmdlq_tk_t *tracker, vxlmqxra_destroy_fp destroy,
                  vxlmqxra_get_in_tiles_fp get_in_tiles, vxlmqxra_get_out_tiles_fp get_out_tiles,
                  vxlmqxra_commit_in_fp commit_in, vxlmqxra_commit_out_fp commit_out,
                  vxlmqxra_start_fp start, vxlmqxra_config_mem_transfer_fp config_mem_transfer,
                  vxlmqxra_get_max_part_rows_fp get_max_part_rows);
void vxlmqxra_cleanup(vxlmqxra_t *ra);

// The slots' bodies.
// Starts the accessors of current_phase (first refusal returned; the phase then stays) and
// configures their transfers.
int vxlmqxrm_starter(vxlmqxrm_t *master);
boolean vxlmqxrm_input_chunk(vxlmqxrm_t *master, vxlmqxrm_tk_t *mtk, vxlmqxra_t *caller);
boolean vxlmqxrm_input_part(vxlmqxrm_t *master, vxlmqxrm_tk_t *mtk, vxlmqxra_t *caller);
void vxlmqxrm_config_mem_transfer_func(vxlmqxrm_t *master, sb4 phase);

// Records a fault of the running task (the first one stays).
void vxlmqxrm_set_error(vxlmqxrm_t *master, int error);
int vxlmqxrm_get_error(const vxlmqxrm_t *master);

// Platform hooks of the master (nothing to do on POSIX).
void vxlmqxrm_plat_create(vxlmqxrm_t *master);
void vxlmqxrm_plat_destroy(vxlmqxrm_t *master);
void vxlmqxrm_plat_config_mem_transfer_started(vxlmqxrm_t *master);
void vxlmqxrm_plat_config_mem_transfer(vxlmqxrm_t *master, vxlmqxra_t *first_read_ra,
                                       vxlmqxra_t *first_write_ra);

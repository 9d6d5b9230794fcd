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

#include "colstore/reads/chunk_window.h"
#include "colstore/reads/trackers.h"
#include "colstore/store/relations.h"
#include "qexec/access/access_context.h"
#include "qexec/access/relation_accessor.h"

#define VXLMQXRM2_MAX_READ_RAS 3
#define VXLMQXRM2_MAX_WRITE_RAS 2
// A join's build writes its table, which its probe reads, and the probe a ring of rows the
// task's next operator reads.
#define VXLMQXRM2_MAX_DMEM_READ_RAS 2
#define VXLMQXRM2_MAX_DMEM_WRITE_RAS 2
#define VXLMQXRM2_EVENT_MAX 32
// The master: the context its accessors see, and the accessors it drives.
struct vxlmqxrm2 : vxlmqxra2_ctx {
  vxlmrtms_t *allocator_vxlmqxrm2;
  ub1 event_watermark_vxlmqxrm2;
  ub1 event_max_vxlmqxrm2;
  ub4 max_read_ras_vxlmqxrm2;
  ub4 n_read_ras_vxlmqxrm2;
  vxlmqxra2_t **read_ras_vxlmqxrm2;
  ub4 max_dmem_read_ras_vxlmqxrm2;
  ub4 n_dmem_read_ras_vxlmqxrm2;
  vxlmqxra2_t **dmem_read_ras_vxlmqxrm2;
  ub4 max_dmem_write_ras_vxlmqxrm2;
  ub4 n_dmem_write_ras_vxlmqxrm2;
  vxlmqxra2_t **dmem_write_ras_vxlmqxrm2;
  ub4 max_write_ras_vxlmqxrm2;
  ub4 n_write_ras_vxlmqxrm2;
  vxlmqxra2_t **write_ras_vxlmqxrm2;
  boolean is_hwpart_vxlmqxrm2;
  ub4 num_parts_togo_vxlmqxrm2;
  void *rtstats_vxlmqxrm2;
  vxlmdl_part *empty_part_vxlmqxrm2;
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

vxlmqxrm2_read_progress_t *vxlmqxrm2_get_progress(vxlmqxrm2_t *master, vxlmqxra2_t *read_ra);
// Releases the value buffers of a partition that has been read, for counted chunks only: chunks
// of loaded tables carry an all-ones count and are never worn down.
void vxlmqxrm2_release_part(vxlmdl_part *part);
// One reader fewer for one chunk (the step release_part takes for each chunk): its value
// buffers go when the count reaches 0; uncounted chunks and chunks at 0 are left alone.
void vxlmqxrm2_release_cnk(vxlodl_cnk *cnk);

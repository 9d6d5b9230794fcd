// The task object: what one task actor builds for its plan task — one operator instance per
// plan operator (from the operator table), their scratch pads, the accessor master of the
// task's accessor version and the accessors wired to each operator's input and output
// relations — and the operator-driving loops that run it on the execution token.
//
// Everything the wiring takes from the plan is checked before it is used: a plan this node
// cannot run is refused (a status and a reason) before anything is called through it. The
// object's memory comes from its task allocator and the core's scratch area; nothing is
// allocated inside the loops.
// Threads: a task object belongs to its task actor and is used on that actor's core only; the
// loops OR bits into the query's status word, which the troupe shares.
#pragma once

#include <atomic>

#include "qexec/access/accessor_master.h"
#include "qexec/access_v1/v1_accessor_master.h"
#include "qexec/query/query.h"
#include "qexec/task/operator.h"

#define VXLMQXQT_OP_ALLOC_SIZE 1024u
#define VXLMQXQT_REASON_SIZE 256u
// Rows of an input tile for an operator without an output relation.
#define VXLMQXQT_DEFAULT_TILE_ROWS 256u

// One operator instance.
typedef struct vxlmqxqt_op {
  const vxlmqxop_t *op_vxlmqxqt_op_t;
  vxlmqxop_args_t *args_vxlmqxqt_op_t;
  void *state_vxlmqxqt_op_t;
  vxloqc_phyopt_t *c_op_vxlmqxqt_op_t;
  bool reset_state_vxlmqxqt_op_t;
  vxlmqxop_status_t last_status_vxlmqxqt_op_t;
  bool is_started_vxlmqxqt_op_t;
  bool is_done_vxlmqxqt_op_t;  // version 1: reported DONE; not called again
  bool opened_vxlmqxqt_op_t;
  ub8 exec_cycles_vxlmqxqt_op_t;  // time-stamp counter ticks inside produce
  bool in_produce_vxlmqxqt_op_t;  // inside produce: a ring's drain does not call it again
} vxlmqxqt_op_t;

// The task's DMEM relations: relation id -> the accessor writing it.
typedef struct vxlmqxqt_outrel {
  ub4 relid_vxlmqxqt_outrel_t;
  vxlmqxra2_t *ra_vxlmqxqt_outrel_t;
  vxlmqxra_t *ra1_vxlmqxqt_outrel_t;  // version 1
  // A filter's bit relation (version 2): its writer keeps selection bits for the chunk windows,
  // of bits_window rows, of relation bits_of, which a later reader gathers by.
  bool is_bits_vxlmqxqt_outrel_t;
  ub4 bits_of_vxlmqxqt_outrel_t;
  ub4 bits_window_vxlmqxqt_outrel_t;
  ub4 writer_type_vxlmqxqt_outrel_t;  // the writing operator's type (VXLOQC_PHYOPT_TYPE_*)
  // The relation's plan columns (version 2): column id c is the writer's tile slot c - 1.
  ub4 ncols_vxlmqxqt_outrel_t;
} vxlmqxqt_outrel_t;

typedef struct vxlmqxqt {
  ub1 version_vxlmqxqt_t;
  ub4 n_ops_vxlmqxqt_t;
  vxloqc_task_t *task_vxlmqxqt_t;
  vxlmqxq_t *query_vxlmqxqt_t;          // null when built by a test
  std::atomic<ub4> *status_vxlmqxqt_t;  // the query's status word
  ub8 start_time_vxlmqxqt_t;
  ub8 end_time_vxlmqxqt_t;
  ub8 start_tsc_vxlmqxqt_t;  // the counter beside start_time and end_time: their ratio turns
  ub8 end_tsc_vxlmqxqt_t;    // an operator's ticks into its time
  bool gang_sched_vxlmqxqt_t;
  void *sa_area_vxlmqxqt_t;
  ub4 sa_size_vxlmqxqt_t;
  vxlmrtms_t *sa_vxlmqxqt_t;         // the core's scratch area, bounded
  bool stopped_vxlmqxqt_t;           // the run was cut short (logged once)
  bool own_sa_vxlmqxqt_t;            // sa made here (destroyed with the object)
  vxlmrtms_t *allocator_vxlmqxqt_t;  // the task allocator, unbounded
  vxlmqxqt_op_t **ops_vxlmqxqt_t;
  vxlmqxrm2_t *master2_vxlmqxqt_t;
  vxlmqxrm_t *master1_vxlmqxqt_t;
  ub4 n_dmem_rels_vxlmqxqt_t;
  vxlmqxqt_outrel_t dmem_rels_vxlmqxqt_t[VXLMQXQ_MAX_OPS_PER_TASK * 2];
  ub8 sa_planned_vxlmqxqt_t;  // scratch bytes the wiring has promised (pads and tile spaces)
  vxlmqxs_trt_stats *stats_vxlmqxqt_t;
} vxlmqxqt_t;

// Plan checks that need no accessor: operator kinds with a record for the version, at most 16
// operators, no hardware partitioning, at least one input per operator, every input column's
// relation among the operator's input relation descriptions, the tile geometry of every
// output (rows non-zero, tile counts a power of two), column kinds the wiring serves, and the
// scratch pads within scratch_size. False with a reason.
bool vxlmqxqt_check_plan(const vxloqc_task_t *task, ub1 version, ub4 scratch_size, char *why,
                         size_t why_size);

// Builds the task object for the plan task of query q (its relation ids and output relations
// must be set up) with the scratch area [sa_area, sa_area + sa_size) of the calling core.
// RT_OK, or RT_ERR_BADPARAM with the reason in why when the plan cannot run here (nothing is
// kept), RT_ERR_MEM when out of memory.
int vxlmqxqt_create(vxlmqxqt_t **out, vxloqc_task_t *task, vxlmqxq_t *q, void *sa_area, ub4 sa_size,
                    char *why, size_t why_size);
// Accessors, operators, master, allocators and the object. Null is accepted.
void vxlmqxqt_destroy(vxlmqxqt_t *task);

// For tests and the create above: an object with no operator, its allocators and (version 2)
// master made over the scratch area. status: the word the loops OR into.
int vxlmqxqt_create_empty(vxlmqxqt_t **out, ub1 version, vxlmqxrm2_cor_t cor, void *sa_area,
                          ub4 sa_size, std::atomic<ub4> *status);
// The same for version 1: the master runs the accessors by sched (INTERLEAVED or PHASES) and
// reads by cor. RT_ERR_BADPARAM for a schedule or granularity the master does not serve.
int vxlmqxqt_create_empty_v1(vxlmqxqt_t **out, vxloqc_tasksched_t sched, vxlmqxrm_cor_t cor,
                             void *sa_area, ub4 sa_size, std::atomic<ub4> *status);
// Appends an instance of op with its own allocator and an argument record of the operator's
// size; c_op may be null in tests. Null when out of memory.
vxlmqxqt_op_t *vxlmqxqt_op_create(vxlmqxqt_t *task, const vxlmqxop_t *op, vxloqc_phyopt_t *c_op);

// ---- Driving (the execution token) ----

// Sets the plan operator id, clears the reset flag, calls produce and keeps the status; 1 when
// the status is exactly DONE. *tsc holds a counter read taken before the call (at the start of
// a pass, or the previous operator's end): the call reads the counter once after produce,
// charges the ticks since *tsc to the operator and leaves its read in *tsc for the next call.
ub4 vxlmqxi_op_produce(vxlmqxqt_op_t *inst, ub8 *tsc);
// create_args and open of every operator in order, the loop of the task's version, close of
// every opened operator. An operator whose create_args or open fails ends the run with ERROR
// in the status (produce is not called).
ub4 vxlmqxi_int_qt(vxlmqxqt_t *task);
// Version 1: every operator is called until it has reported DONE and never after; its error
// bits and the master's recorded errors are folded into the query's status after each pass.
void vxlmqxi_loop_v1(vxlmqxqt_t *task);
void vxlmqxi_loop_v2(vxlmqxqt_t *task);
void vxlmqxqt_config_ras(vxlmqxqt_op_t *inst, vxlmqxrm2_t *master, boolean is_eod);
// The status bits of an operator status folded into a query status (OUT_OF_RANGE,
// DIVISION_BY_ZERO, ERROR).
ub4 vxlmqxi_fold_status(vxlmqxop_status_t st);

// The runtime statistics of the run (in the task allocator, valid until destroy).
vxlmqxs_trt_stats *vxlmqxqt_update_stats(vxlmqxqt_t *task);
// ticks of the time-stamp counter as nanoseconds, at the rate of a span the clock and the counter
// both measured; at most span_ns, and 0 when either span is not positive.
ub8 vxlmqxqt_ticks_to_ns(ub8 ticks, ub8 span_ns, ub8 span_ticks);

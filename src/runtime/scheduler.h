// The per-core scheduler: each worker core runs one scheduling loop over two
// run lists (high and low priority). Requests to a scheduler (new actors,
// started job actors, run-next requests, shutdown) arrive as messages in the
// mailbox of the core's scheduler actor. Only the worker thread touches its
// run lists; posts from other threads set the core's notified flag under the
// core mutex, which the sleep waits for under the same mutex.
#pragma once

#include "base/errors.h"
#include "runtime/actors.h"
#include "runtime/platform.h"

#define VXLMRTC_ACTOR_QUANTUM 6000ull
#define VXLMRTC_ACTOR_MSG_CNT_LOW 2ull
#define VXLMRTC_NUM_ACTORS_HIGH 4ull
#define VXLMRTC_NUM_ACTORS_LOW 2ull

struct vxlmrtsj_ctx;

typedef struct vxlmrtsc_ctx {
  ub4 n_main_sched_vxlmrtsc_ctx;
  vxlmrtsa_t **schedulers_ctx_vxlmrtsc_ctx;
  ub8 *time_per_actor_vxlmrtsc_ctx;   // [2], by priority
  ub8 *time_all_actors_vxlmrtsc_ctx;  // [2], by priority
  vxlmrtsa_id_t jobs_scheduler_vxlmrtsc_ctx;
  struct vxlmrtsj_ctx *jobs_ctx_vxlmrtsc_ctx;
  vxlmrtsa_dbcore_ctx_t *actor_lookup_info_vxlmrtsc_ctx;  // [N]
} vxlmrtsc_ctx_t;

// Start of every core's scratch area.
typedef struct vxlmrtsc_main_ctx {
  ub1 cur_core;
  struct vxlmrtsc_actor_exception *exception;
} vxlmrtsc_main_ctx_t;
static_assert(sizeof(vxlmrtsc_main_ctx_t) <= 16);

rt_error_t vxlmrtsc_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmrtsc_module_shutdown(void *ctx);

vxlmrtsc_ctx_t *vxlmrtsc_get_ctx();
vxlmrtsa_t *vxlmrtsc_get_scheduler();
vxlmrtsa_id_t vxlmrtsc_get_remote_scheduler(ub4 core);
vxlmrtsa_dbcore_ctx_t *vxlmrtsc_get_actor_lookup_info(ub4 core);
vxlmrtsc_main_ctx_t *vxlmrtsc_get_main_ctx();

vxlocot_ret_t vxlmrtsc_schedule_run_next(vxlmrtsa_id_t sender, vxlmrtsa_id_t dest, ub4 core_id,
                                         vxlmrtsa_msg_t *msg);
ub8 vxlmrtsc_handle_message(vxlmrtsa_t *actor, vxlmrtsa_msg_t *msg);
rt_error_t vxlmrtsc_scheduling_loop();
// Called by a message handler that can run long (per block of work, a few microseconds or
// more apart): at most every 2 ms it lets the core's other actors handle their messages, task
// actors and the caller excepted, and takes in the scheduler's requests (a SHUTDOWN is kept
// for the loop). TRUE when the node is stopping (the global abort, or a SHUTDOWN for this
// core): the caller should end its work soon (the abort is seen at the next call). Otherwise it
// costs a read of the time-stamp counter every few calls (vxlmrtsc_tsc_gate), and a clock read
// once per 2^18 of its ticks. Outside a
// scheduling loop, inside a serialized call and inside another check-in's handlers it serves
// nothing.
boolean vxlmrtsc_check_in();
void vxlmrtsc_scheduler_cleanup();

void vxlmrt_sleep_condwait(ub4 core);
// Requires: the caller holds core's mutex (inside a serialized call on it); the signal goes
// when the call lets go of the mutex.
void vxlmrt_wakeup_core(ub4 core);
void vxlmrt_wakeup_core_sync(ub4 core);

// The node-wide abort: raised to end every scheduling loop and the control
// loop, and read by anything that waits for the node to come up.
extern volatile boolean vxlcrtnw_gl_abort;
boolean vxlcrtc_is_aborted();
// Sets the abort flag and wakes every worker core.
void vxlcrtc_global_abort();

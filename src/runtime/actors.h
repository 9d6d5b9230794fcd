// Actors and actor messages.
//
// An actor lives on one worker core, has a mailbox FIFO and a behaviour that
// the core's scheduler calls with one message at a time. Every change to a
// core's actor table and to its actors' FIFOs runs as a serialized call on
// that core, so any thread may create, post to, fetch from or destroy any
// actor. The behaviour, its argument and the run-next message are touched
// only by the owning core's scheduler and the behaviour itself.
//
// Ids: core in bits 0-9, table slot in bits 10-20, the core's creation
// counter in bits 21-55, actor type in bits 56-63. The counter makes the ids
// of successive occupants of a slot differ, so a stale id finds nothing.
#pragma once

#include "base/base_types.h"
#include "util/list.h"

typedef ub8 vxlmrtsa_id_t;

#define VXLMRTSA_ID_CORE_MASK 0x3FFull
#define VXLMRTSA_ID_INDEX_MASK 0x7FFull
#define VXLMRTSA_ID_COUNTER_MASK 0x7FFFFFFFFull
#define VXLMRTSA_ID_TYPE_MASK 0xFFull
#define VXLMRTSA_ID_INDEX_SHIFT 10
#define VXLMRTSA_ID_COUNTER_SHIFT 21
#define VXLMRTSA_ID_TYPE_SHIFT 56
#define VXLMRTSA_ID_REALLOCATE_FLAG 0x800000000000ull
#define VXLMRTSA_INITIAL_ACTOR_LIST_SZ 32u
#define VXLMRTSA_MAX_ACTOR_LIST_SZ 2048u

#define VXLMRTSA_ID_GET_CORE(id) ((ub4)((id)&VXLMRTSA_ID_CORE_MASK))
#define VXLMRTSA_ID_GET_INDEX(id) \
  ((ub4)(((id) >> VXLMRTSA_ID_INDEX_SHIFT) & VXLMRTSA_ID_INDEX_MASK))
#define VXLMRTSA_ID_GET_COUNTER(id) (((id) >> VXLMRTSA_ID_COUNTER_SHIFT) & VXLMRTSA_ID_COUNTER_MASK)
#define VXLMRTSA_ID_GET_TYPE(id) ((ub4)(((id) >> VXLMRTSA_ID_TYPE_SHIFT) & VXLMRTSA_ID_TYPE_MASK))

typedef enum vxlmrtsa_static_actors {
  VXLMRTSA_NULL_ACTOR = 0,
  VXLMRTSA_INIT_ACTOR = 1
} vxlmrtsa_static_actors;

typedef enum vxlmrtsa_actor_types {
  VXLMRTSA_UNKNOWN_ACTOR_TYPE = 0,
  VXLMRTSA_SCHEDULER_ACTOR_TYPE = 1,
  VXLMRTSA_CONTROL_ACTOR_TYPE = 2,
  VXLMRTSA_PRELOAD_ACTOR_TYPE = 3,
  VXLMRTSA_RESULT_VALIDATE_ACTOR_TYPE = 4,
  VXLMRTSA_JOB_SCHEDULER_ACTOR_TYPE = 5,
  VXLMRTSA_DISPATCHER_ACTOR_TYPE = 16,
  VXLMRTSA_SHUTDOWN_ACTOR_TYPE = 17,
  VXLMRTSA_QUERY_CMD_HANDLER_ACTOR_TYPE = 32,
  VXLMRTSA_QUERY_RESULTS_ACTOR_TYPE = 33,
  VXLMRTSA_QUERY_DATA_ACTOR_TYPE = 34,
  VXLMRTSA_QUERY_JOB_ACTOR_TYPE = 35,
  VXLMRTSA_QUERY_TASK_ACTOR_TYPE = 36,
  VXLMRTSA_DATA_CMD_HANDLER_ACTOR_TYPE = 48,
  VXLMRTSA_DATA_PROMOTE_ACTOR_TYPE = 49,
  VXLMRTSA_DATA_DESERIALIZER_ACTOR_TYPE = 50,
  VXLMRTSA_DATA_RE_ENCODE_ACTOR_TYPE = 51,
  VXLMRTSA_DATA_CLEANUP_ACTOR_TYPE = 52,
  VXLMRTSA_DATA_CHANGE_RCV_ACTOR_TYPE = 53,
  VXLMRTSA_HA_HEARTBEAT_ACTOR_TYPE = 64,
  VXLMRTSA_TIMER_ACTOR_TYPE = 65,
  VXLMRTSA_HA_CMD_ACTOR_TYPE = 66,
  VXLMRTSA_UNIT_TEST_ACTOR_TYPE = 144,
  VXLMRTSA_UNIT_TEST_TROUPE_ACTOR_TYPE = 145,
} vxlmrtsa_actor_types;

typedef enum vxlmrtsa_priority {
  VXLMRTSA_PRIO_HIGH = 0,
  VXLMRTSA_PRIO_LOW = 1,
  VXLMRTSA_PRIO_NPRIO = 2
} vxlmrtsa_priority;

// Common module list: the top byte of a message type.
typedef enum vxlocot_modid {
  VXLOCOT_MODID_RES = 0,
  VXLOCOT_MODID_RT = 1,
  VXLOCOT_MODID_DL = 2,
  VXLOCOT_MODID_QX = 3,
  VXLOCOT_MODID_QC = 4,
  VXLOCOT_MODID_HA = 5,
  VXLOCOT_MODID_TIM = 6,
  VXLOCOT_MODID_TST = 7,
  VXLOCOT_MODID_MAX = 255,
} vxlocot_modid;

typedef ub4 vxlmrtsa_msgt_t;

typedef enum vxlmrtsa_msgt_spc {
  VXLMRTSA_MSGT_SPC_INVALID = 0,
  VXLMRTSA_MSGT_SPC_RT_BGN = 0x01000000,
  VXLMRTSA_MSGT_SPC_RT_END = 0x02000000,
  VXLMRTSA_MSGT_SPC_DL_BGN = 0x02000000,
  VXLMRTSA_MSGT_SPC_DL_END = 0x03000000,
  VXLMRTSA_MSGT_SPC_QX_BGN = 0x03000000,
  VXLMRTSA_MSGT_SPC_QX_END = 0x04000000,
  VXLMRTSA_MSGT_SPC_HA_BGN = 0x05000000,
  VXLMRTSA_MSGT_SPC_HA_END = 0x06000000,
  VXLMRTSA_MSGT_SPC_TIM_BGN = 0x06000000,
  VXLMRTSA_MSGT_SPC_TIM_END = 0x07000000,
  VXLMRTSA_MSGT_SPC_TST_BGN = 0x07000000,
  VXLMRTSA_MSGT_SPC_TST_END = 0x08000000,
} vxlmrtsa_msgt_spc;

typedef enum vxlmrt_msg_types {
  VXLMRT_MSG_TYPES_INVALID = 0x01000000,
  VXLMRT_MSG_TYPES_NW = 0x01000001,
  VXLMRT_MSG_TYPES_NW_NO_FREE = 0x01000002,
  VXLMRT_MSG_TYPES_NW_POOL = 0x01000003,
  VXLMRT_MSG_TYPES_HA = 0x01000004,
  VXLMRT_MSG_TYPES_SHM_FREE = 0x01000005,
  VXLMRT_MSG_TYPES_SHUTDOWN = 0x01000006,
  VXLMRT_MSG_TYPES_SA_ACTOR_CREATE = 0x01000007,
  VXLMRT_MSG_TYPES_SA_ACTOR_START = 0x01000008,
  VXLMRT_MSG_TYPES_SA_REGISTER = 0x01000009,
  VXLMRT_MSG_TYPES_SA_UNREGISTER = 0x0100000A,
  VXLMRT_MSG_TYPES_SA_NOP = 0x0100000B,
  VXLMRT_MSG_TYPES_SA_RUN_NEXT = 0x0100000C,
  VXLMRT_MSG_TYPES_SA_CHILD_ERR = 0x0100000D,
  VXLMRT_MSG_TYPES_JOB_ADD = 0x0100000E,
  VXLMRT_MSG_TYPES_JOB_COMPLETED = 0x0100000F,
  VXLMRT_MSG_TYPES_MEMORY_CORRUPTION = 0x01000010,
  VXLMRT_MSG_TYPES_DSP_INIT = 0x01000011,
  VXLMRT_MSG_TYPES_DSP_REGISTER = 0x01000012,
  VXLMRT_MSG_TYPES_TIMER_INTR = 0x01000013,
  // The shutdown actor to the query command actor at a stop: end every running query; the same
  // type back once none is left.
  VXLMRT_MSG_TYPES_STOP_QUERIES = 0x01000014,
  // The dispatcher to the load protocol's actor: the host connection conn_vxlmrtsa_msg, which
  // carried load packets, has ended; it comes behind every frame of that connection. No payload.
  VXLMRT_MSG_TYPES_CONN_END = 0x01000015,
  VXLMRT_MSG_TYPES_END = 0x02000000,
} vxlmrt_msg_types;

// Sent by the HA module to the query command actor, without payload, when
// nodes are fenced off; it does not say which.
#define VXLMQXQ_MSG_TYPE_NODES_DOWN 0x300000Fu

#define VXLMRTSA_MSG_FLAG_RUN_NEXT 1u
#define VXLMRTSA_MSG_FLAG_NO_FLUSH 2u
#define VXLMRTSA_MSG_FLAG_BROADCAST 4u

// The 32-byte id of a job; jobtyp 0 stands for no job.
typedef enum vxlocot_jobtyp {
  VXLOCOT_JOBTYP_INVALID = 0,
  VXLOCOT_JOBTYP_QUERY = 1,
  VXLOCOT_JOBTYP_SNPSQRY = 2,
  VXLOCOT_JOBTYP_UPDATE = 3,
  VXLOCOT_JOBTYP_DIRLD = 4,
  VXLOCOT_JOBTYP_REMAP = 5,
  VXLOCOT_JOBTYP_GC = 6,
  VXLOCOT_JOBTYP_UNLD = 7,
} vxlocot_jobtyp;

typedef struct vxlocot_jobid {
  ub4 rinstid;
  ub4 jobtyp;
  ub8 rid;
  ub4 spec;
  ub4 cnt;
  ub8 scn;
} vxlocot_jobid;
static_assert(sizeof(vxlocot_jobid) == 32);

typedef vxlocot_ret_t (*vxlmrtsa_msg_pay_free_fp)(void *pay, void *ctx);

typedef struct vxlmrtsa_msg {
  vxlmrtsa_msgt_t type_vxlmrtsa_msg;
  ub4 flags_vxlmrtsa_msg;
  vxlmrtsa_id_t sender_vxlmrtsa_msg;
  vxlmrtsa_id_t dest_vxlmrtsa_msg;
  void *pay_vxlmrtsa_msg;
  vxlmrtsa_msg_pay_free_fp pay_free_vxlmrtsa_msg;
  void *pay_free_ctx_vxlmrtsa_msg;
  struct vxlmrtsa_msg *next_vxlmrtsa_msg;
  ub8 time_queued;
  // Network messages: the received bytes from pay on (the frame's length
  // travels with it so nobody reads past it); 0 for every other message.
  ub4 len_vxlmrtsa_msg;
  // Network messages and connection ends: the serial of the accepted connection the frame came
  // on; 0 for every other message (the node's own, a replayed or injected frame).
  ub8 conn_vxlmrtsa_msg;
  // A word the sender attaches for the receiver, kept by copies; 0 unless the sender sets it.
  ub8 tag_vxlmrtsa_msg;
} vxlmrtsa_msg_t;

typedef struct vxlmrtsm {
  vxlmrtsa_msg_t *head_vxlmrtsm;
  vxlmrtsa_msg_t *tail_vxlmrtsm;
  // Received network frames (messages released by vxlmrtnw_free_nwpckg) in
  // the FIFO, the most it may hold (0: no limit) and how many were refused
  // for lack of room. Written as the owning core; dropped is also read
  // without the lock.
  ub4 frames_vxlmrtsm;
  ub4 frame_limit_vxlmrtsm;
  ub8 frames_dropped_vxlmrtsm;
} vxlmrtsm_t;

typedef struct vxlmrtso_entry {
  vxlmrtsa_id_t observer;
  vxloutl_node_t node;
} vxlmrtso_entry_t;

typedef struct vxlmrtso {
  vxloutl_t list_vxlmrtso;
  vxlmrtsa_id_t self_vxlmrtso;
} vxlmrtso_t;

// The behaviour owns the message it is given (frees or forwards it).
typedef vxlocot_ret_t (*vxlmrtsa_act_fp)(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);

typedef struct vxlmrtsa {
  vxlmrtsa_id_t id_vxlmrtsa;
  vxlmrtsa_priority prio_vxlmrtsa;
  vxlmrtsa_id_t parent_vxlmrtsa;
  vxlmrtsm_t *msgbox_vxlmrtsa;
  vxlmrtsa_msg_t *run_next_msg_vxlmrtsa;
  vxlmrtso_t observable_vxlmrtsa;
  vxlmrtsa_act_fp act_vxlmrtsa;
  void *args_vxlmrtsa;
  boolean terminated_vxlmrtsa;
  boolean can_handle_errors_vxlmrtsa;
  boolean running_vxlmrtsa;
  vxlocot_jobid job_id_vxlmrtsa;
  ub8 job_owner_vxlmrtsa;  // whose job id it is (see vxlmrtsa_add_job)
} vxlmrtsa_t;

// A core's actor table: one per worker core, each on its own cache lines.
typedef struct vxlmrtsa_dbcore_ctx {
  ub8 counter;
  ub4 length;
  ub4 next;
  vxlmrtsa_t **actor_list;
} __attribute__((aligned(64))) vxlmrtsa_dbcore_ctx_t;

// ---- Creation and placement ----

// FNOMEM when the record cannot be allocated, FUNKNOWN for its FIFO, and
// ERANGE when the core's table already holds 2048 actors.
vxlocot_ret_t vxlmrtsa_create(vxlmrtsa_t **actor, vxlmrtsa_id_t parent, vxlmrtsa_priority prio,
                              vxlmrtsa_actor_types type, vxlmrtsa_act_fp act, void *init_args,
                              ub4 core);
vxlocot_ret_t vxlmrtsa_add_on_core(vxlmrtsa_id_t *actor, vxlmrtsa_id_t parent,
                                   vxlmrtsa_priority prio, vxlmrtsa_actor_types type,
                                   vxlmrtsa_act_fp act, void *init_args, ub4 core);
vxlocot_ret_t vxlmrtsa_add(vxlmrtsa_id_t *actor, vxlmrtsa_id_t parent, vxlmrtsa_priority prio,
                           vxlmrtsa_actor_types type, vxlmrtsa_act_fp act, void *init_args);
vxlocot_ret_t vxlmrtsa_add_job(vxlmrtsa_id_t *actor, vxlmrtsa_id_t parent, vxlmrtsa_priority prio,
                               vxlmrtsa_actor_types type, vxlmrtsa_act_fp act, void *init_args,
                               vxlocot_jobid *job_id, vxlocot_jobid *dependencies,
                               ub4 n_dependencies, ub8 owner = 0);
vxlocot_ret_t vxlmrtsa_sched_add_actor(vxlmrtsa_t *actor, ub4 core);
vxlocot_ret_t vxlmrtsa_make_runnable(vxlmrtsa_id_t id);

// ---- Lookup and self-calls ----

vxlmrtsa_t *vxlmrtsa_id_to_act(vxlmrtsa_id_t id);
vxlmrtsa_id_t vxlmrtsa_get_parent(vxlmrtsa_id_t self);
vxlocot_jobid *vxlmrtsa_get_job_id(vxlmrtsa_id_t self);
void _vxlmrtsa_become(vxlmrtsa_id_t self, vxlmrtsa_act_fp new_act, void *args);
#define vxlmrtsa_become(self, new_act, args)     \
  do {                                           \
    _vxlmrtsa_become((self), (new_act), (args)); \
    return OK_VXLOCOT_RET;                       \
  } while (0)
vxlocot_ret_t vxlmrtsa_kill(vxlmrtsa_id_t target);
void _vxlmrtsa_terminate(vxlmrtsa_id_t self, vxlocot_ret_t ret);
#define vxlmrtsa_terminate(SELF, RET)   \
  do {                                  \
    _vxlmrtsa_terminate((SELF), (RET)); \
    return (RET);                       \
  } while (0)
void vxlmrtsa_throw(vxlmrtsa_id_t self, vxlocot_ret_t err);

// ---- Destruction ----

vxlocot_ret_t vxlmrtsa_destroy(vxlmrtsa_t *actor);
vxlocot_ret_t vxlmrtsa_sched_create(vxlmrtsa_t **sched, ub4 core);
// Destroys every actor of a run list (entries {node, actor}) and frees the entries.
void vxlmrtsa_sched_shutdown(vxloutl_t *actor_list);
void vxlmrtsa_sched_print_actor_list(vxloutl_t *actor_list);

// ---- Messages ----

vxlocot_ret_t vxlmrtsa_msg_init(vxlmrtsa_msg_t *msg, vxlmrtsa_msgt_t type, void *pay,
                                vxlmrtsa_msg_pay_free_fp pay_free, void *pay_free_ctx);
vxlocot_ret_t vxlmrtsa_msg_create(vxlmrtsa_msg_t **msg, vxlmrtsa_msgt_t type, void *pay,
                                  vxlmrtsa_msg_pay_free_fp pay_free, void *pay_free_ctx);
void vxlmrtsa_msg_destroy(vxlmrtsa_msg_t *msg);
vxlocot_ret_t vxlmrtsa_msg_cpy(vxlmrtsa_msg_t **dest, const vxlmrtsa_msg_t *src);
vxlocot_ret_t vxlmrtsa_msg_free_pay(vxlmrtsa_msg_t *msg);
vxlocot_ret_t vxlmrtsa_msg_free_payload(void *pay, void *ctx);
vxlocot_ret_t vxlmrtsa_msg_free_ctx(void *pay, void *ctx);
vxlmrtsa_msgt_t vxlmrtsa_msg_get_type(const vxlmrtsa_msg_t *msg);
vxlmrtsa_id_t vxlmrtsa_msg_get_sender(const vxlmrtsa_msg_t *msg);
vxlmrtsa_id_t vxlmrtsa_msg_get_dest(const vxlmrtsa_msg_t *msg);
ub4 vxlmrtsa_msg_get_flags(const vxlmrtsa_msg_t *msg);
void *vxlmrtsa_msg_get_pay(const vxlmrtsa_msg_t *msg);

// ---- Sending and receiving ----

// Posts a copy: the caller keeps msg; the payload is shared.
vxlocot_ret_t vxlmrtsa_msg_send(vxlmrtsa_id_t sender, vxlmrtsa_id_t dest, vxlmrtsa_msg_t *msg);
vxlocot_ret_t vxlmrtsa_msg_send_internal(vxlmrtsa_id_t sender, vxlmrtsa_id_t dest,
                                         vxlmrtsa_msg_t *msg, boolean broadcast);
// Posts msg itself: the receiver owns it afterwards (also when the send fails
// the caller gets it back: ENEXIST leaves msg with the caller).
vxlocot_ret_t vxlmrtsa_msg_send_nocopy(vxlmrtsa_id_t sender, vxlmrtsa_id_t dest,
                                       vxlmrtsa_msg_t *msg);
vxlocot_ret_t vxlmrtsa_msg_send_internal_nocopy(vxlmrtsa_id_t sender, vxlmrtsa_id_t dest,
                                                vxlmrtsa_msg_t *msg, boolean broadcast);
// ERANGE when msg is a received network frame and the destination's FIFO
// already holds as many as its frame limit allows; msg stays the caller's.
vxlocot_ret_t vxlmrtsm_post(vxlmrtsa_msg_t *msg);
// The post itself, for code that already runs as the destination's core.
vxlocot_ret_t vxlmrtsm_post_sync(vxlmrtsa_msg_t *msg);
vxlocot_ret_t vxlmrtsa_msg_rcv(vxlmrtsa_msg_t **msg, vxlmrtsa_t *actor);
// Takes the head of actor's FIFO. Requires: the caller runs as the actor's
// core (inside a serialized call on it).
vxlmrtsa_msg_t *vxlmrtsm_fetch(vxlmrtsa_t *actor);
boolean vxlmrtsm_peak(const vxlmrtsa_t *actor);
// Bounds the received network frames waiting in the actor's FIFO, for an
// actor whose messages are taken slowly and may come from anyone on the
// network; the node's own messages are always taken. ENEXIST without such
// an actor.
vxlocot_ret_t vxlmrtsa_set_frame_limit(vxlmrtsa_id_t id, ub4 limit);
// Frames refused so far because the FIFO was full; any thread may ask.
ub8 vxlmrtsa_frames_dropped(const vxlmrtsa_t *actor);

// ---- Observers ----

vxlocot_ret_t vxlmrtsa_observe(vxlmrtsa_id_t self, vxlmrtsa_id_t observable);
vxlocot_ret_t vxlmrtsa_unobserve(vxlmrtsa_id_t self, vxlmrtsa_id_t observable);
vxlocot_ret_t vxlmrtsa_notify(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg);
void vxlmrtso_init(vxlmrtso_t *observable, vxlmrtsa_id_t self);
void vxlmrtso_register(vxlmrtso_t *observable, vxlmrtsa_id_t actor);
void vxlmrtso_unregister(vxlmrtso_t *observable, vxlmrtsa_id_t actor);
vxlocot_ret_t vxlmrtso_notify(vxlmrtso_t *observable, vxlmrtsa_msg_t *msg);
void vxlmrtso_cleanup(vxlmrtso_t *observable);

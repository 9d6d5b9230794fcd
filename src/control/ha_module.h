// The worker side of the cluster (HA) machinery: the "High Availability (HA)
// Framework" boot module, its heartbeat actor, HA command actor and
// heartbeat thread.
//
// Threads: the HA command actor is an ordinary actor on a worker core; it
// alone takes buffers from the hand-off pool and puts them back. The heartbeat
// actor is served by the heartbeat thread alone (the schedulers never list an
// actor of its type), so its state (heartbeat status, children, parent id) has
// one reader and writer; others only post to its mailbox, from which the
// thread takes messages under the core lock like a scheduler does. At each
// wake-up the thread takes everything waiting, and received messages in the
// mailbox are bounded (VXLMHAB_QUEUE_MAX_FRAMES), so heartbeats keep their
// period and memory stays bounded whatever arrives from the network.
// Ownership: the context belongs to the module from start-up to shut-down.
// Received events are untrusted and read only as far as they arrived.
#pragma once

#include <pthread.h>

#include "base/logging.h"
#include "control/ha_protocol.h"
#include "runtime/actors.h"
#include "runtime/bootstrap.h"

// Microseconds between heartbeats of a DOMAIN node (to the VISK) and of a
// LEAF node (to its parent).
#define VXLOHACF_HA_TIMER_PERIOD_DMA_TO_VISK 4000000u
#define VXLOHACF_HA_TIMER_PERIOD_MA_TO_DMA 1000000u
// The heartbeat thread's step: it sleeps at most this long between looks
// at the heartbeat actor's mailbox.
#define VXLMHAB_THREAD_STEP_US 100000u
// Sent by the heartbeat thread to the query command actor, without payload, every
// VXLMQXQ_CLOCK_PERIOD_US: the worker cores sleep until a message comes, so the waits a
// query bounds are timed by it. The data-layer actor hears the same message every
// VXLMDL_CLOCK_PERIOD_US while loads have an idle bound: it times the loads' silences.
#define VXLMQXQ_MSG_TYPE_CLOCK 0x3000012u
#define VXLMQXQ_CLOCK_PERIOD_US 250000u
#define VXLMDL_CLOCK_PERIOD_US 1000000u
// Received HA messages that may wait for the heartbeat thread; further ones
// are dropped (and counted) until it has taken some. The node's own events
// are always taken.
#define VXLMHAB_QUEUE_MAX_FRAMES 32u
// Messages the thread takes at one wake-up before it looks at the clock
// again: it drains its mailbox, and a flood cannot hold back a heartbeat.
#define VXLMHAB_DRAIN_MAX 256u
// Events from the cluster manager that wait, in arrival order, for a free hand-off buffer
// (the control thread holds the one large buffer while it handles a peer list); one more
// than these is dropped, logged.
#define VXLMHA_HELD_EVENTS_MAX 64u

typedef enum vxlmha_child_heartbeat_status {
  VXLMHA_HEARTBEAT_CLEARED = 0,
  VXLMHA_HEARTBEAT_RECEIVED = 1,
} vxlmha_child_heartbeat_status;

typedef struct vxlmha_child_entry {
  ub2 child_node_id;
  vxlmha_child_heartbeat_status heartbeat_received;
  struct vxlmha_child_entry *next;
} vxlmha_child_entry_t;

typedef enum vxlmha_send_heartbeat_status {
  VXLMHA_HEARTBEAT_DISABLED = 0,
  VXLMHAB_HEARTBEAT_ENABLED = 1,
} vxlmha_send_heartbeat_status;

typedef struct vxlmha_ctx {
  vxlon_state state_vxlmha_ctx;
  vxlmrtsa_id_t heartbeat_actor_vxlmha_ctx;
  vxlmrtsa_id_t ha_cmd_actor_vxlmha_ctx;
  ub2 parent_node_id_vxlmha_ctx;  // LEAF level only
  ub4 timer_period_vxlmha_ctx;    // microseconds; the thread reads it every step
  vxlmha_child_entry_t *children_heartbeats_vxlmha_ctx;  // newest first
  vxlglog_component_t *vxlmhab_logging_component;
  vxlmha_send_heartbeat_status vxlmhab_heartbeat_status;
  pthread_t vxlmhab_haactor_thread_id;
  volatile boolean vxlmhab_ha_active;  // the heartbeat thread runs while set
  vxlmrtsa_t *vxlmhab_ha_actor;        // set by the heartbeat thread
  // The HA command actor's events waiting for a hand-off buffer: a ring, oldest at
  // held_first; each is handed off when a buffer comes back, before any later event.
  vxlmrtsa_msg_t *held_vxlmha_ctx[VXLMHA_HELD_EVENTS_MAX];
  ub4 held_first_vxlmha_ctx;
  ub4 held_count_vxlmha_ctx;
} vxlmha_ctx_t;

// ---- Boot module ----

extern vxlgrtb_module_t vxlmha_module;
// RT_ERR_UNKNOWN without memory, without the HA log component or when an
// actor cannot be made; RT_ERR_THREAD_CREATE when the heartbeat thread cannot
// start. A failed start-up leaves nothing behind.
rt_error_t vxlmhab_module_startup(void **ctx, vxlgrtb_params_t *params);
// Returns within one thread step; RT_ERR_THREAD_JOIN when the join fails.
rt_error_t vxlmhab_module_shutdown(void *ctx);
// Keeps the heartbeat thread's pinning: the second-to-last core-list entry.
void vxlmhab_bootstrap(boolean bind, ub4 *core_list, ub4 core_list_length);

// The module context, null outside start-up..shut-down.
vxlmha_ctx_t *vxlmha_get_ctx();
// The heartbeat actor, 0 while there is none.
vxlmrtsa_id_t vxlmha_get_ha_actor();

// ---- Sending ----
// nw_msg comes from vxlmrtnw_get_snd_buf and holds len payload bytes behind
// the header. On success the buffer belongs to the control thread; on
// failure it stays the caller's.

// To the VISK (host-database destination 0, 0, 0), type HA, queue CTRL.
rt_error_t vxlmha_send_to_visk(void *nw_msg, ub4 len);
// To the node (domain, node); a failure is logged.
rt_error_t vxlmha_send_to_vexal_node(void *nw_msg, ub4 len, ub2 domain, ub2 node);
// Sends the VISK a RESET_NODE event for (domain, node, state): 0, 2 without
// a buffer, or the failed send's status.
int vxlmha_reset_dpu(ub2 domain, ub2 node, ub4 state);

// ---- Behaviours ----

// The heartbeat actor. HA events are read within len_vxlmrtsa_msg when it is
// set (a received message), within VXLOHA_INTERNAL_EVENT_MAX otherwise (an
// internal event copied by the dispatcher).
vxlocot_ret_t vxlmhab_heartbeat(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
// The HA command actor: routes received HA messages to the heartbeat actor or,
// copied into a hand-off buffer, to the control thread; takes hand-off
// buffers back. Any other message type aborts the process.
vxlocot_ret_t vxlmha_cmd_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);

// The control thread's side of the cluster protocol: the bootstrap socket on
// the management port, the join with the VISK and the peer nodes, the
// hardware-information exchange, fence-off, disconnect, and the parent/child
// handlers of the two-level arrangement.
//
// Threads: control thread only. Received events are untrusted: every handler
// gets the number of event bytes that arrived and reads nothing beyond them.
// Commands that stop or steer the node are obeyed only from the VISK (see
// vxlcrtha_command_source_ok).
#pragma once

#include <netinet/in.h>

#include "base/base_types.h"
#include "control/destinations.h"
#include "control/fipc.h"
#include "control/ha_protocol.h"
#include "control/send_queues.h"
#include "runtime/mailbox.h"

#define VXLCRTHA_RCVD_VISK_NN 0x01u
#define VXLCRTHA_RCVD_RC_NN 0x02u
#define VXLCRTHA_RCVD_EPS_NN 0x04u
#define VXLCRTHA_SENT_AGG_NN 0x08u
#define VXLCRTHA_RCVD_CTP 0x10u

#define VXLOHACF_EPS_PER_DOMAIN 15u

// A handler gets the event, the bytes of it that arrived (at least 40), the
// control network context, the destination map and the level to act at.
typedef int (*vxlcrtha_msghdlr_t)(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                                  vxlgrtnw_ctx_t *map, vxlon_level_t level);

typedef struct vxloha_node_configs {
  char ip[16];
  ub2 port;
  ub2 domain;
  ub2 node;
} vxloha_node_configs_t;

typedef struct vxlcrtha_child_entry {
  ub2 domain;
  ub2 node;
  fipc_qname_t dbms_name;
  ub1 nr_cores;
  ub4 dmem_sz;
  ub8 dram_bw;
  ub8 dbcore_clock_speed;
  ub8 dram_heap_size;
  ub8 nw_heap_size;
} vxlcrtha_child_entry_t;

typedef struct vxlcrtha_ctx {
  boolean hwinfo_received_vxlcrtha_ctx;
  ub1 nr_dbcores;
  ub4 dmem_size;
  ub8 dram_bw;
  ub8 dbcore_clock_speed;
  ub8 dram_heap_size;
  ub8 nw_heap_size;
  vxloha_node_configs_t node_config_vxlcrtha_ctx[VXLOHACF_EPS_PER_DOMAIN];
  vxlcrtha_child_entry_t children_vxlcrtha_ctx[VXLOHACF_EPS_PER_DOMAIN];
  ub4 nr_children_up;
  ub4 nr_children_expected;
  ub4 children_up;
  ub8 gen_id_vxlcrtha_ctx;
  ub1 domain_state_vxlcrtha_ctx;
  vxlcrtha_msghdlr_t handlers_vxlcrtha_ctx[VXLON_HA_MAX];
  // Where the VISK speaks from, once known: the address of its network name
  // and the source of the datagram that named it (network byte order).
  in_addr_t visk_name_addr_vxlcrtha_ctx;
  in_addr_t visk_src_addr_vxlcrtha_ctx;
} vxlcrtha_ctx_t;

// ---- Set-up and shut-down ----

// FALSE (logged) when the context cannot be allocated.
boolean vxlcrtha_mgmtproxy_init(vxlon_level_t level);
vxlcrtha_ctx_t *vxlcrtha_get_ctx();
// Acknowledges SHUTDOWN when joined to a VISK, writes out pending sends
// (bounded), deletes the VISK queue, ends the transport, frees the context.
void vxlcrtha_mgmtproxy_shutdown();

// ---- Bootstrap socket ----

// A non-blocking UDP socket on the management port; -1 (logged) on failure.
int vxlcrtha_bootstrap_oob_init(ub2 port);
void vxlcrtha_bootstrap_oob_close(int fd);
// Whether the node still listens for bootstrap datagrams (it has not joined at this level).
// The control loop looks for them only between its polls, which do not watch that socket.
boolean vxlcrtha_bootstrap_oob_pending(const vxlcrtha_ctx_t *ctx, vxlon_level_t level);
// Once per control-loop turn until the node has joined: reads at most one
// datagram, without waiting.
void vxlcrtha_bootstrap_oob_wait(int fd, vxlcrtha_ctx_t *ctx, vxlgrtnw_ctx_t *map,
                                 vxlon_level_t level);
void vxlcrtha_bootstrap_oob_listen(int fd, vxlcrtha_ctx_t *ctx, vxlgrtnw_ctx_t *map,
                                   vxlon_level_t level);

// ---- Events ----

// Runs the handler of the event's type; 0 when there is none (logged).
int vxlcrtha_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx, vxlgrtnw_ctx_t *map,
                  vxlon_level_t level);
// HAEVENT mailbox handler: a hand-off buffer with a received HA message.
void vxlcrtha_event_handler(vxlgrtmb_message_t *m);
// Sends an internal event of len bytes to the heartbeat actor.
rt_error_t vxlcrtha_send_to_dbcore(const void *event, ub2 len);
rt_error_t vxlcrtha_request_hwinfo();
void vxlcrtha_hw_info_handler(vxlgrtmb_message_t *m);
boolean vxlcrtha_hwinfo_is_received();
void vxlcrtha_bootstrap_done();
boolean vxlcrtha_send_ack(ub4 msg_type, ub8 gen_id);

// TRUE when a command from addr (network byte order) may be obeyed: from the
// VISK's addresses once it is known, from 127.0.0.0/8 before.
boolean vxlcrtha_command_source_ok(in_addr_t addr);
// TRUE for the network message types that steer or stop the node: HA
// messages and the node-stop message (heartbeat-actor events never come from
// the network). The receive path takes them only where vxlcrtha_command_source_ok
// allows.
boolean vxlcrtha_is_command_type(ub4 msg_type);
// TRUE when the frame (header first, payload at offset 16) stops the node: the node-stop
// message, or an HA message whose event is SHUTDOWN.
boolean vxlcrtha_is_shutdown(const void *frame, ub4 len);

// ---- Handlers ----

int vxlcrtha_conn_to_parent_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                                 vxlgrtnw_ctx_t *map, vxlon_level_t level);
int vxlcrtha_conn_to_child_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                                vxlgrtnw_ctx_t *map, vxlon_level_t level);
int vxlcrtha_conn_to_peers_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                                vxlgrtnw_ctx_t *map, vxlon_level_t level);
int vxlcrtha_peer_nw_act_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                              vxlgrtnw_ctx_t *map, vxlon_level_t level);
int vxlcrtha_error_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx, vxlgrtnw_ctx_t *map,
                        vxlon_level_t level);
int vxlcrtha_disconn_from_parent_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                                      vxlgrtnw_ctx_t *map, vxlon_level_t level);
int vxlcrtha_conn_to_parent_rc_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                                    vxlgrtnw_ctx_t *map, vxlon_level_t level);
void vxlcrtha_respond_to_rc();
void vxlcrtha_send_all_nwnames();

// The VISK's send queue broke before the node connected to its peers: the
// queue and the VISK's destination go, and the node waits for the next
// bootstrap datagram as it did before the first one.
void vxlcrtha_visk_lost_before_join();

// ---- Completion callbacks (each frees the message and its vector) ----

void vxlcrtha_ack_cb(fipc_ctx_t *ctx, fipc_sq_t *sq, fipc_vec_t *vec, fipc_cookie_t cookie,
                     fipc_ret_t status);
void vxlcrtha_nwname_adv_cb(fipc_ctx_t *ctx, fipc_sq_t *sq, fipc_vec_t *vec, fipc_cookie_t cookie,
                            fipc_ret_t status);
void vxlcrtha_hello_cb(fipc_ctx_t *ctx, fipc_sq_t *sq, fipc_vec_t *vec, fipc_cookie_t cookie,
                       fipc_ret_t status);

// The listening queue's transport callbacks: which connections are accepted,
// and how received messages reach the network-dispatcher core.
//
// Threads: control thread (called from fipc_poll_all). Received bytes come
// from the network and are untrusted: a frame is handed on only after its
// header has been checked. Ownership: a frame handed to the dispatcher core
// is its to free (vxlmrtnw_free_nwpckg); every other frame is freed here.
#pragma once

#include <cstddef>

#include "base/base_types.h"
#include "base/errors.h"
#include "control/fipc.h"

// Payload of the NW mailbox message to the dispatcher core: the frame's
// address first (where the dispatcher reads it), then its length in bytes,
// header included, then the serial of the connection it came on (0: none).
// No address, but a serial: that connection has ended (it comes behind the
// connection's frames).
typedef struct vxlcrtnw_rcv_frame {
  void *buf_vxlcrtnw_rcv_frame;
  ub4 len_vxlcrtnw_rcv_frame;
  ub4 unused_vxlcrtnw_rcv_frame;
  ub8 conn_vxlcrtnw_rcv_frame;
} vxlcrtnw_rcv_frame_t;
static_assert(sizeof(vxlcrtnw_rcv_frame_t) == 24);
static_assert(offsetof(vxlcrtnw_rcv_frame_t, conn_vxlcrtnw_rcv_frame) == 16);

boolean vxlcrtnw_accept_cb(fipc_ctx_t *ctx, fipc_rq_t *rq, fipc_queue_id_t queue_id);
// Always FALSE for a delivered message: it is freed here or handed on. A frame the dispatcher core
// cannot take closes its connection, whose end then goes through vxlcrtnw_end_cb.
boolean vxlcrtnw_recv_cb(fipc_ctx_t *ctx, fipc_rq_t *rq, fipc_crq_t *crq, fipc_vec_t *vec,
                         fipc_ret_t status);
// The end of a greeted connection: TRUE (a failure that stops the node) only for the cluster's
// own connections: one that carried a command taken from the cluster manager, or one whose hello
// names another node of the peer list and that comes from that node's address. Any other connection
// is a host's, whatever it carried: its end is logged once and withdraws the queries it sent that
// may still run; the node goes on.
boolean vxlcrtnw_end_cb(fipc_ctx_t *ctx, fipc_rq_t *rq, fipc_crq_t *crq, fipc_ret_t status);
// TRUE when len bytes at buf form a frame the dispatcher may route: at least
// the 16-byte header, a message type taken from the network, and a payload
// offset of 16 (an empty payload is valid). Logs the reason otherwise.
boolean vxlcrtnw_frame_is_valid(const void *buf, ub4 len);
// TRUE for the message types that reach a node over the network (query,
// load, shut-down, results, HA, query data and broadcast, soft abort); the
// types of the node's internal traffic never do.
boolean vxlcrtnw_type_from_network(ub4 typ);
// Where a QUERY payload (behind the network header) names the listener that takes the query's
// answers.
#define VXLCRTNW_QUERY_NWNAME_OFFSET 96u
// Where a QUERY payload holds the host-side id of its foreground (8 bytes).
#define VXLCRTNW_QUERY_PID_OFFSET 16u
// Where a QUERY payload holds the size of its plan image (4 bytes).
#define VXLCRTNW_QUERY_PLAN_SIZE_OFFSET 64u
// Where a LOAD payload holds the size of its packet (4 bytes, 0 when the sender left it unset).
#define VXLCRTNW_LOAD_PACKET_SIZE_OFFSET 24u

// The queries noted that named the listener name for their answers and have no answer
// connection yet are given sq, the one the node has opened (or kept) to it for them.
void vxlcrtnw_bind_answers(const fipc_qname_t *name, const fipc_sq_t *sq);
// The answer connection sq to the listener name was lost (reset by the node, broken by a send
// or receive error, closed by its host) with what was queued on it: withdraws, as by a soft
// abort, every query noted that was given sq for its answers and still runs, and bars the later
// answers to that listener of every query given sq, ended ones included, whose answers may still
// be on their way (vxlcrtnw_answer_is_barred). Queries answered on another
// connection to the same listener, a fresh one opened after sq had gone, are not touched. The
// number withdrawn.
ub4 vxlcrtnw_withdraw_answered_at(const fipc_qname_t *name, const fipc_sq_t *sq);
// TRUE when len bytes at frame, bound for the listener to, are an answer (a RESULTS frame) of a
// query run barred at a loss of its answer connection to that listener, or by its host's soft
// abort: it must not go out. The run is the one the frame's query id names (the receive path
// marks each host query's id with its run, and a run copies its id into all it sends), so a
// later run of the same id, sent again by its host, answers freely whatever the earlier run
// still sends, in whichever order the two come. An answer that may go out gets back the host's
// own bytes in its query id (zero padding once its run is forgotten). Called for each answer
// to a host.
boolean vxlcrtnw_answer_is_barred(const fipc_qname_t *to, void *frame, ub4 len);
// How a host's query, noted at its QUERY frame, is over on this node.
typedef enum vxlcrtnw_query_over {
  // Refused before it ran, or its frame dropped: it sent nothing but, maybe, its ABORT_DONE, and
  // is forgotten at once.
  VXLCRTNW_QUERY_REFUSED = 0,
  // It ran and has ended: it is withdrawn no more, and forgotten 10 s later (a bar on it lasts
  // until then, for the answers it handed on before its end).
  VXLCRTNW_QUERY_ENDED = 1,
} vxlcrtnw_query_over_t;
// The query whose QUERY payload (len bytes behind the network header) came on the host
// connection of serial conn is over. Any thread.
void vxlcrtnw_host_query_over(ub8 conn, const void *payload, size_t len, vxlcrtnw_query_over_t how);
// The query whose QUERY payload came on the host connection of serial conn has made a table:
// a soft abort of it from then on drops nothing of its answer, since its END_QUERY is the host's
// only word that the table is there. Any thread.
void vxlcrtnw_host_query_keeps_answer(ub8 conn, const void *payload, size_t len);
// The dispatcher dropped the frame of len bytes (header included) that came on connection conn:
// a QUERY frame's note ends as a refused one's. The jobs module's dropped-frame hook.
void vxlcrtnw_dropped_by_dispatcher(ub8 conn, const void *frame, ub4 len);
// Forgets the queries that ended at least 10 s before now_us; the control loop calls it.
void vxlcrtnw_forget_ended_queries(ub8 now_us);
// TRUE while a host query noted (running, or ended within the last 10 s) is of foreground fg
// and fragment fr and takes its answers at the listener answers. Any thread.
boolean vxlcrtnw_host_query_noted(const fipc_qname_t *answers, ub8 fg, ub2 fr);
// The host queries noted, bars included.
ub4 vxlcrtnw_host_queries_kept();
// Posts the frame to the network-dispatcher core's mailbox; the status of the
// post. On failure the frame stays the caller's. conn is the serial of the
// connection it came on (0 for a frame of the node's own). The withdrawals and
// connection ends that wait (vxlcrtnw_pass_waiting_ends) go first; while any
// still waits, the frame is not taken.
rt_error_t vxlcrtnw_send_to_dbcore(void *buf, ub4 len, ub8 conn = 0);
// The soft aborts that withdraw a host's queries and the notices that end its connections'
// loads, which the dispatcher core had no room for when they were made, are passed on, oldest
// first, up to the first it still cannot take. TRUE when none waits any more. The control loop
// calls it each turn. Control thread only.
boolean vxlcrtnw_pass_waiting_ends();
// How many of those wait.
ub4 vxlcrtnw_ends_waiting();

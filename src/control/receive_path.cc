#include "control/receive_path.h"

#include <arpa/inet.h>

#include <cstring>

#include "control/control_ha.h"
#include "control/control_mailbox.h"
#include "control/control_thread.h"
#include "runtime/message_header.h"
#include "base/logging.h"
#include "runtime/mailbox.h"
#include "base/memory.h"

boolean vxlcrtnw_bootstrap_done = FALSE;

namespace {

// A peer's hello carries its domain and node ids right behind the header.
constexpr ub4 kHelloDomainOffset = 16;
constexpr ub4 kHelloNodeOffset = 18;
constexpr ub4 kHelloLen = 20;

// The message types that other nodes, the cluster manager and the host database send to a
// node. Every other type is the node's own (timer ticks, HA events handed between its actors,
// types defined but never sent), and an actor registered for one may not take it from the
// network at all.
static_assert(VXLOMSG_MSG_TYPES_MAX == 16, "one entry per message type");
constexpr bool kFromNetwork[VXLOMSG_MSG_TYPES_MAX] = {
    false,  // 0: no type
    true,   // QUERY: from the host database
    true,   // LOAD: from the host database
    true,   // SHUTDOWN: from the cluster manager
    true,   // RESULTS: its registered actor only releases what it gets
    true,   // HA: from the cluster manager, and the peers' hellos
    false,  // NWOPEN
    true,   // QUERY_DATA: from the peers
    false,  // PERIODIC_TIMER
    false,  // STARTA9
    true,   // QUERY_BCAST: from the peers
    false,  // NWPOOL
    false,  // NW
    false,  // HAEVENT: handed between the node's own HA actors
    true,   // QUERY_SOFT_ABORT: from the host database
    false,  // TIMER_INTERRUPT: the timer thread's own tick
};

}  // namespace

boolean vxlcrtnw_type_from_network(ub4 typ) {
  return typ < VXLOMSG_MSG_TYPES_MAX && kFromNetwork[typ] ? TRUE : FALSE;
}

boolean vxlcrtnw_accept_cb(fipc_ctx_t *, fipc_rq_t *, fipc_queue_id_t queue_id) {
  if (vxlcrtnw_bootstrap_done) return TRUE;
  return queue_id <= FIPC_QUEUE_ID_SETUP_CONNECTION ? TRUE : FALSE;
}

boolean vxlcrtnw_frame_is_valid(const void *buf, ub4 len) {
  if (buf == nullptr || len < VXLOMSG_HDR_SIZE) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                "Received frame of %u bytes dropped: shorter than the %u-byte header", len,
                VXLOMSG_HDR_SIZE);
    return FALSE;
  }
  vxlomsg_msghdr_t h;
  memcpy(&h, buf, sizeof(h));
  if (!vxlcrtnw_type_from_network(h.typ_vxlomsg_msghdr)) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                "Received frame of %u bytes dropped: message type %u is not taken from the "
                "network",
                len, h.typ_vxlomsg_msghdr);
    return FALSE;
  }
  // Senders always put the payload right behind the header.
  if (h.data_vxlomsg_msghdr != VXLOMSG_HDR_SIZE) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                "Received frame of %u bytes dropped: bad payload offset %llu", len,
                static_cast<unsigned long long>(h.data_vxlomsg_msghdr));
    return FALSE;
  }
  return TRUE;
}

boolean vxlcrtnw_recv_cb(fipc_ctx_t *, fipc_rq_t *, fipc_crq_t *crq, fipc_vec_t *vec,
                         fipc_ret_t status) {
  if (status != FIPC_RET_SUCC) return TRUE;
  if (vec == nullptr) return TRUE;
  void *buf = vec->data_fipc_vec;
  ub4 len = vec->len_fipc_vec;
  if (!vxlcrtnw_frame_is_valid(buf, len)) {
    vxlmrtm_free_nw(buf);
    return FALSE;
  }
  vxlomsg_msghdr_t h;
  memcpy(&h, buf, sizeof(h));
  if (h.que_vxlomsg_msghdr == VXLOMSG_QUEUE_TYPES_COMMAND &&
      h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_HA) {
    if (len < kHelloLen) {
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                  "Received hello of %u bytes dropped: shorter than %u bytes", len, kHelloLen);
    } else {
      ub2 domain;
      ub2 node;
      memcpy(&domain, static_cast<const ub1 *>(buf) + kHelloDomainOffset, sizeof(domain));
      memcpy(&node, static_cast<const ub1 *>(buf) + kHelloNodeOffset, sizeof(node));
      vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP,
                  "hello message received from domain id %d node id %d", domain, node);
    }
    vxlmrtm_free_nw(buf);
    return FALSE;
  }
  // Messages that stop or steer the node are obeyed only from the cluster
  // manager, judged by the connection's real peer address.
  if (vxlcrtha_is_command_type(h.typ_vxlomsg_msghdr)) {
    in_addr_t src =
        crq == nullptr
            ? 0
            : reinterpret_cast<fipc_tcp_crq_t *>(crq)->peer_addr__fipc_tcp_crq.sin_addr.s_addr;
    if (crq == nullptr || !vxlcrtha_command_source_ok(src)) {
      char text[INET_ADDRSTRLEN] = "?";
      struct in_addr a;
      a.s_addr = src;
      inet_ntop(AF_INET, &a, text, sizeof(text));
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, src,
                  "Message of type %u from %s refused: not the cluster manager",
                  h.typ_vxlomsg_msghdr, text);
      vxlmrtm_free_nw(buf);
      return FALSE;
    }
  }
  rt_error_t st = vxlcrtnw_send_to_dbcore(buf, len);
  if (st != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Received frame of %u bytes dropped: dispatcher core unreachable (%d)", len, st);
    vxlmrtm_free_nw(buf);
  }
  return FALSE;
}

rt_error_t vxlcrtnw_send_to_dbcore(void *buf, ub4 len) {
  vxlcrtnw_rcv_frame_t f;
  f.buf_vxlcrtnw_rcv_frame = buf;
  f.len_vxlcrtnw_rcv_frame = len;
  f.unused_vxlcrtnw_rcv_frame = 0;
  return vxlcrtmb_send(&vxlcrtmb_ctx, vxlgrtmb_get_dbcore(vxlcrt_get_nw_dispatcher_core_id()),
                       VXLGRTT_MBOX_NW, sizeof(f), &f);
}

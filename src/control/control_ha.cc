#include "control/control_ha.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "control/control_mailbox.h"
#include "control/node_state.h"
#include "runtime/message_header.h"
#include "runtime/network_services.h"
#include "runtime/platform.h"
#include "runtime/scheduler.h"

namespace {

vxlcrtha_ctx_t *vxlcrtha_mgmt_ctx = nullptr;

// A bootstrap datagram is 64 bytes; reading up to 74 shows longer ones.
constexpr ub4 kDatagramRead = 74;
// How long shut-down waits for queued sends to be written.
constexpr ub8 kShutdownFlushUsec = 2000000;

ub2 read_ub2(const void *base, ub4 off) {
  ub2 v;
  memcpy(&v, static_cast<const ub1 *>(base) + off, sizeof(v));
  return v;
}

ub4 read_ub4(const void *base, ub4 off) {
  ub4 v;
  memcpy(&v, static_cast<const ub1 *>(base) + off, sizeof(v));
  return v;
}

fipc_qname_t read_qname(const void *base, ub4 off) {
  fipc_qname_t q;
  memcpy(&q, static_cast<const ub1 *>(base) + off, sizeof(q));
  q.pad_fipc_qname = 0;
  return q;
}

const char *addr_text(in_addr_t a, char *buf) {
  struct in_addr in;
  in.s_addr = a;
  if (inet_ntop(AF_INET, &in, buf, INET_ADDRSTRLEN) == nullptr) strcpy(buf, "?");
  return buf;
}

// A zeroed message of len bytes with its network header, and the vector that
// carries it; both null when out of memory.
fipc_vec_t *new_message(ub4 len, ub4 que, ub4 typ, ub1 **msg) {
  *msg = static_cast<ub1 *>(vxlmrtm_calloc_nw(1, len));
  if (*msg == nullptr) return nullptr;
  auto *vec = static_cast<fipc_vec_t *>(vxlmrtm_malloc(sizeof(fipc_vec_t)));
  if (vec == nullptr) {
    vxlmrtm_free_nw(*msg);
    *msg = nullptr;
    return nullptr;
  }
  vxlomsg_msghdr_t h = {que, typ, VXLOMSG_HDR_SIZE};
  memcpy(*msg, &h, sizeof(h));
  vec->data_fipc_vec = *msg;
  vec->len_fipc_vec = len;
  return vec;
}

void free_message(fipc_vec_t *vec) {
  if (vec == nullptr) return;
  vxlmrtm_free_nw(vec->data_fipc_vec);
  vxlmrtm_free(vec);
}

// Queues a join message on the list of cluster traffic; on failure the
// message is freed here.
boolean queue_join_message(fipc_sq_t *sq, fipc_vec_t *vec, fipc_scb_t cb) {
  if (vxlcrtnw_sendq_add(vec, sq, nullptr, cb, VXLCRTNW_QOS_LOW)) return TRUE;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error in adding the packet to sendq");
  free_message(vec);
  return FALSE;
}

void send_internal_event(ub4 type, ub2 value) {
  ub1 ev[VXLOHA_EVENT_SIZE] = {};
  memcpy(ev, &type, sizeof(type));
  memcpy(ev + 4, &value, sizeof(value));
  vxlcrtha_send_to_dbcore(ev, sizeof(ev));
}

// One name of an advertisement: this node's, with its hardware figures.
void fill_own_name(vxloha_nwprop_t *p) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  vxlcrtnw_t *n = &vxlcrtnw_gl_ctx;
  memset(p, 0, sizeof(*p));
  p->domain_id = vxlcrtnw_gl_domain;
  p->node_id = vxlcrtnw_gl_node;
  p->haq = n->haq;
  if (n->lq_vxlcrtnw != nullptr && n->lq_vxlcrtnw->rq_vxlcrtnw_lq != nullptr)
    p->rdbmsq = n->lq_vxlcrtnw->rq_vxlcrtnw_lq->qname_fipc_rq;
  p->rdbmsq.pad_fipc_qname = 0;
  p->dbcores = c->nr_dbcores;
  p->dmem_size = c->dmem_size;
  p->dram_bw = c->dram_bw;
  p->dbcore_freq = c->dbcore_clock_speed;
  p->dram_heap = c->dram_heap_size;
  p->nw_heap = c->nw_heap_size;
}

void fill_child_name(vxloha_nwprop_t *p, const vxlcrtha_child_entry_t *e) {
  memset(p, 0, sizeof(*p));
  p->domain_id = e->domain;
  p->node_id = e->node;
  p->haq = vxlcrtnw_gl_ctx.haq;
  p->rdbmsq = e->dbms_name;
  p->dbcores = e->nr_cores;
  p->dmem_size = e->dmem_sz;
  p->dram_bw = e->dram_bw;
  p->dbcore_freq = e->dbcore_clock_speed;
  p->dram_heap = e->dram_heap_size;
  p->nw_heap = e->nw_heap_size;
}

// An advertisement with room for n names; the caller fills them.
fipc_vec_t *new_advertisement(ub2 n, ub8 gen_id, ub1 **msg, vxloha_nwprop_t **names) {
  fipc_vec_t *vec = new_message(VXLOHA_ADV_HEAD_SIZE + 64u * n, VXLOMSG_QUEUE_TYPES_CTRL,
                                VXLOMSG_MSG_TYPES_HA, msg);
  if (vec == nullptr) return nullptr;
  vxloha_HA_event_t ev = {};
  ev.event_type_vxloha_HA_event = VXLON_HA_CONN_TO_CHILD;
  ev.gen_id_vxloha_HA_event = gen_id;
  memcpy(*msg + VXLOMSG_HDR_SIZE, &ev, sizeof(ev));
  memcpy(*msg + VXLOMSG_HDR_SIZE + VXLOHA_EVENT_PAYLOAD, &n, sizeof(n));
  *names = reinterpret_cast<vxloha_nwprop_t *>(*msg + VXLOHA_ADV_HEAD_SIZE);
  return vec;
}

void send_advertisement(fipc_sq_t *sq, fipc_vec_t *vec, ub8 gen_id, ub2 n) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
              "Sending Connect to Child with gen_id %llu, nr-names %d",
              static_cast<unsigned long long>(gen_id), n);
  queue_join_message(sq, vec, vxlcrtha_nwname_adv_cb);
}

void send_one_name(const vxlcrtha_child_entry_t *child) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  if (vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw == nullptr) return;
  ub1 *msg;
  vxloha_nwprop_t *names;
  fipc_vec_t *vec = new_advertisement(1, c->gen_id_vxlcrtha_ctx, &msg, &names);
  if (vec == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Network name advertisement could not be allocated");
    return;
  }
  if (child == nullptr) {
    vxloha_nwprop_t p;
    fill_own_name(&p);
    memcpy(names, &p, sizeof(p));
  } else {
    vxloha_nwprop_t p;
    fill_child_name(&p, child);
    memcpy(names, &p, sizeof(p));
  }
  send_advertisement(vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw, vec, c->gen_id_vxlcrtha_ctx, 1);
}

void clear_child(vxlcrtha_ctx_t *c, ub4 slot) {
  memset(&c->children_vxlcrtha_ctx[slot], 0, sizeof(c->children_vxlcrtha_ctx[slot]));
  c->children_vxlcrtha_ctx[slot].domain = 0x00FF;
  c->children_vxlcrtha_ctx[slot].node = 0x00FF;
  c->children_up &= ~(1u << slot);
}

// Records that once named sq lose it: a send queue may be filed under more
// than one destination (the transport reuses one queue per peer name).
void detach_send_queue(vxlgrtnw_ctx_t *map, fipc_sq_t *sq) {
  vxloutm_iter it;
  if (vxloutm_iter_init(&it, &map->destaddr_to_nw_vxlgrtnw_ctx) != OK_VXLOCOT_RET) return;
  for (;;) {
    vxloutm_pair p = vxloutm_get_next(&it);
    if (p.key_vxlmutm_pair == nullptr && p.pay_vxlmutm_pair == nullptr) break;
    auto *rec = static_cast<vxlcrtnw_conn_info_t *>(p.pay_vxlmutm_pair);
    if (rec != nullptr && rec->rque_vxlcrtnw_conn_info == sq) {
      rec->rque_vxlcrtnw_conn_info = nullptr;
      rec->enabled_vxlcrtnw_conn_info = 0;
    }
  }
  if (vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw == sq) vxlcrtnw_set_visk_sq(&vxlcrtnw_gl_ctx, nullptr);
  if (vxlcrtnw_gl_ctx.rc_sq_vxlcrtnw == sq) vxlcrtnw_gl_ctx.rc_sq_vxlcrtnw = nullptr;
}

// Deletes every send queue a connection record names, once each.
void delete_filed_send_queues(vxlgrtnw_ctx_t *map, fipc_tcp_ctx *ctx) {
  for (;;) {
    fipc_sq_t *sq = nullptr;
    vxloutm_iter it;
    if (vxloutm_iter_init(&it, &map->destaddr_to_nw_vxlgrtnw_ctx) != OK_VXLOCOT_RET) return;
    for (;;) {
      vxloutm_pair p = vxloutm_get_next(&it);
      if (p.key_vxlmutm_pair == nullptr && p.pay_vxlmutm_pair == nullptr) break;
      auto *rec = static_cast<vxlcrtnw_conn_info_t *>(p.pay_vxlmutm_pair);
      if (rec != nullptr && rec->rque_vxlcrtnw_conn_info != nullptr) {
        sq = rec->rque_vxlcrtnw_conn_info;
        break;
      }
    }
    if (sq == nullptr) return;
    detach_send_queue(map, sq);
    vxlcrtnw_sendq_purge(sq);
    fipc_delete_sq(ctx, sq);
  }
}

// TRUE when a connection record, the cluster manager or the parent node still sends on sq.
bool send_queue_in_use(vxlgrtnw_ctx_t *map, const fipc_sq_t *sq) {
  if (sq == vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw || sq == vxlcrtnw_gl_ctx.rc_sq_vxlcrtnw) return true;
  for (vxlgrtnw_destaddr_type_t t : {VXLGRTNW_DESTADDR_TYPE_DPU_PHY, VXLGRTNW_DESTADDR_TYPE_RDBMS,
                                     VXLGRTNW_DESTADDR_TYPE_DPU_LOG})
    if (vxlgrtnw_find_by_queue(map, sq, t, nullptr)) return true;
  return false;
}

bool alloc_conn(vxlcrtnw_conn_info_t **conn, vxlgrtnw_destaddr_t **dest) {
  *conn = static_cast<vxlcrtnw_conn_info_t *>(vxlmrtm_calloc(1, sizeof(vxlcrtnw_conn_info_t)));
  *dest = static_cast<vxlgrtnw_destaddr_t *>(vxlmrtm_calloc(1, sizeof(vxlgrtnw_destaddr_t)));
  if (*conn != nullptr && *dest != nullptr) return true;
  vxlmrtm_free(*conn);
  vxlmrtm_free(*dest);
  *conn = nullptr;
  *dest = nullptr;
  return false;
}

// Files conn under dest in the map; on failure both are freed.
void file_conn(vxlgrtnw_ctx_t *map, vxlgrtnw_destaddr_t *dest, vxlcrtnw_conn_info_t *conn) {
  if (vxlgrtnw_add_destaddr_to_nw(map, dest, conn) != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Connection record could not be filed");
    vxlmrtm_free(conn);
    vxlmrtm_free(dest);
  }
}

// TRUE when a peer list entry can be filed; a refused one is logged.
bool peer_entry_ok(const vxloha_peer_nwname_t &e) {
  if (!vxlgrtnw_physical_id_ok(e.domain_id) || !vxlgrtnw_physical_id_ok(e.node_id)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Peer list entry for domain %d node %d refused: 65535 marks an unknown node",
                e.domain_id, e.node_id);
    return false;
  }
  if (e.logical_id > VXLGRTNW_NUM_VXL_DPUS) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Peer list entry for domain %d node %d refused: logical id %d is above %u",
                e.domain_id, e.node_id, e.logical_id, VXLGRTNW_NUM_VXL_DPUS);
    return false;
  }
  return true;
}

}  // namespace

// ---- Set-up and shut-down ----

boolean vxlcrtha_mgmtproxy_init(vxlon_level_t level) {
  auto *c = static_cast<vxlcrtha_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlcrtha_ctx_t)));
  if (c == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Cluster join context could not be allocated");
    return FALSE;
  }
  for (ub4 i = 0; i < VXLOHACF_EPS_PER_DOMAIN; i++) clear_child(c, i);
  vxlcrtha_msghdlr_t *h = c->handlers_vxlcrtha_ctx;
  h[VXLON_HA_CONN_TO_PARENT] = vxlcrtha_conn_to_parent_hdlr;
  h[VXLON_HA_CONN_TO_PEERS] = vxlcrtha_conn_to_peers_hdlr;
  h[VXLON_HA_PEER_NW_ACT] = vxlcrtha_peer_nw_act_hdlr;
  if (level == VXLON_LEVEL_DOMAIN) {
    h[VXLON_HA_CONN_TO_CHILD] = vxlcrtha_conn_to_child_hdlr;
    h[VXLON_HA_CONN_TO_PARENT_RC] = vxlcrtha_error_hdlr;
    h[VXLON_HA_DISCONN_FROM_PARENT] = vxlcrtha_disconn_from_parent_hdlr;
  } else {
    h[VXLON_HA_CONN_TO_PARENT_RC] = vxlcrtha_conn_to_parent_rc_hdlr;
    h[VXLON_HA_HEARTBEAT] = vxlcrtha_error_hdlr;
    h[VXLON_HA_CONN_TO_CHILD] = vxlcrtha_error_hdlr;
    h[VXLON_HA_DISCONN_FROM_PARENT] = vxlcrtha_error_hdlr;
  }
  vxlcrtha_mgmt_ctx = c;
  return TRUE;
}

vxlcrtha_ctx_t *vxlcrtha_get_ctx() {
  return vxlcrtha_mgmt_ctx;
}

void vxlcrtha_mgmtproxy_shutdown() {
  vxlcrtnw_t *n = &vxlcrtnw_gl_ctx;
  if (n->visk_sq_vxlcrtnw != nullptr) vxlcrtha_send_ack(VXLON_HA_SHUTDOWN, 0);
  if (n->ctx_vxlcrtnw != nullptr) {
    vxlcrtnw_sendq_drain();
    // Posted is not written: give the transport a bounded time to put the
    // last messages (the acknowledgement among them) on the wire.
    ub8 start = rt_platform_get_time_ns() / 1000;
    while (fipc_has_pending_sends(n->ctx_vxlcrtnw) &&
           rt_platform_get_time_ns() / 1000 - start < kShutdownFlushUsec)
      fipc_poll_all(n->ctx_vxlcrtnw, FIPC_DEFAULT_POLL_USEC, nullptr, FIPC_POLL_TYPE_SCQ);
  }
  // Whatever could not be posted is released before its queues go away.
  vxlcrtnw_sendq_purge(nullptr);
  if (n->ctx_vxlcrtnw != nullptr) {
    if (n->visk_sq_vxlcrtnw != nullptr) {
      fipc_sq_t *sq = n->visk_sq_vxlcrtnw;
      if (vxlcrtnw_gl_nwnm_tbl != nullptr) detach_send_queue(vxlcrtnw_gl_nwnm_tbl, sq);
      fipc_delete_sq(n->ctx_vxlcrtnw, sq);
    }
    // Queues whose connection broke are no longer the transport's to free.
    if (vxlcrtnw_gl_nwnm_tbl != nullptr)
      delete_filed_send_queues(vxlcrtnw_gl_nwnm_tbl, n->ctx_vxlcrtnw);
  }
  vxlcrtnw_set_visk_sq(n, nullptr);
  n->rc_sq_vxlcrtnw = nullptr;
  fipc_fini(n->ctx_vxlcrtnw);
  n->ctx_vxlcrtnw = nullptr;
  vxlmrtm_free(vxlcrtha_mgmt_ctx);
  vxlcrtha_mgmt_ctx = nullptr;
}

// ---- Bootstrap socket ----

int vxlcrtha_bootstrap_oob_init(ub2 port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error opening the socket");
    return -1;
  }
  struct sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)) != 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error binding the socket");
    close(fd);
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl | O_ASYNC | O_NONBLOCK) != 0)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error while making the oob socket async");
  return fd;
}

void vxlcrtha_bootstrap_oob_close(int fd) {
  if (fd >= 0) close(fd);
}

boolean vxlcrtha_bootstrap_oob_pending(const vxlcrtha_ctx_t *ctx, vxlon_level_t level) {
  if (ctx == nullptr) return FALSE;
  const ub1 s = ctx->domain_state_vxlcrtha_ctx;
  if (level == VXLON_LEVEL_DOMAIN && s == VXLCRTHA_RCVD_VISK_NN) return FALSE;
  if (s == (VXLCRTHA_RCVD_VISK_NN | VXLCRTHA_RCVD_RC_NN)) return FALSE;
  if ((s & VXLCRTHA_RCVD_CTP) != 0) return FALSE;
  return TRUE;
}

void vxlcrtha_bootstrap_oob_wait(int fd, vxlcrtha_ctx_t *ctx, vxlgrtnw_ctx_t *map,
                                 vxlon_level_t level) {
  if (!vxlcrtha_bootstrap_oob_pending(ctx, level)) return;
  vxlcrtha_bootstrap_oob_listen(fd, ctx, map, level);
}

void vxlcrtha_bootstrap_oob_listen(int fd, vxlcrtha_ctx_t *ctx, vxlgrtnw_ctx_t *map,
                                   vxlon_level_t level) {
  if (fd < 0 || fd >= FD_SETSIZE) return;
  fd_set rd;
  FD_ZERO(&rd);
  FD_SET(fd, &rd);
  struct timeval tv = {0, 0};
  int r = select(fd + 1, &rd, nullptr, nullptr, &tv);
  if (r < 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Select call failed");
    return;
  }
  if (r == 0 || !FD_ISSET(fd, &rd)) return;
  alignas(8) ub1 buf[80];
  struct sockaddr_in src;
  socklen_t srclen = sizeof(src);
  memset(&src, 0, sizeof(src));
  ssize_t got =
      recvfrom(fd, buf, kDatagramRead, 0, reinterpret_cast<struct sockaddr *>(&src), &srclen);
  if (got < 0) return;
  if (got != static_cast<ssize_t>(VXLOHA_BOOTSTRAP_DATAGRAM_SIZE)) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, src.sin_addr.s_addr,
                        "Received an invalid bootstrap message size (expected: %u, actual %zd)",
                        VXLOHA_BOOTSTRAP_DATAGRAM_SIZE, got);
    return;
  }
  vxlomsg_msghdr_t h;
  memcpy(&h, buf, sizeof(h));
  if (h.que_vxlomsg_msghdr != VXLOMSG_QUEUE_TYPES_CTRL ||
      h.typ_vxlomsg_msghdr != VXLOMSG_MSG_TYPES_HA) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, src.sin_addr.s_addr,
                        "Received an invalide bootstrap message (not a ctrl packet)");
    return;
  }
  // The event and the network name behind it must both lie in the datagram,
  // which leaves the header's own end as the only place for the event.
  if (h.data_vxlomsg_msghdr != VXLOMSG_HDR_SIZE) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, src.sin_addr.s_addr,
                        "Received a bootstrap message whose event (offset %llu) is not inside it",
                        static_cast<unsigned long long>(h.data_vxlomsg_msghdr));
    return;
  }
  auto *ev = reinterpret_cast<vxloha_HA_event_t *>(buf + VXLOMSG_HDR_SIZE);
  ub4 type = ev->event_type_vxloha_HA_event;
  boolean visk_known = (ctx->domain_state_vxlcrtha_ctx & VXLCRTHA_RCVD_VISK_NN) != 0;
  // The first CONN_TO_PARENT names the VISK; everything else must come from it.
  if (!(type == VXLON_HA_CONN_TO_PARENT && !visk_known) &&
      !vxlcrtha_command_source_ok(src.sin_addr.s_addr)) {
    char t[INET_ADDRSTRLEN];
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, src.sin_addr.s_addr,
                        "Bootstrap message (HA event %u) from %s refused: not the cluster manager",
                        type, addr_text(src.sin_addr.s_addr, t));
    return;
  }
  vxlglog_limit_set_source(src.sin_addr.s_addr);  // the handlers' lines are the sender's
  vxlcrtha_hdlr(ev, VXLOHA_BOOTSTRAP_DATAGRAM_SIZE - VXLOMSG_HDR_SIZE, &vxlcrtnw_gl_ctx, map,
                level);
  vxlglog_limit_set_source(0);
  if (!visk_known && (ctx->domain_state_vxlcrtha_ctx & VXLCRTHA_RCVD_VISK_NN) != 0)
    ctx->visk_src_addr_vxlcrtha_ctx = src.sin_addr.s_addr;
}

boolean vxlcrtha_command_source_ok(in_addr_t addr) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  if (c != nullptr && (c->domain_state_vxlcrtha_ctx & VXLCRTHA_RCVD_VISK_NN) != 0)
    return addr == c->visk_name_addr_vxlcrtha_ctx || addr == c->visk_src_addr_vxlcrtha_ctx ? TRUE
                                                                                           : FALSE;
  return (ntohl(addr) >> 24) == 127 ? TRUE : FALSE;
}

boolean vxlcrtha_is_command_type(ub4 msg_type) {
  return msg_type == VXLOMSG_MSG_TYPES_HA || msg_type == VXLOMSG_MSG_TYPES_SHUTDOWN ? TRUE : FALSE;
}

boolean vxlcrtha_is_shutdown(const void *frame, ub4 len) {
  if (len < VXLOMSG_HDR_SIZE) return FALSE;
  vxlomsg_msghdr_t h;
  memcpy(&h, frame, sizeof(h));
  if (h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_SHUTDOWN) return TRUE;
  // An HA message too short for its event is dropped on its way to the heartbeat actor.
  if (h.typ_vxlomsg_msghdr != VXLOMSG_MSG_TYPES_HA || len < VXLOMSG_HDR_SIZE + VXLOHA_EVENT_SIZE)
    return FALSE;
  return read_ub4(frame, VXLOMSG_HDR_SIZE) == VXLON_HA_SHUTDOWN ? TRUE : FALSE;
}

// ---- Events ----

int vxlcrtha_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx, vxlgrtnw_ctx_t *map,
                  vxlon_level_t level) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  if (c == nullptr || event == nullptr) return 0;
  if (len < VXLOHA_EVENT_SIZE) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                        "HA event of %u bytes dropped: shorter than %u bytes", len,
                        VXLOHA_EVENT_SIZE);
    return 0;
  }
  ub4 type = event->event_type_vxloha_HA_event;
  if (type >= VXLON_HA_MAX || c->handlers_vxlcrtha_ctx[type] == nullptr) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                        "Cannot handle HA event %d", static_cast<int>(type));
    return 0;
  }
  return c->handlers_vxlcrtha_ctx[type](event, len, nctx, map, level);
}

void vxlcrtha_event_handler(vxlgrtmb_message_t *m) {
  vxlmha_handoff_t h;
  memcpy(&h, reinterpret_cast<ub1 *>(m) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, sizeof(h));
  if (h.buf_vxlmha_handoff == nullptr) return;
  if (h.len_vxlmha_handoff < VXLOMSG_HDR_SIZE + VXLOHA_EVENT_SIZE) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                        "Handed-off HA message of %u bytes dropped: too short",
                        h.len_vxlmha_handoff);
  } else {
    auto *ev = reinterpret_cast<vxloha_HA_event_t *>(static_cast<ub1 *>(h.buf_vxlmha_handoff) +
                                                     VXLOMSG_HDR_SIZE);
    vxlcrtha_hdlr(ev, h.len_vxlmha_handoff - VXLOMSG_HDR_SIZE, &vxlcrtnw_gl_ctx,
                  vxlcrtnw_gl_nwnm_tbl, VXLON_LEVEL_ROOT);
  }
  // The buffer goes back to the HA command actor's pool.
  vxlcrtmb_send(&vxlcrtmb_ctx, vxlgrtmb_get_dbcore(vxlcrt_get_nw_dispatcher_core_id()),
                VXLGRTT_MBOX_SHM_FREE, sizeof(h.buf_vxlmha_handoff), &h.buf_vxlmha_handoff);
}

rt_error_t vxlcrtha_send_to_dbcore(const void *event, ub2 len) {
  return vxlcrtmb_send(&vxlcrtmb_ctx, vxlgrtmb_get_dbcore(vxlcrt_get_nw_dispatcher_core_id()),
                       VXLGRTT_MBOX_HA, len, const_cast<void *>(event));
}

rt_error_t vxlcrtha_request_hwinfo() {
  ub1 ev[VXLOHA_EVENT_SIZE] = {};
  ub4 type = VXLON_HA_REQ_HWINFO;
  memcpy(ev, &type, sizeof(type));
  return vxlcrtha_send_to_dbcore(ev, sizeof(ev));
}

void vxlcrtha_hw_info_handler(vxlgrtmb_message_t *m) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  if (c == nullptr) return;
  vxlgrthw_hwinfo_t hw;
  memcpy(&hw, reinterpret_cast<ub1 *>(m) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, sizeof(hw));
  c->nr_dbcores = hw.nr_cores;
  c->dmem_size = hw.dmem_size;
  c->dram_bw = hw.dram_bw;
  c->dbcore_clock_speed = hw.dbcore_clock_speed;
  c->dram_heap_size = hw.dram_heap_size;
  c->nw_heap_size = hw.nw_heap_size;
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP,
              "Hardware info: #cores: %hhu, DMEM: %u, DRAM bandwidth: %llu, clock: %llu, heap: "
              "%llx, NW heap: %llx",
              c->nr_dbcores, c->dmem_size, static_cast<unsigned long long>(c->dram_bw),
              static_cast<unsigned long long>(c->dbcore_clock_speed),
              static_cast<unsigned long long>(c->dram_heap_size),
              static_cast<unsigned long long>(c->nw_heap_size));
  // The preload actor polls the flag from its own core: the fields above go before it.
  __atomic_store_n(&c->hwinfo_received_vxlcrtha_ctx, TRUE, __ATOMIC_RELEASE);
}

boolean vxlcrtha_hwinfo_is_received() {
  const vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  return c != nullptr && __atomic_load_n(&c->hwinfo_received_vxlcrtha_ctx, __ATOMIC_ACQUIRE)
             ? TRUE
             : FALSE;
}

void vxlcrtha_bootstrap_done() {
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "Bootstrap Phase 1 done!");
  send_internal_event(VXLON_HA_CONN_ACTIVE, 0);
}

boolean vxlcrtha_send_ack(ub4 msg_type, ub8 gen_id) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Sending Ack for msgtype %d gen_id %llu!",
              static_cast<int>(msg_type), static_cast<unsigned long long>(gen_id));
  fipc_sq_t *sq = vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw;
  if (sq == nullptr) return FALSE;
  ub1 *msg;
  fipc_vec_t *vec =
      new_message(VXLOHA_ACK_MSG_SIZE, VXLOMSG_QUEUE_TYPES_CTRL, VXLOMSG_MSG_TYPES_HA, &msg);
  if (vec == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Acknowledgement could not be allocated");
    return FALSE;
  }
  vxloha_HA_event_t ev = {};
  ev.event_type_vxloha_HA_event = msg_type;
  ev.gen_id_vxloha_HA_event = gen_id;
  memcpy(msg + VXLOMSG_HDR_SIZE, &ev, sizeof(ev));
  return queue_join_message(sq, vec, vxlcrtha_ack_cb);
}

// ---- The join ----

int vxlcrtha_conn_to_parent_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                                 vxlgrtnw_ctx_t *map, vxlon_level_t level) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  if (event->event_type_vxloha_HA_event != VXLON_HA_CONN_TO_PARENT ||
      (c->domain_state_vxlcrtha_ctx & VXLCRTHA_RCVD_VISK_NN) != 0)
    return 0;
  if (len < VXLOHA_EVENT_PAYLOAD + sizeof(fipc_qname_t)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "CONN_TO_PARENT of %u bytes dropped: no network name", len);
    return 0;
  }
  vxlcrtnw_conn_info_t *conn;
  vxlgrtnw_destaddr_t *dest;
  if (!alloc_conn(&conn, &dest)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Not able to allocate memory for peerconn and destaddr");
    return -1;
  }
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "Received VISK network name. Joining cluster");
  fipc_qname_t visk = read_qname(event, VXLOHA_EVENT_PAYLOAD);
  fipc_sq_t *sq = nullptr;
  if (fipc_create_sq(nctx->ctx_vxlcrtnw, &sq, &visk, FIPC_QUEUE_ID_SETUP_CONNECTION) !=
      FIPC_RET_SUCC) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Failed to do a remote open\n");
    vxlmrtm_free(conn);
    vxlmrtm_free(dest);
    return -1;
  }
  vxlcrtnw_set_visk_sq(nctx, sq);
  conn->rname_vxlcrtnw_conn_info = visk;
  conn->rque_vxlcrtnw_conn_info = sq;
  conn->enabled_vxlcrtnw_conn_info = 1;
  vxlgrtnw_set_rdbms_destaddr(dest, 0, 0, 0);
  file_conn(map, dest, conn);
  c->gen_id_vxlcrtha_ctx = event->gen_id_vxloha_HA_event;
  c->visk_name_addr_vxlcrtha_ctx = visk.ipaddr_fipc_qname;
  c->domain_state_vxlcrtha_ctx |= VXLCRTHA_RCVD_VISK_NN;
  if (level != VXLON_LEVEL_DOMAIN) {
    vxlcrtha_respond_to_rc();
    return 1;
  }
  if (c->nr_children_expected == 0) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
                "No EPs configured. Sending network name to VISK");
    send_one_name(nullptr);
    c->domain_state_vxlcrtha_ctx |= VXLCRTHA_SENT_AGG_NN;
  } else if (c->nr_children_up == c->nr_children_expected) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
                "EPs nwname were received before VISK's nwname. Sending the aggregated nwname now");
    vxlcrtha_send_all_nwnames();
    c->domain_state_vxlcrtha_ctx |= VXLCRTHA_SENT_AGG_NN;
  } else {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Some EPs might not have joined. We can respond to visk after sometime");
  }
  vxlcrtha_bootstrap_done();
  return 1;
}

int vxlcrtha_conn_to_peers_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                                vxlgrtnw_ctx_t *map, vxlon_level_t) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  // Once the peers are known the bootstrap socket is no longer watched: a list taken before the
  // cluster manager's bootstrap would leave the node deaf to it, never advertised nor beating.
  if ((c->domain_state_vxlcrtha_ctx & VXLCRTHA_RCVD_VISK_NN) == 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Peer list (gen id %llu) refused: the cluster manager's bootstrap has not come yet",
                static_cast<unsigned long long>(event->gen_id_vxloha_HA_event));
    return 0;
  }
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "Bootstrap Phase 2: connecting to Peers");
  vxlcrtnw_sendq_drain();
  // Entries are read only as far as the message reaches.
  ub4 count = len >= VXLOHA_EVENT_PAYLOAD + 2 ? read_ub2(event, VXLOHA_EVENT_PAYLOAD) : 0;
  ub4 present = len >= VXLOHA_PEER_LIST_ENTRIES
                    ? (len - VXLOHA_PEER_LIST_ENTRIES) / sizeof(vxloha_peer_nwname_t)
                    : 0;
  if (count > present) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Peer list announces %u entries but holds %u; the rest are ignored", count,
                present);
    count = present;
  }
  boolean complete = TRUE;
  struct Moved {
    fipc_sq_t *sq;
    ub2 domain;
    ub2 node;
  };
  std::vector<Moved> moved;
  for (ub4 i = 0; i < count; i++) {
    vxloha_peer_nwname_t e;
    memcpy(&e, reinterpret_cast<ub1 *>(event) + VXLOHA_PEER_LIST_ENTRIES + i * sizeof(e),
           sizeof(e));
    e.vexalq.pad_fipc_qname = 0;
    if (!peer_entry_ok(e)) continue;
    vxlcrtnw_conn_info_t *conn;
    vxlgrtnw_destaddr_t *dest;
    if (!alloc_conn(&conn, &dest)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                  "Not able to allocate memory for peerconn and destaddr");
      complete = FALSE;
      break;
    }
    vxlgrtnw_set_dpu_phy_destaddr(dest, e.domain_id, e.node_id);
    vxlgrtnw_set_clid_from_destaddr(dest, e.logical_id);
    if (e.domain_id == vxlcrtnw_gl_domain && e.node_id == vxlcrtnw_gl_node) {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Sending logical id to dbCore");
      // Known before the peer list is acknowledged: a query the host sends once the cluster
      // is up must not find the node without its logical id (it would skip the tasks of
      // logical node 1 and still answer OK). The heartbeat actor's event then finds it set.
      vxlmrtnw_set_clid(e.logical_id);
      send_internal_event(VXLON_HA_CLID, e.logical_id);
    }
    fipc_sq_t *sq = nullptr;
    if (fipc_create_sq(nctx->ctx_vxlcrtnw, &sq, &e.vexalq, FIPC_QUEUE_ID_SETUP_CONNECTION) !=
        FIPC_RET_SUCC) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error while trying to open remote queue");
      vxlmrtm_free(conn);
      vxlmrtm_free(dest);
      continue;
    }
    ub1 *msg;
    fipc_vec_t *vec =
        new_message(VXLOHA_HELLO_MSG_SIZE, VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_HA, &msg);
    if (vec != nullptr) {
      memcpy(msg + VXLOMSG_HDR_SIZE, &vxlcrtnw_gl_domain, sizeof(ub2));
      memcpy(msg + VXLOMSG_HDR_SIZE + 2, &vxlcrtnw_gl_node, sizeof(ub2));
      queue_join_message(sq, vec, vxlcrtha_hello_cb);
    } else {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "hello failed");
    }
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "Connected to domain id %d, node id %d",
                e.domain_id, e.node_id);
    const vxlcrtnw_conn_info_t *old = vxlgrtnw_get_nwname(map, dest);
    fipc_sq_t *old_sq = old != nullptr ? old->rque_vxlcrtnw_conn_info : nullptr;
    if (old != nullptr) {
      vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP, "connection already exist for %d, %d",
                  e.domain_id, e.node_id);
      vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP, "Deleting and re-adding the connection");
    }
    conn->rname_vxlcrtnw_conn_info = e.vexalq;
    conn->rque_vxlcrtnw_conn_info = sq;
    conn->enabled_vxlcrtnw_conn_info = 1;
    file_conn(map, dest, conn);
    if (old_sq != nullptr && old_sq != sq) moved.push_back({old_sq, e.domain_id, e.node_id});
    vxlcrt_note_listed(e.domain_id, e.node_id, e.vexalq.ipaddr_fipc_qname);
  }
  // Listed at another address: the connection to the old one leads to no node now, and kept it
  // would hold its descriptor for the node's life, one more at each such listing. Looked at once
  // the whole list is filed, as a later entry may name a node at that address.
  for (size_t i = 0; i < moved.size(); i++) {
    const Moved m = moved[i];
    if (m.sq == nullptr || send_queue_in_use(map, m.sq)) continue;
    for (size_t j = i + 1; j < moved.size(); j++)
      if (moved[j].sq == m.sq) moved[j].sq = nullptr;
    char name[32];
    fipc_qname_print_buffer(&m.sq->qname_peer_fipc_sq, name);
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Domain %d node %d listed at another address: its connection to %s is closed",
                m.domain, m.node, name);
    vxlcrtnw_sendq_purge(m.sq);
    fipc_delete_sq(nctx->ctx_vxlcrtnw, m.sq);
  }
  if (complete) c->domain_state_vxlcrtha_ctx |= VXLCRTHA_RCVD_CTP;
  vxlcrtha_send_ack(VXLON_HA_ACK, event->gen_id_vxloha_HA_event);
  vxlcrtnw_bootstrap_done = TRUE;
  return 1;
}

// ---- Fence-off and disconnect ----

namespace {

// A node fenced off: no longer a child, its logical id unmapped, its traffic refused, its
// connection and its send queue gone (when this node holds one).
void fence_off_node(vxlcrtha_ctx_t *c, vxlgrtnw_ctx_t *map, vxlcrtnw_t *nctx,
                    vxlgrtnw_destaddr_t *dest, ub2 domain, const vxloha_pna_node_t &ent,
                    boolean id_ok) {
  if (domain == vxlcrtnw_gl_domain) {
    ub4 slot = ent.node_id % VXLOHACF_EPS_PER_DOMAIN;
    if ((c->children_up & (1u << slot)) != 0 &&
        c->children_vxlcrtha_ctx[slot].node == ent.node_id) {
      clear_child(c, slot);
      if (c->nr_children_up > 0) c->nr_children_up--;
    }
  }
  // The logical id goes only while it still names this node: a node without a record may
  // never have been given it here.
  ub2 mapped_domain;
  ub2 mapped_node;
  if (id_ok && vxlgrtnw_get_clid_map(ent.logical_id, &mapped_domain, &mapped_node) &&
      mapped_domain == domain && mapped_node == ent.node_id)
    vxlgrtnw_set_clid_map(ent.logical_id, VXLGRTNW_CLID_UNKNOWN, VXLGRTNW_CLID_UNKNOWN);
  vxlcrt_note_fenced(domain, ent.node_id);
  vxlcrtnw_conn_info_t *rec = vxlgrtnw_del_nwname(map, dest);
  if (rec != nullptr) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Deleting connection domain %d node %d", domain,
                ent.node_id);
    fipc_sq_t *sq = rec->rque_vxlcrtnw_conn_info;
    vxlmrtm_free(rec);
    if (sq != nullptr) {
      vxlcrtnw_sendq_purge(sq);
      detach_send_queue(map, sq);
      fipc_delete_sq(nctx->ctx_vxlcrtnw, sq);
    }
  }
}

}  // namespace

int vxlcrtha_peer_nw_act_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                              vxlgrtnw_ctx_t *map, vxlon_level_t) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP, "Received Fence OFF MSG");
  auto *dest = static_cast<vxlgrtnw_destaddr_t *>(vxlmrtm_calloc(1, sizeof(vxlgrtnw_destaddr_t)));
  auto *ids = static_cast<ub2 *>(vxlmrtm_calloc(VXLOHA_MAX_FENCE_IDS, sizeof(ub2)));
  if (dest == nullptr || ids == nullptr) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Destaddr allocation during fence off failed");
    vxlmrtm_free(dest);
    vxlmrtm_free(ids);
    return 0;
  }
  vxlcrtnw_sendq_drain();
  const ub1 *base = reinterpret_cast<const ub1 *>(event);
  ub4 num_domains = 0;
  ub4 action = 0;
  if (len >= VXLOHA_EVENT_PAYLOAD + sizeof(vxloha_peer_nw_act_t)) {
    num_domains = read_ub2(base, VXLOHA_EVENT_PAYLOAD);
    action = read_ub2(base, VXLOHA_EVENT_PAYLOAD + 2);
  }
  ub4 recorded = 0;
  ub4 dropped_ids = 0;
  ub4 pos = VXLOHA_EVENT_PAYLOAD + sizeof(vxloha_peer_nw_act_t);
  boolean truncated = FALSE;
  for (ub4 d = 0; d < num_domains && !truncated; d++) {
    if (pos + sizeof(vxloha_pna_pyld_t) > len) {
      truncated = TRUE;
      break;
    }
    vxloha_pna_pyld_t blk;
    memcpy(&blk, base + pos, sizeof(blk));
    pos += sizeof(blk);
    for (ub4 j = 0; j < blk.num_nodes_vxloha_pna_pyld; j++) {
      if (pos + sizeof(vxloha_pna_node_t) > len) {
        truncated = TRUE;
        break;
      }
      vxloha_pna_node_t ent;
      memcpy(&ent, base + pos, sizeof(ent));
      pos += sizeof(ent);
      if (blk.flag_vxloha_pna_pyld != VXLOHA_POS_LIST) {
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                    "Cannot handle anything other than VXLOHA_POS_LIST");
        continue;
      }
      ub2 domain = blk.domain_id_vxloha_pna_pyld;
      vxlgrtnw_set_dpu_phy_destaddr(dest, domain, ent.node_id);
      boolean id_ok = ent.logical_id <= VXLGRTNW_NUM_VXL_DPUS;
      if (!id_ok) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                    "Fence-off entry for domain %d node %d: logical id %d refused (above %u)",
                    domain, ent.node_id, ent.logical_id, VXLGRTNW_NUM_VXL_DPUS);
      } else if (recorded < VXLOHA_MAX_FENCE_IDS) {
        ids[recorded++] = ent.logical_id;
      } else {
        dropped_ids++;
      }
      vxlcrtnw_conn_info_t *conn = vxlgrtnw_get_nwname(map, dest);
      if (conn == nullptr)
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                    "connection info not present for domain %d, node %d", domain, ent.node_id);
      if (action == VXLOHA_PEER_NW_ACT_ENABLE || action == VXLOHA_PEER_NW_ACT_DISABLE) {
        if (conn == nullptr) continue;
        const bool enable = action == VXLOHA_PEER_NW_ACT_ENABLE;
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
                    enable ? "Enabling connection domain %d node %d"
                           : "Disabling connection domain %d node %d",
                    domain, ent.node_id);
        conn->enabled_vxlcrtnw_conn_info = enable ? 1 : 0;
      } else {
        // A node this one holds no connection to may still have greeted it: the fence holds
        // for its traffic all the same, or its stale rows reach a later query.
        fence_off_node(c, map, nctx, dest, domain, ent, id_ok);
      }
    }
  }
  if (truncated)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Fence-off message ends inside its list; the rest is ignored");
  if (dropped_ids > 0)
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Fence-off lists more than %u logical ids; %u not recorded", VXLOHA_MAX_FENCE_IDS,
                dropped_ids);
  vxlmrtm_free(dest);
  vxlcrtha_send_ack(VXLON_HA_ACK, event->gen_id_vxloha_HA_event);
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP, "Notifying HA about fenceoff request!");
  // The notice must fit what the worker side copies of an internal event.
  ub4 carried = recorded < VXLOHA_NOTICE_MAX_IDS ? recorded : VXLOHA_NOTICE_MAX_IDS;
  if (carried < recorded)
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Fence-off notice carries %u of %u logical ids", carried, recorded);
  ub4 notice_len = (VXLOHA_NOTICE_IDS_OFFSET + 2 * carried + 3) & ~3u;
  alignas(8) ub1 notice[VXLOHA_INTERNAL_EVENT_MAX] = {};
  ub4 type = VXLON_HA_PEER_NW_ACT;
  memcpy(notice, &type, sizeof(type));
  memcpy(notice + VXLOHA_EVENT_PAYLOAD, &carried, sizeof(carried));
  memcpy(notice + VXLOHA_NOTICE_IDS_OFFSET, ids, 2 * carried);
  vxlmrtm_free(ids);
  vxlcrtha_send_to_dbcore(notice, static_cast<ub2>(notice_len));
  return 1;
}

int vxlcrtha_disconn_from_parent_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                                      vxlgrtnw_ctx_t *, vxlon_level_t) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  ub1 s = c->domain_state_vxlcrtha_ctx;
  if (event->event_type_vxloha_HA_event == VXLON_HA_DISCONN_FROM_PARENT &&
      (s & VXLCRTHA_RCVD_VISK_NN) != 0 && (s & VXLCRTHA_RCVD_CTP) == 0 &&
      nctx->visk_sq_vxlcrtnw != nullptr && len >= VXLOHA_EVENT_PAYLOAD + sizeof(fipc_qname_t)) {
    in_addr_t addr = read_ub4(event, VXLOHA_EVENT_PAYLOAD);
    in_port_t port = read_ub2(event, VXLOHA_EVENT_PAYLOAD + 4);
    const fipc_qname_t *visk = &nctx->visk_sq_vxlcrtnw->qname_peer_fipc_sq;
    if (addr == visk->ipaddr_fipc_qname && port == visk->port_fipc_qname) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                  "Received VISK disconnect. Exiting cluster.");
      vxlcrtc_global_abort();
      return 1;
    }
    char a[INET_ADDRSTRLEN];
    char b[INET_ADDRSTRLEN];
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Received VISK disconnect. But network name mismatches - expected [%s:%u], "
                "received [%s:%u]",
                addr_text(visk->ipaddr_fipc_qname, a), ntohs(visk->port_fipc_qname),
                addr_text(addr, b), ntohs(port));
  }
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Discarding VISK disconnect. Domain state:%x",
              s);
  return 0;
}

// ---- Parent and child levels ----

int vxlcrtha_error_hdlr(vxloha_HA_event_t *, ub4, vxlcrtnw_t *, vxlgrtnw_ctx_t *, vxlon_level_t) {
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP, "Message can't be handled");
  return -1;
}

void vxlcrtha_respond_to_rc() {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  ub1 both = VXLCRTHA_RCVD_VISK_NN | VXLCRTHA_RCVD_RC_NN;
  if ((c->domain_state_vxlcrtha_ctx & both) != both || vxlcrtnw_gl_ctx.rc_sq_vxlcrtnw == nullptr)
    return;
  ub1 *msg;
  vxloha_nwprop_t *names;
  fipc_vec_t *vec = new_advertisement(1, 0, &msg, &names);
  if (vec == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Network name advertisement could not be allocated");
    return;
  }
  vxloha_nwprop_t p;
  fill_own_name(&p);
  memcpy(names, &p, sizeof(p));
  send_advertisement(vxlcrtnw_gl_ctx.rc_sq_vxlcrtnw, vec, 0, 1);
  vxlcrtha_bootstrap_done();
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Sent network name to RC");
}

int vxlcrtha_conn_to_parent_rc_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *nctx,
                                    vxlgrtnw_ctx_t *map, vxlon_level_t) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  if (event->event_type_vxloha_HA_event != VXLON_HA_CONN_TO_PARENT_RC ||
      (c->domain_state_vxlcrtha_ctx & VXLCRTHA_RCVD_RC_NN) != 0)
    return 1;
  if (len < VXLOHA_EVENT_PAYLOAD + sizeof(vxloha_parent_rc_nwname_adv_t)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "CONN_TO_PARENT_RC of %u bytes dropped: no network name", len);
    return 0;
  }
  vxloha_parent_rc_nwname_adv_t adv;
  memcpy(&adv, reinterpret_cast<ub1 *>(event) + VXLOHA_EVENT_PAYLOAD, sizeof(adv));
  adv.nwname_vxloha_parent_nwname_adv.pad_fipc_qname = 0;
  if (adv.domain_vxloha_parent_nwname_adv != vxlcrtnw_gl_domain) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Received network name of a different domain %d",
                adv.domain_vxloha_parent_nwname_adv);
    return 0;
  }
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
              "Received the nw name of the RC and doing a remote open");
  vxlcrtnw_conn_info_t *conn;
  vxlgrtnw_destaddr_t *dest;
  if (!alloc_conn(&conn, &dest)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Not able to allocate memory for network connection and destaddr for RC");
    return -1;
  }
  fipc_sq_t *sq = nullptr;
  if (fipc_create_sq(nctx->ctx_vxlcrtnw, &sq, &adv.nwname_vxloha_parent_nwname_adv,
                     FIPC_QUEUE_ID_SETUP_CONNECTION) != FIPC_RET_SUCC) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Failed to do a remote open.");
    vxlmrtm_free(conn);
    vxlmrtm_free(dest);
    return -1;
  }
  nctx->rc_sq_vxlcrtnw = sq;
  conn->rname_vxlcrtnw_conn_info = adv.nwname_vxloha_parent_nwname_adv;
  conn->rque_vxlcrtnw_conn_info = sq;
  conn->enabled_vxlcrtnw_conn_info = 1;
  vxlgrtnw_set_dpu_phy_destaddr(dest, adv.domain_vxloha_parent_nwname_adv,
                                adv.node_vxloha_parent_nwname_adv);
  file_conn(map, dest, conn);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Sending parent node ID %hu to dbCore",
              adv.node_vxloha_parent_nwname_adv);
  send_internal_event(VXLON_HA_PARENT_NODE_ID, adv.node_vxloha_parent_nwname_adv);
  c->domain_state_vxlcrtha_ctx |= VXLCRTHA_RCVD_RC_NN;
  vxlcrtha_respond_to_rc();
  return 1;
}

int vxlcrtha_conn_to_child_hdlr(vxloha_HA_event_t *event, ub4 len, vxlcrtnw_t *, vxlgrtnw_ctx_t *,
                                vxlon_level_t) {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  ub4 n = len >= VXLOHA_EVENT_PAYLOAD + 2 ? read_ub2(event, VXLOHA_EVENT_PAYLOAD) : 0;
  if (n != 1 || len < VXLOHA_ADV_HEAD_SIZE - VXLOMSG_HDR_SIZE + sizeof(vxloha_nwprop_t)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Child advertisement with %u names in %u bytes ignored", n, len);
    return 0;
  }
  vxloha_nwprop_t p;
  memcpy(&p, reinterpret_cast<ub1 *>(event) + VXLOHA_ADV_HEAD_SIZE - VXLOMSG_HDR_SIZE, sizeof(p));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Received network name of a child node");
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "node id is %d", p.node_id);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "domain_state is %x, children %x",
              c->domain_state_vxlcrtha_ctx, c->children_up);
  ub4 slot = p.node_id % VXLOHACF_EPS_PER_DOMAIN;
  boolean in_use = (c->children_up & (1u << slot)) != 0;
  boolean sent = (c->domain_state_vxlcrtha_ctx & VXLCRTHA_SENT_AGG_NN) != 0;
  if (sent && in_use) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Looks like this(%d) EP was already added or never got deleted", p.node_id);
    return 0;
  }
  if (in_use) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Node(%d) went down and came back up before we are connected to VISK", p.node_id);
    if (c->nr_children_up > 0) c->nr_children_up--;
    clear_child(c, slot);
  }
  vxlcrtha_child_entry_t *e = &c->children_vxlcrtha_ctx[slot];
  e->domain = p.domain_id;
  e->node = p.node_id;
  e->dbms_name = p.rdbmsq;
  e->dbms_name.pad_fipc_qname = 0;
  e->nr_cores = p.dbcores;
  e->dmem_sz = p.dmem_size;
  e->dram_bw = p.dram_bw;
  e->dbcore_clock_speed = p.dbcore_freq;
  e->dram_heap_size = p.dram_heap;
  e->nw_heap_size = p.nw_heap;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "new EP: domain = %hu, node = %hu", e->domain,
              e->node);
  c->children_up |= 1u << slot;
  c->nr_children_up++;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "New EP added to index %d",
              static_cast<int>(slot));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Children up %u, expected %u", c->nr_children_up,
              c->nr_children_expected);
  boolean visk = (c->domain_state_vxlcrtha_ctx & VXLCRTHA_RCVD_VISK_NN) != 0;
  if (c->nr_children_up == c->nr_children_expected) {
    if (visk && !sent) {
      vxlcrtha_send_all_nwnames();
      c->domain_state_vxlcrtha_ctx |= VXLCRTHA_SENT_AGG_NN;
    } else if (sent) {
      send_one_name(e);
    } else {
      vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                  "All EPs replied but VISK nwname or local hardware information is missing. Will "
                  "push the nwnames "
                  "later");
    }
  } else if (sent) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
                "Looks like a new node joined. Update EPs network name to VISK");
    send_one_name(e);
  }
  return 1;
}

void vxlcrtha_send_all_nwnames() {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  if (vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw == nullptr) return;
  ub2 n = static_cast<ub2>(1 + c->nr_children_up);
  ub1 *msg;
  vxloha_nwprop_t *names;
  fipc_vec_t *vec = new_advertisement(n, c->gen_id_vxlcrtha_ctx, &msg, &names);
  if (vec == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Network name advertisement could not be allocated");
    return;
  }
  vxloha_nwprop_t p;
  fill_own_name(&p);
  memcpy(&names[0], &p, sizeof(p));
  ub4 filled = 1;
  for (ub4 slot = 0; slot < VXLOHACF_EPS_PER_DOMAIN && filled < n; slot++) {
    if ((c->children_up & (1u << slot)) == 0) continue;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "filling up %d, index %d",
                static_cast<int>(filled), static_cast<int>(slot));
    fill_child_name(&p, &c->children_vxlcrtha_ctx[slot]);
    memcpy(&names[filled++], &p, sizeof(p));
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Sending node ID %hu to MANAGE to dbCore",
                c->children_vxlcrtha_ctx[slot].node);
    send_internal_event(VXLON_HA_EP_NODE_IDS, c->children_vxlcrtha_ctx[slot].node);
  }
  send_advertisement(vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw, vec, c->gen_id_vxlcrtha_ctx, n);
}

// ---- Completion callbacks ----

void vxlcrtha_ack_cb(fipc_ctx_t *, fipc_sq_t *, fipc_vec_t *vec, fipc_cookie_t, fipc_ret_t status) {
  if (status == FIPC_RET_SUCC)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
                "Ack sent to VISK to move ahead in state machine");
  else if (status != FIPC_RET_TERMINATE)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Received send error %u for vxlcrtha_ack_cb",
                static_cast<unsigned>(status));
  free_message(vec);
}

void vxlcrtha_nwname_adv_cb(fipc_ctx_t *, fipc_sq_t *, fipc_vec_t *vec, fipc_cookie_t,
                            fipc_ret_t status) {
  if (status == FIPC_RET_SUCC)
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "Network Name published to VISK");
  else if (status == FIPC_RET_TERMINATE)
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "NWName publish aborted - Terminate in progress");
  else
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Received send error %u for nwname adv",
                static_cast<unsigned>(status));
  free_message(vec);
}

void vxlcrtha_hello_cb(fipc_ctx_t *, fipc_sq_t *, fipc_vec_t *vec, fipc_cookie_t,
                       fipc_ret_t status) {
  if (status == FIPC_RET_SUCC)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "hello sent");
  else if (status != FIPC_RET_TERMINATE)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "hello failed");
  free_message(vec);
}

// ---- Losing the VISK before the join ----

void vxlcrtha_visk_lost_before_join() {
  vxlcrtha_ctx_t *c = vxlcrtha_mgmt_ctx;
  vxlcrtnw_t *n = &vxlcrtnw_gl_ctx;
  fipc_sq_t *sq = n->visk_sq_vxlcrtnw;
  if (c == nullptr || sq == nullptr) return;
  vxlgrtnw_ctx_t *map = vxlcrtnw_gl_nwnm_tbl;
  vxlgrtnw_destaddr_t visk;
  vxlgrtnw_set_rdbms_destaddr(&visk, 0, 0, 0);
  vxlmrtm_free(vxlgrtnw_del_nwname(map, &visk));
  if (map != nullptr) detach_send_queue(map, sq);
  vxlcrtnw_sendq_purge(sq);
  if (n->ctx_vxlcrtnw != nullptr) fipc_delete_sq(n->ctx_vxlcrtnw, sq);
  vxlcrtnw_set_visk_sq(n, nullptr);
  // As before the first datagram: the next CONN_TO_PARENT names the VISK afresh.
  c->domain_state_vxlcrtha_ctx &= static_cast<ub1>(~(VXLCRTHA_RCVD_VISK_NN | VXLCRTHA_SENT_AGG_NN));
  c->gen_id_vxlcrtha_ctx = 0;
  c->visk_name_addr_vxlcrtha_ctx = 0;
  c->visk_src_addr_vxlcrtha_ctx = 0;
}

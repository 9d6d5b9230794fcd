#include "control/network_send.h"

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "runtime/mailbox.h"
#include "runtime/network_services.h"
#include "runtime/scheduler.h"

namespace {

void write_header(void *nw_msg, ub4 type, ub4 que) {
  auto *hdr = static_cast<vxlomsg_msghdr_t *>(nw_msg);
  hdr->que_vxlomsg_msghdr = que;
  hdr->typ_vxlomsg_msghdr = type;
  hdr->data_vxlomsg_msghdr = VXLOMSG_HDR_SIZE;
}

bool total_len(ub4 len, ub4 *total) {
  if (len > UINT32_MAX - VXLOMSG_HDR_SIZE) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Network message of %u bytes is too large",
                len);
    return false;
  }
  *total = len + VXLOMSG_HDR_SIZE;
  return true;
}

// The control mailbox copies the record, so it may live on the stack.
rt_error_t post(ub1 category, void *rec, ub4 size) {
  vxlgrtt_msg_t m;
  m.payload_vxlgrtt_msg = rec;
  m.msg_vxlgrtt_msg = category;
  m.dest_vxlgrtt_msg = MBOX_A9;
  m.len_vxlgrtt_msg = size;
  return vxlmrtcm_send_to_control(&m);
}

}  // namespace

namespace {

rt_error_t snd_buf(ub4 size, bool clear, void **nw_msg, void **payload) {
  const vxlocot_size_t total = static_cast<vxlocot_size_t>(size) + VXLOMSG_HDR_SIZE;
  auto *buf = static_cast<ub1 *>(clear ? vxlmrtm_calloc_nw(1, total) : vxlmrtm_malloc_nw(total));
  *nw_msg = buf;
  *payload = buf == nullptr ? nullptr : buf + VXLOMSG_HDR_SIZE;
  return RT_OK;
}

}  // namespace

rt_error_t vxlmrtnw_get_snd_buf(ub4 size, void **nw_msg, void **payload) {
  return snd_buf(size, true, nw_msg, payload);
}

rt_error_t vxlmrtnw_get_uncleared_snd_buf(ub4 size, void **nw_msg, void **payload) {
  return snd_buf(size, false, nw_msg, payload);
}

rt_error_t vxlmrtnw_fill_ucst(const vxlgrtnw_destaddr_t *dest, void *nw_msg, ub4 len,
                              vxlgrtnw_ucst_t *rec) {
  memset(rec, 0, sizeof(*rec));
  const auto &val = dest->vxlgrtnw_destaddr_val;
  switch (dest->type_vxlgrtnw_destaddr) {
    case VXLGRTNW_DESTADDR_TYPE_DPU_PHY:
      rec->id_vxlgrtnw_ucst = val.phy_vxlgrtnw_destaddr.domain_vxlgrtnw_destaddr;
      rec->inst_id_vxlgrtnw_ucst = val.phy_vxlgrtnw_destaddr.node_vxlgrtnw_destaddr;
      break;
    case VXLGRTNW_DESTADDR_TYPE_RDBMS:
      rec->id_vxlgrtnw_ucst = val.rdbms_vxlgrtnw_destaddr.fg_vxlgrtnw_destaddr;
      rec->inst_id_vxlgrtnw_ucst = val.rdbms_vxlgrtnw_destaddr.inst_vxlgrtnw_destaddr;
      rec->frag_id_vxlgrtnw_ucst = val.rdbms_vxlgrtnw_destaddr.frag_vxlgrtnw_destaddr;
      rec->listener_vxlgrtnw_ucst = val.rdbms_vxlgrtnw_destaddr.listener_vxlgrtnw_destaddr;
      break;
    case VXLGRTNW_DESTADDR_TYPE_DPU_LOG:
      rec->id_vxlgrtnw_ucst = val.dpu_logical_vxlgrtnw_destaddr;
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Unknown destination address type: %d",
                  static_cast<int>(dest->type_vxlgrtnw_destaddr));
      return RT_ERR_UNKNOWN;
  }
  ub4 total;
  if (!total_len(len, &total)) return RT_ERR_BADPARAM;
  rec->pay_vxlgrtnw_ucst = nw_msg;
  rec->len_vxlgrtnw_ucst = total;
  rec->type_vxlgrtnw_ucst = dest->type_vxlgrtnw_destaddr;
  return RT_OK;
}

rt_error_t vxlmrtnw_send(vxlgrtnw_destaddr_t *dest, void *nw_msg, ub4 len, ub4 type, ub4 que) {
  if (dest == nullptr || nw_msg == nullptr) return RT_ERR_NULLPARAM;
  vxlgrtnw_ucst_t rec;
  rt_error_t rc = vxlmrtnw_fill_ucst(dest, nw_msg, len, &rec);
  if (rc != RT_OK) return rc;
  write_header(nw_msg, type, que);
  return post(VXLGRTT_MBOX_UCST, &rec, sizeof(rec));
}

rt_error_t vxlmrtnw_send_bcast(void *nw_msg, ub4 len, ub4 type, ub4 que, ub2 sdop) {
  if (nw_msg == nullptr) return RT_ERR_NULLPARAM;
  vxlgrtnw_bcst_t rec;
  memset(&rec, 0, sizeof(rec));
  if (!total_len(len, &rec.len_vxlgrtnw_bcst)) return RT_ERR_BADPARAM;
  write_header(nw_msg, type, que);
  rec.pay_vxlgrtnw_bcst = nw_msg;
  rec.numnodes_vxlgrtnw_bcst = sdop;
  return post(VXLGRTT_MBOX_BCST, &rec, sizeof(rec));
}

rt_error_t vxlmrtnw_open_conn(fipc_qname_t *nwname, vxlgrtnw_destaddr_t *dest, void *) {
  if (nwname == nullptr || dest == nullptr) return RT_ERR_NULLPARAM;
  vxlmrtnw_open_conn_params_t rec;
  memset(&rec, 0, sizeof(rec));
  rec.nwname_vxlmrtnw_conn_params = *nwname;
  vxlgrtnw_cpy_destaddr(&rec.destaddr_vxlmrtnw_conn_params, dest);
  return post(VXLGRTT_MBOX_OPEN_CONN, &rec, sizeof(rec));
}

rt_error_t vxlmrtnw_release_conn(const vxlgrtnw_destaddr_t *dest) {
  if (dest == nullptr) return RT_ERR_NULLPARAM;
  vxlmrtnw_open_conn_params_t rec;
  memset(&rec, 0, sizeof(rec));
  vxlgrtnw_cpy_destaddr(&rec.destaddr_vxlmrtnw_conn_params, dest);
  return post(VXLGRTT_MBOX_RELEASE_CONN, &rec, sizeof(rec));
}

namespace {

// The destinations workers gave up (vxlmrtnw_lose_host_answers), in fixed slots: the request
// must not need the heap it reports out. A slot is free, being written, or ready for the
// control thread, which frees it.
enum : ub4 { kSlotFree, kSlotWriting, kSlotReady };
struct LostHost {
  std::atomic<ub4> state{kSlotFree};
  vxlgrtnw_destaddr_t dest;
};
constexpr ub4 kLostHosts = 64;
LostHost lost_hosts[kLostHosts];

}  // namespace

void vxlmrtnw_lose_host_answers(const vxlgrtnw_destaddr_t *dest) {
  for (;;) {
    for (LostHost &s : lost_hosts) {
      ub4 want = kSlotFree;
      if (!s.state.compare_exchange_strong(want, kSlotWriting, std::memory_order_acquire)) continue;
      s.dest = *dest;
      s.state.store(kSlotReady, std::memory_order_release);
      vxlgrt_wake_control();
      return;
    }
    // Every slot waits for the control thread, which serves them without allocating; once it
    // has left its loop nobody serves them, and the node's stop ends every connection.
    if (vxlcrtc_is_aborted()) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                  "A host's answer connection to reset is dropped: the control thread has stopped");
      return;
    }
    vxlgrt_wake_control();
    sched_yield();
  }
}

bool vxlmrtnw_take_lost_host(vxlgrtnw_destaddr_t *dest) {
  for (LostHost &s : lost_hosts) {
    if (s.state.load(std::memory_order_acquire) != kSlotReady) continue;
    *dest = s.dest;
    s.state.store(kSlotFree, std::memory_order_release);
    return true;
  }
  return false;
}

void *vxlmrtnw_strip_snd_buf_nwhdr(void *nw_msg) {
  return static_cast<ub1 *>(nw_msg) + VXLOMSG_HDR_SIZE;
}

rt_error_t vxlmrtnw_dpu_bcast_send(void *msg, ub4 len, ub4 type, ub4 que, ub2 sdop) {
  rt_error_t first = RT_OK;
  const vxlmrtnw_clid_t self = vxlmrtnw_get_clid();
  for (ub4 clid = 1; clid <= sdop; ++clid) {
    if (clid == self) continue;
    void *nw_msg;
    void *payload;
    vxlmrtnw_get_snd_buf(len, &nw_msg, &payload);
    rt_error_t rc = RT_ERR_MEM_ALLOCATION;
    if (payload != nullptr) {
      if (len > 0) memcpy(payload, msg, len);
      vxlgrtnw_destaddr_t dest;
      vxlgrtnw_set_dpu_log_destaddr(&dest, static_cast<ub2>(clid));
      rc = vxlmrtnw_send(&dest, nw_msg, len, type, que);
      if (rc != RT_OK) vxlmrtm_free_nw(nw_msg);
    }
    if (rc != RT_OK && first == RT_OK) first = rc;
  }
  if (msg != nullptr) vxlmrtm_free_nw(msg);
  return first;
}

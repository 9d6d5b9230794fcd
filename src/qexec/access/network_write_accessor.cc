#include "qexec/access/network_write_accessor.h"

#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/chunks/chunk_builders.h"
#include "colstore/chunks/load_protocol.h"
#include "control/control_thread.h"
#include "control/network_send.h"
#include "qexec/query/query_data_header.h"
#include "runtime/message_header.h"
#include "runtime/network_services.h"

namespace {

inline vxlmqxra2_write_t *as_write(vxlmqxra2_t *ra) {
  return reinterpret_cast<vxlmqxra2_write_t *>(ra);
}

int refuse(const char *what) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Network write accessor refused: %s", what);
  return RT_ERR_BADPARAM;
}

void send_error(vxlmqxra2_t *ra, int error, const char *what, ub4 relid, vxlocot_pid_t pid) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Network write accessor %p: %s (relation %u, partition %llu)",
              static_cast<void *>(ra), what, relid, static_cast<unsigned long long>(pid));
  vxlmqxrm2_set_error(ra->ctx_vxlmqxra2, error);
}

// The control thread drops what it cannot route; a logical node without a known address is
// found here, before the hand-off, so that the loss is an error of the query.
bool node_known(ub2 clid) {
  ub2 domain = 0, node = 0;
  return vxlgrtnw_get_clid_map(clid, &domain, &node) != FALSE;
}

}  // namespace

const char *vxlmqx_nw_destination_refusal(vxloqc_destination_flag op_dest, ub2 sdop,
                                          const vxlgrtnw_destaddr_t *rdbms_destaddr,
                                          ub4 nbuf_size) {
  if (sdop == 0) return "a destination count (sdop) of 0";
  if (op_dest != VXLOQC_DEST_RDBMS && op_dest != VXLOQC_DEST_VEXAL_UCAST &&
      op_dest != VXLOQC_DEST_VEXAL_BCAST)
    return "no network destination kind";
  if (op_dest == VXLOQC_DEST_RDBMS &&
      (rdbms_destaddr == nullptr ||
       rdbms_destaddr->type_vxlgrtnw_destaddr != VXLGRTNW_DESTADDR_TYPE_RDBMS))
    return "results for the host without a host address";
  // The send layer refuses a unicast longer than its maximum, network header included.
  if (nbuf_size <= VXLMQXRA2_NW_HEADER_SIZE ||
      nbuf_size > VXLCRT_MAX_UNICAST_LEN - VXLOMSG_HDR_SIZE)
    return "a packet size outside what the headers and the send layer allow";
  return nullptr;
}

int vxlmqxra2_write_nw_setup(vxlmqxra2_t *ra, vxlocot_oid_t relid, vxloqc_destination_flag op_dest,
                             ub2 sdop, const vxloqc_sdop_t *dest_map,
                             const vxlgrtnw_destaddr_t *rdbms_destaddr, ub4 nbuf_size) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_WRITE)
    return refuse("not a WRITE accessor");
  if (const char *why = vxlmqx_nw_destination_refusal(op_dest, sdop, rdbms_destaddr, nbuf_size))
    return refuse(why);
  vxlmqxra2_write_t *w = as_write(ra);
  w->nw_ra_vxlmqxra2_write = 1;
  w->relid_vxlmqxra2_write = relid;
  w->op_dest_type_vxlmqxra2_write = op_dest;
  w->sdop_vxlmqxra2_write = sdop;
  w->vxl_dest_map_vxlmqxra2_write = dest_map;
  w->has_rdbms_destaddr_vxlmqxra2_write = rdbms_destaddr != nullptr ? TRUE : FALSE;
  if (rdbms_destaddr != nullptr)
    vxlgrtnw_cpy_destaddr(&w->rdbms_destaddr_vxlmqxra2_write, rdbms_destaddr);
  w->nbuf_size_vxlmqxra2_write = nbuf_size;
  w->send_cnk_fp_vxlmqxra2_write = vxlmqxra2_nw_commit_cnk;
  return RT_OK;
}

int vxlmqxra2_nw_create(vxlmqxra2_t **ra, vxlmqxra2_ctx_t *ctx, ub4 n_rows, ub2 n_cols,
                        ub4 n_buffers, ub8 total_tile_size, vxlmrtms_t *allocator,
                        vxlocot_oid_t relid, vxloqc_destination_flag op_dest, ub2 sdop,
                        const vxloqc_sdop_t *dest_map, const vxlgrtnw_destaddr_t *rdbms_destaddr,
                        vxlmdl_rel *rel, const vxloqxq_rqid_t *rqid, ub8 rdbms_pid,
                        vxlocot_vbsize_t vb_size, ub4 nbuf_size) {
  *ra = nullptr;
  vxlmqxra2_t *w = nullptr;
  int rc = vxlmqxra2_write_create(&w, ctx, n_rows, n_cols, n_buffers, total_tile_size, allocator,
                                  rel, rdbms_pid, vb_size);
  if (rc != RT_OK) return rc;
  rc = vxlmqxra2_write_nw_setup(w, relid, op_dest, sdop, dest_map, rdbms_destaddr, nbuf_size);
  if (rc != RT_OK) {
    vxlmqxra2_write_destroy(w);
    return rc;
  }
  if (rqid != nullptr) vxloqxq_rqid_cpy(&as_write(w)->rqid_vxlmqxra2_write, rqid);
  *ra = w;
  return RT_OK;
}

int vxlmqx_nw_send_ncnk(vxlodl_ncnk *ncnk, ub4 nrows, vxlocot_oid_t relid, vxlocot_pid_t pid,
                        const vxloqxq_rqid_t *rqid, ub8 rdbms_pid, ub2 sdop,
                        vxloqc_destination_flag dest_type,
                        const vxlgrtnw_destaddr_t *rdbms_destaddr, ub4 bcast_msg_type,
                        const char **what) {
  *what = nullptr;
  void *pkt = nullptr, *payload = nullptr;
  ub4 pkt_len = 0;
  vxlmdl_get_nw_pckt(ncnk, nrows, &pkt, &payload, &pkt_len);
  // The addresses vxlmdl_get_nw_pckt read sit in the reserved bytes; the headers go over them.
  auto *qd = static_cast<vxloqxq_qdnhdr *>(payload);
  vxloqxq_qdnhdr_init(qd, rqid, rdbms_pid, relid, sdop, VXLOQXQ_QDMSG_DATA_PKT);
  ub1 *lh = static_cast<ub1 *>(payload) + VXLOQXQ_QDNHDR_SIZE;
  ub1 *cur = lh;
  vxlocot_size_t rem = sizeof(vxlodl_nhdr);
  if (vxlodl_nrhdr_create(&cur, &rem, relid, pid, FALSE) != OK_VXLOCOT_RET) {
    vxlmrtm_free_nw(pkt);
    *what = "the load header could not be written";
    return RT_ERR_UNKNOWN;
  }
  const ub4 pckt_sz = pkt_len - VXLOQXQ_QDNHDR_SIZE;
  memcpy(lh + offsetof(vxlodl_nhdr, pckt_sz_vxlodl_nhdr), &pckt_sz, sizeof(pckt_sz));

  rt_error_t rc;
  switch (dest_type) {
    case VXLOQC_DEST_VEXAL_BCAST: {
      for (ub4 n = 1; n <= sdop; n++) {
        if (!node_known(static_cast<ub2>(n))) {
          vxlmrtm_free_nw(pkt);
          *what = "a node of the broadcast has no known address: data packet not sent";
          return RT_ERR_ACCESS;
        }
      }
      rc = vxlmrtnw_send_bcast(pkt, pkt_len, bcast_msg_type, VXLOMSG_QUEUE_TYPES_DATA, sdop);
      break;
    }
    case VXLOQC_DEST_RDBMS: {
      if (rdbms_destaddr == nullptr) {
        vxlmrtm_free_nw(pkt);
        *what = "no host address: data packet not sent";
        return RT_ERR_ACCESS;
      }
      vxlgrtnw_destaddr_t dest;
      vxlgrtnw_cpy_destaddr(&dest, rdbms_destaddr);
      const auto &h = dest.vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr;
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Send data package [ptr=%p, len=%u]", pkt,
                  pkt_len);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "\tDestination: fg=%llu inst=%u",
                  static_cast<unsigned long long>(h.fg_vxlgrtnw_destaddr),
                  h.inst_vxlgrtnw_destaddr);
      rc = vxlmrtnw_send(&dest, pkt, pkt_len, VXLOMSG_MSG_TYPES_RESULTS, VXLOMSG_QUEUE_TYPES_DATA);
      break;
    }
    default: {
      const ub2 node = static_cast<ub2>(pid % sdop + 1);
      if (!node_known(node)) {
        vxlmrtm_free_nw(pkt);
        *what = "the partition's node has no known address: data packet not sent";
        return RT_ERR_ACCESS;
      }
      vxlgrtnw_destaddr_t dest;
      vxlgrtnw_set_dpu_log_destaddr(&dest, node);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Send data package [ptr=%p, len=%u]", pkt,
                  pkt_len);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "\tDestination: logical DPU=%u", node);
      rc = vxlmrtnw_send(&dest, pkt, pkt_len, VXLOMSG_MSG_TYPES_QUERY_DATA,
                         VXLOMSG_QUEUE_TYPES_DATA);
      break;
    }
  }
  if (rc != RT_OK) {
    // A refused post leaves the buffer with the caller.
    vxlmrtm_free_nw(pkt);
    *what = "the send layer refused the data packet";
  }
  return rc;
}

void vxlmqxra2_nw_commit_cnk(vxlmqxra2_t *ra, vxlodl_ncnk *ncnk, ub4 nrows, vxlocot_oid_t relid,
                             vxlocot_pid_t pid) {
  vxlmqxra2_write_t *w = as_write(ra);
  if (nrows == 0) {
    vxlmqxra2_nw_free_cnk(ncnk);
    return;
  }
  const char *what = nullptr;
  const int rc = vxlmqx_nw_send_ncnk(
      ncnk, nrows, relid, pid, &w->rqid_vxlmqxra2_write, w->rdbms_pid_vxlmqxra2_write,
      w->sdop_vxlmqxra2_write, w->op_dest_type_vxlmqxra2_write,
      w->has_rdbms_destaddr_vxlmqxra2_write ? &w->rdbms_destaddr_vxlmqxra2_write : nullptr,
      VXLOMSG_MSG_TYPES_QUERY_DATA, &what);
  if (rc != RT_OK) send_error(ra, rc, what, relid, pid);
}

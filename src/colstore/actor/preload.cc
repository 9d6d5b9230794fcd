#include "colstore/actor/preload.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/actor/data_layer_job_support.h"
#include "control/control_ha.h"
#include "control/send_queues.h"
#include "runtime/bootstrap.h"
#include "runtime/jobs.h"
#include "runtime/message_header.h"
#include "runtime/platform.h"
#include "runtime/scheduler.h"

namespace {

constexpr vxlocot_size_t kSlot = VXLODL_CONFIG_NPCKT_SZ;
constexpr vxlocot_size_t kUnreadable = static_cast<vxlocot_size_t>(-1);
constexpr vxlmrtsa_msgt_t kQueryDone = 0x03000009u;  // end of a query, from the data-layer actor
constexpr ub8 kQueryCmdSize = 112;
constexpr ub8 kQueryScn = 0xFFFFFFFFFFFFFFFEull;

// Packets handed to the data layer are used in place and never freed by it:
// they are chained here (the link in a 16-byte prefix) so that they stay
// reachable for the node's life, as do the list and the actor's state.
struct Retained {
  void *packets;
  vxlmdlpl_state *state;
};
Retained g_retained = {nullptr, nullptr};

// The preload actor, the sender of the packets it hands over.
vxlmrtsa_id_t g_self = VXLMRTSA_NULL_ACTOR;

vxlocot_ret_t refuse_preload(ub4 which, ub8 k, vxlocot_ret_t rc, const char *why) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
              "Preload binary %u refused (packet %llu): %s; the binary is skipped", which,
              static_cast<unsigned long long>(k), why);
  return rc;
}

void put_nwhdr(ub1 *pkt, ub4 que, ub4 typ) {
  vxlomsg_msghdr_t h = {que, typ, VXLOMSG_HDR_SIZE};
  memcpy(pkt, &h, sizeof(h));
}

// A zero-filled command packet of size bytes with its network header
// (COMMAND, LOAD); *body and *rem are the cursor behind the header.
ub1 *new_cmd_packet(vxlocot_size_t size, ub1 **body, vxlocot_size_t *rem) {
  ub1 *pkt = nullptr;
  if (vxlgdlpl_alloc_nwpckt(&pkt, size) != OK_VXLOCOT_RET) return nullptr;
  put_nwhdr(pkt, VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_LOAD);
  *body = pkt + VXLOMSG_HDR_SIZE;
  *rem = size - VXLOMSG_HDR_SIZE;
  return pkt;
}

vxlocot_ret_t send_cmd(ub1 *pkt, vxlocot_size_t size, vxlocot_ret_t written, const char *what) {
  if (pkt == nullptr || written != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Preload: %s packet cannot be built", what);
    return pkt == nullptr ? FNOMEM_VXLOCOT_RET : written;
  }
  return vxlgdlpl_send_nwmsg(VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_LOAD, pkt, size);
}

vxlocot_ret_t send_ldstart(vxlocot_oid_t oid, vxlodl_pool pool) {
  constexpr vxlocot_size_t kSize = 128;
  ub1 *body = nullptr;
  vxlocot_size_t rem = 0;
  ub1 *pkt = new_cmd_packet(kSize, &body, &rem);
  vxlocot_ret_t rc =
      pkt == nullptr ? FNOMEM_VXLOCOT_RET
                     : vxlodl_cmd_ldbgn_create(&body, &rem, oid, pool, 0, 0, 0,
                                               initial_nomap_vxlodl_load_type, nullptr, nullptr);
  return send_cmd(pkt, kSize, rc, "LDBGN");
}

// Written with the command writer so that magic and version are set: the
// data layer refuses a command header without them.
vxlocot_ret_t send_ldend(vxlocot_oid_t oid) {
  constexpr vxlocot_size_t kSize = 56;
  ub1 *body = nullptr;
  vxlocot_size_t rem = 0;
  ub1 *pkt = new_cmd_packet(kSize, &body, &rem);
  vxlocot_ret_t rc =
      pkt == nullptr ? FNOMEM_VXLOCOT_RET : vxlodl_cmd_ldend_create(&body, &rem, oid, 0);
  return send_cmd(pkt, kSize, rc, "LDEND");
}

vxlocot_ret_t send_update_start(vxlocot_oid_t oid, vxlocot_txid_t txid, boolean direct_load) {
  constexpr vxlocot_size_t kSize = 88;
  ub1 *body = nullptr;
  vxlocot_size_t rem = 0;
  ub1 *pkt = new_cmd_packet(kSize, &body, &rem);
  vxlocot_ret_t rc = pkt == nullptr ? FNOMEM_VXLOCOT_RET
                                    : vxlodl_cmd_update_bgn_create(&body, &rem, oid, txid, 0, 0, 0,
                                                                   nullptr, direct_load);
  return send_cmd(pkt, kSize, rc, direct_load ? "UPDATE_BGN" : "INSERT_BGN");
}

// The data-layer actor, or the null actor before the data layer exists.
vxlmrtsa_id_t data_layer_actor() {
  const vxlmdl_ctx *dl = vxlmdl_ctx_get();
  if (dl == nullptr) return VXLMRTSA_NULL_ACTOR;
  return dl->dla_vxlmdl_ctx;
}

// A command packet with the message that hands it to the data layer, both made before they are
// needed: handing it over then takes no memory. NULL when either cannot be made.
vxlmrtsa_msg_t *ready_cmd(ub1 *pkt, vxlocot_size_t size, vxlocot_ret_t written) {
  if (pkt == nullptr || written != OK_VXLOCOT_RET) return nullptr;
  vxlmrtsa_msg_t *m = nullptr;
  if (vxlmrtsa_msg_create(&m, VXLMRT_MSG_TYPES_NW, pkt + VXLOMSG_HDR_SIZE, nullptr, nullptr) !=
      OK_VXLOCOT_RET)
    return nullptr;
  m->len_vxlmrtsa_msg = static_cast<ub4>(size - VXLOMSG_HDR_SIZE);
  return m;
}

// Hands a ready command over as vxlgdlpl_send_nwmsg hands a packet; the message is used up.
vxlocot_ret_t hand_ready(vxlmrtsa_msg_t *m) {
  const vxlmrtsa_id_t dest = data_layer_actor();
  vxlocot_ret_t rc =
      dest == VXLMRTSA_NULL_ACTOR ? ENEXIST_VXLOCOT_RET : vxlmrtsa_msg_send_nocopy(g_self, dest, m);
  if (rc != OK_VXLOCOT_RET) vxlmrtsa_msg_destroy(m);
  return rc;
}

vxlmrtsa_msg_t *ready_update_end(vxlocot_oid_t oid, vxlocot_txid_t txid) {
  constexpr vxlocot_size_t kSize = 64;
  ub1 *body = nullptr;
  vxlocot_size_t rem = 0;
  ub1 *pkt = new_cmd_packet(kSize, &body, &rem);
  vxlocot_ret_t rc =
      pkt == nullptr ? FNOMEM_VXLOCOT_RET : vxlodl_cmd_update_end_create(&body, &rem, oid, 0, txid);
  return ready_cmd(pkt, kSize, rc);
}

// A commit; *status is where an abort is written when the transaction must not store anything.
vxlmrtsa_msg_t *ready_end_trans(vxlocot_txid_t txid, vxlocot_scn_t scn, ub1 **status) {
  constexpr vxlocot_size_t kSize = 80;
  ub1 *body = nullptr;
  vxlocot_size_t rem = 0;
  ub1 *pkt = new_cmd_packet(kSize, &body, &rem);
  vxlocot_ret_t rc = pkt == nullptr ? FNOMEM_VXLOCOT_RET
                                    : vxlodl_cmd_endtrans_create(&body, &rem, 0, txid, scn,
                                                                 committed_vxlodl_trans_status);
  if (pkt != nullptr)
    *status =
        pkt + VXLOMSG_HDR_SIZE + offsetof(vxlodl_cmd_endtrans, is_aborted_vxlodl_cmd_endtrans);
  return ready_cmd(pkt, kSize, rc);
}

// UPDATE_SYNC has no body and no writer: the header writer (magic and version
// set), then the command type.
vxlocot_ret_t send_update_sync(vxlocot_oid_t oid) {
  constexpr vxlocot_size_t kSize = 88;
  ub1 *body = nullptr;
  vxlocot_size_t rem = 0;
  ub1 *pkt = new_cmd_packet(kSize, &body, &rem);
  vxlocot_ret_t rc = pkt == nullptr
                         ? FNOMEM_VXLOCOT_RET
                         : vxlodl_nhdr_create(&body, &rem, CMD_VXLODL_NMSGT, oid, 0, FALSE);
  if (rc == OK_VXLOCOT_RET) {
    const ub4 cmdt = UPDATE_SYNC_VXLODL_CMDT;
    memcpy(pkt + VXLOMSG_HDR_SIZE + offsetof(vxlodl_cmd, type_vxlodl_cmd), &cmdt, sizeof(cmdt));
  }
  return send_cmd(pkt, kSize, rc, "UPDATE_SYNC");
}

// Sends the checked binary's packets in order; *k is the packet that could not be sent.
vxlocot_ret_t send_packets(const vxlgdlpl_table_t *table, const vxlgdlpl_bin_desc *d, ub8 *k_out) {
  const vxlocot_size_t s = table->size_vxlgdlpl_table;
  const int n_chunks = static_cast<int>(s / kSlot);
  for (ub8 k = 0; k < d->n_packets_vxlgdlpl_bin_desc; k++) {
    if (k % 100 == 0) {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                  "Submitted chunks %d of %d for relation (oid=%u)", static_cast<int>(k), n_chunks,
                  d->oid_vxlgdlpl_bin_desc);
    }
    const vxlocot_size_t off = k * kSlot;
    const vxlocot_size_t len = s - off < kSlot ? s - off : kSlot;
    vxlocot_ret_t rc = vxlgdlpl_send_nwmsg(VXLOMSG_QUEUE_TYPES_DATA, VXLOMSG_MSG_TYPES_LOAD,
                                           table->bin_vxlgdlpl_table + off, len);
    if (rc != OK_VXLOCOT_RET) {
      *k_out = k;
      return rc;
    }
  }
  return OK_VXLOCOT_RET;
}

void log_waiting(vxlocot_oid_t oid) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
              "All chunks for relation (oid=%u) submitted, waiting for notification", oid);
}

// Replays a data binary; FALSE when nothing was sent (the binary was refused).
boolean load_table(vxlgdlpl_table_t *table, ub4 which) {
  printf("Read table binary at %p of size=%llu\n", static_cast<void *>(table->bin_vxlgdlpl_table),
         static_cast<unsigned long long>(table->size_vxlgdlpl_table));
  fflush(stdout);
  vxlgdlpl_bin_desc d;
  if (vxlgdlpl_check_binary(table->bin_vxlgdlpl_table, table->size_vxlgdlpl_table, which, &d) !=
      OK_VXLOCOT_RET) {
    return FALSE;
  }
  vxlodl_pool pool;
  if (d.type_vxlgdlpl_bin_desc == REL_VXLODL_NMSGT) {
    pool = SNAPSHOT_VXLODL_POOL;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Load snapshot-pool table binary.");
  } else {
    pool = TRANS_VXLODL_POOL;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Load transaction-pool table binary.");
  }
  const vxlocot_oid_t oid = d.oid_vxlgdlpl_bin_desc;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Load relation (oid=%u) with n_chunks=%d", oid,
              static_cast<int>(table->size_vxlgdlpl_table / kSlot));
  // Made before the load begins, so that failing it needs no memory: a load that lost a packet
  // or its end is failed whole, never published with what arrived.
  vxlmrtsa_msg_t *fail = nullptr;
  if (vxlmrtsa_msg_create(&fail, LDFAIL_VXLMDL_MSGT, nullptr, nullptr, nullptr) != OK_VXLOCOT_RET) {
    refuse_preload(which, 0, FNOMEM_VXLOCOT_RET, "out of memory");
    return FALSE;
  }
  fail->tag_vxlmrtsa_msg = oid;
  if (send_ldstart(oid, pool) != OK_VXLOCOT_RET) {
    vxlmrtsa_msg_destroy(fail);
    return FALSE;
  }
  // Once begun, a load is always ended, whole or failed, so that the data layer answers it.
  ub8 k = d.n_packets_vxlgdlpl_bin_desc;
  vxlocot_ret_t rc = send_packets(table, &d, &k);
  if (rc == OK_VXLOCOT_RET) rc = send_ldend(oid);
  if (rc == OK_VXLOCOT_RET) {
    vxlmrtsa_msg_destroy(fail);
    log_waiting(oid);
    return TRUE;
  }
  char what[40] = "its load end";
  if (k < d.n_packets_vxlgdlpl_bin_desc)
    snprintf(what, sizeof(what), "packet %llu", static_cast<unsigned long long>(k));
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
              "Preload binary %u: %s could not be handed to the data layer (status %d); the load "
              "of relation (oid=%u) fails",
              which, what, static_cast<int>(rc), oid);
  if (vxlmrtsa_msg_send_nocopy(g_self, data_layer_actor(), fail) != OK_VXLOCOT_RET) {
    // No data-layer actor to end it: nothing will be published nor answered, the next binary
    // goes on.
    vxlmrtsa_msg_destroy(fail);
    return FALSE;
  }
  log_waiting(oid);
  return TRUE;
}

// Replays an append (direct_load) or update binary; FALSE when nothing was sent.
boolean update_table(vxlgdlpl_table_t *table, ub4 which, boolean direct_load) {
  vxlgdlpl_bin_desc d;
  if (vxlgdlpl_check_binary(table->bin_vxlgdlpl_table, table->size_vxlgdlpl_table, which, &d) !=
      OK_VXLOCOT_RET) {
    return FALSE;
  }
  if (d.type_vxlgdlpl_bin_desc != VER_VXLODL_NMSGT) {
    refuse_preload(which, 0, FUNKNOWN_VXLOCOT_RET, "changes must start with a versioned packet");
    return FALSE;
  }
  const vxlocot_oid_t oid = d.oid_vxlgdlpl_bin_desc;
  const vxlocot_txid_t txid = d.txid_vxlgdlpl_bin_desc;
  const vxlocot_scn_t scn = d.scn_vxlgdlpl_bin_desc;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Append n_chunks=%d to relation (oid=%u)",
              static_cast<int>(table->size_vxlgdlpl_table / kSlot), oid);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Using SCN=%llu and txid=%lld",
              static_cast<unsigned long long>(scn), static_cast<long long>(txid));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Update start: oid=%u txid=%llu", oid,
              static_cast<unsigned long long>(txid));
  // An append's end and its transaction's end are made before it begins, so that ending it needs
  // no memory: one that lost a packet is ended as an aborted transaction, none of it stored.
  vxlmrtsa_msg_t *end = nullptr, *trans = nullptr;
  ub1 *status = nullptr;
  if (direct_load) {
    end = ready_update_end(oid, txid);
    trans = ready_end_trans(txid, scn, &status);
    if (end == nullptr || trans == nullptr) {
      vxlmrtsa_msg_destroy(end);
      vxlmrtsa_msg_destroy(trans);
      refuse_preload(which, 0, FNOMEM_VXLOCOT_RET, "out of memory");
      return FALSE;
    }
  }
  if (send_update_start(oid, txid, direct_load) != OK_VXLOCOT_RET) {
    vxlmrtsa_msg_destroy(end);
    vxlmrtsa_msg_destroy(trans);
    return FALSE;
  }
  ub8 k = 0;
  const vxlocot_ret_t sent = send_packets(table, &d, &k);
  if (sent != OK_VXLOCOT_RET)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Preload binary %u: packet %llu could not be handed to the data layer (status %d); "
                "%s of relation (oid=%u) %s",
                which, static_cast<unsigned long long>(k), static_cast<int>(sent),
                direct_load ? "the append" : "the changes", oid,
                direct_load ? "is aborted" : "lack it and the packets after it");
  if (direct_load) {
    if (sent != OK_VXLOCOT_RET) {
      const vxlodl_trans_status aborted = aborted_vxlodl_trans_status;
      memcpy(status, &aborted, sizeof(aborted));
    }
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Update end: oid=%u txid=%llu", oid,
                static_cast<unsigned long long>(txid));
    vxlocot_ret_t rc = hand_ready(end);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "End trans: scn=%lld txid=%lld",
                static_cast<long long>(scn), static_cast<long long>(txid));
    if (rc == OK_VXLOCOT_RET) {
      rc = hand_ready(trans);
    } else {
      vxlmrtsa_msg_destroy(trans);
    }
    if (rc != OK_VXLOCOT_RET) {
      // No data-layer actor to take them: nothing will be stored nor answered.
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                  "Preload binary %u: the append to relation (oid=%u) cannot be ended (status %d)",
                  which, oid, static_cast<int>(rc));
      return FALSE;
    }
  } else {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Update sync: oid=%u txid=%llu", oid,
                static_cast<unsigned long long>(txid));
    send_update_sync(oid);
  }
  log_waiting(oid);
  return TRUE;
}

// Replays the next binary that can be replayed (data, then append, then
// update binaries), counting refused ones as consumed. FALSE when none is left.
boolean replay_next(vxlmdlpl_state *st) {
  vxlgdlpl_info_t *info = st->info_vxlmdlpl_state;
  while (st->n_consumed_rel_vxlmdlpl_state < info->n_data_bin_vxlgdlpl_info) {
    ub4 i = st->n_consumed_rel_vxlmdlpl_state++;
    if (load_table(&info->data_bin_vxlgdlpl_info[i], i + 1)) return TRUE;
  }
  while (st->n_consumed_append_vxlmdlpl_state < info->n_append_bin_vxlgdlpl_info) {
    ub4 i = st->n_consumed_append_vxlmdlpl_state++;
    if (update_table(&info->append_bin_vxlgdlpl_info[i], i + 1, TRUE)) return TRUE;
  }
  while (st->n_consumed_update_vxlmdlpl_state < info->n_update_bin_vxlgdlpl_info) {
    ub4 i = st->n_consumed_update_vxlmdlpl_state++;
    if (update_table(&info->update_bin_vxlgdlpl_info[i], i + 1, FALSE)) return TRUE;
  }
  return FALSE;
}

// Logs, once each, that the data, append and update binaries are done: a
// counter at its total is moved past it.
void log_done(vxlmdlpl_state *st) {
  vxlgdlpl_info_t *info = st->info_vxlmdlpl_state;
  if (st->n_consumed_rel_vxlmdlpl_state == info->n_data_bin_vxlgdlpl_info) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Data Layer Preload is done with loading %d relations",
                static_cast<int>(info->n_data_bin_vxlgdlpl_info));
    st->n_consumed_rel_vxlmdlpl_state++;
  }
  if (st->n_consumed_append_vxlmdlpl_state != 0 &&
      st->n_consumed_append_vxlmdlpl_state == info->n_append_bin_vxlgdlpl_info) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Data Layer Preload is done with loading %d append binaries",
                static_cast<int>(info->n_append_bin_vxlgdlpl_info));
    st->n_consumed_append_vxlmdlpl_state++;
  }
  if (st->n_consumed_update_vxlmdlpl_state != 0 &&
      st->n_consumed_update_vxlmdlpl_state == info->n_update_bin_vxlgdlpl_info) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Data Layer Preload is done with loading %d update binaries",
                static_cast<int>(info->n_update_bin_vxlgdlpl_info));
    st->n_consumed_update_vxlmdlpl_state++;
  }
}

void observe_all(vxlmrtsa_id_t self, boolean on) {
  const vxlmrtsa_id_t targets[] = {data_layer_actor(),
                                   vxlgrtnc_get_module_actor(VXLGRTB_MODULE_QX)};
  for (vxlmrtsa_id_t t : targets) {
    if (t == VXLMRTSA_NULL_ACTOR) continue;
    if (on) {
      vxlmrtsa_observe(self, t);
    } else {
      vxlmrtsa_unobserve(self, t);
    }
  }
}

// Moves on to the queries: a trigger to self, handled by the query behaviour.
void start_queries(vxlmrtsa_id_t self) {
  vxlmrtsa_msg_t trig;
  vxlmrtsa_msg_init(&trig, PLTRIGGER_VXLMDL_MSGT, nullptr, nullptr, nullptr);
  vxlmrtsa_msg_send(self, self, &trig);
}

void submit_query(vxlgdlpl_query_t *q, ub8 qid) {
  const vxlocot_size_t s = q->size_vxlgdlpl_query;
  printf("Read query binary at %p of size=%llu\n", static_cast<void *>(q->bin_vxlgdlpl_query),
         static_cast<unsigned long long>(s));
  fflush(stdout);
  if (q->bin_vxlgdlpl_query == nullptr || s == kUnreadable || s > UINT32_MAX) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Preload query %llu cannot be submitted",
                static_cast<unsigned long long>(qid));
    return;
  }
  ub1 *pkt = nullptr;
  if (vxlgdlpl_alloc_nwpckt(&pkt, s + VXLOMSG_HDR_SIZE + kQueryCmdSize) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Preload query %llu cannot be submitted",
                static_cast<unsigned long long>(qid));
    return;
  }
  put_nwhdr(pkt, VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_QUERY);
  ub1 *cmd = pkt + VXLOMSG_HDR_SIZE;
  const ub2 fr = 1;
  const ub4 excnt = 1, sz = static_cast<ub4>(s);
  const ub8 pid = 1, txid = 1;
  const sb8 off_qdag = static_cast<sb8>(kQueryCmdSize);
  memcpy(cmd + 0, &qid, sizeof(qid));
  memcpy(cmd + 8, &fr, sizeof(fr));
  memcpy(cmd + 12, &excnt, sizeof(excnt));
  memcpy(cmd + 16, &pid, sizeof(pid));
  memcpy(cmd + 24 + offsetof(vxlocot_jobid, scn), &kQueryScn, sizeof(kQueryScn));
  memcpy(cmd + 56, &txid, sizeof(txid));
  memcpy(cmd + 64, &sz, sizeof(sz));
  memcpy(cmd + 72, &off_qdag, sizeof(off_qdag));
  memcpy(cmd + kQueryCmdSize, q->bin_vxlgdlpl_query, s);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "[vxlvp utils] Send Message");
  vxlgdlpl_send_nwmsg(VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_QUERY, pkt,
                      s + VXLOMSG_HDR_SIZE + kQueryCmdSize);
}

vxlocot_ret_t finish_preload(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg) {
  observe_all(self, FALSE);
  vxlmrtsa_msg_destroy(msg);
  vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
}

// Says why a list gave no binary: the reader yields an empty list for a file
// it cannot open without saying so.
void log_empty_list(const char *file_name) {
  if (file_name == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Preload list file is not named");
  } else if (access(file_name, R_OK) != 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Preload list %s cannot be read: %s", file_name,
                strerror(errno));
  } else {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, "Preload list %s names no binary", file_name);
  }
}

bool ready_to_replay() {
  static bool waiting_logged = false;
  if (vxlmrtj_is_system_started_up() && vxlcrtha_hwinfo_is_received() &&
      __atomic_load_n(&vxlcrtnw_gl_ctx.visk_sq_vxlcrtnw, __ATOMIC_ACQUIRE) != nullptr) {
    return true;
  }
  if (!waiting_logged) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Preload waits for the node to start and join its cluster");
    waiting_logged = true;
  }
  return false;
}

}  // namespace

vxlocot_ret_t vxlgdlpl_check_binary(const ub1 *bin, vxlocot_size_t size, ub4 which,
                                    vxlgdlpl_bin_desc *desc) {
  *desc = vxlgdlpl_bin_desc{};
  if (bin == nullptr || size == kUnreadable) {
    return refuse_preload(which, 0, ENEXIST_VXLOCOT_RET, "the file could not be read");
  }
  const ub8 n = size == 0 ? 1 : (size + kSlot - 1) / kSlot;
  for (ub8 k = 0; k < n; k++) {
    const vxlocot_size_t off = k * kSlot;
    const vxlocot_size_t len = size - off < kSlot ? size - off : kSlot;
    if (len < VXLOMSG_HDR_SIZE + sizeof(vxlodl_nhdr)) {
      return refuse_preload(which, k, ERANGE_VXLOCOT_RET, "shorter than a load packet");
    }
    vxlomsg_msghdr_t nw;
    memcpy(&nw, bin + off, sizeof(nw));
    // Packets are used in place: the payload must sit at 16, 8-aligned.
    if (nw.data_vxlomsg_msghdr != VXLOMSG_HDR_SIZE) {
      return refuse_preload(which, k, ERANGE_VXLOCOT_RET, "payload offset is not 16");
    }
    const void *pkt = nullptr;
    vxlocot_size_t pkt_len = 0;
    if (vxlodl_nmsg_check(bin + off, len, &pkt, &pkt_len) != OK_VXLOCOT_RET) {
      return refuse_preload(which, k, FUNKNOWN_VXLOCOT_RET, "not a load network message");
    }
    if (vxlodl_npacket_check(pkt, pkt_len, nullptr, nullptr) != OK_VXLOCOT_RET) {
      return refuse_preload(which, k, FUNKNOWN_VXLOCOT_RET, "not a valid load packet");
    }
    vxlodl_nhdr h;
    memcpy(&h, pkt, sizeof(h));
    if (k == 0) {
      if (h.type_vxlodl_nhdr != REL_VXLODL_NMSGT && h.type_vxlodl_nhdr != VER_VXLODL_NMSGT) {
        return refuse_preload(which, k, FUNKNOWN_VXLOCOT_RET,
                              "the first packet is neither relation data nor versioned changes");
      }
      desc->type_vxlgdlpl_bin_desc = h.type_vxlodl_nhdr;
      desc->oid_vxlgdlpl_bin_desc = h.oid_vxlodl_nhdr;
      if (h.type_vxlodl_nhdr == VER_VXLODL_NMSGT) {
        // The check placed the first change-record buffer inside the packet.
        ub4 uu_off = 0;
        memcpy(
            &uu_off,
            static_cast<const ub1 *>(pkt) + offsetof(vxlodl_nvhdr, uu_vbs_off_ntrans_vxlodl_nvhdr),
            sizeof(uu_off));
        vxlodl_uu uu;
        memcpy(&uu, static_cast<const ub1 *>(pkt) + uu_off, sizeof(uu));
        desc->txid_vxlgdlpl_bin_desc = uu.txid_vxlodl_uu;
        desc->scn_vxlgdlpl_bin_desc = uu.scn_vxlodl_uu;
      }
    } else {
      if (h.type_vxlodl_nhdr == CMD_VXLODL_NMSGT) {
        return refuse_preload(which, k, FUNKNOWN_VXLOCOT_RET,
                              "a command among recorded data packets");
      }
      if (h.oid_vxlodl_nhdr != desc->oid_vxlgdlpl_bin_desc) {
        return refuse_preload(which, k, FUNKNOWN_VXLOCOT_RET, "a packet of another relation");
      }
    }
  }
  desc->n_packets_vxlgdlpl_bin_desc = n;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlgdlpl_alloc_nwpckt(ub1 **buf, vxlocot_size_t size) {
  constexpr vxlocot_size_t kPrefix = 16;
  *buf = nullptr;
  if (size > kUnreadable - kPrefix) return FNOMEM_VXLOCOT_RET;
  auto *p = static_cast<ub1 *>(vxlmrtm_calloc(1, size + kPrefix));
  if (p == nullptr) return FNOMEM_VXLOCOT_RET;
  memcpy(p, &g_retained.packets, sizeof(void *));
  g_retained.packets = p;
  *buf = p + kPrefix;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlgdlpl_send_nwmsg(ub4 que_type, ub4 msg_type, ub1 *payload,
                                  vxlocot_size_t payload_sz) {
  (void)que_type;
  (void)msg_type;
  if (payload == nullptr || payload_sz < VXLOMSG_HDR_SIZE || payload_sz > UINT32_MAX) {
    return ERANGE_VXLOCOT_RET;
  }
  vxlomsg_msghdr_t h;
  memcpy(&h, payload, sizeof(h));
  if (h.data_vxlomsg_msghdr < VXLOMSG_HDR_SIZE || h.data_vxlomsg_msghdr > payload_sz) {
    return ERANGE_VXLOCOT_RET;
  }
  vxlmrtsa_id_t dest = VXLMRTSA_NULL_ACTOR;
  if (h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_LOAD) {
    dest = data_layer_actor();
  } else if (h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_QUERY) {
    dest = vxlgrtnc_get_module_actor(VXLGRTB_MODULE_QX);
  }
  if (dest == VXLMRTSA_NULL_ACTOR) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Preload: no actor takes network messages of type %u", h.typ_vxlomsg_msghdr);
    return ENEXIST_VXLOCOT_RET;
  }
  // Delivered as the dispatcher delivers a received frame, with the length
  // that bounds every read of the packet, and no free function.
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, VXLMRT_MSG_TYPES_NW, payload + h.data_vxlomsg_msghdr, nullptr, nullptr);
  m.len_vxlmrtsa_msg = static_cast<ub4>(payload_sz - h.data_vxlomsg_msghdr);
  return vxlmrtsa_msg_send(g_self, dest, &m);
}

rt_error_t vxlmdlpl_start(void **ctx, vxlgrtb_params_t *params) {
  if (ctx == nullptr) return RT_ERR_UNKNOWN;
  *ctx = nullptr;
  if (params == nullptr || !params->preload_vxlgrtb_params) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Nothing to preload");
    return RT_OK;
  }
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
              "Preload file has been defined - startup preload actor");
  // A preload that cannot start is reported and the node runs without it.
  auto *c = static_cast<vxlmdlpl_ctx *>(vxlmrtm_calloc(1, sizeof(vxlmdlpl_ctx)));
  auto *pay = static_cast<vxlmdlpl_msg *>(vxlmrtm_calloc(1, sizeof(vxlmdlpl_msg)));
  const char *name = params->data_preload_file_vxlgrtb_params;
  if (pay != nullptr && name != nullptr) {
    pay->size_vxlmdlpl_msg = strlen(name);
    pay->file_name_vxlmdlpl_msg = static_cast<char *>(vxlmrtm_malloc(pay->size_vxlmdlpl_msg + 1));
    if (pay->file_name_vxlmdlpl_msg != nullptr) {
      memcpy(pay->file_name_vxlmdlpl_msg, name, pay->size_vxlmdlpl_msg + 1);
    }
  }
  // The replay feeds the data layer on running worker cores: without them
  // there is no one to replay to.
  bool ok =
      vxlmdl_ctx_get() != nullptr && vxlmrtsc_get_main_ctx() != nullptr &&
      rt_platform_get_num_cores() != 0 && c != nullptr && pay != nullptr &&
      (name == nullptr || pay->file_name_vxlmdlpl_msg != nullptr) &&
      vxlmrtsa_add(&c->preload_actor_vxlmdlpl_ctx, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                   VXLMRTSA_PRELOAD_ACTOR_TYPE, vxlmdlpl_act_dataload, nullptr) == OK_VXLOCOT_RET;
  if (ok) {
    vxlmrtsa_msg_t trig;
    vxlmrtsa_msg_init(&trig, PLTRIGGER_VXLMDL_MSGT, pay, nullptr, nullptr);
    ok = vxlmrtsa_msg_send(VXLMRTSA_INIT_ACTOR, c->preload_actor_vxlmdlpl_ctx, &trig) ==
         OK_VXLOCOT_RET;
    if (!ok) vxlmrtsa_kill(c->preload_actor_vxlmdlpl_ctx);
  }
  if (!ok) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Preload actor cannot be started");
    if (pay != nullptr) vxlmrtm_free(pay->file_name_vxlmdlpl_msg);
    vxlmrtm_free(pay);
    vxlmrtm_free(c);
    return RT_OK;
  }
  *ctx = c;
  return RT_OK;
}

rt_error_t vxlmdlpl_stop(void *ctx) {
  vxlmrtm_free(ctx);
  return RT_OK;
}

vxlocot_ret_t vxlmdlpl_act_dataload(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  g_self = self;
  auto *st = static_cast<vxlmdlpl_state *>(*args);
  switch (vxlmrtsa_msg_get_type(msg)) {
    case PLTRIGGER_VXLMDL_MSGT: {
      // Packets are handed over only once the node has started and is
      // connected to its cluster manager: the data layer answers the replayed
      // loads (no host name, fg 0, instance 0) to the cluster manager's
      // destination. Until then the trigger goes round again without holding
      // the core for long.
      if (!ready_to_replay()) {
        vxlmrtpt_nsleep(1000000);
        if (vxlmrtsa_msg_send_nocopy(self, self, msg) != OK_VXLOCOT_RET) {
          vxlmrtsa_msg_destroy(msg);
        }
        return OK_VXLOCOT_RET;
      }
      auto *pay = static_cast<vxlmdlpl_msg *>(vxlmrtsa_msg_get_pay(msg));
      char *file_name = pay != nullptr ? pay->file_name_vxlmdlpl_msg : nullptr;
      observe_all(self, TRUE);
      vxlgdlpl_info_t *info = file_name != nullptr
                                  ? vxlgdlpp_get_preload_info(file_name, &VXLMRTM_COMMON_CTX)
                                  : nullptr;
      st = static_cast<vxlmdlpl_state *>(vxlmrtm_calloc(1, sizeof(vxlmdlpl_state)));
      if (info == nullptr || st == nullptr) {
        if (file_name == nullptr) {
          log_empty_list(nullptr);
        } else {
          vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Preload list %s cannot be read: %s",
                      file_name, strerror(ENOMEM));
        }
        if (info != nullptr) vxlgdlpp_free_preload_info(info, &VXLMRTM_COMMON_CTX);
        vxlmrtm_free(st);
        if (pay != nullptr) vxlmrtm_free(file_name);
        vxlmrtm_free(pay);
        return finish_preload(self, msg);
      }
      st->info_vxlmdlpl_state = info;
      g_retained.state = st;
      *args = st;
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received %d query binaries",
                  static_cast<int>(info->n_queries_vxlgdlpl_info));
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received %d load binaries",
                  static_cast<int>(info->n_data_bin_vxlgdlpl_info));
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received %d append binaries",
                  static_cast<int>(info->n_append_bin_vxlgdlpl_info));
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received %d update binaries",
                  static_cast<int>(info->n_update_bin_vxlgdlpl_info));
      if (info->n_data_bin_vxlgdlpl_info == 0) log_empty_list(file_name);
      vxlmrtm_free(file_name);
      vxlmrtm_free(pay);
      vxlmrtsa_msg_destroy(msg);
      if (!replay_next(st)) {
        start_queries(self);
        vxlmrtsa_become(self, vxlmdlpl_act_query, st);
      }
      return OK_VXLOCOT_RET;
    }
    case LDDONE_VXLMDL_MSGT:
    case CRV_RDONE_VXLMDL_MSGT: {
      const bool sync = vxlmrtsa_msg_get_type(msg) == CRV_RDONE_VXLMDL_MSGT;
      vxlmrtsa_msg_destroy(msg);
      if (sync) {
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Sync done received");
      } else {
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Load Done received");
      }
      if (st == nullptr) return OK_VXLOCOT_RET;  // a notification before the list was read
      log_done(st);
      if (!replay_next(st)) {
        log_done(st);  // the binaries left were all refused
        start_queries(self);
        vxlmrtsa_become(self, vxlmdlpl_act_query, st);
      }
      return OK_VXLOCOT_RET;
    }
    // Queries the host runs meanwhile end with the same notification: not ours.
    case kQueryDone:
      vxlmrtsa_msg_destroy(msg);
      return OK_VXLOCOT_RET;
    default:
      VXL_UNREACHABLE();
  }
}

vxlocot_ret_t vxlmdlpl_act_query(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  g_self = self;
  auto *st = static_cast<vxlmdlpl_state *>(*args);
  vxlgdlpl_info_t *info = st->info_vxlmdlpl_state;
  switch (vxlmrtsa_msg_get_type(msg)) {
    case PLTRIGGER_VXLMDL_MSGT:
      if (info->n_queries_vxlgdlpl_info == 0) {
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "No queries to submit for preload actor!");
        return finish_preload(self, msg);
      }
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Preload actor will submit %d queries!",
                  static_cast<int>(info->n_queries_vxlgdlpl_info));
      submit_query(&info->queries_vxlgdlpl_info[0], 1);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Submitted query");
      vxlmrtsa_msg_destroy(msg);
      return OK_VXLOCOT_RET;
    case kQueryDone: {
      ub4 n = ++st->n_submitted_queries_vxlmdlpl_state;
      if (n >= info->n_queries_vxlgdlpl_info) {
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "All queries submitted!");
        return finish_preload(self, msg);
      }
      submit_query(&info->queries_vxlgdlpl_info[n], static_cast<ub8>(n) + 1);
      vxlmrtsa_msg_destroy(msg);
      return OK_VXLOCOT_RET;
    }
    // Loads the host database runs meanwhile are notified too: not ours.
    case LDDONE_VXLMDL_MSGT:
    case CRV_RDONE_VXLMDL_MSGT:
      vxlmrtsa_msg_destroy(msg);
      return OK_VXLOCOT_RET;
    default:
      VXL_UNREACHABLE();
  }
}

// Preload replay: loads tables at start-up from recorded load packets named in
// a list file (-T), as if the host database had sent them.
//
// One preload actor (LOW priority) replays one binary at a time: it frames the
// binary's packets with the load commands the host would send, hands them to
// the data-layer actor as network messages and waits for its done
// notification before the next binary; then it submits recorded query
// binaries, one per end-of-query notification, and terminates.
//
// Recorded binaries come from outside: every binary is checked whole (each
// packet through the load-protocol checks) before any of its packets is sent;
// one that fails is logged and skipped, never replayed in part.
//
// Ownership: the list, the binaries and the command packets handed over stay
// allocated for the node's life (the data layer uses received packets in
// place and never frees injected ones); they stay reachable from this unit.
#pragma once

#include "base/base_types.h"
#include "colstore/chunks/load_protocol.h"
#include "runtime/actors.h"
#include "runtime/bootstrap.h"
#include "util/preload_list.h"

// Module context (module slot DLPL).
typedef struct vxlmdlpl_ctx {
  vxlmrtsa_id_t preload_actor_vxlmdlpl_ctx;
  vxlmrtsa_id_t validate_actor_vxlmdlpl_ctx;  // never set
} vxlmdlpl_ctx;

// Payload of the first PLTRIGGER message: a private copy of the list file name.
typedef struct vxlmdlpl_msg {
  char *file_name_vxlmdlpl_msg;  // node heap, or null
  vxlocot_size_t size_vxlmdlpl_msg;
} vxlmdlpl_msg;

// The preload actor's state.
typedef struct vxlmdlpl_state {
  ub4 n_consumed_rel_vxlmdlpl_state;
  ub4 n_consumed_append_vxlmdlpl_state;
  ub4 n_consumed_update_vxlmdlpl_state;
  ub4 n_submitted_queries_vxlmdlpl_state;
  vxlgdlpl_info_t *info_vxlmdlpl_state;
} vxlmdlpl_state;

// What the check of a recorded binary found out about it.
typedef struct vxlgdlpl_bin_desc {
  vxlodl_nmsgt type_vxlgdlpl_bin_desc;  // of the first packet: REL or VER
  vxlocot_oid_t oid_vxlgdlpl_bin_desc;
  vxlocot_txid_t txid_vxlgdlpl_bin_desc;  // VER: of the first change record, else 0
  vxlocot_scn_t scn_vxlgdlpl_bin_desc;    // VER: of the first change record, else 0
  ub8 n_packets_vxlgdlpl_bin_desc;
} vxlgdlpl_bin_desc;

// Checks a recorded binary of size bytes: packet k in the 512 KiB slot at
// k × VXLODL_CONFIG_NPCKT_SZ, each a LOAD network message (payload offset 16)
// whose packet passes vxlodl_npacket_check and is a data packet of the first
// packet's relation; the first packet REL or VER. Returns ENEXIST for an
// unreadable binary (null, or size all ones), ERANGE for a slot too short or
// a count out of range, FUNKNOWN for a packet of the wrong kind or relation;
// each refusal is logged once as an ERROR naming the list position `which`.
vxlocot_ret_t vxlgdlpl_check_binary(const ub1 *bin, vxlocot_size_t size, ub4 which,
                                    vxlgdlpl_bin_desc *desc);

// A zero-filled packet of size bytes that stays allocated for the node's life.
vxlocot_ret_t vxlgdlpl_alloc_nwpckt(ub1 **buf, vxlocot_size_t size);

// Hands a network message (16-byte network header, then the payload at the
// header's offset) of payload_sz bytes in all to the actor that takes its
// message type (LOAD: the data-layer actor; QUERY: the query command actor),
// as a network message nobody frees. The header decides the queue and type;
// que_type and msg_type are not used. ENEXIST when no actor takes the type,
// ERANGE when the header's offset is outside the message.
vxlocot_ret_t vxlgdlpl_send_nwmsg(ub4 que_type, ub4 msg_type, ub1 *payload,
                                  vxlocot_size_t payload_sz);

// Module start-up: with params->preload_vxlgrtb_params, creates the preload
// actor and sends it PLTRIGGER with the list file name; otherwise logs that
// there is nothing to preload. *ctx receives the context (node heap) when the
// actor was started, else null. A preload that cannot start is logged as an
// ERROR and the node runs without it: RT_OK either way.
rt_error_t vxlmdlpl_start(void **ctx, vxlgrtb_params_t *params);
// Frees the context; the actor ends on its own or with the runtime.
rt_error_t vxlmdlpl_stop(void *ctx);

// The two behaviours of the preload actor.
vxlocot_ret_t vxlmdlpl_act_dataload(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
vxlocot_ret_t vxlmdlpl_act_query(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);

// The cluster (HA) protocol between the node, the VISK and the peer nodes:
// the HA event that follows the network header, its payloads, and the
// records the worker side and the control thread pass each other about it.
//
// Everything marked "wire" is a little-endian format shared with the VISK and
// the peers; its layout is fixed by the static_asserts. Received events are
// untrusted: readers take them only as far as the received length reaches.
#pragma once

#include <cstddef>

#include "base/base_types.h"
#include "base/node_config.h"
#include "control/network_name.h"

typedef enum vxloha_HA_event_type {
  VXLON_HA_TIMER = 0,
  VXLON_HA_HEARTBEAT = 1,
  VXLON_HA_CONN_TO_PARENT = 2,
  VXLON_HA_CONN_TO_CHILD = 3,
  VXLON_HA_CONN_TO_PEERS = 4,
  VXLON_HA_PEER_NW_ACT = 5,
  VXLON_HA_SHUTDOWN = 6,
  VXLON_HA_CONN_ACTIVE = 7,
  VXLON_HA_CONN_TO_PARENT_RC = 8,
  VXLON_HA_PARENT_NODE_ID = 9,
  VXLON_HA_EP_NODE_IDS = 10,
  VXLON_HA_ACK = 11,
  VXLON_HA_CLID = 12,
  VXLON_HA_RESET_NODE = 13,
  VXLON_HA_REQ_HWINFO = 14,
  VXLON_HA_DISCONN_FROM_PARENT = 15,
  VXLON_HA_MAX = 16,
} vxloha_HA_event_type;

typedef enum vxlon_state {
  VXLON_STATE_OFF = 0,
  VXLON_STATE_DOWN = 1,
  VXLON_STATE_JOIN = 2,
  VXLON_STATE_RECV = 3,
  VXLON_STATE_ACTV = 4,
  VXLON_STATE_FOFF = 5,
} vxlon_state;
typedef vxlon_state vxlon_state_t;

typedef vxlon_level vxlon_level_t;

// Wire: the sender's configuration inside an event (node_config.h).
static_assert(sizeof(vxlon_cfg_t) == 20);

// Wire: the HA event, right behind the 16-byte network header.
typedef struct vxloha_HA_event {
  ub4 event_type_vxloha_HA_event;
  vxlon_cfg_t send_node_config_vxloha_HA_event;
  ub8 gen_id_vxloha_HA_event;
  ub8 msg_timestamp_vxloha_HA_event;
} __attribute__((packed)) vxloha_HA_event_t;
static_assert(sizeof(vxloha_HA_event_t) == 40);
static_assert(offsetof(vxloha_HA_event_t, send_node_config_vxloha_HA_event) == 4);
static_assert(offsetof(vxloha_HA_event_t, gen_id_vxloha_HA_event) == 24);
static_assert(offsetof(vxloha_HA_event_t, msg_timestamp_vxloha_HA_event) == 32);

#define VXLOHA_EVENT_SIZE 40u
// Event offset of the payload.
#define VXLOHA_EVENT_PAYLOAD 40u

// Wire: payload of CONN_TO_PARENT and DISCONN_FROM_PARENT.
typedef struct vxloha_parent_nwname_adv {
  fipc_qname_t qname_vxloha_parent_nwname_adv;
} vxloha_parent_nwname_adv_t;
static_assert(sizeof(vxloha_parent_nwname_adv_t) == 8);

// Wire: one network name of an advertisement (CONN_TO_CHILD).
typedef struct vxloha_nwprop {
  ub2 domain_id;
  ub2 node_id;
  fipc_qname_t haq;     // listening address, management port
  fipc_qname_t rdbmsq;  // listening address, data port
  ub1 dbcores;
  ub1 pad0[3];
  ub4 dmem_size;
  ub4 pad1;
  ub8 dram_bw;
  ub8 dbcore_freq;
  ub8 dram_heap;
  ub8 nw_heap;
} vxloha_nwprop_t;
static_assert(sizeof(vxloha_nwprop_t) == 64);
static_assert(offsetof(vxloha_nwprop_t, haq) == 4);
static_assert(offsetof(vxloha_nwprop_t, rdbmsq) == 12);
static_assert(offsetof(vxloha_nwprop_t, dbcores) == 20);
static_assert(offsetof(vxloha_nwprop_t, dmem_size) == 24);
static_assert(offsetof(vxloha_nwprop_t, dram_bw) == 32);
static_assert(offsetof(vxloha_nwprop_t, dbcore_freq) == 40);
static_assert(offsetof(vxloha_nwprop_t, dram_heap) == 48);
static_assert(offsetof(vxloha_nwprop_t, nw_heap) == 56);

// Wire: the count that heads an advertisement's names (event offset 40).
typedef struct vxloha_nwname_adv {
  ub2 num_of_vxloha_nwname_adv;
  ub1 pad_vxloha_nwname_adv[6];
} vxloha_nwname_adv_t;
static_assert(sizeof(vxloha_nwname_adv_t) == 8);

// Wire: one entry of a peer list (CONN_TO_PEERS; the count is a ub2 at event
// offset 40, the entries start at 44).
typedef struct vxloha_peer_nwname {
  ub2 domain_id;
  ub2 node_id;
  ub2 logical_id;
  ub2 pad;
  fipc_qname_t vexalq;
} vxloha_peer_nwname_t;
static_assert(sizeof(vxloha_peer_nwname_t) == 16);
#define VXLOHA_PEER_LIST_ENTRIES 44u

// Wire: payload of CONN_TO_PARENT_RC (event offset 40).
typedef struct vxloha_parent_rc_nwname_adv {
  ub2 domain_vxloha_parent_nwname_adv;
  ub2 node_vxloha_parent_nwname_adv;
  fipc_qname_t nwname_vxloha_parent_nwname_adv;
} vxloha_parent_rc_nwname_adv_t;
static_assert(sizeof(vxloha_parent_rc_nwname_adv_t) == 12);

// Wire: the fence-off (PEER_NW_ACT) header at event offset 40, then blocks.
typedef enum vxloha_peer_nw_act_flags {
  VXLOHA_PEER_NW_ACT_ENABLE = 0,
  VXLOHA_PEER_NW_ACT_DISABLE = 1,
  VXLOHA_PEER_NW_ACT_DELETE = 2,
} vxloha_peer_nw_act_flags;

typedef enum vxloha_hbfo_flags {
  VXLOHA_POS_LIST = 0,
  VXLOHA_NEG_LIST = 1,
  VXLOHA_POS_BITVEC = 2,
  VXLOHA_NEG_BITVEC = 3,
} vxloha_hbfo_flags;

typedef struct vxloha_peer_nw_act {
  ub2 num_domains_vxloha_peer_nw_act;
  ub2 flag_vxloha_peer_nw_act;
} vxloha_peer_nw_act_t;
static_assert(sizeof(vxloha_peer_nw_act_t) == 4);

typedef struct vxloha_pna_pyld {
  ub2 domain_id_vxloha_pna_pyld;
  ub1 flag_vxloha_pna_pyld;
  ub1 num_nodes_vxloha_pna_pyld;
} vxloha_pna_pyld_t;
static_assert(sizeof(vxloha_pna_pyld_t) == 4);

typedef struct vxloha_pna_node {
  ub2 node_id;
  ub2 logical_id;
} vxloha_pna_node_t;
static_assert(sizeof(vxloha_pna_node_t) == 4);

// Wire: the heartbeat body at event offset 40, followed by ub2 node ids.
typedef struct vxloha_heartbeat {
  ub2 domain_id_vxloha_heartbeat;
  ub1 flag_vxloha_heartbeat;
  ub1 num_nodes_vxloha_heartbeat;
} vxloha_heartbeat_t;
static_assert(sizeof(vxloha_heartbeat_t) == 4);

// Sizes of whole messages, the 16-byte network header included.
#define VXLOHA_BOOTSTRAP_DATAGRAM_SIZE 64u
#define VXLOHA_ACK_MSG_SIZE 56u
#define VXLOHA_HELLO_MSG_SIZE 20u
#define VXLOHA_HEARTBEAT_MSG_SIZE 62u
#define VXLOHA_ADV_HEAD_SIZE 64u

// A fence-off records at most this many logical ids.
#define VXLOHA_MAX_FENCE_IDS 1440u
// Internal fence-off notice: event, a ub4 count at 40, ub2 ids from 44. The
// worker side copies at most this many bytes of an internal HA event, which
// caps the ids a notice carries.
#define VXLOHA_INTERNAL_EVENT_MAX 556u
#define VXLOHA_NOTICE_IDS_OFFSET 44u
#define VXLOHA_NOTICE_MAX_IDS ((VXLOHA_INTERNAL_EVENT_MAX - VXLOHA_NOTICE_IDS_OFFSET) / 2u)

// Hardware information: payload of the HW_INFO mailbox message from the
// heartbeat actor to the control thread.
typedef struct vxlgrthw_hwinfo {
  ub8 dram_bw;
  ub8 dbcore_clock_speed;
  ub8 dram_heap_size;
  ub8 nw_heap_size;
  ub4 dmem_size;
  ub1 nr_cores;
} vxlgrthw_hwinfo_t;
static_assert(sizeof(vxlgrthw_hwinfo_t) == 40);

// Payload of the HAEVENT mailbox message (HA command actor -> control
// thread) and of its SHM_FREE answer: a hand-off buffer holding a copy of a
// received HA message, header first, and how many bytes of it are valid.
typedef struct vxlmha_handoff {
  void *buf_vxlmha_handoff;
  ub4 len_vxlmha_handoff;
  ub4 unused_vxlmha_handoff;
} vxlmha_handoff_t;
static_assert(sizeof(vxlmha_handoff_t) == 16);

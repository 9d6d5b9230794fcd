// The 48-byte header that begins every query-data message: data packets and
// commands between nodes, answers to the host, and local commands to this
// node's query-data actor. Senders (the job actor, the network output
// accessors) and the receiver (the query-data actor) share this one layout.
// Wire format, little-endian.
#pragma once

#include <cstddef>

#include "qexec/query/plan_image.h"

enum vxloqxq_qdmsgt : ub4 {
  VXLOQXQ_QDMSG_END_REL_CMD = 1,
  VXLOQXQ_QDMSG_END_QUERY_CMD = 2,
  VXLOQXQ_QDMSG_DATA_PKT = 3,
  VXLOQXQ_QDMSG_QSETUP_COMPLETE_CMD = 4,
  VXLOQXQ_QDMSG_DELETE_ENTRY_CMD = 5,
  VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA = 6,
  VXLOQXQ_QDMSG_SETUP_NW_REL = 7,
  VXLOQXQ_QDMSG_SETUP_NW_REL_ACK = 8,
  VXLOQXQ_QDMSG_ABORT_DONE_CMD = 9,
  VXLOQXQ_QDMSG_SOFT_ABORT_CMD = 10,
  // Local only: the query is done with a network relation it received (its pointer follows the
  // header); the query-data actor frees it once the relation's receiver has ended.
  VXLOQXQ_QDMSG_FREE_REL_CMD = 11,
  // Local only: another node withdrew a query of this id and host (the header's pid) that this
  // node does not run; the message's connection is the one the withdrawal came on. The header's
  // relation id is 1 when that node refused the query (and answered its host), else 0.
  VXLOQXQ_QDMSG_WITHDRAWN_CMD = 12,
  // Local only: the query of this id and host (the header's pid) ends on this node, after its
  // DELETE_ENTRYs; what other nodes sent it for relations it never took goes.
  VXLOQXQ_QDMSG_QUERY_ENDED_CMD = 13,
};

typedef struct vxloqxq_qdnhdr {
  vxloqxq_rqid_t rqid_vxloqxq_qdnhdr;
  ub8 pid_vxloqxq_qdnhdr;
  ub4 oid_vxloqxq_qdnhdr;  // relation id; status (END_QUERY) or reason (ABORT_DONE)
  ub2 dop_vxloqxq_qdnhdr;
  ub2 pad0_vxloqxq_qdnhdr;
  ub4 type_vxloqxq_qdnhdr;  // vxloqxq_qdmsgt
  ub4 pad1_vxloqxq_qdnhdr;
  ub8 off_buf_vxloqxq_qdnhdr;  // always 48
} vxloqxq_qdnhdr;
static_assert(sizeof(vxloqxq_qdnhdr) == 48);
static_assert(offsetof(vxloqxq_qdnhdr, pid_vxloqxq_qdnhdr) == 16);
static_assert(offsetof(vxloqxq_qdnhdr, oid_vxloqxq_qdnhdr) == 24);
static_assert(offsetof(vxloqxq_qdnhdr, dop_vxloqxq_qdnhdr) == 28);
static_assert(offsetof(vxloqxq_qdnhdr, type_vxloqxq_qdnhdr) == 32);
static_assert(offsetof(vxloqxq_qdnhdr, off_buf_vxloqxq_qdnhdr) == 40);

#define VXLOQXQ_QDNHDR_SIZE 48u
// Send buffer of a header-only query-data command.
#define VXLMQXQ_QDM_SNDBUF_SIZE 1024u

void vxloqxq_qdnhdr_init(vxloqxq_qdnhdr *hdr, const vxloqxq_rqid_t *rqid, ub8 pid, ub4 oid, ub2 dop,
                         ub4 type);

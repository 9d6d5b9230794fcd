// The 16-byte header at the start of every network message and bootstrap
// datagram: a wire format shared with peers and the host database.
#pragma once

#include <cstddef>

#include "base/base_types.h"

typedef enum vxlomsg_queue_types {
  VXLOMSG_QUEUE_TYPES_COMMAND = 0,
  VXLOMSG_QUEUE_TYPES_CTRL = 16,
  VXLOMSG_QUEUE_TYPES_DATA = 64,
} vxlomsg_queue_types;

typedef enum vxlomsg_msg_types {
  VXLOMSG_MSG_TYPES_QUERY = 1,
  VXLOMSG_MSG_TYPES_LOAD = 2,
  VXLOMSG_MSG_TYPES_SHUTDOWN = 3,
  VXLOMSG_MSG_TYPES_RESULTS = 4,
  VXLOMSG_MSG_TYPES_HA = 5,
  VXLOMSG_MSG_TYPES_NWOPEN = 6,
  VXLOMSG_MSG_TYPES_QUERY_DATA = 7,
  VXLOMSG_MSG_TYPES_PERIODIC_TIMER = 8,
  VXLOMSG_MSG_TYPES_STARTA9 = 9,
  VXLOMSG_MSG_TYPES_QUERY_BCAST = 10,
  VXLOMSG_MSG_TYPES_NWPOOL = 11,
  VXLOMSG_MSG_TYPES_NW = 12,
  VXLOMSG_MSG_TYPES_HAEVENT = 13,
  VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT = 14,
  VXLOMSG_MSG_TYPES_TIMER_INTERRUPT = 15,
  VXLOMSG_MSG_TYPES_MAX = 16,
} vxlomsg_msg_types;
typedef vxlomsg_msg_types vxlomsg_msg_types_t;

typedef struct vxlomsg_msghdr {
  ub4 que_vxlomsg_msghdr;
  ub4 typ_vxlomsg_msghdr;
  ub8 data_vxlomsg_msghdr;  // payload offset from the header; senders write 16
} vxlomsg_msghdr_t;
static_assert(sizeof(vxlomsg_msghdr_t) == 16);
static_assert(offsetof(vxlomsg_msghdr_t, typ_vxlomsg_msghdr) == 4);
static_assert(offsetof(vxlomsg_msghdr_t, data_vxlomsg_msghdr) == 8);

#define VXLOMSG_HDR_SIZE 16u
#define vxlomsg_get_msg_class(queue, msg) ((ub1)((queue) | (msg)))

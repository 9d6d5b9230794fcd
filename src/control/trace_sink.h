// Sink for the instruction traces of worker cores: writes them to one file per
// core or streams them to a trace server. Control thread only; the destination
// and its files or socket live for the process (vxlcrttolm_reset drops them).
//
// A notice is a TOLM message for the control thread: its payload
// (vxlgrtmb_tolm_msg_t) starts at VXLGRTMB_CONTROL_PAYLOAD_OFFSET and is
// header.length 4-byte words long. The trace buffer it names must be 8-byte
// aligned and at most VXLCRTTOLM_MAX_TRACE_BYTES long; its first ub8 is its
// state, set back to available once the trace has been taken.
#pragma once

#include "base/base_types.h"
#include "runtime/mailbox.h"

typedef enum vxlgrt_tolm_trace {
  VXLGRT_TOLM_TRACE_BUF_AVAILABLE = 0,
  VXLGRT_TOLM_TRACE_BUF_READY = 1,
  VXLGRT_TOLM_TRACE_BUF_NOTREADY = 2,
  VXLGRT_TOLM_TRACE_LOAD = 3,
  VXLGRT_TOLM_TRACE_STORE = 4,
  VXLGRT_TOLM_TRACE_CACHE = 5,
  VXLGRT_TOLM_TRACE_CALL = 6,
  VXLGRT_TOLM_TRACE_RETURN = 7,
  VXLGRT_TOLM_TRACE_WFE = 8,
  VXLGRT_TOLM_TRACE_RPCNR = 9,
  VXLGRT_TOLM_TRACE_RPCWR = 10,
  VXLGRT_TOLM_TRACE_INTR_CALL = 11,
  VXLGRT_TOLM_TRACE_INTR_RET = 12,
  VXLGRT_TOLM_TRACE_FLUSH = 13,
  VXLGRT_TOLM_TRACE_INVALIDATE = 14,
  VXLGRT_TOLM_TRACE_SET = 15,
  VXLGRT_TOLM_TRACE_GET = 16,
  VXLGRT_TOLM_TRACE_MEMVAL = 17,
} vxlgrt_tolm_trace_t;

// One trace record; the sink passes records through without reading them.
typedef struct vxlgrt_tolm_trace_info {
  ub8 type;
  ub8 addr;
  ub8 pc;
  ub8 arg;
} vxlgrt_tolm_trace_info_t;

typedef struct vxlgrtmb_tolm_msg {
  ub4 triggered_by;
  ub4 size_in_bytes;
  ub8 buf;  // address of the trace buffer
} vxlgrtmb_tolm_msg_t;
static_assert(sizeof(vxlgrtmb_tolm_msg_t) == 16);

typedef enum vxlcrttolm_trace_server {
  VXLCRTTOLM_TRACE_SERVER_NONE = 0,
  VXLCRTTOLM_TRACE_SERVER_FILE = 1,
  VXLCRTTOLM_TRACE_SERVER_SOCKET = 2,
} vxlcrttolm_trace_server_t;

#define VXLCRTTOLM_MAX_TRACE_BYTES (1u << 20)
#define VXLCRTTOLM_FILES 32u
#define VXLCRTTOLM_DEFAULT_SERVER_IP "127.0.0.1"
#define VXLCRTTOLM_DEFAULT_SERVER_PORT 8192u
// What the trace server must echo, and its acknowledgement.
#define VXLCRTTOLM_HELLO "VXLTOLMTRACE"      // 12 bytes
#define VXLCRTTOLM_VERSION "VXLTOLM-V1.0.0"  // 14 bytes
#define VXLCRTTOLM_ACK "TOLMOK"              // 6 bytes
// Each connect attempt waits at most this long.
#define VXLCRTTOLM_CONNECT_TIMEOUT_MS 1000

// A notice with a bad source, short payload, misaligned or null buffer or an
// oversized trace is logged and its trace dropped; a buffer that passed the
// pointer checks is still set back to available.
void vxlcrttolm_trace_handler(vxlgrtmb_message_t *msg);

// The destination decided from the environment (decided on first call).
vxlcrttolm_trace_server_t vxlcrttolm_destination();

// Closes the files and the socket and forgets the destination, so the next
// notice decides it again.
void vxlcrttolm_reset();

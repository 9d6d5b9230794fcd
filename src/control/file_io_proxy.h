// File-I/O proxy: runs stdio calls on the control thread for a worker core
// and answers on the core's FILE_IO mailbox. Control thread only.
//
// A request is a FILE_IO message for the control thread: the payload starts at
// VXLGRTMB_CONTROL_PAYLOAD_OFFSET and is header.length 4-byte words long (the
// way a worker sizes its messages). Streams are named by their pointer carried
// as ub8; only streams this proxy opened and the standard streams it handed
// out are accepted, so a wrong number from a worker never reaches stdio.
#pragma once

#include "base/base_types.h"
#include "runtime/mailbox.h"

// Fixed to ub4: a worker may send any number, which is checked, not undefined.
typedef enum vxlgrtio_msg_type : ub4 {
  VXLGRTIO_MSG_FOPEN = 1,
  VXLGRTIO_MSG_FCLOSE = 2,
  VXLGRTIO_MSG_FPUTS = 3,
  VXLGRTIO_MSG_FSEEK = 4,
  VXLGRTIO_MSG_FTELL = 5,
  VXLGRTIO_MSG_FREAD = 6,
  VXLGRTIO_MSG_FWRITE = 7,
  VXLGRTIO_MSG_FGETS = 8,
  VXLGRTIO_MSG_FGETC = 9,
  VXLGRTIO_MSG_FEOF = 10,
  VXLGRTIO_MSG_STDFP = 11,
  VXLGRTIO_MSG_FFLUSH = 12,
} vxlgrtio_msg_type_t;

typedef struct vxlgrtio_msg {
  vxlgrtio_msg_type_t type;
} vxlgrtio_msg_t;

#define VXLGRTIO_NAME_MAX 256u
#define VXLGRTIO_MODE_MAX 8u
#define VXLGRTIO_BUF_MAX 256u
#define VXLGRTIO_PAYLOAD_MAX 240u

// The requests, each the common type followed by the operation's fields.
typedef struct vxlgrtio_fopen_msg {
  vxlgrtio_msg_t msg;
  char fname[VXLGRTIO_NAME_MAX];
  char mode[VXLGRTIO_MODE_MAX];
} vxlgrtio_fopen_msg_t;

// FCLOSE, FTELL, FGETC, FEOF and FFLUSH.
typedef struct vxlgrtio_fp_msg {
  vxlgrtio_msg_t msg;
  ub8 fp;
} vxlgrtio_fp_msg_t;

typedef struct vxlgrtio_fputs_msg {
  vxlgrtio_msg_t msg;
  ub8 fp;
  char str[VXLGRTIO_BUF_MAX];
} vxlgrtio_fputs_msg_t;

typedef struct vxlgrtio_fseek_msg {
  vxlgrtio_msg_t msg;
  ub8 fp;
  sb8 offset;
  ub4 origin;
} vxlgrtio_fseek_msg_t;

typedef struct vxlgrtio_fread_msg {
  vxlgrtio_msg_t msg;
  ub8 fp;
  ub4 size;
} vxlgrtio_fread_msg_t;

typedef struct vxlgrtio_fwrite_msg {
  vxlgrtio_msg_t msg;
  ub8 fp;
  ub4 size;
  char buf[VXLGRTIO_BUF_MAX];
} vxlgrtio_fwrite_msg_t;

typedef struct vxlgrtio_fgets_msg {
  vxlgrtio_msg_t msg;
  ub8 fp;
  ub4 num;
} vxlgrtio_fgets_msg_t;

// The control mailbox's buffer for a file-I/O request (VXLGRTIO_MAX_REQUEST,
// runtime/mailbox.h) holds the largest one.
static_assert(sizeof(vxlgrtio_fwrite_msg_t) <= VXLGRTIO_MAX_REQUEST);
static_assert(sizeof(vxlgrtio_fputs_msg_t) <= VXLGRTIO_MAX_REQUEST);
static_assert(sizeof(vxlgrtio_fopen_msg_t) <= VXLGRTIO_MAX_REQUEST);

// idx 0 standard input, 1 standard output, other standard error.
typedef struct vxlgrtio_stdfp_msg {
  vxlgrtio_msg_t msg;
  ub4 idx;
} vxlgrtio_stdfp_msg_t;

typedef struct vxlgrtio_ack_header {
  ub2 valid;  // always 1
  ub2 len;
  vxlgrtio_msg_type_t type;
  ub8 result;
} vxlgrtio_ack_header_t;
static_assert(sizeof(vxlgrtio_ack_header_t) == 16);

// The answer to FREAD and FGETS.
typedef struct vxlgrtio_ack {
  vxlgrtio_ack_header_t header;
  char payload[VXLGRTIO_PAYLOAD_MAX];
} vxlgrtio_ack_t;
static_assert(sizeof(vxlgrtio_ack_t) == 256);

#define VXLGRTIO_RESULT_ERROR (~static_cast<ub8>(0))
// Streams a worker may hold open at once through the proxy.
#define VXLCRTIO_MAX_STREAMS 64u

// The mailbox answers go out on; nullptr (the default) is the worker-side
// context of this node.
void vxlcrtio_set_mailbox(vxlgrtmb_ctx_t *ctx);

// A malformed request from a known core (short payload, unterminated string,
// size over its limit, unknown stream or origin) is logged and answered with
// len 0 and result VXLGRTIO_RESULT_ERROR; one from an unknown source is
// logged and dropped.
void vxlcrtio_message_handler(vxlgrtmb_message_t *msg);

// Closes every stream the proxy opened (standard streams stay open).
void vxlcrtio_close_all();

// The worker-side send interface: workers fill a buffer that starts with the
// 16-byte network header and hand it to the control thread, the only thread
// that touches sockets, as a record inside one control-mailbox message.
//
// Threads: any worker core; no locks, the mailbox post is the only shared
// step. Ownership: a buffer handed over by a successful vxlmrtnw_send or
// vxlmrtnw_send_bcast belongs to the control thread (it frees it with
// vxlmrtm_free_nw); when the call fails the buffer stays the caller's.
// The records below are copied into the control thread's 40-byte mailbox
// buffers behind their 8-byte header, so each must fit in 32 bytes.
#pragma once

#include <cstddef>

#include "base/base_types.h"
#include "base/errors.h"
#include "control/destinations.h"
#include "control/network_name.h"
#include "runtime/message_header.h"

// Categories UCST and HA. Destination encoding: host database: id = group id,
// inst/frag = instance and fragment ids; logical node: id = logical id,
// inst 0; physical node: id = domain id, inst = node id.
typedef struct vxlgrtnw_ucst {
  void *pay_vxlgrtnw_ucst;  // the buffer, header first
  ub8 id_vxlgrtnw_ucst;
  ub4 len_vxlgrtnw_ucst;  // header plus payload bytes
  vxlgrtnw_destaddr_type_t type_vxlgrtnw_ucst;
  ub2 inst_id_vxlgrtnw_ucst;
  ub2 frag_id_vxlgrtnw_ucst;
  ub4 listener_vxlgrtnw_ucst;  // host database: the query's listener (0: none)
} vxlgrtnw_ucst_t;

// Category BCST; only pay, len and numnodes are filled.
typedef struct vxlgrtnw_bcst {
  void *pay_vxlgrtnw_bcst;
  ub8 id_vxlgrtnw_bcst;
  ub4 len_vxlgrtnw_bcst;
  vxlgrtnw_destaddr_type_t type_vxlgrtnw_bcst;
  ub2 inst_id_vxlgrtnw_bcst;
  ub2 numnodes_vxlgrtnw_bcst;  // logical nodes 1..numnodes
} vxlgrtnw_bcst_t;

// Categories OPEN_CONN and RELEASE_CONN.
typedef struct vxlmrtnw_open_conn_params {
  vxlgrtnw_nwname_t nwname_vxlmrtnw_conn_params;
  vxlgrtnw_destaddr_t destaddr_vxlmrtnw_conn_params;
} vxlmrtnw_open_conn_params_t;

#define VXLMRTNW_MAX_CONTROL_RECORD 32u
static_assert(sizeof(vxlgrtnw_ucst_t) <= VXLMRTNW_MAX_CONTROL_RECORD);
static_assert(sizeof(vxlgrtnw_bcst_t) <= VXLMRTNW_MAX_CONTROL_RECORD);
static_assert(sizeof(vxlmrtnw_open_conn_params_t) <= VXLMRTNW_MAX_CONTROL_RECORD);

// Allocates size + 16 zeroed bytes from the network-buffer heap; *nw_msg
// receives the buffer and *payload the address 16 bytes into it, both null
// when out of memory (callers test *payload). Returns RT_OK.
rt_error_t vxlmrtnw_get_snd_buf(ub4 size, void **nw_msg, void **payload);
// vxlmrtnw_get_snd_buf without the clearing, for a large buffer of which a sender sends only the
// part it uses: the caller writes or clears every byte it sends, the header's 16 included.
rt_error_t vxlmrtnw_get_uncleared_snd_buf(ub4 size, void **nw_msg, void **payload);

// Fills rec for a send of len payload bytes at nw_msg to dest. RT_ERR_UNKNOWN
// (logged "Unknown destination address type: %d") for an unknown type;
// RT_ERR_BADPARAM when len + 16 does not fit 32 bits.
rt_error_t vxlmrtnw_fill_ucst(const vxlgrtnw_destaddr_t *dest, void *nw_msg, ub4 len,
                              vxlgrtnw_ucst_t *rec);

// Writes the header (que, type, data 16) and posts the buffer (len payload
// bytes behind the header) to dest. RT_ERR_UNKNOWN without posting for an
// unknown destination type; otherwise the result of the post.
rt_error_t vxlmrtnw_send(vxlgrtnw_destaddr_t *dest, void *nw_msg, ub4 len, ub4 type, ub4 que);
// Writes the header and posts one broadcast of the buffer to the logical
// nodes 1..sdop.
rt_error_t vxlmrtnw_send_bcast(void *nw_msg, ub4 len, ub4 type, ub4 que, ub2 sdop);
// Asks the control thread to open a connection to nwname and file it under
// dest. The cookie is not used.
rt_error_t vxlmrtnw_open_conn(fipc_qname_t *nwname, vxlgrtnw_destaddr_t *dest, void *cookie);
// The query that opened a connection for its host destination dest (vxlmrtnw_open_conn) is done
// with it: once no query holds the destination for a while, the control thread forgets it (the
// connection stays for the destinations that share it). Category RELEASE_CONN, the record of
// OPEN_CONN with no name.
rt_error_t vxlmrtnw_release_conn(const vxlgrtnw_destaddr_t *dest);
// A query's end for a host that could not be handed to the control thread (no send buffer, or
// the post refused) would leave the host waiting for ever: the control thread resets the host's
// answer connection at dest instead, as it does for an answer it cannot queue, so the host sees
// the query lost. Takes no memory, as it serves when the heap is out. Any worker thread; waits
// while the control thread has a full table of such requests still to serve.
void vxlmrtnw_lose_host_answers(const vxlgrtnw_destaddr_t *dest);
// The control thread's side: takes the next destination given up so into *dest; FALSE when none
// is waiting.
bool vxlmrtnw_take_lost_host(vxlgrtnw_destaddr_t *dest);
// nw_msg + 16: the payload of a send buffer.
void *vxlmrtnw_strip_snd_buf_nwhdr(void *nw_msg);
// Sends a separate copy of the len bytes at msg to every logical node
// 1..sdop except this node, then frees msg (network heap). A copy whose send
// fails is freed here. Returns the first failing status, RT_OK otherwise.
rt_error_t vxlmrtnw_dpu_bcast_send(void *msg, ub4 len, ub4 type, ub4 que, ub2 sdop);

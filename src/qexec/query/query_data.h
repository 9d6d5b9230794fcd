// The query-data protocol (its 48-byte header is in query_data_header.h):
// the senders of the commands, and the query-data actor, which
// receives the intermediate relations peers send.
//
// Only the query-data actor touches the query-data map; everything else
// talks to it by messages.
#pragma once

#include <cstddef>

#include "colstore/actor/data_layer_jobs.h"
#include "qexec/query/query.h"
#include "qexec/query/query_data_header.h"

// To a job actor from the query-data actor: nothing of a network input its task waits on has
// arrived within the bound (payload: the relation id). Beside the job's other message types
// (query.h), after VXLMQXQ_MSG_TYPE_CLOCK.
#define VXLMQXQ_MSG_TYPE_NW_INPUT_LATE 0x3000013u
// To a job actor from the query-data actor, instead of EXEC_RESUME: every sender has ended a
// network input its task waits on, but a packet of it was refused, so the rows it carried are
// missing (payload: the relation id).
#define VXLMQXQ_MSG_TYPE_NW_INPUT_LOST 0x3000014u

// Key of a query-data map entry: 32 bytes compared whole (built zeroed). Two hosts may run
// queries of one id at once: the host's foreground id, which every query-data message between
// nodes carries, keeps their relations apart.
typedef struct vxlmqxq_qdm_key {
  vxloqxq_rqid_t rqid_vxlmqxq_qdm_key;
  ub4 oid_vxlmqxq_qdm_key;
  ub4 pad_vxlmqxq_qdm_key;  // zero, but in the key of an entry set aside (query_data.cc)
  ub8 fg_vxlmqxq_qdm_key;   // the query's host foreground id
} vxlmqxq_qdm_key;
static_assert(sizeof(vxlmqxq_qdm_key) == 32);

// The senders a stray entry keeps apart (see from_vxlmqxq_qdm_pl).
#define VXLMQXQ_QDM_STRAY_SENDERS 8u

typedef struct vxlmqxq_qdm_pl {
  ub2 sdop_vxlmqxq_qdm_pl;     // END_REL commands to wait for
  ub2 end_cnt_vxlmqxq_qdm_pl;  // END_REL commands received
  ub4 data_cnt_vxlmqxq_qdm_pl;
  vxlmdlj_ctx_des_t *ld_ctx_vxlmqxq_qdm_pl;  // null once the job has ended
  // The receiving relation, kept past the job's end: data can complete
  // before this node's query asks for the relation.
  vxlmdl_rel *rel_vxlmqxq_qdm_pl;
  vxlmrtsa_id_t qjob_act_vxlmqxq_qdm_pl;
  bool ld_done_vxlmqxq_qdm_pl;
  bool qry_waiting_vxlmqxq_qdm_pl;
  bool can_delete_vxlmqxq_qdm_pl;
  bool counted_vxlmqxq_qdm_pl;   // created by traffic for a query not (or only ended) here
  bool free_rel_vxlmqxq_qdm_pl;  // the query is gone: the relation goes when the job ends
  bool late_vxlmqxq_qdm_pl;      // its query was told the input came too late
  bool lost_vxlmqxq_qdm_pl;      // a packet of it was refused: the relation lacks its rows
  // When the query began to wait for the relation or, later, the last packet or END_REL of it
  // arrived (vxlmrtt_get_ns): the wait for the rest is bounded from there.
  ub8 last_ns_vxlmqxq_qdm_pl;
  // Of an entry created by traffic for an unregistered query: the connections that traffic
  // came on (more than fit: from_many), so that another node's withdrawal of the query can tell
  // whether the entry holds only what withdrawn nodes sent before their withdrawal.
  ub8 from_vxlmqxq_qdm_pl[VXLMQXQ_QDM_STRAY_SENDERS];
  ub1 n_from_vxlmqxq_qdm_pl;
  bool from_many_vxlmqxq_qdm_pl;
  bool withdrawn_vxlmqxq_qdm_pl;  // ends without its query (drop_stray): takes nothing more
  bool taken_vxlmqxq_qdm_pl;      // acknowledged to a query of this node
  // Made by a later run's traffic for a relation whose every sender had ended it, while the job
  // of the query that ended it was still here: that query's end leaves the entry; 0: none.
  vxlmrtsa_id_t after_vxlmqxq_qdm_pl;
} vxlmqxq_qdm_pl;

// Entries that network traffic may create for queries this node does not
// (yet) run; beyond this, such traffic is refused.
#define VXLMQXQ_QDM_MAX_STRAY_ENTRIES 256u

// The byte after a DELETE_ENTRY_CMD's header: who frees the entry's relation. A query whose
// set-up did not get to the relation holds none and sends no FREE_REL for it: the entry frees it.
// A command without the byte leaves it to the query.
#define VXLMQXQ_QDM_QUERY_FREES_REL 0u
#define VXLMQXQ_QDM_ENTRY_FREES_REL 1u
// The second byte: the query ends by a withdrawal that it sends to the plan's other nodes too,
// which end their runs of it or refuse it later; absent or 0: it ends by itself, and another
// node may still send this run's rows of the relation.
#define VXLMQXQ_QDM_WITHDRAWN_ELSEWHERE 1u
#define VXLMQXQ_QDM_DELETE_TAIL 2u

// END_REL for relation oid to the nodes that consume it (dest: broadcast, or
// the unicast to logical node 1). False when it was not sent, with the cause
// in why (n bytes) and nothing logged: the caller fails the query with it.
bool vxlmqxq_qdm_send_end_rel(vxlmqxq_t *query, ub4 oid, ub4 dest, char *why, size_t n);
// Builds and sends one command of the query (END_QUERY, or a local command
// to this node's query-data actor). Returns false (logged) when it
// could not be sent or the kind is not one of those.
bool vxlmqxq_qdm_populate_and_send(vxlmrtsa_id_t self, vxlmqxq_t *query, ub4 oid, ub4 type,
                                   ub4 dest);
// ABORT_DONE_CMD with the reason to the query's host destination.
void vxlmqxqj_send_abort_to_fg(vxlmqxq_t *query, ub4 kind, ub4 reason);
// ABORT_DONE_CMD for a command that never became a query (refused before
// its query object existed); the endpoint is the command's.
void vxlmqxqj_send_abort_for_command(const vxloqxq_query_t *cmd, ub4 reason);

// Header of a received query-data frame: checked (off_buf 48, body in the
// frame, dop at least 1) before use; null (logged) when refused.
const vxloqxq_qdnhdr *vxlmqxq_qdm_check_frame(const void *pay, size_t len);

// Entries no query of this node has taken, those that wait for queries this node does not run
// among them (read from any core): while there are some, the query-data actor needs the clock
// that ends those whose query does not come or has gone.
ub4 vxlmqxq_qdm_waiting_entries();

vxlocot_ret_t vxlmqxq_qry_data_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);
// Frees every entry left in map with its receiving job and relation: relations received for a
// query that never came to this node, or that a stop left behind. The entry owns its relation
// until the query's FREE_REL, and no actor runs any more: module shut-down only. Frees the
// relations of FREE_RELs dropped unread too.
void vxlmqxq_qdm_release_entries(vxlmutm_t *map);

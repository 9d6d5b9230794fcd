// The query object: everything a query owns on this node (command, relocated
// plan, tasks, relation ids, trackers, post-query actions, profile times and
// status), the node's registry of running queries, and the messages of query
// execution.
//
// A query object is created and destroyed by its job actor; the task actors
// read its plan, maps and relation ids while it runs and OR bits into its
// status. The registry is shared by every core and guarded by its lock.
#pragma once

#include <atomic>

#include "colstore/reads/query_metadata.h"
#include "colstore/reads/trackers.h"
#include "colstore/store/relations.h"
#include "colstore/versions/transaction_meta.h"
#include "control/destinations.h"
#include "qexec/query/plan_image.h"
#include "runtime/hash_map.h"
#include "runtime/scratch_alloc.h"
#include "runtime/serialized.h"
#include "runtime/troupes.h"
#include "util/epoch_manager.h"
#include "util/list.h"

// ---- Messages of query execution ----

enum vxlmqxq_msg_type : ub4 {
  VXLMQXQ_MSG_TYPE_INVALID = 0x03000000,
  VXLMQXQ_MSG_TYPE_INIT = 0x03000001,
  VXLMQXQ_MSG_TYPE_SETUP_DONE = 0x03000002,
  VXLMQXQ_MSG_TYPE_EXEC_DONE = 0x03000003,
  VXLMQXQ_MSG_TYPE_EXEC_RESUME = 0x03000004,
  VXLMQXQ_MSG_TYPE_EXEC_TOKEN = 0x03000005,
  VXLMQXQ_MSG_TYPE_CLEANUP = 0x03000006,
  VXLMQXQ_MSG_TYPE_CLEANUP_DONE = 0x03000007,
  VXLMQXQ_MSG_TYPE_ABORT = 0x03000008,
  VXLMQXQ_MSG_TYPE_QUERY_DONE = 0x03000009,
  VXLMQXQ_MSG_TYPE_NOT_QUERY_NEW = 0x0300000a,
  VXLMQXQ_MSG_TYPE_NOT_QUERY_DONE = 0x0300000b,
  VXLMQXQ_MSG_TYPE_NOT_QDM = 0x0300000c,
  VXLMQXQ_MSG_TYPE_REGISTER = 0x0300000d,
  VXLMQXQ_MSG_TYPE_UNREGISTER = 0x0300000e,
  // VXLMQXQ_MSG_TYPE_NODES_DOWN (0x0300000f) is defined by the runtime.
  VXLMQXQ_MSG_TYPE_RQID_DOWN = 0x03000010,
  VXLMQXQ_MSG_TYPE_SOFT_ABORT = 0x03000011,
  // The query of the same id a job actor waits for has ended (vxlmqxc_follow_aborted_twin).
  VXLMQXQ_MSG_TYPE_TWIN_ENDED = 0x03000015,
  // An ended query a job actor waits for has given back its read epoch (vxlmqxc_wait_for_epoch).
  VXLMQXQ_MSG_TYPE_EPOCH_FREED = 0x03000016,
  // A job actor ended before its query registered (the command actor's stop counts it).
  VXLMQXQ_MSG_TYPE_UNREGISTERED_DONE = 0x03000017,
  VXLMQXQ_MSG_TYPE_END = 0x04000000,
};

// Query status bits (END_QUERY_CMD carries them).
enum vxloqxq_status : ub4 {
  VXLOQXQ_STATUS_OK = 1,
  VXLOQXQ_STATUS_OUT_OF_RANGE = 2,
  VXLOQXQ_STATUS_DIVISION_BY_ZERO = 4,
  VXLOQXQ_STATUS_ERROR = 8,
};

// Reasons of ABORT_DONE_CMD.
enum vxloqxq_reason_t : ub4 {
  VXLOQXQ_REASON_NONE = 1,
  VXLOQXQ_REASON_FENCE_ACK = 2,
  VXLOQXQ_REASON_OUT_OF_DRAM = 3,
  VXLOQXQ_REASON_EXPR_OUT_OF_RANGE = 4,
  VXLOQXQ_REASON_DIVIDE_BY_0 = 5,
  VXLOQXQ_REASON_OTHER_QEF_ERR = 6,
  VXLOQXQ_REASON_INVALID = 7,
};

#define VXLMQXQ_MAX_IREL_TO_TASK 6
#define VXLMQXQ_MAX_OPS_PER_TASK 16
#define VXLMQXQ_ALLOC_SIZE 1024u
#define VXLMQXQS_MAX_TKS_PER_TASK 2

// ---- Relation ids ----

typedef struct vxlmqxq_rel_id {
  vxloutl_node_t list_vxlmqxq_rel_id;
  ub4 rel_id_vxlmqxq_rel_id;
  ub2 opid_vxlmqxq_rel_id;
  bool tk_shared_vxlmqxq_rel_id;
  vxlmdlq_tk_t *tk_vxlmqxq_rel_id;
  vxlmdlq_tkm_t *tkm_vxlmqxq_rel_id;
  vxlmdlq_ptk_t *ptk_vxlmqxq_rel_id;
  ub4 coltype_vxlmqxq_rel_id;  // vxloqc_col_subtype
  ub4 reltype_vxlmqxq_rel_id;  // vxloqc_rel_type
  ub4 auxrel_vxlmqxq_rel_id;
  ub2 auxcol_vxlmqxq_rel_id;
  ub4 ncol_vxlmqxq_rel_id;
  vxlmdl_rel *rel_vxlmqxq_rel_id;  // null for DMEM relations
  bool is_nw_vxlmqxq_rel_id;
  struct vxlmqxq_rel_id *ovflw_rel_vxlmqxq_rel_id;
  ub4 load_scheme_vxlmqxq_rel_id;  // vxloqc_rel_dist_scheme
  ub4 residence_vxlmqxq_rel_id;    // vxloqc_strg_type
  bool is_freeable_vxlmqxq_rel_id;
  ub2 refcount_vxlmqxq_rel_id;
  ub4 cnkv_size_vxlmqxq_rel_id;
} vxlmqxq_rel_id;

typedef struct vxlmqxq_rel_id_list {
  ub2 opid_vxlmqxq_rel_id_list;
  ub4 size_vxlmqxq_rel_id_list;
  vxloutl_t list_vxlmqxq_rel_id_list;
} vxlmqxq_rel_id_list;

// ---- Tasks ----

typedef struct vxlmqxq_task {
  vxlmrtst_id_t task_vxlmqxq_task;  // 0 when this node does not run the task
  vxloqc_task_t *plan_vxlmqxq_task;
  bool is_out_nw_vxlmqxq_task;
  vxlmqxq_rel_id *out_rel_id_vxlmqxq_task;
  ub4 out_dest_node_vxlmqxq_task;
  ub4 ddop_vxlmqxq_task;
  ub4 sdop_vxlmqxq_task;
  bool is_in_nw_vxlmqxq_task[VXLMQXQ_MAX_IREL_TO_TASK];
  vxlmdl_rel *in_rel_id_vxlmqxq_task[VXLMQXQ_MAX_IREL_TO_TASK];
  ub2 num_irel_vxlmqxq_task;
  ub2 num_nw_irel_vxlmqxq_task;
  ub2 n_nw_irel_ready_vxlmqxq_task;
  ub4 taskid_vxlmqxq_task;
  bool gang_sched_vxlmqxq_task;
  vxlmutm_t *tk_map_vxlmqxq_task;
} vxlmqxq_task;

// The task actors: one per worker core of a task's troupe, which the query's setup creates and
// its job actor drives with the messages above. On SETUP (payload the query object) an actor
// builds its task object and answers SETUP_DONE, or sets ERROR in the query's status when it
// cannot run the plan; on EXEC_TOKEN it runs the task's operators to the end of their input and
// answers EXEC_DONE with its runtime statistics; on CLEANUP it destroys the task object, answers
// CLEANUP_DONE and ends. Its behaviour lies with the task object (qexec/task/task_actor.cc).
#define VXLMQXQT_MSG_TYPE_SETUP 0u

// What the setup gives each task actor of a troupe.
typedef struct vxlmqxqt_params {
  vxloqc_task_t *c_task_vxlmqxqt_params_t;
  vxlmutm_t *tk_map_vxlmqxqt_params_t;  // shared by the troupe
} vxlmqxqt_params_t;

vxlocot_ret_t vxlmqxqt_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args);

// Task tracker record (also its own key in the task's tracker map).
typedef struct vxlmqxq_tk {
  ub4 oid_vxlmqxq_tk;
  vxlmdlq_tk_t *tk_vxlmqxq_tk;
  void *mtk_vxlmqxq_tk;
} vxlmqxq_tk;

// ---- Profile times (written to the log and the trace elsewhere) ----

typedef struct vxlmqxs_tprof {
  ub8 texec_start_vxlmqxs_tprof;
  ub8 texec_end_vxlmqxs_tprof;
  ub8 nw_wait_start_vxlmqxs_tprof;
  ub8 nw_wait_end_vxlmqxs_tprof;
  bool in_nw_vxlmqxs_tprof;
  bool out_nw_vxlmqxs_tprof;
  ub4 ddop_vxlmqxs_tprof;
  ub4 taskid_vxlmqxs_tprof;
  vxloqc_task_t *task_vxlmqxs_tprof;
  bool ran_vxlmqxs_tprof;                                     // this node ran the task
  struct vxlmqxs_trt_stats *qt_accum_rt_stats_vxlmqxs_tprof;  // null until accumulated
} vxlmqxs_tprof;

typedef struct vxlmqxs_qprof {
  ub4 ncores_vxlmqxs_qprof;
  const vxloqxq_rqid_t *rqid_vxlmqxs_qprof;
  ub2 sdop_vxlmqxs_qprof;
  ub4 ntasks_vxlmqxs_qprof;
  // Times in ns; a time never taken stays 0.
  ub8 setup_start_vxlmqxs_qprof;
  ub8 setup_end_vxlmqxs_qprof;
  ub8 exec_start_vxlmqxs_qprof;
  ub8 exec_end_vxlmqxs_qprof;
  ub8 cleanup_start_vxlmqxs_qprof;
  ub8 cleanup_end_vxlmqxs_qprof;
  vxlmqxs_tprof *tprof_vxlmqxs_qprof;
} vxlmqxs_qprof;

#define VXLMQXS_MAX_OPTS_IN_TASK 16
#define VXLMQXS_MAX_IN_RELS_TO_TASK 16
#define VXLMQXS_MAX_OUT_RELS_TO_TASK 16

// One operator's profile: rows each of its accessors processed, its time and cycles.
typedef struct vxlmqxs_op_prof {
  ub4 n_in_rels_vxlmqxs_op_prof;
  ub4 n_out_rels_vxlmqxs_op_prof;
  ub8 n_in_rows_vxlmqxs_op_prof[VXLMQXS_MAX_IN_RELS_TO_TASK];
  ub8 n_out_rows_vxlmqxs_op_prof[VXLMQXS_MAX_OUT_RELS_TO_TASK];
  ub8 opexec_time_vxlmqxs_op_prof;
  ub8 opexec_cycles_vxlmqxs_op_prof;
  vxloqc_phyopt_t *opt_vxlmqxs_op_prof;
  void *dmem_stats_vxlmqxs_op_prof;  // none are collected per operator
} vxlmqxs_op_prof;

// The runtime statistics a task actor returns with EXEC_DONE (and one accumulated per task).
typedef struct vxlmqxs_trt_stats {
  ub4 n_ops_vxlmqxs_trt_stats;
  vxlmqxs_op_prof op_prof_vxlmqxs_trt_stats[VXLMQXS_MAX_OPTS_IN_TASK];
  void *dmem_stats_vxlmqxs_trt_stats;  // null
} vxlmqxs_trt_stats;

// ---- Post-query actions ----

enum vxlmqxq_pqa_types : ub4 { VXLMQXQ_PQA_INVALID = 0, VXLMQXQ_PQA_PROMOTE = 1 };

struct vxlmqxq_pqa;
// The relations a query's promotions hand over, sent to the promote actor as one request so
// that they become tables all or none.
typedef struct vxlmqxq_pqa_batch {
  vxlmdl_rel **rels_vxlmqxq_pqa_batch;  // room for every action of the query
  ub4 n_vxlmqxq_pqa_batch;
  ub4 pool_vxlmqxq_pqa_batch;  // the first promotion's pool (the promote actor does not use it)
} vxlmqxq_pqa_batch;
// Adds the action's part to the batch.
typedef vxlocot_ret_t (*vxlmqxq_pqa_execute_fp)(struct vxlmqxq_pqa *action,
                                                vxlmqxq_pqa_batch *batch);

typedef struct vxlmqxq_pqa {
  ub4 type_vxlmqxq_pqa;
  vxlmqxq_pqa_execute_fp execute_vxlmqxq_pqa;
} vxlmqxq_pqa;

typedef struct vxlmqxpqa_promote {
  vxlmqxq_pqa base_vxlmqxpqa_promote;
  ub4 oid_vxlmqxpqa_promote;
  ub4 pool_vxlmqxpqa_promote;
  vxlmdl_rel *rel_vxlmqxpqa_promote;
  struct vxlmqxq_rel_id *rel_id_vxlmqxpqa_promote;  // the output relation id of oid
  bool freeable_vxlmqxpqa_promote;  // whether the query freed the relation before the request
  vxlmrtsa_id_t query_act_vxlmqxpqa_promote;
} vxlmqxpqa_promote;

// ---- Query object ----

// The view the query reads a table in on this node (its snapshot and, of a transaction table, the
// changes applied), taken with its first tracker manager of the table (vxlmqxq_create_tkm).
typedef struct vxlmqxq_read_scn {
  const vxlmdlq_meta_t *meta_vxlmqxq_read_scn;
  vxlmdlq_view_t view_vxlmqxq_read_scn;
  struct vxlmqxq_read_scn *next_vxlmqxq_read_scn;
  // Taken ahead with the views of the query's other tables (vxlmqxq_take_views), not yet
  // registered with a manager: listed in ahead_vxlmqxq_read_scn until it is, or the query ends.
  bool ahead_taken_vxlmqxq_read_scn;
  vxlmdlqt_ahead_t ahead_vxlmqxq_read_scn;
} vxlmqxq_read_scn;

typedef struct vxlmqxq {
  vxloutl_node_t list_vxlmqxq_t;  // registry link
  ub8 txid_vxlmqxq_t;
  ub8 scn_vxlmqxq_t;
  vxloqxq_query_t *rquery_vxlmqxq_t;
  vxloqc_rqep_desc_t *qdag_vxlmqxq_t;
  // Recorded at registration, so that an abort reaches a query whose setup
  // has not ended.
  vxlmrtsa_id_t query_actor_vxlmqxq_t;
  vxlmqxq_task *tasks_vxlmqxq_t;
  ub4 n_tasks_vlxmqxq_t;
  vxlmutm_t *rel_ids_vxlmqxq_t;      // operator id (ub2) -> vxlmqxq_rel_id_list
  vxlmutm_t *out_rel_ids_vxlmqxq_t;  // relation id (ub4) -> vxlmqxq_rel_id
  vxloqxq_rqid_t rqid_vxlmqxq_t;
  // Whose query it is: the serial of the host connection that brought its command (0: none).
  // Two hosts may use one query id; every lookup by id names the connection too.
  ub8 conn_vxlmqxq_t;
  vxlmrtms_ub_t *allocator_vxlmqxq_t;
  vxlgrtnw_destaddr_t destaddr_vxlmqxq_t;
  bool has_host_vxlmqxq_t;  // the command names an endpoint
  ub2 sdop_vxlmqxq_t;
  vxlmqxs_qprof qprof_vxlmqxq_t;
  ub4 n_pqas_vxlmqxq_t;
  vxlmqxq_pqa **pqas_vxlmqxq_t;
  vxlmutem_eid epoch_id_vxlmqxq_t;
  std::atomic<ub4> status_vxlmqxq_t;
  // Set when the query is aborted or refused: its running tasks stop at their next check-in.
  std::atomic<bool> withdrawn_vxlmqxq_t;
  // Its promotions' gate (VXLMDL_PRMT_GATE_*): an abort that comes while they are on their way
  // withdraws them unless one has taken effect already.
  std::atomic<ub4> promote_gate_vxlmqxq_t;
  // Set once the query has ended on this node (answered, aborted or refused): its host may send
  // the next query of the same id while this one cleans up.
  std::atomic<bool> ended_vxlmqxq_t;
  // Under the registry lock: an abort was sent to the query's actor, and the next run of its id
  // from its host (its job actor) waits for this one's end rather than being refused as a twin.
  bool abort_sent_vxlmqxq_t;
  vxlmrtsa_id_t successor_vxlmqxq_t;
  // Under the registry lock: ended while it still holds its read epoch, counted in the
  // registry's ended_holding until its destruction gives the epoch back.
  bool ended_holding_vxlmqxq_t;
  // Set at registration: a query of the same id and host had ended on this node before. Another
  // node's withdrawal of the id may then be of that earlier run (a node that resumes late
  // withdraws what its host aborted there), and this one ends answered rather than in silence.
  bool follows_ended_run_vxlmqxq_t;
  // Set under the registry lock, read by the query's actor: ended with ERROR by another node's
  // withdrawal (of this run, or one that may be of that earlier run), so that its end says so.
  std::atomic<bool> peer_withdrew_vxlmqxq_t;
  // The other nodes may run this one and wait for its rows: its end withdraws it there too.
  std::atomic<bool> tells_peers_vxlmqxq_t;
  // This node's own number for the query, never given twice while the node runs: the source of
  // the query's rate-limited lines (vxlglog_log_limited), so that one query's repeats of a line
  // are written once while every query writes its own.
  ub8 serial_vxlmqxq_t;
  void *nwpay_vxlmqxq_t;
  vxlmrtsa_msg_pay_free_fp nwpay_free_fp_vxlmqxq_t;
  void *nwpay_free_ctx_vxlmqxq_t;
  bool generate_trace_vxlmqxq_t;
  vxlmqxq_read_scn *read_scns_vxlmqxq_t;  // from the query's allocator; set up on one thread
} vxlmqxq_t;

// Allocates from the query's allocator (zeroed); null when out of memory.
void *vxlmqxq_alloc(vxlmqxq_t *q, size_t size, const char *tag);
// A tracker manager of base table meta for the query: the first one the query makes of the table
// takes its view (the query's snapshot, and of a transaction table the changes this node had
// applied then); every later one reads in that view, so that every task, tracker, partition and
// row count of the query sees one state of the table, whatever changes and collections arrive
// meanwhile. Query execution reaches a base table's tracker manager through this function only.
// 0, or the tracker-manager creation's error.
int vxlmqxq_create_tkm(vxlmqxq_t *q, vxlmdlq_meta_t *meta, vxlmdlq_tkm_t **tkm,
                       vxlmdlq_schema_t *schema);
// The views of the n tables metas (two or more, each once) taken at one moment, ahead of their
// managers (vxlmdlqt_take_views): the query reads every transaction that appended to several of
// them in all of them or in none. false (nothing kept) without memory.
bool vxlmqxq_take_views(vxlmqxq_t *q, const vxlmdlq_meta_t *const *metas, ub4 n);
// A tracker manager of a relation the query writes itself (an intermediate or overflow
// relation), read whole as written; VXLMDLQERRBADPARAM for a base table.
int vxlmqxq_create_inter_tkm(vxlmqxq_t *q, vxlmdlq_meta_t *meta, vxlmdlq_tkm_t **tkm,
                             vxlmdlq_schema_t *schema);

// Creates the query object. RT_ERR_MEM_ALLOCATION when out of memory and
// RT_ERR_OUTOFRANGE when no epoch can be entered (nothing kept either way).
rt_error_t vxlmqxq_create(vxlmqxq_t **out, const vxloqxq_rqid_t *rqid, ub8 txid, ub8 scn,
                          vxloqc_rqep_desc_t *plan, vxloqxq_query_t *cmd);
// Releases the trackers, hands the freeable relations to the cleanup actors
// (self is the sender; a relation received over the network to the query-data
// actor, which frees it once its receiver has ended), leaves the epoch,
// releases the network payload and the object. Null is accepted.
void vxlmqxq_destroy(vxlmrtsa_id_t self, vxlmqxq_t *query);
// Sends rel to the cleanup actor of its owner core (self is the sender), which frees it; one that
// cannot be sent there (no cleanup job, a full mailbox) is freed at once: nobody else holds it.
void vxlmqxq_hand_to_cleanup(vxlmrtsa_id_t self, vxlmdl_rel *rel);
// A local command of the query to this node's query-data actor: the header, then tail_len bytes
// of tail (the message's length says how many). False when it could not be sent.
bool vxlmqxq_send_local_command(vxlmrtsa_id_t self, vxlmqxq_t *query, ub4 oid, ub4 type,
                                const void *tail, size_t tail_len);
// The message of such a command, its header and tail in a buffer of the node heap; false when
// there is no memory. A FREE_REL's message owns the relation it names: dropped unread, it leaves
// it for vxlmqxq_free_left_rels.
bool vxlmqxq_local_command_msg(vxlmrtsa_msg_t *m, vxlmqxq_t *query, ub4 oid, ub4 type,
                               const void *tail, size_t tail_len);
// FREE_REL_CMD for rel, the query's network relation oid, to this node's query-data actor. False
// (logged) when it could not be sent: the caller frees the relation itself.
bool vxlmqxq_qdm_send_free_rel(vxlmrtsa_id_t self, vxlmqxq_t *query, ub4 oid, vxlmdl_rel *rel);
// The query, a host's, has made a table by a promotion: its host's soft abort no longer takes its
// answer (the END_QUERY that tells the host of the table) off the answer connection.
void vxlmqxq_note_made_table(const vxlmqxq_t *q);
// Frees the network relations whose FREE_REL was dropped unread, its actor destroyed at the
// node's stop: called once every core has left. Returns how many there were.
ub4 vxlmqxq_free_left_rels();
// Whether the query's end frees relation id r's network relation through the query-data actor
// (FREE_REL): a received relation the query holds. Null r: no.
bool vxlmqxq_frees_nw_rel(const vxlmqxq_rel_id *r);

vxlmqxq_rel_id *vxlmqxq_rel_id_create(vxlmqxq_t *q, ub4 oid, vxlmdl_rel *rel, ub2 opid,
                                      ub4 residence, bool is_freeable, ub4 cnkv);
// Appends rel_id to its operator's list in the input map. False when out of memory.
bool vxlmqxq_add_rel_id(vxlmqxq_t *q, vxlmqxq_rel_id *rel_id);
// The input's trackers read its own partitions and then the spill relation's. Everything that
// can fail is made before the input id changes, so the id records the overflow relation
// exactly when its trackers are overflow pairs (which its teardown relies on). A DMEM input
// has no trackers to extend.
// tk_map (may be null) is the task's map of shared relation trackers. False, with the reason in
// why, when a tracker cannot be made; the input id is then unchanged.
bool vxlmqxq_rel_id_read_on_into(vxlmqxq_t *q, vxlmqxq_rel_id *ip, vxlmqxq_rel_id *ov,
                                 vxlmutm_t *tk_map, char *why, size_t why_size);
vxlmqxq_rel_id *vxlmqxq_get_out_rel_id(vxlmqxq_t *q, ub4 oid);
bool vxlmqxq_add_out_rel(vxlmqxq_t *q, vxlmqxq_rel_id *rel_id);
vxlmqxq_rel_id_list *vxlmqxq_get_in_rel_ids(vxlmqxq_t *q, ub2 opid);

void vxlmqxq_rel_id_inc_refcount_replicated(vxlmqxq_rel_id *rel_id, ub4 ddop);
void vxlmqxq_rel_id_inc_refcount_distributed(vxlmqxq_rel_id *rel_id);

// The participation rule: ALL_DPU, or ONE_DPU on logical node 1.
bool vxlmqxqj_is_node_participating(const vxloqc_task_t *task);
// Task actors of a task: worker cores for ddop ALL, 1 for ONE, 0 otherwise.
ub4 vxlmqxqs_get_task_ddop(const vxloqc_task_t *task);

// ---- Registry ----

// A run woken at its aborted twin's end, not registered yet: an abort its host sends meanwhile
// is that run's, and finds it here.
typedef struct vxlmqxc_handover {
  vxloqxq_rqid_t rqid_vxlmqxc_handover;
  ub8 conn_vxlmqxc_handover;
  vxlmrtsa_id_t actor_vxlmqxc_handover;  // 0: a free entry
} vxlmqxc_handover;

constexpr ub4 VXLMQXC_HANDOVERS = 16;

// A query that has ended on this node: its id and its host's foreground id.
typedef struct vxlmqxc_ended_run {
  vxloqxq_rqid_t rqid_vxlmqxc_ended_run;
  ub8 fg_vxlmqxc_ended_run;
  bool used_vxlmqxc_ended_run;
} vxlmqxc_ended_run;

constexpr ub4 VXLMQXC_ENDED_RUNS = 64;

// A query its host has sent whose job actor has not registered it yet (it waits for the jobs it
// depends on, for an epoch, or only for its core): an abort of it meanwhile is noted here, and
// the query takes it as it registers, so that it never runs.
typedef struct vxlmqxc_announced {
  struct vxlmqxc_announced *next_vxlmqxc_announced;
  vxloqxq_rqid_t rqid_vxlmqxc_announced;
  ub8 conn_vxlmqxc_announced;
  ub8 fg_vxlmqxc_announced;
  vxlmrtsa_id_t actor_vxlmqxc_announced;
  vxlmrtsa_msgt_t abort_vxlmqxc_announced;  // 0: none; else the abort's message type
  bool from_node_vxlmqxc_announced;         // the abort is another node's withdrawal
  bool parked_vxlmqxc_announced;            // its actor waits for an epoch: it takes aborts
} vxlmqxc_announced;

typedef struct vxlmqxc {
  vxloutl_t cur_queries_vxlmqxc_t;
  vxlmrtc_lock_t *lock_vxlmqxc_t;
  vxlmqxc_handover handovers_vxlmqxc_t[VXLMQXC_HANDOVERS];
  ub4 next_handover_vxlmqxc_t;
  // The latest queries that ended here, oldest overwritten first.
  vxlmqxc_ended_run ended_runs_vxlmqxc_t[VXLMQXC_ENDED_RUNS];
  ub4 next_ended_run_vxlmqxc_t;
  // Queries that have ended (their host has heard, or may hear, of it) and still hold a read
  // epoch, and the job actors waiting for one of those epochs, oldest first: each waiter stands
  // for one of them, so there are never more waiters than such queries.
  ub4 ended_holding_vxlmqxc_t;
  ub4 n_epoch_waiters_vxlmqxc_t;
  vxlmrtsa_id_t epoch_waiters_vxlmqxc_t[VXLMUTEM_MAX_EPOCHS];
  vxlmqxc_announced *announced_vxlmqxc_t;
} vxlmqxc_t;

typedef struct vxlmqxq_active_rqid {
  ub4 num_vxlmqxq_active_rqid;
  vxloqxq_rqid_t *arr_vxlmqxq_active_rqid;
  ub8 *conn_vxlmqxq_active_rqid;  // each query's host connection beside its id; may be null
} vxlmqxq_active_rqid;

// A lookup by id on no host connection: another node's message, which names the query's host
// by its foreground id (with fg), or, without one, the first query registered of that id,
// whichever host sent it.
constexpr ub8 VXLMQXC_ANY_HOST = ~0ull;

rt_error_t vxlmqxc_create(vxlmqxc_t **ctx);
void vxlmqxc_destroy(vxlmqxc_t *ctx);
// The registry of the running module (null before start-up).
vxlmqxc_t *vxlmqx_get_query_ctx();
// The running module's query-data map (the query-data actor's alone) and that actor; null and 0
// before start-up.
vxlmutm_t *vxlmqxq_qdm_get_ctx();
vxlmrtsa_id_t vxlmqxq_qdm_get_actor();

void vxlmqxc_register_query(vxlmqxq_t *query);
// Registers query; FALSE when a query of the same id whose host has the same foreground id is
// registered and has not ended. Between the nodes the two could not be told apart: each would
// take the other's rows and count the other's relation ends.
// *aborted (when given) is the type of the abort its host or another node sent it before it
// registered (0: none): the query then ends so without running.
bool vxlmqxc_register_query_alone(vxlmqxq_t *query, vxlmrtsa_msgt_t *aborted = nullptr);
// The host sent the query of command cmd on connection conn to job actor: until that actor
// registers it (or forgets it), an abort of it is kept for it. FALSE: no memory to note it.
bool vxlmqxc_announce(const vxloqxq_query_t *cmd, ub8 conn, vxlmrtsa_id_t actor);
// The job actor ends before it registered its query: nothing is kept for it any more.
void vxlmqxc_forget_announced(vxlmrtsa_id_t actor);
// The job actor, not registered yet, waits for an epoch (parked TRUE) or no longer does: an
// abort of its query reaches it at once while it waits.
void vxlmqxc_announced_parked(vxlmrtsa_id_t actor, bool parked);
// The query of command cmd's id that came on the host connection of serial conn, as cmd did,
// was sent an abort and has not left the registry yet (it may have ended and still clean up):
// TRUE when there is one, which sends successor TWIN_ENDED as it leaves the registry. Its host
// withdrew it before it sent cmd, so cmd is no twin of it once its abort is taken.
bool vxlmqxc_follow_aborted_twin(const vxloqxq_query_t *cmd, ub8 conn, vxlmrtsa_id_t successor);
// The query has ended on this node (answered, aborted or refused): a later run of its id from
// its host is let in.
void vxlmqxc_mark_ended(vxlmqxq_t *query);
// The query leaves the registry at the end of its cleanup; the next run of its id that waits for
// it (vxlmqxc_follow_aborted_twin) is woken then (from sender), once none of its task actors
// sends anything more: an aborted run's rows, still on their way while it cleans up, would
// otherwise reach its host behind the next run's, under the same id.
void vxlmqxc_remove_query(vxlmqxq_t *query, vxlmrtsa_id_t sender = VXLMRTSA_NULL_ACTOR);
// A new query found every read epoch of em taken: TRUE when an ended query that still holds one
// has no waiter yet, and waiter is then sent EPOCH_FREED once that epoch is given back; TRUE too
// when a slot of em has been given back since, and waiter is sent EPOCH_FREED at once. FALSE:
// every epoch is held by a query still running (or each ended one has its waiter already).
bool vxlmqxc_wait_for_epoch(vxlmrtsa_id_t waiter, vxlmutem_t *em);
// waiter no longer waits (aborted first): no EPOCH_FREED reaches it.
void vxlmqxc_stop_waiting_for_epoch(vxlmrtsa_id_t waiter);
// The query has given back its epoch (from sender): the oldest waiter, if any, is woken.
void vxlmqxc_epoch_given_back(vxlmqxq_t *query, vxlmrtsa_id_t sender);
// The query of that id that came on the host connection of serial conn (VXLMQXC_ANY_HOST: any);
// with fg, only one whose host has that foreground id.
void vxlmqxc_remove_query_by_rqid(const vxloqxq_rqid_t *rqid, ub8 conn);
vxlmqxq_t *vxlmqxc_lookup_by_rqid(const vxloqxq_rqid_t *rqid, ub8 conn, const ub8 *fg = nullptr);
// Whether such a query is registered, and its actor in *actor, read under the registry's lock:
// another actor may not read the query itself, which its own job may destroy at any time.
bool vxlmqxc_query_actor_by_rqid(const vxloqxq_rqid_t *rqid, ub8 conn, const ub8 *fg,
                                 vxlmrtsa_id_t *actor);
// The foreground id of the query's host (0: a query no host sent). Two hosts may use one query
// id; between nodes, where no host connection is known, this tells their queries apart.
ub8 vxlmqxq_host_fg(const vxlmqxq_t *query);
// Where the answers to the query of command cmd go (null: a command no host sent, answered
// nowhere): its host's foreground id and fragment, and the listener the command names, so that
// hosts sharing a foreground id are each answered at their own.
void vxlmqxq_host_destaddr(const vxloqxq_query_t *cmd, vxlgrtnw_destaddr_t *d);
// The query whose job actor is actor; null when none is registered.
vxlmqxq_t *vxlmqxc_lookup_by_actor(vxlmrtsa_id_t actor);
ub4 vxlmqxc_get_num_queries();
// The queries registered and those announced and not registered yet (waiting for their
// dependencies, say), taken together: a query moves from one to the other at once.
ub4 vxlmqxc_get_num_queries_and_announced();
// Copies at most buf->num ids, registration order; returns how many.
ub4 vxlmqxc_cpy_active_rqid(vxlmqxq_active_rqid *buf);
// Sends msg_type (no payload) from sender to the actor of the query with that id that came on
// the host connection of serial conn, when one is registered; logs either way (rate-limited).
// With fg (conn then VXLMQXC_ANY_HOST): the query of that id whose host has that foreground id,
// for another node's withdrawal, which knows the host but not its connection here. TRUE when
// such a query was registered. A query of that id sent here and not registered yet (waiting
// for its dependencies, say) takes note of the abort and ends as it registers (FALSE; *noted
// TRUE when noted is given).
bool vxlmqxc_trigger_query_abort(const vxloqxq_rqid_t *rqid, ub8 conn, vxlmrtsa_id_t sender,
                                 vxlmrtsa_msgt_t msg_type, const ub8 *fg = nullptr,
                                 bool *noted = nullptr);
// The byte after a node's withdrawal's query id and foreground id: the withdrawing node refused
// the query and answered its host, so the query ends here with ERROR, answered, too. A
// withdrawal without it ends the query in silence, as its host's soft abort would.
#define VXLMQXQ_WITHDRAWAL_ANSWERED 1u

// ---- Post-query actions ----

// The constructor for the plan action's type; null (logged) when the type
// has none, the promoted oid is not an output of the query, or out of memory.
vxlmqxq_pqa *vxlmqxq_pqa_create(vxloqc_rqep_actdesc *action, vxlmqxq_t *query);

// Runs the query's post-query actions for its job actor self: its promotions go to the promote
// actor in one request, under the query's promote gate. Returns how many answers
// (PRMTDONE_VXLMDL_MSGT, one per relation) self will receive; 0, with ERROR in the query's
// status and every relation the query's again, when the request could not be made or sent.
ub4 vxlmqxq_run_pqas(vxlmqxq_t *query, vxlmrtsa_id_t self);

// Whether a post-query action of the query promotes relation id r into a table.
bool vxlmqxq_is_promoted(vxlmqxq_t *query, const vxlmqxq_rel_id *r);

// A promotion refused relation rel and gave it back: the query frees it at its end, after its
// trackers over it (rel null, or none of its promotions: nothing).
void vxlmqxq_take_back_promoted(vxlmqxq_t *query, vxlmdl_rel *rel);

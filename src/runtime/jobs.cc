#include "runtime/jobs.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "runtime/bootstrap.h"
#include "runtime/mailbox.h"
#include "runtime/network_services.h"
#include "runtime/panic.h"
#include "runtime/scheduler.h"
#include "runtime/serialized.h"

namespace {

vxlmrtj_ctx_t *jobs_ctx() {
  return static_cast<vxlmrtj_ctx_t *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_RTJ));
}

bool valid_job(const vxlocot_jobid *id) {
  return id->jobtyp != VXLOCOT_JOBTYP_INVALID;
}

void log_job(vxlglog_severity level, const char *format, const vxlocot_jobid *id) {
  vxlglog_log_internal(level, VXLGLOG_SCHED_COMP, format, id->rinstid, id->jobtyp,
                       static_cast<unsigned long long>(id->rid), id->spec, id->cnt,
                       static_cast<unsigned long long>(id->scn));
}

// The job map's key: an owner's job id.
struct JobKey {
  ub8 owner;
  vxlocot_jobid id;
};
static_assert(sizeof(JobKey) == 40, "compared byte by byte: no padding");

JobKey job_key(ub8 owner, const vxlocot_jobid &id) {
  JobKey k;
  k.owner = owner;
  k.id = id;
  return k;
}

vxlocot_ret_t send_job_request(vxlmrtsa_id_t sender, vxlmrtsa_msgt_t type, vxlmrtsa_id_t actor,
                               vxlocot_jobid *job_id, vxlocot_jobid *dependencies, ub4 n,
                               ub8 owner) {
  // The job scheduler reads the list later, on its own core: the caller's
  // array (a frame, a stack) may be gone by then, so the request takes a copy
  // in the same block.
  static_assert(sizeof(vxlmrtsj_jobs_msg_t) % alignof(vxlocot_jobid) == 0,
                "the copy follows the request");
  if (n > 0 && dependencies == nullptr) return ERANGE_VXLOCOT_RET;
  auto *req = static_cast<vxlmrtsj_jobs_msg_t *>(vxlmrtm_calloc(
      1, sizeof(vxlmrtsj_jobs_msg_t) + static_cast<size_t>(n) * sizeof(vxlocot_jobid)));
  if (req == nullptr) return FNOMEM_VXLOCOT_RET;
  req->job_root_actor_vxlmrtsj_jobs_msg = actor;
  req->job_id_vxlmrtsj_jobs_msg = *job_id;
  req->owner_vxlmrtsj_jobs_msg = owner;
  req->dependencies_vxlmrtsj_jobs_msg = reinterpret_cast<vxlocot_jobid *>(req + 1);
  if (n > 0)
    memcpy(req->dependencies_vxlmrtsj_jobs_msg, dependencies,
           static_cast<size_t>(n) * sizeof(vxlocot_jobid));
  req->n_dependencies_vxlmrtsj_jobs_msg = n;
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, type, req, vxlmrtsa_msg_free_payload, nullptr);
  vxlocot_ret_t rc =
      vxlmrtsa_msg_send(sender, vxlmrtsc_get_ctx()->jobs_scheduler_vxlmrtsc_ctx, &msg);
  if (rc != OK_VXLOCOT_RET) vxlmrtm_free(req);
  return rc;
}

void free_entry(vxlmrtsj_job_entry_t *entry) {
  while (void *n = vxloutl_head(&entry->deplist)) {
    vxloutl_remove(&entry->deplist, n);
    vxlmrtm_free(n);
  }
  vxlmrtm_free(entry);
}

// Calls visit(list, node) for every node of every job's waiting list, until it returns true;
// visit may unlink and free the node it is given.
template <class Visit>
void each_waiting_node(vxlmrtsj_ctx_t *ctx, Visit visit) {
  vxlmutm_iter it;
  vxlmutm_iter_init(&it, ctx->job_map_vxlmrtsj_ctx);
  for (vxlmutm_pair p = vxlmutm_get_next(&it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_get_next(&it)) {
    vxloutl_t *list = &static_cast<vxlmrtsj_job_entry_t *>(p.pay_vxlmutm_pair)->deplist;
    for (auto *node = static_cast<vxlmrtsj_job_entry_node_t *>(vxloutl_head(list));
         node != nullptr;) {
      auto *next = static_cast<vxlmrtsj_job_entry_node_t *>(vxloutl_next(list, node));
      if (visit(list, node)) return;
      node = next;
    }
  }
}

void forget_waiter(vxlmrtsj_ctx_t *ctx, vxlmrtsj_job_entry_t *waiter) {
  each_waiting_node(ctx, [waiter](vxloutl_t *list, vxlmrtsj_job_entry_node_t *node) {
    if (node->entry == waiter) {
      vxloutl_remove(list, node);
      vxlmrtm_free(node);
    }
    return false;
  });
}

// The earlier job of an id that a later one replaced while it still waited, by its actor: it is
// listed only in its dependencies' waiting lists. nullptr for none.
vxlmrtsj_job_entry_t *replaced_waiter(vxlmrtsj_ctx_t *ctx, vxlmrtsa_id_t root) {
  vxlmrtsj_job_entry_t *found = nullptr;
  each_waiting_node(ctx, [&found, root](vxloutl_t *, vxlmrtsj_job_entry_node_t *node) {
    if (node->entry->replaced && node->entry->root_actor == root) found = node->entry;
    return found != nullptr;
  });
  return found;
}

void job_add(vxlmrtsj_ctx_t *ctx, vxlmrtsj_jobs_msg_t *req) {
  log_job(VXLGLOG_NOTE, "Insert Job ID (%u, %u, %llu, %u, %u, %llu).",
          &req->job_id_vxlmrtsj_jobs_msg);
  auto *entry =
      static_cast<vxlmrtsj_job_entry_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtsj_job_entry_t)));
  auto *key = static_cast<JobKey *>(vxlmrtm_malloc(sizeof(JobKey)));
  if (entry == nullptr || key == nullptr) {
    vxlmrtm_free(entry);
    vxlmrtm_free(key);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_SCHED_COMP, "Could not allocate a job entry");
    return;
  }
  entry->root_actor = req->job_root_actor_vxlmrtsj_jobs_msg;
  entry->job_id = req->job_id_vxlmrtsj_jobs_msg;
  entry->owner = req->owner_vxlmrtsj_jobs_msg;
  vxloutl_create(&entry->deplist, sizeof(vxlmrtsj_job_entry_node_t),
                 offsetof(vxlmrtsj_job_entry_node_t, node));
  *key = job_key(entry->owner, entry->job_id);
  vxlmutm_pair orig;
  vxlmutm_put(&orig, ctx->job_map_vxlmrtsj_ctx, {key, entry});
  if (orig.key_vxlmutm_pair != nullptr) {
    log_job(VXLGLOG_WARNING, "Job ID (%u, %u, %llu, %u, %u, %llu) exists already.", &entry->job_id);
    // The map now holds the new key and entry; the old ones are ours to free.
    // Jobs waiting for this id go on waiting, now on the new entry, and the
    // old entry leaves the lists it waited in.
    auto *old_entry = static_cast<vxlmrtsj_job_entry_t *>(orig.pay_vxlmutm_pair);
    while (void *n = vxloutl_head(&old_entry->deplist)) {
      vxloutl_remove(&old_entry->deplist, n);
      vxloutl_insert_tail(&entry->deplist, n);
    }
    vxlmrtm_free(orig.key_vxlmutm_pair);
    // Still waiting, the earlier job goes on waiting for its dependencies, out of the map.
    if (old_entry->dependency_cnt > 0)
      old_entry->replaced = true;
    else
      free_entry(old_entry);
  }
  for (ub4 i = 0; i < req->n_dependencies_vxlmrtsj_jobs_msg; ++i) {
    JobKey dep_key = job_key(entry->owner, req->dependencies_vxlmrtsj_jobs_msg[i]);
    vxlmutm_pair dep = vxlmutm_get(ctx->job_map_vxlmrtsj_ctx, &dep_key);
    if (dep.pay_vxlmutm_pair == nullptr) continue;  // never announced or already completed
    // A job listing its own id would wait for itself for ever: nothing of that id is left
    // before it (an earlier job of the id was replaced above).
    if (dep.pay_vxlmutm_pair == entry) {
      log_job(VXLGLOG_WARNING,
              "Job ID (%u, %u, %llu, %u, %u, %llu) depends on itself: not waited for.",
              &entry->job_id);
      continue;
    }
    auto *node = static_cast<vxlmrtsj_job_entry_node_t *>(
        vxlmrtm_calloc(1, sizeof(vxlmrtsj_job_entry_node_t)));
    if (node == nullptr) continue;
    node->entry = entry;
    entry->dependency_cnt += 1;
    vxloutl_insert_tail(&static_cast<vxlmrtsj_job_entry_t *>(dep.pay_vxlmutm_pair)->deplist, node);
  }
  if (entry->dependency_cnt == 0) vxlmrtsa_make_runnable(entry->root_actor);
}

void job_completed(vxlmrtsj_ctx_t *ctx, vxlmrtsj_jobs_msg_t *req) {
  log_job(VXLGLOG_NOTE, "Remove Job ID (%u, %u, %llu, %u, %u, %llu).",
          &req->job_id_vxlmrtsj_jobs_msg);
  JobKey key = job_key(req->owner_vxlmrtsj_jobs_msg, req->job_id_vxlmrtsj_jobs_msg);
  vxlmutm_pair found = vxlmutm_get(ctx->job_map_vxlmrtsj_ctx, &key);
  auto *entry = static_cast<vxlmrtsj_job_entry_t *>(found.pay_vxlmutm_pair);
  // A later job of the id took the entry over: it stays until that job ends, or the end of the
  // earlier one would start its waiters early and leave it waiting for ever. The earlier job, if
  // it still waited, leaves its dependencies' lists, so that their ends start no ended actor.
  if (entry == nullptr || req->job_root_actor_vxlmrtsj_jobs_msg != entry->root_actor) {
    if (vxlmrtsj_job_entry_t *old = replaced_waiter(ctx, req->job_root_actor_vxlmrtsj_jobs_msg)) {
      forget_waiter(ctx, old);
      free_entry(old);
    }
    return;
  }
  while (auto *node = static_cast<vxlmrtsj_job_entry_node_t *>(vxloutl_head(&entry->deplist))) {
    vxlmrtsj_job_entry_t *waiter = node->entry;
    vxloutl_remove(&entry->deplist, node);
    vxlmrtm_free(node);
    if (--waiter->dependency_cnt == 0) {
      vxlmrtsa_make_runnable(waiter->root_actor);
      if (waiter->replaced) free_entry(waiter);
    }
  }
  vxlmutm_pair removed = vxlmutm_rem(ctx->job_map_vxlmrtsj_ctx, &key);
  vxlmrtm_free(removed.key_vxlmutm_pair);
  // A job that ends while it still waits (its actor was killed or started
  // early) is listed in the waiting lists of its dependencies: unlink it
  // there, or their completion would reach a freed entry.
  if (entry->dependency_cnt > 0) forget_waiter(ctx, entry);
  free_entry(entry);
}

std::atomic<vxlmrtj_dropped_fn> dropped_hook{nullptr};

// A frame the dispatcher will not pass on, owned or not: the hook hears of it, then an owned one
// is freed.
void drop_frame(ub8 conn, ub1 *buffer, ub4 len, bool owned) {
  if (vxlmrtj_dropped_fn fn = dropped_hook.load(std::memory_order_acquire)) fn(conn, buffer, len);
  if (owned) vxlmrtnw_free_nwpckg(nullptr, buffer);
}

void drop_frame(const vxlmrtsa_msg_t *msg, ub1 *buffer, bool owned) {
  drop_frame(msg->conn_vxlmrtsa_msg, buffer, msg->len_vxlmrtsa_msg, owned);
}

// ---- Worker-side mailbox handlers: run as the dispatcher's core ----

vxlocot_ret_t post_to_dispatcher(vxlmrtsa_msg_t *m) {
  m->sender_vxlmrtsa_msg = VXLMRTSA_NULL_ACTOR;
  m->dest_vxlmrtsa_msg = jobs_ctx()->msg_actor_vxlmrtj_ctx;
  m->time_queued = rt_platform_get_time_ns();
  vxlocot_ret_t rc = vxlmrtsm_post_sync(m);
  if (rc != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Network message for a missing dispatcher dropped");
    vxlmrtsa_msg_free_pay(m);
    vxlmrtsa_msg_destroy(m);
  }
  return rc;
}

// Where the control thread's delivery of a received frame holds the connection's serial.
constexpr ub4 kFrameConnOffset = 16;

void post_connection_end(ub8 conn) {
  vxlmrtsa_msg_t *m;
  if (vxlmrtsa_msg_create(&m, VXLMRT_MSG_TYPES_CONN_END, nullptr, nullptr, nullptr) !=
      OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "End of connection %llu not passed on: out of memory",
                static_cast<unsigned long long>(conn));
    return;
  }
  m->conn_vxlmrtsa_msg = conn;
  post_to_dispatcher(m);
}

// FNOMEM when the frame could not be taken in: it was dropped as an unroutable one is.
vxlocot_ret_t take_nw_message(vxlgrtmb_message_t *payload) {
  vxlmrtsa_msgt_t type = VXLMRT_MSG_TYPES_NW;
  if (payload->header.category == VXLGRTT_MBOX_NW_NO_FREE) type = VXLMRT_MSG_TYPES_NW_NO_FREE;
  if (payload->header.category == VXLGRTT_MBOX_SHM_FREE) type = VXLMRT_MSG_TYPES_SHM_FREE;
  void *address;
  const ub1 *words = reinterpret_cast<ub1 *>(payload) + VXLGRTMB_WORKER_PAYLOAD_OFFSET;
  memcpy(&address, words, sizeof(address));
  // A received frame comes with its length right behind the address, and the serial of its
  // connection at byte 16. No address but a serial: that connection's end, behind its frames.
  ub4 len = 0;
  ub8 conn = 0;
  const ub4 have = static_cast<ub4>(payload->header.length) * 4;
  if (type == VXLMRT_MSG_TYPES_NW && have >= sizeof(address) + sizeof(len))
    memcpy(&len, words + sizeof(address), sizeof(len));
  if (type == VXLMRT_MSG_TYPES_NW && have >= kFrameConnOffset + sizeof(conn))
    memcpy(&conn, words + kFrameConnOffset, sizeof(conn));
  if (type == VXLMRT_MSG_TYPES_NW && address == nullptr) {
    if (conn != 0) post_connection_end(conn);
    return OK_VXLOCOT_RET;
  }
  // A received frame belongs to its message until the dispatcher takes it
  // over: a message dropped before that (no dispatcher, or its mailbox
  // emptied at shut-down) frees the frame with it.
  vxlmrtsa_msg_pay_free_fp free_fp = vxlmrtj_msg_act_free_single_msg_ctx;
  void *free_ctx = nullptr;
  if (type == VXLMRT_MSG_TYPES_NW) {
    free_fp = vxlmrtnw_free_nwpckg;
    free_ctx = address;
  }
  vxlmrtsa_msg_t *m;
  if (vxlmrtsa_msg_create(&m, type, address, free_fp, free_ctx) != OK_VXLOCOT_RET) {
    // Out of memory ends this frame's work, not the node: its query is refused like that of
    // any frame the dispatcher drops.
    if (type == VXLMRT_MSG_TYPES_SHM_FREE) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                  "Shared-memory release not passed on: out of memory");
      return FNOMEM_VXLOCOT_RET;
    }
    auto *frame = static_cast<ub1 *>(address);
    const ub4 typ = reinterpret_cast<const vxlomsg_msghdr_t *>(frame)->typ_vxlomsg_msghdr;
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Network message of type %u dropped: out of memory", typ);
    drop_frame(conn, frame, len, type == VXLMRT_MSG_TYPES_NW);
    // A load missing this packet must never be published: the connection's unfinished loads
    // end as those of a connection cut short do, each answered with its abort.
    if (typ == VXLOMSG_MSG_TYPES_LOAD && conn != 0) post_connection_end(conn);
    return FNOMEM_VXLOCOT_RET;
  }
  m->len_vxlmrtsa_msg = len;
  m->conn_vxlmrtsa_msg = conn;
  post_to_dispatcher(m);
  return OK_VXLOCOT_RET;
}

}  // namespace

void vxlmrtj_nw_message_handler(vxlgrtmb_message_t *payload) {
  take_nw_message(payload);
}

namespace {

constexpr ub4 kHaPayloadBytes = 556;

void vxlmrtj_ha_message_handler(vxlgrtmb_message_t *payload) {
  // One block: the message record, then a copy of the HA payload.
  auto *m =
      static_cast<vxlmrtsa_msg_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtsa_msg_t) + kHaPayloadBytes));
  if (m == nullptr) {
    // Dropped as one the HA actor cannot take is: the node goes on.
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "HA message dropped: out of memory");
    return;
  }
  ub1 *copy = reinterpret_cast<ub1 *>(m + 1);
  // The delivery holds at most the message's own payload words.
  ub4 have = static_cast<ub4>(payload->header.length) * 4;
  memcpy(copy, reinterpret_cast<ub1 *>(payload) + VXLGRTMB_WORKER_PAYLOAD_OFFSET,
         have < kHaPayloadBytes ? have : kHaPayloadBytes);
  vxlmrtsa_msg_init(m, VXLMRT_MSG_TYPES_HA, copy, nullptr, nullptr);
  post_to_dispatcher(m);
}

struct InjectArgs {
  vxlgrtmb_message_t *msg;
  vxlocot_ret_t rc;
};

void *inject_sync(void *p) {
  auto *args = static_cast<InjectArgs *>(p);
  args->rc = take_nw_message(args->msg);
  return nullptr;
}

}  // namespace

// ---- Job scheduler ----

vxlocot_ret_t vxlmrtsj_init(vxlmrtsa_id_t *actor, vxlmrtsj_ctx_t **ctx) {
  auto *c = static_cast<vxlmrtsj_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtsj_ctx_t)));
  if (c == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_SCHED_COMP, "Could not allocate memory for actor context");
    return FNOMEM_VXLOCOT_RET;
  }
  c->job_map_vxlmrtsj_ctx = vxlmutm_alloc();
  if (c->job_map_vxlmrtsj_ctx == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_SCHED_COMP, "Could not allocate map.");
    vxlmrtm_free(c);
    return FNOMEM_VXLOCOT_RET;
  }
  vxlocot_ret_t rc = vxlmutm_init(c->job_map_vxlmrtsj_ctx, sizeof(JobKey), VXLMRTSJ_JOB_MAP_SIZE);
  if (rc != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_SCHED_COMP, "Could not initialize map.");
    vxlmrtm_free(c->job_map_vxlmrtsj_ctx);
    vxlmrtm_free(c);
    return rc;
  }
  rc = vxlmrtsa_add(actor, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                    VXLMRTSA_JOB_SCHEDULER_ACTOR_TYPE, vxlmrtsj_job_actor, c);
  if (rc != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_SCHED_COMP, "Could not create job scheduler actor");
    vxlmutm_free(c->job_map_vxlmrtsj_ctx);
    vxlmrtm_free(c->job_map_vxlmrtsj_ctx);
    vxlmrtm_free(c);
    return rc;
  }
  *ctx = c;
  return OK_VXLOCOT_RET;
}

void vxlmrtsj_destroy(vxlmrtsj_ctx_t *ctx) {
  // Jobs that never completed still own their entries and keys; an earlier job of an id that a
  // later one replaced while it waited is held by its dependencies' lists alone, and goes with
  // the last of them.
  each_waiting_node(ctx, [](vxloutl_t *, vxlmrtsj_job_entry_node_t *node) {
    if (node->entry->replaced && --node->entry->dependency_cnt == 0) free_entry(node->entry);
    return false;
  });
  vxlmutm_iter it;
  vxlmutm_iter_init(&it, ctx->job_map_vxlmrtsj_ctx);
  for (vxlmutm_pair p = vxlmutm_rem_next(&it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_rem_next(&it)) {
    vxlmrtm_free(p.key_vxlmutm_pair);
    free_entry(static_cast<vxlmrtsj_job_entry_t *>(p.pay_vxlmutm_pair));
  }
  vxlmutm_free(ctx->job_map_vxlmrtsj_ctx);
  vxlmrtm_free(ctx->job_map_vxlmrtsj_ctx);
  vxlmrtm_free(ctx);
}

vxlocot_ret_t vxlmrtsj_add_job(vxlmrtsa_id_t sender, vxlmrtsa_id_t actor, vxlocot_jobid *job_id,
                               vxlocot_jobid *dependencies, ub4 n_dependencies, ub8 owner) {
  if (!valid_job(job_id)) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_SCHED_COMP, "Tried to add an invalid  job ID");
    return ENEXIST_VXLOCOT_RET;
  }
  return send_job_request(sender, VXLMRT_MSG_TYPES_JOB_ADD, actor, job_id, dependencies,
                          n_dependencies, owner);
}

vxlocot_ret_t vxlmrtsj_remove_job(vxlmrtsa_id_t sender, vxlocot_jobid *job_id, ub8 owner) {
  if (!valid_job(job_id)) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_SCHED_COMP, "Tried to remove a job ID of all zero");
    return ENEXIST_VXLOCOT_RET;
  }
  // The job's own actor ends it: only its entry is taken.
  return send_job_request(sender, VXLMRT_MSG_TYPES_JOB_COMPLETED, sender, job_id, nullptr, 0,
                          owner);
}

vxlocot_ret_t vxlmrtsj_job_actor(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **args) {
  auto *ctx = static_cast<vxlmrtsj_ctx_t *>(*args);
  auto *req = static_cast<vxlmrtsj_jobs_msg_t *>(msg->pay_vxlmrtsa_msg);
  switch (msg->type_vxlmrtsa_msg) {
    case VXLMRT_MSG_TYPES_JOB_ADD:
      job_add(ctx, req);
      break;
    case VXLMRT_MSG_TYPES_JOB_COMPLETED:
      job_completed(ctx, req);
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_SCHED_COMP, "Received invalid message");
      VXL_UNREACHABLE();
  }
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

// ---- Runtime Jobs module ----

rt_error_t vxlmrtj_module_startup(void **ctx, vxlgrtb_params_t *) {
  auto *c = static_cast<vxlmrtj_ctx_t *>(vxlmrtm_malloc_aligned(sizeof(vxlmrtj_ctx_t), 64));
  if (c == nullptr) return RT_ERR_MEM_ALLOCATION;
  memset(static_cast<void *>(c), 0, sizeof(*c));
  c->local_vxlmrtj_ctx =
      static_cast<vxlmrtj_ctx_local_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtj_ctx_local_t)));
  if (c->local_vxlmrtj_ctx == nullptr) {
    vxlmrtm_free(c);
    return RT_ERR_MEM_ALLOCATION;
  }
  // Handlers run before the module walk stores the context.
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_RTJ, c);
  *ctx = c;
  if (vxlmrtsa_add(&c->msg_actor_vxlmrtj_ctx, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                   VXLMRTSA_DISPATCHER_ACTOR_TYPE, vxlmrtj_msg_act, nullptr) != OK_VXLOCOT_RET)
    return RT_ERR_UNKNOWN;
  vxlmrtsa_msg_t init;
  vxlmrtsa_msg_init(&init, VXLMRT_MSG_TYPES_DSP_INIT, nullptr, nullptr, nullptr);
  vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, c->msg_actor_vxlmrtj_ctx, &init);
  if (vxlmrtsa_add(&c->shutdown_actor_vxlmrtj_ctx, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                   VXLMRTSA_SHUTDOWN_ACTOR_TYPE, vxlmrtj_shutdown_act, nullptr) != OK_VXLOCOT_RET)
    return RT_ERR_UNKNOWN;
  c->local_vxlmrtj_ctx->handlers_vxlmrtj_ctx[VXLOMSG_MSG_TYPES_SHUTDOWN].actor_vxlmrtj_handler =
      c->shutdown_actor_vxlmrtj_ctx;
  return RT_OK;
}

rt_error_t vxlmrtj_module_shutdown(void *ctx) {
  auto *c = static_cast<vxlmrtj_ctx_t *>(ctx);
  if (c == nullptr) return RT_OK;
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_RTJ, nullptr);
  vxlmrtm_free(c->local_vxlmrtj_ctx);
  vxlmrtm_free(c);
  return RT_OK;
}

rt_error_t vxlmrtj_add_msg_actor(vxlmrtsa_id_t actor, vxlomsg_msg_types_t msg_type) {
  if (static_cast<ub4>(msg_type) >= VXLMRTJ_MAX_HANDLERS) return RT_ERR_BADPARAM;
  auto *rec = static_cast<vxlmrtj_register_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtj_register_t)));
  if (rec == nullptr) return RT_ERR_UNKNOWN;
  rec->actor_vxlmrtj_register = actor;
  rec->msg_type_vxlmrtj_register = msg_type;
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRT_MSG_TYPES_DSP_REGISTER, rec, vxlmrtsa_msg_free_payload, nullptr);
  if (vxlmrtsa_msg_send(actor, jobs_ctx()->msg_actor_vxlmrtj_ctx, &msg) != OK_VXLOCOT_RET) {
    vxlmrtm_free(rec);
    return RT_ERR_UNKNOWN;
  }
  return RT_OK;
}

boolean vxlmrtj_is_system_started_up() {
  vxlmrtj_ctx_t *c = jobs_ctx();
  if (c == nullptr) return FALSE;
  ub4 v;
  vxlmrtc_atomic_read(0, &c->started_up_vxlmrtj_ctx, 1, &v);
  return v != 0 ? TRUE : FALSE;
}

rt_error_t vxlmrtj_send_omsg(vxlomsg_msghdr_t *omsg) {
  while (!vxlmrtj_is_system_started_up()) {
    if (vxlcrtc_is_aborted()) return RT_ERR_UNKNOWN;  // the node is going down
    vxlmrtpt_nsleep(1000);
  }
  alignas(8) ub1 storage[VXLGRTMB_WORKER_PAYLOAD_OFFSET + sizeof(void *)];
  auto *msg = reinterpret_cast<vxlgrtmb_message_t *>(storage);
  msg->header = {0, 2, VXLGRTT_MBOX_NW_NO_FREE, 0};
  memcpy(storage + VXLGRTMB_WORKER_PAYLOAD_OFFSET, &omsg, sizeof(omsg));
  InjectArgs args = {msg, OK_VXLOCOT_RET};
  vxlmrtc_serialized(vxlmrtj_get_message_actor_core_id(), inject_sync, &args);
  return args.rc == OK_VXLOCOT_RET ? RT_OK : RT_ERR_MEM_ALLOCATION;
}

rt_error_t vxlmrtj_send_shutdown_msg() {
  // Injected messages are never released by the dispatcher: a static header
  // (24 bytes, as the network sends it) cannot leak.
  alignas(8) static ub1 shutdown_msg[24];
  vxlomsg_msghdr_t hdr = {VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_SHUTDOWN,
                          VXLOMSG_HDR_SIZE};
  memcpy(shutdown_msg, &hdr, sizeof(hdr));
  return vxlmrtj_send_omsg(reinterpret_cast<vxlomsg_msghdr_t *>(shutdown_msg));
}

rt_error_t vxlmrtj_send_failure_stop_msg() {
  vxlmrtj_ctx_t *c = jobs_ctx();
  if (c == nullptr) return RT_ERR_UNKNOWN;
  __atomic_store_n(&c->failure_stop_vxlmrtj_ctx, 1u, __ATOMIC_RELEASE);
  return vxlmrtj_send_shutdown_msg();
}

boolean vxlmrtj_is_system_shutting_down() {
  vxlmrtj_ctx_t *c = jobs_ctx();
  if (c == nullptr) return FALSE;
  return __atomic_load_n(&c->shutting_down_vxlmrtj_ctx, __ATOMIC_ACQUIRE) != 0 ? TRUE : FALSE;
}

void vxlmrtj_set_system_shutting_down() {
  vxlmrtj_ctx_t *c = jobs_ctx();
  if (c != nullptr) __atomic_store_n(&c->shutting_down_vxlmrtj_ctx, 1u, __ATOMIC_RELEASE);
}

vxlmrtsa_id_t vxlmrtj_get_message_actor() {
  vxlmrtj_ctx_t *c = jobs_ctx();
  return c == nullptr ? static_cast<vxlmrtsa_id_t>(VXLMRTSA_NULL_ACTOR) : c->msg_actor_vxlmrtj_ctx;
}

ub4 vxlmrtj_get_message_actor_core_id() {
  return VXLMRTSA_ID_GET_CORE(vxlmrtj_get_message_actor());
}

vxlocot_ret_t vxlmrtj_msg_act_free_single_msg_ctx(void *, void *ctx) {
  vxlmrtm_free(ctx);
  return OK_VXLOCOT_RET;
}

void vxlmrtj_set_dropped_hook(vxlmrtj_dropped_fn fn) {
  dropped_hook.store(fn, std::memory_order_release);
}

vxlocot_ret_t vxlmrtj_msg_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  vxlmrtj_ctx_t *c = jobs_ctx();
  vxlmrtj_handler_t *handlers = c->local_vxlmrtj_ctx->handlers_vxlmrtj_ctx;
  switch (msg->type_vxlmrtsa_msg) {
    case VXLMRT_MSG_TYPES_NW:
    case VXLMRT_MSG_TYPES_NW_NO_FREE: {
      auto *buffer = static_cast<ub1 *>(msg->pay_vxlmrtsa_msg);
      auto *hdr = reinterpret_cast<vxlomsg_msghdr_t *>(buffer);
      ub4 typ = hdr->typ_vxlomsg_msghdr;
      bool owned = msg->type_vxlmrtsa_msg == VXLMRT_MSG_TYPES_NW;
      // Receivers find the payload at the header's offset, which comes from
      // outside: one before the header's end or past the 1 MiB frame limit
      // cannot be real.
      // A received frame also carries its length, which the payload offset
      // must not pass.
      if (hdr->data_vxlomsg_msghdr < VXLOMSG_HDR_SIZE || hdr->data_vxlomsg_msghdr > 0x100000 ||
          (owned && hdr->data_vxlomsg_msghdr > msg->len_vxlmrtsa_msg)) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                    "Network message of type %u with payload offset %llu dropped", typ,
                    static_cast<unsigned long long>(hdr->data_vxlomsg_msghdr));
        drop_frame(msg, buffer, owned);
      } else if (typ < VXLMRTJ_MAX_HANDLERS && handlers[typ].actor_vxlmrtj_handler != 0) {
        vxlmrtsa_msg_t fwd;
        vxlmrtsa_msg_init(&fwd, VXLMRT_MSG_TYPES_NW, buffer + hdr->data_vxlomsg_msghdr,
                          owned ? vxlmrtnw_free_nwpckg : nullptr, owned ? buffer : nullptr);
        if (owned)
          fwd.len_vxlmrtsa_msg = msg->len_vxlmrtsa_msg - static_cast<ub4>(hdr->data_vxlomsg_msghdr);
        fwd.conn_vxlmrtsa_msg = msg->conn_vxlmrtsa_msg;
        if (vxlmrtsa_msg_send(self, handlers[typ].actor_vxlmrtj_handler, &fwd) != OK_VXLOCOT_RET)
          drop_frame(msg, buffer, owned);
      } else {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                    "No handler for forwarded NW message of type %u", typ);
        drop_frame(msg, buffer, owned);
      }
      vxlmrtsa_msg_destroy(msg);
      break;
    }
    case VXLMRT_MSG_TYPES_CONN_END:
      // Only the load protocol keeps work per connection; it comes behind the frames above.
      if (handlers[VXLOMSG_MSG_TYPES_LOAD].actor_vxlmrtj_handler == 0 ||
          vxlmrtsa_msg_send_nocopy(self, handlers[VXLOMSG_MSG_TYPES_LOAD].actor_vxlmrtj_handler,
                                   msg) != OK_VXLOCOT_RET)
        vxlmrtsa_msg_destroy(msg);
      break;
    case VXLMRT_MSG_TYPES_HA:
      if (vxlmrtsa_msg_send_nocopy(self, handlers[VXLOMSG_MSG_TYPES_HAEVENT].actor_vxlmrtj_handler,
                                   msg) != OK_VXLOCOT_RET)
        vxlmrtsa_msg_destroy(msg);
      break;
    case VXLMRT_MSG_TYPES_SHM_FREE:
      if (vxlmrtsa_msg_send_nocopy(self, handlers[VXLOMSG_MSG_TYPES_HA].actor_vxlmrtj_handler,
                                   msg) != OK_VXLOCOT_RET)
        vxlmrtsa_msg_destroy(msg);
      break;
    case VXLMRT_MSG_TYPES_DSP_INIT: {
      vxlgrtmb_ctx_t *mb = vxlmrtmb_get_ctx();
      vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_NW, vxlmrtj_nw_message_handler);
      vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_NW_NO_FREE, vxlmrtj_nw_message_handler);
      vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_SHM_FREE, vxlmrtj_nw_message_handler);
      vxlgrtmb_register_handler(mb, VXLGRTT_MBOX_HA, vxlmrtj_ha_message_handler);
      ub4 one = 1;
      vxlmrtc_atomic_write(0, &c->started_up_vxlmrtj_ctx, 1, &one);
      ub4 core = VXLMRTSA_ID_GET_CORE(self);
      vxlgrtt_msg_t reg = {&core, VXLGRTT_MBOX_REGISTER_NW, MBOX_A9, sizeof(core)};
      vxlmrtcm_send_to_control(&reg);
      vxlmrtsa_msg_destroy(msg);
      break;
    }
    case VXLMRT_MSG_TYPES_DSP_REGISTER: {
      auto *rec = static_cast<vxlmrtj_register_t *>(msg->pay_vxlmrtsa_msg);
      handlers[rec->msg_type_vxlmrtj_register].actor_vxlmrtj_handler = rec->actor_vxlmrtj_register;
      vxlmrtsa_msg_free_pay(msg);
      vxlmrtsa_msg_destroy(msg);
      break;
    }
    case VXLMRT_MSG_TYPES_TIMER_INTR:
      vxlmrtsa_msg_send(self, handlers[VXLOMSG_MSG_TYPES_TIMER_INTERRUPT].actor_vxlmrtj_handler,
                        msg);
      vxlmrtsa_msg_destroy(msg);
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                  "Message Dispatcher actor received unknown message type: %x",
                  msg->type_vxlmrtsa_msg);
      vxlmrtsa_msg_destroy(msg);
      break;
  }
  return OK_VXLOCOT_RET;
}

namespace {

void stop_schedulers(vxlmrtsa_id_t self) {
  vxlmrtj_set_system_shutting_down();
  vxlmrtsa_msg_t stop;
  vxlmrtsa_msg_init(&stop, VXLMRT_MSG_TYPES_SHUTDOWN, nullptr, nullptr, nullptr);
  for (ub4 core = 0; core < rt_platform_get_num_cores(); ++core) {
    if (vxlmrtsa_msg_send(self, vxlmrtsc_get_remote_scheduler(core), &stop) != OK_VXLOCOT_RET)
      VXL_UNREACHABLE();
  }
}

// Nothing wakes a core at a given time: while it waits, the actor looks at the clock on each of
// its turns (a message to itself; the other actors of its core keep their turns).
void poll_deadline(vxlmrtsa_id_t self) {
  vxlmrtsa_msg_t tick;
  vxlmrtsa_msg_init(&tick, VXLMRT_MSG_TYPES_SA_NOP, nullptr, nullptr, nullptr);
  vxlmrtsa_msg_send(self, self, &tick);
}

}  // namespace

vxlocot_ret_t vxlmrtj_shutdown_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  vxlmrtj_ctx_t *c = jobs_ctx();
  const vxlmrtsa_msgt_t type = msg->type_vxlmrtsa_msg;
  const bool ended = msg->pay_vxlmrtsa_msg != nullptr;
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
  const ub8 now = rt_platform_get_time_ns();
  if (c->stop_deadline_vxlmrtj_ctx == 0) {
    if (type == VXLMRT_MSG_TYPES_SA_NOP || type == VXLMRT_MSG_TYPES_STOP_QUERIES)
      return OK_VXLOCOT_RET;
    if (__atomic_load_n(&c->failure_stop_vxlmrtj_ctx, __ATOMIC_ACQUIRE) != 0)
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
                  "Stopping on a failure: running queries end as by an abort");
    else
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Shutdown received");
    c->stop_deadline_vxlmrtj_ctx = now + VXLMRTJ_QUERY_STOP_NS;
    // The control thread's own bound runs from now, whatever the queries do.
    vxlgrtt_msg_t a9 = {nullptr, VXLGRTT_MBOX_SHUTDOWNA9, MBOX_A9, 0};
    vxlmrtcm_send_to_control(&a9);
    const vxlmrtsa_id_t queries = vxlgrtnc_get_module_actor(VXLGRTB_MODULE_QX);
    vxlmrtsa_msg_t ask;
    vxlmrtsa_msg_init(&ask, VXLMRT_MSG_TYPES_STOP_QUERIES, nullptr, nullptr, nullptr);
    if (queries != 0 && vxlmrtsa_msg_send(self, queries, &ask) == OK_VXLOCOT_RET) {
      poll_deadline(self);
      return OK_VXLOCOT_RET;
    }
  } else if (type == VXLMRT_MSG_TYPES_STOP_QUERIES) {
    // Queries that ended handed their relations to other actors to free: those get a moment
    // of their cores before the schedulers stop.
    if (ended) {
      if (now + VXLMRTJ_QUERY_SETTLE_NS < c->stop_deadline_vxlmrtj_ctx)
        c->stop_deadline_vxlmrtj_ctx = now + VXLMRTJ_QUERY_SETTLE_NS;
      return OK_VXLOCOT_RET;
    }
  } else if (type == VXLMRT_MSG_TYPES_SA_NOP) {
    if (now < c->stop_deadline_vxlmrtj_ctx) {
      poll_deadline(self);
      return OK_VXLOCOT_RET;
    }
  } else {
    return OK_VXLOCOT_RET;  // a second SHUTDOWN: the stop is under way
  }
  stop_schedulers(self);
  vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
}

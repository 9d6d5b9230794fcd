#include "runtime/actors.h"

#include <cstddef>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "runtime/jobs.h"
#include "runtime/network_services.h"
#include "runtime/platform.h"
#include "runtime/scheduler.h"
#include "runtime/serialized.h"

namespace {

// ---- Slot allocation, run as the target core ----

struct AddActorArgs {
  vxlmrtsa_t *actor;
  ub4 core;
  vxlmrtsa_actor_types type;
};

void *vxlmrtsa_add_actor_sync(void *p) {
  auto *a = static_cast<AddActorArgs *>(p);
  vxlmrtsa_dbcore_ctx_t *table = vxlmrtsc_get_actor_lookup_info(a->core);
  ub4 start = table->next;
  ub4 i = start;
  for (;;) {
    ub4 c =
        ((i + 1) & VXLMRTSA_ID_INDEX_MASK) < table->length ? ((i + 1) & VXLMRTSA_ID_INDEX_MASK) : 0;
    if (table->actor_list[i] == nullptr) {
      table->counter = table->counter + 1 > VXLMRTSA_ID_COUNTER_MASK ? 1 : table->counter + 1;
      const ub8 id = static_cast<ub8>(a->core) | static_cast<ub8>(i) << VXLMRTSA_ID_INDEX_SHIFT |
                     table->counter << VXLMRTSA_ID_COUNTER_SHIFT;
      // The id is written before the slot is filled, under the core's lock: a
      // lookup of the slot's former actor compares it at once.
      a->actor->id_vxlmrtsa = id | static_cast<ub8>(a->type) << VXLMRTSA_ID_TYPE_SHIFT;
      table->actor_list[i] = a->actor;
      table->next = c;
      return reinterpret_cast<void *>(id);
    }
    if (c == start) return reinterpret_cast<void *>(table->length | VXLMRTSA_ID_REALLOCATE_FLAG);
    i = c;
  }
}

struct GrowArgs {
  ub4 core;
  ub4 new_length;
  vxlmrtsa_t **fresh;  // in: the new array; out: what to free
};

void *vxlmrtsa_update_actor_list_sync(void *p) {
  auto *g = static_cast<GrowArgs *>(p);
  vxlmrtsa_dbcore_ctx_t *table = vxlmrtsc_get_actor_lookup_info(g->core);
  if (table->length >= g->new_length) return nullptr;  // another creator grew it first
  memcpy(g->fresh, table->actor_list, sizeof(vxlmrtsa_t *) * table->length);
  vxlmrtsa_t **old = table->actor_list;
  table->actor_list = g->fresh;
  table->next = table->length;
  table->length = g->new_length;
  g->fresh = old;
  return nullptr;
}

// The actor in the id's slot when it still carries this very id.
vxlmrtsa_t *lookup_local(vxlmrtsa_id_t id) {
  ub4 core = VXLMRTSA_ID_GET_CORE(id);
  vxlmrtsc_ctx_t *sc = vxlmrtsc_get_ctx();
  if (sc == nullptr || core >= sc->n_main_sched_vxlmrtsc_ctx) return nullptr;
  vxlmrtsa_dbcore_ctx_t *table = vxlmrtsc_get_actor_lookup_info(core);
  ub4 index = VXLMRTSA_ID_GET_INDEX(id);
  if (index >= table->length) return nullptr;
  vxlmrtsa_t *actor = table->actor_list[index];
  return actor != nullptr && actor->id_vxlmrtsa == id ? actor : nullptr;
}

void *id_to_act_sync(void *p) {
  return lookup_local(*static_cast<vxlmrtsa_id_t *>(p));
}

// A message that carries a received network buffer: its size and number
// are up to whoever sends to the node.
bool is_frame(const vxlmrtsa_msg_t *msg) {
  return msg->pay_free_vxlmrtsa_msg == vxlmrtnw_free_nwpckg;
}

struct FrameLimitArgs {
  vxlmrtsa_id_t id;
  ub4 limit;
};

void *set_frame_limit_sync(void *p) {
  auto *a = static_cast<FrameLimitArgs *>(p);
  vxlmrtsa_t *actor = lookup_local(a->id);
  if (actor == nullptr) return nullptr;
  actor->msgbox_vxlmrtsa->frame_limit_vxlmrtsm = a->limit;
  return actor;
}

struct EmptySlotArgs {
  vxlmrtsa_id_t id;
};

void *empty_slot_sync(void *p) {
  vxlmrtsa_id_t id = static_cast<EmptySlotArgs *>(p)->id;
  vxlmrtsa_dbcore_ctx_t *table = vxlmrtsc_get_actor_lookup_info(VXLMRTSA_ID_GET_CORE(id));
  ub4 index = VXLMRTSA_ID_GET_INDEX(id);
  if (index < table->length && table->actor_list[index] != nullptr &&
      table->actor_list[index]->id_vxlmrtsa == id) {
    table->actor_list[index] = nullptr;
    table->next = index;
  }
  return nullptr;
}

void *mark_terminated_sync(void *p) {
  vxlmrtsa_t *actor = lookup_local(*static_cast<vxlmrtsa_id_t *>(p));
  // The owning scheduler reads the flag without the lock; the wake-up lets an
  // idle core drop the actor now rather than at its next message.
  if (actor != nullptr) {
    __atomic_store_n(&actor->terminated_vxlmrtsa, TRUE, __ATOMIC_RELEASE);
    vxlmrt_wakeup_core(rt_platform_get_core_id());
  }
  return actor;
}

void *fetch_sync(void *p) {
  return vxlmrtsm_fetch(static_cast<vxlmrtsa_t *>(p));
}

}  // namespace

vxlmrtsa_msg_t *vxlmrtsm_fetch(vxlmrtsa_t *actor) {
  vxlmrtsm_t *box = actor->msgbox_vxlmrtsa;
  vxlmrtsa_msg_t *msg = __atomic_load_n(&box->head_vxlmrtsm, __ATOMIC_ACQUIRE);
  if (msg != nullptr) {
    // The head is also read without the lock (vxlmrtsm_peak).
    __atomic_store_n(&box->head_vxlmrtsm, msg->next_vxlmrtsa_msg, __ATOMIC_RELEASE);
    if (msg->next_vxlmrtsa_msg == nullptr) box->tail_vxlmrtsm = nullptr;
    msg->next_vxlmrtsa_msg = nullptr;
    if (is_frame(msg) && box->frames_vxlmrtsm > 0) box->frames_vxlmrtsm--;
  }
  return msg;
}

namespace {

void *post_sync(void *p) {
  return reinterpret_cast<void *>(
      static_cast<uintptr_t>(vxlmrtsm_post_sync(static_cast<vxlmrtsa_msg_t *>(p))));
}

}  // namespace

// ---- Creation and placement ----

vxlocot_ret_t vxlmrtsa_create(vxlmrtsa_t **actor, vxlmrtsa_id_t parent, vxlmrtsa_priority prio,
                              vxlmrtsa_actor_types type, vxlmrtsa_act_fp act, void *init_args,
                              ub4 core) {
  auto *a = static_cast<vxlmrtsa_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtsa_t)));
  if (a == nullptr) return FNOMEM_VXLOCOT_RET;
  a->args_vxlmrtsa = init_args;
  a->act_vxlmrtsa = act;
  a->prio_vxlmrtsa = prio;
  a->parent_vxlmrtsa = parent;
  a->run_next_msg_vxlmrtsa = nullptr;
  a->terminated_vxlmrtsa = FALSE;
  a->can_handle_errors_vxlmrtsa = FALSE;
  a->running_vxlmrtsa = TRUE;

  AddActorArgs add = {a, core, type};
  ub8 result;
  for (;;) {
    result = reinterpret_cast<ub8>(vxlmrtc_serialized(core, vxlmrtsa_add_actor_sync, &add));
    if ((result & VXLMRTSA_ID_REALLOCATE_FLAG) == 0) break;
    ub4 length = static_cast<ub4>(result & ~VXLMRTSA_ID_REALLOCATE_FLAG);
    if (length >= VXLMRTSA_MAX_ACTOR_LIST_SZ) {
      // The slot index has 11 bits: a 2049th actor cannot be named.
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_SCHED_COMP, "Actor table of core %u is full (%u actors)",
                  core, length);
      vxlmrtm_free(a);
      return ERANGE_VXLOCOT_RET;
    }
    GrowArgs grow = {core, length * 2,
                     static_cast<vxlmrtsa_t **>(vxlmrtm_calloc(length * 2, sizeof(vxlmrtsa_t *)))};
    if (grow.fresh == nullptr) {
      vxlmrtm_free(a);
      return FNOMEM_VXLOCOT_RET;
    }
    vxlmrtc_serialized(core, vxlmrtsa_update_actor_list_sync, &grow);
    vxlmrtm_free(grow.fresh);
  }
  a->msgbox_vxlmrtsa = static_cast<vxlmrtsm_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtsm_t)));
  if (a->msgbox_vxlmrtsa == nullptr) {
    EmptySlotArgs slot = {a->id_vxlmrtsa};
    vxlmrtc_serialized(core, empty_slot_sync, &slot);
    vxlmrtm_free(a);
    return FUNKNOWN_VXLOCOT_RET;
  }
  vxlmrtso_init(&a->observable_vxlmrtsa, a->id_vxlmrtsa);
  *actor = a;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtsa_add_on_core(vxlmrtsa_id_t *actor, vxlmrtsa_id_t parent,
                                   vxlmrtsa_priority prio, vxlmrtsa_actor_types type,
                                   vxlmrtsa_act_fp act, void *init_args, ub4 core) {
  vxlmrtsa_t *a;
  vxlocot_ret_t rc = vxlmrtsa_create(&a, parent, prio, type, act, init_args, core);
  if (rc != OK_VXLOCOT_RET) return rc;
  *actor = a->id_vxlmrtsa;
  vxlglog_log(
      VXLGLOG_NOTE, VXLGLOG_SCHED_COMP, "Actor Created: core:%d, id:0x%llx, parent_id:0x%llx", core,
      static_cast<unsigned long long>(a->id_vxlmrtsa), static_cast<unsigned long long>(parent));
  // The heartbeat actor is served by the heartbeat thread, not a scheduler.
  if (type == VXLMRTSA_HA_HEARTBEAT_ACTOR_TYPE) return OK_VXLOCOT_RET;
  return vxlmrtsa_sched_add_actor(a, core);
}

namespace {

ub4 next_round_robin_core() {
  vxlmrtsc_main_ctx_t *main = vxlmrtsc_get_main_ctx();
  ub4 n = rt_platform_get_num_cores();
  ub4 core = main->cur_core % n;
  main->cur_core = static_cast<ub1>((core + 1) % n);
  return core;
}

}  // namespace

vxlocot_ret_t vxlmrtsa_add(vxlmrtsa_id_t *actor, vxlmrtsa_id_t parent, vxlmrtsa_priority prio,
                           vxlmrtsa_actor_types type, vxlmrtsa_act_fp act, void *init_args) {
  return vxlmrtsa_add_on_core(actor, parent, prio, type, act, init_args, next_round_robin_core());
}

vxlocot_ret_t vxlmrtsa_add_job(vxlmrtsa_id_t *actor, vxlmrtsa_id_t parent, vxlmrtsa_priority prio,
                               vxlmrtsa_actor_types type, vxlmrtsa_act_fp act, void *init_args,
                               vxlocot_jobid *job_id, vxlocot_jobid *dependencies,
                               ub4 n_dependencies, ub8 owner) {
  // Placing the job (and the dispatcher and query command actor) on its maker's core measured no
  // faster on a 4-thread scan of 10M rows.
  ub4 core = next_round_robin_core();
  vxlmrtsa_t *a;
  vxlocot_ret_t rc = vxlmrtsa_create(&a, parent, prio, type, act, init_args, core);
  if (rc != OK_VXLOCOT_RET) return rc;
  a->running_vxlmrtsa = n_dependencies == 0 ? TRUE : FALSE;
  a->job_id_vxlmrtsa = *job_id;
  a->job_owner_vxlmrtsa = owner;
  *actor = a->id_vxlmrtsa;
  vxlglog_log(
      VXLGLOG_NOTE, VXLGLOG_SCHED_COMP, "Actor Created: core:%d, id:0x%llx, parent_id:0x%llx", core,
      static_cast<unsigned long long>(a->id_vxlmrtsa), static_cast<unsigned long long>(parent));
  // The scheduler hears of the actor before the job scheduler does: the job
  // scheduler's start request (at once, when no dependency is pending) must
  // not overtake the creation notice, or the actor is listed by both and
  // its record, freed through one entry, is read through the other.
  const vxlmrtsa_id_t id = a->id_vxlmrtsa;
  rc = vxlmrtsa_sched_add_actor(a, core);
  if (rc != OK_VXLOCOT_RET) return rc;
  rc = vxlmrtsj_add_job(parent, id, job_id, dependencies, n_dependencies, owner);
  // An actor without a job id that waits for nothing runs as a plain actor.
  if (rc == OK_VXLOCOT_RET || (n_dependencies == 0 && job_id->jobtyp == VXLOCOT_JOBTYP_INVALID))
    return OK_VXLOCOT_RET;
  // Nobody would start it: it goes as a killed actor does.
  vxlmrtsa_kill(id);
  vxlmrtsa_make_runnable(id);
  return rc;
}

vxlocot_ret_t vxlmrtsa_sched_add_actor(vxlmrtsa_t *actor, ub4 core) {
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRT_MSG_TYPES_SA_ACTOR_CREATE, actor, nullptr, nullptr);
  return vxlmrtsa_msg_send(actor->id_vxlmrtsa, vxlmrtsc_get_remote_scheduler(core), &msg);
}

vxlocot_ret_t vxlmrtsa_make_runnable(vxlmrtsa_id_t id) {
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRT_MSG_TYPES_SA_ACTOR_START, reinterpret_cast<void *>(id), nullptr,
                    nullptr);
  return vxlmrtsa_msg_send(id, vxlmrtsc_get_remote_scheduler(VXLMRTSA_ID_GET_CORE(id)), &msg);
}

// ---- Lookup and self-calls ----

vxlmrtsa_t *vxlmrtsa_id_to_act(vxlmrtsa_id_t id) {
  vxlmrtsc_ctx_t *sc = vxlmrtsc_get_ctx();
  if (sc == nullptr || VXLMRTSA_ID_GET_CORE(id) >= sc->n_main_sched_vxlmrtsc_ctx) return nullptr;
  return static_cast<vxlmrtsa_t *>(
      vxlmrtc_serialized(VXLMRTSA_ID_GET_CORE(id), id_to_act_sync, &id));
}

vxlmrtsa_id_t vxlmrtsa_get_parent(vxlmrtsa_id_t self) {
  vxlmrtsa_t *a = vxlmrtsa_id_to_act(self);
  return a == nullptr ? static_cast<vxlmrtsa_id_t>(VXLMRTSA_NULL_ACTOR) : a->parent_vxlmrtsa;
}

vxlocot_jobid *vxlmrtsa_get_job_id(vxlmrtsa_id_t self) {
  vxlmrtsa_t *a = vxlmrtsa_id_to_act(self);
  return a == nullptr ? nullptr : &a->job_id_vxlmrtsa;
}

void _vxlmrtsa_become(vxlmrtsa_id_t self, vxlmrtsa_act_fp new_act, void *args) {
  vxlmrtsa_t *a = vxlmrtsa_id_to_act(self);
  if (a == nullptr) return;
  a->act_vxlmrtsa = new_act;
  a->args_vxlmrtsa = args;
}

vxlocot_ret_t vxlmrtsa_kill(vxlmrtsa_id_t target) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_SCHED_COMP, "Actor Killed: core:%d, id:0x%llx",
              VXLMRTSA_ID_GET_CORE(target), static_cast<unsigned long long>(target));
  vxlmrtsc_ctx_t *sc = vxlmrtsc_get_ctx();
  if (sc != nullptr && VXLMRTSA_ID_GET_CORE(target) < sc->n_main_sched_vxlmrtsc_ctx)
    vxlmrtc_serialized(VXLMRTSA_ID_GET_CORE(target), mark_terminated_sync, &target);
  return OK_VXLOCOT_RET;
}

void _vxlmrtsa_terminate(vxlmrtsa_id_t self, vxlocot_ret_t) {
  vxlmrtsa_t *a = vxlmrtsa_id_to_act(self);
  if (a != nullptr && a->job_id_vxlmrtsa.jobtyp != VXLOCOT_JOBTYP_INVALID)
    vxlmrtsj_remove_job(self, &a->job_id_vxlmrtsa, a->job_owner_vxlmrtsa);
  vxlmrtsa_kill(self);
}

void vxlmrtsa_throw(vxlmrtsa_id_t, vxlocot_ret_t) {
  VXL_NOT_IMPLEMENTED();
}

// ---- Destruction ----

vxlocot_ret_t vxlmrtsa_destroy(vxlmrtsa_t *actor) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_SCHED_COMP, "cleanup for actor %p (%llu)",
              static_cast<void *>(actor),
              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(actor)));
  // Empty the slot first: from then on no post can reach the FIFO.
  EmptySlotArgs slot = {actor->id_vxlmrtsa};
  vxlmrtc_serialized(VXLMRTSA_ID_GET_CORE(actor->id_vxlmrtsa), empty_slot_sync, &slot);
  for (vxlmrtsa_msg_t *m = actor->msgbox_vxlmrtsa->head_vxlmrtsm; m != nullptr;) {
    vxlmrtsa_msg_t *next = m->next_vxlmrtsa_msg;
    vxlmrtsa_msg_free_pay(m);
    vxlmrtsa_msg_destroy(m);
    m = next;
  }
  if (actor->run_next_msg_vxlmrtsa != nullptr) {
    vxlmrtsa_msg_free_pay(actor->run_next_msg_vxlmrtsa);
    vxlmrtsa_msg_destroy(actor->run_next_msg_vxlmrtsa);
  }
  vxlmrtso_cleanup(&actor->observable_vxlmrtsa);
  vxlmrtm_free(actor->msgbox_vxlmrtsa);
  vxlmrtm_free(actor);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtsa_sched_create(vxlmrtsa_t **sched, ub4 core) {
  return vxlmrtsa_create(sched, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                         VXLMRTSA_SCHEDULER_ACTOR_TYPE, nullptr, nullptr, core);
}

namespace {

struct RunEntry {
  vxloutl_node_t node;
  vxlmrtsa_t *actor;
};

}  // namespace

void vxlmrtsa_sched_shutdown(vxloutl_t *actor_list) {
  while (auto *e = static_cast<RunEntry *>(vxloutl_head(actor_list))) {
    vxloutl_remove(actor_list, e);
    vxlmrtsa_destroy(e->actor);
    vxlmrtm_free(e);
  }
}

void vxlmrtsa_sched_print_actor_list(vxloutl_t *actor_list) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "[vxlmrtsa.sched] Print actor list");
  for (auto *e = static_cast<RunEntry *>(vxloutl_head(actor_list)); e != nullptr;
       e = static_cast<RunEntry *>(vxloutl_next(actor_list, e)))
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "  Actor: %p (terminated=%d)",
                static_cast<void *>(e->actor), e->actor->terminated_vxlmrtsa);
}

// ---- Messages ----

vxlocot_ret_t vxlmrtsa_msg_init(vxlmrtsa_msg_t *msg, vxlmrtsa_msgt_t type, void *pay,
                                vxlmrtsa_msg_pay_free_fp pay_free, void *pay_free_ctx) {
  msg->type_vxlmrtsa_msg = type;
  msg->pay_vxlmrtsa_msg = pay;
  msg->pay_free_vxlmrtsa_msg = pay_free;
  msg->pay_free_ctx_vxlmrtsa_msg = pay_free_ctx;
  msg->sender_vxlmrtsa_msg = VXLMRTSA_NULL_ACTOR;
  msg->flags_vxlmrtsa_msg = 0;
  msg->len_vxlmrtsa_msg = 0;
  msg->conn_vxlmrtsa_msg = 0;
  msg->tag_vxlmrtsa_msg = 0;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtsa_msg_create(vxlmrtsa_msg_t **msg, vxlmrtsa_msgt_t type, void *pay,
                                  vxlmrtsa_msg_pay_free_fp pay_free, void *pay_free_ctx) {
  auto *m = static_cast<vxlmrtsa_msg_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtsa_msg_t)));
  if (m == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmrtsa_msg_init(m, type, pay, pay_free, pay_free_ctx);
  *msg = m;
  return OK_VXLOCOT_RET;
}

void vxlmrtsa_msg_destroy(vxlmrtsa_msg_t *msg) {
  vxlmrtm_free(msg);
}

vxlocot_ret_t vxlmrtsa_msg_cpy(vxlmrtsa_msg_t **dest, const vxlmrtsa_msg_t *src) {
  vxlmrtsa_msg_t *m;
  vxlocot_ret_t rc =
      vxlmrtsa_msg_create(&m, src->type_vxlmrtsa_msg, src->pay_vxlmrtsa_msg,
                          src->pay_free_vxlmrtsa_msg, src->pay_free_ctx_vxlmrtsa_msg);
  if (rc != OK_VXLOCOT_RET) return rc;
  m->sender_vxlmrtsa_msg = src->sender_vxlmrtsa_msg;
  m->dest_vxlmrtsa_msg = src->dest_vxlmrtsa_msg;
  m->flags_vxlmrtsa_msg = src->flags_vxlmrtsa_msg;
  m->len_vxlmrtsa_msg = src->len_vxlmrtsa_msg;
  m->conn_vxlmrtsa_msg = src->conn_vxlmrtsa_msg;
  m->tag_vxlmrtsa_msg = src->tag_vxlmrtsa_msg;
  *dest = m;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtsa_msg_free_pay(vxlmrtsa_msg_t *msg) {
  if (msg->pay_free_vxlmrtsa_msg == nullptr) return OK_VXLOCOT_RET;
  return msg->pay_free_vxlmrtsa_msg(msg->pay_vxlmrtsa_msg, msg->pay_free_ctx_vxlmrtsa_msg);
}

vxlocot_ret_t vxlmrtsa_msg_free_payload(void *pay, void *) {
  vxlmrtm_free(pay);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtsa_msg_free_ctx(void *, void *ctx) {
  vxlmrtm_free(ctx);
  return OK_VXLOCOT_RET;
}

vxlmrtsa_msgt_t vxlmrtsa_msg_get_type(const vxlmrtsa_msg_t *msg) {
  return msg->type_vxlmrtsa_msg;
}
vxlmrtsa_id_t vxlmrtsa_msg_get_sender(const vxlmrtsa_msg_t *msg) {
  return msg->sender_vxlmrtsa_msg;
}
vxlmrtsa_id_t vxlmrtsa_msg_get_dest(const vxlmrtsa_msg_t *msg) {
  return msg->dest_vxlmrtsa_msg;
}
ub4 vxlmrtsa_msg_get_flags(const vxlmrtsa_msg_t *msg) {
  return msg->flags_vxlmrtsa_msg;
}
void *vxlmrtsa_msg_get_pay(const vxlmrtsa_msg_t *msg) {
  return msg->pay_vxlmrtsa_msg;
}

// ---- Sending and receiving ----

vxlocot_ret_t vxlmrtsa_msg_send_internal_nocopy(vxlmrtsa_id_t sender, vxlmrtsa_id_t dest,
                                                vxlmrtsa_msg_t *msg, boolean broadcast) {
  msg->sender_vxlmrtsa_msg = sender;
  msg->dest_vxlmrtsa_msg = dest;
  msg->time_queued = rt_platform_get_time_ns();
  if (broadcast) msg->flags_vxlmrtsa_msg |= VXLMRTSA_MSG_FLAG_BROADCAST;
  return vxlmrtsm_post(msg);
}

vxlocot_ret_t vxlmrtsa_msg_send_nocopy(vxlmrtsa_id_t sender, vxlmrtsa_id_t dest,
                                       vxlmrtsa_msg_t *msg) {
  return vxlmrtsa_msg_send_internal_nocopy(sender, dest, msg, FALSE);
}

vxlocot_ret_t vxlmrtsa_msg_send_internal(vxlmrtsa_id_t sender, vxlmrtsa_id_t dest,
                                         vxlmrtsa_msg_t *msg, boolean broadcast) {
  vxlmrtsa_msg_t *copy;
  vxlocot_ret_t rc = vxlmrtsa_msg_cpy(&copy, msg);
  if (rc != OK_VXLOCOT_RET) return rc;
  rc = vxlmrtsa_msg_send_internal_nocopy(sender, dest, copy, broadcast);
  if (rc != OK_VXLOCOT_RET) vxlmrtsa_msg_destroy(copy);
  return rc;
}

vxlocot_ret_t vxlmrtsa_msg_send(vxlmrtsa_id_t sender, vxlmrtsa_id_t dest, vxlmrtsa_msg_t *msg) {
  return vxlmrtsa_msg_send_internal(sender, dest, msg, FALSE);
}

vxlocot_ret_t vxlmrtsm_post_sync(vxlmrtsa_msg_t *msg) {
  vxlmrtsa_t *actor = lookup_local(msg->dest_vxlmrtsa_msg);
  if (actor == nullptr) return ENEXIST_VXLOCOT_RET;
  vxlmrtsm_t *box = actor->msgbox_vxlmrtsa;
  if (is_frame(msg)) {
    if (box->frame_limit_vxlmrtsm != 0 && box->frames_vxlmrtsm >= box->frame_limit_vxlmrtsm) {
      __atomic_add_fetch(&box->frames_dropped_vxlmrtsm, 1, __ATOMIC_RELAXED);
      return ERANGE_VXLOCOT_RET;
    }
    box->frames_vxlmrtsm++;
  }
  msg->next_vxlmrtsa_msg = nullptr;
  if (box->tail_vxlmrtsm == nullptr) {
    __atomic_store_n(&box->head_vxlmrtsm, msg, __ATOMIC_RELEASE);
  } else {
    box->tail_vxlmrtsm->next_vxlmrtsa_msg = msg;
  }
  box->tail_vxlmrtsm = msg;
  vxlmrt_wakeup_core(rt_platform_get_core_id());
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtsm_post(vxlmrtsa_msg_t *msg) {
  ub4 core = VXLMRTSA_ID_GET_CORE(msg->dest_vxlmrtsa_msg);
  vxlmrtsc_ctx_t *sc = vxlmrtsc_get_ctx();
  if (sc == nullptr || core >= sc->n_main_sched_vxlmrtsc_ctx) return ENEXIST_VXLOCOT_RET;
  return static_cast<vxlocot_ret_t>(
      reinterpret_cast<uintptr_t>(vxlmrtc_serialized(core, post_sync, msg)));
}

boolean vxlmrtsm_peak(const vxlmrtsa_t *actor) {
  // Read without the lock: a message posted meanwhile is found next time.
  return __atomic_load_n(&actor->msgbox_vxlmrtsa->head_vxlmrtsm, __ATOMIC_ACQUIRE) != nullptr
             ? TRUE
             : FALSE;
}

vxlocot_ret_t vxlmrtsa_set_frame_limit(vxlmrtsa_id_t id, ub4 limit) {
  vxlmrtsc_ctx_t *sc = vxlmrtsc_get_ctx();
  if (sc == nullptr || VXLMRTSA_ID_GET_CORE(id) >= sc->n_main_sched_vxlmrtsc_ctx)
    return ENEXIST_VXLOCOT_RET;
  FrameLimitArgs args = {id, limit};
  return vxlmrtc_serialized(VXLMRTSA_ID_GET_CORE(id), set_frame_limit_sync, &args) != nullptr
             ? OK_VXLOCOT_RET
             : ENEXIST_VXLOCOT_RET;
}

ub8 vxlmrtsa_frames_dropped(const vxlmrtsa_t *actor) {
  return __atomic_load_n(&actor->msgbox_vxlmrtsa->frames_dropped_vxlmrtsm, __ATOMIC_RELAXED);
}

vxlocot_ret_t vxlmrtsa_msg_rcv(vxlmrtsa_msg_t **msg, vxlmrtsa_t *actor) {
  *msg = nullptr;
  if (!vxlmrtsm_peak(actor)) return OK_VXLOCOT_RET;
  *msg = static_cast<vxlmrtsa_msg_t *>(
      vxlmrtc_serialized(VXLMRTSA_ID_GET_CORE(actor->id_vxlmrtsa), fetch_sync, actor));
  return OK_VXLOCOT_RET;
}

// ---- Observers ----

vxlocot_ret_t vxlmrtsa_observe(vxlmrtsa_id_t self, vxlmrtsa_id_t observable) {
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRT_MSG_TYPES_SA_REGISTER, nullptr, nullptr, nullptr);
  return vxlmrtsa_msg_send(self, observable, &msg);
}

vxlocot_ret_t vxlmrtsa_unobserve(vxlmrtsa_id_t self, vxlmrtsa_id_t observable) {
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRT_MSG_TYPES_SA_UNREGISTER, nullptr, nullptr, nullptr);
  return vxlmrtsa_msg_send(self, observable, &msg);
}

vxlocot_ret_t vxlmrtsa_notify(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg) {
  vxlmrtsa_t *a = vxlmrtsa_id_to_act(self);
  if (a == nullptr) return ENEXIST_VXLOCOT_RET;
  return vxlmrtso_notify(&a->observable_vxlmrtsa, msg);
}

void vxlmrtso_init(vxlmrtso_t *observable, vxlmrtsa_id_t self) {
  vxloutl_create(&observable->list_vxlmrtso, sizeof(vxlmrtso_entry_t),
                 offsetof(vxlmrtso_entry_t, node));
  observable->self_vxlmrtso = self;
}

void vxlmrtso_register(vxlmrtso_t *observable, vxlmrtsa_id_t actor) {
  auto *e = static_cast<vxlmrtso_entry_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtso_entry_t)));
  if (e == nullptr) return;
  e->observer = actor;
  vxloutl_insert_tail(&observable->list_vxlmrtso, e);
}

void vxlmrtso_unregister(vxlmrtso_t *observable, vxlmrtsa_id_t actor) {
  vxloutl_t *list = &observable->list_vxlmrtso;
  for (auto *e = static_cast<vxlmrtso_entry_t *>(vxloutl_head(list)); e != nullptr;
       e = static_cast<vxlmrtso_entry_t *>(vxloutl_next(list, e))) {
    if (e->observer == actor) {
      vxloutl_remove(list, e);
      vxlmrtm_free(e);
      return;
    }
  }
}

vxlocot_ret_t vxlmrtso_notify(vxlmrtso_t *observable, vxlmrtsa_msg_t *msg) {
  vxloutl_t *list = &observable->list_vxlmrtso;
  for (auto *e = static_cast<vxlmrtso_entry_t *>(vxloutl_head(list)); e != nullptr;
       e = static_cast<vxlmrtso_entry_t *>(vxloutl_next(list, e))) {
    if (vxlmrtsa_id_to_act(e->observer) != nullptr)
      vxlmrtsa_msg_send(observable->self_vxlmrtso, e->observer, msg);
  }
  return OK_VXLOCOT_RET;
}

void vxlmrtso_cleanup(vxlmrtso_t *observable) {
  vxloutl_t *list = &observable->list_vxlmrtso;
  while (void *e = vxloutl_head(list)) {
    vxloutl_remove(list, e);
    vxlmrtm_free(e);
  }
}

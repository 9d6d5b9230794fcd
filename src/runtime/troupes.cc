#include "runtime/troupes.h"

#include "base/memory.h"
#include "runtime/panic.h"
#include "runtime/platform.h"
#include "runtime/scheduler.h"
#include "runtime/serialized.h"

// The core whose serialized calls guard the gang lock; core 0 stands in when
// the node has a single worker core.
#define VXLMRTST_CORE_FOR_GS_LOCK 1u

namespace {

vxlmrtst_t *troupe_of(vxlmrtst_id_t troupe) {
  return reinterpret_cast<vxlmrtst_t *>(troupe);
}

// The distribution entry points share one signature; these adapt the sends.
vxlocot_ret_t rr_dist(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg,
                      void *state) {
  return vxlmrtst_dist_rr_send(sender, troupe, msg, static_cast<ub4 *>(state));
}

vxlocot_ret_t bcast_dist(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg, void *) {
  return vxlmrtst_dist_bcast_send(sender, troupe, msg);
}

vxlocot_ret_t gang_sched_dist(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg,
                              void *) {
  return vxlmrtst_dist_gang_sched_send(sender, troupe, msg);
}

ub4 gang_scheduling_core() {
  return __atomic_load_n(&vxlmrtst_gang_scheduling_core, __ATOMIC_RELAXED);
}

// Run as the gang-scheduling core, so test and set cannot interleave. The
// state is still accessed atomically: the core mutex already orders it, but
// the sanitizers see plain accesses from several threads otherwise.
void *gs_lock_try_sync(void *) {
  if (__atomic_load_n(&vxlmrtst_gs_lock_state, __ATOMIC_ACQUIRE) != 0)
    return reinterpret_cast<void *>(static_cast<uintptr_t>(VXLMRTST_GET_GS_LOCK_FAILED));
  __atomic_store_n(&vxlmrtst_gs_lock_state, 1u, __ATOMIC_RELEASE);
  return reinterpret_cast<void *>(static_cast<uintptr_t>(VXLMRTST_GET_GS_LOCK_SUCCESS));
}

void *gs_lock_release_sync(void *) {
  __atomic_store_n(&vxlmrtst_gs_lock_state, 0u, __ATOMIC_RELEASE);
  return nullptr;
}

void gs_lock_take() {
  for (;;) {
    auto got = reinterpret_cast<uintptr_t>(
        vxlmrtc_serialized(gang_scheduling_core(), gs_lock_try_sync, nullptr));
    if (got == VXLMRTST_GET_GS_LOCK_SUCCESS) return;
    vxlmrtt_nsleep(1000);
  }
}

void gs_lock_release() {
  vxlmrtc_serialized(gang_scheduling_core(), gs_lock_release_sync, nullptr);
}

// Posts a copy of msg to every member; only member 0's copy owns the payload.
vxlocot_ret_t send_to_all(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg,
                          bool run_next) {
  ub4 dop = vxlmrtst_get_dop(troupe);
  for (ub4 i = 0; i < dop; ++i) {
    vxlmrtsa_id_t member;
    vxlocot_ret_t rc = vxlmrtst_get_actor(&member, troupe, i);
    if (rc != OK_VXLOCOT_RET) return rc;
    rc = vxlmrtsa_msg_send_internal(sender, member, msg, i > 0 ? TRUE : FALSE);
    if (rc != OK_VXLOCOT_RET) return rc;
    if (run_next) {
      rc = vxlmrtsc_schedule_run_next(sender, member, i, nullptr);
      if (rc != OK_VXLOCOT_RET) return rc;
    }
  }
  return OK_VXLOCOT_RET;
}

}  // namespace

vxlmrtst_dist_t _vxlmrtst_dist_bcast_def = {bcast_dist, nullptr};
vxlmrtst_dist_t _vxlmrtst_dist_gang_sched_def = {gang_sched_dist, nullptr};

volatile ub4 vxlmrtst_gs_lock_state = 0;
ub4 vxlmrtst_gang_scheduling_core = VXLMRTST_CORE_FOR_GS_LOCK;

void vxlmrtst_init() {
  ub4 core = rt_platform_get_num_cores() == 1 ? 0u : VXLMRTST_CORE_FOR_GS_LOCK;
  __atomic_store_n(&vxlmrtst_gang_scheduling_core, core, __ATOMIC_RELAXED);
  __atomic_store_n(&vxlmrtst_gs_lock_state, 0u, __ATOMIC_RELEASE);
}

void vxlmrtst_cleanup() {}

// ---- Troupes ----

vxlocot_ret_t vxlmrtst_create(vxlmrtst_t **troupe, vxlmrtsa_id_t parent, ub4 dop) {
  // One allocation: the member ids follow the record.
  auto *t = static_cast<vxlmrtst_t *>(vxlmrtm_calloc(
      1, sizeof(vxlmrtst_t) + static_cast<vxlocot_size_t>(dop) * sizeof(vxlmrtsa_id_t)));
  if (t == nullptr) return FNOMEM_VXLOCOT_RET;
  t->id_vxlmrtst = reinterpret_cast<vxlmrtst_id_t>(t);
  t->parent_vxlmrtst = parent;
  t->size_vxlmrtst = dop;
  t->actors_vxlmrtst = reinterpret_cast<vxlmrtsa_id_t *>(t + 1);
  *troupe = t;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtst_add(vxlmrtst_id_t *troupe_id, vxlmrtsa_id_t parent, ub4 dop,
                           vxlmrtsa_priority prio, vxlmrtsa_actor_types type, vxlmrtsa_act_fp act,
                           void **init_args) {
  // Member i lives on core i, so there must be a core for every member.
  if (dop == 0 || dop > rt_platform_get_num_cores()) return ERANGE_VXLOCOT_RET;
  vxlmrtst_t *t;
  vxlocot_ret_t rc = vxlmrtst_create(&t, parent, dop);
  if (rc != OK_VXLOCOT_RET) return rc;
  for (ub4 i = 0; i < dop; ++i) {
    vxlmrtsa_t *actor;
    rc = vxlmrtsa_create(&actor, parent, prio, type, act,
                         init_args == nullptr ? nullptr : init_args[i], i);
    if (rc == OK_VXLOCOT_RET) {
      rc = vxlmrtsa_sched_add_actor(actor, i);
      // No scheduler lists it, so nothing else would ever destroy it.
      if (rc != OK_VXLOCOT_RET) vxlmrtsa_destroy(actor);
    }
    if (rc != OK_VXLOCOT_RET) {
      // The members already handed to their schedulers are dropped there.
      for (ub4 j = 0; j < i; ++j) vxlmrtsa_kill(t->actors_vxlmrtst[j]);
      vxlmrtst_destroy(t->id_vxlmrtst);
      return rc;
    }
    t->actors_vxlmrtst[i] = actor->id_vxlmrtsa;
  }
  *troupe_id = t->id_vxlmrtst;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtst_kill(vxlmrtst_id_t troupe) {
  vxlmrtst_t *t = troupe_of(troupe);
  for (ub4 i = 0; i < t->size_vxlmrtst; ++i) {
    if (t->actors_vxlmrtst[i] != VXLMRTSA_NULL_ACTOR) vxlmrtsa_kill(t->actors_vxlmrtst[i]);
  }
  vxlmrtst_destroy(troupe);
  return OK_VXLOCOT_RET;
}

void vxlmrtst_destroy(vxlmrtst_id_t troupe) {
  vxlmrtst_t *t = troupe_of(troupe);
  for (ub4 i = 0; i < t->size_vxlmrtst; ++i) t->actors_vxlmrtst[i] = VXLMRTSA_NULL_ACTOR;
  vxlmrtm_free(t);
}

void vxlmrtst_free(vxlmrtst_id_t troupe) {
  vxlmrtst_destroy(troupe);
}

ub4 vxlmrtst_get_dop(vxlmrtst_id_t troupe) {
  return troupe_of(troupe)->size_vxlmrtst;
}

vxlocot_ret_t vxlmrtst_get_actor(vxlmrtsa_id_t *actor, vxlmrtst_id_t troupe, ub4 idx) {
  vxlmrtst_t *t = troupe_of(troupe);
  if (idx >= t->size_vxlmrtst) return ERANGE_VXLOCOT_RET;
  *actor = t->actors_vxlmrtst[idx];
  return OK_VXLOCOT_RET;
}

// ---- Distributions ----

vxlocot_ret_t vxlmrtst_dist_rr_create(vxlmrtst_dist_t **dist) {
  auto *d = static_cast<vxlmrtst_dist_t *>(vxlmrtm_malloc(sizeof(vxlmrtst_dist_t)));
  if (d == nullptr) return FNOMEM_VXLOCOT_RET;
  auto *counter = static_cast<ub4 *>(vxlmrtm_malloc(sizeof(ub4)));
  if (counter == nullptr) {
    vxlmrtm_free(d);
    return FNOMEM_VXLOCOT_RET;
  }
  *counter = 0;
  d->dist_fp = rr_dist;
  d->state = counter;
  *dist = d;
  return OK_VXLOCOT_RET;
}

void vxlmrtst_dist_rr_destroy(vxlmrtst_dist_t *dist) {
  vxlmrtm_free(dist->state);
  vxlmrtm_free(dist);
}

vxlocot_ret_t vxlmrtst_dist_bcast_create(vxlmrtst_dist_t **dist) {
  auto *d = static_cast<vxlmrtst_dist_t *>(vxlmrtm_malloc(sizeof(vxlmrtst_dist_t)));
  if (d == nullptr) return FNOMEM_VXLOCOT_RET;
  d->dist_fp = bcast_dist;
  d->state = nullptr;
  *dist = d;
  return OK_VXLOCOT_RET;
}

void vxlmrtst_dist_bcast_destroy(vxlmrtst_dist_t *dist) {
  vxlmrtm_free(dist);
}

vxlocot_ret_t vxlmrtst_dist_rr_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg,
                                    ub4 *state) {
  ub4 dop = vxlmrtst_get_dop(troupe);
  if (*state >= dop) return ERANGE_VXLOCOT_RET;
  vxlocot_ret_t rc = vxlmrtsa_msg_send(sender, troupe_of(troupe)->actors_vxlmrtst[*state], msg);
  if (rc != OK_VXLOCOT_RET) return rc;
  *state = (*state + 1) % dop;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtst_dist_bcast_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe,
                                       vxlmrtsa_msg_t *msg) {
  return send_to_all(sender, troupe, msg, false);
}

vxlocot_ret_t vxlmrtst_dist_gang_sched_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe,
                                            vxlmrtsa_msg_t *msg) {
  ub4 flags = msg->flags_vxlmrtsa_msg;
  msg->flags_vxlmrtsa_msg |= VXLMRTSA_MSG_FLAG_RUN_NEXT;
  // Every run-next request of this send is issued under the lock, so the
  // requests of two sends reach each core's scheduler in the same order.
  gs_lock_take();
  vxlocot_ret_t rc = send_to_all(sender, troupe, msg, true);
  gs_lock_release();
  msg->flags_vxlmrtsa_msg = flags;
  return rc;
}

vxlocot_ret_t vxlmrtst_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg,
                            vxlmrtst_dist_t *dist) {
  return dist->dist_fp(sender, troupe, msg, dist->state);
}

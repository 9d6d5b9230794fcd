#include "runtime/scheduler.h"

#include <immintrin.h>
#include <sched.h>

#include <chrono>
#include <cstddef>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "runtime/bootstrap.h"
#include "runtime/check_in_gate.h"
#include "runtime/jobs.h"
#include "runtime/panic.h"
#include "runtime/query_count.h"
#include "runtime/serialized.h"
#include "runtime/troupes.h"

namespace {

struct RunEntry {
  vxloutl_node_t node;
  vxlmrtsa_t *actor;
};

vxlmrtsc_ctx_t *sched_ctx() {
  return static_cast<vxlmrtsc_ctx_t *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_RTSC));
}

bool is_terminated(const vxlmrtsa_t *a) {
  return __atomic_load_n(&a->terminated_vxlmrtsa, __ATOMIC_ACQUIRE) != 0;
}

// The loop's private state: two run lists and their cursors, and the scheduler messages a
// check-in took but left to the loop (in arrival order).
struct LoopState {
  vxloutl_t lists[VXLMRTSA_PRIO_NPRIO];
  RunEntry *cursor[VXLMRTSA_PRIO_NPRIO];
  vxlmrtsa_msg_t *held_head;
  vxlmrtsa_msg_t *held_tail;
};

// A check-in serves the core at most this often.
constexpr ub8 kCheckInPeriodNs = 2000000;
// A core with nothing to run watches its wake-up flag this long before it sleeps on its
// condition variable: a query's actors hand each other work within microseconds, and a
// hand-off to a sleeping thread costs the futex wake-up's 20-30 us on the critical path (several
// per query, a fixed cost whatever the rows). The pauses between two looks at the clock.
constexpr ub8 kSleepSpinNs = 100000;
constexpr int kSleepSpinPauses = 64;
// While a query is alive the idle cores wait for the slowest one to end the current task, and
// then for the next task's token: on four cores that tail runs 0.05-3 ms, so after the first
// 100 us every core, the job actor's among them, had gone to sleep, and each boundary paid a
// wake-up of 20-80 us per core before the next task ran (and the token's sender paid a futex
// call per core). Watching this long instead keeps those hand-offs on the processor; past it
// the core sleeps as an idle one does, so a query that waits for peers burns at most this much
// per message.
constexpr ub8 kQuerySpinNs = 1000000;
// Check-ins come once a tile or so, and a read of the clock, whose data a scan evicts from the
// caches, costs several cache misses: the clock is read only once this many time-stamp counter
// ticks have passed since its last read (26 to 262 us at counter rates of 10 down to 1 GHz, well
// inside the period). A counter that went back reads as far past the gate.
constexpr ub8 kClockGateTicks = ub8{1} << 18;

// The worker thread's loop as check-ins see it; loop is null outside a scheduling loop.
struct CheckIn {
  LoopState *loop;
  ub4 core;
  vxlmrtsa_t *running;  // the actor whose message the loop is handling
  ub8 next_ns;
  ub8 clock_read_tsc;  // the time-stamp counter at the clock's last read
  vxlmrtsc_tsc_gate gate;
  bool serving;  // inside a check-in: the loop's own handler is on the stack
  bool stop;     // a SHUTDOWN came during a check-in
};
thread_local CheckIn check_in_state = {nullptr, 0, nullptr, 0, 0, {}, false, false};

// Actors a check-in leaves alone: the one whose handler is on the stack, and task actors, which
// own the core's scratch memory while they run (another one's set-up or run would overwrite
// the running task's).
bool runs_in_check_in(const vxlmrtsa_t *a) {
  return a != check_in_state.running &&
         VXLMRTSA_ID_GET_TYPE(a->id_vxlmrtsa) != VXLMRTSA_QUERY_TASK_ACTOR_TYPE;
}

void hold(LoopState *st, vxlmrtsa_msg_t *m) {
  m->next_vxlmrtsa_msg = nullptr;
  if (st->held_tail != nullptr)
    st->held_tail->next_vxlmrtsa_msg = m;
  else
    st->held_head = m;
  st->held_tail = m;
}

vxlmrtsa_msg_t *take_held(LoopState *st) {
  vxlmrtsa_msg_t *m = st->held_head;
  if (m == nullptr) return nullptr;
  st->held_head = m->next_vxlmrtsa_msg;
  if (st->held_head == nullptr) st->held_tail = nullptr;
  m->next_vxlmrtsa_msg = nullptr;
  return m;
}

void list_actor(LoopState *st, vxlmrtsa_t *actor) {
  auto *e = static_cast<RunEntry *>(vxlmrtm_calloc(1, sizeof(RunEntry)));
  if (e == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_SCHED_COMP, "Could not list actor 0x%llx",
                static_cast<unsigned long long>(actor->id_vxlmrtsa));
    return;
  }
  e->actor = actor;
  vxloutl_insert_tail(&st->lists[actor->prio_vxlmrtsa], e);
}

// Takes an entry off its list, keeping the cursor valid, and destroys the actor.
void drop_entry(LoopState *st, int prio, RunEntry *e) {
  if (st->cursor[prio] == e)
    st->cursor[prio] = static_cast<RunEntry *>(vxloutl_next(&st->lists[prio], e));
  vxloutl_remove(&st->lists[prio], e);
  vxlmrtsa_destroy(e->actor);
  vxlmrtm_free(e);
}

vxlmrtsa_t *local_actor(vxlmrtsa_id_t id) {
  return vxlmrtsa_id_to_act(id);
}

void handle_run_next(vxlmrtsa_id_t id) {
  vxlmrtsa_t *actor = local_actor(id);
  if (actor == nullptr || is_terminated(actor)) return;
  if (actor->run_next_msg_vxlmrtsa != nullptr) {
    vxlmrtsa_msg_t *held = actor->run_next_msg_vxlmrtsa;
    actor->run_next_msg_vxlmrtsa = nullptr;
    vxlmrtsc_handle_message(actor, held);
    return;
  }
  for (;;) {
    vxlmrtsa_msg_t *m;
    vxlmrtsa_msg_rcv(&m, actor);
    if (m == nullptr) return;
    bool marked = (m->flags_vxlmrtsa_msg & VXLMRTSA_MSG_FLAG_RUN_NEXT) != 0;
    vxlmrtsc_handle_message(actor, m);
    if (marked || is_terminated(actor)) return;
  }
}

void free_lists(LoopState *st) {
  while (vxlmrtsa_msg_t *m = take_held(st)) vxlmrtsa_msg_destroy(m);
  for (int p = 0; p < VXLMRTSA_PRIO_NPRIO; ++p) {
    vxlmrtsa_sched_shutdown(&st->lists[p]);
    vxloutl_destroy(&st->lists[p]);
  }
}

void destroy_own_scheduler() {
  vxlmrtsc_ctx_t *sc = sched_ctx();
  ub4 core = rt_platform_get_core_id();
  if (sc->schedulers_ctx_vxlmrtsc_ctx[core] != nullptr) {
    vxlmrtsa_destroy(sc->schedulers_ctx_vxlmrtsc_ctx[core]);
    sc->schedulers_ctx_vxlmrtsc_ctx[core] = nullptr;
  }
}

// Serves the scheduler's own mailbox, the messages a check-in held first; true when a SHUTDOWN
// ended the loop. A check-in (nested) holds a SHUTDOWN, and a run-next request for an actor it
// leaves alone, for the loop.
bool serve_scheduler_mailbox(LoopState *st, bool *work, bool nested) {
  vxlmrtsa_t *sched = vxlmrtsc_get_scheduler();
  for (;;) {
    vxlmrtsa_msg_t *m = nested ? nullptr : take_held(st);
    if (m == nullptr) vxlmrtsa_msg_rcv(&m, sched);
    if (m == nullptr) return false;
    *work = true;
    if (nested) {
      const vxlmrtsa_msgt_t type = m->type_vxlmrtsa_msg;
      vxlmrtsa_t *target = type == VXLMRT_MSG_TYPES_SA_RUN_NEXT
                               ? local_actor(reinterpret_cast<vxlmrtsa_id_t>(m->pay_vxlmrtsa_msg))
                               : nullptr;
      if (type == VXLMRT_MSG_TYPES_SHUTDOWN || (target != nullptr && !runs_in_check_in(target))) {
        if (type == VXLMRT_MSG_TYPES_SHUTDOWN) check_in_state.stop = true;
        hold(st, m);
        continue;
      }
    }
    switch (m->type_vxlmrtsa_msg) {
      case VXLMRT_MSG_TYPES_SA_ACTOR_START: {
        vxlmrtsa_t *a = local_actor(reinterpret_cast<vxlmrtsa_id_t>(m->pay_vxlmrtsa_msg));
        if (a != nullptr && !a->running_vxlmrtsa) {
          a->running_vxlmrtsa = TRUE;
          list_actor(st, a);
        }
        break;
      }
      case VXLMRT_MSG_TYPES_SA_ACTOR_CREATE: {
        auto *a = static_cast<vxlmrtsa_t *>(m->pay_vxlmrtsa_msg);
        if (a->running_vxlmrtsa) list_actor(st, a);
        break;
      }
      case VXLMRT_MSG_TYPES_SA_RUN_NEXT:
        handle_run_next(reinterpret_cast<vxlmrtsa_id_t>(m->pay_vxlmrtsa_msg));
        break;
      case VXLMRT_MSG_TYPES_SHUTDOWN:
        vxlmrtsa_msg_destroy(m);
        free_lists(st);
        destroy_own_scheduler();
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP, "Scheduler at core %d shutdown",
                    rt_platform_get_core_id());
        vxlglog_flush();
        return true;
      default:
        break;
    }
    vxlmrtsa_msg_destroy(m);
  }
}

// One pass over a run list. The cursor wraps from the last entry to the
// head; the pass ends on its time budget or after a full round in which no
// listed actor did anything. A parked actor (holding a run-next message)
// counts as idle, so a list of parked actors ends the pass instead of
// spinning; dropping a terminated actor counts as work. A check-in's pass (nested) passes over
// the actors it leaves alone and drops no entry: the loop's pass holds the entries around its
// own.
void run_pass(LoopState *st, int prio, bool *work, bool nested) {
  vxlmrtsc_ctx_t *sc = sched_ctx();
  ub8 quantum = sc->time_per_actor_vxlmrtsc_ctx[prio];
  ub8 budget = sc->time_all_actors_vxlmrtsc_ctx[prio];
  vxloutl_t *list = &st->lists[prio];
  ub8 total = 0;
  RunEntry *idle_mark = nullptr;
  for (;;) {
    if (st->cursor[prio] == nullptr) st->cursor[prio] = static_cast<RunEntry *>(vxloutl_head(list));
    RunEntry *e = st->cursor[prio];
    if (e == nullptr) return;
    auto *successor = static_cast<RunEntry *>(vxloutl_next(list, e));
    vxlmrtsa_t *actor = e->actor;
    const bool skip = nested && (is_terminated(actor) || !runs_in_check_in(actor));
    if (!skip && actor->run_next_msg_vxlmrtsa == nullptr && is_terminated(actor)) {
      if (idle_mark == e) idle_mark = nullptr;
      drop_entry(st, prio, e);
      *work = true;
      st->cursor[prio] = successor;
      continue;
    }
    bool activity = false;
    if (!skip && actor->run_next_msg_vxlmrtsa == nullptr) {
      ub8 used = 0;
      for (;;) {
        vxlmrtsa_msg_t *m;
        vxlmrtsa_msg_rcv(&m, actor);
        if (m == nullptr) break;
        activity = true;
        *work = true;
        if (m->flags_vxlmrtsa_msg & VXLMRTSA_MSG_FLAG_RUN_NEXT) {
          actor->run_next_msg_vxlmrtsa = m;
          break;
        }
        used += vxlmrtsc_handle_message(actor, m);
        if (is_terminated(actor)) {
          if (!nested) drop_entry(st, prio, e);  // e is gone; the mark is cleared below
          break;
        }
        if (used > quantum) break;
      }
      total += used;
    }
    if (activity) {
      idle_mark = nullptr;
    } else if (idle_mark == nullptr) {
      idle_mark = e;
    } else if (idle_mark == e) {
      return;  // a full round without activity: the cursor stays here
    }
    st->cursor[prio] = successor;
    if (total > budget) return;
  }
}

}  // namespace

// ---- Module ----

rt_error_t vxlmrtsc_module_startup(void **ctx, vxlgrtb_params_t *) {
  ub4 n = rt_platform_get_num_cores();
  auto *sc = static_cast<vxlmrtsc_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtsc_ctx_t)));
  if (sc == nullptr) return RT_ERR_MEM_ALLOCATION;
  sc->n_main_sched_vxlmrtsc_ctx = n;
  sc->actor_lookup_info_vxlmrtsc_ctx = static_cast<vxlmrtsa_dbcore_ctx_t *>(
      vxlmrtm_malloc_aligned(sizeof(vxlmrtsa_dbcore_ctx_t) * n, 64));
  sc->schedulers_ctx_vxlmrtsc_ctx =
      static_cast<vxlmrtsa_t **>(vxlmrtm_calloc(n, sizeof(vxlmrtsa_t *)));
  sc->time_per_actor_vxlmrtsc_ctx =
      static_cast<ub8 *>(vxlmrtm_calloc(VXLMRTSA_PRIO_NPRIO, sizeof(ub8)));
  sc->time_all_actors_vxlmrtsc_ctx =
      static_cast<ub8 *>(vxlmrtm_calloc(VXLMRTSA_PRIO_NPRIO, sizeof(ub8)));
  if (sc->actor_lookup_info_vxlmrtsc_ctx == nullptr || sc->schedulers_ctx_vxlmrtsc_ctx == nullptr ||
      sc->time_per_actor_vxlmrtsc_ctx == nullptr || sc->time_all_actors_vxlmrtsc_ctx == nullptr)
    return RT_ERR_MEM_ALLOCATION;
  for (ub4 i = 0; i < n; ++i) {
    vxlmrtsa_dbcore_ctx_t *t = &sc->actor_lookup_info_vxlmrtsc_ctx[i];
    memset(static_cast<void *>(t), 0, sizeof(*t));
    t->length = VXLMRTSA_INITIAL_ACTOR_LIST_SZ;
    t->actor_list = static_cast<vxlmrtsa_t **>(
        vxlmrtm_calloc(VXLMRTSA_INITIAL_ACTOR_LIST_SZ, sizeof(vxlmrtsa_t *)));
    if (t->actor_list == nullptr) return RT_ERR_MEM_ALLOCATION;
  }
  ub8 high_quantum = ((static_cast<ub8>(n) + 1) / 2) * VXLMRTC_ACTOR_QUANTUM;
  ub8 low_quantum = VXLMRTC_ACTOR_MSG_CNT_LOW * VXLMRTC_ACTOR_QUANTUM;
  sc->time_per_actor_vxlmrtsc_ctx[VXLMRTSA_PRIO_HIGH] = high_quantum;
  sc->time_per_actor_vxlmrtsc_ctx[VXLMRTSA_PRIO_LOW] = low_quantum;
  sc->time_all_actors_vxlmrtsc_ctx[VXLMRTSA_PRIO_HIGH] = VXLMRTC_NUM_ACTORS_HIGH * high_quantum;
  sc->time_all_actors_vxlmrtsc_ctx[VXLMRTSA_PRIO_LOW] = VXLMRTC_NUM_ACTORS_LOW * low_quantum;
  // Creating actors needs the tables: the context is visible at once.
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_RTSC, sc);
  *ctx = sc;
  for (ub4 i = 0; i < n; ++i) {
    if (vxlmrtsa_sched_create(&sc->schedulers_ctx_vxlmrtsc_ctx[i], i) != OK_VXLOCOT_RET)
      return RT_ERR_MEM_ALLOCATION;
  }
  if (vxlmrtsj_init(&sc->jobs_scheduler_vxlmrtsc_ctx, &sc->jobs_ctx_vxlmrtsc_ctx) != OK_VXLOCOT_RET)
    return RT_ERR_UNKNOWN;
  vxlmrtst_init();
  return RT_OK;
}

rt_error_t vxlmrtsc_module_shutdown(void *ctx) {
  auto *sc = static_cast<vxlmrtsc_ctx_t *>(ctx);
  if (sc == nullptr) return RT_OK;
  ub4 n = sc->n_main_sched_vxlmrtsc_ctx;
  // Actors that no run list held (job actors still waiting, schedulers left
  // by an abort) would leak with their slots.
  for (ub4 i = 0; i < n && sc->actor_lookup_info_vxlmrtsc_ctx != nullptr; ++i) {
    vxlmrtsa_dbcore_ctx_t *t = &sc->actor_lookup_info_vxlmrtsc_ctx[i];
    for (ub4 s = 0; t->actor_list != nullptr && s < t->length; ++s) {
      vxlmrtsa_t *a = t->actor_list[s];
      if (a == nullptr) continue;
      if (sc->schedulers_ctx_vxlmrtsc_ctx != nullptr && sc->schedulers_ctx_vxlmrtsc_ctx[i] == a)
        sc->schedulers_ctx_vxlmrtsc_ctx[i] = nullptr;
      vxlmrtsa_destroy(a);
    }
  }
  if (sc->jobs_ctx_vxlmrtsc_ctx != nullptr) vxlmrtsj_destroy(sc->jobs_ctx_vxlmrtsc_ctx);
  vxlmrtm_free(sc->schedulers_ctx_vxlmrtsc_ctx);
  vxlmrtm_free(sc->time_per_actor_vxlmrtsc_ctx);
  vxlmrtm_free(sc->time_all_actors_vxlmrtsc_ctx);
  for (ub4 i = 0; i < n && sc->actor_lookup_info_vxlmrtsc_ctx != nullptr; ++i)
    vxlmrtm_free(sc->actor_lookup_info_vxlmrtsc_ctx[i].actor_list);
  vxlmrtm_free(sc->actor_lookup_info_vxlmrtsc_ctx);
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_RTSC, nullptr);
  vxlmrtm_free(sc);
  vxlmrtst_cleanup();
  return RT_OK;
}

vxlmrtsc_ctx_t *vxlmrtsc_get_ctx() {
  return sched_ctx();
}

vxlmrtsa_t *vxlmrtsc_get_scheduler() {
  return sched_ctx()->schedulers_ctx_vxlmrtsc_ctx[rt_platform_get_core_id()];
}

vxlmrtsa_id_t vxlmrtsc_get_remote_scheduler(ub4 core) {
  vxlmrtsc_ctx_t *sc = sched_ctx();
  if (sc == nullptr || core >= sc->n_main_sched_vxlmrtsc_ctx ||
      sc->schedulers_ctx_vxlmrtsc_ctx[core] == nullptr)
    return VXLMRTSA_NULL_ACTOR;
  return sc->schedulers_ctx_vxlmrtsc_ctx[core]->id_vxlmrtsa;
}

vxlmrtsa_dbcore_ctx_t *vxlmrtsc_get_actor_lookup_info(ub4 core) {
  return &sched_ctx()->actor_lookup_info_vxlmrtsc_ctx[core];
}

vxlmrtsc_main_ctx_t *vxlmrtsc_get_main_ctx() {
  return reinterpret_cast<vxlmrtsc_main_ctx_t *>(rt_platform_get_dmem_base());
}

vxlocot_ret_t vxlmrtsc_schedule_run_next(vxlmrtsa_id_t sender, vxlmrtsa_id_t dest, ub4 core_id,
                                         vxlmrtsa_msg_t *msg) {
  if (vxlmrtsa_id_to_act(dest) == nullptr) return ENEXIST_VXLOCOT_RET;
  if (msg != nullptr) {
    ub4 flags = msg->flags_vxlmrtsa_msg;
    msg->flags_vxlmrtsa_msg |= VXLMRTSA_MSG_FLAG_RUN_NEXT;
    vxlmrtsa_msg_send(sender, dest, msg);
    msg->flags_vxlmrtsa_msg = flags;
  }
  vxlmrtsa_msg_t request;
  vxlmrtsa_msg_init(&request, VXLMRT_MSG_TYPES_SA_RUN_NEXT, reinterpret_cast<void *>(dest), nullptr,
                    nullptr);
  return vxlmrtsa_msg_send(sender, vxlmrtsc_get_remote_scheduler(core_id), &request);
}

ub8 vxlmrtsc_handle_message(vxlmrtsa_t *actor, vxlmrtsa_msg_t *msg) {
  ub8 start = rt_platform_get_time_ns();
  switch (msg->type_vxlmrtsa_msg) {
    // The destination of these is the actor whose mailbox held them.
    case VXLMRT_MSG_TYPES_SA_UNREGISTER:
      vxlmrtso_unregister(&actor->observable_vxlmrtsa, msg->sender_vxlmrtsa_msg);
      vxlmrtsa_msg_destroy(msg);
      break;
    case VXLMRT_MSG_TYPES_SA_REGISTER:
      vxlmrtso_register(&actor->observable_vxlmrtsa, msg->sender_vxlmrtsa_msg);
      vxlmrtsa_msg_destroy(msg);
      break;
    case VXLMRT_MSG_TYPES_SA_CHILD_ERR:
      vxlglog_log(VXLGLOG_WARNING, VXLGLOG_SCHED_COMP,
                  "Actor %llx received error message from child actor %llx",
                  static_cast<unsigned long long>(actor->id_vxlmrtsa),
                  static_cast<unsigned long long>(msg->sender_vxlmrtsa_msg));
      if (!actor->can_handle_errors_vxlmrtsa) {
        if (actor->parent_vxlmrtsa < 2) {
          vxlmrtsc_main_ctx_t *main = vxlmrtsc_get_main_ctx();
          if (main->exception != nullptr)
            main->exception->actor_vxlmrtsc_actor_exception = actor->id_vxlmrtsa;
          vxlgrter_panic_handler(VXLGRTER_CODE_ACTORERR, nullptr, __FILE__, __LINE__,
                                 "vxlmrtsc_propagate_error_to_parent");
        }
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_SCHED_COMP,
                    "Found parent actor %llx. Send error message to parent.!",
                    static_cast<unsigned long long>(actor->parent_vxlmrtsa));
        vxlmrtsa_msg_t err;
        vxlmrtsa_msg_init(&err, VXLMRT_MSG_TYPES_SA_CHILD_ERR, nullptr, nullptr, nullptr);
        vxlmrtsa_msg_send(actor->id_vxlmrtsa, actor->parent_vxlmrtsa, &err);
        vxlmrtsa_msg_destroy(msg);
        break;
      }
      [[fallthrough]];
    default: {
      vxlmrtsa_t *outer = check_in_state.running;
      if (!check_in_state.serving) check_in_state.running = actor;
      vxlmrter_save_jmpbuf();
      actor->act_vxlmrtsa(actor->id_vxlmrtsa, msg, &actor->args_vxlmrtsa);
      vxlmrter_restore_jmpbuf();
      check_in_state.running = outer;
      break;
    }
  }
  return rt_platform_get_time_ns() - start;
}

rt_error_t vxlmrtsc_scheduling_loop() {
  LoopState st;
  for (int p = 0; p < VXLMRTSA_PRIO_NPRIO; ++p) {
    vxloutl_create(&st.lists[p], sizeof(RunEntry), offsetof(RunEntry, node));
    st.cursor[p] = nullptr;
  }
  st.held_head = st.held_tail = nullptr;
  ub4 core = rt_platform_get_core_id();
  check_in_state = {&st, core, nullptr, 0, 0, {}, false, false};
  for (;;) {
    bool work = false;
    for (int p = 0; p < VXLMRTSA_PRIO_NPRIO; ++p) {
      if (serve_scheduler_mailbox(&st, &work, false)) {
        check_in_state = {nullptr, 0, nullptr, 0, 0, {}, false, false};
        return RT_OK;
      }
      run_pass(&st, p, &work, false);
    }
    if (vxlcrtc_is_aborted()) {
      // Leaves by the same way as a SHUTDOWN: the worker body then meets the
      // others once at the global barrier, whichever way each core left.
      check_in_state = {nullptr, 0, nullptr, 0, 0, {}, false, false};
      free_lists(&st);
      destroy_own_scheduler();
      return RT_OK;
    }
    if (!work) vxlmrt_sleep_condwait(core);
  }
}

boolean vxlmrtsc_check_in() {
  CheckIn &c = check_in_state;
  if (c.loop == nullptr) return FALSE;
  if (c.stop || vxlcrtc_is_aborted()) return TRUE;
  if (c.serving || !c.gate.due()) return FALSE;
  const ub8 tsc = vxlmrt_rdtsc();
  c.gate.read(tsc);
  if (tsc - c.clock_read_tsc < kClockGateTicks) return FALSE;
  c.clock_read_tsc = tsc;
  const ub8 now = rt_platform_get_time_ns();
  if (now < c.next_ns) return FALSE;
  // Inside a serialized call the core's mutex is held (the mailboxes take it), and as another
  // core the loop is not this one's.
  if (rt_platform_get_in_rpc() || rt_platform_get_core_id() != c.core) return FALSE;
  c.serving = true;
  bool work = false;
  serve_scheduler_mailbox(c.loop, &work, true);
  for (int p = 0; p < VXLMRTSA_PRIO_NPRIO; ++p) run_pass(c.loop, p, &work, true);
  c.serving = false;
  c.next_ns = rt_platform_get_time_ns() + kCheckInPeriodNs;
  return c.stop || vxlcrtc_is_aborted() ? TRUE : FALSE;
}

void vxlmrtsc_scheduler_cleanup() {
  vxlmrtsc_ctx_t *sc = sched_ctx();
  if (sc == nullptr) return;
  for (ub4 i = 0; i < sc->n_main_sched_vxlmrtsc_ctx; ++i) {
    vxlmrtsa_t *sched = sc->schedulers_ctx_vxlmrtsc_ctx[i];
    if (sched == nullptr) continue;
    for (;;) {
      vxlmrtsa_msg_t *m;
      vxlmrtsa_msg_rcv(&m, sched);
      if (m == nullptr) break;
      if (m->type_vxlmrtsa_msg == VXLMRT_MSG_TYPES_SA_ACTOR_CREATE)
        vxlmrtsa_destroy(static_cast<vxlmrtsa_t *>(m->pay_vxlmrtsa_msg));
      vxlmrtsa_msg_destroy(m);
    }
    vxlmrtsa_destroy(sched);
    sc->schedulers_ctx_vxlmrtsc_ctx[i] = nullptr;
  }
}

// ---- Sleep and wake-up ----

namespace {

boolean notified(const rt_platform_posix_thread_t *slot) {
  return __atomic_load_n(&slot->is_notified_since_last_wakeup, __ATOMIC_ACQUIRE);
}

// How long an idle core watches its flag before it sleeps.
ub8 spin_ns() {
  return vxlcrt_queries_alive() > 0 ? kQuerySpinNs : kSleepSpinNs;
}

// Spins until the core is notified or the spin's time is out (a steady clock: a step of the
// wall clock neither stretches nor cuts it).
void spin_for_notice(const rt_platform_posix_thread_t *slot) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(spin_ns());
  for (;;) {
    for (int i = 0; i < kSleepSpinPauses; ++i) {
      if (notified(slot)) return;
      _mm_pause();
    }
    if (std::chrono::steady_clock::now() >= until) return;
    // A thread of this node or of another process that waits for this processor gets it.
    sched_yield();
  }
}

}  // namespace

void vxlmrt_sleep_condwait(ub4 core) {
  rt_platform_posix_thread_t *slot = rt_platform_get_slot(core);
  spin_for_notice(slot);
  pthread_mutex_lock(&slot->mutex);
  while (!slot->is_notified_since_last_wakeup) pthread_cond_wait(&slot->cond, &slot->mutex);
  __atomic_store_n(&slot->is_notified_since_last_wakeup, FALSE, __ATOMIC_RELAXED);
  pthread_mutex_unlock(&slot->mutex);
}

void vxlmrt_wakeup_core(ub4 core) {
  rt_platform_posix_thread_t *slot = rt_platform_get_slot(core);
  if (!slot->is_notified_since_last_wakeup) {
    __atomic_store_n(&slot->is_notified_since_last_wakeup, TRUE, __ATOMIC_RELEASE);
    vxlmrtc_signal_on_unlock(core);
  }
}

void vxlmrt_wakeup_core_sync(ub4 core) {
  rt_platform_posix_thread_t *slot = rt_platform_get_slot(core);
  pthread_mutex_lock(&slot->mutex);
  const bool was = slot->is_notified_since_last_wakeup;
  __atomic_store_n(&slot->is_notified_since_last_wakeup, TRUE, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&slot->mutex);
  // After the unlock, as a serialized call's wake-up (vxlmrtc_signal_on_unlock).
  if (!was) pthread_cond_signal(&slot->cond);
}

volatile boolean vxlcrtnw_gl_abort = FALSE;

boolean vxlcrtc_is_aborted() {
  return __atomic_load_n(&vxlcrtnw_gl_abort, __ATOMIC_ACQUIRE);
}

void vxlcrtc_global_abort() {
  __atomic_store_n(&vxlcrtnw_gl_abort, TRUE, __ATOMIC_RELEASE);
  for (ub4 core = 0; core < rt_platform_get_num_cores(); ++core) vxlmrt_wakeup_core_sync(core);
}

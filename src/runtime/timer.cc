#include "runtime/timer.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "runtime/jobs.h"
#include "runtime/platform.h"

ub4 vxlmtim_timer_period = 100000;
boolean vxlmtim_core_binding_flag = FALSE;
ub4 vxlmtim_core_id = 0xFFFFFFFFu;

vxlgrtb_module_t vxlmtim_module = {vxlmtim_module_startup, vxlmtim_module_shutdown,
                                   VXLGRTB_MODULE_TIM, "Timer driver"};

// Timer thread state.
ub4 vxlmtimp_timer_period = 0;
volatile boolean vxlmtimp_timer_active = FALSE;
pthread_t vxlmtimp_thread_id;
boolean vxlmtimi_timer_active = FALSE;

namespace {

// Client lists and tick counter: touched only by the timer actor (and by the
// start and stop of the timer, which run when the actor does not).
vxlmtim_timer_client **vxlmtim_lists = nullptr;
ub4 vxlmtim_tick_counter = 1;

// Who owns the thread's tick message. The thread re-posts the same message
// every period, so it may only do so once the actor is done with it.
enum TickState : int {
  kTickIdle = 0,      // with the thread, free to post
  kTickInFlight = 1,  // queued at (or being handled by) the timer actor
  kTickOrphaned = 2,  // the thread left while it was queued: whoever ends it frees it
};
std::atomic<int> tick_state{kTickIdle};
// The thread's tick, so that the actor tells it from TIMER_INTR copies that it owns.
std::atomic<vxlmrtsa_msg_t *> tick_msg{nullptr};

constexpr ub4 kTickCounterLast = 0xFFFFFFFEu;
constexpr ub4 kMaxSleepChunkUs = 1000000u;  // keeps the nanosecond count within ub4

boolean run_flag() {
  return __atomic_load_n(&vxlmtimp_timer_active, __ATOMIC_ACQUIRE);
}
void set_run_flag(boolean v) {
  __atomic_store_n(&vxlmtimp_timer_active, v, __ATOMIC_RELEASE);
}

// Sleeps for the period in chunks of at most a second and leaves early once the run flag is
// cleared: a stop never waits out a long period (up to 71 minutes with -s 4294967295).
void sleep_us(ub4 us) {
  while (us > 0 && run_flag()) {
    ub4 chunk = us < kMaxSleepChunkUs ? us : kMaxSleepChunkUs;
    vxlmrtpt_nsleep(chunk * 1000u);
    us -= chunk;
  }
}

vxlmtim_ctx_t *timer_ctx() {
  return static_cast<vxlmtim_ctx_t *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_TIM));
}

void free_client_lists() {
  if (vxlmtim_lists == nullptr) return;
  for (ub4 i = 0; i < VXLMTIM_MAX_MUL; ++i) {
    vxlmtim_timer_client *c = vxlmtim_lists[i];
    while (c != nullptr) {
      vxlmtim_timer_client *next = c->next_vxlmtim_timer_client;
      vxlmrtm_free(c);
      c = next;
    }
  }
  vxlmrtm_free(vxlmtim_lists);
  vxlmtim_lists = nullptr;
  vxlmtim_tick_counter = 1;
}

// Gives the thread's tick back after the actor handled it; frees it when the
// thread has already left. The tick must not be touched afterwards.
void release_tick(vxlmrtsa_msg_t *tick) {
  if (tick_state.exchange(kTickIdle, std::memory_order_acq_rel) != kTickOrphaned) return;
  vxlmrtsa_msg_t *expected = tick;
  tick_msg.compare_exchange_strong(expected, nullptr);
  vxlmrtsa_msg_destroy(tick);
}

}  // namespace

// ---- Bootstrap settings and module ----

void vxlmtim_bootstrap(ub4 timer_period, boolean bind_flag, ub4 *core_list, ub4 core_list_length) {
  vxlmtim_timer_period = timer_period;
  vxlmtim_core_binding_flag = bind_flag;
  // The second-to-last listed processor; without two entries there is none to name.
  if (bind_flag && core_list != nullptr && core_list_length >= 2)
    vxlmtim_core_id = core_list[core_list_length - 2];
  else
    vxlmtim_core_id = 0xFFFFFFFFu;
}

rt_error_t vxlmtim_module_startup(void **ctx, vxlgrtb_params_t *) {
  auto *c = static_cast<vxlmtim_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlmtim_ctx_t)));
  if (c == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_TIMER_COMP, "Could not allocate memory for actor context");
    return RT_ERR_UNKNOWN;
  }
  c->timer_period_vxlmtim_ctx = vxlmtim_timer_period;
  c->core_binding_flag_ctx = vxlmtim_core_binding_flag;
  c->core_id_ctx = vxlmtim_core_id;
  if (vxlmrtsa_add(&c->timer_actor_vxlmtim_ctx, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                   VXLMRTSA_TIMER_ACTOR_TYPE, vxlmtim_timer_actor, nullptr) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_TIMER_COMP, "Could not create timer actor");
    vxlmrtm_free(c);
    return RT_ERR_UNKNOWN;
  }
  rt_error_t rc =
      vxlmrtj_add_msg_actor(c->timer_actor_vxlmtim_ctx, VXLOMSG_MSG_TYPES_TIMER_INTERRUPT);
  if (rc != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_TIMER_COMP, "Could register timer actor as message actor");
    vxlmrtm_free(c);
    return rc;
  }
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_TIM, c);
  *ctx = c;
  // A timer that cannot start leaves the node up without ticks.
  vxlmtimi_start_timer(c->timer_period_vxlmtim_ctx, c->timer_actor_vxlmtim_ctx,
                       c->core_binding_flag_ctx, c->core_id_ctx);
  return RT_OK;
}

rt_error_t vxlmtim_module_shutdown(void *ctx) {
  vxlmtimi_stop_timer();
  if (ctx != nullptr && vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_TIM) == ctx)
    vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_TIM, nullptr);
  vxlmrtm_free(ctx);
  return RT_OK;
}

vxlmrtsa_id_t vxlmtim_get_timer_actor() {
  vxlmtim_ctx_t *c = timer_ctx();
  if (c == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_TIMER_COMP, "Cannot get timer actor");
    return 0;
  }
  return c->timer_actor_vxlmtim_ctx;
}

ub4 vxlmtim_get_base_period() {
  vxlmtim_ctx_t *c = timer_ctx();
  return c == nullptr ? vxlmtim_timer_period : c->timer_period_vxlmtim_ctx;
}

// ---- Timer actor ----

vxlocot_ret_t vxlmtim_timer_actor(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  if (msg == nullptr) return OK_VXLOCOT_RET;
  switch (msg->type_vxlmrtsa_msg) {
    case VXLMTIM_MSG_TYPES_REGISTER: {
      auto period = static_cast<ub4>(reinterpret_cast<uintptr_t>(msg->pay_vxlmrtsa_msg));
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_TIMER_COMP, "Client registers for period of %u", period);
      vxlmtim_register_callback(msg->sender_vxlmrtsa_msg, period);
      break;
    }
    case VXLMTIM_MSG_TYPES_UNREGISTER: {
      auto period = static_cast<ub4>(reinterpret_cast<uintptr_t>(msg->pay_vxlmrtsa_msg));
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_TIMER_COMP, "Client unregisters from period of %u", period);
      vxlmtim_unregister_callback(msg->sender_vxlmrtsa_msg, period);
      break;
    }
    case VXLMRT_MSG_TYPES_TIMER_INTR:
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_TIMER_COMP, "Got HW timer message from timer handler");
      vxlmtim_notify_clients(self);
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_TIMER_COMP, "Received invalid message");
      VXL_UNREACHABLE();
  }
  if (msg->pay_free_vxlmrtsa_msg != nullptr)
    msg->pay_free_vxlmrtsa_msg(msg->pay_vxlmrtsa_msg, msg->pay_free_ctx_vxlmrtsa_msg);
  // The thread's tick goes back to the thread; every other message (a
  // registration, a forwarded TIMER_INTR) is a copy posted for this actor.
  if (msg == tick_msg.load(std::memory_order_acquire))
    release_tick(msg);
  else
    vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

// ---- Client lists ----

rt_error_t vxlmtim_register_callback(vxlmrtsa_id_t client_id, ub4 timer_period) {
  ub4 base = vxlmtim_get_base_period();
  if (base == 0) return RT_OK;
  if (vxlmtim_lists == nullptr) {
    vxlmtim_lists = static_cast<vxlmtim_timer_client **>(
        vxlmrtm_calloc(VXLMTIM_MAX_MUL, sizeof(vxlmtim_timer_client *)));
    if (vxlmtim_lists == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_TIMER_COMP, "Could not allocate memory for timer clients");
      return RT_ERR_MEM_ALLOCATION;
    }
  }
  ub4 m = timer_period / base;
  if (m < 1 || m > VXLMTIM_MAX_MUL) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_TIMER_COMP,
                "Timer client tried to register with an unsupported timer period of %d",
                static_cast<int>(m));
    return RT_ERR_BADPARAM;
  }
  auto *c = static_cast<vxlmtim_timer_client *>(vxlmrtm_calloc(1, sizeof(vxlmtim_timer_client)));
  if (c == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_TIMER_COMP,
                "Could not allocate memory for timer client while client tried to register");
    return RT_ERR_MEM_ALLOCATION;
  }
  c->client_id = client_id;
  c->next_vxlmtim_timer_client = vxlmtim_lists[m - 1];
  vxlmtim_lists[m - 1] = c;
  return RT_OK;
}

rt_error_t vxlmtim_unregister_callback(vxlmrtsa_id_t client_id, ub4 timer_period) {
  ub4 base = vxlmtim_get_base_period();
  if (base == 0 || vxlmtim_lists == nullptr) return RT_OK;
  ub4 m = timer_period / base;
  if (m < 1 || m > VXLMTIM_MAX_MUL) {
    vxlglog_log(
        VXLGLOG_ERROR, VXLGLOG_TIMER_COMP,
        "Timer client tried to unregister with an unsupported timer periodof %u micro seconds",
        timer_period);
    return RT_ERR_BADPARAM;
  }
  for (vxlmtim_timer_client **link = &vxlmtim_lists[m - 1]; *link != nullptr;
       link = &(*link)->next_vxlmtim_timer_client) {
    if ((*link)->client_id == client_id) {
      vxlmtim_timer_client *found = *link;
      *link = found->next_vxlmtim_timer_client;
      vxlmrtm_free(found);
      break;
    }
  }
  return RT_OK;
}

void vxlmtim_notify_clients(vxlmrtsa_id_t timer_actor_id) {
  if (vxlmrtj_is_system_shutting_down() || vxlmtim_lists == nullptr) return;
  vxlmrtsa_msg_t event;
  memset(&event, 0, sizeof(event));
  vxlmrtsa_msg_init(&event, VXLMTIM_MSG_TYPES_TIMER_EVENT, nullptr, nullptr, nullptr);
  for (ub4 m = 1; m <= VXLMTIM_MAX_MUL; ++m) {
    if (vxlmtim_tick_counter % m != 0) continue;
    for (vxlmtim_timer_client *c = vxlmtim_lists[m - 1]; c != nullptr;
         c = c->next_vxlmtim_timer_client)
      vxlmrtsa_msg_send(timer_actor_id, c->client_id, &event);
  }
  // Never 0 (every multiple would be due) nor 0xFFFFFFFF.
  vxlmtim_tick_counter = vxlmtim_tick_counter == kTickCounterLast ? 1 : vxlmtim_tick_counter + 1;
}

// ---- Timer ----

rt_error_t vxlmtimi_start_timer(ub4 timer_period, vxlmrtsa_id_t timer_actor_id,
                                boolean core_binding_flag, ub4 core_id) {
  vxlmtim_lists = nullptr;
  vxlmtim_tick_counter = 1;
  if (timer_period == 0) return RT_OK;
  rt_error_t rc =
      vxlmtimp_platform_start_timer(timer_period, timer_actor_id, core_binding_flag, core_id);
  if (rc != RT_OK) return rc;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_TIMER_COMP, "Timer is active");
  vxlmtimi_timer_active = TRUE;
  return RT_OK;
}

rt_error_t vxlmtimi_stop_timer() {
  if (vxlmtimi_timer_active) {
    rt_error_t rc = vxlmtimp_platform_stop_timer();
    if (rc != RT_OK) return rc;
    vxlmtimi_timer_active = FALSE;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_TIMER_COMP, "Timer is de-activated");
  }
  free_client_lists();
  return RT_OK;
}

rt_error_t vxlmtimp_platform_start_timer(ub4 timer_period, vxlmrtsa_id_t timer_actor_id,
                                         boolean core_binding_flag, ub4 core_id) {
  set_run_flag(TRUE);
  if (timer_period == 0) return RT_ERR_BADPARAM;
  vxlmtimp_timer_period = timer_period;
  // This thread starts with a tick of its own. A tick an earlier thread left
  // queued is from now on taken for a copy: its actor frees it either way.
  tick_state.store(kTickIdle);
  tick_msg.store(nullptr);
  int rc = rt_platform_create_thread(
      &vxlmtimp_thread_id, vxlmtimp_timer_thread,
      reinterpret_cast<void *>(static_cast<uintptr_t>(timer_actor_id)), core_binding_flag, core_id);
  if (rc != 0) {
    set_run_flag(FALSE);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_TIMER_COMP, "Could not create the timer thread: %s",
                strerror(rc));
    return RT_ERR_THREAD_CREATE;
  }
  return RT_OK;
}

rt_error_t vxlmtimp_platform_stop_timer() {
  set_run_flag(FALSE);
  if (pthread_join(vxlmtimp_thread_id, nullptr) != 0) return RT_ERR_THREAD_JOIN;
  return RT_OK;
}

void *vxlmtimp_timer_thread(void *arg) {
  auto timer_actor = static_cast<vxlmrtsa_id_t>(reinterpret_cast<uintptr_t>(arg));
  rt_platform_init_thread(0);
  vxlmrtsa_msg_t *tick = nullptr;
  if (vxlmrtsa_msg_create(&tick, VXLMRT_MSG_TYPES_TIMER_INTR, nullptr, nullptr, nullptr) !=
      OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_TIMER_COMP, "Could not allocate memory for timer message");
    rt_platform_cleanup_thread();
    return nullptr;
  }
  tick_msg.store(tick, std::memory_order_release);
  ub4 period = vxlmtimp_timer_period;
  while (run_flag()) {
    sleep_us(period);
    if (!run_flag()) break;  // stopped during the sleep: no tick for a period cut short
    if (vxlmrtj_is_system_shutting_down()) continue;
    // The actor still holds the previous tick: re-posting it would link it
    // into the mailbox twice. This period's tick is skipped.
    if (tick_state.load(std::memory_order_acquire) != kTickIdle) continue;
    vxlmrtsa_msg_init(tick, VXLMRT_MSG_TYPES_TIMER_INTR, nullptr, nullptr, nullptr);
    tick_state.store(kTickInFlight, std::memory_order_release);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_TIMER_COMP,
                "POSIX Timer handler: Send HW timer message to timer actor");
    if (vxlmrtsa_msg_send_nocopy(timer_actor, timer_actor, tick) != OK_VXLOCOT_RET)
      tick_state.store(kTickIdle, std::memory_order_release);  // not queued: still ours
  }
  // A tick still queued is freed by whoever ends it: the actor when it
  // handles it, or the actor's destruction with its mailbox.
  int expected = kTickInFlight;
  if (!tick_state.compare_exchange_strong(expected, kTickOrphaned, std::memory_order_acq_rel)) {
    tick_msg.store(nullptr, std::memory_order_release);
    vxlmrtsa_msg_destroy(tick);
  }
  rt_platform_cleanup_thread();
  return nullptr;
}

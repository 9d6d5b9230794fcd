#include "control/control_thread.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "control/network_send.h"
#include "runtime/jobs.h"
#include "runtime/logging.h"
#include "runtime/mailbox.h"
#include "runtime/memory.h"
#include "runtime/scheduler.h"

volatile boolean vxlcrtnw_gl_abort = FALSE;

namespace {

pthread_t control_thread;
bool control_started = false;
ub4 nw_dispatcher_core = 0;
bool is_start = false;

// Set from the signal handler; the control loop turns it into a SHUTDOWN.
volatile sig_atomic_t stop_requested = 0;

void on_stop_signal(int) { stop_requested = 1; }

}  // namespace

void vxlcrt_install_stop_signals() {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

namespace {

// Serves the control mailbox; true once a shut-down request arrived.
bool drain_control_mailbox() {
  bool shutdown = false;
  for (;;) {
    vxlgrtmb_message_t *m = nullptr;
    vxlgrt_control_pull_event(&m);
    if (m == nullptr) return shutdown;
    const ub1 *bytes = reinterpret_cast<const ub1 *>(m);
    switch (m->header.category) {
      case VXLGRTT_MBOX_REGISTER_NW:
        memcpy(&nw_dispatcher_core, bytes + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, sizeof(ub4));
        is_start = true;
        break;
      case VXLGRTT_MBOX_SHUTDOWNA9:
        shutdown = true;
        break;
      case VXLGRTT_MBOX_UCST:
      case VXLGRTT_MBOX_HA:
      case VXLGRTT_MBOX_BCST: {
        // Send requests need the cluster transport; nothing can carry them
        // yet. The buffer became this thread's with the request: free it.
        void *pay = nullptr;
        if (m->header.category == VXLGRTT_MBOX_BCST)
          pay = reinterpret_cast<const vxlgrtnw_bcst_t *>(bytes + VXLGRTMB_CONTROL_PAYLOAD_OFFSET)->pay_vxlgrtnw_bcst;
        else
          pay = reinterpret_cast<const vxlgrtnw_ucst_t *>(bytes + VXLGRTMB_CONTROL_PAYLOAD_OFFSET)->pay_vxlgrtnw_ucst;
        vxlmrtm_free_nw(pay);
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_NET_COMP, "Control request of category %u dropped: no transport",
                    m->header.category);
        break;
      }
      default:
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_NET_COMP, "Control request of category %u dropped: no transport",
                    m->header.category);
        break;
    }
    vxlmrtm_free(m);
  }
}

}  // namespace

boolean vxlcrtc_is_aborted() { return __atomic_load_n(&vxlcrtnw_gl_abort, __ATOMIC_ACQUIRE); }

void vxlcrtc_global_abort() {
  __atomic_store_n(&vxlcrtnw_gl_abort, TRUE, __ATOMIC_RELEASE);
  for (ub4 core = 0; core < rt_platform_get_num_cores(); ++core) vxlmrt_wakeup_core_sync(core);
}

void *vxlcrtc_main(void *args) {
  if (args == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Error: Missing arguments for Control Thread ");
    return nullptr;
  }
  vxlgrt_init_control_thread();
  bool shutdown_sent = false;
  // The stand-in loop: serve the mailbox, turn a stop signal into the node's
  // SHUTDOWN message once the dispatcher is up, end on a shut-down request.
  while (!vxlcrtc_is_aborted()) {
    if (drain_control_mailbox()) break;
    if (stop_requested && !shutdown_sent && is_start && !vxlmrtj_is_system_shutting_down()) {
      vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "Stop signal received: shutting the node down");
      vxlmrtj_send_shutdown_msg();
      shutdown_sent = true;
    }
    usleep(1000);
  }
  drain_control_mailbox();
  vxlgrt_cleanup_control_thread();
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "Main A9 thread shuts downn");
  return nullptr;
}

vxlgrtb_core_t vxlcrtc_core_def = {vxlcrtc_main};

rt_error_t vxlcrt_bootstrap(vxlcrt_options_t *) {
  __atomic_store_n(&vxlcrtnw_gl_abort, FALSE, __ATOMIC_RELEASE);
  is_start = false;
  vxlcrt_install_stop_signals();
  return RT_OK;
}

rt_error_t vxlcrt_start_control(vxlgrtb_core_t *core_def, const void *args, boolean bind, ub4 *core_list,
                                ub4 core_list_length) {
  ub4 cpu = bind && core_list_length > 0 ? core_list[core_list_length - 1] : VXLMRT_MAX_PINNABLE_CPU;
  int rc = rt_platform_create_thread(&control_thread, core_def->main_vxlgrtb_core, const_cast<void *>(args), bind,
                                     cpu);
  control_started = rc == 0;
  return rc == 0 ? RT_OK : RT_ERR_THREAD_CREATE;
}

rt_error_t vxlcrt_terminate() {
  if (!control_started) return RT_OK;
  control_started = false;
  return pthread_join(control_thread, nullptr) == 0 ? RT_OK : RT_ERR_THREAD_JOIN;
}

ub4 vxlcrt_get_nw_dispatcher_core_id() { return nw_dispatcher_core; }

#include "runtime/bootstrap.h"

#include <unistd.h>

#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "runtime/jobs.h"
#include "runtime/mailbox.h"
#include "runtime/network_services.h"
#include "runtime/panic.h"
#include "runtime/scheduler.h"
#include "runtime/timer.h"

vxlgrtb_module_t vxlmrt_module = {vxlmrt_module_startup, vxlmrt_module_shutdown, VXLGRTB_MODULE_RT,
                                  "Runtime Services"};
vxlgrtb_module_t vxlmrtsc_module = {vxlmrtsc_module_startup, vxlmrtsc_module_shutdown,
                                    VXLGRTB_MODULE_RTSC, "Priority-based Scheduler"};
vxlgrtb_module_t vxlmrtj_module = {vxlmrtj_module_startup, vxlmrtj_module_shutdown,
                                   VXLGRTB_MODULE_RTJ, "Runtime Jobs"};

// The runtime's own modules, booted when nobody hands over a table of the
// whole node. Start-up order is the row order; shut-down runs the rows backwards.
vxlgrtb_module_t vxlmrtb_runtime_modules_def[] = {
    vxlmrt_module, vxlmrtsc_module, vxlmrtj_module, vxlmrtnw_module, vxlmtim_module,
};
const ub4 vxlmrtb_n_runtime_modules =
    sizeof(vxlmrtb_runtime_modules_def) / sizeof(vxlmrtb_runtime_modules_def[0]);
vxlgrtb_module_t *vxlmrtb_main_modules = vxlmrtb_runtime_modules_def;
ub4 vxlmrtb_n_main_modules = vxlmrtb_n_runtime_modules;
vxlgrtb_core_t vxlmrtd_core_def = {vxlmrtd_main};

namespace {

vxlmrtb_prepare_fp boot_prepare = nullptr;
vxlmrtb_finish_fp boot_finish = nullptr;
void *module_ctx[VXLGRTB_MODULE_MAX];
vxlgrtnc_actor_fp module_actor[VXLGRTB_MODULE_MAX];
vxlmrtc_barrier_t *boot_barrier = nullptr;
volatile boolean initialized = FALSE;
volatile boolean boot_completed = FALSE;
volatile boolean boot_failed = FALSE;
ub4 modules_started = 0;  // rows started by the last walk
// The global barrier outlives its module: workers may still be leaving it
// when worker 0 stops the modules, so the main thread destroys it after the join.
vxlmrtc_barrier_t *retired_global_barrier = nullptr;

void set_flag(volatile boolean *flag, boolean v) {
  __atomic_store_n(flag, v, __ATOMIC_RELEASE);
}
boolean get_flag(volatile boolean *flag) {
  return __atomic_load_n(flag, __ATOMIC_ACQUIRE);
}

}  // namespace

// ---- Main thread ----

void vxlmrtb_set_main_modules(vxlgrtb_module_t *modules, ub4 n, vxlmrtb_prepare_fp prepare,
                              vxlmrtb_finish_fp finish) {
  vxlmrtb_main_modules = modules;
  vxlmrtb_n_main_modules = n;
  boot_prepare = prepare;
  boot_finish = finish;
}

void vxlmrt_set_num_cores(ub4 n) {
  rt_platform_set_num_cores(n);
}
ub4 vxlmrt_get_num_cores() {
  return rt_platform_get_num_cores();
}
ub4 vxlmrt_get_core_id() {
  return rt_platform_get_core_id();
}

rt_error_t vxlmrt_bootstrap(void *args, vxlon_cfg_t *cfg) {
  ub4 cores = 1;
  if (args != nullptr) {
    auto *opts = static_cast<vxlmrt_options_t *>(args);
    cores = opts->num_cores;
    if (boot_prepare != nullptr) {
      rt_error_t rc = boot_prepare(opts);
      if (rc != RT_OK) return rc;
    }
  }
  vxlmrt_set_global_cfg(cfg);
  // A runtime booted again in the same process starts without the last one's abort.
  __atomic_store_n(&vxlcrtnw_gl_abort, FALSE, __ATOMIC_RELEASE);
  vxlmrtm_initialize();
  rt_error_t rc = rt_platform_bootstrap(cores);
  if (rc != RT_OK) return rc;
  set_flag(&boot_completed, FALSE);
  set_flag(&boot_failed, FALSE);
  return vxlmrtc_barrier_create(&boot_barrier, 0, vxlmrt_core_set_all());
}

rt_error_t vxlmrt_start(vxlgrtb_core_t *core_def, vxlgrtb_params_t *params, boolean bind,
                        ub4 *core_list, ub4 core_list_length) {
  return rt_platform_start(core_def, params, bind, core_list, core_list_length);
}

rt_error_t vxlmrt_wait_to_stop() {
  return rt_platform_wait_to_stop();
}

rt_error_t vxlmrt_terminate() {
  vxlmrtc_barrier_destroy(boot_barrier);
  boot_barrier = nullptr;
  vxlmrtc_barrier_destroy(retired_global_barrier);
  retired_global_barrier = nullptr;
  rt_platform_nw_release();
  rt_platform_terminate();
  // Freed only now: the control thread may hold a hand-off buffer until it
  // has been joined.
  vxlmrtshm_shutdown();
  if (boot_finish != nullptr) boot_finish();
  vxlmrtm_destroy();
  set_flag(&initialized, FALSE);
  return RT_OK;
}

boolean vxlmrt_is_initialized() {
  return get_flag(&initialized);
}
boolean vxlmrt_is_boot_completed() {
  return get_flag(&boot_completed);
}
boolean vxlmrt_boot_failed() {
  return get_flag(&boot_failed);
}

// ---- Module context table ----

void vxlgrtnc_init_module_ctx() {
  memset(module_ctx, 0, sizeof(module_ctx));
}
void vxlgrtnc_set_module_ctx(ub4 id, void *ctx) {
  __atomic_store_n(&module_ctx[id], ctx, __ATOMIC_RELEASE);
}
void *vxlgrtnc_get_module_ctx(ub4 id) {
  return __atomic_load_n(&module_ctx[id], __ATOMIC_ACQUIRE);
}
ub4 vxlgrtnc_get_module_ctx_size() {
  return sizeof(module_ctx);
}

void vxlgrtnc_set_module_actor(ub4 id, vxlgrtnc_actor_fp get) {
  if (id < VXLGRTB_MODULE_MAX) __atomic_store_n(&module_actor[id], get, __ATOMIC_RELEASE);
}

ub8 vxlgrtnc_get_module_actor(ub4 id) {
  vxlgrtnc_actor_fp get =
      id < VXLGRTB_MODULE_MAX ? __atomic_load_n(&module_actor[id], __ATOMIC_ACQUIRE) : nullptr;
  return get == nullptr ? 0 : get();
}

// ---- Boot walk ----

rt_error_t vxlmrtb_startup_modules(vxlgrtb_params_t *params) {
  if (rt_platform_get_core_id() != 0) return RT_OK;
  return vxlmrtb_startup_modules_all(vxlmrtb_main_modules, vxlmrtb_n_main_modules, params);
}

rt_error_t vxlmrtb_startup_modules_all(vxlgrtb_module_t *boot_sequence, ub4 len,
                                       vxlgrtb_params_t *params) {
  vxlgrtnc_init_module_ctx();
  modules_started = 0;
  for (ub4 i = 0; i < len; ++i) {
    vxlgrtb_module_t *m = &boot_sequence[i];
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Startup module: %-50s",
                m->module_name_vxlgrtb_module_t);
    void *ctx = nullptr;
    rt_error_t rc = m->startup_vxlgrtb_module_t(&ctx, params);
    if (rc != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "[ FAILED ]");
      modules_started = i;  // the failed row is not shut down: it did not start
      return rc;
    }
    vxlgrtnc_set_module_ctx(m->module_id_vxlgrtb_module_t, ctx);
    modules_started = i + 1;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "[%d. %s: OK]", i,
                m->module_name_vxlgrtb_module_t);
    usleep(1000);
  }
  return RT_OK;
}

rt_error_t vxlmrtb_shutdown_modules() {
  if (rt_platform_get_core_id() != 0) return RT_OK;
  return vxlmrtb_shutdown_modules_all(vxlmrtb_main_modules, vxlmrtb_n_main_modules);
}

rt_error_t vxlmrtb_shutdown_modules_all(vxlgrtb_module_t *boot_sequence, ub4 len) {
  for (ub4 i = len; i-- > 0;) {
    vxlgrtb_module_t *m = &boot_sequence[i];
    rt_error_t rc =
        m->shutdown_vxlgrtb_module_t(vxlgrtnc_get_module_ctx(m->module_id_vxlgrtb_module_t));
    if (rc != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Shutdown module: %-49s : [ FAILED ]",
                  m->module_name_vxlgrtb_module_t);
      return rc;
    }
    // The context is freed: nothing may find it any more (a later start-up sets a new one).
    vxlgrtnc_set_module_ctx(m->module_id_vxlgrtb_module_t, nullptr);
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "Shutdown module: %-49s : [ OK ]",
                m->module_name_vxlgrtb_module_t);
  }
  return RT_OK;
}

rt_error_t vxlmrtb_shutdown_started_modules(vxlgrtb_module_t *boot_sequence, ub4 n) {
  return vxlmrtb_shutdown_modules_all(boot_sequence, n);
}

// ---- Runtime Services module ----

rt_error_t vxlmrt_module_startup(void **ctx, vxlgrtb_params_t *) {
  auto *c = static_cast<vxlmrt_ctx_t *>(vxlmrtm_calloc(1, sizeof(vxlmrt_ctx_t)));
  if (c == nullptr) return RT_ERR_MEM_ALLOCATION;
  vxlmrtc_barrier_create(&c->global_barrier_vxlmrt_ctx, 0, vxlmrt_core_set_all());
  vxlmrtex_init_exceptions();
  *ctx = c;
  return RT_OK;
}

rt_error_t vxlmrt_module_shutdown(void *ctx) {
  auto *c = static_cast<vxlmrt_ctx_t *>(ctx);
  vxlmrtex_cleanup_exceptions();
  if (c == nullptr) return RT_OK;
  vxlmrtc_barrier_destroy(retired_global_barrier);
  retired_global_barrier = c->global_barrier_vxlmrt_ctx;
  vxlmrtm_free(c);
  return RT_OK;
}

vxlmrtc_barrier_t *vxlmrt_get_global_barrier() {
  auto *c = static_cast<vxlmrt_ctx_t *>(vxlgrtnc_get_module_ctx(VXLGRTB_MODULE_RT));
  return c == nullptr ? nullptr : c->global_barrier_vxlmrt_ctx;
}

// ---- The worker body ----

void *vxlmrtd_main(void *args) {
  vxlmrt_init(static_cast<vxlmrtd_opts_t *>(args));
  vxlmrter_save_jmpbuf();
  if (!vxlmrt_boot_failed()) vxlmrt_start_scheduler();
  vxlmrter_restore_jmpbuf();
  vxlmrt_shutdown();
  return nullptr;
}

rt_error_t vxlmrt_init(vxlmrtd_opts_t *opts) {
  rt_platform_init(opts);
  vxlmrtsc_main_ctx_t *main = vxlmrtsc_get_main_ctx();
  main->cur_core = static_cast<ub1>(opts->core_id);
  auto *exception = static_cast<vxlmrtsc_actor_exception_t *>(
      vxlmrtm_calloc(1, sizeof(vxlmrtsc_actor_exception_t)));
  if (exception != nullptr)
    exception->base_vxlmrtsc_actor_exception.print_vxlgrter_exception =
        vxlmrtsc_actor_exception_print;
  main->exception = exception;
  vxlmrter_init();
  rt_error_t result = RT_OK;
  if (opts->core_id == 0) {
    vxlmrtshm_init();
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP, "Starting modules");
    vxlmrtmb_open_deliveries();
    result = vxlmrtb_startup_modules(opts->boot_params);
    if (result != RT_OK) {
      // Nothing runs on a half-booted node: stop what started, and let every
      // worker leave without entering its loop.
      set_flag(&boot_failed, TRUE);
      vxlmrtmb_close_deliveries();
      vxlmrtb_shutdown_started_modules(vxlmrtb_main_modules, modules_started);
    }
    set_flag(&initialized, TRUE);
  }
  vxlmrtc_barrier_wait(boot_barrier);
  if (opts->core_id == 0) set_flag(&boot_completed, TRUE);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "After boot barrier");
  return result;
}

rt_error_t vxlmrt_start_scheduler() {
  while (!vxlmrt_is_boot_completed()) usleep(1000);
  return vxlmrtsc_scheduling_loop();
}

rt_error_t vxlmrt_shutdown() {
  bool failed = vxlmrt_boot_failed();
  if (!failed) vxlmrtc_barrier_wait(vxlmrt_get_global_barrier());
  vxlmrtsc_main_ctx_t *main = vxlmrtsc_get_main_ctx();
  vxlmrtm_free(main->exception);
  main->exception = nullptr;
  if (rt_platform_get_core_id() == 0 && !failed) {
    // The control thread may still be delivering; its handlers must not
    // reach modules being torn down.
    vxlmrtmb_close_deliveries();
    vxlmrtb_shutdown_modules();
  }
  vxlmrtc_barrier_wait(boot_barrier);
  rt_platform_shutdown();
  return RT_OK;
}

#include "runtime/panic.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "runtime/actors.h"
#include "runtime/bootstrap.h"
#include "runtime/platform.h"

void vxlgrter_panic_handler(vxlgrter_code_t err_code, vxlgrter_exception_t *, const char *file,
                            ub4 line, const char *function) {
  // The log line comes first so that it reaches the log file; the standard
  // output line reaches a console when no log file is open.
  switch (err_code) {
    case VXLGRTER_CODE_SHOULDNOTREACH:
      printf("Should not reach in %s at line %d\n", file, line);
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_ERR_COMP, "Should not reach in %s at line %d", file, line);
      break;
    case VXLGRTER_CODE_ASSERT:
      printf("Assert failed in %s at line %d\n", file, line);
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "Assert failed in %s at line %d", file, line);
      break;
    case VXLGRTER_CODE_UNIMPLEMENTED:
      printf("Unimplemented in %s at line %d\n", file, line);
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_ERR_COMP, "Unimplemented in %s at line %d", file, line);
      break;
    default:
      printf("Exception %d in %s:%s at line %d\n", err_code, file, function, line);
      vxlglog_log(VXLGLOG_WARNING, VXLGLOG_ERR_COMP, "Exception %d in %s:%s at line %d", err_code,
                  file, function, line);
      break;
  }
  fflush(stdout);
  vxlmrter_abort();
}

void vxlmrter_abort() {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_ERR_COMP, "Abort");
  vxlmlog_remote_segment_flush(nullptr);
  abort();
}

// ---- Exception frames ----

vxlmrterp_ctx_t *vxlmrterp_get_exception_ctx() {
  return rt_platform_get_exception_ctx();
}

void vxlmrter_init() {
  vxlmrterp_ctx_t *ctx = vxlmrterp_get_exception_ctx();
  if (ctx == nullptr) return;
  ctx->cur_env_vxlmrterp_ctx = -1;
  ctx->last_exception_vxlmrterp_ctx = nullptr;
  memset(ctx->env_vxlmrterp_ctx, 0, sizeof(ctx->env_vxlmrterp_ctx));
}

void vxlmrter_save_jmpbuf() {
  vxlmrterp_ctx_t *ctx = vxlmrterp_get_exception_ctx();
  if (ctx != nullptr && ctx->cur_env_vxlmrterp_ctx + 1 < VXLMRTERP_EXCEPTION_ENVS)
    ctx->cur_env_vxlmrterp_ctx += 1;
}

void vxlmrter_restore_jmpbuf() {
  vxlmrterp_ctx_t *ctx = vxlmrterp_get_exception_ctx();
  if (ctx != nullptr && ctx->cur_env_vxlmrterp_ctx >= 0) ctx->cur_env_vxlmrterp_ctx -= 1;
}

jmp_buf *vxlmrter_get_jmpbuf() {
  vxlmrterp_ctx_t *ctx = vxlmrterp_get_exception_ctx();
  if (ctx == nullptr || ctx->cur_env_vxlmrterp_ctx < 0) return nullptr;
  return &ctx->env_vxlmrterp_ctx[ctx->cur_env_vxlmrterp_ctx];
}

sb4 vxlmrter_get_jmpbuf_idx() {
  vxlmrterp_ctx_t *ctx = vxlmrterp_get_exception_ctx();
  return ctx == nullptr ? -1 : ctx->cur_env_vxlmrterp_ctx;
}

vxlgrter_exception_t *vxlmrter_get_last_exception() {
  vxlmrterp_ctx_t *ctx = vxlmrterp_get_exception_ctx();
  return ctx == nullptr ? nullptr : ctx->last_exception_vxlmrterp_ctx;
}

void vxlmrter_set_last_exception(vxlgrter_exception_t *exception) {
  vxlmrterp_ctx_t *ctx = vxlmrterp_get_exception_ctx();
  if (ctx != nullptr) ctx->last_exception_vxlmrterp_ctx = exception;
}

void vxlmrtsc_actor_exception_print(vxlgrter_exception_t *exception) {
  auto *ae = reinterpret_cast<vxlmrtsc_actor_exception_t *>(exception);
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_ERR_COMP,
              "Exception: code=%d, file: %s, line: %d, function: %s",
              exception->code_vxlgrter_exception, exception->file_vxlgrter_exception,
              exception->line_vxlgrter_exception, exception->func_vxlgrter_exception);
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_SCHED_COMP, "Actor %llx failed!",
              static_cast<unsigned long long>(ae->actor_vxlmrtsc_actor_exception));
  vxlgrter_exception_t *next = exception->next_vxlgrter_exception;
  if (next == nullptr) return;
  if (next->print_vxlgrter_exception != nullptr) {
    next->print_vxlgrter_exception(next);
  } else {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_ERR_COMP,
                "Exception: code=%d, file: %s, line: %d, function: %s",
                next->code_vxlgrter_exception, next->file_vxlgrter_exception,
                next->line_vxlgrter_exception, next->func_vxlgrter_exception);
  }
}

// ---- Memory-exception notice ----

namespace {

// sem_post is async-signal-safe; logging and allocating are not, so the
// handler only counts the notice and this thread does the rest.
sem_t notice_sem;
pthread_t notice_thread;
bool notice_running = false;
volatile sig_atomic_t notice_stop = 0;

void on_memory_exception(int) {
  sem_post(&notice_sem);
}

void *notice_loop(void *) {
  for (;;) {
    while (sem_wait(&notice_sem) != 0) {
    }
    if (notice_stop) return nullptr;
    vxlmrtex_memory_exception_handler(nullptr);
  }
}

}  // namespace

void vxlmrtex_memory_exception_handler(void *) {
  vxlmrtsa_id_t ha = vxlgrtnc_get_module_actor(VXLGRTB_MODULE_HA);
  if (ha == VXLMRTSA_NULL_ACTOR) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Cannot get HA actor ID during memory corruption");
    return;
  }
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRT_MSG_TYPES_MEMORY_CORRUPTION, nullptr, nullptr, nullptr);
  vxlmrtsa_msg_send(VXLMRTSA_INIT_ACTOR, ha, &msg);
}

void vxlmrtex_platform_init_exceptions() {
  if (notice_running) return;
  sem_init(&notice_sem, 0, 0);
  notice_stop = 0;
  if (pthread_create(&notice_thread, nullptr, notice_loop, nullptr) != 0) {
    sem_destroy(&notice_sem);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Could not start the memory-exception notice thread");
    return;
  }
  notice_running = true;
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = on_memory_exception;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
}

void vxlmrtex_init_exceptions() {
  vxlmrtex_platform_init_exceptions();
}

void vxlmrtex_cleanup_exceptions() {
  if (!notice_running) return;
  signal(SIGUSR1, SIG_IGN);
  notice_stop = 1;
  sem_post(&notice_sem);
  pthread_join(notice_thread, nullptr);
  sem_destroy(&notice_sem);
  notice_running = false;
}

// ---- Time ----

ub8 vxlmrtt_get_ns() {
  return rt_platform_get_time_ns();
}
ub8 vxlmrtt_get_ps() {
  return rt_platform_get_time_ps();
}
void vxlmrtt_nsleep(ub4 ns) {
  vxlmrtpt_nsleep(ns);
}

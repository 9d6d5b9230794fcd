// Fatal errors: the panic handler prints and logs a line chosen by its code
// and aborts. It may run on any thread.
#pragma once

#include <csetjmp>

#include "base/base_types.h"

typedef enum vxlgrter_code {
  VXLGRTER_CODE_UNKNOWN = 0,
  VXLGRTER_CODE_UNIMPLEMENTED = 1,
  VXLGRTER_CODE_SHOULDNOTREACH = 2,
  VXLGRTER_CODE_ASSERT = 3,
  VXLGRTER_CODE_OUTOFDRAM = 4,
  VXLGRTER_CODE_OUTOFMEM = 5,
  VXLGRTER_CODE_ACTORERR = 6,
} vxlgrter_code_t;

#define VXLGRTER_FILE_SIZE 200
#define VXLGRTER_FUNC_SIZE 80

struct vxlgrter_exception;
typedef void (*vxlgrter_exception_print_fp)(struct vxlgrter_exception *exception);

typedef struct vxlgrter_exception {
  vxlgrter_code_t code_vxlgrter_exception;
  char file_vxlgrter_exception[VXLGRTER_FILE_SIZE];
  char func_vxlgrter_exception[VXLGRTER_FUNC_SIZE];
  ub4 line_vxlgrter_exception;
  struct vxlgrter_exception *next_vxlgrter_exception;
  vxlgrter_exception_print_fp print_vxlgrter_exception;
} vxlgrter_exception_t;

[[noreturn]] void vxlgrter_panic_handler(vxlgrter_code_t err_code, vxlgrter_exception_t *exception,
                                         const char *file, ub4 line, const char *function);
[[noreturn]] void vxlmrter_abort();

#define VXLGRTER_PANIC(code) vxlgrter_panic_handler((code), nullptr, __FILE__, __LINE__, __func__)

// ---- Exception frames ----
// One context per thread; the worker body opens a frame around its
// scheduling loop and the scheduler one around every behaviour call, so a
// behaviour runs in frame 1. Nothing jumps to a frame: the index records the
// nesting.
#define VXLMRTERP_EXCEPTION_ENVS 2

typedef struct vxlmrterp_ctx {
  sb4 cur_env_vxlmrterp_ctx;
  jmp_buf env_vxlmrterp_ctx[VXLMRTERP_EXCEPTION_ENVS];
  vxlgrter_exception_t *last_exception_vxlmrterp_ctx;
} vxlmrterp_ctx_t;

typedef struct vxlmrtsc_actor_exception {
  vxlgrter_exception_t base_vxlmrtsc_actor_exception;
  ub8 actor_vxlmrtsc_actor_exception;
} vxlmrtsc_actor_exception_t;

void vxlmrter_init();
void vxlmrter_save_jmpbuf();
void vxlmrter_restore_jmpbuf();
jmp_buf *vxlmrter_get_jmpbuf();
sb4 vxlmrter_get_jmpbuf_idx();
vxlgrter_exception_t *vxlmrter_get_last_exception();
void vxlmrter_set_last_exception(vxlgrter_exception_t *exception);
vxlmrterp_ctx_t *vxlmrterp_get_exception_ctx();
void vxlmrtsc_actor_exception_print(vxlgrter_exception_t *exception);

// ---- Memory-exception notice (SIGUSR1) ----
// The signal handler only posts a semaphore; a small thread turns the notice
// into a MEMORY_CORRUPTION message to the HA actor.
void vxlmrtex_init_exceptions();
void vxlmrtex_platform_init_exceptions();
void vxlmrtex_cleanup_exceptions();
void vxlmrtex_memory_exception_handler(void *unused);

// ---- Time ----
ub8 vxlmrtt_get_ns();
ub8 vxlmrtt_get_ps();
void vxlmrtt_nsleep(ub4 ns);

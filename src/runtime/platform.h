// POSIX platform layer: worker threads stand for the cores of a many-core
// processor, each with a thread slot (lock, condition variable, 1 MiB scratch
// area standing for the core's DMEM), plus three service slots: timer (N),
// control (N + 1) and heartbeat (N + 2).
//
// The thread table is written by the main thread before the workers start
// and only read afterwards. A slot's cond, notified flag and scratch area are
// touched only under the slot's mutex by threads other than its owner.
// Every thread knows which core it runs as (thread-local); a thread whose core
// id was never set (the main thread) runs as core 1.
#pragma once

#include <pthread.h>

#include "base/base_types.h"
#include "base/errors.h"

#define VXLMRTM_POSIX_EXTRA_THREADS 3
#define VXLMRTM_DMEM_SIZE 1048576u
#define VXLMRTM_DMEM_USER_OFFSET 48u
#define VXLMRTM_DMEM_USER_SIZE 0xFFFD0u
#define VXLMRTPC_PAYLOAD_OFFSET 16u
#define VXLMRT_CLOCKSPEED_BUFFER_SIZE 1024
#define VXLMRT_MAX_PINNABLE_CPU 1024u

// Boot parameters handed to every boot module's start-up.
typedef struct vxlgrtb_params {
  boolean preload_vxlgrtb_params;
  char *data_preload_file_vxlgrtb_params;
} vxlgrtb_params_t;

// Worker start options.
typedef struct vxlmrtd_opts {
  ub4 core_id;
  ub4 num_cores;
  vxlgrtb_params_t *boot_params;
} vxlmrtd_opts_t;

// A thread body descriptor (worker or control thread main function).
typedef struct vxlgrtb_core {
  void *(*main_vxlgrtb_core)(void *args);
} vxlgrtb_core_t;

typedef struct rt_platform_posix_thread {
  pthread_t thread_id;
  pthread_cond_t cond;
  ub1 *scratch;
  boolean is_notified_since_last_wakeup;
  boolean started;  // the thread was created and must be joined
  pthread_mutex_t mutex;
} __attribute__((aligned(64))) rt_platform_posix_thread_t;

struct vxlmrtsa;
struct vxlgrtmb_ctx;

typedef struct rt_platform_posix {
  ub4 num_cores;
  rt_platform_posix_thread_t *threads;  // N + 3 slots
  struct vxlmrtsa *control_actor;
  vxlmrtd_opts_t *core_opts;
  struct vxlgrtmb_ctx *mbox_ctx;
} rt_platform_posix_t;

extern rt_platform_posix_t platform;

// ---- Thread table and threads ----

rt_error_t rt_platform_bootstrap(ub4 num_cores);
void rt_platform_set_num_cores(ub4 n);
ub4 rt_platform_get_num_cores();
// Starts the N worker threads. A thread that cannot be created ends the
// start with RT_ERR_THREAD_CREATE; the threads already started are joined by
// rt_platform_wait_to_stop as usual.
rt_error_t rt_platform_start(vxlgrtb_core_t *core_def, vxlgrtb_params_t *params, boolean bind,
                             ub4 *core_list, ub4 core_list_length);
rt_error_t rt_platform_wait_to_stop();
// Worker threads started whose body has not returned yet (any thread): 0 once every core has
// left its loop and its shut-down, before or without rt_platform_wait_to_stop.
ub4 rt_platform_workers_running();
rt_error_t rt_platform_terminate();
rt_error_t rt_platform_init(vxlmrtd_opts_t *opts);
rt_error_t rt_platform_shutdown();
void rt_platform_init_thread(ub4 core_offset);
void rt_platform_cleanup_thread();
pthread_t rt_platform_posix_get_thread_id(ub4 slot);
rt_platform_posix_thread_t *rt_platform_get_slot(ub4 slot);
void *rt_platform_malloc(ub4 size);
void rt_platform_free(void *p);
const pthread_t *vxlgrt_get_master_core_id();

// Creates a thread running fn(arg), pinned to cpu when bind is set (a cpu of
// 1024 or more leaves the affinity set empty). Returns pthread_create's result.
int rt_platform_create_thread(pthread_t *thread, void *(*fn)(void *), void *arg, boolean bind,
                              ub4 cpu);

// ---- Core identity ----

ub4 rt_platform_get_core_id();
void rt_platform_set_core_id(ub4 id);
boolean rt_platform_get_in_rpc();
void rt_platform_set_in_rpc(boolean in_rpc);
struct vxlmrterp_ctx *rt_platform_get_exception_ctx();

// ---- Scratch area (DMEM) of the current core ----

ub1 *rt_platform_get_dmem_base();
void *rt_platform_get_dmem_user_space(ub4 *size);
typedef struct vxlmrtm_dmem_info {
  void *start;
  ub4 size;
} vxlmrtm_dmem_info;
void vxlmrtm_get_dmem_info(vxlmrtm_dmem_info *info);
ub4 vxlmrtm_get_user_dmem_size();
boolean vxlmrtm_is_dmem_address(const void *addr);

// ---- Memory figures on this platform ----

void vxlmrtm_allocate_heaps();
void *vxlmrtm_get_heap_addr();
void *vxlmrtm_get_heap_nw_addr();
void vxlmrtm_destroy();
ub8 vxlmrtm_get_heap_size();
ub8 vxlmrtm_get_heap_nw_size();
void *vxlmrtm_get_malloc_arg_storage(ub4 size);
void vxlmrtm_dcache_setzero(void *start, ub8 n);

// ---- Clocks and processor figures ----

ub8 rt_platform_get_time_ns();
ub8 rt_platform_get_time_ps();
ub8 rt_platform_get_time_sec();
ub8 vxlmrt_rdtsc();
void vxlmrtpt_nsleep(ub4 ns);
// The worker-core clock in Hz from the "cpu MHz" line of the processor
// information file; 800 MHz when it cannot be read.
ub8 vxlmrt_get_dbcore_frequency();
ub8 vxlmrt_get_dbcore_frequency_from(const char *path);
ub8 vxlmrt_get_dram_frequency();
ub8 vxlmrt_get_dram_bandwidth();
boolean vxlmrtp_supports_hwpart();

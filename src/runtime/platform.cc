#include "runtime/platform.h"

#include <sched.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/logging.h"
#include "base/memory.h"
#include "base/node_config.h"
#include "runtime/mailbox.h"
#include "runtime/panic.h"
#include "runtime/serialized.h"

rt_platform_posix_t platform = {};

namespace {

struct rt_platform_posix_tls_t {
  ub4 core_id = 1;
  boolean now_in_rpc = FALSE;
  vxlmrterp_ctx_t *ex_ctx = nullptr;
};

thread_local rt_platform_posix_tls_t rt_coredata;
thread_local ub1 malloc_arg_storage[128];

pthread_t master_core;
void *heap_addr = nullptr;
void *heap_nw_addr = nullptr;

// Workers wait at this gate until every worker thread exists: a thread that
// cannot be created then stops the start before anyone reaches a barrier
// sized for all of them.
pthread_mutex_t gate_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gate_cond = PTHREAD_COND_INITIALIZER;
enum class Gate { kClosed, kGo, kAbort } gate = Gate::kClosed;

struct WorkerStart {
  vxlgrtb_core_t *core_def;
  vxlmrtd_opts_t *opts;
};
WorkerStart *worker_starts = nullptr;

// Worker threads made and not yet out of their body; counted in before the thread is made, so
// that no thread is out before it is counted.
ub4 workers_running = 0;

void *worker_entry(void *arg) {
  auto *start = static_cast<WorkerStart *>(arg);
  pthread_mutex_lock(&gate_mutex);
  while (gate == Gate::kClosed) pthread_cond_wait(&gate_cond, &gate_mutex);
  bool go = gate == Gate::kGo;
  pthread_mutex_unlock(&gate_mutex);
  void *result = go ? start->core_def->main_vxlgrtb_core(start->opts) : nullptr;
  // Release: what the body wrote is seen by whoever sees the count fall.
  __atomic_sub_fetch(&workers_running, 1u, __ATOMIC_RELEASE);
  return result;
}

void open_gate(Gate how) {
  pthread_mutex_lock(&gate_mutex);
  gate = how;
  pthread_cond_broadcast(&gate_cond);
  pthread_mutex_unlock(&gate_mutex);
}

}  // namespace

// ---- Thread table and threads ----

rt_error_t rt_platform_bootstrap(ub4 num_cores) {
  platform.num_cores = num_cores;
  ub4 slots = num_cores + VXLMRTM_POSIX_EXTRA_THREADS;
  platform.threads = static_cast<rt_platform_posix_thread_t *>(
      vxlmrtm_malloc_aligned(sizeof(rt_platform_posix_thread_t) * slots, 64));
  if (platform.threads == nullptr) return RT_ERR_MEM_ALLOCATION;
  for (ub4 i = 0; i < slots; ++i) {
    rt_platform_posix_thread_t *t = &platform.threads[i];
    memset(static_cast<void *>(t), 0, sizeof(*t));
    pthread_cond_init(&t->cond, nullptr);
    pthread_mutex_init(&t->mutex, nullptr);
    t->scratch = static_cast<ub1 *>(vxlmrtm_malloc_aligned(VXLMRTM_DMEM_SIZE, 64));
    if (t->scratch == nullptr) return RT_ERR_MEM_ALLOCATION;
    memset(t->scratch, 0, VXLMRTM_DMEM_SIZE);
  }
  return RT_OK;
}

void rt_platform_set_num_cores(ub4 n) {
  platform.num_cores = n;
}
ub4 rt_platform_get_num_cores() {
  return platform.num_cores;
}

int rt_platform_create_thread(pthread_t *thread, void *(*fn)(void *), void *arg, boolean bind,
                              ub4 cpu) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (bind) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpu < VXLMRT_MAX_PINNABLE_CPU) CPU_SET(cpu, &set);
    pthread_attr_setaffinity_np(&attr, sizeof(set), &set);
  }
  int rc = pthread_create(thread, &attr, fn, arg);
  pthread_attr_destroy(&attr);
  return rc;
}

rt_error_t rt_platform_start(vxlgrtb_core_t *core_def, vxlgrtb_params_t *params, boolean bind,
                             ub4 *core_list, ub4 core_list_length) {
  ub4 n = platform.num_cores;
  platform.core_opts = static_cast<vxlmrtd_opts_t *>(vxlmrtm_calloc(n, sizeof(vxlmrtd_opts_t)));
  worker_starts = static_cast<WorkerStart *>(vxlmrtm_calloc(n, sizeof(WorkerStart)));
  if (platform.core_opts == nullptr || worker_starts == nullptr) return RT_ERR_MEM_ALLOCATION;
  vxlmrtmb_setup();
  if (bind) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Binding flag: %d", bind);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "Binding core list first element: %d",
                core_list[0]);
  }
  gate = Gate::kClosed;
  rt_error_t result = RT_OK;
  for (ub4 i = 0; i < n; ++i) {
    platform.core_opts[i] = {i, n, params};
    worker_starts[i] = {core_def, &platform.core_opts[i]};
    // The entry point refuses a core list shorter than the slots it pins.
    ub4 cpu = bind && i < core_list_length ? core_list[i] : VXLMRT_MAX_PINNABLE_CPU;
    if (bind)
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP, "CPU %d in use for the thread %d", cpu, i);
    rt_platform_posix_thread_t *t = &platform.threads[i];
    __atomic_add_fetch(&workers_running, 1u, __ATOMIC_RELAXED);
    int rc = rt_platform_create_thread(&t->thread_id, worker_entry, &worker_starts[i], bind, cpu);
    if (rc != 0) {
      __atomic_sub_fetch(&workers_running, 1u, __ATOMIC_RELAXED);
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "Could not create the thread of core %u: %s",
                  i, strerror(rc));
      result = RT_ERR_THREAD_CREATE;
      break;
    }
    t->started = TRUE;
    if (i == 0) master_core = t->thread_id;
  }
  open_gate(result == RT_OK ? Gate::kGo : Gate::kAbort);
  return result;
}

ub4 rt_platform_workers_running() {
  return __atomic_load_n(&workers_running, __ATOMIC_ACQUIRE);
}

rt_error_t rt_platform_wait_to_stop() {
  if (platform.threads == nullptr) return RT_OK;
  for (ub4 i = 0; i < platform.num_cores; ++i) {
    rt_platform_posix_thread_t *t = &platform.threads[i];
    if (t->started) pthread_join(t->thread_id, nullptr);
    t->started = FALSE;
  }
  vxlmrtm_free(platform.core_opts);
  platform.core_opts = nullptr;
  vxlmrtm_free(worker_starts);
  worker_starts = nullptr;
  return RT_OK;
}

rt_error_t rt_platform_terminate() {
  if (platform.threads != nullptr) {
    for (ub4 i = 0; i < platform.num_cores + VXLMRTM_POSIX_EXTRA_THREADS; ++i) {
      rt_platform_posix_thread_t *t = &platform.threads[i];
      pthread_cond_destroy(&t->cond);
      pthread_mutex_destroy(&t->mutex);
      vxlmrtm_free(t->scratch);
    }
    vxlmrtm_free(platform.threads);
    platform.threads = nullptr;
  }
  // No core is left: what walks the cores (a global abort's wake-ups) must not index the table.
  platform.num_cores = 0;
  return RT_OK;
}

rt_error_t rt_platform_init(vxlmrtd_opts_t *opts) {
  rt_coredata.core_id = opts->core_id;
  rt_coredata.now_in_rpc = FALSE;
  if (rt_coredata.ex_ctx == nullptr)
    rt_coredata.ex_ctx =
        static_cast<vxlmrterp_ctx_t *>(vxlmrtm_malloc_aligned(sizeof(vxlmrterp_ctx_t), 64));
  return RT_OK;
}

rt_error_t rt_platform_shutdown() {
  vxlmrtm_free(rt_coredata.ex_ctx);
  rt_coredata.ex_ctx = nullptr;
  return RT_OK;
}

void rt_platform_init_thread(ub4 core_offset) {
  vxlmrtd_opts_t opts = {platform.num_cores + core_offset, platform.num_cores, nullptr};
  rt_platform_init(&opts);
}

void rt_platform_cleanup_thread() {
  rt_platform_shutdown();
}

pthread_t rt_platform_posix_get_thread_id(ub4 slot) {
  return platform.threads[slot].thread_id;
}

rt_platform_posix_thread_t *rt_platform_get_slot(ub4 slot) {
  return &platform.threads[slot];
}

void *rt_platform_malloc(ub4 size) {
  return vxlmrtm_malloc_aligned(size, 64);
}
void rt_platform_free(void *p) {
  vxlmrtm_free(p);
}

const pthread_t *vxlgrt_get_master_core_id() {
  return &master_core;
}

// ---- Core identity ----

ub4 rt_platform_get_core_id() {
  return rt_coredata.core_id;
}

namespace {
// Log lines carry the writing thread's core id from the moment the runtime is
// part of the program, before any core exists.
[[maybe_unused]] const bool log_core_ids =
    (vxlmlog_set_core_id_source(rt_platform_get_core_id), true);
}  // namespace
void rt_platform_set_core_id(ub4 id) {
  rt_coredata.core_id = id;
}
boolean rt_platform_get_in_rpc() {
  return rt_coredata.now_in_rpc;
}
void rt_platform_set_in_rpc(boolean in_rpc) {
  rt_coredata.now_in_rpc = in_rpc;
}
vxlmrterp_ctx_t *rt_platform_get_exception_ctx() {
  return rt_coredata.ex_ctx;
}

// ---- Scratch area ----

ub1 *rt_platform_get_dmem_base() {
  if (platform.threads == nullptr) return nullptr;
  return platform.threads[rt_coredata.core_id].scratch;
}

void *rt_platform_get_dmem_user_space(ub4 *size) {
  *size = VXLMRTM_DMEM_USER_SIZE;
  return rt_platform_get_dmem_base() + VXLMRTM_DMEM_USER_OFFSET;
}

void vxlmrtm_get_dmem_info(vxlmrtm_dmem_info *info) {
  ub1 *base = rt_platform_get_dmem_base();
  info->start = base == nullptr ? nullptr : base + VXLMRTM_DMEM_USER_OFFSET;
  info->size = VXLMRTM_DMEM_USER_SIZE;
}

ub4 vxlmrtm_get_user_dmem_size() {
  return VXLMRTM_DMEM_USER_SIZE;
}

boolean vxlmrtm_is_dmem_address(const void *addr) {
  // Only the calling core's own area counts, and only while a thread table exists.
  if (platform.threads == nullptr ||
      rt_coredata.core_id >= platform.num_cores + VXLMRTM_POSIX_EXTRA_THREADS)
    return FALSE;
  const ub1 *start = platform.threads[rt_coredata.core_id].scratch + VXLMRTM_DMEM_USER_OFFSET;
  const ub1 *p = static_cast<const ub1 *>(addr);
  return p >= start && p < start + VXLMRTM_DMEM_USER_SIZE ? TRUE : FALSE;
}

// ---- Memory figures ----

void vxlmrtm_allocate_heaps() {
  heap_addr = nullptr;
  heap_nw_addr = nullptr;
}
void *vxlmrtm_get_heap_addr() {
  return heap_addr;
}
void *vxlmrtm_get_heap_nw_addr() {
  return heap_nw_addr;
}
void vxlmrtm_destroy() {}
ub8 vxlmrtm_get_heap_size() {
  return vxlgrt_get_heap_size();
}
ub8 vxlmrtm_get_heap_nw_size() {
  return vxlgrt_get_nw_heap_size();
}
void *vxlmrtm_get_malloc_arg_storage(ub4) {
  return malloc_arg_storage;
}
void vxlmrtm_dcache_setzero(void *start, ub8 n) {
  memset(start, 0, n);
}

// ---- Clocks and processor figures ----

ub8 rt_platform_get_time_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<ub8>(ts.tv_sec) * 1000000000ull + static_cast<ub8>(ts.tv_nsec);
}

ub8 rt_platform_get_time_ps() {
  return rt_platform_get_time_ns() * 1000ull;
}

ub8 rt_platform_get_time_sec() {
  return static_cast<ub8>(time(nullptr));
}

ub8 vxlmrt_rdtsc() {
  return __rdtsc();
}

void vxlmrtpt_nsleep(ub4 ns) {
  usleep(ns / 1000);
}

ub8 vxlmrt_get_dbcore_frequency_from(const char *path) {
  double mhz = 800.0;
  FILE *f = fopen(path, "r");
  if (f == nullptr) return static_cast<ub8>(mhz * 1000000.0);
  char buf[VXLMRT_CLOCKSPEED_BUFFER_SIZE];
  size_t got = fread(buf, 1, sizeof(buf), f);
  fclose(f);
  if (got < sizeof(buf)) return static_cast<ub8>(mhz * 1000000.0);
  buf[sizeof(buf) - 1] = '\0';
  const char *line = strstr(buf, "cpu MHz");
  const char *colon = line == nullptr ? nullptr : strchr(line, ':');
  for (const char *p = colon; p != nullptr && *p != '\0'; ++p) {
    float value;
    if (sscanf(p, "%f", &value) == 1) {
      mhz = value;
      break;
    }
  }
  return static_cast<ub8>(mhz * 1000000.0);
}

ub8 vxlmrt_get_dbcore_frequency() {
  return vxlmrt_get_dbcore_frequency_from("/proc/cpuinfo");
}

ub8 vxlmrt_get_dram_frequency() {
  return 800000000ull;
}
ub8 vxlmrt_get_dram_bandwidth() {
  return vxlmrt_get_dram_frequency() << 4;
}
boolean vxlmrtp_supports_hwpart() {
  return FALSE;
}

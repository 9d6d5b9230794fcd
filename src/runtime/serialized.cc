#include "runtime/serialized.h"

#include <immintrin.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "runtime/panic.h"
#include "runtime/platform.h"

namespace {

// Behind the multi-element atomics, so that they are seen whole.
pthread_mutex_t vxlmrtc_hwrpc_mutex = PTHREAD_MUTEX_INITIALIZER;

void *vxlmrtc_call_sync_impl(void **payload) {
  auto func = reinterpret_cast<vxlmrtc_rp_fp>(payload[0]);
  void *result = func(payload[1]);
  payload[0] = result;
  return result;
}

// The core mutexes this thread holds: one entry per serialized call in
// progress, kept on that call's stack, innermost first.
struct HeldCore {
  ub4 core;
  const HeldCore *outer;
  mutable bool signal;  // the core's condition variable is signalled after the unlock
};
thread_local const HeldCore *held_cores = nullptr;

#define VXLMRTC_RECURSIVE_CALL_LINE                                                  \
  "Serialized call into core %u from inside a serialized call as core %u: the core " \
  "mutex is not recursive and the call would wait for itself"

// Locking a core mutex this thread already holds would block the thread on
// itself for good; ending the process names the call instead.
void refuse_recursive_call(ub4 core) {
  for (const HeldCore *h = held_cores; h != nullptr; h = h->outer) {
    if (h->core != core) continue;
    printf(VXLMRTC_RECURSIVE_CALL_LINE "\n", core, core);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, VXLMRTC_RECURSIVE_CALL_LINE, core, core);
    VXLGRTER_PANIC(VXLGRTER_CODE_ASSERT);
  }
}

// Bounded by a steady clock's time, whatever a pause costs on the processor: a holder that
// keeps the mutex longer (put off its processor) still finds the others asleep.
constexpr auto kBriefLockSpin = std::chrono::microseconds(5);
constexpr int kPausesPerTry = 16;

void lock_core_mutex(pthread_mutex_t *m, bool brief) {
  if (!brief) {
    pthread_mutex_lock(m);
    return;
  }
  if (pthread_mutex_trylock(m) == 0) return;
  const auto until = std::chrono::steady_clock::now() + kBriefLockSpin;
  do {
    for (int k = 0; k < kPausesPerTry; ++k) _mm_pause();
    if (pthread_mutex_trylock(m) == 0) return;
  } while (std::chrono::steady_clock::now() < until);
  pthread_mutex_lock(m);
}

// Runs the payload's function as core, under core's mutex.
void vxlmrtpc_ate_rpc_wr_wait(ub4 call, ub4 core, ub4 arg_bytes, ub4 result_bytes, void **payload,
                              bool brief) {
  (void)call;
  (void)arg_bytes;
  (void)result_bytes;
  refuse_recursive_call(core);
  rt_platform_posix_thread_t *slot = rt_platform_get_slot(core);
  lock_core_mutex(&slot->mutex, brief);
  const HeldCore held = {core, held_cores, false};
  held_cores = &held;
  ub4 own_core = rt_platform_get_core_id();
  boolean was_in_rpc = rt_platform_get_in_rpc();
  rt_platform_set_core_id(core);
  rt_platform_set_in_rpc(TRUE);
  vxlmrtc_call_sync_impl(payload);
  rt_platform_set_in_rpc(was_in_rpc);
  rt_platform_set_core_id(own_core);
  held_cores = held.outer;
  pthread_mutex_unlock(&slot->mutex);
  // The slot outlives the threads, and the sleeper tests its flag under the mutex: a signal
  // after the unlock cannot be lost.
  if (held.signal) pthread_cond_signal(&slot->cond);
}

}  // namespace

void *vxlmrtc_serialized(ub4 core, vxlmrtc_rp_fp func, void *args) {
  // The payload lives on the caller's stack rather than in the scratch slot:
  // a thread making calls while another thread runs as the same core (a
  // serialized call onto it) would otherwise overwrite that thread's slot.
  void *payload[4] = {reinterpret_cast<void *>(func), args, nullptr, nullptr};
  vxlmrtpc_ate_rpc_wr_wait(VXLMRTPC_RPC_LOCK, core, 16, 8, payload, false);
  return payload[0];
}

void *vxlmrtc_serialized_brief(ub4 core, vxlmrtc_rp_fp func, void *args) {
  void *payload[4] = {reinterpret_cast<void *>(func), args, nullptr, nullptr};
  vxlmrtpc_ate_rpc_wr_wait(VXLMRTPC_RPC_LOCK, core, 16, 8, payload, true);
  return payload[0];
}

void vxlmrtc_signal_on_unlock(ub4 core) {
  for (const HeldCore *h = held_cores; h != nullptr; h = h->outer) {
    if (h->core != core) continue;
    h->signal = true;
    return;
  }
  pthread_cond_signal(&rt_platform_get_slot(core)->cond);
}

void *vxlmrtpc_get_ate_send_payload() {
  ub1 *base = rt_platform_get_dmem_base();
  return base == nullptr ? nullptr : base + VXLMRTPC_PAYLOAD_OFFSET;
}

boolean vxlmrtpc_enter_serialized() {
  return rt_platform_get_in_rpc() ? FALSE : TRUE;
}
boolean vxlmrtpc_exit_serialized() {
  return TRUE;
}

// ---- Locks ----

rt_error_t vxlmrtc_lock_create_for_core(vxlmrtc_lock_t **lock, ub4 core) {
  auto *l = static_cast<vxlmrtc_lock_t *>(vxlmrtm_malloc(sizeof(vxlmrtc_lock_t)));
  if (l == nullptr) return RT_ERR_MEM_ALLOCATION;
  if (pthread_mutex_init(&l->mutex_vxlmrtc_lock, nullptr) != 0) {
    vxlmrtm_free(l);
    return RT_ERR_CONCURRENCY;
  }
  l->core_id_vxlmrtc_lock = core;
  *lock = l;
  return RT_OK;
}

rt_error_t vxlmrtc_lock_create(vxlmrtc_lock_t **lock) {
  return vxlmrtc_lock_create_for_core(lock, rt_platform_get_core_id());
}

rt_error_t vxlmrtc_lock_destroy(vxlmrtc_lock_t *lock) {
  if (pthread_mutex_destroy(&lock->mutex_vxlmrtc_lock) != 0) return RT_ERR_CONCURRENCY;
  vxlmrtm_free(lock);
  return RT_OK;
}

void *vxlmrtc_synchronized(vxlmrtc_lock_t *lock, vxlmrtc_rp_fp func, void *args) {
  pthread_mutex_lock(&lock->mutex_vxlmrtc_lock);
  void *result = func(args);
  pthread_mutex_unlock(&lock->mutex_vxlmrtc_lock);
  return result;
}

// ---- Core sets and barriers ----

vxlmrt_core_set_t vxlmrt_core_set_all() {
  vxlmrt_core_set_t set;
  memset(&set, 0, sizeof(set));
  ub4 n = rt_platform_get_num_cores();
  for (ub4 word = 0; word < 16 && n > 0; ++word) {
    ub4 bits = n >= 64 ? 64 : n;
    set.cores[word] = bits == 64 ? ~0ull : (1ull << bits) - 1;
    n -= bits;
  }
  return set;
}

vxlmrt_core_set_t vxlmrt_core_set_no_master() {
  return vxlmrt_core_set_all();
}

rt_error_t vxlmrtc_barrier_create(vxlmrtc_barrier_t **barrier, ub4, vxlmrt_core_set_t cores) {
  ub4 count = 0;
  for (ub8 word : cores.cores) count += static_cast<ub4>(__builtin_popcountll(word));
  ub4 workers = rt_platform_get_num_cores();
  if (count > workers) count = workers;
  if (count == 0) count = 1;
  auto *b = static_cast<vxlmrtc_barrier_t *>(vxlmrtm_malloc(sizeof(vxlmrtc_barrier_t)));
  if (b == nullptr) return RT_ERR_MEM_ALLOCATION;
  pthread_barrier_init(&b->barrier_vxlmrtc_barrier, nullptr, count);
  *barrier = b;
  return RT_OK;
}

rt_error_t vxlmrtc_barrier_initialize(vxlmrtc_barrier_t *) {
  return RT_OK;
}

rt_error_t vxlmrtc_barrier_wait(vxlmrtc_barrier_t *barrier) {
  pthread_barrier_wait(&barrier->barrier_vxlmrtc_barrier);
  return RT_OK;
}

rt_error_t vxlmrtc_barrier_destroy(vxlmrtc_barrier_t *barrier) {
  if (barrier == nullptr) return RT_OK;
  pthread_barrier_destroy(&barrier->barrier_vxlmrtc_barrier);
  vxlmrtm_free(barrier);
  return RT_OK;
}

// ---- Cross-core atomics ----

namespace {

template <class Op>
void for_each_word(ub1 nelem, Op op) {
  if (nelem == 0) return;
  if (nelem == 1) {
    op(0);
    return;
  }
  pthread_mutex_lock(&vxlmrtc_hwrpc_mutex);
  for (ub1 i = 0; i < nelem; ++i) op(i);
  pthread_mutex_unlock(&vxlmrtc_hwrpc_mutex);
}

}  // namespace

void vxlmrtc_atomic_read(ub4, volatile ub4 *src_addr, ub1 nelem, ub4 *dst_addr) {
  for_each_word(nelem,
                [&](ub1 i) { dst_addr[i] = __atomic_load_n(&src_addr[i], __ATOMIC_SEQ_CST); });
}

void vxlmrtc_atomic_write(ub4, volatile ub4 *dst_addr, ub1 nelem, const ub4 *src_addr) {
  for_each_word(nelem,
                [&](ub1 i) { __atomic_exchange_n(&dst_addr[i], src_addr[i], __ATOMIC_SEQ_CST); });
}

void vxlmrtc_atomic_add(ub4, volatile ub4 *dst_addr, ub1 nelem, const ub4 *src_addr) {
  for_each_word(nelem,
                [&](ub1 i) { __atomic_fetch_add(&dst_addr[i], src_addr[i], __ATOMIC_SEQ_CST); });
}

void vxlmrtc_atomic_addrtn(ub4, volatile ub4 *dst_addr, ub1 nelem, ub4 *loc_addr) {
  for_each_word(nelem, [&](ub1 i) {
    loc_addr[i] += __atomic_fetch_add(&dst_addr[i], loc_addr[i], __ATOMIC_SEQ_CST);
  });
}

void vxlmrtc_atomic_compare_swap(ub4, volatile ub4 *rem_addr, ub1 nelem, const ub4 *cmp_val,
                                 ub4 *swap_val) {
  for_each_word(nelem, [&](ub1 i) {
    ub4 expected = cmp_val[i];
    __atomic_compare_exchange_n(&rem_addr[i], &expected, swap_val[i], false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    swap_val[i] = expected;  // the value the word had before
  });
}

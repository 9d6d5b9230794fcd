// Serialized calls, locks, barriers and cross-core atomics.
//
// A worker core owns its actor table, its actors' mailboxes and what its
// actors create. vxlmrtc_serialized runs a function on the calling thread but
// as the target core: under that core's mutex and with that core's identity.
// Calls on one core exclude each other and the core's own sleep/wake-up;
// calls on different cores run in parallel.
//
// Requires: a function run through vxlmrtc_serialized is short.
//
// Order rule. A thread holds a core's mutex for as long as it runs inside a
// serialized call as that core, so nested calls take mutexes one inside the
// other. Two threads never wait on each other when every thread takes them in
// ascending core order:
//   - A thread outside any serialized call may call into any core, its own
//     included (running as a core does not hold that core's mutex).
//   - A function running as core A may call into core B only when B is above
//     A and above every core whose serialized call it is nested in.
//   - A call into a core whose serialized call the thread is already inside
//     (A into A, or A into B into A) would wait for itself, as the core mutex
//     is not recursive: it ends the process with "Serialized call into core A
//     from inside a serialized call as core A ...".
//   - A function running through vxlmrtc_serialized never waits for another
//     thread (a barrier, a lock held across serialized calls, a message
//     answer): that thread may be waiting for the core it holds.
#pragma once

#include <pthread.h>

#include "base/base_types.h"
#include "base/errors.h"

#define VXLMRTPC_RPC_LOCK 17

typedef void *(*vxlmrtc_rp_fp)(void *args);
typedef ub4 vxlmrtc_mutex_id_t;

void *vxlmrtc_serialized(ub4 core, vxlmrtc_rp_fp func, void *args);
// vxlmrtc_serialized for a function that holds the core a moment only (a tracker handing
// out chunks, well under a microsecond): a caller that finds the core's mutex held waits on
// its processor for up to 5 us before it blocks. The cores of a scan take the tracker's core
// this way once a chunk each; blocking at once cost a futex sleep and its wake-up, 20-90 us,
// a few dozen times a query on four cores.
void *vxlmrtc_serialized_brief(ub4 core, vxlmrtc_rp_fp func, void *args);
// Signals core's condition variable once the serialized call on core that this thread is in
// lets go of the core's mutex (at once outside such a call): a sleeper woken while the mutex
// is still held would block on it again at once, a second sleep and wake-up per message.
void vxlmrtc_signal_on_unlock(ub4 core);
void *vxlmrtpc_get_ate_send_payload();
boolean vxlmrtpc_enter_serialized();
boolean vxlmrtpc_exit_serialized();

typedef struct vxlmrtc_lock {
  pthread_mutex_t mutex_vxlmrtc_lock;
  ub4 core_id_vxlmrtc_lock;
} vxlmrtc_lock_t;

rt_error_t vxlmrtc_lock_create(vxlmrtc_lock_t **lock);
rt_error_t vxlmrtc_lock_create_for_core(vxlmrtc_lock_t **lock, ub4 core);
rt_error_t vxlmrtc_lock_destroy(vxlmrtc_lock_t *lock);
void *vxlmrtc_synchronized(vxlmrtc_lock_t *lock, vxlmrtc_rp_fp func, void *args);

typedef struct vxlmrt_core_set {
  ub8 cores[16];  // bit c stands for worker core c
} vxlmrt_core_set_t;

vxlmrt_core_set_t vxlmrt_core_set_all();
vxlmrt_core_set_t vxlmrt_core_set_no_master();

typedef struct vxlmrtc_barrier {
  pthread_barrier_t barrier_vxlmrtc_barrier;
} vxlmrtc_barrier_t;

// Participants: the cores in the set, capped at the worker count, at least 1.
rt_error_t vxlmrtc_barrier_create(vxlmrtc_barrier_t **barrier, ub4 coordinator,
                                  vxlmrt_core_set_t cores);
rt_error_t vxlmrtc_barrier_initialize(vxlmrtc_barrier_t *barrier);
rt_error_t vxlmrtc_barrier_wait(vxlmrtc_barrier_t *barrier);
rt_error_t vxlmrtc_barrier_destroy(vxlmrtc_barrier_t *barrier);

// Atomic operations on nelem ub4 words that may live on another core. One
// element is one atomic instruction; more run under one process-wide mutex so
// that other multi-element operations see them whole.
void vxlmrtc_atomic_read(ub4 src_core, volatile ub4 *src_addr, ub1 nelem, ub4 *dst_addr);
void vxlmrtc_atomic_write(ub4 dst_core, volatile ub4 *dst_addr, ub1 nelem, const ub4 *src_addr);
void vxlmrtc_atomic_add(ub4 dst_core, volatile ub4 *dst_addr, ub1 nelem, const ub4 *src_addr);
void vxlmrtc_atomic_addrtn(ub4 dst_core, volatile ub4 *dst_addr, ub1 nelem, ub4 *loc_addr);
void vxlmrtc_atomic_compare_swap(ub4 rem_core, volatile ub4 *rem_addr, ub1 nelem,
                                 const ub4 *cmp_val, ub4 *swap_val);

// vxlmutem: defers freeing shared objects until every reader that could still
// hold them has left its epoch.
//
// Thread rules: any core may enter and exit epochs; the slots and both ids
// change only under the spin lock. A free queue belongs to one core: only that
// core hands objects to it and collects it, without a lock. Each core that
// unlinks shared objects keeps its own queue over the one manager.
// Invariants: epochs are numbered 1, 2, 3, ... and 0 is never a valid epoch;
// tail <= head; the tail never decreases and never reaches an epoch that is
// still active; every active epoch is recorded in a slot; a free queue is in
// non-decreasing epoch order.
#pragma once

#include <pthread.h>

#include "base/base_types.h"
#include "util/list.h"

typedef ub8 vxlmutem_eid;

// Epochs that can be active at once; entering beyond that is refused.
#define VXLMUTEM_MAX_EPOCHS 32

typedef struct vxlmutem {
  volatile vxlmutem_eid head_epoch_vxlmutem;  // newest epoch entered, 0 before the first
  volatile vxlmutem_eid tail_epoch_vxlmutem;  // it and every earlier epoch have exited
  pthread_spinlock_t lock_vxlmutem;
  vxlmutem_eid epoch_queue_vxlmutem[VXLMUTEM_MAX_EPOCHS];  // active epochs, 0 when free
  // Holders of each slot's epoch beside the one that entered it (vxlmutem_enter_epoch_shared).
  ub4 sharers_vxlmutem[VXLMUTEM_MAX_EPOCHS];
} vxlmutem_t;

// Objects one core unlinked, waiting for the epochs that may still read them.
typedef struct vxlmutem_fq {
  vxlmutem_t *em_vxlmutem_fq;
  vxloutl_t list_vxlmutem_fq;  // of vxlmutem_fptr_t
} vxlmutem_fq_t;

typedef void (*vxlmutem_free_fp)(void *ptr, void *arg);

typedef struct vxlmutem_fptr {
  void *ptr_vxlmutem_fptr;
  vxlmutem_free_fp free_fp_vxlmutem_fptr;
  vxlmutem_eid epoch_vxlmutem_fptr;  // head epoch when handed over
  vxloutl_node_t list_vxlmutem_fptr;
} vxlmutem_fptr_t;

// OK_VXLOCOT_RET, or FUNKNOWN_VXLOCOT_RET when the lock cannot be initialised.
vxlocot_ret_t vxlmutem_init(vxlmutem_t *em);
void vxlmutem_destroy(vxlmutem_t *em);

// An empty queue over em.
void vxlmutem_fq_init(vxlmutem_fq_t *fq, vxlmutem_t *em);
// Pending deferred frees are neither run nor released.
void vxlmutem_fq_destroy(vxlmutem_fq_t *fq);

// The new epoch's id, or 0 (logged) when all VXLMUTEM_MAX_EPOCHS slots are
// taken; the caller must then not read shared objects.
vxlmutem_eid vxlmutem_enter_epoch(vxlmutem_t *em);
// As vxlmutem_enter_epoch, but with every slot taken the caller holds the newest active epoch
// beside its holder (and a new head is published, as for any entry): never 0. For short
// readers that must not fail for want of a slot; queries take slots of their own.
vxlmutem_eid vxlmutem_enter_epoch_shared(vxlmutem_t *em);
// TRUE when some slot is free at the time of the call (another core may take it at once).
bool vxlmutem_slot_free(vxlmutem_t *em);
// Exiting 0 does nothing. A shared epoch stays active until each of its holders has exited it.
void vxlmutem_exit_epoch(vxlmutem_t *em, vxlmutem_eid eid);

// Frees ptr now with free_fp(ptr, arg) when no epoch ever entered is still
// active; otherwise queues it, to be freed by a later garbage collection with
// that collection's arg.
void vxlmutem_free_ptr(vxlmutem_fq_t *fq, void *ptr, vxlmutem_free_fp free_fp, void *arg);
// Runs the queued frees whose epoch is not above the tail.
void vxlmutem_garbage_collect(vxlmutem_fq_t *fq, void *arg);

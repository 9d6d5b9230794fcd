#include "util/epoch_manager.h"

#include <cstddef>

#include "base/logging.h"
#include "base/memory.h"

// head and tail are written under the lock but read without it by the
// collecting cores; atomic accesses keep those reads whole and ordered.
namespace {

vxlmutem_eid load_eid(volatile vxlmutem_eid *p) {
  return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

void store_eid(volatile vxlmutem_eid *p, vxlmutem_eid v) {
  __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

// A reader publishes its new head before it reads shared objects, and the
// collector unlinks an object before it reads the head to tag it: each side's
// store must not pass its following load, or a reader could see an object
// that is tagged older than its epoch. Both sides therefore use sequentially
// consistent (locked) accesses to the head.
void publish_head(volatile vxlmutem_eid *p, vxlmutem_eid v) {
  __atomic_store_n(p, v, __ATOMIC_SEQ_CST);
}

vxlmutem_eid read_head_after_unlink(volatile vxlmutem_eid *p) {
  return __atomic_fetch_add(p, 0, __ATOMIC_SEQ_CST);
}

}  // namespace

vxlocot_ret_t vxlmutem_init(vxlmutem_t *em) {
  store_eid(&em->head_epoch_vxlmutem, 0);
  store_eid(&em->tail_epoch_vxlmutem, 0);
  for (vxlmutem_eid &slot : em->epoch_queue_vxlmutem) slot = 0;
  for (ub4 &n : em->sharers_vxlmutem) n = 0;
  if (pthread_spin_init(&em->lock_vxlmutem, PTHREAD_PROCESS_PRIVATE) != 0) {
    return FUNKNOWN_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}

void vxlmutem_destroy(vxlmutem_t *em) {
  pthread_spin_destroy(&em->lock_vxlmutem);
}

void vxlmutem_fq_init(vxlmutem_fq_t *fq, vxlmutem_t *em) {
  fq->em_vxlmutem_fq = em;
  vxloutl_create(&fq->list_vxlmutem_fq, sizeof(vxlmutem_fptr_t),
                 offsetof(vxlmutem_fptr_t, list_vxlmutem_fptr));
}

void vxlmutem_fq_destroy(vxlmutem_fq_t *fq) {
  vxloutl_destroy(&fq->list_vxlmutem_fq);
}

namespace {

// share: with every slot taken, the newest active epoch gets one more holder and is returned.
vxlmutem_eid enter(vxlmutem_t *em, bool share) {
  vxlmutem_eid eid = 0;
  pthread_spin_lock(&em->lock_vxlmutem);
  int newest = -1;
  for (int i = 0; i < VXLMUTEM_MAX_EPOCHS; i++) {
    vxlmutem_eid &slot = em->epoch_queue_vxlmutem[i];
    if (slot == 0) {
      eid = load_eid(&em->head_epoch_vxlmutem) + 1;
      slot = eid;
      publish_head(&em->head_epoch_vxlmutem, eid);
      break;
    }
    if (newest < 0 || slot > em->epoch_queue_vxlmutem[newest]) newest = i;
  }
  if (eid == 0 && share && newest >= 0) {
    // The new head is published as by any entry, so that what is unlinked from now on is
    // tagged after this reader came; the shared older epoch holds the tail below that head.
    eid = em->epoch_queue_vxlmutem[newest];
    ++em->sharers_vxlmutem[newest];
    publish_head(&em->head_epoch_vxlmutem, load_eid(&em->head_epoch_vxlmutem) + 1);
  }
  pthread_spin_unlock(&em->lock_vxlmutem);
  // An epoch that no slot records could not hold the tail back, so none is
  // handed out.
  if (eid == 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Epoch manager: no free epoch slot, %d epochs active", VXLMUTEM_MAX_EPOCHS);
  }
  return eid;
}

}  // namespace

vxlmutem_eid vxlmutem_enter_epoch(vxlmutem_t *em) {
  return enter(em, false);
}

vxlmutem_eid vxlmutem_enter_epoch_shared(vxlmutem_t *em) {
  return enter(em, true);
}

bool vxlmutem_slot_free(vxlmutem_t *em) {
  bool free = false;
  pthread_spin_lock(&em->lock_vxlmutem);
  for (int i = 0; i < VXLMUTEM_MAX_EPOCHS && !free; i++) free = em->epoch_queue_vxlmutem[i] == 0;
  pthread_spin_unlock(&em->lock_vxlmutem);
  return free;
}

void vxlmutem_exit_epoch(vxlmutem_t *em, vxlmutem_eid eid) {
  if (eid == 0) return;
  pthread_spin_lock(&em->lock_vxlmutem);
  vxlmutem_eid oldest = 0;
  for (int i = 0; i < VXLMUTEM_MAX_EPOCHS; i++) {
    vxlmutem_eid &slot = em->epoch_queue_vxlmutem[i];
    if (slot == eid) {
      if (em->sharers_vxlmutem[i] > 0)
        --em->sharers_vxlmutem[i];
      else
        slot = 0;
    }
    if (slot != 0 && (oldest == 0 || slot < oldest)) oldest = slot;
  }
  vxlmutem_eid candidate = oldest != 0 ? oldest - 1 : load_eid(&em->head_epoch_vxlmutem);
  if (candidate > load_eid(&em->tail_epoch_vxlmutem)) {
    store_eid(&em->tail_epoch_vxlmutem, candidate);
  }
  pthread_spin_unlock(&em->lock_vxlmutem);
}

void vxlmutem_free_ptr(vxlmutem_fq_t *fq, void *ptr, vxlmutem_free_fp free_fp, void *arg) {
  vxlmutem_t *em = fq->em_vxlmutem_fq;
  // The caller has just unlinked ptr: a reader entering from now on is either
  // counted in this head or sees the unlink.
  vxlmutem_eid head = read_head_after_unlink(&em->head_epoch_vxlmutem);
  vxlmutem_eid tail = load_eid(&em->tail_epoch_vxlmutem);
  if (tail >= head) {
    free_fp(ptr, arg);
    return;
  }
  auto *rec = static_cast<vxlmutem_fptr_t *>(vxlmrtm_malloc(sizeof(vxlmutem_fptr_t)));
  // Without a record the object can never be freed safely: it is leaked
  // rather than freed under a reader.
  if (rec == nullptr) return;
  rec->ptr_vxlmutem_fptr = ptr;
  rec->free_fp_vxlmutem_fptr = free_fp;
  rec->epoch_vxlmutem_fptr = head;
  vxloutl_insert_tail(&fq->list_vxlmutem_fq, rec);
}

void vxlmutem_garbage_collect(vxlmutem_fq_t *fq, void *arg) {
  vxlmutem_eid tail = load_eid(&fq->em_vxlmutem_fq->tail_epoch_vxlmutem);
  vxloutl_t *queue = &fq->list_vxlmutem_fq;
  for (auto *rec = static_cast<vxlmutem_fptr_t *>(vxloutl_head(queue));
       rec != nullptr && rec->epoch_vxlmutem_fptr <= tail;
       rec = static_cast<vxlmutem_fptr_t *>(vxloutl_head(queue))) {
    rec->free_fp_vxlmutem_fptr(rec->ptr_vxlmutem_fptr, arg);
    vxloutl_remove(queue, rec);
    vxlmrtm_free(rec);
  }
}

#include "colstore/chunks/deque_list.h"

#include "base/memory.h"

namespace {

// Lock-free readers follow next links and the head: a new link is published
// only after the entry it points to is filled.
inline void publish_link(vxlmdlu_list_entry_t **link, vxlmdlu_list_entry_t *entry) {
  __atomic_store_n(link, entry, __ATOMIC_RELEASE);
}

inline vxlmdlu_list_entry_t *follow(vxlmdlu_list_entry_t *const *link) {
  return __atomic_load_n(link, __ATOMIC_ACQUIRE);
}

// Unlinks entry, whose predecessor is prev (null for the head).
void unlink_entry(vxlmdlu_list_t *list, vxlmdlu_list_entry_t *prev, vxlmdlu_list_entry_t *entry) {
  vxlmdlu_list_entry_t *next = entry->next_vxlmdlu_list_entry;
  if (prev == nullptr) {
    publish_link(&list->head_vxlmdlu_list, next);
  } else {
    publish_link(&prev->next_vxlmdlu_list_entry, next);
  }
  if (list->tail_vxlmdlu_list == entry) list->tail_vxlmdlu_list = prev;
}

}  // namespace

// ---- List ----

void vxlmdlu_def_free(void *entry, void *) {
  vxlmrtm_free(entry);
}

rt_error_t vxlmdlu_list_create(vxlmdlu_list_t **list) {
  *list = static_cast<vxlmdlu_list_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlu_list_t)));
  return *list == nullptr ? RT_ERR_MEM_ALLOCATION : RT_OK;
}

rt_error_t vxlmdlu_list_setup(vxlmdlu_list_t *list) {
  list->head_vxlmdlu_list = nullptr;
  list->tail_vxlmdlu_list = nullptr;
  return RT_OK;
}

rt_error_t vxlmdlu_list_destroy(vxlmdlu_list_t *list) {
  if (list == nullptr) return RT_OK;
  vxlmdlu_list_entry_t *e = list->head_vxlmdlu_list;
  while (e != nullptr) {
    vxlmdlu_list_entry_t *next = e->next_vxlmdlu_list_entry;
    vxlmrtm_free(e);
    e = next;
  }
  vxlmrtm_free(list);
  return RT_OK;
}

ub4 vxlmdlu_list_length(const vxlmdlu_list_t *list) {
  ub4 n = 0;
  for (const vxlmdlu_list_entry_t *e = list->head_vxlmdlu_list; e != nullptr;
       e = e->next_vxlmdlu_list_entry) {
    ++n;
  }
  return n;
}

rt_error_t vxlmdlu_list_append(vxlmdlu_list_t *list, void *object, vxlmdlu_list_entry_t *new_node) {
  vxlmdlu_list_entry_t *e = new_node;
  if (e == nullptr) {
    e = static_cast<vxlmdlu_list_entry_t *>(vxlmrtm_malloc(sizeof(vxlmdlu_list_entry_t)));
    if (e == nullptr) return RT_ERR_MEM_ALLOCATION;
  }
  e->object_vxlmdlu_list_entry = object;
  e->next_vxlmdlu_list_entry = nullptr;
  if (list->tail_vxlmdlu_list == nullptr) {
    publish_link(&list->head_vxlmdlu_list, e);
  } else {
    publish_link(&list->tail_vxlmdlu_list->next_vxlmdlu_list_entry, e);
  }
  list->tail_vxlmdlu_list = e;
  return RT_OK;
}

rt_error_t vxlmdlu_list_remove(vxlmdlu_list_t *list, void *object,
                               vxlmdlu_list_entry_t **list_entry) {
  vxlmdlu_list_entry_t *prev = nullptr;
  for (vxlmdlu_list_entry_t *e = list->head_vxlmdlu_list; e != nullptr;
       prev = e, e = e->next_vxlmdlu_list_entry) {
    if (e->object_vxlmdlu_list_entry != object) continue;
    unlink_entry(list, prev, e);
    if (list_entry != nullptr) {
      *list_entry = e;
    } else {
      vxlmrtm_free(e);
    }
    return RT_OK;
  }
  if (list_entry != nullptr) *list_entry = nullptr;
  return RT_OK;
}

rt_error_t vxlmdlu_list_merge(vxlmdlu_list_t *dst, vxlmdlu_list_t *src) {
  if (src->head_vxlmdlu_list == nullptr) return RT_OK;
  if (dst->tail_vxlmdlu_list == nullptr) {
    publish_link(&dst->head_vxlmdlu_list, src->head_vxlmdlu_list);
  } else {
    publish_link(&dst->tail_vxlmdlu_list->next_vxlmdlu_list_entry, src->head_vxlmdlu_list);
  }
  dst->tail_vxlmdlu_list = src->tail_vxlmdlu_list;
  src->head_vxlmdlu_list = nullptr;
  src->tail_vxlmdlu_list = nullptr;
  return RT_OK;
}

rt_error_t vxlmdlu_list_setup_iter(vxlmdlu_list_t *list, vxlmdlu_list_it_t *it) {
  it->list_vxlmdlu_list_it = list;
  it->cur_vxlmdlu_list_it = nullptr;
  it->prev_vxlmdlu_list_it = nullptr;
  return RT_OK;
}

rt_error_t vxlmdlu_list_create_iter(vxlmdlu_list_t *list, vxlmdlu_list_it_t **it) {
  *it = static_cast<vxlmdlu_list_it_t *>(vxlmrtm_malloc(sizeof(vxlmdlu_list_it_t)));
  if (*it == nullptr) return RT_ERR_MEM_ALLOCATION;
  return vxlmdlu_list_setup_iter(list, *it);
}

rt_error_t vxlmdlu_list_destroy_iter(vxlmdlu_list_it_t *it) {
  vxlmrtm_free(it);
  return RT_OK;
}

rt_error_t vxlmdlu_list_iter_next(vxlmdlu_list_it_t *it, void **object) {
  vxlmdlu_list_entry_t *cur = it->cur_vxlmdlu_list_it;
  vxlmdlu_list_entry_t *next = cur == nullptr ? follow(&it->list_vxlmdlu_list_it->head_vxlmdlu_list)
                                              : follow(&cur->next_vxlmdlu_list_entry);
  if (next == nullptr) {
    *object = nullptr;
    return RT_OK;
  }
  it->prev_vxlmdlu_list_it = cur;
  it->cur_vxlmdlu_list_it = next;
  *object = next->object_vxlmdlu_list_entry;
  return RT_OK;
}

void vxlmdlu_list_iter_ahead(const vxlmdlu_list_it_t *it, const void **object, const void **after) {
  const vxlmdlu_list_entry_t *cur = it->cur_vxlmdlu_list_it;
  const vxlmdlu_list_entry_t *next = cur == nullptr
                                         ? follow(&it->list_vxlmdlu_list_it->head_vxlmdlu_list)
                                         : follow(&cur->next_vxlmdlu_list_entry);
  *object = next == nullptr ? nullptr : next->object_vxlmdlu_list_entry;
  *after = next == nullptr ? nullptr : follow(&next->next_vxlmdlu_list_entry);
}

rt_error_t vxlmdlu_list_iter_set(vxlmdlu_list_it_t *it, void *object) {
  if (it->cur_vxlmdlu_list_it == nullptr) return RT_ERR_LIST_IT_NOT_FOUND;
  it->cur_vxlmdlu_list_it->object_vxlmdlu_list_entry = object;
  return RT_OK;
}

rt_error_t vxlmdlu_list_iter_erase_thread_safe(vxlmdlu_list_it_t *it, vxlmdlu_free_fp free_fp,
                                               void *arg) {
  vxlmdlu_list_t *list = it->list_vxlmdlu_list_it;
  vxlmdlu_list_entry_t *cur = it->cur_vxlmdlu_list_it;
  if (cur == nullptr) return RT_ERR_LIST_IT_NOT_FOUND;

  if (cur == list->head_vxlmdlu_list) {
    unlink_entry(list, nullptr, cur);
    it->cur_vxlmdlu_list_it = nullptr;  // back to the start: the next step yields the new head
    it->prev_vxlmdlu_list_it = nullptr;
  } else {
    // After an erase the predecessor of the new current entry is not known;
    // a second erase without a step in between finds it from the head.
    vxlmdlu_list_entry_t *prev = it->prev_vxlmdlu_list_it;
    if (prev == nullptr || prev->next_vxlmdlu_list_entry != cur) {
      prev = list->head_vxlmdlu_list;
      while (prev != nullptr && prev->next_vxlmdlu_list_entry != cur) {
        prev = prev->next_vxlmdlu_list_entry;
      }
      if (prev == nullptr) return RT_ERR_LIST_IT_NOT_FOUND;  // cur is no longer in the list
    }
    unlink_entry(list, prev, cur);
    it->cur_vxlmdlu_list_it = prev;
    it->prev_vxlmdlu_list_it = nullptr;
  }
  // cur keeps its next link for readers still standing on it.
  free_fp(cur, arg);
  return RT_OK;
}

rt_error_t vxlmdlu_list_iter_erase(vxlmdlu_list_it_t *it) {
  return vxlmdlu_list_iter_erase_thread_safe(it, vxlmdlu_def_free, nullptr);
}

// ---- Deque ----

namespace {

vxlmdlu_deque_entry_t *new_block() {
  return static_cast<vxlmdlu_deque_entry_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlu_deque_entry_t)));
}

}  // namespace

rt_error_t vxlmdlu_deque_setup(vxlmdlu_deque_t *deque) {
  vxlmdlu_deque_entry_t *b = new_block();
  deque->head_vxlmdlu_deque = b;
  deque->tail_vxlmdlu_deque = b;
  deque->inhead_vxlmdlu_deque = 0;
  deque->intail_vxlmdlu_deque = 0;
  deque->size_vxlmdlu_deque = 0;
  return b == nullptr ? RT_ERR_MEM_ALLOCATION : RT_OK;
}

rt_error_t vxlmdlu_deque_create(vxlmdlu_deque_t **deque) {
  auto *d = static_cast<vxlmdlu_deque_t *>(vxlmrtm_malloc(sizeof(vxlmdlu_deque_t)));
  if (d != nullptr && vxlmdlu_deque_setup(d) != RT_OK) {
    vxlmrtm_free(d);
    d = nullptr;
  }
  *deque = d;
  return d == nullptr ? RT_ERR_MEM_ALLOCATION : RT_OK;
}

void vxlmdlu_deque_clear(vxlmdlu_deque_t *deque) {
  vxlmdlu_deque_entry_t *b = deque->head_vxlmdlu_deque;
  while (b != nullptr) {
    vxlmdlu_deque_entry_t *next = b->next_vxlmdlu_deque_entry;
    vxlmrtm_free(b);
    b = next;
  }
  deque->head_vxlmdlu_deque = nullptr;
  deque->tail_vxlmdlu_deque = nullptr;
  deque->inhead_vxlmdlu_deque = 0;
  deque->intail_vxlmdlu_deque = 0;
  deque->size_vxlmdlu_deque = 0;
}

void vxlmdlu_deque_destroy(vxlmdlu_deque_t *deque) {
  if (deque == nullptr) return;
  vxlmdlu_deque_clear(deque);
  vxlmrtm_free(deque);
}

rt_error_t vxlmdlu_deque_push_back(vxlmdlu_deque_t *deque, void *object) {
  if (deque->intail_vxlmdlu_deque == VXLMDLU_DEQUE_NOBJS) {
    vxlmdlu_deque_entry_t *b = new_block();
    if (b == nullptr) return RT_ERR_MEM_ALLOCATION;
    deque->tail_vxlmdlu_deque->next_vxlmdlu_deque_entry = b;
    deque->tail_vxlmdlu_deque = b;
    deque->intail_vxlmdlu_deque = 0;
  }
  deque->tail_vxlmdlu_deque->objects_vxlmdlu_deque_entry[deque->intail_vxlmdlu_deque] = object;
  deque->intail_vxlmdlu_deque++;
  deque->size_vxlmdlu_deque++;
  return RT_OK;
}

boolean vxlmdlu_deque_empty(const vxlmdlu_deque_t *deque) {
  return deque->head_vxlmdlu_deque == deque->tail_vxlmdlu_deque &&
                 deque->inhead_vxlmdlu_deque == deque->intail_vxlmdlu_deque
             ? TRUE
             : FALSE;
}

void *vxlmdlu_deque_pop_front(vxlmdlu_deque_t *deque) {
  if (vxlmdlu_deque_empty(deque)) return nullptr;
  if (deque->inhead_vxlmdlu_deque == VXLMDLU_DEQUE_NOBJS) {
    // Not empty, so a used-up head block always has a successor.
    vxlmdlu_deque_entry_t *old = deque->head_vxlmdlu_deque;
    deque->head_vxlmdlu_deque = old->next_vxlmdlu_deque_entry;
    deque->inhead_vxlmdlu_deque = 0;
    vxlmrtm_free(old);
  }
  void *object =
      deque->head_vxlmdlu_deque->objects_vxlmdlu_deque_entry[deque->inhead_vxlmdlu_deque];
  deque->size_vxlmdlu_deque--;
  deque->inhead_vxlmdlu_deque++;
  if (vxlmdlu_deque_empty(deque)) {
    // Reuse the one remaining block from its start.
    deque->inhead_vxlmdlu_deque = 0;
    deque->intail_vxlmdlu_deque = 0;
  }
  return object;
}

ub4 vxlmdlu_deque_size(const vxlmdlu_deque_t *deque) {
  return deque->size_vxlmdlu_deque;
}

void vxlmdlu_deque_setup_iter(vxlmdlu_deque_t *deque, vxlmdlu_deque_iter_t *iter) {
  iter->deque_vxlmdlu_deque_iter = deque;
  iter->elem_vxlmdlu_deque_iter = deque->head_vxlmdlu_deque;
  iter->inelem_vxlmdlu_deque_iter = deque->inhead_vxlmdlu_deque;
}

boolean vxlmdlu_deque_iter_has_next(const vxlmdlu_deque_iter_t *iter) {
  const vxlmdlu_deque_t *d = iter->deque_vxlmdlu_deque_iter;
  return iter->elem_vxlmdlu_deque_iter != d->tail_vxlmdlu_deque ||
                 iter->inelem_vxlmdlu_deque_iter != d->intail_vxlmdlu_deque
             ? TRUE
             : FALSE;
}

void *vxlmdlu_deque_iter_next(vxlmdlu_deque_iter_t *iter) {
  if (!vxlmdlu_deque_iter_has_next(iter)) return nullptr;
  if (iter->inelem_vxlmdlu_deque_iter == VXLMDLU_DEQUE_NOBJS) {
    iter->elem_vxlmdlu_deque_iter = iter->elem_vxlmdlu_deque_iter->next_vxlmdlu_deque_entry;
    iter->inelem_vxlmdlu_deque_iter = 0;
  }
  return iter->elem_vxlmdlu_deque_iter
      ->objects_vxlmdlu_deque_entry[iter->inelem_vxlmdlu_deque_iter++];
}

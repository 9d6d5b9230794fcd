#include "base/memory.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/frame_heap.h"

namespace {
std::atomic<vxlmrtm_refuse_fn> refuse_hook{nullptr};

bool refused(vxlocot_size_t bytes) {
  vxlmrtm_refuse_fn fn = refuse_hook.load(std::memory_order_acquire);
  return fn != nullptr && fn(bytes);
}
}  // namespace

void vxlmrtm_set_refuse_hook(vxlmrtm_refuse_fn fn) {
  refuse_hook.store(fn, std::memory_order_release);
}

void *vxlmrtm_malloc(vxlocot_size_t size) {
  if (refused(size)) return nullptr;
  return malloc(size);
}

void *vxlmrtm_calloc(vxlocot_size_t nmemb, vxlocot_size_t esize) {
  if (refused(nmemb * esize)) return nullptr;
  return calloc(nmemb, esize);
}

void *vxlmrtm_malloc_aligned(vxlocot_size_t size, vxlocot_size_t alignment) {
  void *p = nullptr;
  int rc = posix_memalign(&p, alignment, size);
  if (rc != 0) {
    // posix_memalign reports through its result, not errno; print as perror would.
    fprintf(stderr, "[ERROR] vxlmrtm_malloc_aligned() failed: out of memory: %s\n", strerror(rc));
    return nullptr;
  }
  return p;
}

rt_error_t vxlmrtm_free(void *buf) {
  // A frame in a frame heap is released like any other block.
  if (vxlmrtm_frame_heap_owns(buf)) {
    vxlmrtm_frame_heap_free(buf);
    return RT_OK;
  }
  free(buf);
  return RT_OK;
}

void *vxlmrtm_malloc_nw(vxlocot_size_t size) {
  return vxlmrtm_malloc(size);
}
void *vxlmrtm_calloc_nw(vxlocot_size_t nmemb, vxlocot_size_t esize) {
  return vxlmrtm_calloc(nmemb, esize);
}
rt_error_t vxlmrtm_free_nw(void *buf) {
  return vxlmrtm_free(buf);
}

vxlocot_size_t vxlmrtm_get_heap_free_size() {
  return 0;
}
vxlocot_size_t vxlmrtm_get_heap_nw_free_size() {
  return 0;
}
void vxlmrtm_initialize() {}

vxlocot_ret_t vxloutma_alloc(void **buf, size_t size, vxloutma_t *args) {
  return args->alloc_vxloutma(buf, size, args->args_vxloutma);
}

vxlocot_ret_t vxloutma_free(void *buf, vxloutma_t *args) {
  return args->free_vxloutma(buf, args->args_vxloutma);
}

vxlocot_ret_t vxloutma_destroy(vxloutma_t *args) {
  if (args->destroy_vxloutma != nullptr) args->destroy_vxloutma(args->args_vxloutma);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtmc_alloc(void **buf, size_t size, vxloutma_args_t) {
  *buf = vxlmrtm_malloc(size);
  return *buf == nullptr ? FNOMEM_VXLOCOT_RET : OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtmc_dl_alloc(void **buf, size_t size, vxloutma_args_t args, boolean) {
  return vxlmrtmc_alloc(buf, size, args);
}

vxlocot_ret_t vxlmrtmc_free(void *buf, vxloutma_args_t) {
  return vxlmrtm_free(buf) == RT_OK ? OK_VXLOCOT_RET : FUNKNOWN_VXLOCOT_RET;
}

vxloutma_t VXLMRTM_COMMON_CTX = {vxlmrtmc_alloc, vxlmrtmc_free, nullptr, nullptr};
vxlodlma_t VXLMRTM_DLCOMMON_CTX = {vxlmrtmc_dl_alloc, vxlmrtmc_free, nullptr, nullptr, nullptr};

vxlocot_ret_t vxloutma_unit_ma_alloc(void **buf, size_t size, vxloutma_args_t args) {
  auto *heap = static_cast<vxloutma_unit_ma_heap_t *>(args);
  auto *el = static_cast<vxloutma_unit_ma_heap_el_t *>(
      calloc(1, sizeof(vxloutma_unit_ma_heap_el_t) + size));
  if (el == nullptr) {
    *buf = nullptr;
    return FNOMEM_VXLOCOT_RET;
  }
  el->prev = nullptr;
  el->next = heap->head;
  if (heap->head != nullptr) heap->head->prev = el;
  heap->head = el;
  *buf = el + 1;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxloutma_unit_ma_free(void *buf, vxloutma_args_t args) {
  auto *heap = static_cast<vxloutma_unit_ma_heap_t *>(args);
  auto *el = static_cast<vxloutma_unit_ma_heap_el_t *>(buf) - 1;
  if (el->prev != nullptr)
    el->prev->next = el->next;
  else
    heap->head = el->next;
  if (el->next != nullptr) el->next->prev = el->prev;
  free(el);
  return OK_VXLOCOT_RET;
}

void vxloutma_unit_ma_destroy(vxloutma_args_t args) {
  auto *heap = static_cast<vxloutma_unit_ma_heap_t *>(args);
  while (heap->head != nullptr) {
    vxloutma_unit_ma_heap_el_t *next = heap->head->next;
    free(heap->head);
    heap->head = next;
  }
}

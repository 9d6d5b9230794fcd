// Node heap wrappers and the allocator interfaces handed to common code.
//
// On this platform the node heap is the C allocator; the wrappers keep the
// call sites independent of that. Thread-safety is that of malloc/free.
#pragma once

#include "base/allocator_interface.h"
#include "base/base_types.h"
#include "base/errors.h"

void *vxlmrtm_malloc(vxlocot_size_t size);
void *vxlmrtm_calloc(vxlocot_size_t nmemb, vxlocot_size_t esize);
// Prints "[ERROR] vxlmrtm_malloc_aligned() failed: out of memory: <reason>"
// on failure and returns null.
void *vxlmrtm_malloc_aligned(vxlocot_size_t size, vxlocot_size_t alignment);
rt_error_t vxlmrtm_free(void *buf);

// Tests stand in for a heap that runs out: while a function is set, vxlmrtm_malloc and
// vxlmrtm_calloc ask it first with the bytes wanted, and TRUE fails that allocation. None is set
// in the node. Any thread.
typedef boolean (*vxlmrtm_refuse_fn)(vxlocot_size_t bytes);
void vxlmrtm_set_refuse_hook(vxlmrtm_refuse_fn fn);

// Network buffers come from the same heap here. Both free functions also take
// memory of the frame heaps (base/frame_heap.h), where large received frames live.
void *vxlmrtm_malloc_nw(vxlocot_size_t size);
void *vxlmrtm_calloc_nw(vxlocot_size_t nmemb, vxlocot_size_t esize);
rt_error_t vxlmrtm_free_nw(void *buf);

#define vxlmrtm_malloc_nocache vxlmrtm_malloc
#define vxlmrtm_calloc_nocache vxlmrtm_calloc
#define vxlmrtm_malloc_nocache_nw vxlmrtm_malloc_nw
#define vxlmrtm_calloc_nocache_nw vxlmrtm_calloc_nw

// No heap accounting on this platform.
vxlocot_size_t vxlmrtm_get_heap_free_size();
vxlocot_size_t vxlmrtm_get_heap_nw_free_size();
void vxlmrtm_initialize();

// ---- Allocator interface of common code (JSON builder, maps, preload) ----

typedef void *vxloutma_args_t;
typedef vxlocot_ret_t (*vxloutma_alloc_fp)(void **buf, size_t size, vxloutma_args_t args);
typedef vxlocot_ret_t (*vxloutma_free_fp)(void *buf, vxloutma_args_t args);
typedef void (*vxloutma_destroy_fp)(vxloutma_args_t args);

typedef struct vxloutma {
  vxloutma_alloc_fp alloc_vxloutma;
  vxloutma_free_fp free_vxloutma;
  vxloutma_destroy_fp destroy_vxloutma;
  vxloutma_args_t args_vxloutma;
} vxloutma_t;

vxlocot_ret_t vxloutma_alloc(void **buf, size_t size, vxloutma_t *args);
vxlocot_ret_t vxloutma_free(void *buf, vxloutma_t *args);
vxlocot_ret_t vxloutma_destroy(vxloutma_t *args);

// The data layer's allocator interface (vxlodlma_t); the common instance below fills only
// alloc and free.

vxlocot_ret_t vxlmrtmc_alloc(void **buf, size_t size, vxloutma_args_t args);
vxlocot_ret_t vxlmrtmc_dl_alloc(void **buf, size_t size, vxloutma_args_t args, boolean is_vb_alloc);
vxlocot_ret_t vxlmrtmc_free(void *buf, vxloutma_args_t args);

// Process-wide instances over the node heap.
extern vxloutma_t VXLMRTM_COMMON_CTX;
extern vxlodlma_t VXLMRTM_DLCOMMON_CTX;

// ---- Unit allocator: blocks chained through a 16-byte header (unused) ----

typedef struct vxloutma_unit_ma_heap_el {
  struct vxloutma_unit_ma_heap_el *prev;
  struct vxloutma_unit_ma_heap_el *next;
} vxloutma_unit_ma_heap_el_t;
static_assert(sizeof(vxloutma_unit_ma_heap_el_t) == 16);

typedef struct vxloutma_unit_ma_heap {
  vxloutma_unit_ma_heap_el_t *head;
} vxloutma_unit_ma_heap_t;

vxlocot_ret_t vxloutma_unit_ma_alloc(void **buf, size_t size, vxloutma_args_t args);
vxlocot_ret_t vxloutma_unit_ma_free(void *buf, vxloutma_args_t args);
void vxloutma_unit_ma_destroy(vxloutma_args_t args);

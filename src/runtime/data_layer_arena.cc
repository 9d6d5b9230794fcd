#include "runtime/data_layer_arena.h"

#include <cstdint>

#include "base/frame_heap.h"
#include "base/memory.h"

// Unit head; the unit's bytes follow it.
typedef struct vxlmrtms_dlub_unit {
  struct vxlmrtms_dlub_unit *prev_vxlmrtms_dlub_unit;
  ub8 size_vxlmrtms_dlub_unit;  // bytes behind the head
  ub8 used_vxlmrtms_dlub_unit;
} vxlmrtms_dlub_unit_t;

namespace {

constexpr ub4 kMaxAlign = 4096;

ub1 *unit_data(vxlmrtms_dlub_unit_t *u) {
  return reinterpret_cast<ub1 *>(u + 1);
}

// Offset in u at which a block of size bytes aligned to align fits, or
// UINT64_MAX when it does not.
ub8 fit(vxlmrtms_dlub_unit_t *u, ub8 size, ub4 align) {
  if (u == nullptr) return UINT64_MAX;
  uintptr_t at = reinterpret_cast<uintptr_t>(unit_data(u)) + u->used_vxlmrtms_dlub_unit;
  ub8 pad = (align - (at & (align - 1))) & (align - 1);
  ub8 off = u->used_vxlmrtms_dlub_unit + pad;
  if (off > u->size_vxlmrtms_dlub_unit || size > u->size_vxlmrtms_dlub_unit - off)
    return UINT64_MAX;
  return off;
}

}  // namespace

vxlocot_ret_t vxlmrtms_dlub_create(vxlmrtms_dlub_t **arena, ub4 unit_size) {
  auto *a = static_cast<vxlmrtms_dlub_t *>(vxlmrtm_malloc(sizeof(vxlmrtms_dlub_t)));
  *arena = a;
  if (a == nullptr) return FNOMEM_VXLOCOT_RET;
  a->unit_size_vxlmrtms_dlub = unit_size;
  a->last_vxlmrtms_dlub = nullptr;
  return OK_VXLOCOT_RET;
}

void *vxlmrtms_dlub_alloc_aligned(vxlmrtms_dlub_t *arena, vxlocot_size_t size, ub4 align) {
  if (align == 0) align = 1;
  if (align > kMaxAlign || (align & (align - 1)) != 0) return nullptr;
  ub8 off = fit(arena->last_vxlmrtms_dlub, size, align);
  if (off == UINT64_MAX) {
    ub8 unit = size > arena->unit_size_vxlmrtms_dlub ? size : arena->unit_size_vxlmrtms_dlub;
    // Room for the alignment padding; refuse sizes whose sum would wrap.
    if (unit > UINT64_MAX - align - sizeof(vxlmrtms_dlub_unit_t)) return nullptr;
    unit += align;
    auto *u =
        static_cast<vxlmrtms_dlub_unit_t *>(vxlmrtm_malloc(sizeof(vxlmrtms_dlub_unit_t) + unit));
    if (u == nullptr) return nullptr;
    u->prev_vxlmrtms_dlub_unit = arena->last_vxlmrtms_dlub;
    u->size_vxlmrtms_dlub_unit = unit;
    u->used_vxlmrtms_dlub_unit = 0;
    arena->last_vxlmrtms_dlub = u;
    off = fit(u, size, align);
  }
  vxlmrtms_dlub_unit_t *u = arena->last_vxlmrtms_dlub;
  u->used_vxlmrtms_dlub_unit = off + size;
  return unit_data(u) + off;
}

void vxlmrtms_dlub_release(vxlmrtms_dlub_t *arena) {
  if (arena == nullptr) return;
  vxlmrtms_dlub_unit_t *u = arena->last_vxlmrtms_dlub;
  while (u != nullptr) {
    vxlmrtms_dlub_unit_t *prev = u->prev_vxlmrtms_dlub_unit;
    vxlmrtm_free(u);
    u = prev;
  }
  vxlmrtm_free(arena);
}

void vxlmrtms_dlub_init(vxlmrtms_dlub_t *meta_mem, vxlodlma_t *ma) {
  ma->alloc_vxlodlma = vxlmrtms_dlub_alloc;
  ma->free_vxlodlma = vxlmrtms_dlub_free;
  ma->heapfree_vxlodlma = vxlmrtms_dlub_heapfree;
  ma->destroy_vxlodlma = vxlmrtms_dlub_destroy;
  ma->args_vxlodlma = meta_mem;
}

vxlocot_ret_t vxlmrtms_dlub_alloc(void **buf, size_t size, vxlodlma_args_t args,
                                  boolean is_vb_alloc) {
  void *p = is_vb_alloc
                ? vxlmrtm_malloc(size)
                : vxlmrtms_dlub_alloc_aligned(static_cast<vxlmrtms_dlub_t *>(args), size, 8);
  *buf = p;
  return p == nullptr ? FNOMEM_VXLOCOT_RET : OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtms_dlub_alloc_relation(void **buf, size_t size, vxlodlma_args_t args,
                                           boolean is_vb_alloc) {
  if (is_vb_alloc) {
    void *p = vxlmrtm_frame_heap_alloc(VXLMRTM_FRAME_HEAP_RELATION, size);
    if (p != nullptr) {
      *buf = p;
      return OK_VXLOCOT_RET;
    }
  }
  return vxlmrtms_dlub_alloc(buf, size, args, is_vb_alloc);
}

vxlocot_ret_t vxlmrtms_dlub_free(void *, vxlodlma_args_t) {
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmrtms_dlub_heapfree(void *buf, vxlodlma_args_t) {
  vxlmrtm_free(buf);
  return OK_VXLOCOT_RET;
}

void vxlmrtms_dlub_destroy(vxlodlma_args_t args) {
  vxlmrtms_dlub_release(static_cast<vxlmrtms_dlub_t *>(args));
}

// vxlodlma: the allocator interface handed to code that builds encoding
// stacks, chunks, vectors and operator state, so that the same building
// code works on the common heap, a per-chunk arena or a query's allocator.
//
// The record is a plain value: copies share the implementation's state
// through args_vxlodlma. Header-only: the value types below the runtime and
// the column store above it share it.
// Thread rules are those of the implementation behind the record.
#pragma once

#include <cstddef>

#include "base/base_types.h"

typedef void *vxlodlma_args_t;

// is_vb: the block is a value buffer of a column vector, which an
// implementation may serve from another pool than metadata.
typedef vxlocot_ret_t (*vxlodlma_alloc_fp)(void **buf, size_t size, vxlodlma_args_t args,
                                           boolean is_vb);
typedef vxlocot_ret_t (*vxlodlma_free_fp)(void *buf, vxlodlma_args_t args);
typedef void (*vxlodlma_destroy_fp)(vxlodlma_args_t args);

typedef struct vxlodlma {
  vxlodlma_alloc_fp alloc_vxlodlma;
  vxlodlma_free_fp free_vxlodlma;
  // Gives a value buffer back to the heap it came from; may be NULL, in which
  // case callers give value buffers back through free_vxlodlma.
  vxlodlma_free_fp heapfree_vxlodlma;
  vxlodlma_destroy_fp destroy_vxlodlma;  // may be NULL: nothing to release
  vxlodlma_args_t args_vxlodlma;
} vxlodlma_t;

// OK_VXLOCOT_RET, or FNOMEM_VXLOCOT_RET when the block cannot be had.
inline vxlocot_ret_t vxlodlma_alloc(void **buf, size_t size, vxlodlma_t *args, boolean is_vb) {
  return args->alloc_vxlodlma(buf, size, args->args_vxlodlma, is_vb);
}

inline vxlocot_ret_t vxlodlma_free(void *buf, vxlodlma_t *args) {
  return args->free_vxlodlma(buf, args->args_vxlodlma);
}

// Without a heapfree function nothing is called and FUNKNOWN_VXLOCOT_RET
// tells the caller that the block is still its to give back.
inline vxlocot_ret_t vxlodlma_heapfree(void *buf, vxlodlma_t *args) {
  if (args->heapfree_vxlodlma == nullptr) return FUNKNOWN_VXLOCOT_RET;
  return args->heapfree_vxlodlma(buf, args->args_vxlodlma);
}

// Always OK, whatever the implementation does; an interface without a
// destroy function (the common heap's) has nothing to release.
inline vxlocot_ret_t vxlodlma_destroy(vxlodlma_t *args) {
  if (args->destroy_vxlodlma != nullptr) args->destroy_vxlodlma(args->args_vxlodlma);
  return OK_VXLOCOT_RET;
}

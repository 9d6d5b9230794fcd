// The data layer's growing metadata arena and the allocator interface over
// it that chunk builders and deserializers hand to chunk-building code.
//
// An arena serves every request from its newest unit when that unit still
// holds the request at its alignment, otherwise from a new unit of
// max(unit size, request) bytes (plus the alignment) taken from the node
// heap. Blocks are never freed singly; destroying the arena frees every unit
// and the arena record. Unlike the scratch allocators, a unit that cannot be
// had is reported (NULL, FNOMEM_VXLOCOT_RET), never a process stop: the sizes
// asked for may come from received packets.
//
// Threads: an arena belongs to the chunk it holds the metadata of; it is
// filled on one core and, once the chunk is published, only read. Nothing
// locks.
#pragma once

#include "base/allocator_interface.h"
#include "base/base_types.h"

struct vxlmrtms_dlub_unit;

typedef struct vxlmrtms_dlub {
  ub4 unit_size_vxlmrtms_dlub;                    // bytes of a regular unit
  struct vxlmrtms_dlub_unit *last_vxlmrtms_dlub;  // newest unit, NULL before the first
} vxlmrtms_dlub_t;

// FNOMEM_VXLOCOT_RET (and *arena NULL) when the record cannot be allocated.
// No unit is taken before the first request.
vxlocot_ret_t vxlmrtms_dlub_create(vxlmrtms_dlub_t **arena, ub4 unit_size);
// A block of size bytes at alignment align (a power of two, at most 4096),
// or NULL when a new unit cannot be had; the arena is then unchanged.
void *vxlmrtms_dlub_alloc_aligned(vxlmrtms_dlub_t *arena, vxlocot_size_t size, ub4 align);
// Frees every unit and the record; NULL is accepted.
void vxlmrtms_dlub_release(vxlmrtms_dlub_t *arena);

// Fills ma over meta_mem: alloc serves metadata (is_vb FALSE) from the arena,
// 8-byte aligned, and value buffers from the node heap; both report
// FNOMEM_VXLOCOT_RET when memory runs out. free does nothing (arena blocks go
// with the arena); heapfree gives a value buffer back to the heap; destroy
// releases the arena.
void vxlmrtms_dlub_init(vxlmrtms_dlub_t *meta_mem, vxlodlma_t *ma);
vxlocot_ret_t vxlmrtms_dlub_alloc(void **buf, size_t size, vxlodlma_args_t args,
                                  boolean is_vb_alloc);
// As vxlmrtms_dlub_alloc, with value buffers from the relation frame heap (base/frame_heap.h)
// where it serves their size, from the node heap otherwise; heapfree gives back either.
vxlocot_ret_t vxlmrtms_dlub_alloc_relation(void **buf, size_t size, vxlodlma_args_t args,
                                           boolean is_vb_alloc);
vxlocot_ret_t vxlmrtms_dlub_free(void *buf, vxlodlma_args_t args);
vxlocot_ret_t vxlmrtms_dlub_heapfree(void *buf, vxlodlma_args_t args);
void vxlmrtms_dlub_destroy(vxlodlma_args_t args);

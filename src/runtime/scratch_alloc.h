// Scratch allocators: bump allocation over a region, freed wholesale.
//
// A bounded allocator hands out memory from one caller-owned region and ends
// the process (out-of-memory panic) when a request does not fit. An unbounded
// allocator chains bounded units from the node heap and only ever allocates
// from its last unit. Both are reached through the same six operation slots,
// so callers do not know which kind they hold. Not thread-safe: an allocator
// belongs to the actor or task that created it and is used on one core.
#pragma once

#include "base/base_types.h"
#include "base/memory.h"
#include "util/list.h"

struct vxloutjs_object;

typedef enum vxlmrtms_reset_type { VXLMRTMS_RESET_TYPE_START = 0 } vxlmrtms_reset_type_t;

typedef struct vxlmrtms_stats {
  ub4 total_size_vxlmrtms_stats_t;
  ub4 used_size_vxlmrtms_stats_t;
  ub4 n_allocs_vxlmrtms_stats_t;
  ub4 wastage_vxlmrtms_stats_t;
} vxlmrtms_stats_t;

typedef struct vxlmrtms_snapshot {
  vxloutl_node_t list_vxlmrtms_snapshot_t;
  ub4 offset_vxlmrtms_snapshot_t;
} vxlmrtms_snapshot_t;

struct vxlmrtms;
typedef void *(*vxlmrtms_alloc_aligned_fp)(struct vxlmrtms *allocator, const ub4 size,
                                           const ub1 align, const char *tag);
typedef void (*vxlmrtms_reset_fp)(struct vxlmrtms *allocator, vxlmrtms_reset_type_t type);
typedef void (*vxlmrtms_snapshot_fp)(struct vxlmrtms *allocator);
typedef void (*vxlmrtms_publish_fp)(struct vxlmrtms *allocator);
typedef void (*vxlmrtms_update_fp)(struct vxlmrtms *allocator, void *ptr, ub4 len);
typedef vxlmrtms_stats_t *(*vxlmrtms_get_stats_fp)(struct vxlmrtms *allocator);

typedef struct vxlmrtms {
  void *base_addr_vxlmrtms_t;
  ub4 size_vxlmrtms_t;
  ub4 offset_vxlmrtms_t;
  ub4 start_offset_vxlmrtms_t;
  ub4 n_allocs_vxlmrtms_t;
  ub4 wastage_vxlmrtms_t;
  boolean is_dmem_vxlmrtms_t;
  vxloutl_t snapshot_list_vxlmrtms_t;
  vxlmrtms_alloc_aligned_fp alloc_aligned_vxlmrtms_t;
  vxlmrtms_reset_fp reset_vxlmrtms_t;
  vxlmrtms_snapshot_fp snapshot_vxlmrtms_t;
  vxlmrtms_publish_fp publish_vxlmrtms_t;
  vxlmrtms_update_fp update_vxlmrtms_t;
  vxlmrtms_get_stats_fp get_stats_vxlmrtms_t;
  vxloutl_node_t list_vxlmrtms_t;
} vxlmrtms_t;

typedef struct vxlmrtms_ub {
  vxlmrtms_t base_vxlmrtms_ub_t;  // size field: the unit size
  vxloutl_t units_vxlmrtms_ub_t;  // bounded units, oldest first
} vxlmrtms_ub_t;

// The creates give *allocator null (logged) when the heap has no room for the allocator's own
// record. An unbounded allocator that cannot get a new unit stops the process (out-of-memory
// panic), as a bounded one does when a request does not fit.
void vxlmrtms_bounded_create(vxlmrtms_t **allocator, void *base_addr, ub4 size, ub4 start_offset);
void vxlmrtms_bounded_destroy(vxlmrtms_t *allocator);
void vxlmrtms_ub_create(vxlmrtms_ub_t **allocator, ub4 size);
void vxlmrtms_ub_destroy(vxlmrtms_ub_t *allocator);
void vxlmrtms_create(vxlmrtms_t **allocator, void *base_addr, ub4 size, ub4 start_offset);
void vxlmrtms_destroy(vxlmrtms_t *allocator);

// Requires: alignment >= 1. Alignment need not be a power of two.
void *vxlmrtms_alloc(vxlmrtms_t *alloc, vxlocot_size_t size, ub1 alignment, const char *tag);

// The slot implementations, named for the out-of-memory and assertion lines.
void *vxlmrtms_alloc_aligned(vxlmrtms_t *allocator, const ub4 size, const ub1 align,
                             const char *tag);
void vxlmrtms_reset(vxlmrtms_t *allocator, vxlmrtms_reset_type_t type);
void vxlmrtms_snapshot(vxlmrtms_t *allocator);
void vxlmrtms_publisher(vxlmrtms_t *allocator);
void vxlmrtms_updater(vxlmrtms_t *allocator, void *ptr, ub4 len);
vxlmrtms_stats_t *vxlmrtms_get_stats_impl(vxlmrtms_t *allocator);
void *vxlmrtms_ub_alloc_aligned(vxlmrtms_t *allocator, const ub4 size, const ub1 align,
                                const char *tag);
void vxlmrtms_ub_reset(vxlmrtms_t *allocator, vxlmrtms_reset_type_t type);
void vxlmrtms_ub_snapshot(vxlmrtms_t *allocator);
void vxlmrtms_ub_publisher(vxlmrtms_t *allocator);
void vxlmrtms_ub_updater(vxlmrtms_t *allocator, void *ptr, ub4 len);
vxlmrtms_stats_t *vxlmrtms_ub_get_stats_impl(vxlmrtms_t *allocator);

#define vxlmrtms_reset_to_start(salloc) \
  (salloc)->reset_vxlmrtms_t((salloc), VXLMRTMS_RESET_TYPE_START)
#define vxlmrtms_create_snapshot(salloc) (salloc)->snapshot_vxlmrtms_t(salloc)
#define vxlmrtms_publish(salloc) (salloc)->publish_vxlmrtms_t(salloc)
#define vxlmrtms_update(salloc, ptr, len) (salloc)->update_vxlmrtms_t((salloc), (ptr), (len))
#define vxlmrtms_get_stats(salloc) (salloc)->get_stats_vxlmrtms_t(salloc)
#define vxlmrtms_get_base_addr(salloc) ((salloc)->base_addr_vxlmrtms_t)
#define vxlmrtms_get_size(salloc) ((salloc)->size_vxlmrtms_t)
#define vxlmrtms_get_start_offset(salloc) ((salloc)->start_offset_vxlmrtms_t)
#define vxlmrtms_get_current_offset(salloc) ((salloc)->offset_vxlmrtms_t)
#define vxlmrtms_get_snapshots(salloc) (&(salloc)->snapshot_list_vxlmrtms_t)
#define vxlmrtms_get_free_mem(salloc) ((salloc)->size_vxlmrtms_t - (salloc)->offset_vxlmrtms_t)
#define vxlmrtms_set_current_offset(salloc, new_off) ((salloc)->offset_vxlmrtms_t = (new_off))
#define vxlmrtms_add_offset(salloc, to_add) ((salloc)->offset_vxlmrtms_t += (to_add))
#define VXLMRTMS_UB_MAX(a, b) ((a) > (b) ? (a) : (b))

void vxlmrtms_stats_create(vxlmrtms_stats_t **stats);
void vxlmrtms_stats_destroy(vxlmrtms_stats_t *stats);
// {"total_size", "used", "n_allocs", "wastage"}: the object from the common
// allocator, its members from ma.
struct vxloutjs_object *vxlmrtms_stats_get_json(vxlmrtms_stats_t *stats, vxloutma_t *ma);

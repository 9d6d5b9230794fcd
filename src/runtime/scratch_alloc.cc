#include "runtime/scratch_alloc.h"

#include <cstddef>
#include <cstdint>

#include "base/assertions.h"
#include "base/logging.h"
#include "runtime/panic.h"
#include "runtime/platform.h"
#include "util/json_builder.h"

namespace {

void set_slots(vxlmrtms_t *a, vxlmrtms_alloc_aligned_fp alloc, vxlmrtms_reset_fp reset,
               vxlmrtms_snapshot_fp snapshot, vxlmrtms_publish_fp publish,
               vxlmrtms_update_fp update, vxlmrtms_get_stats_fp stats) {
  a->alloc_aligned_vxlmrtms_t = alloc;
  a->reset_vxlmrtms_t = reset;
  a->snapshot_vxlmrtms_t = snapshot;
  a->publish_vxlmrtms_t = publish;
  a->update_vxlmrtms_t = update;
  a->get_stats_vxlmrtms_t = stats;
}

void init_fields(vxlmrtms_t *a, void *base_addr, ub4 size, ub4 start_offset) {
  a->base_addr_vxlmrtms_t = base_addr;
  a->size_vxlmrtms_t = size;
  a->offset_vxlmrtms_t = start_offset;
  a->start_offset_vxlmrtms_t = start_offset;
  a->n_allocs_vxlmrtms_t = 0;
  a->wastage_vxlmrtms_t = 0;
  a->is_dmem_vxlmrtms_t = FALSE;
  vxloutl_create(&a->snapshot_list_vxlmrtms_t, sizeof(vxlmrtms_snapshot_t),
                 offsetof(vxlmrtms_snapshot_t, list_vxlmrtms_snapshot_t));
  a->list_vxlmrtms_t.prev_vxloutl_node = nullptr;
  a->list_vxlmrtms_t.next_vxloutl_node = nullptr;
}

// A create that finds no heap for the allocator's own record: logged; the caller gets null.
void no_record(const char *kind, ub4 size) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
              "Out of memory - no record for a %s allocator of %u bytes", kind, size);
}

vxlmrtms_ub_t *as_ub(vxlmrtms_t *a) {
  return reinterpret_cast<vxlmrtms_ub_t *>(a);
}

void free_unit(vxlmrtms_ub_t *ub, vxlmrtms_t *unit) {
  vxloutl_remove(&ub->units_vxlmrtms_ub_t, unit);
  vxlmrtm_free(unit->base_addr_vxlmrtms_t);
  vxlmrtms_bounded_destroy(unit);
}

void free_all_units(vxlmrtms_ub_t *ub) {
  while (void *unit = vxloutl_head(&ub->units_vxlmrtms_ub_t))
    free_unit(ub, static_cast<vxlmrtms_t *>(unit));
}

}  // namespace

// ---- Bounded ----

void vxlmrtms_bounded_create(vxlmrtms_t **allocator, void *base_addr, ub4 size, ub4 start_offset) {
  auto *a = static_cast<vxlmrtms_t *>(vxlmrtm_malloc(sizeof(vxlmrtms_t)));
  if (a == nullptr) {
    no_record("bounded", size);
    *allocator = nullptr;
    return;
  }
  init_fields(a, base_addr, size, start_offset);
  a->is_dmem_vxlmrtms_t = vxlmrtm_is_dmem_address(base_addr);
  set_slots(a, vxlmrtms_alloc_aligned, vxlmrtms_reset, vxlmrtms_snapshot, vxlmrtms_publisher,
            vxlmrtms_updater, vxlmrtms_get_stats_impl);
  *allocator = a;
}

void vxlmrtms_bounded_destroy(vxlmrtms_t *allocator) {
  vxlmrtms_reset(allocator, VXLMRTMS_RESET_TYPE_START);  // frees the snapshot records
  vxloutl_destroy(&allocator->snapshot_list_vxlmrtms_t);
  vxlmrtm_free(allocator);
}

void *vxlmrtms_alloc_aligned(vxlmrtms_t *allocator, const ub4 size, const ub1 align,
                             const char *tag) {
  ub1 *address = static_cast<ub1 *>(allocator->base_addr_vxlmrtms_t) + allocator->offset_vxlmrtms_t;
  ub8 pad = 0;
  if (align != 1) {
    // The whole address: alignments that are not powers of two (24) would
    // come out wrong from its low 32 bits alone.
    pad = reinterpret_cast<uintptr_t>(address) % align;
    if (pad != 0) pad = align - pad;
  }
  // In 64 bits, so that a huge request cannot wrap past the bound check.
  ub8 end = static_cast<ub8>(allocator->offset_vxlmrtms_t) + size + pad;
  if (end > allocator->size_vxlmrtms_t) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "Out of memory - Allocator: %p, Originally requested: %d at an offset of %d "
                "[total=%d], tag: %s",
                static_cast<void *>(allocator), size, allocator->offset_vxlmrtms_t,
                allocator->size_vxlmrtms_t, tag != nullptr ? tag : "n/a");
    VXLGRTER_PANIC(VXLGRTER_CODE_OUTOFMEM);
  }
  allocator->offset_vxlmrtms_t = static_cast<ub4>(end);
  allocator->n_allocs_vxlmrtms_t += 1;
  allocator->wastage_vxlmrtms_t += static_cast<ub4>(pad);
  return address + pad;
}

void vxlmrtms_reset(vxlmrtms_t *allocator, vxlmrtms_reset_type_t type) {
  if (type != VXLMRTMS_RESET_TYPE_START) return;
  allocator->offset_vxlmrtms_t = allocator->start_offset_vxlmrtms_t;
  vxloutl_t *snaps = &allocator->snapshot_list_vxlmrtms_t;
  while (void *s = vxloutl_head(snaps)) {
    vxloutl_remove(snaps, s);
    vxlmrtm_free(s);
  }
}

void vxlmrtms_snapshot(vxlmrtms_t *allocator) {
  auto *s = static_cast<vxlmrtms_snapshot_t *>(vxlmrtm_malloc(sizeof(vxlmrtms_snapshot_t)));
  s->offset_vxlmrtms_snapshot_t = allocator->offset_vxlmrtms_t;
  vxloutl_insert_tail(&allocator->snapshot_list_vxlmrtms_t, s);
}

// Publishing and updating move data between DMEM and DRAM on the real
// hardware; plain memory needs neither.
void vxlmrtms_publisher(vxlmrtms_t *) {}
void vxlmrtms_updater(vxlmrtms_t *, void *, ub4) {}

vxlmrtms_stats_t *vxlmrtms_get_stats_impl(vxlmrtms_t *allocator) {
  vxlmrtms_stats_t *stats;
  vxlmrtms_stats_create(&stats);
  stats->total_size_vxlmrtms_stats_t = allocator->size_vxlmrtms_t;
  stats->used_size_vxlmrtms_stats_t = allocator->offset_vxlmrtms_t;
  stats->n_allocs_vxlmrtms_stats_t = allocator->n_allocs_vxlmrtms_t;
  stats->wastage_vxlmrtms_stats_t = allocator->wastage_vxlmrtms_t;
  return stats;
}

// ---- Unbounded ----

void vxlmrtms_ub_create(vxlmrtms_ub_t **allocator, ub4 size) {
  auto *ub = static_cast<vxlmrtms_ub_t *>(vxlmrtm_malloc(sizeof(vxlmrtms_ub_t)));
  if (ub == nullptr) {
    no_record("unbounded", size);
    *allocator = nullptr;
    return;
  }
  vxlmrtms_t *a = &ub->base_vxlmrtms_ub_t;
  init_fields(a, nullptr, size, 0);
  set_slots(a, vxlmrtms_ub_alloc_aligned, vxlmrtms_ub_reset, vxlmrtms_ub_snapshot,
            vxlmrtms_ub_publisher, vxlmrtms_ub_updater, vxlmrtms_ub_get_stats_impl);
  vxloutl_create(&ub->units_vxlmrtms_ub_t, sizeof(vxlmrtms_t),
                 offsetof(vxlmrtms_t, list_vxlmrtms_t));
  *allocator = ub;
}

void vxlmrtms_ub_destroy(vxlmrtms_ub_t *allocator) {
  free_all_units(allocator);
  vxlmrtm_free(allocator);
}

void vxlmrtms_create(vxlmrtms_t **allocator, void *base_addr, ub4 size, ub4 start_offset) {
  vxlmrtms_ub_t *ub;
  vxlmrtms_ub_create(&ub, size);
  if (ub == nullptr) {
    *allocator = nullptr;
    return;
  }
  // Recorded for the accessor macros only; units come from the node heap.
  ub->base_vxlmrtms_ub_t.base_addr_vxlmrtms_t = base_addr;
  ub->base_vxlmrtms_ub_t.offset_vxlmrtms_t = start_offset;
  ub->base_vxlmrtms_ub_t.start_offset_vxlmrtms_t = start_offset;
  *allocator = &ub->base_vxlmrtms_ub_t;
}

void vxlmrtms_destroy(vxlmrtms_t *allocator) {
  vxlmrtms_ub_destroy(as_ub(allocator));
}

void *vxlmrtms_ub_alloc_aligned(vxlmrtms_t *allocator, const ub4 size, const ub1 align,
                                const char *tag) {
  vxlmrtms_ub_t *ub = as_ub(allocator);
  ub8 need = static_cast<ub8>(size) + align;
  auto *last = static_cast<vxlmrtms_t *>(vxloutl_tail(&ub->units_vxlmrtms_ub_t));
  if (last == nullptr || vxlmrtms_get_free_mem(last) < need) {
    ub8 unit_size =
        VXLMRTMS_UB_MAX(static_cast<ub8>(allocator->size_vxlmrtms_t), static_cast<ub8>(size));
    if (unit_size < need) unit_size += align;
    if (unit_size > UINT32_MAX) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                  "Out of memory - Allocator: %p, Originally requested: %d at an offset of %d "
                  "[total=%d], tag: %s",
                  static_cast<void *>(allocator), size, 0, allocator->size_vxlmrtms_t,
                  tag != nullptr ? tag : "n/a");
      VXLGRTER_PANIC(VXLGRTER_CODE_OUTOFMEM);
    }
    void *region = vxlmrtm_malloc(unit_size);
    if (region != nullptr) vxlmrtms_bounded_create(&last, region, static_cast<ub4>(unit_size), 0);
    if (region == nullptr || last == nullptr) {
      // Callers take the memory as given, as from a bounded allocator: no unit is its
      // out-of-memory stop.
      if (region != nullptr) vxlmrtm_free(region);
      vxlglog_log(
          VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
          "Out of memory - Allocator: %p, no unit of %llu bytes for a request of %d, tag: %s",
          static_cast<void *>(allocator), static_cast<unsigned long long>(unit_size), size,
          tag != nullptr ? tag : "n/a");
      VXLGRTER_PANIC(VXLGRTER_CODE_OUTOFMEM);
    }
    vxloutl_insert_tail(&ub->units_vxlmrtms_ub_t, last);
  }
  return last->alloc_aligned_vxlmrtms_t(last, size, align, tag);
}

void vxlmrtms_ub_reset(vxlmrtms_t *allocator, vxlmrtms_reset_type_t) {
  vxlmrtms_ub_t *ub = as_ub(allocator);
  void *first = vxloutl_head(&ub->units_vxlmrtms_ub_t);
  // One unit is kept so that a steady workload stops calling the heap.
  if (first != nullptr && vxloutl_next(&ub->units_vxlmrtms_ub_t, first) == nullptr) {
    vxlmrtms_reset_to_start(static_cast<vxlmrtms_t *>(first));
    return;
  }
  free_all_units(ub);
}

void vxlmrtms_ub_publisher(vxlmrtms_t *allocator) {
  vxlmrtms_ub_t *ub = as_ub(allocator);
  for (void *u = vxloutl_head(&ub->units_vxlmrtms_ub_t); u != nullptr;
       u = vxloutl_next(&ub->units_vxlmrtms_ub_t, u))
    vxlmrtms_publish(static_cast<vxlmrtms_t *>(u));
}

void vxlmrtms_ub_snapshot(vxlmrtms_t *) {
  VXL_NOT_IMPLEMENTED();
}
void vxlmrtms_ub_updater(vxlmrtms_t *, void *, ub4) {
  VXL_NOT_IMPLEMENTED();
}
vxlmrtms_stats_t *vxlmrtms_ub_get_stats_impl(vxlmrtms_t *) {
  VXL_NOT_IMPLEMENTED();
}

void *vxlmrtms_alloc(vxlmrtms_t *alloc, vxlocot_size_t size, ub1 alignment, const char *tag) {
  return alloc->alloc_aligned_vxlmrtms_t(alloc, static_cast<ub4>(size), alignment, tag);
}

// ---- Statistics ----

void vxlmrtms_stats_create(vxlmrtms_stats_t **stats) {
  *stats = static_cast<vxlmrtms_stats_t *>(vxlmrtm_calloc(1, sizeof(vxlmrtms_stats_t)));
}

void vxlmrtms_stats_destroy(vxlmrtms_stats_t *stats) {
  vxlmrtm_free(stats);
}

vxloutjs_object_t *vxlmrtms_stats_get_json(vxlmrtms_stats_t *stats, vxloutma_t *ma) {
  vxloutjs_object_t *obj;
  vxloutjs_create_object(&obj, &VXLMRTM_COMMON_CTX);
  vxloutjs_add_number(obj, (sb1 *)"total_size",
                      reinterpret_cast<ub1 *>(&stats->total_size_vxlmrtms_stats_t), 4, ma);
  vxloutjs_add_number(obj, (sb1 *)"used",
                      reinterpret_cast<ub1 *>(&stats->used_size_vxlmrtms_stats_t), 4, ma);
  vxloutjs_add_number(obj, (sb1 *)"n_allocs",
                      reinterpret_cast<ub1 *>(&stats->n_allocs_vxlmrtms_stats_t), 4, ma);
  vxloutjs_add_number(obj, (sb1 *)"wastage",
                      reinterpret_cast<ub1 *>(&stats->wastage_vxlmrtms_stats_t), 4, ma);
  return obj;
}

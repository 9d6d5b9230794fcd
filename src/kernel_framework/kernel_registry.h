// The kernel registry: for each of the node's 148 kernel families, a lookup table from axis
// values to the kernel function, built by the boot module "Primitive Framework".
//
// Threads: worker 0 builds every table during the boot walk, before any worker schedules, and
// tears them down after every worker has left its loop. In between the registry is read-only,
// and lookups and kernel calls may run on every worker at once without locks.
//
// Invariants: a member is NULL before its family is built, after it is destroyed, and for as
// long as the family is not written (its row in kernel_framework/kernel_families.h is PENDING). The
// registry owns every family record, axis list and kernel array (node heap); kernels are static
// code. How a family is described and built: kernel_framework/kernel_family.h.
#pragma once

#include <cstddef>

#include "base/base_types.h"
#include "kernel_framework/kernel_families.h"
#include "runtime/bootstrap.h"

// The family record types (vxlmpr_<family>_ctx_t) are defined by their families.
#define VXLMPR_DECLARE_RECORD(name, state) typedef struct vxlmpr_##name##_ctx vxlmpr_##name##_ctx_t;
VXLMPR_FAMILY_LIST(VXLMPR_DECLARE_RECORD)
#undef VXLMPR_DECLARE_RECORD

// The registry record: one member per family, in list order.
typedef struct vxlmpr_ctx {
#define VXLMPR_DECLARE_MEMBER(name, state) vxlmpr_##name##_ctx_t *vxlmpr_##name##_ctx;
  VXLMPR_FAMILY_LIST(VXLMPR_DECLARE_MEMBER)
#undef VXLMPR_DECLARE_MEMBER
} vxlmpr_ctx_t;

static_assert(sizeof(vxlmpr_ctx_t) == VXLMPR_FAMILY_COUNT * sizeof(void *));

// Every family's initialiser and destructor, named after it. Only written families define
// them; the registry calls those whose row is BUILT.
#define VXLMPR_DECLARE_ENTRY_POINTS(name, state)      \
  void vxlmpr_##name##_fp_init(vxlmpr_ctx_t *pr_ctx); \
  void vxlmpr_##name##_fp_destroy(vxlmpr_ctx_t *pr_ctx);
VXLMPR_FAMILY_LIST(VXLMPR_DECLARE_ENTRY_POINTS)
#undef VXLMPR_DECLARE_ENTRY_POINTS

// A family's position in the list (and its member's position in the registry).
typedef enum vxlmpr_family_id : ub4 {
#define VXLMPR_DECLARE_ID(name, state) VXLMPR_FID_##name,
  VXLMPR_FAMILY_LIST(VXLMPR_DECLARE_ID)
#undef VXLMPR_DECLARE_ID
      VXLMPR_FID_COUNT
} vxlmpr_family_id;

static_assert(VXLMPR_FID_COUNT == VXLMPR_FAMILY_COUNT);

// A kernel whose function type the caller knows: cast it back before calling.
typedef void (*vxlmpr_any_fp)(void);
typedef void (*vxlmpr_family_init_fp)(vxlmpr_ctx_t *pr_ctx);
typedef void (*vxlmpr_family_destroy_fp)(vxlmpr_ctx_t *pr_ctx);
// Untyped lookup of one family: values[i] is the value of axis i, n its number of axes.
typedef vxlmpr_any_fp (*vxlmpr_family_find_fp)(const vxlmpr_ctx_t *pr_ctx, const ub4 *values,
                                               ub4 n);

// One row of the family walk. init, destroy and find are NULL while the family is PENDING.
typedef struct vxlmpr_family_entry {
  const char *name_vxlmpr_family_entry;  // "vxlmpr_<family>"
  vxlmpr_family_init_fp init_vxlmpr_family_entry;
  vxlmpr_family_destroy_fp destroy_vxlmpr_family_entry;
  vxlmpr_family_find_fp find_vxlmpr_family_entry;
  size_t member_vxlmpr_family_entry;  // offset of the family's member in vxlmpr_ctx_t
} vxlmpr_family_entry_t;

// The registry of the running node (module context PR), NULL when the module is not up.
void vxlmpr_get_ctx(vxlmpr_ctx_t **ctx);

// The walks and the start-up over a family table: the node's own (vxlmpr_families, built from
// every family) is kernels/registry/kernel_registry_module.h's; tests hand in tables of their own.
vxlocot_ret_t vxlmpr_init_families(vxlmpr_ctx_t *pr_ctx, const vxlmpr_family_entry_t *families,
                                   ub4 n);
void vxlmpr_destroy_families(vxlmpr_ctx_t *pr_ctx, const vxlmpr_family_entry_t *families, ub4 n);
rt_error_t vxlmpr_module_startup_families(void **ctx, const vxlmpr_family_entry_t *families, ub4 n);

// The node's kernel registry: the walk over every family of kernel_families.h, whose kernels
// live in this library and the one below, and the boot module "Primitive Framework" that
// builds it.
#pragma once

#include "kernel_framework/kernel_registry.h"

// The walk, one row per family in member order.
extern const vxlmpr_family_entry_t vxlmpr_families[VXLMPR_FAMILY_COUNT];

// ---- Boot module (id PR) ----

// Allocates the registry, builds every written family's table and stores the registry in *ctx.
// When memory runs out it logs, frees what it built, leaves *ctx NULL and returns
// RT_ERR_MEM_ALLOCATION, which fails the boot walk.
rt_error_t vxlmpr_module_startup(void **ctx, vxlgrtb_params_t *params);
// Destroys every table and frees the registry; accepts NULL.
rt_error_t vxlmpr_module_shutdown(void *ctx);
extern vxlgrtb_module_t vxlmpr_module;

// Builds the tables of every written family in member order. A family whose initialiser leaves
// its member NULL ran out of memory: everything built is destroyed again and FNOMEM_VXLOCOT_RET
// returned.
vxlocot_ret_t vxlmpr_init(vxlmpr_ctx_t *pr_ctx);
// Destroys the tables in the same member order (not reversed); every member is NULL after.
void vxlmpr_destroy(vxlmpr_ctx_t *pr_ctx);

// Untyped lookup for code that must run before the family it calls is written, or that holds
// only a family id: NULL when the family is not written or not built, when n is not its number
// of axes, or when a value is not in its axis list. Typed code calls <family>_fp_get.
vxlmpr_any_fp vxlmpr_family_find(const vxlmpr_ctx_t *pr_ctx, vxlmpr_family_id id, const ub4 *values,
                                 ub4 n);

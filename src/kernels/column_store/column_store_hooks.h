// The kernels the column store orders transaction tables with, handed down
// to it: the column store sits below the kernel families and reaches them
// only through these hooks.
#pragma once

#include "kernel_framework/kernel_registry.h"

// Installs the hooks over the registry pr_ctx (which must outlive them).
void vxlmpr_colstore_hooks_install(const vxlmpr_ctx_t *pr_ctx);
// Removes them (before the registry goes away).
void vxlmpr_colstore_hooks_remove();

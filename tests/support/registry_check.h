// Checks of a built kernel registry shared by the registry's tests and the node's boot tests.
#pragma once

#include "kernels/registry/kernel_registry_module.h"

namespace vxltest {

// After start-up exactly the written families (those with an initialiser) have tables.
inline bool OnlyWrittenFamiliesBuilt(const vxlmpr_ctx_t *pr) {
  const void *const *members = reinterpret_cast<const void *const *>(pr);
  for (ub4 i = 0; i < VXLMPR_FAMILY_COUNT; ++i) {
    const bool written = vxlmpr_families[i].init_vxlmpr_family_entry != nullptr;
    if ((members[i] != nullptr) != written) return false;
  }
  return true;
}

}  // namespace vxltest

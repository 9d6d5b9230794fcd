// What the decimal expression and division kernel tests share: the kernel registry built once
// per test, a column over a buffer, and the sweep that calls every entry of a table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alloc_counter.h"
#include "kernels/kernel_registry_module.h"

namespace vxltest {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vxlmpr_init_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT), OK_VXLOCOT_RET);
  }
  void TearDown() override { vxlmpr_destroy_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT); }
  vxlmpr_ctx_t reg_{};
};

inline vxlmqx_col_t Col(void *data) {
  vxlmqx_col_t c{};
  c.data_vxlmqx_col = static_cast<ub1 *>(data);
  return c;
}

// Calls each of the n kernels on a tile of 65 rows (a word and one) whose operands are columns
// of any type up to 32 bytes (or constants: element 0), every fifth limb of the second operand
// zero, into a result with NULL bits; returns the allocations they made.
template <class Fn>
size_t AllocationsOfEveryEntry(const Fn *kernels, size_t n) {
  constexpr ub4 kRows = 65;
  std::vector<ub1> a(kRows * 32), b(kRows * 32), out(kRows * 32);
  for (ub4 i = 0; i < kRows * 8; ++i) {
    const sb4 v = static_cast<sb4>((i * 2654435761u) % 1000000000u);
    memcpy(a.data() + 4 * i, &v, 4);
    const sb4 w = i % 5 == 0 ? 0 : -v / 3;
    memcpy(b.data() + 4 * i, &w, 4);
  }
  ub1 nulls[16] = {};
  vxlmqx_col_t x = Col(a.data()), y = Col(b.data()), o = Col(out.data());
  o.has_nulls_vxlmqx_col = 1;
  o.nullbitvec_vxlmqx_col = nulls + sizeof nulls;
  size_t allocations = 0;
  for (size_t i = 0; i < n; ++i) {
    const Fn fp = kernels[i];
    allocations += AllocationsDuring([&] { fp(&x, &y, nullptr, &o, kRows); });
  }
  return allocations;
}

}  // namespace vxltest

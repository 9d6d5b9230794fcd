// The list of every row of a tile, in order.
#include "kernel_framework/group_fold_loops.h"

namespace vxlmpr_loop {

namespace {

constexpr std::array<ub2, 65536> IdentityRows() {
  std::array<ub2, 65536> rows{};
  for (ub4 r = 0; r < rows.size(); ++r) rows[r] = static_cast<ub2>(r);
  return rows;
}

}  // namespace

// Built by the compiler.
alignas(64) constinit const std::array<ub2, 65536> kIdentityRows = IdentityRows();

}  // namespace vxlmpr_loop

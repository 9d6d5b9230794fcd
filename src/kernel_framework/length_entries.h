// Length and offset entries of variable-length columns: 1, 2, 4 or 8 bytes, named by their
// position 0 .. 3 on a kernel family's width axis.
#pragma once

#include <array>
#include <type_traits>

#include "base/base_types.h"

namespace vxlmpr_fw {

// The C type of a length or offset entry of 1, 2, 4 or 8 bytes by its position 0 .. 3.
template <ub4 kPosition>
using EntryType = std::conditional_t<
    kPosition == 0, ub1,
    std::conditional_t<kPosition == 1, ub2, std::conditional_t<kPosition == 2, ub4, ub8>>>;

// The variable-length axis: positions 0 .. 3 for entries of 1, 2, 4, 8 bytes.
inline constexpr std::array<ub4, 4> kWidthAxis{0, 1, 2, 3};

}  // namespace vxlmpr_fw

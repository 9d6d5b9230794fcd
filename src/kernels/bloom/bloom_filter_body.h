// The row step of the bloom-filter kernels: the bit index of a hash, shared by build and apply.
#pragma once

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/unaligned.h"
#include "kernels/bloom/bloom_filter_kernels.h"

namespace vxlmpr_bf {

struct BitIndex {
  ub4 mask;
  unsigned shift;
  BitIndex(ub4 m, ub1 s) : mask(m), shift(s & 31u) {}
  ub4 operator()(ub4 h) const { return (h & mask) >> shift; }
};

inline ub4 HashOf(const void *hashes, ub4 i) {
  return vxlmpr_mem::Load<ub4>(static_cast<const ub1 *>(hashes) + size_t{i} * 4);
}

inline constexpr std::array<ub4, 1> kHtypes{0};

}  // namespace vxlmpr_bf

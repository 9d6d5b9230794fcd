// Counts heap allocations made by this thread, to show that kernels allocate nothing.
//
// The kernels test program links with --wrap for malloc, calloc, realloc, aligned_alloc,
// posix_memalign and operator new, so every allocation a statically linked object makes on
// this thread passes the counter (the node heap, vxlmrtm_malloc, sits on malloc).
#pragma once

#include <cstddef>

namespace vxltest {

size_t ThreadAllocations();

// After `skip` more malloc or calloc calls of this thread succeed, the next one returns null
// (an allocation failure made real for code under test). NoFailure() takes it back.
void FailAllocationAfter(size_t skip);
void NoFailure();

// Allocations made on this thread while fn runs.
template <class Fn>
size_t AllocationsDuring(Fn &&fn) {
  size_t before = ThreadAllocations();
  fn();
  return ThreadAllocations() - before;
}

}  // namespace vxltest

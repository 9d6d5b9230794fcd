#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local size_t g_allocations = 0;
thread_local bool g_fail = false;
thread_local size_t g_skip = 0;
// Whether this heap call is the one to fail.
bool fails() {
  if (!g_fail) return false;
  if (g_skip > 0) {
    g_skip--;
    return false;
  }
  g_fail = false;
  return true;
}
}  // namespace

size_t vxltest::ThreadAllocations() {
  return g_allocations;
}
void vxltest::FailAllocationAfter(size_t skip) {
  g_skip = skip;
  g_fail = true;
}
void vxltest::NoFailure() {
  g_fail = false;
}

extern "C" {
void *__real_malloc(size_t n);
void *__real_calloc(size_t n, size_t m);
void *__real_realloc(void *p, size_t n);
void *__real_aligned_alloc(size_t a, size_t n);
int __real_posix_memalign(void **p, size_t a, size_t n);
void *__real__Znwm(size_t n);
void *__real__Znam(size_t n);

void *__wrap_malloc(size_t n) {
  g_allocations++;
  if (fails()) return nullptr;
  return __real_malloc(n);
}
void *__wrap_calloc(size_t n, size_t m) {
  g_allocations++;
  if (fails()) return nullptr;
  return __real_calloc(n, m);
}
void *__wrap_realloc(void *p, size_t n) {
  g_allocations++;
  return __real_realloc(p, n);
}
void *__wrap_aligned_alloc(size_t a, size_t n) {
  g_allocations++;
  return __real_aligned_alloc(a, n);
}
int __wrap_posix_memalign(void **p, size_t a, size_t n) {
  g_allocations++;
  return __real_posix_memalign(p, a, n);
}
void *__wrap__Znwm(size_t n) {
  g_allocations++;
  return __real__Znwm(n);
}
void *__wrap__Znam(size_t n) {
  g_allocations++;
  return __real__Znam(n);
}
}

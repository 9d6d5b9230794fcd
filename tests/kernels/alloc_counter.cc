#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local size_t g_allocations = 0;
}  // namespace

size_t vxltest::ThreadAllocations() { return g_allocations; }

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
  return __real_malloc(n);
}
void *__wrap_calloc(size_t n, size_t m) {
  g_allocations++;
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

// Conditions that must never happen end the process with a fixed line on
// standard error, so that a core file and the line identify the broken place.
// Header-only: every library uses the same line.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void vxlmrt_assert_fail(const char *file, int line, const char *func,
                                            const char *cond, const char *what) {
  fprintf(stderr, "%s:%d@%s ERROR: Assertion (%s) failed: %s\n", file, line, func, cond, what);
  fflush(stdout);
  fflush(stderr);
  abort();
}

// "%s:%d@%s ERROR: Assertion (%s) failed: Unreachable code"
#define VXL_UNREACHABLE() \
  vxlmrt_assert_fail(__FILE__, __LINE__, __func__, "FALSE", "Unreachable code")
// "... failed: Not implemented"
#define VXL_NOT_IMPLEMENTED() \
  vxlmrt_assert_fail(__FILE__, __LINE__, __func__, "FALSE", "Not implemented")
#define VXL_ASSERT(cond)                                                                      \
  do {                                                                                        \
    if (!(cond)) vxlmrt_assert_fail(__FILE__, __LINE__, __func__, #cond, "Unreachable code"); \
  } while (0)

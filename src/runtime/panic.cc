#include "runtime/panic.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/assertions.h"
#include "runtime/logging.h"

void vxlmrt_assert_fail(const char *file, int line, const char *func, const char *cond,
                        const char *what) {
  fprintf(stderr, "%s:%d@%s ERROR: Assertion (%s) failed: %s\n", file, line, func, cond, what);
  fflush(stdout);
  fflush(stderr);
  abort();
}

void vxlgrter_panic_handler(vxlgrter_code_t err_code, vxlgrter_exception_t *, const char *file,
                            ub4 line, const char *function) {
  // The log line comes first so that it reaches the log file; the standard
  // output line reaches a console when no log file is open.
  switch (err_code) {
    case VXLGRTER_CODE_SHOULDNOTREACH:
      printf("Should not reach in %s at line %d\n", file, line);
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_ERR_COMP, "Should not reach in %s at line %d", file, line);
      break;
    case VXLGRTER_CODE_ASSERT:
      printf("Assert failed in %s at line %d\n", file, line);
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "Assert failed in %s at line %d", file, line);
      break;
    case VXLGRTER_CODE_UNIMPLEMENTED:
      printf("Unimplemented in %s at line %d\n", file, line);
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_ERR_COMP, "Unimplemented in %s at line %d", file, line);
      break;
    default:
      printf("Exception %d in %s:%s at line %d\n", err_code, file, function, line);
      vxlglog_log(VXLGLOG_WARNING, VXLGLOG_ERR_COMP, "Exception %d in %s:%s at line %d", err_code,
                  file, function, line);
      break;
  }
  fflush(stdout);
  vxlmrter_abort();
}

void vxlmrter_abort() {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_ERR_COMP, "Abort");
  vxlmlog_remote_segment_flush(nullptr);
  abort();
}

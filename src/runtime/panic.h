// Fatal errors: the panic handler prints and logs a line chosen by its code
// and aborts. It may run on any thread.
#pragma once

#include "util/base_types.h"

typedef enum vxlgrter_code {
  VXLGRTER_CODE_UNKNOWN = 0,
  VXLGRTER_CODE_UNIMPLEMENTED = 1,
  VXLGRTER_CODE_SHOULDNOTREACH = 2,
  VXLGRTER_CODE_ASSERT = 3,
  VXLGRTER_CODE_OUTOFDRAM = 4,
  VXLGRTER_CODE_OUTOFMEM = 5,
  VXLGRTER_CODE_ACTORERR = 6,
} vxlgrter_code_t;

#define VXLGRTER_FILE_SIZE 200
#define VXLGRTER_FUNC_SIZE 80

struct vxlgrter_exception;
typedef void (*vxlgrter_exception_print_fp)(struct vxlgrter_exception *exception);

typedef struct vxlgrter_exception {
  vxlgrter_code_t code_vxlgrter_exception;
  char file_vxlgrter_exception[VXLGRTER_FILE_SIZE];
  char func_vxlgrter_exception[VXLGRTER_FUNC_SIZE];
  ub4 line_vxlgrter_exception;
  struct vxlgrter_exception *next_vxlgrter_exception;
  vxlgrter_exception_print_fp print_vxlgrter_exception;
} vxlgrter_exception_t;

[[noreturn]] void vxlgrter_panic_handler(vxlgrter_code_t err_code, vxlgrter_exception_t *exception,
                                         const char *file, ub4 line, const char *function);
[[noreturn]] void vxlmrter_abort();

#define VXLGRTER_PANIC(code) vxlgrter_panic_handler((code), nullptr, __FILE__, __LINE__, __func__)

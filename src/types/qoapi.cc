#include "types/qoapi.h"

#include "hostlib/library.h"

int vxlqoapi_init(const char *program_name) {
  qo_progname = program_name;
  return qo_init() ? 1 : 0;
}

void vxlqoapi_end(int end_flags) {
  qo_end(end_flags);
}

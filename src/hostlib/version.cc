#include "hostlib/version.h"

#include <cstdio>

#include "hostlib/library.h"

const char *const QO_SERVER_VERSION = "8.0.1-vxl";
const char *const QO_COMPILATION_COMMENT = "vxlserver accelerator node";

void print_version() {
  printf("%s  Ver %s for %s on %s (%s)\n", qo_progname != nullptr ? qo_progname : "", QO_SERVER_VERSION,
         "Linux", "x86_64", QO_COMPILATION_COMMENT);
}

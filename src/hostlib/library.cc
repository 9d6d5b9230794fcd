#include "hostlib/library.h"

const char *qo_progname = nullptr;
bool qo_init_done = false;

bool qo_init() {
  qo_init_done = true;
  return false;
}

void qo_end(int) { qo_init_done = false; }

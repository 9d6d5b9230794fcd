#include "control/node_state.h"

#include "base/logging.h"

ub2 vxlcrtnw_gl_domain = 0;
ub2 vxlcrtnw_gl_node = 0;
boolean vxlcrtnw_bootstrap_done = FALSE;

namespace {
ub4 nw_dispatcher_core = 0;
bool shutdown_taken = false;
}  // namespace

ub4 vxlcrt_get_nw_dispatcher_core_id() {
  return nw_dispatcher_core;
}
ub4 vxlcrt_get_nw_pool_core_id() {
  return nw_dispatcher_core;
}
void vxlcrt_set_nw_dispatcher_core_id(ub4 core) {
  nw_dispatcher_core = core;
}

void vxlcrt_note_shutdown() {
  if (!shutdown_taken)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
                "Shut-down taken: connections that end from now on do not stop the node");
  shutdown_taken = true;
}
bool vxlcrt_shutdown_taken() {
  return shutdown_taken;
}
void vxlcrt_clear_shutdown() {
  shutdown_taken = false;
}

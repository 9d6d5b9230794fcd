#include "control/node_state.h"

#include <map>
#include <mutex>
#include <set>

#include "base/logging.h"

ub2 vxlcrtnw_gl_domain = 0;
ub2 vxlcrtnw_gl_node = 0;
boolean vxlcrtnw_bootstrap_done = FALSE;

namespace {
ub4 nw_dispatcher_core = 0;
bool shutdown_taken = false;
// Written on the control thread, read by the query-data actor too.
std::mutex fence_mutex;
std::set<ub4> fenced;  // domain << 16 | node
// The node each connection's hello named, by the connection's serial. Serials only grow: the
// oldest go first once there are more than a node has peers by far.
constexpr size_t kHellosKept = 1024;
std::map<ub8, ub4> hellos;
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

void vxlcrt_note_fenced(ub2 domain, ub2 node) {
  const std::lock_guard<std::mutex> lock(fence_mutex);
  fenced.insert(static_cast<ub4>(domain) << 16 | node);
}
bool vxlcrt_is_fenced(ub2 domain, ub2 node) {
  const std::lock_guard<std::mutex> lock(fence_mutex);
  return fenced.count(static_cast<ub4>(domain) << 16 | node) != 0;
}

void vxlcrt_note_hello(ub8 conn, ub2 domain, ub2 node) {
  const std::lock_guard<std::mutex> lock(fence_mutex);
  hellos[conn] = static_cast<ub4>(domain) << 16 | node;
  if (hellos.size() > kHellosKept) hellos.erase(hellos.begin());
}
bool vxlcrt_conn_fenced(ub8 conn) {
  const std::lock_guard<std::mutex> lock(fence_mutex);
  const auto it = hellos.find(conn);
  return it != hellos.end() && fenced.count(it->second) != 0;
}

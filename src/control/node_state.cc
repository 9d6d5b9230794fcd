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
// The address each node is listed at in the peer list, until a fence-off deletes it: a fenced
// node the cluster manager lists again is a peer again on connections from that address.
std::map<ub4, ub4> listed_at;
// How many fence-offs deleted each node. A connection whose hello came before the node's last one
// is its fenced process's, even once a new process of that node is listed at the same address:
// such a process stops on resuming, and neither its stale rows nor its connections' ends are a
// peer's.
std::map<ub4, ub4> fences;
// The node each connection's hello named and the address it came from, by the connection's
// serial. Serials only grow: the oldest go first once there are more than a node has peers by far.
struct Hello {
  ub4 node;
  ub4 addr;
  ub4 fences;  // the node's fence-offs before its hello
};
constexpr size_t kHellosKept = 1024;
// A connection's mark keeps the low 24 bits of the count.
constexpr ub4 kFencesCompared = 0xFFFFFF;
std::map<ub8, Hello> hellos;

ub4 node_key(ub2 domain, ub2 node) {
  return static_cast<ub4>(domain) << 16 | node;
}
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
  fenced.insert(node_key(domain, node));
  listed_at.erase(node_key(domain, node));
  fences[node_key(domain, node)]++;
}
void vxlcrt_note_listed(ub2 domain, ub2 node, ub4 addr) {
  const std::lock_guard<std::mutex> lock(fence_mutex);
  listed_at[node_key(domain, node)] = addr;
}
bool vxlcrt_is_fenced(ub2 domain, ub2 node) {
  const std::lock_guard<std::mutex> lock(fence_mutex);
  return fenced.count(node_key(domain, node)) != 0;
}

ub4 vxlcrt_note_hello(ub8 conn, ub2 domain, ub2 node, ub4 addr) {
  const std::lock_guard<std::mutex> lock(fence_mutex);
  const auto f = fences.find(node_key(domain, node));
  const ub4 before = f == fences.end() ? 0 : f->second;
  hellos[conn] = {node_key(domain, node), addr, before};
  if (hellos.size() > kHellosKept) hellos.erase(hellos.begin());
  return before;
}
bool vxlcrt_fenced_since(ub2 domain, ub2 node, ub4 fences_before) {
  const std::lock_guard<std::mutex> lock(fence_mutex);
  const auto f = fences.find(node_key(domain, node));
  const ub4 now = f == fences.end() ? 0 : f->second;
  return ((now ^ fences_before) & kFencesCompared) != 0;
}
bool vxlcrt_conn_fenced(ub8 conn) {
  const std::lock_guard<std::mutex> lock(fence_mutex);
  const auto it = hellos.find(conn);
  if (it == hellos.end() || fenced.count(it->second.node) == 0) return false;
  if (fences[it->second.node] != it->second.fences) return true;  // greeted before its fence
  // Listed again since its fence: a peer again on connections from its listed address, as the
  // receive path takes its traffic.
  const auto at = listed_at.find(it->second.node);
  return at == listed_at.end() || at->second != it->second.addr;
}

// The control thread's state its parts read: the node's place in the cluster, the core that
// dispatches the network (the recipient of what the receive path and the cluster-manager link
// hand to the cores), and whether the node has taken a shut-down. Control thread only.
#pragma once

#include "base/base_types.h"

// The node's domain and node id in the cluster, as the join set them.
extern ub2 vxlcrtnw_gl_domain;
extern ub2 vxlcrtnw_gl_node;
// Set once the node has connected to its peers; until then the receive path accepts only
// set-up and flush connections.
extern boolean vxlcrtnw_bootstrap_done;

// The network dispatcher's core, as the cores' start announced it (0 before).
ub4 vxlcrt_get_nw_dispatcher_core_id();
ub4 vxlcrt_get_nw_pool_core_id();
void vxlcrt_set_nw_dispatcher_core_id(ub4 core);

// The node has taken a shut-down: the cluster manager's reached the receive path, or the
// node's own stop request (SHUTDOWNA9) reached the control thread. From then on a connection
// that ends (a peer stopping as this node does) is logged and the stop goes on to its clean
// end, exit status 0.
void vxlcrt_note_shutdown();
bool vxlcrt_shutdown_taken();
// A new start of the control thread: no shut-down taken yet.
void vxlcrt_clear_shutdown();

// Peers the cluster manager deleted by a fence-off. A fenced node that stalled and resumed still
// sends what it had queued; the receive path refuses it by the node its connection's hello named.
void vxlcrt_note_fenced(ub2 domain, ub2 node);
bool vxlcrt_is_fenced(ub2 domain, ub2 node);
// A node the peer list files a connection for, at its address (as the receive path compares
// it): a fenced node listed again counts as fenced no more on connections from there.
void vxlcrt_note_listed(ub2 domain, ub2 node, ub4 addr);
// The node named by the hello on the connection of that serial and the address it came from;
// whether that node is fenced off and either not listed again at that address or greeted this
// node before its fence (FALSE for a connection without hello), the receive path's rule for its
// traffic. The query-data actor drops by it what a fenced node sent for queries this node had
// not started. vxlcrt_note_hello answers the node's fence-offs so far, which
// vxlcrt_fenced_since compares with the count now: a connection greeted before a fence-off of
// its node is the fenced process's for good (counts compared in their low 24 bits).
ub4 vxlcrt_note_hello(ub8 conn, ub2 domain, ub2 node, ub4 addr);
bool vxlcrt_fenced_since(ub2 domain, ub2 node, ub4 fences_before);
bool vxlcrt_conn_fenced(ub8 conn);

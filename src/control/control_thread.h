// The control thread ("A9"): the one thread that owns every socket. It runs
// the TCP transport (listening queue on the data port, send queues to the
// VISK and the peers), the UDP bootstrap socket on the management port and
// the cluster join, and serves the workers' send requests from the control
// mailbox. SIGTERM and SIGINT become the node's own SHUTDOWN message.
//
// Threads: everything here runs on the control thread, except
// vxlcrt_bootstrap/start/terminate (main thread) and vxlcrtc_global_abort
// (any thread).
#pragma once

#include "base/base_types.h"
#include "base/errors.h"
#include "control/fipc.h"
#include "control/node_state.h"
#include "runtime/mailbox.h"
#include "runtime/platform.h"
#include "runtime/query_count.h"
#include "runtime/scheduler.h"

typedef enum vxlclog_actions {
  VXLCLOG_ACTIONS_NOOP = 0,
  VXLCLOG_ACTIONS_FLUSH = 1,
  VXLCLOG_ACTIONS_CONSUME = 2,
  VXLCLOG_ACTIONS_END = 3,
} vxlclog_actions;

typedef struct vxlcrt_options {
  boolean verbose_vxlcrt_options;
  ub2 domain_id_vxlcrt_options;
  ub2 node_id_vxlcrt_options;
  ub2 port_vxlcrt_options;
  ub1 level_vxlcrt_options;
  ub1 role_vxlcrt_options;
  ub2 net_port_vxlcrt_options;
  ub1 ifname_vxlcrt_options[16];
  char dbcore_binary_vxlcrt_options[80];
  char json_dir_vxlcrt_options[4096];
  boolean is_logger_vxlcrt_options;
  vxlclog_actions log_action_vxlcrt_options;
  boolean log_action_vxlcrt_logstdout;
  boolean is_test_vxlcrt_options;
  boolean is_multicore_vxlcrt_options;
} vxlcrt_options_t;

#define VXLCRTMB_MAX_MSG_PER_CALL 64u
#define VXLCRTNW_MB_GET_COUNT 1048576u
#define VXLCRT_TIMEOUT_MAIN 5u
#define VXLCRT_MAX_UNICAST_LEN 0x80000u

extern boolean vxlcrt_is_start;

extern vxlgrtb_core_t vxlcrtc_core_def;
void *vxlcrtc_main(void *args);

rt_error_t vxlcrt_bootstrap(vxlcrt_options_t *options);
// SIGTERM and SIGINT become a shut-down request from here on; one that comes
// before the node is up is served as soon as it is.
void vxlcrt_install_stop_signals();
// Asks the control thread to shut the node down as a stop signal does; it sends the cores the
// SHUTDOWN until they take it. Any thread, and a signal handler.
void vxlcrt_request_stop();
// Pins the thread to the last entry of the core list when bind is set.
rt_error_t vxlcrt_start_control(vxlgrtb_core_t *core_def, const void *args, boolean bind,
                                ub4 *core_list, ub4 core_list_length);
rt_error_t vxlcrt_terminate();
// TRUE when the node stops for a failure: the control thread could not start
// its transport or sockets, or the transport, the cluster manager or a peer
// failed. The node then exits with status 1.
boolean vxlcrt_stopped_on_failure();
// The heap trim's quiet spell: a round that is busy (busy: a request from the cores served) or
// that finds a query alive (vxlcrt_queries_alive) starts it over; a trim is due once it has lasted
// VXLCRT_HEAP_TRIM_QUIET_US, once a spell. A clock starts as {0, true}: nothing to hand back
// before the first busy round.
#define VXLCRT_HEAP_TRIM_QUIET_US (1000ull * 1000ull)
typedef struct vxlcrt_trim_clock {
  ub8 last_busy_us_vxlcrt_trim_clock;
  bool trimmed_vxlcrt_trim_clock;
} vxlcrt_trim_clock_t;
bool vxlcrt_heap_trim_due(vxlcrt_trim_clock_t *clock, ub8 now_us, bool busy);
// The same rule over a quiet spell of quiet_us.
bool vxlcrt_heap_trim_due_after(vxlcrt_trim_clock_t *clock, ub8 now_us, bool busy, ub8 quiet_us);
// The relation heap's free blocks are handed back after a longer quiet spell than the arenas'
// pages: a query's intermediate relations are faulted in again at its next run once they are
// (2 MiB pages the kernel clears), a quarter of a group-by over 100,000 groups at 10 M rows, and
// a host whose queries come a few seconds apart paid that at every run.
#define VXLCRT_RELATION_HEAP_TRIM_QUIET_US (10ull * 1000ull * 1000ull)
// Stops the node for a failure: logs the reason (printf-style) as one ERROR
// line and stops the node as a shut-down does (the cores end their queries and
// loads and free them), with exit status 1; before the cores are up, it raises
// the global abort. Only the first reason is logged. Control thread only.
void vxlcrt_fail_stop(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
rt_error_t vxlcrt_init(vxlcrt_options_t *options);
void vxlcrt_shutdown();
void *vxlcrt_physical_to_virtual_address(void *a);
void *vxlcrt_virtual_to_physical_address(void *a);
void *vxlcrtp_malloc(vxlocot_size_t size);
void vxlcrtp_free(void *p);
void vxlcrtp_startup_dbcores(ub4 cores);

// ---- Control mailbox handlers ----

void vxlcrtmb_register_nw(vxlgrtmb_message_t *m);
void vxlcrtmb_shutdown(vxlgrtmb_message_t *m);
void vxlcrtmb_generic_handler(vxlgrtmb_message_t *m);
void vxlcrtmb_bcast_handler(vxlgrtmb_message_t *m);
void vxlcrtmb_openconn_handler(vxlgrtmb_message_t *m);
void vxlcrtmb_releaseconn_handler(vxlgrtmb_message_t *m);

// ---- Transport hook ----

// Judges a send queue that broke (fipc_sq_fail_cb_t). The cluster manager's
// queue before the join: the join starts over at the next bootstrap datagram.
// The cluster manager's queue after the join, a peer's or the parent's: the
// node stops for a failure (TRUE). Any other queue leads to an endpoint a host
// named for its answers: its destinations are dropped and the node goes on.
boolean vxlcrtnw_sq_failed_cb(fipc_ctx_t *ctx, fipc_sq_t *sq, fipc_ret_t status, void *cookie);

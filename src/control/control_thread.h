// The control thread ("A9"): the one thread that will own every socket.
//
// Until the cluster transport exists this is a small stand-in: it drains the
// control mailbox (the network dispatcher's registration, shut-down
// requests) and turns SIGTERM or SIGINT into the node's own SHUTDOWN message,
// so the node stops the same way a cluster manager would stop it.
#pragma once

#include "runtime/errors.h"
#include "runtime/platform.h"
#include "util/base_types.h"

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

// Raised to end every scheduling loop and the control loop.
extern volatile boolean vxlcrtnw_gl_abort;
boolean vxlcrtc_is_aborted();
// Sets the abort flag and wakes every worker core.
void vxlcrtc_global_abort();

extern vxlgrtb_core_t vxlcrtc_core_def;
void *vxlcrtc_main(void *args);

rt_error_t vxlcrt_bootstrap(vxlcrt_options_t *options);
// SIGTERM and SIGINT become a shut-down request from here on; one that comes
// before the node is up is served as soon as it is.
void vxlcrt_install_stop_signals();
// Pins the thread to the last entry of the core list when bind is set.
rt_error_t vxlcrt_start_control(vxlgrtb_core_t *core_def, const void *args, boolean bind, ub4 *core_list,
                                ub4 core_list_length);
rt_error_t vxlcrt_terminate();
ub4 vxlcrt_get_nw_dispatcher_core_id();

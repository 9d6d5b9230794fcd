// The node's command line: every setting of the process comes from here.
#pragma once

#include "base/base_types.h"
#include "base/node_config.h"

#define VXLPSRV_IFNAME_SIZE 16
#define VXLPSRV_LOG_VERBOSITY_SIZE 1024
#define VXLPSRV_NODE_ID_MISSING 0xFFFFFFFFu
#define VXLPSRV_DEFAULT_PORT 4123
#define VXLPSRV_MAX_CORES 256

#define VXLPSRV_DEFAULT_LOG_VERBOSITY \
  "*|NOTEV4|logfile,*|WARN|logfile,*|ERROR|logfile,*|SYSTEM|logfile"

typedef struct vxlpsrv_options {
  ub8 heap_sz_mb_vxlpsrv_options;
  ub8 nwheap_sz_mb_vxlpsrv_options;
  ub4 num_cores_vxlpsrv_options;
  ub4 node_id_vxlpsrv_options;
  boolean verbose_vxlpsrv_options;
  ub4 domain_id_vxlpsrv_options;
  vxlon_level level_vxlpsrv_options;
  vxlon_role role_vxlpsrv_options;
  ub2 port_vxlpsrv_options;
  ub2 netport_vxlpsrv_options;
  char ifname_vxlpsrv_options[VXLPSRV_IFNAME_SIZE];
  char *json_dir_vxlpsrv_options;
  char *log_output_file_options;
  char *trace_file_options;
  ub1 trace_file_format;  // 0 PRETTY, 1 TPX
  ub4 timer_period_vxlpsrv_options;
  char *log_verbosity_options;  // VXLPSRV_LOG_VERBOSITY_SIZE bytes once set
  char *preload_vxlpsrv_options;
  ub8 rotation_sizelimit_options;  // MiB
  ub8 rotation_timelimit_options;  // minutes
  ub1 log_format;                  // 0 PLAIN, 1 TPX
  char *analytics_cluster_id;
  boolean bind_threads_to_cores_options;
  ub4 *core_ids_options;
  ub4 core_ids_length_options;
  ub4 nw_input_wait_s_vxlpsrv_options;    // seconds; 0: no bound
  ub4 host_stall_wait_s_vxlpsrv_options;  // seconds, 1 to VXLGRT_HOST_STALL_WAIT_MAX_S
  ub4 load_idle_wait_s_vxlpsrv_options;   // seconds; 0: no bound
} vxlpsrv_options;

void vxlpsrv_options_init(vxlpsrv_options *opts);
void vxlpsrv_options_free(vxlpsrv_options *opts);

// Parses the command line into opts and checks it; every error prints its
// message (and the usage text where it belongs) to standard error and ends
// the process with status 1 before any thread exists.
void parse_args(int argc, char **argv, vxlpsrv_options *opts);

[[noreturn]] void usage(const char *progname);

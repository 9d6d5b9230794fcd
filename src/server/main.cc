// vxlserver: the compute node's entry point.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostlib/version.h"
#include "runtime/logging.h"
#include "runtime/node_config.h"
#include "server/options.h"
#include "server/signals.h"
#include "types/qoapi.h"

namespace {

constexpr size_t kMaxConfigText = 4094;  // longest log path or cluster id kept
constexpr size_t kJsonPathSize = 4096;   // JSON directory or file, terminator included

// Runtime options handed to the runtime's bootstrap.
struct vxlmrt_options {
  ub4 num_cores;
  ub4 node_id;
  char json_dir[kJsonPathSize];
  char json_file[kJsonPathSize];
  ub8 json_rotation_sizelimit_options;
  ub8 json_rotation_timelimit_options;
  ub1 json_format;
  const char *analytics_cluster_id;
};

vxlpsrv_options options;
vxlmrt_options rt_options;
vxlon_cfg_t node_cfg;

void log_configuration(const vxlpsrv_options &o) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Configuration");
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Heap Size (MB)    %16llu",
              static_cast<unsigned long long>(o.heap_sz_mb_vxlpsrv_options));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  NW Heap Size (MB) %16llu",
              static_cast<unsigned long long>(o.nwheap_sz_mb_vxlpsrv_options));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  VEXAL Node        %16d", o.node_id_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Number of dbCores %16d", o.num_cores_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Port for OOB      %16u", o.port_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Port for Data     %16u", o.netport_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Timer period      %16u", o.timer_period_vxlpsrv_options);
  if (o.rotation_timelimit_options != 0)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  LOG/TRACE Rotation Period (mins) %16llu",
                static_cast<unsigned long long>(o.rotation_timelimit_options));
  if (o.rotation_sizelimit_options != 0)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  LOG/TRACE Rotation Size (MB) %16llu",
                static_cast<unsigned long long>(o.rotation_sizelimit_options));
}

// Where JSON traces go: a directory, one file, or nowhere.
void choose_trace_destination(const vxlpsrv_options &o, vxlmrt_options *rt) {
  rt->json_dir[0] = '\0';
  rt->json_file[0] = '\0';
  const char *dir = o.json_dir_vxlpsrv_options;
  if (dir != nullptr && strcmp(dir, "/dev/null") != 0) {
    if (strlen(dir) < kJsonPathSize) {
      snprintf(rt->json_dir, kJsonPathSize, "%s", dir);
    } else {
      vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_NO_FORMAT, "  JSON Directory    /tmp/ (default)");
      snprintf(rt->json_dir, kJsonPathSize, "%s", "/tmp/");
    }
  } else if (o.trace_file_options == nullptr) {
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_NO_FORMAT, "  JSON Directory/File is NONE (disable file generation)");
  } else if (strlen(o.trace_file_options) < kJsonPathSize) {
    snprintf(rt->json_file, kJsonPathSize, "%s", o.trace_file_options);
  } else {
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_NO_FORMAT, "  JSON File not valid (disable file generation)");
  }
  rt->json_format = o.trace_file_format;
  rt->analytics_cluster_id = o.analytics_cluster_id;
}

}  // namespace

int main(int argc, char **argv) {
  if (!isatty(STDOUT_FILENO) && setvbuf(stdout, nullptr, _IONBF, 0) != 0) {
    perror("setvbuf failed");
    return 1;
  }
  vxlqoapi_init(argv[0]);
  print_version();

  vxlpsrv_options_init(&options);
  parse_args(argc, argv, &options);

  // Start-up messages are written whatever the -q list says: the list only
  // takes effect when the logger starts.
  vxlglog_enable_all_loggingtargets();
  if (options.verbose_vxlpsrv_options) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "+---------------------------------------------+");
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "|                    VEXAL                    |");
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "+---------------------------------------------+");
  }

  int status = 0;
  char *log_path = nullptr;
  char *cluster_id = nullptr;
  vxlglog_params_t log_params = {};
  log_params.log_verbosity_params = options.log_verbosity_options;
  log_params.log_rotation_sizelimit_params = options.rotation_sizelimit_options;
  log_params.log_rotation_timelimit_params = options.rotation_timelimit_options;
  log_params.log_format = options.log_format;
  if (options.log_output_file_options == nullptr) {
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_NO_FORMAT,
                "  LOG FILE not provided so logs will be output to stderr|stdout (default)");
  } else {
    size_t len = strlen(options.log_output_file_options);
    if (len >= 1 && len <= kMaxConfigText) {
      log_path = strdup(options.log_output_file_options);
      vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_NO_FORMAT, "  LOG FILE %s", log_path);
    } else {
      vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_NO_FORMAT,
                  "  INVALID LOG FILE provided so logs will be output to stderr|stdout (default)");
    }
  }
  log_params.log_output_file_vxlgrtb_params = log_path;
  if (options.analytics_cluster_id != nullptr) {
    size_t len = strlen(options.analytics_cluster_id);
    if (len >= 1 && len <= kMaxConfigText) cluster_id = strdup(options.analytics_cluster_id);
    else vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "  analyticsClusterId is too long.");
  }
  log_params.analytics_cluster_id = cluster_id;

  if (vxlglog_init(nullptr, &log_params) != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "Failed to initialize the logging");
    status = 1;
  } else {
    vxlgrt_config_t heap_cfg = {options.heap_sz_mb_vxlpsrv_options << 20,
                                options.nwheap_sz_mb_vxlpsrv_options << 20};
    vxlgrt_set_config(&heap_cfg);
    if (options.verbose_vxlpsrv_options) log_configuration(options);

    node_cfg.node_id = options.node_id_vxlpsrv_options;
    node_cfg.domain_id = options.domain_id_vxlpsrv_options;
    node_cfg.level = options.level_vxlpsrv_options;
    node_cfg.role = options.role_vxlpsrv_options;
    choose_trace_destination(options, &rt_options);
    vxlserver_trap_signals();

    rt_options.num_cores = options.num_cores_vxlpsrv_options;
    rt_options.node_id = options.node_id_vxlpsrv_options;
    rt_options.json_rotation_sizelimit_options = options.rotation_sizelimit_options;
    rt_options.json_rotation_timelimit_options = options.rotation_timelimit_options;
    // The worker cores and the control plane are not started yet.
  }

  vxlqoapi_end(0);
  vxlglog_fini(nullptr);
  free(log_path);
  free(cluster_id);
  vxlpsrv_options_free(&options);
  return status;
}

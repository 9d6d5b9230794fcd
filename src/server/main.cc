// vxlserver: the compute node's entry point.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/logging.h"
#include "base/node_config.h"
#include "control/control_thread.h"
#include "control/ha_module.h"
#include "hostlib/version.h"
#include "runtime/bootstrap.h"
#include "runtime/timer.h"
#include "server/boot_modules.h"
#include "server/options.h"
#include "server/signals.h"
#include "types/qoapi.h"

namespace {

constexpr size_t kMaxConfigText = 4094;                  // longest log path or cluster id kept
constexpr size_t kJsonPathSize = VXLMRT_JSON_PATH_SIZE;  // terminator included
// Memory a worker's heap keeps once freed. A query's intermediate relations are value buffers
// of tens of kilobytes, freed together when the query ends; with the allocator's default (128
// KiB) each query gave them back to the system and faulted fresh zeroed pages in again, which
// cost a join writing ten million rows about a third of its time.
constexpr int kTrimThreshold = 1 << 30;
// Blocks the allocator takes from its heaps rather than mapping apart. Setting the trim
// threshold fixes the mapping threshold at its default of 128 KiB: every hash table, tile
// space and result buffer above it was mapped and unmapped again per query, faulting in
// zeroed pages each time (a group-by, join or top-k over a thousand rows spent most of its
// time there). 32 MiB is the largest value the allocator takes.
constexpr int kMmapThreshold = 32 << 20;

vxlpsrv_options options;
vxlmrt_options_t rt_options;
vxlgrtb_params_t boot_params;
vxlcrt_options_t control_options;
vxlon_cfg_t node_cfg;

void log_configuration(const vxlpsrv_options &o) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Configuration");
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Heap Size (MB)    %16llu",
              static_cast<unsigned long long>(o.heap_sz_mb_vxlpsrv_options));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  NW Heap Size (MB) %16llu",
              static_cast<unsigned long long>(o.nwheap_sz_mb_vxlpsrv_options));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  VEXAL Node        %16d",
              o.node_id_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Number of dbCores %16d",
              o.num_cores_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Port for OOB      %16u", o.port_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Port for Data     %16u",
              o.netport_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Timer period      %16u",
              o.timer_period_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Network input wait (s) %11u",
              o.nw_input_wait_s_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Host stall wait (s) %14u",
              o.host_stall_wait_s_vxlpsrv_options);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  Load idle wait (s) %15u",
              o.load_idle_wait_s_vxlpsrv_options);
  if (o.rotation_timelimit_options != 0)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  LOG/TRACE Rotation Period (mins) %16llu",
                static_cast<unsigned long long>(o.rotation_timelimit_options));
  if (o.rotation_sizelimit_options != 0)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "  LOG/TRACE Rotation Size (MB) %16llu",
                static_cast<unsigned long long>(o.rotation_sizelimit_options));
}

// Where JSON traces go: a directory, one file, or nowhere.
void choose_trace_destination(const vxlpsrv_options &o, vxlmrt_options_t *rt) {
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
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_NO_FORMAT,
                "  JSON Directory/File is NONE (disable file generation)");
  } else if (strlen(o.trace_file_options) < kJsonPathSize) {
    snprintf(rt->json_file, kJsonPathSize, "%s", o.trace_file_options);
  } else {
    vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_NO_FORMAT,
                "  JSON File not valid (disable file generation)");
  }
  rt->json_format = o.trace_file_format;
  rt->analytics_cluster_id = o.analytics_cluster_id;
}

// Steps from the heap configuration to the end of the worker threads; the
// caller tears down. Returns the exit status.
int run_node() {
  vxlgrt_config_t heap_cfg = {options.heap_sz_mb_vxlpsrv_options << 20,
                              options.nwheap_sz_mb_vxlpsrv_options << 20};
  vxlgrt_set_config(&heap_cfg);
  vxlgrt_set_nw_input_wait_s(options.nw_input_wait_s_vxlpsrv_options);
  vxlgrt_set_host_stall_wait_s(options.host_stall_wait_s_vxlpsrv_options);
  vxlgrt_set_load_idle_wait_s(options.load_idle_wait_s_vxlpsrv_options);
  if (options.verbose_vxlpsrv_options) log_configuration(options);
  boolean bind = options.bind_threads_to_cores_options;
  ub4 *core_list = options.core_ids_options;
  ub4 core_list_length = options.core_ids_length_options;
  vxlmrt_set_num_cores(options.num_cores_vxlpsrv_options);
  vxlmtim_bootstrap(options.timer_period_vxlpsrv_options, bind, core_list, core_list_length);
  vxlmhab_bootstrap(bind, core_list, core_list_length);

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
  vxlpsrv_use_node_modules();
  rt_error_t rc = vxlmrt_bootstrap(&rt_options, &node_cfg);
  if (rc != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "Failed vxlmrt_bootstrap: %d.", rc);
    return 1;
  }

  boot_params.preload_vxlgrtb_params = FALSE;
  boot_params.data_preload_file_vxlgrtb_params = nullptr;
  if (options.preload_vxlpsrv_options != nullptr) {
    boot_params.data_preload_file_vxlgrtb_params = strdup(options.preload_vxlpsrv_options);
    if (boot_params.data_preload_file_vxlgrtb_params == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT,
                  "malloc() failed in allocating memory for boot params\n");
      vxlmrt_terminate();
      return 1;
    }
    boot_params.preload_vxlgrtb_params = TRUE;
  }

  int status = 0;
  rc = vxlmrt_start(&vxlmrtd_core_def, &boot_params, bind, core_list, core_list_length);
  if (rc != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "Failed vxlmrt_start: %d.", rc);
    status = 1;
  } else {
    control_options = {};
    control_options.verbose_vxlcrt_options = options.verbose_vxlpsrv_options;
    control_options.domain_id_vxlcrt_options = static_cast<ub2>(options.domain_id_vxlpsrv_options);
    control_options.node_id_vxlcrt_options = static_cast<ub2>(options.node_id_vxlpsrv_options);
    control_options.port_vxlcrt_options = options.port_vxlpsrv_options;
    control_options.level_vxlcrt_options = static_cast<ub1>(options.level_vxlpsrv_options);
    control_options.role_vxlcrt_options = static_cast<ub1>(options.role_vxlpsrv_options);
    control_options.net_port_vxlcrt_options = options.netport_vxlpsrv_options;
    memcpy(control_options.ifname_vxlcrt_options, options.ifname_vxlpsrv_options,
           VXLPSRV_IFNAME_SIZE);
    control_options.log_action_vxlcrt_options = VXLCLOG_ACTIONS_NOOP;
    rc = vxlcrt_bootstrap(&control_options);
    if (rc != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "Failed vxlcrt_bootstrap: %d.", rc);
      status = 1;
      vxlcrtc_global_abort();  // nothing else would stop the workers
    } else if (vxlcrt_start_control(&vxlcrtc_core_def, &control_options, bind, core_list,
                                    core_list_length) != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "Failed vxlcrt_start_control.");
      status = 1;
      vxlcrtc_global_abort();
    } else if (options.verbose_vxlpsrv_options) {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_NO_FORMAT, "Ready");
    }
  }
  vxlmrt_wait_to_stop();
  if (vxlmrt_boot_failed() || vxlcrt_stopped_on_failure()) status = 1;
  // The workers are gone: whatever the control thread still waits for will
  // not come. It is joined before the thread table it uses is released.
  vxlcrtc_global_abort();
  rc = vxlcrt_terminate();
  if (rc != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "Failed vxlcrt_terminate: %d.", rc);
    status = 1;
  }
  rc = vxlmrt_terminate();
  if (rc != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "Failed vxlmrt_terminate: %d.", rc);
    status = 1;
  }
  free(boot_params.data_preload_file_vxlgrtb_params);
  boot_params.data_preload_file_vxlgrtb_params = nullptr;
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (!isatty(STDOUT_FILENO) && setvbuf(stdout, nullptr, _IONBF, 0) != 0) {
    perror("setvbuf failed");
    return 1;
  }
  // A speed setting only: where the allocator does not take it (a sanitizer's), nothing else
  // changes.
  (void)mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  (void)mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  vxlqoapi_init(argv[0]);
  print_version();

  vxlpsrv_options_init(&options);
  parse_args(argc, argv, &options);
  vxlcrt_install_stop_signals();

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
    if (len >= 1 && len <= kMaxConfigText)
      cluster_id = strdup(options.analytics_cluster_id);
    else
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "  analyticsClusterId is too long.");
  }
  log_params.analytics_cluster_id = cluster_id;

  if (vxlglog_init(nullptr, &log_params) != RT_OK) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "Failed to initialize the logging");
    status = 1;
  } else {
    status = run_node();
  }

  vxlqoapi_end(0);
  vxlglog_fini(nullptr);
  free(log_path);
  free(cluster_id);
  vxlpsrv_options_free(&options);
  return status;
}

#include "server/boot_modules.h"

#include "colstore/actor/data_layer_module.h"
#include "control/ha_module.h"
#include "kernels/registry/kernel_registry_module.h"
#include "qexec/query/query_exec_module.h"
#include "qexec/query/query_stats.h"
#include "runtime/network_services.h"
#include "runtime/timer.h"

// Start-up order is the row order; shut-down runs the rows backwards.
vxlgrtb_module_t vxlmrtb_main_modules_def[] = {
    vxlmrt_module, vxlmrtsc_module, vxlmrtj_module, vxlmrtnw_module, vxlmtim_module,
    vxlmdl_module, vxlmqx_module,   vxlmpr_module,  vxlmha_module,   vxlmdlpl_module,
};
const ub4 vxlmrtb_n_main_modules_def =
    sizeof(vxlmrtb_main_modules_def) / sizeof(vxlmrtb_main_modules_def[0]);

namespace {

rt_error_t prepare_query_stats(const vxlmrt_options_t *opts) {
  vxlmqxs_config_params stats = {opts->json_dir,
                                 opts->json_file,
                                 opts->json_rotation_sizelimit_options,
                                 opts->json_rotation_timelimit_options,
                                 opts->json_format,
                                 opts->analytics_cluster_id};
  return vxlmqxs_stat_init(&stats);
}

}  // namespace

void vxlpsrv_use_node_modules() {
  vxlmrtb_set_main_modules(vxlmrtb_main_modules_def, vxlmrtb_n_main_modules_def,
                           prepare_query_stats, vxlmqxs_stat_fini);
}

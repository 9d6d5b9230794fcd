// Runtime bootstrap and boot modules.
//
// The main thread sets the runtime up; every worker initialises its core,
// worker 0 starts the boot modules in table order, all workers meet at the
// boot barrier and run their schedulers; on the way out worker 0 stops the
// modules in reverse order. The module context table is written only by
// worker 0 during the walks.
#pragma once

#include "base/errors.h"
#include "base/node_config.h"
#include "runtime/platform.h"
#include "runtime/serialized.h"

typedef enum vxgrtb_modules {
  VXLGRTB_MODULE_QX = 0,
  VXLGRTB_MODULE_DL = 1,
  VXLGRTB_MODULE_RT = 2,
  VXLGRTB_MODULE_PR = 3,
  VXLGRTB_MODULE_RTSC = 4,
  VXLGRTB_MODULE_HA = 5,
  VXLGRTB_MODULE_RTJ = 6,
  VXLGRTB_MODULE_RTNW = 7,
  VXLGRTB_MODULE_VPPL = 8,
  VXLGRTB_MODULE_LOG = 9,
  VXLGRTB_MODULE_TIM = 10,
  VXLGRTB_MODULE_DLPL = 11,
  VXLGRTB_MODULE_UNUSED = 12,
  VXLGRTB_MODULE_MAX = 31,
} vxgrtb_modules;

#define VXLGRTB_MODULE_NAME_SIZE 64

typedef rt_error_t (*vxlgrtb_startup_fp)(void **ctx, vxlgrtb_params_t *params);
typedef rt_error_t (*vxlgrtb_shutdown_fp)(void *ctx);

typedef struct vxlgrtb_module {
  vxlgrtb_startup_fp startup_vxlgrtb_module_t;
  vxlgrtb_shutdown_fp shutdown_vxlgrtb_module_t;
  ub4 module_id_vxlgrtb_module_t;
  char module_name_vxlgrtb_module_t[VXLGRTB_MODULE_NAME_SIZE];
} vxlgrtb_module_t;

// Runtime options handed over by the entry point.
#define VXLMRT_JSON_PATH_SIZE 4096
typedef struct vxlmrt_options {
  ub4 num_cores;
  ub4 node_id;
  char json_dir[VXLMRT_JSON_PATH_SIZE];
  char json_file[VXLMRT_JSON_PATH_SIZE];
  ub8 json_rotation_sizelimit_options;
  ub8 json_rotation_timelimit_options;
  ub1 json_format;
  const char *analytics_cluster_id;
} vxlmrt_options_t;

typedef struct vxlmrt_ctx {
  vxlmrtc_barrier_t *global_barrier_vxlmrt_ctx;
} vxlmrt_ctx_t;

// The boot module table: the runtime's own rows until the entry point hands
// over the node's whole table, whose modules live in libraries above this one.
extern vxlgrtb_module_t vxlmrtb_runtime_modules_def[];
extern const ub4 vxlmrtb_n_runtime_modules;
extern vxlgrtb_module_t *vxlmrtb_main_modules;
extern ub4 vxlmrtb_n_main_modules;
extern vxlgrtb_module_t vxlmrt_module;
extern vxlgrtb_module_t vxlmrtsc_module;
extern vxlgrtb_module_t vxlmrtj_module;

// Readies the table's process-wide settings from the options (vxlmrt_bootstrap
// fails with its status), and releases them again in vxlmrt_terminate.
typedef rt_error_t (*vxlmrtb_prepare_fp)(const vxlmrt_options_t *opts);
typedef void (*vxlmrtb_finish_fp)();
// Main thread, before vxlmrt_bootstrap. prepare and finish may be null.
void vxlmrtb_set_main_modules(vxlgrtb_module_t *modules, ub4 n, vxlmrtb_prepare_fp prepare,
                              vxlmrtb_finish_fp finish);
extern vxlgrtb_core_t vxlmrtd_core_def;

// ---- Main thread ----

void vxlmrt_set_num_cores(ub4 n);
ub4 vxlmrt_get_num_cores();
ub4 vxlmrt_get_core_id();
rt_error_t vxlmrt_bootstrap(void *args, vxlon_cfg_t *cfg);
rt_error_t vxlmrt_start(vxlgrtb_core_t *core_def, vxlgrtb_params_t *params, boolean bind,
                        ub4 *core_list, ub4 core_list_length);
rt_error_t vxlmrt_wait_to_stop();
rt_error_t vxlmrt_terminate();
boolean vxlmrt_is_initialized();
boolean vxlmrt_is_boot_completed();
// Whether every boot module started; a failed start-up stops the node.
boolean vxlmrt_boot_failed();

// ---- Module context table ----

void vxlgrtnc_init_module_ctx();
void vxlgrtnc_set_module_ctx(ub4 id, void *ctx);
void *vxlgrtnc_get_module_ctx(ub4 id);
ub4 vxlgrtnc_get_module_ctx_size();

// ---- Actors of modules higher up ----
// A module that modules below it send to (the query command actor, the HA
// heartbeat actor) hands the runtime its actor getter when it starts, so they
// find the actor without calling up. 0 (no actor) until one is set.
typedef ub8 (*vxlgrtnc_actor_fp)();
void vxlgrtnc_set_module_actor(ub4 id, vxlgrtnc_actor_fp get);
ub8 vxlgrtnc_get_module_actor(ub4 id);

// ---- Boot walk ----

rt_error_t vxlmrtb_startup_modules(vxlgrtb_params_t *params);
rt_error_t vxlmrtb_startup_modules_all(vxlgrtb_module_t *boot_sequence, ub4 len,
                                       vxlgrtb_params_t *params);
rt_error_t vxlmrtb_shutdown_modules();
rt_error_t vxlmrtb_shutdown_modules_all(vxlgrtb_module_t *boot_sequence, ub4 len);
// Stops only the first n rows, in reverse (after a failed start-up).
rt_error_t vxlmrtb_shutdown_started_modules(vxlgrtb_module_t *boot_sequence, ub4 n);

// ---- Runtime Services module and the worker body ----

rt_error_t vxlmrt_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmrt_module_shutdown(void *ctx);
vxlmrtc_barrier_t *vxlmrt_get_global_barrier();
void *vxlmrtd_main(void *args);
rt_error_t vxlmrt_init(vxlmrtd_opts_t *opts);
rt_error_t vxlmrt_start_scheduler();
rt_error_t vxlmrt_shutdown();

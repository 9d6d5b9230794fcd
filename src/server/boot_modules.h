// The node's boot module table: every subsystem's module, in start-up order.
// The runtime boots only its own rows until this table is handed to it.
#pragma once

#include "runtime/bootstrap.h"

extern vxlgrtb_module_t vxlmrtb_main_modules_def[];
extern const ub4 vxlmrtb_n_main_modules_def;

// Hands the table to the runtime, with the query-trace settings that
// vxlmrt_bootstrap readies from its options. Main thread, before vxlmrt_bootstrap.
void vxlpsrv_use_node_modules();

// Boot entry points of the high-availability framework (heartbeat actor, HA
// command actor, heartbeat thread), which arrives with the cluster protocol.
#pragma once

#include "runtime/actors.h"
#include "runtime/bootstrap.h"

extern vxlgrtb_module_t vxlmha_module;
rt_error_t vxlmhab_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmhab_module_shutdown(void *ctx);
// Keeps the heartbeat thread's pinning: the second-to-last core-list entry.
void vxlmhab_bootstrap(boolean bind, ub4 *core_list, ub4 core_list_length);
// The HA actor, 0 while there is none.
vxlmrtsa_id_t vxlmha_get_ha_actor();

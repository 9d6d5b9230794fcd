#include "control/ha_module.h"

namespace {

boolean ha_bind = FALSE;
ub4 ha_core = 0xFFFFFFFFu;

}  // namespace

rt_error_t vxlmhab_module_startup(void **ctx, vxlgrtb_params_t *) {
  *ctx = nullptr;
  return RT_OK;
}

rt_error_t vxlmhab_module_shutdown(void *) { return RT_OK; }

vxlgrtb_module_t vxlmha_module = {vxlmhab_module_startup, vxlmhab_module_shutdown, VXLGRTB_MODULE_HA,
                                  "High Availability (HA) Framework"};

void vxlmhab_bootstrap(boolean bind, ub4 *core_list, ub4 core_list_length) {
  ha_bind = bind;
  ha_core = bind && core_list_length >= 2 ? core_list[core_list_length - 2] : 0xFFFFFFFFu;
}

vxlmrtsa_id_t vxlmha_get_ha_actor() { return VXLMRTSA_NULL_ACTOR; }

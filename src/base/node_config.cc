#include "base/node_config.h"

namespace {

vxlgrt_config_t grt_config = {4294967296ull, 3758096384ull};
vxlon_cfg_t *global_cfg = nullptr;
ub4 nw_input_wait_s = VXLGRT_NW_INPUT_WAIT_DEFAULT_S;
ub4 host_stall_wait_s = VXLGRT_HOST_STALL_WAIT_DEFAULT_S;
ub4 load_idle_wait_s = VXLGRT_LOAD_IDLE_WAIT_DEFAULT_S;

}  // namespace

void vxlgrt_set_config(const vxlgrt_config_t *cfg) {
  if (cfg->heap_size_vxlgrt_config != 0)
    grt_config.heap_size_vxlgrt_config = cfg->heap_size_vxlgrt_config;
  if (cfg->nwheap_size_vxlgrt_config != 0)
    grt_config.nwheap_size_vxlgrt_config = cfg->nwheap_size_vxlgrt_config;
}

ub8 vxlgrt_get_heap_size() {
  return grt_config.heap_size_vxlgrt_config;
}
ub8 vxlgrt_get_nw_heap_size() {
  return grt_config.nwheap_size_vxlgrt_config;
}

void vxlgrt_set_nw_input_wait_s(ub4 seconds) {
  nw_input_wait_s = seconds;
}
ub4 vxlgrt_get_nw_input_wait_s() {
  return nw_input_wait_s;
}

void vxlgrt_set_host_stall_wait_s(ub4 seconds) {
  host_stall_wait_s = seconds;
}
ub4 vxlgrt_get_host_stall_wait_s() {
  return host_stall_wait_s;
}

void vxlgrt_set_load_idle_wait_s(ub4 seconds) {
  load_idle_wait_s = seconds;
}
ub4 vxlgrt_get_load_idle_wait_s() {
  return load_idle_wait_s;
}

void vxlmrt_set_global_cfg(vxlon_cfg_t *cfg) {
  global_cfg = cfg;
}
vxlon_cfg_t *vxlmrt_get_global_cfg() {
  return global_cfg;
}
ub4 vxlmrt_get_node_id() {
  return global_cfg->node_id;
}
ub4 vxlmrt_get_domain_id() {
  return global_cfg->domain_id;
}
vxlon_level vxlmrt_get_level() {
  return global_cfg->level;
}
vxlon_role vxlmrt_get_role() {
  return global_cfg->role;
}

// The "Runtime Network Services" boot module: keeps this node's logical
// cluster id and creates the control actor through which workers reach the
// control thread.
#pragma once

#include "runtime/bootstrap.h"

typedef ub2 vxlmrtnw_clid_t;

typedef struct vxlmrtnw_ctx {
  vxlmrtnw_clid_t clid_vxlmrtnw_ctx;
} vxlmrtnw_ctx_t;

extern vxlgrtb_module_t vxlmrtnw_module;
rt_error_t vxlmrtnw_module_startup(void **ctx, vxlgrtb_params_t *params);
rt_error_t vxlmrtnw_module_shutdown(void *ctx);

// Release function of actor messages that carry a received network buffer.
vxlocot_ret_t vxlmrtnw_free_nwpckg(void *pay, void *ctx);
rt_error_t vxlmrtnw_set_clid(vxlmrtnw_clid_t clid);
vxlmrtnw_clid_t vxlmrtnw_get_clid();

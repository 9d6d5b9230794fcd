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

// For a consumer that keeps a received frame for long (a loaded chunk lives in
// its packet), called on the worker core that consumes it: a frame still in the
// receive heap (base/frame_heap.h) is copied to the keep heap, or to the C heap
// when that has no room, and its receive memory given back. The message then
// names the copy at the same offsets, with the same length and release function.
// A message that holds no such frame is left as it is, and so is one whose copy
// finds no memory (the frame then stays where it is; nothing is lost).
struct vxlmrtsa_msg;
void vxlmrtnw_keep_frame(struct vxlmrtsa_msg *msg);
rt_error_t vxlmrtnw_set_clid(vxlmrtnw_clid_t clid);
vxlmrtnw_clid_t vxlmrtnw_get_clid();

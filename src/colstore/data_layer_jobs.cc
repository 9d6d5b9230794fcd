// Data-layer jobs: what every job shares, the completion reports of its actors to the job's
// parent. The jobs themselves are in files of their own (see data_layer_jobs.h).
#include "colstore/data_layer_jobs.h"

#include "base/logging.h"
#include "base/memory.h"

void vxlmdlj_msg_workdone(boolean *job_done, vxlmdlj_ctx_t *jctx) {
  ub4 n = ++*jctx->act_done_vxlmdl_jctx;
  ub4 dop = vxlmrtst_get_dop(jctx->troupe_vxlmdl_jctx);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "size of actors: %d, size of done actors: %d. ",
              static_cast<int>(dop), static_cast<int>(n));
  *job_done = n == dop ? TRUE : FALSE;
}

vxlocot_ret_t vxlmdlj_send_msg_done(vxlmrtsa_id_t self, vxlmdlj_ctx_t *ctx) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, WORKDONE_VXLMDL_MSGT, ctx, nullptr, nullptr);
  return vxlmrtsa_msg_send(self, ctx->parent_vxlmdl_jctx, &m);
}

vxlocot_ret_t vxlmdlj_msg_done_free(void *msg, void *) {
  vxlmrtm_free(msg);
  return OK_VXLOCOT_RET;
}

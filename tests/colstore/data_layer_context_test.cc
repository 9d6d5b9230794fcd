#include "colstore/actor/data_layer_context.h"

#include <gtest/gtest.h>

#include "colstore/actor/data_layer_job_support.h"
#include "colstore/reads/query_metadata.h"
#include "runtime/troupes.h"
#include "support/data_layer_test_support.h"

namespace dltest {
vxltest::Runtime *NodeTest::node_ = nullptr;
}

namespace colstore_data_layer_context_test {

namespace {

using dltest::NodeTest;

TEST(DataLayerContext, PerCoreArraysHaveOneSpareEntryBelow32Cores) {
  const struct { ub4 cores, slots; } cases[] = {{1, 2}, {4, 5}, {31, 32}, {32, 32}, {64, 64}};
  for (const auto &c : cases) EXPECT_EQ(vxlmdl_ctx_nslots(c.cores), c.slots) << c.cores;
}

class DataLayerContextTest : public NodeTest {};

TEST_F(DataLayerContextTest, BootBuildsTheContextWithItsActorsJobsAndEncoding) {
  vxlmdl_ctx *ctx = vxlmdl_ctx_get();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->nslots_vxlmdl_ctx, kCores + 1);
  EXPECT_NE(ctx->rt_vxlmdl_ctx, nullptr);
  EXPECT_EQ(ctx->insert_vxlmdl_ctx, nullptr);
  EXPECT_EQ(VXLMRTSA_ID_GET_TYPE(vxlmdl_ctx_get_dla()), VXLMRTSA_DATA_CMD_HANDLER_ACTOR_TYPE);
  EXPECT_EQ(VXLMRTSA_ID_GET_TYPE(vxlmdl_ctx_get_prmt_act()), VXLMRTSA_DATA_PROMOTE_ACTOR_TYPE);

  // Both jobs: one actor per core, on that core, parented by the data-layer actor.
  const struct {
    vxlmrtst_id_t troupe;
    vxlmdlj_ctx_t *job;
    vxlmdlj_type type;
    ub4 actor_type;
  } jobs[] = {
      {vxlmdl_ctx_get_dlc_troupe(), ctx->dlc_vxlmdl_ctx, DLC_VXLMDLJ_TYPE,
       VXLMRTSA_DATA_CLEANUP_ACTOR_TYPE},
      {vxlmdl_ctx_get_crv_troupe(), &ctx->crv_vxlmdl_ctx->head_vxlmdlj_ctx_crv, CRV_VXLMDLJ_TYPE,
       VXLMRTSA_DATA_CHANGE_RCV_ACTOR_TYPE},
  };
  for (const auto &j : jobs) {
    EXPECT_EQ(j.job->type_vxlmdl_jctx, j.type);
    EXPECT_EQ(j.job->parent_vxlmdl_jctx, vxlmdl_ctx_get_dla());
    EXPECT_EQ(*j.job->act_done_vxlmdl_jctx, 0u);
    ASSERT_EQ(vxlmrtst_get_dop(j.troupe), kCores);
    for (ub4 i = 0; i < kCores; i++) {
      vxlmrtsa_id_t a = 0;
      ASSERT_EQ(vxlmrtst_get_actor(&a, j.troupe, i), OK_VXLOCOT_RET);
      EXPECT_EQ(VXLMRTSA_ID_GET_CORE(a), i);
      EXPECT_EQ(VXLMRTSA_ID_GET_TYPE(a), j.actor_type);
    }
  }

  vxlotp_reh_t *reh = vxlmdl_ctx_get_uurel_reh();
  ASSERT_NE(reh, nullptr);
  ASSERT_EQ(reh->com_nvec_vxlotp_reh, 8);
  EXPECT_EQ(reh->out_nvec_vxlotp_reh, 0);
  const ub4 bytes[] = {8, 8, 8, 4, 4, 2, 8, 8};
  for (ub4 c = 0; c < 8; c++) {
    const vxlotp_ehs *ehs = reh->com_enc_vxlotp_reh[c];
    ASSERT_EQ(ehs->nenc_vxlotp_ehs, 1);
    EXPECT_EQ(ehs->width_vxlotp_ehs, 8 * bytes[c]);
    auto *dsb = reinterpret_cast<const vxlotp_eh_dsb *>(ehs->encs_vxlotp_ehs[0]);
    EXPECT_EQ(dsb->hdr_vxlotp_eh_dsb.type_vxlotp_eh, VXLOTP_ETYPE_DSB);
    EXPECT_FALSE(dsb->hdr_vxlotp_eh_dsb.has_nulls_vxlotp_eh);
    EXPECT_EQ(static_cast<ub4>(dsb->width_vxlotp_eh_dsb), bytes[c]);
    EXPECT_EQ(dsb->exp_vxlotp_eh_dsb, 0);
  }
}

TEST_F(DataLayerContextTest, ArgumentAreaGrowsOnlyWhenTooSmallAndIsPerCore) {
  On(2, [] {
    // Nothing has used core 2's area yet in this node.
    vxlmdl_prealloc_args *rec = &vxlmdl_ctx_get()->prealloc_args_vxlmdl_ctx[2];
    ASSERT_EQ(rec->mem_vxlmdl_prealloc_args, nullptr);
    void *a = vxlmdl_ctx_get_prealloc_args(24);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rec->size_vxlmdl_prealloc_args, 128u);
    EXPECT_EQ(vxlmdl_ctx_get_prealloc_args(128), a);
    void *big = vxlmdl_ctx_get_prealloc_args(200);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, a);
    EXPECT_EQ(rec->size_vxlmdl_prealloc_args, 200u);
    EXPECT_EQ(vxlmdl_ctx_get_prealloc_args(100), big);
    EXPECT_EQ(rec->size_vxlmdl_prealloc_args, 200u);
  });
  On(3, [] {
    void *a = vxlmdl_ctx_get_prealloc_args(24);
    EXPECT_NE(a, vxlmdl_ctx_get()->prealloc_args_vxlmdl_ctx[2].mem_vxlmdl_prealloc_args);
    EXPECT_GE(vxlmdl_ctx_get()->prealloc_args_vxlmdl_ctx[3].size_vxlmdl_prealloc_args, 128u);
  });
}

}  // namespace

}  // namespace colstore_data_layer_context_test

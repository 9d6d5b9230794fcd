#include "colstore/store/relations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "colstore/actor/data_layer_context.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/chunk_store_writer.h"
#include "runtime/platform.h"
#include "support/data_layer_test_support.h"
#include "support/file_capture.h"

namespace colstore_relations_test {

namespace {

using dltest::MakeChunk;
using dltest::NodeTest;

class RelationsTest : public NodeTest {};

TEST_F(RelationsTest, CreationSetsOwnerSchemaAndDefaultGcProperties) {
  On(2, [] {
    vxlodl_rsch rsch = {};
    rsch.pkey_ncols_vxlodl_rsch = 2;
    rsch.pkey_col_ids_vxlodl_rsch[1] = 9;
    const struct {
      const vxlodl_rsch *rsch;
      vxlodl_pool pool;
    } cases[] = {{nullptr, SNAPSHOT_VXLODL_POOL},
                 {&rsch, TRANS_VXLODL_POOL},
                 {nullptr, INTERMEDIATE_VXLODL_POOL},
                 {nullptr, OVERFLOW_VXLODL_POOL}};
    for (const auto &c : cases) {
      SCOPED_TRACE(c.pool);
      vxlmdl_rel *rel = nullptr;
      ASSERT_EQ(vxlmdlq_rel_create(&rel, 11, 3, c.rsch, c.pool), OK_VXLOCOT_RET);
      EXPECT_EQ(vxlmdl_rel_get_oid(rel), 11u);
      EXPECT_EQ(vxlmdl_rel_get_owner(rel), 2u);
      EXPECT_EQ(vxlmdl_rel_get_state(rel), RDY_VXLMDL_RELST);
      EXPECT_NE(vxlmdl_rel_get_qmeta(rel), nullptr);
      EXPECT_EQ(vxlmdl_rel_get_num_parts(rel), 0u);
      EXPECT_EQ(rel->rsch_vxlmdl_rel.pkey_ncols_vxlodl_rsch, c.rsch ? 2 : 0);
      EXPECT_EQ(rel->rsch_vxlmdl_rel.pkey_col_ids_vxlodl_rsch[1], c.rsch ? 9 : 0);
      EXPECT_EQ(vxlmdl_rel_get_refcount(rel), 0xFFFF);
      vxlodl_rel_gc_prop_t gc = vxlmdl_rel_get_gc_prop(rel);
      EXPECT_EQ(gc.config, VXLODL_REL_GC_CONFIG_DISABLE);
      EXPECT_EQ(gc.gran, VXLODL_REL_GC_GRAN_NONE);
      EXPECT_EQ(gc.sched, VXLODL_REL_GC_SCHED_NONE);
      vxlmdlq_rel_destroy(rel);
    }
  });
}

TEST_F(RelationsTest, ARelationMadeOffTheWorkerCoresBelongsToCore0) {
  // The test's own thread is no worker core.
  vxlmdl_rel *rel = nullptr;
  ub4 saved = rt_platform_get_core_id();
  rt_platform_set_core_id(kCores + 1);
  vxlocot_ret_t rc = vxlmdlq_rel_create(&rel, 12, 1, nullptr, SNAPSHOT_VXLODL_POOL);
  rt_platform_set_core_id(saved);
  ASSERT_EQ(rc, OK_VXLOCOT_RET);
  EXPECT_EQ(vxlmdl_rel_get_owner(rel), 0u);
  vxlmdlq_rel_destroy(rel);
}

TEST_F(RelationsTest, PromptChunkGcNeedsEnableChunkAndPrompt) {
  On(1, [] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 13, 1, nullptr, SNAPSHOT_VXLODL_POOL), OK_VXLOCOT_RET);
    EXPECT_FALSE(vxlmdl_rel_is_prompt_cnk_gc_enabled(rel));
    EXPECT_FALSE(vxlmdl_rel_is_gc_enabled(rel));
    const struct {
      ub4 config, gran, sched;
      bool enabled, prompt_cnk;
    } cases[] = {
        {VXLODL_REL_GC_CONFIG_ENABLE, VXLODL_REL_GC_GRAN_CNK, VXLODL_REL_GC_SCHED_PROMPT, true,
         true},
        {VXLODL_REL_GC_CONFIG_ENABLE, VXLODL_REL_GC_GRAN_REL, VXLODL_REL_GC_SCHED_PROMPT, true,
         false},
        {VXLODL_REL_GC_CONFIG_ENABLE, VXLODL_REL_GC_GRAN_CNK, VXLODL_REL_GC_SCHED_ENDOFQUERY, true,
         false},
        {VXLODL_REL_GC_CONFIG_DISABLE, VXLODL_REL_GC_GRAN_CNK, VXLODL_REL_GC_SCHED_PROMPT, false,
         false},
    };
    for (const auto &c : cases) {
      ASSERT_EQ(vxlmdl_rel_set_gc_properties(rel, 0x12345, c.config, c.gran, c.sched),
                OK_VXLOCOT_RET);
      EXPECT_EQ(vxlmdl_rel_is_gc_enabled(rel), c.enabled ? TRUE : FALSE);
      EXPECT_EQ(vxlmdl_rel_is_prompt_cnk_gc_enabled(rel), c.prompt_cnk ? TRUE : FALSE);
      EXPECT_EQ(vxlmdl_rel_get_refcount(rel), 0x2345);  // cut to 16 bits
    }
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(RelationsTest, PartitionIterationGivesMainThenDeltaChunksInArrivalOrder) {
  vxlmdl_part *part = nullptr;
  ASSERT_EQ(vxlmdl_part_create(&part, 4), OK_VXLOCOT_RET);
  std::vector<vxlodl_cnk *> cnks;
  for (ub4 i = 0; i < 3; i++) {
    cnks.push_back(MakeChunk(i, 10 + i));
    ASSERT_EQ(vxlmdl_part_put_cnk(part, cnks.back()), OK_VXLOCOT_RET);
  }
  EXPECT_EQ(part->prvt_vxlmdl_part->nrows_vxlmdl_part_prvt, 33u);
  vxlodl_cnk *main_cnk = MakeChunk(99, 1);
  ASSERT_EQ(vxlmdl_cs_put(vxlmdl_part_get_ms(part), main_cnk), OK_VXLOCOT_RET);

  vxlmdl_part_iter it;
  vxlmdl_part_iter_setup(part, &it);
  std::vector<vxlodl_cnk *> seen;
  vxlodl_cnk *c = nullptr;
  while (vxlmdl_part_iter_next(&it, &c) == OK_VXLOCOT_RET && c != nullptr) seen.push_back(c);
  std::vector<vxlodl_cnk *> want = {main_cnk, cnks[0], cnks[1], cnks[2]};
  EXPECT_EQ(seen, want);
  vxlmdl_part_iter_next(&it, &c);
  EXPECT_EQ(c, nullptr);

  // Merging moves every entry of one store behind another's.
  vxlmdl_cs *other = nullptr;
  ASSERT_EQ(vxlmdl_cs_create(&other), OK_VXLOCOT_RET);
  vxlodl_cnk *moved = MakeChunk(50, 2);
  ASSERT_EQ(vxlmdl_cs_put(other, moved), OK_VXLOCOT_RET);
  vxlmdla_merge_chunk_store(vxlmdl_part_get_ds(part), other);
  EXPECT_EQ(vxlmdlu_list_length(other->cnks_vxlmdl_cs), 0u);
  EXPECT_EQ(vxlmdlu_list_length(vxlmdl_part_get_ds(part)->cnks_vxlmdl_cs), 4u);
  vxlmdl_cs_destroy_base(other);
  vxlmdl_part_destroy(part);
}

TEST_F(RelationsTest, DroppingValueBuffersWaitsForTheLastReference) {
  vxlmdl_cs *cs = nullptr;
  ASSERT_EQ(vxlmdl_cs_create(&cs), OK_VXLOCOT_RET);
  vxlodl_cnk *cnk = MakeChunk(1, 5);
  cnk->refcount_vxlodl_cnk = 2;
  ASSERT_EQ(vxlmdl_cs_put(cs, cnk), OK_VXLOCOT_RET);
  vxlmdl_cs_destroy_vb(cs);
  EXPECT_EQ(cnk->refcount_vxlodl_cnk, 1);
  // The buffers are still there (ASan would report a use after free).
  static_cast<ub1 *>(vxlodl_vec_get_buf(cnk->vecs_vxlodl_cnk[0], 0)->data_vxlodl_vb)[0] = 1;
  vxlmdl_cs_destroy_vb(cs);
  EXPECT_EQ(cnk->refcount_vxlodl_cnk, 0);
  vxlmdl_cs_destroy_vb(cs);  // no reference left: nothing more is freed
  EXPECT_EQ(cnk->refcount_vxlodl_cnk, 0);
  // A store destroyer of intermediates frees only the metadata of such a chunk.
  vxlmdl_cs_destroy_inter_meta(cs);
}

TEST_F(RelationsTest, RelationTableKeepsTheFirstOfAnOidAndHandsRelationsBack) {
  On(0, [] {
    vxlmdl_rt *rt = nullptr;
    ASSERT_EQ(vxlmdl_rt_create(&rt), OK_VXLOCOT_RET);
    vxlmdl_rel *a = nullptr, *b = nullptr, *other = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&a, 7, 1, nullptr, SNAPSHOT_VXLODL_POOL), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdlq_rel_create(&b, 7, 1, nullptr, SNAPSHOT_VXLODL_POOL), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdlq_rel_create(&other, 8, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdl_rt_put_rel(rt, a), OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdl_rt_put_rel(rt, b), EEXISTS_VXLOCOT_RET);
    EXPECT_EQ(vxlmdl_rt_put_rel(rt, other), OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdl_rt_get_rel(rt, 7), a);
    EXPECT_EQ(vxlmdl_rt_get_rel(rt, 9), nullptr);
    EXPECT_EQ(vxlmdl_rt_rm_rel(rt, 7), a);
    EXPECT_EQ(vxlmdl_rt_get_rel(rt, 7), nullptr);
    EXPECT_EQ(vxlmdl_rt_rm_rel(rt, 7), nullptr);
    EXPECT_EQ(vxlmdl_rt_put_rel(rt, b), OK_VXLOCOT_RET);  // the oid is free again
    vxlmdlq_rel_destroy(a);
    vxlmdl_rt_destroy(rt, vxlmdlq_rel_destroy);  // destroys b and other
  });
}

TEST_F(RelationsTest, PrintingARelationWithOneEmptyPartition) {
  On(1, [] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 7, 1, nullptr, SNAPSHOT_VXLODL_POOL), OK_VXLOCOT_RET);
    vxlmdl_part *part = nullptr;
    ASSERT_EQ(vxlmdl_cswriter_get_or_create_partition(rel, 0, &part), OK_VXLOCOT_RET);
    EXPECT_EQ(vxltest::CapturePrinted(
                  [&](FILE *f) { EXPECT_EQ(vxlmdl_rel_print(f, rel), OK_VXLOCOT_RET); }),
              "Printing Relation\nOID: 7\n\nPrinting Partition: 0\n\n");
    vxlmdlq_rel_destroy(rel);
  });
}

}  // namespace

}  // namespace colstore_relations_test

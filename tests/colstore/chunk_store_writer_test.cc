#include "colstore/store/chunk_store_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>
#include <vector>

#include "colstore/actor/data_layer_context.h"
#include "colstore/reads/query_metadata.h"
#include "support/data_layer_test_support.h"

namespace colstore_chunk_store_writer_test {

namespace {

using dltest::MakeChunk;
using dltest::NodeTest;

class ChunkStoreWriterTest : public NodeTest {};

// The chunks of partition pid through a chunk-store iterator, in store order.
std::vector<vxlodl_cnk *> ChunksOf(vxlmdl_rel *rel, vxlocot_pid_t pid) {
  std::vector<vxlodl_cnk *> out;
  vxlmdl_cswriter_iter_t *it = nullptr;
  EXPECT_EQ(vxlmdl_cswriter_iter_create(rel, pid, &it), OK_VXLOCOT_RET);
  if (it == nullptr) return out;
  vxlodl_cnk *c = nullptr;
  while (vxlmdl_cswriter_get_next_cnk(it, &c) == OK_VXLOCOT_RET && c != nullptr) out.push_back(c);
  vxlmdl_cswriter_iter_destroy(it);
  return out;
}

TEST_F(ChunkStoreWriterTest, AppendsFromEveryCoreLandOnceAndInEachCoresOrder) {
  constexpr ub4 kPerCore = 60, kParts = 3;
  vxlmdl_rel *rel = nullptr;
  On(1, [&] {
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 21, 4, nullptr, SNAPSHOT_VXLODL_POOL), OK_VXLOCOT_RET);
  });
  ASSERT_NE(rel, nullptr);
  std::vector<std::thread> writers;
  for (ub4 core = 0; core < kCores; core++) {
    writers.emplace_back([&, core] {
      On(core, [&, core] {
        for (ub4 i = 0; i < kPerCore; i++) {
          vxlodl_cnk *cnk = MakeChunk(core * 1000 + i, 1 + i % 5);
          ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, i % kParts, cnk), OK_VXLOCOT_RET);
        }
      });
    });
  }
  for (auto &t : writers) t.join();

  On(2, [&] {
    EXPECT_EQ(vxlmdl_rel_get_num_parts(rel), kParts);
    std::set<vxlocot_cid_t> seen;
    for (vxlocot_pid_t pid = 0; pid < kParts; pid++) {
      std::map<ub4, ub4> next_of_core;  // chunk index each core must show next
      ub4 rows = 0;
      for (vxlodl_cnk *c : ChunksOf(rel, pid)) {
        ub4 core = c->cid_vxlodl_cnk / 1000, i = c->cid_vxlodl_cnk % 1000;
        EXPECT_TRUE(seen.insert(c->cid_vxlodl_cnk).second) << "twice: " << c->cid_vxlodl_cnk;
        EXPECT_EQ(i % kParts, pid);
        EXPECT_GE(i, next_of_core[core]) << "out of order on core " << core;
        next_of_core[core] = i + 1;
        rows += c->nrow_vxlodl_cnk;
        // Published: readers find the stacks, column starts and width.
        ASSERT_NE(c->ehs_vxlodl_cnk, nullptr);
        EXPECT_EQ(c->ehs_vxlodl_cnk[0], c->vecs_vxlodl_cnk[0]->estack_vxlodl_vec);
        EXPECT_EQ(c->col_start_vxlodl_cnk[0],
                  vxlodl_vec_get_buf(c->vecs_vxlodl_cnk[0], 0)->data_vxlodl_vb);
        EXPECT_EQ(c->max_width_vxlodl_cnk, 64u);
        EXPECT_EQ(c->refcount_vxlodl_cnk, 0xFFFF);
      }
      vxlmdl_part *part = nullptr;
      ASSERT_EQ(vxlmdl_cswriter_get_partition(rel, pid, &part), OK_VXLOCOT_RET);
      EXPECT_EQ(part->prvt_vxlmdl_part->nrows_vxlmdl_part_prvt, rows);
      EXPECT_EQ(part->ownerid_vxlmdl_part, 1u);
      EXPECT_EQ(vxlmdlu_list_length(vxlmdl_part_get_ms(part)->cnks_vxlmdl_cs), 0u);
    }
    EXPECT_EQ(seen.size(), kCores * kPerCore);

    // Every partition once through the serialized relation iterator.
    vxlmdl_rel_iter *it = nullptr;
    ASSERT_EQ(vxlmdlc_rel_iter_create(rel, &it), OK_VXLOCOT_RET);
    std::set<vxlocot_pid_t> pids;
    vxlmdl_part *p = nullptr;
    while (vxlmdlc_rel_iter_next(it, &p) == OK_VXLOCOT_RET && p != nullptr)
      pids.insert(p->pid_vxlmdl_part);
    vxlmdl_cswriter_rel_iter_destroy(it);
    EXPECT_EQ(pids, (std::set<vxlocot_pid_t>{0, 1, 2}));
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(ChunkStoreWriterTest, OnlyTheFirstOfTwoCoresGivesUpItsSparePartition) {
  vxlmdl_rel *rel = nullptr;
  On(0, [&] {
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 22, 2, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
  });
  vxlmdl_part *spare2 = nullptr;
  On(2, [&] {
    ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, 9, MakeChunk(1, 3)), OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdl_ctx_get_prepart(2)->part_vxlmdl_prepart, nullptr);
    EXPECT_EQ(vxlmdl_ctx_get_prepart(2)->bkt_vxlmdl_prepart, nullptr);
    ASSERT_EQ(vxlmdl_cswriter_get_partition(rel, 9, &spare2), OK_VXLOCOT_RET);
  });
  On(3, [&] {
    ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, 9, MakeChunk(2, 4)), OK_VXLOCOT_RET);
    vxlmdl_prepart *kept = vxlmdl_ctx_get_prepart(3);
    EXPECT_NE(kept->part_vxlmdl_prepart, nullptr);
    EXPECT_NE(kept->part_vxlmdl_prepart, spare2);
    EXPECT_NE(kept->bkt_vxlmdl_prepart, nullptr);
  });
  On(0, [&] {
    EXPECT_EQ(vxlmdl_rel_get_num_parts(rel), 1u);
    std::vector<vxlodl_cnk *> cnks = ChunksOf(rel, 9);
    ASSERT_EQ(cnks.size(), 2u);
    EXPECT_EQ(cnks[0]->cid_vxlodl_cnk, 1u);
    EXPECT_EQ(cnks[1]->cid_vxlodl_cnk, 2u);
    EXPECT_EQ(spare2->pid_vxlmdl_part, 9u);
    EXPECT_EQ(spare2->prvt_vxlmdl_part->nrows_vxlmdl_part_prvt, 7u);
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(ChunkStoreWriterTest, InsertingAPresentPartitionIdIsRefused) {
  On(1, [] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 23, 2, nullptr, SNAPSHOT_VXLODL_POOL), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdl_rel_set_gc_properties(rel, 3, 0, 0, 0), OK_VXLOCOT_RET);
    vxlmdl_part *first = nullptr, *dup = nullptr;
    ASSERT_EQ(vxlmdl_part_create(&first, 5), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdl_part_put_cnk(first, MakeChunk(1, 2)), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdl_cswriter_insert_partition(rel, first), OK_VXLOCOT_RET);
    EXPECT_EQ(first->ownerid_vxlmdl_part, 1u);
    EXPECT_EQ(first->refcount_vxlmdl_part, 3);
    EXPECT_NE(first->vxlmdlc_part_append_cnk_int, nullptr);
    EXPECT_EQ(ChunksOf(rel, 5).at(0)->refcount_vxlodl_cnk, 3);
    EXPECT_NE(ChunksOf(rel, 5).at(0)->ehs_vxlodl_cnk, nullptr);

    ASSERT_EQ(vxlmdl_part_create(&dup, 5), OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdl_cswriter_insert_partition(rel, dup), EEXISTS_VXLOCOT_RET);
    EXPECT_EQ(vxlmdl_rel_get_num_parts(rel), 1u);
    vxlmdl_part *found = nullptr;
    ASSERT_EQ(vxlmdl_cswriter_get_partition(rel, 5, &found), OK_VXLOCOT_RET);
    EXPECT_EQ(found, first);
    vxlmdl_part_destroy(dup);

    // Get-or-create finds the present one and creates an absent one.
    vxlmdl_part *got = nullptr;
    ASSERT_EQ(vxlmdl_cswriter_get_or_create_partition(rel, 5, &got), OK_VXLOCOT_RET);
    EXPECT_EQ(got, first);
    ASSERT_EQ(vxlmdl_cswriter_get_or_create_partition(rel, 6, &got), OK_VXLOCOT_RET);
    EXPECT_EQ(got->pid_vxlmdl_part, 6u);
    EXPECT_EQ(vxlmdl_rel_get_num_parts(rel), 2u);

    vxlmdl_cswriter_iter_t *it = reinterpret_cast<vxlmdl_cswriter_iter_t *>(1);
    EXPECT_EQ(vxlmdl_cswriter_iter_create(rel, 77, &it), ENEXIST_VXLOCOT_RET);
    EXPECT_EQ(it, nullptr);
    EXPECT_EQ(vxlmdl_cswriter_get_partition(rel, 77, &found), ENEXIST_VXLOCOT_RET);
    EXPECT_EQ(found, nullptr);
    vxlmdlq_rel_destroy(rel);
  });
}

TEST_F(ChunkStoreWriterTest, OverflowRelationsTakeWholePartitionsInListOrder) {
  On(3, [] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 24, 1, nullptr, OVERFLOW_VXLODL_POOL), OK_VXLOCOT_RET);
    // The refused chunk stays the caller's.
    vxlodl_cnk *refused = MakeChunk(1, 1);
    EXPECT_EQ(vxlmdl_cswriter_append_cnk(rel, 0, refused), ENEXIST_VXLOCOT_RET);
    vxlmdl_cs_cnk_free(refused);
    std::vector<vxlmdl_part *> parts;
    for (vxlocot_pid_t pid : {4, 2, 4}) {  // a list keeps even equal ids
      vxlmdl_part *p = nullptr;
      ASSERT_EQ(vxlmdl_part_create(&p, pid), OK_VXLOCOT_RET);
      ASSERT_EQ(vxlmdl_cswriter_insert_partition(rel, p), OK_VXLOCOT_RET);
      parts.push_back(p);
    }
    ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, 2, MakeChunk(7, 1)), OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdlu_list_length(vxlmdl_part_get_ds(parts[1])->cnks_vxlmdl_cs), 1u);
    EXPECT_EQ(vxlmdl_rel_get_num_parts(rel), 3u);
    vxlmdl_rel_iter *it = nullptr;
    ASSERT_EQ(vxlmdl_cswriter_rel_iter_create(rel, &it), OK_VXLOCOT_RET);
    std::vector<vxlmdl_part *> seen;
    vxlmdl_part *p = nullptr;
    while (vxlmdl_rel_iter_next(it, &p) == OK_VXLOCOT_RET && p != nullptr) seen.push_back(p);
    vxlmdl_cswriter_rel_iter_destroy(it);
    EXPECT_EQ(seen, parts);
    vxlmdlq_rel_destroy(rel);
  });
}

// Each layer fills its own part of a relation: the relation its iterator and
// store destroyer, the writer its three slots, the query side the metadata. A
// relation without the writer's slots is refused by the writer, not called
// through a NULL slot.
TEST_F(ChunkStoreWriterTest, EachLayerFillsItsOwnSlotsOfARelation) {
  using append_fp = vxlmdl_rel_append_cnk_fp;
  using next_fp = vxlmdl_get_next_cnk_fp;
  const struct {
    vxlodl_pool pool;
    vxlmdl_rel_insert_partition_fp insert;
    vxlmdl_rel_iter_setup_fp iter_setup;
    append_fp append;
    next_fp next;
    vxlmdl_cs_destroy_fp destroy;
  } cases[] = {
      {SNAPSHOT_VXLODL_POOL, vxlmdl_cswriter_pt_insert_partition,
       vxlmdl_cswriter_rel_hash_iter_setup_sync, vxlmdlc_rel_append_cnk_base,
       vxlmdl_cswriter_get_next_cnk_base, vxlmdl_cs_destroy_base},
      {TRANS_VXLODL_POOL, vxlmdl_cswriter_pt_insert_partition,
       vxlmdl_cswriter_rel_hash_iter_setup_sync, vxlmdlc_rel_append_cnk_base,
       vxlmdl_cswriter_get_next_cnk_base, vxlmdl_cs_destroy_base},
      {TRANS_META_VXLODL_POOL, vxlmdl_cswriter_pt_insert_partition,
       vxlmdl_cswriter_rel_hash_iter_setup_sync, vxlmdlc_rel_append_cnk_base,
       vxlmdl_cswriter_get_next_cnk_base, vxlmdl_cs_destroy_base},
      {INTERMEDIATE_VXLODL_POOL, vxlmdl_cswriter_pt_insert_partition,
       vxlmdl_cswriter_rel_hash_iter_setup_sync, vxlmdlc_rel_append_cnk_inter,
       vxlmdl_cswriter_get_next_cnk_inter, vxlmdl_cs_destroy_inter_meta},
      {OVERFLOW_VXLODL_POOL, vxlmdl_cswriter_pl_insert_partition,
       vxlmdl_cswriter_rel_list_iter_setup_sync, vxlmdlc_rel_append_cnk_inter,
       vxlmdl_cswriter_get_next_cnk_inter, vxlmdl_cs_destroy_inter},
  };
  On(1, [&] {
    for (const auto &c : cases) {
      SCOPED_TRACE(c.pool);
      vxlmdl_rel *plain = nullptr;
      ASSERT_EQ(vxlmdl_rel_create(&plain, 31, 2, nullptr, c.pool), OK_VXLOCOT_RET);
      EXPECT_EQ(plain->vxlmdl_cswriter_rel_iter_setup_int, c.iter_setup);
      EXPECT_EQ(plain->vxlmdl_cs_destroy_int, c.destroy);
      EXPECT_EQ(plain->vxlmdl_cswriter_insert_partition_int, nullptr);
      EXPECT_EQ(plain->vxlmdl_cswriter_append_cnk_int, nullptr);
      EXPECT_EQ(plain->vxlmdl_cswriter_get_next_cnk_int, nullptr);
      EXPECT_EQ(vxlmdl_rel_get_qmeta(plain), nullptr);
      vxlodl_cnk *refused = MakeChunk(1, 1);
      EXPECT_EQ(vxlmdl_cswriter_append_cnk(plain, 0, refused), FUNKNOWN_VXLOCOT_RET);
      vxlmdl_cs_cnk_free(refused);
      vxlmdl_part *part = nullptr;
      ASSERT_EQ(vxlmdl_part_create(&part, 0), OK_VXLOCOT_RET);
      EXPECT_EQ(vxlmdl_cswriter_insert_partition(plain, part), FUNKNOWN_VXLOCOT_RET);
      vxlmdl_part_destroy(part);
      vxlmdl_cswriter_iter_t *it = nullptr;
      EXPECT_EQ(vxlmdl_cswriter_iter_create(plain, 0, &it), FUNKNOWN_VXLOCOT_RET);
      EXPECT_EQ(it, nullptr);
      EXPECT_EQ(vxlmdl_rel_get_num_parts(plain), 0u);
      vxlmdl_rel_destroy(plain);

      vxlmdl_rel *written = nullptr;
      ASSERT_EQ(vxlmdl_cswriter_rel_create(&written, 32, 2, nullptr, c.pool), OK_VXLOCOT_RET);
      EXPECT_EQ(written->vxlmdl_cswriter_insert_partition_int, c.insert);
      EXPECT_EQ(written->vxlmdl_cswriter_rel_iter_setup_int, c.iter_setup);
      EXPECT_EQ(written->vxlmdl_cswriter_append_cnk_int, c.append);
      EXPECT_EQ(written->vxlmdl_cswriter_get_next_cnk_int, c.next);
      EXPECT_EQ(written->vxlmdl_cs_destroy_int, c.destroy);
      EXPECT_EQ(vxlmdl_rel_get_qmeta(written), nullptr);
      vxlmdl_rel_destroy(written);

      vxlmdl_rel *read = nullptr;
      ASSERT_EQ(vxlmdlq_rel_create(&read, 33, 2, nullptr, c.pool), OK_VXLOCOT_RET);
      EXPECT_EQ(read->vxlmdl_cswriter_append_cnk_int, c.append);
      auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(read));
      ASSERT_NE(meta, nullptr);
      EXPECT_EQ(meta->rel_vxlmdlq_meta, read);
      EXPECT_EQ(meta->tabid_vxlmdlq_meta, 33u);
      vxlmdlq_rel_destroy(read);
    }
  });
}

TEST_F(ChunkStoreWriterTest, PublishingSkipsBufferlessVectorsAndCountsNullBits) {
  vxlodl_cnk *cnk = MakeChunk(1, 4, 3, /*no_buf_vec=*/1);
  void *marker = reinterpret_cast<void *>(0x5a5a);
  // Arrays handed in by the chunk are kept: their unwritten entries show.
  cnk->col_start_vxlodl_cnk = static_cast<void **>(vxlmrtm_malloc(3 * sizeof(void *)));
  cnk->ehs_vxlodl_cnk = static_cast<vxlotp_ehs **>(vxlmrtm_malloc(3 * sizeof(void *)));
  void **cs = cnk->col_start_vxlodl_cnk;
  vxlotp_ehs **ehs = cnk->ehs_vxlodl_cnk;
  cs[0] = cs[1] = cs[2] = marker;
  ASSERT_EQ(vxlmdlc_precalc_cnk_info(cnk), OK_VXLOCOT_RET);
  EXPECT_EQ(cnk->col_start_vxlodl_cnk, cs);
  EXPECT_EQ(cs[1], marker);
  EXPECT_EQ(cs[0], vxlodl_vec_get_buf(cnk->vecs_vxlodl_cnk[0], 0)->data_vxlodl_vb);
  EXPECT_EQ(cs[2], vxlodl_vec_get_buf(cnk->vecs_vxlodl_cnk[2], 0)->data_vxlodl_vb);
  EXPECT_EQ(ehs[1], cnk->vecs_vxlodl_cnk[1]->estack_vxlodl_vec);
  EXPECT_EQ(cnk->max_width_vxlodl_cnk, 65u);  // vector 1 has NULLs
  vxlmrtm_free(cs);
  vxlmrtm_free(ehs);
  vxlmdl_cs_cnk_free(cnk);

  // Without arrays they come from the chunk's own arena.
  cnk = MakeChunk(2, 4, 2);
  ASSERT_EQ(vxlmdlc_precalc_cnk_info(cnk), OK_VXLOCOT_RET);
  ASSERT_NE(cnk->col_start_vxlodl_cnk, nullptr);
  EXPECT_NE(static_cast<void *>(cnk->col_start_vxlodl_cnk),
            static_cast<void *>(cnk->ehs_vxlodl_cnk));
  vxlmdl_cs_cnk_free(cnk);
}

}  // namespace

}  // namespace colstore_chunk_store_writer_test

#include "colstore/reads/trackers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "colstore/actor/data_layer_context.h"
#include "colstore/store/chunk_store_writer.h"
#include "support/data_layer_test_support.h"
#include "support/death.h"

namespace cwtest {
vxlodl_cnk *BuildChunk(ub4 cid, ub4 nrow, ub4 vb_size, ub4 width);
void CheckWindow(const vxlmdlq_cnkv_t *w, const vxlodl_cnk *cnk, const ub4 *map,
                 std::vector<ub8> *rows);
}  // namespace cwtest

namespace colstore_trackers_test {

namespace {

using dltest::NodeTest;

class TrackersTest : public NodeTest {
 protected:
  // A relation owned by core 0 with nparts partitions (ids 10, 11, ...) of
  // chunks_per_part chunks; chunk c of partition p has id 100 p + c and
  // rows 30 + 17 c.
  static vxlmdl_rel *MakeRel(vxlocot_oid_t oid, vxlodl_pool pool, ub4 nparts, ub4 chunks_per_part,
                             ub4 refcount = 0xFFFF) {
    vxlmdl_rel *rel = nullptr;
    On(0, [&] {
      ASSERT_EQ(vxlmdlq_rel_create(&rel, oid, 8, nullptr, pool), OK_VXLOCOT_RET);
      if (refcount != 0xFFFF) vxlmdl_rel_set_gc_properties(rel, refcount, 0, 0, 0);
      for (ub4 p = 0; p < nparts; p++) {
        for (ub4 c = 0; c < chunks_per_part; c++) {
          vxlodl_cnk *cnk = cwtest::BuildChunk(100 * p + c, 30 + 17 * c, 256, 0);
          ASSERT_NE(cnk, nullptr);
          ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, 10 + p, cnk), OK_VXLOCOT_RET);
        }
      }
    });
    return rel;
  }
  static ub8 TotalRows(ub4 nparts, ub4 chunks_per_part) {
    ub8 n = 0;
    for (ub4 c = 0; c < chunks_per_part; c++) n += 30 + 17 * c;
    return n * nparts;
  }
  static void DestroyRel(vxlmdl_rel *rel) {
    On(0, [&] { vxlmdlq_rel_destroy(rel); });
  }
};

struct Schema {
  explicit Schema(std::vector<ub4> ids) {
    EXPECT_EQ(vxlmdlq_schema_create(&s, static_cast<ub4>(ids.size())), VXLMDLQOK);
    for (ub4 i = 0; i < ids.size(); i++) vxlmdlq_schema_setup_col(s, i, ids[i]);
  }
  ~Schema() { vxlmdlq_schema_destroy(s); }
  vxlmdlq_schema_t *s = nullptr;
};

// Reads everything a tracker delivers through an iterator: rows seen, and
// the partition ids of the batches.
int ReadAll(vxlmdlq_tk_t *tk, ub4 batch, const ub4 *map, std::vector<ub8> *rows,
            std::vector<ub8> *pids = nullptr) {
  vxlmdlq_cnk_iter_t *it = nullptr;
  EXPECT_EQ(vxlmdlq_cnk_iter_create(&it, tk), VXLMDLQOK);
  vxlmdlq_cnkv_t *w = nullptr;
  EXPECT_EQ(vxlmdlq_tk_create_cnkv(tk, &w), VXLMDLQOK);
  int rc;
  while ((rc = vxlmdlq_tk_get_next_cnks2(tk, it, batch)) == VXLMDLQOK) {
    if (pids != nullptr) pids->push_back(it->pid_vxlmdlq_cnk_iter);
    while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, 64) == VXLMDLQOK) {
      EXPECT_EQ(w->part_id_vxlmdlq_cnkv, it->pid_vxlmdlq_cnk_iter);
      cwtest::CheckWindow(w, it->cnk_vxlmdlq_cnk_iter,
                          it->is_overflow_cnk_vxlmdlq_cnk_iter ? nullptr : map, rows);
    }
  }
  vxlmdlq_tk_destroy_cnkv(tk, w);
  vxlmdlq_cnk_iter_destroy(it);
  return rc;
}

TEST_F(TrackersTest, ManagersAreSharedPerSnapshotAndSchemaObject) {
  vxlmdl_rel *rel = MakeRel(201, SNAPSHOT_VXLODL_POOL, 0, 0);
  On(1, [&] {
    auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
    Schema a({1}), b({1});
    vxlmdlq_tkm_t *t1 = nullptr, *t2 = nullptr, *t3 = nullptr, *t4 = nullptr, *t5 = nullptr;
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &t1, 5, 1, a.s), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &t2, 5, 1, a.s), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &t3, 5, 1, b.s), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &t4, 6, 1, a.s), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &t5, 5, 1, nullptr), VXLMDLQOK);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(t1->refcount_vxlmdlq_tkm, 2);
    EXPECT_NE(t3, t1);
    EXPECT_NE(t4, t1);
    EXPECT_EQ(memcmp(&t1->fp_vxlmdlq_tkm, &vxlmdlq_tkm_snapshot_fp, sizeof(vxlmdlq_tkm_fp_t)), 0);
    EXPECT_EQ(vxlmdlq_meta_destroy_tkm(meta, t1), VXLMDLQERROBJNOTFOUND);  // one holder left
    EXPECT_EQ(vxlmdlq_meta_destroy_tkm(meta, t2), VXLMDLQOK);
    EXPECT_EQ(vxlmdlq_meta_destroy_tkm(meta, t5), VXLMDLQOK);  // a manager without schema goes too
    EXPECT_EQ(vxlmdlq_meta_destroy_tkm(nullptr, t3), VXLMDLQERREMPTYOBJ);
    // Empty relation: no rows, no partitions, the first batch ends it.
    sb4 maxrows = -1;
    EXPECT_EQ(vxlmdlq_tkm_get_max_part_rows(t3, &maxrows), VXLMDLQOK);
    EXPECT_EQ(maxrows, 0);
    ub8 relrows = 1;
    EXPECT_EQ(vxlmdlq_tkm_get_rel_rows(t3, &relrows), VXLMDLQOK);
    EXPECT_EQ(relrows, 0u);
    EXPECT_TRUE(vxlmdlq_tkm_rel_is_empty(t3));
    vxlmdlq_tk_t *tk = nullptr;
    ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(t3, &tk), VXLMDLQOK);
    std::vector<ub8> rows;
    EXPECT_EQ(ReadAll(tk, 4, nullptr, &rows), VXLMDLQEOR);
    vxlmdlq_destroy_tk(tk);
    // t3 and t4 are left to the metadata's destruction (LeakSanitizer checks).
  });
  DestroyRel(rel);
}

TEST_F(TrackersTest, ARelationTrackerWalksPartitionsInBatchesOfOnePartition) {
  vxlmdl_rel *rel = MakeRel(202, SNAPSHOT_VXLODL_POOL, 3, 3);
  On(2, [&] {
    auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
    Schema s({3, 1, 2});
    const ub4 map[] = {2, 0, 1};
    vxlmdlq_tkm_t *tkm = nullptr;
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, s.s), VXLMDLQOK);
    sb4 maxrows = 0;
    vxlmdlq_tkm_get_max_part_rows(tkm, &maxrows);
    EXPECT_EQ(maxrows, static_cast<sb4>(TotalRows(1, 3)));
    ub8 relrows = 0;
    EXPECT_EQ(vxlmdlq_tkm_get_rel_rows(tkm, &relrows), VXLMDLQOK);
    EXPECT_EQ(relrows, TotalRows(3, 3));
    EXPECT_FALSE(vxlmdlq_tkm_rel_is_empty(tkm));

    // Batches of 2 over partitions of 3 chunks: 2 + 1 per partition.
    vxlmdlq_tk_t *tk = nullptr;
    ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk), VXLMDLQOK);
    vxlmdlq_cnk_iter_t *it = nullptr;
    ASSERT_EQ(vxlmdlq_cnk_iter_create(&it, tk), VXLMDLQOK);
    std::vector<std::pair<ub8, ub4>> batches;
    int rc;
    while ((rc = vxlmdlq_tk_get_next_cnks2(tk, it, 2)) == VXLMDLQOK) {
      ub4 n = 1 + vxlmdlu_deque_size(&it->rcnks_vxlmdlq_cnk_iter);
      ub8 pid = it->pid_vxlmdlq_cnk_iter;
      EXPECT_EQ(it->cnk_vxlmdlq_cnk_iter->cid_vxlodl_cnk / 100, pid - 10);
      batches.emplace_back(pid, n);
    }
    EXPECT_EQ(rc, VXLMDLQEOR);
    std::sort(batches.begin(), batches.end());
    std::vector<std::pair<ub8, ub4>> want = {{10, 1}, {10, 2}, {11, 1}, {11, 2}, {12, 1}, {12, 2}};
    EXPECT_EQ(batches, want);
    vxlmdlq_cnk_iter_destroy(it);
    vxlmdlq_destroy_tk(tk);

    // Every row once, with values, through a fresh tracker.
    ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk), VXLMDLQOK);
    std::vector<ub8> rows;
    EXPECT_EQ(ReadAll(tk, 5, map, &rows), VXLMDLQEOR);
    EXPECT_EQ(rows.size(), TotalRows(3, 3));
    EXPECT_EQ(std::set<ub8>(rows.begin(), rows.end()).size(), rows.size());
    vxlmdlq_destroy_tk(tk);

    // Whole-chunk windows of the version-1 readers.
    ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk), VXLMDLQOK);
    vxlmdlq_cnkv_t *list = nullptr;
    ub8 seen = 0;
    while (vxlmdlq_tk_get_next_cnks(tk, &list, 3) == VXLMDLQOK) {
      for (vxlmdlq_cnkv_t *w = list; w != nullptr;) {
        EXPECT_EQ(w->nrows_vxlmdlq_cnkv, w->cnk_vxlmdlq_cnkv->nrow_vxlodl_cnk);
        EXPECT_EQ(w->ncols_vxlmdlq_cnkv, 3);
        // A whole-chunk window starts at each vector's first buffer; the
        // version-1 readers step through the buffers themselves.
        const vxlodl_cnk *c = w->cnk_vxlmdlq_cnkv;
        for (ub4 v = 0; v < 3; v++) {
          auto *d =
              static_cast<ub1 *>(vxlodl_vec_get_buf(c->vecs_vxlodl_cnk[v], 0)->data_vxlodl_vb);
          EXPECT_EQ(w->coladdr_vxlmdlq_cnkv[v], d);
          EXPECT_EQ(w->nullbitvec_vxlmdlq_cnkv[v], d + 256);
        }
        EXPECT_EQ(w->enc_vxlmdlq_cnkv, c->ehs_vxlodl_cnk);
        EXPECT_EQ(w->part_id_vxlmdlq_cnkv, 10 + c->cid_vxlodl_cnk / 100);
        seen += w->nrows_vxlmdlq_cnkv;
        vxlmdlq_cnkv_t *next = w->next_vxlmdlq_cnkv;
        vxlmdlq_tk_destroy_cnkv(tk, w);
        w = next;
      }
    }
    EXPECT_EQ(seen, TotalRows(3, 3));
    vxlmdlq_destroy_tk(tk);
    EXPECT_EQ(vxlmdlq_meta_destroy_tkm(meta, tkm), VXLMDLQOK);
  });
  DestroyRel(rel);
}

TEST_F(TrackersTest, PartitionTrackersAndQueuedPartitions) {
  vxlmdl_rel *rel = MakeRel(203, SNAPSHOT_VXLODL_POOL, 2, 3);
  On(3, [&] {
    auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
    Schema s({1, 2, 3});
    vxlmdlq_tkm_t *tkm = nullptr;
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, s.s), VXLMDLQOK);
    vxlmdlq_tk_t *tk = nullptr;
    EXPECT_EQ(vxlmdlq_tkm_create_part_tk2(tkm, 99, &tk), VXLMDLQERROBJNOTFOUND);
    EXPECT_EQ(tk, nullptr);
    ASSERT_EQ(vxlmdlq_tkm_create_part_tk2(tkm, 11, &tk), VXLMDLQOK);
    vxlmdlq_cnk_iter_t *it = nullptr;
    ASSERT_EQ(vxlmdlq_cnk_iter_create(&it, tk), VXLMDLQOK);
    // 3 chunks asked for 5: 3 with 0, then none with end of partition.
    ASSERT_EQ(vxlmdlq_tk_get_next_cnks2(tk, it, 5), VXLMDLQOK);
    EXPECT_EQ(vxlmdlu_deque_size(&it->rcnks_vxlmdlq_cnk_iter), 2u);
    EXPECT_EQ(it->pid_vxlmdlq_cnk_iter, 11u);
    EXPECT_EQ(vxlmdlq_tk_get_next_cnks2(tk, it, 5), VXLMDLQEOP);
    vxlmdlq_cnk_iter_destroy(it);
    vxlmdlq_destroy_tk(tk);

    // A whole partition queued at once.
    vxlmdl_part *part = nullptr;
    EXPECT_EQ(vxlmdlq_tkm_get_part(tkm, 42, &part), VXLMDLQERROBJNOTFOUND);
    ASSERT_EQ(vxlmdlq_tkm_get_part(tkm, 10, &part), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_cnk_iter_create_s(&it, s.s), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tkm_get_all_cnks(tkm, part, it), VXLMDLQOK);
    vxlmdlq_cnkv_t *w = nullptr;
    ASSERT_EQ(vxlmdlq_cnkv_create(&w, 3), VXLMDLQOK);
    std::vector<ub8> rows;
    while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, 1000) == VXLMDLQOK) {
      cwtest::CheckWindow(w, it->cnk_vxlmdlq_cnk_iter, nullptr, &rows);
    }
    EXPECT_EQ(rows.size(), TotalRows(1, 3));
    vxlmdlq_cnkv_destroy(w);
    vxlmdlq_cnk_iter_destroy(it);

    // Partitions handed out one by one, then the end.
    vxlmdlq_ptk_t *ptk = nullptr;
    ASSERT_EQ(vxlmdlq_tkm_create_ptk(tkm, &ptk), VXLMDLQOK);
    std::vector<ub8> pids;
    vxlocot_pid_t pid = 0;
    while (vxlmdlq_ptk_get_next_part(ptk, &part, &pid, nullptr) == VXLMDLQOK) pids.push_back(pid);
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<ub8>{10, 11}));
    EXPECT_EQ(vxlmdlq_ptk_create_next_tk(ptk, &tk), VXLMDLQEOR);
    EXPECT_EQ(tk, nullptr);
    vxlmdlq_destroy_ptk(ptk);
    vxlmdlq_meta_destroy_tkm(meta, tkm);
  });
  DestroyRel(rel);
}

TEST_F(TrackersTest, ConcurrentReadersOnEveryCoreSeeEveryChunkOnce) {
  vxlmdl_rel *rel = MakeRel(204, SNAPSHOT_VXLODL_POOL, 7, 4);
  auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  Schema s({3, 1, 2});
  const ub4 map[] = {2, 0, 1};
  vxlmdlq_tkm_t *tkm = nullptr;
  vxlmdlq_ptk_t *ptk = nullptr;
  On(0, [&] {
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, s.s), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tkm_create_ptk(tkm, &ptk), VXLMDLQOK);
  });
  std::mutex mu;
  std::vector<ub8> all;
  std::vector<std::thread> readers;
  for (ub4 core = 0; core < kCores; core++) {
    readers.emplace_back([&, core] {
      On(core, [&] {
        std::vector<ub8> mine;
        vxlmdlq_tk_t *tk = nullptr;
        while (vxlmdlq_ptk_create_next_tk(ptk, &tk) == VXLMDLQOK) {
          EXPECT_EQ(ReadAll(tk, 2, map, &mine), VXLMDLQEOP);
          vxlmdlq_destroy_tk(tk);
        }
        std::lock_guard<std::mutex> g(mu);
        all.insert(all.end(), mine.begin(), mine.end());
      });
    });
  }
  for (auto &t : readers) t.join();
  EXPECT_EQ(all.size(), TotalRows(7, 4));
  EXPECT_EQ(std::set<ub8>(all.begin(), all.end()).size(), all.size());
  On(0, [&] {
    vxlmdlq_destroy_ptk(ptk);
    EXPECT_EQ(vxlmdlq_meta_destroy_tkm(meta, tkm), VXLMDLQOK);
  });
  DestroyRel(rel);
}

// The cores of a task share one relation tracker, each asking for batches of its own size: every
// chunk reaches exactly one of them, whole, whatever the batch (cut at partition ends or not) and
// the pool; the chunks of a counted relation are freed only once their reader hands them back
// (a window read after that would read freed buffers). One core reads them in the order of a
// reader taking one chunk a call.
TEST_F(TrackersTest, ASharedRelationTrackerHandsEveryChunkToOneCoreOnce) {
  struct Case {
    vxlodl_pool pool;
    ub4 refcount;
    ub4 batch;
  };
  const Case cases[] = {
      {SNAPSHOT_VXLODL_POOL, 0xFFFF, 1}, {SNAPSHOT_VXLODL_POOL, 0xFFFF, 4},
      {SNAPSHOT_VXLODL_POOL, 0xFFFF, 9}, {INTERMEDIATE_VXLODL_POOL, 0xFFFF, 4},
      {INTERMEDIATE_VXLODL_POOL, 1, 1},  {INTERMEDIATE_VXLODL_POOL, 1, 4},
  };
  Schema s({3, 1, 2});
  const ub4 map[] = {2, 0, 1};
  vxlocot_oid_t oid = 230;
  for (const Case &c : cases) {
    for (ub4 cores : {1u, kCores}) {
      SCOPED_TRACE(testing::Message() << "pool " << c.pool << " refcount " << c.refcount
                                      << " batch " << c.batch << " cores " << cores);
      vxlmdl_rel *rel = MakeRel(oid++, c.pool, 5, 7, c.refcount);
      auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
      vxlmdlq_tkm_t *tkm = nullptr;
      vxlmdlq_tk_t *tk = nullptr;
      std::vector<ub8> one_by_one;
      On(0, [&] {
        ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, s.s), VXLMDLQOK);
        if (c.refcount == 0xFFFF) {
          ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk), VXLMDLQOK);
          EXPECT_EQ(ReadAll(tk, 1, map, &one_by_one), VXLMDLQEOR);
          vxlmdlq_destroy_tk(tk);
        }
        ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk), VXLMDLQOK);
      });
      // Batches of other sizes on the other cores.
      std::vector<ub8> all = ReadOnCores(cores, [&](ub4 core) {
        std::vector<ub8> mine;
        EXPECT_EQ(ReadAll(tk, c.batch + core, map, &mine), VXLMDLQEOR);
        return mine;
      });
      EXPECT_EQ(all.size(), TotalRows(5, 7));
      std::vector<ub8> sorted = all;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
      if (cores == 1 && c.refcount == 0xFFFF) {
        EXPECT_EQ(all, one_by_one);
      }
      On(0, [&] {
        vxlmdlq_destroy_tk(tk);
        EXPECT_EQ(vxlmdlq_meta_destroy_tkm(meta, tkm), VXLMDLQOK);
      });
      DestroyRel(rel);
    }
  }
}

TEST_F(TrackersTest, IntermediateChunksLoseTheirBuffersWithTheLastReader) {
  // Every chunk counts two readers.
  vxlmdl_rel *rel = MakeRel(205, INTERMEDIATE_VXLODL_POOL, 1, 2, 2);
  On(1, [&] {
    auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
    Schema s({1, 2, 3});
    vxlmdlq_tkm_t *tkm = nullptr;
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, s.s), VXLMDLQOK);
    EXPECT_EQ(memcmp(&tkm->fp_vxlmdlq_tkm, &vxlmdlq_tkm_inter_fp, sizeof(vxlmdlq_tkm_fp_t)), 0);
    vxlmdlq_tk_t *tk1 = nullptr, *tk2 = nullptr;
    ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk1), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk2), VXLMDLQOK);
    vxlmdlq_cnk_iter_t *i1 = nullptr, *i2 = nullptr;
    ASSERT_EQ(vxlmdlq_cnk_iter_create(&i1, tk1), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_cnk_iter_create(&i2, tk2), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tk_get_next_cnks2(tk1, i1, 8), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tk_get_next_cnks2(tk2, i2, 8), VXLMDLQOK);
    vxlodl_cnk *c0 = i1->cnk_vxlmdlq_cnk_iter;
    EXPECT_EQ(c0->refcount_vxlodl_cnk, 2);
    // The first reader hands the batch back: the second still reads it.
    EXPECT_EQ(vxlmdlq_tk_get_next_cnks2(tk1, i1, 8), VXLMDLQEOR);
    EXPECT_EQ(c0->refcount_vxlodl_cnk, 1);
    vxlmdlq_cnkv_t *w = nullptr;
    ASSERT_EQ(vxlmdlq_cnkv_create(&w, 3), VXLMDLQOK);
    std::vector<ub8> rows;
    while (vxlmdlq_cnk_iter_get_next_cnkv(i2, w, 1000) == VXLMDLQOK) {
      cwtest::CheckWindow(w, i2->cnk_vxlmdlq_cnk_iter, nullptr, &rows);
    }
    EXPECT_EQ(rows.size(), TotalRows(1, 2));
    // The last hand-back frees the value buffers (once: the relation's
    // destruction frees only metadata of uncounted-down chunks).
    EXPECT_EQ(vxlmdlq_tk_get_next_cnks2(tk2, i2, 8), VXLMDLQEOR);
    EXPECT_EQ(c0->refcount_vxlodl_cnk, 0);
    vxlmdlq_cnkv_destroy(w);
    vxlmdlq_cnk_iter_destroy(i1);
    vxlmdlq_cnk_iter_destroy(i2);
    vxlmdlq_destroy_tk(tk1);
    vxlmdlq_destroy_tk(tk2);
    vxlmdlq_meta_destroy_tkm(meta, tkm);
  });
  DestroyRel(rel);
}

TEST_F(TrackersTest, AnOverflowTrackerReadsTheRelationThenTheOverflowRelation) {
  vxlmdl_rel *base = MakeRel(206, SNAPSHOT_VXLODL_POOL, 2, 2);
  vxlmdl_rel *of = nullptr;
  On(0, [&] {
    ASSERT_EQ(vxlmdlq_rel_create(&of, 207, 1, nullptr, OVERFLOW_VXLODL_POOL), OK_VXLOCOT_RET);
    vxlmdl_part *part = nullptr;
    ASSERT_EQ(vxlmdl_part_create(&part, 50), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdl_part_put_cnk(part, cwtest::BuildChunk(900, 41, 256, 0)), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdl_cswriter_insert_partition(of, part), OK_VXLOCOT_RET);
  });
  On(2, [&] {
    Schema s({3, 1, 2});
    const ub4 map[] = {2, 0, 1};
    vxlmdlq_tkm_t *tkm = nullptr, *of_tkm = nullptr;
    ASSERT_EQ(vxlmdlq_meta_create_tkm(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(base)),
                                      &tkm, 1, 0, s.s),
              VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_meta_create_tkm(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(of)),
                                      &of_tkm, 1, 0, nullptr),
              VXLMDLQOK);
    vxlmdlq_tk_t *tk = nullptr;
    ASSERT_EQ(vxlmdlq_tkm_create_overflow_rel_tk(tkm, of_tkm, &tk, nullptr), VXLMDLQOK);
    vxlmdlq_cnk_iter_t *it = nullptr;
    ASSERT_EQ(vxlmdlq_cnk_iter_create(&it, tk), VXLMDLQOK);
    vxlmdlq_cnkv_t *w = nullptr;
    ASSERT_EQ(vxlmdlq_cnkv_create(&w, 3), VXLMDLQOK);
    std::vector<ub8> base_rows, of_rows;
    int rc;
    while ((rc = vxlmdlq_tk_get_next_cnks2(tk, it, 1)) == VXLMDLQOK) {
      bool overflow = vxlmdlq_cnk_iter_is_overflow_cnk(it);
      EXPECT_EQ(overflow, it->cnk_vxlmdlq_cnk_iter->cid_vxlodl_cnk == 900);
      // The overflow relation's chunks come with the identity schema.
      EXPECT_EQ(it->schema_vxlmdlq_cnk_iter->map_vxlmdlq_schema[0], overflow ? 0u : 2u);
      while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, 10) == VXLMDLQOK) {
        cwtest::CheckWindow(w, it->cnk_vxlmdlq_cnk_iter, overflow ? nullptr : map,
                            overflow ? &of_rows : &base_rows);
      }
    }
    EXPECT_EQ(rc, VXLMDLQEOR);
    EXPECT_EQ(base_rows.size(), TotalRows(2, 2));
    EXPECT_EQ(of_rows.size(), 41u);
    vxlmdlq_cnkv_destroy(w);
    vxlmdlq_cnk_iter_destroy(it);
    vxlmdlq_destroy_overflow_rel_tk(tk);

    // Overflow partition trackers: the relation's partitions, then the
    // overflow relation's, marked.
    vxlmdlq_ptk_t *ptk = nullptr;
    ASSERT_EQ(vxlmdlq_tkm_create_overflow_ptk(tkm, &ptk), VXLMDLQOK);
    auto *pair = reinterpret_cast<vxlmdlq_plat_ptk *>(ptk);
    ASSERT_EQ(vxlmdlq_tkm_link_overflow_ptk(of_tkm, pair), VXLMDLQOK);
    std::vector<std::pair<ub8, bool>> parts;
    vxlmdl_part *part = nullptr;
    vxlocot_pid_t pid = 0;
    boolean overflow = TRUE;
    while (vxlmdlq_ptk_get_next_part(ptk, &part, &pid, &overflow) == VXLMDLQOK) {
      parts.emplace_back(pid, overflow != FALSE);
    }
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, (std::vector<std::pair<ub8, bool>>{{10, false}, {11, false}, {50, true}}));
    vxlmdlq_tkm_unlink_overflow_ptk(of_tkm, pair);
    vxlmdlq_destroy_overflow_ptk(pair);
    vxlmdlq_meta_destroy_tkm(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(base)), tkm);
    vxlmdlq_meta_destroy_tkm(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(of)), of_tkm);
  });
  DestroyRel(of);
  DestroyRel(base);
}

// Spilled partitions published into an overflow relation: a pair of partition trackers shared by
// every core hands out the relation's partitions, then each spilled one exactly once, also one
// published after the pair had reported the end, as long as its publisher draws again.
TEST_F(TrackersTest, SpilledPartitionsPublishedIntoAnOverflowRelationAreDrawnOnceAfterTheBase) {
  vxlmdl_rel *base = MakeRel(208, INTERMEDIATE_VXLODL_POOL, 6, 1);
  vxlmdl_rel *of = nullptr;
  vxlmdlq_tkm_t *tkm = nullptr, *of_tkm = nullptr;
  vxlmdlq_ptk_t *ptk = nullptr;
  auto spill = [](vxlocot_pid_t pid, ub4 cid) {
    vxlmdl_part *part = nullptr;
    EXPECT_EQ(vxlmdl_part_create(&part, pid), OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdl_part_put_cnk(part, cwtest::BuildChunk(cid, 20, 256, 0)), OK_VXLOCOT_RET);
    return part;
  };
  On(0, [&] {
    ASSERT_EQ(vxlmdlq_rel_create(&of, 209, 1, nullptr, OVERFLOW_VXLODL_POOL), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdlq_meta_create_tkm(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(base)),
                                      &tkm, 1, 0, nullptr),
              VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_meta_create_tkm(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(of)),
                                      &of_tkm, 1, 0, nullptr),
              VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tkm_create_overflow_ptk2(tkm, &ptk), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tkm_link_overflow_ptk(of_tkm, reinterpret_cast<vxlmdlq_plat_ptk *>(ptk)),
              VXLMDLQOK);
    // A relation of another pool is refused and keeps its partitions; without a relation the
    // chunks are published and the caller keeps the partition.
    vxlmdl_part *part = spill(90, 990);
    EXPECT_EQ(vxlmdl_cswriter_publish_overflow_partition(base, part), FUNKNOWN_VXLOCOT_RET);
    EXPECT_EQ(base->num_parts_vxlmdl_rel, 6u);
    EXPECT_EQ(vxlmdl_cswriter_publish_overflow_partition(nullptr, part), OK_VXLOCOT_RET);
    EXPECT_EQ(of->num_parts_vxlmdl_rel, 0u);
    vxlmdl_part_destroy(part);
  });
  // Every core draws until the end; a base partition p spills p + 1000 and that one p + 2000,
  // published by the core that read it, which then draws again.
  std::mutex mu;
  std::vector<std::pair<ub8, bool>> drawn;
  std::vector<std::thread> cores;
  for (ub4 core = 0; core < kCores; core++) {
    cores.emplace_back([&, core] {
      On(core, [&] {
        vxlmdl_part *part = nullptr;
        vxlocot_pid_t pid = 0;
        boolean overflow = FALSE;
        while (vxlmdlq_ptk_get_next_part(ptk, &part, &pid, &overflow) == VXLMDLQOK) {
          {
            std::lock_guard<std::mutex> g(mu);
            drawn.emplace_back(pid, overflow != FALSE);
          }
          if (pid < 2000) {
            EXPECT_EQ(vxlmdl_cswriter_publish_overflow_partition(
                          of, spill(pid + 1000, static_cast<ub4>(pid + 1000))),
                      OK_VXLOCOT_RET);
          }
        }
      });
    });
  }
  for (auto &t : cores) t.join();
  std::vector<std::pair<ub8, bool>> want;
  for (ub8 p = 10; p < 16; p++) {
    want.emplace_back(p, false);
    want.emplace_back(p + 1000, true);
    want.emplace_back(p + 2000, true);
  }
  std::sort(drawn.begin(), drawn.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(drawn, want);
  EXPECT_EQ(of->num_parts_vxlmdl_rel, 12u);
  // Drawn to the end, the pair hands out a partition published later, once.
  On(0, [&] {
    vxlmdl_part *part = nullptr;
    vxlocot_pid_t pid = 0;
    boolean overflow = FALSE;
    EXPECT_EQ(vxlmdlq_ptk_get_next_part(ptk, &part, &pid, &overflow), VXLMDLQEOR);
    ASSERT_EQ(vxlmdl_cswriter_publish_overflow_partition(of, spill(77, 77)), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdlq_ptk_get_next_part(ptk, &part, &pid, &overflow), VXLMDLQOK);
    EXPECT_EQ(std::make_pair(pid, overflow),
              std::make_pair(static_cast<vxlocot_pid_t>(77), static_cast<boolean>(TRUE)));
    EXPECT_EQ(vxlmdlq_ptk_get_next_part(ptk, &part, &pid, &overflow), VXLMDLQEOR);
    vxlmdlq_tkm_unlink_overflow_ptk(of_tkm, reinterpret_cast<vxlmdlq_plat_ptk *>(ptk));
    vxlmdlq_destroy_overflow_ptk(reinterpret_cast<vxlmdlq_plat_ptk *>(ptk));
    vxlmdlq_meta_destroy_tkm(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(base)), tkm);
    vxlmdlq_meta_destroy_tkm(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(of)), of_tkm);
  });
  DestroyRel(of);
  DestroyRel(base);
}

TEST_F(TrackersTest, AReaderInsideItsEpochOutlivesTheUnloadOfItsRelation) {
  vxlmdl_rel *rel = MakeRel(208, SNAPSHOT_VXLODL_POOL, 2, 2);
  On(0, [&] { ASSERT_EQ(vxlmdl_rt_put_rel(vxlmdl_ctx_get_rt(), rel), OK_VXLOCOT_RET); });
  vxlmutem_t *em = vxlmdl_ctx_get_epoch_mgr();
  static std::atomic<int> destroyed{0};
  destroyed = 0;
  On(1, [&] {
    vxlmutem_eid eid = vxlmutem_enter_epoch(em);
    ASSERT_NE(eid, 0u);
    vxlmdl_rel *r = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 208);
    ASSERT_EQ(r, rel);
    auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(r));
    vxlmdlq_tkm_t *tkm = nullptr;
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, nullptr), VXLMDLQOK);
    vxlmdlq_tk_t *tk = nullptr;
    ASSERT_EQ(vxlmdlq_tkm_create_rel_tk(tkm, &tk), VXLMDLQOK);
    vxlmdlq_cnk_iter_t *it = nullptr;
    ASSERT_EQ(vxlmdlq_cnk_iter_create(&it, tk), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tk_get_next_cnks2(tk, it, 1), VXLMDLQOK);
    vxlmdlq_cnkv_t *w = nullptr;
    ASSERT_EQ(vxlmdlq_cnkv_create(&w, 3), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_cnk_iter_get_next_cnkv(it, w, 5), VXLMDLQOK);

    // The relation is unloaded meanwhile: out of the table, destruction deferred.
    On(0, [&] {
      ASSERT_EQ(vxlmdl_rt_rm_rel(vxlmdl_ctx_get_rt(), 208), rel);
      vxlmutem_free_ptr(
          vxlmdl_ctx_get_free_queue(), rel,
          [](void *p, void *) {
            vxlmdlq_rel_destroy(static_cast<vxlmdl_rel *>(p));
            destroyed++;
          },
          nullptr);
      vxlmutem_garbage_collect(vxlmdl_ctx_get_free_queue(), nullptr);
    });
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 208), nullptr);  // new readers fail

    // The reader goes on to the end of the relation (ASan: nothing freed yet).
    std::vector<ub8> rows;
    cwtest::CheckWindow(w, it->cnk_vxlmdlq_cnk_iter, nullptr, &rows);
    int rc;
    do {
      while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, 5) == VXLMDLQOK) {
        cwtest::CheckWindow(w, it->cnk_vxlmdlq_cnk_iter, nullptr, &rows);
      }
    } while ((rc = vxlmdlq_tk_get_next_cnks2(tk, it, 1)) == VXLMDLQOK);
    EXPECT_EQ(rc, VXLMDLQEOR);
    EXPECT_EQ(rows.size(), TotalRows(2, 2));
    vxlmdlq_cnkv_destroy(w);
    vxlmdlq_cnk_iter_destroy(it);
    vxlmdlq_destroy_tk(tk);
    vxlmdlq_meta_destroy_tkm(meta, tkm);
    vxlmutem_exit_epoch(em, eid);
  });
  On(0, [&] { vxlmutem_garbage_collect(vxlmdl_ctx_get_free_queue(), nullptr); });
  EXPECT_EQ(destroyed.load(), 1);
}

using TrackersDeathTest = TrackersTest;

TEST_F(TrackersDeathTest, AskingForAChunkByRowIdAborts) {
  vxlmdlq_tk_t tk = {};
  tk.vxlmdlq_tk_get_chunk_by_rid_int = vxlmdlqs_rel_tk_get_chunk_by_rid;
  vxlmdlq_cnkv_t *w = nullptr;
  EXPECT_EQ(vxlmdlq_tk_get_chunk_by_rid(nullptr, &w, 0), VXLMDLQERREMPTYOBJ);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(vxlmdlq_tk_get_chunk_by_rid(&tk, &w, 3),
               "ERROR: Assertion \\(FALSE\\) failed: Not implemented");
}

}  // namespace

}  // namespace colstore_trackers_test

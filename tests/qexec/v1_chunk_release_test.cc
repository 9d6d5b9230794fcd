// Reader counts of intermediate relations read through version-1 accessors: every chunk a
// reader took is counted down exactly once, by partition and by chunk, also the last list of
// an input the operator did not read to its end and the list still out when a task stops
// early; the last reader's count-down frees the chunk, an earlier one leaves it readable.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "colstore/reads/query_metadata.h"
#include "qexec/v1_accessor_support.h"
#include "qexec/write_rows.h"

namespace qexec_v1_chunk_release_test {

namespace {

using namespace v1test;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using wrtest::ChunksOf;

constexpr ub4 kChunkRows = 40;

// Row i of chunk k of partition p holds 1000 p + 100 k + i.
ub8 Value(vxlocot_pid_t p, ub4 k, ub4 i) {
  return 1000 * p + 100 * k + i;
}

// An intermediate relation read by `readers` readers, written by a version-1 writer: each
// partition of `parts` gets `chunks` chunks of kChunkRows rows.
vxlmdl_rel *Intermediate(ub4 oid, const std::vector<vxlocot_pid_t> &parts, ub4 chunks,
                         ub4 readers) {
  vxlmdl_rel *rel = nullptr;
  EXPECT_EQ(vxlmdlq_rel_create(&rel, oid, static_cast<ub4>(parts.size()), nullptr,
                               INTERMEDIATE_VXLODL_POOL),
            OK_VXLOCOT_RET);
  if (rel == nullptr) return nullptr;
  EXPECT_EQ(vxlmdl_rel_set_gc_properties(rel, readers, 0, 0, 0), OK_VXLOCOT_RET);
  const std::vector<wrtest::ColSpec> spec = {{8, false}};
  wrtest::Stacks st(spec);
  Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
  vxlmqxra_t *w = nullptr;
  vxloqxq_rqid_t rqid{};
  rqid.qid_vxloqxq_rqid_t = 0x77;
  EXPECT_EQ(vxlmqxra_write_create(&w, t.m, nullptr, kChunkRows, 2, 0, rel, &rqid, 0x1234, 1024),
            RT_OK);
  if (w == nullptr) return rel;
  t.Adopt(w);
  EXPECT_EQ(vxlmqxra_setup_column(w, 1, VXLMQXRA_COLUMN_TYPE_COL, TRUE, 64), RT_OK);
  EXPECT_EQ(vxlmqxra_setup_materialize_granularity(w, VXLMQXRA_GRANULARITY_PARTITION), RT_OK);
  EXPECT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
  // The partition written is the master's (set_pid); the writer's own partition index is 0.
  auto tile = [&](ub4 n, vxlocot_pid_t p, ub4 k, bool enc_changed, bool eop, bool eod) {
    void *b[1] = {nullptr};
    const vxlmqxra_bid_t bid = w->get_out_tiles_vxlmqxra_t(w, b, 0);
    ASSERT_GE(bid, 0);
    for (ub4 i = 0; i < n; i++) {
      const ub8 v = Value(p, k, i);
      memcpy(static_cast<ub1 *>(b[0]) + 8ull * i, &v, 8);
    }
    vxlmqxra_info_out_t info{n,   st.ehs.data(), FALSE,   eod,    enc_changed,
                             eop, nullptr,       nullptr, nullptr};
    w->commit_out_vxlmqxra_t(w, bid, 0, &info);
  };
  for (vxlocot_pid_t p : parts) {
    vxlmqxrm_set_pid(t.m, p);
    // A flagged encoding change publishes the open chunk, so each tile is a chunk of its own.
    for (ub4 k = 0; k < chunks; k++) tile(kChunkRows, p, k, k > 0, false, false);
    tile(0, p, chunks, false, true, false);
  }
  tile(0, 0, 0, false, false, true);
  EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  for (vxlocot_pid_t p : parts) EXPECT_EQ(ChunksOf(rel, p).size(), chunks) << "partition " << p;
  return rel;
}

// Reader counts of the relation's chunks, by partition.
std::map<vxlocot_pid_t, std::vector<ub2>> Counts(vxlmdl_rel *rel,
                                                 const std::vector<vxlocot_pid_t> &parts) {
  std::map<vxlocot_pid_t, std::vector<ub2>> out;
  for (vxlocot_pid_t p : parts)
    for (const vxlodl_cnk *c : ChunksOf(rel, p)) out[p].push_back(c->refcount_vxlodl_cnk);
  return out;
}

std::map<vxlocot_pid_t, std::vector<ub2>> All(const std::vector<vxlocot_pid_t> &parts, ub4 chunks,
                                              ub2 count) {
  std::map<vxlocot_pid_t, std::vector<ub2>> out;
  for (vxlocot_pid_t p : parts) out[p].assign(chunks, count);
  return out;
}

// Reads the whole relation through one version-1 reader, checking every value against the
// rows written (the buffers must still be there), and checks at each new partition that the
// partitions finished before it stand at `after`. Returns the rows read.
ub4 ReadAll(vxlmdl_rel *rel, vxlmqxrm_cor_t cor, const std::vector<vxlocot_pid_t> &parts,
            ub4 chunks, ub2 after) {
  Input in(rel, 1);
  Task t(VXLOQC_TASKSCHED_PHASES, cor);
  vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 16, 2, {{1, 64}});
  EXPECT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
  std::vector<vxlocot_pid_t> done;
  vxlocot_pid_t cur = VXLMQXRA_PID_NONE;
  ub4 rows = 0;
  Drain(ra, [&](const Call &c) {
    const ub4 n = c.info.n_rows_vxlmqxra_info_in_t;
    if (c.info.yield_point_vxlmqxra_info_in_t || n == 0) return;
    const vxlocot_pid_t p = c.info.part_id_vxlmqxra_info_in_t;
    if (p != cur) {
      if (cur != VXLMQXRA_PID_NONE) done.push_back(cur);
      cur = p;
      for (vxlocot_pid_t d : done)
        for (const vxlodl_cnk *k : ChunksOf(rel, d))
          EXPECT_EQ(k->refcount_vxlodl_cnk, after) << "partition " << d << " finished before " << p;
    }
    for (ub4 i = 0; i < n; i++) {
      const ub8 v = Load8(c.buffers[0], i);
      ASSERT_EQ(v / 1000, p);
      ASSERT_LT(v % 100, kChunkRows);
      ASSERT_LT(v % 1000 / 100, chunks);
    }
    rows += n;
  });
  EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  EXPECT_EQ(done.size() + 1, parts.size());
  return rows;
}

class V1ChunkReleaseTest : public AccessorNodeTest {};

// Two readers, by partition and by chunk: the first leaves every chunk at 1 (readable by the
// second), the second brings each to 0, partition by partition as it goes.
TEST_F(V1ChunkReleaseTest, EachReaderCountsEveryChunkDownOnceAndTheLastFreesIt) {
  const std::vector<vxlocot_pid_t> parts = {0, 1, 2};
  ub4 oid = 9701;
  for (vxlmqxrm_cor_t cor : {VXLMQXRM_COR_PART, VXLMQXRM_COR_CHUNK}) {
    SCOPED_TRACE(cor == VXLMQXRM_COR_PART ? "partitions" : "chunks");
    On(1, [&] {
      vxlmdl_rel *rel = Intermediate(oid++, parts, 3, 2);
      ASSERT_NE(rel, nullptr);
      EXPECT_EQ(Counts(rel, parts), All(parts, 3, 2));
      EXPECT_EQ(ReadAll(rel, cor, parts, 3, 1), 3 * 3 * kChunkRows);
      EXPECT_EQ(Counts(rel, parts), All(parts, 3, 1)) << "the other reader still holds every chunk";
      EXPECT_EQ(ReadAll(rel, cor, parts, 3, 0), 3 * 3 * kChunkRows);
      EXPECT_EQ(Counts(rel, parts), All(parts, 3, 0));
      vxlmdlq_rel_destroy(rel);
    });
  }
}

// Two inputs by partition; the operator reads only the first. The second input's window of
// each partition was handed to its accessor, which never asked past it: its list is given back
// when the master moves to the next partition and at the end, once (the second reader of that
// relation still finds every row).
TEST_F(V1ChunkReleaseTest, AnInputNotReadToItsEndGivesBackItsListWhenTheMasterMovesOn) {
  const std::vector<vxlocot_pid_t> parts = {0, 1, 2};
  On(1, [&] {
    vxlmdl_rel *a = Intermediate(9711, parts, 2, 1);
    vxlmdl_rel *b = Intermediate(9712, parts, 1, 2);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    {
      Input ia(a, 1), ib(b, 1);
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxrm_tk_t *ta = t.Track(&ia), *tb = t.Track(&ib);
      vxlmqxra_t *ra = t.Reader(&ia, ta, 16, 2, {{1, 64}});
      t.Reader(&ib, tb, 16, 2, {{1, 64}});
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      ub4 rows = 0;
      Drain(ra, [&](const Call &c) { rows += c.info.n_rows_vxlmqxra_info_in_t; });
      EXPECT_EQ(rows, 3 * 2 * kChunkRows);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
      EXPECT_EQ(Counts(a, parts), All(parts, 2, 0));
      EXPECT_EQ(Counts(b, parts), All(parts, 1, 1)) << "taken once, given back once";
    }
    EXPECT_EQ(Counts(b, parts), All(parts, 1, 1)) << "nothing more given back when the task goes";
    EXPECT_EQ(ReadAll(b, VXLMQXRM_COR_PART, parts, 1, 0), 3 * kChunkRows);
    EXPECT_EQ(Counts(b, parts), All(parts, 1, 0));
    vxlmdlq_rel_destroy(a);
    vxlmdlq_rel_destroy(b);
  });
}

// A task that stops after its first tile (an early end or a fault) gives back the chunk it
// holds when its master goes. By partition, the rest of the partition it stood on is counted
// down too (it will never take it); partitions it never reached, and by chunk the relation's
// shared tracker, keep their count for the readers still to come.
TEST_F(V1ChunkReleaseTest, AReaderThatStopsEarlyGivesBackTheChunkItHolds) {
  const std::vector<vxlocot_pid_t> parts = {0, 1};
  ub4 oid = 9721;
  for (vxlmqxrm_cor_t cor : {VXLMQXRM_COR_PART, VXLMQXRM_COR_CHUNK}) {
    SCOPED_TRACE(cor == VXLMQXRM_COR_PART ? "partitions" : "chunks");
    On(1, [&] {
      vxlmdl_rel *rel = Intermediate(oid++, parts, 2, 1);
      ASSERT_NE(rel, nullptr);
      {
        Input in(rel, 1);
        Task t(VXLOQC_TASKSCHED_PHASES, cor);
        vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 16, 2, {{1, 64}});
        ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
        void *b[1] = {nullptr};
        vxlmqxra_info_in_t info{};
        const vxlmqxra_bid_t bid = ra->get_in_tiles_vxlmqxra_t(ra, b, &info);
        ASSERT_EQ(info.n_rows_vxlmqxra_info_in_t, 16u);
        ra->commit_in_vxlmqxra_t(ra, bid);
        EXPECT_EQ(Counts(rel, parts), All(parts, 2, 1)) << "the chunk being read is held";
      }
      const auto counts = Counts(rel, parts);
      if (cor == VXLMQXRM_COR_PART) {
        EXPECT_EQ(counts, (std::map<vxlocot_pid_t, std::vector<ub2>>{{0, {0, 0}}, {1, {1, 1}}}))
            << "the partition left is counted down whole, the one never reached not at all";
      } else {
        ub4 zero = 0, one = 0;
        for (const auto &[p, cs] : counts)
          for (ub2 c : cs) (c == 0 ? zero : one) += (c <= 1 ? 1 : 0);
        EXPECT_EQ(zero, 1u) << "the chunk that was out";
        EXPECT_EQ(one, 3u) << "chunks never taken from the shared tracker";
      }
      vxlmdlq_rel_destroy(rel);
    });
  }
}

// A partition one input lacks is skipped for all: the chunks of the other inputs' partition
// that were never read are counted down when it is skipped, not kept until the relation goes.
TEST_F(V1ChunkReleaseTest, APartitionSkippedForAllInputsIsCountedDownWhole) {
  On(1, [&] {
    vxlmdl_rel *a = Intermediate(9731, {0, 1, 2}, 3, 1);
    vxlmdl_rel *b = Intermediate(9732, {0, 2}, 1, 1);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    {
      Input ia(a, 1), ib(b, 1);
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxrm_tk_t *ta = t.Track(&ia), *tb = t.Track(&ib);
      vxlmqxra_t *ra = t.Reader(&ia, ta, kChunkRows, 2, {{1, 64}});
      t.Reader(&ib, tb, kChunkRows, 2, {{1, 64}});
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      ub4 rows = 0;
      Drain(ra, [&](const Call &c) {
        if (c.info.n_rows_vxlmqxra_info_in_t > 0) {
          EXPECT_NE(c.info.part_id_vxlmqxra_info_in_t, 1u);
        }
        rows += c.info.n_rows_vxlmqxra_info_in_t;
      });
      EXPECT_EQ(rows, 2 * 3 * kChunkRows);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
    }
    EXPECT_EQ(Counts(a, {0, 1, 2}), All({0, 1, 2}, 3, 0))
        << "partition 1 was skipped, and counted down";
    EXPECT_EQ(Counts(b, {0, 2}), All({0, 2}, 1, 0));
    vxlmdlq_rel_destroy(a);
    vxlmdlq_rel_destroy(b);
  });
}

// Two accessors registered on one input record: the faster one moving to the next list does
// not give back the list the slower one is still reading (its chunk would be freed under it);
// every chunk is counted down once, when the task goes.
TEST_F(V1ChunkReleaseTest, AListIsNotGivenBackWhileAnotherAccessorOfTheRecordReadsIt) {
  On(1, [&] {
    vxlmdl_rel *rel = Intermediate(9741, {0}, 3, 1);
    ASSERT_NE(rel, nullptr);
    {
      Input in(rel, 1);
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_CHUNK);
      vxlmqxrm_tk_t *mtk = t.Track(&in);
      vxlmqxra_t *fast = t.Reader(&in, mtk, kChunkRows, 2, {{1, 64}});
      vxlmqxra_t *slow = t.Reader(&in, mtk, kChunkRows, 2, {{1, 64}});
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      void *held[1] = {nullptr};
      vxlmqxra_info_in_t info{};
      const vxlmqxra_bid_t slow_bid = slow->get_in_tiles_vxlmqxra_t(slow, held, &info);
      ASSERT_EQ(info.n_rows_vxlmqxra_info_in_t, kChunkRows);
      const ub8 first = Load8(held[0], 0);
      ub4 rows = 0;
      Drain(fast, [&](const Call &c) { rows += c.info.n_rows_vxlmqxra_info_in_t; });
      EXPECT_GE(rows, kChunkRows);
      EXPECT_EQ(Counts(rel, {0}), All({0}, 3, 1))
          << "nothing given back while the slow accessor reads";
      for (ub4 i = 0; i < kChunkRows; i++) ASSERT_EQ(Load8(held[0], i), first + i);
      slow->commit_in_vxlmqxra_t(slow, slow_bid);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
    }
    EXPECT_EQ(Counts(rel, {0}), All({0}, 3, 0))
        << "each chunk counted down once when the task went";
    vxlmdlq_rel_destroy(rel);
  });
}

// Two inputs by partition, read in turns; the second input's partitions are shorter. When it
// reaches the end of its partition it waits for the first to move on, then reads the next
// partition: every row of both is read once, each with the partition the first stands on.
TEST_F(V1ChunkReleaseTest, AnInputEndingItsPartitionFirstWaitsForTheLeadingInput) {
  const std::vector<vxlocot_pid_t> parts = {0, 1, 2};
  On(1, [&] {
    vxlmdl_rel *a = Intermediate(9751, parts, 3, 1);
    vxlmdl_rel *b = Intermediate(9752, parts, 1, 1);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    {
      Input ia(a, 1), ib(b, 1);
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxrm_tk_t *ta = t.Track(&ia), *tb = t.Track(&ib);
      vxlmqxra_t *ra = t.Reader(&ia, ta, kChunkRows, 2, {{1, 64}});
      vxlmqxra_t *rb = t.Reader(&ib, tb, kChunkRows, 2, {{1, 64}});
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      std::map<ub8, ub4> seen_a, seen_b;
      vxlocot_pid_t a_part = VXLMQXRA_PID_NONE;
      bool end_a = false, end_b = false;
      for (ub4 step = 0; step < 200 && !(end_a && end_b); step++) {
        void *buf[1];
        vxlmqxra_info_in_t info{};
        if (!end_a) {
          const vxlmqxra_bid_t bid = ra->get_in_tiles_vxlmqxra_t(ra, buf, &info);
          end_a = info.end_of_data_vxlmqxra_info_in_t;
          if (!end_a && !info.yield_point_vxlmqxra_info_in_t) {
            a_part = info.part_id_vxlmqxra_info_in_t;
            for (ub4 i = 0; i < info.n_rows_vxlmqxra_info_in_t; i++) seen_a[Load8(buf[0], i)]++;
            ra->commit_in_vxlmqxra_t(ra, bid);
          }
        }
        if (!end_b) {
          const vxlmqxra_bid_t bid = rb->get_in_tiles_vxlmqxra_t(rb, buf, &info);
          end_b = info.end_of_data_vxlmqxra_info_in_t;
          if (!end_b && !info.yield_point_vxlmqxra_info_in_t) {
            for (ub4 i = 0; i < info.n_rows_vxlmqxra_info_in_t; i++) {
              const ub8 v = Load8(buf[0], i);
              seen_b[v]++;
              EXPECT_EQ(v / 1000, a_part) << "b's rows come while a stands on their partition";
            }
            rb->commit_in_vxlmqxra_t(rb, bid);
          }
        }
      }
      EXPECT_TRUE(end_a && end_b);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
      EXPECT_EQ(seen_a.size(), 3 * 3 * kChunkRows);
      EXPECT_EQ(seen_b.size(), 3 * kChunkRows);
      for (const auto &[v, n] : seen_a)
        EXPECT_EQ(n, 1u) << "a row of a read " << n << " times: " << v;
      for (const auto &[v, n] : seen_b)
        EXPECT_EQ(n, 1u) << "a row of b read " << n << " times: " << v;
    }
    EXPECT_EQ(Counts(a, parts), All(parts, 3, 0));
    EXPECT_EQ(Counts(b, parts), All(parts, 1, 0));
    vxlmdlq_rel_destroy(a);
    vxlmdlq_rel_destroy(b);
  });
}

// By partition, an input over a relation tracker of its own (a replicated input) is moved onto
// partition trackers; its relation tracker is dropped without being read to its end, since the
// partition trackers hand the same chunks out: each chunk is counted down once, not twice.
TEST_F(V1ChunkReleaseTest, AnOwnedRelationTrackerReplacedByPartitionsCountsEachChunkDownOnce) {
  const std::vector<vxlocot_pid_t> parts = {0, 1};
  On(1, [&] {
    vxlmdl_rel *a = Intermediate(9761, parts, 2, 1);
    vxlmdl_rel *b = Intermediate(9762, parts, 2, 2);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    {
      Input ia(a, 1), ib(b, 1);
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxrm_tk_t *ta = t.Track(&ia);
      vxlmdlq_tk_t *own = nullptr;
      ASSERT_EQ(vxlmdlq_tkm_create_rel_tk(ib.tkm, &own), 0);
      vxlmqxrm_tk_t *tb = nullptr;
      ASSERT_EQ(vxlmqxrm_tk_create(&tb, t.m, ib.tkm, ib.ptk, own, TRUE), RT_OK);
      vxlmqxra_t *ra = t.Reader(&ia, ta, kChunkRows, 2, {{1, 64}});
      vxlmqxra_t *rb = t.Reader(&ib, tb, kChunkRows, 2, {{1, 64}});
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      ub4 rows_b = 0;
      bool end_a = false;
      for (ub4 step = 0; step < 100 && !end_a; step++) {
        void *buf[1];
        vxlmqxra_info_in_t info{};
        vxlmqxra_bid_t bid = ra->get_in_tiles_vxlmqxra_t(ra, buf, &info);
        end_a = info.end_of_data_vxlmqxra_info_in_t;
        if (end_a || info.yield_point_vxlmqxra_info_in_t) continue;
        ra->commit_in_vxlmqxra_t(ra, bid);
        // A reader that finds its next partition set up by the other gives up one call first.
        bid = rb->get_in_tiles_vxlmqxra_t(rb, buf, &info);
        if (info.yield_point_vxlmqxra_info_in_t) bid = rb->get_in_tiles_vxlmqxra_t(rb, buf, &info);
        if (info.end_of_data_vxlmqxra_info_in_t || info.yield_point_vxlmqxra_info_in_t) continue;
        rows_b += info.n_rows_vxlmqxra_info_in_t;
        rb->commit_in_vxlmqxra_t(rb, bid);
      }
      EXPECT_TRUE(end_a);
      EXPECT_EQ(rows_b, 2 * 2 * kChunkRows);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
    }
    EXPECT_EQ(Counts(a, parts), All(parts, 2, 0));
    EXPECT_EQ(Counts(b, parts), All(parts, 2, 1))
        << "the other reader of b still finds every chunk";
    vxlmdlq_rel_destroy(a);
    vxlmdlq_rel_destroy(b);
  });
}

}  // namespace

}  // namespace qexec_v1_chunk_release_test

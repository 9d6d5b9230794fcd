// The WRITE accessor and its commit: rows written into an intermediate relation read back
// identical through a READ accessor; the buffer, coalescing, budget, gather and encoding
// examples; what it refuses.
#include "qexec/access/write_accessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "colstore/chunks/chunk_builders.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/chunk_store_writer.h"
#include "kernels/alloc_counter.h"
#include "qexec/access/accessor_master.h"
#include "qexec/access/read_accessor.h"
#include "qexec/one_column_reader.h"
#include "qexec/write_rows.h"
#include "support/accessor_fixture.h"
#include "support/log_capture.h"

namespace qexec_write_accessor_test {

namespace {

using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;
using namespace wrtest;

struct Writer {
  Writer(TaskMemory *mem, vxlmdl_rel *rel, const std::vector<ColSpec> &cols, ub4 tile_rows,
         ub4 vb_size, bool bv_column = false) {
    EXPECT_EQ(vxlmqxrm2_create(&m, mem->scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem->alloc),
              RT_OK);
    ub8 total = bv_column ? (tile_rows + 7) / 8 + 8 : 0;
    for (const ColSpec &c : cols) total += TileBytes(c, tile_rows);
    EXPECT_EQ(vxlmqxra2_write_create(&w, m, tile_rows,
                                     static_cast<ub2>(cols.size() + (bv_column ? 1 : 0)), 2, total,
                                     mem->alloc, rel, 0, vb_size),
              RT_OK);
    EXPECT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
    SetUpColumns(w, cols, tile_rows, false);
    if (bv_column) {
      vxlmqxra2_setup_column(w, static_cast<ub4>(cols.size() + 1), 1, (tile_rows + 7) / 8 + 8,
                             FALSE, FALSE, VXLMQXRA2_COLUMN_TYPE_BV,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_ext_setup_bvgather(w, w, static_cast<ub4>(cols.size() + 1), FALSE, FALSE);
    }
  }
  ~Writer() {
    vxlmqxra2_write_destroy(w);
    vxlmqxrm2_destroy(m);
  }
  vxlmqxrm2_t *m = nullptr;
  vxlmqxra2_t *w = nullptr;
};

class WriteAccessorTest : public AccessorNodeTest {};

// Random rows of fixed widths from 1 to 32 bytes, NULLs, and strings with 1-, 2- and 4-byte
// lengths, written in tiles into small value buffers (so buffers fill, chunks hit their budget
// and strings are coalesced), read back identical and in order.
TEST_F(WriteAccessorTest, RandomRowsWrittenAndReadBackAreIdentical) {
  const std::vector<ColSpec> cols = {
      {8, false},  {1, true},  {2, false},       {3, true},        {4, true},
      {16, false}, {32, true}, {0, true, 1, 30}, {0, true, 2, 40}, {0, false, 4, 20}};
  const ub4 kN = 5000, kTile = 128;
  const std::vector<Row> rows = RandomRows(cols, kN, 42);
  vxlmdl_rel *rel = nullptr;
  On(1, [&] {
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 8301, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    TaskMemory mem;
    Writer wr(&mem, rel, cols, kTile, 1024);
    Stacks st(cols);
    ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
    ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
    for (ub4 from = 0; from < kN; from += kTile)
      WriteTile(wr.w, cols, rows, from, std::min(kTile, kN - from));
    EXPECT_EQ(wr.w->stats_vxlmqxra2->prows, kN);
    vxlmqxrm2_stop(wr.m, TRUE);
    EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_OK);
    EXPECT_GT(ChunksOf(rel, 0).size(), 1u) << "the chunk budget should have been reached";
    const std::vector<Row> back = ReadBack(rel, 8301, cols);
    ASSERT_EQ(back.size(), rows.size());
    for (ub4 g = 0; g < kN; g++) {
      for (size_t c = 0; c < cols.size(); c++)
        ASSERT_EQ(back[g][c], rows[g][c]) << "row " << g << " column " << c;
    }
    vxlmdlq_rel_destroy(rel);
  });
}

TEST(WriteVarlenFitsTest, TheFitExample) {
  const ub1 lens[] = {4, 6, 0, 3};
  ub4 fit = 0;
  ub8 used = 0;
  EXPECT_EQ(vxlmqxra2_write_varlen_fits(lens, 1, 10, 4, &fit, &used), 13u);
  EXPECT_EQ(fit, 2u);
  EXPECT_EQ(used, 10u);
  const ub2 with_null[] = {4, 0xFFFF, 5};
  EXPECT_EQ(
      vxlmqxra2_write_varlen_fits(reinterpret_cast<const ub1 *>(with_null), 2, 10, 3, &fit, &used),
      9u);
  EXPECT_EQ(fit, 3u);
}

// The examples of the commit: 4,096 plain and 3,971 nullable 32-bit rows a 16 KiB buffer, so
// 4,000 nullable rows take a second buffer for their last 29; three lengths and a NULL
// coalesce into one 25,000-byte buffer; identical encodings publish nothing; 3 rows selected
// of 10 are the 3 written.
TEST_F(WriteAccessorTest, TheCommitExamples) {
  On(2, [&] {
    TaskMemory mem;
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 8302, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    {
      const std::vector<ColSpec> cols = {{4, true}, {4, false}};
      std::vector<Row> rows = RandomRows(cols, 4000, 7);
      for (ub4 g = 0; g < 4000; g++) {
        ub4 v = g;
        rows[g][0] = g % 7 == 1
                         ? std::nullopt
                         : std::optional<std::string>(std::string(reinterpret_cast<char *>(&v), 4));
      }
      Writer wr(&mem, rel, cols, 4000, 16384);
      Stacks st(cols);
      ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
      ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
      WriteTile(wr.w, cols, rows, 0, 4000);
      auto *w = reinterpret_cast<vxlmqxra2_write_t *>(wr.w);
      vxlmqxra2_write_cnk_state_t *s = &w->cnks_vxlmqxra2_write[0];
      EXPECT_EQ(s->nvbufs_vxlmqxra2_write_cnk_state, 3u)
          << "one buffer each, and one more for the nullable column";
      EXPECT_EQ(s->wr_col_vxlmqxra2_write_cnk_state[0].rows_in_buf, 29u);
      EXPECT_EQ(s->wr_col_vxlmqxra2_write_cnk_state[1].rows_in_buf, 4000u);
      // Identical encodings: the chunk stays in construction.
      Stacks same(cols);
      const ub4 per_tile = s->nrows_per_tile_vxlmqxra2_write_cnk_state;
      ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, same.ehs.data(), 0), RT_OK);
      EXPECT_NE(s->ptr_vxlmqxra2_write_cnk_state, nullptr);
      EXPECT_EQ(s->nrows_vxlmqxra2_write_cnk_state, 4000u);
      EXPECT_EQ(s->nrows_per_tile_vxlmqxra2_write_cnk_state, per_tile);
      vxlmqxrm2_stop(wr.m, TRUE);
      std::vector<vxlodl_cnk *> cnks = ChunksOf(rel, 0);
      ASSERT_EQ(cnks.size(), 1u);
      const vxlodl_vec *v0 = cnks[0]->vecs_vxlodl_cnk[0];
      ASSERT_EQ(v0->nbuf_vxlodl_vec, 2u);
      for (ub4 g = 0; g < 4000; g++) {
        const ub4 b = g / 3971, i = g % 3971;
        const ub1 *buf = static_cast<const ub1 *>(vxlodl_vec_get_buf(v0, b)->data_vxlodl_vb);
        ASSERT_EQ(vxlmqxra2_bv_bittest(buf + 16384, i), g % 7 == 1) << g;
        if (g % 7 != 1) {
          ub4 x;
          memcpy(&x, buf + 4 * i, 4);
          ASSERT_EQ(x, g);
        }
      }
    }
    vxlmdlq_rel_destroy(rel);
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 8303, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    {
      const std::vector<ColSpec> cols = {{0, true, 2, 10000}};
      std::vector<Row> rows = {Row{std::string(10000, 'a')}, Row{std::string(10000, 'b')},
                               Row{std::nullopt}, Row{std::string(5000, 'c')}};
      Writer wr(&mem, rel, cols, 4, 16384);
      Stacks st(cols);
      ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
      ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
      WriteTile(wr.w, cols, rows, 0, 4);
      vxlmqxrm2_stop(wr.m, TRUE);
      std::vector<vxlodl_cnk *> cnks = ChunksOf(rel, 0);
      ASSERT_EQ(cnks.size(), 1u);
      const vxlodl_vec *v = cnks[0]->vecs_vxlodl_cnk[0];
      EXPECT_EQ(v->nbuf_vxlodl_vec, 1u);
      EXPECT_EQ(v->vb_size_vxlodl_vec, 25000u);
      const std::string all(static_cast<const char *>(vxlodl_vec_get_buf(v, 0)->data_vxlodl_vb),
                            25000);
      EXPECT_EQ(all, std::string(10000, 'a') + std::string(10000, 'b') + std::string(5000, 'c'));
      EXPECT_EQ(ReadBack(rel, 8303, cols), rows);
    }
    vxlmdlq_rel_destroy(rel);
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 8304, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    {
      const std::vector<ColSpec> cols = {{8, false}, {0, true, 1, 10}};
      const std::vector<Row> rows = RandomRows(cols, 10, 3);
      Writer wr(&mem, rel, cols, 16, 1024, true);
      Stacks st(cols);
      ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
      ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
      vxlmqx_col_t *t = nullptr;
      ASSERT_NE(vxlmqxra2_write_get_tiles(wr.w, &t, 0), nullptr);
      ub1 *bv = t[2].data_vxlmqx_col;
      memset(bv, 0, 8);
      for (ub4 r : {2u, 5u, 7u}) vxlmqxra2_bv_bitsetval_forwards(bv, r, 1);
      WriteTile(wr.w, cols, rows, 0, 10);
      EXPECT_EQ(wr.w->stats_vxlmqxra2->prows, 3u);
      vxlmqxrm2_stop(wr.m, TRUE);
      EXPECT_EQ(ReadBack(rel, 8304, cols), (std::vector<Row>{rows[2], rows[5], rows[7]}));
    }
    vxlmdlq_rel_destroy(rel);
  });
}

// A chunk spends at most 64 value buffers: with 63 used, the buffer that fills next is the
// last; the chunk is published with the "(max vbufs)" line and the rest starts a new chunk.
TEST_F(WriteAccessorTest, AChunkIsPublishedWhenItsBufferBudgetIsSpent) {
  On(0, [&] {
    TaskMemory mem;
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 8305, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    const std::vector<ColSpec> cols = {{4, false}};
    std::vector<Row> rows;
    for (ub4 g = 0; g < 64 * 256 + 10; g++)
      rows.push_back({std::string(reinterpret_cast<char *>(&g), 4)});
    {
      Writer wr(&mem, rel, cols, 256, 1024);
      Stacks st(cols);
      ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
      ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
      for (ub4 k = 0; k < 63; k++) WriteTile(wr.w, cols, rows, 256 * k, 256);
      vxlmqxra2_write_cnk_state_t *s =
          &reinterpret_cast<vxlmqxra2_write_t *>(wr.w)->cnks_vxlmqxra2_write[0];
      EXPECT_EQ(s->nvbufs_vxlmqxra2_write_cnk_state, 63u);
      {
        vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_NOTE);
        WriteTile(wr.w, cols, rows, 256 * 63, 256);
        EXPECT_NE(log.Text().find("[RA_WRITE] publish chunk (max vbufs)"), std::string::npos)
            << log.Text();
      }
      EXPECT_EQ(s->ptr_vxlmqxra2_write_cnk_state, nullptr);
      WriteTile(wr.w, cols, rows, 256 * 64, 10);
      vxlmqxrm2_stop(wr.m, TRUE);
      EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_OK);
    }
    std::vector<vxlodl_cnk *> cnks = ChunksOf(rel, 0);
    ASSERT_EQ(cnks.size(), 2u);
    EXPECT_EQ(cnks[0]->nrow_vxlodl_cnk, 64u * 256);
    EXPECT_EQ(cnks[1]->nrow_vxlodl_cnk, 10u);
    EXPECT_EQ(ReadBack(rel, 8305, cols), rows);
    vxlmdlq_rel_destroy(rel);
  });
}

// An all-ones length in a string column whose encoding records no NULLs is a NULL of 0 bytes
// when written and when read back; the write fast path allocates nothing; encodings the
// writer cannot produce are refused.
TEST_F(WriteAccessorTest, NullLengthsFastPathAndRefusedEncodings) {
  On(1, [&] {
    TaskMemory mem;
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 8306, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    const std::vector<ColSpec> cols = {{8, false}, {0, true, 2, 12}};
    std::vector<Row> rows = RandomRows(cols, 300, 9);
    {
      Writer wr(&mem, rel, cols, 64, 4096);
      Stacks st(cols, false);  // the string column's header claims no NULLs
      ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
      ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
      WriteTile(wr.w, cols, rows, 0, 64);
      const size_t allocations = vxltest::AllocationsDuring([&] {
        for (ub4 from = 64; from < 256; from += 64) WriteTile(wr.w, cols, rows, from, 64);
      });
      EXPECT_EQ(allocations, 0u) << "rows that fit the chunk's buffers are only copied";
      WriteTile(wr.w, cols, rows, 256, 44);
      vxlmqxrm2_stop(wr.m, TRUE);
      EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_OK);
    }
    EXPECT_EQ(ReadBack(rel, 8306, cols), rows);
    vxlmdlq_rel_destroy(rel);

    // A string column without a length array, a width that is no whole bytes, lengths of 3
    // bytes, and fixed-width values for a column with a length array are refused before
    // anything changes.
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 8307, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    {
      vxlmqxrm2_t *m = nullptr;
      ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc),
                RT_OK);
      vxlmqxra2_t *w = nullptr;
      ASSERT_EQ(vxlmqxra2_write_create(&w, m, 16, 2, 2, 1024, mem.alloc, rel, 0, 1024), RT_OK);
      vxlmqxra2_setup_column(w, 1, 160, 512, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(w, 2, 12, 64, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      ASSERT_EQ(vxlmqxra2_write_start(w), RT_OK);
      Stacks no_la({{0, true, 2, 20}, {1, false}});
      EXPECT_EQ(vxlmqxra2_write_set_encoding(w, no_la.ehs.data(), 0), RT_ERR_BADPARAM);
      Stacks odd({{8, false}, {1, false}});
      odd.ehs[1]->width_vxlotp_ehs = 12;
      EXPECT_EQ(vxlmqxra2_write_set_encoding(w, odd.ehs.data(), 0), RT_ERR_BADPARAM);
      EXPECT_EQ(vxlmqxra2_write_set_encoding(w, odd.ehs.data(), 5), RT_ERR_OUTOFRANGE)
          << "no partition 5";
      EXPECT_EQ(vxlmqxra2_write_setup_partitions(w, 0), RT_ERR_BADPARAM);
      vxlmqxra2_write_destroy(w);
      // Fixed-width values for a column laid out for lengths, whose tiles keep no NULL bits:
      // a plan that calls an integer column variable-length.
      ASSERT_EQ(vxlmqxra2_write_create(&w, m, 16, 1, 2, 1024, mem.alloc, rel, 0, 1024), RT_OK);
      vxlmqxra2_setup_column(w, 1, 64, 512, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
      ASSERT_EQ(vxlmqxra2_write_start(w), RT_OK);
      Stacks fixed({{8, true}});
      EXPECT_EQ(vxlmqxra2_write_set_encoding(w, fixed.ehs.data(), 0), RT_ERR_BADPARAM);
      vxlmqxra2_write_destroy(w);
      // Value buffers larger than a chunk may hold (each one allocation of the plan's size).
      EXPECT_EQ(vxlmqxra2_write_create(&w, m, 16, 1, 2, 1024, mem.alloc, rel, 0,
                                       VXLMQXRA2_MAX_VB_SIZE + 1),
                RT_ERR_BADPARAM);
      vxlmqxrm2_destroy(m);
    }
    vxlmdlq_rel_destroy(rel);
  });
}

}  // namespace

namespace {

// A chunk or buffer the heap cannot give, whichever allocation of the chunk builder fails: the
// commit records an error on the master and hands over nothing wrong; nothing leaks
// (LeakSanitizer). Rows are either all written or the error says they were not.
TEST_F(WriteAccessorTest, AnAllocationFailureInTheChunkBuilderIsAnErrorNotAnAbort) {
  On(2, [&] {
    TaskMemory mem;
    const std::vector<ColSpec> cols = {{8, false}, {0, true, 2, 12}};
    const std::vector<Row> rows = RandomRows(cols, 64, 5);
    ub4 failed = 0;
    for (size_t skip = 0; skip < 16; skip++) {
      SCOPED_TRACE(skip);
      vxlmdl_rel *rel = nullptr;
      ASSERT_EQ(vxlmdlq_rel_create(&rel, 8308, 1, nullptr, INTERMEDIATE_VXLODL_POOL),
                OK_VXLOCOT_RET);
      {
        Writer wr(&mem, rel, cols, 64, 1024);
        Stacks st(cols);
        ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
        ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
        vxlmqx_col_t *t = nullptr;
        ASSERT_NE(vxlmqxra2_write_get_tiles(wr.w, &t, 0), nullptr);
        vxltest::FailAllocationAfter(skip);
        WriteTile(wr.w, cols, rows, 0, 32);
        vxltest::NoFailure();
        const int error = vxlmqxrm2_get_error(wr.m);
        if (error != RT_OK) {
          EXPECT_EQ(error, RT_ERR_MEM);
          failed++;
        } else {
          vxlmqxrm2_stop(wr.m, TRUE);
          EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_OK);
          EXPECT_EQ(ReadBack(rel, 8308, cols), std::vector<Row>(rows.begin(), rows.begin() + 32));
        }
      }
      vxlmdlq_rel_destroy(rel);
    }
    EXPECT_GT(failed, 3u) << "the chunk builder's allocations should have failed in turn";
  });
}

}  // namespace

namespace {

// An intermediate relation counts its readers in its chunks: read partition by partition by its
// one reader, each partition's chunks give their buffers back once that partition is done.
TEST_F(WriteAccessorTest, AnIntermediateRelationIsReleasedPartitionByPartitionByItsLastReader) {
  On(1, [&] {
    TaskMemory mem;
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 8309, 3, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdl_rel_set_gc_properties(rel, 1, 0, 0, 0), OK_VXLOCOT_RET);
    const std::vector<ColSpec> cols = {{8, false}};
    const std::vector<Row> rows = RandomRows(cols, 300, 1);
    {
      Writer wr(&mem, rel, cols, 100, 1024);
      ASSERT_EQ(vxlmqxra2_write_setup_partitions(wr.w, 3), RT_OK);
      Stacks st(cols);
      ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
      for (vxlocot_pid_t p = 0; p < 3; p++) {
        ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), p), RT_OK);
        WriteTile(wr.w, cols, rows, static_cast<ub4>(100 * p), 100, p);
      }
      vxlmqxrm2_stop(wr.m, TRUE);
    }
    {
      Input in(rel, 1);
      vxlmqxrm2_t *m = nullptr;
      ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_PART, mem.alloc),
                RT_OK);
      vxlmqxra2_t *ra = vxltest::OneColumnReader(m, &mem, 8309, &in, 64, {64});
      ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
      ub4 read = 0, released = 0;
      while (!vxlmqxrm2_get_data(m)) {
        const vxlocot_pid_t pid = m->current_pid_vxlmqxrm2;
        std::vector<vxlodl_cnk *> cnks = ChunksOf(rel, pid);
        ASSERT_FALSE(cnks.empty());
        for (vxlodl_cnk *c : cnks) EXPECT_EQ(c->refcount_vxlodl_cnk, 1);
        ub4 k = 0;
        for (;;) {
          vxlmqx_col_t *t = nullptr;
          vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &t);
          if (info->yield_vxlmqxra2_read_info) break;
          for (ub4 i = 0; i < info->n_rows_vxlmqxra2_read_info; i++, read++) {
            ub8 g;
            memcpy(&g, t[0].data_vxlmqx_col + 8 * i, 8);
            ASSERT_EQ(g, 100 * pid + k++);
          }
          vxlmqxra2_read_commit(ra);
        }
        vxlmqxrm2_trigger_write_publish(m, FALSE);
        for (vxlodl_cnk *c : cnks) {
          EXPECT_EQ(c->refcount_vxlodl_cnk, 0) << "partition " << pid;
          released++;
        }
      }
      EXPECT_EQ(read, 300u);
      EXPECT_GE(released, 3u);
      vxlmqxra2_read_destroy(ra);
      vxlmqxrm2_destroy(m);
    }
    vxlmdlq_rel_destroy(rel);
  });
}

}  // namespace

}  // namespace qexec_write_accessor_test

// Gathering a loaded relation's columns: chunks read from packets move into shared runs, their
// packets go at once, the values stay as they were, and the runs last until their last chunk.
#include "colstore/store/column_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/memory.h"
#include "colstore/chunks/network_chunk.h"
#include "colstore/store/chunk_store_writer.h"
#include "runtime/data_layer_arena.h"
#include "support/column_pieces.h"
#include "support/data_layer_test_support.h"

namespace colstore_column_runs_test {

namespace {

using dltest::MakeChunk;
using dltest::NodeTest;
namespace wire = dltest::wire;

std::atomic<int> released{0};

void release_packet(void *base, void *, vxlodl_cnk_ainf_t *) {
  released++;
  vxlmrtm_free(base);
}

// Chunk c of a packet: c0 an 8-byte integer, c1 a nullable 8-byte decimal, c2 a string; buffer
// sizes differ from chunk to chunk.
vxlodl_cnk *PacketChunk(ub4 c, ub4 rows) {
  const ub4 vb = c % 2 == 0 ? 1024 : 512;
  std::vector<std::optional<ub8>> v0, v1;
  std::vector<std::optional<std::string>> v2;
  for (ub4 r = 0; r < rows; r++) {
    const ub4 g = c * 1000 + r;
    v0.push_back(g * 0x9E3779B97F4A7C15ull);
    v1.push_back(g % 5 == 1 ? std::nullopt : std::optional<ub8>(g * 3));
    v2.push_back(g % 7 == 2 ? std::nullopt
                            : std::optional<std::string>(std::string(g % 23, 'a' + g % 26)));
  }
  std::vector<wire::Vec> vecs;
  vecs.push_back(wire::Fixed(wire::EhInteger(8), 8, false, v0, vb));
  vecs.push_back(wire::Fixed(wire::EhDsb(8, -2, true), 8, true, v1, vb));
  vecs.push_back(wire::Var(v2, vb, '#'));
  const wire::Bytes ncnk = wire::NetworkChunk(c, vecs, vb);
  auto *pkt = static_cast<ub1 *>(vxlmrtm_malloc(ncnk.size()));
  memcpy(pkt, ncnk.data(), ncnk.size());
  vxlmrtms_dlub_t *arena = nullptr;
  EXPECT_EQ(vxlmrtms_dlub_create(&arena, 4096), OK_VXLOCOT_RET);
  vxlodlma_t ma;
  vxlmrtms_dlub_init(arena, &ma);
  vxlodl_cnk_ainf_t *ainf = nullptr;
  EXPECT_EQ(vxlodl_cnk_ainf_nw_create(&ainf, release_packet, pkt, nullptr, &ma), OK_VXLOCOT_RET);
  vxlocot_ret_t rc;
  vxlodl_cnk *cnk =
      vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(pkt), ncnk.size(), ainf, 8, &ma, &rc);
  EXPECT_NE(cnk, nullptr);
  return cnk;
}

using colpieces::Piece;
using colpieces::Pieces;

// Every byte of every column of the chunk, in order.
std::vector<ub1> Contents(const vxlodl_cnk *cnk) {
  std::vector<ub1> out;
  for (ub4 v = 0; v < cnk->nvec_vxlodl_cnk; v++)
    for (const Piece &p : Pieces(cnk, v)) out.insert(out.end(), p.at, p.at + p.bytes);
  return out;
}

class ColumnRunsTest : public NodeTest {};

TEST_F(ColumnRunsTest, ChunksMoveIntoRunsKeepTheirValuesAndFreeTheRunsWithTheLastChunk) {
  On(1, [] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdl_cswriter_rel_create(&rel, 9101, 2, nullptr, SNAPSHOT_VXLODL_POOL),
              OK_VXLOCOT_RET);
    // Packet chunks of two partitions, appended alternately, a chunk without rows among them,
    // and a chunk of the heap that is no packet's.
    std::vector<vxlodl_cnk *> moved;
    std::vector<std::vector<ub1>> before;
    std::vector<ub8> pid_of;
    for (ub4 c = 0; c < 9; c++) {
      moved.push_back(PacketChunk(c, c == 4 ? 0 : 90 + 37 * c));
      before.push_back(Contents(moved.back()));
      pid_of.push_back(c % 2);
      ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, c % 2, moved.back()), OK_VXLOCOT_RET);
    }
    vxlodl_cnk *heap = MakeChunk(50, 10, 3);
    const void *heap_buf = vxlodl_vec_get_buf(heap->vecs_vxlodl_cnk[0], 0)->data_vxlodl_vb;
    ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, 1, heap), OK_VXLOCOT_RET);

    released = 0;
    ASSERT_EQ(vxlmdl_rel_gather_columns(rel), OK_VXLOCOT_RET);
    EXPECT_EQ(released.load(), 9) << "every packet goes once its chunk is moved";
    EXPECT_EQ(vxlodl_vec_get_buf(heap->vecs_vxlodl_cnk[0], 0)->data_vxlodl_vb, heap_buf);
    for (ub4 c = 0; c < moved.size(); c++) {
      SCOPED_TRACE("chunk " + std::to_string(c));
      EXPECT_EQ(Contents(moved[c]), before[c]);
      if (moved[c]->nrow_vxlodl_cnk > 0) {
        EXPECT_EQ(moved[c]->col_start_vxlodl_cnk[1],
                  vxlodl_vec_get_buf(moved[c]->vecs_vxlodl_cnk[1], 0)->data_vxlodl_vb);
      }
    }
    // Each column of a partition is one stretch: its pieces follow each other 64-byte aligned.
    for (ub8 pid = 0; pid < 2; pid++) {
      for (ub4 v = 0; v < 3; v++) {
        SCOPED_TRACE("partition " + std::to_string(pid) + " column " + std::to_string(v));
        std::vector<const vxlodl_cnk *> mine;
        for (ub4 c = 0; c < moved.size(); c++)
          if (pid_of[c] == pid) mine.push_back(moved[c]);
        colpieces::ExpectOneStretch(mine, v);
      }
    }
    // Gathering again moves nothing and releases nothing.
    ASSERT_EQ(vxlmdl_rel_gather_columns(rel), OK_VXLOCOT_RET);
    EXPECT_EQ(released.load(), 9);

    // Chunks give their data back one at a time in any order (as the last reader of each
    // does): the others read on from the shared runs (AddressSanitizer reports a run freed
    // early); the last one frees them (LeakSanitizer reports one kept).
    std::vector<ub4> order(moved.size());
    for (ub4 c = 0; c < order.size(); c++) order[c] = c;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (size_t i = 0; i < order.size(); i++) {
      vxlodl_cnk_vbuf_destroy(moved[order[i]], vxlmdl_dl_ma());
      for (size_t j = i + 1; j < order.size(); j++)
        EXPECT_EQ(Contents(moved[order[j]]), before[order[j]]);
    }
    // Destroying the relation destroys every chunk again: a moved chunk gives nothing back
    // twice.
    vxlmdl_rel_destroy(rel);
  });
}

}  // namespace

}  // namespace colstore_column_runs_test

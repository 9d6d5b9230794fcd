// Version-1 write, partitioned, network and internal DMEM accessors on a running node: rows
// written are read back (through a version-1 reader, or from the frames a host end caught);
// empty tiles, encoding changes, tiles straddling value buffers, a failed buffer allocation,
// refused set-ups, the DMEM ring, and the master's event numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "colstore/reads/query_metadata.h"
#include "control/network_send.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/access_v1/v1_accessor_platform.h"
#include "qexec/network_frames.h"
#include "qexec/v1_accessor_support.h"
#include "runtime/network_services.h"

namespace qexec_v1_write_accessor_test {

namespace {

using namespace v1test;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using wrtest::ChunksOf;
using wrtest::Stacks;

const std::vector<wrtest::ColSpec> kSpecs = {{8, false}, {2, false}};
const std::vector<std::pair<ub2, ub4>> kCols = {{1, 64}, {2, 16}};

ub2 Code(ub8 g) {
  return static_cast<ub2>(g % 1000 + 1);
}

vxloqxq_rqid_t Rqid() {
  vxloqxq_rqid_t r{};
  r.qid_vxloqxq_rqid_t = 0x5566778899ull;
  r.fr_vxloqxq_rqid_t = 2;
  r.excnt_vxloqxq_rqid_t = 4;
  return r;
}

vxlmqxra_t *Writer(Task *t, vxlmdl_rel *rel, ub4 n_rows, ub4 vb, bool part = false,
                   ub4 n_buffers = 2) {
  vxlmqxra_t *w = nullptr;
  const vxloqxq_rqid_t rqid = Rqid();
  const int rc =
      part ? vxlmqxra_part_create(&w, t->m, nullptr, n_rows, n_buffers, 0, rel, &rqid, 0xABCDEF, vb)
           : vxlmqxra_write_create(&w, t->m, nullptr, n_rows, n_buffers, 0, rel, &rqid, 0xABCDEF,
                                   vb);
  EXPECT_EQ(rc, RT_OK);
  if (w == nullptr) return nullptr;
  t->Adopt(w);
  for (const auto &c : kCols)
    EXPECT_EQ(vxlmqxra_setup_column(w, c.first, VXLMQXRA_COLUMN_TYPE_COL, TRUE, c.second), RT_OK);
  EXPECT_EQ(vxlmqxra_setup_materialize_granularity(w, VXLMQXRA_GRANULARITY_CHUNK), RT_OK);
  return w;
}

struct Flags {
  bool eod = false, enc_changed = false, eop = false;
};

// Rows [g0, g0 + n) into one tile of partition pid.
void WriteTile(vxlmqxra_t *w, vxlotp_ehs **ehs, ub8 g0, ub4 n, vxlocot_pid_t pid, Flags f = {}) {
  void *b[2] = {nullptr, nullptr};
  const vxlmqxra_bid_t bid = w->get_out_tiles_vxlmqxra_t(w, b, pid);
  ASSERT_GE(bid, 0);
  for (ub4 i = 0; i < n; i++) {
    const ub8 g = g0 + i;
    const ub2 code = Code(g);
    memcpy(static_cast<ub1 *>(b[0]) + 8ull * i, &g, 8);
    memcpy(static_cast<ub1 *>(b[1]) + 2ull * i, &code, 2);
  }
  vxlmqxra_info_out_t info{n, ehs, FALSE, f.eod, f.enc_changed, f.eop, nullptr, nullptr, nullptr};
  w->commit_out_vxlmqxra_t(w, bid, pid, &info);
}

// Every (g, code) row of the relation through a version-1 reader.
std::vector<ub8> ReadBack(vxlmdl_rel *rel) {
  std::vector<ub8> out;
  Input in(rel, 2);
  Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
  vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 64, 2, kCols);
  EXPECT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
  Drain(ra, [&](const Call &c) {
    for (ub4 i = 0; i < c.info.n_rows_vxlmqxra_info_in_t; i++) {
      const ub8 g = Load8(c.buffers[0], i);
      EXPECT_EQ(Load2(c.buffers[1], i), Code(g)) << "row " << g;
      out.push_back(g);
    }
  });
  EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<ub8> Iota(ub8 n) {
  std::vector<ub8> v(n);
  for (ub8 i = 0; i < n; i++) v[i] = i;
  return v;
}

ub8 RowsOf(const std::vector<vxlodl_cnk *> &cnks) {
  ub8 n = 0;
  for (const vxlodl_cnk *c : cnks) n += c->nrow_vxlodl_cnk;
  return n;
}

class V1WriteTest : public AccessorNodeTest {};

// ---- Strings ----

constexpr ub4 kMaxLen = 30;
// Row g's string: NULL for some rows, empty for others, lengths 1 .. kMaxLen otherwise.
bool StrNull(ub8 g) {
  return g % 9 == 4;
}
std::string Str(ub8 g) {
  if (StrNull(g) || g % 5 == 0) return std::string();
  std::string s(g % kMaxLen + 1, 'a');
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<char>('a' + (g + i) % 26);
  return s;
}

const std::vector<std::pair<ub2, ub4>> kStrWriteCols = {{1, 64},
                                                        {2, 8 * kMaxLen + VXLMQXRA_VAR_LEN_BITS}};
const std::vector<std::pair<ub2, ub4>> kStrReadCols = {{1, 64}, {2, 8 * kMaxLen}};

// Rows [g0, g0 + n) of (g, Str(g)) into one tile, the strings laid out as send result leaves
// them: values from the buffer's start, lengths of lw bytes at its end.
void WriteStrTile(vxlmqxra_t *w, vxlotp_ehs **ehs, ub8 g0, ub4 n, ub4 lw, bool eod) {
  void *b[2] = {nullptr, nullptr};
  const vxlmqxra_bid_t bid = w->get_out_tiles_vxlmqxra_t(w, b, 0);
  ASSERT_GE(bid, 0);
  ub1 *la = static_cast<ub1 *>(b[1]) +
            vxlmqxra_var_len_offset(kStrWriteCols[1].second, w->n_rows_vxlmqxra_t);
  ub1 *val = static_cast<ub1 *>(b[1]);
  for (ub4 i = 0; i < n; i++) {
    const ub8 g = g0 + i;
    memcpy(static_cast<ub1 *>(b[0]) + 8ull * i, &g, 8);
    const std::string s = Str(g);
    const ub8 len = StrNull(g) ? ~0ull : s.size();
    memcpy(la + static_cast<size_t>(i) * lw, &len, lw);
    memcpy(val, s.data(), s.size());
    val += s.size();
  }
  ub1 *lens[2] = {nullptr, la};
  vxlmqxra_info_out_t info{n,     ehs,   FALSE,   static_cast<boolean>(eod ? TRUE : FALSE),
                           FALSE, FALSE, nullptr, nullptr,
                           lens};
  w->commit_out_vxlmqxra_t(w, bid, 0, &info);
}

// Every (g, Str(g)) row of the relation through a version-1 reader, which hands the strings
// out in place with their lengths.
std::map<ub8, std::string> ReadBackStrings(vxlmdl_rel *rel, ub8 *nulls) {
  std::map<ub8, std::string> out;
  Input in(rel, 2);
  Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
  vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 64, 2, kStrReadCols);
  EXPECT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
  Drain(ra, [&](const Call &c) {
    const ub4 n = c.info.n_rows_vxlmqxra_info_in_t;
    if (n == 0) return;
    ASSERT_NE(c.info.lens_vxlmqxra_info_in_t, nullptr);
    const ub1 *la = c.info.lens_vxlmqxra_info_in_t[1];
    ASSERT_NE(la, nullptr);
    EXPECT_EQ(c.info.lens_vxlmqxra_info_in_t[0], nullptr);
    const ub4 lw = vxlmqxra2_la_width(c.info.enc_vxlmqxra_info_in_t[1]);
    ASSERT_NE(lw, 0u);
    const char *val = static_cast<const char *>(c.buffers[1]);
    for (ub4 i = 0; i < n; i++) {
      const ub8 g = Load8(c.buffers[0], i);
      const ub8 len = vxlmqxra2_la_get(la, lw, i);
      if (len == ~0ull) {
        ++*nulls;
        EXPECT_TRUE(StrNull(g)) << g;
        out[g] = std::string();
        continue;
      }
      out[g] = std::string(val, len);
      val += len;
    }
  });
  EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  return out;
}

// Strings with 1- and 2-byte lengths into value buffers of 256 bytes: tiles straddle value and
// length buffers (a value never does), chunks are published when their buffers run out, and
// a version-1 reader gets every string back, NULLs and empty strings included.
TEST_F(V1WriteTest, StringsReadBackWithTheirNullsAndEmptyValues) {
  constexpr ub8 kRows = 1500;
  for (ub4 lw : {1u, 2u}) {
    SCOPED_TRACE(lw);
    On(1, [&] {
      vxlmdl_rel *rel = nullptr;
      ASSERT_EQ(vxlmdlq_rel_create(&rel, 9620 + lw, 1, nullptr, INTERMEDIATE_VXLODL_POOL),
                OK_VXLOCOT_RET);
      Stacks st({{8, false}, {0, true, lw, kMaxLen}});
      {
        Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
        vxlmqxra_t *w = nullptr;
        const vxloqxq_rqid_t rqid = Rqid();
        ASSERT_EQ(vxlmqxra_write_create(&w, t.m, nullptr, 100, 2, 0, rel, &rqid, 0xABCDEF, 256),
                  RT_OK);
        t.Adopt(w);
        for (const auto &c : kStrWriteCols)
          EXPECT_EQ(vxlmqxra_setup_column(w, c.first, VXLMQXRA_COLUMN_TYPE_COL, TRUE, c.second),
                    RT_OK);
        EXPECT_EQ(vxlmqxra_setup_materialize_granularity(w, VXLMQXRA_GRANULARITY_CHUNK), RT_OK);
        ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
        for (ub8 g = 0; g < kRows; g += 100)
          WriteStrTile(w, st.ehs.data(), g, 100, lw, g + 100 == kRows);
        EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
        EXPECT_EQ(w->prows_vxlmqxra_t, kRows);
      }
      const auto cnks = ChunksOf(rel, 0);
      EXPECT_GT(cnks.size(), 1u);
      EXPECT_EQ(RowsOf(cnks), kRows);
      ub8 nulls = 0;
      const auto got = ReadBackStrings(rel, &nulls);
      ASSERT_EQ(got.size(), kRows);
      ub8 want_nulls = 0;
      for (ub8 g = 0; g < kRows; g++) {
        want_nulls += StrNull(g) ? 1 : 0;
        EXPECT_EQ(got.at(g), Str(g)) << g;
      }
      EXPECT_EQ(nulls, want_nulls);
      vxlmdlq_rel_destroy(rel);
    });
  }
}

// Tiles whose strings change from 1-byte to 2-byte lengths (as when a scan moves on to a
// partition loaded with wider lengths, which readers do not flag as an encoding change): the
// open chunk goes out first and the wider lengths start a chunk of their own.
TEST_F(V1WriteTest, AnotherLengthWidthStartsANewChunk) {
  On(1, [&] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 9625, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    Stacks one({{8, false}, {0, true, 1, kMaxLen}}), two({{8, false}, {0, true, 2, kMaxLen}});
    {
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *w = nullptr;
      const vxloqxq_rqid_t rqid = Rqid();
      ASSERT_EQ(vxlmqxra_write_create(&w, t.m, nullptr, 100, 2, 0, rel, &rqid, 0xABCDEF, 4096),
                RT_OK);
      t.Adopt(w);
      for (const auto &c : kStrWriteCols)
        EXPECT_EQ(vxlmqxra_setup_column(w, c.first, VXLMQXRA_COLUMN_TYPE_COL, TRUE, c.second),
                  RT_OK);
      EXPECT_EQ(vxlmqxra_setup_materialize_granularity(w, VXLMQXRA_GRANULARITY_CHUNK), RT_OK);
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      WriteStrTile(w, one.ehs.data(), 0, 100, 1, false);
      WriteStrTile(w, two.ehs.data(), 100, 100, 2, false);
      WriteStrTile(w, one.ehs.data(), 200, 100, 1, true);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
    }
    EXPECT_EQ(ChunksOf(rel, 0).size(), 3u);
    ub8 nulls = 0;
    const auto got = ReadBackStrings(rel, &nulls);
    ASSERT_EQ(got.size(), 300u);
    for (ub8 g = 0; g < 300; g++) EXPECT_EQ(got.at(g), Str(g)) << g;
    vxlmdlq_rel_destroy(rel);
  });
}

// A string tile committed without its lengths, or with a value longer than a value buffer,
// is refused with an error on the master; nothing is written out of bounds.
TEST_F(V1WriteTest, StringsWithoutLengthsOrLongerThanABufferAreRefused) {
  On(1, [&] {
    for (int k = 0; k < 2; k++) {
      SCOPED_TRACE(k == 0 ? "no lengths" : "a value longer than a value buffer");
      vxlmdl_rel *rel = nullptr;
      ASSERT_EQ(vxlmdlq_rel_create(&rel, 9630 + k, 1, nullptr, INTERMEDIATE_VXLODL_POOL),
                OK_VXLOCOT_RET);
      Stacks st({{8, false}, {0, false, 2, 400}});
      {
        Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
        vxlmqxra_t *w = nullptr;
        const vxloqxq_rqid_t rqid = Rqid();
        ASSERT_EQ(vxlmqxra_write_create(&w, t.m, nullptr, 4, 2, 0, rel, &rqid, 0xABCDEF, 256),
                  RT_OK);
        t.Adopt(w);
        EXPECT_EQ(vxlmqxra_setup_column(w, 1, VXLMQXRA_COLUMN_TYPE_COL, TRUE, 64), RT_OK);
        EXPECT_EQ(vxlmqxra_setup_column(w, 2, VXLMQXRA_COLUMN_TYPE_COL, TRUE,
                                        8 * 400 + VXLMQXRA_VAR_LEN_BITS),
                  RT_OK);
        EXPECT_EQ(vxlmqxra_setup_materialize_granularity(w, VXLMQXRA_GRANULARITY_CHUNK), RT_OK);
        ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
        void *b[2] = {nullptr, nullptr};
        const vxlmqxra_bid_t bid = w->get_out_tiles_vxlmqxra_t(w, b, 0);
        ASSERT_GE(bid, 0);
        ub1 *la =
            static_cast<ub1 *>(b[1]) + vxlmqxra_var_len_offset(8 * 400 + VXLMQXRA_VAR_LEN_BITS, 4);
        const ub2 lens16[4] = {3, 300, 0, 1};
        memcpy(la, lens16, sizeof(lens16));
        ub1 *lens[2] = {nullptr, la};
        vxlmqxra_info_out_t info{
            4, st.ehs.data(), FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, k == 0 ? nullptr : lens};
        w->commit_out_vxlmqxra_t(w, bid, 0, &info);
        EXPECT_NE(vxlmqxrm_get_error(t.m), RT_OK);
        EXPECT_EQ(w->prows_vxlmqxra_t, 0u);
      }
      EXPECT_EQ(RowsOf(ChunksOf(rel, 0)), 0u);
      vxlmdlq_rel_destroy(rel);
    }
  });
}

// Tiles of 100 rows into value buffers of 256 bytes: a column's bytes straddle buffers, chunks
// fill their buffer budget and are published, and everything reads back.
TEST_F(V1WriteTest, WrittenChunksReadBackEqual) {
  On(1, [&] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 9601, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    Stacks st(kSpecs);
    {
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *w = Writer(&t, rel, 100, 256);
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      WriteTile(w, st.ehs.data(), 0, 100, 0);
      auto *wr = reinterpret_cast<vxlmqxra_write_t *>(w);
      auto *open =
          static_cast<vxlodl_cnk *>(wr->cur_cnk_vxlmqxra_write_t[0].ptr_vxlmqxra_wr_cnk_state_t);
      ASSERT_NE(open, nullptr);
      EXPECT_EQ(open->vecs_vxlodl_cnk[0]->nbuf_vxlodl_vec, 4u) << "800 bytes over buffers of 256";
      for (ub8 g = 100; g < 3000; g += 100)
        WriteTile(w, st.ehs.data(), g, 100, 0, {g + 100 == 3000});
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
      EXPECT_EQ(w->prows_vxlmqxra_t, 3000u);
    }
    const auto cnks = ChunksOf(rel, 0);
    EXPECT_GT(cnks.size(), 1u) << "a chunk takes at most 64 value buffers";
    EXPECT_EQ(RowsOf(cnks), 3000u);
    EXPECT_EQ(ReadBack(rel), Iota(3000));
    vxlmdlq_rel_destroy(rel);
  });
}

// A nullable column whose tiles come with NULL bits keeps them: each value buffer holds fewer
// rows, their bits growing back from its end, also for a tile that straddles two buffers and
// for bits starting mid-byte; a tile without bits for the column writes its rows as not NULL.
// A column whose tiles never bring bits is written without NULLs, as before.
TEST_F(V1WriteTest, NullBitsGoWithTheirRowsAcrossValueBuffers) {
  constexpr ub4 kTile = 100, kTiles = 6, kStart = 5;
  auto is_null = [](ub8 g) { return g % 3 == 1 || g % 7 == 0; };
  On(1, [&] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 9605, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    Stacks st({{8, true}, {2, true}});
    {
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *w = Writer(&t, rel, kTile, 1024);
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      for (ub4 k = 0; k < kTiles; k++) {
        void *b[2] = {nullptr, nullptr};
        const vxlmqxra_bid_t bid = w->get_out_tiles_vxlmqxra_t(w, b, 0);
        ASSERT_GE(bid, 0);
        // The tile's bits as a reader hands them out: a backwards bitmap, first row at kStart.
        std::vector<ub1> bits(64, 0);
        ub1 *end = bits.data() + bits.size();
        for (ub4 i = 0; i < kTile; i++) {
          const ub8 g = k * kTile + i;
          const ub2 code = Code(g);
          memcpy(static_cast<ub1 *>(b[0]) + 8ull * i, &g, 8);
          memcpy(static_cast<ub1 *>(b[1]) + 2ull * i, &code, 2);
          if (is_null(g))
            end[-static_cast<long>((kStart + i) >> 3) - 1] |=
                static_cast<ub1>(1u << ((kStart + i) & 7));
        }
        // The last tile brings no bits for the first column; the second column never has any.
        ub1 *nulls[2] = {k + 1 < kTiles ? end : nullptr, nullptr};
        ub4 starts[2] = {kStart, 0};
        vxlmqxra_info_out_t info{
            kTile, st.ehs.data(), FALSE,  static_cast<boolean>(k + 1 == kTiles), FALSE, FALSE,
            nulls, starts,        nullptr};
        w->commit_out_vxlmqxra_t(w, bid, 0, &info);
      }
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
    }
    const auto cnks = ChunksOf(rel, 0);
    ASSERT_FALSE(cnks.empty());
    // 126 nullable 8-byte rows fit a buffer of 1,024 bytes.
    EXPECT_EQ(cnks[0]->vecs_vxlodl_cnk[0]->nbuf_vxlodl_vec, (kTiles * kTile + 125) / 126);
    EXPECT_TRUE(
        cnks[0]->vecs_vxlodl_cnk[0]->estack_vxlodl_vec->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh);
    EXPECT_FALSE(
        cnks[0]->vecs_vxlodl_cnk[1]->estack_vxlodl_vec->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh);
    const std::vector<wrtest::Row> got = wrtest::ReadBack(rel, 9605, {{8, true}, {2, false}});
    ASSERT_EQ(got.size(), kTiles * kTile);
    for (ub8 g = 0; g < kTiles * kTile; g++) {
      SCOPED_TRACE(g);
      const ub2 code = Code(g);
      const bool null = g < (kTiles - 1) * kTile && is_null(g);
      ASSERT_EQ(got[g][0].has_value(), !null);
      if (!null) {
        ASSERT_EQ(*got[g][0], std::string(reinterpret_cast<const char *>(&g), 8));
      }
      ASSERT_EQ(got[g][1], std::string(reinterpret_cast<const char *>(&code), 2));
    }
    vxlmdlq_rel_destroy(rel);
  });
}

// A tile of no rows opens no chunk and publishes nothing unless an end flag is set; an
// encoding change publishes the open chunk before the new rows go to a new one.
TEST_F(V1WriteTest, EmptyTilesAndEncodingChanges) {
  On(1, [&] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 9602, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    Stacks a(kSpecs), b(kSpecs);
    {
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *w = Writer(&t, rel, 100, 1024);
      auto *wr = reinterpret_cast<vxlmqxra_write_t *>(w);
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      WriteTile(w, a.ehs.data(), 0, 0, 0);
      EXPECT_EQ(wr->cur_cnk_vxlmqxra_write_t[0].ptr_vxlmqxra_wr_cnk_state_t, nullptr);
      WriteTile(w, a.ehs.data(), 0, 50, 0);
      ASSERT_NE(wr->cur_cnk_vxlmqxra_write_t[0].ptr_vxlmqxra_wr_cnk_state_t, nullptr);
      WriteTile(w, a.ehs.data(), 50, 0, 0);
      EXPECT_TRUE(ChunksOf(rel, 0).empty()) << "an empty tile publishes nothing";
      WriteTile(w, b.ehs.data(), 50, 30, 0, {false, true});
      auto cnks = ChunksOf(rel, 0);
      ASSERT_EQ(cnks.size(), 1u) << "the encoding change published the open chunk";
      EXPECT_EQ(cnks[0]->nrow_vxlodl_cnk, 50u);
      WriteTile(w, b.ehs.data(), 80, 0, 0, {true});
      cnks = ChunksOf(rel, 0);
      ASSERT_EQ(cnks.size(), 2u) << "an empty tile with the end flag publishes the open chunk";
      EXPECT_EQ(cnks[1]->nrow_vxlodl_cnk, 30u);
      WriteTile(w, b.ehs.data(), 80, 0, 0, {true});
      EXPECT_EQ(ChunksOf(rel, 0).size(), 2u);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
    }
    EXPECT_EQ(ReadBack(rel), Iota(80));
    vxlmdlq_rel_destroy(rel);
  });
}

// Materialised by partition: the chunks of the task's partition are inserted as one partition
// at its end, also when its last chunk went out before the end flag came.
TEST_F(V1WriteTest, APartitionIsInsertedAtItsEnd) {
  On(1, [&] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 9605, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    Stacks st(kSpecs);
    {
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *w = Writer(&t, rel, 100, 1024);
      ASSERT_EQ(vxlmqxra_setup_materialize_granularity(w, VXLMQXRA_GRANULARITY_PARTITION), RT_OK);
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      vxlmqxrm_set_pid(t.m, 4);
      WriteTile(w, st.ehs.data(), 0, 50, 0);
      WriteTile(w, st.ehs.data(), 50, 30, 0, {false, true});
      WriteTile(w, st.ehs.data(), 80, 0, 0, {false, false, true});
      vxlmqxrm_set_pid(t.m, 6);
      WriteTile(w, st.ehs.data(), 80, 20, 0);
      WriteTile(w, st.ehs.data(), 100, 0, 0, {false, true});  // publishes the open chunk
      EXPECT_TRUE(ChunksOf(rel, 6).empty()) << "a partition is inserted only at its end";
      WriteTile(w, st.ehs.data(), 100, 0, 0, {true});
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
    }
    EXPECT_EQ(ChunksOf(rel, 4).size(), 2u);
    EXPECT_EQ(RowsOf(ChunksOf(rel, 4)), 80u);
    EXPECT_EQ(RowsOf(ChunksOf(rel, 6)), 20u);
    EXPECT_EQ(ReadBack(rel), Iota(100));
    vxlmdlq_rel_destroy(rel);
  });
}

int g_vbufs_left = 0;
void *FailingVbuf(vxlmqxra_wr_cnk_state_t *st, vxlmqxra_wr_col_t *wc) {
  if (g_vbufs_left-- <= 0) return nullptr;
  auto *cnk = static_cast<vxlodl_cnk *>(st->ptr_vxlmqxra_wr_cnk_state_t);
  vxlodlma_t *sa = nullptr;
  vxlmdl_get_cnk_metalloc(cnk, &sa);
  vxlodl_vb *vb = vxlodl_vec_get_new_buf(wc->vec_vxlmqxra_wr_col_t, sa);
  return vb == nullptr ? nullptr : vb->data_vxlodl_vb;
}

// A value buffer that cannot be had: the rows before the tile go out whole, the error is
// recorded, nothing is written out of bounds (the sanitizer build watches).
TEST_F(V1WriteTest, AFailedBufferAllocationIsAnErrorWithoutOverrun) {
  On(1, [&] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 9603, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    Stacks st(kSpecs);
    {
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *w = Writer(&t, rel, 100, 256);
      reinterpret_cast<vxlmqxra_write_t *>(w)->new_vbuf_vxlmqxra_write_t = FailingVbuf;
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      // Two first buffers, then three more for tile 1 (of 800 + 200 bytes), then two for tile 2
      // before the third buffer of its first column fails.
      g_vbufs_left = 7;
      WriteTile(w, st.ehs.data(), 0, 100, 0);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
      WriteTile(w, st.ehs.data(), 100, 100, 0);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_ERR_MEM);
      WriteTile(w, st.ehs.data(), 200, 100, 0, {true});
    }
    EXPECT_EQ(ReadBack(rel), Iota(100));
    vxlmdlq_rel_destroy(rel);
  });
}

// Partitions: every partition holds a buffer at once (get_all_out_part) and its rows land in
// its own partition; more partitions than buffers is refused at start; a partition outside the
// writer's is an error.
TEST_F(V1WriteTest, PartitionedWriter) {
  On(1, [&] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 9604, 2, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    Stacks st(kSpecs);
    {
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *w = Writer(&t, rel, 64, 1024, true, 2);
      ASSERT_EQ(vxlmqxra_setup_partitions(w, 3), RT_OK);
      EXPECT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_ERR_BADPARAM);
    }
    {
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *w = Writer(&t, rel, 64, 1024, true, 2);
      ASSERT_EQ(vxlmqxra_setup_partitions(w, 2), RT_OK);
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      void *p0[2], *p1[2];
      void **all[2] = {p0, p1};
      vxlmqxra_bid_t *bids = w->get_all_out_part_vxlmqxra_t(w, all);
      ASSERT_NE(bids, nullptr);
      EXPECT_NE(bids[0], bids[1]);
      EXPECT_NE(p0[0], p1[0]);
      for (ub4 p = 0; p < 2; p++) {
        for (ub4 i = 0; i < 40; i++) {
          const ub8 g = 1000 * p + i;
          const ub2 code = Code(g);
          memcpy(static_cast<ub1 *>(all[p][0]) + 8ull * i, &g, 8);
          memcpy(static_cast<ub1 *>(all[p][1]) + 2ull * i, &code, 2);
        }
      }
      for (ub4 p = 0; p < 2; p++) {
        vxlmqxra_info_out_t info{40,    st.ehs.data(), FALSE,   TRUE,   FALSE,
                                 FALSE, nullptr,       nullptr, nullptr};
        w->commit_out_vxlmqxra_t(w, bids[p], p, &info);
      }
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
      void *px[2];
      EXPECT_EQ(w->get_out_tiles_vxlmqxra_t(w, px, 5), -1);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_ERR_OUTOFRANGE);
    }
    for (ub4 p = 0; p < 2; p++) {
      const auto cnks = ChunksOf(rel, p);
      ASSERT_EQ(cnks.size(), 1u) << "partition " << p;
      ASSERT_EQ(cnks[0]->nrow_vxlodl_cnk, 40u);
      const ub8 first = Load8(cnks[0]->col_start_vxlodl_cnk[0], 0);
      EXPECT_EQ(first, 1000ull * p);
    }
    vxlmdlq_rel_destroy(rel);
  });
}

// ---- Network writers ----

class V1NetworkWriteTest : public AccessorNodeTest {
 protected:
  void SetUp() override {
    AccessorNodeTest::SetUp();
    if (vxlmrtnw_get_clid() == 0) {
      ASSERT_EQ(vxlmrtnw_set_clid(1), RT_OK);
    }
    ASSERT_EQ(vxlmrtnw_get_clid(), 1);
    vxlgrtnw_set_rdbms_destaddr(&host_addr_, host_end_.fg(), 1, 0);
    On(0, [&] {
      fipc_qname_t h = host_end_.name();
      EXPECT_EQ(vxlmrtnw_open_conn(&h, &host_addr_, nullptr), RT_OK);
    });
  }
  vxlmqxra_t *NwWriter(Task *t, vxlmdl_rel *rel, ub4 oid, vxloqc_destination_flag dest, ub2 sdop,
                       ub4 nbuf) {
    vxlmqxra_t *w = nullptr;
    const vxloqxq_rqid_t rqid = Rqid();
    EXPECT_EQ(vxlmqxra_nw_create(&w, t->m, nullptr, 100, 2, 0, oid, dest, sdop, nullptr,
                                 &host_addr_, rel, &rqid, 0xABCDEF, 1024, nbuf),
              RT_OK);
    if (w == nullptr) return nullptr;
    t->Adopt(w);
    for (const auto &c : kCols)
      EXPECT_EQ(vxlmqxra_setup_column(w, c.first, VXLMQXRA_COLUMN_TYPE_COL, TRUE, c.second), RT_OK);
    EXPECT_EQ(vxlmqxra_setup_materialize_granularity(w, VXLMQXRA_GRANULARITY_CHUNK), RT_OK);
    return w;
  }
  dltest::HostEnd host_end_;
  vxlgrtnw_destaddr_t host_addr_;
};

// Results for the host: packets of 16 KiB laid out as the version-2 writer's (query-data
// header, load header whose packet size is the length less 48, the chunk), decoding to the
// rows committed, in order.
TEST_F(V1NetworkWriteTest, PacketsForTheHostHaveTheSharedLayoutAndHoldTheRows) {
  const ub4 kN = 3000;
  On(1, [&] {
    Stacks st(kSpecs);
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *w = NwWriter(&t, nullptr, 9610, VXLOQC_DEST_RDBMS, 2, 16384);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    for (ub8 g = 0; g < kN; g += 100) WriteTile(w, st.ehs.data(), g, 100, 0, {g + 100 == kN});
    EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  });
  const auto frames = nwframes::WaitRows(host_end_, kN);
  EXPECT_GT(frames.size(), 1u);
  std::vector<ub8> got;
  for (const auto &f : frames) {
    const auto rows = nwframes::ReadFrame(
        f, nwframes::Expect{VXLOMSG_MSG_TYPES_RESULTS, 9610, 0, 2, 0xABCDEF, Rqid()});
    for (const auto &r : rows) {
      ASSERT_EQ(r.size(), 2u);
      ASSERT_TRUE(r[0].has_value() && r[1].has_value());
      ub8 g;
      ub2 code;
      memcpy(&g, r[0]->data(), 8);
      memcpy(&code, r[1]->data(), 2);
      EXPECT_EQ(code, Code(g));
      got.push_back(g);
    }
  }
  EXPECT_EQ(got, Iota(kN));
}

// Strings for the host: packets of 16 KiB with value buffers of 1 KiB, so that a chunk's
// strings fill several value and length buffers; every row decodes to its string, NULLs and
// empty strings included, in order.
TEST_F(V1NetworkWriteTest, StringsForTheHostArriveWithTheirNullsAndEmptyValues) {
  const ub4 kN = 3000;
  On(1, [&] {
    Stacks st({{8, false}, {0, true, 2, kMaxLen}});
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *w = nullptr;
    const vxloqxq_rqid_t rqid = Rqid();
    ASSERT_EQ(vxlmqxra_nw_create(&w, t.m, nullptr, 100, 2, 0, 9612, VXLOQC_DEST_RDBMS, 2, nullptr,
                                 &host_addr_, nullptr, &rqid, 0xABCDEF, 1024, 16384),
              RT_OK);
    t.Adopt(w);
    for (const auto &c : kStrWriteCols)
      EXPECT_EQ(vxlmqxra_setup_column(w, c.first, VXLMQXRA_COLUMN_TYPE_COL, TRUE, c.second), RT_OK);
    EXPECT_EQ(vxlmqxra_setup_materialize_granularity(w, VXLMQXRA_GRANULARITY_CHUNK), RT_OK);
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    for (ub8 g = 0; g < kN; g += 100) WriteStrTile(w, st.ehs.data(), g, 100, 2, g + 100 == kN);
    EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  });
  const auto frames = nwframes::WaitRows(host_end_, kN);
  EXPECT_GT(frames.size(), 1u);
  ub8 next = 0;
  for (const auto &f : frames) {
    const auto rows = nwframes::ReadFrame(
        f, nwframes::Expect{VXLOMSG_MSG_TYPES_RESULTS, 9612, 0, 2, 0xABCDEF, Rqid()});
    for (const auto &r : rows) {
      ASSERT_EQ(r.size(), 2u);
      ASSERT_TRUE(r[0].has_value());
      ub8 g;
      memcpy(&g, r[0]->data(), 8);
      EXPECT_EQ(g, next++);
      EXPECT_EQ(r[1].has_value(), !StrNull(g)) << g;
      if (r[1].has_value()) {
        EXPECT_EQ(*r[1], Str(g)) << g;
      }
    }
  }
  EXPECT_EQ(next, kN);
}

// A unicast writer whose partition's node is this one keeps the rows as chunks of the relation.
TEST_F(V1NetworkWriteTest, UnicastToThisNodeWritesChunks) {
  On(1, [&] {
    vxlmdl_rel *rel = nullptr;
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 9611, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    Stacks st(kSpecs);
    {
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *w = NwWriter(&t, rel, 9611, VXLOQC_DEST_VEXAL_UCAST, 1, 16384);
      ASSERT_NE(w, nullptr);
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      for (ub8 g = 0; g < 500; g += 100) WriteTile(w, st.ehs.data(), g, 100, 0, {g + 100 == 500});
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
    }
    EXPECT_EQ(RowsOf(ChunksOf(rel, 0)), 500u);
    EXPECT_EQ(ReadBack(rel), Iota(500));
    vxlmdlq_rel_destroy(rel);
  });
  EXPECT_TRUE(host_end_.Frames().empty());
}

TEST_F(V1NetworkWriteTest, RefusedSetUps) {
  On(1, [&] {
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    const vxloqxq_rqid_t rqid = Rqid();
    vxlmqxra_t *w = reinterpret_cast<vxlmqxra_t *>(1);
    EXPECT_EQ(vxlmqxra_nw_create(&w, t.m, nullptr, 100, 2, 0, 1, VXLOQC_DEST_VEXAL_UCAST, 0,
                                 nullptr, nullptr, nullptr, &rqid, 0, 1024, 16384),
              RT_ERR_BADPARAM);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(vxlmqxra_nw_create(&w, t.m, nullptr, 100, 2, 0, 1, VXLOQC_DEST_RDBMS, 1, nullptr,
                                 nullptr, nullptr, &rqid, 0, 1024, 16384),
              RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxra_nw_create(&w, t.m, nullptr, 100, 2, 0, 1, VXLOQC_DEST_VEXAL_BCAST, 1,
                                 nullptr, nullptr, nullptr, &rqid, 0, 1024, 80),
              RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxra_write_create(&w, t.m, nullptr, 100, 0, 0, nullptr, &rqid, 0, 1024),
              RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxra_write_create(&w, t.m, nullptr, 100, 2, 0, nullptr, &rqid, 0, 0),
              RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxra_write_create(&w, t.m, nullptr, 100, 2, 0, nullptr, &rqid, 0,
                                    VXLMQXRA2_MAX_VB_SIZE + 1),
              RT_ERR_BADPARAM);
    EXPECT_TRUE(vxloutl_is_empty(&t.m->ras_vxlmqxrm_t))
        << "a refused writer is not left on the master";
  });
}

// ---- Internal DMEM ----

TEST_F(V1WriteTest, InternalDmemRingSharesTilesInOrder) {
  On(1, [&] {
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *d = nullptr;
    ASSERT_EQ(vxlmqxra_int_dmem_create(&d, t.m, nullptr, 32, 3, 0, 0, 0), RT_OK);
    t.Adopt(d);
    ASSERT_EQ(vxlmqxra_setup_column(d, 1, VXLMQXRA_COLUMN_TYPE_COL, FALSE, 64), RT_OK);
    vxlmqxra_setup_buffer(d, 500, 8);
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    const vxlmqxra_column_t *buf = vxlmqxra_get_column(d, 1);
    EXPECT_EQ(buf->buffers_vxlmqxra_column_t[0], buf->buffers_vxlmqxra_column_t[1]);
    EXPECT_EQ(buf->buffers_vxlmqxra_column_t[1], buf->buffers_vxlmqxra_column_t[2]);
    const vxlmqxra_column_t *col = vxlmqxra_get_column(d, 0);
    EXPECT_NE(col->buffers_vxlmqxra_column_t[0], col->buffers_vxlmqxra_column_t[1]);
    // The producer's k-th tile is the consumer's k-th.
    for (ub8 k = 0; k < 10; k++) {
      void *out[2];
      const vxlmqxra_bid_t bid = d->get_out_tiles_vxlmqxra_t(d, out, 0);
      memcpy(out[0], &k, 8);
      vxlmqxra_info_out_t info{1, nullptr, FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, nullptr};
      d->commit_out_vxlmqxra_t(d, bid, 0, &info);
      void *in[2];
      vxlmqxra_info_in_t ii;
      d->get_in_tiles_vxlmqxra_t(d, in, &ii);
      EXPECT_EQ(in[0], out[0]);
      EXPECT_EQ(Load8(in[0], 0), k);
      EXPECT_EQ(in[1], buf->buffers_vxlmqxra_column_t[0]);
    }
    EXPECT_EQ(d->prows_vxlmqxra_t, 10u);
  });
}

TEST_F(V1WriteTest, InterleavedProducerRingHoldsEveryFourthCall) {
  On(1, [&] {
    Task t(VXLOQC_TASKSCHED_INTERLEAVED, VXLMQXRM_COR_PART);
    vxlmqxra_t *d = nullptr;
    ASSERT_EQ(vxlmqxra_int_dmem_create(&d, t.m, nullptr, 32, 3, 0, 0, 0), RT_OK);
    t.Adopt(d);
    ASSERT_EQ(vxlmqxra_setup_column(d, 1, VXLMQXRA_COLUMN_TYPE_COL, FALSE, 64), RT_OK);
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    std::vector<vxlmqxra_bid_t> bids;
    for (int k = 0; k < 9; k++) {
      void *out[1];
      bids.push_back(d->get_out_tiles_vxlmqxra_t(d, out, 0));
    }
    // Call 4 and 8 do not advance: the next call gets the same buffer.
    EXPECT_EQ(bids, (std::vector<vxlmqxra_bid_t>{0, 1, 2, 0, 0, 1, 2, 0, 0}));
  });
}

// ---- Master ----

TEST_F(V1WriteTest, EventNumbersStartAtOneAndAreDistinctFor255Buffers) {
  On(1, [&] {
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *a = nullptr, *b = nullptr;
    ASSERT_EQ(vxlmqxra_int_dmem_create(&a, t.m, nullptr, 8, 200, 0, 0, 0), RT_OK);
    t.Adopt(a);
    ASSERT_EQ(vxlmqxra_int_dmem_create(&b, t.m, nullptr, 8, 55, 1, 0, 0), RT_OK);
    t.Adopt(b);
    std::set<ub4> events;
    for (ub4 i = 0; i < 200; i++) events.insert(a->events_vxlmqxra_t[i]);
    for (ub4 i = 0; i < 55; i++) events.insert(b->events_vxlmqxra_t[i]);
    EXPECT_EQ(events.size(), 255u);
    EXPECT_EQ(*events.begin(), 1u);
    EXPECT_EQ(*events.rbegin(), 255u);
    vxlmqxra_t *c = nullptr;
    EXPECT_EQ(vxlmqxra_int_dmem_create(&c, t.m, nullptr, 8, 256, 0, 0, 0), RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxra_int_dmem_create(&c, t.m, nullptr, 8, 0, 0, 0, 0), RT_ERR_BADPARAM);
  });
}

TEST_F(V1WriteTest, SetUpsThisPlatformCannotServeAreRefused) {
  On(1, [&] {
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *h = reinterpret_cast<vxlmqxra_t *>(1);
    EXPECT_EQ(vxlmqxra_hwpart_create(&h, t.m, nullptr, 64, 64, 64, 64, 0, 0),
              RT_ERR_NOTIMPLEMENTED);
    EXPECT_EQ(h, nullptr);
    vxlmqxra_t *d = nullptr;
    ASSERT_EQ(vxlmqxra_int_dmem_create(&d, t.m, nullptr, 8, 2, 0, 0, 0), RT_OK);
    t.Adopt(d);
    EXPECT_EQ(vxlmqxra_setup_column(d, 1, VXLMQXRA_COLUMN_TYPE_RID, TRUE, 64),
              RT_ERR_NOTIMPLEMENTED);
    EXPECT_EQ(d->n_cols_vxlmqxra_t, 0u);
    EXPECT_EQ(vxlmqxra_setup_rid_gen(d, 0), RT_ERR_NOTIMPLEMENTED);
    EXPECT_EQ(vxlmqxra_setup_hwpart_hash_radix(d, 0, 4), RT_ERR_NOTIMPLEMENTED);
    vxlmqxrm_t *m = reinterpret_cast<vxlmqxrm_t *>(1);
    EXPECT_EQ(vxlmqxrm_create(&m, t.mem.scratch, 1, VXLOQC_TASKSCHED_ON_DEMAND, VXLMQXRM_COR_PART),
              RT_ERR_BADPARAM);
    EXPECT_EQ(m, nullptr);
    // Tile buffers larger than a core's scratch memory are refused before anything is allocated.
    vxlmqxra_t *big = nullptr;
    ASSERT_EQ(vxlmqxra_int_dmem_create(&big, t.m, nullptr, 65536, 4, 1, 0, 0), RT_OK);
    t.Adopt(big);
    ASSERT_EQ(vxlmqxra_setup_column(big, 1, VXLMQXRA_COLUMN_TYPE_COL, FALSE, 64), RT_OK);
    t.m->current_phase_vxlmqxrm_t = 1;
    EXPECT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_ERR_BADPARAM);
  });
}

}  // namespace

}  // namespace qexec_v1_write_accessor_test

// A table loaded through the data-layer actor, read back the way queries
// read: trackers hand out chunks, chunk windows hand out runs of rows. Every
// value and NULL bit must come back as sent, on every core; after the unload
// new readers find nothing while a reader inside its epoch reads on safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "colstore/reads/trackers.h"
#include "control/control_ha.h"
#include "support/column_pieces.h"
#include "support/data_layer_test_support.h"

namespace colstore_read_back_test {

namespace {

using dltest::HostEnd;
using dltest::NodeTest;
namespace wire = dltest::wire;

// The table: c0 8-byte integer, c1 nullable 8-byte decimal (cents, exponent
// -2), c2 nullable string. Chunks of kRowsPerChunk rows; chunk c goes to
// partition c % 2.
constexpr ub4 kRows = 1000;
constexpr ub4 kRowsPerChunk = 300;
constexpr ub4 kChunks = (kRows + kRowsPerChunk - 1) / kRowsPerChunk;
constexpr ub4 kVbSize = 1024;

sb8 C0(ub4 g) {
  return static_cast<sb8>(g * 0x9E3779B97F4A7C15ull);
}
std::optional<sb8> C1(ub4 g) {
  if (g % 7 == 3) return std::nullopt;
  return static_cast<sb8>(g) * 137 - 50000;
}
std::optional<std::string> C2(ub4 g) {
  if (g % 11 == 5) return std::nullopt;
  std::string s;
  for (ub4 k = 0; k < (g * 7) % 41; k++) s += static_cast<char>('a' + (g + k) % 26);
  return s;  // lengths 0..40: empty strings are not NULLs
}
ub4 ChunkRows(ub4 c) {
  return std::min(kRowsPerChunk, kRows - c * kRowsPerChunk);
}

wire::Bytes ChunkPacket(ub4 oid, ub4 c) {
  std::vector<std::optional<ub8>> v0, v1;
  std::vector<std::optional<std::string>> v2;
  for (ub4 r = 0; r < ChunkRows(c); r++) {
    ub4 g = c * kRowsPerChunk + r;
    v0.push_back(static_cast<ub8>(C0(g)));
    auto d = C1(g);
    v1.push_back(d.has_value() ? std::optional<ub8>(static_cast<ub8>(*d)) : std::nullopt);
    v2.push_back(C2(g));
  }
  std::vector<wire::Vec> vecs;
  vecs.push_back(wire::Fixed(wire::EhInteger(8), 8, false, v0, kVbSize));
  vecs.push_back(
      wire::Fixed(wire::EhDsb(8, -2, true), 8, true, v1, kVbSize, 0x8000000000000000ull));
  // Unused buffer tails hold '#', which no value has.
  vecs.push_back(wire::Var(v2, kVbSize, '#'));
  EXPECT_GE(vecs[2].bufs.size(), 2u) << "the string column should span several buffers";
  return wire::Rel(oid, c % 2, wire::NetworkChunk(c, vecs, kVbSize));
}

// Query column l reads vector kMap[l]: the string first, then c0, then c1.
const ub4 kMap[] = {2, 0, 1};

// The stored length of row r of a VAR vector (from its length arrays).
ub2 VarLength(const vxlodl_cnk *cnk, ub4 v, ub4 r) {
  auto *veh = reinterpret_cast<const vxlotp_eh_var *>(
      cnk->vecs_vxlodl_cnk[v]->estack_vxlodl_vec->encs_vxlotp_ehs[0]);
  ub4 pos = 2 * r;
  ub2 len;
  memcpy(&len,
         static_cast<const ub1 *>(veh->vbs_vxlotp_eh_var[pos / veh->vbsize_vxlotp_eh_var]) +
             pos % veh->vbsize_vxlotp_eh_var,
         2);
  return len;
}

bool InsideOneBuffer(const vxlodl_vec *vec, const ub1 *from, size_t len) {
  for (ub4 b = 0; b < vec->nbuf_vxlodl_vec; b++) {
    auto *d = static_cast<const ub1 *>(vxlodl_vec_get_buf(vec, b)->data_vxlodl_vb);
    if (from >= d && from + len <= d + vec->vb_size_vxlodl_vec) return true;
  }
  return false;
}

// Checks one window against the table; adds its rows' global numbers.
void CheckWindow(const vxlmdlq_cnkv_t *w, const vxlodl_cnk *cnk, std::vector<ub4> *rows) {
  ub4 c = cnk->cid_vxlodl_cnk;
  ASSERT_LT(c, kChunks);
  ub4 first = w->start_rid_vxlmdlq_cnkv + w->invalid_nrows_vxlmdlq_cnkv;
  ASSERT_EQ(w->invalid_nrows_vxlmdlq_cnkv, 0u);
  ASSERT_LE(first + w->nrows_vxlmdlq_cnkv, ChunkRows(c));
  ASSERT_EQ(w->ncols_vxlmdlq_cnkv, 3);
  ASSERT_EQ(w->part_id_vxlmdlq_cnkv, c % 2);
  for (ub4 l = 0; l < 3; l++) {
    ub4 v = kMap[l];
    const ub1 *addr = w->coladdr_vxlmdlq_cnkv[l];
    size_t bytes = 0;
    for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) {
      ub4 r = first + i;
      ub4 g = c * kRowsPerChunk + r;
      if (v == 0) {
        sb8 x;
        memcpy(&x, addr + 8 * i, 8);
        ASSERT_EQ(x, C0(g)) << "row " << g;
        bytes += 8;
      } else if (v == 1) {
        ub4 idx = w->nullbitvec_startidx_vxlmdlq_cnkv[l] + i;
        bool null =
            (w->nullbitvec_vxlmdlq_cnkv[l][-static_cast<long>(idx >> 3) - 1] >> (idx & 7)) & 1;
        auto want = C1(g);
        ASSERT_EQ(null, !want.has_value()) << "row " << g;
        sb8 x;
        memcpy(&x, addr + 8 * i, 8);
        if (want.has_value()) {
          ASSERT_EQ(x, *want) << "row " << g;
        }
        bytes += 8;
      } else {
        auto want = C2(g);
        ub2 len = VarLength(cnk, v, r);
        ASSERT_EQ(len == wire::kNullLength, !want.has_value()) << "row " << g;
        if (!want.has_value()) continue;
        ASSERT_EQ(len, want->size()) << "row " << g;
        ASSERT_EQ(std::string(reinterpret_cast<const char *>(addr + bytes), len), *want)
            << "row " << g;
        bytes += len;
      }
    }
    if (bytes > 0) {
      EXPECT_TRUE(InsideOneBuffer(cnk->vecs_vxlodl_cnk[v], addr, bytes))
          << "column " << v << " window at row " << first << " of chunk " << c;
    }
  }
  for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) rows->push_back(c * kRowsPerChunk + first + i);
}

// Reads the rest of what the tracker hands out, windows of at most max_rows.
int ReadRest(vxlmdlq_tk_t *tk, vxlmdlq_cnk_iter_t *it, vxlmdlq_cnkv_t *w, ub4 max_rows,
             std::vector<ub4> *rows) {
  int rc;
  do {
    while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, max_rows) == VXLMDLQOK) {
      CheckWindow(w, it->cnk_vxlmdlq_cnk_iter, rows);
    }
  } while ((rc = vxlmdlq_tk_get_next_cnks2(tk, it, 2)) == VXLMDLQOK);
  return rc;
}

int ReadAll(vxlmdlq_tk_t *tk, ub4 max_rows, std::vector<ub4> *rows) {
  vxlmdlq_cnk_iter_t *it = nullptr;
  EXPECT_EQ(vxlmdlq_cnk_iter_create(&it, tk), VXLMDLQOK);
  vxlmdlq_cnkv_t *w = nullptr;
  EXPECT_EQ(vxlmdlq_tk_create_cnkv(tk, &w), VXLMDLQOK);
  int rc = ReadRest(tk, it, w, max_rows, rows);
  vxlmdlq_tk_destroy_cnkv(tk, w);
  vxlmdlq_cnk_iter_destroy(it);
  return rc;
}

void ExpectEveryRowOnce(std::vector<ub4> rows) {
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(rows.size(), kRows);
  for (ub4 g = 0; g < kRows; g++) ASSERT_EQ(rows[g], g);
}

struct Schema {
  Schema() {
    EXPECT_EQ(vxlmdlq_schema_create(&s, 3), VXLMDLQOK);
    for (ub4 l = 0; l < 3; l++) vxlmdlq_schema_setup_col(s, l, kMap[l] + 1);
  }
  ~Schema() { vxlmdlq_schema_destroy(s); }
  vxlmdlq_schema_t *s = nullptr;
};

class ReadBackTest : public NodeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vxltest::Runtime::WaitFor([] { return vxlcrtha_hwinfo_is_received() != FALSE; }));
  }
  HostEnd host_;
};

TEST_F(ReadBackTest, ALoadedTableReadsBackOnEveryCoreAndUnloadEndsNewReads) {
  const ub4 oid = 7301;
  HostEnd::Send(host_.Ldbgn(oid, initial_nomap_vxlodl_load_type));
  for (ub4 c = 0; c < kChunks; c++) HostEnd::Send(ChunkPacket(oid, c));
  HostEnd::Send(HostEnd::Ldend(oid));
  ASSERT_TRUE(host_.WaitFor(oid, LDD_VXLODL_NRSPT));
  EXPECT_EQ(host_.Count(oid, LDABT_VXLODL_NRSPT), 0u);
  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  ASSERT_NE(rel, nullptr);
  auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  Schema schema;

  // A relation tracker on each core reads the whole table, in windows of an
  // odd size that split buffers unevenly.
  for (ub4 core = 0; core < kCores; core++) {
    On(core, [&] {
      vxlmdlq_tkm_t *tkm = nullptr;
      ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, schema.s), VXLMDLQOK);
      sb4 maxrows = 0;
      vxlmdlq_tkm_get_max_part_rows(tkm, &maxrows);
      EXPECT_EQ(maxrows, static_cast<sb4>(ChunkRows(0) + ChunkRows(2)));
      vxlmdlq_tk_t *tk = nullptr;
      ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk), VXLMDLQOK);
      std::vector<ub4> rows;
      EXPECT_EQ(ReadAll(tk, 37 + core, &rows), VXLMDLQEOR);
      ExpectEveryRowOnce(rows);
      vxlmdlq_destroy_tk(tk);
      EXPECT_EQ(vxlmdlq_meta_destroy_tkm(meta, tkm), VXLMDLQOK);
    });
  }

  // Partition trackers shared by all cores at once: every row exactly once.
  vxlmdlq_tkm_t *tkm = nullptr;
  vxlmdlq_ptk_t *ptk = nullptr;
  On(0, [&] {
    ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, schema.s), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tkm_create_ptk(tkm, &ptk), VXLMDLQOK);
  });
  ASSERT_NE(ptk, nullptr);
  std::mutex mu;
  std::vector<ub4> all;
  std::vector<std::thread> readers;
  for (ub4 core = 0; core < kCores; core++) {
    readers.emplace_back([&, core] {
      On(core, [&] {
        std::vector<ub4> mine;
        vxlmdlq_tk_t *tk = nullptr;
        while (vxlmdlq_ptk_create_next_tk(ptk, &tk) == VXLMDLQOK) {
          EXPECT_EQ(ReadAll(tk, 1000, &mine), VXLMDLQEOP);
          vxlmdlq_destroy_tk(tk);
        }
        std::lock_guard<std::mutex> g(mu);
        all.insert(all.end(), mine.begin(), mine.end());
      });
    });
  }
  for (auto &t : readers) t.join();
  ExpectEveryRowOnce(all);
  On(0, [&] { vxlmdlq_destroy_ptk(ptk); });

  // A reader inside its epoch has begun when the unload comes.
  vxlmutem_t *em = vxlmdl_ctx_get_epoch_mgr();
  vxlmutem_eid eid = 0;
  vxlmdlq_tk_t *tk = nullptr;
  vxlmdlq_cnk_iter_t *it = nullptr;
  vxlmdlq_cnkv_t *w = nullptr;
  std::vector<ub4> rows;
  On(1, [&] {
    eid = vxlmutem_enter_epoch(em);
    ASSERT_NE(eid, 0u);
    ASSERT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), rel);
    ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_cnk_iter_create(&it, tk), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tk_create_cnkv(tk, &w), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_tk_get_next_cnks2(tk, it, 1), VXLMDLQOK);
    ASSERT_EQ(vxlmdlq_cnk_iter_get_next_cnkv(it, w, 50), VXLMDLQOK);
    CheckWindow(w, it->cnk_vxlmdlq_cnk_iter, &rows);
  });
  ASSERT_NE(w, nullptr);

  HostEnd::Send(host_.Unld(oid));
  ASSERT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
  // New readers find no relation, and a tracker manager cannot be made
  // without one.
  On(2, [&] {
    EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), nullptr);
    vxlmdlq_tkm_t *none = nullptr;
    EXPECT_EQ(vxlmdlq_meta_create_tkm(nullptr, &none, 1, 0, schema.s), VXLMDLQERREMPTYOBJ);
    EXPECT_EQ(none, nullptr);
  });
  // The data-layer actor collects garbage on every message: this one must
  // not free what the reader still holds.
  HostEnd::Send(host_.Unld(oid + 1));
  ASSERT_TRUE(host_.WaitFor(oid + 1, UNLDD_VXLODL_NRSPT));

  On(1, [&] {
    EXPECT_EQ(ReadRest(tk, it, w, 50, &rows), VXLMDLQEOR);
    ExpectEveryRowOnce(rows);
    vxlmdlq_tk_destroy_cnkv(tk, w);
    vxlmdlq_cnk_iter_destroy(it);
    vxlmdlq_destroy_tk(tk);
    EXPECT_EQ(vxlmdlq_meta_destroy_tkm(meta, tkm), VXLMDLQOK);
    vxlmutem_exit_epoch(em, eid);
  });
  // The reader has left: the next message hands the relation to cleanup
  // (LeakSanitizer checks that it is freed).
  HostEnd::Send(host_.Unld(oid + 2));
  ASSERT_TRUE(host_.WaitFor(oid + 2, UNLDD_VXLODL_NRSPT));
}

// A loaded partition keeps each column's data in one stretch of memory: the pieces of every
// chunk's column follow each other (each 64-byte aligned), with no other column between them,
// and the values read from there are the ones sent.
TEST_F(ReadBackTest, EachColumnOfAPartitionLiesInOneStretch) {
  const ub4 oid = 7311;
  HostEnd::Send(host_.Ldbgn(oid, initial_nomap_vxlodl_load_type));
  for (ub4 c = 0; c < kChunks; c++) HostEnd::Send(ChunkPacket(oid, c));
  HostEnd::Send(HostEnd::Ldend(oid));
  ASSERT_TRUE(host_.WaitFor(oid, LDD_VXLODL_NRSPT));
  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  ASSERT_NE(rel, nullptr);
  On(vxlmdl_rel_get_owner(rel), [&] {
    vxlmdl_rel_iter rit;
    ASSERT_EQ(vxlmdl_rel_iter_setup(rel, &rit), OK_VXLOCOT_RET);
    vxlmdl_part *part = nullptr;
    ub4 nparts = 0, ncnks = 0;
    while (vxlmdl_rel_iter_next(&rit, &part) == OK_VXLOCOT_RET && part != nullptr) {
      nparts++;
      std::vector<const vxlodl_cnk *> cnks;
      vxlmdl_part_iter it;
      vxlmdl_part_iter_setup(part, &it);
      vxlodl_cnk *cnk = nullptr;
      while (vxlmdl_part_iter_next(&it, &cnk) == OK_VXLOCOT_RET && cnk != nullptr) {
        cnks.push_back(cnk);
        for (ub4 r = 0; r < cnk->nrow_vxlodl_cnk; r++) {
          const ub4 g = cnk->cid_vxlodl_cnk * kRowsPerChunk + r;
          sb8 v0;
          const auto *b0 = static_cast<const ub1 *>(
              vxlodl_vec_get_buf(cnk->vecs_vxlodl_cnk[0], r / (kVbSize / 8))->data_vxlodl_vb);
          memcpy(&v0, b0 + 8ull * (r % (kVbSize / 8)), 8);
          EXPECT_EQ(v0, C0(g)) << "row " << g;
          const auto c2 = C2(g);
          EXPECT_EQ(VarLength(cnk, 2, r), c2.has_value() ? c2->size() : 0xFFFFu) << "row " << g;
        }
        EXPECT_EQ(cnk->col_start_vxlodl_cnk[0],
                  vxlodl_vec_get_buf(cnk->vecs_vxlodl_cnk[0], 0)->data_vxlodl_vb);
      }
      ncnks += static_cast<ub4>(cnks.size());
      for (ub4 v = 0; v < 3; v++) {
        SCOPED_TRACE("partition " + std::to_string(part->pid_vxlmdl_part) + " column " +
                     std::to_string(v));
        colpieces::ExpectOneStretch(cnks, v);
      }
    }
    EXPECT_EQ(nparts, 2u);
    EXPECT_EQ(ncnks, kChunks);
  });
  HostEnd::Send(host_.Unld(oid));
  ASSERT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
  // The next message hands the relation to cleanup (LeakSanitizer checks that every run is
  // freed).
  HostEnd::Send(host_.Unld(oid + 1));
  ASSERT_TRUE(host_.WaitFor(oid + 1, UNLDD_VXLODL_NRSPT));
}

}  // namespace

}  // namespace colstore_read_back_test

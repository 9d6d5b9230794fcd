// READ and DMEM_READ accessors over tables loaded through the data-layer actor, driven by an
// accessor master on a worker core: every row exactly once with its values and NULL bits, under
// each input granularity, and the boundary flags the operators rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "qexec/accessor_master.h"
#include "qexec/read_accessor.h"
#include "qexec/write_accessor.h"
#include "support/accessor_fixture.h"

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;

// ---- The table: five columns, chunk c in partition c % 3 ----
// c0 8-byte integer g (the row's identity), c1 nullable 8-byte decimal, c2 nullable dictionary
// codes (layout 2_0), c3 nullable strings with 2-byte lengths (several length buffers a chunk),
// c4 nullable strings with 1-byte lengths.
constexpr ub4 kRows = 4000, kRowsPerChunk = 700, kVb = 1024, kCols = 5;
constexpr ub4 kChunks = (kRows + kRowsPerChunk - 1) / kRowsPerChunk;

std::optional<sb8> C1(ub4 g) {
  if (g % 7 == 3) return std::nullopt;
  return static_cast<sb8>(g) * 131 - 7000;
}
std::optional<ub2> C2(ub4 g) {
  if (g % 9 == 4) return std::nullopt;
  return static_cast<ub2>(1 + g % 50);
}
std::optional<std::string> Str(ub4 g, ub4 salt, ub4 maxlen, ub4 null_mod, ub4 null_rem) {
  if (g % null_mod == null_rem) return std::nullopt;
  std::string s;
  for (ub4 k = 0; k < (g * salt) % (maxlen + 1); k++) s += static_cast<char>('a' + (g + k) % 26);
  return s;
}
std::optional<std::string> C3(ub4 g) { return Str(g, 7, 40, 11, 5); }
std::optional<std::string> C4(ub4 g) { return Str(g, 5, 25, 13, 7); }
ub4 ChunkRows(ub4 c) { return std::min(kRowsPerChunk, kRows - c * kRowsPerChunk); }

wire::Bytes TablePacket(ub4 oid, ub4 c) {
  std::vector<std::optional<ub8>> v0, v1, v2;
  std::vector<std::optional<std::string>> v3, v4;
  for (ub4 r = 0; r < ChunkRows(c); r++) {
    ub4 g = c * kRowsPerChunk + r;
    v0.push_back(g);
    auto d = C1(g);
    v1.push_back(d ? std::optional<ub8>(static_cast<ub8>(*d)) : std::nullopt);
    auto k = C2(g);
    v2.push_back(k ? std::optional<ub8>(*k) : std::nullopt);
    v3.push_back(C3(g));
    v4.push_back(C4(g));
  }
  std::vector<wire::Vec> vecs;
  vecs.push_back(wire::Fixed(wire::EhInteger(8), 8, false, v0, kVb));
  vecs.push_back(wire::Fixed(wire::EhDsb(8, -2, true), 8, true, v1, kVb));
  vecs.push_back(wire::Fixed(wire::EhDict(0x77, 2, true, true), 2, true, v2, kVb));
  vecs.push_back(wire::Var(v3, kVb, '#', 2));
  vecs.push_back(wire::Var(v4, kVb, '#', 1));
  if (ChunkRows(c) == kRowsPerChunk) {
    EXPECT_GE(vecs[3].las.size(), 2u) << "the 2-byte lengths should span several buffers";
  }
  return wire::Rel(oid, c % 3, wire::NetworkChunk(c, vecs, kVb));
}

std::vector<wire::Bytes> Table(ub4 oid) {
  std::vector<wire::Bytes> p;
  for (ub4 c = 0; c < kChunks; c++) p.push_back(TablePacket(oid, c));
  return p;
}

// ---- Reading tiles back ----

ub8 LengthAt(const vxlmqx_col_t *col, ub4 i) {
  return vxlmqxra2_la_get(col->la_vxlmqx_col, vxlmqxra2_la_width(col->encstack_vxlmqx_col), i);
}

// Checks n rows of a tile of the five columns; appends their identities.
void CheckTile(const vxlmqx_col_t *cols, ub4 n, std::vector<ub4> *seen) {
  ub8 off3 = 0, off4 = 0;
  for (ub4 i = 0; i < n; i++) {
    sb8 g8;
    memcpy(&g8, cols[0].data_vxlmqx_col + 8 * i, 8);
    ASSERT_GE(g8, 0);
    ASSERT_LT(g8, kRows);
    const ub4 g = static_cast<ub4>(g8);
    seen->push_back(g);
    ASSERT_FALSE(IS_NULL(&cols[0], i));
    ASSERT_EQ(static_cast<bool>(IS_NULL(&cols[1], i)), !C1(g).has_value()) << "row " << g;
    if (C1(g)) {
      sb8 x;
      memcpy(&x, cols[1].data_vxlmqx_col + 8 * i, 8);
      ASSERT_EQ(x, *C1(g)) << "row " << g;
    }
    ASSERT_EQ(static_cast<bool>(IS_NULL(&cols[2], i)), !C2(g).has_value()) << "row " << g;
    if (C2(g)) {
      ub2 x;
      memcpy(&x, cols[2].data_vxlmqx_col + 2 * i, 2);
      ASSERT_EQ(x, *C2(g)) << "row " << g;
    }
    for (ub4 k = 3; k <= 4; k++) {
      const vxlmqx_col_t *c = &cols[k];
      ub8 &off = k == 3 ? off3 : off4;
      const auto want = k == 3 ? C3(g) : C4(g);
      const ub8 len = LengthAt(c, i);
      ASSERT_EQ(len == ~0ull, !want.has_value()) << "row " << g << " column " << k;
      if (!want) continue;
      ASSERT_EQ(len, want->size()) << "row " << g << " column " << k;
      ASSERT_EQ(std::string(reinterpret_cast<const char *>(c->data_vxlmqx_col + off), len), *want)
          << "row " << g << " column " << k;
      if (c->pla_vxlmqx_col != nullptr) {
        ub4 pla;
        memcpy(&pla, c->pla_vxlmqx_col + 4 * i, 4);
        ASSERT_EQ(pla, off) << "prefix length of row " << g;
      }
      off += len;
    }
  }
}

void ExpectEveryRowOnce(std::vector<ub4> rows, ub4 total = kRows) {
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(rows.size(), total);
  for (ub4 g = 0; g < total; g++) ASSERT_EQ(rows[g], g);
}

// The accessor of the five columns: tiles of 256 rows, string buffers for their longest
// values, the 2-byte string column with both length arrays.
constexpr ub4 kTileRows = 256;
vxlmqxra2_t *FiveColumnReader(vxlmqxrm2_t *m, TaskMemory *mem, ub4 oid, ub4 n_buffers = 2, ub4 cnkv = 1000) {
  const ub8 b0 = kTileRows * 8, b1 = kTileRows * 8 + 32, b2 = kTileRows * 2 + 32, b3 = kTileRows * (40 + 6),
            b4 = kTileRows * (25 + 2);
  vxlmqxra2_t *ra = nullptr;
  EXPECT_EQ(vxlmqxra2_read_create(&ra, m, oid, kCols, n_buffers, kTileRows, b0 + b1 + b2 + b3 + b4, cnkv, mem->alloc),
            RT_OK);
  return ra;
}
void SetUpFiveColumns(vxlmqxra2_t *ra) {
  const ub8 b0 = kTileRows * 8, b1 = kTileRows * 8 + 32, b2 = kTileRows * 2 + 32, b3 = kTileRows * (40 + 6),
            b4 = kTileRows * (25 + 2);
  EXPECT_EQ(vxlmqxra2_setup_column(ra, 1, 64, b0, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                                   VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE),
            0u);
  vxlmqxra2_setup_column(ra, 2, 64, b1, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
  vxlmqxra2_setup_column(ra, 3, 16, b2, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
  vxlmqxra2_setup_column(ra, 4, 320, b3, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                         VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA);
  EXPECT_EQ(vxlmqxra2_setup_column(ra, 5, 200, b4, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                                   VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY),
            4u);
}

inline vxlotp_ehs **PrevEhs(vxlmqxra2_t *ra) { return vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read->prev_ehs; }

// Drives the master and one READ accessor to the end of the data the way the operator loop
// does, handing every tile with rows to `tile`; every tile given out is committed.
template <class Fn>
void Drain(vxlmqxrm2_t *m, vxlmqxra2_t *ra, Fn &&tile) {
  const vxlmqxrm2_cor_t cor = m->read_cor_vxlmqxrm2;
  for (int pass = 0; pass < 100000; pass++) {
    if (vxlmqxrm2_get_data(m)) return;
    if (cor == VXLMQXRM2_COR_CNKV) vxlmqxra2_read_memtransfer_cnkv(ra, PrevEhs(ra));
    for (;;) {
      vxlmqx_col_t *cols = nullptr;
      vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &cols);
      if (info->yield_vxlmqxra2_read_info) {
        if (cor == VXLMQXRM2_COR_REL && info->flush_out_vxlmqxra2_read_info) return;
        break;
      }
      if (info->n_rows_vxlmqxra2_read_info > 0) tile(cols, info);
      vxlmqxra2_read_commit(ra);
    }
    vxlmqxrm2_trigger_write_publish(m, FALSE);
  }
  ADD_FAILURE() << "the data did not end";
}

class ReadAccessorTest : public AccessorNodeTest {};

TEST_F(ReadAccessorTest, ALoadedTableReadsBackExactlyOnceUnderEachGranularity) {
  vxlmdl_rel *rel = Load(8101, Table(8101));
  ASSERT_NE(rel, nullptr);
  const struct {
    const char *name;
    vxlmqxrm2_cor_t cor;
  } cases[] = {{"chunk windows", VXLMQXRM2_COR_CNKV}, {"partitions", VXLMQXRM2_COR_PART}, {"relation", VXLMQXRM2_COR_REL}};
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.name);
    On(1, [&] {
      TaskMemory mem;
      Input in(rel, kCols);
      vxlmqxrm2_t *m = nullptr;
      ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, tc.cor, mem.alloc), RT_OK);
      vxlmqxra2_t *ra = FiveColumnReader(m, &mem, 8101);
      ASSERT_NE(ra, nullptr);
      ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc), RT_OK);
      SetUpFiveColumns(ra);
      ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
      std::vector<ub4> seen;
      ub4 max_tile = 0;
      Drain(m, ra, [&](vxlmqx_col_t *cols, vxlmqxra2_read_info_t *info) {
        max_tile = std::max(max_tile, info->n_rows_vxlmqxra2_read_info);
        CheckTile(cols, info->n_rows_vxlmqxra2_read_info, &seen);
      });
      EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
      // Windows end at the strings' value-buffer boundaries, so tiles are short here.
      EXPECT_GT(max_tile, 1u);
      ExpectEveryRowOnce(seen);
      EXPECT_EQ(ra->stats_vxlmqxra2->prows, kRows);
      vxlmqxrm2_stop(m, TRUE);
      vxlmqxra2_read_destroy(ra);
      vxlmqxrm2_destroy(m);
    });
  }
}

}  // namespace

// READ and DMEM_READ accessors over tables loaded through the data-layer actor, driven by an
// accessor master on a worker core: every row exactly once with its values and NULL bits, under
// each input granularity, and the boundary flags the operators rely on.
#include "qexec/access/read_accessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kernel_framework/hash_kernels.h"
#include "kernels/alloc_counter.h"
#include "qexec/access/accessor_master.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/access/write_accessor.h"
#include "qexec/one_column_reader.h"
#include "support/accessor_fixture.h"
#include "types/dictionary_layouts.h"

namespace qexec_read_accessor_test {

// In the file's own namespace, not the unnamed one: tests outside that derive from it as well.
class ReadAccessorTest : public vxltest::AccessorNodeTest {};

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
std::optional<std::string> C3(ub4 g) {
  return Str(g, 7, 40, 11, 5);
}
std::optional<std::string> C4(ub4 g) {
  return Str(g, 5, 25, 13, 7);
}
ub4 ChunkRows(ub4 c) {
  return std::min(kRowsPerChunk, kRows - c * kRowsPerChunk);
}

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
vxlmqxra2_t *FiveColumnReader(vxlmqxrm2_t *m, TaskMemory *mem, ub4 oid, ub4 n_buffers = 2,
                              ub4 cnkv = 1000) {
  const ub8 b0 = kTileRows * 8, b1 = kTileRows * 8 + 32, b2 = kTileRows * 2 + 32,
            b3 = kTileRows * (40 + 6), b4 = kTileRows * (25 + 2);
  vxlmqxra2_t *ra = nullptr;
  EXPECT_EQ(vxlmqxra2_read_create(&ra, m, oid, kCols, n_buffers, kTileRows, b0 + b1 + b2 + b3 + b4,
                                  cnkv, mem->alloc),
            RT_OK);
  return ra;
}
void SetUpFiveColumns(vxlmqxra2_t *ra) {
  const ub8 b0 = kTileRows * 8, b1 = kTileRows * 8 + 32, b2 = kTileRows * 2 + 32,
            b3 = kTileRows * (40 + 6), b4 = kTileRows * (25 + 2);
  EXPECT_EQ(vxlmqxra2_setup_column(ra, 1, 64, b0, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                                   VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE),
            0u);
  vxlmqxra2_setup_column(ra, 2, 64, b1, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                         VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
  vxlmqxra2_setup_column(ra, 3, 16, b2, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                         VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
  vxlmqxra2_setup_column(ra, 4, 320, b3, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                         VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA);
  EXPECT_EQ(vxlmqxra2_setup_column(ra, 5, 200, b4, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                                   VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY),
            4u);
}

inline vxlotp_ehs **PrevEhs(vxlmqxra2_t *ra) {
  return vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read->prev_ehs;
}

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

// The input granularities of a READ accessor.
struct Granularity {
  const char *name;
  vxlmqxrm2_cor_t cor;
};
constexpr Granularity kByWindows = {"chunk windows", VXLMQXRM2_COR_CNKV},
                      kByPartitions = {"partitions", VXLMQXRM2_COR_PART},
                      kByRelation = {"relation", VXLMQXRM2_COR_REL};

// Reads `rel` (table `oid`) with the five-column accessor under `cor` on the calling worker
// core, the way the operator loop does: every tile with rows goes to `tile(m, cols, info)`, then
// `after(m, ra)` sees the master and the accessor before they are stopped and freed.
template <class Tile, class After>
void ReadFiveColumns(vxlmdl_rel *rel, ub4 oid, vxlmqxrm2_cor_t cor, Tile &&tile, After &&after) {
  TaskMemory mem;
  Input in(rel, kCols);
  vxlmqxrm2_t *m = nullptr;
  ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, cor, mem.alloc), RT_OK);
  vxlmqxra2_t *ra = FiveColumnReader(m, &mem, oid);
  ASSERT_NE(ra, nullptr);
  ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc), RT_OK);
  SetUpFiveColumns(ra);
  ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
  Drain(m, ra, [&](vxlmqx_col_t *cols, vxlmqxra2_read_info_t *info) { tile(m, cols, info); });
  after(m, ra);
  vxlmqxrm2_stop(m, TRUE);
  vxlmqxra2_read_destroy(ra);
  vxlmqxrm2_destroy(m);
}

TEST_F(ReadAccessorTest, ALoadedTableReadsBackExactlyOnceUnderEachGranularity) {
  vxlmdl_rel *rel = Load(8101, Table(8101));
  ASSERT_NE(rel, nullptr);
  for (const Granularity &tc : {kByWindows, kByPartitions, kByRelation}) {
    SCOPED_TRACE(tc.name);
    std::vector<ub4> seen;
    ub4 max_tile = 0;
    On(1, [&] {
      ReadFiveColumns(
          rel, 8101, tc.cor,
          [&](vxlmqxrm2_t *, vxlmqx_col_t *cols, vxlmqxra2_read_info_t *info) {
            max_tile = std::max(max_tile, info->n_rows_vxlmqxra2_read_info);
            CheckTile(cols, info->n_rows_vxlmqxra2_read_info, &seen);
          },
          [&](vxlmqxrm2_t *m, vxlmqxra2_t *ra) {
            EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
            // Windows end at the strings' value-buffer boundaries, so tiles are short here.
            EXPECT_GT(max_tile, 1u);
            ExpectEveryRowOnce(seen);
            EXPECT_EQ(ra->stats_vxlmqxra2->prows, kRows);
          });
    });
  }
}

// A window whose encodings cannot be had (here: an iterator left without its get-stacks
// operation) is the task's error, never the end of the input: a reader by chunk windows or by
// partitions that loses the rest of a partition so must leave the master's error set, or a
// send or aggregation over it would end with status OK and rows missing.
TEST_F(ReadAccessorTest, AWindowThatCannotBeReadIsAnErrorNotTheEndOfTheData) {
  vxlmdl_rel *rel = Load(8144, Table(8144));
  ASSERT_NE(rel, nullptr);
  for (const Granularity &tc : {kByWindows, kByPartitions}) {
    SCOPED_TRACE(tc.name);
    std::vector<ub4> seen;
    bool broken = false;
    On(1, [&] {
      ReadFiveColumns(
          rel, 8144, tc.cor,
          [&](vxlmqxrm2_t *m, vxlmqx_col_t *cols, vxlmqxra2_read_info_t *info) {
            CheckTile(cols, info->n_rows_vxlmqxra2_read_info, &seen);
            // After the first tile the iterator loses the stacks of the windows after it.
            if (!broken)
              m->read_progress_vxlmqxrm2[0]
                  ->iter_vxlmqxrm2_read_progress->vxlmdlq_cnk_iter_get_ehs_int = nullptr;
            broken = true;
          },
          [&](vxlmqxrm2_t *m, vxlmqxra2_t *) {
            EXPECT_LT(seen.size(), kRows);
            EXPECT_EQ(vxlmqxrm2_get_error(m), RT_ERR_LOOK_AT_LOG);
          });
    });
  }
}

// Two readers of one replicated relation in a chunk-window task share one progress: the
// trackers made for the second are released when it joins (LeakSanitizer sees any kept).
TEST_F(ReadAccessorTest, ASecondReaderOfAReplicatedRelationReleasesTheTrackersMadeForIt) {
  vxlmdl_rel *rel = Load(8118, Table(8118));
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    TaskMemory mem;
    Input in(rel, kCols);
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
    std::vector<vxlmqxra2_t *> readers;
    for (int k = 0; k < 2; k++) {
      vxlmqxra2_t *ra = FiveColumnReader(m, &mem, 8118);
      ASSERT_NE(ra, nullptr);
      readers.push_back(ra);
      vxlmdlq_tk_t *tk = nullptr;
      vxlmdlq_ptk_t *ptk = nullptr;
      ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(in.tkm, &tk), VXLMDLQOK);
      ASSERT_EQ(vxlmdlq_tkm_create_ptk2(in.tkm, &ptk), VXLMDLQOK);
      ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, tk, ptk, TRUE, FALSE, mem.alloc), RT_OK);
    }
    for (vxlmqxra2_t *ra : readers) vxlmqxra2_read_destroy(ra);
    vxlmqxrm2_destroy(m);
  });
}

}  // namespace

namespace {

// One-column tables: an 8-byte integer g per row, chunk c of `rows[c]` rows in partition
// `pids[c]`; g counts on across chunks.
std::vector<wire::Bytes> IntTable(ub4 oid, const std::vector<ub4> &rows,
                                  const std::vector<ub8> &pids, ub4 vb = 4096, ub4 width = 8) {
  std::vector<wire::Bytes> p;
  ub4 g = 0;
  for (size_t c = 0; c < rows.size(); c++) {
    std::vector<std::optional<ub8>> v;
    for (ub4 r = 0; r < rows[c]; r++) v.push_back(g++);
    p.push_back(wire::Rel(
        oid, pids[c],
        wire::NetworkChunk(static_cast<ub4>(c),
                           {wire::Fixed(wire::EhInteger(width), width, false, v, vb)}, vb)));
  }
  return p;
}

vxlmqxra2_t *IntReader(vxlmqxrm2_t *m, TaskMemory *mem, ub4 oid, Input *in, ub4 tile_rows = 64,
                       ub4 width = 8, ub4 cnkv = 1000, ub4 n_buffers = 2) {
  return vxltest::OneColumnReader(m, mem, oid, in, tile_rows, {8ull * width}, cnkv, n_buffers);
}

std::vector<ub4> Ints(const vxlmqx_col_t *col, ub4 n, ub4 width = 8) {
  std::vector<ub4> out;
  for (ub4 i = 0; i < n; i++) {
    ub8 x = 0;
    memcpy(&x, col->data_vxlmqx_col + static_cast<size_t>(width) * i, width);
    out.push_back(static_cast<ub4>(x));
  }
  return out;
}

struct Flags {
  ub4 rows;
  bool yield, reset, reeval, flush;
  bool operator==(const Flags &o) const {
    return rows == o.rows && yield == o.yield && reset == o.reset && reeval == o.reeval &&
           flush == o.flush;
  }
};
Flags FlagsOf(const vxlmqxra2_read_info_t *i) {
  return {i->n_rows_vxlmqxra2_read_info, i->yield_vxlmqxra2_read_info != 0,
          i->reset_state_vxlmqxra2_read_info != 0, i->reeval_encoding_vxlmqxra2_read_info != 0,
          i->flush_out_vxlmqxra2_read_info != 0};
}
std::ostream &operator<<(std::ostream &os, const Flags &f) {
  return os << "{rows " << f.rows << (f.yield ? " yield" : "") << (f.reset ? " reset" : "")
            << (f.reeval ? " reeval" : "") << (f.flush ? " flush" : "") << "}";
}

}  // namespace

// A window of 10,000 rows in tiles of 4,096 gives 4,096, 4,096 and 1,808 rows, and then no fast
// path; a string column whose lengths fill two buffers (12,000 rows, 8,192 lengths a buffer)
// gets its length windows at rows 0 and 4,096 of buffer 0, then at buffer 1 with 3,808 rows.
TEST_F(ReadAccessorTest, TheWindowExamplesGiveTheirTileSizesAndLengthWindows) {
  vxlmdl_rel *ints = Load(8102, IntTable(8102, {10000}, {0}, 65536, 4));
  std::vector<std::optional<std::string>> ones(12000, std::string("x"));
  ones[5] = std::nullopt;
  vxlmdl_rel *strs = Load(
      8103, {wire::Rel(8103, 0, wire::NetworkChunk(0, {wire::Var(ones, 16384, 0, 2)}, 16384))});
  ASSERT_NE(ints, nullptr);
  ASSERT_NE(strs, nullptr);
  On(0, [&] {
    TaskMemory mem;
    Input in(ints, 1);
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
    vxlmqxra2_t *ra = IntReader(m, &mem, 8102, &in, 4096, 4, 10000, 1);
    ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
    ASSERT_FALSE(vxlmqxrm2_get_data(m));
    vxlmqxra2_read_memtransfer_cnkv(ra, PrevEhs(ra));
    std::vector<ub4> sizes, values;
    for (int k = 0; k < 3; k++) {
      vxlmqx_col_t *cols = nullptr;
      vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &cols);
      sizes.push_back(info->n_rows_vxlmqxra2_read_info);
      auto v = Ints(cols, info->n_rows_vxlmqxra2_read_info, 4);
      values.insert(values.end(), v.begin(), v.end());
      vxlmqxra2_read_commit(ra);
    }
    EXPECT_EQ(sizes, (std::vector<ub4>{4096, 4096, 1808}));
    const vxlmqxra2_read_progress_t *p = vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read;
    EXPECT_FALSE(p->fast_path);
    EXPECT_LE(p->rows_togo, 0);
    ExpectEveryRowOnce(values, 10000);
    vxlmqx_col_t *cols = nullptr;
    EXPECT_EQ(FlagsOf(vxlmqxra2_read_get_tiles(ra, &cols)), (Flags{0, true, false, false, false}));
    vxlmqxra2_read_destroy(ra);
    vxlmqxrm2_destroy(m);
  });
  On(0, [&] {
    TaskMemory mem;
    Input in(strs, 1);
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
    vxlmqxra2_t *ra =
        vxltest::OneColumnReader(m, &mem, 8103, &in, 4096,
                                 {8, 4096 * 3, TRUE, VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY}, 4096, 1);
    ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
    vxlmqxrm2_read_progress_t *mp = m->read_progress_vxlmqxrm2[0];
    struct Expect {
      ub4 buf, row, rows;
    } want[] = {{0, 0, 4096}, {0, 4096, 4096}, {1, 0, 3808}};
    ub4 read = 0;
    for (const Expect &e : want) {
      ASSERT_FALSE(vxlmqxrm2_get_data(m));
      const vxlodl_cnk *cnk = mp->iter_vxlmqxrm2_read_progress->cnk_vxlmdlq_cnk_iter;
      auto *veh = reinterpret_cast<const vxlotp_eh_var *>(
          cnk->vecs_vxlodl_cnk[0]->estack_vxlodl_vec->encs_vxlotp_ehs[0]);
      ASSERT_EQ(veh->nbuf_vxlotp_eh_var, 2);
      const vxlmqxrm2_read_varlen_info_t *vi = mp->varleninfo_vxlmqxrm2_read_progress;
      EXPECT_EQ(vi->la_vxlmqxrm2_read_varlen_info[0],
                static_cast<ub1 *>(veh->vbs_vxlotp_eh_var[e.buf]) + 2 * e.row);
      EXPECT_EQ(vi->nrows_vxlmqxrm2_read_varlen_info[0], e.rows);
      vxlmqxra2_read_memtransfer_cnkv(ra, PrevEhs(ra));
      vxlmqx_col_t *cols = nullptr;
      vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &cols);
      ASSERT_EQ(info->n_rows_vxlmqxra2_read_info, e.rows);
      ub8 off = 0;
      for (ub4 i = 0; i < e.rows; i++, read++) {
        const ub8 len = LengthAt(&cols[0], i);
        ASSERT_EQ(len == ~0ull, read == 5);
        if (len == ~0ull) continue;
        ASSERT_EQ(len, 1u);
        ASSERT_EQ(cols[0].data_vxlmqx_col[off++], 'x');
      }
      vxlmqxra2_read_commit(ra);
    }
    EXPECT_EQ(read, 12000u);
    EXPECT_TRUE(vxlmqxrm2_get_data(m));
    vxlmqxra2_read_destroy(ra);
    vxlmqxrm2_destroy(m);
  });
}

// Two inputs under partitions: the second drives; the first lacks partition 2 and reads the
// empty partition there: a 0-row tile to reset, then one to yield and flush. Its chunks are
// those of a loaded table: still counted all ones after being read partition by partition.
TEST_F(ReadAccessorTest, AnInputLackingThePartitionReadsTheEmptyPartition) {
  vxlmdl_rel *x = Load(8104, IntTable(8104, {100, 50, 70}, {0, 1, 0}));
  vxlmdl_rel *y = Load(8105, IntTable(8105, {30, 40, 60}, {0, 1, 2}));
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  On(2, [&] {
    TaskMemory mem;
    Input ix(x, 1), iy(y, 1);
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_PART, mem.alloc), RT_OK);
    vxlmqxra2_t *a = IntReader(m, &mem, 8104, &ix);
    vxlmqxra2_t *b = IntReader(m, &mem, 8105, &iy);
    ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
    std::vector<ub4> xa, yb;
    std::vector<std::vector<Flags>> a_flags;
    std::vector<vxlocot_pid_t> pids;
    while (!vxlmqxrm2_get_data(m)) {
      pids.push_back(m->current_pid_vxlmqxrm2);
      a_flags.emplace_back();
      for (auto [ra, out] : {std::pair{a, &xa}, std::pair{b, &yb}}) {
        for (int k = 0; k < 1000; k++) {
          vxlmqx_col_t *cols = nullptr;
          vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &cols);
          if (ra == a) a_flags.back().push_back(FlagsOf(info));
          if (info->yield_vxlmqxra2_read_info) break;
          auto v = Ints(cols, info->n_rows_vxlmqxra2_read_info);
          out->insert(out->end(), v.begin(), v.end());
          vxlmqxra2_read_commit(ra);
        }
      }
      vxlmqxrm2_trigger_write_publish(m, FALSE);
    }
    std::vector<vxlocot_pid_t> sorted = pids;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::vector<vxlocot_pid_t>{0, 1, 2}));
    ExpectEveryRowOnce(xa, 220);
    ExpectEveryRowOnce(yb, 130);
    for (size_t k = 0; k < pids.size(); k++) {
      if (pids[k] == 2) {
        EXPECT_EQ(a_flags[k], (std::vector<Flags>{{0, false, true, true, false},
                                                  {0, true, false, false, true}}));
      } else {
        EXPECT_TRUE(a_flags[k].front().reset) << a_flags[k].front();
        EXPECT_GT(a_flags[k].front().rows, 0u);
      }
    }
    // A table loaded by the host is not counted: reading it by partition leaves its chunks be.
    for (vxlocot_pid_t pid : {0, 1}) {
      vxlmdl_part *part = nullptr;
      ASSERT_EQ(vxlmdlq_tkm_get_part(ix.tkm, pid, &part), VXLMDLQOK);
      vxlmdl_part_iter it;
      vxlmdl_part_iter_setup(part, &it);
      vxlodl_cnk *cnk = nullptr;
      while (vxlmdl_part_iter_next(&it, &cnk) == OK_VXLOCOT_RET && cnk != nullptr)
        EXPECT_EQ(cnk->refcount_vxlodl_cnk, 0xFFFF);
    }
    vxlmqxra2_read_destroy(a);
    vxlmqxra2_read_destroy(b);
    vxlmqxrm2_destroy(m);
  });
}

// Under chunk windows two READ accessors of one relation share one progress and see the same
// windows; the first partition seen is no crossing, the later changes of partition are.
TEST_F(ReadAccessorTest, ChunkWindowsAreSharedAndOnlyRealPartitionChangesCount) {
  vxlmdl_rel *y = Load(8107, IntTable(8107, {30, 40, 60, 10}, {0, 0, 1, 2}));
  ASSERT_NE(y, nullptr);
  On(1, [&] {
    TaskMemory mem;
    Input in(y, 1);
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
    vxlmqxra2_t *a = IntReader(m, &mem, 8107, &in);
    vxlmqxra2_t *b = IntReader(m, &mem, 8107, &in);
    EXPECT_EQ(m->n_read_progress_vxlmqxrm2, 1u);
    ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
    std::vector<bool> crossings;
    std::vector<vxlocot_pid_t> pids;
    std::vector<ub4> seen;
    while (!vxlmqxrm2_get_data(m)) {
      crossings.push_back(m->read_progress_vxlmqxrm2[0]->info_vxlmqxrm2_read_progress->part_bound);
      pids.push_back(m->current_pid_vxlmqxrm2);
      vxlmqxra2_read_memtransfer_cnkv(a, PrevEhs(a));
      vxlmqxra2_read_memtransfer_cnkv(b, PrevEhs(b));
      vxlmqx_col_t *ca = nullptr, *cb = nullptr;
      vxlmqxra2_read_info_t *ia = vxlmqxra2_read_get_tiles(a, &ca);
      vxlmqxra2_read_info_t *ib = vxlmqxra2_read_get_tiles(b, &cb);
      ASSERT_EQ(ia->n_rows_vxlmqxra2_read_info, ib->n_rows_vxlmqxra2_read_info);
      EXPECT_EQ(ca[0].data_vxlmqx_col, cb[0].data_vxlmqx_col) << "both point into the same window";
      auto v = Ints(ca, ia->n_rows_vxlmqxra2_read_info);
      seen.insert(seen.end(), v.begin(), v.end());
      vxlmqxra2_read_commit(a);
      vxlmqxra2_read_commit(b);
    }
    ASSERT_EQ(crossings.size(), 4u);
    EXPECT_FALSE(crossings[0]);
    for (size_t k = 1; k < pids.size(); k++)
      EXPECT_EQ(crossings[k], pids[k] != pids[k - 1]) << "window " << k;
    EXPECT_EQ(std::count(crossings.begin(), crossings.end(), true), 2);
    ExpectEveryRowOnce(seen, 140);
    vxlmqxra2_read_destroy(a);
    vxlmqxra2_read_destroy(b);
    vxlmqxrm2_destroy(m);
  });
}

namespace {

// A started accessor master reading table oid by cor, with a DMEM writer and the DMEM reader
// that shares its ring: tiles of 16 rows of one 8-byte column, two in the ring.
struct DmemRing {
  vxlmqxrm2_t *m = nullptr;
  vxlmqxra2_t *drv = nullptr, *w = nullptr, *r = nullptr;
};

void StartDmemRing(TaskMemory *mem, Input *in, ub4 oid, vxlmqxrm2_cor_t cor, DmemRing *ring) {
  ASSERT_EQ(vxlmqxrm2_create(&ring->m, mem->scratch, 3, 2, 1, 1, cor, mem->alloc), RT_OK);
  ring->drv = IntReader(ring->m, mem, oid, in);
  ASSERT_EQ(vxlmqxra2_dmem_write_create(&ring->w, ring->m, 16, 1, 2, 16 * 8, mem->alloc), RT_OK);
  ASSERT_EQ(vxlmqxra2_dmem_read_create(&ring->r, ring->m, 16, 1, 2, 16 * 8, mem->alloc), RT_OK);
  for (vxlmqxra2_t *ra : {ring->w, ring->r})
    vxlmqxra2_setup_column(ra, 1, 64, 16 * 8, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
  vxlmqxra2_ext_setup_sharing(ring->r, ring->w);
  ASSERT_EQ(vxlmqxrm2_add_dmem_write_ra(ring->m, ring->w, mem->alloc), RT_OK);
  ASSERT_EQ(vxlmqxrm2_add_dmem_read_ra(ring->m, ring->r, mem->alloc), RT_OK);
  ASSERT_EQ(vxlmqxrm2_start(ring->m), RT_OK);
}

}  // namespace

// Reading by chunk windows, the tiles of a DMEM ring come as written, the partition bound
// between the windows brings no flush, and the end of the data brings exactly one: the flush a
// consumer (a scalar aggregation) writes its row at.
TEST_F(ReadAccessorTest, DmemTilesByChunkWindowsEndWithOneFlushAtTheEndOfTheData) {
  vxlmdl_rel *y = Load(8109, IntTable(8109, {5, 5}, {0, 1}));
  ASSERT_NE(y, nullptr);
  On(0, [&] {
    TaskMemory mem;
    Input in(y, 1);
    DmemRing ring;
    StartDmemRing(&mem, &in, 8109, VXLMQXRM2_COR_CNKV, &ring);
    if (HasFatalFailure()) return;
    vxlmqxrm2_t *m = ring.m;
    vxlmqxra2_t *drv = ring.drv, *w = ring.w, *r = ring.r;
    vxlmqx_col_t *cols = nullptr;
    ub4 windows = 0;
    while (!vxlmqxrm2_get_data(m)) {
      // Two tiles a window: the ring holds both until the reader runs.
      for (ub4 k = 0; k < 2; k++) {
        vxlmqxra2_write_info_t *wi = vxlmqxra2_write_get_tiles(w, &cols, 0);
        ASSERT_NE(wi, nullptr);
        const ub8 v = 10 * windows + k;
        memcpy(cols[0].data_vxlmqx_col, &v, 8);
        vxlmqxra2_write_commit(w, 3 + k, 0);
      }
      for (ub4 k = 0; k < 2; k++) {
        EXPECT_EQ(FlagsOf(vxlmqxra2_read_get_tiles(r, &cols)),
                  (Flags{3 + k, false, false, false, false}));
        ASSERT_NE(cols, nullptr);
        EXPECT_EQ(Ints(cols, 1)[0], 10 * windows + k);
        vxlmqxra2_read_commit(r);
      }
      EXPECT_EQ(FlagsOf(vxlmqxra2_read_get_tiles(r, &cols)), (Flags{0, true, false, false, false}))
          << windows;
      windows++;
    }
    EXPECT_EQ(windows, 2u);
    EXPECT_EQ(FlagsOf(vxlmqxra2_read_get_tiles(r, &cols)), (Flags{0, true, false, false, true}));
    EXPECT_EQ(cols, nullptr);
    EXPECT_EQ(r->stats_vxlmqxra2->prows, 14u);
    EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
    vxlmqxra2_read_destroy(drv);
    vxlmqxra2_read_destroy(r);
    vxlmqxra2_write_destroy(w);
    vxlmqxrm2_destroy(m);
  });
}

// A DMEM writer hands its tiles to the DMEM reader sharing its ring: a commit of 10 rows is the
// reader's next tile of 10 rows; a new partition brings a 0-row flush tile first, then the
// tile with reset_state. A tile still being read is never handed out again for writing.
// Keys and the hash column are a READ accessor's: a DMEM reader's record has no room for them.
// An operator that asks its DMEM input for them is refused, and nothing is written past the
// reader's record.
TEST_F(ReadAccessorTest, ADmemReaderRefusesKeysAndHasNoHashColumn) {
  On(0, [&] {
    TaskMemory mem;
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_PART, mem.alloc), RT_OK);
    vxlmqxra2_t *r = nullptr;
    ASSERT_EQ(vxlmqxra2_dmem_read_create(&r, m, 16, 2, 2, 16 * 16, mem.alloc), RT_OK);
    vxlmqxra2_setup_column(r, 1, 64, 16 * 8, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_setup_column(r, 2, 64, 16 * 8, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    const auto *d = reinterpret_cast<const vxlmqxra2_dmem_read_t *>(r);
    const vxlmqxra2_dmem_read_t before = *d;
    vxlmqxra2_ext_keys_set_n_keys(r, 2);
    EXPECT_EQ(vxlmqxra2_ext_setup_key(r, 1), RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxra2_ext_key_by_collation(r, 1), RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxra2_ext_setup_hashing(r, VXLOQC_HASH_FN_TYPE_WYHASH64), RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxra2_ext_keys_get_n_keys(r), 0u);
    EXPECT_FALSE(vxlmqxra2_ext_keys_is_a_key_col(r, 0));
    EXPECT_GE(vxlmqxra2_ext_hashing_get_colid(r), static_cast<ub4>(r->n_cols_vxlmqxra2));
    EXPECT_EQ(memcmp(&before, d, sizeof(before)), 0);
    vxlmqxra2_read_destroy(r);
    vxlmqxrm2_destroy(m);
  });
}

TEST_F(ReadAccessorTest, DmemTilesPassFromWriterToReaderAcrossPartitions) {
  vxlmdl_rel *y = Load(8108, IntTable(8108, {5, 5}, {0, 1}));
  ASSERT_NE(y, nullptr);
  On(0, [&] {
    TaskMemory mem;
    Input in(y, 1);
    DmemRing ring;
    StartDmemRing(&mem, &in, 8108, VXLMQXRM2_COR_PART, &ring);
    if (HasFatalFailure()) return;
    vxlmqxrm2_t *m = ring.m;
    vxlmqxra2_t *drv = ring.drv, *w = ring.w, *r = ring.r;
    auto write = [&](ub4 n, ub8 first) {
      vxlmqx_col_t *cols = nullptr;
      vxlmqxra2_write_info_t *wi = vxlmqxra2_write_get_tiles(w, &cols, 0);
      ASSERT_NE(wi, nullptr);
      ASSERT_GE(wi->n_rows_vxlmqxra2_write_info, n);
      for (ub4 i = 0; i < n; i++) {
        ub8 v = first + i;
        memcpy(cols[0].data_vxlmqx_col + 8 * i, &v, 8);
      }
      vxlmqxra2_write_commit(w, n, 0);
    };
    for (ub4 part = 0; part < 2; part++) {
      ASSERT_FALSE(vxlmqxrm2_get_data(m));
      const ub4 n = part == 0 ? 10 : 7;
      write(n, 100 * part);
      vxlmqx_col_t *cols = nullptr;
      EXPECT_EQ(FlagsOf(vxlmqxra2_read_get_tiles(r, &cols)), (Flags{0, false, false, false, true}));
      EXPECT_EQ(cols, nullptr);
      vxlmqxra2_read_commit(r);  // nothing to release for a flush tile
      EXPECT_EQ(FlagsOf(vxlmqxra2_read_get_tiles(r, &cols)), (Flags{n, false, true, true, false}));
      ASSERT_NE(cols, nullptr);
      EXPECT_EQ(Ints(cols, n)[n - 1], 100 * part + n - 1);
      vxlmqxra2_read_commit(r);
      EXPECT_EQ(FlagsOf(vxlmqxra2_read_get_tiles(r, &cols)), (Flags{0, true, false, false, false}));
    }
    EXPECT_EQ(r->stats_vxlmqxra2->prows, 17u);
    // Two tiles written and none read back: the third would overwrite a tile in use.
    write(3, 0);
    write(3, 0);
    vxlmqx_col_t *cols = nullptr;
    EXPECT_EQ(vxlmqxra2_write_get_tiles(w, &cols, 0), nullptr);
    EXPECT_EQ(cols, nullptr);
    EXPECT_EQ(vxlmqxrm2_get_error(m), RT_ERR_CONCURRENCY);
    vxlmqxra2_read_destroy(drv);
    vxlmqxra2_read_destroy(r);
    vxlmqxra2_write_destroy(w);
    vxlmqxrm2_destroy(m);
  });
}

// An all-ones length is a NULL and takes no bytes even where the column's header records no
// NULLs: the window walk, the row fit and the tiles agree on where every later value starts.
TEST_F(ReadAccessorTest, AnAllOnesLengthTakesNoBytesWhateverTheHeaderSays) {
  for (ub4 lw : {1u, 2u}) {
    SCOPED_TRACE(lw);
    const ub4 oid = 8110 + lw;
    std::vector<std::optional<std::string>> v;
    for (ub4 g = 0; g < 300; g++)
      v.push_back(g % 10 == 3 ? std::nullopt
                              : std::optional<std::string>(std::string(g % 7, 'a' + g % 26)));
    wire::Vec vec = wire::Var(v, 1024, '#', lw);
    vec.var_nulls = false;  // the header claims there are none
    vxlmdl_rel *rel = Load(oid, {wire::Rel(oid, 0, wire::NetworkChunk(0, {vec}, 1024))});
    ASSERT_NE(rel, nullptr);
    On(1, [&] {
      TaskMemory mem;
      Input in(rel, 1);
      vxlmqxrm2_t *m = nullptr;
      ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc),
                RT_OK);
      vxlmqxra2_t *ra = vxltest::OneColumnReader(
          m, &mem, oid, &in, 64, {56, 64 * (7 + 6), FALSE, VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA});
      ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
      ub4 g = 0;
      Drain(m, ra, [&](vxlmqx_col_t *cols, vxlmqxra2_read_info_t *info) {
        ub8 off = 0;
        for (ub4 i = 0; i < info->n_rows_vxlmqxra2_read_info; i++, g++) {
          const ub8 len = LengthAt(&cols[0], i);
          ASSERT_EQ(len == ~0ull, !v[g].has_value()) << "row " << g;
          ub4 pla;
          memcpy(&pla, cols[0].pla_vxlmqx_col + 4 * i, 4);
          ASSERT_EQ(pla, off) << "row " << g;
          if (!v[g]) continue;
          ASSERT_EQ(std::string(reinterpret_cast<const char *>(cols[0].data_vxlmqx_col + off), len),
                    *v[g])
              << g;
          off += len;
        }
      });
      EXPECT_EQ(g, 300u);
      EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
      vxlmqxra2_read_destroy(ra);
      vxlmqxrm2_destroy(m);
    });
  }
}

// Length entries copied from every width to every width: NULLs stay NULL, lengths up to the
// narrower width's largest keep their value, and narrowing stops at the first length that is
// the narrower width's all-ones (its NULL) or more.
TEST_F(ReadAccessorTest, LengthEntriesConvertBetweenEveryPairOfWidths) {
  const auto all_ones = [](ub4 lw) -> ub8 { return lw == 8 ? ~ub8{0} : (ub8{1} << (8 * lw)) - 1; };
  const auto put = [](std::vector<ub1> *la, ub4 lw, ub8 v) {
    const size_t at = la->size();
    la->resize(at + lw);
    memcpy(la->data() + at, &v, lw);
  };
  for (ub4 slw : {1u, 2u, 4u, 8u}) {
    for (ub4 dlw : {1u, 2u, 4u, 8u}) {
      SCOPED_TRACE(std::to_string(slw) + " to " + std::to_string(dlw));
      const ub8 top = std::min(all_ones(slw), all_ones(dlw)) - 1;
      std::vector<ub1> src;
      for (ub8 v : {ub8{0}, ub8{1}, all_ones(slw), ub8{7}, top, all_ones(slw)}) put(&src, slw, v);
      const ub4 n = static_cast<ub4>(src.size() / slw);
      std::vector<ub1> dst(8 * n + 8, 0x5A);
      ub4 row = 99;
      ASSERT_TRUE(vxlmqxra2_la_convert(dst.data(), dlw, src.data(), slw, n, &row));
      for (ub4 i = 0; i < n; i++)
        EXPECT_EQ(vxlmqxra2_la_get(dst.data(), dlw, i), vxlmqxra2_la_get(src.data(), slw, i))
            << "entry " << i;
      EXPECT_EQ(dst[static_cast<size_t>(n) * dlw], 0x5A) << "written past the entries";
      if (dlw >= slw) continue;
      // The narrower width's all-ones as a length, then one past it: neither fits.
      for (ub8 big : {all_ones(dlw), all_ones(dlw) + 1}) {
        std::vector<ub1> wide;
        for (ub8 v : {ub8{3}, all_ones(slw), top, big, ub8{2}}) put(&wide, slw, v);
        row = 99;
        EXPECT_FALSE(vxlmqxra2_la_convert(dst.data(), dlw, wide.data(), slw, 5, &row));
        EXPECT_EQ(row, 3u);
      }
    }
  }
  ub1 buf[16] = {};
  ub4 row = 0;
  EXPECT_FALSE(vxlmqxra2_la_convert(buf, 3, buf, 2, 2, &row));
  EXPECT_FALSE(vxlmqxra2_la_convert(buf, 2, buf, 0, 2, &row));
}

namespace {

// A string column whose chunks have length entries of 1, 4, 2 and 8 bytes, NULLs in the
// first two only, empty strings and NULLs among short strings.
constexpr ub4 kMixedRows = 150, kMixedChunks = 4;
constexpr ub4 kMixedWidths[kMixedChunks] = {1, 4, 2, 8};
std::optional<std::string> Mixed(ub4 g) {
  if (g / kMixedRows < 2 && g % 9 == 4) return std::nullopt;
  return std::string(g % 6 == 1 ? 0 : g % 23, static_cast<char>('a' + g % 26));
}

struct ReadRow {
  bool null;
  std::string value;
  bool operator==(const ReadRow &o) const { return null == o.null && value == o.value; }
};

// Reads relation oid's one VAR column, its kernels planned for length entries of `planned`
// bytes (0: none planned, the fast path), the rows as the tiles describe them. Every tile's
// stack, the read info's and the prefix lengths must agree with its lengths. With `hashes` the
// column is a key hashed with CRC-32: every row's hash there.
std::vector<ReadRow> ReadPlanned(vxlmdl_rel *rel, ub4 oid, ub4 planned, ub4 max_len, int *error,
                                 std::vector<ub4> *widths, std::vector<ub4> *hashes = nullptr) {
  std::vector<ReadRow> rows;
  TaskMemory mem;
  Input in(rel, 1);
  vxlmqxrm2_t *m = nullptr;
  EXPECT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
  constexpr ub4 kTile = 64;
  const ub8 buf = kTile * (max_len + 14ull);
  vxlmqxra2_t *ra = nullptr;
  if (hashes == nullptr) {
    ra = vxltest::OneColumnReader(
        m, &mem, oid, &in, kTile,
        {8ull * max_len, buf, TRUE, VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA});
  } else {
    EXPECT_EQ(vxlmqxra2_read_create(&ra, m, oid, 2, 2, kTile, buf + 4 * kTile, 1000, mem.alloc),
              RT_OK);
    EXPECT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc), RT_OK);
    vxlmqxra2_setup_column(ra, 1, 8ull * max_len, buf, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA);
    EXPECT_EQ(vxlmqxra2_ext_setup_hashing(ra, VXLOQC_HASH_FN_TYPE_CRC32), RT_OK);
    vxlmqxra2_ext_keys_set_n_keys(ra, 1);
    EXPECT_EQ(vxlmqxra2_ext_setup_key(ra, 1), RT_OK);
  }
  if (planned != 0) {
    EXPECT_EQ(vxlmqxra2_read_plan_la_width(ra, 0, planned), RT_OK);
  }
  EXPECT_EQ(vxlmqxrm2_start(m), RT_OK);
  Drain(m, ra, [&](vxlmqx_col_t *cols, vxlmqxra2_read_info_t *info) {
    const vxlmqx_col_t *c = &cols[0];
    const ub4 lw = vxlmqxra2_la_width(c->encstack_vxlmqx_col);
    if (planned != 0) {
      ASSERT_EQ(lw, planned);
    }
    ASSERT_EQ(info->enc_vxlmqxra2_read_info[0], c->encstack_vxlmqx_col);
    widths->push_back(lw);
    ub8 off = 0;
    for (ub4 i = 0; i < info->n_rows_vxlmqxra2_read_info; i++) {
      ub4 pla;
      memcpy(&pla, c->pla_vxlmqx_col + 4 * i, 4);
      ASSERT_EQ(pla, off) << "row " << rows.size();
      const ub8 len = vxlmqxra2_la_get(c->la_vxlmqx_col, lw, i);
      if (hashes != nullptr) {
        ub4 h;
        memcpy(&h, cols[1].data_vxlmqx_col + 4 * i, 4);
        hashes->push_back(h);
      }
      if (len == ~0ull) {
        rows.push_back({true, ""});
        continue;
      }
      rows.push_back(
          {false, std::string(reinterpret_cast<const char *>(c->data_vxlmqx_col + off), len)});
      off += len;
    }
  });
  *error = vxlmqxrm2_get_error(m);
  vxlmqxra2_read_destroy(ra);
  vxlmqxrm2_destroy(m);
  return rows;
}

}  // namespace

// Chunks of one string column with length entries of every width, read by kernels planned for
// each width: the tiles come at the planned width, with the rows the window's own width gives
// (the accessor's path when the widths agree), chunk by chunk.
TEST_F(ReadAccessorTest, LengthsOfEveryWidthComeAtThePlannedWidth) {
  const ub4 oid = 8151;
  std::vector<wire::Bytes> packets;
  std::vector<ReadRow> want;
  for (ub4 c = 0; c < kMixedChunks; c++) {
    std::vector<std::optional<std::string>> v;
    for (ub4 r = 0; r < kMixedRows; r++) {
      v.push_back(Mixed(c * kMixedRows + r));
      want.push_back({!v.back().has_value(), v.back().value_or("")});
    }
    packets.push_back(
        wire::Rel(oid, 0, wire::NetworkChunk(c, {wire::Var(v, 1024, '#', kMixedWidths[c])}, 1024)));
  }
  vxlmdl_rel *rel = Load(oid, packets);
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    int error = RT_OK;
    std::vector<ub4> widths;
    const std::vector<ReadRow> as_stored = ReadPlanned(rel, oid, 0, 30, &error, &widths);
    EXPECT_EQ(error, RT_OK);
    // Chunks come in the iterator's order: the rows as a multiset.
    const auto sorted = [](std::vector<ReadRow> r) {
      std::sort(r.begin(), r.end(), [](const ReadRow &a, const ReadRow &b) {
        return a.null != b.null ? a.null : a.value < b.value;
      });
      return r;
    };
    EXPECT_TRUE(sorted(as_stored) == sorted(want));
    for (ub4 lw : widths) EXPECT_TRUE(lw == 1 || lw == 2 || lw == 4 || lw == 8);
    for (ub4 planned : {1u, 2u, 4u, 8u}) {
      SCOPED_TRACE(planned);
      widths.clear();
      const std::vector<ReadRow> got = ReadPlanned(rel, oid, planned, 30, &error, &widths);
      EXPECT_EQ(error, RT_OK);
      ASSERT_EQ(got.size(), as_stored.size());
      for (size_t i = 0; i < got.size(); i++) {
        ASSERT_EQ(got[i].null, as_stored[i].null) << "row " << i;
        ASSERT_EQ(got[i].value, as_stored[i].value) << "row " << i;
      }
      // Hashed as a key, converted too: equal strings of chunks of different widths have one
      // hash, the rows are the same.
      std::vector<ub4> hashes;
      const std::vector<ReadRow> keyed =
          ReadPlanned(rel, oid, planned, 30, &error, &widths, &hashes);
      EXPECT_EQ(error, RT_OK);
      ASSERT_EQ(keyed.size(), as_stored.size());
      ASSERT_EQ(hashes.size(), keyed.size());
      std::map<std::string, ub4> hash_of;
      for (size_t i = 0; i < keyed.size(); i++) {
        ASSERT_TRUE(keyed[i] == as_stored[i]) << "row " << i;
        if (keyed[i].null) continue;
        const auto [at, fresh] = hash_of.emplace(keyed[i].value, hashes[i]);
        EXPECT_TRUE(fresh || at->second == hashes[i])
            << "row " << i << " '" << keyed[i].value << "'";
      }
    }
  });
}

// A length that the planned width cannot hold stops the accessor with an error; the rows
// before its tile are given as they are, none after it in the window. Planned wide enough,
// every row comes.
TEST_F(ReadAccessorTest, ALengthTooLongForThePlannedWidthStopsTheAccessor) {
  const ub4 oid = 8152;
  std::vector<std::optional<std::string>> v;
  for (ub4 g = 0; g < 200; g++)
    v.push_back(g == 130     ? std::string(300, 'q')
                : g % 5 == 2 ? std::optional<std::string>()
                             : std::string(g % 11, 'b'));
  vxlmdl_rel *rel =
      Load(oid, {wire::Rel(oid, 0, wire::NetworkChunk(0, {wire::Var(v, 4096, '#', 2)}, 4096))});
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    int error = RT_OK;
    std::vector<ub4> widths;
    std::vector<ReadRow> got = ReadPlanned(rel, oid, 1, 300, &error, &widths);
    EXPECT_EQ(error, RT_ERR_OUTOFRANGE);
    ASSERT_EQ(got.size(), 128u) << "the two tiles before the one of the long value";
    for (size_t g = 0; g < got.size(); g++)
      EXPECT_TRUE(got[g] == (ReadRow{!v[g].has_value(), v[g].value_or("")})) << "row " << g;
    got = ReadPlanned(rel, oid, 4, 300, &error, &widths);
    EXPECT_EQ(error, RT_OK);
    ASSERT_EQ(got.size(), v.size());
    EXPECT_EQ(got[130].value, std::string(300, 'q'));
  });
}

namespace {

// A value of w bytes (1 to 8: a signed integer; 16 or 32: a wide decimal of signed base-10^9
// limbs) as a number.
__int128 ValueAt(const ub1 *at, ub4 w) {
  if (w <= 8) {
    sb8 v = 0;
    memcpy(&v, at, w);
    const ub4 shift = 64 - 8 * w;  // sign-extends the low w bytes
    return static_cast<__int128>(static_cast<sb8>(static_cast<ub8>(v) << shift) >> shift);
  }
  __int128 v = 0;
  for (ub4 k = w / 4; k-- > 0;) {
    sb4 limb;
    memcpy(&limb, at + 4 * k, 4);
    v = v * 1000000000 + limb;
  }
  return v;
}

// n as a value of w bytes.
std::vector<ub1> ValueBytes(__int128 n, ub4 w) {
  std::vector<ub1> b(w);
  if (w <= 8) {
    const sb8 v = static_cast<sb8>(n);
    memcpy(b.data(), &v, w);
    return b;
  }
  __int128 m = n < 0 ? -n : n;
  for (ub4 k = 0; k < w / 4; k++) {
    const sb4 limb = static_cast<sb4>(m % 1000000000) * (n < 0 ? -1 : 1);
    memcpy(b.data() + 4 * k, &limb, 4);
    m /= 1000000000;
  }
  return b;
}

// The extremes of each width and values around zero.
std::vector<__int128> Samples(ub4 w) {
  if (w > 8) {
    const __int128 e18 = 1000000000000000000;
    const __int128 top = e18 * e18 - 1;  // 36 nines, the largest of 16 bytes
    return {0, 1, -1, top, -top, e18 * 123456789 + 987654321, -(e18 * 5) - 7};
  }
  const __int128 lo = -(static_cast<__int128>(1) << (8 * w - 1)), hi = -lo - 1;
  return {0, 1, -1, lo, hi, lo + 1, hi - 1, w > 1 ? -300 : -3};
}

}  // namespace

// Values of every width copied into every wider one keep their value: integers of up to 8
// bytes sign-extended, any of them into wide decimals' limbs, wide decimals into wider ones.
// Nothing is written past the values; other width pairs are refused with nothing written.
TEST_F(ReadAccessorTest, ValuesWidenFromEveryWidthToEveryWiderOne) {
  for (ub4 sw : {1u, 2u, 4u, 8u, 16u}) {
    for (ub4 dw : {2u, 4u, 8u, 16u, 32u}) {
      if (dw <= sw) continue;
      SCOPED_TRACE(std::to_string(sw) + " to " + std::to_string(dw));
      std::vector<ub1> src;
      const std::vector<__int128> values = Samples(sw);
      for (__int128 v : values) {
        const std::vector<ub1> b = ValueBytes(v, sw);
        src.insert(src.end(), b.begin(), b.end());
      }
      const ub4 n = static_cast<ub4>(values.size());
      std::vector<ub1> dst(static_cast<size_t>(n) * dw + 8, 0x5A);
      ASSERT_TRUE(vxlmqxra2_widen_values(dst.data(), dw, src.data(), sw, n));
      for (ub4 i = 0; i < n; i++)
        EXPECT_TRUE(ValueAt(dst.data() + static_cast<size_t>(i) * dw, dw) == values[i])
            << "value " << i;
      EXPECT_EQ(dst[static_cast<size_t>(n) * dw], 0x5A) << "written past the values";
    }
  }
  ub1 buf[64];
  memset(buf, 0x5A, sizeof buf);
  const ub1 untouched = buf[0];
  for (auto [sw, dw] : {std::pair<ub4, ub4>{4, 4}, {8, 4}, {3, 8}, {4, 12}, {32, 16}, {0, 2}})
    EXPECT_FALSE(vxlmqxra2_widen_values(buf, dw, buf + 32, sw, 1)) << sw << " to " << dw;
  EXPECT_EQ(buf[0], untouched);
}

// Unsigned integers widen zero-extended and narrow by the unsigned range, between every pair of
// widths up to 8 bytes: the top half of each width (200 and 255 in a byte) stays itself instead
// of turning negative, the width's all-ones fits it and one past it does not. No unsigned value
// becomes a wide decimal.
TEST_F(ReadAccessorTest, UnsignedValuesWidenZeroExtendedAndNarrowByTheirRange) {
  const auto put = [](std::vector<ub1> &out, ub8 v, ub4 w) {
    for (ub4 b = 0; b < w; b++) out.push_back(static_cast<ub1>(v >> (8 * b)));
  };
  const auto get = [](const ub1 *p, ub4 w) {
    ub8 v = 0;
    for (ub4 b = 0; b < w; b++) v |= static_cast<ub8>(p[b]) << (8 * b);
    return v;
  };
  const auto top = [](ub4 w) { return w == 8 ? ~ub8{0} : (ub8{1} << (8 * w)) - 1; };
  for (ub4 sw : {1u, 2u, 4u, 8u}) {
    for (ub4 dw : {1u, 2u, 4u, 8u}) {
      if (dw == sw) continue;
      SCOPED_TRACE(std::to_string(sw) + " to " + std::to_string(dw));
      const ub4 narrow = std::min(sw, dw);
      const std::vector<ub8> values = {
          0, 1, top(narrow) / 2, top(narrow) / 2 + 1, top(narrow) - 1, top(narrow)};
      std::vector<ub1> src;
      for (ub8 v : values) put(src, v, sw);
      const ub4 n = static_cast<ub4>(values.size());
      std::vector<ub1> dst(static_cast<size_t>(n) * dw + 8, 0x5A);
      ub4 row = 99;
      if (sw < dw)
        ASSERT_TRUE(vxlmqxra2_widen_values(dst.data(), dw, src.data(), sw, n, true));
      else
        ASSERT_TRUE(
            vxlmqxra2_narrow_values(dst.data(), dw, src.data(), sw, n, nullptr, 0, &row, true));
      for (ub4 i = 0; i < n; i++)
        EXPECT_EQ(get(dst.data() + static_cast<size_t>(i) * dw, dw), values[i]) << "value " << i;
      EXPECT_EQ(dst[static_cast<size_t>(n) * dw], 0x5A) << "written past the values";
      if (sw > dw) {
        // One past the narrower width's all-ones does not fit, NULL or not by its bit.
        std::vector<ub1> past;
        put(past, 7, sw);
        put(past, top(dw) + 1, sw);
        EXPECT_FALSE(
            vxlmqxra2_narrow_values(dst.data(), dw, past.data(), sw, 2, nullptr, 0, &row, true));
        EXPECT_EQ(row, 1u);
        ub1 bits[8] = {};
        ub1 *nulls = bits + sizeof bits;
        vxlmqxra2_bv_bitset(nulls, 1);
        EXPECT_TRUE(
            vxlmqxra2_narrow_values(dst.data(), dw, past.data(), sw, 2, nulls, 0, &row, true));
        EXPECT_EQ(get(dst.data() + dw, dw), 0u) << "a NULL row's bytes are no value";
      }
    }
  }
  ub1 buf[64];
  memset(buf, 0x5A, sizeof buf);
  ub4 row = 0;
  EXPECT_FALSE(vxlmqxra2_widen_values(buf, 16, buf + 32, 8, 1, true));
  EXPECT_FALSE(vxlmqxra2_narrow_values(buf, 8, buf + 32, 16, 1, nullptr, 0, &row, true));
  EXPECT_EQ(buf[0], 0x5A);
}

// Values narrowed between every pair of widths: those that fit come as they were, the first
// that does not stops the copy there (the rows before it written), a NULL row's bytes are no
// value and come as zero, other widths are refused.
TEST_F(ReadAccessorTest, ValuesNarrowWhereTheyFitAndStopWhereTheyDoNot) {
  const __int128 e18 = 1000000000000000000;
  for (ub4 sw : {2u, 4u, 8u, 16u, 32u}) {
    for (ub4 dw : {1u, 2u, 4u, 8u, 16u}) {
      if (dw >= sw) continue;
      SCOPED_TRACE(std::to_string(sw) + " to " + std::to_string(dw));
      // Wide decimals hold 36 digits of either sign in 16 bytes.
      const __int128 top =
          dw == 16 ? e18 * e18 - 1 : (static_cast<__int128>(1) << (8 * dw - 1)) - 1;
      const __int128 low = dw == 16 ? -top : -top - 1;
      // Rows 2 and 4 hold values past dw's range under a NULL bit.
      std::vector<__int128> values = {0, -1, top + 1, top, low - 1, low, 7};
      // Past 36 digits, 32 bytes hold values whose first four limbs alone would fit.
      if (sw == 32) values.insert(values.end(), {e18 * e18, -(e18 * e18 * 10 + 5)});
      std::vector<ub1> src;
      for (__int128 v : values) {
        const std::vector<ub1> b = ValueBytes(v, sw);
        src.insert(src.end(), b.begin(), b.end());
      }
      // NULL vectors run backwards from their end.
      ub1 bits[8] = {};
      ub1 *nulls = bits + sizeof bits;
      vxlmqxra2_bv_bitset(nulls, 3 + 2);
      vxlmqxra2_bv_bitset(nulls, 3 + 4);
      const ub4 n = static_cast<ub4>(values.size());
      std::vector<ub1> dst(static_cast<size_t>(n) * dw + 8, 0x5A);
      ub4 row = 99;
      const ub4 fit = 7;
      ASSERT_TRUE(vxlmqxra2_narrow_values(dst.data(), dw, src.data(), sw, fit, nulls, 3, &row));
      for (ub4 i = 0; i < fit; i++)
        EXPECT_TRUE(ValueAt(dst.data() + static_cast<size_t>(i) * dw, dw) ==
                    (i == 2 || i == 4 ? 0 : values[i]))
            << "value " << i;
      EXPECT_EQ(dst[static_cast<size_t>(fit) * dw], 0x5A) << "written past the values";
      for (ub4 i = fit; i < n; i++) {
        EXPECT_FALSE(
            vxlmqxra2_narrow_values(dst.data(), dw, src.data() + i * sw, sw, 1, nullptr, 0, &row));
        EXPECT_EQ(row, 0u) << "value " << i;
      }
      // Without the NULL bits, rows 2 and 4 are values that do not fit.
      EXPECT_FALSE(vxlmqxra2_narrow_values(dst.data(), dw, src.data(), sw, n, nullptr, 0, &row));
      EXPECT_EQ(row, 2u);
      EXPECT_FALSE(vxlmqxra2_narrow_values(dst.data(), dw, src.data() + 3 * sw, sw, n - 3, nullptr,
                                           0, &row));
      EXPECT_EQ(row, 1u);
    }
  }
  ub1 buf[64] = {};
  ub4 row = 0;
  for (auto [sw, dw] : {std::pair<ub4, ub4>{4, 4}, {2, 4}, {16, 16}, {32, 12}, {8, 3}, {1, 1}}) {
    EXPECT_FALSE(vxlmqxra2_narrow_values(buf, dw, buf + 32, sw, 1, nullptr, 0, &row))
        << sw << " to " << dw;
    EXPECT_EQ(row, 1u);
  }
}

// FLOATs widen to the DOUBLEs they are, bit for bit as the C++ conversion has them (NaNs stay
// NaNs, zeros and infinities keep their signs); DOUBLEs narrow back only where a FLOAT holds
// them, the first that none holds stopping the copy at its row, a NULL row's bytes written as
// zero. A FLOAT key widened to a DOUBLE one goes the same way; a floating stack of width 4 or 8
// is widenable, any other width not.
TEST_F(ReadAccessorTest, FloatsWidenExactlyAndNarrowOnlyWhereAFloatHoldsThem) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> floats = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     -2.5f,
                                     0.1f,
                                     inf,
                                     -inf,
                                     nan,
                                     -nan,
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::denorm_min(),
                                     -std::numeric_limits<float>::min()};
  const ub4 n = static_cast<ub4>(floats.size());
  std::vector<ub1> wide(8 * n + 8, 0x5A), key(8 * n, 0), back(4 * n + 4, 0x5A);
  vxlmqxra2_widen_floats(wide.data(), reinterpret_cast<const ub1 *>(floats.data()), n);
  EXPECT_EQ(wide[8 * n], 0x5A) << "written past the values";
  for (ub4 i = 0; i < n; i++) {
    double d;
    memcpy(&d, wide.data() + 8 * i, 8);
    if (std::isnan(floats[i])) {
      EXPECT_TRUE(std::isnan(d)) << "row " << i;
      EXPECT_EQ(std::signbit(d), std::signbit(floats[i])) << "row " << i;
    } else {
      EXPECT_EQ(d, static_cast<double>(floats[i])) << "row " << i;
      EXPECT_EQ(std::signbit(d), std::signbit(floats[i])) << "row " << i;
    }
  }
  ub4 row = 99;
  ASSERT_TRUE(vxlmqxra2_narrow_floats(back.data(), wide.data(), n, nullptr, 0, &row));
  EXPECT_EQ(memcmp(back.data(), floats.data(), 4 * n), 0);
  EXPECT_EQ(back[4 * n], 0x5A) << "written past the values";

  // DOUBLEs no FLOAT holds: a digit past a FLOAT's, a value past its range, a subnormal below
  // its smallest. Row 1 holds one under a NULL bit (NULL vectors run backwards from their end).
  const std::vector<double> doubles = {1.5, 0.1, -2.0, 1e300, 5e-324, 3.0};
  ub1 bits[8] = {};
  ub1 *nulls = bits + sizeof bits;
  vxlmqxra2_bv_bitset(nulls, 5 + 1);
  std::vector<float> narrowed(doubles.size(), 7.0f);
  const auto *src = reinterpret_cast<const ub1 *>(doubles.data());
  auto *dst = reinterpret_cast<ub1 *>(narrowed.data());
  ASSERT_TRUE(vxlmqxra2_narrow_floats(dst, src, 3, nulls, 5, &row));
  EXPECT_EQ(narrowed[0], 1.5f);
  EXPECT_EQ(narrowed[1], 0.0f);
  EXPECT_EQ(narrowed[2], -2.0f);
  EXPECT_FALSE(vxlmqxra2_narrow_floats(dst, src, 3, nullptr, 0, &row));
  EXPECT_EQ(row, 1u);
  for (ub4 i = 3; i < 5; i++) {
    EXPECT_FALSE(vxlmqxra2_narrow_floats(dst, src + 8 * i, 1, nullptr, 0, &row)) << "row " << i;
    EXPECT_EQ(row, 0u);
  }

  // One-header FLOATING stacks of 4 and 8 bytes.
  vxlotp_eh_fnum fnum[2] = {};
  alignas(8) ub1 mem_ehs[2][sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)];
  vxlotp_ehs *stacks[2];
  for (ub4 k = 0; k < 2; k++) {
    fnum[k].hdr_vxlotp_eh_fnum.type_vxlotp_eh = VXLOTP_ETYPE_FLOATING;
    fnum[k].hdr_vxlotp_eh_fnum.has_nulls_vxlotp_eh = TRUE;
    fnum[k].width_vxlotp_eh_fnum = k == 0 ? VXLOTP_FNUMW_4 : VXLOTP_FNUMW_8;
    stacks[k] = reinterpret_cast<vxlotp_ehs *>(mem_ehs[k]);
    stacks[k]->nenc_vxlotp_ehs = 1;
    stacks[k]->padding_vxlotp_ehs = 0;
    stacks[k]->width_vxlotp_ehs = k == 0 ? 32 : 64;
    stacks[k]->encs_vxlotp_ehs[0] = &fnum[k].hdr_vxlotp_eh_fnum;
  }
  vxlotp_ehs *f4 = stacks[0], *f8 = stacks[1];
  EXPECT_EQ(vxlmqxra2_widenable_width(f4), 4u);
  EXPECT_EQ(vxlmqxra2_widenable_width(f8), 8u);
  EXPECT_TRUE(vxlmqxra2_floating_values(f4));
  EXPECT_FALSE(vxlmqxra2_unsigned_values(f4));
  EXPECT_EQ(vxlmqxra2_widen_key(key.data(), 8, reinterpret_cast<const ub1 *>(floats.data()), f4, n),
            4u);
  EXPECT_EQ(memcmp(key.data(), wide.data(), 8 * n), 0);
  // A DOUBLE is no wider key of 16 bytes, nor a FLOAT one of 4.
  EXPECT_EQ(vxlmqxra2_widen_key(key.data(), 16, wide.data(), f8, 1), 0u);
  EXPECT_EQ(vxlmqxra2_widen_key(key.data(), 4, wide.data(), f4, 1), 0u);
  fnum[0].width_vxlotp_eh_fnum = VXLOTP_FNUMW_INVAL;
  EXPECT_EQ(vxlmqxra2_widenable_width(f4), 0u);
}

// Decimals of one width and exponent come as the same values at another: multiplied by the
// powers of ten between the exponents, or divided where no digit is lost; a value that would
// lose digits or that the planned width cannot hold at its exponent stops the copy at its row,
// a NULL's bytes (any value) are written as zero.
TEST_F(ReadAccessorTest, DecimalsRescaleToThePlannedExponentOrStopAtTheFirstThatCannot) {
  const __int128 e18 = 1000000000000000000;
  const __int128 top36 = e18 * e18 - 1;
  struct Case {
    ub4 sw;
    sb4 se;
    ub4 dw;
    sb4 de;
    __int128 in, out;  // out -1 with fits false: the row stops the copy
    bool fits;
  };
  const Case cases[] = {
      {1, 0, 8, -2, 127, 12700, true},
      {1, -1, 1, -2, -12, -120, true},
      {1, -1, 1, -2, 13, -1, false},  // 130 is past one byte
      {8, -6, 2, -2, 1300000, 130, true},
      {8, -6, 2, -2, -350000, -35, true},
      {8, -3, 8, -2, 125, -1, false},  // 0.125 has three fraction digits
      {2, -3, 4, -2, -20, -2, true},
      {8, 0, 16, -2, INT64_MAX, static_cast<__int128>(INT64_MAX) * 100, true},
      {8, 0, 8, -2, INT64_MAX / 100, INT64_MAX / 100 * 100, true},
      {8, 0, 8, -2, INT64_MAX / 100 + 1, -1, false},
      {16, -2, 16, -3, top36 / 10, top36 / 10 * 10, true},
      {16, -2, 16, -3, top36 / 10 + 1, -1, false},
      {16, -2, 8, -1, -(e18 * 40), -(e18 * 4), true},
      {32, -4, 4, -2, -1234500, -12345, true},
      {4, 0, 32, -6, -2147483647, static_cast<__int128>(-2147483647) * 1000000, true},
      {4, -2, 4, -40, 0, 0, true},    // 0 at any exponent
      {4, -2, 4, -40, 1, -1, false},  // 10^38 is past every width
      {4, -40, 4, -2, 7, -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "@" + std::to_string(c.se) + " to " + std::to_string(c.dw) +
                 "@" + std::to_string(c.de));
    // Row 0 is 0, row 1 a NULL holding the value, row 2 the value.
    std::vector<ub1> src = ValueBytes(0, c.sw), v = ValueBytes(c.in, c.sw);
    src.insert(src.end(), v.begin(), v.end());
    src.insert(src.end(), v.begin(), v.end());
    ub1 bits[8] = {};
    ub1 *nulls = bits + sizeof bits;
    vxlmqxra2_bv_bitset(nulls, 5 + 1);
    std::vector<ub1> dst(3 * c.dw + 8, 0x5A);
    ub4 row = 99;
    EXPECT_EQ(
        vxlmqxra2_rescale_values(dst.data(), c.dw, c.de, src.data(), c.sw, c.se, 3, nulls, 5, &row),
        c.fits);
    EXPECT_TRUE(ValueAt(dst.data(), c.dw) == 0);
    EXPECT_TRUE(ValueAt(dst.data() + c.dw, c.dw) == 0) << "the NULL row";
    if (c.fits) {
      EXPECT_TRUE(ValueAt(dst.data() + 2 * c.dw, c.dw) == c.out);
      EXPECT_EQ(dst[3 * c.dw], 0x5A) << "written past the values";
    } else {
      EXPECT_EQ(row, 2u);
    }
  }
  ub1 buf[64] = {};
  ub4 row = 0;
  EXPECT_FALSE(vxlmqxra2_rescale_values(buf, 3, -2, buf + 32, 4, -1, 1, nullptr, 0, &row));
  EXPECT_EQ(row, 1u);
}

namespace {

// The 32 bytes of a wide decimal of up to 72 digits: signed base-10^9 limbs, least significant
// first, each with the value's sign ("-" leading a negative one).
std::vector<ub1> WideBytes(const std::string &text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  std::vector<ub1> b(32, 0);
  ub4 k = 0;
  for (size_t end = digits.size(); end > 0 && k < 8; k++) {
    const size_t begin = end >= 9 ? end - 9 : 0;
    const sb4 limb = static_cast<sb4>(std::stol(digits.substr(begin, end - begin)));
    const sb4 v = negative ? -limb : limb;
    memcpy(b.data() + 4 * k, &v, 4);
    end = begin;
  }
  return b;
}

}  // namespace

// Values of 32 bytes past the 36 digits 128 bits hold rescale as exactly, in limbs: up to the
// 72 digits 32 bytes hold, into 16 bytes where the value is within 36, and no digit lost.
TEST_F(ReadAccessorTest, WideDecimalsPastThirtySixDigitsRescaleExactly) {
  const std::string d55 = "1" + std::string(54, '0') + "7";  // 10^55 + 7
  const std::string nines72(72, '9');
  struct Case {
    ub4 sw;
    sb4 se;
    ub4 dw;
    sb4 de;
    std::string in, out;  // out empty: the row stops the copy
  };
  const Case cases[] = {
      {32, -2, 32, -4, d55, d55 + "00"},
      {32, -2, 32, -4, "-" + d55, "-" + d55 + "00"},
      {32, -6, 32, -4, d55 + "00", d55},
      {32, -6, 32, -4, "-" + d55 + "00", "-" + d55},
      {32, -6, 32, -4, d55 + "10", ""},  // a digit lost
      {32, -4, 32, -13, "123456789" + std::string(54, '0'), "123456789" + std::string(63, '0')},
      {32, -4, 32, -14, "123456789" + std::string(54, '0'), ""},  // 73 digits
      {32, 0, 32, -1, nines72, ""},
      {32, -10, 32, 0, nines72.substr(0, 62) + std::string(10, '0'), nines72.substr(0, 62)},
      {32, -10, 16, 0, "-" + nines72.substr(0, 36) + std::string(10, '0'),
       "-" + nines72.substr(0, 36)},
      {32, -10, 16, 0, nines72.substr(0, 37) + std::string(10, '0'), ""},  // 37 digits
      {32, -40, 8, -2, "5" + std::string(38, '0'), "5"},
      {16, 0, 32, -36, nines72.substr(0, 36), nines72.substr(0, 36) + std::string(36, '0')},
      {16, 0, 32, -37, nines72.substr(0, 36), ""},
      {8, 0, 32, -53, "-9223372036854775807", "-9223372036854775807" + std::string(53, '0')},
      {8, 0, 32, -54, "-9223372036854775807", ""},
      {32, 0, 32, -200, "0", "0"},
      {32, 0, 32, -200, "1", ""},
      {32, -200, 32, 0, d55, ""},
  };
  const auto bytes = [](const std::string &text, ub4 w) {
    if (w == 32) return WideBytes(text);
    return ValueBytes(
        w == 16 ? ValueAt(WideBytes(text).data(), 16) : static_cast<__int128>(std::stoll(text)), w);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "@" + std::to_string(c.se) + " to " + std::to_string(c.dw) +
                 "@" + std::to_string(c.de) + ": " + c.in);
    const std::vector<ub1> v = bytes(c.in, c.sw);
    // Row 0 the value, row 1 a NULL holding it.
    std::vector<ub1> src = v;
    src.insert(src.end(), v.begin(), v.end());
    // NULL bits run backward from the vector's end.
    ub1 bits[8] = {};
    ub1 *nulls = bits + sizeof bits;
    vxlmqxra2_bv_bitset(nulls, 1);
    std::vector<ub1> dst(2 * c.dw + 8, 0x5A);
    ub4 row = 99;
    EXPECT_EQ(
        vxlmqxra2_rescale_values(dst.data(), c.dw, c.de, src.data(), c.sw, c.se, 2, nulls, 0, &row),
        !c.out.empty());
    if (c.out.empty()) {
      EXPECT_EQ(row, 0u);
      continue;
    }
    const std::vector<ub1> want = bytes(c.out, c.dw);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), dst.begin()));
    EXPECT_TRUE(std::all_of(dst.begin() + c.dw, dst.begin() + 2 * c.dw, [](ub1 x) {
      return x == 0;
    })) << "the NULL row";
    EXPECT_EQ(dst[2 * c.dw], 0x5A) << "written past the values";
  }
  // Limbs of both signs, or one past 10^9, are no value.
  std::vector<ub1> bad = WideBytes(d55);
  const sb4 minus_one = -1, big = 1000000000;
  memcpy(bad.data(), &minus_one, 4);
  ub1 out[32];
  ub4 row = 99;
  EXPECT_FALSE(vxlmqxra2_rescale_values(out, 32, -4, bad.data(), 32, -2, 1, nullptr, 0, &row));
  bad = WideBytes(d55);
  memcpy(bad.data() + 8, &big, 4);
  EXPECT_FALSE(vxlmqxra2_rescale_values(out, 32, -4, bad.data(), 32, -2, 1, nullptr, 0, &row));
}

namespace {

// A decimal or signed integer column whose chunks hold values of these widths (bytes), NULLs
// in some of them; each chunk's extremes first.
constexpr ub4 kNarrowRows = 150;
constexpr ub4 kDecimalWidths[] = {8, 1, 16, 2, 4, 1};
constexpr ub4 kIntegerWidths[] = {2, 8, 1, 4};
// Wide decimals stored wider than their values need, as a host may send them: the chunks'
// widths, then the widths their values need.
constexpr ub4 kWideStored[] = {16, 8, 16, 4, 32, 16};
constexpr ub4 kWideHolds[] = {8, 8, 2, 4, 8, 16};
constexpr ub4 kWiderStored[] = {32, 16, 8};
constexpr ub4 kWiderHolds[] = {16, 8, 4};
bool NarrowNull(ub4 chunk, ub4 r) {
  return chunk % 2 == 1 && r % 7 == 3;
}
__int128 NarrowValue(ub4 w, ub4 r) {
  const std::vector<__int128> s = Samples(w);
  if (r < s.size()) return s[r];
  const __int128 v = (static_cast<__int128>(r) * 37) % (w == 1 ? 100 : 20000);
  return r % 2 == 0 ? -v : v;
}

struct NarrowRow {
  bool null;
  __int128 value;
  bool operator==(const NarrowRow &o) const { return null == o.null && value == o.value; }
};

// Reads relation oid's one column of `kind`, its kernels planned for values of `planned` bytes
// (0: none planned), the rows as the tiles' stacks describe them. A tile comes at the planned
// width; its read info shows its stack; it is described in the chunk only where not converted.
// With `hashes` the column is a key hashed with CRC-32: every row's hash there. With `unfit` the
// slot marks values the planned width cannot hold: such a row comes as 0 in the tile and is
// read back from the window's own values; *unfit counts them, `marked` says which.
std::vector<NarrowRow> ReadWidened(vxlmdl_rel *rel, ub4 oid, vxlotp_etype kind, ub4 planned,
                                   int *error, std::vector<ub4> *hashes = nullptr,
                                   std::vector<bool> *unfit = nullptr) {
  std::vector<NarrowRow> rows;
  TaskMemory mem;
  Input in(rel, 1);
  vxlmqxrm2_t *m = nullptr;
  EXPECT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
  constexpr ub4 kTile = 64;
  constexpr ub8 kBuf = kTile * 32 + 16;
  const bool hashed = hashes != nullptr;
  vxlmqxra2_t *ra = nullptr;
  EXPECT_EQ(vxlmqxra2_read_create(&ra, m, oid, hashed ? 2 : 1, 2, kTile, kBuf + 4 * kTile, 1000,
                                  mem.alloc),
            RT_OK);
  EXPECT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc), RT_OK);
  vxlmqxra2_setup_column(ra, 1, 8 * 32, kBuf, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                         VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
  if (hashed) {
    EXPECT_EQ(vxlmqxra2_ext_setup_hashing(ra, VXLOQC_HASH_FN_TYPE_CRC32), RT_OK);
    vxlmqxra2_ext_keys_set_n_keys(ra, 1);
    EXPECT_EQ(vxlmqxra2_ext_setup_key(ra, 1), RT_OK);
  }
  if (planned != 0) {
    vxlotp_eh_dsb dsb = {
        {VXLOTP_ETYPE_DSB, TRUE}, static_cast<vxlotp_dsbw>(planned), static_cast<vxlotp_dsbe>(-2)};
    vxlotp_eh_inum inum = {
        {VXLOTP_ETYPE_INTEGER, TRUE}, static_cast<vxlotp_inumw>(planned), VXLOTP_INUM_SIGNED};
    alignas(8) ub1 mem_ehs[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)];
    auto *e = reinterpret_cast<vxlotp_ehs *>(mem_ehs);
    e->nenc_vxlotp_ehs = 1;
    e->padding_vxlotp_ehs = 0;
    e->width_vxlotp_ehs = 8 * planned;
    e->encs_vxlotp_ehs[0] =
        kind == VXLOTP_ETYPE_DSB ? &dsb.hdr_vxlotp_eh_dsb : &inum.hdr_vxlotp_eh_inum;
    EXPECT_EQ(vxlmqxra2_read_plan_stack(ra, 0, e), RT_OK);
    if (unfit != nullptr) {
      EXPECT_EQ(vxlmqxra2_read_mark_unfit(ra, 0), RT_OK);
    }
  }
  EXPECT_EQ(vxlmqxrm2_start(m), RT_OK);
  Drain(m, ra, [&](vxlmqx_col_t *cols, vxlmqxra2_read_info_t *info) {
    const vxlmqx_col_t *c = &cols[0];
    const vxlotp_ehs *e = c->encstack_vxlmqx_col;
    ASSERT_EQ(info->enc_vxlmqxra2_read_info[0], e);
    ASSERT_TRUE(vxlotp_ehs_top_is(e, kind));
    const ub1 *own = nullptr;
    ub4 own_width = 0;
    sb4 own_exp = 0;
    const ub1 *marks = vxlmqxra2_read_unfit_rows(ra, 0, &own, &own_width, &own_exp);
    EXPECT_TRUE(marks == nullptr || unfit != nullptr) << "marks in a slot that keeps none";
    const ub4 w = vxlmqxra2_widenable_width(e);
    const ub4 stored =
        vxlmqxra2_widenable_width(vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read->cur_enc[0]);
    ASSERT_EQ(w, planned == 0 ? stored : planned);
    ASSERT_EQ(e->width_vxlotp_ehs, 8 * w);
    EXPECT_EQ(vxlmqxra2_read_describes_chunks(ra), w == stored ? TRUE : FALSE);
    for (ub4 i = 0; i < info->n_rows_vxlmqxra2_read_info; i++) {
      const bool null = c->has_nulls_vxlmqx_col && IS_NULL(c, i);
      const __int128 v = ValueAt(c->data_vxlmqx_col + static_cast<size_t>(i) * w, w);
      const bool marked = marks != nullptr && marks[i] != 0;
      if (unfit != nullptr) unfit->push_back(marked);
      if (marked) {
        EXPECT_FALSE(null) << "a NULL marked";
        EXPECT_TRUE(v == 0) << "an unfit value's slot";
        rows.push_back({false, ValueAt(own + static_cast<size_t>(i) * own_width, own_width)});
        continue;
      }
      rows.push_back({null, null ? 0 : v});
      if (hashed) {
        ub4 h;
        memcpy(&h, cols[1].data_vxlmqx_col + 4 * i, 4);
        hashes->push_back(h);
      }
    }
  });
  *error = vxlmqxrm2_get_error(m);
  vxlmqxra2_read_destroy(ra);
  vxlmqxrm2_destroy(m);
  return rows;
}

// The chunks of one column of `kind` whose chunk c holds values of holds[c] bytes stored in
// widths[c]; the rows in order at *want.
std::vector<wire::Bytes> NarrowPackets(ub4 oid, vxlotp_etype kind, const ub4 *widths,
                                       const ub4 *holds, ub4 n, std::vector<NarrowRow> *want) {
  std::vector<wire::Bytes> packets;
  for (ub4 c = 0; c < n; c++) {
    const ub4 w = widths[c];
    const bool nulls = c % 2 == 1;
    std::vector<std::optional<ub8>> v;
    for (ub4 r = 0; r < kNarrowRows; r++) {
      const __int128 x = NarrowValue(holds[c], r);
      want->push_back({NarrowNull(c, r), NarrowNull(c, r) ? 0 : x});
      ub8 bits = 0;
      if (w <= 8) memcpy(&bits, ValueBytes(x, w).data(), w);
      v.push_back(NarrowNull(c, r) ? std::nullopt : std::optional<ub8>(bits));
    }
    wire::Vec vec;
    if (w <= 8) {
      wire::Bytes h = kind == VXLOTP_ETYPE_DSB ? wire::EhDsb(w, -2, nulls) : wire::EhInteger(w);
      h[4] = nulls;
      vec = wire::Fixed(h, w, nulls, v, 4096);
    } else {
      // Wide values do not fit the 8 bytes Fixed copies: laid out here the same way.
      vec.header = wire::EhDsb(w, -2, nulls);
      vec.nprows = kNarrowRows;
      const ub4 per = nulls ? static_cast<ub4>(8ull * 4096 / (8 * w + 1)) : 4096 / w;
      for (ub4 r = 0; r < kNarrowRows; r++) {
        const ub4 i = r % per;
        if (i == 0) vec.bufs.emplace_back(4096, 0);
        const std::vector<ub1> b = ValueBytes(NarrowValue(holds[c], r), w);
        memcpy(vec.bufs.back().data() + static_cast<size_t>(i) * w, b.data(), w);
        if (NarrowNull(c, r)) vec.bufs.back()[4096 - 1 - i / 8] |= static_cast<ub1>(1u << (i % 8));
      }
    }
    packets.push_back(wire::Rel(oid, 0, wire::NetworkChunk(c, {vec}, 4096)));
  }
  return packets;
}

}  // namespace

// Chunks of one decimal column, and of one signed integer column, holding values of several
// widths with NULLs in some chunks, read by kernels planned for each width: every row comes
// with the value and NULL state it has read at its chunk's own width (the path when nothing is
// planned), at the planned width whatever its chunk's width where its values fit; where they do
// not, the reader stops, unless its slot marks unfit values: then each such row is marked instead.
TEST_F(ReadAccessorTest, NarrowerValuesComeWidenedToThePlannedWidth) {
  struct Case {
    ub4 oid;
    vxlotp_etype kind;
    const ub4 *widths;
    const ub4 *holds;
    ub4 n;
    std::vector<ub4> planned;
  };
  const Case cases[] = {
      {8161,
       VXLOTP_ETYPE_DSB,
       kDecimalWidths,
       kDecimalWidths,
       std::size(kDecimalWidths),
       {2, 4, 8, 16, 32}},
      {8162,
       VXLOTP_ETYPE_INTEGER,
       kIntegerWidths,
       kIntegerWidths,
       std::size(kIntegerWidths),
       {2, 4, 8}},
      {8163, VXLOTP_ETYPE_DSB, kWideStored, kWideHolds, std::size(kWideStored), {4, 8, 16, 32}},
      {8164, VXLOTP_ETYPE_DSB, kWiderStored, kWiderHolds, std::size(kWiderStored), {8, 16, 32}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.oid);
    std::vector<NarrowRow> want;
    vxlmdl_rel *rel = Load(k.oid, NarrowPackets(k.oid, k.kind, k.widths, k.holds, k.n, &want));
    ASSERT_NE(rel, nullptr);
    On(1, [&] {
      int error = RT_OK;
      const std::vector<NarrowRow> as_stored = ReadWidened(rel, k.oid, k.kind, 0, &error);
      EXPECT_EQ(error, RT_OK);
      // Chunks come in the iterator's order: the rows as a multiset.
      const auto sorted = [](std::vector<NarrowRow> r) {
        std::sort(r.begin(), r.end(), [](const NarrowRow &a, const NarrowRow &b) {
          return a.null != b.null ? a.null : a.value < b.value;
        });
        return r;
      };
      EXPECT_TRUE(sorted(as_stored) == sorted(want));
      // Each chunk's extremes come first: a plan narrower than the values of a chunk stops the
      // reader with an error at that chunk.
      const ub4 narrowable = *std::max_element(k.holds, k.holds + k.n);
      for (ub4 planned : k.planned) {
        SCOPED_TRACE(planned);
        const std::vector<NarrowRow> got = ReadWidened(rel, k.oid, k.kind, planned, &error);
        const int unmarked_error = error;
        // A slot that marks unfit values reads every row, the unfit ones marked.
        std::vector<bool> unfit;
        const std::vector<NarrowRow> marked =
            ReadWidened(rel, k.oid, k.kind, planned, &error, nullptr, &unfit);
        EXPECT_EQ(error, RT_OK);
        ASSERT_EQ(marked.size(), as_stored.size());
        ASSERT_EQ(unfit.size(), as_stored.size());
        for (size_t i = 0; i < marked.size(); i++) {
          ASSERT_TRUE(marked[i] == as_stored[i]) << "row " << i;
          if (k.kind == VXLOTP_ETYPE_INTEGER && !marked[i].null) {
            const __int128 top = (static_cast<__int128>(1) << (8 * planned - 1)) - 1;
            EXPECT_EQ(unfit[i], marked[i].value > top || marked[i].value < -top - 1) << "row " << i;
          }
        }
        EXPECT_EQ(std::count(unfit.begin(), unfit.end(), true) > 0, planned < narrowable);
        if (planned < narrowable) {
          EXPECT_EQ(unmarked_error, RT_ERR_OUTOFRANGE);
          continue;
        }
        EXPECT_EQ(unmarked_error, RT_OK);
        ASSERT_EQ(got.size(), as_stored.size());
        for (size_t i = 0; i < got.size(); i++) ASSERT_TRUE(got[i] == as_stored[i]) << "row " << i;
        // Hashed as a key, each value has one hash whatever the width its chunk stored it in
        // (0, 1 and -1 are in every chunk); the rows are the same.
        std::vector<ub4> hashes;
        const std::vector<NarrowRow> keyed =
            ReadWidened(rel, k.oid, k.kind, planned, &error, &hashes);
        EXPECT_EQ(error, RT_OK);
        ASSERT_EQ(keyed.size(), as_stored.size());
        ASSERT_EQ(hashes.size(), keyed.size());
        std::map<std::pair<sb8, ub8>, ub4> hash_of;
        for (size_t i = 0; i < keyed.size(); i++) {
          ASSERT_TRUE(keyed[i] == as_stored[i]) << "row " << i;
          if (keyed[i].null) continue;
          const auto key = std::make_pair(static_cast<sb8>(keyed[i].value >> 64),
                                          static_cast<ub8>(keyed[i].value));
          const auto [at, fresh] = hash_of.emplace(key, hashes[i]);
          EXPECT_TRUE(fresh || at->second == hashes[i]) << "row " << i;
        }
      }
    });
  }
}

// Padded slots copied between every pair of length widths, into slots as large and larger:
// lengths, bytes and NULLs kept, the rest of each slot zero, nothing written past the slots.
// A length past either slot, or not below the new prefix's all-ones, stops the copy there.
TEST_F(ReadAccessorTest, PaddedSlotsConvertBetweenEveryPairOfLengthWidths) {
  const auto all_ones = [](ub4 lw) -> ub8 { return lw == 8 ? ~ub8{0} : (ub8{1} << (8 * lw)) - 1; };
  // n slots of slw-byte lengths and smw value bytes; a length of ~0 is the NULL.
  const auto slots = [&](ub4 slw, ub4 smw, const std::vector<ub8> &lens) {
    std::vector<ub1> b;
    for (size_t i = 0; i < lens.size(); i++) {
      const size_t at = b.size();
      b.resize(at + slw + smw, 0);
      const ub8 len = lens[i] == ~ub8{0} ? all_ones(slw) : lens[i];
      memcpy(b.data() + at, &len, slw);
      for (ub8 k = 0; k < std::min<ub8>(len, smw); k++)
        b[at + slw + k] = static_cast<ub1>('a' + (i + k) % 26);
    }
    return b;
  };
  for (ub4 slw : {1u, 2u, 4u, 8u}) {
    for (ub4 dlw : {1u, 2u, 4u, 8u}) {
      for (auto [smw, dmw] : {std::pair<ub4, ub4>{8, 8}, {8, 40}, {24, 40}}) {
        SCOPED_TRACE(std::to_string(slw) + "+" + std::to_string(smw) + " to " +
                     std::to_string(dlw) + "+" + std::to_string(dmw));
        const std::vector<ub8> lens = {0, 1, ~ub8{0}, smw, 3, ~ub8{0}, smw - 1};
        const std::vector<ub1> src = slots(slw, smw, lens);
        const ub4 n = static_cast<ub4>(lens.size());
        const size_t ds = dlw + dmw;
        std::vector<ub1> dst(n * ds + 8, 0x5A);
        ub4 row = 99;
        ASSERT_TRUE(vxlmqxra2_pad_convert(dst.data(), dlw, dmw, src.data(), slw, smw, n, &row));
        for (ub4 i = 0; i < n; i++) {
          const ub1 *d = dst.data() + i * ds, *s = src.data() + i * (slw + smw);
          EXPECT_EQ(vxlmqxra2_la_get(d, dlw, 0), vxlmqxra2_la_get(s, slw, 0)) << "slot " << i;
          const size_t len = lens[i] == ~ub8{0} ? 0 : lens[i];
          EXPECT_EQ(memcmp(d + dlw, s + slw, len), 0) << "slot " << i;
          for (size_t k = len; k < dmw; k++)
            ASSERT_EQ(d[dlw + k], 0) << "slot " << i << " byte " << k;
        }
        EXPECT_EQ(dst[n * ds], 0x5A) << "written past the slots";
      }
      // A length past its own slot (a malformed one), past the new slot, and the new prefix's
      // all-ones where the slots are large enough to name it.
      const ub4 big = dlw == 1 && slw > 1 ? 300 : 16;
      std::vector<std::pair<ub4, ub8>> bad = {{8, 9}, {big, 12}};
      if (big == 300) bad.push_back({300, 255});
      for (auto [smw, len] : bad) {
        SCOPED_TRACE(std::to_string(slw) + "+" + std::to_string(smw) + " length " +
                     std::to_string(len) + " to " + std::to_string(dlw));
        std::vector<ub1> src = slots(slw, smw, {2, ~ub8{0}, smw < len ? 0 : len, 1});
        if (smw < len) memcpy(src.data() + 2 * (slw + smw), &len, slw);
        const ub4 dmw = big == 300 && len == 255 ? 300 : 10;
        std::vector<ub1> dst(4 * (dlw + dmw) + 8);
        ub4 row = 99;
        EXPECT_FALSE(vxlmqxra2_pad_convert(dst.data(), dlw, dmw, src.data(), slw, smw, 4, &row));
        EXPECT_EQ(row, 2u);
      }
    }
  }
  ub1 buf[64] = {};
  ub4 row = 0;
  EXPECT_FALSE(vxlmqxra2_pad_convert(buf, 3, 8, buf, 2, 8, 2, &row));
  EXPECT_FALSE(vxlmqxra2_pad_convert(buf, 2, 8, buf, 0, 8, 2, &row));
}

namespace {

// A padded string column whose chunks have slots of these value bytes behind lengths of these
// bytes; NULLs in chunks 0 and 2; empty strings, each chunk's longest and short ones.
struct PadForm {
  ub4 mw, lw;
};
constexpr ub4 kPadRows = 150;
constexpr PadForm kPadForms[] = {{8, 1}, {16, 8}, {24, 4}, {40, 2}, {300, 2}};
std::optional<std::string> PadValue(ub4 chunk, ub4 r) {
  if (chunk % 2 == 0 && r % 7 == 3) return std::nullopt;
  const ub4 mw = kPadForms[chunk].mw;
  const ub4 len = r % 5 == 0 ? 0 : r % 5 == 1 ? mw : (r * 7) % std::min(mw, 30u);
  return std::string(len, static_cast<char>('a' + (chunk * 7 + r) % 26));
}

// One read row with the form of the tile that gave it.
struct PadRow {
  bool null;
  std::string value;
  bool operator==(const PadRow &o) const { return null == o.null && value == o.value; }
};

// Reads relation oid's one padded column, its kernels planned for `planned` (mw 0: none
// planned; whole: by a reader of whole slots), the rows as the tiles' stacks describe them, each
// tile's form at *forms. A tile's read info shows its stack; it is described in the chunk only
// where its slots are its chunk's.
std::vector<PadRow> ReadPadded(vxlmdl_rel *rel, ub4 oid, PadForm planned, bool whole, int *error,
                               std::vector<std::pair<PadForm, PadForm>> *forms) {
  std::vector<PadRow> rows;
  TaskMemory mem;
  Input in(rel, 1);
  vxlmqxrm2_t *m = nullptr;
  EXPECT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
  constexpr ub4 kTile = 64;
  constexpr ub8 kBuf = kTile * 308 + 16;
  vxlmqxra2_t *ra = nullptr;
  EXPECT_EQ(vxlmqxra2_read_create(&ra, m, oid, 1, 2, kTile, kBuf, 1000, mem.alloc), RT_OK);
  EXPECT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc), RT_OK);
  vxlmqxra2_setup_column(ra, 1, 8 * 308, kBuf, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                         VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
  if (planned.mw != 0) {
    vxlotp_eh_pvar pvar = {
        {VXLOTP_ETYPE_PVAR, TRUE}, planned.mw, static_cast<vxlotp_lwidth>(planned.lw), 45};
    alignas(8) ub1 mem_ehs[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)];
    auto *e = reinterpret_cast<vxlotp_ehs *>(mem_ehs);
    e->nenc_vxlotp_ehs = 1;
    e->padding_vxlotp_ehs = 0;
    e->width_vxlotp_ehs = 8 * (planned.mw + planned.lw);
    e->encs_vxlotp_ehs[0] = &pvar.hdr_vxlotp_eh_pvar;
    EXPECT_EQ(
        whole ? vxlmqxra2_read_plan_whole_stack(ra, 0, e) : vxlmqxra2_read_plan_stack(ra, 0, e),
        RT_OK);
  }
  EXPECT_EQ(vxlmqxrm2_start(m), RT_OK);
  Drain(m, ra, [&](vxlmqx_col_t *cols, vxlmqxra2_read_info_t *info) {
    const vxlmqx_col_t *c = &cols[0];
    const vxlotp_ehs *e = c->encstack_vxlmqx_col;
    ASSERT_EQ(info->enc_vxlmqxra2_read_info[0], e);
    PadForm shown{}, stored{};
    shown.lw = vxlmqxra2_padded_form(e, &shown.mw);
    stored.lw = vxlmqxra2_padded_form(vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read->cur_enc[0],
                                      &stored.mw);
    ASSERT_NE(shown.lw, 0u);
    ASSERT_EQ(e->width_vxlotp_ehs, 8 * (shown.mw + shown.lw));
    EXPECT_EQ(vxlmqxra2_read_describes_chunks(ra),
              shown.mw == stored.mw && shown.lw == stored.lw ? TRUE : FALSE);
    forms->push_back({stored, shown});
    const ub4 slot = shown.mw + shown.lw;
    for (ub4 i = 0; i < info->n_rows_vxlmqxra2_read_info; i++) {
      const ub1 *at = c->data_vxlmqx_col + static_cast<size_t>(i) * slot;
      const ub8 len = vxlmqxra2_la_get(at, shown.lw, 0);
      if (c->has_nulls_vxlmqx_col && IS_NULL(c, i)) {
        EXPECT_EQ(len, ~0ull) << "a NULL's length";
        rows.push_back({true, ""});
        continue;
      }
      ASSERT_LE(len, shown.mw);
      rows.push_back({false, std::string(reinterpret_cast<const char *>(at + shown.lw), len)});
    }
  });
  *error = vxlmqxrm2_get_error(m);
  vxlmqxra2_read_destroy(ra);
  vxlmqxrm2_destroy(m);
  return rows;
}

}  // namespace

// Chunks of one padded column with slots of several sizes behind lengths of every width, read
// by kernels planned for one form: a chunk whose prefix differs (for a reader of whole slots,
// also one whose slot is smaller) comes in the planned slot with the planned prefix where its
// slot fits it and its every length fits the prefix, else in its own form; every row as read in
// the chunks' own.
TEST_F(ReadAccessorTest, PaddedSlotsComeInThePlannedFormWhereTheyFitIt) {
  const ub4 oid = 8171;
  std::vector<wire::Bytes> packets;
  std::vector<PadRow> want;
  for (ub4 c = 0; c < std::size(kPadForms); c++) {
    std::vector<std::optional<std::string>> v;
    for (ub4 r = 0; r < kPadRows; r++) {
      v.push_back(PadValue(c, r));
      want.push_back({!v.back().has_value(), v.back().value_or("")});
    }
    packets.push_back(wire::Rel(
        oid, 0,
        wire::NetworkChunk(c, {wire::Padded(v, kPadForms[c].mw, kPadForms[c].lw, c % 2 == 0, 4096)},
                           4096)));
  }
  vxlmdl_rel *rel = Load(oid, packets);
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    int error = RT_OK;
    std::vector<std::pair<PadForm, PadForm>> forms;
    const std::vector<PadRow> as_stored = ReadPadded(rel, oid, {0, 0}, false, &error, &forms);
    EXPECT_EQ(error, RT_OK);
    const auto sorted = [](std::vector<PadRow> r) {
      std::sort(r.begin(), r.end(), [](const PadRow &a, const PadRow &b) {
        return a.null != b.null ? a.null : a.value < b.value;
      });
      return r;
    };
    EXPECT_TRUE(sorted(as_stored) == sorted(want));
    for (bool whole : {false, true})
      for (PadForm planned : {PadForm{40, 2}, PadForm{16, 2}, PadForm{300, 1}, PadForm{300, 8}}) {
        SCOPED_TRACE(std::to_string(planned.mw) + " behind " + std::to_string(planned.lw) +
                     (whole ? ", whole slots" : ""));
        forms.clear();
        const std::vector<PadRow> got = ReadPadded(rel, oid, planned, whole, &error, &forms);
        EXPECT_EQ(error, RT_OK);
        ASSERT_EQ(got.size(), as_stored.size());
        for (size_t i = 0; i < got.size(); i++) ASSERT_TRUE(got[i] == as_stored[i]) << "row " << i;
        const ub8 top = planned.lw == 8 ? ~ub8{0} : (ub8{1} << (8 * planned.lw)) - 1;
        for (auto [stored, shown] : forms) {
          const bool fits = stored.mw <= planned.mw && stored.mw < top;
          const bool relaid =
              (stored.lw != planned.lw || (whole && stored.mw != planned.mw)) && fits;
          EXPECT_EQ(shown.mw, relaid ? planned.mw : stored.mw) << "a chunk of " << stored.mw;
          EXPECT_EQ(shown.lw, relaid ? planned.lw : stored.lw) << "a chunk of " << stored.mw;
        }
      }
  });
}

// Chunks of one dictionary column with codes of 1, 4, 2 and 1 bytes, NULLs in some, read by
// kernels planned for codes of each width: every row keeps its code and NULL state (the
// all-ones code of a narrow chunk is a NULL, never a code of the wider width), a chunk narrower
// than the plan comes at the planned layout of the same dictionary, any other at its own.
TEST_F(ReadAccessorTest, NarrowerDictionaryCodesComeZeroExtendedToThePlannedWidth) {
  const ub4 oid = 8181;
  constexpr ub8 kDid = 77;
  constexpr ub4 kWidths[] = {1, 4, 2, 1};
  constexpr vxlotpdt_dictwt kLayout[] = {
      VXLOTPDT_DICTWT_INVAL, VXLOTPDT_DICTWT_1_0,   VXLOTPDT_DICTWT_2_0,
      VXLOTPDT_DICTWT_INVAL, VXLOTPDT_DICTWT_4_0,   VXLOTPDT_DICTWT_INVAL,
      VXLOTPDT_DICTWT_INVAL, VXLOTPDT_DICTWT_INVAL, VXLOTPDT_DICTWT_8_0};
  std::vector<wire::Bytes> packets;
  std::vector<std::pair<bool, ub8>> want;
  for (ub4 c = 0; c < std::size(kWidths); c++) {
    const ub4 w = kWidths[c];
    const bool nulls = c != 2;
    const ub8 top = (ub8{1} << (8 * w)) - 2;  // the largest code; all ones is the NULL
    std::vector<std::optional<ub8>> v;
    for (ub4 r = 0; r < 150; r++) {
      const bool null = nulls && r % 6 == 2;
      const ub8 code = r == 0 ? top : r == 1 ? 1 : 1 + (r * 37) % top;
      v.push_back(null ? std::nullopt : std::optional<ub8>(code));
      want.push_back({null, null ? 0 : code});
    }
    packets.push_back(wire::Rel(
        oid, 0,
        wire::NetworkChunk(
            c, {wire::Fixed(wire::EhDict(kDid, kLayout[w], true, nulls), w, nulls, v, 4096, ~0ull)},
            4096)));
  }
  vxlmdl_rel *rel = Load(oid, packets);
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    for (ub4 planned : {0u, 2u, 4u, 8u}) {
      SCOPED_TRACE(planned);
      std::vector<std::pair<bool, ub8>> rows;
      TaskMemory mem;
      Input in(rel, 1);
      vxlmqxrm2_t *m = nullptr;
      ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc),
                RT_OK);
      constexpr ub4 kTile = 64;
      constexpr ub8 kBuf = kTile * 8 + 16;
      vxlmqxra2_t *ra = nullptr;
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, oid, 1, 2, kTile, kBuf, 1000, mem.alloc), RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc),
                RT_OK);
      vxlmqxra2_setup_column(ra, 1, 8 * 8, kBuf, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      if (planned != 0) {
        vxlotp_eh_dict dict = {{VXLOTP_ETYPE_DICT, TRUE}, TRUE, kDid, kLayout[planned]};
        alignas(8) ub1 mem_ehs[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)];
        auto *e = reinterpret_cast<vxlotp_ehs *>(mem_ehs);
        e->nenc_vxlotp_ehs = 1;
        e->padding_vxlotp_ehs = 0;
        e->width_vxlotp_ehs = 8 * planned;
        e->encs_vxlotp_ehs[0] = &dict.hdr_vxlotp_eh_dict;
        ASSERT_EQ(vxlmqxra2_read_plan_stack(ra, 0, e), RT_OK);
      }
      ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
      Drain(m, ra, [&](vxlmqx_col_t *cols, vxlmqxra2_read_info_t *info) {
        const vxlmqx_col_t *c = &cols[0];
        const vxlotp_ehs *e = c->encstack_vxlmqx_col;
        ASSERT_EQ(info->enc_vxlmqxra2_read_info[0], e);
        const ub4 w = vxlmqxra2_code_width(e);
        const ub4 stored =
            vxlmqxra2_code_width(vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read->cur_enc[0]);
        ASSERT_EQ(w, planned == 0 ? stored : planned);
        ASSERT_EQ(e->width_vxlotp_ehs, 8 * w);
        EXPECT_EQ(reinterpret_cast<const vxlotp_eh_dict *>(vxlotp_ehs_top(e))->did_vxlotp_eh_dict,
                  kDid);
        EXPECT_EQ(vxlmqxra2_read_describes_chunks(ra), w == stored ? TRUE : FALSE);
        for (ub4 i = 0; i < info->n_rows_vxlmqxra2_read_info; i++) {
          ub8 code = 0;
          memcpy(&code, c->data_vxlmqx_col + static_cast<size_t>(i) * w, w);
          const bool null = c->has_nulls_vxlmqx_col && IS_NULL(c, i);
          if (null) {
            EXPECT_EQ(code, w == 8 ? ~0ull : (ub8{1} << (8 * w)) - 1) << "a NULL's code";
          }
          rows.push_back({null, null ? 0 : code});
        }
      });
      // The 4-byte chunk's largest code, its first row, fits no 2 bytes: the reader stops there.
      const bool fits = planned != 2;
      EXPECT_EQ(vxlmqxrm2_get_error(m), fits ? RT_OK : RT_ERR_OUTOFRANGE);
      vxlmqxra2_read_destroy(ra);
      vxlmqxrm2_destroy(m);
      if (!fits) continue;
      std::sort(rows.begin(), rows.end());
      std::vector<std::pair<bool, ub8>> sorted = want;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_TRUE(rows == sorted);
    }
  });
}

// A master reading by chunk windows with a DMEM bit writer of `rows` bits a window in n tiles
// (a filter's output), for a reader that gathers through its bits.
void StartBitWriter(TaskMemory *mem, ub4 rows, ub4 n, vxlmqxrm2_t **m, vxlmqxra2_t **bw) {
  ASSERT_EQ(vxlmqxrm2_create(m, mem->scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem->alloc), RT_OK);
  ASSERT_EQ(vxlmqxra2_dmem_write_create(bw, *m, rows, 1, n, rows / 8 + 8, mem->alloc), RT_OK);
  ASSERT_EQ(vxlmqxra2_dmem_write_bv_enable(*bw), RT_OK);
  ASSERT_EQ(vxlmqxrm2_add_dmem_write_ra(*m, *bw, mem->alloc), RT_OK);
}

// Gathering through a DMEM bit-vector writer keeps exactly the selected rows, in order, for
// fixed-width, nullable and variable-length columns of 1- and 2-byte lengths.
TEST_F(ReadAccessorTest, GatherThroughADmemBitVectorKeepsExactlyTheSelectedRows) {
  vxlmdl_rel *rel = Load(8121, Table(8121));
  ASSERT_NE(rel, nullptr);
  On(2, [&] {
    TaskMemory mem;
    Input in(rel, kCols);
    vxlmqxrm2_t *m = nullptr;
    vxlmqxra2_t *bw = nullptr;
    StartBitWriter(&mem, kTileRows, 4, &m, &bw);
    if (HasFatalFailure()) return;
    vxlmqxra2_t *ra = FiveColumnReader(m, &mem, 8121);
    ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc), RT_OK);
    vxlmqxra2_ext_setup_bvgather(ra, bw, 1, TRUE, FALSE);
    SetUpFiveColumns(ra);
    ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
    std::vector<ub4> kept;
    const vxlmqxrm2_read_progress_t *mp = m->read_progress_vxlmqxrm2[0];
    while (!vxlmqxrm2_get_data(m)) {
      // The filter's part: one bit a window row, 1 for the rows whose identity is a multiple of 3.
      vxlmqxra2_write_config(bw);
      vxlmqx_col_t *bv = nullptr;
      vxlmqxra2_dmem_write_bulk_get(bw, &bv);
      const vxlmdlq_cnkv_t *w = mp->cur_cnkv_vxlmqxrm2_read_progress;
      for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) {
        ub8 g;
        memcpy(&g, w->coladdr_vxlmdlq_cnkv[0] + 8 * i, 8);
        vxlmqxra2_bv_bitsetval_forwards(bv->data_vxlmqx_col, i, g % 3 == 0);
      }
      vxlmqxra2_read_memtransfer_cnkv(ra, PrevEhs(ra));
      for (;;) {
        vxlmqx_col_t *cols = nullptr;
        vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &cols);
        if (info->yield_vxlmqxra2_read_info) break;
        CheckTile(cols, info->n_rows_vxlmqxra2_read_info, &kept);
        vxlmqxra2_read_commit(ra);
      }
      vxlmqxrm2_mark_done_data(m);
    }
    EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
    std::vector<ub4> want;
    for (ub4 g = 0; g < kRows; g += 3) want.push_back(g);
    std::vector<ub4> sorted = kept;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, want);
    vxlmqxra2_read_destroy(ra);
    vxlmqxra2_write_destroy(bw);
    vxlmqxrm2_destroy(m);
  });
}

// A column whose reader takes NULL states alone (only counted) is left out of a gather where its
// chunk's header has no NULL flag, and gathered, NULL bits and all, where it has one: the flag
// is set in odd chunks only, so the choice changes from chunk to chunk. With every column left
// out, the tiles still hold as many rows as the bits select.
TEST_F(ReadAccessorTest, AColumnOnlyCountedIsLeftOutOfTheGatherWhereItsChunkHasNoNulls) {
  constexpr ub4 kN = 3000, kPerChunk = 500, kTile = 128;
  const auto nulls_in = [](ub4 c) { return c % 2 == 1; };
  const auto value = [&](ub4 g) -> std::optional<ub8> {
    if (nulls_in(g / kPerChunk) && g % 5 == 1) return std::nullopt;
    return g * 7ull + 3;
  };
  std::vector<wire::Bytes> packets;
  for (ub4 c = 0; c * kPerChunk < kN; c++) {
    std::vector<std::optional<ub8>> v0, v1;
    for (ub4 g = c * kPerChunk; g < (c + 1) * kPerChunk; g++)
      v0.push_back(g), v1.push_back(value(g));
    wire::Bytes h1 = wire::EhInteger(8);
    h1[4] = nulls_in(c) ? 1 : 0;  // has_nulls
    std::vector<wire::Vec> vecs;
    vecs.push_back(wire::Fixed(wire::EhInteger(8), 8, false, v0, kVb));
    vecs.push_back(wire::Fixed(h1, 8, nulls_in(c), v1, kVb));
    packets.push_back(wire::Rel(8135, 0, wire::NetworkChunk(c, vecs, kVb)));
  }
  vxlmdl_rel *rel = Load(8135, packets);
  ASSERT_NE(rel, nullptr);
  for (const bool first_counted : {false, true}) {
    SCOPED_TRACE(first_counted ? "both columns counted" : "the second column counted");
    On(2, [&] {
      TaskMemory mem;
      Input in(rel, 2);
      vxlmqxrm2_t *m = nullptr;
      vxlmqxra2_t *bw = nullptr;
      StartBitWriter(&mem, kPerChunk, 4, &m, &bw);
      if (HasFatalFailure()) return;
      vxlmqxra2_t *ra = nullptr;
      const ub8 b = kTile * 8 + 32;
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, 8135, 2, 2, kTile, 2 * b, kPerChunk, mem.alloc),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc),
                RT_OK);
      vxlmqxra2_ext_setup_bvgather(ra, bw, 1, TRUE, FALSE);
      vxlmqxra2_setup_column(ra, 1, 64, b, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 2, 64, b, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      ra->cols_vxlmqxra2[0].nulls_only_vxlmqxra2_column = first_counted ? TRUE : FALSE;
      ra->cols_vxlmqxra2[1].nulls_only_vxlmqxra2_column = TRUE;
      ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
      const vxlmqxrm2_read_progress_t *mp = m->read_progress_vxlmqxrm2[0];
      ub4 rows = 0, gathered_with_nulls = 0, left_out = 0;
      while (!vxlmqxrm2_get_data(m)) {
        // The filter's part: the rows whose identity is a multiple of 3.
        vxlmqxra2_write_config(bw);
        vxlmqx_col_t *bv = nullptr;
        vxlmqxra2_dmem_write_bulk_get(bw, &bv);
        const vxlmdlq_cnkv_t *w = mp->cur_cnkv_vxlmqxrm2_read_progress;
        ub8 first;
        memcpy(&first, w->coladdr_vxlmdlq_cnkv[0], 8);
        ub4 selected = 0;
        for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) {
          ub8 g;
          memcpy(&g, w->coladdr_vxlmdlq_cnkv[0] + 8 * i, 8);
          vxlmqxra2_bv_bitsetval_forwards(bv->data_vxlmqx_col, i, g % 3 == 0);
          if (g % 3 == 0) selected++;
        }
        const bool chunk_nulls = nulls_in(static_cast<ub4>(first / kPerChunk));
        vxlmqxra2_read_memtransfer_cnkv(ra, PrevEhs(ra));
        ub4 window_rows = 0;
        for (;;) {
          vxlmqx_col_t *cols = nullptr;
          vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &cols);
          if (info->yield_vxlmqxra2_read_info) break;
          const ub4 n = info->n_rows_vxlmqxra2_read_info;
          window_rows += n;
          std::vector<ub8> ids;
          for (ub4 i = 0; i < n && !first_counted; i++) {
            ub8 g;
            memcpy(&g, cols[0].data_vxlmqx_col + 8 * i, 8);
            ASSERT_EQ(g % 3, 0u) << g;
            ids.push_back(g);
          }
          if (!chunk_nulls) {
            EXPECT_FALSE(cols[1].has_nulls_vxlmqx_col);
            left_out += n;
          } else if (!first_counted) {
            ASSERT_TRUE(cols[1].has_nulls_vxlmqx_col);
            for (ub4 i = 0; i < n; i++) {
              const auto want = value(static_cast<ub4>(ids[i]));
              ASSERT_EQ(static_cast<bool>(IS_NULL(&cols[1], i)), !want.has_value()) << ids[i];
              ub8 x;
              memcpy(&x, cols[1].data_vxlmqx_col + 8 * i, 8);
              if (want) {
                ASSERT_EQ(x, *want) << ids[i];
              }
            }
            gathered_with_nulls += n;
          }
          vxlmqxra2_read_commit(ra);
        }
        EXPECT_EQ(window_rows, selected);
        rows += window_rows;
        vxlmqxrm2_mark_done_data(m);
      }
      EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
      EXPECT_EQ(rows, kN / 3);
      EXPECT_GT(left_out, 0u);
      if (!first_counted) {
        EXPECT_GT(gathered_with_nulls, 0u);
      }
      vxlmqxra2_read_destroy(ra);
      vxlmqxra2_write_destroy(bw);
      vxlmqxrm2_destroy(m);
    });
  }
}

// A gathered column whose window encoding is wider than the plan sized its tile buffer for
// (8-byte values in a buffer planned for 1-byte ones): tiles take only the rows that fit, every
// selected value and NULL comes out right and nothing is written past the buffer; a buffer too
// small for one value stops the accessor with an error.
TEST_F(ReadAccessorTest, AGatheredColumnWiderThanItsTileBufferTakesOnlyTheRowsThatFit) {
  constexpr ub4 kN = 600, kTile = 64;
  std::vector<std::optional<ub8>> vals;
  for (ub4 g = 0; g < kN; g++)
    vals.push_back(g % 5 == 2 ? std::nullopt : std::optional<ub8>(g * 1000003ull + 1));
  wire::Bytes header = wire::EhInteger(8);
  header[4] = 1;  // has_nulls
  vxlmdl_rel *rel = Load(
      8143, {wire::Rel(8143, 0,
                       wire::NetworkChunk(0, {wire::Fixed(header, 8, true, vals, 8192)}, 8192))});
  ASSERT_NE(rel, nullptr);
  const struct {
    ub8 buf;
    bool fits;
  } cases[] = {{kTile, true}, {8, false}};
  for (const auto &tc : cases) {
    SCOPED_TRACE(tc.buf);
    On(2, [&] {
      TaskMemory mem;
      Input in(rel, 1);
      vxlmqxrm2_t *m = nullptr;
      vxlmqxra2_t *bw = nullptr;
      // Bits for a whole window of the table (one window of kN rows).
      StartBitWriter(&mem, 1024, 1, &m, &bw);
      if (HasFatalFailure()) return;
      vxlmqxra2_t *ra = vxltest::OneColumnReader(m, &mem, 8143, &in, kTile, {8, tc.buf, TRUE});
      ASSERT_NE(ra, nullptr);
      vxlmqxra2_ext_setup_bvgather(ra, bw, 1, TRUE, FALSE);
      ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
      std::vector<std::optional<ub8>> got, want;
      ub4 largest = 0;
      const vxlmqxrm2_read_progress_t *mp = m->read_progress_vxlmqxrm2[0];
      while (!vxlmqxrm2_get_data(m)) {
        // The filter's part: the rows of even window index.
        vxlmqxra2_write_config(bw);
        vxlmqx_col_t *bv = nullptr;
        vxlmqxra2_dmem_write_bulk_get(bw, &bv);
        const vxlmdlq_cnkv_t *w = mp->cur_cnkv_vxlmqxrm2_read_progress;
        const ub4 first = w->start_rid_vxlmdlq_cnkv + w->invalid_nrows_vxlmdlq_cnkv;
        for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) {
          vxlmqxra2_bv_bitsetval_forwards(bv->data_vxlmqx_col, i, i % 2 == 0);
          if (i % 2 == 0) want.push_back(vals[first + i]);
        }
        vxlmqxra2_read_memtransfer_cnkv(ra, PrevEhs(ra));
        for (;;) {
          vxlmqx_col_t *cols = nullptr;
          vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &cols);
          if (info->yield_vxlmqxra2_read_info) break;
          const ub4 n = info->n_rows_vxlmqxra2_read_info;
          largest = std::max(largest, n);
          for (ub4 i = 0; i < n; i++) {
            ub8 x;
            memcpy(&x, cols[0].data_vxlmqx_col + 8ull * i, 8);
            got.push_back(IS_NULL(&cols[0], i) ? std::nullopt : std::optional<ub8>(x));
          }
          vxlmqxra2_read_commit(ra);
        }
        vxlmqxrm2_mark_done_data(m);
      }
      if (tc.fits) {
        EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
        EXPECT_EQ(got, want);
        // 8-byte values and their NULL bits in 64 bytes: at most 7 rows a tile.
        EXPECT_LE(largest, 7u);
      } else {
        EXPECT_EQ(vxlmqxrm2_get_error(m), RT_ERR_OUTOFRANGE);
        EXPECT_TRUE(got.empty());
      }
      vxlmqxra2_read_destroy(ra);
      vxlmqxra2_write_destroy(bw);
      vxlmqxrm2_destroy(m);
    });
  }
}

namespace {

// Reference hash columns: each key column built here from the table's own values, then the
// hash kernels called by name, key after key.
struct RefColumn {
  std::vector<ub1> data, la, nulls;
  vxlmqx_col_t col{};
  void Finish(bool nullable) {
    col.data_vxlmqx_col = data.data();
    col.la_vxlmqx_col = la.empty() ? nullptr : la.data();
    col.has_nulls_vxlmqx_col = nullable;
    col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
  }
};
RefColumn RefKey(ub4 k, const std::vector<ub4> &rows) {
  RefColumn r;
  r.nulls.assign(rows.size() / 8 + 1, 0);
  for (size_t i = 0; i < rows.size(); i++) {
    const ub4 g = rows[i];
    auto null = [&] { vxlmqxra2_bv_bitset(r.nulls.data() + r.nulls.size(), static_cast<ub4>(i)); };
    if (k == 0) {
      ub8 v = g;
      r.data.insert(r.data.end(), reinterpret_cast<ub1 *>(&v), reinterpret_cast<ub1 *>(&v) + 8);
    } else if (k == 2) {
      ub2 v = C2(g).value_or(0);
      if (!C2(g)) null();
      r.data.insert(r.data.end(), reinterpret_cast<ub1 *>(&v), reinterpret_cast<ub1 *>(&v) + 2);
    } else {
      const auto s = k == 3 ? C3(g) : C4(g);
      const ub4 lw = k == 3 ? 2 : 1;
      ub2 len = s ? static_cast<ub2>(s->size()) : (lw == 2 ? 0xFFFF : 0xFF);
      r.la.insert(r.la.end(), reinterpret_cast<ub1 *>(&len), reinterpret_cast<ub1 *>(&len) + lw);
      if (s) r.data.insert(r.data.end(), s->begin(), s->end());
    }
  }
  r.data.resize(r.data.size() + 8);
  r.Finish(k == 2);
  return r;
}

std::vector<ub8> RefHashes(vxloqc_hash_fn_type fn, const std::vector<ub4> &keys,
                           const std::vector<ub4> &rows) {
  const bool wide = fn == VXLOQC_HASH_FN_TYPE_WYHASH64 || fn == VXLOQC_HASH_FN_TYPE_MOD;
  std::vector<ub1> h(rows.size() * 8 + 8, 0);
  vxlmqx_col_t hc{};
  hc.data_vxlmqx_col = h.data();
  const ub4 n = static_cast<ub4>(rows.size());
  if (fn != VXLOQC_HASH_FN_TYPE_NOHASH) {
    for (ub4 k : keys) {
      RefColumn c = RefKey(k, rows);
      switch (k) {
        case 0:
          (wide ? vxlmpr_hash_wyhash64_VXLMPR_DTYPE_UB8 : vxlmpr_hash_crc32_VXLMPR_DTYPE_UB8)(
              &hc, &c.col, n);
          break;
        case 2:
          (wide ? vxlmpr_hash_wyhash64_VXLMPR_DTYPE_DICT_2_0
                : vxlmpr_hash_crc32_VXLMPR_DTYPE_DICT_2_0)(&hc, &c.col, n);
          break;
        case 3:
          (wide ? vxlmpr_hash_varlen_wyhash64_ub2 : vxlmpr_hash_varlen_crc32_ub2)(&hc, &c.col, n);
          break;
        case 4:
          (wide ? vxlmpr_hash_varlen_wyhash64_ub1 : vxlmpr_hash_varlen_crc32_ub1)(&hc, &c.col, n);
          break;
      }
    }
  }
  std::vector<ub8> out;
  for (ub4 i = 0; i < n; i++) {
    ub8 v = 0;
    memcpy(&v, h.data() + (wide ? 8 : 4) * static_cast<size_t>(i), wide ? 8 : 4);
    out.push_back(v);
  }
  return out;
}

}  // namespace

// The hash column equals the hash kernels applied key after key (CRC32 32 bits; WYHASH64 and
// MOD 64 bits; NOHASH zeros), with the real length width of each string key; the key order
// matters.
TEST_F(ReadAccessorTest, TheHashColumnFoldsTheKeysInKeyOrder) {
  vxlmdl_rel *rel = Load(8131, Table(8131));
  ASSERT_NE(rel, nullptr);
  const struct {
    vxloqc_hash_fn_type fn;
    std::vector<ub4> keys;  // table columns, in key order
  } cases[] = {
      {VXLOQC_HASH_FN_TYPE_CRC32, {0, 2, 3, 4}},    {VXLOQC_HASH_FN_TYPE_CRC32, {4, 3, 2, 0}},
      {VXLOQC_HASH_FN_TYPE_WYHASH64, {0, 2, 3, 4}}, {VXLOQC_HASH_FN_TYPE_MOD, {3, 0}},
      {VXLOQC_HASH_FN_TYPE_NOHASH, {0, 3}},
  };
  std::vector<std::vector<ub8>> first_rows;
  for (const auto &tc : cases) {
    SCOPED_TRACE(testing::Message()
                 << "hash " << tc.fn << " keys " << tc.keys.size() << " first " << tc.keys[0]);
    On(0, [&] {
      TaskMemory mem;
      Input in(rel, kCols);
      vxlmqxrm2_t *m = nullptr;
      ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc),
                RT_OK);
      const ub4 width = vxlmqxra2_hash_width_bits(tc.fn);
      EXPECT_EQ(width, (tc.fn == VXLOQC_HASH_FN_TYPE_WYHASH64 || tc.fn == VXLOQC_HASH_FN_TYPE_MOD)
                           ? 64u
                           : 32u);
      const ub8 b = kTileRows * 8 + 32 + kTileRows * 8 + kTileRows * 2 + 32 + kTileRows * 46 +
                    kTileRows * 27 + kTileRows * 8;
      vxlmqxra2_t *ra = nullptr;
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, 8131, kCols + 1, 2, kTileRows, b, 1000, mem.alloc),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc),
                RT_OK);
      SetUpFiveColumns(ra);
      ASSERT_EQ(vxlmqxra2_ext_setup_hashing(ra, tc.fn), RT_OK);
      const ub4 hslot = vxlmqxra2_ext_hashing_get_colid(ra);
      EXPECT_EQ(hslot, kCols);
      EXPECT_EQ(ra->cols_vxlmqxra2[hslot].max_width_bits_vxlmqxra2_column, width);
      vxlmqxra2_ext_keys_set_n_keys(ra, static_cast<ub4>(tc.keys.size()));
      for (ub4 k : tc.keys) ASSERT_EQ(vxlmqxra2_ext_setup_key(ra, k + 1), RT_OK);
      ASSERT_EQ(vxlmqxra2_ext_keys_get_n_keys(ra), tc.keys.size());
      ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
      std::vector<ub8> got_first;
      ub4 rows_seen = 0;
      Drain(m, ra, [&](vxlmqx_col_t *cols, vxlmqxra2_read_info_t *info) {
        const ub4 n = info->n_rows_vxlmqxra2_read_info;
        std::vector<ub4> rows;
        for (ub4 i = 0; i < n; i++) {
          ub8 g;
          memcpy(&g, cols[0].data_vxlmqx_col + 8 * i, 8);
          rows.push_back(static_cast<ub4>(g));
        }
        const std::vector<ub8> want = RefHashes(tc.fn, tc.keys, rows);
        for (ub4 i = 0; i < n; i++) {
          ub8 v = 0;
          memcpy(&v, cols[hslot].data_vxlmqx_col + width / 8 * i, width / 8);
          ASSERT_EQ(v, want[i]) << "row " << rows[i];
          if (tc.fn == VXLOQC_HASH_FN_TYPE_NOHASH) {
            ASSERT_EQ(v, 0u);
          }
          if (rows[i] < 64) got_first.push_back(v);
        }
        rows_seen += n;
      });
      EXPECT_EQ(rows_seen, kRows);
      EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
      first_rows.push_back(got_first);
      vxlmqxra2_read_destroy(ra);
      vxlmqxrm2_destroy(m);
    });
  }
  ASSERT_EQ(first_rows.size(), 5u);
  EXPECT_NE(first_rows[0], first_rows[1]) << "swapping the key order must change the hashes";
}

// Tiles cost no heap allocation once the accessor has started: getting and committing tiles,
// and positioning at every window after the first, only reuse what start made.
TEST_F(ReadAccessorTest, ReadingTilesAllocatesNothing) {
  vxlmdl_rel *rel = Load(8141, Table(8141));
  ASSERT_NE(rel, nullptr);
  On(2, [&] {
    TaskMemory mem;
    Input in(rel, kCols);
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
    vxlmqxra2_t *ra = FiveColumnReader(m, &mem, 8141);
    ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc), RT_OK);
    SetUpFiveColumns(ra);
    ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
    size_t allocations = 0;
    ub4 rows = 0, windows = 0;
    while (!vxlmqxrm2_get_data(m)) {
      // The first positioning looks the strings' character set up, which loads it once.
      const size_t positioning =
          vxltest::AllocationsDuring([&] { vxlmqxra2_read_memtransfer_cnkv(ra, PrevEhs(ra)); });
      if (windows > 0) allocations += positioning;
      allocations += vxltest::AllocationsDuring([&] {
        for (;;) {
          vxlmqx_col_t *cols = nullptr;
          vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &cols);
          if (info->yield_vxlmqxra2_read_info) break;
          rows += info->n_rows_vxlmqxra2_read_info;
          vxlmqxra2_read_commit(ra);
        }
      });
      windows++;
    }
    EXPECT_EQ(rows, kRows);
    EXPECT_GT(windows, 10u);
    EXPECT_EQ(allocations, 0u);
    vxlmqxra2_read_destroy(ra);
    vxlmqxrm2_destroy(m);
  });
}

// A string longer than its column's tile buffer fits no tile: the accessor stops with an error
// on the master instead of skipping the rest of the window.
TEST_F(ReadAccessorTest, AValueThatFitsNoTileStopsTheAccessorWithAnError) {
  std::vector<std::optional<std::string>> v = {std::string("ab"), std::string(100, 'z'),
                                               std::string("cd")};
  vxlmdl_rel *rel =
      Load(8142, {wire::Rel(8142, 0, wire::NetworkChunk(0, {wire::Var(v, 1024, 0, 2)}, 1024))});
  ASSERT_NE(rel, nullptr);
  On(0, [&] {
    TaskMemory mem;
    Input in(rel, 1);
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
    vxlmqxra2_t *ra = vxltest::OneColumnReader(
        m, &mem, 8142, &in, 8, {64, 8 * 10, FALSE, VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY}, 100);
    ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
    std::vector<ub4> sizes;
    Drain(m, ra, [&](vxlmqx_col_t *, vxlmqxra2_read_info_t *info) {
      sizes.push_back(info->n_rows_vxlmqxra2_read_info);
    });
    EXPECT_EQ(sizes, std::vector<ub4>{1}) << "the row before the long value, then nothing";
    EXPECT_EQ(vxlmqxrm2_get_error(m), RT_ERR_OUTOFRANGE);
    vxlmqxra2_read_destroy(ra);
    vxlmqxrm2_destroy(m);
  });
}

// A hash or a MOD key reads a chunk's dictionary records as the plan's layout's: a NULL row's
// slot may hold any bytes, and only a record that is not NULL can stop the conversion.
TEST(DictRecordConversion, ANullRowTakesTheNullRecordWhateverItsSlotHolds) {
  // 2_1 records: (7, 3), a NULL whose slot holds (65534, 0x44), (254, 9), (300, 1).
  const ub1 src[] = {7, 0, 3, 0xFE, 0xFF, 0x44, 0xFE, 0, 9, 0x2C, 1, 1};
  ub1 nulls[1] = {0x02};  // row 1; the bitmap grows backwards from its end
  const ub1 *bv = nulls + 1;
  ub1 out[8] = {};
  ub4 row = 99;
  ASSERT_TRUE(vxlmqxra2_dict_convert_nulls(out, VXLOTPDT_DICTWT_1_1, src, VXLOTPDT_DICTWT_2_1, 3,
                                           bv, 0, &row));
  const ub1 want[] = {7, 3, 0xFF, 0xFF, 0xFE, 9};
  EXPECT_EQ(std::vector<ub1>(out, out + 6), std::vector<ub1>(want, want + 6));
  // The same slot of a row that is not NULL is a code 1_1 cannot hold; so is row 3's 300.
  EXPECT_FALSE(vxlmqxra2_dict_convert_nulls(out, VXLOTPDT_DICTWT_1_1, src, VXLOTPDT_DICTWT_2_1, 3,
                                            nullptr, 0, &row));
  EXPECT_EQ(row, 1u);
  EXPECT_FALSE(vxlmqxra2_dict_convert_nulls(out, VXLOTPDT_DICTWT_1_1, src, VXLOTPDT_DICTWT_2_1, 4,
                                            bv, 0, &row));
  EXPECT_EQ(row, 3u);
  // The bits of rows from a start: row 0 of this call is row 1 of the bitmap.
  const ub1 wide[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 9, 0};
  ub1 got[12] = {};
  ASSERT_TRUE(vxlmqxra2_dict_convert_nulls(got, VXLOTPDT_DICTWT_4_2, src + 3, VXLOTPDT_DICTWT_2_1,
                                           2, bv, 1, &row));
  EXPECT_EQ(std::vector<ub1>(got, got + 12), std::vector<ub1>(wide, wide + 12));
}

}  // namespace qexec_read_accessor_test

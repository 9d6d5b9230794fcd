// Version-1 read accessors and their master over tables loaded through the data-layer actor,
// driven on a worker core: every row exactly once, tiles handed out in place window by window
// with the boundary flags, interleaved yields, the CRC-32C key-hash column against an
// independent CRC, bit-vector gather, whole-partition hash-table input, and the master's
// positioning of several inputs on the same partition.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "base/memory.h"
#include "qexec/access_v1/v1_accessor_platform.h"
#include "qexec/v1_accessor_support.h"

namespace qexec_v1_read_accessor_test {

namespace {

using namespace v1test;
using vxltest::AccessorNodeTest;
using vxltest::Input;

// ---- The table: chunk c (700 rows, value buffers of 1,024 bytes) in partition c % 3 ----
// c1 8-byte integer g (the row's identity), c2 nullable 8-byte decimal, c3 dictionary codes
// (layout 2_0), c4 strings.
constexpr ub4 kRows = 4000, kRowsPerChunk = 700, kVb = 1024, kCols = 4;
constexpr ub4 kChunks = (kRows + kRowsPerChunk - 1) / kRowsPerChunk;

std::optional<sb8> C2(ub4 g) {
  if (g % 7 == 3) return std::nullopt;
  return static_cast<sb8>(g) * 131 - 7000;
}
ub2 C3(ub4 g) {
  return static_cast<ub2>(1 + g % 50);
}
ub4 ChunkRows(ub4 c) {
  return std::min(kRowsPerChunk, kRows - c * kRowsPerChunk);
}

std::vector<wire::Bytes> Table(ub4 oid) {
  std::vector<wire::Bytes> p;
  for (ub4 c = 0; c < kChunks; c++) {
    std::vector<std::optional<ub8>> v1, v2, v3;
    std::vector<std::optional<std::string>> v4;
    for (ub4 r = 0; r < ChunkRows(c); r++) {
      const ub4 g = c * kRowsPerChunk + r;
      v1.push_back(g);
      auto d = C2(g);
      v2.push_back(d ? std::optional<ub8>(static_cast<ub8>(*d)) : std::nullopt);
      v3.push_back(C3(g));
      v4.push_back(std::string(g % 9, 'x'));
    }
    std::vector<wire::Vec> vecs;
    vecs.push_back(wire::Fixed(wire::EhInteger(8), 8, false, v1, kVb));
    vecs.push_back(wire::Fixed(wire::EhDsb(8, -2, true), 8, true, v2, kVb));
    vecs.push_back(wire::Fixed(wire::EhDict(0x77, 2, true, false), 2, false, v3, kVb));
    vecs.push_back(wire::Var(v4, kVb, '#', 2));
    p.push_back(wire::Rel(oid, c % 3, wire::NetworkChunk(c, vecs, kVb)));
  }
  return p;
}

// Checks the rows of a tile of columns c1, c2, c3, and the NULL bits of c2 (the only column
// with NULLs), which the tile hands out in place; appends their identities.
void CheckTile(const Call &c, std::vector<ub4> *seen) {
  const ub4 n = c.info.n_rows_vxlmqxra_info_in_t;
  if (n > 0) {
    ASSERT_NE(c.info.nulls_vxlmqxra_info_in_t, nullptr);
    EXPECT_EQ(c.info.nulls_vxlmqxra_info_in_t[0], nullptr);
    ASSERT_NE(c.info.nulls_vxlmqxra_info_in_t[1], nullptr);
    EXPECT_EQ(c.info.nulls_vxlmqxra_info_in_t[2], nullptr);
  }
  for (ub4 i = 0; i < n; i++) {
    const ub8 g = Load8(c.buffers[0], i);
    ASSERT_LT(g, kRows);
    seen->push_back(static_cast<ub4>(g));
    const ub1 *end = c.info.nulls_vxlmqxra_info_in_t[1];
    const ub4 bit = c.info.null_start_vxlmqxra_info_in_t[1] + i;
    ASSERT_EQ(((end[-static_cast<long>(bit >> 3) - 1] >> (bit & 7)) & 1) != 0,
              !C2(static_cast<ub4>(g)).has_value())
        << g;
    if (C2(static_cast<ub4>(g))) {
      ASSERT_EQ(static_cast<sb8>(Load8(c.buffers[1], i)), *C2(static_cast<ub4>(g))) << g;
    }
    ASSERT_EQ(Load2(c.buffers[2], i), C3(static_cast<ub4>(g))) << g;
  }
}

void ExpectEveryRowOnce(std::vector<ub4> rows, ub4 total = kRows) {
  std::sort(rows.begin(), rows.end());
  ASSERT_EQ(rows.size(), total);
  for (ub4 g = 0; g < total; g++) ASSERT_EQ(rows[g], g);
}

const std::vector<std::pair<ub2, ub4>> kThree = {{1, 64}, {2, 64}, {3, 16}};

class V1ReadTest : public AccessorNodeTest {};

// Plain reads by partition and by chunk: every row once, in place (zero copy), with its
// partition and chunk boundaries flagged and the new encodings handed over at each boundary;
// the end of data carries no encodings and no buffers.
TEST_F(V1ReadTest, EveryRowOfALoadedTableOnceWithItsBoundaries) {
  vxlmdl_rel *rel = Load(9501, Table(9501));
  ASSERT_NE(rel, nullptr);
  for (vxlmqxrm_cor_t cor : {VXLMQXRM_COR_PART, VXLMQXRM_COR_CHUNK}) {
    SCOPED_TRACE(cor == VXLMQXRM_COR_PART ? "partitions" : "chunks");
    On(1, [&] {
      Input in(rel, kCols);
      Task t(VXLOQC_TASKSCHED_PHASES, cor);
      vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 100, 2, kThree);
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      std::vector<ub4> seen;
      std::set<vxlocot_pid_t> parts;
      ub4 part_bounds = 0, chunk_starts = 0;
      const vxlotp_ehs *last_enc = nullptr;
      auto calls = Drain(ra, [&](const Call &c) {
        if (c.info.yield_point_vxlmqxra_info_in_t || c.info.end_of_data_vxlmqxra_info_in_t) return;
        CheckTile(c, &seen);
        if (c.info.n_rows_vxlmqxra_info_in_t == 0) return;
        const ub4 first = static_cast<ub4>(Load8(c.buffers[0], 0));
        const bool chunk_start = first % kRowsPerChunk == 0;
        EXPECT_EQ(static_cast<bool>(c.info.chunk_bound_vxlmqxra_info_in_t), chunk_start)
            << "tile at row " << first;
        const bool new_part = parts.insert(c.info.part_id_vxlmqxra_info_in_t).second;
        EXPECT_EQ(static_cast<bool>(c.info.part_bound_vxlmqxra_info_in_t), new_part)
            << "tile at row " << first;
        EXPECT_EQ(c.info.part_id_vxlmqxra_info_in_t, (first / kRowsPerChunk) % 3);
        part_bounds += c.info.part_bound_vxlmqxra_info_in_t ? 1 : 0;
        ASSERT_EQ(c.encs.size(), 3u);
        EXPECT_EQ(c.encs[0]->width_vxlotp_ehs, 64u);
        EXPECT_EQ(c.encs[2]->width_vxlotp_ehs, 16u);
        if (chunk_start) {
          chunk_starts++;
          EXPECT_NE(c.encs[0], last_enc) << "a new chunk hands over its own encodings";
          last_enc = c.encs[0];
        } else {
          EXPECT_EQ(c.encs[0], last_enc);
        }
        // Zero copy: the tile points into the chunk, not into the accessor's ring.
        EXPECT_NE(c.buffers[0], ra->buffers_vxlmqxra_t[0]);
        EXPECT_NE(c.buffers[0], ra->buffers_vxlmqxra_t[3]);
      });
      ExpectEveryRowOnce(seen);
      EXPECT_EQ(part_bounds, 3u);
      EXPECT_EQ(chunk_starts, kChunks);
      ASSERT_FALSE(calls.empty());
      const Call &end = calls.back();
      EXPECT_TRUE(end.info.end_of_data_vxlmqxra_info_in_t);
      EXPECT_EQ(end.info.enc_vxlmqxra_info_in_t, nullptr);
      for (void *b : end.buffers) EXPECT_EQ(b, nullptr);
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
      EXPECT_EQ(ra->prows_vxlmqxra_t, kRows);
    });
  }
}

// A window longer than the tile is handed out at increasing offsets; the commit after its last
// tile marks the window boundary; the next window of the same chunk carries no flags. With
// interleaved scheduling and two buffers every third call yields without rows.
TEST_F(V1ReadTest, AWindowLongerThanTheTileAndInterleavedYields) {
  vxlmdl_rel *rel = Load(9502, Table(9502));
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    Input in(rel, kCols);
    Task t(VXLOQC_TASKSCHED_INTERLEAVED, VXLMQXRM_COR_PART);
    vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 100, 2, kThree);
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    auto *r = reinterpret_cast<vxlmqxra_read_t *>(ra);
    std::vector<ub4> seen;
    ub4 k = 0;
    const ub1 *prev_ptr = nullptr;
    ub4 prev_first = 0, prev_rows = 0;
    bool prev_bdry = false;
    ub4 continued = 0, later_windows = 0;
    for (; k < 100000; k++) {
      std::vector<void *> b(3);
      vxlmqxra_info_in_t info;
      const vxlmqxra_bid_t bid = ra->get_in_tiles_vxlmqxra_t(ra, b.data(), &info);
      if ((k + 1) % 3 == 0) {
        ASSERT_TRUE(info.yield_point_vxlmqxra_info_in_t) << "call " << k + 1;
        ASSERT_EQ(info.n_rows_vxlmqxra_info_in_t, 0u);
      }
      if (info.end_of_data_vxlmqxra_info_in_t) break;
      if (info.yield_point_vxlmqxra_info_in_t) continue;
      const ub4 n = info.n_rows_vxlmqxra_info_in_t;
      ASSERT_LE(n, 100u);
      ASSERT_GT(n, 0u);
      Call c{bid, info, b, {}};
      CheckTile(c, &seen);
      const ub4 first = static_cast<ub4>(Load8(b[0], 0));
      const auto *ptr = static_cast<const ub1 *>(b[0]);
      if (!prev_bdry && prev_ptr != nullptr) {
        // The same window goes on: the next rows, the next bytes, no flags.
        EXPECT_EQ(first, prev_first + prev_rows);
        EXPECT_EQ(ptr, prev_ptr + 8ull * prev_rows);
        EXPECT_FALSE(info.chunk_bound_vxlmqxra_info_in_t);
        EXPECT_FALSE(info.part_bound_vxlmqxra_info_in_t);
        continued++;
      } else if (prev_ptr != nullptr && first % kRowsPerChunk != 0) {
        // A later window of the same chunk.
        EXPECT_FALSE(info.chunk_bound_vxlmqxra_info_in_t) << first;
        EXPECT_FALSE(info.part_bound_vxlmqxra_info_in_t) << first;
        later_windows++;
      }
      ra->commit_in_vxlmqxra_t(ra, bid);
      prev_bdry = r->is_cnkv_bdry_vxlmqxra_read != 0;
      prev_ptr = ptr;
      prev_first = first;
      prev_rows = n;
      if (n == 100 && first % kRowsPerChunk == 0) {
        EXPECT_FALSE(prev_bdry) << "a window of the chunk holds more rows";
      }
    }
    EXPECT_GT(continued, 0u);
    EXPECT_GT(later_windows, 0u);
    ExpectEveryRowOnce(seen);
  });
}

// ---- Key hashing ----

// Bitwise CRC-32C (Castagnoli, reflected, no inversion): the step the hash column folds with.
ub4 Crc32c(ub4 crc, const void *data, size_t n) {
  const auto *p = static_cast<const ub1 *>(data);
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
  }
  return crc;
}

TEST_F(V1ReadTest, TheHashColumnIsTheCrcOfTheFirstKeyContinuedOverTheSecond) {
  vxlmdl_rel *rel = Load(9503, Table(9503));
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    Input in(rel, kCols);
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 100, 2, {{1, 64}});
    ASSERT_EQ(vxlmqxra_setup_key(ra, 1), RT_OK);
    ASSERT_EQ(vxlmqxra_setup_key(ra, 3), RT_OK);
    EXPECT_EQ(ra->keys_ext_vxlmqxra_t.ncols, 2u);
    EXPECT_EQ(ra->act_exts_vxlmqxra_t & VXLMQXRA_EXT_KEYS, static_cast<ub4>(VXLMQXRA_EXT_KEYS));
    vxlmqxra_setup_get_hash(ra);
    ASSERT_EQ(ra->n_cols_vxlmqxra_t, 2u);
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    ub4 rows = 0;
    Drain(ra, [&](const Call &c) {
      for (ub4 i = 0; i < c.info.n_rows_vxlmqxra_info_in_t; i++) {
        const ub8 g = Load8(c.buffers[0], i);
        const ub2 code = C3(static_cast<ub4>(g));
        const ub4 want = Crc32c(Crc32c(0, &g, 8), &code, 2);
        ub4 got;
        memcpy(&got, static_cast<const ub1 *>(c.buffers[1]) + 4ull * i, 4);
        ASSERT_EQ(got, want) << "row " << g;
        rows++;
      }
    });
    EXPECT_EQ(rows, kRows);
    EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  });
}

// The key hashed in place (chunks of the plan's width without NULL flags) and through a copy
// (narrower chunks, widened; chunks that flag NULLs, whose NULL rows hash as a zero value
// whatever their slots hold) hash every value alike, chunk after chunk of one partition whose
// key changes width and NULL flag at each chunk. c1 is the row's identity, c2 the key.
TEST_F(V1ReadTest, AKeyHashesAlikeInPlaceAndThroughTheCopyOfItsNullsOrWidening) {
  constexpr ub4 kPer = 300;
  struct Form {
    ub4 width;  // bytes
    bool nulls;
  };
  const std::vector<Form> forms = {{8, false}, {1, true},  {8, true}, {2, false},
                                   {4, true},  {1, false}, {2, true}, {4, false}};
  const ub4 total = kPer * static_cast<ub4>(forms.size());
  // Row g's key, or NULL in a chunk that flags NULLs; every value fits one signed byte.
  auto key = [](ub4 g, bool nulls) -> std::optional<sb8> {
    if (nulls && g % 5 == 0) return std::nullopt;
    return static_cast<sb8>(g * 37 % 241) - 120;
  };
  // The same rows as 8-byte keys without NULL flags, a NULL as the zero value it hashes as.
  auto table = [&](ub4 oid, bool as_planned) {
    std::vector<wire::Bytes> p;
    for (ub4 c = 0; c < forms.size(); c++) {
      const Form f = as_planned ? Form{8, false} : forms[c];
      std::vector<std::optional<ub8>> ids, keys;
      for (ub4 g = c * kPer; g < (c + 1) * kPer; g++) {
        ids.push_back(g);
        const std::optional<sb8> k = key(g, forms[c].nulls);
        keys.push_back(k ? std::optional<ub8>(static_cast<ub8>(*k))
                         : (as_planned ? std::optional<ub8>(0) : std::nullopt));
      }
      wire::Bytes eh = wire::EhInteger(f.width);
      eh[4] = f.nulls;
      std::vector<wire::Vec> vecs;
      vecs.push_back(wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb));
      // A NULL's slot holds bytes of no value.
      vecs.push_back(wire::Fixed(eh, f.width, f.nulls, keys, kVb, 0xA5C3A5C3A5C3A5C3ull));
      p.push_back(wire::Rel(oid, 0, wire::NetworkChunk(c, vecs, kVb)));
    }
    return p;
  };
  auto hashes = [&](vxlmdl_rel *rel) {
    std::map<ub4, ub4> by_row;
    On(1, [&] {
      Input in(rel, 2);
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 100, 2, {{1, 64}, {2, 64}});
      ASSERT_EQ(vxlmqxra_setup_key(ra, 2), RT_OK);
      vxlmqxra_setup_get_hash(ra);
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      Drain(ra, [&](const Call &c) {
        for (ub4 i = 0; i < c.info.n_rows_vxlmqxra_info_in_t; i++) {
          ub4 h;
          memcpy(&h, static_cast<const ub1 *>(c.buffers[2]) + 4ull * i, 4);
          by_row[static_cast<ub4>(Load8(c.buffers[0], i))] = h;
        }
      });
      EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
    });
    return by_row;
  };
  vxlmdl_rel *planned = Load(9517, table(9517, true));
  vxlmdl_rel *mixed = Load(9518, table(9518, false));
  ASSERT_NE(planned, nullptr);
  ASSERT_NE(mixed, nullptr);
  const std::map<ub4, ub4> in_place = hashes(planned);
  const std::map<ub4, ub4> copied = hashes(mixed);
  ASSERT_EQ(in_place.size(), total);
  ASSERT_EQ(copied.size(), total);
  for (ub4 g = 0; g < total; g++) {
    const Form f = forms[g / kPer];
    SCOPED_TRACE(testing::Message() << "row " << g << " in a chunk of " << f.width << " bytes"
                                    << (f.nulls ? " with NULLs" : ""));
    const std::optional<sb8> k = key(g, f.nulls);
    const sb8 v = k ? *k : 0;
    ASSERT_EQ(in_place.at(g), Crc32c(0, &v, 8));
    ASSERT_EQ(copied.at(g), in_place.at(g));
  }
}

TEST_F(V1ReadTest, AVariableLengthKeyIsRefusedWithAnErrorNotAnAbort) {
  vxlmdl_rel *rel = Load(9504, Table(9504));
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    Input in(rel, kCols);
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 100, 2, {{1, 64}});
    ASSERT_EQ(vxlmqxra_setup_key(ra, 4), RT_OK);
    vxlmqxra_setup_get_hash(ra);
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    auto calls = Drain(ra);
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.back().info.end_of_data_vxlmqxra_info_in_t);
    EXPECT_EQ(calls.back().info.n_rows_vxlmqxra_info_in_t, 0u);
    EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_ERR_NOTIMPLEMENTED);
  });
}

// ---- Bit-vector gather ----

// The bit vectors come from an internal DMEM accessor's ring: buffer b keeps tile position i
// when (i + b) % 3 == 0. The gather keeps exactly those rows of what a plain reader hands out.
TEST_F(V1ReadTest, ABitVectorGatherKeepsExactlyTheSelectedRows) {
  vxlmdl_rel *rel = Load(9505, Table(9505));
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    const ub4 kTile = 128;
    // The plain reader's tiles, each with the ring buffer it came from (a partition's end moves
    // the ring on too, as it does the writer of the bits).
    std::vector<std::pair<ub4, std::vector<ub4>>> plain;
    {
      Input in(rel, kCols);
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), kTile, 2, {{1, 64}, {3, 16}});
      ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
      ub4 k = 0;
      Drain(ra, [&](const Call &c) {
        if (c.info.end_of_data_vxlmqxra_info_in_t) return;
        if (c.info.yield_point_vxlmqxra_info_in_t) {
          k++;
          return;
        }
        std::vector<ub4> g;
        for (ub4 i = 0; i < c.info.n_rows_vxlmqxra_info_in_t; i++)
          g.push_back(static_cast<ub4>(Load8(c.buffers[0], i)));
        plain.push_back({k++ % 2, g});
      });
    }
    std::vector<ub4> want;
    for (const auto &p : plain)
      for (size_t i = 0; i < p.second.size(); i++)
        if ((i + p.first) % 3 == 0) want.push_back(p.second[i]);

    Input in(rel, kCols);
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *bv = nullptr;
    ASSERT_EQ(vxlmqxra_int_dmem_create(&bv, t.m, nullptr, kTile, 2, 0, 0, 0), RT_OK);
    t.Adopt(bv);
    ASSERT_EQ(vxlmqxra_setup_column(bv, 1, VXLMQXRA_COLUMN_TYPE_BV, FALSE, 1), RT_OK);
    vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), kTile, 2, {{1, 64}, {3, 16}});
    ASSERT_EQ(vxlmqxra_setup_bvgather(ra, bv, 1), RT_OK);
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    for (ub4 b = 0; b < 2; b++) {
      auto *words = static_cast<ub8 *>(vxlmqxra_get_column(bv, 0)->buffers_vxlmqxra_column_t[b]);
      memset(words, 0, kTile / 8);
      for (ub4 i = 0; i < kTile; i++)
        if ((i + b) % 3 == 0) words[i / 64] |= 1ull << (i % 64);
    }
    std::vector<ub4> got;
    Drain(ra, [&](const Call &c) {
      for (ub4 i = 0; i < c.info.n_rows_vxlmqxra_info_in_t; i++) {
        const ub8 g = Load8(c.buffers[0], i);
        EXPECT_EQ(Load2(c.buffers[1], i), C3(static_cast<ub4>(g)));
        got.push_back(static_cast<ub4>(g));
      }
    });
    EXPECT_EQ(got, want);
    EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  });
}

TEST_F(V1ReadTest, AGatherOfAWidthWithoutCompactionKernelIsRefusedAtStart) {
  vxlmdl_rel *rel = Load(9508, Table(9508));
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    Input in(rel, kCols);
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *bv = nullptr;
    ASSERT_EQ(vxlmqxra_int_dmem_create(&bv, t.m, nullptr, 64, 2, 0, 0, 0), RT_OK);
    t.Adopt(bv);
    ASSERT_EQ(vxlmqxra_setup_column(bv, 1, VXLMQXRA_COLUMN_TYPE_BV, FALSE, 1), RT_OK);
    vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 64, 2, {{1, 64}, {3, 24}});
    ASSERT_EQ(vxlmqxra_setup_bvgather(ra, bv, 1), RT_OK);
    EXPECT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_ERR_NOTIMPLEMENTED);
  });
}

TEST(V1SelectionVector, PartialLastWordAndNoRows) {
  const ub8 bv[2] = {0x8000000000000001ull, 0xFFull};
  std::vector<ub4> sel(70, 0xDEAD);
  ub4 n = 99;
  vxlmqxra_utils_bvgather_compute_selectionvector(bv, sel.data(), &n, 67);
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(std::vector<ub4>(sel.begin(), sel.begin() + 5), (std::vector<ub4>{0, 63, 64, 65, 66}));
  vxlmqxra_utils_bvgather_compute_selectionvector(bv, sel.data(), &n, 0);
  EXPECT_EQ(n, 0u);
}

// ---- Hash-table input ----

std::vector<vxlmqxra_bid_t> g_ht_commits;
void RecordHtCommit(vxlmqxra_t *, vxlmqxra_bid_t bid) {
  g_ht_commits.push_back(bid);
}
sb4 CannotTell(vxlmqxra_t *) {
  return -1;
}

// A tile holds a whole partition followed by the hash table's column; committing it releases
// the hash-table tile delivered with it.
TEST_F(V1ReadTest, AHashTableInputTileHoldsAWholePartitionAndTheHashTable) {
  std::vector<wire::Bytes> p;
  const ub4 rows[] = {300, 200, 250, 100, 50};
  const ub8 pids[] = {0, 1, 0, 2, 1};
  ub4 g = 0;
  std::map<ub8, std::vector<ub4>> by_part;
  for (ub4 c = 0; c < 5; c++) {
    std::vector<std::optional<ub8>> v;
    for (ub4 r = 0; r < rows[c]; r++) {
      by_part[pids[c]].push_back(g);
      v.push_back(g++);
    }
    p.push_back(wire::Rel(
        9506, pids[c],
        wire::NetworkChunk(c, {wire::Fixed(wire::EhInteger(8), 8, false, v, 4096)}, 4096)));
  }
  vxlmdl_rel *rel = Load(9506, p);
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    Input in(rel, 1);
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *ht = nullptr;
    ASSERT_EQ(vxlmqxra_int_dmem_create(&ht, t.m, nullptr, 16, 2, 0, 0, 0), RT_OK);
    t.Adopt(ht);
    vxlmqxra_setup_buffer(ht, 1000, 8);
    ht->commit_in_vxlmqxra_t = RecordHtCommit;
    vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 64, 2, {{1, 64}});
    ASSERT_EQ(vxlmqxra_setup_htinput(ra, ht), RT_OK);
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    EXPECT_EQ(ra->n_rows_vxlmqxra_t, 550u) << "the largest partition";
    void *table = vxlmqxra_get_column(ht, 0)->buffers_vxlmqxra_column_t[0];
    g_ht_commits.clear();
    std::map<ub8, std::vector<ub4>> got;
    ub4 tiles = 0;
    Drain(
        ra,
        [&](const Call &c) {
          if (c.info.yield_point_vxlmqxra_info_in_t || c.info.end_of_data_vxlmqxra_info_in_t)
            return;
          EXPECT_TRUE(c.info.part_bound_vxlmqxra_info_in_t);
          EXPECT_EQ(c.buffers[1], table);
          auto &v = got[c.info.part_id_vxlmqxra_info_in_t];
          EXPECT_TRUE(v.empty()) << "a partition comes in one tile";
          for (ub4 i = 0; i < c.info.n_rows_vxlmqxra_info_in_t; i++)
            v.push_back(static_cast<ub4>(Load8(c.buffers[0], i)));
          tiles++;
        },
        1);
    // Chunks of a partition come in the order the loading cores appended them.
    for (auto &kv : got) std::sort(kv.second.begin(), kv.second.end());
    EXPECT_EQ(got, by_part);
    EXPECT_EQ(tiles, 3u);
    EXPECT_GE(g_ht_commits.size(), 3u) << "every committed tile releases its hash-table tile";
    EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  });
}

TEST_F(V1ReadTest, AnUnknownLargestPartitionRefusesTheStart) {
  vxlmdl_rel *rel = Load(9507, Table(9507));
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    Input in(rel, kCols);
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxra_t *ht = nullptr;
    ASSERT_EQ(vxlmqxra_int_dmem_create(&ht, t.m, nullptr, 16, 2, 0, 0, 0), RT_OK);
    t.Adopt(ht);
    vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 64, 2, {{1, 64}});
    ASSERT_EQ(vxlmqxra_setup_htinput(ra, ht), RT_OK);
    ra->get_max_part_rows_vxlmqxra_t = CannotTell;
    EXPECT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_ERR_BADPARAM);
  });
}

sb4 AHugePartition(vxlmqxra_t *) {
  return 1 << 28;
}

// Refuses every allocation of a gigabyte or more: the selection array of a tile as large as
// AHugePartition's.
boolean RefuseHuge(vxlocot_size_t bytes) {
  return bytes >= (static_cast<vxlocot_size_t>(1) << 30) ? TRUE : FALSE;
}

// The hash-table input's tile holds the largest partition: no memory for its selection refuses
// the start (the query ends with an error) instead of writing through a null record, and the
// accessors are still torn down whole. The same input with a partition that fits then starts.
TEST_F(V1ReadTest, NoMemoryForAWholePartitionTileRefusesTheStart) {
  vxlmdl_rel *rel = Load(9509, Table(9509));
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    for (bool huge : {true, false}) {
      SCOPED_TRACE(huge ? "no memory" : "fits");
      Input in(rel, kCols);
      Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
      vxlmqxra_t *ht = nullptr;
      ASSERT_EQ(vxlmqxra_int_dmem_create(&ht, t.m, nullptr, 16, 2, 0, 0, 0), RT_OK);
      t.Adopt(ht);
      vxlmqxra_setup_buffer(ht, 1000, 8);
      vxlmqxra_t *ra = t.Reader(&in, t.Track(&in), 64, 2, {{1, 64}});
      ASSERT_EQ(vxlmqxra_setup_htinput(ra, ht), RT_OK);
      if (huge) ra->get_max_part_rows_vxlmqxra_t = AHugePartition;
      vxlmrtm_set_refuse_hook(RefuseHuge);
      const int rc = t.m->start_vxlmqxrm_t(t.m);
      vxlmrtm_set_refuse_hook(nullptr);
      EXPECT_EQ(rc, huge ? RT_ERR_MEM : RT_OK);
    }
  });
}

// ---- Positioning several inputs ----

std::vector<wire::Bytes> IntTable(ub4 oid, const std::vector<ub8> &pids, ub4 base, ub4 rows = 50) {
  std::vector<wire::Bytes> p;
  for (size_t c = 0; c < pids.size(); c++) {
    std::vector<std::optional<ub8>> v;
    for (ub4 r = 0; r < rows; r++) v.push_back(base + 1000 * pids[c] + r);
    p.push_back(
        wire::Rel(oid, pids[c],
                  wire::NetworkChunk(static_cast<ub4>(c),
                                     {wire::Fixed(wire::EhInteger(8), 8, false, v, 4096)}, 4096)));
  }
  return p;
}

// Three inputs, one without partition 5: partition 5 is skipped for all three, each input
// stands on the caller's partition, and after the last partition every accessor on the
// caller's record gets a null window.
TEST_F(V1ReadTest, APartitionSomeInputLacksIsSkippedForAll) {
  vxlmdl_rel *a = Load(9511, IntTable(9511, {1, 5, 7}, 0));
  vxlmdl_rel *b = Load(9512, IntTable(9512, {1, 5, 7}, 100000));
  vxlmdl_rel *c = Load(9513, IntTable(9513, {1, 7}, 200000));
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  On(1, [&] {
    Input ia(a, 1), ib(b, 1), ic(c, 1);
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxrm_tk_t *ta = t.Track(&ia), *tb = t.Track(&ib), *tc = t.Track(&ic);
    vxlmqxra_t *ra = t.Reader(&ia, ta, 20, 2, {{1, 64}});
    vxlmqxra_t *ra2 =
        t.Reader(&ia, ta, 20, 2, {{1, 64}});  // a second accessor on the caller's record
    vxlmqxra_t *rb = t.Reader(&ib, tb, 20, 2, {{1, 64}});
    vxlmqxra_t *rc = t.Reader(&ic, tc, 20, 2, {{1, 64}});
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    std::vector<vxlocot_pid_t> parts;
    Drain(ra, [&](const Call &call) {
      if (call.info.n_rows_vxlmqxra_info_in_t == 0) return;
      const vxlocot_pid_t pid = call.info.part_id_vxlmqxra_info_in_t;
      if (call.info.part_bound_vxlmqxra_info_in_t) {
        parts.push_back(pid);
        EXPECT_EQ(t.m->cur_pid_vxlmqxrm_t, pid);
        ASSERT_NE(rb->cur_cnkv_vxlmqxra_t, nullptr);
        ASSERT_NE(rc->cur_cnkv_vxlmqxra_t, nullptr);
        EXPECT_EQ(rb->cur_cnkv_vxlmqxra_t->part_id_vxlmdlq_cnkv, pid);
        EXPECT_EQ(rc->cur_cnkv_vxlmqxra_t->part_id_vxlmdlq_cnkv, pid);
        EXPECT_EQ(rb->cur_pid_vxlmqxra_t, pid);
      }
      EXPECT_EQ(Load8(call.buffers[0], 0) / 1000, pid);
    });
    // Partitions come in the order the loading cores created them.
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, (std::vector<vxlocot_pid_t>{1, 7}));
    EXPECT_EQ(ra->cur_cnkv_vxlmqxra_t, nullptr);
    EXPECT_EQ(ra2->cur_cnkv_vxlmqxra_t, nullptr);
    EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  });
}

// A partition whose first window holds no rows is skipped.
TEST_F(V1ReadTest, APartitionWhoseFirstWindowIsEmptyIsSkipped) {
  std::vector<wire::Bytes> p = IntTable(9515, {1, 5}, 0);
  p.push_back(wire::Rel(
      9515, 3, wire::NetworkChunk(2, {wire::Fixed(wire::EhInteger(8), 8, false, {}, 4096)}, 4096)));
  vxlmdl_rel *a = Load(9515, p);
  vxlmdl_rel *b = Load(9516, IntTable(9516, {1, 3, 5}, 100000));
  ASSERT_TRUE(a != nullptr && b != nullptr);
  On(1, [&] {
    Input ia(a, 1), ib(b, 1);
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_PART);
    vxlmqxrm_tk_t *ta = t.Track(&ia), *tb = t.Track(&ib);
    vxlmqxra_t *ra = t.Reader(&ia, ta, 20, 2, {{1, 64}});
    t.Reader(&ib, tb, 20, 2, {{1, 64}});
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    std::vector<vxlocot_pid_t> parts;
    ub4 rows = 0;
    Drain(ra, [&](const Call &call) {
      rows += call.info.n_rows_vxlmqxra_info_in_t;
      if (call.info.n_rows_vxlmqxra_info_in_t > 0 && call.info.part_bound_vxlmqxra_info_in_t)
        parts.push_back(call.info.part_id_vxlmqxra_info_in_t);
    });
    std::sort(parts.begin(), parts.end());
    EXPECT_EQ(parts, (std::vector<vxlocot_pid_t>{1, 5}));
    EXPECT_EQ(rows, 100u);
    EXPECT_EQ(vxlmqxrm_get_error(t.m), RT_OK);
  });
}

// In CHUNK mode an exhausted tracker tells only the accessor that asked.
TEST_F(V1ReadTest, AnExhaustedTrackerInChunkModeTellsOnlyTheCaller) {
  vxlmdl_rel *a = Load(9514, IntTable(9514, {1, 2}, 0));
  ASSERT_NE(a, nullptr);
  On(1, [&] {
    Input in(a, 1);
    Task t(VXLOQC_TASKSCHED_PHASES, VXLMQXRM_COR_CHUNK);
    vxlmqxrm_tk_t *mtk = t.Track(&in);
    vxlmqxra_t *ra = t.Reader(&in, mtk, 20, 2, {{1, 64}});
    vxlmqxra_t *other = t.Reader(&in, mtk, 20, 2, {{1, 64}});
    ASSERT_EQ(t.m->start_vxlmqxrm_t(t.m), RT_OK);
    ub4 rows = 0;
    Drain(ra, [&](const Call &c) { rows += c.info.n_rows_vxlmqxra_info_in_t; });
    EXPECT_EQ(rows, 100u);
    EXPECT_EQ(ra->cur_cnkv_vxlmqxra_t, nullptr);
    ASSERT_NE(other->cur_cnkv_vxlmqxra_t, nullptr) << "the other accessor keeps the last window";
  });
}

}  // namespace

}  // namespace qexec_v1_read_accessor_test

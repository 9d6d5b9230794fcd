// The version-2 software-partitioning operator driven by the task loop in-process over a loaded
// table (an 8-byte key, a nullable 4-byte value and a nullable string with 1-byte lengths), its
// partitions written to a relation and read back. Every run is checked against the input: the
// partitions together hold exactly the input rows, and every row lies in the partition its
// key's wyhash64 (computed here with the hash kernel, the partition formula written here)
// names. Plans it cannot run are refused before a row moves.
#include "qexec/ops/software_partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "kernel_framework/hash_kernels.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "support/log_capture.h"
#include "task_run.h"
#include "write_rows.h"

namespace qexec_software_partition_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;
using wrtest::ColSpec;
using wrtest::Row;

constexpr ub4 kVb = 16384;
constexpr ub4 kMaxLen = 12;
const std::vector<ColSpec> kCols = {{8, false}, {4, true}, {0, true, 1, kMaxLen}};

struct Table {
  std::vector<Row> rows;  // as ReadBack gives them
  std::vector<ub8> ids;
};

Table MakeTable(ub4 n) {
  Table t;
  for (ub4 i = 0; i < n; i++) {
    Row r;
    const ub8 id = 1000003ull * i + 7;
    std::string idb(8, '\0');
    memcpy(idb.data(), &id, 8);
    r.push_back(idb);
    if (i % 9 == 3) {
      r.push_back(std::nullopt);
    } else {
      const ub4 v = i * 2654435761u;
      std::string vb(4, '\0');
      memcpy(vb.data(), &v, 4);
      r.push_back(vb);
    }
    if (i % 7 == 2)
      r.push_back(std::nullopt);
    else
      r.push_back(std::string(i % (kMaxLen + 1), static_cast<char>('a' + i % 26)));
    t.rows.push_back(r);
    t.ids.push_back(id);
  }
  return t;
}

// How the value and string columns are coded on the wire.
enum class Form {
  kPlain,           // a 4-byte integer and strings with 1-byte lengths
  kDictValues,      // the value column as 4-byte dictionary codes
  kFourByteLengths  // the strings with 4-byte lengths
};

// The same strings with 4-byte lengths (NULL all ones).
wire::Vec WithFourByteLengths(const std::vector<std::optional<std::string>> &values, ub4 vb_size) {
  wire::Vec v = wire::Var(values, vb_size, 0, 2);
  v.lawidth = 4;
  v.las.clear();
  const ub4 per = vb_size / 4;
  for (size_t r = 0; r < values.size(); r++) {
    if (r % per == 0) v.las.emplace_back(vb_size, 0);
    const ub4 len = values[r].has_value() ? static_cast<ub4>(values[r]->size()) : ~0u;
    memcpy(v.las.back().data() + 4 * (r % per), &len, 4);
  }
  return v;
}

// Chunks of the given row counts, in order; with_nulls[c] false: chunk c's value column is
// encoded without NULLs (its rows must have none).
std::vector<wire::Bytes> Packets(ub4 oid, const Table &t, const std::vector<ub4> &chunk_rows,
                                 std::vector<bool> with_nulls = {}, Form form = Form::kPlain) {
  std::vector<wire::Bytes> out;
  with_nulls.resize(chunk_rows.size(), true);
  ub4 at = 0;
  for (ub4 c = 0; c < chunk_rows.size(); c++) {
    wire::Bytes eh_v = form == Form::kDictValues
                           ? wire::EhDict(0x61, VXLOTPDT_DICTWT_4_0, true, with_nulls[c])
                           : wire::EhInteger(4);
    eh_v[4] = with_nulls[c] ? 1 : 0;
    std::vector<std::optional<ub8>> ids, vs;
    std::vector<std::optional<std::string>> ss;
    for (ub4 r = at; r < at + chunk_rows[c]; r++) {
      ids.push_back(t.ids[r]);
      if (t.rows[r][1].has_value()) {
        ub4 v;
        memcpy(&v, t.rows[r][1]->data(), 4);
        vs.push_back(v);
      } else {
        vs.push_back(std::nullopt);
      }
      ss.push_back(t.rows[r][2]);
    }
    at += chunk_rows[c];
    out.push_back(
        wire::Rel(oid, 0,
                  wire::NetworkChunk(c,
                                     {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb),
                                      wire::Fixed(eh_v, 4, with_nulls[c], vs, kVb),
                                      form == Form::kFourByteLengths ? WithFourByteLengths(ss, kVb)
                                                                     : wire::Var(ss, kVb, 0, 1)},
                                     kVb)));
  }
  return out;
}

// The wyhash64 of each key, from the hash kernel over a column of the keys.
std::vector<ub8> Hashes(const std::vector<ub8> &ids) {
  std::vector<ub8> ks = ids, hs(ids.size(), 0);
  vxlmqx_col_t key{}, hash{};
  key.data_vxlmqx_col = reinterpret_cast<ub1 *>(ks.data());
  hash.data_vxlmqx_col = reinterpret_cast<ub1 *>(hs.data());
  vxlmpr_hash_wyhash64_VXLMPR_DTYPE_UB8(&hash, &key, static_cast<ub4>(ids.size()));
  return hs;
}

struct Case {
  const char *name;
  ub4 nparts;
  ub4 stbitpos, nbits;
  bool extended;
  ub4 in_rows, out_rows;
};

// The partition a hash names: the nbits bits that lie stbitpos bits below the hash's top.
ub4 PartitionOf(const Case &c, ub8 h) {
  const ub4 low = 64 - (c.stbitpos + c.nbits);
  if (c.nparts == 1) return 0;
  if (!c.extended) return static_cast<ub4>((h >> low) & (c.nparts - 1));
  const ub8 slice = (h >> low) & ((1ull << c.nbits) - 1);
  return static_cast<ub4>((slice * c.nparts) >> c.nbits);
}

ub8 Round8(ub8 x) {
  return (x + 7) & ~7ull;
}

struct RunResult {
  ub4 status = 0;
  std::vector<Row> rows;                     // every row written, as read back
  std::vector<std::vector<ub8>> part_ids;    // per partition, the keys in chunk order
  std::vector<std::vector<ub4>> chunk_rows;  // per partition, rows per chunk
};

class SoftwarePartitionTest : public AccessorNodeTest {
 protected:
  // string_key: the plan encoding of the string column, which is then the key instead of the
  // 8-byte column.
  RunResult Run(vxlmdl_rel *rel, ub4 oid, ub4 out_oid, const Case &c,
                const std::vector<ColSpec> &specs = kCols, vxloqc_enc_t *string_key = nullptr) {
    RunResult res;
    vxlmdl_rel *out = nullptr;
    EXPECT_EQ(vxlmdlq_rel_create(&out, out_oid, c.nparts, nullptr, INTERMEDIATE_VXLODL_POOL),
              OK_VXLOCOT_RET);
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(
          vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, TaskMemory::kScratch, &status),
          RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      vxloqc_col_t cols[3]{};
      vxloqc_proj_obj_t proj[3]{};
      for (ub4 i = 0; i < 3; i++) {
        cols[i].type_vxloqc_col_t = 1;
        cols[i].relid_vxloqc_col_t = oid;
        cols[i].colid_vxloqc_col_t = static_cast<ub2>(i + 1);
        proj[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &cols[i];
      }
      vxloqc_local_rcrc32part_t plan{};
      plan.base_vxloqc_local_rcrc32part_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_LRCRC32SWPRT;
      plan.base_vxloqc_local_rcrc32part_t.old_nip_vxloqc_phyopt_t = 3;
      cols[2].enc_vxloqc_col_t = string_key;
      plan.kcount_vxloqc_local_rcrc32part_t = 1;
      plan.key_vxloqc_local_rcrc32part_t = string_key != nullptr ? &proj[2] : &proj[0];
      plan.pcount_vxloqc_local_rcrc32part_t = 2;
      plan.proj_vxloqc_local_rcrc32part_t = string_key != nullptr ? &proj[0] : &proj[1];
      plan.param_vxloqc_local_rcrc32part_t.bktcount_vxloqc_rcrc32_t = c.nparts;
      plan.param_vxloqc_local_rcrc32part_t.stbitpos_vxloqc_rcrc32_t = c.stbitpos;
      plan.param_vxloqc_local_rcrc32part_t.numradixbits_vxloqc_rcrc32_t = c.nbits;
      plan.radix_type_vxloqc_local_rcrc32part_t = c.extended ? 2 : 1;
      vxlmqxqt_op_t *inst =
          vxlmqxqt_op_create(t, &vxlmqxop_swpart2, &plan.base_vxloqc_local_rcrc32part_t);
      ASSERT_NE(inst, nullptr);
      vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;

      Input in(rel, 3);
      vxlmqxra2_t *ra = nullptr, *w = nullptr;
      const ub4 n = c.in_rows;
      // Values, NULL bits, the strings' prefix lengths and the hash column.
      const ub8 in_total =
          Round8(wrtest::TileBytes(specs[0], n)) + Round8(wrtest::TileBytes(specs[1], n)) +
          Round8(wrtest::TileBytes(specs[2], n)) + Round8(4ull * n + 4) + Round8(8ull * n);
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, oid, 4, 2, n, in_total, 4096, mem.alloc), RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc),
                RT_OK);
      for (ub4 col = 1; col <= 3; col++) {
        const ColSpec &s = specs[col - 1];
        vxlmqxra2_setup_column(ra, col, s.bytes != 0 ? 8 * s.bytes : 8 * s.maxlen,
                               wrtest::TileBytes(s, n), TRUE, s.nullable ? TRUE : FALSE,
                               VXLMQXRA2_COLUMN_TYPE_COL,
                               s.bytes != 0 ? VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE
                                            : VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA);
      }
      const ub4 o = c.out_rows;
      const ub8 out_total = Round8(wrtest::TileBytes(specs[0], o)) +
                            Round8(wrtest::TileBytes(specs[1], o)) +
                            Round8(wrtest::TileBytes(specs[2], o)) + Round8(4ull * o + 4);
      // A tile for every partition: each may hold a partly filled one.
      ub4 nbuf = 2;
      while (nbuf < c.nparts) nbuf *= 2;
      ASSERT_EQ(vxlmqxra2_write_create(&w, m, o, 3, nbuf, out_total, mem.alloc, out, 0, kVb),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
      ASSERT_EQ(
          vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
          RT_OK);
      ASSERT_EQ(vxlmqxra2_write_setup_partitions(w, c.nparts), RT_OK);
      for (ub4 col = 1; col <= 3; col++) {
        const ColSpec &s = specs[col - 1];
        vxlmqxra2_setup_column(w, col, s.bytes != 0 ? 8 * s.bytes : 8 * s.maxlen,
                               wrtest::TileBytes(s, o), TRUE, s.nullable ? TRUE : FALSE,
                               VXLMQXRA2_COLUMN_TYPE_COL,
                               s.bytes != 0 ? VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE
                                            : VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA);
      }
      vxltest::TaskRun run(t, args, {{ra, {{1, 0, 64}, {2, 1, 32}, {3, 2, 8 * specs[2].maxlen}}}},
                           {{w, 3}});
      run.Run();
    });
    res.status = status.load();
    On(1, [&] {
      res.rows = wrtest::ReadBack(out, out_oid, specs);
      for (ub4 p = 0; p < c.nparts; p++) {
        std::vector<ub8> ids;
        std::vector<ub4> per_chunk;
        for (vxlodl_cnk *cnk : wrtest::ChunksOf(out, p)) {
          const vxlodl_vec *v = cnk->vecs_vxlodl_cnk[0];
          const ub4 per_buf = v->vb_size_vxlodl_vec / 8;
          for (ub4 r = 0; r < cnk->nrow_vxlodl_cnk; r++) {
            ub8 id;
            memcpy(&id,
                   static_cast<const ub1 *>(vxlodl_vec_get_buf(v, r / per_buf)->data_vxlodl_vb) +
                       8ull * (r % per_buf),
                   8);
            ids.push_back(id);
          }
          per_chunk.push_back(cnk->nrow_vxlodl_cnk);
        }
        res.part_ids.push_back(ids);
        res.chunk_rows.push_back(per_chunk);
      }
    });
    vxlmdlq_rel_destroy(out);
    return res;
  }

  // The run's rows are the input's, and each partition holds exactly the keys whose hash names it.
  static void ExpectPartitioned(const Table &t, const Case &c, const RunResult &r) {
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    std::vector<Row> got = r.rows, want = t.rows;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    const std::vector<ub8> hs = Hashes(t.ids);
    std::vector<std::vector<ub8>> expect(c.nparts);
    for (size_t i = 0; i < t.ids.size(); i++) expect[PartitionOf(c, hs[i])].push_back(t.ids[i]);
    ASSERT_EQ(r.part_ids.size(), c.nparts);
    for (ub4 p = 0; p < c.nparts; p++) {
      std::vector<ub8> a = r.part_ids[p], b = expect[p];
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b) << "partition " << p;
    }
  }
};

TEST_F(SoftwarePartitionTest, EveryRowLandsInThePartitionItsHashNames) {
  const Table table = MakeTable(3000);
  vxlmdl_rel *rel = Load(8801, Packets(8801, table, {1000, 1000, 1000}));
  ASSERT_NE(rel, nullptr);
  const std::vector<Case> cases = {
      {"4 partitions by the top two bits", 4, 0, 2, false, 256, 256},
      {"8 partitions by bits below the top", 8, 5, 3, false, 256, 128},
      {"5 partitions, extended radix", 5, 0, 8, true, 512, 256},
      {"3 partitions, extended radix, small output tiles", 3, 10, 6, true, 128, 64},
      {"tiles that fill a partition exactly", 2, 0, 1, false, 512, 512},
  };
  ub4 out_oid = 8900;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(rel, 8801, out_oid++, c);
    ExpectPartitioned(table, c, r);
  }
}

// One partition runs no key kernel: rows are copied in input order, and an output tile of 1,024
// rows holding 1,000 takes 24 of the next 30 and starts the next tile with 6; strings cross the
// tile split.
TEST_F(SoftwarePartitionTest, OnePartitionCopiesInOrderAcrossTileSplits) {
  const Table table = MakeTable(2060);
  vxlmdl_rel *rel = Load(8802, Packets(8802, table, {1000, 30, 1000, 30}));
  ASSERT_NE(rel, nullptr);
  const Case c = {"one partition", 1, 0, 0, false, 1000, 1024};
  const RunResult r = Run(rel, 8802, 8950, c);
  ExpectPartitioned(table, c, r);
  // Input chunks are read in no fixed order, so within every output chunk each row follows the
  // row before it in the input, or an input chunk's last row is followed by another's first.
  const std::vector<ub4> starts = {0, 1000, 1030, 2030}, ends = {999, 1029, 2029, 2059};
  std::map<ub8, ub4> index;
  for (ub4 i = 0; i < table.ids.size(); i++) index[table.ids[i]] = i;
  ASSERT_EQ(r.part_ids[0].size(), table.ids.size());
  size_t at = 0;
  for (ub4 n : r.chunk_rows[0]) {
    for (size_t j = at + 1; j < at + n; j++) {
      const ub4 x = index.at(r.part_ids[0][j - 1]), y = index.at(r.part_ids[0][j]);
      const bool next = y == x + 1 && std::find(ends.begin(), ends.end(), x) == ends.end();
      const bool jump = std::find(ends.begin(), ends.end(), x) != ends.end() &&
                        std::find(starts.begin(), starts.end(), y) != starts.end();
      EXPECT_TRUE(next || jump) << "row " << y << " after row " << x;
    }
    at += n;
  }
}

// Chunks whose value column is encoded with NULLs and without, alternately: every change of
// encoding commits the partly filled tiles first, so the NULLs of the earlier rows survive.
TEST_F(SoftwarePartitionTest, AnEncodingChangeCommitsThePartlyFilledTilesFirst) {
  Table table = MakeTable(1600);
  const std::vector<ub4> chunks = {400, 400, 400, 400};
  const std::vector<bool> nulls = {true, false, true, false};
  for (ub4 i = 0; i < 1600; i++) {
    if (nulls[i / 400] || table.rows[i][1].has_value()) continue;
    table.rows[i][1] = std::string(4, '\x5A');
  }
  vxlmdl_rel *rel = Load(8803, Packets(8803, table, chunks, nulls));
  ASSERT_NE(rel, nullptr);
  const std::vector<Case> cases = {{"4 partitions", 4, 0, 2, false, 256, 256},
                                   {"one partition", 1, 0, 0, false, 256, 1024}};
  ub4 out_oid = 8960;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(rel, 8803, out_oid++, c);
    ExpectPartitioned(table, c, r);
  }
}

// Dictionary codes are copied as any other fixed-width value, and so are strings with 4-byte
// lengths, into 4 partitions or one (where the single-partition kernels take no codes, the
// row-list ones copy them in order).
TEST_F(SoftwarePartitionTest, CodesAndFourByteLengthsArePartitionedIntoFourPartitionsOrOne) {
  const Table table = MakeTable(600);
  vxlmdl_rel *dict = Load(8804, Packets(8804, table, {300, 300}, {}, Form::kDictValues));
  ASSERT_NE(dict, nullptr);
  vxlmdl_rel *law4 = Load(8805, Packets(8805, table, {300, 300}, {}, Form::kFourByteLengths));
  ASSERT_NE(law4, nullptr);
  // Tile room for 4-byte lengths.
  const std::vector<ColSpec> wide = {{8, false}, {4, true}, {0, true, 1, 2 * kMaxLen}};
  {
    SCOPED_TRACE("dictionary codes, 4 partitions");
    const Case c = {"4 partitions", 4, 0, 2, false, 256, 256};
    ExpectPartitioned(table, c, Run(dict, 8804, 8970, c));
  }
  ub4 out_oid = 8971;
  for (const Case &c : {Case{"4-byte lengths, 4 partitions", 4, 0, 2, false, 256, 256},
                        Case{"4-byte lengths, one partition", 1, 0, 0, false, 256, 1024}}) {
    SCOPED_TRACE(c.name);
    ExpectPartitioned(table, c, Run(law4, 8805, out_oid++, c, wide));
  }
  SCOPED_TRACE("dictionary codes, one partition");
  const Case one = {"one partition", 1, 0, 0, false, 256, 1024};
  ExpectPartitioned(table, one, Run(dict, 8804, out_oid, one, wide));
}

// A string key whose plan encoding names utf8mb4_general_ci (45, case-insensitive, PAD SPACE)
// is split by its collation's hash: every spelling of one key ('Abc', 'abC', 'ABC ') lands in
// one partition, where a later group-by can meet them. The keys still spread over partitions.
TEST_F(SoftwarePartitionTest, CollatedStringKeysShareThePartitionOfTheirKey) {
  const std::vector<std::string> spellings = {
      "Abc", "abc", "abC",  "ABC ", "abc  ", "xyz", "XyZ",         "x",           "X ",
      "",    " ",   "abcd", "ABCD", "Q",     "q",   "Hello World", "hello world "};
  auto model = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    for (char &ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  Table table = MakeTable(1200);
  std::map<ub8, std::string> key_of;
  for (ub4 i = 0; i < table.rows.size(); i++) {
    table.rows[i][2] = spellings[i * 7919 % spellings.size()];
    key_of[table.ids[i]] = model(*table.rows[i][2]);
  }
  vxlmdl_rel *rel = Load(8806, Packets(8806, table, {600, 600}));
  ASSERT_NE(rel, nullptr);
  vxloqc_var_enc_t enc{};
  enc.base_vxloqc_var_enc_t.type_vxloqc_enc_t = VXLOQC_ENC_TYPE_VARLEN;
  enc.max_defined_width_vxloqc_var_enc_t = kMaxLen;
  enc.charset_id_vxloqc_var_enc_t = 45;
  const std::vector<Case> cases = {{"8 partitions", 8, 0, 3, false, 256, 256},
                                   {"6 partitions, extended radix", 6, 4, 8, true, 256, 128}};
  ub4 out_oid = 8990;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    const RunResult r = Run(rel, 8806, out_oid++, c, kCols, &enc.base_vxloqc_var_enc_t);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK) << cap.Text();
    std::vector<Row> got = r.rows, want = table.rows;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    std::map<std::string, ub4> part_of;
    std::set<ub4> used;
    for (ub4 p = 0; p < r.part_ids.size(); p++)
      for (ub8 id : r.part_ids[p]) {
        const std::string &k = key_of.at(id);
        EXPECT_EQ(part_of.emplace(k, p).first->second, p)
            << "the spellings of '" << k << "' in two partitions";
        used.insert(p);
      }
    EXPECT_GT(used.size(), 1u);
  }
}

// A plan whose string key names a collation this node does not know is refused before a row
// moves, with a line naming it.
TEST(SoftwarePartitionArgsTest, AKeyOfAnUnknownCollationIsRefused) {
  vxlmrtms_ub_t *ub = nullptr;
  vxlmrtms_ub_create(&ub, 16384);
  vxloqc_var_enc_t enc{};
  enc.base_vxloqc_var_enc_t.type_vxloqc_enc_t = VXLOQC_ENC_TYPE_VARLEN;
  enc.max_defined_width_vxloqc_var_enc_t = 8;
  vxloqc_col_t col{};
  col.colid_vxloqc_col_t = 1;
  col.enc_vxloqc_col_t = &enc.base_vxloqc_var_enc_t;
  vxloqc_proj_obj_t key{};
  key.pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &col;
  vxloqc_local_rcrc32part_t p{};
  p.base_vxloqc_local_rcrc32part_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_LRCRC32SWPRT;
  p.kcount_vxloqc_local_rcrc32part_t = 1;
  p.key_vxloqc_local_rcrc32part_t = &key;
  p.param_vxloqc_local_rcrc32part_t.bktcount_vxloqc_rcrc32_t = 4;
  p.param_vxloqc_local_rcrc32part_t.numradixbits_vxloqc_rcrc32_t = 2;
  p.radix_type_vxloqc_local_rcrc32part_t = 1;
  // {collation, refused, collated}: 0 and binary (63) split by bytes.
  const std::tuple<ub4, bool, ub1> cases[] = {
      {0, false, 0}, {63, false, 0}, {45, false, 1}, {2000, true, 0}};
  for (const auto &[coll, refused, collated] : cases) {
    SCOPED_TRACE(coll);
    enc.charset_id_vxloqc_var_enc_t = coll;
    vxlmqxop_swpart2_args_t a{};
    a.base_vxlmqxop_swpart2_args.allocator_vxlmqxop_args_t = &ub->base_vxlmrtms_ub_t;
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    const ub1 r = vxlmqxop_swpart2_create_args(&a.base_vxlmqxop_swpart2_args,
                                               &p.base_vxloqc_local_rcrc32part_t);
    EXPECT_EQ(r != 0, refused);
    if (refused) {
      EXPECT_NE(cap.Text().find("key 0 names collation 2000, which is unknown"), std::string::npos)
          << cap.Text();
    } else {
      EXPECT_EQ(a.key_collated_vxlmqxop_swpart2_args[0], collated);
    }
  }
  vxlmrtms_ub_destroy(ub);
}

TEST(SoftwarePartitionArgsTest, DistinctKeysCountOnceAmongTheColumns) {
  const ub2 a[] = {3, 5, 3}, b[] = {7, 7, 7, 7}, c[] = {1, 2, 3, 2, 1};
  EXPECT_EQ(vxlmqxop_swpart2_compute_unique_key_count(a, 3), 2u);
  EXPECT_EQ(vxlmqxop_swpart2_compute_unique_key_count(b, 4), 1u);
  EXPECT_EQ(vxlmqxop_swpart2_compute_unique_key_count(c, 5), 3u);
  EXPECT_EQ(vxlmqxop_swpart2_compute_unique_key_count(a, 0), 0u);
}

// create_args from plan records, and open against accessors that cannot serve the plan: every
// refusal is a status, before anything is allocated for rows.
TEST(SoftwarePartitionArgsTest, PlansItCannotRunAreRefused) {
  vxlmrtms_ub_t *ub = nullptr;
  vxlmrtms_ub_create(&ub, 16384);
  vxloqc_col_t cols[5]{};
  vxloqc_proj_obj_t keys[3]{}, proj[2]{};
  const ub2 key_ids[3] = {3, 5, 3};
  for (ub4 i = 0; i < 3; i++) {
    cols[i].colid_vxloqc_col_t = key_ids[i];
    keys[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &cols[i];
  }
  for (ub4 i = 0; i < 2; i++) {
    cols[3 + i].colid_vxloqc_col_t = static_cast<ub2>(8 + i);
    proj[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &cols[3 + i];
  }
  auto plan_with = [&](ub8 parts) {
    vxloqc_local_rcrc32part_t p{};
    p.base_vxloqc_local_rcrc32part_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_LRCRC32SWPRT;
    p.kcount_vxloqc_local_rcrc32part_t = 3;
    p.key_vxloqc_local_rcrc32part_t = keys;
    p.pcount_vxloqc_local_rcrc32part_t = 2;
    p.proj_vxloqc_local_rcrc32part_t = proj;
    p.param_vxloqc_local_rcrc32part_t.bktcount_vxloqc_rcrc32_t = parts;
    p.param_vxloqc_local_rcrc32part_t.stbitpos_vxloqc_rcrc32_t = 4;
    p.param_vxloqc_local_rcrc32part_t.numradixbits_vxloqc_rcrc32_t = 3;
    p.radix_type_vxloqc_local_rcrc32part_t = 1;
    return p;
  };
  vxlmqxop_swpart2_args_t a{};
  a.base_vxlmqxop_swpart2_args.allocator_vxlmqxop_args_t = &ub->base_vxlmrtms_ub_t;
  vxloqc_local_rcrc32part_t p = plan_with(8);
  ASSERT_EQ(vxlmqxop_swpart2_create_args(&a.base_vxlmqxop_swpart2_args,
                                         &p.base_vxloqc_local_rcrc32part_t),
            0);
  EXPECT_EQ(a.num_cols_vxlmqxop_swpart2_args, 4u);  // keys 3, 5, 3 and two projections
  EXPECT_EQ(a.num_key_cols_vxlmqxop_swpart2_args, 3u);
  EXPECT_EQ(a.num_parts_vxlmqxop_swpart2_args, 8u);
  EXPECT_EQ(a.radixhash_lowbitpos_vxlmqxop_swpart2_args, 64u - (4 + 3));
  EXPECT_EQ(a.use_extended_radix_vxlmqxop_swpart2_args, 0u);
  EXPECT_EQ(vxlmqxop_swpart2_get_args_size(), sizeof(vxlmqxop_swpart2_args_t));
  for (ub8 parts : {0ull, 65536ull, 1ull << 32}) {
    SCOPED_TRACE(parts);
    vxloqc_local_rcrc32part_t bad = plan_with(parts);
    EXPECT_NE(vxlmqxop_swpart2_create_args(&a.base_vxlmqxop_swpart2_args,
                                           &bad.base_vxloqc_local_rcrc32part_t),
              0);
  }
  vxloqc_local_rcrc32part_t nokeys = plan_with(4);
  nokeys.kcount_vxloqc_local_rcrc32part_t = 0;
  EXPECT_NE(vxlmqxop_swpart2_create_args(&a.base_vxlmqxop_swpart2_args,
                                         &nokeys.base_vxloqc_local_rcrc32part_t),
            0);

  // open: the input and output as the plan needs them, then one thing wrong at a time.
  ASSERT_EQ(vxlmqxop_swpart2_create_args(&a.base_vxlmqxop_swpart2_args,
                                         &p.base_vxloqc_local_rcrc32part_t),
            0);
  struct Open {
    const char *name;
    ub4 in_cols, out_cols, in_rows, out_rows, out_parts;
    vxlmqxra2_types_t in_type;
  };
  const Open opens[] = {
      {"the input relation has 5 columns, the plan copies 4", 5, 4, 1024, 1024, 8,
       VXLMQXRA2_TYPES_READ},
      {"the output relation has 3 columns", 4, 3, 1024, 1024, 8, VXLMQXRA2_TYPES_READ},
      {"input tiles of 70,000 rows", 4, 4, 70000, 1024, 8, VXLMQXRA2_TYPES_READ},
      {"output tiles of 70,000 rows", 4, 4, 1024, 70000, 8, VXLMQXRA2_TYPES_READ},
      {"an output of 4 partitions", 4, 4, 1024, 1024, 4, VXLMQXRA2_TYPES_READ},
      {"an input that cannot hash", 4, 4, 1024, 1024, 8, VXLMQXRA2_TYPES_DMEM_READ},
      {"4 output tiles for 8 partitions", 4, 4, 1024, 1024, 8, VXLMQXRA2_TYPES_READ},
  };
  for (const Open &o : opens) {
    SCOPED_TRACE(o.name);
    vxlmqxra2_read_t in{};
    in.base_vxlmqxra2_read.type_vxlmqxra2 = o.in_type;
    in.base_vxlmqxra2_read.n_rows_vxlmqxra2 = o.in_rows;
    in.base_vxlmqxra2_read.n_cols_vxlmqxra2 = static_cast<ub2>(o.in_cols + 1);
    vxlmqxra2_write_t out{};
    out.base_vxlmqxra2_write.type_vxlmqxra2 = VXLMQXRA2_TYPES_WRITE;
    out.base_vxlmqxra2_write.n_rows_vxlmqxra2 = o.out_rows;
    out.base_vxlmqxra2_write.n_coltype_cols_vxlmqxra2 = static_cast<ub2>(o.out_cols);
    out.n_part_vxlmqxra2_write = o.out_parts;
    out.base_vxlmqxra2_write.n_buffers_vxlmqxra2 =
        std::string(o.name).find("4 output tiles") == 0 ? 4 : 8;
    vxlmqxop_args_ra_t inref{}, outref{};
    inref.version_vxlmqxop_args_ra_t = outref.version_vxlmqxop_args_ra_t = 2;
    inref.ra2_vxlmqxop_args_ra_t = &in.base_vxlmqxra2_read;
    inref.n_cols_vxlmqxop_args_ra_t = o.in_cols;
    outref.ra2_vxlmqxop_args_ra_t = &out.base_vxlmqxra2_write;
    outref.n_cols_vxlmqxop_args_ra_t = o.out_cols;
    a.base_vxlmqxop_swpart2_args.n_in_relacs_vxlmqxop_args_t = 1;
    a.base_vxlmqxop_swpart2_args.in_relacs_vxlmqxop_args_t = &inref;
    a.base_vxlmqxop_swpart2_args.n_out_relacs_vxlmqxop_args_t = 1;
    a.base_vxlmqxop_swpart2_args.out_relacs_vxlmqxop_args_t = &outref;
    void *state = reinterpret_cast<void *>(1);
    EXPECT_NE(vxlmqxop_swpart2_open(&a.base_vxlmqxop_swpart2_args, &state), 0);
    EXPECT_EQ(state, nullptr);
  }
  vxlmrtms_ub_destroy(ub);
}

}  // namespace

}  // namespace qexec_software_partition_test

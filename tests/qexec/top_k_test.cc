// The version-2 top-k operator driven by the task loop in-process over a loaded table read in
// tiles of 64 rows from one chunk (the order chunks are read in is not fixed, and ties keep
// arrival order), its rows written to a relation of 64-row tiles and read
// back. Every run is checked against a stable sort written here: a NULL key is the lowest
// value (first ascending, last descending) and rows equal on every key keep arrival order.
#include "qexec/ops/top_k.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "colstore/store/relations.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "task_run.h"
#include "write_rows.h"

namespace qexec_top_k_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;

constexpr ub4 kVb = 16384, kTile = 64, kOutTile = 64;
constexpr ub4 kMax = 1, kMin = 2;  // plan key directions: descending, ascending

// Column 2 as a nullable DOUBLE (its bits kept in the table's sb8) instead of a 4-byte integer.
bool g_double = false;

// The order the kernels give doubles: NaN after every number and equal to NaN, -0.0 equal to
// +0.0. -1, 0 or 1.
int CompareDoubles(sb8 xb, sb8 yb) {
  double x, y;
  memcpy(&x, &xb, 8);
  memcpy(&y, &yb, 8);
  if (std::isnan(x) || std::isnan(y))
    return std::isnan(x) == std::isnan(y) ? 0 : std::isnan(x) ? 1 : -1;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Column 1: the row's arrival number (8 bytes); column 2: a nullable 4-byte signed value with
// many ties, INT32_MIN (the value a NULL row is held as) among them; column 3: an 8-byte signed
// value with five distinct values.
struct Table {
  std::vector<ub8> id;
  std::vector<std::optional<sb8>> a;
  std::vector<sb8> b;
};

Table MakeTable(ub4 rows) {
  Table t;
  for (ub4 i = 0; i < rows; i++) {
    t.id.push_back(i);
    if (i % 11 == 4)
      t.a.push_back(std::nullopt);
    else if (i % 11 == 7)
      t.a.push_back(std::numeric_limits<sb4>::min());
    else
      t.a.push_back(static_cast<sb8>(i * 7919 % 13) - 6);
    t.b.push_back(static_cast<sb8>(i * 31 % 5) - 2);
  }
  return t;
}

// Explicit rows for the ties of ORDER BY a DESC LIMIT 3 over 5, 9, 9, 9, 1.
Table TieTable(const std::vector<sb8> &a, const std::vector<sb8> &b) {
  Table t;
  for (size_t i = 0; i < a.size(); i++) {
    t.id.push_back(i);
    t.a.push_back(a[i]);
    t.b.push_back(b[i]);
  }
  return t;
}

// Chunk c goes to partition pids[c] (0 when pids is short).
std::vector<wire::Bytes> Packets(ub4 oid, const Table &t, ub4 chunk_rows,
                                 const std::vector<ub4> &pids = {}) {
  std::vector<wire::Bytes> out;
  wire::Bytes eh_a = wire::EhInteger(4);
  if (g_double) {  // a floating header: kind, has_nulls, width in bytes at 8
    eh_a.assign(16, 0);
    const ub4 kind = VXLOTP_ETYPE_FLOATING, width = 8;
    memcpy(eh_a.data(), &kind, 4);
    memcpy(eh_a.data() + 8, &width, 4);
  }
  eh_a[4] = 1;  // has NULLs
  for (ub4 c = 0; c * chunk_rows < t.id.size(); c++) {
    std::vector<std::optional<ub8>> ids, as, bs;
    for (ub4 r = c * chunk_rows; r < std::min<size_t>(t.id.size(), (c + 1) * chunk_rows); r++) {
      ids.push_back(t.id[r]);
      as.push_back(t.a[r].has_value() ? std::optional<ub8>(static_cast<ub8>(*t.a[r]))
                                      : std::nullopt);
      bs.push_back(static_cast<ub8>(t.b[r]));
    }
    out.push_back(wire::Rel(oid, c < pids.size() ? pids[c] : 0,
                            wire::NetworkChunk(c,
                                               {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb),
                                                wire::Fixed(eh_a, g_double ? 8 : 4, true, as, kVb),
                                                wire::Fixed(wire::EhInteger(8), 8, false, bs, kVb)},
                                               kVb)));
  }
  return out;
}

struct KeySpec {
  ub4 col;  // 1 id, 2 a, 3 b
  ub4 dir;  // kMax or kMin
};

struct Case {
  const char *name;
  sb8 k;
  std::vector<KeySpec> keys;
  std::vector<ub4> out;  // output columns by column id
  ub1 sorted_results = 1;
  ub2 merge = 1;  // a local merge: with sorted_results, its rows come out sorted
};

// A cell as read back: the column's value, NULL as nullopt.
using Cell = std::optional<sb8>;

Cell ValueOf(const Table &t, ub4 row, ub4 col) {
  if (col == 1) return static_cast<sb8>(t.id[row]);
  if (col == 2) return t.a[row];
  return t.b[row];
}

std::vector<std::vector<Cell>> Reference(const Table &t, const Case &c) {
  std::vector<ub4> rows(t.id.size());
  for (ub4 i = 0; i < rows.size(); i++) rows[i] = i;
  // Less: x comes first. NULL below every value.
  auto first = [&](ub4 x, ub4 y) {
    for (const KeySpec &k : c.keys) {
      const Cell vx = ValueOf(t, x, k.col), vy = ValueOf(t, y, k.col);
      if (vx == vy) continue;
      if (!vx.has_value() && !vy.has_value()) continue;
      const int cmp = !vx.has_value()          ? -1
                      : !vy.has_value()        ? 1
                      : g_double && k.col == 2 ? CompareDoubles(*vx, *vy)
                      : *vx < *vy              ? -1
                                               : 1;
      if (cmp == 0) continue;
      const bool x_lower = cmp < 0;
      return k.dir == kMin ? x_lower : !x_lower;
    }
    return false;
  };
  std::stable_sort(rows.begin(), rows.end(), first);
  const size_t n = c.k > 0 ? std::min<size_t>(static_cast<size_t>(c.k), rows.size()) : rows.size();
  std::vector<std::vector<Cell>> out;
  for (size_t i = 0; i < n; i++) {
    std::vector<Cell> r;
    for (ub4 col : c.out) r.push_back(ValueOf(t, rows[i], col));
    out.push_back(r);
  }
  return out;
}

ub4 Bytes(ub4 col) {
  return col == 2 && !g_double ? 4 : 8;
}
ub8 FixedBytes(ub4 n, ub4 bytes) {
  return static_cast<ub8>(n) * bytes + (n + 7) / 8 + 8;
}

struct RunResult {
  ub4 status = 0;
  std::vector<std::vector<Cell>> rows;
  std::vector<wrtest::Row> raw;  // the rows as read back, for a table of strings
};

class TopKTest : public AccessorNodeTest {
 protected:
  // layout: the input's three columns (null: id, a and b); its rows come back raw.
  RunResult Run(vxlmdl_rel *rel, ub4 oid, ub4 out_oid, const Case &c,
                std::vector<ub4> key_types = {},
                const std::vector<wrtest::ColSpec> *layout = nullptr) {
    RunResult res;
    vxlmdl_rel *out = nullptr;
    EXPECT_EQ(vxlmdlq_rel_create(&out, out_oid, 1, nullptr, INTERMEDIATE_VXLODL_POOL),
              OK_VXLOCOT_RET);
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(
          vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, TaskMemory::kScratch, &status),
          RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      std::vector<vxloqc_col_t> kcols(c.keys.size() + 1), pcols(c.out.size());
      std::vector<vxloqc_proj_obj_t> kproj(c.keys.size() + 1), pproj(c.out.size());
      if (key_types.empty())
        for (const KeySpec &k : c.keys) key_types.push_back(k.dir);
      for (size_t i = 0; i < c.keys.size(); i++) {
        kcols[i].type_vxloqc_col_t = 1;
        kcols[i].relid_vxloqc_col_t = oid;
        kcols[i].colid_vxloqc_col_t = static_cast<ub2>(c.keys[i].col);
        kproj[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &kcols[i];
      }
      for (size_t i = 0; i < c.out.size(); i++) {
        pcols[i].type_vxloqc_col_t = 1;
        pcols[i].relid_vxloqc_col_t = oid;
        pcols[i].colid_vxloqc_col_t = static_cast<ub2>(c.out[i]);
        pproj[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &pcols[i];
      }
      // The plan's input columns, in the order the input tile's columns are wired.
      std::vector<vxloqc_relcol_t> icols(3);
      std::vector<vxloqc_relcol_t *> old_ip(3);
      for (ub4 i = 0; i < 3; i++) {
        icols[i] = vxloqc_relcol_t{};
        icols[i].relid_vxloqc_relcol_t = oid;
        icols[i].col_vxloqc_relcol_t.colid_vxloqc_col_t = static_cast<ub2>(i + 1);
        old_ip[i] = &icols[i];
      }
      vxloqc_heapselect_topk_t plan{};
      plan.base_vxloqc_heapselect_topk_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_HSTOPK;
      plan.base_vxloqc_heapselect_topk_t.old_nip_vxloqc_phyopt_t = 3;
      plan.base_vxloqc_heapselect_topk_t.old_ip_vxloqc_phyopt_t = old_ip.data();
      plan.nkeys_vxloqc_heapselect_topk_t = static_cast<ub2>(c.keys.size());
      plan.kcol_vxloqc_heapselect_topk_t = kproj.data();
      plan.nproj_vxloqc_heapselect_topk_t = static_cast<ub2>(c.out.size());
      plan.pcol_vxloqc_heapselect_topk_t = pproj.data();
      plan.k_vxloqc_heapselect_topk_t = c.k;
      plan.type_vxloqc_heapselect_topk_t = key_types.data();
      plan.sorted_results_vxloqc_heapselect_topk_t = c.sorted_results;
      plan.merge_vxloqc_heapselect_topk_t = c.merge;
      vxlmqxqt_op_t *inst =
          vxlmqxqt_op_create(t, &vxlmqxop_topkheap_op2, &plan.base_vxloqc_heapselect_topk_t);
      ASSERT_NE(inst, nullptr);
      vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;

      Input in(rel, 3);
      vxlmqxra2_t *ra = nullptr, *w = nullptr;
      std::vector<wrtest::ColSpec> outs;
      for (ub4 col : c.out)
        outs.push_back(layout != nullptr && col <= 3 ? (*layout)[col - 1]
                                                     : wrtest::ColSpec{Bytes(col), col == 2});
      ub8 in_total = FixedBytes(kTile, 8) * 2 + FixedBytes(kTile, Bytes(2));
      if (layout != nullptr) {
        in_total = 0;
        for (const wrtest::ColSpec &s : *layout) in_total += wrtest::TileBytes(s, kTile);
      }
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, oid, 3, 2, kTile, in_total, 4096, mem.alloc), RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc),
                RT_OK);
      if (layout != nullptr) {
        wrtest::SetUpColumns(ra, *layout, kTile, true);
      } else {
        for (ub4 col = 1; col <= 3; col++)
          vxlmqxra2_setup_column(ra, col, 8 * Bytes(col), FixedBytes(kTile, Bytes(col)), TRUE,
                                 col == 2 ? TRUE : FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                                 VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      }
      ub8 wtotal = 0;
      for (const wrtest::ColSpec &s : outs) wtotal += wrtest::TileBytes(s, kOutTile);
      const ub4 nout = static_cast<ub4>(c.out.size());
      ASSERT_EQ(vxlmqxra2_write_create(&w, m, kOutTile, static_cast<ub2>(nout), 2, wtotal,
                                       mem.alloc, out, 0, 1024),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
      ASSERT_EQ(
          vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
          RT_OK);
      wrtest::SetUpColumns(w, outs, kOutTile, false);
      std::vector<vxlmqxop_args_in_col_t> wires = {{1, 0, 64}, {2, 1, 32}, {3, 2, 64}};
      if (layout != nullptr)
        for (ub4 i = 0; i < 3; i++) {
          const wrtest::ColSpec &s = (*layout)[i];
          wires[i] = {i + 1, i, 8 * (s.bytes != 0 ? s.bytes : s.maxlen)};
        }
      vxltest::TaskRun run(t, args, {{ra, wires}}, {{w, nout}});
      run.Run();
    });
    res.status = status.load();
    std::vector<wrtest::ColSpec> spec;
    for (ub4 col : c.out)
      spec.push_back(layout != nullptr && col <= 3 ? (*layout)[col - 1]
                                                   : wrtest::ColSpec{Bytes(col), col == 2});
    std::vector<wrtest::Row> got;
    On(1, [&] { got = wrtest::ReadBack(out, out_oid, spec); });
    if (layout != nullptr) {
      res.raw = got;
      vxlmdlq_rel_destroy(out);
      return res;
    }
    for (const wrtest::Row &r : got) {
      std::vector<Cell> row;
      for (size_t i = 0; i < r.size(); i++) {
        if (!r[i].has_value()) {
          row.push_back(std::nullopt);
        } else if (r[i]->size() == 4) {
          sb4 v;
          memcpy(&v, r[i]->data(), 4);
          row.push_back(v);
        } else {
          sb8 v;
          memcpy(&v, r[i]->data(), 8);
          row.push_back(v);
        }
      }
      res.rows.push_back(row);
    }
    vxlmdlq_rel_destroy(out);
    return res;
  }
};

TEST_F(TopKTest, KeptRowsEqualAStableSortOfTheInput) {
  const Table table = MakeTable(1000);
  vxlmdl_rel *rel = Load(8601, Packets(8601, table, 1000));
  ASSERT_NE(rel, nullptr);
  const std::vector<Case> cases = {
      {"k 1, a descending", 1, {{2, kMax}}, {1, 2, 3}},
      {"k 10, a ascending then b descending", 10, {{2, kMin}, {3, kMax}}, {1, 2, 3}},
      {"k of one tile, b ascending then a descending", 64, {{3, kMin}, {2, kMax}}, {1, 2, 3}},
      {"k above the output tile, key a not an output column", 100, {{2, kMax}}, {1, 3}},
      {"k above the output tile, a descending, ties by arrival", 200, {{2, kMax}}, {3, 2, 1}},
      {"three keys", 25, {{3, kMax}, {2, kMin}, {1, kMax}}, {1, 2, 3}},
      {"every row sorted", -1, {{3, kMax}, {2, kMin}}, {1, 2, 3}},
      {"every row sorted, key not an output column", -1, {{2, kMin}}, {1, 3}},
      {"LIMIT without ORDER BY: the first rows", 10, {}, {1, 2}},
      {"LIMIT without ORDER BY above the input", 5000, {}, {1, 2, 3}},
  };
  ub4 out_oid = 8700;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(rel, 8601, out_oid++, c);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    EXPECT_EQ(r.rows, Reference(table, c));
  }
}

TEST_F(TopKTest, TiesAtTheBoundaryAreDecidedByTheNextKeyThenByArrival) {
  const Table table = TieTable({5, 9, 9, 9, 1}, {0, 1, 3, 2, 0});
  vxlmdl_rel *rel = Load(8602, Packets(8602, table, 500));
  ASSERT_NE(rel, nullptr);
  const Case by_next = {"a desc, b asc", 2, {{2, kMax}, {3, kMin}}, {1}};
  const Case by_arrival = {"a desc", 2, {{2, kMax}}, {1}};
  const RunResult r1 = Run(rel, 8602, 8750, by_next);
  EXPECT_EQ(r1.rows, (std::vector<std::vector<Cell>>{{1}, {3}}));
  const RunResult r2 = Run(rel, 8602, 8751, by_arrival);
  EXPECT_EQ(r2.rows, (std::vector<std::vector<Cell>>{{1}, {2}}));
}

// The flush sorts when the plan asks for a local merge with sorted results, and always for a
// full ordering; otherwise the kept rows come out in the order of their output slots. With k 2
// under ORDER BY a DESC the heap's first position is its boundary, the smaller kept value, and
// it fills slot 0 at the first tile: a first tile whose best rows arrive 100 then 90 holds 90
// in slot 0 and 100 in slot 1. A second tile's 95 evicts 90 and takes its freed slot 0.
TEST_F(TopKTest, TheFlushSortsForALocalMergeWithSortedResultsOrAFullOrderingElseKeepsSlotOrder) {
  auto table_of = [](ub4 rows) {
    std::vector<sb8> a(rows), b(rows, 0);
    for (ub4 i = 0; i < rows; i++) a[i] = static_cast<sb8>(i % 17);
    a[5] = 100;
    a[9] = 90;
    if (rows > 70) a[70] = 95;
    return TieTable(a, b);
  };
  const Table one_tile = table_of(64), two_tiles = table_of(128);
  vxlmdl_rel *rel1 = Load(8606, Packets(8606, one_tile, 500));
  vxlmdl_rel *rel2 = Load(8607, Packets(8607, two_tiles, 500));
  ASSERT_NE(rel1, nullptr);
  ASSERT_NE(rel2, nullptr);
  using Rows = std::vector<std::vector<Cell>>;
  struct FlushCase {
    ub1 sorted;
    ub2 merge;
    bool sorts;
  };
  const FlushCase flushes[] = {{0, 0, false}, {1, 0, false}, {0, 1, false}, {1, 1, true}};
  ub4 out_oid = 8790;
  for (const FlushCase &f : flushes) {
    SCOPED_TRACE(::testing::Message()
                 << "sorted_results " << int{f.sorted} << ", merge " << f.merge);
    const Case heap = {"k 2, a descending", 2, {{2, kMax}}, {2, 1}, f.sorted, f.merge};
    const RunResult r1 = Run(rel1, 8606, out_oid++, heap);
    EXPECT_EQ(r1.status, VXLOQXQ_STATUS_OK);
    const Rows sorted1 = {{100, 5}, {90, 9}}, slots1 = {{90, 9}, {100, 5}};
    EXPECT_EQ(r1.rows, f.sorts ? sorted1 : slots1);
    const RunResult r2 = Run(rel2, 8607, out_oid++, heap);
    const Rows sorted2 = {{100, 5}, {95, 70}}, slots2 = {{95, 70}, {100, 5}};
    EXPECT_EQ(r2.rows, f.sorts ? sorted2 : slots2);
    // A full ordering sorts whatever the flags; a LIMIT alone keeps arrival order.
    const Case full = {"every row sorted", -1,       {{2, kMax}, {1, kMin}},
                       {1, 2, 3},          f.sorted, f.merge};
    const RunResult r3 = Run(rel2, 8607, out_oid++, full);
    EXPECT_EQ(r3.status, VXLOQXQ_STATUS_OK);
    EXPECT_EQ(r3.rows, Reference(two_tiles, full));
    const Case limit = {"LIMIT 70", 70, {}, {1, 2}, f.sorted, f.merge};
    EXPECT_EQ(Run(rel2, 8607, out_oid++, limit).rows, Reference(two_tiles, limit));
  }
}

// Double keys order as the kernels decide: NULL lowest, NaN after +infinity and equal to NaN,
// -0.0 equal to +0.0 (rows equal under that order keep arrival order).
TEST_F(TopKTest, DoubleKeysOrderWithNaNAfterInfinityAndSignedZerosEqual) {
  g_double = true;
  const double inf = std::numeric_limits<double>::infinity(),
               nan = std::numeric_limits<double>::quiet_NaN();
  const double specials[] = {nan,
                             inf,
                             -inf,
                             -0.0,
                             0.0,
                             1.5,
                             -2.25,
                             -nan,
                             1e300,
                             -1e-300,
                             std::numeric_limits<double>::lowest()};
  Table t;
  for (ub4 i = 0; i < 300; i++) {
    t.id.push_back(i);
    t.b.push_back(static_cast<sb8>(i * 31 % 5) - 2);
    if (i % 13 == 5) {
      t.a.push_back(std::nullopt);
      continue;
    }
    const double d = i % 3 == 0 ? specials[(i / 3) % 11]
                                : static_cast<double>(static_cast<sb8>(i * 7919 % 101) - 50) / 4;
    sb8 bits;
    memcpy(&bits, &d, 8);
    t.a.push_back(bits);
  }
  vxlmdl_rel *rel = Load(8604, Packets(8604, t, 300));
  ASSERT_NE(rel, nullptr);
  const std::vector<Case> cases = {
      {"k 1, descending: a NaN", 1, {{2, kMax}}, {1, 2}},
      {"k 12, descending: the NaNs, then +infinity", 12, {{2, kMax}}, {1, 2, 3}},
      {"k 40, ascending: NULLs, -infinity, the lowest finite value, then numbers",
       40,
       {{2, kMin}},
       {1, 2}},
      {"k 150, two keys, signed zeros tie on the first", 150, {{2, kMin}, {3, kMax}}, {1, 2, 3}},
      {"every row sorted, descending", -1, {{2, kMax}}, {1, 2}},
  };
  ub4 out_oid = 8770;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(rel, 8604, out_oid++, c);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    EXPECT_EQ(r.rows, Reference(t, c));
  }
  g_double = false;
}

// Input partitions 0 and 2 hold rows, partition 1 none: each partition with rows gives its own k
// rows, and the empty one commits nothing (no row, no start values).
TEST_F(TopKTest, APartitionWithNoRowsCommitsNothing) {
  const Table table = MakeTable(300);
  vxlmdl_rel *rel = Load(8605, Packets(8605, table, 150, {0, 2}));
  ASSERT_NE(rel, nullptr);
  // A load makes partitions as rows arrive: partition 1 is added without chunks.
  On(1, [&] {
    vxlmdl_part *empty = nullptr;
    ASSERT_EQ(vxlmdl_part_create(&empty, 1), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdl_cswriter_insert_partition(rel, empty), OK_VXLOCOT_RET);
    vxlmdl_part *got = nullptr;
    EXPECT_EQ(vxlmdl_cswriter_get_partition(rel, 1, &got), OK_VXLOCOT_RET);
    EXPECT_TRUE(wrtest::ChunksOf(rel, 1).empty());
  });
  Table halves[2];
  for (ub4 i = 0; i < 300; i++) {
    Table &h = halves[i / 150];
    h.id.push_back(table.id[i]);
    h.a.push_back(table.a[i]);
    h.b.push_back(table.b[i]);
  }
  const std::vector<Case> cases = {
      {"k 5, a descending", 5, {{2, kMax}, {1, kMin}}, {1, 2, 3}},
      {"k 1, b ascending", 1, {{3, kMin}, {1, kMax}}, {1, 3}},
      {"LIMIT without ORDER BY", 4, {}, {1, 2}},
  };
  ub4 out_oid = 8780;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(rel, 8605, out_oid++, c);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    std::vector<std::vector<Cell>> first = Reference(halves[0], c),
                                   second = Reference(halves[1], c);
    std::vector<std::vector<Cell>> in_order = first, reversed = second;
    in_order.insert(in_order.end(), second.begin(), second.end());
    reversed.insert(reversed.end(), first.begin(), first.end());
    EXPECT_TRUE(r.rows == in_order || r.rows == reversed) << "rows: " << r.rows.size();
  }
}

TEST_F(TopKTest, PlansItCannotRunEndWithErrorAndNoRows) {
  const Table table = MakeTable(200);
  vxlmdl_rel *rel = Load(8603, Packets(8603, table, 500));
  ASSERT_NE(rel, nullptr);
  // An output column the input does not carry.
  const RunResult r1 = Run(rel, 8603, 8760, {"no such column", 5, {{2, kMax}}, {1, 7}});
  EXPECT_NE(r1.status & VXLOQXQ_STATUS_ERROR, 0u);
  EXPECT_TRUE(r1.rows.empty());
  // A key direction other than MAX and MIN.
  const RunResult r2 = Run(rel, 8603, 8761, {"direction 3", 5, {{2, kMax}}, {1, 2}}, {3});
  EXPECT_NE(r2.status & VXLOQXQ_STATUS_ERROR, 0u);
  EXPECT_TRUE(r2.rows.empty());
}

// A variable-length string column and a padded one holding the same values: read in tiles of
// 64 rows from chunks of 100, NULLs in some chunks only, the strings as a key and as a payload.
// The variable-length column goes through padded slots, so it must order and come out as the
// padded column does.
TEST_F(TopKTest, AVariableLengthColumnOrdersAndMovesAsThePaddedOneOfTheSameValues) {
  constexpr ub4 kRows = 300, kChunk = 100, kWidth = 40;
  const std::vector<std::string> pool = {
      "",   "a", "ab", "abc", "b", std::string(kWidth, 'z'), std::string(kWidth - 1, 'z') + "y",
      "ba", "aa"};
  std::vector<std::optional<std::string>> values;
  for (ub4 i = 0; i < kRows; i++) {
    if ((i / kChunk) % 2 == 0 && i % 7 == 3)
      values.push_back(std::nullopt);
    else if (i % kChunk == kTile - 1)  // a full tile ends in a value of the longest width
      values.push_back(pool[5 + i % 2]);
    else
      values.push_back(pool[(i * 7919) % pool.size()]);
  }
  std::vector<wire::Bytes> packets;
  for (ub4 c = 0; c * kChunk < kRows; c++) {
    std::vector<std::optional<ub8>> ids;
    std::vector<std::optional<std::string>> part(values.begin() + c * kChunk,
                                                 values.begin() + (c + 1) * kChunk);
    for (ub4 r = c * kChunk; r < (c + 1) * kChunk; r++) ids.push_back(r);
    const bool nulls = std::find(part.begin(), part.end(), std::nullopt) != part.end();
    packets.push_back(wire::Rel(
        8608, 0,
        wire::NetworkChunk(c,
                           {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb),
                            wire::Var(part, kVb), wire::Padded(part, kWidth, 2, nulls, kVb)},
                           kVb)));
  }
  vxlmdl_rel *rel = Load(8608, packets);
  ASSERT_NE(rel, nullptr);
  const std::vector<wrtest::ColSpec> layout = {
      {8, false}, {0, true, 2, kWidth}, {kWidth + 2, true}};
  // The padded slot's value, its length in the 2-byte prefix.
  auto unpadded = [](const std::optional<std::string> &slot) -> std::optional<std::string> {
    if (!slot.has_value()) return std::nullopt;
    ub2 len = 0;
    memcpy(&len, slot->data(), 2);
    return slot->substr(2, len);
  };
  ub4 out_oid = 8770;
  for (const sb8 k : {5, 64, 150, -1}) {
    for (const ub4 dir : {kMax, kMin}) {
      // Each case: with the variable-length column (2), then the padded one (3) in its place.
      const std::vector<std::pair<const char *, std::vector<KeySpec>>> cases = {
          {"string key, id", {{2, dir}, {1, kMin}}},
          {"string key alone, ties by arrival", {{2, dir}}},
          {"string payload under id", {{1, dir}}},
      };
      for (const auto &[name, keys] : cases) {
        SCOPED_TRACE(testing::Message() << name << ", k " << k << ", direction " << dir);
        std::vector<KeySpec> padded_keys = keys;
        for (KeySpec &key : padded_keys)
          if (key.col == 2) key.col = 3;
        const RunResult var = Run(rel, 8608, out_oid++, {name, k, keys, {1, 2}}, {}, &layout);
        const RunResult pad =
            Run(rel, 8608, out_oid++, {name, k, padded_keys, {1, 3}}, {}, &layout);
        EXPECT_EQ(var.status, VXLOQXQ_STATUS_OK);
        EXPECT_EQ(pad.status, VXLOQXQ_STATUS_OK);
        ASSERT_EQ(var.raw.size(), k > 0 ? std::min<size_t>(k, kRows) : kRows);
        ASSERT_EQ(var.raw.size(), pad.raw.size());
        for (size_t i = 0; i < var.raw.size(); i++) {
          EXPECT_EQ(var.raw[i][0], pad.raw[i][0]) << "row " << i;
          EXPECT_EQ(var.raw[i][1], unpadded(pad.raw[i][1])) << "row " << i;
        }
      }
    }
  }
}

}  // namespace

}  // namespace qexec_top_k_test

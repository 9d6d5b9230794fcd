// The version-2 hash-join build operator over a loaded relation read partition by partition:
// each partition's committed table (main tile plus overflow from the shared-data slot) holds
// every row once, each row on the chain of the bucket its key's hash names, with its projected
// values and NULL bits; partitions larger than planned split into main table and overflow, and
// the overflow grows; plans whose values would index outside the table are refused.
#include "qexec/ops/join_build.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kernel_framework/hash_kernels.h"
#include "qexec/access/accessor_master.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "support/accessor_fixture.h"
#include "support/log_capture.h"
#include "task_run.h"

namespace qexec_join_build_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;

constexpr ub4 kTileRows = 64, kVb = 4096;

ub8 KeyOf(ub4 g) {
  return (g * 7u) % 53u;
}
std::optional<ub8> ValOf(ub4 g) {
  return g % 5 == 2 ? std::nullopt : std::optional<ub8>(g * 3ull + 1);
}

// How the third column is loaded: as the plan has it (8-byte integers), as strings with length
// arrays, or as 4-byte integers.
enum class ValForm { kAsPlanned, kStrings, kNarrower };

// Partition p holds rows[p] rows (one chunk each, the empty ones left out); row identities g
// count up across partitions.
std::vector<wire::Bytes> Relation(ub4 oid, const std::vector<ub4> &rows,
                                  ValForm form = ValForm::kAsPlanned) {
  std::vector<wire::Bytes> out;
  ub4 g = 0;
  wire::Bytes nullable_int = wire::EhInteger(8);
  nullable_int[4] = 1;
  for (ub4 p = 0; p < rows.size(); p++) {
    if (rows[p] == 0) continue;
    std::vector<std::optional<ub8>> ids, keys, vals;
    std::vector<std::optional<std::string>> strings;
    for (ub4 r = 0; r < rows[p]; r++, g++) {
      ids.push_back(g);
      keys.push_back(KeyOf(g));
      vals.push_back(ValOf(g));
      strings.push_back(ValOf(g) ? std::optional<std::string>(std::to_string(*ValOf(g)))
                                 : std::nullopt);
    }
    wire::Bytes narrow = wire::EhInteger(4);
    narrow[4] = 1;
    wire::Vec third = form == ValForm::kStrings    ? wire::Var(strings, kVb)
                      : form == ValForm::kNarrower ? wire::Fixed(narrow, 4, true, vals, kVb)
                                                   : wire::Fixed(nullable_int, 8, true, vals, kVb);
    out.push_back(
        wire::Rel(oid, p,
                  wire::NetworkChunk(static_cast<ub4>(out.size()),
                                     {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb),
                                      wire::Fixed(wire::EhInteger(8), 8, false, keys, kVb), third},
                                     kVb)));
  }
  return out;
}

ub8 Hash(ub8 key, bool keyed) {
  if (!keyed) return 0;
  ub8 h = 0;
  ub8 k = key;
  vxlmqx_col_t hc{}, kc{};
  hc.data_vxlmqx_col = reinterpret_cast<ub1 *>(&h);
  kc.data_vxlmqx_col = reinterpret_cast<ub1 *>(&k);
  vxlmpr_hash_wyhash64_VXLMPR_DTYPE_UB8(&hc, &kc, 1);
  return h;
}

// The plan: what the test varies.
struct Plan {
  ub4 htwidth_bits = 16;  // width of the bucket and next columns
  ub4 radix_bits = 4;     // stbitpos 0: the top bits of the hash
  ub4 buckets = 16;
  ub2 bucket_id = 4, next_id = 5;
  bool keyed = true;
  bool follower = true;  // an operator follows the build in its task
  ub2 proj_ids[3] = {1, 2, 3};
  ub4 out_rows = 100;      // rows of the output tile
  ub4 planned_rows = 100;  // the plan's rows per partition (sizes the overflow)
  ub4 first_width = 64;    // width of the first input column (sizes the overflow's probe side)
  ValForm val_form = ValForm::kAsPlanned;
};

// One row of a finished table as the test reads it back.
struct Found {
  ub8 id, key;
  std::optional<ub8> val;
  bool overflow;
};

struct Outcome {
  ub1 create_rc = 0, open_rc = 0;
  ub4 status = 0;
  std::vector<std::vector<Found>> parts;  // per partition, in the order the chains gave them
  std::vector<ub4> main_rows;             // rows in the main table per partition
  std::vector<bool> errors;
};

class JoinBuildTest : public AccessorNodeTest {
 protected:
  Outcome Run(ub4 oid, const std::vector<ub4> &rows, const Plan &pl) {
    Outcome res;
    vxlmdl_rel *rel = Load(oid, Relation(oid, rows, pl.val_form));
    EXPECT_NE(rel, nullptr);
    if (rel == nullptr) return res;
    On(0, [&] {
      TaskMemory mem;
      Input in(rel, 3);
      vxlmqxrm2_t *m = nullptr;
      ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_PART, mem.alloc),
                RT_OK);
      const ub8 nullbytes = kTileRows / 8 + 8;
      vxlmqxra2_t *ra = nullptr;
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, oid, 4, 2, kTileRows, kTileRows * 8 * 4 + nullbytes,
                                      1000, mem.alloc),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc),
                RT_OK);
      vxlmqxra2_setup_column(ra, 1, 64, kTileRows * 8, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 2, 64, kTileRows * 8, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(
          ra, 3, 64, kTileRows * 8 + nullbytes, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
          pl.val_form == ValForm::kStrings ? VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY
                                           : VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      // The table tile: id, key, val, buckets, next.
      const ub4 hw = (pl.htwidth_bits + 7) / 8, n = pl.out_rows;
      const ub8 onull = n / 8 + 8;
      const ub8 sizes[5] = {8ull * n, 8ull * n, 8ull * n + onull, ub8{4} * pl.buckets + 8,
                            ub8{4} * n + 8};
      ub8 total = 0;
      for (ub8 s : sizes) total += s;
      vxlmqxra2_t *w = nullptr, *r = nullptr;
      ASSERT_EQ(vxlmqxra2_dmem_write_create(&w, m, n, 5, 2, total, mem.alloc), RT_OK);
      ASSERT_EQ(vxlmqxra2_dmem_read_create(&r, m, n, 5, 2, total, mem.alloc), RT_OK);
      for (vxlmqxra2_t *x : {w, r})
        for (ub4 c = 0; c < 5; c++)
          vxlmqxra2_setup_column(x, c + 1, c < 3 ? 64 : 8 * hw, sizes[c], TRUE,
                                 c == 2 ? TRUE : FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                                 VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_ext_setup_sharing(r, w);
      ASSERT_EQ(vxlmqxrm2_add_dmem_write_ra(m, w, mem.alloc), RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_dmem_read_ra(m, r, mem.alloc), RT_OK);

      // The plan record.
      vxloqc_col_t cols[3]{};
      for (ub4 c = 0; c < 3; c++) {
        cols[c].type_vxloqc_col_t = 1;
        cols[c].relid_vxloqc_col_t = oid;
        cols[c].colid_vxloqc_col_t = static_cast<ub2>(c + 1);
        cols[c].width_vxloqc_col_t = 64;
        cols[c].nullable_vxloqc_col_t = c == 2;
      }
      vxloqc_col_t proj_cols[3]{};
      vxloqc_proj_obj_t proj[3]{};
      for (ub4 c = 0; c < 3; c++) {
        proj_cols[c] = cols[c];
        proj_cols[c].colid_vxloqc_col_t = pl.proj_ids[c];
        proj[c].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &proj_cols[c];
      }
      vxloqc_colref_t key{};
      key.ref_vxloqc_colref_t = &cols[1];
      vxloqc_relcol_t first{};
      first.col_vxloqc_relcol_t = cols[0];
      first.col_vxloqc_relcol_t.width_vxloqc_col_t = pl.first_width;
      vxloqc_relcol_t *old_ip[1] = {&first};
      vxloqc_intrel_t outrel{};
      outrel.rainfo_vxloqc_intrel_t.op_tile_rows_vxloqc_rainfo_t = pl.planned_rows;
      outrel.rainfo_vxloqc_intrel_t.ip_tile_rows_vxloqc_rainfo_t = kTileRows;
      vxloqc_jbuild_t jb{};
      vxloqc_phyopt_t next{};
      next.nop_vxloqc_phyopt_t = 1;
      next.op_vxloqc_phyopt_t = &outrel;
      vxloqc_phyopt_t *order[2] = {&jb.base_vxloqc_jbuild_t, &next};
      vxloqc_task_t task{};
      task.opt_count_vxloqc_task_t = pl.follower ? 2 : 1;
      task.execordr_optlist_vxloqc_task_t = order;
      task.info_vxloqc_task_t.ip_gran_vxloqc_taskinfo_t = VXLOQC_IP_GRAN_PART;
      jb.base_vxloqc_jbuild_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_JBUILD;
      jb.base_vxloqc_jbuild_t.nop_vxloqc_phyopt_t = 1;
      jb.base_vxloqc_jbuild_t.op_vxloqc_phyopt_t = &outrel;
      jb.base_vxloqc_jbuild_t.old_nip_vxloqc_phyopt_t = 1;
      jb.base_vxloqc_jbuild_t.old_ip_vxloqc_phyopt_t = old_ip;
      jb.base_vxloqc_jbuild_t.tsk_vxloqc_phyopt_t = &task;
      vxloqc_jbuild_ht_t &ht = jb.htout_vxloqc_jbuild_t;
      ht.htcol_vxloqc_jbuild_ht_t[0].colid_vxloqc_col_t = pl.bucket_id;
      ht.htcol_vxloqc_jbuild_ht_t[0].width_vxloqc_col_t = pl.htwidth_bits;
      ht.htcol_vxloqc_jbuild_ht_t[1].colid_vxloqc_col_t = pl.next_id;
      ht.htcol_vxloqc_jbuild_ht_t[1].width_vxloqc_col_t = pl.htwidth_bits;
      ht.kcount_vxloqc_jbuild_ht_t = pl.keyed ? 1 : 0;
      ht.kcol_vxloqc_jbuild_ht_t = &key;
      ht.projcount_vxloqc_jbuild_ht_t = 3;
      ht.projcol_vxloqc_jbuild_ht_t = proj;
      jb.ht_rcrc32params_vxloqc_jbuild_t.stbitpos_vxloqc_rcrc32_t = 0;
      jb.ht_rcrc32params_vxloqc_jbuild_t.numradixbits_vxloqc_rcrc32_t = pl.radix_bits;
      jb.ht_rcrc32params_vxloqc_jbuild_t.bktcount_vxloqc_rcrc32_t = pl.buckets;

      std::vector<ub1> argmem(vxlmqxop_ibc_build2_get_args_size() + 64, 0);
      auto *args = reinterpret_cast<vxlmqxop_args_t *>(argmem.data());
      args->allocator_vxlmqxop_args_t = mem.alloc;
      args->sc_alloc_vxlmqxop_args_t = mem.alloc;
      vxltest::OperatorRefs refs(args, {{ra, {{1, 0, 64}, {2, 1, 64}, {3, 2, 64}}}}, {{w, 5}});

      void *state = nullptr;
      res.create_rc = vxlmqxop_ibc_build2_create_args(args, &jb.base_vxloqc_jbuild_t);
      if (res.create_rc == 0) res.open_rc = vxlmqxop_ibc_build2_open(args, &state);
      if (res.create_rc == 0 && res.open_rc == 0) {
        auto *a = reinterpret_cast<vxlmqxop_ibc_build2_args_t *>(args);
        ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
        for (int pass = 0; pass < 1000 && !vxlmqxrm2_get_data(m); pass++) {
          vxlmqxra2_write_config(w);
          res.status |= vxlmqxop_ibc_build2_produce(args, state);
          vxlmqx_col_t *cols = nullptr;
          vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(r, &cols);
          if (info->flush_out_vxlmqxra2_read_info && cols == nullptr) {
            vxlmqxra2_read_commit(r);
            info = vxlmqxra2_read_get_tiles(r, &cols);
          }
          if (cols != nullptr && info->reset_state_vxlmqxra2_read_info) {
            res.parts.push_back(ReadTable(
                cols, info->n_rows_vxlmqxra2_read_info,
                static_cast<vxlmqxop_join_dmemres_args_t *>(vxlmqxra2_read_get_shared_data(r)), a,
                hw, pl.keyed, &res));
            vxlmqxra2_read_commit(r);
          }
          vxlmqxrm2_mark_done_data(m);
          vxlmqxrm2_trigger_write_publish(m, FALSE);
        }
        EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
      }
      vxlmqxop_ibc_build2_close(args, state);
      vxlmqxra2_read_destroy(ra);
      vxlmqxra2_read_destroy(r);
      vxlmqxra2_write_destroy(w);
      vxlmqxrm2_destroy(m);
    });
    return res;
  }

  // Walks every bucket's chain of the main table and then of the overflow; checks that each
  // row sits on its key's bucket and no chain repeats a row.
  static std::vector<Found> ReadTable(vxlmqx_col_t *cols, ub4 n, vxlmqxop_join_dmemres_args_t *d,
                                      vxlmqxop_ibc_build2_args_t *a, ub4 hw, bool keyed,
                                      Outcome *res) {
    std::vector<Found> out;
    const ub4 over = d != nullptr ? d->curr_num_rows_vxlmqxop_join_dmemres_args : 0;
    const ub4 main = n - over;
    res->main_rows.push_back(main);
    const ub8 mask = a->mask_vxlmqxop_ibc_build2_args;
    const ub1 shift = a->shift_vxlmqxop_ibc_build2_args;
    const ub8 buckets = a->bucket_count_vxlmqxop_ibc_build2_args;
    auto entry = [&](const ub1 *p, ub4 i, ub4 w) {
      ub4 v = 0;
      memcpy(&v, p + static_cast<size_t>(w) * i, w);
      return v;
    };
    const ub4 end = hw == 4 ? ~0u : (1u << (8 * hw)) - 1;
    std::set<ub4> seen_main, seen_over;
    for (ub4 b = 0; b < buckets; b++) {
      for (ub4 row = entry(cols[3].data_vxlmqx_col, b, hw); row != end;
           row = entry(cols[4].data_vxlmqx_col, row, hw)) {
        EXPECT_LT(row, main);
        if (row >= main || !seen_main.insert(row).second) return out;
        Found f{};
        memcpy(&f.id, cols[0].data_vxlmqx_col + 8ull * row, 8);
        memcpy(&f.key, cols[1].data_vxlmqx_col + 8ull * row, 8);
        ub8 v = 0;
        memcpy(&v, cols[2].data_vxlmqx_col + 8ull * row, 8);
        if (!vxlmqxra2_bv_bittest(cols[2].nullbitvec_vxlmqx_col,
                                  cols[2].nullbitvec_startidx_vxlmqx_col + row))
          f.val = v;
        EXPECT_EQ((Hash(f.key, keyed) & mask) >> shift, b) << "row " << f.id;
        out.push_back(f);
      }
      if (d == nullptr) continue;
      for (ub4 row = d->buckets_vxlmqxop_join_dmemres_args[b]; row != ~0u;
           row = d->next_overflow_vxlmqxop_join_dmemres_args[row]) {
        EXPECT_LT(row, over);
        if (row >= over || !seen_over.insert(row).second) return out;
        Found f{};
        f.overflow = true;
        memcpy(&f.id, static_cast<ub1 *>(d->colptrs_vxlmqxop_join_dmemres_args[0]) + 8ull * row, 8);
        memcpy(&f.key, static_cast<ub1 *>(d->colptrs_vxlmqxop_join_dmemres_args[1]) + 8ull * row,
               8);
        ub8 v = 0;
        memcpy(&v, static_cast<ub1 *>(d->colptrs_vxlmqxop_join_dmemres_args[2]) + 8ull * row, 8);
        if (!vxlmqxra2_bv_bittest(vxlmqxop_join_get_null_bv(d, 2), row)) f.val = v;
        EXPECT_EQ((Hash(f.key, keyed) & mask) >> shift, b) << "overflow row " << f.id;
        out.push_back(f);
      }
    }
    return out;
  }
};

// Every row of every non-empty partition, once, with its values; partitions may come in any
// order, so each table is matched to its partition by its rows. Returns, per partition, the
// index of its table.
std::vector<int> ExpectPartitions(const Outcome &o, const std::vector<ub4> &rows) {
  std::vector<ub4> first(rows.size());
  ub4 g = 0, nonempty = 0;
  for (ub4 p = 0; p < rows.size(); p++) {
    first[p] = g;
    g += rows[p];
    nonempty += rows[p] > 0 ? 1 : 0;
  }
  std::vector<int> table_of(rows.size(), -1);
  EXPECT_EQ(o.parts.size(), nonempty);
  for (ub4 t = 0; t < o.parts.size(); t++) {
    SCOPED_TRACE(testing::Message() << "table " << t);
    std::map<ub8, Found> by_id;
    for (const Found &f : o.parts[t])
      EXPECT_TRUE(by_id.emplace(f.id, f).second) << "row " << f.id << " twice";
    if (by_id.empty()) continue;
    ub4 p = 0;
    while (p + 1 < rows.size() && by_id.begin()->first >= first[p + 1]) p++;
    table_of[p] = static_cast<int>(t);
    EXPECT_EQ(by_id.size(), rows[p]) << "partition " << p;
    for (ub4 r = 0; r < rows[p]; r++) {
      const ub4 id = first[p] + r;
      auto it = by_id.find(id);
      EXPECT_NE(it, by_id.end()) << "row " << id;
      if (it == by_id.end()) continue;
      EXPECT_EQ(it->second.key, KeyOf(id));
      EXPECT_EQ(it->second.val, ValOf(id)) << "row " << id;
    }
  }
  return table_of;
}

TEST_F(JoinBuildTest, PartitionsAtAndBeyondThePlannedRowsKeepEveryRowOnItsChain) {
  // 100 rows planned: exactly 100 stay in the main table, 101 split 100 + 1, 350 (more than
  // three times the plan) grow the overflow; the empty and the small partition after them
  // start from empty buckets and an empty overflow.
  const std::vector<ub4> rows = {100, 101, 350, 0, 37};
  Plan pl;
  const Outcome o = Run(8601, rows, pl);
  ASSERT_EQ(o.create_rc, 0);
  ASSERT_EQ(o.open_rc, 0);
  EXPECT_EQ(o.status & VXLMQXOP_STATUS_ERROR, 0u);
  const std::vector<int> t = ExpectPartitions(o, rows);
  const ub4 want_main[] = {100, 100, 100, 0, 37};
  for (ub4 p = 0; p < rows.size(); p++) {
    if (rows[p] == 0) continue;
    ASSERT_GE(t[p], 0) << "partition " << p;
    EXPECT_EQ(o.main_rows[t[p]], want_main[p]) << "partition " << p;
    ub4 over = 0;
    for (const Found &f : o.parts[t[p]]) over += f.overflow ? 1 : 0;
    EXPECT_EQ(over, rows[p] - want_main[p]) << "partition " << p;
  }
}

TEST_F(JoinBuildTest, OneByteEntriesNeverNumberARowWithTheEndMarker) {
  // 300 rows fit the tile, but a 1-byte entry names rows 0 to 254 only.
  const std::vector<ub4> rows = {300, 20};
  Plan pl;
  pl.htwidth_bits = 8;
  pl.out_rows = 400;
  pl.planned_rows = 400;
  const Outcome o = Run(8602, rows, pl);
  ASSERT_EQ(o.open_rc, 0);
  EXPECT_EQ(o.status & VXLMQXOP_STATUS_ERROR, 0u);
  const std::vector<int> t = ExpectPartitions(o, rows);
  ASSERT_GE(t[0], 0);
  ASSERT_GE(t[1], 0);
  EXPECT_EQ(o.main_rows[t[0]], 255u);
  EXPECT_EQ(o.main_rows[t[1]], 20u);
}

TEST_F(JoinBuildTest, WithoutKeysEveryRowChainsFromTheFirstBucket) {
  const std::vector<ub4> rows = {70, 130};
  Plan pl;
  pl.keyed = false;
  pl.htwidth_bits = 32;
  const Outcome o = Run(8603, rows, pl);
  ASSERT_EQ(o.open_rc, 0);
  ExpectPartitions(o, rows);
}

TEST_F(JoinBuildTest, PlansThatWouldIndexOutsideTheTableAreRefused) {
  // clang-format off
  struct Case {
    const char *what;
    Plan plan;
  } cases[] = {
      {"radix bits beyond the bucket count",   [] { Plan p; p.radix_bits = 5; return p; }()},
      {"radix bits beyond 32",                 [] { Plan p; p.radix_bits = 40; return p; }()},
      {"bucket column id 0",                   [] { Plan p; p.bucket_id = 0; return p; }()},
      {"next column id 0",                     [] { Plan p; p.next_id = 0; return p; }()},
      {"entry width 3 bytes",                  [] { Plan p; p.htwidth_bits = 24; return p; }()},
      {"no operator after the build",          [] { Plan p; p.follower = false; return p; }()},
      {"a projection of a column in no input", [] { Plan p; p.proj_ids[2] = 9; return p; }()},
      {"a first input column of width 0",      [] { Plan p; p.first_width = 0; return p; }()},
  };
  // clang-format on
  ub4 oid = 8610;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Run(oid++, {10}, c.plan);
    EXPECT_TRUE(o.create_rc != 0 || o.open_rc != 0);
    EXPECT_TRUE(o.parts.empty());
  }
}

// The table keeps a projected column's rows whole at its planned width, and the probe reads
// them back at their encoding's width. Strings with length arrays, or values narrower than
// planned, cannot be kept so: the build stops with ERROR and commits no table (before, it
// copied the planned width from the tile's values: bytes past the strings or the narrower
// values, a table of wrong rows).
TEST_F(JoinBuildTest, ProjectedColumnsThatDoNotFitTheTableStopTheBuild) {
  const struct {
    const char *what;
    ValForm form;
  } cases[] = {{"strings with length arrays", ValForm::kStrings},
               {"4-byte values planned as 8", ValForm::kNarrower}};
  ub4 oid = 8620;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    Plan pl;
    pl.val_form = c.form;
    const Outcome o = Run(oid++, {40, 70}, pl);
    ASSERT_EQ(o.create_rc, 0);
    ASSERT_EQ(o.open_rc, 0);
    EXPECT_NE(o.status & VXLMQXOP_STATUS_ERROR, 0u);
    EXPECT_TRUE(o.parts.empty());
    EXPECT_NE(log.Text().find("Hash-join build: projected column 2 holds"), std::string::npos)
        << log.Text();
  }
}

}  // namespace

}  // namespace qexec_join_build_test

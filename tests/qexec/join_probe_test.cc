// The version-2 hash-join build and probe operators in one task over two loaded relations,
// partitioned alike by their first key (key k in partition k mod 4): the joined rows, read back
// from the written relation, equal a nested-loop join in the test, for inner, outer, semi and
// right semi outer joins, with duplicate and NULL keys, one and two keys, EQ and NSEQ, and
// build partitions larger than planned (the overflow table searched after the main one). Both
// sides also carry a padded string column (NULLs, empty strings, values filling the slot) that
// the table keeps and the probe projects from either side.
#include "qexec/ops/join_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "qexec/access/accessor_master.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/ops/join_build.h"
#include "support/accessor_fixture.h"
#include "support/log_capture.h"
#include "task_run.h"
#include "write_rows.h"

namespace qexec_join_probe_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;
using wrtest::ColSpec;
using wrtest::Row;

constexpr ub4 kParts = 4, kTileRows = 64, kVb = 4096;
// The padded column (5): slots of a 2-byte length and up to kNameMax bytes.
constexpr ub4 kNameMax = 10, kNameSlot = kNameMax + 2;
constexpr ub2 kName = 5;

// A row of either side: identity, first key (never NULL on the build side's partitioning, NULL
// allowed on k2), a nullable value.
struct Rec {
  ub8 id;
  std::optional<ub8> k1, k2, val;
  std::optional<std::string> name;
};

// Every ninth name NULL, every ninth empty, every ninth filling its slot, the others shorter.
std::optional<std::string> NameOf(ub4 g) {
  if (g % 9 == 0) return std::nullopt;
  const ub4 len = g % 9 == 1 ? 0 : g % 9 == 2 ? kNameMax : 1 + g % (kNameMax - 1);
  std::string s(len, 'a');
  for (ub4 i = 0; i < len; i++) s[i] = static_cast<char>('a' + (g + 3 * i) % 26);
  return s;
}

std::vector<Rec> MakeSide(ub4 n, ub4 seed, ub4 keyspace, bool null_k1) {
  std::vector<Rec> out;
  ub4 x = seed;
  auto next = [&] {
    x = x * 1103515245u + 12345u;
    return x >> 8;
  };
  for (ub4 g = 0; g < n; g++) {
    Rec r;
    r.id = g;
    r.k1 = next() % keyspace;
    if (null_k1 && next() % 11 == 0) r.k1 = std::nullopt;
    const ub4 k2 = next() % 4;
    r.k2 = k2 == 3 ? std::nullopt : std::optional<ub8>(k2);
    r.val = next() % 6 == 0 ? std::nullopt : std::optional<ub8>(g * 10 + 7);
    r.name = NameOf(g + seed);
    out.push_back(r);
  }
  return out;
}

ub4 PartOf(const Rec &r) {
  return r.k1 ? static_cast<ub4>(*r.k1 % kParts) : 0;
}

std::vector<wire::Bytes> Packets(ub4 oid, const std::vector<Rec> &rows) {
  std::vector<wire::Bytes> out;
  wire::Bytes nint = wire::EhInteger(8);
  nint[4] = 1;
  for (ub4 p = 0; p < kParts; p++) {
    std::vector<std::optional<ub8>> id, k1, k2, val;
    std::vector<std::optional<std::string>> name;
    for (const Rec &r : rows)
      if (PartOf(r) == p) {
        id.push_back(r.id);
        k1.push_back(r.k1);
        k2.push_back(r.k2);
        val.push_back(r.val);
        name.push_back(r.name);
      }
    if (id.empty()) continue;
    out.push_back(wire::Rel(
        oid, p,
        wire::NetworkChunk(
            static_cast<ub4>(out.size()),
            {wire::Fixed(wire::EhInteger(8), 8, false, id, kVb),
             wire::Fixed(nint, 8, true, k1, kVb), wire::Fixed(nint, 8, true, k2, kVb),
             wire::Fixed(nint, 8, true, val, kVb), wire::Padded(name, kNameMax, 2, true, kVb)},
            kVb)));
  }
  return out;
}

struct Case {
  const char *name;
  ub4 nkeys = 1;
  ub4 opt1 = VXLOQC_OPT_TYPE_EQ, opt2 = VXLOQC_OPT_TYPE_EQ;
  ub1 outer = 0, semi = 0, semi_type = 0;
  ub4 planned = 200;    // rows of the build's table tile
  ub4 out_rows = 100;   // rows of an output tile
  ub4 entry_bits = 16;  // bucket and next entries of the main table: 8, 16 or 32
  // Output columns: side (0 build, 1 probe) and column (1 id .. 4 val, 5 name).
  std::vector<std::pair<ub1, ub2>> proj = {{1, 1}, {0, 1}, {0, 4}};
  std::vector<sb2> rso_map{};  // right semi outer: probe column id per output column, -1 NULL
};

bool Agree(const std::optional<ub8> &a, const std::optional<ub8> &b, ub4 opt) {
  if (!a || !b) return opt == VXLOQC_OPT_TYPE_NSEQ && !a && !b;
  return *a == *b;
}

bool Joins(const Rec &b, const Rec &p, const Case &c) {
  if (!Agree(b.k1, p.k1, c.opt1)) return false;
  return c.nkeys < 2 || Agree(b.k2, p.k2, c.opt2);
}

std::optional<std::string> Cell(const std::optional<ub8> &v) {
  if (!v) return std::nullopt;
  return std::string(reinterpret_cast<const char *>(&*v), 8);
}
std::optional<std::string> CellOf(const Rec &r, ub2 col);
std::optional<ub8> Field(const Rec &r, ub2 col) {
  switch (col) {
    case 1:
      return r.id;
    case 2:
      return r.k1;
    case 3:
      return r.k2;
    default:
      return r.val;
  }
}
std::optional<std::string> CellOf(const Rec &r, ub2 col) {
  return col == kName ? r.name : Cell(Field(r, col));
}
Row Project(const Case &c, const Rec *b, const Rec *p) {
  Row row;
  for (auto [side, col] : c.proj)
    row.push_back(side == 0 ? (b ? CellOf(*b, col) : std::nullopt) : CellOf(*p, col));
  return row;
}

// A padded output slot read back whole: its string, the length checked against the slot.
std::optional<std::string> SlotString(const std::optional<std::string> &slot) {
  if (!slot) return std::nullopt;
  EXPECT_EQ(slot->size(), kNameSlot);
  ub2 len = 0;
  memcpy(&len, slot->data(), 2);
  EXPECT_LE(len, kNameMax);
  if (len > kNameMax) return std::string("<bad length>");
  return slot->substr(2, len);
}

class JoinProbeTest : public AccessorNodeTest {
 protected:
  // Each test loads the two relations under ids of its own.
  void SetUp() override {
    AccessorNodeTest::SetUp();
    Reload([](std::vector<Rec> &b, std::vector<Rec> &p) {
      b = MakeSide(900, 17, 60, false);
      p = MakeSide(700, 29, 70, true);
    });
  }

  // Runs build and probe over the two relations; the written rows, and the query status bits.
  std::vector<Row> Run(const Case &c, ub4 out_oid, ub4 *status) {
    vxlmdl_rel *out = nullptr;
    EXPECT_EQ(vxlmdlq_rel_create(&out, out_oid, 1, nullptr, INTERMEDIATE_VXLODL_POOL),
              OK_VXLOCOT_RET);
    *status = 0;
    const ub4 nout = static_cast<ub4>(c.proj.size());
    std::vector<ColSpec> outcols(nout, ColSpec{8, true});
    for (ub4 i = 0; i < nout; i++)
      if (c.proj[i].second == kName) outcols[i] = ColSpec{kNameSlot, true};
    On(1, [&] {
      TaskMemory mem;
      Input bin(build_rel_, 5), pin(probe_rel_, 5);
      vxlmqxrm2_t *m = nullptr;
      ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_PART, mem.alloc),
                RT_OK);
      const ub8 nb = kTileRows / 8 + 8;
      auto reader = [&](ub4 oid, Input &in) {
        vxlmqxra2_t *ra = nullptr;
        // Five columns and the hash column.
        EXPECT_EQ(vxlmqxra2_read_create(&ra, m, oid, 6, 2, kTileRows,
                                        kTileRows * (8 * 5 + kNameSlot) + 5 * nb, 1000, mem.alloc),
                  RT_OK);
        EXPECT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc),
                  RT_OK);
        for (ub4 col = 1; col <= 4; col++)
          vxlmqxra2_setup_column(ra, col, 64, kTileRows * 8 + (col == 1 ? 0 : nb), TRUE,
                                 col == 1 ? FALSE : TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                                 VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
        vxlmqxra2_setup_column(ra, kName, 8 * kNameSlot, kTileRows * kNameSlot + nb, TRUE, TRUE,
                               VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
        return ra;
      };
      vxlmqxra2_t *bra = reader(build_oid_, bin), *pra = reader(probe_oid_, pin);
      // The table tile: id, k1, k2, val, name, buckets (16 entries), next.
      const ub4 n = c.planned, onb = n / 8 + 8, eb = c.entry_bits / 8;
      const ub8 sizes[7] = {8ull * n,       8ull * n + onb,           8ull * n + onb,
                            8ull * n + onb, ub8{kNameSlot} * n + onb, 64,
                            ub8{eb} * n + 8};
      const ub4 widths[7] = {64, 64, 64, 64, 8 * kNameSlot, c.entry_bits, c.entry_bits};
      ub8 total = 0;
      for (ub8 s : sizes) total += s;
      vxlmqxra2_t *dw = nullptr, *dr = nullptr;
      ASSERT_EQ(vxlmqxra2_dmem_write_create(&dw, m, n, 7, 2, total, mem.alloc), RT_OK);
      ASSERT_EQ(vxlmqxra2_dmem_read_create(&dr, m, n, 7, 2, total, mem.alloc), RT_OK);
      for (vxlmqxra2_t *x : {dw, dr})
        for (ub4 col = 0; col < 7; col++)
          vxlmqxra2_setup_column(x, col + 1, widths[col], sizes[col], TRUE,
                                 col >= 1 && col <= 4 ? TRUE : FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                                 VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_ext_setup_sharing(dr, dw);
      ASSERT_EQ(vxlmqxrm2_add_dmem_write_ra(m, dw, mem.alloc), RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_dmem_read_ra(m, dr, mem.alloc), RT_OK);
      vxlmqxra2_t *w = nullptr;
      ub8 wtotal = 0;
      for (const ColSpec &s : outcols) wtotal += wrtest::TileBytes(s, c.out_rows);
      ASSERT_EQ(vxlmqxra2_write_create(&w, m, c.out_rows, static_cast<ub2>(nout), 2, wtotal,
                                       mem.alloc, out, 0, 1024),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
      ASSERT_EQ(
          vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
          RT_OK);
      wrtest::SetUpColumns(w, outcols, c.out_rows, false);

      // Plan columns: the build relation's (relid kBuildOid), the table's (relid 1), the
      // probe relation's.
      // Their plan encodings: 8-byte integers (id without NULLs) and the padded name.
      vxloqc_inum_enc_t ienc[2] = {{{VXLOQC_ENC_TYPE_INTEGER, FALSE, FALSE}, 8, TRUE},
                                   {{VXLOQC_ENC_TYPE_INTEGER, FALSE, TRUE}, 8, TRUE}};
      vxloqc_pvar_enc_t nenc{{VXLOQC_ENC_TYPE_PVARLEN, FALSE, TRUE}, kNameMax, 2, 45};
      vxloqc_col_t bcol[5]{}, tcol[7]{}, pcol[5]{};
      for (ub4 i = 0; i < 7; i++) {
        tcol[i].type_vxloqc_col_t = 1;
        tcol[i].relid_vxloqc_col_t = 1;
        tcol[i].colid_vxloqc_col_t = static_cast<ub2>(i + 1);
        tcol[i].width_vxloqc_col_t = widths[i];
        tcol[i].nullable_vxloqc_col_t = i >= 1 && i <= 4;
        if (i < 5)
          tcol[i].enc_vxloqc_col_t = i == 4   ? &nenc.base_vxloqc_pvar_enc_t
                                     : i == 0 ? &ienc[0].base_vxloqc_inum_enc_t
                                              : &ienc[1].base_vxloqc_inum_enc_t;
        if (i < 5) {
          bcol[i] = tcol[i];
          bcol[i].relid_vxloqc_col_t = build_oid_;
          pcol[i] = tcol[i];
          pcol[i].relid_vxloqc_col_t = probe_oid_;
        }
      }
      // Build record.
      vxloqc_colref_t bkeys[2]{};
      bkeys[0].ref_vxloqc_colref_t = &bcol[1];
      bkeys[1].ref_vxloqc_colref_t = &bcol[2];
      vxloqc_proj_obj_t bproj[5]{};
      for (ub4 i = 0; i < 5; i++) bproj[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &bcol[i];
      vxloqc_relcol_t first{};
      first.col_vxloqc_relcol_t = bcol[0];
      vxloqc_relcol_t *bold[1] = {&first};
      vxloqc_intrel_t tablerel{};
      tablerel.rainfo_vxloqc_intrel_t.op_tile_rows_vxloqc_rainfo_t = n;
      tablerel.rainfo_vxloqc_intrel_t.ip_tile_rows_vxloqc_rainfo_t = kTileRows;
      vxloqc_jbuild_t jb{};
      vxloqc_jprobe_t jp{};
      vxloqc_phyopt_t *order[2] = {&jb.base_vxloqc_jbuild_t, &jp.base_vxloqc_jprobe_t};
      vxloqc_task_t task{};
      task.opt_count_vxloqc_task_t = 2;
      task.execordr_optlist_vxloqc_task_t = order;
      task.info_vxloqc_task_t.ip_gran_vxloqc_taskinfo_t = VXLOQC_IP_GRAN_PART;
      jb.base_vxloqc_jbuild_t.nop_vxloqc_phyopt_t = 1;
      jb.base_vxloqc_jbuild_t.op_vxloqc_phyopt_t = &tablerel;
      jb.base_vxloqc_jbuild_t.old_nip_vxloqc_phyopt_t = 1;
      jb.base_vxloqc_jbuild_t.old_ip_vxloqc_phyopt_t = bold;
      jb.base_vxloqc_jbuild_t.tsk_vxloqc_phyopt_t = &task;
      jp.base_vxloqc_jprobe_t.nop_vxloqc_phyopt_t = 1;
      jp.base_vxloqc_jprobe_t.tsk_vxloqc_phyopt_t = &task;
      jp.base_vxloqc_jprobe_t.op_vxloqc_phyopt_t = &tablerel;
      vxloqc_jbuild_ht_t &ht = jb.htout_vxloqc_jbuild_t;
      ht.htcol_vxloqc_jbuild_ht_t[0] = tcol[5];
      ht.htcol_vxloqc_jbuild_ht_t[1] = tcol[6];
      ht.kcount_vxloqc_jbuild_ht_t = static_cast<ub2>(c.nkeys);
      ht.kcol_vxloqc_jbuild_ht_t = bkeys;
      ht.projcount_vxloqc_jbuild_ht_t = 5;
      ht.projcol_vxloqc_jbuild_ht_t = bproj;
      jb.ht_rcrc32params_vxloqc_jbuild_t = {0, 4, 16};
      // Probe record.
      jp.ht_rcrc32params_vxloqc_jprobe_t = {0, 4, 16};
      vxloqc_jkey_obj_t pairs[2]{};
      for (ub4 k = 0; k < 2; k++) {
        pairs[k].key_vxloqc_jkey_obj_t[0].ref_vxloqc_colref_t = &tcol[1 + k];
        pairs[k].key_vxloqc_jkey_obj_t[1].ref_vxloqc_colref_t = &pcol[1 + k];
      }
      ub4 opts[2] = {c.opt1, c.opt2};
      jp.keycount_vxloqc_jprobe_t = static_cast<ub2>(c.nkeys);
      jp.keypair_vxloqc_jprobe_t = pairs;
      jp.keycmp_optyp_vxloqc_jprobe_t = opts;
      std::vector<vxloqc_proj_obj_t> pproj(nout);
      for (ub4 i = 0; i < nout; i++)
        pproj[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t =
            c.proj[i].first == 0 ? &tcol[c.proj[i].second - 1] : &pcol[c.proj[i].second - 1];
      jp.projcount_vxloqc_jprobe_t = static_cast<ub2>(nout);
      jp.projcol_vxloqc_jprobe_t = pproj.data();
      vxloqc_relcol_t htin[3]{};
      htin[0].col_vxloqc_relcol_t = tcol[5];
      htin[1].col_vxloqc_relcol_t = tcol[6];
      htin[2].col_vxloqc_relcol_t = tcol[0];
      vxloqc_relcol_t *pold[3] = {&htin[0], &htin[1], &htin[2]};
      ub2 htidx[10] = {0, 1, 2, 2, 2, 2, 2, 2, 2, 2};
      jp.base_vxloqc_jprobe_t.old_nip_vxloqc_phyopt_t = 3;
      jp.base_vxloqc_jprobe_t.old_ip_vxloqc_phyopt_t = pold;
      jp.nhtcols_vxloqc_jprobe_t = 10;
      jp.htcol_idx_vxloqc_jprobe_t = htidx;
      jp.is_outerjoin_vxloqc_jprobe_t = c.outer != 0;
      jp.outerjoin_type_vxloqc_jprobe_t = c.outer;
      jp.is_semijoin_vxloqc_jprobe_t = c.semi;
      jp.semijoin_buildrel_type_vxloqc_jprobe_t = c.semi_type;
      jp.semijoin_bitvec_sz_vxloqc_jprobe_t = 8;
      std::vector<sb2> rso = c.rso_map;
      jp.rightsemiouter_numprojcols_vxloqc_jprobe_t = static_cast<ub2>(rso.size());
      jp.rightsemiouter_projcols_vxloqc_jprobe_t = rso.empty() ? nullptr : rso.data();

      // Operator wiring.
      std::vector<ub1> bmem(vxlmqxop_ibc_build2_get_args_size() + 64, 0),
          pmem(vxlmqxop_ibc_probe2_get_args_size() + 64, 0);
      auto *ba = reinterpret_cast<vxlmqxop_args_t *>(bmem.data());
      auto *pa = reinterpret_cast<vxlmqxop_args_t *>(pmem.data());
      for (vxlmqxop_args_t *a : {ba, pa}) {
        a->allocator_vxlmqxop_args_t = mem.alloc;
        a->sc_alloc_vxlmqxop_args_t = mem.alloc;
      }
      const std::vector<vxlmqxop_args_in_col_t> in5 = {
          {1, 0, 64}, {2, 1, 64}, {3, 2, 64}, {4, 3, 64}, {5, 4, 8 * kNameSlot}};
      std::vector<vxlmqxop_args_in_col_t> in7 = in5;
      in7.push_back({6, 5, c.entry_bits});
      in7.push_back({7, 6, c.entry_bits});
      vxltest::OperatorRefs b_refs(ba, {{bra, in5}}, {{dw, 7}});
      vxltest::OperatorRefs p_refs(pa, {{dr, in7}, {pra, in5}}, {{w, nout}});

      void *bst = nullptr, *pst = nullptr;
      ASSERT_EQ(vxlmqxop_ibc_build2_create_args(ba, &jb.base_vxloqc_jbuild_t), 0);
      ASSERT_EQ(vxlmqxop_ibc_probe2_create_args(pa, &jp.base_vxloqc_jprobe_t), 0);
      ASSERT_EQ(vxlmqxop_ibc_build2_open(ba, &bst), 0);
      ASSERT_EQ(vxlmqxop_ibc_probe2_open(pa, &pst), 0);
      ASSERT_EQ(vxlmqxrm2_start(m), RT_OK);
      for (int pass = 0; pass < 100 && !vxlmqxrm2_get_data(m); pass++) {
        vxlmqxra2_write_config(dw);
        vxlmqxra2_write_config(w);
        *status |= vxlmqxop_ibc_build2_produce(ba, bst);
        *status |= vxlmqxop_ibc_probe2_produce(pa, pst);
        vxlmqxrm2_mark_done_data(m);
        vxlmqxrm2_trigger_write_publish(m, FALSE);
      }
      vxlmqxrm2_stop(m, TRUE);
      EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
      vxlmqxop_ibc_probe2_close(pa, pst);
      vxlmqxop_ibc_build2_close(ba, bst);
      vxlmqxra2_read_destroy(bra);
      vxlmqxra2_read_destroy(pra);
      vxlmqxra2_read_destroy(dr);
      vxlmqxra2_write_destroy(dw);
      vxlmqxra2_write_destroy(w);
      vxlmqxrm2_destroy(m);
    });
    std::vector<Row> got;
    On(1, [&] { got = wrtest::ReadBack(out, out_oid, outcols); });
    vxlmdlq_rel_destroy(out);
    for (Row &r : got)
      for (ub4 i = 0; i < nout && i < r.size(); i++)
        if (c.proj[i].second == kName) r[i] = SlotString(r[i]);
    return got;
  }

  // Loads the two sides, as `shape` makes them, under new ids.
  template <class Shape>
  void Reload(Shape &&shape) {
    shape(build_, probe_);
    build_oid_ = next_oid_++;
    probe_oid_ = next_oid_++;
    build_rel_ = Load(build_oid_, Packets(build_oid_, build_));
    probe_rel_ = Load(probe_oid_, Packets(probe_oid_, probe_));
    ASSERT_NE(build_rel_, nullptr);
    ASSERT_NE(probe_rel_, nullptr);
  }

  // Runs a case, which must end without error and write the nested-loop join's rows; returns
  // those rows.
  std::vector<Row> RunAsReference(const Case &c, ub4 out_oid);

  std::vector<Rec> build_, probe_;
  vxlmdl_rel *build_rel_ = nullptr, *probe_rel_ = nullptr;
  ub4 build_oid_ = 0, probe_oid_ = 0;
  static inline ub4 next_oid_ = 8750;
};

std::vector<Row> Sorted(std::vector<Row> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Inner and outer joins: the nested-loop reference, pair by pair.
std::vector<Row> Reference(const Case &c, const std::vector<Rec> &build,
                           const std::vector<Rec> &probe) {
  std::vector<Row> out;
  for (const Rec &p : probe) {
    bool any = false;
    for (const Rec &b : build)
      if (PartOf(b) == PartOf(p) && Joins(b, p, c)) {
        any = true;
        out.push_back(Project(c, &b, &p));
      }
    if (!any && c.outer == 1) out.push_back(Project(c, nullptr, &p));
  }
  return out;
}

std::vector<Row> JoinProbeTest::RunAsReference(const Case &c, ub4 out_oid) {
  ub4 status = 0;
  const std::vector<Row> got = Run(c, out_oid, &status);
  EXPECT_EQ(status & VXLMQXOP_STATUS_ERROR, 0u);
  std::vector<Row> want = Reference(c, build_, probe_);
  EXPECT_EQ(Sorted(got), Sorted(want));
  return want;
}

TEST_F(JoinProbeTest, InnerAndOuterJoinsEqualTheNestedLoopJoin) {
  Case cases[6];
  cases[0].name = "inner, one key";
  cases[1].name = "inner, two keys NSEQ on the second";
  cases[1].nkeys = 2;
  cases[1].opt2 = VXLOQC_OPT_TYPE_NSEQ;
  cases[2].name = "inner, build partitions beyond the table tile";
  cases[2].planned = 40;
  cases[3].name = "outer type 1: unmatched probe rows once with NULL build columns";
  cases[3].outer = 1;
  cases[3].planned = 40;
  cases[4].name = "outer type 2: rows as inner";
  cases[4].outer = 2;
  cases[5].name = "output tiles of 7 rows, filled and committed many times a tile";
  cases[5].out_rows = 7;
  ub4 oid = 8710;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GT(RunAsReference(c, oid++).size(), 100u);
  }
}

// Integer keys of a small range per partition join through the directly indexed table, keys
// spread wide through the hash table, alike: negative keys, probe keys beyond the build's
// range, NULL probe keys, duplicate and unique build keys, inner and outer type 2, a single
// NSEQ key, and build columns alone in the output.
TEST_F(JoinProbeTest, SmallAndWideKeyRangesEqualTheNestedLoopJoin) {
  auto add = [](std::vector<Rec> &side, ub8 mult, ub8 offset) {
    for (Rec &r : side)
      if (r.k1) r.k1 = *r.k1 * mult + offset;  // two's complement: offset ~0 - 39 is -40
  };
  struct Shape {
    const char *name;
    ub8 mult, offset;
    bool unique;
  } shapes[] = {{"negative keys, duplicates", 1, ~ub8{0} - 39, false},
                {"unique build keys around 0", 1, ~ub8{0} - 99, true},
                {"keys too far apart for the direct table", 1000003, 5, false}};
  ub4 oid = 8790;
  for (const Shape &sh : shapes) {
    SCOPED_TRACE(sh.name);
    Reload([&](std::vector<Rec> &b, std::vector<Rec> &p) {
      b = MakeSide(900, 17, 60, false);
      p = MakeSide(700, 29, 70, true);
      if (sh.unique) {
        b.resize(200);
        for (Rec &r : b) r.k1 = r.id;  // 0 .. 199, once each
        for (Rec &r : p)
          if (r.k1) r.k1 = *r.k1 * 3;  // 0 .. 207: some beyond the build's keys
      }
      add(b, sh.mult, sh.offset);
      add(p, sh.mult, sh.offset);
    });
    // NSEQ with NULL probe keys takes the step-by-step walk, which hashes the probe tiles
    // the direct table's partition loaded without hashes.
    // The last variant projects build columns alone.
    for (ub4 variant = 0; variant < 4; variant++) {
      Case c;
      c.name = sh.name;
      c.planned = 400;  // every partition in the main table
      c.outer = variant == 1 ? 2 : 0;
      c.opt1 = variant == 2 ? VXLOQC_OPT_TYPE_NSEQ : VXLOQC_OPT_TYPE_EQ;
      if (variant == 3) c.proj = {{0, 4}, {0, 1}};
      EXPECT_GT(RunAsReference(c, oid++).size(), 100u);
    }
  }
}

// The padded string column kept in the table and projected from the build side (and from the
// probe side): NULLs, empty strings and strings filling the slot come out as they went in, over
// each entry width of the main table, the overflow table, and the NULL build columns of an
// outer join.
TEST_F(JoinProbeTest, PaddedStringsAreProjectedFromEitherSide) {
  Case cases[5];
  for (Case &c : cases) c.proj = {{1, 1}, {0, kName}, {1, kName}, {0, 1}};
  cases[0].name = "entries of 1 byte";
  cases[0].entry_bits = 8;
  cases[1].name = "entries of 2 bytes";
  cases[2].name = "entries of 4 bytes";
  cases[2].entry_bits = 32;
  cases[3].name = "build partitions beyond the table tile: the overflow copies";
  cases[3].planned = 40;
  cases[4].name = "outer type 1 over the overflow: NULL names for probe rows without a partner";
  cases[4].outer = 1;
  cases[4].planned = 40;
  cases[4].out_rows = 7;
  ub4 oid = 8740;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Row> want = RunAsReference(c, oid++);
    // The build names the reference expects hold every kind of value.
    ub4 nulls = 0, empty = 0, full = 0;
    for (const Row &r : want) {
      nulls += !r[1].has_value();
      empty += r[1].has_value() && r[1]->empty();
      full += r[1].has_value() && r[1]->size() == kNameMax;
    }
    EXPECT_GT(nulls, 10u);
    EXPECT_GT(empty, 10u);
    EXPECT_GT(full, 10u);
  }
}

TEST_F(JoinProbeTest, SemiJoinsEmitEachRowOnce) {
  // Build type 0 with two keys: a build row joins once per partition, and only when it agrees
  // on both keys (rows agreeing on the last key alone stay out).
  {
    Case c;
    c.name = "semi, build type 0, two keys";
    c.nkeys = 2;
    c.semi = 1;
    c.semi_type = 0;
    c.planned = 40;
    c.proj = {{0, 1}};
    ub4 status = 0;
    const std::vector<Row> got = Run(c, 8720, &status);
    EXPECT_EQ(status & VXLMQXOP_STATUS_ERROR, 0u);
    std::vector<Row> want;
    for (const Rec &b : build_) {
      bool any = false;
      for (const Rec &p : probe_) any = any || (PartOf(b) == PartOf(p) && Joins(b, p, c));
      if (any) want.push_back(Project(c, &b, nullptr));
    }
    EXPECT_GT(want.size(), 50u);
    EXPECT_EQ(Sorted(got), Sorted(want));
  }
  // Build type 1: a probe row stops at its first partner.
  {
    const Case c{.name = "semi, build type 1", .semi = 1, .semi_type = 1, .proj = {{1, 1}, {1, 4}}};
    ub4 status = 0;
    const std::vector<Row> got = Run(c, 8721, &status);
    EXPECT_EQ(status & VXLMQXOP_STATUS_ERROR, 0u);
    std::vector<Row> want;
    for (const Rec &p : probe_) {
      bool any = false;
      for (const Rec &b : build_) any = any || (PartOf(b) == PartOf(p) && Joins(b, p, c));
      if (any) want.push_back(Project(c, nullptr, &p));
    }
    EXPECT_EQ(Sorted(got), Sorted(want));
  }
}

TEST_F(JoinProbeTest, RightSemiOuterAddsTheProbeRowsWithoutAPartner) {
  Case c;
  c.name = "right semi outer";
  c.semi = 2;
  c.semi_type = 0;
  c.planned = 40;
  c.proj = {{0, 1}, {1, 1}};
  c.rso_map = {-1, 1};
  ub4 status = 0;
  const std::vector<Row> got = Run(c, 8730, &status);
  EXPECT_EQ(status & VXLMQXOP_STATUS_ERROR, 0u);
  std::multiset<ub8> build_ids, lonely_probe;
  for (const Row &r : got) {
    ASSERT_EQ(r.size(), 2u);
    ASSERT_TRUE(r[1].has_value());
    ub8 pid = 0;
    memcpy(&pid, r[1]->data(), 8);
    if (r[0]) {
      ub8 bid = 0;
      memcpy(&bid, r[0]->data(), 8);
      build_ids.insert(bid);
      EXPECT_TRUE(Joins(build_[bid], probe_[pid], c)) << "build " << bid << " probe " << pid;
    } else {
      lonely_probe.insert(pid);
    }
  }
  std::multiset<ub8> want_build, want_lonely;
  for (const Rec &b : build_) {
    bool any = false;
    for (const Rec &p : probe_) any = any || (PartOf(b) == PartOf(p) && Joins(b, p, c));
    if (any) want_build.insert(b.id);
  }
  for (const Rec &p : probe_) {
    bool any = false;
    for (const Rec &b : build_) any = any || (PartOf(b) == PartOf(p) && Joins(b, p, c));
    if (!any) want_lonely.insert(p.id);
  }
  EXPECT_EQ(build_ids, want_build);
  EXPECT_EQ(lonely_probe, want_lonely);
}

// Any join kind of the operator, by the nested loop: semi joins of build type 0 and right semi
// outer joins list each build row with a partner once (their projections of the build side
// alone), right semi outer adds each probe row without a partner through its map, a semi join
// of build type 1 lists each probe row with a partner once (its projection of the probe side
// alone).
std::vector<Row> ReferenceOfKind(const Case &c, const std::vector<Rec> &build,
                                 const std::vector<Rec> &probe) {
  auto partner = [&](const Rec &b, const Rec &p) {
    return PartOf(b) == PartOf(p) && Joins(b, p, c);
  };
  std::vector<Row> out;
  if (c.semi == 0) return Reference(c, build, probe);
  if (c.semi == 1 && c.semi_type == 1) {
    for (const Rec &p : probe)
      if (std::any_of(build.begin(), build.end(), [&](const Rec &b) { return partner(b, p); }))
        out.push_back(Project(c, nullptr, &p));
    return out;
  }
  for (const Rec &b : build)
    if (std::any_of(probe.begin(), probe.end(), [&](const Rec &p) { return partner(b, p); }))
      out.push_back(Project(c, &b, nullptr));
  if (c.semi == 2)
    for (const Rec &p : probe)
      if (std::none_of(build.begin(), build.end(), [&](const Rec &b) { return partner(b, p); })) {
        Row row;
        for (const sb2 col : c.rso_map)
          row.push_back(col < 0 ? std::nullopt : CellOf(p, static_cast<ub2>(col)));
        out.push_back(row);
      }
  return out;
}

// Build partitions without rows join as the empty set: inner, outer type 2 and semi joins give
// nothing for them, outer type 1 and right semi outer give each of their probe rows once as a
// row without a partner. The build side has rows in partitions 1 and 2 only (so the first
// partition the core takes has none, before the core has seen any build encoding, and the last
// has none after it has), or none at all.
TEST_F(JoinProbeTest, EmptyBuildPartitionsJoinAsTheEmptySet) {
  std::vector<Case> cases(8);
  cases[0].name = "inner";
  cases[1].name = "inner, non-empty partitions beyond the table tile";
  cases[1].planned = 40;
  cases[2].name = "outer type 1";
  cases[2].outer = 1;
  cases[3].name = "outer type 1, non-empty partitions beyond the table tile, small output tiles";
  cases[3].outer = 1;
  cases[3].planned = 40;
  cases[3].out_rows = 7;
  cases[4].name = "outer type 2";
  cases[4].outer = 2;
  cases[5].name = "semi join, build type 0";
  cases[5].semi = 1;
  cases[5].proj = {{0, 1}, {0, 4}};
  cases[6].name = "semi join, build type 1";
  cases[6].semi = 1;
  cases[6].semi_type = 1;
  cases[6].proj = {{1, 1}, {1, 4}};
  cases[7].name = "right semi outer";
  cases[7].semi = 2;
  cases[7].proj = {{0, 1}, {0, 4}};
  cases[7].rso_map = {-1, 1};
  struct Shape {
    const char *name;
    bool wholly_empty;
  } shapes[] = {{"partitions 0 and 3 empty", false}, {"every partition empty", true}};
  ub4 oid = 8800;
  for (const Shape &sh : shapes) {
    SCOPED_TRACE(sh.name);
    Reload([&](std::vector<Rec> &b, std::vector<Rec> &p) {
      b = MakeSide(900, 17, 60, false);
      p = MakeSide(700, 29, 70, true);
      std::erase_if(
          b, [&](const Rec &r) { return sh.wholly_empty || (PartOf(r) != 1 && PartOf(r) != 2); });
    });
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      ub4 status = 0;
      const std::vector<Row> got = Run(c, oid++, &status);
      EXPECT_EQ(status & VXLMQXOP_STATUS_ERROR, 0u);
      const std::vector<Row> want = ReferenceOfKind(c, build_, probe_);
      EXPECT_EQ(Sorted(got), Sorted(want));
      // The probe rows of the empty partitions are among those an outer join keeps.
      if (c.outer == 1 || c.semi == 2) {
        ub4 empty_part_probe = 0;
        for (const Rec &p : probe_) empty_part_probe += PartOf(p) == 0 || PartOf(p) == 3;
        EXPECT_GT(want.size(), empty_part_probe);
      } else if (sh.wholly_empty) {
        EXPECT_TRUE(want.empty());
      } else {
        EXPECT_GT(want.size(), 20u);
      }
    }
  }
}

// The probe's INFO lines (component QEXEC) as it takes its plan: the radix bits and the buckets
// they address, and each key's comparison; and, as it runs, one at each partition or encoding
// boundary of its probe input, not one a tile.
TEST_F(JoinProbeTest, InfoLinesTellTheTableKeysAndBoundaries) {
  Reload([](std::vector<Rec> &b, std::vector<Rec> &p) {
    b = MakeSide(900, 17, 60, false);
    p = MakeSide(3000, 29, 70, true);  // about 12 tiles a partition
  });
  Case c;
  c.name = "two keys, NSEQ on the second";
  c.nkeys = 2;
  c.opt2 = VXLOQC_OPT_TYPE_NSEQ;
  std::string text;
  {
    vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_NOTE);
    EXPECT_GT(RunAsReference(c, 8830).size(), 100u);
    text = log.Text();
  }
  const std::string prefix = "[Note] [QO-011071] [Qexec] ";  // INFO, component QEXEC
  EXPECT_EQ(vxltest::Occurrences(text, prefix + "[DEBUG] radix-bits=4, bucket-size=16\n"), 1u)
      << text;
  // The key lines end in a line break of their own, before the log's.
  EXPECT_EQ(vxltest::Occurrences(text, prefix + "JPROBE KEY-0-OPTYP = VXLOQC_OPT_TYPE_EQ\n\n"), 1u);
  EXPECT_EQ(vxltest::Occurrences(text, prefix + "JPROBE KEY-1-OPTYP = VXLOQC_OPT_TYPE_NSEQ\n\n"),
            1u);
  const size_t boundaries = vxltest::Occurrences(
      text,
      prefix + "IBC Probe: partition/encoding boundary, flushing current table and outputs\n");
  EXPECT_GE(boundaries, kParts);
  EXPECT_LE(boundaries, 2 * kParts + 1);
}

}  // namespace

namespace {

// Plan values the probe would use as positions, widths or bucket indexes are refused when it
// takes its plan record.
TEST_F(JoinProbeTest, PlanRecordsThatWouldIndexOutsideTheTableAreRefused) {
  struct Refusal {
    const char *what;
    ub4 radix_bits = 4;
    ub2 bucket_colid = 5;
    ub4 next_width = 16;
    ub4 nkeys = 1;
    ub2 nhtcols = 10;
    ub4 opt = VXLOQC_OPT_TYPE_EQ;
    ub1 semi = 0;
    ub2 rso_len = 0;
    ub4 gran = VXLOQC_IP_GRAN_PART;
    bool accepted = false;
  };
  std::vector<Refusal> cases(11);
  cases[0].what = "accepted as it is";
  cases[0].accepted = true;
  cases[1].what = "radix bits beyond the bucket count";
  cases[1].radix_bits = 5;
  cases[2].what = "hash-table column id 0";
  cases[2].bucket_colid = 0;
  cases[3].what = "entry width 3 bytes";
  cases[3].next_width = 24;
  cases[4].what = "no keys and no entry 9 in the hash-table list";
  cases[4].nkeys = 0;
  cases[4].nhtcols = 2;
  cases[5].what = "a key comparison other than EQ and NSEQ";
  cases[5].opt = 4;
  cases[6].what = "a right semi outer map shorter than the output";
  cases[6].semi = 2;
  cases[6].rso_len = 1;
  // Without keys the build rows of a semi join of build type 0 are claimed after the TRUE
  // compare.
  cases[7].what = "a semi join of build type 0 without keys is accepted";
  cases[7].nkeys = 0;
  cases[7].semi = 1;
  cases[7].accepted = true;
  cases[8].what = "a semi join of build type 0 with a key is accepted";
  cases[8].semi = 1;
  cases[8].accepted = true;
  // The build side comes as one partition's table at a time.
  cases[9].what = "a task reading by chunk windows";
  cases[9].gran = VXLOQC_IP_GRAN_CHUNK;
  cases[10].what = "a task reading the whole relation";
  cases[10].gran = VXLOQC_IP_GRAN_REL;
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    On(1, [&] {
      TaskMemory mem;
      vxloqc_col_t t[6]{}, p{};
      for (ub4 i = 0; i < 6; i++) {
        t[i].type_vxloqc_col_t = 1;
        t[i].relid_vxloqc_col_t = 1;
        t[i].colid_vxloqc_col_t = static_cast<ub2>(i + 1);
        t[i].width_vxloqc_col_t = 64;
      }
      t[4].colid_vxloqc_col_t = c.bucket_colid;
      t[5].width_vxloqc_col_t = c.next_width;
      p = t[1];
      p.relid_vxloqc_col_t = 2;
      vxloqc_relcol_t in[3]{};
      in[0].col_vxloqc_relcol_t = t[4];
      in[1].col_vxloqc_relcol_t = t[5];
      in[2].col_vxloqc_relcol_t = t[0];
      vxloqc_relcol_t *old_ip[3] = {&in[0], &in[1], &in[2]};
      ub2 htidx[10] = {0, 1, 2, 2, 2, 2, 2, 2, 2, 2};
      vxloqc_jkey_obj_t pair{};
      pair.key_vxloqc_jkey_obj_t[0].ref_vxloqc_colref_t = &t[1];
      pair.key_vxloqc_jkey_obj_t[1].ref_vxloqc_colref_t = &p;
      ub4 opts[1] = {c.opt};
      vxloqc_proj_obj_t proj[2]{};
      proj[0].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &t[0];
      proj[1].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &p;
      sb2 rso[2] = {-1, 2};
      vxloqc_task_t task{};
      task.info_vxloqc_task_t.ip_gran_vxloqc_taskinfo_t = c.gran;
      vxloqc_jprobe_t jp{};
      jp.base_vxloqc_jprobe_t.tsk_vxloqc_phyopt_t = &task;
      jp.base_vxloqc_jprobe_t.old_nip_vxloqc_phyopt_t = 3;
      jp.base_vxloqc_jprobe_t.old_ip_vxloqc_phyopt_t = old_ip;
      jp.ht_rcrc32params_vxloqc_jprobe_t = {0, c.radix_bits, 16};
      jp.keycount_vxloqc_jprobe_t = static_cast<ub2>(c.nkeys);
      jp.keypair_vxloqc_jprobe_t = &pair;
      jp.keycmp_optyp_vxloqc_jprobe_t = opts;
      jp.projcount_vxloqc_jprobe_t = 2;
      jp.projcol_vxloqc_jprobe_t = proj;
      jp.nhtcols_vxloqc_jprobe_t = c.nhtcols;
      jp.htcol_idx_vxloqc_jprobe_t = htidx;
      jp.is_semijoin_vxloqc_jprobe_t = c.semi;
      jp.rightsemiouter_numprojcols_vxloqc_jprobe_t = c.rso_len;
      jp.rightsemiouter_projcols_vxloqc_jprobe_t = rso;
      std::vector<ub1> amem(vxlmqxop_ibc_probe2_get_args_size() + 64, 0);
      auto *args = reinterpret_cast<vxlmqxop_args_t *>(amem.data());
      args->allocator_vxlmqxop_args_t = mem.alloc;
      const ub1 rc = vxlmqxop_ibc_probe2_create_args(args, &jp.base_vxloqc_jprobe_t);
      if (c.accepted)
        EXPECT_EQ(rc, 0);
      else
        EXPECT_NE(rc, 0);
    });
  }
}

}  // namespace

}  // namespace qexec_join_probe_test

// The hash group-by operator driven by the task loop in-process: a loaded table read in tiles,
// grouped into a table output (occupied buckets only, through the writer's bit-vector gather)
// and a spill output, both read back. Every run is checked against a reference grouping
// written here: the table's groups plus a second grouping of the spilled rows equal the
// reference over all rows. Keys group as the kernels decide: every NaN is one group, +0.0 and
// -0.0 one group, NULL keys one group; a count is never NULL.
#include "qexec/ops/group_by.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "support/log_capture.h"
#include "task_run.h"
#include "write_rows.h"

namespace qexec_group_by_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;
using wrtest::Row;

constexpr ub4 kVb = 16384;
constexpr ub4 kCols = 4;  // 1 g (sb8, NULLs), 2 v (sb8, NULLs), 3 f (double, NULLs), 4 h (sb8)

ub8 FixedBytes(ub4 n) {
  return n * 8ull + (n + 7) / 8 + 8;
}
ub8 ColBytes(ub4 width, ub4 n) {
  return static_cast<ub8>(n) * width + (n + 7) / 8 + 8;
}

// How the key columns g and h are coded. The logical key is the same sb8 in every kind:
// DSB8 holds it as is; DSB16 holds g >> 1 in its low half and g & 1 in its high half, so keys
// differing only in the high half must stay apart; DICT_2_0 holds the code g + 1. The integer
// kinds narrower than kInteger (a signed 8-byte key) and the unsigned ones hold g's low bytes,
// read back sign- or zero-extended: a table's keys must fit their kind.
enum class KeyKind { kInteger, kDsb8, kDsb16, kDict, kSb1, kSb2, kSb4, kUb1, kUb2, kUb4, kUb8 };
ub4 KeyBytes(KeyKind k) {
  switch (k) {
    case KeyKind::kDsb16:
      return 16;
    case KeyKind::kDict:
    case KeyKind::kSb2:
    case KeyKind::kUb2:
      return 2;
    case KeyKind::kSb1:
    case KeyKind::kUb1:
      return 1;
    case KeyKind::kSb4:
    case KeyKind::kUb4:
      return 4;
    default:
      return 8;
  }
}
// Whether an integer key kind is signed.
bool IsSignedKey(KeyKind k) {
  return k == KeyKind::kInteger || k == KeyKind::kSb1 || k == KeyKind::kSb2 || k == KeyKind::kSb4;
}
bool IsKeyCol(ub4 col) {
  return col == 1 || col == 4;
}  // 1-based
// Bytes of column col (1-based) under kind k.
ub4 ColWidth(ub4 col, KeyKind k) {
  return IsKeyCol(col) ? KeyBytes(k) : 8;
}

std::string EncodeKey(sb8 g, KeyKind k) {
  std::string out(KeyBytes(k), '\0');
  switch (k) {
    case KeyKind::kDsb16: {
      const ub8 lo = static_cast<ub8>(g >> 1), hi = static_cast<ub8>(g & 1);
      memcpy(out.data(), &lo, 8);
      memcpy(out.data() + 8, &hi, 8);
      break;
    }
    case KeyKind::kDict: {
      const ub2 code = static_cast<ub2>(g + 1);
      memcpy(out.data(), &code, 2);
      break;
    }
    default:
      memcpy(out.data(), &g, KeyBytes(k));
      break;
  }
  return out;
}
std::optional<sb8> DecodeKey(const std::optional<std::string> &raw, KeyKind k) {
  if (!raw.has_value()) return std::nullopt;
  EXPECT_EQ(raw->size(), KeyBytes(k));
  if (raw->size() != KeyBytes(k)) return std::nullopt;
  switch (k) {
    case KeyKind::kDsb16: {
      ub8 lo, hi;
      memcpy(&lo, raw->data(), 8);
      memcpy(&hi, raw->data() + 8, 8);
      EXPECT_LE(hi, 1u) << "high half of a DSB16 key";
      return static_cast<sb8>((lo << 1) | (hi & 1));
    }
    case KeyKind::kDict: {
      ub2 code;
      memcpy(&code, raw->data(), 2);
      return static_cast<sb8>(code) - 1;
    }
    default: {
      const ub4 n = KeyBytes(k);
      ub8 v = 0;
      memcpy(&v, raw->data(), n);
      if (n < 8 && IsSignedKey(k)) {
        const ub8 sign = 1ull << (8 * n - 1);
        v = (v ^ sign) - sign;
      }
      return static_cast<sb8>(v);
    }
  }
}

// A fixed-width column of any width (the wire builder's form takes at most 8 bytes a value).
wire::Vec FixedBytesCol(wire::Bytes header, ub4 width, bool nullable,
                        const std::vector<std::optional<std::string>> &values, ub4 vb_size) {
  wire::Vec v;
  v.header = std::move(header);
  v.nprows = static_cast<ub4>(values.size());
  const ub4 per = nullable ? static_cast<ub4>(8ull * vb_size / (8 * width + 1)) : vb_size / width;
  for (size_t r = 0; r < values.size(); r++) {
    const ub4 i = static_cast<ub4>(r % per);
    if (i == 0) v.bufs.emplace_back(vb_size, 0);
    wire::Bytes &b = v.bufs.back();
    if (values[r].has_value()) {
      memcpy(b.data() + static_cast<size_t>(i) * width, values[r]->data(), width);
    } else {
      b[vb_size - 1 - i / 8] |= static_cast<ub1>(1u << (i % 8));
    }
  }
  return v;
}

ub8 Bits(double d) {
  ub8 u;
  memcpy(&u, &d, 8);
  return u;
}

struct TableRow {
  std::optional<sb8> g, v;
  std::optional<double> f;
  sb8 h = 0;
};
using Table = std::vector<TableRow>;

wire::Bytes Nullable(wire::Bytes h) {
  h[4] = 1;
  return h;
}
wire::Bytes EhDouble() {
  wire::Bytes b(16, 0);
  wire::Put<ub4>(&b, 0, VXLOTP_ETYPE_FLOATING);
  b[4] = 1;
  wire::Put<ub4>(&b, 8, 8);
  return b;
}

wire::Bytes KeyHeader(KeyKind k, bool nulls) {
  switch (k) {
    case KeyKind::kDsb8:
      return wire::EhDsb(8, -2, nulls);
    case KeyKind::kDsb16:
      return wire::EhDsb(16, -3, nulls);
    case KeyKind::kDict:
      return wire::EhDict(0x51, VXLOTPDT_DICTWT_2_0, true, nulls);
    default: {
      wire::Bytes h = wire::EhInteger(KeyBytes(k));
      h[12] = IsSignedKey(k) ? VXLOTP_INUM_SIGNED : VXLOTP_INUM_UNSIGNED;
      return nulls ? Nullable(h) : h;
    }
  }
}

// by_chunk: a chunk says its key and value columns have NULLs only when they do (else every
// chunk says so).
std::vector<wire::Bytes> Chunks(ub4 oid, const Table &t, ub4 chunk_rows, KeyKind kind,
                                bool by_chunk = false) {
  std::vector<wire::Bytes> out;
  for (ub4 c = 0; c * chunk_rows < t.size(); c++) {
    std::vector<std::optional<ub8>> g, v, f, h;
    for (ub4 r = c * chunk_rows; r < t.size() && r < (c + 1) * chunk_rows; r++) {
      const TableRow &x = t[r];
      g.push_back(x.g.has_value() ? std::optional<ub8>(static_cast<ub8>(*x.g)) : std::nullopt);
      v.push_back(x.v.has_value() ? std::optional<ub8>(static_cast<ub8>(*x.v)) : std::nullopt);
      f.push_back(x.f.has_value() ? std::optional<ub8>(Bits(*x.f)) : std::nullopt);
      h.push_back(static_cast<ub8>(x.h));
    }
    auto key_col = [&](const std::vector<std::optional<ub8>> &vals, bool nullable) {
      if (kind == KeyKind::kInteger)
        return wire::Fixed(KeyHeader(kind, nullable), 8, nullable, vals, kVb);
      std::vector<std::optional<std::string>> raw;
      for (const auto &x : vals)
        raw.push_back(x.has_value()
                          ? std::optional<std::string>(EncodeKey(static_cast<sb8>(*x), kind))
                          : std::nullopt);
      return FixedBytesCol(KeyHeader(kind, nullable), KeyBytes(kind), nullable, raw, kVb);
    };
    const auto has_nulls = [&](const std::vector<std::optional<ub8>> &vals) {
      return !by_chunk || std::any_of(vals.begin(), vals.end(), [](auto &x) { return !x; });
    };
    const bool gn = has_nulls(g), vn = has_nulls(v);
    const wire::Bytes vh = vn ? Nullable(wire::EhInteger(8)) : wire::EhInteger(8);
    out.push_back(
        wire::Rel(oid, 0,
                  wire::NetworkChunk(c,
                                     {key_col(g, gn), wire::Fixed(vh, 8, vn, v, kVb),
                                      wire::Fixed(EhDouble(), 8, true, f, kVb), key_col(h, false)},
                                     kVb)));
  }
  return out;
}

// ---- The reference ----

// A key cell as the kernels group it: NULL, an integer, or a double with every NaN one value
// and -0.0 equal to +0.0.
using Cell = std::optional<std::string>;
Cell IntCell(std::optional<sb8> v) {
  return v.has_value() ? Cell(std::string(reinterpret_cast<const char *>(&*v), 8)) : std::nullopt;
}
Cell DoubleCell(std::optional<double> v) {
  if (!v.has_value()) return std::nullopt;
  double d = *v;
  if (std::isnan(d)) return Cell("NaN");
  if (d == 0.0) d = 0.0;
  return Cell(std::string(reinterpret_cast<const char *>(&d), 8));
}
// The same from 8 bytes read back (NULL stays NULL).
Cell CellOf(const Cell &raw, ub4 col) {
  if (!raw.has_value() || col != 3) return raw;
  double d;
  memcpy(&d, raw->data(), 8);
  return DoubleCell(d);
}

struct Aggs {
  std::optional<sb8> sum, mn, mx;
  sb8 count = 0, rows = 0;
  bool operator==(const Aggs &o) const {
    return sum == o.sum && mn == o.mn && mx == o.mx && count == o.count && rows == o.rows;
  }
};
std::ostream &operator<<(std::ostream &os, const Aggs &a) {
  auto p = [&](std::optional<sb8> v) {
    return v.has_value() ? std::to_string(*v) : std::string("NULL");
  };
  return os << "{sum " << p(a.sum) << " count " << a.count << " min " << p(a.mn) << " max "
            << p(a.mx) << " rows " << a.rows << "}";
}

void Fold(Aggs &a, std::optional<sb8> v) {
  a.rows++;
  if (!v.has_value()) return;
  a.count++;
  a.sum = static_cast<sb8>(static_cast<ub8>(a.sum.value_or(0)) + static_cast<ub8>(*v));
  a.mn = std::min(a.mn.value_or(*v), *v);
  a.mx = std::max(a.mx.value_or(*v), *v);
}
void Merge(Aggs &a, const Aggs &b) {
  a.rows += b.rows;
  a.count += b.count;
  if (b.sum.has_value())
    a.sum = static_cast<sb8>(static_cast<ub8>(a.sum.value_or(0)) + static_cast<ub8>(*b.sum));
  if (b.mn.has_value()) a.mn = std::min(a.mn.value_or(*b.mn), *b.mn);
  if (b.mx.has_value()) a.mx = std::max(a.mx.value_or(*b.mx), *b.mx);
}

using Groups = std::map<std::vector<Cell>, Aggs>;

Cell KeyCell(const TableRow &r, ub4 col) {
  switch (col) {
    case 1:
      return IntCell(r.g);
    case 3:
      return DoubleCell(r.f);
    case 4:
      return IntCell(r.h);
    default:
      return IntCell(r.v);
  }
}

Groups Reference(const Table &t, const std::vector<ub4> &keys) {
  Groups out;
  for (const TableRow &r : t) {
    std::vector<Cell> k;
    for (ub4 c : keys) k.push_back(KeyCell(r, c));
    Fold(out[k], r.v);
  }
  return out;
}

std::optional<sb8> Int(const Cell &c) {
  if (!c.has_value()) return std::nullopt;
  sb8 v;
  memcpy(&v, c->data(), 8);
  return v;
}

// ---- The plan ----

// The aggregates every plan runs, over v: SUM, COUNT, MIN, MAX, COUNT of strings (every row).
constexpr ub4 kAggs = 5;
const ub4 kAggOps[kAggs] = {VXLOQC_OPT_TYPE_SM, VXLOQC_OPT_TYPE_CO, VXLOQC_OPT_TYPE_MN,
                            VXLOQC_OPT_TYPE_MX, VXLOQC_OPT_TYPE_COSTR};

struct HaggPlan {
  // nullable: the plan says g and v may be NULL.
  HaggPlan(const std::vector<ub4> &keys, ub4 buckets, ub4 hash_fn,
           KeyKind key_kind = KeyKind::kInteger, bool nullable = true)
      : nkeys(keys.size()), kind(key_kind) {
    for (ub4 c = 0; c < kCols; c++) {
      const boolean nulls = static_cast<boolean>(c == 3 || (c < 2 && !nullable) ? FALSE : TRUE);
      if (c == 2) {
        real_enc[c] = {{VXLOQC_ENC_TYPE_FLOATING, FALSE, TRUE}, 8, TRUE};
        enc[c] = &real_enc[c].base_vxloqc_real_enc_t;
      } else if (IsKeyCol(c + 1) && (kind == KeyKind::kDsb8 || kind == KeyKind::kDsb16)) {
        dsb_enc[c] = {{VXLOQC_ENC_TYPE_DSB, FALSE, nulls},
                      KeyBytes(kind),
                      static_cast<sb1>(kind == KeyKind::kDsb8 ? -2 : -3)};
        enc[c] = &dsb_enc[c].base_vxloqc_dsb_enc_t;
      } else if (IsKeyCol(c + 1) && kind == KeyKind::kDict) {
        dict_enc[c] = {{VXLOQC_ENC_TYPE_GDICT, FALSE, nulls}, 0x51, VXLOTPDT_DICTWT_2_0};
        enc[c] = &dict_enc[c].base_vxloqc_dict_enc_t;
      } else if (IsKeyCol(c + 1) && kind != KeyKind::kInteger) {
        int_enc[c] = {{VXLOQC_ENC_TYPE_INTEGER, FALSE, nulls},
                      KeyBytes(kind),
                      static_cast<boolean>(IsSignedKey(kind) ? TRUE : FALSE)};
        enc[c] = &int_enc[c].base_vxloqc_inum_enc_t;
      } else {
        int_enc[c] = {{VXLOQC_ENC_TYPE_INTEGER, FALSE, nulls}, 8, TRUE};
        enc[c] = &int_enc[c].base_vxloqc_inum_enc_t;
      }
      vxloqc_col_t &col = in_cols[c].col_vxloqc_relcol_t;
      col.type_vxloqc_col_t = 1;
      col.colid_vxloqc_col_t = static_cast<ub2>(c + 1);
      col.width_vxloqc_col_t = static_cast<ub2>(8 * ColWidth(c + 1, kind));
      col.nullable_vxloqc_col_t = nulls ? 1 : 0;
      col.enc_vxloqc_col_t = enc[c];
      in_ptrs[c] = &in_cols[c];
      ref_cols[c] = col;
    }
    for (size_t k = 0; k < keys.size(); k++) {
      kcol[k].pcol_vxloqc_proj_obj_t.opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0,
                                                            enc[keys[k] - 1]};
      kcol[k].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &ref_cols[keys[k] - 1];
    }
    for (ub4 i = 0; i < kAggs; i++) {
      const bool counts = kAggOps[i] == VXLOQC_OPT_TYPE_CO || kAggOps[i] == VXLOQC_OPT_TYPE_COSTR;
      res_enc[i] = {
          {VXLOQC_ENC_TYPE_INTEGER, FALSE, static_cast<boolean>(counts ? FALSE : TRUE)}, 8, TRUE};
      node[i].opn_vxloqc_opt_t = {VXLOQC_OPN_TYPE_OPT, 0, &res_enc[i].base_vxloqc_inum_enc_t};
      node[i].type_vxloqc_opt_t = kAggOps[i];
      node[i].nargs_vxloqc_opt_t = 1;
      node[i].args_vxloqc_opt_t = &arg[i];
      arg_ref[i].opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, enc[1]};
      arg_ref[i].ref_vxloqc_colref_t = &ref_cols[1];
      arg[i] = &arg_ref[i].opn_vxloqc_colref_t;
      agg_expr[i] = &node[i].opn_vxloqc_opt_t;
      nodes[i] = &node[i];
    }
    hg.base_vxloqc_hagg_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_HAGG;
    hg.base_vxloqc_hagg_t.old_nip_vxloqc_phyopt_t = kCols;
    hg.base_vxloqc_hagg_t.old_ip_vxloqc_phyopt_t = in_ptrs;
    hg.nkeys_vxloqc_hagg_t = static_cast<ub2>(keys.size());
    hg.kcol_vxloqc_hagg_t = kcol;
    hg.naggs_vxloqc_hagg_t = kAggs;
    hg.optn_vxloqc_hagg_t = kAggs;
    hg.agg_expr_vxloqc_hagg_t = agg_expr;
    hg.opt_execordr_vxloqc_hagg_t = nodes;
    // Bucket bits from the top of the hash: bits 20 .. 35 of a 64-bit hash, 0 .. 15 of a
    // 32-bit one.
    hg.ht_rcrc32params_vxloqc_hagg_t = {hash_fn == VXLOQC_HASH_FN_TYPE_WYHASH64 ? 20u : 0u, 16,
                                        buckets};
    hg.hash_fn_vxloqc_hagg_t = hash_fn;
  }
  void SetInput(ub4 oid) {
    for (ub4 c = 0; c < kCols; c++) {
      in_cols[c].col_vxloqc_relcol_t.relid_vxloqc_col_t = oid;
      in_cols[c].relid_vxloqc_relcol_t = oid;
      ref_cols[c].relid_vxloqc_col_t = oid;
    }
  }
  size_t nkeys;
  KeyKind kind;
  vxloqc_inum_enc_t int_enc[kCols]{};
  vxloqc_dsb_enc_t dsb_enc[kCols]{};
  vxloqc_dict_enc_t dict_enc[kCols]{};
  vxloqc_real_enc_t real_enc[kCols]{};
  vxloqc_enc_t *enc[kCols]{};
  vxloqc_relcol_t in_cols[kCols]{};
  vxloqc_relcol_t *in_ptrs[kCols]{};
  vxloqc_col_t ref_cols[kCols]{};
  vxloqc_proj_obj_t kcol[kCols]{};
  // The first two aggregates alone: SUM(v) and COUNT(v).
  void SumAndCountOnly() {
    naggs = 2;
    hg.naggs_vxloqc_hagg_t = 2;
    hg.optn_vxloqc_hagg_t = 2;
  }
  ub4 naggs = kAggs;
  vxloqc_inum_enc_t res_enc[kAggs]{};
  vxloqc_opt_t node[kAggs]{};
  vxloqc_opt_t *nodes[kAggs]{};
  vxloqc_opn_t *agg_expr[kAggs]{};
  vxloqc_opn_t *arg[kAggs]{};
  vxloqc_colref_t arg_ref[kAggs]{};
  vxloqc_hagg_t hg{};
};

struct Geometry {
  ub4 tile_rows = 256;   // input tile
  ub4 ht_rows = 0;       // table tile (0: the bucket count)
  ub4 spill_rows = 128;  // spill tile
  ub4 chunk_rows = 1000;
  bool gather = true;     // the table writer keeps occupied buckets only
  ub8 in_tile_bytes = 0;  // 0: what the tile needs
  // Whole partitions are read, and the spill output is materialized a partition at a time and
  // handed back to the reader as one more unit: the group-by groups its own spilled rows.
  bool regroup_spill = false;
  // With regroup_spill: the spill relation is an overflow relation that the input's partition
  // tracker pair reads on into, as a query sets it up; its spilled partitions are drawn there.
  bool through_overflow = false;
  // A chunk's key and value columns say they have NULLs only when they do.
  bool nulls_by_chunk = false;
};

struct RunResult {
  ub4 status = VXLOQXQ_STATUS_OK;
  std::vector<Row> table, spill;
  std::vector<vxlmqxop_status_t> calls;  // every produce status, in order
  bool ran = false;
  ub4 overflow_parts = 0;  // partitions spilled into an overflow spill relation
};

std::vector<vxlmqxop_status_t> *g_calls = nullptr;
vxlmqxop_status_t RecordingProduce(vxlmqxop_args_t *a, void *st) {
  const vxlmqxop_status_t s = vxlmqxop_gby_produce(a, st);
  if (g_calls != nullptr) g_calls->push_back(s);
  return s;
}

class GroupByTest : public AccessorNodeTest {
 protected:
  RunResult Run(const Table &table, HaggPlan &plan, const Geometry &geo) {
    RunResult r;
    const ub4 in_oid = next_oid_++;
    const ub4 ht_oid = 20000 + in_oid, sp_oid = 40000 + in_oid;
    plan.SetInput(in_oid);
    vxlmdl_rel *in = nullptr;
    if (!table.empty()) {
      in = Load(in_oid, Chunks(in_oid, table, geo.chunk_rows, plan.kind, geo.nulls_by_chunk));
      if (in == nullptr) {
        ADD_FAILURE() << "load";
        return r;
      }
    } else {
      EXPECT_EQ(vxlmdlq_rel_create(&in, in_oid, kCols, nullptr, INTERMEDIATE_VXLODL_POOL),
                OK_VXLOCOT_RET);
    }
    const ub4 nk = static_cast<ub4>(plan.nkeys), nht = nk + plan.naggs;
    vxlmdl_rel *ht = nullptr, *sp = nullptr;
    EXPECT_EQ(vxlmdlq_rel_create(&ht, ht_oid, nht, nullptr, INTERMEDIATE_VXLODL_POOL),
              OK_VXLOCOT_RET);
    EXPECT_EQ(
        vxlmdlq_rel_create(&sp, sp_oid, kCols, nullptr,
                           geo.through_overflow ? OVERFLOW_VXLODL_POOL : INTERMEDIATE_VXLODL_POOL),
        OK_VXLOCOT_RET);
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    vxlmqxop_t recording = vxlmqxop_groupby2;
    recording.produce_vxlmqxop_t = RecordingProduce;
    g_calls = &r.calls;
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(
          vxlmqxqt_create_empty(&t, 2, geo.regroup_spill ? VXLMQXRM2_COR_PART : VXLMQXRM2_COR_CNKV,
                                mem.area, TaskMemory::kScratch, &status),
          RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      plan.hg.overflow_vxloqc_hagg_t = geo.regroup_spill ? 1 : 0;
      vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, &recording, &plan.hg.base_vxloqc_hagg_t);
      ASSERT_NE(inst, nullptr);
      vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
      Input input(in, kCols);
      vxlmdlq_tkm_t *of_tkm = nullptr;
      vxlmdlq_ptk_t *ptk = input.ptk;
      if (geo.through_overflow) {
        ASSERT_EQ(vxlmdlq_meta_create_tkm(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(sp)),
                                          &of_tkm, 1, 0, input.schema),
                  VXLMDLQOK);
        ASSERT_EQ(vxlmdlq_tkm_create_overflow_ptk2(input.tkm, &ptk), VXLMDLQOK);
        ASSERT_EQ(vxlmdlq_tkm_link_overflow_ptk(of_tkm, reinterpret_cast<vxlmdlq_plat_ptk *>(ptk)),
                  VXLMDLQOK);
      }
      const ub4 n = geo.tile_rows;
      ub8 row_bytes = 0;
      for (ub4 c = 1; c <= kCols; c++) row_bytes += ColBytes(ColWidth(c, plan.kind), n);
      const ub8 in_bytes = geo.in_tile_bytes != 0 ? geo.in_tile_bytes : row_bytes + 8ull * n;
      vxlmqxra2_t *ra = nullptr, *hw = nullptr, *sw = nullptr;
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, in_oid, kCols + 1, 2, n, in_bytes, 4096, mem.alloc),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, input.tkm, input.tk, ptk, FALSE,
                                      geo.through_overflow ? TRUE : FALSE, mem.alloc),
                RT_OK);
      for (ub4 c = 0; c < kCols; c++)
        vxlmqxra2_setup_column(ra, c + 1, 8 * ColWidth(c + 1, plan.kind),
                               ColBytes(ColWidth(c + 1, plan.kind), n), TRUE, c == 3 ? FALSE : TRUE,
                               VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      const ub4 hrows =
          geo.ht_rows != 0
              ? geo.ht_rows
              : static_cast<ub4>(plan.hg.ht_rcrc32params_vxloqc_hagg_t.bktcount_vxloqc_rcrc32_t);
      // Table columns: the keys at their own widths, then 8-byte aggregates.
      std::vector<ub4> ht_width(nht, 8);
      for (ub4 k = 0; k < nk; k++)
        ht_width[k] = ColWidth(
            plan.kcol[k].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t->colid_vxloqc_col_t, plan.kind);
      ub8 ht_bytes = (hrows + 7) / 8 + 8;
      for (ub4 w : ht_width) ht_bytes += ColBytes(w, hrows);
      ASSERT_EQ(vxlmqxra2_write_create(&hw, m, hrows, static_cast<ub2>(nht + 1), 2, ht_bytes,
                                       mem.alloc, ht, 0, kVb),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_write_ra(m, hw), RT_OK);
      ASSERT_EQ(vxlmqxra2_write_setup_materialize_granularity(
                    hw, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
                RT_OK);
      for (ub4 c = 0; c < nht; c++)
        vxlmqxra2_setup_column(hw, c + 1, 8 * ht_width[c], ColBytes(ht_width[c], hrows), TRUE, TRUE,
                               VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(hw, nht + 1, 1, (hrows + 7) / 8, FALSE, FALSE,
                             VXLMQXRA2_COLUMN_TYPE_BV, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      if (geo.gather) vxlmqxra2_ext_setup_bvgather(hw, hw, nht, FALSE, FALSE);
      const ub4 srows = geo.spill_rows;
      ub8 sp_bytes = 0;
      for (ub4 c = 1; c <= kCols; c++) sp_bytes += ColBytes(ColWidth(c, plan.kind), srows);
      ASSERT_EQ(vxlmqxra2_write_create(&sw, m, srows, kCols, 2, sp_bytes, mem.alloc, sp, 0, kVb),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_write_ra(m, sw), RT_OK);
      ASSERT_EQ(vxlmqxra2_write_setup_materialize_granularity(
                    sw, geo.regroup_spill ? VXLMQXRA2_MATERIALIZE_GRANULARITY_PARTITION
                                          : VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
                RT_OK);
      for (ub4 c = 0; c < kCols; c++)
        vxlmqxra2_setup_column(sw, c + 1, 8 * ColWidth(c + 1, plan.kind),
                               ColBytes(ColWidth(c + 1, plan.kind), srows), TRUE,
                               c == 3 ? FALSE : TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                               VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxltest::TaskRun run(t, args,
                           {{ra,
                             {{1, 0, 8 * ColWidth(1, plan.kind)},
                              {2, 1, 64},
                              {3, 2, 64},
                              {4, 3, 8 * ColWidth(4, plan.kind)}}}},
                           {{hw, nht + 1}, {sw, kCols}});
      run.Run();
      r.ran = true;
      run.Finish();
      if (of_tkm != nullptr) {
        vxlmdlq_destroy_overflow_ptk(reinterpret_cast<vxlmdlq_plat_ptk *>(ptk));
        vxlmdlq_meta_destroy_tkm(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(sp)), of_tkm);
      }
    });
    g_calls = nullptr;
    r.status = status.load();
    std::vector<wrtest::ColSpec> ht_specs(nht, {8, true});
    for (ub4 k = 0; k < nk; k++)
      ht_specs[k].bytes = ColWidth(
          plan.kcol[k].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t->colid_vxloqc_col_t, plan.kind);
    std::vector<wrtest::ColSpec> sp_specs = {
        {KeyBytes(plan.kind), true}, {8, true}, {8, true}, {KeyBytes(plan.kind), false}};
    On(1, [&] {
      r.table = wrtest::ReadBack(ht, ht_oid, ht_specs);
      // Spilled partitions drawn from an overflow relation gave their buffers back when read.
      if (!geo.through_overflow) r.spill = wrtest::ReadBack(sp, sp_oid, sp_specs);
      if (sp->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL)
        r.overflow_parts = static_cast<ub4>(sp->num_parts_vxlmdl_rel);
    });
    vxlmdlq_rel_destroy(ht);
    vxlmdlq_rel_destroy(sp);
    if (table.empty()) vxlmdlq_rel_destroy(in);
    return r;
  }
  static inline ub4 next_oid_ = 8601;
};

// The table's groups plus a grouping of the spilled rows.
// The SUM and COUNT of each group alone, for a plan of those two aggregates.
Groups SumAndCount(Groups g) {
  for (auto &[k, a] : g) {
    a.mn = a.mx = std::nullopt;
    a.rows = 0;
  }
  return g;
}

Groups Result(const RunResult &r, const std::vector<ub4> &keys, KeyKind kind = KeyKind::kInteger) {
  Groups out;
  const size_t nk = keys.size();
  for (const Row &row : r.table) {
    std::vector<Cell> k;
    for (size_t i = 0; i < nk; i++)
      k.push_back(IsKeyCol(keys[i]) ? IntCell(DecodeKey(row[i], kind)) : CellOf(row[i], keys[i]));
    Aggs a;
    a.sum = Int(row[nk]);
    a.count = Int(row[nk + 1]).value_or(-1);
    if (row.size() >= nk + kAggs) {
      a.mn = Int(row[nk + 2]);
      a.mx = Int(row[nk + 3]);
      a.rows = Int(row[nk + 4]).value_or(-1);
    }
    EXPECT_TRUE(out.find(k) == out.end()) << "a key is in the table twice";
    Merge(out[k], a);
  }
  Table spilled;
  for (const Row &row : r.spill) {
    TableRow t;
    t.g = DecodeKey(row[0], kind);
    t.v = Int(row[1]);
    if (row[2].has_value()) {
      double d;
      memcpy(&d, row[2]->data(), 8);
      t.f = d;
    }
    t.h = DecodeKey(row[3], kind).value_or(0);
    spilled.push_back(t);
  }
  for (const auto &[k, a] : Reference(spilled, keys)) Merge(out[k], a);
  return out;
}

// Groups of g (NULL on every 17th row), v with NULLs, f with NaNs of two payloads, -0.0 and
// +0.0 and NULLs, h = g % 3.
// run: rows in runs of that many of one key (a key that follows the row order).
// null_rows: the rows below it may have a NULL key or value (all rows by default).
Table MakeTable(ub4 rows, ub4 groups, ub4 run = 1, ub4 null_rows = 0xFFFFFFFFu) {
  Table t;
  const double nan1 = std::numeric_limits<double>::quiet_NaN();
  ub8 other = Bits(nan1) ^ 0x5;
  double nan2;
  memcpy(&nan2, &other, 8);
  for (ub4 i = 0; i < rows; i++) {
    TableRow r;
    const sb8 g = static_cast<sb8>(i / run * 7919ull % groups);
    if (i % 17 != 3 || i >= null_rows) r.g = g;
    if (i % 11 != 5 || i >= null_rows) r.v = static_cast<sb8>(i * 31ull % 1001) - 500;
    switch (i % 9) {
      case 0:
        r.f = nan1;
        break;
      case 1:
        r.f = nan2;
        break;
      case 2:
        r.f = 0.0;
        break;
      case 3:
        r.f = -0.0;
        break;
      case 4:
        break;
      default:
        r.f = static_cast<double>(g % 5) * 1.5;
        break;
    }
    r.h = g % 3;
    t.push_back(r);
  }
  return t;
}

TEST_F(GroupByTest, GroupsPlusSpillEqualTheReference) {
  struct Case {
    const char *name;
    std::vector<ub4> keys;
    ub4 buckets;
    ub4 hash_fn;
    ub4 rows, groups;
    Geometry geo;
    ub4 run = 1;
    ub4 null_rows =
        0xFFFFFFFFu;         // as MakeTable's; below that, chunks flag NULLs when they have some
    bool sum_count = false;  // SUM(v) and COUNT(v) alone, the plan's key and v without NULLs
  };
  // Keys and values without NULLs: a row of a group in the table is placed by its bucket and
  // key and its SUM and COUNT added in the same pass; a row of another key's bucket spills.
  Geometry no_nulls;
  no_nulls.tile_rows = 100;
  no_nulls.nulls_by_chunk = true;
  // clang-format off
  const std::vector<Case> cases = {
      {"integer key, power-of-two buckets", {1}, 64, VXLOQC_HASH_FN_TYPE_WYHASH64, 3000, 40, {}},
      {"integer key, 61 buckets", {1}, 61, VXLOQC_HASH_FN_TYPE_WYHASH64, 3000, 40, {}},
      {"integer key, CRC32", {1}, 64, VXLOQC_HASH_FN_TYPE_CRC32, 3000, 40, {}},
      {"double key: NaNs one group, zeros one group",
       {3}, 32, VXLOQC_HASH_FN_TYPE_WYHASH64, 2000, 40, {}},
      {"two keys", {1, 4}, 128, VXLOQC_HASH_FN_TYPE_WYHASH64, 3000, 60, {}},
      {"many collisions, small tiles",
       {1}, 8, VXLOQC_HASH_FN_TYPE_WYHASH64, 2500, 300, {100, 0, 64, 700}},
      {"every key in one bucket", {1}, 4, VXLOQC_HASH_FN_TYPE_NOHASH, 1000, 30, {}},
      // Keys in runs: a row takes the group of the row before it, and a spilled row's run spills.
      {"integer key in runs, spilling", {1}, 16, VXLOQC_HASH_FN_TYPE_WYHASH64, 3000, 40, {}, 37},
      {"integer key in runs, small tiles",
       {1}, 64, VXLOQC_HASH_FN_TYPE_CRC32, 3000, 40, {100, 0, 64, 700}, 9},
      {"keys in runs, every key in one bucket",
       {1}, 4, VXLOQC_HASH_FN_TYPE_NOHASH, 1000, 30, {}, 20},
      {"no NULLs, WYHASH64, spilling",
       {1}, 64, VXLOQC_HASH_FN_TYPE_WYHASH64, 3000, 40, no_nulls, 1, 0, true},
      {"no NULLs, CRC32 of 8 bytes", {1}, 32, VXLOQC_HASH_FN_TYPE_CRC32, 3000, 40, no_nulls, 1, 0, true},
      {"no NULLs, 61 buckets", {1}, 61, VXLOQC_HASH_FN_TYPE_WYHASH64, 3000, 40, no_nulls, 1, 0, true},
      {"no NULLs, every aggregate", {1}, 64, VXLOQC_HASH_FN_TYPE_WYHASH64, 3000, 40, no_nulls, 1, 0},
      // The first chunk's NULL keys make a NULL group, which a later row of key 0 must not join.
      {"NULLs in the first chunk only",
       {1}, 64, VXLOQC_HASH_FN_TYPE_WYHASH64, 3000, 40, no_nulls, 1, 1000, true},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Table t = MakeTable(c.rows, c.groups, c.run, c.null_rows);
    // A plan whose key may be NULL keeps every row on the hash path.
    HaggPlan plan(c.keys, c.buckets, c.hash_fn, KeyKind::kInteger, c.null_rows != 0);
    if (c.sum_count) plan.SumAndCountOnly();
    RunResult r = Run(t, plan, c.geo);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    const Groups want = Reference(t, c.keys);
    if (c.sum_count)
      EXPECT_EQ(SumAndCount(Result(r, c.keys)), SumAndCount(want));
    else
      EXPECT_EQ(Result(r, c.keys), want);
    EXPECT_LE(r.table.size(), c.buckets);
  }
}

TEST_F(GroupByTest, DecimalAndDictionaryKeysWithNullsEqualTheReference) {
  // g carries NULLs on every 17th row; 60 groups into 32 buckets, so the table holds some keys
  // and the spill the rest. Two keys pair the nullable g with the non-nullable h of the same kind.
  struct Case {
    const char *name;
    KeyKind kind;
    std::vector<ub4> keys;
    ub4 hash_fn;
  };
  const std::vector<Case> cases = {
      {"DSB8, one key", KeyKind::kDsb8, {1}, VXLOQC_HASH_FN_TYPE_WYHASH64},
      {"DSB8, two keys", KeyKind::kDsb8, {1, 4}, VXLOQC_HASH_FN_TYPE_WYHASH64},
      {"DSB8, CRC32", KeyKind::kDsb8, {1}, VXLOQC_HASH_FN_TYPE_CRC32},
      {"DSB16, one key: halves differing only above 64 bits",
       KeyKind::kDsb16,
       {1},
       VXLOQC_HASH_FN_TYPE_WYHASH64},
      {"DSB16, two keys", KeyKind::kDsb16, {1, 4}, VXLOQC_HASH_FN_TYPE_WYHASH64},
      {"dictionary codes, one key", KeyKind::kDict, {1}, VXLOQC_HASH_FN_TYPE_WYHASH64},
      {"dictionary codes, two keys", KeyKind::kDict, {1, 4}, VXLOQC_HASH_FN_TYPE_WYHASH64},
      {"dictionary codes and an integer key", KeyKind::kDict, {1, 2}, VXLOQC_HASH_FN_TYPE_WYHASH64},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Table t = MakeTable(2000, 60);
    HaggPlan plan(c.keys, 32, c.hash_fn, c.kind);
    RunResult r = Run(t, plan, {});
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    EXPECT_FALSE(r.spill.empty());
    EXPECT_EQ(Result(r, c.keys, c.kind), Reference(t, c.keys));
    EXPECT_LE(r.table.size(), 32u);
  }
}

// The spill relation read back by the same task: every pass over spilled rows gives keys their
// own buckets, so the tables alone hold every group once and nothing is left in the spill
// relation.
TEST_F(GroupByTest, ASecondPassOverTheSpillGroupsTheSpilledRows) {
  struct Case {
    const char *name;
    std::vector<ub4> keys;
    ub4 buckets;
    ub4 hash_fn;
    KeyKind kind;
  };
  const std::vector<Case> cases = {
      {"integer key, 16 buckets", {1}, 16, VXLOQC_HASH_FN_TYPE_WYHASH64, KeyKind::kInteger},
      {"two keys, 8 buckets: several passes",
       {1, 4},
       8,
       VXLOQC_HASH_FN_TYPE_WYHASH64,
       KeyKind::kInteger},
      {"every key in one bucket: one group a pass",
       {1},
       4,
       VXLOQC_HASH_FN_TYPE_NOHASH,
       KeyKind::kInteger},
      {"dictionary codes, 16 buckets", {1}, 16, VXLOQC_HASH_FN_TYPE_WYHASH64, KeyKind::kDict},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Table t = MakeTable(1500, 40);
    HaggPlan plan(c.keys, c.buckets, c.hash_fn, c.kind);
    for (bool through_overflow : {false, true}) {
      SCOPED_TRACE(through_overflow ? "drawn from the overflow relation" : "kept by the core");
      Geometry geo;
      geo.regroup_spill = true;
      geo.through_overflow = through_overflow;
      RunResult r = Run(t, plan, geo);
      EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
      EXPECT_TRUE(r.spill.empty()) << r.spill.size() << " rows left in the spill relation";
      EXPECT_GT(r.table.size(), c.buckets) << "the spilled rows were never grouped";
      EXPECT_EQ(r.overflow_parts > 0, through_overflow);
      EXPECT_EQ(Result(r, c.keys, c.kind), Reference(t, c.keys));
    }
  }
}

TEST_F(GroupByTest, TheCasesOfOneTable) {
  {
    SCOPED_TRACE("the same new key twice in one tile aggregates into one bucket");
    Table t(2);
    t[0].g = 7;
    t[0].v = 3;
    t[1].g = 7;
    t[1].v = 4;
    HaggPlan plan({1}, 16, VXLOQC_HASH_FN_TYPE_WYHASH64);
    RunResult r = Run(t, plan, {});
    ASSERT_EQ(r.table.size(), 1u);
    EXPECT_EQ(r.spill.size(), 0u);
    EXPECT_EQ(Int(r.table[0][1]), 7);  // SUM
    EXPECT_EQ(Int(r.table[0][2]), 2);  // COUNT
    EXPECT_EQ(Int(r.table[0][5]), 2);  // rows
  }
  {
    SCOPED_TRACE("two keys in one bucket: the second and every later row of it spill");
    // NOHASH gives every row hash 0: key 1 opens bucket 0, keys 2 and 3 spill, in row order.
    Table t;
    for (sb8 g : {1, 2, 1, 3, 2, 1}) t.push_back({g, g * 10, std::nullopt, 0});
    HaggPlan plan({1}, 4, VXLOQC_HASH_FN_TYPE_NOHASH);
    // With INFO on for QEXEC every inserted and every spilled row has its line.
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_NOTE);
    const RunResult r = Run(t, plan, {});
    auto count = [&](const std::string &what) { return vxltest::Occurrences(cap.Text(), what); };
    EXPECT_EQ(count(" VXLMQXOP_GRPBY_ACTION_INSERT_KEY  "), 1u);
    EXPECT_EQ(count(" VXLMQXOP_GRPBY_ACTION_SPILL_KEY  "), 3u);  // keys differ
    EXPECT_EQ(count(" VXLMQXOP_GRPBY_ACTION_SPILL_KEY "), 3u);   // no hash differs
    ASSERT_EQ(r.table.size(), 1u);
    EXPECT_EQ(Int(r.table[0][0]), 1);
    EXPECT_EQ(Int(r.table[0][1]), 30);
    ASSERT_EQ(r.spill.size(), 3u);
    EXPECT_EQ(Int(r.spill[0][0]), 2);
    EXPECT_EQ(Int(r.spill[1][0]), 3);
    EXPECT_EQ(Int(r.spill[2][0]), 2);
    EXPECT_EQ(Int(r.spill[2][1]), 20);
  }
  {
    SCOPED_TRACE(
        "a bucket holding another hash spills the row at once; rows of its own hash aggregate");
    // One bucket: key 5 opens it (also for rows after a spill), 6 and 7 have other hashes.
    Table t;
    for (sb8 g : {5, 6, 5, 7, 6, 5}) t.push_back({g, g * 10, std::nullopt, 0});
    HaggPlan plan({1}, 1, VXLOQC_HASH_FN_TYPE_WYHASH64);
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_NOTE);
    const RunResult r = Run(t, plan, {});
    auto lines = [&](const std::string &what) { return vxltest::Occurrences(cap.Text(), what); };
    EXPECT_EQ(lines(" VXLMQXOP_GRPBY_ACTION_INSERT_KEY  \n"), 1u);
    EXPECT_EQ(lines(" VXLMQXOP_GRPBY_ACTION_SPILL_KEY \n"), 3u);  // hashes differ
    EXPECT_EQ(lines(" VXLMQXOP_GRPBY_ACTION_SPILL_KEY  \n"), 0u);
    ASSERT_EQ(r.table.size(), 1u);
    EXPECT_EQ(Int(r.table[0][0]), 5);
    EXPECT_EQ(Int(r.table[0][1]), 150);
    EXPECT_EQ(Int(r.table[0][2]), 3);
    ASSERT_EQ(r.spill.size(), 3u);
    EXPECT_EQ(Int(r.spill[0][0]), 6);
    EXPECT_EQ(Int(r.spill[1][0]), 7);
    EXPECT_EQ(Int(r.spill[2][0]), 6);
  }
  {
    SCOPED_TRACE("no radix bits from start bit 64: every row takes bucket 0, by no 64-bit shift");
    Table t;
    for (sb8 g : {4, 4, 9, 4}) t.push_back({g, g * 10, std::nullopt, 0});
    HaggPlan plan({1}, 4, VXLOQC_HASH_FN_TYPE_WYHASH64);
    plan.hg.ht_rcrc32params_vxloqc_hagg_t.stbitpos_vxloqc_rcrc32_t = 64;
    plan.hg.ht_rcrc32params_vxloqc_hagg_t.numradixbits_vxloqc_rcrc32_t = 0;
    const RunResult r = Run(t, plan, {});
    ASSERT_EQ(r.table.size(), 1u);
    EXPECT_EQ(Int(r.table[0][0]), 4);
    EXPECT_EQ(Int(r.table[0][1]), 120);
    ASSERT_EQ(r.spill.size(), 1u);
    EXPECT_EQ(Int(r.spill[0][0]), 9);
  }
  {
    SCOPED_TRACE(
        "a spill tile filled exactly is committed at capacity and a new one begins at row 0");
    // One key in the table, 64 rows of others spilled into tiles of 32 rows in one input tile,
    // then 5 more in the next tile.
    Table t;
    t.push_back({0, 1, std::nullopt, 0});
    for (ub4 i = 0; i < 69; i++)
      t.push_back({static_cast<sb8>(i + 1), static_cast<sb8>(i), std::nullopt, 0});
    HaggPlan plan({1}, 4, VXLOQC_HASH_FN_TYPE_NOHASH);
    Geometry geo;
    geo.tile_rows = 65;
    geo.spill_rows = 32;
    RunResult r = Run(t, plan, geo);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    ASSERT_EQ(r.spill.size(), 69u);
    for (ub4 i = 0; i < 69; i++) EXPECT_EQ(Int(r.spill[i][0]), static_cast<sb8>(i + 1)) << i;
  }
  {
    SCOPED_TRACE("power-of-two and other bucket counts, CRC32 and WYHASH64 give the same groups");
    const Table t = MakeTable(1500, 25);
    std::optional<Groups> first;
    for (ub4 fn :
         {VXLOQC_HASH_FN_TYPE_WYHASH64, VXLOQC_HASH_FN_TYPE_CRC32, VXLOQC_HASH_FN_TYPE_MOD})
      for (ub4 b : {32u, 37u, 1u}) {
        HaggPlan plan({1}, b, fn);
        RunResult r = Run(t, plan, {});
        EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK) << fn << " " << b;
        const Groups g = Result(r, {1});
        if (!first.has_value()) first = g;
        EXPECT_EQ(g, *first) << fn << " " << b;
      }
  }
  {
    SCOPED_TRACE(
        "the groups take the table's first rows in the order they open, whatever their buckets");
    // Four keys among 256 buckets: their buckets lie far apart, their rows are 0 .. 3.
    Table t;
    for (sb8 g : {40, 3, 17, 40, 99, 3}) t.push_back({g, g + 1, std::nullopt, 0});
    HaggPlan plan({1}, 256, VXLOQC_HASH_FN_TYPE_WYHASH64);
    Geometry geo;
    geo.gather = false;
    const RunResult r = Run(t, plan, geo);
    ASSERT_EQ(r.table.size(), 256u);
    EXPECT_EQ(r.spill.size(), 0u);
    const std::vector<std::pair<sb8, sb8>> want = {{40, 2}, {3, 2}, {17, 1}, {99, 1}};  // key, rows
    for (size_t i = 0; i < want.size(); i++) {
      EXPECT_EQ(Int(r.table[i][0]), want[i].first) << "row " << i;
      EXPECT_EQ(Int(r.table[i][5]), want[i].second) << "row " << i;
      EXPECT_EQ(Int(r.table[i][1]), (want[i].first + 1) * want[i].second) << "row " << i;  // SUM
    }
    for (size_t i = want.size(); i < r.table.size(); i++)
      EXPECT_EQ(Int(r.table[i][2]), 0) << "row " << i;
  }
  {
    SCOPED_TRACE("without the gather every bucket is written; empty ones hold start values");
    Table t(1);
    t[0].g = 5;
    t[0].v = 9;
    HaggPlan plan({1}, 8, VXLOQC_HASH_FN_TYPE_WYHASH64);
    Geometry geo;
    geo.gather = false;
    RunResult r = Run(t, plan, geo);
    ASSERT_EQ(r.table.size(), 8u);
    ub4 groups = 0;
    for (const Row &row : r.table) {
      if (Int(row[5]).value_or(0) == 1) {
        groups++;
        EXPECT_EQ(Int(row[1]), 9);
        continue;
      }
      EXPECT_EQ(Int(row[2]), 0);        // COUNT starts at 0, never NULL
      EXPECT_EQ(row[1], std::nullopt);  // SUM starts NULL
    }
    EXPECT_EQ(groups, 1u);
  }
}

TEST_F(GroupByTest, SumOverflowIsOutOfRangeForItsCallOnly) {
  // Chunk 1 overflows the SUM of group 1; chunk 2 adds small values: the call that read chunk 1
  // returns 6, the next 2.
  Table t;
  for (ub4 i = 0; i < 4; i++)
    t.push_back({1, std::numeric_limits<sb8>::max() / 2, std::nullopt, 0});
  for (ub4 i = 0; i < 4; i++) t.push_back({2, 1, std::nullopt, 0});
  HaggPlan plan({1}, 16, VXLOQC_HASH_FN_TYPE_WYHASH64);
  Geometry geo;
  geo.chunk_rows = 4;
  RunResult r = Run(t, plan, geo);
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_OUT_OF_RANGE, VXLOQXQ_STATUS_OUT_OF_RANGE);
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, 0u);
  ASSERT_GE(r.calls.size(), 2u);
  ub4 overflowing = 0;
  for (size_t i = 0; i < r.calls.size(); i++) {
    if (r.calls[i] == (VXLMQXOP_STATUS_HAS_MORE | VXLMQXOP_STATUS_OUT_OF_RANGE)) {
      overflowing++;
      ASSERT_LT(i + 1, r.calls.size());
      EXPECT_EQ(r.calls[i + 1], VXLMQXOP_STATUS_HAS_MORE);
    } else {
      EXPECT_EQ(r.calls[i], VXLMQXOP_STATUS_HAS_MORE) << i;
    }
  }
  EXPECT_EQ(overflowing, 1u);
  // The rows are still aggregated: group 2 is whole.
  bool found = false;
  for (const Row &row : r.table)
    if (Int(row[0]) == 2) {
      found = true;
      EXPECT_EQ(Int(row[1]), 4);
    }
  EXPECT_TRUE(found);
}

TEST_F(GroupByTest, SumOverflowInTheBucketAndKeyPassIsOutOfRange) {
  // Keys 1 and 2 by turns without NULLs: chunk 1 opens both groups (SUM of key 1 just below
  // the largest value); in chunk 2 their rows are placed by bucket and key, and key 1's SUM
  // leaves its range there.
  Table t;
  const sb8 half = std::numeric_limits<sb8>::max() / 2;
  for (ub4 i = 0; i < 8; i++) t.push_back({i % 2 == 0 ? 1 : 2, i % 2 == 0 ? half : 1, 0.0, 0});
  HaggPlan plan({1}, 16, VXLOQC_HASH_FN_TYPE_WYHASH64, KeyKind::kInteger, false);
  plan.SumAndCountOnly();
  Geometry geo;
  geo.chunk_rows = 4;
  geo.nulls_by_chunk = true;
  RunResult r = Run(t, plan, geo);
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_OUT_OF_RANGE, VXLOQXQ_STATUS_OUT_OF_RANGE);
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, 0u);
  ASSERT_GE(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[0], VXLMQXOP_STATUS_HAS_MORE);
  EXPECT_EQ(r.calls[1], VXLMQXOP_STATUS_HAS_MORE | VXLMQXOP_STATUS_OUT_OF_RANGE);
  bool found = false;
  for (const Row &row : r.table)
    if (Int(row[0]) == 2) {
      found = true;
      EXPECT_EQ(Int(row[1]), 4);
      EXPECT_EQ(Int(row[2]), 4);
    }
  EXPECT_TRUE(found);
}

// The keys of a table that the table holds and those it spilled: a key is in one of them.
void ExpectEachKeyInTheTableOrTheSpill(const RunResult &r, KeyKind kind) {
  std::set<std::optional<sb8>> table, spilled;
  for (const Row &row : r.table) table.insert(DecodeKey(row[0], kind));
  for (const Row &row : r.spill) spilled.insert(DecodeKey(row[0], kind));
  for (const std::optional<sb8> &k : spilled)
    EXPECT_EQ(table.count(k), 0u) << "key " << (k.has_value() ? std::to_string(*k) : "NULL")
                                  << " is in the table and in the spill";
}

// One partition, a nullable signed key, WYHASH64, 64 buckets: chunk 1 holds -1 four times and
// says it has no NULLs (the group-by hashes its keys itself), chunk 2 holds -1, NULL, -2, -2
// and says it has NULLs (the reader hashes them). -1 must be one group.
TEST_F(GroupByTest, AKeyHashedByTheGroupByAndThenByTheReaderIsOneGroup) {
  for (KeyKind kind : {KeyKind::kSb1, KeyKind::kSb2, KeyKind::kSb4}) {
    SCOPED_TRACE(KeyBytes(kind));
    Table t;
    const std::optional<sb8> keys[] = {-1, -1, -1, -1, -1, std::nullopt, -2, -2};
    for (sb8 i = 0; i < 8; i++) t.push_back({keys[i], i + 1, 0.0, 0});
    HaggPlan plan({1}, 64, VXLOQC_HASH_FN_TYPE_WYHASH64, kind);
    plan.SumAndCountOnly();
    Geometry geo;
    geo.chunk_rows = 4;
    geo.nulls_by_chunk = true;
    const RunResult r = Run(t, plan, geo);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    EXPECT_TRUE(r.spill.empty());
    std::map<std::optional<sb8>, std::pair<sb8, sb8>> got;  // key: COUNT, SUM
    for (const Row &row : r.table)
      EXPECT_TRUE(got.emplace(DecodeKey(row[0], kind),
                              std::pair{Int(row[2]).value_or(-1), Int(row[1]).value_or(-1)})
                      .second)
          << "a key is in the table twice";
    const std::map<std::optional<sb8>, std::pair<sb8, sb8>> want = {
        {-1, {5, 15}}, {std::nullopt, {1, 6}}, {-2, {2, 15}}};
    EXPECT_EQ(got, want);
  }
}

// Integer keys of every width and sign, under CRC32 and WYHASH64, 64 and 61 buckets, the plan's
// key nullable or not. Chunks of 12 rows say they have NULLs only when they do: without, then
// by turns with and without, so that the same keys are hashed by the group-by itself (its
// placing pass, its bucket-and-key pass once the table has groups and never held a NULL, the
// key map under CRC32) and by the reader. Keys: each type's ends, 0, 1, -1, -2 and values whose
// sign- and zero-extension differ; SUM and COUNT only, so that the fast passes are taken. Every
// key must be exactly one group.
TEST_F(GroupByTest, IntegerKeysOfEveryWidthAndSignAreOneGroupWhicheverPathHashesThem) {
  struct Kind {
    const char *name;
    KeyKind kind;
  };
  const Kind kinds[] = {{"SB1", KeyKind::kSb1},     {"SB2", KeyKind::kSb2}, {"SB4", KeyKind::kSb4},
                        {"SB8", KeyKind::kInteger}, {"UB1", KeyKind::kUb1}, {"UB2", KeyKind::kUb2},
                        {"UB4", KeyKind::kUb4},     {"UB8", KeyKind::kUb8}};
  constexpr ub4 kChunkRows = 12;
  const bool chunk_nulls[] = {false, false, true, false, true, false};
  for (const Kind &k : kinds) {
    const ub4 bytes = KeyBytes(k.kind);
    const bool sgn = IsSignedKey(k.kind);
    // The type's values as the logical sb8 key: signed ones as they are, unsigned ones by
    // their bits.
    const ub8 top = 1ull << (8 * bytes - 1), umax = bytes == 8 ? ~0ull : 2 * top - 1;
    std::vector<sb8> keys;
    if (sgn) {
      const sb8 mn = -static_cast<sb8>(top - 1) - 1, mx = static_cast<sb8>(top - 1);
      keys = {mn, mn + 1, -2, -1, 0, 1, mx, mx - 1, -0x33, 0x5A, mn / 2 - 1};
    } else {
      keys = {0,
              1,
              static_cast<sb8>(umax),
              static_cast<sb8>(umax - 1),
              static_cast<sb8>(top),
              static_cast<sb8>(top - 1),
              static_cast<sb8>(top | 1),
              static_cast<sb8>(top | 0x2B),
              0x5A};
    }
    Table t;
    for (ub4 c = 0; c < std::size(chunk_nulls); c++)
      for (ub4 i = 0; i < kChunkRows; i++) {
        const ub4 r = c * kChunkRows + i;
        TableRow row;
        if (!chunk_nulls[c] || i != 5) row.g = keys[(5 * r + c) % keys.size()];
        row.v = static_cast<sb8>(r) * 3 - 100;
        row.f = 0.0;
        t.push_back(row);
      }
    const Groups want = SumAndCount(Reference(t, {1}));
    for (ub4 fn : {VXLOQC_HASH_FN_TYPE_CRC32, VXLOQC_HASH_FN_TYPE_WYHASH64})
      for (ub4 buckets : {64u, 61u})
        for (bool nullable : {true, false}) {
          SCOPED_TRACE(std::string(k.name) +
                       (fn == VXLOQC_HASH_FN_TYPE_CRC32 ? " CRC32 " : " WYHASH64 ") +
                       std::to_string(buckets) + " buckets" +
                       (nullable ? ", nullable key" : ", key not nullable"));
          HaggPlan plan({1}, buckets, fn, k.kind, nullable);
          plan.SumAndCountOnly();
          Geometry geo;
          geo.chunk_rows = kChunkRows;
          geo.nulls_by_chunk = true;
          const RunResult r = Run(t, plan, geo);
          EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
          EXPECT_EQ(SumAndCount(Result(r, {1}, k.kind)), want);
          ExpectEachKeyInTheTableOrTheSpill(r, k.kind);
        }
  }
}

TEST_F(GroupByTest, PlansItCannotRunEndWithErrorAndNoRow) {
  struct Case {
    const char *name;
    void (*edit)(HaggPlan &);
    Geometry geo;
  };
  Geometry big_tiles;
  big_tiles.tile_rows = 70000;
  big_tiles.in_tile_bytes = 4096;  // refused at open, before any tile exists
  big_tiles.ht_rows = 16;
  Geometry small_table;
  small_table.ht_rows = 8;
  Geometry table_16;
  table_16.ht_rows = 16;
  const std::vector<Case> cases = {
      {"bucket count 0",
       [](HaggPlan &p) { p.hg.ht_rcrc32params_vxloqc_hagg_t.bktcount_vxloqc_rcrc32_t = 0; },
       table_16},
      {"more buckets than the table tile holds",
       [](HaggPlan &p) { p.hg.ht_rcrc32params_vxloqc_hagg_t.bktcount_vxloqc_rcrc32_t = 16; },
       small_table},
      {"an argument not among the inputs",
       [](HaggPlan &p) { p.ref_cols[1].colid_vxloqc_col_t = 9; },
       {}},
      {"AVG", [](HaggPlan &p) { p.node[0].type_vxloqc_opt_t = 16; }, {}},
      {"70,000-row input tiles", nullptr, big_tiles},
      {"SUM into a dictionary-coded result",
       [](HaggPlan &p) {
         static vxloqc_dict_enc_t dict{
             {VXLOQC_ENC_TYPE_GDICT, FALSE, TRUE}, 1, VXLOTPDT_DICTWT_8_0};
         p.agg_expr[0]->enc_vxloqc_opn_t = &dict.base_vxloqc_dict_enc_t;
       },
       {}},
      {"operation nodes and aggregates differ",
       [](HaggPlan &p) { p.hg.optn_vxloqc_hagg_t = 2; },
       {}},
      {"hash function 9", [](HaggPlan &p) { p.hg.hash_fn_vxloqc_hagg_t = 9; }, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HaggPlan plan({1}, 16, VXLOQC_HASH_FN_TYPE_WYHASH64);
    if (c.edit != nullptr) c.edit(plan);
    RunResult r = Run(MakeTable(200, 10), plan, c.geo);
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
    EXPECT_EQ(r.table.size(), 0u);
    EXPECT_EQ(r.spill.size(), 0u);
    EXPECT_TRUE(r.calls.empty());
  }
}

// ---- String keys ----

// Column 1: a string of at most kMaxLen bytes with NULLs (2-byte lengths), column 2: v.
constexpr ub4 kMaxLen = 12;

struct StringRow {
  std::optional<std::string> s;
  std::optional<sb8> v;
};

// GROUP BY s: SUM(v), COUNT(v), COUNT(s), COUNT of strings of s (every row).
struct StringPlan {
  explicit StringPlan(ub4 buckets) {
    var_enc = {{VXLOQC_ENC_TYPE_VARLEN, FALSE, TRUE},
               VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA,
               2,
               kMaxLen,
               0,
               0,
               0,
               63};
    int_enc = {{VXLOQC_ENC_TYPE_INTEGER, FALSE, TRUE}, 8, TRUE};
    enc[0] = &var_enc.base_vxloqc_var_enc_t;
    enc[1] = &int_enc.base_vxloqc_inum_enc_t;
    for (ub4 c = 0; c < 2; c++) {
      vxloqc_col_t &col = in_cols[c].col_vxloqc_relcol_t;
      col.type_vxloqc_col_t = 1;
      col.colid_vxloqc_col_t = static_cast<ub2>(c + 1);
      col.width_vxloqc_col_t = c == 0 ? 8 * kMaxLen : 64;
      col.nullable_vxloqc_col_t = 1;
      col.enc_vxloqc_col_t = enc[c];
      in_ptrs[c] = &in_cols[c];
      ref_cols[c] = col;
    }
    kcol.pcol_vxloqc_proj_obj_t.opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, enc[0]};
    kcol.pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &ref_cols[0];
    const ub4 ops[4] = {VXLOQC_OPT_TYPE_SM, VXLOQC_OPT_TYPE_CO, VXLOQC_OPT_TYPE_CO,
                        VXLOQC_OPT_TYPE_COSTR};
    const ub4 args[4] = {1, 1, 0, 0};
    for (ub4 i = 0; i < 4; i++) {
      res_enc[i] = {
          {VXLOQC_ENC_TYPE_INTEGER, FALSE, static_cast<boolean>(i == 0 ? TRUE : FALSE)}, 8, TRUE};
      node[i].opn_vxloqc_opt_t = {VXLOQC_OPN_TYPE_OPT, 0, &res_enc[i].base_vxloqc_inum_enc_t};
      node[i].type_vxloqc_opt_t = ops[i];
      node[i].nargs_vxloqc_opt_t = 1;
      node[i].args_vxloqc_opt_t = &arg[i];
      arg_ref[i].opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, enc[args[i]]};
      arg_ref[i].ref_vxloqc_colref_t = &ref_cols[args[i]];
      arg[i] = &arg_ref[i].opn_vxloqc_colref_t;
      agg_expr[i] = &node[i].opn_vxloqc_opt_t;
      nodes[i] = &node[i];
    }
    hg.base_vxloqc_hagg_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_HAGG;
    hg.base_vxloqc_hagg_t.old_nip_vxloqc_phyopt_t = 2;
    hg.base_vxloqc_hagg_t.old_ip_vxloqc_phyopt_t = in_ptrs;
    hg.nkeys_vxloqc_hagg_t = 1;
    hg.kcol_vxloqc_hagg_t = &kcol;
    hg.naggs_vxloqc_hagg_t = 4;
    hg.optn_vxloqc_hagg_t = 4;
    hg.agg_expr_vxloqc_hagg_t = agg_expr;
    hg.opt_execordr_vxloqc_hagg_t = nodes;
    hg.ht_rcrc32params_vxloqc_hagg_t = {8, 16, buckets};
    hg.hash_fn_vxloqc_hagg_t = VXLOQC_HASH_FN_TYPE_WYHASH64;
  }
  void SetInput(ub4 oid) {
    for (ub4 c = 0; c < 2; c++) {
      in_cols[c].col_vxloqc_relcol_t.relid_vxloqc_col_t = oid;
      in_cols[c].relid_vxloqc_relcol_t = oid;
      ref_cols[c].relid_vxloqc_col_t = oid;
    }
  }
  vxloqc_var_enc_t var_enc{};
  vxloqc_inum_enc_t int_enc{};
  vxloqc_enc_t *enc[2]{};
  vxloqc_relcol_t in_cols[2]{};
  vxloqc_relcol_t *in_ptrs[2]{};
  vxloqc_col_t ref_cols[2]{};
  vxloqc_proj_obj_t kcol{};
  vxloqc_inum_enc_t res_enc[4]{};
  vxloqc_opt_t node[4]{};
  vxloqc_opt_t *nodes[4]{};
  vxloqc_opn_t *agg_expr[4]{};
  vxloqc_opn_t *arg[4]{};
  vxloqc_colref_t arg_ref[4]{};
  vxloqc_hagg_t hg{};
};

ub8 VarBytes(ub4 n) {
  return static_cast<ub8>(n) * (kMaxLen + 12) + 8;
}

struct StringRun {
  ub4 status = 0;
  std::vector<Row> table, spill;
};

class GroupByStringTest : public AccessorNodeTest {
 protected:
  StringRun Run(const std::vector<StringRow> &rows, StringPlan &plan, ub4 tile, ub4 spill_rows) {
    StringRun r;
    const ub4 in_oid = next_oid_++;
    const ub4 ht_oid = 20000 + in_oid, sp_oid = 40000 + in_oid;
    plan.SetInput(in_oid);
    std::vector<std::optional<std::string>> ss;
    std::vector<std::optional<ub8>> vs;
    for (const StringRow &x : rows) {
      ss.push_back(x.s);
      vs.push_back(x.v.has_value() ? std::optional<ub8>(static_cast<ub8>(*x.v)) : std::nullopt);
    }
    vxlmdl_rel *in = Load(
        in_oid,
        {wire::Rel(in_oid, 0,
                   wire::NetworkChunk(0,
                                      {wire::Var(ss, kVb),
                                       wire::Fixed(Nullable(wire::EhInteger(8)), 8, true, vs, kVb)},
                                      kVb))});
    if (in == nullptr) {
      ADD_FAILURE() << "load";
      return r;
    }
    const ub4 b = static_cast<ub4>(plan.hg.ht_rcrc32params_vxloqc_hagg_t.bktcount_vxloqc_rcrc32_t);
    vxlmdl_rel *ht = nullptr, *sp = nullptr;
    EXPECT_EQ(vxlmdlq_rel_create(&ht, ht_oid, 5, nullptr, INTERMEDIATE_VXLODL_POOL),
              OK_VXLOCOT_RET);
    EXPECT_EQ(vxlmdlq_rel_create(&sp, sp_oid, 2, nullptr, INTERMEDIATE_VXLODL_POOL),
              OK_VXLOCOT_RET);
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(
          vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, TaskMemory::kScratch, &status),
          RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, &vxlmqxop_groupby2, &plan.hg.base_vxloqc_hagg_t);
      ASSERT_NE(inst, nullptr);
      vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
      Input input(in, 2);
      vxlmqxra2_t *ra = nullptr, *hw = nullptr, *sw = nullptr;
      ASSERT_EQ(
          vxlmqxra2_read_create(&ra, m, in_oid, 3, 2, tile,
                                VarBytes(tile) + FixedBytes(tile) + 8ull * tile, 4096, mem.alloc),
          RT_OK);
      ASSERT_EQ(
          vxlmqxrm2_add_read_ra(m, ra, input.tkm, input.tk, input.ptk, FALSE, FALSE, mem.alloc),
          RT_OK);
      vxlmqxra2_setup_column(ra, 1, 8 * kMaxLen, VarBytes(tile), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA);
      vxlmqxra2_setup_column(ra, 2, 64, FixedBytes(tile), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      ASSERT_EQ(
          vxlmqxra2_write_create(&hw, m, b, 6, 2, VarBytes(b) + 4 * FixedBytes(b) + (b + 7) / 8 + 8,
                                 mem.alloc, ht, 0, kVb),
          RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_write_ra(m, hw), RT_OK);
      ASSERT_EQ(vxlmqxra2_write_setup_materialize_granularity(
                    hw, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
                RT_OK);
      vxlmqxra2_setup_column(hw, 1, 8 * kMaxLen, VarBytes(b), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
      for (ub4 c = 1; c < 5; c++)
        vxlmqxra2_setup_column(hw, c + 1, 64, FixedBytes(b), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                               VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(hw, 6, 1, (b + 7) / 8, FALSE, FALSE, VXLMQXRA2_COLUMN_TYPE_BV,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_ext_setup_bvgather(hw, hw, 5, FALSE, FALSE);
      ASSERT_EQ(vxlmqxra2_write_create(&sw, m, spill_rows, 2, 2,
                                       VarBytes(spill_rows) + FixedBytes(spill_rows), mem.alloc, sp,
                                       0, kVb),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_write_ra(m, sw), RT_OK);
      ASSERT_EQ(vxlmqxra2_write_setup_materialize_granularity(
                    sw, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
                RT_OK);
      vxlmqxra2_setup_column(sw, 1, 8 * kMaxLen, VarBytes(spill_rows), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
      vxlmqxra2_setup_column(sw, 2, 64, FixedBytes(spill_rows), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxltest::TaskRun run(t, args, {{ra, {{1, 0, 8 * kMaxLen}, {2, 1, 64}}}}, {{hw, 6}, {sw, 2}});
      run.Run();
    });
    r.status = status.load();
    On(1, [&] {
      r.table = wrtest::ReadBack(
          ht, ht_oid, {{0, true, 2, kMaxLen}, {8, true}, {8, true}, {8, true}, {8, true}});
      r.spill = wrtest::ReadBack(sp, sp_oid, {{0, true, 2, kMaxLen}, {8, true}});
    });
    vxlmdlq_rel_destroy(ht);
    vxlmdlq_rel_destroy(sp);
    return r;
  }
  static inline ub4 next_oid_ = 8801;
};

TEST_F(GroupByStringTest, StringKeysAndCountsOfStringsEqualTheReference) {
  // 40 strings of 0 to 12 bytes (the empty string among them) and NULL; collisions in 16
  // buckets spill.
  std::vector<StringRow> rows;
  for (ub4 i = 0; i < 900; i++) {
    StringRow r;
    const ub4 g = i * 7919 % 41;
    if (g != 40) r.s = std::string(g % (kMaxLen + 1), static_cast<char>('a' + g % 7));
    if (i % 13 != 2) r.v = static_cast<sb8>(i % 97) - 40;
    rows.push_back(r);
  }
  StringPlan plan(16);
  StringRun r = Run(rows, plan, 128, 64);
  EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
  // {s: (sum, count v, count s, rows)}
  using Agg4 = std::tuple<std::optional<sb8>, sb8, sb8, sb8>;
  std::map<std::optional<std::string>, Agg4> want, got;
  auto fold = [](std::map<std::optional<std::string>, Agg4> &m, const std::optional<std::string> &s,
                 std::optional<sb8> v) {
    Agg4 &a = m[s];
    if (v.has_value()) {
      std::get<0>(a) = std::get<0>(a).value_or(0) + *v;
      std::get<1>(a)++;
    }
    if (s.has_value()) std::get<2>(a)++;
    std::get<3>(a)++;
  };
  for (const StringRow &x : rows) fold(want, x.s, x.v);
  for (const Row &row : r.table) {
    EXPECT_TRUE(got.find(row[0]) == got.end());
    got[row[0]] = {Int(row[1]), Int(row[2]).value_or(-1), Int(row[3]).value_or(-1),
                   Int(row[4]).value_or(-1)};
  }
  std::map<std::optional<std::string>, Agg4> second;
  for (const Row &row : r.spill) fold(second, row[0], Int(row[1]));
  for (const auto &[k, a] : second) {
    EXPECT_TRUE(got.find(k) == got.end()) << "a spilled key also has a group";
    got[k] = a;
  }
  EXPECT_FALSE(r.spill.empty());
  EXPECT_EQ(got, want);
}

TEST_F(GroupByStringTest, AnAggregateWithoutAKernelForItsInputStopsWithErrorAndNoRow) {
  // MIN of a variable-length string: the MIN/MAX family has no variable-length type, so the
  // lookup finds nothing when the input's encodings arrive.
  std::vector<StringRow> rows(50);
  for (ub4 i = 0; i < rows.size(); i++)
    rows[i] = {std::string(1 + i % 5, 'k'), static_cast<sb8>(i)};
  StringPlan plan(16);
  plan.node[0].type_vxloqc_opt_t = VXLOQC_OPT_TYPE_MN;
  plan.arg_ref[0].ref_vxloqc_colref_t = &plan.ref_cols[0];
  vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
  StringRun r = Run(rows, plan, 128, 64);
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
  EXPECT_TRUE(r.table.empty());
  EXPECT_TRUE(r.spill.empty());
  EXPECT_NE(cap.Text().find("vxlmpr_grpby_agg_min_max"), std::string::npos) << cap.Text();
}

// A key of a variable-length column sits in a table slot of the plan's longest value: a plan
// that gives 0 is refused before any row is read, and a key longer than its slot stops the
// operator with a line instead of standing in its bucket as NULL.
TEST_F(GroupByStringTest, KeysThatDoNotFitTheirSlotsEndWithErrorAndALine) {
  std::vector<StringRow> rows(60);
  for (ub4 i = 0; i < rows.size(); i++)
    rows[i] = {std::string(1 + i % 6, static_cast<char>('a' + i % 4)), static_cast<sb8>(i)};
  struct Case {
    const char *name;
    ub4 longest;
    const char *line;
  };
  const Case cases[] = {
      {"longest value 0", 0,
       "refused: a variable-length key's longest value is not 1 to 65,535 bytes (0)"},
      {"longest value 1, keys of up to 6 bytes", 1,
       "stopped: key 0 does not fit its table slot of 1 bytes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StringPlan plan(16);
    plan.var_enc.max_defined_width_vxloqc_var_enc_t = c.longest;
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    StringRun r = Run(rows, plan, 32, 64);
    EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
    EXPECT_TRUE(r.table.empty());
    EXPECT_NE(cap.Text().find(c.line), std::string::npos) << cap.Text();
  }
}

// A key whose plan encoding names a case-insensitive collation (45, utf8mb4_general_ci, PAD
// SPACE) groups the strings the collation calls equal: ASCII letters without regard to case,
// trailing spaces ignored. The group keeps the first row's key; rows of a key whose bucket
// another key took are spilled whole and grouped here under the same model.
TEST_F(GroupByStringTest, KeysUnderACaseInsensitiveCollationGroupAsItComparesThem) {
  const std::vector<std::string> spellings = {"Abc", "abc",  "abC",  "ABC ", "abc  ",
                                              "xyz", "XyZ",  "x",    "X ",   "",
                                              " ",   "abcd", "ABCD", "Q",    "q"};
  auto model = [](std::optional<std::string> s) -> std::optional<std::string> {
    if (!s.has_value()) return s;
    while (!s->empty() && s->back() == ' ') s->pop_back();
    for (char &ch : *s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  std::vector<StringRow> rows;
  for (ub4 i = 0; i < 700; i++) {
    StringRow r;
    const ub4 g = i * 7919 % 17;
    if (g < spellings.size()) r.s = spellings[g];
    r.v = static_cast<sb8>(i % 89) - 30;
    rows.push_back(r);
  }
  for (ub4 buckets : {16u, 256u}) {
    SCOPED_TRACE(buckets);
    StringPlan plan(buckets);
    plan.var_enc.charset_id_vxloqc_var_enc_t = 45;
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    StringRun r = Run(rows, plan, 64, 64);
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK) << cap.Text();
    // {model key: (sum, rows)}, and the first spelling of each model key.
    std::map<std::optional<std::string>, std::pair<sb8, sb8>> want, got;
    std::map<std::optional<std::string>, std::optional<std::string>> first;
    for (const StringRow &x : rows) {
      auto &w = want[model(x.s)];
      w.first += *x.v;
      w.second++;
      first.emplace(model(x.s), x.s);
    }
    for (const Row &row : r.table) {
      const auto k = model(row[0]);
      EXPECT_TRUE(got.find(k) == got.end()) << "two groups for " << k.value_or("NULL");
      EXPECT_EQ(row[0], first[k]) << "the group keeps its first row's key";
      got[k] = {Int(row[1]).value_or(0), Int(row[4]).value_or(-1)};
    }
    std::map<std::optional<std::string>, std::pair<sb8, sb8>> second;
    for (const Row &row : r.spill) {
      auto &w = second[model(row[0])];
      w.first += Int(row[1]).value_or(0);
      w.second++;
    }
    for (const auto &[k, a] : second) {
      EXPECT_TRUE(got.find(k) == got.end()) << "a spilled key also has a group";
      got[k] = a;
    }
    EXPECT_EQ(got, want);
  }
}

// The plan's collation must be the input's: the input hashes and compares under its own.
TEST_F(GroupByStringTest, AKeyWhoseCollationDiffersFromThePlansStopsWithALine) {
  std::vector<StringRow> rows(40);
  for (ub4 i = 0; i < rows.size(); i++)
    rows[i] = {std::string(1 + i % 3, 'k'), static_cast<sb8>(i)};
  StringPlan plan(16);
  plan.var_enc.charset_id_vxloqc_var_enc_t = 46;  // utf8mb4_bin; the rows carry 45
  vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
  StringRun r = Run(rows, plan, 32, 64);
  EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
  EXPECT_TRUE(r.table.empty());
  EXPECT_NE(cap.Text().find("a key's collation differs from the plan's"), std::string::npos)
      << cap.Text();
}

TEST(GroupByBuckets, MaskAndRemainderFormsAgreeForPowersOfTwo) {
  const ub8 mask = 0xFFFull << 4;
  for (ub8 h : {0ull, 1ull, 0x123456789ABCDEFull, ~0ull, 0xFFF0ull}) {
    EXPECT_EQ(vxlmqxop_gby_find_ideal_ht_pos_bitwise(h, mask, 4, 256),
              vxlmqxop_gby_find_ideal_ht_pos(h, mask, 4, 256));
    EXPECT_LT(vxlmqxop_gby_find_ideal_ht_pos(h, mask, 4, 100), 100u);
  }
}

}  // namespace

}  // namespace qexec_group_by_test

// The unselected filter operator driven by the task loop in-process: a loaded table read in
// tiles, each predicate's bit vector per tile (caught from the bit-vector writer by a second
// operator of the task) against direct calls of the same filter kernels on tiles built here
// from the same rows. Also the plans it refuses or stops on.
#include "qexec/ops/unselected_filter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "kernel_framework/kernel_registry.h"
#include "kernels/filter/filter_col_col.h"
#include "kernels/string/string_filter.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "task_run.h"
#include "types/string_bridge.h"

namespace qexec_unselected_filter_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;

constexpr ub4 kVb = 16384, kRows = 1000, kMaxLen = 10, kSlices = 16;
constexpr ub4 kLike = 26, kIsNull = 28, kNotNull = 29;

ub8 FixedBytes(ub4 n, ub4 w) {
  return n * static_cast<ub8>(w) + (n + 7) / 8 + 8;
}
ub8 VarBytes(ub4 n) {
  return n * (kMaxLen + 12ull) + 16;
}

// Column 1: row id (8-byte integer); 2: a 4-byte signed integer with NULLs; 3: an 8-byte
// decimal with exponent -2 and NULLs; 4: strings with NULLs. One chunk.
sb8 Id(ub4 k) {
  return k;
}
std::optional<sb8> Int4(ub4 k) {
  if (k % 7 == 3) return std::nullopt;
  return static_cast<sb8>(k * 7919ull % 2001) - 1000;
}
std::optional<sb8> Dec8(ub4 k) {
  if (k % 5 == 1) return std::nullopt;
  // Every hundredth value is a whole 12 (1200 at exponent -2).
  if (k % 100 == 7) return 1200;
  return static_cast<sb8>(k * 31ull % 40000) - 20000;
}
std::optional<std::string> Str(ub4 k) {
  if (k % 11 == 4) return std::nullopt;
  return std::string("s") + std::to_string(k % 1000);
}

std::vector<wire::Bytes> Table(ub4 oid) {
  std::vector<std::optional<ub8>> ids, ints, decs;
  std::vector<std::optional<std::string>> strs;
  for (ub4 k = 0; k < kRows; k++) {
    ids.push_back(static_cast<ub8>(Id(k)));
    const auto i = Int4(k);
    ints.push_back(i ? std::optional<ub8>(static_cast<ub8>(*i)) : std::nullopt);
    const auto d = Dec8(k);
    decs.push_back(d ? std::optional<ub8>(static_cast<ub8>(*d)) : std::nullopt);
    strs.push_back(Str(k));
  }
  wire::Bytes h2 = wire::EhInteger(4);
  h2[4] = 1;
  return {wire::Rel(
      oid, 0,
      wire::NetworkChunk(
          0,
          {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb), wire::Fixed(h2, 4, true, ints, kVb),
           wire::Fixed(wire::EhDsb(8, -2, true), 8, true, decs, kVb), wire::Var(strs, kVb)},
          kVb))};
}

// A predicate tree as a plan record: columns, constants and operation nodes in execution order.
struct Predicate {
  static constexpr ub4 kOid = 8801;
  vxloqc_opn_t *Col(ub2 colid) {
    vxloqc_col_t &c = cols.emplace_back();
    c.type_vxloqc_col_t = 1;
    c.relid_vxloqc_col_t = kOid;
    c.colid_vxloqc_col_t = colid;
    c.nullable_vxloqc_col_t = colid != 1;
    vxloqc_colref_t &r = refs.emplace_back();
    r.opn_vxloqc_colref_t.type_vxloqc_opn_t = VXLOQC_OPN_TYPE_COL;
    r.ref_vxloqc_colref_t = &c;
    return &r.opn_vxloqc_colref_t;
  }
  vxloqc_opn_t *Const(vxloqc_enc_type type, ub4 width, sb1 exp_or_sign, std::optional<sb8> v) {
    vxloqc_dsb_enc_t &e = encs.emplace_back();
    e.base_vxloqc_dsb_enc_t = {type, FALSE, static_cast<boolean>(v ? FALSE : TRUE)};
    e.width_vxloqc_dsb_enc_t = width;
    e.exp_vxloqc_dsb_enc_t = exp_or_sign;
    sb8 &val = vals.emplace_back(v.value_or(0));
    vxloqc_const_t &k = consts.emplace_back();
    k.opn_vxloqc_const_t = {VXLOQC_OPN_TYPE_CONST, 0, &e.base_vxloqc_dsb_enc_t};
    k.len_vxloqc_const_t = v ? width : 0;
    k.isnull_vxloqc_const_t = v ? 0 : 1;
    k.val_vxloqc_const_t = &val;
    return &k.opn_vxloqc_const_t;
  }
  vxloqc_opn_t *Int(sb8 v, ub4 width = 4) { return Const(VXLOQC_ENC_TYPE_INTEGER, width, 1, v); }
  vxloqc_opn_t *Null(ub4 width = 4) {
    return Const(VXLOQC_ENC_TYPE_INTEGER, width, 1, std::nullopt);
  }
  vxloqc_opn_t *Dsb(sb8 v, sb1 exp) { return Const(VXLOQC_ENC_TYPE_DSB, 8, exp, v); }
  vxloqc_opn_t *Str(const char *s) {
    vxloqc_var_enc_t &e = var_encs.emplace_back();
    e.base_vxloqc_var_enc_t = {VXLOQC_ENC_TYPE_VARLEN, FALSE, FALSE};
    e.max_defined_width_vxloqc_var_enc_t = kMaxLen;
    e.metadata_width_vxloqc_var_enc_t = 2;
    vxloqc_const_t &k = consts.emplace_back();
    k.opn_vxloqc_const_t = {VXLOQC_OPN_TYPE_CONST, 0, &e.base_vxloqc_var_enc_t};
    k.len_vxloqc_const_t = static_cast<ub4>(strlen(s));
    k.val_vxloqc_const_t = const_cast<char *>(s);
    return &k.opn_vxloqc_const_t;
  }
  vxloqc_opn_t *NullStr() {
    vxloqc_opn_t *o = Str("");
    consts.back().isnull_vxloqc_const_t = 1;
    var_encs.back().base_vxloqc_var_enc_t.has_nulls_vxloqc_enc_t = TRUE;
    return o;
  }
  vxloqc_opn_t *Op(ub4 op, std::vector<vxloqc_opn_t *> args) {
    std::vector<vxloqc_opn_t *> &a = arglists.emplace_back(std::move(args));
    vxloqc_opt_t &n = nodes.emplace_back();
    n.opn_vxloqc_opt_t.type_vxloqc_opn_t = VXLOQC_OPN_TYPE_OPT;
    n.type_vxloqc_opt_t = op;
    n.nargs_vxloqc_opt_t = static_cast<ub2>(a.size());
    n.args_vxloqc_opt_t = a.data();
    order.push_back(&n);
    return &n.opn_vxloqc_opt_t;
  }
  vxloqc_fltr_t *Record() {
    f.base_vxloqc_fltr_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_BVFLT;
    f.base_vxloqc_fltr_t.nop_vxloqc_phyopt_t = 1;
    f.nopts_vxloqc_fltr_t = static_cast<ub2>(order.size());
    f.optarray_execordr_vxloqc_fltr_t = order.data();
    return &f;
  }
  std::deque<vxloqc_col_t> cols;
  std::deque<vxloqc_colref_t> refs;
  std::deque<vxloqc_dsb_enc_t> encs;
  std::deque<vxloqc_var_enc_t> var_encs;
  std::deque<sb8> vals;
  std::deque<vxloqc_const_t> consts;
  std::deque<std::vector<vxloqc_opn_t *>> arglists;
  std::deque<vxloqc_opt_t> nodes;
  std::vector<vxloqc_opt_t *> order;
  vxloqc_fltr_t f{};
};

// ---- The second operator: catches each tile's bits from the bit-vector writer ----

struct Catcher {
  vxlmqxra2_t *writer = nullptr;
  ub4 tile_rows = 0;
  ub4 seen = 0, tiles = 0;
  std::vector<std::string> bits;  // per tile, ceil(rows / 8) bytes, bits past the last row 0
};
Catcher *g_catch = nullptr;

ub1 catcher_open(vxlmqxop_args_t *, void **state) {
  *state = g_catch;
  return 0;
}
vxlmqxop_status_t catcher_produce(vxlmqxop_args_t *, void *state) {
  auto *c = static_cast<Catcher *>(state);
  auto *d = reinterpret_cast<vxlmqxra2_dmem_write_t *>(c->writer);
  const ub4 slice = (c->tile_rows + 7) / 8;
  // Tiles of tile_rows rows, the last of the window shorter.
  while (c->seen < c->writer->stats_vxlmqxra2->prows) {
    const ub4 n = std::min(c->tile_rows, c->writer->stats_vxlmqxra2->prows - c->seen);
    std::string b(reinterpret_cast<const char *>(d->bv_buffer_vxlmqxra2_dmem_write) +
                      (c->tiles % kSlices) * slice,
                  (n + 7) / 8);
    if (n % 8 != 0) b.back() = static_cast<char>(b.back() & ((1 << (n % 8)) - 1));
    c->bits.push_back(b);
    c->seen += n;
    c->tiles++;
  }
  return VXLMQXOP_STATUS_HAS_MORE;
}
ub1 catcher_close(vxlmqxop_args_t *, void *) {
  return 0;
}
ub1 catcher_create_args(vxlmqxop_args_t *, vxloqc_phyopt_t *) {
  return 0;
}
ub4 catcher_args_size() {
  return sizeof(vxlmqxop_args_t);
}
const vxlmqxop_t kCatcher = {VXLMQXOP_TYPE_DUMMY, catcher_open,      catcher_produce, catcher_close,
                             catcher_create_args, catcher_args_size, nullptr};

struct RunResult {
  ub4 status = VXLOQXQ_STATUS_OK;
  std::vector<std::string> bits;
};

class UnselectedFilterTest : public AccessorNodeTest {
 protected:
  void SetUp() override {
    AccessorNodeTest::SetUp();
    static vxlmdl_rel *rel = nullptr;
    if (rel == nullptr) rel = Load(Predicate::kOid, Table(Predicate::kOid));
    rel_ = rel;
    ASSERT_NE(rel_, nullptr);
  }

  RunResult Run(Predicate &p, ub4 tile_rows) {
    RunResult r;
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    Catcher catcher;
    catcher.tile_rows = tile_rows;
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(
          vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, TaskMemory::kScratch, &status),
          RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, &vxlmqxop_fltr2, &p.Record()->base_vxloqc_fltr_t);
      ASSERT_NE(inst, nullptr);
      g_catch = &catcher;
      vxlmqxqt_op_t *second = vxlmqxqt_op_create(t, &kCatcher, nullptr);
      ASSERT_NE(second, nullptr);
      vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
      Input input(rel_, 4);
      vxlmqxra2_t *ra = nullptr, *dw = nullptr;
      const ub8 in_total =
          FixedBytes(tile_rows, 8) * 2 + FixedBytes(tile_rows, 4) + VarBytes(tile_rows);
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, Predicate::kOid, 4, 2, tile_rows, in_total, 4096,
                                      mem.alloc),
                RT_OK);
      ASSERT_EQ(
          vxlmqxrm2_add_read_ra(m, ra, input.tkm, input.tk, input.ptk, FALSE, FALSE, mem.alloc),
          RT_OK);
      vxlmqxra2_setup_column(ra, 1, 64, FixedBytes(tile_rows, 8), TRUE, FALSE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 2, 32, FixedBytes(tile_rows, 4), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 3, 64, FixedBytes(tile_rows, 8), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 4, 8 * kMaxLen, VarBytes(tile_rows), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
      // The bit-vector writer: one slice of the tile's bits per committed tile.
      ASSERT_EQ(vxlmqxra2_dmem_write_create(&dw, m, tile_rows, 1, kSlices, (tile_rows + 7) / 8 + 8,
                                            mem.alloc),
                RT_OK);
      vxlmqxra2_setup_column(dw, 1, 1, (tile_rows + 7) / 8, FALSE, FALSE, VXLMQXRA2_COLUMN_TYPE_BV,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      ASSERT_EQ(vxlmqxra2_dmem_write_bv_enable(dw), RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_dmem_write_ra(m, dw, mem.alloc), RT_OK);
      catcher.writer = dw;
      vxltest::TaskRun run(
          t, args, {{ra, {{1, 0, 64}, {2, 1, 32}, {3, 2, 64}, {4, 3, 8 * kMaxLen}}}}, {{dw, 1}});
      run.Run();
      run.Finish();
      g_catch = nullptr;
    });
    r.status = status.load();
    r.bits = catcher.bits;
    return r;
  }
  vxlmdl_rel *rel_ = nullptr;
};

// ---- The reference: the kernels called directly on tiles built from the rows ----

// A tile column of rows [from, from + n) of a fixed-width column with NULLs.
struct TileCol {
  TileCol(ub4 width, ub4 from, ub4 n, std::optional<sb8> (*value)(ub4), vxlotp_etype type,
          sb1 exp = 0)
      : buf(n * width + (n + 7) / 8 + 16, 0) {
    for (ub4 i = 0; i < n; i++) {
      const std::optional<sb8> v = value(from + i);
      const sb8 x = v.value_or(0);
      memcpy(buf.data() + static_cast<size_t>(i) * width, &x, width);
    }
    col.data_vxlmqx_col = buf.data();
    col.nullbitvec_vxlmqx_col = buf.data() + buf.size();
    col.has_nulls_vxlmqx_col = TRUE;
    for (ub4 i = 0; i < n; i++)
      if (!value(from + i)) vxlmqxra2_bv_bitset(col.nullbitvec_vxlmqx_col, i);
    MakeStack(type, width, exp, true);
  }
  // A one-row constant (NULL when v is empty).
  TileCol(ub4 width, std::optional<sb8> v, vxlotp_etype type, sb1 exp = 0) : buf(width + 16, 0) {
    const sb8 x = v.value_or(0);
    memcpy(buf.data(), &x, width);
    col.data_vxlmqx_col = buf.data();
    col.nullbitvec_vxlmqx_col = buf.data() + buf.size();
    col.has_nulls_vxlmqx_col = v ? FALSE : TRUE;
    if (!v) vxlmqxra2_bv_bitset(col.nullbitvec_vxlmqx_col, 0);
    MakeStack(type, width, exp, !v);
  }
  void MakeStack(vxlotp_etype type, ub4 width, sb1 exp, bool nulls) {
    auto *e = reinterpret_cast<vxlotp_ehs *>(stack);
    e->nenc_vxlotp_ehs = 1;
    e->width_vxlotp_ehs = 8 * width;
    if (type == VXLOTP_ETYPE_DSB) {
      dsb.hdr_vxlotp_eh_dsb = {VXLOTP_ETYPE_DSB, static_cast<boolean>(nulls ? TRUE : FALSE)};
      dsb.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(width);
      dsb.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(exp);
      e->encs_vxlotp_ehs[0] = &dsb.hdr_vxlotp_eh_dsb;
    } else {
      inum.hdr_vxlotp_eh_inum = {VXLOTP_ETYPE_INTEGER, static_cast<boolean>(nulls ? TRUE : FALSE)};
      inum.width_vxlotp_eh_inum = static_cast<vxlotp_inumw>(width);
      inum.sign_vxlotp_eh_inum = VXLOTP_INUM_SIGNED;
      e->encs_vxlotp_ehs[0] = &inum.hdr_vxlotp_eh_inum;
    }
    col.encstack_vxlmqx_col = e;
  }
  TileCol(const TileCol &) = delete;
  std::vector<ub1> buf;
  vxlmqx_col_t col{};
  vxlotp_eh_dsb dsb{};
  vxlotp_eh_inum inum{};
  alignas(8) ub1 stack[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)]{};
};

std::optional<sb8> IdOpt(ub4 k) {
  return Id(k);
}

// A result bit vector in whole words.
struct Bits {
  explicit Bits(ub4 n) : words((n + 63) / 64 + 1, 0) {
    col.data_vxlmqx_col = reinterpret_cast<ub1 *>(words.data());
  }
  std::string Bytes(ub4 n) const {
    std::string b(reinterpret_cast<const char *>(words.data()), (n + 7) / 8);
    if (n % 8 != 0) b.back() = static_cast<char>(b.back() & ((1 << (n % 8)) - 1));
    return b;
  }
  std::vector<ub8> words;
  vxlmqx_col_t col{};
};

vxlmpr_ctx_t *Ctx() {
  vxlmpr_ctx_t *ctx = nullptr;
  vxlmpr_get_ctx(&ctx);
  return ctx;
}

// A tile of rows [from, from + n) of the string column (2-byte lengths, all ones for NULL, the
// column's collation), or a one-row string constant.
struct VarTile {
  VarTile(ub4 from, ub4 n) {
    for (ub4 i = 0; i < n; i++) {
      const std::optional<std::string> v = Str(from + i);
      const ub2 len = v ? static_cast<ub2>(v->size()) : 0xFFFF;
      la.insert(la.end(), reinterpret_cast<const ub1 *>(&len),
                reinterpret_cast<const ub1 *>(&len) + 2);
      if (v) data.insert(data.end(), v->begin(), v->end());
    }
    data.push_back(0);
    Point();
  }
  explicit VarTile(std::optional<std::string> v) {
    const ub8 len = v ? v->size() : ~0ull;
    la.assign(reinterpret_cast<const ub1 *>(&len), reinterpret_cast<const ub1 *>(&len) + 8);
    if (v) data.assign(v->begin(), v->end());
    data.push_back(0);
    Point();
    col.len_data_vxlmqx_col = v ? static_cast<ub4>(v->size()) : 0;
    col.has_nulls_vxlmqx_col = v ? FALSE : TRUE;
  }
  void Point() {
    col.la_vxlmqx_col = la.data();
    col.data_vxlmqx_col = data.data();
    col.charset_vxlmqx_col = vxlostr_get_charset_by_id(45);
  }
  std::vector<ub1> la, data;
  vxlmqx_col_t col{};
};

// The string column against a string constant through the collation comparison.
void CompareStrings(vxloqc_opt_type op, std::optional<std::string> k, ub4 from, ub4 n,
                    vxlmqx_col_t *out) {
  VarTile c(from, n), kc(std::move(k));
  vxlmpr_bvflt_vlen_fp fp = vxlmpr_bvflt_vlen_fp_get(Ctx(), VXLMPR_DTYPE_VLEN_LATYPE_UB2, op, 1,
                                                     kc.col.has_nulls_vxlmqx_col);
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(fp(&c.col, &kc.col, nullptr, out, n), VXLMPR_DTYPE_RET_OK);
}

// Runs a reference (the kernels over one tile of rows [from, from + n)) for every tile.
template <typename F>
std::vector<std::string> Reference(ub4 tile_rows, F &&tile) {
  std::vector<std::string> out;
  for (ub4 from = 0; from < kRows; from += tile_rows) {
    const ub4 n = std::min(tile_rows, kRows - from);
    Bits b(n);
    tile(from, n, &b.col);
    out.push_back(b.Bytes(n));
  }
  return out;
}

// Column against constant: (column tile, constant) through the filter kernel of the pair.
void Compare(vxlmpr_dtype d, vxloqc_opt_type op, TileCol &c, TileCol &k, ub4 n, vxlmqx_col_t *out) {
  vxlmpr_bvflt_fp fp = vxlmpr_bvflt_fp_get(Ctx(), d, op, 1);
  ASSERT_NE(fp, nullptr);
  fp(&c.col, &k.col, nullptr, out, n);
}

TEST_F(UnselectedFilterTest, BitVectorsEqualDirectKernelCallsOnTheSameTiles) {
  struct Case {
    const char *name;
    void (*build)(Predicate &);
    void (*reference)(ub4 from, ub4 n, vxlmqx_col_t *out);
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"int4 > 500", [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_GT, {p.Col(2), p.Int(500)}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol c(4, from, n, Int4, VXLOTP_ETYPE_INTEGER), k(4, 500, VXLOTP_ETYPE_INTEGER);
         Compare(VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_GT, c, k, n, out);
       }},
      {"int4 < 400 against an 8-byte constant",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_LT, {p.Col(2), p.Int(400, 8)}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol c(4, from, n, Int4, VXLOTP_ETYPE_INTEGER), k(4, 400, VXLOTP_ETYPE_INTEGER);
         Compare(VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_LT, c, k, n, out);
       }},
      {"dec <= 123.45",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_LE, {p.Col(3), p.Dsb(12345, -2)}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol c(8, from, n, Dec8, VXLOTP_ETYPE_DSB, -2), k(8, 12345, VXLOTP_ETYPE_DSB, -2);
         Compare(VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_LE, c, k, n, out);
       }},
      {"dec = 12 (an integer constant)",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_EQ, {p.Col(3), p.Int(12, 8)}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol c(8, from, n, Dec8, VXLOTP_ETYPE_DSB, -2), k(8, 1200, VXLOTP_ETYPE_DSB, -2);
         Compare(VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_EQ, c, k, n, out);
       }},
      {"dec >= 1.5 at exponent -1",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_GE, {p.Col(3), p.Dsb(15, -1)}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol c(8, from, n, Dec8, VXLOTP_ETYPE_DSB, -2), k(8, 150, VXLOTP_ETYPE_DSB, -2);
         Compare(VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_GE, c, k, n, out);
       }},
      {"int4 <=> NULL", [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_NSEQ, {p.Col(2), p.Null()}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol c(4, from, n, Int4, VXLOTP_ETYPE_INTEGER),
             k(4, std::nullopt, VXLOTP_ETYPE_INTEGER);
         Compare(VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_NSEQ, c, k, n, out);
       }},
      {"str = 's17'", [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_EQ, {p.Col(4), p.Str("s17")}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         CompareStrings(VXLOQC_OPT_TYPE_EQ, "s17", from, n, out);
       }},
      {"str >= 'S5' (the column's case-insensitive collation)",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_GE, {p.Col(4), p.Str("S5")}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         CompareStrings(VXLOQC_OPT_TYPE_GE, "S5", from, n, out);
       }},
      {"str <=> NULL", [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_NSEQ, {p.Col(4), p.NullStr()}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         CompareStrings(VXLOQC_OPT_TYPE_NSEQ, std::nullopt, from, n, out);
       }},
      {"str <= str (two string columns)",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_LE, {p.Col(4), p.Col(4)}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         VarTile a(from, n), b(from, n);
         vxlmpr_bvflt_col_col_vlen_fp_get(Ctx(), VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                          VXLMPR_DTYPE_VLEN_LATYPE_UB2, VXLOQC_OPT_TYPE_LE, 1,
                                          1)(&a.col, &b.col, nullptr, out, n);
       }},
      {"str LIKE 's1%' (by bytes)", [](Predicate &p) { p.Op(kLike, {p.Col(4), p.Str("s1%")}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         VarTile c(from, n), k(std::string("s1%"));
         ASSERT_EQ(vxlmpr_like_noescape_fp_get(Ctx(), 1)(&c.col, &k.col, nullptr, out, n),
                   VXLMPR_DTYPE_RET_OK);
       }},
      // Two columns as they stand, no exponent aligned: the decimal's unscaled integers.
      {"int4 < id", [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_LT, {p.Col(2), p.Col(1)}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol c(4, from, n, Int4, VXLOTP_ETYPE_INTEGER),
             id(8, from, n, IdOpt, VXLOTP_ETYPE_INTEGER);
         id.col.has_nulls_vxlmqx_col = FALSE;
         vxlmpr_bvflt_col_col_fp_get(Ctx(), VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_LT)(
             &c.col, &id.col, nullptr, out, n);
       }},
      {"dec <=> int4", [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_NSEQ, {p.Col(3), p.Col(2)}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol d(8, from, n, Dec8, VXLOTP_ETYPE_DSB, -2),
             c(4, from, n, Int4, VXLOTP_ETYPE_INTEGER);
         vxlmpr_bvflt_col_col_fp_get(Ctx(), VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB4,
                                     VXLOQC_OPT_TYPE_NSEQ)(&d.col, &c.col, nullptr, out, n);
       }},
      {"int4 IS NULL", [](Predicate &p) { p.Op(kIsNull, {p.Col(2)}); },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol c(4, from, n, Int4, VXLOTP_ETYPE_INTEGER);
         vxlmpr_isnull_fp_get(Ctx(), VXLMPR_DTYPE_SB4)(&c.col, nullptr, nullptr, out, n);
       }},
      {"(id > 300) XOR (id < 700)",
       [](Predicate &p) {
         vxloqc_opn_t *a = p.Op(VXLOQC_OPT_TYPE_GT, {p.Col(1), p.Int(300, 8)});
         vxloqc_opn_t *b = p.Op(VXLOQC_OPT_TYPE_LT, {p.Col(1), p.Int(700, 8)});
         p.Op(VXLOQC_OPT_TYPE_XOR, {a, b});
       },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol c(8, from, n, IdOpt, VXLOTP_ETYPE_INTEGER), k1(8, 300, VXLOTP_ETYPE_INTEGER),
             k2(8, 700, VXLOTP_ETYPE_INTEGER);
         c.col.has_nulls_vxlmqx_col = FALSE;
         Bits b1(n), b2(n);
         vxlmpr_bvflt_fp_get(Ctx(), VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_GT, 0)(&c.col, &k1.col,
                                                                             nullptr, &b1.col, n);
         vxlmpr_bvflt_fp_get(Ctx(), VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_LT, 0)(&c.col, &k2.col,
                                                                             nullptr, &b2.col, n);
         vxlmpr_bexpr_fp_get(Ctx(), VXLMPR_DTYPE_UB8, VXLOQC_OPT_TYPE_XOR, 0, 0)(&b1.col, &b2.col,
                                                                                 nullptr, out, n);
       }},
      {"((int4 > 0) AND (dec < 0)) OR (dec IS NOT NULL AND int4 IS NULL)",
       [](Predicate &p) {
         vxloqc_opn_t *a = p.Op(VXLOQC_OPT_TYPE_GT, {p.Col(2), p.Int(0)});
         vxloqc_opn_t *b = p.Op(VXLOQC_OPT_TYPE_LT, {p.Col(3), p.Dsb(0, -2)});
         vxloqc_opn_t *ab = p.Op(VXLOQC_OPT_TYPE_AND, {a, b});
         vxloqc_opn_t *c = p.Op(kNotNull, {p.Col(3)});
         vxloqc_opn_t *d = p.Op(kIsNull, {p.Col(2)});
         vxloqc_opn_t *cd = p.Op(VXLOQC_OPT_TYPE_AND, {c, d});
         p.Op(VXLOQC_OPT_TYPE_OR, {ab, cd});
       },
       [](ub4 from, ub4 n, vxlmqx_col_t *out) {
         TileCol i4(4, from, n, Int4, VXLOTP_ETYPE_INTEGER),
             d8(8, from, n, Dec8, VXLOTP_ETYPE_DSB, -2);
         TileCol zero4(4, 0, VXLOTP_ETYPE_INTEGER), zero8(8, 0, VXLOTP_ETYPE_DSB, -2);
         Bits a(n), b(n), ab(n), c(n), d(n), cd(n);
         Compare(VXLMPR_DTYPE_SB4, VXLOQC_OPT_TYPE_GT, i4, zero4, n, &a.col);
         Compare(VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_LT, d8, zero8, n, &b.col);
         vxlmpr_bexpr_fp_get(Ctx(), VXLMPR_DTYPE_UB8, VXLOQC_OPT_TYPE_AND, 0, 0)(
             &a.col, &b.col, nullptr, &ab.col, n);
         vxlmpr_isnotnull_fp_get(Ctx(), VXLMPR_DTYPE_SB8)(&d8.col, nullptr, nullptr, &c.col, n);
         vxlmpr_isnull_fp_get(Ctx(), VXLMPR_DTYPE_SB4)(&i4.col, nullptr, nullptr, &d.col, n);
         vxlmpr_bexpr_fp_get(Ctx(), VXLMPR_DTYPE_UB8, VXLOQC_OPT_TYPE_AND, 0, 0)(
             &c.col, &d.col, nullptr, &cd.col, n);
         vxlmpr_bexpr_fp_get(Ctx(), VXLMPR_DTYPE_UB8, VXLOQC_OPT_TYPE_OR, 0, 0)(&ab.col, &cd.col,
                                                                                nullptr, out, n);
       }},
  };
  // clang-format on
  for (ub4 tile : {128u, 64u}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " tiles of " + std::to_string(tile));
      Predicate p;
      c.build(p);
      RunResult r = Run(p, tile);
      EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
      const std::vector<std::string> want = Reference(tile, c.reference);
      ASSERT_EQ(r.bits.size(), want.size());
      ub4 set = 0;
      for (size_t t = 0; t < want.size(); t++) {
        ASSERT_EQ(r.bits[t], want[t]) << "tile " << t;
        for (char ch : want[t]) set += static_cast<ub4>(__builtin_popcount(static_cast<ub1>(ch)));
      }
      // Neither nothing nor everything: the predicate tells rows apart.
      EXPECT_GT(set, 0u);
      EXPECT_LT(set, kRows);
    }
  }
}

TEST_F(UnselectedFilterTest, IncompleteNodesAndNodesWithoutKernelsEndWithErrorAndNoBits) {
  struct Case {
    const char *name;
    void (*build)(Predicate &);
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"comparison with one argument", [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_GT, {p.Col(2)}); }},
      {"comparison of two constants",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_GT, {p.Int(1), p.Int(2)}); }},
      {"AND with one argument",
       [](Predicate &p) {
         p.Op(VXLOQC_OPT_TYPE_AND, {p.Op(VXLOQC_OPT_TYPE_GT, {p.Col(2), p.Int(0)})});
       }},
      {"IS NULL of two columns", [](Predicate &p) { p.Op(kIsNull, {p.Col(2), p.Col(3)}); }},
      {"an operation that is not a filter's",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_ADD, {p.Col(2), p.Int(1)}); }},
      {"a column in no input",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_GT, {p.Col(9), p.Int(1)}); }},
      {"NOT LIKE on strings (no kernel)",
       [](Predicate &p) { p.Op(kLike + 1, {p.Col(4), p.Str("s1%")}); }},
      {"LIKE on an integer column", [](Predicate &p) { p.Op(kLike, {p.Col(2), p.Str("1%")}); }},
      {"a number column against a string column (no kernel)",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_EQ, {p.Col(2), p.Col(4)}); }},
      {"XOR of an operand that may be NULL",
       [](Predicate &p) {
         vxloqc_opn_t *a = p.Op(VXLOQC_OPT_TYPE_GT, {p.Col(2), p.Int(0)});
         vxloqc_opn_t *b = p.Op(VXLOQC_OPT_TYPE_GT, {p.Col(1), p.Int(5, 8)});
         p.Op(VXLOQC_OPT_TYPE_XOR, {a, b});
       }},
      {"a constant with more digits than the column",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_EQ, {p.Col(3), p.Dsb(1234, -3)}); }},
      {"a constant beyond the column's type",
       [](Predicate &p) { p.Op(VXLOQC_OPT_TYPE_GT, {p.Col(2), p.Int(1ll << 40, 8)}); }},
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Predicate p;
    c.build(p);
    RunResult r = Run(p, 128);
    EXPECT_EQ(r.status & VXLOQXQ_STATUS_ERROR, VXLOQXQ_STATUS_ERROR);
    EXPECT_TRUE(r.bits.empty());
  }
}

}  // namespace

}  // namespace qexec_unselected_filter_test

// The expression operator's node contract: every operation with 0 to 3 operands of each kind
// (column, constant, an earlier node's result) and a result of every encoding kind, run as a
// filter over a loaded table that has a column of every encoding kind. Each plan is refused with an
// ERROR line or runs; none may crash (the asan-ubsan build runs this too). Where the operation is a
// plain function of its operands, the rows whose result is not NULL are counted against a count
// made here. The nodes that read operands they did not have, or wrote bits their result did not
// hold, are named on their own.
#include "qexec/ops/expression_contract.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/ops/expression.h"
#include "qexec/task/operator.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "support/log_capture.h"

namespace qexec_expression_contract_test {

namespace {

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;

constexpr ub4 kVb = 16384;
constexpr ub4 kTileRows = 128;
constexpr ub4 kRows = 300;
constexpr ub4 kMaxLen = 12;
constexpr ub4 kIn = 8721, kOut = 8722;
constexpr ub4 kCharset = 45;  // utf8mb4_general_ci

ub8 FixedBytes(ub4 n) {
  return n * 8ull + (n + 7) / 8 + 8;
}
ub8 VarBytes(ub4 n) {
  return n * (kMaxLen + 12ull) + 16;
}
ub8 PaddedBytes(ub4 n) {
  return n * (kMaxLen + 2ull) + (n + 7) / 8 + 8;
}

// Column 1 the row number; column 2 a nullable integer (NULL every seventh row); column 3 a
// nullable string (NULL every fifth row, on other rows than column 2's); column 4 a nullable
// decimal (NULL where column 2 is); column 5 a double; columns 6 and 7 a DATETIME and a TIME;
// column 8 a nullable padded string (NULL where column 3 is). Bits come as constants and
// operation results: a stored relation holds no column of them.
constexpr ub4 kCols = 8;
constexpr sb8 kPackedDate = 0x1978b8a000000;  // a small positive packed value, valid for both
bool IntNull(ub4 k) {
  return k % 7 == 3;
}
bool StrNull(ub4 k) {
  return k % 5 == 1;
}
sb8 IntValue(ub4 k) {
  return static_cast<sb8>(k * 7919ull % 2001) - 1000;
}
std::string StrValue(ub4 k) {
  static const char *const pool[] = {"",    "abc",    "ABC",   "a%c",
                                     "x y", "  pad ", "1,2,3", "2024-05-17"};
  return pool[k % 8];
}

wire::Bytes Header(ub4 kind, ub4 size) {
  wire::Bytes h(size, 0);
  wire::Put<ub4>(&h, 0, kind);
  return h;
}

std::vector<wire::Bytes> Table() {
  std::vector<std::optional<ub8>> ids, vals, reals, dates;
  std::vector<std::optional<std::string>> strs;
  for (ub4 k = 0; k < kRows; k++) {
    ids.push_back(k);
    vals.push_back(IntNull(k) ? std::nullopt : std::optional<ub8>(static_cast<ub8>(IntValue(k))));
    strs.push_back(StrNull(k) ? std::nullopt : std::optional<std::string>(StrValue(k)));
    double d = 0.25 * static_cast<double>(IntValue(k));
    ub8 bits = 0;
    memcpy(&bits, &d, sizeof d);
    reals.push_back(bits);
    dates.push_back(static_cast<ub8>(kPackedDate));
  }
  wire::Bytes nullable = wire::EhInteger(8);
  nullable[4] = 1;
  wire::Bytes real = Header(VXLOTP_ETYPE_FLOATING, 12);
  wire::Put<ub4>(&real, 8, VXLOTP_FNUMW_8);
  wire::Bytes datetime = Header(VXLOTP_ETYPE_DATE, 16), time = Header(VXLOTP_ETYPE_DATE, 16);
  wire::Put<ub4>(&datetime, 8, VXLOTP_DATE_TIME);
  wire::Put<ub2>(&datetime, 12, 8);
  wire::Put<ub4>(&time, 8, VXLOTP_TIME);
  wire::Put<ub2>(&time, 12, 8);
  return {wire::Rel(
      kIn, 0,
      wire::NetworkChunk(
          0,
          {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb),
           wire::Fixed(nullable, 8, true, vals, kVb), wire::Var(strs, kVb),
           wire::Fixed(wire::EhDsb(8, -2, true), 8, true, vals, kVb),
           wire::Fixed(real, 8, false, reals, kVb), wire::Fixed(datetime, 8, false, dates, kVb),
           wire::Fixed(time, 8, false, dates, kVb), wire::Padded(strs, kMaxLen, 2, true, kVb)},
          kVb))};
}

// What an operand slot holds: an integer, a string, a truth value, a DATETIME, a TIME, a decimal,
// a double or a padded string; as a column, the table's column of that kind (the integer column
// for a truth value).
enum Value : char {
  kInt = 'i',
  kStr = 's',
  kBool = 'b',
  kDatetime = 'd',
  kTime = 't',
  kDecimal = 'n',
  kReal = 'f',
  kPadded = 'p',
  kContext = 'x',  // the date context constant of the date kinds (a constant only)
};

// The result encodings tried: one of each kind.
enum Result { kBv, kInt8, kDsb8, kDouble, kDate, kVar, kPvar, kResults };
const char *const kResultNames[kResults] = {"bit vector", "integer", "decimal",      "double",
                                            "date",       "string",  "padded string"};

// A filter plan over the table: the node under test, the nodes that give its operation
// operands, and (unless the node under test is the root itself) the root IS NOT NULL of it,
// whose bits are the filter's output.
struct Plan {
  // Every record lives in a deque: its address stays put while more are added.
  template <class T>
  T *New() {
    auto *p = new T{};
    owned.emplace_back(p, [](void *q) { delete static_cast<T *>(q); });
    return p;
  }
  std::deque<std::unique_ptr<void, void (*)(void *)>> owned;
  vxloqc_relcol_t in_cols[kCols]{};
  vxloqc_relcol_t *in_ptrs[kCols]{};
  vxloqc_col_t cols[kCols]{};
  vxloqc_colref_t col_refs[kCols]{};
  std::vector<vxloqc_opt_t *> order;
  vxloqc_col_t out_col{};
  vxloqc_colref_t out_ref{};
  vxloqc_intrel_t out{};
  vxloqc_fltr_t f{};
  vxloqc_enc_t *int8_enc, *var_enc, *bv_enc, *bv_root_enc;

  Plan() {
    auto *i8 = New<vxloqc_inum_enc_t>();
    *i8 = {{VXLOQC_ENC_TYPE_INTEGER, FALSE, TRUE}, 8, TRUE};
    int8_enc = &i8->base_vxloqc_inum_enc_t;
    var_enc = VarEnc(kMaxLen);
    bv_enc = New<vxloqc_enc_t>();
    *bv_enc = {VXLOQC_ENC_TYPE_NO_ENC, FALSE, TRUE};
    bv_root_enc = New<vxloqc_enc_t>();
    *bv_root_enc = {VXLOQC_ENC_TYPE_NO_ENC, FALSE, FALSE};
    auto *id_enc = New<vxloqc_inum_enc_t>();
    *id_enc = {{VXLOQC_ENC_TYPE_INTEGER, FALSE, FALSE}, 8, TRUE};
    auto *dsb = New<vxloqc_dsb_enc_t>();
    *dsb = {{VXLOQC_ENC_TYPE_DSB, FALSE, TRUE}, 8, -2};
    auto *real = New<vxloqc_real_enc_t>();
    *real = {{VXLOQC_ENC_TYPE_FLOATING, FALSE, FALSE}, 8, TRUE};
    auto *datetime = New<vxloqc_date_enc_t>(), *time = New<vxloqc_date_enc_t>();
    *datetime = {{VXLOQC_ENC_TYPE_DATE, FALSE, FALSE}, 8, FALSE};
    *time = {{VXLOQC_ENC_TYPE_DATE, FALSE, FALSE}, 8, TRUE};
    auto *padded = New<vxloqc_pvar_enc_t>();
    *padded = {{VXLOQC_ENC_TYPE_PVARLEN, FALSE, TRUE}, kMaxLen, 2, kCharset};
    vxloqc_enc_t *encs[kCols] = {&id_enc->base_vxloqc_inum_enc_t,
                                 int8_enc,
                                 var_enc,
                                 &dsb->base_vxloqc_dsb_enc_t,
                                 &real->base_vxloqc_real_enc_t,
                                 &datetime->base_vxloqc_date_enc_t,
                                 &time->base_vxloqc_date_enc_t,
                                 &padded->base_vxloqc_pvar_enc_t};
    for (ub4 c = 0; c < kCols; c++) {
      in_cols[c].col_vxloqc_relcol_t.type_vxloqc_col_t = 1;
      in_cols[c].col_vxloqc_relcol_t.relid_vxloqc_col_t = kIn;
      in_cols[c].col_vxloqc_relcol_t.colid_vxloqc_col_t = static_cast<ub2>(c + 1);
      in_cols[c].col_vxloqc_relcol_t.width_vxloqc_col_t = ColumnBits(c);
      in_cols[c].col_vxloqc_relcol_t.enc_vxloqc_col_t = encs[c];
      in_cols[c].relid_vxloqc_relcol_t = kIn;
      in_ptrs[c] = &in_cols[c];
      cols[c] = in_cols[c].col_vxloqc_relcol_t;
      col_refs[c].opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, encs[c]};
      col_refs[c].ref_vxloqc_colref_t = &cols[c];
    }
  }
  vxloqc_enc_t *VarEnc(ub4 maxw) {
    auto *v = New<vxloqc_var_enc_t>();
    v->base_vxloqc_var_enc_t = {VXLOQC_ENC_TYPE_VARLEN, FALSE, TRUE};
    v->metadata_type_vxloqc_var_enc_t = VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY;
    v->metadata_width_vxloqc_var_enc_t = 2;
    v->max_defined_width_vxloqc_var_enc_t = maxw;
    v->max_stats_width_vxloqc_var_enc_t = maxw;
    v->charset_id_vxloqc_var_enc_t = kCharset;
    return &v->base_vxloqc_var_enc_t;
  }
  vxloqc_enc_t *ResultEnc(Result r) {
    switch (r) {
      case kBv:
        return bv_enc;
      case kInt8:
        return int8_enc;
      case kDsb8: {
        auto *d = New<vxloqc_dsb_enc_t>();
        *d = {{VXLOQC_ENC_TYPE_DSB, FALSE, TRUE}, 8, -2};
        return &d->base_vxloqc_dsb_enc_t;
      }
      case kDouble: {
        auto *d = New<vxloqc_real_enc_t>();
        *d = {{VXLOQC_ENC_TYPE_FLOATING, FALSE, TRUE}, 8, TRUE};
        return &d->base_vxloqc_real_enc_t;
      }
      case kDate: {
        auto *d = New<vxloqc_date_enc_t>();
        *d = {{VXLOQC_ENC_TYPE_DATE, FALSE, TRUE}, 4, FALSE};
        return &d->base_vxloqc_date_enc_t;
      }
      case kVar:
        return VarEnc(24);
      default: {
        auto *p = New<vxloqc_pvar_enc_t>();
        *p = {{VXLOQC_ENC_TYPE_PVARLEN, FALSE, TRUE}, 8, 2, kCharset};
        return &p->base_vxloqc_pvar_enc_t;
      }
    }
  }
  vxloqc_opn_t *Const(Value v) {
    auto *k = New<vxloqc_const_t>();
    if (v == kDecimal) {
      static sb8 cents = 250;
      auto *e = New<vxloqc_dsb_enc_t>();
      *e = {{VXLOQC_ENC_TYPE_DSB, FALSE, FALSE}, 8, -2};
      *k = {{VXLOQC_OPN_TYPE_CONST, 0, &e->base_vxloqc_dsb_enc_t}, 8, 0, &cents};
    } else if (v == kReal) {
      static double two = 2.0;
      auto *e = New<vxloqc_real_enc_t>();
      *e = {{VXLOQC_ENC_TYPE_FLOATING, FALSE, FALSE}, 8, TRUE};
      *k = {{VXLOQC_OPN_TYPE_CONST, 0, &e->base_vxloqc_real_enc_t}, 8, 0, &two};
    } else if (v == kPadded) {
      static const char slot[4] = {2, 0, 'a', '%'};
      auto *e = New<vxloqc_pvar_enc_t>();
      *e = {{VXLOQC_ENC_TYPE_PVARLEN, FALSE, FALSE}, 2, 2, kCharset};
      *k = {{VXLOQC_OPN_TYPE_CONST, 0, &e->base_vxloqc_pvar_enc_t}, 4, 0, const_cast<char *>(slot)};
    } else if (v == kContext) {
      // cur_ts 2024-05-17 (words 0 to 2, base 10^9) and the unit INTERVAL_DAY (word 3).
      static sb4 words[4];
      const sb8 now = static_cast<sb8>(((2024ull * 13 + 5) << 5 | 17) << 41);
      words[0] = static_cast<sb4>(now % 1000000000);
      words[1] = static_cast<sb4>(now / 1000000000 % 1000000000);
      words[2] = static_cast<sb4>(now / 1000000000000000000);
      words[3] = 4;  // INTERVAL_DAY
      auto *e = New<vxloqc_dsb_enc_t>();
      *e = {{VXLOQC_ENC_TYPE_DSB, FALSE, FALSE}, 16, 0};
      *k = {{VXLOQC_OPN_TYPE_CONST, 0, &e->base_vxloqc_dsb_enc_t}, 16, 0, words};
    } else if (v == kStr) {
      static const char text[] = "a%";
      *k = {{VXLOQC_OPN_TYPE_CONST, 0, VarEnc(2)}, 2, 0, const_cast<char *>(text)};
    } else if (v == kBool) {
      static ub1 truth = 1;
      auto *e = New<vxloqc_enc_t>();
      *e = {VXLOQC_ENC_TYPE_NO_ENC, FALSE, FALSE};
      *k = {{VXLOQC_OPN_TYPE_CONST, 0, e}, 1, 0, &truth};
    } else if (v == kDatetime || v == kTime) {
      static sb8 packed = kPackedDate;
      auto *e = New<vxloqc_date_enc_t>();
      *e = {
          {VXLOQC_ENC_TYPE_DATE, FALSE, FALSE}, 8, static_cast<boolean>(v == kTime ? TRUE : FALSE)};
      *k = {{VXLOQC_OPN_TYPE_CONST, 0, &e->base_vxloqc_date_enc_t}, 8, 0, &packed};
    } else {
      static sb8 two = 2;
      auto *e = New<vxloqc_inum_enc_t>();
      *e = {{VXLOQC_ENC_TYPE_INTEGER, FALSE, FALSE}, 8, TRUE};
      *k = {{VXLOQC_OPN_TYPE_CONST, 0, &e->base_vxloqc_inum_enc_t}, 8, 0, &two};
    }
    return &k->opn_vxloqc_const_t;
  }
  // A node appended to the execution order; its result is a temporary column of the output
  // relation named by its id.
  vxloqc_opt_t *Node(ub4 op, ub2 id, vxloqc_enc_t *enc, std::vector<vxloqc_opn_t *> args) {
    auto *n = New<vxloqc_opt_t>();
    n->opn_vxloqc_opt_t = {VXLOQC_OPN_TYPE_OPT, 0, enc};
    n->type_vxloqc_opt_t = op;
    n->id_vxloqc_opt_t = id;
    n->nargs_vxloqc_opt_t = static_cast<ub2>(args.size());
    auto *list = New<std::array<vxloqc_opn_t *, 4>>();
    for (size_t k = 0; k < args.size(); k++) (*list)[k] = args[k];
    n->args_vxloqc_opt_t = list->data();
    auto *res = New<vxloqc_col_t>();
    res->type_vxloqc_col_t = 2;
    res->relid_vxloqc_col_t = kOut;
    res->colid_vxloqc_col_t = id;
    auto *ref = New<vxloqc_colref_t>();
    ref->opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, enc};
    ref->ref_vxloqc_colref_t = res;
    n->op_vxloqc_opt_t = &ref->opn_vxloqc_colref_t;
    order.push_back(n);
    return n;
  }
  // An operation's result of the value's kind: the integer plus 1, the string in capitals, the
  // integer above 0, a date, decimal, double or padded constant spread.
  vxloqc_opn_t *Operation(Value v, ub2 id) {
    if (v == kDatetime || v == kTime || v == kDecimal || v == kReal || v == kPadded) {
      vxloqc_opn_t *k = Const(v);
      return &Node(VXLOQC_OPT_TYPE_MKCOL, id, k->enc_vxloqc_opn_t, {k})->opn_vxloqc_opt_t;
    }
    if (v == kStr)
      return &Node(VXLOQC_OPT_TYPE_UPPER, id, var_enc, {&col_refs[2].opn_vxloqc_colref_t})
                  ->opn_vxloqc_opt_t;
    const ub4 op = v == kBool ? VXLOQC_OPT_TYPE_GT : VXLOQC_OPT_TYPE_ADD;
    return &Node(op, id, v == kBool ? bv_enc : int8_enc,
                 {&col_refs[1].opn_vxloqc_colref_t, Const(kInt)})
                ->opn_vxloqc_opt_t;
  }
  vxloqc_opn_t *Column(Value v) { return &col_refs[ColumnOf(v)].opn_vxloqc_colref_t; }
  static ub4 ColumnOf(Value v) {
    switch (v) {
      case kStr:
        return 2;
      case kDecimal:
        return 3;
      case kReal:
        return 4;
      case kDatetime:
        return 5;
      case kTime:
        return 6;
      case kPadded:
        return 7;
      default:
        return 1;
    }
  }
  static ub4 ColumnBits(ub4 c) { return c == 2 ? 8 * kMaxLen : c == 7 ? 8 * (kMaxLen + 2) : 64; }
  void Finish(vxloqc_opt_t *root) {
    out_col.type_vxloqc_col_t = 2;
    out_col.relid_vxloqc_col_t = kOut;
    out_col.colid_vxloqc_col_t = root->id_vxloqc_opt_t;
    out_ref.ref_vxloqc_colref_t = &out_col;
    out.relid_vxloqc_intrel_t = kOut;
    out.ncols_vxloqc_intrel_t = 1;
    out.col_vxloqc_intrel_t = &out_ref;
    f.base_vxloqc_fltr_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_BVFLT;
    f.base_vxloqc_fltr_t.old_nip_vxloqc_phyopt_t = kCols;
    f.base_vxloqc_fltr_t.old_ip_vxloqc_phyopt_t = in_ptrs;
    f.base_vxloqc_fltr_t.nop_vxloqc_phyopt_t = 1;
    f.base_vxloqc_fltr_t.op_vxloqc_phyopt_t = &out;
    f.fltr_vxloqc_fltr_t = &root->opn_vxloqc_opt_t;
    f.nopts_vxloqc_fltr_t = static_cast<ub2>(order.size());
    f.optarray_execordr_vxloqc_fltr_t = order.data();
  }
};

// One node under test: operation, operand kinds ('c' column, 'k' constant, 'o' operation) and
// values, result encoding; at the root or under IS NOT NULL.
struct Shape {
  ub4 op;
  std::string kinds;
  std::string values;
  Result result;
  bool at_root;
  ub2 id = 40;  // the node under test's; the root IS NOT NULL's is id + 1000
};

void Build(Plan &p, const Shape &s) {
  std::vector<vxloqc_opn_t *> args;
  for (size_t k = 0; k < s.kinds.size(); k++) {
    const Value v = static_cast<Value>(s.values[k]);
    args.push_back(s.kinds[k] == 'c'   ? p.Column(v)
                   : s.kinds[k] == 'k' ? p.Const(v)
                                       : p.Operation(v, static_cast<ub2>(10 + k)));
  }
  vxloqc_opt_t *t = p.Node(s.op, s.id, s.at_root ? p.bv_root_enc : p.ResultEnc(s.result), args);
  if (!s.at_root)
    t = p.Node(VXLOQC_OPT_TYPE_NOT_NULL, static_cast<ub2>(s.id + 1000), p.bv_root_enc,
               {&t->opn_vxloqc_opt_t});
  p.Finish(t);
}

struct Outcome {
  ub4 status = VXLOQXQ_STATUS_OK;
  ub4 passed = 0;
};

class ExpressionContractTest : public AccessorNodeTest {
 protected:
  void SetUp() override {
    AccessorNodeTest::SetUp();
    if (in_ == nullptr) in_ = Load(kIn, Table());
    ASSERT_NE(in_, nullptr);
  }
  // Runs the shape's filter on worker core 1 (several, in one call of the core, by Walk).
  Outcome Filter(const Shape &s) {
    Outcome r;
    On(1, [&] { FilterHere(s, &r); });
    return r;
  }
  // On the calling worker core.
  static void FilterHere(const Shape &s, Outcome *out) {
    Plan plan;
    Build(plan, s);
    Outcome &r = *out;
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(
          vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_REL, mem.area, TaskMemory::kScratch, &status),
          RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, &vxlmqxop_expr_2, &plan.f.base_vxloqc_fltr_t);
      ASSERT_NE(inst, nullptr);
      vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
      std::vector<ub8> pad_area(65536 / 8 + 1);
      args->sc_vxlmqxop_args_t = pad_area.data();
      args->sc_size_vxlmqxop_args_t = 65536;
      Input input(in_, kCols);
      vxlmqxra2_t *ra = nullptr, *w = nullptr;
      ub8 bytes[kCols], total = 0;
      for (ub4 c = 0; c < kCols; c++) {
        bytes[c] = c == 2   ? VarBytes(kTileRows)
                   : c == 7 ? PaddedBytes(kTileRows)
                            : FixedBytes(kTileRows);
        total += bytes[c];
      }
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, kIn, kCols, 2, kTileRows, total, 4096, mem.alloc),
                RT_OK);
      ASSERT_EQ(
          vxlmqxrm2_add_read_ra(m, ra, input.tkm, input.tk, input.ptk, FALSE, FALSE, mem.alloc),
          RT_OK);
      vxlmqxop_args_in_col_t ic[kCols];
      vxlmqxop_args_in_col_t *in_cols[kCols];
      for (ub4 c = 0; c < kCols; c++) {
        const boolean nulls = c == 1 || c == 2 || c == 3 || c == 7 ? TRUE : FALSE;
        vxlmqxra2_setup_column(
            ra, c + 1, Plan::ColumnBits(c), bytes[c], TRUE, nulls, VXLMQXRA2_COLUMN_TYPE_COL,
            c == 2 ? VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY : VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
        ic[c] = {static_cast<ub2>(c + 1), c, Plan::ColumnBits(c)};
        in_cols[c] = &ic[c];
      }
      constexpr ub4 kSlices = 4;  // a power of two: the three tiles of the table
      static_assert(kSlices * kTileRows >= kRows);
      ASSERT_EQ(
          vxlmqxra2_dmem_write_create(&w, m, kTileRows, 1, kSlices, kTileRows / 8 + 8, mem.alloc),
          RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_dmem_write_ra(m, w, mem.alloc), RT_OK);
      ASSERT_EQ(vxlmqxra2_dmem_write_bv_enable(w), RT_OK);
      vxlmqxra2_setup_column(w, 1, 1, kTileRows / 8 + 8, FALSE, FALSE, VXLMQXRA2_COLUMN_TYPE_BV,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxop_args_ra_t inref = {2, nullptr, ra, kCols, {in_cols}};
      vxlmqxop_args_ra_t outref{};
      outref.version_vxlmqxop_args_ra_t = 2;
      outref.ra2_vxlmqxop_args_ra_t = w;
      outref.n_cols_vxlmqxop_args_ra_t = 1;
      args->n_in_relacs_vxlmqxop_args_t = 1;
      args->in_relacs_vxlmqxop_args_t = &inref;
      args->n_out_relacs_vxlmqxop_args_t = 1;
      args->out_relacs_vxlmqxop_args_t = &outref;
      vxlmqxi_int_qt(t);
      vxlmqx_col_t *bv = nullptr;
      vxlmqxra2_dmem_write_bulk_get(w, &bv);
      // Each tile's slice of bits; bits past a short last tile's rows are not rows.
      if (bv != nullptr && bv->data_vxlmqx_col != nullptr)
        for (ub4 row = 0; row < kRows; row++) {
          const ub4 bit = row / kTileRows * (kTileRows / 8) * 8 + row % kTileRows;
          r.passed += (bv->data_vxlmqx_col[bit / 8] >> (bit % 8)) & 1u;
        }
      args->n_in_relacs_vxlmqxop_args_t = 0;
      args->n_out_relacs_vxlmqxop_args_t = 0;
      vxlmqxra2_read_destroy(ra);
      vxlmqxra2_write_destroy(w);
      vxlmqxqt_destroy(t);
    }
    r.status = status.load();
  }
  inline static vxlmdl_rel *in_ = nullptr;
};

std::string Describe(const Shape &s) {
  return std::string("operation ") + std::to_string(s.op) + " operands '" + s.kinds + "' of '" +
         s.values.substr(0, s.kinds.size()) + "' into " +
         (s.at_root ? "the filter's bits" : kResultNames[s.result]);
}

// The operations walked, each with what its slots hold when they are there: one or two of each
// node kind (the date kinds by the date types of their first operands), every operation that
// has no kind, and codes outside the enumeration.
struct Walked {
  ub4 op;
  const char *values;
};
const Walked kWalk[] = {
    {VXLOQC_OPT_TYPE_GT, "iii"},
    {VXLOQC_OPT_TYPE_NSEQ, "iii"},
    {VXLOQC_OPT_TYPE_NE, "ssi"},
    {VXLOQC_OPT_TYPE_AND, "bbb"},
    {VXLOQC_OPT_TYPE_XOR, "bbb"},
    {VXLOQC_OPT_TYPE_ADD, "iii"},
    {VXLOQC_OPT_TYPE_DIV, "iii"},
    {VXLOQC_OPT_TYPE_MIN, "iii"},
    {VXLOQC_OPT_TYPE_STRCMP, "sss"},
    {VXLOQC_OPT_TYPE_GREATEST, "sss"},
    {VXLOQC_OPT_TYPE_LEAST, "iii"},
    {VXLOQC_OPT_TYPE_CASE, "bii"},
    {VXLOQC_OPT_TYPE_CASE, "bss"},
    {VXLOQC_OPT_TYPE_LIKE, "ssi"},
    {VXLOQC_OPT_TYPE_NOT_LIKE, "ssi"},
    {VXLOQC_OPT_TYPE_IS_NULL, "iii"},
    {VXLOQC_OPT_TYPE_NOT_NULL, "sss"},
    {VXLOQC_OPT_TYPE_TRIM, "sss"},
    {VXLOQC_OPT_TYPE_LTRIM, "sss"},
    {VXLOQC_OPT_TYPE_RTRIM, "sss"},
    {VXLOQC_OPT_TYPE_FIND_IN_SET, "sss"},
    {VXLOQC_OPT_TYPE_UPPER, "sss"},
    {VXLOQC_OPT_TYPE_LOWER, "sss"},
    {VXLOQC_OPT_TYPE_CONCAT, "sss"},
    {VXLOQC_OPT_TYPE_CONCAT_WS, "sss"},
    {VXLOQC_OPT_TYPE_CONVERT, "sss"},
    {VXLOQC_OPT_TYPE_SUBSTR, "sii"},
    {VXLOQC_OPT_TYPE_RIGHT, "sii"},
    {VXLOQC_OPT_TYPE_CHAR_LENGTH, "sss"},
    {VXLOQC_OPT_TYPE_LENGTH, "sss"},
    {VXLOQC_OPT_TYPE_INSTR, "sss"},
    {VXLOQC_OPT_TYPE_LPAD, "sis"},
    {VXLOQC_OPT_TYPE_RPAD, "sis"},
    {VXLOQC_OPT_TYPE_SQRT, "iii"},
    {VXLOQC_OPT_TYPE_ABS, "iii"},
    {VXLOQC_OPT_TYPE_RO, "iii"},
    {VXLOQC_OPT_TYPE_TR, "iii"},
    {VXLOQC_OPT_TYPE_EXYR, "dii"},
    {VXLOQC_OPT_TYPE_EXHR, "tii"},
    {VXLOQC_OPT_TYPE_CAST_AS_DATETIME, "dii"},
    {VXLOQC_OPT_TYPE_CAST_AS_DATETIME, "tii"},
    {VXLOQC_OPT_TYPE_CAST_AS_TIME, "dii"},
    {VXLOQC_OPT_TYPE_CAST_AS_TIME, "tii"},
    {VXLOQC_OPT_TYPE_CAST_STR_DATE, "sss"},
    {VXLOQC_OPT_TYPE_EXWEEK, "dii"},
    {VXLOQC_OPT_TYPE_DATEADD, "dii"},
    {VXLOQC_OPT_TYPE_DATEADD, "tii"},
    {VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "dti"},
    {VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "tdi"},
    {VXLOQC_OPT_TYPE_MKCOL, "iii"},
    {VXLOQC_OPT_TYPE_MKCOL, "sss"},
    {VXLOQC_OPT_TYPE_CAST_INT, "bii"},
    {VXLOQC_OPT_TYPE_CAST_DOUBLE, "iii"},
    {VXLOQC_OPT_TYPE_CAST_DECIMAL, "iii"},
    {VXLOQC_OPT_TYPE_CAST_VARCHAR, "iii"},
    {VXLOQC_OPT_TYPE_DECOMPRESS, "sss"},
    {VXLOQC_OPT_TYPE_COMPRESS, "sss"},
    {VXLOQC_OPT_TYPE_STR_TO_DATE, "sss"},
    {VXLOQC_OPT_TYPE_DATE_FMT, "dsi"},
    {VXLOQC_OPT_TYPE_TIME_FMT, "tsi"},
    // Every column kind in the slots of the kinds above.
    {VXLOQC_OPT_TYPE_GT, "nni"},
    {VXLOQC_OPT_TYPE_LT, "ffi"},
    {VXLOQC_OPT_TYPE_EQ, "ppi"},
    {VXLOQC_OPT_TYPE_GE, "ddi"},
    {VXLOQC_OPT_TYPE_NE, "bbi"},
    {VXLOQC_OPT_TYPE_AND, "bsb"},
    {VXLOQC_OPT_TYPE_OR, "sbb"},
    {VXLOQC_OPT_TYPE_XOR, "bpb"},
    {VXLOQC_OPT_TYPE_AND, "nfb"},
    {VXLOQC_OPT_TYPE_OR, "bdb"},
    {VXLOQC_OPT_TYPE_ADD, "nni"},
    {VXLOQC_OPT_TYPE_MUL, "fbi"},
    {VXLOQC_OPT_TYPE_CASE, "snn"},
    {VXLOQC_OPT_TYPE_CASE, "bpf"},
    {VXLOQC_OPT_TYPE_LIKE, "psi"},
    {VXLOQC_OPT_TYPE_UPPER, "ppp"},
    {VXLOQC_OPT_TYPE_LENGTH, "bbb"},
    {VXLOQC_OPT_TYPE_IS_NULL, "ppp"},
    {VXLOQC_OPT_TYPE_NOT_NULL, "bbb"},
    {VXLOQC_OPT_TYPE_EXYR, "nii"},
    {VXLOQC_OPT_TYPE_DATEADD, "sii"},
    {VXLOQC_OPT_TYPE_RO, "isi"},
    {VXLOQC_OPT_TYPE_CAST_INT, "sii"},
    {VXLOQC_OPT_TYPE_CAST_DOUBLE, "pii"},
    {VXLOQC_OPT_TYPE_SUBSTR, "sps"},
    // No kind.
    {0, "iii"},
    {VXLOQC_OPT_TYPE_NG, "iii"},
    {VXLOQC_OPT_TYPE_TRUE, "iii"},
    {VXLOQC_OPT_TYPE_SM, "iii"},
    {VXLOQC_OPT_TYPE_AVG, "iii"},
    {VXLOQC_OPT_TYPE_PI, "iii"},
    {VXLOQC_OPT_TYPE_SIGN, "iii"},
    {VXLOQC_OPT_TYPE_END, "iii"},
    {0xFFFFFFFFu, "iii"},
};

// Operations whose result is NULL exactly where an operand is (none fails on the table's
// values), and those never NULL.
bool Strict(ub4 op) {
  switch (op) {
    case VXLOQC_OPT_TYPE_GT:
    case VXLOQC_OPT_TYPE_LT:
    case VXLOQC_OPT_TYPE_GE:
    case VXLOQC_OPT_TYPE_LE:
    case VXLOQC_OPT_TYPE_EQ:
    case VXLOQC_OPT_TYPE_NE:
    case VXLOQC_OPT_TYPE_ADD:
    case VXLOQC_OPT_TYPE_SUB:
    case VXLOQC_OPT_TYPE_MUL:
    case VXLOQC_OPT_TYPE_GREATEST:
    case VXLOQC_OPT_TYPE_LEAST:
    case VXLOQC_OPT_TYPE_UPPER:
    case VXLOQC_OPT_TYPE_LOWER:
    case VXLOQC_OPT_TYPE_CONCAT:
    case VXLOQC_OPT_TYPE_LENGTH:
    case VXLOQC_OPT_TYPE_CHAR_LENGTH:
    case VXLOQC_OPT_TYPE_LIKE:
    case VXLOQC_OPT_TYPE_NOT_LIKE:
      return true;
    default:
      return false;
  }
}
bool NeverNull(ub4 op) {
  return op == VXLOQC_OPT_TYPE_NSEQ || op == VXLOQC_OPT_TYPE_IS_NULL ||
         op == VXLOQC_OPT_TYPE_NOT_NULL;
}

// Whether an operand is NULL at row k: a column where it has NULLs (the integer, decimal, string
// and padded string columns); an operation where its column is (the integer's for numbers and
// truth values, the string's for strings); a spread constant never.
bool NullAt(Value v, char kind, ub4 k) {
  switch (v) {
    case kStr:
      return StrNull(k);
    case kPadded:
      return kind == 'c' && StrNull(k);
    case kInt:
      return IntNull(k);
    case kDecimal:
      return kind == 'c' && IntNull(k);
    case kBool:
      return IntNull(k);
    default:
      return false;
  }
}

// The rows where no operand of the shape is NULL.
ub4 RowsWithoutNullOperand(const Shape &s) {
  ub4 n = 0;
  for (ub4 k = 0; k < kRows; k++) {
    bool null = false;
    for (size_t a = 0; a < s.kinds.size(); a++)
      if (s.kinds[a] != 'k') null = null || NullAt(static_cast<Value>(s.values[a]), s.kinds[a], k);
    n += null ? 0 : 1;
  }
  return n;
}

// Every operand count and operand kind of the walked operations, into every result kind (and a
// truth node at the filter's root), all of one operation on one call of the worker core under
// one capture of the log. A refused plan names its node in an ERROR line.
TEST_F(ExpressionContractTest, EveryOperationShapeIsRefusedOrAnswersNeverCrashes) {
  std::vector<std::string> kinds = {""};
  for (ub4 n = 1; n <= 3; n++) {
    std::vector<std::string> more;
    for (const std::string &k : kinds)
      if (k.size() == n - 1)
        for (char c : {'c', 'k', 'o'}) more.push_back(k + c);
    kinds.insert(kinds.end(), more.begin(), more.end());
  }
  ASSERT_EQ(kinds.size(), 40u);
  ub4 answered = 0, checked = 0, refused = 0;
  for (const Walked &w : kWalk) {
    const ub4 op = w.op;
    SCOPED_TRACE(testing::Message() << "operation " << op << " of '" << w.values << "'");
    std::vector<Shape> shapes;
    for (const std::string &k : kinds)
      for (ub4 r = 0; r <= kResults; r++)
        shapes.push_back({op, k, w.values, static_cast<Result>(r == kResults ? 0u : r),
                          r == kResults, static_cast<ub2>(100 + shapes.size())});
    std::vector<Outcome> runs(shapes.size());
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    On(1, [&] {
      for (size_t i = 0; i < shapes.size(); i++) FilterHere(shapes[i], &runs[i]);
    });
    const std::string &log = cap.Text();
    for (size_t i = 0; i < shapes.size(); i++) {
      const Shape &s = shapes[i];
      const Outcome &run = runs[i];
      SCOPED_TRACE(Describe(s));
      // ERROR: refused, the refusal naming the node under test or its root; or a kernel that
      // failed on the table's values (a date text that is none, a precision the value exceeds).
      const bool named =
          log.find("node " + std::to_string(s.id) + " (") != std::string::npos ||
          log.find("node " + std::to_string(s.id + 1000) + " (") != std::string::npos;
      if (run.status & VXLOQXQ_STATUS_ERROR) {
        refused += named ? 1 : 0;
        continue;
      }
      EXPECT_FALSE(named) << "a node that answers is refused";
      answered++;
      if (run.status != VXLOQXQ_STATUS_OK || s.at_root) continue;
      if (NeverNull(op)) {
        EXPECT_EQ(run.passed, kRows);
        checked++;
      } else if (Strict(op)) {
        EXPECT_EQ(run.passed, RowsWithoutNullOperand(s));
        checked++;
      }
    }
  }
  RecordProperty("refused", static_cast<int>(refused));
  RecordProperty("answered", static_cast<int>(answered));
  RecordProperty("counted", static_cast<int>(checked));
  // The walk reaches kernels, not only refusals.
  EXPECT_GT(refused, 1000u);
  EXPECT_GT(answered, 200u);
  EXPECT_GT(checked, 50u);
}

// The nodes that crashed the node: missing operands read through null (LIKE, IS NULL, CASE,
// CAST_INT, unary math, ROUND, CAST_DOUBLE, RIGHT, SUBSTR), LIKE's escape read from a column's
// first bytes, and truth operations into results without bits. Each is refused at set-up with
// its reason; the same operations in their right shape still answer.
TEST_F(ExpressionContractTest, NodesThatReadMissingOperandsOrWriteBitsTheirResultLacksAreRefused) {
  const std::string no_kind = "the operation with ";
  struct Case {
    Shape s;
    const char *why;
  };
  const Case cases[] = {
      {{VXLOQC_OPT_TYPE_LIKE, "cc", "ssi", kBv, false},
       "(LIKE): no main kernel: the operation with 2 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_NOT_LIKE, "ck", "ssi", kBv, true},
       "(NOT_LIKE): no main kernel: the operation with 2 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_LIKE, "ckc", "ssi", kBv, false},
       "(LIKE): operand 3 is a column, where the operation takes only a constant"},
      {{VXLOQC_OPT_TYPE_IS_NULL, "", "iii", kBv, false},
       "(IS_NULL): no main kernel: the operation with 0 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_NOT_NULL, "", "iii", kBv, true},
       "(NOT_NULL): no main kernel: the operation with 0 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_CASE, "oc", "bii", kInt8, false},
       "(CASE): no main kernel: the operation with 2 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_CASE, "", "bii", kDsb8, false},
       "(CASE): no main kernel: the operation with 0 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_CAST_INT, "", "bii", kInt8, false},
       "(CAST_INT): no main kernel: the operation with 0 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_SQRT, "", "iii", kDouble, false},
       "(SQRT): no main kernel: the operation with 0 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_ABS, "", "iii", kInt8, false},
       "(ABS): no main kernel: the operation with 0 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_RO, "", "iii", kInt8, false},
       "(RO): no main kernel: the operation with 0 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_CAST_DOUBLE, "", "iii", kDouble, false},
       "(CAST_DOUBLE): no main kernel: the operation with 0 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_RIGHT, "c", "sii", kVar, false},
       "(RIGHT): no main kernel: the operation with 1 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_SUBSTR, "c", "sii", kVar, false},
       "(SUBSTR): no main kernel: the operation with 1 operands has no node kind"},
      {{VXLOQC_OPT_TYPE_AND, "oo", "bbb", kVar, false},
       "(AND): the result's encoding is a variable-length string, which the operation's kernels "
       "cannot write"},
      {{VXLOQC_OPT_TYPE_OR, "ok", "bbb", kInt8, false},
       "(OR): the result's encoding is a fixed-width value"},
      {{VXLOQC_OPT_TYPE_XOR, "oo", "bbb", kDouble, false},
       "(XOR): the result's encoding is a fixed-width value"},
      {{VXLOQC_OPT_TYPE_GT, "ck", "iii", kVar, false},
       "(GT): the result's encoding is a variable-length string"},
      {{VXLOQC_OPT_TYPE_EQ, "cc", "iii", kInt8, false},
       "(EQ): the result's encoding is a fixed-width value"},
      {{VXLOQC_OPT_TYPE_NSEQ, "ck", "iii", kDouble, false},
       "(NSEQ): the result's encoding is a fixed-width value"},
      {{VXLOQC_OPT_TYPE_LIKE, "ckk", "ssi", kPvar, false},
       "(LIKE): the result's encoding is a padded string"},
      {{VXLOQC_OPT_TYPE_UPPER, "c", "sss", kBv, false},
       "(UPPER): the result's encoding is a bit vector"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Describe(c.s));
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    const Outcome r = Filter(c.s);
    EXPECT_NE(r.status & VXLOQXQ_STATUS_ERROR, 0u);
    EXPECT_NE(cap.Text().find(std::string("node ") + std::to_string(c.s.id) + " " + c.why),
              std::string::npos)
        << cap.Text();
  }
  // The right shapes of the same operations answer.
  const Shape right[] = {
      {VXLOQC_OPT_TYPE_LIKE, "ckk", "ssi", kBv, false},
      {VXLOQC_OPT_TYPE_IS_NULL, "c", "iii", kBv, false},
      {VXLOQC_OPT_TYPE_CASE, "occ", "bii", kInt8, false},
      {VXLOQC_OPT_TYPE_CAST_INT, "o", "bii", kInt8, false},
      {VXLOQC_OPT_TYPE_SQRT, "c", "iii", kDouble, false},
      {VXLOQC_OPT_TYPE_CAST_DOUBLE, "c", "iii", kDouble, false},
      {VXLOQC_OPT_TYPE_RIGHT, "ck", "sii", kVar, false},
      {VXLOQC_OPT_TYPE_SUBSTR, "ckk", "sii", kVar, false},
      {VXLOQC_OPT_TYPE_AND, "oo", "bbb", kBv, false},
      {VXLOQC_OPT_TYPE_EQ, "cc", "iii", kBv, false},
      {VXLOQC_OPT_TYPE_NSEQ, "ck", "iii", kBv, true},
  };
  for (const Shape &s : right) {
    SCOPED_TRACE(Describe(s));
    EXPECT_EQ(Filter(s).status & VXLOQXQ_STATUS_ERROR, 0u);
  }
}

// Operands of an encoding kind the kernels do not read in their slot, as columns, constants and
// operation results: strings and numbers where the connectives read bits (AND of a comparison
// and a VARCHAR column crashed the node), a string as CASE's condition, bits where a comparison
// reads a byte a row. Each is refused with its reason; bits where they are read still answer.
TEST_F(ExpressionContractTest, OperandsOfEncodingsTheirKernelsDoNotReadAreRefused) {
  struct Case {
    Shape s;
    const char *why;
  };
  const std::string not_read = ", which the operation's kernels do not read there";
  const Case cases[] = {
      {{VXLOQC_OPT_TYPE_AND, "oc", "bsb", kBv, false},
       "(AND): operand 2 is a variable-length string"},
      {{VXLOQC_OPT_TYPE_OR, "co", "sbb", kBv, true}, "(OR): operand 1 is a variable-length string"},
      {{VXLOQC_OPT_TYPE_XOR, "oc", "bpb", kBv, false}, "(XOR): operand 2 is a padded string"},
      {{VXLOQC_OPT_TYPE_AND, "ck", "nbb", kBv, true}, "(AND): operand 1 is a decimal"},
      {{VXLOQC_OPT_TYPE_OR, "oc", "bib", kBv, false}, "(OR): operand 2 is a fixed-width value"},
      {{VXLOQC_OPT_TYPE_XOR, "oo", "bdb", kBv, false}, "(XOR): operand 2 is a date or time"},
      {{VXLOQC_OPT_TYPE_CASE, "ccc", "sii", kInt8, false},
       "(CASE): operand 1 is a variable-length string"},
      {{VXLOQC_OPT_TYPE_GT, "ok", "bii", kBv, false}, "(GT): operand 1 is a bit vector"},
      {{VXLOQC_OPT_TYPE_ADD, "ok", "bii", kInt8, false}, "(ADD): operand 1 is a bit vector"},
      {{VXLOQC_OPT_TYPE_UPPER, "c", "iii", kVar, false},
       "(UPPER): operand 1 is a fixed-width value"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Describe(c.s));
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    const Outcome r = Filter(c.s);
    EXPECT_NE(r.status & VXLOQXQ_STATUS_ERROR, 0u);
    EXPECT_NE(
        cap.Text().find(std::string("node ") + std::to_string(c.s.id) + " " + c.why + not_read),
        std::string::npos)
        << cap.Text();
  }
  // The date arithmetic kinds serve DATE_ADD (a date and an amount) and TIMESTAMPDIFF (two
  // dates) alike: TIMESTAMPDIFF of a DATETIME or a TIME and a number or a string (a column, a
  // constant or a result) answered values of its bits read as a datetime; 2^62 so read
  // overflowed.
  const Case dates[] = {
      {{VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "ckk", "dix", kInt8, false},
       "(TIMESTAMPDIFF): operand 2 is a fixed-width value"},
      {{VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "cck", "dix", kInt8, false},
       "(TIMESTAMPDIFF): operand 2 is a fixed-width value"},
      {{VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "cok", "dix", kInt8, false},
       "(TIMESTAMPDIFF): operand 2 is a fixed-width value"},
      {{VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "cck", "tnx", kInt8, false},
       "(TIMESTAMPDIFF): operand 2 is a decimal"},
      {{VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "cck", "dsx", kInt8, false},
       "(TIMESTAMPDIFF): operand 2 is a variable-length string"},
      {{VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "kck", "idx", kInt8, false},
       "(TIMESTAMPDIFF): operand 1 is a fixed-width value"},
  };
  for (const Case &c : dates) {
    SCOPED_TRACE(Describe(c.s));
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    EXPECT_NE(Filter(c.s).status & VXLOQXQ_STATUS_ERROR, 0u);
    EXPECT_NE(
        cap.Text().find(std::string("node ") + std::to_string(c.s.id) + " " + c.why + not_read),
        std::string::npos)
        << cap.Text();
  }
  // Bits where they are read: the connectives of results and constants, a result as CASE's
  // condition, NOT NULL of one; the other kinds' columns compared. Dates and times where
  // TIMESTAMPDIFF reads them (in each of the four date kinds); an integer as DATE_ADD's amount,
  // and a TIME (the host's DATE_ADD of a TIME to a DATETIME).
  const Shape right[] = {
      {VXLOQC_OPT_TYPE_AND, "oo", "bbb", kBv, false},
      {VXLOQC_OPT_TYPE_XOR, "ok", "bbb", kBv, true},
      {VXLOQC_OPT_TYPE_CASE, "occ", "bii", kInt8, false},
      {VXLOQC_OPT_TYPE_NOT_NULL, "o", "bbb", kBv, true},
      {VXLOQC_OPT_TYPE_GT, "ck", "nni", kBv, false},
      {VXLOQC_OPT_TYPE_LT, "ck", "ffi", kBv, false},
      {VXLOQC_OPT_TYPE_GE, "ck", "ddi", kBv, false},
      {VXLOQC_OPT_TYPE_EQ, "ck", "ssi", kBv, false},
      {VXLOQC_OPT_TYPE_EQ, "cc", "ppi", kBv, false},
      {VXLOQC_OPT_TYPE_LE, "cc", "tti", kBv, false},
      {VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "cck", "ddx", kInt8, false},
      {VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "ckk", "dtx", kInt8, false},
      {VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "kck", "tdx", kInt8, false},
      {VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "cck", "ttx", kInt8, false},
      {VXLOQC_OPT_TYPE_DATEADD, "cck", "dix", kDate, false},
      {VXLOQC_OPT_TYPE_DATESUB, "cok", "tix", kInt8, false},
      {VXLOQC_OPT_TYPE_DATEADD, "cck", "dtx", kInt8, false},
  };
  for (const Shape &s : right) {
    SCOPED_TRACE(Describe(s));
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    EXPECT_EQ(Filter(s).status & VXLOQXQ_STATUS_ERROR, 0u) << cap.Text();
  }
}

// The table itself: one row a kind, every slot a node may have names what it takes, and no
// truth operation writes anything but bits.
TEST(ExpressionContract, OneRowAKindAndEverySlotItMayHaveTakesSomething) {
  for (ub4 i = 0; i < vxlmqxop_expr_2_n_contracts; i++) {
    const vxlmqxop_expr_2_contract_t &c = vxlmqxop_expr_2_contracts[i];
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    // A row for one operation is found for it; the kind's row for every operation for any other.
    EXPECT_EQ(vxlmqxop_expr_2_contract_of(
                  c.kind, c.op == VXLMQXOP_EXPR_2_EVERY_OP ? VXLOQC_OPT_TYPE_END : c.op),
              &c);
    EXPECT_LE(c.min_args, c.max_args);
    EXPECT_LE(c.max_args, 3);
    EXPECT_NE(c.results, 0);
    for (ub4 k = 0; k < c.max_args; k++) {
      EXPECT_NE(c.operands[k], 0) << "slot " << k + 1;
      EXPECT_NE(c.reads[k], 0) << "slot " << k + 1;
    }
    // Bits are read only by the operations that take truth values.
    const bool truth =
        c.kind == VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL_BINARY ||
        c.kind == VXLMQXOP_EXPR_2_PR_TYPE_ISNULL || c.kind == VXLMQXOP_EXPR_2_PR_TYPE_NOTNULL ||
        c.kind == VXLMQXOP_EXPR_2_PR_TYPE_BV_TO_INT || c.kind == VXLMQXOP_EXPR_2_PR_TYPE_CASE;
    if (!truth) {
      for (ub4 k = 0; k < c.max_args; k++)
        EXPECT_EQ(c.reads[k] & VXLMQXOP_EXPR_2_READS_BV, 0) << "slot " << k + 1;
    }
  }
  for (vxlmqxop_expr_2_pr_type_t k : {VXLMQXOP_EXPR_2_PR_TYPE_NONE, VXLMQXOP_EXPR_2_PR_TYPE_COPY,
                                      VXLMQXOP_EXPR_2_PR_TYPE_LEFT, VXLMQXOP_EXPR_2_PR_TYPE_END})
    EXPECT_EQ(vxlmqxop_expr_2_contract_of(k, VXLOQC_OPT_TYPE_ADD), nullptr);
}

}  // namespace

}  // namespace qexec_expression_contract_test

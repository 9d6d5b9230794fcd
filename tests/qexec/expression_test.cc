// The expression operator's node kinds and its test of an input's encoding against the plan,
// as tables of cases; a filter (BVFLT) driven by the task loop in-process over a loaded table,
// its bit vectors counted against a count made here; and plans it refuses. String plans over
// loaded strings: a tile whose NULLs the plan does not declare, collations the node does not
// know, and a kernel that fails. Computed columns over TCP are in tests/query/test_expressions.py.
#include "qexec/ops/expression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/ops/expression_internal.h"
#include "qexec/task/operator.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "support/log_capture.h"
#include "write_rows.h"

namespace qexec_expression_test {

namespace {

// Headers and one-header stacks built in place.
struct Stack {
  alignas(8) ub1 bytes[sizeof(vxlotp_ehs) + 8];
  alignas(8) ub1 header[256];
  vxlotp_ehs *get() { return reinterpret_cast<vxlotp_ehs *>(bytes); }
};

struct Stacks {
  std::vector<Stack *> all;
  ~Stacks() {
    for (Stack *s : all) delete s;
  }
  template <class H>
  vxlotp_ehs *Make(const H &h, ub4 width_bits) {
    auto *s = new Stack();
    memset(s, 0, sizeof(*s));
    memcpy(s->header, &h, sizeof(H));
    s->get()->nenc_vxlotp_ehs = 1;
    s->get()->width_vxlotp_ehs = width_bits;
    s->get()->encs_vxlotp_ehs[0] = reinterpret_cast<vxlotp_eh *>(s->header);
    all.push_back(s);
    return s->get();
  }
  vxlotp_ehs *Int(ub4 w, bool sign, bool nulls = false) {
    vxlotp_eh_inum h{};
    h.hdr_vxlotp_eh_inum = {VXLOTP_ETYPE_INTEGER, static_cast<boolean>(nulls)};
    h.width_vxlotp_eh_inum = static_cast<vxlotp_inumw>(w);
    h.sign_vxlotp_eh_inum = sign ? VXLOTP_INUM_SIGNED : VXLOTP_INUM_UNSIGNED;
    return Make(h, 8 * w);
  }
  vxlotp_ehs *Dsb(ub4 w, sb1 exp) {
    vxlotp_eh_dsb h{};
    h.hdr_vxlotp_eh_dsb = {VXLOTP_ETYPE_DSB, FALSE};
    h.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(w);
    h.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(exp);
    return Make(h, 8 * w);
  }
  vxlotp_ehs *Date(vxlotp_date_type t, ub2 w) {
    vxlotp_eh_date h{};
    h.hdr_vxlotp_eh_date = {VXLOTP_ETYPE_DATE, FALSE};
    h.type_vxlotp_eh_date = t;
    h.width_vxlotp_eh_date = w;
    return Make(h, 8 * w);
  }
  vxlotp_ehs *Dict(bool global, vxlotpdt_dictwt wt) {
    vxlotp_eh_dict h{};
    h.hdr_vxlotp_eh_dict = {VXLOTP_ETYPE_DICT, FALSE};
    h.is_global_vxlotp_eh_dict = global ? TRUE : FALSE;
    h.dictwt_vxlotp_eh_dict = wt;
    return Make(h, 32);
  }
  vxlotp_ehs *Float(ub4 w) {
    vxlotp_eh_fnum h{};
    h.hdr_vxlotp_eh_fnum = {VXLOTP_ETYPE_FLOATING, FALSE};
    h.width_vxlotp_eh_fnum = static_cast<vxlotp_fnumw>(w);
    return Make(h, 8 * w);
  }
  vxlotp_ehs *Var(ub4 maxw, bool nulls = true, vxlotp_la_width lawidth = VXLOTP_LAW_TWO) {
    vxlotp_eh_var h{};
    h.hdr_vxlotp_eh_var = {VXLOTP_ETYPE_VAR, static_cast<boolean>(nulls)};
    h.max_width_vxlotp_eh_var = maxw;
    h.lawidth_vxlotp_eh_var = lawidth;
    return Make(h, 0);
  }
  vxlotp_ehs *Pvar(ub4 maxw, bool nulls, vxlotp_lwidth lwidth = VXLOTP_LWIDTH_TWO) {
    vxlotp_eh_pvar h{};
    h.hdr_vxlotp_eh_pvar = {VXLOTP_ETYPE_PVAR, static_cast<boolean>(nulls)};
    h.max_width_vxlotp_eh_pvar = maxw;
    h.length_width_vxlotp_eh_pvar = lwidth;
    return Make(h, 8 * (maxw + static_cast<ub4>(lwidth)));
  }
  vxlotp_ehs *Bv() {
    vxlotp_eh h{VXLOTP_ETYPE_BV, FALSE};
    return Make(h, 1);
  }
};

// A node of the given operation over operands of the given kinds and stacks.
struct Node {
  vxlmqxop_expr_2_opt_t opt{};
  vxlmqxop_expr_2_col_t cols[3]{};
  vxlmqxop_expr_2_const_t consts[3]{};
  vxlmqxop_expr_2_opn_t *args[3]{};
  // kinds: 'c' column, 'k' constant.
  Node(ub4 op, const char *kinds, std::vector<vxlotp_ehs *> ehs) {
    opt.type_vxlmqxop_expr_2_opt_t = op;
    opt.nargs_vxlmqxop_expr_2_opt_t = static_cast<ub2>(strlen(kinds));
    opt.args_vxlmqxop_expr_2_opt_t = args;
    for (ub4 k = 0; kinds[k] != 0; k++) {
      if (kinds[k] == 'k') {
        consts[k].base_vxlmqxop_expr_2_const_t = {VXLOQC_OPN_TYPE_CONST, ehs[k]};
        args[k] = &consts[k].base_vxlmqxop_expr_2_const_t;
      } else {
        cols[k].base_vxlmqxop_expr_2_col_t = {VXLOQC_OPN_TYPE_COL, ehs[k]};
        args[k] = &cols[k].base_vxlmqxop_expr_2_col_t;
      }
    }
  }
};

TEST(ExpressionKinds, EachOperationMapsToItsKind) {
  Stacks s;
  vxlotp_ehs *i4 = s.Int(4, true), *dt = s.Date(VXLOTP_DATE_TIME, 8), *tm = s.Date(VXLOTP_TIME, 8),
             *d4 = s.Date(VXLOTP_DATE, 4), *bv = s.Bv();
  struct Case {
    ub4 op;
    const char *kinds;
    std::vector<vxlotp_ehs *> ehs;
    vxlmqxop_expr_2_pr_type_t kind;
  };
  const Case cases[] = {
      {VXLOQC_OPT_TYPE_GT, "ck", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BPRED_COL_CONST},
      {VXLOQC_OPT_TYPE_NSEQ, "cc", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BPRED_COL_COL},
      {VXLOQC_OPT_TYPE_NE, "kc", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BPRED_CONST_COL},
      {VXLOQC_OPT_TYPE_EQ, "kk", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BPRED_CONST_CONST},
      // A comparison needs two operands.
      {VXLOQC_OPT_TYPE_LE, "c", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},
      {VXLOQC_OPT_TYPE_AND, "ck", {bv, bv}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL_BINARY},
      {VXLOQC_OPT_TYPE_XOR, "cc", {bv, bv}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL_BINARY},
      {VXLOQC_OPT_TYPE_OR, "c", {bv}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},
      {VXLOQC_OPT_TYPE_ADD, "ck", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_CONST},
      {VXLOQC_OPT_TYPE_DIV, "kc", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_CONST_COL},
      // Arithmetic over two constants takes the constant-first kind.
      {VXLOQC_OPT_TYPE_SUB, "kk", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_CONST_COL},
      {VXLOQC_OPT_TYPE_MUL, "cc", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL},
      {VXLOQC_OPT_TYPE_MOD, "k", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},
      {VXLOQC_OPT_TYPE_STRCMP, "cc", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL},
      {VXLOQC_OPT_TYPE_MIN, "ck", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_CONST},
      {VXLOQC_OPT_TYPE_CASE, "ccc", {bv, i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_CASE},
      {VXLOQC_OPT_TYPE_IS_NULL, "c", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_ISNULL},
      {VXLOQC_OPT_TYPE_SUBSTR, "ckk", {i4, i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_STRING_SUBSTR},
      {VXLOQC_OPT_TYPE_EXYR, "c", {tm}, VXLMQXOP_EXPR_2_PR_TYPE_TIME_EXTRACT},
      {VXLOQC_OPT_TYPE_EXYR, "c", {dt}, VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT},
      // Without an operand an extraction is not of a TIME.
      {VXLOQC_OPT_TYPE_EXSEC, "", {}, VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT},
      {VXLOQC_OPT_TYPE_EXWEEKDAY, "c", {tm}, VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT_WEEK},
      {VXLOQC_OPT_TYPE_CAST_AS_TIME, "c", {tm}, VXLMQXOP_EXPR_2_PR_TYPE_CAST_TIME_AS_TIME},
      {VXLOQC_OPT_TYPE_CAST_AS_TIME, "c", {dt}, VXLMQXOP_EXPR_2_PR_TYPE_CAST_AS_TIME},
      {VXLOQC_OPT_TYPE_CAST_AS_DATETIME, "c", {d4}, VXLMQXOP_EXPR_2_PR_TYPE_CAST_DATETIME},
      {VXLOQC_OPT_TYPE_CAST_AS_DATETIME, "c", {tm}, VXLMQXOP_EXPR_2_PR_TYPE_CAST_TIME_AS_DATETIME},
      {VXLOQC_OPT_TYPE_DATESUB, "cc", {dt, dt}, VXLMQXOP_EXPR_2_PR_TYPE_DATEADD},
      {VXLOQC_OPT_TYPE_DATEADD, "cc", {dt, tm}, VXLMQXOP_EXPR_2_PR_TYPE_TIMESTAMPDIFF_DATETIME},
      {VXLOQC_OPT_TYPE_TIMESTAMPDIFF, "cc", {tm, dt}, VXLMQXOP_EXPR_2_PR_TYPE_TIMESTAMPDIFF_TIME},
      {VXLOQC_OPT_TYPE_DATESUB, "cc", {tm, i4}, VXLMQXOP_EXPR_2_PR_TYPE_DATEADD_TIME},
      {VXLOQC_OPT_TYPE_DATEADD, "cc", {d4, tm}, VXLMQXOP_EXPR_2_PR_TYPE_DATEADD_TIME},
      {VXLOQC_OPT_TYPE_DATEADD, "cc", {d4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_DATEADD},
      {VXLOQC_OPT_TYPE_CAST_INT, "c", {bv}, VXLMQXOP_EXPR_2_PR_TYPE_BV_TO_INT},
      {VXLOQC_OPT_TYPE_CAST_DOUBLE, "c", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_DECIMAL_TO_FLOAT},
      {VXLOQC_OPT_TYPE_SQRT, "c", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_UNARY_MATH},
      {VXLOQC_OPT_TYPE_RO, "ck", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_ROUND},
      // Operations without a kind refuse the plan.
      {VXLOQC_OPT_TYPE_NG, "c", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},
      {VXLOQC_OPT_TYPE_AVG, "c", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},
      {VXLOQC_OPT_TYPE_TRUE, "cc", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},
      {VXLOQC_OPT_TYPE_PI, "", {}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},
      {VXLOQC_OPT_TYPE_SIGN, "c", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},
      {0, "cc", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},
  };
  for (const Case &c : cases) {
    Node n(c.op, c.kinds, c.ehs);
    EXPECT_EQ(vxlmqxop_expr_2_kind(&n.opt), c.kind) << "operation " << c.op << " " << c.kinds;
  }
}

// Codes the operation enumeration ends before, and codes far past it, have no kind whatever
// their operands: the kind is read from a table indexed by the code.
TEST(ExpressionKinds, CodesPastTheEnumerationHaveNone) {
  Stacks s;
  vxlotp_ehs *i4 = s.Int(4, true), *tm = s.Date(VXLOTP_TIME, 8);
  const std::pair<const char *, std::vector<vxlotp_ehs *>> shapes[] = {
      {"", {}},         {"c", {i4}},      {"k", {tm}},
      {"cc", {i4, i4}}, {"kc", {tm, i4}}, {"ccc", {i4, i4, i4}}};
  for (ub4 op : {static_cast<ub4>(VXLOQC_OPT_TYPE_END), VXLOQC_OPT_TYPE_END + 1u, 255u, 0x7FFFFFFFu,
                 0x80000000u, ~0u})
    for (const auto &[kinds, ehs] : shapes) {
      Node n(op, kinds, ehs);
      EXPECT_EQ(vxlmqxop_expr_2_kind(&n.opt), VXLMQXOP_EXPR_2_PR_TYPE_NONE)
          << "operation " << op << " operands '" << kinds << "'";
    }
}

TEST(ExpressionEncodings, AnInputEncodingMustKeepWhatThePlanFixed) {
  Stacks s;
  struct Case {
    vxlotp_ehs *planned;
    vxlotp_ehs *actual;
    bool compatible;
    const char *what;
  };
  const Case cases[] = {
      // The kernels follow the plan's NULL flag: NULLs where the plan has none are refused,
      // a tile without NULLs suits a plan with them.
      {s.Int(4, true), s.Int(4, true, true), false, "NULLs in a column planned without them"},
      {s.Int(4, true, true), s.Int(4, true), true, "no NULLs in a column planned with them"},
      {s.Int(4, true, true), s.Int(4, true, true), true, "NULLs as planned"},
      {s.Var(10, false), s.Var(10, true), false, "NULL lengths in strings planned without them"},
      {s.Var(10, true), s.Var(10, false), true, "strings without NULLs planned with them"},
      {s.Pvar(8, false), s.Pvar(8, true), false, "NULLs in padded strings planned without them"},
      {s.Pvar(8, true), s.Pvar(16, true), true, "padded strings of any length"},
      {s.Int(4, true), s.Int(4, false), false, "the sign changed"},
      {s.Int(4, true), s.Int(8, true), false, "the width changed"},
      {s.Dsb(8, -2), s.Dsb(8, -2), true, "the same decimal"},
      {s.Dsb(8, -2), s.Dsb(8, -4), false, "the exponent changed"},
      {s.Date(VXLOTP_DATE, 4), s.Date(VXLOTP_DATE, 4), true, "the same date"},
      {s.Date(VXLOTP_DATE_TIME, 8), s.Date(VXLOTP_TIME, 8), false, "the date type changed"},
      {s.Dict(true, VXLOTPDT_DICTWT_4_0), s.Dict(true, VXLOTPDT_DICTWT_4_0), true,
       "the same dictionary layout"},
      {s.Dict(true, VXLOTPDT_DICTWT_4_0), s.Dict(true, VXLOTPDT_DICTWT_2_0), false,
       "another code layout"},
      {s.Dict(true, VXLOTPDT_DICTWT_4_0), s.Dict(false, VXLOTPDT_DICTWT_4_0), false,
       "a local dictionary"},
      {s.Float(4), s.Float(8), false, "FLOAT became DOUBLE"},
      {s.Var(10), s.Var(40), true, "strings of any length"},
      // The width of the length entries is a kernel axis: a chunk may send it narrower.
      {s.Var(300), s.Var(40, true, VXLOTP_LAW_ONE), false, "1-byte lengths planned as 2-byte"},
      {s.Pvar(40, true), s.Pvar(8, true, VXLOTP_LWIDTH_ONE), false, "a 1-byte length prefix"},
      {s.Pvar(40, true), s.Pvar(16, true, VXLOTP_LWIDTH_EIGHT), false, "an 8-byte length prefix"},
      {s.Int(4, true), s.Dsb(4, 0), false, "another kind of header"},
      {s.Bv(), s.Bv(), false, "a header type the plan cannot fix"},
      {s.Int(4, true), nullptr, false, "no encoding"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vxlmqxop_expr_2_is_encoding_compatible(c.planned, c.actual), c.compatible) << c.what;
  // Stacks of different depth never agree.
  vxlotp_ehs *one = s.Int(4, true);
  auto *empty = s.Int(4, true);
  empty->nenc_vxlotp_ehs = 0;
  EXPECT_FALSE(vxlmqxop_expr_2_is_encoding_compatible(one, empty));
  EXPECT_FALSE(vxlmqxop_expr_2_is_encoding_compatible(empty, empty));
}

TEST(ExpressionOperator, ServesBothPlanKindsUnderVersionTwo) {
  EXPECT_EQ(vxlmqxol_get(VXLOQC_PHYOPT_TYPE_EXPR, 2), &vxlmqxop_expr_2);
  EXPECT_EQ(vxlmqxol_get(VXLOQC_PHYOPT_TYPE_BVFLT, 2), &vxlmqxop_expr_2);
  EXPECT_EQ(vxlmqxol_get(VXLOQC_PHYOPT_TYPE_EXPR, 1), nullptr);
}

// ---- A filter over a loaded table ----

namespace wire = dltest::wire;
using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;

constexpr ub4 kVb = 16384;
constexpr ub4 kTileRows = 256;  // tiles of 256 rows: 4 per 1000-row chunk, the last partial
constexpr ub4 kRows = 2500;

ub8 FixedBytes(ub4 n) {
  return n * 8ull + (n + 7) / 8 + 8;
}

// Column 1 the row number, column 2 a nullable signed value (NULL on every seventh row).
std::optional<sb8> Value(ub4 k) {
  if (k % 7 == 3) return std::nullopt;
  return static_cast<sb8>(k * 7919ull % 2001) - 1000;
}

std::vector<wire::Bytes> Chunks(ub4 oid) {
  std::vector<wire::Bytes> out;
  wire::Bytes nullable = wire::EhInteger(8);
  nullable[4] = 1;
  for (ub4 c = 0; c * 1000 < kRows; c++) {
    std::vector<std::optional<ub8>> ids, vals;
    for (ub4 r = 0; r < 1000 && c * 1000 + r < kRows; r++) {
      ids.push_back(c * 1000 + r);
      const auto v = Value(c * 1000 + r);
      vals.push_back(v ? std::optional<ub8>(static_cast<ub8>(*v)) : std::nullopt);
    }
    out.push_back(wire::Rel(oid, 0,
                            wire::NetworkChunk(c,
                                               {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb),
                                                wire::Fixed(nullable, 8, true, vals, kVb)},
                                               kVb)));
  }
  return out;
}

// A filter plan: predicate nodes over input relation `in` (columns 1 and 2, 8-byte signed,
// column 2 nullable) into the bit vector of relation kOut, whose column id is the root's id.
struct FilterPlan {
  static constexpr ub4 kOut = 9801;
  struct Pred {
    ub4 op;
    std::optional<sb8> constant;  // compared with the column
    ub4 column = 2;               // 1: the row number (no NULLs), 2: the nullable value
  };
  // One comparison, or two joined by a connective (join 0: none); k3 a truth constant
  // joined to the first comparison instead of a second one.
  FilterPlan(ub4 in, Pred p1, ub4 join = 0, std::optional<Pred> p2 = std::nullopt,
             std::optional<std::optional<bool>> k3 = std::nullopt) {
    for (ub4 c = 0; c < 2; c++) {
      in_cols[c].col_vxloqc_relcol_t.type_vxloqc_col_t = 1;
      in_cols[c].col_vxloqc_relcol_t.relid_vxloqc_col_t = in;
      in_cols[c].col_vxloqc_relcol_t.colid_vxloqc_col_t = static_cast<ub2>(c + 1);
      in_cols[c].col_vxloqc_relcol_t.width_vxloqc_col_t = 64;
      in_cols[c].relid_vxloqc_relcol_t = in;
      in_ptrs[c] = &in_cols[c];
    }
    col2_enc = {{VXLOQC_ENC_TYPE_INTEGER, FALSE, TRUE}, 8, TRUE};
    col2.type_vxloqc_col_t = 1;
    col2.relid_vxloqc_col_t = in;
    col2.colid_vxloqc_col_t = 2;
    col2.enc_vxloqc_col_t = &col2_enc.base_vxloqc_inum_enc_t;
    col2_ref.opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, &col2_enc.base_vxloqc_inum_enc_t};
    col2_ref.ref_vxloqc_colref_t = &col2;
    col1_enc = {{VXLOQC_ENC_TYPE_INTEGER, FALSE, FALSE}, 8, TRUE};
    col1.type_vxloqc_col_t = 1;
    col1.relid_vxloqc_col_t = in;
    col1.colid_vxloqc_col_t = 1;
    col1.enc_vxloqc_col_t = &col1_enc.base_vxloqc_inum_enc_t;
    col1_ref.opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, &col1_enc.base_vxloqc_inum_enc_t};
    col1_ref.ref_vxloqc_colref_t = &col1;
    bv_enc = {VXLOQC_ENC_TYPE_NO_ENC, FALSE, TRUE};
    ub4 n = 0;
    Compare(n++, p1);
    if (p2.has_value()) Compare(n++, *p2);
    if (join != 0) {
      vxloqc_opt_t &j = node[n];
      j.opn_vxloqc_opt_t = {VXLOQC_OPN_TYPE_OPT, 0, &bv_enc};
      j.type_vxloqc_opt_t = join;
      j.id_vxloqc_opt_t = static_cast<ub2>(10 + n);
      j.nargs_vxloqc_opt_t = 2;
      args[n][0] = &node[0].opn_vxloqc_opt_t;
      if (k3.has_value()) {
        truth = k3->value_or(false) ? 1 : 0;
        truth_enc = {VXLOQC_ENC_TYPE_NO_ENC, FALSE,
                     static_cast<boolean>(k3->has_value() ? FALSE : TRUE)};
        consts[n] = {{VXLOQC_OPN_TYPE_CONST, 0, &truth_enc},
                     k3->has_value() ? 1u : 0u,
                     static_cast<ub1>(k3->has_value() ? 0 : 1),
                     &truth};
        args[n][1] = &consts[n].opn_vxloqc_const_t;
      } else {
        args[n][1] = &node[1].opn_vxloqc_opt_t;
      }
      j.args_vxloqc_opt_t = args[n];
      Result(n);
      n++;
    }
    for (ub4 i = 0; i < n; i++) order[i] = &node[i];
    out_col.type_vxloqc_col_t = 2;
    out_col.relid_vxloqc_col_t = kOut;
    out_col.colid_vxloqc_col_t = node[n - 1].id_vxloqc_opt_t;
    out_ref.ref_vxloqc_colref_t = &out_col;
    out.relid_vxloqc_intrel_t = kOut;
    out.ncols_vxloqc_intrel_t = 1;
    out.col_vxloqc_intrel_t = &out_ref;
    f.base_vxloqc_fltr_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_BVFLT;
    f.base_vxloqc_fltr_t.old_nip_vxloqc_phyopt_t = 2;
    f.base_vxloqc_fltr_t.old_ip_vxloqc_phyopt_t = in_ptrs;
    f.base_vxloqc_fltr_t.nop_vxloqc_phyopt_t = 1;
    f.base_vxloqc_fltr_t.op_vxloqc_phyopt_t = &out;
    f.fltr_vxloqc_fltr_t = &node[n - 1].opn_vxloqc_opt_t;
    f.nopts_vxloqc_fltr_t = static_cast<ub2>(n);
    f.optarray_execordr_vxloqc_fltr_t = order;
  }
  void Compare(ub4 i, Pred p) {
    vxloqc_opt_t &c = node[i];
    c.opn_vxloqc_opt_t = {VXLOQC_OPN_TYPE_OPT, 0, &bv_enc};
    c.type_vxloqc_opt_t = p.op;
    c.id_vxloqc_opt_t = static_cast<ub2>(10 + i);
    c.nargs_vxloqc_opt_t = 2;
    const_enc[i] = {
        {VXLOQC_ENC_TYPE_INTEGER, FALSE, static_cast<boolean>(p.constant ? FALSE : TRUE)}, 8, TRUE};
    const_val[i] = p.constant.value_or(0);
    consts[i] = {{VXLOQC_OPN_TYPE_CONST, 0, &const_enc[i].base_vxloqc_inum_enc_t},
                 p.constant ? 8u : 0u,
                 static_cast<ub1>(p.constant ? 0 : 1),
                 &const_val[i]};
    args[i][0] = p.column == 1 ? &col1_ref.opn_vxloqc_colref_t : &col2_ref.opn_vxloqc_colref_t;
    args[i][1] = &consts[i].opn_vxloqc_const_t;
    c.args_vxloqc_opt_t = args[i];
    Result(i);
  }
  void Result(ub4 i) {
    res_col[i].type_vxloqc_col_t = 2;
    res_col[i].relid_vxloqc_col_t = kOut;
    res_col[i].colid_vxloqc_col_t = node[i].id_vxloqc_opt_t;
    res_ref[i].opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, &bv_enc};
    res_ref[i].ref_vxloqc_colref_t = &res_col[i];
    node[i].op_vxloqc_opt_t = &res_ref[i].opn_vxloqc_colref_t;
  }
  vxloqc_relcol_t in_cols[2]{};
  vxloqc_relcol_t *in_ptrs[2]{};
  vxloqc_inum_enc_t col1_enc{}, col2_enc{}, const_enc[3]{};
  vxloqc_enc_t bv_enc{}, truth_enc{};
  vxloqc_col_t col1{}, col2{}, res_col[3]{}, out_col{};
  vxloqc_colref_t col1_ref{}, col2_ref{}, res_ref[3]{}, out_ref{};
  vxloqc_const_t consts[3]{};
  sb8 const_val[3]{};
  ub1 truth = 0;
  vxloqc_opn_t *args[3][2]{};
  vxloqc_opt_t node[3]{};
  vxloqc_opt_t *order[3]{};
  vxloqc_intrel_t out{};
  vxloqc_fltr_t f{};
};

struct FilterRun {
  ub4 status = VXLOQXQ_STATUS_OK;
  ub4 passed = 0;
  bool created = true;
};

class ExpressionFilterTest : public AccessorNodeTest {
 protected:
  void SetUp() override {
    AccessorNodeTest::SetUp();
    if (in_ == nullptr) in_ = Load(kIn, Chunks(kIn));
    ASSERT_NE(in_, nullptr);
  }
  // Runs the filter over the table; passed counts the set bits of every tile's bit vector.
  // extra_cols: value columns of the output relation beyond the filter's bit column.
  FilterRun Run(FilterPlan &plan, ub4 pad = 32768, ub4 extra_cols = 0) {
    FilterRun r;
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      // The whole relation as one unit: the bit buffer is cleared at each new chunk window.
      ASSERT_EQ(
          vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_REL, mem.area, TaskMemory::kScratch, &status),
          RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, &vxlmqxop_expr_2, &plan.f.base_vxloqc_fltr_t);
      ASSERT_NE(inst, nullptr);
      vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
      std::vector<ub8> pad_area(pad / 8 + 1);
      args->sc_vxlmqxop_args_t = pad_area.data();
      args->sc_size_vxlmqxop_args_t = pad;
      Input input(in_, 2);
      vxlmqxra2_t *ra = nullptr, *w = nullptr;
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, kIn, 2, 2, kTileRows, 2 * FixedBytes(kTileRows), 4096,
                                      mem.alloc),
                RT_OK);
      ASSERT_EQ(
          vxlmqxrm2_add_read_ra(m, ra, input.tkm, input.tk, input.ptk, FALSE, FALSE, mem.alloc),
          RT_OK);
      vxlmqxra2_setup_column(ra, 1, 64, FixedBytes(kTileRows), TRUE, FALSE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 2, 64, FixedBytes(kTileRows), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      // The bit vectors land in a DMEM writer's bit buffer, one slice per tile: 16 slices hold
      // every tile of the table's one window.
      ASSERT_EQ(vxlmqxra2_dmem_write_create(&w, m, kTileRows, static_cast<ub2>(1 + extra_cols), 16,
                                            kTileRows / 8 + 8, mem.alloc),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_dmem_write_ra(m, w, mem.alloc), RT_OK);
      ASSERT_EQ(vxlmqxra2_dmem_write_bv_enable(w), RT_OK);
      for (ub4 c = 0; c < extra_cols; c++)
        vxlmqxra2_setup_column(w, c + 2, 64, 8, FALSE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                               VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(w, 1, 1, kTileRows / 8 + 8, FALSE, FALSE, VXLMQXRA2_COLUMN_TYPE_BV,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxop_args_in_col_t ic[2] = {{1, 0, 64}, {2, 1, 64}};
      vxlmqxop_args_in_col_t *in_cols[2] = {&ic[0], &ic[1]};
      vxlmqxop_args_ra_t inref = {2, nullptr, ra, 2, {in_cols}};
      vxlmqxop_args_ra_t outref{};
      outref.version_vxlmqxop_args_ra_t = 2;
      outref.ra2_vxlmqxop_args_ra_t = w;
      outref.n_cols_vxlmqxop_args_ra_t = 1 + extra_cols;
      args->n_in_relacs_vxlmqxop_args_t = 1;
      args->in_relacs_vxlmqxop_args_t = &inref;
      args->n_out_relacs_vxlmqxop_args_t = 1;
      args->out_relacs_vxlmqxop_args_t = &outref;
      vxlmqxi_int_qt(t);
      vxlmqx_col_t *bv = nullptr;
      vxlmqxra2_dmem_write_bulk_get(w, &bv);
      // A refused plan never starts the accessors: no bit buffer then.
      if (bv != nullptr && bv->data_vxlmqx_col != nullptr)
        for (ub4 b = 0; b < 16 * (kTileRows / 8); b++)
          r.passed += static_cast<ub4>(__builtin_popcount(bv->data_vxlmqx_col[b]));
      args->n_in_relacs_vxlmqxop_args_t = 0;
      args->n_out_relacs_vxlmqxop_args_t = 0;
      vxlmqxra2_read_destroy(ra);
      vxlmqxra2_write_destroy(w);
      vxlmqxqt_destroy(t);
    });
    r.status = status.load();
    return r;
  }
  static constexpr ub4 kIn = 8701;
  inline static vxlmdl_rel *in_ = nullptr;
};

std::optional<bool> Cmp(ub4 op, std::optional<sb8> a, std::optional<sb8> b) {
  if (op == VXLOQC_OPT_TYPE_NSEQ) return (!a && !b) || (a && b && *a == *b);
  if (!a || !b) return std::nullopt;
  switch (op) {
    case VXLOQC_OPT_TYPE_GT:
      return *a > *b;
    case VXLOQC_OPT_TYPE_LT:
      return *a < *b;
    case VXLOQC_OPT_TYPE_GE:
      return *a >= *b;
    case VXLOQC_OPT_TYPE_LE:
      return *a <= *b;
    case VXLOQC_OPT_TYPE_EQ:
      return *a == *b;
    default:
      return *a != *b;
  }
}

TEST_F(ExpressionFilterTest, EveryComparisonKeepsTheReferenceRows) {
  const ub4 ops[] = {VXLOQC_OPT_TYPE_GT, VXLOQC_OPT_TYPE_LT, VXLOQC_OPT_TYPE_GE,
                     VXLOQC_OPT_TYPE_LE, VXLOQC_OPT_TYPE_EQ, VXLOQC_OPT_TYPE_NSEQ,
                     VXLOQC_OPT_TYPE_NE};
  for (ub4 op : ops) {
    for (std::optional<sb8> k :
         {std::optional<sb8>(17), std::optional<sb8>(), std::optional<sb8>(-1000)}) {
      SCOPED_TRACE(testing::Message()
                   << "operation " << op << " constant " << (k ? std::to_string(*k) : "NULL"));
      FilterPlan plan(kIn, {op, k});
      const FilterRun r = Run(plan);
      ub4 want = 0;
      for (ub4 row = 0; row < kRows; row++) want += Cmp(op, Value(row), k).value_or(false) ? 1 : 0;
      EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
      EXPECT_EQ(r.passed, want);
    }
  }
}

// A connective at the root writes into the filter's bit vector, which has no NULL bits: a row
// whose value is NULL must not be selected. The first comparison on the row number (never
// NULL) leaves the other side's NULL rows the only ones NULL; a truth constant instead of the
// second comparison makes XOR with TRUE select by the stored bits' complement.
TEST_F(ExpressionFilterTest, ConnectivesOfTwoPredicatesAndOfConstants) {
  using Pred = FilterPlan::Pred;
  struct Case {
    ub4 join;
    Pred first;
    std::optional<std::optional<bool>> k3;  // unset: the second comparison
  };
  const Pred value_positive{VXLOQC_OPT_TYPE_GT, 0}, row_high{VXLOQC_OPT_TYPE_GT, 1250, 1};
  const std::optional<bool> k_true(true), k_false(false), k_null;
  const Case cases[] = {{VXLOQC_OPT_TYPE_AND, value_positive, std::nullopt},
                        {VXLOQC_OPT_TYPE_OR, value_positive, std::nullopt},
                        {VXLOQC_OPT_TYPE_XOR, value_positive, std::nullopt},
                        {VXLOQC_OPT_TYPE_AND, row_high, std::nullopt},
                        {VXLOQC_OPT_TYPE_OR, row_high, std::nullopt},
                        {VXLOQC_OPT_TYPE_XOR, row_high, std::nullopt},
                        {VXLOQC_OPT_TYPE_AND, value_positive, k_true},
                        {VXLOQC_OPT_TYPE_OR, value_positive, k_null},
                        {VXLOQC_OPT_TYPE_XOR, value_positive, k_false},
                        {VXLOQC_OPT_TYPE_XOR, value_positive, k_true},
                        {VXLOQC_OPT_TYPE_XOR, row_high, k_true},
                        {VXLOQC_OPT_TYPE_XOR, row_high, k_null},
                        {VXLOQC_OPT_TYPE_AND, row_high, k_null},
                        {VXLOQC_OPT_TYPE_OR, value_positive, k_true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "connective " << c.join << " of column " << c.first.column
                 << (c.k3 ? " with a constant " : "")
                 << (c.k3 ? (*c.k3 ? (**c.k3 ? "TRUE" : "FALSE") : "NULL") : ""));
    FilterPlan plan(kIn, c.first, c.join, Pred{VXLOQC_OPT_TYPE_LT, 500}, c.k3);
    const FilterRun r = Run(plan);
    ub4 want = 0;
    for (ub4 row = 0; row < kRows; row++) {
      const std::optional<sb8> first = c.first.column == 1 ? std::optional<sb8>(row) : Value(row);
      const std::optional<bool> p = Cmp(c.first.op, first, c.first.constant);
      const std::optional<bool> q = c.k3 ? *c.k3 : Cmp(VXLOQC_OPT_TYPE_LT, Value(row), 500);
      std::optional<bool> res;
      if (c.join == VXLOQC_OPT_TYPE_AND)
        res = (p == false || q == false) ? std::optional<bool>(false)
                                         : (p && q ? std::optional<bool>(true) : std::nullopt);
      else if (c.join == VXLOQC_OPT_TYPE_OR)
        res = (p == true || q == true) ? std::optional<bool>(true)
                                       : (p && q ? std::optional<bool>(false) : std::nullopt);
      else if (p && q)
        res = *p != *q;
      want += res.value_or(false) ? 1 : 0;
    }
    EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK);
    EXPECT_EQ(r.passed, want);
  }
}

TEST_F(ExpressionFilterTest, PlansItCannotRunEndWithErrorBeforeAnyTile) {
  {
    SCOPED_TRACE("a scratch pad too small for the state");
    FilterPlan plan(kIn, {VXLOQC_OPT_TYPE_GT, 0});
    EXPECT_NE(Run(plan, 64).status & VXLOQXQ_STATUS_ERROR, 0u);
  }
  {
    SCOPED_TRACE("a comparison with its constant first");
    FilterPlan plan(kIn, {VXLOQC_OPT_TYPE_GT, 0});
    std::swap(plan.args[0][0], plan.args[0][1]);
    EXPECT_NE(Run(plan).status & VXLOQXQ_STATUS_ERROR, 0u);
  }
  {
    SCOPED_TRACE("an operand column in no input");
    FilterPlan plan(kIn, {VXLOQC_OPT_TYPE_GT, 0});
    plan.col2.colid_vxloqc_col_t = 9;
    EXPECT_NE(Run(plan).status & VXLOQXQ_STATUS_ERROR, 0u);
  }
  {
    SCOPED_TRACE("an operation without a kind");
    FilterPlan plan(kIn, {VXLOQC_OPT_TYPE_TRUE, 0});
    EXPECT_NE(Run(plan).status & VXLOQXQ_STATUS_ERROR, 0u);
  }
  {
    // Operands, scratch columns and the output map name a node by its id: a second node of the
    // same id would be read in place of the first (here the AND's second comparison).
    SCOPED_TRACE("two nodes of one id");
    FilterPlan plan(kIn, {VXLOQC_OPT_TYPE_GT, 0}, VXLOQC_OPT_TYPE_AND,
                    FilterPlan::Pred{VXLOQC_OPT_TYPE_LT, 5});
    plan.node[1].id_vxloqc_opt_t = plan.node[0].id_vxloqc_opt_t;
    plan.res_col[1].colid_vxloqc_col_t = plan.node[0].id_vxloqc_opt_t;
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    EXPECT_NE(Run(plan).status & VXLOQXQ_STATUS_ERROR, 0u);
    EXPECT_NE(cap.Text().find("two nodes have the id 10"), std::string::npos) << cap.Text();
  }
  {
    SCOPED_TRACE("a null entry ends the node list: the root is then no node's result");
    FilterPlan plan(kIn, {VXLOQC_OPT_TYPE_GT, 0}, VXLOQC_OPT_TYPE_AND,
                    FilterPlan::Pred{VXLOQC_OPT_TYPE_LT, 5});
    plan.order[1] = nullptr;
    EXPECT_NE(Run(plan).status & VXLOQXQ_STATUS_ERROR, 0u);
  }
  {
    // The writer would take the extra column's encoding from past the output map's list.
    SCOPED_TRACE("an output relation with a column beyond the output map");
    FilterPlan plan(kIn, {VXLOQC_OPT_TYPE_GT, 0});
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    EXPECT_NE(Run(plan, 32768, 2).status & VXLOQXQ_STATUS_ERROR, 0u);
    EXPECT_NE(cap.Text().find("the output relation has columns beyond the output map"),
              std::string::npos)
        << cap.Text();
  }
  // A value kernel writes whole values a row into the one bit a row of the writer's slice,
  // past the bit buffer into what follows it in the scratch area.
  for (ub4 op : {VXLOQC_OPT_TYPE_GREATEST, VXLOQC_OPT_TYPE_ADD}) {
    SCOPED_TRACE(testing::Message()
                 << "a root that computes values (operation " << op << ") into the bit vector");
    FilterPlan plan(kIn, {op, 3});
    plan.node[0].opn_vxloqc_opt_t.enc_vxloqc_opn_t = &plan.col2_enc.base_vxloqc_inum_enc_t;
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    EXPECT_NE(Run(plan).status & VXLOQXQ_STATUS_ERROR, 0u);
    EXPECT_NE(cap.Text().find("a bit-vector output column takes only"), std::string::npos)
        << cap.Text();
  }
  // The same plan as the first case runs with a pad that holds its state.
  FilterPlan plan(kIn, {VXLOQC_OPT_TYPE_GT, 0});
  EXPECT_EQ(Run(plan).status, VXLOQXQ_STATUS_OK);
}

// Column 2 has NULL rows (stored as 0). Planned without NULLs, the comparison's kernels would
// take those rows' stored values (every row >= -1000 selected): the first tile with NULL bits
// stops the filter before any kernel runs. Planned with them, the NULL rows are not selected.
TEST_F(ExpressionFilterTest, NullBitsInAColumnPlannedWithoutNullsStopTheFilter) {
  FilterPlan plan(kIn, {VXLOQC_OPT_TYPE_GE, -1000});
  plan.col2_enc.base_vxloqc_inum_enc_t.has_nulls_vxloqc_enc_t = FALSE;
  vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
  const FilterRun r = Run(plan);
  EXPECT_NE(r.status & VXLOQXQ_STATUS_ERROR, 0u);
  EXPECT_EQ(r.passed, 0u);
  EXPECT_NE(cap.Text().find("node 10 (GE): operand 1's input encoding is not the planned one"),
            std::string::npos)
      << cap.Text();
  FilterPlan nullable(kIn, {VXLOQC_OPT_TYPE_GE, -1000});
  ub4 want = 0;
  for (ub4 row = 0; row < kRows; row++) want += Value(row).has_value() ? 1 : 0;
  const FilterRun ok = Run(nullable);
  EXPECT_EQ(ok.status, VXLOQXQ_STATUS_OK);
  EXPECT_EQ(ok.passed, want);
}

// ---- Two inputs ----

constexpr ub4 kPairRows = 1000, kMaxLen = 10;

std::optional<std::string> Str(ub4 k) {
  if (k % 7 == 3) return std::nullopt;
  return std::string("s") + std::to_string(k * 37 % 100000).substr(0, kMaxLen - 1);
}
std::optional<ub8> Dec(ub4 k) {
  return k % 5 == 1 ? std::nullopt : std::optional<ub8>(k * 3);
}
std::string Bytes8(ub8 v) {
  return std::string(reinterpret_cast<const char *>(&v), 8);
}
ub8 VarBytes(ub4 n) {
  return n * (kMaxLen + 12ull) + 16;
}

// Relation a: 8-byte ids, nullable strings, nullable DSB8(-2) decimals; relation b: 8-byte
// ids. One chunk each: the two inputs' windows cover the same rows.
std::vector<wire::Bytes> PairA(ub4 oid) {
  std::vector<std::optional<ub8>> ids, decs;
  std::vector<std::optional<std::string>> strs;
  for (ub4 k = 0; k < kPairRows; k++) {
    ids.push_back(k);
    strs.push_back(Str(k));
    decs.push_back(Dec(k));
  }
  return {wire::Rel(
      oid, 0,
      wire::NetworkChunk(0,
                         {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb), wire::Var(strs, kVb),
                          wire::Fixed(wire::EhDsb(8, -2, true), 8, true, decs, kVb)},
                         kVb))};
}
std::vector<wire::Bytes> PairB(ub4 oid) {
  std::vector<std::optional<ub8>> ids;
  for (ub4 k = 0; k < kPairRows; k++) ids.push_back(1000000 + k);
  return {wire::Rel(
      oid, 0, wire::NetworkChunk(0, {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb)}, kVb))};
}

TEST_F(ExpressionFilterTest, TwoInputsWithTilesOf100And60RowsArePairedRowByRow) {
  constexpr ub4 kA = 8711, kB = 8712, kOut = 8713;
  vxlmdl_rel *a = Load(kA, PairA(kA));
  vxlmdl_rel *b = Load(kB, PairB(kB));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  vxlmdl_rel *out = nullptr;
  ASSERT_EQ(vxlmdlq_rel_create(&out, kOut, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
  std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
  ub4 out_rows = 0;
  On(1, [&] {
    TaskMemory mem;
    vxlmqxqt_t *t = nullptr;
    ASSERT_EQ(
        vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, TaskMemory::kScratch, &status),
        RT_OK);
    vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
    // Plan: a.id, b.id and a.string passed through, then a.dec + 1.00 computed by node 10.
    vxloqc_inum_enc_t id_enc = {{VXLOQC_ENC_TYPE_INTEGER, FALSE, FALSE}, 8, TRUE};
    vxloqc_var_enc_t str_enc{};
    str_enc.base_vxloqc_var_enc_t = {VXLOQC_ENC_TYPE_VARLEN, FALSE, TRUE};
    str_enc.max_defined_width_vxloqc_var_enc_t = kMaxLen;
    vxloqc_dsb_enc_t dec_enc = {{VXLOQC_ENC_TYPE_DSB, FALSE, TRUE}, 8, -2};
    vxloqc_dsb_enc_t one_enc = {{VXLOQC_ENC_TYPE_DSB, FALSE, FALSE}, 8, -2};
    vxloqc_relcol_t in_cols[4]{};
    vxloqc_relcol_t *in_ptrs[4];
    const ub4 relids[4] = {kA, kA, kA, kB};
    for (ub4 c = 0; c < 4; c++) {
      in_cols[c].col_vxloqc_relcol_t.type_vxloqc_col_t = 1;
      in_cols[c].col_vxloqc_relcol_t.relid_vxloqc_col_t = relids[c];
      in_cols[c].col_vxloqc_relcol_t.colid_vxloqc_col_t = static_cast<ub2>(c < 3 ? c + 1 : 1);
      in_cols[c].relid_vxloqc_relcol_t = relids[c];
      in_ptrs[c] = &in_cols[c];
    }
    vxloqc_col_t dec_col{};
    dec_col.type_vxloqc_col_t = 1;
    dec_col.relid_vxloqc_col_t = kA;
    dec_col.colid_vxloqc_col_t = 3;
    vxloqc_colref_t dec_ref{};
    dec_ref.opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, &dec_enc.base_vxloqc_dsb_enc_t};
    dec_ref.ref_vxloqc_colref_t = &dec_col;
    sb8 one = 100;
    vxloqc_const_t k{{VXLOQC_OPN_TYPE_CONST, 0, &one_enc.base_vxloqc_dsb_enc_t}, 8, 0, &one};
    vxloqc_opn_t *add_args[2] = {&dec_ref.opn_vxloqc_colref_t, &k.opn_vxloqc_const_t};
    vxloqc_col_t res_col{};
    res_col.type_vxloqc_col_t = 2;
    res_col.relid_vxloqc_col_t = kOut;
    res_col.colid_vxloqc_col_t = 10;
    vxloqc_colref_t res_ref{};
    res_ref.opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, &dec_enc.base_vxloqc_dsb_enc_t};
    res_ref.ref_vxloqc_colref_t = &res_col;
    vxloqc_opt_t add{};
    add.opn_vxloqc_opt_t = {VXLOQC_OPN_TYPE_OPT, 0, &dec_enc.base_vxloqc_dsb_enc_t};
    add.type_vxloqc_opt_t = VXLOQC_OPT_TYPE_ADD;
    add.id_vxloqc_opt_t = 10;
    add.nargs_vxloqc_opt_t = 2;
    add.args_vxloqc_opt_t = add_args;
    add.op_vxloqc_opt_t = &res_ref.opn_vxloqc_colref_t;
    vxloqc_opt_t *order[1] = {&add};
    vxloqc_col_t proj_cols[3]{};
    const ub4 prel[3] = {kA, kB, kA};
    const ub2 pcol[3] = {1, 1, 2};
    vxloqc_proj_obj_t proj[4]{};
    vxloqc_enc_t *out_encs[4] = {&id_enc.base_vxloqc_inum_enc_t, &id_enc.base_vxloqc_inum_enc_t,
                                 &str_enc.base_vxloqc_var_enc_t, &dec_enc.base_vxloqc_dsb_enc_t};
    for (ub4 i = 0; i < 3; i++) {
      proj_cols[i].type_vxloqc_col_t = 1;
      proj_cols[i].relid_vxloqc_col_t = prel[i];
      proj_cols[i].colid_vxloqc_col_t = pcol[i];
      proj[i].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &proj_cols[i];
    }
    proj[3].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &res_col;
    vxloqc_col_t out_cols[4]{};
    vxloqc_colref_t out_refs[4]{};
    for (ub4 i = 0; i < 4; i++) {
      proj[i].op_vxloqc_proj_obj_t.enc_vxloqc_col_t = out_encs[i];
      out_cols[i].colid_vxloqc_col_t = static_cast<ub2>(i + 1);
      out_refs[i].ref_vxloqc_colref_t = &out_cols[i];
    }
    vxloqc_intrel_t orel{};
    orel.relid_vxloqc_intrel_t = kOut;
    orel.ncols_vxloqc_intrel_t = 4;
    orel.col_vxloqc_intrel_t = out_refs;
    vxloqc_expr_t e{};
    e.base_vxloqc_expr_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_EXPR;
    e.base_vxloqc_expr_t.old_nip_vxloqc_phyopt_t = 4;
    e.base_vxloqc_expr_t.old_ip_vxloqc_phyopt_t = in_ptrs;
    e.base_vxloqc_expr_t.nop_vxloqc_phyopt_t = 1;
    e.base_vxloqc_expr_t.op_vxloqc_phyopt_t = &orel;
    e.num_opts_vxloqc_expr_t = 1;
    e.optarray_execordr_vxloqc_expr_t = order;
    e.opmap_vxloqc_expr_t = proj;
    vxlmqxqt_op_t *inst = vxlmqxqt_op_create(t, &vxlmqxop_expr_2, &e.base_vxloqc_expr_t);
    ASSERT_NE(inst, nullptr);
    vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
    std::vector<ub8> pad_area(32768 / 8);
    args->sc_vxlmqxop_args_t = pad_area.data();
    args->sc_size_vxlmqxop_args_t = 32768;

    Input in_a(a, 3), in_b(b, 1);
    vxlmqxra2_t *ra = nullptr, *rb = nullptr, *w = nullptr;
    ASSERT_EQ(vxlmqxra2_read_create(&ra, m, kA, 3, 2, 100, 2 * FixedBytes(100) + VarBytes(100),
                                    4096, mem.alloc),
              RT_OK);
    ASSERT_EQ(vxlmqxrm2_add_read_ra(m, ra, in_a.tkm, in_a.tk, in_a.ptk, FALSE, FALSE, mem.alloc),
              RT_OK);
    vxlmqxra2_setup_column(ra, 1, 64, FixedBytes(100), TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_setup_column(ra, 2, 8 * kMaxLen, VarBytes(100), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
    vxlmqxra2_setup_column(ra, 3, 64, FixedBytes(100), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    ASSERT_EQ(vxlmqxra2_read_create(&rb, m, kB, 1, 2, 60, FixedBytes(60), 4096, mem.alloc), RT_OK);
    ASSERT_EQ(vxlmqxrm2_add_read_ra(m, rb, in_b.tkm, in_b.tk, in_b.ptk, FALSE, FALSE, mem.alloc),
              RT_OK);
    vxlmqxra2_setup_column(rb, 1, 64, FixedBytes(60), TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    const ub8 wtotal = 3 * FixedBytes(128) + VarBytes(128);
    ASSERT_EQ(vxlmqxra2_write_create(&w, m, 128, 4, 2, wtotal, mem.alloc, out, 0, 1024), RT_OK);
    ASSERT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
    ASSERT_EQ(
        vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
        RT_OK);
    const bool out_var[4] = {false, false, true, false};
    const bool out_null[4] = {false, false, true, true};
    for (ub4 c = 0; c < 4; c++)
      vxlmqxra2_setup_column(
          w, c + 1, out_var[c] ? 8 * kMaxLen : 64, out_var[c] ? VarBytes(128) : FixedBytes(128),
          TRUE, out_null[c] ? TRUE : FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
          out_var[c] ? VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY : VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxop_args_in_col_t ic[4] = {{1, 0, 64}, {2, 1, 8 * kMaxLen}, {3, 2, 64}, {1, 0, 64}};
    vxlmqxop_args_in_col_t *a_cols[3] = {&ic[0], &ic[1], &ic[2]};
    vxlmqxop_args_in_col_t *b_cols[1] = {&ic[3]};
    vxlmqxop_args_ra_t in[2]{};
    in[0] = {2, nullptr, ra, 3, {a_cols}};
    in[1] = {2, nullptr, rb, 1, {b_cols}};
    vxlmqxop_args_ra_t outref{};
    outref.version_vxlmqxop_args_ra_t = 2;
    outref.ra2_vxlmqxop_args_ra_t = w;
    outref.n_cols_vxlmqxop_args_ra_t = 4;
    args->n_in_relacs_vxlmqxop_args_t = 2;
    args->in_relacs_vxlmqxop_args_t = in;
    args->n_out_relacs_vxlmqxop_args_t = 1;
    args->out_relacs_vxlmqxop_args_t = &outref;
    vxlmqxi_int_qt(t);
    EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
    out_rows = w->stats_vxlmqxra2->prows;
    args->n_in_relacs_vxlmqxop_args_t = 0;
    args->n_out_relacs_vxlmqxop_args_t = 0;
    vxlmqxra2_read_destroy(ra);
    vxlmqxra2_read_destroy(rb);
    vxlmqxra2_write_destroy(w);
    vxlmqxqt_destroy(t);
  });
  EXPECT_EQ(status.load(), VXLOQXQ_STATUS_OK);
  EXPECT_EQ(out_rows, kPairRows);
  std::vector<wrtest::Row> got;
  On(1, [&] {
    got = wrtest::ReadBack(out, kOut, {{8, false}, {8, false}, {0, true, 2, kMaxLen}, {8, true}});
  });
  ASSERT_EQ(got.size(), kPairRows);
  for (ub4 k = 0; k < kPairRows; k++) {
    SCOPED_TRACE(k);
    const std::optional<ub8> dec = Dec(k);
    // Any wrong advance of a's longer tiles shifts its strings and decimals against b's ids.
    const wrtest::Row want = {
        Bytes8(k), Bytes8(1000000 + k), Str(k),
        dec.has_value() ? std::optional<std::string>(Bytes8(*dec + 100)) : std::nullopt};
    ASSERT_EQ(got[k], want);
  }
  vxlmdlq_rel_destroy(out);
}

// ---- A filter's bits gathered by the next operator, window by window ----

// The operator after the filter: reads its gathering input and records, per call, the row ids
// of the rows it was handed.
struct GatherCount {
  std::vector<std::vector<sb8>> calls;
};
struct GatherArgs {
  vxlmqxop_args_t base;
  GatherCount *gc;
};
ub1 gather_open(vxlmqxop_args_t *, void **state) {
  *state = nullptr;
  return 0;
}
ub1 gather_close(vxlmqxop_args_t *, void *) {
  return 0;
}
ub1 gather_args(vxlmqxop_args_t *, vxloqc_phyopt_t *) {
  return 0;
}
ub4 gather_size() {
  return sizeof(GatherArgs);
}
vxlmqxop_status_t gather_produce(vxlmqxop_args_t *a, void *) {
  GatherCount *gc = reinterpret_cast<GatherArgs *>(a)->gc;
  vxlmqxra2_t *ra = a->in_relacs_vxlmqxop_args_t[0].ra2_vxlmqxop_args_ra_t;
  std::vector<sb8> ids;
  for (;;) {
    vxlmqx_col_t *cols = nullptr;
    vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &cols);
    if (info->yield_vxlmqxra2_read_info) break;
    for (ub4 k = 0; k < info->n_rows_vxlmqxra2_read_info; k++) {
      sb8 id;
      memcpy(&id, cols[0].data_vxlmqx_col + 8ull * k, 8);
      ids.push_back(id);
    }
    vxlmqxra2_read_commit(ra);
  }
  if (!ids.empty()) gc->calls.push_back(ids);
  return VXLMQXOP_STATUS_HAS_MORE;
}
const vxlmqxop_t kGatherCount = {VXLMQXOP_TYPE_DUMMY, gather_open, gather_produce, gather_close,
                                 gather_args,         gather_size, nullptr};

// Windows of 256 rows over chunks of 1000, 1000 and 500 rows: ten windows, the fourth of each
// full chunk 232 rows and the last 244. The filter reads tiles of 64 rows (four bit slices a
// window), the gathering reader tiles of 96, which straddle the slices. Each call of the
// second operator must see exactly the selected rows of one window: the bit slices restart at
// every window. By chunk window, and by partition one window a pass.
TEST_F(ExpressionFilterTest, BitSlicesRestartAtEveryChunkWindow) {
  constexpr ub4 kWindow = 256, kFltRows = 64, kGatherRows = 96;
  for (vxlmqxrm2_cor_t cor : {VXLMQXRM2_COR_CNKV, VXLMQXRM2_COR_PART}) {
    SCOPED_TRACE(testing::Message() << "granularity " << cor);
    FilterPlan plan(kIn, {VXLOQC_OPT_TYPE_GT, 0});
    GatherCount gc;
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(vxlmqxqt_create_empty(&t, 2, cor, mem.area, TaskMemory::kScratch, &status), RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      if (cor == VXLMQXRM2_COR_PART) m->window_step_vxlmqxrm2 = TRUE;
      vxlmqxqt_op_t *flt = vxlmqxqt_op_create(t, &vxlmqxop_expr_2, &plan.f.base_vxloqc_fltr_t);
      vxlmqxqt_op_t *cnt = vxlmqxqt_op_create(t, &kGatherCount, nullptr);
      ASSERT_NE(flt, nullptr);
      ASSERT_NE(cnt, nullptr);
      reinterpret_cast<GatherArgs *>(cnt->args_vxlmqxqt_op_t)->gc = &gc;
      std::vector<ub8> pad_area(32768 / 8 + 1);
      flt->args_vxlmqxqt_op_t->sc_vxlmqxop_args_t = pad_area.data();
      flt->args_vxlmqxqt_op_t->sc_size_vxlmqxop_args_t = 32768;
      Input input(in_, 2);
      vxlmqxra2_t *ra = nullptr, *w = nullptr, *rg = nullptr;
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, kIn, 2, 2, kFltRows, 2 * FixedBytes(kFltRows),
                                      kWindow, mem.alloc),
                RT_OK);
      ASSERT_EQ(
          vxlmqxrm2_add_read_ra(m, ra, input.tkm, input.tk, input.ptk, FALSE, FALSE, mem.alloc),
          RT_OK);
      vxlmqxra2_setup_column(ra, 1, 64, FixedBytes(kFltRows), TRUE, FALSE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 2, 64, FixedBytes(kFltRows), TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      // Four slices cover a window; a fifth or a wrap would show up as rows of another window.
      ASSERT_EQ(vxlmqxra2_dmem_write_create(&w, m, kFltRows, 1, kWindow / kFltRows,
                                            kFltRows / 8 + 8, mem.alloc),
                RT_OK);
      ASSERT_EQ(vxlmqxra2_dmem_write_bv_enable(w), RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_dmem_write_ra(m, w, mem.alloc), RT_OK);
      vxlmqxra2_setup_column(w, 1, 1, kFltRows / 8 + 8, FALSE, FALSE, VXLMQXRA2_COLUMN_TYPE_BV,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      ASSERT_EQ(vxlmqxra2_read_create(&rg, m, kIn, 1, 2, kGatherRows, FixedBytes(kGatherRows),
                                      kWindow, mem.alloc),
                RT_OK);
      ASSERT_EQ(
          vxlmqxrm2_add_read_ra(m, rg, input.tkm, input.tk, input.ptk, FALSE, FALSE, mem.alloc),
          RT_OK);
      vxlmqxra2_setup_column(rg, 1, 64, FixedBytes(kGatherRows), TRUE, FALSE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_ext_setup_bvgather(rg, w, 1, TRUE, FALSE);
      // As the task's wiring marks them: the filter's reader and the gathering one step.
      vxlmqxra2_read_step_by_window(ra);
      vxlmqxra2_read_step_by_window(rg);
      vxlmqxop_args_in_col_t ic[2] = {{1, 0, 64}, {2, 1, 64}};
      vxlmqxop_args_in_col_t *in_cols[2] = {&ic[0], &ic[1]};
      vxlmqxop_args_ra_t inref = {2, nullptr, ra, 2, {in_cols}};
      vxlmqxop_args_ra_t outref{};
      outref.version_vxlmqxop_args_ra_t = 2;
      outref.ra2_vxlmqxop_args_ra_t = w;
      outref.n_cols_vxlmqxop_args_ra_t = 1;
      vxlmqxop_args_in_col_t *g_cols[1] = {&ic[0]};
      vxlmqxop_args_ra_t gref = {2, nullptr, rg, 1, {g_cols}};
      vxlmqxop_args_t *fa = flt->args_vxlmqxqt_op_t, *ca = cnt->args_vxlmqxqt_op_t;
      fa->n_in_relacs_vxlmqxop_args_t = 1;
      fa->in_relacs_vxlmqxop_args_t = &inref;
      fa->n_out_relacs_vxlmqxop_args_t = 1;
      fa->out_relacs_vxlmqxop_args_t = &outref;
      ca->n_in_relacs_vxlmqxop_args_t = 1;
      ca->in_relacs_vxlmqxop_args_t = &gref;
      vxlmqxi_int_qt(t);
      EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
      fa->n_in_relacs_vxlmqxop_args_t = fa->n_out_relacs_vxlmqxop_args_t =
          ca->n_in_relacs_vxlmqxop_args_t = 0;
      vxlmqxra2_read_destroy(ra);
      vxlmqxra2_read_destroy(rg);
      vxlmqxra2_write_destroy(w);
      vxlmqxqt_destroy(t);
    });
    EXPECT_EQ(status.load(), VXLOQXQ_STATUS_OK);
    std::vector<std::vector<sb8>> want;
    for (ub4 c = 0; c * 1000 < kRows; c++) {
      const ub4 end = std::min(kRows, (c + 1) * 1000);
      for (ub4 w0 = c * 1000; w0 < end; w0 += kWindow) {
        std::vector<sb8> ids;
        for (ub4 r = w0; r < std::min(end, w0 + kWindow); r++)
          if (Cmp(VXLOQC_OPT_TYPE_GT, Value(r), 0).value_or(false)) ids.push_back(r);
        want.push_back(ids);
      }
    }
    ASSERT_EQ(want.size(), 10u);
    // The chunks come in the store's order, not the load's: windows compared as a set.
    std::sort(want.begin(), want.end());
    std::sort(gc.calls.begin(), gc.calls.end());
    EXPECT_EQ(gc.calls, want);
  }
}

// ---- Strings: the NULL flag of a column operand, collations, and a kernel that fails ----

constexpr ub4 kStrRows = 300, kStrTile = 100;

// Row k's string: ASCII of 0 to 9 bytes; with NULLs, every seventh row is NULL.
std::optional<std::string> Text(ub4 k, bool nulls, const std::string &lead = "t") {
  if (nulls && k % 7 == 2) return std::nullopt;
  return lead + std::to_string(k * 7919ull % 100000000).substr(0, k % 9);
}

// Column 1 row ids (8 bytes), column 2 the strings (each beginning with `lead`) under collation
// id `charset` in one chunk.
std::vector<wire::Bytes> Texts(ub4 oid, bool nulls, ub4 charset, const std::string &lead = "t") {
  std::vector<std::optional<ub8>> ids;
  std::vector<std::optional<std::string>> texts;
  for (ub4 k = 0; k < kStrRows; k++) {
    ids.push_back(k);
    texts.push_back(Text(k, nulls, lead));
  }
  return {wire::Rel(oid, 0,
                    wire::NetworkChunk(0,
                                       {wire::Fixed(wire::EhInteger(8), 8, false, ids, kVb),
                                        wire::Var(texts, kVb, 0, 2, charset)},
                                       kVb))};
}

// An EXPR plan over input relation `in` (column 1 the row id, column 2 a string): nodes in the
// order added, each into relation kOut's column of its id; the output the row id passed through,
// then the last node's result.
struct StrPlan {
  static constexpr ub4 kOut = 8751;
  explicit StrPlan(ub4 in) : in_(in) {
    for (ub4 c = 0; c < 2; c++) {
      in_cols[c].col_vxloqc_relcol_t.type_vxloqc_col_t = 1;
      in_cols[c].col_vxloqc_relcol_t.relid_vxloqc_col_t = in;
      in_cols[c].col_vxloqc_relcol_t.colid_vxloqc_col_t = static_cast<ub2>(c + 1);
      in_cols[c].relid_vxloqc_relcol_t = in;
      in_ptrs[c] = &in_cols[c];
    }
  }
  vxloqc_enc_t *Var(ub4 maxw, bool nulls, ub4 charset = 45) {
    vxloqc_var_enc_t &e = vars.emplace_back();
    e.base_vxloqc_var_enc_t = {VXLOQC_ENC_TYPE_VARLEN, FALSE, static_cast<boolean>(nulls)};
    e.metadata_type_vxloqc_var_enc_t = VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY;
    e.metadata_width_vxloqc_var_enc_t = 2;
    e.max_defined_width_vxloqc_var_enc_t = maxw;
    e.max_stats_width_vxloqc_var_enc_t = maxw;
    e.charset_id_vxloqc_var_enc_t = charset;
    return &e.base_vxloqc_var_enc_t;
  }
  vxloqc_enc_t *Pvar(ub4 maxw, bool nulls, ub4 charset = 45) {
    vxloqc_pvar_enc_t &e = pvars.emplace_back();
    e.base_vxloqc_pvar_enc_t = {VXLOQC_ENC_TYPE_PVARLEN, FALSE, static_cast<boolean>(nulls)};
    e.max_defined_width_vxloqc_pvar_enc_t = maxw;
    e.metadata_width_vxloqc_pvar_enc_t = 2;
    e.charset_id_vxloqc_pvar_enc_t = charset;
    return &e.base_vxloqc_pvar_enc_t;
  }
  vxloqc_enc_t *Int8() {
    vxloqc_inum_enc_t &e = ints.emplace_back();
    e = {{VXLOQC_ENC_TYPE_INTEGER, FALSE, FALSE}, 8, TRUE};
    return &e.base_vxloqc_inum_enc_t;
  }
  // The string column as the plan describes it.
  vxloqc_opn_t *Column(vxloqc_enc_t *enc) {
    vxloqc_col_t &c = cols.emplace_back();
    c.type_vxloqc_col_t = 1;
    c.relid_vxloqc_col_t = in_;
    c.colid_vxloqc_col_t = 2;
    c.enc_vxloqc_col_t = enc;
    vxloqc_colref_t &r = refs.emplace_back();
    r.opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, enc};
    r.ref_vxloqc_colref_t = &c;
    return &r.opn_vxloqc_colref_t;
  }
  vxloqc_opn_t *Const(vxloqc_enc_t *enc, const std::string &bytes) {
    std::string &v = values.emplace_back(bytes);
    vxloqc_const_t &k = consts.emplace_back();
    k = {{VXLOQC_OPN_TYPE_CONST, 0, enc}, static_cast<ub4>(v.size()), 0, v.data()};
    return &k.opn_vxloqc_const_t;
  }
  vxloqc_opn_t *Node(ub4 op, std::vector<vxloqc_opn_t *> args, vxloqc_enc_t *enc) {
    const ub2 id = static_cast<ub2>(10 + nodes.size());
    vxloqc_col_t &res = cols.emplace_back();
    res.type_vxloqc_col_t = 2;
    res.relid_vxloqc_col_t = kOut;
    res.colid_vxloqc_col_t = id;
    vxloqc_colref_t &r = refs.emplace_back();
    r.opn_vxloqc_colref_t = {VXLOQC_OPN_TYPE_COL, 0, enc};
    r.ref_vxloqc_colref_t = &res;
    std::vector<vxloqc_opn_t *> &a = arg_lists.emplace_back(std::move(args));
    vxloqc_opt_t &n = nodes.emplace_back();
    n.opn_vxloqc_opt_t = {VXLOQC_OPN_TYPE_OPT, 0, enc};
    n.type_vxloqc_opt_t = op;
    n.id_vxloqc_opt_t = id;
    n.nargs_vxloqc_opt_t = static_cast<ub2>(a.size());
    n.args_vxloqc_opt_t = a.data();
    n.op_vxloqc_opt_t = &r.opn_vxloqc_colref_t;
    last_result = &res;
    return &n.opn_vxloqc_opt_t;
  }
  // out_enc: the computed output column's encoding (the last node's by default).
  vxloqc_expr_t *Finish(vxloqc_enc_t *out_enc = nullptr) {
    for (vxloqc_opt_t &n : nodes) order.push_back(&n);
    id_col.type_vxloqc_col_t = 1;
    id_col.relid_vxloqc_col_t = in_;
    id_col.colid_vxloqc_col_t = 1;
    proj[0].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &id_col;
    proj[0].op_vxloqc_proj_obj_t.enc_vxloqc_col_t = Int8();
    proj[1].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = last_result;
    proj[1].op_vxloqc_proj_obj_t.enc_vxloqc_col_t =
        out_enc != nullptr ? out_enc : nodes.back().opn_vxloqc_opt_t.enc_vxloqc_opn_t;
    for (ub4 i = 0; i < 2; i++) {
      out_cols[i].colid_vxloqc_col_t = static_cast<ub2>(i + 1);
      out_refs[i].ref_vxloqc_colref_t = &out_cols[i];
    }
    orel.relid_vxloqc_intrel_t = kOut;
    orel.ncols_vxloqc_intrel_t = 2;
    orel.col_vxloqc_intrel_t = out_refs;
    e.base_vxloqc_expr_t.type_vxloqc_phyopt_t = VXLOQC_PHYOPT_TYPE_EXPR;
    e.base_vxloqc_expr_t.old_nip_vxloqc_phyopt_t = 2;
    e.base_vxloqc_expr_t.old_ip_vxloqc_phyopt_t = in_ptrs;
    e.base_vxloqc_expr_t.nop_vxloqc_phyopt_t = 1;
    e.base_vxloqc_expr_t.op_vxloqc_phyopt_t = &orel;
    e.num_opts_vxloqc_expr_t = static_cast<ub2>(order.size());
    e.optarray_execordr_vxloqc_expr_t = order.data();
    e.opmap_vxloqc_expr_t = proj;
    return &e;
  }
  ub4 in_;
  vxloqc_relcol_t in_cols[2]{};
  vxloqc_relcol_t *in_ptrs[2]{};
  std::deque<vxloqc_var_enc_t> vars;
  std::deque<vxloqc_pvar_enc_t> pvars;
  std::deque<vxloqc_inum_enc_t> ints;
  std::deque<vxloqc_col_t> cols;
  std::deque<vxloqc_colref_t> refs;
  std::deque<std::string> values;
  std::deque<vxloqc_const_t> consts;
  std::deque<std::vector<vxloqc_opn_t *>> arg_lists;
  std::deque<vxloqc_opt_t> nodes;
  std::vector<vxloqc_opt_t *> order;
  vxloqc_col_t *last_result = nullptr;
  vxloqc_col_t id_col{}, out_cols[2]{};
  vxloqc_colref_t out_refs[2]{};
  vxloqc_proj_obj_t proj[2]{};
  vxloqc_intrel_t orel{};
  vxloqc_expr_t e{};
};

struct StrRun {
  ub4 status = VXLOQXQ_STATUS_OK;
  ub8 written = 0;                // rows the writer took
  std::vector<wrtest::Row> rows;  // (row id, result) read back, by row id
  std::string log;                // the ERROR lines of the run
};

class ExpressionStringTest : public AccessorNodeTest {
 protected:
  static constexpr ub4 kPlain = 8741, kNulls = 8742,
                       kWide = 8743;  // the last: texts latin1 cannot hold
  static constexpr ub4 kOutMax = 24;
  void SetUp() override {
    AccessorNodeTest::SetUp();
    if (plain_ == nullptr) plain_ = Load(kPlain, Texts(kPlain, false, 45));
    if (nulls_ == nullptr) nulls_ = Load(kNulls, Texts(kNulls, true, 45));
    if (wide_ == nullptr) wide_ = Load(kWide, Texts(kWide, false, 45, "\xe4\xb8\xad"));
    ASSERT_NE(plain_, nullptr);
    ASSERT_NE(nulls_, nullptr);
    ASSERT_NE(wide_, nullptr);
  }
  vxlmdl_rel *Rel(ub4 oid) { return oid == kPlain ? plain_ : oid == kNulls ? nulls_ : wide_; }

  // Runs the plan (its computed output column in out_enc, by default the last node's encoding)
  // into an intermediate relation (strings of up to kOutMax bytes, with NULLs) and reads that
  // back.
  StrRun Run(StrPlan &plan, vxloqc_enc_t *out_enc = nullptr) {
    StrRun r;
    vxlmdl_rel *out = nullptr;
    EXPECT_EQ(vxlmdlq_rel_create(&out, StrPlan::kOut, 1, nullptr, INTERMEDIATE_VXLODL_POOL),
              OK_VXLOCOT_RET);
    std::atomic<ub4> status{VXLOQXQ_STATUS_OK};
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    On(1, [&] {
      TaskMemory mem;
      vxlmqxqt_t *t = nullptr;
      ASSERT_EQ(
          vxlmqxqt_create_empty(&t, 2, VXLMQXRM2_COR_CNKV, mem.area, TaskMemory::kScratch, &status),
          RT_OK);
      vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
      vxlmqxqt_op_t *inst =
          vxlmqxqt_op_create(t, &vxlmqxop_expr_2, &plan.Finish(out_enc)->base_vxloqc_expr_t);
      ASSERT_NE(inst, nullptr);
      vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
      std::vector<ub8> pad_area(32768 / 8);
      args->sc_vxlmqxop_args_t = pad_area.data();
      args->sc_size_vxlmqxop_args_t = 32768;
      Input input(Rel(plan.in_), 2);
      vxlmqxra2_t *ra = nullptr, *w = nullptr;
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, plan.in_, 2, 2, kStrTile,
                                      FixedBytes(kStrTile) + VarBytes(kStrTile), 4096, mem.alloc),
                RT_OK);
      ASSERT_EQ(
          vxlmqxrm2_add_read_ra(m, ra, input.tkm, input.tk, input.ptk, FALSE, FALSE, mem.alloc),
          RT_OK);
      vxlmqxra2_setup_column(ra, 1, 64, FixedBytes(kStrTile), TRUE, FALSE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(ra, 2, 8 * kMaxLen, VarBytes(kStrTile), TRUE, TRUE,
                             VXLMQXRA2_COLUMN_TYPE_COL, VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
      const ub8 out_var = 128ull * (kOutMax + 12) + 16;
      ASSERT_EQ(vxlmqxra2_write_create(&w, m, 128, 2, 2, FixedBytes(128) + out_var, mem.alloc, out,
                                       0, 1024),
                RT_OK);
      ASSERT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
      ASSERT_EQ(
          vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK),
          RT_OK);
      vxlmqxra2_setup_column(w, 1, 64, FixedBytes(128), TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
      vxlmqxra2_setup_column(w, 2, 8 * kOutMax, out_var, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
      vxlmqxop_args_in_col_t ic[2] = {{1, 0, 64}, {2, 1, 8 * kMaxLen}};
      vxlmqxop_args_in_col_t *in_cols[2] = {&ic[0], &ic[1]};
      vxlmqxop_args_ra_t inref = {2, nullptr, ra, 2, {in_cols}};
      vxlmqxop_args_ra_t outref{};
      outref.version_vxlmqxop_args_ra_t = 2;
      outref.ra2_vxlmqxop_args_ra_t = w;
      outref.n_cols_vxlmqxop_args_ra_t = 2;
      args->n_in_relacs_vxlmqxop_args_t = 1;
      args->in_relacs_vxlmqxop_args_t = &inref;
      args->n_out_relacs_vxlmqxop_args_t = 1;
      args->out_relacs_vxlmqxop_args_t = &outref;
      vxlmqxi_int_qt(t);
      r.written = w->stats_vxlmqxra2->prows;
      args->n_in_relacs_vxlmqxop_args_t = 0;
      args->n_out_relacs_vxlmqxop_args_t = 0;
      vxlmqxra2_read_destroy(ra);
      vxlmqxra2_write_destroy(w);
      vxlmqxqt_destroy(t);
    });
    r.status = status.load();
    r.log = cap.Text();
    if (r.written > 0)
      On(1, [&] {
        r.rows = wrtest::ReadBack(out, StrPlan::kOut, {{8, false}, {0, true, 2, kOutMax}});
      });
    std::sort(r.rows.begin(), r.rows.end());
    vxlmdlq_rel_destroy(out);
    return r;
  }
  // The rows a run must give: row id and want(row k).
  static std::vector<wrtest::Row> Expected(
      const std::function<std::optional<std::string>(ub4)> &want) {
    std::vector<wrtest::Row> rows;
    for (ub4 k = 0; k < kStrRows; k++) rows.push_back({Bytes8(k), want(k)});
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  inline static vxlmdl_rel *plain_ = nullptr, *nulls_ = nullptr, *wide_ = nullptr;
};

// LPAD(s, 6, '*') of ASCII strings.
std::optional<std::string> Lpad6(const std::optional<std::string> &s) {
  if (!s.has_value()) return std::nullopt;
  return s->size() >= 6 ? s->substr(0, 6) : std::string(6 - s->size(), '*') + *s;
}

// DECOMPRESS into padded slots and COMPRESS back: the strings unchanged. The kernels follow the
// plan's NULL flag: a tile holding NULL lengths for a column planned without NULLs stops the
// operator before any kernel reads it (the no-NULL DECOMPRESS would take an all-ones length as
// a length and read past the tile); a tile without NULLs suits either plan.
TEST_F(ExpressionStringTest, ATileWithNullsForAColumnPlannedWithoutThemIsRefused) {
  struct Case {
    ub4 in;
    bool planned_nulls;
    bool runs;
  };
  const Case cases[] = {
      {kNulls, true, true}, {kPlain, true, true}, {kPlain, false, true}, {kNulls, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "relation " << c.in
                 << (c.planned_nulls ? ", planned with NULLs" : ", planned without NULLs"));
    StrPlan p(c.in);
    vxloqc_opn_t *slots =
        p.Node(VXLOQC_OPT_TYPE_DECOMPRESS, {p.Column(p.Var(kMaxLen, c.planned_nulls))},
               p.Pvar(kMaxLen, c.planned_nulls));
    p.Node(VXLOQC_OPT_TYPE_COMPRESS, {slots}, p.Var(kMaxLen, c.planned_nulls));
    const StrRun r = Run(p);
    if (c.runs) {
      EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK) << r.log;
      EXPECT_EQ(r.rows, Expected([&](ub4 k) { return Text(k, c.in == kNulls); }));
    } else {
      EXPECT_NE(r.status & VXLOQXQ_STATUS_ERROR, 0u);
      EXPECT_EQ(r.written, 0u);
      EXPECT_NE(
          r.log.find("node 10 (DECOMPRESS): operand 1's input encoding is not the planned one"),
          std::string::npos)
          << r.log;
    }
  }
}

// A string of a collation the node does not know refuses the plan at set-up, whichever string
// it is (the string kernels would fail on every tile); the same plan with known collations
// answers right.
TEST_F(ExpressionStringTest, AStringOfAnUnknownCollationRefusesThePlan) {
  struct Case {
    ub4 column, pad, result, output;
    const char *reason;
  };
  const Case cases[] = {
      {45, 999, 45, 45,
       "node 10 (LPAD): operand 3 is a string of collation 999, which the node does not know"},
      {45, 0, 45, 45,
       "node 10 (LPAD): operand 3 is a string of collation 0, which the node does not know"},
      {999, 45, 45, 45,
       "node 10 (LPAD): operand 1 is a string of collation 999, which the node does not know"},
      {45, 45, 4000, 45,
       "node 10 (LPAD): the result is a string of collation 4000, which the node does not know"},
      {45, 45, 45, 999,
       "computed output column 1 is a string of collation 999, which the node does not know"},
      {45, 45, 45, 45, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "collations " << c.column << ", " << c.pad << ", "
                                    << c.result << ", " << c.output);
    StrPlan p(kPlain);
    vxloqc_enc_t *result = p.Var(kOutMax, true, c.result);
    p.Node(VXLOQC_OPT_TYPE_LPAD,
           {p.Column(p.Var(kMaxLen, true, c.column)), p.Const(p.Int8(), Bytes8(6)),
            p.Const(p.Var(1, false, c.pad), "*")},
           result);
    const StrRun r = Run(p, c.output == c.result ? result : p.Var(kOutMax, true, c.output));
    if (c.reason == nullptr) {
      EXPECT_EQ(r.status, VXLOQXQ_STATUS_OK) << r.log;
      EXPECT_EQ(r.rows, Expected([](ub4 k) { return Lpad6(Text(k, false)); }));
    } else {
      EXPECT_NE(r.status & VXLOQXQ_STATUS_ERROR, 0u);
      EXPECT_EQ(r.written, 0u);
      EXPECT_NE(r.log.find(c.reason), std::string::npos) << r.log;
    }
  }
}

// A kernel that fails writes no rows (here LPAD and UPPER of strings whose tiles name a
// collation the node does not know, planned under a known one): none of its tile's rows may be
// committed, and the operator stops with ERROR.
TEST_F(ExpressionStringTest, AKernelThatFailsHasNoRowOfItsTileCommitted) {
  // Every text begins with U+4E2D, which latin1 cannot hold: CONVERT fails on the tile.
  StrPlan p(kWide);
  p.Node(VXLOQC_OPT_TYPE_CONVERT, {p.Column(p.Var(kMaxLen, true))}, p.Var(kOutMax, true, 8));
  const StrRun r = Run(p);
  EXPECT_NE(r.status & VXLOQXQ_STATUS_ERROR, 0u);
  EXPECT_EQ(r.written, 0u);
  EXPECT_TRUE(r.rows.empty());
  EXPECT_NE(r.log.find("a kernel failed; the rows of its tile are not committed"),
            std::string::npos)
      << r.log;
}

}  // namespace

}  // namespace qexec_expression_test

// The expression operator's node kinds and its test of an input's encoding against the plan,
// as tables of cases. The operator over real tiles is covered by the query test over TCP
// (tests/query/test_expressions.py).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qexec/expression.h"
#include "qexec/expression_internal.h"
#include "qexec/operator.h"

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
  vxlotp_ehs *Var(ub4 maxw) {
    vxlotp_eh_var h{};
    h.hdr_vxlotp_eh_var = {VXLOTP_ETYPE_VAR, TRUE};
    h.max_width_vxlotp_eh_var = maxw;
    h.lawidth_vxlotp_eh_var = VXLOTP_LAW_TWO;
    return Make(h, 0);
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
      {VXLOQC_OPT_TYPE_LE, "c", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},  // a comparison needs two operands
      {VXLOQC_OPT_TYPE_AND, "ck", {bv, bv}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL_BINARY},
      {VXLOQC_OPT_TYPE_XOR, "cc", {bv, bv}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL_BINARY},
      {VXLOQC_OPT_TYPE_ADD, "ck", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_CONST},
      {VXLOQC_OPT_TYPE_DIV, "kc", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_CONST_COL},
      {VXLOQC_OPT_TYPE_STRCMP, "cc", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_COL},
      {VXLOQC_OPT_TYPE_MIN, "ck", {i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_BEXPR_COL_CONST},
      {VXLOQC_OPT_TYPE_CASE, "ccc", {bv, i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_CASE},
      {VXLOQC_OPT_TYPE_IS_NULL, "c", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_ISNULL},
      {VXLOQC_OPT_TYPE_SUBSTR, "ckk", {i4, i4, i4}, VXLMQXOP_EXPR_2_PR_TYPE_STRING_SUBSTR},
      {VXLOQC_OPT_TYPE_EXYR, "c", {tm}, VXLMQXOP_EXPR_2_PR_TYPE_TIME_EXTRACT},
      {VXLOQC_OPT_TYPE_EXYR, "c", {dt}, VXLMQXOP_EXPR_2_PR_TYPE_EXTRACT},
      {VXLOQC_OPT_TYPE_CAST_AS_TIME, "c", {tm}, VXLMQXOP_EXPR_2_PR_TYPE_CAST_TIME_AS_TIME},
      {VXLOQC_OPT_TYPE_CAST_AS_DATETIME, "c", {d4}, VXLMQXOP_EXPR_2_PR_TYPE_CAST_DATETIME},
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
      {120, "c", {i4}, VXLMQXOP_EXPR_2_PR_TYPE_NONE},
  };
  for (const Case &c : cases) {
    Node n(c.op, c.kinds, c.ehs);
    EXPECT_EQ(vxlmqxop_expr_2_kind(&n.opt), c.kind) << "operation " << c.op << " " << c.kinds;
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
      {s.Int(4, true), s.Int(4, true, true), true, "NULLs may appear"},
      {s.Int(4, true), s.Int(4, false), false, "the sign changed"},
      {s.Int(4, true), s.Int(8, true), false, "the width changed"},
      {s.Dsb(8, -2), s.Dsb(8, -2), true, "the same decimal"},
      {s.Dsb(8, -2), s.Dsb(8, -4), false, "the exponent changed"},
      {s.Date(VXLOTP_DATE, 4), s.Date(VXLOTP_DATE, 4), true, "the same date"},
      {s.Date(VXLOTP_DATE_TIME, 8), s.Date(VXLOTP_TIME, 8), false, "the date type changed"},
      {s.Dict(true, VXLOTPDT_DICTWT_4_0), s.Dict(true, VXLOTPDT_DICTWT_4_0), true, "the same dictionary layout"},
      {s.Dict(true, VXLOTPDT_DICTWT_4_0), s.Dict(true, VXLOTPDT_DICTWT_2_0), false, "another code layout"},
      {s.Dict(true, VXLOTPDT_DICTWT_4_0), s.Dict(false, VXLOTPDT_DICTWT_4_0), false, "a local dictionary"},
      {s.Float(4), s.Float(8), false, "FLOAT became DOUBLE"},
      {s.Var(10), s.Var(40), true, "strings of any length"},
      {s.Int(4, true), s.Dsb(4, 0), false, "another kind of header"},
      {s.Bv(), s.Bv(), false, "a header type the plan cannot fix"},
      {s.Int(4, true), nullptr, false, "no encoding"},
  };
  for (const Case &c : cases) EXPECT_EQ(vxlmqxop_expr_2_is_encoding_compatible(c.planned, c.actual), c.compatible) << c.what;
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

}  // namespace

#include "qexec/ops/expression_contract.h"

namespace {

constexpr ub1 COL = VXLMQXOP_EXPR_2_TAKES_COL, CONST = VXLMQXOP_EXPR_2_TAKES_CONST,
              TILE = VXLMQXOP_EXPR_2_TAKES_TILE, ANY = VXLMQXOP_EXPR_2_TAKES_ANY,
              ROWS = VXLMQXOP_EXPR_2_TAKES_ROWS, NO = 0;
constexpr ub1 BV = VXLMQXOP_EXPR_2_WRITES_BV, FIXED = VXLMQXOP_EXPR_2_WRITES_FIXED,
              VAR = VXLMQXOP_EXPR_2_WRITES_VAR, PVAR = VXLMQXOP_EXPR_2_WRITES_PVAR;
// Operand encodings.
constexpr ub1 BITS = VXLMQXOP_EXPR_2_READS_BV, NUM = VXLMQXOP_EXPR_2_READS_NUMBER,
              DATE = VXLMQXOP_EXPR_2_READS_DATE, STR = VXLMQXOP_EXPR_2_READS_STRING,
              VAL = VXLMQXOP_EXPR_2_READS_VALUE, ALL = VXLMQXOP_EXPR_2_READS_ANY;
// Which operations of the kind a row holds for.
constexpr ub4 EVERY = VXLMQXOP_EXPR_2_EVERY_OP, TSDIFF = VXLOQC_OPT_TYPE_TIMESTAMPDIFF;
static_assert(COL != 0 && NO == 0);

#define K(kind) VXLMQXOP_EXPR_2_PR_TYPE_##kind

}  // namespace

// A slot that must be a constant is one whose kernels read a single value from it (row 0): a
// column there would give every row its first row's value, or be read as one value when it is
// not one. A slot that must be a tile is one read a row a row, where the node kind itself keeps
// constants out. A ROWS slot is read a row a row too, by kernels without a constant among their
// axes: a constant there is spread over a column of the tile's rows first, so that the kernels
// read real rows (a one-row constant would be read past its end) and the answer is that of a
// column holding the constant in every row. An ANY slot's kernels take a constant as it is.
//
// The encodings a slot reads: bits (one a row) only where the kernels read truth values, and
// nowhere else, where a kernel would take them for a byte a row and read past them; strings
// where the kernels walk lengths and bytes; dates where they take a value apart as a date. A
// string where fixed-width values are read (or the other way round) is read as what it is not.
const vxlmqxop_expr_2_contract_t vxlmqxop_expr_2_contracts[] = {
    //  kind  min max  operands  reads  results  copies  operation
    // Truth operations write one bit a row: a result of any other kind has no bits where the
    // kernels write them (and NULL bits where they read them). A NULL test reads NULL bits (or
    // lengths) alone.
    {K(ISNULL), 1, 1, {ROWS, NO, NO}, {ALL, NO, NO}, BV, 0, EVERY},
    {K(NOTNULL), 1, 1, {ROWS, NO, NO}, {ALL, NO, NO}, BV, 0, EVERY},
    // The third operand of a comparison is its tolerance, read once as a number.
    {K(BPRED_COL_COL), 2, 3, {TILE, TILE, CONST}, {VAL, VAL, NUM}, BV, 0, EVERY},
    {K(BPRED_COL_CONST), 2, 3, {TILE, CONST, CONST}, {VAL, VAL, NUM}, BV, 0, EVERY},
    {K(BPRED_CONST_COL), 2, 3, {CONST, TILE, CONST}, {VAL, VAL, NUM}, BV, 0, EVERY},
    {K(BPRED_CONST_CONST), 2, 2, {CONST, CONST, NO}, {VAL, VAL, NO}, BV, 0, EVERY},
    // AND, OR, XOR: both read bits.
    {K(BEXPR_COL_COL_BINARY), 2, 2, {ROWS, ROWS, NO}, {BITS, BITS, NO}, BV, 0, EVERY},
    // LIKE's third operand is its escape character, read once.
    {K(LIKE), 3, 3, {ANY, ANY, CONST}, {STR, STR, VAL}, BV, 0, EVERY},
    {K(NOT_LIKE), 3, 3, {ANY, ANY, CONST}, {STR, STR, VAL}, BV, 0, EVERY},
    // Arithmetic, MIN, GREATEST, LEAST (also of strings) and STRCMP. Of two constants the kind
    // is the constant-first one, whose second operand is then spread.
    {K(BEXPR_COL_COL), 2, 2, {TILE, TILE, NO}, {VAL, VAL, NO}, FIXED | VAR, 0, EVERY},
    {K(BEXPR_COL_CONST), 2, 2, {TILE, CONST, NO}, {VAL, VAL, NO}, FIXED | VAR, 0, EVERY},
    {K(BEXPR_CONST_COL), 2, 2, {CONST, ROWS, NO}, {VAL, VAL, NO}, FIXED | VAR, 0, EVERY},
    // WHEN (a truth column), THEN, ELSE.
    {K(CASE), 3, 3, {ROWS, ANY, ANY}, {BITS, VAL, VAL}, FIXED | VAR | PVAR, 0, EVERY},
    // Dates and times. A TIME's extraction reads cur_ts, the week functions their mode, the
    // casts their date context, the date arithmetic its unit: once, from a constant. The casts
    // and STR_TO_DATE read strings, numbers or dates.
    {K(EXTRACT), 1, 2, {ROWS, ANY, NO}, {DATE, VAL, NO}, FIXED, 0, EVERY},
    {K(TIME_EXTRACT), 2, 2, {ROWS, CONST, NO}, {DATE, VAL, NO}, FIXED, 0, EVERY},
    {K(EXTRACT_WEEK), 2, 2, {ROWS, CONST, NO}, {DATE, NUM, NO}, FIXED, 0, EVERY},
    // DATEADD and DATEADD_TIME serve TIMESTAMPDIFF too (the kind follows the date types of the
    // first two operands), whose second operand is a date or time where DATE_ADD and DATE_SUB
    // have their amount. The TIME-with-DATETIME kinds are chosen only by a TIME second operand.
    {K(DATEADD), 3, 3, {ANY, ANY, CONST}, {DATE, DATE, VAL}, FIXED, 0, TSDIFF},
    {K(DATEADD), 3, 3, {ANY, ANY, CONST}, {DATE, VAL, VAL}, FIXED, 0, EVERY},
    {K(DATEADD_TIME), 3, 3, {ANY, ANY, CONST}, {DATE, DATE, VAL}, FIXED, 0, TSDIFF},
    {K(DATEADD_TIME), 3, 3, {ANY, ANY, CONST}, {DATE, VAL, VAL}, FIXED, 0, EVERY},
    {K(TIMESTAMPDIFF_DATETIME), 3, 3, {ANY, ANY, CONST}, {DATE, DATE, VAL}, FIXED, 0, EVERY},
    {K(TIMESTAMPDIFF_TIME), 3, 3, {ANY, ANY, CONST}, {DATE, DATE, VAL}, FIXED, 0, EVERY},
    {K(CAST_STR_DATE), 1, 1, {ROWS, NO, NO}, {VAL, NO, NO}, FIXED, 0, EVERY},
    // A number has no packed form: its kernels would read an integer or a decimal's stored
    // number as a packed DATE or DATETIME (CAST(20240228 AS DATETIME) was NULL, a decimal a
    // date of its bits, each with status OK).
    {K(CAST_DATETIME), 2, 2, {ROWS, CONST, NO}, {DATE | STR, VAL, NO}, FIXED, 0, EVERY},
    {K(CAST_AS_TIME), 2, 2, {ROWS, CONST, NO}, {DATE | STR, VAL, NO}, FIXED, 0, EVERY},
    {K(CAST_TIME_AS_TIME), 2, 2, {ROWS, CONST, NO}, {DATE, VAL, NO}, FIXED, 0, EVERY},
    {K(CAST_TIME_AS_DATETIME), 2, 2, {ROWS, CONST, NO}, {DATE, VAL, NO}, FIXED, 0, EVERY},
    {K(STR_TO_DATE), 2, 2, {ROWS, CONST, NO}, {VAL, STR, NO}, FIXED, 0, EVERY},
    {K(DATE_FMT), 3, 3, {ANY, ANY, CONST}, {DATE, STR, VAL}, VAR, 0, EVERY},
    {K(TIME_FMT), 3, 3, {ANY, ANY, CONST}, {DATE, STR, VAL}, VAR, 0, EVERY},
    // Numbers. ROUND and TRUNCATE take their places second; CAST_DECIMAL its precision and
    // scale, once each. MKCOL spreads its constant's bytes over the rows as the result's. The
    // cast of bits to an integer reads bits.
    {K(UNARY_MATH), 1, 1, {ROWS, NO, NO}, {NUM, NO, NO}, FIXED, 0, EVERY},
    {K(ROUND), 2, 2, {ROWS, ANY, NO}, {NUM, NUM, NO}, FIXED, 0, EVERY},
    {K(TR), 2, 2, {ROWS, ANY, NO}, {NUM, NUM, NO}, FIXED, 0, EVERY},
    {K(MKCOL), 1, 1, {CONST, NO, NO}, {VAL, NO, NO}, FIXED | VAR | PVAR, 1, EVERY},
    {K(BV_TO_INT), 1, 1, {ROWS, NO, NO}, {BITS, NO, NO}, FIXED, 0, EVERY},
    // A cast to a number reads a number or a string; a packed date is neither (its number is
    // not the date's).
    {K(DECIMAL_TO_FLOAT), 1, 1, {ROWS, NO, NO}, {NUM | STR, NO, NO}, FIXED, 0, EVERY},
    {K(CAST_AS_DECIMAL), 3, 3, {ROWS, CONST, CONST}, {NUM | STR, NUM, NUM}, FIXED, 0, EVERY},
    // Strings; lengths, positions and counts as numbers.
    {K(TRIM), 1, 1, {ROWS, NO, NO}, {STR, NO, NO}, VAR, 0, EVERY},
    {K(LTRIM), 1, 1, {ROWS, NO, NO}, {STR, NO, NO}, VAR, 0, EVERY},
    {K(RTRIM), 1, 1, {ROWS, NO, NO}, {STR, NO, NO}, VAR, 0, EVERY},
    {K(LOWER), 1, 1, {ROWS, NO, NO}, {STR, NO, NO}, VAR, 0, EVERY},
    {K(UPPER), 1, 1, {ROWS, NO, NO}, {STR, NO, NO}, VAR, 0, EVERY},
    {K(CONVERT), 1, 1, {ROWS, NO, NO}, {STR, NO, NO}, VAR | PVAR, 0, EVERY},
    {K(LENGTH), 1, 1, {ANY, NO, NO}, {STR, NO, NO}, FIXED, 0, EVERY},
    {K(CHAR_LENGTH), 1, 1, {ANY, NO, NO}, {STR, NO, NO}, FIXED, 0, EVERY},
    {K(FIND_IN_SET), 2, 2, {ANY, ANY, NO}, {STR, STR, NO}, FIXED, 0, EVERY},
    {K(INSTR), 2, 2, {ANY, ANY, NO}, {STR, STR, NO}, FIXED, 0, EVERY},
    {K(RIGHT), 2, 2, {ANY, ANY, NO}, {STR, NUM, NO}, VAR, 0, EVERY},
    {K(STRING_SUBSTR), 2, 3, {ANY, ANY, ANY}, {STR, NUM, NUM}, VAR, 0, EVERY},
    {K(CONCAT), 2, 2, {ANY, ANY, NO}, {STR, STR, NO}, VAR, 0, EVERY},
    {K(CONCAT_WS), 3, 3, {ANY, ANY, ANY}, {STR, STR, STR}, VAR, 0, EVERY},
    // The pad target is read once.
    {K(LPAD), 3, 3, {ANY, CONST, ANY}, {STR, NUM, STR}, VAR, 0, EVERY},
    {K(RPAD), 3, 3, {ANY, CONST, ANY}, {STR, NUM, STR}, VAR, 0, EVERY},
    {K(CAST_VARCHAR), 2, 2, {ANY, ANY, NO}, {VAL, VAL, NO}, VAR, 0, EVERY},
    {K(COMPRESS), 1, 1, {ROWS, NO, NO}, {STR, NO, NO}, VAR, 0, EVERY},
    {K(DECOMPRESS), 1, 1, {ROWS, NO, NO}, {STR, NO, NO}, PVAR, 0, EVERY},
};
const ub4 vxlmqxop_expr_2_n_contracts =
    sizeof(vxlmqxop_expr_2_contracts) / sizeof(vxlmqxop_expr_2_contracts[0]);

const vxlmqxop_expr_2_contract_t *vxlmqxop_expr_2_contract_of(vxlmqxop_expr_2_pr_type_t kind,
                                                              ub4 op) {
  for (const vxlmqxop_expr_2_contract_t &c : vxlmqxop_expr_2_contracts)
    if (c.kind == kind && (c.op == EVERY || c.op == op)) return &c;
  return nullptr;
}

bool vxlmqxop_expr_2_spreads_constant(vxlmqxop_expr_2_pr_type_t kind, ub4 op, ub4 k) {
  const vxlmqxop_expr_2_contract_t *c = vxlmqxop_expr_2_contract_of(kind, op);
  return c != nullptr && k < 3 && k < c->max_args &&
         (c->operands[k] & VXLMQXOP_EXPR_2_TAKES_SPREAD) != 0;
}

ub1 vxlmqxop_expr_2_operand_class(ub4 opn_type) {
  switch (opn_type) {
    case VXLOQC_OPN_TYPE_COL:
      return COL;
    case VXLOQC_OPN_TYPE_CONST:
      return CONST;
    case VXLOQC_OPN_TYPE_OPT:
      return VXLMQXOP_EXPR_2_TAKES_OPT;
    default:
      return 0;
  }
}

ub1 vxlmqxop_expr_2_result_class(const vxlotp_ehs *e) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  if (h == nullptr) return 0;
  switch (h->type_vxlotp_eh) {
    case VXLOTP_ETYPE_BV:
      return BV;
    case VXLOTP_ETYPE_INTEGER:
    case VXLOTP_ETYPE_DSB:
    case VXLOTP_ETYPE_FLOATING:
    case VXLOTP_ETYPE_DATE:
    case VXLOTP_ETYPE_DICT:
      return FIXED;
    case VXLOTP_ETYPE_VAR:
      return VAR;
    case VXLOTP_ETYPE_PVAR:
      return PVAR;
    default:
      return 0;
  }
}

ub1 vxlmqxop_expr_2_operand_kind(const vxlotp_ehs *e) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  if (h == nullptr) return 0;
  switch (h->type_vxlotp_eh) {
    case VXLOTP_ETYPE_BV:
      return VXLMQXOP_EXPR_2_READS_BV;
    case VXLOTP_ETYPE_INTEGER:
    case VXLOTP_ETYPE_FLOATING:
    case VXLOTP_ETYPE_DICT:
    case VXLOTP_ETYPE_ROWID:
      return VXLMQXOP_EXPR_2_READS_FIXED;
    case VXLOTP_ETYPE_DSB:
      return VXLMQXOP_EXPR_2_READS_DECIMAL;
    case VXLOTP_ETYPE_DATE:
      return VXLMQXOP_EXPR_2_READS_DATE;
    case VXLOTP_ETYPE_VAR:
      return VXLMQXOP_EXPR_2_READS_VAR;
    case VXLOTP_ETYPE_PVAR:
      return VXLMQXOP_EXPR_2_READS_PVAR;
    default:
      return 0;
  }
}

// The expression operator's kernel table against the kernel registry: every row whose family is
// built looks up a known-good node through the table and gets a kernel. A family that lands
// with its axes in another order than the table's row gets a value off its axis (or another
// cell) and fails here, not in a query. A family that turns BUILT needs a case here first.
#include "qexec/ops/expression_lookup.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "kernels/registry/kernel_registry_module.h"
#include "support/log_capture.h"

namespace qexec_expression_lookup_test {

namespace {

constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, UB4 = VXLMPR_DTYPE_UB4, UB8 = VXLMPR_DTYPE_UB8,
                       SB2 = VXLMPR_DTYPE_SB2, SB4 = VXLMPR_DTYPE_SB4, SB8 = VXLMPR_DTYPE_SB8,
                       DSB16 = VXLMPR_DTYPE_DSB16, DSB32 = VXLMPR_DTYPE_DSB32,
                       DOUBLE = VXLMPR_DTYPE_DOUBLE, V1 = VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                       V2 = VXLMPR_DTYPE_VLEN_LATYPE_UB2, V4 = VXLMPR_DTYPE_VLEN_LATYPE_UB4,
                       P2 = VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, NONE = VXLMPR_DTYPE_NONE;

// A node's facts as set-up makes them: k marks constants; operand kinds, the string flags
// follow from them and the types.
vxlmqxop_expr_2_facts_t Facts(vxlmpr_dtype d1, vxlmpr_dtype d2, vxlmpr_dtype d3, vxlmpr_dtype dout,
                              ub4 clause, ub4 nargs, std::array<ub4, 3> h, std::array<ub4, 3> k) {
  vxlmqxop_expr_2_facts_t f{};
  f.d[0] = d1, f.d[1] = d2, f.d[2] = d3, f.d[3] = dout;
  f.clause = clause;
  f.nargs = nargs;
  f.var1 = vxlmpr_dtype_is_varlen_encoding(d1);
  f.all_var = nargs > 0;
  for (ub4 i = 0; i < 3; i++) {
    f.h[i] = h[i];
    f.k[i] = k[i];
    f.c[i] = i < nargs && k[i] == 0 ? VXLMPR_OPN_TYPE_COL : VXLMPR_OPN_TYPE_CONST;
    if (i < nargs) f.all_var = f.all_var && vxlmpr_dtype_is_varlen_encoding(f.d[i]);
  }
  return f;
}

struct Case {
  const char *what;
  vxlmqxop_expr_2_pr_type_t kind;
  vxlmqxop_expr_2_facts_t facts;
  vxlmpr_family_id fid;  // the family the table must pick
};

#define K(kind) VXLMQXOP_EXPR_2_PR_TYPE_##kind
#define FAM(name) VXLMPR_FID_##name

const std::vector<Case> &Cases() {
  static const std::vector<Case> cases = {
      // A NULL test of a constant runs on its one row and the answer is spread.
      {"IS NULL of a constant", K(ISNULL),
       Facts(SB4, NONE, NONE, UB1, VXLOQC_OPT_TYPE_IS_NULL, 1, {1, 0, 0}, {1, 0, 0}), FAM(isnull)},
      {"IS NULL of a string constant", K(ISNULL),
       Facts(V2, NONE, NONE, UB1, VXLOQC_OPT_TYPE_IS_NULL, 1, {1, 0, 0}, {1, 0, 0}),
       FAM(isnull_vlen)},
      {"IS NOT NULL of a constant", K(NOTNULL),
       Facts(DOUBLE, NONE, NONE, UB1, VXLOQC_OPT_TYPE_NOT_NULL, 1, {1, 0, 0}, {1, 0, 0}),
       FAM(isnotnull)},
      {"IS NOT NULL of a string constant", K(NOTNULL),
       Facts(V4, NONE, NONE, UB1, VXLOQC_OPT_TYPE_NOT_NULL, 1, {0, 0, 0}, {1, 0, 0}),
       FAM(isnotnull_vlen)},
      {"IS NULL of a string", K(ISNULL),
       Facts(V2, NONE, NONE, UB1, VXLOQC_OPT_TYPE_IS_NULL, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(isnull_vlen)},
      {"IS NULL", K(ISNULL),
       Facts(SB4, NONE, NONE, UB1, VXLOQC_OPT_TYPE_IS_NULL, 1, {1, 0, 0}, {0, 0, 0}), FAM(isnull)},
      {"IS NOT NULL of a string", K(NOTNULL),
       Facts(V4, NONE, NONE, UB1, VXLOQC_OPT_TYPE_NOT_NULL, 1, {0, 0, 0}, {0, 0, 0}),
       FAM(isnotnull_vlen)},
      {"IS NOT NULL", K(NOTNULL),
       Facts(DOUBLE, NONE, NONE, UB1, VXLOQC_OPT_TYPE_NOT_NULL, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(isnotnull)},
      {"columns equal within a tolerance", K(BPRED_COL_COL),
       Facts(SB4, SB8, DOUBLE, UB1, VXLOQC_OPT_TYPE_EQ, 3, {1, 0, 0}, {0, 0, 1}),
       FAM(bvflt_fixed_double)},
      {"a column within a tolerance of a constant", K(BPRED_COL_CONST),
       Facts(DOUBLE, SB4, DOUBLE, UB1, VXLOQC_OPT_TYPE_LT, 3, {0, 0, 0}, {0, 1, 1}),
       FAM(bvflt_fixed_double)},
      {"a wide decimal against a constant", K(BPRED_COL_CONST),
       Facts(DSB16, DSB16, NONE, UB1, VXLOQC_OPT_TYPE_GE, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(complex_dsb_bvflt)},
      {"a wide decimal against a column", K(BPRED_COL_COL),
       Facts(DSB16, SB8, NONE, UB1, VXLOQC_OPT_TYPE_GE, 2, {1, 1, 0}, {0, 0, 0}),
       FAM(complex_dsb_bvflt_col_col)},
      {"two columns", K(BPRED_COL_COL),
       Facts(UB4, SB8, NONE, UB1, VXLOQC_OPT_TYPE_LT, 2, {0, 1, 0}, {0, 0, 0}), FAM(bvflt_col_col)},
      {"two padded strings", K(BPRED_COL_COL),
       Facts(P2, P2, NONE, UB1, VXLOQC_OPT_TYPE_EQ, 2, {1, 1, 0}, {0, 0, 0}), FAM(bvflt_pvar)},
      {"two strings", K(BPRED_COL_COL),
       Facts(V2, V4, NONE, UB1, VXLOQC_OPT_TYPE_LT, 2, {1, 0, 0}, {0, 0, 0}),
       FAM(bvflt_col_col_vlen)},
      {"a padded string against a constant", K(BPRED_COL_CONST),
       Facts(P2, P2, NONE, UB1, VXLOQC_OPT_TYPE_GE, 2, {1, 0, 0}, {0, 1, 0}), FAM(bvflt_pvar)},
      {"a string against a constant", K(BPRED_COL_CONST),
       Facts(V2, V2, NONE, UB1, VXLOQC_OPT_TYPE_NSEQ, 2, {1, 1, 0}, {0, 1, 0}), FAM(bvflt_vlen)},
      {"a string LIKE a constant pattern", K(LIKE),
       Facts(V2, V2, SB4, UB1, VXLOQC_OPT_TYPE_LIKE, 3, {1, 0, 0}, {0, 1, 1}), FAM(like_vlen)},
      {"a constant string NOT LIKE a pattern column", K(NOT_LIKE),
       Facts(V4, V4, SB4, UB1, VXLOQC_OPT_TYPE_NOT_LIKE, 3, {0, 1, 0}, {1, 0, 1}), FAM(like_vlen)},
      {"a column against a constant", K(BPRED_COL_CONST),
       Facts(SB8, SB8, NONE, UB1, VXLOQC_OPT_TYPE_NE, 2, {1, 0, 0}, {0, 1, 0}), FAM(bvflt)},
      {"two constants", K(BPRED_CONST_CONST),
       Facts(SB4, SB4, NONE, UB1, VXLOQC_OPT_TYPE_LE, 2, {0, 1, 0}, {1, 1, 0}),
       FAM(bvflt_const_const)},
      {"GREATEST of two strings", K(BEXPR_COL_COL),
       Facts(V2, V4, NONE, V2, VXLOQC_OPT_TYPE_GREATEST, 2, {1, 0, 0}, {0, 0, 0}),
       FAM(vlen_greatest_least)},
      {"LEAST of a string and a constant", K(BEXPR_COL_CONST),
       Facts(V4, V2, NONE, V4, VXLOQC_OPT_TYPE_LEAST, 2, {0, 1, 0}, {0, 1, 0}),
       FAM(vlen_greatest_least)},
      {"GREATEST of a constant and a string", K(BEXPR_CONST_COL),
       Facts(V2, V2, NONE, V2, VXLOQC_OPT_TYPE_GREATEST, 2, {0, 1, 0}, {1, 0, 0}),
       FAM(vlen_greatest_least)},
      {"STRCMP of two strings", K(BEXPR_COL_COL),
       Facts(V2, V4, NONE, SB8, VXLOQC_OPT_TYPE_STRCMP, 2, {1, 1, 0}, {0, 0, 0}), FAM(vlen_strcmp)},
      {"STRCMP of a string and a constant", K(BEXPR_COL_CONST),
       Facts(V4, V2, NONE, SB8, VXLOQC_OPT_TYPE_STRCMP, 2, {1, 0, 0}, {0, 1, 0}), FAM(vlen_strcmp)},
      {"STRCMP of a constant and a string", K(BEXPR_CONST_COL),
       Facts(V2, V2, NONE, SB8, VXLOQC_OPT_TYPE_STRCMP, 2, {1, 0, 0}, {1, 0, 0}), FAM(vlen_strcmp)},
      {"CONCAT of a string and a constant", K(CONCAT),
       Facts(V2, V2, NONE, V4, VXLOQC_OPT_TYPE_CONCAT, 2, {1, 0, 0}, {0, 1, 0}), FAM(concat_vlen)},
      {"CONCAT_WS with a constant separator", K(CONCAT_WS),
       Facts(V2, V2, V4, V4, VXLOQC_OPT_TYPE_CONCAT_WS, 3, {1, 0, 1}, {0, 1, 0}),
       FAM(concat_ws_vlen)},
      {"LPAD of a string to a constant with a constant pad", K(LPAD),
       Facts(V2, UB4, V2, V2, VXLOQC_OPT_TYPE_LPAD, 3, {1, 0, 0}, {0, 1, 1}), FAM(pad_vlen)},
      {"RPAD of a constant to a NULL target with a pad column", K(RPAD),
       Facts(V1, SB8, V2, V1, VXLOQC_OPT_TYPE_RPAD, 3, {0, 1, 1}, {1, 1, 0}), FAM(pad_vlen)},
      {"INSTR of a string and a constant into an SB4", K(INSTR),
       Facts(V2, V1, NONE, SB4, VXLOQC_OPT_TYPE_INSTR, 2, {1, 0, 0}, {0, 1, 0}), FAM(instr_vlen)},
      {"FIND_IN_SET of a constant in a set column", K(FIND_IN_SET),
       Facts(V1, V2, NONE, SB8, VXLOQC_OPT_TYPE_FIND_IN_SET, 2, {0, 1, 0}, {1, 0, 0}),
       FAM(find_in_set)},
      {"RIGHT of a string by a count column", K(RIGHT),
       Facts(V2, SB8, NONE, V2, VXLOQC_OPT_TYPE_RIGHT, 2, {1, 1, 0}, {0, 0, 0}), FAM(right)},
      {"SUBSTR of a constant from a position column", K(STRING_SUBSTR),
       Facts(V1, SB4, NONE, V1, VXLOQC_OPT_TYPE_SUBSTR, 2, {0, 1, 0}, {1, 0, 0}), FAM(substr)},
      {"SUBSTR of a string with a constant length", K(STRING_SUBSTR),
       Facts(V2, UB8, SB2, V2, VXLOQC_OPT_TYPE_SUBSTR, 3, {1, 0, 0}, {0, 0, 1}), FAM(substr)},
      {"a column plus a constant", K(BEXPR_COL_CONST),
       Facts(SB4, SB8, NONE, SB8, VXLOQC_OPT_TYPE_ADD, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(bexpr_col_const)},
      {"a column plus a column", K(BEXPR_COL_COL),
       Facts(SB4, SB8, NONE, SB8, VXLOQC_OPT_TYPE_ADD, 2, {1, 1, 0}, {0, 0, 0}),
       FAM(bexpr_col_col)},
      {"a constant minus a column", K(BEXPR_CONST_COL),
       Facts(SB8, SB4, NONE, SB8, VXLOQC_OPT_TYPE_SUB, 2, {0, 1, 0}, {1, 0, 0}),
       FAM(bexpr_const_col)},
      {"two wide decimals added", K(BEXPR_COL_COL),
       Facts(DSB16, DSB16, NONE, DSB16, VXLOQC_OPT_TYPE_ADD, 2, {1, 1, 0}, {0, 0, 0}),
       FAM(complex_dsb_expr)},
      {"an integer column times a wide-decimal constant", K(BEXPR_COL_CONST),
       Facts(SB4, DSB16, NONE, DSB32, VXLOQC_OPT_TYPE_MUL, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(complex_dsb_expr)},
      {"the greater of a constant and a wide-decimal column", K(BEXPR_CONST_COL),
       Facts(SB8, DSB32, NONE, DSB32, VXLOQC_OPT_TYPE_GREATEST, 2, {0, 1, 0}, {1, 0, 0}),
       FAM(complex_dsb_expr)},
      {"a wide decimal divided by a column", K(BEXPR_COL_COL),
       Facts(DSB16, SB8, NONE, DSB16, VXLOQC_OPT_TYPE_DIV, 2, {1, 1, 0}, {0, 0, 0}),
       FAM(complex_dsb_expr_divide)},
      {"an integer column modulo a wide-decimal constant", K(BEXPR_COL_CONST),
       Facts(SB4, DSB32, NONE, SB8, VXLOQC_OPT_TYPE_MOD, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(complex_dsb_expr_divide)},
      {"a constant divided by a wide-decimal column", K(BEXPR_CONST_COL),
       Facts(SB8, DSB16, NONE, DSB32, VXLOQC_OPT_TYPE_DIV, 2, {0, 1, 0}, {1, 0, 0}),
       FAM(complex_dsb_expr_divide)},
      {"AND of two truth columns", K(BEXPR_COL_COL_BINARY),
       Facts(UB1, UB1, NONE, UB1, VXLOQC_OPT_TYPE_AND, 2, {1, 0, 0}, {0, 0, 0}), FAM(bexpr)},
      {"a constant spread over a column", K(MKCOL),
       Facts(SB8, NONE, NONE, SB8, VXLOQC_OPT_TYPE_MKCOL, 1, {0, 0, 0}, {1, 0, 0}), FAM(mkcol)},
      {"a bit vector as integers", K(BV_TO_INT),
       Facts(UB1, NONE, NONE, SB4, VXLOQC_OPT_TYPE_CAST_INT, 1, {0, 0, 0}, {0, 0, 0}),
       FAM(cast_bv_to_int)},
      {"SQRT of a column", K(UNARY_MATH),
       Facts(SB8, NONE, NONE, DOUBLE, VXLOQC_OPT_TYPE_SQRT, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(unary_math)},
      {"CEIL of a wide-decimal column", K(UNARY_MATH),
       Facts(DSB32, NONE, NONE, DSB16, VXLOQC_OPT_TYPE_CEIL, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(complex_dsb_unary_math)},
      {"ROUND of a column", K(ROUND),
       Facts(SB8, SB4, NONE, SB8, VXLOQC_OPT_TYPE_RO, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(binary_math_round)},
      {"TRUNCATE of a column", K(TR),
       Facts(DOUBLE, SB4, NONE, DOUBLE, VXLOQC_OPT_TYPE_TR, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(binary_math_truncate)},
      {"a decimal as a double", K(DECIMAL_TO_FLOAT),
       Facts(DSB16, NONE, NONE, DOUBLE, VXLOQC_OPT_TYPE_CAST_DOUBLE, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(decimal_to_float)},
      {"CAST AS DECIMAL", K(CAST_AS_DECIMAL),
       Facts(SB4, SB8, SB8, DSB16, VXLOQC_OPT_TYPE_CAST_DECIMAL, 3, {0, 0, 0}, {0, 1, 1}),
       FAM(cast_as_decimal)},
      {"EXTRACT(YEAR) of a DATETIME", K(EXTRACT),
       Facts(SB8, NONE, NONE, SB2, VXLOQC_OPT_TYPE_EXYR, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(bexpr_extract)},
      {"TO_DAYS of a DATE", K(EXTRACT),
       Facts(SB4, NONE, NONE, SB4, VXLOQC_OPT_TYPE_TO_DAYS, 1, {0, 0, 0}, {0, 0, 0}),
       FAM(bexpr_extract_nt)},
      {"EXTRACT(HOUR) of a TIME", K(TIME_EXTRACT),
       Facts(SB8, UB8, NONE, UB4, VXLOQC_OPT_TYPE_EXHR, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(bexpr_time_extract)},
      {"WEEK of a DATE", K(EXTRACT_WEEK),
       Facts(SB4, SB4, NONE, SB8, VXLOQC_OPT_TYPE_EXWEEK, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(bexpr_extract_week)},
      {"DATE_ADD of a constant amount to a DATE", K(DATEADD),
       Facts(SB4, SB4, DSB16, SB4, VXLOQC_OPT_TYPE_DATEADD, 3, {1, 0, 0}, {0, 1, 1}),
       FAM(bexpr_dateadd)},
      {"DATE_SUB of an amount column from a constant TIME", K(DATEADD_TIME),
       Facts(SB8, SB8, DSB16, SB8, VXLOQC_OPT_TYPE_DATESUB, 3, {0, 1, 0}, {1, 0, 1}),
       FAM(bexpr_dateadd_time)},
      {"TIMESTAMPDIFF of a DATETIME and a TIME", K(TIMESTAMPDIFF_DATETIME),
       Facts(SB8, SB8, DSB16, SB8, VXLOQC_OPT_TYPE_TIMESTAMPDIFF, 3, {1, 1, 0}, {0, 0, 1}),
       FAM(bexpr_dateadd_datetime_time)},
      {"DATE_ADD of a DATETIME to a TIME", K(TIMESTAMPDIFF_TIME),
       Facts(SB8, SB8, DSB16, SB8, VXLOQC_OPT_TYPE_DATEADD, 3, {0, 0, 0}, {0, 0, 1}),
       FAM(bexpr_dateadd_time_datetime)},
      {"CAST of a string AS DATETIME", K(CAST_DATETIME),
       Facts(V2, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(vlen_cast_to_datetime)},
      {"CAST of a DATE AS DATETIME", K(CAST_DATETIME),
       Facts(SB4, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(bexpr_cast_as_time_datetime)},
      {"CAST of a string AS TIME", K(CAST_AS_TIME),
       Facts(V4, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_TIME, 2, {0, 0, 0}, {0, 1, 0}),
       FAM(vlen_cast_to_datetime)},
      {"CAST of a DATETIME AS TIME", K(CAST_AS_TIME),
       Facts(SB8, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_TIME, 2, {0, 0, 0}, {0, 1, 0}),
       FAM(bexpr_cast_as_time_datetime)},
      {"CAST of a TIME AS TIME", K(CAST_TIME_AS_TIME),
       Facts(SB8, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_TIME, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(bexpr_cast_time_as_time)},
      {"CAST of a TIME AS DATETIME", K(CAST_TIME_AS_DATETIME),
       Facts(SB8, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 2, {0, 0, 0}, {0, 1, 0}),
       FAM(bexpr_cast_time_as_time)},
      {"CAST of a string AS DATE", K(CAST_STR_DATE),
       Facts(V2, NONE, NONE, SB4, VXLOQC_OPT_TYPE_CAST_STR_DATE, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(vlen_cast_to_date)},
      {"STR_TO_DATE of a string column by a constant format", K(STR_TO_DATE),
       Facts(V2, V2, NONE, SB8, VXLOQC_OPT_TYPE_STR_TO_DATE, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(bexpr_str_to_datetime)},
      {"DATE_FORMAT of a DATETIME column by a constant format", K(DATE_FMT),
       Facts(SB8, V2, DSB16, V2, VXLOQC_OPT_TYPE_DATE_FMT, 3, {1, 0, 0}, {0, 1, 1}),
       FAM(bexpr_date_format)},
      {"TIME_FORMAT of a constant DATE by a format column", K(TIME_FMT),
       Facts(SB4, V4, DSB16, V1, VXLOQC_OPT_TYPE_TIME_FMT, 3, {0, 1, 0}, {1, 0, 1}),
       FAM(bexpr_date_format)},
      {"strings unpacked into padded slots", K(DECOMPRESS),
       Facts(V2, NONE, NONE, P2, VXLOQC_OPT_TYPE_DECOMPRESS, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(decompress_vlen)},
      {"CASE into a wide decimal", K(CASE),
       Facts(UB1, UB8, DSB32, DSB16, VXLOQC_OPT_TYPE_CASE, 3, {0, 1, 1}, {0, 1, 0}),
       FAM(complex_dsb_case)},
      {"CASE of dictionary codes", K(CASE),
       Facts(UB1, VXLMPR_DTYPE_DICT_4_1, VXLMPR_DTYPE_DICT_4_1, VXLMPR_DTYPE_DICT_4_1,
             VXLOQC_OPT_TYPE_CASE, 3, {0, 0, 0}, {0, 0, 1}),
       FAM(case_dict)},
      {"CASE of strings", K(CASE),
       Facts(UB1, V1, V4, V2, VXLOQC_OPT_TYPE_CASE, 3, {0, 1, 0}, {0, 1, 0}), FAM(case_vlen)},
      {"CASE of padded strings", K(CASE),
       Facts(UB1, P2, P2, P2, VXLOQC_OPT_TYPE_CASE, 3, {0, 0, 1}, {0, 0, 1}), FAM(case_pvar)},
      {"CASE of numbers", K(CASE),
       Facts(UB1, SB4, DOUBLE, SB8, VXLOQC_OPT_TYPE_CASE, 3, {0, 1, 0}, {0, 0, 1}), FAM(case)},
      {"padded slots packed into strings", K(COMPRESS),
       Facts(P2, NONE, NONE, V4, VXLOQC_OPT_TYPE_COMPRESS, 1, {0, 0, 0}, {0, 0, 0}),
       FAM(compress_vlen)},
      {"CAST of an integer column AS CHAR(n)", K(CAST_VARCHAR),
       Facts(SB4, SB8, NONE, V2, VXLOQC_OPT_TYPE_CAST_VARCHAR, 2, {1, 0, 0}, {0, 1, 0}),
       FAM(cast_as_varchar)},
      {"CAST of a decimal constant AS CHAR(n)", K(CAST_VARCHAR),
       Facts(DSB32, UB8, NONE, V4, VXLOQC_OPT_TYPE_CAST_VARCHAR, 2, {0, 0, 0}, {1, 1, 0}),
       FAM(cast_as_varchar)},
      {"CONVERT of a string", K(CONVERT),
       Facts(V2, NONE, NONE, V4, VXLOQC_OPT_TYPE_CONVERT, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(convert_vlen)},
      {"CONVERT of a padded string", K(CONVERT),
       Facts(P2, NONE, NONE, P2, VXLOQC_OPT_TYPE_CONVERT, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(convert_pvar)},
      {"LENGTH of a string", K(LENGTH),
       Facts(V2, NONE, NONE, SB8, VXLOQC_OPT_TYPE_LENGTH, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(length_vlen)},
      {"CHAR_LENGTH of a constant", K(CHAR_LENGTH),
       Facts(V4, NONE, NONE, UB4, VXLOQC_OPT_TYPE_CHAR_LENGTH, 1, {0, 0, 0}, {1, 0, 0}),
       FAM(char_length_vlen)},
      {"UPPER of a string", K(UPPER),
       Facts(V1, NONE, NONE, V2, VXLOQC_OPT_TYPE_UPPER, 1, {1, 0, 0}, {0, 0, 0}), FAM(lower_upper)},
      {"LOWER of a string", K(LOWER),
       Facts(V4, NONE, NONE, V4, VXLOQC_OPT_TYPE_LOWER, 1, {0, 0, 0}, {0, 0, 0}), FAM(lower_upper)},
      {"TRIM of a string", K(TRIM),
       Facts(V2, NONE, NONE, V1, VXLOQC_OPT_TYPE_TRIM, 1, {1, 0, 0}, {0, 0, 0}), FAM(trim)},
      {"LTRIM of a string", K(LTRIM),
       Facts(V1, NONE, NONE, V1, VXLOQC_OPT_TYPE_LTRIM, 1, {0, 0, 0}, {0, 0, 0}), FAM(trim)},
      {"RTRIM of a string", K(RTRIM),
       Facts(V1, NONE, NONE, V2, VXLOQC_OPT_TYPE_RTRIM, 1, {1, 0, 0}, {0, 0, 0}), FAM(trim)},
      {"a string as a double", K(DECIMAL_TO_FLOAT),
       Facts(V2, NONE, NONE, DOUBLE, VXLOQC_OPT_TYPE_CAST_DOUBLE, 1, {1, 0, 0}, {0, 0, 0}),
       FAM(vlen_cast_to_double)},
  };
  return cases;
}

class ExpressionLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vxlmpr_init_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT), OK_VXLOCOT_RET);
  }
  void TearDown() override { vxlmpr_destroy_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT); }
  static bool Built(vxlmpr_family_id fid) {
    return vxlmpr_families[fid].find_vxlmpr_family_entry != nullptr;
  }
  // Each case reaches a row of its family that gives no kernel.
  template <size_t N>
  void ExpectNoKernel(const Case (&cases)[N]) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const vxlmqxop_expr_2_lookup_t *row = vxlmqxop_expr_2_lookup_row(c.kind, c.facts);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->fid, c.fid);
      EXPECT_EQ(vxlmqxop_expr_2_lookup_kernel(&reg_, row, c.facts), nullptr);
    }
  }
  vxlmpr_ctx_t reg_{};
};

TEST_F(ExpressionLookup, EveryKnownGoodNodeGetsAKernelThroughTheTable) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    const vxlmqxop_expr_2_lookup_t *row = vxlmqxop_expr_2_lookup_row(c.kind, c.facts);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->fid, c.fid) << vxlmpr_families[row->fid].name_vxlmpr_family_entry;
    ASSERT_TRUE(Built(c.fid)) << "a case for a family that is not built";
    ub4 values[VXLMQXOP_EXPR_2_MAX_AXES];
    const ub4 n = vxlmqxop_expr_2_axis_values(row, c.facts, values);
    std::string tuple;
    for (ub4 i = 0; i < n; i++) tuple += (i ? ", " : "") + std::to_string(values[i]);
    EXPECT_NE(vxlmqxop_expr_2_lookup_kernel(&reg_, row, c.facts), nullptr)
        << vxlmpr_families[c.fid].name_vxlmpr_family_entry << " has no kernel for {" << tuple
        << "}: its axes are not in the table's order";
  }
}

// The kernels without the first operand's kind among their axes (the date and time functions,
// the casts, the string layouts) read a tile of values from that operand: a one-row constant
// there meets a row without a kernel instead of being read past its end (the operator spreads
// such a constant over the tile's rows before it looks a kernel up). STR_TO_DATE reads its
// format once: a format column is refused too.
TEST_F(ExpressionLookup, ColumnShapedNodesWithAConstantFirstHaveNoKernel) {
  const std::array<ub4, 3> first_const{1, 1, 0}, all_const{1, 1, 1};
  const Case cases[] = {
      {"EXTRACT", K(EXTRACT),
       Facts(SB8, NONE, NONE, SB2, VXLOQC_OPT_TYPE_EXYR, 1, {0, 0, 0}, {1, 0, 0}),
       FAM(bexpr_extract)},
      {"EXTRACT of a DATE", K(EXTRACT),
       Facts(SB4, NONE, NONE, SB4, VXLOQC_OPT_TYPE_EXDY, 1, {0, 0, 0}, {1, 0, 0}),
       FAM(bexpr_extract)},
      {"TIME", K(TIME_EXTRACT),
       Facts(SB8, UB8, NONE, UB4, VXLOQC_OPT_TYPE_EXHR, 2, {0, 0, 0}, first_const),
       FAM(bexpr_time_extract)},
      {"WEEK", K(EXTRACT_WEEK),
       Facts(SB4, SB4, NONE, SB8, VXLOQC_OPT_TYPE_EXWEEK, 2, {0, 0, 0}, first_const),
       FAM(bexpr_extract_week)},
      {"string AS DATE", K(CAST_STR_DATE),
       Facts(V2, NONE, NONE, SB4, VXLOQC_OPT_TYPE_CAST_STR_DATE, 1, {0, 0, 0}, {1, 0, 0}),
       FAM(vlen_cast_to_date)},
      {"string AS DATETIME", K(CAST_DATETIME),
       Facts(V2, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 2, {0, 0, 0}, first_const),
       FAM(bexpr_cast_as_time_datetime)},
      {"DATE AS TIME", K(CAST_AS_TIME),
       Facts(SB4, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_TIME, 2, {0, 0, 0}, first_const),
       FAM(bexpr_cast_as_time_datetime)},
      {"TIME AS TIME", K(CAST_TIME_AS_TIME),
       Facts(SB8, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_TIME, 2, {0, 0, 0}, first_const),
       FAM(bexpr_cast_time_as_time)},
      {"TIME AS DATETIME", K(CAST_TIME_AS_DATETIME),
       Facts(SB8, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 2, {0, 0, 0}, first_const),
       FAM(bexpr_cast_time_as_time)},
      {"STR_TO_DATE of a constant string", K(STR_TO_DATE),
       Facts(V2, V2, NONE, SB4, VXLOQC_OPT_TYPE_STR_TO_DATE, 2, {0, 0, 0}, first_const),
       FAM(bexpr_str_to_datetime)},
      {"STR_TO_DATE by a format column", K(STR_TO_DATE),
       Facts(V2, V2, NONE, SB8, VXLOQC_OPT_TYPE_STR_TO_DATE, 2, {1, 1, 0}, {0, 0, 0}),
       FAM(bexpr_str_to_datetime)},
      {"STR_TO_DATE of a number", K(STR_TO_DATE),
       Facts(SB8, V2, NONE, SB8, VXLOQC_OPT_TYPE_STR_TO_DATE, 2, {0, 0, 0}, {0, 1, 0}),
       FAM(bexpr_str_to_datetime)},
      {"a truth value as integers", K(BV_TO_INT),
       Facts(UB1, NONE, NONE, SB4, VXLOQC_OPT_TYPE_CAST_INT, 1, {0, 0, 0}, {1, 0, 0}),
       FAM(cast_bv_to_int)},
      {"a decimal as a double", K(DECIMAL_TO_FLOAT),
       Facts(DSB16, NONE, NONE, DOUBLE, VXLOQC_OPT_TYPE_CAST_DOUBLE, 1, {1, 0, 0}, {1, 0, 0}),
       FAM(decimal_to_float)},
      {"CAST AS DECIMAL", K(CAST_AS_DECIMAL),
       Facts(SB4, SB8, SB8, DSB16, VXLOQC_OPT_TYPE_CAST_DECIMAL, 3, {0, 0, 0}, all_const),
       FAM(cast_as_decimal)},
      {"a string unpacked into a padded slot", K(DECOMPRESS),
       Facts(V2, NONE, NONE, P2, VXLOQC_OPT_TYPE_DECOMPRESS, 1, {1, 0, 0}, {1, 0, 0}),
       FAM(decompress_vlen)},
      // CASE reads its condition as a tile of bits.
      {"CASE with a constant condition", K(CASE),
       Facts(UB1, SB4, SB4, SB4, VXLOQC_OPT_TYPE_CASE, 3, {0, 0, 0}, {1, 0, 0}), FAM(case)},
      {"a dictionary CASE with an operand of a narrower layout", K(CASE),
       Facts(UB1, VXLMPR_DTYPE_DICT_1_0, VXLMPR_DTYPE_DICT_4_1, VXLMPR_DTYPE_DICT_4_1,
             VXLOQC_OPT_TYPE_CASE, 3, {0, 0, 0}, {0, 0, 0}),
       FAM(case_dict)},
      {"a padded slot packed into a string", K(COMPRESS),
       Facts(P2, NONE, NONE, V4, VXLOQC_OPT_TYPE_COMPRESS, 1, {0, 0, 0}, {1, 0, 0}),
       FAM(compress_vlen)},
      {"CONVERT of a constant", K(CONVERT),
       Facts(V2, NONE, NONE, V4, VXLOQC_OPT_TYPE_CONVERT, 1, {0, 0, 0}, {1, 0, 0}),
       FAM(convert_vlen)},
      {"CONVERT of a padded constant", K(CONVERT),
       Facts(P2, NONE, NONE, P2, VXLOQC_OPT_TYPE_CONVERT, 1, {0, 0, 0}, {1, 0, 0}),
       FAM(convert_pvar)},
      {"UPPER of a constant", K(UPPER),
       Facts(V1, NONE, NONE, V2, VXLOQC_OPT_TYPE_UPPER, 1, {0, 0, 0}, {1, 0, 0}), FAM(lower_upper)},
      {"LOWER of a constant", K(LOWER),
       Facts(V2, NONE, NONE, V2, VXLOQC_OPT_TYPE_LOWER, 1, {0, 0, 0}, {1, 0, 0}), FAM(lower_upper)},
      {"TRIM of a constant", K(TRIM),
       Facts(V2, NONE, NONE, V2, VXLOQC_OPT_TYPE_TRIM, 1, {0, 0, 0}, {1, 0, 0}), FAM(trim)},
      {"LTRIM of a constant", K(LTRIM),
       Facts(V1, NONE, NONE, V1, VXLOQC_OPT_TYPE_LTRIM, 1, {0, 0, 0}, {1, 0, 0}), FAM(trim)},
      {"RTRIM of a constant", K(RTRIM),
       Facts(V1, NONE, NONE, V1, VXLOQC_OPT_TYPE_RTRIM, 1, {0, 0, 0}, {1, 0, 0}), FAM(trim)},
      {"a string constant as a double", K(DECIMAL_TO_FLOAT),
       Facts(V2, NONE, NONE, DOUBLE, VXLOQC_OPT_TYPE_CAST_DOUBLE, 1, {0, 0, 0}, {1, 0, 0}),
       FAM(vlen_cast_to_double)},
  };
  ExpectNoKernel(cases);
}

// The date kernels read the week mode, the cur_ts of a TIME's extraction and the date context
// once per call, at row 0: a column there (WEEK(d, mode_column) is plain SQL) would give every
// row of a tile its first row's value. Such a node has no kernel and is refused.
TEST_F(ExpressionLookup, DateOperandsReadOncePerCallAsColumnsHaveNoKernel) {
  const std::array<ub4, 3> cols{0, 0, 0};
  const Case cases[] = {
      {"WEEK by a mode column", K(EXTRACT_WEEK),
       Facts(SB4, SB4, NONE, SB8, VXLOQC_OPT_TYPE_EXWEEK, 2, {1, 1, 0}, cols),
       FAM(bexpr_extract_week)},
      {"WEEKDAY by a mode column", K(EXTRACT_WEEK),
       Facts(SB8, SB8, NONE, SB4, VXLOQC_OPT_TYPE_EXWEEKDAY, 2, {0, 0, 0}, cols),
       FAM(bexpr_extract_week)},
      {"EXTRACT(HOUR) of a TIME by a cur_ts column", K(TIME_EXTRACT),
       Facts(SB8, UB8, NONE, UB4, VXLOQC_OPT_TYPE_EXHR, 2, {1, 0, 0}, cols),
       FAM(bexpr_time_extract)},
      {"DATE_ADD by a context column", K(DATEADD),
       Facts(SB4, SB4, DSB16, SB4, VXLOQC_OPT_TYPE_DATEADD, 3, {1, 0, 0}, {0, 1, 0}),
       FAM(bexpr_dateadd)},
      {"DATE_SUB of a TIME by a context column", K(DATEADD_TIME),
       Facts(SB8, SB8, DSB16, SB8, VXLOQC_OPT_TYPE_DATESUB, 3, {0, 0, 0}, cols),
       FAM(bexpr_dateadd_time)},
      {"TIMESTAMPDIFF of a DATETIME and a TIME by a context column", K(TIMESTAMPDIFF_DATETIME),
       Facts(SB8, SB8, DSB16, SB8, VXLOQC_OPT_TYPE_TIMESTAMPDIFF, 3, {1, 1, 0}, cols),
       FAM(bexpr_dateadd_datetime_time)},
      {"TIMESTAMPDIFF of a TIME and a DATETIME by a context column", K(TIMESTAMPDIFF_TIME),
       Facts(SB8, SB8, DSB16, SB8, VXLOQC_OPT_TYPE_TIMESTAMPDIFF, 3, {0, 0, 0}, {0, 1, 0}),
       FAM(bexpr_dateadd_time_datetime)},
      {"CAST of a string AS DATETIME by a context column", K(CAST_DATETIME),
       Facts(V2, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 2, {1, 0, 0}, cols),
       FAM(bexpr_cast_as_time_datetime)},
      {"CAST of a DATETIME AS TIME by a context column", K(CAST_AS_TIME),
       Facts(SB8, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_TIME, 2, {0, 0, 0}, cols),
       FAM(bexpr_cast_as_time_datetime)},
      {"CAST of a TIME AS TIME by a context column", K(CAST_TIME_AS_TIME),
       Facts(SB8, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_TIME, 2, {1, 0, 0}, cols),
       FAM(bexpr_cast_time_as_time)},
      {"CAST of a TIME AS DATETIME by a context column", K(CAST_TIME_AS_DATETIME),
       Facts(SB8, DSB16, NONE, SB8, VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 2, {0, 0, 0}, cols),
       FAM(bexpr_cast_time_as_time)},
      {"DATE_FORMAT by a context column", K(DATE_FMT),
       Facts(SB8, V2, DSB16, V2, VXLOQC_OPT_TYPE_DATE_FMT, 3, {1, 0, 0}, {0, 1, 0}),
       FAM(bexpr_date_format)},
      {"TIME_FORMAT by a context column", K(TIME_FMT),
       Facts(SB8, V2, DSB16, V2, VXLOQC_OPT_TYPE_TIME_FMT, 3, {0, 0, 0}, {0, 1, 0}),
       FAM(bexpr_date_format)},
  };
  ExpectNoKernel(cases);
}

// FIND_IN_SET writes an SB8 a row, SUBSTR and RIGHT lengths of their string's width: a node
// whose result is of another type has no kernel (it is refused) instead of being written past
// its result.
TEST_F(ExpressionLookup, StringSearchesAndCutsIntoAnotherResultTypeHaveNoKernel) {
  const Case cases[] = {
      {"FIND_IN_SET into an SB4", K(FIND_IN_SET),
       Facts(V1, V1, NONE, SB4, VXLOQC_OPT_TYPE_FIND_IN_SET, 2, {0, 0, 0}, {0, 1, 0}),
       FAM(find_in_set)},
      {"RIGHT into narrower lengths", K(RIGHT),
       Facts(V2, SB8, NONE, V1, VXLOQC_OPT_TYPE_RIGHT, 2, {0, 0, 0}, {0, 1, 0}), FAM(right)},
      {"SUBSTR into wider lengths", K(STRING_SUBSTR),
       Facts(V1, SB8, NONE, V2, VXLOQC_OPT_TYPE_SUBSTR, 2, {0, 0, 0}, {0, 1, 0}), FAM(substr)},
      {"SUBSTR with a length into narrower lengths", K(STRING_SUBSTR),
       Facts(V2, SB8, SB8, V1, VXLOQC_OPT_TYPE_SUBSTR, 3, {0, 0, 0}, {0, 1, 1}), FAM(substr)},
  };
  ExpectNoKernel(cases);
}

// Every row that names a built family and looks a kernel up is reached by a case, so a family
// that turns BUILT cannot skip the check above.
TEST_F(ExpressionLookup, EveryRowOfABuiltFamilyHasACase) {
  std::set<const vxlmqxop_expr_2_lookup_t *> reached;
  for (const Case &c : Cases()) reached.insert(vxlmqxop_expr_2_lookup_row(c.kind, c.facts));
  for (ub4 i = 0; i < vxlmqxop_expr_2_n_lookups; i++) {
    const vxlmqxop_expr_2_lookup_t *row = &vxlmqxop_expr_2_lookups[i];
    if (row->naxes == 0 || !Built(row->fid)) continue;
    EXPECT_TRUE(reached.count(row) != 0)
        << "row " << i << " (" << vxlmpr_families[row->fid].name_vxlmpr_family_entry
        << ", node kind " << row->kind << ") has no case";
  }
}

// The rows of a kind that name a family without axes are the end of that kind's list: a node
// of that shape has no kernel, and nothing after them could be reached.
TEST_F(ExpressionLookup, AKindsLastRowIsItsOnlyUnconditionalOne) {
  std::set<ub4> closed;
  for (ub4 i = 0; i < vxlmqxop_expr_2_n_lookups; i++) {
    const vxlmqxop_expr_2_lookup_t *row = &vxlmqxop_expr_2_lookups[i];
    EXPECT_EQ(closed.count(row->kind), 0u)
        << "row " << i << " follows an unconditional row of its kind";
    if (row->when == nullptr) closed.insert(row->kind);
  }
}

// Each kernel found writes one debug line under QEXEC naming its family (as in kernel_families.h)
// and its axis values; a lookup that finds none writes nothing, and with the cell off no lookup
// writes anything.
TEST_F(ExpressionLookup, EachKernelFoundIsOneDebugLineWhenTheCellIsOn) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    const vxlmqxop_expr_2_lookup_t *row = vxlmqxop_expr_2_lookup_row(c.kind, c.facts);
    ASSERT_NE(row, nullptr);
    ub4 values[VXLMQXOP_EXPR_2_MAX_AXES];
    const ub4 n = vxlmqxop_expr_2_axis_values(row, c.facts, values);
    const std::string name = vxlmpr_families[c.fid].name_vxlmpr_family_entry;
    ASSERT_EQ(name.rfind("vxlmpr_", 0), 0u);
    std::string line = "[DEBUG_EXPR] kernel " + name.substr(7) + " ";
    for (ub4 i = 0; i < n; i++) line += (i ? "," : "") + std::to_string(values[i]);
    vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_DEBUG_LEVEL);
    ASSERT_NE(vxlmqxop_expr_2_lookup_kernel(&reg_, row, c.facts), nullptr);
    EXPECT_EQ(vxltest::Occurrences(log.Text(), line + "\n"), 1u) << log.Text();
    EXPECT_EQ(vxltest::Occurrences(log.Text(), "[DEBUG_EXPR]"), 1u) << log.Text();
  }
  {
    // bexpr_col_const has no cell for a string first operand.
    vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_DEBUG_LEVEL);
    const ub4 values[] = {V2, SB4, SB4, VXLOQC_OPT_TYPE_ADD};
    EXPECT_EQ(vxlmqxop_expr_2_find_kernel(&reg_, VXLMPR_FID_bexpr_col_const, values, 4), nullptr);
    EXPECT_EQ(log.Text(), "");
  }
  const boolean was_on =
      vxlglog_get_target_by_severity_component(VXLGLOG_QEXEC_COMP, VXLGLOG_DEBUG_LEVEL);
  vxlglog_reset_target(VXLGLOG_QEXEC_COMP, VXLGLOG_DEBUG_LEVEL);
  {
    vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    for (const Case &c : Cases())
      EXPECT_NE(vxlmqxop_expr_2_lookup_kernel(&reg_, vxlmqxop_expr_2_lookup_row(c.kind, c.facts),
                                              c.facts),
                nullptr);
    EXPECT_EQ(log.Text(), "");
  }
  if (was_on) vxlmlog_set_target(VXLGLOG_QEXEC_COMP, VXLGLOG_DEBUG_LEVEL, nullptr);
}

}  // namespace

}  // namespace qexec_expression_lookup_test

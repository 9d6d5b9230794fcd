#include "qexec/ops/expression_lookup.h"

#include <cstdio>
#include <cstring>

#include "base/logging.h"
#include "kernels/registry/kernel_registry_module.h"

namespace {

typedef vxlmqxop_expr_2_facts_t F;

bool is_complex(vxlmpr_dtype d) {
  return d == VXLMPR_DTYPE_DSB16 || d == VXLMPR_DTYPE_DSB32;
}

// The conditions that pick among a kind's rows; a kind's rows are tried in table order.
bool tolerance(const F &f) {
  return f.nargs == 3;
}
bool var1(const F &f) {
  return f.var1;
}
bool all_var(const F &f) {
  return f.all_var;
}
bool fixed_width(const F &f) {
  return !f.all_var;
}
bool pvar1(const F &f) {
  return vxlmpr_dtype_is_pvarchar_encoding(f.d[0]);
}
bool complex1(const F &f) {
  return is_complex(f.d[0]);
}
bool complex12(const F &f) {
  return is_complex(f.d[0]) || is_complex(f.d[1]);
}
bool complex_any(const F &f) {
  return is_complex(f.d[3]) || is_complex(f.d[0]) || is_complex(f.d[1]);
}
bool complex_divmod(const F &f) {
  return complex_any(f) && (f.clause == VXLOQC_OPT_TYPE_DIV || f.clause == VXLOQC_OPT_TYPE_MOD);
}
bool greatest_least(const F &f) {
  return f.clause == VXLOQC_OPT_TYPE_GREATEST || f.clause == VXLOQC_OPT_TYPE_LEAST;
}
bool strcmp_op(const F &f) {
  return f.clause == VXLOQC_OPT_TYPE_STRCMP;
}
bool complex_out(const F &f) {
  return is_complex(f.d[3]);
}
bool dict_out(const F &f) {
  return vxlmpr_dtype_is_dictionary_encoding(f.d[3]);
}
bool varlen_out(const F &f) {
  return vxlmpr_dtype_is_varlen_encoding(f.d[3]);
}
bool pvar_out(const F &f) {
  return vxlmpr_dtype_is_pvarchar_encoding(f.d[3]);
}
bool sb8_1(const F &f) {
  return f.d[0] == VXLMPR_DTYPE_SB8;
}
bool sb4_1(const F &f) {
  return f.d[0] == VXLMPR_DTYPE_SB4;
}
// A kernel without the first operand's kind among its axes reads a tile of rows from that
// operand: never a one-row constant (the operator spreads a constant there over the tile's rows
// first; a one-row constant has no kernel).
bool col1(const F &f) {
  return f.k[0] == 0;
}
bool fixed_col1(const F &f) {
  return fixed_width(f) && col1(f);
}
bool sb8_col1(const F &f) {
  return sb8_1(f) && col1(f);
}
bool sb4_col1(const F &f) {
  return sb4_1(f) && col1(f);
}
bool var_col1(const F &f) {
  return f.var1 && col1(f);
}
bool pvar_col1(const F &f) {
  return pvar1(f) && col1(f);
}
bool const1(const F &f) {
  return f.k[0] != 0;
}
// STR_TO_DATE walks a tile of strings and reads its format once: a string column and a
// constant format, nothing else (so do the casts of strings, their second operand the date
// context).
bool var_col1_const2(const F &f) {
  return var_col1(f) && f.k[1] != 0;
}
// The date kernels read some operands once per call, at row 0: the week mode, the cur_ts of a
// TIME's extraction, the date context (the unit or precision, and cur_ts). A column there would
// give every row of a tile its first row's value: it has no kernel and is refused.
bool const2(const F &f) {
  return f.k[1] != 0;
}
bool const3(const F &f) {
  return f.k[2] != 0;
}
bool col1_const2(const F &f) {
  return col1(f) && const2(f);
}
bool sb8_col1_const2(const F &f) {
  return sb8_col1(f) && const2(f);
}
bool three_args(const F &f) {
  return f.nargs == 3;
}
// A dictionary CASE copies records of the result's layout from THEN and ELSE: an operand of
// another layout would be read past its end (or misread).
bool dict_out_other_operands(const F &f) {
  return dict_out(f) && (f.d[1] != f.d[3] || f.d[2] != f.d[3]);
}
// FIND_IN_SET writes an SB8 a row; SUBSTR and RIGHT write lengths of their string's width.
bool sb8_out(const F &f) {
  return f.d[3] == VXLMPR_DTYPE_SB8;
}
bool width1_out(const F &f) {
  return f.d[3] == f.d[0];
}
bool three_args_width1_out(const F &f) {
  return three_args(f) && width1_out(f);
}

constexpr vxlmqxop_expr_2_axis D1 = VXLMQXOP_AX_D1, D2 = VXLMQXOP_AX_D2, D3 = VXLMQXOP_AX_D3,
                               DOUT = VXLMQXOP_AX_DOUT, CL = VXLMQXOP_AX_CLAUSE,
                               H1 = VXLMQXOP_AX_H1, H2 = VXLMQXOP_AX_H2, H3 = VXLMQXOP_AX_H3,
                               H12 = VXLMQXOP_AX_H1_OR_H2, K1 = VXLMQXOP_AX_K1, K2 = VXLMQXOP_AX_K2,
                               K3 = VXLMQXOP_AX_K3, K12 = VXLMQXOP_AX_K1_AND_K2,
                               C1 = VXLMQXOP_AX_C1, C2 = VXLMQXOP_AX_C2, C3 = VXLMQXOP_AX_C3,
                               ZERO = VXLMQXOP_AX_ZERO, ONE = VXLMQXOP_AX_ONE;
// A fixed operand kind as an axis value: VXLMPR_OPN_TYPE_CONST is 0, VXLMPR_OPN_TYPE_COL 1.
constexpr vxlmqxop_expr_2_axis CONST = ZERO, COL = ONE;
static_assert(VXLMPR_OPN_TYPE_CONST == 0 && VXLMPR_OPN_TYPE_COL == 1);

template <class... Ax>
constexpr vxlmqxop_expr_2_lookup_t Row(vxlmqxop_expr_2_pr_type_t kind, bool (*when)(const F &),
                                       vxlmpr_family_id fid, Ax... axes) {
  static_assert(sizeof...(Ax) <= VXLMQXOP_EXPR_2_MAX_AXES);
  return {kind, when, fid, static_cast<ub1>(sizeof...(Ax)), {axes...}};
}

#define K(kind) VXLMQXOP_EXPR_2_PR_TYPE_##kind
#define FAM(name) VXLMPR_FID_##name

}  // namespace

const vxlmqxop_expr_2_lookup_t vxlmqxop_expr_2_lookups[] = {
    // A constant operand comes spread over the tile's rows.
    Row(K(ISNULL), var1, FAM(isnull_vlen), D1, H1),
    Row(K(ISNULL), nullptr, FAM(isnull), D1),
    Row(K(NOTNULL), var1, FAM(isnotnull_vlen), D1, H1),
    Row(K(NOTNULL), nullptr, FAM(isnotnull), D1),
    // Comparisons: with a tolerance (a third operand), padded strings, wide decimals,
    // variable-length strings, then fixed-width values.
    Row(K(BPRED_COL_COL), tolerance, FAM(bvflt_fixed_double), D1, D2, CL, COL),
    Row(K(BPRED_COL_COL), pvar1, FAM(bvflt_pvar), D1, D2, CL, COL),
    Row(K(BPRED_COL_COL), complex12, FAM(complex_dsb_bvflt_col_col), D1, D2, CL),
    Row(K(BPRED_COL_COL), var1, FAM(bvflt_col_col_vlen), D1, D2, CL, H1, H2),
    Row(K(BPRED_COL_COL), nullptr, FAM(bvflt_col_col), D1, D2, CL),
    Row(K(BPRED_COL_CONST), tolerance, FAM(bvflt_fixed_double), D1, D2, CL, CONST),
    Row(K(BPRED_COL_CONST), pvar1, FAM(bvflt_pvar), D1, D2, CL, CONST),
    Row(K(BPRED_COL_CONST), complex1, FAM(complex_dsb_bvflt), D1, CL),
    Row(K(BPRED_COL_CONST), all_var, FAM(bvflt_vlen), D1, CL, H1, H2),
    Row(K(BPRED_COL_CONST), nullptr, FAM(bvflt), D1, CL, H12),
    Row(K(BPRED_CONST_CONST), nullptr, FAM(bvflt_const_const), D1, CL, H12),
    // Arithmetic and the two-operand string functions; the operand kinds follow the node kind.
    Row(K(BEXPR_COL_COL), complex_divmod, FAM(complex_dsb_expr_divide), D1, D2, DOUT, CL, COL, COL),
    Row(K(BEXPR_COL_COL), complex_any, FAM(complex_dsb_expr), D1, D2, DOUT, CL, COL, COL),
    Row(K(BEXPR_COL_COL), fixed_width, FAM(bexpr_col_col), D1, D2, DOUT, CL),
    Row(K(BEXPR_COL_COL), greatest_least, FAM(vlen_greatest_least), D1, D2, DOUT, CL, K1, K2, H1,
        H2),
    Row(K(BEXPR_COL_COL), strcmp_op, FAM(vlen_strcmp), D1, D2, DOUT, CL, K1, K2, H1, H2),
    Row(K(BEXPR_COL_CONST), complex_divmod, FAM(complex_dsb_expr_divide), D1, D2, DOUT, CL, COL,
        CONST),
    Row(K(BEXPR_COL_CONST), complex_any, FAM(complex_dsb_expr), D1, D2, DOUT, CL, COL, CONST),
    Row(K(BEXPR_COL_CONST), fixed_width, FAM(bexpr_col_const), D1, D2, DOUT, CL),
    Row(K(BEXPR_COL_CONST), greatest_least, FAM(vlen_greatest_least), D1, D2, DOUT, CL, K1, K2, H1,
        H2),
    Row(K(BEXPR_COL_CONST), strcmp_op, FAM(vlen_strcmp), D1, D2, DOUT, CL, K1, K2, H1, H2),
    Row(K(BEXPR_CONST_COL), complex_divmod, FAM(complex_dsb_expr_divide), D1, D2, DOUT, CL, CONST,
        COL),
    Row(K(BEXPR_CONST_COL), complex_any, FAM(complex_dsb_expr), D1, D2, DOUT, CL, CONST, COL),
    Row(K(BEXPR_CONST_COL), fixed_width, FAM(bexpr_const_col), D1, D2, DOUT, CL),
    Row(K(BEXPR_CONST_COL), greatest_least, FAM(vlen_greatest_least), D1, D2, DOUT, CL, K1, K2, H1,
        H2),
    Row(K(BEXPR_CONST_COL), strcmp_op, FAM(vlen_strcmp), D1, D2, DOUT, CL, K1, K2, H1, H2),
    Row(K(BEXPR_COL_COL_BINARY), nullptr, FAM(bexpr), D1, CL, H1, H2),
    // Every CASE kernel reads its condition as a tile of bits: a constant condition comes spread
    // over the tile's rows, a one-row one has no kernel.
    Row(K(CASE), const1, FAM(case)),
    Row(K(CASE), complex_out, FAM(complex_dsb_case), D2, D3, DOUT, CL, C2, C3),
    Row(K(CASE), dict_out_other_operands, FAM(case_dict)),
    Row(K(CASE), dict_out, FAM(case_dict), DOUT, CL, C2, C3),
    Row(K(CASE), varlen_out, FAM(case_vlen), DOUT, D2, D3, CL, C2, C3, H2, H3),
    Row(K(CASE), pvar_out, FAM(case_pvar), DOUT, D2, D3, CL, C2, C3),
    Row(K(CASE), nullptr, FAM(case), D2, D3, DOUT, CL, C2, C3),
    // Dates and times: the extractions read DATETIME as SB8 and DATE as SB4 only; a date kernel
    // without the first operand's kind among its axes reads a column there, and every one takes
    // the operands it reads once per call as constants.
    Row(K(EXTRACT), sb8_col1, FAM(bexpr_extract), DOUT, CL),
    Row(K(EXTRACT), sb4_col1, FAM(bexpr_extract_nt), DOUT, CL),
    Row(K(EXTRACT), nullptr, FAM(bexpr_extract)),
    Row(K(TIME_EXTRACT), sb8_col1_const2, FAM(bexpr_time_extract), DOUT, D2, CL, H1),
    Row(K(TIME_EXTRACT), nullptr, FAM(bexpr_time_extract)),
    Row(K(EXTRACT_WEEK), col1_const2, FAM(bexpr_extract_week), D1, D2, DOUT, CL),
    Row(K(EXTRACT_WEEK), nullptr, FAM(bexpr_extract_week)),
    Row(K(DATEADD), const3, FAM(bexpr_dateadd), D1, D2, D3, DOUT, CL, C1, C2),
    Row(K(DATEADD), nullptr, FAM(bexpr_dateadd)),
    Row(K(DATEADD_TIME), const3, FAM(bexpr_dateadd_time), D1, D2, D3, DOUT, CL, C1, C2),
    Row(K(DATEADD_TIME), nullptr, FAM(bexpr_dateadd_time)),
    Row(K(TIMESTAMPDIFF_DATETIME), const3, FAM(bexpr_dateadd_datetime_time), D1, D2, D3, DOUT, CL,
        C1, C2),
    Row(K(TIMESTAMPDIFF_DATETIME), nullptr, FAM(bexpr_dateadd_datetime_time)),
    Row(K(TIMESTAMPDIFF_TIME), const3, FAM(bexpr_dateadd_time_datetime), D1, D2, D3, DOUT, CL, C1,
        C2),
    Row(K(TIMESTAMPDIFF_TIME), nullptr, FAM(bexpr_dateadd_time_datetime)),
    Row(K(CAST_STR_DATE), var_col1, FAM(vlen_cast_to_date), D1, DOUT, H1),
    Row(K(CAST_STR_DATE), nullptr, FAM(vlen_cast_to_date)),
    Row(K(CAST_DATETIME), var_col1_const2, FAM(vlen_cast_to_datetime), D1, DOUT, D2, CL, H1),
    Row(K(CAST_DATETIME), col1_const2, FAM(bexpr_cast_as_time_datetime), DOUT, D1, D2, CL, H1),
    Row(K(CAST_DATETIME), nullptr, FAM(bexpr_cast_as_time_datetime)),
    Row(K(CAST_AS_TIME), var_col1_const2, FAM(vlen_cast_to_datetime), D1, DOUT, D2, CL, H1),
    Row(K(CAST_AS_TIME), col1_const2, FAM(bexpr_cast_as_time_datetime), DOUT, D1, D2, CL, H1),
    Row(K(CAST_AS_TIME), nullptr, FAM(bexpr_cast_as_time_datetime)),
    Row(K(CAST_TIME_AS_TIME), col1_const2, FAM(bexpr_cast_time_as_time), DOUT, D1, D2, CL, H1),
    Row(K(CAST_TIME_AS_TIME), nullptr, FAM(bexpr_cast_time_as_time)),
    Row(K(CAST_TIME_AS_DATETIME), col1_const2, FAM(bexpr_cast_time_as_time), DOUT, D1, D2, CL, H1),
    Row(K(CAST_TIME_AS_DATETIME), nullptr, FAM(bexpr_cast_time_as_time)),
    Row(K(STR_TO_DATE), var_col1_const2, FAM(bexpr_str_to_datetime), DOUT, D1, D2, H1),
    Row(K(STR_TO_DATE), nullptr, FAM(bexpr_str_to_datetime)),
    Row(K(DATE_FMT), const3, FAM(bexpr_date_format), D1, D2, D3, DOUT, CL, K1, K2, H1, H2),
    Row(K(DATE_FMT), nullptr, FAM(bexpr_date_format)),
    Row(K(TIME_FMT), const3, FAM(bexpr_date_format), D1, D2, D3, DOUT, CL, K1, K2, H1, H2),
    Row(K(TIME_FMT), nullptr, FAM(bexpr_date_format)),
    // Numbers.
    // ABS, CEIL and FLOOR of a wide decimal work on its limbs; every other function of one
    // reads its value in DOUBLE.
    Row(K(UNARY_MATH), complex1, FAM(complex_dsb_unary_math), D1, DOUT, CL),
    Row(K(UNARY_MATH), nullptr, FAM(unary_math), D1, DOUT, CL, H1),
    Row(K(ROUND), nullptr, FAM(binary_math_round), D1, DOUT, K12),
    Row(K(TR), nullptr, FAM(binary_math_truncate), D1, DOUT),
    // The constant kernel spreads a one-row constant: its operand must be one.
    Row(K(MKCOL), const1, FAM(mkcol), DOUT),
    Row(K(MKCOL), nullptr, FAM(mkcol)),
    Row(K(BV_TO_INT), col1, FAM(cast_bv_to_int), DOUT),
    Row(K(BV_TO_INT), nullptr, FAM(cast_bv_to_int)),
    Row(K(DECIMAL_TO_FLOAT), fixed_col1, FAM(decimal_to_float), D1, DOUT),
    Row(K(DECIMAL_TO_FLOAT), fixed_width, FAM(decimal_to_float)),
    Row(K(DECIMAL_TO_FLOAT), col1, FAM(vlen_cast_to_double), D1, DOUT, H1),
    Row(K(DECIMAL_TO_FLOAT), nullptr, FAM(vlen_cast_to_double)),
    // The precision and scale are one-row constants by design; the value is a column.
    Row(K(CAST_AS_DECIMAL), col1, FAM(cast_as_decimal), D1, D2, D3, DOUT),
    Row(K(CAST_AS_DECIMAL), nullptr, FAM(cast_as_decimal)),
    // Strings.
    // TRIM, LOWER/UPPER and CONVERT read their argument as a column: a constant there comes
    // spread over the tile's rows, a one-row one has no kernel.
    Row(K(TRIM), col1, FAM(trim), D1, DOUT, CL, H1),
    Row(K(TRIM), nullptr, FAM(trim)),
    Row(K(LTRIM), col1, FAM(trim), D1, DOUT, CL, H1),
    Row(K(LTRIM), nullptr, FAM(trim)),
    Row(K(RTRIM), col1, FAM(trim), D1, DOUT, CL, H1),
    Row(K(RTRIM), nullptr, FAM(trim)),
    Row(K(FIND_IN_SET), sb8_out, FAM(find_in_set), D1, D2, CL, K1, K2, H1, H2),
    Row(K(FIND_IN_SET), nullptr, FAM(find_in_set)),
    Row(K(LOWER), col1, FAM(lower_upper), D1, DOUT, CL, H1),
    Row(K(LOWER), nullptr, FAM(lower_upper)),
    Row(K(UPPER), col1, FAM(lower_upper), D1, DOUT, CL, H1),
    Row(K(UPPER), nullptr, FAM(lower_upper)),
    Row(K(RIGHT), width1_out, FAM(right), D1, D2, K1, K2),
    Row(K(RIGHT), nullptr, FAM(right)),
    Row(K(CONCAT), nullptr, FAM(concat_vlen), D1, D2, DOUT, CL, K1, K2, H1, H2),
    Row(K(CONCAT_WS), nullptr, FAM(concat_ws_vlen), D1, D2, D3, DOUT, K1, K2, K3),
    Row(K(LENGTH), nullptr, FAM(length_vlen), D1, DOUT, K1, H1),
    Row(K(CHAR_LENGTH), nullptr, FAM(char_length_vlen), D1, DOUT, K1, H1),
    Row(K(INSTR), nullptr, FAM(instr_vlen), D1, D2, DOUT, K1, K2, H1, H2),
    Row(K(RPAD), nullptr, FAM(pad_vlen), D1, D2, D3, DOUT, CL, K1, K3, H1, H2, H3),
    Row(K(LPAD), nullptr, FAM(pad_vlen), D1, D2, D3, DOUT, CL, K1, K3, H1, H2, H3),
    Row(K(CAST_VARCHAR), nullptr, FAM(cast_as_varchar), D1, D2, DOUT, K1, H1),
    Row(K(DECOMPRESS), col1, FAM(decompress_vlen), D1, DOUT, H1),
    Row(K(DECOMPRESS), nullptr, FAM(decompress_vlen)),
    Row(K(COMPRESS), col1, FAM(compress_vlen), D1, DOUT, H1),
    Row(K(COMPRESS), nullptr, FAM(compress_vlen)),
    Row(K(CONVERT), pvar_col1, FAM(convert_pvar), D1, DOUT, CL, H1),
    Row(K(CONVERT), pvar1, FAM(convert_pvar)),
    Row(K(CONVERT), col1, FAM(convert_vlen), D1, DOUT, CL, H1),
    Row(K(CONVERT), nullptr, FAM(convert_vlen)),
    // SUBSTR without a length reads its position's type for the length and flags no length.
    Row(K(STRING_SUBSTR), three_args_width1_out, FAM(substr), D1, D2, D3, K1, K2, K3, ONE),
    Row(K(STRING_SUBSTR), width1_out, FAM(substr), D1, D2, D2, K1, K2, ZERO, ZERO),
    Row(K(STRING_SUBSTR), nullptr, FAM(substr)),
    Row(K(LIKE), nullptr, FAM(like_vlen), D1, D2, CL, K1, K2),
    Row(K(NOT_LIKE), nullptr, FAM(like_vlen), D1, D2, CL, K1, K2),
};
const ub4 vxlmqxop_expr_2_n_lookups =
    sizeof(vxlmqxop_expr_2_lookups) / sizeof(vxlmqxop_expr_2_lookups[0]);

const vxlmqxop_expr_2_lookup_t *vxlmqxop_expr_2_lookup_row(vxlmqxop_expr_2_pr_type_t kind,
                                                           const vxlmqxop_expr_2_facts_t &f) {
  for (const vxlmqxop_expr_2_lookup_t &r : vxlmqxop_expr_2_lookups)
    if (r.kind == kind && (r.when == nullptr || r.when(f))) return &r;
  return nullptr;
}

ub4 vxlmqxop_expr_2_axis_values(const vxlmqxop_expr_2_lookup_t *row,
                                const vxlmqxop_expr_2_facts_t &f,
                                ub4 values[VXLMQXOP_EXPR_2_MAX_AXES]) {
  for (ub4 i = 0; i < row->naxes; i++) {
    ub4 v = 0;
    switch (row->axes[i]) {
      case VXLMQXOP_AX_D1:
        v = f.d[0];
        break;
      case VXLMQXOP_AX_D2:
        v = f.d[1];
        break;
      case VXLMQXOP_AX_D3:
        v = f.d[2];
        break;
      case VXLMQXOP_AX_DOUT:
        v = f.d[3];
        break;
      case VXLMQXOP_AX_CLAUSE:
        v = f.clause;
        break;
      case VXLMQXOP_AX_H1:
        v = f.h[0];
        break;
      case VXLMQXOP_AX_H2:
        v = f.h[1];
        break;
      case VXLMQXOP_AX_H3:
        v = f.h[2];
        break;
      case VXLMQXOP_AX_H1_OR_H2:
        v = f.h[0] != 0 || f.h[1] != 0 ? 1 : 0;
        break;
      case VXLMQXOP_AX_K1:
        v = f.k[0];
        break;
      case VXLMQXOP_AX_K2:
        v = f.k[1];
        break;
      case VXLMQXOP_AX_K3:
        v = f.k[2];
        break;
      case VXLMQXOP_AX_K1_AND_K2:
        v = f.k[0] != 0 && f.k[1] != 0 ? 1 : 0;
        break;
      case VXLMQXOP_AX_C1:
        v = f.c[0];
        break;
      case VXLMQXOP_AX_C2:
        v = f.c[1];
        break;
      case VXLMQXOP_AX_C3:
        v = f.c[2];
        break;
      case VXLMQXOP_AX_ZERO:
        v = 0;
        break;
      case VXLMQXOP_AX_ONE:
        v = 1;
        break;
    }
    values[i] = v;
  }
  return row->naxes;
}

vxlmpr_any_fp vxlmqxop_expr_2_find_kernel(const vxlmpr_ctx_t *ctx, vxlmpr_family_id fid,
                                          const ub4 *values, ub4 n) {
  const vxlmpr_any_fp fp = vxlmpr_family_find(ctx, fid, values, n);
  if (fp == nullptr ||
      !vxlglog_get_target_by_severity_component(VXLGLOG_QEXEC_COMP, VXLGLOG_DEBUG_LEVEL))
    return fp;
  // Eleven characters a value at most (",4294967295").
  char text[12 * VXLMQXOP_EXPR_2_MAX_AXES + 1] = "-";
  ub4 used = 0;
  for (ub4 i = 0; i < n && used + 12 <= sizeof text; i++)
    used += static_cast<ub4>(
        snprintf(text + used, sizeof text - used, i == 0 ? "%u" : ",%u", values[i]));
  const char *name = vxlmpr_families[fid].name_vxlmpr_family_entry;
  static constexpr char kPrefix[] = "vxlmpr_";
  if (strncmp(name, kPrefix, sizeof kPrefix - 1) == 0) name += sizeof kPrefix - 1;
  vxlglog_log_internal(VXLGLOG_DEBUG_LEVEL, VXLGLOG_QEXEC_COMP, "[DEBUG_EXPR] kernel %s %s", name,
                       text);
  return fp;
}

vxlmpr_any_fp vxlmqxop_expr_2_lookup_kernel(const vxlmpr_ctx_t *ctx,
                                            const vxlmqxop_expr_2_lookup_t *row,
                                            const vxlmqxop_expr_2_facts_t &f) {
  if (ctx == nullptr || row == nullptr || row->naxes == 0) return nullptr;
  ub4 values[VXLMQXOP_EXPR_2_MAX_AXES];
  const ub4 n = vxlmqxop_expr_2_axis_values(row, f, values);
  return vxlmqxop_expr_2_find_kernel(ctx, row->fid, values, n);
}

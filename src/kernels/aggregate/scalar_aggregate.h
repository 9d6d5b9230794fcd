// Aggregation without grouping keys: the start values of every aggregate and the kernels that
// fold one input tile into an aggregate held in row 0 of its own column.
//
//   - vxlmpr_ftag_ag_init (660): the start value of MN, MX, SM, CO or COSTR and its NULL mark;
//   - vxlmpr_ftag_ag_cnt (160): COUNT of an argument and of all rows;
//   - vxlmpr_ftag_ag_min_max (3,364): MIN and MAX over integers, FLOAT, DOUBLE, decimals,
//     dictionary codes and padded strings;
//   - vxlmpr_ftag_ag_sum (288): SUM with overflow detection;
//   - vxlmpr_ftag_ag_vlen_min_max (64): MIN and MAX of variable-length strings;
//   - vxlmpr_ftag_ag_mkcol (200): the single value of a constant (or of a column's row 0).
//
// The aggregate column (ag_col): row 0's value at data_vxlmqx_col; for a variable-length
// aggregate its length in element 0 of la_vxlmqx_col (all ones: no value); its NULL bit is bit
// 0 of the byte just below nullbitvec_vxlmqx_col (start index 0), meaningful only while
// has_nulls_vxlmqx_col is set. Folding kernels fold into the value already there and never
// re-initialise it; they write no NULL bit on an aggregate column without NULLs.
//
// The input column (in_col): rows 0 .. nrows - 1 at data_vxlmqx_col. A fixed-width row is NULL
// when has_nulls_vxlmqx_col is set and its NULL bit (start index + row, in 32 bits) is 1; a
// variable-length row when its length is all ones (never a real length, whatever the flag). A
// SUM, MIN, MAX or COUNT of a constant reads nrows rows: the caller hands in a column that
// repeats the constant for the tile's rows.
//
// Start values: integers 0 for SM, CO and COSTR, MIN at the type's largest value, MAX at its
// smallest; FLOAT and DOUBLE MIN at +infinity and MAX at -infinity, so that an input of
// infinities ends at its own value (a NaN never replaces an aggregate, so an input whose only
// non-NULL values are NaN keeps the start value); decimals at every limb 999999999 (MN),
// -999999999 (MX) or 0 (SM, CO; COSTR writes nothing); a dictionary MN code all ones and MX
// code 0 (the subcode is never written; SM, CO, COSTR write nothing); a variable-length
// aggregate the first n bytes of its data all ones (MN) or 0; a padded slot its length all
// ones. NULL mark, for nullable aggregates whose column has NULLs: the NULL bit, or for a
// variable-length aggregate started with is_varlen TRUE its length all ones. A count (CO and
// COSTR) is never NULL: no mark.
//
// MIN and MAX: a row replaces the aggregate only when strictly smaller (MIN) or greater (MAX),
// so among equal values the first stays and a NaN never replaces. Two numeric types compare in
// the first of: DOUBLE, FLOAT, unsigned 64, signed 64, unsigned 32, signed 32 that either type
// is (a signed value meeting an unsigned comparison type is sign-extended and read unsigned).
// A dictionary code without subcode into an integer aggregate at least as wide is the code's
// unsigned integer. A winning row is stored converted to the aggregate's type. A padded slot whose
// length does not fit its slot counts as NULL. A nullable kernel clears the aggregate's NULL bit
// once a non-NULL row took part.
//
// SUM: integer aggregates wrap and report OUT_OF_RANGE on overflow unless the aggregate is NULL
// at that moment; FLOAT and DOUBLE report every non-finite sum; decimals report a sum beyond 36
// (DSB16) or 72 (DSB32) digits, with 10^36 or 10^72 taken off its magnitude. NULL rows add
// nothing; the input is never written.
//
// Floating values stored into integers (MIN/MAX stores, SUM terms, MKCOL) truncate toward zero
// through a 32-bit (UB1, UB2, SB1, SB2, SB4) or 64-bit (UB4, SB8) signed intermediate; NaN and
// values outside it give 0x80000000 or 0x8000000000000000; UB8 takes values from 2^63 below
// 2^64 too, and gives 0 from 2^64 up.
//
// Status: OK, or OUT_OF_RANGE from SUM. Cells that no valid plan holds (MIN/MAX and SUM pairs
// of unrelated types, variable-length pairs of unequal widths) return ERROR and touch nothing;
// so do the padded and variable-length kernels when the collation is unknown. Start-value
// cells that have nothing to write return OK.
//
// Lookups return NULL for a value that is in no axis list (or a table not built); callers
// refuse the plan and never call through it. Kernels never allocate, take no locks and touch
// only the two columns given.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// (aggregate column).
typedef ub1 (*vxlmpr_ftag_ag_init_fp)(void *ag_col);
// (input column, aggregate column, rows).
typedef ub1 (*vxlmpr_ftag_ag_cnt_fp)(void *in_col, void *ag_col, ub4 nrows);
typedef ub1 (*vxlmpr_ftag_ag_min_max_fp)(void *in_col, void *ag_col, ub4 nrows);
typedef ub1 (*vxlmpr_ftag_ag_sum_fp)(void *in_col, void *ag_col, ub4 nrows);
typedef ub1 (*vxlmpr_ftag_ag_vlen_min_max_fp)(void *in_col, void *ag_col, ub4 nrows);
typedef ub1 (*vxlmpr_ftag_ag_mkcol_fp)(void *in_col, void *ag_col, ub4 nrows);

struct vxlmpr_ftag_ag_init_ctx {
  vxlmpr_dtype *dtype_vxlmpr_ftag_ag_init_ctx;
  vxloqc_opt_type *agg_type_vxlmpr_ftag_ag_init_ctx;
  ub4 *nullable_vxlmpr_ftag_ag_init_ctx;
  ub4 *is_varlen_vxlmpr_ftag_ag_init_ctx;
  vxlmpr_ftag_ag_init_fp *fp_vxlmpr_ftag_ag_init_ctx;
};
struct vxlmpr_ftag_ag_cnt_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_ftag_ag_cnt_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_ftag_ag_cnt_ctx;
  ub4 *nullable_vxlmpr_ftag_ag_cnt_ctx;
  ub4 *is_varlen_vxlmpr_ftag_ag_cnt_ctx;
  vxlmpr_ftag_ag_cnt_fp *fp_vxlmpr_ftag_ag_cnt_ctx;
};
struct vxlmpr_ftag_ag_min_max_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_ftag_ag_min_max_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_ftag_ag_min_max_ctx;
  vxloqc_opt_type *comp_vxlmpr_ftag_ag_min_max_ctx;
  ub4 *nullable_vxlmpr_ftag_ag_min_max_ctx;
  vxlmpr_ftag_ag_min_max_fp *fp_vxlmpr_ftag_ag_min_max_ctx;
};
struct vxlmpr_ftag_ag_sum_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_ftag_ag_sum_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_ftag_ag_sum_ctx;
  ub4 *nullable_vxlmpr_ftag_ag_sum_ctx;
  vxlmpr_ftag_ag_sum_fp *fp_vxlmpr_ftag_ag_sum_ctx;
};
struct vxlmpr_ftag_ag_vlen_min_max_ctx {
  vxlmpr_dtype *latype1_vxlmpr_ftag_ag_vlen_min_max_ctx;
  vxlmpr_dtype *latype2_vxlmpr_ftag_ag_vlen_min_max_ctx;
  vxloqc_opt_type *clause_vxlmpr_ftag_ag_vlen_min_max_ctx;
  ub4 *has_nulls_vxlmpr_ftag_ag_vlen_min_max_ctx;
  vxlmpr_ftag_ag_vlen_min_max_fp *fp_vxlmpr_ftag_ag_vlen_min_max_ctx;
};
struct vxlmpr_ftag_ag_mkcol_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_ftag_ag_mkcol_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_ftag_ag_mkcol_ctx;
  ub4 *nullable_vxlmpr_ftag_ag_mkcol_ctx;
  vxlmpr_ftag_ag_mkcol_fp *fp_vxlmpr_ftag_ag_mkcol_ctx;
};

// dtype UB1 .. SB8, FLOAT, DOUBLE, DSB16, DSB32, DICT_1_0 .. DICT_8_4, VLEN_LATYPE_UB1 .. _UB8,
// PVCHAR_LTYPE_UB1 .. _UB8; agg_type MN, MX, SM, CO, COSTR; nullable, is_varlen 0 or 1.
vxlmpr_ftag_ag_init_fp vxlmpr_ftag_ag_init_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                  vxloqc_opt_type agg_type, ub4 nullable,
                                                  ub4 is_varlen);
// dtype1 VLEN_LATYPE_UB1 .. _UB8 (the input's length type; UB1 for a fixed-width input);
// dtype2 UB1 .. SB8, FLOAT, DOUBLE (the count's type).
vxlmpr_ftag_ag_cnt_fp vxlmpr_ftag_ag_cnt_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                vxlmpr_dtype dtype2, ub4 nullable, ub4 is_varlen);
// dtype1, dtype2: UB1 .. SB8, FLOAT, DOUBLE, DSB16, DSB32, DICT_1_0 .. DICT_8_4,
// PVCHAR_LTYPE_UB1 .. _UB8; comp MN or MX.
vxlmpr_ftag_ag_min_max_fp vxlmpr_ftag_ag_min_max_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype dtype1, vxlmpr_dtype dtype2,
                                                        vxloqc_opt_type comp, ub4 nullable);
// Whether MIN or MAX of unsigned integer rows of dtype1 kept in a signed integer aggregate of
// dtype2 compares the two as unsigned bit patterns (UB8 rows into any signed type, UB4 rows
// into SB1, SB2 or SB4; the scalar and the group-by kernels alike). The aggregate's start
// value, its signed type's extreme, then orders among the rows otherwise than the values do:
// MAX of UB8 rows into SB8 starts at a bit pattern above every row below 2^63 and keeps it, so
// such a pair gives no SQL answer even for rows the aggregate can hold.
bool vxlmpr_min_max_mixes_signedness(vxlmpr_dtype dtype1, vxlmpr_dtype dtype2);
// Why an operator refuses such a pair, in the words of its ERROR line.
inline constexpr char vxlmpr_min_max_mixes_signedness_why[] =
    "a minimum or maximum of unsigned integers into a signed result compares bit patterns, not "
    "values";
// dtype1, dtype2: UB1 .. SB8, FLOAT, DOUBLE, DSB16, DSB32.
vxlmpr_ftag_ag_sum_fp vxlmpr_ftag_ag_sum_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                vxlmpr_dtype dtype2, ub4 nullable);
// latype1, latype2: VLEN_LATYPE_UB1 .. _UB8; clause MN or MX.
vxlmpr_ftag_ag_vlen_min_max_fp vxlmpr_ftag_ag_vlen_min_max_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  vxlmpr_dtype latype1,
                                                                  vxlmpr_dtype latype2,
                                                                  vxloqc_opt_type clause,
                                                                  ub4 has_nulls);
// dtype1, dtype2: UB1 .. SB8, FLOAT, DOUBLE.
vxlmpr_ftag_ag_mkcol_fp vxlmpr_ftag_ag_mkcol_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                    vxlmpr_dtype dtype2, ub4 nullable);

// Date and time kernels that take dates apart and convert them, one value per row through the
// date library of the value types (types/packed_dates.h, types/date_arith.h,
// types/date_format.h), which does all calendar work:
//
//   - vxlmpr_bexpr_extract_nt (DATE, SB4) and vxlmpr_bexpr_extract (DATETIME, SB8): EXYR, EXMO,
//     EXDY, EXHR, EXMIN, EXSEC, EXUSEC, EXDATE and TO_DAYS into an integer of 1 to 8 bytes. The
//     getter's result is stored as an integer assignment stores it: its own type decides sign or
//     zero extension, a narrower output keeps the low bytes. NULL bits are not touched (the
//     operator's NULL kernel writes them); a NULL row (-1) is computed like any other.
//   - vxlmpr_bexpr_time_extract (TIME, SB8; operand 2 the UB8 cur_ts): EXHR, EXMIN, EXSEC,
//     EXUSEC of the absolute value, EXDATE and TO_DAYS of the date the TIME falls on when added
//     to cur_ts's date, and EXYR, EXMO and EXDY of that same date (appended to the clause
//     axis, after the six operations of the TIME extraction's own table). Nullable
//     instances store 0 for a NULL row and copy the input's NULL bits to the output; an input
//     without a NULL vector leaves the output's bits as the operator's NULL kernel wrote them.
//   - vxlmpr_bexpr_extract_week: WEEK (mode's low 32 bits) and WEEKDAY of DATE or DATETIME;
//     the DATETIME 0000-00-00 takes the current local date.
//   - vxlmpr_bexpr_cast_as_time_datetime (DATE, DATETIME) and vxlmpr_bexpr_cast_time_as_time
//     (TIME): CAST AS TIME and AS DATETIME, precision and rounding from the date context operand
//     (kernels/date/date_context.h). Nullable instances convert a NULL row from zero and copy the
//     input's NULL bits.
//   - vxlmpr_vlen_cast_to_datetime (AS TIME, AS DATETIME) and vxlmpr_vlen_cast_to_date: strings
//     parsed under the column's character set; a NULL string (all-ones length, whatever the
//     column says about NULLs) stores 0 and a text that does not convert stores -1, both NULL.
//   - vxlmpr_bexpr_str_to_datetime: STR_TO_DATE of a string column by a one-row constant
//     format into DATE, DATETIME or TIME (the result header's date type), as the casts of
//     strings store and mark rows; a NULL format makes every row NULL.
//   - vxlmpr_bexpr_date_format: DATE_FORMAT and TIME_FORMAT of DATE, DATETIME or TIME values
//     (column or constant) by a format (column or constant) into a variable-length string
//     (kernels/date/date_format_kernels.cc says how rows, NULLs and over-long texts are handled).
//
// NULL bits are read only where the column has a NULL vector (has_nulls_vxlmqx_col) and written
// only where the result has one, at start index + row. A row that must be NULL in a result
// without a NULL vector keeps its stored value and makes the call return
// VXLMPR_DTYPE_RET_OUT_OF_RANGE. A conversion that yields the packed NULL value -1 makes its row
// NULL the same way. A TIME or DATETIME cast into a 4-byte result cannot hold the packed value:
// those entries return VXLMPR_DTYPE_RET_ERROR and write nothing, as does a string cast whose
// column has no character set or no length array.
//
// Kernels keep no state and allocate nothing; tables are built at boot and read-only after.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

#define VXLMPR_DATE_KERNEL_TYPE(name)                                                           \
  typedef ub1 (*vxlmpr_##name##_fp)(vxlmqx_col_t * in1, vxlmqx_col_t * in2, vxlmqx_col_t * in3, \
                                    vxlmqx_col_t * out, ub4 nrows);
VXLMPR_DATE_KERNEL_TYPE(bexpr_extract_nt)
VXLMPR_DATE_KERNEL_TYPE(bexpr_extract)
VXLMPR_DATE_KERNEL_TYPE(bexpr_time_extract)
VXLMPR_DATE_KERNEL_TYPE(bexpr_extract_week)
VXLMPR_DATE_KERNEL_TYPE(bexpr_cast_as_time_datetime)
VXLMPR_DATE_KERNEL_TYPE(bexpr_cast_time_as_time)
VXLMPR_DATE_KERNEL_TYPE(vlen_cast_to_datetime)
VXLMPR_DATE_KERNEL_TYPE(vlen_cast_to_date)
VXLMPR_DATE_KERNEL_TYPE(bexpr_str_to_datetime)
VXLMPR_DATE_KERNEL_TYPE(bexpr_date_format)
#undef VXLMPR_DATE_KERNEL_TYPE

// Result types UB1 .. SB8; operations EXYR, EXMO, EXDY, EXHR, EXMIN, EXSEC, EXUSEC, EXDATE,
// TO_DAYS (EXDATE before TO_DAYS); 72 entries each.
struct vxlmpr_bexpr_extract_nt_ctx {
  vxlmpr_dtype *dtype_vxlmpr_bexpr_extract_nt_ctx;
  ub4 *clause_vxlmpr_bexpr_extract_nt_ctx;
  vxlmpr_bexpr_extract_nt_fp *fp_vxlmpr_bexpr_extract_nt_ctx;
};
struct vxlmpr_bexpr_extract_ctx {
  vxlmpr_dtype *dtype_vxlmpr_bexpr_extract_ctx;
  ub4 *clause_vxlmpr_bexpr_extract_ctx;
  vxlmpr_bexpr_extract_fp *fp_vxlmpr_bexpr_extract_ctx;
};
// Result types UB1 .. SB8; second operand UB8; EXDATE, EXHR, EXMIN, EXSEC, EXUSEC, TO_DAYS,
// EXYR, EXMO, EXDY; nullable FALSE, TRUE; 144 entries.
struct vxlmpr_bexpr_time_extract_ctx {
  vxlmpr_dtype *dtype_vxlmpr_bexpr_time_extract_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_bexpr_time_extract_ctx;
  ub4 *clause_vxlmpr_bexpr_time_extract_ctx;
  ub4 *nullable_vxlmpr_bexpr_time_extract_ctx;
  vxlmpr_bexpr_time_extract_fp *fp_vxlmpr_bexpr_time_extract_ctx;
};
// Date SB4, SB8; mode SB4, SB8; result SB4, SB8; EXWEEK, EXWEEKDAY; 16 entries.
struct vxlmpr_bexpr_extract_week_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_bexpr_extract_week_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_bexpr_extract_week_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_bexpr_extract_week_ctx;
  ub4 *clause_vxlmpr_bexpr_extract_week_ctx;
  vxlmpr_bexpr_extract_week_fp *fp_vxlmpr_bexpr_extract_week_ctx;
};
// Result SB4, SB8; input SB4, SB8 (resp. SB8); context DSB16; CAST_AS_TIME, CAST_AS_DATETIME;
// nullable FALSE, TRUE; 16 (resp. 8) entries.
struct vxlmpr_bexpr_cast_as_time_datetime_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_bexpr_cast_as_time_datetime_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_bexpr_cast_as_time_datetime_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_bexpr_cast_as_time_datetime_ctx;
  ub4 *clause_vxlmpr_bexpr_cast_as_time_datetime_ctx;
  ub4 *nullable1_vxlmpr_bexpr_cast_as_time_datetime_ctx;
  vxlmpr_bexpr_cast_as_time_datetime_fp *fp_vxlmpr_bexpr_cast_as_time_datetime_ctx;
};
struct vxlmpr_bexpr_cast_time_as_time_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_bexpr_cast_time_as_time_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_bexpr_cast_time_as_time_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_bexpr_cast_time_as_time_ctx;
  ub4 *clause_vxlmpr_bexpr_cast_time_as_time_ctx;
  ub4 *nullable1_vxlmpr_bexpr_cast_time_as_time_ctx;
  vxlmpr_bexpr_cast_time_as_time_fp *fp_vxlmpr_bexpr_cast_time_as_time_ctx;
};
// Lengths VLEN_LATYPE_UB1 .. UB8; result SB4, SB8; context DSB16; CAST_AS_TIME,
// CAST_AS_DATETIME; nullable FALSE, TRUE; 32 entries.
struct vxlmpr_vlen_cast_to_datetime_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_vlen_cast_to_datetime_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_vlen_cast_to_datetime_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_vlen_cast_to_datetime_ctx;
  ub4 *clause_vxlmpr_vlen_cast_to_datetime_ctx;
  ub4 *nullable1_vxlmpr_vlen_cast_to_datetime_ctx;
  vxlmpr_vlen_cast_to_datetime_fp *fp_vxlmpr_vlen_cast_to_datetime_ctx;
};
// Lengths VLEN_LATYPE_UB1 .. UB8; result SB4; nullable FALSE, TRUE; 8 entries.
struct vxlmpr_vlen_cast_to_date_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_vlen_cast_to_date_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_vlen_cast_to_date_ctx;
  ub4 *nullable1_vxlmpr_vlen_cast_to_date_ctx;
  vxlmpr_vlen_cast_to_date_fp *fp_vxlmpr_vlen_cast_to_date_ctx;
};

// Result SB4, SB8; string lengths VLEN_LATYPE_UB1 .. UB8; format lengths the same; string
// nullable FALSE, TRUE; 64 entries.
struct vxlmpr_bexpr_str_to_datetime_ctx {
  vxlmpr_dtype *dtype3_vxlmpr_bexpr_str_to_datetime_ctx;
  vxlmpr_dtype *latype1_vxlmpr_bexpr_str_to_datetime_ctx;
  vxlmpr_dtype *latype2_vxlmpr_bexpr_str_to_datetime_ctx;
  ub4 *has_nulls1_vxlmpr_bexpr_str_to_datetime_ctx;
  vxlmpr_bexpr_str_to_datetime_fp *fp_vxlmpr_bexpr_str_to_datetime_ctx;
};
// Value SB4, SB8; format lengths VLEN_LATYPE_UB1 .. UB8; context DSB16; result lengths
// VLEN_LATYPE_UB1 .. UB8; DATE_FMT, TIME_FMT; value constant, format constant, value nullable,
// format nullable FALSE, TRUE; 1024 entries.
struct vxlmpr_bexpr_date_format_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_bexpr_date_format_ctx;
  vxlmpr_dtype *latype2_vxlmpr_bexpr_date_format_ctx;
  vxlmpr_dtype *dtype3_vxlmpr_bexpr_date_format_ctx;
  vxlmpr_dtype *latype_out_vxlmpr_bexpr_date_format_ctx;
  ub4 *clause_vxlmpr_bexpr_date_format_ctx;
  ub4 *is_left_const_vxlmpr_bexpr_date_format_ctx;
  ub4 *is_right_const_vxlmpr_bexpr_date_format_ctx;
  ub4 *has_nulls1_vxlmpr_bexpr_date_format_ctx;
  ub4 *has_nulls2_vxlmpr_bexpr_date_format_ctx;
  vxlmpr_bexpr_date_format_fp *fp_vxlmpr_bexpr_date_format_ctx;
};

// Typed lookups: NULL for a value not in its list or a table not built.
vxlmpr_bexpr_extract_nt_fp vxlmpr_bexpr_extract_nt_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxlmpr_dtype dtype, ub4 clause);
vxlmpr_bexpr_extract_fp vxlmpr_bexpr_extract_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                    ub4 clause);
vxlmpr_bexpr_time_extract_fp vxlmpr_bexpr_time_extract_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype dtype,
                                                              vxlmpr_dtype dtype2, ub4 clause,
                                                              ub4 nullable);
vxlmpr_bexpr_extract_week_fp vxlmpr_bexpr_extract_week_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype dtype1,
                                                              vxlmpr_dtype dtype2,
                                                              vxlmpr_dtype dtype3, ub4 clause);
vxlmpr_bexpr_cast_as_time_datetime_fp vxlmpr_bexpr_cast_as_time_datetime_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, vxlmpr_dtype dtype2, vxlmpr_dtype dtype3,
    ub4 clause, ub4 nullable1);
vxlmpr_bexpr_cast_time_as_time_fp vxlmpr_bexpr_cast_time_as_time_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                        vxlmpr_dtype dtype1,
                                                                        vxlmpr_dtype dtype2,
                                                                        vxlmpr_dtype dtype3,
                                                                        ub4 clause, ub4 nullable1);
vxlmpr_vlen_cast_to_datetime_fp vxlmpr_vlen_cast_to_datetime_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                    vxlmpr_dtype dtype1,
                                                                    vxlmpr_dtype dtype2,
                                                                    vxlmpr_dtype dtype3, ub4 clause,
                                                                    ub4 nullable1);
vxlmpr_vlen_cast_to_date_fp vxlmpr_vlen_cast_to_date_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype1,
                                                            vxlmpr_dtype dtype2, ub4 nullable1);
vxlmpr_bexpr_str_to_datetime_fp vxlmpr_bexpr_str_to_datetime_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                    vxlmpr_dtype dtype3,
                                                                    vxlmpr_dtype latype1,
                                                                    vxlmpr_dtype latype2,
                                                                    ub4 has_nulls1);
vxlmpr_bexpr_date_format_fp vxlmpr_bexpr_date_format_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, vxlmpr_dtype latype2, vxlmpr_dtype dtype3,
    vxlmpr_dtype latype_out, ub4 clause, ub4 is_left_const, ub4 is_right_const, ub4 has_nulls1,
    ub4 has_nulls2);

// Date arithmetic kernels: DATE_ADD and DATE_SUB move a value by a signed amount of one interval
// unit, TIMESTAMPDIFF counts whole units from a first instant to a second. The calendar work is
// the date library's (types/date_arith.h); the kernels pick its function by their axes, walk the
// rows and mark failed moves NULL. Four families share one body per behaviour:
//
//   - vxlmpr_bexpr_dateadd: DATE (SB4) and DATETIME (SB8) operands, 96 entries;
//   - vxlmpr_bexpr_dateadd_time: a TIME among the operands, 96 entries;
//   - vxlmpr_bexpr_dateadd_datetime_time and vxlmpr_bexpr_dateadd_time_datetime: a DATETIME with
//     a TIME and a TIME with a DATETIME, every type SB8, 12 entries each.
//
// Axes, in lookup order: dtype1 (SB4, SB8), dtype2 (SB4, SB8), dtype3 (DSB16), dtype4 (SB4, SB8),
// clause (DATEADD, DATESUB, TIMESTAMPDIFF), const1 and const2 (COL, CONST). Operand 1 is the value
// moved or the first instant, operand 2 the amount (4 or 8 bytes, sign-extended) or the second
// instant, operand 3 the date context (kernels/date/date_context.h): word 3 the unit, words 0 to 2
// cur_ts, which gives a TIME its date. A CONST operand is one row serving every row.
//
// What each entry computes:
//   - DATE moved into a DATE: the DATE addition; into a DATETIME: the DATE-to-DATETIME addition.
//   - DATETIME moved by the DATETIME addition (dateadd, and dateadd_time with a 4-byte amount):
//     a value whose year, month and day are 0 (every TIME below 32 hours) is moved on cur_ts's
//     date and keeps only the time of day of the sum. Into a 4-byte result the DATE of the moved
//     value is stored (NULL when the move failed or that date is zero). A TIME value (dateadd_time)
//     is NULL only when the addition fails: a time of day of midnight is 00:00:00.
//   - TIME addition (dateadd_time with an 8-byte amount, and DATE_ADD and DATE_SUB of both mixed
//     families, whatever the first operand is): the value as a signed duration; into a 4-byte
//     result it has no meaning and the entry returns ERROR, writing nothing.
//   - DATE_SUB of n is DATE_ADD of -n, negated in unsigned 64-bit arithmetic (-2^63 stays itself
//     and the move fails).
//   - TIMESTAMPDIFF: the library's difference for the operand types, its low 4 or 8 bytes stored;
//     no row fails and no NULL bit is written.
//
// A unit outside 0 to 8 (the compound units, or any other word 3) returns ERROR before any row,
// output and NULL bits untouched. A failed move is NULL and holds 0, and so is a DATE or DATETIME
// result that packs to 0 (the zero date); a TIME result of 00:00:00 (also 0) is a value. A NULL
// row's bit is set at start index + row where the result has a NULL vector; without one the row
// holds 0 and the call returns OUT_OF_RANGE. NULL bits of the operands are not
// read: the operator's NULL kernel has marked those rows before.
//
// Kernels keep no state and allocate nothing; tables are built at boot and read-only after.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

#define VXLMPR_DATE_ARITH_FAMILY(name)                                                           \
  typedef ub1 (*vxlmpr_##name##_fp)(vxlmqx_col_t * in1, vxlmqx_col_t * in2, vxlmqx_col_t * in3,  \
                                    vxlmqx_col_t * out, ub4 nrows);                              \
  struct vxlmpr_##name##_ctx {                                                                   \
    vxlmpr_dtype *dtype1_vxlmpr_##name##_ctx;                                                    \
    vxlmpr_dtype *dtype2_vxlmpr_##name##_ctx;                                                    \
    vxlmpr_dtype *dtype3_vxlmpr_##name##_ctx;                                                    \
    vxlmpr_dtype *dtype4_vxlmpr_##name##_ctx;                                                    \
    ub4 *clause_vxlmpr_##name##_ctx;                                                             \
    vxlmpr_opn_type *const1_vxlmpr_##name##_ctx;                                                 \
    vxlmpr_opn_type *const2_vxlmpr_##name##_ctx;                                                 \
    vxlmpr_##name##_fp *fp_vxlmpr_##name##_ctx;                                                  \
  };                                                                                             \
  /* NULL for a value not in its list or a table not built. */                                   \
  vxlmpr_##name##_fp vxlmpr_##name##_fp_get(                                                     \
      const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, vxlmpr_dtype dtype2, vxlmpr_dtype dtype3, \
      vxlmpr_dtype dtype4, ub4 clause, vxlmpr_opn_type c1, vxlmpr_opn_type c2);
VXLMPR_DATE_ARITH_FAMILY(bexpr_dateadd)
VXLMPR_DATE_ARITH_FAMILY(bexpr_dateadd_time)
VXLMPR_DATE_ARITH_FAMILY(bexpr_dateadd_datetime_time)
VXLMPR_DATE_ARITH_FAMILY(bexpr_dateadd_time_datetime)
#undef VXLMPR_DATE_ARITH_FAMILY

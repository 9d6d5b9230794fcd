// Kernel families of the one-string functions, one tile a call, written on the string-column
// policies of kernel_framework/varlen_rows.h. Variable-length strings have 1-, 2-, 4- or 8-byte
// lengths, all ones marking a NULL row whatever a has_nulls axis says; a constant's length is
// its whole len_data_vxlmqx_col.
//
//   - vxlmpr_cast_as_varchar (320): CAST(x AS CHAR(n)) of an integer or decimal x (column or
//     constant; a NULL constant is the has_nulls axis and gives a NULL fill) as its decimal text,
//     cut to its first n characters when n is not 0 and the text is at least n long (n read once
//     a call; a negative n or one above the text's length keeps it whole), written in the
//     character set of the result's first header (two bytes a character in UCS-2 and UTF-16,
//     four in UTF-32; the ASCII bytes themselves in every other set). Integers under an
//     integer header, integers under a decimal header (narrow decimals) and DSB16/DSB32 under a
//     decimal header have a text; any other header, or a decimal header with a positive
//     exponent, makes the call return ERROR at the first row that is not NULL (a constant:
//     before anything is written). A column's NULL rows are its NULL bits (has_nulls axis).
//   - vxlmpr_convert_vlen, vxlmpr_convert_pvar (32 each): CONVERT of a column from the
//     character set of its first header into the one of the result's first header. A converted
//     value longer than the limit (the result header's max width, or a padded slot's room) or
//     than the result's length width, or than the rest of the result's data area, gives
//     OUT_OF_RANGE; one with a character that cannot be converted gives ERROR (OUT_OF_RANGE
//     wins). Either failure ends the call with every length of the tile 0 (every padded slot of
//     the tile zeroed). No value is written past the limit: the converter is given no more room
//     than the limit and the area hold, and a value it could not finish there is the failure.
//     Into the binary character set the variable-length family copies the bytes, held to the
//     same limits. An unknown character set, or a missing or mistyped header, is ERROR before
//     anything is written. The padded family copies the argument's NULL bits into a result that
//     has NULL bits and gives a NULL row length 0.
//   - vxlmpr_length_vlen, vxlmpr_char_length_vlen (128 each): LENGTH (bytes) and CHAR_LENGTH
//     (characters under the operand's character set) into an integer result of 1 to 8 bytes,
//     keeping the count's low bytes; a NULL row is 0 with its NULL bit set.
//   - vxlmpr_lower_upper (64): LOWER and UPPER under the column's character set. A row whose
//     case function writes nothing keeps its input bytes unchanged.
//   - vxlmpr_trim (24): TRIM, LTRIM, RTRIM of the character set's space (0x20, 00 20 in UCS-2...),
//     1- and 2-byte lengths only.
//   - vxlmpr_vlen_cast_to_double (16): a string column to DOUBLE or FLOAT by the character set's
//     number reading (text without a number is 0; beyond the double range the largest double;
//     FLOAT rounds, beyond its range to an infinity); a NULL row is +0.0 with its NULL bit set.
//
// Results. Variable-length results follow the policies' result rule (a value that does not fit
// below the all-ones length of the result's width, within the declared width of its header or in
// the rest of its data area is not stored and the call returns OUT_OF_RANGE; a NULL row in a result
// without NULLs is empty and the call returns ERROR). Fixed-width results set NULL bits only
// through a result that has them (has_nulls_vxlmqx_col), which gets the bits of every row of the
// tile; without them a NULL row makes the call return ERROR. A kernel that needs a character set
// and has none returns ERROR with nothing written. The families without a constant form read their
// operand as a column of nrows rows. Kernels never allocate.
//
// Lookups return NULL for a value that is in no axis list (or a table not built).
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

// Every kernel: (argument, second operand (CAST AS CHAR: n; else not read), not read, result,
// rows).
typedef ub1 (*vxlmpr_cast_as_varchar_fp)(vxlmqx_col_t *inbuf, vxlmqx_col_t *incval,
                                         vxlmqx_col_t *inbv, vxlmqx_col_t *outbuf, ub4 nrows);
typedef vxlmpr_cast_as_varchar_fp vxlmpr_convert_vlen_fp;
typedef vxlmpr_cast_as_varchar_fp vxlmpr_convert_pvar_fp;
typedef vxlmpr_cast_as_varchar_fp vxlmpr_length_vlen_fp;
typedef vxlmpr_cast_as_varchar_fp vxlmpr_char_length_vlen_fp;
typedef vxlmpr_cast_as_varchar_fp vxlmpr_lower_upper_fp;
typedef vxlmpr_cast_as_varchar_fp vxlmpr_trim_fp;
typedef vxlmpr_cast_as_varchar_fp vxlmpr_vlen_cast_to_double_fp;

struct vxlmpr_cast_as_varchar_ctx {
  vxlmpr_dtype *latype1_vxlmpr_cast_as_varchar_ctx;
  vxlmpr_dtype *latype2_vxlmpr_cast_as_varchar_ctx;
  vxlmpr_dtype *latype3_vxlmpr_cast_as_varchar_ctx;
  ub4 *is_left_const_vxlmpr_cast_as_varchar_ctx;
  ub4 *has_nulls_vxlmpr_cast_as_varchar_ctx;
  vxlmpr_cast_as_varchar_fp *fp_vxlmpr_cast_as_varchar_ctx;
};

// The two CONVERT families and LOWER/UPPER and TRIM share their record's shape.
#define VXLMPR_STRING_ONE_RECORD(name)           \
  struct vxlmpr_##name##_ctx {                   \
    vxlmpr_dtype *latype1_vxlmpr_##name##_ctx;   \
    vxlmpr_dtype *latype2_vxlmpr_##name##_ctx;   \
    vxloqc_opt_type *clause_vxlmpr_##name##_ctx; \
    ub4 *has_nulls_vxlmpr_##name##_ctx;          \
    vxlmpr_##name##_fp *fp_vxlmpr_##name##_ctx;  \
  };
VXLMPR_STRING_ONE_RECORD(convert_vlen)
VXLMPR_STRING_ONE_RECORD(convert_pvar)
VXLMPR_STRING_ONE_RECORD(lower_upper)
VXLMPR_STRING_ONE_RECORD(trim)
#undef VXLMPR_STRING_ONE_RECORD

#define VXLMPR_STRING_LENGTH_RECORD(name)       \
  struct vxlmpr_##name##_ctx {                  \
    vxlmpr_dtype *latype1_vxlmpr_##name##_ctx;  \
    vxlmpr_dtype *dtype2_vxlmpr_##name##_ctx;   \
    ub4 *is_left_const_vxlmpr_##name##_ctx;     \
    ub4 *has_nulls1_vxlmpr_##name##_ctx;        \
    vxlmpr_##name##_fp *fp_vxlmpr_##name##_ctx; \
  };
VXLMPR_STRING_LENGTH_RECORD(length_vlen)
VXLMPR_STRING_LENGTH_RECORD(char_length_vlen)
#undef VXLMPR_STRING_LENGTH_RECORD

struct vxlmpr_vlen_cast_to_double_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_vlen_cast_to_double_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_vlen_cast_to_double_ctx;
  ub4 *has_nulls_vxlmpr_vlen_cast_to_double_ctx;
  vxlmpr_vlen_cast_to_double_fp *fp_vxlmpr_vlen_cast_to_double_ctx;
};

// latype1: SB1, SB2, SB4, SB8, UB1, UB2, UB4, UB8, DSB16, DSB32; latype2 (n): UB8, SB8;
// latype3: VLEN_LATYPE_UB1 .. _UB8. Entry 32 * p1 + 16 * p2 + 4 * p3 + 2 * k1 + h1.
vxlmpr_cast_as_varchar_fp vxlmpr_cast_as_varchar_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                        vxlmpr_dtype latype1, vxlmpr_dtype latype2,
                                                        vxlmpr_dtype latype3, ub4 is_left_const,
                                                        ub4 has_nulls);
// latype1, latype2: VLEN_LATYPE_UB1 .. _UB8 (convert_pvar: PVCHAR_LTYPE_UB1 .. _UB8); clause
// CONVERT. Entry (p1 * 4 + p2) * 2 + h.
vxlmpr_convert_vlen_fp vxlmpr_convert_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                  vxlmpr_dtype latype2, vxloqc_opt_type clause,
                                                  ub4 has_nulls);
vxlmpr_convert_pvar_fp vxlmpr_convert_pvar_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                  vxlmpr_dtype latype2, vxloqc_opt_type clause,
                                                  ub4 has_nulls);
// latype1: VLEN_LATYPE_UB1 .. _UB8, then PVCHAR_LTYPE_UB1 .. _UB8 (a padded column; a padded
// constant has no kernel); dtype2: SB1, SB2, SB4, SB8, UB1, UB2, UB4, UB8. Entry
// ((p1 * 8 + p2) * 2 + k1) * 2 + h1.
vxlmpr_length_vlen_fp vxlmpr_length_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype dtype2, ub4 is_left_const,
                                                ub4 has_nulls1);
vxlmpr_char_length_vlen_fp vxlmpr_char_length_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxlmpr_dtype latype1, vxlmpr_dtype dtype2,
                                                          ub4 is_left_const, ub4 has_nulls1);
// latype1, latype2: VLEN_LATYPE_UB1 .. _UB8; clause UPPER, LOWER. Entry ((p1 * 4 + p2) * 2 +
// pc) * 2 + h.
vxlmpr_lower_upper_fp vxlmpr_lower_upper_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                                vxlmpr_dtype latype2, vxloqc_opt_type clause,
                                                ub4 has_nulls);
// latype1, latype2: VLEN_LATYPE_UB1, _UB2; clause TRIM, LTRIM, RTRIM. Entry ((p1 * 2 + p2) * 3
// + pc) * 2 + h.
vxlmpr_trim_fp vxlmpr_trim_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype1,
                                  vxlmpr_dtype latype2, vxloqc_opt_type clause, ub4 has_nulls);
// dtype1: VLEN_LATYPE_UB1 .. _UB8; dtype2: FLOAT, DOUBLE. Entry (p1 * 2 + p2) * 2 + h.
vxlmpr_vlen_cast_to_double_fp vxlmpr_vlen_cast_to_double_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                vxlmpr_dtype dtype1,
                                                                vxlmpr_dtype dtype2, ub4 has_nulls);

// Kernel data types: the closed set of value layouts by which kernels are chosen, the status
// every kernel returns, operand kinds, the plan operator codes used as axis values, and the
// mapping from a column's encoding stack to its kernel type. Also the NULL-aware comparison of
// padded-string slots and the rescaling of a decimal column through the registry's rescale
// kernels.
//
// Pure functions over their arguments (the conversion also reads the registry, which is
// read-only once the node has booted): safe on every worker at any time.
#pragma once

#include "base/base_types.h"
#include "charsets/charset_info.h"
#include "types/encoding.h"

// 32 bits wide: the values are stored in the registry's axis lists as 4-byte entries.
typedef enum vxlmpr_dtype : ub4 {
  VXLMPR_DTYPE_UB1 = 0,
  VXLMPR_DTYPE_UB2 = 1,
  VXLMPR_DTYPE_UB4 = 2,
  VXLMPR_DTYPE_UB8 = 3,
  VXLMPR_DTYPE_SB1 = 4,
  VXLMPR_DTYPE_SB2 = 5,
  VXLMPR_DTYPE_SB4 = 6,
  VXLMPR_DTYPE_SB8 = 7,
  VXLMPR_DTYPE_DSB16 = 8,
  VXLMPR_DTYPE_DSB32 = 9,
  VXLMPR_DTYPE_FLOAT = 10,
  VXLMPR_DTYPE_DOUBLE = 11,
  VXLMPR_DTYPE_VLEN_LATYPE_UB1 = 12,
  VXLMPR_DTYPE_VLEN_LATYPE_UB2 = 13,
  VXLMPR_DTYPE_VLEN_LATYPE_UB4 = 14,
  VXLMPR_DTYPE_VLEN_LATYPE_UB8 = 15,
  VXLMPR_DTYPE_PVCHAR_LTYPE_UB1 = 16,
  VXLMPR_DTYPE_PVCHAR_LTYPE_UB2 = 17,
  VXLMPR_DTYPE_PVCHAR_LTYPE_UB4 = 18,
  VXLMPR_DTYPE_PVCHAR_LTYPE_UB8 = 19,
  VXLMPR_DTYPE_DICT_1_0 = 20,
  VXLMPR_DTYPE_DICT_1_1 = 21,
  VXLMPR_DTYPE_DICT_2_0 = 22,
  VXLMPR_DTYPE_DICT_2_1 = 23,
  VXLMPR_DTYPE_DICT_2_2 = 24,
  VXLMPR_DTYPE_DICT_4_0 = 25,
  VXLMPR_DTYPE_DICT_4_1 = 26,
  VXLMPR_DTYPE_DICT_4_2 = 27,
  VXLMPR_DTYPE_DICT_4_4 = 28,
  VXLMPR_DTYPE_DICT_8_0 = 29,
  VXLMPR_DTYPE_DICT_8_1 = 30,
  VXLMPR_DTYPE_DICT_8_2 = 31,
  VXLMPR_DTYPE_DICT_8_4 = 32,
  // An axis value for an operand that is not a variable-length string.
  VXLMPR_DTYPE_NONE = 33,
  VXLMPR_DTYPE_END = 2147483647,
} vxlmpr_dtype;

// The plan's operation codes (also the kernel axis values of operations); 32 bits wide like
// vxlmpr_dtype.
typedef enum vxloqc_opt_type : ub4 {
  VXLOQC_OPT_TYPE_GT = 1,
  VXLOQC_OPT_TYPE_LT = 2,
  VXLOQC_OPT_TYPE_GE = 3,
  VXLOQC_OPT_TYPE_LE = 4,
  VXLOQC_OPT_TYPE_EQ = 5,
  VXLOQC_OPT_TYPE_NSEQ = 6,  // null-safe equality, <=>
  VXLOQC_OPT_TYPE_TRUE = 7,  // always holds (a join key that every candidate pair agrees on)
  VXLOQC_OPT_TYPE_NE = 8,
  VXLOQC_OPT_TYPE_SM = 9,      // SUM
  VXLOQC_OPT_TYPE_CO = 10,     // COUNT of an argument
  VXLOQC_OPT_TYPE_COSTR = 11,  // COUNT of all rows
  VXLOQC_OPT_TYPE_MN = 12,     // MIN
  VXLOQC_OPT_TYPE_MX = 13,     // MAX
  VXLOQC_OPT_TYPE_AVG = 14,
  VXLOQC_OPT_TYPE_AND = 15,
  VXLOQC_OPT_TYPE_OR = 16,
  VXLOQC_OPT_TYPE_XOR = 17,
  VXLOQC_OPT_TYPE_ADD = 18,
  VXLOQC_OPT_TYPE_MUL = 19,
  VXLOQC_OPT_TYPE_SUB = 20,
  VXLOQC_OPT_TYPE_DIV = 21,
  VXLOQC_OPT_TYPE_MOD = 22,
  VXLOQC_OPT_TYPE_NG = 23,  // negation
  VXLOQC_OPT_TYPE_MIN = 24,
  VXLOQC_OPT_TYPE_CASE = 25,
  VXLOQC_OPT_TYPE_LIKE = 26,
  VXLOQC_OPT_TYPE_NOT_LIKE = 27,
  VXLOQC_OPT_TYPE_IS_NULL = 28,
  VXLOQC_OPT_TYPE_NOT_NULL = 29,
  VXLOQC_OPT_TYPE_GREATEST = 30,
  VXLOQC_OPT_TYPE_LEAST = 31,
  VXLOQC_OPT_TYPE_TRIM = 32,
  VXLOQC_OPT_TYPE_FIND_IN_SET = 33,
  VXLOQC_OPT_TYPE_UPPER = 34,
  VXLOQC_OPT_TYPE_LOWER = 35,
  VXLOQC_OPT_TYPE_STRCMP = 36,
  VXLOQC_OPT_TYPE_CONCAT = 37,
  VXLOQC_OPT_TYPE_CONCAT_WS = 38,
  VXLOQC_OPT_TYPE_CONVERT = 39,
  VXLOQC_OPT_TYPE_SUBSTR = 40,
  VXLOQC_OPT_TYPE_LTRIM = 41,
  VXLOQC_OPT_TYPE_RTRIM = 42,
  VXLOQC_OPT_TYPE_RIGHT = 43,
  VXLOQC_OPT_TYPE_CHAR_LENGTH = 44,
  VXLOQC_OPT_TYPE_LENGTH = 45,
  VXLOQC_OPT_TYPE_INSTR = 46,
  VXLOQC_OPT_TYPE_LPAD = 47,
  VXLOQC_OPT_TYPE_RPAD = 48,
  VXLOQC_OPT_TYPE_LOG = 49,
  VXLOQC_OPT_TYPE_LOG10 = 50,
  VXLOQC_OPT_TYPE_PI = 51,
  VXLOQC_OPT_TYPE_ABS = 52,
  VXLOQC_OPT_TYPE_ACOS = 53,
  VXLOQC_OPT_TYPE_ASIN = 54,
  VXLOQC_OPT_TYPE_ATAN = 55,
  VXLOQC_OPT_TYPE_CEIL = 56,
  VXLOQC_OPT_TYPE_RO = 57,  // ROUND
  VXLOQC_OPT_TYPE_TR = 58,  // TRUNCATE
  VXLOQC_OPT_TYPE_CEILING = 59,
  VXLOQC_OPT_TYPE_COS = 60,
  VXLOQC_OPT_TYPE_COT = 61,
  VXLOQC_OPT_TYPE_DEGREES = 62,
  VXLOQC_OPT_TYPE_RADIANS = 63,
  VXLOQC_OPT_TYPE_EXP = 64,
  VXLOQC_OPT_TYPE_FLOOR = 65,
  VXLOQC_OPT_TYPE_SQRT = 66,
  VXLOQC_OPT_TYPE_TAN = 67,
  VXLOQC_OPT_TYPE_SIN = 68,
  VXLOQC_OPT_TYPE_SIGN = 69,
  VXLOQC_OPT_TYPE_DESC = 70,  // ORDER BY direction
  VXLOQC_OPT_TYPE_ASC = 71,
  VXLOQC_OPT_TYPE_EXYR = 72,
  VXLOQC_OPT_TYPE_EXMO = 73,
  VXLOQC_OPT_TYPE_EXDY = 74,
  VXLOQC_OPT_TYPE_EXHR = 75,
  VXLOQC_OPT_TYPE_EXMIN = 76,
  VXLOQC_OPT_TYPE_EXSEC = 77,
  VXLOQC_OPT_TYPE_EXUSEC = 78,
  VXLOQC_OPT_TYPE_TO_DAYS = 79,
  VXLOQC_OPT_TYPE_EXDATE = 80,
  VXLOQC_OPT_TYPE_CAST_AS_DATETIME = 81,
  VXLOQC_OPT_TYPE_CAST_AS_TIME = 82,
  VXLOQC_OPT_TYPE_CAST_STR_DATE = 83,
  VXLOQC_OPT_TYPE_EXWEEK = 84,
  VXLOQC_OPT_TYPE_EXWEEKDAY = 85,
  VXLOQC_OPT_TYPE_DATEADD = 86,
  VXLOQC_OPT_TYPE_DATESUB = 87,
  VXLOQC_OPT_TYPE_TIMESTAMPDIFF = 88,
  VXLOQC_OPT_TYPE_MKCOL = 89,  // the single value of an aggregation without keys
  VXLOQC_OPT_TYPE_CAST_INT = 90,
  VXLOQC_OPT_TYPE_CAST_DOUBLE = 91,
  VXLOQC_OPT_TYPE_CAST_DECIMAL = 92,
  VXLOQC_OPT_TYPE_CAST_VARCHAR = 93,
  VXLOQC_OPT_TYPE_DECOMPRESS = 94,
  VXLOQC_OPT_TYPE_COMPRESS = 95,
  VXLOQC_OPT_TYPE_STR_TO_DATE = 96,
  VXLOQC_OPT_TYPE_DATE_FMT = 97,
  VXLOQC_OPT_TYPE_TIME_FMT = 98,
  VXLOQC_OPT_TYPE_END = 99,
} vxloqc_opt_type;

// What the mapping gives for an INTEGER or FLOATING header of width 0: neither a kernel type
// nor END. Never a valid lookup value.
inline constexpr vxlmpr_dtype VXLMPR_DTYPE_ALL_ONES = static_cast<vxlmpr_dtype>(0xffffffffu);

// The status every kernel returns, as a ub1.
typedef enum vxlmpr_dtype_ret : ub1 {
  VXLMPR_DTYPE_RET_OK = 0,
  VXLMPR_DTYPE_RET_OUT_OF_RANGE = 1,
  VXLMPR_DTYPE_RET_ZERO_DIV = 2,
  VXLMPR_DTYPE_RET_ERROR = 3,
  VXLMPR_DTYPE_RET_NOT_SUPPORTED = 4,
} vxlmpr_dtype_ret;

// An operand's kind as a kernel axis.
typedef enum vxlmpr_opn_type : ub4 {
  VXLMPR_OPN_TYPE_CONST = 0,  // a one-row constant column
  VXLMPR_OPN_TYPE_COL = 1,
} vxlmpr_opn_type;

// The kernel type of a column encoded by ehs; only its first header counts. END when the
// encoding has no kernel type (also for a null or empty stack), VXLMPR_DTYPE_ALL_ONES for an
// INTEGER or FLOATING header of width 0. Callers must not pass either to a lookup.
vxlmpr_dtype vxlmpr_dtype_get_from_enc(const vxlotp_ehs *ehs);
// The kernel type to look kernels up with: vxlmpr_dtype_get_from_enc with END also for the
// all-ones value, so that one test (END) tells a stack no kernel takes.
inline vxlmpr_dtype vxlmpr_dtype_get_from_enc_or_end(const vxlotp_ehs *ehs) {
  const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc(ehs);
  return d == VXLMPR_DTYPE_ALL_ONES ? VXLMPR_DTYPE_END : d;
}

ub1 vxlmpr_dtype_is_complex_dsb(vxlmpr_dtype dtype);          // DSB16, DSB32
ub1 vxlmpr_dtype_is_dictionary_encoding(vxlmpr_dtype dtype);  // DICT_1_0 .. DICT_8_4
ub1 vxlmpr_dtype_is_varlen_encoding(vxlmpr_dtype dtype);      // VLEN_LATYPE_*
ub1 vxlmpr_dtype_is_pvarchar_encoding(vxlmpr_dtype dtype);    // PVCHAR_LTYPE_*
// Bits of one value (length field for strings, code plus subcode for dictionary codes); 0 for
// NONE, END and anything else.
ub4 vxlmpr_dtype_get_width_bits(vxlmpr_dtype dtype);

// Compares two padded-string slots whose first 1, 2, 4 or 8 bytes (unaligned) hold the length,
// under collation cs with trailing-space padding. An all-ones length is NULL: NULL equals NULL
// and sorts before every string. < 0, 0 or > 0.
int vxlostr_compare_special_unaligned_ub1(const CHARSET_INFO *cs, const ub1 *left,
                                          const ub1 *right);
int vxlostr_compare_special_unaligned_ub2(const CHARSET_INFO *cs, const ub1 *left,
                                          const ub1 *right);
int vxlostr_compare_special_unaligned_ub4(const CHARSET_INFO *cs, const ub1 *left,
                                          const ub1 *right);
int vxlostr_compare_special_unaligned_ub8(const CHARSET_INFO *cs, const ub1 *left,
                                          const ub1 *right);

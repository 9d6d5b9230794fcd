// Integer, floating-point and wide-decimal columns to FLOAT or DOUBLE (family
// vxlmpr_decimal_to_float), the cast to DOUBLE of a non-string operand. The stored number is
// converted and nothing else: a decimal exponent is the caller's to apply.
//
// Integers (UB8 above 2^63 included) and DOUBLE to FLOAT are rounded to nearest (a DOUBLE
// beyond the FLOAT range becomes infinity); FLOAT to FLOAT and DOUBLE to DOUBLE copy the bits.
// A wide decimal is summed limb by limb from the least significant up, limb k weighted by
// vxlmpr_dsb_double_table[k] (10^(9k)): in double for DOUBLE; for FLOAT each step is computed
// in double and rounded back to float. That order fixes the last bit, so the result may differ
// from the correctly rounded conversion of the whole integer by a few units in the last place
// (DOUBLE: relative error below (N + 2) x 2^-53, FLOAT: below N x 2^-24 plus that, N = 4 or 8
// limbs); magnitudes beyond the FLOAT range give infinity.
//
// NULL bit vectors are neither read nor written; the two middle columns are not read. Every
// kernel returns VXLMPR_DTYPE_RET_OK. Requires: the value buffers hold nrows values (no
// alignment needed). The output may share the input's data when it is the same width or
// narrower (each row is read before it is written). Kernels keep no state and allocate
// nothing; the table is built at boot and read-only afterwards.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"
#include "types/encoding.h"

// Weights of the limbs of a wide decimal: entry j is 10^(9j).
inline constexpr double vxlmpr_dsb_double_table[12] = {1e0,  1e9,  1e18, 1e27, 1e36, 1e45,
                                                       1e54, 1e63, 1e72, 1e81, 1e90, 1e99};

typedef ub1 (*vxlmpr_decimal_to_float_fp)(vxlmqx_col_t *inbuf, vxlmqx_col_t *dummy1,
                                          vxlmqx_col_t *dummy2, vxlmqx_col_t *outbuf, ub4 nrows);

struct vxlmpr_decimal_to_float_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_decimal_to_float_ctx;  // input types
  vxlmpr_dtype *dtype2_vxlmpr_decimal_to_float_ctx;  // FLOAT, DOUBLE
  vxlmpr_decimal_to_float_fp *fp_vxlmpr_decimal_to_float_ctx;
};

// Input list UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLOAT, DOUBLE, DSB16, DSB32; output list
// FLOAT, DOUBLE; entry pos1 * 2 + pos2. NULL for a type not in its list or a table not built.
vxlmpr_decimal_to_float_fp vxlmpr_decimal_to_float_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxlmpr_dtype dtype1, vxlmpr_dtype dtype2);
vxlmpr_any_fp vxlmpr_decimal_to_float_fp_find(const vxlmpr_ctx_t *pr_ctx, const ub4 *values, ub4 n);

// The value of a wide decimal (n signed base-10^9 limbs, least significant first, with decimal
// exponent exp) as the DOUBLE (FLOAT) nearest to it, ties to even: limbs x 10^exp rounded once,
// as the host reads a DECIMAL beside a FLOAT or DOUBLE and casts one to them. Limbs of mixed
// signs or beyond 10^9 are summed exactly all the same. 0 for a zero value (never -0); a
// magnitude past the FLOAT range is an infinity of its sign. At most
// vxlmpr_dsb_value_max_limbs limbs are read: the exact results of decimal arithmetic into a
// floating type (a DSB32 scaled up by 127 digits, a product of two) take up to 24.
inline constexpr ub4 vxlmpr_dsb_value_max_limbs = 26;
double vxlmpr_dsb_value_double(const sb4 *limbs, ub4 n, sb4 exp);
float vxlmpr_dsb_value_float(const sb4 *limbs, ub4 n, sb4 exp);

// Decimal columns, narrow (SB1 .. SB8 stored numbers) or wide (DSB16, DSB32), to DOUBLE or
// FLOAT values, in the rescale kernels' form: each row's value, stored number x
// 10^(inexp - outexp), rounded once (vxlmpr_dsb_value_double, _float). Converting the stored
// number and then scaling it rounds twice: 7994620.51 came out as the FLOAT 7994621 (not
// 7994620.5), a DECIMAL(18,2) of 17 digits one unit in the last place off as DOUBLE. NULL bits are
// copied when the input has NULLs and outbuf != inbuf; the output must not share the input's data.
// Returns VXLMPR_DTYPE_RET_OK. NULL for any other input or output type.
typedef ub1 (*vxlmpr_decimal_value_fp)(vxlmqx_col_t *outbuf, vxlmqx_col_t *inbuf,
                                       vxlotp_dsbe outexp, vxlotp_dsbe inexp, ub4 nrows);
vxlmpr_decimal_value_fp vxlmpr_decimal_value_fp_get(vxlmpr_dtype in, vxlmpr_dtype out);

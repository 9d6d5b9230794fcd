// Row selection on tile columns through the gather kernels.
#pragma once

#include "kernel_framework/tile_column.h"

// Gathers the selected rows of in_c into out_c, packed from row 0 (out_c may be in_c), values
// only (NULL bits: vxlmqxra2_bv_apply_selection_on_nullbv). The gather is chosen by the value
// width in bits: the gather kernels of their width for 8 to 64, the dictionary widths 24 to 96
// and the decimals 128 and 256 (called directly); a byte copy for any other multiple of 8;
// widths that are not a multiple of 8 stop the process (unreachable code). Width 0 is a
// variable-length column: the packed or padded gather (by in_c's pad) that the accessor column
// col carries, chosen once per encoding change; with no col, the registry's for the length
// width and NULL flag of in_c's encoding stack. Returns VXLMPR_DTYPE_RET_OK, or, logged,
// VXLMPR_DTYPE_RET_ERROR when a variable-length column has no such kernel (no registry, no
// variable-length encoding); out_c is then untouched.
ub1 vxlmqxra2_utils_apply_selection_vector(vxlmqxra2_column_t *col, vxlmqx_col_t *out_c,
                                           vxlmqx_col_t *in_c, const ub4 *selrows, ub4 n_selrows,
                                           ub4 col_width_bits);

// compute_selection_vector with no skipped bits, then apply_selection_vector. Returns the
// number of rows selected, or 0 when the gather failed.
ub4 vxlmqxra2_utils_bvselection(vxlmqxra2_column_t *col, vxlmqx_col_t *out_c, vxlmqx_col_t *in_c,
                                ub4 *selrows, const ub8 *bvs, ub4 n_rows, ub4 col_width_bits);

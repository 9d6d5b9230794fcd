// Group-by MIN, MAX and SUM: the kernels that fold the listed rows of one input tile into
// their groups' slots of a hash-table aggregate column.
//
//   - vxlmpr_grpby_agg_min_max (3,364): MIN and MAX over integers, FLOAT, DOUBLE, decimals,
//     dictionary codes and padded strings;
//   - vxlmpr_grpby_agg_sum (288): SUM over integers, FLOAT, DOUBLE and decimals, overflow
//     reported.
//
// A kernel folds row agg_arr[i], for i from 0 to nrows - 1 in list order, into the slot of
// bucket ht_pos_arr[agg_arr[i]] of ht_acol (element b of its data is bucket b's slot; bit b of
// its backward NULL vector, start index 0, is bucket b's NULL bit). A list may name one bucket
// several times: each entry meets the slot as the entries before it left it. The slots hold
// the start values of the group-by start-value family when the hash table starts; kernels
// never re-initialise them. The input (in_col, ht_pos_arr, agg_arr) is only read.
//
// Comparison, replacement and store rules are those of the aggregates without keys
// (kernels/aggregate/scalar_aggregate.h): a row replaces a slot only when strictly smaller (MIN) or
// greater (MAX), so a NaN never replaces and among equal values the first met stays; two
// numeric types compare in the first of DOUBLE, FLOAT, unsigned 64, signed 64, unsigned 32,
// signed 32 that either type is; a winning row is stored converted to the slot's type, a
// floating value into an integer through the one floating-to-integer conversion. A numeric
// input into a padded-string slot type handles the slot as the unsigned integer of the length
// width. A dictionary slot is ordered by its code alone; a winning row copies code and
// subcode. A decimal slot is compared and stored as the integer its limbs spell (exponents are
// not read): an integer row enters unscaled, a DSB32 row entering a DSB16 slot keeps its four
// low limbs, unreported.
//
// Padded strings: slot width W from the input's encoding stack, for input rows and slots
// alike, the length width L of the input's type, the collation of the input's top header
// (looked up once per call). A slot whose length is all ones (the start value) or does not fit
// it holds no value and takes the first row without a comparison; a winning row writes its
// string bytes and then its length, nothing else of the slot. An input row whose length does
// not fit its slot is skipped as NULL. An unknown collation or a missing stack: nothing is
// folded and the kernel returns ERROR.
//
// SUM: the row converted to the slot's type and added. Integers wrap and report OUT_OF_RANGE
// on a carry out (unsigned) or a sum outside the range (signed), unless the bucket's NULL bit
// is set at that moment; FLOAT and DOUBLE report every non-finite sum; decimals report a sum
// whose magnitude reaches 10^36 (DSB16) or 10^72 (DSB32), which then loses it. The sum is
// stored in every case and the later entries are still added.
//
// NULLs. A nullable (TRUE) kernel reading an input with NULL bits skips the NULL rows (a NULL
// row adds nothing; the input is never written) and clears the NULL bit of each bucket a
// non-NULL row reaches. A FALSE kernel reads no input NULL bit and clears the bits of every
// listed entry's bucket. Bits are written only on an aggregate column whose has_nulls flag is
// set. A TRUE MIN or MAX kernel given an input without NULL bits folds as the FALSE kernel
// does; a TRUE SUM kernel given one adds every row and clears no bucket bit.
//
// Status: OK, or OUT_OF_RANGE from SUM. Cells that no valid plan holds (MIN/MAX: floating
// input into a decimal, decimal input into a non-decimal, dictionaries of unequal layouts,
// padded input into a non-padded slot, integers into a dictionary; SUM: floating into a
// decimal, decimal into a number) return ERROR and touch nothing.
//
// Lookups return NULL for a value that is in no axis list (variable-length types,
// VXLMPR_DTYPE_END) or a table not built; callers refuse the plan and never call through it.
// Kernels never allocate, take no locks and touch only the columns and arrays given.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/grpby_args.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

struct vxlmpr_grpby_agg_min_max_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_grpby_agg_min_max_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_grpby_agg_min_max_ctx;
  vxloqc_opt_type *comp_vxlmpr_grpby_agg_min_max_ctx;
  ub4 *nullable_vxlmpr_grpby_agg_min_max_ctx;
  vxlmpr_grpby_agg_min_max_fp *fp_vxlmpr_grpby_agg_min_max_ctx;
};
struct vxlmpr_grpby_agg_sum_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_grpby_agg_sum_ctx;
  vxlmpr_dtype *dtype2_vxlmpr_grpby_agg_sum_ctx;
  ub4 *nullable_vxlmpr_grpby_agg_sum_ctx;
  vxlmpr_grpby_agg_sum_fp *fp_vxlmpr_grpby_agg_sum_ctx;
};

// dtype1 (input), dtype2 (slot): UB1 .. SB8, FLOAT, DOUBLE, DSB16, DSB32, DICT_1_0 .. DICT_8_4,
// PVCHAR_LTYPE_UB1 .. _UB8; comp MN or MX; nullable 0 or 1.
vxlmpr_grpby_agg_min_max_fp vxlmpr_grpby_agg_min_max_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype1,
                                                            vxlmpr_dtype dtype2,
                                                            vxloqc_opt_type comp, ub4 nullable);
// MIN or MAX of a variable-length argument into a variable-length table column, by the
// length-type positions (0 .. 3) of the input's and the table's length entries; no NULL vector is
// read (an all-ones length is NULL). NULL for a position or comp outside the lists. Not a
// registry family: a fixed table beside the MIN and MAX family.
vxlmpr_grpby_agg_min_max_fp vxlmpr_grpby_agg_min_max_vlen_get(ub4 in_latype, ub4 ht_latype,
                                                              vxloqc_opt_type comp);
// dtype1, dtype2: UB1 .. SB8, FLOAT, DOUBLE, DSB16, DSB32; nullable 0 or 1.
vxlmpr_grpby_agg_sum_fp vxlmpr_grpby_agg_sum_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1,
                                                    vxlmpr_dtype dtype2, ub4 nullable);

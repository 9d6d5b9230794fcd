// The hash group-by kernels around the hash table (signatures and the table's layout in
// kernel_framework/grpby_args.h):
//
//   - vxlmpr_grpby_agg_init (290): the start value of an aggregate slot in every bucket;
//   - vxlmpr_grpby_insert (58) and vxlmpr_grpby_insert_vlen (16): a new group's key into its
//     bucket;
//   - vxlmpr_grpby_recheck (58) and vxlmpr_grpby_recheck_vlen (4): whether a row's key is the
//     key of the group in its bucket;
//   - vxlmpr_grpby_spill (58) and vxlmpr_grpby_spill_vlen (16): rows the table cannot take into
//     the spill tile;
//   - vxlmpr_grpby_agg_cnt (20), and its variable-length form: COUNT per group.
//
// Start values: integers 0 for SM, CO and COSTR, MN at the type's largest and MX at its
// smallest value; FLOAT and DOUBLE MN +infinity and MX -infinity; decimals every limb
// 999999999 (MN), -999999999 (MX) or 0; a dictionary record MN code all ones, MX code 0,
// subcode 0 (a dictionary slot never holds a SUM or a count: those cells write nothing and
// return ERROR); a padded slot its length all ones (its bytes are not written). With the
// column's has_nulls set, MN, MX and SM slots are marked NULL and count slots (CO, COSTR)
// have their NULL bits cleared: a count is never NULL.
//
// NULL keys. A fixed-width input key is NULL by its NULL bit (start index + row, 32 bits),
// read only when has_nulls is set and by the nullable (TRUE) kernels. A NULL key carries the
// value its hashing gave it (zero) and is copied like any other; insertion marks its bucket's
// NULL bit, and a TRUE recheck sends a row whose NULL bit differs from its bucket's away. A
// variable-length key is NULL by its all-ones length: insertion stores that length and no
// bytes, and the recheck agrees two such lengths and nothing else with them. Padded keys are
// NULL by their all-ones length too; two NULL padded keys agree, a NULL and a non-NULL one do
// not.
//
// Key equality in the recheck: integers and dictionary codes by their bits (a dictionary by
// its code alone); FLOAT and DOUBLE by IEEE equality, except that two NaNs agree (+0.0 and
// -0.0 agree); decimals by the decimal compare; padded strings under the input's collation
// with its pad rule; variable-length strings byte for byte, or under the input's collation
// when the operator groups them so.
//
// Status: OK, except ERROR where a kernel refuses its input: a padded recheck whose collation
// is unknown (no bit cleared), a variable-length key or spill value longer than its slot (that
// row is not written, the others are), the dictionary SUM and COUNT start cells. Lookups return
// NULL for a value in no axis list; callers refuse the plan.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/grpby_args.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"

struct vxlmpr_grpby_agg_init_ctx {
  vxlmpr_dtype *dtype_vxlmpr_grpby_agg_init_ctx;
  vxloqc_opt_type *agg_type_vxlmpr_grpby_agg_init_ctx;
  ub4 *nullable_vxlmpr_grpby_agg_init_ctx;
  vxlmpr_grpby_agg_init_fp *fp_vxlmpr_grpby_agg_init_ctx;
};
struct vxlmpr_grpby_insert_ctx {
  vxlmpr_dtype *dtype_vxlmpr_grpby_insert_ctx;
  ub4 *nullable_vxlmpr_grpby_insert_ctx;
  vxlmpr_grpby_insert_fp *fp_vxlmpr_grpby_insert_ctx;
};
struct vxlmpr_grpby_insert_vlen_ctx {
  ub4 *latype_vxlmpr_grpby_insert_vlen_ctx;
  ub4 *platype_vxlmpr_grpby_insert_vlen_ctx;
  vxlmpr_grpby_insert_vlen_fp *fp_vxlmpr_grpby_insert_vlen_ctx;
};
struct vxlmpr_grpby_recheck_ctx {
  vxlmpr_dtype *dtype_vxlmpr_grpby_recheck_ctx;
  ub4 *nullable_vxlmpr_grpby_recheck_ctx;
  vxlmpr_grpby_recheck_fp *fp_vxlmpr_grpby_recheck_ctx;
};
struct vxlmpr_grpby_recheck_vlen_ctx {
  ub4 *latype_vxlmpr_grpby_recheck_vlen_ctx;
  vxlmpr_grpby_recheck_vlen_fp *fp_vxlmpr_grpby_recheck_vlen_ctx;
};
struct vxlmpr_grpby_spill_ctx {
  vxlmpr_dtype *dtype_vxlmpr_grpby_spill_ctx;
  ub4 *nullable_vxlmpr_grpby_spill_ctx;
  vxlmpr_grpby_spill_fp *fp_vxlmpr_grpby_spill_ctx;
};
struct vxlmpr_grpby_spill_vlen_ctx {
  ub4 *latype_vxlmpr_grpby_spill_vlen_ctx;
  ub4 *platype_vxlmpr_grpby_spill_vlen_ctx;
  vxlmpr_grpby_spill_vlen_fp *fp_vxlmpr_grpby_spill_vlen_ctx;
};
struct vxlmpr_grpby_agg_cnt_ctx {
  vxlmpr_dtype *dtype_vxlmpr_grpby_agg_cnt_ctx;
  ub4 *nullable_vxlmpr_grpby_agg_cnt_ctx;
  vxlmpr_grpby_agg_cnt_fp *fp_vxlmpr_grpby_agg_cnt_ctx;
};

// dtype: UB1 .. SB8, FLOAT, DOUBLE, DSB16, DSB32, DICT_1_0 .. DICT_8_4, PVCHAR_LTYPE_UB1 ..
// _UB8; agg_type MN, MX, SM, CO, COSTR; nullable 0 or 1.
vxlmpr_grpby_agg_init_fp vxlmpr_grpby_agg_init_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype dtype, vxloqc_opt_type agg_type,
                                                      ub4 nullable);
vxlmpr_grpby_insert_fp vxlmpr_grpby_insert_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                  ub4 nullable);
// latype, platype: vxlmpr_grpby_insert_vlen_latype_enum_t and _platype_enum_t values.
vxlmpr_grpby_insert_vlen_fp vxlmpr_grpby_insert_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 latype,
                                                            ub4 platype);
vxlmpr_grpby_recheck_fp vxlmpr_grpby_recheck_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                    ub4 nullable);
vxlmpr_grpby_recheck_vlen_fp vxlmpr_grpby_recheck_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              ub4 latype);
// The variable-length recheck under the collation of the input's VAR header (for keys grouped
// under their collation), by length-type position 0 .. 3; NULL for another. Not a registry
// family: a fixed table beside the recheck families.
vxlmpr_grpby_recheck_vlen_fp vxlmpr_grpby_recheck_vlen_collated_get(ub4 latype);
vxlmpr_grpby_spill_fp vxlmpr_grpby_spill_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                ub4 nullable);
vxlmpr_grpby_spill_vlen_fp vxlmpr_grpby_spill_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 latype,
                                                          ub4 platype);
// dtype: UB1 .. SB8, FLOAT, DOUBLE (the count slot's type); nullable 0 or 1.
vxlmpr_grpby_agg_cnt_fp vxlmpr_grpby_agg_cnt_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                    ub4 nullable);
// COUNT of a variable-length argument: rows whose length (latype width) is all ones are not
// counted; no NULL vector is read. NULL for a dtype or latype outside the lists above. Not a
// registry family: a fixed table beside the COUNT family.
vxlmpr_grpby_agg_cnt_fp vxlmpr_grpby_agg_cnt_vlen_get(vxlmpr_dtype dtype, ub4 latype);

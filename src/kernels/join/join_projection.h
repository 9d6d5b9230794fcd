// The projection kernels of the hash-join probe: for a window of the matched list, gather the
// probe row's (vxlmpr_ibc_probe_projprobecol) or the paired build row's
// (vxlmpr_ibc_probe_projbuildcol) value of one column into consecutive output rows, with their
// NULL bits for nullable outputs.
//
// Output row outcol_startoffset + i takes the row named by matched-list position
// projrows[projrows_startidx + i]: the probe row matches[that], or the build row
// hit_positions[matches[that]]. Values are copied bit for bit. A padded-string slot of S =
// ceil(width of outehs / 8) bytes copies its length, then the string bytes only when they fit
// the slot (length <= S - length width); a longer length, the all-ones NULL marker among them,
// is copied alone. Nullable instances then copy the rows' NULL bits, or clear the window's bits
// when the input has no NULL vector. A window of 0 rows writes nothing.
//
// Axes: idxtype 0, 1, 2 (hit positions of 1, 2, 4 bytes; the probe family does not read them,
// so its entries of one type share a kernel); coltype, every fixed-width tile type
// (vxlmpr_fw::kTileDtypes); nullable FALSE, TRUE. 174 entries each; unlisted values give NULL.
#pragma once

#include "kernel_framework/join_args.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"

typedef struct vxlmpr_ibc_probe_projprobecol_args {
  vxlmqxop_join_probe_args_t *prb_args_vxlmpr_ibc_probe_projprobecol_args_t;
  vxlmqxop_join_primitive_args_t *pri_args_vxlmpr_ibc_probe_projprobecol_args_t;
} vxlmpr_ibc_probe_projprobecol_args_t;
typedef ub1 (*vxlmpr_ibc_probe_projprobecol_fp)(vxlmpr_ibc_probe_projprobecol_args_t *args);

typedef struct vxlmpr_ibc_probe_projbuildcol_args {
  vxlmqxop_join_probe_args_t *prb_args_vxlmpr_ibc_probe_projbuildcol_args_t;
  vxlmqxop_join_primitive_args_t *pri_args_vxlmpr_ibc_probe_projbuildcol_args_t;
} vxlmpr_ibc_probe_projbuildcol_args_t;
typedef ub1 (*vxlmpr_ibc_probe_projbuildcol_fp)(vxlmpr_ibc_probe_projbuildcol_args_t *args);

struct vxlmpr_ibc_probe_projprobecol_ctx {
  ub4 *idxtype_vxlmpr_ibc_probe_projprobecol_ctx;
  vxlmpr_dtype *coltype_vxlmpr_ibc_probe_projprobecol_ctx;
  ub4 *nullable_vxlmpr_ibc_probe_projprobecol_ctx;
  vxlmpr_ibc_probe_projprobecol_fp *fp_vxlmpr_ibc_probe_projprobecol_ctx;
};
struct vxlmpr_ibc_probe_projbuildcol_ctx {
  ub4 *idxtype_vxlmpr_ibc_probe_projbuildcol_ctx;
  vxlmpr_dtype *coltype_vxlmpr_ibc_probe_projbuildcol_ctx;
  ub4 *nullable_vxlmpr_ibc_probe_projbuildcol_ctx;
  vxlmpr_ibc_probe_projbuildcol_fp *fp_vxlmpr_ibc_probe_projbuildcol_ctx;
};

vxlmpr_ibc_probe_projprobecol_fp vxlmpr_ibc_probe_projprobecol_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                      ub4 idxtype,
                                                                      vxlmpr_dtype coltype,
                                                                      ub4 nullable);
vxlmpr_ibc_probe_projbuildcol_fp vxlmpr_ibc_probe_projbuildcol_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                      ub4 idxtype,
                                                                      vxlmpr_dtype coltype,
                                                                      ub4 nullable);

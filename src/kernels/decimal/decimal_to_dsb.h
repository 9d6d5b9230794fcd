// Column rescale into wide decimals (family vxlmpr_complex_dsb_scale): every row of a tile of
// integers (SB1..SB8, UB1..UB8) or wide decimals (DSB16, DSB32) brought to a DSB16 or DSB32
// column with exponent outexp, or into a narrow decimal (SB1..SB8, its stored number). A stored
// number n with exponent e means n x 10^e; integers come with inexp 0. Digits below the new unit
// are truncated toward zero; a value too large for the output keeps its low 36 (DSB16) or 72
// (DSB32) digits.
//
// Status: the FALSE instances always return VXLMPR_DTYPE_RET_OK; the TRUE instances return
// VXLMPR_DTYPE_RET_OUT_OF_RANGE when some non-NULL row's value changed: a non-zero digit
// dropped at the bottom, or a result that does not fit the output width (a DSB32 narrowed to
// DSB16 included: it is rescaled at 72 digits first, so a value that fits after the rescale
// survives whole). Every row is written either way; NULL rows are rescaled too, but never set
// the status. A narrow output reports, in both instances, a non-NULL row whose value it does not
// hold (its stored bytes then mean nothing). When the input has NULLs its NULL bits of the nrows
// rows are copied to the output's (at the output's start index); otherwise the output's NULL bits
// stay as they are. The output's has_nulls is never written.
//
// Requires: value buffers hold nrows values (no alignment needed), the NULL vectors cover the
// rows. The output may share the input's data only when it is the same width or narrower
// (DSB16 to DSB16, DSB32 to DSB32 or DSB16): each row is read whole before it is written.
// Kernels keep no state, allocate nothing and touch only their columns; the table is built at
// boot and read-only afterwards.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"
#include "types/encoding.h"

typedef ub1 (*vxlmpr_complex_dsb_scale_fp)(vxlmqx_col_t *outbuf, vxlmqx_col_t *inbuf,
                                           vxlotp_dsbe outexp, vxlotp_dsbe inexp, ub4 nrows);

struct vxlmpr_complex_dsb_scale_ctx {
  vxlmpr_dtype *dtype1_vxlmpr_complex_dsb_scale_ctx;  // input types
  vxlmpr_dtype *dtype2_vxlmpr_complex_dsb_scale_ctx;  // output types
  ub4 *check_out_of_range_vxlmpr_complex_dsb_scale_ctx;
  vxlmpr_complex_dsb_scale_fp *fp_vxlmpr_complex_dsb_scale_ctx;
};

// Input list SB1, SB2, SB4, SB8, UB1, UB2, UB4, UB8, DSB16, DSB32; output list DSB16, DSB32,
// SB1, SB2, SB4, SB8; check_out_of_range FALSE, TRUE; entry (pos1 * 6 + pos2) * 2 + check. NULL for
// a value not in its list or a table not built.
vxlmpr_complex_dsb_scale_fp vxlmpr_complex_dsb_scale_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype1,
                                                            vxlmpr_dtype dtype2,
                                                            ub4 check_out_of_range);
vxlmpr_any_fp vxlmpr_complex_dsb_scale_fp_find(const vxlmpr_ctx_t *pr_ctx, const ub4 *values,
                                               ub4 n);

// Rescales nrows decimals at col_src (encoding src) into col_des (encoding des, a DSB16 or
// DSB32 decimal) with the checked rescale kernel of the registry. FUNKNOWN_VXLOCOT_RET when the
// kernel reports anything but OK (col_des then holds what it wrote), when des is not a decimal
// encoding, or when the registry has no rescale kernel for the pair.
vxlocot_ret_t vxlmpr_convert_complex_dsb(const vxlotp_ehs *src, const vxlotp_ehs *des,
                                         void *col_src, void *col_des, ub4 nrows);

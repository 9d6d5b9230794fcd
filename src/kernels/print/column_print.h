// Column print: writes each of numrows unsigned values of one width (1, 2, 4 or 8 bytes, native
// order, any address) to the node's log as one ERROR record of component MAIN, the text
// "<prefix> <value>\n". The value is printed with %lld, so ub8 values of 2^63 and above read as
// negative numbers. NULL information is not looked at. Whether a record is written is the
// logger's filter; the kernel makes the call for every value.
//
// Any thread may call them; they never allocate themselves and return VXLMPR_DTYPE_RET_OK.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"

typedef ub1 (*vxlmpr_print_column_fp)(void *colptr, ub4 numrows, const char *prefix);

struct vxlmpr_print_column_ctx {
  ub4 *coltype_vxlmpr_print_column_ctx;  // 0 ub1, 1 ub2, 2 ub4, 3 ub8
  vxlmpr_print_column_fp *fp_vxlmpr_print_column_ctx;
};

// coltype 0 to 3.
vxlmpr_print_column_fp vxlmpr_print_column_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 coltype);

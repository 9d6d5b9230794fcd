// The table, lookup and entry points of vxlmpr_bexpr_const_col; its 7000 entries are built ten
// units apart, one constant type each (const_column_arith_table_<p>.cc).
#include "kernels/arith/const_column_arith_body.h"

VXLMPR_ARITH_TABLE(ConstColArith, bexpr_const_col)

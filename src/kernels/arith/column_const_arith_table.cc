// The table, lookup and entry points of vxlmpr_bexpr_col_const; its 7000 entries are built ten
// units apart, one column type each (column_const_arith_table_<p>.cc).
#include "kernels/arith/column_const_arith_body.h"

VXLMPR_ARITH_TABLE(ColConstArith, bexpr_col_const)

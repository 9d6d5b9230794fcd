// The table, lookup and entry points of vxlmpr_bexpr_col_col; its 7000 entries are built ten
// units apart, one first type each (column_column_arith_table_<p>.cc).
#include "kernels/arith/column_column_arith_body.h"

VXLMPR_ARITH_TABLE(ColColArith, bexpr_col_col)

"""Numeric cases of the end-to-end expression test (see test_e2e_expressions.py)."""

import plan_image as pi
from plan_image import Enc, ENode
from e2e_case import Case
from e2e_table import col
from expr_values import k_int

CASES = [
    Case('add_i2_i4', ENode(pi.OPT_ADD, [col('i2'), col('i4')], Enc('int', 8, nulls=True)), sql='i2::BIGINT + i4'),
    Case('gt_i4_const', ENode(pi.OPT_GT, [col('i4'), k_int(100)], Enc('bv', nulls=True)), sql='i4 > 100',
         filter=True),
]

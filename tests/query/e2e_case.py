"""One expression of the end-to-end expression test and what its answer is checked against.

Case(name, tree, sql=None, model=None, diff=None, filter=False, status=None, families=())
  name      unique and short ('add_i4_i8');
  tree      a plan_image.ENode over e2e_table columns (e2e_table.col) and constants (expr_values);
  sql       the DuckDB expression (a projection) or predicate (filter=True) over t's columns;
  model     instead of sql: a function of the row (dict name -> Python value) giving the expected
            value (or, for a filter, whether the row is selected), where the node follows its host
            database and DuckDB differs;
  diff      with a model: that difference in one line (the test prints every one in one table);
  filter    True: the tree is a predicate run by the filter operator; the selected ids are
            compared;
  status    the expected status bits of the whole query (e.g. plan_image.STATUS_OUT_OF_RANGE;
            STATUS_OK is added); the rows are still compared, with the sql or the model;
  families  optional: the kernel families the case is meant to reach (checked against the log).

A projection's result comes back in the tree's encoding: integers (unsigned ones as such),
decimal.Decimal, float, datetime.date / datetime.datetime / datetime.time, str (strings decoded
in their collation's character set) or None; a predicate in a projection comes back as CAST_INT
of its truth column (1, 0 or None).
"""

import plan_image as pi


class Case:

    def __init__(self, name, tree, sql=None, model=None, diff=None, filter=False, status=None, families=()):
        if (sql is None) == (model is None):
            raise ValueError(f'case {name}: give sql or model, one of them')
        if model is not None and not diff:
            raise ValueError(f'case {name}: a model states its difference from DuckDB (diff)')
        if not isinstance(tree, pi.ENode):
            raise ValueError(f'case {name}: the tree is an operation node')
        if filter and tree.enc.kind != 'bv':
            raise ValueError(f'case {name}: a filter is a predicate (a bit-vector result)')
        self.name, self.tree, self.sql, self.model, self.diff = name, tree, sql, model, diff
        self.filter, self.status, self.families = filter, status, tuple(families)
        self.module = None      # the case module it came from, set by the test

    def __repr__(self):
        return f'Case({self.name})'

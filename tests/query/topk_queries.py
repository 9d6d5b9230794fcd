"""ORDER BY ... DESC LIMIT k as the host plans it for a cluster: a top-k per core over each
core's chunks into a DRAM relation (no local merge: its rows unsorted), then one final top-k
over that relation in a task that runs once (ddop ONE), a local merge that sorts, its rows sent
to the host. Shared by the whole-node tests that run it over
their own loaded tables."""

import plan_image as pi

MAX, MIN = 1, 2   # key directions: descending, ascending


def plan(oid, plan_cols, keys, k, inter_relid=777, vbsz=65536):
    """The plan: a top-k per core of relation oid (its columns plan_cols, a list of
    pi.ResultCol) into relation inter_relid, then the final one over it, its result in value
    buffers of vbsz bytes; keys are (column position, MAX or MIN) pairs, none for a limit
    alone."""
    p = pi.ScanPlan()
    inter_cols = [pi.ResultCol(i + 1, c.width, c.nullable, c.varlen, c.padded, c.enc) for i, c in enumerate(plan_cols)]
    final = p.top_k((inter_relid, inter_cols), keys, k, is_base=0, vbsz=vbsz)
    per_core = p.top_k((oid, plan_cols), keys, k, out_relid=inter_relid, out_strg=pi.STRG_DRAM, merge=0)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def order_by_desc_limit(test, host, qid, oid, plan_cols, rows, key, k=10, wait=60.0, inter_relid=777):
    """Runs ORDER BY column `key` DESC LIMIT k over relation oid (its columns plan_cols, a list
    of pi.ResultCol; its rows as tuples in column order) and checks the result against Python's
    sort: the keys come out in descending order, equal to the k largest, and every row returned
    is a row of the table (rows of equal keys may come from any core). Returns the rows."""
    p = plan(oid, plan_cols, [(key, MAX)], k, inter_relid)
    host.send_query(qid, p)
    end = host.wait_end(qid, timeout=wait)
    test.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK))
    got = [tuple(r) for pk in host.results(qid) for r in pk.rows]
    want = sorted(rows, key=lambda r: r[key], reverse=True)[:k]
    test.assertEqual([r[key] for r in got], [r[key] for r in want])
    pool = list(map(tuple, rows))
    for r in got:
        test.assertIn(r, pool)
        pool.remove(r)
    return got


def check_orders(test, oid, plan_cols, orders, table_rows, same_row, ks):
    """Runs every ORDER BY of orders ((plan keys, SQL order) pairs) with each limit of ks (-1: a
    full ordering) over relation oid of a QueryCase test and checks it against the test's DuckDB
    answer: the ids (column 0) in its order, each row as same_row(got, stored) finds it in
    table_rows (the stored rows by id)."""
    for keys, order in orders:
        want_all = [r[0] for r in test.ask(f'SELECT id FROM o ORDER BY {order}')]
        for k in ks:
            with test.subTest(order=order, k=k):
                got = [tuple(r) for r in test.run_plan(plan(oid, plan_cols, keys, k))]
                test.assertEqual([r[0] for r in got], want_all[:k] if k > 0 else want_all)
                for r in got:
                    test.assertTrue(same_row(r, table_rows[r[0]]), (r, table_rows[r[0]]))

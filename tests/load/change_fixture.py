"""The tables, messages and scans of the change-message tests (their base is
node_cases.ChangeCase).

Every case gets a table of its own: 20 rows (key, nullable decimal value, row id) in two
units of 10, with or without a primary key on the key. A change message follows (the host's
INSERT_BGN, then the versioned packet); a garbage collection behind it is the barrier that
says it was handled (it runs on the table's owner core after the change, and no change
message has an answer of its own), and its cp_status says whether change processing went on
(0) or stopped (2: a refused message). Scans at two snapshots, before and after the change,
read the rows back.
"""

import collections
import decimal
import struct

import host_client as h

import plan_image as pi

# What a change chunk's per-row type byte says of the row it names: it takes the packet's change
# types (host_client.CHTY_*), read per row as none inserts the row, update deletes it and append
# replaces it.
INSERT, DELETE, REPLACE = h.CHTY_NONE, h.CHTY_UPDATE, h.CHTY_APPEND
VB = 4096
WAIT = 60.0
CHANGE_SCN = 10
BEFORE, AFTER = 5, 20          # the scans' snapshots

# Code bytes -> the layout of dictionary codes of that width without subcodes.
CODE_LAYOUT = {1: 1, 2: h.DICTWT_2_0, 4: h.DICTWT_4_0}


def code_and_name_scan_cols(slot):
    """The scan columns of a table (integer, dictionary code, padded name, integer): codes read
    as 4-byte codes, names in slots of slot bytes."""
    return [pi.ResultCol(1, 64),
            pi.ResultCol(2, 32, nullable=True, enc=pi.Enc('dict', 4, nulls=True, dictwt=h.DICTWT_4_0)),
            pi.ResultCol(3, 8 * (slot + pi.PVAR_LENGTH_BYTES), nullable=True, padded=True),
            pi.ResultCol(4, 64)]
# The barrier's database snapshot: not below any snapshot a 4-byte slot of a change record
# can name (so it never rolls the table back).
BARRIER_SCN = (1 << 64) - 2
KEYS = list(range(0, 200, 10))


def columns(value=None, key=None, rowid=None):
    """key (8-byte integer), value (nullable decimal, exponent -2), row id (8-byte integer)."""
    return [key or h.IntegerColumn(8), value or h.DecimalColumn(8, -2, nullable=True),
            rowid or h.IntegerColumn(8)]


def row(k, value='same', rid=None):
    return (k, (None if k % 7 == 0 else k) if value == 'same' else value,
            1000000 + k if rid is None else rid)


TABLE = [row(k) for k in KEYS]
UNITS = [h.ChangeRecord(1, 1, 10), h.ChangeRecord(2, 1, 10)]


def applied(model, rows, by_key):
    """The model (row id -> row) after change rows (key, value, row id, change type), matched by
    key or by row id, or by row id deletes alone ((row id,))."""
    after = dict(model)
    for row in rows:
        if len(row) == 1:
            after.pop(row[0], None)
            continue
        k, v, rid, kind = row
        for r in [r for r, old in after.items() if (old[0] == k if by_key else r == rid)]:
            del after[r]
        if kind != DELETE:
            after[rid] = (k, v, rid)
    return after


def as_result(rows):
    return collections.Counter(
        (k, None if d is None else decimal.Decimal(d), r) for k, d, r in rows)


class ChangeType1(h.IntegerColumn):
    """The change-type column: one signed byte a row."""

    def __init__(self):
        super().__init__(1)


def load_stream(host, oid, rows, rows_per_chunk):
    """A whole load of rows from host: its begin, the chunks and its end."""
    chunks = h.Table(columns(), rows).chunks(rows_per_chunk, VB)
    return ([h.ldbgn(oid, host.nw_name, host.fg_id, host.inst_id)] +
            [h.rel_packet(oid, c) for c in chunks] + [h.ldend(oid)])


def append_stream(host, oid, txid, scn, rows, rows_per_chunk, cols=None):
    """A whole append of rows by transaction txid from host: its begin, one versioned chunk of
    rows_per_chunk rows at a time (of cols, the table's columns by default), the update end and
    the transaction end."""
    packets = [h.update_bgn(oid, txid, host.nw_name, host.fg_id, host.inst_id)]
    for n in range(0, len(rows), rows_per_chunk):
        part = rows[n:n + rows_per_chunk]
        k = n // rows_per_chunk
        chunk = h.build_chunk(100 + k, cols or columns(), part, VB)
        packets.append(h.ver_packet(oid, [h.ChangeRecord(10 + k, scn, len(part), txid=txid)],
                                    chunk, h.CHTY_APPEND)[0])
    return packets + [h.update_end(oid, txid), h.endtrans(txid, scn)]


def table_cols(nullable=False):
    """The table's three columns (key, value, row id), the key and row id declared without
    NULLs unless nullable."""
    return [pi.ResultCol(1, 64, nullable=nullable), pi.ResultCol(2, 64, nullable=True),
            pi.ResultCol(3, 64, nullable=nullable)]


COLS = table_cols()


def scan_plan(oid, nullable=False, **task):
    """A scan of the table's three columns, its rows sent to the host (task: the task's
    granule and degree)."""
    plan = pi.ScanPlan()
    op = plan.send_result([(oid, table_cols(nullable))])
    plan.task([op], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS, **task)
    return plan


def tables_plan(oids, cols=COLS):
    """The rows of each table of oids sent to the host, a task per table (output relations 900,
    901, ...), every core reading it chunk by chunk."""
    plan = pi.ScanPlan()
    for k, oid in enumerate(oids):
        op = plan.send_result([(oid, cols)], out_relid=900 + k)
        plan.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK,
                  op_dest=pi.DEST_RDBMS)
    return plan


def signed(v):
    """An 8-byte cell as the signed integer it holds."""
    if v is None or isinstance(v, int):
        return v if v is None or v < 2 ** 63 else v - 2 ** 64
    return struct.unpack('<q', v)[0]


def cents(v):
    return None if v is None else decimal.Decimal(v).scaleb(-2)


def in_cents(c):
    """A decimal cell (a value read with its column's scale) as the integer the node keeps."""
    return int(c.scaleb(2)) if isinstance(c, decimal.Decimal) else signed(c)


# COUNT(*), COUNT(value), SUM(value), MIN(key), MAX(row id): (operation, column, nullable result).
AGGREGATES = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_CO, 2, False), (pi.AGG_SM, 2, True),
              (pi.AGG_MN, 1, True), (pi.AGG_MX, 3, True)]


def aggregate_plan(oid):
    """AGGREGATES over the table in one stage on one core."""
    p = pi.ScanPlan()
    s = p.send_result([(777, [pi.ResultCol(k + 1, 64, nullable=a[2]) for k, a in enumerate(AGGREGATES)])],
                      is_base=0, vbsz=4096)
    f = p.scalar_aggregation(oid, COLS, AGGREGATES, out_relid=777)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
    return p


def aggregate_model(rows):
    """AGGREGATES of model rows (key, value, row id), the value's sum in cents."""
    vals = [r[1] for r in rows if r[1] is not None]
    return (len(rows), len(vals), int(sum(vals) * 100) if vals else None,
            min((r[0] for r in rows), default=None), max((r[2] for r in rows), default=None))


# A group-by of the table on one core: its groups' table and its spilled rows, each sent.
GROUP_HT, GROUP_SPILL, GROUP_HT_OUT, GROUP_SPILL_OUT = 787, 788, 910, 911


def group_plan(oid, keys, aggs, out_cols, buckets=1024, overflow=False):
    """GROUP BY keys with aggs (out_cols: its table's columns) in buckets; rows that find no
    bucket are sent as they are, or grouped again by the task itself where overflow."""
    p = pi.ScanPlan()
    sends = [p.send_result([(GROUP_HT, out_cols)], out_relid=GROUP_HT_OUT, is_base=0)]
    if not overflow:
        sends.append(p.send_result([(GROUP_SPILL, COLS)], out_relid=GROUP_SPILL_OUT, is_base=0))
    g = p.group_by(oid, COLS, keys, aggs, buckets, ht_relid=GROUP_HT, spill_relid=GROUP_SPILL,
                   overflow=overflow, spill_rows=64)
    for s_ in sends:
        p.task([s_], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
    return p


def cid_for_first_deserializer(cores):
    """A chunk id whose versioned packets the node hands to its first deserializer, the one
    that also passes GC commands on, so that both keep their order."""
    for cid in range(1, 1000):
        if h.crc32c(struct.pack('<I', cid)) % cores == 0:
            return cid
    raise AssertionError('no chunk id found')


def image(k, value, change):
    """A row of a change chunk: the table's row and its change type."""
    return row(k, value) + (change,)


VB_SMALL = 32      # small buffers keep a message, and the number of its slots, small
# One change message by row id (a replacement and a delete in a unit that has a version, an
# insert into a new unit) and one by primary key (all three in one record): (by key, records,
# change rows).
MESSAGES = {
    'row id': (False, [h.ChangeRecord(1, CHANGE_SCN, 2), h.ChangeRecord(3, CHANGE_SCN, 1)],
               [image(10, 99, REPLACE), image(20, None, DELETE),
                image(7000, 70, INSERT)]),
    'primary key': (True, [h.ChangeRecord(0, CHANGE_SCN, 3)],
                    [image(10, 99, REPLACE), image(20, None, DELETE),
                     image(15, 70, INSERT)]),
}

"""The reference database the whole-node query tests and the query benchmark compare with.

DuckDB (the npm package @duckdb/node-api, driven by duckdb/oracle.mjs in a Node child process)
when Node and the package are there; otherwise SQLite through Python's sqlite3, with decimals
held as scaled integers. With CI=true a missing DuckDB is an error, so that CI always compares
with DuckDB. The folder of the installed package is VXL_DUCKDB_DIR (default: duckdb/ beside
this file).

Tables are described once (Column: name, SQL type, decimal scale) and handed over as rows of
Python values: int, float, decimal.Decimal, str, datetime.date, datetime.datetime,
datetime.time or None (floats go over as their shortest round-trip text, so DOUBLE and FLOAT
values arrive exactly). Query answers come back
normalised to the same Python values, whichever oracle ran them.
"""

import collections
import contextlib
import datetime
import decimal
import gc
import itertools
import json
import os
import shutil
import sqlite3
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DUCKDB_VERSION = '1.5.6'


class Column:
    """A table column: its name, its SQL type (TINYINT, SMALLINT, INTEGER, BIGINT and their
    unsigned forms UTINYINT .. UBIGINT, FLOAT, DOUBLE, DECIMAL(p,s) up to 38 digits, VARCHAR, DATE,
    TIMESTAMP (microseconds), TIME). The SQLite fallback holds the signed integers, decimals,
    strings and dates alone."""

    def __init__(self, name, sqltype):
        self.name, self.sqltype = name, sqltype
        self.scale = int(sqltype.split(',')[1].rstrip(')')) if sqltype.startswith('DECIMAL') else None


class OracleMissing(Exception):
    pass


def duckdb_dir():
    return os.environ.get('VXL_DUCKDB_DIR') or os.path.join(HERE, 'duckdb')


def _csv_value(v):
    if v is None:
        return '\\N'
    if isinstance(v, (datetime.datetime, datetime.time)):
        return str(v)
    if isinstance(v, datetime.date):
        return v.isoformat()
    if isinstance(v, decimal.Decimal):
        return format(v, 'f')
    if isinstance(v, float):
        return repr(v)
    return str(v)


def _csv_field(v):
    # Strings are always quoted: "" is the empty string, \N (unquoted) is NULL.
    return '"' + v.replace('"', '""') + '"' if isinstance(v, str) else _csv_value(v)


def _quoted(values):
    return list(map('"{}"'.format, map(str.replace, values, itertools.repeat('"'), itertools.repeat('""'))))


# The CSV text of a column whose values (NULLs aside) are all of one of these types, a column
# at a time: what _csv_field gives each of them.
_CSV_COLUMN = {
    str: _quoted,
    int: lambda values: list(map(int.__repr__, values)),
    float: lambda values: list(map(float.__repr__, values)),
    decimal.Decimal: lambda values: list(map(format, values, itertools.repeat('f'))),
    # Equal dates have the same text, and a column holds few distinct ones.
    datetime.date: lambda values: list(map({d: d.isoformat() for d in set(values)}.__getitem__, values)),
    datetime.datetime: lambda values: list(map(datetime.datetime.__str__, values)),
    datetime.time: lambda values: list(map(datetime.time.__str__, values)),
}


def _csv_column(values):
    types = set(map(type, values))
    has_null = type(None) in types
    types.discard(type(None))
    if not types:
        return ['\\N'] * len(values)
    text = _CSV_COLUMN.get(types.pop()) if len(types) == 1 else None
    if text is None:
        return list(map(_csv_field, values))
    if not has_null:
        return text(values)
    following = iter(text([v for v in values if v is not None])).__next__
    return ['\\N' if v is None else following() for v in values]


def _write_csv(f, rows, block=65536):
    """The rows as CSV lines, a block of rows at a time converted column by column."""
    if not isinstance(rows, (list, tuple)):
        rows = list(rows)
    widths = set(map(len, rows)) if set(map(type, rows)) <= {tuple, list} else set()
    width = widths.pop() if len(widths) == 1 else 0
    if not width:
        for r in rows:
            f.write(','.join(map(_csv_field, r)) + '\n')
        return
    for start in range(0, len(rows), block):
        part = rows[start:start + block]
        columns = [_csv_column([r[k] for r in part]) for k in range(width)]
        f.write('\n'.join(map(','.join, zip(*columns))) + '\n')


class DuckDBOracle:
    """DuckDB in a Node child process speaking JSON lines (see duckdb/oracle.mjs)."""

    def __init__(self, threads=4):
        node = shutil.which('node')
        package = os.path.join(duckdb_dir(), 'node_modules', '@duckdb', 'node-api', 'package.json')
        if not node:
            raise OracleMissing('node is not installed')
        if not os.path.exists(package):
            raise OracleMissing(f'@duckdb/node-api is not installed in {duckdb_dir()} (npm ci there)')
        env = dict(os.environ, VXL_DUCKDB_DIR=duckdb_dir())
        self.proc = subprocess.Popen([node, os.path.join(HERE, 'duckdb', 'oracle.mjs'), '--threads', str(threads)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        self.dir = None
        try:
            self.dir = tempfile.mkdtemp(prefix='vxl-oracle-')
            self.version = self._ask({'op': 'version'})['version']
        except BaseException:
            self.close()    # the caller gets no oracle to close
            raise
        self.name = f'duckdb {self.version}'

    def _ask(self, req):
        self.proc.stdin.write(json.dumps(req) + '\n')
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError(f'the DuckDB oracle ended (exit {self.proc.poll()})')
        ans = json.loads(line)
        if 'error' in ans:
            raise RuntimeError(f'DuckDB: {ans["error"]}')
        return ans

    def load(self, table, columns, rows):
        """Creates the table and fills it from a CSV file; returns DuckDB's load time in ms."""
        path = os.path.join(self.dir, f'{table}.csv')
        with open(path, 'w', newline='') as f:
            _write_csv(f, rows)
        ans = self._ask({'op': 'load', 'table': table, 'columns': [[c.name, c.sqltype] for c in columns],
                         'csv': path})
        if ans['rows'] != len(rows):
            raise RuntimeError(f'DuckDB loaded {ans["rows"]} rows of {len(rows)} into {table}')
        os.unlink(path)
        return ans['ms']

    def run(self, sql, kinds, repeat=1):
        """The rows of the query with each column converted by kinds ('int', 'dec<scale>', 'dec'
        (the exact value at DuckDB's scale), 'float', 'bool' (1 or 0), 'date', 'datetime',
        'time', 'str'); with repeat, also the time of each run in ms."""
        # An answer of a million rows is a million lists while it is read and converted: the
        # cyclic collector would walk them all at each of its full passes in that time (they
        # hold no cycle; reference counting frees them).
        with _collector_paused():
            ans = self._ask({'op': 'query', 'sql': sql, 'repeat': repeat})
            rows, ms = _converted_rows(ans['rows'], kinds), ans['ms']
            del ans
        return rows, ms

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if not self.proc.stdout.closed:
            self.proc.stdout.close()
        if self.dir is not None:
            shutil.rmtree(self.dir, ignore_errors=True)


class SqliteOracle:
    """SQLite in this process: DECIMAL columns hold scaled integers, so sums stay exact; the
    answer's decimal columns are scaled back."""

    def __init__(self):
        self.db = sqlite3.connect(':memory:')
        self.name = f'sqlite {sqlite3.sqlite_version}'
        self.scales = {}

    def load(self, table, columns, rows):
        def affinity(c):
            return 'TEXT' if c.sqltype in ('VARCHAR', 'DATE') else 'INTEGER'
        self.db.execute(f'DROP TABLE IF EXISTS {table}')
        self.db.execute(f'CREATE TABLE {table} ({", ".join(f"{c.name} {affinity(c)}" for c in columns)})')

        def stored(v, c):
            if v is None:
                return None
            if c.scale is not None:
                return int(decimal.Decimal(v).scaleb(c.scale))
            if isinstance(v, datetime.date):
                return v.isoformat()
            return v
        self.db.executemany(f'INSERT INTO {table} VALUES ({", ".join("?" * len(columns))})',
                            ([stored(v, c) for v, c in zip(r, columns)] for r in rows))
        self.db.commit()
        return 0.0

    def run(self, sql, kinds, repeat=1):
        rows = self.db.execute(sql).fetchall()
        out = []
        for r in rows:
            out.append(tuple(None if v is None else
                             decimal.Decimal(v).scaleb(-int(k[3:])) if k.startswith('dec') else _convert(v, k)
                             for v, k in zip(r, kinds)))
        return out, [0.0]

    def close(self):
        self.db.close()


@contextlib.contextmanager
def _collector_paused():
    was = gc.isenabled()
    gc.disable()
    try:
        yield
    finally:
        if was:
            gc.enable()


def _float(v):
    """A DOUBLE answer: a JSON number, or the text of an infinity or a NaN."""
    return float(v) if not isinstance(v, str) else float({'Infinity': 'inf', '-Infinity': '-inf'}.get(v, v))


def _convert(v, kind):
    if v is None:
        return None
    if kind == 'int':
        if isinstance(v, str) and not v.lstrip('-').isdigit():
            d = decimal.Decimal(v)      # a decimal answer to an integer question: kept if not whole
            return int(d) if d == d.to_integral_value() else d
        return int(v)
    if kind == 'dec':
        return decimal.Decimal(str(v))
    if kind == 'float':
        return _float(v)
    if kind == 'bool':
        return int(bool(v))
    if kind == 'date':
        return datetime.date.fromisoformat(v)
    if kind == 'datetime':
        return datetime.datetime.fromisoformat(v)
    if kind == 'time':
        return datetime.time.fromisoformat(v)
    if kind.startswith('dec'):
        return decimal.Decimal(v).quantize(decimal.Decimal(1).scaleb(-int(kind[3:])))
    if kind == 'str':
        return str(v)
    raise ValueError(f'column kind {kind}')


def _present(f):
    """f of each value, NULL kept."""
    return lambda values: list(map(f, values)) if None not in values else \
        [None if v is None else f(v) for v in values]


def _dec_column(kind):
    exp = decimal.Decimal(1).scaleb(-int(kind[3:]))
    return _present(lambda v: decimal.Decimal(v).quantize(exp))


# What _convert gives each value of a column of the kind, a column at a time. An 'int' value
# that int() takes is a JSON number or the text of an integer: whichever way _convert reads
# such a text, it ends at the same int; any other makes the column go value by value.
_COLUMN_CONVERT = {
    'int': _present(int),
    'dec': _present(lambda v: decimal.Decimal(str(v))),
    'float': _present(_float),
    'bool': _present(lambda v: int(bool(v))),
    'date': _present(datetime.date.fromisoformat),
    'datetime': _present(datetime.datetime.fromisoformat),
    'time': _present(datetime.time.fromisoformat),
    'str': _present(str),
}


def _converted_column(values, kind):
    try:
        convert = _COLUMN_CONVERT.get(kind) or (_dec_column(kind) if kind.startswith('dec') else None)
        if convert is not None:
            return convert(values)
    except Exception:
        pass
    # Value by value: an unknown kind fails at its first value, a text int() refuses is read
    # as a decimal, and so on.
    return [_convert(v, kind) for v in values]


def _converted_rows(rows, kinds):
    """[tuple(_convert(v, k) for v, k in zip(r, kinds)) for r in rows], a column at a time."""
    widths = set(map(len, rows))
    if len(widths) == 1:
        try:
            width = min(widths.pop(), len(kinds))
            if width:
                return list(zip(*[_converted_column([r[k] for r in rows], kinds[k]) for k in range(width)]))
        except Exception:
            pass    # row by row below: the first bad value in row order raises
    return [tuple(_convert(v, k) for v, k in zip(r, kinds)) for r in rows]


def row_counts(rows):
    """The count of each row (a Counter)."""
    return collections.Counter(rows)


def same_counts(a, b):
    """Two Counters of rows compared as plain dicts: Counter's own == walks both in Python.
    Alike as long as neither holds a count of zero or below, which counting rows never makes."""
    return dict.__eq__(a, b)


def open_oracle(threads=4, allow_sqlite=True):
    """DuckDB, else SQLite (not under CI=true, nor when allow_sqlite is false)."""
    try:
        return DuckDBOracle(threads)
    except OracleMissing as e:
        if os.environ.get('CI') == 'true' or not allow_sqlite:
            raise RuntimeError(f'the DuckDB oracle is required here: {e}') from e
        return SqliteOracle()

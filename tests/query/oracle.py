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

import datetime
import decimal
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
        self.dir = tempfile.mkdtemp(prefix='vxl-oracle-')
        self.version = self._ask({'op': 'version'})['version']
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
            for r in rows:
                # Strings are always quoted: "" is the empty string, \N (unquoted) is NULL.
                f.write(','.join('"' + v.replace('"', '""') + '"' if isinstance(v, str) else _csv_value(v)
                                 for v in r) + '\n')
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
        ans = self._ask({'op': 'query', 'sql': sql, 'repeat': repeat})
        return [tuple(_convert(v, k) for v, k in zip(r, kinds)) for r in ans['rows']], ans['ms']

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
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


def open_oracle(threads=4, allow_sqlite=True):
    """DuckDB, else SQLite (not under CI=true, nor when allow_sqlite is false)."""
    try:
        return DuckDBOracle(threads)
    except OracleMissing as e:
        if os.environ.get('CI') == 'true' or not allow_sqlite:
            raise RuntimeError(f'the DuckDB oracle is required here: {e}') from e
        return SqliteOracle()

// DuckDB as the reference for the whole-node query tests and the query benchmark.
//
// Runs as a child process of the Python side and speaks JSON lines: one request a line on
// standard input, one answer a line on standard output.
//   {"op": "version"}                          -> {"version": "1.5.6"}
//   {"op": "load", "table": "t", "columns": [["a", "INTEGER"], ...], "csv": "/path"}
//                                              -> {"rows": n, "ms": t}
//   {"op": "query", "sql": "...", "repeat": n} -> {"rows": [[...], ...], "ms": [t, ...]}
// The CSV files have no header; a NULL is \N and an empty string is "" (quoted), so the two
// stay apart. Values come back as JSON: integers of any width and decimals as strings (exact),
// FLOAT and DOUBLE as numbers (NaN and the infinities as their text), NULL as null, dates,
// timestamps and times as their text. Any failure answers {"error": "..."}.
//
// Options: --threads N (DuckDB's thread count; default 4). The package is taken from the folder
// VXL_DUCKDB_DIR names (an installed copy: package.json and node_modules), else from beside this
// file.

import { createRequire } from 'node:module';
import path from 'node:path';
import readline from 'node:readline';
import { pathToFileURL } from 'node:url';

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const IDENT = /^[A-Za-z_][A-Za-z0-9_]*$/;
const TYPE = /^[A-Z]+(\(\d+(,\s*\d+)?\))?$/;

function quoteString(s) {
  return `'${String(s).replaceAll("'", "''")}'`;
}

function jsonValue(v) {
  if (v === null || v === undefined) return null;
  if (typeof v === 'bigint') return v.toString();
  if (typeof v === 'number') return Number.isFinite(v) ? v : String(v);   // JSON has no NaN or infinity
  if (typeof v === 'boolean') return v;
  return v.toString();   // DECIMAL, DATE, VARCHAR and the rest: their exact text
}

async function loadDuckDB() {
  const dir = process.env.VXL_DUCKDB_DIR || path.dirname(new URL(import.meta.url).pathname);
  const require = createRequire(path.join(path.resolve(dir), 'package.json'));
  return import(pathToFileURL(require.resolve('@duckdb/node-api')).href);
}

async function main() {
  const { DuckDBInstance } = await loadDuckDB();
  const threads = Number.parseInt(option('--threads', '4'), 10);
  if (!(threads > 0)) throw new Error('--threads wants a positive count');
  const instance = await DuckDBInstance.create(':memory:', { threads: String(threads) });
  const conn = await instance.connect();
  const out = (obj) => process.stdout.write(JSON.stringify(obj) + '\n');

  const handlers = {
    async version() {
      const r = await conn.runAndReadAll('SELECT version()');
      return { version: String(r.getRows()[0][0]).replace(/^v/, '') };
    },
    async load(req) {
      if (!IDENT.test(req.table)) throw new Error(`table name ${req.table}`);
      const cols = req.columns.map(([name, type]) => {
        if (!IDENT.test(name) || !TYPE.test(type)) throw new Error(`column ${name} ${type}`);
        return [name, type];
      });
      const start = performance.now();
      await conn.run(`DROP TABLE IF EXISTS ${req.table}`);
      await conn.run(`CREATE TABLE ${req.table} (${cols.map(([n, t]) => `${n} ${t}`).join(', ')})`);
      const spec = cols.map(([n, t]) => `${quoteString(n)}: ${quoteString(t)}`).join(', ');
      await conn.run(`INSERT INTO ${req.table} SELECT * FROM read_csv(${quoteString(req.csv)}, header = false, auto_detect = false, ` +
                     `delim = ',', quote = '"', escape = '"', nullstr = '\\N', ` +
                     `columns = {${spec}})`);
      const ms = performance.now() - start;
      const n = await conn.runAndReadAll(`SELECT count(*) FROM ${req.table}`);
      return { rows: Number(n.getRows()[0][0]), ms };
    },
    async query(req) {
      const repeat = Math.max(1, req.repeat ?? 1);
      const ms = [];
      let rows = null;
      for (let i = 0; i < repeat; i++) {
        const start = performance.now();
        const r = await conn.runAndReadAll(req.sql);
        ms.push(performance.now() - start);
        if (rows === null) rows = r.getRows().map((row) => row.map(jsonValue));
      }
      return { rows, ms };
    },
  };

  const lines = readline.createInterface({ input: process.stdin, terminal: false });
  for await (const line of lines) {
    if (!line.trim()) continue;
    try {
      const req = JSON.parse(line);
      const handler = handlers[req.op];
      if (!handler) throw new Error(`unknown op ${req.op}`);
      out(await handler(req));
    } catch (e) {
      out({ error: String(e && e.message ? e.message : e) });
    }
  }
  conn.closeSync();
  instance.closeSync();
}

main().catch((e) => {
  process.stderr.write(`oracle: ${e && e.stack ? e.stack : e}\n`);
  process.exit(1);
});

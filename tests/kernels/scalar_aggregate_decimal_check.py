#!/usr/bin/env python3
"""Checks decimal SUM, MIN and MAX without keys against Python's decimal and integers.

Usage: scalar_aggregate_decimal_check.py <scalar_aggregate_decimal_dump>

Each line of the dump is one fold of k rows into a decimal aggregate (see the dump's header).
SUM: the rows are added one by one in exact decimal arithmetic; a running sum whose magnitude
reaches 10^36 (DSB16) or 10^72 (DSB32) loses that much and the status must be 1. MIN and MAX:
a row replaces the aggregate only when strictly smaller or greater. A DSB32 row entering a
DSB16 aggregate counts as its four low limbs. Every result must be in normal form.
"""

import decimal
import sys

import decimal_reference as ref
from decimal_reference import normal_form, wide_value


class Checker(ref.Checker):
    def check(self, line, f):
        if f[0] == 'BADSTATUS':
            self.fail(line, 'a MIN or MAX kernel returned a status other than OK')
            return
        kind, in_w, ag_w, flag = f[0], int(f[1]), int(f[2]), int(f[3])
        n = ag_w // 4
        start = [int(x) for x in f[4:4 + n]]
        result = [int(x) for x in f[4 + n:4 + 2 * n]]
        k = int(f[4 + 2 * n])
        rest = [int(x) for x in f[5 + 2 * n:]]
        if in_w in (16, 32):
            m = in_w // 4
            rows = [rest[i * m:(i + 1) * m] for i in range(k)]
            # A row narrower than the aggregate is widened, a wider one keeps its low limbs.
            values = [wide_value(r[:min(m, n)]) for r in rows]
        else:
            values = rest
        if len(values) != k or not normal_form(result):
            self.fail(line, 'malformed line or a result not in normal form')
            return
        limit = decimal.Decimal(10) ** (9 * n)
        if kind == 'SUM':
            s = decimal.Decimal(wide_value(start))
            overflow = False
            for v in values:
                s += decimal.Decimal(v)
                if abs(s) >= limit:
                    overflow = True
                    s -= limit if s > 0 else -limit
            want, want_status = int(s), 1 if overflow else 0
            if flag != want_status:
                self.fail(line, f'status {flag}, want {want_status}')
            self.count(f'SUM {ag_w} {"overflow" if overflow else "in range"}')
        else:
            a = wide_value(start)
            for v in values:
                if (v > a) if flag else (v < a):
                    a = v
            want = a
            self.count(f'{"MAX" if flag else "MIN"} {ag_w}')
        if wide_value(result) != want:
            self.fail(line, f'result {wide_value(result)}, want {want}')


def main():
    decimal.setcontext(decimal.Context(prec=200))
    lines = ref.dump_lines(__doc__)
    if lines is None:
        return 2
    checker = Checker()
    for line, fields in lines:
        checker.check(line, fields)
    kinds = [f'SUM {w} {o}' for w in (16, 32) for o in ('overflow', 'in range')]
    kinds += [f'{m} {w}' for m in ('MIN', 'MAX') for w in (16, 32)]
    return checker.verdict(kinds, minimum=20)


if __name__ == '__main__':
    sys.exit(main())

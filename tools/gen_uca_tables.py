#!/usr/bin/env python3
"""Writes the built-in UCA weight tables from the published DUCET files (allkeys-*.txt).

Usage: gen_uca_tables.py DATA_DIR OUTPUT.inc

DATA_DIR holds allkeys-4.0.0.txt, allkeys-5.2.0.txt and allkeys-9.0.0.txt. For 4.0.0 and 5.2.0
the output defines the pages of the primary-weight layout (one row of `length` 16-bit entries per code point, the
page's length being the most primary weights any of its code points has, plus one for the
ending 0) and the two per-page arrays the record points at:

  UCA 4.0.0 (code points up to U+FFFF, 256 pages):       uca_length, uca_weight
  UCA 5.2.0 (code points up to U+10FFFF, 4352 pages):    uca520_length, uca520_weight

For 9.0.0 it defines the three-level pages and the page pointer array uca900_weight (4352
pages, no length array): a page is row 0 (the number of collation elements of each code point,
0 for code points without entry) followed, for each CE j up to the page's largest count, by a
primary, a secondary and a tertiary row (256 entries each, column = code point & 0xFF). Every
CE of a code point is kept as listed, zero weights included (U+0000 has one all-zero CE; U+FDFA
has 18 CEs); variable ('*') elements weigh like the others.

Rules taken from the file:
- Only lines for a single code point count; the DUCET's own contractions are left out (the
  built-in records have none; tailorings add theirs).
- A code point's entry is the non-zero primary weights of its collation elements, in order
  (zero primaries are ignorable at the primary level); an entry with none is ignorable.
- At most MAX_WEIGHTS primaries are kept per code point (a handful of ligatures expand further).
- A page without any listed code point has no table (null): its code points get implicit
  weights at run time. Unlisted code points of a listed page get the empty (ignorable) entry.

The page arrays are const (read-only memory); the page pointer arrays are not, so that a
tailored record can use the same field type for its own writable pages.
"""

import os
import re
import sys

MAX_WEIGHTS = 8

VERSIONS = (
    # file, version tag, maxchar, C prefix of the pages, length array, weight array
    ("allkeys-4.0.0.txt", "4.0.0", 0xFFFF, "uca400_p", "uca_length", "uca_weight"),
    ("allkeys-5.2.0.txt", "5.2.0", 0x10FFFF, "uca520_p", "uca520_length", "uca520_weight"),
)

CE3_RE = re.compile(r"\[[.*]([0-9A-Fa-f]{4})\.([0-9A-Fa-f]{4})\.([0-9A-Fa-f]{4})\]")
CE_RE = re.compile(r"\[[.*]([0-9A-Fa-f]{4,5})\.[0-9A-Fa-f]{4}\.[0-9A-Fa-f]{4}(?:\.[0-9A-Fa-f]{4,6})?\]")


def fail(msg):
    sys.exit("gen_uca_tables.py: " + msg)


def single_entries(path, version):
    """Yields (line number, code point, collation-element text) of every single-code-point entry
    of a DUCET file (its own contractions are skipped), after checking its @version."""
    seen_version = None
    try:
        f = open(path, encoding="utf-8")
    except OSError as e:
        fail("cannot read %s: %s" % (path, e.strerror))
    with f:
        for lineno, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if line.startswith("@version"):
                seen_version = line.split()[1]
                continue
            if line.startswith("@"):
                continue
            if ";" not in line:
                fail("%s:%d: no ';' in an entry line" % (path, lineno))
            cps, ces = line.split(";", 1)
            cps = cps.split()
            if len(cps) != 1:
                continue  # a contraction of the DUCET
            yield lineno, int(cps[0], 16), ces
    if seen_version != version:
        fail("%s: @version %s, expected %s" % (path, seen_version, version))


def load(path, version, maxchar):
    """Primary weights per code point (single code points only, up to maxchar)."""
    entries = {}
    for lineno, cp, ces in single_entries(path, version):
        found = CE_RE.findall(ces)
        if not found:
            fail("%s:%d: no collation element" % (path, lineno))
        if cp > maxchar:
            continue
        weights = [int(w, 16) for w in found]
        if any(w > 0xFFFF for w in weights):
            fail("%s:%d: primary weight above 0xFFFF" % (path, lineno))
        entries[cp] = [w for w in weights if w != 0][:MAX_WEIGHTS]
    return entries


def emit(out, entries, maxchar, prefix, len_name, weight_name):
    npages = (maxchar + 1) >> 8
    lengths = [0] * npages
    pages = {}
    for cp in entries:
        pages.setdefault(cp >> 8, []).append(cp)
    for page in sorted(pages):
        length = max(len(entries[cp]) for cp in pages[page]) + 1
        lengths[page] = length
        out.append("static const uint16 %s%03X[%d] = {" % (prefix, page, 256 * length))
        row_text = []
        for low in range(256):
            row = entries.get((page << 8) | low, [])
            row = row + [0] * (length - len(row))
            row_text.append(",".join("0x%04X" % w for w in row))
        for i in range(0, 256, 4):
            out.append("    " + ", ".join(row_text[i:i + 4]) + ",")
        out.append("};")
    out.append("")
    out.append("uchar %s[%d] = {" % (len_name, npages))
    for i in range(0, npages, 32):
        out.append("    " + ",".join(str(n) for n in lengths[i:i + 32]) + ",")
    out.append("};")
    out.append("")
    out.append("uint16 *%s[%d] = {" % (weight_name, npages))
    for i in range(0, npages, 4):
        items = []
        for page in range(i, min(i + 4, npages)):
            if lengths[page]:
                items.append("const_cast<uint16 *>(%s%03X)" % (prefix, page))
            else:
                items.append("nullptr")
        out.append("    " + ", ".join(items) + ",")
    out.append("};")
    out.append("")
    return sum(1 for n in lengths if n)


def load900(path):
    """All CEs (primary, secondary, tertiary) per code point, single code points only."""
    entries = {}
    for lineno, cp, ces in single_entries(path, "9.0.0"):
        if cp > 0x10FFFF:
            fail("%s:%d: code point above U+10FFFF" % (path, lineno))
        found = CE3_RE.findall(ces)
        if not found or len(found) != ces.count("["):
            fail("%s:%d: malformed collation element" % (path, lineno))
        if cp in entries:
            fail("%s:%d: U+%04X listed twice" % (path, lineno, cp))
        entries[cp] = [tuple(int(w, 16) for w in ce) for ce in found]
    return entries


def emit900(out, entries):
    npages = 0x110000 >> 8
    pages = {}
    for cp in entries:
        pages.setdefault(cp >> 8, []).append(cp)
    present = [False] * npages
    for page in sorted(pages):
        maxn = max(len(entries[cp]) for cp in pages[page])
        rows = [[0] * 256 for _ in range(1 + 3 * maxn)]
        for cp in pages[page]:
            col = cp & 0xFF
            ces = entries[cp]
            rows[0][col] = len(ces)
            for j, ce in enumerate(ces):
                for level in range(3):
                    rows[1 + 3 * j + level][col] = ce[level]
        present[page] = True
        out.append("static const uint16 uca900_p%03X[%d] = {" % (page, 256 * len(rows)))
        for row in rows:
            for i in range(0, 256, 16):
                out.append("    " + ",".join("0x%04X" % w for w in row[i:i + 16]) + ",")
        out.append("};")
    out.append("")
    out.append("uint16 *uca900_weight[%d] = {" % npages)
    for i in range(0, npages, 4):
        items = []
        for page in range(i, min(i + 4, npages)):
            items.append("const_cast<uint16 *>(uca900_p%03X)" % page if present[page] else "nullptr")
        out.append("    " + ", ".join(items) + ",")
    out.append("};")
    out.append("")


def main():
    if len(sys.argv) != 3:
        fail("usage: gen_uca_tables.py DATA_DIR OUTPUT.inc")
    data_dir, output = sys.argv[1], sys.argv[2]
    out = ["// Generated by tools/gen_uca_tables.py from the DUCET files; do not edit.", ""]
    for fname, version, maxchar, prefix, len_name, weight_name in VERSIONS:
        entries = load(os.path.join(data_dir, fname), version, maxchar)
        if 0x20 not in entries or 0x41 not in entries:
            fail("%s: no entry for U+0020 or U+0041" % fname)
        emit(out, entries, maxchar, prefix, len_name, weight_name)
    entries = load900(os.path.join(data_dir, "allkeys-9.0.0.txt"))
    if entries.get(0x41) != [(0x1C47, 0x20, 0x08)]:
        fail("allkeys-9.0.0.txt: U+0041 is not [.1C47.0020.0008]")
    emit900(out, entries)
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("\n".join(out))
        f.write("\n")
    os.replace(tmp, output)


if __name__ == "__main__":
    main()

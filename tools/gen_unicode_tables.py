#!/usr/bin/env python3
"""Writes the Unicode case tables, the character-class table and the display-width table.

Usage: gen_unicode_tables.py UCD_DIR OUTPUT.inc

UCD_DIR is a Unicode Character Database (UnicodeData.txt, DerivedAge.txt, EastAsianWidth.txt),
normally the latest one. Older versions are cut out of it by age: a code point belongs to
version V when it was assigned in V or earlier, and a case mapping belongs to V when both its
source and its target do.

The output defines, for unicode_tables.cc to wrap:
  plane00 .. planeFF, plane00_qorim500, turk00, u520p00 .. u520p104  (case pages)
  kDefaultPages, kQorim500Pages, kTurkishPages, kUnicode520Pages    (page pointers)
  uctype_pageXX, kClassPages                                         (character classes)
  utr11_pageXX, kWidthPages                                          (display widths)
"""

import os
import sys

from ucd import Ucd

# Class bits, as in charset_info.h.
U, L, NMR, SPC, PNT, CTR, B, X = 0o1, 0o2, 0o4, 0o10, 0o20, 0o40, 0o100, 0o200

CLASS_OF_CATEGORY = {
    "Lu": U, "Lt": U, "Ll": L, "Lm": L, "Lo": U | L,
    "Mn": PNT | L, "Mc": PNT | L, "Me": PNT | L,
    "Nd": NMR, "Nl": NMR | L | U, "No": PNT | NMR,
    "Zs": SPC, "Zl": SPC, "Zp": SPC,
    "Cc": CTR, "Cf": CTR, "Cs": CTR, "Co": CTR,
}
for _gc in ("Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So"):
    CLASS_OF_CATEGORY[_gc] = PNT

V4_0 = (4, 0)
V5_0 = (5, 0)
V5_2 = (5, 2)


def fail(msg):
    sys.exit("gen_unicode_tables.py: " + msg)


class CaseData:
    """Simple case mappings and general-collation weights of one Unicode version."""

    def __init__(self, ucd, version, maxchar):
        self.ucd = ucd
        self.version = version
        self.maxchar = maxchar

    def mapping(self, table, cp):
        target = table.get(cp)
        if target is None or not self.ucd.in_version(cp, self.version):
            return cp
        if not self.ucd.in_version(target, self.version):
            return cp
        return target

    def toupper(self, cp):
        return self.mapping(self.ucd.upper, cp)

    def tolower(self, cp):
        return self.mapping(self.ucd.lower, cp)

    def pages(self):
        """Pages holding at least one character with a case mapping."""
        return sorted({cp >> 8 for cp in range(self.maxchar + 1)
                       if self.toupper(cp) != cp or self.tolower(cp) != cp})

    def raw_sort(self, cp):
        if cp == 0x00DF:
            return 0x53  # sharp s weighs as "S"
        if cp in (0x0419, 0x0439):
            return 0x419  # short i is a letter of its own, not I with breve
        if not self.ucd.in_version(cp, self.version):
            return cp
        if len(self.ucd.decomposition.get(cp, ())) >= 2:
            first = self.ucd.full_decomposition(cp)[0]
            if self.ucd.category.get(first, "").startswith("L"):
                return self.toupper(first)
        return self.toupper(cp)

    def build(self, page_set):
        """page number -> 256 (toupper, tolower, sort) triples; weights closed under themselves."""
        def weight(cp):
            return raw(cp) if (cp >> 8) in page_set else cp

        raw_cache = {}

        def raw(cp):
            if cp not in raw_cache:
                raw_cache[cp] = self.raw_sort(cp)
            return raw_cache[cp]

        pages = {}
        for p in page_set:
            entries = []
            for cp in range(p << 8, (p + 1) << 8):
                s = weight(cp)
                for _ in range(16):
                    nxt = weight(s)
                    if nxt == s:
                        break
                    s = nxt
                else:
                    fail(f"weight of U+{cp:04X} does not settle")
                entries.append([self.toupper(cp), self.tolower(cp), s])
            pages[p] = entries
        return pages


def check_idempotent(name, pages):
    def sort_of(cp):
        page = pages.get(cp >> 8)
        return page[cp & 0xFF][2] if page is not None else cp

    for p, entries in pages.items():
        for i, (_, _, s) in enumerate(entries):
            if sort_of(s) != s:
                fail(f"{name}: weight of U+{(p << 8) + i:04X} is not its own weight")


def c_case_page(name, entries):
    rows = []
    for i in range(0, 256, 4):
        rows.append("    " + " ".join(
            "{0x%04X, 0x%04X, 0x%04X}," % tuple(e) for e in entries[i:i + 4]))
    return f"const QO_UNICASE_CHARACTER {name}[256] = {{\n" + "\n".join(rows) + "\n};\n"


def c_page_pointers(name, slots, names):
    cells = [names.get(p, "nullptr") for p in range(slots)]
    rows = ["    " + " ".join(c + "," for c in cells[i:i + 8]) for i in range(0, slots, 8)]
    return f"const QO_UNICASE_CHARACTER *const {name}[{slots}] = {{\n" + "\n".join(rows) + "\n};\n"


def c_bytes(name, values):
    rows = []
    for i in range(0, 256, 16):
        rows.append("    " + " ".join("0%o," % v if v else "0," for v in values[i:i + 16]))
    return f"const uchar {name}[256] = {{\n" + "\n".join(rows) + "\n};\n"


def c_paged(name, prefix, pages, forced=None):
    """pages: 256 lists of 256 values. A uniform page (or a forced one) gets no table."""
    parts = []
    entries = []
    tables = 0
    for p, values in enumerate(pages):
        if forced is not None:
            uniform = p in forced
            value = forced.get(p, 0)
        else:
            uniform = all(v == values[0] for v in values)
            value = values[0]
        if uniform:
            entries.append(f"    {{0{value:o}, nullptr}},  // {p:02X}")
        else:
            tables += 1
            parts.append(c_bytes(f"{prefix}{p:02X}", values))
            entries.append(f"    {{0, {prefix}{p:02X}}},")
    parts.append(f"const QO_UNI_CTYPE {name}[256] = {{\n" + "\n".join(entries) + "\n};\n")
    return parts, tables


def span(a, b):
    return list(range(a, b + 1))


# The pages whose classes are one value for all their characters.
UNIFORM_CLASS_PAGES = {}
for _p in span(0x34, 0x4C) + span(0x4E, 0x9E) + span(0xAC, 0xD6):
    UNIFORM_CLASS_PAGES[_p] = U | L
for _p in [0x15] + span(0xA0, 0xA3) + [0xF9, 0xFC]:
    UNIFORM_CLASS_PAGES[_p] = L
for _p in [0x22, 0x25] + span(0x28, 0x2A) + [0x33]:
    UNIFORM_CLASS_PAGES[_p] = PNT
for _p in ([0x08, 0x1C, 0xA5, 0xA6] + span(0xA9, 0xAB) + [0xD9, 0xDA, 0xDD, 0xDE]
           + span(0xE1, 0xF7)):
    UNIFORM_CLASS_PAGES[_p] = 0
CLASS_TABLE_PAGES = 60


def class_pages(ucd):
    # Categories are the latest ones; the few that changed since 5.0 (e.g. U+00AA Ll -> Lo)
    # cannot be recovered from this data and follow the latest version.
    pages = []
    for p in range(256):
        values = []
        for cp in range(p << 8, (p + 1) << 8):
            k = 0
            if ucd.in_version(cp, V5_0):
                k = CLASS_OF_CATEGORY.get(ucd.category.get(cp, "Cn"), 0)
            if (0x41 <= cp <= 0x5A) or (0x61 <= cp <= 0x7A):
                k |= X
            values.append(k)
        pages.append(values)
    for p, value in UNIFORM_CLASS_PAGES.items():
        # Syllabaries and compatibility ideographs take the class of the surrounding script
        # data (02), not Lo's; every other uniform page must follow from the categories.
        if value == L:
            continue
        if any(v != value for v in pages[p]):
            fail(f"class page {p:02X} is not uniformly 0{value:o}")
    if 256 - len(UNIFORM_CLASS_PAGES) != CLASS_TABLE_PAGES:
        fail("class table page count changed")
    return pages


def width_pages(ucd):
    return [[1 if cp in ucd.wide and ucd.in_version(cp, V5_0) else 0
             for cp in range(p << 8, (p + 1) << 8)] for p in range(256)]


def case_tables(ucd):
    parts = []
    default = CaseData(ucd, V4_0, 0xFFFF)
    default_pages = default.build(default.pages())
    check_idempotent("default", default_pages)
    names = {}
    for p, entries in sorted(default_pages.items()):
        names[p] = f"plane{p:02X}"
        parts.append(c_case_page(names[p], entries))

    qorim = [list(e) for e in default_pages[0]]
    qorim[0xDF][2] = 0xDF
    turk = [list(e) for e in qorim]
    turk[0x49][1] = 0x131
    turk[0x69][0] = 0x130
    for name, page in (("qorim500", qorim), ("turkish", turk)):
        check_idempotent(name, {**default_pages, 0: page})
    parts.append(c_case_page("plane00_qorim500", qorim))
    parts.append(c_case_page("turk00", turk))
    parts.append(c_page_pointers("kDefaultPages", 256, names))
    parts.append(c_page_pointers("kQorim500Pages", 256, {**names, 0: "plane00_qorim500"}))
    parts.append(c_page_pointers("kTurkishPages", 256, {**names, 0: "turk00"}))

    u520 = CaseData(ucd, V5_2, 0x10FFFF)
    u520_pages = u520.build(u520.pages())
    check_idempotent("unicode520", u520_pages)
    names = {}
    for p, entries in sorted(u520_pages.items()):
        names[p] = f"u520p{p:02X}"
        parts.append(c_case_page(names[p], entries))
    parts.append(c_page_pointers("kUnicode520Pages", 0x110000 >> 8, names))
    return parts


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: gen_unicode_tables.py UCD_DIR OUTPUT.inc")
    ucd = Ucd(argv[1])
    parts = ["// Generated by tools/gen_unicode_tables.py; do not edit.\n"]
    parts += case_tables(ucd)
    class_parts, tables = c_paged("kClassPages", "uctype_page", class_pages(ucd),
                                  UNIFORM_CLASS_PAGES)
    if tables != CLASS_TABLE_PAGES:
        fail(f"{tables} class pages have tables, expected {CLASS_TABLE_PAGES}")
    parts += class_parts
    parts += c_paged("kWidthPages", "utr11_page", width_pages(ucd))[0]
    text = "\n".join(parts)
    tmp = argv[2] + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, argv[2])


if __name__ == "__main__":
    main(sys.argv)

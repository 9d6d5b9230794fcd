#!/usr/bin/env python3
"""Writes the GB18030 code tables, its case table and the pinyin rank tables.

Usage: gen_gb18030_tables.py UCD_DIR CODES.inc PINYIN.inc

The code tables come from Python's gb18030 codec, with the two mappings that GB 18030-2005
changed from the 2000 edition, which the codec still follows: A8BC is U+1E3F and the four-byte
code 8135F437 is U+E7C7. The linear four-byte ranges are checked against the codec code by code.

The case table pairs the GB18030 characters through the simple case mappings of Unicode 5.2
(UnicodeData.txt and DerivedAge.txt of UCD_DIR: a mapping counts when its source and its
target were both assigned by 5.2). It is indexed by case-info codes: a single byte is itself, a
two-byte code A000..DFFF is itself, a four-byte code of linear index (diff) below 0x9F80 is
diff + 0x80, one with diff 0x2E600..0x2E6FF is diff & 0xFFFF. The table has the pages of
CASE_PAGES only: the pairs whose case-info code falls elsewhere (DROPPED_CASE) are left out.

The pinyin ranks order the Chinese characters of the three ranked code ranges by their
kMandarin reading in Unihan_Readings.txt.bz2 of UCD_DIR: syllable (u-umlaut as v), then tone
(the neutral tone last), then GB2312 characters before the other two-byte ones before the
four-byte ones, then code. The ranks of the characters in PINNED are fixed: where fewer
characters precede one of them than its rank says, the ranks between are left unused.
"""

import os
import sys
import unicodedata

from ucd import Ucd, pinyin_key, read_mandarin

MAX_DIFF = 0x18398F
UNI2_TO_GB4_DIFF = 7456

# diff range -> code point offset: the linear ranges of the standard.
LINEAR = [(820, 7456, 0x11E), (9219, 11328, 0x240), (19043, 33468, 0x5543),
          (33550, 37844, 0x6557), (38078, 39107, 0x656C)]
# diff ranges read through tab_gb18030_4_uni, and the table index of each range's start.
SEGMENTS = [(0, 819, 0), (7457, 9218, 820), (11329, 19042, 2582), (33469, 33549, 10296),
            (37845, 38077, 10377), (39108, 39419, 10610)]
TAB4_SIZE = 10922

# GB 18030-2005 changes the codec follows in its 2000 form: code -> code point.
OVERRIDE_2 = {0xA8BC: 0x1E3F}
OVERRIDE_4 = {7457: 0xE7C7}  # 8135F437

PINYIN_RANGES = [  # (first code, last code, kind, table size)
    (0x8140, 0xFE9F, 2, 23845),
    (0x8138FD38, 0x82359232, 4, 7745),
    (0x95328236, 0x98399836, 4, 46841),
]
PINYIN_4_1_DIFF = 11328
PINYIN_4_2_DIFF = 254536
PINYIN_TOTAL = 41309
PINNED = {0x963F: 1, 0x554A: 8, 0x4E02: 15308, 0x4E00: 35291, 0x4E2D: 39873}

CASE_PAGES = [0x00, 0x01, 0x02, 0x03, 0x04, 0x10, 0x1D, 0x1E, 0x1F, 0x20, 0x23, 0x2A, 0x2B,
              0x51, 0x52, 0xA2, 0xA3, 0xA6, 0xA7, 0xA8, 0xE6]
# Case pairs of Unicode 5.2 whose case-info code lies on a page the table does not have.
DROPPED_CASE = ["1D79", "1D7D"]


def fail(msg):
    sys.exit("gen_gb18030_tables.py: " + msg)


def diff_to_bytes(diff):
    return bytes([diff // 12600 + 0x81, (diff // 1260) % 10 + 0x30, (diff // 10) % 126 + 0x81,
                  diff % 10 + 0x30])


def bytes_to_diff(b):
    return (b[0] - 0x81) * 12600 + (b[1] - 0x30) * 1260 + (b[2] - 0x81) * 10 + (b[3] - 0x30)


def codec_decode(b):
    try:
        s = b.decode("gb18030")
    except UnicodeDecodeError:
        return None
    return ord(s) if len(s) == 1 else None


def decode_two(code):
    if code in OVERRIDE_2:
        return OVERRIDE_2[code]
    return codec_decode(code.to_bytes(2, "big"))


def decode_four(diff):
    if diff in OVERRIDE_4:
        return OVERRIDE_4[diff]
    return codec_decode(diff_to_bytes(diff))


def trails():
    return [b for b in range(0x40, 0xFF) if b != 0x7F]


def build_code_tables():
    tab2 = [0] * (126 * 192)
    for b0 in range(0x81, 0xFF):
        for b1 in trails():
            cp = decode_two((b0 << 8) | b1)
            if cp is None or cp > 0xFFFF:
                fail(f"two-byte code {b0:02X}{b1:02X} does not decode to one BMP character")
            tab2[(b0 - 0x81) * 192 + (b1 - 0x40)] = cp

    for lo, hi, off in LINEAR:
        for diff in range(lo, hi + 1):
            if decode_four(diff) != diff + off:
                fail(f"diff {diff} is not in the linear range starting at {lo}")
    tab4 = [0] * TAB4_SIZE
    for lo, hi, index in SEGMENTS:
        for diff in range(lo, hi + 1):
            cp = decode_four(diff)
            if cp is None:
                fail(f"four-byte diff {diff} does not decode")
            tab4[index + diff - lo] = cp
    for diff in (39420, 188999, 1237576, MAX_DIFF):
        if decode_four(diff) is not None:
            fail(f"diff {diff} should be unassigned")
    for diff in range(189000, 1237576, 4099):
        if decode_four(diff) != diff - 0x1E248:
            fail(f"diff {diff} is not a supplementary code point")

    # Reverse: every BMP code point but the surrogates has exactly one code.
    enc = {}
    for b0 in range(0x81, 0xFF):
        for b1 in trails():
            cp = tab2[(b0 - 0x81) * 192 + (b1 - 0x40)]
            if cp in enc:
                fail(f"U+{cp:04X} has two codes")
            enc[cp] = ((b0 << 8) | b1, None)
    for lo, hi, index in SEGMENTS:
        for diff in range(lo, hi + 1):
            cp = tab4[index + diff - lo]
            if cp in enc:
                fail(f"U+{cp:04X} has two codes")
            enc[cp] = (None, diff)
    for lo, hi, off in LINEAR:
        for diff in range(lo, hi + 1):
            if diff + off in enc:
                fail(f"U+{diff + off:04X} has two codes")
            enc[diff + off] = (None, diff)

    def value(cp, diff_base):
        if cp not in enc:
            fail(f"U+{cp:04X} has no code")
        two, diff = enc[cp]
        if two is not None:
            return two
        v = diff - diff_base
        if v < 0 or v > 0x80FF:
            fail(f"diff {diff} of U+{cp:04X} does not fit the reverse table")
        return v

    p1 = [value(cp, 0) for cp in range(0x80, 0x9FA6)]
    p2 = [value(cp, UNI2_TO_GB4_DIFF) for cp in range(0xE000, 0xE865)]
    p2 += [value(cp, UNI2_TO_GB4_DIFF) for cp in range(0xF92C, 0x10000)]
    # The ranges the encoder computes instead of reading a table.
    for cp in range(0x9FA6, 0xD800):
        if enc.get(cp) != (None, cp - 0x5543):
            fail(f"U+{cp:04X} is not in the linear range of U+9FA6..U+D7FF")
    for cp in range(0xE865, 0xF92C):
        if enc.get(cp) != (None, cp - 0x6557):
            fail(f"U+{cp:04X} is not in the linear range of U+E865..U+F92B")
    if len(p1) != 40742 or len(p2) != 3897:
        fail("reverse tables have the wrong size")
    return tab2, tab4, p1, p2, enc


# ---- case table -----------------------------------------------------------------------------


def read_case_mappings(root):
    """toupper and tolower of the simple case mappings of Unicode 5.2.0."""
    ucd = Ucd(root)

    def mapping(table, cp):
        t = table.get(cp)
        ok = t is not None and ucd.in_version(cp, (5, 2)) and ucd.in_version(t, (5, 2))
        return t if ok else cp

    return (lambda cp: mapping(ucd.upper, cp)), (lambda cp: mapping(ucd.lower, cp))


def case_info_code(cp, enc):
    if cp < 0x80:
        return cp
    if cp > 0xFFFF:
        diff = cp + 0x1E248
    else:
        two, diff = enc[cp]
        if two is not None:
            return two if 0xA000 <= two <= 0xDFFF else None
    if diff < 0x9F80:
        return diff + 0x80
    if 0x2E600 <= diff <= 0x2E6FF:
        return diff & 0xFFFF
    return None


def build_case_table(root, enc):
    toupper, tolower = read_case_mappings(root)
    entries = {}
    dropped = []
    candidates = [cp for cp in range(0, 0x10000) if not 0xD800 <= cp <= 0xDFFF]
    candidates += list(range(0x103B8, 0x104B8))
    for cp in candidates:
        up, lo = toupper(cp), tolower(cp)
        if up == cp and lo == cp:
            continue
        code = case_info_code(cp, enc)
        if code is None:
            continue
        if code >> 8 not in CASE_PAGES:
            dropped.append(cp)
            continue
        cu = case_info_code(up, enc)
        cl = case_info_code(lo, enc)
        if cu is None or cu >> 8 not in CASE_PAGES:
            cu = code
        if cl is None or cl >> 8 not in CASE_PAGES:
            cl = code
        if (cu, cl) != (code, code):
            entries[code] = (cu, cl)
    if [f"{cp:04X}" for cp in dropped] != DROPPED_CASE:
        fail("characters left out of the case table: " + " ".join(f"U+{cp:04X}" for cp in dropped))
    pages = sorted({code >> 8 for code in entries})
    if pages != CASE_PAGES:
        fail("case pages " + " ".join(f"{p:02X}" for p in pages) + " differ from the expected")
    out = {}
    for p in pages:
        out[p] = [(*entries.get((p << 8) | i, ((p << 8) | i, (p << 8) | i)), (p << 8) | i)
                  for i in range(256)]
    return out


# ---- pinyin ranks ---------------------------------------------------------------------------


def pinyin_slot(code, nbytes):
    """(table number, index) of a ranked code, or None."""
    for t, (first, last, kind, size) in enumerate(PINYIN_RANGES):
        if kind != nbytes or not first <= code <= last:
            continue
        if kind == 2:
            b0, b1 = code >> 8, code & 0xFF
            return t, (b0 - 0x81) * 190 + (b1 - 0x40) - (1 if b1 > 0x7F else 0)
        diff = bytes_to_diff(code.to_bytes(4, "big"))
        return t, diff - (PINYIN_4_1_DIFF if t == 1 else PINYIN_4_2_DIFF)
    return None


def build_pinyin(root, enc):
    readings = read_mandarin(os.path.join(root, "Unihan_Readings.txt.bz2"))
    ranked = []
    for cp, reading in readings.items():
        if cp > 0xFFFF:
            code, nbytes = int.from_bytes(diff_to_bytes(cp + 0x1E248), "big"), 4
        elif cp in enc:
            two, diff = enc[cp]
            code, nbytes = (two, 2) if two is not None else (
                int.from_bytes(diff_to_bytes(diff), "big"), 4)
        else:
            continue
        slot = pinyin_slot(code, nbytes)
        if slot is None:
            continue
        if nbytes == 2:
            group = 0 if 0xB0A1 <= code <= 0xF7FE else 1
        else:
            group = 2
        syllable, tone = pinyin_key(reading)
        ranked.append(((syllable, tone, group, code), cp, slot))
    ranked.sort()

    tables = [[0] * size for (_, _, _, size) in PINYIN_RANGES]
    rank = 0
    for key, cp, (t, index) in ranked:
        rank += 1
        pinned = PINNED.get(cp)
        if pinned is not None:
            if pinned < rank:
                fail(f"U+{cp:04X} would rank {rank}, after its fixed rank {pinned}")
            rank = pinned
        tables[t][index] = rank
    if rank > PINYIN_TOTAL:
        fail(f"{rank} ranks, more than {PINYIN_TOTAL}")
    placed = {cp for _, cp, _ in ranked}
    missing = [cp for cp in PINNED if cp not in placed]
    if missing:
        fail("no reading for " + " ".join(f"U+{cp:04X}" for cp in missing))
    return tables


# ---- output ---------------------------------------------------------------------------------


def c_uint16(name, values, per_line=12):
    rows = []
    for i in range(0, len(values), per_line):
        rows.append("    " + " ".join("0x%04X," % v for v in values[i:i + per_line]))
    return f"const uint16 {name}[{len(values)}] = {{\n" + "\n".join(rows) + "\n};\n"


def c_case_pages(pages):
    parts = []
    for p, entries in pages.items():
        rows = []
        for i in range(0, 256, 4):
            rows.append("    " + " ".join(
                "{0x%04X, 0x%04X, 0x%04X}," % e for e in entries[i:i + 4]))
        parts.append(f"const QO_UNICASE_CHARACTER gb18030_case_page{p:02X}[256] = {{\n" +
                     "\n".join(rows) + "\n};\n")
    cells = [f"gb18030_case_page{p:02X}" if p in pages else "nullptr" for p in range(256)]
    rows = ["    " + " ".join(c + "," for c in cells[i:i + 4]) for i in range(0, 256, 4)]
    parts.append("const QO_UNICASE_CHARACTER *gb18030_case_pages[256] = {\n" + "\n".join(rows) +
                 "\n};\n")
    return parts


def write(path, parts):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(parts))
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 4:
        sys.exit("usage: gen_gb18030_tables.py UCD_DIR CODES.inc PINYIN.inc")
    tab2, tab4, p1, p2, enc = build_code_tables()
    head = "// Generated by tools/gen_gb18030_tables.py; do not edit.\n"
    write(argv[2], [head,
                    c_uint16("tab_gb18030_2_uni", tab2),
                    c_uint16("tab_gb18030_4_uni", tab4),
                    c_uint16("tab_uni_gb18030_p1", p1),
                    c_uint16("tab_uni_gb18030_p2", p2)] + c_case_pages(
                        build_case_table(argv[1], enc)))
    py = build_pinyin(argv[1], enc)
    write(argv[3], [head,
                    c_uint16("gb18030_2_weight_py", py[0]),
                    c_uint16("gb18030_4_weight_py_p1", py[1]),
                    c_uint16("gb18030_4_weight_py_p2", py[2])])


if __name__ == "__main__":
    main(sys.argv)

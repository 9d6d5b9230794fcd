#!/usr/bin/env python3
"""Writes the code tables and case tables of the East Asian multi-byte character sets.

Usage: gen_east_asian_tables.py OUTPUT.inc

Sources: Python's codecs big5 (plus the seven ETEN codes F9D6..F9DC from cp950, which the Big5
table of these sets covers), cp932, shift_jis, euc_jp, cp949 (the extended KS C 5601 set that
euckr covers: codes 8141..C8FE and CAA1..FDFE, all 11172 Hangul syllables), gb2312 and gbk, and
the C library's iconv "EUC-JP-MS" for eucjpms. Every table is checked against the byte forms and
encoding ranges the sets are defined with; a mismatch stops the build.

Adjustments to the sources (each also a point where a full decode differs from iconv):
  - sjis: 81 5F decodes to U+005C, and U+005C encodes as 81 5F (the sets' stated rule); U+FF3C
    is then not representable in sjis.
  - ujis: 8F A2 B7 decodes to U+FF5E as in iconv and eucjpms (Python's euc_jp gives U+007E; a
    multi-byte code never decodes to an ASCII character except the sjis rule above).
  - Encoding tables are the inverse of the decoding tables (the codec's own choice among codes
    that decode alike), so one-way fallbacks of a codec (U+00A5 to 5C in euc_jp) are left out
    and every encoded character decodes back to itself.

Case tables: a code's case partner is the code of the Unicode simple upper or lower case of its
character when that is a single character of the same set written with several bytes (2 bytes,
or 2 or 3 bytes in ujis and eucjpms; upper-casing never lengthens a character).
"""

import codecs
import ctypes
import ctypes.util
import sys

# ---- iconv through the C library ---------------------------------------------------------------

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
_libc.iconv_open.restype = ctypes.c_void_p
_libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
_libc.iconv.restype = ctypes.c_size_t
_libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                        ctypes.POINTER(ctypes.c_size_t)]
_libc.iconv_close.argtypes = [ctypes.c_void_p]
_FAIL = ctypes.c_size_t(-1).value


class Iconv:
    def __init__(self, to, frm):
        self.cd = _libc.iconv_open(to.encode(), frm.encode())
        if self.cd in (None, _FAIL):
            sys.exit("gen_east_asian_tables: iconv cannot convert %s to %s" % (frm, to))

    def __call__(self, data):
        """The converted bytes, or None when iconv rejects or leaves part of the input."""
        _libc.iconv(self.cd, None, None, None, None)
        inb = ctypes.create_string_buffer(data, len(data))
        outb = ctypes.create_string_buffer(64)
        ip = ctypes.c_char_p(ctypes.addressof(inb))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_char_p(ctypes.addressof(outb))
        ol = ctypes.c_size_t(64)
        r = _libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                        ctypes.byref(ol))
        if r == _FAIL or il.value != 0:
            return None
        return outb.raw[:64 - ol.value]


def fail(msg):
    sys.exit("gen_east_asian_tables: " + msg)


# ---- byte forms -------------------------------------------------------------------------------

def rng(a, b):
    return range(a, b + 1)


BIG5_TRAILS = list(rng(0x40, 0x7E)) + list(rng(0xA1, 0xFE))
SJIS_LEADS = list(rng(0x81, 0x9F)) + list(rng(0xE0, 0xFC))
SJIS_TRAILS = list(rng(0x40, 0x7E)) + list(rng(0x80, 0xFC))
EUCKR_TRAILS = list(rng(0x41, 0x5A)) + list(rng(0x61, 0x7A)) + list(rng(0x81, 0xFE))
GBK_TRAILS = list(rng(0x40, 0x7E)) + list(rng(0x80, 0xFE))
EUC = list(rng(0xA1, 0xFE))

# Decoding table ranges of the range-table sets (by code).
DECODE_RANGES = {
    "big5": [(0xA140, 0xC7FC), (0xC940, 0xF9DC)],
    "euckr": [(0x8141, 0xC8FE), (0xCAA1, 0xFDFE)],
    "gb2312": [(0x2121, 0x2658), (0x2721, 0x296F), (0x3021, 0x777E)],  # code & 0x7F7F
    "gbk": [(0x8140, 0xFE4F)],
}

# Encoding ranges, looked up in this order; a code point in none is not representable.
ENCODE_RANGES = {
    "big5": [(0x00A2, 0x00F7), (0x02C7, 0x0451), (0x2013, 0x22BF), (0x2460, 0x2642),
             (0x3000, 0x3129), (0x32A3, 0x32A3), (0x338E, 0x33D5), (0x4E00, 0x9483),
             (0x9577, 0x9FA4), (0xFA0C, 0xFA0D), (0xFE30, 0xFFFD)],
    "euckr": [(0x00A1, 0x0167), (0x02C7, 0x0451), (0x2015, 0x2312), (0x2460, 0x266D),
              (0x3000, 0x327F), (0x3380, 0x33DD), (0x4E00, 0x947F), (0x9577, 0x9F9C),
              (0xAC00, 0xD7A3), (0xF900, 0xFA0B), (0xFF01, 0xFFE6)],
    "gb2312": [(0x00A4, 0x01DC), (0x02C7, 0x0451), (0x2015, 0x2312), (0x2460, 0x2642),
               (0x3000, 0x3129), (0x3220, 0x3229), (0x4E00, 0x9B54), (0x9C7C, 0x9CE2),
               (0x9E1F, 0x9FA0), (0xFF01, 0xFFE5)],
    "gbk": [(0x00A4, 0x0451), (0x2010, 0x2312), (0x2460, 0x2642), (0x3000, 0x3129),
            (0x3220, 0x32A3), (0x338E, 0x33D5), (0x4E00, 0x9FA5), (0xF92C, 0xFA29),
            (0xFE30, 0xFFE5)],
}
# Range ends no code maps to (the range still ends there; the entry is 0).
UNMAPPED_RANGE_ENDS = {("big5", 0xFFFD)}

# Pages of the case tables (256 + second byte: the three-byte codes 8F xx yy).
CASE_PAGES = {
    "big5": [0xA2, 0xA3, 0xC7],
    "cp932": [0x81, 0x82, 0x83, 0x84, 0x87, 0xEE, 0xFA],
    "sjis": [0x81, 0x82, 0x83, 0x84],
    "euckr": [0xA3, 0xA5, 0xA7, 0xA8, 0xA9, 0xAC],
    "gb2312": [0xA2, 0xA3, 0xA6, 0xA7, 0xA8],
    "gbk": [0xA2, 0xA3, 0xA6, 0xA7],
    "ujis": [0xA2, 0xA3, 0xA6, 0xA7, 0x1A6, 0x1A7, 0x1A9, 0x1AA, 0x1AB],
    "eucjpms": [0xA2, 0xA3, 0xA6, 0xA7, 0xAD, 0x1A6, 0x1A7, 0x1A9, 0x1AA, 0x1AB, 0x1F3, 0x1F4],
}

# Facts every table must show: (set, code, code point).
ANCHORS = [
    ("big5", 0xA440, 0x4E00), ("big5", 0xA1C0, 0x32A3), ("big5", 0xF9DC, 0x5AFA),
    ("cp932", 0x815F, 0xFF3C), ("cp932", 0xB1, 0xFF71), ("cp932", 0xF040, 0xE000),
    ("sjis", 0x815F, 0x005C), ("sjis", 0xB1, 0xFF71),
    ("ujis", 0x8FB0A1, 0x4E02), ("eucjpms", 0x8FB0A1, 0x4E02),
    ("ujis", 0xA3C1, 0xFF21), ("eucjpms", 0xA3C1, 0xFF21),
    ("gb2312", 0xB0A1, 0x554A), ("gbk", 0x8140, 0x4E02), ("euckr", 0xB0A1, 0xAC00),
]
ABSENT = [("cp932", 0x81AD), ("gbk", 0xFE50), ("big5", 0xC840)]


# ---- decoding maps: code -> code point --------------------------------------------------------

def codec_map(codec, seqs):
    out = {}
    for seq in seqs:
        try:
            s = seq.decode(codec)
        except UnicodeDecodeError:
            continue
        if len(s) == 1 and ord(s) <= 0xFFFF:
            out[int.from_bytes(seq, "big")] = ord(s)
    return out


def iconv_map(name, seqs):
    conv = Iconv("UTF-32BE", name)
    out = {}
    for seq in seqs:
        r = conv(seq)
        if r is not None and len(r) == 4:
            cp = int.from_bytes(r, "big")
            if cp <= 0xFFFF:
                out[int.from_bytes(seq, "big")] = cp
    return out


def pairs(leads, trails):
    return [bytes([a, b]) for a in leads for b in trails]


def decode_maps():
    maps = {}
    big5 = codec_map("big5", pairs(rng(0xA1, 0xF9), BIG5_TRAILS))
    big5.update(codec_map("cp950", pairs([0xF9], rng(0xD6, 0xDC))))
    maps["big5"] = big5
    kana = [bytes([b]) for b in rng(0xA1, 0xDF)]
    maps["cp932"] = codec_map("cp932", kana + pairs(SJIS_LEADS, SJIS_TRAILS))
    sjis = codec_map("shift_jis", kana + pairs(SJIS_LEADS, SJIS_TRAILS))
    sjis[0x815F] = 0x005C
    maps["sjis"] = sjis
    maps["euckr"] = codec_map("cp949", pairs(rng(0x81, 0xFE), EUCKR_TRAILS))
    maps["gb2312"] = codec_map("gb2312", pairs(rng(0xA1, 0xF7), EUC))
    maps["gbk"] = codec_map("gbk", pairs(rng(0x81, 0xFE), GBK_TRAILS))
    jis = pairs(EUC, EUC) + [b"\x8f" + p for p in pairs(EUC, EUC)]
    ujis = codec_map("euc_jp", jis)
    ujis[0x8FA2B7] = 0xFF5E
    maps["ujis"] = ujis
    maps["eucjpms"] = iconv_map("EUC-JP-MS", jis)
    return maps


def codec_encoder(name):
    """The source's preferred code of a code point, or None."""
    if name == "eucjpms":
        conv = Iconv("EUC-JP-MS", "UTF-32BE")
        return lambda cp: (lambda r: int.from_bytes(r, "big") if r else None)(
            conv(cp.to_bytes(4, "big")))
    codec = {"big5": "big5", "cp932": "cp932", "sjis": "shift_jis", "euckr": "cp949",
             "gb2312": "gb2312", "gbk": "gbk", "ujis": "euc_jp"}[name]

    def enc(cp):
        try:
            return int.from_bytes(chr(cp).encode(codec), "big")
        except UnicodeEncodeError:
            return None
    return enc


def encode_map(name, dec):
    """code point -> code, the inverse of dec (the source's choice among equal decodes)."""
    by_cp = {}
    for code, cp in sorted(dec.items()):
        by_cp.setdefault(cp, []).append(code)
    enc = codec_encoder(name)
    out = {}
    for cp, codes in by_cp.items():
        pref = enc(cp) if len(codes) > 1 else None
        out[cp] = pref if pref in codes else codes[0]
    if name == "sjis":
        out[0x005C] = 0x815F
    return out


def code_len(code):
    return 1 if code < 0x100 else 2 if code < 0x10000 else 3


# ---- checks -----------------------------------------------------------------------------------

def check(maps, encs):
    for name, dec in maps.items():
        for code, cp in dec.items():
            if cp < 0x80 and not (name == "sjis" and code == 0x815F):
                fail("%s: code %X decodes to ASCII U+%04X" % (name, code, cp))
            if cp == 0:
                fail("%s: code %X decodes to U+0000" % (name, code))
    for name, ranges in DECODE_RANGES.items():
        for code in maps[name]:
            key = code & 0x7F7F if name == "gb2312" else code
            if not any(a <= key <= b for a, b in ranges):
                fail("%s: code %X lies outside the decoding tables" % (name, code))
    for name, ranges in ENCODE_RANGES.items():
        enc = encs[name]
        for cp in enc:
            if not any(a <= cp <= b for a, b in ranges):
                fail("%s: U+%04X is encodable but outside the encoding ranges" % (name, cp))
        for a, b in ranges:
            for end in (a, b):
                if end not in enc and (name, end) not in UNMAPPED_RANGE_ENDS:
                    fail("%s: range end U+%04X has no code" % (name, end))
    for name, code, cp in ANCHORS:
        if maps[name].get(code) != cp:
            fail("%s: code %X should decode to U+%04X" % (name, code, cp))
    for name, code in ABSENT:
        if code in maps[name]:
            fail("%s: code %X should have no character" % (name, code))
    if encs["big5"].get(0x32A3) != 0xA1C0:
        fail("big5: U+32A3 should encode to A1C0")
    for name in ("ujis", "eucjpms"):
        for code in maps[name]:
            if code >> 8 == 0x8E:
                fail("%s: half-width katakana are computed, not tabled" % name)


# ---- case tables ------------------------------------------------------------------------------

def simple_case(cp, upper):
    s = chr(cp).upper() if upper else chr(cp).lower()
    return ord(s) if len(s) == 1 else cp


def case_pages(name, dec, enc):
    """page slot -> {entry: (toupper, tolower)} for the pages that have a case partner."""
    three = name in ("ujis", "eucjpms")

    def partner(code, cp, upper):
        other = simple_case(cp, upper)
        p = enc.get(other) if other != cp else None
        if p is None:
            return code
        if not (code_len(p) == 2 or (three and code_len(p) == 3 and p >> 16 == 0x8F)):
            return code  # never a single byte: the length of the text would change
        if upper and code_len(p) > code_len(code):
            return code  # upper-casing must not lengthen a character
        return p

    entries = {}
    for code, cp in dec.items():
        n = code_len(code)
        if n == 1:
            continue
        slot = 256 + ((code >> 8) & 0xFF) if n == 3 else code >> 8
        entries.setdefault(slot, {})[code & 0xFF] = (partner(code, cp, True),
                                                     partner(code, cp, False))
    # The table has the set's stated pages; every case pair must fall into one of them (a
    # stated page may hold no pair: its row has cased letters whose partners the set lacks).
    changed = []
    for slot, ents in entries.items():
        own = lambda e: (0x8F0000 | ((slot & 0xFF) << 8) | e) if slot >= 256 else (slot << 8) | e
        if any(v != (own(e), own(e)) for e, v in ents.items()):
            changed.append(slot)
    missing = sorted(set(changed) - set(CASE_PAGES[name]))
    if missing:
        fail("%s: case pairs on pages %s outside the stated pages" % (
            name, [hex(p) for p in missing]))
    return {slot: entries.get(slot, {}) for slot in CASE_PAGES[name]}


# ---- output -----------------------------------------------------------------------------------

def c_array(out, ctype, cname, values, per_line=12):
    out.append("const %s %s[%d] = {" % (ctype, cname, len(values)))
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join("0x%X" % v for v in values[i:i + per_line]) + ",")
    out.append("};")


def emit_linear(out, cname, dec, first, last, key=lambda c: c):
    vals = [0] * (last - first + 1)
    for code, cp in dec.items():
        k = key(code)
        if first <= k <= last:
            vals[k - first] = cp
    c_array(out, "uint16", cname, vals)


def emit_ranges(out, prefix, enc, ranges, value=lambda c: c):
    names = []
    for i, (a, b) in enumerate(ranges):
        cname = "%s%d" % (prefix, i)
        c_array(out, "uint16", cname, [value(enc.get(cp, 0)) if cp in enc else 0
                                       for cp in rng(a, b)])
        names.append((a, b, cname))
    out.append("const EaUniRange %s_ranges[] = {" % prefix)
    for a, b, cname in names:
        out.append("    {0x%04X, 0x%04X, %s}," % (a, b, cname))
    out.append("};")


def emit_full(out, cname, mapping, filt=lambda k: True):
    vals = [0] * 65536
    for k, v in mapping.items():
        if filt(k) and k < 65536:
            vals[k] = v
    c_array(out, "uint16", cname, vals, per_line=16)


def emit_case(out, name, pages):
    slots = 512 if name in ("ujis", "eucjpms") else 256
    for slot in sorted(pages):
        base = slot & 0xFF
        out.append("const QO_UNICASE_CHARACTER case_%s_%X[256] = {" % (name, slot))
        for e in range(256):
            if slot >= 256:
                own = 0x8F0000 | (base << 8) | e
            else:
                own = (base << 8) | e
            up, lo = pages[slot].get(e, (own, own))
            out.append("    {0x%X, 0x%X, 0x%X}," % (up, lo, up))
        out.append("};")
    out.append("const QO_UNICASE_CHARACTER *case_pages_%s[%d] = {" % (name, slots))
    for s in range(slots):
        out.append("    %s," % ("case_%s_%X" % (name, s) if s in pages else "nullptr"))
    out.append("};")


def main():
    if len(sys.argv) != 2:
        fail("usage: gen_east_asian_tables.py OUTPUT.inc")
    maps = decode_maps()
    encs = {name: encode_map(name, dec) for name, dec in maps.items()}
    check(maps, encs)

    out = ["// Generated by tools/gen_east_asian_tables.py; do not edit.", "namespace {", ""]
    big5, euckr, gb, gbk = maps["big5"], maps["euckr"], maps["gb2312"], maps["gbk"]
    emit_linear(out, "tab_big5_uni0", big5, 0xA140, 0xC7FC)
    emit_linear(out, "tab_big5_uni1", big5, 0xC940, 0xF9DC)
    emit_ranges(out, "tab_uni_big5", encs["big5"], ENCODE_RANGES["big5"])
    emit_linear(out, "tab_ksc5601_uni0", euckr, 0x8141, 0xC8FE)
    emit_linear(out, "tab_ksc5601_uni1", euckr, 0xCAA1, 0xFDFE)
    emit_ranges(out, "tab_uni_ksc5601", encs["euckr"], ENCODE_RANGES["euckr"])
    emit_linear(out, "tab_gb2312_uni0", gb, 0x2121, 0x2658, key=lambda c: c & 0x7F7F)
    emit_linear(out, "tab_gb2312_uni1", gb, 0x2721, 0x296F, key=lambda c: c & 0x7F7F)
    emit_linear(out, "tab_gb2312_uni2", gb, 0x3021, 0x777E, key=lambda c: c & 0x7F7F)
    emit_ranges(out, "tab_uni_gb2312", encs["gb2312"], ENCODE_RANGES["gb2312"],
                value=lambda c: c & 0x7F7F)
    emit_linear(out, "tab_gbk_uni0", gbk, 0x8140, 0xFE4F)
    emit_ranges(out, "tab_uni_gbk", encs["gbk"], ENCODE_RANGES["gbk"])
    emit_full(out, "cp932_to_unicode", maps["cp932"])
    emit_full(out, "unicode_to_cp932", encs["cp932"])
    emit_full(out, "sjis_to_unicode", maps["sjis"])
    emit_full(out, "unicode_to_sjis", encs["sjis"])
    for name, suffix in (("ujis", "eucjp"), ("eucjpms", "eucjpms")):
        dec, enc = maps[name], encs[name]
        emit_full(out, "jisx0208_%s_to_unicode" % suffix,
                  {c: v for c, v in dec.items() if c < 0x10000})
        emit_full(out, "jisx0212_%s_to_unicode" % suffix,
                  {c & 0xFFFF: v for c, v in dec.items() if c >> 16 == 0x8F})
        emit_full(out, "unicode_to_jisx0208_%s" % suffix,
                  {cp: c for cp, c in enc.items() if c < 0x10000})
        emit_full(out, "unicode_to_jisx0212_%s" % suffix,
                  {cp: c & 0xFFFF for cp, c in enc.items() if c >> 16 == 0x8F})
    for name in ("big5", "cp932", "eucjpms", "euckr", "gb2312", "gbk", "sjis", "ujis"):
        emit_case(out, name, case_pages(name, maps[name], encs[name]))
    out += ["", "}  // namespace", ""]
    for name in ("big5", "cp932", "eucjpms", "euckr", "gb2312", "gbk", "sjis", "ujis"):
        out.append("const QO_UNICASE_INFO qo_caseinfo_%s = {0xFFFF, case_pages_%s};"
                   % (name, name))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the tables of the built-in single-byte character sets and their table collations.

Usage: gen_single_byte_tables.py OUTPUT.inc [--dump-to-uni]

Code points come from Python's codecs; the few code pages without a codec are read from the
transcribed charts in tools/charsets/*.txt. Classes, case maps and weights are derived here from
the Unicode properties of each byte's code point and the ordering rules below, so every table
is reproducible from this file alone.

--dump-to-uni prints "csname byte codepoint" lines instead (used by the codec check test).
"""

import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))

# csname -> source of its code points: a Python codec name or a chart file under charsets/.
# latin1's own tables (classes, cases, code points) belong to the latin1 records; only the
# weights of its extra collations are made here.
CHARSETS = [
    ("dec8", "file:dec8.txt"),
    ("cp850", "cp850"),
    ("latin1", "cp1252"),
    ("hp8", "hp_roman8"),
    ("koi8r", "koi8_r"),
    ("latin2", "iso8859_2"),
    ("swe7", "file:swe7.txt"),
    ("ascii", "ascii"),
    ("cp1251", "cp1251"),
    ("hebrew", "iso8859_8"),
    ("latin7", "iso8859_13"),
    ("koi8u", "koi8_u"),
    ("greek", "iso8859_7"),
    ("cp1250", "cp1250"),
    ("cp1257", "cp1257"),
    ("latin5", "iso8859_9"),
    ("armscii8", "file:armscii8.txt"),
    ("cp866", "cp866"),
    ("keybcs2", "file:keybcs2.txt"),
    ("macce", "mac_latin2"),
    ("macroman", "mac_roman"),
    ("cp852", "cp852"),
    ("cp1256", "cp1256"),
    ("geostd8", "file:geostd8.txt"),
]

# Character sets whose class/case/code-point tables are defined elsewhere.
EXTERNAL_CTYPE = {"latin1"}

# Case-insensitive and case-sensitive weight tables: name -> (csname, kind, options).
#   after:  letters placed right after another letter, in order (a letter already in the
#           alphabet is moved); the placed letter and its lower case become their own weight.
#   alias:  letters that weigh as another letter (checked before the accent folding).
#   pins:   (element, weight, fill_before): the element must get that weight; before
#           fill_before, unused weights are filled with the trailing non-letters (controls
#           first), then skipped.
SWEDISH = {"after": [("Å", "Z"), ("Ä", "Å"), ("Ö", "Ä")],
           "alias": [("Æ", "Ä"), ("Ø", "Ö"), ("Ü", "Y")]}
CROATIAN = {"after": [("Č", "C"), ("Ć", "Č"), ("Đ", "D"), ("Š", "S"), ("Ž", "Z")]}
COLLATIONS = [
    ("dec8_swedish_ci", "dec8", "ci", SWEDISH),
    ("cp850_general_ci", "cp850", "ci", {"pins": [("Z", 0xAE, "A")]}),
    ("latin1_german1_ci", "latin1", "ci", {}),
    ("hp8_english_ci", "hp8", "ci", {}),
    ("koi8r_general_ci", "koi8r", "ci", {}),
    ("latin2_general_ci", "latin2", "ci",
     {"after": [("Ą", "A"), ("Ć", "C"), ("Č", "Ć"), ("Ę", "E"), ("Ł", "L"), ("Ń", "N"),
                ("Ř", "R"), ("Ś", "S"), ("Š", "Ś"), ("Ť", "T"), ("Ź", "Z"), ("Ž", "Ź"),
                ("Ż", "Ž")],
      "pins": [("Z", 0x64, "A")]}),
    ("swe7_swedish_ci", "swe7", "ci", SWEDISH),
    ("ascii_general_ci", "ascii", "ci", {}),
    ("cp1251_bulgarian_ci", "cp1251", "ci", {}),
    ("latin1_danish_ci", "latin1", "ci",
     {"after": [("Æ", "Z"), ("Ø", "Æ"), ("Å", "Ø")],
      "alias": [("Ä", "Æ"), ("Ö", "Ø"), ("Ü", "Y")]}),
    ("hebrew_general_ci", "hebrew", "ci", {}),
    ("latin7_estonian_cs", "latin7", "cs",
     {"after": [("Š", "S"), ("Z", "Š"), ("Ž", "Z"), ("Õ", "W"), ("Ä", "Õ"), ("Ö", "Ä"),
                ("Ü", "Ö")],
      "pins": [(" ", 0x2C, " ")]}),
    ("latin2_hungarian_ci", "latin2", "ci",
     {"after": [("Ö", "O"), ("Ő", "Ö"), ("Ü", "U"), ("Ű", "Ü")]}),
    ("koi8u_general_ci", "koi8u", "ci", {}),
    ("cp1251_ukrainian_ci", "cp1251", "ci", {}),
    ("greek_general_ci", "greek", "ci", {}),
    ("cp1250_general_ci", "cp1250", "ci", {}),
    ("latin2_croatian_ci", "latin2", "ci", CROATIAN),
    ("cp1257_lithuanian_ci", "cp1257", "ci",
     {"after": [("Y", "I"), ("Č", "C"), ("Š", "S")], "pins": [("Z", 0xFF, "A")]}),
    ("latin5_turkish_ci", "latin5", "ci",
     {"after": [("Ç", "C"), ("Ğ", "G"), ("İ", "I"), ("Ö", "O"), ("Ş", "S"), ("Ü", "U")]}),
    ("armscii8_general_ci", "armscii8", "ci", {}),
    ("cp866_general_ci", "cp866", "ci", {}),
    ("keybcs2_general_ci", "keybcs2", "ci", {}),
    ("macce_general_ci", "macce", "ci", {}),
    ("macroman_general_ci", "macroman", "ci", {}),
    ("cp852_general_ci", "cp852", "ci", {}),
    ("latin7_general_ci", "latin7", "ci", {"pins": [(" ", 0x30, " ")]}),
    ("latin7_general_cs", "latin7", "cs", {"pins": [(" ", 0x30, " ")]}),
    ("cp1250_croatian_ci", "cp1250", "ci", CROATIAN),
    ("latin1_general_ci", "latin1", "ci", {}),
    ("latin1_general_cs", "latin1", "cs", {}),
    ("cp1251_general_ci", "cp1251", "ci", {}),
    ("cp1251_general_cs", "cp1251", "cs", {}),
    ("cp1256_general_ci", "cp1256", "ci", {}),
    ("cp1257_general_ci", "cp1257", "ci", {}),
    ("geostd8_general_ci", "geostd8", "ci", {}),
    ("latin1_spanish_ci", "latin1", "ci", {"after": [("Ñ", "N")]}),
    ("cp1250_polish_ci", "cp1250", "ci",
     {"after": [("Ą", "A"), ("Ć", "C"), ("Ę", "E"), ("Ł", "L"), ("Ń", "N"), ("Ó", "O"),
                ("Ś", "S"), ("Ź", "Z"), ("Ż", "Ź")]}),
]

# Letters of the Cyrillic alphabets that do not follow the Russian order of code points.
CYRILLIC_AFTER = [("Ґ", "Г"), ("Ђ", "Д"), ("Є", "Е"), ("Ѕ", "З"), ("І", "И"), ("Ї", "І"),
                  ("Ј", "Й"), ("Љ", "Л"), ("Њ", "Н"), ("Ћ", "Т"), ("Ў", "У"), ("Џ", "Ч")]
# Letters that are letters of their own although they decompose.
NO_DECOMPOSE = {"Й", "Ї", "Ў"}
# Latin letters without a decomposition that weigh as a base letter by default.
LATIN_FOLD = {"Ø": "O", "Đ": "D", "Ð": "D", "Ł": "L", "ß": "S", "Æ": "A", "Œ": "O",
              "Þ": "T", "Ħ": "H", "ı": "I"}
# Not letters: the ordinal indicators and the micro sign (a unit symbol, not Greek text).
NOT_LETTERS = {0xAA, 0xB5, 0xBA}

_U, _L, _NMR, _SPC, _PNT, _CTR, _B, _X = 0o1, 0o2, 0o4, 0o10, 0o20, 0o40, 0o100, 0o200


def load_to_uni(source):
    """256 code points, 0 for a byte without a character (byte 0 maps to U+0000)."""
    table = [0] * 256
    if source.startswith("file:"):
        path = os.path.join(HERE, "charsets", source[5:])
        with open(path, encoding="ascii") as f:
            for n, line in enumerate(f, 1):
                line = line.split("#", 1)[0].strip()
                if not line:
                    continue
                parts = line.split()
                if len(parts) != 2:
                    sys.exit(f"{path}:{n}: expected 'byte codepoint'")
                b, cp = int(parts[0], 16), int(parts[1], 16)
                if not (0 <= b < 256 and 0 <= cp <= 0xFFFF):
                    sys.exit(f"{path}:{n}: value out of range")
                table[b] = cp
        return table
    for b in range(256):
        try:
            s = bytes([b]).decode(source)
        except UnicodeDecodeError:
            continue
        if len(s) == 1:
            table[b] = ord(s)
    return table


def is_letter(cp):
    if cp == 0 or cp in NOT_LETTERS:
        return False
    return unicodedata.category(chr(cp)) in ("Lu", "Ll", "Lt", "Lo")


def byte_of(to_uni):
    rev = {}
    for b in range(255, -1, -1):
        if to_uni[b] or b == 0:
            rev[to_uni[b]] = b
    return rev


def case_tables(csname, to_uni):
    rev = byte_of(to_uni)
    upper, lower = list(range(256)), list(range(256))
    for b in range(256):
        cp = to_uni[b]
        if not cp:
            continue
        u, l = chr(cp).upper(), chr(cp).lower()
        if len(u) == 1 and ord(u) in rev:
            upper[b] = rev[ord(u)]
        if len(l) == 1 and ord(l) in rev:
            lower[b] = rev[ord(l)]
    if csname == "latin5":
        # Turkish pairs: i with dotted capital I, dotless i with I.
        i, I, dot_I, dotless_i = rev[0x69], rev[0x49], rev[0x130], rev[0x131]
        upper[i], lower[dot_I], upper[dotless_i], lower[I] = dot_I, i, I, dotless_i
    return upper, lower


def ctype_table(to_uni):
    table = [0] * 257
    for b in range(256):
        cp = to_uni[b]
        if not cp and b:
            continue
        c = chr(cp)
        cat = unicodedata.category(c)
        cls = 0
        if cat in ("Lu", "Lt"):
            cls = _U
        elif cat in ("Ll", "Lo") and cp not in NOT_LETTERS:
            cls = _L  # a letter without case counts as lower case
        elif cat == "Nd" and cp < 0x80:
            cls = _NMR
        elif cat == "Cc":
            cls = _CTR
            if cp in (0x09, 0x0A, 0x0B, 0x0C, 0x0D):
                cls |= _SPC
        elif cp == 0x20:
            cls = _SPC | _B
        elif cat.startswith("Z"):
            cls = _B  # a no-break space prints but separates nothing
        else:
            cls = _PNT
        if c in "0123456789abcdefABCDEF":
            cls |= _X
        table[b + 1] = cls
    return table


def letter_group(b, to_uni, upper, opts):
    """The letter a byte weighs as under a case-insensitive order, or None for a non-letter."""
    cp = to_uni[b]
    if not is_letter(cp):
        return None
    c = chr(to_uni[upper[b]])
    if c == chr(cp) and len(chr(cp).upper()) == 1:
        c = chr(cp).upper()
    placed = {x for x, _ in opts.get("after", [])}
    alias = dict(opts.get("alias", []))
    for _ in range(4):
        if c in placed:
            return c
        if c in alias:
            c = alias[c]
            continue
        d = unicodedata.normalize("NFD", c)[0]
        if c not in NO_DECOMPOSE and d != c and is_letter(ord(d)):
            c = d.upper() if len(d.upper()) == 1 else d
            continue
        if c in LATIN_FOLD:
            c = LATIN_FOLD[c]
            continue
        return c
    return c


def alphabet(groups, opts):
    """Orders the letter groups: A to Z, the other letters by code point, then the placements."""
    latin = [chr(x) for x in range(0x41, 0x5B)]
    after = list(opts.get("after", [])) + CYRILLIC_AFTER
    order = latin + sorted((g for g in groups if g not in latin), key=ord)
    for x, anchor in after:
        # A letter whose anchor the set lacks keeps its place by code point.
        if x in order and anchor in order:
            order.remove(x)
            order.insert(order.index(anchor) + 1, x)
    return [g for g in order if g in groups]


def weights(name, to_uni, upper, kind, opts):
    """Assigns the weights: non-letters below 'A' in byte order, the alphabet, then the rest."""
    letters = {}
    for b in range(256):
        g = letter_group(b, to_uni, upper, opts)
        if g is not None:
            letters[b] = g
    order = alphabet(set(letters.values()), opts)
    rank = {g: i for i, g in enumerate(order)}

    def is_control(b):
        cp = to_uni[b]
        return (not cp and b) or unicodedata.category(chr(cp)) == "Cc"

    pre = [[b] for b in range(256) if b not in letters and b < 0x41]
    if kind == "ci":
        block = [[b for b in sorted(letters) if letters[b] == g] for g in order]
    else:
        def within(b):
            cp = to_uni[b]
            cu = to_uni[upper[b]] if upper[b] != b else cp
            base = chr(cu).upper() == order[rank[letters[b]]]
            return (rank[letters[b]], not base, cu, cp != cu)
        block = [[b] for b in sorted(letters, key=within)]
    pool = sorted((b for b in range(256) if b not in letters and b >= 0x41),
                  key=lambda b: (not is_control(b), b))
    pool = [[b] for b in pool]
    elements = pre + block

    def find(x):
        for i, e in enumerate(elements):
            if x == " " and e == [0x20]:
                return i
            if x != " " and any(b in letters and letters[b] == x for b in e):
                if kind == "ci" or to_uni[e[0]] == ord(x):
                    return i
        sys.exit(f"{name}: pinned element {x!r} missing")

    pins = list(opts.get("pins", []))
    if not pins and kind == "ci":
        pins.append(("A", 0x41, "A"))  # A weighs its own code unless told otherwise
    fills = {}
    for elem, weight, before in pins:
        fills[find(before)] = (find(elem), weight)
    sort_order = [None] * 256
    w = 0
    i = 0
    while i < len(elements):
        if i in fills:
            target, weight = fills[i]
            need = weight - (target - i)
            while w < need and pool:
                for b in pool.pop(0):
                    sort_order[b] = w
                w += 1
            if w > need:
                sys.exit(f"{name}: cannot give weight {weight:#x} to a pinned element")
            w = need
        for b in elements[i]:
            sort_order[b] = w
        w += 1
        i += 1
    for e in pool:
        for b in e:
            sort_order[b] = w
        w += 1
    if w > 256:
        sys.exit(f"{name}: {w} weights do not fit in a byte")
    if kind == "cs" and sorted(sort_order) != list(range(256)):
        sys.exit(f"{name}: a case-sensitive order must be a permutation")
    return sort_order


def c_array(ctype, name, values, per_line=16):
    out = [f"static const {ctype} {name}[{len(values)}] = {{"]
    fmt = "0x{:04X}" if ctype == "uint16" else "0x{:02X}"
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(fmt.format(v) for v in values[i:i + per_line]) + ",")
    out.append("};")
    return "\n".join(out)


def main(argv):
    if len(argv) < 2:
        sys.exit("usage: gen_single_byte_tables.py OUTPUT.inc [--dump-to-uni]")
    sets = {cs: load_to_uni(src) for cs, src in CHARSETS}
    if "--dump-to-uni" in argv[2:]:
        with open(argv[1], "w") as f:
            for cs, _ in CHARSETS:
                if cs in EXTERNAL_CTYPE:
                    continue
                for b in range(256):
                    f.write(f"{cs} {b} {sets[cs][b]}\n")
        return
    parts = ["// Generated by tools/gen_single_byte_tables.py; do not edit.\n"]
    cases = {}
    for cs, _ in CHARSETS:
        to_uni = sets[cs]
        upper, lower = case_tables(cs, to_uni)
        cases[cs] = upper
        if cs in EXTERNAL_CTYPE:
            continue
        parts.append(c_array("uchar", f"ctype_{cs}", ctype_table(to_uni)))
        parts.append(c_array("uchar", f"to_lower_{cs}", lower))
        parts.append(c_array("uchar", f"to_upper_{cs}", upper))
        parts.append(c_array("uint16", f"to_uni_{cs}", to_uni, 8))
    for name, cs, kind, opts in COLLATIONS:
        order = weights(name, sets[cs], cases[cs], kind, opts)
        parts.append(c_array("uchar", f"sort_order_{name}", order))
    text = "\n\n".join(parts) + "\n"
    tmp = argv[1] + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, argv[1])


if __name__ == "__main__":
    main(sys.argv)

#!/usr/bin/env python3
"""Tables of the UCA 9.0.0 tailoring steps and collation records, made at build time.

Usage: gen_uca900_tailoring.py UCD_DIR ALLKEYS_900 ICU_DATA_LIB OUTPUT.inc

From the Unicode Character Database (cut at Unicode 9.0.0 by age):
  uni_dec            canonical and compatibility decompositions (at most 6 code points kept)
  combining_marks    canonical combining classes other than 0
  unicase900 pages   simple case mappings of the utf8mb4 UCA 9.0.0 collations
From ICU's collation data (the CLDR Japanese and Chinese tailorings; Debian's libicu data read with
icupkg and derb of icu-devtools) and the UCA 9.0.0 DUCET:
  ja_cldr_30, zh_cldr_30                the Japanese and Chinese (pinyin) rule texts
  ja_han_pages                          pages 0x4E-0x9F with the Japanese (JIS) kanji order
  zh_han_pages, zh_han_to_single_weight the pinyin order of the Han characters

Every code point of a rule text is written as an escape, so the texts are plain ASCII and no
character can be read as a syntax character.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile

V9 = (9, 0)
CATEGORIES = ["Cc", "Cf", "Co", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu", "Mc", "Me", "Mn", "Nd",
              "Nl", "No", "Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps", "Sc", "Sk", "Sm", "So",
              "Zl", "Zp", "Zs"]
DECOMP_TAGS = ["circle", "compat", "final", "font", "fraction", "initial", "isolated", "medial",
               "narrow", "noBreak", "small", "square", "sub", "super", "vertical", "wide"]

JA_HAN_FIRST_PAGE, JA_HAN_LAST_PAGE = 0x4E, 0x9F
JA_HAN_BASE = 0x54A4  # right after the last regular DUCET primary: outside every reorder range
MIN_ZH_HAN_PAGE, MAX_ZH_HAN_PAGE = 46, 718
ZH_HAN_BASE = 0x1C47
ZH_OLD_BEGIN, ZH_OLD_END, ZH_NEW_BEGIN = 0x1C47, 0x54A3, 0xBDC4


def fail(msg):
    sys.stderr.write("gen_uca900_tailoring: " + msg + "\n")
    sys.exit(1)


# ---- the Unicode Character Database ------------------------------------------------------------

def read_ages(root):
    age = {}
    with open(os.path.join(root, "DerivedAge.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            cps, ver = [s.strip() for s in line.split(";")]
            major, minor = (int(x) for x in ver.split(".")[:2])
            a, _, b = cps.partition("..")
            for cp in range(int(a, 16), int(b or a, 16) + 1):
                age[cp] = (major, minor)
    return age


def read_unicode_data(root, age):
    rows = {}
    first = None
    with open(os.path.join(root, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fld = line.rstrip("\n").split(";")
            cp = int(fld[0], 16)
            if fld[1].endswith(", First>"):
                first = cp
                continue
            if fld[1].endswith(", Last>"):
                for c in range(first, cp + 1):
                    if age.get(c, (99, 0)) <= V9:
                        rows[c] = fld
                continue
            if age.get(cp, (99, 0)) <= V9:
                rows[cp] = fld
    return rows


def full_decomposition(rows, cp, compat):
    """The decomposition applied until nothing decomposes further (canonical mappings only,
    unless compat)."""
    fld = rows.get(cp)
    if fld is None or not fld[5]:
        return [cp]
    parts = fld[5].split()
    if parts[0].startswith("<"):
        if not compat:
            return [cp]
        parts = parts[1:]
    out = []
    for x in parts:
        out += full_decomposition(rows, int(x, 16), compat)
    return out


def uni_dec_rows(rows):
    """The full decomposition of each character that has one: U+022B is o, U+0308, U+0304, so
    it is found as the o-diaeresis followed by a macron."""
    out = []
    for cp in sorted(rows):
        fld = rows[cp]
        if not fld[5]:
            continue
        first = fld[5].split()[0]
        tag = DECOMP_TAGS.index(first[1:-1]) + 1 if first.startswith("<") else 0
        codes = []
        for x in fld[5].split()[1 if tag else 0:]:
            codes += full_decomposition(rows, int(x, 16), tag != 0)
        codes = codes[:6]
        out.append((cp, CATEGORIES.index(fld[2]) + 1, tag, codes + [0] * (6 - len(codes))))
    return out


def combining_rows(rows):
    return [(cp, int(rows[cp][3])) for cp in sorted(rows) if int(rows[cp][3]) != 0]


DIGRAPH_TITLE = {0x01C4: 0x01C5, 0x01C5: 0x01C5, 0x01C6: 0x01C5, 0x01C7: 0x01C8, 0x01C8: 0x01C8,
                 0x01C9: 0x01C8, 0x01CA: 0x01CB, 0x01CB: 0x01CB, 0x01CC: 0x01CB, 0x01F1: 0x01F2,
                 0x01F2: 0x01F2, 0x01F3: 0x01F2}


def unicase_pages(rows):
    """Pages (code point >> 8) of the entries {upper, lower, sort} that differ from identity."""
    pages = {}
    for cp, fld in rows.items():
        up = int(fld[12], 16) if fld[12] else cp
        lo = int(fld[13], 16) if fld[13] else cp
        if up != cp or lo != cp or cp in DIGRAPH_TITLE:
            pages.setdefault(cp >> 8, True)
    out = {}
    for p in sorted(pages):
        entries = []
        for cp in range(p << 8, (p + 1) << 8):
            fld = rows.get(cp)
            up = int(fld[12], 16) if fld and fld[12] else cp
            lo = int(fld[13], 16) if fld and fld[13] else cp
            entries.append((up, lo, DIGRAPH_TITLE.get(cp, up)))
        out[p] = entries
    return out


# ---- the DUCET ---------------------------------------------------------------------------------

CE_RE = re.compile(r"\[[.*]([0-9A-F]{4})\.([0-9A-F]{4})\.([0-9A-F]{4})\]")


def read_ducet(path):
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line or line.startswith("@"):
                continue
            cps, ces = line.split(";", 1)
            cps = cps.split()
            if len(cps) != 1:
                continue
            table[int(cps[0], 16)] = [tuple(int(x, 16) for x in m.groups())
                                      for m in CE_RE.finditer(ces)]
    return table


def implicit_ces(cp):
    if 0x17000 <= cp <= 0x18AFF:
        return [(0xFB00, 0x20, 0x02), ((cp - 0x17000) | 0x8000, 0, 0)]
    if (0x3400 <= cp <= 0x4DB5 or 0x20000 <= cp <= 0x2A6D6 or 0x2A700 <= cp <= 0x2B734 or
            0x2B740 <= cp <= 0x2B81D or 0x2B820 <= cp <= 0x2CEA1):
        base = 0xFB80
    elif 0x4E00 <= cp <= 0x9FD5 or 0xFA0E <= cp <= 0xFA29:
        base = 0xFB40
    else:
        base = 0xFBC0
    return [(base + (cp >> 15), 0x20, 0x02), ((cp & 0x7FFF) | 0x8000, 0, 0)]


def change_zh_implicit(w):
    return {0xFB00: 0xF621, 0xFB40: 0xBDBF, 0xFB41: 0xBDC0, 0xFB80: 0xBDC1, 0xFB84: 0xBDC2,
            0xFB85: 0xBDC3}.get(w, w - 0x59E)


def page_rows(ces_of):
    """A complete 9.0.0 page: row 0 the CE counts, then 3 rows per CE."""
    n = max(len(c) for c in ces_of)
    rows = [[0] * 256 for _ in range(1 + 3 * n)]
    for col, ces in enumerate(ces_of):
        rows[0][col] = len(ces)
        for j, ce in enumerate(ces):
            for lvl in range(3):
                rows[1 + 3 * j + lvl][col] = ce[lvl]
    return [w for r in rows for w in r]


# ---- ICU's rule strings ------------------------------------------------------------------------

def icu_rule_strings(icu_lib):
    """The Sequence strings of coll/ja and coll/zh, by locale and collation type."""
    with open(icu_lib, "rb") as f:
        blob = f.read()
    # The common data package is the one symbol of the library; find it by its header.
    start = blob.find(b"\xda\x27")
    while start != -1 and blob[start + 10:start + 14] != b"CmnD":
        start = blob.find(b"\xda\x27", start + 1)
    if start < 2:
        fail("no ICU common data found in " + icu_lib)
    start -= 2
    out = {}
    with tempfile.TemporaryDirectory() as tmp:
        # icupkg wants the file named after the package (the item names' prefix).
        m = re.search(rb"(icudt\d+[lb])/", blob[start:start + 1 << 20])
        if m is None:
            fail("no ICU package name found in " + icu_lib)
        dat = os.path.join(tmp, m.group(1).decode() + ".dat")
        with open(dat, "wb") as f:
            f.write(blob[start:])
        os.makedirs(os.path.join(tmp, "x", "coll"))
        for loc in ("ja", "zh"):
            subprocess.run(["icupkg", "-x", "coll/%s.res" % loc, "-d", os.path.join(tmp, "x"), dat],
                           check=True, stdout=subprocess.DEVNULL)
            text = subprocess.run(["derb", "-c", "./%s.res" % loc],
                                  cwd=os.path.join(tmp, "x", "coll"), check=True,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            text = text.decode("utf-8")
            with open(os.path.join(tmp, "x", "coll", "%s.res" % loc), "rb") as f:
                res = f.read()
            for m in re.finditer(r"\n\s{8}([\w-]+)\{.*?Sequence \{ \"(.*?)\" \}", text, re.S):
                out[(loc, m.group(1))] = full_string(res, m.group(2))
    return out


def full_string(res, dumped):
    """derb's dump can lose a string's last character: the string as the bundle stores it
    (UTF-16LE, ended by a zero unit), found by the dumped text."""
    probe = dumped.replace("\\\\", "\\").encode("utf-16-le")
    at = res.find(probe[:2000])
    if at < 0:
        return dumped
    end = at
    while end + 1 < len(res) and res[end:end + 2] != b"\0\0":
        end += 2
    return res[at:end].decode("utf-16-le")


def tokenize(rules):
    """ICU rule syntax to tokens: ('op', text), ('opt', text) and ('ch', code point)."""
    toks = []
    i = 0
    n = len(rules)
    while i < n:
        c = rules[i]
        if c.isspace():
            i += 1
        elif c == "[":
            depth, j = 0, i
            while j < n:
                depth += rules[j] == "["
                depth -= rules[j] == "]"
                j += 1
                if depth == 0:
                    break
            toks.append(("opt", rules[i:j]))
            i = j
        elif c == "&" or c == "|" or c == "/" or c == "=":
            if c == "=" and i + 1 < n and rules[i + 1] == "*":
                toks.append(("op", "=*"))
                i += 2
            else:
                toks.append(("op", c))
                i += 1
        elif c == "<":
            j = i
            while j < n and rules[j] == "<" and j - i < 4:
                j += 1
            star = j < n and rules[j] == "*"
            toks.append(("op", rules[i:j] + ("*" if star else "")))
            i = j + star
        elif c == "'":
            j = rules.index("'", i + 1)
            lit = rules[i + 1:j]
            if lit == "":
                toks.append(("ch", ord("'")))
            for ch in lit:
                toks.append(("ch", ord(ch)))
            i = j + 1
        elif c == "\\" and i + 1 < n and rules[i + 1] == "\\":
            toks.append(("ch", ord("\\")))
            i += 2
        else:
            toks.append(("ch", ord(c)))
            i += 1
    return toks


def clauses(toks):
    """Splits tokens into reset clauses (each starting with '&'); leading options are dropped."""
    out, cur = [], None
    for t in toks:
        if t == ("op", "&"):
            cur = []
            out.append(cur)
        elif cur is not None:
            cur.append(t)
    return out


def write_clause(clause):
    """One clause in our rule syntax; star lists are expanded, only [before n] options kept."""
    parts = ["&"]
    star = None
    for kind, val in clause:
        if kind == "opt":
            if not re.fullmatch(r"\[before [123]\]", val):
                fail("unsupported option " + val)
            parts.append(val)
        elif kind == "op":
            star = val[:-1] if val.endswith("*") else None
            parts.append(val[:-1] if star is not None else val)
            first = True
        else:
            if star is not None:
                if not first:
                    parts.append(star)
                first = False
            parts.append("\\u%04X" % val)
    return "".join(parts)


def star_list_chars(clause):
    return [v for k, v in clause if k == "ch"]


def c_string(name, text, comment):
    lines = ["// " + comment, "extern const char %s[] =" % name]
    # Lines break only in front of an escape, never inside one.
    cur = ""
    for piece in re.split(r"(?=\\u)", text):
        if len(cur) + len(piece) > 90:
            lines.append('    "%s"' % cur.replace("\\", "\\\\"))
            cur = ""
        cur += piece
    lines.append('    "%s";' % cur.replace("\\", "\\\\"))
    return "\n".join(lines)


# ---- output ------------------------------------------------------------------------------------

def c_u16_array(name, values, static=True):
    body = []
    for i in range(0, len(values), 16):
        body.append("    " + ", ".join("0x%04X" % v for v in values[i:i + 16]) + ",")
    return "%sconst uint16 %s[%d] = {\n%s\n};" % ("static " if static else "", name, len(values),
                                                  "\n".join(body))


def main(argv):
    if len(argv) != 5:
        fail("usage: gen_uca900_tailoring.py UCD_DIR ALLKEYS_900 ICU_DATA_LIB OUTPUT.inc")
    ucd_dir, allkeys, icu_lib, output = argv[1:]
    age = read_ages(ucd_dir)
    rows = read_unicode_data(ucd_dir, age)
    ducet = read_ducet(allkeys)
    seqs = icu_rule_strings(icu_lib)
    han = {cp for cp, f in rows.items() if f[1].startswith("<CJK Ideograph") or
           (f[2] == "Lo" and f[1].startswith("CJK"))}

    out = ["// Generated by tools/gen_uca900_tailoring.py; do not edit.", ""]

    # Decompositions and combining classes.
    dec = uni_dec_rows(rows)
    out.append("const Unidata_decomp uni_dec[%d] = {" % len(dec))
    for cp, cat, tag, codes in dec:
        out.append("    {0x%04X, static_cast<enum_char_category>(%d), static_cast<enum_decomp_tag>"
                   "(%d), {%s}}," % (cp, cat, tag, ", ".join("0x%04X" % c for c in codes)))
    out.append("};")
    marks = combining_rows(rows)
    out.append("const Combining_mark combining_marks[] = {")
    for i in range(0, len(marks), 6):
        out.append("    " + " ".join("{0x%04X, %d}," % m for m in marks[i:i + 6]))
    out.append("};")
    out.append("const size_t combining_marks_count = %d;" % len(marks))

    # Case table.
    cpages = unicase_pages(rows)
    for p, entries in cpages.items():
        out.append("static const QO_UNICASE_CHARACTER u900p%02X[256] = {" % p)
        for i in range(0, 256, 4):
            out.append("    " + " ".join("{0x%04X, 0x%04X, 0x%04X}," % e for e in entries[i:i + 4]))
        out.append("};")
    out.append("static const QO_UNICASE_CHARACTER *kUnicode900Pages[4352] = {")
    slots = ["u900p%02X" % p if p in cpages else "nullptr" for p in range(4352)]
    for i in range(0, 4352, 8):
        out.append("    " + ", ".join(slots[i:i + 8]) + ",")
    out.append("};")
    out.append("const uint kUnicode900CasePageCount = %d;" % len(cpages))
    out.append("const QO_UNICASE_INFO qo_unicase_unicode900 = {0x10FFFF, kUnicode900Pages};")

    # Japanese rules and kanji order.
    kana = seqs.get(("ja", "private-kana"))
    std = seqs.get(("ja", "standard"))
    if kana is None or std is None:
        fail("ICU's coll/ja lacks the kana or standard rules")
    ja_clauses = clauses(tokenize(kana))
    ja_text = "".join(write_clause(c) for c in ja_clauses)
    out.append(c_string("ja_cldr_30", ja_text, "%d reset clauses" % len(ja_clauses)))
    ja_kanji = []
    for c in clauses(tokenize(std)):
        if c and c[0] == ("opt", "[last regular]"):
            ja_kanji += [cp for cp in star_list_chars(c[1:]) if cp in han]
    ja_weight = {}
    for cp in ja_kanji:
        if JA_HAN_FIRST_PAGE <= cp >> 8 <= JA_HAN_LAST_PAGE and cp not in ja_weight:
            ja_weight[cp] = JA_HAN_BASE + len(ja_weight)
    names = []
    for p in range(JA_HAN_FIRST_PAGE, JA_HAN_LAST_PAGE + 1):
        ces_of = []
        for cp in range(p << 8, (p + 1) << 8):
            if cp in ja_weight:
                ces_of.append([(ja_weight[cp], 0x20, 0x02)])
            else:
                ces_of.append(ducet.get(cp) or implicit_ces(cp))
        out.append(c_u16_array("ja_han_page%02X" % p, page_rows(ces_of)))
        names.append("const_cast<uint16 *>(ja_han_page%02X)" % p)
    out.append("uint16 *const ja_han_pages[%d] = {\n    %s\n};" % (len(names), ",\n    ".join(names)))
    out.append("const uint kJaHanWeightCount = %d;" % len(ja_weight))

    # Chinese rules and pinyin order.
    tone = seqs.get(("zh", "private-pinyin"))
    pinyin = seqs.get(("zh", "pinyin"))
    if tone is None or pinyin is None:
        fail("ICU's coll/zh lacks the pinyin rules")
    zh_clauses = clauses(tokenize(tone))
    zh_han = []
    for c in clauses(tokenize(pinyin)):
        if c and c[0] == ("opt", "[last regular]"):
            zh_han += [cp for cp in star_list_chars(c[1:]) if cp in rows and cp >= 0x2E80 and
                       (cp in han or rows[cp][2] == "So" or rows[cp][1].startswith("CJK"))]
        else:
            zh_clauses.append(c)
    zh_text = "".join(write_clause(c) for c in zh_clauses)
    out.append(c_string("zh_cldr_30", zh_text, "%d reset clauses" % len(zh_clauses)))
    zh_weight = {}
    for cp in zh_han:
        if cp not in zh_weight:
            zh_weight[cp] = ZH_HAN_BASE + len(zh_weight)
    if ZH_HAN_BASE + len(zh_weight) > 0xBDBF:
        fail("too many Han characters in the pinyin order: %d" % len(zh_weight))
    pairs = sorted(zh_weight.items())
    out.append("const size_t ZH_HAN_WEIGHT_PAIRS = %d;" % len(pairs))
    out.append("const Zh_han_weight zh_han_to_single_weight[] = {")
    for i in range(0, len(pairs), 6):
        out.append("    " + " ".join("{0x%04X, 0x%04X}," % p for p in pairs[i:i + 6]))
    out.append("};")

    def zh_ces(cp):
        if cp in zh_weight:
            return [(zh_weight[cp], 0x20, 0x02)]
        ces = ducet.get(cp)
        if ces is None:
            ces = implicit_ces(cp)
        res = []
        i = 0
        while i < len(ces):
            p, s, t = ces[i]
            if ZH_OLD_BEGIN <= p <= ZH_OLD_END:
                res.append((p + ZH_NEW_BEGIN - ZH_OLD_BEGIN, s, t))
            elif p >= 0xFB00 and i + 1 < len(ces):
                if 0xFB40 <= p <= 0xFBC1:
                    base = 0xFB40 if p <= 0xFB7F else 0xFB80 if p <= 0xFBBF else 0xFBC0
                    orig = ((p - base) << 15) | (ces[i + 1][0] & 0x7FFF)
                    if orig in zh_weight:
                        res += [(zh_weight[orig], s, t), (0, ) + ces[i + 1][1:]]
                        i += 2
                        continue
                res += [(change_zh_implicit(p), s, t), ces[i + 1]]
                i += 2
                continue
            else:
                res.append((p, s, t))
            i += 1
        return res

    present = sorted({cp >> 8 for cp in zh_weight if MIN_ZH_HAN_PAGE <= cp >> 8 <= MAX_ZH_HAN_PAGE})
    names = ["nullptr"] * (MAX_ZH_HAN_PAGE - MIN_ZH_HAN_PAGE + 1)
    for p in present:
        out.append(c_u16_array("zh_han_page%03X" % p,
                               page_rows([zh_ces(cp) for cp in range(p << 8, (p + 1) << 8)])))
        names[p - MIN_ZH_HAN_PAGE] = "const_cast<uint16 *>(zh_han_page%03X)" % p
    out.append("uint16 *const zh_han_pages[%d] = {" % len(names))
    for i in range(0, len(names), 4):
        out.append("    " + ", ".join(names[i:i + 4]) + ",")
    out.append("};")
    out.append("const uint kZhHanPagesPresent = %d;" % len(present))

    with open(output, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv)

"""Reading the Unicode Character Database for the table generators.

Ucd(root) reads UnicodeData.txt, DerivedAge.txt and EastAsianWidth.txt of a database directory
(normally the latest database; older versions are cut out of it by age). read_mandarin() and
pinyin_key() read Unihan's Mandarin readings and order them the way the Chinese collations do.
"""

import bz2
import os
import sys
import unicodedata


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield line


def code_range(text):
    if ".." in text:
        a, b = text.split("..")
        return int(a, 16), int(b, 16)
    return int(text, 16), int(text, 16)


class Ucd:
    def __init__(self, root):
        self.age = {}
        for line in data_lines(os.path.join(root, "DerivedAge.txt")):
            cps, ver = [s.strip() for s in line.split(";")]
            major, minor = ver.split(".")[:2]
            a, b = code_range(cps)
            for cp in range(a, b + 1):
                self.age[cp] = (int(major), int(minor))

        self.category = {}
        self.decomposition = {}
        self.upper = {}
        self.lower = {}
        first = None
        for line in data_lines(os.path.join(root, "UnicodeData.txt")):
            f = line.split(";")
            cp, name, gc = int(f[0], 16), f[1], f[2]
            if name.endswith(", First>"):
                first = (cp, name)
                continue
            if name.endswith(", Last>"):
                start, first_name = first
                # Ideographs and syllables are whole ranges of characters; the other ranges
                # (surrogates, private use) only mark their ends.
                whole = first_name.startswith(("<CJK Ideograph", "<Hangul Syllable"))
                cps = range(start, cp + 1) if whole else (start, cp)
                for c in cps:
                    self.category[c] = gc
                first = None
                continue
            self.category[cp] = gc
            if f[5] and not f[5].startswith("<"):
                self.decomposition[cp] = [int(x, 16) for x in f[5].split()]
            if f[12]:
                self.upper[cp] = int(f[12], 16)
            if f[13]:
                self.lower[cp] = int(f[13], 16)

        self.wide = set()
        for line in data_lines(os.path.join(root, "EastAsianWidth.txt")):
            cps, width = [s.strip() for s in line.split(";")]
            if width in ("W", "F"):
                a, b = code_range(cps)
                self.wide.update(range(a, b + 1))

    def in_version(self, cp, version):
        age = self.age.get(cp)
        return age is not None and age <= version

    def full_decomposition(self, cp):
        d = self.decomposition.get(cp)
        if d is None:
            return [cp]
        out = []
        for c in d:
            out.extend(self.full_decomposition(c))
        return out


def read_mandarin(path):
    """Code point -> its first kMandarin reading, from Unihan_Readings.txt(.bz2)."""
    opener = bz2.open if path.endswith(".bz2") else open
    readings = {}
    with opener(path, "rt", encoding="utf-8") as f:
        for line in f:
            if not line.startswith("U+"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 3 and parts[1] == "kMandarin":
                readings[int(parts[0][2:], 16)] = parts[2].split()[0]
    if len(readings) < 20000:
        sys.exit("%s: only %d kMandarin readings" % (path, len(readings)))
    return readings


def pinyin_key(reading):
    """(syllable, tone) of a pinyin reading with tone marks: u umlaut is spelt v (it sorts after
    u), e circumflex sorts as e, the tones are 1 to 4 and the neutral tone is 5."""
    tone, letters = 5, []
    for ch in unicodedata.normalize("NFD", reading.lower()):
        mark = {0x304: 1, 0x301: 2, 0x30C: 3, 0x300: 4}.get(ord(ch))
        if mark is not None:
            tone = mark
        elif ord(ch) == 0x308:
            letters[-1] = "v"
        elif ord(ch) == 0x302:
            pass
        else:
            letters.append(ch)
    return "".join(letters), tone

"""Checks the built-in single-byte code pages against independent references.

Every byte's code point must equal what Python's codec (or, for sets Python
lacks, the system's iconv) decodes it to. The sets with no machine-readable
source here are checked by their chart anchors in the C++ tests instead.
Intended differences are listed with their reason.

Usage: code_page_check.py DUMP_PROGRAM
"""

import subprocess
import sys

# csname -> ("codec", name) or ("iconv", name)
REFERENCE = {
    "cp850": ("codec", "cp850"),
    "latin1": ("codec", "cp1252"),
    "hp8": ("codec", "hp_roman8"),
    "koi8r": ("codec", "koi8_r"),
    "latin2": ("codec", "iso8859_2"),
    "ascii": ("codec", "ascii"),
    "cp1251": ("codec", "cp1251"),
    "hebrew": ("codec", "iso8859_8"),
    "latin7": ("codec", "iso8859_13"),
    "koi8u": ("codec", "koi8_u"),
    "greek": ("codec", "iso8859_7"),
    "cp1250": ("codec", "cp1250"),
    "cp1257": ("codec", "cp1257"),
    "latin5": ("codec", "iso8859_9"),
    "cp866": ("codec", "cp866"),
    "macce": ("codec", "mac_latin2"),
    "macroman": ("codec", "mac_roman"),
    "cp852": ("codec", "cp852"),
    "cp1256": ("codec", "cp1256"),
    "dec8": ("iconv", "DEC-MCS"),
    "armscii8": ("iconv", "ARMSCII-8"),
    "swe7": ("iconv", "ISO646-SE2"),
}

# (csname, byte): why the table differs from the reference on purpose.
INTENDED = {
    ("latin1", b): "undefined in cp1252; latin1 keeps the C1 control of the same value, "
                   "so every byte round-trips"
    for b in (0x81, 0x8D, 0x8F, 0x90, 0x9D)
}


def reference_point(kind, name, byte):
    """The code point the reference decodes byte to, or 0 when it has none."""
    raw = bytes([byte])
    if kind == "codec":
        try:
            text = raw.decode(name)
        except UnicodeDecodeError:
            return 0
    else:
        done = subprocess.run(["iconv", "-f", name, "-t", "UTF-8"], input=raw,
                              capture_output=True)
        if done.returncode != 0:
            return 0
        text = done.stdout.decode("utf-8")
    return ord(text) if len(text) == 1 else 0


def main():
    dump = subprocess.run([sys.argv[1]], capture_output=True, text=True, check=True).stdout
    table = {}
    for line in dump.splitlines():
        cs, byte, point = line.split()
        table.setdefault(cs, {})[int(byte)] = int(point)
    failures = []
    checked = 0
    for cs, (kind, name) in sorted(REFERENCE.items()):
        if cs not in table:
            failures.append(f"{cs}: not among the built-in sets")
            continue
        for byte in range(256):
            if (cs, byte) in INTENDED:
                continue
            want = reference_point(kind, name, byte)
            got = table[cs][byte]
            checked += 1
            if got != want:
                failures.append(f"{cs} byte 0x{byte:02X}: table U+{got:04X}, {name} U+{want:04X}")
    for f in failures:
        print(f)
    print(f"{checked} bytes checked, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

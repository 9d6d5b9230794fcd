"""Checks the UTF-8 clean-up of host-library messages against Python's strict decoder.

At each position the reference keeps the one sequence of 1 to 4 bytes that Python decodes
strictly to a single character; failing that, the byte becomes '?'.
"""
import subprocess
import sys


def reference(data: bytes) -> bytes:
    out = bytearray()
    i = 0
    while i < len(data):
        for n in (1, 2, 3, 4):
            piece = data[i:i + n]
            if len(piece) < n:
                continue
            try:
                if len(piece.decode("utf-8", errors="strict")) == 1:
                    out += piece
                    i += n
                    break
            except UnicodeDecodeError:
                pass
        else:
            out += b"?"
            i += 1
    return bytes(out)


def main() -> int:
    proc = subprocess.run([sys.argv[1]], stdout=subprocess.PIPE, check=True)
    failures = 0
    lines = proc.stdout.decode("ascii").splitlines()
    for line in lines:
        hex_in, _, hex_out = line.partition(" ")
        data = bytes.fromhex(hex_in)
        got = bytes.fromhex(hex_out)
        want = reference(data)
        if got != want:
            failures += 1
            if failures <= 20:
                print(f"input {hex_in}: got {hex_out}, want {want.hex()}")
        else:
            got.decode("utf-8", errors="strict")  # the result itself must be clean
    print(f"{len(lines)} strings checked, {failures} mismatches")
    return 1 if failures or len(lines) < 500000 else 0


if __name__ == "__main__":
    sys.exit(main())

"""Checks the UTF-8 clean-up of host-library messages against Python's strict decoder.

At each position the reference keeps the one sequence of 1 to 4 bytes that Python decodes
strictly to a single character; failing that, the byte becomes '?'.
"""
import subprocess
import sys


def one_character(piece: bytes) -> bool:
    """Whether Python decodes piece strictly to a single character.

    Decoded with surrogateescape instead of catching the strict decoder's exception (which
    costs three times the decoding): that handler is called exactly where strict would raise
    and puts a surrogate from U+DC80 to U+DCFF in the text, while strict UTF-8 decoding never
    yields a surrogate. So strict succeeds, with the same text, exactly when this text holds
    no surrogate. (An error over an ASCII byte would make surrogateescape raise: a crash, not
    a wrong verdict.)"""
    s = piece.decode("utf-8", errors="surrogateescape")
    return len(s) == 1 and not "\ud800" <= s <= "\udfff"


def sequence_length(window: bytes) -> int:
    """The length of the one sequence of 1 to 4 bytes at the start of window that decodes
    strictly to a single character, 0 for none."""
    for n in (1, 2, 3):
        piece = window[:n]
        if len(piece) < n:
            return 0
        ok = _one.get(piece)
        if ok is None:
            ok = _one[piece] = one_character(piece)
        if ok:
            return n
    return 4 if len(window) == 4 and one_character(window) else 0


# Both depend on their bytes alone, and the inputs are drawn from few distinct bytes: most
# windows (the next four bytes) and most of their shorter pieces recur.
_one: dict = {}
_lengths: dict = {}


def reference(data: bytes) -> bytes:
    out = bytearray()
    lengths = _lengths
    i, end = 0, len(data)
    while i < end:
        window = data[i:i + 4]
        n = lengths.get(window)
        if n is None:
            n = lengths[window] = sequence_length(window)
        if n:
            out += window[:n]
            i += n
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

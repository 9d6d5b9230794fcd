"""The node's key hashes as its kernels compute them, written out bit by bit for the tests to
compare with: CRC-32C (SSE4.2's, no inversions) and one wyhash64 fold step."""

M64 = (1 << 64) - 1


def crc32c(h, value, nbytes):
    """CRC-32C of the value's little-endian bytes continued from h, no inversions (SSE4.2)."""
    for i in range(nbytes):
        h ^= (value >> (8 * i)) & 0xFF
        for _ in range(8):
            h = (h >> 1) ^ (0x82F63B78 if h & 1 else 0)
    return h


def _mum(a, b):
    r = a * b
    return (r >> 64) ^ (r & M64)


def wyhash64_step(h, value):
    """One 8-byte value folded into the hash h."""
    return _mum(_mum(h ^ 0xa0761d6478bd642f, value ^ 0xe7037ed1a0b428db), 0x8ebc6af09c88c6e3)


def wyhash64(key):
    """The wyhash64 of one 8-byte key (signed or not) folded into a zero hash."""
    return wyhash64_step(0, key & M64)

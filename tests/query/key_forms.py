"""Loader columns of strings and dictionary codes whose chunks each take their own form, as a
host sends them, with NULLs whose bytes are arbitrary: the table shapes of the whole-node tests
of keys of those kinds.

A host sends each chunk in its own form: length entries of 1, 2, 4 or 8 bytes, padded slots of
other sizes behind other length prefixes, dictionary codes of 1, 2 or 4 bytes. A NULL string has
the all-ones length, its padded slot whatever bytes follow it; a NULL code whatever code its chunk
had there (here code 3, a key of other rows) beside its NULL bit."""

import zlib

import host_client as hc

MAXS = 12
GENERAL_CI, BINARY = 45, 63
LAWIDTHS = (1, 2, 4, 8)
# (value bytes, length bytes) of a padded chunk: one that holds its longest value, picked by the
# chunk's values.
PAD_FORMS = ((12, 2), (5, 1), (12, 1), (8, 4), (3, 2), (12, 8))
CODE_LAYOUTS = (1, hc.DICTWT_2_0, hc.DICTWT_4_0)
NULL_CODE = 3


def pick(values, forms):
    """One of forms, chosen by the chunk's values alone (the same on every load)."""
    return forms[zlib.crc32(repr(values).encode()) % len(forms)]


class Lengths:
    """A string column: length entries of a width picked per chunk, the collation given."""

    def __init__(self, charset_id):
        self.charset_id = charset_id

    def vector(self, values, vb_size):
        lw = pick(values, LAWIDTHS)
        return hc.VarcharColumn(MAXS, nullable=None in values, lawidth=lw, charset_id=self.charset_id).vector(
            values, vb_size)


class Padded:
    """A padded column: each chunk in a form that holds its longest value, its NULL slots holding
    the all-ones length and then bytes of a string; the collation given."""

    def __init__(self, charset_id):
        self.charset_id = charset_id

    def vector(self, values, vb_size):
        longest = max((len(v) for v in values if v is not None), default=0)
        mw, lw = pick(values, [f for f in PAD_FORMS if f[0] >= longest])
        col = hc.PaddedColumn(mw, nullable=None in values, length_width=lw)
        null = b'\xff' * lw + b'hello world!'[:mw].ljust(mw, b'\0')
        bufs = hc._fixed_buffers(values, col.slot, col.pack, null, col.nullable, vb_size)
        return hc.VectorImage(hc.eh_pvar(mw, lw, col.nullable, self.charset_id), bufs, len(values))


class Codes:
    """Codes in a width picked per chunk, a NULL's record holding NULL_CODE beside its NULL bit."""

    def vector(self, values, vb_size):
        col = hc.DictColumn(1, pick(values, CODE_LAYOUTS), nullable=None in values)
        bufs = hc._fixed_buffers(values, col.width, col.pack, col.pack(NULL_CODE), col.nullable, vb_size)
        return hc.VectorImage(hc.eh_dict(col.did, col.dictwt, col.is_global, col.nullable), bufs, len(values))


def whole_chunks(chunk):
    """A Table split of rows in chunks of `chunk`: node k of count holds chunks k, k + count, ...
    in partition 0, each in the form it has on one node."""
    def split(count, rows):
        return [[(0, [r for j, r in enumerate(rows) if j // chunk % count == k])] for k in range(count)]
    return split

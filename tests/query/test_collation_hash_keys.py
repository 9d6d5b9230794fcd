"""String keys equal under a Unicode collation but spelt with tails the collation does not count
(a no-break space, a space before an ignorable control character) must meet wherever they are
hashed: in the split that sends rows by the key's hash between nodes, in the group-by's table and
in the join's, on one node of one core, one of four cores and three nodes; the top-k and MIN/MAX
of each node order them as the collation does.

Collations: utf8mb4_unicode_ci (224, PAD SPACE: trailing spaces, no-break spaces and controls
at the end do not count) and utf8mb4_0900_ai_ci (255, NO PAD: spaces count, a no-break space is
one, a control character weighs nothing). Both fold case and accents. Before, the hash of a key
cut its trailing 0x20 bytes only: 'ab' and 'ab \\x01' compared equal under 224 but hashed
apart, as did 'ab ' and 'ab \\x01' under 255, so a group-by answered OK with one key in two
groups and a join lost partners.

The tables p (600 rows) and b (180) per collation hold (id, k CHAR(12) or VARCHAR(12), v), the
chunks of 60 rows with NULL keys in every other chunk only. The answers are checked against a
Python model of each collation over these strings (controls dropped, a no-break space read as a
space, accents and case folded, trailing spaces cut under PAD SPACE).
"""

import unicodedata
import unittest

import collation_keys as ck

UNICODE_CI, AI_CI_0900 = 224, 255
WORDS = ['ab', 'AB', 'Ab', 'c\u00f4t\u00e9', 'COTE', 'cote', 'x', 'X', 'abc', 'ABC', 'q', 'Q', 'mn', 'MN',
         '\u00e9t\u00e9', 'ETE', 'zz', 'Zz', 'hi', 'HI']
TAILS = ['', ' ', ' \x01', '\u00a0', '\x01', '  \x01', '\u00a0 ', '\x01\u00a0']


def fold(s):
    s = unicodedata.normalize('NFD', s.replace('\x01', '').replace('\u00a0', ' '))
    return ''.join(c for c in s if not unicodedata.combining(c)).lower()


MODELS = {UNICODE_CI: lambda s: fold(s).rstrip(' '), AI_CI_0900: fold}


class CollationHashKeysTest(ck.CollationKeysCase):
    FIRST_QID = 9900
    COLLATIONS = (UNICODE_CI, AI_CI_0900)
    MAXS = 12
    ROWS_PER_CHUNK = 60
    OID_BASE = 5990
    SIDES = (('p', 1, 10, 100000), ('b', 2, 3, 0))

    @staticmethod
    def draws(collation):
        return WORDS, TAILS

    @staticmethod
    def model(collation, s):
        if s is None:
            return None
        return MODELS[collation](s.decode() if isinstance(s, bytes) else s)


if __name__ == '__main__':
    unittest.main()

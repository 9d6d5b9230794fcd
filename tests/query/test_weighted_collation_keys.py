"""String keys under collations whose weights are not the letters' case pairs: equal
keys must meet wherever they are hashed (the split that sends rows by the key's hash between
nodes, the group-by's table, the join's table), and top-k, MIN and MAX must order them as the
collation does, on one node of one core, one of four cores and three nodes.

  - latin1_german2_ci (31): Ä, Ö and Ü weigh as two letters (A E, O E, U E) and ß as S S, so
    'Straße' equals 'STRASSE' and 'Äb' equals 'aeb' though their byte lengths differ; the
    weight string is twice as long as the value at most.
  - latin1_swedish_ci (8): Å, Ä (with Æ) and Ö are letters after Z, Ü weighs as Y, the other
    accented letters as their base letters.
  - euckr_korean_ci (19): byte by byte, the bytes a to z weighing as A to Z wherever they lie,
    also as the trail byte of a two-byte character (81 61 equals 81 41).
All fold case and are PAD SPACE. The model is a Python weight function written from those
rules. Keys are CHAR (padded) and VARCHAR, NULL in every other chunk only; a group-by of 8
buckets spills rows that it groups again itself.
"""

import unittest

import collation_keys as ck

SWEDISH_CI, GERMAN2_CI, EUCKR_CI = 8, 31, 19
WORDS = ['Straße', 'STRASSE', 'strasse', 'Strasze', 'Äb', 'AEB', 'aeb', 'Ab', 'ab', 'Af', 'Öl', 'OEL', 'oel', 'Ol',
         'Über', 'UEBER', 'uber', 'Yber', 'Åsa', 'ÅSA', 'asa', 'Æble', 'ÄBLE', 'äble', 'Ýr', 'Ür', 'yr', 'Zz',
         'zz', 'Èle', 'ele', 'Ñu', 'nu', 'ßß', 'ssss', 'SSß', 'Øre', 'ore', 'Þorn', 'Zä', 'Zae', 'e', 'É']
TAILS = ['', '', ' ', '  ']
# euckr: ASCII words and two-byte characters whose trail byte is a letter of either case.
EUCKR_WORDS = [b'ab', b'AB', b'Ab', b'zz', b'ZZ', b'\x81\x41', b'\x81\x61', b'\xb0\x5a', b'\xb0\x7a', b'a\x81\x41',
               b'A\x81\x61', b'\x81\x61b', b'\x81\x41B', b'\xb0\x7a\xb0\x5a', b'\xb0\x5a\xb0\x5a', b'\xc8\xfe',
               b'\xb0\xa1', b'\xb0\xa1z', b'\xb0\xa1Z', b'']


def base_letter(c):
    """The capital of c's base letter, for the accented letters both collations fold alike."""
    for base, group in (('A', 'ÀÁÂÃàáâã'), ('C', 'Çç'), ('E', 'ÈÉÊËèéêë'), ('I', 'ÌÍÎÏìíîï'), ('D', 'Ðð'),
                        ('N', 'Ññ'), ('O', 'ÒÓÔÕòóôõ'), ('U', 'ÙÚÛùúû')):
        if c in group:
            return base
    return c.upper() if c.isascii() else None


def german2_weights(c):
    if c in 'Ää':
        return 'AE'
    if c in 'Öö':
        return 'OE'
    if c in 'Üü':
        return 'UE'
    if c == 'ß':
        return 'SS'
    if c in 'Åå':
        return 'A'
    if c in 'Ýýÿ':
        return 'Y'
    special = {'Æ': '\x5c', 'æ': '\x5c', 'Ø': '\xd8', 'ø': '\xd8', 'Þ': '\xde', 'þ': '\xde'}
    return special.get(c) or base_letter(c)


def swedish_weights(c):
    special = {'Å': '\x5b', 'å': '\x5b', 'Ä': '\x5c', 'ä': '\x5c', 'Æ': '\x5c', 'æ': '\x5c', 'Ö': '\x5d',
               'ö': '\x5d', 'Ü': 'Y', 'ü': 'Y', 'Ý': 'Y', 'ý': 'Y', 'Ø': '\xd8', 'ø': '\xd8', 'Þ': '\xde',
               'þ': '\xde'}
    return special.get(c) or base_letter(c)


def euckr_weights(c):
    return c.upper() if 'a' <= c <= 'z' else c


WEIGHTS = {GERMAN2_CI: german2_weights, SWEDISH_CI: swedish_weights, EUCKR_CI: euckr_weights}


class WeightedCollationKeysTest(ck.CollationKeysCase):
    FIRST_QID = 9700
    COLLATIONS = (SWEDISH_CI, GERMAN2_CI, EUCKR_CI)
    MAXS = 14
    ROWS_PER_CHUNK = 50
    OID_BASE = 6300
    SIDES = (('p', 3, 8, 100000), ('b', 4, 3, 0))
    MIN_MAX_FORMS = (True, False)

    @staticmethod
    def draws(collation):
        # Swedish weights of ß are not modelled: its words are left out there.
        words = EUCKR_WORDS if collation == EUCKR_CI else \
            [w.encode('latin-1') for w in WORDS if collation == GERMAN2_CI or 'ß' not in w]
        return words, [t.encode() for t in TAILS]

    @staticmethod
    def model(collation, s):
        """The weight string of the bytes s without its trailing spaces (each byte a character
        for euckr, whose weights are its bytes'); None for NULL."""
        if s is None:
            return None
        text = bytes(s).decode('latin-1')
        return ''.join(WEIGHTS[collation](c) for c in text).rstrip(' ')


if __name__ == '__main__':
    unittest.main()

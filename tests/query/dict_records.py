"""Dictionary columns whose chunks each come in the record layout their codes need, as a host
sizes them: the layouts by name, the subcode each code carries, and the column a table loads."""

import host_client as hc
from plan_image import Enc

# Record layouts (code bytes _ subcode bytes) by name, as the chunk headers number them.
L = {'1_0': 1, '2_0': 2, '1_1': 3, '4_0': 4, '2_1': 5, '2_2': 6, '4_1': 7, '4_2': 9}


def parts(layout):
    """(code bytes, subcode bytes) of a layout by name."""
    return hc.DICT_LAYOUTS[L[layout]]


def sub_of(code):
    """A record's subcode by its code: 0 for multiples of 4, 2-byte values for codes past 2
    bytes, 1-byte ones elsewhere."""
    if code % 4 == 0:
        return 0
    if code > 0xFFFF:
        return 0x1200 + code % 97
    return 1 + code * 7 % 250


def fits(layout, code):
    """Whether the record of code (its subcode sub_of) fits the layout; the all-ones code is NULL."""
    cw, sw = parts(layout)
    sub = sub_of(code)
    return code < 2**(8 * cw) - 1 and (sub < 2**(8 * sw) if sw else sub == 0)


class Rec(int):
    """A code that knows the layout its chunk sends it in."""

    def __new__(cls, code, layout):
        self = super().__new__(cls, code)
        self.layout = layout
        return self


class Records:
    """A dictionary column of dictionary did whose chunk is sent in the layout of its codes (Rec),
    the records' subcodes sub_of(code); NULLs flagged in the chunks that hold one."""

    def __init__(self, did):
        self.did = did

    def vector(self, values, vb_size):
        layout = next(v.layout for v in values if v is not None)
        sw = parts(layout)[1]
        vals = [None if v is None else (int(v) if not sw else (int(v), sub_of(v))) for v in values]
        return hc.DictColumn(self.did, L[layout], nullable=None in vals).vector(vals, vb_size)


def dict_enc(wt):
    """The plan encoding of records of layout number wt, NULLs allowed."""
    return Enc('dict', sum(hc.DICT_LAYOUTS[wt]), nulls=True, dictwt=wt)

"""Writes change messages as seeds of the load-message fuzz program
(tests/fuzz/corpus/load_message_fuzz): the two messages the mutation test bends (by row id and
by primary key) and a message of deletes by row id, as bare load packets.

    python3 make_change_seeds.py
"""

import os

import host_client as h
from change_fixture import CHANGE_SCN, MESSAGES, VB_SMALL, ChangeType1, columns


OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fuzz', 'corpus',
                   'load_message_fuzz')
CID = 1


def packet(records, cols, rows):
    chunk = h.build_chunk(CID, cols, rows, VB_SMALL)
    return h.ver_packet(7, records, chunk, h.CHTY_UPDATE)[0]


def main():
    seeds = {}
    for name, (_, records, rows) in MESSAGES.items():
        seeds['change_by_' + name.replace(' ', '_')] = packet(records, columns() + [ChangeType1()],
                                                              rows)
    seeds['change_deletes'] = packet([h.ChangeRecord(1, CHANGE_SCN, 2)], [h.IntegerColumn(8)],
                                     [(1000010,), (1000020,)])
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()

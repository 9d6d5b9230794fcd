"""What the hostile-client tests read of a running node to see that a fault cost it nothing."""

import os
import threading


def figures(pid):
    """(open descriptors, threads) of process pid."""
    with open(f'/proc/{pid}/status') as f:
        threads = next(int(line.split()[1]) for line in f if line.startswith('Threads:'))
    return len(os.listdir(f'/proc/{pid}/fd')), threads


def resident_kib(pid):
    """VmRSS of process pid, in KiB."""
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    raise AssertionError(f'no VmRSS for process {pid}')


def _relation_heap(pid):
    """(start, end, resident KiB) of the relation heap of node process pid: it spans the
    machine's memory, the largest anonymous mapping of the process; (0, 0, 0) when there is none."""
    phys = os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE')
    best = (0, 0, 0, 0)
    span = None
    with open(f'/proc/{pid}/smaps') as f:
        for line in f:
            parts = line.split()
            if not parts[0].endswith(':') and '-' in parts[0]:
                lo, hi = (int(x, 16) for x in parts[0].split('-'))
                span = (lo, hi) if len(parts) == 5 else None   # no file, no [name]
            elif parts[0] == 'Rss:' and span is not None and span[1] - span[0] >= phys // 2:
                best = max(best, (span[1] - span[0], span[0], span[1], int(parts[1])))
    return best[1:]


def relation_heap_kib(pid):
    """Resident KiB of the relation heap of node process pid. What a block holds depends on the
    pages the kernel backs it with: a byte written faults in 4 KiB, or 2 MiB on a large page."""
    return _relation_heap(pid)[2]


def relation_heap_blocks(pid, block_bytes):
    """How many of the relation heap's blocks (block_bytes each, at addresses their multiples)
    hold a page in memory, read from /proc/pid/pagemap: the same count whether the kernel backs
    them with small pages or large ones."""
    lo, hi, _kib = _relation_heap(pid)
    page = os.sysconf('SC_PAGE_SIZE')
    absent = bytes(range(0x40))   # an entry's top byte: bit 7 page present, bit 6 swapped out
    held = 0
    with open(f'/proc/{pid}/pagemap', 'rb', buffering=0) as f:
        for first in range(lo // block_bytes, -(-hi // block_bytes), 64):
            start = max(lo, first * block_bytes)
            f.seek(start // page * 8)
            top = f.read((min(hi, (first + 64) * block_bytes) - start) // page * 8)[7::8]
            if not top.translate(None, absent):
                continue
            for b in range(first, first + 64):
                a, z = (max(lo, min(hi, x)) // page - start // page
                        for x in (b * block_bytes, (b + 1) * block_bytes))
                if z > a and top[a:z].translate(None, absent):
                    held += 1
    return held


def without_asan_quarantine(test):
    """Nodes that test starts run with AddressSanitizer's quarantine off: freed blocks would sit
    in it and hide what the node gives back."""
    asan = os.environ.get('ASAN_OPTIONS')
    os.environ['ASAN_OPTIONS'] = ':'.join(filter(None, [asan, 'quarantine_size_mb=0']))
    test.addCleanup(lambda: os.environ.pop('ASAN_OPTIONS') if asan is None
                    else os.environ.__setitem__('ASAN_OPTIONS', asan))


class RssSampler(threading.Thread):
    """Reads a process's resident size every 10 ms and keeps the largest."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak = resident_kib(pid)
        self._done = threading.Event()

    def run(self):
        while not self._done.wait(0.01):
            try:
                self.peak = max(self.peak, resident_kib(self.pid))
            except (OSError, AssertionError):
                return

    def stop(self):
        self._done.set()
        self.join()
        self.peak = max(self.peak, resident_kib(self.pid))

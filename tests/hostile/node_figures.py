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


def relation_heap_kib(pid):
    """Resident KiB of the relation heap of node process pid: it spans the machine's memory, the
    largest anonymous mapping of the process."""
    phys = os.sysconf('SC_PHYS_PAGES') * os.sysconf('SC_PAGE_SIZE')
    best = (0, 0)
    size = None
    with open(f'/proc/{pid}/smaps') as f:
        for line in f:
            parts = line.split()
            if not parts[0].endswith(':') and '-' in parts[0]:
                lo, hi = (int(x, 16) for x in parts[0].split('-'))
                size = hi - lo if len(parts) == 5 else None   # no file, no [name]
            elif parts[0] == 'Rss:' and size is not None and size >= phys // 2:
                best = max(best, (size, int(parts[1])))
    return best[1]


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

// A plain loop's read bandwidth over a column like t.v of bench/query_vs_duckdb.py: ROWS int64
// values (i * 7 mod 100000) summed by THREADS threads, each over its own contiguous slice that it
// filled itself (its pages on its own node), on the processors this process may use. Prints
//
//   scan_bandwidth: rows <n>, threads <t>, median <GB/s>, fastest <GB/s>, sum <s>
//
// over PASSES passes (7 by default), each timed from the start of the first thread's slice to
// the end of the last one's. The sum is printed so that the loop cannot be dropped.
//
// Usage: scan_bandwidth ROWS THREADS [PASSES]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool parse(const char *s, unsigned long long lo, unsigned long long hi, unsigned long long *out) {
  char *end = nullptr;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (end == s || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Sum of rows [b, e) of the column in four independent sums, so that the adds do not wait on
// each other and the loop is bound by the reads.
int64_t sum_slice(const int64_t *v, size_t b, size_t e) {
  int64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  size_t i = b;
  for (; i + 4 <= e; i += 4) {
    s0 += v[i];
    s1 += v[i + 1];
    s2 += v[i + 2];
    s3 += v[i + 3];
  }
  for (; i < e; ++i) s0 += v[i];
  return s0 + s1 + s2 + s3;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned long long rows = 0, threads = 0, passes = 7;
  if (argc < 3 || argc > 4 || !parse(argv[1], 1, 1ull << 34, &rows) ||
      !parse(argv[2], 1, 256, &threads) || (argc == 4 && !parse(argv[3], 1, 1000, &passes))) {
    std::fprintf(stderr,
                 "usage: scan_bandwidth ROWS THREADS [PASSES] (ROWS 1 .. 2^34, THREADS 1 .. 256, "
                 "PASSES 1 .. 1000)\n");
    return 2;
  }
  std::unique_ptr<int64_t[]> col(new (std::nothrow) int64_t[rows]);
  if (col == nullptr) {
    std::fprintf(stderr, "scan_bandwidth: cannot allocate %llu rows\n", rows);
    return 1;
  }
  const auto slice = [&](unsigned t, size_t *b, size_t *e) {
    *b = rows * t / threads;
    *e = rows * (t + 1) / threads;
  };
  // Passes go in step: every thread waits for the pass number, sums its slice and reports.
  std::atomic<unsigned> pass{0}, done{0};
  std::vector<int64_t> sums(threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      size_t b, e;
      slice(t, &b, &e);
      for (size_t i = b; i < e; ++i) col[i] = static_cast<int64_t>(i * 7 % 100000);
      done.fetch_add(1);
      for (unsigned p = 1; p <= passes; ++p) {
        while (pass.load(std::memory_order_acquire) < p) std::this_thread::yield();
        sums[t] = sum_slice(col.get(), b, e);
        done.fetch_add(1, std::memory_order_release);
      }
    });
  while (done.load() < threads) std::this_thread::yield();
  std::vector<double> gbs;
  int64_t total = 0;
  for (unsigned p = 1; p <= passes; ++p) {
    done.store(0);
    const auto start = std::chrono::steady_clock::now();
    pass.store(p, std::memory_order_release);
    while (done.load(std::memory_order_acquire) < threads) std::this_thread::yield();
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gbs.push_back(static_cast<double>(rows) * sizeof(int64_t) / s / 1e9);
    total = 0;
    for (int64_t x : sums) total += x;
  }
  for (auto &th : pool) th.join();
  std::vector<double> sorted = gbs;
  std::sort(sorted.begin(), sorted.end());
  std::printf("scan_bandwidth: rows %llu, threads %llu, median %.2f, fastest %.2f, sum %lld\n",
              rows, threads, sorted[sorted.size() / 2], sorted.back(),
              static_cast<long long>(total));
  return 0;
}

// A column past the caches, laid out as the store lays t.v of bench/query_vs_duckdb.py out: a
// chunk's 16,384 8-byte rows in one run of 128 KiB, read as four tiles of 4,096 rows (the
// bench's scan tiles), the next chunk's run 320 KiB on (its other columns between). 256 MiB of
// rows, v = i * 7 mod 100000 as in the bench's table. A kernel's pass over it, in bytes/s,
// goes beside a plain loop's over the same tiles: the loop is what the memory gives this layout.
// The rows sit in 2 MiB pages, as the store's frame heap asks for them: on 4 KiB pages the same
// loop reads about an eighth slower, which is not what a scan of the store sees.
// Contiguous() lays the same chunks one after the other instead (each column's chunks of a load
// in one run): what placing a column's chunks together would give a scan.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "base/base_types.h"

namespace vxlbench {

struct ChunkLayout {
  static constexpr size_t kChunks = 2048;
  static constexpr size_t kChunkRows = 16384, kChunkStride = 320 * 1024 + 320;
  static constexpr ub4 kTileRows = 4096;
  const size_t stride, lead;  // bytes from one chunk's run to the next; before the first
  ub1 *bytes = nullptr;
  ChunkLayout(size_t stride_bytes, size_t lead_bytes) : stride(stride_bytes), lead(lead_bytes) {
    const size_t total = kChunks * stride + lead;
    void *m = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) std::abort();
#ifdef MADV_HUGEPAGE
    (void)madvise(m, total, MADV_HUGEPAGE);  // advice: fine when the system refuses it
#endif
    bytes = static_cast<ub1 *>(m);
    for (size_t c = 0; c < kChunks; ++c)
      for (size_t i = 0; i < kChunkRows; ++i) {
        const sb8 v = static_cast<sb8>((c * kChunkRows + i) * 7 % 100000);
        memcpy(Run(c) + i * 8, &v, 8);
      }
  }
  ub1 *Run(size_t c) {
    return bytes + c * stride + lead;
  }
  static ChunkLayout &Get() {
    static ChunkLayout l(kChunkStride, 320);
    return l;
  }
  static ChunkLayout &Contiguous() {
    static ChunkLayout l(kChunkRows * 8, 0);
    return l;
  }
  // tile(rows) for every tile, in the order a scan reads them.
  template <class Fn>
  void Pass(benchmark::State &state, Fn tile) {
    for (auto _ : state)
      for (size_t c = 0; c < kChunks; ++c)
        for (size_t t = 0; t < kChunkRows; t += kTileRows) tile(Run(c) + t * 8);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunks * kChunkRows * 8));
  }
  // The plain loop: four unchecked sums of a tile's rows.
  static sb8 PlainSum(const ub1 *rows) {
    const sb8 *v = reinterpret_cast<const sb8 *>(rows);
    sb8 s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    ub4 n = kTileRows;
    benchmark::DoNotOptimize(n);
    for (ub4 i = 0; i + 4 <= n; i += 4) {
      s0 += v[i];
      s1 += v[i + 1];
      s2 += v[i + 2];
      s3 += v[i + 3];
    }
    return s0 + s1 + s2 + s3;
  }
};

}  // namespace vxlbench

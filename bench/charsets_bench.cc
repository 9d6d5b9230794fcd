// Compare and hash of short strings in latin1_swedish_ci and binary (ns per call).
#include <benchmark/benchmark.h>

#include <string>

#include "charsets/charset_info.h"

namespace {

// Two strings of the given length that differ only in their last byte, so a compare reads all.
struct Pair {
  std::string a, b;
  explicit Pair(size_t len) : a(len, 'x'), b(len, 'x') {
    for (size_t i = 0; i < len; i++) a[i] = b[i] = static_cast<char>('a' + i % 26);
    b[len - 1] = 'z';
  }
};

const uchar *u(const std::string &s) {
  return reinterpret_cast<const uchar *>(s.data());
}

void BM_Compare(benchmark::State &state, uint id) {
  const CHARSET_INFO *cs = get_charset(id, 0);
  Pair p(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(cs->coll->strnncollsp(cs, u(p.a), p.a.size(), u(p.b), p.b.size()));
  }
}

void BM_Hash(benchmark::State &state, uint id) {
  const CHARSET_INFO *cs = get_charset(id, 0);
  Pair p(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    uint64 nr1 = 1, nr2 = 4;
    cs->coll->hash_sort(cs, u(p.a), p.a.size(), &nr1, &nr2);
    benchmark::DoNotOptimize(nr1);
    benchmark::DoNotOptimize(nr2);
  }
}

BENCHMARK_CAPTURE(BM_Compare, latin1_swedish_ci, 8)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Compare, binary, 63)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Hash, latin1_swedish_ci, 8)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Hash, binary, 63)->Arg(16)->Arg(64);

}  // namespace

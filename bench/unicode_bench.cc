// utf8mb4 decoding throughput (the record's mb_wc slot and the well-formed-length scan) over
// mixed text, and utf8mb4_general_ci comparison of short strings next to memcmp of the same
// bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "charsets/unicode.h"

namespace {

// Characters of 1, 2, 3 and 4 bytes, mostly ASCII as in ordinary text.
const char *const kPieces[] = {
    "a", "b",       "c", "d", " ", "\xC3\xA9", "e", "\xE2\x82\xAC", "f", "\xF0\x9F\x98\x80",
    "g", "\xD0\xB9"};

std::string mixed_text(size_t chars) {
  std::string s;
  for (size_t i = 0; i < chars; i++) s += kPieces[i % std::size(kPieces)];
  return s;
}

const uchar *u(const std::string &s) {
  return reinterpret_cast<const uchar *>(s.data());
}

void BM_Utf8mb4DecodeSlot(benchmark::State &state) {
  const CHARSET_INFO *cs = &qo_charset_utf8mb4_general_ci;
  const std::string text = mixed_text(64 * 1024);
  for (auto _ : state) {
    const uchar *p = u(text);
    const uchar *e = p + text.size();
    qo_wc_t sum = 0;
    while (p < e) {
      qo_wc_t wc;
      int r = cs->cset->mb_wc(cs, &wc, p, e);
      if (r <= 0) break;
      sum += wc;
      p += r;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8mb4DecodeSlot);

void BM_Utf8mb4WellFormedLen(benchmark::State &state) {
  const CHARSET_INFO *cs = &qo_charset_utf8mb4_general_ci;
  const std::string text = mixed_text(64 * 1024);
  for (auto _ : state) {
    int error;
    size_t len =
        qo_well_formed_len_utf8mb4(cs, text.data(), text.data() + text.size(), text.size(), &error);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Utf8mb4WellFormedLen);

// Arguments: characters, and whether the last character differs.
std::pair<std::string, std::string> compare_pair(const benchmark::State &state) {
  const size_t chars = static_cast<size_t>(state.range(0));
  std::string a = mixed_text(chars);
  std::string b = a;
  if (state.range(1) != 0) b.back() = static_cast<char>(b.back() + 1);
  return {a, b};
}

void BM_Utf8mb4GeneralCiStrnncollsp(benchmark::State &state) {
  const CHARSET_INFO *cs = &qo_charset_utf8mb4_general_ci;
  const auto [a, b] = compare_pair(state);
  for (auto _ : state) {
    int r = cs->coll->strnncollsp(cs, u(a), a.size(), u(b), b.size());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_Utf8mb4GeneralCiStrnncollsp)->ArgsProduct({{16, 64}, {0, 1}});

void BM_Memcmp(benchmark::State &state) {
  const auto [a, b] = compare_pair(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    int r = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_Memcmp)->ArgsProduct({{16, 64}, {0, 1}});

}  // namespace

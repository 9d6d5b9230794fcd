// utf8mb4_unicode_ci (UCA 4.0.0) comparison of 32-byte strings next to utf8mb4_general_ci in the
// same run, over ASCII text and over text with accented letters, for strings that differ only in
// their last character (the whole string is scanned). Also the sort key and hash of the same
// strings. The UCA record is built here from the built-in weight record.
#include <benchmark/benchmark.h>

#include <string>

#include "charsets/uca.h"
#include "charsets/unicode.h"

namespace {

CHARSET_INFO unicode_ci() {
  CHARSET_INFO cs = qo_charset_utf8mb4_general_ci;
  cs.name = "utf8mb4_unicode_ci";
  cs.coll = &qo_collation_any_uca_handler;
  cs.uca = &qo_uca_v400;
  cs.sort_order = nullptr;
  cs.strxfrm_multiply = 8;
  return cs;
}

const CHARSET_INFO kUnicodeCi = unicode_ci();

// Two 32-byte strings equal but for their last byte.
std::pair<std::string, std::string> pair_of(bool accented) {
  std::string a = accented ? "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
                             "e na\xC3\xAF"
                             "ve xx"
                           : "The quick brown fox jumps over x";
  a.resize(31);
  std::string b = a;
  a += 'a';
  b += 'b';
  return {a, b};
}

const uchar *u(const std::string &s) {
  return reinterpret_cast<const uchar *>(s.data());
}

void compare(benchmark::State &state, const CHARSET_INFO *cs, bool accented) {
  const auto [a, b] = pair_of(accented);
  for (auto _ : state) {
    int r = cs->coll->strnncollsp(cs, u(a), a.size(), u(b), b.size());
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel("ns per compare of 32-byte strings");
}

void BM_Utf8mb4UnicodeCiCompareAscii(benchmark::State &state) {
  compare(state, &kUnicodeCi, false);
}
void BM_Utf8mb4GeneralCiCompareAscii(benchmark::State &state) {
  compare(state, &qo_charset_utf8mb4_general_ci, false);
}
void BM_Utf8mb4UnicodeCiCompareAccented(benchmark::State &state) {
  compare(state, &kUnicodeCi, true);
}
void BM_Utf8mb4GeneralCiCompareAccented(benchmark::State &state) {
  compare(state, &qo_charset_utf8mb4_general_ci, true);
}
BENCHMARK(BM_Utf8mb4UnicodeCiCompareAscii);
BENCHMARK(BM_Utf8mb4GeneralCiCompareAscii);
BENCHMARK(BM_Utf8mb4UnicodeCiCompareAccented);
BENCHMARK(BM_Utf8mb4GeneralCiCompareAccented);

void BM_Utf8mb4UnicodeCiSortKey(benchmark::State &state) {
  const auto [a, b] = pair_of(true);
  uchar key[256];
  for (auto _ : state) {
    size_t n = kUnicodeCi.coll->strnxfrm(&kUnicodeCi, key, sizeof key, 32, u(a), a.size(), 0);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_Utf8mb4UnicodeCiSortKey);

void BM_Utf8mb4UnicodeCiHash(benchmark::State &state) {
  const auto [a, b] = pair_of(true);
  for (auto _ : state) {
    uint64 nr1 = 1, nr2 = 4;
    kUnicodeCi.coll->hash_sort(&kUnicodeCi, u(a), a.size(), &nr1, &nr2);
    benchmark::DoNotOptimize(nr1);
  }
}
BENCHMARK(BM_Utf8mb4UnicodeCiHash);

}  // namespace

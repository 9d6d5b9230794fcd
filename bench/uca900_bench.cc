// utf8mb4_0900_ai_ci (UCA 9.0.0, one level) comparison and sort key of 32-byte strings next to
// utf8mb4_general_ci in the same run, over ASCII text (the untailored collation's four-byte fast
// path for the sort key) and over text with accented letters, for strings that differ only in
// their last character (the whole string is scanned). The 9.0.0 record is built here from the
// UCA 9.0.0 handler table and the built-in 9.0.0 weight record.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "charsets/uca.h"
#include "charsets/unicode.h"

namespace {

CHARSET_INFO ai_ci() {
  CHARSET_INFO cs = qo_charset_utf8mb4_general_ci;
  cs.name = "utf8mb4_0900_ai_ci";
  cs.coll = &qo_collation_uca_900_handler;
  cs.uca = &qo_uca_v900;
  cs.tailoring = nullptr;
  cs.coll_param = nullptr;
  cs.sort_order = nullptr;
  cs.levels_for_compare = 1;
  cs.strxfrm_multiply = 0;
  cs.pad_attribute = NO_PAD;
  return cs;
}

const CHARSET_INFO kAiCi = ai_ci();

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

void sort_key(benchmark::State &state, const CHARSET_INFO *cs, bool accented) {
  const std::string a = pair_of(accented).first;
  std::vector<uchar> key(cs->coll->strnxfrmlen(cs, a.size() * cs->mbmaxlen));
  for (auto _ : state) {
    size_t n = cs->coll->strnxfrm(cs, key.data(), key.size(), 32, u(a), a.size(), 0);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetLabel("ns per sort key of a 32-byte string");
}

void BM_Utf8mb40900AiCiCompareAscii(benchmark::State &state) {
  compare(state, &kAiCi, false);
}
void BM_Utf8mb4GeneralCiCompareAscii(benchmark::State &state) {
  compare(state, &qo_charset_utf8mb4_general_ci, false);
}
void BM_Utf8mb40900AiCiCompareAccented(benchmark::State &state) {
  compare(state, &kAiCi, true);
}
void BM_Utf8mb4GeneralCiCompareAccented(benchmark::State &state) {
  compare(state, &qo_charset_utf8mb4_general_ci, true);
}
void BM_Utf8mb40900AiCiSortKeyAscii(benchmark::State &state) {
  sort_key(state, &kAiCi, false);
}
void BM_Utf8mb4GeneralCiSortKeyAscii(benchmark::State &state) {
  sort_key(state, &qo_charset_utf8mb4_general_ci, false);
}
void BM_Utf8mb40900AiCiSortKeyAccented(benchmark::State &state) {
  sort_key(state, &kAiCi, true);
}
void BM_Utf8mb4GeneralCiSortKeyAccented(benchmark::State &state) {
  sort_key(state, &qo_charset_utf8mb4_general_ci, true);
}

BENCHMARK(BM_Utf8mb40900AiCiCompareAscii);
BENCHMARK(BM_Utf8mb4GeneralCiCompareAscii);
BENCHMARK(BM_Utf8mb40900AiCiCompareAccented);
BENCHMARK(BM_Utf8mb4GeneralCiCompareAccented);
BENCHMARK(BM_Utf8mb40900AiCiSortKeyAscii);
BENCHMARK(BM_Utf8mb4GeneralCiSortKeyAscii);
BENCHMARK(BM_Utf8mb40900AiCiSortKeyAccented);
BENCHMARK(BM_Utf8mb4GeneralCiSortKeyAccented);

}  // namespace

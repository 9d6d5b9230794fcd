// Throughput of qo_strtod beside the C library's strtod on the same random
// decimal strings (1 to 30 significant digits, whole double range).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hostlib/dtoa.h"

namespace {

std::vector<std::string> make_inputs(int max_digits, int min_mag, int max_mag) {
  std::mt19937_64 rng(42);
  std::vector<std::string> v;
  for (int i = 0; i < 4096; i++) {
    int nd = 1 + static_cast<int>(rng() % max_digits);
    std::string s;
    for (int j = 0; j < nd; j++)
      s += static_cast<char>('0' + (j == 0 ? 1 + rng() % 9 : rng() % 10));
    if (nd > 1) s.insert(1, ".");
    int mag = min_mag + static_cast<int>(rng() % (max_mag - min_mag + 1));
    s += "e" + std::to_string(mag);
    v.push_back(s);
  }
  return v;
}

void run_qo(benchmark::State &state, const std::vector<std::string> &in) {
  size_t i = 0;
  for (auto _ : state) {
    const std::string &s = in[i++ & (in.size() - 1)];
    const char *end = s.data() + s.size();
    int error;
    benchmark::DoNotOptimize(qo_strtod(s.data(), &end, &error));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void run_libc(benchmark::State &state, const std::vector<std::string> &in) {
  size_t i = 0;
  for (auto _ : state) {
    const std::string &s = in[i++ & (in.size() - 1)];
    benchmark::DoNotOptimize(strtod(s.c_str(), nullptr));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

const std::vector<std::string> &wide() {
  static const std::vector<std::string> v = make_inputs(30, -320, 307);
  return v;
}
const std::vector<std::string> &shortish() {
  static const std::vector<std::string> v = make_inputs(15, -10, 10);
  return v;
}

void BM_QoStrtodWide(benchmark::State &s) {
  run_qo(s, wide());
}
void BM_StrtodWide(benchmark::State &s) {
  run_libc(s, wide());
}
void BM_QoStrtodShort(benchmark::State &s) {
  run_qo(s, shortish());
}
void BM_StrtodShort(benchmark::State &s) {
  run_libc(s, shortish());
}

BENCHMARK(BM_QoStrtodWide);
BENCHMARK(BM_StrtodWide);
BENCHMARK(BM_QoStrtodShort);
BENCHMARK(BM_StrtodShort);

}  // namespace

// Throughput of the time library on the paths the casts and date kernels take: day numbers of a
// spread of dates, and parsing DATETIME text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hostlib/time_calc.h"

namespace {

struct Ymd {
  unsigned y, m, d;
};

std::vector<Ymd> RandomDates(size_t n) {
  std::mt19937 rng(7);
  std::vector<Ymd> dates(n);
  for (Ymd &v : dates) {
    unsigned long daynr = 366 + rng() % (3652424 - 366 + 1);
    get_date_from_daynr(static_cast<long>(daynr), &v.y, &v.m, &v.d);
  }
  return dates;
}

void BM_CalcDaynr(benchmark::State &state) {
  const std::vector<Ymd> dates = RandomDates(4096);
  size_t i = 0;
  for (auto _ : state) {
    const Ymd &v = dates[i++ & 4095];
    long n = calc_daynr(v.y, v.m, v.d);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_StrToDatetime(benchmark::State &state) {
  std::vector<std::string> texts;
  std::mt19937 rng(11);
  for (const Ymd &v : RandomDates(4096)) {
    char buf[64];
    snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%06u", v.y, v.m, v.d,
             static_cast<unsigned>(rng() % 24), static_cast<unsigned>(rng() % 60),
             static_cast<unsigned>(rng() % 60), static_cast<unsigned>(rng() % 1000000));
    texts.emplace_back(buf);
  }
  size_t i = 0;
  for (auto _ : state) {
    const std::string &s = texts[i++ & 4095];
    QORIM_TIME t;
    QORIM_TIME_STATUS status;
    memset(&status, 0, sizeof status);
    bool failed =
        str_to_datetime(s.data(), s.size(), &t, TIME_FUZZY_DATE | TIME_NO_DATE_FRAC_WARN, &status);
    benchmark::DoNotOptimize(failed);
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_CalcDaynr);
BENCHMARK(BM_StrToDatetime);

}  // namespace

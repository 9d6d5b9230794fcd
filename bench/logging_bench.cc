// Cost of a log call whose (component, severity) cell is off: one matrix
// lookup, the arguments never formatted. And of a written line, for scale.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/logging.h"

namespace {

void BM_DisabledLogCall(benchmark::State &state) {
  char list[] = "MAIN|ERROR|x";
  vxlglog_params_t p = {};
  p.log_verbosity_params = list;
  vxlmlog_parse_verbosity_params(&p);
  int i = 0;
  for (auto _ : state) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, "query %d row %s", i++, "value");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DisabledLogCall);

void BM_WrittenLine(benchmark::State &state) {
  char path[] = "/tmp/vxlbench.XXXXXX.log";
  int fd = mkstemps(path, 4);
  if (fd < 0) {
    state.SkipWithError("no temporary log file");
    return;
  }
  close(fd);
  char list[] = "*|*|x";
  vxlglog_params_t p = {};
  p.log_output_file_vxlgrtb_params = path;
  p.log_verbosity_params = list;
  p.log_format = static_cast<ub1>(state.range(0));
  vxlglog_init(nullptr, &p);
  int i = 0;
  for (auto _ : state)
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, "query %d row %s", i++, "value");
  vxlglog_fini(nullptr);
  unlink(path);
}
BENCHMARK(BM_WrittenLine)->Arg(VXLMLOG_FORMAT_PLAIN)->Arg(VXLMLOG_FORMAT_TPX);

}  // namespace

// Reading a QUERY command: checking and relocating a 1 MiB plan image in
// place, beside memcpy of the same bytes. The image is a chain of expression
// operators, each with input columns, an output relation, an operand tree
// and projections, so most of its bytes are records the walk visits. Each
// relocation runs on a fresh copy of the frame (the copy is outside the
// timing), as the node reads each frame once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tests/qexec/plan_image_builder.h"
#include "qexec/query/plan_image.h"

namespace {

std::vector<uint8_t> BuildFrame(size_t target_bytes) {
  plan_test::Image im;
  std::vector<size_t> ops;
  while (im.size() < target_bytes) {
    const size_t c1 = im.relcol(100, 1), c2 = im.relcol(100, 2);
    const size_t o =
        im.op(15, static_cast<uint16_t>(ops.size()), 168, {c1, c2}, im.intrels({200}, 2, c1), 1);
    const size_t tree =
        im.opn_opt({im.opn_col(c1), im.opn_opt({im.opn_col(c2), im.opn_const(8)}, im.opn_col(c2))},
                   im.opn_col(c1));
    im.put<uint16_t>(o + 120, 1);
    im.reloc(o + 128, im.alloc(2, 2));
    im.reloc(o + 136, im.pointer_array({tree}));
    im.reloc(o + 160, im.projections(2, c2));
    if (!ops.empty()) im.sib(ops.back(), o);
    ops.push_back(o);
  }
  im.root(1, ops.front(), {im.task(1, {ops.front()})});
  return plan_test::command(im.bytes(0x7F0000100000ull));
}

struct Frame {
  Frame() : pristine(BuildFrame(1 << 20)), work(pristine.size() / 8 + 1) {}
  std::vector<uint8_t> pristine;
  std::vector<uint64_t> work;
  uint8_t *data() { return reinterpret_cast<uint8_t *>(work.data()); }
};

void BM_RelocatePlanImage(benchmark::State &state) {
  Frame f;
  for (auto _ : state) {
    state.PauseTiming();
    memcpy(f.data(), f.pristine.data(), f.pristine.size());
    state.ResumeTiming();
    char reason[VXLMQC_REASON_SIZE];
    vxloqc_rqep_desc_t *root = nullptr;
    if (vxlmqc_read_query(f.data(), f.pristine.size(), &root, reason) != VXLMQC_READ_OK) {
      state.SkipWithError(reason);
      break;
    }
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(f.pristine.size()));
}
BENCHMARK(BM_RelocatePlanImage);

void BM_MemcpyPlanImage(benchmark::State &state) {
  Frame f;
  for (auto _ : state) {
    memcpy(f.data(), f.pristine.data(), f.pristine.size());
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(f.pristine.size()));
}
BENCHMARK(BM_MemcpyPlanImage);

}  // namespace

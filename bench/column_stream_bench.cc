// Kernels that are often the first to read a column from memory, as a scan's are: each call takes
// the next tile (4,096 rows) of a column of 256 MiB, far past the caches (second argument 1), or
// the same tile again, in the caches as after an expression read it (0), and writes into one tile
// buffer that stays in them. Each kernel runs with its prefetch requests (ahead) and as the plain
// loop (plain) in the same run, in rows/s of input: the selection gather of 8-byte rows with a
// third of the rows selected (first argument 0: WHERE a % 3 = 0), 10%, 50% and 90%; the MOD and
// DIV of a 4-byte column by 3 and the MOD of an 8-byte one by 1000. Both forms' results are
// compared once before timing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernel_framework/arithmetic_ops.h"
#include "kernels/movement/selection_gather.h"

namespace {

constexpr ub4 kTile = 4096;
constexpr size_t kColumnBytes = size_t{256} << 20;

// The column: random bytes, touched once so that every page is there before timing.
const std::vector<ub1> &Column() {
  static const std::vector<ub1> col = [] {
    std::vector<ub1> c(kColumnBytes);
    std::mt19937_64 rng(3);
    for (size_t i = 0; i + 8 <= c.size(); i += 8) {
      const ub8 v = rng();
      memcpy(c.data() + i, &v, 8);
    }
    return c;
  }();
  return col;
}

// Every third row of a tile (pct 0), or about pct% of them; ascending.
std::vector<ub4> TileSelection(ub4 pct) {
  std::mt19937_64 rng(pct);
  std::vector<ub4> sel;
  for (ub4 r = 0; r < kTile; ++r)
    if (pct == 0 ? r % 3 == 0 : rng() % 100 < pct) sel.push_back(r);
  return sel;
}

template <bool kAhead>
void BM_Gather8(benchmark::State &state) {
  const std::vector<ub1> &col = Column();
  std::vector<ub4> sel = TileSelection(static_cast<ub4>(state.range(0)));
  const ub4 n = static_cast<ub4>(sel.size());
  std::vector<ub8> out(kTile), other(kTile);
  vxlmqx_col_t ic{}, oc{}, xc{};
  oc.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
  xc.data_vxlmqx_col = reinterpret_cast<ub1 *>(other.data());
  ic.data_vxlmqx_col = const_cast<ub1 *>(col.data());
  vxlmpr_gather::FixedBody<8, kAhead>(&oc, &ic, sel.data(), n);
  vxlmpr_gather::FixedBody<8, !kAhead>(&xc, &ic, sel.data(), n);
  if (out != other) {
    state.SkipWithError("the two gathers differ");
    return;
  }
  // state.range(1): walk the whole column (1) or gather one tile again and again, its rows in
  // the caches, as after an expression read them (0).
  const size_t tiles = state.range(1) != 0 ? col.size() / (kTile * 8) : 1;
  size_t t = 0;
  for (auto _ : state) {
    ic.data_vxlmqx_col = const_cast<ub1 *>(col.data()) + t * kTile * 8;
    vxlmpr_gather::FixedBody<8, kAhead>(&oc, &ic, sel.data(), n);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    t = t + 1 == tiles ? 0 : t + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTile);
}

template <bool kMod, vxlmpr_dtype kX, bool kAhead>
void BM_DivideByConstant(benchmark::State &state) {
  using X = vxlmpr_fw::CType<kX>;
  using Step = vxlmpr_arith::IntegerDivide<kMod, kX, kX, kX>;
  const X d = static_cast<X>(state.range(0));
  const std::vector<ub1> &col = Column();
  std::vector<X> out(kTile), other(kTile);
  Step::template ByConstant<kAhead>(col.data(), d, reinterpret_cast<ub1 *>(out.data()), kTile);
  Step::template ByConstant<!kAhead>(col.data(), d, reinterpret_cast<ub1 *>(other.data()), kTile);
  if (out != other) {
    state.SkipWithError("the two loops differ");
    return;
  }
  // state.range(1) as for the gather: the whole column (1) or one tile in the caches (0).
  const size_t tiles = state.range(1) != 0 ? col.size() / (kTile * sizeof(X)) : 1;
  size_t t = 0;
  for (auto _ : state) {
    Step::template ByConstant<kAhead>(col.data() + t * kTile * sizeof(X), d,
                                      reinterpret_cast<ub1 *>(out.data()), kTile);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    t = t + 1 == tiles ? 0 : t + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTile);
}

// clang-format off
BENCHMARK(BM_Gather8<true>)->Name("gather8/ahead")->ArgsProduct({{0, 10, 50, 90}, {1, 0}});
BENCHMARK(BM_Gather8<false>)->Name("gather8/plain")->ArgsProduct({{0, 10, 50, 90}, {1, 0}});
BENCHMARK(BM_DivideByConstant<true, VXLMPR_DTYPE_SB4, true>)->Name("mod_sb4/ahead")->ArgsProduct({{3}, {1, 0}});
BENCHMARK(BM_DivideByConstant<true, VXLMPR_DTYPE_SB4, false>)->Name("mod_sb4/plain")->ArgsProduct({{3}, {1, 0}});
BENCHMARK(BM_DivideByConstant<false, VXLMPR_DTYPE_SB4, true>)->Name("div_sb4/ahead")->ArgsProduct({{3}, {1, 0}});
BENCHMARK(BM_DivideByConstant<false, VXLMPR_DTYPE_SB4, false>)->Name("div_sb4/plain")->ArgsProduct({{3}, {1, 0}});
BENCHMARK(BM_DivideByConstant<true, VXLMPR_DTYPE_SB8, true>)->Name("mod_sb8/ahead")->ArgsProduct({{1000}, {1, 0}});
BENCHMARK(BM_DivideByConstant<true, VXLMPR_DTYPE_SB8, false>)->Name("mod_sb8/plain")->ArgsProduct({{1000}, {1, 0}});
// clang-format on

}  // namespace

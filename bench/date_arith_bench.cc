// DATE_ADD of 1 day to a tile of 8,192 DATETIMEs, in rows/s, beside a plain loop calling
// vxlotp_dateadd_sb8 over the same values in the same run: the ratio of kernel to loop is the
// figure to watch (the kernel's own cost on top of one library call a row).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "kernels/date/date_arith_kernels.h"
#include "types/date_arith.h"
#include "types/packed_dates.h"

namespace {

constexpr ub4 kRows = 8192;  // one tile

struct Data {
  std::vector<sb8> in, out;
  sb8 amount = 1;
  sb4 context[8] = {};
  std::vector<ub1> nulls = std::vector<ub1>(kRows / 8);
  vxlmpr_ctx_t reg{};
  vxlmqx_col_t in_col{}, amount_col{}, ctx_col{}, out_col{};
  Data() : in(kRows), out(kRows) {
    std::mt19937_64 rng(11);
    for (sb8 &v : in) {
      vxlotp_set_date(&v, static_cast<sb2>(1 + rng() % 9998), static_cast<ub1>(1 + rng() % 12),
                      static_cast<ub1>(1 + rng() % 28), static_cast<ub2>(rng() % 24),
                      static_cast<ub1>(rng() % 60), static_cast<ub1>(rng() % 60),
                      static_cast<ub4>(rng() % 1000000));
    }
    context[3] = INTERVAL_DAY;
    in_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(in.data());
    amount_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(&amount);
    ctx_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(context);
    out_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
    out_col.has_nulls_vxlmqx_col = 1;
    out_col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
    vxlmpr_bexpr_dateadd_fp_init(&reg);
    if (reg.vxlmpr_bexpr_dateadd_ctx == nullptr) abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

void BM_DateAddDayKernel(benchmark::State &state) {
  Data &d = D();
  auto fp = vxlmpr_bexpr_dateadd_fp_get(
      &d.reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_SB8,
      VXLOQC_OPT_TYPE_DATEADD, VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST);
  for (auto _ : state) {
    fp(&d.in_col, &d.amount_col, &d.ctx_col, &d.out_col, kRows);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_DateAddDayKernel);

void BM_DateAddDayLoop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i)
      d.out[i] = vxlotp_dateadd_sb8(&d.in[i], INTERVAL_DAY, d.amount, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_DateAddDayLoop);

}  // namespace

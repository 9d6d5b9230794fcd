// EXTRACT(YEAR) of a tile of 8,192 DATETIMEs and the DATETIME-to-DATETIME cast with dec 3, in
// rows/s, each beside a plain loop calling the same library function over the same values in
// the same run: the ratio of kernel to loop is the figure to watch (the kernel's own cost on
// top of one library call a row). DATE_FORMAT '%Y-%m-%d %H:%i:%s' of the same tile beside a
// loop that prints the same six fields with snprintf.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/date/date_kernels.h"
#include "types/date_arith.h"
#include "types/encoding.h"
#include "types/packed_dates.h"

namespace {

constexpr ub4 kRows = 8192;  // one tile

struct Data {
  std::vector<sb8> in, out;
  sb4 context[8] = {};
  vxlmpr_ctx_t reg{};
  vxlmqx_col_t in_col{}, out_col{}, ctx_col{};
  Data() : in(kRows), out(kRows) {
    std::mt19937_64 rng(11);
    for (sb8 &v : in) {
      vxlotp_set_date(&v, static_cast<sb2>(1 + rng() % 9999), static_cast<ub1>(1 + rng() % 12),
                      static_cast<ub1>(1 + rng() % 28), static_cast<ub2>(rng() % 24),
                      static_cast<ub1>(rng() % 60), static_cast<ub1>(rng() % 60),
                      static_cast<ub4>(rng() % 1000000));
    }
    context[3] = 3;  // dec 3, rounding
    in_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(in.data());
    out_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
    ctx_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(context);
    vxlmpr_bexpr_extract_fp_init(&reg);
    vxlmpr_bexpr_cast_as_time_datetime_fp_init(&reg);
    if (reg.vxlmpr_bexpr_extract_ctx == nullptr ||
        reg.vxlmpr_bexpr_cast_as_time_datetime_ctx == nullptr)
      abort();
  }
};
Data &D() {
  static Data d;
  return d;
}

void BM_ExtractYearKernel(benchmark::State &state) {
  Data &d = D();
  auto fp = vxlmpr_bexpr_extract_fp_get(&d.reg, VXLMPR_DTYPE_SB8, VXLOQC_OPT_TYPE_EXYR);
  for (auto _ : state) {
    fp(&d.in_col, nullptr, nullptr, &d.out_col, kRows);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_ExtractYearKernel);

void BM_ExtractYearLoop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i) d.out[i] = vxlotp_date_getyear(&d.in[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_ExtractYearLoop);

void BM_CastDatetimeDec3Kernel(benchmark::State &state) {
  Data &d = D();
  auto fp = vxlmpr_bexpr_cast_as_time_datetime_fp_get(&d.reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_SB8,
                                                      VXLMPR_DTYPE_DSB16,
                                                      VXLOQC_OPT_TYPE_CAST_AS_DATETIME, 0);
  for (auto _ : state) {
    fp(&d.in_col, &d.ctx_col, nullptr, &d.out_col, kRows);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_CastDatetimeDec3Kernel);

void BM_CastDatetimeDec3Loop(benchmark::State &state) {
  Data &d = D();
  for (auto _ : state) {
    for (ub4 i = 0; i < kRows; ++i) d.out[i] = vxlotp_cast_as_datetime_sb8(&d.in[i], 0, 3, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_CastDatetimeDec3Loop);

// A DATETIME column and a string result of the tile's texts, 1-byte lengths.
struct FormatData {
  alignas(8) ub1 in_stack[16] = {}, out_stack[16] = {};
  vxlotp_eh_date date_eh{};
  vxlotp_eh_var var_eh{};
  std::vector<ub1> text = std::vector<ub1>(kRows * 20), la = std::vector<ub1>(kRows);
  const char *fmt = "%Y-%m-%d %H:%i:%s";
  vxlmqx_col_t in_col{}, fmt_col{}, out_col{};
  FormatData() {
    Data &d = D();
    date_eh.hdr_vxlotp_eh_date.type_vxlotp_eh = VXLOTP_ETYPE_DATE;
    date_eh.type_vxlotp_eh_date = VXLOTP_DATE_TIME;
    var_eh.hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
    var_eh.max_width_vxlotp_eh_var = 20;
    var_eh.charset_id_vxlotp_eh_var = 45;
    auto *is = reinterpret_cast<vxlotp_ehs *>(in_stack),
         *os = reinterpret_cast<vxlotp_ehs *>(out_stack);
    is->nenc_vxlotp_ehs = os->nenc_vxlotp_ehs = 1;
    is->encs_vxlotp_ehs[0] = &date_eh.hdr_vxlotp_eh_date;
    os->encs_vxlotp_ehs[0] = &var_eh.hdr_vxlotp_eh_var;
    in_col = d.in_col;
    in_col.encstack_vxlmqx_col = is;
    fmt_col.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<char *>(fmt));
    fmt_col.len_data_vxlmqx_col = static_cast<ub4>(strlen(fmt));
    out_col.data_vxlmqx_col = text.data();
    out_col.len_data_vxlmqx_col = static_cast<ub4>(text.size());
    out_col.la_vxlmqx_col = la.data();
    out_col.has_nulls_vxlmqx_col = 1;
    out_col.encstack_vxlmqx_col = os;
    vxlmpr_bexpr_date_format_fp_init(&d.reg);
    if (d.reg.vxlmpr_bexpr_date_format_ctx == nullptr) abort();
  }
};

void BM_DateFormatKernel(benchmark::State &state) {
  Data &d = D();
  static FormatData f;
  auto fp = vxlmpr_bexpr_date_format_fp_get(&d.reg, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                            VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                                            VXLOQC_OPT_TYPE_DATE_FMT, 0, 1, 0, 0);
  for (auto _ : state) {
    if (fp(&f.in_col, &f.fmt_col, &d.ctx_col, &f.out_col, kRows) != VXLMPR_DTYPE_RET_OK) abort();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_DateFormatKernel);

void BM_DateFormatSnprintfLoop(benchmark::State &state) {
  Data &d = D();
  static std::vector<char> text(kRows * 20 + 1);
  for (auto _ : state) {
    char *p = text.data();
    for (ub4 i = 0; i < kRows; ++i) {
      const sb8 *v = &d.in[i];
      p += snprintf(p, 21, "%04d-%02d-%02d %02d:%02d:%02d", vxlotp_date_getyear(v),
                    vxlotp_date_getmonth(v), vxlotp_date_getday(v), vxlotp_date_gethour(v),
                    vxlotp_date_getmin(v), vxlotp_date_getsec(v));
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_DateFormatSnprintfLoop);

}  // namespace

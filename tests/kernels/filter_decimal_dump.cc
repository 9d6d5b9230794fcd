// Prints the decimal filter's answer for generated rows, one row a line, for
// filter_decimal_check.py to recompute with Python's integers:
//
//   BVF N clause bit c.. r..     N limbs (4 DSB16, 8 DSB32), clause the plan operator code,
//                                bit the row's result, c.. the constant's and r.. the row's
//                                limbs, least significant first
//
// Values are normalised, of every length, often sharing the constant's high limbs so that the
// compare runs down to the lowest one. Fixed-seed splitmix64: every run prints the same cases.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../support/splitmix.h"
#include "kernels/filter/filter.h"

namespace {

vxltest::SplitMix64 g_rng(0xF17D5B);

// A normalised value of n limbs; when `like` is given, the limbs above a random one are its.
void MakeValue(int n, const sb4 *like, sb4 *w) {
  const int digits_limbs = 1 + static_cast<int>(g_rng.Below(static_cast<ub8>(n)));
  for (int i = 0; i < n; ++i)
    w[i] = i < digits_limbs ? static_cast<sb4>(g_rng.Below(1000000000)) : 0;
  const ub8 style = g_rng.Below(4);
  if (style == 0) {
    for (int i = 0; i < n; ++i) w[i] = i < digits_limbs ? 999999999 : 0;
  } else if (style == 1 && like != nullptr) {
    const int from = static_cast<int>(g_rng.Below(static_cast<ub8>(n)));
    for (int i = from; i < n; ++i) w[i] = like[i] < 0 ? -like[i] : like[i];
  }
  bool like_negative = false;
  for (int i = 0; like != nullptr && i < n; ++i) like_negative |= like[i] < 0;
  // Rows like the constant mostly take its sign, so that the compare reaches the low limbs.
  const bool negative =
      style == 1 && like != nullptr ? like_negative == (g_rng.Below(4) != 0) : g_rng.Below(2) != 0;
  if (negative)
    for (int i = 0; i < n; ++i) w[i] = -w[i];
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_complex_dsb_bvflt_fp_init(&reg);
  const vxloqc_opt_type clauses[] = {VXLOQC_OPT_TYPE_EQ,  VXLOQC_OPT_TYPE_LT, VXLOQC_OPT_TYPE_LE,
                                     VXLOQC_OPT_TYPE_GT,  VXLOQC_OPT_TYPE_GE, VXLOQC_OPT_TYPE_NE,
                                     VXLOQC_OPT_TYPE_NSEQ};
  constexpr ub4 kRows = 200;
  for (int n : {4, 8}) {
    const vxlmpr_dtype dtype = n == 4 ? VXLMPR_DTYPE_DSB16 : VXLMPR_DTYPE_DSB32;
    for (vxloqc_opt_type clause : clauses) {
      const vxlmpr_complex_dsb_bvflt_fp fn = vxlmpr_complex_dsb_bvflt_fp_get(&reg, dtype, clause);
      if (fn == nullptr) return 1;
      for (int k = 0; k < 10; ++k) {
        sb4 cval[8];
        ub1 cbuf[32] = {};
        MakeValue(n, nullptr, cval);
        memcpy(cbuf, cval, 4 * n);
        std::vector<sb4> rows(static_cast<size_t>(kRows) * n);
        for (ub4 i = 0; i < kRows; ++i) {
          if (g_rng.Below(8) == 0)
            memcpy(&rows[i * n], cval, 4 * n);
          else
            MakeValue(n, cval, &rows[i * n]);
        }
        vxlmqx_col_t col{}, con{}, out{};
        ub1 bits[(kRows + 7) / 8];
        col.data_vxlmqx_col = reinterpret_cast<ub1 *>(rows.data());
        con.data_vxlmqx_col = cbuf;
        out.data_vxlmqx_col = bits;
        fn(&col, &con, nullptr, &out, kRows);
        for (ub4 i = 0; i < kRows; ++i) {
          printf("BVF %d %u %d", n, static_cast<unsigned>(clause), (bits[i / 8] >> (i % 8)) & 1);
          for (int j = 0; j < n; ++j) printf(" %d", cval[j]);
          for (int j = 0; j < n; ++j) printf(" %d", rows[i * n + j]);
          printf("\n");
        }
      }
    }
  }
  vxlmpr_complex_dsb_bvflt_fp_destroy(&reg);
  return 0;
}

// Prints decimal SUM, MIN and MAX folds of generated tiles, one fold a line, for
// scalar_aggregate_decimal_check.py to recompute with Python's decimal and integers:
//
//   SUM in ag status start.. result.. k rows..    in, ag: 16 (DSB16), 32 (DSB32) or an integer
//   MINMAX in ag max start.. result.. k rows..    input's width in bytes, negative when signed;
//                                                 start and result: the aggregate's limbs, least
//                                                 significant first; rows: k integers, or k
//                                                 groups of the input's limbs
//
// Values are normalised, of every length, many of them all nines so that sums overflow 10^36
// and 10^72. Fixed-seed splitmix64: every run prints the same cases.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../support/splitmix.h"
#include "kernels/aggregate/scalar_aggregate.h"

namespace {

vxltest::SplitMix64 g_rng(0xA66);

void MakeDecimal(int n, sb4 *w) {
  const int used = 1 + static_cast<int>(g_rng.Below(static_cast<ub8>(n)));
  const bool nines = g_rng.Below(3) == 0;
  for (int i = 0; i < n; ++i)
    w[i] = i < used ? static_cast<sb4>(nines ? 999999999 : g_rng.Below(1000000000)) : 0;
  if (g_rng.Below(2))
    for (int i = 0; i < n; ++i) w[i] = -w[i];
}

struct IntType {
  vxlmpr_dtype dtype;
  int width;  // negative: signed
};
constexpr IntType kInts[] = {{VXLMPR_DTYPE_UB1, 1},  {VXLMPR_DTYPE_UB2, 2},  {VXLMPR_DTYPE_UB4, 4},
                             {VXLMPR_DTYPE_UB8, 8},  {VXLMPR_DTYPE_SB1, -1}, {VXLMPR_DTYPE_SB2, -2},
                             {VXLMPR_DTYPE_SB4, -4}, {VXLMPR_DTYPE_SB8, -8}};

void PrintLimbs(const ub1 *p, int n) {
  for (int i = 0; i < n; ++i) {
    sb4 l;
    memcpy(&l, p + 4 * i, 4);
    printf(" %d", l);
  }
}

// One fold: rows of `in_width` bytes (an integer when int_width != 0) into an aggregate of
// `ag_limbs` limbs.
void Fold(vxlmpr_ctx_t *reg, bool sum, bool max, vxlmpr_dtype in_dtype, int in_label, int int_width,
          vxlmpr_dtype ag_dtype, int ag_limbs) {
  const int in_limbs = int_width == 0 ? (in_dtype == VXLMPR_DTYPE_DSB16 ? 4 : 8) : 0;
  const size_t in_bytes = int_width != 0
                              ? static_cast<size_t>(int_width < 0 ? -int_width : int_width)
                              : static_cast<size_t>(4 * in_limbs);
  const ub4 k = 1 + static_cast<ub4>(g_rng.Below(12));
  std::vector<ub1> rows(in_bytes * k);
  for (ub4 i = 0; i < k; ++i) {
    if (in_limbs != 0) {
      sb4 w[8];
      MakeDecimal(in_limbs, w);
      memcpy(rows.data() + i * in_bytes, w, in_bytes);
    } else {
      ub8 v = g_rng.Below(3) == 0 ? ~ub8{0} : g_rng.Next();
      memcpy(rows.data() + i * in_bytes, &v, in_bytes);
    }
  }
  sb4 start[8] = {};
  MakeDecimal(ag_limbs, start);
  ub1 agg[32];
  memcpy(agg, start, 4 * static_cast<size_t>(ag_limbs));
  vxlmqx_col_t in{}, ag{};
  in.data_vxlmqx_col = rows.data();
  ag.data_vxlmqx_col = agg;
  ub1 rc;
  if (sum) {
    rc = vxlmpr_ftag_ag_sum_fp_get(reg, in_dtype, ag_dtype, 0)(&in, &ag, k);
  } else {
    rc = vxlmpr_ftag_ag_min_max_fp_get(
        reg, in_dtype, ag_dtype, max ? VXLOQC_OPT_TYPE_MX : VXLOQC_OPT_TYPE_MN, 0)(&in, &ag, k);
  }
  printf(sum ? "SUM %d %d %u" : "MINMAX %d %d %d", in_label, 4 * ag_limbs,
         sum ? static_cast<unsigned>(rc) : static_cast<unsigned>(max));
  PrintLimbs(reinterpret_cast<const ub1 *>(start), ag_limbs);
  PrintLimbs(agg, ag_limbs);
  printf(" %u", k);
  for (ub4 i = 0; i < k; ++i) {
    const ub1 *p = rows.data() + i * in_bytes;
    if (in_limbs != 0) {
      PrintLimbs(p, in_limbs);
    } else {
      ub8 u = 0;
      memcpy(&u, p, in_bytes);
      if (int_width < 0) {
        const unsigned shift = static_cast<unsigned>(64 - 8 * in_bytes);
        printf(" %" PRId64, static_cast<int64_t>(static_cast<sb8>(u << shift) >> shift));
      } else {
        printf(" %" PRIu64, static_cast<uint64_t>(u));
      }
    }
  }
  printf("\n");
  if (!sum && rc != VXLMPR_DTYPE_RET_OK) printf("BADSTATUS\n");
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_ftag_ag_sum_fp_init(&reg);
  vxlmpr_ftag_ag_min_max_fp_init(&reg);
  if (reg.vxlmpr_ftag_ag_sum_ctx == nullptr || reg.vxlmpr_ftag_ag_min_max_ctx == nullptr) return 1;
  const vxlmpr_dtype decs[] = {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32};
  for (int rep = 0; rep < 60; ++rep) {
    for (vxlmpr_dtype ag : decs) {
      const int ag_limbs = ag == VXLMPR_DTYPE_DSB16 ? 4 : 8;
      for (bool sum : {true, false}) {
        for (bool max : {false, true}) {
          if (sum && max) continue;
          for (vxlmpr_dtype in : decs)
            Fold(&reg, sum, max, in, in == VXLMPR_DTYPE_DSB16 ? 16 : 32, 0, ag, ag_limbs);
          for (const IntType &t : kInts)
            Fold(&reg, sum, max, t.dtype, t.width, t.width, ag, ag_limbs);
        }
      }
    }
  }
  vxlmpr_ftag_ag_sum_fp_destroy(&reg);
  vxlmpr_ftag_ag_min_max_fp_destroy(&reg);
  return 0;
}

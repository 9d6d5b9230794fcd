// Prints group-by SUM folds over integers, floating point and decimals, and group-by decimal
// MIN and MAX folds, one kernel call a line, for grpby_aggregate_check.py to recompute with
// Python's integers, fractions and decimal:
//
//   SUM in ag status nb k slots.. results.. entries..
//   MINMAX in ag max nb k slots.. results.. entries..
//
// in, ag: the kernel types' enumerator values (UB1 0 .. SB8 7, DSB16 8, DSB32 9, FLOAT 10,
// DOUBLE 11); nb buckets, k list entries; slots and results: each bucket's value before and
// after the call; an entry: its bucket, then its row's value, in list order. Integers print in
// decimal, floating values in C's %a form (inf, -inf, nan), decimals as their limbs, least
// significant first. The hash table has no NULL vector, so every overflow counts.
//
// Fixed-seed splitmix64: every run prints the same cases.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../support/splitmix.h"
#include "kernels/group_by/grpby_aggregate.h"

namespace {

vxltest::SplitMix64 g_rng(0x6A66);

enum class K { kUnsigned, kSigned, kFloat, kDecimal };
struct T {
  vxlmpr_dtype dtype;
  K kind;
  size_t width;
};
constexpr T kTypes[] = {
    {VXLMPR_DTYPE_UB1, K::kUnsigned, 1},   {VXLMPR_DTYPE_UB2, K::kUnsigned, 2},
    {VXLMPR_DTYPE_UB4, K::kUnsigned, 4},   {VXLMPR_DTYPE_UB8, K::kUnsigned, 8},
    {VXLMPR_DTYPE_SB1, K::kSigned, 1},     {VXLMPR_DTYPE_SB2, K::kSigned, 2},
    {VXLMPR_DTYPE_SB4, K::kSigned, 4},     {VXLMPR_DTYPE_SB8, K::kSigned, 8},
    {VXLMPR_DTYPE_FLOAT, K::kFloat, 4},    {VXLMPR_DTYPE_DOUBLE, K::kFloat, 8},
    {VXLMPR_DTYPE_DSB16, K::kDecimal, 16}, {VXLMPR_DTYPE_DSB32, K::kDecimal, 32}};

void MakeDecimal(size_t limbs, ub1 *p) {
  sb4 w[8] = {};
  const size_t used = g_rng.Below(2) ? limbs : 1 + g_rng.Below(limbs);
  const bool nines = g_rng.Below(3) == 0;
  const bool neg = g_rng.Below(2) != 0;
  for (size_t i = 0; i < used; ++i) {
    const sb4 l = static_cast<sb4>(nines ? 999999999 : g_rng.Below(1000000000));
    w[i] = neg ? -l : l;
  }
  memcpy(p, w, 4 * limbs);
}

// A value of t; floating values headed for an integer slot stay within every intermediate's
// range, others reach the largest finite values so that sums overflow.
void MakeValue(const T &t, bool into_integer, ub1 *p) {
  if (t.kind == K::kDecimal) return MakeDecimal(t.width / 4, p);
  if (t.kind == K::kFloat) {
    double d;
    if (into_integer) {
      d = (static_cast<double>(g_rng.Next() >> 11) / 9007199254740992.0 - 0.5) * 4e9;
      if (g_rng.Below(4) == 0) d = std::trunc(d / 1e6);
    } else {
      const double big[] = {1.7976931348623157e308,
                            -1.7976931348623157e308,
                            3.4028234e38,
                            -3.4028234e38,
                            1e300,
                            0.1,
                            1e19};
      d = g_rng.Below(2) == 0 ? big[g_rng.Below(7)]
                              : (static_cast<double>(g_rng.Next() >> 11) - 4.5e15) / 1024;
    }
    if (t.width == 4) {
      const float f = std::fabs(d) > 3.4028234e38 ? static_cast<float>(d > 0 ? 3.4e38 : -3.4e38)
                                                  : static_cast<float>(d);
      memcpy(p, &f, 4);
    } else {
      memcpy(p, &d, 8);
    }
    return;
  }
  ub8 v = g_rng.Next();
  switch (g_rng.Below(4)) {
    case 0:
      v = ~ub8{0};
      break;
    case 1:
      v = (ub8{1} << (8 * t.width - 1)) - 1 - g_rng.Below(3);
      break;
    case 2:
      v = g_rng.Below(300);
      break;
    default:
      break;
  }
  memcpy(p, &v, t.width);
}

void PrintValue(const T &t, const ub1 *p) {
  if (t.kind == K::kDecimal) {
    for (size_t i = 0; i < t.width / 4; ++i) {
      sb4 l;
      memcpy(&l, p + 4 * i, 4);
      printf(" %d", l);
    }
  } else if (t.kind == K::kFloat) {
    double d;
    if (t.width == 4) {
      float f;
      memcpy(&f, p, 4);
      d = f;
    } else {
      memcpy(&d, p, 8);
    }
    if (std::isnan(d))
      printf(" nan");
    else if (std::isinf(d))
      printf(d > 0 ? " inf" : " -inf");
    else
      printf(" %a", d);
  } else {
    ub8 u = 0;
    memcpy(&u, p, t.width);
    if (t.kind == K::kSigned) {
      const unsigned shift = static_cast<unsigned>(64 - 8 * t.width);
      printf(" %" PRId64, static_cast<int64_t>(static_cast<sb8>(u << shift) >> shift));
    } else {
      printf(" %" PRIu64, static_cast<uint64_t>(u));
    }
  }
}

void Fold(vxlmpr_ctx_t *reg, bool sum, bool max, const T &in_t, const T &ag_t) {
  const ub4 nb = 1 + static_cast<ub4>(g_rng.Below(4));
  const ub4 k = 1 + static_cast<ub4>(g_rng.Below(12));
  std::vector<ub1> rows(in_t.width * k), slots(ag_t.width * nb);
  std::vector<ub2> list(k + 1);
  std::vector<ub4> buckets(k);
  for (ub4 i = 0; i < k; ++i) {
    MakeValue(in_t, ag_t.kind != K::kFloat && ag_t.kind != K::kDecimal, &rows[i * in_t.width]);
    list[i] = static_cast<ub2>(i);
    buckets[i] = static_cast<ub4>(g_rng.Below(nb));
  }
  for (ub4 i = k; i > 1; --i) std::swap(list[i - 1], list[g_rng.Below(i)]);
  list[k] = 0xFFFF;
  for (ub4 b = 0; b < nb; ++b) {
    if (sum && ag_t.kind != K::kDecimal && g_rng.Below(3) != 0)
      memset(&slots[b * ag_t.width], 0, ag_t.width);
    else
      MakeValue(ag_t, false, &slots[b * ag_t.width]);
  }
  const std::vector<ub1> before = slots;
  vxlmqx_col_t in{}, ht{};
  in.data_vxlmqx_col = rows.data();
  ht.data_vxlmqx_col = slots.data();
  ub1 rc;
  if (sum)
    rc = vxlmpr_grpby_agg_sum_fp_get(reg, in_t.dtype, ag_t.dtype, 0)(&in, k, &ht, buckets.data(),
                                                                     list.data());
  else
    rc = vxlmpr_grpby_agg_min_max_fp_get(reg, in_t.dtype, ag_t.dtype,
                                         max ? VXLOQC_OPT_TYPE_MX : VXLOQC_OPT_TYPE_MN,
                                         0)(&in, k, &ht, buckets.data(), list.data());
  printf("%s %u %u %u %u %u", sum ? "SUM" : "MINMAX", static_cast<unsigned>(in_t.dtype),
         static_cast<unsigned>(ag_t.dtype),
         sum   ? static_cast<unsigned>(rc)
         : max ? 1u
               : 0u,
         nb, k);
  for (ub4 b = 0; b < nb; ++b) PrintValue(ag_t, &before[b * ag_t.width]);
  for (ub4 b = 0; b < nb; ++b) PrintValue(ag_t, &slots[b * ag_t.width]);
  for (ub4 i = 0; i < k; ++i) {
    printf(" %u", buckets[list[i]]);
    PrintValue(in_t, &rows[list[i] * in_t.width]);
  }
  printf("\n");
  if (!sum && rc != VXLMPR_DTYPE_RET_OK) printf("BADSTATUS\n");
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_grpby_agg_sum_fp_init(&reg);
  vxlmpr_grpby_agg_min_max_fp_init(&reg);
  if (reg.vxlmpr_grpby_agg_sum_ctx == nullptr || reg.vxlmpr_grpby_agg_min_max_ctx == nullptr)
    return 1;
  for (int rep = 0; rep < 12; ++rep) {
    for (const T &in_t : kTypes) {
      for (const T &ag_t : kTypes) {
        const bool dec_in = in_t.kind == K::kDecimal, dec_ag = ag_t.kind == K::kDecimal;
        if ((dec_in && !dec_ag) || (in_t.kind == K::kFloat && dec_ag)) continue;  // refused
        Fold(&reg, true, false, in_t, ag_t);
        if (dec_ag) {
          Fold(&reg, false, false, in_t, ag_t);
          Fold(&reg, false, true, in_t, ag_t);
        }
      }
    }
  }
  vxlmpr_grpby_agg_sum_fp_destroy(&reg);
  vxlmpr_grpby_agg_min_max_fp_destroy(&reg);
  return 0;
}

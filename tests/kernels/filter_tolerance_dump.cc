// Prints every cell of the tolerance-comparison family over each type's edge values, for
// filter_tolerance_check.py to recompute with Python's integers, fractions and floats:
//
//   VALS t v..                 the values of kernel type t, each as the hex of its stored
//                              bytes, least significant byte first
//   PREC p..                   the precisions, each the hex of a double's bits
//   TOL t1 t2 clause kind pi bi bits
//                              the kernel (t1, t2, clause, kind) over the column of every value
//                              of t1 against value bi of t2 (the constant, or a second column
//                              holding it in every row) with precision pi: one 0/1 per row
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "kernels/filter/filter.h"

namespace {

constexpr vxlmpr_dtype kTypes[] = {
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,   VXLMPR_DTYPE_SB1,
    VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE};

struct Values {
  size_t width;
  std::vector<std::vector<ub1>> v;
};

template <class T>
void Add(Values *vals, T x) {
  std::vector<ub1> b(sizeof(T));
  memcpy(b.data(), &x, sizeof(T));
  vals->v.push_back(b);
}

template <class T>
Values Ints() {
  Values r{sizeof(T), {}};
  using L = std::numeric_limits<T>;
  for (T x : {L::min(), static_cast<T>(L::min() + 1), static_cast<T>(-1), T{0}, T{1}, T{2},
              static_cast<T>(L::max() - 1), L::max(), static_cast<T>(L::max() / 2),
              static_cast<T>(L::max() / 2 + 1)})
    Add(&r, x);
  if constexpr (sizeof(T) >= 4) {
    for (long long x : {(1LL << 24) - 1, (1LL << 24) + 1, -(1LL << 24) - 1})
      if (x >= static_cast<long long>(L::min())) Add(&r, static_cast<T>(x));
  }
  if constexpr (sizeof(T) == 8) {
    for (long long x : {(1LL << 53) - 1, (1LL << 53) + 1, -(1LL << 53) - 1})
      if (x >= static_cast<long long>(L::min())) Add(&r, static_cast<T>(x));
  }
  return r;
}

template <class T>
Values Reals() {
  Values r{sizeof(T), {}};
  using L = std::numeric_limits<T>;
  for (T x : {L::quiet_NaN(), L::infinity(), -L::infinity(), T{0}, -T{0}, T(0.5), T(1), T(-1.5),
              T(16777216.0), T(16777218.0), T(9007199254740992.0), T(9223372036854775808.0),
              T(18446744073709551616.0), L::max(), -L::max(), L::denorm_min(), T(4294967295.0)})
    Add(&r, x);
  return r;
}

Values ValuesOf(vxlmpr_dtype t) {
  switch (t) {
    case VXLMPR_DTYPE_UB1:
      return Ints<ub1>();
    case VXLMPR_DTYPE_UB2:
      return Ints<ub2>();
    case VXLMPR_DTYPE_UB4:
      return Ints<ub4>();
    case VXLMPR_DTYPE_UB8:
      return Ints<ub8>();
    case VXLMPR_DTYPE_SB1:
      return Ints<sb1>();
    case VXLMPR_DTYPE_SB2:
      return Ints<sb2>();
    case VXLMPR_DTYPE_SB4:
      return Ints<sb4>();
    case VXLMPR_DTYPE_SB8:
      return Ints<sb8>();
    case VXLMPR_DTYPE_FLOAT:
      return Reals<float>();
    default:
      return Reals<double>();
  }
}

void PrintHex(const ub1 *p, size_t n) {
  printf(" ");
  for (size_t k = 0; k < n; ++k) printf("%02x", p[k]);
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_bvflt_fixed_double_fp_init(&reg);
  if (reg.vxlmpr_bvflt_fixed_double_ctx == nullptr) return 1;
  const vxloqc_opt_type clauses[] = {VXLOQC_OPT_TYPE_EQ,  VXLOQC_OPT_TYPE_LT, VXLOQC_OPT_TYPE_LE,
                                     VXLOQC_OPT_TYPE_GT,  VXLOQC_OPT_TYPE_GE, VXLOQC_OPT_TYPE_NE,
                                     VXLOQC_OPT_TYPE_NSEQ};
  const double precisions[] = {
      std::numeric_limits<double>::quiet_NaN(), -1, 0, 0.5, 1, 1.5, 2147483648.0,
      std::numeric_limits<double>::infinity()};
  std::vector<Values> vals;
  for (vxlmpr_dtype t : kTypes) {
    vals.push_back(ValuesOf(t));
    printf("VALS %u", static_cast<unsigned>(t));
    for (const auto &v : vals.back().v) PrintHex(v.data(), v.size());
    printf("\n");
  }
  printf("PREC");
  for (double p : precisions) PrintHex(reinterpret_cast<const ub1 *>(&p), 8);
  printf("\n");
  for (size_t i1 = 0; i1 < std::size(kTypes); ++i1) {
    const Values &va = vals[i1];
    const ub4 n = static_cast<ub4>(va.v.size());
    std::vector<ub1> adata(n * va.width);
    for (ub4 r = 0; r < n; ++r) memcpy(adata.data() + r * va.width, va.v[r].data(), va.width);
    vxlmqx_col_t a{};
    a.data_vxlmqx_col = adata.data();
    for (size_t i2 = 0; i2 < std::size(kTypes); ++i2) {
      const Values &vb = vals[i2];
      for (size_t bi = 0; bi < vb.v.size(); ++bi) {
        std::vector<ub1> bdata(n * vb.width);
        for (ub4 r = 0; r < n; ++r) memcpy(bdata.data() + r * vb.width, vb.v[bi].data(), vb.width);
        vxlmqx_col_t b{};
        b.data_vxlmqx_col = bdata.data();
        for (vxloqc_opt_type clause : clauses) {
          for (vxlmpr_opn_type kind : {VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST}) {
            const auto fn =
                vxlmpr_bvflt_fixed_double_fp_get(&reg, kTypes[i1], kTypes[i2], clause, kind);
            if (fn == nullptr) return 1;
            for (size_t pi = 0; pi < std::size(precisions); ++pi) {
              double p = precisions[pi];
              vxlmqx_col_t pc{};
              pc.data_vxlmqx_col = reinterpret_cast<ub1 *>(&p);
              ub1 out[8] = {};
              vxlmqx_col_t oc{};
              oc.data_vxlmqx_col = out;
              if (fn(&a, &b, &pc, &oc, n) != VXLMPR_DTYPE_RET_OK) return 1;
              printf("TOL %u %u %u %u %zu %zu ", static_cast<unsigned>(kTypes[i1]),
                     static_cast<unsigned>(kTypes[i2]), static_cast<unsigned>(clause),
                     static_cast<unsigned>(kind), pi, bi);
              for (ub4 r = 0; r < n; ++r) putchar('0' + ((out[r >> 3] >> (r & 7)) & 1));
              putchar('\n');
            }
          }
        }
      }
    }
  }
  vxlmpr_bvflt_fixed_double_fp_destroy(&reg);
  return 0;
}

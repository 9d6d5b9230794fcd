// The descriptions of the two column-against-column filter families
// (kernels/filter/filter_col_col.h), shared by their table units and the units that each build some
// rows of the fixed-width family.
//
// Every comparing cell runs the one body, ColumnsBody: 64 rows to an output word through a
// row step, then the NULL pass. The steps: DomainCompare (numeric pairs in their comparison
// domain, dictionary codes as their unsigned code type) and DecimalCompare (a pair with a wide
// decimal, widened exactly to the pair's decimal form and compared three-way).
#pragma once

#include <array>
#include <tuple>
#include <type_traits>

#include "kernel_framework/arithmetic_ops.h"
#include "kernels/decimal/decimal_scalar.h"
#include "kernels/filter/filter_body.h"
#include "kernels/filter/filter_col_col.h"

namespace vxlmpr_colcol {

using vxlmpr_fw::CType;
using vxlmpr_fw::DtypeKind;
using vxlmpr_fw::DtypeTraits;

// The row step of a fixed-width pair: both values brought into D (the pair's comparison
// domain, or a dictionary layout's code type), then the clause. Signed into unsigned keeps
// the two's-complement bits at D's width; an integer into FLOAT or DOUBLE rounds once.
template <vxloqc_opt_type kClause_, class D>
struct DomainCompare {
  static constexpr bool kTotal = true;
  static constexpr vxloqc_opt_type kClause = kClause_;
  template <class A, class B>
  static bool Apply(A a, B b) {
    return vxlmpr_ops::ClauseTest<kClause>::Apply(static_cast<D>(a), static_cast<D>(b));
  }
};

// The row step of a pair with a wide decimal: the side that is not of the pair's form D
// (DSB32 when either side is DSB32, else DSB16) is widened exactly into D, then the three-way
// compare of D against 0 under the clause.
template <vxloqc_opt_type kClause_, class D>
struct DecimalCompare {
  static constexpr bool kTotal = true;
  static constexpr vxloqc_opt_type kClause = kClause_;
  template <class V>
  static void *AsForm(V &v, D &tmp) {
    if constexpr (std::is_same_v<V, D>) {
      return &v;
    } else {
      vxlmpr_dsb::Assign<V, D>(&v, &tmp);  // exact: every integer and DSB16 fits
      return &tmp;
    }
  }
  template <class A, class B>
  static bool Apply(A a, B b) {
    D ta, tb;
    const auto r = static_cast<sb1>(vxlmpr_dsb::Compare<D>(AsForm(a, ta), AsForm(b, tb)));
    return vxlmpr_ops::ClauseTest<kClause>::Apply(r, sb1{0});
  }
};

// The one body: row i of the first column is an A at byte i * kStrideA, of the second a B at
// byte i * kStrideB; exactly ceil(nrows / 8) output bytes are written, 0 past the last row,
// and the NULL pass runs last (also for nrows 0, when it touches nothing). The cell's two
// kernel types name the instance, so that no two cells share a function (DICT_4_0 codes and
// two UB4 columns compare alike).
template <vxlmpr_dtype kType1, vxlmpr_dtype kType2, class Step, class A, size_t kStrideA, class B,
          size_t kStrideB>
ub1 ColumnsBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *inbuf2, vxlmqx_col_t *, vxlmqx_col_t *outbv,
                ub4 nrows) {
  const ub1 *d1 = inbuf1->data_vxlmqx_col;
  const ub1 *d2 = inbuf2->data_vxlmqx_col;
  ub1 *out = outbv->data_vxlmqx_col;
  vxlmpr_loop::ForEachWord(nrows, [&](ub4 base, unsigned n) {
    const ub8 w = vxlmpr_loop::RowsWord(base, n, [&](ub4 i) {
      return Step::Apply(vxlmpr_mem::Load<A>(d1 + static_cast<size_t>(i) * kStrideA),
                         vxlmpr_mem::Load<B>(d2 + static_cast<size_t>(i) * kStrideB));
    });
    vxlmpr_loop::StoreForwardRows(out, base >> 6, w, n);
  });
  vxlmpr_bvflt_col_col_handle_nulls(inbuf1, inbuf2, outbv, nrows,
                                    Step::kClause == VXLOQC_OPT_TYPE_NSEQ);
  return VXLMPR_DTYPE_RET_OK;
}

inline constexpr auto kNumericTypes = vxlmpr_fw::Concat(
    vxlmpr_fw::TypesOfKind<DtypeKind::kUnsigned>(), vxlmpr_fw::TypesOfKind<DtypeKind::kSigned>(),
    vxlmpr_fw::TypesOfKind<DtypeKind::kFloat>());
inline constexpr auto kFixedTypes = vxlmpr_fw::Concat(kNumericTypes, vxlmpr_fw::kDictionaryTypes);
inline constexpr auto kDecimalPairTypes = vxlmpr_fw::Concat(
    vxlmpr_fw::TypesOfKind<DtypeKind::kUnsigned>(), vxlmpr_fw::TypesOfKind<DtypeKind::kSigned>(),
    vxlmpr_fw::TypesOfKind<DtypeKind::kDecimal>());

constexpr bool IsDictionary(vxlmpr_dtype t) {
  return vxlmpr_fw::kDtypeInfo[t].kind == DtypeKind::kDictionary;
}

// The comparison domain of a numeric pair is the arithmetic families' comparison type, which
// is C++'s usual arithmetic conversion of the two C types: the two rules agree on every pair.
template <size_t... I>
constexpr bool DomainIsUsualConversion(std::index_sequence<I...>) {
  return ([]<size_t P>() {
    constexpr vxlmpr_dtype a = kNumericTypes[P / kNumericTypes.size()];
    constexpr vxlmpr_dtype b = kNumericTypes[P % kNumericTypes.size()];
    return std::is_same_v<CType<vxlmpr_arith::CompareType(a, b)>,
                          decltype(CType<a>{} + CType<b>{})>;
  }.template operator()<I>() &&
          ...);
}
static_assert(DomainIsUsualConversion(
    std::make_index_sequence<kNumericTypes.size() * kNumericTypes.size()>{}));

struct ColColFamily {
  VXLMPR_FAMILY_NAMES(bvflt_col_col)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_bvflt_col_col_ctx, kFixedTypes},
                 vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_bvflt_col_col_ctx, kFixedTypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_bvflt_col_col_ctx, vxlmpr_flt::kClauses}};
  static const std::array<const Fn *, kFixedTypes.size()> kRows;
  template <vxlmpr_dtype k1, vxlmpr_dtype k2, vxloqc_opt_type kClause>
  static constexpr Fn Kernel() {
    if constexpr (!IsDictionary(k1) && !IsDictionary(k2)) {
      using D = CType<vxlmpr_arith::CompareType(k1, k2)>;
      using A = CType<k1>;
      using B = CType<k2>;
      return &ColumnsBody<k1, k2, DomainCompare<kClause, D>, A, sizeof(A), B, sizeof(B)>;
    } else if constexpr (k1 == k2) {
      using C = CType<DtypeTraits<k1>::code>;
      constexpr size_t kStride = sizeof(CType<k1>);
      return &ColumnsBody<k1, k2, DomainCompare<kClause, C>, C, kStride, C, kStride>;
    } else {
      return vxlmpr_fw::kErrorStub<Fn>;  // a layout against a numeric type or another layout
    }
  }
};
using ColColRow = std::array<vxlmpr_bvflt_col_col_fp, vxlmpr_fw::RowSize<ColColFamily>()>;

struct DecimalColColFamily {
  VXLMPR_FAMILY_NAMES(complex_dsb_bvflt_col_col)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_complex_dsb_bvflt_col_col_ctx, kDecimalPairTypes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_complex_dsb_bvflt_col_col_ctx, kDecimalPairTypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_complex_dsb_bvflt_col_col_ctx, vxlmpr_flt::kClauses}};
  template <vxlmpr_dtype k1, vxlmpr_dtype k2, vxloqc_opt_type kClause>
  static constexpr Fn Kernel() {
    constexpr bool kWide1 = DtypeTraits<k1>::kind == DtypeKind::kDecimal;
    constexpr bool kWide2 = DtypeTraits<k2>::kind == DtypeKind::kDecimal;
    if constexpr (!kWide1 && !kWide2) {
      return vxlmpr_fw::kErrorStub<Fn>;  // two integers: the fixed-width family's pair
    } else {
      using D = std::conditional_t<k1 == VXLMPR_DTYPE_DSB32 || k2 == VXLMPR_DTYPE_DSB32,
                                   vexal_dsb32, vexal_dsb16>;
      using A = CType<k1>;
      using B = CType<k2>;
      return &ColumnsBody<k1, k2, DecimalCompare<kClause, D>, A, sizeof(A), B, sizeof(B)>;
    }
  }
};

}  // namespace vxlmpr_colcol

// Defines the entries of first-axis position p of vxlmpr_bvflt_col_col in the unit that says it.
#define VXLMPR_COLCOL_ROW(p)                            \
  extern const vxlmpr_colcol::ColColRow kColColRow##p = \
      vxlmpr_fw::BuildRow<vxlmpr_colcol::ColColFamily, p>();
extern const vxlmpr_colcol::ColColRow kColColRow0, kColColRow1, kColColRow2, kColColRow3,
    kColColRow4, kColColRow5, kColColRow6, kColColRow7, kColColRow8, kColColRow9, kColColRow10,
    kColColRow11, kColColRow12, kColColRow13, kColColRow14, kColColRow15, kColColRow16,
    kColColRow17, kColColRow18, kColColRow19, kColColRow20, kColColRow21, kColColRow22;

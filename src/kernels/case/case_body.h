// The one selection loop of the CASE families and the bodies built on it.
//
// The loop walks the condition 64 rows at a time (one forward word a step) and hands each row
// its choice; a family supplies what a row does with it. The fixed-width families (numbers,
// decimals, dictionary codes) are one body over two operand sources and a stored type: a
// source yields the operand's values already in the result type. A constant is read and
// converted once, before the loop, and the loops are shared: one selection loop per result
// type, one conversion loop per operand path.
#pragma once

#include <smmintrin.h>

#include <array>
#include <cstring>
#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/unaligned.h"
#include "kernels/case/case_conversions.h"
#include "kernels/case/case_kernels.h"

namespace vxlmpr_case {

using vxlmpr_fw::CType;

// ---- The selection loop ----

// word(base, n, w) for each run of up to 64 rows: w holds the condition bits of rows base ..
// base + n - 1 in its low n bits (the bits of the last byte past nrows are dropped).
template <class Word>
inline void ForEachConditionWord(const ub1 *cond, ub4 nrows, Word &&word) {
  vxlmpr_loop::ForEachWord(nrows, [&](ub4 base, unsigned n) {
    word(base, n, vxlmpr_loop::LoadForwardRows(cond, base >> 6, n));
  });
}

// row(i, then) for rows 0 .. nrows - 1 in order: then is whether row i takes THEN.
template <class Row>
inline void ForEachChoice(const ub1 *cond, ub4 nrows, Row &&row) {
  ForEachConditionWord(cond, nrows, [&](ub4 base, unsigned n, ub8 w) {
    for (unsigned j = 0; j < n; ++j) row(base + j, ((w >> j) & 1) != 0);
  });
}

// ---- Fixed-width operands ----

// Rows first .. first + n - 1 (n <= 64) of a column's data, each converted into R.
template <class R>
using RowsFn = void (*)(const ub1 *data, ub4 first, unsigned n, R *out);

// Where the selection takes an operand's values from: a column through its conversion, or a
// constant read and converted once.
template <class R>
struct Source {
  RowsFn<R> rows;  // null for a constant
  const ub1 *data;
  R value;
};

// The values of rows of type S, brought to R by the step kConvert: one small loop per operand
// path, shared by every cell that has it.
template <class S, class R, R (*kConvert)(S)>
[[gnu::noinline]] void ConvertRows(const ub1 *data, ub4 first, unsigned n, R *out) {
  const ub1 *p = data + static_cast<size_t>(first) * sizeof(S);
  for (unsigned j = 0; j < n; ++j) out[j] = kConvert(vxlmpr_mem::Load<S>(p + j * sizeof(S)));
}

// A conversion path whose row loop is this instance of ConvertRows.
template <class S, class R, R (*kConvert)(S)>
struct DirectPath {
  static RowsFn<R> Rows() { return &ConvertRows<S, R, kConvert>; }
};

// An operand of kind kKind whose rows reach R through rows: a column as it is, a constant as
// its element 0 converted once.
template <class R, vxlmpr_opn_type kKind>
inline Source<R> SourceOf(RowsFn<R> rows, const vxlmqx_col_t *col) {
  if constexpr (kKind == VXLMPR_OPN_TYPE_CONST) {
    R v{};
    rows(col->data_vxlmqx_col, 0, 1, &v);
    return {nullptr, nullptr, v};
  } else {
    return {rows, col->data_vxlmqx_col, R{}};
  }
}

// A whole word of 4- or 8-byte choices in SSE lanes: each group of 16 / sizeof(R) condition bits
// picks a lane mask, and one blend takes THEN's lanes under it, ELSE's elsewhere.
template <class R>
inline void SelectWord(ub8 w, const R *tv, const R *ev, ub1 *o) {
  static_assert(sizeof(R) == 4 || sizeof(R) == 8);
  constexpr unsigned kLanes = 16 / sizeof(R);
  static constexpr auto kMasks = [] {
    std::array<std::array<ub1, 16>, 1u << kLanes> m{};
    for (unsigned bits = 0; bits < (1u << kLanes); ++bits)
      for (unsigned lane = 0; lane < kLanes; ++lane)
        for (unsigned b = 0; b < sizeof(R); ++b)
          m[bits][lane * sizeof(R) + b] = (bits >> lane) & 1 ? 0xFF : 0;
    return m;
  }();
  for (unsigned k = 0; k < 64 / kLanes; ++k) {
    const auto &lanes = kMasks[(w >> (k * kLanes)) & ((1u << kLanes) - 1)];
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes.data()));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tv + k * kLanes));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ev + k * kLanes));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16 * k), _mm_blendv_epi8(e, t, mask));
  }
}

// Row i of the result is THEN's value where the condition chooses it, else ELSE's: per word of
// 64 rows, each column operand converts the word's rows once (only when some row takes it),
// then one branch-free pass stores the choices. One loop per result type. kWholeWords: a full
// word whose rows all take one operand (conditions on ordered or clustered values make long
// runs of them) stores that operand's values as they are, without the pass of choices; false
// is the body before it, kept for the tests and benchmarks beside it.
template <class R, bool kWholeWords = true>
[[gnu::noinline]] void SelectValues(const ub1 *cond, const Source<R> &then, const Source<R> &other,
                                    ub1 *out, ub4 nrows) {
  R tv[64], ev[64];
  if (then.rows == nullptr)
    for (R &v : tv) v = then.value;
  if (other.rows == nullptr)
    for (R &v : ev) v = other.value;
  ForEachConditionWord(cond, nrows, [&](ub4 base, unsigned n, ub8 w) {
    ub1 *o = out + static_cast<size_t>(base) * sizeof(R);
    if constexpr (kWholeWords) {
      if (n == 64 && (w == 0 || w == ~ub8{0})) {
        const Source<R> &s = w == 0 ? other : then;
        R *v = w == 0 ? ev : tv;  // a constant's values stand there already
        if (s.rows != nullptr) s.rows(s.data, base, 64, v);
        memcpy(o, v, sizeof(R) * 64);
        return;
      }
    }
    if (then.rows != nullptr && w != 0) then.rows(then.data, base, n, tv);
    if (other.rows != nullptr && w != vxlmpr_loop::LowBits(n)) other.rows(other.data, base, n, ev);
    if constexpr (sizeof(R) == 4 || sizeof(R) == 8) {
      if (n == 64) {
        SelectWord<R>(w, tv, ev, o);
        return;
      }
    }
    for (unsigned j = 0; j < n; ++j)
      vxlmpr_mem::Store<R>(o + j * sizeof(R), ((w >> j) & 1) != 0 ? tv[j] : ev[j]);
  });
}

// The cell body of every fixed-width CASE family: a thin call of its result type's loop with
// the two operands' conversion paths (each a type with a static Rows()).
template <class R, class Path2, vxlmpr_opn_type kKind2, class Path3, vxlmpr_opn_type kKind3>
ub1 CaseFixed(vxlmqx_col_t *cond, vxlmqx_col_t *then, vxlmqx_col_t *other, vxlmqx_col_t *out,
              ub4 nrows) {
  SelectValues<R>(cond->data_vxlmqx_col, SourceOf<R, kKind2>(Path2::Rows(), then),
                  SourceOf<R, kKind3>(Path3::Rows(), other), out->data_vxlmqx_col, nrows);
  return VXLMPR_DTYPE_RET_OK;
}

inline constexpr std::array kKinds{VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST};
inline constexpr std::array kClauses{VXLOQC_OPT_TYPE_CASE};

// ---- vxlmpr_case: the ten number types ----

inline constexpr auto &kNumberTypes = vxlmpr_agg::kNumericTypes;
static_assert(kNumberTypes.size() == 10 && kNumberTypes[8] == VXLMPR_DTYPE_FLOAT);

constexpr size_t NumberPosition(vxlmpr_dtype t) {
  size_t p = 0;
  while (p < kNumberTypes.size() && kNumberTypes[p] != t) ++p;
  return p;
}

// The row loops of the number paths: for result type R, entry 10 * pos(S) + pos(P) converts S
// through P (case_conversions.h) into R; null where P is no path of S. Built once, in
// case_number_rows.cc, so that the table units hold only their cells.
template <vxlmpr_dtype R>
struct NumberRows {
  static const std::array<RowsFn<CType<R>>, 100> kFns;
};
#define VXLMPR_CASE_NUMBER_TYPES(X) \
  X(UB1) X(UB2) X(UB4) X(UB8) X(SB1) X(SB2) X(SB4) X(SB8) X(FLOAT) X(DOUBLE)
#define VXLMPR_CASE_EXTERN_NUMBER(name)                          \
  extern template struct NumberRows<VXLMPR_DTYPE_##name>;        \
  extern template void SelectValues<CType<VXLMPR_DTYPE_##name>>( \
      const ub1 *, const Source<CType<VXLMPR_DTYPE_##name>> &,   \
      const Source<CType<VXLMPR_DTYPE_##name>> &, ub1 *, ub4);
VXLMPR_CASE_NUMBER_TYPES(VXLMPR_CASE_EXTERN_NUMBER)
#undef VXLMPR_CASE_EXTERN_NUMBER

// A value of type S taken to R along path P.
template <vxlmpr_dtype S, vxlmpr_dtype P, vxlmpr_dtype R>
struct NumberPath {
  static RowsFn<CType<R>> Rows() {
    return NumberRows<R>::kFns[10 * NumberPosition(S) + NumberPosition(P)];
  }
};

struct CaseFamily {
  VXLMPR_FAMILY_NAMES(case)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_case_ctx, kNumberTypes},
                 vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_case_ctx, kNumberTypes},
                 vxlmpr_fw::Axis{&Record::dtype4_vxlmpr_case_ctx, kNumberTypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_case_ctx, kClauses},
                 vxlmpr_fw::Axis{&Record::col1_vxlmpr_case_ctx, kKinds},
                 vxlmpr_fw::Axis{&Record::col2_vxlmpr_case_ctx, kKinds}};
  static const std::array<const Fn *, 10> kRows;
  // Cells whose operands take the same paths to the result share their kernel.
  template <vxlmpr_dtype kThen, vxlmpr_dtype kElse, vxlmpr_dtype kOut, vxloqc_opt_type,
            vxlmpr_opn_type kKind2, vxlmpr_opn_type kKind3>
  static constexpr Fn Kernel() {
    using namespace vxlmpr_case_conv;
    constexpr vxlmpr_dtype c = CommonType(kThen, kElse);
    constexpr vxlmpr_dtype p2 = PathType(kThen, c), p3 = PathType(kElse, c);
    return &CaseFixed<CType<kOut>, NumberPath<kThen, p2, kOut>, kKind2, NumberPath<kElse, p3, kOut>,
                      kKind3>;
  }
};

using CaseRow = std::array<vxlmpr_case_fp, vxlmpr_fw::RowSize<CaseFamily>()>;

}  // namespace vxlmpr_case

// The entries of THEN type position p, defined in case_table_<p>.cc.
#define VXLMPR_CASE_ROW(p) \
  extern const vxlmpr_case::CaseRow kCaseRow##p = vxlmpr_fw::BuildRow<vxlmpr_case::CaseFamily, p>();
extern const vxlmpr_case::CaseRow kCaseRow0, kCaseRow1, kCaseRow2, kCaseRow3, kCaseRow4, kCaseRow5,
    kCaseRow6, kCaseRow7, kCaseRow8, kCaseRow9;

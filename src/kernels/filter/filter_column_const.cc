// The family vxlmpr_bvflt: a fixed-width column against a constant, 64 rows to an output word.
//
// Integers, FLOAT and DOUBLE compute each whole block of 64 rows with 128-bit lanes: compare
// every vector of the block with the broadcast constant, narrow the lane masks to byte masks
// with saturating packs (which keep all-ones and zero), and take their top bits as the word.
// Unsigned lanes are ordered with the signed compares after flipping their top bit (the bias)
// in values and constant alike. Dictionary codes and every tail of fewer than 64 rows go row
// by row through the same clause test, so blocks and tails agree.
#include <immintrin.h>

#include <limits>
#include <type_traits>

#include "kernels/filter/filter_body.h"

namespace {

using namespace vxlmpr_flt;
using vxlmpr_loop::StoreLittle;

// 128-bit lanes of one value type: the broadcast constant and the all-ones/zero mask of each
// lane for a clause.
template <class T>
struct Lanes;

template <class T>
requires std::is_integral_v<T>
struct Lanes<T> {
  using Vec = __m128i;
  using U = std::make_unsigned_t<T>;
  static constexpr size_t kWidth = sizeof(T);

  static __m128i Set(U v) {
    if constexpr (kWidth == 1)
      return _mm_set1_epi8(static_cast<char>(v));
    else if constexpr (kWidth == 2)
      return _mm_set1_epi16(static_cast<short>(v));
    else if constexpr (kWidth == 4)
      return _mm_set1_epi32(static_cast<int>(v));
    else
      return _mm_set1_epi64x(static_cast<long long>(v));
  }
  // Unsigned lanes: the top bit of each lane, flipped so that signed compares order them.
  static __m128i Bias() { return Set(static_cast<U>(U{1} << (8 * kWidth - 1))); }
  static __m128i Eq(__m128i a, __m128i b) {
    if constexpr (kWidth == 1)
      return _mm_cmpeq_epi8(a, b);
    else if constexpr (kWidth == 2)
      return _mm_cmpeq_epi16(a, b);
    else if constexpr (kWidth == 4)
      return _mm_cmpeq_epi32(a, b);
    else
      return _mm_cmpeq_epi64(a, b);
  }
  static __m128i Gt(__m128i a, __m128i b) {
    if constexpr (kWidth == 1)
      return _mm_cmpgt_epi8(a, b);
    else if constexpr (kWidth == 2)
      return _mm_cmpgt_epi16(a, b);
    else if constexpr (kWidth == 4)
      return _mm_cmpgt_epi32(a, b);
    else
      return _mm_cmpgt_epi64(a, b);
  }
  static __m128i Not(__m128i m) { return _mm_xor_si128(m, _mm_set1_epi32(-1)); }

  static Vec Splat(T c) {
    const __m128i v = Set(static_cast<U>(c));
    return std::is_unsigned_v<T> ? _mm_xor_si128(v, Bias()) : v;
  }
  template <vxloqc_opt_type kClause>
  static __m128i Mask(const ub1 *p, Vec c) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    if constexpr (std::is_unsigned_v<T>) a = _mm_xor_si128(a, Bias());
    if constexpr (kClause == VXLOQC_OPT_TYPE_EQ || kClause == VXLOQC_OPT_TYPE_NSEQ)
      return Eq(a, c);
    else if constexpr (kClause == VXLOQC_OPT_TYPE_NE)
      return Not(Eq(a, c));
    else if constexpr (kClause == VXLOQC_OPT_TYPE_GT)
      return Gt(a, c);
    else if constexpr (kClause == VXLOQC_OPT_TYPE_LT)
      return Gt(c, a);
    else if constexpr (kClause == VXLOQC_OPT_TYPE_LE)
      return Not(Gt(a, c));
    else
      return Not(Gt(c, a));  // GE
  }
};

// IEEE lane compares of four floats or two doubles, as integer masks.
inline __m128 LoadFloats(const ub1 *p, float) {
  return _mm_loadu_ps(reinterpret_cast<const float *>(p));
}
inline __m128d LoadFloats(const ub1 *p, double) {
  return _mm_loadu_pd(reinterpret_cast<const double *>(p));
}
inline __m128i CmpEq(__m128 a, __m128 b) {
  return _mm_castps_si128(_mm_cmpeq_ps(a, b));
}
inline __m128i CmpEq(__m128d a, __m128d b) {
  return _mm_castpd_si128(_mm_cmpeq_pd(a, b));
}
inline __m128i CmpNe(__m128 a, __m128 b) {
  return _mm_castps_si128(_mm_cmpneq_ps(a, b));
}
inline __m128i CmpNe(__m128d a, __m128d b) {
  return _mm_castpd_si128(_mm_cmpneq_pd(a, b));
}
inline __m128i CmpLt(__m128 a, __m128 b) {
  return _mm_castps_si128(_mm_cmplt_ps(a, b));
}
inline __m128i CmpLt(__m128d a, __m128d b) {
  return _mm_castpd_si128(_mm_cmplt_pd(a, b));
}
inline __m128i CmpLe(__m128 a, __m128 b) {
  return _mm_castps_si128(_mm_cmple_ps(a, b));
}
inline __m128i CmpLe(__m128d a, __m128d b) {
  return _mm_castpd_si128(_mm_cmple_pd(a, b));
}

// FLOAT and DOUBLE: ordered IEEE compares (a NaN fails all but NE, whose test is unordered).
template <class T>
requires std::is_floating_point_v<T>
struct Lanes<T> {
  using Vec = decltype(LoadFloats(nullptr, T{}));

  static Vec Splat(T c) {
    if constexpr (sizeof(T) == 4)
      return _mm_set1_ps(c);
    else
      return _mm_set1_pd(c);
  }
  template <vxloqc_opt_type kClause>
  static __m128i Mask(const ub1 *p, Vec c) {
    const Vec x = LoadFloats(p, T{});
    if constexpr (kClause == VXLOQC_OPT_TYPE_EQ || kClause == VXLOQC_OPT_TYPE_NSEQ)
      return CmpEq(x, c);
    else if constexpr (kClause == VXLOQC_OPT_TYPE_NE)
      return CmpNe(x, c);
    else if constexpr (kClause == VXLOQC_OPT_TYPE_LT)
      return CmpLt(x, c);
    else if constexpr (kClause == VXLOQC_OPT_TYPE_GT)
      return CmpLt(c, x);
    else if constexpr (kClause == VXLOQC_OPT_TYPE_LE)
      return CmpLe(x, c);
    else
      return CmpLe(c, x);  // GE
  }
};

// The lane masks of 16 rows, in kWidth vectors from vector v0 (mask(v) gives vector v), as 16
// bits. Masks are all ones or zero, which saturating packs keep: a 64-bit mask is two equal
// 32-bit halves, so two 32-bit packs leave one 16-bit mask per row; a 16-bit pack then one byte
// per row. Written out a group at a time, so that the masks stay in registers: as one array of
// a word's masks packed in place, the compiler stored every level of them on the stack.
template <size_t kWidth, class Mask>
inline ub4 Rows16(const Mask &mask, size_t v0) {
  const auto p32 = [](__m128i a, __m128i b) { return _mm_packs_epi32(a, b); };
  const auto bits = [](__m128i bytes) { return static_cast<ub4>(_mm_movemask_epi8(bytes)); };
  if constexpr (kWidth == 1) {
    return bits(mask(v0));
  } else if constexpr (kWidth == 2) {
    return bits(_mm_packs_epi16(mask(v0), mask(v0 + 1)));
  } else if constexpr (kWidth == 4) {
    return bits(_mm_packs_epi16(p32(mask(v0), mask(v0 + 1)), p32(mask(v0 + 2), mask(v0 + 3))));
  } else {
    static_assert(kWidth == 8);
    const __m128i lo = p32(p32(mask(v0), mask(v0 + 1)), p32(mask(v0 + 2), mask(v0 + 3)));
    const __m128i hi = p32(p32(mask(v0 + 4), mask(v0 + 5)), p32(mask(v0 + 6), mask(v0 + 7)));
    return bits(_mm_packs_epi16(lo, hi));
  }
}

// Rows 0 .. 63 at p against the broadcast constant. Inlined: the kernels whose clauses share one
// lane compare would otherwise call one copy of it a word.
template <class T, vxloqc_opt_type kClause>
__attribute__((always_inline)) inline ub8 SimdWord(const ub1 *p, typename Lanes<T>::Vec c) {
  constexpr size_t kWidth = sizeof(T);
  const auto mask = [&](size_t v) { return Lanes<T>::template Mask<kClause>(p + 16 * v, c); };
  return static_cast<ub8>(Rows16<kWidth>(mask, 0)) |
         static_cast<ub8>(Rows16<kWidth>(mask, kWidth)) << 16 |
         static_cast<ub8>(Rows16<kWidth>(mask, 2 * kWidth)) << 32 |
         static_cast<ub8>(Rows16<kWidth>(mask, 3 * kWidth)) << 48;
}

// Integer lanes in one compare an instruction: the loaded rows are the compare's destination
// when it is a > k or a == k, where c > a would first copy the constant, and a NOT of every
// vector would follow LE, GE and NE. So each clause is one of those two, or its complement, over
// the whole word: a < c is NOT a > c - 1, a >= c is a > c - 1, a <= c is NOT a > c, NE is NOT
// EQ. At c the type's minimum no row is below c, and c - 1 does not exist: the word is fixed.
template <class V, vxloqc_opt_type kClause>
struct IntLaneClause {
  static constexpr bool kEquality = kClause == VXLOQC_OPT_TYPE_EQ ||
                                    kClause == VXLOQC_OPT_TYPE_NSEQ ||
                                    kClause == VXLOQC_OPT_TYPE_NE;
  static constexpr vxloqc_opt_type kLane = kEquality ? VXLOQC_OPT_TYPE_EQ : VXLOQC_OPT_TYPE_GT;
  static constexpr bool kBelow = kClause == VXLOQC_OPT_TYPE_LT || kClause == VXLOQC_OPT_TYPE_GE;
  static constexpr ub8 kFlip = kClause == VXLOQC_OPT_TYPE_LT || kClause == VXLOQC_OPT_TYPE_LE ||
                                       kClause == VXLOQC_OPT_TYPE_NE
                                   ? ~ub8{0}
                                   : 0;
  // The word of 64 rows when the constant is the type's minimum and the clause compares with
  // c - 1: LT holds for no row, GE for every row.
  static constexpr ub8 kAtMinimum = kClause == VXLOQC_OPT_TYPE_GE ? ~ub8{0} : 0;
};

// The one body. V: the type compared (a dictionary record's code type); kStride: bytes per
// row; kSimd: whole blocks in lanes (V is then the row's type); kNullable: the TRUE kernels.
template <class V, size_t kStride, bool kSimd, vxloqc_opt_type kClause, bool kNullable>
ub1 ColumnConstBody(vxlmqx_col_t *inbuf, vxlmqx_col_t *incval, vxlmqx_col_t *, vxlmqx_col_t *outbv,
                    ub4 nrows) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  ub1 *out = outbv->data_vxlmqx_col;
  if constexpr (kNullable) {
    if (ConstIsNull(incval)) {
      memset(out, 0, static_cast<size_t>(Words(nrows)) * 8);
      if (kClause == VXLOQC_OPT_TYPE_NSEQ && inbuf->has_nulls_vxlmqx_col)
        NullRowsAsResult(inbuf, outbv, nrows);
      return VXLMPR_DTYPE_RET_OK;
    }
  }
  const V c = vxlmpr_mem::Load<V>(incval->data_vxlmqx_col);
  const ub1 *data = inbuf->data_vxlmqx_col;
  constexpr bool kIntLanes = kSimd && std::is_integral_v<V>;
  using Int = IntLaneClause<V, kClause>;
  // Integer lanes: the constant the lanes compare with, and whether the words are fixed.
  V lane_c = c;
  [[maybe_unused]] bool at_minimum = false;
  if constexpr (kIntLanes && Int::kBelow) {
    at_minimum = c == std::numeric_limits<V>::min();
    if (!at_minimum) lane_c = static_cast<V>(c - 1);
  }
  [[maybe_unused]] const auto lanes = [&] {
    if constexpr (kSimd) {
      static_assert(kStride == sizeof(V));
      return Lanes<V>::Splat(lane_c);
    } else {
      return 0;
    }
  }();
  // Whole words: the bits past the last row of the last word are 0.
  vxlmpr_loop::ForEachWord(nrows, [&](ub4 base, unsigned n) {
    ub8 w;
    if constexpr (kSimd) {
      const ub1 *p = data + static_cast<size_t>(base) * kStride;
      // Eight-byte rows: lines asked for 4 KiB ahead come too late to cover the memory's
      // latency, most of all across the operator's work between tiles; twice that distance, as
      // the scan's SUM asks (a whole-node filtered count over 100 M rows, one core: 29.1 ms
      // against 31.3, medians of six alternated runs).
      constexpr size_t kAhead = kStride == 8 ? vxlmpr_mem::kPrefetchAhead : 0;
      vxlmpr_mem::PrefetchAhead(p + kAhead, 64 * kStride);
      if (n != 64) {
        w = ClauseRowsWord<V, kStride, kClause>(data, base, n, c);
      } else if constexpr (kIntLanes) {
        w = at_minimum ? Int::kAtMinimum : SimdWord<V, Int::kLane>(p, lanes) ^ Int::kFlip;
      } else {
        w = SimdWord<V, kClause>(p, lanes);
      }
    } else {
      w = ClauseRowsWord<V, kStride, kClause>(data, base, n, c);
    }
    StoreLittle(out + static_cast<size_t>(base >> 6) * 8, w);
  });
  if constexpr (kNullable) vxlmpr_bvflt_turn_off_set_bits(inbuf, outbv, nrows);
  return VXLMPR_DTYPE_RET_OK;
}

struct BvfltFamily {
  using Record = vxlmpr_bvflt_ctx_t;
  using Fn = vxlmpr_bvflt_fp;
  static constexpr const char *kName = "vxlmpr_bvflt";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_bvflt_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_bvflt_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype_vxlmpr_bvflt_ctx,
                      vxlmpr_fw::Concat(vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kUnsigned>(),
                                        vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kSigned>(),
                                        vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kFloat>(),
                                        vxlmpr_fw::kDictionaryTypes)},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bvflt_ctx, kClauses},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_bvflt_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kClause, ub4 kNullable>
  static constexpr Fn Kernel() {
    constexpr bool kDict = vxlmpr_fw::DtypeTraits<kType>::kind == vxlmpr_fw::DtypeKind::kDictionary;
    // NSEQ without NULLs is equality; only the row-by-row dictionary kernels share that body.
    if constexpr (kDict && kClause == VXLOQC_OPT_TYPE_NSEQ && kNullable == 0)
      return Kernel<kType, VXLOQC_OPT_TYPE_EQ, 0>();
    else
      return &ColumnConstBody<vxlmpr_fw::CType<vxlmpr_fw::kOrderType<kType>>,
                              sizeof(vxlmpr_fw::CType<kType>), !kDict, kClause, kNullable != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bvflt, BvfltFamily, 322)

vxlmpr_bvflt_fp vxlmpr_bvflt_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                    vxloqc_opt_type clause, ub4 nullable) {
  return vxlmpr_fw::Get<BvfltFamily>(pr_ctx, dtype, clause, nullable);
}

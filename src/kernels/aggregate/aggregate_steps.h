// The per-row steps of the aggregation families, apart from the loops that walk rows: each
// folds one row (given by the address of its value) into a running value held by the caller,
// so the aggregates without keys (row 0 of a column) and the group-by aggregates (a slot per
// group) run the very same steps. Also the type functions they stand on: the comparison type
// of a MIN/MAX pair, the store conversion, and the one floating-to-integer conversion.
//
// Compile-time type functions and stateless steps; no allocation.
#pragma once

#include <nmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"
#include "kernels/decimal/decimal_scalar.h"
#include "types/string_bridge.h"

namespace vxlmpr_agg {

// ---- Kinds of kernel types, and the numeric axis ----

constexpr vxlmpr_fw::DtypeKind KindOf(vxlmpr_dtype t) {
  return vxlmpr_fw::kDtypeInfo[t].kind;
}
constexpr bool IsIntegerType(vxlmpr_dtype t) {
  return KindOf(t) == vxlmpr_fw::DtypeKind::kUnsigned || KindOf(t) == vxlmpr_fw::DtypeKind::kSigned;
}
constexpr bool IsNumericType(vxlmpr_dtype t) {
  return IsIntegerType(t) || KindOf(t) == vxlmpr_fw::DtypeKind::kFloat;
}
// UB1 .. UB8, SB1 .. SB8, FLOAT, DOUBLE: the aggregates' numeric types in their axis order.
inline constexpr auto kNumericTypes =
    vxlmpr_fw::Concat(vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kUnsigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kSigned>(),
                      vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kFloat>());

template <class T>
inline constexpr bool kIsFloat = std::is_floating_point_v<T>;
template <class T>
inline constexpr bool kIsInteger = std::is_integral_v<T>;

// ---- Floating point to integer ----

// v truncated toward zero into the integer I. The intermediate is signed 32 bits for 1- and
// 2-byte targets and SB4, signed 64 bits for UB4 and SB8: a NaN or a value outside it gives
// 0x80000000 or 0x8000000000000000, of which I keeps the low bytes. UB8 also takes 2^63 up to
// below 2^64 (as 2^63 plus the rest); 2^64 and above give 0. No undefined cast is executed:
// every cast below sees a value inside its target's range.
template <class I, class F>
constexpr I FloatToInt(F v) {
  static_assert(kIsFloat<F> && kIsInteger<I>);
  const double d = static_cast<double>(v);  // exact for FLOAT
  constexpr double k2p31 = 2147483648.0, k2p63 = 9223372036854775808.0;
  if constexpr (sizeof(I) <= 2 || std::is_same_v<I, sb4>) {
    const sb4 t = (d > -k2p31 - 1.0 && d < k2p31) ? static_cast<sb4>(d) : sb4{-2147483647 - 1};
    return static_cast<I>(t);
  } else {
    constexpr sb8 kPattern = std::numeric_limits<sb8>::min();
    if constexpr (std::is_same_v<I, ub8>) {
      if (d >= k2p63)
        return d < 2.0 * k2p63 ? static_cast<ub8>(static_cast<sb8>(d - k2p63)) ^ (ub8{1} << 63)
                               : ub8{0};
    }
    // -2^63 itself is exact in double; anything below it is out of range.
    const sb8 t = (d >= -k2p63 && d < k2p63) ? static_cast<sb8>(d) : kPattern;
    return static_cast<I>(t);
  }
}

// DOUBLE to FLOAT, rounded to nearest; beyond the single range an infinity of the value's sign.
inline float NarrowToFloat(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (d > kMax || d < -kMax) {
    // Values that round down to FLT_MAX stay finite: only those at or past the halfway point
    // to the next power of two overflow.
    constexpr double kHalfway = 0x1.ffffffp127;  // 2^128 - 2^103
    if (d >= kHalfway) return std::numeric_limits<float>::infinity();
    if (d <= -kHalfway) return -std::numeric_limits<float>::infinity();
    return d > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  }
  return static_cast<float>(d);  // in range (or NaN): defined, rounds to nearest
}

// The value v of type From stored as To: integers wrap to To's width (a narrower To keeps the
// low bytes; a wider one is extended by From's signedness); integers to floating point round to
// nearest; floating to integer by FloatToInt; DOUBLE to FLOAT by NarrowToFloat.
template <class To, class From>
inline To Convert(From v) {
  if constexpr (std::is_same_v<To, From>)
    return v;
  else if constexpr (kIsFloat<From> && kIsInteger<To>)
    return FloatToInt<To>(v);
  else if constexpr (std::is_same_v<From, double> && std::is_same_v<To, float>)
    return NarrowToFloat(v);
  else
    return static_cast<To>(v);
}

// ---- MIN and MAX of numbers ----

// The type in which a value of A and one of B are compared: DOUBLE, else FLOAT, else unsigned
// 64 bits, signed 64, unsigned 32, signed 32, by the first that either type is or needs.
template <class A, class B>
struct CompareTypeOf {
  template <class T>
  static constexpr bool kEither = std::is_same_v<A, T> || std::is_same_v<B, T>;
  using type = std::conditional_t<
      kEither<double>, double,
      std::conditional_t<
          kEither<float>, float,
          std::conditional_t<
              kEither<ub8>, ub8,
              std::conditional_t<kEither<sb8>, sb8, std::conditional_t<kEither<ub4>, ub4, sb4>>>>>;
};
template <class A, class B>
using CompareType = typename CompareTypeOf<A, B>::type;

// Whether v replaces a: strictly smaller (MIN) or greater (MAX). False for a NaN on either side.
template <bool kMax, class V>
inline bool Wins(V v, V a) {
  return kMax ? a < v : v < a;
}

// A row of In into a running Ag: compared in their comparison type, stored converted.
// kOrderFree: the result does not depend on the order of the rows (one integer type on both
// sides: equal values are equal bits), so a loop may fold the rows in several running values
// and fold those together at the end.
template <class In, class Ag, bool kMax>
struct NumericMinMaxStep {
  using Running = Ag;
  static constexpr bool kOrderFree = std::is_same_v<In, Ag> && kIsInteger<In>;
  static void Apply(const ub1 *row, Ag &a) {
    using C = CompareType<In, Ag>;
    const In v = vxlmpr_mem::Load<In>(row);
    if (Wins<kMax>(static_cast<C>(v), static_cast<C>(a))) a = Convert<Ag>(v);
  }
};

// ---- Decimals ----

// The scalar decimal operations by name: a row of In (an integer or a decimal) into a decimal
// of Dec's width; the compare and add of that width.
template <class In, class Dec>
inline constexpr vxlmpr_complex_dsb_assign_fp kDsbAssign = &vxlmpr_dsb::Assign<In, Dec>;
template <class Dec>
inline constexpr vxlmpr_complex_dsb_compare_fp kDsbCompare =
    std::is_same_v<Dec, vexal_dsb16> ? vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB16
                                     : vxlmpr_complex_dsb_compare_VXLMPR_DTYPE_DSB32;
template <class Dec>
inline constexpr vxlmpr_complex_dsb_add_fp kDsbAdd =
    std::is_same_v<Dec, vexal_dsb16>
        ? vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB16_VXLOQC_OPT_TYPE_ADD
        : vxlmpr_complex_dsb_add_VXLMPR_DTYPE_DSB32_VXLOQC_OPT_TYPE_ADD;

// The row as a decimal of Dec's width: the row itself when it is one, else converted into tmp.
// A DSB32 row narrowed into a DSB16 keeps its four low limbs; the narrowing is not reported.
template <class In, class Dec>
inline const void *AsDecimal(const ub1 *row, Dec &tmp) {
  if constexpr (std::is_same_v<In, Dec>) {
    return row;
  } else {
    kDsbAssign<In, Dec>(const_cast<ub1 *>(row), &tmp);
    return &tmp;
  }
}

template <class In, class Dec, bool kMax>
struct DecimalMinMaxStep {
  using Running = Dec;
  static constexpr bool kOrderFree = false;
  static void Apply(const ub1 *row, Dec &a) {
    Dec tmp;
    const void *v = AsDecimal<In>(row, tmp);
    const sb1 cmp = static_cast<sb1>(kDsbCompare<Dec>(const_cast<void *>(v), &a));
    if (kMax ? cmp > 0 : cmp < 0) memcpy(&a, v, sizeof(Dec));
  }
};

// ---- Dictionary codes ----

// Records R ordered by their code (the unsigned C at the record's start); a winning row copies
// its whole record, subcode included.
template <class R, class C, bool kMax>
struct DictionaryMinMaxStep {
  using Running = R;
  static constexpr bool kOrderFree = false;
  static void Apply(const ub1 *row, R &a) {
    const C v = vxlmpr_mem::Load<C>(row);
    C held;
    memcpy(&held, &a, sizeof(C));
    if (Wins<kMax>(v, held)) memcpy(&a, row, sizeof(R));
  }
};

// ---- Strings ----

// The collation compare of two strings whose lengths are L fields at any address.
template <class L>
inline int CompareUnaligned(const CHARSET_INFO *cs, const ub1 *a, const ub1 *a_len, const ub1 *b,
                            const ub1 *b_len) {
  if constexpr (sizeof(L) == 1)
    return vxlostr_compare_unaligned_ub1(cs, a, a_len, b, b_len);
  else if constexpr (sizeof(L) == 2)
    return vxlostr_compare_unaligned_ub2(cs, a, a_len, b, b_len);
  else if constexpr (sizeof(L) == 4)
    return vxlostr_compare_unaligned_ub4(cs, a, a_len, b, b_len);
  else
    return vxlostr_compare_unaligned_ub8(cs, a, a_len, b, b_len);
}

// The slot width of a padded-string column from its encoding stack (0 without one).
inline ub8 PaddedSlotWidth(const vxlmqx_col_t *col) {
  const vxlotp_ehs *ehs = col->encstack_vxlmqx_col;
  return ehs == nullptr ? 0 : (ub8{ehs->width_vxlotp_ehs} + 7) / 8;
}

// The collation of a padded-string column's top header; null when the column has no such
// header or the id is unknown.
inline const CHARSET_INFO *PaddedCollation(const vxlmqx_col_t *col) {
  const vxlotp_eh *top = vxlotp_ehs_top(col->encstack_vxlmqx_col);
  if (top == nullptr) return nullptr;
  const auto *hdr = reinterpret_cast<const vxlotp_eh_pvar *>(top);
  return vxlostr_get_charset_by_id(hdr->charset_id_vxlotp_eh_pvar);
}

// Padded slots of `width` bytes that begin with an L length. A slot holds a value when its
// length fits the slot (L + length <= width; the all-ones NULL length never does): a slot that
// does not is NULL to every step, so no compare reads past it.
template <class L>
inline bool SlotHoldsValue(const ub1 *slot, ub8 width) {
  const L len = vxlmpr_mem::Load<L>(slot);
  // A one-byte length of 255 fits a slot of 256 bytes or more and is still the NULL marker.
  return width >= sizeof(L) && len != vxlmpr_ops::kNullLength<L> && len <= width - sizeof(L);
}

// A padded slot into a running slot of the same layout. False (nothing done) for a slot
// without a value; a running slot without one takes the row's whole slot.
template <class L, bool kMax>
struct PaddedMinMaxStep {
  static bool Apply(const CHARSET_INFO *cs, ub8 width, const ub1 *slot, ub1 *a) {
    if (!SlotHoldsValue<L>(slot, width)) return false;
    if (!SlotHoldsValue<L>(a, width)) {
      memcpy(a, slot, width);
      return true;
    }
    const int cmp = CompareUnaligned<L>(cs, slot + sizeof(L), slot, a + sizeof(L), a);
    if (kMax ? cmp > 0 : cmp < 0) memcpy(a, slot, width);
    return true;
  }
};

// Whether a string beats the best one so far under the collation.
template <bool kMax>
struct StringMinMaxStep {
  static bool Beats(const CHARSET_INFO *cs, const ub1 *s, size_t len, const ub1 *best,
                    size_t best_len) {
    const int cmp = vxlostr_compare(cs, s, len, best, best_len);
    return kMax ? cmp > 0 : cmp < 0;
  }
};

// ---- SUM ----

// A row of In added to a running Ag. Integers: the row converted to Ag, added with wrapping;
// true on a carry out (unsigned) or a sum outside the range (signed). FLOAT and DOUBLE: the
// row converted and added in Ag's precision; true when the sum is not finite.
template <class In, class Ag>
struct NumericSumStep {
  using Running = Ag;
  static bool Apply(const ub1 *row, Ag &sum) {
    const Ag x = Convert<Ag>(vxlmpr_mem::Load<In>(row));
    if constexpr (kIsInteger<Ag>) {
      return __builtin_add_overflow(sum, x, &sum);
    } else {
      sum += x;
      return !std::isfinite(sum);
    }
  }

  // 4- and 8-byte signed rows into an 8-byte signed sum: rows 0 .. n - 1 added at once in
  // 64-bit lanes, without a test per row, when no prefix of the run can take the sum out of
  // the range. Every prefix lies within n * m of 0, m a bound of the run's magnitudes (2^31
  // for 4-byte rows; for 8-byte rows 2^32 times the bound of their upper halves), so |sum| + n * m
  // within the range means no row overflows and the plain sum is the checked one. False, with sum
  // unchanged, when the bound does not hold. kMasked: n is at most 64 and only the rows whose bit
  // of live is set are added, the others taken as 0 (a 0 is within every bound), so the rows a
  // filter's bits leave out, or NULLs, need no list.
  static constexpr bool kAddsRuns =
      std::is_same_v<Ag, sb8> && (std::is_same_v<In, sb4> || std::is_same_v<In, sb8>);
  static constexpr size_t kRowBytes = sizeof(In);
  template <bool kMasked = false>
  static bool AddRun(const ub1 *rows, ub4 n, Ag &sum, ub8 live = 0) requires kAddsRuns {
    // The bits of rows k .. k + 7 in every lane, once for a group of rows; x, the rows
    // k + 2j and k + 2j + 1 of the group, kept where their bits are set.
    const auto bits_from = [&](ub4 k) {
      if constexpr (kMasked) return _mm_set1_epi64x(static_cast<long long>(live >> k));
      return _mm_setzero_si128();
    };
    const auto keep = [&](__m128i x, __m128i bits, int j) {
      if constexpr (kMasked) {
        const __m128i bit = _mm_set_epi64x(2ll << (2 * j), 1ll << (2 * j));
        return _mm_and_si128(x, _mm_cmpeq_epi64(_mm_and_si128(bits, bit), bit));
      }
      return x;
    };
    // Row k's value, 0 when it is not added.
    const auto value = [&](ub4 k) {
      const sb8 x = vxlmpr_mem::Load<In>(rows + size_t{k} * sizeof(In));
      if constexpr (kMasked) return x & -static_cast<sb8>((live >> k) & 1);
      return x;
    };
    __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
    ub8 magnitude;
    ub4 i = 0;
    if constexpr (sizeof(In) == 4) {
      // Four rows from row k, each pair loaded widened.
      auto add = [&](ub4 k) {
        const ub1 *p = rows + size_t{k} * 4;
        const __m128i bits = bits_from(k);
        acc0 = _mm_add_epi64(
            acc0, keep(_mm_cvtepi32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))),
                       bits, 0));
        acc1 = _mm_add_epi64(
            acc1,
            keep(_mm_cvtepi32_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 8))),
                 bits, 1));
      };
      // A line of 16 rows a turn, one prefetch for it.
      for (; i + 16 <= n; i += 16) {
        const ub1 *line = rows + size_t{i} * 4;
        __builtin_prefetch(line + vxlmpr_mem::kPrefetchAhead);
#pragma GCC unroll 4
        for (ub4 q = 0; q < 16; q += 4) add(i + q);
      }
      for (; i + 4 <= n; i += 4) add(i);
      magnitude = ub8{1} << 31;
    } else {
      // Each row's upper 32 bits, gathered from two vectors by one shuffle, kept as a lane-wise
      // maximum and minimum: row x lies in [lo * 2^32, (hi + 1) * 2^32), so 2^32 times the
      // larger of -lo and hi + 1 bounds its magnitude. Three operations for four rows where
      // folding each row's sign away took six, and the loop stays bound by the reads.
      __m128i acc2 = _mm_setzero_si128(), acc3 = _mm_setzero_si128();
      __m128i hi = _mm_set1_epi32(std::numeric_limits<sb4>::min());
      __m128i lo = _mm_set1_epi32(std::numeric_limits<sb4>::max());
      auto upper = [](__m128i a, __m128i b) {
        return _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
      };
      // Eight rows from row k.
      auto add = [&](ub4 k) {
        const ub1 *p = rows + size_t{k} * 8;
        const __m128i bits = bits_from(k);
        const __m128i x0 = keep(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), bits, 0);
        const __m128i x1 =
            keep(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)), bits, 1);
        const __m128i x2 =
            keep(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32)), bits, 2);
        const __m128i x3 =
            keep(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48)), bits, 3);
        acc0 = _mm_add_epi64(acc0, x0);
        acc1 = _mm_add_epi64(acc1, x1);
        acc2 = _mm_add_epi64(acc2, x2);
        acc3 = _mm_add_epi64(acc3, x3);
        const __m128i u01 = upper(x0, x1), u23 = upper(x2, x3);
        hi = _mm_max_epi32(hi, _mm_max_epi32(u01, u23));
        lo = _mm_min_epi32(lo, _mm_min_epi32(u01, u23));
      };
      // Two lines of 8 rows a turn, a prefetch for each, twice the usual distance ahead: a scan's
      // SUM reads a chunk's run of the column at one core's full rate, and lines asked for
      // 4 KiB ahead come too late to cover the memory's latency (BM_SumSb8ChunkLayout, one
      // core: 22.6-24.5 GB/s against 21.4-21.9).
      constexpr size_t kAhead = 2 * vxlmpr_mem::kPrefetchAhead;
      for (; i + 16 <= n; i += 16) {
        const ub1 *line = rows + size_t{i} * 8;
        __builtin_prefetch(line + kAhead);
        __builtin_prefetch(line + kAhead + 64);
        add(i);
        add(i + 8);
      }
      if (i + 8 <= n) {
        add(i);
        i += 8;
      }
      acc0 = _mm_add_epi64(acc0, acc2);
      acc1 = _mm_add_epi64(acc1, acc3);
      hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(1, 0, 3, 2)));
      hi = _mm_max_epi32(hi, _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 3, 0, 1)));
      lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 0, 3, 2)));
      lo = _mm_min_epi32(lo, _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 3, 0, 1)));
      sb8 top = _mm_cvtsi128_si32(hi), bottom = _mm_cvtsi128_si32(lo);
      for (ub4 j = i; j < n; ++j) {
        const sb8 u = value(j) >> 32;
        top = u > top ? u : top;
        bottom = u < bottom ? u : bottom;
      }
      // At most 2^31 * 2^32: the product with n below stays within 128 bits.
      magnitude = static_cast<ub8>(-bottom > top + 1 ? -bottom : top + 1) << 32;
    }
    using W = unsigned __int128;
    const W from =
        sum < 0 ? W{0} - static_cast<W>(static_cast<__int128>(sum)) : static_cast<W>(sum);
    if (from + W{n} * W{magnitude} > static_cast<W>(std::numeric_limits<sb8>::max())) return false;
    const __m128i acc = _mm_add_epi64(acc0, acc1);
    ub8 total =
        static_cast<ub8>(_mm_cvtsi128_si64(acc)) + static_cast<ub8>(_mm_extract_epi64(acc, 1));
    for (; i < n; ++i) total += static_cast<ub8>(value(i));
    sum = static_cast<sb8>(static_cast<ub8>(sum) + total);
    return true;
  }
};

// Whether a SUM step adds whole runs of rows at once (NumericSumStep::AddRun).
template <class Step>
inline constexpr bool kAddsRuns = requires {
  requires Step::kAddsRuns;
};

// A row of In (an integer or a decimal) added to a running decimal; true when the add
// overflows (it has then taken 10^36 or 10^72 off the magnitude).
template <class In, class Dec>
struct DecimalSumStep {
  using Running = Dec;
  static bool Apply(const ub1 *row, Dec &sum) {
    Dec tmp;
    const void *v = AsDecimal<In>(row, tmp);
    return kDsbAdd<Dec>(&sum, const_cast<void *>(v), &sum) != 0;
  }
};

// ---- The step of an (input, aggregate) pair ----

// The aggregates without keys and the group-by ones fold a type pair with the same step; each
// family wraps it in its own body. A step chooser gives std::type_identity of the step, or of
// void where no valid plan pairs the types.

// SUM: numbers into numbers, integers and decimals into decimals (not floating into decimal,
// nor decimal into a number). Kinds and widths from the traits table.
template <vxlmpr_dtype kIn, vxlmpr_dtype kAg>
constexpr auto SumStepOf() {
  if constexpr (IsNumericType(kIn) && IsNumericType(kAg))
    return std::type_identity<NumericSumStep<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kAg>>>{};
  else if constexpr ((IsIntegerType(kIn) || KindOf(kIn) == vxlmpr_fw::DtypeKind::kDecimal) &&
                     KindOf(kAg) == vxlmpr_fw::DtypeKind::kDecimal)
    return std::type_identity<DecimalSumStep<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kAg>>>{};
  else
    return std::type_identity<void>{};
}
template <vxlmpr_dtype kIn, vxlmpr_dtype kAg>
using SumStep = typename decltype(SumStepOf<kIn, kAg>())::type;

// The types a SUM table runs over: the numbers, then the decimals.
inline constexpr auto kSumTypes =
    vxlmpr_fw::Concat(kNumericTypes, vxlmpr_fw::TypesOfKind<vxlmpr_fw::DtypeKind::kDecimal>());

// The description of the SUM family `fam` (ftag_ag_sum, grpby_agg_sum) for the kernel
// framework: both pair axes over kSumTypes and the NULL flag, every cell the family's Body
// over the pair's step (Body<Step, input width, nullable>), or the error stub for a pair
// without one. Only the body, the walk over rows, differs between the two families.
#define VXLMPR_AGG_SUM_FAMILY(Desc, fam, Body)                                                   \
  struct Desc {                                                                                  \
    VXLMPR_FAMILY_NAMES(fam)                                                                     \
    static constexpr auto kAxes =                                                                \
        std::tuple{vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_##fam##_ctx, vxlmpr_agg::kSumTypes},   \
                   vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_##fam##_ctx, vxlmpr_agg::kSumTypes},   \
                   vxlmpr_fw::Axis{&Record::nullable_vxlmpr_##fam##_ctx, vxlmpr_fw::kFlagAxis}}; \
    template <vxlmpr_dtype kIn, vxlmpr_dtype kAg, ub4 kNullable>                                 \
    static constexpr Fn Kernel() {                                                               \
      using Step = vxlmpr_agg::SumStep<kIn, kAg>;                                                \
      if constexpr (std::is_void_v<Step>)                                                        \
        return vxlmpr_fw::kErrorStub<Fn>;                                                        \
      else                                                                                       \
        return &Body<Step, sizeof(vxlmpr_fw::CType<kIn>), kNullable != 0>;                       \
    }                                                                                            \
  };

// MIN/MAX over fixed-width values: numeric pairs, integers or decimals into a decimal, a
// dictionary layout into itself (without subcode, the code's unsigned integer), and a layout
// without subcode into an integer at least as wide as its code, the code read as that unsigned
// integer. Padded strings have their own bodies.
template <vxlmpr_dtype kIn, vxlmpr_dtype kAg, bool kMax>
constexpr auto FixedMinMaxStepOf() {
  using vxlmpr_fw::DtypeKind;
  if constexpr (IsNumericType(kIn) && IsNumericType(kAg)) {
    return std::type_identity<
        NumericMinMaxStep<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kAg>, kMax>>{};
  } else if constexpr ((IsIntegerType(kIn) || KindOf(kIn) == DtypeKind::kDecimal) &&
                       KindOf(kAg) == DtypeKind::kDecimal) {
    return std::type_identity<
        DecimalMinMaxStep<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kAg>, kMax>>{};
  } else if constexpr (KindOf(kIn) == DtypeKind::kDictionary && kIn == kAg) {
    using R = vxlmpr_fw::CType<kIn>;
    constexpr vxlmpr_dtype code = vxlmpr_fw::kOrderType<kIn>;
    if constexpr (sizeof(R) == sizeof(vxlmpr_fw::CType<code>))
      return FixedMinMaxStepOf<code, code, kMax>();
    else
      return std::type_identity<DictionaryMinMaxStep<R, vxlmpr_fw::CType<code>, kMax>>{};
  } else if constexpr (KindOf(kIn) == DtypeKind::kDictionary && IsIntegerType(kAg)) {
    constexpr vxlmpr_dtype code = vxlmpr_fw::kOrderType<kIn>;
    using C = vxlmpr_fw::CType<code>;
    if constexpr (sizeof(vxlmpr_fw::CType<kIn>) == sizeof(C) &&
                  sizeof(vxlmpr_fw::CType<kAg>) >= sizeof(C))
      return FixedMinMaxStepOf<code, kAg, kMax>();
    else
      return std::type_identity<void>{};
  } else {
    return std::type_identity<void>{};
  }
}
template <vxlmpr_dtype kIn, vxlmpr_dtype kAg, bool kMax>
using FixedMinMaxStep = typename decltype(FixedMinMaxStepOf<kIn, kAg, kMax>())::type;

// ---- COUNT ----

// count + n and count - n in the count's type: integers wrap (signed ones too, through their
// unsigned form), FLOAT and DOUBLE round each step.
template <class T>
struct CountStep {
  static T Add(T count, ub4 n) {
    if constexpr (kIsFloat<T>) {
      return count + static_cast<T>(n);
    } else {
      using U = std::make_unsigned_t<T>;
      return static_cast<T>(static_cast<U>(static_cast<U>(count) + static_cast<U>(n)));
    }
  }
  static T Subtract(T count, ub4 n) {
    if constexpr (kIsFloat<T>) {
      return count - static_cast<T>(n);
    } else {
      using U = std::make_unsigned_t<T>;
      return static_cast<T>(static_cast<U>(static_cast<U>(count) - static_cast<U>(n)));
    }
  }
};

// ---- The aggregate's NULL bit (row 0, start index 0) ----

inline bool AggregateIsNull(const vxlmqx_col_t *ag) {
  return ag->has_nulls_vxlmqx_col && (ag->nullbitvec_vxlmqx_col[-1] & 1) != 0;
}
inline void ClearAggregateNull(vxlmqx_col_t *ag) {
  if (ag->has_nulls_vxlmqx_col) ag->nullbitvec_vxlmqx_col[-1] &= static_cast<ub1>(~1u);
}

}  // namespace vxlmpr_agg

// The two bodies of the date arithmetic families (kernels/date/date_arith_kernels.h): a move
// (DATE_ADD, DATE_SUB) and a difference (TIMESTAMPDIFF), each a row walk over a per-row step that
// wraps one date library function; the family's axes pick the step, the widths and which operands
// are one-row constants. The families' descriptions are written by VXLMPR_DATE_ARITH_FAMILY_TABLE.
#pragma once

#include <array>
#include <tuple>
#include <type_traits>

#include "base/base_types.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"
#include "kernels/date/date_arith_kernels.h"
#include "kernels/date/date_context.h"
#include "kernels/date/date_steps.h"
#include "types/date_arith.h"

namespace vxlmpr_date_arith {

// The units the library's interval code handles (INTERVAL_YEAR .. INTERVAL_MICROSECOND).
inline constexpr ub4 kLastUnit = 8;

// ---- Steps of a move: Apply(value, unit, amount, cur_ts) gives the stored row and its NULL ----

// A moved row: the value stored and whether the row is NULL (a failed row stores 0).
template <class Out>
struct Moved {
  Out value;
  bool null;
};

// A DATE or DATETIME result of 0 is NULL: a failed move, or the zero date, which is no result.
template <class Out>
inline Moved<Out> NullAtZero(Out r) {
  return {r, r == 0};
}

inline ub8 Magnitude(sb8 v) {
  return v < 0 ? ub8{0} - static_cast<ub8>(v) : static_cast<ub8>(v);
}

// A packed DATETIME of the zero date: year, month and day (bits 41 up of the magnitude) all 0.
inline bool NoDate(sb8 v) {
  return (Magnitude(v) >> 41) == 0;
}

// The DATETIME addition into *r; true when it fails. The library moves a zero-date value on
// cur_ts's date and keeps that date; the result keeps only the time of day of the sum (a TIME
// result read with a date would be thousands of hours).
inline bool MoveDatetime(vxlodl_date_sb8 v, ub4 unit, sb8 amount, ub8 cur_ts, ub8 *r) {
  vxlodl_date_sb8 moved = 0;
  if (vxlotp_move_sb8(&v, unit, amount, cur_ts, &moved)) return true;
  if (!NoDate(v)) {
    *r = static_cast<ub8>(moved);
    return false;
  }
  const ub8 time_of_day = Magnitude(moved) & ((ub8{1} << 41) - 1);
  *r = moved < 0 ? ub8{0} - time_of_day : time_of_day;
  return false;
}

struct DateMove {
  using Value = vxlodl_date_sb4;
  using Out = ub4;
  static Moved<Out> Apply(Value v, ub4 unit, sb8 amount, ub8) {
    return NullAtZero(static_cast<Out>(vxlotp_dateadd_sb4(&v, unit, amount)));
  }
};

struct DateToDatetimeMove {
  using Value = vxlodl_date_sb4;
  using Out = ub8;
  static Moved<Out> Apply(Value v, ub4 unit, sb8 amount, ub8) {
    return NullAtZero(static_cast<Out>(vxlotp_dateadd_date_datetime(&v, unit, amount)));
  }
};

// A DATETIME result: midnight of the zero date packs to 0, the zero datetime, and is NULL.
struct DatetimeMove {
  using Value = vxlodl_date_sb8;
  using Out = ub8;
  static Moved<Out> Apply(Value v, ub4 unit, sb8 amount, ub8 cur_ts) {
    ub8 r = 0;
    MoveDatetime(v, unit, amount, cur_ts, &r);
    return NullAtZero(r);
  }
};

// A TIME moved by the DATETIME addition (a 4-byte amount): NULL only when the addition fails; a
// time of day of midnight is the TIME 00:00:00. The DATETIME addition has no negative times of
// day, and would move the magnitude: a negative TIME moves as the signed duration it is.
struct TimeOfDayMove {
  using Value = vxlodl_time_sb8;
  using Out = ub8;
  static Moved<Out> Apply(Value v, ub4 unit, sb8 amount, ub8 cur_ts) {
    if (v < 0 && NoDate(v)) {
      vxlodl_time_sb8 r = 0;
      const bool failed = vxlotp_move_time_sb8(&v, unit, amount, &r);
      return {static_cast<Out>(r), failed};
    }
    ub8 r = 0;
    const bool failed = MoveDatetime(v, unit, amount, cur_ts, &r);
    return {r, failed};
  }
};

// A DATETIME moved into a 4-byte result: the DATE of the moved value.
struct DatetimeToDateMove {
  using Value = vxlodl_date_sb8;
  using Out = ub4;
  static Moved<Out> Apply(Value v, ub4 unit, sb8 amount, ub8 cur_ts) {
    ub8 moved = 0;
    MoveDatetime(v, unit, amount, cur_ts, &moved);
    const auto r = static_cast<vxlodl_date_sb8>(moved);
    return NullAtZero(r == 0 ? Out{0} : static_cast<Out>(vxlotp_date_getdate(&r)));
  }
};

// The TIME addition: NULL only when it fails, since every packed TIME, 0 (00:00:00) among them,
// is a value.
struct TimeMove {
  using Value = vxlodl_time_sb8;
  using Out = ub8;
  static Moved<Out> Apply(Value v, ub4 unit, sb8 amount, ub8) {
    vxlodl_time_sb8 r = 0;
    const bool failed = vxlotp_move_time_sb8(&v, unit, amount, &r);
    return {static_cast<Out>(r), failed};
  }
};

// ---- Bodies ----

// The row walks take the operands' strides (0 for a one-row constant), so that the four operand
// kinds of a cell share one compiled walk.
template <class T>
inline T RowAt(const ub1 *data, size_t stride, ub4 i) {
  return vxlmpr_mem::Load<T>(data + stride * i);
}

// out row i = Step(value row i, amount row i (negated for DATE_SUB)), NULL where the step says.
template <class Step, class Amount, bool kSub>
[[gnu::noinline]] ub1 MoveRows(const vxlmqx_col_t *in1, size_t stride1, const vxlmqx_col_t *in2,
                               size_t stride2, const vxlmqx_col_t *context, vxlmqx_col_t *out,
                               ub4 nrows) {
  const vxlmpr_date::Context c = vxlmpr_date::DecodeContext(context->data_vxlmqx_col);
  if (c.word3 > kLastUnit) return VXLMPR_DTYPE_RET_ERROR;
  using Out = typename Step::Out;
  const ub1 *values = in1->data_vxlmqx_col, *amounts = in2->data_vxlmqx_col;
  ub1 *dst = out->data_vxlmqx_col;
  vxlmpr_date::NullMarker nulls(out);
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    // Widened with its sign, negated without overflow.
    ub8 n = static_cast<ub8>(static_cast<sb8>(RowAt<Amount>(amounts, stride2, i)));
    if constexpr (kSub) n = ub8{0} - n;
    const Moved<Out> r = Step::Apply(RowAt<typename Step::Value>(values, stride1, i), c.word3,
                                     static_cast<sb8>(n), c.cur_ts);
    vxlmpr_mem::Store<Out>(dst + static_cast<size_t>(i) * sizeof(Out), r.value);
    if (r.null) nulls.Mark(i);
  });
  return nulls.status();
}

template <class Step, class Amount, bool kSub, bool kConst1, bool kConst2>
ub1 Move(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *context, vxlmqx_col_t *out,
         ub4 nrows) {
  return MoveRows<Step, Amount, kSub>(in1, kConst1 ? 0 : sizeof(typename Step::Value), in2,
                                      kConst2 ? 0 : sizeof(Amount), context, out, nrows);
}

// out row i = the low bytes (Out) of kDiff(first row i, unit, second row i, cur_ts).
template <auto kDiff, class A, class B, class Out>
[[gnu::noinline]] ub1 DifferenceRows(const vxlmqx_col_t *in1, size_t stride1,
                                     const vxlmqx_col_t *in2, size_t stride2,
                                     const vxlmqx_col_t *context, vxlmqx_col_t *out, ub4 nrows) {
  const vxlmpr_date::Context c = vxlmpr_date::DecodeContext(context->data_vxlmqx_col);
  if (c.word3 > kLastUnit) return VXLMPR_DTYPE_RET_ERROR;
  const ub1 *first = in1->data_vxlmqx_col, *second = in2->data_vxlmqx_col;
  ub1 *dst = out->data_vxlmqx_col;
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    const A a = RowAt<A>(first, stride1, i);
    const B b = RowAt<B>(second, stride2, i);
    vxlmpr_mem::Store<Out>(dst + static_cast<size_t>(i) * sizeof(Out),
                           static_cast<Out>(kDiff(&a, c.word3, &b, c.cur_ts)));
  });
  return VXLMPR_DTYPE_RET_OK;
}

template <auto kDiff, class A, class B, class Out, bool kConst1, bool kConst2>
ub1 Difference(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *context, vxlmqx_col_t *out,
               ub4 nrows) {
  return DifferenceRows<kDiff, A, B, Out>(in1, kConst1 ? 0 : sizeof(A), in2,
                                          kConst2 ? 0 : sizeof(B), context, out, nrows);
}

// ---- Cells ----

// Which operand types a family takes.
enum class Pair { kDates, kTime, kDatetimeTime, kTimeDatetime };

template <Pair kPair, vxlmpr_dtype k1, vxlmpr_dtype k2>
constexpr auto DifferenceOf() {
  constexpr bool d1 = k1 == VXLMPR_DTYPE_SB4, d2 = k2 == VXLMPR_DTYPE_SB4;
  if constexpr (kPair == Pair::kDatetimeTime)
    return &vxlotp_tsdiff_datetime_time;
  else if constexpr (kPair == Pair::kTimeDatetime)
    return &vxlotp_tsdiff_time_datetime;
  else if constexpr (d1 && d2)
    return &vxlotp_timestampdiff_date_sb4_sb4;
  else if constexpr (kPair == Pair::kDates && d1)
    return &vxlotp_timestampdiff_date_sb4_sb8;
  else if constexpr (kPair == Pair::kDates && d2)
    return &vxlotp_timestampdiff_date_sb8_sb4;
  else if constexpr (kPair == Pair::kDates)
    return &vxlotp_timestampdiff_date_sb8_sb8;
  else if constexpr (d1)
    return &vxlotp_timestampdiff_time_sb4_sb8;
  else if constexpr (d2)
    return &vxlotp_timestampdiff_time_sb8_sb4;
  else
    return &vxlotp_timestampdiff_time_sb8_sb8;
}

// The move step of a cell; void where the cell has none (a TIME into 4 bytes).
template <Pair kPair, vxlmpr_dtype k1, vxlmpr_dtype k2, vxlmpr_dtype k4>
constexpr auto MoveStepOf() {
  constexpr bool narrow = k4 == VXLMPR_DTYPE_SB4;
  // A DATETIME addition for every 8-byte value of the DATE family, and in the TIME family for
  // those moved by a 4-byte amount; the TIME addition otherwise.
  constexpr bool datetime =
      kPair == Pair::kDates || (kPair == Pair::kTime && k2 == VXLMPR_DTYPE_SB4);
  if constexpr (k1 == VXLMPR_DTYPE_SB4)
    return std::conditional_t<narrow, DateMove, DateToDatetimeMove>{};
  else if constexpr (datetime && narrow)
    return DatetimeToDateMove{};
  else if constexpr (datetime)
    return std::conditional_t<kPair == Pair::kTime, TimeOfDayMove, DatetimeMove>{};
  else if constexpr (!narrow)
    return TimeMove{};
}

inline constexpr std::array kSb4Sb8{VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};
inline constexpr std::array kSb8{VXLMPR_DTYPE_SB8};
inline constexpr std::array<ub4, 3> kClauses{VXLOQC_OPT_TYPE_DATEADD, VXLOQC_OPT_TYPE_DATESUB,
                                             VXLOQC_OPT_TYPE_TIMESTAMPDIFF};
inline constexpr std::array kKinds{VXLMPR_OPN_TYPE_COL, VXLMPR_OPN_TYPE_CONST};

template <class Fn, Pair kPair, vxlmpr_dtype k1, vxlmpr_dtype k2, vxlmpr_dtype k4, ub4 kClause,
          vxlmpr_opn_type kKind1, vxlmpr_opn_type kKind2>
constexpr Fn Kernel() {
  constexpr bool c1 = kKind1 == VXLMPR_OPN_TYPE_CONST, c2 = kKind2 == VXLMPR_OPN_TYPE_CONST;
  using Out = std::conditional_t<k4 == VXLMPR_DTYPE_SB4, ub4, ub8>;
  if constexpr (kClause == VXLOQC_OPT_TYPE_TIMESTAMPDIFF) {
    return &Difference<DifferenceOf<kPair, k1, k2>(), vxlmpr_fw::CType<k1>, vxlmpr_fw::CType<k2>,
                       Out, c1, c2>;
  } else {
    using Step = decltype(MoveStepOf<kPair, k1, k2, k4>());
    if constexpr (std::is_void_v<Step>)
      return vxlmpr_fw::kErrorStub<Fn>;
    else
      return &Move<Step, vxlmpr_fw::CType<k2>, kClause == VXLOQC_OPT_TYPE_DATESUB, c1, c2>;
  }
}

}  // namespace vxlmpr_date_arith

// The description, entry points and typed lookup of the date arithmetic family vxlmpr_<name>:
// Desc over the operand types `types` (kSb4Sb8 or kSb8), computing as kPair says.
#define VXLMPR_DATE_ARITH_FAMILY_TABLE(name, Desc, kPair, types, entries)                        \
  namespace {                                                                                    \
  struct Desc {                                                                                  \
    VXLMPR_FAMILY_NAMES(name)                                                                    \
    static constexpr auto kAxes = std::tuple{                                                    \
        vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_##name##_ctx, vxlmpr_date_arith::types},          \
        vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_##name##_ctx, vxlmpr_date_arith::types},          \
        vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_##name##_ctx, std::array{VXLMPR_DTYPE_DSB16}},    \
        vxlmpr_fw::Axis{&Record::dtype4_vxlmpr_##name##_ctx, vxlmpr_date_arith::types},          \
        vxlmpr_fw::Axis{&Record::clause_vxlmpr_##name##_ctx, vxlmpr_date_arith::kClauses},       \
        vxlmpr_fw::Axis{&Record::const1_vxlmpr_##name##_ctx, vxlmpr_date_arith::kKinds},         \
        vxlmpr_fw::Axis{&Record::const2_vxlmpr_##name##_ctx, vxlmpr_date_arith::kKinds}};        \
    template <vxlmpr_dtype k1, vxlmpr_dtype k2, vxlmpr_dtype, vxlmpr_dtype k4, ub4 kClause,      \
              vxlmpr_opn_type kKind1, vxlmpr_opn_type kKind2>                                    \
    static constexpr Fn Kernel() {                                                               \
      return vxlmpr_date_arith::Kernel<Fn, vxlmpr_date_arith::Pair::kPair, k1, k2, k4, kClause,  \
                                       kKind1, kKind2>();                                        \
    }                                                                                            \
  };                                                                                             \
  }                                                                                              \
  VXLMPR_FAMILY_ENTRY_POINTS(name, Desc, entries)                                                \
  vxlmpr_##name##_fp vxlmpr_##name##_fp_get(                                                     \
      const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, vxlmpr_dtype dtype2, vxlmpr_dtype dtype3, \
      vxlmpr_dtype dtype4, ub4 clause, vxlmpr_opn_type c1, vxlmpr_opn_type c2) {                 \
    return vxlmpr_fw::Get<Desc>(pr_ctx, dtype1, dtype2, dtype3, dtype4, clause, c1, c2);         \
  }

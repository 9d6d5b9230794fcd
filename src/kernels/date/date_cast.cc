// The families vxlmpr_bexpr_cast_as_time_datetime (DATE or DATETIME operand) and
// vxlmpr_bexpr_cast_time_as_time (TIME operand): CAST AS TIME and AS DATETIME, one body over
// (conversion, nullable). The date context operand is decoded once per call; a NULL row of a
// nullable instance is converted from zero. A 4-byte result cannot hold a packed TIME or
// DATETIME: those entries refuse with ERROR.
#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernels/date/date_context.h"
#include "kernels/date/date_kernels.h"
#include "kernels/date/date_steps.h"
#include "types/date_arith.h"

namespace {

// kFails: the conversion gives the packed NULL value (all ones) when a DATETIME's rounding
// carries past the calendar. No TIME conversion fails, and all ones is a TIME's packed value
// (-00:00:00.000001), so a TIME result is never made NULL by its value.
template <class In, auto kConvert, bool kNullable, bool kFails>
ub1 Cast(vxlmqx_col_t *in, vxlmqx_col_t *context, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  const vxlmpr_date::Context c = vxlmpr_date::DecodeContext(context);
  const auto trunc = static_cast<boolean>(c.trunc_enabled ? 1 : 0);
  auto convert = [&](In v) {
    return static_cast<ub8>(vxlmpr_date::Step<kConvert>::Apply(v, c.cur_ts, c.dec, trunc));
  };
  vxlmpr_date::NullMarker nulls(out);
  const ub8 null_value = kNullable ? convert(In{0}) : 0;
  vxlmpr_date::FixedDateRows<In, ub8, kNullable>(in, out, nrows, null_value, [&](ub4 i, In v) {
    const ub8 r = convert(v);
    if (kFails && r == ~ub8{0}) nulls.Mark(i);
    return r;
  });
  return nulls.status();
}

template <class Fn, vxlmpr_dtype kOut, vxlmpr_dtype kIn, ub4 kClause, ub4 kNullable>
constexpr Fn CastKernel() {
  constexpr bool kToDatetime = kClause == VXLOQC_OPT_TYPE_CAST_AS_DATETIME;
  if constexpr (kOut != VXLMPR_DTYPE_SB8) {
    return vxlmpr_fw::kErrorStub<Fn>;
  } else if constexpr (kIn == VXLMPR_DTYPE_SB4) {
    constexpr auto conv = kClause == VXLOQC_OPT_TYPE_CAST_AS_TIME ? &vxlotp_cast_as_time_sb4
                                                                  : &vxlotp_cast_as_datetime_sb4;
    return &Cast<vxlodl_date_sb4, conv, kNullable != 0, kToDatetime>;
  } else {
    constexpr auto conv = kClause == VXLOQC_OPT_TYPE_CAST_AS_TIME ? &vxlotp_cast_as_time_sb8
                                                                  : &vxlotp_cast_as_datetime_sb8;
    return &Cast<vxlodl_date_sb8, conv, kNullable != 0, kToDatetime>;
  }
}

constexpr std::array kSb4Sb8{VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};
constexpr std::array<ub4, 2> kCastClauses{VXLOQC_OPT_TYPE_CAST_AS_TIME,
                                          VXLOQC_OPT_TYPE_CAST_AS_DATETIME};

struct CastAsTimeDatetimeFamily {
  VXLMPR_FAMILY_NAMES(bexpr_cast_as_time_datetime)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_bexpr_cast_as_time_datetime_ctx, kSb4Sb8},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_bexpr_cast_as_time_datetime_ctx, kSb4Sb8},
      vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_bexpr_cast_as_time_datetime_ctx,
                      std::array{VXLMPR_DTYPE_DSB16}},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bexpr_cast_as_time_datetime_ctx, kCastClauses},
      vxlmpr_fw::Axis{&Record::nullable1_vxlmpr_bexpr_cast_as_time_datetime_ctx,
                      vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kOut, vxlmpr_dtype kIn, vxlmpr_dtype, ub4 kClause, ub4 kNullable>
  static constexpr Fn Kernel() {
    return CastKernel<Fn, kOut, kIn, kClause, kNullable>();
  }
};

template <class Fn, vxlmpr_dtype kOut, ub4 kClause, ub4 kNullable>
constexpr Fn TimeCastKernel() {
  if constexpr (kOut != VXLMPR_DTYPE_SB8) {
    return vxlmpr_fw::kErrorStub<Fn>;
  } else {
    constexpr auto conv = kClause == VXLOQC_OPT_TYPE_CAST_AS_TIME ? &vxlotp_cast_time_as_time
                                                                  : &vxlotp_cast_time_to_datetime;
    return &Cast<vxlodl_time_sb8, conv, kNullable != 0,
                 kClause == VXLOQC_OPT_TYPE_CAST_AS_DATETIME>;
  }
}

struct CastTimeAsTimeFamily {
  VXLMPR_FAMILY_NAMES(bexpr_cast_time_as_time)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_bexpr_cast_time_as_time_ctx, kSb4Sb8},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_bexpr_cast_time_as_time_ctx,
                      std::array{VXLMPR_DTYPE_SB8}},
      vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_bexpr_cast_time_as_time_ctx,
                      std::array{VXLMPR_DTYPE_DSB16}},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bexpr_cast_time_as_time_ctx, kCastClauses},
      vxlmpr_fw::Axis{&Record::nullable1_vxlmpr_bexpr_cast_time_as_time_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kOut, vxlmpr_dtype, vxlmpr_dtype, ub4 kClause, ub4 kNullable>
  static constexpr Fn Kernel() {
    return TimeCastKernel<Fn, kOut, kClause, kNullable>();
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bexpr_cast_as_time_datetime, CastAsTimeDatetimeFamily, 16)
VXLMPR_FAMILY_ENTRY_POINTS(bexpr_cast_time_as_time, CastTimeAsTimeFamily, 8)

vxlmpr_bexpr_cast_as_time_datetime_fp vxlmpr_bexpr_cast_as_time_datetime_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, vxlmpr_dtype dtype2, vxlmpr_dtype dtype3,
    ub4 clause, ub4 nullable1) {
  return vxlmpr_fw::Get<CastAsTimeDatetimeFamily>(pr_ctx, dtype1, dtype2, dtype3, clause,
                                                  nullable1);
}
vxlmpr_bexpr_cast_time_as_time_fp vxlmpr_bexpr_cast_time_as_time_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                        vxlmpr_dtype dtype1,
                                                                        vxlmpr_dtype dtype2,
                                                                        vxlmpr_dtype dtype3,
                                                                        ub4 clause, ub4 nullable1) {
  return vxlmpr_fw::Get<CastTimeAsTimeFamily>(pr_ctx, dtype1, dtype2, dtype3, clause, nullable1);
}

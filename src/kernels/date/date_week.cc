// The family vxlmpr_bexpr_extract_week: WEEK and WEEKDAY of DATE or DATETIME values, one body
// over (week function, mode width, result width). The mode is read once per call, its low 32
// bits passed on; the result is the function's ub4, zero-extended into an 8-byte result.
#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernels/date/date_kernels.h"
#include "kernels/date/date_steps.h"
#include "types/date_arith.h"

namespace {

template <class In, auto kWeek, class Mode, class Out>
ub1 Week(vxlmqx_col_t *in, vxlmqx_col_t *mode_col, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  const ub4 mode = static_cast<ub4>(vxlmpr_mem::Load<Mode>(mode_col->data_vxlmqx_col));
  vxlmpr_date::FixedDateRows<In, Out, false>(in, out, nrows, Out{0}, [mode](ub4, In v) {
    return static_cast<Out>(vxlmpr_date::Step<kWeek>::Apply(v, mode));
  });
  return VXLMPR_DTYPE_RET_OK;
}

template <vxlmpr_dtype kDate, ub4 kClause>
constexpr auto WeekFunction() {
  if constexpr (kDate == VXLMPR_DTYPE_SB4)
    return kClause == VXLOQC_OPT_TYPE_EXWEEK ? &vxlotp_extract_week_sb4
                                             : &vxlotp_extract_weekday_sb4;
  else
    return kClause == VXLOQC_OPT_TYPE_EXWEEK ? &vxlotp_extract_week_sb8
                                             : &vxlotp_extract_weekday_sb8;
}

constexpr std::array kSb4Sb8{VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};

struct WeekFamily {
  VXLMPR_FAMILY_NAMES(bexpr_extract_week)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_bexpr_extract_week_ctx, kSb4Sb8},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_bexpr_extract_week_ctx, kSb4Sb8},
      vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_bexpr_extract_week_ctx, kSb4Sb8},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bexpr_extract_week_ctx,
                      std::array<ub4, 2>{VXLOQC_OPT_TYPE_EXWEEK, VXLOQC_OPT_TYPE_EXWEEKDAY}}};
  template <vxlmpr_dtype kDate, vxlmpr_dtype kMode, vxlmpr_dtype kOut, ub4 kClause>
  static constexpr Fn Kernel() {
    return &Week<vxlmpr_fw::CType<kDate>, WeekFunction<kDate, kClause>(),
                 vxlmpr_date::Stored<vxlmpr_fw::CType<kMode>>,
                 vxlmpr_date::Stored<vxlmpr_fw::CType<kOut>>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bexpr_extract_week, WeekFamily, 16)

vxlmpr_bexpr_extract_week_fp vxlmpr_bexpr_extract_week_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype dtype1,
                                                              vxlmpr_dtype dtype2,
                                                              vxlmpr_dtype dtype3, ub4 clause) {
  return vxlmpr_fw::Get<WeekFamily>(pr_ctx, dtype1, dtype2, dtype3, clause);
}

// The extraction families vxlmpr_bexpr_extract_nt (DATE), vxlmpr_bexpr_extract (DATETIME) and
// vxlmpr_bexpr_time_extract (TIME): one body over (getter, result width, nullable). The result
// is the getter's value converted as an integer assignment converts it; an unsigned and a
// signed result type of one width share their instance.
#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernels/date/date_kernels.h"
#include "kernels/date/date_steps.h"
#include "types/date_arith.h"
#include "types/packed_dates.h"

namespace {

using vxlmpr_date::Stored;

constexpr std::array kResultTypes{VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                  VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                  VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};

// The getters of each input kind by operation; nullptr where the kind has none.
struct DateGetters {
  using In = vxlodl_date_sb4;
  static constexpr auto kYear = &vxlotp_date_nt_getyear;
  static constexpr auto kMonth = &vxlotp_date_nt_getmonth;
  static constexpr auto kDay = &vxlotp_date_nt_getday;
  static constexpr auto kHour = &vxlotp_date_nt_gethour;
  static constexpr auto kMinute = &vxlotp_date_nt_getmin;
  static constexpr auto kSecond = &vxlotp_date_nt_getsec;
  static constexpr auto kMicro = &vxlotp_date_nt_getusec;
  static constexpr auto kDate = &vxlotp_date_nt_getdate;
  static constexpr auto kDays = &vxlotp_date_to_days;
};
struct DatetimeGetters {
  using In = vxlodl_date_sb8;
  static constexpr auto kYear = &vxlotp_date_getyear;
  static constexpr auto kMonth = &vxlotp_date_getmonth;
  static constexpr auto kDay = &vxlotp_date_getday;
  static constexpr auto kHour = &vxlotp_date_gethour;
  static constexpr auto kMinute = &vxlotp_date_getmin;
  static constexpr auto kSecond = &vxlotp_date_getsec;
  static constexpr auto kMicro = &vxlotp_date_getusec;
  static constexpr auto kDate = &vxlotp_date_getdate;
  static constexpr auto kDays = &vxlotp_datetime_to_days;
};
// The year, month and day of a TIME are those of the date it falls on when added to the date
// of cur_ts, as the host reads a TIME where a date is asked for (YEAR of 25:00:00 is the year
// of the day after cur_ts).
template <auto kField>
auto TimeDateField(const vxlodl_time_sb8 *time, ub8 cur_ts) {
  const vxlodl_date_sb4 date = vxlotp_time_getdate(time, cur_ts);
  return kField(&date);
}
struct TimeGetters {
  using In = vxlodl_time_sb8;
  static constexpr auto kYear = &TimeDateField<&vxlotp_date_nt_getyear>;
  static constexpr auto kMonth = &TimeDateField<&vxlotp_date_nt_getmonth>;
  static constexpr auto kDay = &TimeDateField<&vxlotp_date_nt_getday>;
  static constexpr auto kHour = &vxlotp_time_gethour;
  static constexpr auto kMinute = &vxlotp_time_getmin;
  static constexpr auto kSecond = &vxlotp_time_getsec;
  static constexpr auto kMicro = &vxlotp_time_getusec;
  static constexpr auto kDate = &vxlotp_time_getdate;
  static constexpr auto kDays = &vxlotp_time_to_days;
};

template <class G, ub4 kClause>
constexpr auto GetterOf() {
  if constexpr (kClause == VXLOQC_OPT_TYPE_EXYR)
    return G::kYear;
  else if constexpr (kClause == VXLOQC_OPT_TYPE_EXMO)
    return G::kMonth;
  else if constexpr (kClause == VXLOQC_OPT_TYPE_EXDY)
    return G::kDay;
  else if constexpr (kClause == VXLOQC_OPT_TYPE_EXHR)
    return G::kHour;
  else if constexpr (kClause == VXLOQC_OPT_TYPE_EXMIN)
    return G::kMinute;
  else if constexpr (kClause == VXLOQC_OPT_TYPE_EXSEC)
    return G::kSecond;
  else if constexpr (kClause == VXLOQC_OPT_TYPE_EXUSEC)
    return G::kMicro;
  else if constexpr (kClause == VXLOQC_OPT_TYPE_EXDATE)
    return G::kDate;
  else
    return G::kDays;
}

// Row i of out = kGet(input row i) as an Out. A TIME's date getters read cur_ts from the first
// 8 bytes of in2 (once per call); the others never read in2. kNullable: NULL rows store 0.
template <class In, auto kGet, class Out, bool kNullable>
ub1 Extract(vxlmqx_col_t *in, vxlmqx_col_t *in2, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  using Get = vxlmpr_date::Step<kGet>;
  if constexpr (vxlmpr_date::kTakesCurTs<kGet, In>) {
    if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
    const ub8 cur_ts = vxlmpr_mem::Load<ub8>(in2->data_vxlmqx_col);
    vxlmpr_date::FixedDateRows<In, Out, kNullable>(
        in, out, nrows, Out{0}, [&](ub4, In v) { return static_cast<Out>(Get::Apply(v, cur_ts)); });
  } else {
    vxlmpr_date::FixedDateRows<In, Out, kNullable>(
        in, out, nrows, Out{0}, [](ub4, In v) { return static_cast<Out>(Get::Apply(v)); });
  }
  return VXLMPR_DTYPE_RET_OK;
}

template <class G, vxlmpr_dtype kType, ub4 kClause, bool kNullable>
constexpr auto ExtractKernel() {
  return &Extract<typename G::In, GetterOf<G, kClause>(), Stored<vxlmpr_fw::CType<kType>>,
                  kNullable>;
}

struct ExtractNtFamily {
  VXLMPR_FAMILY_NAMES(bexpr_extract_nt)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_bexpr_extract_nt_ctx, kResultTypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_bexpr_extract_nt_ctx,
                                 std::array<ub4, 9>{VXLOQC_OPT_TYPE_EXYR, VXLOQC_OPT_TYPE_EXMO,
                                                    VXLOQC_OPT_TYPE_EXDY, VXLOQC_OPT_TYPE_EXHR,
                                                    VXLOQC_OPT_TYPE_EXMIN, VXLOQC_OPT_TYPE_EXSEC,
                                                    VXLOQC_OPT_TYPE_EXUSEC, VXLOQC_OPT_TYPE_EXDATE,
                                                    VXLOQC_OPT_TYPE_TO_DAYS}}};
  template <vxlmpr_dtype kType, ub4 kClause>
  static constexpr Fn Kernel() {
    return ExtractKernel<DateGetters, kType, kClause, false>();
  }
};

struct ExtractFamily {
  VXLMPR_FAMILY_NAMES(bexpr_extract)
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_bexpr_extract_ctx, kResultTypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_bexpr_extract_ctx,
                                 std::get<1>(ExtractNtFamily::kAxes).values}};
  template <vxlmpr_dtype kType, ub4 kClause>
  static constexpr Fn Kernel() {
    return ExtractKernel<DatetimeGetters, kType, kClause, false>();
  }
};

struct TimeExtractFamily {
  VXLMPR_FAMILY_NAMES(bexpr_time_extract)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype_vxlmpr_bexpr_time_extract_ctx, kResultTypes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_bexpr_time_extract_ctx, std::array{VXLMPR_DTYPE_UB8}},
      vxlmpr_fw::Axis{
          &Record::clause_vxlmpr_bexpr_time_extract_ctx,
          std::array<ub4, 9>{VXLOQC_OPT_TYPE_EXDATE, VXLOQC_OPT_TYPE_EXHR, VXLOQC_OPT_TYPE_EXMIN,
                             VXLOQC_OPT_TYPE_EXSEC, VXLOQC_OPT_TYPE_EXUSEC, VXLOQC_OPT_TYPE_TO_DAYS,
                             VXLOQC_OPT_TYPE_EXYR, VXLOQC_OPT_TYPE_EXMO, VXLOQC_OPT_TYPE_EXDY}},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_bexpr_time_extract_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, vxlmpr_dtype, ub4 kClause, ub4 kNullable>
  static constexpr Fn Kernel() {
    return ExtractKernel<TimeGetters, kType, kClause, kNullable != 0>();
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bexpr_extract_nt, ExtractNtFamily, 72)
VXLMPR_FAMILY_ENTRY_POINTS(bexpr_extract, ExtractFamily, 72)
VXLMPR_FAMILY_ENTRY_POINTS(bexpr_time_extract, TimeExtractFamily, 144)

vxlmpr_bexpr_extract_nt_fp vxlmpr_bexpr_extract_nt_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxlmpr_dtype dtype, ub4 clause) {
  return vxlmpr_fw::Get<ExtractNtFamily>(pr_ctx, dtype, clause);
}
vxlmpr_bexpr_extract_fp vxlmpr_bexpr_extract_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                    ub4 clause) {
  return vxlmpr_fw::Get<ExtractFamily>(pr_ctx, dtype, clause);
}
vxlmpr_bexpr_time_extract_fp vxlmpr_bexpr_time_extract_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              vxlmpr_dtype dtype,
                                                              vxlmpr_dtype dtype2, ub4 clause,
                                                              ub4 nullable) {
  return vxlmpr_fw::Get<TimeExtractFamily>(pr_ctx, dtype, dtype2, clause, nullable);
}

// The families vxlmpr_vlen_cast_to_datetime (CAST of a string AS TIME or AS DATETIME) and
// vxlmpr_vlen_cast_to_date (AS DATE): one body over (parse, length type, result width), walking
// the strings with the shared variable-length row reader. An all-ones length is a NULL row in
// every instance, so the nullable axis picks the same code; a TIME or DATETIME into a 4-byte
// result refuses with ERROR. Only the truncation flag of the date context operand is read. A
// DATE or DATETIME text that does not convert gives -1, which no such value packs to; a TIME
// text's failure comes apart from its value (-00:00:00.000001 packs to -1).
#include <tuple>
#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernels/date/date_context.h"
#include "kernels/date/date_kernels.h"
#include "kernels/date/date_steps.h"
#include "types/date_format.h"

namespace {

// A TIME text: its failure is a flag, since every packed TIME, -1 among them, is a value.
struct TimeText {
  static vxlmpr_date::Parsed Apply(const CHARSET_INFO *cs, const ub1 *bytes, ub8 len,
                                   boolean trunc) {
    vxlodl_time_sb8 t = 0;
    const bool failed = vxlotp_parse_str_to_time(cs, reinterpret_cast<const char *>(bytes),
                                                 static_cast<size_t>(len), trunc, &t);
    return {static_cast<ub8>(t), failed};
  }
};

template <class L, class Out, class Parse, bool kReadsTrunc>
ub1 ParseStrings(vxlmqx_col_t *in, vxlmqx_col_t *context, vxlmqx_col_t *, vxlmqx_col_t *out,
                 ub4 nrows) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  if constexpr (kReadsTrunc) {
    const auto trunc =
        static_cast<boolean>(vxlmpr_date::DecodeContext(context).trunc_enabled ? 1 : 0);
    return vxlmpr_date::StringDateRows<L, Out>(
        in, out, nrows, [trunc](const CHARSET_INFO *cs, const ub1 *p, ub8 n) {
          return Parse::Apply(cs, p, n, trunc);
        });
  } else {
    return vxlmpr_date::StringDateRows<L, Out>(
        in, out, nrows,
        [](const CHARSET_INFO *cs, const ub1 *p, ub8 n) { return Parse::Apply(cs, p, n); });
  }
}

using vxlmpr_date::kLengthTypes;

struct StringToDatetimeFamily {
  VXLMPR_FAMILY_NAMES(vlen_cast_to_datetime)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_vlen_cast_to_datetime_ctx, kLengthTypes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_vlen_cast_to_datetime_ctx,
                      std::array{VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8}},
      vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_vlen_cast_to_datetime_ctx,
                      std::array{VXLMPR_DTYPE_DSB16}},
      vxlmpr_fw::Axis{
          &Record::clause_vxlmpr_vlen_cast_to_datetime_ctx,
          std::array<ub4, 2>{VXLOQC_OPT_TYPE_CAST_AS_TIME, VXLOQC_OPT_TYPE_CAST_AS_DATETIME}},
      vxlmpr_fw::Axis{&Record::nullable1_vxlmpr_vlen_cast_to_datetime_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kLength, vxlmpr_dtype kOut, vxlmpr_dtype, ub4 kClause, ub4>
  static constexpr Fn Kernel() {
    if constexpr (kOut != VXLMPR_DTYPE_SB8) {
      return vxlmpr_fw::kErrorStub<Fn>;
    } else {
      using Parse = std::conditional_t<kClause == VXLOQC_OPT_TYPE_CAST_AS_TIME, TimeText,
                                       vxlmpr_date::ParseStep<&vxlotp_cast_str_to_datetime>>;
      return &ParseStrings<vxlmpr_fw::LengthType<kLength>, ub8, Parse, true>;
    }
  }
};

struct StringToDateFamily {
  VXLMPR_FAMILY_NAMES(vlen_cast_to_date)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_vlen_cast_to_date_ctx, kLengthTypes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_vlen_cast_to_date_ctx, std::array{VXLMPR_DTYPE_SB4}},
      vxlmpr_fw::Axis{&Record::nullable1_vxlmpr_vlen_cast_to_date_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kLength, vxlmpr_dtype, ub4>
  static constexpr Fn Kernel() {
    return &ParseStrings<vxlmpr_fw::LengthType<kLength>, ub4,
                         vxlmpr_date::ParseStep<&vxlotp_cast_str_to_date>, false>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(vlen_cast_to_datetime, StringToDatetimeFamily, 32)
VXLMPR_FAMILY_ENTRY_POINTS(vlen_cast_to_date, StringToDateFamily, 8)

vxlmpr_vlen_cast_to_datetime_fp vxlmpr_vlen_cast_to_datetime_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                    vxlmpr_dtype dtype1,
                                                                    vxlmpr_dtype dtype2,
                                                                    vxlmpr_dtype dtype3, ub4 clause,
                                                                    ub4 nullable1) {
  return vxlmpr_fw::Get<StringToDatetimeFamily>(pr_ctx, dtype1, dtype2, dtype3, clause, nullable1);
}
vxlmpr_vlen_cast_to_date_fp vxlmpr_vlen_cast_to_date_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype1,
                                                            vxlmpr_dtype dtype2, ub4 nullable1) {
  return vxlmpr_fw::Get<StringToDateFamily>(pr_ctx, dtype1, dtype2, nullable1);
}

// The family vxlmpr_bexpr_str_to_datetime (STR_TO_DATE): one body over (string length type,
// result width), walking the strings with the date kernels' string walk. Which value is parsed
// comes from the result's date header; a header that is not a date of the result's width
// (DATE for 4 bytes, DATETIME or TIME for 8) is refused with ERROR and nothing written, since
// the packed value would not fit or mean another thing. The format is a one-row constant: its
// whole 32-bit length is read at every length width, and a NULL format (its own NULL flag)
// makes every row NULL. An all-ones string length is NULL in every instance, so the nullable
// axis picks the same code.
#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernels/date/date_kernels.h"
#include "kernels/date/date_steps.h"
#include "types/date_format.h"

namespace {

// The date type the result's first header gives, when it is a date header of a value Out
// holds; VXLOTP_DATE_INVALID otherwise.
template <class Out>
vxlotp_date_type ResultDateType(const vxlmqx_col_t *out) {
  const auto *h = vxlmpr_date::FirstHeader<vxlotp_eh_date>(out, VXLOTP_ETYPE_DATE);
  if (h == nullptr) return VXLOTP_DATE_INVALID;
  const vxlotp_date_type t = h->type_vxlotp_eh_date;
  if constexpr (sizeof(Out) == 4)
    return t == VXLOTP_DATE ? t : VXLOTP_DATE_INVALID;
  else
    return t == VXLOTP_DATE_TIME || t == VXLOTP_TIME ? t : VXLOTP_DATE_INVALID;
}

template <class L, class Out>
ub1 ParseByFormat(vxlmqx_col_t *in, vxlmqx_col_t *format, vxlmqx_col_t *, vxlmqx_col_t *out,
                  ub4 nrows) {
  const vxlotp_date_type type = ResultDateType<Out>(out);
  if (type == VXLOTP_DATE_INVALID || format == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  const vxlmpr_loop::VarlenConstantRows<> fmt(format);
  const vxlmpr_loop::VarlenRow f = fmt.Next(0);
  const auto *fbytes = reinterpret_cast<const char *>(f.bytes);
  return vxlmpr_date::StringDateRows<L, Out>(
      in, out, nrows, [&](const CHARSET_INFO *cs, const ub1 *p, ub8 n) -> sb8 {
        if (f.null) return -1;
        return vxlotp_str_to_datetime(cs, reinterpret_cast<const char *>(p), static_cast<ub4>(n),
                                      format->charset_vxlmqx_col, fbytes,
                                      static_cast<size_t>(f.len), type);
      });
}

using vxlmpr_date::kLengthTypes;

struct StrToDatetimeFamily {
  VXLMPR_FAMILY_NAMES(bexpr_str_to_datetime)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_bexpr_str_to_datetime_ctx,
                      std::array{VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8}},
      vxlmpr_fw::Axis{&Record::latype1_vxlmpr_bexpr_str_to_datetime_ctx, kLengthTypes},
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_bexpr_str_to_datetime_ctx, kLengthTypes},
      vxlmpr_fw::Axis{&Record::has_nulls1_vxlmpr_bexpr_str_to_datetime_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kOut, vxlmpr_dtype kLength, vxlmpr_dtype, ub4>
  static constexpr Fn Kernel() {
    return &ParseByFormat<vxlmpr_fw::LengthType<kLength>,
                          vxlmpr_date::Stored<vxlmpr_fw::CType<kOut>>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bexpr_str_to_datetime, StrToDatetimeFamily, 64)

vxlmpr_bexpr_str_to_datetime_fp vxlmpr_bexpr_str_to_datetime_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                    vxlmpr_dtype dtype3,
                                                                    vxlmpr_dtype latype1,
                                                                    vxlmpr_dtype latype2,
                                                                    ub4 has_nulls1) {
  return vxlmpr_fw::Get<StrToDatetimeFamily>(pr_ctx, dtype3, latype1, latype2, has_nulls1);
}

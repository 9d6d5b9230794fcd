// The family vxlmpr_bexpr_date_format (DATE_FORMAT and TIME_FORMAT): one row loop over (value
// width and its formatting function, result length type, format reader), the clause and the
// value's shape (column or constant) passed to it by thin entries.
// The date library renders each row into the result at its cursor, given the room left, in the
// result's character set (reading the format in the format column's); the loop turns its
// answers into lengths, NULL rows and the call's status.
//
// Folding: a constant format is read with its whole 32-bit length at every length width, so
// the four format widths of a constant share one instance; the has-NULLs axes pick no code,
// since NULL bits are read only where a column has them (has_nulls_vxlmqx_col) and a constant
// is NULL by its own column (its flag and row 0's bit): a DATE constant the plan flags as
// nullable but that is not NULL is formatted, a NULL one gives NULL rows without reading
// anything else. A format column's all-ones length is NULL in every instance (the shared
// string walk never takes it for a length).
//
// Per call: the value's first header must be a DATE header and the result's a VAR header with
// a length array, else ERROR with nothing written; the result's character set is looked up (also
// for 0 rows) and an unknown one gives ERROR with every length 0. Per row: a NULL value or
// format, an empty format, a failing specifier or an empty text give a NULL row; into a result
// whose has_nulls_vxlmqx_col is FALSE such a row is stored as the empty string and the call
// returns ERROR, the rows after it formatted as usual (the shared variable-length result rule,
// kernel_framework/varlen_rows.h). A text longer
// than the longest the result holds (its max_width_vxlotp_eh_var, below the all-ones length of
// its length type) or than the data area's rest stops the call with OUT_OF_RANGE, and characters of
// a name that the result's character set cannot hold stop it with ERROR; both set every length to 0
// and leave the text written so far. The room given to the renderer is capped one byte past that
// longest text, so no write passes the data area (len_data_vxlmqx_col).
#include <algorithm>
#include <tuple>

#include "kernel_framework/kernel_family.h"
#include "kernels/date/date_context.h"
#include "kernels/date/date_kernels.h"
#include "kernels/date/date_steps.h"
#include "types/date_format.h"
#include "types/string_bridge.h"

namespace {

using vxlmpr_loop::VarlenResult;
using vxlmpr_loop::VarlenRow;

// The values: a column, NULL by their bit where it has NULL bits, or a one-row constant, NULL
// when its column says so (a flag without a NULL vector counts as NULL: no bit clears it) and
// read at row 0 for every row.
template <class V>
class ValueRows {
 public:
  ValueRows(const vxlmqx_col_t *c, bool constant)
      : data_(c->data_vxlmqx_col),
        nulls_(!constant && c->has_nulls_vxlmqx_col ? c->nullbitvec_vxlmqx_col : nullptr),
        start_(c->nullbitvec_startidx_vxlmqx_col),
        stride_(constant ? 0 : sizeof(V)),
        all_null_(constant && c->has_nulls_vxlmqx_col != 0 &&
                  (c->nullbitvec_vxlmqx_col == nullptr ||
                   vxlmqxra2_bv_bittest(c->nullbitvec_vxlmqx_col, start_) != 0)) {}
  bool AllNull() const { return all_null_; }
  bool Null(ub4 i) const {
    return nulls_ != nullptr && vxlmqxra2_bv_bittest(nulls_, ub8{start_} + i) != 0;
  }
  V Value(ub4 i) const { return vxlmpr_mem::Load<V>(data_ + static_cast<size_t>(i) * stride_); }

 private:
  const ub1 *data_;
  const ub1 *nulls_;
  ub4 start_;
  size_t stride_;
  bool all_null_;
};

template <class Formats>
bool AllNull(const Formats &f) {
  if constexpr (requires { f.null(); })
    return f.null();
  else
    return false;
}

template <class LOut>
ub1 ZeroLengths(vxlmqx_col_t *out, ub4 nrows, ub1 status) {
  if (nrows != 0) memset(out->la_vxlmqx_col, 0, static_cast<size_t>(nrows) * sizeof(LOut));
  return status;
}

// The row loop: one instance per value width, result length type and format reader; the
// clause and the value's shape are arguments (the entries below pass them).
template <class V, auto kFormat, class LOut, class Formats>
[[gnu::noinline]] ub1 FormatRows(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *in3,
                                 vxlmqx_col_t *out, ub4 nrows, bool time, bool constant_value) {
  const auto *date_eh = vxlmpr_date::FirstHeader<vxlotp_eh_date>(in1, VXLOTP_ETYPE_DATE);
  const auto *var_eh = vxlmpr_date::FirstHeader<vxlotp_eh_var>(out, VXLOTP_ETYPE_VAR);
  if (date_eh == nullptr || var_eh == nullptr || out->la_vxlmqx_col == nullptr || in2 == nullptr)
    return VXLMPR_DTYPE_RET_ERROR;
  const CHARSET_INFO *cs_out = vxlostr_get_charset_by_id(var_eh->charset_id_vxlotp_eh_var);
  if (cs_out == nullptr) return ZeroLengths<LOut>(out, nrows, VXLMPR_DTYPE_RET_ERROR);
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  if (in1->data_vxlmqx_col == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  const ValueRows<V> values(in1, constant_value);
  Formats formats(in2);
  VarlenResult<LOut> w(out);
  if (values.AllNull() || AllNull(formats)) {
    for (ub4 i = 0; i < nrows; ++i) w.Null(i);
    return w.Status();
  }
  if (in3 == nullptr || in3->data_vxlmqx_col == nullptr ||
      (!requires { formats.null(); } && in2->la_vxlmqx_col == nullptr))
    return VXLMPR_DTYPE_RET_ERROR;
  const ub8 cur_ts = vxlmpr_date::DecodeContext(in3).cur_ts;
  const vxlotp_date_type type = date_eh->type_vxlotp_eh_date;
  const ub8 longest = std::min<ub8>(var_eh->max_width_vxlotp_eh_var,
                                    static_cast<ub8>(vxlmpr_ops::kNullLength<LOut>) - 1);
  for (ub4 i = 0; i < nrows; ++i) {
    const VarlenRow f = formats.Next(i);
    // An empty format is a NULL row: no text, not even a negative TIME's sign.
    if (values.Null(i) || f.null || f.len == 0) {
      w.Null(i);
      continue;
    }
    const V v = values.Value(i);
    uint errors = 0;
    const sb4 n =
        kFormat(reinterpret_cast<char *>(w.Cursor()),
                static_cast<size_t>(std::min<ub8>(w.Room(), longest + 1)), &errors, cs_out,
                in2->charset_vxlmqx_col, &v, reinterpret_cast<const char *>(f.bytes),
                static_cast<size_t>(f.len), type, time ? 1 : 0, cur_ts);
    if (n == VXL_DATE_FMT_TOO_LONG_LEN || (n > 0 && static_cast<ub8>(n) > longest))
      return ZeroLengths<LOut>(out, nrows, VXLMPR_DTYPE_RET_OUT_OF_RANGE);
    if (n <= 0) {
      w.Null(i);
      continue;
    }
    if (errors != 0) return ZeroLengths<LOut>(out, nrows, VXLMPR_DTYPE_RET_ERROR);
    w.Value(i, static_cast<ub8>(n));
  }
  return w.Status();
}

template <class V, auto kFormat, class LOut, class Formats, bool kTime, bool kConstValue>
ub1 FormatEntry(vxlmqx_col_t *in1, vxlmqx_col_t *in2, vxlmqx_col_t *in3, vxlmqx_col_t *out,
                ub4 nrows) {
  return FormatRows<V, kFormat, LOut, Formats>(in1, in2, in3, out, nrows, kTime, kConstValue);
}

using vxlmpr_date::kLengthTypes;

struct DateFormatFamily {
  VXLMPR_FAMILY_NAMES(bexpr_date_format)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_bexpr_date_format_ctx,
                      std::array{VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8}},
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_bexpr_date_format_ctx, kLengthTypes},
      vxlmpr_fw::Axis{&Record::dtype3_vxlmpr_bexpr_date_format_ctx, std::array{VXLMPR_DTYPE_DSB16}},
      vxlmpr_fw::Axis{&Record::latype_out_vxlmpr_bexpr_date_format_ctx, kLengthTypes},
      vxlmpr_fw::Axis{&Record::clause_vxlmpr_bexpr_date_format_ctx,
                      std::array<ub4, 2>{VXLOQC_OPT_TYPE_DATE_FMT, VXLOQC_OPT_TYPE_TIME_FMT}},
      vxlmpr_fw::Axis{&Record::is_left_const_vxlmpr_bexpr_date_format_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::is_right_const_vxlmpr_bexpr_date_format_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::has_nulls1_vxlmpr_bexpr_date_format_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::has_nulls2_vxlmpr_bexpr_date_format_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kValue, vxlmpr_dtype kFormatLength, vxlmpr_dtype, vxlmpr_dtype kOutLength,
            ub4 kClause, ub4 kLeftConst, ub4 kRightConst, ub4, ub4>
  static constexpr Fn Kernel() {
    using V = vxlmpr_fw::CType<kValue>;
    using Formats = vxlmpr_loop::VarlenRows<vxlmpr_fw::LengthType<kFormatLength>, kRightConst != 0>;
    constexpr auto render = [] {
      if constexpr (kValue == VXLMPR_DTYPE_SB4)
        return &vxlotp_date_fmt_sb4;
      else
        return &vxlotp_date_fmt_sb8;
    }();
    return &FormatEntry<V, render, vxlmpr_fw::LengthType<kOutLength>, Formats,
                        kClause == VXLOQC_OPT_TYPE_TIME_FMT, kLeftConst != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(bexpr_date_format, DateFormatFamily, 1024)

vxlmpr_bexpr_date_format_fp vxlmpr_bexpr_date_format_fp_get(
    const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype1, vxlmpr_dtype latype2, vxlmpr_dtype dtype3,
    vxlmpr_dtype latype_out, ub4 clause, ub4 is_left_const, ub4 is_right_const, ub4 has_nulls1,
    ub4 has_nulls2) {
  return vxlmpr_fw::Get<DateFormatFamily>(pr_ctx, dtype1, latype2, dtype3, latype_out, clause,
                                          is_left_const, is_right_const, has_nulls1, has_nulls2);
}

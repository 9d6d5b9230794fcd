// The bodies and descriptions of the one-string function families (kernels/string/string_unary.h).
// One body per behaviour: a number as text (column, constant), a conversion between character
// sets per layout, a count into a fixed-width result, a string column into a string result by
// a per-row step (LOWER/UPPER, TRIM), a string column into a floating-point result. The widths
// only pick readers and writers; signed and unsigned results of one width, the has_nulls axis
// of a column read by its lengths, and constants of every width share instances.
#pragma once

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"
#include "kernel_framework/varlen_rows.h"
#include "kernels/string/string_function_steps.h"
#include "kernels/string/string_functions_body.h"
#include "kernels/string/string_unary.h"
#include "types/decimal.h"
#include "types/encoding.h"
#include "types/string_bridge.h"

namespace vxlmpr_str1 {

using vxlmpr_loop::VarlenRow;
using Fn = vxlmpr_cast_as_varchar_fp;
static_assert(std::is_same_v<Fn, vxlmpr_strfn::Fn>);

template <vxlmpr_dtype kL>
using Len = vxlmpr_fw::LengthType<kL>;
template <vxlmpr_dtype kL>
using ColumnRows = vxlmpr_loop::VarlenColumnRows<Len<kL>>;

// Whether row i's backward NULL bit is set.
inline bool NullBit(const vxlmqx_col_t *col, ub4 i) {
  return vxlmpr_loop::LoadNullBits(col->nullbitvec_vxlmqx_col,
                                   ub8{col->nullbitvec_startidx_vxlmqx_col} + i, 1) != 0;
}

// ---- CAST AS CHAR ----

// The largest text (a DSB32 of 72 digits with point and sign) and one byte more.
inline constexpr size_t kTextRoom = 75;

// How values of T read under a column's first header: as an integer, or as a decimal with
// `digits` fraction digits, or with `zeros` trailing zeros (a positive exponent: 12 under
// exponent 2 is 1200); none when T has no text there (a decimal header's exponent below -64
// included: the text routines serve 0 to 64 fraction digits).
struct TextForm {
  bool ok;
  bool decimal;
  ub4 digits;
  ub4 zeros;
};

template <class T>
TextForm FormOf(const vxlmqx_col_t *col) {
  const vxlotp_eh *eh = vxlotp_ehs_top(col->encstack_vxlmqx_col);
  if (eh == nullptr) return {false, false, 0, 0};
  if (eh->type_vxlotp_eh == VXLOTP_ETYPE_DSB) {
    const sb4 e = reinterpret_cast<const vxlotp_eh_dsb *>(eh)->exp_vxlotp_eh_dsb;
    if (e < -64) return {false, true, 0, 0};
    return e > 0 ? TextForm{true, true, 0, static_cast<ub4>(e)}
                 : TextForm{true, true, static_cast<ub4>(-e), 0};
  }
  return {std::is_integral_v<T> && eh->type_vxlotp_eh == VXLOTP_ETYPE_INTEGER, false, 0, 0};
}

// The integer text of len characters in buf followed by `zeros` zeros (none after a lone 0);
// its new length, or -1 when it would pass the largest text a row may take.
inline sb4 AppendZeros(char *buf, sb4 len, ub4 zeros) {
  if (len < 0 || zeros == 0 || (len == 1 && buf[0] == '0')) return len;
  if (static_cast<size_t>(len) + zeros > kTextRoom - 1) return -1;
  memset(buf + len, '0', zeros);
  return len + static_cast<sb4>(zeros);
}

// The text of the T at p into buf (kTextRoom bytes); its length, or -1 when it has none.
template <class T>
sb4 NumberText(const ub1 *p, const TextForm &f, char *buf) {
  const T v = vxlmpr_mem::Load<T>(p);
  if constexpr (std::is_integral_v<T>) {
    using Wide = std::conditional_t<std::is_signed_v<T>, sb8, ub8>;
    const Wide x = static_cast<Wide>(v);
    if (!f.decimal) return static_cast<sb4>(std::to_chars(buf, buf + kTextRoom, x).ptr - buf);
    return AppendZeros(buf, vxlotp_dsb_to_str(static_cast<sb8>(x), buf, f.digits, kTextRoom),
                       f.zeros);
  } else {
    return AppendZeros(
        buf,
        vxlotp_dsb32_to_str(v.dsb4, buf, f.digits, sizeof(T) / sizeof(v.dsb4[0]) - 1, kTextRoom),
        f.zeros);
  }
}

// The text cut to its first n characters (bytes: the text is ASCII) when n is not 0 and at most
// its length. n is read as 64 unsigned bits whatever its type: a negative SB8 is 2^63 or more
// and, like any n above the text's length, leaves it whole.
inline VarlenRow CutText(const char *buf, sb4 len, ub8 n) {
  const ub8 l = static_cast<ub8>(len);
  return {reinterpret_cast<const ub1 *>(buf), n != 0 && n <= l ? n : l, false};
}

// The result's character set, from its variable-length first header; NULL without one or for a
// set that is not loaded (the text then stays ASCII bytes).
inline const CHARSET_INFO *ResultCharset(const vxlmqx_col_t *out) {
  const vxlotp_eh *h = vxlotp_ehs_top(out->encstack_vxlmqx_col);
  if (h == nullptr || h->type_vxlotp_eh != VXLOTP_ETYPE_VAR) return nullptr;
  return vxlostr_get_ready_charset_by_id(
      reinterpret_cast<const vxlotp_eh_var *>(h)->charset_id_vxlotp_eh_var);
}

// The text cut to n characters and written in the result's set cs: its ASCII characters are
// two bytes each in UCS-2 and UTF-16 and four in UTF-32. buf holds kWideTextRoom bytes, the
// text at its start.
inline constexpr size_t kWideTextRoom = 4 * kTextRoom;
inline VarlenRow ResultText(char *buf, sb4 len, ub8 n, const CHARSET_INFO *cs) {
  VarlenRow r = CutText(buf, len, n);
  if (!vxlostr_ascii_is_bytes(cs)) r.len = vxlostr_widen_ascii(cs, buf, static_cast<size_t>(r.len));
  return r;
}

inline bool ReadCut(const vxlmqx_col_t *nval, ub8 *n) {
  if (nval == nullptr || nval->data_vxlmqx_col == nullptr) return false;
  *n = vxlmpr_mem::Load<ub8>(nval->data_vxlmqx_col);
  return true;
}

template <class T, class L3, bool kNulls>
ub1 CastColumnBody(vxlmqx_col_t *in, vxlmqx_col_t *nval, vxlmqx_col_t *, vxlmqx_col_t *out,
                   ub4 nrows) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  ub8 n = 0;
  // A tile of a chunk whose header says it has no NULLs carries no NULL bits.
  const bool nulls = kNulls && in->has_nulls_vxlmqx_col != 0;
  if (!ReadCut(nval, &n) || (nulls && in->nullbitvec_vxlmqx_col == nullptr))
    return VXLMPR_DTYPE_RET_ERROR;
  const TextForm f = FormOf<T>(in);
  const CHARSET_INFO *cs = ResultCharset(out);
  vxlmpr_loop::VarlenResult<L3> w(out);
  char buf[kWideTextRoom];
  for (ub4 i = 0; i < nrows; ++i) {
    if (nulls && NullBit(in, i)) {
      w.Null(i);
      continue;
    }
    const sb4 len = f.ok ? NumberText<T>(in->data_vxlmqx_col + size_t{i} * sizeof(T), f, buf) : -1;
    if (len < 0) return VXLMPR_DTYPE_RET_ERROR;
    w.Copy(i, ResultText(buf, len, n, cs));
  }
  return w.Status();
}

template <class T, class L3>
ub1 CastConstantBody(vxlmqx_col_t *in, vxlmqx_col_t *nval, vxlmqx_col_t *, vxlmqx_col_t *out,
                     ub4 nrows) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  ub8 n = 0;
  const TextForm f = FormOf<T>(in);
  char buf[kWideTextRoom];
  const sb4 len = f.ok ? NumberText<T>(in->data_vxlmqx_col, f, buf) : -1;
  if (len < 0 || !ReadCut(nval, &n)) return VXLMPR_DTYPE_RET_ERROR;
  const VarlenRow text = ResultText(buf, len, n, ResultCharset(out));
  vxlmpr_loop::VarlenResult<L3> w(out);
  for (ub4 i = 0; i < nrows; ++i) w.Copy(i, text);
  return w.Status();
}

struct CastAsCharFamily {
  VXLMPR_FAMILY_NAMES(cast_as_varchar)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{
          &Record::latype1_vxlmpr_cast_as_varchar_ctx,
          std::array{VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8,
                     VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,
                     VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}},
      vxlmpr_fw::Axis{&Record::latype2_vxlmpr_cast_as_varchar_ctx,
                      std::array{VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB8}},
      vxlmpr_fw::Axis{&Record::latype3_vxlmpr_cast_as_varchar_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::is_left_const_vxlmpr_cast_as_varchar_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::has_nulls_vxlmpr_cast_as_varchar_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kT, vxlmpr_dtype, vxlmpr_dtype kL3, ub4 kK, ub4 kH>
  static constexpr Fn Kernel() {
    using T = vxlmpr_fw::CType<kT>;
    using L3 = Len<kL3>;
    if constexpr (kK != 0 && kH != 0)
      return &vxlmpr_strfn::NullFillBody<L3>;
    else if constexpr (kK != 0)
      return &CastConstantBody<T, L3>;
    else
      return &CastColumnBody<T, L3, kH != 0>;
  }
};

// ---- CONVERT ----

// The character sets of a conversion: from the argument's first header, into the result's,
// both of header type E; NULL when a header is missing or of another type, or its set unknown
// or not loaded (set-up loads a plan's sets: a kernel never does).
template <class E>
const CHARSET_INFO *HeaderCharset(const vxlmqx_col_t *col, vxlotp_etype type, const E **eh) {
  const vxlotp_eh *h = vxlotp_ehs_top(col->encstack_vxlmqx_col);
  if (h == nullptr || h->type_vxlotp_eh != type) return nullptr;
  *eh = reinterpret_cast<const E *>(h);
  if constexpr (std::is_same_v<E, vxlotp_eh_var>)
    return vxlostr_get_ready_charset_by_id((*eh)->charset_id_vxlotp_eh_var);
  else
    return vxlostr_get_ready_charset_by_id((*eh)->charset_id_vxlotp_eh_pvar);
}

// Converts r into at most room bytes at p; the bytes written, or kNotStored when the value
// needs more room than that (the converter stopped with input left and no room for another
// character). A value the converter cannot finish for a character cut at the input's end is
// not one: it stops with room to spare.
inline ub8 ConvertInto(ub1 *p, ub8 room, const CHARSET_INFO *to, const VarlenRow &r,
                       const CHARSET_INFO *from, uint *errors) {
  bool whole = true;
  const ub8 n = static_cast<ub8>(vxlostr_charset_convert_whole(
      reinterpret_cast<char *>(p), static_cast<size_t>(room), to,
      reinterpret_cast<const char *>(r.bytes), static_cast<size_t>(r.len), from, errors, &whole));
  const ub8 maxlen = static_cast<ub8>(vxlostr_charset_maxlen(to));
  if (!whole && n + maxlen > room) return vxlmpr_loop::VarlenResult<ub1>::kNotStored;
  return n;
}

template <class L1, class L2>
ub1 ConvertVarlenBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out,
                      ub4 nrows) {
  const vxlotp_eh_var *ha = nullptr, *hb = nullptr;
  const CHARSET_INFO *from = HeaderCharset(in, VXLOTP_ETYPE_VAR, &ha);
  const CHARSET_INFO *to = HeaderCharset(out, VXLOTP_ETYPE_VAR, &hb);
  if (from == nullptr || to == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  const ub8 limit = hb->max_width_vxlotp_eh_var;
  const bool copy = vxlostr_is_conv_needed(to) != 0;
  vxlmpr_loop::VarlenColumnRows<L1> rows(in);
  vxlmpr_loop::VarlenResult<L2> w(out);
  uint errors = 0;
  for (ub4 i = 0; i < nrows; ++i) {
    const VarlenRow r = rows.Next(i);
    if (r.null)
      w.Null(i);
    else
      w.Written(i, limit, [&](ub1 *p, ub8 room) -> ub8 {
        if (!copy) return ConvertInto(p, room, to, r, from, &errors);
        if (r.len > room) return w.kNotStored;
        vxlmpr_loop::CopyBytes(p, r.bytes, r.len);
        return r.len;
      });
    // A failed row fails the tile: every length 0 (the bytes written stay).
    if (w.Status() != VXLMPR_DTYPE_RET_OK || errors != 0) {
      memset(out->la_vxlmqx_col, 0, size_t{nrows} * sizeof(L2));
      const ub1 rc = w.Status();
      return rc != VXLMPR_DTYPE_RET_OK ? rc : static_cast<ub1>(VXLMPR_DTYPE_RET_ERROR);
    }
  }
  return VXLMPR_DTYPE_RET_OK;
}

// Bytes of one padded slot.
inline ub8 SlotBytes(const vxlmqx_col_t *col) {
  return (ub8{col->encstack_vxlmqx_col->width_vxlotp_ehs} + 7) / 8;
}

template <class L1, class L2, bool kNulls>
ub1 ConvertPaddedBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out,
                      ub4 nrows) {
  const vxlotp_eh_pvar *ha = nullptr, *hb = nullptr;
  const CHARSET_INFO *from = HeaderCharset(in, VXLOTP_ETYPE_PVAR, &ha);
  const CHARSET_INFO *to = HeaderCharset(out, VXLOTP_ETYPE_PVAR, &hb);
  if (from == nullptr || to == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  const ub8 inwidth = SlotBytes(in), outwidth = SlotBytes(out);
  // A tile of a chunk whose header says it has no NULLs carries no NULL bits.
  const bool nulls = kNulls && in->has_nulls_vxlmqx_col != 0;
  if (inwidth < sizeof(L1) || outwidth < sizeof(L2) ||
      (nulls && in->nullbitvec_vxlmqx_col == nullptr))
    return VXLMPR_DTYPE_RET_ERROR;
  const bool out_nulls = out->has_nulls_vxlmqx_col != 0 && out->nullbitvec_vxlmqx_col != nullptr;
  // A slot's room, no more than its length field can say.
  const ub8 limit = std::min<ub8>(outwidth - sizeof(L2), static_cast<L2>(~L2{0}));
  // The output's bits are set for every row: an earlier tile's NULLs must not stay.
  if (nulls && out_nulls)
    vxlmpr_loop::CopyNullBits(out->nullbitvec_vxlmqx_col, out->nullbitvec_startidx_vxlmqx_col,
                              in->nullbitvec_vxlmqx_col, in->nullbitvec_startidx_vxlmqx_col, nrows);
  else if (out_nulls)
    vxlmpr_loop::FillNullBits(out->nullbitvec_vxlmqx_col, out->nullbitvec_startidx_vxlmqx_col,
                              nrows, false);
  auto fail = [&](ub1 rc) {
    memset(out->data_vxlmqx_col, 0, static_cast<size_t>(nrows * outwidth));
    return rc;
  };
  uint errors = 0;
  for (ub4 i = 0; i < nrows; ++i) {
    ub1 *slot = out->data_vxlmqx_col + i * outwidth;
    const ub1 *src = in->data_vxlmqx_col + i * inwidth;
    if (nulls && NullBit(in, i)) {
      if (!out_nulls) return fail(VXLMPR_DTYPE_RET_ERROR);
      vxlmpr_mem::Store<L2>(slot, 0);
      continue;
    }
    const ub8 len = vxlmpr_mem::Load<L1>(src);
    if (len > inwidth - sizeof(L1)) return fail(VXLMPR_DTYPE_RET_ERROR);  // past its slot
    const ub8 n =
        ConvertInto(slot + sizeof(L2), limit, to, {src + sizeof(L1), len, false}, from, &errors);
    if (n > limit) return fail(VXLMPR_DTYPE_RET_OUT_OF_RANGE);
    vxlmpr_mem::Store<L2>(slot, static_cast<L2>(n));
    if (errors != 0) return fail(VXLMPR_DTYPE_RET_ERROR);
  }
  return VXLMPR_DTYPE_RET_OK;
}

#define VXLMPR_STRING_ONE_AXES(name, types1, types2, clauses)                   \
  static constexpr auto kAxes =                                                 \
      std::tuple{vxlmpr_fw::Axis{&Record::latype1_vxlmpr_##name##_ctx, types1}, \
                 vxlmpr_fw::Axis{&Record::latype2_vxlmpr_##name##_ctx, types2}, \
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_##name##_ctx, clauses}, \
                 vxlmpr_fw::Axis{&Record::has_nulls_vxlmpr_##name##_ctx, vxlmpr_fw::kFlagAxis}};

struct ConvertVarlenFamily {
  VXLMPR_FAMILY_NAMES(convert_vlen)
  VXLMPR_STRING_ONE_AXES(convert_vlen, vxlmpr_fw::kVlenLengthTypes, vxlmpr_fw::kVlenLengthTypes,
                         (std::array{VXLOQC_OPT_TYPE_CONVERT}))
  template <vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxloqc_opt_type, ub4>
  static constexpr Fn Kernel() {
    return &ConvertVarlenBody<Len<kL1>, Len<kL2>>;
  }
};

struct ConvertPaddedFamily {
  VXLMPR_FAMILY_NAMES(convert_pvar)
  VXLMPR_STRING_ONE_AXES(convert_pvar, vxlmpr_fw::kPaddedLengthTypes, vxlmpr_fw::kPaddedLengthTypes,
                         (std::array{VXLOQC_OPT_TYPE_CONVERT}))
  template <vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxloqc_opt_type, ub4 kH>
  static constexpr Fn Kernel() {
    return &ConvertPaddedBody<Len<kL1>, Len<kL2>, kH != 0>;
  }
};

// ---- LENGTH and CHAR_LENGTH ----

struct ByteCount {
  static constexpr bool kCollated = false;
  static ub8 Apply(const CHARSET_INFO *, const VarlenRow &r) { return r.len; }
};
struct CharacterCount {
  static constexpr bool kCollated = true;
  static ub8 Apply(const CHARSET_INFO *cs, const VarlenRow &r) {
    return vxlmpr_str::CharCount(cs, r);
  }
};

// A padded-string column with L lengths in front of each slot (its stack's width): a row is
// NULL where its NULL bit is set or its length is all ones. A length past its slot is read as a
// NULL and makes Failed() true: the slots come from the host.
template <class L>
class PaddedColumnRows {
 public:
  explicit PaddedColumnRows(const vxlmqx_col_t *col)
      : col_(col), data_(col->data_vxlmqx_col), slot_(SlotBytes(col)), failed_(slot_ < sizeof(L)) {}
  VarlenRow Next(ub4 i) {
    if (failed_ || (col_->has_nulls_vxlmqx_col && NullBit(col_, i))) return {nullptr, 0, true};
    const ub1 *at = data_ + static_cast<size_t>(i) * slot_;
    const L len = vxlmpr_mem::Load<L>(at);
    if (len == vxlmpr_ops::kNullLength<L>) return {nullptr, 0, true};
    if (len > slot_ - sizeof(L)) {
      failed_ = true;
      return {nullptr, 0, true};
    }
    return {at + sizeof(L), static_cast<ub8>(len), false};
  }
  bool Failed() const { return failed_; }

 private:
  const vxlmqx_col_t *col_;
  const ub1 *data_;
  ub8 slot_;
  bool failed_;
};

// Every row NULL (a NULL constant), U the result's width.
template <class U>
ub1 CountNullBody(vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  ub1 *values = out->data_vxlmqx_col;
  auto zero = [&](ub4 i) { vxlmpr_mem::Store<U>(values + size_t{i} * sizeof(U), U{0}); };
  return vxlmpr_loop::WriteFixedResultNulls(
      out, nrows,
      [&](ub4 i) {
        zero(i);
        return true;
      },
      zero);
}

// The count of every row into U (its low bytes); a NULL row is 0. A constant is counted once.
template <class Count, class R, class U>
ub1 CountBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  const CHARSET_INFO *cs = in->charset_vxlmqx_col;
  if (Count::kCollated && cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  ub1 *values = out->data_vxlmqx_col;
  auto store = [&](ub4 i, ub8 v) {
    vxlmpr_mem::Store<U>(values + size_t{i} * sizeof(U), static_cast<U>(v));
  };
  R rows(in);
  constexpr bool kConstant =
      std::is_same_v<R, vxlmpr_loop::VarlenConstantRows<vxlmpr_loop::ConstantNull::kNever>>;
  if constexpr (kConstant) {
    const ub8 once = nrows != 0 ? Count::Apply(cs, rows.Next(0)) : 0;
    return vxlmpr_loop::WriteFixedResultNulls(
        out, nrows,
        [&](ub4 i) {
          store(i, once);
          return false;
        },
        [&](ub4 i) { store(i, 0); });
  } else {
    const ub1 rc = vxlmpr_loop::WriteFixedResultNulls(
        out, nrows,
        [&](ub4 i) {
          const VarlenRow r = rows.Next(i);
          store(i, r.null ? 0 : Count::Apply(cs, r));
          return r.null;
        },
        [&](ub4 i) { store(i, 0); });
    if constexpr (requires { rows.Failed(); })
      if (rows.Failed()) return VXLMPR_DTYPE_RET_ERROR;
    return rc;
  }
}

#define VXLMPR_STRING_LENGTH_FAMILY(Family, name, Count)                                           \
  struct Family {                                                                                  \
    VXLMPR_FAMILY_NAMES(name)                                                                      \
    static constexpr auto kAxes = std::tuple{                                                      \
        vxlmpr_fw::Axis{                                                                           \
            &Record::latype1_vxlmpr_##name##_ctx,                                                  \
            vxlmpr_fw::Concat(vxlmpr_fw::kVlenLengthTypes, vxlmpr_fw::kPaddedLengthTypes)},        \
        vxlmpr_fw::Axis{                                                                           \
            &Record::dtype2_vxlmpr_##name##_ctx,                                                   \
            std::array{VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8,     \
                       VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8}},   \
        vxlmpr_fw::Axis{&Record::is_left_const_vxlmpr_##name##_ctx, vxlmpr_fw::kFlagAxis},         \
        vxlmpr_fw::Axis{&Record::has_nulls1_vxlmpr_##name##_ctx, vxlmpr_fw::kFlagAxis}};           \
    template <vxlmpr_dtype kL1, vxlmpr_dtype kD2, ub4 kK, ub4 kH>                                  \
    static constexpr Fn Kernel() {                                                                 \
      using U = std::make_unsigned_t<vxlmpr_fw::CType<kD2>>;                                       \
      constexpr bool kPadded = vxlmpr_fw::DtypeTraits<kL1>::kind == vxlmpr_fw::DtypeKind::kPadded; \
      if constexpr (kK != 0 && kH != 0)                                                            \
        return &CountNullBody<U>;                                                                  \
      else if constexpr (kPadded && kK != 0)                                                       \
        return vxlmpr_fw::kErrorStub<Fn>; /* a padded constant is not planned */                   \
      else if constexpr (kPadded)                                                                  \
        return &CountBody<Count, PaddedColumnRows<Len<kL1>>, U>;                                   \
      else                                                                                         \
        return &CountBody<Count, vxlmpr_strfn::PairOperand<kL1, kK>, U>;                           \
    }                                                                                              \
  };
VXLMPR_STRING_LENGTH_FAMILY(LengthFamily, length_vlen, ByteCount)
VXLMPR_STRING_LENGTH_FAMILY(CharLengthFamily, char_length_vlen, CharacterCount)
#undef VXLMPR_STRING_LENGTH_FAMILY

// ---- LOWER, UPPER, TRIM ----

// A string column into a variable-length result by Step, row by row (Step::kCollated: it works
// under the column's character set, which must exist).
template <class Step, class L1, class L2>
ub1 ColumnToVarlenBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out,
                       ub4 nrows) {
  const CHARSET_INFO *cs = in->charset_vxlmqx_col;
  if (Step::kCollated && cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  vxlmpr_loop::VarlenColumnRows<L1> rows(in);
  vxlmpr_loop::VarlenResult<L2> w(out);
  for (ub4 i = 0; i < nrows; ++i) {
    const VarlenRow r = rows.Next(i);
    if (r.null)
      w.Null(i);
    else
      Step::Apply(w, i, cs, r);
  }
  return w.Status();
}

struct LowerUpperFamily {
  VXLMPR_FAMILY_NAMES(lower_upper)
  VXLMPR_STRING_ONE_AXES(lower_upper, vxlmpr_fw::kVlenLengthTypes, vxlmpr_fw::kVlenLengthTypes,
                         (std::array{VXLOQC_OPT_TYPE_UPPER, VXLOQC_OPT_TYPE_LOWER}))
  template <vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxloqc_opt_type kClause, ub4>
  static constexpr Fn Kernel() {
    return &ColumnToVarlenBody<vxlmpr_str::ChangeCase<kClause == VXLOQC_OPT_TYPE_UPPER>, Len<kL1>,
                               Len<kL2>>;
  }
};

inline constexpr std::array kTrimWidths{VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2};

struct TrimFamily {
  VXLMPR_FAMILY_NAMES(trim)
  VXLMPR_STRING_ONE_AXES(trim, kTrimWidths, kTrimWidths,
                         (std::array{VXLOQC_OPT_TYPE_TRIM, VXLOQC_OPT_TYPE_LTRIM,
                                     VXLOQC_OPT_TYPE_RTRIM}))
  template <vxlmpr_dtype kL1, vxlmpr_dtype kL2, vxloqc_opt_type kClause, ub4>
  static constexpr Fn Kernel() {
    return &ColumnToVarlenBody<
        vxlmpr_str::TrimSpaces<kClause != VXLOQC_OPT_TYPE_RTRIM, kClause != VXLOQC_OPT_TYPE_LTRIM>,
        Len<kL1>, Len<kL2>>;
  }
};

#undef VXLMPR_STRING_ONE_AXES

// ---- Strings to DOUBLE and FLOAT ----

// v as T: a double as it is; a float rounded to nearest, a magnitude beyond the float range
// rounding to an infinity of its sign (from halfway past FLT_MAX on) or to FLT_MAX.
template <class T>
T ToFloating(double v) {
  if constexpr (std::is_same_v<T, double>) {
    return v;
  } else {
    const double a = std::fabs(v);
    if (std::isnan(v) || a <= FLT_MAX) return static_cast<float>(v);
    const float m = a >= 0x1.ffffffp127 ? HUGE_VALF : FLT_MAX;
    return std::signbit(v) ? -m : m;
  }
}

template <class L1, class T>
ub1 ToRealBody(vxlmqx_col_t *in, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *out, ub4 nrows) {
  const CHARSET_INFO *cs = in->charset_vxlmqx_col;
  if (cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  vxlmpr_loop::VarlenColumnRows<L1> rows(in);
  ub1 *values = out->data_vxlmqx_col;
  auto store = [&](ub4 i, T v) { vxlmpr_mem::Store<T>(values + size_t{i} * sizeof(T), v); };
  return vxlmpr_loop::WriteFixedResultNulls(
      out, nrows,
      [&](ub4 i) {
        const VarlenRow r = rows.Next(i);
        store(i, r.null ? T{0}
                        : ToFloating<T>(vxlostr_to_real(cs, reinterpret_cast<const char *>(r.bytes),
                                                        static_cast<size_t>(r.len))));
        return r.null;
      },
      [&](ub4 i) { store(i, T{0}); });
}

struct ToDoubleFamily {
  VXLMPR_FAMILY_NAMES(vlen_cast_to_double)
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_vlen_cast_to_double_ctx, vxlmpr_fw::kVlenLengthTypes},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_vlen_cast_to_double_ctx,
                      std::array{VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE}},
      vxlmpr_fw::Axis{&Record::has_nulls_vxlmpr_vlen_cast_to_double_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kL1, vxlmpr_dtype kD2, ub4>
  static constexpr Fn Kernel() {
    return &ToRealBody<Len<kL1>, vxlmpr_fw::CType<kD2>>;
  }
};

}  // namespace vxlmpr_str1

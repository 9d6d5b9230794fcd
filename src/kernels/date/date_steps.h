// The per-row steps and the two row walks of the date and time kernels
// (kernels/date/date_kernels.h).
//
// A step wraps one entry point of the date library, named as a template argument, so the call
// is direct and the family's axes pick it; it never re-implements calendar work. The walks own
// iteration, NULL bits and the rule for rows that come out NULL:
//   - FixedDateRows: packed values (or any fixed-width input) to a fixed-width result;
//   - StringDateRows: variable-length strings, read with the shared row walker, to packed values.
// Both mark a NULL result row through NullMarker: the result's NULL bit when it has a vector,
// else the call's status becomes OUT_OF_RANGE (the value stays as stored).
#pragma once

#include <array>
#include <type_traits>

#include "base/base_types.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"
#include "kernel_framework/varlen_rows.h"
#include "types/encoding.h"

namespace vxlmpr_date {

// The length-array types of a string operand, the axis of every family that reads or writes
// date texts.
inline constexpr std::array kLengthTypes{VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                         VXLMPR_DTYPE_VLEN_LATYPE_UB4,
                                         VXLMPR_DTYPE_VLEN_LATYPE_UB8};

// ---- Steps ----

// A getter, a week function or a conversion of one packed value: the library function kFn
// takes the value's address and, when it needs them, cur_ts (getters of a TIME's date), a
// mode (week functions) or cur_ts, dec and the truncation flag (casts).
template <auto kFn>
struct Step {
  template <class V, class... Extra>
  static auto Apply(V v, Extra... extra) {
    return kFn(&v, extra...);
  }
};

// Whether the getter kFn of values V takes cur_ts.
template <auto kFn, class V>
inline constexpr bool kTakesCurTs = std::is_invocable_v<decltype(kFn), const V *, ub8>;

// A parse of one string: kFn(charset, bytes, length[, trunc_enabled]).
template <auto kFn>
struct ParseStep {
  template <class... Extra>
  static auto Apply(const CHARSET_INFO *cs, const ub1 *bytes, ub8 len, Extra... extra) {
    return kFn(cs, reinterpret_cast<const char *>(bytes), static_cast<size_t>(len), extra...);
  }
};

// A parse whose failure is told apart from its value: a TIME text may give the packed value -1
// (-00:00:00.000001), which is no NULL.
struct Parsed {
  ub8 value;
  bool failed;
};

// The unsigned C type of a kernel type's width: an unsigned and a signed result of one width
// store the same bytes, so they share an instance.
template <class T>
using Stored = std::make_unsigned_t<T>;

// The first encoding header of a column when it is of kind t, else nullptr (no stack, no
// header, another kind): what a kernel reads from a header is checked once per call.
template <class Header>
const Header *FirstHeader(const vxlmqx_col_t *col, vxlotp_etype t) {
  const vxlotp_eh *h = col != nullptr ? vxlotp_ehs_top(col->encstack_vxlmqx_col) : nullptr;
  return h != nullptr && h->type_vxlotp_eh == t ? reinterpret_cast<const Header *>(h) : nullptr;
}

// ---- NULL results ----

class NullMarker {
 public:
  explicit NullMarker(vxlmqx_col_t *out)
      : nulls_(out->has_nulls_vxlmqx_col ? out->nullbitvec_vxlmqx_col : nullptr),
        start_(out->nullbitvec_startidx_vxlmqx_col) {}
  void Mark(ub4 row) {
    if (nulls_ != nullptr)
      vxlmqxra2_bv_bitset(nulls_, ub8{start_} + row);
    else
      status_ = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
  }
  // Clears the result's NULL bits of rows 0 .. nrows - 1, where it has them.
  void Clear(ub4 nrows) {
    if (nulls_ != nullptr) vxlmpr_loop::FillNullBits(nulls_, start_, nrows, false);
  }
  ub1 status() const { return status_; }

 private:
  ub1 *nulls_;
  ub4 start_;
  ub1 status_ = VXLMPR_DTYPE_RET_OK;
};

// ---- Walks ----

// Row i of out (type Out) = row(i, input value i of type In), for rows 0 .. nrows - 1.
// kNullable: a row whose input NULL bit is set (read only when the input has a NULL vector)
// stores null_value instead and row() is not called for it; the input's NULL bits are then
// copied to the result's (written only when the result has a vector). Returns nothing: the
// caller's row() marks its own NULL results.
template <class In, class Out, bool kNullable, class Row>
void FixedDateRows(const vxlmqx_col_t *in, vxlmqx_col_t *out, ub4 nrows, Out null_value,
                   Row &&row) {
  const ub1 *src = in->data_vxlmqx_col;
  ub1 *dst = out->data_vxlmqx_col;
  const ub1 *in_nulls = kNullable && in->has_nulls_vxlmqx_col ? in->nullbitvec_vxlmqx_col : nullptr;
  const ub8 in_start = in->nullbitvec_startidx_vxlmqx_col;
  // Copied first, so that row() may still mark rows its conversion makes NULL.
  if (in_nulls != nullptr && out->has_nulls_vxlmqx_col)
    vxlmpr_loop::CopyNullBits(out->nullbitvec_vxlmqx_col, out->nullbitvec_startidx_vxlmqx_col,
                              in_nulls, in_start, nrows);
  if (in_nulls == nullptr) {
    // No row is NULL: every row in one plain walk, which the compiler turns to vector code
    // where row() is simple (a field getter is a shift or a mask).
    vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
      vxlmpr_mem::Store<Out>(
          dst + static_cast<size_t>(i) * sizeof(Out),
          row(i, vxlmpr_mem::Load<In>(src + static_cast<size_t>(i) * sizeof(In))));
    });
    return;
  }
  vxlmpr_loop::ForEachWord(nrows, [&](ub4 base, unsigned n) {
    const ub8 w = in_nulls != nullptr ? vxlmpr_loop::LoadNullRows(in_nulls, in_start + base, n) : 0;
    for (unsigned j = 0; j < n; ++j) {
      const ub4 i = base + j;
      const Out v = ((w >> j) & 1) != 0
                        ? null_value
                        : row(i, vxlmpr_mem::Load<In>(src + static_cast<size_t>(i) * sizeof(In)));
      vxlmpr_mem::Store<Out>(dst + static_cast<size_t>(i) * sizeof(Out), v);
    }
  });
}

// Row i of out (type Out) = parse(charset, bytes, length) of string i, lengths of type L: a NULL
// string (all-ones length) stores 0 and a parse that gives the packed NULL value (all bits of
// Out set) keeps it; both rows are NULL. A parse that answers Parsed is NULL by its flag alone
// and stores all ones then. The result's NULL bits of the rows are cleared first.
// ERROR, nothing written, when the column has no length array or no character set.
template <class L, class Out, class Parse>
ub1 StringDateRows(const vxlmqx_col_t *in, vxlmqx_col_t *out, ub4 nrows, Parse &&parse) {
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  if (in->la_vxlmqx_col == nullptr || in->charset_vxlmqx_col == nullptr)
    return VXLMPR_DTYPE_RET_ERROR;
  NullMarker nulls(out);
  nulls.Clear(nrows);
  const CHARSET_INFO *cs = in->charset_vxlmqx_col;
  vxlmpr_loop::VarlenColumnRows<L> rows(in);
  ub1 *dst = out->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i) {
    const vxlmpr_loop::VarlenRow r = rows.Next(i);
    Out v = 0;
    bool null = r.null;
    if (!r.null) {
      const auto p = parse(cs, r.bytes, r.len);
      if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Parsed>) {
        null = p.failed;
        v = null ? static_cast<Out>(~Out{0}) : static_cast<Out>(p.value);
      } else {
        v = static_cast<Out>(p);
        null = v == static_cast<Out>(~Out{0});
      }
    }
    vxlmpr_mem::Store<Out>(dst + static_cast<size_t>(i) * sizeof(Out), v);
    if (null) nulls.Mark(i);
  }
  return nulls.status();
}

}  // namespace vxlmpr_date

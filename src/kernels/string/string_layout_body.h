// The bodies of the string layout conversions and their axis types (kernels/string/string_layout.h
// says what they do). Internal to the two family units.
#pragma once

#include <array>
#include <cstring>
#include <limits>
#include <tuple>

#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/unaligned.h"
#include "kernel_framework/varlen_rows.h"
#include "kernels/string/string_layout.h"
#include "types/encoding.h"

namespace vxlmpr_strlayout {

// The unsigned integer type of a length entry or prefix of kind kType: 1, 2, 4 or 8 bytes in
// axis order for both VLEN_LATYPE_UB1..UB8 and PVCHAR_LTYPE_UB1..UB8.
template <vxlmpr_dtype kType>
using Width = vxlmpr_fw::LengthType<kType>;

inline constexpr auto &kVlenTypes = vxlmpr_fw::kVlenLengthTypes;
inline constexpr auto &kPvcharTypes = vxlmpr_fw::kPaddedLengthTypes;

// Length array (A-byte entries) to padded slots (L-byte prefixes).
template <class A, class L, bool kNulls>
ub1 UnpackBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
               ub4 nrows) {
  const auto *eh =
      reinterpret_cast<const vxlotp_eh_pvar *>(vxlotp_ehs_top(outbuf->encstack_vxlmqx_col));
  const ub8 w = eh->max_width_vxlotp_eh_pvar;
  const size_t slot_size = static_cast<size_t>(w) + sizeof(L);
  ub1 *nbv = outbuf->nullbitvec_vxlmqx_col;
  const ub4 start = outbuf->nullbitvec_startidx_vxlmqx_col;
  if (kNulls || outbuf->has_nulls_vxlmqx_col) vxlmqxra2_bv_clear_bitvector(nbv, start, nrows);

  ub1 status = VXLMPR_DTYPE_RET_OK;
  const ub1 *la = inbuf1->la_vxlmqx_col;
  const ub1 *in = inbuf1->data_vxlmqx_col;
  size_t pos = 0;  // input offset of the next value
  ub1 *slot = outbuf->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i, slot += slot_size) {
    const A n = vxlmpr_mem::Load<A>(la + static_cast<size_t>(i) * sizeof(A));
    L stored = 0;
    if (kNulls && n == vxlmpr_ops::kNullLength<A>) {
      vxlmqxra2_bv_bitset(nbv, start + i);
    } else if (static_cast<ub8>(n) > w ||
               static_cast<ub8>(n) > static_cast<ub8>(std::numeric_limits<L>::max())) {
      // Too long for the slot, or for the prefix when W exceeds what L bytes hold.
      status = VXLMPR_DTYPE_RET_OUT_OF_RANGE;
      pos += static_cast<size_t>(n);
    } else {
      memcpy(slot + sizeof(L), in + pos, static_cast<size_t>(n));
      pos += static_cast<size_t>(n);
      stored = static_cast<L>(n);
    }
    vxlmpr_mem::Store<L>(slot, stored);
  }
  return status;
}

// Padded slots (L-byte prefixes, NULLs in the bit vector) to a length array of A-byte entries,
// written through the shared variable-length result (kernel_framework/varlen_rows.h): a NULL row
// into a result without NULLs is empty and fails the call, a value longer than the result holds
// or than its data area's rest is not stored. A prefix past its slot's value area (or a slot
// narrower than its prefix) is a malformed slot: the row is not stored and the call fails with
// ERROR, no byte past the slot read.
template <class L, class A, bool kNulls>
ub1 PackBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
             ub4 nrows) {
  using Result = vxlmpr_loop::VarlenResult<A>;
  const size_t slot_size = static_cast<size_t>(
      (static_cast<ub8>(inbuf1->encstack_vxlmqx_col->width_vxlotp_ehs) + 7) / 8);
  Result w(outbuf);
  if (slot_size < sizeof(L)) {
    for (ub4 i = 0; i < nrows; ++i) w.Value(i, Result::kNotStored);
    return nrows == 0 ? w.Status() : static_cast<ub1>(VXLMPR_DTYPE_RET_ERROR);
  }
  const ub8 area = slot_size - sizeof(L);
  // A column without a NULL vector has no NULL rows.
  const ub1 *nbv = kNulls ? inbuf1->nullbitvec_vxlmqx_col : nullptr;
  const ub4 start = inbuf1->nullbitvec_startidx_vxlmqx_col;
  bool malformed = false;
  const ub1 *slot = inbuf1->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i, slot += slot_size) {
    if (kNulls && nbv != nullptr && vxlmqxra2_bv_bittest(nbv, start + i)) {
      w.Null(i);
      continue;
    }
    const ub8 m = vxlmpr_mem::Load<L>(slot);
    if (m > area) {
      malformed = true;
      w.Value(i, Result::kNotStored);
      continue;
    }
    w.Copy(i, {slot + sizeof(L), m, false});
  }
  return malformed ? static_cast<ub1>(VXLMPR_DTYPE_RET_ERROR) : w.Status();
}

}  // namespace vxlmpr_strlayout

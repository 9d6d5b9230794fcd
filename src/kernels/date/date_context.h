// The date context operand of the date and time kernels: a one-row DSB16 constant the host puts
// into the plan. Words 0 to 2 (base 10^9, least significant first) give the query's current
// timestamp cur_ts, a packed DATETIME; word 3 carries the family's code: for the casts the
// fractional-second precision (bits 0 to 2) and the truncation flag (bit 7), for date arithmetic
// the interval unit.
//
// cur_ts is summed in unsigned 64-bit integers, wrapping: a plan's words may be negative or too
// large, and a conversion of such a sum through a double would be undefined. For valid words
// the sum is the timestamp exactly. Decoded once per kernel call; no state.
#pragma once

#include "base/base_types.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"

namespace vxlmpr_date {

struct Context {
  ub8 cur_ts;
  ub4 word3;           // the whole code word
  ub4 dec;             // fractional digits kept, 0 to 6
  bool trunc_enabled;  // truncate instead of rounding half up
};

// The largest precision the conversions take; bits 0 to 2 can say 7, which counts as 6.
inline constexpr ub4 kMaxFractionDigits = 6;

inline Context DecodeContext(const ub1 *dsb16) {
  const ub8 w0 = static_cast<ub8>(static_cast<sb8>(vxlmpr_mem::Load<sb4>(dsb16)));
  const ub8 w1 = static_cast<ub8>(static_cast<sb8>(vxlmpr_mem::Load<sb4>(dsb16 + 4)));
  const ub8 w2 = static_cast<ub8>(static_cast<sb8>(vxlmpr_mem::Load<sb4>(dsb16 + 8)));
  const ub4 w3 = static_cast<ub4>(vxlmpr_mem::Load<sb4>(dsb16 + 12));
  Context c;
  c.cur_ts = w0 + w1 * 1000000000ull + w2 * 1000000000000000000ull;
  c.word3 = w3;
  c.dec = (w3 & 7) > kMaxFractionDigits ? kMaxFractionDigits : (w3 & 7);
  c.trunc_enabled = ((w3 >> 7) & 1) != 0;
  return c;
}

inline Context DecodeContext(const vxlmqx_col_t *col) {
  return DecodeContext(col->data_vxlmqx_col);
}

}  // namespace vxlmpr_date

// The bodies of the NULL-test families, shared by their four units only.
#pragma once

#include <cstring>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"
#include "kernel_framework/varlen_rows.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/truth/null_test.h"

namespace vxlmpr_nt {

inline ub4 OutLen(ub4 nrows) {
  return (nrows >> 3) + ((nrows & 7) != 0 ? 1 : 0);
}

// Fixed-width columns: the NULL bit vector, or a fill when the column has no NULLs.
template <bool kNot>
ub1 FixedBody(vxlmqx_col_t *incol, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbv, ub4 nrows) {
  ub1 *out = outbv->data_vxlmqx_col;
  const ub4 out_len = OutLen(nrows);
  if (!incol->has_nulls_vxlmqx_col) {
    memset(out, kNot ? 0xff : 0x00, out_len);
    return VXLMPR_DTYPE_RET_OK;
  }
  vxlmpr_bvflt_copy_nullbitvector(incol, outbv, nrows);
  if constexpr (kNot) {
    for (ub4 k = 0; k < out_len; ++k) out[k] = static_cast<ub1>(~out[k]);
  }
  return VXLMPR_DTYPE_RET_OK;
}

// Padded strings: a row is NULL when its NULL bit is set (the kernels that write padded slots
// mark it so, with the length 0) or its slot holds no value (the all-ones length a host gives a
// NULL, or a length the slot cannot hold, which every padded step also treats as NULL). The
// bits past the last row stay 0 for both tests.
template <class L, bool kNot>
ub1 PaddedBody(vxlmqx_col_t *incol, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbv,
               ub4 nrows) {
  const ub8 width = vxlmpr_agg::PaddedSlotWidth(incol);
  const ub1 *d = incol->data_vxlmqx_col;
  ub1 *out = outbv->data_vxlmqx_col;
  const bool bits = incol->has_nulls_vxlmqx_col;
  const ub8 s = incol->nullbitvec_startidx_vxlmqx_col;
  const ub1 *v = incol->nullbitvec_vxlmqx_col;
  vxlmpr_loop::RowsToForwardBits(nrows, out, [&](ub4 i) {
    const bool null = (bits && vxlmpr_loop::LoadNullBits(v, s + i, 1) != 0) ||
                      !vxlmpr_agg::SlotHoldsValue<L>(d + static_cast<size_t>(i) * width, width);
    return null != kNot;
  });
  return VXLMPR_DTYPE_RET_OK;
}

// Variable-length columns that hold no NULLs: every row answers alike.
template <bool kNot>
ub1 FillBody(vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbv, ub4 nrows) {
  memset(outbv->data_vxlmqx_col, kNot ? 0xff : 0x00, OutLen(nrows));
  return VXLMPR_DTYPE_RET_OK;
}

// Variable-length columns that may hold NULLs: an all-ones length marks one. The bits past the
// last row stay 0 for both tests.
template <class L, bool kNot>
ub1 LengthBody(vxlmqx_col_t *incol, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbv,
               ub4 nrows) {
  vxlmpr_loop::UnaryToForwardBits<vxlmpr_ops::IsAllOnes<kNot>, L>(incol->la_vxlmqx_col, nrows,
                                                                  outbv->data_vxlmqx_col);
  return VXLMPR_DTYPE_RET_OK;
}

// The axes, in the families' order.
inline constexpr std::array kFixedTypes{
    VXLMPR_DTYPE_UB1,      VXLMPR_DTYPE_UB2,      VXLMPR_DTYPE_UB4,      VXLMPR_DTYPE_UB8,
    VXLMPR_DTYPE_SB1,      VXLMPR_DTYPE_SB2,      VXLMPR_DTYPE_SB4,      VXLMPR_DTYPE_SB8,
    VXLMPR_DTYPE_FLOAT,    VXLMPR_DTYPE_DOUBLE,   VXLMPR_DTYPE_DSB16,    VXLMPR_DTYPE_DSB32,
    VXLMPR_DTYPE_DICT_1_0, VXLMPR_DTYPE_DICT_1_1, VXLMPR_DTYPE_DICT_2_0, VXLMPR_DTYPE_DICT_2_1,
    VXLMPR_DTYPE_DICT_2_2, VXLMPR_DTYPE_DICT_4_0, VXLMPR_DTYPE_DICT_4_1, VXLMPR_DTYPE_DICT_4_2,
    VXLMPR_DTYPE_DICT_4_4, VXLMPR_DTYPE_DICT_8_0, VXLMPR_DTYPE_DICT_8_1, VXLMPR_DTYPE_DICT_8_2,
    VXLMPR_DTYPE_DICT_8_4};
// The fixed-width families' axis: the types above, then the padded strings.
inline constexpr auto kNullTestTypes = [] {
  std::array<vxlmpr_dtype, kFixedTypes.size() + vxlmpr_fw::kPaddedLengthTypes.size()> a{};
  size_t n = 0;
  for (vxlmpr_dtype t : kFixedTypes) a[n++] = t;
  for (vxlmpr_dtype t : vxlmpr_fw::kPaddedLengthTypes) a[n++] = t;
  return a;
}();

// One description for each of the two fixed-width families.
#define VXLMPR_NT_FIXED_FAMILY(Desc, fam, not_)                                           \
  struct Desc {                                                                           \
    VXLMPR_FAMILY_NAMES(fam)                                                              \
    static constexpr auto kAxes =                                                         \
        std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_##fam##_ctx, kNullTestTypes}};   \
    template <vxlmpr_dtype kType>                                                         \
    static constexpr Fn Kernel() {                                                        \
      if constexpr (vxlmpr_fw::DtypeTraits<kType>::kind == vxlmpr_fw::DtypeKind::kPadded) \
        return &PaddedBody<vxlmpr_fw::LengthType<kType>, not_>;                           \
      else                                                                                \
        return &FixedBody<not_>;                                                          \
    }                                                                                     \
  };

// And for each of the two variable-length families.
#define VXLMPR_NT_VLEN_FAMILY(Desc, fam, not_)                                            \
  struct Desc {                                                                           \
    VXLMPR_FAMILY_NAMES(fam)                                                              \
    static constexpr auto kAxes = std::tuple{                                             \
        vxlmpr_fw::Axis{&Record::latype_vxlmpr_##fam##_ctx, vxlmpr_fw::kVlenLengthTypes}, \
        vxlmpr_fw::Axis{&Record::nulls_vxlmpr_##fam##_ctx, vxlmpr_fw::kFlagAxis}};        \
    template <vxlmpr_dtype kLa, ub4 kNulls>                                               \
    static constexpr Fn Kernel() {                                                        \
      if constexpr (kNulls == 0)                                                          \
        return &FillBody<not_>;                                                           \
      else                                                                                \
        return &LengthBody<vxlmpr_fw::LengthType<kLa>, not_>;                             \
    }                                                                                     \
  };

}  // namespace vxlmpr_nt

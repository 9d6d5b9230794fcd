// The body of the join projections (kernels/join/join_projection.h): one gather over the window,
// parameterised by the row source (probe row or paired build row) and the element copy (a
// fixed number of bytes, or a padded slot), and one NULL-bit copy a 64-bit word at a time.
#pragma once

#include "kernel_framework/kernel_loops.h"
#include "kernels/join/hash_join_body.h"
#include "kernels/join/join_projection.h"
#include "kernels/movement/column_copy_body.h"

namespace vxlmpr_ibc {

// The probe row of matched-list position p.
struct ProbeRowOf {
  const vxlmqxop_tilesize_t *matches;
  explicit ProbeRowOf(const vxlmqxop_join_primitive_args_t *pri)
      : matches(pri->matches_vxlmqxop_join_primitive_args_t) {}
  ub4 operator()(ub4 p) const { return matches[p]; }
};

// The build row paired with the probe row of matched-list position p.
template <class I>
struct BuildRowOf {
  const vxlmqxop_tilesize_t *matches;
  const ub1 *hits;
  explicit BuildRowOf(const vxlmqxop_join_primitive_args_t *pri)
      : matches(pri->matches_vxlmqxop_join_primitive_args_t),
        hits(static_cast<const ub1 *>(pri->hit_positions_vxlmqxop_join_primitive_args_t)) {}
  ub4 operator()(ub4 p) const { return vxlmpr_mem::Load<I>(hits + size_t{matches[p]} * sizeof(I)); }
};

// Element r of a fixed-width column to element o of another.
template <size_t W>
struct CopyElement {
  explicit CopyElement(const vxlmqxop_join_primitive_args_t *) {}
  void operator()(ub1 *out, ub4 o, const ub1 *in, ub4 r) const {
    vxlmpr_copy::MoveUnit<W>(out + size_t{o} * W, in + size_t{r} * W);
  }
};

// Slot r of a padded-string column to slot o: the length, then the bytes it names when they
// fit the slot.
template <class L>
struct CopySlot {
  ub4 slot;
  explicit CopySlot(const vxlmqxop_join_primitive_args_t *pri) {
    const ub4 bits = pri->outehs_vxlmqxop_join_primitive_args_t->width_vxlotp_ehs;
    slot = (bits >> 3) + ((bits & 7) != 0 ? 1 : 0);
  }
  void operator()(ub1 *out, ub4 o, const ub1 *in, ub4 r) const {
    const ub1 *src = in + size_t{r} * slot;
    ub1 *dst = out + size_t{o} * slot;
    const L len = vxlmpr_mem::Load<L>(src);
    vxlmpr_mem::Store<L>(dst, len);
    if (slot >= sizeof(L) && len <= slot - sizeof(L)) memcpy(dst + sizeof(L), src + sizeof(L), len);
  }
};

// Output NULL bits of the window: the source rows' bits, or cleared without a NULL vector.
template <class RowOf>
void CopyNullBits(const vxlmqxop_join_primitive_args_t *pri, const RowOf &row_of,
                  const vxlmqxop_tilesize_t *window, ub4 n) {
  ub1 *out = pri->outcol_nullbv_vxlmqxop_join_primitive_args_t;
  const ub1 *in = pri->inpcol_nullbv_vxlmqxop_join_primitive_args_t;
  const ub4 out_first = pri->outcol_startoffset_vxlmqxop_join_primitive_args_t +
                        pri->outcol_nullbvstartidx_vxlmqxop_join_primitive_args_t;
  const ub4 in_start = pri->inpcol_nullbvstartidx_vxlmqxop_join_primitive_args_t;
  vxlmpr_loop::ForEachWord(n, [&](ub4 base, unsigned k) {
    const ub8 w = in == nullptr ? 0 : vxlmpr_loop::RowsWord(base, k, [&](ub4 i) {
      return vxlmqxra2_bv_bittest(in, in_start + row_of(window[i])) != 0;
    });
    vxlmpr_loop::StoreNullRows(out, ub4{out_first + base}, w, k);
  });
}

inline const vxlmqxop_join_primitive_args_t *Pri(const vxlmpr_ibc_probe_projprobecol_args_t *a) {
  return a->pri_args_vxlmpr_ibc_probe_projprobecol_args_t;
}
inline const vxlmqxop_join_primitive_args_t *Pri(const vxlmpr_ibc_probe_projbuildcol_args_t *a) {
  return a->pri_args_vxlmpr_ibc_probe_projbuildcol_args_t;
}

template <class RowOf, class Copy, bool kNullable, class Args>
ub1 ProjectBody(Args *a) {
  const vxlmqxop_join_primitive_args_t *pri = Pri(a);
  const ub4 n = pri->projrows_num_vxlmqxop_join_primitive_args_t;
  if (n == 0) return VXLMPR_DTYPE_RET_OK;
  const vxlmqxop_tilesize_t *window = pri->projrows_vxlmqxop_join_primitive_args_t +
                                      pri->projrows_startidx_vxlmqxop_join_primitive_args_t;
  const RowOf row_of(pri);
  const Copy copy(pri);
  const auto *in = static_cast<const ub1 *>(pri->inpcolumn_vxlmqxop_join_primitive_args_t);
  auto *out = static_cast<ub1 *>(pri->outcolumn_vxlmqxop_join_primitive_args_t);
  const ub4 o = pri->outcol_startoffset_vxlmqxop_join_primitive_args_t;
  for (ub4 i = 0; i < n; ++i) copy(out, o + i, in, row_of(window[i]));
  if constexpr (kNullable) CopyNullBits(pri, row_of, window, n);
  return VXLMPR_DTYPE_RET_OK;
}

// The element copy of a column type.
template <vxlmpr_dtype T, bool = vxlmpr_copy::IsPadded(T)>
struct CopyOfType {
  using type = CopyElement<vxlmpr_copy::WidthOf<T>()>;
};
template <vxlmpr_dtype T>
struct CopyOfType<T, true> {
  using type = CopySlot<vxlmpr_fw::LengthType<T>>;
};
template <vxlmpr_dtype T>
using CopyOf = typename CopyOfType<T>::type;

}  // namespace vxlmpr_ibc

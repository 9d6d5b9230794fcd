// The family vxlmpr_vlen_pack: values in fixed slots moved to back to back, in place.
#include "kernels/string/length_array.h"
#include "kernels/string/length_array_body.h"

namespace {

// Every value fits its slot, so the destination never passes the source: where the two
// ranges overlap the destination lies below, and memmove copies that case correctly.
template <class L, bool kNulls>
ub1 PackBody(vxlmqx_col_t *col, ub4 n_rows) {
  ub1 *data = col->data_vxlmqx_col;
  const ub1 *la = col->la_vxlmqx_col;
  const ub4 pad = col->pad_vxlmqx_col;
  if (n_rows == 0) return VXLMPR_DTYPE_RET_OK;
  // Row 0's value already stands at byte 0.
  ub4 dest = static_cast<ub4>(vxlmpr_la::Entry<L, kNulls>(la, 0));
  ub4 src = pad;
  for (ub4 row = 1; row < n_rows; ++row, src += pad) {
    ub4 len = static_cast<ub4>(vxlmpr_la::Entry<L, kNulls>(la, row));
    if (len == 0) continue;
    if (dest + len < src)
      memcpy(data + dest, data + src, len);
    else
      memmove(data + dest, data + src, len);
    dest += len;
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct VlenPackFamily {
  using Record = vxlmpr_vlen_pack_ctx_t;
  using Fn = vxlmpr_vlen_pack_fp;
  static constexpr const char *kName = "vxlmpr_vlen_pack";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_vlen_pack_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_vlen_pack_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::latype_vxlmpr_vlen_pack_ctx, vxlmpr_fw::kVlenLengthTypes},
                 vxlmpr_fw::Axis{&Record::nulls_vxlmpr_vlen_pack_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kLa, ub4 kNulls>
  static constexpr Fn Kernel() {
    return &PackBody<vxlmpr_la::Len<kLa>, kNulls != 0>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(vlen_pack, VlenPackFamily, 8)

vxlmpr_vlen_pack_fp vxlmpr_vlen_pack_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype latype,
                                            ub4 nulls) {
  return vxlmpr_fw::Get<VlenPackFamily>(pr_ctx, latype, nulls);
}

#define VXLMPR_VLEN_PACK_NAMED(la, nulls)                                                       \
  ub1 vxlmpr_vlen_pack_VXLMPR_DTYPE_VLEN_LATYPE_##la##_##nulls(vxlmqx_col_t *col, ub4 n_rows) { \
    return VlenPackFamily::Kernel<VXLMPR_DTYPE_VLEN_LATYPE_##la, nulls>()(col, n_rows);         \
  }
VXLMPR_VLEN_PACK_NAMED(UB1, FALSE)
VXLMPR_VLEN_PACK_NAMED(UB1, TRUE)
VXLMPR_VLEN_PACK_NAMED(UB2, FALSE)
VXLMPR_VLEN_PACK_NAMED(UB2, TRUE)
VXLMPR_VLEN_PACK_NAMED(UB4, FALSE)
VXLMPR_VLEN_PACK_NAMED(UB4, TRUE)
VXLMPR_VLEN_PACK_NAMED(UB8, FALSE)
VXLMPR_VLEN_PACK_NAMED(UB8, TRUE)
#undef VXLMPR_VLEN_PACK_NAMED

// The families vxlmpr_grpby_spill and vxlmpr_grpby_spill_vlen: the rows the hash table cannot
// take, copied unchanged into the spill tile. Entry j of a call copies input row
// spill_arr[spill_arr_offset + j] to output row out_start_idx + j. Fixed-width values by width
// (types of one width share one instance; padded slots whole, whatever their length width),
// with the NULL bits for the nullable kernels; variable-length values into fixed slots by the
// widths of their length and offset entries.
#include "kernel_framework/kernel_family.h"
#include "kernels/group_by/group_by_kernels.h"
#include "kernels/group_by/group_by_steps.h"

namespace {

using vxlmpr_fw::DtypeKind;

// The NULL bits of the copied rows, for a nullable kernel on an input with NULLs; the output's
// bits are untouched otherwise.
template <bool kNullable>
inline void SpillNullBits(const vxlmqx_col_t *in, vxlmqx_col_t *out, ub4 n, ub4 out_start,
                          const ub2 *spill_arr, ub4 offset) {
  if (kNullable && in->has_nulls_vxlmqx_col)
    vxlmpr_gby::GatherNullBits(in, out->nullbitvec_vxlmqx_col, out_start, spill_arr, offset, n);
}

template <size_t W, bool kNullable>
ub1 SpillBody(vxlmqx_col_t *inbuf, vxlmqx_col_t *outbuf, ub4 spill_nrows, ub4 out_start_idx,
              const ub2 *spill_arr, ub4 spill_arr_offset, ub2 /*vlen_maxw*/) {
  const ub1 *in = inbuf->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col + ub8{out_start_idx} * W;
  const ub2 *list = spill_arr + spill_arr_offset;
  for (ub4 j = 0; j < spill_nrows; ++j)
    vxlmpr_gby::CopyValue<W>(out + ub8{j} * W, in + ub8{list[j]} * W);
  SpillNullBits<kNullable>(inbuf, outbuf, spill_nrows, out_start_idx, spill_arr, spill_arr_offset);
  return VXLMPR_DTYPE_RET_OK;
}

// Padded slots of the output's width (the input has the same encoding), copied whole.
template <bool kNullable>
ub1 PaddedSpillBody(vxlmqx_col_t *inbuf, vxlmqx_col_t *outbuf, ub4 spill_nrows, ub4 out_start_idx,
                    const ub2 *spill_arr, ub4 spill_arr_offset, ub2 /*vlen_maxw*/) {
  const ub8 width = vxlmpr_gby::PaddedSlotWidth(outbuf);
  if (width == 0) return VXLMPR_DTYPE_RET_ERROR;
  const ub1 *in = inbuf->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col + out_start_idx * width;
  const ub2 *list = spill_arr + spill_arr_offset;
  for (ub4 j = 0; j < spill_nrows; ++j) memcpy(out + j * width, in + list[j] * width, width);
  SpillNullBits<kNullable>(inbuf, outbuf, spill_nrows, out_start_idx, spill_arr, spill_arr_offset);
  return VXLMPR_DTYPE_RET_OK;
}

struct GrpbySpillFamily {
  using Record = vxlmpr_grpby_spill_ctx_t;
  using Fn = vxlmpr_grpby_spill_fp;
  static constexpr const char *kName = "vxlmpr_grpby_spill";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_grpby_spill_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_grpby_spill_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_grpby_spill_ctx, vxlmpr_fw::kTileDtypes},
                 vxlmpr_fw::Axis{&Record::nullable_vxlmpr_grpby_spill_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    if constexpr (vxlmpr_fw::DtypeTraits<kType>::kind == DtypeKind::kPadded)
      return &PaddedSpillBody<kNullable != 0>;
    else
      return &SpillBody<sizeof(vxlmpr_fw::CType<kType>), kNullable != 0>;
  }
};

// Variable-length values: the length (same width, unchanged) to entry out_start_idx + j of the
// output's length array and the bytes to the slot at (out_start_idx + j) * vlen_maxw. A NULL
// row keeps its all-ones length and has no bytes; a value longer than the slot is not written
// (neither length nor bytes) and makes the call return ERROR. The output's offsets are not
// written.
template <class L, class P>
ub1 SpillVlenBody(vxlmqx_col_t *inbuf, vxlmqx_col_t *outbuf, ub4 spill_nrows, ub4 out_start_idx,
                  const ub2 *spill_arr, ub4 spill_arr_offset, ub2 vlen_maxw) {
  const ub1 *in = inbuf->data_vxlmqx_col;
  const ub1 *in_la = inbuf->la_vxlmqx_col;
  const ub1 *in_pla = inbuf->pla_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  ub1 *out_la = outbuf->la_vxlmqx_col;
  const ub2 *list = spill_arr + spill_arr_offset;
  ub1 status = VXLMPR_DTYPE_RET_OK;
  for (ub4 j = 0; j < spill_nrows; ++j) {
    const ub2 r = list[j];
    const ub8 q = ub8{out_start_idx} + j;
    const L len = vxlmpr_mem::Load<L>(in_la + ub8{r} * sizeof(L));
    if (len != vxlmpr_gby::kNullLength<L> && len > vlen_maxw) {
      status = VXLMPR_DTYPE_RET_ERROR;
      continue;
    }
    vxlmpr_mem::Store(out_la + q * sizeof(L), len);
    if (len == vxlmpr_gby::kNullLength<L>) continue;
    const P off = vxlmpr_mem::Load<P>(in_pla + ub8{r} * sizeof(P));
    memcpy(out + q * vlen_maxw, in + off, static_cast<size_t>(len));
  }
  return status;
}

struct GrpbySpillVlenFamily {
  using Record = vxlmpr_grpby_spill_vlen_ctx_t;
  using Fn = vxlmpr_grpby_spill_vlen_fp;
  static constexpr const char *kName = "vxlmpr_grpby_spill_vlen";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_grpby_spill_vlen_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_grpby_spill_vlen_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype_vxlmpr_grpby_spill_vlen_ctx, vxlmpr_gby::kWidthAxis},
      vxlmpr_fw::Axis{&Record::platype_vxlmpr_grpby_spill_vlen_ctx, vxlmpr_gby::kWidthAxis}};
  template <ub4 kLatype, ub4 kPlatype>
  static constexpr Fn Kernel() {
    return &SpillVlenBody<vxlmpr_gby::EntryType<kLatype>, vxlmpr_gby::EntryType<kPlatype>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(grpby_spill, GrpbySpillFamily, 58)
VXLMPR_FAMILY_ENTRY_POINTS(grpby_spill_vlen, GrpbySpillVlenFamily, 16)

vxlmpr_grpby_spill_fp vxlmpr_grpby_spill_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                ub4 nullable) {
  return vxlmpr_fw::Get<GrpbySpillFamily>(pr_ctx, dtype, nullable);
}
vxlmpr_grpby_spill_vlen_fp vxlmpr_grpby_spill_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 latype,
                                                          ub4 platype) {
  return vxlmpr_fw::Get<GrpbySpillVlenFamily>(pr_ctx, latype, platype);
}

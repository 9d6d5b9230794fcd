// The families vxlmpr_grpby_insert and vxlmpr_grpby_insert_vlen: the key of each row that
// opens a group, copied into its bucket. Fixed-width keys by value width (types of one width
// share one instance; padded slots are copied whole whatever their length width), then the
// NULL marks of the nullable kernels; variable-length keys into fixed slots by the widths of
// their length and offset entries.
#include "kernel_framework/kernel_family.h"
#include "kernels/group_by/group_by_kernels.h"
#include "kernels/group_by/group_by_steps.h"

namespace {

using vxlmpr_fw::DtypeKind;

// Marks the buckets whose new key is NULL. With one key column every NULL key of a tile has
// one hash and one bucket, so the list holds at most one: the walk stops at the first.
template <bool kNullable>
inline void MarkNullKeys(const vxlmqx_col_t *ip, ub4 nrows, vxlmqx_col_t *ht, const ub2 *insert_arr,
                         const ub4 *ht_pos_arr, ub2 nkeycols) {
  if constexpr (kNullable) {
    if (!ip->has_nulls_vxlmqx_col) return;
    ht->has_nulls_vxlmqx_col = 1;
    ht->nullbitvec_startidx_vxlmqx_col = 0;
    const ub1 *in_nulls = ip->nullbitvec_vxlmqx_col;
    const ub4 start = ip->nullbitvec_startidx_vxlmqx_col;
    // One branch per listed row: the rows are a gather, so no NULL word can be loaded, and
    // building one from per-row bits measured slower than the branch (mostly not taken).
    for (ub4 i = 0; i < nrows; ++i) {
      const ub2 r = insert_arr[i];
      if (vxlmqxra2_bv_bittest(in_nulls, start + r)) {
        vxlmqxra2_bv_bitset(ht->nullbitvec_vxlmqx_col, ht_pos_arr[r]);
        if (nkeycols == 1) break;
      }
    }
  }
}

template <size_t W, bool kNullable>
ub1 InsertBody(vxlmqx_col_t *ip_kcol, ub4 nrows, vxlmqx_col_t *ht_kcol, const ub2 *insert_arr,
               const ub4 *ht_pos_arr, ub2 /*vlen_maxw*/, ub2 nkeycols) {
  const ub1 *in = ip_kcol->data_vxlmqx_col;
  ub1 *ht = ht_kcol->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i) {
    const ub2 r = insert_arr[i];
    vxlmpr_gby::CopyValue<W>(ht + ub8{ht_pos_arr[r]} * W, in + ub8{r} * W);
  }
  MarkNullKeys<kNullable>(ip_kcol, nrows, ht_kcol, insert_arr, ht_pos_arr, nkeycols);
  return VXLMPR_DTYPE_RET_OK;
}

// Padded slots: the input's slot width (the table's slots have the input's layout).
template <bool kNullable>
ub1 PaddedInsertBody(vxlmqx_col_t *ip_kcol, ub4 nrows, vxlmqx_col_t *ht_kcol, const ub2 *insert_arr,
                     const ub4 *ht_pos_arr, ub2 /*vlen_maxw*/, ub2 nkeycols) {
  const ub8 width = vxlmpr_gby::PaddedSlotWidth(ip_kcol);
  if (width == 0) return VXLMPR_DTYPE_RET_ERROR;
  const ub1 *in = ip_kcol->data_vxlmqx_col;
  ub1 *ht = ht_kcol->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i) {
    const ub2 r = insert_arr[i];
    memcpy(ht + ht_pos_arr[r] * width, in + r * width, width);
  }
  MarkNullKeys<kNullable>(ip_kcol, nrows, ht_kcol, insert_arr, ht_pos_arr, nkeycols);
  return VXLMPR_DTYPE_RET_OK;
}

struct GrpbyInsertFamily {
  using Record = vxlmpr_grpby_insert_ctx_t;
  using Fn = vxlmpr_grpby_insert_fp;
  static constexpr const char *kName = "vxlmpr_grpby_insert";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_grpby_insert_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_grpby_insert_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_grpby_insert_ctx, vxlmpr_fw::kTileDtypes},
                 vxlmpr_fw::Axis{&Record::nullable_vxlmpr_grpby_insert_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    if constexpr (vxlmpr_fw::DtypeTraits<kType>::kind == DtypeKind::kPadded)
      return &PaddedInsertBody<kNullable != 0>;
    else
      return &InsertBody<sizeof(vxlmpr_fw::CType<kType>), kNullable != 0>;
  }
};

// Variable-length keys: length entry L, offset entry P. The key goes to byte k * W of the
// table's data (W = vlen_maxw), its length to entry k of the table's length array. A NULL key
// keeps its all-ones length and has no bytes; a key longer than the slot is not written at all
// (neither length nor bytes) and makes the call return ERROR.
template <class L, class P>
ub1 InsertVlenBody(vxlmqx_col_t *ip_kcol, ub4 nrows, vxlmqx_col_t *ht_kcol, const ub2 *insert_arr,
                   const ub4 *ht_pos_arr, ub2 vlen_maxw, ub2 /*nkeycols*/) {
  const ub1 *in = ip_kcol->data_vxlmqx_col;
  const ub1 *in_la = ip_kcol->la_vxlmqx_col;
  const ub1 *in_pla = ip_kcol->pla_vxlmqx_col;
  ub1 *ht = ht_kcol->data_vxlmqx_col;
  ub1 *ht_la = ht_kcol->la_vxlmqx_col;
  ub1 status = VXLMPR_DTYPE_RET_OK;
  for (ub4 i = 0; i < nrows; ++i) {
    const ub2 r = insert_arr[i];
    const ub4 k = ht_pos_arr[r];
    const L len = vxlmpr_mem::Load<L>(in_la + ub8{r} * sizeof(L));
    if (len == vxlmpr_gby::kNullLength<L>) {
      vxlmpr_mem::Store(ht_la + ub8{k} * sizeof(L), len);
      continue;
    }
    if (len > vlen_maxw) {
      status = VXLMPR_DTYPE_RET_ERROR;
      continue;
    }
    vxlmpr_mem::Store(ht_la + ub8{k} * sizeof(L), len);
    const P off = vxlmpr_mem::Load<P>(in_pla + ub8{r} * sizeof(P));
    memcpy(ht + ub8{k} * vlen_maxw, in + off, static_cast<size_t>(len));
  }
  return status;
}

struct GrpbyInsertVlenFamily {
  using Record = vxlmpr_grpby_insert_vlen_ctx_t;
  using Fn = vxlmpr_grpby_insert_vlen_fp;
  static constexpr const char *kName = "vxlmpr_grpby_insert_vlen";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_grpby_insert_vlen_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_grpby_insert_vlen_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype_vxlmpr_grpby_insert_vlen_ctx, vxlmpr_gby::kWidthAxis},
      vxlmpr_fw::Axis{&Record::platype_vxlmpr_grpby_insert_vlen_ctx, vxlmpr_gby::kWidthAxis}};
  template <ub4 kLatype, ub4 kPlatype>
  static constexpr Fn Kernel() {
    return &InsertVlenBody<vxlmpr_gby::EntryType<kLatype>, vxlmpr_gby::EntryType<kPlatype>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(grpby_insert, GrpbyInsertFamily, 58)
VXLMPR_FAMILY_ENTRY_POINTS(grpby_insert_vlen, GrpbyInsertVlenFamily, 16)

vxlmpr_grpby_insert_fp vxlmpr_grpby_insert_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                  ub4 nullable) {
  return vxlmpr_fw::Get<GrpbyInsertFamily>(pr_ctx, dtype, nullable);
}
vxlmpr_grpby_insert_vlen_fp vxlmpr_grpby_insert_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 latype,
                                                            ub4 platype) {
  return vxlmpr_fw::Get<GrpbyInsertVlenFamily>(pr_ctx, latype, platype);
}

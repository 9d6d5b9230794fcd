// The families vxlmpr_grpby_recheck and vxlmpr_grpby_recheck_vlen: for each entry of the
// recheck list, whether its row's key agrees with the key stored in its bucket; a mismatch
// clears the entry's bit of same_keys_bv (entry number, not row). One body per key class over
// the equality steps of kernels/group_by/group_by_steps.h, built 64 entries a word; in the
// nullable kernels a row's NULL bit is compared first, and two NULLs agree whatever their bytes.
#include "kernel_framework/kernel_family.h"
#include "kernels/group_by/group_by_kernels.h"
#include "kernels/group_by/group_by_steps.h"

namespace {

using vxlmpr_fw::DtypeKind;

template <class Eq, size_t W, bool kNullable>
ub1 RecheckBody(vxlmqx_col_t *ip_kcol, ub4 recheck_nrows, vxlmqx_col_t *ht_kcol,
                const ub2 *recheck_arr, const ub4 *ht_pos_arr, ub1 *same_keys_bv) {
  const ub1 *in = ip_kcol->data_vxlmqx_col;
  const ub1 *ht = ht_kcol->data_vxlmqx_col;
  vxlmpr_gby::ClearWhereKeysDiffer(
      ip_kcol, ht_kcol, recheck_arr, ht_pos_arr, same_keys_bv, recheck_nrows, kNullable,
      [&](ub2 r) { return Eq::Same(in + ub8{r} * W, ht + ub8{ht_pos_arr[r]} * W); });
  return VXLMPR_DTYPE_RET_OK;
}

// Padded keys: slots of the input's width in both columns, compared under the input's
// collation. Without a collation nothing can be compared: no bit is cleared, ERROR.
template <class L, bool kNullable>
ub1 PaddedRecheckBody(vxlmqx_col_t *ip_kcol, ub4 recheck_nrows, vxlmqx_col_t *ht_kcol,
                      const ub2 *recheck_arr, const ub4 *ht_pos_arr, ub1 *same_keys_bv) {
  const ub8 width = vxlmpr_gby::PaddedSlotWidth(ip_kcol);
  const CHARSET_INFO *cs = vxlmpr_gby::PaddedCollation(ip_kcol);
  if (cs == nullptr || width < sizeof(L)) return VXLMPR_DTYPE_RET_ERROR;
  const ub1 *in = ip_kcol->data_vxlmqx_col;
  const ub1 *ht = ht_kcol->data_vxlmqx_col;
  vxlmpr_gby::ClearWhereKeysDiffer(ip_kcol, ht_kcol, recheck_arr, ht_pos_arr, same_keys_bv,
                                   recheck_nrows, kNullable, [&](ub2 r) {
                                     return vxlmpr_gby::SamePadded<L>::Same(
                                         cs, width, in + r * width, ht + ht_pos_arr[r] * width);
                                   });
  return VXLMPR_DTYPE_RET_OK;
}

struct GrpbyRecheckFamily {
  using Record = vxlmpr_grpby_recheck_ctx_t;
  using Fn = vxlmpr_grpby_recheck_fp;
  static constexpr const char *kName = "vxlmpr_grpby_recheck";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_grpby_recheck_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_grpby_recheck_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_grpby_recheck_ctx, vxlmpr_fw::kTileDtypes},
                 vxlmpr_fw::Axis{&Record::nullable_vxlmpr_grpby_recheck_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    if constexpr (vxlmpr_fw::DtypeTraits<kType>::kind == DtypeKind::kPadded)
      return &PaddedRecheckBody<vxlmpr_fw::LengthType<kType>, kNullable != 0>;
    else
      return &RecheckBody<vxlmpr_gby::SameStep<kType>, sizeof(vxlmpr_fw::CType<kType>),
                          kNullable != 0>;
  }
};

// Variable-length keys: the row's bytes through its 4-byte offset (the width the operator
// selects for insertion), the bucket's at k * W with W the table column's pad. Byte for byte,
// or (kCollated) under the collation of the input's VAR header; without a known collation
// nothing is compared: no bit is cleared, ERROR.
template <class L, bool kCollated>
ub1 RecheckVlenBody(vxlmqx_col_t *ip_kcol, ub4 recheck_nrows, vxlmqx_col_t *ht_kcol,
                    const ub2 *recheck_arr, const ub4 *ht_pos_arr, ub1 *same_keys_bv) {
  const CHARSET_INFO *cs = kCollated ? vxlmpr_gby::VarCollation(ip_kcol) : nullptr;
  if (kCollated && cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  const ub1 *in = ip_kcol->data_vxlmqx_col;
  const ub1 *in_la = ip_kcol->la_vxlmqx_col;
  const ub1 *in_pla = ip_kcol->pla_vxlmqx_col;
  const ub1 *ht = ht_kcol->data_vxlmqx_col;
  const ub1 *ht_la = ht_kcol->la_vxlmqx_col;
  const ub8 width = ht_kcol->pad_vxlmqx_col;
  vxlmpr_gby::ClearWhere(same_keys_bv, recheck_nrows, [&](ub4 j) {
    const ub2 r = recheck_arr[j];
    const ub4 k = ht_pos_arr[r];
    const L lr = vxlmpr_mem::Load<L>(in_la + ub8{r} * sizeof(L));
    const L ls = vxlmpr_mem::Load<L>(ht_la + ub8{k} * sizeof(L));
    const ub4 off = vxlmpr_mem::Load<ub4>(in_pla + ub8{r} * 4);
    if constexpr (kCollated)
      return !vxlmpr_gby::SameVarCollated<L>::Same(cs, lr, in + off, ls, ht + k * width, width);
    else
      return !vxlmpr_gby::SameVarLength<L>::Same(lr, in + off, ls, ht + k * width, width);
  });
  return VXLMPR_DTYPE_RET_OK;
}

struct GrpbyRecheckVlenFamily {
  using Record = vxlmpr_grpby_recheck_vlen_ctx_t;
  using Fn = vxlmpr_grpby_recheck_vlen_fp;
  static constexpr const char *kName = "vxlmpr_grpby_recheck_vlen";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_grpby_recheck_vlen_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_grpby_recheck_vlen_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::latype_vxlmpr_grpby_recheck_vlen_ctx, vxlmpr_gby::kWidthAxis}};
  template <ub4 kLatype>
  static constexpr Fn Kernel() {
    return &RecheckVlenBody<vxlmpr_gby::EntryType<kLatype>, false>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(grpby_recheck, GrpbyRecheckFamily, 58)
VXLMPR_FAMILY_ENTRY_POINTS(grpby_recheck_vlen, GrpbyRecheckVlenFamily, 4)

vxlmpr_grpby_recheck_fp vxlmpr_grpby_recheck_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                    ub4 nullable) {
  return vxlmpr_fw::Get<GrpbyRecheckFamily>(pr_ctx, dtype, nullable);
}
vxlmpr_grpby_recheck_vlen_fp vxlmpr_grpby_recheck_vlen_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                              ub4 latype) {
  return vxlmpr_fw::Get<GrpbyRecheckVlenFamily>(pr_ctx, latype);
}
vxlmpr_grpby_recheck_vlen_fp vxlmpr_grpby_recheck_vlen_collated_get(ub4 latype) {
  switch (latype) {
    case 0:
      return &RecheckVlenBody<ub1, true>;
    case 1:
      return &RecheckVlenBody<ub2, true>;
    case 2:
      return &RecheckVlenBody<ub4, true>;
    case 3:
      return &RecheckVlenBody<ub8, true>;
    default:
      return nullptr;
  }
}

// The table, lookup and entry points of vxlmpr_grpby_agg_min_max, and the rows of the
// dictionary and padded-string inputs; the rows of the numeric and decimal inputs are built in
// grpby_min_max_table_<n>.cc, four input types a unit.
#include <cstring>
#include <utility>

#include "kernels/group_by/grpby_aggregate_body.h"

using vxlmpr_grpagg::GrpbyMinMaxFamily;

VXLMPR_GRPBY_MIN_MAX_ROW(12)
VXLMPR_GRPBY_MIN_MAX_ROW(13)
VXLMPR_GRPBY_MIN_MAX_ROW(14)
VXLMPR_GRPBY_MIN_MAX_ROW(15)
VXLMPR_GRPBY_MIN_MAX_ROW(16)
VXLMPR_GRPBY_MIN_MAX_ROW(17)
VXLMPR_GRPBY_MIN_MAX_ROW(18)
VXLMPR_GRPBY_MIN_MAX_ROW(19)
VXLMPR_GRPBY_MIN_MAX_ROW(20)
VXLMPR_GRPBY_MIN_MAX_ROW(21)
VXLMPR_GRPBY_MIN_MAX_ROW(22)
VXLMPR_GRPBY_MIN_MAX_ROW(23)
VXLMPR_GRPBY_MIN_MAX_ROW(24)
VXLMPR_GRPBY_MIN_MAX_ROW(25)
VXLMPR_GRPBY_MIN_MAX_ROW(26)
VXLMPR_GRPBY_MIN_MAX_ROW(27)
VXLMPR_GRPBY_MIN_MAX_ROW(28)

const std::array<const vxlmpr_grpby_agg_min_max_fp *, 29> GrpbyMinMaxFamily::kRows = {
    kGrpbyMinMaxRow0.data(),  kGrpbyMinMaxRow1.data(),  kGrpbyMinMaxRow2.data(),
    kGrpbyMinMaxRow3.data(),  kGrpbyMinMaxRow4.data(),  kGrpbyMinMaxRow5.data(),
    kGrpbyMinMaxRow6.data(),  kGrpbyMinMaxRow7.data(),  kGrpbyMinMaxRow8.data(),
    kGrpbyMinMaxRow9.data(),  kGrpbyMinMaxRow10.data(), kGrpbyMinMaxRow11.data(),
    kGrpbyMinMaxRow12.data(), kGrpbyMinMaxRow13.data(), kGrpbyMinMaxRow14.data(),
    kGrpbyMinMaxRow15.data(), kGrpbyMinMaxRow16.data(), kGrpbyMinMaxRow17.data(),
    kGrpbyMinMaxRow18.data(), kGrpbyMinMaxRow19.data(), kGrpbyMinMaxRow20.data(),
    kGrpbyMinMaxRow21.data(), kGrpbyMinMaxRow22.data(), kGrpbyMinMaxRow23.data(),
    kGrpbyMinMaxRow24.data(), kGrpbyMinMaxRow25.data(), kGrpbyMinMaxRow26.data(),
    kGrpbyMinMaxRow27.data(), kGrpbyMinMaxRow28.data()};

VXLMPR_FAMILY_ENTRY_POINTS(grpby_agg_min_max, GrpbyMinMaxFamily, 3364)

vxlmpr_grpby_agg_min_max_fp vxlmpr_grpby_agg_min_max_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            vxlmpr_dtype dtype1,
                                                            vxlmpr_dtype dtype2,
                                                            vxloqc_opt_type comp, ub4 nullable) {
  return vxlmpr_fw::Get<GrpbyMinMaxFamily>(pr_ctx, dtype1, dtype2, comp, nullable);
}

namespace {

// MIN and MAX of variable-length strings: input length entry Li, table length entry Lt. Row r's
// bytes are at its 4-byte offset, bucket k's at k * W (W the table column's pad); an all-ones
// length is NULL (a row that takes no part, a bucket without a value yet, which the first row
// takes). Strings are ordered under the collation of the input's VAR header, and one that ties
// never replaces the bucket's. A row longer than the slot, or whose length the table's entry
// cannot hold apart from NULL, is not folded and makes the call return ERROR.
template <class Li, class Lt, bool kMax>
ub1 VlenMinMaxBody(void *in_col, ub4 nrows, void *ht_acol, const ub4 *ht_pos_arr,
                   const ub2 *agg_arr) {
  const auto *ip = static_cast<const vxlmqx_col_t *>(in_col);
  auto *ht = static_cast<vxlmqx_col_t *>(ht_acol);
  if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
  const CHARSET_INFO *cs = vxlmpr_gby::VarCollation(ip);
  if (cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  const ub1 *in = ip->data_vxlmqx_col;
  const ub1 *in_la = ip->la_vxlmqx_col;
  const ub1 *in_pla = ip->pla_vxlmqx_col;
  ub1 *slots = ht->data_vxlmqx_col;
  ub1 *ht_la = ht->la_vxlmqx_col;
  const ub8 width = ht->pad_vxlmqx_col;
  ub1 status = VXLMPR_DTYPE_RET_OK;
  for (ub4 i = 0; i < nrows; ++i) {
    const ub2 r = agg_arr[i];
    const Li len = vxlmpr_mem::Load<Li>(in_la + ub8{r} * sizeof(Li));
    if (len == vxlmpr_gby::kNullLength<Li>) continue;
    if (len > width || ub8{len} >= ub8{vxlmpr_gby::kNullLength<Lt>}) {
      status = VXLMPR_DTYPE_RET_ERROR;
      continue;
    }
    const ub4 k = ht_pos_arr[r];
    const ub1 *row = in + vxlmpr_mem::Load<ub4>(in_pla + ub8{r} * 4);
    ub1 *slot = slots + ub8{k} * width;
    const Lt held = vxlmpr_mem::Load<Lt>(ht_la + ub8{k} * sizeof(Lt));
    if (held != vxlmpr_gby::kNullLength<Lt> &&
        !vxlmpr_agg::StringMinMaxStep<kMax>::Beats(cs, row, len, slot, held))
      continue;
    memcpy(slot, row, static_cast<size_t>(len));
    vxlmpr_mem::Store(ht_la + ub8{k} * sizeof(Lt), static_cast<Lt>(len));
  }
  return status;
}

struct VlenMinMaxTable {
  template <size_t I>
  static constexpr vxlmpr_grpby_agg_min_max_fp Kernel() {
    return &VlenMinMaxBody<vxlmpr_gby::EntryType<static_cast<ub4>(I / 8)>,
                           vxlmpr_gby::EntryType<static_cast<ub4>(I / 2 % 4)>, I % 2 != 0>;
  }
  template <size_t... I>
  static constexpr auto Build(std::index_sequence<I...>) {
    return std::array<vxlmpr_grpby_agg_min_max_fp, sizeof...(I)>{Kernel<I>()...};
  }
};
constexpr auto kVlenMinMax = VlenMinMaxTable::Build(std::make_index_sequence<32>{});

}  // namespace

vxlmpr_grpby_agg_min_max_fp vxlmpr_grpby_agg_min_max_vlen_get(ub4 in_latype, ub4 ht_latype,
                                                              vxloqc_opt_type comp) {
  if (in_latype >= 4 || ht_latype >= 4 ||
      (comp != VXLOQC_OPT_TYPE_MN && comp != VXLOQC_OPT_TYPE_MX))
    return nullptr;
  return kVlenMinMax[in_latype * 8 + ht_latype * 2 + (comp == VXLOQC_OPT_TYPE_MX ? 1 : 0)];
}

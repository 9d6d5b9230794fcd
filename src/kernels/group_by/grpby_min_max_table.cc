// The table, lookup and entry points of vxlmpr_grpby_agg_min_max, and the rows of the
// dictionary and padded-string inputs; the rows of the numeric and decimal inputs are built in
// grpby_min_max_table_<n>.cc, four input types a unit.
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

// The table, lookup and entry points of vxlmpr_case; its 4,000 entries are built ten units
// apart, one THEN type each (case_table_<p>.cc).
#include "kernels/case/case_body.h"

using vxlmpr_case::CaseFamily;

const std::array<const vxlmpr_case_fp *, 10> CaseFamily::kRows = {
    kCaseRow0.data(), kCaseRow1.data(), kCaseRow2.data(), kCaseRow3.data(), kCaseRow4.data(),
    kCaseRow5.data(), kCaseRow6.data(), kCaseRow7.data(), kCaseRow8.data(), kCaseRow9.data()};

VXLMPR_FAMILY_ENTRY_POINTS(case, CaseFamily, 4000)

vxlmpr_case_fp vxlmpr_case_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype2,
                                  vxlmpr_dtype dtype3, vxlmpr_dtype dtype4, vxloqc_opt_type clause,
                                  vxlmpr_opn_type col1, vxlmpr_opn_type col2) {
  return vxlmpr_fw::Get<CaseFamily>(pr_ctx, dtype2, dtype3, dtype4, clause, col1, col2);
}

// The family vxlmpr_print_column: a column of unsigned values to the log.
#include "kernels/print/column_print.h"

#include "base/logging.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/unaligned.h"

namespace {

template <class T>
ub1 PrintBody(void *colptr, ub4 numrows, const char *prefix) {
  const ub1 *p = static_cast<const ub1 *>(colptr);
  for (ub4 i = 0; i < numrows; ++i) {
    ub8 v = vxlmpr_mem::Load<T>(p + static_cast<size_t>(i) * sizeof(T));
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_NO_FORMAT, "%s %lld\n", prefix, static_cast<long long>(v));
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct PrintColumnFamily {
  using Record = vxlmpr_print_column_ctx_t;
  using Fn = vxlmpr_print_column_fp;
  static constexpr const char *kName = "vxlmpr_print_column";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_print_column_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_print_column_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::coltype_vxlmpr_print_column_ctx, std::array<ub4, 4>{0, 1, 2, 3}}};
  template <ub4 kColtype>
  static constexpr Fn Kernel() {
    if constexpr (kColtype == 0)
      return &PrintBody<ub1>;
    else if constexpr (kColtype == 1)
      return &PrintBody<ub2>;
    else if constexpr (kColtype == 2)
      return &PrintBody<ub4>;
    else
      return &PrintBody<ub8>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(print_column, PrintColumnFamily, 4)

vxlmpr_print_column_fp vxlmpr_print_column_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 coltype) {
  return vxlmpr_fw::Get<PrintColumnFamily>(pr_ctx, coltype);
}

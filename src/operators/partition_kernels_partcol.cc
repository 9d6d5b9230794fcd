// The family vxlmpr_swpart_partcol: copies the rows of a row list of a fixed-width, dictionary
// or padded-string column, with their NULL bits in the nullable instances. One instance per
// value width; the four padded-string types share one kernel (the slot comes from the column).
#include "operators/partition_kernels_body.h"

namespace {

struct SwpartPartcolFamily {
  using Record = vxlmpr_swpart_partcol_ctx_t;
  using Fn = vxlmpr_swpart_partcol_fp;
  using Args = vxlmpr_swpart_partcol_args_t;
  static constexpr const char *kName = "vxlmpr_swpart_partcol";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_swpart_partcol_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_swpart_partcol_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::coltype_vxlmpr_swpart_partcol_ctx,
                      std::array{VXLMPR_DTYPE_UB1,
                                 VXLMPR_DTYPE_UB2,
                                 VXLMPR_DTYPE_UB4,
                                 VXLMPR_DTYPE_UB8,
                                 VXLMPR_DTYPE_SB1,
                                 VXLMPR_DTYPE_SB2,
                                 VXLMPR_DTYPE_SB4,
                                 VXLMPR_DTYPE_SB8,
                                 VXLMPR_DTYPE_FLOAT,
                                 VXLMPR_DTYPE_DOUBLE,
                                 VXLMPR_DTYPE_DSB16,
                                 VXLMPR_DTYPE_DSB32,
                                 VXLMPR_DTYPE_DICT_1_0,
                                 VXLMPR_DTYPE_DICT_1_1,
                                 VXLMPR_DTYPE_DICT_2_0,
                                 VXLMPR_DTYPE_DICT_2_1,
                                 VXLMPR_DTYPE_DICT_2_2,
                                 VXLMPR_DTYPE_DICT_4_0,
                                 VXLMPR_DTYPE_DICT_4_1,
                                 VXLMPR_DTYPE_DICT_4_2,
                                 VXLMPR_DTYPE_DICT_4_4,
                                 VXLMPR_DTYPE_DICT_8_0,
                                 VXLMPR_DTYPE_DICT_8_1,
                                 VXLMPR_DTYPE_DICT_8_2,
                                 VXLMPR_DTYPE_DICT_8_4,
                                 VXLMPR_DTYPE_PVCHAR_LTYPE_UB1,
                                 VXLMPR_DTYPE_PVCHAR_LTYPE_UB2,
                                 VXLMPR_DTYPE_PVCHAR_LTYPE_UB4,
                                 VXLMPR_DTYPE_PVCHAR_LTYPE_UB8}},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_swpart_partcol_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &vxlmpr_swpart::PartcolBody<vxlmpr_swpart::ValueBytes<kType>(), kNullable != 0, Args>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(swpart_partcol, SwpartPartcolFamily, 58)

vxlmpr_swpart_partcol_fp vxlmpr_swpart_partcol_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype coltype, ub4 nullable) {
  return vxlmpr_fw::Get<SwpartPartcolFamily>(pr_ctx, coltype, nullable);
}

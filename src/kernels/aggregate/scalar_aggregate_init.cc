// The family vxlmpr_ftag_ag_init: the start value of an aggregate without keys and its NULL
// mark. One table of start values (a run of equal units written over row 0) and one mark step;
// cells with the same bytes and mark share one instance.
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/unaligned.h"
#include "kernels/aggregate/aggregate_start_values.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/aggregate/scalar_aggregate.h"

namespace {

using vxlmpr_fw::DtypeKind;

using vxlmpr_agg::StartValue;
using vxlmpr_agg::StartValueOf;

enum class Mark { kNone, kNullBit, kLength };

constexpr Mark MarkOf(vxlmpr_dtype dtype, vxloqc_opt_type agg, bool nullable, bool is_varlen) {
  if (!nullable || agg == VXLOQC_OPT_TYPE_CO || agg == VXLOQC_OPT_TYPE_COSTR) return Mark::kNone;
  if (!is_varlen) return Mark::kNullBit;
  return vxlmpr_fw::kDtypeInfo[dtype].kind == DtypeKind::kVarLength ? Mark::kLength : Mark::kNone;
}

template <ub4 kUnit>
using Unit = std::conditional_t<
    kUnit == 1, ub1, std::conditional_t<kUnit == 2, ub2, std::conditional_t<kUnit == 4, ub4, ub8>>>;

// The mark is written only when the aggregate column has NULLs: the NULL bit alone (bit 0 of
// the byte below the anchor), or the length in row 0 of the length array all ones.
template <ub4 kBytes, ub4 kUnit, ub8 kBits, Mark kMark, ub4 kLengthBytes>
ub1 StartBody(void *ag_col) {
  auto *ag = static_cast<vxlmqx_col_t *>(ag_col);
  for (ub4 k = 0; k < kBytes; k += kUnit)
    vxlmpr_mem::Store(ag->data_vxlmqx_col + k, static_cast<Unit<kUnit>>(kBits));
  if constexpr (kMark == Mark::kNullBit) {
    if (ag->has_nulls_vxlmqx_col) ag->nullbitvec_vxlmqx_col[-1] |= 1;
  } else if constexpr (kMark == Mark::kLength) {
    if (ag->has_nulls_vxlmqx_col) memset(ag->la_vxlmqx_col, 0xFF, kLengthBytes);
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct FtagAgInitFamily {
  using Record = vxlmpr_ftag_ag_init_ctx_t;
  using Fn = vxlmpr_ftag_ag_init_fp;
  static constexpr const char *kName = "vxlmpr_ftag_ag_init";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_ftag_ag_init_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_ftag_ag_init_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype_vxlmpr_ftag_ag_init_ctx,
                      vxlmpr_fw::Concat(vxlmpr_agg::kNumericTypes,
                                        vxlmpr_fw::TypesOfKind<DtypeKind::kDecimal>(),
                                        vxlmpr_fw::kDictionaryTypes, vxlmpr_fw::kVlenLengthTypes,
                                        vxlmpr_fw::kPaddedLengthTypes)},
      vxlmpr_fw::Axis{&Record::agg_type_vxlmpr_ftag_ag_init_ctx,
                      std::array{VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX, VXLOQC_OPT_TYPE_SM,
                                 VXLOQC_OPT_TYPE_CO, VXLOQC_OPT_TYPE_COSTR}},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_ftag_ag_init_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::is_varlen_vxlmpr_ftag_ag_init_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kAgg, ub4 kNullable, ub4 kVarlen>
  static constexpr Fn Kernel() {
    constexpr StartValue v = StartValueOf(kType, kAgg);
    constexpr Mark m = MarkOf(kType, kAgg, kNullable != 0, kVarlen != 0);
    if constexpr (v.bytes == 0 && m == Mark::kNone)
      return vxlmpr_fw::kOkStub<Fn>;  // nothing to write
    else
      return &StartBody < v.bytes, v.unit, v.bits, m,
             m == Mark::kLength ? vxlmpr_fw::kDtypeInfo[kType].width_bits / 8 : 0 > ;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(ftag_ag_init, FtagAgInitFamily, 660)

vxlmpr_ftag_ag_init_fp vxlmpr_ftag_ag_init_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                  vxloqc_opt_type agg_type, ub4 nullable,
                                                  ub4 is_varlen) {
  return vxlmpr_fw::Get<FtagAgInitFamily>(pr_ctx, dtype, agg_type, nullable, is_varlen);
}

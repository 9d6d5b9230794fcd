// The family vxlmpr_grpby_agg_init: the start value of an aggregate slot in every bucket of a
// hash table, and its NULL bit. One table of start values (the aggregation without keys' own,
// written whole into each slot) and one NULL step; cells that write the same bytes share one
// instance, whatever the nullable axis says.
#include "kernel_framework/kernel_family.h"
#include "kernels/aggregate/aggregate_start_values.h"
#include "kernels/group_by/group_by_kernels.h"
#include "kernels/group_by/group_by_steps.h"

namespace {

using vxlmpr_fw::DtypeKind;

constexpr bool IsCount(vxloqc_opt_type agg) {
  return agg == VXLOQC_OPT_TYPE_CO || agg == VXLOQC_OPT_TYPE_COSTR;
}

// A dictionary slot holds a MIN or MAX only: a SUM or a count of codes is no valid plan.
constexpr bool Refused(vxlmpr_dtype dtype, vxloqc_opt_type agg) {
  return vxlmpr_fw::kDtypeInfo[dtype].kind == DtypeKind::kDictionary && agg != VXLOQC_OPT_TYPE_MN &&
         agg != VXLOQC_OPT_TYPE_MX;
}

// The slot's start value: the aggregation without keys' value, except that a decimal count of
// all rows starts at 0 too (a slot is written whole) and a dictionary record's subcode is 0
// (the bytes after the code, which the slot image leaves at 0).
constexpr vxlmpr_agg::StartValue SlotStartOf(vxlmpr_dtype dtype, vxloqc_opt_type agg) {
  if (vxlmpr_fw::kDtypeInfo[dtype].kind == DtypeKind::kDecimal && agg == VXLOQC_OPT_TYPE_COSTR)
    return vxlmpr_agg::StartValueOf(dtype, VXLOQC_OPT_TYPE_SM);
  return vxlmpr_agg::StartValueOf(dtype, agg);
}

// Count slots are never NULL: their bits are cleared. Other slots are NULL until a row
// reaches them. Only a column with NULLs has bits to write.
template <bool kCount>
inline void MarkSlots(vxlmqx_col_t *ht, ub4 nrows) {
  if (ht->has_nulls_vxlmqx_col && nrows != 0)
    vxlmpr_loop::FillNullBits(ht->nullbitvec_vxlmqx_col, 0, nrows, !kCount);
}

// Fixed-width slots of kSlot bytes: the start value's units, then zeros.
template <ub4 kSlot, ub4 kBytes, ub4 kUnit, ub8 kBits, bool kCount>
ub1 SlotStartBody(void *ht_acol, ub4 nrows) {
  auto *ht = static_cast<vxlmqx_col_t *>(ht_acol);
  vxlmpr_gby::Bytes<kSlot> image{};
  for (ub4 k = 0; k < kBytes; k += kUnit) {
    const ub8 bits = kBits;
    memcpy(image.b + k, &bits, kUnit);  // little-endian: the unit's low bytes
  }
  ub1 *data = ht->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i) vxlmpr_mem::Store(data + ub8{i} * kSlot, image);
  MarkSlots<kCount>(ht, nrows);
  return VXLMPR_DTYPE_RET_OK;
}

// Padded slots: the length all ones (no string yet), the string bytes untouched. The slot
// width comes from the column's encoding stack; a column without one is refused.
template <class L, bool kCount>
ub1 PaddedStartBody(void *ht_acol, ub4 nrows) {
  auto *ht = static_cast<vxlmqx_col_t *>(ht_acol);
  const ub8 width = vxlmpr_gby::PaddedSlotWidth(ht);
  if (width < sizeof(L)) return VXLMPR_DTYPE_RET_ERROR;
  ub1 *data = ht->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i)
    vxlmpr_mem::Store(data + ub8{i} * width, vxlmpr_gby::kNullLength<L>);
  MarkSlots<kCount>(ht, nrows);
  return VXLMPR_DTYPE_RET_OK;
}

struct GrpbyAggInitFamily {
  using Record = vxlmpr_grpby_agg_init_ctx_t;
  using Fn = vxlmpr_grpby_agg_init_fp;
  static constexpr const char *kName = "vxlmpr_grpby_agg_init";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_grpby_agg_init_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_grpby_agg_init_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype_vxlmpr_grpby_agg_init_ctx, vxlmpr_fw::kTileDtypes},
      vxlmpr_fw::Axis{&Record::agg_type_vxlmpr_grpby_agg_init_ctx,
                      std::array{VXLOQC_OPT_TYPE_MN, VXLOQC_OPT_TYPE_MX, VXLOQC_OPT_TYPE_SM,
                                 VXLOQC_OPT_TYPE_CO, VXLOQC_OPT_TYPE_COSTR}},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_grpby_agg_init_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kAgg, ub4 kNullable>
  static constexpr Fn Kernel() {
    constexpr DtypeKind kind = vxlmpr_fw::DtypeTraits<kType>::kind;
    if constexpr (Refused(kType, kAgg)) {
      return vxlmpr_fw::kErrorStub<Fn>;
    } else if constexpr (kind == DtypeKind::kPadded) {
      return &PaddedStartBody<vxlmpr_fw::LengthType<kType>, IsCount(kAgg)>;
    } else {
      constexpr vxlmpr_agg::StartValue v = SlotStartOf(kType, kAgg);
      return &SlotStartBody<vxlmpr_fw::kDtypeInfo[kType].width_bits / 8, v.bytes, v.unit, v.bits,
                            IsCount(kAgg)>;
    }
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(grpby_agg_init, GrpbyAggInitFamily, 290)

vxlmpr_grpby_agg_init_fp vxlmpr_grpby_agg_init_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype dtype, vxloqc_opt_type agg_type,
                                                      ub4 nullable) {
  return vxlmpr_fw::Get<GrpbyAggInitFamily>(pr_ctx, dtype, agg_type, nullable);
}

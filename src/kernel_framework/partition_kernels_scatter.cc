// The family vxlmpr_swpart_scatter: writes up to two fixed-width columns of a tile straight to
// their partitions, one instance per pair of value widths.
#include <utility>

#include "kernel_framework/partition_kernels_body.h"

namespace {

inline constexpr std::array<ub4, 4> kScatterWidths{1, 2, 4, 8};
inline constexpr std::array<ub4, 5> kScatterSecondWidths{0, 1, 2, 4, 8};

struct SwpartScatterFamily {
  using Record = vxlmpr_swpart_scatter_ctx_t;
  using Fn = vxlmpr_swpart_scatter_fp;
  using Args = vxlmpr_swpart_scatter_args_t;
  static constexpr const char *kName = "vxlmpr_swpart_scatter";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_swpart_scatter_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_swpart_scatter_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::width0_vxlmpr_swpart_scatter_ctx, kScatterWidths},
                 vxlmpr_fw::Axis{&Record::width1_vxlmpr_swpart_scatter_ctx, kScatterSecondWidths}};
  template <ub4 kW0, ub4 kW1>
  static constexpr Fn Kernel() {
    return &vxlmpr_swpart::ScatterBody<kW0, kW1>;
  }
};

template <size_t... I>
ub4 PlainWidth(vxlmpr_dtype dt, std::index_sequence<I...>) {
  ub4 w = 0;
  ((dt == vxlmpr_fw::kTileDtypes[I]
        ? (w = static_cast<ub4>(vxlmpr_swpart::ValueBytes<vxlmpr_fw::kTileDtypes[I]>()))
        : 0),
   ...);
  return w;
}

}  // namespace

ub4 vxlmpr_swpart_scatter_width(vxlmpr_dtype dt) {
  if (vxlmpr_dtype_is_dictionary_encoding(dt) || vxlmpr_dtype_is_pvarchar_encoding(dt)) return 0;
  const ub4 w = PlainWidth(
      dt, std::make_index_sequence<std::tuple_size_v<decltype(vxlmpr_fw::kTileDtypes)>>{});
  return w == 1 || w == 2 || w == 4 || w == 8 ? w : 0;
}

VXLMPR_FAMILY_ENTRY_POINTS(swpart_scatter, SwpartScatterFamily, 20)

vxlmpr_swpart_scatter_fp vxlmpr_swpart_scatter_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 width0,
                                                      ub4 width1) {
  return vxlmpr_fw::Get<SwpartScatterFamily>(pr_ctx, width0, width1);
}

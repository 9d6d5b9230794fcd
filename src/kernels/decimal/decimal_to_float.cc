// The family vxlmpr_decimal_to_float: one body over (input type, output type); the value
// conversion is chosen at compile time per cell.
#include "kernels/decimal/decimal_to_float.h"

#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/unaligned.h"

namespace {

template <class T>
constexpr bool kWide = std::is_same_v<T, vexal_dsb16> || std::is_same_v<T, vexal_dsb32>;

template <class In, class Out>
Out Convert(const ub1 *p) {
  if constexpr (kWide<In>) {
    constexpr int N = sizeof(In) / sizeof(sb4);
    sb4 w[N];
    memcpy(w, p, sizeof w);
    Out sum = 0;
    for (int j = 0; j < N; ++j) {
      // For FLOAT the step is taken in double and rounded back once.
      sum = static_cast<Out>(static_cast<double>(w[j]) * vxlmpr_dsb_double_table[j] +
                             static_cast<double>(sum));
    }
    return sum;
  } else {
    // Integers round to nearest (the compiler's unsigned 64-bit conversion keeps the sticky
    // bit, so UB8 above 2^63 rounds correctly); float widening is exact, DOUBLE to FLOAT
    // rounds to nearest and overflows to infinity; same types copy the bits.
    return static_cast<Out>(vxlmpr_mem::Load<In>(p));
  }
}

template <class In, class Out>
ub1 DecimalToFloat(vxlmqx_col_t *inbuf, vxlmqx_col_t * /*dummy1*/, vxlmqx_col_t * /*dummy2*/,
                   vxlmqx_col_t *outbuf, ub4 nrows) {
  const ub1 *in = inbuf->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  vxlmpr_loop::ForEachRow(nrows, [&](ub4 i) {
    if constexpr (std::is_same_v<In, Out>) {
      // A plain copy keeps NaN payloads bit for bit.
      memmove(out + static_cast<size_t>(i) * sizeof(Out), in + static_cast<size_t>(i) * sizeof(In),
              sizeof(Out));
    } else {
      const Out v = Convert<In, Out>(in + static_cast<size_t>(i) * sizeof(In));
      vxlmpr_mem::Store<Out>(out + static_cast<size_t>(i) * sizeof(Out), v);
    }
  });
  return VXLMPR_DTYPE_RET_OK;
}

struct DecimalToFloatFamily {
  using Record = vxlmpr_decimal_to_float_ctx_t;
  using Fn = vxlmpr_decimal_to_float_fp;
  static constexpr const char *kName = "vxlmpr_decimal_to_float";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_decimal_to_float_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_decimal_to_float_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype1_vxlmpr_decimal_to_float_ctx,
                      std::array{VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                 VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                 VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_FLOAT,
                                 VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}},
      vxlmpr_fw::Axis{&Record::dtype2_vxlmpr_decimal_to_float_ctx,
                      std::array{VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE}}};
  template <vxlmpr_dtype kIn, vxlmpr_dtype kOut>
  static constexpr Fn Kernel() {
    return &DecimalToFloat<vxlmpr_fw::CType<kIn>, vxlmpr_fw::CType<kOut>>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(decimal_to_float, DecimalToFloatFamily, 24)

vxlmpr_decimal_to_float_fp vxlmpr_decimal_to_float_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                          vxlmpr_dtype dtype1,
                                                          vxlmpr_dtype dtype2) {
  return vxlmpr_fw::Get<DecimalToFloatFamily>(pr_ctx, dtype1, dtype2);
}

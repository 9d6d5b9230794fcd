// The family vxlmpr_copy: bare arrays of fixed-width values (the hash-join build moves its
// overflow area with it).
#include "kernels/movement/column_copy_body.h"

namespace {

using namespace vxlmpr_copy;

// Values of W bytes: 64-byte blocks of eight 8-byte words, then W-byte pieces, then the bytes
// after the last whole piece (a tail that starts inside a value when W does not divide 64).
// No library call; neither buffer needs any alignment.
template <size_t W>
ub1 ValueCopy(vxlmpr_copy_args_t *args) {
  ub1 *dst = static_cast<ub1 *>(args->outbuf_vxlmpr_copy_args_t);
  const ub1 *src = static_cast<const ub1 *>(args->inbuf_vxlmpr_copy_args_t);
  const ub8 totsz = static_cast<ub8>(args->nrows_vxlmpr_copy_args_t) * W;
  const ub8 blocks = totsz >> 6;
  CopyBlocks<ub8>(dst, src, blocks);
  ub8 off = blocks << 6;
  for (; off + W <= totsz; off += W) MoveUnit<W>(dst + off, src + off);
  for (; off < totsz; ++off) dst[off] = src[off];
  return VXLMPR_DTYPE_RET_OK;
}

struct ValueCopyFamily {
  using Record = vxlmpr_copy_ctx_t;
  using Fn = vxlmpr_copy_fp;
  static constexpr const char *kName = "vxlmpr_copy";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_copy_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_copy_ctx;
  static constexpr auto kAxes = std::tuple{vxlmpr_fw::Axis{
      &Record::dtype_vxlmpr_copy_ctx,
      std::array{VXLMPR_DTYPE_UB1,      VXLMPR_DTYPE_UB2,      VXLMPR_DTYPE_UB4,
                 VXLMPR_DTYPE_UB8,      VXLMPR_DTYPE_SB1,      VXLMPR_DTYPE_SB2,
                 VXLMPR_DTYPE_SB4,      VXLMPR_DTYPE_SB8,      VXLMPR_DTYPE_FLOAT,
                 VXLMPR_DTYPE_DOUBLE,   VXLMPR_DTYPE_DSB16,    VXLMPR_DTYPE_DSB32,
                 VXLMPR_DTYPE_DICT_1_0, VXLMPR_DTYPE_DICT_1_1, VXLMPR_DTYPE_DICT_2_0,
                 VXLMPR_DTYPE_DICT_2_1, VXLMPR_DTYPE_DICT_2_2, VXLMPR_DTYPE_DICT_4_0,
                 VXLMPR_DTYPE_DICT_4_1, VXLMPR_DTYPE_DICT_4_2, VXLMPR_DTYPE_DICT_4_4,
                 VXLMPR_DTYPE_DICT_8_0, VXLMPR_DTYPE_DICT_8_1, VXLMPR_DTYPE_DICT_8_2,
                 VXLMPR_DTYPE_DICT_8_4}}};
  // Types of one width behave alike.
  template <vxlmpr_dtype kDtype>
  static constexpr Fn Kernel() {
    return &ValueCopy<WidthOf<kDtype>()>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(copy, ValueCopyFamily, 25)

vxlmpr_copy_fp vxlmpr_copy_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<ValueCopyFamily>(pr_ctx, dtype);
}

ub1 vxlmpr_copy_VXLMPR_DTYPE_UB1(vxlmpr_copy_args_t *args) {
  return ValueCopy<1>(args);
}
ub1 vxlmpr_copy_VXLMPR_DTYPE_UB2(vxlmpr_copy_args_t *args) {
  return ValueCopy<2>(args);
}
ub1 vxlmpr_copy_VXLMPR_DTYPE_UB4(vxlmpr_copy_args_t *args) {
  return ValueCopy<4>(args);
}
ub1 vxlmpr_copy_VXLMPR_DTYPE_UB8(vxlmpr_copy_args_t *args) {
  return ValueCopy<8>(args);
}
ub1 vxlmpr_copy_VXLMPR_DTYPE_DSB16(vxlmpr_copy_args_t *args) {
  return ValueCopy<16>(args);
}
ub1 vxlmpr_copy_VXLMPR_DTYPE_DSB32(vxlmpr_copy_args_t *args) {
  return ValueCopy<32>(args);
}

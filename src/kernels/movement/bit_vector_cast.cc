// The family vxlmpr_cast_bv_to_int: a forward bit vector as a column of 0s and 1s.
#include <immintrin.h>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/unaligned.h"
#include "kernels/movement/bit_vector.h"

namespace {

// Blocks of 16 rows: the block's two bit-vector bytes are spread over the 16 byte lanes (byte
// 0 into lanes 0-7, byte 1 into lanes 8-15), each lane keeps its own bit and becomes 0 or 1,
// then the lanes are widened to T. Rows after the last whole block go one by one.
template <class T>
ub1 CastBody(vxlmqx_col_t *inbuf1, vxlmqx_col_t *, vxlmqx_col_t *, vxlmqx_col_t *outbuf,
             ub4 nrows) {
  const ub1 *bv = inbuf1->data_vxlmqx_col;
  ub1 *out = outbuf->data_vxlmqx_col;
  const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m128i lane_bit =
      _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i zero = _mm_setzero_si128();
  const ub4 blocks_end = nrows & ~15u;
  for (ub4 k = 0; k < blocks_end; k += 16) {
    __m128i x = _mm_cvtsi32_si128(vxlmpr_mem::Load<ub2>(bv + (k >> 3)));
    x = _mm_shuffle_epi8(x, spread);
    __m128i b = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(x, lane_bit), lane_bit), ones);
    ub1 *o = out + static_cast<size_t>(k) * sizeof(T);
    if constexpr (sizeof(T) == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o), b);
    } else {
      __m128i w[2] = {_mm_unpacklo_epi8(b, zero), _mm_unpackhi_epi8(b, zero)};
      if constexpr (sizeof(T) == 2) {
        for (int h = 0; h < 2; ++h) _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16 * h), w[h]);
      } else {
        __m128i d[4] = {_mm_unpacklo_epi16(w[0], zero), _mm_unpackhi_epi16(w[0], zero),
                        _mm_unpacklo_epi16(w[1], zero), _mm_unpackhi_epi16(w[1], zero)};
        if constexpr (sizeof(T) == 4) {
          for (int h = 0; h < 4; ++h)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16 * h), d[h]);
        } else {
          for (int h = 0; h < 4; ++h) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 32 * h),
                             _mm_unpacklo_epi32(d[h], zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 32 * h + 16),
                             _mm_unpackhi_epi32(d[h], zero));
          }
        }
      }
    }
  }
  for (ub4 r = blocks_end; r < nrows; ++r)
    vxlmpr_mem::Store<T>(out + static_cast<size_t>(r) * sizeof(T),
                         static_cast<T>((bv[r >> 3] >> (r & 7)) & 1));
  return VXLMPR_DTYPE_RET_OK;
}

struct CastBvToIntFamily {
  using Record = vxlmpr_cast_bv_to_int_ctx_t;
  using Fn = vxlmpr_cast_bv_to_int_fp;
  static constexpr const char *kName = "vxlmpr_cast_bv_to_int";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_cast_bv_to_int_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_cast_bv_to_int_ctx;
  static constexpr auto kAxes = std::tuple{vxlmpr_fw::Axis{
      &Record::dtype_vxlmpr_cast_bv_to_int_ctx,
      std::array{VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8,
                 VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8}}};
  // A signed type behaves exactly as the unsigned one of its width.
  template <vxlmpr_dtype kType>
  static constexpr Fn Kernel() {
    using T = vxlmpr_fw::CType<kType>;
    if constexpr (sizeof(T) == 1)
      return &CastBody<ub1>;
    else if constexpr (sizeof(T) == 2)
      return &CastBody<ub2>;
    else if constexpr (sizeof(T) == 4)
      return &CastBody<ub4>;
    else
      return &CastBody<ub8>;
  }
};

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(cast_bv_to_int, CastBvToIntFamily, 8)

vxlmpr_cast_bv_to_int_fp vxlmpr_cast_bv_to_int_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                      vxlmpr_dtype dtype) {
  return vxlmpr_fw::Get<CastBvToIntFamily>(pr_ctx, dtype);
}

// Shared pieces of the column copy kernels (column_copy.h): the common dtype axis, value
// widths, and the byte movers. Internal to src/kernels; pure functions over their arguments.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "kernel_framework/kernel_family.h"
#include "kernel_framework/unaligned.h"
#include "kernels/movement/column_copy.h"

namespace vxlmpr_copy {

// The dtype axis of copy_vlen, key_copy and index_copy.
using vxlmpr_fw::kTileDtypes;

constexpr bool IsPadded(vxlmpr_dtype t) {
  return t >= VXLMPR_DTYPE_PVCHAR_LTYPE_UB1 && t <= VXLMPR_DTYPE_PVCHAR_LTYPE_UB8;
}
constexpr bool IsDictionary(vxlmpr_dtype t) {
  return t >= VXLMPR_DTYPE_DICT_1_0 && t <= VXLMPR_DTYPE_DICT_8_4;
}

// Bytes of one value; 0 for padded strings, whose slot width comes from the column.
template <vxlmpr_dtype T>
constexpr size_t WidthOf() {
  if constexpr (IsPadded(T))
    return 0;
  else
    return sizeof(vxlmpr_fw::CType<T>);
}

// A w-byte value moved as one unit (one load and one store; 16 bytes is one vector move).
template <size_t W>
struct Unit {
  ub1 b[W];
};
template <size_t W>
inline void MoveUnit(ub1 *dst, const ub1 *src) {
  vxlmpr_mem::Store(dst, vxlmpr_mem::Load<Unit<W>>(src));
}

// The slot width of a padded-string column: its encoding stack's width in bits, rounded up.
inline ub8 PaddedSlotBytes(const vxlmqx_col_t *col) {
  ub4 bits = col->encstack_vxlmqx_col->width_vxlotp_ehs;
  return (bits >> 3) + ((bits & 7) != 0 ? 1 : 0);
}

// Copies the whole 64-byte blocks of nbytes in words of Word, unrolled.
template <class Word>
inline void CopyBlocks(ub1 *dst, const ub1 *src, ub8 nblocks) {
  constexpr size_t kWords = 64 / sizeof(Word);
  for (ub8 b = 0; b < nblocks; ++b, dst += 64, src += 64) {
    Word w[kWords];
    for (size_t k = 0; k < kWords; ++k) w[k] = vxlmpr_mem::Load<Word>(src + k * sizeof(Word));
    for (size_t k = 0; k < kWords; ++k) vxlmpr_mem::Store(dst + k * sizeof(Word), w[k]);
  }
}

// Copies the whole 64-byte blocks of nbytes in the widest word (8, 4 or 2 bytes) on which both
// pointers are aligned, and returns the bytes copied: a multiple of 64, 0 when either pointer
// is odd. The caller moves the rest.
inline ub8 CopyAlignedBlocks(ub1 *dst, const ub1 *src, ub8 nbytes) {
  uintptr_t shared = reinterpret_cast<uintptr_t>(dst) | reinterpret_cast<uintptr_t>(src);
  ub8 nblocks = nbytes >> 6;
  if ((shared & 7) == 0)
    CopyBlocks<ub8>(dst, src, nblocks);
  else if ((shared & 3) == 0)
    CopyBlocks<ub4>(dst, src, nblocks);
  else if ((shared & 1) == 0)
    CopyBlocks<ub2>(dst, src, nblocks);
  else
    return 0;
  return nblocks << 6;
}

// Whether nbytes at dst and at src share no byte. Such ranges go in one library copy, which
// moves them at the memory's speed (wider moves than the block loops' words); the result is
// the same bytes.
inline bool Disjoint(const ub1 *dst, const ub1 *src, ub8 nbytes) {
  const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
  const uintptr_t s = reinterpret_cast<uintptr_t>(src);
  return d + nbytes <= s || s + nbytes <= d;
}

// Copies nbytes: disjoint ranges in one library copy; else aligned blocks, then one block copy
// of the rest (skipped when empty).
inline void CopyBytes(ub1 *dst, const ub1 *src, ub8 nbytes) {
  if (Disjoint(dst, src, nbytes)) {
    if (nbytes != 0) memcpy(dst, src, nbytes);
    return;
  }
  ub8 done = CopyAlignedBlocks(dst, src, nbytes);
  if (done < nbytes) memmove(dst + done, src + done, nbytes - done);
}

}  // namespace vxlmpr_copy

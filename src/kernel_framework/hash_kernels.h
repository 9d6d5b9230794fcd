// Hash kernels: fold one key column of a tile into the running per-row hash of a hash column.
// CRC-32C forms keep a ub4 hash per row, wyhash64 forms a ub8. The caller zeroes the hash
// column, then calls one kernel per key column in key order.
//
// Forms: fixed width (integers, dictionary codes, wide decimals), variable length (1-, 2-, 4-
// or 8-byte lengths, values back to back) and collation (padded-string slots, hashed through the
// collation's weight string so that strings equal under the collation hash equal). The fixed
// forms also come as _first kernels, which store the first key's hash into a column not zeroed.
//
// Kernels touch only the columns and buffer they are given: any worker may run them at any
// time. They never allocate. Callers size every buffer: hash column nrows entries, value column
// nrows values.
//
// Users call the kernels by name; the five families' tables exist for the registry all the
// same. Their datatype axes hold positions (0, 1, 2, ...) in the order listed below.
#pragma once

#include <type_traits>

#include "base/base_types.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "kernel_framework/tile_column.h"

typedef ub1 (*vxlmpr_hash_crc32_fp)(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows);
typedef ub1 (*vxlmpr_hash_wyhash64_fp)(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows);
typedef ub1 (*vxlmpr_hash_varlen_crc32_fp)(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows);
typedef ub1 (*vxlmpr_hash_varlen_wyhash64_fp)(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,
                                              ub4 nrows);
typedef ub1 (*vxlmpr_hash_collation_fp)(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows,
                                        ub1 *wstrbuf, ub8 wstrbuf_size);

struct vxlmpr_hash_crc32_ctx {
  ub4 *datatype_vxlmpr_hash_crc32_ctx;
  vxlmpr_hash_crc32_fp *fp_vxlmpr_hash_crc32_ctx;
};
struct vxlmpr_hash_wyhash64_ctx {
  ub4 *datatype_vxlmpr_hash_wyhash64_ctx;
  vxlmpr_hash_wyhash64_fp *fp_vxlmpr_hash_wyhash64_ctx;
};
struct vxlmpr_hash_varlen_crc32_ctx {
  ub4 *datatype_vxlmpr_hash_varlen_crc32_ctx;
  vxlmpr_hash_varlen_crc32_fp *fp_vxlmpr_hash_varlen_crc32_ctx;
};
struct vxlmpr_hash_varlen_wyhash64_ctx {
  ub4 *datatype_vxlmpr_hash_varlen_wyhash64_ctx;
  vxlmpr_hash_varlen_wyhash64_fp *fp_vxlmpr_hash_varlen_wyhash64_ctx;
};
struct vxlmpr_hash_collation_ctx {
  ub4 *datatype_vxlmpr_hash_collation_ctx;
  ub4 *hashtype_vxlmpr_hash_collation_ctx;
  vxlmpr_hash_collation_fp *fp_vxlmpr_hash_collation_ctx;
};

// The fixed forms in datatype-position order: position p is the p-th entry.
// clang-format off
#define VXLMPR_HASH_FIXED_TYPES(X) \
  X(UB1) X(UB2) X(UB4) X(UB8) X(SB1) X(SB2) X(SB4) X(SB8) X(DSB16) X(DSB32) \
  X(DICT_1_0) X(DICT_1_1) X(DICT_2_0) X(DICT_2_1) X(DICT_2_2) \
  X(DICT_4_0) X(DICT_4_1) X(DICT_4_2) X(DICT_4_4) \
  X(DICT_8_0) X(DICT_8_1) X(DICT_8_2) X(DICT_8_4)
// clang-format on

#define VXLMPR_HASH_DECLARE_FIXED(T)                                                              \
  ub1 vxlmpr_hash_crc32_VXLMPR_DTYPE_##T(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows); \
  ub1 vxlmpr_hash_wyhash64_VXLMPR_DTYPE_##T(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,          \
                                            ub4 nrows);                                           \
  ub1 vxlmpr_hash_crc32_first_VXLMPR_DTYPE_##T(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,       \
                                               ub4 nrows);                                        \
  ub1 vxlmpr_hash_wyhash64_first_VXLMPR_DTYPE_##T(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,    \
                                                  ub4 nrows);
VXLMPR_HASH_FIXED_TYPES(VXLMPR_HASH_DECLARE_FIXED)
#undef VXLMPR_HASH_DECLARE_FIXED

// Fixed forms. When valcol->has_nulls is set, every NULL row's value is first overwritten with
// zero in place (dictionary records: the code only; decimals: every limb), so a NULL hashes as
// the value 0. Dictionary records fold their code only. CRC-32C folds the value's bytes (a
// decimal limb by limb, least significant first); wyhash64 folds the value widened to 64 bits
// (signed types and decimal limbs sign-extended, the rest zero-extended).
// The _first forms give the hash of a tile's first key: each row's hash is the fold of its value
// into 0, stored without reading the hash column, so the caller need not zero it first. They
// are the named kernels only; the registry's families hold the folding forms.

// Variable-length forms: lengths from valcol->la (1, 2, 4 or 8 bytes per row: datatype
// positions 0 to 3), values back to back from the start of valcol->data. Each value folds its
// whole 8-byte blocks, then its remaining bytes first to last; the length itself is not folded,
// so a value hashes alike whatever the width of its length entry. A row whose length is the
// all-ones NULL marker occupies no bytes and folds nothing: its hash keeps its running value.
// clang-format off
#define VXLMPR_HASH_VARLEN_LENGTHS(X) X(ub1) X(ub2) X(ub4) X(ub8)
// clang-format on
#define VXLMPR_HASH_DECLARE_VARLEN(L)                                                       \
  ub1 vxlmpr_hash_varlen_crc32_##L(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows); \
  ub1 vxlmpr_hash_varlen_wyhash64_##L(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows);
VXLMPR_HASH_VARLEN_LENGTHS(VXLMPR_HASH_DECLARE_VARLEN)
#undef VXLMPR_HASH_DECLARE_VARLEN

// Collation forms: slots of ceil(width / 8) bytes with a 1-, 2-, 4- or 8-byte length in front;
// the collation from the charset id of the column's first (PVAR) header. A NULL row (NULL bit,
// or the all-ones length marker) sets its hash to 0. Otherwise the weight string of the value
// (trailing spaces removed) is written to wstrbuf and folded: whole 8-byte blocks first to
// last, then the remaining bytes from the last back to the first. A length larger than the
// slot holds is cut to the slot.
// Returns VXLMPR_DTYPE_RET_ERROR, hash column untouched, when the column has no PVAR header,
// its charset id is unknown, or the slot cannot hold the length prefix.
#define VXLMPR_HASH_DECLARE_COLLATION(L)                                                       \
  ub1 vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_##L##_VXLMPR_DTYPE_UB4(                  \
      vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows, ub1 *wstrbuf, ub8 wstrbuf_size); \
  ub1 vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_##L##_VXLMPR_DTYPE_UB8(                  \
      vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows, ub1 *wstrbuf, ub8 wstrbuf_size);
VXLMPR_HASH_DECLARE_COLLATION(UB1)
VXLMPR_HASH_DECLARE_COLLATION(UB2)
VXLMPR_HASH_DECLARE_COLLATION(UB4)
VXLMPR_HASH_DECLARE_COLLATION(UB8)
#undef VXLMPR_HASH_DECLARE_COLLATION

// Variable-length collation forms: lengths and values as in the variable-length forms (1-, 2-,
// 4- or 8-byte lengths, values back to back), each value hashed through its weight string as in
// the collation forms, the collation from the charset id of the column's first (VAR) header. A
// NULL row folds nothing. For keys grouped under their collation; not a registry family.
// Returns VXLMPR_DTYPE_RET_ERROR, hash column untouched, when the column has no VAR header,
// its charset id is unknown, or there is no weight-string buffer.
typedef ub1 (*vxlmpr_hash_varlen_collation_fp)(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,
                                               ub4 nrows, ub1 *wstrbuf, ub8 wstrbuf_size);
#define VXLMPR_HASH_DECLARE_VARLEN_COLLATION(L)                                              \
  ub1 vxlmpr_hash_varlen_collation_crc32_##L(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol,    \
                                             ub4 nrows, ub1 *wstrbuf, ub8 wstrbuf_size);     \
  ub1 vxlmpr_hash_varlen_collation_wyhash64_##L(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, \
                                                ub4 nrows, ub1 *wstrbuf, ub8 wstrbuf_size);
VXLMPR_HASH_VARLEN_LENGTHS(VXLMPR_HASH_DECLARE_VARLEN_COLLATION)
#undef VXLMPR_HASH_DECLARE_VARLEN_COLLATION

// Lookups; NULL when a position is outside its list or the table is not built.
vxlmpr_hash_crc32_fp vxlmpr_hash_crc32_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 datatype);
vxlmpr_hash_wyhash64_fp vxlmpr_hash_wyhash64_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 datatype);
vxlmpr_hash_varlen_crc32_fp vxlmpr_hash_varlen_crc32_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                            ub4 datatype);
vxlmpr_hash_varlen_wyhash64_fp vxlmpr_hash_varlen_wyhash64_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                                  ub4 datatype);
vxlmpr_hash_collation_fp vxlmpr_hash_collation_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 datatype,
                                                      ub4 hashtype);

// The two hash steps the kernels are made of, for callers that hash single values.
// CRC-32C of an operand's little-endian bytes continued from h, no inversions (the SSE4.2
// CRC32 instruction).
inline ub4 vxlmpr_crc32_ub1(ub4 h, ub1 x) {
  return __builtin_ia32_crc32qi(h, x);
}
inline ub4 vxlmpr_crc32_ub2(ub4 h, ub2 x) {
  return __builtin_ia32_crc32hi(h, x);
}
inline ub4 vxlmpr_crc32_ub4(ub4 h, ub4 x) {
  return __builtin_ia32_crc32si(h, x);
}
inline ub4 vxlmpr_crc32_ub8(ub4 h, ub8 x) {
  return static_cast<ub4>(__builtin_ia32_crc32di(h, x));
}
// The wyhash64 mixing step: mum(mum(h ^ P0, v ^ P1), P2), mum(a, b) = hi(a*b) ^ lo(a*b).
inline ub8 vxlmpr_wyhash64_mum(ub8 a, ub8 b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<ub8>(r >> 64) ^ static_cast<ub8>(r);
}
inline ub8 vxlmpr_wyhash64_step(ub8 h, ub8 v) {
  return vxlmpr_wyhash64_mum(
      vxlmpr_wyhash64_mum(h ^ 0xa0761d6478bd642full, v ^ 0xe7037ed1a0b428dbull),
      0x8ebc6af09c88c6e3ull);
}
// An integer operand folded into a running hash of type H, as the hash kernels fold an integer
// key: ub4, CRC-32C over its bytes by the step of its width; ub8, the wyhash64 step on it
// widened to 64 bits by its signedness.
template <class H, class T>
inline H vxlmpr_hash_fold_int(H h, T v) {
  static_assert(std::is_integral_v<T> && (std::is_same_v<H, ub4> || std::is_same_v<H, ub8>));
  if constexpr (std::is_same_v<H, ub4>) {
    const auto u = static_cast<std::make_unsigned_t<T>>(v);
    if constexpr (sizeof(T) == 1)
      return vxlmpr_crc32_ub1(h, u);
    else if constexpr (sizeof(T) == 2)
      return vxlmpr_crc32_ub2(h, u);
    else if constexpr (sizeof(T) == 4)
      return vxlmpr_crc32_ub4(h, u);
    else
      return vxlmpr_crc32_ub8(h, u);
  } else if constexpr (std::is_signed_v<T>) {
    return vxlmpr_wyhash64_step(h, static_cast<ub8>(static_cast<sb8>(v)));
  } else {
    return vxlmpr_wyhash64_step(h, static_cast<ub8>(v));
  }
}
// A fixed-width integer key folded as the readers fold it: by the unsigned kernel of its
// storage width, whatever its signedness (a signed key's wyhash64 step takes it zero-extended).
// Every path that hashes such a key itself (the group-by's passes) folds through this, so that
// its hash equals the one a reader writes for the same value.
template <class H, class T>
inline H vxlmpr_hash_fold_key(H h, T v) {
  return vxlmpr_hash_fold_int(h, static_cast<std::make_unsigned_t<T>>(v));
}
// The step on an unsigned code of each width, zero-extended (the dictionary layouts name these).
inline ub8 vxlmpr_wyhash64_ub1(ub8 h, ub1 x) {
  return vxlmpr_wyhash64_step(h, x);
}
inline ub8 vxlmpr_wyhash64_ub2(ub8 h, ub2 x) {
  return vxlmpr_wyhash64_step(h, x);
}
inline ub8 vxlmpr_wyhash64_ub4(ub8 h, ub4 x) {
  return vxlmpr_wyhash64_step(h, x);
}
inline ub8 vxlmpr_wyhash64_ub8(ub8 h, ub8 x) {
  return vxlmpr_wyhash64_step(h, x);
}

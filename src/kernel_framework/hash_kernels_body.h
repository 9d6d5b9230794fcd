// The template bodies of the hash kernels, shared by the five hash-family units. Only those
// units include this; everyone else calls the named kernels of kernel_framework/hash_kernels.h.
//
// One body per form (fixed, variable length, collation); the hash kind is a small policy
// (Crc32Hash, WyHash) that says how one operand folds into the running hash. Values and hashes
// are read and written with memcpy: tile buffers carry no alignment promise for packed records.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "kernel_framework/hash_kernels.h"
#include "kernel_framework/kernel_family.h"
#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/unaligned.h"
#include "types/decimal.h"
#include "types/string_bridge.h"

namespace vxlmpr_hash {

// The fixed forms in datatype-position order.
inline constexpr std::array<vxlmpr_dtype, 23> kFixedTypes{
#define VXLMPR_HASH_TYPE_ENTRY(T) VXLMPR_DTYPE_##T,
    VXLMPR_HASH_FIXED_TYPES(VXLMPR_HASH_TYPE_ENTRY)
#undef VXLMPR_HASH_TYPE_ENTRY
};

using vxlmpr_mem::Load;
using vxlmpr_mem::Store;

// CRC-32C on a 4-byte hash: an integer folds its bytes with the step of its width.
struct Crc32Hash {
  using H = ub4;
  template <class T>
  static H FoldInt(H h, T v) {
    return vxlmpr_hash_fold_int(h, v);
  }
  static H FoldByte(H h, ub1 b) { return vxlmpr_crc32_ub1(h, b); }
  static H FoldBlock(H h, ub8 b) { return vxlmpr_crc32_ub8(h, b); }
};

// wyhash64 on an 8-byte hash: an integer folds once, widened to 64 bits by its signedness.
struct WyHash {
  using H = ub8;
  template <class T>
  static H FoldInt(H h, T v) {
    return vxlmpr_hash_fold_int(h, v);
  }
  static H FoldByte(H h, ub1 b) { return vxlmpr_wyhash64_step(h, b); }
  static H FoldBlock(H h, ub8 b) { return vxlmpr_wyhash64_step(h, b); }
};

// ---- Fixed forms ----

template <class T>
inline constexpr bool kIsDsb = std::is_same_v<T, vxlotp_dsb16> || std::is_same_v<T, vxlotp_dsb32>;
template <class T>
inline constexpr bool kIsDict = !std::is_integral_v<T> && !kIsDsb<T>;

template <class Hash, class T>
inline typename Hash::H FoldValue(typename Hash::H h, const ub1 *p) {
  if constexpr (kIsDsb<T>) {
    // Limbs least significant first; each limb is a 32-bit signed value.
    for (size_t k = 0; k < sizeof(T) / 4; ++k) h = Hash::FoldInt(h, Load<sb4>(p + 4 * k));
    return h;
  } else if constexpr (kIsDict<T>) {
    // The code alone: it leads the record, the subcode never takes part.
    using Code = decltype(T::code);
    return Hash::FoldInt(h, Load<Code>(p));
  } else {
    return Hash::FoldInt(h, Load<T>(p));
  }
}

// Bytes zeroed for a NULL row: the code of a dictionary record, else the whole value.
template <class T>
inline constexpr size_t ZeroBytes() {
  if constexpr (kIsDict<T>)
    return sizeof(decltype(T::code));
  else
    return sizeof(T);
}

// Rows of a fixed form taken a block at a time: the lines the block's values fill, and at
// least the four independent rows that keep the CRC/multiply pipelines busy.
template <class T>
inline constexpr ub4 kFoldBlock = sizeof(T) >= 16 ? 4 : 64 / sizeof(T);

// kAhead: the value lines kPrefetchAhead bytes past each block are asked for. The hash pass is
// the first to read a key column the accessor hands over in place, and without them each row
// of a 4 KiB page waited on its line from memory (a pass that did not ask is kept for the
// benchmark beside it).
// kFirst: the key is the tile's first, each row's hash folds from 0 and is stored without a
// read of the hash column, which saves the caller's zeroing pass and a load a row.
template <class Hash, vxlmpr_dtype kType, bool kAhead = true, bool kFirst = false>
ub1 FixedBody(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows) {
  using T = vxlmpr_fw::CType<kType>;
  using H = typename Hash::H;
  ub1 *vals = valcol->data_vxlmqx_col;
  if (valcol->has_nulls_vxlmqx_col) {
    if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
    // A NULL row hashes as the value 0: its value is zeroed in place first.
    vxlmpr_loop::ForEachSetRow(
        valcol->nullbitvec_vxlmqx_col, valcol->nullbitvec_startidx_vxlmqx_col, nrows,
        [&](ub4 i) { memset(vals + static_cast<size_t>(i) * sizeof(T), 0, ZeroBytes<T>()); });
  }
  ub1 *hashes = hashcol->data_vxlmqx_col;
  auto fold_row = [&](ub4 i) {
    ub1 *hp = hashes + static_cast<size_t>(i) * sizeof(H);
    const H h = kFirst ? H{0} : Load<H>(hp);
    Store<H>(hp, FoldValue<Hash, T>(h, vals + static_cast<size_t>(i) * sizeof(T)));
  };
  ub4 i = 0;
  if constexpr (!kIsDsb<T>) {
    constexpr ub4 kBlock = kFoldBlock<T>;
    for (; i + kBlock <= nrows; i += kBlock) {
      if constexpr (kAhead)
        vxlmpr_mem::PrefetchAhead(vals + static_cast<size_t>(i) * sizeof(T), kBlock * sizeof(T));
#pragma GCC unroll 16
      for (ub4 j = 0; j < kBlock; ++j) fold_row(i + j);
    }
  }
  for (; i < nrows; ++i) fold_row(i);
  return VXLMPR_DTYPE_RET_OK;
}

// ---- Variable-length forms ----

// Every non-NULL row of a variable-length column: step(row, its bytes, its length). Values lie
// back to back from the start of the data; the NULL marker is not a byte count: such a row
// holds no bytes and is skipped.
template <class LenT, class Step>
inline void ForEachValue(const vxlmqx_col_t *valcol, ub4 nrows, Step &&step) {
  const ub1 *la = valcol->la_vxlmqx_col;
  const ub1 *data = valcol->data_vxlmqx_col;
  ub8 offset = 0;
  for (ub4 i = 0; i < nrows; ++i) {
    const LenT len = Load<LenT>(la + static_cast<size_t>(i) * sizeof(LenT));
    if (len == vxlmpr_ops::kNullLength<LenT>) continue;
    step(i, data + offset, len);
    offset += len;
  }
}

template <class Hash, class LenT>
ub1 VarlenBody(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows) {
  using H = typename Hash::H;
  ub1 *hashes = hashcol->data_vxlmqx_col;
  ForEachValue<LenT>(valcol, nrows, [&](ub4 i, const ub1 *p, LenT len) {
    ub1 *hp = hashes + static_cast<size_t>(i) * sizeof(H);
    H h = Load<H>(hp);
    const ub4 blocks = len / 8u;
    for (ub4 j = 0; j < blocks; ++j) h = Hash::FoldBlock(h, Load<ub8>(p + 8 * j));
    for (ub4 k = blocks * 8; k < len; ++k) h = Hash::FoldByte(h, p[k]);
    Store<H>(hp, h);
  });
  return VXLMPR_DTYPE_RET_OK;
}

// ---- Collation forms ----

// One value's weight string folded into h: whole 8-byte blocks first to last, then the
// remaining bytes from the last back to the first.
template <class Hash>
inline typename Hash::H FoldWeights(typename Hash::H h, const CHARSET_INFO *cs, const ub1 *s,
                                    size_t bytes, ub1 *wstrbuf, ub8 wstrbuf_size) {
  size_t n = vxlostr_hashwstr(cs, wstrbuf, wstrbuf_size, s, bytes);
  n = std::min<size_t>(n, wstrbuf_size);
  const size_t whole = n / 8 * 8;
  for (size_t j = 0; j < whole; j += 8) h = Hash::FoldBlock(h, Load<ub8>(wstrbuf + j));
  for (size_t k = n; k > whole; --k) h = Hash::FoldByte(h, wstrbuf[k - 1]);
  return h;
}

// The column's top encoding header when it has this kind, else null.
template <class Header>
inline const Header *TopHeader(const vxlmqx_col_t *col, vxlotp_etype kind) {
  const vxlotp_ehs *ehs = col->encstack_vxlmqx_col;
  if (!vxlotp_ehs_top_is(ehs, kind)) return nullptr;
  return reinterpret_cast<const Header *>(vxlotp_ehs_top(ehs));
}

template <class Hash, class LenT>
ub1 CollationBody(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows, ub1 *wstrbuf,
                  ub8 wstrbuf_size) {
  using H = typename Hash::H;
  const auto *pvar = TopHeader<vxlotp_eh_pvar>(valcol, VXLOTP_ETYPE_PVAR);
  if (pvar == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  const vxlotp_ehs *ehs = valcol->encstack_vxlmqx_col;
  const CHARSET_INFO *cs = vxlostr_get_charset_by_id(pvar->charset_id_vxlotp_eh_pvar);
  const size_t slot = (static_cast<size_t>(ehs->width_vxlotp_ehs) + 7) / 8;
  if (cs == nullptr || slot < sizeof(LenT)) return VXLMPR_DTYPE_RET_ERROR;
  const size_t room = slot - sizeof(LenT);
  const ub1 *data = valcol->data_vxlmqx_col;
  ub1 *hashes = hashcol->data_vxlmqx_col;
  for (ub4 i = 0; i < nrows; ++i) {
    const ub1 *s = data + static_cast<size_t>(i) * slot;
    ub1 *hp = hashes + static_cast<size_t>(i) * sizeof(H);
    const LenT len = Load<LenT>(s);
    // The NULL bit, and the slot's own NULL marker (all-ones length), both hash to 0.
    if (IS_NULL(valcol, i) || len == vxlmpr_ops::kNullLength<LenT>) {
      Store<H>(hp, H{0});
      continue;
    }
    const size_t bytes = std::min<size_t>(len, room);
    Store<H>(hp,
             FoldWeights<Hash>(Load<H>(hp), cs, s + sizeof(LenT), bytes, wstrbuf, wstrbuf_size));
  }
  return VXLMPR_DTYPE_RET_OK;
}

// Variable-length values under the collation of the column's VAR header: lengths and values
// as in VarlenBody, each value's weight string folded as in CollationBody. A NULL row folds
// nothing, as in VarlenBody.
template <class Hash, class LenT>
ub1 VarlenCollationBody(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows, ub1 *wstrbuf,
                        ub8 wstrbuf_size) {
  using H = typename Hash::H;
  const auto *var = TopHeader<vxlotp_eh_var>(valcol, VXLOTP_ETYPE_VAR);
  if (var == nullptr || wstrbuf == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  const CHARSET_INFO *cs = vxlostr_get_charset_by_id(var->charset_id_vxlotp_eh_var);
  if (cs == nullptr) return VXLMPR_DTYPE_RET_ERROR;
  ub1 *hashes = hashcol->data_vxlmqx_col;
  ForEachValue<LenT>(valcol, nrows, [&](ub4 i, const ub1 *p, LenT len) {
    ub1 *hp = hashes + static_cast<size_t>(i) * sizeof(H);
    Store<H>(hp, FoldWeights<Hash>(Load<H>(hp), cs, p, len, wstrbuf, wstrbuf_size));
  });
  return VXLMPR_DTYPE_RET_OK;
}

// The positions 0 .. n - 1 of a family's one axis.
template <ub4 n>
constexpr std::array<ub4, n> Positions() {
  std::array<ub4, n> a{};
  for (ub4 i = 0; i < n; i++) a[i] = i;
  return a;
}

}  // namespace vxlmpr_hash

// The fixed-width and variable-length hash families differ only in their hash: each family's
// translation unit expands one of these. The fixed form takes its named kernels from the unit's
// VXLMPR_HASH_FIXED_KERNEL_<fam> and VXLMPR_HASH_FIXED_ENTRY_<fam> (one per data type), the
// variable-length form makes one kernel per length width from the hash policy.
// A family's table over its named kernels (the __VA_ARGS__, one per position of its one axis).
#define VXLMPR_HASH_NAMED_TABLE(fam, n, ...)                                                 \
  namespace {                                                                                \
  constexpr std::array<vxlmpr_##fam##_fp, n> kNamed{__VA_ARGS__};                            \
  struct Family {                                                                            \
    VXLMPR_FAMILY_NAMES(fam)                                                                 \
    static constexpr auto kAxes = std::tuple{                                                \
        vxlmpr_fw::Axis{&Record::datatype_vxlmpr_##fam##_ctx, vxlmpr_hash::Positions<n>()}}; \
    template <ub4 kPos>                                                                      \
    static constexpr Fn Kernel() {                                                           \
      return kNamed[kPos];                                                                   \
    }                                                                                        \
  };                                                                                         \
  }                                                                                          \
  VXLMPR_FAMILY_ENTRY_POINTS(fam, Family, n)                                                 \
  vxlmpr_##fam##_fp vxlmpr_##fam##_fp_get(const vxlmpr_ctx_t *pr_ctx, ub4 datatype) {        \
    return vxlmpr_fw::Get<Family>(pr_ctx, datatype);                                         \
  }
// The unit's VXLMPR_HASH_FIXED_KERNEL_<fam> defines both a type's folding and _first kernels.
#define VXLMPR_HASH_FIXED_FAMILY(fam)                     \
  VXLMPR_HASH_FIXED_TYPES(VXLMPR_HASH_FIXED_KERNEL_##fam) \
  VXLMPR_HASH_NAMED_TABLE(fam, 23, VXLMPR_HASH_FIXED_TYPES(VXLMPR_HASH_FIXED_ENTRY_##fam))

#define VXLMPR_HASH_VARLEN_KERNEL(fam, Policy, L)                                  \
  ub1 vxlmpr_##fam##_##L(vxlmqx_col_t *hashcol, vxlmqx_col_t *valcol, ub4 nrows) { \
    return vxlmpr_hash::VarlenBody<Policy, L>(hashcol, valcol, nrows);             \
  }
#define VXLMPR_HASH_VARLEN_FAMILY(fam, Policy)                                                   \
  VXLMPR_HASH_VARLEN_KERNEL(fam, Policy, ub1)                                                    \
  VXLMPR_HASH_VARLEN_KERNEL(fam, Policy, ub2)                                                    \
  VXLMPR_HASH_VARLEN_KERNEL(fam, Policy, ub4)                                                    \
  VXLMPR_HASH_VARLEN_KERNEL(fam, Policy, ub8)                                                    \
  VXLMPR_HASH_NAMED_TABLE(fam, 4, &vxlmpr_##fam##_ub1, &vxlmpr_##fam##_ub2, &vxlmpr_##fam##_ub4, \
                          &vxlmpr_##fam##_ub8)

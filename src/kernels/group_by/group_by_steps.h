// The per-row steps of the group-by families and the row-list walks they run in. A step looks
// at one input row and one bucket (given by their addresses) and knows nothing of lists, so
// the insertion, recheck and spill families of fixed-width keys, variable-length keys and
// padded strings share them, and other families that compare or move keys can too.
//
// Row lists are ub2 row indexes; a row's bucket is ht_pos_arr[row]. Stateless; no allocation.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "kernel_framework/kernel_loops.h"
#include "kernel_framework/kernel_ops.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/length_entries.h"
#include "kernel_framework/tile_column.h"
#include "kernel_framework/unaligned.h"
#include "kernels/aggregate/aggregate_steps.h"

namespace vxlmpr_gby {

// ---- Moving bytes ----

// W bytes as one value, so that a copy of a constant width is one move (or a few).
template <size_t W>
struct Bytes {
  ub1 b[W];
};
template <size_t W>
inline void CopyValue(ub1 *dst, const ub1 *src) {
  vxlmpr_mem::Store(dst, vxlmpr_mem::Load<Bytes<W>>(src));
}

// The all-ones length that marks a NULL string.
using vxlmpr_ops::kNullLength;

// ---- Key equality: one step per type class ----
// Eq::Same(a, b): the keys at a and b agree.

// Integers and dictionary codes: the first W bytes (a dictionary record's code) bit for bit.
template <size_t W>
struct SameBits {
  static bool Same(const ub1 *a, const ub1 *b) { return memcmp(a, b, W) == 0; }
};

// FLOAT and DOUBLE: IEEE equality (+0.0 and -0.0 agree), and two NaNs agree, so that rows
// with a NaN key can form a group instead of being spilled on every pass.
template <class T>
struct SameFloat {
  static bool Same(const ub1 *a, const ub1 *b) {
    const T x = vxlmpr_mem::Load<T>(a), y = vxlmpr_mem::Load<T>(b);
    return x == y || (std::isnan(x) && std::isnan(y));
  }
};

// DSB16 and DSB32: the decimal compare of the stored value with the row's.
template <class Dec>
struct SameDecimal {
  static bool Same(const ub1 *row, const ub1 *stored) {
    return vxlmpr_agg::kDsbCompare<Dec>(const_cast<ub1 *>(stored), const_cast<ub1 *>(row)) == 0;
  }
};

// The equality step of a fixed-width kernel type (not the string types).
template <vxlmpr_dtype T>
constexpr auto SameStepOf() {
  using vxlmpr_fw::DtypeKind;
  constexpr DtypeKind kind = vxlmpr_fw::DtypeTraits<T>::kind;
  using C = vxlmpr_fw::CType<T>;
  if constexpr (kind == DtypeKind::kFloat)
    return SameFloat<C>{};
  else if constexpr (kind == DtypeKind::kDecimal)
    return SameDecimal<C>{};
  else if constexpr (kind == DtypeKind::kDictionary)
    return SameBits<sizeof(vxlmpr_fw::CType<vxlmpr_fw::DtypeTraits<T>::code>)>{};
  else
    return SameBits<sizeof(C)>{};
}
template <vxlmpr_dtype T>
using SameStep = decltype(SameStepOf<T>());

// Padded-string slots of `width` bytes beginning with an L length, under a collation with its
// pad rule. Two NULL (all-ones) lengths agree; NULL and a string do not; a length that does
// not fit its slot agrees with nothing, and no byte past a slot is read.
template <class L>
struct SamePadded {
  static bool Same(const CHARSET_INFO *cs, ub8 width, const ub1 *row, const ub1 *stored) {
    const L lr = vxlmpr_mem::Load<L>(row), ls = vxlmpr_mem::Load<L>(stored);
    if (lr == kNullLength<L> || ls == kNullLength<L>) return lr == ls;
    if (!vxlmpr_agg::SlotHoldsValue<L>(row, width) || !vxlmpr_agg::SlotHoldsValue<L>(stored, width))
      return false;
    return vxlmpr_agg::CompareUnaligned<L>(cs, row + sizeof(L), row, stored + sizeof(L), stored) ==
           0;
  }
};

// Variable-length strings byte for byte. Two all-ones (NULL) lengths agree and nothing else
// agrees with one; a stored length beyond the slot width agrees with nothing.
template <class L>
struct SameVarLength {
  static bool Same(L lr, const ub1 *row, L ls, const ub1 *stored, ub8 width) {
    if (lr == kNullLength<L> || ls == kNullLength<L>) return lr == ls;
    if (lr != ls || ls > width) return false;
    return memcmp(row, stored, static_cast<size_t>(lr)) == 0;
  }
};

// Variable-length strings under a collation: the NULL and slot rules of SameVarLength, then
// equal when the collation compares them equal (its own rule for trailing spaces).
template <class L>
struct SameVarCollated {
  static bool Same(const CHARSET_INFO *cs, L lr, const ub1 *row, L ls, const ub1 *stored,
                   ub8 width) {
    if (lr == kNullLength<L> || ls == kNullLength<L>) return lr == ls;
    if (ls > width) return false;
    return vxlostr_compare(cs, row, lr, stored, ls) == 0;
  }
};

// The collation of a variable-length column's top (VAR) header; null when the column has no
// such header or the id is unknown.
inline const CHARSET_INFO *VarCollation(const vxlmqx_col_t *col) {
  const vxlotp_eh_var *hdr = vxlotp_ehs_var(col->encstack_vxlmqx_col);
  if (hdr == nullptr) return nullptr;
  return vxlostr_get_charset_by_id(hdr->charset_id_vxlotp_eh_var);
}

// ---- Walks over row lists ----

// Clears the forward bit of every entry j < n for which differs(j) holds, 64 entries a word;
// no bit is set.
template <class Differs>
inline void ClearWhere(ub1 *bv, ub4 n, Differs &&differs) {
  vxlmpr_loop::ForEachWord(n, [&](ub4 base, unsigned m) {
    const ub8 off = vxlmpr_loop::RowsWord(base, m, differs);
    if (off == 0) return;
    const ub8 k = base >> 6;
    vxlmpr_loop::StoreForwardBits(bv, k, vxlmpr_loop::LoadForwardRows(bv, k, m) & ~off, m);
  });
}

// A recheck of one key column: entry j keeps its bit when its row's key is its bucket's, that is
// both NULL, or both not NULL and same(r) for row r. A NULL's slot holds whatever its chunk
// held there (a 4-byte chunk's minimum widens to other bytes than an 8-byte chunk's), so two
// NULLs are one key whatever their bytes.
template <class Same>
inline void ClearWhereKeysDiffer(const vxlmqx_col_t *ip, const vxlmqx_col_t *ht, const ub2 *list,
                                 const ub4 *ht_pos, ub1 *bv, ub4 n, bool nullable, Same &&same) {
  // A column without NULL bits (a chunk without NULLs, a table without a NULL group) has no row
  // NULL.
  const ub1 *in_nulls = nullable && ip->has_nulls_vxlmqx_col ? ip->nullbitvec_vxlmqx_col : nullptr;
  const ub1 *ht_nulls = nullable && ht->has_nulls_vxlmqx_col ? ht->nullbitvec_vxlmqx_col : nullptr;
  if (in_nulls == nullptr && ht_nulls == nullptr) {
    ClearWhere(bv, n, [&](ub4 j) { return !same(list[j]); });
    return;
  }
  const ub4 start = ip->nullbitvec_startidx_vxlmqx_col;
  ClearWhere(bv, n, [&](ub4 j) {
    const ub2 r = list[j];
    const bool in_null = in_nulls != nullptr && vxlmqxra2_bv_bittest(in_nulls, start + r);
    const bool ht_null = ht_nulls != nullptr && vxlmqxra2_bv_bittest(ht_nulls, ht_pos[r]);
    return in_null != ht_null || (!in_null && !same(r));
  });
}

// Output NULL bits out_start + j take input bits (start + list[offset + j]), j < n.
inline void GatherNullBits(const vxlmqx_col_t *in, ub1 *out_nulls, ub4 out_start, const ub2 *list,
                           ub4 offset, ub4 n) {
  const ub1 *in_nulls = in->nullbitvec_vxlmqx_col;
  const ub4 start = in->nullbitvec_startidx_vxlmqx_col;
  vxlmpr_loop::ForEachWord(n, [&](ub4 base, unsigned m) {
    const ub8 w = vxlmpr_loop::RowsWord(base, m, [&](ub4 j) {
      return vxlmqxra2_bv_bittest(in_nulls, start + list[offset + j]) != 0;
    });
    vxlmpr_loop::StoreNullRows(out_nulls, ub8{out_start} + base, w, m);
  });
}

using vxlmpr_agg::PaddedCollation;
using vxlmpr_agg::PaddedSlotWidth;

using vxlmpr_fw::EntryType;
using vxlmpr_fw::kWidthAxis;

}  // namespace vxlmpr_gby

// The steps the two top-k heap families share: how a key value is found, compared, copied and
// held apart (one Keys struct per type group, on the sort steps' total orders), whether a row
// is NULL, and the heap itself (push with a climb, sift-down from the root), written once over
// any Keys. Every comparison goes through Heap::Cmp, which puts NULL below every value by the
// rows' NULL bits (vxlmpr_sort::CompareNullsLow).
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "kernel_framework/kernel_family.h"
#include "kernels/sort/sort_steps.h"
#include "kernels/sort/topk_heap.h"

namespace vxlmpr_topk {

using vxlmpr_sort::Element;
using vxlmpr_sort::kWidth;

// Keys of a fixed-width type: values of W bytes at any alignment, the NULL marker a constant,
// the values held apart in the kernel's own storage.
template <vxlmpr_dtype T>
struct FixedKeys {
  static constexpr size_t W = kWidth<T>;
  using Order = vxlmpr_sort::KeyOrder<T>;
  // Whether the marker ranks below every other stored value: not for FLOAT and DOUBLE, whose
  // negative infinity ranks below their lowest finite value.
  static constexpr bool kMarkerLowest =
      vxlmpr_fw::DtypeTraits<T>::kind != vxlmpr_fw::DtypeKind::kFloat;

  // Keys that compare as their C++ values (integers and dictionary codes).
  using Scalar = vxlmpr_fw::CType<vxlmpr_fw::kOrderType<T>>;
  static constexpr bool kScalarOrder = std::is_same_v<Order, vxlmpr_sort::IntegerOrder<Scalar>>;

  Element<W> marker = vxlmpr_sort::NullMarker<T>();
  Element<W> held[2];

  bool Ready() const { return true; }
  int Compare(const ub1 *a, const ub1 *b) const { return Order::Compare(a, b); }
  const ub1 *At(const ub1 *base, ub4 i) const { return base + static_cast<size_t>(i) * W; }
  ub1 *At(ub1 *base, ub4 i) const { return base + static_cast<size_t>(i) * W; }
  void Copy(ub1 *to, const ub1 *from) const { memcpy(to, from, W); }
  // The value a NULL row stored at `stored` is held as.
  const ub1 *Null(const ub1 *) const { return marker.bytes; }
  // Whether v holds the marker's bits: only such a value can be a NULL row's.
  static bool IsMarker(const ub1 *v) {
    const Element<W> m = vxlmpr_sort::NullMarker<T>();
    return memcmp(v, m.bytes, W) == 0;
  }
  // Storage for a value held apart: 0 the old root of a replacement, 1 the boundary value.
  ub1 *Held(int k) { return held[k].bytes; }
};

// Keys of a padded-string type with an L length: slots of the input column's stride under its
// collation. Values held apart live in the heap's scratch area: slot 0 a NULL candidate with
// its marker, 1 the old root, 2 the boundary value.
template <class L>
struct PaddedKeys {
  static constexpr bool kMarkerLowest = true;  // a length that does not fit ranks lowest
  const CHARSET_INFO *cs;
  ub4 width;
  ub1 *scratch;

  PaddedKeys(const vxlmqx_col_t *in, ub1 *scratch_area)
      : cs(vxlmpr_sort::PaddedCollation(in)),
        width(static_cast<ub4>(vxlmpr_sort::SlotBytes(in))),
        scratch(scratch_area) {}

  // False when the collation is unknown: nothing can be compared.
  bool Ready() const { return cs != nullptr; }
  int Compare(const ub1 *a, const ub1 *b) const {
    return vxlmpr_sort::PaddedOrder<L>::Compare(cs, width, a, b);
  }
  // Slot offsets are unsigned 32-bit products, as the column store lays slots out.
  const ub1 *At(const ub1 *base, ub4 i) const { return base + static_cast<ub4>(i * width); }
  ub1 *At(ub1 *base, ub4 i) const { return base + static_cast<ub4>(i * width); }
  void Copy(ub1 *to, const ub1 *from) const { memcpy(to, from, width); }
  // The row's slot with an all-ones length: the rest of the slot moves with it.
  const ub1 *Null(const ub1 *stored) const {
    memcpy(scratch, stored, width);
    memset(scratch, 0xFF, MarkerBytes());
    return scratch;
  }
  // Whether v's length field is all ones: only such a slot can be a NULL row's.
  bool IsMarker(const ub1 *v) const {
    for (size_t k = 0; k < MarkerBytes(); ++k)
      if (v[k] != 0xFF) return false;
    return true;
  }
  size_t MarkerBytes() const { return std::min<size_t>(sizeof(L), width); }
  ub1 *Held(int k) { return scratch + static_cast<size_t>(k + 1) * width; }
};

// Where the row ids of a call point: below `code` rows of the input tile, from `code` on the
// earlier output rows. In nullable instances an input row below `null_rows` is NULL where the
// input's NULL bit says so, an output row where the output's does (each when its column has
// NULLs); a NULL row's value is held as the marker. The output column may be missing when no
// row id reaches `code`.
template <class Keys, bool kNullable>
struct Rows {
  const ub1 *in;
  const ub1 *out;
  ub4 code;
  const ub1 *nulls;  // NULL: no input row is NULL
  ub4 start;
  ub4 null_rows;
  const ub1 *out_nulls;  // NULL: no output row is NULL
  ub4 out_start;

  Rows(const vxlmqx_col_t *col, const vxlmqx_col_t *out_col, ub4 split, ub4 tested)
      : in(col->data_vxlmqx_col),
        out(out_col != nullptr ? out_col->data_vxlmqx_col : nullptr),
        code(split),
        nulls(NullsOf(col)),
        start(col->nullbitvec_startidx_vxlmqx_col),
        null_rows(tested),
        out_nulls(NullsOf(out_col)),
        out_start(out_col != nullptr ? out_col->nullbitvec_startidx_vxlmqx_col : 0) {}

  static const ub1 *NullsOf(const vxlmqx_col_t *c) {
    return kNullable && c != nullptr && c->has_nulls_vxlmqx_col ? c->nullbitvec_vxlmqx_col
                                                                : nullptr;
  }

  // Whether row r, whose value as Value gives it is v, is NULL. The NULL bit is read only when
  // v holds the marker, since a NULL row's value always does.
  bool IsNull(const Keys &keys, const ub1 *v, ub4 r) const {
    if constexpr (!kNullable) {
      return false;
    } else {
      if (!keys.IsMarker(v)) return false;
      if (r >= code)
        return out_nulls != nullptr &&
               vxlmqxra2_bv_bittest(out_nulls, static_cast<ub4>(out_start + (r - code)));
      return nulls != nullptr && r < null_rows &&
             vxlmqxra2_bv_bittest(nulls, static_cast<ub4>(start + r));
    }
  }

  const ub1 *Value(Keys &keys, ub4 r) const {
    if (r >= code) return keys.At(out, r - code);
    const ub1 *v = keys.At(in, r);
    if constexpr (kNullable) {
      if (nulls != nullptr && r < null_rows &&
          vxlmqxra2_bv_bittest(nulls, static_cast<ub4>(start + r)))
        return keys.Null(v);
    }
    return v;
  }
};

// A key column's heap (slots 1 .. size) under clause GT, or LT with every ordering test
// mirrored. size is read from the record and written back at each change. Each slot's row id
// tells whether its row is NULL.
template <class Keys, bool kGt, bool kNullable>
struct Heap {
  Keys &keys;
  const Rows<Keys, kNullable> &rows;
  vxlmqxop_topkvt_t *rec;
  ub1 *vals;
  ub4 *ids;

  Heap(Keys &k, const Rows<Keys, kNullable> &rw, vxlmqxop_topkvt_t *r)
      : keys(k),
        rows(rw),
        rec(r),
        vals(r->col_vxlmqxop_topkvt_t.data_vxlmqx_col),
        ids(r->rowidx_vxlmqxop_topkvt_t) {}

  // Positive when value a of row ra ranks after value b of row rb under the clause (a greater
  // ascending, smaller descending), NULL below every value. A NULL row holds the marker, so
  // where the marker ranks below every other value two values that differ are in NULL order
  // already, and the NULL bits are read only for two equal values.
  int Cmp(const ub1 *a, ub4 ra, const ub1 *b, ub4 rb) const {
    int c = keys.Compare(a, b);
    if constexpr (kNullable) {
      if (c == 0 || !Keys::kMarkerLowest)
        c = vxlmpr_sort::CompareNullsLow(rows.IsNull(keys, a, ra), rows.IsNull(keys, b, rb),
                                         [c] { return c; });
    }
    return kGt ? c : -c;
  }
  // Cmp of slot i's entry against v of row r.
  int CmpSlot(ub4 i, const ub1 *v, ub4 r) const { return Cmp(Slot(i), ids[i], v, r); }
  ub1 *Slot(ub4 i) const { return keys.At(vals, i); }
  void Put(ub4 i, const ub1 *v, ub4 r) {
    keys.Copy(Slot(i), v);
    ids[i] = r;
  }
  void MoveSlot(ub4 to, ub4 from) { Put(to, Slot(from), ids[from]); }

  // Adds v (row id r) in a new last slot and lets it climb past every parent it outranks; an
  // equal parent stops it, so of equal values the earlier stays nearer the root. v is written
  // once, where the climb ends.
  void Push(const ub1 *v, ub4 r) {
    ub4 i = ++rec->size_vxlmqxop_topkvt_t;
    while (i > 1) {
      const ub4 p = i / 2;
      if (CmpSlot(p, v, r) >= 0) break;
      MoveSlot(i, p);
      i = p;
    }
    Put(i, v, r);
  }

  // Places w (row id r) at the root and sinks it below every child that outranks it; of two
  // children the right one is taken only when it outranks the left. w must not lie in slots
  // 1 .. size.
  void SiftDown(const ub1 *w, ub4 r) {
    const ub8 size = rec->size_vxlmqxop_topkvt_t;
    ub4 i = 1;
    for (ub8 ch = 2; ch <= size; ch = 2 * ub8{i}) {
      if (ch < size && CmpSlot(static_cast<ub4>(ch + 1), Slot(static_cast<ub4>(ch)),
                               ids[static_cast<ub4>(ch)]) > 0)
        ++ch;
      if (CmpSlot(static_cast<ub4>(ch), w, r) <= 0) break;
      MoveSlot(i, static_cast<ub4>(ch));
      i = static_cast<ub4>(ch);
    }
    Put(i, w, r);
  }
};

// Every (type, clause, nullable) cell is an instance of its own: Body<Keys, GT, nullable> run
// with the type's keys, or ERROR for a padded column whose collation is unknown.
template <vxlmpr_dtype T, bool kGt, bool kNullable, class Args,
          template <class, bool, bool> class Body>
ub1 RunWithKeys(Args *a, const vxlmqx_col_t *in, vxlmqxop_topkvt_t *heap) {
  if constexpr (vxlmpr_fw::DtypeTraits<T>::kind == vxlmpr_fw::DtypeKind::kPadded) {
    PaddedKeys<vxlmpr_fw::LengthType<T>> keys(in, heap->temp_data_vxlmqxop_topkvt_t);
    if (!keys.Ready()) return VXLMPR_DTYPE_RET_ERROR;
    return Body<decltype(keys), kGt, kNullable>::Run(a, keys);
  } else {
    FixedKeys<T> keys;
    return Body<FixedKeys<T>, kGt, kNullable>::Run(a, keys);
  }
}

inline constexpr std::array kClauses{VXLOQC_OPT_TYPE_GT, VXLOQC_OPT_TYPE_LT};

}  // namespace vxlmpr_topk

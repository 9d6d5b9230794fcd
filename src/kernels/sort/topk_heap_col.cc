// The family vxlmpr_topk_heap_col: candidates into one key column's bounded heap, with the
// rows tied at the boundary handed back in the tail list. Every (type, clause, nullable) cell
// is an instance of its own; the operator calls it per tile and key column.
#include "kernels/sort/topk_heap_body.h"

namespace {
using namespace vxlmpr_topk;

template <class Keys>
constexpr bool ScalarKeys() {
  if constexpr (requires { Keys::kScalarOrder; })
    return Keys::kScalarOrder;
  else
    return false;
}

// The candidates of a call: the rows a list names, in its order.
struct ListedRows {
  const ub4 *ids;
  ub4 operator[](ub4 j) const { return ids[j]; }
};

// The candidates of a call without a list: rows 0 .. n - 1 of the input tile, in order.
struct EveryRow {
  ub4 operator[](ub4 j) const { return j; }
};

template <class Keys, bool kGt, bool kNullable>
struct Insert {
  // Without a candidate list the kernel reads every row of the input tile: no caller has to
  // fill a list of 0 .. n - 1 first.
  static ub1 Run(vxlmpr_topk_heap_col_args_t *a, Keys &keys) {
    const ub4 *ids = a->rowidx_vxlmpr_topk_heap_col_args_t;
    return ids != nullptr ? Over(a, keys, ListedRows{ids}) : Over(a, keys, EveryRow{});
  }

  template <class Cand>
  static ub1 Over(vxlmpr_topk_heap_col_args_t *a, Keys &keys, Cand cand) {
    vxlmqxop_topkvt_t *rec = a->heap_vxlmpr_topk_heap_col_args_t;
    const ub4 code = a->code_vxlmpr_topk_heap_col_args_t;
    const Rows<Keys, kNullable> rows(a->inbuf_vxlmpr_topk_heap_col_args_t,
                                     a->outbuf_vxlmpr_topk_heap_col_args_t, code, code);
    Heap<Keys, kGt, kNullable> heap(keys, rows, rec);
    const ub4 n = a->rowidx_size_vxlmpr_topk_heap_col_args_t;
    const ub4 k = a->colkvalue_vxlmpr_topk_heap_col_args_t;
    ub4 *tail = a->tail_vxlmpr_topk_heap_col_args_t;
    ub1 *valid = a->valid_bit_vxlmpr_topk_heap_col_args_t;
    ub4 *rtail = a->rtail_size_vxlmpr_topk_heap_col_args_t;
    ub4 &size = rec->size_vxlmqxop_topkvt_t;

    // Filling: up to k entries, unless a later tile's first key column meets a full heap.
    ub4 j = 0;
    if (!(a->ftile_vxlmpr_topk_heap_col_args_t != 1 &&
          a->firstcol_vxlmpr_topk_heap_col_args_t == 1 && size >= k)) {
      const ub4 m = std::min(k - size, n);
      for (; j < m; ++j) {
        const ub4 r = cand[j];
        const ub1 *v = rows.Value(keys, r);
        if (size >= rec->max_size_vxlmqxop_topkvt_t) continue;
        heap.Push(v, r);
      }
      if (m == n) return VXLMPR_DTYPE_RET_OK;
    }
    if (size == 0) {  // nothing to replace (a caller that broke colkvalue >= 1)
      *rtail = 0;
      return VXLMPR_DTYPE_RET_OK;
    }

    // Replacement: a candidate equal to the root joins the tail list, a better one evicts the
    // root. The tail list holds rows tied with the current root only: it is emptied when an
    // eviction changes the root's value.
    ub4 t = 0;
    ub1 *old_root = keys.Held(0);
    for (; j < n; ++j) {
      if constexpr (ScalarKeys<Keys>()) {
        // Once the heap is full most rows rank after its root. Keys that compare as C++ values,
        // none of them NULL, are passed over in a tight loop against the root's value; a row
        // that ties or beats it, or a held row, goes on below. Two different values rank by
        // value alone, NULL or not, since the marker is the lowest integer.
        if (rows.nulls == nullptr) {
          using V = typename Keys::Scalar;
          const V root = vxlmpr_mem::Load<V>(heap.Slot(1));
          for (; j < n; ++j) {
            const ub4 r = cand[j];
            if (r >= code) break;
            const V v = vxlmpr_mem::Load<V>(keys.At(rows.in, r));
            if (kGt ? !(v > root) : !(v < root)) break;
          }
          if (j == n) break;
        }
      }
      const ub4 r = cand[j];
      const ub1 *v = rows.Value(keys, r);
      const int c = heap.Cmp(v, r, heap.Slot(1), heap.ids[1]);
      if (c == 0) {
        tail[t++] = r;
        continue;
      }
      if (c > 0) continue;
      const ub4 e = heap.ids[1];
      keys.Copy(old_root, heap.Slot(1));
      if (e >= code) valid[e - code] = 0;
      heap.SiftDown(v, r);
      if (heap.CmpSlot(1, old_root, e) == 0)
        tail[t++] = e;
      else
        t = 0;
    }
    if (t == 0) {
      *rtail = 0;
      return VXLMPR_DTYPE_RET_OK;
    }

    // Ties: every entry equal to the boundary value leaves the heap for the tail list.
    ub1 *boundary = keys.Held(1);
    keys.Copy(boundary, heap.Slot(1));
    const ub4 boundary_row = heap.ids[1];
    while (size != 0 && heap.CmpSlot(1, boundary, boundary_row) == 0) {
      const ub4 e = heap.ids[1];
      const ub4 last = size;
      size = last - 1;
      if (last > 1) heap.SiftDown(heap.Slot(last), heap.ids[last]);
      tail[t++] = e;
      if (e >= code) valid[e - code] = 0;
    }
    *rtail = t;
    return VXLMPR_DTYPE_RET_OK;
  }
};

template <vxlmpr_dtype T, bool kGt, bool kNullable>
ub1 HeapCol(vxlmpr_topk_heap_col_args_t *a) {
  return RunWithKeys<T, kGt, kNullable, vxlmpr_topk_heap_col_args_t, Insert>(
      a, a->inbuf_vxlmpr_topk_heap_col_args_t, a->heap_vxlmpr_topk_heap_col_args_t);
}

struct TopkHeapColFamily {
  using Record = vxlmpr_topk_heap_col_ctx_t;
  using Fn = vxlmpr_topk_heap_col_fp;
  static constexpr const char *kName = "vxlmpr_topk_heap_col";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_topk_heap_col_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_topk_heap_col_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::coltype_vxlmpr_topk_heap_col_ctx, vxlmpr_fw::kTileDtypes},
                 vxlmpr_fw::Axis{&Record::clause_vxlmpr_topk_heap_col_ctx, kClauses},
                 vxlmpr_fw::Axis{&Record::nullable_vxlmpr_topk_heap_col_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, vxloqc_opt_type kClause, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &HeapCol<kType, kClause == VXLOQC_OPT_TYPE_GT, kNullable != 0>;
  }
};
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(topk_heap_col, TopkHeapColFamily, 116)

vxlmpr_topk_heap_col_fp vxlmpr_topk_heap_col_fp_get(const vxlmpr_ctx_t *pr_ctx,
                                                    vxlmpr_dtype coltype, vxloqc_opt_type clause,
                                                    ub4 nullable) {
  return vxlmpr_fw::Get<TopkHeapColFamily>(pr_ctx, coltype, clause, nullable);
}

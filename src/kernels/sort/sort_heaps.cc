// The families vxlmpr_sort_heaps and vxlmpr_sort_nextcol: the in-place heap sort of a tile with
// its permutation, and the same sort applied to every run of a mask (of padded strings too). The
// steps are fixed (the column store's permutations of equal keys depend on them): build the heap by
// sifting down from (length - 2) / 2 to 0, then exchange slot 0 with slot i for i from length - 1
// down to 1 and sift slot 0 down in the i slots left.
#include "kernels/sort/sort_body.h"

namespace {
using namespace vxlmpr_sort;

// Values: the tile's layout (sort_steps.h), which also orders the values.
template <class Values, bool kAsc>
struct Heap {
  const Values &vals;
  ub1 *v;
  ub4 *perm;

  bool Outranks(ub8 x, ub8 y) const {
    const int c = vals.Compare(vals.At(v, static_cast<ub4>(x)), vals.At(v, static_cast<ub4>(y)));
    return kAsc ? c > 0 : c < 0;
  }

  void Exchange(ub4 i, ub4 j) const {
    vals.Swap(vals.At(v, i), vals.At(v, j));
    const ub4 t = perm[i];
    perm[i] = perm[j];
    perm[j] = t;
  }

  // Sifts slot pos down in a heap of n slots; on a tie of the children the left one is taken,
  // and equal values are never exchanged.
  void SiftDown(ub4 pos, ub4 n) const {
    for (;;) {
      const ub8 c = 2 * ub8{pos} + 1;
      if (c >= n) return;
      ub4 child = static_cast<ub4>(c);
      if (c + 1 < n && Outranks(c + 1, c)) ++child;
      if (!Outranks(child, pos)) return;
      Exchange(pos, child);
      pos = child;
    }
  }

  void Sort(sb4 length) const {
    if (length <= 0) return;
    const ub4 n = static_cast<ub4>(length);
    for (sb4 pos = (length - 2) / 2; pos >= 0; --pos) SiftDown(static_cast<ub4>(pos), n);
    for (ub4 i = n - 1; i >= 1; --i) {
      Exchange(0, i);
      if (i >= 2) SiftDown(0, i);
    }
  }
};

template <vxlmpr_dtype T, bool kAsc>
ub1 SortTile(void *v_col, ub4 *perm, sb4 length) {
  const ValuesOf<T> vals(0);
  Heap<ValuesOf<T>, kAsc>{vals, static_cast<ub1 *>(v_col), perm}.Sort(length);
  return VXLMPR_DTYPE_RET_OK;
}

// Each run of equal neighbouring mask bytes sorted on its own, from the first row on; width
// the bytes of a padded slot.
template <vxlmpr_dtype T, bool kAsc>
ub1 SortRuns(void *v_col, ub4 *perm, ub1 *mask, sb4 length, ub4 width) {
  const ValuesOf<T> vals(width);
  ub1 *v = static_cast<ub1 *>(v_col);
  sb4 bb = 0;
  while (bb < length) {
    sb4 ee = bb + 1;
    while (ee < length && mask[ee] == mask[bb]) ++ee;
    if (ee - bb >= 2)
      Heap<ValuesOf<T>, kAsc>{vals, vals.At(v, static_cast<ub4>(bb)), perm + bb}.Sort(ee - bb);
    bb = ee;
  }
  return VXLMPR_DTYPE_RET_OK;
}

inline constexpr std::array kDirections{VXLOQC_OPT_TYPE_DESC, VXLOQC_OPT_TYPE_ASC};

// A family over Types and the two directions whose cell is Body<type, ascending>.
#define VXLMPR_SORT_DIRECTION_FAMILY(Desc, fam, Types, Body)                      \
  struct Desc {                                                                   \
    VXLMPR_FAMILY_NAMES(fam)                                                      \
    static constexpr auto kAxes =                                                 \
        std::tuple{vxlmpr_fw::Axis{&Record::dtype_vxlmpr_##fam##_ctx, Types},     \
                   vxlmpr_fw::Axis{&Record::op_vxlmpr_##fam##_ctx, kDirections}}; \
    template <vxlmpr_dtype kType, vxloqc_opt_type kOp>                            \
    static constexpr Fn Kernel() {                                                \
      return &Body<kType, kOp == VXLOQC_OPT_TYPE_ASC>;                            \
    }                                                                             \
  };

VXLMPR_SORT_DIRECTION_FAMILY(SortHeapsFamily, sort_heaps, kSortTypes, SortTile)
VXLMPR_SORT_DIRECTION_FAMILY(SortNextcolFamily, sort_nextcol, kReorderTypes, SortRuns)
}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(sort_heaps, SortHeapsFamily, 50)
VXLMPR_FAMILY_ENTRY_POINTS(sort_nextcol, SortNextcolFamily, 58)

vxlmpr_sort_heaps_fp vxlmpr_sort_heaps_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                              vxloqc_opt_type op) {
  return vxlmpr_fw::Get<SortHeapsFamily>(pr_ctx, dtype, op);
}
vxlmpr_sort_nextcol_fp vxlmpr_sort_nextcol_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                  vxloqc_opt_type op) {
  return vxlmpr_fw::Get<SortNextcolFamily>(pr_ctx, dtype, op);
}

ub1 vxlmpr_sort_heaps_VXLMPR_DTYPE_UB4_VXLOQC_OPT_TYPE_ASC(void *v_col, ub4 *perm, sb4 length) {
  return SortTile<VXLMPR_DTYPE_UB4, true>(v_col, perm, length);
}
ub1 vxlmpr_sort_heaps_VXLMPR_DTYPE_UB8_VXLOQC_OPT_TYPE_ASC(void *v_col, ub4 *perm, sb4 length) {
  return SortTile<VXLMPR_DTYPE_UB8, true>(v_col, perm, length);
}

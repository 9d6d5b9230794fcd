// The family vxlmpr_grpby_agg_cnt: COUNT per group. Every listed row adds 1 to its bucket's
// count, then the nullable kernels take the NULL rows back out: those whose NULL bit is set
// (only when the argument column has NULLs), or for the variable-length form those whose
// length is all ones. One body over the count's type and how NULL rows are found; integer
// counts of one width share an instance.
#include <type_traits>

#include "kernel_framework/group_fold_loops.h"
#include "kernel_framework/kernel_family.h"
#include "kernels/group_by/group_by_kernels.h"
#include "kernels/group_by/group_by_steps.h"

namespace {

enum class NullRows { kNone, kBits, kLengths };

// T the count's type; L the argument's length type (kLengths only).
template <class T, NullRows kNulls, class L>
ub1 CountBody(void *in_col, ub4 nrows, void *ht_acol, const ub4 *ht_pos_arr, const ub2 *agg_arr) {
  const auto *in = static_cast<const vxlmqx_col_t *>(in_col);
  ub1 *counts = static_cast<vxlmqx_col_t *>(ht_acol)->data_vxlmqx_col;
  using Step = vxlmpr_agg::CountStep<T>;
  auto slot = [&](ub2 r) { return counts + ub8{ht_pos_arr[r]} * sizeof(T); };
  const bool in_runs = vxlmpr_loop::InRuns(agg_arr, ht_pos_arr, nrows);
  if (in_runs && std::is_integral_v<T>) {
    // Integer counts wrap, so a run's length added at once is its ones added in turn; a
    // floating count that has stopped growing would not take a run at once the same way.
    vxlmpr_loop::ForEachRun({agg_arr, ht_pos_arr, nrows}, [&](ub4 b, ub4 i, ub4 j, bool) {
      ub1 *c = counts + ub8{b} * sizeof(T);
      vxlmpr_mem::Store(c, Step::Add(vxlmpr_mem::Load<T>(c), j - i));
    });
  } else if (in_runs) {
    vxlmpr_loop::HeldSlot<T> held(counts);
    for (ub4 i = 0; i < nrows; ++i) {
      T &c = held.At(ht_pos_arr[agg_arr[i]]);
      c = Step::Add(c, 1);
    }
    held.Flush();
  } else {
    vxlmpr_loop::FoldListed(nullptr, 0, nullptr, {agg_arr, ht_pos_arr, nrows},
                            [counts](ub4, ub4 b) {
                              ub1 *c = counts + ub8{b} * sizeof(T);
                              vxlmpr_mem::Store(c, Step::Add(vxlmpr_mem::Load<T>(c), 1));
                            });
  }
  if constexpr (kNulls != NullRows::kNone) {
    if (nrows == 0) return VXLMPR_DTYPE_RET_OK;
    auto is_null = [&](ub2 r) {
      if constexpr (kNulls == NullRows::kBits)
        return vxlmqxra2_bv_bittest(in->nullbitvec_vxlmqx_col,
                                    in->nullbitvec_startidx_vxlmqx_col + r) != 0;
      else
        return vxlmpr_mem::Load<L>(in->la_vxlmqx_col + ub8{r} * sizeof(L)) ==
               vxlmpr_gby::kNullLength<L>;
    };
    if (kNulls == NullRows::kBits && !in->has_nulls_vxlmqx_col) return VXLMPR_DTYPE_RET_OK;
    for (ub4 i = 0; i < nrows; ++i) {
      const ub2 r = agg_arr[i];
      if (is_null(r)) {
        ub1 *c = slot(r);
        vxlmpr_mem::Store(c, Step::Subtract(vxlmpr_mem::Load<T>(c), 1));
      }
    }
  }
  return VXLMPR_DTYPE_RET_OK;
}

// The unsigned type of an integer count's width (wrapping makes the two alike), or the
// floating type itself.
template <class C, bool = std::is_integral_v<C>>
struct CountTypeOf {
  using type = C;
};
template <class C>
struct CountTypeOf<C, true> {
  using type = std::make_unsigned_t<C>;
};
template <class C>
using CountType = typename CountTypeOf<C>::type;

struct GrpbyAggCntFamily {
  using Record = vxlmpr_grpby_agg_cnt_ctx_t;
  using Fn = vxlmpr_grpby_agg_cnt_fp;
  static constexpr const char *kName = "vxlmpr_grpby_agg_cnt";
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_grpby_agg_cnt_ctx;
  static constexpr auto kKernels = &Record::fp_vxlmpr_grpby_agg_cnt_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype_vxlmpr_grpby_agg_cnt_ctx, vxlmpr_agg::kNumericTypes},
      vxlmpr_fw::Axis{&Record::nullable_vxlmpr_grpby_agg_cnt_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kNullable>
  static constexpr Fn Kernel() {
    return &CountBody < CountType<vxlmpr_fw::CType<kType>>,
           kNullable != 0 ? NullRows::kBits : NullRows::kNone, ub1 > ;
  }
};

// The variable-length form: count type by the family's dtype list, then the length width.
struct CountVlenTable {
  template <vxlmpr_dtype kType, ub4 kLatype>
  static constexpr vxlmpr_grpby_agg_cnt_fp Kernel() {
    return &CountBody<CountType<vxlmpr_fw::CType<kType>>, NullRows::kLengths,
                      vxlmpr_gby::EntryType<kLatype>>;
  }
  template <size_t... I>
  static constexpr auto Build(std::index_sequence<I...>) {
    return std::array<vxlmpr_grpby_agg_cnt_fp, sizeof...(I)>{
        Kernel<vxlmpr_agg::kNumericTypes[I / 4], static_cast<ub4>(I % 4)>()...};
  }
};
constexpr auto kCountVlen =
    CountVlenTable::Build(std::make_index_sequence<vxlmpr_agg::kNumericTypes.size() * 4>{});

}  // namespace

VXLMPR_FAMILY_ENTRY_POINTS(grpby_agg_cnt, GrpbyAggCntFamily, 20)

vxlmpr_grpby_agg_cnt_fp vxlmpr_grpby_agg_cnt_fp_get(const vxlmpr_ctx_t *pr_ctx, vxlmpr_dtype dtype,
                                                    ub4 nullable) {
  return vxlmpr_fw::Get<GrpbyAggCntFamily>(pr_ctx, dtype, nullable);
}

vxlmpr_grpby_agg_cnt_fp vxlmpr_grpby_agg_cnt_vlen_get(vxlmpr_dtype dtype, ub4 latype) {
  if (latype >= 4) return nullptr;
  for (size_t p = 0; p < vxlmpr_agg::kNumericTypes.size(); ++p)
    if (vxlmpr_agg::kNumericTypes[p] == dtype) return kCountVlen[p * 4 + latype];
  return nullptr;
}

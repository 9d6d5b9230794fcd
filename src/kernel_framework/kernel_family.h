// The kernel-family framework: how a family of kernels is described once and turned into its
// registry table, its initialiser, destructor and lookup. Read this before adding a family.
//
// A family is one behaviour instantiated over the combinations of its axes (data types,
// operation codes, operand kinds, flags, width variants). Its table in the registry is a
// record with one 32-bit axis list per axis and a row-major kernel array, first axis slowest:
// for lists of 4, 2 and 3 values the positions (1, 0, 2) select entry (1*2 + 0)*3 + 2 = 8.
//
// Adding a family `foo` (its own translation unit, foo_table.cc; a large family splits its
// kernel array by first-axis value over several units, see "Split tables" below):
//
//   1. The record, fields in the order the registry fixes: one list per axis, then the array.
//        struct vxlmpr_foo_ctx {
//          vxlmpr_dtype *dtype_vxlmpr_foo_ctx;
//          ub4 *nullable_vxlmpr_foo_ctx;
//          vxlmpr_foo_fp *fp_vxlmpr_foo_ctx;
//        };
//   2. One template body per behaviour; the axes pick its instances. Kernels never allocate,
//      never dispatch per row, and return a vxlmpr_dtype_ret.
//        template <class T, bool kNullable> ub1 foo_body(vxlmqx_col_t *in, ..., ub4 nrows);
//   3. The description: the axis lists as constexpr arrays copied in the family's own order
//      (never re-sorted: the order fixes the layout), and a compile-time choice per cell.
//        struct FooFamily {
//          using Record = vxlmpr_foo_ctx_t;
//          using Fn = vxlmpr_foo_fp;
//          static constexpr const char *kName = "vxlmpr_foo";
//          static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_foo_ctx;
//          static constexpr auto kKernels = &Record::fp_vxlmpr_foo_ctx;
//          static constexpr auto kAxes = std::tuple{
//              vxlmpr_fw::Axis{&Record::dtype_vxlmpr_foo_ctx,
//                              std::array{VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_UB1, ...}},
//              vxlmpr_fw::Axis{&Record::nullable_vxlmpr_foo_ctx, vxlmpr_fw::kFlagAxis}};
//          template <vxlmpr_dtype kType, ub4 kNullable>
//          static constexpr Fn Kernel() {
//            if constexpr (kType == VXLMPR_DTYPE_FLOAT) return vxlmpr_fw::kErrorStub<Fn>;
//            else if constexpr (kType == VXLMPR_DTYPE_SB1) return Kernel<VXLMPR_DTYPE_UB1,
//                                                                       kNullable>();  // shared
//            else return &foo_body<vxlmpr_fw::CType<kType>, kNullable != 0>;
//          }
//        };
//      Each cell is a real instance, a body shared with another cell, vxlmpr_fw::kOkStub<Fn>
//      (returns OK, leaves the output untouched) or vxlmpr_fw::kErrorStub<Fn> (returns ERROR).
//   4. The three family-named entry points, and the family's entry count written out
//      (checked at compile time against the axes, so a change to them that alters it fails):
//        VXLMPR_FAMILY_ENTRY_POINTS(foo, FooFamily, 58)
//        vxlmpr_foo_fp vxlmpr_foo_fp_get(vxlmpr_ctx_t *pr, vxlmpr_dtype dtype, ub4 nullable) {
//          return vxlmpr_fw::Get<FooFamily>(pr, dtype, nullable);
//        }
//      Kernels that other code calls by name keep their names as thin wrappers or aliases:
//        constexpr vxlmpr_foo_fp vxlmpr_foo_VXLMPR_DTYPE_UB4_FALSE =
//            FooFamily::Kernel<VXLMPR_DTYPE_UB4, 0>();
//   5. Turn the family's row in kernel_framework/kernel_families.h from PENDING to BUILT. The
//      registry, its walks and this file stay as they are. A family the expression operator
//      reaches gets a known-good node in tests/qexec/expression_lookup_test.cc, which looks it
//      up through the operator's table (qexec/ops/expression_lookup.cc) and fails when the
//      family's axes are not in the table's order.
//
// What the generic code does:
//   - kTable<F> is the complete kernel array, built at compile time from the description:
//     entry i decomposes row-major into one position per axis, and the cell's values pick
//     F::Kernel<values...>(). No table is written by hand, so lists and array cannot drift.
//   - Init<F> makes exactly the allocations the registry fixes, on the node heap: the record,
//     one list per axis (4 bytes per value) filled in the family's order, the kernel array
//     (8 bytes per entry); it publishes the record in the family's member last. If an
//     allocation fails it logs, frees what it made and leaves the member NULL (the registry
//     walk sees that and fails the start-up).
//   - Destroy<F> frees lists, array and record and sets the member NULL.
//   - Get<F> scans each axis list from its start, combines the positions row-major and returns
//     the entry. A value that is not in its list (or a family not built) gives NULL, without
//     reading outside the table; callers turn a NULL kernel into an error status and never
//     call through it.
//
// Split tables: a family too large for one unit defines, per first-axis position p, in unit
// foo_table_<p>.cc, `extern const std::array<Fn, vxlmpr_fw::RowSize<F>()> kFooRowP =
// vxlmpr_fw::BuildRow<F, p>();` and lists them in the description as
// `static const std::array<const Fn *, N0> kRows;` (defined in foo_table.cc). Init<F> then
// copies row by row; the layout is the same. A family whose rows are still too large for one
// unit also declares `static constexpr size_t kRowParts = k;` (k divides the row size): each
// row is then built in k units, part q of row p by BuildRow<F, p, q>() (RowPartSize<F>()
// entries), and kRows lists the N0 * k parts in table order.
//
// Threads: Init and Destroy run on worker 0 during boot and shut-down only; Get is read-only.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/logging.h"
#include "base/memory.h"
#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_type_traits.h"
#include "kernel_framework/kernel_types.h"
#include "types/decimal.h"
#include "types/dictionary_layouts.h"

namespace vxlmpr_fw {

// ---- Axes ----

// One axis of a family: the record field that holds its list, and its values in the family's
// order. Values are 32-bit (a kernel type, an operation code, an operand kind or a ub4).
template <class Record, class Value, size_t N>
struct Axis {
  static_assert(sizeof(Value) == 4, "axis values are 32 bits");
  static_assert(N > 0, "an axis has at least one value");
  Value *Record::*list;
  std::array<Value, N> values;
};
template <class Record, class Value, size_t N>
Axis(Value *Record::*, std::array<Value, N>) -> Axis<Record, Value, N>;

// The flag axis FALSE, TRUE.
inline constexpr std::array<ub4, 2> kFlagAxis{0, 1};

// Every type a tile column holds, in the order the families that take them all list them:
// FLOAT and DOUBLE before the decimals, the padded strings last.
inline constexpr std::array kTileDtypes{VXLMPR_DTYPE_UB1,
                                        VXLMPR_DTYPE_UB2,
                                        VXLMPR_DTYPE_UB4,
                                        VXLMPR_DTYPE_UB8,
                                        VXLMPR_DTYPE_SB1,
                                        VXLMPR_DTYPE_SB2,
                                        VXLMPR_DTYPE_SB4,
                                        VXLMPR_DTYPE_SB8,
                                        VXLMPR_DTYPE_FLOAT,
                                        VXLMPR_DTYPE_DOUBLE,
                                        VXLMPR_DTYPE_DSB16,
                                        VXLMPR_DTYPE_DSB32,
                                        VXLMPR_DTYPE_DICT_1_0,
                                        VXLMPR_DTYPE_DICT_1_1,
                                        VXLMPR_DTYPE_DICT_2_0,
                                        VXLMPR_DTYPE_DICT_2_1,
                                        VXLMPR_DTYPE_DICT_2_2,
                                        VXLMPR_DTYPE_DICT_4_0,
                                        VXLMPR_DTYPE_DICT_4_1,
                                        VXLMPR_DTYPE_DICT_4_2,
                                        VXLMPR_DTYPE_DICT_4_4,
                                        VXLMPR_DTYPE_DICT_8_0,
                                        VXLMPR_DTYPE_DICT_8_1,
                                        VXLMPR_DTYPE_DICT_8_2,
                                        VXLMPR_DTYPE_DICT_8_4,
                                        VXLMPR_DTYPE_PVCHAR_LTYPE_UB1,
                                        VXLMPR_DTYPE_PVCHAR_LTYPE_UB2,
                                        VXLMPR_DTYPE_PVCHAR_LTYPE_UB4,
                                        VXLMPR_DTYPE_PVCHAR_LTYPE_UB8};

// ---- Stubs ----

template <class Fn>
struct Stubs;
template <class R, class... Args>
struct Stubs<R (*)(Args...)> {
  static_assert(std::is_same_v<R, ub1>, "stubs return a vxlmpr_dtype_ret");
  static ub1 Ok(Args...) { return VXLMPR_DTYPE_RET_OK; }
  static ub1 Error(Args...) { return VXLMPR_DTYPE_RET_ERROR; }
};
// A cell that succeeds and leaves its output untouched.
template <class Fn>
inline constexpr Fn kOkStub = &Stubs<Fn>::Ok;
// A cell the family does not support.
template <class Fn>
inline constexpr Fn kErrorStub = &Stubs<Fn>::Error;

// The C types of the kernel types (CType, LengthType) come from
// kernel_framework/kernel_type_traits.h.

// ---- Table shape ----

template <class F>
inline constexpr size_t kAxisCount = std::tuple_size_v<std::remove_cv_t<decltype(F::kAxes)>>;

template <class F, size_t A>
constexpr size_t AxisLength() {
  return std::get<A>(F::kAxes).values.size();
}

template <class F, size_t... A>
constexpr std::array<size_t, sizeof...(A)> AxisLengths(std::index_sequence<A...>) {
  return {AxisLength<F, A>()...};
}
template <class F>
inline constexpr auto kAxisLengths = AxisLengths<F>(std::make_index_sequence<kAxisCount<F>>{});

// Entries of the kernel array: the product of the list lengths.
template <class F>
constexpr size_t TableSize() {
  size_t n = 1;
  for (size_t len : kAxisLengths<F>) n *= len;
  return n;
}

// Entries per first-axis value.
template <class F>
constexpr size_t RowSize() {
  return TableSize<F>() / kAxisLengths<F>[0];
}

// ---- The compile-time builder ----

// Axis A's values and the entries between two of its positions, as plain constants: a cell's
// template arguments then cost the compiler one division and one array read per axis.
template <class F, size_t A>
inline constexpr auto kAxisValues = std::get<A>(F::kAxes).values;
template <class F, size_t A>
inline constexpr size_t kAxisStride = [] {
  size_t stride = 1;
  for (size_t b = A + 1; b < kAxisCount<F>; ++b) stride *= kAxisLengths<F>[b];
  return stride;
}();

template <class F, size_t I, size_t... A>
constexpr typename F::Fn Cell(std::index_sequence<A...>) {
  return F::template Kernel<
      kAxisValues<F, A>[(I / kAxisStride<F, A>) % kAxisValues<F, A>.size()]...>();
}

template <class F, size_t kFirst, size_t... I>
constexpr std::array<typename F::Fn, sizeof...(I)> BuildEntries(std::index_sequence<I...>) {
  return {Cell<F, kFirst + I>(std::make_index_sequence<kAxisCount<F>>{})...};
}

// Parts per row of a split table (kRowParts, else 1) and the entries of one part.
template <class F>
constexpr size_t RowParts() {
  if constexpr (requires { F::kRowParts; })
    return F::kRowParts;
  else
    return 1;
}
template <class F>
constexpr size_t RowPartSize() {
  static_assert(RowSize<F>() % RowParts<F>() == 0, "parts divide a row");
  return RowSize<F>() / RowParts<F>();
}

// The entries of first-axis position P, or of its part Q when rows are split (one unit of a
// split table).
template <class F, size_t P, size_t Q = 0>
constexpr std::array<typename F::Fn, RowPartSize<F>()> BuildRow() {
  static_assert(P < kAxisLengths<F>[0] && Q < RowParts<F>());
  return BuildEntries<F, P * RowSize<F>() + Q * RowPartSize<F>()>(
      std::make_index_sequence<RowPartSize<F>()>{});
}

// The whole kernel array (families in one unit).
template <class F>
inline constexpr std::array<typename F::Fn, TableSize<F>()> kTable =
    BuildEntries<F, 0>(std::make_index_sequence<TableSize<F>()>{});

// ---- Description checks ----

template <class F>
constexpr bool CheckDescription() {
  using Record = typename F::Record;
  using Fn = typename F::Fn;
  static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>,
                "the kernel type is a plain function pointer");
  static_assert(sizeof(Fn) == 8, "kernel array entries are 8 bytes");
  static_assert(std::is_same_v<decltype(F::kKernels), Fn * Record::*const>,
                "kKernels names the record's kernel array");
  static_assert(sizeof(Record) == (kAxisCount<F> + 1) * sizeof(void *),
                "the record holds one list per axis and the kernel array, nothing else");
  static_assert(std::is_trivial_v<Record>);
  return true;
}

// ---- Init, destroy, lookup ----

using AllocFn = void *(*)(vxlocot_size_t size);
using FreeFn = rt_error_t (*)(void *buf);

template <class F, size_t... A>
void FreeLists(typename F::Record *rec, FreeFn free_fn, std::index_sequence<A...>) {
  (free_fn(rec->*(std::get<A>(F::kAxes).list)), ...);
}

template <class F, size_t A>
bool MakeList(typename F::Record *rec, AllocFn alloc) {
  constexpr auto &axis = std::get<A>(F::kAxes);
  using Value = typename std::remove_reference_t<decltype(axis.values)>::value_type;
  auto *list = static_cast<Value *>(alloc(axis.values.size() * 4));
  if (list == nullptr) return false;
  memcpy(list, axis.values.data(), axis.values.size() * 4);
  rec->*(axis.list) = list;
  return true;
}

template <class F, size_t... A>
bool MakeLists(typename F::Record *rec, AllocFn alloc, std::index_sequence<A...>) {
  return (MakeList<F, A>(rec, alloc) && ...);
}

template <class F>
void FillKernels(typename F::Fn *out) {
  if constexpr (requires { F::kRows; }) {
    constexpr size_t parts = std::tuple_size_v<std::remove_cv_t<decltype(F::kRows)>>;
    static_assert(parts == kAxisLengths<F>[0] * RowParts<F>(), "the parts of every row");
    for (size_t p = 0; p < parts; ++p)
      memcpy(out + p * RowPartSize<F>(), F::kRows[p], RowPartSize<F>() * sizeof(typename F::Fn));
  } else {
    memcpy(out, kTable<F>.data(), TableSize<F>() * sizeof(typename F::Fn));
  }
}

// Builds F's table and publishes it in registry->*F::kMember. False (member untouched, nothing
// left allocated, one log line) when an allocation fails. Registry is vxlmpr_ctx_t, or a
// test's own record.
template <class F, class Registry>
bool Init(Registry *registry, AllocFn alloc = vxlmrtm_malloc, FreeFn free_fn = vxlmrtm_free) {
  static_assert(CheckDescription<F>());
  using Record = typename F::Record;
  using Fn = typename F::Fn;
  auto *rec = static_cast<Record *>(alloc(sizeof(Record)));
  if (rec != nullptr) {
    memset(rec, 0, sizeof(Record));  // lists not made yet stay NULL for the unwinding
    if (MakeLists<F>(rec, alloc, std::make_index_sequence<kAxisCount<F>>{})) {
      auto *kernels = static_cast<Fn *>(alloc(TableSize<F>() * 8));
      if (kernels != nullptr) {
        FillKernels<F>(kernels);
        rec->*F::kKernels = kernels;
        registry->*F::kMember = rec;
        return true;
      }
    }
    FreeLists<F>(rec, free_fn, std::make_index_sequence<kAxisCount<F>>{});
    free_fn(rec);
  }
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Out of memory building the kernel table of %s",
              F::kName);
  return false;
}

template <class F, class Registry>
void Destroy(Registry *registry, FreeFn free_fn = vxlmrtm_free) {
  typename F::Record *rec = registry->*F::kMember;
  if (rec == nullptr) return;
  FreeLists<F>(rec, free_fn, std::make_index_sequence<kAxisCount<F>>{});
  free_fn(rec->*F::kKernels);
  free_fn(rec);
  registry->*F::kMember = nullptr;
}

// Position of v in axis A's list as the record holds it, folded into *index; false when v is
// not in the list.
template <class F, size_t A>
bool Locate(const typename F::Record *rec, ub4 v, size_t *index) {
  constexpr auto &axis = std::get<A>(F::kAxes);
  constexpr size_t n = axis.values.size();
  const auto *list = rec->*(axis.list);
  size_t p = 0;
  while (p < n && static_cast<ub4>(list[p]) != v) ++p;
  if (p == n) return false;
  *index = *index * n + p;
  return true;
}

template <class F, size_t... A>
typename F::Fn Lookup(const typename F::Record *rec, const ub4 *values, std::index_sequence<A...>) {
  size_t index = 0;
  if (!(Locate<F, A>(rec, values[A], &index) && ...)) return nullptr;
  return (rec->*F::kKernels)[index];
}

// The kernel for one value per axis, in axis order; NULL when a value is not in its list or
// the family's table is not built.
template <class F, class Registry, class... Values>
typename F::Fn Get(const Registry *registry, Values... values) {
  static_assert(sizeof...(Values) == kAxisCount<F>, "one value per axis");
  if (registry == nullptr) return nullptr;
  const typename F::Record *rec = registry->*F::kMember;
  if (rec == nullptr) return nullptr;
  const ub4 v[] = {static_cast<ub4>(values)...};
  return Lookup<F>(rec, v, std::make_index_sequence<kAxisCount<F>>{});
}

// Get with the values in an array, for vxlmpr_family_find.
template <class F, class Registry>
vxlmpr_any_fp Find(const Registry *registry, const ub4 *values, ub4 n) {
  if (registry == nullptr || values == nullptr || n != kAxisCount<F>) return nullptr;
  const typename F::Record *rec = registry->*F::kMember;
  if (rec == nullptr) return nullptr;
  return reinterpret_cast<vxlmpr_any_fp>(
      Lookup<F>(rec, values, std::make_index_sequence<kAxisCount<F>>{}));
}

}  // namespace vxlmpr_fw

// The naming members of the description of the family vxlmpr_<name>, for descriptions that a
// macro writes: its record and kernel types, its name, its registry member and kernel array.
#define VXLMPR_FAMILY_NAMES(name)                                     \
  using Record = vxlmpr_##name##_ctx_t;                               \
  using Fn = vxlmpr_##name##_fp;                                      \
  static constexpr const char *kName = "vxlmpr_" #name;               \
  static constexpr auto kMember = &vxlmpr_ctx_t::vxlmpr_##name##_ctx; \
  static constexpr auto kKernels = &Record::fp_vxlmpr_##name##_ctx;

// Defines vxlmpr_<name>_fp_init, _fp_destroy and the untyped _fp_find of a family described by
// Desc, and checks its entry count. The typed _fp_get is written beside it (its parameters are
// typed by the axis kinds).
#define VXLMPR_FAMILY_ENTRY_POINTS(name, Desc, entries)                                         \
  static_assert(vxlmpr_fw::TableSize<Desc>() == (entries), "entry count of vxlmpr_" #name);     \
  static_assert(                                                                                \
      std::is_same_v<decltype(Desc::kMember), vxlmpr_##name##_ctx_t * vxlmpr_ctx_t::*const>,    \
      "the description's member is vxlmpr_" #name "_ctx");                                      \
  void vxlmpr_##name##_fp_init(vxlmpr_ctx_t *pr_ctx) {                                          \
    vxlmpr_fw::Init<Desc>(pr_ctx);                                                              \
  }                                                                                             \
  void vxlmpr_##name##_fp_destroy(vxlmpr_ctx_t *pr_ctx) {                                       \
    vxlmpr_fw::Destroy<Desc>(pr_ctx);                                                           \
  }                                                                                             \
  vxlmpr_any_fp vxlmpr_##name##_fp_find(const vxlmpr_ctx_t *pr_ctx, const ub4 *values, ub4 n) { \
    return vxlmpr_fw::Find<Desc>(pr_ctx, values, n);                                            \
  }

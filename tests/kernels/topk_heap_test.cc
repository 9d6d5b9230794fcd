// The top-k heap insertion and combine through their lookups: the examples that fix heaps,
// tail lists, evictions and valid bytes, run on every table entry (each example also mirrored
// into the other clause), then the NULL markers, NaN and signed zeros, dictionary subcodes,
// decimals, padded strings under a collation and an unknown collation, one at a time. The
// input tile is never written, and no call allocates. A randomised ORDER BY ... LIMIT through
// the kernels is checked against Python (topk_heap_dump.cc, topk_heap_check.py).
#include "kernels/sort/topk_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "topk_heap_columns.h"
#include "types/string_bridge.h"

namespace kernels_topk_heap_test {

namespace {

using namespace vxltest;

constexpr int kMirror = 120;  // v -> 120 - v turns an example of one clause into the other's
constexpr sb8 kUnwritten = -1;
constexpr ub4 kPreset = 77;

class TopkHeap : public ::testing::Test {
 protected:
  void SetUp() override {
    // The character-set registry readies a collation on its first use (and allocates then).
    ASSERT_NE(vxlostr_get_charset_by_id(kBinaryCollation), nullptr);
    vxlmpr_topk_heap_col_fp_init(&reg_);
    vxlmpr_topk_heap_combine_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_topk_heap_col_fp_destroy(&reg_);
    vxlmpr_topk_heap_combine_fp_destroy(&reg_);
  }
  vxlmpr_topk_heap_col_fp Insert(vxlmpr_dtype t, bool gt, ub4 nullable) {
    return vxlmpr_topk_heap_col_fp_get(&reg_, t, gt ? VXLOQC_OPT_TYPE_GT : VXLOQC_OPT_TYPE_LT,
                                       nullable);
  }
  vxlmpr_topk_heap_combine_fp Combine(vxlmpr_dtype t, bool gt, ub4 nullable) {
    return vxlmpr_topk_heap_combine_fp_get(&reg_, t, gt ? VXLOQC_OPT_TYPE_GT : VXLOQC_OPT_TYPE_LT,
                                           nullable);
  }
  vxlmpr_ctx_t reg_{};
};

std::vector<ub1> Bytes(const ub1 *p, size_t n) {
  return std::vector<ub1>(p, p + n);
}

// The rows of one example: input rows and earlier output rows, each written with its own salt
// (so dictionary subcodes and padded fillers tell the rows apart), under either clause.
struct ExampleRows {
  KeyColumn in, out;
  ub4 code;
  ExampleRows(const KeyType &kt, const std::vector<int> &in_values,
              const std::vector<int> &out_values, ub4 split, bool mirror,
              ub4 collation = kBinaryCollation)
      : in(kt, in_values.size() + 1, 3, collation),
        out(kt, out_values.size() + 1, 3, collation),
        code(split) {
    for (size_t i = 0; i < in_values.size(); ++i)
      in.Set(i, mirror ? kMirror - in_values[i] : in_values[i], static_cast<ub1>(0x10 + i));
    for (size_t i = 0; i < out_values.size(); ++i)
      out.Set(i, mirror ? kMirror - out_values[i] : out_values[i], static_cast<ub1>(0x80 + i));
  }
  const ub1 *Of(ub4 id) { return id >= code ? out.Row(id - code) : in.Row(id); }
};

// ---- Heap insertion examples ----

struct InsertCase {
  const char *name;
  bool gt;
  ub4 k;
  ub1 ftile, firstcol;
  ub4 code;
  std::vector<ub4> heap;  // row ids of slots 1 .. on entry
  std::vector<int> out, in;
  std::vector<ub4> cands;
  std::vector<ub4> want_ids, want_tail;
  sb8 want_rtail;
  std::vector<ub1> valid_before, valid_after;
};

const std::vector<InsertCase> &InsertCases() {
  // clang-format off
  static const std::vector<InsertCase> cases = {
      {"first tile fills the heap, tail count left alone",
       true, 5, 1, 1, 100, {}, {}, {3, 8, 5}, {0, 1, 2}, {1, 0, 2}, {}, kUnwritten, {}, {}},
      {"better candidates evict the root",
       true, 3, 1, 1, 100, {}, {}, {5, 1, 4, 2, 3}, {0, 1, 2, 3, 4}, {4, 1, 3}, {}, 0, {}, {}},
      {"ties with the root and the popped root",
       true, 2, 1, 1, 100, {}, {}, {1, 5, 5, 5}, {0, 1, 2, 3}, {0}, {2, 3, 1}, 3, {}, {}},
      {"evicted root equal to the new root",
       true, 3, 1, 1, 100, {}, {}, {7, 7, 3, 5}, {0, 1, 2, 3}, {3, 2}, {0, 1}, 2, {}, {}},
      {"descending ties empty the heap",
       false, 2, 1, 1, 100, {}, {}, {1, 5, 5, 5}, {0, 1, 2, 3}, {}, {3, 2, 1}, 3, {}, {}},
      {"an evicted output row loses its slot",
       true, 2, 0, 1, 8, {8, 9}, {5, 3}, {4}, {0}, {0, 9}, {}, 0, {1, 1}, {0, 1}},
      {"a popped output row loses its slot",
       true, 2, 0, 1, 8, {8, 9}, {5, 3}, {5}, {0}, {9}, {0, 8}, 2, {1, 1}, {0, 1}},
      {"a new root value empties the tail list",
       true, 2, 0, 1, 8, {8, 9}, {5, 3}, {5, 4}, {0, 1}, {1, 9}, {}, 0, {1, 1}, {0, 1}},
      {"a full first key column without candidates",
       true, 2, 0, 1, 8, {8, 9}, {5, 3}, {}, {}, {8, 9}, {}, 0, {1, 1}, {1, 1}},
      {"filling without candidates",
       true, 2, 1, 1, 8, {8}, {5}, {}, {}, {8}, {}, kUnwritten, {1}, {1}},
      {"later key column reads output rows",
       true, 1, 1, 0, 4, {}, {0, 0, 6, 2}, {0, 4}, {6, 1, 7}, {7}, {}, 0, {1, 1, 1, 1},
       {1, 1, 0, 1}},
      {"an output row in the tail list keeps its byte",
       true, 1, 1, 0, 4, {}, {0, 0, 6, 6}, {}, {6, 7}, {}, {7, 6}, 2, {1, 1, 1, 1}, {1, 1, 0, 1}},
  };
  // clang-format on
  return cases;
}

TEST_F(TopkHeap, InsertionExamplesOnEveryEntry) {
  for (const InsertCase &c : InsertCases()) {
    for (const KeyType &kt : kKeyTypes) {
      for (bool mirror : {false, true}) {
        const bool gt = c.gt != mirror;
        // An example whose candidates are every input row in order runs again without a list,
        // which must read the same rows.
        std::vector<ub4> every(c.cands.size());
        for (ub4 i = 0; i < every.size(); ++i) every[i] = i;
        for (auto [nullable, listed] : {std::pair{0u, true}, std::pair{1u, true},
                                        std::pair{0u, false}, std::pair{1u, false}}) {
          if (!listed && (c.cands != every || c.cands.size() > c.in.size())) continue;
          SCOPED_TRACE(testing::Message()
                       << c.name << ": type " << kt.type << (gt ? " GT" : " LT") << " nullable "
                       << nullable << (listed ? "" : ", no list"));
          auto fn = Insert(kt.type, gt, nullable);
          ASSERT_NE(fn, nullptr);
          ExampleRows rows(kt, c.in, c.out, c.code, mirror);
          KeyHeap heap(kt.width, c.k);
          for (size_t i = 0; i < c.heap.size(); ++i)
            heap.Place(i + 1, rows.Of(c.heap[i]), c.heap[i]);
          std::vector<ub4> cands = c.cands, tail(c.cands.size() + c.heap.size() + 1, 0xEEEEEEEE);
          std::vector<ub1> valid = c.valid_before;
          valid.push_back(0x33);
          ub4 rtail = kPreset;
          vxlmpr_topk_heap_col_args_t a{&rows.in.col, cands.data(),  static_cast<ub4>(cands.size()),
                                        &heap.rec,    c.k,           tail.data(),
                                        valid.data(), c.ftile,       c.firstcol,
                                        c.code,       &rows.out.col, &rtail};
          if (!listed) a.rowidx_vxlmpr_topk_heap_col_args_t = nullptr;
          const std::vector<ub1> in0 = rows.in.data, nulls0 = rows.in.nulls, out0 = rows.out.data;
          ub1 ret = 0xFF;
          EXPECT_EQ(AllocationsDuring([&] { ret = fn(&a); }), 0u);
          EXPECT_EQ(ret, VXLMPR_DTYPE_RET_OK);
          ASSERT_EQ(heap.Size(), c.want_ids.size());
          for (size_t i = 0; i < c.want_ids.size(); ++i) {
            EXPECT_EQ(heap.ids[i + 1], c.want_ids[i]) << "slot " << i + 1;
            EXPECT_EQ(Bytes(heap.Slot(i + 1), kt.width), Bytes(rows.Of(c.want_ids[i]), kt.width))
                << "slot " << i + 1;
          }
          EXPECT_EQ(rtail, c.want_rtail == kUnwritten ? kPreset : static_cast<ub4>(c.want_rtail));
          EXPECT_EQ(std::vector<ub4>(tail.begin(), tail.begin() + c.want_tail.size()), c.want_tail);
          EXPECT_EQ(tail.back(), 0xEEEEEEEEu);  // past the most a call may write
          std::vector<ub1> want_valid = c.valid_after;
          want_valid.push_back(0x33);
          EXPECT_EQ(valid, want_valid);
          EXPECT_EQ(rows.in.data, in0);
          EXPECT_EQ(rows.in.nulls, nulls0);
          EXPECT_EQ(rows.out.data, out0);
        }
      }
    }
  }
}

// ---- Combine examples ----

struct CombineCase {
  const char *name;
  bool gt;
  ub4 max_size, code, nrows;
  std::vector<ub4> heap;
  std::vector<int> out, in;
  std::vector<ub4> list;
  ub4 start, end;
  std::vector<ub4> want_ids;
  std::vector<ub1> valid_before, valid_after;
};

std::vector<int> InputWith(size_t rows, std::initializer_list<std::pair<size_t, int>> values) {
  std::vector<int> v(rows, 60);
  for (auto [row, value] : values) v[row] = value;
  return v;
}

const std::vector<CombineCase> &CombineCases() {
  // clang-format off
  static const std::vector<CombineCase> cases = {
      {"pushes until full, an equal root stops the climb",
       true, 6, 100, 2, {10, 11, 12}, {0, 0, 3, 0, 0, 100},
       InputWith(13, {{0, 8}, {1, 9}, {10, 9}, {11, 4}, {12, 7}}), {0, 1, 102, 105}, 0, 3,
       {10, 1, 12, 11, 0, 102}, {0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1}},
      {"descending climb to the root",
       false, 4, 100, 8, {20, 21, 22}, {}, InputWith(23, {{7, 1}, {20, 2}, {21, 5}, {22, 3}}), {7},
       0, 0, {7, 20, 22, 21}, {}, {}},
      {"an empty range",
       true, 4, 8, 2, {0}, {4}, InputWith(2, {{0, 5}, {1, 1}}), {1, 8}, 1, 0, {0}, {0}, {0}},
      {"a full heap still re-admits output rows",
       true, 2, 8, 1, {8, 9}, {5, 3}, InputWith(1, {{0, 1}}), {9, 0, 8}, 0, 2, {8, 9}, {0, 0},
       {1, 1}},
      {"a part of the list",
       true, 4, 8, 3, {0}, {}, InputWith(3, {{0, 9}, {1, 1}, {2, 2}}), {1, 2, 1}, 1, 1, {0, 2}, {},
       {}},
  };
  // clang-format on
  return cases;
}

TEST_F(TopkHeap, CombineExamplesOnEveryEntry) {
  for (const CombineCase &c : CombineCases()) {
    for (const KeyType &kt : kKeyTypes) {
      for (bool mirror : {false, true}) {
        const bool gt = c.gt != mirror;
        for (ub4 nullable : {0u, 1u}) {
          SCOPED_TRACE(testing::Message() << c.name << ": type " << kt.type << (gt ? " GT" : " LT")
                                          << " nullable " << nullable);
          auto fn = Combine(kt.type, gt, nullable);
          ASSERT_NE(fn, nullptr);
          ExampleRows rows(kt, c.in, c.out, c.code, mirror);
          KeyHeap heap(kt.width, c.max_size);
          for (size_t i = 0; i < c.heap.size(); ++i)
            heap.Place(i + 1, rows.Of(c.heap[i]), c.heap[i]);
          std::vector<ub4> list = c.list;
          std::vector<ub1> valid = c.valid_before;
          valid.push_back(0x33);
          vxlmpr_topk_heap_combine_args_t a{&rows.in.col, &rows.out.col, &heap.rec,
                                            list.data(),  valid.data(),  c.code,
                                            c.start,      c.end,         c.nrows};
          const std::vector<ub1> in0 = rows.in.data, out0 = rows.out.data;
          ub1 ret = 0xFF;
          EXPECT_EQ(AllocationsDuring([&] { ret = fn(&a); }), 0u);
          EXPECT_EQ(ret, VXLMPR_DTYPE_RET_OK);
          ASSERT_EQ(heap.Size(), c.want_ids.size());
          for (size_t i = 0; i < c.want_ids.size(); ++i) {
            EXPECT_EQ(heap.ids[i + 1], c.want_ids[i]) << "slot " << i + 1;
            EXPECT_EQ(Bytes(heap.Slot(i + 1), kt.width), Bytes(rows.Of(c.want_ids[i]), kt.width))
                << "slot " << i + 1;
          }
          std::vector<ub1> want_valid = c.valid_after;
          want_valid.push_back(0x33);
          EXPECT_EQ(valid, want_valid);
          EXPECT_EQ(rows.in.data, in0);
          EXPECT_EQ(rows.out.data, out0);
        }
      }
    }
  }
}

// ---- One type at a time ----

const KeyType &TypeOf(vxlmpr_dtype t) {
  for (const KeyType &kt : kKeyTypes)
    if (kt.type == t) return kt;
  return kKeyTypes[0];
}

// One insertion call on an input column whose rows the test wrote; the heap starts empty.
struct InsertRun {
  KeyColumn in, out;
  KeyHeap heap;
  std::vector<ub4> cands, tail;
  std::vector<ub1> valid;
  ub4 rtail = kPreset;
  vxlmpr_topk_heap_col_args_t a{};
  InsertRun(const KeyType &kt, size_t rows, ub4 k, ub4 collation = kBinaryCollation)
      : in(kt, rows, 3, collation),
        out(kt, 4, 3, collation),
        heap(kt.width, k),
        tail(rows + k + 1),
        valid(4, 1) {
    for (ub4 r = 0; r < rows; ++r) cands.push_back(r);
    // clang-format off
    a = {
        &in.col, cands.data(), static_cast<ub4>(rows), &heap.rec, k, tail.data(), valid.data(), 1,
        1, 1000, &out.col, &rtail};
    // clang-format on
  }
  std::vector<ub4> Tail() const { return std::vector<ub4>(tail.begin(), tail.begin() + rtail); }
  std::vector<ub4> Ids() const {
    return std::vector<ub4>(heap.ids.begin() + 1, heap.ids.begin() + 1 + heap.Size());
  }
};

template <class T>
void Store(ub1 *p, T v) {
  memcpy(p, &v, sizeof v);
}
template <class T>
T Load(const ub1 *p) {
  T v;
  memcpy(&v, p, sizeof v);
  return v;
}

TEST_F(TopkHeap, NullRowsRankBelowEveryValueWithoutTouchingTheInput) {
  // UB4, k = 1: row 1 is NULL over a stored 9, row 2 a stored 0. GT: the NULL evicts 5, and
  // the stored 0 (the marker's value) ranks after it and is passed over.
  {
    InsertRun run(TypeOf(VXLMPR_DTYPE_UB4), 3, 1);
    Store<ub4>(run.in.Row(0), 5);
    Store<ub4>(run.in.Row(1), 9);
    Store<ub4>(run.in.Row(2), 0);
    run.in.SetNull(1, true);
    const std::vector<ub1> in0 = run.in.data;
    ASSERT_EQ(Insert(VXLMPR_DTYPE_UB4, true, 1)(&run.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(run.Ids(), (std::vector<ub4>{1}));
    EXPECT_EQ(run.rtail, 0u);
    EXPECT_EQ(Load<ub4>(run.heap.Slot(1)), 0u);  // the NULL row sits there as the marker
    EXPECT_EQ(run.in.data, in0);
  }
  // The same without a candidate list: the kernel reads rows 0 .. 2 and their NULL bits itself.
  {
    InsertRun run(TypeOf(VXLMPR_DTYPE_UB4), 3, 1);
    Store<ub4>(run.in.Row(0), 5);
    Store<ub4>(run.in.Row(1), 9);
    Store<ub4>(run.in.Row(2), 0);
    run.in.SetNull(1, true);
    run.a.rowidx_vxlmpr_topk_heap_col_args_t = nullptr;
    ASSERT_EQ(Insert(VXLMPR_DTYPE_UB4, true, 1)(&run.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(run.Ids(), (std::vector<ub4>{1}));
    EXPECT_EQ(run.rtail, 0u);
  }
  // The same rows without NULL handling: 9 is passed over, 0 evicts 5.
  {
    InsertRun run(TypeOf(VXLMPR_DTYPE_UB4), 3, 1);
    Store<ub4>(run.in.Row(0), 5);
    Store<ub4>(run.in.Row(1), 9);
    Store<ub4>(run.in.Row(2), 0);
    run.in.SetNull(1, true);
    ASSERT_EQ(Insert(VXLMPR_DTYPE_UB4, true, 0)(&run.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(run.Ids(), (std::vector<ub4>{2}));
    EXPECT_EQ(run.rtail, 0u);
  }
  // SB2 and LT: a NULL is the worst value and is evicted first; the heap held -32768 for it.
  {
    InsertRun run(TypeOf(VXLMPR_DTYPE_SB2), 3, 2);
    Store<sb2>(run.in.Row(0), 7);
    Store<sb2>(run.in.Row(1), 100);
    Store<sb2>(run.in.Row(2), -5);
    run.in.SetNull(1, true);
    ASSERT_EQ(Insert(VXLMPR_DTYPE_SB2, false, 1)(&run.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(run.Ids(), (std::vector<ub4>{2, 0}));
    EXPECT_EQ(Load<sb2>(run.in.Row(1)), 100);
  }
  // FLOAT: the NULL marker is the lowest finite single, and NULL ranks before negative
  // infinity too.
  {
    InsertRun run(TypeOf(VXLMPR_DTYPE_FLOAT), 2, 1);
    Store<float>(run.in.Row(0), 3.0f);
    Store<float>(run.in.Row(1), 1.0f);
    run.in.SetNull(0, true);
    ASSERT_EQ(Insert(VXLMPR_DTYPE_FLOAT, false, 1)(&run.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(run.Ids(), (std::vector<ub4>{1}));
    InsertRun lone(TypeOf(VXLMPR_DTYPE_FLOAT), 1, 1);
    lone.in.SetNull(0, true);
    ASSERT_EQ(Insert(VXLMPR_DTYPE_FLOAT, false, 1)(&lone.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(Load<ub4>(lone.heap.Slot(1)), 0xFF7FFFFFu);
    InsertRun inf(TypeOf(VXLMPR_DTYPE_FLOAT), 2, 1);
    Store<float>(inf.in.Row(0), -std::numeric_limits<float>::infinity());
    inf.in.SetNull(1, true);
    ASSERT_EQ(Insert(VXLMPR_DTYPE_FLOAT, true, 1)(&inf.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(inf.Ids(), (std::vector<ub4>{1}));
  }
  // DOUBLE and the decimals: the marker's bits.
  {
    InsertRun run(TypeOf(VXLMPR_DTYPE_DOUBLE), 1, 1);
    run.in.SetNull(0, true);
    ASSERT_EQ(Insert(VXLMPR_DTYPE_DOUBLE, true, 1)(&run.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(Load<ub8>(run.heap.Slot(1)), 0xFFEFFFFFFFFFFFFFull);
    for (vxlmpr_dtype t : {VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32}) {
      InsertRun dec(TypeOf(t), 1, 1);
      dec.in.SetNull(0, true);
      ASSERT_EQ(Insert(t, true, 1)(&dec.a), VXLMPR_DTYPE_RET_OK);
      for (size_t w = 0; w < dec.in.kt.width / 4; ++w)
        EXPECT_EQ(Load<sb4>(dec.heap.Slot(1) + 4 * w), std::numeric_limits<sb4>::min());
    }
  }
  // A nullable instance on a column without NULLs and without a NULL vector.
  {
    InsertRun run(TypeOf(VXLMPR_DTYPE_UB8), 2, 1);
    Store<ub8>(run.in.Row(0), 4);
    Store<ub8>(run.in.Row(1), 2);
    run.in.col.has_nulls_vxlmqx_col = FALSE;
    run.in.col.nullbitvec_vxlmqx_col = nullptr;
    ASSERT_EQ(Insert(VXLMPR_DTYPE_UB8, true, 1)(&run.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(run.Ids(), (std::vector<ub4>{1}));
  }
}

TEST_F(TopkHeap, DecimalNullExamples) {
  // DSB16, k = 2, full heap: 7 at the root for output row 8, 3 for output row 9.
  auto run = [&](bool gt, ub4 nullable, std::vector<ub4> heap_ids, std::vector<int> out,
                 std::vector<bool> null_rows) {
    struct R {
      std::vector<ub4> ids, tail;
      std::vector<ub1> valid, in_before, in_after;
      std::vector<std::vector<ub1>> vals;
    } r;
    const KeyType &kt = TypeOf(VXLMPR_DTYPE_DSB16);
    ExampleRows rows(kt, std::vector<int>(null_rows.size(), 5), out, 8, false);
    for (size_t i = 0; i < null_rows.size(); ++i) rows.in.SetNull(i, null_rows[i]);
    KeyHeap heap(kt.width, 2);
    for (size_t i = 0; i < heap_ids.size(); ++i)
      heap.Place(i + 1, rows.Of(heap_ids[i]), heap_ids[i]);
    std::vector<ub4> cands, tail(8);
    for (ub4 i = 0; i < null_rows.size(); ++i) cands.push_back(i);
    r.valid = {1, 1};
    ub4 rtail = kPreset;
    vxlmpr_topk_heap_col_args_t a{&rows.in.col,
                                  cands.data(),
                                  static_cast<ub4>(cands.size()),
                                  &heap.rec,
                                  2,
                                  tail.data(),
                                  r.valid.data(),
                                  0,
                                  1,
                                  8,
                                  &rows.out.col,
                                  &rtail};
    r.in_before = rows.in.data;
    EXPECT_EQ(Insert(VXLMPR_DTYPE_DSB16, gt, nullable)(&a), VXLMPR_DTYPE_RET_OK);
    r.in_after = rows.in.data;
    r.ids.assign(heap.ids.begin() + 1, heap.ids.begin() + 1 + heap.Size());
    r.tail.assign(tail.begin(), tail.begin() + rtail);
    for (ub4 i = 1; i <= heap.Size(); ++i) r.vals.push_back(Bytes(heap.Slot(i), 16));
    return r;
  };
  std::vector<ub1> marker(16);
  for (int w = 0; w < 4; ++w) Store<sb4>(&marker[4 * w], std::numeric_limits<sb4>::min());
  // GT, nullable: the NULL replaces 7; the heap holds the marker, the input keeps 5.
  auto a = run(true, 1, {8, 9}, {7, 3}, {true});
  EXPECT_EQ(a.ids, (std::vector<ub4>{9, 0}));
  EXPECT_EQ(a.vals[1], marker);
  EXPECT_EQ(a.valid, (std::vector<ub1>{0, 1}));
  EXPECT_EQ(a.in_after, a.in_before);
  // Not nullable: 5 replaces 7.
  auto b = run(true, 0, {8, 9}, {7, 3}, {true});
  EXPECT_EQ(b.ids, (std::vector<ub4>{0, 9}));
  // LT, nullable, 3 at the root: a NULL sorts before it and is passed over.
  auto c = run(false, 1, {9, 8}, {7, 3}, {true});
  EXPECT_EQ(c.ids, (std::vector<ub4>{9, 8}));
  EXPECT_EQ(c.valid, (std::vector<ub1>{1, 1}));
  // Two NULL candidates against NULL output rows (held as the marker): all four tie.
  {
    const KeyType &kt = TypeOf(VXLMPR_DTYPE_DSB16);
    KeyColumn in(kt, 2), out(kt, 2);
    in.Set(0, 5);
    in.Set(1, 6);
    in.SetNull(0, true);
    in.SetNull(1, true);
    memcpy(out.Row(0), marker.data(), 16);
    memcpy(out.Row(1), marker.data(), 16);
    out.SetNull(0, true);
    out.SetNull(1, true);
    KeyHeap heap(16, 2);
    heap.Place(1, out.Row(0), 8);
    heap.Place(2, out.Row(1), 9);
    std::vector<ub4> cands{0, 1}, tail(8);
    std::vector<ub1> valid{1, 1};
    ub4 rtail = 0;
    vxlmpr_topk_heap_col_args_t args{&in.col,     cands.data(), 2, &heap.rec, 2,
                                     tail.data(), valid.data(), 0, 1,         8,
                                     &out.col,    &rtail};
    EXPECT_EQ(Insert(VXLMPR_DTYPE_DSB16, true, 1)(&args), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(std::vector<ub4>(tail.begin(), tail.begin() + rtail), (std::vector<ub4>{0, 1, 8, 9}));
    EXPECT_EQ(heap.Size(), 0u);
    EXPECT_EQ(valid, (std::vector<ub1>{0, 0}));
  }
}

// Every type: rows whose stored value equals the NULL marker are values, ranked after NULL rows
// under GT and before them under LT, in the insertion (input rows) and in the combine (earlier
// output rows, NULL by the output's bit).
TEST_F(TopkHeap, NullRanksApartFromAStoredValueEqualToItsMarker) {
  auto sorted = [](std::vector<ub4> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  for (const KeyType &kt : kKeyTypes) {
    SCOPED_TRACE(static_cast<int>(kt.type));
    // The marker: what a lone NULL row is held as.
    InsertRun lone(kt, 1, 1);
    lone.in.SetNull(0, true);
    ASSERT_EQ(Insert(kt.type, true, 1)(&lone.a), VXLMPR_DTYPE_RET_OK);
    const std::vector<ub1> marker = Bytes(lone.heap.Slot(1), kt.width);
    // Rows: 0 the marker's value, 1 NULL over 5, 2 the value 5, 3 NULL over the marker's value,
    // 4 the marker's value.
    auto fill = [&](InsertRun &run) {
      for (ub4 r = 0; r < 5; ++r) run.in.Set(r, 5);
      for (ub4 r : {0u, 3u, 4u}) memcpy(run.in.Row(r), marker.data(), kt.width);
      run.in.SetNull(1, true);
      run.in.SetNull(3, true);
    };
    struct Case {
      bool gt;
      ub4 k;
      std::vector<ub4> ids, tail;
    };
    const Case cases[] = {
        {true, 2, {1, 3}, {}},      // ascending: both NULLs first, the stored values after
        {false, 2, {2}, {0, 4}},    // descending: 5, then the two stored values tie at the end
        {false, 3, {0, 2, 4}, {}},  // the NULLs are the worst
    };
    for (const Case &c : cases) {
      InsertRun run(kt, 5, c.k);
      fill(run);
      ASSERT_EQ(Insert(kt.type, c.gt, 1)(&run.a), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(sorted(run.Ids()), c.ids) << (c.gt ? "GT" : "LT") << " k=" << c.k;
      EXPECT_EQ(sorted(run.Tail()), c.tail) << (c.gt ? "GT" : "LT") << " k=" << c.k;
    }
    // Combine under GT: input row 0 NULL, output row 8 the marker's value, output row 9 NULL.
    // The stored value is the worst and climbs to the root.
    KeyColumn in(kt, 1), out(kt, 2);
    in.Set(0, 5);
    in.SetNull(0, true);
    memcpy(out.Row(0), marker.data(), kt.width);
    memcpy(out.Row(1), marker.data(), kt.width);
    out.SetNull(1, true);
    KeyHeap heap(kt.width, 3);
    std::vector<ub4> list{0, 9, 8};
    std::vector<ub1> valid{0, 0};
    vxlmpr_topk_heap_combine_args_t a{&in.col, &out.col, &heap.rec, list.data(), valid.data(), 8,
                                      0,       2,        1};
    ASSERT_EQ(Combine(kt.type, true, 1)(&a), VXLMPR_DTYPE_RET_OK);
    ASSERT_EQ(heap.Size(), 3u);
    EXPECT_EQ(heap.ids[1], 8u);
  }
}

TEST_F(TopkHeap, FloatTotalOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // -0.0 meets +0.0 at the root: a tie.
  {
    InsertRun run(TypeOf(VXLMPR_DTYPE_FLOAT), 2, 1);
    Store<float>(run.in.Row(0), 0.0f);
    Store<float>(run.in.Row(1), -0.0f);
    ASSERT_EQ(Insert(VXLMPR_DTYPE_FLOAT, true, 0)(&run.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(run.Tail(), (std::vector<ub4>{1, 0}));
  }
  // Ascending, k = 2: a NaN is after every number and never kept ahead of one, wherever it
  // arrives.
  for (int nan_at = 0; nan_at < 4; ++nan_at) {
    InsertRun run(TypeOf(VXLMPR_DTYPE_DOUBLE), 4, 2);
    const double vals[] = {4.0, 1.0, 2.0};
    for (int r = 0, v = 0; r < 4; ++r)
      Store<double>(run.in.Row(r), r == nan_at ? std::nan("") : vals[v++]);
    ASSERT_EQ(Insert(VXLMPR_DTYPE_DOUBLE, true, 0)(&run.a), VXLMPR_DTYPE_RET_OK);
    ASSERT_EQ(run.heap.Size(), 2u);
    EXPECT_EQ(Load<double>(run.heap.Slot(1)), 2.0) << nan_at;
    EXPECT_EQ(Load<double>(run.heap.Slot(2)), 1.0) << nan_at;
  }
  // Descending, k = 1: NaN is the largest; a second NaN ties with it.
  {
    InsertRun run(TypeOf(VXLMPR_DTYPE_FLOAT), 3, 1);
    Store<float>(run.in.Row(0), 1.0f);
    Store<float>(run.in.Row(1), nan);
    Store<float>(run.in.Row(2), std::numeric_limits<float>::infinity());
    ASSERT_EQ(Insert(VXLMPR_DTYPE_FLOAT, false, 0)(&run.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(run.Ids(), (std::vector<ub4>{1}));
    InsertRun two(TypeOf(VXLMPR_DTYPE_FLOAT), 2, 1);
    Store<float>(two.in.Row(0), nan);
    Store<float>(two.in.Row(1), -nan);
    ASSERT_EQ(Insert(VXLMPR_DTYPE_FLOAT, false, 0)(&two.a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(two.Tail(), (std::vector<ub4>{1, 0}));
    EXPECT_EQ(two.heap.Size(), 0u);
  }
  // Combine, GT: a NaN climbs to the root; a NaN parent stops a number.
  {
    KeyColumn in(TypeOf(VXLMPR_DTYPE_FLOAT), 3);
    Store<float>(in.Row(0), 5.0f);
    Store<float>(in.Row(1), nan);
    Store<float>(in.Row(2), 7.0f);
    KeyHeap heap(4, 3);
    std::vector<ub4> list{0, 1, 2};
    std::vector<ub1> valid(1);
    vxlmpr_topk_heap_combine_args_t a{&in.col, nullptr, &heap.rec, list.data(), valid.data(), 100,
                                      0,       2,       3};
    ASSERT_EQ(Combine(VXLMPR_DTYPE_FLOAT, true, 0)(&a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(std::vector<ub4>(heap.ids.begin() + 1, heap.ids.end()), (std::vector<ub4>{1, 0, 2}));
  }
}

TEST_F(TopkHeap, DictionaryCodesTieWhateverTheirSubcodes) {
  const KeyType &kt = TypeOf(VXLMPR_DTYPE_DICT_2_1);
  auto rec = [](ub2 code, ub1 sub) {
    std::vector<ub1> v(3);
    memcpy(v.data(), &code, 2);
    v[2] = sub;
    return v;
  };
  // GT, nullable: a NULL row over an all-ones record competes as (0, 0) and evicts (5, 1).
  for (ub4 nullable : {0u, 1u}) {
    KeyColumn in(kt, 1), out(kt, 2);
    memcpy(out.Row(0), rec(5, 1).data(), 3);
    memcpy(out.Row(1), rec(3, 7).data(), 3);
    memcpy(in.Row(0), rec(0xFFFF, 0xFF).data(), 3);
    in.SetNull(0, true);
    KeyHeap heap(3, 2);
    heap.Place(1, out.Row(0), 8);
    heap.Place(2, out.Row(1), 9);
    std::vector<ub4> cands{0}, tail(4);
    std::vector<ub1> valid{1, 1};
    ub4 rtail = kPreset;
    vxlmpr_topk_heap_col_args_t a{&in.col,     cands.data(), 1, &heap.rec, 2,
                                  tail.data(), valid.data(), 0, 1,         8,
                                  &out.col,    &rtail};
    ASSERT_EQ(Insert(kt.type, true, nullable)(&a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(rtail, 0u);
    EXPECT_EQ(Bytes(in.Row(0), 3), rec(0xFFFF, 0xFF));
    if (nullable) {
      EXPECT_EQ(heap.ids[1], 9u);
      EXPECT_EQ(heap.ids[2], 0u);
      EXPECT_EQ(Bytes(heap.Slot(2), 3), rec(0, 0));
      EXPECT_EQ(valid, (std::vector<ub1>{0, 1}));
    } else {  // the largest code: passed over
      EXPECT_EQ(heap.ids[1], 8u);
      EXPECT_EQ(valid, (std::vector<ub1>{1, 1}));
    }
  }
  // Combine: equal codes with other subcodes stop the climb.
  {
    KeyColumn in(kt, 2);
    memcpy(in.Row(0), rec(5, 1).data(), 3);
    memcpy(in.Row(1), rec(5, 200).data(), 3);
    KeyHeap heap(3, 2);
    heap.Place(1, in.Row(0), 0);
    std::vector<ub4> list{1};
    std::vector<ub1> valid(1);
    vxlmpr_topk_heap_combine_args_t a{&in.col, nullptr, &heap.rec, list.data(), valid.data(), 8,
                                      0,       0,       2};
    ASSERT_EQ(Combine(kt.type, true, 0)(&a), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(heap.ids[1], 0u);
    EXPECT_EQ(Bytes(heap.Slot(2), 3), rec(5, 200));
  }
}

TEST_F(TopkHeap, CombineNullHandling) {
  // SB2, nullable: a NULL row in the range enters as -32768 even into a full heap's range walk;
  // ids from nrows on are never tested.
  const KeyType &kt = TypeOf(VXLMPR_DTYPE_SB2);
  KeyColumn in(kt, 4);
  for (int r = 0; r < 4; ++r) Store<sb2>(in.Row(r), static_cast<sb2>(10 + r));
  in.SetNull(1, true);
  in.SetNull(3, true);  // row 3 lies beyond nrows: read as it stands
  const std::vector<ub1> in0 = in.data;
  KeyHeap heap(2, 3);
  std::vector<ub4> list{0, 1, 3};
  std::vector<ub1> valid(1);
  vxlmpr_topk_heap_combine_args_t a{&in.col, nullptr, &heap.rec, list.data(), valid.data(), 8,
                                    0,       2,       2};
  ASSERT_EQ(Combine(VXLMPR_DTYPE_SB2, false, 1)(&a), VXLMPR_DTYPE_RET_OK);
  // LT: the smallest at the root.
  EXPECT_EQ(heap.ids[1], 1u);
  EXPECT_EQ(Load<sb2>(heap.Slot(1)), -32768);
  EXPECT_EQ(Load<sb2>(heap.Slot(heap.ids[2] == 3 ? 2 : 3)), 13);
  EXPECT_EQ(in.data, in0);
  // Not nullable: row 1 is its stored 11.
  KeyHeap plain(2, 3);
  a.heap1_vxlmpr_topk_heap_combine_args_t = &plain.rec;
  ASSERT_EQ(Combine(VXLMPR_DTYPE_SB2, false, 0)(&a), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(plain.ids[1], 0u);
}

// ---- Padded strings ----

constexpr ub4 kLatin1CaseInsensitive = 8;  // latin1_swedish_ci, PAD SPACE

void WriteString(ub1 *slot, size_t length_bytes, const std::string &s) {
  const ub8 len = s.size();
  memcpy(slot, &len, length_bytes);
  memcpy(slot + length_bytes, s.data(), s.size());
}

TEST_F(TopkHeap, PaddedStringsUnderTheirCollation) {
  ASSERT_NE(vxlostr_get_charset_by_id(kLatin1CaseInsensitive), nullptr);
  for (const KeyType &kt : kKeyTypes) {
    if (kt.kind != KeyKind::kPadded) continue;
    SCOPED_TRACE(testing::Message() << "type " << kt.type);
    const size_t L = kt.code_bytes;
    // "ab" at the root for output row 8, "a" for row 9; input row 0 "ab  " ties under PAD SPACE.
    {
      KeyColumn in(kt, 1, 3, kLatin1CaseInsensitive), out(kt, 2, 3, kLatin1CaseInsensitive);
      WriteString(out.Row(0), L, "ab");
      WriteString(out.Row(1), L, "a");
      WriteString(in.Row(0), L, "aB  ");
      KeyHeap heap(kt.width, 2);
      heap.Place(1, out.Row(0), 8);
      heap.Place(2, out.Row(1), 9);
      std::vector<ub4> cands{0}, tail(4);
      std::vector<ub1> valid{1, 1};
      ub4 rtail = kPreset;
      vxlmpr_topk_heap_col_args_t a{&in.col,     cands.data(), 1, &heap.rec, 2,
                                    tail.data(), valid.data(), 0, 1,         8,
                                    &out.col,    &rtail};
      size_t allocations = 1;
      allocations =
          AllocationsDuring([&] { ASSERT_EQ(Insert(kt.type, true, 1)(&a), VXLMPR_DTYPE_RET_OK); });
      EXPECT_EQ(allocations, 0u);
      EXPECT_EQ(std::vector<ub4>(tail.begin(), tail.begin() + rtail), (std::vector<ub4>{0, 8}));
      EXPECT_EQ(heap.Size(), 1u);
      EXPECT_EQ(heap.ids[1], 9u);
      EXPECT_EQ(Bytes(heap.Slot(1), kt.width), Bytes(out.Row(1), kt.width));
      EXPECT_EQ(valid, (std::vector<ub1>{0, 1}));
    }
    // NULL rows enter with an all-ones length and the rest of their slot; the input keeps its
    // length. A slot whose length does not fit (here all ones) is NULL also when not nullable.
    for (ub4 nullable : {0u, 1u}) {
      KeyColumn in(kt, 3);
      WriteString(in.Row(0), L, "b");
      WriteString(in.Row(1), L, "zz");
      memset(in.Row(2), 0xFF, L);
      in.SetNull(1, true);
      const std::vector<ub1> in0 = in.data;
      KeyHeap heap(kt.width, 3);
      std::vector<ub4> cands{0, 1, 2}, tail(8);
      std::vector<ub1> valid(1);
      ub4 rtail = kPreset;
      vxlmpr_topk_heap_col_args_t a{&in.col,     cands.data(), 3, &heap.rec, 3,
                                    tail.data(), valid.data(), 1, 1,         100,
                                    &in.col,     &rtail};
      ASSERT_EQ(Insert(kt.type, false, nullable)(&a),
                VXLMPR_DTYPE_RET_OK);  // LT: smallest at the root
      EXPECT_EQ(in.data, in0);
      if (nullable) {
        const ub4 null_slot = heap.ids[1] == 1 ? 1 : heap.ids[2] == 1 ? 2 : 3;
        ASSERT_EQ(heap.ids[null_slot], 1u);
        std::vector<ub1> want = Bytes(in.Row(1), kt.width);
        memset(want.data(), 0xFF, L);
        EXPECT_EQ(Bytes(heap.Slot(null_slot), kt.width), want);
        EXPECT_TRUE(heap.ids[1] == 1 || heap.ids[1] == 2);
      } else {
        EXPECT_EQ(heap.ids[1], 2u);  // the all-ones length, below "b" and "zz"
      }
    }
    // A length that does not fit its slot ranks as NULL, below every string.
    {
      KeyColumn in(kt, 2);
      WriteString(in.Row(0), L, "a");
      const ub8 too_long = kPaddedText + 1;
      memcpy(in.Row(1), &too_long, L);
      KeyHeap heap(kt.width, 1);
      std::vector<ub4> cands{0, 1}, tail(4);
      std::vector<ub1> valid(1);
      ub4 rtail = kPreset;
      vxlmpr_topk_heap_col_args_t a{&in.col,     cands.data(), 2, &heap.rec, 1,
                                    tail.data(), valid.data(), 1, 1,         100,
                                    &in.col,     &rtail};
      ASSERT_EQ(Insert(kt.type, true, 0)(&a), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(heap.ids[1], 1u);
      EXPECT_EQ(rtail, 0u);
    }
    // Combine: an output value with an all-ones length climbs to the root of an LT heap.
    {
      KeyColumn in(kt, 1), out(kt, 2);
      WriteString(out.Row(0), L, "b");
      memset(out.Row(1), 0xFF, L);
      KeyHeap heap(kt.width, 2);
      heap.Place(1, out.Row(0), 8);
      std::vector<ub4> list{9};
      std::vector<ub1> valid{1, 0};
      vxlmpr_topk_heap_combine_args_t a{&in.col, &out.col, &heap.rec, list.data(), valid.data(), 8,
                                        0,       0,        1};
      ASSERT_EQ(Combine(kt.type, false, 0)(&a), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(heap.ids[1], 9u);
      EXPECT_EQ(heap.ids[2], 8u);
      EXPECT_EQ(valid, (std::vector<ub1>{1, 1}));
    }
  }
}

TEST_F(TopkHeap, UnknownCollationChangesNothing) {
  for (const KeyType &kt : kKeyTypes) {
    if (kt.kind != KeyKind::kPadded) continue;
    for (ub4 nullable : {0u, 1u}) {
      for (bool gt : {true, false}) {
        KeyColumn in(kt, 2, 3, 2047), out(kt, 2, 3, 2047);
        in.Set(0, 1);
        in.Set(1, 2);
        in.SetNull(1, true);
        out.Set(0, 3);
        KeyHeap heap(kt.width, 2);
        heap.Place(1, out.Row(0), 8);
        const KeyHeap heap0 = heap;
        std::vector<ub4> cands{0, 1}, tail(4, 9);
        std::vector<ub1> valid{1, 0};
        ub4 rtail = kPreset;
        vxlmpr_topk_heap_col_args_t a{&in.col,     cands.data(), 2, &heap.rec, 2,
                                      tail.data(), valid.data(), 0, 1,         8,
                                      &out.col,    &rtail};
        EXPECT_EQ(Insert(kt.type, gt, nullable)(&a), VXLMPR_DTYPE_RET_ERROR);
        a.rowidx_size_vxlmpr_topk_heap_col_args_t = 0;
        EXPECT_EQ(Insert(kt.type, gt, nullable)(&a), VXLMPR_DTYPE_RET_ERROR);
        std::vector<ub4> list{9, 0};
        vxlmpr_topk_heap_combine_args_t c{
            &in.col, &out.col, &heap.rec, list.data(), valid.data(), 8, 0, 1, 2};
        EXPECT_EQ(Combine(kt.type, gt, nullable)(&c), VXLMPR_DTYPE_RET_ERROR);
        EXPECT_EQ(heap.vals, heap0.vals);
        EXPECT_EQ(heap.ids, heap0.ids);
        EXPECT_EQ(heap.Size(), 1u);
        EXPECT_EQ(tail, std::vector<ub4>(4, 9));
        EXPECT_EQ(rtail, kPreset);
        EXPECT_EQ(valid, (std::vector<ub1>{1, 0}));
      }
    }
  }
}

TEST_F(TopkHeap, UnlistedValuesHaveNoKernel) {
  EXPECT_EQ(Insert(VXLMPR_DTYPE_VLEN_LATYPE_UB1, true, 0), nullptr);
  EXPECT_EQ(Insert(VXLMPR_DTYPE_NONE, true, 0), nullptr);
  EXPECT_EQ(vxlmpr_topk_heap_col_fp_get(&reg_, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_EQ, 0), nullptr);
  EXPECT_EQ(Insert(VXLMPR_DTYPE_UB4, true, 2), nullptr);
  EXPECT_EQ(Combine(VXLMPR_DTYPE_VLEN_LATYPE_UB8, false, 1), nullptr);
  EXPECT_EQ(vxlmpr_topk_heap_combine_fp_get(&reg_, VXLMPR_DTYPE_UB4, VXLOQC_OPT_TYPE_ASC, 0),
            nullptr);
  // Every listed cell has a kernel, and no two cells share one.
  std::vector<void *> seen;
  for (const KeyType &kt : kKeyTypes)
    for (bool gt : {true, false})
      for (ub4 n : {0u, 1u}) {
        seen.push_back(reinterpret_cast<void *>(Insert(kt.type, gt, n)));
        seen.push_back(reinterpret_cast<void *>(Combine(kt.type, gt, n)));
      }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(seen.size(), 232u);
  EXPECT_NE(seen.front(), nullptr);
}

}  // namespace

}  // namespace kernels_topk_heap_test

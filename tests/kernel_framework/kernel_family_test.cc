// The kernel-family framework on two small families of this test: tables built from their
// descriptions, the allocations init makes, lookups inside and outside the axis lists, stubs
// and shared bodies, and kernels called through the lookup on a small fixture.
#include "kernel_framework/kernel_family.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "kernel_framework/tile_column.h"
#include "support/log_capture.h"

namespace kernel_framework_kernel_family_test {

namespace {

// ---- Family "scale": out[i] = in[i] * kScale, NULL rows give 0 in the nullable variant ----
// Axes: a kernel type in a non-numeric order (4), a nullable flag (2), a scale (3, not sorted).

using scale_fp = ub1 (*)(vxlmqx_col_t *in, vxlmqx_col_t *out, ub4 nrows);

struct scale_ctx {
  vxlmpr_dtype *dtype_scale_ctx;
  ub4 *nullable_scale_ctx;
  ub4 *scale_scale_ctx;
  scale_fp *fp_scale_ctx;
};

// A registry of the test's own: the framework works on any record with the family's member.
struct TestRegistry {
  scale_ctx *scale;
  struct ident_ctx *ident;
};

template <class T, bool kNullable, ub4 kScale>
ub1 scale_body(vxlmqx_col_t *in, vxlmqx_col_t *out, ub4 nrows) {
  const T *x = reinterpret_cast<const T *>(in->data_vxlmqx_col);
  T *r = reinterpret_cast<T *>(out->data_vxlmqx_col);
  for (ub4 i = 0; i < nrows; ++i) {
    if (kNullable && IS_NULL(in, i))
      r[i] = 0;
    else
      r[i] = static_cast<T>(x[i] * static_cast<T>(kScale));
  }
  return VXLMPR_DTYPE_RET_OK;
}

struct ScaleFamily {
  using Record = scale_ctx;
  using Fn = scale_fp;
  static constexpr const char *kName = "scale";
  static constexpr auto kMember = &TestRegistry::scale;
  static constexpr auto kKernels = &Record::fp_scale_ctx;
  static constexpr auto kAxes = std::tuple{
      vxlmpr_fw::Axis{&Record::dtype_scale_ctx, std::array{VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB1,
                                                           VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_FLOAT}},
      vxlmpr_fw::Axis{&Record::nullable_scale_ctx, vxlmpr_fw::kFlagAxis},
      vxlmpr_fw::Axis{&Record::scale_scale_ctx, std::array<ub4, 3>{4, 1, 2}}};

  template <vxlmpr_dtype kType, ub4 kNullable, ub4 kScale>
  static constexpr Fn Kernel() {
    if constexpr (kType == VXLMPR_DTYPE_FLOAT)
      return vxlmpr_fw::kErrorStub<Fn>;  // not supported
    else if constexpr (kType == VXLMPR_DTYPE_UB4 && kScale == 1)
      return vxlmpr_fw::kOkStub<Fn>;  // nothing to do
    else if constexpr (kType == VXLMPR_DTYPE_SB4 && kNullable == 0)
      return Kernel<kType, 1, kScale>();  // the nullable body serves columns without NULLs
    else
      return &scale_body<vxlmpr_fw::CType<kType>, kNullable != 0, kScale>;
  }
};

scale_fp scale_fp_get(const TestRegistry *reg, vxlmpr_dtype dtype, ub4 nullable, ub4 scale) {
  return vxlmpr_fw::Get<ScaleFamily>(reg, dtype, nullable, scale);
}

// ---- Family "ident": every kernel reports the axis values it was built for ----
// Axes of 29 and 2 values, the first in an order of its own.

using ident_fp = void (*)(ub4 *dtype, ub4 *flag);

struct ident_ctx {
  vxlmpr_dtype *dtype_ident_ctx;
  ub4 *flag_ident_ctx;
  ident_fp *fp_ident_ctx;
};

template <vxlmpr_dtype kType, ub4 kFlag>
void ident_body(ub4 *dtype, ub4 *flag) {
  *dtype = kType;
  *flag = kFlag;
}

constexpr std::array<vxlmpr_dtype, 29> kIdentTypes{VXLMPR_DTYPE_SB1,
                                                   VXLMPR_DTYPE_SB2,
                                                   VXLMPR_DTYPE_SB4,
                                                   VXLMPR_DTYPE_SB8,
                                                   VXLMPR_DTYPE_UB1,
                                                   VXLMPR_DTYPE_UB2,
                                                   VXLMPR_DTYPE_UB4,
                                                   VXLMPR_DTYPE_UB8,
                                                   VXLMPR_DTYPE_DSB16,
                                                   VXLMPR_DTYPE_DSB32,
                                                   VXLMPR_DTYPE_DICT_8_4,
                                                   VXLMPR_DTYPE_DICT_8_2,
                                                   VXLMPR_DTYPE_DICT_8_1,
                                                   VXLMPR_DTYPE_DICT_8_0,
                                                   VXLMPR_DTYPE_DICT_4_4,
                                                   VXLMPR_DTYPE_DICT_4_2,
                                                   VXLMPR_DTYPE_DICT_4_1,
                                                   VXLMPR_DTYPE_DICT_4_0,
                                                   VXLMPR_DTYPE_DICT_2_2,
                                                   VXLMPR_DTYPE_DICT_2_1,
                                                   VXLMPR_DTYPE_DICT_2_0,
                                                   VXLMPR_DTYPE_DICT_1_1,
                                                   VXLMPR_DTYPE_DICT_1_0,
                                                   VXLMPR_DTYPE_FLOAT,
                                                   VXLMPR_DTYPE_DOUBLE,
                                                   VXLMPR_DTYPE_PVCHAR_LTYPE_UB1,
                                                   VXLMPR_DTYPE_PVCHAR_LTYPE_UB2,
                                                   VXLMPR_DTYPE_PVCHAR_LTYPE_UB4,
                                                   VXLMPR_DTYPE_PVCHAR_LTYPE_UB8};

struct IdentFamily {
  using Record = ident_ctx;
  using Fn = ident_fp;
  static constexpr const char *kName = "ident";
  static constexpr auto kMember = &TestRegistry::ident;
  static constexpr auto kKernels = &Record::fp_ident_ctx;
  static constexpr auto kAxes =
      std::tuple{vxlmpr_fw::Axis{&Record::dtype_ident_ctx, kIdentTypes},
                 vxlmpr_fw::Axis{&Record::flag_ident_ctx, vxlmpr_fw::kFlagAxis}};
  template <vxlmpr_dtype kType, ub4 kFlag>
  static constexpr Fn Kernel() {
    return &ident_body<kType, kFlag>;
  }
};

// The same family with its kernel array split by first-axis value, as a large family's units
// would hold it.
struct SplitIdentFamily : IdentFamily {
  static const std::array<const ident_fp *, 29> kRows;
};
template <size_t P>
constexpr auto kIdentRow = vxlmpr_fw::BuildRow<IdentFamily, P>();
template <size_t... P>
constexpr std::array<const ident_fp *, sizeof...(P)> IdentRows(std::index_sequence<P...>) {
  return {kIdentRow<P>.data()...};
}
const std::array<const ident_fp *, 29> SplitIdentFamily::kRows =
    IdentRows(std::make_index_sequence<29>{});

// ---- An allocator that counts, records sizes and fails on demand ----

struct Heap {
  static inline int fail_at = -1;  // the call number that fails; -1 never
  static inline int calls = 0;
  static inline std::map<void *, size_t> live;
  static inline std::vector<size_t> sizes;
  static void Reset(int fail) {
    fail_at = fail;
    calls = 0;
    live.clear();
    sizes.clear();
  }
  static void *Alloc(vxlocot_size_t size) {
    if (calls++ == fail_at) return nullptr;
    void *p = malloc(size);
    live[p] = size;
    sizes.push_back(size);
    return p;
  }
  static rt_error_t Free(void *p) {
    if (p != nullptr) {
      EXPECT_EQ(live.erase(p), 1u) << "freed twice or never allocated";
    }
    free(p);
    return RT_OK;
  }
};

class KernelFamily : public ::testing::Test {
 protected:
  void SetUp() override {
    Heap::Reset(-1);
    ASSERT_TRUE((vxlmpr_fw::Init<ScaleFamily>(&reg_, Heap::Alloc, Heap::Free)));
    ASSERT_TRUE((vxlmpr_fw::Init<IdentFamily>(&reg_, Heap::Alloc, Heap::Free)));
  }
  void TearDown() override {
    vxlmpr_fw::Destroy<ScaleFamily>(&reg_, Heap::Free);
    vxlmpr_fw::Destroy<IdentFamily>(&reg_, Heap::Free);
    EXPECT_EQ(reg_.scale, nullptr);
    EXPECT_EQ(reg_.ident, nullptr);
    EXPECT_TRUE(Heap::live.empty()) << Heap::live.size() << " allocations left";
  }
  TestRegistry reg_{};
};

TEST_F(KernelFamily, InitMakesTheRecordListsAndArrayWithTheirExactSizes) {
  // scale: record of 4 pointers, lists of 4, 2 and 3 values at 4 bytes, 24 entries at 8 bytes;
  // then ident: 3 pointers, 29 and 2 values, 58 entries.
  EXPECT_EQ(Heap::sizes, (std::vector<size_t>{32, 16, 8, 12, 192, 24, 116, 8, 464}));
  // The lists hold the values in the family's order, not sorted.
  const ub4 dtypes[] = {6, 4, 2, 10};
  const ub4 scales[] = {4, 1, 2};
  EXPECT_EQ(memcmp(reg_.scale->dtype_scale_ctx, dtypes, sizeof dtypes), 0);
  EXPECT_EQ(reg_.scale->nullable_scale_ctx[0], 0u);
  EXPECT_EQ(reg_.scale->nullable_scale_ctx[1], 1u);
  EXPECT_EQ(memcmp(reg_.scale->scale_scale_ctx, scales, sizeof scales), 0);
}

TEST_F(KernelFamily, LookupIsRowMajorFirstAxisSlowest) {
  // Lists of 4, 2 and 3 values: positions (1, 0, 2) are entry 8.
  EXPECT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_SB1, 0, 2), reg_.scale->fp_scale_ctx[8]);
  // Lists of 29 and 2 values: positions (3, 1) are entry 7.
  EXPECT_EQ((vxlmpr_fw::Get<IdentFamily>(&reg_, VXLMPR_DTYPE_SB8, 1)), reg_.ident->fp_ident_ctx[7]);
  // The first value of every list selects entry 0.
  EXPECT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_SB4, 0, 4), reg_.scale->fp_scale_ctx[0]);
  EXPECT_EQ((vxlmpr_fw::Get<IdentFamily>(&reg_, VXLMPR_DTYPE_SB1, 0)), reg_.ident->fp_ident_ctx[0]);
}

TEST_F(KernelFamily, EveryCellIsTheInstanceOfItsValues) {
  for (ub4 p = 0; p < 29; ++p) {
    for (ub4 flag = 0; flag < 2; ++flag) {
      const vxlmpr_dtype type = kIdentTypes[p];
      ident_fp fn = vxlmpr_fw::Get<IdentFamily>(&reg_, type, flag);
      ASSERT_NE(fn, nullptr);
      EXPECT_EQ(fn, reg_.ident->fp_ident_ctx[p * 2 + flag]);
      ub4 got_type = 99, got_flag = 99;
      fn(&got_type, &got_flag);
      EXPECT_EQ(got_type, static_cast<ub4>(type));
      EXPECT_EQ(got_flag, flag);
    }
  }
}

TEST_F(KernelFamily, AValueOutsideItsListFindsNothing) {
  // The lists are heap blocks of exactly their values: a scan past the end would be caught.
  EXPECT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_UB1, 0, 4), nullptr);  // type not in the list
  EXPECT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_END, 0, 4), nullptr);
  EXPECT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_ALL_ONES, 0, 4), nullptr);
  EXPECT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_SB4, 2, 4), nullptr);  // flag 2
  EXPECT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_SB4, 1, 3), nullptr);  // last axis
  EXPECT_EQ((vxlmpr_fw::Get<IdentFamily>(&reg_, VXLMPR_DTYPE_NONE, 0)), nullptr);
  // The untyped lookup: same answers, and a wrong number of values finds nothing.
  const ub4 good[] = {VXLMPR_DTYPE_SB1, 0, 2};
  const ub4 bad[] = {VXLMPR_DTYPE_SB1, 0, 3};
  EXPECT_EQ(reinterpret_cast<scale_fp>(vxlmpr_fw::Find<ScaleFamily>(&reg_, good, 3)),
            reg_.scale->fp_scale_ctx[8]);
  EXPECT_EQ(vxlmpr_fw::Find<ScaleFamily>(&reg_, bad, 3), nullptr);
  EXPECT_EQ(vxlmpr_fw::Find<ScaleFamily>(&reg_, good, 2), nullptr);
  EXPECT_EQ(vxlmpr_fw::Find<ScaleFamily>(&reg_, nullptr, 3), nullptr);
}

TEST(KernelFamilyUnbuilt, LookupBeforeInitAndAfterDestroyFindsNothing) {
  TestRegistry reg{};
  EXPECT_EQ(scale_fp_get(&reg, VXLMPR_DTYPE_SB4, 0, 4), nullptr);
  EXPECT_EQ(scale_fp_get(nullptr, VXLMPR_DTYPE_SB4, 0, 4), nullptr);
  ASSERT_TRUE(vxlmpr_fw::Init<ScaleFamily>(&reg));
  EXPECT_NE(scale_fp_get(&reg, VXLMPR_DTYPE_SB4, 0, 4), nullptr);
  vxlmpr_fw::Destroy<ScaleFamily>(&reg);
  EXPECT_EQ(reg.scale, nullptr);
  EXPECT_EQ(scale_fp_get(&reg, VXLMPR_DTYPE_SB4, 0, 4), nullptr);
  vxlmpr_fw::Destroy<ScaleFamily>(&reg);  // a second destroy is harmless
}

// A small fixture: four rows, row 2 NULL (backward NULL vector at the end of its own buffer).
struct ScaleFixture {
  alignas(8) ub1 in_buf[16 + 1] = {};
  alignas(8) ub1 out_buf[16] = {};
  vxlmqx_col_t in{};
  vxlmqx_col_t out{};
  template <class T>
  ScaleFixture(std::initializer_list<T> values, bool nulls) {
    memcpy(in_buf, values.begin(), values.size() * sizeof(T));
    memset(out_buf, 0x5a, sizeof out_buf);
    in.data_vxlmqx_col = in_buf;
    in.has_nulls_vxlmqx_col = nulls;
    in.nullbitvec_vxlmqx_col = in_buf + sizeof in_buf;
    if (nulls) vxlmqxra2_bv_bitset(in.nullbitvec_vxlmqx_col, 2);
    out.data_vxlmqx_col = out_buf;
  }
  template <class T>
  std::vector<T> Out(size_t n) const {
    std::vector<T> v(n);
    memcpy(v.data(), out_buf, n * sizeof(T));
    return v;
  }
};

TEST_F(KernelFamily, KernelsFoundByLookupComputeTheirCell) {
  {
    ScaleFixture f({-3, 5, 7, 100}, /*nulls=*/true);
    ASSERT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_SB4, 1, 2)(&f.in, &f.out, 4), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(f.Out<sb4>(4), (std::vector<sb4>{-6, 10, 0, 200}));
  }
  {
    // SB4 without NULLs runs the shared nullable body: same result on a NULL-free column.
    ScaleFixture f({-3, 5, 7, 100}, /*nulls=*/false);
    scale_fp fn = scale_fp_get(&reg_, VXLMPR_DTYPE_SB4, 0, 4);
    EXPECT_EQ(fn, scale_fp_get(&reg_, VXLMPR_DTYPE_SB4, 1, 4));
    ASSERT_EQ(fn(&f.in, &f.out, 4), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(f.Out<sb4>(4), (std::vector<sb4>{-12, 20, 28, 400}));
  }
  {
    // SB1 not nullable: the NULL bit is not looked at; values wrap at 8 bits.
    ScaleFixture f(std::initializer_list<sb1>{-3, 5, 7, 100}, /*nulls=*/true);
    ASSERT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_SB1, 0, 2)(&f.in, &f.out, 4), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(f.Out<sb1>(4), (std::vector<sb1>{-6, 10, 14, -56}));
  }
}

TEST_F(KernelFamily, StubsReportTheirStatusAndLeaveTheOutputAlone) {
  for (ub4 nullable : {0u, 1u}) {
    for (ub4 scale : {4u, 1u, 2u}) {
      ScaleFixture f({1.5f, 2.5f, 0.f, 1.f}, false);
      EXPECT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_FLOAT, nullable, scale)(&f.in, &f.out, 4),
                VXLMPR_DTYPE_RET_ERROR);
      EXPECT_EQ(f.Out<ub1>(16), std::vector<ub1>(16, 0x5a));
    }
    ScaleFixture f({1u, 2u, 3u, 4u}, false);
    EXPECT_EQ(scale_fp_get(&reg_, VXLMPR_DTYPE_UB4, nullable, 1)(&f.in, &f.out, 4),
              VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(f.Out<ub1>(16), std::vector<ub1>(16, 0x5a));
  }
}

TEST(KernelFamilyTables, SplitRowsGiveTheSameArray) {
  TestRegistry one{}, split{};
  ASSERT_TRUE(vxlmpr_fw::Init<IdentFamily>(&one));
  // The split description fills the same member from its row units.
  ASSERT_TRUE(vxlmpr_fw::Init<SplitIdentFamily>(&split));
  EXPECT_EQ(memcmp(one.ident->fp_ident_ctx, split.ident->fp_ident_ctx, 58 * sizeof(ident_fp)), 0);
  vxlmpr_fw::Destroy<IdentFamily>(&one);
  vxlmpr_fw::Destroy<SplitIdentFamily>(&split);
}

// Every allocation of init may fail: init then reports it, logs, frees what it made and leaves
// the member NULL.
TEST(KernelFamilyAllocation, EachFailingAllocationLeavesNothingBehind) {
  for (int fail = 0; fail < 5; ++fail) {
    SCOPED_TRACE(fail);
    TestRegistry reg{};
    Heap::Reset(fail);
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    EXPECT_FALSE((vxlmpr_fw::Init<ScaleFamily>(&reg, Heap::Alloc, Heap::Free)));
    const std::string text = cap.Text();
    EXPECT_EQ(reg.scale, nullptr);
    EXPECT_TRUE(Heap::live.empty());
    EXPECT_NE(text.find("Out of memory building the kernel table of scale"), std::string::npos)
        << text;
  }
  Heap::Reset(5);  // the sixth allocation would be past the last: init succeeds
  TestRegistry reg{};
  EXPECT_TRUE((vxlmpr_fw::Init<ScaleFamily>(&reg, Heap::Alloc, Heap::Free)));
  vxlmpr_fw::Destroy<ScaleFamily>(&reg, Heap::Free);
  EXPECT_TRUE(Heap::live.empty());
}

}  // namespace

}  // namespace kernel_framework_kernel_family_test

// Three-way compare through its lookup, every entry, against a model built on <=> over the
// decoded values: random and special values, operands at aligned and odd addresses.
#include "kernels/column_store/value_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "alloc_counter.h"

namespace kernels_value_compare_test {

namespace {

enum class Kind { kSigned, kUnsigned, kFloat };
struct TypeCase {
  vxlmpr_dtype type;
  Kind kind;
  size_t width;   // bytes compared (the code's, for a dictionary record)
  size_t record;  // bytes of one value
};
// In the table's order.
const TypeCase kTypes[] = {
    {VXLMPR_DTYPE_SB1, Kind::kSigned, 1, 1},
    {VXLMPR_DTYPE_SB2, Kind::kSigned, 2, 2},
    {VXLMPR_DTYPE_SB4, Kind::kSigned, 4, 4},
    {VXLMPR_DTYPE_SB8, Kind::kSigned, 8, 8},
    {VXLMPR_DTYPE_UB1, Kind::kUnsigned, 1, 1},
    {VXLMPR_DTYPE_UB2, Kind::kUnsigned, 2, 2},
    {VXLMPR_DTYPE_UB4, Kind::kUnsigned, 4, 4},
    {VXLMPR_DTYPE_UB8, Kind::kUnsigned, 8, 8},
    {VXLMPR_DTYPE_FLOAT, Kind::kFloat, 4, 4},
    {VXLMPR_DTYPE_DOUBLE, Kind::kFloat, 8, 8},
    {VXLMPR_DTYPE_DICT_1_0, Kind::kUnsigned, 1, 1},
    {VXLMPR_DTYPE_DICT_1_1, Kind::kUnsigned, 1, 2},
    {VXLMPR_DTYPE_DICT_2_0, Kind::kUnsigned, 2, 2},
    {VXLMPR_DTYPE_DICT_2_1, Kind::kUnsigned, 2, 3},
    {VXLMPR_DTYPE_DICT_2_2, Kind::kUnsigned, 2, 4},
    {VXLMPR_DTYPE_DICT_4_0, Kind::kUnsigned, 4, 4},
    {VXLMPR_DTYPE_DICT_4_1, Kind::kUnsigned, 4, 5},
    {VXLMPR_DTYPE_DICT_4_2, Kind::kUnsigned, 4, 6},
    {VXLMPR_DTYPE_DICT_4_4, Kind::kUnsigned, 4, 8},
    {VXLMPR_DTYPE_DICT_8_0, Kind::kUnsigned, 8, 8},
    {VXLMPR_DTYPE_DICT_8_1, Kind::kUnsigned, 8, 9},
    {VXLMPR_DTYPE_DICT_8_2, Kind::kUnsigned, 8, 10},
    {VXLMPR_DTYPE_DICT_8_4, Kind::kUnsigned, 8, 12},
};

template <class T>
T Decode(const ub1 *p) {
  T v;
  memcpy(&v, p, sizeof(T));
  return v;
}

// -1, 0 or 1 from the decoded first `width` bytes; unordered counts as equal.
int Model(const TypeCase &t, const ub1 *l, const ub1 *r) {
  std::partial_ordering o = std::partial_ordering::equivalent;
  switch (t.kind) {
    case Kind::kSigned: {
      sb8 a = 0, b = 0;
      if (t.width == 1) a = Decode<sb1>(l), b = Decode<sb1>(r);
      if (t.width == 2) a = Decode<sb2>(l), b = Decode<sb2>(r);
      if (t.width == 4) a = Decode<sb4>(l), b = Decode<sb4>(r);
      if (t.width == 8) a = Decode<sb8>(l), b = Decode<sb8>(r);
      o = a <=> b;
      break;
    }
    case Kind::kUnsigned: {
      ub8 a = 0, b = 0;
      memcpy(&a, l, t.width);
      memcpy(&b, r, t.width);
      o = a <=> b;
      break;
    }
    case Kind::kFloat:
      o = t.width == 4 ? Decode<float>(l) <=> Decode<float>(r)
                       : Decode<double>(l) <=> Decode<double>(r);
      break;
  }
  return o == std::partial_ordering::less ? -1 : o == std::partial_ordering::greater ? 1 : 0;
}

// Value byte patterns of `record` bytes: random ones, extremes and, for floats, the specials.
std::vector<std::vector<ub1>> Values(const TypeCase &t, std::mt19937 *rng) {
  std::vector<std::vector<ub1>> vals;
  auto add = [&](const void *p, size_t n) {
    std::vector<ub1> v(t.record);
    for (auto &b : v) b = static_cast<ub1>((*rng)());
    memcpy(v.data(), p, n);
    vals.push_back(v);
  };
  for (int i = 0; i < 24; ++i) {
    ub8 x = (*rng)() | (ub8{(*rng)()} << 32);
    if (i % 3 == 0) x &= 0xf;  // small codes, so that equal codes with other subcodes occur
    add(&x, t.width);
  }
  const ub8 zero = 0, ones = ~ub8{0}, one = 1;
  const ub8 top = ub8{1} << (8 * t.width - 1);  // the sign bit of the width
  const ub8 below_top = top - 1;
  add(&zero, t.width);
  add(&ones, t.width);
  add(&one, t.width);
  add(&top, t.width);
  add(&below_top, t.width);
  if (t.kind == Kind::kFloat) {
    if (t.width == 4) {
      for (float f : {std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.0f,
                      std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                      -std::numeric_limits<float>::infinity()})
        add(&f, 4);
    } else {
      for (double d : {std::numeric_limits<double>::quiet_NaN(), -0.0, 0.0,
                       std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max(),
                       -std::numeric_limits<double>::infinity()})
        add(&d, 8);
    }
  }
  return vals;
}

class ValueCompare : public ::testing::Test {
 protected:
  void SetUp() override { vxlmpr_cmp_fp_init(&reg_); }
  void TearDown() override { vxlmpr_cmp_fp_destroy(&reg_); }
  vxlmpr_ctx_t reg_{};
};

TEST_F(ValueCompare, EveryEntryMatchesTheModel) {
  std::mt19937 rng(12);
  for (const TypeCase &t : kTypes) {
    auto vals = Values(t, &rng);
    for (ub4 aligned : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << "type " << t.type << " aligned " << aligned);
      // Aligned operands at the start of 16-byte aligned slots; others at odd offsets.
      alignas(16) ub1 lbuf[32], rbuf[32];
      ub1 *l = lbuf + (aligned ? 0 : 3);
      ub1 *r = rbuf + (aligned ? 0 : 7);
      for (const auto &a : vals) {
        for (const auto &b : vals) {
          memcpy(l, a.data(), t.record);
          memcpy(r, b.data(), t.record);
          vxlmpr_cmp_fp fn = nullptr;
          ub1 got = 0x55;
          EXPECT_EQ(vxltest::AllocationsDuring([&] {
                      fn = vxlmpr_cmp_fp_get(&reg_, t.type, aligned);
                      if (fn != nullptr) got = fn(l, r, static_cast<ub4>(t.record));
                    }),
                    0u);
          ASSERT_NE(fn, nullptr);
          ASSERT_EQ(static_cast<int>(static_cast<sb1>(got)), Model(t, a.data(), b.data()));
        }
      }
    }
  }
}

TEST_F(ValueCompare, ExampleResults) {
  auto cmp = [&](vxlmpr_dtype t, ub4 al, const void *l, const void *r) {
    return vxlmpr_cmp_fp_get(&reg_, t, al)(const_cast<void *>(l), const_cast<void *>(r), 0);
  };
  const ub1 ff = 0xff, one = 0x01;
  EXPECT_EQ(cmp(VXLMPR_DTYPE_SB1, 1, &ff, &one), 0xff);
  EXPECT_EQ(cmp(VXLMPR_DTYPE_UB1, 1, &ff, &one), 1);
  EXPECT_EQ(cmp(VXLMPR_DTYPE_DICT_1_0, 0, &ff, &one), 1);
  // Code 1 subcode 9 against code 1 subcode 0: equal; code 1 against code 2: less.
  const ub1 a[3] = {1, 0, 9}, b[3] = {1, 0, 0}, c[3] = {2, 0, 0};
  EXPECT_EQ(cmp(VXLMPR_DTYPE_DICT_2_1, 0, a, b), 0);
  EXPECT_EQ(cmp(VXLMPR_DTYPE_DICT_2_1, 0, a, c), 0xff);
  const sb8 lo = std::numeric_limits<sb8>::min(), hi = std::numeric_limits<sb8>::max();
  EXPECT_EQ(cmp(VXLMPR_DTYPE_SB8, 1, &lo, &hi), 0xff);
  const ub8 all = ~ub8{0}, z = 0;
  EXPECT_EQ(cmp(VXLMPR_DTYPE_UB8, 1, &all, &z), 1);
  const double nan = std::nan(""), mz = -0.0, pz = 0.0;
  EXPECT_EQ(cmp(VXLMPR_DTYPE_DOUBLE, 1, &nan, &nan), 0);
  EXPECT_EQ(cmp(VXLMPR_DTYPE_DOUBLE, 0, &mz, &pz), 0);
}

// Padded-string slots: the binary order of the strings' bytes whatever the filler, a string
// before the longer ones it begins, a slot whose length does not fit it below every string.
// Slots of 2-byte lengths, 6 bytes of string, at odd addresses; the last one at the end of its
// buffer, so that reading past it would be seen.
TEST_F(ValueCompare, PaddedSlotsInTheBinaryOrderOfTheirStrings) {
  constexpr ub4 kWidth = 8;
  auto slot = [](ub2 len, const char *s, ub1 filler) {
    std::vector<ub1> b(kWidth, filler);
    memcpy(b.data(), &len, 2);
    memcpy(b.data() + 2, s, std::min<size_t>(strlen(s), kWidth - 2));
    return b;
  };
  struct Case {
    std::vector<ub1> l, r;
    int want;
  } cases[] = {
      {slot(2, "ab", 0), slot(2, "ab", 0x5a), 0},  {slot(2, "ab", 0), slot(3, "abc", 0), -1},
      {slot(1, "b", 0), slot(3, "abc", 0), 1},     {slot(1, "\xe9", 0), slot(1, "z", 0), 1},
      {slot(0, "", 0x61), slot(1, "a", 0x61), -1}, {slot(6, "abcdef", 0), slot(6, "abcdeg", 0), -1},
      {slot(0xffff, "", 0), slot(0, "", 0), -1},   {slot(7, "abcdef", 0), slot(0, "", 0), -1},
      {slot(0xffff, "", 1), slot(9, "ab", 2), 0},
  };
  auto cmp = vxlmpr_cmp_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 0);
  ASSERT_NE(cmp, nullptr);
  for (const Case &c : cases) {
    std::vector<ub1> lbuf(kWidth + 1), rbuf(kWidth + 3);
    memcpy(lbuf.data() + 1, c.l.data(), kWidth);
    memcpy(rbuf.data() + 3, c.r.data(), kWidth);
    EXPECT_EQ(static_cast<sb1>(cmp(lbuf.data() + 1, rbuf.data() + 3, kWidth)), c.want);
    EXPECT_EQ(static_cast<sb1>(cmp(rbuf.data() + 3, lbuf.data() + 1, kWidth)), -c.want);
  }
  for (vxlmpr_dtype t : {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB4,
                         VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32})
    EXPECT_NE(vxlmpr_cmp_fp_get(&reg_, t, 1), nullptr) << t;
}

TEST_F(ValueCompare, NoEntriesForVariableLengthStrings) {
  for (vxlmpr_dtype t : {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_NONE})
    EXPECT_EQ(vxlmpr_cmp_fp_get(&reg_, t, 1), nullptr) << t;
}

}  // namespace

}  // namespace kernels_value_compare_test

#include "types/dictionary_layouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace types_dictionary_layouts_test {

namespace {

struct Layout {
  const char *name;
  vxlotpdt_dictwt value;
  int code_bytes;
  int subcode_bytes;
  vxlotpdt_dictw_get_rid_fp get_rid;
  vxlotpdt_dictw_set_code_fp set_code;
  const void *null_record;
  size_t null_record_size;
};

#define LAYOUT(W, VALUE, CODE, SUB)                                                               \
  Layout {                                                                                        \
#W, static_cast < vxlotpdt_dictwt>(VALUE), CODE, SUB, vxlotpdt_dictw_get_rid_dict_##W,        \
        vxlotpdt_dictw_set_code_dict_##W, &VXLOTPDT_NULL_DICT_##W, sizeof(VXLOTPDT_NULL_DICT_##W) \
  }

// Written from the layout names and values, not from the code's tables.
const Layout kLayouts[] = {
    LAYOUT(1_0, 1, 1, 0),  LAYOUT(2_0, 2, 2, 0),  LAYOUT(1_1, 3, 1, 1),  LAYOUT(4_0, 4, 4, 0),
    LAYOUT(2_1, 5, 2, 1),  LAYOUT(2_2, 6, 2, 2),  LAYOUT(4_1, 7, 4, 1),  LAYOUT(8_0, 8, 8, 0),
    LAYOUT(4_2, 9, 4, 2),  LAYOUT(4_4, 10, 4, 4), LAYOUT(8_1, 11, 8, 1), LAYOUT(8_2, 12, 8, 2),
    LAYOUT(8_4, 13, 8, 4),
};
#undef LAYOUT

// The little-endian bytes of a code of n bytes.
std::vector<ub1> code_bytes(ub8 code, int n) {
  std::vector<ub1> out;
  for (int i = 0; i < n; i++) out.push_back(static_cast<ub1>(code >> (8 * i)));
  return out;
}

TEST(DictionaryLayouts, InvalidEntryOfEverySizeTableIsMinusOne) {
  EXPECT_EQ(vxlotpdt_dictwt_bytes[VXLOTPDT_DICTWT_INVAL], -1);
  EXPECT_EQ(vxlotpdt_dictwt_code_size[VXLOTPDT_DICTWT_INVAL], -1);
  EXPECT_EQ(vxlotpdt_dictwt_subcode_size[VXLOTPDT_DICTWT_INVAL], -1);
  EXPECT_EQ(VXLOTPDT_DICTWT_MAX, 14u);
  EXPECT_EQ(vxlotpdt_dictw_get_rid_fps[0], nullptr);
  EXPECT_EQ(vxlotpdt_dictw_set_code_fps[0], nullptr);
}

// Sizes, NULL records, and the code reader and writer of every layout. The
// records sit in buffers of exactly their size, so a reader or writer that
// touches a byte beyond the record fails under the address sanitizer.
TEST(DictionaryLayouts, EveryLayoutReadsAndWritesItsCodeAlone) {
  for (const Layout &l : kLayouts) {
    SCOPED_TRACE(l.name);
    const int bytes = l.code_bytes + l.subcode_bytes;
    EXPECT_EQ(vxlotpdt_dictwt_bytes[l.value], bytes);
    EXPECT_EQ(vxlotpdt_dictwt_code_size[l.value], l.code_bytes);
    EXPECT_EQ(vxlotpdt_dictwt_subcode_size[l.value], l.subcode_bytes);

    ASSERT_EQ(l.null_record_size, static_cast<size_t>(bytes));
    std::vector<ub1> null_bytes(bytes);
    memcpy(null_bytes.data(), l.null_record, bytes);
    EXPECT_EQ(null_bytes, std::vector<ub1>(bytes, 0xFF));

    EXPECT_EQ(vxlotpdt_dictw_get_rid_fps[l.value], l.get_rid);
    EXPECT_EQ(vxlotpdt_dictw_set_code_fps[l.value], l.set_code);

    // Reader: code - 1 in 32 bits; code 0 wraps; the subcode is not read
    // into the result.
    const ub8 top = l.code_bytes == 8 ? 0x100000005ull : (l.code_bytes == 4 ? 0xFFFFFFFFull : 0);
    struct {
      ub8 code;
      vxlocot_rid_t rid;
    } reads[] = {
        {1, 0},
        {0, 0xFFFFFFFFu},
        {l.code_bytes == 1 ? 0xFFull : 0x1234ull, l.code_bytes == 1 ? 0xFEu : 0x1233u},
        {top, static_cast<vxlocot_rid_t>(top - 1)},
    };
    for (const auto &r : reads) {
      std::vector<ub1> record = code_bytes(r.code, l.code_bytes);
      record.resize(bytes, 0x5A);
      record.shrink_to_fit();
      EXPECT_EQ(l.get_rid(record.data()), r.rid) << "code " << r.code;
    }

    // Writer: the code bytes change, the subcode bytes stay.
    const ub8 new_code = 0x0807060504030207ull;
    std::vector<ub1> record(bytes, 0x5A);
    std::vector<ub1> value = code_bytes(new_code, l.code_bytes);
    l.set_code(record.data(), value.data());
    std::vector<ub1> expected = value;
    expected.resize(bytes, 0x5A);
    EXPECT_EQ(record, expected);
  }
}

TEST(DictionaryLayouts, EightByteCodeKeepsItsLowWordForTheRowId) {
  vxlotpdt_dict_8_4 rec = {0x100000005ull, 0xDEADBEEF};
  EXPECT_EQ(vxlotpdt_dictw_get_rid_dict_8_4(&rec), 4u);
}

TEST(DictionaryLayouts, ComparisonUsesTheCodeAlone) {
  vxlotpdt_dict_4_2 a = {7, 1}, b = {7, 2}, c = {8, 0};
  EXPECT_TRUE(VXLOTPDT_DSTRUCT_COMPARE(vxlotpdt_dict_4_2, a, ==, b));
  EXPECT_TRUE(VXLOTPDT_DSTRUCT_COMPARE(vxlotpdt_dict_4_2, b, <, c));
  EXPECT_FALSE(VXLOTPDT_DSTRUCT_COMPARE(vxlotpdt_dict_4_2, c, <, a));
}

// A record of one layout converted into another: each part keeps its value (all ones stays all
// ones), a missing subcode is 0 (all ones behind the NULL code), and a part the destination
// cannot hold, a narrower all-ones among them, is refused with nothing written.
TEST(DictionaryLayouts, RecordConversionKeepsCodeAndSubcodeApart) {
  constexpr ub8 kNo = ~0ull;  // refused
  struct Case {
    int src_code, src_sub;
    ub8 code, sub;
    int dst_code, dst_sub;
    ub8 want_code, want_sub;
  } cases[] = {
      {1, 1, 7, 3, 4, 2, 7, 3},                      // widened apart
      {1, 1, 0xFF, 0xFF, 4, 2, 0xFFFFFFFF, 0xFFFF},  // the NULL record
      {1, 1, 7, 0xFF, 4, 2, 7, 0xFFFF},              // an all-ones subcode
      {2, 0, 300, 0, 2, 1, 300, 0},                  // no subcode: 0
      {2, 0, 0xFFFF, 0, 4, 1, 0xFFFFFFFF, 0xFF},     // no subcode behind the NULL code
      {4, 2, 300, 5, 2, 1, 300, 5},                  // narrowed where both fit
      {4, 2, 65534, 254, 2, 1, 65534, 254},          // the narrower layout's largest
      {4, 2, 65535, 5, 2, 1, kNo, 0},                // the narrower all-ones code
      {4, 2, 70000, 5, 2, 1, kNo, 0},                // a code too wide
      {4, 2, 5, 255, 2, 1, kNo, 0},                  // the narrower all-ones subcode
      {4, 2, 5, 300, 2, 1, kNo, 0},                  // a subcode too wide
      {4, 2, 5, 0xFFFF, 2, 1, 5, 0xFF},              // all ones stays all ones
      {4, 2, 0xFFFFFFFF, 0xFFFF, 1, 0, 0xFF, 0},     // NULL into a layout without subcode
      {4, 2, 5, 0, 1, 0, 5, 0},                      // subcode 0 into no subcode
      {4, 2, 5, 3, 4, 0, kNo, 0},                    // no room for a subcode
      {8, 4, 0x100000005ull, 9, 4, 4, kNo, 0},       // the high word
      {8, 4, 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFE, 8, 4, 0xFFFFFFFFFFFFFFFEull, 0xFFFFFFFE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.src_code << "_" << c.src_sub << " (" << c.code << ", "
                                      << c.sub << ") into " << c.dst_code << "_" << c.dst_sub);
    std::vector<ub1> src = code_bytes(c.code, c.src_code), sub = code_bytes(c.sub, c.src_sub);
    src.insert(src.end(), sub.begin(), sub.end());
    std::vector<ub1> dst(static_cast<size_t>(c.dst_code + c.dst_sub), 0xA5);
    const std::vector<ub1> before = dst;
    const bool ok = vxlotpdt_convert_record(dst.data(), c.dst_code, c.dst_sub, src.data(),
                                            c.src_code, c.src_sub);
    if (c.want_code == kNo) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(dst, before) << "nothing written";
      continue;
    }
    ASSERT_TRUE(ok);
    std::vector<ub1> want = code_bytes(c.want_code, c.dst_code),
                     wsub = code_bytes(c.want_sub, c.dst_sub);
    want.insert(want.end(), wsub.begin(), wsub.end());
    EXPECT_EQ(dst, want);
  }
}

}  // namespace

}  // namespace types_dictionary_layouts_test

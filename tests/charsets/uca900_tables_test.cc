// The built-in UCA 9.0.0 weight record: its fields, the page layout, and a census of the pages
// and entries taken from allkeys-9.0.0.txt with an independent count.
#include <gtest/gtest.h>

#include <vector>

#include "charsets/uca.h"

namespace charsets_uca900_tables_test {

namespace {

struct Ce {
  uint16 p, s, t;
  bool operator==(const Ce &o) const { return p == o.p && s == o.s && t == o.t; }
};

std::vector<Ce> ces_of(qo_wc_t wc) {
  std::vector<Ce> out;
  const uint16 *page = uca900_weight[wc >> 8];
  if (page == nullptr) return out;
  const size_t col = wc & 0xFF;
  for (size_t j = 0; j < page[col]; j++) {
    out.push_back({qo_uca900_weight(page, col, j, 0), qo_uca900_weight(page, col, j, 1),
                   qo_uca900_weight(page, col, j, 2)});
  }
  return out;
}

TEST(Uca900Tables, RecordFields) {
  const QO_UCA_INFO &u = qo_uca_v900;
  EXPECT_EQ(u.version, UCA_V900);
  EXPECT_EQ(u.maxchar, 0x10FFFFu);
  EXPECT_EQ(qo_uca_npages(&u), 4352u);
  EXPECT_EQ(u.lengths, nullptr);
  EXPECT_EQ(u.weights, uca900_weight);
  EXPECT_FALSE(u.have_contractions);
  EXPECT_EQ(u.contraction_nodes, nullptr);
  EXPECT_EQ(u.contraction_flags, nullptr);
  const qo_wc_t positions[] = {u.first_non_ignorable,
                               u.last_non_ignorable,
                               u.first_primary_ignorable,
                               u.last_primary_ignorable,
                               u.first_secondary_ignorable,
                               u.last_secondary_ignorable,
                               u.first_tertiary_ignorable,
                               u.last_tertiary_ignorable,
                               u.first_trailing,
                               u.last_trailing,
                               u.first_variable,
                               u.last_variable};
  const qo_wc_t want[] = {0x9, 0x14646, 0x332, 0x101FD, 0, 0xFE73, 0, 0xFE73, 0, 0, 0x9, 0x1D371};
  for (size_t i = 0; i < 12; i++) EXPECT_EQ(positions[i], want[i]) << "position " << i;
  EXPECT_EQ(u.extra_ce_pri_base, 0x54A4);
  EXPECT_EQ(u.extra_ce_sec_base, 0x0115);
  EXPECT_EQ(u.extra_ce_ter_base, 0x0020);
}

TEST(Uca900Tables, Census) {
  // Counted from the file by a separate script: 29809 single code points listed on 149 pages.
  size_t pages = 0, entries = 0, longest = 0;
  for (size_t p = 0; p < 4352; p++) {
    const uint16 *page = uca900_weight[p];
    if (page == nullptr) continue;
    pages++;
    for (size_t c = 0; c < 256; c++) {
      if (page[c] > 0) entries++;
      if (page[c] > longest) longest = page[c];
    }
  }
  EXPECT_EQ(pages, 149u);
  EXPECT_EQ(entries, 29809u);
  EXPECT_EQ(longest, 18u);  // U+FDFA
  // Hangul syllables (0xAC..0xD6), the Han blocks and Tangut have no pages; 0xD7 has jamo.
  for (size_t p = 0xAC; p <= 0xD6; p++) EXPECT_EQ(uca900_weight[p], nullptr) << p;
  EXPECT_NE(uca900_weight[0xD7], nullptr);
  EXPECT_EQ(uca900_weight[0x4E], nullptr);
  EXPECT_EQ(uca900_weight[0x170], nullptr);
  EXPECT_EQ(uca900_weight[0x200], nullptr);
}

TEST(Uca900Tables, Anchors) {
  struct Case {
    qo_wc_t wc;
    std::vector<Ce> ces;
  };
  const Case cases[] = {
      {0x0000, {{0, 0, 0}}},
      {0x0020, {{0x0209, 0x0020, 0x0002}}},
      {0x0041, {{0x1C47, 0x0020, 0x0008}}},
      {0x0061, {{0x1C47, 0x0020, 0x0002}}},
      {0x0062, {{0x1C60, 0x0020, 0x0002}}},
      {0x00E4, {{0x1C47, 0x0020, 0x0002}, {0, 0x002B, 0x0002}}},
      {0x1100, {{0x3BF5, 0x0020, 0x0002}}},
      {0x1161, {{0x3C73, 0x0020, 0x0002}}},
      {0x03B1, {{0x1FB9, 0x0020, 0x0002}}},
      {0x0430, {{0x2022, 0x0020, 0x0002}}},
      {0x3042, {{0x3D5A, 0x0020, 0x000E}}},
      {0x0378, {}},  // unassigned on a listed page
  };
  for (const Case &c : cases) EXPECT_EQ(ces_of(c.wc), c.ces) << std::hex << c.wc;
  const std::vector<Ce> fdfa = ces_of(0xFDFA);
  ASSERT_EQ(fdfa.size(), 18u);
  EXPECT_EQ(fdfa.front(), (Ce{0x2364, 0x0020, 0x001A}));
  EXPECT_EQ(fdfa[3], (Ce{0x0209, 0x0020, 0x001A}));  // a variable element weighs as listed
  EXPECT_EQ(fdfa.back(), (Ce{0x23A3, 0x0020, 0x001A}));
}

// The ASCII fast path of the untailored collations relies on this.
TEST(Uca900Tables, PrintableAsciiHasOneNonZeroElement) {
  for (qo_wc_t c = 0x20; c <= 0x7E; c++) {
    const std::vector<Ce> ces = ces_of(c);
    ASSERT_EQ(ces.size(), 1u) << std::hex << c;
    EXPECT_TRUE(ces[0].p != 0 && ces[0].s != 0 && ces[0].t != 0) << std::hex << c;
  }
}

TEST(Uca900Tables, SynthesizedLengths) {
  std::vector<uchar> lengths(4352, 0xEE);
  synthesize_lengths_900(lengths.data(), uca900_weight, 4352);
  EXPECT_EQ(lengths[0xFD], 1 + 3 * 18);
  EXPECT_EQ(lengths[0x00], 1 + 3 * 3);  // the longest entry of page 0 has 3 elements
  EXPECT_EQ(lengths[0xAC], 0);
  for (size_t p = 0; p < 4352; p++) {
    EXPECT_EQ(lengths[p] == 0, uca900_weight[p] == nullptr) << p;
  }
}

}  // namespace

}  // namespace charsets_uca900_tables_test

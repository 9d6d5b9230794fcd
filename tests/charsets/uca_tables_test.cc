// The built-in UCA weight tables (their census and anchors from the DUCET files), the contraction
// trie and flag table, and the small helpers over a weight record.
#include <gtest/gtest.h>

#include <vector>

#include "charsets/uca.h"

namespace charsets_uca_tables_test {

namespace {

struct Census {
  size_t pages = 0;
  int min_len = 1000;
  int max_len = 0;
};

Census census(const QO_UCA_INFO &uca) {
  Census c;
  for (size_t p = 0; p < qo_uca_npages(&uca); p++) {
    EXPECT_EQ(uca.lengths[p] == 0, uca.weights[p] == nullptr) << "page " << p;
    if (uca.weights[p] == nullptr) continue;
    c.pages++;
    c.min_len = std::min(c.min_len, static_cast<int>(uca.lengths[p]));
    c.max_len = std::max(c.max_len, static_cast<int>(uca.lengths[p]));
  }
  return c;
}

std::vector<uint16> entry(const QO_UCA_INFO &uca, qo_wc_t wc) {
  std::vector<uint16> w;
  const uint16 *e = qo_uca_legacy_entry(&uca, wc);
  if (e == nullptr) return w;
  for (size_t i = 0; i < uca.lengths[wc >> 8] && e[i] != 0; i++) w.push_back(e[i]);
  return w;
}

TEST(UcaTables, CensusOfTheBuiltInRecords) {
  EXPECT_EQ(qo_uca_npages(&qo_uca_v400), 256u);
  const Census v400 = census(qo_uca_v400);
  EXPECT_EQ(v400.pages, 59u);
  EXPECT_EQ(v400.min_len, 2);
  EXPECT_EQ(v400.max_len, 9);

  EXPECT_EQ(qo_uca_npages(&qo_uca_v520), 4352u);
  EXPECT_EQ(census(qo_uca_v520).pages, 111u);

  for (const QO_UCA_INFO *uca : {&qo_uca_v400, &qo_uca_v520}) {
    EXPECT_FALSE(uca->have_contractions);
    EXPECT_EQ(uca->contraction_nodes, nullptr);
    EXPECT_EQ(uca->contraction_flags, nullptr);
    EXPECT_EQ(uca->extra_ce_pri_base, 0);
    // Han ideographs get implicit weights: their pages have no table.
    for (qo_wc_t p = 0x4E; p <= 0x9F; p++) EXPECT_EQ(uca->weights[p], nullptr) << p;
  }
  // Hangul syllables have no entries in 4.0.0.
  for (qo_wc_t p = 0xAC; p <= 0xD7; p++) EXPECT_EQ(qo_uca_v400.weights[p], nullptr) << p;
}

TEST(UcaTables, AnchorsOfUca400) {
  const struct {
    qo_wc_t wc;
    std::vector<uint16> weights;
  } cases[] = {
      {0x0041, {0x0E33}},          // A
      {0x0061, {0x0E33}},          // a
      {0x00C4, {0x0E33}},          // A with diaeresis: the accent has no primary weight
      {0x00E4, {0x0E33}},          // a with diaeresis
      {0x0020, {0x0209}},          // space
      {0x0009, {0x0201}},          // tab sorts below the space
      {0x00DF, {0x0FEA, 0x0FEA}},  // sharp s expands to two s
      {0xFFFD, {0x0DC6}},
      {0x0000, {}},  // ignorable
      {0x0300, {}},  // combining grave: ignorable
  };
  for (const auto &c : cases) EXPECT_EQ(entry(qo_uca_v400, c.wc), c.weights) << std::hex << c.wc;
  // The logical positions of the tailoring syntax.
  EXPECT_EQ(qo_uca_v400.first_non_ignorable, 0x9u);
  EXPECT_EQ(qo_uca_v400.last_non_ignorable, 0xA48Cu);
  EXPECT_EQ(qo_uca_v400.last_variable, 0x2183u);
  EXPECT_EQ(qo_uca_v520.last_non_ignorable, 0x1342Eu);
  EXPECT_EQ(qo_uca_v520.last_variable, 0x1D371u);
}

TEST(UcaTables, Uca520CoversSupplementaryPlanes) {
  // A and a share one primary weight, different from 4.0.0's; the supplementary letters of
  // Gothic (U+10330) have entries of their own.
  EXPECT_EQ(entry(qo_uca_v520, 0x41), entry(qo_uca_v520, 0x61));
  EXPECT_EQ(entry(qo_uca_v520, 0x41).size(), 1u);
  EXPECT_FALSE(entry(qo_uca_v520, 0x10330).empty());
  EXPECT_EQ(qo_uca_legacy_entry(&qo_uca_v400, 0x10330), nullptr);  // above maxchar
  EXPECT_EQ(qo_uca_legacy_entry(&qo_uca_v520, 0x110000), nullptr);
}

// ---- trie and flags ---------------------------------------------------------------------------

class UcaTrie : public ::testing::Test {
 protected:
  ~UcaTrie() override { qo_uca_destroy_contractions(nodes_); }

  QO_CONTRACTION *add(std::vector<qo_wc_t> shift, uint16 w, bool context = false) {
    QO_CONTRACTION *node = add_contraction_to_trie(nodes_, shift.data(), shift.size(), context);
    node->weight[0] = w;
    return node;
  }

  QO_CONTRACTIONS *nodes_ = new QO_CONTRACTIONS;
};

TEST_F(UcaTrie, LookupFindsOnlyContractionTails) {
  EXPECT_EQ(qo_uca_contraction2_weight(nullptr, 'c', 'h'), nullptr);
  EXPECT_EQ(qo_uca_contraction2_weight(nodes_, 'c', 'h'), nullptr);  // empty

  add({'c', 'h', 'x'}, 0x1111);
  // "ch" exists only as a step towards "chx".
  EXPECT_EQ(qo_uca_contraction2_weight(nodes_, 'c', 'h'), nullptr);
  const qo_wc_t chx[] = {'c', 'h', 'x'};
  ASSERT_NE(qo_uca_contraction_weight(nodes_, chx, 3), nullptr);
  EXPECT_EQ(qo_uca_contraction_weight(nodes_, chx, 3)[0], 0x1111);

  QO_CONTRACTION *ch = add({'c', 'h'}, 0x2222);
  EXPECT_EQ(ch->contraction_len, 2u);
  EXPECT_TRUE(ch->is_contraction_tail);
  ASSERT_NE(qo_uca_contraction2_weight(nodes_, 'c', 'h'), nullptr);
  EXPECT_EQ(qo_uca_contraction2_weight(nodes_, 'c', 'h')[0], 0x2222);
  // The longer contraction kept its node and weights when its prefix became a contraction.
  EXPECT_EQ(qo_uca_contraction_weight(nodes_, chx, 3)[0], 0x1111);
  const qo_wc_t chy[] = {'c', 'h', 'y'};
  EXPECT_EQ(qo_uca_contraction_weight(nodes_, chy, 3), nullptr);
  EXPECT_EQ(qo_uca_contraction2_weight(nodes_, 'h', 'c'), nullptr);
}

TEST_F(UcaTrie, LevelsStaySortedAndUnique) {
  for (qo_wc_t head : {0x300u, 0x63u, 0x10000u, 0x41u, 0x63u}) add({head, 'z'}, 1);
  add({0x63, 'a'}, 2);
  ASSERT_EQ(nodes_->size(), 4u);
  for (size_t i = 1; i < nodes_->size(); i++) EXPECT_LT((*nodes_)[i - 1].ch, (*nodes_)[i].ch);
  auto it = find_contraction_part_in_trie(*nodes_, 0x63);
  ASSERT_EQ(it->ch, 0x63u);
  EXPECT_FALSE(it->is_contraction_tail);  // a head only leads on
  ASSERT_EQ(it->child_nodes.size(), 2u);
  EXPECT_EQ(it->child_nodes[0].ch, static_cast<qo_wc_t>('a'));
  // Lower bound: the first node not below the key, or the end.
  EXPECT_EQ(find_contraction_part_in_trie(*nodes_, 0x64)->ch, 0x300u);
  EXPECT_EQ(find_contraction_part_in_trie(*nodes_, 0x10001), nodes_->end());
}

TEST_F(UcaTrie, ContextRuleHangsBelowTheCharacter) {
  // "l" followed by U+00B7: the node for U+00B7 at the top, "l" in its context list.
  QO_CONTRACTION *node = add({'l', 0xB7}, 0x3333, true);
  EXPECT_TRUE(node->is_contraction_tail);
  EXPECT_EQ(node->contraction_len, 2u);
  ASSERT_EQ(nodes_->size(), 1u);
  const QO_CONTRACTION &top = (*nodes_)[0];
  EXPECT_EQ(top.ch, 0xB7u);
  EXPECT_FALSE(top.is_contraction_tail);
  ASSERT_EQ(top.child_nodes_context.size(), 1u);
  EXPECT_EQ(top.child_nodes_context[0].ch, static_cast<qo_wc_t>('l'));
  EXPECT_TRUE(top.child_nodes.empty());
  // Not a contraction "l" U+00B7 nor U+00B7 "l".
  EXPECT_EQ(qo_uca_contraction2_weight(nodes_, 'l', 0xB7), nullptr);
  EXPECT_EQ(qo_uca_contraction2_weight(nodes_, 0xB7, 'l'), nullptr);
}

TEST(UcaFlags, ShiftFlagsByPosition) {
  std::vector<char> flags(QO_UCA_CNT_FLAG_SIZE, 0);
  const qo_wc_t six[] = {0x61, 0x62, 0x63, 0x64, 0x65, 0x66};
  qo_uca_add_contraction_flags(flags.data(), six, 6, false);
  EXPECT_EQ(flags[0x61], QO_UCA_FLAG_CONTRACTION_HEAD);
  EXPECT_EQ(flags[0x62], QO_UCA_FLAG_CONTRACTION_MID1);
  EXPECT_EQ(flags[0x63], QO_UCA_FLAG_CONTRACTION_MID2);
  EXPECT_EQ(flags[0x64], QO_UCA_FLAG_CONTRACTION_MID3);
  EXPECT_EQ(flags[0x65], QO_UCA_FLAG_CONTRACTION_MID4);
  EXPECT_EQ(flags[0x66], QO_UCA_FLAG_CONTRACTION_TAIL);

  const qo_wc_t ctx[] = {0x6C, 0xB7};
  qo_uca_add_contraction_flags(flags.data(), ctx, 2, true);
  EXPECT_TRUE(qo_uca_can_be_previous_context_head(flags.data(), 0x6C));
  EXPECT_TRUE(qo_uca_can_be_previous_context_tail(flags.data(), 0xB7));
  EXPECT_FALSE(qo_uca_can_be_contraction_head(flags.data(), 0x6C));
  EXPECT_FALSE(qo_uca_can_be_contraction_tail(flags.data(), 0xB7));

  // Entries are shared by code points equal in their low 12 bits: only a "may be".
  EXPECT_TRUE(qo_uca_can_be_contraction_head(flags.data(), 0x1061));
  EXPECT_TRUE(qo_uca_can_be_contraction_head(flags.data(), 0x10061));
  EXPECT_FALSE(qo_uca_can_be_contraction_head(flags.data(), 0x62));
  EXPECT_TRUE(qo_uca_can_be_contraction_tail(flags.data(), 0x2066));
}

// ---- helpers ----------------------------------------------------------------------------------

TEST(UcaHelpers, HangulDecomposition) {
  const struct {
    qo_wc_t s;
    int n;
    qo_wc_t j0, j1, j2;
  } cases[] = {
      {0xAC00, 2, 0x1100, 0x1161, 0},
      {0xAC01, 3, 0x1100, 0x1161, 0x11A8},
      {0xD7A3, 3, 0x1112, 0x1175, 0x11C2},
      {0xABFF, 0, 0, 0, 0},
      {0xD7B0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    qo_wc_t jamo[3] = {0, 0, 0};
    ASSERT_EQ(qo_decompose_hangul_syllable(c.s, jamo), c.n) << std::hex << c.s;
    if (c.n == 0) continue;
    EXPECT_EQ(jamo[0], c.j0);
    EXPECT_EQ(jamo[1], c.j1);
    EXPECT_EQ(jamo[2], c.j2);
  }
}

TEST(UcaHelpers, WideStringLength) {
  const qo_wc_t s[] = {0x61, 0x62, 0, 0x63};
  EXPECT_EQ(qo_wstrnlen(s, 4), 2u);
  EXPECT_EQ(qo_wstrnlen(s, 1), 1u);
  EXPECT_EQ(qo_wstrnlen(s, 0), 0u);
}

TEST(UcaHelpers, SynthesizedLengthsOfUca900Pages) {
  // Row 0 of a page holds the CE counts of its code points.
  std::vector<uint16> zero(256 * 4, 0), counts(256 * 10, 0);
  counts[7] = 1;
  counts[200] = 3;
  const uint16 *pages[3] = {nullptr, zero.data(), counts.data()};
  uchar lengths[3] = {9, 9, 9};
  synthesize_lengths_900(lengths, pages, 3);
  EXPECT_EQ(lengths[0], 0);
  EXPECT_EQ(lengths[1], 0);
  EXPECT_EQ(lengths[2], 1 + 3 * 3);
}

}  // namespace

}  // namespace charsets_uca_tables_test

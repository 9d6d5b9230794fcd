// The generated Unicode tables: the four case tables (mappings, general-collation weights, page
// sets), the character classes and the display widths.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

namespace charsets_unicode_tables_test {

namespace {

struct Table {
  const char *name;
  const QO_UNICASE_INFO *info;
};
const Table kTables[] = {
    {"default", &qo_unicase_default},
    {"qorim500", &qo_unicase_qorim500},
    {"turkish", &qo_unicase_turkish},
    {"unicode520", &qo_unicase_unicode520},
};

size_t page_slots(const QO_UNICASE_INFO *t) {
  return (t->maxchar >> 8) + 1;
}

// The entry of a code point; a missing page means "itself" in all three columns.
QO_UNICASE_CHARACTER entry(const QO_UNICASE_INFO *t, qo_wc_t wc) {
  const QO_UNICASE_CHARACTER *page = t->page[wc >> 8];
  if (page == nullptr) {
    uint32 self = static_cast<uint32>(wc);
    return {self, self, self};
  }
  return page[wc & 0xFF];
}

qo_wc_t weight(const QO_UNICASE_INFO *t, qo_wc_t wc) {
  return qo_tosort_unicode(t, wc, 0);
}

int utf8_length(qo_wc_t wc) {
  return wc < 0x80 ? 1 : wc < 0x800 ? 2 : wc < 0x10000 ? 3 : 4;
}

std::string hex(qo_wc_t wc) {
  char buf[16];
  snprintf(buf, sizeof(buf), "U+%04X", static_cast<unsigned>(wc));
  return buf;
}

std::vector<size_t> present_pages(const QO_UNICASE_INFO *t) {
  std::vector<size_t> pages;
  for (size_t p = 0; p < page_slots(t); p++) {
    if (t->page[p] != nullptr) pages.push_back(p);
  }
  return pages;
}

// ---- case tables --------------------------------------------------------------------------------

TEST(UnicodeCaseTables, PageSetsAndSizes) {
  const std::vector<size_t> bmp_pages = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                         0x1E, 0x1F, 0x21, 0x24, 0xFF};
  EXPECT_EQ(qo_unicase_default.maxchar, 0xFFFFu);
  EXPECT_EQ(qo_unicase_qorim500.maxchar, 0xFFFFu);
  EXPECT_EQ(qo_unicase_turkish.maxchar, 0xFFFFu);
  EXPECT_EQ(qo_unicase_unicode520.maxchar, 0x10FFFFu);
  EXPECT_EQ(page_slots(&qo_unicase_unicode520), 4352u);
  EXPECT_EQ(present_pages(&qo_unicase_default), bmp_pages);
  EXPECT_EQ(present_pages(&qo_unicase_qorim500), bmp_pages);
  EXPECT_EQ(present_pages(&qo_unicase_turkish), bmp_pages);
  const std::vector<size_t> u520_pages = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x10, 0x1D, 0x1E,
                                          0x1F, 0x21, 0x24, 0x2C, 0x2D, 0xA6, 0xA7, 0xFF, 0x104};
  EXPECT_EQ(present_pages(&qo_unicase_unicode520), u520_pages);

  // The variants share every page but page 00 with the default table.
  for (size_t p = 1; p < 256; p++) {
    EXPECT_EQ(qo_unicase_qorim500.page[p], qo_unicase_default.page[p]) << p;
    EXPECT_EQ(qo_unicase_turkish.page[p], qo_unicase_default.page[p]) << p;
  }
  EXPECT_NE(qo_unicase_qorim500.page[0], qo_unicase_default.page[0]);
  EXPECT_NE(qo_unicase_turkish.page[0], qo_unicase_default.page[0]);
}

TEST(UnicodeCaseTables, GeneralWeightsOfTheDefaultTable) {
  struct Case {
    qo_wc_t first, last, weight;  // every code point of [first, last]; weight 0 means "itself"
  } cases[] = {
      {0x0041, 0x0041, 0x41},
      {0x0061, 0x0061, 0x41},
      {0x00C0, 0x00C5, 0x41},
      {0x00E0, 0x00E5, 0x41},
      {0x00E9, 0x00E9, 0x45},
      {0x00C6, 0x00C6, 0},
      {0x00D0, 0x00D0, 0},
      {0x00D8, 0x00D8, 0},
      {0x00DE, 0x00DE, 0},
      {0x00B5, 0x00B5, 0x39C},
      {0x00FF, 0x00FF, 0x59},
      {0x00DF, 0x00DF, 0x53},
      {0x0419, 0x0419, 0x419},
      {0x0439, 0x0439, 0x419},
      {0x1F71, 0x1F71, 0x1FBB},
      {0x1F73, 0x1F73, 0x1FC9},
      {0x1F75, 0x1F75, 0x1FCB},
      {0x1F77, 0x1F77, 0x1FDB},
      {0x1F79, 0x1F79, 0x1FF9},
      {0x1F7B, 0x1F7B, 0x1FEB},
      {0x1F7D, 0x1F7D, 0x1FFB},
      {0x0340, 0x0341, 0},
      {0x0343, 0x0344, 0},
      {0x0374, 0x0374, 0},
      {0x037E, 0x037E, 0},
      {0x0385, 0x0385, 0},
      {0x0387, 0x0387, 0},
      {0x1FC1, 0x1FC1, 0},
      {0x1FCD, 0x1FCF, 0},
      {0x1FDD, 0x1FDF, 0},
      // Not stated rows, but the rule they come from: a decomposition's first letter, upper case.
      {0x01FB, 0x01FB, 0x41},
      {0x1E9B, 0x1E9B, 0x53},
      {0x0418, 0x0418, 0x418},
  };
  for (const Case &c : cases) {
    for (qo_wc_t wc = c.first; wc <= c.last; wc++) {
      qo_wc_t expected = c.weight != 0 ? c.weight : wc;
      EXPECT_EQ(weight(&qo_unicase_default, wc), expected) << hex(wc);
      // qorim500 and turkish differ from default only at U+00DF.
      if (wc != 0xDF) {
        EXPECT_EQ(weight(&qo_unicase_qorim500, wc), expected) << hex(wc);
        EXPECT_EQ(weight(&qo_unicase_turkish, wc), expected) << hex(wc);
      }
    }
  }
  EXPECT_EQ(weight(&qo_unicase_qorim500, 0xDF), 0xDFu);
  EXPECT_EQ(weight(&qo_unicase_turkish, 0xDF), 0xDFu);
  // Beyond maxchar every general weight is the replacement character.
  EXPECT_EQ(weight(&qo_unicase_default, 0x10400), 0xFFFDu);
  EXPECT_EQ(weight(&qo_unicase_unicode520, 0x10428), 0x10400u);
}

TEST(UnicodeCaseTables, EveryWeightIsItsOwnWeight) {
  for (const Table &t : kTables) {
    for (size_t p : present_pages(t.info)) {
      for (qo_wc_t i = 0; i < 256; i++) {
        qo_wc_t wc = static_cast<qo_wc_t>(p << 8) | i;
        qo_wc_t w = weight(t.info, wc);
        EXPECT_EQ(weight(t.info, w), w) << t.name << " " << hex(wc);
      }
    }
  }
}

TEST(UnicodeCaseTables, VariantsDifferFromPlane00OnlyWhereStated) {
  const QO_UNICASE_CHARACTER *plane00 = qo_unicase_default.page[0];
  const QO_UNICASE_CHARACTER *qorim = qo_unicase_qorim500.page[0];
  const QO_UNICASE_CHARACTER *turk = qo_unicase_turkish.page[0];
  for (qo_wc_t i = 0; i < 256; i++) {
    QO_UNICASE_CHARACTER q = plane00[i], t = plane00[i];
    if (i == 0xDF) q.sort = t.sort = 0xDF;
    if (i == 0x49) t.tolower = 0x131;
    if (i == 0x69) t.toupper = 0x130;
    EXPECT_TRUE(qorim[i].toupper == q.toupper && qorim[i].tolower == q.tolower &&
                qorim[i].sort == q.sort)
        << hex(i);
    EXPECT_TRUE(turk[i].toupper == t.toupper && turk[i].tolower == t.tolower &&
                turk[i].sort == t.sort)
        << hex(i);
  }
  // The default side of those rows.
  EXPECT_EQ(plane00[0x49].tolower, 0x69u);
  EXPECT_EQ(plane00[0x69].toupper, 0x49u);
  EXPECT_EQ(plane00[0xDF].sort, 0x53u);
  EXPECT_EQ(turk[0x69].sort, 0x49u);  // dotted i still weighs as I
}

// Code points whose toupper (column 0) or tolower (column 1) has another UTF-8 length.
struct LengthChanges {
  std::set<qo_wc_t> longer[2], shorter[2];
};
LengthChanges length_changes(const QO_UNICASE_INFO *t) {
  LengthChanges r;
  for (size_t p : present_pages(t)) {
    for (qo_wc_t i = 0; i < 256; i++) {
      qo_wc_t wc = static_cast<qo_wc_t>(p << 8) | i;
      QO_UNICASE_CHARACTER e = entry(t, wc);
      qo_wc_t mapped[2] = {e.toupper, e.tolower};
      for (int k = 0; k < 2; k++) {
        if (utf8_length(mapped[k]) > utf8_length(wc)) r.longer[k].insert(wc);
        if (utf8_length(mapped[k]) < utf8_length(wc)) r.shorter[k].insert(wc);
      }
    }
  }
  return r;
}

TEST(UnicodeCaseTables, MappingsThatChangeTheUtf8Length) {
  const std::set<qo_wc_t> none;
  const std::set<qo_wc_t> shorter_upper = {0x0131, 0x017F, 0x1FBE};
  const std::set<qo_wc_t> shorter_lower = {0x0130, 0x2126, 0x212A, 0x212B};
  for (const QO_UNICASE_INFO *t : {&qo_unicase_default, &qo_unicase_qorim500}) {
    LengthChanges c = length_changes(t);
    EXPECT_EQ(c.longer[0], none);
    EXPECT_EQ(c.longer[1], none);
    EXPECT_EQ(c.shorter[0], shorter_upper);
    EXPECT_EQ(c.shorter[1], shorter_lower);
  }

  LengthChanges turk = length_changes(&qo_unicase_turkish);
  EXPECT_EQ(turk.longer[0], std::set<qo_wc_t>{0x69});
  EXPECT_EQ(turk.longer[1], std::set<qo_wc_t>{0x49});

  LengthChanges u520 = length_changes(&qo_unicase_unicode520);
  EXPECT_EQ(u520.longer[0],
            (std::set<qo_wc_t>{0x023F, 0x0240, 0x0250, 0x0251, 0x0252, 0x026B, 0x0271, 0x027D}));
  EXPECT_EQ(u520.longer[1], (std::set<qo_wc_t>{0x023A, 0x023E}));

  struct Case {
    const QO_UNICASE_INFO *t;
    qo_wc_t wc, upper, lower;
  } cases[] = {
      {&qo_unicase_unicode520, 0x023F, 0x2C7E, 0x023F},
      {&qo_unicase_unicode520, 0x023A, 0x023A, 0x2C65},
      {&qo_unicase_unicode520, 0x023E, 0x023E, 0x2C66},
      {&qo_unicase_unicode520, 0x0180, 0x0243, 0x0180},
      {&qo_unicase_unicode520, 0x10428, 0x10400, 0x10428},
      {&qo_unicase_turkish, 0x0069, 0x0130, 0x0069},
      {&qo_unicase_turkish, 0x0049, 0x0049, 0x0131},
      // The default table follows an older Unicode: no partner for these yet.
      {&qo_unicase_default, 0x0180, 0x0180, 0x0180},
      {&qo_unicase_default, 0x023A, 0x023A, 0x023A},
      {&qo_unicase_default, 0x0243, 0x0243, 0x0243},
      {&qo_unicase_default, 0x0041, 0x0041, 0x0061},
      {&qo_unicase_default, 0x00FF, 0x0178, 0x00FF},
      {&qo_unicase_default, 0x212B, 0x212B, 0x00E5},
  };
  for (const Case &c : cases) {
    QO_UNICASE_CHARACTER e = entry(c.t, c.wc);
    EXPECT_EQ(e.toupper, c.upper) << hex(c.wc);
    EXPECT_EQ(e.tolower, c.lower) << hex(c.wc);
  }
}

TEST(UnicodeCaseTables, Unicode520WeightsAboveTheBmpAreDeseret) {
  size_t above = 0;
  for (size_t p : present_pages(&qo_unicase_unicode520)) {
    for (qo_wc_t i = 0; i < 256; i++) {
      qo_wc_t wc = static_cast<qo_wc_t>(p << 8) | i;
      if (entry(&qo_unicase_unicode520, wc).sort > 0xFFFF) {
        above++;
        EXPECT_EQ(p, 0x104u) << hex(wc);
      }
    }
  }
  EXPECT_EQ(above, 256u);
}

// ---- character classes ------------------------------------------------------------------------

uchar class_of(qo_wc_t wc) {
  const QO_UNI_CTYPE &p = qo_uni_ctype[wc >> 8];
  return p.ctype != nullptr ? p.ctype[wc & 0xFF] : p.pctype;
}

TEST(UnicodeClasses, ClassesByGeneralCategory) {
  struct Case {
    qo_wc_t wc;
    int ctype;
  } cases[] = {
      {'A', 0201},   {'Z', 0201},   {'a', 0202},   {'z', 0202},   {'0', 04},     {0x00E9, 02},
      {0x00C9, 01},  {0x01C5, 01},  {0x02B0, 02},  {0x0300, 022}, {0x0903, 022}, {0x20DD, 022},
      {0x4E00, 03},  {0x05D0, 03},  {0x3000, 010}, {' ', 010},    {0x2028, 010}, {0x2029, 010},
      {0x2160, 07},  {0x00B2, 024}, {0x0000, 040}, {0x0009, 040}, {0x200B, 040}, {'!', 020},
      {'+', 020},    {0x20AC, 020}, {0x1B05, 03},  {0xD800, 040}, {0xDFFF, 040}, {0xE000, 040},
      {0xF8FF, 040}, {0xD801, 0},   {0xE001, 0},   {0x1C00, 0},   {0xA500, 0},   {0x0800, 0},
      {0x0378, 0},   {0x9FBB, 03},  {0x9FBC, 0},   {0xD7A3, 03},  {0xD7A4, 0},   {0x4DB5, 03},
      {0x4DC0, 020}, {0xFFFD, 020}, {0xFFFF, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(class_of(c.wc), c.ctype) << hex(c.wc);
}

TEST(UnicodeClasses, UniformPagesAndTablePages) {
  struct Range {
    int first, last, ctype;
  } uniform[] = {
      {0x34, 0x4C, 03},  {0x4E, 0x9E, 03}, {0xAC, 0xD6, 03},  {0x15, 0x15, 02},  {0xA0, 0xA3, 02},
      {0xF9, 0xF9, 02},  {0xFC, 0xFC, 02}, {0x22, 0x22, 020}, {0x25, 0x25, 020}, {0x28, 0x2A, 020},
      {0x33, 0x33, 020}, {0x08, 0x08, 0},  {0x1C, 0x1C, 0},   {0xA5, 0xA6, 0},   {0xA9, 0xAB, 0},
      {0xD9, 0xDA, 0},   {0xDD, 0xDE, 0},  {0xE1, 0xF7, 0},
  };
  bool is_uniform[256] = {};
  for (const Range &r : uniform) {
    for (int p = r.first; p <= r.last; p++) {
      is_uniform[p] = true;
      EXPECT_EQ(qo_uni_ctype[p].ctype, nullptr) << p;
      EXPECT_EQ(qo_uni_ctype[p].pctype, r.ctype) << p;
    }
  }
  int tables = 0;
  for (int p = 0; p < 256; p++) {
    if (qo_uni_ctype[p].ctype != nullptr) tables++;
    if (!is_uniform[p]) {
      EXPECT_NE(qo_uni_ctype[p].ctype, nullptr) << p;
    }
  }
  EXPECT_EQ(tables, 60);
  // Surrogate and private-use ranges classify only their ends, so their end pages have tables.
  for (int p : {0xD8, 0xDB, 0xDC, 0xDF, 0xE0, 0xF8}) EXPECT_NE(qo_uni_ctype[p].ctype, nullptr);
}

// ---- display widths ---------------------------------------------------------------------------

uchar width_of(qo_wc_t wc) {
  const QO_UNI_CTYPE &p = utr11_data[wc >> 8];
  return p.ctype != nullptr ? p.ctype[wc & 0xFF] : p.pctype;
}

TEST(UnicodeWidths, WideAndFullWidthTakeTwoCells) {
  struct Case {
    qo_wc_t wc;
    int value;
  } cases[] = {
      {0x4E00, 1}, {0xAC00, 1}, {0xFF21, 1}, {0x3000, 1}, {0x1100, 1}, {0xFFE0, 1},
      {'a', 0},    {0x00E9, 0}, {0xFF61, 0}, {0x0300, 0}, {0x3248, 0},  // U+3248: after 5.0
      {0xD7A3, 1}, {0xD7A4, 0}, {0xE000, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(width_of(c.wc), c.value) << hex(c.wc);
  // Pages of one width carry no table.
  for (int p = 0; p < 256; p++) {
    const QO_UNI_CTYPE &page = utr11_data[p];
    if (page.ctype == nullptr) continue;
    bool uniform = true;
    for (int i = 1; i < 256; i++) uniform = uniform && page.ctype[i] == page.ctype[0];
    EXPECT_FALSE(uniform) << p;
  }
  EXPECT_EQ(utr11_data[0x4E].ctype, nullptr);
  EXPECT_EQ(utr11_data[0x4E].pctype, 1);
  EXPECT_EQ(utr11_data[0x00].ctype, nullptr);
  EXPECT_EQ(utr11_data[0x00].pctype, 0);
}

}  // namespace

}  // namespace charsets_unicode_tables_test

// The East Asian multi-byte character sets: byte forms, decoders and encoders (a full decode of
// every one-, two- and three-byte sequence against glibc's iconv, with the listed points where
// the sets differ from it), the encoding ranges, widths, case conversion and tables, and the
// records.
#include "charsets/east_asian.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

namespace charsets_east_asian_test {

namespace {

// "A4 40" -> the two bytes.
std::string B(const char *hex) {
  std::string out;
  int hi = -1;
  for (const char *p = hex; *p != '\0'; p++) {
    if (*p == ' ') continue;
    int v = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
    if (hi < 0) {
      hi = v;
    } else {
      out += static_cast<char>(hi * 16 + v);
      hi = -1;
    }
  }
  return out;
}

std::string Hex(const std::string &s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

const uchar *U(const std::string &s) {
  return reinterpret_cast<const uchar *>(s.data());
}

int MbWc(const CHARSET_INFO *cs, const std::string &s, qo_wc_t *wc) {
  return cs->cset->mb_wc(cs, wc, U(s), U(s) + s.size());
}

// The bytes of wc in cs, or empty when it is not representable.
std::string Encode(const CHARSET_INFO *cs, qo_wc_t wc) {
  uchar buf[4];
  int r = cs->cset->wc_mb(cs, wc, buf, buf + sizeof(buf));
  return r > 0 ? std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(r)) : "";
}

struct Set {
  const char *name;
  CHARSET_INFO *ci;
  CHARSET_INFO *bin;
  const char *iconv_name;
};

const Set kSets[] = {
    {"big5", &qo_charset_big5_chinese_ci, &qo_charset_big5_bin, "BIG5"},
    {"cp932", &qo_charset_cp932_japanese_ci, &qo_charset_cp932_bin, "CP932"},
    {"eucjpms", &qo_charset_eucjpms_japanese_ci, &qo_charset_eucjpms_bin, "EUC-JP-MS"},
    {"euckr", &qo_charset_euckr_korean_ci, &qo_charset_euckr_bin, "EUC-KR"},
    {"gb2312", &qo_charset_gb2312_chinese_ci, &qo_charset_gb2312_bin, "GB2312"},
    {"gbk", &qo_charset_gbk_chinese_ci, &qo_charset_gbk_bin, "GBK"},
    {"sjis", &qo_charset_sjis_japanese_ci, &qo_charset_sjis_bin, "SHIFT_JIS"},
    {"ujis", &qo_charset_ujis_japanese_ci, &qo_charset_ujis_bin, "EUC-JP"},
};

CHARSET_INFO *const big5 = &qo_charset_big5_bin;
CHARSET_INFO *const cp932 = &qo_charset_cp932_bin;
CHARSET_INFO *const eucjpms = &qo_charset_eucjpms_bin;
CHARSET_INFO *const euckr = &qo_charset_euckr_bin;
CHARSET_INFO *const gb2312 = &qo_charset_gb2312_bin;
CHARSET_INFO *const gbk = &qo_charset_gbk_bin;
CHARSET_INFO *const sjis = &qo_charset_sjis_bin;
CHARSET_INFO *const ujis = &qo_charset_ujis_bin;

// ---- decoding and encoding: stated cases --------------------------------------------------------

TEST(EastAsianCharsets, DecodeCases) {
  struct Case {
    const CHARSET_INFO *cs;
    const char *bytes;
    int ret;
    qo_wc_t wc;  // checked when ret > 0
  };
  const Case cases[] = {
      // The empty range and ASCII, in every set.
      {big5, "", -101, 0},
      {cp932, "", -101, 0},
      {eucjpms, "", -101, 0},
      {euckr, "", -101, 0},
      {gb2312, "", -101, 0},
      {gbk, "", -101, 0},
      {sjis, "", -101, 0},
      {ujis, "", -101, 0},
      {big5, "41", 1, 0x41},
      {ujis, "7E", 1, 0x7E},
      {euckr, "5C", 1, 0x5C},
      // big5: the tables, a cut pair, codes outside or between the tables.
      {big5, "A4 40", 2, 0x4E00},
      {big5, "A1 C0", 2, 0x32A3},
      {big5, "F9 DC", 2, 0x5AFA},
      {big5, "A1", -102, 0},
      {big5, "80 41", -2, 0},
      {big5, "C8 40", -2, 0},
      {big5, "F9 DD", -2, 0},
      // cp932: the full-width backslash, half-width katakana, bad trail, no entry, user area.
      {cp932, "81 5F", 2, 0xFF3C},
      {cp932, "B1", 1, 0xFF71},
      {cp932, "81 7F", 0, 0},
      {cp932, "81 AD", -2, 0},
      {cp932, "F0 40", 2, 0xE000},
      {cp932, "81", -102, 0},
      {cp932, "A0 40", 0, 0},
      // sjis: both backslashes.
      {sjis, "5C", 1, 0x5C},
      {sjis, "81 5F", 2, 0x5C},
      {sjis, "DF", 1, 0xFF9F},
      // ujis and eucjpms: katakana, JIS X 0212, cut sequences, bad bytes.
      {ujis, "8E B1", 2, 0xFF71},
      {ujis, "8E E0", 0, 0},
      {ujis, "8E A0", 0, 0},
      {ujis, "8E", -102, 0},
      {ujis, "8F B0 A1", 3, 0x4E02},
      {ujis, "8F B0", -103, 0},
      {ujis, "8F 41", 0, 0},
      {ujis, "8F A1 A1", -3, 0},
      {ujis, "8F A1 41", 0, 0},
      {ujis, "A4 A2", 2, 0x3042},
      {ujis, "A4", -102, 0},
      {ujis, "A1 41", 0, 0},
      {ujis, "A9 A1", -2, 0},
      {ujis, "8F A2 B7", 3, 0xFF5E},
      {ujis, "80", 0, 0},
      {ujis, "FF", 0, 0},
      {eucjpms, "8E B1", 2, 0xFF71},
      {eucjpms, "8E E0", 0, 0},
      {eucjpms, "8F B0 A1", 3, 0x4E02},
      {eucjpms, "8F B0", -103, 0},
      {eucjpms, "AD B5", 2, 0x2160},
      {eucjpms, "8F A2 B7", 3, 0xFF5E},
      // euckr: KS C 5601 and the extended codes; the user-defined row between the tables.
      {euckr, "B0 A1", 2, 0xAC00},
      {euckr, "81 41", 2, 0xAC02},
      {euckr, "C9 A1", -2, 0},
      {euckr, "FE A1", -2, 0},
      {euckr, "B0", -102, 0},
      // gb2312: a trail without its top bit is its own character, not half of a pair.
      {gb2312, "B0 A1", 2, 0x554A},
      {gb2312, "B0 21", 0, 0},
      {gb2312, "A1 41", 0, 0},
      {gb2312, "F8 A1", -2, 0},
      {gb2312, "B0", -102, 0},
      // gbk: first code, past the table.
      {gbk, "81 40", 2, 0x4E02},
      {gbk, "FE 50", -2, 0},
      {gbk, "FE 4F", 2, 0xFA29},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs->csname) + " " + c.bytes);
    qo_wc_t wc = 0;
    EXPECT_EQ(MbWc(c.cs, B(c.bytes), &wc), c.ret);
    if (c.ret > 0) {
      EXPECT_EQ(wc, c.wc);
    }
  }
}

TEST(EastAsianCharsets, EncodeCases) {
  struct Case {
    const CHARSET_INFO *cs;
    qo_wc_t wc;
    size_t room;
    int ret;
    const char *bytes;  // checked when ret > 0
  };
  const Case cases[] = {
      {big5, 0x41, 0, -101, ""},        {big5, 0x41, 1, 1, "41"},
      {big5, 0x32A3, 2, 2, "A1 C0"},    {big5, 0x4E00, 2, 2, "A4 40"},
      {big5, 0x4E00, 1, -102, ""},      {big5, 0xA1, 2, 0, ""},
      {big5, 0x10000, 4, 0, ""},        {cp932, 0x5C, 2, 1, "5C"},
      {cp932, 0xFF3C, 2, 2, "81 5F"},   {cp932, 0xFF71, 1, 1, "B1"},
      {cp932, 0xE000, 2, 2, "F0 40"},   {cp932, 0x3042, 1, -102, ""},
      {cp932, 0x10000, 4, 0, ""},       {sjis, 0x5C, 2, 2, "81 5F"},
      {sjis, 0x5C, 1, -102, ""},        {sjis, 0xFF3C, 2, 0, ""},
      {sjis, 0x7E, 1, 1, "7E"},         {sjis, 0xFF71, 1, 1, "B1"},
      {ujis, 0xFF71, 2, 2, "8E B1"},    {ujis, 0xFF71, 1, -102, ""},
      {ujis, 0x4E02, 3, 3, "8F B0 A1"}, {ujis, 0x4E02, 2, -103, ""},
      {ujis, 0x3042, 2, 2, "A4 A2"},    {ujis, 0x10000, 4, 0, ""},
      {ujis, 0xFF5E, 3, 3, "8F A2 B7"}, {ujis, 0x0, 1, 1, "00"},
      {eucjpms, 0x2160, 2, 2, "AD B5"}, {eucjpms, 0xFF61, 2, 2, "8E A1"},
      {euckr, 0xAC00, 2, 2, "B0 A1"},   {euckr, 0xAC02, 2, 2, "81 41"},
      {euckr, 0xAC00, 1, -102, ""},     {gb2312, 0x554A, 2, 2, "B0 A1"},
      {gb2312, 0x554A, 1, -102, ""},    {gb2312, 0x4E02, 2, 0, ""},
      {gbk, 0x4E02, 2, 2, "81 40"},     {gbk, 0x20AC, 2, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs->csname) + " U+" + std::to_string(c.wc));
    uchar buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(c.cs->cset->wc_mb(c.cs, c.wc, buf, buf + c.room), c.ret);
    if (c.ret > 0) {
      EXPECT_EQ(Hex(std::string(reinterpret_cast<char *>(buf), static_cast<size_t>(c.ret))),
                Hex(B(c.bytes)));
    }
    for (size_t i = c.ret > 0 ? static_cast<size_t>(c.ret) : 0; i < sizeof(buf); i++) {
      EXPECT_EQ(buf[i], 0xEE) << "wrote past the encoded character";
    }
  }
}

// ---- byte forms ---------------------------------------------------------------------------------

TEST(EastAsianCharsets, WellFormedLength) {
  struct Case {
    const CHARSET_INFO *cs;
    const char *bytes;
    size_t nchars;
    size_t len;
    int error;
  };
  const Case cases[] = {
      {big5, "", 5, 0, 0},
      {big5, "41 42", 0, 0, 0},
      {big5, "41 A4 40 42", 2, 3, 0},
      {big5, "41 A4 40 42", 9, 4, 0},
      {big5, "A4 40 80 41", 9, 2, 1},
      {big5, "A4", 9, 0, 1},
      {big5, "A4 7F", 9, 0, 1},
      {big5, "FA 40", 9, 0, 1},
      {cp932, "B1 81 40 41", 9, 4, 0},
      {cp932, "A0", 9, 0, 1},
      {cp932, "81", 9, 0, 1},
      {cp932, "81 7F", 9, 0, 1},
      {sjis, "FC FC", 9, 2, 0},
      {sjis, "FD 40", 9, 0, 1},
      // A cut character is an error in both EUC-JP sets.
      {eucjpms, "61 A4", 9, 1, 1},
      {ujis, "61 A4", 9, 1, 1},
      {ujis, "8E A1 8F B0 A1 A4 A2", 9, 7, 0},
      {ujis, "8E A0", 9, 0, 1},
      {ujis, "8E E0", 9, 0, 1},
      {ujis, "8F B0", 9, 0, 1},
      {ujis, "8F B0 41", 9, 0, 1},
      {ujis, "A1 41", 9, 0, 1},
      {eucjpms, "8F", 9, 0, 1},
      {ujis, "80", 9, 0, 1},
      {euckr, "81 41 81 5A 81 61 B0 A1", 9, 8, 0},
      {euckr, "80 41", 9, 0, 1},
      {euckr, "FF A1", 9, 0, 1},
      {euckr, "81 5B", 9, 0, 1},
      {euckr, "81", 9, 0, 1},
      {gb2312, "B0 A1", 9, 2, 0},
      {gb2312, "B0 21", 9, 0, 1},
      {gb2312, "F8 A1", 9, 0, 1},
      {gb2312, "A0 A1", 9, 0, 1},
      {gb2312, "B0 FF", 9, 0, 1},
      {gbk, "81 40 FE FE", 9, 4, 0},
      {gbk, "81 40 FF", 9, 2, 1},
      {gbk, "81 7F", 9, 0, 1},
      {gbk, "80 40", 9, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs->csname) + " " + c.bytes);
    std::string s = B(c.bytes);
    int error = -1;
    EXPECT_EQ(c.cs->cset->well_formed_len(c.cs, s.data(), s.data() + s.size(), c.nchars, &error),
              c.len);
    EXPECT_EQ(error, c.error);
  }
}

TEST(EastAsianCharsets, CharacterLengths) {
  struct Case {
    const CHARSET_INFO *cs;
    const char *bytes;
    uint ismbchar;
    uint mbcharlen;  // of the first byte
  };
  const Case cases[] = {
      {big5, "A4 40", 2, 2},   {big5, "A4", 0, 2},      {big5, "A4 7F", 0, 2},
      {big5, "41", 0, 1},      {big5, "FA 40", 0, 1},   {cp932, "81 40", 2, 2},
      {cp932, "B1", 0, 1},     {cp932, "E0 FC", 2, 2},  {cp932, "A0", 0, 1},
      {sjis, "FC 40", 2, 2},   {sjis, "FD 40", 0, 1},   {ujis, "8F B0 A1", 3, 3},
      {ujis, "8F B0", 0, 3},   {ujis, "8E B1", 2, 2},   {ujis, "8E E0", 0, 2},
      {ujis, "A4 A2", 2, 2},   {ujis, "A0 A2", 0, 1},   {eucjpms, "8F F3 F3", 3, 3},
      {euckr, "81 41", 2, 2},  {euckr, "81 5B", 0, 2},  {euckr, "80 41", 0, 1},
      {gb2312, "A1 A1", 2, 2}, {gb2312, "A1 21", 0, 2}, {gb2312, "F8 A1", 0, 1},
      {gbk, "81 40", 2, 2},    {gbk, "FF 40", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs->csname) + " " + c.bytes);
    std::string s = B(c.bytes);
    EXPECT_EQ(c.cs->cset->ismbchar(c.cs, s.data(), s.data() + s.size()), c.ismbchar);
    EXPECT_EQ(c.cs->cset->mbcharlen(c.cs, static_cast<uchar>(s[0])), c.mbcharlen);
  }
}

TEST(EastAsianCharsets, DisplayWidth) {
  struct Case {
    const CHARSET_INFO *cs;
    const char *bytes;
    size_t cells;
  };
  const Case cases[] = {
      {cp932, "41 B1 81 40", 4},
      {sjis, "DF 82 A0 20", 4},
      {cp932, "81", 2},
      {cp932, "", 0},
      {ujis, "41 8E B1 8F B0 A1 A4 A2", 6},
      {eucjpms, "8E B1 8E B2", 2},
      {ujis, "8F B0", 2},
      {ujis, "A4", 2},
      {big5, "A4 40 41", 3},
      {euckr, "B0 A1", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs->csname) + " " + c.bytes);
    std::string s = B(c.bytes);
    EXPECT_EQ(c.cs->cset->numcells(c.cs, s.data(), s.data() + s.size()), c.cells);
  }
}

// ---- a full decode against iconv ------------------------------------------------------------

class Iconv {
 public:
  explicit Iconv(const char *from) : cd_(iconv_open("UTF-32LE", from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The code point when the whole of s converts into exactly one character, else -1.
  long long one_char(const uchar *s, size_t n) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(reinterpret_cast<const char *>(s));
    size_t inleft = n;
    uchar out[16];
    char *o = reinterpret_cast<char *>(out);
    size_t outleft = sizeof(out);
    if (iconv(cd_, &in, &inleft, &o, &outleft) == static_cast<size_t>(-1) || inleft != 0 ||
        outleft != sizeof(out) - 4) {
      return -1;
    }
    return out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<long long>(out[3]) << 24);
  }

 private:
  iconv_t cd_;
};

// Where a set and iconv disagree on a sequence of `len` bytes whose code lies in [first, last].
enum Variant { kIconvOnly, kOursOnly, kDiffer };
struct VariantPoint {
  const char *set;
  int len;
  uint32 first;
  uint32 last;
  Variant kind;
  const char *why;
};

const VariantPoint kVariantPoints[] = {
    // Single bytes 0x80 and above: iconv passes some of them through as C1 controls (or the euro
    // sign); in these sets a byte 0x80 or above is never a character by itself.
    {"big5", 1, 0x80, 0x80, kIconvOnly, "single byte 80"},
    {"euckr", 1, 0x80, 0x9F, kIconvOnly, "single bytes 80..9F"},
    {"gbk", 1, 0x80, 0x80, kIconvOnly, "single byte 80 (euro sign in iconv)"},
    {"ujis", 1, 0x80, 0x9F, kIconvOnly, "single bytes 80..8D, 90..9F"},
    {"eucjpms", 1, 0x80, 0x9F, kIconvOnly, "single bytes 80..8D, 90..9F"},
    // big5 follows the Big5 table with the ETEN kana and Cyrillic rows C6A1..C7FC and the seven
    // ETEN characters F9D6..F9DC; iconv's BIG5 differs in a few punctuation choices, puts private
    // use characters in C6A1..C8FE, and has the ETEN box drawing F9DD..F9FE and the euro.
    {"big5", 2, 0xA145, 0xA145, kDiffer, "U+2022 (iconv U+2027)"},
    {"big5", 2, 0xA14E, 0xA14E, kDiffer, "U+FF64 (iconv U+FE51)"},
    {"big5", 2, 0xA1C2, 0xA1C2, kDiffer, "U+203E (iconv U+00AF)"},
    {"big5", 2, 0xA1E3, 0xA1E3, kDiffer, "U+223C (iconv U+FF5E)"},
    {"big5", 2, 0xA1F2, 0xA1F3, kDiffer, "U+2641, U+2609 (iconv U+2295, U+2299)"},
    {"big5", 2, 0xA241, 0xA242, kDiffer, "U+FF0F, U+FF3C (iconv U+2215, U+FE68)"},
    {"big5", 2, 0xA244, 0xA244, kDiffer, "U+00A5 (iconv U+FFE5)"},
    {"big5", 2, 0xA246, 0xA247, kDiffer, "U+00A2, U+00A3 (iconv U+FFE0, U+FFE1)"},
    {"big5", 2, 0xA3E1, 0xA3E1, kIconvOnly, "euro sign"},
    {"big5", 2, 0xC6A1, 0xC7FC, kDiffer, "ETEN kana and Cyrillic (iconv private use)"},
    {"big5", 2, 0xC7FD, 0xC8FE, kIconvOnly, "private use in iconv"},
    {"big5", 2, 0xF9DD, 0xF9FE, kIconvOnly, "ETEN box drawing"},
    // euckr decodes the extended KS C 5601 codes (checked against iconv's CP949 below); iconv's
    // EUC-KR also has the postal mark A2E8 of a later KS X 1001 edition.
    {"euckr", 2, 0xA2E8, 0xA2E8, kIconvOnly, "U+327E"},
    // sjis reads ASCII as ASCII and the two-byte backslash as U+005C.
    {"sjis", 1, 0x5C, 0x5C, kDiffer, "U+005C (iconv U+00A5)"},
    {"sjis", 1, 0x7E, 0x7E, kDiffer, "U+007E (iconv U+203E)"},
    {"sjis", 2, 0x815F, 0x815F, kDiffer, "U+005C (iconv U+FF3C)"},
};

// The euckr codes beyond EUC-KR's A1..FE pairs.
bool EuckrExtended(const std::string &s) {
  return s.size() == 2 && (static_cast<uchar>(s[0]) < 0xA1 || static_cast<uchar>(s[1]) < 0xA1);
}

class EastAsianFullDecode : public ::testing::TestWithParam<Set> {};

TEST_P(EastAsianFullDecode, AgreesWithIconvBesideTheVariantPoints) {
  const Set &set = GetParam();
  const CHARSET_INFO *cs = set.bin;
  Iconv ref(set.iconv_name);
  Iconv cp949("CP949");
  if (!ref.ok() || !cp949.ok()) GTEST_SKIP() << "iconv has no " << set.iconv_name;
  const bool three = std::string(set.name) == "ujis" || std::string(set.name) == "eucjpms";

  std::vector<std::string> seqs;
  for (int a = 0; a < 256; a++) seqs.push_back(std::string(1, static_cast<char>(a)));
  for (int a = 0x80; a < 256; a++) {
    for (int b = 0; b < 256; b++) seqs.push_back({static_cast<char>(a), static_cast<char>(b)});
  }
  if (three) {
    for (int a = 0; a < 256; a++) {
      for (int b = 0; b < 256; b++) {
        seqs.push_back({'\x8F', static_cast<char>(a), static_cast<char>(b)});
      }
    }
  }

  std::vector<int> used(std::size(kVariantPoints), 0);
  size_t characters = 0;
  int reported = 0;
  for (const std::string &s : seqs) {
    qo_wc_t wc = 0;
    const int r = MbWc(cs, s, &wc);
    const long long ours = r == static_cast<int>(s.size()) ? static_cast<long long>(wc) : -1;
    Iconv &reference = std::string(set.name) == "euckr" && EuckrExtended(s) ? cp949 : ref;
    const long long theirs = reference.one_char(U(s), s.size());

    if (ours >= 0) {
      characters++;
      // The character is a whole valid form, and encodes to a code that decodes back to it.
      const std::string back = Encode(cs, wc);
      qo_wc_t wc2 = 0;
      EXPECT_TRUE(!back.empty() && MbWc(cs, back, &wc2) == static_cast<int>(back.size()) &&
                  wc2 == wc)
          << Hex(s) << " decodes to U+" << std::hex << wc << " which does not encode back";
      if (s.size() > 1) {
        EXPECT_EQ(cs->cset->ismbchar(cs, s.data(), s.data() + s.size()), s.size()) << Hex(s);
      }
      int error = -1;
      EXPECT_EQ(cs->cset->well_formed_len(cs, s.data(), s.data() + s.size(), 1, &error), s.size())
          << Hex(s);
      EXPECT_EQ(error, 0) << Hex(s);
    }
    if (ours == theirs) continue;

    uint32 code = 0;
    for (unsigned char c : s) code = (code << 8) | c;
    const Variant kind = theirs < 0 ? kOursOnly : ours < 0 ? kIconvOnly : kDiffer;
    bool listed = false;
    for (size_t i = 0; i < std::size(kVariantPoints); i++) {
      const VariantPoint &v = kVariantPoints[i];
      if (std::string(v.set) == set.name && v.len == static_cast<int>(s.size()) &&
          code >= v.first && code <= v.last && v.kind == kind) {
        used[i]++;
        listed = true;
        break;
      }
    }
    if (!listed && reported++ < 20) {
      ADD_FAILURE() << set.name << " " << Hex(s) << ": ours " << std::hex << ours << ", iconv "
                    << theirs;
    }
  }
  EXPECT_EQ(reported, 0) << "unlisted differences";
  for (size_t i = 0; i < std::size(kVariantPoints); i++) {
    if (std::string(kVariantPoints[i].set) == set.name) {
      EXPECT_GT(used[i], 0) << "variant point no longer seen: " << kVariantPoints[i].why;
    }
  }
  EXPECT_GT(characters, 7000u);
}

INSTANTIATE_TEST_SUITE_P(AllSets, EastAsianFullDecode, ::testing::ValuesIn(kSets),
                         [](const ::testing::TestParamInfo<Set> &info) {
                           return std::string(info.param.name);
                         });

// ---- encoding: every BMP code point and the encoding ranges
// --------------------------------------

struct Range {
  uint32 from;
  uint32 to;
};

struct EncodingRanges {
  const CHARSET_INFO *cs;
  std::vector<Range> ranges;
};

TEST(EastAsianCharsets, EncodingRoundTripsAndRanges) {
  const EncodingRanges range_sets[] = {
      {big5,
       {{0x00A2, 0x00F7},
        {0x02C7, 0x0451},
        {0x2013, 0x22BF},
        {0x2460, 0x2642},
        {0x3000, 0x3129},
        {0x32A3, 0x32A3},
        {0x338E, 0x33D5},
        {0x4E00, 0x9483},
        {0x9577, 0x9FA4},
        {0xFA0C, 0xFA0D},
        {0xFE30, 0xFFFD}}},
      {euckr,
       {{0x00A1, 0x0167},
        {0x02C7, 0x0451},
        {0x2015, 0x2312},
        {0x2460, 0x266D},
        {0x3000, 0x327F},
        {0x3380, 0x33DD},
        {0x4E00, 0x947F},
        {0x9577, 0x9F9C},
        {0xAC00, 0xD7A3},
        {0xF900, 0xFA0B},
        {0xFF01, 0xFFE6}}},
      {gb2312,
       {{0x00A4, 0x01DC},
        {0x02C7, 0x0451},
        {0x2015, 0x2312},
        {0x2460, 0x2642},
        {0x3000, 0x3129},
        {0x3220, 0x3229},
        {0x4E00, 0x9B54},
        {0x9C7C, 0x9CE2},
        {0x9E1F, 0x9FA0},
        {0xFF01, 0xFFE5}}},
      {gbk,
       {{0x00A4, 0x0451},
        {0x2010, 0x2312},
        {0x2460, 0x2642},
        {0x3000, 0x3129},
        {0x3220, 0x32A3},
        {0x338E, 0x33D5},
        {0x4E00, 0x9FA5},
        {0xF92C, 0xFA29},
        {0xFE30, 0xFFE5}}},
  };
  for (const Set &set : kSets) {
    SCOPED_TRACE(set.name);
    const CHARSET_INFO *cs = set.bin;
    const EncodingRanges *ranges = nullptr;
    for (const EncodingRanges &r : range_sets) {
      if (r.cs == cs) ranges = &r;
    }
    size_t encoded = 0;
    int reported = 0;
    for (qo_wc_t wc = 0; wc <= 0x10000; wc++) {
      uchar buf[4];
      const int r = cs->cset->wc_mb(cs, wc, buf, buf + sizeof(buf));
      ASSERT_GE(r, 0);
      if (r == 0) {
        EXPECT_GE(wc, 0x80u) << "ASCII must be representable";
        continue;
      }
      encoded++;
      qo_wc_t back = 0;
      if (cs->cset->mb_wc(cs, &back, buf, buf + r) != r || back != wc) {
        if (reported++ < 10) ADD_FAILURE() << "U+" << std::hex << wc << " does not decode back";
      }
      if (ranges != nullptr && wc >= 0x80) {
        bool inside = false;
        for (const Range &range : ranges->ranges) inside |= wc >= range.from && wc <= range.to;
        if (!inside && reported++ < 10) {
          ADD_FAILURE() << "U+" << std::hex << wc << " is representable outside the ranges";
        }
      }
    }
    EXPECT_GT(encoded, 7000u);
    if (ranges != nullptr) {
      // Every range begins with a representable code point.
      for (const Range &range : ranges->ranges) {
        EXPECT_FALSE(Encode(cs, range.from).empty()) << std::hex << range.from;
      }
    }
  }
}

// ---- case conversion and case tables ------------------------------------------------------------

TEST(EastAsianCharsets, CaseTablesHaveTheStatedPages) {
  struct Case {
    const QO_UNICASE_INFO *info;
    const CHARSET_INFO *cs;
    std::vector<int> pages;
  };
  const Case cases[] = {
      {&qo_caseinfo_big5, big5, {0xA2, 0xA3, 0xC7}},
      {&qo_caseinfo_cp932, cp932, {0x81, 0x82, 0x83, 0x84, 0x87, 0xEE, 0xFA}},
      {&qo_caseinfo_sjis, sjis, {0x81, 0x82, 0x83, 0x84}},
      {&qo_caseinfo_euckr, euckr, {0xA3, 0xA5, 0xA7, 0xA8, 0xA9, 0xAC}},
      {&qo_caseinfo_gb2312, gb2312, {0xA2, 0xA3, 0xA6, 0xA7, 0xA8}},
      {&qo_caseinfo_gbk, gbk, {0xA2, 0xA3, 0xA6, 0xA7}},
      {&qo_caseinfo_ujis, ujis, {0xA2, 0xA3, 0xA6, 0xA7, 0x1A6, 0x1A7, 0x1A9, 0x1AA, 0x1AB}},
      {&qo_caseinfo_eucjpms,
       eucjpms,
       {0xA2, 0xA3, 0xA6, 0xA7, 0xAD, 0x1A6, 0x1A7, 0x1A9, 0x1AA, 0x1AB, 0x1F3, 0x1F4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cs->csname);
    EXPECT_EQ(c.info->maxchar, 0xFFFFu);
    const bool three = c.cs->mbmaxlen == 3;
    std::vector<int> pages;
    size_t pairs = 0;
    for (int slot = 0; slot < (three ? 512 : 256); slot++) {
      const QO_UNICASE_CHARACTER *page = c.info->page[slot];
      if (page == nullptr) continue;
      pages.push_back(slot);
      for (int e = 0; e < 256; e++) {
        const uint32 own = slot >= 256 ? 0x8F0000u | ((slot & 0xFF) << 8) | e
                                       : static_cast<uint32>((slot << 8) | e);
        auto bytes_of = [](uint32 code) {
          std::string s;
          if (code > 0xFFFF) s += static_cast<char>(code >> 16);
          s += static_cast<char>((code >> 8) & 0xFF);
          s += static_cast<char>(code & 0xFF);
          return s;
        };
        // A partner is the Unicode case partner of the character, in the same set, never a
        // single byte, and upper-casing never lengthens a character.
        qo_wc_t wc = 0;
        const bool is_char = MbWc(c.cs, bytes_of(own), &wc) > 0;
        for (int upper = 0; upper < 2; upper++) {
          const uint32 partner = upper ? page[e].toupper : page[e].tolower;
          if (partner == own) continue;
          pairs++;
          ASSERT_TRUE(is_char) << std::hex << own;
          EXPECT_GT(partner, 0xFFu);
          if (upper) {
            EXPECT_LE(bytes_of(partner).size(), bytes_of(own).size());
          }
          qo_wc_t pwc = 0;
          ASSERT_GT(MbWc(c.cs, bytes_of(partner), &pwc), 0) << std::hex << partner;
          const QO_UNICASE_CHARACTER *uni = qo_unicase_default.page[wc >> 8];
          ASSERT_NE(uni, nullptr) << std::hex << wc;
          EXPECT_EQ(pwc, upper ? uni[wc & 0xFF].toupper : uni[wc & 0xFF].tolower)
              << std::hex << own << " -> " << partner;
        }
      }
    }
    EXPECT_EQ(pages, c.pages);
    EXPECT_GT(pairs, 50u);
  }
}

// The case conversion of each set turns a character into the code of its Unicode partner.
TEST(EastAsianCharsets, CaseConversion) {
  struct Case {
    const CHARSET_INFO *cs;
    qo_wc_t upper;
    qo_wc_t lower;
  };
  const Case cases[] = {
      {big5, 0xFF21, 0xFF41},    {big5, 0x0391, 0x03B1},   {cp932, 0xFF21, 0xFF41},
      {cp932, 0x2160, 0x2170},   {sjis, 0x0410, 0x0430},   {euckr, 0xFF21, 0xFF41},
      {euckr, 0x00C6, 0x00E6},   {gb2312, 0xFF21, 0xFF41}, {gbk, 0x0391, 0x03B1},
      {ujis, 0xFF21, 0xFF41},    {ujis, 0x0386, 0x03AC},   {eucjpms, 0x2160, 0x2170},
      {eucjpms, 0x0401, 0x0451}, {ujis, 0x00C5, 0x00E5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs->csname) + " U+" + std::to_string(c.upper));
    const std::string up = Encode(c.cs, c.upper);
    const std::string lo = Encode(c.cs, c.lower);
    ASSERT_FALSE(up.empty());
    ASSERT_FALSE(lo.empty());
    for (int to_upper = 0; to_upper < 2; to_upper++) {
      std::string text = "a" + (to_upper ? lo : up) + "Z";
      const std::string want = to_upper ? "A" + up + "Z" : "a" + lo + "z";
      const size_t mult = to_upper ? c.cs->caseup_multiply : c.cs->casedn_multiply;
      std::vector<char> dst(text.size() * mult);
      size_t n;
      if (mult == 1) {
        // In place, as callers do with a factor of 1.
        n = (to_upper ? c.cs->cset->caseup : c.cs->cset->casedn)(c.cs, text.data(), text.size(),
                                                                 text.data(), text.size());
        EXPECT_EQ(Hex(text.substr(0, n)), Hex(want));
      } else {
        n = (to_upper ? c.cs->cset->caseup : c.cs->cset->casedn)(c.cs, text.data(), text.size(),
                                                                 dst.data(), dst.size());
        EXPECT_EQ(Hex(std::string(dst.data(), n)), Hex(want));
      }
    }
  }
}

TEST(EastAsianCharsets, UjisCaseConversionStaysInsideDst) {
  // Full-width A lower-cases within its page.
  {
    std::string src = B("A3 C1");
    char dst[4];
    EXPECT_EQ(qo_casedn_ujis(ujis, src.data(), src.size(), dst, sizeof(dst)), 2u);
    EXPECT_EQ(Hex(std::string(dst, 2)), "A3 E1");
  }
  // The angstrom sign (two bytes) lower-cases to a three-byte JIS X 0212 code: with room for only
  // two bytes nothing is written past dst and the character is left out.
  for (const CHARSET_INFO *cs : {ujis, eucjpms}) {
    const std::string angstrom = Encode(cs, 0x212B);
    const std::string small_a = Encode(cs, 0x00E5);
    ASSERT_EQ(angstrom.size(), 2u);
    ASSERT_EQ(small_a.size(), 3u);
    std::string src = "x" + angstrom;
    for (size_t room = 0; room <= 4; room++) {
      SCOPED_TRACE(room);
      std::vector<char> dst(room + 4, '\x55');
      const size_t n = cs->cset->casedn(cs, src.data(), src.size(), dst.data(), room);
      const size_t want = room == 0 ? 0 : room < 4 ? 1 : 4;
      EXPECT_EQ(n, want);
      if (n == 4) {
        EXPECT_EQ(Hex(std::string(dst.data(), 4)), Hex("x" + small_a));
      }
      for (size_t i = room; i < dst.size(); i++) EXPECT_EQ(dst[i], '\x55') << "wrote past dst";
    }
  }
  // Single bytes go through the byte map; bytes of no character are copied.
  {
    std::string src = B("41 FF 8E B1 61");
    char dst[10];
    EXPECT_EQ(qo_caseup_ujis(ujis, src.data(), src.size(), dst, sizeof(dst)), 5u);
    EXPECT_EQ(Hex(std::string(dst, 5)), "41 FF 8E B1 41");
  }
}

// ---- records ------------------------------------------------------------------------------------

TEST(EastAsianCharsets, Records) {
  struct Row {
    const CHARSET_INFO *cs;
    uint number;
    bool ci;
    const char *csname;
    const char *name;
    uint flags;  // beyond COMPILED and PRIMARY / BINSORT
    uint mbmaxlen;
    uint casedn_multiply;
    qo_wc_t max_sort_char;
    bool dangerous;
    const char *comment;
    const QO_CHARSET_HANDLER *cset;
    const QO_COLLATION_HANDLER *coll;  // of the _ci record
    const uchar *sort_order;
    const QO_UNICASE_INFO *caseinfo;
  };
  const Row rows[] = {
      {&qo_charset_big5_chinese_ci, 1, true, "big5", "big5_chinese_ci", QO_CS_STRNXFRM, 2, 1,
       0xF9D5, true, "Big5 Traditional Chinese", &qo_charset_big5_handler,
       &qo_collation_big5_chinese_ci_handler, sort_order_big5, &qo_caseinfo_big5},
      {&qo_charset_big5_bin, 84, false, "big5", "big5_bin", 0, 2, 1, 0xF9FE, true,
       "Big5 Traditional Chinese", &qo_charset_big5_handler, nullptr, nullptr, &qo_caseinfo_big5},
      {&qo_charset_cp932_japanese_ci, 95, true, "cp932", "cp932_japanese_ci", QO_CS_STRNXFRM, 2, 1,
       0xFCFC, true, "SJIS for Windows Japanese", &qo_charset_cp932_handler,
       &qo_collation_cp932_japanese_ci_handler, sort_order_cp932, &qo_caseinfo_cp932},
      {&qo_charset_cp932_bin, 96, false, "cp932", "cp932_bin", 0, 2, 1, 0xFCFC, true,
       "SJIS for Windows Japanese", &qo_charset_cp932_handler, nullptr, nullptr,
       &qo_caseinfo_cp932},
      {&qo_charset_eucjpms_japanese_ci, 97, true, "eucjpms", "eucjpms_japanese_ci", 0, 3, 2, 0xFEFE,
       false, "UJIS for Windows Japanese", &qo_charset_eucjpms_handler,
       &qo_collation_eucjpms_japanese_ci_handler, sort_order_eucjpms, &qo_caseinfo_eucjpms},
      {&qo_charset_eucjpms_bin, 98, false, "eucjpms", "eucjpms_bin", 0, 3, 2, 0xFEFE, false,
       "UJIS for Windows Japanese", &qo_charset_eucjpms_handler, nullptr, nullptr,
       &qo_caseinfo_eucjpms},
      {&qo_charset_euckr_korean_ci, 19, true, "euckr", "euckr_korean_ci", 0, 2, 1, 0xFEFE, false,
       "EUC-KR Korean", &qo_charset_euckr_handler, &qo_collation_euckr_korean_ci_handler,
       sort_order_euckr, &qo_caseinfo_euckr},
      {&qo_charset_euckr_bin, 85, false, "euckr", "euckr_bin", 0, 2, 1, 0xFEFE, false,
       "EUC-KR Korean", &qo_charset_euckr_handler, nullptr, nullptr, &qo_caseinfo_euckr},
      {&qo_charset_gb2312_chinese_ci, 24, true, "gb2312", "gb2312_chinese_ci", 0, 2, 1, 0xF7FE,
       false, "GB2312 Simplified Chinese", &qo_charset_gb2312_handler,
       &qo_collation_gb2312_chinese_ci_handler, sort_order_gb2312, &qo_caseinfo_gb2312},
      {&qo_charset_gb2312_bin, 86, false, "gb2312", "gb2312_bin", 0, 2, 1, 0xF7FE, false,
       "GB2312 Simplified Chinese", &qo_charset_gb2312_handler, nullptr, nullptr,
       &qo_caseinfo_gb2312},
      {&qo_charset_gbk_chinese_ci, 28, true, "gbk", "gbk_chinese_ci", QO_CS_STRNXFRM, 2, 1, 0xA967,
       true, "GBK Simplified Chinese", &qo_charset_gbk_handler,
       &qo_collation_gbk_chinese_ci_handler, sort_order_gbk, &qo_caseinfo_gbk},
      {&qo_charset_gbk_bin, 87, false, "gbk", "gbk_bin", 0, 2, 1, 0xFEFE, true,
       "GBK Simplified Chinese", &qo_charset_gbk_handler, nullptr, nullptr, &qo_caseinfo_gbk},
      {&qo_charset_sjis_japanese_ci, 13, true, "sjis", "sjis_japanese_ci",
       QO_CS_STRNXFRM | QO_CS_NONASCII, 2, 1, 0xFCFC, true, "Shift-JIS Japanese",
       &qo_charset_sjis_handler, &qo_collation_sjis_japanese_ci_handler, sort_order_sjis,
       &qo_caseinfo_sjis},
      {&qo_charset_sjis_bin, 88, false, "sjis", "sjis_bin", QO_CS_NONASCII, 2, 1, 0xFCFC, true,
       "Shift-JIS Japanese", &qo_charset_sjis_handler, nullptr, nullptr, &qo_caseinfo_sjis},
      {&qo_charset_ujis_japanese_ci, 12, true, "ujis", "ujis_japanese_ci", 0, 3, 2, 0xFEFE, false,
       "EUC-JP Japanese", &qo_charset_ujis_handler, &qo_collation_ujis_japanese_ci_handler,
       sort_order_ujis, &qo_caseinfo_ujis},
      {&qo_charset_ujis_bin, 91, false, "ujis", "ujis_bin", 0, 3, 2, 0xFEFE, false,
       "EUC-JP Japanese", &qo_charset_ujis_handler, nullptr, nullptr, &qo_caseinfo_ujis},
  };
  for (const Row &r : rows) {
    const CHARSET_INFO *cs = r.cs;
    SCOPED_TRACE(r.name);
    EXPECT_EQ(cs->number, r.number);
    EXPECT_EQ(cs->state & ~(QO_CS_READY | QO_CS_AVAILABLE),
              QO_CS_COMPILED | (r.ci ? QO_CS_PRIMARY : QO_CS_BINSORT) | r.flags);
    EXPECT_STREQ(cs->csname, r.csname);
    EXPECT_STREQ(cs->name, r.name);
    EXPECT_STREQ(cs->comment, r.comment);
    EXPECT_EQ(cs->tailoring, nullptr);
    EXPECT_EQ(cs->coll_param, nullptr);
    EXPECT_EQ(cs->ctype, ctype_east_asian);
    EXPECT_EQ(cs->to_lower, to_lower_east_asian);
    EXPECT_EQ(cs->to_upper, to_upper_east_asian);
    EXPECT_EQ(cs->sort_order, r.sort_order);
    EXPECT_EQ(cs->uca, nullptr);
    EXPECT_EQ(cs->tab_to_uni, nullptr);
    EXPECT_EQ(cs->tab_from_uni, nullptr);
    EXPECT_EQ(cs->caseinfo, r.caseinfo);
    EXPECT_EQ(cs->strxfrm_multiply, 1u);
    EXPECT_EQ(cs->caseup_multiply, 1);
    EXPECT_EQ(cs->casedn_multiply, r.casedn_multiply);
    EXPECT_EQ(cs->mbminlen, 1u);
    EXPECT_EQ(cs->mbmaxlen, r.mbmaxlen);
    EXPECT_EQ(cs->mbmaxlenlen, 1u);
    EXPECT_EQ(cs->min_sort_char, 0u);
    EXPECT_EQ(cs->max_sort_char, r.max_sort_char);
    EXPECT_EQ(cs->pad_char, 0x20);
    EXPECT_EQ(cs->escape_with_backslash_is_dangerous, r.dangerous);
    EXPECT_EQ(cs->levels_for_compare, 1);
    EXPECT_EQ(cs->cset, r.cset);
    EXPECT_EQ(cs->coll, r.ci ? r.coll : &qo_collation_mb_bin_handler);
    EXPECT_EQ(cs->pad_attribute, PAD_SPACE);
  }
  // The single-byte tables: ASCII classes, class 03 for 80..FE, none for FF, ASCII case maps.
  EXPECT_EQ(ctype_east_asian[0], 0);
  EXPECT_EQ(ctype_east_asian[0x80 + 1], _QO_U | _QO_L);
  EXPECT_EQ(ctype_east_asian[0xFE + 1], _QO_U | _QO_L);
  EXPECT_EQ(ctype_east_asian[0xFF + 1], 0);
  EXPECT_EQ(ctype_east_asian['a' + 1], _QO_L | _QO_X);
  EXPECT_EQ(to_upper_east_asian[uchar{'a'}], 'A');
  EXPECT_EQ(to_lower_east_asian[0xC1], 0xC1);
}

// The slots that differ between the sets.
TEST(EastAsianCharsets, HandlerTables) {
  struct Row {
    const QO_CHARSET_HANDLER *h;
    decltype(QO_CHARSET_HANDLER::ismbchar) ismbchar;
    decltype(QO_CHARSET_HANDLER::mbcharlen) mbcharlen;
    decltype(QO_CHARSET_HANDLER::well_formed_len) well_formed_len;
    decltype(QO_CHARSET_HANDLER::numcells) numcells;
    decltype(QO_CHARSET_HANDLER::mb_wc) mb_wc;
    decltype(QO_CHARSET_HANDLER::wc_mb) wc_mb;
    decltype(QO_CHARSET_HANDLER::caseup) caseup;
    decltype(QO_CHARSET_HANDLER::casedn) casedn;
  };
  const Row rows[] = {
      {&qo_charset_big5_handler, ismbchar_big5, mbcharlen_big5, qo_well_formed_len_big5,
       qo_numcells_8bit, qo_mb_wc_big5, qo_wc_mb_big5, qo_caseup_mb, qo_casedn_mb},
      {&qo_charset_cp932_handler, ismbchar_cp932, mbcharlen_cp932, qo_well_formed_len_cp932,
       qo_numcells_cp932, qo_mb_wc_cp932, qo_wc_mb_cp932, qo_caseup_mb, qo_casedn_mb},
      {&qo_charset_eucjpms_handler, ismbchar_eucjpms, mbcharlen_eucjpms, qo_well_formed_len_eucjpms,
       qo_numcells_eucjpms, qo_mb_wc_eucjpms, qo_wc_mb_eucjpms, qo_caseup_ujis, qo_casedn_ujis},
      {&qo_charset_euckr_handler, ismbchar_euc_kr, mbcharlen_euc_kr, qo_well_formed_len_euckr,
       qo_numcells_8bit, qo_mb_wc_euc_kr, qo_wc_mb_euc_kr, qo_caseup_mb_varlen, qo_casedn_mb},
      {&qo_charset_gb2312_handler, ismbchar_gb2312, mbcharlen_gb2312, qo_well_formed_len_gb2312,
       qo_numcells_8bit, qo_mb_wc_gb2312, qo_wc_mb_gb2312, qo_caseup_mb, qo_casedn_mb},
      {&qo_charset_gbk_handler, ismbchar_gbk, mbcharlen_gbk, qo_well_formed_len_gbk,
       qo_numcells_8bit, qo_mb_wc_gbk, qo_wc_mb_gbk, qo_caseup_mb, qo_casedn_mb},
      {&qo_charset_sjis_handler, ismbchar_sjis, mbcharlen_sjis, qo_well_formed_len_sjis,
       qo_numcells_sjis, qo_mb_wc_sjis, qo_wc_mb_sjis, qo_caseup_mb, qo_casedn_mb},
      {&qo_charset_ujis_handler, ismbchar_ujis, mbcharlen_ujis, qo_well_formed_len_ujis,
       qo_numcells_eucjp, qo_mb_wc_euc_jp, qo_wc_mb_euc_jp, qo_caseup_ujis, qo_casedn_ujis},
  };
  for (const Row &r : rows) {
    const QO_CHARSET_HANDLER *h = r.h;
    EXPECT_EQ(h->init, nullptr);
    EXPECT_EQ(h->ismbchar, r.ismbchar);
    EXPECT_EQ(h->mbcharlen, r.mbcharlen);
    EXPECT_EQ(h->numchars, qo_numchars_mb);
    EXPECT_EQ(h->charpos, qo_charpos_mb);
    EXPECT_EQ(h->well_formed_len, r.well_formed_len);
    EXPECT_EQ(h->lengthsp, qo_lengthsp_8bit);
    EXPECT_EQ(h->numcells, r.numcells);
    EXPECT_EQ(h->mb_wc, r.mb_wc);
    EXPECT_EQ(h->wc_mb, r.wc_mb);
    EXPECT_EQ(h->ctype, qo_mb_ctype_mb);
    EXPECT_EQ(h->caseup_str, qo_caseup_str_mb);
    EXPECT_EQ(h->casedn_str, qo_casedn_str_mb);
    EXPECT_EQ(h->caseup, r.caseup);
    EXPECT_EQ(h->casedn, r.casedn);
    EXPECT_EQ(h->snprintf, qo_snprintf_8bit);
    EXPECT_EQ(h->fill, qo_fill_8bit);
    EXPECT_EQ(h->strntoull10rnd, qo_strntoull10rnd_8bit);
    EXPECT_EQ(h->scan, qo_scan_8bit);
  }
}

}  // namespace

}  // namespace charsets_east_asian_test

// The GB18030 character set and the gb18030_chinese_ci collation: decoding of every one-, two-
// and four-byte code against the C library's iconv (with the listed points where the two differ),
// encoding of every code point and back, validity and lengths, case conversion and its bounds,
// the case and pinyin tables, the collation rules, LIKE, the records, and the agreement of the
// collation's operations (compare, hash, sort keys) over many strings.
#include "charsets/gb18030.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "charsets/collation_properties.h"
#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

namespace charsets_gb18030_test {

namespace {

using collprop::bytes_of;
using collprop::hex;
using collprop::sign;

const CHARSET_INFO *const kCi = &qo_charset_gb18030_chinese_ci;
const CHARSET_INFO *const kBin = &qo_charset_gb18030_bin;

std::string h(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}

// The GB18030 bytes of code points.
std::string gb(std::initializer_list<qo_wc_t> cps) {
  std::string out;
  for (qo_wc_t wc : cps) {
    uchar buf[4];
    int n = qo_wc_mb_gb18030_chs(kCi, wc, buf, buf + 4);
    EXPECT_GT(n, 0) << std::hex << wc;
    if (n > 0) out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return out;
}

std::string four(uint diff) {
  uchar b[4];
  EXPECT_EQ(diff_to_gb18030_4(b, 4, diff), 4u);
  return std::string(reinterpret_cast<char *>(b), 4);
}

int decode(const std::string &s, qo_wc_t *wc) {
  return qo_mb_wc_gb18030(kCi, wc, bytes_of(s), bytes_of(s) + s.size());
}

int coll(const std::string &a, const std::string &b, bool prefix = false) {
  return kCi->coll->strnncoll(kCi, bytes_of(a), a.size(), bytes_of(b), b.size(), prefix);
}
int collsp(const std::string &a, const std::string &b) {
  return kCi->coll->strnncollsp(kCi, bytes_of(a), a.size(), bytes_of(b), b.size());
}
uint weight(const std::string &c) {
  return get_weight_for_mbchar(kCi, bytes_of(c), c.size());
}
std::string key(const std::string &s, uint nweights, size_t dstlen, uint flags = 0) {
  std::string k(dstlen, '\x5A');
  size_t n = kCi->coll->strnxfrm(kCi, reinterpret_cast<uchar *>(k.data()), dstlen, nweights,
                                 bytes_of(s), s.size(), flags);
  k.resize(n);
  return k;
}
int like(const std::string &str, const std::string &pat, int escape = '\\') {
  return kCi->coll->wildcmp(kCi, str.data(), str.data() + str.size(), pat.data(),
                            pat.data() + pat.size(), escape, '_', '%');
}
std::pair<uint64, uint64> hash(const std::string &s) {
  uint64 nr1 = 1, nr2 = 4;
  kCi->coll->hash_sort(kCi, bytes_of(s), s.size(), &nr1, &nr2);
  return {nr1, nr2};
}

using CaseFn = size_t (*)(const CHARSET_INFO *, char *, size_t, char *, size_t);
std::string casefold(CaseFn fn, const CHARSET_INFO *cs, std::string src, size_t dstlen) {
  std::vector<char> dst(std::max<size_t>(dstlen, 1));
  size_t n = fn(cs, src.data(), src.size(), dst.data(), dstlen);
  EXPECT_LE(n, dstlen);
  return std::string(dst.data(), std::min(n, dstlen));
}

// A record with the UCA handler table, as the UCA collation of gb18030 will have it.
CHARSET_INFO uca_record() {
  CHARSET_INFO cs = qo_charset_gb18030_chinese_ci;
  cs.cset = &qo_charset_gb18030_uca_handler;
  cs.caseinfo = &qo_unicase_unicode520;
  return cs;
}

// ---- decoding and encoding --------------------------------------------------------------------

TEST(Gb18030Codec, DecodesTheStatedCodes) {
  struct Case {
    std::string in;
    int res;
    qo_wc_t wc;
  } cases[] = {
      {"A", 1, 0x41},
      {h({0xB0, 0xA1}), 2, 0x554A},
      {h({0xD2, 0xBB}), 2, 0x4E00},
      {h({0xA2, 0xE3}), 2, 0x20AC},
      {h({0x81, 0x30, 0x81, 0x30}), 4, 0x80},
      {h({0x84, 0x31, 0xA4, 0x39}), 4, 0xFFFF},  // diff 39419
      {h({0x90, 0x30, 0x81, 0x30}), 4, 0x10000},
      {h({0xE3, 0x32, 0x9A, 0x35}), 4, 0x10FFFF},
      {h({0x84, 0x31, 0xA5, 0x30}), 4, '?'},  // diff 39420: not assigned
      {h({0xFE, 0x39, 0xFE, 0x39}), 4, '?'},
      {h({0xA8, 0xBC}), 2, 0x1E3F},  // the 2005 mapping of these two
      {h({0x81, 0x35, 0xF4, 0x37}), 4, 0xE7C7},
      {h({0x81, 0x7F}), QO_CS_ILSEQ, 0},
      {h({0x81, 0xFF}), QO_CS_ILSEQ, 0},
      {h({0x81}), QO_CS_TOOSMALL2, 0},
      {h({0x81, 0x30}), QO_CS_TOOSMALL4, 0},
      {h({0x81, 0x30, 0x81}), QO_CS_TOOSMALL4, 0},
      {h({0x81, 0x30, 0x81, 0x3A}), QO_CS_ILSEQ, 0},
      {h({0x81, 0x30, 0x30, 0x30}), QO_CS_ILSEQ, 0},
      {h({0x81, 0x3A}), QO_CS_ILSEQ, 0},
      {h({0x80}), QO_CS_ILSEQ, 0},
      {h({0xFF}), QO_CS_ILSEQ, 0},
      {"", QO_CS_TOOSMALL, 0},
  };
  for (const Case &c : cases) {
    qo_wc_t wc = 0;
    EXPECT_EQ(decode(c.in, &wc), c.res) << hex(c.in);
    if (c.res > 0) {
      EXPECT_EQ(wc, c.wc) << hex(c.in);
    }
  }
}

TEST(Gb18030Codec, EncodesTheStatedCodePoints) {
  struct Case {
    qo_wc_t wc;
    int res;
    std::string out;
  } cases[] = {
      {0x41, 1, "A"},
      {0x20AC, 2, h({0xA2, 0xE3})},
      {0xE5E5, 2, h({0xA3, 0xA0})},            // a two-byte value of the second reverse table
      {0xC0, 4, h({0x81, 0x30, 0x86, 0x38})},  // diff 58 from the first reverse table
      {0x9FA6, 4, four(0x9FA6 - 0x5543)},
      {0xE865, 4, four(0xE865 - 0x6557)},
      {0xFFFF, 4, h({0x84, 0x31, 0xA4, 0x39})},
      {0x10FFFF, 4, h({0xE3, 0x32, 0x9A, 0x35})},
      {0x1E3F, 2, h({0xA8, 0xBC})},
      {0xE7C7, 4, h({0x81, 0x35, 0xF4, 0x37})},
      {0xD800, QO_CS_ILUNI, ""},
      {0xDFFF, QO_CS_ILUNI, ""},
      {0x110000, QO_CS_ILUNI, ""},
  };
  for (const Case &c : cases) {
    uchar buf[4];
    int n = qo_wc_mb_gb18030_chs(kCi, c.wc, buf, buf + 4);
    EXPECT_EQ(n, c.res) << std::hex << c.wc;
    if (n > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), n), c.out) << std::hex << c.wc;
    }
  }
  // Room: nothing, one byte for a two-byte code, three for a four-byte code.
  uchar buf[4];
  EXPECT_EQ(qo_wc_mb_gb18030_chs(kCi, 0x41, buf, buf), QO_CS_TOOSMALL);
  EXPECT_EQ(qo_wc_mb_gb18030_chs(kCi, 0x554A, buf, buf + 1), QO_CS_TOOSMALL2);
  EXPECT_EQ(qo_wc_mb_gb18030_chs(kCi, 0xC0, buf, buf + 3), QO_CS_TOOSMALL4);
  EXPECT_EQ(qo_wc_mb_gb18030_chs(kCi, 0x10000, buf, buf + 3), QO_CS_TOOSMALL4);
}

TEST(Gb18030Codec, LinearIndexAndCodes) {
  const uchar first[4] = {0x81, 0x30, 0x81, 0x30};
  const uchar last[4] = {0xFE, 0x39, 0xFE, 0x39};
  EXPECT_EQ(gb18030_4_chs_to_diff(first), 0u);
  EXPECT_EQ(gb18030_4_chs_to_diff(last), static_cast<uint>(MAX_GB18030_DIFF));
  uchar b[4];
  for (uint diff = 0; diff <= MAX_GB18030_DIFF; diff += 997) {
    ASSERT_EQ(diff_to_gb18030_4(b, 4, diff), 4u);
    ASSERT_EQ(gb18030_4_chs_to_diff(b), diff);
  }
  EXPECT_EQ(diff_to_gb18030_4(b, 4, MAX_GB18030_DIFF + 1), 0u);
  EXPECT_EQ(diff_to_gb18030_4(b, 3, 0), 0u);

  EXPECT_EQ(gb18030_chs_to_code(first, 4), 0x81308130u);
  EXPECT_EQ(gb18030_chs_to_code(reinterpret_cast<const uchar *>("\xB0\xA1"), 2), 0xB0A1u);
  struct Case {
    uint code;
    size_t room;
    std::string out;
  } cases[] = {{0x41, 4, "A"},
               {0xB0A1, 4, h({0xB0, 0xA1})},
               {0x81308638, 4, h({0x81, 0x30, 0x86, 0x38})},
               {0xB0A1, 1, ""},
               {0x81308638, 3, ""}};
  for (const Case &c : cases) {
    uchar out[4] = {0, 0, 0, 0};
    size_t n = code_to_gb18030_chs(out, c.room, c.code);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), n), c.out) << std::hex << c.code;
  }
}

// Where our tables (GB 18030-2005) and glibc's iconv disagree. Two-byte codes: the 2005 table maps
// them to private-use code points, iconv to the characters later editions gave them.
struct TwoByteVariant {
  uint code;
  qo_wc_t ours;
  qo_wc_t iconv;
};
const TwoByteVariant kTwoByteVariants[] = {
    {0xA6D9, 0xE78D, 0xFE10},  {0xA6DA, 0xE78E, 0xFE12},  {0xA6DB, 0xE78F, 0xFE11},
    {0xA6DC, 0xE790, 0xFE13},  {0xA6DD, 0xE791, 0xFE14},  {0xA6DE, 0xE792, 0xFE15},
    {0xA6DF, 0xE793, 0xFE16},  {0xA6EC, 0xE794, 0xFE17},  {0xA6ED, 0xE795, 0xFE18},
    {0xA6F3, 0xE796, 0xFE19},  {0xFE51, 0xE816, 0x20087}, {0xFE52, 0xE817, 0x20089},
    {0xFE53, 0xE818, 0x200CC}, {0xFE59, 0xE81E, 0x9FB4},  {0xFE61, 0xE826, 0x9FB5},
    {0xFE66, 0xE82B, 0x9FB6},  {0xFE67, 0xE82C, 0x9FB7},  {0xFE6C, 0xE831, 0x215D7},
    {0xFE6D, 0xE832, 0x9FB8},  {0xFE76, 0xE83B, 0x2298F}, {0xFE7E, 0xE843, 0x9FB9},
    {0xFE90, 0xE854, 0x9FBA},  {0xFE91, 0xE855, 0x241FE}, {0xFEA0, 0xE864, 0x9FBB},
};
// Four-byte codes iconv refuses: the linear codes of U+9FB4..U+9FBB and the table codes of
// U+FE10..U+FE19 (iconv gives those code points the two-byte codes above), and every unassigned
// code, which we decode as "?".
bool iconv_refuses_four(uint diff) {
  return (diff >= 19057 && diff <= 19064) || (diff >= 39076 && diff <= 39085) ||
         (diff >= 39420 && diff < 189000) || diff > 1237575;
}

class IconvDecoder {
 public:
  IconvDecoder() : cd_(iconv_open("UTF-32LE", "GB18030")) {}
  ~IconvDecoder() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // The one code point of s, or -1 when iconv refuses it or gives something else.
  long long decode(const std::string &s) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(s.data());
    size_t inleft = s.size();
    uint32_t out[4];
    char *outp = reinterpret_cast<char *>(out);
    size_t outleft = sizeof(out);
    if (iconv(cd_, &in, &inleft, &outp, &outleft) == static_cast<size_t>(-1) || inleft != 0 ||
        sizeof(out) - outleft != 4) {
      return -1;
    }
    return out[0];
  }

 private:
  iconv_t cd_;
};

TEST(Gb18030Codec, EveryCodeDecodesAsIconvSaysSaveTheListedVariants) {
  IconvDecoder ref;
  ASSERT_TRUE(ref.ok());
  std::map<uint, const TwoByteVariant *> variants;
  for (const TwoByteVariant &v : kTwoByteVariants) variants[v.code] = &v;
  int failures = 0;
  auto check = [&](const std::string &s, int want_len, long long want) {
    qo_wc_t wc = 0;
    int n = decode(s, &wc);
    if ((n != want_len || (n > 0 && static_cast<long long>(wc) != want)) && ++failures <= 10) {
      ADD_FAILURE() << hex(s) << " decodes to " << n << "/" << std::hex << wc << ", expected "
                    << want_len << "/" << want;
    }
    // An assigned code encodes back to itself.
    if (n > 0 && wc != '?') {
      uchar buf[4];
      int m = qo_wc_mb_gb18030_chs(kCi, wc, buf, buf + 4);
      if (std::string(reinterpret_cast<char *>(buf), std::max(m, 0)) != s && ++failures <= 10) {
        ADD_FAILURE() << hex(s) << " does not encode back";
      }
    }
  };
  for (int b = 0; b < 256; b++) {
    std::string s(1, static_cast<char>(b));
    long long r = ref.decode(s);
    if (is_mb_odd(static_cast<uchar>(b))) {  // a lead byte alone is a cut character
      EXPECT_EQ(r, -1);
      check(s, QO_CS_TOOSMALL2, r);
      continue;
    }
    check(s, r < 0 ? QO_CS_ILSEQ : 1, r);
  }
  for (int b0 = 0x81; b0 <= 0xFE; b0++) {
    for (int b1 = 0x40; b1 <= 0xFF; b1++) {
      std::string s = h({b0, b1});
      uint code = static_cast<uint>(b0 << 8 | b1);
      long long r = ref.decode(s);
      auto v = variants.find(code);
      if (v != variants.end()) {
        EXPECT_EQ(r, static_cast<long long>(v->second->iconv)) << hex(s);
        r = static_cast<long long>(v->second->ours);
      }
      check(s, r < 0 ? QO_CS_ILSEQ : 2, r);
    }
  }
  for (uint diff = 0; diff <= MAX_GB18030_DIFF; diff++) {
    std::string s = four(diff);
    long long r = ref.decode(s);
    if (iconv_refuses_four(diff)) {
      EXPECT_EQ(r, -1) << hex(s);
      qo_wc_t wc;
      ASSERT_EQ(decode(s, &wc), 4) << hex(s);
      if (diff >= 19057 && diff <= 19064) {
        EXPECT_EQ(wc, diff + 0x5543);
      }
      if (diff >= 39420) {
        EXPECT_EQ(wc, static_cast<qo_wc_t>('?'));
      }
      continue;
    }
    check(s, 4, r);
  }
  EXPECT_EQ(failures, 0);
}

TEST(Gb18030Codec, EveryCodePointEncodesAndDecodesBack) {
  int failures = 0;
  for (qo_wc_t wc = 0; wc <= 0x10FFFF; wc++) {
    uchar buf[4];
    int n = qo_wc_mb_gb18030_chs(kCi, wc, buf, buf + 4);
    if (wc >= 0xD800 && wc <= 0xDFFF) {
      if (n != QO_CS_ILUNI && ++failures <= 10) ADD_FAILURE() << "surrogate " << std::hex << wc;
      continue;
    }
    int want_len = wc < 0x80 ? 1 : -1;
    qo_wc_t back = ~0ULL;
    int m = n > 0 ? qo_mb_wc_gb18030(kCi, &back, buf, buf + n) : 0;
    if ((n <= 0 || m != n || back != wc || (want_len > 0 && n != want_len) ||
         (wc > 0xFFFF && n != 4)) &&
        ++failures <= 10) {
      ADD_FAILURE() << "U+" << std::hex << wc << ": encoded in " << n << ", decoded " << m << " to "
                    << back;
    }
  }
  EXPECT_EQ(failures, 0);
}

// ---- validity and lengths ---------------------------------------------------------------------

TEST(Gb18030Lengths, MbcharlenAndIsmbchar) {
  struct Case {
    uint c;
    uint len;
  } mbcharlen[] = {{0x81, 0},   {0xFE, 0},   {0x41, 1},   {0x80, 1},   {0xFF, 1},
                   {0x8130, 4}, {0x8140, 2}, {0x81FE, 2}, {0x817F, 0}, {0x81FF, 0},
                   {0x8020, 0}, {0xFF40, 0}, {0x10000, 0}};
  for (const Case &c : mbcharlen) {
    EXPECT_EQ(qo_mbcharlen_gb18030(kCi, c.c), c.len) << std::hex << c.c;
  }
  struct IsMb {
    std::string s;
    uint len;
  } ismb[] = {{"ab", 0},
              {h({0xB0, 0xA1}), 2},
              {h({0xB0}), 0},
              {h({0x81, 0x30, 0x81, 0x30}), 4},
              {h({0x81, 0x30, 0x81}), 0},
              {h({0x81, 0x30, 0x81, 0x3A}), 0},
              {h({0x84, 0x31, 0xA5, 0x30}), 4},  // unassigned, but a valid form
              {h({0x80, 0x40}), 0},
              {h({0x81, 0x7F}), 0}};
  for (const IsMb &c : ismb) {
    EXPECT_EQ(qo_ismbchar_gb18030(kCi, c.s.data(), c.s.data() + c.s.size()), c.len) << hex(c.s);
  }
}

TEST(Gb18030Lengths, WellFormedLen) {
  struct Case {
    std::string s;
    size_t nchars;
    size_t len;
    int error;
  } cases[] = {
      {"", 5, 0, 0},
      {"abc", 0, 0, 0},
      {"a" + h({0xB0, 0xA1, 0x81, 0x30, 0x81, 0x30}) + "b", 10, 8, 0},
      {"a" + h({0xB0, 0xA1, 0x81, 0x30, 0x81, 0x30}) + "b", 2, 3, 0},
      {"a" + h({0x80}) + "b", 10, 1, 1},
      {"a" + h({0xFF}), 10, 1, 1},
      {"ab" + h({0xB0}), 10, 2, 1},  // cut character
      {"ab" + h({0x81, 0x30, 0x81}), 10, 2, 1},
      {h({0x81, 0x7F}), 10, 0, 1},
      {h({0x84, 0x31, 0xA5, 0x30}), 10, 4, 0},
  };
  for (const Case &c : cases) {
    int error = -1;
    size_t n =
        qo_well_formed_len_gb18030(kCi, c.s.data(), c.s.data() + c.s.size(), c.nchars, &error);
    EXPECT_EQ(n, c.len) << hex(c.s) << " nchars " << c.nchars;
    EXPECT_EQ(error, c.error) << hex(c.s) << " nchars " << c.nchars;
  }
}

TEST(Gb18030Lengths, GenericSlotsCountCharacters) {
  std::string s = "a" + h({0xB0, 0xA1, 0x81, 0x30, 0x81, 0x30}) + "b";
  EXPECT_EQ(kCi->cset->numchars(kCi, s.data(), s.data() + s.size()), 4u);
  EXPECT_EQ(kCi->cset->charpos(kCi, s.data(), s.data() + s.size(), 3), 7u);
  int ctype = 0;
  EXPECT_EQ(kCi->cset->ctype(kCi, &ctype, bytes_of(s) + 1, bytes_of(s) + s.size()), 2);
}

// ---- case conversion --------------------------------------------------------------------------

TEST(Gb18030Case, StatedConversions) {
  struct Case {
    CaseFn fn;
    std::string in, out;
  } cases[] = {
      {qo_caseup_gb18030, "a", "A"},
      {qo_casedn_gb18030, "AbC", "abc"},
      {qo_caseup_gb18030, h({0xA3, 0xE1}), h({0xA3, 0xC1})},  // full-width a
      {qo_casedn_gb18030, h({0xA3, 0xC1}), h({0xA3, 0xE1})},
      {qo_casedn_gb18030, h({0x81, 0x30, 0x86, 0x38}), h({0xA8, 0xA4})},  // U+00C0 -> U+00E0
      {qo_caseup_gb18030, h({0xA8, 0xA4}), h({0x81, 0x30, 0x86, 0x38})},
      {qo_caseup_gb18030, h({0xA6, 0xC1}), h({0xA6, 0xA1})},  // Greek alpha
      {qo_caseup_gb18030, h({0xA7, 0xD1}), h({0xA7, 0xA1})},  // Cyrillic a
      {qo_caseup_gb18030, gb({0x10428}), gb({0x10400})},      // Deseret, the E6 page
      {qo_casedn_gb18030, gb({0x10400}), gb({0x10428})},
      {qo_caseup_gb18030, gb({0x1E3F}), gb({0x1E3E})},
      {qo_caseup_gb18030, h({0xB0, 0xA1}) + "x", h({0xB0, 0xA1}) + "X"},  // no case
      {qo_caseup_gb18030, gb({0x0561}), gb({0x0531})},                    // Armenian
      {qo_caseup_gb18030, "a" + h({0x81}), "A" + h({0x81})},              // stray lead byte
      {qo_caseup_gb18030, h({0x81, 0x61}), h({0x81, 0x61})},              // "a" as a trail
      {qo_caseup_gb18030, h({0xFF, 0x80}), h({0xFF, 0x80})},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(casefold(c.fn, kCi, c.in, c.in.size() * 2), c.out) << hex(c.in);
    EXPECT_EQ(casefold(c.fn, kBin, c.in, c.in.size() * 2), c.out) << hex(c.in);
  }
}

TEST(Gb18030Case, UcaConversionGoesThroughUnicode) {
  CHARSET_INFO uca = uca_record();
  EXPECT_EQ(casefold(qo_casedn_gb18030_uca, &uca, gb({0x10400}), 8), gb({0x10428}));
  EXPECT_EQ(casefold(qo_caseup_gb18030_uca, &uca, "ab" + gb({0xE0, 0x3B1}), 20),
            "AB" + gb({0xC0, 0x391}));
  // An ill-formed byte ends the conversion; so does a full destination.
  EXPECT_EQ(casefold(qo_caseup_gb18030_uca, &uca, "a" + h({0x80}) + "b", 10), "A");
  EXPECT_EQ(casefold(qo_caseup_gb18030_uca, &uca, "abc", 2), "AB");
  EXPECT_EQ(casefold(qo_caseup_gb18030_uca, &uca, gb({0xE0}), 3), "");
}

// Every character of the case table, in each direction: twice the source is enough room, and a
// smaller destination is never overrun (the buffers are exactly dstlen long).
TEST(Gb18030Case, Bounds) {
  std::vector<std::string> chars;
  for (int b0 = 0xA0; b0 <= 0xDF; b0++) {
    for (int b1 = 0x40; b1 <= 0xFE; b1++) {
      if (b1 != 0x7F) chars.push_back(h({b0, b1}));
    }
  }
  for (uint diff = 0; diff < 0x9F80; diff++) chars.push_back(four(diff));
  for (uint diff = MIN_3_BYTE_FROM_UNI; diff <= MAX_3_BYTE_FROM_UNI; diff++) {
    chars.push_back(four(diff));
  }
  int failures = 0;
  for (CaseFn fn : {qo_caseup_gb18030, qo_casedn_gb18030}) {
    for (const std::string &c : chars) {
      std::string in = c + "a";
      std::string out = casefold(fn, kCi, in, in.size() * 2);
      qo_wc_t wc;
      if ((out.size() < 2 || decode(out, &wc) <= 0 ||
           out.back() != (fn == qo_caseup_gb18030 ? 'A' : 'a')) &&
          ++failures <= 10) {
        ADD_FAILURE() << hex(in) << " converts to " << hex(out);
      }
      for (size_t room = 0; room < out.size(); room++) {
        std::string part = casefold(fn, kCi, in, room);
        if (out.compare(0, part.size(), part) != 0 && ++failures <= 10) {
          ADD_FAILURE() << hex(in) << " in " << room << " bytes gives " << hex(part);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(Gb18030Case, TablePagesAndCodes) {
  const std::set<int> pages = {0x00, 0x01, 0x02, 0x03, 0x04, 0x10, 0x1D, 0x1E, 0x1F, 0x20, 0x23,
                               0x2A, 0x2B, 0x51, 0x52, 0xA2, 0xA3, 0xA6, 0xA7, 0xA8, 0xE6};
  EXPECT_EQ(qo_caseinfo_gb18030.maxchar, 0xFFFFu);
  for (int p = 0; p < 256; p++) {
    EXPECT_EQ(qo_caseinfo_gb18030.page[p] != nullptr, pages.count(p) == 1) << std::hex << p;
  }
  auto code_of = [](uint diff) { return gb18030_chs_to_code(bytes_of(four(diff)), 4); };
  struct Case {
    uint info, code;
  } cases[] = {{0x41, 0x41},
               {0xB0A1, 0xB0A1},
               {0x80, 0x81308130},
               {0xBA, 0x81308638},
               {0x9FFF, code_of(0x9F7F)},
               {0xE600, code_of(MIN_3_BYTE_FROM_UNI)},
               {0xE6FF, code_of(MAX_3_BYTE_FROM_UNI)},
               {0xE700, 0},
               {0xF000, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(case_info_code_to_gb18030(c.info), c.code) << std::hex << c.info;
  }
  // Every toupper and tolower of the table names a code that exists.
  for (int p : pages) {
    for (int i = 0; i < 256; i++) {
      const QO_UNICASE_CHARACTER &e = qo_caseinfo_gb18030.page[p][i];
      for (uint code : {e.toupper, e.tolower}) {
        if (code == static_cast<uint>(p << 8 | i)) continue;
        uint gbcode = case_info_code_to_gb18030(code);
        ASSERT_NE(gbcode, 0u) << std::hex << (p << 8 | i);
        EXPECT_TRUE(qo_caseinfo_gb18030.page[code >> 8] != nullptr) << std::hex << code;
      }
    }
  }
}

// ---- pinyin ranks -----------------------------------------------------------------------------

TEST(Gb18030Pinyin, StatedRanks) {
  struct Case {
    std::string c;
    uint rank;
  } cases[] = {{h({0xB0, 0xA2}), 1},
               {h({0xB0, 0xA1}), 8},
               {h({0x81, 0x40}), 15308},
               {h({0xD2, 0xBB}), 35291},
               {h({0xD6, 0xD0}), 39873}};
  for (const Case &c : cases) {
    EXPECT_EQ(weight(c.c), PINYIN_WEIGHT_BASE + c.rank) << hex(c.c);
  }
}

TEST(Gb18030Pinyin, RanksAreUniqueAndFollowTheGb2312Order) {
  std::set<uint> seen;
  size_t count = 0;
  auto add = [&](const uint16 *t, size_t n) {
    for (size_t i = 0; i < n; i++) {
      if (t[i] == 0) continue;
      count++;
      EXPECT_LE(t[i], 41309u);
      EXPECT_TRUE(seen.insert(t[i]).second) << "rank " << t[i] << " twice";
    }
  };
  add(gb18030_2_weight_py, 23845);
  add(gb18030_4_weight_py_p1, 7745);
  add(gb18030_4_weight_py_p2, 46841);
  EXPECT_GT(count, 41000u);
  // The first level of GB2312 (B0A1..D7F9) is itself in pinyin order; only characters with
  // several readings may stand elsewhere.
  uint rising = 0, pairs = 0;
  std::string prev;
  for (int b0 = 0xB0; b0 <= 0xD7; b0++) {
    for (int b1 = 0xA1; b1 <= 0xFE; b1++) {
      if (b0 == 0xD7 && b1 > 0xF9) break;
      std::string c = h({b0, b1});
      EXPECT_GT(weight(c), PINYIN_WEIGHT_BASE) << hex(c);
      if (!prev.empty()) {
        pairs++;
        rising += weight(c) > weight(prev);
      }
      prev = c;
    }
  }
  EXPECT_GT(rising * 100, pairs * 97) << rising << " of " << pairs;
  // A character of Extension B has a rank, a character outside the ranges does not.
  EXPECT_GT(weight(gb({0x20000})), PINYIN_WEIGHT_BASE);
  EXPECT_LT(weight(gb({0x3000})), PINYIN_WEIGHT_BASE);
}

// ---- the collation ----------------------------------------------------------------------------

TEST(Gb18030Collation, Weights) {
  EXPECT_EQ(weight(h({0xFE, 0x39, 0xFE, 0x39})), 0xFFFFFFFFu);
  EXPECT_EQ(weight(h({0x81, 0x30, 0x86, 0x38})), 0xFF00003Au);
  EXPECT_EQ(weight(h({0xA8, 0xA4})), 0xFF00003Au);
  EXPECT_EQ(weight(h({0xA3, 0xE1})), 0xA3C1u);
  EXPECT_EQ(weight(h({0xA1, 0xA1})), 0xA1A1u);
  // Dotless i and long s, whose upper case is a single byte, keep their own code.
  const std::string dotless_i = gb({0x131});
  EXPECT_EQ(weight(dotless_i), COMMON_WEIGHT_BASE + gb18030_4_chs_to_diff(bytes_of(dotless_i)));
  EXPECT_GT(weight(gb({0x17F})), COMMON_WEIGHT_BASE);
}

TEST(Gb18030Collation, Compare) {
  const std::string fa = h({0xA3, 0xE1}), fA = h({0xA3, 0xC1});
  const std::string agrave4 = h({0x81, 0x30, 0x86, 0x38}), agrave2 = h({0xA8, 0xA4});
  struct Case {
    std::string a, b;
    int sp;  // sign of strnncollsp
  } cases[] = {
      {"a", "A", 0},
      {"a", h({0xA1, 0xA1}), -1},  // a single byte before any multi-byte character
      {"z", h({0x81, 0x30, 0x81, 0x30}), -1},
      {fa, fA, 0},
      {h({0xB0, 0xA2}), h({0xB0, 0xA1}), -1},  // ranks 1 and 8
      {h({0xD2, 0xBB}), h({0xD6, 0xD0}), -1},
      {agrave4, agrave2, 0},
      {h({0xA1, 0xA1}), h({0x81, 0x30, 0x81, 0x30}), -1},  // two-byte < four-byte, both unranked
      {h({0x81, 0x30, 0x81, 0x30}), h({0xB0, 0xA1}), -1},  // unranked < ranked
      {h({0xB0, 0xA1}), h({0xFE, 0x39, 0xFE, 0x39}), -1},
      {gb({0x10FFFF}), h({0xFE, 0x39, 0xFE, 0x39}), -1},
      {"a", "a   ", 0},
      {"a\t", "a", -1},
      {"a", "a" + h({0xB0, 0xA1}), -1},
      {"ab", "a", 1},
      {"", "   ", 0},
      {gb({0x131}), "J", 1},  // dotless i is multi-byte
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sign(collsp(c.a, c.b)), c.sp) << hex(c.a) << " vs " << hex(c.b);
    EXPECT_EQ(sign(collsp(c.b, c.a)), -c.sp) << hex(c.b) << " vs " << hex(c.a);
  }
  EXPECT_EQ(coll("a", "c"), -2);
  EXPECT_EQ(coll("A", "a"), 0);
  EXPECT_GT(coll("a ", "a"), 0);
  EXPECT_EQ(coll("abc", "ab", true), 0);
  EXPECT_GT(coll("abc", "ab", false), 0);
  EXPECT_EQ(coll(agrave4, agrave2), 0);
  EXPECT_EQ(kCi->coll->strcasecmp(kCi, "Hello", "hELLO"), 0);
  EXPECT_LT(kCi->coll->strcasecmp(kCi, "a", "b"), 0);
  EXPECT_GT(kCi->coll->strcasecmp(kCi, "ab", "a"), 0);
}

// The byte length of equal-weight characters differs (U+00C0 in four bytes, U+00E0 in two); the
// left-over bytes, not the total lengths, break the tie, so strnncoll stays transitive.
TEST(Gb18030Collation, StrnncollIsTransitiveOverMixedLengths) {
  const std::string a = h({0x81, 0x30, 0x86, 0x38});  // 4 bytes
  const std::string b = h({0xA8, 0xA4}) + "bbb";      // 5 bytes
  const std::string c = h({0xA8, 0xA4}) + "c";        // 3 bytes
  EXPECT_LT(coll(a, b), 0);
  EXPECT_LT(coll(b, c), 0);
  EXPECT_LT(coll(a, c), 0);
}

TEST(Gb18030Collation, SortKeys) {
  EXPECT_EQ(key("a", 3, 10), h({0x41, 0x20, 0x20}));
  EXPECT_EQ(key(h({0xB0, 0xA2}), 1, 10), h({0xFF, 0xA0, 0x00, 0x01}));
  EXPECT_EQ(key(h({0xA3, 0xE1}), 1, 10), h({0xA3, 0xC1}));
  EXPECT_EQ(key(h({0xB0, 0xA2}), 1, 2), h({0xFF, 0xA0}));  // cut at dstlen
  EXPECT_EQ(key("ab", 1, 10), "A");
  EXPECT_EQ(key("ab", 2, 6, QO_STRXFRM_PAD_TO_MAXLEN), "AB    ");
  EXPECT_EQ(key(h({0x81, 0x30, 0x86, 0x38}), 1, 10), key(h({0xA8, 0xA4}), 1, 10));
  EXPECT_EQ(kCi->coll->strnxfrmlen(kCi, 7), 14u);
  // Without a sort order (the bin record) a single byte is itself.
  std::string k(4, '\0');
  size_t n =
      qo_strnxfrm_gb18030(kBin, reinterpret_cast<uchar *>(k.data()), 4, 4, bytes_of("aB"), 2, 0);
  EXPECT_EQ(k.substr(0, n), "aB  ");
}

TEST(Gb18030Collation, Hash) {
  EXPECT_EQ(hash("abc"), hash("ABC   "));
  EXPECT_EQ(hash(h({0x81, 0x30, 0x86, 0x38})), hash(h({0xA8, 0xA4})));
  EXPECT_EQ(hash(h({0xA3, 0xE1})), hash(h({0xA3, 0xC1})));
  EXPECT_NE(hash("a"), hash("b"));
  EXPECT_NE(hash(h({0xB0, 0xA1})), hash(h({0xB0, 0xA2})));
  // Four steps per weight, low byte first.
  uint64 nr1 = 1, nr2 = 4;
  for (uint64 v : {0x01, 0x00, 0xA0, 0xFF}) qo_hash_add(&nr1, &nr2, v);
  EXPECT_EQ(hash(h({0xB0, 0xA2})), std::make_pair(nr1, nr2));
  // Hashing stops at a byte that starts no valid form.
  EXPECT_EQ(hash("a" + h({0x80}) + "b"), hash("a" + h({0x80}) + "c"));
}

TEST(Gb18030Collation, Like) {
  const std::string cn = h({0xB0, 0xA1});
  const std::string four_byte = h({0x81, 0x30, 0x86, 0x38});
  struct Case {
    std::string str, pat;
    int res;
  } cases[] = {
      {"xyz" + cn, "%" + cn, 0},
      {four_byte, "_", 0},
      {four_byte + "x", "_x", 0},
      {four_byte + four_byte, "_", 1},
      {"abc", "A%", 0},
      {h({0xA3, 0xE1}), h({0xA3, 0xC1}), 0},  // full-width a matches full-width A
      {h({0xA8, 0xA4}), four_byte, 0},        // by weight across lengths
      {"ab", "a_c", 1},
      {"ab", "%c", -1},
      {"a%", "a\\%", 0},
      {"ab", "a\\%", 1},
      {cn + "b", "%" + h({0x80}) + "%", 1},  // an unreadable pattern character
      {"a" + h({0x80}), "a_", 1},            // an unreadable string character
      {"", "%", 0},
      {"", "_", 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(like(c.str, c.pat), c.res) << hex(c.str) << " LIKE " << hex(c.pat);
  }
  // A multi-byte escape character, given as a code point.
  const std::string esc = gb({0xFF04});  // full-width dollar sign
  EXPECT_EQ(like("a%", "a" + esc + "%", 0xFF04), 0);
  EXPECT_EQ(like("ab", "a" + esc + "%", 0xFF04), 1);
}

TEST(Gb18030Collation, LikeRange) {
  char min[8], max[8];
  size_t min_len = 0, max_len = 0;
  std::string pat = h({0xB0, 0xA1}) + "%";
  ASSERT_FALSE(kCi->coll->like_range(kCi, pat.data(), pat.size(), '\\', '_', '%', sizeof(min), min,
                                     max, &min_len, &max_len));
  EXPECT_EQ(std::string(min, 2), h({0xB0, 0xA1}));
  EXPECT_EQ(std::string(max, 6), h({0xB0, 0xA1, 0xFE, 0x39, 0xFE, 0x39}));
}

TEST(Gb18030Collation, Instr) {
  std::string s = "x" + h({0xB0, 0xA1}) + "AbC";
  qo_match_t m[2];
  EXPECT_EQ(kCi->coll->strstr(kCi, s.data(), s.size(), "abc", 3, m, 2), 2u);
  EXPECT_EQ(m[0].end, 3u);
  EXPECT_EQ(m[0].mb_len, 2u);
}

// Compare, hash and sort keys agree over strings of case pairs, characters of every length and
// rank class, spaces, TABs, and random mixes of them.
TEST(Gb18030Collation, Properties) {
  const std::vector<std::string> alphabet = {"a",
                                             "A",
                                             "b",
                                             "I",
                                             "J",
                                             " ",
                                             "\t",
                                             h({0xA3, 0xE1}),
                                             h({0xA3, 0xC1}),
                                             h({0xB0, 0xA1}),
                                             h({0xB0, 0xA2}),
                                             h({0xD2, 0xBB}),
                                             h({0x81, 0x40}),
                                             h({0x81, 0x30, 0x86, 0x38}),
                                             h({0xA8, 0xA4}),
                                             h({0xFE, 0x39, 0xFE, 0x39}),
                                             gb({0x131}),
                                             gb({0x10400}),
                                             gb({0x10428}),
                                             gb({0x20000}),
                                             gb({0x10FFFF}),
                                             h({0xA1, 0xA1}),
                                             gb({0x3400}),
                                             h({0x84, 0x31, 0xA5, 0x30})};
  std::vector<std::string> strings = {""};
  for (const std::string &c : alphabet) strings.push_back(c);
  std::mt19937 rng(18030);
  for (int i = 0; i < 160; i++) {
    std::string s;
    int n = static_cast<int>(rng() % 5);
    for (int j = 0; j < n; j++) s += alphabet[rng() % alphabet.size()];
    strings.push_back(s);
  }
  strings.push_back(h({0x81, 0x30, 0x86, 0x38}));
  strings.push_back(h({0xA8, 0xA4}) + "bbb");
  strings.push_back(h({0xA8, 0xA4}) + "c");
  strings.push_back("a" + h({0x80}));
  strings.push_back("A" + h({0x80}));
  strings.push_back(h({0x81}) + " ");
  collprop::Options opt;
  opt.triple_limit = 60;
  collprop::check_collation(kCi, strings, opt);
  collprop::check_collation(kBin, strings, opt);
}

// ---- records ----------------------------------------------------------------------------------

TEST(Gb18030Records, Fields) {
  struct Want {
    const CHARSET_INFO *cs;
    uint number, state, strxfrm_multiply;
    const char *name;
    qo_wc_t max_sort_char;
    const uchar *sort_order;
    const QO_COLLATION_HANDLER *coll;
  } wants[] = {
      {kCi, 248, QO_CS_COMPILED | QO_CS_PRIMARY | QO_CS_STRNXFRM, 2, "gb18030_chinese_ci",
       0xFE39FE39, sort_order_gb18030, &qo_collation_gb18030_chinese_ci_handler},
      {kBin, 249, QO_CS_COMPILED | QO_CS_BINSORT, 1, "gb18030_bin", 0xFEFEFEFE, nullptr,
       &qo_collation_mb_bin_handler},
  };
  for (const Want &w : wants) {
    const CHARSET_INFO *cs = w.cs;
    SCOPED_TRACE(w.name);
    EXPECT_EQ(cs->number, w.number);
    EXPECT_EQ(qo_cs_state(cs) & ~(QO_CS_READY | QO_CS_AVAILABLE), w.state);
    EXPECT_STREQ(cs->csname, "gb18030");
    EXPECT_STREQ(cs->name, w.name);
    EXPECT_STREQ(cs->comment, "China National Standard GB18030");
    EXPECT_EQ(cs->strxfrm_multiply, w.strxfrm_multiply);
    EXPECT_EQ(cs->caseup_multiply, 2);
    EXPECT_EQ(cs->casedn_multiply, 2);
    EXPECT_EQ(cs->mbminlen, 1u);
    EXPECT_EQ(cs->mbmaxlen, 4u);
    EXPECT_EQ(cs->mbmaxlenlen, 2u);
    EXPECT_EQ(cs->min_sort_char, 0u);
    EXPECT_EQ(cs->max_sort_char, w.max_sort_char);
    EXPECT_EQ(cs->pad_char, 0x20);
    EXPECT_TRUE(cs->escape_with_backslash_is_dangerous);
    EXPECT_EQ(cs->levels_for_compare, 1);
    EXPECT_EQ(cs->pad_attribute, PAD_SPACE);
    EXPECT_EQ(cs->caseinfo, &qo_caseinfo_gb18030);
    EXPECT_EQ(cs->cset, &qo_charset_gb18030_handler);
    EXPECT_EQ(cs->sort_order, w.sort_order);
    EXPECT_EQ(cs->coll, w.coll);
  }
  // The two handler tables differ only in caseup and casedn.
  QO_CHARSET_HANDLER a = qo_charset_gb18030_handler, b = qo_charset_gb18030_uca_handler;
  EXPECT_EQ(b.caseup, qo_caseup_gb18030_uca);
  EXPECT_EQ(b.casedn, qo_casedn_gb18030_uca);
  b.caseup = a.caseup;
  b.casedn = a.casedn;
  EXPECT_EQ(memcmp(&a, &b, sizeof(a)), 0);
}

TEST(Gb18030Records, SingleByteTables) {
  for (int c = 0; c < 256; c++) {
    int want_class = c >= 0x80 ? (c == 0xFF ? 0 : (_QO_U | _QO_L)) : -1;
    if (want_class >= 0) {
      EXPECT_EQ(ctype_gb18030[c + 1], want_class) << c;
    }
    bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    EXPECT_EQ(to_lower_gb18030[c], upper ? c + 32 : c);
    EXPECT_EQ(to_upper_gb18030[c], lower ? c - 32 : c);
    EXPECT_EQ(sort_order_gb18030[c], to_upper_gb18030[c]);
  }
  EXPECT_EQ(ctype_gb18030['a' + 1], _QO_L | _QO_X);
  EXPECT_EQ(ctype_gb18030[' ' + 1], _QO_SPC | _QO_B);
}

}  // namespace

}  // namespace charsets_gb18030_test

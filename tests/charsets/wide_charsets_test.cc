// The ucs2, utf16, utf16le and utf32 character sets and their general and bin collations:
// decoding and encoding (checked over every code point against the C library's iconv), lengths
// and validity, padding, case conversion, the comparison rules, the hashes (and their agreement
// with the comparisons), the nine records, and the agreement of all collation operations over
// random strings.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "charsets/collation_properties.h"
#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

namespace charsets_wide_charsets_test {

namespace {

using collprop::bytes_of;
using collprop::hex;
using collprop::sign;

const CHARSET_INFO *const kUcs2 = &qo_charset_ucs2_general_ci;
const CHARSET_INFO *const kUcs2Qorim500 = &qo_charset_ucs2_general_qorim500_ci;
const CHARSET_INFO *const kUcs2Bin = &qo_charset_ucs2_bin;
const CHARSET_INFO *const kUtf16 = &qo_charset_utf16_general_ci;
const CHARSET_INFO *const kUtf16Bin = &qo_charset_utf16_bin;
const CHARSET_INFO *const kUtf16le = &qo_charset_utf16le_general_ci;
const CHARSET_INFO *const kUtf16leBin = &qo_charset_utf16le_bin;
const CHARSET_INFO *const kUtf32 = &qo_charset_utf32_general_ci;
const CHARSET_INFO *const kUtf32Bin = &qo_charset_utf32_bin;
const CHARSET_INFO *const kAll[] = {kUcs2,    kUcs2Qorim500, kUcs2Bin, kUtf16,   kUtf16Bin,
                                    kUtf16le, kUtf16leBin,   kUtf32,   kUtf32Bin};

std::string h(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s += static_cast<char>(c);
  return s;
}

// The code points in the record's encoding (every one must be encodable).
std::string enc(const CHARSET_INFO *cs, std::initializer_list<qo_wc_t> cps) {
  std::string out;
  for (qo_wc_t wc : cps) {
    uchar buf[8];
    int n = cs->cset->wc_mb(cs, wc, buf, buf + sizeof(buf));
    EXPECT_GT(n, 0) << cs->name << " cannot encode " << std::hex << wc;
    if (n > 0) out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return out;
}

int coll(const CHARSET_INFO *cs, const std::string &a, const std::string &b, bool prefix = false) {
  return cs->coll->strnncoll(cs, bytes_of(a), a.size(), bytes_of(b), b.size(), prefix);
}
int collsp(const CHARSET_INFO *cs, const std::string &a, const std::string &b) {
  return cs->coll->strnncollsp(cs, bytes_of(a), a.size(), bytes_of(b), b.size());
}
std::pair<uint64, uint64> hash(const CHARSET_INFO *cs, const std::string &s) {
  uint64 nr1 = 1, nr2 = 4;
  cs->coll->hash_sort(cs, bytes_of(s), s.size(), &nr1, &nr2);
  return {nr1, nr2};
}
std::pair<uint64, uint64> hash_of_values(std::initializer_list<uint64> values) {
  uint64 nr1 = 1, nr2 = 4;
  for (uint64 v : values) qo_hash_add(&nr1, &nr2, v);
  return {nr1, nr2};
}

// ---- decoding and encoding --------------------------------------------------------------------

using Decoder = int (*)(const CHARSET_INFO *, qo_wc_t *, const uchar *, const uchar *);
using Encoder = int (*)(const CHARSET_INFO *, qo_wc_t, uchar *, uchar *);

struct DecodeCase {
  Decoder decode;
  std::string in;
  int result;
  qo_wc_t wc;  // when result > 0
};

TEST(WideCharsets, Decoders) {
  const DecodeCase cases[] = {
      // ucs2: whole units, surrogate values accepted.
      {qo_ucs2_uni, "", -102, 0},
      {qo_ucs2_uni, h({0x00}), -102, 0},
      {qo_ucs2_uni, h({0x00, 0x41}), 2, 0x41},
      {qo_ucs2_uni, h({0xD8, 0x00}), 2, 0xD800},
      {qo_ucs2_uni, h({0xFF, 0xFF, 0x00}), 2, 0xFFFF},
      // utf16: pairs only as high then low.
      {qo_utf16_uni, "", -102, 0},
      {qo_utf16_uni, h({0xD8}), -102, 0},
      {qo_utf16_uni, h({0x00, 0x41}), 2, 0x41},
      {qo_utf16_uni, h({0xFF, 0xFD}), 2, 0xFFFD},
      {qo_utf16_uni, h({0xD8, 0x3D, 0xDE, 0x00}), 4, 0x1F600},
      {qo_utf16_uni, h({0xD8, 0x00, 0xDC, 0x00}), 4, 0x10000},
      {qo_utf16_uni, h({0xDB, 0xFF, 0xDF, 0xFF}), 4, 0x10FFFF},
      {qo_utf16_uni, h({0xD8, 0x3D}), -104, 0},
      {qo_utf16_uni, h({0xD8, 0x3D, 0xDE}), -104, 0},
      {qo_utf16_uni, h({0xDC, 0x00}), 0, 0},
      {qo_utf16_uni, h({0xDF, 0xFF, 0xD8, 0x00}), 0, 0},
      {qo_utf16_uni, h({0xD8, 0x3D, 0x00, 0x41}), 0, 0},
      {qo_utf16_uni, h({0xD8, 0x3D, 0xD8, 0x3D}), 0, 0},
      // utf16le: the same with little-endian units.
      {qo_utf16le_uni, "", -102, 0},
      {qo_utf16le_uni, h({0x41}), -102, 0},
      {qo_utf16le_uni, h({0x41, 0x00}), 2, 0x41},
      {qo_utf16le_uni, h({0x3D, 0xD8, 0x00, 0xDE}), 4, 0x1F600},
      {qo_utf16le_uni, h({0xFF, 0xDB, 0xFF, 0xDF}), 4, 0x10FFFF},
      {qo_utf16le_uni, h({0x3D, 0xD8}), -104, 0},
      {qo_utf16le_uni, h({0x00, 0xDC}), 0, 0},
      {qo_utf16le_uni, h({0x3D, 0xD8, 0x41, 0x00}), 0, 0},
      {qo_utf16le_uni, h({0xD8, 0x3D, 0xDE, 0x00}), 2, 0x3DD8},  // big-endian bytes read as LE
      // utf32: any whole 4-byte value.
      {qo_utf32_uni, "", -104, 0},
      {qo_utf32_uni, h({0x00, 0x00, 0x00}), -104, 0},
      {qo_utf32_uni, h({0x00, 0x01, 0xF6, 0x00}), 4, 0x1F600},
      {qo_utf32_uni, h({0x00, 0x00, 0xD8, 0x00}), 4, 0xD800},
      {qo_utf32_uni, h({0x00, 0x11, 0x00, 0x00}), 4, 0x110000},
      {qo_utf32_uni, h({0xFF, 0xFF, 0xFF, 0xFF}), 4, 0xFFFFFFFF},
  };
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(hex(c.in));
    qo_wc_t wc = 0xABCDEF;
    const uchar *s = bytes_of(c.in);
    EXPECT_EQ(c.decode(nullptr, &wc, s, s + c.in.size()), c.result);
    if (c.result > 0) {
      EXPECT_EQ(wc, c.wc);
    }
  }
}

struct EncodeCase {
  Encoder encode;
  qo_wc_t wc;
  size_t room;
  int result;
  std::string out;  // when result > 0
};

TEST(WideCharsets, Encoders) {
  const EncodeCase cases[] = {
      {qo_uni_ucs2, 0x41, 2, 2, h({0x00, 0x41})},
      {qo_uni_ucs2, 0xFFFF, 2, 2, h({0xFF, 0xFF})},
      {qo_uni_ucs2, 0xD800, 2, 2, h({0xD8, 0x00})},  // ucs2 keeps surrogate values
      {qo_uni_ucs2, 0x41, 1, -102, ""},
      {qo_uni_ucs2, 0x10000, 2, 0, ""},
      {qo_uni_ucs2, 0x10000, 1, -102, ""},  // the room test comes first
      {qo_uni_utf16, 0x41, 2, 2, h({0x00, 0x41})},
      {qo_uni_utf16, 0x41, 1, -102, ""},
      {qo_uni_utf16, 0xD800, 2, 0, ""},
      {qo_uni_utf16, 0xDFFF, 4, 0, ""},
      {qo_uni_utf16, 0x1F600, 4, 4, h({0xD8, 0x3D, 0xDE, 0x00})},
      {qo_uni_utf16, 0x10FFFF, 4, 4, h({0xDB, 0xFF, 0xDF, 0xFF})},
      {qo_uni_utf16, 0x1F600, 3, -104, ""},
      {qo_uni_utf16, 0x110000, 4, 0, ""},
      {qo_uni_utf16, 0x110000, 0, 0, ""},
      {qo_uni_utf16le, 0x41, 2, 2, h({0x41, 0x00})},
      {qo_uni_utf16le, 0x1F600, 4, 4, h({0x3D, 0xD8, 0x00, 0xDE})},
      {qo_uni_utf16le, 0xDC00, 2, 0, ""},
      {qo_uni_utf16le, 0x1F600, 2, -104, ""},
      {qo_uni_utf32, 0x41, 4, 4, h({0x00, 0x00, 0x00, 0x41})},
      {qo_uni_utf32, 0x10FFFF, 4, 4, h({0x00, 0x10, 0xFF, 0xFF})},
      {qo_uni_utf32, 0xD800, 4, 4, h({0x00, 0x00, 0xD8, 0x00})},  // its decoder takes it back
      {qo_uni_utf32, 0x110000, 4, 0, ""},
      {qo_uni_utf32, 0x41, 3, -104, ""},
  };
  for (const EncodeCase &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.wc << " room " << c.room);
    uchar buf[8];
    memset(buf, 0x5A, sizeof(buf));
    const int n = c.encode(nullptr, c.wc, buf, buf + c.room);
    EXPECT_EQ(n, c.result);
    if (n > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), n), c.out);
    }
    for (size_t i = n > 0 ? static_cast<size_t>(n) : 0; i < sizeof(buf); i++) {
      EXPECT_EQ(buf[i], 0x5A) << "byte " << i << " written";
    }
  }
}

// Every code point through our encoder and glibc's iconv from UTF-32BE: the same bytes, or both
// refuse; and our decoder reads our bytes back. Intended differences: ucs2 and utf32 encode
// the surrogate values U+D800..U+DFFF (their decoders accept them too), which iconv refuses as
// input.
TEST(WideCharsets, EveryCodePointAgainstIconv) {
  struct Set {
    const CHARSET_INFO *cs;
    const char *iconv_name;
    bool takes_surrogates;
  };
  const Set sets[] = {{kUcs2, "UCS-2BE", true},
                      {kUtf16, "UTF-16BE", false},
                      {kUtf16le, "UTF-16LE", false},
                      {kUtf32, "UTF-32BE", true}};
  for (const Set &set : sets) {
    SCOPED_TRACE(set.iconv_name);
    iconv_t cd = iconv_open(set.iconv_name, "UTF-32BE");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    const CHARSET_INFO *cs = set.cs;
    int mismatches = 0;
    for (qo_wc_t wc = 0; wc <= 0x10FFFF && mismatches < 10; wc++) {
      uchar ours[8];
      const int n = cs->cset->wc_mb(cs, wc, ours, ours + sizeof(ours));
      char in[4] = {0, static_cast<char>(wc >> 16), static_cast<char>(wc >> 8),
                    static_cast<char>(wc)};
      char out[16];
      char *inp = in, *outp = out;
      size_t inleft = 4, outleft = sizeof(out);
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool refused = iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1);
      const size_t theirs = sizeof(out) - outleft;
      // glibc drops the tag characters U+E0000..U+E007F when writing UCS-2: no bytes, no
      // error. That is a refusal to hold them, as ours is.
      const bool dropped = !refused && theirs == 0;
      const bool surrogate = wc >= 0xD800 && wc <= 0xDFFF;
      bool ok;
      if (surrogate && set.takes_surrogates) {
        ok = refused && n > 0;
      } else if (refused || dropped) {
        ok = n == 0;
      } else {
        ok = n > 0 && static_cast<size_t>(n) == theirs && memcmp(ours, out, theirs) == 0;
      }
      if (ok && n > 0) {
        qo_wc_t back = 0;
        ok = cs->cset->mb_wc(cs, &back, ours, ours + n) == n && back == wc;
      }
      if (!ok) {
        mismatches++;
        ADD_FAILURE() << std::hex << "U+" << wc << ": ours " << n << " bytes, iconv "
                      << (refused ? "refused" : "converted");
      }
    }
    iconv_close(cd);
  }
}

// ---- lengths and validity ---------------------------------------------------------------------

TEST(WideCharsets, CharacterLengths) {
  const std::string grin = h({0xD8, 0x3D, 0xDE, 0x00});
  const char *g = grin.data();
  EXPECT_EQ(qo_ismbchar_ucs2(kUcs2, g, g), 2u);
  EXPECT_EQ(qo_mbcharlen_ucs2(kUcs2, 0xD8), 2u);
  EXPECT_EQ(qo_ismbchar_utf32(kUtf32, g, g), 4u);
  EXPECT_EQ(qo_mbcharlen_utf32(kUtf32, 0), 4u);
  EXPECT_EQ(qo_ismbchar_utf16(kUtf16, g, g + 4), 4u);
  EXPECT_EQ(qo_ismbchar_utf16(kUtf16, g, g + 3), 0u);
  EXPECT_EQ(qo_ismbchar_utf16(kUtf16le, g, g + 4), 2u);  // D8 3D is U+3DD8 in utf16le
  EXPECT_EQ(qo_ismbchar_utf16(kUtf16, g + 2, g + 4), 0u);
  for (uint c = 0; c < 256; c++) {
    EXPECT_EQ(qo_mbcharlen_utf16(kUtf16, c), c >= 0xD8 && c <= 0xDB ? 4u : 2u) << c;
  }
}

TEST(WideCharsets, CountsAndPositions) {
  const std::string four = h({0x00, 0x61, 0x00, 0x62});
  const char *b = four.data();
  const char *e = b + four.size();
  struct {
    size_t n, pos;
  } ucs2_pos[] = {{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 6}, {SIZE_MAX, 6}};
  for (auto c : ucs2_pos) EXPECT_EQ(qo_charpos_ucs2(kUcs2, b, e, c.n), c.pos) << c.n;
  EXPECT_EQ(qo_numchars_ucs2(kUcs2, b, e - 1), 1u);

  const std::string eight = enc(kUtf32, {'a', 'b'});
  const char *b32 = eight.data();
  EXPECT_EQ(qo_charpos_utf32(kUtf32, b32, b32 + 8, 2), 8u);
  EXPECT_EQ(qo_charpos_utf32(kUtf32, b32, b32 + 8, 3), 12u);
  EXPECT_EQ(qo_charpos_utf32(kUtf32, b32, b32 + 8, SIZE_MAX), 12u);
  EXPECT_EQ(qo_numchars_utf32(kUtf32, b32, b32 + 7), 1u);

  for (const CHARSET_INFO *cs : {kUtf16, kUtf16le}) {
    SCOPED_TRACE(cs->name);
    const std::string s = enc(cs, {'a', 0x1F600, 'b'});  // 8 bytes
    const char *p = s.data();
    EXPECT_EQ(cs->cset->numchars(cs, p, p + 8), 3u);
    EXPECT_EQ(cs->cset->numchars(cs, p, p + 7), 2u);
    EXPECT_EQ(cs->cset->numchars(cs, p, p + 4), 1u);  // cut pair
    EXPECT_EQ(cs->cset->charpos(cs, p, p + 8, 2), 6u);
    EXPECT_EQ(cs->cset->charpos(cs, p, p + 8, 3), 8u);
    EXPECT_EQ(cs->cset->charpos(cs, p, p + 8, 4), 10u);
    EXPECT_EQ(cs->cset->charpos(cs, p, p + 4, 2), 6u);  // the cut pair is not a character
  }
  const std::string lone = h({0x00, 0x61, 0xDC, 0x00, 0x00, 0x62});
  EXPECT_EQ(qo_numchars_utf16(kUtf16, lone.data(), lone.data() + 6), 1u);
  EXPECT_EQ(qo_charpos_utf16(kUtf16, lone.data(), lone.data() + 6, 2), 8u);
}

struct WellFormedCase {
  const CHARSET_INFO *cs;
  std::string s;
  size_t nchars;
  size_t length;
  int error;
};

TEST(WideCharsets, WellFormedLength) {
  const std::string a32 = h({0, 0, 0, 0x61});
  const WellFormedCase cases[] = {
      {kUcs2, h({0x00, 0x61, 0xD8, 0x00, 0x00}), 10, 4, 0},
      {kUcs2, h({0x00, 0x61, 0xD8, 0x00, 0x00}), 1, 2, 0},
      {kUcs2, h({0x00}), 1, 0, 0},
      {kUtf16, h({0x00, 0x61, 0xD8, 0x3D, 0xDE, 0x00}), 5, 6, 0},
      {kUtf16, h({0x00, 0x61, 0xD8, 0x3D, 0xDE, 0x00}), 1, 2, 0},
      {kUtf16, h({0x00, 0x61, 0xDC, 0x00, 0x00, 0x62}), 5, 2, 1},
      {kUtf16, h({0x00, 0x61, 0xD8, 0x3D}), 5, 2, 1},
      {kUtf16, h({0x00, 0x61, 0x00}), 5, 2, 1},
      {kUtf16, h({0x00, 0x61, 0xDC, 0x00}), 1, 2, 0},  // stops before the bad one
      {kUtf16le, h({0x61, 0x00, 0x3D, 0xD8, 0x00, 0xDE}), 5, 6, 0},
      {kUtf16le, h({0x61, 0x00, 0x00, 0xDC}), 5, 2, 1},
      {kUtf32, a32 + h({0x00, 0x11, 0x00, 0x00}), 5, 4, 1},
      {kUtf32, a32 + h({0x00, 0x10, 0xFF, 0xFF}), 5, 8, 0},
      {kUtf32, a32 + h({0x00, 0x00, 0xD8, 0x00}), 5, 8, 0},  // surrogate values pass
      {kUtf32, a32 + h({0x01, 0x00, 0x00, 0x00}), 5, 4, 1},
      {kUtf32, a32 + h({0x00, 0x11, 0x00, 0x00}), 1, 4, 0},  // not looked at
      {kUtf32, a32 + h({0x00, 0x00, 0x00}), 5, 4, 1},        // cut unit
      {kUtf32, a32 + h({0x00, 0x00, 0x00}), 1, 4, 0},
  };
  for (const WellFormedCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cs->name << " " << hex(c.s) << " n=" << c.nchars);
    int error = -1;
    EXPECT_EQ(
        c.cs->cset->well_formed_len(c.cs, c.s.data(), c.s.data() + c.s.size(), c.nchars, &error),
        c.length);
    EXPECT_EQ(error, c.error);
  }
}

struct SpaceCase {
  const CHARSET_INFO *cs;
  std::string s;
  size_t lengthsp;
  size_t scan;
};

TEST(WideCharsets, TrailingAndLeadingSpaces) {
  const SpaceCase cases[] = {
      {kUcs2, h({0x00, 0x61, 0x00, 0x20, 0x00, 0x20}), 2, 0},
      {kUcs2, h({0x00, 0x20, 0x00, 0x20, 0x00, 0x61}), 6, 4},
      {kUcs2, h({0x00, 0x61, 0x20, 0x00}), 4, 0},
      {kUtf16, h({0x00, 0x20, 0x00, 0x20}), 0, 4},
      {kUtf16, h({0x00, 0x20, 0xD8, 0x3D}), 4, 2},
      {kUtf16le, h({0x61, 0x00, 0x20, 0x00, 0x20, 0x00}), 2, 0},
      {kUtf16le, h({0x20, 0x00, 0x20, 0x00, 0x61, 0x00}), 6, 4},
      {kUtf16le, h({0x00, 0x20, 0x00, 0x20}), 4, 0},
      {kUtf32, h({0, 0, 0, 0x61, 0, 0, 0, 0x20}), 4, 0},
      {kUtf32, h({0, 0, 0, 0x20, 0, 0, 0, 0x20, 0, 0}), 0, 8},  // the cut unit is ignored
      {kUtf32, h({0, 0, 0, 0x61, 0, 0, 0, 0x20, 0, 0, 0}), 4, 0},
      {kUtf32, h({0, 0, 0x20, 0x00}), 4, 0},
  };
  for (const SpaceCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cs->name << " " << hex(c.s));
    const char *b = c.s.data();
    EXPECT_EQ(c.cs->cset->lengthsp(c.cs, b, c.s.size()), c.lengthsp);
    EXPECT_EQ(c.cs->cset->scan(c.cs, b, b + c.s.size(), QO_SEQ_SPACES), c.scan);
    EXPECT_EQ(c.cs->cset->scan(c.cs, b, b + c.s.size(), QO_SEQ_INTTAIL), 0u);
  }
}

struct FillCase {
  const CHARSET_INFO *cs;
  size_t len;
  int fill;
  std::string out;
};

TEST(WideCharsets, Fill) {
  const FillCase cases[] = {
      {kUtf16, 7, ' ', h({0x00, 0x20, 0x00, 0x20, 0x00, 0x20, 0x00})},
      {kUtf16le, 7, ' ', h({0x20, 0x00, 0x20, 0x00, 0x20, 0x00, 0x00})},
      {kUtf16, 7, 0x1F600, h({0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x00, 0x00})},
      {kUtf16, 4, 0xD800, h({0, 0, 0, 0})},  // cannot be encoded: zero bytes
      {kUtf16, 1, ' ', h({0})},
      {kUcs2, 5, ' ', h({0x00, 0x20, 0x00, 0x20, 0x00})},
      {kUcs2, 4, 0x1234, h({0x12, 0x34, 0x12, 0x34})},
      {kUtf32, 8, ' ', h({0, 0, 0, 0x20, 0, 0, 0, 0x20})},
      {kUtf32, 6, ' ', h({0, 0, 0, 0x20, 0, 0})},
      {kUtf32, 4, 0x110000, h({0, 0, 0, 0})},
      {kUtf32, 0, ' ', ""},
  };
  for (const FillCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cs->name << " len " << c.len << " fill " << c.fill);
    std::string buf(c.len + 2, '\x5A');
    c.cs->cset->fill(c.cs, buf.data(), c.len, c.fill);
    EXPECT_EQ(hex(buf), hex(c.out + "\x5A\x5A"));
  }
}

// ---- case conversion --------------------------------------------------------------------------

struct CaseCase {
  const CHARSET_INFO *cs;
  bool up;
  std::string in, out;
};

TEST(WideCharsets, CaseConversion) {
  const CaseCase cases[] = {
      {kUcs2, true, h({0x00, 0x61, 0x00, 0xE0, 0x04, 0x30, 0x00}),
       h({0x00, 0x41, 0x00, 0xC0, 0x04, 0x10, 0x00})},
      {kUcs2, false, h({0x00, 0x41, 0x00, 0xC0, 0x41}), h({0x00, 0x61, 0x00, 0xE0, 0x41})},
      {kUcs2, true, h({0xD8, 0x61}), h({0xD8, 0x61})},  // a surrogate value has no page
      {kUtf16, true, h({0x00, 0x61, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x62}),
       h({0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x42})},
      // Converts up to a lone high surrogate at the end.
      {kUtf16, true, h({0x00, 0x61, 0x00, 0x62, 0xD8, 0x3D}),
       h({0x00, 0x41, 0x00, 0x42, 0xD8, 0x3D})},
      // Stops at a bad character.
      {kUtf16, true, h({0x00, 0x61, 0xDC, 0x00, 0x00, 0x62}),
       h({0x00, 0x41, 0xDC, 0x00, 0x00, 0x62})},
      {kUtf16le, true, h({0x61, 0x00, 0xE0, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x62, 0x00}),
       h({0x41, 0x00, 0xC0, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x42, 0x00})},
      {kUtf16le, false, h({0x41, 0x00, 0x10, 0x04}), h({0x61, 0x00, 0x30, 0x04})},
      {kUtf32, true, h({0, 0, 0, 0x61, 0, 0x11, 0, 0x61, 0, 0, 0, 0x62, 0, 0}),
       h({0, 0, 0, 0x41, 0, 0x11, 0, 0x61, 0, 0, 0, 0x42, 0, 0})},
      {kUtf32, false, h({0, 0, 0, 0xC0, 0, 1, 0xF6, 0}), h({0, 0, 0, 0xE0, 0, 1, 0xF6, 0})},
  };
  for (const CaseCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cs->name << (c.up ? " up " : " down ") << hex(c.in));
    std::string s = c.in;
    const auto fn = c.up ? c.cs->cset->caseup : c.cs->cset->casedn;
    EXPECT_EQ(fn(c.cs, s.data(), s.size(), s.data(), s.size()), s.size());
    EXPECT_EQ(hex(s), hex(c.out));
  }
}

// A mapping whose encoding has another length stops the utf16 conversion before it.
TEST(WideCharsets, CaseConversionKeepsLengths) {
  static QO_UNICASE_CHARACTER page00[256];
  static const QO_UNICASE_CHARACTER *pages[256];
  for (uint32 i = 0; i < 256; i++) page00[i] = {i, i, i};
  page00[uchar{'a'}].toupper = 0x10400;
  page00[uchar{'b'}].toupper = 'B';
  pages[0] = page00;
  static const QO_UNICASE_INFO growing = {0xFFFF, pages};
  CHARSET_INFO cs = qo_charset_utf16_general_ci;
  cs.caseinfo = &growing;
  std::string s = h({0x00, 0x62, 0x00, 0x61, 0x00, 0x62});
  EXPECT_EQ(qo_caseup_utf16(&cs, s.data(), s.size(), s.data(), s.size()), 6u);
  EXPECT_EQ(hex(s), hex(h({0x00, 0x42, 0x00, 0x61, 0x00, 0x62})));
}

TEST(WideCharsets, NulTerminatedCaseIsNotSupported) {
  for (const CHARSET_INFO *cs : kAll) {
    char text[] = "abc";
    EXPECT_EQ(cs->cset->caseup_str(cs, text), 0u);
    EXPECT_EQ(cs->cset->casedn_str(cs, text), 0u);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(cs->coll->strcasecmp(cs, "a", "B"), 0);
  }
}

// ---- collations -------------------------------------------------------------------------------

struct CompareCase {
  const CHARSET_INFO *cs;
  std::string a, b;
  int sp;    // sign of strnncollsp(a, b)
  int coll;  // sign of strnncoll(a, b)
};

TEST(WideCollation, Comparisons) {
  const std::string lone16 = h({0xDC, 0x00});
  const CompareCase cases[] = {
      // ucs2: weights from the case table, bin by value.
      {kUcs2, enc(kUcs2, {'a'}), enc(kUcs2, {'A'}), 0, 0},
      {kUcs2, enc(kUcs2, {0xE0}), enc(kUcs2, {'A'}), 0, 0},
      {kUcs2, enc(kUcs2, {0xDF}), enc(kUcs2, {'s'}), 0, 0},
      {kUcs2Qorim500, enc(kUcs2, {0xDF}), enc(kUcs2, {'s'}), 1, 1},
      {kUcs2Qorim500, enc(kUcs2, {'a'}), enc(kUcs2, {'A'}), 0, 0},
      {kUcs2Bin, enc(kUcs2, {'a'}), enc(kUcs2, {'A'}), 1, 1},
      // ucs2 padding: a TAB is below a space, a unit with a high byte above it.
      {kUcs2, enc(kUcs2, {'a'}), enc(kUcs2, {'a', 9}), 1, -1},
      {kUcs2, enc(kUcs2, {'a'}), enc(kUcs2, {'a', 0x100}), -1, -1},
      {kUcs2, enc(kUcs2, {'a'}), enc(kUcs2, {'a', ' ', ' '}), 0, -1},
      {kUcs2Bin, enc(kUcs2, {'a', ' '}), enc(kUcs2, {'a', ' ', 0x1F}), 1, -1},
      // ucs2 odd lengths: strnncollsp ignores the odd byte; strnncoll compares it.
      {kUcs2, enc(kUcs2, {'a'}) + h({0x00}), enc(kUcs2, {'a'}), 0, 1},
      {kUcs2, enc(kUcs2, {'a'}) + h({0x05}), enc(kUcs2, {'a', ' '}), 0, 1},
      // utf16: supplementary characters weigh U+FFFD in the general collation.
      {kUtf16, enc(kUtf16, {0x1F600}), enc(kUtf16, {0x1F601}), 0, 0},
      {kUtf16, enc(kUtf16, {0x1F600}), enc(kUtf16, {0xFFFD}), 0, 0},
      {kUtf16Bin, enc(kUtf16, {0x1F600}), enc(kUtf16, {0x1F601}), -1, -1},
      {kUtf16Bin, enc(kUtf16, {0xFFFD}), enc(kUtf16, {0x1F600}), -1, -1},  // not byte order
      {kUtf16, enc(kUtf16, {'a', 0xE0}), enc(kUtf16, {'A', 'A'}), 0, 0},
      {kUtf16Bin, enc(kUtf16, {'a'}), enc(kUtf16, {'A'}), 1, 1},
      {kUtf16le, enc(kUtf16le, {0x1F600}), enc(kUtf16le, {0x1F601}), 0, 0},
      {kUtf16leBin, enc(kUtf16le, {0xFFFD}), enc(kUtf16le, {0x1F600}), -1, -1},
      {kUtf16leBin, enc(kUtf16le, {0x100}), enc(kUtf16le, {0x41}), 1, 1},
      // utf16 ill-formed: the rests are compared as bytes.
      {kUtf16, enc(kUtf16, {'a'}) + lone16 + enc(kUtf16, {'b'}),
       enc(kUtf16, {'A'}) + lone16 + enc(kUtf16, {'c'}), -1, -1},
      {kUtf16, enc(kUtf16, {'a'}) + lone16, enc(kUtf16, {'a', 'b'}), 1, 1},
      // utf16 padding: the first character other than a space decides; one that cannot be
      // decoded ends the rest as equal.
      {kUtf16, enc(kUtf16, {'a'}), enc(kUtf16, {'a', ' ', 9}), 1, -1},
      {kUtf16, enc(kUtf16, {'a'}), enc(kUtf16, {'a', ' ', 0x1F600}), -1, -1},
      {kUtf16, enc(kUtf16, {'a'}), enc(kUtf16, {'a', ' '}) + lone16, 0, -1},
      {kUtf16Bin, enc(kUtf16, {'a', ' '}) + h({0x00}), enc(kUtf16, {'a'}), 0, 1},
      {kUtf16le, enc(kUtf16le, {'a', 9}), enc(kUtf16le, {'a'}), -1, 1},
      // utf32: values above maxchar weigh U+FFFD, even above U+10FFFF.
      {kUtf32, enc(kUtf32, {0x1F600}), enc(kUtf32, {0xFFFD}), 0, 0},
      {kUtf32, h({0, 0x11, 0, 0}), enc(kUtf32, {0xFFFD}), 0, 0},
      {kUtf32, enc(kUtf32, {'a'}), enc(kUtf32, {'A'}), 0, 0},
      {kUtf32Bin, enc(kUtf32, {'a'}), enc(kUtf32, {'A'}), 1, 1},
      {kUtf32Bin, h({0, 0x11, 0, 0}), enc(kUtf32, {0x10FFFF}), 1, 1},
      {kUtf32, enc(kUtf32, {'a', ' '}) + h({0, 0}), enc(kUtf32, {'a'}), 0, 1},
      // ... but a cut unit against a whole one is a byte comparison.
      {kUtf32, enc(kUtf32, {'a', ' '}), enc(kUtf32, {'a'}) + h({0, 0}), 1, 1},
      {kUtf32Bin, enc(kUtf32, {'a', ' '}) + h({0, 0, 1}), enc(kUtf32, {'a'}), 0, 1},
      {kUtf32Bin, enc(kUtf32, {'a'}), enc(kUtf32, {'a', 0x100}), -1, -1},
      {kUtf32Bin, enc(kUtf32, {'a'}), enc(kUtf32, {'a', 0}), 1, -1},
  };
  for (const CompareCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cs->name << ": " << hex(c.a) << " vs " << hex(c.b));
    EXPECT_EQ(sign(collsp(c.cs, c.a, c.b)), c.sp);
    EXPECT_EQ(sign(collsp(c.cs, c.b, c.a)), -c.sp);
    EXPECT_EQ(sign(coll(c.cs, c.a, c.b)), c.coll);
    EXPECT_EQ(sign(coll(c.cs, c.b, c.a)), -c.coll);
  }
}

// strnncoll's ends: the bytes left, or with t_is_prefix how much of t is unread; and ucs2's
// byte difference when a side has one byte left.
TEST(WideCollation, StrnncollEnds) {
  for (const CHARSET_INFO *cs : kAll) {
    SCOPED_TRACE(cs->name);
    const int unit = static_cast<int>(cs->mbminlen == 4 ? 4 : 2);
    const std::string ab = enc(cs, {'a', 'b'});
    const std::string abc = enc(cs, {'a', 'b', 'c'});
    EXPECT_EQ(coll(cs, abc, ab, true), 0);
    EXPECT_EQ(coll(cs, ab, abc, true), -unit);
    EXPECT_EQ(coll(cs, abc, ab, false), unit);
    EXPECT_EQ(coll(cs, ab, abc, false), -unit);
    EXPECT_EQ(coll(cs, "", "", false), 0);
  }
  EXPECT_EQ(coll(kUcs2, h({0x00, 0x61, 0x07}), h({0x00, 0x61, 0x03, 0x00})), 4);
  EXPECT_EQ(coll(kUcs2Bin, h({0x09}), h({0x00, 0x20})), 9);
  // Ill-formed utf16: memcmp of the rests, then their length difference.
  EXPECT_EQ(coll(kUtf16, h({0xDC, 0x00}), h({0xDC, 0x00, 0x00, 0x20})), -2);
}

TEST(WideCollation, Hashes) {
  // The hash steps: ucs2 and utf16 general low then high byte of the weight, utf32 the four
  // bytes from the top, the ucs2 and utf16 bin collations the bytes as stored.
  EXPECT_EQ(hash(kUcs2, enc(kUcs2, {'a', 0xE0})), hash_of_values({0x41, 0, 0x41, 0}));
  EXPECT_EQ(hash(kUcs2Bin, enc(kUcs2, {'a', 0x100})), hash_of_values({0, 0x61, 1, 0}));
  EXPECT_EQ(hash(kUtf16, enc(kUtf16, {0x430, 0x1F600})), hash_of_values({0x10, 4, 0xFD, 0xFF}));
  EXPECT_EQ(hash(kUtf16le, enc(kUtf16le, {0x430})), hash_of_values({0x10, 4}));
  EXPECT_EQ(hash(kUtf16Bin, enc(kUtf16, {0x1F600})), hash_of_values({0xD8, 0x3D, 0xDE, 0}));
  EXPECT_EQ(hash(kUtf16leBin, enc(kUtf16le, {'a'})), hash_of_values({0x61, 0}));
  EXPECT_EQ(hash(kUtf32, enc(kUtf32, {'a', 0x1F600})),
            hash_of_values({0, 0, 0, 0x41, 0, 0, 0xFF, 0xFD}));
  // The bin record hashes what it compares: "a" and "A" differ, U+1F600 and U+1F601 too.
  EXPECT_EQ(hash(kUtf32Bin, enc(kUtf32, {'a', 0x1F600})),
            hash_of_values({0, 0, 0, 0x61, 0, 1, 0xF6, 0}));
  EXPECT_NE(hash(kUtf32Bin, enc(kUtf32, {'a'})), hash(kUtf32Bin, enc(kUtf32, {'A'})));
  EXPECT_EQ(hash(kUtf32, enc(kUtf32, {'a'})), hash(kUtf32, enc(kUtf32, {'A'})));
  // Trailing spaces are not hashed.
  for (const CHARSET_INFO *cs : kAll) {
    EXPECT_EQ(hash(cs, enc(cs, {'a', ' ', ' '})), hash(cs, enc(cs, {'a'}))) << cs->name;
    EXPECT_NE(hash(cs, enc(cs, {' ', 'a'})), hash(cs, enc(cs, {'a'}))) << cs->name;
  }
}

// Pairs that compare equal under strnncollsp although their bytes differ after the equal part:
// an odd byte, a cut unit, or spaces followed by a character that cannot be decoded. Hashing
// the record's lengthsp length and every unit (or every character up to the first bad one)
// would tell them apart; each hash covers what the comparison reads, so they hash alike.
TEST(WideCollation, EqualStringsHashAlike) {
  const struct {
    const CHARSET_INFO *cs;
    std::string a, b;
  } cases[] = {
      {kUcs2, h({0x00, 0x61, 0x00, 0x20, 0x00}), h({0x00, 0x61})},
      {kUcs2Bin, h({0x00, 0x61, 0x00, 0x20, 0x00}), h({0x00, 0x61})},
      {kUcs2Bin, h({0x00, 0x61, 0x07}), h({0x00, 0x61})},
      {kUtf16, h({0x00, 0x61, 0x00, 0x20, 0xDC, 0x00}), h({0x00, 0x41})},
      {kUtf16, h({0x00, 0x61, 0x00, 0x20, 0x00}), h({0x00, 0x61})},
      {kUtf16Bin, h({0x00, 0x61, 0xDC, 0x00, 0x00, 0x62}), h({0x00, 0x61})},
      {kUtf16Bin, h({0x00, 0x61, 0x00, 0x20, 0xD8, 0x3D}), h({0x00, 0x61})},
      {kUtf16le, h({0x61, 0x00, 0x20, 0x00, 0x00, 0xDC}), h({0x61, 0x00})},
      {kUtf16leBin, h({0x61, 0x00, 0x20, 0x00, 0x20}), h({0x61, 0x00})},
      {kUtf32, h({0, 0, 0, 0x61, 0, 0, 0, 0x20, 0, 0}), h({0, 0, 0, 0x61})},
      {kUtf32Bin, h({0, 0, 0, 0x61, 0, 0, 0, 0x20, 0, 0}), h({0, 0, 0, 0x61})},
      {kUtf32Bin, h({0, 0, 0, 0x61, 0x12}), h({0, 0, 0, 0x61})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cs->name << ": " << hex(c.a) << " vs " << hex(c.b));
    ASSERT_EQ(collsp(c.cs, c.a, c.b), 0);
    EXPECT_EQ(hash(c.cs, c.a), hash(c.cs, c.b));
  }
}

TEST(WideCollation, SortKeyLengths) {
  EXPECT_EQ(kUtf32->coll->strnxfrmlen(kUtf32, 40), 20u);
  EXPECT_EQ(kUcs2->coll->strnxfrmlen(kUcs2, 40), 40u);
  EXPECT_EQ(kUtf16->coll->strnxfrmlen(kUtf16, 40), 40u);
}

// ---- records ----------------------------------------------------------------------------------

TEST(WideRecords, Fields) {
  const uint base = QO_CS_COMPILED | QO_CS_UNICODE | QO_CS_NONASCII;
  const struct {
    const CHARSET_INFO *cs;
    uint number;
    const char *name, *csname, *comment;
    uint state, mbmin, mbmax;
    const QO_UNICASE_INFO *caseinfo;
    bool ucs2_tables, sort_order;
    const QO_CHARSET_HANDLER *cset;
    const QO_COLLATION_HANDLER *coll;
  } records[] = {
      {kUcs2, 35, "ucs2_general_ci", "ucs2", "UCS-2 Unicode", QO_CS_PRIMARY | QO_CS_STRNXFRM, 2, 2,
       &qo_unicase_default, true, true, &qo_charset_ucs2_handler,
       &qo_collation_ucs2_general_ci_handler},
      {kUcs2Qorim500, 159, "ucs2_general_qorim500_ci", "ucs2", "UCS-2 Unicode", QO_CS_STRNXFRM, 2,
       2, &qo_unicase_qorim500, true, true, &qo_charset_ucs2_handler,
       &qo_collation_ucs2_general_ci_handler},
      {kUcs2Bin, 90, "ucs2_bin", "ucs2", "UCS-2 Unicode", QO_CS_BINSORT, 2, 2, &qo_unicase_default,
       true, false, &qo_charset_ucs2_handler, &qo_collation_ucs2_bin_handler},
      {kUtf16, 54, "utf16_general_ci", "utf16", "UTF-16 Unicode", QO_CS_PRIMARY | QO_CS_STRNXFRM, 2,
       4, &qo_unicase_default, false, false, &qo_charset_utf16_handler,
       &qo_collation_utf16_general_ci_handler},
      {kUtf16Bin, 55, "utf16_bin", "utf16", "UTF-16 Unicode", QO_CS_BINSORT | QO_CS_STRNXFRM, 2, 4,
       &qo_unicase_default, false, false, &qo_charset_utf16_handler,
       &qo_collation_utf16_bin_handler},
      {kUtf16le, 56, "utf16le_general_ci", "utf16le", "UTF-16LE Unicode",
       QO_CS_PRIMARY | QO_CS_STRNXFRM, 2, 4, &qo_unicase_default, false, false,
       &qo_charset_utf16le_handler, &qo_collation_utf16_general_ci_handler},
      {kUtf16leBin, 62, "utf16le_bin", "utf16le", "UTF-16LE Unicode",
       QO_CS_BINSORT | QO_CS_STRNXFRM, 2, 4, &qo_unicase_default, false, false,
       &qo_charset_utf16le_handler, &qo_collation_utf16_bin_handler},
      {kUtf32, 60, "utf32_general_ci", "utf32", "UTF-32 Unicode",
       QO_CS_PRIMARY | QO_CS_STRNXFRM | QO_CS_UNICODE_SUPPLEMENT, 4, 4, &qo_unicase_default, false,
       false, &qo_charset_utf32_handler, &qo_collation_utf32_general_ci_handler},
      {kUtf32Bin, 61, "utf32_bin", "utf32", "UTF-32 Unicode", QO_CS_BINSORT | QO_CS_STRNXFRM, 4, 4,
       &qo_unicase_default, false, false, &qo_charset_utf32_handler,
       &qo_collation_utf32_bin_handler},
  };
  for (const auto &r : records) {
    const CHARSET_INFO *cs = r.cs;
    SCOPED_TRACE(r.name);
    EXPECT_EQ(cs->number, r.number);
    EXPECT_STREQ(cs->name, r.name);
    EXPECT_STREQ(cs->csname, r.csname);
    EXPECT_STREQ(cs->comment, r.comment);
    EXPECT_EQ(cs->state & ~(QO_CS_READY | QO_CS_AVAILABLE | QO_CS_LOADED), base | r.state);
    EXPECT_EQ(cs->mbminlen, r.mbmin);
    EXPECT_EQ(cs->mbmaxlen, r.mbmax);
    EXPECT_EQ(cs->caseinfo, r.caseinfo);
    EXPECT_EQ(cs->cset, r.cset);
    EXPECT_EQ(cs->coll, r.coll);
    EXPECT_EQ(cs->ctype != nullptr, r.ucs2_tables);
    EXPECT_EQ(cs->to_lower != nullptr, r.ucs2_tables);
    EXPECT_EQ(cs->to_upper != nullptr, r.ucs2_tables);
    if (r.sort_order) {
      EXPECT_EQ(cs->sort_order, cs->to_upper);
    } else {
      EXPECT_EQ(cs->sort_order, nullptr);
    }
    EXPECT_EQ(cs->mbmaxlenlen, 1u);
    EXPECT_EQ(cs->strxfrm_multiply, 1u);
    EXPECT_EQ(cs->caseup_multiply, 1);
    EXPECT_EQ(cs->casedn_multiply, 1);
    EXPECT_EQ(cs->min_sort_char, 0u);
    EXPECT_EQ(cs->max_sort_char, 0xFFFFu);
    EXPECT_EQ(cs->pad_char, 0x20);
    EXPECT_EQ(cs->levels_for_compare, 1);
    EXPECT_EQ(cs->pad_attribute, PAD_SPACE);
    EXPECT_EQ(cs->uca, nullptr);
    EXPECT_EQ(cs->tab_to_uni, nullptr);
    EXPECT_EQ(cs->cset->init, nullptr);
    EXPECT_EQ(cs->coll->init, nullptr);
    EXPECT_EQ(cs->coll->uninit, nullptr);
  }
}

TEST(WideRecords, HandlerSlots) {
  for (const CHARSET_INFO *cs : kAll) {
    SCOPED_TRACE(cs->name);
    EXPECT_EQ(cs->cset->numcells, qo_numcells_mb);
    EXPECT_EQ(cs->cset->ctype, qo_mb_ctype_mb);
    EXPECT_EQ(cs->cset->strntol, qo_strntol_mb2_or_mb4);
    EXPECT_EQ(cs->cset->strntoull10rnd, qo_strntoull10rnd_mb2_or_mb4);
    EXPECT_EQ(cs->cset->long10_to_str, qo_l10tostr_mb2_or_mb4);
    EXPECT_EQ(cs->coll->strstr, qo_instr_mb);
    EXPECT_EQ(cs->coll->like_range, qo_like_range_generic);
    EXPECT_EQ(cs->coll->propagate, qo_propagate_simple);
    EXPECT_EQ(cs->coll->strcasecmp, qo_strcasecmp_mb2_or_mb4);
  }
  for (const CHARSET_INFO *cs : {kUtf32, kUtf32Bin}) {
    EXPECT_EQ(cs->cset->snprintf, qo_snprintf_utf32);
    EXPECT_EQ(cs->cset->strtoll10, qo_strtoll10_utf32);
    EXPECT_EQ(cs->coll->hash_sort, qo_hash_sort_utf32);
  }
  EXPECT_EQ(kUtf16le->cset->caseup, qo_caseup_utf16);
  EXPECT_EQ(kUtf16le->cset->mbcharlen, qo_mbcharlen_utf16);
  EXPECT_EQ(kUtf16->coll->strnxfrm, qo_strnxfrm_unicode);
  EXPECT_EQ(kUtf16Bin->coll->strnxfrm, qo_strnxfrm_unicode_full_bin);
  EXPECT_EQ(kUtf16Bin->coll->strnxfrmlen, qo_strnxfrmlen_unicode_full_bin);
  EXPECT_EQ(kUcs2Bin->coll->strnxfrm, qo_strnxfrm_unicode);
  EXPECT_EQ(kUcs2Bin->coll->strnxfrmlen, qo_strnxfrmlen_simple);
  EXPECT_EQ(kUtf32->coll->strnxfrmlen, qo_strnxfrmlen_utf32);
  EXPECT_EQ(kUcs2->coll->wildcmp, qo_wildcmp_ucs2_ci);
  EXPECT_EQ(kUtf32Bin->coll->wildcmp, qo_wildcmp_utf32_bin);
}

TEST(WideRecords, Ucs2ByteTables) {
  const uchar *ctype = kUcs2->ctype;
  const struct {
    int c;
    int cls;
  } classes[] = {{0x00, 040}, {0x08, 040}, {0x09, 050}, {0x0D, 050}, {0x0E, 040}, {' ', 0110},
                 {'0', 0204}, {'9', 0204}, {'A', 0201}, {'F', 0201}, {'G', 01},   {'Z', 01},
                 {'a', 0202}, {'f', 0202}, {'g', 02},   {'z', 02},   {'!', 020},  {'~', 020},
                 {0x7F, 040}, {0x80, 0},   {0xC0, 0},   {0xFF, 0}};
  for (auto c : classes) EXPECT_EQ(ctype[c.c + 1], c.cls) << c.c;
  EXPECT_EQ(ctype[0], 0);
  for (int c = 0; c < 256; c++) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    EXPECT_EQ(kUcs2->to_lower[c], upper ? c + 0x20 : c) << c;
    EXPECT_EQ(kUcs2->to_upper[c], lower ? c - 0x20 : c) << c;
  }
}

// ---- agreement over random strings ------------------------------------------------------------

// Random strings of the record's encoding over characters that stress the rules: letters in both
// cases, space and TAB, an accented letter, sharp s, two supplementary characters (U+FFFD under
// the general weights), U+FFFD, a lone surrogate unit and, sometimes, a cut unit at the end.
std::vector<std::string> random_strings(const CHARSET_INFO *cs, size_t count, uint seed) {
  const uchar lone16[2] = {0xDC, 0x00};
  std::vector<std::string> alphabet;
  for (qo_wc_t wc :
       {qo_wc_t{'a'}, qo_wc_t{'A'}, qo_wc_t{'b'}, qo_wc_t{' '}, qo_wc_t{'\t'}, qo_wc_t{0xE0},
        qo_wc_t{0xDF}, qo_wc_t{0x1F600}, qo_wc_t{0x1F601}, qo_wc_t{0xFFFD}}) {
    uchar buf[8];
    int n = cs->cset->wc_mb(cs, wc, buf, buf + sizeof(buf));
    if (n > 0) alphabet.emplace_back(reinterpret_cast<char *>(buf), n);
  }
  if (cs->mbminlen == 4) {
    alphabet.push_back(h({0, 0, 0xDC, 0}));
  } else if (cs->cset->mb_wc == qo_utf16le_uni) {
    alphabet.push_back(h({lone16[1], lone16[0]}));
  } else {
    alphabet.push_back(h({lone16[0], lone16[1]}));
  }
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 5);
  std::uniform_int_distribution<int> cut(0, 9);
  std::vector<std::string> out = {""};
  for (size_t i = 1; i < count; i++) {
    std::string s;
    for (int n = length(rng); n > 0; n--) s += alphabet[pick(rng)];
    if (cut(rng) == 0) s += static_cast<char>(rng() & 0x3F);
    out.push_back(s);
  }
  return out;
}

// In utf16 and utf16le a unit that cannot be decoded may stand inside a string. The comparisons
// then compare the rests as bytes, and a rest that stops decoding counts as spaces, so they are
// not transitive there: "" equals DC00 "A" (a rest that does not decode), DC00 "A" is below
// " " TAB (bytes DC 00 against 00 20 ... in utf16le: 00 DC against 20 00), yet "" is above
// " " TAB. Transitivity is checked over well-formed strings for those sets; every other
// property over all strings.
TEST(WideCollation, OperationsAgree) {
  for (const CHARSET_INFO *cs : kAll) {
    SCOPED_TRACE(cs->name);
    const std::vector<std::string> strings = random_strings(cs, 300, 20240612);
    const bool bad_units_inside = cs->mbminlen == 2 && cs->mbmaxlen == 4;
    if (!bad_units_inside) {
      collprop::check_collation(cs, strings, {.triple_limit = 60});
      continue;
    }
    collprop::check_collation(cs, strings, {.triple_limit = 0});
    std::vector<std::string> well_formed;
    for (const std::string &s : strings) {
      if (collprop::well_formed(cs, s)) well_formed.push_back(s);
    }
    EXPECT_GT(well_formed.size(), 60u);
    collprop::check_collation(cs, well_formed, {.triple_limit = 60});
  }
}

}  // namespace

}  // namespace charsets_wide_charsets_test

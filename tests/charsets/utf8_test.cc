// The utf8, utf8mb4 and filename character sets: decoders and encoders (against glibc's iconv
// over every code point and over all short byte sequences), lengths and positions, case
// conversion and its bounds, the filename spelling and code table, and the records.
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

namespace charsets_utf8_test {

namespace {

const uchar *U(const char *s) {
  return reinterpret_cast<const uchar *>(s);
}

int decode3(const std::string &b, qo_wc_t *wc) {
  return qo_mb_wc_utf8_thunk(&qo_charset_utf8_general_ci, wc, U(b.data()), U(b.data()) + b.size());
}
int decode4(const std::string &b, qo_wc_t *wc) {
  return qo_mb_wc_utf8mb4_thunk(&qo_charset_utf8mb4_bin, wc, U(b.data()), U(b.data()) + b.size());
}

// ---- decoding and encoding --------------------------------------------------------------------

struct DecodeCase {
  std::string bytes;
  int utf8;  // result of the utf8 decoder
  int mb4;   // result of the utf8mb4 decoder
  qo_wc_t wc;
};

TEST(Utf8Decode, EdgeCases) {
  const DecodeCase cases[] = {
      {"", -101, -101, 0},
      {std::string(1, '\0'), 1, 1, 0},
      {"\x7F", 1, 1, 0x7F},
      {"\x80", 0, 0, 0},      // continuation byte alone
      {"\xC0\x80", 0, 0, 0},  // overlong NUL
      {"\xC1\xBF", 0, 0, 0},  // overlong
      {"\xC2\x80", 2, 2, 0x80},
      {"\xC2", -102, -102, 0},
      {"\xC2\x41", 0, 0, 0},  // second byte not a continuation
      {"\xDF\xBF", 2, 2, 0x7FF},
      {"\xE0\x80\x80", 0, 0, 0},  // overlong
      {"\xE0\x9F\xBF", 0, 0, 0},  // overlong U+07FF
      {"\xE0\xA0\x80", 3, 3, 0x800},
      {"\xE2\x82", -103, -103, 0},  // cut, though valid so far
      {"\xE2\x82\xAC", 3, 3, 0x20AC},
      {"\xED\x9F\xBF", 3, 3, 0xD7FF},
      {"\xED\xA0\x80", 0, 0, 0},  // U+D800
      {"\xED\xBF\xBF", 0, 0, 0},  // U+DFFF
      {"\xEE\x80\x80", 3, 3, 0xE000},
      {"\xEF\xBF\xBF", 3, 3, 0xFFFF},
      {"\xF0\x9F\x98\x80", 0, 4, 0x1F600},
      {"\xF0\x90\x80\x80", 0, 4, 0x10000},
      {"\xF0\x8F\xBF\xBF", 0, 0, 0},  // overlong
      {"\xF4\x8F\xBF\xBF", 0, 4, 0x10FFFF},
      {"\xF4\x90\x80\x80", 0, 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0, 0},
      {"\xF7\xBF\xBF\xBF", 0, 0, 0},
      {"\xF8\x88\x80\x80", 0, 0, 0},
      {"\xF0", 0, -104, 0},  // the room test comes first
      {"\xF0\x9F\x98", 0, -104, 0},
      {"\xFF\x80\x80", 0, -104, 0},
      {"\xF0\x9F\x41\x80", 0, 0, 0},
  };
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    qo_wc_t wc = 0xDEAD;
    EXPECT_EQ(decode3(c.bytes, &wc), c.utf8);
    if (c.utf8 > 0) {
      EXPECT_EQ(wc, c.wc);
    }
    wc = 0xDEAD;
    EXPECT_EQ(decode4(c.bytes, &wc), c.mb4);
    if (c.mb4 > 0) {
      EXPECT_EQ(wc, c.wc);
    }

    // The NUL-terminated decoders agree wherever the whole character is present.
    if (c.mb4 > -101 && !c.bytes.empty()) {
      std::string z = c.bytes;  // c_str() adds the terminating NUL
      EXPECT_EQ(qo_mb_wc_utf8_no_range(&wc, U(z.c_str())), c.utf8);
      EXPECT_EQ(qo_mb_wc_utf8mb4_no_range(&wc, U(z.c_str())), c.mb4);
    }
  }
}

TEST(Utf8Decode, NoRangeStopsAtTheNul) {
  qo_wc_t wc;
  // A multi-byte lead followed by the terminator: illegal, and nothing past the NUL is read.
  for (const char *s : {"\xC3", "\xE2\x82", "\xF0\x9F\x98"}) {
    std::vector<uchar> buf(s, s + strlen(s) + 1);  // exactly the string and its NUL
    EXPECT_EQ(qo_mb_wc_utf8_no_range(&wc, buf.data()), 0);
    EXPECT_EQ(qo_mb_wc_utf8mb4_no_range(&wc, buf.data()), 0);
  }
}

struct EncodeCase {
  qo_wc_t wc;
  int room;
  int utf8;
  int mb4;
};

TEST(Utf8Encode, ResultsAndRoom) {
  const EncodeCase cases[] = {
      {'a', 0, -101, -101},   {'a', 1, 1, 1},           {0x7FF, 1, -102, -102}, {0x7FF, 2, 2, 2},
      {0x800, 2, -103, -103}, {0xFFFF, 3, 3, 3},        {0xD800, 3, 0, 0},      {0xDFFF, 4, 0, 0},
      {0x10000, 3, 0, -104},  {0x10000, 4, 0, 4},       {0x10FFFF, 4, 0, 4},    {0x110000, 4, 0, 0},
      {0x1FFFFF, 4, 0, 0},    {0xFFFFFFFFULL, 4, 0, 0},
  };
  for (const EncodeCase &c : cases) {
    SCOPED_TRACE(c.wc);
    uchar buf[8];
    EXPECT_EQ(qo_uni_utf8(&qo_charset_utf8_bin, c.wc, buf, buf + c.room), c.utf8);
    EXPECT_EQ(qo_wc_mb_utf8mb4(&qo_charset_utf8mb4_bin, c.wc, buf, buf + c.room), c.mb4);
    if (c.room >= 4) {
      EXPECT_EQ(qo_wc_mb_utf8mb4_no_range(c.wc, buf), c.mb4);
    }
  }
}

// glibc's iconv as the reference UTF-8 codec.
class Iconv {
 public:
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  enum Kind { kOk, kIllegal, kCut };
  struct Result {
    Kind kind;
    size_t used;
    qo_wc_t wc;
  };

  // UTF-8 to UTF-32BE: the first character of s.
  Result decode_first(const uchar *s, size_t n) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(reinterpret_cast<const char *>(s));
    size_t inleft = n;
    uchar out[4];
    char *o = reinterpret_cast<char *>(out);
    size_t outleft = sizeof(out);
    errno = 0;
    iconv(cd_, &in, &inleft, &o, &outleft);
    const int err = errno;
    if (outleft == 0) {
      qo_wc_t wc = (qo_wc_t{out[0]} << 24) | (out[1] << 16) | (out[2] << 8) | out[3];
      return {kOk, n - inleft, wc};
    }
    return {err == EINVAL ? kCut : kIllegal, 0, 0};
  }

  // UTF-32BE to UTF-8: the bytes of wc, or empty when iconv refuses it.
  std::string encode(qo_wc_t wc) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    uchar in4[4] = {static_cast<uchar>(wc >> 24), static_cast<uchar>(wc >> 16),
                    static_cast<uchar>(wc >> 8), static_cast<uchar>(wc)};
    char *in = reinterpret_cast<char *>(in4);
    size_t inleft = 4;
    char out[8];
    char *o = out;
    size_t outleft = sizeof(out);
    if (iconv(cd_, &in, &inleft, &o, &outleft) == static_cast<size_t>(-1)) return "";
    return std::string(out, sizeof(out) - outleft);
  }

 private:
  iconv_t cd_;
};

TEST(Utf8Encode, EveryCodePointAgreesWithIconv) {
  Iconv enc("UTF-8", "UTF-32BE");
  ASSERT_TRUE(enc.ok());
  int mismatches = 0;
  for (qo_wc_t wc = 0; wc <= 0x10FFFF; wc++) {
    const std::string ref = enc.encode(wc);
    uchar buf[4];
    const int n3 = qo_uni_utf8(&qo_charset_utf8_bin, wc, buf, buf + 4);
    const std::string ours3 = n3 > 0 ? std::string(reinterpret_cast<char *>(buf), n3) : "";
    const int n4 = qo_wc_mb_utf8mb4(&qo_charset_utf8mb4_bin, wc, buf, buf + 4);
    const std::string ours4 = n4 > 0 ? std::string(reinterpret_cast<char *>(buf), n4) : "";
    // iconv refuses exactly the surrogates; utf8 also everything above U+FFFF.
    const std::string ref3 = wc > 0xFFFF ? "" : ref;
    bool good = ours4 == ref && ours3 == ref3 && n4 >= 0 && n3 >= 0;  // room was enough
    if (good && n4 > 0) {
      qo_wc_t back = 0;
      good = decode4(ours4, &back) == n4 && back == wc;
    }
    if (good && n3 > 0) {
      qo_wc_t back = 0;
      good = decode3(ours3, &back) == n3 && back == wc;
    }
    if (!good && ++mismatches <= 10) ADD_FAILURE() << "code point " << std::hex << wc;
  }
  EXPECT_EQ(mismatches, 0);
}

// Compares both decoders with iconv on one byte sequence. Intended differences:
// - input shorter than its lead byte announces is cut input (-100 - n) for our decoders before
//   its bytes are looked at (utf8mb4 even for the leads F5..FF); iconv may call it illegal;
// - utf8 has no 4-byte form: leads F0 and above are illegal at once, whatever follows;
// - the leads F8..FD of the obsolete 5- and 6-byte forms are illegal at once; iconv reads four
//   bytes of them as the start of a longer character (cut input).
class DecoderCheck {
 public:
  DecoderCheck() : ref_("UTF-32BE", "UTF-8") {}
  bool ready() const { return ref_.ok(); }

  void check(const uchar *s, size_t n) {
    const Iconv::Result ref = ref_.decode_first(s, n);
    qo_wc_t wc3 = 0, wc4 = 0;
    const int r3 = qo_mb_wc_utf8_thunk(nullptr, &wc3, s, s + n);
    const int r4 = qo_mb_wc_utf8mb4_thunk(nullptr, &wc4, s, s + n);
    bool good4 = agrees(r4, wc4, ref, s, n);
    bool good3;
    if (s[0] >= 0xF0) {
      good3 = r3 == 0;
    } else {
      good3 = agrees(r3, wc3, ref, s, n);
    }
    if (!(good3 && good4)) {
      if (++mismatches <= 10) {
        std::string hex;
        for (size_t i = 0; i < n; i++) hex += " " + std::to_string(s[i]);
        ADD_FAILURE() << "bytes" << hex << ": utf8 " << r3 << " utf8mb4 " << r4 << " iconv kind "
                      << ref.kind << " used " << ref.used;
      }
    }
  }

  int mismatches = 0;

 private:
  static bool agrees(int ours, qo_wc_t wc, const Iconv::Result &ref, const uchar *s, size_t n) {
    if (ours > 0)
      return ref.kind == Iconv::kOk && ref.used == static_cast<size_t>(ours) && ref.wc == wc;
    if (ours == 0) return ref.kind == Iconv::kIllegal || (s[0] >= 0xF8 && ref.kind == Iconv::kCut);
    const size_t needed = static_cast<size_t>(-100 - ours);
    return needed > n && ref.kind != Iconv::kOk;
  }

  Iconv ref_;
};

TEST(Utf8Decode, AgreesWithIconvOnAllShortSequences) {
  DecoderCheck check;
  ASSERT_TRUE(check.ready());
  for (int b0 = 0; b0 < 256; b0++) {
    uchar one[1] = {static_cast<uchar>(b0)};
    check.check(one, 1);
    for (int b1 = 0; b1 < 256; b1++) {
      uchar two[2] = {static_cast<uchar>(b0), static_cast<uchar>(b1)};
      check.check(two, 2);
    }
  }
  EXPECT_EQ(check.mismatches, 0);
}

TEST(Utf8Decode, AgreesWithIconvOnSampledLongSequences) {
  DecoderCheck check;
  ASSERT_TRUE(check.ready());
  std::mt19937 gen(20240601);
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<int> cont(0x80, 0xBF);
  std::uniform_int_distribution<int> lead3(0xE0, 0xEF);
  std::uniform_int_distribution<int> lead4(0xF0, 0xF7);
  // Mostly well-shaped sequences (the interesting ranges) with random damage.
  auto byte = [&](std::uniform_int_distribution<int> &likely) {
    return static_cast<uchar>(gen() % 4 != 0 ? likely(gen) : any(gen));
  };
  for (int i = 0; i < 400000; i++) {
    uchar three[3] = {byte(lead3), byte(cont), byte(cont)};
    check.check(three, 3);
    uchar four[4] = {byte(lead4), byte(cont), byte(cont), byte(cont)};
    check.check(four, 4);
  }
  // Every 3-byte sequence with an E0, ED or EF lead (the overlong and surrogate edges).
  for (int b0 : {0xE0, 0xED, 0xEF}) {
    for (int b1 = 0; b1 < 256; b1++) {
      for (int b2 = 0; b2 < 256; b2++) {
        uchar three[3] = {static_cast<uchar>(b0), static_cast<uchar>(b1), static_cast<uchar>(b2)};
        check.check(three, 3);
      }
    }
  }
  EXPECT_EQ(check.mismatches, 0);
}

// ---- lengths and positions --------------------------------------------------------------------

TEST(Utf8Length, MbcharlenByFirstByte) {
  for (uint c = 0; c < 256; c++) {
    uint expect3 = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 0;
    uint expect4 = c >= 0xF0 && c < 0xF8 ? 4 : expect3;
    EXPECT_EQ(qo_mbcharlen_utf8(nullptr, c), expect3) << c;
    EXPECT_EQ(qo_mbcharlen_utf8mb4(nullptr, c), expect4) << c;
  }
}

TEST(Utf8Length, Ismbchar) {
  struct Case {
    std::string bytes;
    uint utf8;
    uint mb4;
  } cases[] = {
      {"", 0, 0},
      {"a", 0, 0},
      {"\xC3\xA9z", 2, 2},
      {"\xC3", 0, 0},      // cut
      {"\xC3\x41", 0, 0},  // invalid
      {"\xE2\x82\xAC", 3, 3},
      {"\xED\xA0\x80", 0, 0},  // surrogate
      {"\xF0\x9F\x98\x80", 0, 4},
      {"\xF0\x9F\x98", 0, 0},
  };
  for (const Case &c : cases) {
    const char *b = c.bytes.data();
    EXPECT_EQ(qo_ismbchar_utf8(nullptr, b, b + c.bytes.size()), c.utf8) << c.bytes;
    EXPECT_EQ(qo_ismbchar_utf8mb4(nullptr, b, b + c.bytes.size()), c.mb4) << c.bytes;
  }
}

TEST(Utf8Length, WellFormedLen) {
  struct Case {
    std::string bytes;
    size_t nchars;
    size_t utf8;
    int utf8_error;
    size_t mb4;
    int mb4_error;
  } cases[] = {
      {"ab\xE2", 10, 2, 1, 2, 1},  // a cut character at the end
      {"ab\xE2", 1, 1, 0, 1, 0},
      {"ab\xE2", 0, 0, 0, 0, 0},
      {"", 5, 0, 0, 0, 0},
      {"a\xC3\xA9\xE2\x82\xAC", 3, 6, 0, 6, 0},
      {"a\xC3\xA9\xE2\x82\xAC", 2, 3, 0, 3, 0},
      {"a\xF0\x9F\x98\x80z", 10, 1, 1, 6, 0},
      {"a\xF0\x9F\x98\x80z", 2, 1, 1, 5, 0},
      {"ok\xED\xA0\x80z", 10, 2, 1, 2, 1},
      {"\x80", 3, 0, 1, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + " nchars " + std::to_string(c.nchars));
    const char *b = c.bytes.data();
    const char *e = b + c.bytes.size();
    int error = 7;
    EXPECT_EQ(qo_well_formed_len_utf8(nullptr, b, e, c.nchars, &error), c.utf8);
    EXPECT_EQ(error, c.utf8_error);
    error = 7;
    EXPECT_EQ(qo_well_formed_len_utf8mb4(nullptr, b, e, c.nchars, &error), c.mb4);
    EXPECT_EQ(error, c.mb4_error);
  }
}

TEST(Utf8Length, CharposMb4) {
  struct Case {
    std::string bytes;
    size_t n;
    size_t expect;
  } cases[] = {
      {"abc", 5, 5},  // (end - pos) + 2
      {"abc", 3, 3},
      {"abc", 0, 0},
      {"", 1, 2},
      {std::string(20, 'x'), 12, 12},
      {std::string(20, 'x'), 20, 20},
      {std::string(20, 'x'), 21, 22},
      {"\xF0\x9F\x98\x80\xC3\xA9z", 2, 6},
      {"\x80\x80z", 2, 2},  // an invalid byte is one character
      {"a\xF0\x9F", 2, 2},  // so is a cut lead
      {"a\xF0\x9F", 3, 3},
  };
  for (const Case &c : cases) {
    const char *b = c.bytes.data();
    EXPECT_EQ(qo_charpos_mb4(nullptr, b, b + c.bytes.size(), c.n), c.expect)
        << testing::PrintToString(c.bytes) << " n " << c.n;
  }
}

// The eight-byte ASCII skip: text of ASCII with one multi-byte character placed anywhere, at every
// alignment, asked for every character count. The expected offsets come from the pieces.
TEST(Utf8Length, CharposMb4AsciiSkipAtEveryAlignment) {
  const std::string wide = "\xF0\x9F\x98\x80";
  alignas(8) char buf[64 + 8];
  for (size_t align = 0; align < 8; align++) {
    for (size_t len = 0; len <= 24; len++) {
      for (size_t at = 0; at <= len; at++) {  // at == len: no multi-byte character
        std::vector<size_t> offsets{0};       // byte offset of character i
        std::string text;
        for (size_t i = 0; i < len; i++) {
          text += i == at ? wide : std::string(1, static_cast<char>('a' + i % 26));
          offsets.push_back(text.size());
        }
        memcpy(buf + align, text.data(), text.size());
        const char *b = buf + align;
        for (size_t n = 0; n <= len + 2; n++) {
          const size_t expect = n <= len ? offsets[n] : text.size() + 2;
          ASSERT_EQ(qo_charpos_mb4(nullptr, b, b + text.size(), n), expect)
              << "align " << align << " len " << len << " wide at " << at << " n " << n;
        }
      }
    }
  }
}

// ---- case conversion --------------------------------------------------------------------------

std::string caseup(size_t (*fn)(const CHARSET_INFO *, char *, size_t, char *, size_t),
                   const CHARSET_INFO *cs, std::string src, size_t dstlen) {
  // The destination is exactly dstlen bytes, so ASan sees any write past it.
  std::vector<char> dst(dstlen);
  size_t n = fn(cs, src.data(), src.size(), dst.data(), dstlen);
  EXPECT_LE(n, dstlen);
  return std::string(dst.data(), std::min(n, dstlen));
}

std::string in_place(size_t (*fn)(const CHARSET_INFO *, char *), const CHARSET_INFO *cs,
                     const std::string &s, size_t *len = nullptr) {
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back('\0');  // exactly the string and its NUL
  size_t n = fn(cs, buf.data());
  if (len != nullptr) *len = n;
  EXPECT_EQ(buf[n], '\0');
  return std::string(buf.data(), n);
}

TEST(Utf8Case, IntoABuffer) {
  const CHARSET_INFO *cs3 = &qo_charset_utf8_general_ci;
  const CHARSET_INFO *cs4 = &qo_charset_utf8mb4_general_ci;
  EXPECT_EQ(caseup(qo_caseup_utf8, cs3, "", 8), "");
  EXPECT_EQ(caseup(qo_caseup_utf8, cs3, "abc \xC3\xA9\xD0\xB6", 16), "ABC \xC3\x89\xD0\x96");
  EXPECT_EQ(caseup(qo_casedn_utf8, cs3, "ABC \xC3\x89\xD0\x96", 16), "abc \xC3\xA9\xD0\xB6");
  EXPECT_EQ(caseup(qo_caseup_utf8mb4, cs4, "\xC3\xBF", 8), "\xC5\xB8");  // y diaeresis
  // An invalid byte ends the conversion.
  EXPECT_EQ(caseup(qo_caseup_utf8, cs3,
                   "ab\xFF"
                   "cd",
                   16),
            "AB");
  EXPECT_EQ(caseup(qo_caseup_utf8mb4, cs4,
                   "ab\xFF"
                   "cd",
                   16),
            "AB");
  // Above the table's maxchar: unchanged in utf8mb4; not even a character in utf8.
  EXPECT_EQ(caseup(qo_caseup_utf8mb4, cs4,
                   "a\xF0\x9F\x98\x80"
                   "b",
                   16),
            "A\xF0\x9F\x98\x80"
            "B");
  EXPECT_EQ(caseup(qo_casedn_utf8mb4, cs4,
                   "A\xF0\x9F\x98\x80"
                   "B",
                   16),
            "a\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(caseup(qo_caseup_utf8, cs3,
                   "a\xF0\x9F\x98\x80"
                   "b",
                   16),
            "A");
  // A cut character at the end ends it too.
  EXPECT_EQ(caseup(qo_caseup_utf8, cs3, "a\xC3", 8), "A");
}

TEST(Utf8Case, BufferConversionStopsAtItsEnd) {
  const CHARSET_INFO *cs = &qo_charset_utf8mb4_general_ci;
  const std::string src = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 2 + 3 + 4 bytes
  const std::string full = "A\xC3\x89\xE2\x82\xAC\xF0\x9F\x98\x80";
  const size_t whole[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10};  // longest whole prefix per room
  for (size_t room = 0; room <= 10; room++) {
    EXPECT_EQ(caseup(qo_caseup_utf8mb4, cs, src, room), full.substr(0, whole[room]))
        << "room " << room;
  }
}

TEST(Utf8Case, InPlace) {
  const CHARSET_INFO *cs3 = &qo_charset_utf8_general_ci;
  const CHARSET_INFO *cs4 = &qo_charset_utf8mb4_general_ci;
  EXPECT_EQ(in_place(qo_caseup_str_utf8, cs3, "hello w\xC3\xB6rld"), "HELLO W\xC3\x96RLD");
  EXPECT_EQ(in_place(qo_casedn_str_utf8, cs3,
                     "\xC3\x80"
                     "B\xC3\x87"),
            "\xC3\xA0"
            "b\xC3\xA7");
  // Shortening mappings (U+0130 and KELVIN SIGN to one byte): the write cursor trails behind.
  size_t len = 0;
  EXPECT_EQ(in_place(qo_casedn_str_utf8, cs3, "\xC4\xB0X\xE2\x84\xAAZ", &len), "ixkz");
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(in_place(qo_caseup_str_utf8mb4, cs4,
                     "\xC4\xB1\xC5\xBF"
                     "a"),
            "ISA");
  EXPECT_EQ(in_place(qo_caseup_str_utf8mb4, cs4, "x\xF0\x9F\x98\x80y"), "X\xF0\x9F\x98\x80Y");
  // The first invalid sequence ends the string.
  EXPECT_EQ(in_place(qo_caseup_str_utf8, cs3,
                     "ab\xF0\x9F\x98\x80"
                     "cd"),
            "AB");
  EXPECT_EQ(in_place(qo_caseup_str_utf8mb4, cs4,
                     "ab\xC3"
                     "cd"),
            "AB");
  EXPECT_EQ(in_place(qo_caseup_str_utf8, cs3, ""), "");
}

// A case table of the test's own whose 'a' upper-cases to U+2C65 (3 bytes) and whose 'b'
// lower-cases to U+10400 (above utf8's range).
struct GrowingCase {
  QO_UNICASE_CHARACTER page0[256];
  const QO_UNICASE_CHARACTER *pages[256];
  QO_UNICASE_INFO info;
  CHARSET_INFO cs3;
  CHARSET_INFO cs4;
  GrowingCase() : page0(), pages(), info() {
    for (uint32 i = 0; i < 256; i++) page0[i] = {i, i, i};
    page0[uchar{'a'}].toupper = 0x2C65;
    page0[uchar{'b'}].tolower = 0x10400;
    pages[0] = page0;
    info = {0xFFFF, pages};
    cs3 = qo_charset_utf8_general_ci;
    cs3.caseinfo = &info;
    cs4 = qo_charset_utf8mb4_general_ci;
    cs4.caseinfo = &info;
  }
};

TEST(Utf8Case, GrowingMappingStopsInPlaceConversion) {
  GrowingCase t;
  size_t len = 9;
  EXPECT_EQ(in_place(qo_caseup_str_utf8, &t.cs3, "xyaz", &len), "xy");
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(in_place(qo_caseup_str_utf8mb4, &t.cs4, "aaaa", &len), "");
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(in_place(qo_casedn_str_utf8, &t.cs3, "XbY"), "X");
  EXPECT_EQ(in_place(qo_casedn_str_utf8mb4, &t.cs4, "XbY"), "X");

  // Into a separate buffer the longer form fits when there is room, and is left out when not.
  EXPECT_EQ(caseup(qo_caseup_utf8, &t.cs3, "za", 4), "z\xE2\xB1\xA5");
  EXPECT_EQ(caseup(qo_caseup_utf8, &t.cs3, "za", 3), "z");
  EXPECT_EQ(caseup(qo_casedn_utf8mb4, &t.cs4, "ab", 8), "a\xF0\x90\x90\x80");
  EXPECT_EQ(caseup(qo_casedn_utf8, &t.cs3, "ab", 8), "a");

  // Called in place through the buffer slot (source and destination the same bytes), a growing
  // character never overwrites what is still to be read.
  char text[] = "qaz";
  EXPECT_EQ(qo_caseup_utf8(&t.cs3, text, 3, text, 3), 1u);
  EXPECT_EQ(std::string(text, 3), "qaz");
}

// ---- filename ---------------------------------------------------------------------------------

int fn_decode(const std::string &b, qo_wc_t *wc) {
  return qo_mb_wc_filename(&qo_charset_filename, wc, U(b.data()), U(b.data()) + b.size());
}

std::string fn_encode(qo_wc_t wc, int room, int *result) {
  uchar buf[8];
  *result = qo_wc_mb_filename(&qo_charset_filename, wc, buf, buf + room);
  return *result > 0 ? std::string(reinterpret_cast<char *>(buf), *result) : "";
}

TEST(Filename, Decoding) {
  const DecodeCase cases[] = {
      // DecodeCase.utf8 holds the result here; mb4 is unused.
      {"", -101, 0, 0},
      {"a", 1, 0, 'a'},
      {"_", 1, 0, '_'},
      {std::string(1, '\0'), 1, 0, 0},
      {".", 0, 0, 0},
      {"\xC3\xA9", 0, 0, 0},
      {"@", -103, 0, 0},
      {"@0", -103, 0, 0},
      {"@@@", 3, 0, 0},
      {"@0G", 3, 0, 0xC0},
      {"@0p", 3, 0, 0xE9},
      {"@G0", 3, 0, 0x410},
      {"@g0", 3, 0, 0x430},
      {"@G9", 3, 0, 0x2160},
      {"@zy", 3, 0, 0x1FF4},
      {"@A@", 3, 0, 0xFF21},
      {"@z@", 3, 0, 0xFF5A},
      {"@@A", 3, 0, 0x24B6},
      {"@@z", 3, 0, 0x24E9},
      {"@002e", 5, 0, '.'},
      {"@ffff", 5, 0, 0xFFFF},
      {"@002E", 0, 0, 0},  // upper-case hex
      {"@002", -105, 0, 0},
      {"@0\x80"
       "00",
       0, 0, 0},
      {std::string("@\0"
                   "00",
                   3),
       0, 0, 0},
      {"@~~~~", 0, 0, 0},  // code above the table, not hex either
  };
  for (const DecodeCase &c : cases) {
    qo_wc_t wc = 0xDEAD;
    EXPECT_EQ(fn_decode(c.bytes, &wc), c.utf8) << testing::PrintToString(c.bytes);
    if (c.utf8 > 0) {
      EXPECT_EQ(wc, c.wc) << testing::PrintToString(c.bytes);
    }
  }
}

TEST(Filename, Encoding) {
  struct Case {
    qo_wc_t wc;
    int room;
    int result;
    std::string bytes;
  } cases[] = {
      {'a', 0, -101, ""},    {'a', 1, 1, "a"},        {0, 1, 1, std::string(1, '\0')},
      {'.', 2, -103, ""},    {'.', 4, -105, ""},      {'.', 5, 5, "@002e"},
      {0xE9, 3, 3, "@0p"},   {0xC0, 3, 3, "@0G"},     {0x410, 3, 3, "@G0"},
      {0x1FF4, 3, -105, ""}, {0x1FF4, 5, 5, "@1ff4"}, {0xFF21, 3, 3, "@A@"},
      {0x24E9, 3, 3, "@@z"}, {0xD7, 5, 5, "@00d7"},   {0xFFFF, 5, 5, "@ffff"},
      {0x10000, 5, 0, ""},   {0x1F600, 5, 0, ""},
  };
  for (const Case &c : cases) {
    int result;
    EXPECT_EQ(fn_encode(c.wc, c.room, &result), c.bytes) << std::hex << c.wc << " room " << c.room;
    EXPECT_EQ(result, c.result) << std::hex << c.wc << " room " << c.room;
  }
}

// Every code of the table reads back as the same code through the inverse tables (but @zy), and
// the number of used codes is the layout's.
TEST(Filename, EveryCodeRoundTrips) {
  int used = 0;
  for (int b1 = 0x30; b1 <= 0x7F; b1++) {
    for (int b2 = 0x30; b2 <= 0x7F; b2++) {
      const std::string code = {'@', static_cast<char>(b1), static_cast<char>(b2)};
      qo_wc_t wc = 0;
      if (fn_decode(code, &wc) != 3 || wc == 0) continue;
      used++;
      ASSERT_LE((b1 - 0x30) * 80 + (b2 - 0x30), 5993);
      int result;
      const std::string back = fn_encode(wc, 5, &result);
      if (code == "@zy") {
        EXPECT_EQ(back, "@1ff4");
      } else {
        EXPECT_EQ(back, code) << std::hex << wc;
      }
    }
  }
  EXPECT_EQ(used, 1507);
}

// Whatever the encoder writes for a BMP code point, the decoder reads back as that code point,
// taking all the bytes; no code shadows a hexadecimal spelling.
TEST(Filename, EveryBmpCodePointRoundTrips) {
  int failures = 0;
  for (qo_wc_t wc = 0; wc <= 0xFFFF; wc++) {
    int n;
    const std::string bytes = fn_encode(wc, 5, &n);
    qo_wc_t back = 0xDEAD;
    if ((n <= 0 || fn_decode(bytes, &back) != n || back != wc) && ++failures <= 10) {
      ADD_FAILURE() << std::hex << wc;
    }
  }
  EXPECT_EQ(failures, 0);
}

// The layout puts a capital at row X and its small letter at row x of the same column (rows
// "0"-"9": columns G-Z and g-z). Checked against the default case table.
TEST(Filename, CasePartnersShareTheirPlace) {
  const QO_UNICASE_INFO *uni = &qo_unicase_default;
  ASSERT_NE(uni->page[0x04], nullptr) << "the default case table has no Cyrillic page";
  auto lower_of = [&](qo_wc_t wc) -> qo_wc_t {
    const QO_UNICASE_CHARACTER *p = wc <= 0xFFFF ? uni->page[wc >> 8] : nullptr;
    return p != nullptr ? p[wc & 0xFF].tolower : wc;
  };
  auto upper_of = [&](qo_wc_t wc) -> qo_wc_t {
    const QO_UNICASE_CHARACTER *p = wc <= 0xFFFF ? uni->page[wc >> 8] : nullptr;
    return p != nullptr ? p[wc & 0xFF].toupper : wc;
  };
  int pairs = 0;
  auto check = [&](const std::string &up, const std::string &lo) {
    qo_wc_t u = 0, l = 0;
    const bool has_u = fn_decode(up, &u) == 3 && u != 0;
    const bool has_l = fn_decode(lo, &l) == 3 && l != 0;
    if (has_u && has_l) {
      pairs++;
      EXPECT_EQ(lower_of(u), l) << up << " " << lo;
      EXPECT_EQ(upper_of(l), u) << up << " " << lo;
    } else if (has_u) {
      // Alone: its small letter, if any, is not its partner in return.
      const qo_wc_t pl = lower_of(u);
      EXPECT_TRUE(pl == u || upper_of(pl) != u) << up;
    } else if (has_l) {
      const qo_wc_t pu = upper_of(l);
      EXPECT_TRUE(pu == l || lower_of(pu) != l) << lo;
    }
  };
  for (char row = 'G'; row <= 'Z'; row++) {
    for (int col = 0x30; col <= 0x7A; col++) {
      check({'@', row, static_cast<char>(col)},
            {'@', static_cast<char>(row + 0x20), static_cast<char>(col)});
    }
  }
  for (char row = '0'; row <= '9'; row++) {
    for (char col = 'G'; col <= 'Z'; col++) {
      check({'@', row, col}, {'@', row, static_cast<char>(col + 0x20)});
    }
  }
  for (char c = 'A'; c <= 'Z'; c++) {
    check({'@', '@', c}, {'@', '@', static_cast<char>(c + 0x20)});
  }
  EXPECT_GT(pairs, 600);
}

TEST(Filename, ThroughTheRecord) {
  const CHARSET_INFO *cs = &qo_charset_filename;
  const std::string name = "t@0G@002e1";
  int error = 9;
  EXPECT_EQ(cs->cset->well_formed_len(cs, name.data(), name.data() + name.size(), 10, &error),
            name.size());
  EXPECT_EQ(error, 0);
  EXPECT_EQ(cs->cset->well_formed_len(cs, name.data(), name.data() + name.size(), 2, &error), 4u);
  const std::string bad = "a.b";
  EXPECT_EQ(cs->cset->well_formed_len(cs, bad.data(), bad.data() + bad.size(), 10, &error), 1u);
  EXPECT_EQ(error, 1);
}

// ---- records ----------------------------------------------------------------------------------

TEST(Utf8Records, Fields) {
  struct Expect {
    const CHARSET_INFO *cs;
    uint number;
    const char *name;
    const char *csname;
    uint flags;
    uint mbmaxlen;
    const QO_UNICASE_INFO *caseinfo;
    bool sorted;  // sort_order is to_upper_utf8
    const QO_CHARSET_HANDLER *cset;
    const QO_COLLATION_HANDLER *coll;
  };
  const uint ci = QO_CS_STRNXFRM | QO_CS_UNICODE;
  const Expect records[] = {
      {&qo_charset_utf8_general_ci, 33, "utf8_general_ci", "utf8", ci | QO_CS_PRIMARY, 3,
       &qo_unicase_default, true, &qo_charset_utf8_handler, &qo_collation_utf8_general_ci_handler},
      {&qo_charset_utf8_tolower_ci, 76, "utf8_tolower_ci", "utf8", ci | QO_CS_LOWER_SORT, 3,
       &qo_unicase_default, true, &qo_charset_utf8_handler, &qo_collation_utf8_general_ci_handler},
      {&qo_charset_utf8_general_qorim500_ci, 223, "utf8_general_qorim500_ci", "utf8", ci, 3,
       &qo_unicase_qorim500, true, &qo_charset_utf8_handler, &qo_collation_utf8_general_ci_handler},
      {&qo_charset_utf8_bin, 83, "utf8_bin", "utf8", ci | QO_CS_BINSORT, 3, &qo_unicase_default,
       false, &qo_charset_utf8_handler, &qo_collation_utf8_bin_handler},
      {&qo_charset_filename, 17, "filename", "filename",
       ci | QO_CS_PRIMARY | QO_CS_HIDDEN | QO_CS_NONASCII, 5, &qo_unicase_default, true,
       &qo_charset_filename_handler, &qo_collation_filename_handler},
      {&qo_charset_utf8mb4_general_ci, 45, "utf8mb4_general_ci", "utf8mb4",
       ci | QO_CS_UNICODE_SUPPLEMENT, 4, &qo_unicase_default, true, &qo_charset_utf8mb4_handler,
       &qo_collation_utf8mb4_general_ci_handler},
      {&qo_charset_utf8mb4_bin, 46, "utf8mb4_bin", "utf8mb4",
       ci | QO_CS_BINSORT | QO_CS_UNICODE_SUPPLEMENT, 4, &qo_unicase_default, false,
       &qo_charset_utf8mb4_handler, &qo_collation_utf8mb4_bin_handler},
  };
  for (const Expect &e : records) {
    const CHARSET_INFO *cs = e.cs;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(cs->number, e.number);
    EXPECT_STREQ(cs->name, e.name);
    EXPECT_STREQ(cs->csname, e.csname);
    EXPECT_STREQ(cs->comment, e.number == 17 ? "" : "UTF-8 Unicode");
    // The registry may have added READY / AVAILABLE by now.
    EXPECT_EQ(qo_cs_state(cs) & ~(QO_CS_READY | QO_CS_AVAILABLE), QO_CS_COMPILED | e.flags);
    EXPECT_EQ(cs->mbminlen, 1u);
    EXPECT_EQ(cs->mbmaxlen, e.mbmaxlen);
    EXPECT_EQ(cs->mbmaxlenlen, 1u);
    EXPECT_EQ(cs->caseinfo, e.caseinfo);
    EXPECT_EQ(cs->sort_order, e.sorted ? to_upper_utf8 : nullptr);
    EXPECT_EQ(cs->ctype, ctype_utf8);
    EXPECT_EQ(cs->to_lower, to_lower_utf8);
    EXPECT_EQ(cs->to_upper, to_upper_utf8);
    EXPECT_EQ(cs->cset, e.cset);
    EXPECT_EQ(cs->coll, e.coll);
    EXPECT_EQ(cs->strxfrm_multiply, 1u);
    EXPECT_EQ(cs->caseup_multiply, 1);
    EXPECT_EQ(cs->casedn_multiply, 1);
    EXPECT_EQ(cs->min_sort_char, 0u);
    EXPECT_EQ(cs->max_sort_char, 0xFFFFu);
    EXPECT_EQ(cs->pad_char, 0x20);
    EXPECT_EQ(cs->levels_for_compare, 1);
    EXPECT_EQ(cs->pad_attribute, PAD_SPACE);
    EXPECT_EQ(cs->tab_to_uni, nullptr);
    EXPECT_EQ(cs->uca, nullptr);
  }
  EXPECT_EQ(qo_charset_utf8_handler.init, nullptr);
  EXPECT_EQ(qo_charset_utf8mb4_handler.init, nullptr);
  EXPECT_EQ(qo_charset_filename_handler.init, nullptr);
}

TEST(Utf8Records, SingleByteTables) {
  // utf8mb4's tables are utf8's, not copies.
  EXPECT_EQ(&ctype_utf8mb4[0], &ctype_utf8[0]);
  EXPECT_EQ(&to_lower_utf8mb4[0], &to_lower_utf8[0]);
  EXPECT_EQ(&to_upper_utf8mb4[0], &to_upper_utf8[0]);
  EXPECT_EQ(ctype_utf8[0], 0);
  for (int c = 0; c < 256; c++) {
    int expect;
    if (c == ' ') {
      expect = 0110;
    } else if (c >= '\t' && c <= '\r') {
      expect = 050;
    } else if (c < 0x20 || c == 0x7F) {
      expect = 040;
    } else if (c >= '0' && c <= '9') {
      expect = 0204;
    } else if (c >= 'A' && c <= 'F') {
      expect = 0201;
    } else if (c >= 'G' && c <= 'Z') {
      expect = 01;
    } else if (c >= 'a' && c <= 'f') {
      expect = 0202;
    } else if (c >= 'g' && c <= 'z') {
      expect = 02;
    } else if (c < 0x80) {
      expect = 020;
    } else {
      expect = c == 0xFF ? 0 : 03;
    }
    EXPECT_EQ(ctype_utf8[c + 1], expect) << c;
    const bool upper = c >= 'A' && c <= 'Z';
    const bool lower = c >= 'a' && c <= 'z';
    EXPECT_EQ(to_lower_utf8[c], upper ? c + 0x20 : c) << c;
    EXPECT_EQ(to_upper_utf8[c], lower ? c - 0x20 : c) << c;
  }
}

// The slots that differ between the three handler tables, seen through the records.
TEST(Utf8Records, HandlersDecodeTheirOwnSet) {
  const std::string s =
      "a\xF0\x9F\x98\x80"
      "b";
  const char *b = s.data();
  const char *e = b + s.size();
  const CHARSET_INFO *cs3 = &qo_charset_utf8_general_ci;
  const CHARSET_INFO *cs4 = &qo_charset_utf8mb4_general_ci;
  EXPECT_EQ(cs4->cset->charpos(cs4, b, e, 2), 5u);
  EXPECT_EQ(cs4->cset->numchars(cs4, b, e), 3u);
  EXPECT_EQ(cs3->cset->numchars(cs3, b, e), 6u);  // four bytes that start no utf8 character
  int error = 0;
  EXPECT_EQ(cs3->cset->well_formed_len(cs3, b, e, 10, &error), 1u);
  EXPECT_EQ(error, 1);
  uchar buf[4];
  EXPECT_EQ(cs3->cset->wc_mb(cs3, 0x1F600, buf, buf + 4), 0);
  EXPECT_EQ(cs4->cset->wc_mb(cs4, 0x1F600, buf, buf + 4), 4);
}

}  // namespace

}  // namespace charsets_utf8_test

#include "types/date_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/packed_date_values.h"
#include "types/date_arith.h"

namespace types_date_format_test {

namespace {

const CHARSET_INFO *cs(uint id) {
  const CHARSET_INFO *found = get_charset(id, 0);
  EXPECT_NE(found, nullptr) << id;
  return found;
}
const CHARSET_INFO *latin1() {
  return cs(8);
}
const CHARSET_INFO *utf8() {
  return cs(33);
}
const CHARSET_INFO *ucs2() {
  return cs(35);
}

using vxltest::Date;
using vxltest::Datetime;
using vxltest::Time;

const ub8 kCurTs = static_cast<ub8>(Datetime(2020, 3, 15, 10));

sb8 Parse(const std::string &value, const std::string &format, vxlotp_date_type type) {
  return vxlotp_str_to_datetime(latin1(), value.data(), value.size(), latin1(), format.data(),
                                format.size(), type);
}

TEST(DateParse, StrToDateTable) {
  struct Case {
    const char *value;
    const char *format;
    vxlotp_date_type type;
    sb8 want;
  } cases[] = {
      {"9th of May 2020", "%D of %M %Y", VXLOTP_DATE, Date(2020, 5, 9)},
      {"9th of May 2020", "%D of %b %Y", VXLOTP_DATE, Date(2020, 5, 9)},
      {"1st of sept 2020", "%D of %M %Y", VXLOTP_DATE, Date(2020, 9, 1)},  // unique prefix
      {"1 Ju 2020", "%d %M %Y", VXLOTP_DATE, -1},                          // June or July
      {"2020-13-01", "%Y-%m-%d", VXLOTP_DATE, -1},
      {"20-01-02", "%y-%m-%d", VXLOTP_DATE, Date(2020, 1, 2)},
      {"75-01-02", "%Y-%m-%d", VXLOTP_DATE, Date(1975, 1, 2)},
      {"2020 32", "%Y %j", VXLOTP_DATE, Date(2020, 2, 1)},
      {"2020-01", "%Y-%m", VXLOTP_DATE, -1},  // no day
      {"2020-01", "%Y-%m", VXLOTP_TIME, 0},
      {" 2020 - 01 -  02", "%Y-%m-%d", VXLOTP_DATE, Date(2020, 1, 2)},
      {"2020/01/02", "%Y-%m-%d", VXLOTP_DATE, -1},
      {"2020-01-02 10:20:30.5", "%Y-%m-%d %H:%i:%s.%f", VXLOTP_DATE_TIME,
       Datetime(2020, 1, 2, 10, 20, 30, 500000)},
      {"2020-01-02 24:00:00", "%Y-%m-%d %T", VXLOTP_DATE_TIME, -1},
      {"10:20:30 PM", "%r", VXLOTP_TIME, Time(22, 20, 30)},
      {"12:00:00 am", "%r", VXLOTP_TIME, Time(0)},
      {"13:20:30 PM", "%r", VXLOTP_TIME, -1},
      {"10 XM", "%h %p", VXLOTP_TIME, -1},
      {"10 PM", "%H %p", VXLOTP_TIME, -1},  // %p needs a 12-hour specifier
      {"2 10:00:00", "%d %T", VXLOTP_TIME, Time(58)},
      {"2020 1 Monday", "%X %V %W", VXLOTP_DATE, Date(2020, 1, 6)},
      {"2020 1 Monday", "%x %V %W", VXLOTP_DATE, -1},  // %V needs %X
      {"2020 1 Monday", "%x %v %W", VXLOTP_DATE, Date(2019, 12, 30)},
      {"2020 1 Sun", "%X %V %a", VXLOTP_DATE, Date(2020, 1, 5)},
      {"2020 1 0", "%Y %U %w", VXLOTP_DATE, Date(2020, 1, 5)},
      {"2020 1 3", "%Y %u %w", VXLOTP_DATE, Date(2020, 1, 1)},
      {"2020 1 Mon", "%Y %v %a", VXLOTP_DATE, -1},  // %v needs %x
      {"2020 1 Mon", "%x %u %a", VXLOTP_DATE, -1},  // %u refuses %x
      {"2020 54 Mon", "%Y %u %a", VXLOTP_DATE, -1},
      {"2020 1 7", "%Y %U %w", VXLOTP_DATE, -1},
      {"2020-01-02abc!!", "%Y-%m-%d%@%.", VXLOTP_DATE, Date(2020, 1, 2)},
      {"x2020-01-02", "%@%Y-%m-%d", VXLOTP_DATE, Date(2020, 1, 2)},
      {"123 2020-01-02", "%#%Y-%m-%d", VXLOTP_DATE, Date(2020, 1, 2)},
      {"2020-01-02", "%Y-%m-%d%Q", VXLOTP_DATE, Date(2020, 1, 2)},  // value used up: rest ignored
      {"2020-01-02 x", "%Y-%m-%d %Q", VXLOTP_DATE, -1},
      {"2020-01-02", "%Y-%m-%d", VXLOTP_YEAR, -1},
      {"-5-01-02", "%Y-%m-%d", VXLOTP_DATE, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Parse(c.value, c.format, c.type), c.want)
        << "'" << c.value << "' by '" << c.format << "' type " << c.type;
  }
}

TEST(DateParse, FindType) {
  const char *const *months = C_qo_locale_month_names_en_US;
  EXPECT_EQ(vxl_find_type(months, "MAY", 3, false), 5u);
  EXPECT_EQ(vxl_find_type(months, "dec", 3, true), 12u);
  EXPECT_EQ(vxl_find_type(months, "dec", 3, false), 0u);
  EXPECT_EQ(vxl_find_type(months, "ju", 2, true), 0u);
  EXPECT_EQ(vxl_find_type(months, "", 0, true), 0u);
  EXPECT_EQ(vxl_find_type(months, "Mayo", 4, true), 0u);
  const char *end = nullptr;
  const char text[] = "Feb2020";
  EXPECT_EQ(vxl_check_word(C_qo_locale_ab_month_names_en_US, text, text + 7, &end), 2u);
  EXPECT_EQ(end, text + 3);
}

TEST(DateParse, CastsFromStrings) {
  const std::string dt = "2020-02-29 13:45:07.1234567";
  EXPECT_EQ(vxlotp_cast_str_to_datetime(latin1(), dt.data(), dt.size(), FALSE),
            Datetime(2020, 2, 29, 13, 45, 7, 123457));
  EXPECT_EQ(vxlotp_cast_str_to_datetime(latin1(), dt.data(), dt.size(), TRUE),
            Datetime(2020, 2, 29, 13, 45, 7, 123456));
  EXPECT_EQ(vxlotp_cast_str_to_date(latin1(), dt.data(), dt.size()), Date(2020, 2, 29));
  const std::string bad = "not a date";
  EXPECT_EQ(vxlotp_cast_str_to_datetime(latin1(), bad.data(), bad.size(), FALSE),
            VXLOTP_NULL_DATE8);
  EXPECT_EQ(vxlotp_cast_str_to_date(latin1(), bad.data(), bad.size()), VXLOTP_NULL_DATE4);
  EXPECT_EQ(vxlotp_cast_str_to_time(latin1(), bad.data(), bad.size(), FALSE), VXLOTP_NULL_DATE8);

  const std::string t = "-100:20:30.0000005";
  EXPECT_EQ(vxlotp_cast_str_to_time(latin1(), t.data(), t.size(), FALSE),
            Time(100, 20, 30, 1, true));
  EXPECT_EQ(vxlotp_cast_str_to_time(latin1(), t.data(), t.size(), TRUE),
            Time(100, 20, 30, 0, true));

  // A two-byte character set is read through its ASCII copy.
  const char wide[] = {0, '2', 0, '0', 0, '2', 0, '0', 0, '-',
                       0, '0', 0, '3', 0, '-', 0, '0', 0, '4'};
  EXPECT_EQ(vxlotp_cast_str_to_date(ucs2(), wide, sizeof(wide)), Date(2020, 3, 4));
  // A DATETIME(6) text with its offset, in UCS-2, keeps its last fraction digit.
  const std::string full = "2020-03-04 05:06:07.123457+00:00";
  std::string wide_full;
  for (char c : full) wide_full += std::string{'\0', c};
  const vxlodl_date_sb8 packed =
      vxlotp_cast_str_to_datetime(ucs2(), wide_full.data(), wide_full.size(), FALSE);
  EXPECT_EQ(packed, vxlotp_cast_str_to_datetime(utf8(), full.data(), full.size(), FALSE));
  EXPECT_EQ(packed & 0xFFFFFF, 123457);
}

TEST(DateParse, ToAsciiStopsAtNonAsciiAndAtTheLimit) {
  char dst[VXL_TO_ASCII_MAX_CHARS + 1];
  const char mixed[] = {0, 'a', 0, 'b', 0x20, '\xAC', 0, 'c'};
  EXPECT_EQ(vxl_to_ascii(ucs2(), mixed, sizeof(mixed), dst), 2u);
  EXPECT_STREQ(dst, "ab");
  std::string long_text;
  for (uint i = 0; i < VXL_TO_ASCII_MAX_CHARS + 15; ++i) long_text += std::string{'\0', '7'};
  EXPECT_EQ(vxl_to_ascii(ucs2(), long_text.data(), long_text.size(), dst), VXL_TO_ASCII_MAX_CHARS);
  EXPECT_EQ(std::string(dst), std::string(VXL_TO_ASCII_MAX_CHARS, '7'));
  const char odd[] = {0, '1', 0};  // ends inside a character
  EXPECT_EQ(vxl_to_ascii(ucs2(), odd, sizeof(odd), dst), 1u);
}

// Renders and returns the text, or "<-1>" / "<too long>".
std::string Fmt8(sb8 value, vxlotp_date_type type, const std::string &format, bool time_format,
                 const CHARSET_INFO *to_cs = nullptr, size_t room = 256) {
  char out[256];
  uint errors = 0;
  const sb4 n = vxlotp_date_fmt_sb8(out, room, &errors, to_cs ? to_cs : utf8(), latin1(), &value,
                                    format.data(), format.size(), type, time_format, kCurTs);
  if (n == -1) return "<-1>";
  if (n == VXL_DATE_FMT_TOO_LONG_LEN) return "<too long>";
  return std::string(out, static_cast<size_t>(n));
}

std::string Fmt4(vxlodl_date_sb4 value, vxlotp_date_type type, const std::string &format,
                 bool time_format) {
  char out[256];
  uint errors = 0;
  const sb4 n = vxlotp_date_fmt_sb4(out, sizeof(out), &errors, utf8(), latin1(), &value,
                                    format.data(), format.size(), type, time_format, kCurTs);
  return n < 0 ? "<-1>" : std::string(out, static_cast<size_t>(n));
}

TEST(DateFormat, RenderTable) {
  const sb8 feb1 = Datetime(2020, 2, 1);
  const sb8 late = Datetime(2021, 1, 3, 23, 5, 9, 42);
  struct Case {
    sb8 value;
    const char *format;
    const char *want;
  } cases[] = {
      {feb1, "%D %b %y", "1st Feb 20"},
      {feb1, "%W", "Saturday"},
      {feb1, "%a %M %j", "Sat February 032"},
      {feb1, "%Q%%%", "Q%%"},
      {late, "%Y-%m-%d %H:%i:%s.%f", "2021-01-03 23:05:09.000042"},
      {late, "%c/%e %k %l %h %I %p", "1/3 23 11 11 11 PM"},
      {late, "%r|%T", "11:05:09 PM|23:05:09"},
      {late, "%U %u %V %v %X %x %w", "01 00 01 53 2021 2020 0"},
      {Datetime(2020, 1, 11), "%D", "11th"},
      {Datetime(2020, 1, 22), "%D", "22nd"},
      {Datetime(2020, 1, 23), "%D", "23rd"},
      {Datetime(2020, 1, 12, 0), "%h %p", "12 AM"},
      {Datetime(2020, 1, 12, 12), "%l %p", "12 PM"},
      {Datetime(5, 1, 12), "%Y %y", "0005 05"},
      {Datetime(0, 0, 0), "%M", "<-1>"},
      {Datetime(0, 0, 0), "%W", "<-1>"},
      {Datetime(0, 0, 0), "%w", "<-1>"},
      {Datetime(0, 0, 0), "%Y-%m-%d", "0000-00-00"},
      {Datetime(0, 0, 0), "%j", "000"},
      // Month 0 (a zero part a fuzzy cast keeps) lies before January 1st: a negative day of
      // the year, written with its sign and filled to 3 characters before the sign.
      {Datetime(2001, 0, 10), "%j", "-21"},
      {Datetime(2001, 0, 31), "%j|%Y-%m-%d", "000|2001-00-31"},
      {Datetime(2000, 0, 27), "%j", "0-4"},
      {Datetime(5, 0, 0), "%j", "-31"},
      {Datetime(2001, 5, 0), "%j", "120"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Fmt8(c.value, VXLOTP_DATE_TIME, c.format, false), c.want) << c.format;
  }
}

TEST(DateFormat, TimesAndTimeFormat) {
  const sb8 t = Time(100, 2, 3, 4, true);
  EXPECT_EQ(Fmt8(t, VXLOTP_TIME, "%H:%i:%s.%f", true), "-100:02:03.000004");
  EXPECT_EQ(Fmt8(Time(30), VXLOTP_TIME, "%H:%i %k", true), "30:00 30");
  for (const char *f : {"%D", "%j", "%U", "%u", "%V", "%v", "%X", "%x", "%W", "%a", "%w"})
    EXPECT_EQ(Fmt8(Time(30), VXLOTP_TIME, f, true), "<-1>") << f;
  // As a date, a TIME stands on the query's date: 30 hours after 2020-03-15 00:00.
  EXPECT_EQ(Fmt8(Time(30), VXLOTP_TIME, "%Y-%m-%d %H %D", false), "2020-03-16 06 16th");
  // TIME_FORMAT of a DATETIME keeps only its time of day.
  EXPECT_EQ(Fmt8(Datetime(2020, 1, 2, 3, 4, 5), VXLOTP_DATE_TIME, "%Y %H:%i:%s", true),
            "0000 03:04:05");
  EXPECT_EQ(Fmt8(0, VXLOTP_DATE, "%Y", false), "<-1>");
}

TEST(DateFormat, DatesOfFourBytes) {
  const vxlodl_date_sb4 d = Date(2020, 2, 1);
  EXPECT_EQ(Fmt4(d, VXLOTP_DATE, "%Y-%m-%d %H:%i %W", false), "2020-02-01 00:00 Saturday");
  // Every other case renders an all-zero value.
  EXPECT_EQ(Fmt4(d, VXLOTP_DATE, "%H:%i:%s", true), "00:00:00");
  EXPECT_EQ(Fmt4(d, VXLOTP_DATE, "%D", true), "<-1>");
  EXPECT_EQ(Fmt4(d, VXLOTP_TIME, "%Y-%m-%d", false), "0000-00-00");
  // Months 13 to 15 fit the packed form but have no name.
  vxlodl_date_sb4 bad = Date(2020, 15, 1);
  EXPECT_EQ(Fmt4(bad, VXLOTP_DATE, "%M", false), "<-1>");
  EXPECT_EQ(Fmt4(bad, VXLOTP_DATE, "%b", false), "<-1>");
}

// The whole text is in the output set, digits and the format's own characters as well as the
// names, for sets whose ASCII characters take 2 or 4 bytes; the room counts the output's bytes.
TEST(DateFormat, TextIsInTheOutputSetWhateverItsWidth) {
  struct Set {
    uint id;
    int width;
    bool little;
  };
  const Set sets[] = {{35, 2, false}, {54, 2, false}, {56, 2, true}, {60, 4, false}};
  const sb8 v = Datetime(2020, 2, 1);
  const std::string format = "%b-%d \xc3\xa9%%";  // "é" in the utf8 format
  const char16_t text[] = u"Feb-01 \u00e9%";
  for (const Set &set : sets) {
    std::string want;
    for (const char16_t *c = text; *c != 0; ++c) {
      const char hi = static_cast<char>(*c >> 8), lo = static_cast<char>(*c & 0xFF);
      if (set.width == 4) want += std::string(2, '\0');
      want += set.little ? std::string{lo, hi} : std::string{hi, lo};
    }
    for (size_t room : {want.size() - 1, want.size(), want.size() + 7}) {
      char out[64];
      memset(out, '#', sizeof(out));
      uint errors = 0;
      const sb4 n = vxlotp_date_fmt_sb8(out, room, &errors, cs(set.id), utf8(), &v, format.data(),
                                        format.size(), VXLOTP_DATE_TIME, FALSE, kCurTs);
      for (size_t i = room; i < sizeof(out); ++i) ASSERT_EQ(out[i], '#') << set.id << " " << room;
      if (room < want.size()) {
        EXPECT_EQ(n, VXL_DATE_FMT_TOO_LONG_LEN) << set.id;
        continue;
      }
      ASSERT_EQ(n, static_cast<sb4>(want.size())) << set.id << " " << room;
      EXPECT_EQ(std::string(out, want.size()), want) << set.id;
      EXPECT_EQ(errors, 0u);
    }
  }
  // A text longer than the stack's scratch area is converted within the room itself.
  const std::string long_format = "%Y" + std::string(5000, 'x');
  const std::string long_text = "2020" + std::string(5000, 'x');
  std::string long_want;
  for (char c : long_text) long_want += std::string{'\0', c};
  for (size_t room : {long_want.size() - 1, long_want.size(), long_want.size() + 3}) {
    std::string out(long_want.size() + 8, '#');
    uint errors = 0;
    const sb4 n =
        vxlotp_date_fmt_sb8(out.data(), room, &errors, ucs2(), utf8(), &v, long_format.data(),
                            long_format.size(), VXLOTP_DATE_TIME, FALSE, kCurTs);
    for (size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], '#') << room << " " << i;
    if (room < long_want.size()) {
      EXPECT_EQ(n, VXL_DATE_FMT_TOO_LONG_LEN);
      continue;
    }
    ASSERT_EQ(n, static_cast<sb4>(long_want.size())) << room;
    EXPECT_EQ(out.substr(0, long_want.size()), long_want);
  }
  // A character the output set cannot hold counts as a conversion error ("?" in its place).
  char out[64];
  uint errors = 0;
  const std::string beyond = "%d\xf0\x9f\x98\x80";
  const sb4 n = vxlotp_date_fmt_sb8(out, sizeof(out), &errors, ucs2(), cs(45), &v, beyond.data(),
                                    beyond.size(), VXLOTP_DATE_TIME, FALSE, kCurTs);
  ASSERT_EQ(n, 6);
  EXPECT_EQ(std::string(out, 6), std::string("\0000\0001\0?", 6));
  EXPECT_EQ(errors, 1u);
}

// A text longer than the stack's scratch area, with a character beyond ASCII, keeps within the
// room and fills it exactly: a format in UCS-2 (read as its characters) into UTF-8 and UTF-16,
// and a format in UTF-8 into UTF-16.
TEST(DateFormat, ALongTextOfCharactersBeyondAsciiFillsItsRoom) {
  const sb8 v = Datetime(2020, 9, 30);
  const std::string tail = std::string(5000, 'x');
  auto two_bytes = [](const std::string &latin) {
    std::string out;
    for (char c : latin) out += std::string{'\0', c};
    return out;
  };
  const std::string ucs2_format = two_bytes("%Y-\xe9" + tail);
  const std::string utf8_format = "%Y-\xc3\xa9" + tail;
  const std::string utf16_want = two_bytes("2020-\xe9" + tail);
  struct Case {
    const CHARSET_INFO *from, *to;
    const std::string &format;
    std::string want;
  };
  const Case cases[] = {{ucs2(), utf8(), ucs2_format, "2020-\xc3\xa9" + tail},
                        {ucs2(), cs(54), ucs2_format, utf16_want},
                        {utf8(), cs(54), utf8_format, utf16_want}};
  for (const Case &c : cases) {
    for (size_t room : {c.want.size() - 1, c.want.size(), c.want.size() + 3}) {
      SCOPED_TRACE(testing::Message() << c.from->number << " -> " << c.to->number << ", " << room);
      std::string out(c.want.size() + 8, '#');
      uint errors = 0;
      const sb4 n =
          vxlotp_date_fmt_sb8(out.data(), room, &errors, c.to, c.from, &v, c.format.data(),
                              c.format.size(), VXLOTP_DATE_TIME, FALSE, kCurTs);
      for (size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], '#') << i;
      if (room < c.want.size()) {
        EXPECT_EQ(n, VXL_DATE_FMT_TOO_LONG_LEN);
        continue;
      }
      ASSERT_EQ(n, static_cast<sb4>(c.want.size()));
      EXPECT_EQ(out.substr(0, c.want.size()), c.want);
      EXPECT_EQ(errors, 0u);
    }
  }
}

TEST(DateFormat, OutputNeverPassesTheRoomGiven) {
  const sb8 v = Datetime(2020, 9, 30, 10, 11, 12, 123456);
  const std::string format = "%W %M %D %Y %r %f %% x";
  const std::string full = Fmt8(v, VXLOTP_DATE_TIME, format, false);
  ASSERT_EQ(full, "Wednesday September 30th 2020 10:11:12 AM 123456 % x");
  for (size_t room = 0; room < full.size(); ++room) {
    char out[256];
    memset(out, '#', sizeof(out));
    uint errors = 0;
    const sb4 n = vxlotp_date_fmt_sb8(out, room, &errors, utf8(), latin1(), &v, format.data(),
                                      format.size(), VXLOTP_DATE_TIME, FALSE, kCurTs);
    EXPECT_EQ(n, VXL_DATE_FMT_TOO_LONG_LEN) << room;
    for (size_t i = room; i < sizeof(out); ++i) ASSERT_EQ(out[i], '#') << room << " " << i;
  }
  EXPECT_EQ(Fmt8(v, VXLOTP_DATE_TIME, format, false, nullptr, full.size()), full);
  // A negative time's sign counts too.
  EXPECT_EQ(Fmt8(Time(1, 0, 0, 0, true), VXLOTP_TIME, "%H", true, nullptr, 2), "<too long>");
}

TEST(DateFormat, AppendHelpers) {
  char buf[8];
  size_t len = 0;
  EXPECT_FALSE(vxl_append_with_prefill(buf, sizeof(buf), "7", 1, 3, '0', &len));
  EXPECT_EQ(std::string(buf, len), "007");
  EXPECT_FALSE(vxl_append(buf, sizeof(buf), "abcd", 4, &len));
  EXPECT_TRUE(vxl_append(buf, sizeof(buf), "xy", 2, &len));
  EXPECT_TRUE(vxl_append_with_prefill(buf, sizeof(buf), "1", 1, 2, '0', &len));
  EXPECT_FALSE(vxl_append_char(buf, sizeof(buf), '!', &len));
  EXPECT_TRUE(vxl_append_char(buf, sizeof(buf), '?', &len));
  EXPECT_EQ(std::string(buf, len), "007abcd!");
}

}  // namespace

}  // namespace types_date_format_test

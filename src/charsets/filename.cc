// The hidden filename character set, which spells Unicode text as portable file names: safe
// ASCII bytes stand for themselves, letters of the scripts below take a three-byte code "@" b1 b2
// and every other character of the BMP the hexadecimal form "@" and four lower-case hex digits.
//
// The code table is built at compile time from the layout rules and letter lists here; its
// inverse tables are derived from it, so the two cannot disagree (but for U+1FF4, see below).
// Constant data; the slots are reentrant and lock-free.
#include "charsets/unicode.h"

namespace {

// ---- the code table ---------------------------------------------------------------------------
//
// A code is (b1 - 0x30) * 80 + (b2 - 0x30) with b1, b2 in 0x30..0x7F: rows of 80 columns, row
// "0" first. Codes run up to @zz (5993). The layout:
// - rows "0"-"4" Latin-1 and Latin Extended-A, rows "5"-"9" Greek: 20 places a row, the capital
//   in columns "G"-"Z" and its small letter in the same place of columns "g"-"z" (so @0G is
//   U+00C0 and @0g U+00E0). These rows use no column that is a hexadecimal digit, so a code
//   never reads as the start of a hexadecimal form;
// - row "@": the circled letters, capital X at @@X and small x at @@x; column "@" of the letter
//   rows: the full-width letters, @A@ U+FF21 and @a@ U+FF41;
// - rows "G"-"Z" capitals and rows "g"-"z" small letters, one script block per column range,
//   letters assigned down each column: Cyrillic and Cyrillic Supplement (columns "0"-"6",
//   @G0 U+0410), Armenian ("7"-"8"), Roman numerals ("9", @G9 U+2160), Latin Extended-B with
//   IPA ("a"-"k"), Latin Extended Additional and Greek Extended ("l"-"z").
// A letter with a case partner shares its place with the partner (capital row X, small row x);
// a letter without one takes a place alone. The letters are the cased letters (Lu, Ll, Lt) of
// Unicode 4.0.0; partners are the simple case mappings that point at each other. Within a block
// the pairs come in the order of their small letter, then the letters without a partner in
// code-point order. Greek Extended keeps the shape of its chart instead: each of its code points
// but the capitals of its pairs takes the next place, so its holes and accents leave places
// unused (this puts U+1FF4 at @zy).

constexpr int kCodes = 5994;
constexpr int kRowLength = 80;
constexpr int kPlacesPerColumn = 20;  // rows "G"-"Z", and "g"-"z"

constexpr int row_of(char b) {
  return b - 0x30;
}

// count units (upper + k * step, lower + k * step); a side given as 0 is empty, and a run whose
// sides are both 0 is count unused places.
struct CaseRun {
  uint16 upper;
  uint16 lower;
  uint16 count;
  uint16 step;
};

// Latin-1 and Latin Extended-A (rows "0"-"4"): 92 pairs, then the six letters without a partner.
constexpr CaseRun kLatinRows[] = {
    {0x00C0, 0x00E0, 23, 1}, {0x00D8, 0x00F8, 7, 1}, {0x0178, 0x00FF, 1, 1},
    {0x0100, 0x0101, 24, 2}, {0x0132, 0x0133, 3, 2}, {0x0139, 0x013A, 8, 2},
    {0x014A, 0x014B, 23, 2}, {0x0179, 0x017A, 3, 2}, {0x0000, 0x00DF, 1, 1},
    {0x0130, 0x0000, 1, 1},  {0x0000, 0x0131, 1, 1}, {0x0000, 0x0138, 1, 1},
    {0x0000, 0x0149, 1, 1},  {0x0000, 0x017F, 1, 1},
};

// Greek (rows "5"-"9").
constexpr CaseRun kGreekRows[] = {
    {0x0386, 0x03AC, 1, 1}, {0x0388, 0x03AD, 3, 1}, {0x0391, 0x03B1, 17, 1}, {0x03A3, 0x03C3, 9, 1},
    {0x038C, 0x03CC, 1, 1}, {0x038E, 0x03CD, 2, 1}, {0x03D8, 0x03D9, 12, 2}, {0x03F9, 0x03F2, 1, 1},
    {0x03F7, 0x03F8, 1, 1}, {0x03FA, 0x03FB, 1, 1}, {0x0000, 0x0390, 1, 1},  {0x0000, 0x03B0, 1, 1},
    {0x0000, 0x03C2, 1, 1}, {0x0000, 0x03D0, 2, 1}, {0x03D2, 0x0000, 3, 1},  {0x0000, 0x03D5, 3, 1},
    {0x0000, 0x03F0, 2, 1}, {0x0000, 0x03F3, 1, 1}, {0x03F4, 0x0000, 1, 1},  {0x0000, 0x03F5, 1, 1},
};

// Cyrillic and Cyrillic Supplement; U+04C0 has no small letter in Unicode 4.0.0.
constexpr CaseRun kCyrillic[] = {
    {0x0410, 0x0430, 32, 1}, {0x0400, 0x0450, 16, 1}, {0x0460, 0x0461, 17, 2},
    {0x048A, 0x048B, 27, 2}, {0x04C1, 0x04C2, 7, 2},  {0x04D0, 0x04D1, 19, 2},
    {0x04F8, 0x04F9, 1, 1},  {0x0500, 0x0501, 8, 2},  {0x04C0, 0x0000, 1, 1},
};

// Armenian; the ligature U+0587 has no capital.
constexpr CaseRun kArmenian[] = {
    {0x0531, 0x0561, 38, 1},
    {0x0000, 0x0587, 1, 1},
};

// Roman numerals U+2160..U+216F with their small forms.
constexpr CaseRun kRomanNumerals[] = {
    {0x2160, 0x2170, 16, 1},
};

// Latin Extended-B and IPA: the IPA block holds the small letters of many Latin Extended-B
// capitals; the title-case digraphs and most IPA letters stand alone.
constexpr CaseRun kLatinExtendedBIpa[] = {
    {0x0182, 0x0183, 2, 2}, {0x0187, 0x0188, 1, 1},  {0x018B, 0x018C, 1, 1},
    {0x0191, 0x0192, 1, 1}, {0x01F6, 0x0195, 1, 1},  {0x0198, 0x0199, 1, 1},
    {0x0220, 0x019E, 1, 1}, {0x01A0, 0x01A1, 3, 2},  {0x01A7, 0x01A8, 1, 1},
    {0x01AC, 0x01AD, 1, 1}, {0x01AF, 0x01B0, 1, 1},  {0x01B3, 0x01B4, 2, 2},
    {0x01B8, 0x01B9, 1, 1}, {0x01BC, 0x01BD, 1, 1},  {0x01F7, 0x01BF, 1, 1},
    {0x01C4, 0x01C6, 1, 1}, {0x01C7, 0x01C9, 1, 1},  {0x01CA, 0x01CC, 1, 1},
    {0x01CD, 0x01CE, 8, 2}, {0x018E, 0x01DD, 1, 1},  {0x01DE, 0x01DF, 9, 2},
    {0x01F1, 0x01F3, 1, 1}, {0x01F4, 0x01F5, 1, 1},  {0x01F8, 0x01F9, 20, 2},
    {0x0222, 0x0223, 9, 2}, {0x0181, 0x0253, 1, 1},  {0x0186, 0x0254, 1, 1},
    {0x0189, 0x0256, 2, 1}, {0x018F, 0x0259, 1, 1},  {0x0190, 0x025B, 1, 1},
    {0x0193, 0x0260, 1, 1}, {0x0194, 0x0263, 1, 1},  {0x0197, 0x0268, 1, 1},
    {0x0196, 0x0269, 1, 1}, {0x019C, 0x026F, 1, 1},  {0x019D, 0x0272, 1, 1},
    {0x019F, 0x0275, 1, 1}, {0x01A6, 0x0280, 1, 1},  {0x01A9, 0x0283, 1, 1},
    {0x01AE, 0x0288, 1, 1}, {0x01B1, 0x028A, 2, 1},  {0x01B7, 0x0292, 1, 1},
    {0x0000, 0x0180, 1, 1}, {0x0000, 0x018D, 1, 1},  {0x0000, 0x019A, 2, 1},
    {0x0000, 0x01AA, 2, 1}, {0x0000, 0x01BA, 1, 1},  {0x0000, 0x01BE, 1, 1},
    {0x01C5, 0x0000, 1, 1}, {0x01C8, 0x0000, 1, 1},  {0x01CB, 0x0000, 1, 1},
    {0x0000, 0x01F0, 1, 1}, {0x01F2, 0x0000, 1, 1},  {0x0000, 0x0221, 1, 1},
    {0x0000, 0x0234, 3, 1}, {0x0000, 0x0250, 3, 1},  {0x0000, 0x0255, 1, 1},
    {0x0000, 0x0258, 3, 2}, {0x0000, 0x025D, 3, 1},  {0x0000, 0x0261, 2, 1},
    {0x0000, 0x0264, 4, 1}, {0x0000, 0x026A, 5, 1},  {0x0000, 0x0270, 2, 1},
    {0x0000, 0x0273, 2, 1}, {0x0000, 0x0276, 10, 1}, {0x0000, 0x0281, 2, 1},
    {0x0000, 0x0284, 4, 1}, {0x0000, 0x0289, 1, 1},  {0x0000, 0x028C, 6, 1},
    {0x0000, 0x0293, 2, 2}, {0x0000, 0x0296, 26, 1},
};

// Latin Extended Additional (pairs, then U+1E96..U+1E9B alone), then Greek Extended place by
// place.
constexpr CaseRun kLatinGreekExtended[] = {
    {0x1E00, 0x1E01, 75, 2}, {0x1EA0, 0x1EA1, 45, 2}, {0x0000, 0x1E96, 6, 1},
    {0x1F08, 0x1F00, 8, 1},  {0x1F18, 0x1F10, 6, 1},  {0x0000, 0x0000, 4, 0},
    {0x1F28, 0x1F20, 8, 1},  {0x1F38, 0x1F30, 8, 1},  {0x1F48, 0x1F40, 6, 1},
    {0x0000, 0x0000, 4, 0},  {0x0000, 0x1F50, 1, 1},  {0x1F59, 0x1F51, 1, 1},
    {0x0000, 0x1F52, 1, 1},  {0x1F5B, 0x1F53, 1, 1},  {0x0000, 0x1F54, 1, 1},
    {0x1F5D, 0x1F55, 1, 1},  {0x0000, 0x1F56, 1, 1},  {0x1F5F, 0x1F57, 1, 1},
    {0x0000, 0x0000, 4, 0},  {0x1F68, 0x1F60, 8, 1},  {0x1FBA, 0x1F70, 2, 1},
    {0x1FC8, 0x1F72, 4, 1},  {0x1FDA, 0x1F76, 2, 1},  {0x1FF8, 0x1F78, 2, 1},
    {0x1FEA, 0x1F7A, 2, 1},  {0x1FFA, 0x1F7C, 2, 1},  {0x0000, 0x0000, 2, 0},
    {0x1F88, 0x1F80, 8, 1},  {0x1F98, 0x1F90, 8, 1},  {0x1FA8, 0x1FA0, 8, 1},
    {0x1FB8, 0x1FB0, 2, 1},  {0x0000, 0x1FB2, 1, 1},  {0x1FBC, 0x1FB3, 1, 1},
    {0x0000, 0x1FB4, 1, 1},  {0x0000, 0x0000, 1, 0},  {0x0000, 0x1FB6, 2, 1},
    {0x0000, 0x0000, 1, 0},  {0x0000, 0x1FBE, 1, 1},  {0x0000, 0x0000, 3, 0},
    {0x0000, 0x1FC2, 1, 1},  {0x1FCC, 0x1FC3, 1, 1},  {0x0000, 0x1FC4, 1, 1},
    {0x0000, 0x0000, 1, 0},  {0x0000, 0x1FC6, 2, 1},  {0x0000, 0x0000, 3, 0},
    {0x1FD8, 0x1FD0, 2, 1},  {0x0000, 0x1FD2, 2, 1},  {0x0000, 0x0000, 2, 0},
    {0x0000, 0x1FD6, 2, 1},  {0x0000, 0x0000, 4, 0},  {0x1FE8, 0x1FE0, 2, 1},
    {0x0000, 0x1FE2, 3, 1},  {0x1FEC, 0x1FE5, 1, 1},  {0x0000, 0x1FE6, 2, 1},
    {0x0000, 0x0000, 5, 0},  {0x0000, 0x1FF2, 1, 1},  {0x1FFC, 0x1FF3, 1, 1},
    {0x0000, 0x1FF4, 1, 1},  {0x0000, 0x0000, 1, 0},  {0x0000, 0x1FF6, 2, 1},
    {0x0000, 0x0000, 3, 0},
};

// Reached only when a constant-evaluated layout goes wrong (two letters in one place, or a block
// longer than its columns): the call is not a constant expression, so the build fails.
void layout_error() {}

struct FilenameTables {
  uint16 touni[kCodes];
  uint16 uni_0C00_05FF[0x600 - 0xC0];
  uint16 uni_1E00_1FFF[0x200];
  uint16 uni_2160_217F[0x20];
  uint16 uni_24B0_24EF[0x40];
  uint16 uni_FF20_FF5F[0x40];

  constexpr FilenameTables();

  constexpr void set_inverse(qo_wc_t wc, uint16 code) {
    if (wc >= 0xC0 && wc <= 0x5FF) {
      uni_0C00_05FF[wc - 0xC0] = code;
    } else if (wc >= 0x1E00 && wc <= 0x1FFF) {
      uni_1E00_1FFF[wc - 0x1E00] = code;
    } else if (wc >= 0x2160 && wc <= 0x217F) {
      uni_2160_217F[wc - 0x2160] = code;
    } else if (wc >= 0x24B0 && wc <= 0x24EF) {
      uni_24B0_24EF[wc - 0x24B0] = code;
    } else if (wc >= 0xFF20 && wc <= 0xFF5F) {
      uni_FF20_FF5F[wc - 0xFF20] = code;
    } else {
      layout_error();  // a letter outside the ranges the encoder looks up
    }
  }

  constexpr void put(int code, uint16 wc) {
    if (touni[code] != 0) layout_error();
    touni[code] = wc;
  }

  // Calls place(index, upper, lower) for each unit of the runs in order.
  template <size_t N, typename Place>
  static constexpr int for_each_unit(const CaseRun (&runs)[N], Place place) {
    int index = 0;
    for (const CaseRun &r : runs) {
      for (int k = 0; k < r.count; k++, index++) {
        const uint16 upper = r.upper != 0 ? static_cast<uint16>(r.upper + k * r.step) : 0;
        const uint16 lower = r.lower != 0 ? static_cast<uint16>(r.lower + k * r.step) : 0;
        place(index, upper, lower);
      }
    }
    return index;
  }

  template <size_t N>
  constexpr void letter_rows(const CaseRun (&runs)[N], char first_row) {
    const int used = for_each_unit(runs, [&](int i, uint16 upper, uint16 lower) {
      const int row = (row_of(first_row) + i / kPlacesPerColumn) * kRowLength;
      if (upper != 0) put(row + row_of('G') + i % kPlacesPerColumn, upper);
      if (lower != 0) put(row + row_of('g') + i % kPlacesPerColumn, lower);
    });
    if (used > 5 * kPlacesPerColumn) layout_error();
  }

  template <size_t N>
  constexpr void letter_columns(const CaseRun (&runs)[N], char first_column, int columns) {
    const int used = for_each_unit(runs, [&](int i, uint16 upper, uint16 lower) {
      const int column = row_of(first_column) + i / kPlacesPerColumn;
      const int row = i % kPlacesPerColumn;
      if (upper != 0) put((row_of('G') + row) * kRowLength + column, upper);
      if (lower != 0) put((row_of('g') + row) * kRowLength + column, lower);
    });
    if (used > columns * kPlacesPerColumn) layout_error();
  }
};

// Defined after the class so that the member templates it calls are complete.
constexpr FilenameTables::FilenameTables()
    : touni(), uni_0C00_05FF(), uni_1E00_1FFF(), uni_2160_217F(), uni_24B0_24EF(), uni_FF20_FF5F() {
  letter_rows(kLatinRows, '0');
  letter_rows(kGreekRows, '5');
  for (int i = 0; i < 26; i++) {
    put(row_of('@') * kRowLength + row_of('A') + i, static_cast<uint16>(0x24B6 + i));
    put(row_of('@') * kRowLength + row_of('a') + i, static_cast<uint16>(0x24D0 + i));
    put((row_of('A') + i) * kRowLength + row_of('@'), static_cast<uint16>(0xFF21 + i));
    put((row_of('a') + i) * kRowLength + row_of('@'), static_cast<uint16>(0xFF41 + i));
  }
  letter_columns(kCyrillic, '0', 7);
  letter_columns(kArmenian, '7', 2);
  letter_columns(kRomanNumerals, '9', 1);
  letter_columns(kLatinExtendedBIpa, 'a', 11);
  letter_columns(kLatinGreekExtended, 'l', 15);

  for (int code = 0; code < kCodes; code++) {
    const uint16 wc = touni[code];
    // U+1FF4 is always spelt @1ff4 (the spelling names on disk already use); @zy still reads
    // as U+1FF4.
    if (wc == 0 || wc == 0x1FF4) continue;
    set_inverse(wc, static_cast<uint16>(code));
  }
}

constexpr FilenameTables kTables;

constexpr const uint16 (&touni)[kCodes] = kTables.touni;
constexpr const uint16 (&uni_0C00_05FF)[0x600 - 0xC0] = kTables.uni_0C00_05FF;
constexpr const uint16 (&uni_1E00_1FFF)[0x200] = kTables.uni_1E00_1FFF;
constexpr const uint16 (&uni_2160_217F)[0x20] = kTables.uni_2160_217F;
constexpr const uint16 (&uni_24B0_24EF)[0x40] = kTables.uni_24B0_24EF;
constexpr const uint16 (&uni_FF20_FF5F)[0x40] = kTables.uni_FF20_FF5F;

static_assert(touni[(row_of('0') * kRowLength) + row_of('G')] == 0x00C0);
static_assert(touni[(row_of('0') * kRowLength) + row_of('p')] == 0x00E9);
static_assert(touni[(row_of('G') * kRowLength) + row_of('0')] == 0x0410);
static_assert(touni[(row_of('g') * kRowLength) + row_of('0')] == 0x0430);
static_assert(touni[(row_of('G') * kRowLength) + row_of('9')] == 0x2160);
static_assert(touni[(row_of('z') * kRowLength) + row_of('y')] == 0x1FF4);
static_assert(touni[(row_of('@') * kRowLength) + row_of('@')] == 0);  // "@@" is U+0000

// ---- safe bytes and hexadecimal digits --------------------------------------------------------

// Bytes written as themselves: NUL, digits, letters and "_".
constexpr bool is_safe(int c) {
  return c == 0 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' ||
         (c >= 'a' && c <= 'z');
}

struct ByteTables {
  bool filename_safe_char[128];
  signed char hex_lo_digit[256];
  constexpr ByteTables() : filename_safe_char(), hex_lo_digit() {
    for (int c = 0; c < 128; c++) filename_safe_char[c] = is_safe(c);
    for (int c = 0; c < 256; c++) {
      hex_lo_digit[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                        : -1);
    }
  }
};

constexpr ByteTables kBytes;
constexpr const bool (&filename_safe_char)[128] = kBytes.filename_safe_char;
constexpr const signed char (&hex_lo_digit)[256] = kBytes.hex_lo_digit;

constexpr char kHexDigits[] = "0123456789abcdef";

uint16 code_of(qo_wc_t wc) {
  if (wc >= 0xC0 && wc <= 0x5FF) return uni_0C00_05FF[wc - 0xC0];
  if (wc >= 0x1E00 && wc <= 0x1FFF) return uni_1E00_1FFF[wc - 0x1E00];
  if (wc >= 0x2160 && wc <= 0x217F) return uni_2160_217F[wc - 0x2160];
  if (wc >= 0x24B0 && wc <= 0x24EF) return uni_24B0_24EF[wc - 0x24B0];
  if (wc >= 0xFF20 && wc <= 0xFF5F) return uni_FF20_FF5F[wc - 0xFF20];
  return 0;
}

}  // namespace

int qo_mb_wc_filename(const CHARSET_INFO *, qo_wc_t *wc, const uchar *s, const uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  const uchar c = s[0];
  if (c >= 0x80) return QO_CS_ILSEQ;
  if (filename_safe_char[c]) {
    *wc = c;
    return 1;
  }
  if (c != '@') return QO_CS_ILSEQ;
  if (e - s < 3) return QO_CS_TOOSMALL3;
  const uchar b1 = s[1];
  const uchar b2 = s[2];
  if (b1 == 0) return QO_CS_ILSEQ;
  if (b1 >= 0x30 && b1 <= 0x7F && b2 >= 0x30 && b2 <= 0x7F) {
    const int code = (b1 - 0x30) * kRowLength + (b2 - 0x30);
    if (code < kCodes && touni[code] != 0) {
      *wc = touni[code];
      return 3;
    }
    if (b1 == '@' && b2 == '@') {
      *wc = 0;
      return 3;
    }
  }
  if (e - s < 5) return QO_CS_TOOSMALL5;
  const int d1 = hex_lo_digit[b1];
  const int d2 = hex_lo_digit[b2];
  const int d3 = hex_lo_digit[s[3]];
  const int d4 = hex_lo_digit[s[4]];
  if ((d1 | d2 | d3 | d4) < 0) return QO_CS_ILSEQ;
  *wc = (d1 << 12) + (d2 << 8) + (d3 << 4) + d4;
  return 5;
}

// Code points above U+FFFF have no spelling (the hexadecimal form holds 16 bits): not
// representable, rather than written as another character.
int qo_wc_mb_filename(const CHARSET_INFO *, qo_wc_t wc, uchar *s, uchar *e) {
  if (s >= e) return QO_CS_TOOSMALL;
  if (wc < 0x80 && filename_safe_char[wc]) {
    *s = static_cast<uchar>(wc);
    return 1;
  }
  if (wc > 0xFFFF) return QO_CS_ILUNI;
  if (e - s < 3) return QO_CS_TOOSMALL3;
  const uint16 code = code_of(wc);
  if (code != 0) {
    s[0] = '@';
    s[1] = static_cast<uchar>(code / kRowLength + 0x30);
    s[2] = static_cast<uchar>(code % kRowLength + 0x30);
    return 3;
  }
  if (e - s < 5) return QO_CS_TOOSMALL5;
  s[0] = '@';
  s[1] = static_cast<uchar>(kHexDigits[(wc >> 12) & 0xF]);
  s[2] = static_cast<uchar>(kHexDigits[(wc >> 8) & 0xF]);
  s[3] = static_cast<uchar>(kHexDigits[(wc >> 4) & 0xF]);
  s[4] = static_cast<uchar>(kHexDigits[wc & 0xF]);
  return 5;
}

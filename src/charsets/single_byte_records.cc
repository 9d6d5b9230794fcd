// The built-in single-byte records that consist of tables only (compiled_charsets), with the
// tables generated from the published code pages at build time. The records are static data;
// the registry readies each one on first use (tab_from_uni, max_sort_char) under its lock.
#include "charsets/charset_info.h"

// ctype_<cs>, to_lower_<cs>, to_upper_<cs>, to_uni_<cs> per character set and
// sort_order_<collation> per table collation.
#include "charsets/single_byte_tables.inc"

namespace {

// latin1 shares the tables of the latin1 records.
constexpr const uint16 *to_uni_latin1 = cs_to_uni;

constexpr CHARSET_INFO qo_8bit_record(uint number, uint state, const char *csname, const char *name,
                                      const char *comment, const uchar *ctype,
                                      const uchar *to_lower, const uchar *to_upper,
                                      const uchar *sort_order, const uint16 *tab_to_uni,
                                      const QO_CHARSET_HANDLER *cset) {
  return CHARSET_INFO{
      number,
      0,  // primary_number
      0,  // binary_number
      state,
      csname,
      name,
      comment,
      nullptr,  // tailoring
      nullptr,  // coll_param
      ctype,
      to_lower,
      to_upper,
      sort_order,
      nullptr,  // uca
      tab_to_uni,
      nullptr,  // tab_from_uni, built by init
      &qo_unicase_default,
      nullptr,  // state_maps
      nullptr,  // ident_map
      1,        // strxfrm_multiply
      1,        // caseup_multiply
      1,        // casedn_multiply
      1,        // mbminlen
      1,        // mbmaxlen
      1,        // mbmaxlenlen
      0,        // min_sort_char
      255,      // max_sort_char
      ' ',      // pad_char
      false,    // escape_with_backslash_is_dangerous
      1,        // levels_for_compare
      cset,
      sort_order != nullptr ? &qo_collation_8bit_simple_ci_handler : &qo_collation_8bit_bin_handler,
      PAD_SPACE};
}

}  // namespace

#define QO_8BIT_RECORD(number, state, cs, name, comment, sort_order)                          \
  qo_8bit_record(number, state, #cs, name, comment, ctype_##cs, to_lower_##cs, to_upper_##cs, \
                 sort_order, to_uni_##cs,                                                     \
                 (state)&QO_CS_PUREASCII ? &qo_charset_ascii_handler : &qo_charset_8bit_handler)

// clang-format off
CHARSET_INFO compiled_charsets[] = {
    QO_8BIT_RECORD(3, QO_CS_COMPILED | QO_CS_PRIMARY, dec8, "dec8_swedish_ci", "DEC West European", sort_order_dec8_swedish_ci),
    QO_8BIT_RECORD(4, QO_CS_COMPILED | QO_CS_PRIMARY, cp850, "cp850_general_ci", "DOS West European", sort_order_cp850_general_ci),
    QO_8BIT_RECORD(5, QO_CS_COMPILED, latin1, "latin1_german1_ci", "cp1252 West European", sort_order_latin1_german1_ci),
    QO_8BIT_RECORD(6, QO_CS_COMPILED | QO_CS_PRIMARY, hp8, "hp8_english_ci", "HP West European", sort_order_hp8_english_ci),
    QO_8BIT_RECORD(7, QO_CS_COMPILED | QO_CS_PRIMARY, koi8r, "koi8r_general_ci", "KOI8-R Relcom Russian", sort_order_koi8r_general_ci),
    QO_8BIT_RECORD(9, QO_CS_COMPILED | QO_CS_PRIMARY, latin2, "latin2_general_ci", "ISO 8859-2 Central European", sort_order_latin2_general_ci),
    QO_8BIT_RECORD(10, QO_CS_COMPILED | QO_CS_PRIMARY | QO_CS_NONASCII, swe7, "swe7_swedish_ci", "7bit Swedish", sort_order_swe7_swedish_ci),
    QO_8BIT_RECORD(11, QO_CS_COMPILED | QO_CS_PRIMARY | QO_CS_PUREASCII, ascii, "ascii_general_ci", "US ASCII", sort_order_ascii_general_ci),
    QO_8BIT_RECORD(14, QO_CS_COMPILED, cp1251, "cp1251_bulgarian_ci", "Windows Cyrillic", sort_order_cp1251_bulgarian_ci),
    QO_8BIT_RECORD(15, QO_CS_COMPILED, latin1, "latin1_danish_ci", "cp1252 West European", sort_order_latin1_danish_ci),
    QO_8BIT_RECORD(16, QO_CS_COMPILED | QO_CS_PRIMARY, hebrew, "hebrew_general_ci", "ISO 8859-8 Hebrew", sort_order_hebrew_general_ci),
    QO_8BIT_RECORD(20, QO_CS_COMPILED | QO_CS_CSSORT, latin7, "latin7_estonian_cs", "ISO 8859-13 Baltic", sort_order_latin7_estonian_cs),
    QO_8BIT_RECORD(21, QO_CS_COMPILED, latin2, "latin2_hungarian_ci", "ISO 8859-2 Central European", sort_order_latin2_hungarian_ci),
    QO_8BIT_RECORD(22, QO_CS_COMPILED | QO_CS_PRIMARY, koi8u, "koi8u_general_ci", "KOI8-U Ukrainian", sort_order_koi8u_general_ci),
    QO_8BIT_RECORD(23, QO_CS_COMPILED, cp1251, "cp1251_ukrainian_ci", "Windows Cyrillic", sort_order_cp1251_ukrainian_ci),
    QO_8BIT_RECORD(25, QO_CS_COMPILED | QO_CS_PRIMARY, greek, "greek_general_ci", "ISO 8859-7 Greek", sort_order_greek_general_ci),
    QO_8BIT_RECORD(26, QO_CS_COMPILED | QO_CS_PRIMARY, cp1250, "cp1250_general_ci", "Windows Central European", sort_order_cp1250_general_ci),
    QO_8BIT_RECORD(27, QO_CS_COMPILED, latin2, "latin2_croatian_ci", "ISO 8859-2 Central European", sort_order_latin2_croatian_ci),
    QO_8BIT_RECORD(29, QO_CS_COMPILED, cp1257, "cp1257_lithuanian_ci", "Windows Baltic", sort_order_cp1257_lithuanian_ci),
    QO_8BIT_RECORD(30, QO_CS_COMPILED | QO_CS_PRIMARY, latin5, "latin5_turkish_ci", "ISO 8859-9 Turkish", sort_order_latin5_turkish_ci),
    QO_8BIT_RECORD(32, QO_CS_COMPILED | QO_CS_PRIMARY, armscii8, "armscii8_general_ci", "ARMSCII-8 Armenian", sort_order_armscii8_general_ci),
    QO_8BIT_RECORD(36, QO_CS_COMPILED | QO_CS_PRIMARY, cp866, "cp866_general_ci", "DOS Russian", sort_order_cp866_general_ci),
    QO_8BIT_RECORD(37, QO_CS_COMPILED | QO_CS_PRIMARY, keybcs2, "keybcs2_general_ci", "DOS Kamenicky Czech-Slovak", sort_order_keybcs2_general_ci),
    QO_8BIT_RECORD(38, QO_CS_COMPILED | QO_CS_PRIMARY, macce, "macce_general_ci", "Mac Central European", sort_order_macce_general_ci),
    QO_8BIT_RECORD(39, QO_CS_COMPILED | QO_CS_PRIMARY, macroman, "macroman_general_ci", "Mac West European", sort_order_macroman_general_ci),
    QO_8BIT_RECORD(40, QO_CS_COMPILED | QO_CS_PRIMARY, cp852, "cp852_general_ci", "DOS Central European", sort_order_cp852_general_ci),
    QO_8BIT_RECORD(41, QO_CS_COMPILED | QO_CS_PRIMARY, latin7, "latin7_general_ci", "ISO 8859-13 Baltic", sort_order_latin7_general_ci),
    QO_8BIT_RECORD(42, QO_CS_COMPILED | QO_CS_CSSORT, latin7, "latin7_general_cs", "ISO 8859-13 Baltic", sort_order_latin7_general_cs),
    QO_8BIT_RECORD(43, QO_CS_COMPILED | QO_CS_BINSORT, macce, "macce_bin", "Mac Central European", nullptr),
    QO_8BIT_RECORD(44, QO_CS_COMPILED, cp1250, "cp1250_croatian_ci", "Windows Central European", sort_order_cp1250_croatian_ci),
    QO_8BIT_RECORD(48, QO_CS_COMPILED, latin1, "latin1_general_ci", "cp1252 West European", sort_order_latin1_general_ci),
    QO_8BIT_RECORD(49, QO_CS_COMPILED | QO_CS_CSSORT, latin1, "latin1_general_cs", "cp1252 West European", sort_order_latin1_general_cs),
    QO_8BIT_RECORD(50, QO_CS_COMPILED | QO_CS_BINSORT, cp1251, "cp1251_bin", "Windows Cyrillic", nullptr),
    QO_8BIT_RECORD(51, QO_CS_COMPILED | QO_CS_PRIMARY, cp1251, "cp1251_general_ci", "Windows Cyrillic", sort_order_cp1251_general_ci),
    QO_8BIT_RECORD(52, QO_CS_COMPILED | QO_CS_CSSORT, cp1251, "cp1251_general_cs", "Windows Cyrillic", sort_order_cp1251_general_cs),
    QO_8BIT_RECORD(53, QO_CS_COMPILED | QO_CS_BINSORT, macroman, "macroman_bin", "Mac West European", nullptr),
    QO_8BIT_RECORD(57, QO_CS_COMPILED | QO_CS_PRIMARY, cp1256, "cp1256_general_ci", "Windows Arabic", sort_order_cp1256_general_ci),
    QO_8BIT_RECORD(58, QO_CS_COMPILED | QO_CS_BINSORT, cp1257, "cp1257_bin", "Windows Baltic", nullptr),
    QO_8BIT_RECORD(59, QO_CS_COMPILED | QO_CS_PRIMARY, cp1257, "cp1257_general_ci", "Windows Baltic", sort_order_cp1257_general_ci),
    QO_8BIT_RECORD(64, QO_CS_COMPILED | QO_CS_BINSORT, armscii8, "armscii8_bin", "ARMSCII-8 Armenian", nullptr),
    QO_8BIT_RECORD(65, QO_CS_COMPILED | QO_CS_BINSORT | QO_CS_PUREASCII, ascii, "ascii_bin", "US ASCII", nullptr),
    QO_8BIT_RECORD(66, QO_CS_COMPILED | QO_CS_BINSORT, cp1250, "cp1250_bin", "Windows Central European", nullptr),
    QO_8BIT_RECORD(67, QO_CS_COMPILED | QO_CS_BINSORT, cp1256, "cp1256_bin", "Windows Arabic", nullptr),
    QO_8BIT_RECORD(68, QO_CS_COMPILED | QO_CS_BINSORT, cp866, "cp866_bin", "DOS Russian", nullptr),
    QO_8BIT_RECORD(69, QO_CS_COMPILED | QO_CS_BINSORT, dec8, "dec8_bin", "DEC West European", nullptr),
    QO_8BIT_RECORD(70, QO_CS_COMPILED | QO_CS_BINSORT, greek, "greek_bin", "ISO 8859-7 Greek", nullptr),
    QO_8BIT_RECORD(71, QO_CS_COMPILED | QO_CS_BINSORT, hebrew, "hebrew_bin", "ISO 8859-8 Hebrew", nullptr),
    QO_8BIT_RECORD(72, QO_CS_COMPILED | QO_CS_BINSORT, hp8, "hp8_bin", "HP West European", nullptr),
    QO_8BIT_RECORD(73, QO_CS_COMPILED | QO_CS_BINSORT, keybcs2, "keybcs2_bin", "DOS Kamenicky Czech-Slovak", nullptr),
    QO_8BIT_RECORD(74, QO_CS_COMPILED | QO_CS_BINSORT, koi8r, "koi8r_bin", "KOI8-R Relcom Russian", nullptr),
    QO_8BIT_RECORD(75, QO_CS_COMPILED | QO_CS_BINSORT, koi8u, "koi8u_bin", "KOI8-U Ukranian", nullptr),
    QO_8BIT_RECORD(77, QO_CS_COMPILED | QO_CS_BINSORT, latin2, "latin2_bin", "ISO 8859-2 Central European", nullptr),
    QO_8BIT_RECORD(78, QO_CS_COMPILED | QO_CS_BINSORT, latin5, "latin5_bin", "ISO 8859-9 Turkish", nullptr),
    QO_8BIT_RECORD(79, QO_CS_COMPILED | QO_CS_BINSORT, latin7, "latin7_bin", "ISO 8859-13 Baltic", nullptr),
    QO_8BIT_RECORD(80, QO_CS_COMPILED | QO_CS_BINSORT, cp850, "cp850_bin", "DOS West European", nullptr),
    QO_8BIT_RECORD(81, QO_CS_COMPILED | QO_CS_BINSORT, cp852, "cp852_bin", "DOS Central European", nullptr),
    QO_8BIT_RECORD(82, QO_CS_COMPILED | QO_CS_BINSORT | QO_CS_NONASCII, swe7, "swe7_bin", "7bit Swedish", nullptr),
    QO_8BIT_RECORD(92, QO_CS_COMPILED | QO_CS_PRIMARY, geostd8, "geostd8_general_ci", "GEOSTD8 Georgian", sort_order_geostd8_general_ci),
    QO_8BIT_RECORD(93, QO_CS_COMPILED | QO_CS_BINSORT, geostd8, "geostd8_bin", "GEOSTD8 Georgian", nullptr),
    QO_8BIT_RECORD(94, QO_CS_COMPILED, latin1, "latin1_spanish_ci", "cp1252 West European", sort_order_latin1_spanish_ci),
    QO_8BIT_RECORD(99, QO_CS_COMPILED, cp1250, "cp1250_polish_ci", "Windows Central European", sort_order_cp1250_polish_ci),
    CHARSET_INFO{},
};
// clang-format on

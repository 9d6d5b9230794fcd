// The 121 built-in collations over the UCA 4.0.0 and 5.2.0 operations: the same 24 collations
// (unicode_ci, 22 language tailorings, unicode_520_ci) for each of utf16, ucs2, utf32, utf8 and
// utf8mb4, and gb18030_unicode_520_ci. The records are static data; their init slot
// (qo_coll_init_uca) completes them on first use under the registry's lock, building a tailored
// weight record from the rule text; only the fields that slot fills and the state word change.
#include "charsets/gb18030.h"
#include "charsets/uca.h"
#include "charsets/uca_rules.h"
#include "charsets/unicode.h"

// The rule texts of the 24 collations, by offset; the empty text of unicode_ci and
// unicode_520_ci still gives them a private (untailored) record.
constexpr const char *qo_uca_tailorings[QO_UCA_COLLATIONS_PER_SET] = {
    "",  // 0
    // icelandic (294 bytes)
    "& A < \\u00E1 <<< \\u00C1 & D < \\u00F0 <<< \\u00D0 & E < \\u00E9 <<< \\u00C9 & I < \\u00ED"
    " <<< \\u00CD & O < \\u00F3 <<< \\u00D3 & U < \\u00FA <<< \\u00DA & Y < \\u00FD <<< \\u00DD "
    "& Z < \\u00FE <<< \\u00DE < \\u00E6 <<< \\u00C6 << \\u00E4 <<< \\u00C4 < \\u00F6 <<< \\u00D6"
    " << \\u00F8 <<< \\u00D8 < \\u00E5 <<< \\u00C5 ",
    // latvian (216 bytes)
    "& C < \\u010D <<< \\u010C & G < \\u0123 <<< \\u0122 & I < \\u0079 <<< \\u0059 & K < \\u0137"
    " <<< \\u0136 & L < \\u013C <<< \\u013B & N < \\u0146 <<< \\u0145 & R < \\u0157 <<< \\u0156 "
    "& S < \\u0161 <<< \\u0160 & Z < \\u017E <<< \\u017D ",
    // romanian (158 bytes)
    "& A < \\u0103 <<< \\u0102 < \\u00E2 <<< \\u00C2 & I < \\u00EE <<< \\u00CE & S < \\u0219 <<<"
    " \\u0218 << \\u015F <<< \\u015E & T < \\u021B <<< \\u021A << \\u0163 <<< \\u0162 ",
    // slovenian (72 bytes)
    "& C < \\u010D <<< \\u010C & S < \\u0161 <<< \\u0160 & Z < \\u017E <<< \\u017D ",
    // polish (211 bytes)
    "& A < \\u0105 <<< \\u0104 & C < \\u0107 <<< \\u0106 & E < \\u0119 <<< \\u0118 & L < \\u0142"
    " <<< \\u0141 & N < \\u0144 <<< \\u0143 & O < \\u00F3 <<< \\u00D3 & S < \\u015B <<< \\u015A "
    "& Z < \\u017A <<< \\u0179 < \\u017C <<< \\u017B",
    // estonian (150 bytes)
    "& S < \\u0161 <<< \\u0160  < \\u007A <<< \\u005A  < \\u017E <<< \\u017D & W < \\u00F5 <<< \\"
    "u00D5 < \\u00E4 <<< \\u00C4 < \\u00F6 <<< \\u00D6 < \\u00FC <<< \\u00DC ",
    // spanish (24 bytes)
    "& N < \\u00F1 <<< \\u00D1 ",
    // swedish (130 bytes)
    "& Y <<\\u00FC <<< \\u00DC & Z < \\u00E5 <<< \\u00C5 < \\u00E4 <<< \\u00C4 << \\u00E6 <<< \\u"
    "00C6 < \\u00F6 <<< \\u00D6 << \\u00F8 <<< \\u00D8 ",
    // turkish (144 bytes)
    "& C < \\u00E7 <<< \\u00C7 & G < \\u011F <<< \\u011E & H < \\u0131 <<< \\u0049 & O < \\u00F6"
    " <<< \\u00D6 & S < \\u015F <<< \\u015E & U < \\u00FC <<< \\u00DC ",
    // czech (125 bytes)
    "& C < \\u010D <<< \\u010C & H <      ch <<<      Ch <<< CH& R < \\u0159 <<< \\u0158& S <"
    " \\u0161 <<< \\u0160& Z < \\u017E <<< \\u017D",
    // danish (193 bytes)
    "& Y << \\u00FC <<< \\u00DC << \\u0171 <<< \\u0170& Z  < \\u00E6 <<< \\u00C6 << \\u00E4 <<< "
    "\\u00C4 < \\u00F8 <<< \\u00D8 << \\u00F6 <<< \\u00D6 << \\u0151 <<< \\u0150 < \\u00E5 <<< \\u"
    "00C5 << aa <<<  Aa <<< AA",
    // lithuanian (149 bytes)
    "& C << ch <<< Ch <<< CH< \\u010D <<< \\u010C& E << \\u0119 <<< \\u0118 << \\u0117 <<< \\u0"
    "116& I << y <<< Y& S  < \\u0161 <<< \\u0160& Z  < \\u017E <<< \\u017D",
    // slovak (137 bytes)
    "& A < \\u00E4 <<< \\u00C4& C < \\u010D <<< \\u010C& H < ch <<< Ch <<< CH& O < \\u00F4 <<<"
    " \\u00D4& S < \\u0161 <<< \\u0160& Z < \\u017E <<< \\u017D",
    // spanish2 (66 bytes)
    "&C <  ch <<< Ch <<< CH&L <  ll <<< Ll <<< LL&N < \\u00F1 <<< \\u00D1",
    // roman (30 bytes)
    "& I << j <<< J & V << u <<< U ",
    // persian (856 bytes)
    "& \\u066D < \\u064E < \\uFE76 < \\uFE77 < \\u0650 < \\uFE7A < \\uFE7B < \\u064F < \\uFE78 < \\"
    "uFE79 < \\u064B < \\uFE70 < \\uFE71 < \\u064D < \\uFE74 < \\u064C < \\uFE72& \\uFE7F < \\u065"
    "3 < \\u0654 < \\u0655 < \\u0670& \\u0669 < \\u0622 < \\u0627 < \\u0671 < \\u0621 < \\u0623 < "
    "\\u0625 < \\u0624 < \\u0626& \\u0642 < \\u06A9 < \\u0643& \\u0648 < \\u0647 < \\u0629 < \\u06C"
    "0 < \\u06CC < \\u0649 < \\u064A& \\uFE80 < \\uFE81 < \\uFE82 < \\uFE8D < \\uFE8E < \\uFB50 < "
    "\\uFB51 < \\uFE80  & \\uFE80 < \\uFE83 < \\uFE84 < \\uFE87 < \\uFE88 < \\uFE85 < \\uFE86 < \\u"
    "0689 < \\u068A& \\uFEAE < \\uFDFC& \\uFED8 < \\uFB8E < \\uFB8F < \\uFB90 < \\uFB91 < \\uFED9 "
    "< \\uFEDA < \\uFEDB < \\uFEDC& \\uFEEE < \\uFEE9 < \\uFEEA < \\uFEEB < \\uFEEC < \\uFE93 < \\u"
    "FE94 < \\uFBA4 < \\uFBA5 < \\uFBFC < \\uFBFD < \\uFBFE < \\uFBFF < \\uFEEF < \\uFEF0 < \\uFEF"
    "1 < \\uFEF2 < \\uFEF3 < \\uFEF4 < \\uFEF5 < \\uFEF6 < \\uFEF7 < \\uFEF8 < \\uFEF9 < \\uFEFA <"
    " \\uFEFB < \\uFEFC",
    // esperanto (138 bytes)
    "& C < \\u0109 <<< \\u0108& G < \\u011D <<< \\u011C& H < \\u0125 <<< \\u0124& J < \\u0135 <<"
    "< \\u0134& S < \\u015d <<< \\u015c& U < \\u016d <<< \\u016c",
    // hungarian (86 bytes)
    "&O < \\u00F6 <<< \\u00D6 << \\u0151 <<< \\u0150&U < \\u00FC <<< \\u00DC << \\u0171 <<< \\u01"
    "70",
    // sinhala (546 bytes)
    "& \\u0D96 < \\u0D82 < \\u0D83 < \\u0D9A < \\u0D9B < \\u0D9C < \\u0D9D< \\u0D9E < \\u0D9F < \\u"
    "0DA0 < \\u0DA1 < \\u0DA2 < \\u0DA3< \\u0DA5 < \\u0DA4 < \\u0DA6< \\u0DA7 < \\u0DA8 < \\u0DA9 "
    "< \\u0DAA < \\u0DAB < \\u0DAC< \\u0DAD < \\u0DAE < \\u0DAF < \\u0DB0 < \\u0DB1< \\u0DB3 < \\u0"
    "DB4 < \\u0DB5 < \\u0DB6 < \\u0DB7 < \\u0DB8< \\u0DB9 < \\u0DBA < \\u0DBB < \\u0DBD < \\u0DC0 "
    "< \\u0DC1< \\u0DC2 < \\u0DC3 < \\u0DC4 < \\u0DC5 < \\u0DC6< \\u0DCF< \\u0DD0 < \\u0DD1 < \\u0D"
    "D2 < \\u0DD3 < \\u0DD4 < \\u0DD6< \\u0DD8 < \\u0DF2 < \\u0DDF < \\u0DF3 < \\u0DD9 < \\u0DDA< "
    "\\u0DDB < \\u0DDC < \\u0DDD < \\u0DDE < \\u0DCA",
    // german2 (117 bytes)
    "&AE << \\u00E6 <<< \\u00C6 << \\u00E4 <<< \\u00C4 &OE << \\u0153 <<< \\u0152 << \\u00F6 <<<"
    " \\u00D6 &UE << \\u00FC <<< \\u00DC ",
    // croatian (295 bytes)
    "&C < \\u010D <<< \\u010C < \\u0107 <<< \\u0106&D < d\\u017E = \\u01C6 <<< d\\u017D <<< D\\u0"
    "17E = \\u01C5 <<< D\\u017D = \\u01C4   < \\u0111 <<< \\u0110&L < lj = \\u01C9  <<< lJ <<< "
    "Lj = \\u01C8 <<< LJ = \\u01C7&N < nj = \\u01CC  <<< nJ <<< Nj = \\u01CB <<< NJ = \\u01CA&"
    "S < \\u0161 <<< \\u0160&Z < \\u017E <<< \\u017D",
    "",  // 22
    // vietnamese (1428 bytes)
    " &A << \\u00E0 <<< \\u00C0 << \\u1EA3 <<< \\u1EA2 << \\u00E3 <<< \\u00C3 << \\u00E1 <<< \\u0"
    "0C1 << \\u1EA1 <<< \\u1EA0  < \\u0103 <<< \\u0102 << \\u1EB1 <<< \\u1EB0 << \\u1EB3 <<< \\u1"
    "EB2 << \\u1EB5 <<< \\u1EB4 << \\u1EAF <<< \\u1EAE << \\u1EB7 <<< \\u1EB6  < \\u00E2 <<< \\u0"
    "0C2 << \\u1EA7 <<< \\u1EA6 << \\u1EA9 <<< \\u1EA8 << \\u1EAB <<< \\u1EAA << \\u1EA5 <<< \\u1"
    "EA4 << \\u1EAD <<< \\u1EAC &D  < \\u0111 <<< \\u0110 &E << \\u00E8 <<< \\u00C8 << \\u1EBB <"
    "<< \\u1EBA << \\u1EBD <<< \\u1EBC << \\u00E9 <<< \\u00C9 << \\u1EB9 <<< \\u1EB8  < \\u00EA <"
    "<< \\u00CA << \\u1EC1 <<< \\u1EC0 << \\u1EC3 <<< \\u1EC2 << \\u1EC5 <<< \\u1EC4 << \\u1EBF <"
    "<< \\u1EBE << \\u1EC7 <<< \\u1EC6 &I << \\u00EC <<< \\u00CC << \\u1EC9 <<< \\u1EC8 << \\u012"
    "9 <<< \\u0128 << \\u00ED <<< \\u00CD << \\u1ECB <<< \\u1ECA &O << \\u00F2 <<< \\u00D2 << \\u"
    "1ECF <<< \\u1ECE << \\u00F5 <<< \\u00D5 << \\u00F3 <<< \\u00D3 << \\u1ECD <<< \\u1ECC  < \\u"
    "00F4 <<< \\u00D4 << \\u1ED3 <<< \\u1ED2 << \\u1ED5 <<< \\u1ED4 << \\u1ED7 <<< \\u1ED6 << \\u"
    "1ED1 <<< \\u1ED0 << \\u1ED9 <<< \\u1ED8  < \\u01A1 <<< \\u01A0 << \\u1EDD <<< \\u1EDC << \\u"
    "1EDF <<< \\u1EDE << \\u1EE1 <<< \\u1EE0 << \\u1EDB <<< \\u1EDA << \\u1EE3 <<< \\u1EE2 &U <<"
    " \\u00F9 <<< \\u00D9 << \\u1EE7 <<< \\u1EE6 << \\u0169 <<< \\u0168 << \\u00FA <<< \\u00DA <<"
    " \\u1EE5 <<< \\u1EE4  < \\u01B0 <<< \\u01AF << \\u1EEB <<< \\u1EEA << \\u1EED <<< \\u1EEC <<"
    " \\u1EEF <<< \\u1EEE << \\u1EE9 <<< \\u1EE8 << \\u1EF1 <<< \\u1EF0 &Y << \\u1EF3 <<< \\u1EF2"
    " << \\u1EF7 <<< \\u1EF6 << \\u1EF9 <<< \\u1EF8 << \\u00FD <<< \\u00DD << \\u1EF5 <<< \\u1EF4",
};

namespace {

#define QO_UCA_COLLATION_NAMES(cs)                                                                 \
  {                                                                                                \
    cs "_unicode_ci", cs "_icelandic_ci", cs "_latvian_ci", cs "_romanian_ci", cs "_slovenian_ci", \
        cs "_polish_ci", cs "_estonian_ci", cs "_spanish_ci", cs "_swedish_ci", cs "_turkish_ci",  \
        cs "_czech_ci", cs "_danish_ci", cs "_lithuanian_ci", cs "_slovak_ci", cs "_spanish2_ci",  \
        cs "_roman_ci", cs "_persian_ci", cs "_esperanto_ci", cs "_hungarian_ci",                  \
        cs "_sinhala_ci", cs "_german2_ci", cs "_croatian_ci", cs "_unicode_520_ci",               \
        cs "_vietnamese_ci"                                                                        \
  }

constexpr const char *kUtf16Names[] = QO_UCA_COLLATION_NAMES("utf16");
constexpr const char *kUcs2Names[] = QO_UCA_COLLATION_NAMES("ucs2");
constexpr const char *kUtf32Names[] = QO_UCA_COLLATION_NAMES("utf32");
constexpr const char *kUtf8Names[] = QO_UCA_COLLATION_NAMES("utf8");
constexpr const char *kUtf8mb4Names[] = QO_UCA_COLLATION_NAMES("utf8mb4");

constexpr size_t kTurkish = 9;
constexpr size_t kUnicode520 = 22;

// What the 24 records of one character set share.
struct UcaCharset {
  uint base_id;
  uint state;
  const char *csname;
  const char *const *names;
  const char *comment;
  const uchar *ctype;  // null: set by init
  uint mbminlen;
  uint mbmaxlen;
  bool supplementary;      // the 5.2.0 collation sorts up to U+10FFFF
  uchar turkish_multiply;  // case mapping of the Turkish collation may grow a string
  const QO_CHARSET_HANDLER *cset;
  const QO_COLLATION_HANDLER *coll;
};

constexpr UcaCharset kUtf16 = {101,
                               0x20C1,
                               "utf16",
                               kUtf16Names,
                               "",
                               nullptr,
                               2,
                               4,
                               true,
                               1,
                               &qo_charset_utf16_handler,
                               &qo_collation_utf16_uca_handler};
constexpr UcaCharset kUcs2 = {
    128, 0x20C1, "ucs2", kUcs2Names, "UCS-2 Unicode",          nullptr,
    2,   2,      false,  1,          &qo_charset_ucs2_handler, &qo_collation_ucs2_uca_handler};
constexpr UcaCharset kUtf32 = {160,
                               0x60C1,
                               "utf32",
                               kUtf32Names,
                               "",
                               nullptr,
                               4,
                               4,
                               true,
                               1,
                               &qo_charset_utf32_handler,
                               &qo_collation_utf32_uca_handler};
constexpr UcaCharset kUtf8 = {
    192, 0xC1, "utf8", kUtf8Names, "UTF-8 Unicode",          ctype_utf8,
    1,   3,    false,  2,          &qo_charset_utf8_handler, &qo_collation_any_uca_handler};
constexpr UcaCharset kUtf8mb4 = {224,
                                 0x40C1,
                                 "utf8mb4",
                                 kUtf8mb4Names,
                                 "UTF-8 Unicode",
                                 ctype_utf8,
                                 1,
                                 4,
                                 true,
                                 2,
                                 &qo_charset_utf8mb4_handler,
                                 &qo_collation_any_uca_handler};

constexpr CHARSET_INFO qo_uca_record(uint number, uint state, const char *csname, const char *name,
                                     const char *comment, const char *tailoring, const uchar *ctype,
                                     QO_UCA_INFO *uca, const QO_UNICASE_INFO *caseinfo,
                                     uchar case_multiply, uint mbminlen, uint mbmaxlen,
                                     uint mbmaxlenlen, qo_wc_t min_sort_char, qo_wc_t max_sort_char,
                                     const QO_CHARSET_HANDLER *cset,
                                     const QO_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{number,
                      0,  // primary_number
                      0,  // binary_number
                      state,
                      csname,
                      name,
                      comment,
                      tailoring,
                      nullptr,  // coll_param
                      ctype,
                      nullptr,  // to_lower
                      nullptr,  // to_upper
                      nullptr,  // sort_order
                      uca,
                      nullptr,  // tab_to_uni
                      nullptr,  // tab_from_uni
                      caseinfo,
                      nullptr,  // state_maps
                      nullptr,  // ident_map
                      8,        // strxfrm_multiply
                      case_multiply,
                      case_multiply,
                      mbminlen,
                      mbmaxlen,
                      mbmaxlenlen,
                      min_sort_char,
                      max_sort_char,
                      ' ',    // pad_char
                      false,  // escape_with_backslash_is_dangerous
                      1,      // levels_for_compare
                      cset,
                      coll,
                      PAD_SPACE};
}

// The collation at offset k of a Unicode character set.
constexpr CHARSET_INFO uca_record(const UcaCharset &set, size_t k) {
  const bool v520 = k == kUnicode520;
  const QO_UNICASE_INFO *caseinfo = v520            ? &qo_unicase_unicode520
                                    : k == kTurkish ? &qo_unicase_turkish
                                                    : &qo_unicase_default;
  return qo_uca_record(set.base_id + static_cast<uint>(k), set.state, set.csname, set.names[k],
                       set.comment, qo_uca_tailorings[k], set.ctype, v520 ? &qo_uca_v520 : nullptr,
                       caseinfo, k == kTurkish ? set.turkish_multiply : 1, set.mbminlen,
                       set.mbmaxlen, 1, 0x9, v520 && set.supplementary ? 0x10FFFF : 0xFFFF,
                       set.cset, set.coll);
}

#define QO_UCA_RECORDS(set)                                                                 \
  {                                                                                         \
    uca_record(set, 0), uca_record(set, 1), uca_record(set, 2), uca_record(set, 3),         \
        uca_record(set, 4), uca_record(set, 5), uca_record(set, 6), uca_record(set, 7),     \
        uca_record(set, 8), uca_record(set, 9), uca_record(set, 10), uca_record(set, 11),   \
        uca_record(set, 12), uca_record(set, 13), uca_record(set, 14), uca_record(set, 15), \
        uca_record(set, 16), uca_record(set, 17), uca_record(set, 18), uca_record(set, 19), \
        uca_record(set, 20), uca_record(set, 21), uca_record(set, 22), uca_record(set, 23)  \
  }

}  // namespace

CHARSET_INFO qo_charset_utf16_uca[QO_UCA_COLLATIONS_PER_SET] = QO_UCA_RECORDS(kUtf16);
CHARSET_INFO qo_charset_ucs2_uca[QO_UCA_COLLATIONS_PER_SET] = QO_UCA_RECORDS(kUcs2);
CHARSET_INFO qo_charset_utf32_uca[QO_UCA_COLLATIONS_PER_SET] = QO_UCA_RECORDS(kUtf32);
CHARSET_INFO qo_charset_utf8_uca[QO_UCA_COLLATIONS_PER_SET] = QO_UCA_RECORDS(kUtf8);
CHARSET_INFO qo_charset_utf8mb4_uca[QO_UCA_COLLATIONS_PER_SET] = QO_UCA_RECORDS(kUtf8mb4);

CHARSET_INFO qo_charset_gb18030_unicode_520_ci = qo_uca_record(
    250, 0x2041, "gb18030", "gb18030_unicode_520_ci", "China National Standard GB18030", "",
    ctype_gb18030, &qo_uca_v520, &qo_unicase_unicode520, 2, 1, 4, 2, 0, 0xE3329A35,
    &qo_charset_gb18030_uca_handler, &qo_collation_gb18030_uca_handler);

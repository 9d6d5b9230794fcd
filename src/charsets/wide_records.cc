// The records of ucs2, utf16, utf16le and utf32 with their general and bin collations, the
// character-set handler tables of the four sets, and the single-byte tables of the ucs2 records.
//
// The records are static; only their state word changes (through the registry). The tables are
// constant.
#include "charsets/byte_tables.h"
#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

namespace {

// ---- single-byte tables of the ucs2 records ---------------------------------------------------

// The ASCII classes of the utf8 tables, but no class for bytes 0x80 to 0xFF (they are never a
// character of their own here); the case maps are the utf8 ones. Read one past the byte.
const uchar ctype_ucs2[QO_CS_CTYPE_TABLE_SIZE] = {0, QO_BYTES256(qo_ascii_class)};
constexpr const uchar *to_lower_ucs2 = to_lower_utf8;
constexpr const uchar *to_upper_ucs2 = to_upper_utf8;

}  // namespace

// ---- character-set handler tables -------------------------------------------------------------

const QO_CHARSET_HANDLER qo_charset_ucs2_handler = {
    nullptr,  // init
    qo_ismbchar_ucs2,
    qo_mbcharlen_ucs2,
    qo_numchars_ucs2,
    qo_charpos_ucs2,
    qo_well_formed_len_ucs2,
    qo_lengthsp_mb2,
    qo_numcells_mb,
    qo_ucs2_uni,
    qo_uni_ucs2,
    qo_mb_ctype_mb,
    qo_caseup_str_mb2_or_mb4,
    qo_casedn_str_mb2_or_mb4,
    qo_caseup_ucs2,
    qo_casedn_ucs2,
    qo_snprintf_mb2,
    qo_l10tostr_mb2_or_mb4,
    qo_ll10tostr_mb2_or_mb4,
    qo_fill_ucs2,
    qo_strntol_mb2_or_mb4,
    qo_strntoul_mb2_or_mb4,
    qo_strntoll_mb2_or_mb4,
    qo_strntoull_mb2_or_mb4,
    qo_strntod_mb2_or_mb4,
    qo_strtoll10_mb2,
    qo_strntoull10rnd_mb2_or_mb4,
    qo_scan_mb2,
};

const QO_CHARSET_HANDLER qo_charset_utf16_handler = {
    nullptr,  // init
    qo_ismbchar_utf16,
    qo_mbcharlen_utf16,
    qo_numchars_utf16,
    qo_charpos_utf16,
    qo_well_formed_len_utf16,
    qo_lengthsp_mb2,
    qo_numcells_mb,
    qo_utf16_uni,
    qo_uni_utf16,
    qo_mb_ctype_mb,
    qo_caseup_str_mb2_or_mb4,
    qo_casedn_str_mb2_or_mb4,
    qo_caseup_utf16,
    qo_casedn_utf16,
    qo_snprintf_mb2,
    qo_l10tostr_mb2_or_mb4,
    qo_ll10tostr_mb2_or_mb4,
    qo_fill_mb2,
    qo_strntol_mb2_or_mb4,
    qo_strntoul_mb2_or_mb4,
    qo_strntoll_mb2_or_mb4,
    qo_strntoull_mb2_or_mb4,
    qo_strntod_mb2_or_mb4,
    qo_strtoll10_mb2,
    qo_strntoull10rnd_mb2_or_mb4,
    qo_scan_mb2,
};

const QO_CHARSET_HANDLER qo_charset_utf16le_handler = {
    nullptr,  // init
    qo_ismbchar_utf16,
    qo_mbcharlen_utf16,
    qo_numchars_utf16,
    qo_charpos_utf16,
    qo_well_formed_len_utf16,
    qo_lengthsp_utf16le,
    qo_numcells_mb,
    qo_utf16le_uni,
    qo_uni_utf16le,
    qo_mb_ctype_mb,
    qo_caseup_str_mb2_or_mb4,
    qo_casedn_str_mb2_or_mb4,
    qo_caseup_utf16,
    qo_casedn_utf16,
    qo_snprintf_mb2,
    qo_l10tostr_mb2_or_mb4,
    qo_ll10tostr_mb2_or_mb4,
    qo_fill_mb2,
    qo_strntol_mb2_or_mb4,
    qo_strntoul_mb2_or_mb4,
    qo_strntoll_mb2_or_mb4,
    qo_strntoull_mb2_or_mb4,
    qo_strntod_mb2_or_mb4,
    qo_strtoll10_mb2,
    qo_strntoull10rnd_mb2_or_mb4,
    qo_scan_mb2,
};

const QO_CHARSET_HANDLER qo_charset_utf32_handler = {
    nullptr,  // init
    qo_ismbchar_utf32,
    qo_mbcharlen_utf32,
    qo_numchars_utf32,
    qo_charpos_utf32,
    qo_well_formed_len_utf32,
    qo_lengthsp_utf32,
    qo_numcells_mb,
    qo_utf32_uni,
    qo_uni_utf32,
    qo_mb_ctype_mb,
    qo_caseup_str_mb2_or_mb4,
    qo_casedn_str_mb2_or_mb4,
    qo_caseup_utf32,
    qo_casedn_utf32,
    qo_snprintf_utf32,
    qo_l10tostr_mb2_or_mb4,
    qo_ll10tostr_mb2_or_mb4,
    qo_fill_utf32,
    qo_strntol_mb2_or_mb4,
    qo_strntoul_mb2_or_mb4,
    qo_strntoll_mb2_or_mb4,
    qo_strntoull_mb2_or_mb4,
    qo_strntod_mb2_or_mb4,
    qo_strtoll10_utf32,
    qo_strntoull10rnd_mb2_or_mb4,
    qo_scan_utf32,
};

// ---- records ----------------------------------------------------------------------------------

namespace {

constexpr uint kWideState = QO_CS_COMPILED | QO_CS_UNICODE | QO_CS_NONASCII;

// The fields every record here shares; the rest varies per collation.
constexpr CHARSET_INFO wide_record(uint number, uint state, const char *csname, const char *name,
                                   const char *comment, bool ucs2_tables, bool sort_order,
                                   const QO_UNICASE_INFO *caseinfo, uint mbminlen, uint mbmaxlen,
                                   const QO_CHARSET_HANDLER *cset,
                                   const QO_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{
      number,                                 // number
      0,                                      // primary_number
      0,                                      // binary_number
      kWideState | state,                     // state
      csname,                                 // csname
      name,                                   // name
      comment,                                // comment
      nullptr,                                // tailoring
      nullptr,                                // coll_param
      ucs2_tables ? ctype_ucs2 : nullptr,     // ctype
      ucs2_tables ? to_lower_ucs2 : nullptr,  // to_lower
      ucs2_tables ? to_upper_ucs2 : nullptr,  // to_upper
      sort_order ? to_upper_ucs2 : nullptr,   // sort_order
      nullptr,                                // uca
      nullptr,                                // tab_to_uni
      nullptr,                                // tab_from_uni
      caseinfo,                               // caseinfo
      nullptr,                                // state_maps
      nullptr,                                // ident_map
      1,                                      // strxfrm_multiply
      1,                                      // caseup_multiply
      1,                                      // casedn_multiply
      mbminlen,                               // mbminlen
      mbmaxlen,                               // mbmaxlen
      1,                                      // mbmaxlenlen
      0,                                      // min_sort_char
      0xFFFF,                                 // max_sort_char
      ' ',                                    // pad_char
      false,                                  // escape_with_backslash_is_dangerous
      1,                                      // levels_for_compare
      cset,                                   // cset
      coll,                                   // coll
      PAD_SPACE,                              // pad_attribute
  };
}

}  // namespace

// clang-format off
constinit CHARSET_INFO qo_charset_ucs2_general_ci = wide_record(
    35, QO_CS_PRIMARY | QO_CS_STRNXFRM, "ucs2", "ucs2_general_ci", "UCS-2 Unicode", true, true,
    &qo_unicase_default, 2, 2, &qo_charset_ucs2_handler, &qo_collation_ucs2_general_ci_handler);
constinit CHARSET_INFO qo_charset_ucs2_general_qorim500_ci = wide_record(
    159, QO_CS_STRNXFRM, "ucs2", "ucs2_general_qorim500_ci", "UCS-2 Unicode", true, true,
    &qo_unicase_qorim500, 2, 2, &qo_charset_ucs2_handler, &qo_collation_ucs2_general_ci_handler);
constinit CHARSET_INFO qo_charset_ucs2_bin = wide_record(
    90, QO_CS_BINSORT, "ucs2", "ucs2_bin", "UCS-2 Unicode", true, false,
    &qo_unicase_default, 2, 2, &qo_charset_ucs2_handler, &qo_collation_ucs2_bin_handler);
constinit CHARSET_INFO qo_charset_utf16_general_ci = wide_record(
    54, QO_CS_PRIMARY | QO_CS_STRNXFRM, "utf16", "utf16_general_ci", "UTF-16 Unicode", false, false,
    &qo_unicase_default, 2, 4, &qo_charset_utf16_handler, &qo_collation_utf16_general_ci_handler);
constinit CHARSET_INFO qo_charset_utf16_bin = wide_record(
    55, QO_CS_BINSORT | QO_CS_STRNXFRM, "utf16", "utf16_bin", "UTF-16 Unicode", false, false,
    &qo_unicase_default, 2, 4, &qo_charset_utf16_handler, &qo_collation_utf16_bin_handler);
constinit CHARSET_INFO qo_charset_utf16le_general_ci = wide_record(
    56, QO_CS_PRIMARY | QO_CS_STRNXFRM, "utf16le", "utf16le_general_ci", "UTF-16LE Unicode", false,
    false, &qo_unicase_default, 2, 4, &qo_charset_utf16le_handler,
    &qo_collation_utf16_general_ci_handler);
constinit CHARSET_INFO qo_charset_utf16le_bin = wide_record(
    62, QO_CS_BINSORT | QO_CS_STRNXFRM, "utf16le", "utf16le_bin", "UTF-16LE Unicode", false, false,
    &qo_unicase_default, 2, 4, &qo_charset_utf16le_handler, &qo_collation_utf16_bin_handler);
constinit CHARSET_INFO qo_charset_utf32_general_ci = wide_record(
    60, QO_CS_PRIMARY | QO_CS_STRNXFRM | QO_CS_UNICODE_SUPPLEMENT, "utf32", "utf32_general_ci",
    "UTF-32 Unicode", false, false, &qo_unicase_default, 4, 4, &qo_charset_utf32_handler,
    &qo_collation_utf32_general_ci_handler);
constinit CHARSET_INFO qo_charset_utf32_bin = wide_record(
    61, QO_CS_BINSORT | QO_CS_STRNXFRM, "utf32", "utf32_bin", "UTF-32 Unicode", false, false,
    &qo_unicase_default, 4, 4, &qo_charset_utf32_handler, &qo_collation_utf32_bin_handler);
// clang-format on

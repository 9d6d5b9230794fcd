// The records of the utf8, utf8mb4 and filename collations, the three character-set handler
// tables they share (also with the UCA collations of utf8 and utf8mb4) and their single-byte
// tables. The records are static data; only their state word changes (through the registry).
// The filename record is never registered.
#include "charsets/byte_tables.h"
#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

namespace {

// Classes of a byte as the first byte of a UTF-8 character: the ASCII classes, 03 (a letter of
// no case) for every byte that starts or continues a multi-byte character, 0 for 0xFF.
constexpr uchar utf8_class(int c) {
  if (c < 0x80) return qo_ascii_class(c);
  return c == 0xFF ? 0 : _QO_U | _QO_L;
}

}  // namespace

// Entry 0 stands for the end of input and has no class.
const uchar ctype_utf8[QO_CS_CTYPE_TABLE_SIZE] = {0, QO_BYTES256(utf8_class)};
const uchar to_lower_utf8[QO_CS_TO_LOWER_TABLE_SIZE] = {QO_BYTES256(qo_ascii_lower)};
const uchar to_upper_utf8[QO_CS_TO_UPPER_TABLE_SIZE] = {QO_BYTES256(qo_ascii_upper)};
// utf8mb4 has the same single-byte tables.
const uchar (&ctype_utf8mb4)[QO_CS_CTYPE_TABLE_SIZE] = ctype_utf8;
const uchar (&to_lower_utf8mb4)[QO_CS_TO_LOWER_TABLE_SIZE] = to_lower_utf8;
const uchar (&to_upper_utf8mb4)[QO_CS_TO_UPPER_TABLE_SIZE] = to_upper_utf8;

// ---- character-set handler tables -------------------------------------------------------------

const QO_CHARSET_HANDLER qo_charset_utf8_handler = {
    nullptr,  // init
    qo_ismbchar_utf8,
    qo_mbcharlen_utf8,
    qo_numchars_mb,
    qo_charpos_mb,
    qo_well_formed_len_utf8,
    qo_lengthsp_8bit,
    qo_numcells_mb,
    qo_mb_wc_utf8_thunk,
    qo_uni_utf8,
    qo_mb_ctype_mb,
    qo_caseup_str_utf8,
    qo_casedn_str_utf8,
    qo_caseup_utf8,
    qo_casedn_utf8,
    qo_snprintf_8bit,
    qo_long10_to_str_8bit,
    qo_longlong10_to_str_8bit,
    qo_fill_8bit,
    qo_strntol_8bit,
    qo_strntoul_8bit,
    qo_strntoll_8bit,
    qo_strntoull_8bit,
    qo_strntod_8bit,
    qo_strtoll10_8bit,
    qo_strntoull10rnd_8bit,
    qo_scan_8bit,
};

const QO_CHARSET_HANDLER qo_charset_utf8mb4_handler = {
    nullptr,  // init
    qo_ismbchar_utf8mb4,
    qo_mbcharlen_utf8mb4,
    qo_numchars_mb,
    qo_charpos_mb4,
    qo_well_formed_len_utf8mb4,
    qo_lengthsp_8bit,
    qo_numcells_mb,
    qo_mb_wc_utf8mb4_thunk,
    qo_wc_mb_utf8mb4,
    qo_mb_ctype_mb,
    qo_caseup_str_utf8mb4,
    qo_casedn_str_utf8mb4,
    qo_caseup_utf8mb4,
    qo_casedn_utf8mb4,
    qo_snprintf_8bit,
    qo_long10_to_str_8bit,
    qo_longlong10_to_str_8bit,
    qo_fill_8bit,
    qo_strntol_8bit,
    qo_strntoul_8bit,
    qo_strntoll_8bit,
    qo_strntoull_8bit,
    qo_strntod_8bit,
    qo_strtoll10_8bit,
    qo_strntoull10rnd_8bit,
    qo_scan_8bit,
};

// The filename set decodes, encodes and validates its own spelling; the other slots are utf8's.
const QO_CHARSET_HANDLER qo_charset_filename_handler = {
    nullptr,  // init
    qo_ismbchar_utf8,
    qo_mbcharlen_utf8,
    qo_numchars_mb,
    qo_charpos_mb,
    qo_well_formed_len_mb,
    qo_lengthsp_8bit,
    qo_numcells_mb,
    qo_mb_wc_filename,
    qo_wc_mb_filename,
    qo_mb_ctype_mb,
    qo_caseup_str_utf8,
    qo_casedn_str_utf8,
    qo_caseup_utf8,
    qo_casedn_utf8,
    qo_snprintf_8bit,
    qo_long10_to_str_8bit,
    qo_longlong10_to_str_8bit,
    qo_fill_8bit,
    qo_strntol_8bit,
    qo_strntoul_8bit,
    qo_strntoll_8bit,
    qo_strntoull_8bit,
    qo_strntod_8bit,
    qo_strtoll10_8bit,
    qo_strntoull10rnd_8bit,
    qo_scan_8bit,
};

// ---- records ----------------------------------------------------------------------------------

namespace {

constexpr CHARSET_INFO qo_unicode_record(uint number, uint state, const char *csname,
                                         const char *name, const char *comment,
                                         const uchar *sort_order, const QO_UNICASE_INFO *caseinfo,
                                         uint mbmaxlen, const QO_CHARSET_HANDLER *cset,
                                         const QO_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{number,
                      0,  // primary_number
                      0,  // binary_number
                      QO_CS_COMPILED | state,
                      csname,
                      name,
                      comment,
                      nullptr,  // tailoring
                      nullptr,  // coll_param
                      ctype_utf8,
                      to_lower_utf8,
                      to_upper_utf8,
                      sort_order,
                      nullptr,  // uca
                      nullptr,  // tab_to_uni
                      nullptr,  // tab_from_uni
                      caseinfo,
                      nullptr,  // state_maps
                      nullptr,  // ident_map
                      1,        // strxfrm_multiply
                      1,        // caseup_multiply
                      1,        // casedn_multiply
                      1,        // mbminlen
                      mbmaxlen,
                      1,       // mbmaxlenlen
                      0,       // min_sort_char
                      0xFFFF,  // max_sort_char
                      ' ',     // pad_char
                      false,   // escape_with_backslash_is_dangerous
                      1,       // levels_for_compare
                      cset,
                      coll,
                      PAD_SPACE};
}

constexpr const char kUtf8Comment[] = "UTF-8 Unicode";

}  // namespace

CHARSET_INFO qo_charset_utf8_general_ci =
    qo_unicode_record(33, QO_CS_PRIMARY | QO_CS_STRNXFRM | QO_CS_UNICODE, "utf8", "utf8_general_ci",
                      kUtf8Comment, to_upper_utf8, &qo_unicase_default, 3, &qo_charset_utf8_handler,
                      &qo_collation_utf8_general_ci_handler);

CHARSET_INFO qo_charset_utf8_tolower_ci =
    qo_unicode_record(76, QO_CS_STRNXFRM | QO_CS_UNICODE | QO_CS_LOWER_SORT, "utf8",
                      "utf8_tolower_ci", kUtf8Comment, to_upper_utf8, &qo_unicase_default, 3,
                      &qo_charset_utf8_handler, &qo_collation_utf8_general_ci_handler);

CHARSET_INFO qo_charset_utf8_general_qorim500_ci =
    qo_unicode_record(223, QO_CS_STRNXFRM | QO_CS_UNICODE, "utf8", "utf8_general_qorim500_ci",
                      kUtf8Comment, to_upper_utf8, &qo_unicase_qorim500, 3,
                      &qo_charset_utf8_handler, &qo_collation_utf8_general_ci_handler);

CHARSET_INFO qo_charset_utf8_bin = qo_unicode_record(
    83, QO_CS_BINSORT | QO_CS_STRNXFRM | QO_CS_UNICODE, "utf8", "utf8_bin", kUtf8Comment, nullptr,
    &qo_unicase_default, 3, &qo_charset_utf8_handler, &qo_collation_utf8_bin_handler);

CHARSET_INFO qo_charset_filename = qo_unicode_record(
    17, QO_CS_PRIMARY | QO_CS_STRNXFRM | QO_CS_UNICODE | QO_CS_HIDDEN | QO_CS_NONASCII, "filename",
    "filename", "", to_upper_utf8, &qo_unicase_default, 5, &qo_charset_filename_handler,
    &qo_collation_filename_handler);

CHARSET_INFO qo_charset_utf8mb4_general_ci =
    qo_unicode_record(45, QO_CS_STRNXFRM | QO_CS_UNICODE | QO_CS_UNICODE_SUPPLEMENT, "utf8mb4",
                      "utf8mb4_general_ci", kUtf8Comment, to_upper_utf8mb4, &qo_unicase_default, 4,
                      &qo_charset_utf8mb4_handler, &qo_collation_utf8mb4_general_ci_handler);

CHARSET_INFO qo_charset_utf8mb4_bin =
    qo_unicode_record(46, QO_CS_BINSORT | QO_CS_STRNXFRM | QO_CS_UNICODE | QO_CS_UNICODE_SUPPLEMENT,
                      "utf8mb4", "utf8mb4_bin", kUtf8Comment, nullptr, &qo_unicase_default, 4,
                      &qo_charset_utf8mb4_handler, &qo_collation_utf8mb4_bin_handler);

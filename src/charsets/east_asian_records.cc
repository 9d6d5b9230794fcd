// The sixteen records of the East Asian multi-byte character sets (a `_ci` and a `_bin`
// collation per set) and their eight character-set handler tables. The records are static data;
// only their state word changes (through the registry).
#include "charsets/east_asian.h"
#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

// The single-byte tables are those of utf8.
const uchar (&ctype_east_asian)[QO_CS_CTYPE_TABLE_SIZE] = ctype_utf8;
const uchar (&to_lower_east_asian)[QO_CS_TO_LOWER_TABLE_SIZE] = to_lower_utf8;
const uchar (&to_upper_east_asian)[QO_CS_TO_UPPER_TABLE_SIZE] = to_upper_utf8;

// ---- character-set handler tables -------------------------------------------------------------

// Every set shares the generic multi-byte slots and the single-byte number slots; the rest are
// the set's own.
#define QO_EA_CHARSET_HANDLER(ismbchar, mbcharlen, well_formed_len, numcells, mb_wc, wc_mb, \
                              caseup, casedn)                                               \
  {                                                                                         \
    nullptr, ismbchar, mbcharlen, qo_numchars_mb, qo_charpos_mb, well_formed_len,           \
        qo_lengthsp_8bit, numcells, mb_wc, wc_mb, qo_mb_ctype_mb, qo_caseup_str_mb,         \
        qo_casedn_str_mb, caseup, casedn, qo_snprintf_8bit, qo_long10_to_str_8bit,          \
        qo_longlong10_to_str_8bit, qo_fill_8bit, qo_strntol_8bit, qo_strntoul_8bit,         \
        qo_strntoll_8bit, qo_strntoull_8bit, qo_strntod_8bit, qo_strtoll10_8bit,            \
        qo_strntoull10rnd_8bit, qo_scan_8bit                                                \
  }

const QO_CHARSET_HANDLER qo_charset_big5_handler =
    QO_EA_CHARSET_HANDLER(ismbchar_big5, mbcharlen_big5, qo_well_formed_len_big5, qo_numcells_8bit,
                          qo_mb_wc_big5, qo_wc_mb_big5, qo_caseup_mb, qo_casedn_mb);
const QO_CHARSET_HANDLER qo_charset_cp932_handler = QO_EA_CHARSET_HANDLER(
    ismbchar_cp932, mbcharlen_cp932, qo_well_formed_len_cp932, qo_numcells_cp932, qo_mb_wc_cp932,
    qo_wc_mb_cp932, qo_caseup_mb, qo_casedn_mb);
const QO_CHARSET_HANDLER qo_charset_eucjpms_handler = QO_EA_CHARSET_HANDLER(
    ismbchar_eucjpms, mbcharlen_eucjpms, qo_well_formed_len_eucjpms, qo_numcells_eucjpms,
    qo_mb_wc_eucjpms, qo_wc_mb_eucjpms, qo_caseup_ujis, qo_casedn_ujis);
const QO_CHARSET_HANDLER qo_charset_euckr_handler = QO_EA_CHARSET_HANDLER(
    ismbchar_euc_kr, mbcharlen_euc_kr, qo_well_formed_len_euckr, qo_numcells_8bit, qo_mb_wc_euc_kr,
    qo_wc_mb_euc_kr, qo_caseup_mb_varlen, qo_casedn_mb);
const QO_CHARSET_HANDLER qo_charset_gb2312_handler = QO_EA_CHARSET_HANDLER(
    ismbchar_gb2312, mbcharlen_gb2312, qo_well_formed_len_gb2312, qo_numcells_8bit, qo_mb_wc_gb2312,
    qo_wc_mb_gb2312, qo_caseup_mb, qo_casedn_mb);
const QO_CHARSET_HANDLER qo_charset_gbk_handler =
    QO_EA_CHARSET_HANDLER(ismbchar_gbk, mbcharlen_gbk, qo_well_formed_len_gbk, qo_numcells_8bit,
                          qo_mb_wc_gbk, qo_wc_mb_gbk, qo_caseup_mb, qo_casedn_mb);
const QO_CHARSET_HANDLER qo_charset_sjis_handler =
    QO_EA_CHARSET_HANDLER(ismbchar_sjis, mbcharlen_sjis, qo_well_formed_len_sjis, qo_numcells_sjis,
                          qo_mb_wc_sjis, qo_wc_mb_sjis, qo_caseup_mb, qo_casedn_mb);
const QO_CHARSET_HANDLER qo_charset_ujis_handler =
    QO_EA_CHARSET_HANDLER(ismbchar_ujis, mbcharlen_ujis, qo_well_formed_len_ujis, qo_numcells_eucjp,
                          qo_mb_wc_euc_jp, qo_wc_mb_euc_jp, qo_caseup_ujis, qo_casedn_ujis);
#undef QO_EA_CHARSET_HANDLER

// ---- records ----------------------------------------------------------------------------------

namespace {

// The fields every one of the sixteen records shares are fixed here; `ci` selects the `_ci`
// form (PRIMARY, the set's weights, its own collation) or the `_bin` form (BINSORT, no weights,
// the multi-byte byte-order collation).
constexpr CHARSET_INFO ea_record(uint number, bool ci, uint flags, const char *csname,
                                 const char *name, const char *comment, const uchar *sort_order,
                                 const QO_UNICASE_INFO *caseinfo, uint mbmaxlen,
                                 uchar casedn_multiply, qo_wc_t max_sort_char, bool dangerous,
                                 const QO_CHARSET_HANDLER *cset, const QO_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{number,
                      0,  // primary_number
                      0,  // binary_number
                      QO_CS_COMPILED | (ci ? QO_CS_PRIMARY : QO_CS_BINSORT) | flags,
                      csname,
                      name,
                      comment,
                      nullptr,  // tailoring
                      nullptr,  // coll_param
                      ctype_utf8,
                      to_lower_utf8,
                      to_upper_utf8,
                      ci ? sort_order : nullptr,
                      nullptr,  // uca
                      nullptr,  // tab_to_uni
                      nullptr,  // tab_from_uni
                      caseinfo,
                      nullptr,  // state_maps
                      nullptr,  // ident_map
                      1,        // strxfrm_multiply
                      1,        // caseup_multiply
                      casedn_multiply,
                      1,  // mbminlen
                      mbmaxlen,
                      1,  // mbmaxlenlen
                      0,  // min_sort_char
                      max_sort_char,
                      ' ',  // pad_char
                      dangerous,
                      1,  // levels_for_compare
                      cset,
                      ci ? coll : &qo_collation_mb_bin_handler,
                      PAD_SPACE};
}

constexpr bool kCi = true;
constexpr bool kBin = false;

}  // namespace

CHARSET_INFO qo_charset_big5_chinese_ci =
    ea_record(1, kCi, QO_CS_STRNXFRM, "big5", "big5_chinese_ci", "Big5 Traditional Chinese",
              sort_order_big5, &qo_caseinfo_big5, 2, 1, 0xF9D5, true, &qo_charset_big5_handler,
              &qo_collation_big5_chinese_ci_handler);
CHARSET_INFO qo_charset_big5_bin =
    ea_record(84, kBin, 0, "big5", "big5_bin", "Big5 Traditional Chinese", nullptr,
              &qo_caseinfo_big5, 2, 1, 0xF9FE, true, &qo_charset_big5_handler, nullptr);

CHARSET_INFO qo_charset_cp932_japanese_ci =
    ea_record(95, kCi, QO_CS_STRNXFRM, "cp932", "cp932_japanese_ci", "SJIS for Windows Japanese",
              sort_order_cp932, &qo_caseinfo_cp932, 2, 1, 0xFCFC, true, &qo_charset_cp932_handler,
              &qo_collation_cp932_japanese_ci_handler);
CHARSET_INFO qo_charset_cp932_bin =
    ea_record(96, kBin, 0, "cp932", "cp932_bin", "SJIS for Windows Japanese", nullptr,
              &qo_caseinfo_cp932, 2, 1, 0xFCFC, true, &qo_charset_cp932_handler, nullptr);

CHARSET_INFO qo_charset_eucjpms_japanese_ci =
    ea_record(97, kCi, 0, "eucjpms", "eucjpms_japanese_ci", "UJIS for Windows Japanese",
              sort_order_eucjpms, &qo_caseinfo_eucjpms, 3, 2, 0xFEFE, false,
              &qo_charset_eucjpms_handler, &qo_collation_eucjpms_japanese_ci_handler);
CHARSET_INFO qo_charset_eucjpms_bin =
    ea_record(98, kBin, 0, "eucjpms", "eucjpms_bin", "UJIS for Windows Japanese", nullptr,
              &qo_caseinfo_eucjpms, 3, 2, 0xFEFE, false, &qo_charset_eucjpms_handler, nullptr);

CHARSET_INFO qo_charset_euckr_korean_ci = ea_record(
    19, kCi, 0, "euckr", "euckr_korean_ci", "EUC-KR Korean", sort_order_euckr, &qo_caseinfo_euckr,
    2, 1, 0xFEFE, false, &qo_charset_euckr_handler, &qo_collation_euckr_korean_ci_handler);
CHARSET_INFO qo_charset_euckr_bin =
    ea_record(85, kBin, 0, "euckr", "euckr_bin", "EUC-KR Korean", nullptr, &qo_caseinfo_euckr, 2, 1,
              0xFEFE, false, &qo_charset_euckr_handler, nullptr);

CHARSET_INFO qo_charset_gb2312_chinese_ci =
    ea_record(24, kCi, 0, "gb2312", "gb2312_chinese_ci", "GB2312 Simplified Chinese",
              sort_order_gb2312, &qo_caseinfo_gb2312, 2, 1, 0xF7FE, false,
              &qo_charset_gb2312_handler, &qo_collation_gb2312_chinese_ci_handler);
CHARSET_INFO qo_charset_gb2312_bin =
    ea_record(86, kBin, 0, "gb2312", "gb2312_bin", "GB2312 Simplified Chinese", nullptr,
              &qo_caseinfo_gb2312, 2, 1, 0xF7FE, false, &qo_charset_gb2312_handler, nullptr);

CHARSET_INFO qo_charset_gbk_chinese_ci =
    ea_record(28, kCi, QO_CS_STRNXFRM, "gbk", "gbk_chinese_ci", "GBK Simplified Chinese",
              sort_order_gbk, &qo_caseinfo_gbk, 2, 1, 0xA967, true, &qo_charset_gbk_handler,
              &qo_collation_gbk_chinese_ci_handler);
CHARSET_INFO qo_charset_gbk_bin =
    ea_record(87, kBin, 0, "gbk", "gbk_bin", "GBK Simplified Chinese", nullptr, &qo_caseinfo_gbk, 2,
              1, 0xFEFE, true, &qo_charset_gbk_handler, nullptr);

CHARSET_INFO qo_charset_sjis_japanese_ci =
    ea_record(13, kCi, QO_CS_STRNXFRM | QO_CS_NONASCII, "sjis", "sjis_japanese_ci",
              "Shift-JIS Japanese", sort_order_sjis, &qo_caseinfo_sjis, 2, 1, 0xFCFC, true,
              &qo_charset_sjis_handler, &qo_collation_sjis_japanese_ci_handler);
CHARSET_INFO qo_charset_sjis_bin =
    ea_record(88, kBin, QO_CS_NONASCII, "sjis", "sjis_bin", "Shift-JIS Japanese", nullptr,
              &qo_caseinfo_sjis, 2, 1, 0xFCFC, true, &qo_charset_sjis_handler, nullptr);

CHARSET_INFO qo_charset_ujis_japanese_ci = ea_record(
    12, kCi, 0, "ujis", "ujis_japanese_ci", "EUC-JP Japanese", sort_order_ujis, &qo_caseinfo_ujis,
    3, 2, 0xFEFE, false, &qo_charset_ujis_handler, &qo_collation_ujis_japanese_ci_handler);
CHARSET_INFO qo_charset_ujis_bin =
    ea_record(91, kBin, 0, "ujis", "ujis_bin", "EUC-JP Japanese", nullptr, &qo_caseinfo_ujis, 3, 2,
              0xFEFE, false, &qo_charset_ujis_handler, nullptr);

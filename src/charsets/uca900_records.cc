// The 49 built-in collations of the UCA 9.0.0 family: 48 utf8mb4 collations over the UCA 9.0.0
// scanner and operations, in id order, and utf8mb4_0900_bin, which orders by bytes. The records
// are static data; their init slot (qo_coll_init_uca) completes a tailored one on first use under
// the registry's lock; only the fields that slot fills and the state word change afterwards.
//
// The rule texts are those of the CLDR 30 language tailorings, in the rule syntax of the
// tailoring parser. spanish, roman and esperanto hold the same bytes as the legacy collations'
// texts of those names. The Japanese and Chinese texts are generated (uca900_tailoring.inc).
#include "charsets/uca900_records.h"

#include "charsets/uca.h"
#include "charsets/uca900_tailoring.h"
#include "charsets/unicode.h"

namespace {

// 75 characters
const char de_pb_cldr_30[] =
    "&AE << \\u00E4 <<< \\u00C4 &OE << \\u00F6 <<< \\u00D6 &UE << \\u00FC <<< \\u00DC ";
// 422 characters
const char is_cldr_30[] =
    "&[before 1]b       <  \\u00E1 <<< \\u00C1 &          d       << \\u0111 <<< \\u0110 < "
    "\\u00F0 <<< \\u00D0 &[before 1]f       <  \\u00E9 <<< \\u00C9 &[before 1]j       <  "
    "\\u00ED <<< \\u00CD &[before 1]p       <  \\u00F3 <<< \\u00D3 &[before 1]v       <  "
    "\\u00FA <<< \\u00DA &[before 1]z       <  \\u00FD <<< \\u00DD &[before 1]\\u01C0 <  "
    "\\u00E6 <<< \\u00C6 << \\u00E4 <<< \\u00C4 <  \\u00F6 <<< \\u00D6 << \\u00F8 <<< "
    "\\u00D8 <  \\u00E5 <<< \\u00C5";
// 354 characters
const char lv_cldr_30[] =
    "&[before 1]D       <  \\u010D <<< \\u010C &[before 1]H       <  \\u0123 <<< "
    "\\u0122 &          I       << y       <<< Y &[before 1]L       <  \\u0137 <<< "
    "\\u0136 &[before 1]M       <  \\u013C <<< \\u013B &[before 1]O       <  \\u0146 <<< "
    "\\u0145 &[before 1]S       <  \\u0157 <<< \\u0156 &[before 1]T       <  \\u0161 <<< "
    "\\u0160 &[before 1]\\u01B7 <  \\u017E <<< \\u017D";
// 157 characters
const char ro_cldr_30[] =
    "&A < \\u0103 <<< \\u0102 <   \\u00E2 <<< \\u00C2 &I < \\u00EE <<< \\u00CE &S < "
    "\\u015F =   \\u0219 <<< \\u015E =   \\u0218 &T < \\u0163 =   \\u021B <<< \\u0162 =   "
    "\\u021A";
// 111 characters
const char sl_cldr_30[] =
    "&C < \\u010D <<< \\u010C < \\u0107 <<< \\u0106 &D < \\u0111 <<< \\u0110 &S < "
    "\\u0161 <<< \\u0160 &Z < \\u017E <<< \\u017D";
// 203 characters
const char pl_cldr_30[] =
    "&A < \\u0105 <<< \\u0104 &C < \\u0107 <<< \\u0106 &E < \\u0119 <<< \\u0118 &L < "
    "\\u0142 <<< \\u0141 &N < \\u0144 <<< \\u0143 &O < \\u00F3 <<< \\u00D3 &S < \\u015B <<< "
    "\\u015A &Z < \\u017A <<< \\u0179 < \\u017C <<< \\u017B";
// 175 characters
const char et_cldr_30[] =
    "&[before 1]T <   \\u0161 <<< \\u0160 < z         <<< Z <   \\u017E <<< "
    "\\u017D &[before 1]X <   \\u00F5 <<< \\u00D5 <   \\u00E4 <<< \\u00C4 <   \\u00F6 <<< "
    "\\u00D6 <   \\u00FC <<< \\u00DC";
// 24 characters
// Shared with the legacy Spanish collations (the same bytes).
const char spanish[] = "& N < \\u00F1 <<< \\u00D1 ";
// 415 characters
const char sv_cldr_30[] =
    "&          D       <<  \\u0111   <<< \\u0110 <<  \\u00F0 <<< "
    "\\u00D0 &          t       <<< \\u00FE/h &          T       <<< "
    "\\u00DE/H &          Y       <<  \\u00FC   <<< \\u00DC <<  \\u0171 <<< "
    "\\u0170 &[before 1]\\u01C0 <   \\u00E5   <<< \\u00C5 <   \\u00E4 <<< \\u00C4 << "
    "\\u00E6   <<< \\u00C6 <<  \\u0119 <<< \\u0118 <  \\u00F6   <<< \\u00D6 <<  \\u00F8 <<< "
    "\\u00D8 << \\u0151   <<< \\u0150 <<  \\u0153 <<< \\u0152 << \\u00F4   <<< \\u00D4";
// 229 characters
const char tr_cldr_30[] =
    "&          C <   \\u00E7 <<< \\u00C7 &          G <   \\u011F <<< "
    "\\u011E &[before 1]i <   \\u0131 <<< I &          i <<< \\u0130 &          O <   "
    "\\u00F6 <<< \\u00D6 &          S <   \\u015F <<< \\u015E &          U <   \\u00FC <<< "
    "\\u00DC ";
// 129 characters
const char cs_cldr_30[] =
    "&C < \\u010D <<< \\u010C &H < ch      <<< cH       <<< Ch <<< CH &R < \\u0159 <<< "
    "\\u0158&S < \\u0161 <<< \\u0160&Z < \\u017E <<< \\u017D";
// 399 characters
const char da_cldr_30[] =
    "&          D       <<  \\u0111   <<< \\u0110 <<  \\u00F0 <<< "
    "\\u00D0 &          t       <<< \\u00FE/h &          T       <<< "
    "\\u00DE/H &          Y       <<  \\u00FC   <<< \\u00DC <<  \\u0171 <<< "
    "\\u0170 &[before 1]\\u01C0 <   \\u00E6   <<< \\u00C6 <<  \\u00E4 <<< \\u00C4 <   "
    "\\u00F8   <<< \\u00D8 <<  \\u00F6 <<< \\u00D6 <<  \\u0151   <<< \\u0150 <<  \\u0153 <<< "
    "\\u0152 <   \\u00E5   <<< \\u00C5 <<< aa      <<< Aa <<< AA";
// 294 characters
const char lt_cldr_30[] =
    "&\\u0300 = \\u0307\\u0300 &\\u0301 = \\u0307\\u0301 &\\u0303 = \\u0307\\u0303 &A << "
    "\\u0105 <<< \\u0104 &C <  \\u010D <<< \\u010C &E << \\u0119 <<< \\u0118 << \\u0117 <<< "
    "\\u0116&I << \\u012F <<< \\u012E << y       <<< Y &S <  \\u0161 <<< \\u0160 &U << "
    "\\u0173 <<< \\u0172 << \\u016B <<< \\u016A &Z <  \\u017E <<< \\u017D";
// 176 characters
const char sk_cldr_30[] =
    "&A < \\u00E4 <<< \\u00C4 &C < \\u010D <<< "
    "\\u010C &H < ch      <<< cH      <<< Ch <<< CH &O < \\u00F4 <<< \\u00D4 &R < "
    "\\u0159 <<< \\u0158 &S < \\u0161 <<< \\u0160 &Z < \\u017E <<< \\u017D";
// 89 characters
const char es_trad_cldr_30[] =
    "&N <  \\u00F1 <<< "
    "\\u00D1 &C <  ch      <<< Ch      <<< CH &l <  ll      <<< Ll      <<< LL";
// 30 characters
// Shared with the legacy Roman (Latin) collations.
const char roman[] = "& I << j <<< J & V << u <<< U ";
// 138 characters
// Shared with the legacy Esperanto collations.
const char esperanto[] =
    "& C < \\u0109 <<< \\u0108& G < \\u011D <<< \\u011C& H < \\u0125 <<< \\u0124& J < "
    "\\u0135 <<< \\u0134& S < \\u015d <<< \\u015c& U < \\u016d <<< \\u016c";
// 822 characters
const char hu_cldr_30[] =
    "&C  <   cs      <<< Cs      <<< CS &D  <   dz      <<< Dz      <<< DZ &DZ <   dzs     <<< Dzs "
    "    <<< DZS &G  <   gy      <<< Gy      <<< GY &L  <   ly      <<< Ly      <<< LY &N  <   ny  "
    "    <<< Ny      <<< NY &S  <   sz      <<< Sz      <<< SZ &T  <   ty      <<< Ty      <<< TY "
    "&Z  <   zs      <<< Zs      <<< ZS &O  <   "
    "\\u00F6 <<< \\u00D6 <<  \\u0151 <<< \\u0150 &U  <   \\u00FC <<< \\u00DC <<  \\u0171 <<< "
    "\\u0170 &cs <<< ccs/cs &Cs <<< Ccs/cs &CS <<< CCS/CS &dz <<< ddz/dz &Dz <<< Ddz/dz &DZ <<< "
    "DDZ/DZ &dzs<<< ddzs/dzs &Dzs<<< Ddzs/dzs &DZS<<< DDZS/DZS &gy <<< ggy/gy &Gy <<< Ggy/gy &GY "
    "<<< GGY/GY &ly <<< lly/ly &Ly <<< Lly/ly &LY <<< LLY/LY &ny <<< nny/ny &Ny <<< Nny/ny &NY <<< "
    "NNY/NY &sz <<< ssz/sz &Sz <<< Ssz/sz &SZ <<< SSZ/SZ &ty <<< tty/ty &Ty <<< Tty/ty &TY <<< "
    "TTY/TY &zs <<< zzs/zs &Zs <<< Zzs/zs &ZS <<< ZZS/ZS";
// 334 characters
const char hr_cldr_30[] =
    "&C <   \\u010D  <<< \\u010C <   \\u0107  <<< \\u0106 &D <   d\\u017E <<< \\u01C6 <<< D"
    "\\u017E <<< \\u01C5 <<< D\\u017D <<< \\u01C4  <   \\u0111 <<< "
    "\\u0110 &L <   lj       <<< \\u01C9 <<< Lj       <<< \\u01C8 <<< LJ <<< "
    "\\u01C7 &N <   nj       <<< \\u01CC <<< Nj       <<< \\u01CB <<< NJ <<< \\u01CA &S <   "
    "\\u0161  <<< \\u0160 &Z <   \\u017E  <<< \\u017D ";
// 236 characters
const char vi_cldr_30[] =
    "&\\u0300 << \\u0309 <<  \\u0303 << \\u0301 <<  \\u0323 &a       < \\u0103 <<< "
    "\\u0102 <  \\u00E2 <<< \\u00C2 &d       < \\u0111 <<< \\u0110 &e       < \\u00EA <<< "
    "\\u00CA &o       < \\u00F4 <<< \\u00D4 <  \\u01A1 <<< \\u01A0 &u       < \\u01B0 <<< "
    "\\u01AF";

constexpr uint kState = QO_CS_COMPILED | QO_CS_STRNXFRM | QO_CS_UNICODE | QO_CS_UNICODE_SUPPLEMENT;

constexpr CHARSET_INFO uca900(uint id, const char *name, uint state, const char *comment,
                              const char *tailoring, Coll_param *param, uchar levels,
                              qo_wc_t min_sort_char, uint strxfrm_multiply) {
  return CHARSET_INFO{id,
                      0,
                      0,
                      state,
                      "utf8mb4",
                      name,
                      comment,
                      tailoring,
                      param,
                      ctype_utf8,
                      nullptr,
                      nullptr,
                      nullptr,
                      &qo_uca_v900,
                      nullptr,
                      nullptr,
                      &qo_unicase_unicode900,
                      nullptr,
                      nullptr,
                      strxfrm_multiply,
                      1,
                      1,
                      1,
                      4,
                      1,
                      min_sort_char,
                      0x10FFFF,
                      0x20,
                      false,
                      levels,
                      &qo_charset_utf8mb4_handler,
                      &qo_collation_uca_900_handler,
                      NO_PAD};
}

constexpr CHARSET_INFO bin900() {
  CHARSET_INFO cs =
      uca900(309, "utf8mb4_0900_bin", kState | QO_CS_BINSORT, "", nullptr, nullptr, 1, 0, 1);
  cs.uca = nullptr;
  cs.coll = &qo_collation_utf8mb4_0900_bin_handler;
  return cs;
}

}  // namespace

constinit CHARSET_INFO qo_charset_utf8mb4_0900[QO_UCA900_COLLATION_COUNT] = {
    uca900(255, "utf8mb4_0900_ai_ci", kState | QO_CS_PRIMARY, "UTF-8 Unicode", nullptr, nullptr, 1,
           0x09, 0),
    uca900(256, "utf8mb4_de_pb_0900_ai_ci", kState, "", de_pb_cldr_30, nullptr, 1, 0x09, 0),
    uca900(257, "utf8mb4_is_0900_ai_ci", kState, "", is_cldr_30, nullptr, 1, 0x09, 0),
    uca900(258, "utf8mb4_lv_0900_ai_ci", kState, "", lv_cldr_30, nullptr, 1, 0x09, 0),
    uca900(259, "utf8mb4_ro_0900_ai_ci", kState, "", ro_cldr_30, nullptr, 1, 0x09, 0),
    uca900(260, "utf8mb4_sl_0900_ai_ci", kState, "", sl_cldr_30, nullptr, 1, 0x09, 0),
    uca900(261, "utf8mb4_pl_0900_ai_ci", kState, "", pl_cldr_30, nullptr, 1, 0x09, 0),
    uca900(262, "utf8mb4_et_0900_ai_ci", kState, "", et_cldr_30, nullptr, 1, 0x09, 0),
    uca900(263, "utf8mb4_es_0900_ai_ci", kState, "", spanish, nullptr, 1, 0x09, 0),
    uca900(264, "utf8mb4_sv_0900_ai_ci", kState, "", sv_cldr_30, nullptr, 1, 0x09, 0),
    uca900(265, "utf8mb4_tr_0900_ai_ci", kState, "", tr_cldr_30, nullptr, 1, 0x09, 0),
    uca900(266, "utf8mb4_cs_0900_ai_ci", kState, "", cs_cldr_30, nullptr, 1, 0x09, 0),
    uca900(267, "utf8mb4_da_0900_ai_ci", kState, "", da_cldr_30, nullptr, 1, 0x09, 0),
    uca900(268, "utf8mb4_lt_0900_ai_ci", kState, "", lt_cldr_30, nullptr, 1, 0x09, 0),
    uca900(269, "utf8mb4_sk_0900_ai_ci", kState, "", sk_cldr_30, nullptr, 1, 0x09, 0),
    uca900(270, "utf8mb4_es_trad_0900_ai_ci", kState, "", es_trad_cldr_30, nullptr, 1, 0x09, 0),
    uca900(271, "utf8mb4_la_0900_ai_ci", kState, "", roman, nullptr, 1, 0x09, 0),
    uca900(273, "utf8mb4_eo_0900_ai_ci", kState, "", esperanto, nullptr, 1, 0x09, 0),
    uca900(274, "utf8mb4_hu_0900_ai_ci", kState, "", hu_cldr_30, nullptr, 1, 0x09, 0),
    uca900(275, "utf8mb4_hr_0900_ai_ci", kState, "", hr_cldr_30, &hr_coll_param, 1, 0x09, 0),
    uca900(277, "utf8mb4_vi_0900_ai_ci", kState, "", vi_cldr_30, nullptr, 1, 0x09, 0),
    uca900(278, "utf8mb4_0900_as_cs", kState | QO_CS_CSSORT, "", nullptr, nullptr, 3, 0x09, 0),
    uca900(279, "utf8mb4_de_pb_0900_as_cs", kState | QO_CS_CSSORT, "", de_pb_cldr_30, nullptr, 3,
           0x09, 0),
    uca900(280, "utf8mb4_is_0900_as_cs", kState | QO_CS_CSSORT, "", is_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(281, "utf8mb4_lv_0900_as_cs", kState | QO_CS_CSSORT, "", lv_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(282, "utf8mb4_ro_0900_as_cs", kState | QO_CS_CSSORT, "", ro_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(283, "utf8mb4_sl_0900_as_cs", kState | QO_CS_CSSORT, "", sl_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(284, "utf8mb4_pl_0900_as_cs", kState | QO_CS_CSSORT, "", pl_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(285, "utf8mb4_et_0900_as_cs", kState | QO_CS_CSSORT, "", et_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(286, "utf8mb4_es_0900_as_cs", kState | QO_CS_CSSORT, "", spanish, nullptr, 3, 0x09, 0),
    uca900(287, "utf8mb4_sv_0900_as_cs", kState | QO_CS_CSSORT, "", sv_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(288, "utf8mb4_tr_0900_as_cs", kState | QO_CS_CSSORT, "", tr_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(289, "utf8mb4_cs_0900_as_cs", kState | QO_CS_CSSORT, "", cs_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(290, "utf8mb4_da_0900_as_cs", kState | QO_CS_CSSORT, "", da_cldr_30, &da_coll_param, 3,
           0x09, 0),
    uca900(291, "utf8mb4_lt_0900_as_cs", kState | QO_CS_CSSORT, "", lt_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(292, "utf8mb4_sk_0900_as_cs", kState | QO_CS_CSSORT, "", sk_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(293, "utf8mb4_es_trad_0900_as_cs", kState | QO_CS_CSSORT, "", es_trad_cldr_30, nullptr,
           3, 0x09, 0),
    uca900(294, "utf8mb4_la_0900_as_cs", kState | QO_CS_CSSORT, "", roman, nullptr, 3, 0x09, 0),
    uca900(296, "utf8mb4_eo_0900_as_cs", kState | QO_CS_CSSORT, "", esperanto, nullptr, 3, 0x09, 0),
    uca900(297, "utf8mb4_hu_0900_as_cs", kState | QO_CS_CSSORT, "", hu_cldr_30, nullptr, 3, 0x09,
           0),
    uca900(298, "utf8mb4_hr_0900_as_cs", kState | QO_CS_CSSORT, "", hr_cldr_30, &hr_coll_param, 3,
           0x09, 0),
    uca900(300, "utf8mb4_vi_0900_as_cs", kState | QO_CS_CSSORT, "", vi_cldr_30, &vi_coll_param, 3,
           0x09, 0),
    uca900(303, "utf8mb4_ja_0900_as_cs", kState | QO_CS_CSSORT, "", ja_cldr_30, &ja_coll_param, 3,
           0x20, 0),
    uca900(304, "utf8mb4_ja_0900_as_cs_ks", kState | QO_CS_CSSORT, "", ja_cldr_30, &ja_coll_param,
           4, 0x20, 24),
    uca900(305, "utf8mb4_0900_as_ci", kState, "", nullptr, nullptr, 2, 0x20, 0),
    uca900(306, "utf8mb4_ru_0900_ai_ci", kState, "", "" /* empty, not null */, &ru_coll_param, 1,
           0x20, 0),
    uca900(307, "utf8mb4_ru_0900_as_cs", kState | QO_CS_CSSORT, "", "", &ru_coll_param, 3, 0x20, 0),
    uca900(308, "utf8mb4_zh_0900_as_cs", kState | QO_CS_CSSORT, "", zh_cldr_30, &zh_coll_param, 3,
           0x20, 0),
    bin900(),
};

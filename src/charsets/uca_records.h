// The built-in UCA 4.0.0 and 5.2.0 collation records (uca_records.cc): for each of utf16, ucs2,
// utf32, utf8 and utf8mb4 an array of the same 24 collations in id order (id = the set's base id
// + offset: 101, 128, 160, 192, 224), and gb18030_unicode_520_ci (250).
//
// Ownership and threads: static data. The registry enters the records and readies each on first
// use under THR_LOCK_charset (the collation's init builds its tailored weights); afterwards they
// are only read.
#pragma once

#include "charsets/charset_info.h"

#define QO_UCA_COLLATIONS_PER_SET 24

// Offsets within each set's array.
enum qo_uca_collation_offset {
  QO_UCA_UNICODE_CI = 0,
  QO_UCA_ICELANDIC_CI,
  QO_UCA_LATVIAN_CI,
  QO_UCA_ROMANIAN_CI,
  QO_UCA_SLOVENIAN_CI,
  QO_UCA_POLISH_CI,
  QO_UCA_ESTONIAN_CI,
  QO_UCA_SPANISH_CI,
  QO_UCA_SWEDISH_CI,
  QO_UCA_TURKISH_CI,
  QO_UCA_CZECH_CI,
  QO_UCA_DANISH_CI,
  QO_UCA_LITHUANIAN_CI,
  QO_UCA_SLOVAK_CI,
  QO_UCA_SPANISH2_CI,
  QO_UCA_ROMAN_CI,
  QO_UCA_PERSIAN_CI,
  QO_UCA_ESPERANTO_CI,
  QO_UCA_HUNGARIAN_CI,
  QO_UCA_SINHALA_CI,
  QO_UCA_GERMAN2_CI,
  QO_UCA_CROATIAN_CI,
  QO_UCA_UNICODE_520_CI,
  QO_UCA_VIETNAMESE_CI
};

// The rule texts by offset (empty for unicode_ci and unicode_520_ci).
extern const char *const qo_uca_tailorings[QO_UCA_COLLATIONS_PER_SET];

extern CHARSET_INFO qo_charset_utf16_uca[QO_UCA_COLLATIONS_PER_SET];    // 101 to 124
extern CHARSET_INFO qo_charset_ucs2_uca[QO_UCA_COLLATIONS_PER_SET];     // 128 to 151
extern CHARSET_INFO qo_charset_utf32_uca[QO_UCA_COLLATIONS_PER_SET];    // 160 to 183
extern CHARSET_INFO qo_charset_utf8_uca[QO_UCA_COLLATIONS_PER_SET];     // 192 to 215
extern CHARSET_INFO qo_charset_utf8mb4_uca[QO_UCA_COLLATIONS_PER_SET];  // 224 to 247
extern CHARSET_INFO qo_charset_gb18030_unicode_520_ci;                  // 250

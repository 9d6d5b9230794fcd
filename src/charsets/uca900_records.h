// The 49 built-in UCA 9.0.0 collation records (uca900_records.cc), in id order from
// utf8mb4_0900_ai_ci (255) to utf8mb4_0900_bin (309); ids 272, 276, 295, 299, 301 and 302 are
// not used.
//
// Ownership and threads: static data. The registry enters the records and readies each on first
// use under THR_LOCK_charset (init builds the tailored weights); afterwards they are only read.
#pragma once

#include "charsets/charset_info.h"

#define QO_UCA900_COLLATION_COUNT 49

extern CHARSET_INFO qo_charset_utf8mb4_0900[QO_UCA900_COLLATION_COUNT];

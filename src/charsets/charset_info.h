// The record of one collation of one character set (CHARSET_INFO), its flags, its two tables
// of operations, and the declarations the character-set sources share: the registry, the
// generic single-byte operations, the binary and latin1 collations and the lexer state maps.
//
// Ownership and threads: built-in records are static data, their tables constant; records made
// from definition files live in the never-freed once-arena. After a record is ready
// (QO_CS_READY, published with a release store by the registry under THR_LOCK_charset and read
// with an acquire load) every slot is reentrant and takes no lock. Only `state` and, before the
// record is ready, the fields the `init` slots fill may change.
//
// Return conventions: bool true = failure; -1 / null on failure where a pointer or int is
// returned; decoding and encoding results as described at QO_CS_ILSEQ below.
#pragma once

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "hostlib/int_conv.h"  // QO_ERRNO_EDOM, QO_ERRNO_ERANGE
#include "hostlib/library.h"   // loglevel, QO_WME, THR_LOCK_charset
#include "hostlib/psi_noop.h"  // PSI_memory_key

typedef unsigned char uchar;
typedef unsigned int uint;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;
typedef unsigned long ulong;
typedef long long longlong;
typedef unsigned long long ulonglong;

// A Unicode code point.
typedef uint64_t qo_wc_t;

// ---- sizes and numbers ------------------------------------------------------------------------

#define QO_CHARSET_UNDEFINED 0
#define QO_ALL_CHARSETS_SIZE 2048
#define ILLEGAL_CHARSET_INFO_NUMBER (~0U)

#define QO_CS_NAME_SIZE 32
#define QO_CS_CTYPE_TABLE_SIZE 257
#define QO_CS_TO_LOWER_TABLE_SIZE 256
#define QO_CS_TO_UPPER_TABLE_SIZE 256
#define QO_CS_SORT_ORDER_TABLE_SIZE 256
#define QO_CS_TO_UNI_TABLE_SIZE 256

// ---- record flags (CHARSET_INFO::state) -------------------------------------------------------

#define QO_CS_COMPILED 1
#define QO_CS_CONFIG 2
#define QO_CS_INDEX 4
#define QO_CS_LOADED 8
#define QO_CS_BINSORT 16
#define QO_CS_PRIMARY 32
#define QO_CS_STRNXFRM 64
#define QO_CS_UNICODE 128
#define QO_CS_READY 256
#define QO_CS_AVAILABLE 512
#define QO_CS_CSSORT 1024
#define QO_CS_HIDDEN 2048
#define QO_CS_PUREASCII 4096
#define QO_CS_NONASCII 8192
#define QO_CS_UNICODE_SUPPLEMENT 16384
#define QO_CS_LOWER_SORT 32768

// ---- character classes (the ctype table, read one past the byte) ------------------------------

#define _QO_U 01     // upper case
#define _QO_L 02     // lower case
#define _QO_NMR 04   // digit
#define _QO_SPC 010  // space
#define _QO_PNT 020  // punctuation
#define _QO_CTR 040  // control
#define _QO_B 0100   // blank
#define _QO_X 0200   // hexadecimal digit

// ---- conversion results -----------------------------------------------------------------------
//
// mb_wc: > 0 bytes used; 0 illegal (skip one byte); -1..-100 illegal sequence of that many
// bytes; QO_CS_TOOSMALLN(n) the input ends inside a character that needs n bytes.
// wc_mb: > 0 bytes written; 0 not representable; QO_CS_TOOSMALLN(n) no room.

#define QO_CS_ILSEQ 0
#define QO_CS_ILUNI 0
#define QO_CS_TOOSMALL -101
#define QO_CS_TOOSMALL2 -102
#define QO_CS_TOOSMALL3 -103
#define QO_CS_TOOSMALL4 -104
#define QO_CS_TOOSMALL5 -105
#define QO_CS_TOOSMALL6 -106
#define QO_CS_TOOSMALLN(n) (-100 - (n))
#define QO_CS_REPLACEMENT_CHARACTER 0xFFFD

// Kinds for the scan slot.
#define QO_SEQ_INTTAIL 1
#define QO_SEQ_SPACES 2

// The only strnxfrm flag the sort-key writers test.
#define QO_STRXFRM_PAD_TO_MAXLEN 0x80

#define QO_REPERTOIRE_ASCII 1
#define QO_REPERTOIRE_EXTENDED 2
#define QO_REPERTOIRE_UNICODE30 3

#ifndef QO_ERRNO_EDOM
#define QO_ERRNO_EDOM 33
#endif
#ifndef QO_ERRNO_ERANGE
#define QO_ERRNO_ERANGE 34
#endif

// ---- small structures -------------------------------------------------------------------------

enum Pad_attribute { PAD_SPACE = 0, NO_PAD = 1 };

// One range of a reverse map: tab[i] is the byte of code point from + i (0 = not mapped).
struct QO_UNI_IDX {
  uint16 from;
  uint16 to;
  const uchar *tab;
};

struct QO_UNICASE_CHARACTER {
  uint32 toupper;
  uint32 tolower;
  uint32 sort;
};

// Case and sort data per code point, in pages of 256 indexed by code point >> 8; a null page
// means its characters keep their case and weigh their own code point.
struct QO_UNICASE_INFO {
  qo_wc_t maxchar;
  const QO_UNICASE_CHARACTER **page;
};

// The default Unicode case table; single-byte records point at it.
extern const QO_UNICASE_INFO qo_unicase_default;

// One match of the strstr slot.
struct qo_match_t {
  uint beg;
  uint end;
  uint mb_len;
};

// Lexer state maps built by init_state_maps.
struct lex_state_maps_st {
  uchar main_map[256];  // qo_lex_states
  uchar hint_map[256];  // hint_lex_char_classes
};

// Defined in charsets/uca.h; the character-set record only points at them.
struct Coll_param;
struct QO_UCA_INFO;

struct CHARSET_INFO;

// What a loader hands to the init slots and to the definition-file parser.
struct QO_CHARSET_LOADER {
  uint errcode;
  char errarg[192];
  void *(*once_alloc)(size_t);
  void *(*mem_malloc)(size_t);
  void *(*mem_realloc)(void *, size_t);
  void (*mem_free)(void *);
  void (*reporter)(enum loglevel, uint errcode, ...);
  int (*add_collation)(CHARSET_INFO *cs);
};

// ---- operation tables -------------------------------------------------------------------------

// The character-set operations (27 slots, in this order).
struct QO_CHARSET_HANDLER {
  bool (*init)(CHARSET_INFO *, QO_CHARSET_LOADER *);
  uint (*ismbchar)(const CHARSET_INFO *, const char *, const char *);
  uint (*mbcharlen)(const CHARSET_INFO *, uint c);
  size_t (*numchars)(const CHARSET_INFO *, const char *b, const char *e);
  size_t (*charpos)(const CHARSET_INFO *, const char *b, const char *e, size_t pos);
  size_t (*well_formed_len)(const CHARSET_INFO *, const char *b, const char *e, size_t nchars,
                            int *error);
  size_t (*lengthsp)(const CHARSET_INFO *, const char *ptr, size_t length);
  size_t (*numcells)(const CHARSET_INFO *, const char *b, const char *e);
  int (*mb_wc)(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
  int (*wc_mb)(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
  int (*ctype)(const CHARSET_INFO *cs, int *ctype, const uchar *s, const uchar *e);
  size_t (*caseup_str)(const CHARSET_INFO *, char *str);
  size_t (*casedn_str)(const CHARSET_INFO *, char *str);
  size_t (*caseup)(const CHARSET_INFO *, char *src, size_t srclen, char *dst, size_t dstlen);
  size_t (*casedn)(const CHARSET_INFO *, char *src, size_t srclen, char *dst, size_t dstlen);
  size_t (*snprintf)(const CHARSET_INFO *, char *to, size_t n, const char *fmt, ...)
      __attribute__((format(printf, 4, 5)));
  size_t (*long10_to_str)(const CHARSET_INFO *, char *to, size_t n, int radix, long val);
  size_t (*longlong10_to_str)(const CHARSET_INFO *, char *to, size_t n, int radix, longlong val);
  void (*fill)(const CHARSET_INFO *, char *to, size_t len, int fill);
  long (*strntol)(const CHARSET_INFO *, const char *s, size_t len, int base, const char **e,
                  int *err);
  ulong (*strntoul)(const CHARSET_INFO *, const char *s, size_t len, int base, const char **e,
                    int *err);
  longlong (*strntoll)(const CHARSET_INFO *, const char *s, size_t len, int base, const char **e,
                       int *err);
  ulonglong (*strntoull)(const CHARSET_INFO *, const char *s, size_t len, int base, const char **e,
                         int *err);
  double (*strntod)(const CHARSET_INFO *, const char *s, size_t len, const char **e, int *err);
  longlong (*strtoll10)(const CHARSET_INFO *cs, const char *nptr, const char **endptr, int *error);
  ulonglong (*strntoull10rnd)(const CHARSET_INFO *cs, const char *str, size_t length,
                              int unsigned_flag, const char **endptr, int *error);
  size_t (*scan)(const CHARSET_INFO *, const char *b, const char *e, int sq);
};

// The collation operations (12 slots, in this order).
struct QO_COLLATION_HANDLER {
  bool (*init)(CHARSET_INFO *, QO_CHARSET_LOADER *);
  void (*uninit)(CHARSET_INFO *);
  int (*strnncoll)(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b, size_t blen,
                   bool b_is_prefix);
  int (*strnncollsp)(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                     size_t blen);
  size_t (*strnxfrm)(const CHARSET_INFO *, uchar *dst, size_t dstlen, uint nweights,
                     const uchar *src, size_t srclen, uint flags);
  size_t (*strnxfrmlen)(const CHARSET_INFO *, size_t);
  bool (*like_range)(const CHARSET_INFO *, const char *s, size_t s_length, char w_prefix,
                     char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                     size_t *min_len, size_t *max_len);
  int (*wildcmp)(const CHARSET_INFO *, const char *str, const char *str_end, const char *wildstr,
                 const char *wildend, int escape, int w_one, int w_many);
  int (*strcasecmp)(const CHARSET_INFO *, const char *, const char *);
  uint (*strstr)(const CHARSET_INFO *, const char *b, size_t b_length, const char *s,
                 size_t s_length, qo_match_t *match, uint nmatch);
  void (*hash_sort)(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1, uint64 *nr2);
  bool (*propagate)(const CHARSET_INFO *cs, const uchar *str, size_t len);
};

// ---- the record -------------------------------------------------------------------------------

struct CHARSET_INFO {
  uint number;
  uint primary_number;
  uint binary_number;
  uint state;
  const char *csname;
  const char *name;
  const char *comment;
  const char *tailoring;
  Coll_param *coll_param;
  const uchar *ctype;
  const uchar *to_lower;
  const uchar *to_upper;
  const uchar *sort_order;
  QO_UCA_INFO *uca;
  const uint16 *tab_to_uni;
  const QO_UNI_IDX *tab_from_uni;
  const QO_UNICASE_INFO *caseinfo;
  const lex_state_maps_st *state_maps;
  const uchar *ident_map;
  uint strxfrm_multiply;
  uchar caseup_multiply;
  uchar casedn_multiply;
  uint mbminlen;
  uint mbmaxlen;
  uint mbmaxlenlen;
  qo_wc_t min_sort_char;
  qo_wc_t max_sort_char;
  uchar pad_char;
  bool escape_with_backslash_is_dangerous;
  uchar levels_for_compare;
  const QO_CHARSET_HANDLER *cset;
  const QO_COLLATION_HANDLER *coll;
  Pad_attribute pad_attribute;
};

// The state word is read without a lock by every thread and written under THR_LOCK_charset.
inline uint qo_cs_state(const CHARSET_INFO *cs) {
  return __atomic_load_n(&cs->state, __ATOMIC_ACQUIRE);
}

// ---- class tests and small helpers ------------------------------------------------------------

inline int qo_ctype_of(const CHARSET_INFO *cs, uchar c) {
  return cs->ctype[c + 1];
}
inline bool qo_isupper(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & _QO_U;
}
inline bool qo_islower(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & _QO_L;
}
inline bool qo_isdigit(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & _QO_NMR;
}
inline bool qo_isspace(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & _QO_SPC;
}
inline bool qo_ispunct(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & _QO_PNT;
}
inline bool qo_iscntrl(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & _QO_CTR;
}
inline bool qo_isxdigit(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & _QO_X;
}
inline bool qo_isalpha(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & (_QO_U | _QO_L);
}
inline bool qo_isalnum(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & (_QO_U | _QO_L | _QO_NMR);
}
inline bool qo_isgraph(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & (_QO_PNT | _QO_U | _QO_L | _QO_NMR);
}
inline bool qo_isprint(const CHARSET_INFO *cs, uchar c) {
  return qo_ctype_of(cs, c) & (_QO_PNT | _QO_U | _QO_L | _QO_NMR | _QO_B);
}
inline bool qo_isvar(const CHARSET_INFO *cs, uchar c) {
  return qo_isalnum(cs, c) || c == '_';
}
inline bool qo_isvar_start(const CHARSET_INFO *cs, uchar c) {
  return qo_isalpha(cs, c) || c == '_';
}
inline uchar qo_toupper(const CHARSET_INFO *cs, uchar c) {
  return cs->to_upper[c];
}
inline uchar qo_tolower(const CHARSET_INFO *cs, uchar c) {
  return cs->to_lower[c];
}

inline bool use_mb(const CHARSET_INFO *cs) {
  return cs->cset->ismbchar != nullptr;
}
inline bool qo_binary_compare(const CHARSET_INFO *cs) {
  return cs->state & QO_CS_BINSORT;
}
inline bool use_strnxfrm(const CHARSET_INFO *cs) {
  return cs->state & QO_CS_STRNXFRM;
}
inline uint qo_mbcharlen(const CHARSET_INFO *cs, uint first_byte) {
  return cs->cset->mbcharlen(cs, first_byte);
}
// True when c starts a character of more than one byte.
inline bool qo_ismb1st(const CHARSET_INFO *cs, uint c) {
  uint len = qo_mbcharlen(cs, c);
  return len > 1 || (cs->mbmaxlenlen == 2 && len == 0);
}

// The hash step of the character-set string hashes: mixes one byte or weight into the two
// running values.
inline void qo_hash_add(uint64 *nr1, uint64 *nr2, uint64 v) {
  *nr1 ^= (((*nr1 & 63) + *nr2) * v) + (*nr1 << 8);
  *nr2 += 3;
}

// ---- the registry -----------------------------------------------------------------------------

extern CHARSET_INFO *all_charsets[QO_ALL_CHARSETS_SIZE];
extern CHARSET_INFO *default_charset_info;  // latin1_swedish_ci
extern const char *charsets_dir;            // null: the compiled-in directory
// Recursion guard of the LIKE matchers: non-zero refuses the depth. Null by default.
extern int (*qo_string_stack_guard)(int depth);
extern void (*qo_charset_error_reporter)(enum loglevel level, uint ecode, ...);

extern PSI_memory_key key_memory_charset_file;
extern PSI_memory_key key_memory_charset_loader;

void qo_charset_loader_init_qosys(QO_CHARSET_LOADER *loader);

CHARSET_INFO *get_charset(uint cs_number, int flags);
// The record of an id when it is loaded and ready, else null: never loads, locks or allocates.
CHARSET_INFO *get_charset_if_ready(uint cs_number);
CHARSET_INFO *get_charset_by_name(const char *cs_name, int flags);
CHARSET_INFO *qo_collation_get_by_name(QO_CHARSET_LOADER *loader, const char *name, int flags);
CHARSET_INFO *get_charset_by_csname(const char *cs_name, uint cs_flags, int flags);
CHARSET_INFO *qo_charset_get_by_name(QO_CHARSET_LOADER *loader, const char *name, uint cs_flags,
                                     int flags);
uint get_collation_number(const char *name);
uint get_charset_number(const char *cs_name, uint cs_flags);
const char *get_charset_name(uint cs_number);
bool resolve_charset(const char *cs_name, const CHARSET_INFO *default_cs, const CHARSET_INFO **cs);
bool resolve_collation(const char *cl_name, const CHARSET_INFO *default_cl,
                       const CHARSET_INFO **cl);
bool qo_charset_same(const CHARSET_INFO *cs1, const CHARSET_INFO *cs2);
void charset_uninit();
char *get_charsets_dir(char *buf);
int add_collation(CHARSET_INFO *cs);
void add_compiled_collation(CHARSET_INFO *cs);
// Reads and parses one definition file; true = failure.
bool qo_read_charset_file(QO_CHARSET_LOADER *loader, const char *filename, int flags);

size_t escape_string_for_qorim(const CHARSET_INFO *charset_info, char *to, size_t to_length,
                               const char *from, size_t length);
size_t escape_quotes_for_qorim(const CHARSET_INFO *charset_info, char *to, size_t to_length,
                               const char *from, size_t length, char quote);

// The built-in table-only single-byte records, ended by an entry whose name is null.
extern CHARSET_INFO compiled_charsets[];

// ---- definition files (the parser and the ASCII tests of a record) ----------------------------

bool qo_parse_charset_xml(QO_CHARSET_LOADER *loader, const char *buf, size_t len);
bool qo_charset_is_8bit_pure_ascii(const CHARSET_INFO *cs);
bool qo_charset_is_ascii_compatible(const CHARSET_INFO *cs);

// ---- lexer state maps -------------------------------------------------------------------------

enum qo_lex_states : uchar {
  QO_LEX_START = 0,
  QO_LEX_CHAR,
  QO_LEX_IDENT,
  QO_LEX_IDENT_SEP,
  QO_LEX_IDENT_START,
  QO_LEX_REAL,
  QO_LEX_HEX_NUMBER,
  QO_LEX_BIN_NUMBER,
  QO_LEX_CMP_OP,
  QO_LEX_LONG_CMP_OP,
  QO_LEX_STRING,
  QO_LEX_COMMENT,
  QO_LEX_END,
  QO_LEX_NUMBER_IDENT,
  QO_LEX_INT_OR_REAL,
  QO_LEX_REAL_OR_POINT,
  QO_LEX_BOOL,
  QO_LEX_EOL,
  QO_LEX_LONG_COMMENT,
  QO_LEX_END_LONG_COMMENT,
  QO_LEX_SEMICOLON,
  QO_LEX_SET_VAR,
  QO_LEX_USER_END,
  QO_LEX_HOSTNAME,
  QO_LEX_SKIP,
  QO_LEX_USER_VARIABLE_DELIMITER,
  QO_LEX_SYSTEM_VAR,
  QO_LEX_IDENT_OR_KEYWORD,
  QO_LEX_IDENT_OR_HEX,
  QO_LEX_IDENT_OR_BIN,
  QO_LEX_IDENT_OR_NCHAR,
  QO_LEX_STRING_OR_DELIMITER
};

enum hint_lex_char_classes : uchar {
  HINT_CHR_ASTERISK = 0,
  HINT_CHR_AT,
  HINT_CHR_BACKQUOTE,
  HINT_CHR_CHAR,
  HINT_CHR_DIGIT,
  HINT_CHR_DOUBLEQUOTE,
  HINT_CHR_EOF,
  HINT_CHR_IDENT,
  HINT_CHR_MB,
  HINT_CHR_NL,
  HINT_CHR_QUOTE,
  HINT_CHR_SLASH,
  HINT_CHR_SPACE
};

// Builds state_maps and ident_map from the once-arena; true when an allocation fails.
bool init_state_maps(CHARSET_INFO *cs);

// ---- handler tables ---------------------------------------------------------------------------

extern const QO_CHARSET_HANDLER qo_charset_8bit_handler;
extern const QO_CHARSET_HANDLER qo_charset_ascii_handler;
extern const QO_COLLATION_HANDLER qo_collation_8bit_simple_ci_handler;
extern const QO_COLLATION_HANDLER qo_collation_8bit_bin_handler;
extern const QO_COLLATION_HANDLER qo_collation_binary_handler;
extern const QO_CHARSET_HANDLER qo_charset_binary_handler;
extern const QO_CHARSET_HANDLER qo_charset_latin1_handler;
extern const QO_COLLATION_HANDLER qo_collation_german2_ci_handler;

// ---- the binary and latin1 records ------------------------------------------------------------

extern CHARSET_INFO qo_charset_bin;                // binary, id 63
extern CHARSET_INFO qo_charset_latin1;             // latin1_swedish_ci, id 8
extern CHARSET_INFO qo_charset_latin1_bin;         // latin1_bin, id 47
extern CHARSET_INFO qo_charset_latin1_german2_ci;  // latin1_german2_ci, id 31

// latin1 tables (Windows-1252 code points; our own classes, cases and weights).
extern const uchar ctype_latin1[QO_CS_CTYPE_TABLE_SIZE];
extern const uchar to_lower_latin1[QO_CS_TO_LOWER_TABLE_SIZE];
extern const uchar to_upper_latin1[QO_CS_TO_UPPER_TABLE_SIZE];
extern const uchar sort_order_latin1[QO_CS_SORT_ORDER_TABLE_SIZE];
extern const uchar sort_order_latin1_de[QO_CS_SORT_ORDER_TABLE_SIZE];
extern const uchar combo1map[256];
extern const uchar combo2map[256];
extern const uint16 cs_to_uni[QO_CS_TO_UNI_TABLE_SIZE];
extern const uchar *const uni_to_cs[256];

// ---- generic single-byte character-set operations ---------------------------------------------

bool qo_cset_init_8bit(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader);
uint qo_mbcharlen_8bit(const CHARSET_INFO *cs, uint c);
size_t qo_numchars_8bit(const CHARSET_INFO *cs, const char *b, const char *e);
size_t qo_charpos_8bit(const CHARSET_INFO *cs, const char *b, const char *e, size_t pos);
size_t qo_numcells_8bit(const CHARSET_INFO *cs, const char *b, const char *e);
size_t qo_well_formed_len_8bit(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                               int *error);
size_t qo_well_formed_len_ascii(const CHARSET_INFO *cs, const char *b, const char *e, size_t nchars,
                                int *error);
size_t qo_lengthsp_8bit(const CHARSET_INFO *cs, const char *ptr, size_t length);
int qo_mb_wc_8bit(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_wc_mb_8bit(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_mb_ctype_8bit(const CHARSET_INFO *cs, int *ctype, const uchar *s, const uchar *e);
size_t qo_caseup_str_8bit(const CHARSET_INFO *cs, char *str);
size_t qo_casedn_str_8bit(const CHARSET_INFO *cs, char *str);
size_t qo_caseup_8bit(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_casedn_8bit(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);
size_t qo_snprintf_8bit(const CHARSET_INFO *cs, char *to, size_t n, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
size_t qo_long10_to_str_8bit(const CHARSET_INFO *cs, char *dst, size_t len, int radix, long val);
size_t qo_longlong10_to_str_8bit(const CHARSET_INFO *cs, char *dst, size_t len, int radix,
                                 longlong val);
void qo_fill_8bit(const CHARSET_INFO *cs, char *s, size_t len, int fill);
long qo_strntol_8bit(const CHARSET_INFO *cs, const char *s, size_t len, int base, const char **end,
                     int *err);
ulong qo_strntoul_8bit(const CHARSET_INFO *cs, const char *s, size_t len, int base,
                       const char **end, int *err);
longlong qo_strntoll_8bit(const CHARSET_INFO *cs, const char *s, size_t len, int base,
                          const char **end, int *err);
ulonglong qo_strntoull_8bit(const CHARSET_INFO *cs, const char *s, size_t len, int base,
                            const char **end, int *err);
double qo_strntod_8bit(const CHARSET_INFO *cs, const char *s, size_t len, const char **end,
                       int *err);
longlong qo_strtoll10_8bit(const CHARSET_INFO *cs, const char *nptr, const char **endptr,
                           int *error);
ulonglong qo_strntoull10rnd_8bit(const CHARSET_INFO *cs, const char *str, size_t length,
                                 int unsigned_flag, const char **endptr, int *error);
size_t qo_scan_8bit(const CHARSET_INFO *cs, const char *b, const char *e, int sq);

// ---- generic collation operations -------------------------------------------------------------

bool qo_coll_init_simple(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader);
int qo_strnncoll_simple(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                        size_t blen, bool b_is_prefix);
int qo_strnncollsp_simple(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                          size_t blen);
size_t qo_strnxfrm_simple(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                          const uchar *src, size_t srclen, uint flags);
size_t qo_strnxfrmlen_simple(const CHARSET_INFO *cs, size_t len);
size_t qo_strxfrm_pad(const CHARSET_INFO *cs, uchar *str, uchar *frmend, uchar *strend,
                      uint nweights, uint flags);
uint qo_strxfrm_flag_normalize(uint flags);
bool qo_like_range_simple(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length, char escape,
                          char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                          size_t *min_length, size_t *max_length);
int qo_wildcmp_8bit(const CHARSET_INFO *cs, const char *str, const char *str_end,
                    const char *wildstr, const char *wildend, int escape, int w_one, int w_many);
int qo_strcasecmp_8bit(const CHARSET_INFO *cs, const char *s, const char *t);
uint qo_instr_simple(const CHARSET_INFO *cs, const char *b, size_t b_length, const char *s,
                     size_t s_length, qo_match_t *match, uint nmatch);
void qo_hash_sort_simple(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                         uint64 *nr2);
bool qo_propagate_simple(const CHARSET_INFO *cs, const uchar *str, size_t len);
bool qo_propagate_complex(const CHARSET_INFO *cs, const uchar *str, size_t len);

// ---- binary and byte-order collations ---------------------------------------------------------

int qo_mb_wc_bin(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_wc_mb_bin(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
size_t qo_lengthsp_binary(const CHARSET_INFO *cs, const char *ptr, size_t length);
size_t qo_case_str_bin(const CHARSET_INFO *cs, char *str);
size_t qo_case_bin(const CHARSET_INFO *cs, char *src, size_t srclen, char *dst, size_t dstlen);

bool qo_coll_init_8bit_bin(CHARSET_INFO *cs, QO_CHARSET_LOADER *loader);
int qo_strnncoll_binary(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                        size_t blen, bool b_is_prefix);
int qo_strnncoll_8bit_bin(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                          size_t blen, bool b_is_prefix);
int qo_strnncollsp_binary(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                          size_t blen);
int qo_strnncollsp_8bit_bin(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                            size_t blen);
size_t qo_strnxfrm_8bit_bin_no_pad(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                                   const uchar *src, size_t srclen, uint flags);
size_t qo_strnxfrm_8bit_bin_pad_space(const CHARSET_INFO *cs, uchar *dst, size_t dstlen,
                                      uint nweights, const uchar *src, size_t srclen, uint flags);
void qo_hash_sort_bin(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                      uint64 *nr2);
void qo_hash_sort_8bit_bin(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                           uint64 *nr2);
int qo_strcasecmp_bin(const CHARSET_INFO *cs, const char *s, const char *t);
uint qo_instr_bin(const CHARSET_INFO *cs, const char *b, size_t b_length, const char *s,
                  size_t s_length, qo_match_t *match, uint nmatch);
int qo_wildcmp_bin(const CHARSET_INFO *cs, const char *str, const char *str_end,
                   const char *wildstr, const char *wildend, int escape, int w_one, int w_many);

// ---- latin1 -----------------------------------------------------------------------------------

int qo_mb_wc_latin1(const CHARSET_INFO *cs, qo_wc_t *wc, const uchar *s, const uchar *e);
int qo_wc_mb_latin1(const CHARSET_INFO *cs, qo_wc_t wc, uchar *s, uchar *e);
int qo_strnncoll_latin1_de(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                           size_t blen, bool b_is_prefix);
int qo_strnncollsp_latin1_de(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                             size_t blen);
size_t qo_strnxfrm_latin1_de(const CHARSET_INFO *cs, uchar *dst, size_t dstlen, uint nweights,
                             const uchar *src, size_t srclen, uint flags);
void qo_hash_sort_latin1_de(const CHARSET_INFO *cs, const uchar *key, size_t len, uint64 *nr1,
                            uint64 *nr2);

// The definition-file loader: turns the elements of an index or character-set file into a
// scratch CHARSET_INFO plus the text of its tailoring rules and hands each completed collation
// to the loader's add_collation.
//
// The files are untrusted. Over-long names, numbers that do not fit, and map entries that are not
// hexadecimal numbers of the entry's size fail the parse with line and position; a collation that
// names a built-in record or calls itself compiled is skipped, so a file can never rename or
// alter a built-in collation; and every collation handed on or skipped leaves the scratch record
// clean for the next one. Runs under the caller's lock (THR_LOCK_charset or the registry's
// initialisation); keeps no state of its own between calls.
#include <climits>
#include <cstdio>
#include <cstring>

#include "charsets/charset_info.h"
#include "charsets/xml_parser.h"

namespace {

// Unknown LDML tag: '%.*s'.
constexpr uint kErUnknownLdmlTag = 90;
// Definition files larger than this are refused (the registry does not even read them).
constexpr size_t kMaxDefinitionBytes = 1024 * 1024;
// Longest parser error text that goes into the loader's message.
constexpr size_t kMaxErrstrInMessage = 160;

struct QO_CHARSET_FILE {
  char csname[QO_CS_NAME_SIZE];
  char name[QO_CS_NAME_SIZE];
  uchar ctype[QO_CS_CTYPE_TABLE_SIZE];
  uchar to_lower[QO_CS_TO_LOWER_TABLE_SIZE];
  uchar to_upper[QO_CS_TO_UPPER_TABLE_SIZE];
  uchar sort_order[QO_CS_SORT_ORDER_TABLE_SIZE];
  uint16 tab_to_uni[QO_CS_TO_UNI_TABLE_SIZE];
  char comment[64];
  char *tailoring;
  size_t tailoring_length;
  size_t tailoring_alloced_length;
  char context[64];
  CHARSET_INFO cs;
  QO_CHARSET_LOADER *loader;
};

enum cs_section_state {
  CS_MISC = 1,
  CS_ID = 2,
  CS_CSNAME = 3,
  CS_FAMILY = 4,
  CS_ORDER = 5,
  CS_COLNAME = 6,
  CS_FLAG = 7,
  CS_CHARSET = 8,
  CS_COLLATION = 9,
  CS_UPPERMAP = 10,
  CS_LOWERMAP = 11,
  CS_UNIMAP = 12,
  CS_COLLMAP = 13,
  CS_CTYPEMAP = 14,
  CS_PRIMARY_ID = 15,
  CS_BINARY_ID = 16,
  CS_CSDESCRIPT = 17,

  CS_RULE_VERSION = 100,
  CS_RULE_SUPPRESS_CONTRACTIONS = 101,
  CS_RULE_OPTIMIZE = 102,
  CS_RULE_SHIFT_AFTER_METHOD = 103,

  CS_SETTINGS = 200,
  CS_ST_STRENGTH = 201,
  CS_ST_ALTERNATE = 202,
  CS_ST_BACKWARDS = 203,
  CS_ST_NORMALIZATION = 204,
  CS_ST_CASE_LEVEL = 205,
  CS_ST_CASE_FIRST = 206,
  CS_ST_HIRAGANA_QUATERNARY = 207,
  CS_ST_NUMERIC = 208,
  CS_ST_VARIABLE_TOP = 209,
  CS_ST_MATCH_BOUNDARIES = 210,
  CS_ST_MATCH_STYLE = 211,

  CS_RULES = 300,
  CS_RESET = 301,
  CS_DIFF1 = 302,
  CS_DIFF2 = 303,
  CS_DIFF3 = 304,
  CS_DIFF4 = 305,
  CS_IDENTICAL = 306,

  CS_EXP = 320,
  CS_EXP_EXTEND = 321,
  CS_EXP_DIFF1 = 322,
  CS_EXP_DIFF2 = 323,
  CS_EXP_DIFF3 = 324,
  CS_EXP_DIFF4 = 325,
  CS_EXP_IDENTICAL = 326,

  CS_ABBR_DIFF1 = 351,
  CS_ABBR_DIFF2 = 352,
  CS_ABBR_DIFF3 = 353,
  CS_ABBR_DIFF4 = 354,
  CS_ABBR_IDENTICAL = 355,

  CS_CONTEXT = 370,
  CS_RESET_BEFORE = 380,

  CS_RESET_FIRST_PRIMARY_IGNORABLE = 401,
  CS_RESET_LAST_PRIMARY_IGNORABLE = 402,
  CS_RESET_FIRST_SECONDARY_IGNORABLE = 403,
  CS_RESET_LAST_SECONDARY_IGNORABLE = 404,
  CS_RESET_FIRST_TERTIARY_IGNORABLE = 405,
  CS_RESET_LAST_TERTIARY_IGNORABLE = 406,
  CS_RESET_FIRST_TRAILING = 407,
  CS_RESET_LAST_TRAILING = 408,
  CS_RESET_FIRST_VARIABLE = 409,
  CS_RESET_LAST_VARIABLE = 410,
  CS_RESET_FIRST_NON_IGNORABLE = 411,
  CS_RESET_LAST_NON_IGNORABLE = 412,
};

struct qo_cs_file_section_st {
  int state;
  const char *str;
};

const qo_cs_file_section_st sec[] = {
    {CS_MISC, "xml"},
    {CS_MISC, "xml/version"},
    {CS_MISC, "xml/encoding"},
    {CS_MISC, "charsets"},
    {CS_MISC, "charsets/max-id"},
    {CS_MISC, "charsets/copyright"},
    {CS_MISC, "charsets/description"},
    {CS_CHARSET, "charsets/charset"},
    {CS_PRIMARY_ID, "charsets/charset/primary-id"},
    {CS_BINARY_ID, "charsets/charset/binary-id"},
    {CS_CSNAME, "charsets/charset/name"},
    {CS_FAMILY, "charsets/charset/family"},
    {CS_CSDESCRIPT, "charsets/charset/description"},
    {CS_MISC, "charsets/charset/alias"},
    {CS_MISC, "charsets/charset/ctype"},
    {CS_CTYPEMAP, "charsets/charset/ctype/map"},
    {CS_MISC, "charsets/charset/upper"},
    {CS_UPPERMAP, "charsets/charset/upper/map"},
    {CS_MISC, "charsets/charset/lower"},
    {CS_LOWERMAP, "charsets/charset/lower/map"},
    {CS_MISC, "charsets/charset/unicode"},
    {CS_UNIMAP, "charsets/charset/unicode/map"},
    {CS_COLLATION, "charsets/charset/collation"},
    {CS_COLNAME, "charsets/charset/collation/name"},
    {CS_ID, "charsets/charset/collation/id"},
    {CS_ORDER, "charsets/charset/collation/order"},
    {CS_FLAG, "charsets/charset/collation/flag"},
    {CS_COLLMAP, "charsets/charset/collation/map"},

    {CS_RULE_VERSION, "charsets/charset/collation/version"},
    {CS_RULE_SUPPRESS_CONTRACTIONS, "charsets/charset/collation/suppress_contractions"},
    {CS_RULE_OPTIMIZE, "charsets/charset/collation/optimize"},
    {CS_RULE_SHIFT_AFTER_METHOD, "charsets/charset/collation/shift-after-method"},

    {CS_SETTINGS, "charsets/charset/collation/settings"},
    {CS_ST_STRENGTH, "charsets/charset/collation/settings/strength"},
    {CS_ST_ALTERNATE, "charsets/charset/collation/settings/alternate"},
    {CS_ST_BACKWARDS, "charsets/charset/collation/settings/backwards"},
    {CS_ST_NORMALIZATION, "charsets/charset/collation/settings/normalization"},
    {CS_ST_CASE_LEVEL, "charsets/charset/collation/settings/caseLevel"},
    {CS_ST_CASE_FIRST, "charsets/charset/collation/settings/caseFirst"},
    {CS_ST_HIRAGANA_QUATERNARY, "charsets/charset/collation/settings/hiraganaQuaternary"},
    {CS_ST_NUMERIC, "charsets/charset/collation/settings/numeric"},
    {CS_ST_VARIABLE_TOP, "charsets/charset/collation/settings/variableTop"},
    {CS_ST_MATCH_BOUNDARIES, "charsets/charset/collation/settings/match-boundaries"},
    {CS_ST_MATCH_STYLE, "charsets/charset/collation/settings/match-style"},

    {CS_RULES, "charsets/charset/collation/rules"},
    {CS_RESET, "charsets/charset/collation/rules/reset"},
    {CS_DIFF1, "charsets/charset/collation/rules/p"},
    {CS_DIFF2, "charsets/charset/collation/rules/s"},
    {CS_DIFF3, "charsets/charset/collation/rules/t"},
    {CS_DIFF4, "charsets/charset/collation/rules/q"},
    {CS_IDENTICAL, "charsets/charset/collation/rules/i"},

    {CS_EXP, "charsets/charset/collation/rules/x"},
    {CS_EXP_EXTEND, "charsets/charset/collation/rules/x/extend"},
    {CS_EXP_DIFF1, "charsets/charset/collation/rules/x/p"},
    {CS_EXP_DIFF2, "charsets/charset/collation/rules/x/s"},
    {CS_EXP_DIFF3, "charsets/charset/collation/rules/x/t"},
    {CS_EXP_DIFF4, "charsets/charset/collation/rules/x/q"},
    {CS_EXP_IDENTICAL, "charsets/charset/collation/rules/x/i"},
    {CS_CONTEXT, "charsets/charset/collation/rules/x/context"},

    {CS_ABBR_DIFF1, "charsets/charset/collation/rules/pc"},
    {CS_ABBR_DIFF2, "charsets/charset/collation/rules/sc"},
    {CS_ABBR_DIFF3, "charsets/charset/collation/rules/tc"},
    {CS_ABBR_DIFF4, "charsets/charset/collation/rules/qc"},
    {CS_ABBR_IDENTICAL, "charsets/charset/collation/rules/ic"},

    {CS_RESET_BEFORE, "charsets/charset/collation/rules/reset/before"},
    {CS_RESET_FIRST_NON_IGNORABLE, "charsets/charset/collation/rules/reset/first_non_ignorable"},
    {CS_RESET_LAST_NON_IGNORABLE, "charsets/charset/collation/rules/reset/last_non_ignorable"},
    {CS_RESET_FIRST_PRIMARY_IGNORABLE,
     "charsets/charset/collation/rules/reset/first_primary_ignorable"},
    {CS_RESET_LAST_PRIMARY_IGNORABLE,
     "charsets/charset/collation/rules/reset/last_primary_ignorable"},
    {CS_RESET_FIRST_SECONDARY_IGNORABLE,
     "charsets/charset/collation/rules/reset/first_secondary_ignorable"},
    {CS_RESET_LAST_SECONDARY_IGNORABLE,
     "charsets/charset/collation/rules/reset/last_secondary_ignorable"},
    {CS_RESET_FIRST_TERTIARY_IGNORABLE,
     "charsets/charset/collation/rules/reset/first_tertiary_ignorable"},
    {CS_RESET_LAST_TERTIARY_IGNORABLE,
     "charsets/charset/collation/rules/reset/last_tertiary_ignorable"},
    {CS_RESET_FIRST_TRAILING, "charsets/charset/collation/rules/reset/first_trailing"},
    {CS_RESET_LAST_TRAILING, "charsets/charset/collation/rules/reset/last_trailing"},
    {CS_RESET_FIRST_VARIABLE, "charsets/charset/collation/rules/reset/first_variable"},
    {CS_RESET_LAST_VARIABLE, "charsets/charset/collation/rules/reset/last_variable"},

    {0, nullptr},
};

const qo_cs_file_section_st *cs_file_sec(const char *attr, size_t len) {
  for (const qo_cs_file_section_st *s = sec; s->str != nullptr; s++) {
    if (strlen(s->str) == len && memcmp(s->str, attr, len) == 0) return s;
  }
  return nullptr;
}

// Plain rule formats of p, s, t, q, i and those with a pending context (context, then value).
const char *const diff_fmt[5] = {"<%.*s", "<<%.*s", "<<<%.*s", "<<<<%.*s", "=%.*s"};
const char *const context_diff_fmt[5] = {"<%.*s|%.*s", "<<%.*s|%.*s", "<<<%.*s|%.*s",
                                         "<<<<%.*s|%.*s", "=%.*s|%.*s"};

// Rule text that a value of the state adds, or null.
const char *value_rule_format(int state) {
  switch (state) {
    case CS_RULE_VERSION:
      return "[version %.*s]";
    case CS_RULE_SUPPRESS_CONTRACTIONS:
      return "[suppress contractions %.*s]";
    case CS_RULE_OPTIMIZE:
      return "[optimize %.*s]";
    case CS_RULE_SHIFT_AFTER_METHOD:
      return "[shift-after-method %.*s]";
    case CS_ST_STRENGTH:
      return "[strength %.*s]";
    case CS_ST_ALTERNATE:
      return "[alternate %.*s]";
    case CS_ST_BACKWARDS:
      return "[backwards %.*s]";
    case CS_ST_NORMALIZATION:
      return "[normalization %.*s]";
    case CS_ST_CASE_LEVEL:
      return "[caseLevel %.*s]";
    case CS_ST_CASE_FIRST:
      return "[caseFirst %.*s]";
    case CS_ST_HIRAGANA_QUATERNARY:
      return "[hiraganaQ %.*s]";
    case CS_ST_NUMERIC:
      return "[numeric %.*s]";
    case CS_ST_VARIABLE_TOP:
      return "[variableTop %.*s]";
    case CS_ST_MATCH_BOUNDARIES:
      return "[match-boundaries %.*s]";
    case CS_ST_MATCH_STYLE:
      return "[match-style %.*s]";
    case CS_RESET:
      return "%.*s";
    case CS_EXP_EXTEND:
      return " / %.*s";
    case CS_RESET_BEFORE:
      return "[before %.*s]";
  }
  if (state >= CS_DIFF1 && state <= CS_IDENTICAL) return diff_fmt[state - CS_DIFF1];
  return nullptr;
}

// Text that leaving a reset position appends, or null.
const char *leave_rule_text(int state) {
  switch (state) {
    case CS_RESET_FIRST_NON_IGNORABLE:
      return "[first non-ignorable]";
    case CS_RESET_LAST_NON_IGNORABLE:
      return "[last non-ignorable]";
    case CS_RESET_FIRST_PRIMARY_IGNORABLE:
      return "[first primary ignorable]";
    case CS_RESET_LAST_PRIMARY_IGNORABLE:
      return "[last primary ignorable]";
    case CS_RESET_FIRST_SECONDARY_IGNORABLE:
      return "[first secondary ignorable]";
    case CS_RESET_LAST_SECONDARY_IGNORABLE:
      return "[last secondary ignorable]";
    case CS_RESET_FIRST_TERTIARY_IGNORABLE:
      return "[first tertiary ignorable]";
    case CS_RESET_LAST_TERTIARY_IGNORABLE:
      return "[last tertiary ignorable]";
    case CS_RESET_FIRST_TRAILING:
      return "[first trailing]";
    case CS_RESET_LAST_TRAILING:
      return "[last trailing]";
    case CS_RESET_FIRST_VARIABLE:
      return "[first variable]";
    case CS_RESET_LAST_VARIABLE:
      return "[last variable]";
  }
  return nullptr;
}

QO_CHARSET_FILE *file_info(QO_XML_PARSER *p) {
  return static_cast<QO_CHARSET_FILE *>(p->user_data);
}

// Values arrive through the text callback, whose result the parser ignores; a refused value
// leaves its text in errstr and the next enter or leave fails the parse.
int refuse(QO_XML_PARSER *p, const char *what, const char *attr, size_t len) {
  const int cut = len > 31 ? 31 : static_cast<int>(len);
  snprintf(p->errstr, sizeof(p->errstr), "%s: '%.*s'", what, cut, attr);
  return 1;
}

// Grows the rule text so that len more bytes and a short format fit.
bool tailoring_reserve(QO_CHARSET_FILE *i, size_t len) {
  if (i->tailoring_length + len + 64 < i->tailoring_alloced_length) return false;
  const size_t size = i->tailoring_length + len + 32768 + 64;
  char *buf = static_cast<char *>(i->loader->mem_realloc(i->tailoring, size));
  if (buf == nullptr) return true;
  i->tailoring = buf;
  i->tailoring_alloced_length = size;
  return false;
}

void tailoring_advance(QO_CHARSET_FILE *i, int written) {
  if (written <= 0) return;
  const size_t room = i->tailoring_alloced_length - i->tailoring_length;
  i->tailoring_length +=
      static_cast<size_t>(written) < room ? static_cast<size_t>(written) : room - 1;
}

bool tailoring_append(QO_CHARSET_FILE *i, const char *fmt, size_t len, const char *attr) {
  if (tailoring_reserve(i, len)) return true;
  char *dst = i->tailoring + i->tailoring_length;
  tailoring_advance(i, snprintf(dst, i->tailoring_alloced_length - i->tailoring_length, fmt,
                                static_cast<int>(len), attr));
  return false;
}

bool tailoring_append2(QO_CHARSET_FILE *i, const char *fmt, size_t len1, const char *attr1,
                       size_t len2, const char *attr2) {
  if (tailoring_reserve(i, len1 + len2)) return true;
  char *dst = i->tailoring + i->tailoring_length;
  tailoring_advance(i, snprintf(dst, i->tailoring_alloced_length - i->tailoring_length, fmt,
                                static_cast<int>(len1), attr1, static_cast<int>(len2), attr2));
  return false;
}

// Length of the well-formed UTF-8 character (at most 3 bytes: the utf8 set's repertoire) at s,
// 0 when the sequence is not valid.
size_t utf8_char_length(const uchar *s, const uchar *e) {
  const uchar c = s[0];
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return (e - s >= 2 && (s[1] & 0xC0) == 0x80) ? 2 : 0;
  if (c < 0xF0) {
    if (e - s < 3 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && s[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && s[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  return 0;
}

inline bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One rule per character: "\u" and hex digits, a UTF-8 character, or a single byte.
bool tailoring_append_abbreviation(QO_CHARSET_FILE *i, const char *fmt, size_t len,
                                   const char *attr) {
  const char *end = attr + len;
  while (attr < end) {
    size_t clen;
    if (attr[0] == '\\' && end - attr > 2 && attr[1] == 'u' && is_hex_digit(attr[2])) {
      clen = 3;
      while (attr + clen < end && is_hex_digit(attr[clen])) clen++;
    } else if (static_cast<uchar>(attr[0]) >= 0x80) {
      clen = utf8_char_length(reinterpret_cast<const uchar *>(attr),
                              reinterpret_cast<const uchar *>(end));
      if (clen == 0) break;
    } else {
      clen = 1;
    }
    if (tailoring_append(i, fmt, clen, attr)) return true;
    attr += clen;
  }
  return false;
}

// Decimal digits up to the first other byte; false when the number does not fit.
bool read_decimal(const char *attr, size_t len, uint *out) {
  unsigned long long v = 0;
  for (size_t k = 0; k < len && attr[k] >= '0' && attr[k] <= '9'; k++) {
    v = v * 10 + static_cast<unsigned>(attr[k] - '0');
    if (v > UINT_MAX) return false;
  }
  *out = static_cast<uint>(v);
  return true;
}

// Fills up to size entries from a blank-separated list of hex numbers no larger than max;
// numbers beyond size are ignored. False on a malformed or too large number.
template <typename Entry>
bool fill_map(Entry *map, size_t size, unsigned long max, const char *str, size_t len) {
  const char *s = str;
  const char *e = str + len;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (size_t n = 0; n < size;) {
    while (s < e && separator(*s)) s++;
    if (s >= e) break;
    if (e - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && is_hex_digit(s[2])) s += 2;
    unsigned long v = 0;
    const char *digits = s;
    for (; s < e && is_hex_digit(*s); s++) {
      const char c = *s;
      const unsigned d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      v = v * 16 + d;
      if (v > max) return false;
    }
    if (s == digits || (s < e && !separator(*s))) return false;
    map[n++] = static_cast<Entry>(v);
  }
  return true;
}

// Copies a name of at most size - 1 bytes; false when it is longer.
bool copy_name(char *dst, size_t size, const char *attr, size_t len) {
  if (len >= size) return false;
  memcpy(dst, attr, len);
  dst[len] = '\0';
  return true;
}

bool prefix_of(const char *attr, size_t len, const char *word) {
  return len <= strlen(word) && strncmp(attr, word, len) == 0;
}

int cs_enter(QO_XML_PARSER *p, const char *attr, size_t len) {
  QO_CHARSET_FILE *i = file_info(p);
  if (p->errstr[0] != '\0') return 1;
  const qo_cs_file_section_st *s = cs_file_sec(attr, len);
  if (s == nullptr) {
    if (i->loader->reporter != nullptr) {
      i->loader->reporter(WARNING_LEVEL, kErUnknownLdmlTag, static_cast<int>(len), attr);
    }
    return 0;
  }
  switch (s->state) {
    case CS_CHARSET:
      memset(&i->cs, 0, sizeof(i->cs));
      break;
    case CS_COLLATION:
      i->tailoring_length = 0;
      if (i->tailoring != nullptr) i->tailoring[0] = '\0';
      i->context[0] = '\0';
      break;
    case CS_RESET:
      if (tailoring_append(i, "%.*s", 2, " &")) return refuse(p, "out of memory", attr, len);
      break;
  }
  return 0;
}

int cs_value(QO_XML_PARSER *p, const char *attr, size_t len) {
  QO_CHARSET_FILE *i = file_info(p);
  const qo_cs_file_section_st *s =
      cs_file_sec(p->attr.start, static_cast<size_t>(p->attr.end - p->attr.start));
  if (s == nullptr) return 0;
  const int state = s->state;
  uint number = 0;
  switch (state) {
    case CS_ID:
    case CS_PRIMARY_ID:
    case CS_BINARY_ID:
      if (!read_decimal(attr, len, &number)) return refuse(p, "number out of range", attr, len);
      if (state == CS_ID) i->cs.number = number;
      if (state == CS_PRIMARY_ID) i->cs.primary_number = number;
      if (state == CS_BINARY_ID) i->cs.binary_number = number;
      return 0;
    case CS_CSNAME:
      if (!copy_name(i->csname, sizeof(i->csname), attr, len)) {
        return refuse(p, "name too long", attr, len);
      }
      i->cs.csname = i->csname;
      return 0;
    case CS_COLNAME:
      if (!copy_name(i->name, sizeof(i->name), attr, len)) {
        return refuse(p, "name too long", attr, len);
      }
      i->cs.name = i->name;
      return 0;
    case CS_CSDESCRIPT: {
      const size_t n = len < sizeof(i->comment) - 1 ? len : sizeof(i->comment) - 1;
      memcpy(i->comment, attr, n);
      i->comment[n] = '\0';
      i->cs.comment = i->comment;
      return 0;
    }
    case CS_FLAG:
      if (prefix_of(attr, len, "primary")) {
        i->cs.state |= QO_CS_PRIMARY;
      } else if (prefix_of(attr, len, "binary")) {
        i->cs.state |= QO_CS_BINSORT;
      } else if (prefix_of(attr, len, "compiled")) {
        i->cs.state |= QO_CS_COMPILED;
      }
      return 0;
    case CS_UPPERMAP:
      if (!fill_map(i->to_upper, sizeof(i->to_upper), 0xFF, attr, len)) break;
      i->cs.to_upper = i->to_upper;
      return 0;
    case CS_LOWERMAP:
      if (!fill_map(i->to_lower, sizeof(i->to_lower), 0xFF, attr, len)) break;
      i->cs.to_lower = i->to_lower;
      return 0;
    case CS_UNIMAP:
      if (!fill_map(i->tab_to_uni, QO_CS_TO_UNI_TABLE_SIZE, 0xFFFF, attr, len)) break;
      i->cs.tab_to_uni = i->tab_to_uni;
      return 0;
    case CS_COLLMAP:
      if (!fill_map(i->sort_order, sizeof(i->sort_order), 0xFF, attr, len)) break;
      i->cs.sort_order = i->sort_order;
      return 0;
    case CS_CTYPEMAP:
      if (!fill_map(i->ctype, sizeof(i->ctype), 0xFF, attr, len)) break;
      i->cs.ctype = i->ctype;
      return 0;
    case CS_CONTEXT:
      if (len < sizeof(i->context)) {
        memcpy(i->context, attr, len);
        i->context[len] = '\0';
      }
      return 0;
    default: {
      bool failed = false;
      if (state >= CS_EXP_DIFF1 && state <= CS_EXP_IDENTICAL) {
        const int k = state - CS_EXP_DIFF1;
        if (i->context[0] != '\0') {
          failed =
              tailoring_append2(i, context_diff_fmt[k], strlen(i->context), i->context, len, attr);
          i->context[0] = '\0';
        } else {
          failed = tailoring_append(i, diff_fmt[k], len, attr);
        }
      } else if (state >= CS_ABBR_DIFF1 && state <= CS_ABBR_IDENTICAL) {
        failed = tailoring_append_abbreviation(i, diff_fmt[state - CS_ABBR_DIFF1], len, attr);
      } else if (const char *fmt = value_rule_format(state)) {
        failed = tailoring_append(i, fmt, len, attr);
      }
      if (failed) return refuse(p, "out of memory", attr, len);
      return 0;
    }
  }
  return refuse(p, "bad map entry", attr, len);
}

// Clears what a collation set in the scratch record, whether it was registered or skipped.
void reset_collation(CHARSET_INFO *cs) {
  cs->name = nullptr;
  cs->sort_order = nullptr;
  cs->number = 0;
  cs->primary_number = 0;
  cs->binary_number = 0;
  cs->state = 0;
}

// A collation that claims to be built in, or takes the id of a built-in record, is not the
// file's to define.
bool names_built_in(const CHARSET_INFO *cs) {
  if (cs->state & QO_CS_COMPILED) return true;
  if (cs->number == 0 || cs->number >= QO_ALL_CHARSETS_SIZE) return false;
  const CHARSET_INFO *known = all_charsets[cs->number];
  return known != nullptr && (qo_cs_state(known) & QO_CS_COMPILED);
}

int cs_leave(QO_XML_PARSER *p, const char *attr, size_t len) {
  QO_CHARSET_FILE *i = file_info(p);
  if (p->errstr[0] != '\0') return 1;
  const qo_cs_file_section_st *s = cs_file_sec(attr, len);
  if (s == nullptr) return 0;
  if (s->state == CS_COLLATION) {
    if (i->tailoring_length != 0) i->cs.tailoring = i->tailoring;
    int rc = 0;
    if (!names_built_in(&i->cs)) rc = i->loader->add_collation(&i->cs);
    reset_collation(&i->cs);
    return rc;
  }
  if (const char *text = leave_rule_text(s->state)) {
    if (tailoring_append(i, "%.*s", strlen(text), text)) {
      return refuse(p, "out of memory", attr, len);
    }
  }
  return 0;
}

}  // namespace

bool qo_parse_charset_xml(QO_CHARSET_LOADER *loader, const char *buf, size_t len) {
  if (len > kMaxDefinitionBytes) {
    snprintf(loader->errarg, sizeof(loader->errarg), "file larger than %zu bytes",
             kMaxDefinitionBytes);
    return true;
  }
  // Large enough to keep off the stack of deep callers.
  QO_CHARSET_FILE *info =
      static_cast<QO_CHARSET_FILE *>(loader->mem_malloc(sizeof(QO_CHARSET_FILE)));
  if (info == nullptr) {
    snprintf(loader->errarg, sizeof(loader->errarg), "out of memory");
    return true;
  }
  memset(info, 0, sizeof(*info));
  info->loader = loader;

  QO_XML_PARSER p;
  qo_xml_parser_create(&p);
  qo_xml_set_enter_handler(&p, cs_enter);
  qo_xml_set_value_handler(&p, cs_value);
  qo_xml_set_leave_handler(&p, cs_leave);
  qo_xml_set_user_data(&p, info);

  const bool failed = qo_xml_parse(&p, buf, len) != 0;
  if (failed) {
    const char *err = qo_xml_error_string(&p);
    if (strlen(err) < kMaxErrstrInMessage) {
      snprintf(loader->errarg, sizeof(loader->errarg), "at line %d pos %d: %s",
               static_cast<int>(qo_xml_error_lineno(&p)) + 1,
               static_cast<int>(qo_xml_error_pos(&p)), err);
    }
  }
  qo_xml_parser_free(&p);
  loader->mem_free(info->tailoring);
  loader->mem_free(info);
  return failed;
}

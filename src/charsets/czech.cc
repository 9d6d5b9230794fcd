// The Czech collations: latin2_czech_cs compares on four levels (letters, accents, case, then
// every byte), cp1250_czech_cs on two (letters, then accent and case); both sort "ch" as one
// letter after h. Comparison, sort keys and hashes all read the same value sequence, so strings
// that compare equal hash alike and get equal keys, and keys order as the comparison does.
//
// The weight tables are built once at static initialisation from one description of the Czech
// alphabet (below) applied through each code page's generated classes, case maps and code
// points; they are constant afterwards and every operation is reentrant.
#include <algorithm>
#include <cstring>

#include "charsets/byte_tables.h"
#include "charsets/charset_info.h"
#include "charsets/czech_thai.h"

// ctype_<cs>, to_lower_<cs>, to_upper_<cs>, to_uni_<cs> of the built-in single-byte sets.
#include "charsets/single_byte_tables.inc"

namespace {

// ---- the alphabet ------------------------------------------------------------------------------
//
// Groups of small letters: a base letter, then the letters that differ from it only by a mark,
// in the order they take on the accent level. Every letter of both code pages appears once
// except ß, which the tables cannot expand to "ss" and so treat as a non-letter.
constexpr const char16_t *kAlphabet[] = {
    u"aáâăäą", u"b",   u"cćčç",  u"dďđ", u"eéęëě", u"f",     u"g",  u"h",   u"iíî",
    u"j",      u"k",   u"lĺľł",  u"m",   u"nńň",   u"oóôőö", u"p",  u"q",   u"rŕř",
    u"sśšş",   u"tťţ", u"uúůűü", u"v",   u"w",     u"x",     u"yý", u"zźžż"};
constexpr int kGroups = sizeof(kAlphabet) / sizeof(kAlphabet[0]);

// Letters with a primary weight of their own: the Czech letters with a caron (č, ř, š, ž) and
// ł, a letter of its own rather than an l with a mark.
constexpr char16_t kOwnPrimary[] = u"čłřšž";

// The digraph ch takes the primary weight after h.
constexpr char16_t kDigraphAfter = u'h';

bool own_primary(char16_t c) {
  for (const char16_t *p = kOwnPrimary; *p != 0; p++) {
    if (*p == c) return true;
  }
  return false;
}

// Where a small letter stands: its group and index, or false.
bool find_letter(uint cp, int *group, int *index) {
  for (int g = 0; g < kGroups; g++) {
    for (int i = 0; kAlphabet[g][i] != 0; i++) {
      if (kAlphabet[g][i] == cp) {
        *group = g;
        *index = i;
        return true;
      }
    }
  }
  return false;
}

// The weights of one small letter (its capital takes case + 1 where the level holds case).
struct letter_weights {
  uchar primary;  // the letter in the alphabet
  uchar accent;   // latin2: the letter with its mark
  uchar cased;    // latin2: the small letter with its mark; the capital is one more
  uchar variant;  // cp1250: rank among the letters sharing its primary weight (from 0)
};

constexpr int kMaxGroupLetters = 8;

// The next weights after the letters (the digraph included) on each level.
struct alphabet_weights {
  letter_weights letter[kGroups][kMaxGroupLetters];
  uchar next_primary;
  uchar next_accent;
  uchar next_cased;
};

// Numbers the alphabet from 3 (1 and 2 separate levels and words) on every level.
alphabet_weights number_alphabet() {
  alphabet_weights w{};
  int primary = 3, accent = 3, cased = 3;
  for (int g = 0; g < kGroups; g++) {
    int base_primary = primary++;
    int base_variant = 0;
    int own_variant = 0;
    int own_primary_weight = 0;
    for (int i = 0; kAlphabet[g][i] != 0; i++) {
      char16_t c = kAlphabet[g][i];
      letter_weights &lw = w.letter[g][i];
      if (i > 0 && own_primary(c)) {
        own_primary_weight = primary++;
        own_variant = 0;
        lw.primary = static_cast<uchar>(own_primary_weight);
        lw.variant = static_cast<uchar>(own_variant++);
      } else {
        lw.primary = static_cast<uchar>(base_primary);
        lw.variant = static_cast<uchar>(base_variant++);
      }
      lw.accent = static_cast<uchar>(accent++);
      lw.cased = static_cast<uchar>(cased);
      cased += 2;
    }
    if (kAlphabet[g][0] == kDigraphAfter) {
      primary++;  // ch
      accent++;
      cased += 3;  // ch, Ch, CH
    }
  }
  w.next_primary = static_cast<uchar>(primary);
  w.next_accent = static_cast<uchar>(accent);
  w.next_cased = static_cast<uchar>(cased);
  return w;
}

// A byte's letter: its small form's place in the alphabet and whether it is the capital.
bool byte_letter(const uchar *ctype, const uchar *to_lower, const uint16 *to_uni, uchar b,
                 int *group, int *index, bool *capital) {
  if (!(ctype[b + 1] & (_QO_U | _QO_L))) return false;
  uchar small = to_lower[b];
  if (!find_letter(to_uni[small], group, index)) return false;
  *capital = small != b;
  return true;
}

// ---- the value tables -------------------------------------------------------------------------

// Values of the latin2 level tables besides the weights.
constexpr uchar kIgnore = 0;
constexpr uchar kLevelEnd = 1;
constexpr uchar kSeparator = 2;
constexpr uchar kDigraph = 255;

struct czech_double {
  const char *text;
  uchar value[4];
};

// Tried in this order where a table says kDigraph.
constexpr czech_double doubles[] = {
    {"ch", {0x0C, 0x19, 0x2F, 0x2F}}, {"Ch", {0x0C, 0x19, 0x30, 0x30}},
    {"CH", {0x0C, 0x19, 0x31, 0x31}}, {"c", {0x05, 0x0A, 0x11, 0x11}},
    {"C", {0x05, 0x0A, 0x12, 0x12}},
};

struct win1250ch_double {
  const char *text;
  uchar value[2];
};

constexpr win1250ch_double doubles_win1250ch[] = {
    {"ch", {0xAD, 0x03}}, {"c", {0xA6, 0x02}}, {"Ch", {0xAD, 0x02}},
    {"CH", {0xAD, 0x01}}, {"C", {0xA6, 0x01}},
};

uchar literal0[256], literal1[256], literal2[256], literal3[256];
const uchar *const CZ_SORT_TABLE[4] = {literal0, literal1, literal2, literal3};

uchar _sort_order_win1250ch1[256];
uchar _sort_order_win1250ch2[256];

// latin2: letters by the alphabet on levels 0 to 2 (level 2 small, capital + 1), digits after
// the letters, space and tab separate words, every other byte weighs only on level 3 (after the
// digits, in byte order; the C1 controls share one value), c and C look up the digraphs.
void build_latin2_czech() {
  const alphabet_weights w = number_alphabet();
  uchar ignored_weight = static_cast<uchar>(w.next_cased + 10);
  bool c1_done = false;
  uchar c1_weight = 0;
  for (int i = 0; i < 256; i++) {
    const uchar b = static_cast<uchar>(i);
    int g, k;
    bool capital;
    uchar v[4];
    if (b == ' ' || b == '\t') {
      v[0] = v[1] = v[2] = v[3] = kSeparator;
    } else if (b == 'c' || b == 'C') {
      v[0] = v[1] = v[2] = v[3] = kDigraph;
    } else if (b >= '0' && b <= '9') {
      v[0] = static_cast<uchar>(w.next_primary + (b - '0'));
      v[1] = static_cast<uchar>(w.next_accent + (b - '0'));
      v[2] = v[3] = static_cast<uchar>(w.next_cased + (b - '0'));
    } else if (byte_letter(ctype_latin2, to_lower_latin2, to_uni_latin2, b, &g, &k, &capital)) {
      const letter_weights &lw = w.letter[g][k];
      v[0] = lw.primary;
      v[1] = lw.accent;
      v[2] = v[3] = static_cast<uchar>(lw.cased + (capital ? 1 : 0));
    } else {
      v[0] = v[1] = v[2] = kIgnore;
      if (b >= 0x80 && b <= 0x9F) {
        if (!c1_done) c1_weight = ignored_weight++;
        c1_done = true;
        v[3] = c1_weight;
      } else {
        v[3] = ignored_weight++;
      }
    }
    literal0[i] = v[0];
    literal1[i] = v[1];
    literal2[i] = v[2];
    literal3[i] = v[3];
  }
}

// cp1250: level 1 holds the letter (0xA4 for a, by the alphabet), the digit (from 0x92) or the
// class of any other byte: 0x81 for byte 0, the controls and the bytes without a character,
// 0x82 for the blanks, 0x83 for punctuation and symbols; 0xFF weighs highest of all because it
// pads the upper bounds of LIKE ranges. Level 2 tells apart what level 1 groups: capitals and
// digits 1, small letters 2, the marked letters of a group 3 and 4, 5 and 6 ..., and the
// non-alphanumerics of a class by their rank in byte order.
void build_win1250ch() {
  const alphabet_weights w = number_alphabet();
  constexpr int kLetterBase = 0xA4 - 3;
  uchar rank[3] = {0, 0, 0};  // per class: controls, blanks, punctuation
  for (int i = 0; i < 256; i++) {
    const uchar b = static_cast<uchar>(i);
    const uchar cls = ctype_cp1250[b + 1];
    int g, k;
    bool capital;
    uchar v1, v2;
    if (b == 'c' || b == 'C') {
      v1 = v2 = kDigraph;
    } else if (b >= '0' && b <= '9') {
      v1 = static_cast<uchar>(0x92 + (b - '0'));
      v2 = 1;
    } else if (byte_letter(ctype_cp1250, to_lower_cp1250, to_uni_cp1250, b, &g, &k, &capital)) {
      const letter_weights &lw = w.letter[g][k];
      v1 = static_cast<uchar>(kLetterBase + lw.primary);
      v2 = static_cast<uchar>(2 * lw.variant + (capital ? 1 : 2));
    } else if (b == 0xFF) {
      v1 = 0xFE;
      v2 = 1;
    } else {
      int c = 2;
      if (b == 0 || cls == 0 || (cls & _QO_CTR)) {
        c = 0;
      } else if (cls & _QO_B) {
        c = 1;
      }
      v1 = static_cast<uchar>(0x81 + c);
      v2 = ++rank[c];
    }
    _sort_order_win1250ch1[i] = v1;
    _sort_order_win1250ch2[i] = v2;
  }
}

[[maybe_unused]] const bool tables_built = (build_latin2_czech(), build_win1250ch(), true);

// The substring search and LIKE work on the bytes themselves.
constexpr uchar identity(int b) {
  return static_cast<uchar>(b);
}
constexpr uchar prefix_max(int b) {
  return static_cast<uchar>(b == 'c' ? 'i' : (b == 'C' ? 'I' : b));
}
constexpr uchar sort_order_czech[256] = {QO_BYTES256(identity)};
constexpr uchar sort_order_win1250ch[256] = {QO_BYTES256(identity)};
constexpr const uchar *like_range_prefix_min_win1250ch = sort_order_win1250ch;
constexpr uchar like_range_prefix_max_win1250ch[256] = {QO_BYTES256(prefix_max)};

// Length without trailing spaces (0x20).
size_t trim_spaces(const uchar *s, size_t len) {
  while (len > 0 && s[len - 1] == ' ') len--;
  return len;
}

// ---- latin2_czech_cs: the value sequence ------------------------------------------------------

class czech_reader {
 public:
  czech_reader(const uchar *s, size_t len) : start_(s), end_(s + len), p_(s), store_(s) {}

  int level() const { return level_; }

  // The next value; 0 once the string is read on every level.
  int next() {
    for (;;) {
      if (p_ >= end_) {
        if (level_ == 3) return 0;
        if (level_ == 0) {
          level_ = 1;
          p_ = store_;
        } else {
          level_++;
          p_ = start_;
        }
        return kLevelEnd;
      }
      const uchar *table = CZ_SORT_TABLE[level_];
      const uchar v = table[*p_];
      if (v == kIgnore) {
        p_++;
        continue;
      }
      if (v == kSeparator) {
        const uchar *run = run_end(table);
        if (run == end_) {
          p_ = end_;  // trailing separators weigh nothing
          continue;
        }
        if (level_ == 3) {
          p_++;
          return kSeparator;
        }
        if (level_ <= 1) {
          level_ ^= 1;
          p_ = store_;
          store_ = run;
        } else {
          p_ = run;
        }
        return kSeparator;
      }
      if (v == kDigraph) {
        for (const czech_double &d : doubles) {
          size_t n = strlen(d.text);
          if (static_cast<size_t>(end_ - p_) >= n && memcmp(p_, d.text, n) == 0) {
            p_ += n;
            return d.value[level_];
          }
        }
        p_++;  // not reached: "c" and "C" are in the list
        continue;
      }
      p_++;
      return v;
    }
  }

 private:
  // The end of the separator run at p_; remembered so that level 3, which steps through a run
  // byte by byte, scans it once.
  const uchar *run_end(const uchar *table) {
    if (p_ < run_end_ && p_ >= run_start_) return run_end_;
    const uchar *run = p_;
    while (run < end_ && table[*run] == kSeparator) run++;
    run_start_ = p_;
    run_end_ = run;
    return run;
  }

  const uchar *start_;
  const uchar *end_;
  const uchar *p_;
  const uchar *store_;
  const uchar *run_start_ = nullptr;
  const uchar *run_end_ = nullptr;
  int level_ = 0;
};

// ---- cp1250_czech_cs: the value sequence ------------------------------------------------------

class win1250ch_reader {
 public:
  win1250ch_reader(const uchar *s, size_t len) : start_(s), end_(s + len), p_(s) {}

  int level() const { return level_; }

  // The next value; 0 once both levels are read.
  int next() {
    if (p_ >= end_) {
      if (level_ == 2) return 0;
      level_ = 2;
      p_ = start_;
      if (p_ >= end_) return 0;
    }
    const uchar *table = level_ == 1 ? _sort_order_win1250ch1 : _sort_order_win1250ch2;
    const uchar v = table[*p_];
    if (v == kDigraph) {
      for (const win1250ch_double &d : doubles_win1250ch) {
        size_t n = strlen(d.text);
        if (static_cast<size_t>(end_ - p_) >= n && memcmp(p_, d.text, n) == 0) {
          p_ += n;
          return d.value[level_ - 1];
        }
      }
    }
    p_++;
    return v;
  }

 private:
  const uchar *start_;
  const uchar *end_;
  const uchar *p_;
  int level_ = 1;
};

template <class Reader>
int compare_sequences(const uchar *a, size_t alen, const uchar *b, size_t blen) {
  Reader ra(a, alen), rb(b, blen);
  for (;;) {
    const int va = ra.next();
    const int vb = rb.next();
    if (va != vb) return va - vb;
    if (va == 0) return 0;
  }
}

template <class Reader>
void hash_sequence(const uchar *key, size_t len, uint64 *nr1, uint64 *nr2) {
  Reader r(key, trim_spaces(key, len));
  uint64 tmp1 = *nr1;
  uint64 tmp2 = *nr2;
  for (int v; (v = r.next()) != 0;) qo_hash_add(&tmp1, &tmp2, static_cast<uint64>(v));
  *nr1 = tmp1;
  *nr2 = tmp2;
}

// Bits 0 to 3 of the sort-key flags select levels; none selects all.
uint selected_levels(uint flags, uint all) {
  uint levels = flags & 0x0F;
  return levels == 0 ? all : levels;
}

}  // namespace

// ---- latin2_czech_cs --------------------------------------------------------------------------

int qo_strnncoll_czech(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                       size_t blen, bool b_is_prefix) {
  if (b_is_prefix && alen > blen) alen = blen;
  return compare_sequences<czech_reader>(a, alen, b, blen);
}

int qo_strnncollsp_czech(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                         size_t blen) {
  return qo_strnncoll_czech(cs, a, trim_spaces(a, alen), b, trim_spaces(b, blen), false);
}

size_t qo_strnxfrm_czech(const CHARSET_INFO *, uchar *dst, size_t dstlen, uint, const uchar *src,
                         size_t srclen, uint flags) {
  const uint levels = selected_levels(flags, 0x0F);
  czech_reader r(src, srclen);
  uchar *d = dst;
  uchar *const de = dst + dstlen;
  while (d < de) {
    const int level = r.level();
    const int v = r.next();
    if (v == 0) {
      if (levels & 8) *d++ = 0;
      break;
    }
    if (levels & (1U << level)) *d++ = static_cast<uchar>(v);
  }
  if (flags & QO_STRXFRM_PAD_TO_MAXLEN) {
    memset(d, ' ', static_cast<size_t>(de - d));
    return dstlen;
  }
  return static_cast<size_t>(d - dst);
}

size_t qo_strnxfrmlen_czech(const CHARSET_INFO *, size_t len) {
  return len * 4 + 4;
}

bool qo_like_range_czech(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length, char escape,
                         char w_one, char w_many, size_t res_length, char *min_str, char *max_str,
                         size_t *min_length, size_t *max_length) {
  const char *end = ptr + ptr_length;
  char *const min_org = min_str;
  char *const min_end = min_str + res_length;
  for (; ptr != end && min_str < min_end; ptr++) {
    if (*ptr == w_one || *ptr == w_many) break;
    if (*ptr == escape && ptr + 1 != end) ptr++;  // the next byte is literal
    const uchar v = literal0[static_cast<uchar>(*ptr)];
    if (v == kIgnore) continue;
    if (v == kLevelEnd || v == kSeparator || v == kDigraph) break;
    *min_str++ = *max_str++ = *ptr;
  }
  *min_length = (cs->state & QO_CS_BINSORT) ? static_cast<size_t>(min_str - min_org) : res_length;
  *max_length = res_length;
  while (min_str < min_end) {
    *min_str++ = ' ';
    *max_str++ = '9';
  }
  return false;
}

void qo_hash_sort_czech(const CHARSET_INFO *, const uchar *key, size_t len, uint64 *nr1,
                        uint64 *nr2) {
  hash_sequence<czech_reader>(key, len, nr1, nr2);
}

// ---- cp1250_czech_cs --------------------------------------------------------------------------

int qo_strnncoll_win1250ch(const CHARSET_INFO *, const uchar *a, size_t alen, const uchar *b,
                           size_t blen, bool b_is_prefix) {
  if (b_is_prefix && alen > blen) alen = blen;
  return compare_sequences<win1250ch_reader>(a, alen, b, blen);
}

int qo_strnncollsp_win1250ch(const CHARSET_INFO *cs, const uchar *a, size_t alen, const uchar *b,
                             size_t blen) {
  return qo_strnncoll_win1250ch(cs, a, trim_spaces(a, alen), b, trim_spaces(b, blen), false);
}

size_t qo_strnxfrm_win1250ch(const CHARSET_INFO *, uchar *dst, size_t dstlen, uint,
                             const uchar *src, size_t srclen, uint flags) {
  const uint levels = selected_levels(flags, 0x03);
  // Trailing spaces are dropped as the comparison drops them.
  win1250ch_reader r(src, trim_spaces(src, srclen));
  size_t n = 0;
  while (n < dstlen) {
    const int v = r.next();  // the first level-2 value follows the last of level 1 directly
    const int level = r.level();
    if (v == 0) {
      if (flags & QO_STRXFRM_PAD_TO_MAXLEN) {
        memset(dst + n, 0, dstlen - n);
        return dstlen;
      }
      return n;
    }
    if (levels & (1U << (level - 1))) dst[n++] = static_cast<uchar>(v);
  }
  return dstlen;
}

bool qo_like_range_win1250ch(const CHARSET_INFO *cs, const char *ptr, size_t ptr_length,
                             char escape, char w_one, char w_many, size_t res_length, char *min_str,
                             char *max_str, size_t *min_length, size_t *max_length) {
  if (ptr_length == 0 || res_length == 0) {
    *min_length = *max_length = 0;
    return true;
  }
  const char *end = ptr + ptr_length;
  char *const min_org = min_str;
  char *const min_end = min_str + res_length;
  bool only_spaces = true;
  for (; ptr != end && min_str < min_end; ptr++) {
    if (*ptr == w_one || *ptr == w_many) break;
    if (*ptr == escape && ptr + 1 != end) ptr++;
    const uchar c = static_cast<uchar>(*ptr);
    *min_str = static_cast<char>(like_range_prefix_min_win1250ch[c]);
    if (*min_str != ' ') only_spaces = false;
    min_str++;
    *max_str++ = static_cast<char>(like_range_prefix_max_win1250ch[c]);
  }
  *min_length = (cs->state & QO_CS_BINSORT) ? static_cast<size_t>(min_str - min_org) : res_length;
  *max_length = res_length;
  while (min_str < min_end) {
    *min_str++ = ' ';
    *max_str++ = '\xFF';
  }
  return only_spaces;
}

void qo_hash_sort_win1250ch(const CHARSET_INFO *, const uchar *key, size_t len, uint64 *nr1,
                            uint64 *nr2) {
  hash_sequence<win1250ch_reader>(key, len, nr1, nr2);
}

// ---- operation tables and records -------------------------------------------------------------

const QO_COLLATION_HANDLER qo_collation_latin2_czech_ci_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_czech,
    qo_strnncollsp_czech,
    qo_strnxfrm_czech,
    qo_strnxfrmlen_czech,
    qo_like_range_czech,
    qo_wildcmp_bin,
    qo_strcasecmp_8bit,
    qo_instr_simple,
    qo_hash_sort_czech,
    qo_propagate_simple,
};

const QO_COLLATION_HANDLER qo_collation_czech_ci_handler = {
    nullptr,  // init
    nullptr,  // uninit
    qo_strnncoll_win1250ch,
    qo_strnncollsp_win1250ch,
    qo_strnxfrm_win1250ch,
    qo_strnxfrmlen_simple,
    qo_like_range_win1250ch,
    qo_wildcmp_8bit,
    qo_strcasecmp_8bit,
    qo_instr_simple,
    qo_hash_sort_win1250ch,
    qo_propagate_simple,
};

namespace {

constexpr CHARSET_INFO czech_record(uint number, const char *csname, const char *name,
                                    const char *comment, const uchar *ctype, const uchar *to_lower,
                                    const uchar *to_upper, const uchar *sort_order,
                                    const uint16 *tab_to_uni, uchar levels,
                                    const QO_COLLATION_HANDLER *coll) {
  return CHARSET_INFO{number,
                      0,  // primary_number
                      0,  // binary_number
                      QO_CS_COMPILED | QO_CS_STRNXFRM | QO_CS_CSSORT,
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
                      levels,   // strxfrm_multiply
                      1,        // caseup_multiply
                      1,        // casedn_multiply
                      1,        // mbminlen
                      1,        // mbmaxlen
                      1,        // mbmaxlenlen
                      0,        // min_sort_char
                      0,        // max_sort_char
                      ' ',      // pad_char
                      false,    // escape_with_backslash_is_dangerous
                      levels,   // levels_for_compare
                      &qo_charset_8bit_handler,
                      coll,
                      PAD_SPACE};
}

}  // namespace

CHARSET_INFO qo_charset_latin2_czech_cs = czech_record(
    2, "latin2", "latin2_czech_cs", "ISO 8859-2 Central European", ctype_latin2, to_lower_latin2,
    to_upper_latin2, sort_order_czech, to_uni_latin2, 4, &qo_collation_latin2_czech_ci_handler);

CHARSET_INFO qo_charset_cp1250_czech_cs = czech_record(
    34, "cp1250", "cp1250_czech_cs", "Windows Central European", ctype_cp1250, to_lower_cp1250,
    to_upper_cp1250, sort_order_win1250ch, to_uni_cp1250, 2, &qo_collation_czech_ci_handler);

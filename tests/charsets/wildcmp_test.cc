// LIKE matching of every collation family (single-byte weights, bytes, multi-byte sets, Unicode
// sets): the iterative matcher against recursive reference matchers written from the
// algorithms' steps, its bounded stack and work, and the Unicode matcher's own cases.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charsets/charset_info.h"
#include "charsets/multi_byte.h"
#include "charsets/test_utf8.h"
#include "charsets/unicode.h"

namespace charsets_wildcmp_test {

namespace {

using Bytes = std::string;

// ---- records of the test's own --------------------------------------------------------------

// A two-byte set: lead bytes 0x81-0xFE, trail bytes 0x40-0xFE but 0x7F, so a trail byte can be
// '\\', '_' or 'A'. Single bytes weigh as in latin1_swedish_ci (case-insensitive ASCII).
uint dbcs_ismbchar(const CHARSET_INFO *, const char *p, const char *e) {
  if (e - p < 2) return 0;
  const uchar lead = static_cast<uchar>(p[0]);
  const uchar trail = static_cast<uchar>(p[1]);
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 0;
}

// Weights of a small general collation: ASCII letters and U+00C0/U+00E0 fold to upper-case ASCII
// (so "A" matches U+00E0); other characters weigh themselves; maxchar U+FFFF puts every
// supplementary character at U+FFFD.
struct TestCaseTable {
  QO_UNICASE_CHARACTER page0[256];
  const QO_UNICASE_CHARACTER *pages[256];
  QO_UNICASE_INFO info;
  TestCaseTable() : page0(), pages(), info() {
    for (uint32 c = 0; c < 256; c++) page0[c] = {c, c, c};
    for (uint32 c = 'a'; c <= 'z'; c++) {
      page0[c].toupper = page0[c].sort = c - 0x20;
      page0[c - 0x20].tolower = c;
    }
    page0[0xE0] = {0xC0, 0xE0, 'A'};
    page0[0xC0] = {0xC0, 0xE0, 'A'};
    pages[0] = page0;
    info = {0xFFFF, pages};
  }
};
const TestCaseTable kCaseTable;

struct Records {
  QO_CHARSET_HANDLER dbcs_handler;
  QO_CHARSET_HANDLER utf8_handler;
  CHARSET_INFO dbcs;
  CHARSET_INFO utf8;
  Records() {
    const CHARSET_INFO *latin1 = get_charset(8, 0);
    dbcs_handler = *latin1->cset;
    dbcs_handler.ismbchar = dbcs_ismbchar;
    dbcs = *latin1;
    dbcs.cset = &dbcs_handler;
    dbcs.mbmaxlen = 2;
    utf8_handler = *latin1->cset;
    utf8_handler.mb_wc = testutf8::mb_wc;
    utf8_handler.wc_mb = testutf8::wc_mb;
    utf8 = *latin1;
    utf8.state = QO_CS_COMPILED | QO_CS_READY | QO_CS_UNICODE;
    utf8.cset = &utf8_handler;
    utf8.caseinfo = &kCaseTable.info;
    utf8.mbmaxlen = 4;
  }
};
const Records &records() {
  static const Records r;
  return r;
}
const CHARSET_INFO *latin1() {
  return get_charset(8, 0);
}

// ---- recursive reference matchers, step by step ---------------------------------------------

bool is(char c, int w) {
  return static_cast<uchar>(c) == static_cast<uchar>(w);
}
bool guard_refuses(int level) {
  return qo_string_stack_guard != nullptr && qo_string_stack_guard(level) != 0;
}

// Single bytes by weight (map) or as they are (map null).
int ref_8bit(const uchar *map, const char *s, const char *se, const char *w, const char *we,
             int esc, int one, int many, int level) {
  auto wt = [map](char c) { return map != nullptr ? map[static_cast<uchar>(c)] : uchar(c); };
  if (guard_refuses(level)) return 1;
  int result = -1;
  while (w != we) {
    if (is(*w, many)) {
      for (w++; w != we && (is(*w, many) || is(*w, one)); w++) {
        if (is(*w, one)) {
          if (s == se) return -1;
          s++;
        }
      }
      if (w == we) return 0;
      if (s == se) return -1;
      if (is(*w, esc) && w + 1 != we) w++;
      const uchar lit = wt(*w++);
      while (s != se) {
        if (wt(*s++) != lit) continue;
        int r = ref_8bit(map, s, se, w, we, esc, one, many, level + 1);
        if (r <= 0) return r;
      }
      return -1;
    }
    if (is(*w, one)) {
      if (s == se) return result;
      s++;
      w++;
    } else {
      if (s == se) return 1;
      if (is(*w, esc) && w + 1 != we) w++;
      if (wt(*w) != wt(*s)) return 1;
      w++;
      s++;
      result = 1;
    }
    if (w == we) return s != se ? 1 : 0;
  }
  return s != se ? 1 : 0;
}

// Multi-byte sets: a multi-byte character matches the same bytes, a single byte by weight.
int ref_mb(const CHARSET_INFO *cs, bool bin, const char *s, const char *se, const char *w,
           const char *we, int esc, int one, int many, int level) {
  auto len = [cs](const char *p, const char *e) { return cs->cset->ismbchar(cs, p, e); };
  auto step = [&](const char *p, const char *e) { return len(p, e) != 0 ? len(p, e) : 1; };
  auto same = [cs, bin](char a, char b) {
    const uchar *map = cs->sort_order;
    if (bin || map == nullptr) return a == b;
    return map[static_cast<uchar>(a)] == map[static_cast<uchar>(b)];
  };
  if (guard_refuses(level)) return 1;
  int result = -1;
  while (w != we) {
    if (is(*w, many)) {
      for (w++; w != we && (is(*w, many) || is(*w, one)); w++) {
        if (is(*w, one)) {
          if (s == se) return -1;
          s += step(s, se);
        }
      }
      if (w == we) return 0;
      if (s == se) return -1;
      if (is(*w, esc) && w + 1 != we) w++;
      const char *c = w;
      const uint clen = len(w, we);
      w += clen != 0 ? clen : 1;
      while (s != se) {
        const uint l = len(s, se);
        const bool hit = clen != 0 ? l == clen && memcmp(s, c, clen) == 0 : l == 0 && same(*c, *s);
        s += l != 0 ? l : 1;
        if (!hit) continue;
        int r = ref_mb(cs, bin, s, se, w, we, esc, one, many, level + 1);
        if (r <= 0) return r;
      }
      return -1;
    }
    if (is(*w, one)) {
      if (s == se) return result;
      s += step(s, se);
      w++;
    } else {
      if (is(*w, esc) && w + 1 != we) w++;
      const uint l = len(w, we);
      if (l != 0) {
        if (static_cast<uint>(se - s) < l || memcmp(s, w, l) != 0) return 1;
        s += l;
        w += l;
      } else {
        if (s == se || !same(*w, *s)) return 1;
        s++;
        w++;
      }
      result = 1;
    }
    if (w == we) return s != se ? 1 : 0;
  }
  return s != se ? 1 : 0;
}

// Unicode sets: decoded characters, compared by case-table weight (or code point).
int ref_unicode(const CHARSET_INFO *cs, const QO_UNICASE_INFO *weights, const char *s,
                const char *se, const char *w, const char *we, int esc, int one, int many,
                int level) {
  auto dec = [cs](qo_wc_t *wc, const char *p, const char *e) {
    return cs->cset->mb_wc(cs, wc, reinterpret_cast<const uchar *>(p),
                           reinterpret_cast<const uchar *>(e));
  };
  auto weigh = [cs, weights](qo_wc_t wc) {
    return weights != nullptr ? qo_tosort_unicode(weights, wc, cs->state) : wc;
  };
  const qo_wc_t k_esc = static_cast<qo_wc_t>(esc);
  const qo_wc_t k_one = static_cast<qo_wc_t>(one);
  const qo_wc_t k_many = static_cast<qo_wc_t>(many);
  if (guard_refuses(level)) return 1;
  while (w != we) {
    qo_wc_t pc, sc;
    int n = dec(&pc, w, we);
    if (n <= 0) return 1;
    if (pc == k_many) {
      for (;;) {
        n = dec(&pc, w, we);
        if (n <= 0) break;
        if (pc == k_one) {
          int m = dec(&sc, s, se);
          if (m <= 0) return 1;
          s += m;
        } else if (pc != k_many) {
          break;
        }
        w += n;
        if (w == we) break;
      }
      if (w == we) return 0;
      if (s == se) return -1;
      qo_wc_t anchor;
      n = dec(&anchor, w, we);
      if (n <= 0) return 1;
      w += n;
      if (anchor == k_esc && w != we) {
        n = dec(&anchor, w, we);
        if (n <= 0) return 1;
        w += n;
      }
      for (;;) {
        if (s == se) return -1;
        int m = dec(&sc, s, se);
        if (m <= 0) return 1;
        s += m;
        if (weigh(sc) != weigh(anchor)) continue;
        int r = ref_unicode(cs, weights, s, se, w, we, esc, one, many, level + 1);
        if (r <= 0) return r;
      }
    }
    w += n;
    bool escaped = false;
    if (pc == k_esc && w != we) {
      n = dec(&pc, w, we);
      if (n <= 0) return 1;
      w += n;
      escaped = true;
    }
    int m = dec(&sc, s, se);
    if (m <= 0) return 1;
    s += m;
    if ((pc != k_one || escaped) && weigh(pc) != weigh(sc)) return 1;
    if (w == we) return s != se ? 1 : 0;
  }
  return s != se ? 1 : 0;
}

// ---- the families ---------------------------------------------------------------------------

using Matcher = int (*)(const Bytes &str, const Bytes &wild, int escape);

int like_8bit(const Bytes &s, const Bytes &w, int esc) {
  return qo_wildcmp_8bit(latin1(), s.data(), s.data() + s.size(), w.data(), w.data() + w.size(),
                         esc, '_', '%');
}
int ref_like_8bit(const Bytes &s, const Bytes &w, int esc) {
  return ref_8bit(latin1()->sort_order, s.data(), s.data() + s.size(), w.data(),
                  w.data() + w.size(), esc, '_', '%', 1);
}
int like_bin(const Bytes &s, const Bytes &w, int esc) {
  return qo_wildcmp_bin(latin1(), s.data(), s.data() + s.size(), w.data(), w.data() + w.size(), esc,
                        '_', '%');
}
int ref_like_bin(const Bytes &s, const Bytes &w, int esc) {
  return ref_8bit(nullptr, s.data(), s.data() + s.size(), w.data(), w.data() + w.size(), esc, '_',
                  '%', 1);
}
int like_mb(const Bytes &s, const Bytes &w, int esc) {
  return qo_wildcmp_mb(&records().dbcs, s.data(), s.data() + s.size(), w.data(),
                       w.data() + w.size(), esc, '_', '%');
}
int ref_like_mb(const Bytes &s, const Bytes &w, int esc) {
  return ref_mb(&records().dbcs, false, s.data(), s.data() + s.size(), w.data(),
                w.data() + w.size(), esc, '_', '%', 1);
}
int like_mb_bin(const Bytes &s, const Bytes &w, int esc) {
  return qo_wildcmp_mb_bin(&records().dbcs, s.data(), s.data() + s.size(), w.data(),
                           w.data() + w.size(), esc, '_', '%');
}
int ref_like_mb_bin(const Bytes &s, const Bytes &w, int esc) {
  return ref_mb(&records().dbcs, true, s.data(), s.data() + s.size(), w.data(), w.data() + w.size(),
                esc, '_', '%', 1);
}
int like_uni(const Bytes &s, const Bytes &w, int esc) {
  return qo_wildcmp_unicode(&records().utf8, s.data(), s.data() + s.size(), w.data(),
                            w.data() + w.size(), esc, '_', '%', &kCaseTable.info);
}
int ref_like_uni(const Bytes &s, const Bytes &w, int esc) {
  return ref_unicode(&records().utf8, &kCaseTable.info, s.data(), s.data() + s.size(), w.data(),
                     w.data() + w.size(), esc, '_', '%', 1);
}
int like_uni_bin(const Bytes &s, const Bytes &w, int esc) {
  return qo_wildcmp_unicode(&records().utf8, s.data(), s.data() + s.size(), w.data(),
                            w.data() + w.size(), esc, '_', '%', nullptr);
}
int ref_like_uni_bin(const Bytes &s, const Bytes &w, int esc) {
  return ref_unicode(&records().utf8, nullptr, s.data(), s.data() + s.size(), w.data(),
                     w.data() + w.size(), esc, '_', '%', 1);
}

// The library's utf8 and utf8mb4 records (inline decoders, the default case table); the
// reference decodes through their mb_wc slots and weighs with their case tables and flags.
template <const CHARSET_INFO *kCs, int (*kSlot)(const CHARSET_INFO *, const char *, const char *,
                                                const char *, const char *, int, int, int)>
int like_record(const Bytes &s, const Bytes &w, int esc) {
  return kSlot(kCs, s.data(), s.data() + s.size(), w.data(), w.data() + w.size(), esc, '_', '%');
}
template <const CHARSET_INFO *kCs>
int ref_like_record(const Bytes &s, const Bytes &w, int esc) {
  return ref_unicode(kCs, kCs->caseinfo, s.data(), s.data() + s.size(), w.data(),
                     w.data() + w.size(), esc, '_', '%', 1);
}

struct Family {
  const char *name;
  Matcher like;
  Matcher ref;
  std::vector<Bytes> tokens;     // characters and bytes patterns and strings are made of
  std::vector<Bytes> malformed;  // tokens the set cannot decode (Unicode families only)
  bool same_guard_calls;         // the recursion asks the guard exactly as the loop does
};

const std::vector<Bytes> kByteTokens = {"a", "A", "b", "%", "_", "\\", "\xE0", "#"};
const std::vector<Bytes> kMbTokens = {"a", "A", "b", "%", "_", "\\", "\x81", "\x81_", "\x82\x41"};
// Letters, wildcards, the escape, U+00E0, U+00C0, U+1F600 and U+FFFD.
const std::vector<Bytes> kUniTokens = {
    "a", "A", "b", "%", "_", "\\", "\xC3\xA0", "\xC3\x80", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"};
const std::vector<Bytes> kUniMalformed = {"\xFF", "\xC3"};
const std::vector<Bytes> kUtf8Tokens = {"a",  "A",        "b",        "%",           "_",
                                        "\\", "\xC3\xA0", "\xC3\x80", "\xEF\xBF\xBD"};
// A lone byte 0xFF, a cut character, a surrogate, and (for utf8) a 4-byte character.
const std::vector<Bytes> kUtf8Malformed = {"\xFF", "\xC3", "\xED\xA0\x80", "\xF0\x9F\x98\x80"};
const std::vector<Bytes> kUtf8mb4Malformed = {"\xFF", "\xC3", "\xED\xA0\x80"};

const Family kFamilies[] = {
    {"8bit", like_8bit, ref_like_8bit, kByteTokens, {}, true},
    {"bin", like_bin, ref_like_bin, kByteTokens, {}, true},
    {"mb", like_mb, ref_like_mb, kMbTokens, {}, true},
    {"mb_bin", like_mb_bin, ref_like_mb_bin, kMbTokens, {}, true},
    {"unicode", like_uni, ref_like_uni, kUniTokens, kUniMalformed, false},
    {"unicode_bin", like_uni_bin, ref_like_uni_bin, kUniTokens, kUniMalformed, false},
    {"utf8_general_ci", like_record<&qo_charset_utf8_general_ci, qo_wildcmp_utf8>,
     ref_like_record<&qo_charset_utf8_general_ci>, kUtf8Tokens, kUtf8Malformed, false},
    {"utf8_tolower_ci", like_record<&qo_charset_utf8_tolower_ci, qo_wildcmp_utf8>,
     ref_like_record<&qo_charset_utf8_tolower_ci>, kUtf8Tokens, kUtf8Malformed, false},
    {"utf8mb4_general_ci", like_record<&qo_charset_utf8mb4_general_ci, qo_wildcmp_utf8mb4>,
     ref_like_record<&qo_charset_utf8mb4_general_ci>, kUniTokens, kUtf8mb4Malformed, false},
};

// The guard installed around the comparisons: records every level asked and refuses levels above
// g_refuse_above (0: refuses none).
std::vector<int> g_levels;
int g_refuse_above = 0;
int recording_guard(int level) {
  g_levels.push_back(level);
  return g_refuse_above != 0 && level > g_refuse_above;
}

class GuardScope {
 public:
  explicit GuardScope(int (*guard)(int)) : saved_(qo_string_stack_guard) {
    qo_string_stack_guard = guard;
  }
  ~GuardScope() { qo_string_stack_guard = saved_; }

 private:
  int (*saved_)(int);
};

std::string show(const Bytes &b) {
  std::string out;
  for (uchar c : b) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      snprintf(buf, sizeof(buf), "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// ---- equivalence with the recursion ---------------------------------------------------------

// Random pairs over each family's alphabet (wildcards, the escape, multi-byte and undecodable
// characters included), random escapes (also ones equal to a wildcard or a letter) and a guard
// that sometimes refuses deeper levels. Well-formed patterns give the recursion's result exactly
// (and, outside Unicode, the same guard calls); a malformed pattern may turn the recursion's -1
// into 1, never a match into a mismatch or back.
TEST(WildcmpEquivalence, MatchesTheRecursionInEveryFamily) {
  GuardScope scope(recording_guard);
  const int kEscapes[] = {'\\', '\\', '\\', '\\', '_', '%', 'a', '#'};
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    std::mt19937 rng(20240611);
    std::vector<Bytes> alphabet = f.tokens;
    alphabet.insert(alphabet.end(), f.malformed.begin(), f.malformed.end());
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    int seen[3] = {0, 0, 0};
    int differing = 0;
    for (int i = 0; i < 30000; i++) {
      // A third of the cases draw only well-formed characters.
      const bool clean = i % 3 == 0;
      const size_t kinds = clean ? f.tokens.size() : alphabet.size();
      Bytes wild, str;
      bool wild_malformed = false;
      for (size_t n = pick(8); n > 0; n--) {
        size_t t = pick(kinds);
        wild_malformed |= t >= f.tokens.size();
        wild += alphabet[t];
      }
      for (size_t n = pick(10); n > 0; n--) {
        // Strings lean on letters so that patterns match often enough.
        str += alphabet[pick(3) == 0 ? pick(kinds) : pick(3)];
      }
      const int esc = kEscapes[pick(sizeof(kEscapes) / sizeof(kEscapes[0]))];
      g_refuse_above = pick(4) == 0 ? static_cast<int>(1 + pick(3)) : 0;

      g_levels.clear();
      const int want = f.ref(str, wild, esc);
      const std::vector<int> ref_levels = g_levels;
      g_levels.clear();
      const int got = f.like(str, wild, esc);
      seen[want + 1]++;

      const std::string what = "'" + show(str) + "' LIKE '" + show(wild) + "' ESCAPE '" +
                               static_cast<char>(esc) + "', guard " +
                               std::to_string(g_refuse_above);
      if (!wild_malformed) {
        ASSERT_EQ(got, want) << what;
        if (f.same_guard_calls) {
          ASSERT_EQ(g_levels, ref_levels) << what;
        }
      } else {
        ASSERT_EQ(got == 0, want == 0) << what;
        if (got != want) {
          ASSERT_EQ(got, 1) << what;
          ASSERT_EQ(want, -1) << what;
          differing++;
        }
      }
    }
    // Every outcome occurs, so the comparison is not vacuous.
    EXPECT_GT(seen[0], 500);
    EXPECT_GT(seen[1], 500);
    EXPECT_GT(seen[2], 500);
    if (f.malformed.empty()) {
      EXPECT_EQ(differing, 0);
    }
  }
}

// The cases where the families differ on purpose, each checked against its reference as well.
TEST(WildcmpEquivalence, FamilyDifferences) {
  struct Case {
    Matcher like, ref;
    Bytes str, wild;
    int escape, result;
  } cases[] = {
      // A w_one with no string left: -1 before any literal in the bytes families, 1 in Unicode;
      // after a w_many, -1 in both unless the Unicode w_many is the pattern's first.
      {like_8bit, ref_like_8bit, "", "_", '\\', -1},
      {like_8bit, ref_like_8bit, "a", "a_", '\\', 1},
      {like_8bit, ref_like_8bit, "", "%_", '\\', -1},
      {like_mb, ref_like_mb, "", "_", '\\', -1},
      {like_uni, ref_like_uni, "", "_", '\\', 1},
      {like_uni, ref_like_uni, "", "%_", '\\', 1},
      {like_uni, ref_like_uni, "a", "%a%_", '\\', -1},
      {like_uni, ref_like_uni, "xa", "%a_", '\\', -1},
      // An escape that is also w_one: w_one wins in the bytes families, the escape in Unicode.
      {like_8bit, ref_like_8bit, "ab", "a_b", '_', 1},
      {like_8bit, ref_like_8bit, "axb", "a_b", '_', 0},
      {like_uni, ref_like_uni, "ab", "a_b", '_', 0},
      {like_uni, ref_like_uni, "axb", "a_b", '_', 1},
      // The escape at the pattern's end is a literal.
      {like_bin, ref_like_bin, "a\\", "a\\", '\\', 0},
      {like_uni, ref_like_uni, "a\\", "a\\", '\\', 0},
      // A multi-byte literal needs the same bytes; while scanning, a whole character of them.
      {like_mb, ref_like_mb, "\x81_", "%_", '\\', 0},
      {like_mb, ref_like_mb, "\x81_", "%\\_", '\\', -1},
      {like_mb, ref_like_mb, "\x81_", "\x81%", '\\', 0},
      {like_mb_bin, ref_like_mb_bin, "\x82\x41", "%\x82\x41", '\\', 0},
      {like_mb_bin, ref_like_mb_bin, "\x82\x41", "%A", '\\', -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("'" + show(c.str) + "' LIKE '" + show(c.wild) + "'");
    EXPECT_EQ(c.ref(c.str, c.wild, c.escape), c.result);
    EXPECT_EQ(c.like(c.str, c.wild, c.escape), c.result);
  }
}

// Undecodable input in the Unicode matcher: a bad string character after a w_many fails the match
// as the recursion does; a bad pattern character after a w_many gives 1 where the recursion's
// outer scan would run on to the string's end and give -1.
TEST(WildcmpEquivalence, UnicodeUndecodableInput) {
  struct Case {
    Bytes str, wild;
    int result, recursion;
  } cases[] = {
      {"a\377b", "%b", 1, 1},        // while scanning
      {"ab\xFF", "%a%b", 1, 1},      // in a nested scan
      {"ab\xFF", "%a%b%", 0, 0},     // a trailing w_many needs nothing decoded
      {"abab\xFF", "%a%_%b", 1, 1},  // nested, then resumed
      {"ab", "%a%\xFF", 1, -1},      // the one difference: a bad literal after a w_many
      {"ab", "a\xFF", 1, 1},         // a bad literal before any w_many
      {"\xC3", "_", 1, 1},           // a cut character
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("'" + show(c.str) + "' LIKE '" + show(c.wild) + "'");
    EXPECT_EQ(ref_like_uni(c.str, c.wild, '\\'), c.recursion);
    EXPECT_EQ(like_uni(c.str, c.wild, '\\'), c.result);
  }
}

// ---- bounded stack and work -----------------------------------------------------------------

struct DeepRun {
  Matcher like;
  int full, fails_at_end, exponential;
};

int g_deepest = 0;
int deepest_guard(int level) {
  if (level > g_deepest) g_deepest = level;
  return 0;
}

void *run_deep(void *arg) {
  const Bytes groups = [] {
    Bytes w;
    for (int i = 0; i < 100000; i++) w += "%a";
    return w;
  }();
  const Bytes as(150000, 'a');
  // Exponential for the recursion: every way of placing the 30 "a" among 60 is tried.
  Bytes exponential;
  for (int i = 0; i < 30; i++) exponential += "%a";
  exponential += "%b";
  for (DeepRun *run = static_cast<DeepRun *>(arg); run->like != nullptr; run++) {
    run->full = run->like(as, groups, '\\');
    run->fails_at_end = run->like(as + "b", groups, '\\');
    run->exponential = run->like(Bytes(60, 'a'), exponential, '\\');
  }
  return nullptr;
}

// 100000 "%a" groups on a 64 KiB thread stack: the recursion would need 100001 frames.
TEST(WildcmpBounds, DeepPatternsRunInConstantStack) {
  DeepRun runs[] = {{like_8bit, 9, 9, 9},   {like_bin, 9, 9, 9}, {like_mb, 9, 9, 9},
                    {like_mb_bin, 9, 9, 9}, {like_uni, 9, 9, 9}, {like_uni_bin, 9, 9, 9},
                    {nullptr, 0, 0, 0}};
  records();  // set up outside the small stack
  GuardScope scope(deepest_guard);
  g_deepest = 0;
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, run_deep, runs), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  for (const DeepRun &run : runs) {
    if (run.like == nullptr) break;
    EXPECT_EQ(run.full, 0);
    EXPECT_EQ(run.fails_at_end, -1);
    EXPECT_EQ(run.exponential, -1);
  }
  // The guard still sees the level the recursion would have reached.
  EXPECT_EQ(g_deepest, 100001);
}

// A refusing guard is honoured at the level the recursion would have had.
TEST(WildcmpBounds, GuardRefusesAtTheRecursionLevel) {
  const Bytes wild = "%a%a%a%b";
  const Bytes str = "xaxaxab";
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    g_refuse_above = 0;
    {
      GuardScope scope(recording_guard);
      EXPECT_EQ(f.like(str, wild, '\\'), 0);
      g_refuse_above = 5;
      EXPECT_EQ(f.like(str, wild, '\\'), 0);  // levels 1 to 5 suffice
      g_refuse_above = 4;
      EXPECT_EQ(f.like(str, wild, '\\'), -1);  // level 5 refused: no "b" can be used
      g_refuse_above = 0;
    }
    GuardScope refuse_all([](int) { return 1; });
    EXPECT_EQ(f.like("ab", "ab", '\\'), 1);
  }
}

// ---- the Unicode matcher --------------------------------------------------------------------

// The general-collation cases, through the records' own collation slots.
TEST(UnicodeWildcmp, GeneralCollationCases) {
  const CHARSET_INFO *utf8 = &qo_charset_utf8_general_ci;
  const CHARSET_INFO *utf8mb4 = &qo_charset_utf8mb4_general_ci;
  struct Case {
    const CHARSET_INFO *cs;
    Bytes str, wild;
    int result;
  } cases[] = {
      {utf8, "abc", "a%", 0},
      {utf8, "ab", "a_c", 1},
      {utf8, "ab", "%c", -1},
      {utf8, "a%", "a\\%", 0},
      {utf8, "ab", "a\\%", 1},
      {utf8, "a_", "a\\_", 0},
      {utf8, "ab", "a\\_", 1},
      {utf8, "a\\", "a\\", 0},
      {utf8, "\303\240bc", "A%", 0},   // U+00E0 weighs as "A"
      {utf8, "\303\240bc", "_bc", 0},  // one character of two bytes
      {utf8, "\xC3\x85", "%a", 0},     // U+00C5 too
      {utf8, "ABC", "a%c", 0},
      {utf8, "abc", "a%b", -1},
      {utf8, "", "", 0},
      {utf8, "", "%", 0},
      {utf8, "", "_", 1},
      {utf8, "a", "", 1},
      {utf8, "\xF0\x9F\x98\x80", "_", 1},  // not a utf8 character
      {utf8mb4, "\xF0\x9F\x98\x80", "_", 0},
      {utf8mb4, "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", 0},  // above the table: weighs U+FFFD
      {utf8mb4, "x\xF0\x9F\x98\x80y", "%\xF0\x9F\x98\x81%", 0},
      {utf8mb4, "\303\240bc", "A%", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cs->name) + ": '" + show(c.str) + "' LIKE '" + show(c.wild) + "'");
    EXPECT_EQ(c.cs->coll->wildcmp(c.cs, c.str.data(), c.str.data() + c.str.size(), c.wild.data(),
                                  c.wild.data() + c.wild.size(), '\\', '_', '%'),
              c.result);
  }
}

// Every Unicode record's LIKE slot: the general collations weigh by the case table, the bin
// ones compare code points (the utf8 bin collations compare bytes).
TEST(UnicodeWildcmp, RecordsCompareByTheirCollation) {
  struct Case {
    const CHARSET_INFO *cs;
    bool case_insensitive;
  } cases[] = {
      {&qo_charset_utf8_general_ci, true},    {&qo_charset_utf8_bin, false},
      {&qo_charset_utf8mb4_general_ci, true}, {&qo_charset_utf8mb4_bin, false},
      {&qo_charset_ucs2_general_ci, true},    {&qo_charset_ucs2_bin, false},
      {&qo_charset_utf16_general_ci, true},   {&qo_charset_utf16_bin, false},
      {&qo_charset_utf16le_general_ci, true}, {&qo_charset_utf16le_bin, false},
      {&qo_charset_utf32_general_ci, true},   {&qo_charset_utf32_bin, false},
  };
  auto encode = [](const CHARSET_INFO *cs, std::initializer_list<qo_wc_t> text) {
    Bytes out;
    for (qo_wc_t wc : text) {
      uchar buf[8];
      int n = cs->cset->wc_mb(cs, wc, buf, buf + sizeof(buf));
      EXPECT_GT(n, 0);
      out.append(reinterpret_cast<const char *>(buf), n > 0 ? n : 0);
    }
    return out;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cs->name);
    const Bytes str = encode(c.cs, {0xE0, 'B', 'c'});
    const Bytes wild = encode(c.cs, {'a', '%', 'C'});
    const Bytes exact = encode(c.cs, {0xE0, '_', 'c'});
    auto like = [&c](const Bytes &s, const Bytes &w) {
      return c.cs->coll->wildcmp(c.cs, s.data(), s.data() + s.size(), w.data(), w.data() + w.size(),
                                 '\\', '_', '%');
    };
    EXPECT_EQ(like(str, wild), c.case_insensitive ? 0 : 1);
    EXPECT_EQ(like(str, exact), 0);
  }
}

// The collation slots: the _ci ones weigh by the record's case table, the _bin ones compare code
// points.
TEST(UnicodeWildcmp, SlotsPickTheirWeights) {
  using Slot = int (*)(const CHARSET_INFO *, const char *, const char *, const char *, const char *,
                       int, int, int);
  struct Case {
    const char *name;
    Slot slot;
    bool by_case_table;
  } slots[] = {
      {"utf8", qo_wildcmp_utf8, true},         {"utf8mb4", qo_wildcmp_utf8mb4, true},
      {"ucs2_ci", qo_wildcmp_ucs2_ci, true},   {"ucs2_bin", qo_wildcmp_ucs2_bin, false},
      {"utf16_ci", qo_wildcmp_utf16_ci, true}, {"utf16_bin", qo_wildcmp_utf16_bin, false},
      {"utf32_ci", qo_wildcmp_utf32_ci, true}, {"utf32_bin", qo_wildcmp_utf32_bin, false},
  };
  const CHARSET_INFO *cs = &records().utf8;
  const Bytes str = "\303\240Bc";  // U+00E0
  const Bytes wild = "a%C";
  for (const Case &c : slots) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.slot(cs, str.data(), str.data() + str.size(), wild.data(),
                     wild.data() + wild.size(), '\\', '_', '%'),
              c.by_case_table ? 0 : 1);
  }
}

}  // namespace

}  // namespace charsets_wildcmp_test

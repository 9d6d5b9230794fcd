// The LIKE matcher shared by every collation family: one loop over a character policy that says
// how pattern and string characters are read and compared. Results: 0 match, 1 no match, -1 no
// match because the string ended while the pattern still needed characters. Pure functions of
// their arguments (plus the process-wide qo_string_stack_guard hook); no state, no allocation.
//
// Why a loop with one backtrack point gives the results of the textbook recursion (where each
// w_many scans the string for the literal after it and matches the rest recursively at every
// position found):
// - A recursive call that has itself passed a w_many can only return 0 or -1: its own scan
//   either gets 0 or -1 from a deeper call (returned at once) or runs off the end of the string
//   (-1). Both are final for every caller. Only a call that fails before reaching its own w_many
//   returns 1, and that resumes the scan of its caller, the innermost pending scan. So the
//   outer scans are dead as soon as a deeper call passes a w_many, and one saved scan position
//   (with the pattern after its literal) replaces the stack.
// - The Unicode policy has calls that return 1 after their w_many: a w_one with no string left,
//   an undecodable string character, an undecodable pattern character.
//   * A w_one with no string left: the caller then resumes its scan over characters the failed
//     call has just decoded; every later call starts further right, so it runs out of string
//     too (1) or reaches its w_many at the string's end (-1); the caller's scan ends (-1).
//     So the recursion gives -1 there, and 1 only in the first call, which has no caller.
//   * An undecodable string character at p: every position the recursion visits lies on the
//     one chain of decoded characters from the start of the string, which stops at p. Every
//     later call with the same rest of the pattern starts further right, sees only the anchor
//     positions the failed one saw (whose results were 1) and reaches p as well; every caller's
//     scan reaches p too. The recursion gives 1, as the loop does (given a guard that answers
//     by level alone, as every guard that counts depth does).
//   * An undecodable pattern character after a w_many: no later call with that rest of the
//     pattern can match, so no caller can return 0 either. The loop stops with 1 where the
//     recursion may give -1 (the callers' scans run on to the string's end): both mean no
//     match, only the reason may differ, and only for a malformed pattern.
// - qo_string_stack_guard is asked, as the recursion would ask it, at the start (level 1) and
//   before every call on a found literal (level 1 + the number of w_many scans begun); a
//   refusal counts as that call returning 1.
// Work is O(len(string) x len(pattern)): each resumed scan moves on, and the pattern between
// two w_many is matched at most once per scan position. Stack use is constant.
//
// A policy P provides:
//   using Lit;                          a literal read from the pattern
//   static constexpr bool kEscapeFirst; the escape is tested before w_one in literal runs
//   static constexpr int kShortResult;  what a w_one with no string left gives in a call that
//                                       has matched no literal yet (after one, 1) and after the
//                                       pattern's first w_many (after a later one, -1)
//   qo_wc_t wild_code(int w) const;     w_one, w_many or escape as classify reports it
//   int classify(const char *w, const char *we, qo_wc_t *code) const;
//       the pattern token at w (w < we) for the wildcard and escape tests and its length; <= 0
//       when it cannot be read
//   int literal(const char *w, const char *we, qo_wc_t code, int len, Lit *lit) const;
//       the literal at w (classified as code, len) and the pattern bytes it takes
//   int match(const Lit &lit, const char *s, const char *se) const;
//       string bytes that match lit at s (s < se), 0 when they do not or cannot be read
//   int skip(const char *s, const char *se) const;
//       bytes of the string character at s (s < se), 0 when it cannot be read
//   int scan_step(const Lit &lit, const char *s, const char *se, bool *hit) const;
//       while scanning for lit: bytes of the string character at s (s < se), 0 when it cannot
//       be read; *hit when that character is an occurrence of lit
#pragma once

#include "charsets/charset_info.h"

namespace qo_wild {

template <class P>
int wildcmp(const P &cp, const char *str, const char *str_end, const char *wild,
            const char *wild_end, int escape, int w_one, int w_many) {
  using Lit = typename P::Lit;
  constexpr int kAtWildMany = 2;  // a call reached a w_many
  const qo_wc_t k_escape = cp.wild_code(escape);
  const qo_wc_t k_one = cp.wild_code(w_one);
  const qo_wc_t k_many = cp.wild_code(w_many);

  if (qo_string_stack_guard != nullptr && qo_string_stack_guard(1)) return 1;

  // The innermost pending scan: the level of the call that owns it (0: none), where it goes on
  // in the string, the pattern after its literal, and the literal.
  int scan_level = 0;
  const char *scan_str = nullptr;
  const char *scan_wild = nullptr;
  Lit anchor{};

  for (;;) {
    // One call: literals and w_one up to the next w_many or the pattern's end.
    int result = P::kShortResult;
    int r;
    for (;;) {
      if (wild == wild_end) {
        r = str != str_end ? 1 : 0;
        break;
      }
      qo_wc_t c;
      int n = cp.classify(wild, wild_end, &c);
      if (n <= 0) {
        r = 1;
        break;
      }
      if (c == k_many) {
        r = kAtWildMany;
        break;
      }
      Lit lit{};
      bool one = false;
      if (c == k_escape && wild + n != wild_end && (P::kEscapeFirst || c != k_one)) {
        wild += n;
        n = cp.classify(wild, wild_end, &c);
        if (n <= 0) {
          r = 1;
          break;
        }
        n = cp.literal(wild, wild_end, c, n, &lit);
      } else if (c == k_one) {
        one = true;
      } else {
        n = cp.literal(wild, wild_end, c, n, &lit);
      }
      wild += n;
      if (str == str_end) {
        r = one ? result : 1;
        break;
      }
      const int m = one ? cp.skip(str, str_end) : cp.match(lit, str, str_end);
      if (m <= 0) {
        r = 1;
        break;
      }
      str += m;
      if (!one) result = 1;
    }

    if (r == kAtWildMany) {
      // Past this w_many no outer scan can resume: every return from here on is final.
      const int level = scan_level + 1;
      for (;;) {
        qo_wc_t c;
        const int n = cp.classify(wild, wild_end, &c);
        if (n <= 0) break;
        if (c == k_many) {
          wild += n;
        } else if (c == k_one) {
          if (str == str_end) return level == 1 ? P::kShortResult : -1;
          const int m = cp.skip(str, str_end);
          if (m <= 0) return 1;
          str += m;
          wild += n;
        } else {
          break;
        }
        if (wild == wild_end) return 0;
      }
      if (str == str_end) return -1;
      qo_wc_t c;
      int n = cp.classify(wild, wild_end, &c);
      if (n <= 0) return 1;
      if (c == k_escape && wild + n != wild_end) {
        wild += n;
        n = cp.classify(wild, wild_end, &c);
        if (n <= 0) return 1;
      }
      wild += cp.literal(wild, wild_end, c, n, &anchor);
      scan_level = level;
      scan_str = str;
      scan_wild = wild;
    } else if (r <= 0 || scan_level == 0) {
      return r;
    }

    // Find the next occurrence of the literal and match the rest of the pattern after it.
    for (;;) {
      if (scan_str == str_end) return -1;
      bool hit = false;
      const int m = cp.scan_step(anchor, scan_str, str_end, &hit);
      if (m <= 0) return 1;
      scan_str += m;
      if (!hit) continue;
      if (qo_string_stack_guard != nullptr && qo_string_stack_guard(scan_level + 1)) continue;
      break;
    }
    str = scan_str;
    wild = scan_wild;
  }
}

// Single bytes, compared by weight through map (kMapped) or as they are.
template <bool kMapped>
struct ByteChars {
  const uchar *map;

  using Lit = uchar;
  static constexpr bool kEscapeFirst = false;
  static constexpr int kShortResult = -1;

  uchar weight(uchar b) const { return kMapped ? map[b] : b; }
  static qo_wc_t wild_code(int w) { return static_cast<uchar>(w); }
  static int classify(const char *w, const char *, qo_wc_t *code) {
    *code = static_cast<uchar>(*w);
    return 1;
  }
  int literal(const char *, const char *, qo_wc_t code, int, Lit *lit) const {
    *lit = weight(static_cast<uchar>(code));
    return 1;
  }
  int match(Lit lit, const char *s, const char *) const {
    return weight(static_cast<uchar>(*s)) == lit ? 1 : 0;
  }
  static int skip(const char *, const char *) { return 1; }
  int scan_step(Lit lit, const char *s, const char *, bool *hit) const {
    *hit = weight(static_cast<uchar>(*s)) == lit;
    return 1;
  }
};

}  // namespace qo_wild

// The per-row steps of the string families that count characters: where a SUBSTR position or
// a SUBSTR length or RIGHT count of any of the eight integer types lands, the cut of a run of
// characters onto a variable-length result, INSTR's search and FIND_IN_SET's element scan.
// Each takes one row's values (kernel_framework/varlen_rows.h) and keeps no state. The steps
// are called, not inlined, so that the many row loops over them stay small.
//
// Positions and counts are compared at their own width and sign and never narrowed before a
// test: a UB8 position of 2^32 + 1 lies past every string, an SB8 one of -2^63 before it, and a
// length of 2^64 - 1 takes the rest of the string.
#pragma once

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/base_types.h"
#include "kernel_framework/varlen_rows.h"
#include "kernels/string/string_function_steps.h"
#include "types/string_bridge.h"

namespace vxlmpr_str {

using vxlmpr_loop::VarlenRow;

// A SUBSTR position: none (0), the 0-based character `chars` from the start (a position p >= 1
// gives p - 1), or `chars` characters back from the end (a position -k gives k).
struct CharPosition {
  ub8 chars;
  bool from_end;
  bool none;
};

template <class T>
CharPosition PositionOf(T p) {
  if (p == 0) return {0, false, true};
  if constexpr (std::is_signed_v<T>)
    if (p < 0) return {static_cast<ub8>(-(p + 1)) + 1, true, false};  // no negation of the minimum
  return {static_cast<ub8>(p) - 1, false, false};
}

// A SUBSTR length or RIGHT count as characters: 0 for zero and for every negative value.
template <class T>
ub8 CountOf(T v) {
  if constexpr (std::is_signed_v<T>)
    if (v < 0) return 0;
  return static_cast<ub8>(v);
}

// The 0-based first character of position p in a string of n characters, or false when p
// selects none.
inline bool StartChar(CharPosition p, ub8 n, ub8 *start) {
  if (p.none || p.chars >= n + (p.from_end ? 1 : 0)) return false;
  *start = p.from_end ? n - p.chars : p.chars;
  return true;
}

// count characters (at least 1) from character `start` of s under cs as row i of w: the bytes
// from the start character's offset, never past s's end; an offset at or past the end (a
// character set that counts otherwise) gives the empty string.
template <class Writer>
void TakeChars(Writer &w, ub4 i, const CHARSET_INFO *cs, const VarlenRow &s, ub8 start, ub8 count) {
  const char *p = reinterpret_cast<const char *>(s.bytes);
  const ub8 from = start == 0 ? 0 : vxlostr_charpos(cs, p, p + s.len, static_cast<size_t>(start));
  if (from >= s.len) {
    w.Value(i, 0);
    return;
  }
  const ub8 bytes = std::min<ub8>(
      vxlostr_charpos(cs, p + from, p + s.len, static_cast<size_t>(count)), s.len - from);
  w.Copy(i, {s.bytes + from, bytes, false});
}

// SUBSTR(s, p, len) as row i of w (nothing NULL); len ~0 for the two-operand form (the rest).
struct Substring {
  template <class Writer>
  [[gnu::noinline]] static void Apply(Writer &w, ub4 i, const CHARSET_INFO *cs, const VarlenRow &s,
                                      CharPosition p, ub8 len) {
    ub8 start = 0;
    const ub8 n = len == 0 ? 0 : CharCount(cs, s);
    if (len == 0 || !StartChar(p, n, &start)) {
      w.Value(i, 0);
      return;
    }
    TakeChars(w, i, cs, s, start, std::min(len, n - start));
  }
};

// RIGHT(s, count) as row i of w (nothing NULL): the last count characters, all of a shorter s.
struct LastChars {
  template <class Writer>
  [[gnu::noinline]] static void Apply(Writer &w, ub4 i, const CHARSET_INFO *cs, const VarlenRow &s,
                                      ub8 count) {
    const ub8 n = count == 0 ? 0 : CharCount(cs, s);
    if (n == 0) {
      w.Value(i, 0);
      return;
    }
    TakeChars(w, i, cs, s, count < n ? n - count : 0, std::min(count, n));
  }
};

// INSTR(s, sub): the 1-based character position of sub's first occurrence in s, 0 for none.
// Candidates start at each character of s (counted under cs1, sub's characters under cs2); each
// compares exactly sub's byte length of s with sub under cs1, so a candidate with fewer bytes
// left before s's end is no match, nor is any after it, and nothing past s is read.
struct FindSubstring {
  static constexpr bool kSecondCollation = true;
  [[gnu::noinline]] static ub8 Apply(const CHARSET_INFO *cs1, const VarlenRow &s,
                                     const CHARSET_INFO *cs2, const VarlenRow &sub) {
    if (sub.len == 0) return 1;
    const ub8 n1 = CharCount(cs1, s), n2 = CharCount(cs2, sub);
    if (n2 > n1) return 0;
    const char *p = reinterpret_cast<const char *>(s.bytes);
    ub8 offset = 0;
    for (ub8 j = 0; j <= n1 - n2; ++j) {
      if (s.len - offset < sub.len) return 0;
      if (vxlostr_compare(cs1, s.bytes + offset, static_cast<size_t>(sub.len), sub.bytes,
                          static_cast<size_t>(sub.len)) == 0)
        return j + 1;
      // The next character, stepped as vxlostr_charpos steps from the start.
      offset += std::min<ub8>(vxlostr_charpos(cs1, p + offset, p + s.len, 1), s.len - offset);
    }
    return 0;
  }
};

// FIND_IN_SET(s, set): the 1-based number of the first element of set equal to s under cs
// without space padding, 0 for none. set is split at every comma of its character set (the
// byte 0x2C, or its two or four bytes in the wide sets, taken only at whole units from an
// element's start, so no byte of another character ends an element): an empty element stands
// before a leading comma, between two commas and as a set of one comma, but a final comma
// starts none; an empty set has no element. A set from a column is split the same way.
struct FindInSet {
  static constexpr bool kSecondCollation = false;
  // The bytes before the first comma of the rest bytes at e (all of them without one).
  static ub8 ElementBytes(const ub1 *e, ub8 rest, const ub1 *comma, ub8 k) {
    if (k == 1) {
      const void *c = memchr(e, comma[0], static_cast<size_t>(rest));
      return c == nullptr ? rest : static_cast<ub8>(static_cast<const ub1 *>(c) - e);
    }
    for (ub8 at = 0; rest - at >= k; at += k)
      if (std::memcmp(e + at, comma, static_cast<size_t>(k)) == 0) return at;
    return rest;
  }
  [[gnu::noinline]] static ub8 Apply(const CHARSET_INFO *cs, const VarlenRow &s,
                                     const CHARSET_INFO *set_cs, const VarlenRow &set) {
    ub1 comma[4];
    const ub8 k = vxlostr_ascii_char(set_cs != nullptr ? set_cs : cs, ',', comma);
    ub8 idx = 0;
    for (ub8 left = 0; left < set.len;) {
      const ub1 *e = set.bytes + left;
      const ub8 len = ElementBytes(e, set.len - left, comma, k);
      ++idx;
      if (vxlostr_compare_ignore_padding(cs, s.bytes, static_cast<size_t>(s.len), e,
                                         static_cast<size_t>(len)) == 0)
        return idx;
      left += len + k;
    }
    return 0;
  }
};

}  // namespace vxlmpr_str

// The per-row steps of the string function families: a three-way collation comparison, the
// choice of GREATEST or LEAST, and the joins of CONCAT and CONCAT_WS onto a variable-length
// result. Each takes one row's values (kernel_framework/varlen_rows.h) and keeps no state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/base_types.h"
#include "kernel_framework/varlen_rows.h"
#include "types/string_bridge.h"

namespace vxlmpr_str {

using vxlmpr_loop::VarlenRow;

// -1, 0 or 1 as a sorts before, with or after b under cs (a on the left), by the sign of the
// collation's comparison with its trailing-space rule.
struct CollationSign {
  static sb8 Apply(const CHARSET_INFO *cs, const VarlenRow &a, const VarlenRow &b) {
    const int r = vxlostr_compare(cs, a.bytes, static_cast<size_t>(a.len), b.bytes,
                                  static_cast<size_t>(b.len));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
};

// GREATEST (kGreatest) or LEAST of a and b under cs, copied as row i of w (neither NULL). A tie
// takes b for GREATEST and a for LEAST, which shows under collations that hold different bytes
// equal.
template <bool kGreatest>
struct TakeByCollation {
  static constexpr bool kCollated = true;
  static const VarlenRow &Pick(const CHARSET_INFO *cs, const VarlenRow &a, const VarlenRow &b) {
    const bool a_after = CollationSign::Apply(cs, a, b) > 0;
    return a_after == kGreatest ? a : b;
  }
  template <class Writer>
  static void Apply(Writer &w, ub4 i, const CHARSET_INFO *cs, const VarlenRow &a,
                    const VarlenRow &b) {
    w.Copy(i, Pick(cs, a, b));
  }
};

// a then b as row i of w (neither NULL); bytes only, no collation.
struct JoinTwo {
  static constexpr bool kCollated = false;
  template <class Writer>
  static void Apply(Writer &w, ub4 i, const CHARSET_INFO *, const VarlenRow &a,
                    const VarlenRow &b) {
    if (ub1 *p = w.Value(i, vxlmpr_loop::AddLengths(a.len, b.len))) {
      vxlmpr_loop::CopyBytes(p, a.bytes, a.len);
      vxlmpr_loop::CopyBytes(p + a.len, b.bytes, b.len);
    }
  }
};

// CONCAT_WS of one row as row i of w, the separator not NULL: first, separator, second, a NULL
// string left out with the separator (two NULL strings give the empty string).
struct JoinWithSeparator {
  template <class Writer>
  static void Apply(Writer &w, ub4 i, const VarlenRow &first, const VarlenRow &sep,
                    const VarlenRow &second) {
    const ub8 sep_len = first.null || second.null ? 0 : sep.len;
    const ub8 len =
        vxlmpr_loop::AddLengths(vxlmpr_loop::AddLengths(first.len, sep_len), second.len);
    if (ub1 *p = w.Value(i, len)) {
      vxlmpr_loop::CopyBytes(p, first.bytes, first.len);
      vxlmpr_loop::CopyBytes(p + first.len, sep.bytes, sep_len);
      vxlmpr_loop::CopyBytes(p + first.len + sep_len, second.bytes, second.len);
    }
  }
};

// The target of LPAD and RPAD as one count of characters: a negative target is kept apart (its
// rows are NULL), every other value, up to 2^64 - 1, is a count that never wraps.
struct PadTarget {
  ub8 chars;
  bool negative;
};

// The bytes of the first n characters of r under cs, never past r's end (n at most r's count).
inline ub8 PrefixBytes(const CHARSET_INFO *cs, const VarlenRow &r, ub8 n) {
  if (n == 0) return 0;
  const char *p = reinterpret_cast<const char *>(r.bytes);
  return std::min<ub8>(vxlostr_charpos(cs, p, p + r.len, static_cast<size_t>(n)), r.len);
}

inline ub8 CharCount(const CHARSET_INFO *cs, const VarlenRow &r) {
  return r.len == 0 ? 0
                    : vxlostr_numchars(cs, reinterpret_cast<const char *>(r.bytes),
                                       static_cast<size_t>(r.len));
}

// TRIM (kLeft and kRight), LTRIM (kLeft) or RTRIM (kRight) of r as row i of w (r not NULL):
// the spaces at those ends removed, nothing else (a tab or a no-break space stays). A space is
// cs's own encoding of U+0020, taken in whole units from each end: the byte 0x20 in the one-byte
// and UTF-8 sets, 00 20 in UCS-2, so that a wide string never loses half a character.
template <bool kLeft, bool kRight>
struct TrimSpaces {
  static constexpr bool kCollated = false;
  template <class Writer>
  static void Apply(Writer &w, ub4 i, const CHARSET_INFO *cs, const VarlenRow &r) {
    ub1 sp[4];
    const ub8 k = vxlostr_space(cs, sp);
    const auto space_at = [&](ub8 at) {
      return k == 1 ? r.bytes[at] == 0x20 : std::memcmp(r.bytes + at, sp, k) == 0;
    };
    ub8 b = 0, e = r.len;
    if (kLeft)
      while (e - b >= k && space_at(b)) b += k;
    if (kRight)
      while (e - b >= k && space_at(e - k)) e -= k;
    w.Copy(i, {r.bytes + b, e - b, false});
  }
};

// UPPER (kUpper) or LOWER of r under cs as row i of w (r not NULL). The case function is given
// at least the room its character set declares the value may grow to, and all the room left
// where it can use it: a Unicode case table lengthens some characters (U+0250 upper-cases from
// two bytes to three) while the set declares no growth. A row whose mapped text has no room is
// w's to refuse, never cut. A value the function writes nothing of (its first character
// unreadable) passes through unchanged, so every stored length covers bytes that were written.
template <bool kUpper>
struct ChangeCase {
  static constexpr bool kCollated = true;
  template <class Writer>
  static void Apply(Writer &w, ub4 i, const CHARSET_INFO *cs, const VarlenRow &r) {
    const size_t len = static_cast<size_t>(r.len);
    const ub8 need = vxlostr_case_room(cs, len, kUpper);
    w.Written(i, ~ub8{0}, [&](ub1 *p, ub8 room) -> ub8 {
      if (room < need) return Writer::kNotStored;
      const char *a = reinterpret_cast<const char *>(r.bytes);
      char *b = reinterpret_cast<char *>(p);
      bool no_room = false;
      const size_t n =
          vxlostr_change_case(cs, kUpper, a, len, b, static_cast<size_t>(room), &no_room);
      if (no_room) return Writer::kNotStored;
      if (n != 0 || len == 0) return n;
      vxlmpr_loop::CopyBytes(p, r.bytes, r.len);
      return r.len;
    });
  }
};

// LPAD (kLeft) or RPAD of s to t characters with pad p as row i of w (s, p not NULL): s cut to
// its first t characters, or whole pads and the pad's first characters before (LPAD) or after
// (RPAD) s up to t characters. A row that needs pad characters from an empty pad is NULL. The
// byte length is known before anything is written; one too long for w is w's to refuse.
template <bool kLeft>
struct PadOrCut {
  template <class Writer>
  static void Apply(Writer &w, ub4 i, const CHARSET_INFO *cs1, const VarlenRow &s,
                    const CHARSET_INFO *cs3, const VarlenRow &p, ub8 t) {
    const ub8 n1 = CharCount(cs1, s);
    if (n1 >= t) {
      w.Copy(i, {s.bytes, PrefixBytes(cs1, s, t), false});
      return;
    }
    const ub8 n3 = CharCount(cs3, p);
    if (n3 == 0) {
      w.Null(i);
      return;
    }
    const ub8 quot = (t - n1) / n3;
    const ub8 part = PrefixBytes(cs3, p, (t - n1) % n3);
    const ub8 pads = quot > ~ub8{0} / p.len ? ~ub8{0} : quot * p.len;
    ub1 *out = w.Value(i, vxlmpr_loop::AddLengths(vxlmpr_loop::AddLengths(pads, part), s.len));
    if (out == nullptr) return;
    if (!kLeft) {
      vxlmpr_loop::CopyBytes(out, s.bytes, s.len);
      out += s.len;
    }
    for (ub8 k = 0; k < quot; ++k, out += p.len) vxlmpr_loop::CopyBytes(out, p.bytes, p.len);
    vxlmpr_loop::CopyBytes(out, p.bytes, part);
    if (kLeft) vxlmpr_loop::CopyBytes(out + part, s.bytes, s.len);
  }
};

}  // namespace vxlmpr_str

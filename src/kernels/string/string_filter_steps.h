// The per-row steps of the string filter families: a clause on a collation comparison, a LIKE
// match under a collation, and a byte-wise LIKE match without escape. Each takes one pair of
// values (bytes and length) and keeps no state.
#pragma once

#include <cstddef>

#include "base/base_types.h"
#include "kernel_framework/kernel_ops.h"
#include "types/string_bridge.h"

namespace vxlmpr_str {

// The clause between a and b under cs (a on the left), on the sign of the collation's
// comparison with its trailing-space rule. NSEQ tests equality (its NULL rule is the body's).
template <vxloqc_opt_type kClause>
struct CollationClause {
  static bool Apply(const CHARSET_INFO *cs, const ub1 *a, ub8 a_len, const ub1 *b, ub8 b_len) {
    const int r = vxlostr_compare(cs, a, static_cast<size_t>(a_len), b, static_cast<size_t>(b_len));
    return vxlmpr_ops::ClauseTest<kClause>::Apply(r, 0);
  }
};

// LIKE (kNot: NOT LIKE) of the string against the pattern under cs with the escape character.
template <bool kNot>
struct CollationLike {
  static bool Apply(const CHARSET_INFO *cs, const ub1 *s, ub8 s_len, const ub1 *p, ub8 p_len,
                    int escape) {
    const int r =
        vxlostr_wildcmp(cs, reinterpret_cast<const char *>(s), static_cast<size_t>(s_len),
                        reinterpret_cast<const char *>(p), static_cast<size_t>(p_len), escape);
    return (r == 0) != kNot;
  }
};

// LIKE by bytes: "%" any run of bytes (none too), "_" one byte, any other byte itself. The
// fixed prefix is matched forward from the start, the fixed suffix backward from the end (never
// overlapping the prefix), and each segment between them at its leftmost place after the one
// before: that decides a pattern of literals, "_" and "%" exactly.
struct BytesLike {
  static bool Same(const ub1 *s, const ub1 *p, size_t n) {
    for (size_t k = 0; k < n; ++k)
      if (p[k] != '_' && p[k] != s[k]) return false;
    return true;
  }
  static bool Apply(const ub1 *s, size_t n, const ub1 *p, size_t m) {
    size_t si = 0, pi = 0;
    for (; pi < m && p[pi] != '%'; ++pi, ++si)
      if (si == n || (p[pi] != '_' && p[pi] != s[si])) return false;
    if (pi == m) return si == n;
    size_t se = n, pe = m;  // exclusive ends; p[pi] is the first "%", so the walk stops there
    while (p[pe - 1] != '%') {
      if (se == si) return false;
      --pe;
      --se;
      if (p[pe] != '_' && p[pe] != s[se]) return false;
    }
    // p[pe - 1] is the last "%": place the segments between the first and the last.
    for (size_t k = pi; k < pe;) {
      if (p[k] == '%') {
        ++k;
        continue;
      }
      size_t e = k;
      while (p[e] != '%') ++e;
      const size_t len = e - k;
      while (se - si >= len && !Same(s + si, p + k, len)) ++si;
      if (se - si < len) return false;
      si += len;
      k = e;
    }
    return true;
  }
};

}  // namespace vxlmpr_str

// The per-row steps of the string function families: a three-way collation comparison, the
// choice of GREATEST or LEAST, and the joins of CONCAT and CONCAT_WS onto a variable-length
// result. Each takes one row's values (kernel_framework/varlen_rows.h) and keeps no state.
#pragma once

#include <cstddef>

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
    const ub8 len = vxlmpr_loop::AddLengths(vxlmpr_loop::AddLengths(first.len, sep_len), second.len);
    if (ub1 *p = w.Value(i, len)) {
      vxlmpr_loop::CopyBytes(p, first.bytes, first.len);
      vxlmpr_loop::CopyBytes(p + first.len, sep.bytes, sep_len);
      vxlmpr_loop::CopyBytes(p + first.len + sep_len, second.bytes, second.len);
    }
  }
};

}  // namespace vxlmpr_str

// Runs every entry of vxlmpr_substr (SUBSTR) and vxlmpr_right (RIGHT) over small random tiles
// and prints each call with its outcome, for string_cut_check.py to recompute on code points:
//
//   S entry cs status | string.. | position.. | length.. | result..
//   R entry cs status | string.. | count.. | result..
//
// entry is the table index (its axes follow from it), cs the string's collation id (47
// latin1_bin, 46 utf8mb4_bin), status the call's return. A string is "x" and its bytes in hex,
// "-" NULL; an integer is its value as its type reads it, "-" NULL; a two-operand SUBSTR prints
// "*" for its length. Constants are printed on every row. Integers come from the edges of their
// type (0, 1, 2, 3, 5, 6, the largest, and for the signed types -1, -2, -5, -6 and the
// smallest; 2^31, 2^32 + 1 and -(2^32 - 1) where they fit); a constant string of 300 bytes
// shows results whose length reaches the NULL marker of 1-byte lengths.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../support/splitmix.h"
#include "kernels/string/string_cut.h"
#include "types/string_bridge.h"
#include "varlen_tiles.h"

namespace {

using Value = vxltest::StringValue;
using vxltest::SplitMix64;

constexpr ub4 kLatin1 = 47, kUtf8mb4 = 46;
constexpr vxlmpr_dtype kWidths[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2};
constexpr vxlmpr_dtype kIntegers[] = {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                      VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                      VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};
constexpr ub4 kRows = 8;
constexpr size_t kRoom = 8192;

const char *const kLatin1Pool[] = {"", "a", "hi", "hello", "\xe9t\xe9", "abcdef"};
const char *const kUtf8Pool[] = {"",
                                 "a",
                                 "\xc3\xa9",
                                 "\xe2\x82\xacx",
                                 "hello",
                                 "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                 "\xf0\x9d\x84\x9ey"};

Value PickString(SplitMix64 &rng, ub4 cs, bool nulls) {
  if (nulls && rng.Below(6) == 0) return std::nullopt;
  if (cs == kLatin1 && rng.Below(16) == 0) return std::string(300, 'x');
  return cs == kLatin1 ? std::string(kLatin1Pool[rng.Below(std::size(kLatin1Pool))])
                       : std::string(kUtf8Pool[rng.Below(std::size(kUtf8Pool))]);
}

// An integer of type index t: its raw bits (low bytes used), as the type reads it.
struct Int {
  ub8 bits;
  long long as_signed;
};
Int PickInt(SplitMix64 &rng, ub4 t) {
  const unsigned bytes = 1u << (t % 4);
  const bool sgn = t >= 4;
  const ub8 mask = bytes == 8 ? ~ub8{0} : (ub8{1} << (8 * bytes)) - 1;
  std::vector<ub8> raw = {0, 1, 2, 3, 5, 6, sgn ? mask >> 1 : mask};
  if (sgn)
    for (ub8 v : {~ub8{0}, ~ub8{1}, ~ub8{4}, ~ub8{5}, (mask >> 1) + 1}) raw.push_back(v & mask);
  if (bytes >= 4) raw.push_back(ub8{1} << 31);
  if (bytes == 8) {
    raw.push_back((ub8{1} << 32) + 1);
    raw.push_back(~ub8{0} - (ub8{1} << 32) + 2);
  }
  const ub8 r = raw[rng.Below(raw.size())];
  long long sv = static_cast<long long>(r);
  if (sgn && bytes < 8 && (r >> (8 * bytes - 1)) != 0) sv = static_cast<long long>(r | ~mask);
  return {r, sv};
}

// A column of integers of type index t with NULL bits from index 5 (NULL where `nulls`), or a
// one-row constant (NULL: has_nulls_vxlmqx_col 1).
struct Ints {
  std::vector<ub1> data, bits;
  std::vector<std::optional<Int>> rows;
  vxlmqx_col_t col{};
  Ints(SplitMix64 &rng, ub4 t, bool constant) : data(8 * kRows), bits(8, 0), rows(kRows) {
    const size_t w = size_t{1} << (t % 4);
    std::optional<Int> c;
    if (!constant || rng.Below(5) != 0) c = PickInt(rng, t);
    for (ub4 i = 0; i < kRows; ++i) {
      rows[i] = constant            ? c
                : rng.Below(6) == 0 ? std::nullopt
                                    : std::optional<Int>(PickInt(rng, t));
      if (rows[i] && (i == 0 || !constant)) memcpy(data.data() + w * i, &rows[i]->bits, w);
      if (!constant && !rows[i]) bits[bits.size() - 1 - (5 + i) / 8] |= 1 << ((5 + i) % 8);
    }
    col.data_vxlmqx_col = data.data();
    col.has_nulls_vxlmqx_col = constant ? (c ? 0 : 1) : 1;
    col.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    col.nullbitvec_startidx_vxlmqx_col = 5;
  }
  void Print(bool sgn) const {
    for (const auto &r : rows) {
      if (!r)
        printf(" -");
      else if (sgn)
        printf(" %lld", r->as_signed);
      else
        printf(" %llu", static_cast<unsigned long long>(r->bits));
    }
  }
};

// One call of fn: string width p (0, 1), constness k1; the integer operands a (and b unless
// null) already built.
void Run(char tag, ub4 e, vxlmpr_substr_fp fn, ub4 p, ub4 k1, Ints &a, bool sa, Ints *b, bool sb,
         SplitMix64 &rng) {
  const ub4 cs = rng.Below(2) ? kUtf8mb4 : kLatin1;
  const Value c = PickString(rng, cs, true);
  std::vector<Value> s(kRows);
  for (ub4 i = 0; i < kRows; ++i) {
    s[i] = k1 ? c : PickString(rng, cs, true);
    // A column value's length stays below the marker of its width (a constant's need not).
    if (!k1 && s[i] && s[i]->size() >= 255) s[i] = std::string(254, 'x');
  }
  vxltest::VarlenTile st(s, p + 1, cs);
  vxltest::VarlenConstant sc(c, cs);
  std::vector<ub1> la(kRows * (p + 1)), data(kRoom);
  vxlmqx_col_t out{};
  out.la_vxlmqx_col = la.data();
  out.data_vxlmqx_col = data.data();
  out.len_data_vxlmqx_col = kRoom;
  out.has_nulls_vxlmqx_col = 1;
  const ub1 rc = fn(k1 ? &sc.col : &st.col, &a.col, b ? &b->col : nullptr, &out, kRows);
  printf("%c %u %u %u |", tag, e, cs, rc);
  for (const Value &v : s) vxltest::PrintStringValue(v);
  printf(" |");
  a.Print(sa);
  if (tag == 'S') {
    printf(" |");
    if (b)
      b->Print(sb);
    else
      for (ub4 i = 0; i < kRows; ++i) printf(" *");
  }
  printf(" |");
  vxltest::PrintVarlenResult(la.data(), data.data(), p + 1, kRows, kRoom);
  printf("\n");
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_substr_fp_init(&reg);
  vxlmpr_right_fp_init(&reg);
  if (reg.vxlmpr_substr_ctx == nullptr || reg.vxlmpr_right_ctx == nullptr) return 1;
  if (vxlostr_get_charset_by_id(kLatin1) == nullptr ||
      vxlostr_get_charset_by_id(kUtf8mb4) == nullptr)
    return 1;
  SplitMix64 rng(67);
  for (ub4 e = 0; e < 2048; ++e) {
    const ub4 h = e & 1, k3 = (e >> 1) & 1, k2 = (e >> 2) & 1, k1 = (e >> 3) & 1, t2 = (e >> 4) & 7,
              t1 = (e >> 7) & 7, p = e >> 10;
    const vxlmpr_substr_fp fn =
        vxlmpr_substr_fp_get(&reg, kWidths[p], kIntegers[t1], kIntegers[t2], k1, k2, k3, h);
    if (fn == nullptr) return 2;
    for (int r = 0; r < 3; ++r) {
      Ints pos(rng, t1, k2 != 0), len(rng, t2, k3 != 0);
      Run('S', e, fn, p, k1, pos, t1 >= 4, h ? &len : nullptr, t2 >= 4, rng);
    }
  }
  for (ub4 e = 0; e < 64; ++e) {
    const ub4 k2 = e & 1, k1 = (e >> 1) & 1, t = (e >> 2) & 7, p = e >> 5;
    const vxlmpr_right_fp fn = vxlmpr_right_fp_get(&reg, kWidths[p], kIntegers[t], k1, k2);
    if (fn == nullptr) return 2;
    for (int r = 0; r < 24; ++r) {
      Ints count(rng, t, k2 != 0);
      Run('R', e, fn, p, k1, count, t >= 4, nullptr, false, rng);
    }
  }
  vxlmpr_substr_fp_destroy(&reg);
  vxlmpr_right_fp_destroy(&reg);
  return 0;
}

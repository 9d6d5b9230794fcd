// Runs every entry of vxlmpr_instr_vlen (INSTR) and vxlmpr_find_in_set (FIND_IN_SET) over small
// random tiles and prints each call with its outcome, for string_search_check.py to recompute
// with Python's bytes and str:
//
//   I entry cs status | str.. | substr.. | result..
//   F entry cs status | str.. | set.. | result..
//
// entry is the table index (its axes follow from it), cs the collation id of both operands (63
// binary, 47 latin1_bin, 46 utf8mb4_bin), status the call's return. A value is "x" and its bytes
// in hex, "-" NULL; a constant is printed on every row, "-" when its has_nulls axis makes it
// NULL. A result is the slot read at the result type's width and sign, "-" when its bit is set.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../support/splitmix.h"
#include "kernels/string/string_search.h"
#include "types/string_bridge.h"
#include "varlen_tiles.h"

namespace {

using Value = vxltest::StringValue;
using vxltest::SplitMix64;

constexpr ub4 kCollations[] = {63, 47, 46};
constexpr vxlmpr_dtype kLatypes[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                     VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB8};
constexpr vxlmpr_dtype kResults[] = {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4,
                                     VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2,
                                     VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8};
constexpr ub4 kRows = 8;

// Strings, substrings and sets; the utf8mb4 ones with characters of 2, 3 and 4 bytes.
const char *const kStrings[] = {"",
                                "a",
                                "abcab",
                                "hello",
                                "b,a",
                                "xyzzy",
                                ",",
                                "a,,b",
                                "\xc3\xa9t\xc3\xa9",
                                "\xe2\x82\xac"
                                "a\xf0\x9d\x84\x9e"
                                "b",
                                "aa\xc3\xa9"};
const char *const kParts[] = {
    "", "a", "b", "ab", "lo", "zz", "\xc3\xa9", "t\xc3\xa9", "\xf0\x9d\x84\x9e", "a,", ",b", "c"};

Value Pick(SplitMix64 &rng, bool nulls, bool part) {
  if (nulls && rng.Below(5) == 0) return std::nullopt;
  if (part && rng.Below(2) == 0) return std::string(kParts[rng.Below(std::size(kParts))]);
  return std::string(kStrings[rng.Below(std::size(kStrings))]);
}

// One call: entry `e` of `fn` (result slots of `width` bytes, signed or not).
void Run(char tag, ub4 e, vxlmpr_instr_vlen_fp fn, ub4 l1, ub4 l2, ub4 k1, ub4 k2, ub4 h1, ub4 h2,
         size_t width, bool sgn, SplitMix64 &rng) {
  const ub4 cs = kCollations[rng.Below(3)];
  const Value c1 = k1 && h1 ? Value() : Pick(rng, false, false);
  const Value c2 = k2 && h2 ? Value() : Pick(rng, false, true);
  std::vector<Value> s(kRows), t(kRows);
  for (ub4 i = 0; i < kRows; ++i) {
    s[i] = k1 ? c1 : Pick(rng, true, false);
    t[i] = k2 ? c2 : Pick(rng, true, tag == 'I');
  }
  vxltest::VarlenTile st(s, size_t{1} << l1, cs), tt(t, size_t{1} << l2, cs);
  vxltest::VarlenConstant sc(c1, cs), tc(c2, cs);
  std::vector<ub1> data(8 * kRows, 0xa5), bits(8, 0xff);
  vxlmqx_col_t out{};
  out.data_vxlmqx_col = data.data();
  out.has_nulls_vxlmqx_col = 1;
  out.nullbitvec_vxlmqx_col = bits.data() + bits.size();
  out.nullbitvec_startidx_vxlmqx_col = 3;
  const ub1 rc = fn(k1 ? &sc.col : &st.col, k2 ? &tc.col : &tt.col, nullptr, &out, kRows);
  printf("%c %u %u %u |", tag, e, cs, rc);
  for (const Value &v : s) vxltest::PrintStringValue(v);
  printf(" |");
  for (const Value &v : t) vxltest::PrintStringValue(v);
  printf(" |");
  for (ub4 i = 0; i < kRows; ++i) {
    const ub4 b = 3 + i;
    if ((bits[bits.size() - 1 - b / 8] >> (b % 8)) & 1) {
      printf(" -");
      continue;
    }
    ub8 v = 0;
    memcpy(&v, data.data() + width * i, width);
    if (sgn && width < 8 && (v >> (8 * width - 1)) != 0) v |= ~ub8{0} << (8 * width);
    if (sgn)
      printf(" %lld", static_cast<long long>(v));
    else
      printf(" %llu", static_cast<unsigned long long>(v));
  }
  printf("\n");
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_instr_vlen_fp_init(&reg);
  vxlmpr_find_in_set_fp_init(&reg);
  if (reg.vxlmpr_instr_vlen_ctx == nullptr || reg.vxlmpr_find_in_set_ctx == nullptr) return 1;
  for (ub4 id : kCollations)
    if (vxlostr_get_charset_by_id(id) == nullptr) return 1;
  SplitMix64 rng(67);
  for (ub4 e = 0; e < 2048; ++e) {
    const ub4 h2 = e & 1, h1 = (e >> 1) & 1, k2 = (e >> 2) & 1, k1 = (e >> 3) & 1,
              p3 = (e >> 4) & 7, p2 = (e >> 7) & 3, p1 = e >> 9;
    const vxlmpr_instr_vlen_fp fn =
        vxlmpr_instr_vlen_fp_get(&reg, kLatypes[p1], kLatypes[p2], kResults[p3], k1, k2, h1, h2);
    if (fn == nullptr) return 2;
    for (int r = 0; r < 3; ++r)
      Run('I', e, fn, p1, p2, k1, k2, h1, h2, size_t{1} << (p3 % 4), p3 < 4, rng);
  }
  for (ub4 e = 0; e < 256; ++e) {
    const ub4 h2 = e & 1, h1 = (e >> 1) & 1, k2 = (e >> 2) & 1, k1 = (e >> 3) & 1,
              p2 = (e >> 4) & 3, p1 = e >> 6;
    const vxlmpr_find_in_set_fp fn = vxlmpr_find_in_set_fp_get(
        &reg, kLatypes[p1], kLatypes[p2], VXLOQC_OPT_TYPE_FIND_IN_SET, k1, k2, h1, h2);
    if (fn == nullptr) return 2;
    for (int r = 0; r < 6; ++r) Run('F', e, fn, p1, p2, k1, k2, h1, h2, 8, true, rng);
  }
  vxlmpr_instr_vlen_fp_destroy(&reg);
  vxlmpr_find_in_set_fp_destroy(&reg);
  return 0;
}

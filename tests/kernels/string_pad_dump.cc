// Runs every entry of vxlmpr_pad_vlen (LPAD and RPAD) over small random tiles and prints each
// call with its outcome, for string_pad_check.py to recompute with Python's codecs:
//
//   P entry cs1 cs3 target status room | string.. | pad.. | result..
//
// entry is the table index (its axes follow from it), cs1 and cs3 the collation ids of string
// and pad (47 latin1_bin, 255 utf8mb4), target the value as its type reads it, status the
// call's return, room the result's data bytes. A value is "x" and its bytes in hex, "-" NULL;
// a constant is printed on every row, "-" when its has_nulls axis makes it NULL. Each entry
// runs with targets 0, 1, 3, 4, 5, 254 and the edges of its type (-1 too where signed).
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../support/splitmix.h"
#include "kernels/string/string_pad.h"
#include "types/string_bridge.h"
#include "varlen_tiles.h"

namespace {

using Value = vxltest::StringValue;
using vxltest::SplitMix64;

constexpr ub4 kLatin1 = 47, kUtf8mb4 = 255;
constexpr vxlmpr_dtype kWidths[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2};
constexpr vxlmpr_dtype kTargets[] = {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4,
                                     VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2,
                                     VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8};
constexpr ub4 kRows = 6;
constexpr size_t kRoom = 8192;

// Strings of up to five characters, multi-byte ones in utf8mb4 (2, 3 and 4 bytes).
const char *const kLatin1Pool[] = {"", "a", "hi", "hello", "\xe9t\xe9", "xyz", "  "};
const char *const kUtf8Pool[] = {"",
                                 "a",
                                 "\xc3\xa9",
                                 "\xe2\x82\xacx",
                                 "hello",
                                 "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                 "\xf0\x9d\x84\x9ey"};

Value Pick(SplitMix64 &rng, ub4 cs, bool nulls) {
  if (nulls && rng.Below(5) == 0) return std::nullopt;
  return cs == kLatin1 ? std::string(kLatin1Pool[rng.Below(std::size(kLatin1Pool))])
                       : std::string(kUtf8Pool[rng.Below(std::size(kUtf8Pool))]);
}

// The targets of a type: as the 8 bytes the kernel reads from (little-endian, low bytes used),
// and as printed.
struct TargetValue {
  ub8 bits;
  long long shown_signed;
  unsigned long long shown;
  bool is_signed;
};

std::vector<TargetValue> Targets(vxlmpr_dtype t) {
  const unsigned bytes = 1u << ((t - VXLMPR_DTYPE_UB1) % 4);
  const bool sgn = t >= VXLMPR_DTYPE_SB1;
  const ub8 mask = bytes == 8 ? ~ub8{0} : (ub8{1} << (8 * bytes)) - 1;
  std::vector<ub8> raw = {0, 1, 3, 4, 5, 254 & mask, mask};  // mask: the largest unsigned, -1
  if (sgn) {
    raw.push_back(mask >> 1);        // the largest signed
    raw.push_back((mask >> 1) + 1);  // the smallest signed
  }
  std::vector<TargetValue> out;
  for (ub8 r : raw) {
    long long sv = static_cast<long long>(r);
    if (sgn && bytes < 8 && (r >> (8 * bytes - 1)) != 0) sv = static_cast<long long>(r | ~mask);
    out.push_back({r, sv, static_cast<unsigned long long>(r), sgn});
  }
  return out;
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_pad_vlen_fp_init(&reg);
  if (reg.vxlmpr_pad_vlen_ctx == nullptr) return 1;
  if (vxlostr_get_charset_by_id(kLatin1) == nullptr ||
      vxlostr_get_charset_by_id(kUtf8mb4) == nullptr)
    return 1;
  SplitMix64 rng(68);
  for (ub4 e = 0; e < 4096; ++e) {
    const ub4 h3 = e & 1, h2 = (e >> 1) & 1, h1 = (e >> 2) & 1, k3 = (e >> 3) & 1,
              k1 = (e >> 4) & 1;
    const ub4 clause = (e >> 5) & 1, p4 = (e >> 6) & 1, p3 = (e >> 7) & 1, pt = (e >> 8) & 7,
              p1 = e >> 11;
    const vxlmpr_pad_vlen_fp fn = vxlmpr_pad_vlen_fp_get(
        &reg, kWidths[p1], kTargets[pt], kWidths[p3], kWidths[p4],
        clause ? VXLOQC_OPT_TYPE_RPAD : VXLOQC_OPT_TYPE_LPAD, k1, k3, h1, h2, h3);
    if (fn == nullptr) return 2;
    for (const TargetValue &tv : Targets(kTargets[pt])) {
      const ub4 cs1 = rng.Below(2) ? kUtf8mb4 : kLatin1, cs3 = rng.Below(2) ? kUtf8mb4 : kLatin1;
      std::vector<Value> s(kRows), p(kRows);
      // A constant is NULL exactly when its has_nulls axis says so; column rows take NULLs
      // whatever the axis (the all-ones length decides).
      const Value ks = k1 && h1 ? Value() : Pick(rng, cs1, false);
      const Value kp = k3 && h3 ? Value() : Pick(rng, cs3, false);
      for (ub4 i = 0; i < kRows; ++i) {
        s[i] = k1 ? ks : Pick(rng, cs1, true);
        p[i] = k3 ? kp : Pick(rng, cs3, true);
      }
      vxltest::VarlenTile st(s, p1 + 1, cs1), pt3(p, p3 + 1, cs3);
      vxltest::VarlenConstant sc(ks, cs1), pc(kp, cs3);
      ub1 tdata[16];
      memset(tdata, 0x5a, sizeof tdata);
      memcpy(tdata, &tv.bits, 8);
      vxlmqx_col_t target{};
      target.data_vxlmqx_col = tdata;
      std::vector<ub1> la(kRows * (p4 + 1)), data(kRoom);
      vxlmqx_col_t out{};
      out.la_vxlmqx_col = la.data();
      out.data_vxlmqx_col = data.data();
      out.len_data_vxlmqx_col = kRoom;
      out.has_nulls_vxlmqx_col = 1;
      const ub1 rc = fn(k1 ? &sc.col : &st.col, &target, k3 ? &pc.col : &pt3.col, &out, kRows);
      if (tv.is_signed)
        printf("P %u %u %u %lld %u %zu |", e, cs1, cs3, tv.shown_signed, rc, kRoom);
      else
        printf("P %u %u %u %llu %u %zu |", e, cs1, cs3, tv.shown, rc, kRoom);
      for (const Value &v : s) vxltest::PrintStringValue(v);
      printf(" |");
      for (const Value &v : p) vxltest::PrintStringValue(v);
      printf(" |");
      vxltest::PrintVarlenResult(la.data(), data.data(), p4 + 1, kRows, kRoom);
      printf("\n");
    }
  }
  vxlmpr_pad_vlen_fp_destroy(&reg);
  return 0;
}

// Runs the variable-length string filter kernels over random tiles and prints each call with its
// result, for string_filter_check.py to recompute with Python bytes and re:
//
//   V cs latype clause nulls null_const const bits row..      column against constant
//   C cs latype1 latype2 clause nulls1 nulls2 bits pair..     column against column
//   L cs latype clause is_const1 is_const2 escape bits pair.. LIKE / NOT LIKE with an escape
//   N ltype pattern bits row..                                LIKE by bytes without escape
//
// A value is "x" followed by its bytes in hex, "-" for NULL; a pair is two values joined by
// ","; bits are one 0/1 per row. cs is a collation id: 63 binary, 8 latin1_swedish_ci (ASCII
// letters folded, PAD SPACE). Rows hold NULLs in the middle (also in tiles whose nulls axis is
// FALSE: an all-ones length is a NULL row to every kernel), some tiles are all NULL, and some
// hold the longest value a length width can carry (254 bytes in 1-byte lengths, 65,534 in
// 2-byte lengths) and a 300-byte constant against 1-byte lengths.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../support/splitmix.h"
#include "kernels/string/string_filter.h"
#include "types/string_bridge.h"
#include "varlen_tiles.h"

namespace {

using Value = vxltest::StringValue;
using Tile = vxltest::VarlenTile;
using Constant = vxltest::VarlenConstant;
using vxltest::SplitMix64;

constexpr vxlmpr_dtype kLatypes[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                     VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB8};
constexpr vxloqc_opt_type kClauses[] = {VXLOQC_OPT_TYPE_EQ,  VXLOQC_OPT_TYPE_LT, VXLOQC_OPT_TYPE_LE,
                                        VXLOQC_OPT_TYPE_GT,  VXLOQC_OPT_TYPE_GE, VXLOQC_OPT_TYPE_NE,
                                        VXLOQC_OPT_TYPE_NSEQ};
constexpr ub4 kCollations[] = {63, 8};

size_t Width(vxlmpr_dtype t) {
  return size_t{1} << (t - VXLMPR_DTYPE_VLEN_LATYPE_UB1);
}

constexpr ub4 kNoCollation = 4000;  // an id the registry does not hold

void PrintValue(const Value &v) {
  if (!v) {
    printf("-");
    return;
  }
  printf("x");
  for (unsigned char c : *v) printf("%02x", c);
}

std::string Bits(const std::vector<ub1> &out, ub4 nrows) {
  std::string s;
  for (ub4 i = 0; i < nrows; ++i) s += ((out[i >> 3] >> (i & 7)) & 1) ? '1' : '0';
  return s;
}

std::string Word(SplitMix64 &rng, const char *alphabet, size_t max_len) {
  const size_t n = rng.Below(max_len + 1);
  const size_t a = strlen(alphabet);
  std::string s;
  for (size_t k = 0; k < n; ++k) s += alphabet[rng.Below(a)];
  return s;
}

// Rows for a comparison: short words over a small alphabet so that equal, case-different and
// space-padded values meet; NULL with one chance in `null_in` (1: all NULL).
std::vector<Value> CompareRows(SplitMix64 &rng, ub4 n, ub4 null_in) {
  static const char *const kBase[] = {"",     "a", "A",  "ab", "aB", "ab ",
                                      "ab  ", "b", "B ", " ",  "ba"};
  std::vector<Value> rows;
  for (ub4 i = 0; i < n; ++i) {
    if (null_in != 0 && rng.Below(null_in) == 0)
      rows.push_back(std::nullopt);
    else if (rng.Below(2) == 0)
      rows.push_back(std::string(kBase[rng.Below(std::size(kBase))]));
    else
      rows.push_back(Word(rng, "aAbB 0", 5));
  }
  return rows;
}

// The longest value each width carries, and prefixes of a 300-byte constant.
std::vector<Value> LongRows(size_t width) {
  const size_t longest = width == 1 ? 254 : width == 2 ? 65534 : 301;
  return {std::string(longest, 'a'),
          std::nullopt,
          std::string(44, 'a'),
          std::string(longest < 300 ? longest : 300, 'a'),
          std::string(longest - 1, 'a') + "b",
          std::string(longest, 'A')};
}

// Calls fp on (a, b, c) over n rows into a fresh output; the bits, or "ERROR".
template <class Fn>
std::string Call(Fn fp, vxlmqx_col_t *a, vxlmqx_col_t *b, vxlmqx_col_t *c, ub4 n) {
  std::vector<ub1> out(n / 8 + 1, 0xa5);
  vxlmqx_col_t o{};
  o.data_vxlmqx_col = out.data();
  if (fp == nullptr) return "MISSING";
  return fp(a, b, c, &o, n) == VXLMPR_DTYPE_RET_OK ? Bits(out, n) : "ERROR";
}

void Const(const vxlmpr_ctx_t *reg, ub4 cs_id, vxlmpr_dtype lt, vxloqc_opt_type clause, ub4 nulls,
           ub4 nc, const std::vector<Value> &rows, const Value &k) {
  Tile t(rows, Width(lt), cs_id);
  const Value kv = nc ? Value() : k;
  Constant c(kv, cs_id);
  const std::string bits = Call(vxlmpr_bvflt_vlen_fp_get(reg, lt, clause, nulls, nc), &t.col,
                                &c.col, nullptr, static_cast<ub4>(rows.size()));
  printf("V %u %u %u %u %u ", cs_id, static_cast<unsigned>(lt), static_cast<unsigned>(clause),
         nulls, nc);
  PrintValue(kv);
  printf(" %s", bits.c_str());
  for (const Value &v : rows) {
    printf(" ");
    PrintValue(v);
  }
  printf("\n");
}

void ColCol(const vxlmpr_ctx_t *reg, ub4 cs_id, vxlmpr_dtype lt1, vxlmpr_dtype lt2,
            vxloqc_opt_type clause, ub4 n1, ub4 n2, const std::vector<Value> &r1,
            const std::vector<Value> &r2) {
  Tile a(r1, Width(lt1), cs_id);
  Tile b(r2, Width(lt2), kNoCollation);  // the second column's collation is never read
  const std::string bits = Call(vxlmpr_bvflt_col_col_vlen_fp_get(reg, lt1, lt2, clause, n1, n2),
                                &a.col, &b.col, nullptr, static_cast<ub4>(r1.size()));
  printf("C %u %u %u %u %u %u %s", cs_id, static_cast<unsigned>(lt1), static_cast<unsigned>(lt2),
         static_cast<unsigned>(clause), n1, n2, bits.c_str());
  for (size_t i = 0; i < r1.size(); ++i) {
    printf(" ");
    PrintValue(r1[i]);
    printf(",");
    PrintValue(r2[i]);
  }
  printf("\n");
}

// LIKE: a string column or constant, a pattern column or constant, the escape.
void Like(const vxlmpr_ctx_t *reg, ub4 cs_id, vxlmpr_dtype lt, vxloqc_opt_type clause, ub4 k1,
          ub4 k2, sb4 escape, const std::vector<Value> &s, const std::vector<Value> &p) {
  const ub4 n = static_cast<ub4>(s.size());
  Tile sc(s, Width(lt), cs_id), pc(p, Width(lt), kNoCollation);
  Constant sk(s[0], cs_id), pk(p[0], kNoCollation);
  ub1 esc_data[32] = {};
  memcpy(esc_data, &escape, 4);
  vxlmqx_col_t esc{};
  esc.data_vxlmqx_col = esc_data;
  const std::string bits = Call(vxlmpr_like_vlen_fp_get(reg, lt, lt, clause, k1, k2),
                                k1 ? &sk.col : &sc.col, k2 ? &pk.col : &pc.col, &esc, n);
  printf("L %u %u %u %u %u %d %s", cs_id, static_cast<unsigned>(lt), static_cast<unsigned>(clause),
         k1, k2, escape, bits.c_str());
  for (ub4 i = 0; i < n; ++i) {
    printf(" ");
    PrintValue(k1 ? s[0] : s[i]);
    printf(",");
    PrintValue(k2 ? p[0] : p[i]);
  }
  printf("\n");
}

// A LIKE pattern with escape `escape`: literals, wildcards and escaped characters.
std::string LikePattern(SplitMix64 &rng, char escape) {
  static const char kLiterals[] = "aAbB %_";
  std::string p;
  const size_t n = rng.Below(6);
  for (size_t k = 0; k < n; ++k) {
    switch (rng.Below(5)) {
      case 0:
        p += '%';
        break;
      case 1:
        p += '_';
        break;
      case 2:
        p += escape;
        p += kLiterals[rng.Below(7)];
        break;
      default: {
        const char c = kLiterals[rng.Below(4)];
        p += c;
      }
    }
  }
  return p;
}

std::vector<Value> LikeStrings(SplitMix64 &rng, ub4 n, ub4 null_in) {
  std::vector<Value> rows;
  for (ub4 i = 0; i < n; ++i)
    rows.push_back(null_in != 0 && rng.Below(null_in) == 0 ? Value() : Word(rng, "aAbB%_ ", 5));
  return rows;
}

// LIKE by bytes: patterns of literals, "_" and runs of "%".
std::string BytesPattern(SplitMix64 &rng) {
  std::string p;
  const size_t n = rng.Below(8);
  for (size_t k = 0; k < n; ++k) {
    const ub8 r = rng.Below(6);
    if (r == 0)
      p += std::string(1 + rng.Below(2), '%');
    else if (r == 1)
      p += '_';
    else
      p += "ab"[rng.Below(2)];
  }
  return p;
}

void Bytes(const vxlmpr_ctx_t *reg, ub4 ltype, const Value &pattern,
           const std::vector<Value> &rows) {
  Tile t(rows, ltype == 0 ? 1 : 2, kNoCollation);
  Constant c(pattern, kNoCollation);
  const std::string bits = Call(vxlmpr_like_noescape_fp_get(reg, ltype), &t.col, &c.col, nullptr,
                                static_cast<ub4>(rows.size()));
  printf("N %u ", ltype);
  PrintValue(pattern);
  printf(" %s", bits.c_str());
  for (const Value &v : rows) {
    printf(" ");
    PrintValue(v);
  }
  printf("\n");
}

}  // namespace

int main() {
  vxlmpr_ctx_t reg{};
  vxlmpr_bvflt_vlen_fp_init(&reg);
  vxlmpr_bvflt_col_col_vlen_fp_init(&reg);
  vxlmpr_like_vlen_fp_init(&reg);
  vxlmpr_like_noescape_fp_init(&reg);
  if (reg.vxlmpr_bvflt_vlen_ctx == nullptr || reg.vxlmpr_bvflt_col_col_vlen_ctx == nullptr ||
      reg.vxlmpr_like_vlen_ctx == nullptr || reg.vxlmpr_like_noescape_ctx == nullptr)
    return 1;
  SplitMix64 rng(0x5eed5);
  for (ub4 cs : kCollations) {
    for (vxlmpr_dtype lt : kLatypes) {
      for (vxloqc_opt_type clause : kClauses) {
        for (ub4 nulls : {0u, 1u}) {
          for (ub4 nc : {0u, 1u}) {
            // NULL rows in the middle, an all-NULL tile, and one without NULLs.
            for (ub4 null_in : {4u, 1u, 0u}) {
              const std::vector<Value> rows =
                  CompareRows(rng, 1 + static_cast<ub4>(rng.Below(70)), null_in);
              Const(&reg, cs, lt, clause, nulls, nc, rows, CompareRows(rng, 1, 0)[0]);
            }
          }
        }
        if (clause != VXLOQC_OPT_TYPE_EQ && clause != VXLOQC_OPT_TYPE_LT) continue;
        const std::vector<Value> rows = LongRows(Width(lt));
        Const(&reg, cs, lt, clause, 1, 0, rows, std::string(300, 'a'));
        Const(&reg, cs, lt, clause, 0, 0, rows, rows[0]);
      }
      for (vxlmpr_dtype lt2 : kLatypes) {
        for (vxloqc_opt_type clause : kClauses) {
          for (ub4 n1 : {0u, 1u}) {
            for (ub4 n2 : {0u, 1u}) {
              for (ub4 null_in : {3u, 1u, 0u}) {
                const ub4 n = 1 + static_cast<ub4>(rng.Below(70));
                ColCol(&reg, cs, lt, lt2, clause, n1, n2, CompareRows(rng, n, null_in),
                       CompareRows(rng, n, null_in == 1 ? 2 : null_in));
              }
            }
          }
        }
      }
      for (vxloqc_opt_type clause : {VXLOQC_OPT_TYPE_LIKE, VXLOQC_OPT_TYPE_NOT_LIKE}) {
        for (ub4 k1 : {0u, 1u}) {
          for (ub4 k2 : {0u, 1u}) {
            for (char escape : {'\\', '%', '_', '#'}) {
              for (ub4 null_in : {5u, 0u, 1u}) {
                const ub4 n = 1 + static_cast<ub4>(rng.Below(40));
                std::vector<Value> p;
                for (ub4 i = 0; i < n; ++i)
                  p.push_back(null_in != 0 && rng.Below(null_in) == 0 ? Value()
                                                                      : LikePattern(rng, escape));
                Like(&reg, cs, lt, clause, k1, k2, escape, LikeStrings(rng, n, null_in), p);
              }
            }
          }
        }
      }
    }
  }
  for (ub4 ltype : {0u, 1u}) {
    for (int call = 0; call < 300; ++call) {
      std::vector<Value> rows;
      const ub4 n = 1 + static_cast<ub4>(rng.Below(40));
      for (ub4 i = 0; i < n; ++i) rows.push_back(rng.Below(8) == 0 ? Value() : Word(rng, "ab", 9));
      Bytes(&reg, ltype, call == 0 ? Value() : Value(BytesPattern(rng)), rows);
    }
  }
  vxlmpr_bvflt_vlen_fp_destroy(&reg);
  vxlmpr_bvflt_col_col_vlen_fp_destroy(&reg);
  vxlmpr_like_vlen_fp_destroy(&reg);
  vxlmpr_like_noescape_fp_destroy(&reg);
  return 0;
}

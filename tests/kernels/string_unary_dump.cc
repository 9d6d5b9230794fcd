// Runs every entry of the one-string families over small random tiles and prints each call with
// its outcome, for string_unary_check.py to recompute with Python's int, decimal, codecs, str
// methods and float:
//
//   C entry hdr exp n status | value.. | row..        CAST AS CHAR (hdr I integer, D decimal)
//   V entry from to limit status | value.. | row..    CONVERT, variable-length
//   Q entry from to inslot outslot status | value.. | row..   CONVERT, padded
//   L entry cs status | value.. | row..               LENGTH (M: CHAR_LENGTH)
//   U entry cs status | value.. | row..               LOWER/UPPER
//   T entry status | value.. | row..                  TRIM, LTRIM, RTRIM
//   D entry status | value.. | row..                  strings to FLOAT/DOUBLE
//
// A string is "x" and its bytes in hex, "-" NULL; a number value is its decimal (a wide decimal
// "L" and its limbs, least significant first); a constant is printed once. A result row of a
// failed CONVERT is "z" when its length (padded: its slot) is 0, else "n". Fixed-width results
// are their decimal value, or the hex of their bits for FLOAT/DOUBLE, "-" when their NULL bit
// is set; the NULL bits start at index 13.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "../support/splitmix.h"
#include "header_stack.h"
#include "kernels/string/string_unary.h"
#include "types/string_bridge.h"
#include "varlen_tiles.h"

namespace {

using Value = vxltest::StringValue;
using vxltest::HeaderStack;
using vxltest::SplitMix64;

constexpr ub4 kRows = 7, kTiles = 3;

// A variable-length result of exactly `room` data bytes (an overrun leaves the allocation).
struct VarlenOut {
  std::vector<ub1> la, data;
  size_t width;
  vxlmqx_col_t col{};
  VarlenOut(ub4 nrows, size_t w, size_t room) : la(nrows * w, 0xa5), data(room, 0xa5), width(w) {
    col.la_vxlmqx_col = la.data();
    col.data_vxlmqx_col = data.data();
    col.len_data_vxlmqx_col = static_cast<ub4>(room);
    col.has_nulls_vxlmqx_col = 1;
  }
  ub8 Length(ub4 i) const {
    ub8 v = 0;
    for (size_t k = 0; k < width; ++k) v |= ub8{la[i * width + k]} << (8 * k);
    return v;
  }
  std::vector<Value> Read(ub4 nrows) const {
    const ub8 marker = width == 8 ? ~ub8{0} : (ub8{1} << (8 * width)) - 1;
    std::vector<Value> out;
    size_t pos = 0;
    for (ub4 i = 0; i < nrows; ++i) {
      const ub8 len = Length(i);
      if (len == marker) {
        out.emplace_back(std::nullopt);
      } else if (pos + len > data.size()) {
        out.emplace_back("OVERRUN");
      } else {
        out.emplace_back(std::string(reinterpret_cast<const char *>(data.data()) + pos, len));
        pos += len;
      }
    }
    return out;
  }
};

void PrintBytes(const Value &v) {
  if (!v) {
    printf(" -");
    return;
  }
  printf(" x");
  for (unsigned char c : *v) printf("%02x", c);
}

size_t WidthOf(vxlmpr_dtype t) {
  switch (t) {
    case VXLMPR_DTYPE_VLEN_LATYPE_UB1:
    case VXLMPR_DTYPE_PVCHAR_LTYPE_UB1:
      return 1;
    case VXLMPR_DTYPE_VLEN_LATYPE_UB2:
    case VXLMPR_DTYPE_PVCHAR_LTYPE_UB2:
      return 2;
    case VXLMPR_DTYPE_VLEN_LATYPE_UB4:
    case VXLMPR_DTYPE_PVCHAR_LTYPE_UB4:
      return 4;
    default:
      return 8;
  }
}

constexpr vxlmpr_dtype kVlen[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                  VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB8};
constexpr vxlmpr_dtype kPadded[] = {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2,
                                    VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, VXLMPR_DTYPE_PVCHAR_LTYPE_UB8};

// ---- CAST AS CHAR ----

constexpr vxlmpr_dtype kNumbers[] = {
    VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8,   VXLMPR_DTYPE_UB1,
    VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32};
constexpr size_t kNumberBytes[] = {1, 2, 4, 8, 1, 2, 4, 8, 16, 32};

// Appends printf-style text to s.
template <class... A>
void Add(std::string &s, const char *fmt, A... a) {
  char buf[128];
  snprintf(buf, sizeof buf, fmt, a...);
  s += buf;
}

// A random element of type p (position in kNumbers) at out; its text appended to shown.
void RandomNumber(SplitMix64 &rng, size_t p, ub1 *out, std::string &shown) {
  const size_t w = kNumberBytes[p];
  if (p >= 8) {
    const size_t limbs = w / 4;
    const size_t used = rng.Below(limbs + 1);
    const bool neg = rng.Below(2) == 0;
    shown += " L";
    for (size_t j = 0; j < limbs; ++j) {
      sb4 l =
          j < used ? static_cast<sb4>(rng.Below(3) == 0 ? 999999999 : rng.Below(1000000000)) : 0;
      if (neg) l = -l;
      memcpy(out + 4 * j, &l, 4);
      Add(shown, "%s%d", j ? "," : "", l);
    }
    return;
  }
  ub8 bits;
  switch (rng.Below(5)) {
    case 0:
      bits = 0;
      break;
    case 1:
      bits = ~ub8{0};
      break;  // all ones: -1 or the maximum
    case 2:
      bits = ub8{1} << (8 * w - 1);
      break;  // the signed minimum
    case 3:
      bits = (ub8{1} << (8 * w - 1)) - 1;
      break;  // the signed maximum
    default:
      bits = rng.Next();
      break;
  }
  memcpy(out, &bits, w);
  const bool is_signed = p < 4;
  if (is_signed) {
    const sb8 v =
        w == 8 ? static_cast<sb8>(bits) : static_cast<sb8>(bits << (64 - 8 * w)) >> (64 - 8 * w);
    Add(shown, " %" PRId64, v);
  } else {
    const ub8 v = w == 8 ? bits : bits & ((ub8{1} << (8 * w)) - 1);
    Add(shown, " %" PRIu64, v);
  }
}

void DumpCast() {
  vxlmpr_ctx_t reg{};
  vxlmpr_cast_as_varchar_fp_init(&reg);
  SplitMix64 rng(11);
  const int exps[] = {0, -1, -2, -5, -18, -30, -64};
  const ub8 cuts[] = {0, 1, 3, 10, 74, ~ub8{0}};
  for (ub4 e = 0; e < 320; ++e) {
    const size_t p1 = e / 32, p3 = (e / 4) % 4;
    const ub4 k = (e / 2) % 2, h = e % 2;
    const vxlmpr_dtype t2 = (e / 16) % 2 ? VXLMPR_DTYPE_SB8 : VXLMPR_DTYPE_UB8;
    const vxlmpr_cast_as_varchar_fp fn =
        vxlmpr_cast_as_varchar_fp_get(&reg, kNumbers[p1], t2, kVlen[p3], k, h);
    for (ub4 tile = 0; tile < kTiles; ++tile) {
      const bool decimal = p1 >= 8 || rng.Below(2) == 0;
      const int exp = decimal ? exps[rng.Below(std::size(exps))] : 0;
      HeaderStack stack(decimal ? VXLOTP_ETYPE_DSB : VXLOTP_ETYPE_INTEGER);
      if (decimal) HeaderStack::Decimal(stack, exp);
      const ub8 n = cuts[rng.Below(std::size(cuts))];
      const ub4 values = k ? 1 : kRows;
      std::vector<ub1> data(values * kNumberBytes[p1]);
      std::vector<ub1> bits(4, 0);
      vxlmqx_col_t in{}, nval{};
      in.data_vxlmqx_col = data.data();
      in.encstack_vxlmqx_col = stack.ehs();
      in.has_nulls_vxlmqx_col = h;
      in.nullbitvec_vxlmqx_col = bits.data() + bits.size();
      in.nullbitvec_startidx_vxlmqx_col = 5;
      ub8 nbits = n;
      nval.data_vxlmqx_col = reinterpret_cast<ub1 *>(&nbits);
      VarlenOut out(kRows, WidthOf(kVlen[p3]), kRows * 74);
      std::string shown;
      for (ub4 i = 0; i < values; ++i) {
        if (k && h) {
          shown += " -";
          break;
        }
        if (!k && h && rng.Below(4) == 0) {
          const ub8 b = 5 + i;
          bits[bits.size() - 1 - b / 8] |= static_cast<ub1>(1u << (b % 8));
          shown += " -";
          continue;
        }
        RandomNumber(rng, p1, data.data() + i * kNumberBytes[p1], shown);
      }
      const ub1 rc = fn(&in, &nval, nullptr, &out.col, kRows);
      printf("C %u %c %d %" PRIu64 " %u |%s |", e, decimal ? 'D' : 'I', exp, n, rc, shown.c_str());
      for (const Value &v : out.Read(kRows)) PrintBytes(v);
      printf("\n");
    }
  }
  vxlmpr_cast_as_varchar_fp_destroy(&reg);
}

// ---- Strings ----

struct Pool {
  ub4 collation;
  std::vector<std::string> values;
};

// Values in each character set: ASCII, Latin-1 letters, characters outside Latin-1 (日) and
// outside the basic plane (𝄞).
const Pool kLatin1{8, {"", "abc", "\xe9t\xe9", "caf\xe9 ", "\xdf\xff", "Zz"}};
const Pool kUtf8{
    45, {"", "a", "\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9d\x84\x9e", "x\xc3\x9fy"}};
const Pool kUcs2{
    35,
    {"", std::string("\0a\0b", 4), std::string("\0\xe9", 2), "\x65\xe5", std::string("\0 ", 2)}};
const Pool kBinary{63, {"", "ab", "\xe9", std::string("\0\x01", 2)}};
const Pool *const kPools[] = {&kLatin1, &kUtf8, &kUcs2, &kBinary};

// A value of up to three pieces of the pool.
std::string Pick(SplitMix64 &rng, const Pool &p) {
  std::string s;
  for (ub8 n = rng.Below(4); n > 0; --n) s += p.values[rng.Below(p.values.size())];
  return s;
}

std::vector<Value> Rows(SplitMix64 &rng, const Pool &p, bool nulls, ub4 n = kRows) {
  std::vector<Value> rows;
  for (ub4 i = 0; i < n; ++i)
    rows.push_back(nulls && rng.Below(4) == 0 ? Value() : Value(Pick(rng, p)));
  return rows;
}

void PrintRows(const std::vector<Value> &rows) {
  for (const Value &v : rows) PrintBytes(v);
}

void DumpConvertVarlen() {
  vxlmpr_ctx_t reg{};
  vxlmpr_convert_vlen_fp_init(&reg);
  SplitMix64 rng(12);
  const ub4 limits[] = {4, 8, 64};
  for (ub4 e = 0; e < 32; ++e) {
    const vxlmpr_dtype l1 = kVlen[e / 8], l2 = kVlen[(e / 2) % 4];
    const ub4 h = e % 2;
    const vxlmpr_convert_vlen_fp fn =
        vxlmpr_convert_vlen_fp_get(&reg, l1, l2, VXLOQC_OPT_TYPE_CONVERT, h);
    for (const Pool *from : kPools) {
      for (const Pool *to : kPools) {
        for (ub4 tile = 0; tile < kTiles; ++tile) {
          const ub4 limit = limits[rng.Below(std::size(limits))];
          const std::vector<Value> rows = Rows(rng, *from, h != 0);
          HeaderStack sa(VXLOTP_ETYPE_VAR), sb(VXLOTP_ETYPE_VAR);
          HeaderStack::Varlen(sa, from->collation, 255);
          HeaderStack::Varlen(sb, to->collation, limit);
          vxltest::VarlenTile in(rows, WidthOf(l1), from->collation);
          in.col.encstack_vxlmqx_col = sa.ehs();
          // Exactly nrows times the limit: a value written past it leaves the allocation.
          VarlenOut out(kRows, WidthOf(l2), size_t{kRows} * limit);
          out.col.encstack_vxlmqx_col = sb.ehs();
          const ub1 rc = fn(&in.col, nullptr, nullptr, &out.col, kRows);
          printf("V %u %u %u %u %u |", e, from->collation, to->collation, limit, rc);
          PrintRows(rows);
          printf(" |");
          if (rc == VXLMPR_DTYPE_RET_OK)
            PrintRows(out.Read(kRows));
          else
            for (ub4 i = 0; i < kRows; ++i) printf(" %c", out.Length(i) == 0 ? 'z' : 'n');
          printf("\n");
        }
      }
    }
  }
  vxlmpr_convert_vlen_fp_destroy(&reg);
}

void DumpConvertPadded() {
  vxlmpr_ctx_t reg{};
  vxlmpr_convert_pvar_fp_init(&reg);
  SplitMix64 rng(13);
  const ub4 rooms[] = {4, 8, 40};
  for (ub4 e = 0; e < 32; ++e) {
    const vxlmpr_dtype l1 = kPadded[e / 8], l2 = kPadded[(e / 2) % 4];
    const size_t w1 = WidthOf(l1), w2 = WidthOf(l2);
    const ub4 h = e % 2;
    const vxlmpr_convert_pvar_fp fn =
        vxlmpr_convert_pvar_fp_get(&reg, l1, l2, VXLOQC_OPT_TYPE_CONVERT, h);
    for (const Pool *from : kPools) {
      for (const Pool *to : kPools) {
        const std::vector<Value> rows = Rows(rng, *from, h != 0);
        const ub4 inslot = static_cast<ub4>(w1 + 24);  // three pieces of at most 6 bytes
        const ub4 outslot = static_cast<ub4>(w2 + rooms[rng.Below(std::size(rooms))]);
        HeaderStack sa(VXLOTP_ETYPE_PVAR), sb(VXLOTP_ETYPE_PVAR);
        HeaderStack::Padded(sa, from->collation, inslot);
        HeaderStack::Padded(sb, to->collation, outslot);
        std::vector<ub1> in_data(size_t{kRows} * inslot, 0xa5),
            out_data(size_t{kRows} * outslot, 0xa5);
        std::vector<ub1> in_bits(4, 0), out_bits(4, 0xff);
        for (ub4 i = 0; i < kRows; ++i) {
          ub1 *slot = in_data.data() + size_t{i} * inslot;
          if (!rows[i]) {
            const ub4 b = 3 + i;
            in_bits[in_bits.size() - 1 - b / 8] |= static_cast<ub1>(1u << (b % 8));
            continue;
          }
          vxltest::PutLength(slot, w1, rows[i]->size());
          memcpy(slot + w1, rows[i]->data(), rows[i]->size());
        }
        vxlmqx_col_t in{}, out{};
        in.data_vxlmqx_col = in_data.data();
        in.encstack_vxlmqx_col = sa.ehs();
        in.has_nulls_vxlmqx_col = h;
        in.nullbitvec_vxlmqx_col = in_bits.data() + in_bits.size();
        in.nullbitvec_startidx_vxlmqx_col = 3;
        out.data_vxlmqx_col = out_data.data();
        out.encstack_vxlmqx_col = sb.ehs();
        out.has_nulls_vxlmqx_col = 1;
        out.nullbitvec_vxlmqx_col = out_bits.data() + out_bits.size();
        out.nullbitvec_startidx_vxlmqx_col = 9;
        const ub1 rc = fn(&in, nullptr, nullptr, &out, kRows);
        printf("Q %u %u %u %u %u %u |", e, from->collation, to->collation, inslot, outslot, rc);
        PrintRows(rows);
        printf(" |");
        for (ub4 i = 0; i < kRows; ++i) {
          const ub1 *slot = out_data.data() + size_t{i} * outslot;
          if (rc != VXLMPR_DTYPE_RET_OK) {
            bool zero = true;
            for (ub4 j = 0; j < outslot; ++j) zero = zero && slot[j] == 0;
            printf(" %c", zero ? 'z' : 'n');
            continue;
          }
          const ub4 b = 9 + i;
          const bool null_bit = (out_bits[out_bits.size() - 1 - b / 8] >> (b % 8)) & 1;
          ub8 len = 0;
          for (size_t j = 0; j < w2; ++j) len |= ub8{slot[j]} << (8 * j);
          if (h && null_bit && len == 0) {
            printf(" -");
          } else if (len > outslot - w2) {
            printf(" BAD");
          } else {
            PrintBytes(std::string(reinterpret_cast<const char *>(slot + w2), len));
            if (h && null_bit) printf("!");  // a NULL bit on a value row
          }
        }
        printf("\n");
      }
    }
  }
  vxlmpr_convert_pvar_fp_destroy(&reg);
}

constexpr vxlmpr_dtype kCounts[] = {VXLMPR_DTYPE_SB1, VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4,
                                    VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2,
                                    VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8};

// Fixed-width results with NULL bits from index 13, every bit set before the call.
struct FixedOut {
  std::vector<ub1> data, bits;
  vxlmqx_col_t col{};
  FixedOut(ub4 nrows, size_t width) : data(nrows * width, 0xa5), bits(8, 0xff) {
    col.data_vxlmqx_col = data.data();
    col.has_nulls_vxlmqx_col = 1;
    col.nullbitvec_vxlmqx_col = bits.data() + bits.size();
    col.nullbitvec_startidx_vxlmqx_col = 13;
  }
  bool Null(ub4 i) const {
    const ub4 b = 13 + i;
    return (bits[bits.size() - 1 - b / 8] >> (b % 8)) & 1;
  }
};

template <class Fn, class Get>
void DumpCounts(char tag, Get get, Fn, ub4 seed) {
  SplitMix64 rng(seed);
  for (ub4 e = 0; e < 128; ++e) {
    const vxlmpr_dtype l1 = kVlen[e / 32], d2 = kCounts[(e / 4) % 8];
    const ub4 k = (e / 2) % 2, h = e % 2;
    const size_t w = size_t{1} << ((e / 4) % 4);
    const Fn fn = get(l1, d2, k, h);
    for (const Pool *pool : {&kLatin1, &kUtf8}) {
      std::vector<Value> rows = Rows(rng, *pool, h != 0 && k == 0);
      if (rng.Below(3) == 0 && !k && WidthOf(l1) >= 2)
        rows[0] = std::string(300, 'q');  // beyond a byte
      FixedOut out(kRows, w);
      ub1 rc;
      if (k) {
        vxltest::VarlenConstant c(h ? Value() : rows[0], pool->collation);
        rc = fn(&c.col, nullptr, nullptr, &out.col, kRows);
        printf("%c %u %u %u |", tag, e, pool->collation, rc);
        PrintBytes(h ? Value() : rows[0]);
      } else {
        vxltest::VarlenTile in(rows, WidthOf(l1), pool->collation);
        rc = fn(&in.col, nullptr, nullptr, &out.col, kRows);
        printf("%c %u %u %u |", tag, e, pool->collation, rc);
        PrintRows(rows);
      }
      printf(" |");
      for (ub4 i = 0; i < kRows; ++i) {
        ub8 v = 0;
        memcpy(&v, out.data.data() + i * w, w);
        if (out.Null(i))
          printf(" -%" PRIu64, v);
        else
          printf(" %" PRIu64, v);
      }
      printf("\n");
    }
  }
}

void DumpLengths() {
  vxlmpr_ctx_t reg{};
  vxlmpr_length_vlen_fp_init(&reg);
  vxlmpr_char_length_vlen_fp_init(&reg);
  DumpCounts(
      'L',
      [&](vxlmpr_dtype a, vxlmpr_dtype b, ub4 k, ub4 h) {
        return vxlmpr_length_vlen_fp_get(&reg, a, b, k, h);
      },
      vxlmpr_length_vlen_fp{}, 14);
  DumpCounts(
      'M',
      [&](vxlmpr_dtype a, vxlmpr_dtype b, ub4 k, ub4 h) {
        return vxlmpr_char_length_vlen_fp_get(&reg, a, b, k, h);
      },
      vxlmpr_char_length_vlen_fp{}, 15);
  vxlmpr_length_vlen_fp_destroy(&reg);
  vxlmpr_char_length_vlen_fp_destroy(&reg);
}

// Letters where the character sets and Python's str methods agree, spaces, tabs and no-break
// spaces, in latin1 and utf8mb4.
const Pool kCaseLatin1{8, {"", "abc", "XyZ", "\xe9\xc9", "\xe0\xd6\xf1", " a ", "\t", "\xa0"}};
const Pool kCaseUtf8{
    45,
    {"", "abc", "XyZ", "\xc3\xa9\xc3\x89", "\xc3\xa0\xc3\x96\xc3\xb1", " a ", "\t", "\xc2\xa0"}};

void DumpCaseTrim() {
  vxlmpr_ctx_t reg{};
  vxlmpr_lower_upper_fp_init(&reg);
  vxlmpr_trim_fp_init(&reg);
  SplitMix64 rng(16);
  for (ub4 e = 0; e < 64; ++e) {
    const vxlmpr_dtype l1 = kVlen[e / 16], l2 = kVlen[(e / 4) % 4];
    const vxloqc_opt_type c = (e / 2) % 2 ? VXLOQC_OPT_TYPE_LOWER : VXLOQC_OPT_TYPE_UPPER;
    const ub4 h = e % 2;
    const vxlmpr_lower_upper_fp fn = vxlmpr_lower_upper_fp_get(&reg, l1, l2, c, h);
    for (const Pool *pool : {&kCaseLatin1, &kCaseUtf8}) {
      const std::vector<Value> rows = Rows(rng, *pool, h != 0);
      vxltest::VarlenTile in(rows, WidthOf(l1), pool->collation);
      VarlenOut out(kRows, WidthOf(l2), 4096);
      const ub1 rc = fn(&in.col, nullptr, nullptr, &out.col, kRows);
      printf("U %u %u %u |", e, pool->collation, rc);
      PrintRows(rows);
      printf(" |");
      PrintRows(out.Read(kRows));
      printf("\n");
    }
  }
  const vxloqc_opt_type trims[] = {VXLOQC_OPT_TYPE_TRIM, VXLOQC_OPT_TYPE_LTRIM,
                                   VXLOQC_OPT_TYPE_RTRIM};
  for (ub4 e = 0; e < 24; ++e) {
    const vxlmpr_dtype l1 = kVlen[e / 12], l2 = kVlen[(e / 6) % 2];
    const ub4 h = e % 2;
    const vxlmpr_trim_fp fn = vxlmpr_trim_fp_get(&reg, l1, l2, trims[(e / 2) % 3], h);
    for (ub4 tile = 0; tile < kTiles; ++tile) {
      const std::vector<Value> rows = Rows(rng, kCaseUtf8, h != 0);
      vxltest::VarlenTile in(rows, WidthOf(l1), kCaseUtf8.collation);
      VarlenOut out(kRows, WidthOf(l2), 4096);
      const ub1 rc = fn(&in.col, nullptr, nullptr, &out.col, kRows);
      printf("T %u %u |", e, rc);
      PrintRows(rows);
      printf(" |");
      PrintRows(out.Read(kRows));
      printf("\n");
    }
  }
  vxlmpr_lower_upper_fp_destroy(&reg);
  vxlmpr_trim_fp_destroy(&reg);
}

const Pool kNumbersText{45,
                        {"12.5", "-3e2", "7abc", "  42", "abc", "", "1e400", "-1e400", "0.1",
                         "3.4e39", "+.5e-3x", "\t-0", "1e-400", "9007199254740993"}};

void DumpToDouble() {
  vxlmpr_ctx_t reg{};
  vxlmpr_vlen_cast_to_double_fp_init(&reg);
  SplitMix64 rng(17);
  for (ub4 e = 0; e < 16; ++e) {
    const vxlmpr_dtype l1 = kVlen[e / 4];
    const bool dbl = (e / 2) % 2 != 0;
    const ub4 h = e % 2;
    const vxlmpr_vlen_cast_to_double_fp fn = vxlmpr_vlen_cast_to_double_fp_get(
        &reg, l1, dbl ? VXLMPR_DTYPE_DOUBLE : VXLMPR_DTYPE_FLOAT, h);
    for (ub4 tile = 0; tile < 2 * kTiles; ++tile) {
      std::vector<Value> rows;
      for (ub4 i = 0; i < kRows; ++i)
        rows.push_back(h && rng.Below(4) == 0
                           ? Value()
                           : Value(kNumbersText.values[rng.Below(kNumbersText.values.size())]));
      vxltest::VarlenTile in(rows, WidthOf(l1), kNumbersText.collation);
      FixedOut out(kRows, dbl ? 8 : 4);
      const ub1 rc = fn(&in.col, nullptr, nullptr, &out.col, kRows);
      printf("D %u %u |", e, rc);
      PrintRows(rows);
      printf(" |");
      for (ub4 i = 0; i < kRows; ++i) {
        ub8 v = 0;
        memcpy(&v, out.data.data() + i * (dbl ? 8 : 4), dbl ? 8 : 4);
        printf(out.Null(i) ? " -%" PRIx64 : " %" PRIx64, v);
      }
      printf("\n");
    }
  }
  vxlmpr_vlen_cast_to_double_fp_destroy(&reg);
}

}  // namespace

int main() {
  for (ub4 id : {8u, 45u, 35u, 63u}) {
    if (vxlostr_get_charset_by_id(id) == nullptr) {
      fprintf(stderr, "no collation %u\n", id);
      return 1;
    }
  }
  DumpCast();
  DumpConvertVarlen();
  DumpConvertPadded();
  DumpLengths();
  DumpCaseTrim();
  DumpToDouble();
  return 0;
}

// Every path that hashes a key, against references written here from the two hash functions:
// a bitwise CRC-32C and a wyhash64 step on 128-bit products. A key's hash must not depend on
// the path that made it: the reader's fold (every key kind, with and without NULLs), the
// group-by's own fold of an integer key, and the group-by's bucket-and-key pass, which finds a
// row's group by the bucket of the hash it folds itself. The references widen a fixed-width
// key as the readers do, by its storage width and unsigned, whatever its type's signedness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kernel_framework/hash_kernels.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/ops/group_by_placing.h"
#include "support/hash_reference.h"
#include "support/splitmix.h"
#include "types/dictionary_layouts.h"
#include "types/string_bridge.h"

namespace qexec_key_hash_paths_test {

namespace {

// ---- Independent references ----

using vxltest::RefCrcBytes;
using vxltest::RefWy;

ub8 ReadLe(const ub1 *p, size_t n) {
  ub8 v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<ub8>(p[i]) << (8 * i);
  return v;
}

// A running hash of either width: ub4 for CRC-32C, ub8 for wyhash64.
struct RefHash {
  bool wy;
  ub8 h;
  // An unsigned operand of `bytes` bytes, zero-extended for wyhash64.
  void Fold(ub8 v, size_t bytes) {
    if (wy) {
      h = RefWy(h, v);
    } else {
      ub1 b[8];
      for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<ub1>(v >> (8 * i));
      h = RefCrcBytes(static_cast<ub4>(h), b, bytes);
    }
  }
};

// A fixed-width key as the readers fold it: an integer or a dictionary code by its storage
// width, zero-extended; a decimal of 16 or 32 bytes limb by limb (4 bytes each), a limb
// sign-extended from 32 bits for wyhash64.
ub8 RefFixed(bool wy, ub8 h, const ub1 *code, size_t bytes) {
  RefHash r{wy, h};
  if (bytes <= 8) {
    r.Fold(ReadLe(code, bytes), bytes);
    return r.h;
  }
  for (size_t k = 0; k < bytes; k += 4) {
    const ub4 limb = static_cast<ub4>(ReadLe(code + k, 4));
    r.Fold(wy ? static_cast<ub8>(static_cast<sb8>(static_cast<sb4>(limb))) : limb, 4);
  }
  return r.h;
}

// A variable-length value: its whole 8-byte blocks, then its remaining bytes first to last.
ub8 RefVar(bool wy, ub8 h, const std::string &s) {
  RefHash r{wy, h};
  const ub1 *p = reinterpret_cast<const ub1 *>(s.data());
  size_t j = 0;
  for (; j + 8 <= s.size(); j += 8) r.Fold(ReadLe(p + j, 8), 8);
  for (; j < s.size(); ++j) r.Fold(p[j], 1);
  return r.h;
}

// A value under its collation: the collation's weight string (from the collation), its whole
// 8-byte blocks first to last, then its remaining bytes from the last back to the first.
ub8 RefCollated(bool wy, ub8 h, const std::string &s, ub4 charset) {
  const CHARSET_INFO *cs = vxlostr_get_charset_by_id(charset);
  EXPECT_NE(cs, nullptr);
  if (cs == nullptr) return 0;
  ub1 w[512];
  const size_t n =
      vxlostr_hashwstr(cs, w, sizeof w, reinterpret_cast<const ub1 *>(s.data()), s.size());
  RefHash r{wy, h};
  const size_t whole = n / 8 * 8;
  for (size_t j = 0; j < whole; j += 8) r.Fold(ReadLe(w + j, 8), 8);
  for (size_t k = n; k > whole; --k) r.Fold(w[k - 1], 1);
  return r.h;
}

// ---- Stacks and columns ----

// A one-header stack built in place.
struct Stack {
  alignas(8) ub1 bytes[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)] = {};
  alignas(8) ub1 header[sizeof(vxlotp_eh_var)] = {};
  Stack() = default;
  Stack(const Stack &) = delete;
  template <class H>
  void Set(const H &h, ub4 width_bits) {
    memcpy(header, &h, sizeof(H));
    get()->nenc_vxlotp_ehs = 1;
    get()->width_vxlotp_ehs = width_bits;
    get()->encs_vxlotp_ehs[0] = reinterpret_cast<vxlotp_eh *>(header);
  }
  vxlotp_ehs *get() { return reinterpret_cast<vxlotp_ehs *>(bytes); }
};

// A key column of a tile: values, then a backward NULL vector behind them.
struct KeyCol {
  std::vector<ub1> buf;
  std::vector<ub1> la;
  vxlmqx_col_t c{};
  KeyCol(size_t bytes, vxlotp_ehs *e) : buf(bytes + 16, 0) {
    c.data_vxlmqx_col = buf.data();
    c.len_data_vxlmqx_col = static_cast<ub4>(bytes);
    c.nullbitvec_vxlmqx_col = buf.data() + buf.size();
    c.nullbitvec_startidx_vxlmqx_col = 3;  // the tile's rows start inside the vector
    c.encstack_vxlmqx_col = e;
  }
  void SetNull(ub4 row) {
    c.has_nulls_vxlmqx_col = TRUE;
    vxlmqxra2_bv_bitset(c.nullbitvec_vxlmqx_col, row + c.nullbitvec_startidx_vxlmqx_col);
  }
};

// The running hashes the fold starts from: 0 on every third row (a first key), others as a
// later key finds them.
std::vector<ub8> StartHashes(ub4 n, bool wy) {
  std::vector<ub8> h(n);
  for (ub4 i = 0; i < n; ++i) {
    const ub8 x = i % 3 == 0 ? 0 : (i + 1) * 0x9E3779B97F4A7C15ull;
    h[i] = wy ? x : static_cast<ub4>(x);
  }
  return h;
}

// The hash functions the reader takes: MOD hashes as WYHASH64.
struct HashFn {
  const char *name;
  vxloqc_hash_fn_type fn;
  bool wy;
};
const HashFn kHashFns[] = {{"CRC32", VXLOQC_HASH_FN_TYPE_CRC32, false},
                           {"WYHASH64", VXLOQC_HASH_FN_TYPE_WYHASH64, true},
                           {"MOD", VXLOQC_HASH_FN_TYPE_MOD, true}};

// The reader's fold of one key column, the hashes widened to 64 bits, beside the running hashes
// it started from. first: the key is the tile's first, hashed into a column of leftover bytes
// from hashes of 0; else folded onto StartHashes.
struct Folded {
  std::vector<ub8> start, got;
  int rc = -1;
};
Folded ReaderFold(const HashFn &f, KeyCol &key, vxlotp_ehs *e, ub4 n, bool collated, bool first) {
  Folded r;
  r.start = first ? std::vector<ub8>(n, 0) : StartHashes(n, f.wy);
  std::vector<ub1> hbuf(8 * n + 8, 0x5A);
  for (ub4 i = 0; i < n && !first; ++i) {
    if (f.wy)
      memcpy(hbuf.data() + 8 * i, &r.start[i], 8);
    else {
      const ub4 h = static_cast<ub4>(r.start[i]);
      memcpy(hbuf.data() + 4 * i, &h, 4);
    }
  }
  vxlmqx_col_t hashcol{};
  hashcol.data_vxlmqx_col = hbuf.data();
  hashcol.len_data_vxlmqx_col = static_cast<ub4>(hbuf.size());
  std::vector<ub1> key_copy(key.buf.size());
  ub1 wstrbuf[512];
  r.rc = (first ? vxlmqxra2_hash_first_key : vxlmqxra2_hash_fold_key)(
      f.fn, &hashcol, &key.c, e, n, key_copy.data(), collated ? TRUE : FALSE, wstrbuf,
      sizeof wstrbuf);
  r.got.resize(n);
  for (ub4 i = 0; i < n; ++i) {
    if (f.wy) {
      memcpy(&r.got[i], hbuf.data() + 8 * i, 8);
    } else {
      ub4 h;
      memcpy(&h, hbuf.data() + 4 * i, 4);
      r.got[i] = h;
    }
  }
  return r;
}

// ---- Fixed-width keys through the reader ----

// A fixed-width key kind: its header, the bytes of a row and of the part that is hashed (a
// dictionary record's code; the subcode after it is not).
struct FixedKind {
  std::string name;
  vxlotp_etype type;
  ub4 record, code;
  vxlotp_inum_sign sign = VXLOTP_INUM_SIGN_INVALID;
  vxlotpdt_dictwt wt = VXLOTPDT_DICTWT_INVAL;
};

std::vector<FixedKind> FixedKinds() {
  std::vector<FixedKind> out;
  for (ub4 w : {1u, 2u, 4u, 8u})
    for (vxlotp_inum_sign s : {VXLOTP_INUM_SIGNED, VXLOTP_INUM_UNSIGNED})
      out.push_back({std::string(s == VXLOTP_INUM_SIGNED ? "SB" : "UB") + std::to_string(w),
                     VXLOTP_ETYPE_INTEGER, w, w, s});
  for (ub4 w : {1u, 2u, 4u, 8u, 16u, 32u})
    out.push_back({"DSB" + std::to_string(w), VXLOTP_ETYPE_DSB, w, w});
  for (ub4 wt = VXLOTPDT_DICTWT_1_0; wt < VXLOTPDT_DICTWT_MAX; ++wt) {
    const auto t = static_cast<vxlotpdt_dictwt>(wt);
    out.push_back({"DICT_" + std::to_string(vxlotpdt_dictwt_code_size[wt]) + "_" +
                       std::to_string(vxlotpdt_dictwt_subcode_size[wt]),
                   VXLOTP_ETYPE_DICT, static_cast<ub4>(vxlotpdt_dictwt_bytes[wt]),
                   static_cast<ub4>(vxlotpdt_dictwt_code_size[wt]), VXLOTP_INUM_SIGN_INVALID, t});
  }
  return out;
}

void SetHeader(Stack &s, const FixedKind &k, bool nulls) {
  const boolean n = nulls ? TRUE : FALSE;
  switch (k.type) {
    case VXLOTP_ETYPE_INTEGER: {
      vxlotp_eh_inum h{};
      h.hdr_vxlotp_eh_inum = {VXLOTP_ETYPE_INTEGER, n};
      h.width_vxlotp_eh_inum = static_cast<vxlotp_inumw>(k.record);
      h.sign_vxlotp_eh_inum = k.sign;
      s.Set(h, 8 * k.record);
      break;
    }
    case VXLOTP_ETYPE_DSB: {
      vxlotp_eh_dsb h{};
      h.hdr_vxlotp_eh_dsb = {VXLOTP_ETYPE_DSB, n};
      h.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(k.record);
      h.exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(-2);
      s.Set(h, 8 * k.record);
      break;
    }
    default: {
      vxlotp_eh_dict h{};
      h.hdr_vxlotp_eh_dict = {VXLOTP_ETYPE_DICT, n};
      h.is_global_vxlotp_eh_dict = TRUE;
      h.did_vxlotp_eh_dict = 0x51;
      h.dictwt_vxlotp_eh_dict = k.wt;
      s.Set(h, 8 * k.record);
      break;
    }
  }
}

// Distinct values of `bytes` bytes whose zero- and sign-extension differ and do not: 0, 1, -1
// (the unsigned maximum), -2, the signed minimum and maximum, a top bit with a low one, and
// mixed patterns. Wider values (decimals) take another pattern for each further 8 bytes, so
// their 4-byte limbs are of both signs.
std::vector<std::vector<ub1>> Values(ub4 bytes) {
  const ub8 mask = bytes >= 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
  const ub8 top = 1ull << (8 * std::min<ub4>(bytes, 8) - 1);
  const ub8 pattern[] = {0,           1,
                         mask,        mask - 1,
                         top,         top - 1,
                         top | 1,     0x5A5A5A5A5A5A5A5Aull & mask,
                         top | 0x2B,  0x7F & mask,
                         0x80 & mask, 0x0102030405060708ull & mask,
                         top + 0x100, 3};
  std::vector<std::vector<ub1>> out;
  for (size_t i = 0; i < std::size(pattern); ++i) {
    std::vector<ub1> v(bytes);
    for (ub4 b = 0; b < bytes; ++b) {
      const ub8 p = pattern[(i + b / 8) % std::size(pattern)] & mask;
      v[b] = static_cast<ub1>(p >> (8 * (b % 8)));
    }
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  }
  return out;
}

// Every fixed-width kind, without and with NULLs (rows 2 and 7; their values are not 0), under
// each hash function: each row's hash is its value's (a NULL's: the value 0's) folded into the
// row's running hash, and the tile's key column is left as it was.
TEST(KeyHashPaths, TheReaderFoldsEveryFixedWidthKeyByItsStorageWidthUnsigned) {
  for (const FixedKind &k : FixedKinds()) {
    const std::vector<std::vector<ub1>> codes = Values(k.code);
    const ub4 n = static_cast<ub4>(codes.size());
    for (bool nulls : {false, true}) {
      Stack s;
      SetHeader(s, k, nulls);
      KeyCol key(static_cast<size_t>(n) * k.record, s.get());
      for (ub4 i = 0; i < n; ++i) {
        ub1 *rec = key.buf.data() + static_cast<size_t>(i) * k.record;
        memcpy(rec, codes[i].data(), k.code);
        for (ub4 b = k.code; b < k.record; ++b) rec[b] = static_cast<ub1>(0xA5 + 37 * i + b);
      }
      if (nulls) {
        key.SetNull(2);
        key.SetNull(7);
      }
      const std::vector<ub1> before = key.buf;
      for (const HashFn &f : kHashFns) {
        SCOPED_TRACE(k.name + (nulls ? " with NULLs " : " ") + f.name);
        for (bool first : {false, true}) {
          SCOPED_TRACE(first ? "the first key" : "a key folded on");
          const auto [start, got, rc] = ReaderFold(f, key, s.get(), n, false, first);
          ASSERT_EQ(rc, RT_OK);
          const std::vector<ub1> zero(k.code, 0);
          for (ub4 i = 0; i < n; ++i) {
            const bool is_null = nulls && (i == 2 || i == 7);
            const ub1 *code = is_null ? zero.data() : codes[i].data();
            EXPECT_EQ(got[i], RefFixed(f.wy, start[i], code, k.code)) << "row " << i;
          }
          EXPECT_EQ(key.buf, before) << "the tile's key column was changed";
        }
      }
    }
  }
}

// ---- Strings through the reader ----

constexpr ub4 kBinary = 46;           // utf8mb4_bin
constexpr ub4 kCaseInsensitive = 45;  // utf8mb4_general_ci

// Values that differ in case, in trailing spaces, in length around the 8-byte blocks, and bytes
// above 0x7F (multibyte characters).
const std::vector<std::string> kStrings = {"",
                                           "a",
                                           "A",
                                           "abcdefgh",
                                           "ABCDEFGH  ",
                                           "0123456789abc",
                                           "   ",
                                           "xyzxyzxyzxyzxyzxyz!",
                                           "\xc3\xa9t\xc3\xa9",
                                           "Zz",
                                           "zz "};

// Variable-length values back to back behind 1-, 2-, 4- or 8-byte lengths, rows `null_rows`
// NULL (the all-ones length, no bytes).
KeyCol VarCol(vxlotp_ehs *e, ub4 lawidth, const std::vector<ub4> &null_rows) {
  size_t bytes = 0;
  for (const auto &v : kStrings) bytes += v.size();
  KeyCol key(bytes, e);
  key.la.assign(kStrings.size() * lawidth, 0);
  size_t off = 0;
  for (size_t i = 0; i < kStrings.size(); ++i) {
    const bool is_null = std::find(null_rows.begin(), null_rows.end(), i) != null_rows.end();
    const ub8 all_ones = lawidth == 8 ? ~0ull : (1ull << (8 * lawidth)) - 1;
    const ub8 len = is_null ? all_ones : kStrings[i].size();
    memcpy(key.la.data() + lawidth * i, &len, lawidth);
    if (is_null) continue;
    memcpy(key.buf.data() + off, kStrings[i].data(), kStrings[i].size());
    off += kStrings[i].size();
  }
  key.c.la_vxlmqx_col = key.la.data();
  key.c.used_data_vxlmqx_col = static_cast<ub4>(off);
  key.c.has_nulls_vxlmqx_col = null_rows.empty() ? FALSE : TRUE;
  return key;
}

// Variable-length keys, lengths of 1, 2, 4 and 8 bytes, with and without NULL rows, hashed as
// bytes and under a binary and a case-insensitive collation: a NULL row folds nothing.
TEST(KeyHashPaths, TheReaderFoldsVariableLengthKeysAsBytesOrUnderTheirCollation) {
  const ub4 n = static_cast<ub4>(kStrings.size());
  for (ub4 lawidth : {1u, 2u, 4u, 8u})
    for (bool nulls : {false, true})
      for (ub4 charset : {kBinary, kCaseInsensitive}) {
        ASSERT_NE(vxlostr_get_charset_by_id(charset), nullptr) << charset;
        Stack s;
        vxlotp_eh_var h{};
        h.hdr_vxlotp_eh_var = {VXLOTP_ETYPE_VAR, static_cast<boolean>(nulls ? TRUE : FALSE)};
        h.max_width_vxlotp_eh_var = 32;
        h.lawidth_vxlotp_eh_var = static_cast<vxlotp_la_width>(lawidth);
        h.charset_id_vxlotp_eh_var = charset;
        h.nprows_vxlotp_eh_var = n;
        s.Set(h, 0);
        const std::vector<ub4> null_rows = nulls ? std::vector<ub4>{1, 6} : std::vector<ub4>{};
        KeyCol key = VarCol(s.get(), lawidth, null_rows);
        for (const HashFn &f : kHashFns)
          for (bool collated : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + " lengths of " + std::to_string(lawidth) +
                         (nulls ? " with NULLs" : "") + " charset " + std::to_string(charset) +
                         (collated ? " collated" : ""));
            for (bool first : {false, true}) {
              SCOPED_TRACE(first ? "the first key" : "a key folded on");
              const auto [start, got, rc] = ReaderFold(f, key, s.get(), n, collated, first);
              ASSERT_EQ(rc, RT_OK);
              for (ub4 i = 0; i < n; ++i) {
                const bool is_null =
                    std::find(null_rows.begin(), null_rows.end(), i) != null_rows.end();
                const ub8 want = is_null    ? start[i]
                                 : collated ? RefCollated(f.wy, start[i], kStrings[i], charset)
                                            : RefVar(f.wy, start[i], kStrings[i]);
                EXPECT_EQ(got[i], want) << "row " << i;
              }
            }
          }
      }
}

// Padded strings, length prefixes of 1, 2, 4 and 8 bytes, under a binary and a case-insensitive
// collation: a row NULL by its bit (with the NULL flag) or by the all-ones length hashes as 0,
// whatever its running hash; the collated flag changes nothing for them.
TEST(KeyHashPaths, TheReaderFoldsPaddedStringsUnderTheirCollation) {
  const ub4 n = static_cast<ub4>(kStrings.size());
  constexpr ub4 kMax = 24;  // value bytes of a slot
  for (ub4 lw : {1u, 2u, 4u, 8u})
    for (bool nulls : {false, true})
      for (ub4 charset : {kBinary, kCaseInsensitive}) {
        Stack s;
        vxlotp_eh_pvar h{};
        h.hdr_vxlotp_eh_pvar = {VXLOTP_ETYPE_PVAR, static_cast<boolean>(nulls ? TRUE : FALSE)};
        h.max_width_vxlotp_eh_pvar = kMax;
        h.length_width_vxlotp_eh_pvar = static_cast<vxlotp_lwidth>(lw);
        h.charset_id_vxlotp_eh_pvar = charset;
        const ub4 slot = lw + kMax;
        s.Set(h, 8 * slot);
        KeyCol key(static_cast<size_t>(n) * slot, s.get());
        memset(key.buf.data(), ' ', static_cast<size_t>(n) * slot);
        for (ub4 i = 0; i < n; ++i) {
          ub1 *at = key.buf.data() + static_cast<size_t>(i) * slot;
          const ub8 len = i == 4 ? ~0ull : kStrings[i].size();  // row 4 NULL by its length
          memcpy(at, &len, lw);
          memcpy(at + lw, kStrings[i].data(), kStrings[i].size());
        }
        if (nulls) key.SetNull(8);
        for (const HashFn &f : kHashFns)
          for (bool collated : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + " prefix of " + std::to_string(lw) +
                         (nulls ? " with NULLs" : "") + " charset " + std::to_string(charset) +
                         (collated ? " collated" : ""));
            for (bool first : {false, true}) {
              SCOPED_TRACE(first ? "the first key" : "a key folded on");
              const auto [start, got, rc] = ReaderFold(f, key, s.get(), n, collated, first);
              ASSERT_EQ(rc, RT_OK);
              for (ub4 i = 0; i < n; ++i) {
                const bool is_null = i == 4 || (nulls && i == 8);
                const ub8 want = is_null ? 0 : RefCollated(f.wy, start[i], kStrings[i], charset);
                EXPECT_EQ(got[i], want) << "row " << i;
              }
            }
          }
      }
}

// ---- The group-by's own fold of an integer key ----

template <class T>
void CheckOwnFold() {
  const std::vector<std::vector<ub1>> codes = Values(sizeof(T));
  for (const std::vector<ub1> &c : codes) {
    T v;
    memcpy(&v, c.data(), sizeof(T));
    for (ub8 start : {0ull, 0x0123456789ABCDEFull}) {
      EXPECT_EQ(vxlmpr_hash_fold_key(static_cast<ub4>(start), v),
                RefFixed(false, static_cast<ub4>(start), c.data(), sizeof(T)))
          << +v;
      EXPECT_EQ(vxlmpr_hash_fold_key(start, v), RefFixed(true, start, c.data(), sizeof(T))) << +v;
    }
  }
}

// The fold a group-by makes of a key it hashes itself is the reader's, for either signedness.
TEST(KeyHashPaths, TheGroupByFoldsAnIntegerKeyAsTheReaderDoes) {
  CheckOwnFold<ub1>();
  CheckOwnFold<sb1>();
  CheckOwnFold<ub2>();
  CheckOwnFold<sb2>();
  CheckOwnFold<ub4>();
  CheckOwnFold<sb4>();
  CheckOwnFold<ub8>();
  CheckOwnFold<sb8>();
}

// ---- The group-by's bucket-and-key pass ----

// A table of 64 buckets holding, at the bucket of each value's reference hash, a group of that
// value (the first value of a bucket takes it; the last value is left out of the table). Each
// value comes twice, not in runs. A row is placed in its group when its bucket holds its key,
// spilled when it holds another, missed when it is free: the pass must find the bucket the
// reference hash names.
template <class K>
void CheckHashPass(vxlmpr_dtype dtype, ub4 hash_bytes, bool ahead) {
  const bool wy = hash_bytes == 8;
  const vxlmqxop_gby_fold_kind kinds[2] = {VXLMQXOP_GBY_FOLD_SUM8, VXLMQXOP_GBY_FOLD_COUNT};
  const vxlmqxop_gby_hash_fold_fp pass = vxlmqxop_gby_hash_fold_get(dtype, hash_bytes, 2, kinds);
  ASSERT_NE(pass, nullptr);
  const std::vector<std::vector<ub1>> codes = Values(sizeof(K));
  const ub4 nvals = static_cast<ub4>(codes.size());
  constexpr ub4 kBuckets = 64;
  const ub4 shift = wy ? 20 : 4;
  std::vector<ub4> bucket_row(kBuckets, kGbyFreeBucket);
  std::vector<K> table_keys(kBuckets, K{0});
  ub4 groups = 0;
  std::vector<ub4> bucket_of(nvals);
  for (ub4 i = 0; i < nvals; ++i) {
    const ub8 h = RefFixed(wy, 0, codes[i].data(), sizeof(K));
    bucket_of[i] = static_cast<ub4>((h >> shift) & (kBuckets - 1));
    if (i + 1 == nvals || bucket_row[bucket_of[i]] != kGbyFreeBucket) continue;
    bucket_row[bucket_of[i]] = groups;
    memcpy(&table_keys[groups], codes[i].data(), sizeof(K));
    groups++;
  }
  const vxlmqxop_gby_hash_view_t view{bucket_row.data(),
                                      reinterpret_cast<const ub1 *>(table_keys.data()),
                                      kBuckets - 1, shift, false};
  const ub4 n = 2 * nvals;
  std::vector<K> keys(n);
  std::vector<sb8> vals(n);
  for (ub4 r = 0; r < n; ++r) {
    memcpy(&keys[r], codes[r % nvals].data(), sizeof(K));
    vals[r] = static_cast<sb8>(r) * 10 + 1;
  }
  std::vector<sb8> sums(kBuckets, 0);
  std::vector<ub8> counts(kBuckets, 0);
  const ub1 *in[2] = {reinterpret_cast<const ub1 *>(vals.data()),
                      reinterpret_cast<const ub1 *>(vals.data())};
  ub1 *slots[2] = {reinterpret_cast<ub1 *>(sums.data()), reinterpret_cast<ub1 *>(counts.data())};
  std::vector<ub2> miss(n), spill(n);
  ub4 nspill = 0;
  bool over = false;
  const ub4 nmiss = pass(reinterpret_cast<const ub1 *>(keys.data()), n, &view, in, slots, ahead,
                         miss.data(), spill.data(), &nspill, &over);
  ASSERT_NE(nmiss, kGbyNotPlaced);
  EXPECT_FALSE(over);
  // The same from the reference buckets.
  std::vector<ub2> want_miss, want_spill;
  std::vector<sb8> want_sums(kBuckets, 0);
  std::vector<ub8> want_counts(kBuckets, 0);
  for (ub4 r = 0; r < n; ++r) {
    const ub4 g = bucket_row[bucket_of[r % nvals]];
    if (g == kGbyFreeBucket) {
      want_miss.push_back(static_cast<ub2>(r));
    } else if (table_keys[g] != keys[r]) {
      want_spill.push_back(static_cast<ub2>(r));
    } else {
      want_sums[g] += vals[r];
      want_counts[g]++;
    }
  }
  EXPECT_EQ(std::vector<ub2>(miss.begin(), miss.begin() + nmiss), want_miss);
  EXPECT_EQ(std::vector<ub2>(spill.begin(), spill.begin() + nspill), want_spill);
  EXPECT_EQ(sums, want_sums);
  EXPECT_EQ(counts, want_counts);
  // Every value put in the table is placed, both of its rows.
  ub8 placed = 0;
  for (ub8 c : counts) placed += c;
  EXPECT_EQ(placed, 2ull * groups);
}

TEST(KeyHashPaths, TheBucketAndKeyPassFindsTheBucketOfTheReferenceHash) {
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "lines asked ahead" : "in cache");
    {
      SCOPED_TRACE("UB4, wyhash64");
      CheckHashPass<ub4>(VXLMPR_DTYPE_UB4, 8, ahead);
    }
    {
      SCOPED_TRACE("SB4, wyhash64");
      CheckHashPass<sb4>(VXLMPR_DTYPE_SB4, 8, ahead);
    }
    {
      SCOPED_TRACE("UB8, wyhash64");
      CheckHashPass<ub8>(VXLMPR_DTYPE_UB8, 8, ahead);
    }
    {
      SCOPED_TRACE("SB8, wyhash64");
      CheckHashPass<sb8>(VXLMPR_DTYPE_SB8, 8, ahead);
    }
    {
      SCOPED_TRACE("UB8, CRC-32C");
      CheckHashPass<ub8>(VXLMPR_DTYPE_UB8, 4, ahead);
    }
    {
      SCOPED_TRACE("SB8, CRC-32C");
      CheckHashPass<sb8>(VXLMPR_DTYPE_SB8, 4, ahead);
    }
  }
}

// The pass that asks for the buckets and groups of the rows ahead against the one that makes
// each row's bucket as it is placed: the same misses, spills, slots and overflow flag for every
// key type and sign, hash width and pair of folds, on tiles shorter than, as long as and longer
// than the distance ahead, with and without lines asked a block ahead, with sums that overflow,
// and with a spilled row at every position of a tile one row longer than the distance ahead.
template <class K>
void CheckAheadPass(vxlmpr_dtype dtype, ub4 hash_bytes, ub8 seed) {
  constexpr ub4 kBuckets = 64;
  const std::vector<std::vector<ub1>> codes = Values(sizeof(K));
  std::vector<K> pool(codes.size() * 2);
  vxltest::SplitMix64 rng(seed);
  const auto next = [&rng] { return rng.Next(); };
  for (size_t i = 0; i < pool.size(); ++i) {
    if (i < codes.size())
      memcpy(&pool[i], codes[i].data(), sizeof(K));
    else
      pool[i] = static_cast<K>(next());
  }
  // Groups of every other pool value, at the bucket of its hash under shift 3.
  const ub4 shift = 3;
  std::vector<ub4> bucket_row(kBuckets, kGbyFreeBucket);
  std::vector<K> table_keys(kBuckets, K{0});
  ub4 groups = 0;
  for (size_t i = 0; i < pool.size(); i += 2) {
    const ub8 h = RefFixed(hash_bytes == 8, 0, reinterpret_cast<const ub1 *>(&pool[i]), sizeof(K));
    const ub4 b = static_cast<ub4>((h >> shift) & (kBuckets - 1));
    if (bucket_row[b] != kGbyFreeBucket) continue;
    bucket_row[b] = groups;
    table_keys[groups++] = pool[i];
  }
  const vxlmqxop_gby_hash_view_t view{bucket_row.data(),
                                      reinterpret_cast<const ub1 *>(table_keys.data()),
                                      kBuckets - 1, shift, false};
  // A key whose bucket holds another key's group: its rows spill.
  std::optional<K> spiller;
  for (ub4 i = 0; i < 4096 && !spiller; ++i) {
    const K k = static_cast<K>(next());
    const ub8 h = RefFixed(hash_bytes == 8, 0, reinterpret_cast<const ub1 *>(&k), sizeof(K));
    const ub4 g = bucket_row[(h >> shift) & (kBuckets - 1)];
    if (g != kGbyFreeBucket && table_keys[g] != k) spiller = k;
  }
  ASSERT_TRUE(spiller.has_value());
  ASSERT_GE(groups, 2u);
  // Random tiles, then tiles of the groups' keys in turn (no runs, which the pass leaves whole to
  // the hash path) with one spilled row at each position (17 rows: one more than the rows asked
  // ahead).
  std::vector<std::pair<ub4, ub4>> shapes;  // rows, the spilled row (rows: random keys)
  for (ub4 n : {1u, 5u, 8u, 15u, 16u, 17u, 31u, 100u, 1027u}) shapes.emplace_back(n, n);
  for (ub4 at = 0; at < 17; ++at) shapes.emplace_back(17, at);
  constexpr vxlmqxop_gby_fold_kind kFirst[] = {VXLMQXOP_GBY_FOLD_SUM4, VXLMQXOP_GBY_FOLD_SUM8,
                                               VXLMQXOP_GBY_FOLD_COUNT};
  constexpr vxlmqxop_gby_fold_kind kSecond[] = {VXLMQXOP_GBY_FOLD_NONE, VXLMQXOP_GBY_FOLD_SUM4,
                                                VXLMQXOP_GBY_FOLD_SUM8, VXLMQXOP_GBY_FOLD_COUNT};
  for (vxlmqxop_gby_fold_kind f0 : kFirst)
    for (vxlmqxop_gby_fold_kind f1 : kSecond) {
      const vxlmqxop_gby_fold_kind kinds[2] = {f0, f1};
      const ub4 na = f1 == VXLMQXOP_GBY_FOLD_NONE ? 1 : 2;
      const vxlmqxop_gby_hash_fold_fp fast =
          vxlmqxop_gby_hash_fold_get(dtype, hash_bytes, na, kinds);
      const vxlmqxop_gby_hash_fold_fp plain =
          vxlmqxop_gby_hash_fold_plain_get(dtype, hash_bytes, na, kinds);
      ASSERT_NE(fast, nullptr);
      ASSERT_NE(plain, nullptr);
      for (const auto &shape : shapes)
        for (bool ahead : {false, true})
          for (bool overflow : {false, true}) {
            // Plain names, not a structured binding: the lambdas below capture them.
            const ub4 n = shape.first, at = shape.second;
            SCOPED_TRACE(testing::Message()
                         << "folds " << +f0 << "," << +f1 << " rows " << n << " spilled row " << at
                         << " ahead " << ahead << " overflow " << overflow);
            std::vector<K> keys(n);
            for (ub4 r = 0; r < n; ++r)
              keys[r] = at == n   ? pool[next() % pool.size()]
                        : r == at ? *spiller
                                  : table_keys[r % groups];
            // Values of 8 bytes a row, of which a 4-byte sum reads the first half of the first n.
            std::vector<sb8> vals(n);
            for (ub4 r = 0; r < n; ++r)
              vals[r] = overflow ? static_cast<sb8>(next() | (1ull << 62))
                                 : static_cast<sb8>(next() % 1000);
            const ub1 *in[2] = {reinterpret_cast<const ub1 *>(vals.data()),
                                reinterpret_cast<const ub1 *>(vals.data())};
            struct Out {
              std::vector<ub8> s0, s1;
              std::vector<ub2> miss, spill;
              ub4 nmiss = 0, nspill = 0;
              bool over = false;
            };
            const auto run = [&](vxlmqxop_gby_hash_fold_fp pass) {
              Out o;
              o.s0.assign(kBuckets, 5);
              o.s1.assign(kBuckets, 7);
              o.miss.assign(n, 0xABCD);
              o.spill.assign(n, 0xABCD);
              ub1 *slots[2] = {reinterpret_cast<ub1 *>(o.s0.data()),
                               reinterpret_cast<ub1 *>(o.s1.data())};
              o.nmiss = pass(reinterpret_cast<const ub1 *>(keys.data()), n, &view, in, slots, ahead,
                             o.miss.data(), o.spill.data(), &o.nspill, &o.over);
              return o;
            };
            const Out a = run(fast), b = run(plain);
            if (at < n) {
              EXPECT_EQ(b.nspill, 1u);
            }
            EXPECT_EQ(std::tie(a.nmiss, a.nspill, a.miss, a.spill, a.over),
                      std::tie(b.nmiss, b.nspill, b.miss, b.spill, b.over));
            EXPECT_EQ(std::tie(a.s0, a.s1), std::tie(b.s0, b.s1));
          }
    }
}

TEST(KeyHashPaths, TheBucketAndKeyPassAskingAheadAgreesWithThePlainPass) {
  CheckAheadPass<ub4>(VXLMPR_DTYPE_UB4, 8, 1);
  CheckAheadPass<sb4>(VXLMPR_DTYPE_SB4, 8, 2);
  CheckAheadPass<ub8>(VXLMPR_DTYPE_UB8, 8, 3);
  CheckAheadPass<sb8>(VXLMPR_DTYPE_SB8, 8, 4);
  CheckAheadPass<ub8>(VXLMPR_DTYPE_UB8, 4, 5);
  CheckAheadPass<sb8>(VXLMPR_DTYPE_SB8, 4, 6);
}

// ---- Partner buckets ----

// The hash path's state over a test table's arrays (all hash bits, no partner buckets, no group
// yet, empty lists).
vxlmqxop_gby_find_state_t TableState(ub4 shift, ub4 nbuckets, bool pow2, ub4 rows, ub4 hash_bytes,
                                     ub4 key_bytes, bool keyed, bool ahead, ub1 *occ, ub8 *ht_hash,
                                     ub4 *bucket_row, ub2 *ins, ub2 *rec, ub2 *spl) {
  vxlmqxop_gby_find_state_t t{};
  t.mask = ~0ull;
  t.shift = shift;
  t.nbuckets = nbuckets;
  t.pow2 = pow2;
  t.rows = rows;
  t.hash_bytes = hash_bytes;
  t.key_bytes = key_bytes;
  t.keyed = keyed;
  t.occ = occ;
  t.ht_hash = ht_hash;
  t.bucket_row = bucket_row;
  t.ins = ins;
  t.rec = rec;
  t.spl = spl;
  t.ask_ahead = ahead;
  return t;
}

// A table of 16 buckets over many more keys, placed tile after tile as the operator places them
// (the bucket-and-key pass first once the table holds groups, the hash path for the rows it
// leaves), with partner buckets or without. Whatever the order, each key has one outcome for all
// its rows: one group, which no other key shares, at its own bucket or (with partners, its own
// held by another key) at the partner; or spilled, when its own bucket (and with partners the
// partner too) holds another key's group. Both bucket-and-key bodies agree with the hash path.
template <class K>
void CheckPartners(ub4 hash_bytes, bool partner, bool ask_ahead, vxlmqxop_gby_hash_fold_fp pass,
                   ub8 seed) {
  constexpr ub4 kBuckets = 16, kKeys = 48, kTiles = 4, kShift = 5;
  const bool wy = hash_bytes == 8;
  vxltest::SplitMix64 rng(seed);
  std::vector<K> distinct;
  std::set<K> seen;
  while (distinct.size() < kKeys) {
    const K k = static_cast<K>(rng.Next());
    if (seen.insert(k).second) distinct.push_back(k);
  }
  const auto hash = [&](K k) {
    return RefFixed(wy, 0, reinterpret_cast<const ub1 *>(&k), sizeof(K));
  };
  const auto home = [&](K k) { return static_cast<ub4>((hash(k) >> kShift) & (kBuckets - 1)); };
  std::vector<ub1> occ(16, 0);
  std::vector<ub8> ht_hash(64, 0);
  std::vector<ub4> bucket_row(kBuckets, kGbyFreeBucket);
  std::vector<K> table_keys(64, K{0});
  std::vector<sb8> sums(64, 0);
  std::vector<ub8> counts(64, 0);
  std::map<K, ub4> group_of;  // the keys placed, by the hash path or the pass
  std::set<K> spilled;
  std::map<K, ub8> pass_counts;  // rows the pass folded, per key
  for (ub4 tile = 0; tile < kTiles; ++tile) {
    // Keys of the first tiles come back in later ones (a third of each tile's keys are new).
    std::vector<K> keys;
    for (ub4 i = 0; i < 3 * kKeys / kTiles; ++i)
      keys.push_back(distinct[(tile * kKeys / kTiles + i) % kKeys]);
    const ub4 nk = static_cast<ub4>(keys.size());
    for (ub4 i = 0; i < nk; ++i) keys.push_back(keys[(i * 5 + 1) % nk]);  // each key again
    const ub4 n = static_cast<ub4>(keys.size());
    std::vector<sb8> vals(n, 1);
    std::vector<ub2> miss(n), pass_spill(n);
    std::vector<ub4> pos(n, 0);
    ub4 nmiss = n, npass_spill = 0;
    const ub2 *left = nullptr;
    std::vector<ub2> all(n);
    if (tile > 0) {
      const vxlmqxop_gby_hash_view_t view{bucket_row.data(),
                                          reinterpret_cast<const ub1 *>(table_keys.data()),
                                          kBuckets - 1, kShift, partner};
      const ub1 *in[2] = {reinterpret_cast<const ub1 *>(vals.data()), nullptr};
      ub1 *slots[2] = {reinterpret_cast<ub1 *>(sums.data()),
                       reinterpret_cast<ub1 *>(counts.data())};
      bool over = false;
      nmiss = pass(reinterpret_cast<const ub1 *>(keys.data()), n, &view, in, slots, ask_ahead,
                   miss.data(), pass_spill.data(), &npass_spill, &over);
      ASSERT_NE(nmiss, kGbyNotPlaced);
      left = miss.data();
      // A row the pass placed is of a key placed before; one it spilled, of a key that spills.
      std::set<ub2> left_rows(miss.begin(), miss.begin() + nmiss);
      std::set<ub2> spilled_rows(pass_spill.begin(), pass_spill.begin() + npass_spill);
      for (ub4 r = 0; r < n; ++r) {
        if (left_rows.count(r)) continue;
        if (spilled_rows.count(r)) {
          EXPECT_FALSE(group_of.count(keys[r])) << "row " << r << ": a placed key spilled";
          spilled.insert(keys[r]);
        } else {
          ASSERT_TRUE(group_of.count(keys[r])) << "row " << r << ": placed in no group of its key";
          pass_counts[keys[r]]++;
        }
      }
    }
    std::vector<ub2> ins(n), rec(n), spl(n);
    vxlmqxop_gby_find_state_t t =
        TableState(kShift, kBuckets, true, 64, hash_bytes, sizeof(K), false, ask_ahead, occ.data(),
                   ht_hash.data(), bucket_row.data(), ins.data(), rec.data(), spl.data());
    t.partner = partner;
    t.filled = static_cast<ub4>(group_of.size());
    vxlmqxop_gby_findpos(reinterpret_cast<const ub1 *>(keys.data()), nmiss, left, pos.data(), &t);
    for (ub4 i = 0; i < t.ninsert; ++i) {
      const ub2 r = ins[i];
      ASSERT_FALSE(group_of.count(keys[r])) << "a second group of one key";
      EXPECT_FALSE(spilled.count(keys[r])) << "row " << r << ": a spilled key opened a group";
      table_keys[pos[r]] = keys[r];  // the operator's insertion of the new group's key
      group_of[keys[r]] = pos[r];
    }
    for (ub4 i = 0; i < t.nrecheck; ++i) {
      const ub2 r = rec[i];
      ASSERT_EQ(table_keys[pos[r]], keys[r]) << "row " << r << " in another key's group";
    }
    for (ub4 i = 0; i < t.nspill; ++i) {
      EXPECT_FALSE(group_of.count(keys[spl[i]])) << "row " << spl[i] << ": a placed key spilled";
      spilled.insert(keys[spl[i]]);
    }
  }
  // Each key: its group at its own bucket or at the partner, or spilled for want of both.
  for (K k : distinct) {
    const ub4 b = home(k), g = bucket_row[b];
    const bool own_taken = g != kGbyFreeBucket && table_keys[g] != k;
    if (spilled.count(k)) {
      EXPECT_TRUE(own_taken) << "a key spilled from a bucket of its own";
      if (partner) {
        const ub4 pg = bucket_row[vxlmqxop_gby_partner(b)];
        EXPECT_TRUE(pg != kGbyFreeBucket && table_keys[pg] != k) << "spilled with a free partner";
      }
      continue;
    }
    if (!group_of.count(k)) continue;  // in no tile after all
    const ub4 at = own_taken ? vxlmqxop_gby_partner(b) : b;
    EXPECT_TRUE(partner || !own_taken) << "placed in another key's bucket";
    EXPECT_EQ(bucket_row[at], group_of[k]);
  }
  // The pass folded each of its rows into its key's group and no other.
  for (const auto &[k, g] : group_of) EXPECT_EQ(counts[g], pass_counts[k]) << "group " << g;
}

TEST(KeyHashPaths, PartnerBucketsGiveEveryKeyOnePlace) {
  const vxlmqxop_gby_fold_kind kinds[2] = {VXLMQXOP_GBY_FOLD_SUM8, VXLMQXOP_GBY_FOLD_COUNT};
  const struct {
    const char *name;
    vxlmpr_dtype d;
    ub4 hash_bytes;
  } cases[] = {{"UB4 wyhash64", VXLMPR_DTYPE_UB4, 8}, {"SB4 wyhash64", VXLMPR_DTYPE_SB4, 8},
               {"UB8 wyhash64", VXLMPR_DTYPE_UB8, 8}, {"SB8 wyhash64", VXLMPR_DTYPE_SB8, 8},
               {"UB8 CRC-32C", VXLMPR_DTYPE_UB8, 4},  {"SB8 CRC-32C", VXLMPR_DTYPE_SB8, 4}};
  ub8 seed = 1;
  for (const auto &c : cases)
    for (bool partner : {false, true})
      for (bool ask_ahead : {false, true})
        for (bool plain : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.name << " partner " << partner << " ahead "
                                          << ask_ahead << (plain ? " plain pass" : " pass"));
          const vxlmqxop_gby_hash_fold_fp pass =
              plain ? vxlmqxop_gby_hash_fold_plain_get(c.d, c.hash_bytes, 2, kinds)
                    : vxlmqxop_gby_hash_fold_get(c.d, c.hash_bytes, 2, kinds);
          ASSERT_NE(pass, nullptr);
          if (vxlmpr_dtype_get_width_bits(c.d) == 32) {
            if (c.d == VXLMPR_DTYPE_UB4)
              CheckPartners<ub4>(c.hash_bytes, partner, ask_ahead, pass, seed++);
            else
              CheckPartners<sb4>(c.hash_bytes, partner, ask_ahead, pass, seed++);
          } else if (c.d == VXLMPR_DTYPE_UB8) {
            CheckPartners<ub8>(c.hash_bytes, partner, ask_ahead, pass, seed++);
          } else {
            CheckPartners<sb8>(c.hash_bytes, partner, ask_ahead, pass, seed++);
          }
        }
}

// ---- Who hashes a key: the group-by's placement ----

// Every key kind the reader folds: the fixed-width kinds above, floats, fixed-width bytes and
// strings.
struct PlacedKind {
  std::string name;
  vxlotp_etype type;
  ub4 bytes;  // of a row; 0 for strings
  const FixedKind *fixed;
};

void SetPlacedHeader(Stack &s, const PlacedKind &k, bool nulls) {
  const vxlotp_eh hdr{k.type, static_cast<boolean>(nulls ? TRUE : FALSE)};
  if (k.fixed != nullptr) {
    SetHeader(s, *k.fixed, nulls);
  } else if (k.type == VXLOTP_ETYPE_FLOATING) {
    vxlotp_eh_fnum h{};
    h.hdr_vxlotp_eh_fnum = hdr;
    h.width_vxlotp_eh_fnum = static_cast<vxlotp_fnumw>(k.bytes);
    s.Set(h, 8 * k.bytes);
  } else if (k.type == VXLOTP_ETYPE_FIX) {
    vxlotp_eh_fix h{};
    h.hdr_vxlotp_eh_fix = hdr;
    h.width_vxlotp_eh_fix = static_cast<ub2>(k.bytes);
    s.Set(h, 8 * k.bytes);
  } else {
    vxlotp_eh_var h{};
    h.hdr_vxlotp_eh_var = hdr;
    h.max_width_vxlotp_eh_var = 32;
    h.lawidth_vxlotp_eh_var = static_cast<vxlotp_la_width>(1);
    h.charset_id_vxlotp_eh_var = kBinary;
    h.nprows_vxlotp_eh_var = static_cast<ub4>(kStrings.size());
    s.Set(h, 0);
  }
}

// A tile of the kind: each of its values twice (the second half repeats the first), rows 3 and
// 9 NULL when the stack says NULLs (their values are not 0).
KeyCol PlacedKeys(const PlacedKind &k, vxlotp_ehs *e, bool nulls, ub4 *n) {
  const std::vector<ub4> null_rows = nulls ? std::vector<ub4>{3, 9} : std::vector<ub4>{};
  if (k.bytes == 0) {
    *n = static_cast<ub4>(kStrings.size());
    return VarCol(e, 1, null_rows);
  }
  const std::vector<std::vector<ub1>> values = Values(k.bytes);
  *n = static_cast<ub4>(2 * values.size());
  KeyCol key(static_cast<size_t>(*n) * k.bytes, e);
  for (ub4 r = 0; r < *n; ++r)
    memcpy(key.buf.data() + static_cast<size_t>(r) * k.bytes, values[r % values.size()].data(),
           k.bytes);
  for (ub4 r : null_rows) key.SetNull(r);
  return key;
}

// Row r's key folded as the group-by's passes fold it: the unsigned key of `bytes`.
template <class H>
H OwnHash(const ub1 *keys, ub4 bytes, ub4 r) {
  const ub1 *p = keys + size_t{r} * bytes;
  switch (bytes) {
    case 1:
      return vxlmpr_hash_fold_key(H{0}, p[0]);
    case 2:
      return vxlmpr_hash_fold_key(H{0}, vxlmpr_mem::Load<ub2>(p));
    case 4:
      return vxlmpr_hash_fold_key(H{0}, vxlmpr_mem::Load<ub4>(p));
    default:
      return vxlmpr_hash_fold_key(H{0}, vxlmpr_mem::Load<ub8>(p));
  }
}

// What the hash path makes of a tile: each row's table row, its lists and the groups' hashes.
struct Placed {
  std::vector<ub4> pos;
  std::vector<ub2> ins, rec, spl;
  std::vector<ub8> ht_hash;
  bool operator==(const Placed &o) const = default;
};

// The hash path over n rows, from their hash column (key_bytes 0) or from their keys, in a
// table of fewer buckets than values, so that some rows spill.
Placed FindPos(const ub1 *values, ub4 n, ub4 hash_bytes, ub4 key_bytes, bool keyed, bool pow2,
               bool ahead, ub4 rows = 8) {
  constexpr ub4 kBuckets = 8;
  std::vector<ub1> occ(16, 0);
  std::vector<ub8> ht_hash(kBuckets, 0);
  std::vector<ub4> bucket_row(kBuckets, kGbyFreeBucket);
  std::vector<ub2> ins(n), rec(n), spl(n);
  vxlmqxop_gby_find_state_t t =
      TableState(3, pow2 ? kBuckets : kBuckets - 1, pow2, rows, hash_bytes, key_bytes, keyed, ahead,
                 occ.data(), ht_hash.data(), bucket_row.data(), ins.data(), rec.data(), spl.data());
  Placed p;
  p.pos.assign(n, 0);
  vxlmqxop_gby_findpos(values, n, nullptr, p.pos.data(), &t);
  p.ins.assign(ins.begin(), ins.begin() + t.ninsert);
  p.rec.assign(rec.begin(), rec.begin() + t.nrecheck);
  p.spl.assign(spl.begin(), spl.begin() + t.nspill);
  p.ht_hash.assign(ht_hash.begin(), ht_hash.begin() + t.filled);
  return p;
}

// The hash functions with the widths a group-by is set up with, and widths it never meets,
// which the placement must not take for its own.
struct PlacedFn {
  HashFn f;
  ub4 hash_bytes;
};
const PlacedFn kPlacedFns[] = {{kHashFns[0], 4},
                               {kHashFns[1], 8},
                               {kHashFns[2], 8},
                               {{"NOHASH", VXLOQC_HASH_FN_TYPE_NOHASH, false}, 4},
                               {{"CRC32 at 8", VXLOQC_HASH_FN_TYPE_CRC32, false}, 8},
                               {{"WYHASH64 at 4", VXLOQC_HASH_FN_TYPE_WYHASH64, true}, 4}};

// What the table holds: no stack yet, the key's own stack without and with NULLs, another
// key kind's.
enum class Held { kNone, kSame, kSameWithNulls, kOther };

// The placement of one key kind, NULL flag, table stack, hash function and key count, against
// the reader: whatever the group-by hashes itself it hashes as the reader does, places as the
// reader's hashes would, and a key the reader folds plainly is not left to the slow path.
void CheckPlacement(const PlacedKind &k, bool nulls, Held held_kind, const PlacedFn &pf,
                    ub4 nkeys) {
  const HashFn &f = pf.f;
  const ub4 hb = pf.hash_bytes;
  Stack key_stack, held_stack;
  SetPlacedHeader(key_stack, k, nulls);
  const vxlotp_ehs *held = nullptr;
  if (held_kind == Held::kSame || held_kind == Held::kSameWithNulls) {
    SetPlacedHeader(held_stack, k, held_kind == Held::kSameWithNulls);
    held = held_stack.get();
  } else if (held_kind == Held::kOther) {
    SetHeader(held_stack, FixedKinds()[3], false);  // UB2
    held = held_stack.get();
  }
  ub4 n = 0;
  KeyCol keys = PlacedKeys(k, key_stack.get(), nulls, &n);
  const vxlmqxop_gby_key_placement_t p =
      vxlmqxop_gby_key_placement_of(nkeys, key_stack.get(), held, f.fn, hb);

  // The reader's plain fold, as it states it, is the unsigned kernel's.
  const ub4 plain = vxlmqxra2_hash_key_int_bytes(key_stack.get());
  const auto [start, reader, rc] = ReaderFold(f, keys, key_stack.get(), n, false, true);
  if (plain != 0 && f.fn != VXLOQC_HASH_FN_TYPE_NOHASH) {
    ASSERT_EQ(rc, RT_OK);
    for (ub4 r = 0; r < n; ++r)
      ASSERT_EQ(reader[r], f.wy ? OwnHash<ub8>(keys.buf.data(), plain, r)
                                : OwnHash<ub4>(keys.buf.data(), plain, r))
          << "row " << r << ": the reader folds this key another way";
  }

  const bool could = nkeys == 1 && plain != 0 &&
                     ((f.fn == VXLOQC_HASH_FN_TYPE_CRC32 && hb == 4) ||
                      (f.fn == VXLOQC_HASH_FN_TYPE_WYHASH64 && hb == 8));
  EXPECT_EQ(p.key_bytes != 0, could) << "bytes " << +p.key_bytes << ", the reader's " << plain;
  if (p.key_bytes == 0) {
    EXPECT_FALSE(p.keyed);
    EXPECT_FALSE(p.hash_fold);
    return;
  }
  ASSERT_EQ(p.key_bytes, plain) << "the group-by hashes the key at another width than the reader";

  // The hash path from the keys places every row as it does from the reader's hashes.
  std::vector<ub1> hcol(static_cast<size_t>(n) * hb);
  for (ub4 r = 0; r < n; ++r) memcpy(hcol.data() + size_t{r} * hb, &reader[r], hb);
  for (bool pow2 : {true, false})
    for (bool ahead : {false, true})
      EXPECT_TRUE(FindPos(keys.buf.data(), n, hb, p.key_bytes, p.keyed, pow2, ahead) ==
                  FindPos(hcol.data(), n, hb, 0, p.keyed, pow2, ahead))
          << (pow2 ? "power-of-two" : "remainder") << " buckets" << (ahead ? ", lines ahead" : "");

  const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc_or_end(key_stack.get());
  const vxlmqxop_gby_fold_kind kinds[2] = {VXLMQXOP_GBY_FOLD_SUM8, VXLMQXOP_GBY_FOLD_COUNT};
  if (p.keyed) {
    // Equal hashes are equal keys, and no NULL group can take key 0's hash (a NULL hashes as 0).
    std::set<ub8> hashes(reader.begin(), reader.end());
    std::set<std::vector<ub1>> values;
    for (ub4 r = 0; r < n; ++r)
      values.emplace(keys.buf.begin() + r * p.key_bytes, keys.buf.begin() + (r + 1) * p.key_bytes);
    EXPECT_EQ(hashes.size(), values.size()) << "a keyed hash that is not one to one";
    EXPECT_FALSE(vxlotp_ehs_has_nulls(held)) << "a key 0 may meet a NULL group's hash";
    EXPECT_FALSE(p.hash_fold);
    EXPECT_NE(vxlmqxop_gby_place_fold_get(p.key_bytes, 2, kinds), nullptr);
    vxlmqxop_gby_key_map_t map{};
    EXPECT_TRUE(vxlmqxop_gby_key_map_start(&map, d));
    EXPECT_EQ(map.key_bytes_vxlmqxop_gby_key_map, p.key_bytes);
  }
  const bool clean_table =
      held != nullptr && !vxlotp_ehs_has_nulls(held) && vxlmpr_dtype_get_from_enc_or_end(held) == d;
  const bool built = vxlmqxop_gby_hash_fold_get(d, hb, 2, kinds) != nullptr;
  // The bucket-and-key pass: used wherever it is built for a key that is not keyed, on a table
  // without NULL groups of the key's own stack, and then it finds the reference hash's buckets.
  EXPECT_EQ(p.hash_fold, !p.keyed && clean_table && built);
  if (!p.hash_fold) return;
  if (p.key_bytes == 4)
    CheckHashPass<ub4>(d, hb, false);
  else if (p.key_bytes == 8)
    CheckHashPass<ub8>(d, hb, false);
  else
    ADD_FAILURE() << "a bucket-and-key pass for a key of " << +p.key_bytes << " bytes";
}

TEST(KeyHashPaths, TheGroupByHashesAKeyItselfOnlyAsTheReaderHashesIt) {
  const std::vector<FixedKind> fixed = FixedKinds();
  std::vector<PlacedKind> kinds;
  for (const FixedKind &k : fixed) kinds.push_back({k.name, k.type, k.record, &k});
  for (ub4 w : {4u, 8u})
    kinds.push_back({"FLOAT" + std::to_string(w), VXLOTP_ETYPE_FLOATING, w, nullptr});
  for (ub4 w : {1u, 2u, 4u, 8u})
    kinds.push_back({"FIX" + std::to_string(w), VXLOTP_ETYPE_FIX, w, nullptr});
  kinds.push_back({"VAR", VXLOTP_ETYPE_VAR, 0, nullptr});
  for (const PlacedKind &k : kinds)
    for (bool nulls : {false, true})
      for (Held held : {Held::kNone, Held::kSame, Held::kSameWithNulls, Held::kOther})
        for (const PlacedFn &f : kPlacedFns)
          for (ub4 nkeys : {1u, 2u}) {
            SCOPED_TRACE(k.name + (nulls ? " with NULLs" : "") + ", table stack " +
                         std::to_string(static_cast<int>(held)) + ", " + f.f.name + ", keys " +
                         std::to_string(nkeys));
            CheckPlacement(k, nulls, held, f, nkeys);
          }
}

// The fast paths the operator is built for, spelled out: each key here must take its own.
TEST(KeyHashPaths, TheGroupByFastPathsServeTheKeysTheyAreBuiltFor) {
  const std::vector<FixedKind> fixed = FixedKinds();
  const auto kind = [&](const char *name) {
    for (const FixedKind &k : fixed)
      if (k.name == name) return &k;
    return &fixed[0];
  };
  const struct {
    const char *kind;
    vxloqc_hash_fn_type fn;
    ub4 hash_bytes;
    ub1 key_bytes;
    bool keyed, hash_fold;
  } cases[] = {
      {"SB4", VXLOQC_HASH_FN_TYPE_CRC32, 4, 4, true, false},      // the key map
      {"UB1", VXLOQC_HASH_FN_TYPE_CRC32, 4, 1, true, false},      // the key map
      {"SB8", VXLOQC_HASH_FN_TYPE_CRC32, 4, 8, false, true},      // bucket and key
      {"UB4", VXLOQC_HASH_FN_TYPE_WYHASH64, 8, 4, false, true},   // bucket and key
      {"SB8", VXLOQC_HASH_FN_TYPE_WYHASH64, 8, 8, false, true},   // bucket and key
      {"SB2", VXLOQC_HASH_FN_TYPE_WYHASH64, 8, 2, false, false},  // the hash path from keys
      {"SB8", VXLOQC_HASH_FN_TYPE_MOD, 8, 0, false, false},       // the reader's hashes
      {"DSB8", VXLOQC_HASH_FN_TYPE_CRC32, 4, 0, false, false},    // the reader's hashes
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " hash function " + std::to_string(c.fn));
    Stack s;
    SetHeader(s, *kind(c.kind), false);
    const vxlmqxop_gby_key_placement_t p =
        vxlmqxop_gby_key_placement_of(1, s.get(), s.get(), c.fn, c.hash_bytes);
    EXPECT_EQ(p.key_bytes, c.key_bytes);
    EXPECT_EQ(p.keyed, c.keyed);
    EXPECT_EQ(p.hash_fold, c.hash_fold);
  }
}

// A table of fewer rows than buckets: once its rows are taken, a key that finds its bucket free
// spills, and so does every later row of it; no group opens past the rows, and the keys that
// hold a row keep all their rows.
TEST(KeyHashPaths, FindPosFillsNoMoreGroupsThanTheTableHasRows) {
  constexpr ub4 kRows = 3, kN = 200;
  std::vector<ub8> keys(kN);
  for (ub4 r = 0; r < kN; ++r) keys[r] = (r * 7u) % 23u;
  const auto *bytes = reinterpret_cast<const ub1 *>(keys.data());
  for (bool pow2 : {true, false})
    for (bool ahead : {false, true}) {
      SCOPED_TRACE(std::string(pow2 ? "power-of-two" : "remainder") + (ahead ? ", ahead" : ""));
      const Placed p = FindPos(bytes, kN, 8, 8, false, pow2, ahead, kRows);
      ASSERT_LE(p.ht_hash.size(), kRows);
      EXPECT_EQ(p.ht_hash.size(), kRows) << "23 keys in 8 buckets leave no row free";
      EXPECT_EQ(p.ins.size() + p.rec.size() + p.spl.size(), kN);
      EXPECT_TRUE(std::is_sorted(p.spl.begin(), p.spl.end()));
      std::map<ub8, bool> spilled;  // per key: whether its rows spill
      for (ub2 r : p.spl) spilled[keys[r]] = true;
      for (const auto *list : {&p.ins, &p.rec})
        for (ub2 r : *list) {
          EXPECT_FALSE(spilled.count(keys[r])) << "key " << keys[r] << " both placed and spilled";
          EXPECT_LT(p.pos[r], kRows);
        }
      // The first kRows keys to open groups keep every row; the rows of the other keys spill.
      std::set<ub8> placed;
      for (ub2 r : p.ins) placed.insert(keys[r]);
      EXPECT_EQ(placed.size(), kRows);
      EXPECT_EQ(placed.size() + spilled.size(), 23u);
    }
}

}  // namespace

}  // namespace qexec_key_hash_paths_test

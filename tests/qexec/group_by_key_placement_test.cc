// Who hashes a group-by key, walked over every key kind the reader folds: each integer width and
// sign, decimals, dictionary layouts, floats, fixed-width bytes and strings, with and without
// NULLs, under every hash function, against every stack the table may hold. Wherever the
// placement lets the group-by hash a key itself, the hashes it makes and the rows it places
// must be the reader's, and a key the reader folds plainly must not be left to the slow path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "kernel_framework/hash_kernels.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/ops/group_by_placing.h"
#include "types/dictionary_layouts.h"

namespace qexec_group_by_key_placement_test {

namespace {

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

// A key kind: its header type, the bytes of one row, and what picks its header's fields.
struct Kind {
  std::string name;
  vxlotp_etype type;
  ub4 bytes;  // 0 for strings
  vxlotp_inum_sign sign = VXLOTP_INUM_SIGN_INVALID;
  vxlotpdt_dictwt wt = VXLOTPDT_DICTWT_INVAL;
  bool integer() const { return type == VXLOTP_ETYPE_INTEGER; }
};

std::vector<Kind> Kinds() {
  std::vector<Kind> out;
  for (ub4 w : {1u, 2u, 4u, 8u})
    for (vxlotp_inum_sign s : {VXLOTP_INUM_SIGNED, VXLOTP_INUM_UNSIGNED})
      out.push_back({std::string(s == VXLOTP_INUM_SIGNED ? "SB" : "UB") + std::to_string(w),
                     VXLOTP_ETYPE_INTEGER, w, s});
  for (ub4 w : {1u, 2u, 4u, 8u, 16u, 32u})
    out.push_back({"DSB" + std::to_string(w), VXLOTP_ETYPE_DSB, w});
  for (ub4 wt = VXLOTPDT_DICTWT_1_0; wt < VXLOTPDT_DICTWT_MAX; ++wt)
    out.push_back({"DICT" + std::to_string(wt), VXLOTP_ETYPE_DICT,
                   static_cast<ub4>(vxlotpdt_dictwt_bytes[wt]), VXLOTP_INUM_SIGN_INVALID,
                   static_cast<vxlotpdt_dictwt>(wt)});
  for (ub4 w : {4u, 8u}) out.push_back({"FLOAT" + std::to_string(w), VXLOTP_ETYPE_FLOATING, w});
  for (ub4 w : {1u, 2u, 4u, 8u}) out.push_back({"FIX" + std::to_string(w), VXLOTP_ETYPE_FIX, w});
  out.push_back({"VAR", VXLOTP_ETYPE_VAR, 0});
  return out;
}

void SetHeader(Stack &s, const Kind &k, bool nulls) {
  const vxlotp_eh hdr{k.type, static_cast<boolean>(nulls ? TRUE : FALSE)};
  switch (k.type) {
    case VXLOTP_ETYPE_INTEGER: {
      vxlotp_eh_inum h{};
      h.hdr_vxlotp_eh_inum = hdr;
      h.width_vxlotp_eh_inum = static_cast<vxlotp_inumw>(k.bytes);
      h.sign_vxlotp_eh_inum = k.sign;
      s.Set(h, 8 * k.bytes);
      break;
    }
    case VXLOTP_ETYPE_DSB: {
      vxlotp_eh_dsb h{};
      h.hdr_vxlotp_eh_dsb = hdr;
      h.width_vxlotp_eh_dsb = static_cast<vxlotp_dsbw>(k.bytes);
      s.Set(h, 8 * k.bytes);
      break;
    }
    case VXLOTP_ETYPE_DICT: {
      vxlotp_eh_dict h{};
      h.hdr_vxlotp_eh_dict = hdr;
      h.is_global_vxlotp_eh_dict = TRUE;
      h.dictwt_vxlotp_eh_dict = k.wt;
      s.Set(h, 8 * k.bytes);
      break;
    }
    case VXLOTP_ETYPE_FLOATING: {
      vxlotp_eh_fnum h{};
      h.hdr_vxlotp_eh_fnum = hdr;
      h.width_vxlotp_eh_fnum = static_cast<vxlotp_fnumw>(k.bytes);
      s.Set(h, 8 * k.bytes);
      break;
    }
    case VXLOTP_ETYPE_FIX: {
      vxlotp_eh_fix h{};
      h.hdr_vxlotp_eh_fix = hdr;
      h.width_vxlotp_eh_fix = static_cast<ub2>(k.bytes);
      s.Set(h, 8 * k.bytes);
      break;
    }
    default: {
      vxlotp_eh_var h{};
      h.hdr_vxlotp_eh_var = hdr;
      h.max_width_vxlotp_eh_var = 16;
      h.lawidth_vxlotp_eh_var = static_cast<vxlotp_la_width>(1);
      h.charset_id_vxlotp_eh_var = 46;
      s.Set(h, 0);
      break;
    }
  }
}

// Rows of a key column: values of both signs, 0, the extremes, -0.0 and NaNs for floats, each
// value twice (not in runs), rows 3 and 9 NULL when the stack says NULLs.
constexpr ub4 kRows = 28;
constexpr ub4 kNullA = 3, kNullB = 9;

struct KeyCol {
  std::vector<ub1> buf, la;
  vxlmqx_col_t c{};
};

KeyCol MakeKeys(const Kind &k, vxlotp_ehs *e, bool nulls) {
  KeyCol col;
  const ub8 pattern[] = {0,
                         1,
                         ~0ull,
                         0x80,
                         0x7F,
                         0x8000000000000000ull,
                         0x7FFFFFFFFFFFFFFFull,
                         0x5A5A5A5A5A5A5A5Aull,
                         0x0102030405060708ull,
                         0x8000000080008080ull,
                         0xFFFFFFFF00000001ull,
                         0x12345,
                         0xC0000000C0000000ull,
                         0x7FF8000000000001ull};
  constexpr ub4 kValues = sizeof(pattern) / sizeof(pattern[0]);
  static_assert(2 * kValues == kRows);
  if (k.bytes == 0) {
    col.la.resize(kRows);
    for (ub4 r = 0; r < kRows; ++r) {
      const bool is_null = nulls && (r == kNullA || r == kNullB);
      const ub1 len = is_null ? 0xFF : static_cast<ub1>(r % kValues % 9);
      col.la[r] = len;
      for (ub4 b = 0; !is_null && b < len; ++b) col.buf.push_back(static_cast<ub1>('a' + b + r));
    }
    col.buf.resize(col.buf.size() + 16);
    col.c.la_vxlmqx_col = col.la.data();
    col.c.used_data_vxlmqx_col = static_cast<ub4>(col.buf.size() - 16);
  } else {
    col.buf.assign(static_cast<size_t>(kRows) * k.bytes + 16, 0);
    for (ub4 r = 0; r < kRows; ++r) {
      ub8 v = pattern[r % kValues];
      if (k.type == VXLOTP_ETYPE_FLOATING && r % kValues == 2) {
        // -0.0 where another row has +0.0, and a NaN of another payload.
        v = k.bytes == 8 ? 0x8000000000000000ull : 0x80000000ull;
      }
      for (ub4 b = 0; b < k.bytes; ++b)
        col.buf[static_cast<size_t>(r) * k.bytes + b] = static_cast<ub1>(v >> (8 * (b % 8)));
    }
  }
  col.c.data_vxlmqx_col = col.buf.data();
  col.c.len_data_vxlmqx_col = static_cast<ub4>(col.buf.size() - 16);
  col.c.nullbitvec_vxlmqx_col = col.buf.data() + col.buf.size();
  col.c.encstack_vxlmqx_col = e;
  if (nulls) {
    col.c.has_nulls_vxlmqx_col = TRUE;
    vxlmqxra2_bv_bitset(col.c.nullbitvec_vxlmqx_col, kNullA);
    vxlmqxra2_bv_bitset(col.c.nullbitvec_vxlmqx_col, kNullB);
  }
  return col;
}

// The reader's hashes of a key column (widened to 8 bytes); rc its status.
std::vector<ub8> ReaderHashes(vxloqc_hash_fn_type fn, const KeyCol &key, const vxlotp_ehs *e,
                              int *rc) {
  const ub4 hb = vxlmqxra2_hash_width_bits(fn) / 8;
  std::vector<ub1> hbuf(static_cast<size_t>(kRows) * 8, 0);
  vxlmqx_col_t hashcol{};
  hashcol.data_vxlmqx_col = hbuf.data();
  hashcol.len_data_vxlmqx_col = static_cast<ub4>(hbuf.size());
  std::vector<ub1> copy(key.buf.size());
  ub1 wstrbuf[256];
  *rc = vxlmqxra2_hash_fold_key(fn, &hashcol, &key.c, e, kRows, copy.data(), FALSE, wstrbuf,
                                sizeof wstrbuf);
  std::vector<ub8> out(kRows, 0);
  for (ub4 r = 0; r < kRows; ++r) memcpy(&out[r], hbuf.data() + size_t{r} * hb, hb);
  return out;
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

// The hash path over a tile, from the rows' hash column (key_bytes 0) or from their keys.
struct Placed {
  std::vector<ub4> pos;
  std::vector<ub2> ins, rec, spl;
  std::vector<ub8> ht_hash;
  bool operator==(const Placed &o) const {
    return pos == o.pos && ins == o.ins && rec == o.rec && spl == o.spl && ht_hash == o.ht_hash;
  }
};

Placed FindPos(const ub1 *values, ub4 hash_bytes, ub4 key_bytes, bool keyed, bool pow2,
               bool ahead) {
  constexpr ub4 kBuckets = 8;  // fewer than the values: some rows spill
  std::vector<ub1> occ(kBuckets / 8 + 8, 0);
  std::vector<ub8> ht_hash(kBuckets, 0);
  std::vector<ub4> bucket_row(kBuckets, kGbyFreeBucket);
  std::vector<ub2> ins(kRows), rec(kRows), spl(kRows);
  vxlmqxop_gby_find_state_t t{};
  t.mask = ~0ull;
  t.shift = 3;
  t.nbuckets = pow2 ? kBuckets : kBuckets - 1;
  t.pow2 = pow2;
  t.hash_bytes = hash_bytes;
  t.key_bytes = key_bytes;
  t.keyed = keyed;
  t.occ = occ.data();
  t.ht_hash = ht_hash.data();
  t.bucket_row = bucket_row.data();
  t.ins = ins.data();
  t.rec = rec.data();
  t.spl = spl.data();
  t.ask_ahead = ahead;
  Placed p;
  p.pos.assign(kRows, 0);
  vxlmqxop_gby_findpos(values, kRows, nullptr, p.pos.data(), &t);
  p.ins.assign(ins.begin(), ins.begin() + t.ninsert);
  p.rec.assign(rec.begin(), rec.begin() + t.nrecheck);
  p.spl.assign(spl.begin(), spl.begin() + t.nspill);
  p.ht_hash.assign(ht_hash.begin(), ht_hash.begin() + t.filled);
  return p;
}

// The bucket-and-key pass against the decisions its table gives by the reader's hashes: each
// value's group opened at its bucket by its first row, a row of another key's group spilled,
// a free bucket's row missed.
template <class K, class H>
void CheckHashPass(vxlmqxop_gby_hash_fold_fp pass, const ub1 *keys, const std::vector<ub8> &h) {
  constexpr ub4 kBuckets = 16;
  constexpr ub4 kShift = 2;
  std::vector<ub4> bucket_row(kBuckets, kGbyFreeBucket);
  std::vector<K> table_keys(kBuckets, K{0});
  ub4 groups = 0;
  // The first half of the rows opens the groups; the second half (the same values) is placed.
  for (ub4 r = 0; r < kRows / 2; ++r) {
    const ub4 b = static_cast<ub4>((static_cast<H>(h[r]) >> kShift) & (kBuckets - 1));
    if (bucket_row[b] != kGbyFreeBucket || r == 5) continue;  // value 5 left out: a miss
    bucket_row[b] = groups;
    table_keys[groups++] = vxlmpr_mem::Load<K>(keys + sizeof(K) * r);
  }
  const vxlmqxop_gby_hash_view_t view{
      bucket_row.data(), reinterpret_cast<const ub1 *>(table_keys.data()), kBuckets - 1, kShift};
  std::vector<sb8> vals(kRows);
  for (ub4 r = 0; r < kRows; ++r) vals[r] = 3 * static_cast<sb8>(r) + 1;
  std::vector<sb8> sums(kBuckets, 0);
  std::vector<ub8> counts(kBuckets, 0);
  const ub1 *in[2] = {reinterpret_cast<const ub1 *>(vals.data()),
                      reinterpret_cast<const ub1 *>(vals.data())};
  ub1 *slots[2] = {reinterpret_cast<ub1 *>(sums.data()), reinterpret_cast<ub1 *>(counts.data())};
  std::vector<ub2> miss(kRows), spill(kRows);
  ub4 nspill = 0;
  bool over = false;
  const ub4 nmiss =
      pass(keys, kRows, &view, in, slots, false, miss.data(), spill.data(), &nspill, &over);
  ASSERT_NE(nmiss, kGbyNotPlaced);
  std::vector<ub2> want_miss, want_spill;
  std::vector<sb8> want_sums(kBuckets, 0);
  std::vector<ub8> want_counts(kBuckets, 0);
  for (ub4 r = 0; r < kRows; ++r) {
    const ub4 g = bucket_row[(static_cast<H>(h[r]) >> kShift) & (kBuckets - 1)];
    if (g == kGbyFreeBucket) {
      want_miss.push_back(static_cast<ub2>(r));
    } else if (table_keys[g] != vxlmpr_mem::Load<K>(keys + sizeof(K) * r)) {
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
}

struct HashFn {
  const char *name;
  vxloqc_hash_fn_type fn;
  ub4 hash_bytes;  // what the group-by was set up with
};
// The reader's own widths, and widths a group-by never meets (the placement must refuse them).
const HashFn kHashFns[] = {{"CRC32", VXLOQC_HASH_FN_TYPE_CRC32, 4},
                           {"WYHASH64", VXLOQC_HASH_FN_TYPE_WYHASH64, 8},
                           {"MOD", VXLOQC_HASH_FN_TYPE_MOD, 8},
                           {"NOHASH", VXLOQC_HASH_FN_TYPE_NOHASH, 4},
                           {"CRC32 at 8", VXLOQC_HASH_FN_TYPE_CRC32, 8},
                           {"WYHASH64 at 4", VXLOQC_HASH_FN_TYPE_WYHASH64, 4}};

// What the table holds: no stack yet, the key's own stack without and with NULLs, another
// key kind's stack.
enum class Held { kNone, kSame, kSameWithNulls, kOther };

// The checks for one key kind, NULL flag, table stack and hash function.
void CheckKind(const Kind &k, bool nulls, Held held_kind, const HashFn &f, ub4 nkeys) {
  Stack key_stack, held_stack;
  SetHeader(key_stack, k, nulls);
  const vxlotp_ehs *held = nullptr;
  if (held_kind == Held::kSame || held_kind == Held::kSameWithNulls) {
    SetHeader(held_stack, k, held_kind == Held::kSameWithNulls);
    held = held_stack.get();
  } else if (held_kind == Held::kOther) {
    SetHeader(held_stack, {"UB2", VXLOTP_ETYPE_INTEGER, 2, VXLOTP_INUM_UNSIGNED}, false);
    held = held_stack.get();
  }
  const KeyCol keys = MakeKeys(k, key_stack.get(), nulls);
  const vxlmqxop_gby_key_placement_t p =
      vxlmqxop_gby_key_placement_of(nkeys, key_stack.get(), held, f.fn, f.hash_bytes);

  // The reader's plain fold, as the one function states it, is the unsigned kernel's.
  const ub4 plain = vxlmqxra2_hash_key_int_bytes(key_stack.get());
  const bool own_fn = f.hash_bytes * 8 == vxlmqxra2_hash_width_bits(f.fn) &&
                      f.fn != VXLOQC_HASH_FN_TYPE_NOHASH;
  int rc = -1;
  const std::vector<ub8> reader = ReaderHashes(f.fn, keys, key_stack.get(), &rc);
  if (plain != 0 && own_fn) {
    ASSERT_EQ(rc, RT_OK);
    for (ub4 r = 0; r < kRows; ++r) {
      const ub8 own = f.hash_bytes == 8 ? OwnHash<ub8>(keys.buf.data(), plain, r)
                                        : OwnHash<ub4>(keys.buf.data(), plain, r);
      ASSERT_EQ(reader[r], own) << "row " << r << ": the reader folds this key another way";
    }
  }

  // A key the group-by could hash as the reader does is hashed by it: a fast path is not lost.
  const bool could = nkeys == 1 && plain != 0 &&
                     ((f.fn == VXLOQC_HASH_FN_TYPE_CRC32 && f.hash_bytes == 4) ||
                      (f.fn == VXLOQC_HASH_FN_TYPE_WYHASH64 && f.hash_bytes == 8));
  EXPECT_EQ(p.key_bytes != 0, could);
  if (p.key_bytes == 0) {
    EXPECT_FALSE(p.keyed);
    EXPECT_FALSE(p.hash_fold);
    return;
  }
  ASSERT_EQ(p.key_bytes, plain) << "the group-by hashes the key at another width than the reader";
  ASSERT_EQ(rc, RT_OK);

  // The hash path from the keys places every row as it does from the reader's hashes.
  std::vector<ub1> hcol(static_cast<size_t>(kRows) * f.hash_bytes);
  for (ub4 r = 0; r < kRows; ++r)
    memcpy(hcol.data() + size_t{r} * f.hash_bytes, &reader[r], f.hash_bytes);
  for (bool pow2 : {true, false})
    for (bool ahead : {false, true}) {
      const Placed from_hashes = FindPos(hcol.data(), f.hash_bytes, 0, p.keyed, pow2, ahead);
      const Placed from_keys =
          FindPos(keys.buf.data(), f.hash_bytes, p.key_bytes, p.keyed, pow2, ahead);
      EXPECT_TRUE(from_keys == from_hashes)
          << (pow2 ? "power-of-two" : "remainder") << " buckets" << (ahead ? ", lines ahead" : "");
    }

  const vxlmpr_dtype d = vxlmpr_dtype_get_from_enc_or_end(key_stack.get());
  const vxlmqxop_gby_fold_kind kinds[2] = {VXLMQXOP_GBY_FOLD_SUM8, VXLMQXOP_GBY_FOLD_COUNT};
  if (p.keyed) {
    // Equal hashes are equal keys, and no NULL group can take key 0's hash (a NULL hashes as 0).
    std::set<ub8> hashes(reader.begin(), reader.end());
    std::set<std::vector<ub1>> values;
    for (ub4 r = 0; r < kRows; ++r)
      values.insert(std::vector<ub1>(keys.buf.begin() + r * p.key_bytes,
                                     keys.buf.begin() + (r + 1) * p.key_bytes));
    EXPECT_EQ(hashes.size(), values.size()) << "a keyed hash that is not one to one";
    EXPECT_FALSE(vxlotp_ehs_has_nulls(held)) << "a key 0 may meet a NULL group's hash";
    EXPECT_FALSE(p.hash_fold);
    EXPECT_NE(vxlmqxop_gby_place_fold_get(p.key_bytes, 2, kinds), nullptr);
    vxlmqxop_gby_key_map_t map{};
    EXPECT_TRUE(vxlmqxop_gby_key_map_start(&map, d));
    EXPECT_EQ(map.key_bytes_vxlmqxop_gby_key_map, p.key_bytes);
  }
  const vxlmqxop_gby_hash_fold_fp pass = vxlmqxop_gby_hash_fold_get(d, f.hash_bytes, 2, kinds);
  if (!p.hash_fold) {
    // Left out only for a keyed key, a pass that is not built, or a table that may hold NULL
    // groups or another key's stack.
    if (!p.keyed && held != nullptr && !vxlotp_ehs_has_nulls(held) &&
        vxlmpr_dtype_get_from_enc_or_end(held) == d) {
      EXPECT_EQ(pass, nullptr) << "a bucket-and-key pass the placement does not use";
    }
    return;
  }
  ASSERT_NE(pass, nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(vxlotp_ehs_has_nulls(held));
  if (p.key_bytes == 8 && f.hash_bytes == 8)
    CheckHashPass<ub8, ub8>(pass, keys.buf.data(), reader);
  else if (p.key_bytes == 8)
    CheckHashPass<ub8, ub4>(pass, keys.buf.data(), reader);
  else if (f.hash_bytes == 8)
    CheckHashPass<ub4, ub8>(pass, keys.buf.data(), reader);
  else
    ADD_FAILURE() << "a bucket-and-key pass for a key of " << +p.key_bytes << " bytes";
}

TEST(GroupByKeyPlacement, EveryKeyKindIsHashedByTheGroupByOnlyAsTheReaderHashesIt) {
  for (const Kind &k : Kinds())
    for (bool nulls : {false, true})
      for (Held held : {Held::kNone, Held::kSame, Held::kSameWithNulls, Held::kOther})
        for (const HashFn &f : kHashFns)
          for (ub4 nkeys : {1u, 2u}) {
            SCOPED_TRACE(k.name + (nulls ? " with NULLs" : "") + " held " +
                         std::to_string(static_cast<int>(held)) + " " + f.name + " keys " +
                         std::to_string(nkeys));
            CheckKind(k, nulls, held, f, nkeys);
          }
}

// The placements the operator's fast paths are built for, spelled out: a regression here is a
// fast path that went quiet.
TEST(GroupByKeyPlacement, TheFastPathsServeTheKeysTheyAreBuiltFor) {
  struct Case {
    const char *name;
    Kind kind;
    vxloqc_hash_fn_type fn;
    ub4 hash_bytes;
    ub1 key_bytes;
    bool keyed, hash_fold;
  };
  const Case cases[] = {
      {"SB4 CRC32: key map", {"", VXLOTP_ETYPE_INTEGER, 4, VXLOTP_INUM_SIGNED},
       VXLOQC_HASH_FN_TYPE_CRC32, 4, 4, true, false},
      {"UB1 CRC32: key map", {"", VXLOTP_ETYPE_INTEGER, 1, VXLOTP_INUM_UNSIGNED},
       VXLOQC_HASH_FN_TYPE_CRC32, 4, 1, true, false},
      {"SB8 CRC32: bucket and key", {"", VXLOTP_ETYPE_INTEGER, 8, VXLOTP_INUM_SIGNED},
       VXLOQC_HASH_FN_TYPE_CRC32, 4, 8, false, true},
      {"UB4 WYHASH64: bucket and key", {"", VXLOTP_ETYPE_INTEGER, 4, VXLOTP_INUM_UNSIGNED},
       VXLOQC_HASH_FN_TYPE_WYHASH64, 8, 4, false, true},
      {"SB8 WYHASH64: bucket and key", {"", VXLOTP_ETYPE_INTEGER, 8, VXLOTP_INUM_SIGNED},
       VXLOQC_HASH_FN_TYPE_WYHASH64, 8, 8, false, true},
      {"SB2 WYHASH64: hash path from keys", {"", VXLOTP_ETYPE_INTEGER, 2, VXLOTP_INUM_SIGNED},
       VXLOQC_HASH_FN_TYPE_WYHASH64, 8, 2, false, false},
      {"SB8 MOD: the reader's hashes", {"", VXLOTP_ETYPE_INTEGER, 8, VXLOTP_INUM_SIGNED},
       VXLOQC_HASH_FN_TYPE_MOD, 8, 0, false, false},
      {"DSB8 CRC32: the reader's hashes", {"", VXLOTP_ETYPE_DSB, 8}, VXLOQC_HASH_FN_TYPE_CRC32, 4,
       0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stack s;
    SetHeader(s, c.kind, false);
    const vxlmqxop_gby_key_placement_t p =
        vxlmqxop_gby_key_placement_of(1, s.get(), s.get(), c.fn, c.hash_bytes);
    EXPECT_EQ(p.key_bytes, c.key_bytes);
    EXPECT_EQ(p.keyed, c.keyed);
    EXPECT_EQ(p.hash_fold, c.hash_fold);
  }
}

}  // namespace

}  // namespace qexec_group_by_key_placement_test

// Hash joins driven through the join kernels alone, printed for hash_join_check.py, which
// joins the same rows in Python and compares. Per case: a build side of two key columns and an
// id column, part in the in-memory table (rows of the case's width) and the rest in the
// overflow table (8-byte hashes, 4-byte rows); a probe tile of the same columns. The probe runs
// as the operator does: first lookup, first-key compare, second-key compare, the joining rows
// counted into projrows, both sides' columns projected, next lookup until the list is empty;
// then the same over the overflow table with the 4-byte kernels.
//
// Output, one line each:
//   CASE <class> <row width> <opt of key 1> <opt of key 2>
//   B|P <id> <key 1> <key 2>                a build or probe row; N for a NULL key
//   J <probe id> <build id> <probe key 1> <build key 1> <probe key 2> <build key 2>
//                                           one joined pair, as the projections wrote it
// Key 1 is written by class: integers in decimal, FLOAT and DOUBLE as their bytes in hex,
// decimals as their words, dictionary records as code:subcode, padded strings as hex bytes
// (x for the empty string). Key 2 is an SB2. Hashes depend on key 1 only (16 buckets), so
// the compares decide every pair.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/splitmix.h"
#include "kernels/join/join_key_compare.h"
#include "kernels/join/join_projection.h"
#include "padded_stack.h"

namespace {

using vxltest::SplitMix64;

constexpr ub4 kLatin1CaseInsensitive = 8;
constexpr ub4 kBuildRows = 300, kProbeRows = 150;
constexpr ub4 kBuildSlot = 12, kProbeSlot = 20;  // padded keys: slot sizes of the two sides

struct Class {
  const char *name;
  vxlmpr_dtype type;
  ub4 width;  // element bytes; padded: 0 (the side's slot)
};
const Class kClasses[] = {
    {"SB4", VXLMPR_DTYPE_SB4, 4},           {"UB8", VXLMPR_DTYPE_UB8, 8},
    {"FLOAT", VXLMPR_DTYPE_FLOAT, 4},       {"DOUBLE", VXLMPR_DTYPE_DOUBLE, 8},
    {"DSB16", VXLMPR_DTYPE_DSB16, 16},      {"DSB32", VXLMPR_DTYPE_DSB32, 32},
    {"DICT_2_1", VXLMPR_DTYPE_DICT_2_1, 3}, {"PVCHAR2", VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 0},
};

ub8 Mix(ub8 k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  return k ^ (k >> 33);
}

std::string Hex(const ub1 *p, size_t n) {
  if (n == 0) return "x";
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// One key 1 value: its stored bytes, its printed form and its hash (equal keys, equal hashes).
struct Key {
  std::vector<ub1> bytes;
  std::string text;
  ub8 hash;
};

Key MakeKey(const Class &c, SplitMix64 &rng, ub4 slot) {
  Key k;
  const ub4 pick = static_cast<ub4>(rng.Below(12));
  switch (c.type) {
    case VXLMPR_DTYPE_SB4: {
      const sb4 pool[] = {-5, 0, 7, 100000, INT32_MIN, INT32_MAX, 3, 42, -1, 9, 11, 12};
      k.bytes.resize(4);
      memcpy(k.bytes.data(), &pool[pick], 4);
      k.text = std::to_string(pool[pick]);
      k.hash = Mix(static_cast<ub4>(pool[pick]));
      break;
    }
    case VXLMPR_DTYPE_UB8: {
      const ub8 pool[] = {0, 1, ub8{1} << 63, ~ub8{0}, 5, 6, 7, 8, 1000, 1001, 1002, 1003};
      k.bytes.resize(8);
      memcpy(k.bytes.data(), &pool[pick], 8);
      k.text = std::to_string(pool[pick]);
      k.hash = Mix(pool[pick]);
      break;
    }
    case VXLMPR_DTYPE_FLOAT:
    case VXLMPR_DTYPE_DOUBLE: {
      const double pool[] = {0.0,       -0.0, NAN,  1.5,  -1.5, INFINITY,
                             -INFINITY, 3.25, 1e10, -0.0, 0.0,  2.0};
      const double d = pool[pick];
      k.bytes.resize(c.width);
      if (c.width == 4) {
        const float f = static_cast<float>(d);
        memcpy(k.bytes.data(), &f, 4);
      } else {
        memcpy(k.bytes.data(), &d, 8);
      }
      k.text = Hex(k.bytes.data(), c.width);
      // By the double's bits, with -0.0 and +0.0 alike; a NaN agrees with nothing, so its
      // hash is free.
      ub8 bits = 0;
      if (d != 0) memcpy(&bits, &d, 8);
      k.hash = Mix(bits);
      break;
    }
    case VXLMPR_DTYPE_DSB16:
    case VXLMPR_DTYPE_DSB32: {
      // Whole numbers of either sign in base 10^9, every word carrying the sign.
      const sb8 pool[] = {
          5, -5, 1000000000, 999999999, -1000000005, 0, 123456789012345678, -123456789012345678,
          7, 1,  -1,         2000000000};
      const ub4 words = c.width / 4;
      k.bytes.assign(c.width, 0);
      const sb8 v = pool[pick];
      ub8 mag = static_cast<ub8>(v < 0 ? -v : v);
      for (ub4 w = 0; w < words; ++w) {
        const sb4 word = static_cast<sb4>(mag % 1000000000) * (v < 0 ? -1 : 1);
        mag /= 1000000000;
        memcpy(k.bytes.data() + 4 * w, &word, 4);
        k.text += (w ? "," : "") + std::to_string(word);
      }
      k.hash = Mix(static_cast<ub8>(v));
      break;
    }
    case VXLMPR_DTYPE_DICT_2_1: {
      const ub2 code = static_cast<ub2>(pick == 11 ? 0xFFFF : pick);
      const ub1 sub = static_cast<ub1>(rng.Next());
      k.bytes.resize(3);
      memcpy(k.bytes.data(), &code, 2);
      k.bytes[2] = sub;
      k.text = std::to_string(code) + ":" + std::to_string(sub);
      k.hash = Mix(code);
      break;
    }
    default: {  // padded, 2-byte length
      const char *pool[] = {"abc", "ABC", "abc  ", "ab", "",   "  ",
                            "Zz",  "zZ ", "x",     "X",  "yy", "q"};
      const std::string s = pool[pick];
      std::string norm = s;
      for (char &ch : norm) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
      while (!norm.empty() && norm.back() == ' ') norm.pop_back();
      k.bytes.assign(slot, 0xEE);
      const ub2 len = static_cast<ub2>(s.size());
      memcpy(k.bytes.data(), &len, 2);
      memcpy(k.bytes.data() + 2, s.data(), s.size());
      k.text = Hex(reinterpret_cast<const ub1 *>(s.data()), s.size());
      ub8 h = 0;
      for (char ch : norm) h = h * 131 + static_cast<ub1>(ch);
      k.hash = Mix(h + 1);
      break;
    }
  }
  return k;
}

// A column of n elements of `width` bytes with a NULL vector at a start index, at an odd
// address.
struct Column {
  ub4 width;
  std::vector<ub1> data, nulls;
  vxlmqx_col_t col{};
  Column(ub4 n, ub4 w, ub4 start, vxlotp_ehs *ehs)
      : width(w), data(size_t{n} * w + 1, 0), nulls((n + start) / 8 + 2, 0) {
    col.data_vxlmqx_col = data.data() + 1;
    col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
    col.nullbitvec_startidx_vxlmqx_col = start;
    col.has_nulls_vxlmqx_col = true;
    col.encstack_vxlmqx_col = ehs;
  }
  ub1 *At(ub4 r) { return data.data() + 1 + size_t{r} * width; }
  void SetNull(ub4 r) {
    vxlmqxra2_bv_bitset(col.nullbitvec_vxlmqx_col, col.nullbitvec_startidx_vxlmqx_col + r);
  }
  bool Null(ub4 r) const {
    return vxlmqxra2_bv_bittest(col.nullbitvec_vxlmqx_col, col.nullbitvec_startidx_vxlmqx_col + r);
  }
};

// One side's rows as columns 0 (id, UB4), 1 (key 1), 2 (key 2, SB2).
struct Side {
  Column id, key1, key2;
  std::vector<ub8> hashes;
  std::vector<vxlmqx_col_t *> cols;
  Side(ub4 n, ub4 w1, vxlotp_ehs *ehs, SplitMix64 &rng)
      : id(n, 4, static_cast<ub4>(rng.Below(16)), nullptr),
        key1(n, w1, static_cast<ub4>(rng.Below(16)), ehs),
        key2(n, 2, static_cast<ub4>(rng.Below(16)), nullptr),
        hashes(n) {
    cols = {&id.col, &key1.col, &key2.col};
  }
};

const char *OptName(vxloqc_opt_type o) {
  return o == VXLOQC_OPT_TYPE_EQ ? "EQ" : "NSEQ";
}

struct Registry {
  vxlmpr_ctx_t reg{};
  Registry() {
    vxlmpr_ibc_build_fp_init(&reg);
    vxlmpr_ibc_probe_htlookup1_fp_init(&reg);
    vxlmpr_ibc_probe_htlookupnext_fp_init(&reg);
    vxlmpr_ibc_probe_keycmp_fp_init(&reg);
    vxlmpr_ibc_probe_compkeycmp_fp_init(&reg);
    vxlmpr_ibc_probe_projprobecol_fp_init(&reg);
    vxlmpr_ibc_probe_projbuildcol_fp_init(&reg);
  }
  ~Registry() {
    vxlmpr_ibc_build_fp_destroy(&reg);
    vxlmpr_ibc_probe_htlookup1_fp_destroy(&reg);
    vxlmpr_ibc_probe_htlookupnext_fp_destroy(&reg);
    vxlmpr_ibc_probe_keycmp_fp_destroy(&reg);
    vxlmpr_ibc_probe_compkeycmp_fp_destroy(&reg);
    vxlmpr_ibc_probe_projprobecol_fp_destroy(&reg);
    vxlmpr_ibc_probe_projbuildcol_fp_destroy(&reg);
  }
};

constexpr ub8 kMask = 0xF0;
constexpr ub1 kShift = 4;

// A table over build rows first .. first + n - 1 of a side, numbered from 0.
struct Table {
  std::vector<ub1> bucket, next;
  Table(ub4 iw, const std::vector<ub8> &hashes, vxlmpr_ibc_build_fp build) {
    bucket.assign(16 * iw, 0xFF);
    next.assign(hashes.size() * iw + 1, 0);
    vxlmpr_ibc_build_args_t a{const_cast<ub8 *>(hashes.data()),
                              next.data(),
                              bucket.data(),
                              kShift,
                              kMask,
                              static_cast<ub4>(hashes.size()),
                              0};
    if (vxlmpr_ibc_check_table(kMask, kShift, 8, 16) != 0 || build(&a) != 0) abort();
  }
};

struct Case {
  const Class &c;
  ub4 idxtype;
  vxloqc_opt_type opt1, opt2;
};

void Fail(const char *what) {
  fprintf(stderr, "%s\n", what);
  exit(2);
}

void Run(Registry &r, const Case &k, SplitMix64 &rng) {
  const Class &c = k.c;
  const bool padded = c.width == 0;
  const ub4 in_memory = k.idxtype == 0 ? 200 : k.idxtype == 1 ? 250 : 220;
  printf("CASE %s %u %s %s\n", c.name, 1u << k.idxtype, OptName(k.opt1), OptName(k.opt2));
  vxltest::PaddedStack bstack(kBuildSlot * 8, 2, kLatin1CaseInsensitive),
      pstack(kProbeSlot * 8, 2, kLatin1CaseInsensitive);
  const ub4 bw = padded ? kBuildSlot : c.width, pw = padded ? kProbeSlot : c.width;
  // The build side in two parts: rows 0 .. in_memory - 1 and the overflow store.
  Side mem(in_memory, bw, bstack.ehs(), rng), over(kBuildRows - in_memory, bw, bstack.ehs(), rng);
  Side probe(kProbeRows, pw, pstack.ehs(), rng);
  auto fill = [&](Side &s, ub4 n, ub4 first_id, char tag) {
    for (ub4 r = 0; r < n; ++r) {
      const ub4 id = first_id + r;
      memcpy(s.id.At(r), &id, 4);
      Key key = MakeKey(c, rng, s.key1.width);
      memcpy(s.key1.At(r), key.bytes.data(), key.bytes.size());
      const bool null1 = rng.Below(8) == 0, null2 = rng.Below(8) == 0;
      const sb2 k2 = static_cast<sb2>(rng.Below(3)) - 1;
      memcpy(s.key2.At(r), &k2, 2);
      if (null1) s.key1.SetNull(r);
      if (null2) s.key2.SetNull(r);
      s.hashes[r] = null1 ? 0 : key.hash;
      printf("%c %u %s %s\n", tag, id, null1 ? "N" : key.text.c_str(),
             null2 ? "N" : std::to_string(k2).c_str());
    }
  };
  fill(mem, in_memory, 0, 'B');
  fill(over, kBuildRows - in_memory, in_memory, 'B');
  fill(probe, kProbeRows, 0, 'P');

  ub2 key_cols[2] = {1, 2};
  vxlmqxop_join_probe_args_t prb{};
  prb.in_probe_vxlmqxop_join_probe_args_t = probe.cols.data();
  prb.hashed_keys_probe_vxlmqxop_join_probe_args_t = probe.hashes.data();
  prb.key_cols_build_vxlmqxop_join_probe_args_t = key_cols;
  prb.key_cols_probe_vxlmqxop_join_probe_args_t = key_cols;
  prb.num_key_cols_vxlmqxop_join_probe_args_t = 2;
  prb.mask_vxlmqxop_join_probe_args_t = kMask;
  prb.shift_vxlmqxop_join_probe_args_t = kShift;

  std::vector<vxlmqxop_tilesize_t> matches(kProbeRows), projrows(kProbeRows);
  std::vector<ub1> hits(kProbeRows * 4 + 1), verdict(kProbeRows);
  vxlmqxop_join_primitive_args_t pri{};
  pri.matches_vxlmqxop_join_primitive_args_t = matches.data();
  pri.hit_positions_vxlmqxop_join_primitive_args_t = hits.data() + 1;
  pri.do_keys_match_vxlmqxop_join_primitive_args_t = verdict.data();
  pri.projrows_vxlmqxop_join_primitive_args_t = projrows.data();
  pri.numinputrows_vxlmqxop_join_primitive_args_t = kProbeRows;

  // Output columns of one chain step: ids, key 1 and key 2 of both sides.
  vxltest::PaddedStack bout(kBuildSlot * 8, 2, kLatin1CaseInsensitive),
      pout(kProbeSlot * 8, 2, kLatin1CaseInsensitive);
  Column out_pid(kProbeRows, 4, 0, nullptr), out_bid(kProbeRows, 4, 0, nullptr),
      out_pk1(kProbeRows, pw, 3, pout.ehs()), out_bk1(kProbeRows, bw, 5, bout.ehs()),
      out_pk2(kProbeRows, 2, 0, nullptr), out_bk2(kProbeRows, 2, 7, nullptr);

  auto key1_text = [&](Column &col, ub4 r) -> std::string {
    if (col.Null(r)) return "N";
    const ub1 *p = col.At(r);
    switch (c.type) {
      case VXLMPR_DTYPE_SB4: {
        sb4 v;
        memcpy(&v, p, 4);
        return std::to_string(v);
      }
      case VXLMPR_DTYPE_UB8: {
        ub8 v;
        memcpy(&v, p, 8);
        return std::to_string(v);
      }
      case VXLMPR_DTYPE_FLOAT:
      case VXLMPR_DTYPE_DOUBLE:
        return Hex(p, c.width);
      case VXLMPR_DTYPE_DSB16:
      case VXLMPR_DTYPE_DSB32: {
        std::string s;
        for (ub4 w = 0; w < c.width / 4; ++w) {
          sb4 word;
          memcpy(&word, p + 4 * w, 4);
          s += (w ? "," : "") + std::to_string(word);
        }
        return s;
      }
      case VXLMPR_DTYPE_DICT_2_1: {
        ub2 code;
        memcpy(&code, p, 2);
        return std::to_string(code) + ":" + std::to_string(p[2]);
      }
      default: {
        ub2 len;
        memcpy(&len, p, 2);
        return Hex(p + 2, len);
      }
    }
  };
  auto key2_text = [](Column &col, ub4 r) -> std::string {
    if (col.Null(r)) return "N";
    sb2 v;
    memcpy(&v, col.At(r), 2);
    return std::to_string(v);
  };

  // The chain walk over one table, with the kernels of row width idxtype.
  auto walk = [&](Side &build, Table &t, ub4 idxtype, vxlmpr_ibc_probe_htlookup1_fp first,
                  vxlmpr_ibc_probe_htlookupnext_fp next) {
    prb.in_build_vxlmqxop_join_probe_args_t = build.cols.data();
    prb.bucket_vxlmqxop_join_probe_args_t = t.bucket.data();
    prb.next_vxlmqxop_join_probe_args_t = t.next.data();
    auto keycmp = vxlmpr_ibc_probe_keycmp_fp_get(&r.reg, k.opt1, idxtype, c.type, 1);
    auto compkeycmp =
        vxlmpr_ibc_probe_compkeycmp_fp_get(&r.reg, k.opt2, idxtype, VXLMPR_DTYPE_SB2, 1);
    auto proj_probe_id = vxlmpr_ibc_probe_projprobecol_fp_get(&r.reg, idxtype, VXLMPR_DTYPE_UB4, 0);
    auto proj_build_id = vxlmpr_ibc_probe_projbuildcol_fp_get(&r.reg, idxtype, VXLMPR_DTYPE_UB4, 0);
    auto proj_probe_k1 = vxlmpr_ibc_probe_projprobecol_fp_get(&r.reg, idxtype, c.type, 1);
    auto proj_build_k1 = vxlmpr_ibc_probe_projbuildcol_fp_get(&r.reg, idxtype, c.type, 1);
    auto proj_probe_k2 = vxlmpr_ibc_probe_projprobecol_fp_get(&r.reg, idxtype, VXLMPR_DTYPE_SB2, 1);
    auto proj_build_k2 = vxlmpr_ibc_probe_projbuildcol_fp_get(&r.reg, idxtype, VXLMPR_DTYPE_SB2, 1);
    if (!keycmp || !compkeycmp || !proj_probe_id || !proj_build_k2) Fail("no kernel");
    vxlmpr_ibc_probe_htlookup1_args_t a1{&prb, &pri};
    vxlmpr_ibc_probe_htlookupnext_args_t an{&prb, &pri};
    vxlmpr_ibc_probe_keycmp_args_t ak{&prb, &pri};
    vxlmpr_ibc_probe_compkeycmp_args_t ac{&prb, &pri};
    vxlmpr_ibc_probe_projprobecol_args_t ap{&prb, &pri};
    vxlmpr_ibc_probe_projbuildcol_args_t ab{&prb, &pri};
    auto project = [&](auto fn, auto &args, Column &in, Column &out) {
      pri.inpcolumn_vxlmqxop_join_primitive_args_t = in.col.data_vxlmqx_col;
      pri.inpcol_nullbv_vxlmqxop_join_primitive_args_t = in.col.nullbitvec_vxlmqx_col;
      pri.inpcol_nullbvstartidx_vxlmqxop_join_primitive_args_t =
          in.col.nullbitvec_startidx_vxlmqx_col;
      pri.outcolumn_vxlmqxop_join_primitive_args_t = out.col.data_vxlmqx_col;
      pri.outcol_nullbv_vxlmqxop_join_primitive_args_t = out.col.nullbitvec_vxlmqx_col;
      pri.outcol_nullbvstartidx_vxlmqxop_join_primitive_args_t =
          out.col.nullbitvec_startidx_vxlmqx_col;
      pri.inehs_vxlmqxop_join_primitive_args_t = in.col.encstack_vxlmqx_col;
      pri.outehs_vxlmqxop_join_primitive_args_t = out.col.encstack_vxlmqx_col;
      if (fn(&args) != 0) Fail("projection failed");
    };
    if (first(&a1) != 0) Fail("first lookup failed");
    ub4 steps = 0;
    while (pri.nummatches_vxlmqxop_join_primitive_args_t > 0) {
      if (++steps > kBuildRows + 1) Fail("the chain walk does not end");
      pri.jkeyidx_vxlmqxop_join_primitive_args_t = 0;
      if (keycmp(&ak) != 0) Fail("first key compare failed");
      pri.jkeyidx_vxlmqxop_join_primitive_args_t = 1;
      if (compkeycmp(&ac) != 0) Fail("second key compare failed");
      ub4 n = 0;
      for (ub4 i = 0; i < pri.nummatches_vxlmqxop_join_primitive_args_t; ++i) {
        projrows[n] = static_cast<vxlmqxop_tilesize_t>(i);
        n += verdict[matches[i]];
      }
      pri.numprojrows_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(n);
      pri.projrows_startidx_vxlmqxop_join_primitive_args_t = 0;
      pri.projrows_num_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(n);
      pri.outcol_startoffset_vxlmqxop_join_primitive_args_t = 0;
      pri.srcrel_vxlmqxop_join_primitive_args_t = 1;
      project(proj_probe_id, ap, probe.id, out_pid);
      project(proj_probe_k1, ap, probe.key1, out_pk1);
      project(proj_probe_k2, ap, probe.key2, out_pk2);
      pri.srcrel_vxlmqxop_join_primitive_args_t = 0;
      project(proj_build_id, ab, build.id, out_bid);
      project(proj_build_k1, ab, build.key1, out_bk1);
      project(proj_build_k2, ab, build.key2, out_bk2);
      for (ub4 o = 0; o < n; ++o) {
        ub4 pid, bid;
        memcpy(&pid, out_pid.At(o), 4);
        memcpy(&bid, out_bid.At(o), 4);
        printf("J %u %u %s %s %s %s\n", pid, bid, key1_text(out_pk1, o).c_str(),
               key1_text(out_bk1, o).c_str(), key2_text(out_pk2, o).c_str(),
               key2_text(out_bk2, o).c_str());
      }
      if (next(&an) != 0) Fail("next lookup failed");
    }
  };
  (void)padded;

  Table mem_table(1u << k.idxtype, mem.hashes, vxlmpr_ibc_build_fp_get(&r.reg, 1, k.idxtype));
  walk(mem, mem_table, k.idxtype, vxlmpr_ibc_probe_htlookup1_fp_get(&r.reg, 1, k.idxtype),
       vxlmpr_ibc_probe_htlookupnext_fp_get(&r.reg, k.idxtype));
  Table over_table(4, over.hashes, vxlmpr_ibc_build_ub8_ub4);
  walk(over, over_table, 2, vxlmpr_ibc_probe_htlookup1_ub8_ub4, vxlmpr_ibc_probe_htlookupnext_ub4);
}

}  // namespace

int main() {
  Registry r;
  SplitMix64 rng(3535);
  const vxloqc_opt_type opts[] = {VXLOQC_OPT_TYPE_EQ, VXLOQC_OPT_TYPE_NSEQ};
  for (const Class &c : kClasses)
    for (ub4 idxtype = 0; idxtype < 3; ++idxtype)
      for (vxloqc_opt_type o1 : opts)
        for (vxloqc_opt_type o2 : opts) Run(r, Case{c, idxtype, o1, o2}, rng);
  return 0;
}

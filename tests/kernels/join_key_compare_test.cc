// The join key compares (first key, further keys, semi-join) through their lookups: every
// table cell against a model of its key class and NULL rule, on columns at odd addresses with
// NULL vectors at start indexes 0-15, candidate lists that skip rows, and stale bytes in the
// rows not listed; the worked examples; the padded-string collation cases; an unknown
// collation; and no allocation.
#include "kernels/join/join_key_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "bit_buffers.h"
#include "key_model.h"
#include "padded_stack.h"

namespace kernels_join_key_compare_test {

namespace {

using namespace vxltest;

constexpr ub4 kBinary = 63;                // NO PAD
constexpr ub4 kLatin1CaseInsensitive = 8;  // latin1_swedish_ci, PAD SPACE
constexpr ub4 kUnknownCollation = 0xFFFF;
constexpr ub1 kStale = 0x77;  // a byte of a row that is not listed

struct Registry {
  vxlmpr_ctx_t reg{};
  Registry() {
    vxlmpr_ibc_probe_keycmp_fp_init(&reg);
    vxlmpr_ibc_probe_compkeycmp_fp_init(&reg);
    vxlmpr_ibc_probe_semijoin_keycmp_fp_init(&reg);
  }
  ~Registry() {
    vxlmpr_ibc_probe_keycmp_fp_destroy(&reg);
    vxlmpr_ibc_probe_compkeycmp_fp_destroy(&reg);
    vxlmpr_ibc_probe_semijoin_keycmp_fp_destroy(&reg);
  }
};

// ---- Key classes ----

// A key type as the tests see it: a fixed-width type of the model, or a padded string with an
// L-byte length.
struct KeyType {
  vxlmpr_dtype type;
  bool padded;
  TypeCase fixed;       // when not padded
  size_t length_bytes;  // when padded
};

KeyType KeyTypeOf(vxlmpr_dtype t) {
  for (const TypeCase &tc : kTypes)
    if (tc.type == t) return {t, false, tc, 0};
  const size_t l = t == VXLMPR_DTYPE_PVCHAR_LTYPE_UB1   ? 1
                   : t == VXLMPR_DTYPE_PVCHAR_LTYPE_UB2 ? 2
                   : t == VXLMPR_DTYPE_PVCHAR_LTYPE_UB4 ? 4
                                                        : 8;
  return {t, true, {}, l};
}

// binary: the bytes as they are. latin1_swedish_ci on ASCII: letters folded, trailing spaces
// ignored.
std::string Collated(ub4 collation, std::string s) {
  if (collation == kLatin1CaseInsensitive) {
    for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    while (!s.empty() && s.back() == ' ') s.pop_back();
  }
  return s;
}

// Whether two stored values agree, from their meaning: integers and codes by their bits,
// floating point as numbers (a NaN agrees with nothing, -0 with +0), decimals word by word.
bool FixedAgree(const TypeCase &tc, const ub1 *a, const ub1 *b) {
  switch (tc.kind) {
    case KeyKind::kFloat:
    case KeyKind::kDouble: {
      double x, y;
      if (tc.kind == KeyKind::kFloat) {
        float fx, fy;
        memcpy(&fx, a, 4);
        memcpy(&fy, b, 4);
        x = fx;
        y = fy;
      } else {
        memcpy(&x, a, 8);
        memcpy(&y, b, 8);
      }
      if (std::isnan(x) || std::isnan(y)) return false;
      if (x == 0 && y == 0) return true;
      return memcmp(a, b, tc.width) == 0;
    }
    case KeyKind::kDict:
      return memcmp(a, b, tc.code_bytes) == 0;
    default:
      return memcmp(a, b, tc.width) == 0;
  }
}

// One side's key column: values at an odd address, a NULL vector (or none) with a start index.
struct Side {
  KeyType kt;
  ub4 rows;
  size_t slot;  // element or slot size
  std::vector<ub1> buf;
  std::vector<std::string> text;  // padded: the strings, empty when the slot holds none
  std::vector<bool> holds;        // padded: the slot holds a value
  BackwardBits nulls;
  bool has_null_vector;
  ub4 start;
  std::unique_ptr<PaddedStack> stack;
  vxlmqx_col_t col{};

  Side(const KeyType &k, ub4 n, size_t padded_room, ub4 collation, bool with_nulls, ub4 s,
       std::mt19937 &rng, SplitMix64 &bits)
      : kt(k), rows(n), nulls(n + s + 8, 3, 3, bits), has_null_vector(with_nulls), start(s) {
    if (!kt.padded) {
      slot = kt.fixed.width;
      std::vector<ub1> v = RandomTile(kt.fixed, n, rng);
      buf.assign(v.size() + 1, 0);
      memcpy(buf.data() + 1, v.data(), v.size());
    } else {
      slot = kt.length_bytes + padded_room;
      buf.assign(slot * n + 1, 0xEE);
      text.resize(n);
      holds.resize(n);
      static const char *pool[] = {"abc", "ABC", "abc  ", "ab", "", "  ", "Abd", "aBc "};
      for (ub4 r = 0; r < n; ++r) {
        ub1 *p = buf.data() + 1 + size_t{r} * slot;
        const ub4 pick = rng() % 10;
        ub8 len;
        if (pick < 8) {
          text[r] = pool[pick];
          holds[r] = true;
          len = text[r].size();
          memcpy(p + kt.length_bytes, text[r].data(), len);
        } else if (pick == 8) {
          len = kt.length_bytes == 8 ? ~ub8{0} : (ub8{1} << (8 * kt.length_bytes)) - 1;
        } else {
          len = slot - kt.length_bytes + 1;  // does not fit its slot
        }
        memcpy(p, &len, kt.length_bytes);
      }
      stack = std::make_unique<PaddedStack>(static_cast<ub4>(slot * 8), kt.length_bytes, collation);
      col.encstack_vxlmqx_col = stack->ehs();
    }
    col.data_vxlmqx_col = buf.data() + 1;
    col.has_nulls_vxlmqx_col = true;  // not read: only the pointer says whether rows are NULL
    col.nullbitvec_vxlmqx_col = with_nulls ? nulls.anchor() : nullptr;
    col.nullbitvec_startidx_vxlmqx_col = s;
  }
  bool Null(ub4 r) const { return has_null_vector && nulls.Bit(ub8{start} + r); }
  const ub1 *At(ub4 r) const { return buf.data() + 1 + size_t{r} * slot; }
};

bool ValuesAgree(const Side &b, ub4 h, const Side &p, ub4 a, ub4 collation) {
  if (!b.kt.padded) return FixedAgree(b.kt.fixed, b.At(h), p.At(a));
  if (!b.holds[h] || !p.holds[a]) return false;
  return Collated(collation, b.text[h]) == Collated(collation, p.text[a]);
}

// The probe records around one key column pair: key number k names build column 1 and probe
// column 2 (the other positions hold unrelated columns).
struct Probe {
  const Side &build, &probe;
  ub4 iw;
  vxlmqx_col_t other{};
  std::vector<vxlmqx_col_t *> in_build, in_probe;
  std::vector<ub2> key_build, key_probe;
  std::vector<vxlmqxop_tilesize_t> matches;
  std::vector<ub1> hits, verdict;
  vxlmqxop_join_probe_args_t prb{};
  vxlmqxop_join_primitive_args_t pri{};

  Probe(const Side &b, const Side &p, ub4 iw_, ub2 k)
      : build(b), probe(p), iw(iw_), key_build(k + 1, 0), key_probe(k + 1, 0) {
    in_build = {&other, const_cast<vxlmqx_col_t *>(&b.col)};
    in_probe = {&other, &other, const_cast<vxlmqx_col_t *>(&p.col)};
    key_build[k] = 1;
    key_probe[k] = 2;
    prb.in_build_vxlmqxop_join_probe_args_t = in_build.data();
    prb.in_probe_vxlmqxop_join_probe_args_t = in_probe.data();
    prb.key_cols_build_vxlmqxop_join_probe_args_t = key_build.data();
    prb.key_cols_probe_vxlmqxop_join_probe_args_t = key_probe.data();
    pri.jkeyidx_vxlmqxop_join_primitive_args_t = k;
  }
  // Lists a random subset of the probe rows (ascending), each with a random candidate and a
  // random 0/1 byte; the other rows' bytes are stale.
  void RandomList(std::mt19937 &rng) {
    matches.clear();
    hits.assign(size_t{probe.rows} * iw + 1, 0xCC);
    verdict.assign(probe.rows, kStale);
    const ub4 max_build = iw == 1 ? std::min<ub4>(build.rows, 256) : build.rows;
    for (ub4 a = 0; a < probe.rows; ++a) {
      if (rng() % 4 == 0) continue;
      matches.push_back(static_cast<vxlmqxop_tilesize_t>(a));
      const ub4 h = static_cast<ub4>(rng() % max_build);
      memcpy(hits.data() + 1 + size_t{a} * iw, &h, iw);
      verdict[a] = static_cast<ub1>(rng() % 2);
    }
    pri.matches_vxlmqxop_join_primitive_args_t = matches.data();
    pri.nummatches_vxlmqxop_join_primitive_args_t =
        static_cast<vxlmqxop_tilesize_t>(matches.size());
    pri.hit_positions_vxlmqxop_join_primitive_args_t = hits.data() + 1;
    pri.do_keys_match_vxlmqxop_join_primitive_args_t = verdict.data();
  }
  ub4 Hit(ub4 a) const {
    ub4 h = 0;
    memcpy(&h, hits.data() + 1 + size_t{a} * iw, iw);
    return h;
  }
};

// The verdict the first-key (kFirst) or a further key compare leaves for listed row a whose
// byte was `before`.
ub1 ModelVerdict(vxloqc_opt_type opt, ub4 nullable, bool first, ub1 before, bool agree, bool bnull,
                 bool pnull) {
  const ub1 prior = first ? 1 : before;
  if (opt == VXLOQC_OPT_TYPE_TRUE) return 1;
  if (nullable == 0) return static_cast<ub1>(prior & (agree ? 1 : 0));
  if (opt == VXLOQC_OPT_TYPE_NSEQ && bnull && pnull) return prior;
  if (bnull || pnull) return 0;
  return static_cast<ub1>(prior & (agree ? 1 : 0));
}

constexpr ub4 kIndexWidth[3] = {1, 2, 4};

class JoinKeyCompare : public ::testing::Test {
 protected:
  Registry r;
};

// Runs every cell of the first-key and composite families (opt x width x type x nullable)
// over random columns and lists, NULL vectors on neither, one or both sides, and compares each
// listed byte with the model and each other byte with its stale value.
TEST_F(JoinKeyCompare, EveryCompareCellMatchesTheModel) {
  std::mt19937 rng(1501);
  SplitMix64 bits(1502);
  const auto *kc = r.reg.vxlmpr_ibc_probe_keycmp_ctx;
  const auto *cc = r.reg.vxlmpr_ibc_probe_compkeycmp_ctx;
  ASSERT_NE(kc, nullptr);
  ASSERT_NE(cc, nullptr);
  size_t cells = 0, allocs = 0;
  for (int family = 0; family < 2; ++family) {
    const bool first = family == 0;
    const ub4 nopt = first ? 3 : 2;
    for (ub4 o = 0; o < nopt; ++o) {
      const vxloqc_opt_type opt = first ? kc->opt_vxlmpr_ibc_probe_keycmp_ctx[o]
                                        : cc->opt_vxlmpr_ibc_probe_compkeycmp_ctx[o];
      for (ub4 i = 0; i < 3; ++i) {
        for (ub4 t = 0; t < 29; ++t) {
          const vxlmpr_dtype type = first ? kc->keytype_vxlmpr_ibc_probe_keycmp_ctx[t]
                                          : cc->keytype_vxlmpr_ibc_probe_compkeycmp_ctx[t];
          const KeyType kt = KeyTypeOf(type);
          for (ub4 nullable = 0; nullable < 2; ++nullable) {
            ++cells;
            SCOPED_TRACE(testing::Message()
                         << (first ? "keycmp" : "compkeycmp") << " opt " << opt << " width "
                         << kIndexWidth[i] << " type " << type << " nullable " << nullable);
            for (int nullsides = 0; nullsides < 4; ++nullsides) {
              const ub4 bs = static_cast<ub4>(rng() % 16), ps = static_cast<ub4>(rng() % 16);
              Side b(kt, 300, 7, kLatin1CaseInsensitive, nullsides & 1, bs, rng, bits);
              Side p(kt, 90, 12, kLatin1CaseInsensitive, nullsides & 2, ps, rng, bits);
              Probe pr(b, p, kIndexWidth[i], first ? 0 : static_cast<ub2>(1 + rng() % 2));
              pr.RandomList(rng);
              const std::vector<ub1> before = pr.verdict;
              ub1 rc = 0xEE;
              if (first) {
                auto fn = vxlmpr_ibc_probe_keycmp_fp_get(&r.reg, opt, i, type, nullable);
                ASSERT_NE(fn, nullptr);
                vxlmpr_ibc_probe_keycmp_args_t a{&pr.prb, &pr.pri};
                allocs += AllocationsDuring([&] { rc = fn(&a); });
              } else {
                auto fn = vxlmpr_ibc_probe_compkeycmp_fp_get(&r.reg, opt, i, type, nullable);
                ASSERT_NE(fn, nullptr);
                vxlmpr_ibc_probe_compkeycmp_args_t a{&pr.prb, &pr.pri};
                allocs += AllocationsDuring([&] { rc = fn(&a); });
              }
              ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
              std::vector<ub1> want = before;
              for (vxlmqxop_tilesize_t a : pr.matches) {
                const ub4 h = pr.Hit(a);
                want[a] = ModelVerdict(opt, nullable, first, before[a],
                                       ValuesAgree(b, h, p, a, kLatin1CaseInsensitive), b.Null(h),
                                       p.Null(a));
              }
              ASSERT_EQ(pr.verdict, want) << "NULL vectors " << nullsides;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(cells, 522u + 348u);
  EXPECT_EQ(allocs, 0u);
}

// The semi-join model: rows in list order; an earlier key's 0 stays (key number above 0);
// a NULL or disagreeing row gets 0; an agreeing row clears its unmatched bit, then joins when
// its build row (offset + h) is unclaimed and claims it.
TEST_F(JoinKeyCompare, EverySemiJoinCellMatchesTheModel) {
  std::mt19937 rng(1503);
  SplitMix64 bits(1504);
  const auto *sc = r.reg.vxlmpr_ibc_probe_semijoin_keycmp_ctx;
  ASSERT_NE(sc, nullptr);
  size_t cells = 0, allocs = 0;
  for (ub4 i = 0; i < 3; ++i) {
    for (ub4 t = 0; t < 29; ++t) {
      const vxlmpr_dtype type = sc->keytype_vxlmpr_ibc_probe_semijoin_keycmp_ctx[t];
      const KeyType kt = KeyTypeOf(type);
      for (ub4 nullable = 0; nullable < 2; ++nullable) {
        ++cells;
        SCOPED_TRACE(testing::Message()
                     << "width " << kIndexWidth[i] << " type " << type << " nullable " << nullable);
        auto fn = vxlmpr_ibc_probe_semijoin_keycmp_fp_get(&r.reg, i, type, nullable);
        ASSERT_NE(fn, nullptr);
        for (int round = 0; round < 4; ++round) {
          const int nullsides = round;
          Side b(kt, 300, 7, kLatin1CaseInsensitive, nullsides & 1, rng() % 16, rng, bits);
          Side p(kt, 90, 12, kLatin1CaseInsensitive, nullsides & 2, rng() % 16, rng, bits);
          const ub2 k = static_cast<ub2>(rng() % 3);
          Probe pr(b, p, kIndexWidth[i], k);
          pr.RandomList(rng);
          const ub4 offset = kIndexWidth[i] == 4 && round % 2 == 1 ? 1000 : 0;
          pr.pri.build_overflow_offset_vxlmqxop_join_primitive_args_t = offset;
          std::vector<ub1> claimed((offset + 300) / 8 + 1);
          for (ub1 &c : claimed) c = static_cast<ub1>(rng() & rng());  // some claimed already
          std::vector<ub1> unmatched(90 / 8 + 1, 0xFF);
          const bool with_bitmap = round >= 2;
          pr.prb.firstmatch_bitvector_vxlmqxop_join_probe_args_t = claimed.data();
          pr.prb.right_semi_outerjoin_bitmap_vxlmqxop_ibc_probe_args_t =
              with_bitmap ? unmatched.data() : nullptr;
          std::vector<ub1> want = pr.verdict, want_claimed = claimed, want_unmatched = unmatched;
          for (vxlmqxop_tilesize_t a : pr.matches) {
            const ub4 h = pr.Hit(a);
            if (k > 0 && want[a] == 0) continue;
            if ((nullable && (b.Null(h) || p.Null(a))) ||
                !ValuesAgree(b, h, p, a, kLatin1CaseInsensitive)) {
              want[a] = 0;
              continue;
            }
            if (with_bitmap) SetForwardBit(want_unmatched.data(), a, false);
            want[a] = ForwardBit(want_claimed.data(), offset + h) ? 0 : 1;
            SetForwardBit(want_claimed.data(), offset + h, true);
          }
          vxlmpr_ibc_probe_semijoin_keycmp_args_t a{&pr.prb, &pr.pri};
          ub1 rc = 0xEE;
          allocs += AllocationsDuring([&] { rc = fn(&a); });
          ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
          ASSERT_EQ(pr.verdict, want) << "round " << round;
          ASSERT_EQ(claimed, want_claimed) << "round " << round;
          ASSERT_EQ(unmatched, want_unmatched) << "round " << round;
        }
      }
    }
  }
  EXPECT_EQ(cells, 174u);
  EXPECT_EQ(allocs, 0u);
}

// ---- Worked examples ----

// Four-byte keys in plain arrays, for the examples.
struct Ub4Column {
  std::vector<ub4> v;
  vxlmqx_col_t col{};
  explicit Ub4Column(std::vector<ub4> values) : v(std::move(values)) {
    col.data_vxlmqx_col = reinterpret_cast<ub1 *>(v.data());
  }
};

struct ExampleProbe {
  vxlmqx_col_t *build_cols[1], *probe_cols[1];
  ub2 key_cols[3] = {0, 0, 0};
  std::vector<vxlmqxop_tilesize_t> matches;
  std::vector<ub2> hits;
  std::vector<ub1> verdict;
  vxlmqxop_join_probe_args_t prb{};
  vxlmqxop_join_primitive_args_t pri{};
  ExampleProbe(Ub4Column &b, Ub4Column &p, std::vector<vxlmqxop_tilesize_t> m, std::vector<ub2> h,
               std::vector<ub1> v)
      : matches(std::move(m)), hits(std::move(h)), verdict(std::move(v)) {
    build_cols[0] = &b.col;
    probe_cols[0] = &p.col;
    prb.in_build_vxlmqxop_join_probe_args_t = build_cols;
    prb.in_probe_vxlmqxop_join_probe_args_t = probe_cols;
    prb.key_cols_build_vxlmqxop_join_probe_args_t = key_cols;
    prb.key_cols_probe_vxlmqxop_join_probe_args_t = key_cols;
    pri.matches_vxlmqxop_join_primitive_args_t = matches.data();
    pri.nummatches_vxlmqxop_join_primitive_args_t =
        static_cast<vxlmqxop_tilesize_t>(matches.size());
    pri.hit_positions_vxlmqxop_join_primitive_args_t = hits.data();
    pri.do_keys_match_vxlmqxop_join_primitive_args_t = verdict.data();
  }
};

TEST_F(JoinKeyCompare, CompositeKeyExample) {
  // EQ, 2-byte rows, UB4 keys: 10 against 10 stays 1, 20 against 10 becomes 0, 30 against 30
  // stays 0 (its byte was 0); rows 1, 3, 4 are not touched.
  Ub4Column b({0, 30, 0, 0, 0, 0, 0, 10});
  Ub4Column p({10, 0, 20, 0, 0, 30});
  ExampleProbe e(b, p, {0, 2, 5}, {7, 9, 7, 9, 9, 1}, {1, 9, 1, 9, 9, 0});
  e.pri.jkeyidx_vxlmqxop_join_primitive_args_t = 1;
  vxlmpr_ibc_probe_compkeycmp_args_t a{&e.prb, &e.pri};
  EXPECT_EQ(
      vxlmpr_ibc_probe_compkeycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_EQ, 1, VXLMPR_DTYPE_UB4, 0)(&a),
      VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(e.verdict, (std::vector<ub1>{1, 9, 0, 9, 9, 0}));
}

TEST_F(JoinKeyCompare, SemiJoinExample) {
  // Build row 4 is claimed already. Probe rows 0 and 3 both agree with build row 1: the lower
  // position joins and claims it, the other gets 0; row 6 agrees with build row 4, too late.
  Ub4Column b({0, 10, 0, 0, 20});
  Ub4Column p({10, 0, 0, 10, 0, 0, 20});
  ExampleProbe e(b, p, {0, 3, 6}, {1, 9, 9, 1, 9, 9, 4}, std::vector<ub1>(7, 5));
  ub1 claimed[1] = {0x10};
  ub1 unmatched[1] = {0xFF};
  e.prb.firstmatch_bitvector_vxlmqxop_join_probe_args_t = claimed;
  e.prb.right_semi_outerjoin_bitmap_vxlmqxop_ibc_probe_args_t = unmatched;
  vxlmpr_ibc_probe_semijoin_keycmp_args_t a{&e.prb, &e.pri};
  EXPECT_EQ(vxlmpr_ibc_probe_semijoin_keycmp_fp_get(&r.reg, 1, VXLMPR_DTYPE_UB4, 0)(&a),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(e.verdict, (std::vector<ub1>{1, 5, 5, 0, 5, 5, 0}));
  EXPECT_EQ(claimed[0], 0x12);
  // Every agreeing row's unmatched bit is cleared, claimed build row or not.
  EXPECT_EQ(unmatched[0], 0xFF & ~0x49);

  // The next chain step: build row 1 stays claimed across steps, so another probe row that
  // agrees with it gets 0; after the bits are cleared for a new build side it joins again.
  e.matches = {2};
  e.hits[2] = 1;
  p.v[2] = 10;
  e.pri.matches_vxlmqxop_join_primitive_args_t = e.matches.data();
  e.pri.nummatches_vxlmqxop_join_primitive_args_t = 1;
  vxlmpr_ibc_probe_semijoin_keycmp_fp_get(&r.reg, 1, VXLMPR_DTYPE_UB4, 0)(&a);
  EXPECT_EQ(e.verdict[2], 0);
  claimed[0] = 0;
  vxlmpr_ibc_probe_semijoin_keycmp_fp_get(&r.reg, 1, VXLMPR_DTYPE_UB4, 0)(&a);
  EXPECT_EQ(e.verdict[2], 1);
  EXPECT_EQ(claimed[0], 0x02);
}

TEST_F(JoinKeyCompare, SemiJoinOverflowPartClaimsPastTheOffset) {
  // The overflow part with 1,000 build rows in memory: candidate 5 tests and sets bit 1,005;
  // its NULL bit is start + 5 of the overflow NULL vector.
  std::vector<ub4> keys(8, 77);
  Ub4Column b(keys), p({77, 77});
  std::vector<ub1> nulls(2, 0);
  b.col.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
  b.col.nullbitvec_startidx_vxlmqx_col = 3;
  std::vector<ub4> hits = {5, 6};
  ExampleProbe e(b, p, {0, 1}, {}, {9, 9});
  e.pri.hit_positions_vxlmqxop_join_primitive_args_t = hits.data();
  e.pri.build_overflow_offset_vxlmqxop_join_primitive_args_t = 1000;
  std::vector<ub1> claimed(128, 0);
  e.prb.firstmatch_bitvector_vxlmqxop_join_probe_args_t = claimed.data();
  // Build row 6 is NULL: bit 3 + 6 = 9, byte -2 bit 1.
  nulls[0] = 0x02;
  vxlmpr_ibc_probe_semijoin_keycmp_args_t a{&e.prb, &e.pri};
  vxlmpr_ibc_probe_semijoin_keycmp_fp_get(&r.reg, 2, VXLMPR_DTYPE_UB4, 1)(&a);
  EXPECT_EQ(e.verdict, (std::vector<ub1>{1, 0}));
  EXPECT_EQ(claimed[1005 / 8], 1u << (1005 % 8));
  EXPECT_EQ(claimed[1006 / 8] & (1u << (1006 % 8)), 0u);
}

TEST_F(JoinKeyCompare, TrueMarksEveryCandidateAndReadsNothing) {
  // No columns and no hit positions at all: TRUE reads neither.
  std::vector<vxlmqxop_tilesize_t> matches = {1, 4};
  std::vector<ub1> verdict = {kStale, 0, kStale, kStale, 0};
  vxlmqxop_join_probe_args_t prb{};
  vxlmqxop_join_primitive_args_t pri{};
  pri.matches_vxlmqxop_join_primitive_args_t = matches.data();
  pri.nummatches_vxlmqxop_join_primitive_args_t = 2;
  pri.do_keys_match_vxlmqxop_join_primitive_args_t = verdict.data();
  vxlmpr_ibc_probe_keycmp_args_t a{&prb, &pri};
  for (ub4 i = 0; i < 3; ++i)
    for (vxlmpr_dtype t : {VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB8})
      for (ub4 n = 0; n < 2; ++n) {
        verdict[1] = verdict[4] = 0;
        EXPECT_EQ(vxlmpr_ibc_probe_keycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_TRUE, i, t, n)(&a),
                  VXLMPR_DTYPE_RET_OK);
        EXPECT_EQ(verdict, (std::vector<ub1>{kStale, 1, kStale, kStale, 1}));
      }
}

TEST_F(JoinKeyCompare, UnlistedValuesGiveNoKernel) {
  EXPECT_EQ(vxlmpr_ibc_probe_keycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_NE, 0, VXLMPR_DTYPE_UB1, 0),
            nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_keycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_EQ, 3, VXLMPR_DTYPE_UB1, 0),
            nullptr);
  EXPECT_EQ(
      vxlmpr_ibc_probe_compkeycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_TRUE, 0, VXLMPR_DTYPE_UB1, 0),
      nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_compkeycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_EQ, 0,
                                               VXLMPR_DTYPE_VLEN_LATYPE_UB1, 0),
            nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_semijoin_keycmp_fp_get(&r.reg, 0, VXLMPR_DTYPE_UB1, 2), nullptr);
  // NSEQ without NULL vectors is the EQ kernel.
  EXPECT_EQ(vxlmpr_ibc_probe_keycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_NSEQ, 1, VXLMPR_DTYPE_DSB16, 0),
            vxlmpr_ibc_probe_keycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_EQ, 1, VXLMPR_DTYPE_DSB16, 0));
  EXPECT_EQ(
      vxlmpr_ibc_probe_compkeycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_NSEQ, 2, VXLMPR_DTYPE_FLOAT, 0),
      vxlmpr_ibc_probe_compkeycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_EQ, 2, VXLMPR_DTYPE_FLOAT, 0));
}

// ---- Padded strings ----

// One padded key per side, each of its own slot size, under one collation.
struct PaddedPair {
  PaddedStack bstack, pstack;
  std::vector<ub1> bbuf, pbuf;
  Ub4Column dummy{{0}};
  ExampleProbe e;
  PaddedPair(ub4 collation, const std::string &bs, const std::string &ps)
      : bstack(12 * 8, 2, kBinary),  // the build column's collation is not consulted
        pstack(20 * 8, 2, collation),
        bbuf(12 * 2 + 1, 0),
        pbuf(20 * 2 + 1, 0),
        e(dummy, dummy, {1}, {0, 1}, {7, 1}) {
    Put(bbuf.data() + 1 + 12, bs);
    Put(pbuf.data() + 1 + 20, ps);
    bcol.data_vxlmqx_col = bbuf.data() + 1;
    bcol.encstack_vxlmqx_col = bstack.ehs();
    pcol.data_vxlmqx_col = pbuf.data() + 1;
    pcol.encstack_vxlmqx_col = pstack.ehs();
    e.build_cols[0] = &bcol;
    e.probe_cols[0] = &pcol;
  }
  static void Put(ub1 *slot, const std::string &s) {
    const ub2 len = static_cast<ub2>(s.size());
    memcpy(slot, &len, 2);
    memcpy(slot + 2, s.data(), s.size());
  }
  vxlmqx_col_t bcol{}, pcol{};
  ub1 First(Registry &r, ub4 nullable = 0) {
    vxlmpr_ibc_probe_keycmp_args_t a{&e.prb, &e.pri};
    rc = vxlmpr_ibc_probe_keycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_EQ, 1,
                                        VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, nullable)(&a);
    return e.verdict[1];
  }
  ub1 rc = 0xEE;
};

TEST_F(JoinKeyCompare, PaddedStringsUnderTheProbeCollation) {
  struct Case {
    ub4 collation;
    const char *b, *p;
    ub1 agree;
  } cases[] = {
      {kLatin1CaseInsensitive, "abc", "abc  ", 1},
      {kBinary, "abc", "abc  ", 0},
      {kLatin1CaseInsensitive, "", "", 1},
      {kBinary, "", "", 1},
      {kLatin1CaseInsensitive, "", "   ", 1},
      {kLatin1CaseInsensitive, "ABC", "abc", 1},
      {kBinary, "ABC", "abc", 0},
      {kLatin1CaseInsensitive, "abd", "abc", 0},
  };
  for (const Case &c : cases) {
    PaddedPair pp(c.collation, c.b, c.p);
    EXPECT_EQ(pp.First(r), c.agree) << c.collation << " '" << c.b << "' '" << c.p << "'";
    EXPECT_EQ(pp.rc, VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(pp.e.verdict[0], 7);
  }
  // An all-ones length agrees with nothing, not even another one; a length past the slot
  // neither, and nothing past the slot is read (the build slot is the last of its buffer).
  PaddedPair nulls(kLatin1CaseInsensitive, "", "");
  memset(nulls.bbuf.data() + 1 + 12, 0xFF, 2);
  memset(nulls.pbuf.data() + 1 + 20, 0xFF, 2);
  EXPECT_EQ(nulls.First(r), 0);
  PaddedPair longer(kLatin1CaseInsensitive, "abc", "abc");
  const ub2 eleven = 11;
  memcpy(longer.bbuf.data() + 1 + 12, &eleven, 2);
  EXPECT_EQ(longer.First(r), 0);
}

TEST_F(JoinKeyCompare, UnknownCollationJoinsNothingAndReportsAnError) {
  PaddedPair pp(kUnknownCollation, "abc", "abc");
  EXPECT_EQ(pp.First(r), 0);
  EXPECT_EQ(pp.rc, VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(pp.e.verdict[0], 7);

  pp.e.verdict = {7, 1};
  pp.e.pri.jkeyidx_vxlmqxop_join_primitive_args_t = 0;
  vxlmpr_ibc_probe_compkeycmp_args_t ca{&pp.e.prb, &pp.e.pri};
  EXPECT_EQ(vxlmpr_ibc_probe_compkeycmp_fp_get(&r.reg, VXLOQC_OPT_TYPE_NSEQ, 1,
                                               VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 1)(&ca),
            VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(pp.e.verdict, (std::vector<ub1>{7, 0}));

  // No build row is claimed.
  pp.e.verdict = {7, 1};
  ub1 claimed[1] = {0};
  pp.e.prb.firstmatch_bitvector_vxlmqxop_join_probe_args_t = claimed;
  vxlmpr_ibc_probe_semijoin_keycmp_args_t sa{&pp.e.prb, &pp.e.pri};
  EXPECT_EQ(
      vxlmpr_ibc_probe_semijoin_keycmp_fp_get(&r.reg, 1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 0)(&sa),
      VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(pp.e.verdict, (std::vector<ub1>{7, 0}));
  EXPECT_EQ(claimed[0], 0);
}

TEST_F(JoinKeyCompare, EmptyListChangesNothing) {
  Ub4Column b({1}), p({1});
  ExampleProbe e(b, p, {}, {0}, {kStale});
  ub1 claimed[1] = {0};
  e.prb.firstmatch_bitvector_vxlmqxop_join_probe_args_t = claimed;
  vxlmpr_ibc_probe_keycmp_args_t ka{&e.prb, &e.pri};
  vxlmpr_ibc_probe_compkeycmp_args_t ca{&e.prb, &e.pri};
  vxlmpr_ibc_probe_semijoin_keycmp_args_t sa{&e.prb, &e.pri};
  for (vxloqc_opt_type opt : {VXLOQC_OPT_TYPE_EQ, VXLOQC_OPT_TYPE_NSEQ})
    for (ub4 n = 0; n < 2; ++n) {
      EXPECT_EQ(vxlmpr_ibc_probe_keycmp_fp_get(&r.reg, opt, 1, VXLMPR_DTYPE_UB4, n)(&ka), 0);
      EXPECT_EQ(vxlmpr_ibc_probe_compkeycmp_fp_get(&r.reg, opt, 1, VXLMPR_DTYPE_UB4, n)(&ca), 0);
      EXPECT_EQ(vxlmpr_ibc_probe_semijoin_keycmp_fp_get(&r.reg, 1, VXLMPR_DTYPE_UB4, n)(&sa), 0);
    }
  EXPECT_EQ(e.verdict[0], kStale);
  EXPECT_EQ(claimed[0], 0);
}

}  // namespace

}  // namespace kernels_join_key_compare_test

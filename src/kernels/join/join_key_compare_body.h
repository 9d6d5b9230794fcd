// The bodies of the join key compares (kernels/join/join_key_compare.h): one value-equality step
// per key class, built once per call from the two key columns, serves the first-key,
// composite-key and semi-join compares; the NULL rules and the row-number width are
// parameters around it.
#pragma once

#include <type_traits>

#include "kernel_framework/kernel_ops.h"
#include "kernels/aggregate/aggregate_steps.h"
#include "kernels/join/hash_join_body.h"
#include "kernels/join/join_key_compare.h"
#include "kernels/sort/sort_steps.h"

namespace vxlmpr_ibc {

// ---- Value equality of build row h and probe row a ----
//
// Each step is made from (build column, probe column) and says ready() when it can decide;
// only a padded-string step can fail to (an unknown collation).

// The filter's equality clause: for floating point an IEEE equality, so a NaN never agrees
// and -0.0 agrees with +0.0 (unlike the sort order, which puts NaNs together).
using Equal = vxlmpr_ops::ClauseTest<VXLOQC_OPT_TYPE_EQ>;

// Values of W bytes of which the first sizeof(V) are compared as V: whole integers (as their
// unsigned bits), FLOAT and DOUBLE, or the code at the start of a dictionary record.
template <class V, size_t W>
struct ValueAgree {
  const ub1 *build, *probe;
  ValueAgree(const vxlmqx_col_t *b, const vxlmqx_col_t *p)
      : build(b->data_vxlmqx_col), probe(p->data_vxlmqx_col) {}
  static constexpr bool ready() { return true; }
  bool operator()(ub4 h, ub4 a) const {
    return Equal::Apply(vxlmpr_mem::Load<V>(build + size_t{h} * W),
                        vxlmpr_mem::Load<V>(probe + size_t{a} * W));
  }
};

// Wide decimals by the decimal compare, build value first: equal exactly when all words are.
template <class Dec>
struct DecimalAgree {
  ub1 *build, *probe;
  DecimalAgree(const vxlmqx_col_t *b, const vxlmqx_col_t *p)
      : build(b->data_vxlmqx_col), probe(p->data_vxlmqx_col) {}
  static constexpr bool ready() { return true; }
  bool operator()(ub4 h, ub4 a) const {
    return vxlmpr_agg::kDsbCompare<Dec>(build + size_t{h} * sizeof(Dec),
                                        probe + size_t{a} * sizeof(Dec)) == 0;
  }
};

// Padded-string slots, each column at its own slot size, under the probe column's collation,
// build string first. Slot offsets are formed in 32 bits.
template <class L>
struct PaddedAgree {
  const CHARSET_INFO *cs;
  const ub1 *build, *probe;
  ub4 build_slot, probe_slot;
  PaddedAgree(const vxlmqx_col_t *b, const vxlmqx_col_t *p)
      : cs(vxlmpr_sort::PaddedCollation(p)),
        build(b->data_vxlmqx_col),
        probe(p->data_vxlmqx_col),
        build_slot(static_cast<ub4>(vxlmpr_sort::SlotBytes(b))),
        probe_slot(static_cast<ub4>(vxlmpr_sort::SlotBytes(p))) {}
  bool ready() const { return cs != nullptr; }
  bool operator()(ub4 h, ub4 a) const {
    const ub1 *bs = build + static_cast<ub4>(h * build_slot);
    const ub1 *ps = probe + static_cast<ub4>(a * probe_slot);
    if (!vxlmpr_agg::SlotHoldsValue<L>(bs, build_slot) ||
        !vxlmpr_agg::SlotHoldsValue<L>(ps, probe_slot))
      return false;
    return vxlmpr_agg::CompareUnaligned<L>(cs, bs + sizeof(L), bs, ps + sizeof(L), ps) == 0;
  }
};

// The step of a key type. Types whose compared bits and stride agree share one step, so their
// kernels are one instance (UB4, SB4 and DICT_4_0, for example).
template <class C, bool = std::is_integral_v<C>>
struct ComparedBits {
  using type = C;
};
template <class C>
struct ComparedBits<C, true> {
  using type = std::make_unsigned_t<C>;
};
template <vxlmpr_dtype T, vxlmpr_fw::DtypeKind K = vxlmpr_fw::DtypeTraits<T>::kind>
struct AgreeOfType {
  using V = typename ComparedBits<vxlmpr_fw::CType<vxlmpr_fw::kOrderType<T>>>::type;
  using type = ValueAgree<V, sizeof(vxlmpr_fw::CType<T>)>;
};
template <vxlmpr_dtype T>
struct AgreeOfType<T, vxlmpr_fw::DtypeKind::kDecimal> {
  using type = DecimalAgree<vxlmpr_fw::CType<T>>;
};
template <vxlmpr_dtype T>
struct AgreeOfType<T, vxlmpr_fw::DtypeKind::kPadded> {
  using type = PaddedAgree<vxlmpr_fw::LengthType<T>>;
};
template <vxlmpr_dtype T>
using AgreeOf = typename AgreeOfType<T>::type;

// ---- The candidate list ----

struct Listed {
  const vxlmqxop_tilesize_t *matches;
  const ub1 *hits;
  ub1 *verdict;
  ub4 n;
  explicit Listed(const vxlmqxop_join_primitive_args_t *pri)
      : matches(pri->matches_vxlmqxop_join_primitive_args_t),
        hits(static_cast<const ub1 *>(pri->hit_positions_vxlmqxop_join_primitive_args_t)),
        verdict(pri->do_keys_match_vxlmqxop_join_primitive_args_t),
        n(pri->nummatches_vxlmqxop_join_primitive_args_t) {}
  // Calls f(probe row, build row) for every listed row, in list order.
  template <class I, class F>
  void ForEach(F &&f) const {
    for (ub4 j = 0; j < n; ++j) {
      const ub4 a = matches[j];
      f(a, ub4{vxlmpr_mem::Load<I>(hits + size_t{a} * sizeof(I))});
    }
  }
  // Nothing joins: the byte of every listed row becomes 0.
  void Reject() const {
    for (ub4 j = 0; j < n; ++j) verdict[matches[j]] = 0;
  }
};

// A key column's NULL vector, or none.
struct NullVector {
  const ub1 *bits;
  ub4 start;
  explicit NullVector(const vxlmqx_col_t *c)
      : bits(c->nullbitvec_vxlmqx_col), start(c->nullbitvec_startidx_vxlmqx_col) {}
  bool present() const { return bits != nullptr; }
  ub1 operator()(ub4 row) const { return vxlmqxra2_bv_bittest(bits, start + row); }
};

// The two key columns of key number k.
struct KeyColumns {
  const vxlmqx_col_t *build, *probe;
  KeyColumns(const vxlmqxop_join_probe_args_t *prb, ub4 k)
      : build(prb->in_build_vxlmqxop_join_probe_args_t
                  [prb->key_cols_build_vxlmqxop_join_probe_args_t[k]]),
        probe(prb->in_probe_vxlmqxop_join_probe_args_t
                  [prb->key_cols_probe_vxlmqxop_join_probe_args_t[k]]) {}
};

// ---- First-key and composite-key compares ----

enum class NullRule { kIgnore, kEq, kNseq };  // nullable FALSE; EQ TRUE; NSEQ TRUE

template <class Args>
struct Records;
#define VXLMPR_IBC_RECORDS(fam)                                                        \
  template <>                                                                          \
  struct Records<vxlmpr_##fam##_args_t> {                                              \
    static const vxlmqxop_join_probe_args_t *Prb(const vxlmpr_##fam##_args_t *a) {     \
      return a->prb_args_vxlmpr_##fam##_args_t;                                        \
    }                                                                                  \
    static const vxlmqxop_join_primitive_args_t *Pri(const vxlmpr_##fam##_args_t *a) { \
      return a->pri_args_vxlmpr_##fam##_args_t;                                        \
    }                                                                                  \
  };
VXLMPR_IBC_RECORDS(ibc_probe_keycmp)
VXLMPR_IBC_RECORDS(ibc_probe_compkeycmp)
VXLMPR_IBC_RECORDS(ibc_probe_semijoin_keycmp)
#undef VXLMPR_IBC_RECORDS

// kFirst: the first key column, whose verdict replaces the byte (as if the byte held 1);
// otherwise key column jkeyidx, whose verdict is ANDed into it. The value pass tests no NULL
// bit; NULL rows are then cleared in a pass per side that has a NULL vector. Under NSEQ with
// vectors on both sides one pass decides each row: NULL on both sides keeps the byte it had
// (1 for the first key), NULL on one side gives 0, neither gives the AND with the values.
template <class Agree, class I, NullRule kRule, bool kFirst, class Args>
ub1 KeyCompareBody(Args *args) {
  const vxlmqxop_join_primitive_args_t *pri = Records<Args>::Pri(args);
  const KeyColumns key(Records<Args>::Prb(args),
                       kFirst ? 0u : ub4{pri->jkeyidx_vxlmqxop_join_primitive_args_t});
  const Agree agree(key.build, key.probe);
  const Listed list(pri);
  if (!agree.ready()) {
    list.Reject();
    return VXLMPR_DTYPE_RET_ERROR;
  }
  if (list.n == 0) return VXLMPR_DTYPE_RET_OK;
  ub1 *verdict = list.verdict;
  auto prior = [verdict](ub4 a) -> ub1 { return kFirst ? 1 : verdict[a]; };
  const NullVector bn(key.build), pn(key.probe);
  if (kRule == NullRule::kNseq && bn.present() && pn.present()) {
    list.ForEach<I>([&](ub4 a, ub4 h) {
      const ub1 b = bn(h), p = pn(a);
      const ub1 values = static_cast<ub1>(prior(a) & static_cast<ub1>(agree(h, a)));
      verdict[a] = (b & p) != 0 ? prior(a) : (b | p) != 0 ? ub1{0} : values;
    });
    return VXLMPR_DTYPE_RET_OK;
  }
  list.ForEach<I>([&](ub4 a, ub4 h) {
    verdict[a] = static_cast<ub1>(prior(a) & static_cast<ub1>(agree(h, a)));
  });
  if constexpr (kRule != NullRule::kIgnore) {
    if (bn.present())
      list.ForEach<I>([&](ub4 a, ub4 h) { verdict[a] &= static_cast<ub1>(bn(h) ^ 1); });
    if (pn.present())
      list.ForEach<I>([&](ub4 a, ub4) { verdict[a] &= static_cast<ub1>(pn(a) ^ 1); });
  }
  return VXLMPR_DTYPE_RET_OK;
}

// TRUE: every listed row agrees; nothing else is read.
template <class Args>
ub1 AgreeAllBody(Args *args) {
  const Listed list(Records<Args>::Pri(args));
  for (ub4 j = 0; j < list.n; ++j) list.verdict[list.matches[j]] = 1;
  return VXLMPR_DTYPE_RET_OK;
}

// ---- Semi-join compare ----

template <class Agree, class I, bool kNullable>
ub1 SemiJoinBody(vxlmpr_ibc_probe_semijoin_keycmp_args_t *args) {
  using R = Records<vxlmpr_ibc_probe_semijoin_keycmp_args_t>;
  const vxlmqxop_join_probe_args_t *prb = R::Prb(args);
  const vxlmqxop_join_primitive_args_t *pri = R::Pri(args);
  const ub4 k = pri->jkeyidx_vxlmqxop_join_primitive_args_t;
  const KeyColumns key(prb, k);
  const Agree agree(key.build, key.probe);
  const Listed list(pri);
  if (!agree.ready()) {
    list.Reject();
    return VXLMPR_DTYPE_RET_ERROR;
  }
  if (list.n == 0) return VXLMPR_DTYPE_RET_OK;
  ub1 *verdict = list.verdict;
  const NullVector bn(key.build), pn(key.probe);
  const bool test_build = kNullable && bn.present(), test_probe = kNullable && pn.present();
  list.ForEach<I>([&](ub4 a, ub4 h) {
    if (k > 0 && verdict[a] == 0) return;  // an earlier key column disagrees
    if ((test_build && bn(h) != 0) || (test_probe && pn(a) != 0) || !agree(h, a)) {
      verdict[a] = 0;
      return;
    }
    vxlmpr_ibc_probe_semijoin_claim(prb, pri, a, h, verdict);
  });
  return VXLMPR_DTYPE_RET_OK;
}

// ---- Whole-chain walk ----

// Rows whose bucket heads are read ahead of their walk. Where a chain ends is a branch the
// processor often guesses wrong (most chains hold zero to two elements), and a wrong guess drops
// the loads issued after it: a row's bucket head, read only once the walk before it had ended,
// waited on the table each time. Read kWalkAhead rows early, in program order before the walks
// between, it survives those guesses. 0 reads each head as its row's walk starts, the loop kept
// for the benchmark and the tests that compare the two. (Asking also for the head's first
// element half that distance ahead was measured slower. In join_large's probe, heads read 8
// rows ahead, heads also prefetched 8 to 32 rows ahead, and each head's build key prefetched as
// the head is read all measured no faster; taking a chain's second element without a branch
// too, three dependent loads a row, measured slower.)
inline constexpr ub4 kWalkAhead = 4;

// Each probe row's chain walked to its end in one loop: bucket, value compare, next element.
// The pair is stored every time and the count moves on only past agreeing ones (about half of
// a chain's elements agree, which no branch predictor guesses).
//
// kFirstApart: rows take their first element (the bucket head) without a branch, and only a
// chain that goes on past it enters the loop. Whether a bucket is empty is as hard to guess as
// whether a key agrees (a table of about one build row a bucket leaves close to half of them
// empty), so an empty bucket's row compares a stand-in build row and lists nothing. The
// stand-in is any build row the walk has met; until it meets one (a table of no rows has
// none), and whenever the allowance of steps is spent, a row takes the loop from its first
// element. A row takes one step at most this way, so a run of as many rows as steps are left
// needs no check of the allowance. That trades the guesses for waits on the head's element,
// which pays while the table stays in a core's caches: over tables of more than
// kFirstApartBuckets buckets (whose loads miss them) the loop alone was measured faster, its
// guessed paths running ahead, and takes every element. false: every element through the
// loop, kept for the benchmark and the tests that compare the two.
inline constexpr ub4 kFirstApartBuckets = ub4{1} << 16;
template <class H, class I, class Agree, bool kNullable, ub4 kAhead = kWalkAhead,
          bool kFirstApart = true>
ub1 WalkBody(vxlmpr_ibc_probe_walk_args_t *a) {
  static_assert(kAhead == 0 || (kAhead & (kAhead - 1)) == 0, "a power of two");
  const vxlmqxop_join_probe_args_t *prb = a->prb_args_vxlmpr_ibc_probe_walk_args_t;
  const KeyColumns key(prb, 0);
  const Agree agree(key.build, key.probe);
  a->npairs_vxlmpr_ibc_probe_walk_args_t = 0;
  if (!agree.ready()) return VXLMPR_DTYPE_RET_ERROR;
  const auto *hashes = static_cast<const ub1 *>(prb->hashed_keys_probe_vxlmqxop_join_probe_args_t);
  const auto *bucket = static_cast<const ub1 *>(prb->bucket_vxlmqxop_join_probe_args_t);
  const ChainStep<I> step{static_cast<const ub1 *>(prb->next_vxlmqxop_join_probe_args_t)};
  const ProbeBucket<H> bucket_of(prb->mask_vxlmqxop_join_probe_args_t,
                                 prb->shift_vxlmqxop_join_probe_args_t);
  // The bucket of an all-ones hash is the table's last.
  if constexpr (kFirstApart)
    if (bucket_of(static_cast<H>(~H{0})) >= kFirstApartBuckets)
      return WalkBody<H, I, Agree, kNullable, kAhead, false>(a);
  auto head_of = [&](ub4 r) {
    return vxlmpr_mem::Load<I>(
        bucket +
        size_t{bucket_of(vxlmpr_mem::Load<H>(hashes + size_t{r} * sizeof(H)))} * sizeof(I));
  };
  const NullVector bn(key.build), pn(key.probe);
  const bool test_build = kNullable && bn.present(), test_probe = kNullable && pn.present();
  vxlmqxop_tilesize_t *probe_rows = a->probe_rows_vxlmpr_ibc_probe_walk_args_t;
  auto *build_rows = static_cast<ub1 *>(a->build_rows_vxlmpr_ibc_probe_walk_args_t);
  const ub4 n = a->nrows_vxlmpr_ibc_probe_walk_args_t;
  const ub4 cap = a->capacity_vxlmpr_ibc_probe_walk_args_t;
  ub4 r = a->row_vxlmpr_ibc_probe_walk_args_t;
  ub4 np = 0;
  // heads[r % kAhead]: row r's bucket head, read kAhead rows before its walk.
  I heads[kAhead > 0 ? kAhead : 1];
  if constexpr (kAhead > 0)
    for (ub4 k = 0; k < kAhead && r + k < n; ++k) heads[(r + k) % kAhead] = head_of(r + k);
  // Row r's bucket head, rows taken in order.
  auto head = [&](ub4 r) -> I {
    if constexpr (kAhead > 0) {
      const I e = heads[r % kAhead];
      if (r + kAhead < n) heads[r % kAhead] = head_of(r + kAhead);
      return e;
    } else {
      return head_of(r);
    }
  };
  // One counter per step serves both bounds: a step lists at most one pair, so `left` steps
  // (the fewer of the room in the lists and the steps still allowed) cannot overfill them, and
  // only when it runs out are both looked at again.
  ub4 budget =
      a->steps_vxlmpr_ibc_probe_walk_args_t > 0 ? a->steps_vxlmpr_ibc_probe_walk_args_t : 1;
  ub4 left = cap < budget ? cap : budget;
  budget -= left;
  auto list = [&](ub4 r, I e, bool keep) {
    probe_rows[np] = static_cast<vxlmqxop_tilesize_t>(r);
    vxlmpr_mem::Store<I>(build_rows + size_t{np} * sizeof(I), e);
    np += keep ? 1u : 0u;
  };
  bool resume = a->at_vxlmpr_ibc_probe_walk_args_t != ~ub4{0};
  I stand_in = kEnd<I>;
  while (r < n) {
    I e;
    if (kFirstApart && left != 0 && stand_in != kEnd<I>) [[likely]] {
      const ub4 end = n - r < left ? n : r + left;
      for (e = kEnd<I>; r < end; ++r) {
        const I first = head(r);
        // Masks rather than conditions, which the compiler turns back into branches: dead is
        // all ones (kEnd) for a row with no element to take. An empty bucket's head is all
        // ones too, so h is then the stand-in; a NULL key's is a build row's bits cut to the
        // stand-in's, a build row too.
        const bool live = (ub4{first != kEnd<I>} & ub4{!(test_probe && pn(r) != 0)}) != 0;
        const I dead = static_cast<I>(ub4{live} - 1u);
        const I h = static_cast<I>(first & (stand_in | static_cast<I>(~dead)));
        left -= ub4{live};
        list(r, h, (ub4{live} & ub4{agree(h, r)} & ub4{!(test_build && bn(h) != 0)}) != 0);
        e = static_cast<I>(step(h) | dead);
        if (e != kEnd<I>) [[unlikely]]
          break;
      }
      if (r == end) continue;
    } else {
      // A call that resumes a chain starts at the element where the last call stopped.
      e = kAhead == 0 && resume ? kEnd<I> : head(r);
      if (resume) e = static_cast<I>(a->at_vxlmpr_ibc_probe_walk_args_t);
      resume = false;
      if (kFirstApart && stand_in == kEnd<I>) stand_in = e;
      if (test_probe && pn(r) != 0) {  // EQ: a NULL key joins nothing
        ++r;
        continue;
      }
    }
    for (; e != kEnd<I>; e = step(e)) {
      if (left == 0) [[unlikely]] {
        const ub4 room = cap - np;
        left = room < budget ? room : budget;
        if (left == 0) {
          a->row_vxlmpr_ibc_probe_walk_args_t = r;
          a->at_vxlmpr_ibc_probe_walk_args_t = e;
          a->npairs_vxlmpr_ibc_probe_walk_args_t = np;
          return VXLMPR_DTYPE_RET_OK;
        }
        budget -= left;
      }
      --left;
      list(r, e, agree(e, r) && !(test_build && bn(e) != 0));
    }
    ++r;
  }
  a->row_vxlmpr_ibc_probe_walk_args_t = n;
  a->at_vxlmpr_ibc_probe_walk_args_t = ~ub4{0};
  a->npairs_vxlmpr_ibc_probe_walk_args_t = np;
  return VXLMPR_DTYPE_RET_OK;
}

}  // namespace vxlmpr_ibc

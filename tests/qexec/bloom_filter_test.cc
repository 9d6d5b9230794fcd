// The bloom-filter build and apply operators against version-1 accessors written here: scripted
// input tiles (rows, partition boundaries, yield points, end of data) carrying key columns and
// the key-hash column, a filter input that hands out given filters, and output accessors that
// keep what was committed. Filters and bit vectors are checked against a reference computed in
// the test from the bit-index formula of each hash function.
#include "qexec/ops/bloom_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qexec/access_v1/v1_accessor_master.h"
#include "qexec/access_v1/v1_int_dmem_accessor.h"
#include "support/accessor_fixture.h"

namespace qexec_bloom_filter_test {

namespace {

using vxltest::TaskMemory;

struct Tile {
  ub4 rows = 0;
  bool part_bound = false;
  bool yield = false;
  bool eod = false;
};

// One fake accessor; vxlmqxra_t first so that the slots can cast back.
struct Fake {
  vxlmqxra_t base{};
  // Rows side: 32-bit key columns and the hash of every row.
  std::vector<Tile> script;
  size_t next = 0;
  std::vector<std::vector<ub4>> keys;
  std::vector<ub4> hashes;
  ub4 consumed = 0;
  ub8 pid = 0;
  vxlotp_ehs **encs = nullptr;
  int in_commits = 0;
  // Filter side: filters handed out in turn; like a reader (bits counted) or a DMEM ring.
  std::vector<std::vector<ub1>> filters;
  // The partition each filter's chunk names (none given: filters naming no partition).
  std::vector<vxlocot_pid_t> filter_pids;
  bool reader_like = true;
  int filter_gets = 0;
  // Output side.
  ub4 out_bytes = 0;
  std::vector<ub1> out;
  int out_gets = 0;
  std::vector<std::pair<ub4, std::vector<ub1>>> commits;  // rows, the bytes of those rows' bits
  std::vector<bool> commit_eod;
};

Fake *F(vxlmqxra_t *ra) {
  return reinterpret_cast<Fake *>(ra);
}

vxlmqxra_bid_t rows_get_in(vxlmqxra_t *ra, void **buffers, vxlmqxra_info_in_t *info) {
  Fake *f = F(ra);
  Tile t;
  t.eod = true;
  if (f->next < f->script.size()) t = f->script[f->next++];
  memset(info, 0, sizeof(*info));
  if (t.part_bound) f->pid++;
  info->n_rows_vxlmqxra_info_in_t = t.rows;
  info->part_bound_vxlmqxra_info_in_t = t.part_bound;
  info->yield_point_vxlmqxra_info_in_t = t.yield;
  info->end_of_data_vxlmqxra_info_in_t = t.eod;
  info->part_id_vxlmqxra_info_in_t = f->pid;
  info->enc_vxlmqxra_info_in_t = t.eod ? nullptr : f->encs;
  const ub4 nk = static_cast<ub4>(f->keys.size());
  for (ub4 c = 0; c < nk; c++) buffers[c] = t.eod ? nullptr : f->keys[c].data() + f->consumed;
  if (ra->n_cols_vxlmqxra_t > nk) buffers[nk] = t.eod ? nullptr : f->hashes.data() + f->consumed;
  if (!t.yield) f->consumed += t.rows;
  return 0;
}
void rows_commit_in(vxlmqxra_t *ra, vxlmqxra_bid_t) {
  F(ra)->in_commits++;
}

vxlmqxra_bid_t filter_get_in(vxlmqxra_t *ra, void **buffers, vxlmqxra_info_in_t *info) {
  Fake *f = F(ra);
  const size_t k = static_cast<size_t>(f->filter_gets++);
  if (!f->reader_like) {
    // The DMEM ring leaves the info alone.
    buffers[0] = k < f->filters.size() ? f->filters[k].data() : nullptr;
    return static_cast<vxlmqxra_bid_t>(k);
  }
  memset(info, 0, sizeof(*info));
  static vxlotp_ehs *none[1] = {nullptr};
  if (k >= f->filters.size()) {
    info->end_of_data_vxlmqxra_info_in_t = TRUE;
    buffers[0] = nullptr;
    return 0;
  }
  info->n_rows_vxlmqxra_info_in_t = static_cast<ub4>(f->filters[k].size() * 8);
  info->part_id_vxlmqxra_info_in_t =
      k < f->filter_pids.size() ? f->filter_pids[k] : VXLMQXRA_PID_NONE;
  info->enc_vxlmqxra_info_in_t = none;
  buffers[0] = f->filters[k].data();
  return static_cast<vxlmqxra_bid_t>(k);
}

vxlmqxra_bid_t out_get(vxlmqxra_t *ra, void **buffers, vxlocot_pid_t) {
  Fake *f = F(ra);
  f->out_gets++;
  // Zero bytes: a bit the operator did not set reads as 0.
  f->out.assign(f->out_bytes, 0);
  buffers[0] = f->out.data();
  return 0;
}
void out_commit(vxlmqxra_t *ra, vxlmqxra_bid_t, vxlocot_pid_t, vxlmqxra_info_out_t *info) {
  Fake *f = F(ra);
  const ub4 n = info->n_rows_vxlmqxra_info_out_t;
  ASSERT_NE(info->enc_vxlmqxra_info_out_t, nullptr);
  const vxlotp_ehs *e = info->enc_vxlmqxra_info_out_t[0];
  EXPECT_EQ(e->width_vxlotp_ehs, 1u);
  EXPECT_EQ(e->encs_vxlotp_ehs[0]->type_vxlotp_eh, VXLOTP_ETYPE_BV);
  EXPECT_FALSE(e->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh);
  f->commits.emplace_back(n, std::vector<ub1>(f->out.begin(), f->out.begin() + (n + 7) / 8));
  f->commit_eod.push_back(info->end_of_data_vxlmqxra_info_out_t != FALSE);
}
void fake_destroy(vxlmqxra_t *) {}

// A hash function of the plan: CRC32 radix (lowbitpos, numbits) or MOD.
struct Fn {
  ub4 type;
  ub4 lo = 0, nbits = 0;
};
Fn Radix(ub4 lo, ub4 nbits) {
  return {VXLOQC_HASH_FN_TYPE_CRC32, lo, nbits};
}
Fn Mod() {
  return {VXLOQC_HASH_FN_TYPE_MOD};
}

// The bit index the test expects of a row with key k and hash h.
ub4 RefBit(const Fn &f, ub4 size, ub4 key, ub4 h) {
  if (f.type == VXLOQC_HASH_FN_TYPE_MOD) return key & (size - 1);
  const ub4 mask = f.nbits >= 32 ? 0xFFFFFFFFu : (1u << f.nbits) - 1;
  return (h & mask) >> f.lo;
}

ub4 Mix(ub4 k) {
  ub8 z = k + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<ub4>(z ^ (z >> 31));
}

bool Bit(const std::vector<ub1> &v, ub4 i) {
  return (v[i >> 3] >> (i & 7)) & 1;
}

struct Stack {
  explicit Stack(ub4 width_bits) {
    mem.resize(sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *));
    s = reinterpret_cast<vxlotp_ehs *>(mem.data());
    s->nenc_vxlotp_ehs = 1;
    s->width_vxlotp_ehs = width_bits;
    eh.type_vxlotp_eh = VXLOTP_ETYPE_INTEGER;
    s->encs_vxlotp_ehs[0] = &eh;
  }
  std::vector<ub1> mem;
  vxlotp_ehs *s;
  vxlotp_eh eh{};
};

class BloomFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        vxlmqxrm_create(&master, mem.scratch, 1, VXLOQC_TASKSCHED_INTERLEAVED, VXLMQXRM_COR_PART),
        RT_OK);
  }
  void TearDown() override {
    for (auto &f : fakes) {
      vxlmqxra_common_destroy_columns(&f->base);
      vxlmqxra_cleanup(&f->base);
    }
    for (auto &o : ops) {
      vxlmrtms_ub_destroy(reinterpret_cast<vxlmrtms_ub_t *>(o->base.allocator_vxlmqxop_args_t));
      delete o;
    }
    vxlmqxrm_destroy(master);
  }

  // Rows of one key column (32 bits) per key given; hashes from Mix.
  Fake *Rows(const std::vector<ub4> &keys, ub4 tile_rows, ub4 key_width = 32) {
    Fake *f = New(tile_rows, rows_get_in, nullptr, rows_commit_in, nullptr);
    EXPECT_EQ(vxlmqxra_setup_column(&f->base, 1, VXLMQXRA_COLUMN_TYPE_COL, TRUE, key_width), RT_OK);
    f->keys.push_back(keys);
    for (ub4 k : keys) f->hashes.push_back(Mix(k));
    stacks.push_back(std::make_unique<Stack>(key_width));
    encs.push_back(std::make_unique<vxlotp_ehs *[]>(2));
    encs.back()[0] = stacks.back()->s;
    encs.back()[1] = nullptr;
    f->encs = encs.back().get();
    return f;
  }
  Fake *Filters(ub4 filter_bits) {
    Fake *f = New(filter_bits, filter_get_in, nullptr, rows_commit_in, nullptr);
    EXPECT_EQ(vxlmqxra_setup_column(&f->base, 1, VXLMQXRA_COLUMN_TYPE_COL, TRUE, 1), RT_OK);
    return f;
  }
  Fake *Out(ub4 tile_rows) {
    Fake *f = New(tile_rows, nullptr, out_get, nullptr, out_commit);
    EXPECT_EQ(vxlmqxra_setup_column(&f->base, 1, VXLMQXRA_COLUMN_TYPE_COL, TRUE, 1), RT_OK);
    f->out_bytes = (tile_rows + 7) / 8;
    return f;
  }

  struct Op {
    vxlmqxop_bf_build_args_t base_args{};  // the apply's record has the same layout
    vxlmqxop_args_t &base = base_args.base_vxlmqxop_bf_build_args;
    std::vector<vxlmqxop_args_ra_t> in_refs, out_refs;
    std::vector<std::vector<vxlmqxop_args_in_col_t>> in_cols;
    std::vector<std::vector<vxlmqxop_args_in_col_t *>> in_col_ptrs;
    void *state = nullptr;
    bool apply = false;
  };

  // An operator over the given accessors and plan; returns create_args' or open's refusal.
  ub1 Make(bool apply, std::vector<Fake *> ins, Fake *out, ub4 size, const std::vector<Fn> &fns,
           Op **made, ub4 key_colid = 1) {
    auto *o = new Op();
    ops.push_back(o);
    *made = o;
    o->apply = apply;
    vxlmrtms_ub_t *ub = nullptr;
    vxlmrtms_ub_create(&ub, 4096);
    o->base.allocator_vxlmqxop_args_t = &ub->base_vxlmrtms_ub_t;
    o->in_cols.resize(ins.size());
    o->in_col_ptrs.resize(ins.size());
    for (size_t i = 0; i < ins.size(); i++) {
      const ub4 n = ins[i]->base.n_cols_vxlmqxra_t;
      for (ub4 c = 0; c < n; c++)
        o->in_cols[i].push_back(
            {c + 1, c, vxlmqxra_get_column(&ins[i]->base, c)->max_col_bits_vxlmqxra_column_t});
      for (auto &c : o->in_cols[i]) o->in_col_ptrs[i].push_back(&c);
      o->in_refs.push_back({1, &ins[i]->base, nullptr, n, {}});
      o->in_refs.back().col_vxlmqxop_args_ra_t.in_cols_vxlmqxop_args_ra_t =
          o->in_col_ptrs[i].data();
    }
    o->out_refs.push_back({1, &out->base, nullptr, 1, {}});
    o->base.n_in_relacs_vxlmqxop_args_t = static_cast<ub4>(ins.size());
    o->base.in_relacs_vxlmqxop_args_t = o->in_refs.data();
    o->base.n_out_relacs_vxlmqxop_args_t = 1;
    o->base.out_relacs_vxlmqxop_args_t = o->out_refs.data();
    // The plan record.
    plans.push_back(std::make_unique<PlanBits>());
    PlanBits *p = plans.back().get();
    p->key.colid_vxloqc_col_t = static_cast<ub2>(key_colid);
    p->keyref.ref_vxloqc_colref_t = &p->key;
    p->fns.resize(fns.size());
    for (size_t i = 0; i < fns.size(); i++) {
      p->fns[i].base_vxloqc_crc32_hash_fn_t.type_vxloqc_hash_fn_t = fns[i].type;
      p->fns[i].param_vxloqc_crc32_hash_fn_t.stbitpos_vxloqc_rcrc32_t = fns[i].lo;
      p->fns[i].param_vxloqc_crc32_hash_fn_t.numradixbits_vxloqc_rcrc32_t = fns[i].nbits;
      p->fn_ptrs.push_back(&p->fns[i].base_vxloqc_crc32_hash_fn_t);
    }
    vxloqc_bfbuild_t &b = p->rec;
    b.base_vxloqc_bfbuild_t.type_vxloqc_phyopt_t =
        apply ? VXLOQC_PHYOPT_TYPE_BFAPPLY : VXLOQC_PHYOPT_TYPE_BFBUILD;
    b.size_vxloqc_bfbuild_t = size;
    b.keycount_vxloqc_bfbuild_t = 1;
    b.keycol_vxloqc_bfbuild_t = &p->keyref;
    b.num_hashfn_vxloqc_bfbuild_t = static_cast<ub1>(fns.size());
    b.hashfn_list_vxloqc_bfbuild_t = p->fn_ptrs.data();
    const vxlmqxop_t *op = vxlmqxol_get(b.base_vxloqc_bfbuild_t.type_vxloqc_phyopt_t, 1);
    if (op == nullptr) return 99;
    if (op->create_args_vxlmqxop_t(&o->base, &b.base_vxloqc_bfbuild_t) != 0) return 1;
    return op->open_vxlmqxop_t(&o->base, &o->state);
  }
  vxlmqxop_status_t Produce(Op *o) {
    const vxlmqxop_t *op =
        vxlmqxol_get(o->apply ? VXLOQC_PHYOPT_TYPE_BFAPPLY : VXLOQC_PHYOPT_TYPE_BFBUILD, 1);
    return op->produce_vxlmqxop_t(&o->base, o->state);
  }
  void Close(Op *o) {
    const vxlmqxop_t *op =
        vxlmqxol_get(o->apply ? VXLOQC_PHYOPT_TYPE_BFAPPLY : VXLOQC_PHYOPT_TYPE_BFBUILD, 1);
    EXPECT_EQ(op->close_vxlmqxop_t(&o->base, o->state), 0);
  }

  // The reference filter of the given rows.
  static std::vector<ub1> RefFilter(const std::vector<ub4> &keys, ub4 size,
                                    const std::vector<Fn> &fns) {
    std::vector<ub1> f(size / 8, 0);
    for (ub4 k : keys)
      for (const Fn &fn : fns) {
        const ub4 b = RefBit(fn, size, k, Mix(k));
        f[b >> 3] = static_cast<ub1>(f[b >> 3] | (1u << (b & 7)));
      }
    return f;
  }
  static bool RefPass(ub4 key, const std::vector<ub1> &filter, ub4 size,
                      const std::vector<Fn> &fns) {
    for (const Fn &fn : fns)
      if (!Bit(filter, RefBit(fn, size, key, Mix(key)))) return false;
    return true;
  }

  struct PlanBits {
    vxloqc_col_t key{};
    vxloqc_colref_t keyref{};
    std::vector<vxloqc_crc32_hash_fn_t> fns;
    std::vector<vxloqc_hash_fn_t *> fn_ptrs;
    vxloqc_bfbuild_t rec{};
  };

  Fake *New(ub4 rows, vxlmqxra_get_in_tiles_fp gi, vxlmqxra_get_out_tiles_fp go,
            vxlmqxra_commit_in_fp ci, vxlmqxra_commit_out_fp co) {
    fakes.push_back(std::make_unique<Fake>());
    Fake *f = fakes.back().get();
    vxlmqxra_init(&f->base, master, rows, 1, 0, nullptr, fake_destroy, gi, go, ci, co, nullptr,
                  nullptr, nullptr);
    return f;
  }

  TaskMemory mem;
  vxlmqxrm_t *master = nullptr;
  std::vector<std::unique_ptr<Fake>> fakes;
  std::vector<Op *> ops;
  std::vector<std::unique_ptr<PlanBits>> plans;
  std::vector<std::unique_ptr<Stack>> stacks;
  std::vector<std::unique_ptr<vxlotp_ehs *[]>> encs;
};

// Tiles of `tile` rows over n rows in one partition, then the end of data.
std::vector<Tile> OnePartition(ub4 n, ub4 tile) {
  std::vector<Tile> s;
  for (ub4 done = 0; done < n; done += tile)
    s.push_back({std::min(tile, n - done), done == 0, false, false});
  s.push_back({0, false, false, true});
  return s;
}

// Build over generated keys (duplicates included), then apply over probe keys half of which
// have a partner: the filter equals the reference bit for bit, and every probe row's bit is
// the AND of its functions' filter bits, so that no row with a partner is dropped.
TEST_F(BloomFilterTest, BuildAndApplyMatchTheReferenceWithoutFalseNegatives) {
  struct Case {
    const char *name;
    ub4 size;
    std::vector<Fn> fns;
  };
  const Case cases[] = {
      {"one CRC32 function", 1024, {Radix(0, 10)}},
      {"two CRC32 functions", 2048, {Radix(0, 11), Radix(5, 16)}},
      {"MOD", 512, {Mod()}},
      {"CRC32 and MOD", 4096, {Radix(3, 15), Mod()}},
      {"a small filter of one byte", 8, {Radix(29, 32)}},
  };
  std::mt19937 rng(7);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ub4> build, probe;
    for (ub4 i = 0; i < 700; i++) build.push_back(rng() % 5000);
    for (ub4 i = 0; i < 300; i++) build.push_back(build[i]);  // duplicates
    for (ub4 i = 0; i < 1500; i++)
      probe.push_back(i % 2 ? build[rng() % build.size()] : rng() % 100000);
    Fake *rows = Rows(build, 256);
    rows->script = OnePartition(static_cast<ub4>(build.size()), 256);
    Fake *filt_out = Out(c.size);
    Op *b = nullptr;
    ASSERT_EQ(Make(false, {rows}, filt_out, c.size, c.fns, &b), 0);
    EXPECT_EQ(Produce(b), VXLMQXOP_STATUS_DONE);
    Close(b);
    ASSERT_EQ(filt_out->commits.size(), 1u);
    EXPECT_TRUE(filt_out->commit_eod[0]);
    EXPECT_EQ(filt_out->commits[0].first, c.size);
    const std::vector<ub1> ref = RefFilter(build, c.size, c.fns);
    EXPECT_EQ(filt_out->commits[0].second, ref);

    Fake *filters = Filters(c.size);
    filters->filters = {filt_out->commits[0].second};
    Fake *prows = Rows(probe, 200);
    prows->script = OnePartition(static_cast<ub4>(probe.size()), 200);
    Fake *bv_out = Out(200);
    Op *a = nullptr;
    ASSERT_EQ(Make(true, {filters, prows}, bv_out, c.size, c.fns, &a), 0);
    EXPECT_EQ(Produce(a), VXLMQXOP_STATUS_DONE);
    Close(a);
    ASSERT_EQ(bv_out->commits.size(), (probe.size() + 199) / 200 + 1);
    EXPECT_TRUE(bv_out->commit_eod.back());
    EXPECT_EQ(bv_out->commits.back().first, 0u);
    const std::set<ub4> partners(build.begin(), build.end());
    ub4 r = 0;
    for (size_t t = 0; t + 1 < bv_out->commits.size(); t++) {
      const auto &[n, bits] = bv_out->commits[t];
      for (ub4 i = 0; i < n; i++, r++) {
        const bool pass = Bit(bits, i);
        ASSERT_EQ(pass, RefPass(probe[r], ref, c.size, c.fns)) << "row " << r;
        if (partners.count(probe[r])) {
          ASSERT_TRUE(pass) << "a row with a partner was dropped: " << r;
        }
      }
    }
    EXPECT_EQ(r, probe.size());
    EXPECT_EQ(filters->filter_gets, 1);
  }
}

// A handmade filter: a bit no build row set clears every probe row that maps to it, and with
// two functions a row passes only when both of its bits are set.
TEST_F(BloomFilterTest, UnsetBitsClearRowsAndTwoFunctionsNeedBothBits) {
  const ub4 size = 64;
  // MOD takes the key's low 6 bits; the radix function bits 8 to 13 of the hash.
  const std::vector<Fn> fns = {Mod(), Radix(8, 14)};
  std::vector<ub4> probe;
  for (ub4 k = 0; k < 400; k++) probe.push_back(k * 7 + 3);
  std::vector<ub1> filter(size / 8, 0);
  // Bits 0 to 31 set: MOD passes keys whose low 6 bits are below 32; the radix bits of a
  // hash pass when its bit index is below 32 as well.
  for (ub4 i = 0; i < 4; i++) filter[i] = 0xFF;
  for (int variant = 0; variant < 2; variant++) {
    SCOPED_TRACE(variant == 0 ? "MOD only" : "MOD and radix");
    const std::vector<Fn> used = variant == 0 ? std::vector<Fn>{fns[0]} : fns;
    Fake *filters = Filters(size);
    filters->filters = {filter};
    filters->reader_like = false;  // a DMEM ring
    Fake *prows = Rows(probe, 128);
    prows->script = OnePartition(static_cast<ub4>(probe.size()), 128);
    Fake *out = Out(128);
    Op *a = nullptr;
    ASSERT_EQ(Make(true, {filters, prows}, out, size, used, &a), 0);
    EXPECT_EQ(Produce(a), VXLMQXOP_STATUS_DONE);
    ub4 r = 0, only_one = 0;
    for (size_t t = 0; t + 1 < out->commits.size(); t++)
      for (ub4 i = 0; i < out->commits[t].first; i++, r++) {
        const ub4 k = probe[r];
        const bool mod_bit = (k & 63) < 32;
        const bool radix_bit = ((Mix(k) & 0x3FFF) >> 8) < 32;
        const bool want = variant == 0 ? mod_bit : mod_bit && radix_bit;
        only_one += mod_bit != radix_bit;
        ASSERT_EQ(Bit(out->commits[t].second, i), want) << "row " << r << " key " << k;
      }
    EXPECT_EQ(r, probe.size());
    EXPECT_GT(only_one, 0u);  // the case of one bit set occurs
    Close(a);
  }
}

// A probe tile of 1,001 rows: the bit vector covers all of them, the last one included (the
// last byte is set before the kernels clear it).
TEST_F(BloomFilterTest, ALastPartialByteKeepsItsRows) {
  const ub4 size = 1024;
  const std::vector<Fn> fns = {Mod()};
  std::vector<ub4> probe(1001);
  for (ub4 i = 0; i < 1001; i++) probe[i] = i;
  std::vector<ub1> filter(size / 8, 0xFF);
  Fake *filters = Filters(size);
  filters->filters = {filter};
  Fake *prows = Rows(probe, 1001);
  prows->script = OnePartition(1001, 1001);
  Fake *out = Out(1001);
  Op *a = nullptr;
  ASSERT_EQ(Make(true, {filters, prows}, out, size, fns, &a), 0);
  EXPECT_EQ(Produce(a), VXLMQXOP_STATUS_DONE);
  ASSERT_EQ(out->commits.size(), 2u);
  ASSERT_EQ(out->commits[0].first, 1001u);
  for (ub4 i = 0; i < 1001; i++) ASSERT_TRUE(Bit(out->commits[0].second, i)) << i;
  Close(a);
}

// Three partitions with a yield inside the second: the first boundary does not flush, each
// later boundary commits the finished filter, a yield keeps the open filter (one output tile
// per partition), and apply uses each partition's filter for that partition's rows only.
TEST_F(BloomFilterTest, PartitionBoundariesAndYieldsKeepOneFilterPerPartition) {
  const ub4 size = 256;
  const std::vector<Fn> fns = {Radix(0, 8)};
  std::vector<std::vector<ub4>> parts = {
      {1, 2, 3, 4, 5}, {100, 200, 300, 400, 500, 600, 700}, {9999}};
  std::vector<ub4> all;
  for (auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  Fake *rows = Rows(all, 4);
  rows->script = {{4, true},
                  {1, false},
                  {4, true},
                  {0, false, true},
                  {3, false},
                  {1, true},
                  {0, false, false, true}};
  Fake *filt_out = Out(size);
  Op *b = nullptr;
  ASSERT_EQ(Make(false, {rows}, filt_out, size, fns, &b), 0);
  EXPECT_EQ(Produce(b), VXLMQXOP_STATUS_HAS_MORE);
  // The first partition's filter went out at the second boundary; the second stays open.
  ASSERT_EQ(filt_out->commits.size(), 1u);
  EXPECT_EQ(filt_out->out_gets, 2);
  EXPECT_EQ(Produce(b), VXLMQXOP_STATUS_DONE);
  ASSERT_EQ(filt_out->commits.size(), 3u);
  EXPECT_EQ(filt_out->out_gets, 3);
  EXPECT_EQ(filt_out->commit_eod, (std::vector<bool>{false, false, true}));
  for (size_t p = 0; p < 3; p++)
    EXPECT_EQ(filt_out->commits[p].second, RefFilter(parts[p], size, fns)) << p;
  EXPECT_EQ(rows->in_commits, 5);
  Close(b);

  // Apply: the same partitions of probe rows, every key probed in every partition.
  std::vector<ub4> probe;
  for (size_t p = 0; p < 3; p++) probe.insert(probe.end(), all.begin(), all.end());
  const ub4 n = static_cast<ub4>(all.size());
  Fake *filters = Filters(size);
  for (auto &c : filt_out->commits) filters->filters.push_back(c.second);
  Fake *prows = Rows(probe, n);
  prows->script = {{n, true}, {0, false, true}, {n, true}, {n, true}, {0, false, false, true}};
  Fake *out = Out(n);
  Op *a = nullptr;
  ASSERT_EQ(Make(true, {filters, prows}, out, size, fns, &a), 0);
  EXPECT_EQ(Produce(a), VXLMQXOP_STATUS_HAS_MORE);
  EXPECT_EQ(filters->filter_gets, 1);
  EXPECT_EQ(Produce(a), VXLMQXOP_STATUS_DONE);
  EXPECT_EQ(filters->filter_gets, 3);
  EXPECT_EQ(filters->in_commits, 3);  // each filter released once
  ASSERT_EQ(out->commits.size(), 4u);
  for (size_t p = 0; p < 3; p++) {
    const std::vector<ub1> ref = RefFilter(parts[p], size, fns);
    for (ub4 i = 0; i < n; i++) {
      const bool in_part = std::find(parts[p].begin(), parts[p].end(), all[i]) != parts[p].end();
      EXPECT_EQ(Bit(out->commits[p].second, i), RefPass(all[i], ref, size, fns)) << p << " " << i;
      if (in_part) {
        EXPECT_TRUE(Bit(out->commits[p].second, i)) << p << " " << i;
      }
    }
  }
  Close(a);

  // Filters that name their partitions: the probe partitions' own (1, 2, 3) serve as above;
  // one of another partition than the probe rows' (a partition one input lacks, read chunk by
  // chunk) stops the apply with ERROR there instead of testing the rows against it.
  for (const auto &pids :
       {std::vector<vxlocot_pid_t>{1, 2, 3}, std::vector<vxlocot_pid_t>{1, 3, 4}}) {
    const bool in_step = pids[1] == 2;
    Fake *named = Filters(size);
    for (auto &c : filt_out->commits) named->filters.push_back(c.second);
    named->filter_pids = pids;
    Fake *probe_rows = Rows(probe, n);
    probe_rows->script = {{n, true}, {n, true}, {n, true}, {0, false, false, true}};
    Fake *bits = Out(n);
    Op *ap = nullptr;
    ASSERT_EQ(Make(true, {named, probe_rows}, bits, size, fns, &ap), 0);
    EXPECT_EQ(Produce(ap),
              in_step ? VXLMQXOP_STATUS_DONE : (VXLMQXOP_STATUS_DONE | VXLMQXOP_STATUS_ERROR))
        << in_step;
    // In step: a bit vector per partition and the end; else the first partition's and the end.
    EXPECT_EQ(bits->commits.size(), in_step ? 4u : 2u);
    Close(ap);
  }
}

// Plans that would set or test bits outside the filter, or name a hash type the operators do
// not have, are refused by both operators before any tile is read.
TEST_F(BloomFilterTest, PlansOutsideTheFilterAreRefused) {
  struct Case {
    const char *name;
    ub4 size;
    std::vector<Fn> fns;
    ub1 refused;
    ub4 key_width = 32;
    ub4 out_rows = 0;  // 0: the filter size
  };
  const Case cases[] = {
      {"radix bits addressing 128 bits of a 64-bit filter", 64, {Radix(0, 7)}, 1},
      {"the same bits shifted down fit", 64, {Radix(1, 7)}, 0},
      {"all 32 bits shifted by 26 fit 64 bits", 64, {Radix(26, 32)}, 0},
      {"33 radix bits", 64, {Radix(27, 33)}, 1},
      {"a shift of 32", 64, {Radix(32, 32)}, 1},
      {"a bit position beyond a byte", 64, {Radix(300, 6)}, 1},
      {"a filter of 60 bits", 60, {Radix(0, 4)}, 1},
      {"a filter of 0 bits", 0, {Radix(0, 0)}, 1},
      {"MOD over 24 bits", 24, {Mod()}, 1},
      {"MOD over a 64-bit key", 64, {Mod()}, 1, 64},
      {"hash type 4", 64, {{VXLOQC_HASH_FN_TYPE_NOHASH}}, 1},
      {"hash type 3", 64, {{VXLOQC_HASH_FN_TYPE_WYHASH64}}, 1},
      {"a filter larger than its output tile", 1024, {Radix(0, 10)}, 1, 32, 512},
  };
  for (const Case &c : cases) {
    for (bool apply : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (apply ? " (apply)" : " (build)"));
      Fake *rows = Rows({1, 2, 3}, 8, c.key_width);
      rows->script = OnePartition(3, 8);
      Op *o = nullptr;
      const ub4 out_rows = c.out_rows != 0 ? c.out_rows : std::max<ub4>(c.size, 8);
      ub1 rc;
      if (apply) {
        Fake *filters = Filters(out_rows);
        rc = Make(true, {filters, rows}, Out(8), c.size, c.fns, &o);
      } else {
        rc = Make(false, {rows}, Out(out_rows), c.size, c.fns, &o);
      }
      EXPECT_EQ(rc, c.refused);
      EXPECT_EQ(rows->next, 0u);
    }
  }
}

// Filters handed over in the task's DMEM ring reach the apply for the right partitions only
// when the task runs phase by phase: interleaved, the ring's writer keeps a buffer now and then
// for the reader's yields, so the apply would read another partition's filter. Refused.
TEST_F(BloomFilterTest, FiltersInTheDmemRingNeedAPhaseByPhaseTask) {
  for (vxloqc_tasksched_t sched : {VXLOQC_TASKSCHED_INTERLEAVED, VXLOQC_TASKSCHED_PHASES}) {
    SCOPED_TRACE(sched == VXLOQC_TASKSCHED_PHASES ? "phases" : "interleaved");
    vxlmqxrm_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm_create(&m, mem.scratch, 1, sched, VXLMQXRM_COR_PART), RT_OK);
    vxlmqxra_t *ring = nullptr;
    ASSERT_EQ(vxlmqxra_int_dmem_create(&ring, m, nullptr, 512, 2, 0, 0, 0), RT_OK);
    ASSERT_EQ(vxlmqxra_setup_column(ring, 1, VXLMQXRA_COLUMN_TYPE_COL, TRUE, 1), RT_OK);
    Fake *rows = Rows({1, 2, 3}, 8);
    Op *o = nullptr;
    // The wiring reads only the accessor record at the start of a fake.
    const ub1 rc = Make(true, {F(ring), rows}, Out(8), 512, {Mod()}, &o);
    EXPECT_EQ(rc, sched == VXLOQC_TASKSCHED_PHASES ? 0 : 1);
    ring->destroy_vxlmqxra_t(ring);
    vxlmqxrm_destroy(m);
  }
}

// A key column id of 0 is refused at create_args.
TEST_F(BloomFilterTest, AKeyColumnIdOfZeroIsRefused) {
  Fake *rows = Rows({1}, 8);
  Op *o = nullptr;
  EXPECT_EQ(Make(false, {rows}, Out(64), 64, {Radix(0, 6)}, &o, 0), 1);
}

}  // namespace

}  // namespace qexec_bloom_filter_test

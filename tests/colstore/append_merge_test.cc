// Merging an append into a loaded table when memory runs out part way: every allocation the
// merge makes is refused in turn, and each time the table must be exactly as it was (the same
// chunks in the same partitions, the same versions, ids, keys and order) and the same append
// must then merge whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "base/memory.h"
#include "colstore/actor/data_layer_actor.h"
#include "colstore/reads/query_metadata.h"
#include "transaction_test_support.h"

namespace colstore_append_merge_test {

namespace {

using txntest::Cell;
using txntest::Col;
using txntest::Row;
using txntest::TxnTest;
using txntest::Version;

constexpr ub8 kCur = VXLMDLQ_EXP_SCN;

// Refuses the refuse_at-th allocation the arming thread makes while armed (other threads of the
// node allocate too, and are left alone).
thread_local bool armed = false;
thread_local ub8 seen = 0;
thread_local ub8 refuse_at = 0;

boolean Refuse(vxlocot_size_t) {
  if (!armed) return FALSE;
  return ++seen == refuse_at ? TRUE : FALSE;
}

// Whether the k-th allocation was reached (and refused).
vxlocot_ret_t MergeRefusing(ub8 k, vxlmdl_rel *rel, vxlmdl_rel *tmp, bool *refused) {
  seen = 0;
  refuse_at = k;
  armed = true;
  vxlmrtm_set_refuse_hook(Refuse);
  const vxlocot_ret_t rc = vxlmdla_merge_rel(rel, tmp, 0, VXLMRTSA_NULL_ACTOR);
  vxlmrtm_set_refuse_hook(nullptr);
  armed = false;
  *refused = seen >= k;
  return rc;
}

// The chunks of each partition of rel, in order.
std::map<vxlocot_pid_t, std::vector<vxlodl_cnk *>> Chunks(vxlmdl_rel *rel) {
  std::map<vxlocot_pid_t, std::vector<vxlodl_cnk *>> out;
  vxlmdl_rel_iter *it = nullptr;
  EXPECT_EQ(vxlmdl_cswriter_rel_iter_create(rel, &it), OK_VXLOCOT_RET);
  vxlmdl_part *part = nullptr;
  while (vxlmdl_rel_iter_next(it, &part) == OK_VXLOCOT_RET && part != nullptr) {
    std::vector<vxlodl_cnk *> &cs = out[vxlmdl_part_get_pid(part)];
    vxlmdl_part_iter pit;
    vxlmdl_part_iter_setup(part, &pit);
    vxlodl_cnk *c = nullptr;
    while (vxlmdl_part_iter_next(&pit, &c) == OK_VXLOCOT_RET && c != nullptr) cs.push_back(c);
  }
  vxlmdl_cswriter_rel_iter_destroy(it);
  return out;
}

// What a table is made of: its data chunks and, for a transaction table, its version chunks,
// the ids and keys they are filed under, its order and state.
struct TableState {
  std::map<vxlocot_pid_t, std::vector<vxlodl_cnk *>> data, units;
  ub8 nparts = 0, next_uuid = 0, applied_seq = 0, shape_chunks = 0;
  vxlmdlqt_meta_status_t status = 0;
  // The ids of logical partition 0 asked for that are filed, and the version references filed.
  std::vector<ub8> filed, refs;
  ub8 keys = 0;  // keys the tree of logical partition 0 holds
  bool operator==(const TableState &) const = default;
};

// The unit ids a table's trie is asked for: the first ones handed out, and ones far apart that
// grow the trie.
const ub8 kFarIds[] = {300, 70000, 1ull << 40};

TableState StateOf(vxlmdl_rel *rel) {
  TableState s;
  s.data = Chunks(rel);
  s.nparts = rel->num_parts_vxlmdl_rel;
  if (rel->pool_vxlmdl_rel != TRANS_VXLODL_POOL) return s;
  vxlmdlqt_meta_t *m = txntest::Meta(rel);
  s.units = Chunks(m->rel_vxlmdlqt_meta);
  s.next_uuid = m->next_uuid_vxlmdlqt_meta;
  s.applied_seq = m->applied_seq_vxlmdlqt_meta;
  s.shape_chunks = vxlmdlqt_shape_chunks(m);
  s.status = m->status_vxlmdlqt_meta;
  std::vector<ub8> ids(std::begin(kFarIds), std::end(kFarIds));
  for (ub8 id = 1; id < 64; id++) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  for (ub8 id : ids)
    if (ub8 ref = vxlmdlu_trie_get(&m->cur_blks_vxlmdlqt_meta[0], id); ref != 0) {
      s.filed.push_back(id);
      s.refs.push_back(ref);
    }
  std::sort(s.refs.begin(), s.refs.end());
  if (m->pkey_blks_vxlmdlqt_meta != nullptr) {
    vxlmutbt_iter it;
    for (vxlmutbt_pair p = vxlmutbt_iter_init(&m->pkey_blks_vxlmdlqt_meta[0], &it);
         p.key_vxlmutbt_pair != nullptr;
         p = vxlmutbt_iter_next(&m->pkey_blks_vxlmdlqt_meta[0], &it))
      s.keys++;
  }
  return s;
}

// The first column of every row a reader taking its view now sees at snapshot 100, sorted.
std::vector<ub8> Seen(vxlmdl_rel *rel) {
  txntest::TrackerScan scan(rel, 100);
  std::vector<ub8> v = scan.Read();
  std::sort(v.begin(), v.end());
  return v;
}

// Rows named by the first column: 8-byte values (or keys) and the row id.
std::vector<Row> Rows(const std::vector<ub8> &firsts) {
  std::vector<Row> rows;
  for (ub8 f : firsts) rows.push_back({Cell(f), Cell(f + 5000)});
  return rows;
}

// One chunk of an append or load: its partition, first-column values, unit id and whether its
// first column has NULL bits (a stack the table holds no chunk of yet).
struct Piece {
  vxlocot_pid_t pid;
  std::vector<ub8> firsts;
  ub8 uuid;
  bool nullable = false;
};

struct Case {
  const char *name;
  vxlodl_pool pool;
  bool keyed;
  std::vector<Piece> loaded;  // the table before the append
  std::vector<Piece> append;  // into a loaded partition and into new ones
};

vxlodl_rsch Schema(const Case &c) {
  vxlodl_rsch rs = {};
  rs.nlparts_vxlodl_rsch = 1;
  if (c.keyed) rs.pkey_ncols_vxlodl_rsch = 1;  // column 0
  return rs;
}

vxlodl_cnk *Data(const Piece &p) {
  return txntest::BuildData({Col{8, p.nullable}, Col{8, false}}, Rows(p.firsts), 1024);
}

std::vector<Version> UnitOf(const Piece &p) {
  return {{p.uuid, 0, 2, kCur, 0, static_cast<ub4>(p.firsts.size())}};
}

vxlmdl_rel *Loaded(const Case &c, vxlocot_oid_t oid) {
  vxlodl_rsch rs = Schema(c);
  vxlmdl_rel *rel = nullptr;
  EXPECT_EQ(vxlmdlq_rel_create(&rel, oid, 8, &rs, c.pool), OK_VXLOCOT_RET);
  for (const Piece &p : c.loaded) {
    if (c.pool == TRANS_VXLODL_POOL)
      txntest::AddLoaded(rel, p.pid, Data(p), UnitOf(p));
    else
      EXPECT_EQ(vxlmdl_cswriter_append_cnk(rel, p.pid, Data(p)), OK_VXLOCOT_RET);
  }
  return rel;
}

// The append as its transaction leaves it: a relation of its own, its versions unregistered.
vxlmdl_rel *Append(const Case &c, vxlocot_oid_t oid) {
  vxlodl_rsch rs = Schema(c);
  vxlmdl_rel *tmp = nullptr;
  EXPECT_EQ(vxlmdlq_rel_create(&tmp, oid, 1, &rs, c.pool), OK_VXLOCOT_RET);
  for (const Piece &p : c.append) {
    vxlodl_cnk *d = Data(p);
    if (c.pool == TRANS_VXLODL_POOL) txntest::BuildUu(d, UnitOf(p));
    EXPECT_EQ(vxlmdl_cswriter_append_cnk(tmp, p.pid, d), OK_VXLOCOT_RET);
  }
  return tmp;
}

void ExpectSame(const TableState &got, const TableState &want) {
  EXPECT_EQ(got.data, want.data);
  EXPECT_EQ(got.units, want.units);
  EXPECT_EQ(got.nparts, want.nparts);
  EXPECT_EQ(got.next_uuid, want.next_uuid);
  EXPECT_EQ(got.applied_seq, want.applied_seq);
  EXPECT_EQ(got.shape_chunks, want.shape_chunks);
  EXPECT_EQ(got.status, want.status);
  EXPECT_EQ(got.filed, want.filed);
  EXPECT_EQ(got.refs, want.refs);
  EXPECT_EQ(got.keys, want.keys);
}

// The table after the append merged whole: the append's chunks (and version chunks) behind the
// table's in each partition, one more change applied.
// The table after the append merged whole: the append's chunks (and version chunks) behind the
// table's in each partition, one more change applied, its units filed under new ids (by key:
// handed out from the table's next one, each under its first key).
TableState Merged(const TableState &before, vxlmdl_rel *tmp, const Case &c) {
  TableState after = before;
  if (c.pool != TRANS_VXLODL_POOL) {
    for (const auto &[pid, cs] : Chunks(tmp)) {
      if (after.data[pid].empty()) after.nparts++;
      after.data[pid].insert(after.data[pid].end(), cs.begin(), cs.end());
    }
    return after;
  }
  after.applied_seq++;
  ub4 i = 0;
  for (const auto &[pid, cs] : Chunks(tmp)) {
    if (after.data[pid].empty()) after.nparts++;
    for (vxlodl_cnk *d : cs) {
      after.data[pid].push_back(d);
      after.units[pid].push_back(d->cm_vxlodl_cnk);
      after.shape_chunks++;
      after.filed.push_back(c.keyed ? after.next_uuid++ : c.append[i].uuid);
      after.refs.push_back(vxlmdlqt_ref(d->cm_vxlodl_cnk, 0));
      if (c.keyed) after.keys++;
      i++;
    }
  }
  std::sort(after.filed.begin(), after.filed.end());
  std::sort(after.refs.begin(), after.refs.end());
  return after;
}

std::vector<ub8> AllFirsts(const Case &c) {
  std::vector<ub8> v;
  for (const auto *ps : {&c.loaded, &c.append})
    for (const Piece &p : *ps) v.insert(v.end(), p.firsts.begin(), p.firsts.end());
  std::sort(v.begin(), v.end());
  return v;
}

const Case kCases[] = {
    {"by row id",
     TRANS_VXLODL_POOL,
     false,
     {{1, {10, 20, 30}, 1}},
     {{1, {40, 50}, 2}, {2, {60}, 300, true}, {2, {70, 80}, 70000}, {3, {90}, 1ull << 40}}},
    {"by key",
     TRANS_VXLODL_POOL,
     true,
     {{1, {10, 20, 30}, 1}},
     {{1, {40, 50}, 0}, {2, {60}, 0}, {2, {70, 80}, 0}, {3, {90}, 0}}},
    {"snapshot",
     SNAPSHOT_VXLODL_POOL,
     false,
     {{1, {10, 20, 30}, 0}},
     {{1, {40, 50}, 0}, {2, {60}, 0}, {3, {90}, 0}}},
};

TEST_F(TxnTest, AnAppendRefusedAnyAllocationLeavesTheTableAsItWasAndMergesWholeAfter) {
  On(0, [] {
    vxlocot_oid_t oid = 9100;
    for (const Case &c : kCases) {
      SCOPED_TRACE(c.name);
      const bool trans = c.pool == TRANS_VXLODL_POOL;
      std::vector<ub8> old_firsts;
      for (const Piece &p : c.loaded)
        old_firsts.insert(old_firsts.end(), p.firsts.begin(), p.firsts.end());
      bool reached_end = false;
      for (ub8 k = 1; k < 500 && !reached_end; k++) {
        SCOPED_TRACE(k);
        vxlmdl_rel *rel = Loaded(c, ++oid);
        vxlmdl_rel *tmp = Append(c, oid);
        const TableState before = StateOf(rel);
        const TableState merged = Merged(before, tmp, c);
        bool refused = false;
        const vxlocot_ret_t rc = MergeRefusing(k, rel, tmp, &refused);
        // Past the last allocation nothing was refused: the merge had all it asked for.
        if (!refused) {
          EXPECT_EQ(rc, OK_VXLOCOT_RET);
          reached_end = true;
        }
        // A refusal that the merge makes do without (a scratch record on the stack) may still
        // merge; one it cannot leaves the table as it was.
        if (rc != OK_VXLOCOT_RET) {
          ExpectSame(StateOf(rel), before);
          if (trans) {
            EXPECT_EQ(Seen(rel), old_firsts);
          }
          // Nothing of the refused merge is held against the same append now.
          ASSERT_EQ(vxlmdla_merge_rel(rel, tmp, 0, VXLMRTSA_NULL_ACTOR), OK_VXLOCOT_RET);
        }
        ExpectSame(StateOf(rel), merged);
        if (trans) {
          EXPECT_EQ(Seen(rel), AllFirsts(c));
        }
        vxlmdlq_rel_destroy(tmp);
        vxlmdlq_rel_destroy(rel);
      }
      EXPECT_TRUE(reached_end);
    }
  });
}

}  // namespace

}  // namespace colstore_append_merge_test

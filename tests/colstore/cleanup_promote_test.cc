// The cleanup job and the promote actor in a running node: where partitions
// are freed, the end of a cleanup round, unload through the data-layer actor
// (deferred while a reader is inside its epoch), promotion into the relation
// table and taking a base relation out of service.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "colstore/actor/data_layer_cleanup.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/actor/data_layer_jobs.h"
#include "colstore/actor/promote_actor.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/chunk_store_writer.h"
#include "control/control_ha.h"
#include "runtime/bootstrap.h"
#include "support/data_layer_test_support.h"

namespace colstore_cleanup_promote_test {

namespace {

using dltest::HostEnd;
using dltest::MakeChunk;
using dltest::NodeTest;
using vxltest::Runtime;

// ---- Which core destroyed which chunk ----
//
// A tracked chunk's metadata allocator gets a destroy function that notes the
// chunk id and the core it runs on before destroying the arena.

struct Tracked {
  vxlodlma_destroy_fp orig;
  vxlocot_cid_t cid;
};
std::mutex mu;
std::map<void *, Tracked> live;                        // arena -> chunk
std::vector<std::pair<vxlocot_cid_t, ub4>> destroyed;  // (chunk id, core)

void RecordingDestroy(vxlodlma_args_t args) {
  vxlodlma_destroy_fp orig = nullptr;
  {
    std::lock_guard<std::mutex> g(mu);
    auto it = live.find(args);
    if (it != live.end()) {
      orig = it->second.orig;
      destroyed.push_back({it->second.cid, vxlmrt_get_core_id()});
      live.erase(it);
    }
  }
  if (orig != nullptr) orig(args);
}

vxlodl_cnk *TrackedChunk(vxlocot_cid_t cid) {
  vxlodl_cnk *cnk = MakeChunk(cid, 16);
  vxlodlma_t *meta = cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf;
  std::lock_guard<std::mutex> g(mu);
  live[meta->args_vxlodlma] = Tracked{meta->destroy_vxlodlma, cid};
  meta->destroy_vxlodlma = RecordingDestroy;
  return cnk;
}

size_t DestroyedCount() {
  std::lock_guard<std::mutex> g(mu);
  return destroyed.size();
}
std::vector<std::pair<vxlocot_cid_t, ub4>> Destroyed() {
  std::lock_guard<std::mutex> g(mu);
  return destroyed;
}

ub4 ChunksIn(vxlmdl_rel *rel) {
  ub4 n = 0;
  vxlmdl_rel_iter *rit = nullptr;
  EXPECT_EQ(vxlmdlc_rel_iter_create(rel, &rit), OK_VXLOCOT_RET);
  vxlmdl_part *part = nullptr;
  while (vxlmdlc_rel_iter_next(rit, &part) == OK_VXLOCOT_RET && part != nullptr) {
    vxlmdl_cswriter_iter_t *it = nullptr;
    EXPECT_EQ(vxlmdl_cswriter_iter_create(rel, vxlmdl_part_get_pid(part), &it), OK_VXLOCOT_RET);
    vxlodl_cnk *cnk = nullptr;
    while (vxlmdl_cswriter_get_next_cnk(it, &cnk) == OK_VXLOCOT_RET && cnk != nullptr) n++;
    vxlmdl_cswriter_iter_destroy(it);
  }
  vxlmdl_cswriter_rel_iter_destroy(rit);
  return n;
}

// ---- A test actor: observes the data-layer actor, asks for promotions ----

std::atomic<int> rounds_done{0};
std::atomic<int> prmt_done{0};
std::atomic<int> prmt_failed{0};  // PRMTDONE replies that report a failure

struct PromoteAsk {
  std::vector<vxlmdl_rel *> rels;  // one request
  vxlodl_pool pool;
  std::atomic<ub4> *gate = nullptr;
};

constexpr vxlmrtsa_msgt_t kAskPromote = VXLMRTSA_MSGT_SPC_TST_BGN + 1;
constexpr vxlmrtsa_msgt_t kQueryDone = 0x03000009;

vxlocot_ret_t probe_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  switch (vxlmrtsa_msg_get_type(msg)) {
    case kAskPromote: {
      auto *ask = static_cast<PromoteAsk *>(vxlmrtsa_msg_get_pay(msg));
      EXPECT_EQ(vxlmdlj_prmt_rels(self, ask->rels.data(), static_cast<ub4>(ask->rels.size()),
                                  ask->pool, ask->gate),
                OK_VXLOCOT_RET);
      break;
    }
    case kQueryDone:
      rounds_done.fetch_add(1);
      break;
    case PRMTDONE_VXLMDL_MSGT:
      if (vxlmrtsa_msg_get_pay(msg) != VXLMDL_PRMTDONE_PROMOTED) prmt_failed.fetch_add(1);
      // A refused relation is given back: freed here as its query would free it.
      if (vxlmdl_rel *back = vxlmdl_prmtdone_returned(vxlmrtsa_msg_get_pay(msg)); back != nullptr)
        vxlmdlj_dlc_rel(self, back);
      prmt_done.fetch_add(1);
      break;
    default:
      break;
  }
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

void SendTo(vxlmrtsa_id_t dest, vxlmrtsa_msgt_t type, void *pay) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, type, pay, nullptr, nullptr);
  ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, dest, &m), OK_VXLOCOT_RET);
}

class CleanupPromoteTest : public NodeTest {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> g(mu);
      destroyed.clear();
    }
    rounds_done = 0;
    prmt_done = 0;
    On(1, [&] {
      ASSERT_EQ(vxlmrtsa_add(&probe_, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                             VXLMRTSA_UNIT_TEST_ACTOR_TYPE, probe_act, nullptr),
                OK_VXLOCOT_RET);
    });
    vxlmrtsa_observe(probe_, vxlmdl_ctx_get_dla());
  }
  void TearDown() override {
    vxlmrtsa_unobserve(probe_, vxlmdl_ctx_get_dla());
    // The unregistration is a message to the data-layer actor: let it pass
    // before the probe goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    vxlmrtsa_kill(probe_);
  }
  // A relation created on core `owner` with one tracked chunk in each of
  // partitions 0..nparts-1 (chunk id = base + partition id).
  static vxlmdl_rel *MakeRel(ub4 owner, vxlocot_oid_t oid, vxlodl_pool pool, ub4 nparts,
                             vxlocot_cid_t base) {
    vxlmdl_rel *rel = nullptr;
    On(owner, [&] {
      ASSERT_EQ(vxlmdlq_rel_create(&rel, oid, nparts + 1, nullptr, pool), OK_VXLOCOT_RET);
      for (ub4 p = 0; p < nparts; p++) {
        ASSERT_EQ(vxlmdl_cswriter_append_cnk(rel, p, TrackedChunk(base + p)), OK_VXLOCOT_RET);
      }
    });
    return rel;
  }
  // Ends a cleanup round the way the query side does.
  static void EndRound() {
    vxlmrtsa_msg_t m;
    vxlmrtsa_msg_init(&m, DLC_END_VXLMDL_MSGT, nullptr, nullptr, nullptr);
    ASSERT_EQ(vxlmrtst_send(VXLMRTSA_NULL_ACTOR, vxlmdl_ctx_get_dlc_troupe(), &m,
                            VXLMRTST_DIST_BCAST_DEF),
              OK_VXLOCOT_RET);
  }
  vxlmrtsa_id_t probe_ = VXLMRTSA_NULL_ACTOR;
};

TEST_F(CleanupPromoteTest, PartitionsAreDealtRoundRobinOverTheCoresAndEachRoundEndsOnce) {
  // Five partitions over four cleanup actors: the cores free 2, 1, 1, 1 of
  // them, whichever actor received the relation.
  vxlmdl_rel *rel = MakeRel(2, 9101, INTERMEDIATE_VXLODL_POOL, 5, 100);
  ASSERT_NE(rel, nullptr);
  vxlmdlj_dlc_rel(VXLMRTSA_NULL_ACTOR, rel);
  ASSERT_TRUE(Runtime::WaitFor([] { return DestroyedCount() == 5; }));
  std::map<ub4, int> per_core;
  std::vector<vxlocot_cid_t> cids;
  for (auto &d : Destroyed()) {
    per_core[d.second]++;
    cids.push_back(d.first);
  }
  EXPECT_EQ(per_core, (std::map<ub4, int>{{0, 2}, {1, 1}, {2, 1}, {3, 1}}));
  std::sort(cids.begin(), cids.end());
  EXPECT_EQ(cids, (std::vector<vxlocot_cid_t>{100, 101, 102, 103, 104}));

  // Every cleanup actor reports the end of the round; the data-layer actor
  // tells its observers once per round, and the count starts again.
  EndRound();
  ASSERT_TRUE(Runtime::WaitFor([] { return rounds_done.load() == 1; }));
  EndRound();
  ASSERT_TRUE(Runtime::WaitFor([] { return rounds_done.load() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(rounds_done.load(), 2);
}

TEST_F(CleanupPromoteTest, OverflowAndEmptyRelationsAreFreedToo) {
  // An overflow relation's partitions come from its list.
  vxlmdl_rel *ovf = nullptr;
  On(3, [&] {
    ASSERT_EQ(vxlmdlq_rel_create(&ovf, 9102, 1, nullptr, OVERFLOW_VXLODL_POOL), OK_VXLOCOT_RET);
    for (ub4 p = 0; p < 3; p++) {
      vxlmdl_part *part = nullptr;
      ASSERT_EQ(vxlmdl_part_create(&part, p), OK_VXLOCOT_RET);
      ASSERT_EQ(vxlmdl_part_put_cnk(part, TrackedChunk(200 + p)), OK_VXLOCOT_RET);
      ASSERT_EQ(vxlmdl_cswriter_insert_partition(ovf, part), OK_VXLOCOT_RET);
    }
  });
  vxlmdl_rel *empty = MakeRel(0, 9103, SNAPSHOT_VXLODL_POOL, 0, 0);
  vxlmdlj_dlc_rel(VXLMRTSA_NULL_ACTOR, ovf);
  vxlmdlj_dlc_rel(VXLMRTSA_NULL_ACTOR, empty);
  ASSERT_TRUE(Runtime::WaitFor([] { return DestroyedCount() == 3; }));
  EndRound();
  ASSERT_TRUE(Runtime::WaitFor([] { return rounds_done.load() == 1; }));
}

// A node stopping destroys its actors with their mailboxes: a cleanup message still queued
// there is dropped unread, and frees what it carries as it goes, on the core dropping it.
TEST_F(CleanupPromoteTest, ACleanupMessageDroppedUnreadFreesWhatItCarries) {
  vxlmdl_rel *rel = MakeRel(1, 9104, INTERMEDIATE_VXLODL_POOL, 3, 300);
  ASSERT_NE(rel, nullptr);
  vxlmdl_part *part = nullptr;
  vxlmdl_dlc_msg_t *dmsg = nullptr;
  On(2, [&] {
    ASSERT_EQ(vxlmdl_part_create(&part, 0), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdl_part_put_cnk(part, TrackedChunk(310)), OK_VXLOCOT_RET);
    ASSERT_EQ(vxlmdl_dlc_msg_init(&dmsg, part, vxlmdl_rel_get_gc_prop(rel)), OK_VXLOCOT_RET);
  });
  const struct {
    vxlmrtsa_msgt_t type;
    void *pay;
    ub4 core;
    std::vector<vxlocot_cid_t> freed;
  } cases[] = {
      {DLC_REL_VXLMDL_MSGT, rel, 1, {300, 301, 302}},
      {DLC_PART_VXLMDL_MSGT, dmsg, 2, {310}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type == DLC_REL_VXLMDL_MSGT ? "relation" : "partition");
    {
      std::lock_guard<std::mutex> g(mu);
      destroyed.clear();
    }
    vxlmrtsa_msg_t m;
    vxlmdlj_dlc_msg(&m, c.type, c.pay);
    On(c.core, [&] { vxlmrtsa_msg_free_pay(&m); });
    std::vector<vxlocot_cid_t> cids;
    for (auto &d : Destroyed()) {
      EXPECT_EQ(d.second, c.core);
      cids.push_back(d.first);
    }
    std::sort(cids.begin(), cids.end());
    EXPECT_EQ(cids, c.freed);
  }
}

TEST_F(CleanupPromoteTest, UnloadHandsTheRelationToCleanupOnceItsReadersHaveLeft) {
  ASSERT_TRUE(Runtime::WaitFor([] { return vxlcrtha_hwinfo_is_received() != FALSE; }));
  // The host's listening end takes the unload acknowledgement.
  HostEnd host;
  const vxlocot_oid_t oid = 9104;
  vxlmdl_rel *rel = MakeRel(1, oid, SNAPSHOT_VXLODL_POOL, 3, 300);
  ASSERT_EQ(vxlmdl_rt_put_rel(vxlmdl_ctx_get_rt(), rel), OK_VXLOCOT_RET);

  // A reader inside its epoch holds the relation past the unload.
  vxlmutem_t *em = vxlmdl_ctx_get_epoch_mgr();
  vxlmutem_eid eid = vxlmutem_enter_epoch(em);
  ASSERT_NE(eid, 0u);

  HostEnd::Send(host.Unld(oid));

  ASSERT_TRUE(
      Runtime::WaitFor([&] { return vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid) == nullptr; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(DestroyedCount(), 0u) << "freed while a reader was still inside its epoch";
  EXPECT_EQ(ChunksIn(rel), 3u);

  // The reader leaves; the data-layer actor's next message runs the deferred
  // hand-over, and the cleanup job frees every partition.
  vxlmutem_exit_epoch(em, eid);
  SendTo(vxlmdl_ctx_get_dla(), MCNK_VXLMDL_MSGT, nullptr);
  ASSERT_TRUE(Runtime::WaitFor([] { return DestroyedCount() == 3; }));
  EndRound();
  ASSERT_TRUE(Runtime::WaitFor([] { return rounds_done.load() == 1; }));
}

TEST_F(CleanupPromoteTest, PromotionMakesABaseRelationWhicheverPoolWasAskedFor) {
  const vxlodl_pool asked[] = {INTERMEDIATE_VXLODL_POOL, TRANS_VXLODL_POOL, SNAPSHOT_VXLODL_POOL};
  vxlocot_oid_t oid = 9110;
  for (vxlodl_pool pool : asked) {
    SCOPED_TRACE(static_cast<int>(pool));
    oid++;
    prmt_done = 0;
    prmt_failed = 0;
    vxlmdl_rel *rel = MakeRel(3, oid, INTERMEDIATE_VXLODL_POOL, 2, 400 + 10 * oid);
    ASSERT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), nullptr);
    PromoteAsk ask{{rel}, pool};
    SendTo(probe_, kAskPromote, &ask);
    ASSERT_TRUE(Runtime::WaitFor([] { return prmt_done.load() == 1; }));

    EXPECT_EQ(prmt_failed.load(), 0);
    EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), rel);
    EXPECT_EQ(rel->pool_vxlmdl_rel, SNAPSHOT_VXLODL_POOL);
    EXPECT_EQ(vxlmdl_rel_get_state(rel), RDY_VXLMDL_RELST);
    EXPECT_EQ(rel->vxlmdl_cswriter_append_cnk_int, &vxlmdlc_rel_append_cnk_base);
    EXPECT_EQ(rel->vxlmdl_cswriter_get_next_cnk_int, &vxlmdl_cswriter_get_next_cnk_base);
    EXPECT_EQ(rel->vxlmdl_cs_destroy_int, &vxlmdl_cs_destroy_base);
    EXPECT_EQ(rel->vxlmdl_cswriter_insert_partition_int, &vxlmdl_cswriter_pt_insert_partition);
    EXPECT_NE(vxlmdl_rel_get_qmeta(rel), nullptr);
    EXPECT_EQ(ChunksIn(rel), 2u);
    EXPECT_EQ(DestroyedCount(), 0u);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(prmt_done.load(), 1) << "one PRMTDONE per request";

  // Taking them out of service: out of the table, into the cleanup job.
  for (vxlocot_oid_t o = 9111; o <= oid; o++) {
    SendTo(vxlmdl_ctx_get_prmt_act(), UNLD_BASE_REL_VXLMDL_MSGT,
           reinterpret_cast<void *>(static_cast<uintptr_t>(o)));
  }
  ASSERT_TRUE(Runtime::WaitFor([] { return DestroyedCount() == 6; }));
  for (vxlocot_oid_t o = 9111; o <= oid; o++)
    EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), o), nullptr);
  // An oid that is not loaded changes nothing.
  SendTo(vxlmdl_ctx_get_prmt_act(), UNLD_BASE_REL_VXLMDL_MSGT,
         reinterpret_cast<void *>(uintptr_t{9199}));
  EndRound();
  ASSERT_TRUE(Runtime::WaitFor([] { return rounds_done.load() == 1; }));
  EXPECT_EQ(DestroyedCount(), 6u);
}

TEST_F(CleanupPromoteTest, PromotingAnOidThatIsInTheTableKeepsTheTableAndGivesTheNewcomerBack) {
  const vxlocot_oid_t oid = 9120;
  vxlmdl_rel *old_rel = MakeRel(0, oid, SNAPSHOT_VXLODL_POOL, 1, 500);
  ASSERT_EQ(vxlmdl_rt_put_rel(vxlmdl_ctx_get_rt(), old_rel), OK_VXLOCOT_RET);
  vxlmdl_rel *newcomer = MakeRel(2, oid, INTERMEDIATE_VXLODL_POOL, 2, 510);
  PromoteAsk ask{{newcomer}, SNAPSHOT_VXLODL_POOL};
  prmt_failed = 0;
  SendTo(probe_, kAskPromote, &ask);
  ASSERT_TRUE(Runtime::WaitFor([] { return prmt_done.load() == 1; }));
  EXPECT_EQ(prmt_failed.load(), 1) << "the refused promotion is reported as failed";
  ASSERT_TRUE(Runtime::WaitFor([] { return DestroyedCount() == 2; }));
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), old_rel);
  for (auto &d : Destroyed()) EXPECT_GE(d.first, 510u);

  SendTo(vxlmdl_ctx_get_prmt_act(), UNLD_BASE_REL_VXLMDL_MSGT,
         reinterpret_cast<void *>(uintptr_t{oid}));
  ASSERT_TRUE(Runtime::WaitFor([] { return DestroyedCount() == 3; }));
  EndRound();
  ASSERT_TRUE(Runtime::WaitFor([] { return rounds_done.load() == 1; }));
}

TEST_F(CleanupPromoteTest, AGateDecidesOnceForEveryPromotionOfItsRequester) {
  // Shut first (its requester ended): the promotion is refused and the relation given back, the
  // oid left free. Taken first: every later promotion behind it goes on, and the requester can
  // no longer withdraw them.
  std::atomic<ub4> shut{VXLMDL_PRMT_GATE_OPEN};
  ASSERT_TRUE(vxlmdl_prmt_gate_shut(&shut));
  ASSERT_TRUE(vxlmdl_prmt_gate_shut(&shut)) << "shutting twice still reads shut";
  vxlmdl_rel *withdrawn = MakeRel(1, 9130, INTERMEDIATE_VXLODL_POOL, 2, 600);
  PromoteAsk ask{{withdrawn}, SNAPSHOT_VXLODL_POOL, &shut};
  prmt_failed = 0;
  SendTo(probe_, kAskPromote, &ask);
  ASSERT_TRUE(Runtime::WaitFor([] { return prmt_done.load() == 1; }));
  EXPECT_EQ(prmt_failed.load(), 1);
  ASSERT_TRUE(Runtime::WaitFor([] { return DestroyedCount() == 2; }));
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 9130), nullptr);
  EXPECT_EQ(shut.load(), VXLMDL_PRMT_GATE_SHUT);

  std::atomic<ub4> gate{VXLMDL_PRMT_GATE_OPEN};
  vxlmdl_rel *first = MakeRel(1, 9131, INTERMEDIATE_VXLODL_POOL, 1, 610);
  vxlmdl_rel *second = MakeRel(3, 9132, INTERMEDIATE_VXLODL_POOL, 1, 620);
  PromoteAsk a{{first}, SNAPSHOT_VXLODL_POOL, &gate};
  PromoteAsk b{{second}, SNAPSHOT_VXLODL_POOL, &gate};
  SendTo(probe_, kAskPromote, &a);
  ASSERT_TRUE(Runtime::WaitFor([] { return prmt_done.load() == 2; }));
  EXPECT_EQ(gate.load(), VXLMDL_PRMT_GATE_TAKEN);
  EXPECT_FALSE(vxlmdl_prmt_gate_shut(&gate)) << "a promotion took effect: too late to withdraw";
  SendTo(probe_, kAskPromote, &b);
  ASSERT_TRUE(Runtime::WaitFor([] { return prmt_done.load() == 3; }));
  EXPECT_EQ(prmt_failed.load(), 1);
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 9131), first);
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 9132), second);

  for (vxlocot_oid_t o : {9131u, 9132u})
    SendTo(vxlmdl_ctx_get_prmt_act(), UNLD_BASE_REL_VXLMDL_MSGT,
           reinterpret_cast<void *>(uintptr_t{o}));
  ASSERT_TRUE(Runtime::WaitFor([] { return DestroyedCount() == 4; }));
  EndRound();
  ASSERT_TRUE(Runtime::WaitFor([] { return rounds_done.load() == 1; }));
}

// One request carries every relation of a query: they become tables all or none. One that
// cannot (its oid a table, named twice, an overflow relation) or a shut gate refuses them all,
// each given back as it came and its oid left free; the tables there before are kept.
TEST_F(CleanupPromoteTest, AQuerysPromotionsAreMadeAllOrNone) {
  enum Spoiler { kNone, kOidIsATable, kOidTwice, kOverflow, kGateShut };
  const struct {
    const char *name;
    Spoiler spoiler;
  } cases[] = {
      {"all fit", kNone},           {"second oid is a table", kOidIsATable},
      {"one oid twice", kOidTwice}, {"an overflow relation", kOverflow},
      {"gate shut", kGateShut},
  };
  vxlocot_oid_t oid = 9200;
  vxlocot_cid_t cid = 700;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const vxlocot_oid_t a_oid = ++oid;
    const vxlocot_oid_t b_oid = c.spoiler == kOidTwice ? a_oid : ++oid;
    vxlmdl_rel *table = nullptr;
    if (c.spoiler == kOidIsATable) {
      table = MakeRel(0, b_oid, SNAPSHOT_VXLODL_POOL, 1, cid += 10);
      ASSERT_EQ(vxlmdl_rt_put_rel(vxlmdl_ctx_get_rt(), table), OK_VXLOCOT_RET);
    }
    vxlmdl_rel *a = MakeRel(1, a_oid, INTERMEDIATE_VXLODL_POOL, 2, cid += 10);
    vxlmdl_rel *b =
        MakeRel(2, b_oid, c.spoiler == kOverflow ? OVERFLOW_VXLODL_POOL : INTERMEDIATE_VXLODL_POOL,
                c.spoiler == kOverflow ? 0 : 1, cid += 10);
    std::atomic<ub4> gate{VXLMDL_PRMT_GATE_OPEN};
    if (c.spoiler == kGateShut) {
      ASSERT_TRUE(vxlmdl_prmt_gate_shut(&gate));
    }
    const size_t destroyed_before = DestroyedCount();
    prmt_done = 0;
    prmt_failed = 0;
    PromoteAsk ask{{a, b}, SNAPSHOT_VXLODL_POOL, &gate};
    SendTo(probe_, kAskPromote, &ask);
    ASSERT_TRUE(Runtime::WaitFor([] { return prmt_done.load() == 2; }));

    const bool made = c.spoiler == kNone;
    EXPECT_EQ(prmt_failed.load(), made ? 0 : 2) << "one answer per relation, all alike";
    if (made) {
      EXPECT_EQ(gate.load(), VXLMDL_PRMT_GATE_TAKEN);
      EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), a_oid), a);
      EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), b_oid), b);
      EXPECT_EQ(b->pool_vxlmdl_rel, SNAPSHOT_VXLODL_POOL);
      for (vxlocot_oid_t o : {a_oid, b_oid})
        SendTo(vxlmdl_ctx_get_prmt_act(), UNLD_BASE_REL_VXLMDL_MSGT,
               reinterpret_cast<void *>(uintptr_t{o}));
      ASSERT_TRUE(Runtime::WaitFor([&] { return DestroyedCount() == destroyed_before + 3; }));
      continue;
    }
    EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), a_oid), nullptr);
    EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), b_oid), table);
    EXPECT_NE(gate.load(), VXLMDL_PRMT_GATE_TAKEN) << "a refused request takes no gate";
    // The given-back relations are freed by the probe, as their query would.
    const size_t refused_chunks = c.spoiler == kOverflow ? 2 : 3;
    ASSERT_TRUE(
        Runtime::WaitFor([&] { return DestroyedCount() == destroyed_before + refused_chunks; }));
    if (table != nullptr) {
      SendTo(vxlmdl_ctx_get_prmt_act(), UNLD_BASE_REL_VXLMDL_MSGT,
             reinterpret_cast<void *>(uintptr_t{b_oid}));
      ASSERT_TRUE(Runtime::WaitFor(
          [&] { return DestroyedCount() == destroyed_before + refused_chunks + 1; }));
    }
  }
  EndRound();
  ASSERT_TRUE(Runtime::WaitFor([] { return rounds_done.load() == 1; }));
}

}  // namespace

}  // namespace colstore_cleanup_promote_test

#include "runtime/troupes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "runtime/platform.h"
#include "runtime/scheduler.h"
#include "runtime/serialized.h"
#include "support/runtime_fixture.h"

namespace runtime_troupes_test {

namespace {

using vxltest::Runtime;

constexpr vxlmrtsa_msgt_t kTestMsg = VXLMRTSA_MSGT_SPC_TST_BGN + 1;

// What a troupe member saw of one message, in the order the members handled
// them (one worker thread per core, so a core's entries keep its order).
struct Delivery {
  vxlmrtsa_id_t self;
  ub4 core;
  ub4 flags;
  void *pay;
  void *arg;
};

std::mutex g_mutex;
std::vector<Delivery> g_deliveries;
std::atomic<int> g_pay_frees{0};

std::vector<Delivery> Deliveries() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_deliveries;
}

size_t DeliveryCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_deliveries.size();
}

// Member behaviour: records the message and frees it the way every troupe
// member must: the payload only from the copy without the BROADCAST flag.
vxlocot_ret_t record_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_deliveries.push_back(
        {self, rt_platform_get_core_id(), msg->flags_vxlmrtsa_msg, msg->pay_vxlmrtsa_msg, *args});
  }
  if ((msg->flags_vxlmrtsa_msg & VXLMRTSA_MSG_FLAG_BROADCAST) == 0) vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t counting_free(void *pay, void *) {
  g_pay_frees.fetch_add(1);
  vxlmrtm_free(pay);
  return OK_VXLOCOT_RET;
}

void *count_slots_sync(void *) {
  vxlmrtsa_dbcore_ctx_t *table = vxlmrtsc_get_actor_lookup_info(rt_platform_get_core_id());
  uintptr_t n = 0;
  for (ub4 s = 0; s < table->length; ++s) n += table->actor_list[s] != nullptr ? 1 : 0;
  return reinterpret_cast<void *>(n);
}

// Occupied slots in core's actor table.
uintptr_t SlotCount(ub4 core) {
  return reinterpret_cast<uintptr_t>(vxlmrtc_serialized(core, count_slots_sync, nullptr));
}

// A killed actor is dropped when its scheduler next walks its run list; the
// kill wakes that core, so this needs no help.
bool AllGone(Runtime &, const std::vector<vxlmrtsa_id_t> &ids) {
  return Runtime::WaitFor([&] {
    for (vxlmrtsa_id_t id : ids) {
      if (vxlmrtsa_id_to_act(id) != nullptr) return false;
    }
    return true;
  });
}

class TroupeTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }

  static void Reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_deliveries.clear();
    g_pay_frees.store(0);
  }

  // Adds a recording troupe from a worker core, the way runtime code does.
  static vxlmrtst_id_t AddTroupe(Runtime &rt, ub4 dop, void **init_args = nullptr) {
    vxlmrtst_id_t troupe = VXLMRTST_NULL_TROUPE;
    vxlocot_ret_t rc = FUNKNOWN_VXLOCOT_RET;
    rt.RunOnCore(0, [&] {
      rc = vxlmrtst_add(&troupe, VXLMRTSA_INIT_ACTOR, dop, VXLMRTSA_PRIO_HIGH,
                        VXLMRTSA_UNIT_TEST_TROUPE_ACTOR_TYPE, record_act, init_args);
    });
    EXPECT_EQ(rc, OK_VXLOCOT_RET);
    return troupe;
  }

  static std::vector<vxlmrtsa_id_t> Members(vxlmrtst_id_t troupe) {
    std::vector<vxlmrtsa_id_t> ids(vxlmrtst_get_dop(troupe));
    for (ub4 i = 0; i < ids.size(); ++i)
      EXPECT_EQ(vxlmrtst_get_actor(&ids[i], troupe, i), OK_VXLOCOT_RET);
    return ids;
  }

  // Kills the troupe and waits until every member is gone.
  static void KillTroupe(Runtime &rt, vxlmrtst_id_t troupe) {
    std::vector<vxlmrtsa_id_t> members = Members(troupe);
    rt.RunOnCore(0, [&] { vxlmrtst_kill(troupe); });
    EXPECT_TRUE(AllGone(rt, members));
  }
};

// ---- Records ----

TEST(TroupeRecord, CreateLaysOutMembersAfterTheRecord) {
  vxlmrtst_t *t = nullptr;
  ASSERT_EQ(vxlmrtst_create(&t, 42, 3), OK_VXLOCOT_RET);
  EXPECT_EQ(t->id_vxlmrtst, reinterpret_cast<vxlmrtst_id_t>(t));
  EXPECT_EQ(t->parent_vxlmrtst, 42u);
  EXPECT_EQ(vxlmrtst_get_dop(t->id_vxlmrtst), 3u);
  EXPECT_EQ(reinterpret_cast<void *>(t->actors_vxlmrtst), reinterpret_cast<void *>(t + 1));
  for (ub4 i = 0; i < 3; ++i) {
    vxlmrtsa_id_t member = 99;
    EXPECT_EQ(vxlmrtst_get_actor(&member, t->id_vxlmrtst, i), OK_VXLOCOT_RET);
    EXPECT_EQ(member, VXLMRTSA_NULL_ACTOR);
  }
  vxlmrtsa_id_t untouched = 99;
  EXPECT_EQ(vxlmrtst_get_actor(&untouched, t->id_vxlmrtst, 3), 5);
  EXPECT_EQ(untouched, 99u);
  vxlmrtst_destroy(t->id_vxlmrtst);
}

TEST(TroupeRecord, DistributionRecords) {
  vxlmrtst_dist_t *rr = nullptr;
  ASSERT_EQ(vxlmrtst_dist_rr_create(&rr), OK_VXLOCOT_RET);
  ASSERT_NE(rr->state, nullptr);
  EXPECT_EQ(*static_cast<ub4 *>(rr->state), 0u);
  vxlmrtst_dist_rr_destroy(rr);

  vxlmrtst_dist_t *bcast = nullptr;
  ASSERT_EQ(vxlmrtst_dist_bcast_create(&bcast), OK_VXLOCOT_RET);
  EXPECT_EQ(bcast->state, nullptr);
  EXPECT_EQ(bcast->dist_fp, VXLMRTST_DIST_BCAST_DEF->dist_fp);
  vxlmrtst_dist_bcast_destroy(bcast);
}

// ---- Creation and killing ----

TEST_F(TroupeTest, MemberIOnCoreIWithItsOwnArgument) {
  Runtime rt(4);
  int args[4] = {10, 11, 12, 13};
  void *init_args[4] = {&args[0], &args[1], &args[2], &args[3]};
  vxlmrtst_id_t troupe = AddTroupe(rt, 4, init_args);
  ASSERT_NE(troupe, VXLMRTST_NULL_TROUPE);
  EXPECT_EQ(reinterpret_cast<vxlmrtst_t *>(troupe)->parent_vxlmrtst,
            static_cast<vxlmrtsa_id_t>(VXLMRTSA_INIT_ACTOR));
  std::vector<vxlmrtsa_id_t> members = Members(troupe);
  ASSERT_EQ(members.size(), 4u);
  for (ub4 i = 0; i < 4; ++i) {
    EXPECT_EQ(VXLMRTSA_ID_GET_CORE(members[i]), i);
    EXPECT_EQ(VXLMRTSA_ID_GET_TYPE(members[i]),
              static_cast<ub4>(VXLMRTSA_UNIT_TEST_TROUPE_ACTOR_TYPE));
    EXPECT_NE(vxlmrtsa_id_to_act(members[i]), nullptr);
  }
  vxlmrtsa_id_t none;
  EXPECT_EQ(vxlmrtst_get_actor(&none, troupe, 4), 5);

  // Every member is scheduled and runs with init_args[i].
  rt.RunOnCore(0, [&] {
    vxlmrtsa_msg_t msg;
    vxlmrtsa_msg_init(&msg, kTestMsg, nullptr, nullptr, nullptr);
    EXPECT_EQ(vxlmrtst_send(VXLMRTSA_NULL_ACTOR, troupe, &msg, VXLMRTST_DIST_BCAST_DEF),
              OK_VXLOCOT_RET);
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return DeliveryCount() == 4; }));
  for (const Delivery &d : Deliveries()) {
    ub4 i = VXLMRTSA_ID_GET_CORE(d.self);
    ASSERT_LT(i, 4u);
    EXPECT_EQ(d.self, members[i]);
    EXPECT_EQ(d.core, i);
    EXPECT_EQ(d.arg, init_args[i]);
  }
  KillTroupe(rt, troupe);
}

TEST_F(TroupeTest, AddRefusesDopWithoutACoreForEveryMember) {
  Runtime rt(4);
  for (ub4 dop : {0u, 5u}) {
    SCOPED_TRACE(dop);
    vxlmrtst_id_t troupe = 7;
    vxlocot_ret_t rc = OK_VXLOCOT_RET;
    rt.RunOnCore(0, [&] {
      rc = vxlmrtst_add(&troupe, VXLMRTSA_INIT_ACTOR, dop, VXLMRTSA_PRIO_HIGH,
                        VXLMRTSA_UNIT_TEST_TROUPE_ACTOR_TYPE, record_act, nullptr);
    });
    EXPECT_EQ(rc, ERANGE_VXLOCOT_RET);
    EXPECT_EQ(troupe, 7u);
  }
}

// When member i cannot be created, the members before it go away with the
// record (ASan reports the record if it leaks).
TEST_F(TroupeTest, AddUndoesThePartialTroupeWhenAMemberFails) {
  Runtime rt(4);
  // Fill core 2's actor table so that member 2 cannot be created.
  std::vector<vxlmrtsa_t *> fillers;
  for (;;) {
    vxlmrtsa_t *a = nullptr;
    vxlocot_ret_t rc = vxlmrtsa_create(&a, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                                       VXLMRTSA_UNIT_TEST_ACTOR_TYPE, record_act, nullptr, 2);
    if (rc != OK_VXLOCOT_RET) {
      ASSERT_EQ(rc, ERANGE_VXLOCOT_RET);
      break;
    }
    fillers.push_back(a);
  }
  uintptr_t before[2] = {SlotCount(0), SlotCount(1)};

  vxlmrtst_id_t troupe = 7;
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  rt.RunOnCore(3, [&] {
    rc = vxlmrtst_add(&troupe, VXLMRTSA_INIT_ACTOR, 4, VXLMRTSA_PRIO_HIGH,
                      VXLMRTSA_UNIT_TEST_TROUPE_ACTOR_TYPE, record_act, nullptr);
  });
  EXPECT_EQ(rc, ERANGE_VXLOCOT_RET);
  EXPECT_EQ(troupe, 7u);
  // Members 0 and 1 were created, then killed: their schedulers drop them.
  EXPECT_TRUE(
      Runtime::WaitFor([&] { return SlotCount(0) == before[0] && SlotCount(1) == before[1]; }));

  for (vxlmrtsa_t *a : fillers) vxlmrtsa_destroy(a);
}

TEST_F(TroupeTest, KillEndsEveryMember) {
  Runtime rt(4);
  vxlmrtst_id_t troupe = AddTroupe(rt, 4);
  ASSERT_NE(troupe, VXLMRTST_NULL_TROUPE);
  std::vector<vxlmrtsa_id_t> members = Members(troupe);
  for (vxlmrtsa_id_t id : members) EXPECT_NE(vxlmrtsa_id_to_act(id), nullptr);
  KillTroupe(rt, troupe);
}

// ---- Distributions ----

TEST_F(TroupeTest, RoundRobinVisitsMembersInTurn) {
  Runtime rt(4);
  vxlmrtst_id_t troupe = AddTroupe(rt, 3);
  ASSERT_NE(troupe, VXLMRTST_NULL_TROUPE);
  std::vector<vxlmrtsa_id_t> members = Members(troupe);
  vxlmrtst_dist_t *rr = nullptr;
  ASSERT_EQ(vxlmrtst_dist_rr_create(&rr), OK_VXLOCOT_RET);
  auto *counter = static_cast<ub4 *>(rr->state);

  rt.RunOnCore(0, [&] {
    vxlmrtsa_msg_t msg;
    // A counter outside the troupe sends nothing and stays as it is.
    *counter = 3;
    vxlmrtsa_msg_init(&msg, kTestMsg, reinterpret_cast<void *>(100), nullptr, nullptr);
    EXPECT_EQ(vxlmrtst_send(VXLMRTSA_NULL_ACTOR, troupe, &msg, rr), 5);
    EXPECT_EQ(*counter, 3u);
    *counter = 0;
    for (uintptr_t k = 0; k < 5; ++k) {
      vxlmrtsa_msg_init(&msg, kTestMsg, reinterpret_cast<void *>(k), nullptr, nullptr);
      EXPECT_EQ(vxlmrtst_send(VXLMRTSA_NULL_ACTOR, troupe, &msg, rr), OK_VXLOCOT_RET);
    }
    EXPECT_EQ(*counter, 2u);
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return DeliveryCount() >= 5; }));
  std::map<uintptr_t, vxlmrtsa_id_t> receiver;
  for (const Delivery &d : Deliveries()) receiver[reinterpret_cast<uintptr_t>(d.pay)] = d.self;
  ASSERT_EQ(receiver.size(), 5u);
  const ub4 expected[5] = {0, 1, 2, 0, 1};
  for (uintptr_t k = 0; k < 5; ++k) EXPECT_EQ(receiver[k], members[expected[k]]) << "message " << k;

  vxlmrtst_dist_rr_destroy(rr);
  KillTroupe(rt, troupe);
}

// Four copies, one payload, freed once: by member 0, whose copy alone is not
// flagged BROADCAST.
TEST_F(TroupeTest, BroadcastSharesOnePayload) {
  Runtime rt(4);
  vxlmrtst_id_t troupe = AddTroupe(rt, 4);
  ASSERT_NE(troupe, VXLMRTST_NULL_TROUPE);
  std::vector<vxlmrtsa_id_t> members = Members(troupe);
  vxlmrtst_dist_t *created = nullptr;
  ASSERT_EQ(vxlmrtst_dist_bcast_create(&created), OK_VXLOCOT_RET);

  for (vxlmrtst_dist_t *dist : {VXLMRTST_DIST_BCAST_DEF, created}) {
    SCOPED_TRACE(dist == created ? "created distribution" : "process-wide distribution");
    Reset();
    void *pay = vxlmrtm_malloc(64);
    ASSERT_NE(pay, nullptr);
    rt.RunOnCore(1, [&] {
      vxlmrtsa_msg_t msg;
      vxlmrtsa_msg_init(&msg, kTestMsg, pay, counting_free, nullptr);
      EXPECT_EQ(vxlmrtst_send(VXLMRTSA_NULL_ACTOR, troupe, &msg, dist), OK_VXLOCOT_RET);
      EXPECT_EQ(msg.flags_vxlmrtsa_msg, 0u);
    });
    ASSERT_TRUE(Runtime::WaitFor([] { return DeliveryCount() == 4 && g_pay_frees.load() == 1; }));
    int flagged = 0;
    std::set<vxlmrtsa_id_t> receivers;
    for (const Delivery &d : Deliveries()) {
      EXPECT_EQ(d.pay, pay);
      receivers.insert(d.self);
      bool bcast = (d.flags & VXLMRTSA_MSG_FLAG_BROADCAST) != 0;
      flagged += bcast ? 1 : 0;
      EXPECT_EQ(bcast, d.self != members[0]);
    }
    EXPECT_EQ(receivers, std::set<vxlmrtsa_id_t>(members.begin(), members.end()));
    EXPECT_EQ(flagged, 3);
    EXPECT_EQ(g_pay_frees.load(), 1);
  }

  vxlmrtst_dist_bcast_destroy(created);
  KillTroupe(rt, troupe);
}

TEST_F(TroupeTest, GangSendMarksCopiesAndRestoresTheCallersFlags) {
  Runtime rt(4);
  EXPECT_EQ(vxlmrtst_gang_scheduling_core, 1u);
  vxlmrtst_id_t troupe = AddTroupe(rt, 4);
  ASSERT_NE(troupe, VXLMRTST_NULL_TROUPE);
  std::vector<vxlmrtsa_id_t> members = Members(troupe);
  void *pay = vxlmrtm_malloc(32);
  ASSERT_NE(pay, nullptr);
  rt.RunOnCore(2, [&] {
    vxlmrtsa_msg_t msg;
    vxlmrtsa_msg_init(&msg, kTestMsg, pay, counting_free, nullptr);
    msg.flags_vxlmrtsa_msg = VXLMRTSA_MSG_FLAG_NO_FLUSH;
    EXPECT_EQ(vxlmrtst_send(VXLMRTSA_NULL_ACTOR, troupe, &msg, VXLMRTST_DIST_GANG_SCHED_DEF),
              OK_VXLOCOT_RET);
    EXPECT_EQ(msg.flags_vxlmrtsa_msg, VXLMRTSA_MSG_FLAG_NO_FLUSH);
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return DeliveryCount() == 4 && g_pay_frees.load() == 1; }));
  for (const Delivery &d : Deliveries()) {
    ub4 base = VXLMRTSA_MSG_FLAG_NO_FLUSH | VXLMRTSA_MSG_FLAG_RUN_NEXT;
    EXPECT_EQ(d.flags, d.self == members[0] ? base : base | VXLMRTSA_MSG_FLAG_BROADCAST);
    EXPECT_EQ(d.pay, pay);
  }
  EXPECT_EQ(__atomic_load_n(&vxlmrtst_gs_lock_state, __ATOMIC_ACQUIRE), 0u);
  EXPECT_EQ(g_pay_frees.load(), 1);
  KillTroupe(rt, troupe);
}

TEST_F(TroupeTest, SingleWorkerCoreKeepsTheGangLockOnCoreZero) {
  Runtime rt(1);
  EXPECT_EQ(vxlmrtst_gang_scheduling_core, 0u);
  vxlmrtst_id_t troupe = AddTroupe(rt, 1);
  ASSERT_NE(troupe, VXLMRTST_NULL_TROUPE);
  rt.RunOnCore(0, [&] {
    vxlmrtsa_msg_t msg;
    vxlmrtsa_msg_init(&msg, kTestMsg, reinterpret_cast<void *>(1), nullptr, nullptr);
    EXPECT_EQ(vxlmrtst_send(VXLMRTSA_NULL_ACTOR, troupe, &msg, VXLMRTST_DIST_GANG_SCHED_DEF),
              OK_VXLOCOT_RET);
    EXPECT_EQ(msg.flags_vxlmrtsa_msg, 0u);
  });
  ASSERT_TRUE(Runtime::WaitFor([] { return DeliveryCount() == 1; }));
  EXPECT_EQ(Deliveries()[0].flags, VXLMRTSA_MSG_FLAG_RUN_NEXT);
  KillTroupe(rt, troupe);
}

// ---- Gang-scheduled ordering ----

struct GangSender {
  ub4 number;  // 0 or 1
  ub4 count;
  vxlmrtst_id_t troupes[2];
  std::atomic<int> *ready;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
};

uintptr_t GangPayload(ub4 sender, ub4 k) {
  return (static_cast<uintptr_t>(sender) << 32) | k;
}

// Waits for the other sender, then gang-sends count numbered messages,
// alternating between the two troupes.
vxlocot_ret_t gang_sender_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  auto *s = static_cast<GangSender *>(msg->pay_vxlmrtsa_msg);
  vxlmrtsa_msg_destroy(msg);
  s->ready->fetch_add(1);
  while (s->ready->load() < 2) std::this_thread::yield();
  for (ub4 k = 0; k < s->count; ++k) {
    vxlmrtsa_msg_t m;
    vxlmrtsa_msg_init(&m, kTestMsg, reinterpret_cast<void *>(GangPayload(s->number, k)), nullptr,
                      nullptr);
    if (vxlmrtst_send(self, s->troupes[(k + s->number) % 2], &m, VXLMRTST_DIST_GANG_SCHED_DEF) !=
        OK_VXLOCOT_RET)
      s->failures.fetch_add(1);
  }
  s->done.store(true);
  vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
}

// Two troupes over all cores, two senders on different cores: every core
// must handle the gang-scheduled messages in one and the same order.
TEST_F(TroupeTest, GangScheduledMessagesKeepOneOrderOnEveryCore) {
  constexpr ub4 kCores = 4;
  constexpr ub4 kPerSender = 200;
  Runtime rt(kCores);
  vxlmrtst_id_t troupes[2] = {AddTroupe(rt, kCores), AddTroupe(rt, kCores)};
  ASSERT_NE(troupes[0], VXLMRTST_NULL_TROUPE);
  ASSERT_NE(troupes[1], VXLMRTST_NULL_TROUPE);

  std::atomic<int> ready{0};
  GangSender senders[2];
  const ub4 sender_cores[2] = {0, 2};
  for (ub4 s = 0; s < 2; ++s) {
    senders[s].number = s;
    senders[s].count = kPerSender;
    senders[s].troupes[0] = troupes[0];
    senders[s].troupes[1] = troupes[1];
    senders[s].ready = &ready;
    vxlmrtsa_id_t actor;
    ASSERT_EQ(vxlmrtsa_add_on_core(&actor, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                                   VXLMRTSA_UNIT_TEST_ACTOR_TYPE, gang_sender_act, nullptr,
                                   sender_cores[s]),
              OK_VXLOCOT_RET);
    vxlmrtsa_msg_t go;
    vxlmrtsa_msg_init(&go, kTestMsg, &senders[s], nullptr, nullptr);
    ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, actor, &go), OK_VXLOCOT_RET);
  }
  ASSERT_TRUE(
      Runtime::WaitFor([&] { return senders[0].done.load() && senders[1].done.load(); }, 60000));
  EXPECT_EQ(senders[0].failures.load(), 0);
  EXPECT_EQ(senders[1].failures.load(), 0);
  const size_t total = 2 * kPerSender * kCores;
  ASSERT_TRUE(Runtime::WaitFor([&] { return DeliveryCount() == total; }, 60000));

  std::vector<std::vector<uintptr_t>> order(kCores);
  for (const Delivery &d : Deliveries()) {
    EXPECT_EQ(d.flags & VXLMRTSA_MSG_FLAG_RUN_NEXT, VXLMRTSA_MSG_FLAG_RUN_NEXT);
    order[d.core].push_back(reinterpret_cast<uintptr_t>(d.pay));
  }
  ASSERT_EQ(order[0].size(), 2u * kPerSender);
  for (ub4 c = 1; c < kCores; ++c) EXPECT_EQ(order[c], order[0]) << "core " << c;
  // Each sender's own messages keep its sending order.
  ub4 next[2] = {0, 0};
  for (uintptr_t p : order[0]) {
    ub4 s = static_cast<ub4>(p >> 32);
    ASSERT_LT(s, 2u);
    EXPECT_EQ(static_cast<ub4>(p & 0xFFFFFFFFu), next[s]++);
  }

  KillTroupe(rt, troupes[0]);
  KillTroupe(rt, troupes[1]);
}

}  // namespace

}  // namespace runtime_troupes_test

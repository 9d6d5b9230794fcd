// Actors in a running runtime: ids, tables, sending, observers.
#include "runtime/actors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/memory.h"
#include "runtime/network_services.h"
#include "runtime/panic.h"
#include "runtime/scheduler.h"
#include "support/runtime_fixture.h"

namespace runtime_actors_test {

namespace {

using vxltest::Runtime;

std::atomic<int> handled{0};

vxlocot_ret_t counting_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  handled.fetch_add(1);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t idle_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

vxlmrtsa_id_t AddOn(ub4 core, vxlmrtsa_act_fp act = idle_act) {
  vxlmrtsa_id_t id = 0;
  EXPECT_EQ(vxlmrtsa_add_on_core(&id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, act, nullptr, core),
            OK_VXLOCOT_RET);
  return id;
}

TEST(Actors, IdsCarryCoreSlotCounterAndType) {
  Runtime rt(4);
  vxlmrtsa_dbcore_ctx_t *table = vxlmrtsc_get_actor_lookup_info(3);
  ub8 counter_before = table->counter;
  ub4 slot = table->next;
  vxlmrtsa_id_t id = AddOn(3);
  EXPECT_EQ(VXLMRTSA_ID_GET_CORE(id), 3u);
  EXPECT_EQ(VXLMRTSA_ID_GET_INDEX(id), slot);
  EXPECT_EQ(VXLMRTSA_ID_GET_COUNTER(id), counter_before + 1);
  EXPECT_EQ(VXLMRTSA_ID_GET_TYPE(id), static_cast<ub4>(VXLMRTSA_UNIT_TEST_ACTOR_TYPE));
  EXPECT_EQ(id, 3ull | static_cast<ub8>(slot) << 10 | (counter_before + 1) << 21 | 144ull << 56);
  ASSERT_NE(vxlmrtsa_id_to_act(id), nullptr);
  EXPECT_EQ(vxlmrtsa_id_to_act(id)->id_vxlmrtsa, id);
  vxlmrtsa_kill(id);
}

TEST(Actors, TableGrowsToNewSlotsAndStopsAt2048) {
  Runtime rt(2);
  vxlmrtsa_dbcore_ctx_t *table = vxlmrtsc_get_actor_lookup_info(1);
  std::vector<vxlmrtsa_id_t> ids;
  // Fill the first 32 slots, then the next one goes to slot 32 of 64.
  while (true) {
    bool full = true;
    for (ub4 i = 0; i < table->length; ++i) full = full && table->actor_list[i] != nullptr;
    if (full) break;
    ids.push_back(AddOn(1));
  }
  EXPECT_EQ(table->length, 32u);
  vxlmrtsa_id_t grown = AddOn(1);
  EXPECT_EQ(table->length, 64u);
  EXPECT_EQ(VXLMRTSA_ID_GET_INDEX(grown), 32u);
  ids.push_back(grown);
  // The 2049th actor of a core cannot be named (11-bit slot index).
  vxlmrtsa_t *a = nullptr;
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  while (rc == OK_VXLOCOT_RET) {
    rc = vxlmrtsa_create(&a, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW, VXLMRTSA_UNIT_TEST_ACTOR_TYPE,
                         idle_act, nullptr, 1);
    if (rc == OK_VXLOCOT_RET) ids.push_back(a->id_vxlmrtsa);
  }
  EXPECT_EQ(rc, ERANGE_VXLOCOT_RET);
  EXPECT_EQ(table->length, 2048u);
  for (ub4 i = 0; i < table->length; ++i) EXPECT_NE(table->actor_list[i], nullptr);
  // Unscheduled actors are destroyed with the tables at shut-down.
}

TEST(Actors, SendsToDestroyedActorsFailEvenWhenTheSlotIsReused) {
  Runtime rt(2);
  handled = 0;
  vxlmrtsa_id_t first = AddOn(1, counting_act);
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMRTSA_MSGT_SPC_TST_BGN, nullptr, nullptr, nullptr);
  ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, first, &msg), OK_VXLOCOT_RET);
  ASSERT_TRUE(Runtime::WaitFor([] { return handled.load() == 1; }));
  vxlmrtsa_kill(first);
  ASSERT_TRUE(Runtime::WaitFor([&] { return vxlmrtsa_id_to_act(first) == nullptr; }));
  EXPECT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, first, &msg), ENEXIST_VXLOCOT_RET);
  // Fill slots until the old one is taken again: the old id still finds nothing.
  vxlmrtsa_id_t reused = 0;
  for (int i = 0; i < 64 && VXLMRTSA_ID_GET_INDEX(reused) != VXLMRTSA_ID_GET_INDEX(first); ++i)
    reused = AddOn(1);
  ASSERT_EQ(VXLMRTSA_ID_GET_INDEX(reused), VXLMRTSA_ID_GET_INDEX(first));
  EXPECT_NE(reused, first);
  EXPECT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, first, &msg), ENEXIST_VXLOCOT_RET);
  vxlmrtsa_kill(0x12345);  // unknown: nothing happens
}

// An actor is placed in its slot already carrying its id: a lookup of the
// slot's former actor, made on another thread while the slot is taken again,
// compares a finished id (ThreadSanitizer sees the old order as a race).
TEST(Actors, ALookupOfAFormerIdNeverSeesANewActorHalfMade) {
  Runtime rt(2);
  vxlmrtsa_t *a = nullptr;
  ASSERT_EQ(vxlmrtsa_create(&a, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                            VXLMRTSA_UNIT_TEST_ACTOR_TYPE, idle_act, nullptr, 1),
            OK_VXLOCOT_RET);
  const vxlmrtsa_id_t former = a->id_vxlmrtsa;
  vxlmrtsa_destroy(a);
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::thread looker([&] {
    while (!stop.load()) found += vxlmrtsa_id_to_act(former) != nullptr;
  });
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(vxlmrtsa_create(&a, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                              VXLMRTSA_UNIT_TEST_ACTOR_TYPE, idle_act, nullptr, 1),
              OK_VXLOCOT_RET);
    EXPECT_EQ(VXLMRTSA_ID_GET_INDEX(a->id_vxlmrtsa), VXLMRTSA_ID_GET_INDEX(former));
    vxlmrtsa_destroy(a);
  }
  stop = true;
  looker.join();
  EXPECT_EQ(found.load(), 0);
}

TEST(Actors, RoundRobinPlacementFromTheCallingCore) {
  Runtime rt(4);
  std::vector<ub4> cores;
  rt.RunOnCore(2, [&] {
    for (int i = 0; i < 5; ++i) {
      vxlmrtsa_id_t id;
      ASSERT_EQ(vxlmrtsa_add(&id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                             VXLMRTSA_UNIT_TEST_ACTOR_TYPE, idle_act, nullptr),
                OK_VXLOCOT_RET);
      cores.push_back(VXLMRTSA_ID_GET_CORE(id));
    }
  });
  EXPECT_EQ(cores, (std::vector<ub4>{2, 3, 0, 1, 2}));
}

std::atomic<int> notes{0};

vxlocot_ret_t note_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  if (msg->type_vxlmrtsa_msg == VXLMRTSA_MSGT_SPC_TST_BGN + 1) notes.fetch_add(1);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

TEST(Actors, ObserversGetOneNotificationPerRegistration) {
  Runtime rt(2);
  notes = 0;
  vxlmrtsa_id_t observed = AddOn(0);
  vxlmrtsa_id_t observer = AddOn(1, note_act);
  vxlmrtsa_observe(observer, observed);
  vxlmrtsa_observe(observer, observed);
  vxlmrtsa_t *subject = vxlmrtsa_id_to_act(observed);
  // The observer list belongs to core 0: read it there.
  auto observers = [&] {
    int n = 0;
    rt.RunOnCore(0, [&] {
      for (void *e = vxloutl_head(&subject->observable_vxlmrtsa.list_vxlmrtso); e != nullptr;
           e = vxloutl_next(&subject->observable_vxlmrtsa.list_vxlmrtso, e))
        ++n;
    });
    return n;
  };
  ASSERT_TRUE(Runtime::WaitFor([&] { return observers() == 2; }));
  vxlmrtsa_msg_t note;
  vxlmrtsa_msg_init(&note, VXLMRTSA_MSGT_SPC_TST_BGN + 1, nullptr, nullptr, nullptr);
  rt.RunOnCore(0, [&] { vxlmrtsa_notify(observed, &note); });
  ASSERT_TRUE(Runtime::WaitFor([] { return notes.load() == 2; }));
  vxlmrtsa_unobserve(observer, observed);
  ASSERT_TRUE(Runtime::WaitFor([&] { return observers() == 1; }));
  rt.RunOnCore(0, [&] { vxlmrtsa_notify(observed, &note); });
  ASSERT_TRUE(Runtime::WaitFor([] { return notes.load() == 3; }));
}

TEST(Actors, BehavioursRunInTheInnerExceptionFrame) {
  Runtime rt(2);
  sb4 inside = -5;
  rt.RunOnCore(1, [&] { inside = vxlmrter_get_jmpbuf_idx(); });
  EXPECT_EQ(inside, 1);
}

// An actor that no scheduler serves (the heartbeat actor's type) keeps what
// is posted to it, so the test sees its FIFO fill.
vxlmrtsa_id_t AddUnserved(ub4 core) {
  vxlmrtsa_id_t id = 0;
  EXPECT_EQ(vxlmrtsa_add_on_core(&id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                                 VXLMRTSA_HA_HEARTBEAT_ACTOR_TYPE, idle_act, nullptr, core),
            OK_VXLOCOT_RET);
  return id;
}

// Posts a received frame (a network buffer released with the message) as the
// dispatcher does; the buffer is freed here when the post is refused.
vxlocot_ret_t PostFrame(vxlmrtsa_id_t dest) {
  void *buf = vxlmrtm_malloc_nw(64);
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, VXLMRT_MSG_TYPES_NW, buf, vxlmrtnw_free_nwpckg, buf);
  vxlocot_ret_t rc = vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, dest, &m);
  if (rc != OK_VXLOCOT_RET) vxlmrtm_free_nw(buf);
  return rc;
}

vxlocot_ret_t PostOwn(vxlmrtsa_id_t dest) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, VXLMRTSA_MSGT_SPC_TST_BGN, nullptr, nullptr, nullptr);
  return vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, dest, &m);
}

TEST(Actors, FrameLimitBoundsReceivedFramesOnly) {
  Runtime rt(2);
  vxlmrtsa_id_t id = AddUnserved(1);
  vxlmrtsa_t *actor = vxlmrtsa_id_to_act(id);
  ASSERT_NE(actor, nullptr);
  ASSERT_EQ(vxlmrtsa_set_frame_limit(id, 2), OK_VXLOCOT_RET);
  EXPECT_EQ(PostFrame(id), OK_VXLOCOT_RET);
  EXPECT_EQ(PostOwn(id), OK_VXLOCOT_RET);
  EXPECT_EQ(PostFrame(id), OK_VXLOCOT_RET);
  EXPECT_EQ(PostFrame(id), ERANGE_VXLOCOT_RET);
  EXPECT_EQ(PostFrame(id), ERANGE_VXLOCOT_RET);
  EXPECT_EQ(vxlmrtsa_frames_dropped(actor), 2u);
  // The node's own messages are always taken.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(PostOwn(id), OK_VXLOCOT_RET);

  // Taking a frame makes room for one; taking the node's own message does not.
  vxlmrtsa_msg_t *m = nullptr;
  vxlmrtsa_msg_rcv(&m, actor);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type_vxlmrtsa_msg, static_cast<vxlmrtsa_msgt_t>(VXLMRT_MSG_TYPES_NW));
  vxlmrtsa_msg_free_pay(m);
  vxlmrtsa_msg_destroy(m);
  vxlmrtsa_msg_rcv(&m, actor);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type_vxlmrtsa_msg, static_cast<vxlmrtsa_msgt_t>(VXLMRTSA_MSGT_SPC_TST_BGN));
  vxlmrtsa_msg_destroy(m);
  EXPECT_EQ(PostFrame(id), OK_VXLOCOT_RET);
  EXPECT_EQ(PostFrame(id), ERANGE_VXLOCOT_RET);
  EXPECT_EQ(vxlmrtsa_frames_dropped(actor), 3u);

  // Without a limit (0) frames are not counted against anything.
  ASSERT_EQ(vxlmrtsa_set_frame_limit(id, 0), OK_VXLOCOT_RET);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(PostFrame(id), OK_VXLOCOT_RET);
  EXPECT_EQ(vxlmrtsa_frames_dropped(actor), 3u);
  // Destroying the actor releases every frame still waiting (LeakSanitizer
  // checks it).
  vxlmrtsa_destroy(actor);
  EXPECT_EQ(vxlmrtsa_set_frame_limit(id, 1), ENEXIST_VXLOCOT_RET);
}

TEST(Actors, MessageCopiesKeepTheCallersRecord) {
  vxlmrtsa_msg_t src;
  int payload = 5;
  vxlmrtsa_msg_init(&src, 0x07000009, &payload, vxlmrtsa_msg_free_ctx, nullptr);
  src.flags_vxlmrtsa_msg = VXLMRTSA_MSG_FLAG_NO_FLUSH;
  vxlmrtsa_msg_t *copy = nullptr;
  ASSERT_EQ(vxlmrtsa_msg_cpy(&copy, &src), OK_VXLOCOT_RET);
  EXPECT_EQ(copy->pay_vxlmrtsa_msg, &payload);
  EXPECT_EQ(copy->flags_vxlmrtsa_msg, VXLMRTSA_MSG_FLAG_NO_FLUSH);
  EXPECT_EQ(vxlmrtsa_msg_free_pay(copy), OK_VXLOCOT_RET);  // frees the (null) context only
  vxlmrtsa_msg_destroy(copy);
}

}  // namespace

}  // namespace runtime_actors_test

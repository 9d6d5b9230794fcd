// The job scheduler's bookkeeping and the network-message dispatcher.
#include "runtime/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "base/memory.h"
#include "runtime/serialized.h"
#include "support/log_capture.h"
#include "support/runtime_fixture.h"

namespace runtime_jobs_test {

namespace {

using vxltest::Runtime;

std::atomic<void *> received{nullptr};
std::atomic<int> received_count{0};

vxlocot_ret_t query_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  received.store(msg->pay_vxlmrtsa_msg);
  received_count.fetch_add(1);
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

struct Injected {
  vxlomsg_msghdr_t hdr;
  char data[16];
};

TEST(Dispatcher, RoutesByTypeToTheRegisteredActor) {
  Runtime rt(2);
  received = nullptr;
  received_count = 0;
  vxlmrtsa_id_t actor;
  ASSERT_EQ(vxlmrtsa_add_on_core(&actor, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, query_act, nullptr, 1),
            OK_VXLOCOT_RET);
  EXPECT_EQ(vxlmrtj_add_msg_actor(actor, VXLOMSG_MSG_TYPES_MAX), RT_ERR_BADPARAM);
  ASSERT_EQ(vxlmrtj_add_msg_actor(actor, VXLOMSG_MSG_TYPES_QUERY), RT_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the registration is a message too

  static Injected msg;
  msg.hdr = {VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_QUERY, VXLOMSG_HDR_SIZE};
  strcpy(msg.data, "plan");
  ASSERT_EQ(vxlmrtj_send_omsg(&msg.hdr), RT_OK);
  ASSERT_TRUE(Runtime::WaitFor([] { return received_count.load() == 1; }));
  EXPECT_EQ(received.load(), msg.data);  // the payload after the header, not a copy
}

std::atomic<int> dropped_types[3];
std::atomic<int> dropped_count{0};

void note_dropped(ub8, const void *frame, ub4) {
  const int at = dropped_count.fetch_add(1);
  if (at < 3) dropped_types[at] = static_cast<const vxlomsg_msghdr_t *>(frame)->typ_vxlomsg_msghdr;
}

TEST(Dispatcher, UnroutableMessagesAreLoggedAndDropped) {
  Runtime rt(2);
  vxltest::LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  dropped_count = 0;
  vxlmrtj_set_dropped_hook(note_dropped);
  static Injected nine, bad_offset, beyond;
  nine.hdr = {VXLOMSG_QUEUE_TYPES_COMMAND, 9, VXLOMSG_HDR_SIZE};
  bad_offset.hdr = {VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_SHUTDOWN, 3};
  beyond.hdr = {VXLOMSG_QUEUE_TYPES_COMMAND, 200, VXLOMSG_HDR_SIZE};
  vxlmrtj_send_omsg(&nine.hdr);
  vxlmrtj_send_omsg(&bad_offset.hdr);
  vxlmrtj_send_omsg(&beyond.hdr);
  // The frames are dropped on the runtime's threads: waited for, not slept on.
  ASSERT_TRUE(Runtime::WaitFor([] { return dropped_count.load() >= 3; }));
  std::string text = cap.Text();
  EXPECT_NE(text.find("No handler for forwarded NW message of type 9"), std::string::npos) << text;
  EXPECT_NE(text.find("No handler for forwarded NW message of type 200"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Network message of type 3 with payload offset 3 dropped"), std::string::npos)
      << text;
  // The SHUTDOWN with the bad offset did not stop the node.
  EXPECT_FALSE(vxlmrtj_is_system_shutting_down());
  // Each dropped frame was told to the hook, whatever dropped it, in the order sent.
  vxlmrtj_set_dropped_hook(nullptr);
  ASSERT_EQ(dropped_count.load(), 3);
  EXPECT_EQ(dropped_types[0].load(), 9);
  EXPECT_EQ(dropped_types[1].load(), static_cast<int>(VXLOMSG_MSG_TYPES_SHUTDOWN));
  EXPECT_EQ(dropped_types[2].load(), 200);
}

// Refuses the next allocation the size of a message record, once.
std::atomic<bool> refuse_record{false};
boolean refuse_one_record(vxlocot_size_t bytes) {
  if (bytes != sizeof(vxlmrtsa_msg_t)) return FALSE;
  return refuse_record.exchange(false) ? TRUE : FALSE;
}

TEST(Dispatcher, AFrameWithoutMemoryForItsRecordIsDroppedAndTheNodeGoesOn) {
  Runtime rt(2);
  received = nullptr;
  received_count = 0;
  dropped_count = 0;
  vxlmrtsa_id_t actor;
  ASSERT_EQ(vxlmrtsa_add_on_core(&actor, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, query_act, nullptr, 1),
            OK_VXLOCOT_RET);
  ASSERT_EQ(vxlmrtj_add_msg_actor(actor, VXLOMSG_MSG_TYPES_QUERY), RT_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the registration is a message too

  vxltest::LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  vxlmrtj_set_dropped_hook(note_dropped);
  static Injected first, second;
  first.hdr = {VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_QUERY, VXLOMSG_HDR_SIZE};
  second.hdr = first.hdr;
  refuse_record = true;
  vxlmrtm_set_refuse_hook(refuse_one_record);
  const rt_error_t rc = vxlmrtj_send_omsg(&first.hdr);
  vxlmrtm_set_refuse_hook(nullptr);
  EXPECT_EQ(rc, RT_ERR_MEM_ALLOCATION);
  EXPECT_FALSE(refuse_record.load());  // the refusal was the frame's
  // Dropped at once, on the caller's thread: its query's note ended through the hook.
  EXPECT_EQ(dropped_count.load(), 1);
  EXPECT_EQ(dropped_types[0].load(), static_cast<int>(VXLOMSG_MSG_TYPES_QUERY));
  EXPECT_NE(cap.Text().find("Network message of type 1 dropped: out of memory"), std::string::npos)
      << cap.Text();
  EXPECT_EQ(received_count.load(), 0);
  // The dispatcher still routes the next frame.
  ASSERT_EQ(vxlmrtj_send_omsg(&second.hdr), RT_OK);
  ASSERT_TRUE(Runtime::WaitFor([] { return received_count.load() == 1; }));
  EXPECT_EQ(received.load(), second.data);
  vxlmrtj_set_dropped_hook(nullptr);
  EXPECT_EQ(dropped_count.load(), 1);
  EXPECT_FALSE(vxlmrtj_is_system_shutting_down());
}

std::atomic<int> load_frames{0};
std::atomic<ub8> ended_conn{0};
vxlocot_ret_t load_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  if (vxlmrtsa_msg_get_type(msg) == VXLMRT_MSG_TYPES_CONN_END)
    ended_conn.store(msg->conn_vxlmrtsa_msg);
  else
    load_frames.fetch_add(1);
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

struct Received {
  vxlgrtmb_message_t *msg;
};

void *deliver_received(void *p) {
  vxlmrtj_nw_message_handler(static_cast<Received *>(p)->msg);
  return nullptr;
}

TEST(Dispatcher, ALoadFrameWithoutMemoryEndsItsConnectionsLoads) {
  // The load actor must hear that the connection lost a packet: a load it goes on with would be
  // published without it.
  Runtime rt(2);
  load_frames = 0;
  ended_conn = 0;
  vxlmrtsa_id_t actor;
  ASSERT_EQ(vxlmrtsa_add_on_core(&actor, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_HIGH,
                                 VXLMRTSA_UNIT_TEST_ACTOR_TYPE, load_act, nullptr, 1),
            OK_VXLOCOT_RET);
  ASSERT_EQ(vxlmrtj_add_msg_actor(actor, VXLOMSG_MSG_TYPES_LOAD), RT_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the registration is a message too

  vxltest::LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  constexpr ub8 kConn = 42;
  auto *frame = static_cast<Injected *>(vxlmrtm_malloc_nw(sizeof(Injected)));
  ASSERT_NE(frame, nullptr);
  frame->hdr = {VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_LOAD, VXLOMSG_HDR_SIZE};
  // A received frame's delivery: its address, its length, 4 bytes unused, its connection.
  alignas(8) ub1 storage[VXLGRTMB_WORKER_PAYLOAD_OFFSET + 24] = {};
  auto *msg = reinterpret_cast<vxlgrtmb_message_t *>(storage);
  msg->header = {0, 6, VXLGRTT_MBOX_NW, 0};
  const ub4 len = sizeof(Injected);
  memcpy(storage + VXLGRTMB_WORKER_PAYLOAD_OFFSET, &frame, sizeof(frame));
  memcpy(storage + VXLGRTMB_WORKER_PAYLOAD_OFFSET + 8, &len, sizeof(len));
  memcpy(storage + VXLGRTMB_WORKER_PAYLOAD_OFFSET + 16, &kConn, sizeof(kConn));
  Received r = {msg};
  refuse_record = true;
  vxlmrtm_set_refuse_hook(refuse_one_record);
  vxlmrtc_serialized(vxlmrtj_get_message_actor_core_id(), deliver_received, &r);
  vxlmrtm_set_refuse_hook(nullptr);
  EXPECT_FALSE(refuse_record.load());  // the refusal was the frame's
  ASSERT_TRUE(Runtime::WaitFor([] { return ended_conn.load() == kConn; })) << cap.Text();
  EXPECT_EQ(load_frames.load(), 0);
  EXPECT_NE(cap.Text().find("Network message of type 2 dropped: out of memory"), std::string::npos)
      << cap.Text();
  EXPECT_FALSE(vxlmrtj_is_system_shutting_down());
}

TEST(JobScheduler, InvalidIdsAndDuplicates) {
  Runtime rt(2);
  vxlocot_jobid zero = {};
  {
    vxltest::LogCapture cap(VXLGLOG_SCHED_COMP, VXLGLOG_WARNING);
    EXPECT_EQ(vxlmrtsj_add_job(VXLMRTSA_NULL_ACTOR, 5, &zero, nullptr, 0), ENEXIST_VXLOCOT_RET);
    EXPECT_EQ(vxlmrtsj_remove_job(VXLMRTSA_NULL_ACTOR, &zero), ENEXIST_VXLOCOT_RET);
    EXPECT_NE(cap.Text().find("Tried to add an invalid  job ID"), std::string::npos);
    EXPECT_NE(cap.Text().find("Tried to remove a job ID of all zero"), std::string::npos);
  }
  vxltest::LogCapture cap(VXLGLOG_SCHED_COMP, VXLGLOG_WARNING);
  vxlocot_jobid job = {3, VXLOCOT_JOBTYP_DIRLD, 44, 1, 2, 55};
  // The root actor 0 does not exist: starting it is a no-op send.
  EXPECT_EQ(vxlmrtsj_add_job(VXLMRTSA_NULL_ACTOR, 0, &job, nullptr, 0), OK_VXLOCOT_RET);
  EXPECT_EQ(vxlmrtsj_add_job(VXLMRTSA_NULL_ACTOR, 0, &job, nullptr, 0), OK_VXLOCOT_RET);
  vxlocot_jobid unknown = {3, VXLOCOT_JOBTYP_GC, 1, 1, 1, 1};
  EXPECT_EQ(vxlmrtsj_remove_job(VXLMRTSA_NULL_ACTOR, &unknown), OK_VXLOCOT_RET);
  ASSERT_TRUE(Runtime::WaitFor([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }));
  EXPECT_NE(cap.Text().find("Job ID (3, 4, 44, 1, 2, 55) exists already."), std::string::npos)
      << cap.Text();
}

}  // namespace

}  // namespace runtime_jobs_test

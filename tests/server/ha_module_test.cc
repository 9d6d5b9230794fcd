// The worker side of the cluster machinery on a running node: internal HA
// events arrive through the HA mailbox category and received HA frames
// through the NW category, as the control thread delivers them. No control
// thread runs; a capture thread takes its place and records what the node
// hands it (send requests with their bytes, HAEVENT hand-offs, hardware
// information, shut-down requests). Effects inside the node are read from
// the log file.
#include "control/ha_module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "control/network_send.h"
#include "qexec/query/query_exec_module.h"
#include "runtime/jobs.h"
#include "runtime/mailbox.h"
#include "runtime/network_services.h"
#include "runtime/panic.h"
#include "runtime/serialized.h"
#include "server/boot_modules.h"
#include "support/death.h"
#include "support/process.h"

namespace server_ha_module_test {

namespace {

constexpr ub4 kNode = 3;
constexpr ub4 kDomain = 2;

bool WaitFor(const std::function<bool()> &pred, int timeout_ms = 15000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

size_t Count(const std::string &text, const std::string &what, size_t from = 0) {
  size_t n = 0;
  for (size_t at = text.find(what, from); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

void Put4(std::vector<ub1> *b, size_t at, ub4 v) {
  memcpy(b->data() + at, &v, 4);
}
void Put2(std::vector<ub1> *b, size_t at, ub2 v) {
  memcpy(b->data() + at, &v, 2);
}
ub4 Get4(const ub1 *p) {
  ub4 v;
  memcpy(&v, p, 4);
  return v;
}
ub8 Get8(const ub1 *p) {
  ub8 v;
  memcpy(&v, p, 8);
  return v;
}
ub2 Get2(const ub1 *p) {
  ub2 v;
  memcpy(&v, p, 2);
  return v;
}

// An HA event of total bytes: the type at 0, a small value at 4, the rest
// filled with a pattern so that copies can be compared.
std::vector<ub1> Event(ub4 type, ub2 value = 0, size_t total = 40) {
  std::vector<ub1> e(total, 0);
  for (size_t i = 40; i < total; ++i) e[i] = static_cast<ub1>(i * 7 + 1);
  Put4(&e, 0, type);
  Put2(&e, 4, value);
  return e;
}

// What reached the control thread's mailbox.
struct ControlMsg {
  ub1 category = 0;
  std::vector<ub1> payload;  // the mailbox payload (record, hand-off, figures)
  std::vector<ub1> frame;    // UCST: the bytes of the network buffer sent
};

// Stands in for the control thread: drains the control mailbox, keeping a
// copy of everything and freeing what the control thread would free.
class ControlCapture {
 public:
  void Start() {
    stop_ = false;
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      Drain();
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<ControlMsg> Of(ub1 category) {
    std::lock_guard<std::mutex> lock(mu_);
    std::vector<ControlMsg> out;
    for (const ControlMsg &m : got_)
      if (m.category == category) out.push_back(m);
    return out;
  }
  bool WaitCount(ub1 category, size_t n) {
    return WaitFor([&] { return Of(category).size() >= n; });
  }

 private:
  void Drain() {
    for (;;) {
      vxlgrtmb_message_t *m = nullptr;
      vxlgrt_control_pull_event(&m);
      if (m == nullptr) return;
      ControlMsg c;
      c.category = m->header.category;
      const ub1 *bytes = reinterpret_cast<const ub1 *>(m) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET;
      c.payload.assign(bytes, bytes + vxlgrtmb_control_buffer_size(c.category) -
                                  VXLGRTMB_CONTROL_PAYLOAD_OFFSET);
      if (c.category == VXLGRTT_MBOX_UCST) {
        vxlgrtnw_ucst_t rec;
        memcpy(&rec, bytes, sizeof(rec));
        const auto *f = static_cast<const ub1 *>(rec.pay_vxlgrtnw_ucst);
        c.frame.assign(f, f + rec.len_vxlgrtnw_ucst);
        vxlmrtm_free_nw(rec.pay_vxlgrtnw_ucst);
      }
      vxlmrtm_free(m);
      std::lock_guard<std::mutex> lock(mu_);
      got_.push_back(std::move(c));
    }
  }

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<ControlMsg> got_;
};

class HaNode : public ::testing::Test {
 protected:
  void Boot(vxlon_level level) {
    log_path_ = dir_.File("node.log");
    snprintf(verbosity_, sizeof(verbosity_), "*|*|logfile");
    vxlglog_params_t lp = {};
    lp.log_output_file_vxlgrtb_params = log_path_.c_str();
    lp.log_verbosity_params = verbosity_;
    ASSERT_EQ(vxlglog_init(nullptr, &lp), RT_OK);
    logging_ = true;
    cfg_ = {kNode, kDomain, 0, level, VXLON_ROLE_ACTIVE};
    params_ = {FALSE, nullptr};
    vxlmrt_set_num_cores(2);
    vxlmrt_options_t opts = {};
    opts.num_cores = 2;
    opts.node_id = kNode;
    vxlpsrv_use_node_modules();
    ASSERT_EQ(vxlmrt_bootstrap(&opts, &cfg_), RT_OK);
    ASSERT_EQ(vxlmrt_start(&vxlmrtd_core_def, &params_, FALSE, nullptr, 0), RT_OK);
    running_ = true;
    control_.Start();
    ASSERT_TRUE(WaitFor([] {
      return vxlmrt_is_boot_completed() && vxlmrtj_is_system_started_up() &&
             vxlmha_get_ctx() != nullptr;
    }));
    ASSERT_FALSE(vxlmrt_boot_failed());
  }

  void TearDown() override {
    if (running_) {
      if (vxlmha_get_ctx() != nullptr) {
        // No tick may put a send request into the mailbox once the capture
        // has stopped: stretch the period, then let one message through so
        // that the thread has seen it.
        __atomic_store_n(&vxlmha_get_ctx()->timer_period_vxlmha_ctx, 0xFFFFFFFFu, __ATOMIC_RELAXED);
        PostToHeartbeatActor(kMarkerType);
        WaitLog("HA: Received an unknown message type: " + std::to_string(kMarkerType), ++markers_);
      }
      if (!vxlmrtj_is_system_shutting_down()) vxlmrtj_send_shutdown_msg();
      vxlmrt_wait_to_stop();
    }
    control_.Stop();
    if (running_) vxlmrt_terminate();
    if (logging_) vxlglog_fini(nullptr);
    vxlmrt_set_global_cfg(nullptr);
  }

  ub4 DispatcherMailbox() { return vxlgrtmb_get_dbcore(vxlmrtj_get_message_actor_core_id()); }

  // As the control thread sends an internal event to the heartbeat actor.
  void SendInternal(const std::vector<ub1> &event) {
    ASSERT_EQ(vxlgrt_send(vxlmrtmb_get_ctx(), DispatcherMailbox(), VXLGRTT_MBOX_HA,
                          static_cast<ub2>(event.size()), const_cast<ub1 *>(event.data())),
              RT_OK);
  }

  // As the control thread hands a received frame ({CTRL, HA, 16} + event)
  // to the dispatcher core.
  void SendFrame(const std::vector<ub1> &event, ub4 typ = VXLOMSG_MSG_TYPES_HA) {
    ub4 len = static_cast<ub4>(16 + event.size());
    auto *buf = static_cast<ub1 *>(vxlmrtm_malloc_nw(len));
    ASSERT_NE(buf, nullptr);
    ub4 que = 16;
    ub8 data = 16;
    memcpy(buf, &que, 4);
    memcpy(buf + 4, &typ, 4);
    memcpy(buf + 8, &data, 8);
    if (!event.empty()) memcpy(buf + 16, event.data(), event.size());
    struct {
      void *buf;
      ub4 len;
      ub4 unused;
    } frame = {buf, len, 0};
    rt_error_t rc = vxlgrt_send(vxlmrtmb_get_ctx(), DispatcherMailbox(), VXLGRTT_MBOX_NW,
                                sizeof(frame), &frame);
    if (rc != RT_OK) vxlmrtm_free_nw(buf);
    ASSERT_EQ(rc, RT_OK);
  }

  // As the control thread gives a hand-off buffer back.
  void ReturnHandoff(const ControlMsg &haevent) {
    ASSERT_EQ(vxlgrt_send(vxlmrtmb_get_ctx(), DispatcherMailbox(), VXLGRTT_MBOX_SHM_FREE,
                          static_cast<ub2>(haevent.payload.size()),
                          const_cast<ub1 *>(haevent.payload.data())),
              RT_OK);
  }

  void PostToHeartbeatActor(vxlmrtsa_msgt_t type) {
    vxlmrtsa_msg_t m;
    vxlmrtsa_msg_init(&m, type, nullptr, nullptr, nullptr);
    ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_INIT_ACTOR, vxlmha_get_ha_actor(), &m), OK_VXLOCOT_RET);
  }

  std::string Log() { return vxltest::ReadFile(log_path_); }
  bool WaitLog(const std::string &what, size_t n = 1) {
    return WaitFor([&] { return Count(Log(), what) >= n; });
  }

  // Ticks every 200 ms.
  void ShortenPeriod() {
    __atomic_store_n(&vxlmha_get_ctx()->timer_period_vxlmha_ctx, 200000u, __ATOMIC_RELAXED);
  }

  static constexpr vxlmrtsa_msgt_t kMarkerType = VXLMRTSA_MSGT_SPC_TST_BGN + 1;

  vxltest::TempDir dir_;
  std::string log_path_;
  char verbosity_[64];
  vxlon_cfg_t cfg_;
  vxlgrtb_params_t params_;
  ControlCapture control_;
  bool logging_ = false;
  bool running_ = false;
  size_t markers_ = 0;
};

// The send record and bytes of a heartbeat from node 3 of domain 2, checked
// against the wire layout offset by offset.
void ExpectDomainHeartbeat(const ControlMsg &m, const std::vector<ub2> &children) {
  vxlgrtnw_ucst_t rec;
  memcpy(&rec, m.payload.data(), sizeof(rec));
  EXPECT_EQ(rec.type_vxlgrtnw_ucst, static_cast<ub4>(VXLGRTNW_DESTADDR_TYPE_RDBMS));
  EXPECT_EQ(rec.id_vxlgrtnw_ucst, 0u);
  EXPECT_EQ(rec.inst_id_vxlgrtnw_ucst, 0u);
  EXPECT_EQ(rec.frag_id_vxlgrtnw_ucst, 0u);
  const size_t size = 62 + 2 * children.size();
  ASSERT_EQ(rec.len_vxlgrtnw_ucst, size);
  ASSERT_EQ(m.frame.size(), size);
  const ub1 *f = m.frame.data();
  EXPECT_EQ(Get4(f + 0), 16u);  // queue CTRL
  EXPECT_EQ(Get4(f + 4), 5u);   // type HA
  EXPECT_EQ(Get8(f + 8), 16u);  // payload offset
  EXPECT_EQ(Get4(f + 16), 1u);  // event HEARTBEAT
  EXPECT_EQ(Get4(f + 20), kNode);
  EXPECT_EQ(Get4(f + 24), kDomain);
  EXPECT_EQ(Get4(f + 28), 4u);                                          // state ACTV
  for (size_t i = 32; i < 56; ++i) EXPECT_EQ(f[i], 0) << "byte " << i;  // level, role, gen id, time
  EXPECT_EQ(Get2(f + 56), kDomain);
  EXPECT_EQ(f[58], 0);  // positive list
  EXPECT_EQ(f[59], children.size() + 1);
  EXPECT_EQ(Get2(f + 60), kNode);
  for (size_t i = 0; i < children.size(); ++i) EXPECT_EQ(Get2(f + 62 + 2 * i), children[i]);
}

TEST_F(HaNode, JoinSendsAHeartbeatAtOnceAndTicksKeepSendingIt) {
  Boot(VXLON_LEVEL_DOMAIN);
  EXPECT_EQ(vxlmha_get_ctx()->timer_period_vxlmha_ctx, 4000000u);
  // Before the join the heartbeat is off: ticks send nothing.
  ShortenPeriod();
  ASSERT_TRUE(WaitLog("Received TIMER EVENT", 2));
  EXPECT_TRUE(control_.Of(VXLGRTT_MBOX_UCST).empty());

  SendInternal(Event(VXLON_HA_CONN_ACTIVE));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_UCST, 1));
  EXPECT_TRUE(WaitLog("[HA] HAB: Node 3 domain 2 now ACTIVE!"));
  ExpectDomainHeartbeat(control_.Of(VXLGRTT_MBOX_UCST)[0], {});

  // Every further tick sends one.
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_UCST, 3));
  for (const ControlMsg &m : control_.Of(VXLGRTT_MBOX_UCST)) ExpectDomainHeartbeat(m, {});
}

TEST_F(HaNode, MemoryCorruptionStopsHeartbeatsUntilTheNextJoin) {
  Boot(VXLON_LEVEL_DOMAIN);
  ShortenPeriod();
  SendInternal(Event(VXLON_HA_CONN_ACTIVE));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_UCST, 2));

  vxlmrtex_memory_exception_handler(nullptr);  // the node's own notice
  const std::string notice = "[HA] HA: Received MEMORY CORRUPTION notification";
  ASSERT_TRUE(WaitLog(notice));
  auto ticks_after_notice = [&] {
    std::string log = Log();
    return Count(log, "Received TIMER EVENT", log.find(notice));
  };
  ASSERT_TRUE(WaitFor([&] { return ticks_after_notice() >= 2; }));
  size_t sent = control_.Of(VXLGRTT_MBOX_UCST).size();
  ASSERT_TRUE(WaitFor([&] { return ticks_after_notice() >= 5; }));
  EXPECT_EQ(control_.Of(VXLGRTT_MBOX_UCST).size(), sent);

  SendInternal(Event(VXLON_HA_CONN_ACTIVE));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_UCST, sent + 2));
}

TEST_F(HaNode, ChildHeartbeatsAreListedOnceThenCleared) {
  Boot(VXLON_LEVEL_DOMAIN);
  SendInternal(Event(VXLON_HA_EP_NODE_IDS, 9));
  SendInternal(Event(VXLON_HA_EP_NODE_IDS, 11));
  ASSERT_TRUE(WaitLog("HAB: Got node to manage: 11"));
  SendFrame(Event(VXLON_HA_HEARTBEAT, 9));  // routed to the heartbeat actor uncopied
  ASSERT_TRUE(WaitLog("HAB: Got heartbeat from 9"));
  EXPECT_TRUE(WaitLog("[HA] 9: RECEIVED"));
  EXPECT_TRUE(WaitLog("[HA] 11: CLEARED"));

  SendInternal(Event(VXLON_HA_CONN_ACTIVE));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_UCST, 1));
  ExpectDomainHeartbeat(control_.Of(VXLGRTT_MBOX_UCST)[0], {9});
  EXPECT_TRUE(WaitLog("[HA] HAB: POSITIVE: 2,9"));
  EXPECT_TRUE(WaitLog("[HA] 9: CLEARED"));

  SendInternal(Event(VXLON_HA_CONN_ACTIVE));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_UCST, 2));
  ExpectDomainHeartbeat(control_.Of(VXLGRTT_MBOX_UCST)[1], {});
  EXPECT_EQ(Count(Log(), "HAB: POSITIVE"), 1u);
}

TEST_F(HaNode, LeafNodeBeatsToItsParent) {
  Boot(VXLON_LEVEL_LEAF);
  EXPECT_EQ(vxlmha_get_ctx()->timer_period_vxlmha_ctx, 1000000u);
  SendInternal(Event(VXLON_HA_PARENT_NODE_ID, 7));
  ASSERT_TRUE(WaitLog("HAB: got parent node id 7"));
  SendFrame(Event(VXLON_HA_HEARTBEAT, 5));
  ASSERT_TRUE(WaitLog(
      "[ERROR] [QO-011071] [HA] HA: Received HB at EP. Might not be a right configuration."));

  SendInternal(Event(VXLON_HA_CONN_ACTIVE));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_UCST, 1));
  EXPECT_TRUE(WaitLog("EP: send my heartbeat to 2,7"));
  ControlMsg m = control_.Of(VXLGRTT_MBOX_UCST)[0];
  vxlgrtnw_ucst_t rec;
  memcpy(&rec, m.payload.data(), sizeof(rec));
  EXPECT_EQ(rec.type_vxlgrtnw_ucst, static_cast<ub4>(VXLGRTNW_DESTADDR_TYPE_DPU_PHY));
  EXPECT_EQ(rec.id_vxlgrtnw_ucst, kDomain);
  EXPECT_EQ(rec.inst_id_vxlgrtnw_ucst, 7u);
  ASSERT_EQ(m.frame.size(), 56u);
  const ub1 *f = m.frame.data();
  EXPECT_EQ(Get4(f + 0), 16u);
  EXPECT_EQ(Get4(f + 4), 5u);
  EXPECT_EQ(Get4(f + 16), 1u);
  EXPECT_EQ(Get4(f + 20), kNode);
  EXPECT_EQ(Get4(f + 24), kDomain);
  EXPECT_EQ(Get4(f + 28), 4u);
}

TEST_F(HaNode, EventsOutOfPlaceAreLoggedAndChangeNothing) {
  Boot(VXLON_LEVEL_DOMAIN);
  SendInternal(Event(VXLON_HA_PARENT_NODE_ID, 7));
  SendInternal(Event(VXLON_HA_DISCONN_FROM_PARENT));
  SendInternal(Event(99));
  SendFrame(Event(VXLON_HA_TIMER));  // routed uncopied, not an event the actor knows
  PostToHeartbeatActor(kMarkerType);
  ++markers_;
  ASSERT_TRUE(WaitLog("[ERROR] [QO-011071] [HA] HA: Received an unknown message type: " +
                      std::to_string(kMarkerType)));
  ASSERT_TRUE(WaitLog("MA: Unknown HA event.", 3));
  ASSERT_TRUE(WaitLog("I cannot handle PARENT_NODE_ID msg"));
  std::string log = Log();
  EXPECT_EQ(
      Count(log,
            "[ERROR] [QO-011071] [HA] HAB: I am a domain node. I cannot handle PARENT_NODE_ID msg"),
      1u);
  EXPECT_EQ(Count(log, "[ERROR] [QO-011071] [HA] MA: Unknown HA event."), 3u);
  EXPECT_EQ(vxlmha_get_ctx()->parent_node_id_vxlmha_ctx, 0u);
  EXPECT_TRUE(control_.Of(VXLGRTT_MBOX_UCST).empty());
}

TEST_F(HaNode, LogicalIdIsSetOnlyOnce) {
  Boot(VXLON_LEVEL_DOMAIN);
  SendInternal(Event(VXLON_HA_CLID, 7));
  ASSERT_TRUE(WaitFor([] { return vxlmrtnw_get_clid() == 7; }));
  // The control thread may have set the same id already: no change, no warning.
  SendInternal(Event(VXLON_HA_CLID, 7));
  SendInternal(Event(VXLON_HA_CLID, 9));
  ASSERT_TRUE(
      WaitLog("[Warning] [QO-011071] [HA] HAB: Attempt to change the clid to 9 without rebooting"));
  EXPECT_EQ(vxlmrtnw_get_clid(), 7);
  EXPECT_EQ(Count(Log(), "Attempt to change the clid"), 1u);
}

TEST_F(HaNode, HardwareInformationRequestIsAnswered) {
  Boot(VXLON_LEVEL_DOMAIN);
  SendInternal(Event(VXLON_HA_REQ_HWINFO));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_HW_INFO, 1));
  const std::vector<ub1> info = control_.Of(VXLGRTT_MBOX_HW_INFO)[0].payload;
  ASSERT_EQ(info.size(), 40u);
  const ub1 *p = info.data();
  EXPECT_EQ(Get8(p + 0), vxlmrt_get_dram_bandwidth());
  EXPECT_GT(Get8(p + 8), 0u);  // the clock is read anew on each call and may move
  EXPECT_EQ(Get8(p + 16), vxlmrtm_get_heap_size());
  EXPECT_EQ(Get8(p + 24), vxlmrtm_get_heap_nw_size());
  EXPECT_EQ(Get4(p + 32), vxlmrtm_get_user_dmem_size());
  EXPECT_EQ(p[36], 2u);
}

// A fence-off notice: ub4 count at 40, ub2 ids from 44. The dispatcher
// copies at most 556 bytes, so at most 256 ids exist whatever the count says.
TEST_F(HaNode, FenceOffNoticeReachesTheQueryActor) {
  Boot(VXLON_LEVEL_DOMAIN);
  struct Case {
    ub4 count;
    size_t ids_sent;
    size_t ids_logged;
  };
  const Case cases[] = {{0, 0, 0}, {3, 3, 3}, {1000, 300, 256}};
  size_t downs = 0;
  size_t logged = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<ub1> ev = Event(VXLON_HA_PEER_NW_ACT, 0, 44 + 2 * c.ids_sent);
    Put4(&ev, 40, c.count);
    for (size_t i = 0; i < c.ids_sent; ++i) Put2(&ev, 44 + 2 * i, static_cast<ub2>(100 + i));
    SendInternal(ev);
    ++downs;
    ASSERT_TRUE(WaitLog(
        "[ERROR] [QO-011071] [Qexec]  [vxlmqxq_qry_act] VXLMQXQ_MSG_TYPE_NODES_DOWN:: ptr=(nil)",
        downs));
    std::string log = Log();
    logged += c.ids_logged;
    EXPECT_EQ(Count(log, "fence of lid got at ha actor is "), logged);
    if (c.ids_logged > 0) {
      EXPECT_EQ(Count(log, "fence of lid got at ha actor is " +
                               std::to_string(100 + c.ids_logged - 1) + "\n"),
                1u);
    }
  }
  EXPECT_EQ(Count(Log(), "fence of lid got at ha actor is 356"), 0u);
}

TEST_F(HaNode, QueryActorDropsWhatItCannotServe) {
  Boot(VXLON_LEVEL_DOMAIN);
  ASSERT_NE(vxlmqx_get_query_actor(), 0u);
  // 40 bytes: too short for a query command, long enough for a soft abort's query id (of no
  // running query).
  SendFrame(Event(0), VXLOMSG_MSG_TYPES_QUERY);
  SendFrame(Event(0), VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT);
  ASSERT_TRUE(WaitLog(
      "[ERROR] [QO-011071] [Qexec] QUERY frame of 40 bytes dropped: too short for the command"));
  ASSERT_TRUE(WaitLog("[Warning] [QO-011071] [Qexec] [trigger_abort]: soft or hard: rdbms qid= 0"));
}

// Events the control thread handles travel in a hand-off buffer: 8 KiB for
// CONN_TO_CHILD and PEER_NW_ACT, 512 KiB for the others; header first, at
// most what the buffer holds and never more than arrived.
TEST_F(HaNode, CommandActorCopiesEventsIntoHandoffBuffers) {
  Boot(VXLON_LEVEL_DOMAIN);
  struct Case {
    ub4 type;
    size_t event_bytes;
    vxlmrtshm_bkts_t bucket;
    size_t copied;
  };
  const Case cases[] = {
      {VXLON_HA_CONN_TO_CHILD, 128, VXLMRTSHM_SM_BUF, 128},
      {VXLON_HA_PEER_NW_ACT, 40, VXLMRTSHM_SM_BUF, 40},
      {VXLON_HA_PEER_NW_ACT, 10000, VXLMRTSHM_SM_BUF, 8192 - 16},
      {VXLON_HA_CONN_TO_PEERS, 92, VXLMRTSHM_LG_BUF, 92},
      {VXLON_HA_CLID, 40, VXLMRTSHM_LG_BUF, 40},
  };
  size_t n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<ub1> ev = Event(c.type, 0x0102, c.event_bytes);
    SendFrame(ev);
    ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_HAEVENT, ++n));
    ControlMsg m = control_.Of(VXLGRTT_MBOX_HAEVENT)[n - 1];
    ASSERT_EQ(m.payload.size(), 16u);
    auto *buf = reinterpret_cast<ub1 *>(Get8(m.payload.data()));
    EXPECT_EQ(Get4(m.payload.data() + 8), 16 + c.copied);
    const vxlmrtshm_t &pool = vxlmrtshm_mem[c.bucket];
    EXPECT_TRUE(buf >= pool.saddr_vxlmrtshm && buf < pool.saddr_vxlmrtshm + pool.size_vxlmrtshm);
    EXPECT_EQ(Get4(buf + 0), 16u);  // queue as received
    EXPECT_EQ(Get4(buf + 4), 13u);  // HAEVENT
    EXPECT_EQ(Get8(buf + 8), 16u);
    EXPECT_EQ(memcmp(buf + 16, ev.data(), c.copied), 0);
    ReturnHandoff(m);
  }
  EXPECT_TRUE(control_.Of(VXLGRTT_MBOX_UCST).empty());
}

TEST_F(HaNode, HandoffPoolExhaustionFallsBackToSmallBuffersOrWaitsForAFreeOne) {
  Boot(VXLON_LEVEL_DOMAIN);
  // The pool has a single large buffer; the control thread holds it while it handles the first
  // peer list.
  SendFrame(Event(VXLON_HA_CONN_TO_PEERS));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_HAEVENT, 1));
  ControlMsg first = control_.Of(VXLGRTT_MBOX_HAEVENT)[0];
  const vxlmrtshm_t &large = vxlmrtshm_mem[VXLMRTSHM_LG_BUF];
  const vxlmrtshm_t &small = vxlmrtshm_mem[VXLMRTSHM_SM_BUF];
  auto in = [](const vxlmrtshm_t &pool, const ControlMsg &m) {
    auto *buf = reinterpret_cast<ub1 *>(Get8(m.payload.data()));
    return buf >= pool.saddr_vxlmrtshm && buf < pool.saddr_vxlmrtshm + pool.size_vxlmrtshm;
  };
  auto holds = [](const ControlMsg &m, const std::vector<ub1> &ev) {
    return Get4(m.payload.data() + 8) == 16 + ev.size() &&
           memcmp(reinterpret_cast<ub1 *>(Get8(m.payload.data())) + 16, ev.data(), ev.size()) == 0;
  };
  EXPECT_TRUE(in(large, first));

  // A list right behind it that fits a small buffer takes one, whole.
  std::vector<ub1> behind = Event(VXLON_HA_CONN_TO_PEERS, 0x0102, 8192 - 16);
  SendFrame(behind);
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_HAEVENT, 2));
  ControlMsg second = control_.Of(VXLGRTT_MBOX_HAEVENT)[1];
  EXPECT_TRUE(in(small, second));
  EXPECT_TRUE(holds(second, behind));

  // One that does not fit waits for the large buffer, and a fence-off sent after it waits
  // behind it although small buffers are free: the events reach the control thread in the
  // order sent, none dropped.
  std::vector<ub1> big = Event(VXLON_HA_CONN_TO_PEERS, 0x0103, 8192 - 15);
  std::vector<ub1> fence = Event(VXLON_HA_PEER_NW_ACT, 0x0104, 40);
  SendFrame(big);
  SendFrame(fence);
  ASSERT_TRUE(WaitLog("HA: HA event 5 waits for a free hand-off buffer"));
  EXPECT_EQ(control_.Of(VXLGRTT_MBOX_HAEVENT).size(), 2u);
  ReturnHandoff(second);  // a small buffer back: the large list still waits
  // A short message behind the return: once it is logged, the return has been handled.
  SendFrame(Event(VXLON_HA_SHUTDOWN, 0, 39));
  ASSERT_TRUE(WaitLog("HA: HA message with 39 event bytes dropped"));
  EXPECT_EQ(control_.Of(VXLGRTT_MBOX_HAEVENT).size(), 2u);

  ReturnHandoff(first);
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_HAEVENT, 4));
  ControlMsg third = control_.Of(VXLGRTT_MBOX_HAEVENT)[2];
  ControlMsg fourth = control_.Of(VXLGRTT_MBOX_HAEVENT)[3];
  EXPECT_EQ(Get8(third.payload.data()), Get8(first.payload.data()));
  EXPECT_TRUE(holds(third, big));
  EXPECT_TRUE(in(small, fourth));
  EXPECT_TRUE(holds(fourth, fence));
  EXPECT_EQ(Count(Log(), "No free hand-off buffer"), 0u);
  ReturnHandoff(third);
  ReturnHandoff(fourth);

  // The pool is whole again: the next list takes the large buffer at once.
  SendFrame(Event(VXLON_HA_CONN_TO_PEERS));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_HAEVENT, 5));
  EXPECT_TRUE(in(large, control_.Of(VXLGRTT_MBOX_HAEVENT)[4]));
  ReturnHandoff(control_.Of(VXLGRTT_MBOX_HAEVENT)[4]);
}

TEST_F(HaNode, EventsWaitingForAHandoffBufferAreBounded) {
  Boot(VXLON_LEVEL_DOMAIN);
  SendFrame(Event(VXLON_HA_CONN_TO_PEERS));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_HAEVENT, 1));
  ControlMsg first = control_.Of(VXLGRTT_MBOX_HAEVENT)[0];
  const std::vector<ub1> big = Event(VXLON_HA_CONN_TO_PEERS, 0x0102, 9000);
  for (ub4 i = 0; i < VXLMHA_HELD_EVENTS_MAX + 1; i++) SendFrame(big);
  ASSERT_TRUE(
      WaitLog("HA: No free hand-off buffer and 64 HA events waiting for one: HA event 4 "
              "dropped"));
  EXPECT_EQ(Count(Log(), "waits for a free hand-off buffer"), VXLMHA_HELD_EVENTS_MAX);
  // Each waiting event goes as the large buffer comes back.
  ControlMsg last = first;
  for (ub4 i = 0; i < VXLMHA_HELD_EVENTS_MAX; i++) {
    ReturnHandoff(last);
    ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_HAEVENT, i + 2));
    last = control_.Of(VXLGRTT_MBOX_HAEVENT)[i + 1];
    EXPECT_EQ(Get8(last.payload.data()), Get8(first.payload.data()));
  }
  ReturnHandoff(last);
}

TEST_F(HaNode, EventsStillWaitingAtShutdownAreReleased) {
  Boot(VXLON_LEVEL_DOMAIN);
  SendFrame(Event(VXLON_HA_CONN_TO_PEERS));
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_HAEVENT, 1));
  SendFrame(Event(VXLON_HA_CONN_TO_PEERS, 0x0102, 9000));
  ASSERT_TRUE(WaitLog("HA: HA event 4 waits for a free hand-off buffer"));
  // The fixture's shutdown runs with the event held; a leak or a double release shows under
  // the sanitizers.
}

TEST_F(HaNode, ShortHaMessagesAreDropped) {
  Boot(VXLON_LEVEL_DOMAIN);
  SendFrame(Event(VXLON_HA_SHUTDOWN, 0, 39));
  SendFrame({});  // a header alone
  ASSERT_TRUE(WaitLog("[ERROR] [QO-011071] [HA] HA: HA message with 39 event bytes dropped"));
  ASSERT_TRUE(WaitLog("[ERROR] [QO-011071] [HA] HA: HA message with 0 event bytes dropped"));
  EXPECT_FALSE(vxlmrtj_is_system_shutting_down());
  EXPECT_TRUE(control_.Of(VXLGRTT_MBOX_HAEVENT).empty());
}

TEST_F(HaNode, ShutdownEventStopsTheNodeWithoutTheControlThread) {
  Boot(VXLON_LEVEL_DOMAIN);
  SendFrame(Event(VXLON_HA_SHUTDOWN));
  // One request from the heartbeat actor, one from the node's shut-down actor.
  ASSERT_TRUE(control_.WaitCount(VXLGRTT_MBOX_SHUTDOWNA9, 2));
  EXPECT_TRUE(WaitLog("[RuntimeSystem] Shutdown received"));
  EXPECT_TRUE(control_.Of(VXLGRTT_MBOX_HAEVENT).empty());
  vxlmrt_wait_to_stop();
  running_ = false;
  control_.Stop();
  vxlmrt_terminate();
  EXPECT_EQ(vxlmha_get_ctx(), nullptr);
  EXPECT_EQ(vxlmha_get_ha_actor(), 0u);
}

// ---- The heartbeat thread's mailbox ----

// Posts n received frames of type 13 to the heartbeat actor in one go, as its
// own core, so that the heartbeat thread cannot take any in between; the
// number refused.
struct FrameBatch {
  ub4 n;
  ub4 refused;
};

void *PostFramesAsItsCore(void *p) {
  auto *b = static_cast<FrameBatch *>(p);
  for (ub4 i = 0; i < b->n; ++i) {
    auto *buf = static_cast<ub1 *>(vxlmrtm_malloc_nw(56));
    memset(buf, 0, 56);
    vxlmrtsa_msg_t *m = nullptr;
    EXPECT_EQ(vxlmrtsa_msg_create(&m, VXLMRT_MSG_TYPES_NW, buf + 16, vxlmrtnw_free_nwpckg, buf),
              OK_VXLOCOT_RET);
    m->dest_vxlmrtsa_msg = vxlmha_get_ha_actor();
    m->len_vxlmrtsa_msg = 40;
    if (vxlmrtsm_post_sync(m) != OK_VXLOCOT_RET) {
      ++b->refused;
      vxlmrtsa_msg_free_pay(m);
      vxlmrtsa_msg_destroy(m);
    }
  }
  return nullptr;
}

TEST_F(HaNode, ReceivedMessagesWaitingForTheThreadAreBounded) {
  Boot(VXLON_LEVEL_DOMAIN);
  // No ticks: drops are reported at most once per period.
  __atomic_store_n(&vxlmha_get_ctx()->timer_period_vxlmha_ctx, 0xFFFFFFFFu, __ATOMIC_RELAXED);
  const ub4 core = VXLMRTSA_ID_GET_CORE(vxlmha_get_ha_actor());
  const std::string taken =
      "HA: Received an unknown message type: " + std::to_string(VXLMRT_MSG_TYPES_NW);
  const std::string full =
      "[ERROR] [QO-011071] [HA] HA: HA message queue full (32 received "
      "messages waiting): ";

  FrameBatch first = {VXLMHAB_QUEUE_MAX_FRAMES + 8, 0};
  vxlmrtc_serialized(core, PostFramesAsItsCore, &first);
  EXPECT_EQ(first.refused, 8u);
  // The node's own messages still get in.
  SendInternal(Event(VXLON_HA_CLID, 7));
  ASSERT_TRUE(WaitFor([] { return vxlmrtnw_get_clid() == 7; }));
  ASSERT_TRUE(WaitLog(taken, VXLMHAB_QUEUE_MAX_FRAMES));
  ASSERT_TRUE(WaitLog(full + "8 dropped"));

  // Room again once taken; more drops within the same period are counted
  // but not logged yet.
  FrameBatch second = {VXLMHAB_QUEUE_MAX_FRAMES + 5, 0};
  vxlmrtc_serialized(core, PostFramesAsItsCore, &second);
  EXPECT_EQ(second.refused, 5u);
  ASSERT_TRUE(WaitLog(taken, 2 * VXLMHAB_QUEUE_MAX_FRAMES));
  PostToHeartbeatActor(kMarkerType);
  ASSERT_TRUE(
      WaitLog("HA: Received an unknown message type: " + std::to_string(kMarkerType), ++markers_));
  // Watch a few wake-ups for a line that must not come.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Count(Log(), full), 1u);
  // The next period's line carries them.
  ShortenPeriod();
  ASSERT_TRUE(WaitLog(full + "5 dropped"));
  EXPECT_EQ(Count(Log(), full), 2u);
}

// Everything waiting is taken at each wake-up: a backlog is gone before the
// second tick after it was posted (one message per step would have taken a
// few of them).
TEST_F(HaNode, TheThreadDrainsItsMailboxAtEachWakeUp) {
  Boot(VXLON_LEVEL_DOMAIN);
  ShortenPeriod();
  ASSERT_TRUE(WaitLog("Received TIMER EVENT", 1));
  const ub4 backlog = 100;
  for (ub4 i = 0; i < backlog; ++i) PostToHeartbeatActor(kMarkerType);
  markers_ += backlog;
  const std::string tick = "Received TIMER EVENT";
  const size_t ticks = Count(Log(), tick);
  // The first tick after posting may share a wake-up with the posting; the
  // one after it starts a wake-up that began later.
  ASSERT_TRUE(WaitLog(tick, ticks + 2));
  std::string log = Log();
  size_t at = 0;
  for (size_t i = 0; i < ticks + 2; ++i) at = log.find(tick, at) + tick.size();
  EXPECT_EQ(Count(log.substr(0, at),
                  "HA: Received an unknown message type: " + std::to_string(kMarkerType)),
            backlog);
}

TEST(HaCommandActor, UnknownMessageTypeAborts) {
  vxlmrtsa_msg_t *msg = nullptr;
  ASSERT_EQ(vxlmrtsa_msg_create(&msg, 0x7000001, nullptr, nullptr, nullptr), OK_VXLOCOT_RET);
  EXPECT_DEATH_LOGGED(
      vxlmha_cmd_act(0, msg, nullptr),
      "vxlmha_cmd_act received unknown message type 7000001.*"
      "ha_module.cc:[0-9]+@vxlmha_cmd_act ERROR: Assertion \\(FALSE\\) failed: Unreachable code");
  vxlmrtsa_msg_destroy(msg);
}

}  // namespace

}  // namespace server_ha_module_test

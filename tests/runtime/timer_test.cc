// The timer driver: registration rules, the tick counter, the timer thread
// and its place among the boot modules.
#include "runtime/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "runtime/jobs.h"
#include "runtime/serialized.h"
#include "support/death.h"
#include "support/log_capture.h"
#include "support/runtime_fixture.h"

namespace runtime_timer_test {

namespace {

using vxltest::LogCapture;
using vxltest::Runtime;

constexpr vxlmrtsa_msgt_t kProbe = VXLMRTSA_MSGT_SPC_TST_BGN + 1;

// A timer client: counts its timer events. A probe posted after a tick's
// events arrives after them, so counting probes tells when the events are in.
struct Client {
  vxlmrtsa_id_t id = 0;
  std::atomic<int> events{0};
  std::atomic<int> probes{0};
  std::atomic<vxlmrtsa_id_t> event_sender{0};
};

vxlocot_ret_t client_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **args) {
  auto *c = static_cast<Client *>(*args);
  if (msg->type_vxlmrtsa_msg == VXLMTIM_MSG_TYPES_TIMER_EVENT) {
    c->event_sender.store(msg->sender_vxlmrtsa_msg);
    c->events.fetch_add(1);
  } else if (msg->type_vxlmrtsa_msg == kProbe) {
    c->probes.fetch_add(1);
  }
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

void add_client(Runtime &rt, ub4 core, Client *c) {
  rt.RunOnCore(core, [c] {
    ASSERT_EQ(vxlmrtsa_add(&c->id, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                           VXLMRTSA_UNIT_TEST_ACTOR_TYPE, client_act, c),
              OK_VXLOCOT_RET);
  });
}

// What a client sends the timer actor to (un)register: the period rides in
// the payload pointer.
void send_to_timer(vxlmrtsa_id_t sender, vxlmrtsa_msgt_t type, ub4 period) {
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, type, reinterpret_cast<void *>(static_cast<uintptr_t>(period)), nullptr,
                    nullptr);
  ASSERT_EQ(vxlmrtsa_msg_send(sender, vxlmtim_get_timer_actor(), &msg), OK_VXLOCOT_RET);
}

void send_probe(const Client &c) {
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, kProbe, nullptr, nullptr, nullptr);
  ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, c.id, &msg), OK_VXLOCOT_RET);
}

ub4 timer_core() {
  return VXLMRTSA_ID_GET_CORE(vxlmtim_get_timer_actor());
}

// The timer actor's mailbox, walked under its core's lock; the walk stops
// at 10 so that a message linked in twice (a cycle) shows as 10.
struct Mailbox {
  vxlmrtsa_t *actor;
  int count;
  bool only_ticks;
};

void *walk_mailbox(void *arg) {
  auto *box = static_cast<Mailbox *>(arg);
  box->count = 0;
  box->only_ticks = true;
  for (vxlmrtsa_msg_t *m = box->actor->msgbox_vxlmrtsa->head_vxlmrtsm;
       m != nullptr && box->count < 10; m = m->next_vxlmrtsa_msg) {
    ++box->count;
    if (m->type_vxlmrtsa_msg != VXLMRT_MSG_TYPES_TIMER_INTR) box->only_ticks = false;
  }
  return nullptr;
}

Mailbox timer_mailbox() {
  Mailbox box = {vxlmrtsa_id_to_act(vxlmtim_get_timer_actor()), 0, true};
  if (box.actor != nullptr) vxlmrtc_serialized(timer_core(), walk_mailbox, &box);
  return box;
}

// Tests without a node: the bootstrap settings stand in for the module
// context. Each test leaves the defaults and no client lists behind.
class TimerNoNode : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(vxlmtimi_stop_timer(), RT_OK);
    vxlmtim_bootstrap(100000, FALSE, nullptr, 0);
  }
};

TEST_F(TimerNoNode, BootstrapPicksTheSecondToLastListedCoreWhenBinding) {
  ub4 cores[] = {4, 5, 6, 7};
  struct Case {
    boolean bind;
    ub4 *list;
    ub4 length;
    ub4 core;
  } cases[] = {
      {TRUE, cores, 4, 6},
      {TRUE, cores, 2, 4},
      {FALSE, cores, 4, 0xFFFFFFFFu},
      {TRUE, cores, 1, 0xFFFFFFFFu},  // no second-to-last entry
      {TRUE, nullptr, 0, 0xFFFFFFFFu},
  };
  for (const Case &c : cases) {
    vxlmtim_bootstrap(2500, c.bind, c.list, c.length);
    EXPECT_EQ(vxlmtim_core_id, c.core) << "bind " << int(c.bind) << " length " << c.length;
    EXPECT_EQ(vxlmtim_core_binding_flag, c.bind);
    EXPECT_EQ(vxlmtim_timer_period, 2500u);
    EXPECT_EQ(vxlmtim_get_base_period(), 2500u);  // no module context yet
  }
}

TEST_F(TimerNoNode, TimerActorWithoutModuleIsLoggedAndNull) {
  LogCapture cap(VXLGLOG_TIMER_COMP, VXLGLOG_ERROR);
  EXPECT_EQ(vxlmtim_get_timer_actor(), 0u);
  EXPECT_NE(cap.Text().find("Cannot get timer actor"), std::string::npos) << cap.Text();
}

TEST_F(TimerNoNode, RegistrationAcceptsOneToTwoHundredBasePeriods) {
  vxlmtim_bootstrap(100000, FALSE, nullptr, 0);
  struct Case {
    ub4 period;
    rt_error_t rc;
    int multiple;  // logged when refused
  } cases[] = {
      {100000, RT_OK, 1},
      {199999, RT_OK, 1},
      {250000, RT_OK, 2},
      {20000000, RT_OK, 200},
      {20099999, RT_OK, 200},
      {50000, RT_ERR_BADPARAM, 0},
      {0, RT_ERR_BADPARAM, 0},
      {20100000, RT_ERR_BADPARAM, 201},
      {0xFFFFFFFFu, RT_ERR_BADPARAM, 42949},
  };
  for (const Case &c : cases) {
    LogCapture cap(VXLGLOG_TIMER_COMP, VXLGLOG_ERROR);
    EXPECT_EQ(vxlmtim_register_callback(77, c.period), c.rc) << c.period;
    std::string line = "Timer client tried to register with an unsupported timer period of " +
                       std::to_string(c.multiple) + "\n";
    if (c.rc == RT_OK)
      EXPECT_EQ(cap.Text().find("unsupported"), std::string::npos) << cap.Text();
    else
      EXPECT_NE(cap.Text().find(line), std::string::npos) << cap.Text();
  }
}

TEST_F(TimerNoNode, BasePeriodZeroAcceptsAndStoresNothing) {
  vxlmtim_bootstrap(0, FALSE, nullptr, 0);
  EXPECT_EQ(vxlmtim_register_callback(77, 250000), RT_OK);
  EXPECT_EQ(vxlmtim_register_callback(77, 0), RT_OK);  // not even checked
  EXPECT_EQ(vxlmtim_unregister_callback(77, 0), RT_OK);

  // An unregistration only checks its period once client lists exist: with
  // a base period again, a bad period still passes, so none were made.
  vxlmtim_bootstrap(100000, FALSE, nullptr, 0);
  EXPECT_EQ(vxlmtim_unregister_callback(77, 50000), RT_OK);
  ASSERT_EQ(vxlmtim_register_callback(77, 250000), RT_OK);
  LogCapture cap(VXLGLOG_TIMER_COMP, VXLGLOG_ERROR);
  EXPECT_EQ(vxlmtim_unregister_callback(77, 50000), RT_ERR_BADPARAM);
  EXPECT_EQ(vxlmtim_unregister_callback(77, 20100000), RT_ERR_BADPARAM);
  EXPECT_NE(cap.Text().find("Timer client tried to unregister with an unsupported timer periodof "
                            "50000 micro seconds\n"),
            std::string::npos)
      << cap.Text();
  EXPECT_NE(cap.Text().find("unsupported timer periodof 20100000 micro seconds\n"),
            std::string::npos)
      << cap.Text();
}

TEST_F(TimerNoNode, UnregisteringAnAbsentClientIsFine) {
  vxlmtim_bootstrap(100000, FALSE, nullptr, 0);
  EXPECT_EQ(vxlmtim_unregister_callback(77, 100000), RT_OK);  // no lists yet
  ASSERT_EQ(vxlmtim_register_callback(77, 100000), RT_OK);
  EXPECT_EQ(vxlmtim_unregister_callback(78, 100000), RT_OK);  // other client
  EXPECT_EQ(vxlmtim_unregister_callback(77, 300000), RT_OK);  // other multiple
  EXPECT_EQ(vxlmtim_unregister_callback(77, 100000), RT_OK);
  EXPECT_EQ(vxlmtim_unregister_callback(77, 100000), RT_OK);  // already gone
}

TEST_F(TimerNoNode, StartingWithoutAPeriodStartsNoThread) {
  LogCapture cap(VXLGLOG_TIMER_COMP, VXLGLOG_NOTE);
  EXPECT_EQ(vxlmtimi_start_timer(0, 5, FALSE, 0), RT_OK);
  EXPECT_EQ(vxlmtimi_stop_timer(), RT_OK);
  EXPECT_EQ(vxlmtimp_platform_start_timer(0, 5, FALSE, 0), RT_ERR_BADPARAM);
  EXPECT_EQ(cap.Text().find("Timer is"), std::string::npos) << cap.Text();
}

TEST_F(TimerNoNode, ThreadThatCannotStartIsNotStopped) {
  // Binding to a processor that cannot be named leaves an empty set, which
  // the thread creation refuses.
  LogCapture cap(VXLGLOG_TIMER_COMP, VXLGLOG_NOTE);
  EXPECT_EQ(vxlmtimi_start_timer(1000, 5, TRUE, 0xFFFFFFFFu), RT_ERR_THREAD_CREATE);
  EXPECT_EQ(vxlmtimi_stop_timer(), RT_OK);  // does not join a thread that never ran
  EXPECT_EQ(cap.Text().find("Timer is active"), std::string::npos) << cap.Text();
  EXPECT_EQ(cap.Text().find("Timer is de-activated"), std::string::npos) << cap.Text();
}

TEST_F(TimerNoNode, UnknownMessageEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vxlmrtsa_msg_t msg;
  vxlmrtsa_msg_init(&msg, VXLMTIM_MSG_TYPES_INVALID, nullptr, nullptr, nullptr);
  EXPECT_DEATH_LOGGED(
      vxlmtim_timer_actor(5, &msg, nullptr),
      "Received invalid message(.|\n)*timer\\.cc:[0-9]+@vxlmtim_timer_actor ERROR: Assertion "
      "\\(FALSE\\) failed: Unreachable code");
}

TEST_F(TimerNoNode, NullMessageIsIgnored) {
  vxlmtim_timer_actor(5, nullptr, nullptr);  // not read (a crash otherwise)
}

// ---- With a node ----

TEST(TimerNode, PeriodZeroStartsNoThreadAndNeverNotifies) {
  vxlmtim_bootstrap(0, FALSE, nullptr, 0);
  Client a;
  {
    LogCapture cap(VXLGLOG_TIMER_COMP, VXLGLOG_NOTE);
    Runtime rt(2);
    EXPECT_EQ(vxlmtim_get_base_period(), 0u);
    ASSERT_NE(vxlmtim_get_timer_actor(), 0u);
    EXPECT_EQ(VXLMRTSA_ID_GET_TYPE(vxlmtim_get_timer_actor()),
              static_cast<ub4>(VXLMRTSA_TIMER_ACTOR_TYPE));
    add_client(rt, 1, &a);
    rt.RunOnCore(timer_core(), [&] {
      EXPECT_EQ(vxlmtim_register_callback(a.id, 1000), RT_OK);
      for (int i = 0; i < 3; ++i) vxlmtim_notify_clients(vxlmtim_get_timer_actor());
      send_probe(a);
    });
    ASSERT_TRUE(Runtime::WaitFor([&] { return a.probes.load() == 1; }));
    EXPECT_EQ(a.events.load(), 0);
    EXPECT_EQ(cap.Text().find("Timer is active"), std::string::npos) << cap.Text();
  }
  vxlmtim_bootstrap(100000, FALSE, nullptr, 0);
}

// The counter rules, driven by hand: the thread is stopped, and the ticks
// are calls on the timer actor's core, so they never overlap the actor.
class TimerByHand : public ::testing::Test {
 protected:
  static constexpr ub4 kBase = 1000;

  void SetUp() override {
    vxlmtim_bootstrap(kBase, FALSE, nullptr, 0);
    rt_ = std::make_unique<Runtime>(2);
    timer_ = vxlmtim_get_timer_actor();
    ASSERT_NE(timer_, 0u);
    rt_->RunOnCore(timer_core(), [] { EXPECT_EQ(vxlmtimi_stop_timer(), RT_OK); });
    // A tick the thread posted before it left may still be queued. A tick
    // of our own behind it, seen by a client, shows the queue is past it;
    // stopping once more then drops the lists and restarts the count.
    add_client(*rt_, 0, &flush_);
    send_to_timer(flush_.id, VXLMTIM_MSG_TYPES_REGISTER, kBase);
    vxlmrtsa_msg_t tick;
    vxlmrtsa_msg_init(&tick, VXLMRT_MSG_TYPES_TIMER_INTR, nullptr, nullptr, nullptr);
    ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, timer_, &tick), OK_VXLOCOT_RET);
    ASSERT_TRUE(Runtime::WaitFor([&] { return flush_.events.load() >= 1; }));
    rt_->RunOnCore(timer_core(), [] { EXPECT_EQ(vxlmtimi_stop_timer(), RT_OK); });
  }
  void TearDown() override {
    rt_.reset();
    vxlmtim_bootstrap(100000, FALSE, nullptr, 0);
  }

  // One tick, then waits until every client has taken what it sent.
  void Tick(std::initializer_list<Client *> clients) {
    rt_->RunOnCore(timer_core(), [&] {
      vxlmtim_notify_clients(timer_);
      for (Client *c : clients) send_probe(*c);
    });
    ++ticks_;
    ASSERT_TRUE(Runtime::WaitFor([&] {
      for (Client *c : clients)
        if (c->probes.load() != ticks_) return false;
      return true;
    }));
  }

  Client flush_;
  std::unique_ptr<Runtime> rt_;
  vxlmrtsa_id_t timer_ = 0;
  int ticks_ = 0;
};

TEST_F(TimerByHand, ClientsAreDueOnTheMultiplesOfTheirPeriod) {
  Client every, second, third;  // the third registers twice
  add_client(*rt_, 0, &every);
  add_client(*rt_, 1, &second);
  add_client(*rt_, 1, &third);
  rt_->RunOnCore(timer_core(), [&] {
    EXPECT_EQ(vxlmtim_register_callback(every.id, kBase), RT_OK);
    EXPECT_EQ(vxlmtim_register_callback(second.id, 2 * kBase + kBase / 2), RT_OK);
    EXPECT_EQ(vxlmtim_register_callback(third.id, 3 * kBase), RT_OK);
    EXPECT_EQ(vxlmtim_register_callback(third.id, 3 * kBase), RT_OK);
  });
  struct Expect {
    int every, second, third;
  } after[] = {{1, 0, 0}, {2, 1, 0}, {3, 1, 2}, {4, 2, 2}, {5, 2, 2}, {6, 3, 4}};
  for (const Expect &e : after) {
    Tick({&every, &second, &third});
    EXPECT_EQ(every.events.load(), e.every) << "tick " << ticks_;
    EXPECT_EQ(second.events.load(), e.second) << "tick " << ticks_;
    EXPECT_EQ(third.events.load(), e.third) << "tick " << ticks_;
  }
  EXPECT_EQ(every.event_sender.load(), timer_);

  // One unregistration takes one of the two records; an absent client and
  // a multiple it is not in change nothing.
  rt_->RunOnCore(timer_core(), [&] {
    EXPECT_EQ(vxlmtim_unregister_callback(third.id, 3 * kBase), RT_OK);
    EXPECT_EQ(vxlmtim_unregister_callback(flush_.id, 2 * kBase), RT_OK);
    EXPECT_EQ(vxlmtim_unregister_callback(every.id, 2 * kBase), RT_OK);
  });
  for (int i = 0; i < 3; ++i) Tick({&every, &second, &third});
  EXPECT_EQ(every.events.load(), 9);
  EXPECT_EQ(second.events.load(), 4);
  EXPECT_EQ(third.events.load(), 5);
}

TEST_F(TimerByHand, MessagesRegisterTheirSender) {
  Client a, b;
  add_client(*rt_, 0, &a);
  add_client(*rt_, 1, &b);
  rt_->RunOnCore(0, [&] {
    send_to_timer(a.id, VXLMTIM_MSG_TYPES_REGISTER, kBase);
    send_to_timer(b.id, VXLMTIM_MSG_TYPES_REGISTER, kBase);
    send_to_timer(b.id, VXLMTIM_MSG_TYPES_UNREGISTER, kBase);
    // A tick forwarded by the dispatcher: the timer actor is its handler.
    vxlmrtsa_msg_t tick;
    vxlmrtsa_msg_init(&tick, VXLMRT_MSG_TYPES_TIMER_INTR, nullptr, nullptr, nullptr);
    ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, vxlmrtj_get_message_actor(), &tick),
              OK_VXLOCOT_RET);
  });
  ASSERT_TRUE(Runtime::WaitFor([&] { return a.events.load() == 1; }));
  // b unregistered before the tick: a tick by hand after it shows it got none.
  Tick({&a, &b});
  EXPECT_EQ(a.events.load(), 2);
  EXPECT_EQ(b.events.load(), 0);
}

// While the timer actor's core is busy its tick stays queued: the thread
// must not post it again, and when the timer stops meanwhile the tick is
// freed once, by the actor (ASan sees a second free or a leak).
TEST(TimerNode, BusyTimerCoreHoldsOneTickAndStopsCleanly) {
  constexpr ub4 kBase = 1000;
  vxlmtim_bootstrap(kBase, FALSE, nullptr, 0);
  Client a;
  {
    Runtime rt(2);
    rt.RunOnCore(timer_core(), [&] {
      ASSERT_TRUE(Runtime::WaitFor([] { return timer_mailbox().count > 0; }));
      std::this_thread::sleep_for(std::chrono::microseconds(10 * kBase));  // ten more periods
      Mailbox box = timer_mailbox();
      EXPECT_EQ(box.count, 1);
      EXPECT_TRUE(box.only_ticks);
      EXPECT_EQ(vxlmtimi_stop_timer(), RT_OK);  // the thread leaves with its tick queued
    });
    // The actor goes on: the queued tick, then a registration and a tick by hand.
    add_client(rt, 0, &a);
    send_to_timer(a.id, VXLMTIM_MSG_TYPES_REGISTER, kBase);
    vxlmrtsa_msg_t tick;
    vxlmrtsa_msg_init(&tick, VXLMRT_MSG_TYPES_TIMER_INTR, nullptr, nullptr, nullptr);
    ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, vxlmtim_get_timer_actor(), &tick),
              OK_VXLOCOT_RET);
    ASSERT_TRUE(Runtime::WaitFor([&] { return a.events.load() == 1; }));
  }
  vxlmtim_bootstrap(100000, FALSE, nullptr, 0);
}

// The timer thread drives the same counter; counts are compared loosely.
TEST(TimerNode, ThreadTicksDriveClientsUntilShutdown) {
  constexpr ub4 kBase = 2000;
  vxlmtim_bootstrap(kBase, FALSE, nullptr, 0);
  Client every, second, twice;
  auto cap = std::make_unique<LogCapture>(VXLGLOG_TIMER_COMP, VXLGLOG_NOTE);
  auto rt = std::make_unique<Runtime>(2);
  EXPECT_EQ(vxlmtim_get_base_period(), kBase);
  add_client(*rt, 0, &every);
  add_client(*rt, 1, &second);
  add_client(*rt, 1, &twice);
  rt->RunOnCore(0, [&] {
    send_to_timer(every.id, VXLMTIM_MSG_TYPES_REGISTER, kBase);
    send_to_timer(twice.id, VXLMTIM_MSG_TYPES_REGISTER, kBase);
    send_to_timer(twice.id, VXLMTIM_MSG_TYPES_REGISTER, kBase);
    send_to_timer(second.id, VXLMTIM_MSG_TYPES_REGISTER, 2 * kBase);
  });
  ASSERT_TRUE(Runtime::WaitFor([&] { return every.events.load() >= 40; }, 60000));
  rt.reset();
  std::string text = cap->Text();
  cap.reset();

  int n_every = every.events.load(), n_second = second.events.load(), n_twice = twice.events.load();
  EXPECT_EQ(every.event_sender.load(), twice.event_sender.load());
  int slack = n_every / 4 + 4;
  EXPECT_NEAR(2 * n_second, n_every, slack);
  EXPECT_NEAR(n_twice, 2 * n_every, slack);
  EXPECT_NE(text.find("Timer is active"), std::string::npos);
  EXPECT_NE(text.find("POSIX Timer handler: Send HW timer message to timer actor"),
            std::string::npos);
  EXPECT_NE(text.find("Got HW timer message from timer handler"), std::string::npos);
  EXPECT_NE(text.find("Client registers for period of 4000"), std::string::npos);
  EXPECT_NE(text.find("Timer is de-activated"), std::string::npos);

  // The thread was joined with the node: nothing arrives any more.
  std::this_thread::sleep_for(std::chrono::milliseconds(10 * kBase / 1000));
  EXPECT_EQ(every.events.load(), n_every);
  EXPECT_EQ(twice.events.load(), n_twice);
  vxlmtim_bootstrap(100000, FALSE, nullptr, 0);
}

}  // namespace

}  // namespace runtime_timer_test

// The node's stop as the query command actor answers it: the stop goes on only once no query is
// left, and a query taken out of the registry is left until its QUERY_DONE has come, since it is
// still handing what it held to the actors that free it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "control/control_ha.h"
#include "qexec/query/query.h"
#include "qexec/query/query_exec_module.h"
#include "qexec/query_node.h"
#include "runtime/message_header.h"

namespace qexec_query_stop_test {

namespace {

// The stop's answers the test's waiter heard, and whether each said a query ended meanwhile.
std::atomic<int> answers{0};
std::atomic<int> ended{0};

vxlocot_ret_t waiter_act(vxlmrtsa_id_t, vxlmrtsa_msg_t *msg, void **) {
  if (msg->type_vxlmrtsa_msg == VXLMRT_MSG_TYPES_STOP_QUERIES) {
    if (msg->pay_vxlmrtsa_msg != nullptr) ended.fetch_add(1);
    answers.fetch_add(1);
  }
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

class QueryStopTest : public ::testing::Test {
 protected:
  // The stop stays with the node: each case has a node of its own.
  void SetUp() override {
    table_ = vxltest::QueryNodeModules();
    node_ = new vxltest::Control(2, table_.data(), static_cast<ub4>(table_.size()));
    ASSERT_TRUE(vxltest::Runtime::WaitFor([] { return vxlcrtha_hwinfo_is_received() != FALSE; }));
    answers = 0;
    ended = 0;
    node_->RunOnCore(1, [&] {
      ASSERT_EQ(vxlmrtsa_add(&waiter_, VXLMRTSA_INIT_ACTOR, VXLMRTSA_PRIO_LOW,
                             VXLMRTSA_UNIT_TEST_ACTOR_TYPE, waiter_act, nullptr),
                OK_VXLOCOT_RET);
    });
  }
  void TearDown() override {
    delete node_;
    node_ = nullptr;
  }
  // A message of type to the query command actor, from the waiter.
  void ToQueryActor(vxlmrtsa_msgt_t type) {
    node_->RunOnCore(1, [&] {
      vxlmrtsa_msg_t m;
      vxlmrtsa_msg_init(&m, type, nullptr, nullptr, nullptr);
      ASSERT_EQ(vxlmrtsa_msg_send(waiter_, vxlmqx_get_query_actor(), &m), OK_VXLOCOT_RET);
    });
  }
  // No answer comes within a moment.
  static bool StaysUnanswered() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return answers.load() == 0;
  }

  std::vector<vxlgrtb_module_t> table_;
  vxltest::Runtime *node_ = nullptr;
  vxlmrtsa_id_t waiter_ = 0;
};

TEST_F(QueryStopTest, AStopWithNoQueryIsAnsweredAtOnce) {
  ToQueryActor(VXLMRT_MSG_TYPES_STOP_QUERIES);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([] { return answers.load() == 1; }));
  EXPECT_EQ(ended.load(), 0);
  EXPECT_TRUE(vxlmqx_is_stopping());
}

TEST_F(QueryStopTest, AQueryOutOfTheRegistryHoldsTheStopUntilItsQueryDoneHasCome) {
  // Two queries past the registry: each one's job actor counts it as ending before it leaves.
  node_->RunOnCore(0, [] {
    vxlmqx_note_query_ending();
    vxlmqx_note_query_ending();
  });
  ToQueryActor(VXLMRT_MSG_TYPES_STOP_QUERIES);
  EXPECT_TRUE(StaysUnanswered());
  ToQueryActor(VXLMQXQ_MSG_TYPE_QUERY_DONE);
  EXPECT_TRUE(StaysUnanswered());
  ToQueryActor(VXLMQXQ_MSG_TYPE_QUERY_DONE);
  ASSERT_TRUE(vxltest::Runtime::WaitFor([] { return answers.load() == 1; }));
  // The answer says a query ended: what it handed on gets a moment to be freed.
  EXPECT_EQ(ended.load(), 1);
  // Answered once: a later end has nobody waiting.
  node_->RunOnCore(0, [] { vxlmqx_note_query_ending(); });
  ToQueryActor(VXLMQXQ_MSG_TYPE_QUERY_DONE);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(answers.load(), 1);
}

}  // namespace

}  // namespace qexec_query_stop_test

#include "runtime/mailbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "base/memory.h"
#include "runtime/platform.h"
#include "support/death.h"
#include "support/log_capture.h"
#include "support/runtime_fixture.h"

namespace runtime_mailbox_test {

namespace {

// Worker-side delivery needs only the thread table.
class WorkerMailbox : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rt_platform_bootstrap(4), RT_OK);
    vxlmrtmb_setup();
    vxlmrtmb_open_deliveries();
    delivered.clear();
  }
  void TearDown() override {
    vxlmrtmb_close_deliveries();
    rt_platform_terminate();
  }

  struct Delivery {
    ub4 core;
    mailbox_header_t header;
    std::vector<ub1> payload;
  };
  static std::vector<Delivery> delivered;
  static void Record(vxlgrtmb_message_t *m) {
    Delivery d{rt_platform_get_core_id(), m->header, {}};
    const ub1 *p = reinterpret_cast<const ub1 *>(m) + VXLGRTMB_WORKER_PAYLOAD_OFFSET;
    d.payload.assign(p, p + 8);
    delivered.push_back(d);
  }
  static void Other(vxlgrtmb_message_t *) {}
};
std::vector<WorkerMailbox::Delivery> WorkerMailbox::delivered;

TEST_F(WorkerMailbox, DeliversSynchronouslyAsTheRecipientCore) {
  vxlgrtmb_ctx_t *ctx = vxlmrtmb_get_ctx();
  ASSERT_EQ(vxlgrtmb_register_handler(ctx, VXLGRTT_MBOX_TEST_SEND, Record), RT_OK);
  const char five[] = "abcde";
  rt_platform_set_core_id(1);
  ASSERT_EQ(vxlgrtmb_send(ctx, vxlgrtmb_get_dbcore(3), VXLGRTT_MBOX_TEST_SEND, 5,
                          const_cast<char *>(five)),
            RT_OK);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].core, 3u);
  EXPECT_EQ(delivered[0].header.length, 2);  // 5 bytes: two words
  EXPECT_EQ(delivered[0].header.category, VXLGRTT_MBOX_TEST_SEND);
  EXPECT_EQ(delivered[0].header.source, 3);  // sender core 1 -> mailbox 3
  EXPECT_EQ(memcmp(delivered[0].payload.data(), five, 5), 0);
  EXPECT_EQ(rt_platform_get_core_id(), 1u);
}

TEST_F(WorkerMailbox, RefusesBadCategoriesSizesAndRecipients) {
  vxlgrtmb_ctx_t *ctx = vxlmrtmb_get_ctx();
  EXPECT_EQ(vxlgrtmb_register_handler(ctx, 0, Record), RT_ERR_MBOX);
  EXPECT_EQ(vxlgrtmb_register_handler(ctx, 256, Record), RT_ERR_MBOX);
  ASSERT_EQ(vxlgrtmb_register_handler(ctx, VXLGRTT_MBOX_TEST_SEND, Record), RT_OK);
  std::vector<ub1> big(4093, 1);
  EXPECT_EQ(vxlgrtmb_send(ctx, 2, VXLGRTT_MBOX_TEST_SEND, 4093, big.data()), RT_ERR_MBOX_NO_SPACE);
  EXPECT_EQ(vxlgrtmb_send(ctx, 2, VXLGRTT_MBOX_TEST_SEND, 4092, big.data()), RT_OK);
  EXPECT_EQ(delivered.back().header.length, (4092 / 4) & 0xFF);  // the length byte has 8 bits
  EXPECT_EQ(vxlgrtmb_send(ctx, vxlgrtmb_get_dbcore(4), VXLGRTT_MBOX_TEST_SEND, 1, big.data()),
            RT_ERR_MBOX);
  EXPECT_EQ(vxlgrtmb_send(ctx, MBOX_M0, VXLGRTT_MBOX_TEST_SEND, 1, big.data()), RT_ERR_MBOX);
  EXPECT_DEATH(vxlgrtmb_send(ctx, MBOX_A9, VXLGRTT_MBOX_TEST_SEND, 1, big.data()),
               "Unreachable code");
  EXPECT_DEATH(vxlgrtmb_send(ctx, 2, VXLGRTT_MBOX_TEST_RECEIVE, 1, big.data()), "Unreachable code");
}

TEST_F(WorkerMailbox, OverridingAHandlerIsLoggedAndTheSecondKept) {
  vxlgrtmb_ctx_t *ctx = vxlmrtmb_get_ctx();
  ASSERT_EQ(vxlgrtmb_register_handler(ctx, VXLGRTT_MBOX_TEST_SEND, Other), RT_OK);
  vxltest::LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_WARNING);
  ASSERT_EQ(vxlgrtmb_register_handler(ctx, VXLGRTT_MBOX_TEST_SEND, Record), RT_OK);
  EXPECT_NE(cap.Text().find("Overriding previous mailbox handler for category 26"),
            std::string::npos);
  char b = 0;
  vxlgrtmb_send(ctx, 2, VXLGRTT_MBOX_TEST_SEND, 1, &b);
  EXPECT_EQ(delivered.size(), 1u);
}

// Once the workers stop, a delivery would reach modules being torn down: it
// is refused so the sender keeps (and frees) what it wanted to hand over.
TEST_F(WorkerMailbox, ClosedDeliveriesAreRefusedAndLogged) {
  vxlgrtmb_ctx_t *ctx = vxlmrtmb_get_ctx();
  ASSERT_EQ(vxlgrtmb_register_handler(ctx, VXLGRTT_MBOX_TEST_SEND, Record), RT_OK);
  vxlmrtmb_close_deliveries();
  vxltest::LogCapture cap(VXLGLOG_RUNTIME_COMP, VXLGLOG_WARNING);
  char b = 0;
  EXPECT_EQ(vxlgrtmb_send(ctx, 2, VXLGRTT_MBOX_TEST_SEND, 1, &b), RT_ERR_MBOX);
  EXPECT_TRUE(delivered.empty());
  EXPECT_NE(cap.Text().find("dropped: the workers are stopping"), std::string::npos);
  vxlmrtmb_open_deliveries();
  EXPECT_EQ(vxlgrtmb_send(ctx, 2, VXLGRTT_MBOX_TEST_SEND, 1, &b), RT_OK);
  EXPECT_EQ(delivered.size(), 1u);
}

TEST(Mailbox, IdsAndLimits) {
  EXPECT_EQ(vxlgrtmb_get_a9(), 0u);
  EXPECT_EQ(vxlgrtmb_get_m0(), 1u);
  EXPECT_EQ(vxlgrtmb_get_dbcore(31), 33u);
  EXPECT_EQ(vxlgrtmb_get_dbcore(40), 42u);
  EXPECT_FALSE(vxlgrtmb_is_valid_mailbox_id(42));
  EXPECT_TRUE(vxlgrtmb_is_valid_mailbox_id(33));
  EXPECT_FALSE(vxlgrtmb_is_valid_category(0));
  EXPECT_TRUE(vxlgrtmb_is_valid_category(255));
  EXPECT_TRUE(vxlgrtmb_is_valid_size(508));
  EXPECT_FALSE(vxlgrtmb_is_valid_size(509));
  EXPECT_EQ(vxlgrtmb_control_buffer_size(VXLGRTT_MBOX_SHUTDOWNA9), 8u);
  EXPECT_EQ(vxlgrtmb_control_buffer_size(VXLGRTT_MBOX_REGISTER_NW), 12u);
  EXPECT_EQ(vxlgrtmb_control_buffer_size(VXLGRTT_MBOX_UCST), 40u);
  EXPECT_EQ(vxlgrtmb_control_buffer_size(VXLGRTT_MBOX_HW_INFO), 48u);
}

// A runtime whose control thread pulls only once the workers have stopped:
// the slowest the real one can be.
class LateControl : public vxltest::Runtime {
 public:
  explicit LateControl(std::function<void()> after_stop)
      : Runtime(2, nullptr, 0, Extras{nullptr, std::move(after_stop)}) {}
};

TEST(ControlMailbox, RequestsPostedBeforeTheStopOutliveTheWorkers) {
  std::vector<ub1> pulled;
  rt_error_t late = RT_OK;
  {
    LateControl rt([&] {
      // The workers are gone: new requests are refused, those queued before still come, in order.
      late = vxlmrtpa_send_to_control(VXLGRTT_MBOX_TEST_SEND, 0, nullptr);
      for (;;) {
        vxlgrtmb_message_t *m = nullptr;
        vxlgrt_control_pull_event(&m);
        if (m == nullptr) break;
        if (m->header.category == VXLGRTT_MBOX_TEST_SEND ||
            m->header.category == VXLGRTT_MBOX_TEST_RECEIVE)
          pulled.push_back(m->header.category);
        vxlmrtm_free(m);
      }
    });
    rt.RunOnCore(1, [] {
      EXPECT_EQ(vxlmrtpa_send_to_control(VXLGRTT_MBOX_TEST_SEND, 0, nullptr), RT_OK);
      EXPECT_EQ(vxlmrtpa_send_to_control(VXLGRTT_MBOX_TEST_RECEIVE, 0, nullptr), RT_OK);
      EXPECT_EQ(vxlmrtpa_send_to_control(VXLGRTT_MBOX_TEST_SEND, 0, nullptr), RT_OK);
    });
  }
  EXPECT_EQ(late, RT_ERR_MBOX);
  EXPECT_EQ(pulled, (std::vector<ub1>{VXLGRTT_MBOX_TEST_SEND, VXLGRTT_MBOX_TEST_RECEIVE,
                                      VXLGRTT_MBOX_TEST_SEND}));
}

TEST(ControlMailbox, RequestsNobodyTookAreFreedWithTheRuntime) {
  // No control thread at all: the queued requests are freed at the teardown (ASan checks).
  vxltest::Runtime rt(2);
  rt.RunOnCore(
      1, [] { EXPECT_EQ(vxlmrtpa_send_to_control(VXLGRTT_MBOX_TEST_SEND, 0, nullptr), RT_OK); });
}

TEST(HandOffPool, SmallAndLargeBuffers) {
  vxlmrtshm_init();
  std::set<void *> small;
  void *fortieth = nullptr;
  for (int i = 0; i < 64; ++i) {
    void *b = vxlmrtshm_get_buf(VXLMRTSHM_SM_BUF);
    ASSERT_NE(b, nullptr);
    small.insert(b);
    if (i == 40) fortieth = b;
  }
  EXPECT_EQ(small.size(), 64u);
  EXPECT_EQ(vxlmrtshm_get_buf(VXLMRTSHM_SM_BUF), nullptr);
  vxlmrtshm_put_buf(fortieth);
  EXPECT_EQ(vxlmrtshm_get_buf(VXLMRTSHM_SM_BUF), fortieth);

  void *large = vxlmrtshm_get_buf(VXLMRTSHM_LG_BUF);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(vxlmrtshm_get_buf(VXLMRTSHM_LG_BUF), nullptr);
  EXPECT_EQ(static_cast<ub1 *>(*small.begin()) - static_cast<ub1 *>(large) >= 524288, true);
  int outside = 0;
  vxlmrtshm_put_buf(&outside);  // not in a pool: nothing changes
  EXPECT_EQ(vxlmrtshm_get_buf(VXLMRTSHM_LG_BUF), nullptr);
  vxlmrtshm_put_buf(large);
  EXPECT_EQ(vxlmrtshm_get_buf(VXLMRTSHM_LG_BUF), large);
  EXPECT_EQ(vxlmrtshm_get_buf(VXLMRTSHM_MAX_BUF), nullptr);
  vxlmrtshm_shutdown();
}

}  // namespace

}  // namespace runtime_mailbox_test

// The control thread's mailbox: handler table and the outbound queue that
// keeps undeliverable messages in order. Messages go to a mailbox id that
// no worker has, so queued messages stay queued and can be inspected.
#include "control/control_mailbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/memory.h"
#include "control/file_io_proxy.h"
#include "control/ha_protocol.h"
#include "control/trace_sink.h"

namespace control_control_mailbox_test {

namespace {

// No such worker mailbox whatever the number of cores, so every delivery to
// it fails the same way.
constexpr vxlgrtmb_id_t kNoWorker = MBOX_DB31 + 1;

void handler_a(vxlgrtmb_message_t *) {}
void handler_b(vxlgrtmb_message_t *) {}

class ControlMailbox : public ::testing::Test {
 protected:
  void SetUp() override { vxlcrtmb_setup(); }
  void TearDown() override {
    vxloutl_t *l = &vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head;
    while (auto *e = static_cast<vxlcrtmb_send_q_t *>(vxloutl_head(l))) {
      vxloutl_remove(l, e);
      vxlmrtm_free(e->buf_vxlcrtmb_send_q);
      vxlmrtm_free(e);
    }
  }

  // (category, first payload word) of each queued message, oldest first.
  static std::vector<std::pair<int, ub4>> Queued() {
    std::vector<std::pair<int, ub4>> out;
    vxloutl_t *l = &vxlcrtmb_sendq.lhead_vxlcrtmb_send_q_head;
    for (auto *e = static_cast<vxlcrtmb_send_q_t *>(vxloutl_head(l)); e != nullptr;
         e = static_cast<vxlcrtmb_send_q_t *>(vxloutl_next(l, e))) {
      ub4 w = 0;
      memcpy(&w, e->buf_vxlcrtmb_send_q, e->size_vxlcrtmb_send_q < 4 ? e->size_vxlcrtmb_send_q : 4);
      out.emplace_back(e->cat_vxlcrtmb_send_q, w);
    }
    return out;
  }
};

TEST_F(ControlMailbox, SetupFillsTheInterface) {
  EXPECT_EQ(vxlcrtmb_ctx.if_vxlgrtmb_ctx.init, vxlcrtmbp_init);
  EXPECT_EQ(vxlcrtmb_ctx.if_vxlgrtmb_ctx.send, vxlcrtmb_send);
  EXPECT_EQ(vxlcrtmb_ctx.if_vxlgrtmb_ctx.register_handler, vxlcrtmbp_register_handler);
  EXPECT_EQ(vxlcrtmb_ctx.if_vxlgrtmb_ctx.consume, vxlcrtmbp_consume_msg);
  EXPECT_EQ(vxlcrtmb_ctx.handlers_vxlgrtmb_ctx, &vxlcrtmbp_handlers);
  EXPECT_EQ(vxlcrtmb_sendq.count_vxlcrtmb_send_q_head, 0u);
}

TEST_F(ControlMailbox, RegisterHandlerChecksAndReplaces) {
  EXPECT_EQ(vxlcrtmbp_register_handler(&vxlcrtmb_ctx, VXLGRTT_MBOX_UCST, nullptr), RT_ERR_MBOX);
  EXPECT_EQ(vxlcrtmbp_register_handler(&vxlcrtmb_ctx, 0, handler_a), RT_ERR_MBOX);
  EXPECT_EQ(vxlcrtmbp_register_handler(&vxlcrtmb_ctx, 256, handler_a), RT_ERR_MBOX);
  EXPECT_EQ(vxlcrtmbp_register_handler(&vxlcrtmb_ctx, 255, handler_a), RT_OK);
  EXPECT_EQ(vxlcrtmbp_register_handler(&vxlcrtmb_ctx, VXLGRTT_MBOX_UCST, handler_a), RT_OK);
  EXPECT_EQ(vxlcrtmbp_register_handler(&vxlcrtmb_ctx, VXLGRTT_MBOX_UCST, handler_b), RT_OK);
  EXPECT_EQ(vxlcrtmbp_handlers.mbox_handlers[VXLGRTT_MBOX_UCST], handler_b);
  vxlcrtmbp_init(&vxlcrtmb_ctx);
  EXPECT_EQ(vxlcrtmbp_handlers.mbox_handlers[VXLGRTT_MBOX_UCST], nullptr);
  EXPECT_EQ(vxlcrtmbp_handlers.mbox_handlers[255], nullptr);
}

TEST_F(ControlMailbox, ConsumeOfAnEmptyMailboxTakesNothing) {
  EXPECT_EQ(vxlcrtmbp_consume_msg(&vxlcrtmb_ctx, 64), 0u);
}

TEST_F(ControlMailbox, QueuedMessagesKeepTheirOrderAndTheirOwnCopies) {
  ub4 word = 1;
  ASSERT_EQ(vxlcrtmb_sendq_add(kNoWorker, VXLGRTT_MBOX_NW, sizeof(word), &word), RT_OK);
  word = 2;  // the queue holds a copy
  ASSERT_EQ(vxlcrtmb_sendq_add(kNoWorker, VXLGRTT_MBOX_HA, sizeof(word), &word), RT_OK);
  // Something is queued, so a send goes behind it even though it could be tried.
  word = 3;
  EXPECT_EQ(vxlcrtmb_send(&vxlcrtmb_ctx, kNoWorker, VXLGRTT_MBOX_NW, sizeof(word), &word), RT_OK);
  std::vector<std::pair<int, ub4>> want = {
      {VXLGRTT_MBOX_NW, 1}, {VXLGRTT_MBOX_HA, 2}, {VXLGRTT_MBOX_NW, 3}};
  EXPECT_EQ(Queued(), want);
  EXPECT_EQ(vxlcrtmb_sendq.count_vxlcrtmb_send_q_head, 3u);
  EXPECT_EQ(vxlcrtmb_sendq.max_vxlcrtmb_send_q_head, 3u);
  // The first delivery fails (no such worker): nothing is removed or reordered.
  vxlcrtmb_sendq_proc();
  EXPECT_EQ(Queued(), want);
}

TEST_F(ControlMailbox, FailedImmediateSendIsNotQueued) {
  ub4 word = 5;
  EXPECT_EQ(vxlcrtmb_send(&vxlcrtmb_ctx, kNoWorker, VXLGRTT_MBOX_NW, sizeof(word), &word),
            RT_ERR_MBOX);
  EXPECT_EQ(vxlcrtmb_sendq.count_vxlcrtmb_send_q_head, 0u);
}

TEST_F(ControlMailbox, FullQueueRefuses) {
  vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = VXLCRTMB_SENDQ_THRESH;
  ub4 word = 1;
  EXPECT_EQ(vxlcrtmb_sendq_add(kNoWorker, VXLGRTT_MBOX_NW, sizeof(word), &word), RT_ERR_MBOX);
  EXPECT_TRUE(Queued().empty());
  vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = 0;
}

// A send that must go behind queued messages and finds the queue full fails: the caller keeps
// its message and learns it was not sent.
TEST_F(ControlMailbox, SendBehindAFullQueueFails) {
  ub4 word = 1;
  ASSERT_EQ(vxlcrtmb_sendq_add(kNoWorker, VXLGRTT_MBOX_NW, sizeof(word), &word), RT_OK);
  vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = VXLCRTMB_SENDQ_THRESH;
  word = 2;
  EXPECT_EQ(vxlcrtmb_send(&vxlcrtmb_ctx, kNoWorker, VXLGRTT_MBOX_NW, sizeof(word), &word),
            RT_ERR_MBOX);
  vxlcrtmb_sendq.count_vxlcrtmb_send_q_head = 1;
  EXPECT_EQ(Queued(), (std::vector<std::pair<int, ub4>>{{VXLGRTT_MBOX_NW, 1}}));
}

// The control mailbox's buffers hold the records that travel whole: a hand-off buffer with its
// length, the largest file-I/O request, a trace notice.
TEST(ControlMailboxBuffers, RecordsThatTravelWholeFitTheirBuffers) {
  EXPECT_EQ(vxlgrtmb_control_buffer_size(VXLGRTT_MBOX_HAEVENT), 8u + sizeof(vxlmha_handoff_t));
  EXPECT_GE(vxlgrtmb_control_buffer_size(VXLGRTT_MBOX_FILE_IO), 8u + sizeof(vxlgrtio_fwrite_msg_t));
  EXPECT_GE(vxlgrtmb_control_buffer_size(VXLGRTT_MBOX_FILE_IO), 8u + sizeof(vxlgrtio_fopen_msg_t));
  EXPECT_EQ(vxlgrtmb_control_buffer_size(VXLGRTT_MBOX_TOLM), 8u + sizeof(vxlgrtmb_tolm_msg_t));
}

}  // namespace

}  // namespace control_control_mailbox_test

// Logger-mode registrations, recorded by a mailbox whose register call only
// remembers what it was given.
#include "control/logger_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "control/file_io_proxy.h"
#include "control/trace_sink.h"

namespace control_logger_services_test {

namespace {

std::map<ub4, vxlgrtmb_handler_t> g_registered;
ub4 g_fail_category = 0;
std::vector<vxlgrtmb_id_t> g_sent_to;

rt_error_t record_send(vxlgrtmb_ctx_t *, vxlgrtmb_id_t recipient, ub1, ub2, void *) {
  g_sent_to.push_back(recipient);
  return RT_OK;
}

rt_error_t record_register(vxlgrtmb_ctx_t *, ub4 category, vxlgrtmb_handler_t handler) {
  if (category == g_fail_category) return RT_ERR_MBOX;
  g_registered[category] = handler;
  return RT_OK;
}

vxlgrtmb_ctx_t recording_ctx() {
  vxlgrtmb_ctx_t ctx{};
  ctx.if_vxlgrtmb_ctx.register_handler = record_register;
  ctx.if_vxlgrtmb_ctx.send = record_send;
  return ctx;
}

TEST(LoggerServicesTest, RegistersTheFiveLoggerHandlers) {
  g_registered.clear();
  g_fail_category = 0;
  vxlgrtmb_ctx_t ctx = recording_ctx();
  ASSERT_EQ(vxlcrt_register_logger_services(&ctx), RT_OK);
  std::map<ub4, vxlgrtmb_handler_t> want = {
      {VXLGRTT_MBOX_LOGFLUSH, vxlclog_segment_flush},
      {VXLGRTT_MBOX_PRINT, vxlclog_print_msg},
      {VXLGRTT_MBOX_FILE_IO, vxlcrtio_message_handler},
      {VXLGRTT_MBOX_TOLM, vxlcrttolm_trace_handler},
      {VXLGRTT_MBOX_SHUTDOWNA9, vxlclog_shutdown},
  };
  EXPECT_EQ(g_registered, want);

  // A file-I/O request is now answered on that same mailbox.
  g_sent_to.clear();
  alignas(8) ub1 storage[VXLGRTMB_CONTROL_PAYLOAD_OFFSET + sizeof(vxlgrtio_stdfp_msg_t)] = {};
  auto *msg = reinterpret_cast<vxlgrtmb_message_t *>(storage);
  msg->header.source = MBOX_DB00 + 1;
  msg->header.category = VXLGRTT_MBOX_FILE_IO;
  msg->header.length = sizeof(vxlgrtio_stdfp_msg_t) / 4;
  vxlgrtio_stdfp_msg_t req{};
  req.msg.type = VXLGRTIO_MSG_STDFP;
  memcpy(storage + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, &req, sizeof(req));
  g_registered[VXLGRTT_MBOX_FILE_IO](msg);
  EXPECT_EQ(g_sent_to, std::vector<vxlgrtmb_id_t>{MBOX_DB00 + 1});
  vxlcrtio_set_mailbox(nullptr);
}

TEST(LoggerServicesTest, AFailedRegistrationIsReported) {
  g_registered.clear();
  g_fail_category = VXLGRTT_MBOX_FILE_IO;
  vxlgrtmb_ctx_t ctx = recording_ctx();
  EXPECT_EQ(vxlcrt_register_logger_services(&ctx), RT_ERR_MBOX);
  g_fail_category = 0;
}

}  // namespace

}  // namespace control_logger_services_test

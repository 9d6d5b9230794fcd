#include "control/logger_services.h"

#include "control/file_io_proxy.h"
#include "control/trace_sink.h"

void vxlclog_segment_flush(vxlgrtmb_message_t *) {}
void vxlclog_print_msg(vxlgrtmb_message_t *) {}
void vxlclog_shutdown(vxlgrtmb_message_t *) {}

rt_error_t vxlcrt_register_logger_services(vxlgrtmb_ctx_t *ctx) {
  struct {
    ub4 category;
    vxlgrtmb_handler_t handler;
  } const regs[] = {
      {VXLGRTT_MBOX_LOGFLUSH, vxlclog_segment_flush},
      {VXLGRTT_MBOX_PRINT, vxlclog_print_msg},
      {VXLGRTT_MBOX_FILE_IO, vxlcrtio_message_handler},
      {VXLGRTT_MBOX_TOLM, vxlcrttolm_trace_handler},
      {VXLGRTT_MBOX_SHUTDOWNA9, vxlclog_shutdown},
  };
  for (const auto &r : regs) {
    rt_error_t rc = vxlgrtmb_register_handler(ctx, r.category, r.handler);
    if (rc != RT_OK) return rc;
  }
  // File-I/O answers leave through the mailbox the requests arrive on.
  vxlcrtio_set_mailbox(ctx);
  return RT_OK;
}

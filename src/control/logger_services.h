// Logger mode of the control thread: the mailbox handlers it hosts for worker
// cores that cannot do file or socket I/O themselves. Only registered when the
// options ask for a logger (is_logger with log action CONSUME); the handlers run
// on the control thread only.
#pragma once

#include "base/errors.h"
#include "runtime/mailbox.h"

// The log handlers of logger mode do nothing: logging goes through the node's
// own log, these only keep the categories from reaching no handler.
void vxlclog_segment_flush(vxlgrtmb_message_t *msg);
void vxlclog_print_msg(vxlgrtmb_message_t *msg);
void vxlclog_shutdown(vxlgrtmb_message_t *msg);

// Registers LOGFLUSH, PRINT, FILE_IO, TOLM and SHUTDOWNA9 on ctx (the control
// mailbox) and makes ctx the one file-I/O answers are sent on; the first
// failing registration's status is returned.
rt_error_t vxlcrt_register_logger_services(vxlgrtmb_ctx_t *ctx);

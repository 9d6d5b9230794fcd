// Temporary: replaced by the full logger in the next commit.
#include "runtime/logging.h"

void vxlglog_log_internal(vxlglog_severity, vxlglog_comp_id, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vfprintf(stderr, format, ap);
  fputc('\n', stderr);
  va_end(ap);
}
void vxlmlog_remote_segment_flush(struct vxlgrtmb_message *) {}

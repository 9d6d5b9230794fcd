#include "control/file_io_proxy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/logging.h"

namespace {

vxlgrtmb_ctx_t *answer_ctx = nullptr;
FILE *open_streams[VXLCRTIO_MAX_STREAMS];

ub8 as_result(long v) {
  return static_cast<ub8>(static_cast<sb8>(v));
}

bool is_std_stream(FILE *fp) {
  return fp == stdin || fp == stdout || fp == stderr;
}

sb4 find_open(FILE *fp) {
  for (ub4 i = 0; i < VXLCRTIO_MAX_STREAMS; i++)
    if (open_streams[i] != nullptr && open_streams[i] == fp) return static_cast<sb4>(i);
  return -1;
}

// The stream a worker names, or nullptr when it is none the proxy handed out.
FILE *lookup_stream(ub8 fp_value, ub4 core) {
  FILE *fp = reinterpret_cast<FILE *>(static_cast<uintptr_t>(fp_value));
  if (fp != nullptr && (is_std_stream(fp) || find_open(fp) >= 0)) return fp;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
              "File io request of core %u names unknown stream 0x%llx", core,
              static_cast<unsigned long long>(fp_value));
  return nullptr;
}

bool terminated(const char *s, ub4 cap) {
  return memchr(s, '\0', cap) != nullptr;
}

void send_answer(ub4 source, const void *ack, ub2 len) {
  vxlgrtmb_ctx_t *ctx = answer_ctx != nullptr ? answer_ctx : vxlmrtmb_get_ctx();
  rt_error_t rc = vxlgrtmb_send(ctx, source, VXLGRTT_MBOX_FILE_IO, len, const_cast<void *>(ack));
  if (rc != RT_OK)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "File io answer to mailbox %u not sent (%d)",
                source, static_cast<int>(rc));
}

// Whether a request of req_len bytes holds the bytes its type needs.
bool request_fits(ub4 core, ub4 req_len, vxlgrtio_msg_type_t type, ub4 bytes) {
  if (req_len >= bytes) return true;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
              "File io request of type %d from core %u has %u bytes, needs %u",
              static_cast<int>(type), core, req_len, bytes);
  return false;
}

// Opens a stream in a free slot; a result of 0 when all are in use.
bool serve_fopen(ub4 core, const ub1 *req, ub4 req_len, vxlgrtio_msg_type_t type,
                 vxlgrtio_ack_t *ack) {
  vxlgrtio_ack_header_t *h = &ack->header;
  vxlgrtio_fopen_msg_t m;
  if (!request_fits(core, req_len, type, sizeof(m))) return false;
  memcpy(&m, req, sizeof(m));
  if (!terminated(m.fname, sizeof(m.fname)) || !terminated(m.mode, sizeof(m.mode))) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "File io open from core %u: name or mode not terminated", core);
    return false;
  }
  sb4 slot = -1;
  for (ub4 i = 0; i < VXLCRTIO_MAX_STREAMS && slot < 0; i++)
    if (open_streams[i] == nullptr) slot = static_cast<sb4>(i);
  if (slot < 0) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "File io open from core %u: all %u streams in use", core, VXLCRTIO_MAX_STREAMS);
    h->result = 0;
    return true;
  }
  FILE *fp = fopen(m.fname, m.mode);
  open_streams[slot] = fp;
  h->result = static_cast<ub8>(reinterpret_cast<uintptr_t>(fp));
  return true;
}

// Reads at most a payload into the answer.
bool serve_fread(ub4 core, const ub1 *req, ub4 req_len, vxlgrtio_msg_type_t type,
                 vxlgrtio_ack_t *ack) {
  vxlgrtio_ack_header_t *h = &ack->header;
  vxlgrtio_fread_msg_t m;
  if (!request_fits(core, req_len, type, sizeof(m))) return false;
  memcpy(&m, req, sizeof(m));
  FILE *fp = lookup_stream(m.fp, core);
  if (fp == nullptr) return false;
  if (m.size > VXLGRTIO_PAYLOAD_MAX) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "File io read from core %u of %u bytes (at most %u)", core, m.size,
                VXLGRTIO_PAYLOAD_MAX);
    return false;
  }
  size_t got = fread(ack->payload, 1, m.size, fp);
  h->len = static_cast<ub2>(got);
  h->result = got == m.size ? 0 : VXLGRTIO_RESULT_ERROR;
  return true;
}

// Writes the request's bytes.
bool serve_fwrite(ub4 core, const ub1 *req, ub4 req_len, vxlgrtio_msg_type_t type,
                  vxlgrtio_ack_t *ack) {
  vxlgrtio_ack_header_t *h = &ack->header;
  vxlgrtio_fwrite_msg_t m;
  if (!request_fits(core, req_len, type, sizeof(m))) return false;
  memcpy(&m, req, sizeof(m));
  FILE *fp = lookup_stream(m.fp, core);
  if (fp == nullptr) return false;
  if (m.size > VXLGRTIO_BUF_MAX) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "File io write from core %u of %u bytes (at most %u)", core, m.size,
                VXLGRTIO_BUF_MAX);
    return false;
  }
  size_t put = fwrite(m.buf, 1, m.size, fp);
  h->len = static_cast<ub2>(put);
  h->result = put == m.size ? 0 : VXLGRTIO_RESULT_ERROR;
  return true;
}

// Reads a line of at most a payload into the answer; the result tells whether it ended.
bool serve_fgets(ub4 core, const ub1 *req, ub4 req_len, vxlgrtio_msg_type_t type,
                 vxlgrtio_ack_t *ack) {
  vxlgrtio_ack_header_t *h = &ack->header;
  vxlgrtio_fgets_msg_t m;
  if (!request_fits(core, req_len, type, sizeof(m))) return false;
  memcpy(&m, req, sizeof(m));
  FILE *fp = lookup_stream(m.fp, core);
  if (fp == nullptr) return false;
  if (m.num == 0 || m.num > VXLGRTIO_PAYLOAD_MAX) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "File io gets from core %u of %u bytes (1 to %u)", core, m.num,
                VXLGRTIO_PAYLOAD_MAX);
    return false;
  }
  if (fgets(ack->payload, static_cast<int>(m.num), fp) == nullptr) {
    h->len = 0;
    h->result = VXLGRTIO_RESULT_ERROR;
    return true;
  }
  size_t n = strnlen(ack->payload, m.num);
  h->len = static_cast<ub2>(n);
  h->result = n > 0 && ack->payload[n - 1] == '\n' ? 1 : 0;
  return true;
}

// Fills ack for the request; false when the request is malformed.
bool serve(ub4 core, const ub1 *req, ub4 req_len, vxlgrtio_msg_type_t type, vxlgrtio_ack_t *ack) {
  vxlgrtio_ack_header_t *h = &ack->header;
  switch (type) {
    case VXLGRTIO_MSG_FOPEN:
      return serve_fopen(core, req, req_len, type, ack);
    case VXLGRTIO_MSG_FCLOSE:
    case VXLGRTIO_MSG_FTELL:
    case VXLGRTIO_MSG_FGETC:
    case VXLGRTIO_MSG_FEOF:
    case VXLGRTIO_MSG_FFLUSH: {
      vxlgrtio_fp_msg_t m;
      if (!request_fits(core, req_len, type, sizeof(m))) return false;
      memcpy(&m, req, sizeof(m));
      FILE *fp = lookup_stream(m.fp, core);
      if (fp == nullptr) return false;
      if (type == VXLGRTIO_MSG_FCLOSE) {
        // The control thread's own standard streams stay open.
        if (is_std_stream(fp)) {
          vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                      "File io close from core %u of a standard stream refused", core);
          return false;
        }
        open_streams[find_open(fp)] = nullptr;
        h->result = as_result(fclose(fp));
      } else if (type == VXLGRTIO_MSG_FTELL) {
        h->result = as_result(ftell(fp));
      } else if (type == VXLGRTIO_MSG_FGETC) {
        h->result = as_result(fgetc(fp));
      } else if (type == VXLGRTIO_MSG_FEOF) {
        h->result = as_result(feof(fp));
      } else {
        h->result = as_result(fflush(fp));
      }
      return true;
    }
    case VXLGRTIO_MSG_FPUTS: {
      vxlgrtio_fputs_msg_t m;
      if (!request_fits(core, req_len, type, sizeof(m))) return false;
      memcpy(&m, req, sizeof(m));
      FILE *fp = lookup_stream(m.fp, core);
      if (fp == nullptr) return false;
      if (!terminated(m.str, sizeof(m.str))) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                    "File io puts from core %u: string not terminated", core);
        return false;
      }
      h->result = as_result(fputs(m.str, fp));
      return true;
    }
    case VXLGRTIO_MSG_FSEEK: {
      vxlgrtio_fseek_msg_t m;
      if (!request_fits(core, req_len, type, sizeof(m))) return false;
      memcpy(&m, req, sizeof(m));
      FILE *fp = lookup_stream(m.fp, core);
      if (fp == nullptr) return false;
      if (m.origin != SEEK_SET && m.origin != SEEK_CUR && m.origin != SEEK_END) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "File io seek from core %u: bad origin %u",
                    core, m.origin);
        return false;
      }
      h->result = as_result(fseek(fp, static_cast<long>(m.offset), static_cast<int>(m.origin)));
      return true;
    }
    case VXLGRTIO_MSG_FREAD:
      return serve_fread(core, req, req_len, type, ack);
    case VXLGRTIO_MSG_FWRITE:
      return serve_fwrite(core, req, req_len, type, ack);
    case VXLGRTIO_MSG_FGETS:
      return serve_fgets(core, req, req_len, type, ack);
    case VXLGRTIO_MSG_STDFP: {
      vxlgrtio_stdfp_msg_t m;
      if (!request_fits(core, req_len, type, sizeof(m))) return false;
      memcpy(&m, req, sizeof(m));
      FILE *fp = m.idx == 0 ? stdin : m.idx == 1 ? stdout : stderr;
      h->result = static_cast<ub8>(reinterpret_cast<uintptr_t>(fp));
      return true;
    }
  }
  return false;
}

}  // namespace

void vxlcrtio_set_mailbox(vxlgrtmb_ctx_t *ctx) {
  answer_ctx = ctx;
}

void vxlcrtio_message_handler(vxlgrtmb_message_t *msg) {
  if (msg == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, "File io handler called without a message");
    return;
  }
  if (msg->header.category != VXLGRTT_MBOX_FILE_IO) {
    fprintf(stderr, "Wrong message type in file io handler!\n");
    return;
  }
  ub4 source = msg->header.source;
  if (source < MBOX_DB00 || source > MBOX_DB31) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "File io request from mailbox %u, which is no worker core", source);
    return;
  }
  ub4 core = source - MBOX_DB00;
  const ub1 *req = reinterpret_cast<const ub1 *>(msg) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET;
  ub4 req_len = static_cast<ub4>(msg->header.length) * 4u;

  vxlgrtio_ack_t ack;
  memset(&ack, 0, sizeof(ack));
  ack.header.valid = 1;
  vxlgrtio_msg_t head;
  if (req_len < sizeof(head)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "File io request from core %u has no type (%u bytes)", core, req_len);
    ack.header.result = VXLGRTIO_RESULT_ERROR;
    send_answer(source, &ack, sizeof(ack.header));
    return;
  }
  memcpy(&head, req, sizeof(head));
  ack.header.type = head.type;
  if (static_cast<ub4>(head.type) < VXLGRTIO_MSG_FOPEN ||
      static_cast<ub4>(head.type) > VXLGRTIO_MSG_FFLUSH) {
    fprintf(stderr, "Wrong message type for file io: %d\n", static_cast<int>(head.type));
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP,
                "File io request of unknown type %d from core %u", static_cast<int>(head.type),
                core);
    ack.header.result = VXLGRTIO_RESULT_ERROR;
    send_answer(source, &ack, sizeof(ack.header));
    return;
  }
  if (!serve(core, req, req_len, head.type, &ack)) {
    ack.header.len = 0;
    ack.header.result = VXLGRTIO_RESULT_ERROR;
  }
  bool with_payload = head.type == VXLGRTIO_MSG_FREAD || head.type == VXLGRTIO_MSG_FGETS;
  send_answer(source, &ack, with_payload ? sizeof(ack) : sizeof(ack.header));
}

void vxlcrtio_close_all() {
  for (FILE *&fp : open_streams) {
    if (fp != nullptr) fclose(fp);
    fp = nullptr;
  }
}

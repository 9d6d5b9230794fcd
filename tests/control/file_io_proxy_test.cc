// The file-I/O proxy, driven with request messages as a worker would send
// them; its answers are caught by a mailbox whose send only records them.
#include "control/file_io_proxy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/process.h"

namespace control_file_io_proxy_test {

namespace {

struct Answer {
  ub4 to = 0;
  ub1 category = 0;
  std::vector<ub1> bytes;
  vxlgrtio_ack_header_t header() const {
    vxlgrtio_ack_header_t h{};
    memcpy(&h, bytes.data(), std::min(bytes.size(), sizeof(h)));
    return h;
  }
  std::string payload() const {
    vxlgrtio_ack_header_t h = header();
    return std::string(reinterpret_cast<const char *>(bytes.data()) + sizeof(h), h.len);
  }
};

std::vector<Answer> g_answers;

rt_error_t record_send(vxlgrtmb_ctx_t *, vxlgrtmb_id_t recipient, ub1 category, ub2 size,
                       void *buf) {
  Answer a;
  a.to = recipient;
  a.category = category;
  a.bytes.assign(static_cast<ub1 *>(buf), static_cast<ub1 *>(buf) + size);
  g_answers.push_back(a);
  return RT_OK;
}

constexpr ub1 kCore3 = MBOX_DB00 + 3;

// A control-side message: 8-byte header area, then the payload, its length
// counted in 4-byte words.
std::vector<ub8> make_message(ub1 source, ub1 category, const void *payload, ub4 len) {
  std::vector<ub8> words(1 + (len + 7) / 8, 0);
  auto *msg = reinterpret_cast<vxlgrtmb_message_t *>(words.data());
  msg->header.source = source;
  msg->header.category = category;
  msg->header.length = static_cast<ub1>((len + 3) / 4);
  memcpy(reinterpret_cast<ub1 *>(words.data()) + VXLGRTMB_CONTROL_PAYLOAD_OFFSET, payload, len);
  return words;
}

template <class T>
T request(vxlgrtio_msg_type_t type) {
  T r;
  memset(&r, 0, sizeof(r));
  r.msg.type = type;
  return r;
}

class FileIoProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_answers.clear();
    ctx_.if_vxlgrtmb_ctx.send = record_send;
    vxlcrtio_set_mailbox(&ctx_);
  }
  void TearDown() override {
    vxlcrtio_close_all();
    vxlcrtio_set_mailbox(nullptr);
  }

  template <class T>
  Answer Send(const T &req, ub4 len = sizeof(T), ub1 source = kCore3) {
    size_t before = g_answers.size();
    std::vector<ub8> m = make_message(source, VXLGRTT_MBOX_FILE_IO, &req, len);
    vxlcrtio_message_handler(reinterpret_cast<vxlgrtmb_message_t *>(m.data()));
    EXPECT_EQ(g_answers.size(), before + 1);
    if (g_answers.size() != before + 1) return Answer{};
    Answer a = g_answers.back();
    EXPECT_EQ(a.to, source);
    EXPECT_EQ(a.category, VXLGRTT_MBOX_FILE_IO);
    EXPECT_EQ(a.header().valid, 1);
    if (len >= sizeof(vxlgrtio_msg_t)) {
      EXPECT_EQ(a.header().type, req.msg.type);
    }
    return a;
  }

  ub8 Open(const std::string &name, const char *mode) {
    auto r = request<vxlgrtio_fopen_msg_t>(VXLGRTIO_MSG_FOPEN);
    snprintf(r.fname, sizeof(r.fname), "%s", name.c_str());
    snprintf(r.mode, sizeof(r.mode), "%s", mode);
    return Send(r).header().result;
  }
  Answer OnStream(vxlgrtio_msg_type_t type, ub8 fp) {
    auto r = request<vxlgrtio_fp_msg_t>(type);
    r.fp = fp;
    return Send(r);
  }
  Answer Read(ub8 fp, ub4 size) {
    auto r = request<vxlgrtio_fread_msg_t>(VXLGRTIO_MSG_FREAD);
    r.fp = fp;
    r.size = size;
    return Send(r);
  }
  Answer Gets(ub8 fp, ub4 num) {
    auto r = request<vxlgrtio_fgets_msg_t>(VXLGRTIO_MSG_FGETS);
    r.fp = fp;
    r.num = num;
    return Send(r);
  }

  vxlgrtmb_ctx_t ctx_{};
  vxltest::TempDir dir_;
};

TEST_F(FileIoProxyTest, WritesAndReadsAFileForAWorker) {
  std::string path = dir_.File("out.txt");
  ub8 fp = Open(path, "w");
  ASSERT_NE(fp, 0u);

  auto puts = request<vxlgrtio_fputs_msg_t>(VXLGRTIO_MSG_FPUTS);
  puts.fp = fp;
  strcpy(puts.str, "hello\n");
  Answer a = Send(puts);
  EXPECT_EQ(a.bytes.size(), sizeof(vxlgrtio_ack_header_t));
  EXPECT_NE(a.header().result, VXLGRTIO_RESULT_ERROR);

  auto wr = request<vxlgrtio_fwrite_msg_t>(VXLGRTIO_MSG_FWRITE);
  wr.fp = fp;
  wr.size = 3;
  memcpy(wr.buf, "abcXYZ", 6);
  a = Send(wr);
  EXPECT_EQ(a.header().len, 3);
  EXPECT_EQ(a.header().result, 0u);
  EXPECT_EQ(OnStream(VXLGRTIO_MSG_FFLUSH, fp).header().result, 0u);
  EXPECT_EQ(OnStream(VXLGRTIO_MSG_FTELL, fp).header().result, 9u);
  EXPECT_EQ(OnStream(VXLGRTIO_MSG_FCLOSE, fp).header().result, 0u);
  EXPECT_EQ(vxltest::ReadFile(path), "hello\nabc");

  fp = Open(path, "r");
  ASSERT_NE(fp, 0u);
  a = Gets(fp, VXLGRTIO_PAYLOAD_MAX);
  EXPECT_EQ(a.bytes.size(), sizeof(vxlgrtio_ack_t));
  EXPECT_EQ(a.payload(), "hello\n");
  EXPECT_EQ(a.header().result, 1u);  // ended with a newline
  a = Gets(fp, VXLGRTIO_PAYLOAD_MAX);
  EXPECT_EQ(a.payload(), "abc");
  EXPECT_EQ(a.header().result, 0u);
  a = Gets(fp, VXLGRTIO_PAYLOAD_MAX);
  EXPECT_EQ(a.header().len, 0);
  EXPECT_EQ(a.header().result, VXLGRTIO_RESULT_ERROR);  // end of file
  EXPECT_EQ(OnStream(VXLGRTIO_MSG_FEOF, fp).header().result, 1u);

  auto seek = request<vxlgrtio_fseek_msg_t>(VXLGRTIO_MSG_FSEEK);
  seek.fp = fp;
  seek.offset = 1;
  seek.origin = SEEK_SET;
  EXPECT_EQ(Send(seek).header().result, 0u);
  EXPECT_EQ(OnStream(VXLGRTIO_MSG_FGETC, fp).header().result, static_cast<ub8>('e'));
  a = Gets(fp, 4);  // at most num bytes, terminator included
  EXPECT_EQ(a.payload(), "llo");
  EXPECT_EQ(a.header().result, 0u);

  a = Read(fp, 2);
  EXPECT_EQ(a.bytes.size(), sizeof(vxlgrtio_ack_t));
  EXPECT_EQ(a.payload(), "\na");
  EXPECT_EQ(a.header().result, 0u);
  a = Read(fp, 10);  // short read: what there was, and the error result
  EXPECT_EQ(a.payload(), "bc");
  EXPECT_EQ(a.header().result, VXLGRTIO_RESULT_ERROR);
  EXPECT_EQ(OnStream(VXLGRTIO_MSG_FGETC, fp).header().result, VXLGRTIO_RESULT_ERROR);  // EOF
}

TEST_F(FileIoProxyTest, OpenOfAMissingFileAnswersNull) {
  EXPECT_EQ(Open(dir_.File("missing/none.txt"), "r"), 0u);
}

TEST_F(FileIoProxyTest, OpenBeyondTheStreamTableAnswersNull) {
  for (ub4 i = 0; i < VXLCRTIO_MAX_STREAMS; i++)
    ASSERT_NE(Open(dir_.File("s" + std::to_string(i)), "w"), 0u) << i;
  vxltest::LogCapture log(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  ub8 fp = Open(dir_.File("one-too-many"), "w");
  std::string text = log.Text();
  EXPECT_EQ(fp, 0u);
  EXPECT_NE(text.find("all 64 streams in use"), std::string::npos) << text;
}

TEST_F(FileIoProxyTest, StandardStreamsByIndex) {
  struct {
    ub4 idx;
    FILE *want;
  } const cases[] = {{0, stdin}, {1, stdout}, {2, stderr}, {77, stderr}};
  for (const auto &c : cases) {
    auto r = request<vxlgrtio_stdfp_msg_t>(VXLGRTIO_MSG_STDFP);
    r.idx = c.idx;
    EXPECT_EQ(Send(r).header().result, reinterpret_cast<uintptr_t>(c.want)) << c.idx;
  }
  // A standard stream handed out may be used but not closed.
  ub8 out = reinterpret_cast<uintptr_t>(stdout);
  EXPECT_EQ(OnStream(VXLGRTIO_MSG_FFLUSH, out).header().result, 0u);
  vxltest::LogCapture log(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  EXPECT_EQ(OnStream(VXLGRTIO_MSG_FCLOSE, out).header().result, VXLGRTIO_RESULT_ERROR);
  EXPECT_NE(log.Text().find("standard stream refused"), std::string::npos);
}

TEST_F(FileIoProxyTest, MalformedRequestsAreRefusedAndLogged) {
  ub8 fp = Open(dir_.File("f.txt"), "w+");
  ASSERT_NE(fp, 0u);
  ub8 stranger = reinterpret_cast<uintptr_t>(&fp);  // no stream at all

  struct Case {
    const char *name;
    std::function<Answer()> send;
    const char *log;
  };
  std::vector<Case> cases = {
      {"unknown stream", [&] { return OnStream(VXLGRTIO_MSG_FTELL, stranger); }, "unknown stream"},
      {"null stream", [&] { return OnStream(VXLGRTIO_MSG_FGETC, 0); }, "unknown stream"},
      {"closed stream",
       [&] {
         ub8 other = Open(dir_.File("g.txt"), "w");
         OnStream(VXLGRTIO_MSG_FCLOSE, other);
         return OnStream(VXLGRTIO_MSG_FCLOSE, other);
       },
       "unknown stream"},
      {"read over 240", [&] { return Read(fp, VXLGRTIO_PAYLOAD_MAX + 1); }, "at most 240"},
      {"gets over 240", [&] { return Gets(fp, VXLGRTIO_PAYLOAD_MAX + 1); }, "1 to 240"},
      {"gets of 0", [&] { return Gets(fp, 0); }, "1 to 240"},
      {"write over 256",
       [&] {
         auto r = request<vxlgrtio_fwrite_msg_t>(VXLGRTIO_MSG_FWRITE);
         r.fp = fp;
         r.size = VXLGRTIO_BUF_MAX + 1;
         return Send(r);
       },
       "at most 256"},
      {"seek origin",
       [&] {
         auto r = request<vxlgrtio_fseek_msg_t>(VXLGRTIO_MSG_FSEEK);
         r.fp = fp;
         r.origin = 3;
         return Send(r);
       },
       "bad origin"},
      {"name not terminated",
       [&] {
         auto r = request<vxlgrtio_fopen_msg_t>(VXLGRTIO_MSG_FOPEN);
         memset(r.fname, 'a', sizeof(r.fname));
         strcpy(r.mode, "w");
         return Send(r);
       },
       "not terminated"},
      {"puts not terminated",
       [&] {
         auto r = request<vxlgrtio_fputs_msg_t>(VXLGRTIO_MSG_FPUTS);
         r.fp = fp;
         memset(r.str, 'x', sizeof(r.str));
         return Send(r);
       },
       "not terminated"},
      {"short write request",
       [&] {
         auto r = request<vxlgrtio_fwrite_msg_t>(VXLGRTIO_MSG_FWRITE);
         r.fp = fp;
         r.size = 3;
         return Send(r, 24);
       },
       "needs 280"},
      {"no type",
       [&] {
         auto r = request<vxlgrtio_fp_msg_t>(VXLGRTIO_MSG_FTELL);
         return Send(r, 0);
       },
       "has no type"},
  };
  for (const Case &c : cases) {
    vxltest::LogCapture log(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    Answer a = c.send();
    log.Text();  // ends the capture, so failures below are shown
    EXPECT_EQ(a.header().len, 0) << c.name;
    EXPECT_EQ(a.header().result, VXLGRTIO_RESULT_ERROR) << c.name;
    EXPECT_NE(log.Text().find(c.log), std::string::npos) << c.name << ": " << log.Text();
  }
  // The good stream still works.
  EXPECT_EQ(OnStream(VXLGRTIO_MSG_FTELL, fp).header().result, 0u);
}

TEST_F(FileIoProxyTest, UnknownTypeIsReportedAndAnswered) {
  vxlgrtio_fp_msg_t r{};
  r.msg.type = static_cast<vxlgrtio_msg_type_t>(99);
  vxltest::LogCapture log(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
  Answer a = Send(r);
  EXPECT_EQ(a.header().result, VXLGRTIO_RESULT_ERROR);
  EXPECT_NE(log.Text().find("Wrong message type for file io: 99\n"), std::string::npos);
}

TEST_F(FileIoProxyTest, WrongCategoryOrSourceGetsNoAnswer) {
  auto r = request<vxlgrtio_stdfp_msg_t>(VXLGRTIO_MSG_STDFP);
  {
    vxltest::LogCapture log(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    std::vector<ub8> m = make_message(kCore3, VXLGRTT_MBOX_PRINT, &r, sizeof(r));
    vxlcrtio_message_handler(reinterpret_cast<vxlgrtmb_message_t *>(m.data()));
    EXPECT_NE(log.Text().find("Wrong message type in file io handler!\n"), std::string::npos);
  }
  for (ub1 source :
       {static_cast<ub1>(MBOX_A9), static_cast<ub1>(MBOX_M0), static_cast<ub1>(MBOX_DB31 + 1)}) {
    vxltest::LogCapture log(VXLGLOG_RUNTIME_COMP, VXLGLOG_ERROR);
    std::vector<ub8> m = make_message(source, VXLGRTT_MBOX_FILE_IO, &r, sizeof(r));
    vxlcrtio_message_handler(reinterpret_cast<vxlgrtmb_message_t *>(m.data()));
    EXPECT_NE(log.Text().find("no worker core"), std::string::npos) << int(source);
  }
  EXPECT_TRUE(g_answers.empty());
}

}  // namespace

}  // namespace control_file_io_proxy_test

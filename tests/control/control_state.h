// The control thread's state as its start-up leaves it (transport context on
// loopback, destination map, logical-id table, empty pending-send lists), for
// tests that call its handlers directly, and the helpers they share.
//
// Peers are plain listening sockets that never accept: a send queue to one
// connects in the kernel's backlog, which is all the handlers need. Nothing
// is polled unless a test says so.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "control/destinations.h"
#include "control/fipc.h"
#include "control/send_queues.h"

namespace ctltest {

// Captures what the RUNTIME component logs at the severities the handlers use.
class Logs {
 public:
  Logs() {
    vxlglog_limit_reset();  // lines about bad input start unlimited in each capture
    for (ub4 i = 0; i < kSevs; i++) {
      was_on_[i] = vxlglog_get_target_by_severity_component(VXLGLOG_RUNTIME_COMP, kSev[i]);
      vxlmlog_set_target(VXLGLOG_RUNTIME_COMP, static_cast<int>(kSev[i]), nullptr);
    }
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
  }
  ~Logs() { Text(); }
  Logs(const Logs &) = delete;
  Logs &operator=(const Logs &) = delete;

  const std::string &Text() {
    if (capturing_) {
      capturing_ = false;
      text_ = ::testing::internal::GetCapturedStdout();
      text_ += ::testing::internal::GetCapturedStderr();
      for (ub4 i = 0; i < kSevs; i++)
        if (!was_on_[i]) vxlglog_reset_target(VXLGLOG_RUNTIME_COMP, kSev[i]);
    }
    return text_;
  }

 private:
  static constexpr ub4 kSevs = 4;
  static constexpr vxlglog_severity kSev[kSevs] = {VXLGLOG_NOTE, VXLGLOG_NOTEV4, VXLGLOG_WARNING,
                                                   VXLGLOG_ERROR};
  boolean was_on_[kSevs] = {};
  bool capturing_ = true;
  std::string text_;
};

inline int Occurrences(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

inline vxlgrtnw_destaddr_t Phy(ub2 domain, ub2 node) {
  vxlgrtnw_destaddr_t d;
  vxlgrtnw_set_dpu_phy_destaddr(&d, domain, node);
  return d;
}

// The entries of pending-send list q, oldest first.
inline std::vector<vxlcrtnw_send_que_t *> Entries(ub4 q) {
  std::vector<vxlcrtnw_send_que_t *> v;
  vxloutl_t *l = &vxlcrtnw_sendq[q].lhead_vxlcrtnw_send_que_head;
  for (void *e = vxloutl_head(l); e != nullptr; e = vxloutl_next(l, e))
    v.push_back(static_cast<vxlcrtnw_send_que_t *>(e));
  return v;
}

class ControlState : public ::testing::Test {
 protected:
  void SetUp() override {
    fipc_ctx_args_t args;
    memset(&args, 0, sizeof(args));
    args.max_netbuf_size_fipc_ctx_args = FIPC_MAX_NETWORK_BUFFER_SIZE;
    args.ifname_fipc_ctx_args = "lo";
    fipc_ctx_t *c = nullptr;
    ASSERT_EQ(fipc_init(&c, &args), FIPC_RET_SUCC);
    ctx_ = reinterpret_cast<fipc_tcp_ctx *>(c);
    vxlcrtnw_gl_ctx = {};
    vxlcrtnw_gl_ctx.ctx_vxlcrtnw = ctx_;
    ASSERT_EQ(vxlgrtnw_create_ctx(&vxlcrtnw_gl_nwnm_tbl), RT_OK);
    ASSERT_EQ(vxlgrtnw_clid_map_init(), RT_OK);
    vxlcrtnw_sendq_init();
  }

  // Call after the transport has been ended (by the test's own tear-down).
  void ReleaseState() {
    vxlcrtnw_gl_ctx = {};
    vxlgrtnw_destroy_ctx(vxlcrtnw_gl_nwnm_tbl);
    vxlcrtnw_gl_nwnm_tbl = nullptr;
    vxlgrtnw_clid_map_free();
    for (int fd : listeners_) close(fd);
    listeners_.clear();
  }

  // A listening socket on loopback; its name is a peer's receive queue.
  fipc_qname_t Listener() {
    fipc_qname_t name = {};
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    EXPECT_EQ(listen(fd, 16), 0);
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    listeners_.push_back(fd);
    name.ipaddr_fipc_qname = a.sin_addr.s_addr;
    name.port_fipc_qname = a.sin_port;
    return name;
  }

  // Files a connection record for d on sq (which may be null).
  vxlcrtnw_conn_info_t *File(const vxlgrtnw_destaddr_t &d, fipc_sq_t *sq, ub1 enabled = 1) {
    auto *dest = static_cast<vxlgrtnw_destaddr_t *>(vxlmrtm_malloc(sizeof(vxlgrtnw_destaddr_t)));
    auto *conn =
        static_cast<vxlcrtnw_conn_info_t *>(vxlmrtm_calloc(1, sizeof(vxlcrtnw_conn_info_t)));
    vxlgrtnw_cpy_destaddr(dest, &d);
    if (sq != nullptr) conn->rname_vxlcrtnw_conn_info = sq->qname_peer_fipc_sq;
    conn->rque_vxlcrtnw_conn_info = sq;
    conn->enabled_vxlcrtnw_conn_info = enabled;
    EXPECT_EQ(vxlgrtnw_add_destaddr_to_nw(vxlcrtnw_gl_nwnm_tbl, dest, conn), RT_OK);
    return conn;
  }

  fipc_tcp_ctx *ctx_ = nullptr;
  std::vector<int> listeners_;
};

}  // namespace ctltest

#include "colstore/data_layer_actor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "colstore/chunk_store_writer.h"
#include "colstore/data_layer_context.h"
#include "colstore/data_layer_test_support.h"
#include "colstore/network_chunk.h"
#include "control/control_ha.h"

namespace {

using dltest::NodeTest;

// Plays the host database's listening end: the node connects to it and
// sends length-prefixed frames (network header + response) after a greeting.
class HostListener {
 public:
  HostListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    listen(fd_, 8);
    socklen_t l = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &l);
    name_.ipaddr_fipc_qname = a.sin_addr.s_addr;
    name_.port_fipc_qname = a.sin_port;
    name_.pad_fipc_qname = 0;
    th_ = std::thread([this] { Run(); });
  }
  ~HostListener() {
    stop_ = true;
    th_.join();
    for (int c : conns_) close(c);
    close(fd_);
  }
  const fipc_qname_t &name() const { return name_; }
  // The (oid, response type) pairs received so far.
  std::vector<std::pair<ub4, ub4>> Responses() {
    std::lock_guard<std::mutex> g(mu_);
    return rsp_;
  }
  bool WaitFor(ub4 oid, ub4 type) {
    return vxltest::Runtime::WaitFor([&] {
      for (auto &r : Responses())
        if (r.first == oid && r.second == type) return true;
      return false;
    });
  }

 private:
  void Run() {
    std::vector<std::vector<ub1>> bufs;
    while (!stop_) {
      std::vector<pollfd> p{{fd_, POLLIN, 0}};
      for (int c : conns_) p.push_back({c, POLLIN, 0});
      if (poll(p.data(), p.size(), 20) <= 0) continue;
      if (p[0].revents & POLLIN) {
        conns_.push_back(accept(fd_, nullptr, nullptr));
        bufs.emplace_back();
      }
      for (size_t i = 1; i < p.size(); i++) {
        if (!(p[i].revents & POLLIN)) continue;
        ub1 tmp[4096];
        ssize_t n = read(conns_[i - 1], tmp, sizeof(tmp));
        if (n <= 0) continue;
        auto &b = bufs[i - 1];
        b.insert(b.end(), tmp, tmp + n);
        Parse(b);
      }
    }
  }
  void Parse(std::vector<ub1> &b) {
    for (;;) {
      if (b.size() < 4) return;
      ub4 w;
      memcpy(&w, b.data(), 4);
      size_t need;
      if (w & 0x80000000u) {
        need = (w == 0x80000002u || w == 0x80000003u) ? 20 : 8;
        if (b.size() < need) return;
      } else {
        need = 4 + w;
        if (b.size() < need) return;
        // 16-byte network header, then the 32-byte load header, then the type.
        if (w >= 16 + 40) {
          ub4 oid, type;
          memcpy(&oid, b.data() + 4 + 16 + 12, 4);
          memcpy(&type, b.data() + 4 + 16 + 32, 4);
          std::lock_guard<std::mutex> g(mu_);
          rsp_.push_back({oid, type});
        }
      }
      b.erase(b.begin(), b.begin() + need);
    }
  }
  int fd_;
  fipc_qname_t name_;
  std::atomic<bool> stop_{false};
  std::vector<int> conns_;
  std::thread th_;
  std::mutex mu_;
  std::vector<std::pair<ub4, ub4>> rsp_;
};

// Sends a load packet to the data-layer actor the way the dispatcher does:
// the payload behind a 16-byte network header, freed through its context.
void Send(const std::vector<ub1> &pkt) {
  auto *buf = static_cast<ub1 *>(vxlmrtm_malloc(16 + pkt.size() + 8));
  memset(buf, 0, 16);
  memcpy(buf + 16, pkt.data(), pkt.size());
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, VXLMRT_MSG_TYPES_NW, buf + 16, vxlmrtsa_msg_free_ctx, buf);
  m.len_vxlmrtsa_msg = static_cast<ub4>(pkt.size());
  ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, vxlmdl_ctx_get_dla(), &m), OK_VXLOCOT_RET);
}

// The node files one connection per host destination (group, instance): each
// listener gets a group of its own, so that answers reach the listener of
// the test that asked.
ub8 Fg(const fipc_qname_t &nw) { return nw.port_fipc_qname; }

std::vector<ub1> Ldbgn(ub4 oid, const fipc_qname_t &nw, vxlodl_load_type lt) {
  std::vector<ub1> p(sizeof(vxlodl_cmd_ldbgn));
  ub1 *c = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(vxlodl_cmd_ldbgn_create(&c, &rem, oid, SNAPSHOT_VXLODL_POOL, 0, Fg(nw), 1, lt, &nw, nullptr),
            OK_VXLOCOT_RET);
  return p;
}
std::vector<ub1> Ldend(ub4 oid) {
  std::vector<ub1> p(sizeof(vxlodl_cmd_ldend));
  ub1 *c = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(vxlodl_cmd_ldend_create(&c, &rem, oid, 0), OK_VXLOCOT_RET);
  return p;
}
std::vector<ub1> Unld(ub4 oid, const fipc_qname_t &nw) {
  std::vector<ub1> p(sizeof(vxlodl_cmd_unld));
  ub1 *c = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(vxlodl_cmd_unld_create(&c, &rem, oid, 0, Fg(nw), 1, &nw), OK_VXLOCOT_RET);
  return p;
}

// Row value of column v, chunk c, row r; column 1 is NULL every 7th row.
ub8 Val(ub4 c, ub4 v, ub4 r) { return (static_cast<ub8>(c) << 32) | (v * 100000u + r); }
bool IsNull(ub4 v, ub4 r) { return v == 1 && r % 7 == 3; }

// A REL packet with an 8-byte integer column and a nullable 8-byte column.
std::vector<ub1> RelPacket(ub4 oid, ub4 cid, ub4 nrow) {
  vxlodl_cnk *cnk = dltest::MakeChunk(cid, nrow, 2);
  for (ub4 v = 0; v < 2; v++) {
    vxlodl_vec *vec = vxlodl_cnk_get_vec(cnk, v);
    reinterpret_cast<vxlotp_eh_dsb *>(vec->estack_vxlodl_vec->encs_vxlotp_ehs[0])->width_vxlotp_eh_dsb =
        VXLOTP_DSBW_8;
    auto *d = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, 0)->data_vxlodl_vb);
    memset(d, 0, vec->vb_size_vxlodl_vec);
    for (ub4 r = 0; r < nrow; r++) {
      ub8 x = Val(cid, v, r);
      memcpy(d + 8 * r, &x, 8);
      if (v == 1 && IsNull(v, r)) d[vec->vb_size_vxlodl_vec - 1 - r / 8] |= 1 << (r % 8);
    }
  }
  std::vector<ub1> p(32 + 8192);
  ub1 *c = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(vxlodl_nrhdr_create(&c, &rem, oid, 0, FALSE), OK_VXLOCOT_RET);
  EXPECT_EQ(vxlodl_cnk_to_ncnk(&c, &rem, cnk), OK_VXLOCOT_RET);
  p.resize(p.size() - rem);
  vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
  return p;
}

class DataLayerActorTest : public NodeTest {
 protected:
  // Responses go out through the control thread, which serves sends once
  // its start-up (hardware information from the workers) is over.
  void SetUp() override {
    ASSERT_TRUE(vxltest::Runtime::WaitFor([] { return vxlcrtha_hwinfo_is_received() != FALSE; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  HostListener host_;
};

TEST_F(DataLayerActorTest, LoadPublishesEveryValueAndNullThenUnloadRemovesIt) {
  const ub4 oid = 501;
  // MakeChunk's buffers (1024 bytes) hold 126 nullable 8-byte rows.
  const ub4 rows[] = {120, 126, 5};
  Send(Ldbgn(oid, host_.name(), initial_nomap_vxlodl_load_type));
  for (ub4 c = 0; c < 3; c++) Send(RelPacket(oid, c, rows[c]));
  Send(Ldend(oid));
  ASSERT_TRUE(host_.WaitFor(oid, LDD_VXLODL_NRSPT));

  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  ASSERT_NE(rel, nullptr);
  On(0, [&] {
    vxlmdl_cswriter_iter_t *it = nullptr;
    ASSERT_EQ(vxlmdl_cswriter_iter_create(rel, 0, &it), OK_VXLOCOT_RET);
    std::vector<bool> seen(3, false);
    for (;;) {
      vxlodl_cnk *cnk = nullptr;
      ASSERT_EQ(vxlmdl_cswriter_get_next_cnk(it, &cnk), OK_VXLOCOT_RET);
      if (cnk == nullptr) break;
      ub4 c = cnk->cid_vxlodl_cnk;
      ASSERT_LT(c, 3u);
      seen[c] = true;
      ASSERT_EQ(cnk->nrow_vxlodl_cnk, rows[c]);
      for (ub4 v = 0; v < 2; v++) {
        vxlodl_vec *vec = vxlodl_cnk_get_vec(cnk, v);
        auto *d = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, 0)->data_vxlodl_vb);
        for (ub4 r = 0; r < rows[c]; r++) {
          bool null = v == 1 && ((d[vec->vb_size_vxlodl_vec - 1 - r / 8] >> (r % 8)) & 1);
          EXPECT_EQ(null, IsNull(v, r)) << c << " " << v << " " << r;
          ub8 x;
          memcpy(&x, d + 8 * r, 8);
          EXPECT_EQ(x, Val(c, v, r));
        }
      }
    }
    vxlmdl_cswriter_iter_destroy(it);
    EXPECT_EQ(seen, std::vector<bool>(3, true));
  });

  Send(Unld(oid, host_.name()));
  ASSERT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), nullptr);
  // Unloading what is not loaded is still answered.
  Send(Unld(oid + 1000, host_.name()));
  EXPECT_TRUE(host_.WaitFor(oid + 1000, UNLDD_VXLODL_NRSPT));
}

TEST_F(DataLayerActorTest, MalformedTrafficIsAnsweredWithAnAbortAndTheNodeGoesOn) {
  // A command first, so that the node knows where the host listens.
  Send(Unld(600, host_.name()));
  ASSERT_TRUE(host_.WaitFor(600, UNLDD_VXLODL_NRSPT));

  std::vector<ub1> bad_magic = Ldend(601);
  bad_magic[0] ^= 0xFF;
  std::vector<ub1> bad_cmd = Ldend(602);
  ub4 t = 12;
  memcpy(bad_cmd.data() + 32, &t, 4);
  std::vector<ub1> short_pkt = RelPacket(604, 0, 10);
  short_pkt.resize(short_pkt.size() - 100);  // offsets now point past the packet
  std::vector<ub1> dct = Ldend(605);
  t = DCT_VXLODL_NMSGT;
  memcpy(dct.data() + 8, &t, 4);
  const struct {
    const char *what;
    ub4 oid;
    std::vector<ub1> pkt;
  } cases[] = {
      {"wrong magic", 601, bad_magic},
      {"unknown command", 602, bad_cmd},
      {"data of a load never begun", 603, RelPacket(603, 0, 10)},
      {"offsets outside the packet", 604, short_pkt},
      {"dictionary-code packet", 605, dct},
  };
  for (const auto &c : cases) {
    Send(c.pkt);
    // A wrong magic makes the oid unreadable only in name: the header is there.
    EXPECT_TRUE(host_.WaitFor(c.oid, LDABT_VXLODL_NRSPT)) << c.what;
  }

  // A load of an oid that is loaded already is refused; the old one stays.
  Send(Ldbgn(606, host_.name(), initial_nomap_vxlodl_load_type));
  Send(RelPacket(606, 0, 10));
  Send(Ldend(606));
  ASSERT_TRUE(host_.WaitFor(606, LDD_VXLODL_NRSPT));
  vxlmdl_rel *first = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 606);
  Send(Ldbgn(606, host_.name(), initial_nomap_vxlodl_load_type));
  EXPECT_TRUE(host_.WaitFor(606, LDABT_VXLODL_NRSPT));
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 606), first);

  // A bad data packet of a running load fails that load, not the node.
  Send(Ldbgn(607, host_.name(), initial_nomap_vxlodl_load_type));
  std::vector<ub1> cut = RelPacket(607, 0, 10);
  cut.resize(cut.size() - 100);
  Send(cut);
  Send(Ldend(607));
  EXPECT_TRUE(host_.WaitFor(607, LDABT_VXLODL_NRSPT));
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 607), nullptr);

  Send(Unld(606, host_.name()));
  EXPECT_TRUE(host_.WaitFor(606, UNLDD_VXLODL_NRSPT));
}

}  // namespace

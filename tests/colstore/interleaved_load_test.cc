// Two tables loaded at once over two TCP connections to the node's listening
// port, their packets interleaved, then read back the way queries read: every
// value, length and NULL bit must come back as it was sent. The packets are
// large enough to be read into the receive heap and kept in the keep heap.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/frame_heap.h"
#include "colstore/reads/trackers.h"
#include "control/control_ha.h"
#include "control/fipc.h"
#include "control/send_queues.h"
#include "support/data_layer_test_support.h"

namespace colstore_interleaved_load_test {

namespace {

using dltest::HostEnd;
using dltest::NodeTest;
namespace wire = dltest::wire;

constexpr ub4 kRowsPerChunk = 2000;
constexpr ub4 kChunks = 6;
constexpr ub4 kRows = kRowsPerChunk * kChunks;
constexpr ub4 kVbSize = 16384;

// Table t (1 or 2): c0 8-byte integer, c1 nullable 8-byte decimal (cents),
// c2 nullable string; chunk c goes to partition c % 2.
sb8 C0(ub4 t, ub4 g) {
  return static_cast<sb8>((g + 1) * 0x9E3779B97F4A7C15ull) ^ t;
}
std::optional<sb8> C1(ub4 t, ub4 g) {
  if ((g + t) % 7 == 3) return std::nullopt;
  return static_cast<sb8>(g) * 137 * t - 50000;
}
std::optional<std::string> C2(ub4 t, ub4 g) {
  if ((g + t) % 11 == 5) return std::nullopt;
  std::string s;
  for (ub4 k = 0; k < (g * 7 + t) % 41; k++) s += static_cast<char>('a' + (g + k + t) % 26);
  return s;
}

wire::Bytes ChunkPacket(ub4 t, ub4 oid, ub4 c) {
  std::vector<std::optional<ub8>> v0, v1;
  std::vector<std::optional<std::string>> v2;
  for (ub4 r = 0; r < kRowsPerChunk; r++) {
    ub4 g = c * kRowsPerChunk + r;
    v0.push_back(static_cast<ub8>(C0(t, g)));
    auto d = C1(t, g);
    v1.push_back(d.has_value() ? std::optional<ub8>(static_cast<ub8>(*d)) : std::nullopt);
    v2.push_back(C2(t, g));
  }
  std::vector<wire::Vec> vecs;
  vecs.push_back(wire::Fixed(wire::EhInteger(8), 8, false, v0, kVbSize));
  vecs.push_back(
      wire::Fixed(wire::EhDsb(8, -2, true), 8, true, v1, kVbSize, 0x8000000000000000ull));
  vecs.push_back(wire::Var(v2, kVbSize, '#'));
  return wire::Rel(oid, c % 2, wire::NetworkChunk(c, vecs, kVbSize));
}

// The stored length of row r of a VAR vector.
ub2 VarLength(const vxlodl_cnk *cnk, ub4 v, ub4 r) {
  auto *veh = reinterpret_cast<const vxlotp_eh_var *>(
      cnk->vecs_vxlodl_cnk[v]->estack_vxlodl_vec->encs_vxlotp_ehs[0]);
  ub4 pos = 2 * r;
  ub2 len;
  memcpy(&len,
         static_cast<const ub1 *>(veh->vbs_vxlotp_eh_var[pos / veh->vbsize_vxlotp_eh_var]) +
             pos % veh->vbsize_vxlotp_eh_var,
         2);
  return len;
}

// Checks one window of table t; counts its rows in seen.
void CheckWindow(ub4 t, const vxlmdlq_cnkv_t *w, const vxlodl_cnk *cnk, std::vector<ub4> *seen) {
  ub4 c = cnk->cid_vxlodl_cnk;
  ASSERT_LT(c, kChunks);
  ASSERT_EQ(w->invalid_nrows_vxlmdlq_cnkv, 0u);
  ASSERT_EQ(w->part_id_vxlmdlq_cnkv, c % 2);
  ub4 first = w->start_rid_vxlmdlq_cnkv;
  ASSERT_LE(first + w->nrows_vxlmdlq_cnkv, kRowsPerChunk);
  size_t text = 0;
  for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) {
    ub4 r = first + i;
    ub4 g = c * kRowsPerChunk + r;
    (*seen)[g]++;
    sb8 x0;
    memcpy(&x0, w->coladdr_vxlmdlq_cnkv[0] + 8 * i, 8);
    ASSERT_EQ(x0, C0(t, g)) << "table " << t << " row " << g;
    ub4 idx = w->nullbitvec_startidx_vxlmdlq_cnkv[1] + i;
    bool null = (w->nullbitvec_vxlmdlq_cnkv[1][-static_cast<long>(idx >> 3) - 1] >> (idx & 7)) & 1;
    auto d = C1(t, g);
    ASSERT_EQ(null, !d.has_value()) << "table " << t << " row " << g;
    if (d.has_value()) {
      sb8 x1;
      memcpy(&x1, w->coladdr_vxlmdlq_cnkv[1] + 8 * i, 8);
      ASSERT_EQ(x1, *d) << "table " << t << " row " << g;
    }
    auto s = C2(t, g);
    ub2 len = VarLength(cnk, 2, r);
    ASSERT_EQ(len == wire::kNullLength, !s.has_value()) << "table " << t << " row " << g;
    if (!s.has_value()) continue;
    ASSERT_EQ(len, s->size());
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(w->coladdr_vxlmdlq_cnkv[2] + text), len),
              *s)
        << "table " << t << " row " << g;
    text += len;
  }
}

// One connection to the node's data port, greeted as the host's load client does.
class Sender {
 public:
  Sender() {
    const fipc_qname_t &q = vxlcrtnw_gl_ctx.lq_vxlcrtnw->rq_vxlcrtnw_lq->qname_fipc_rq;
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = q.port_fipc_qname;
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    ub4 hello[2] = {FIPC_TCP_SET_QUEUE_ID, FIPC_QUEUE_ID_SETUP_CONNECTION};
    Write(hello, sizeof(hello));
  }
  ~Sender() { close(fd_); }
  // One LOAD network message: ub4 length, the 16-byte network header, the packet.
  void Send(const wire::Bytes &pkt) {
    wire::Bytes f(4 + 16);
    ub4 len = static_cast<ub4>(16 + pkt.size());
    memcpy(f.data(), &len, 4);
    vxlomsg_msghdr_t h = {64, VXLOMSG_MSG_TYPES_LOAD, VXLOMSG_HDR_SIZE};
    memcpy(f.data() + 4, &h, sizeof(h));
    f.insert(f.end(), pkt.begin(), pkt.end());
    Write(f.data(), f.size());
  }

 private:
  void Write(const void *p, size_t n) {
    auto *b = static_cast<const ub1 *>(p);
    while (n > 0) {
      ssize_t w = write(fd_, b, n);
      ASSERT_GT(w, 0);
      b += w;
      n -= static_cast<size_t>(w);
    }
  }
  int fd_ = -1;
};

class InterleavedLoadTest : public NodeTest {
 protected:
  // A connection that closes ends the node: the senders stay open until it has stopped.
  static void TearDownTestSuite() {
    NodeTest::TearDownTestSuite();
    delete[] conn_;
    conn_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(vxltest::Runtime::WaitFor([] { return vxlcrtha_hwinfo_is_received() != FALSE; }));
    ASSERT_NE(vxlcrtnw_gl_ctx.lq_vxlcrtnw, nullptr);
  }
  HostEnd host_;
  static Sender *conn_;
};

Sender *InterleavedLoadTest::conn_ = nullptr;

TEST_F(InterleavedLoadTest, TwoTablesLoadedAtOnceOnTwoConnectionsReadBackAsSent) {
  const ub4 oids[2] = {7401, 7402};
  const ub8 keep_before = vxlmrtm_frame_heap_get_stats(VXLMRTM_FRAME_HEAP_KEEP).live_allocs;
  conn_ = new Sender[2];
  Sender *conn = conn_;
  for (ub4 k = 0; k < 2; k++) conn[k].Send(host_.Ldbgn(oids[k], initial_nomap_vxlodl_load_type));
  for (ub4 c = 0; c < kChunks; c++)
    for (ub4 k = 0; k < 2; k++) conn[k].Send(ChunkPacket(k + 1, oids[k], c));
  // The second table ends first.
  conn[1].Send(HostEnd::Ldend(oids[1]));
  conn[0].Send(HostEnd::Ldend(oids[0]));
  for (ub4 k = 0; k < 2; k++) ASSERT_TRUE(host_.WaitFor(oids[k], LDD_VXLODL_NRSPT)) << k;
  for (ub4 k = 0; k < 2; k++) EXPECT_EQ(host_.Count(oids[k], LDABT_VXLODL_NRSPT), 0u);
  // Every packet was read into the receive heap and kept in the keep heap.
  EXPECT_EQ(vxlmrtm_frame_heap_get_stats(VXLMRTM_FRAME_HEAP_RECEIVE).live_allocs, 0u);
  EXPECT_EQ(vxlmrtm_frame_heap_get_stats(VXLMRTM_FRAME_HEAP_KEEP).live_allocs,
            keep_before + 2 * kChunks);

  vxlmdlq_schema_t *schema = nullptr;
  ASSERT_EQ(vxlmdlq_schema_create(&schema, 3), VXLMDLQOK);
  for (ub4 l = 0; l < 3; l++) vxlmdlq_schema_setup_col(schema, l, l + 1);
  for (ub4 k = 0; k < 2; k++) {
    SCOPED_TRACE(testing::Message() << "table " << k + 1);
    vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oids[k]);
    ASSERT_NE(rel, nullptr);
    auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
    std::vector<ub4> seen(kRows, 0);
    On(k, [&] {
      vxlmdlq_tkm_t *tkm = nullptr;
      ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, schema), VXLMDLQOK);
      vxlmdlq_tk_t *tk = nullptr;
      ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk), VXLMDLQOK);
      vxlmdlq_cnk_iter_t *it = nullptr;
      ASSERT_EQ(vxlmdlq_cnk_iter_create(&it, tk), VXLMDLQOK);
      vxlmdlq_cnkv_t *w = nullptr;
      ASSERT_EQ(vxlmdlq_tk_create_cnkv(tk, &w), VXLMDLQOK);
      int rc;
      // Windows of one buffer's rows at most, so none spans two buffers of a column.
      do {
        while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, 500) == VXLMDLQOK)
          CheckWindow(k + 1, w, it->cnk_vxlmdlq_cnk_iter, &seen);
      } while ((rc = vxlmdlq_tk_get_next_cnks2(tk, it, 2)) == VXLMDLQOK);
      EXPECT_EQ(rc, VXLMDLQEOR);
      vxlmdlq_tk_destroy_cnkv(tk, w);
      vxlmdlq_cnk_iter_destroy(it);
      vxlmdlq_destroy_tk(tk);
      EXPECT_EQ(vxlmdlq_meta_destroy_tkm(meta, tkm), VXLMDLQOK);
    });
    for (ub4 g = 0; g < kRows; g++) ASSERT_EQ(seen[g], 1u) << "row " << g;
  }
  vxlmdlq_schema_destroy(schema);

  for (ub4 k = 0; k < 2; k++) {
    HostEnd::Send(host_.Unld(oids[k]));
    ASSERT_TRUE(host_.WaitFor(oids[k], UNLDD_VXLODL_NRSPT));
  }
}

}  // namespace

}  // namespace colstore_interleaved_load_test

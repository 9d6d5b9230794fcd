// The network write accessor: packets that leave the node are caught whole by loopback
// listeners the test owns (one playing the host database, one playing the peer nodes), their
// headers checked byte for byte and their chunks decoded with the column store's network-chunk
// reader, row by row, against the rows committed. Destinations, kept partitions, empty chunks,
// unreachable nodes and refused set-ups.
#include "qexec/access/network_write_accessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "colstore/chunks/chunk_builders.h"
#include "colstore/chunks/load_protocol.h"
#include "colstore/chunks/network_chunk.h"
#include "colstore/reads/query_metadata.h"
#include "control/network_send.h"
#include "qexec/network_frames.h"
#include "qexec/query/query_data_header.h"
#include "qexec/write_rows.h"
#include "runtime/message_header.h"
#include "runtime/network_services.h"
#include "support/accessor_fixture.h"
#include "support/log_capture.h"

namespace qexec_network_write_accessor_test {

namespace {

using vxltest::AccessorNodeTest;
using vxltest::TaskMemory;
using namespace wrtest;
using namespace nwframes;
using Bytes = std::vector<ub1>;

constexpr ub4 kVb = 1024;

// ---- The node's side ----

const std::vector<ColSpec> kCols = {{8, false}, {4, true},        {2, false},
                                    {16, true}, {0, true, 1, 30}, {0, false, 2, 300}};

vxloqxq_rqid_t Rqid() {
  vxloqxq_rqid_t r{};
  r.qid_vxloqxq_rqid_t = 0x1122334455ull;
  r.fr_vxloqxq_rqid_t = 3;
  r.excnt_vxloqxq_rqid_t = 5;
  return r;
}

struct NwWriter {
  NwWriter(TaskMemory *mem, vxlmdl_rel *rel, ub4 relid, vxloqc_destination_flag dest, ub2 sdop,
           const vxlgrtnw_destaddr_t *host, ub4 npart, ub4 nbuf_size, ub4 tile_rows = 128,
           const std::vector<ColSpec> &cols = kCols) {
    EXPECT_EQ(vxlmqxrm2_create(&m, mem->scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem->alloc),
              RT_OK);
    ub8 total = 0;
    for (const ColSpec &c : cols) total += TileBytes(c, tile_rows);
    const vxloqxq_rqid_t rqid = Rqid();
    rc =
        vxlmqxra2_nw_create(&w, m, tile_rows, static_cast<ub2>(cols.size()), 2, total, mem->alloc,
                            relid, dest, sdop, nullptr, host, rel, &rqid, 0xABCDEF, kVb, nbuf_size);
    if (rc != RT_OK) return;
    EXPECT_EQ(vxlmqxrm2_add_write_ra(m, w), RT_OK);
    EXPECT_EQ(vxlmqxra2_write_setup_partitions(w, npart), RT_OK);
    SetUpColumns(w, cols, tile_rows, false);
  }
  ~NwWriter() {
    if (w != nullptr) vxlmqxra2_write_destroy(w);
    vxlmqxrm2_destroy(m);
  }
  int rc = RT_ERR_UNKNOWN;
  vxlmqxrm2_t *m = nullptr;
  vxlmqxra2_t *w = nullptr;
};

// Writes rows [from, from + n) to partition pid in tiles.
void WriteRows(vxlmqxra2_t *w, const std::vector<Row> &rows, ub4 from, ub4 n, vxlocot_pid_t pid,
               const std::vector<ColSpec> &cols = kCols, ub4 tile = 128) {
  for (ub4 k = 0; k < n; k += tile) WriteTile(w, cols, rows, from + k, std::min(tile, n - k), pid);
}

class NetworkWriteTest : public AccessorNodeTest {
 protected:
  // The peer end stands for the other nodes for the whole suite: the node stops when the
  // connection to a peer ends, as it must for a real peer.
  static void SetUpTestSuite() {
    AccessorNodeTest::SetUpTestSuite();
    peer_end_ = new dltest::HostEnd();
  }
  static void TearDownTestSuite() {
    AccessorNodeTest::TearDownTestSuite();
    delete peer_end_;
    peer_end_ = nullptr;
  }
  // The host at its own address; logical nodes 1 (this node) and 2 both reach the peer end:
  // physical node ids are fresh in every test, since the control thread keeps the first
  // connection it was given for a node.
  void SetUp() override {
    AccessorNodeTest::SetUp();
    peer_end_->Forget();
    if (vxlmrtnw_get_clid() == 0) {
      ASSERT_EQ(vxlmrtnw_set_clid(1), RT_OK);
    }
    ASSERT_EQ(vxlmrtnw_get_clid(), 1);
    static ub2 domain = 40;
    domain++;
    vxlgrtnw_set_rdbms_destaddr(&host_addr_, host_end_.fg(), 1, 0);
    vxlgrtnw_destaddr_t n1, n2;
    vxlgrtnw_set_dpu_phy_destaddr(&n1, domain, 1);
    vxlgrtnw_set_dpu_phy_destaddr(&n2, domain, 2);
    ASSERT_EQ(vxlgrtnw_set_clid_map(1, domain, 1), RT_OK);
    ASSERT_EQ(vxlgrtnw_set_clid_map(2, domain, 2), RT_OK);
    ASSERT_EQ(vxlgrtnw_set_clid_map(3, VXLGRTNW_CLID_UNKNOWN, VXLGRTNW_CLID_UNKNOWN), RT_OK);
    On(0, [&] {
      fipc_qname_t h = host_end_.name(), p = peer_end_->name();
      EXPECT_EQ(vxlmrtnw_open_conn(&h, &host_addr_, nullptr), RT_OK);
      EXPECT_EQ(vxlmrtnw_open_conn(&p, &n1, nullptr), RT_OK);
      EXPECT_EQ(vxlmrtnw_open_conn(&p, &n2, nullptr), RT_OK);
    });
  }
  Expect For(ub4 nwtype, ub4 relid, vxlocot_pid_t pid, ub2 sdop) const {
    return Expect{nwtype, relid, pid, sdop, 0xABCDEF, Rqid()};
  }

  dltest::HostEnd host_end_;
  inline static dltest::HostEnd *peer_end_ = nullptr;
  vxlgrtnw_destaddr_t host_addr_;
};

// Results for the host: rows of fixed widths, NULLs and strings with 1- and 2-byte lengths in
// packets of 16 KiB, so that the rows take several packets; every packet carries its headers
// and the chunks, read by the network-chunk reader, hold exactly the rows committed, in order.
TEST_F(NetworkWriteTest, ResultsForTheHostArriveWholeAndHoldTheRowsCommitted) {
  const ub4 kN = 3000;
  const std::vector<Row> rows = RandomRows(kCols, kN, 11);
  On(1, [&] {
    TaskMemory mem;
    NwWriter wr(&mem, nullptr, 9100, VXLOQC_DEST_RDBMS, 2, &host_addr_, 1, 16384);
    ASSERT_EQ(wr.rc, RT_OK);
    Stacks st(kCols);
    ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
    ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
    WriteRows(wr.w, rows, 0, kN, 0);
    vxlmqxrm2_stop(wr.m, TRUE);
    EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_OK);
  });
  const std::vector<Bytes> frames = WaitRows(host_end_, kN);
  EXPECT_GT(frames.size(), 3u) << "the rows should take several packets";
  std::vector<Row> got;
  for (const Bytes &f : frames) {
    ASSERT_LE(f.size(), 16u + VXLMQXRA2_NW_PACKET_SIZE);
    std::vector<Row> part = ReadFrame(f, For(VXLOMSG_MSG_TYPES_RESULTS, 9100, 0, 2));
    EXPECT_FALSE(part.empty());
    got.insert(got.end(), part.begin(), part.end());
  }
  ASSERT_EQ(got.size(), rows.size());
  for (ub4 g = 0; g < kN; g++) ASSERT_EQ(got[g], rows[g]) << "row " << g;
  EXPECT_TRUE(peer_end_->Frames().empty());
}

// UCAST with sdop 3: partition 7 goes to logical node 2 (7 mod 3 + 1) as QUERY_DATA; partitions
// 0 and 6 belong to this node (logical 1) and are kept as chunks of the relation, read back
// there. Partition 5 belongs to node 3, which has no address: an error, nothing sent.
TEST_F(NetworkWriteTest, UcastSendsAPartitionToItsNodeAndKeepsThisNodes) {
  const ub4 kN = 900;
  const std::vector<Row> rows = RandomRows(kCols, 3 * kN, 12);
  vxlmdl_rel *rel = nullptr;
  On(2, [&] {
    ASSERT_EQ(vxlmdlq_rel_create(&rel, 9200, 1, nullptr, INTERMEDIATE_VXLODL_POOL), OK_VXLOCOT_RET);
    TaskMemory mem;
    NwWriter wr(&mem, rel, 9200, VXLOQC_DEST_VEXAL_UCAST, 3, nullptr, 8, 16384);
    ASSERT_EQ(wr.rc, RT_OK);
    struct Case {
      vxlocot_pid_t pid;
      boolean nw;
    };
    for (const Case &c :
         {Case{7, TRUE}, Case{6, FALSE}, Case{0, FALSE}, Case{4, TRUE}, Case{5, TRUE}})
      EXPECT_EQ(vxlmqxra2_use_nw_packet(wr.w, c.pid), c.nw) << "partition " << c.pid;
    Stacks st(kCols);
    ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
    for (vxlocot_pid_t p : {0u, 6u, 7u})
      ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), p), RT_OK);
    WriteRows(wr.w, rows, 0, kN, 7);
    WriteRows(wr.w, rows, kN, kN, 6);
    WriteRows(wr.w, rows, 2 * kN, kN, 0);
    vxlmqxrm2_stop(wr.m, TRUE);
    EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_OK);
    EXPECT_FALSE(ChunksOf(rel, 6).empty());
    EXPECT_FALSE(ChunksOf(rel, 0).empty());
    EXPECT_TRUE(ChunksOf(rel, 7).empty());
    std::vector<Row> kept = ReadBack(rel, 9200, kCols);
    std::vector<Row> want(rows.begin() + kN, rows.end());
    std::sort(kept.begin(), kept.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(kept, want);
    vxlmdlq_rel_destroy(rel);
  });
  const std::vector<Bytes> frames = WaitRows(*peer_end_, kN);
  std::vector<Row> got;
  for (const Bytes &f : frames) {
    std::vector<Row> part = ReadFrame(f, For(VXLOMSG_MSG_TYPES_QUERY_DATA, 9200, 7, 3));
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, std::vector<Row>(rows.begin(), rows.begin() + kN));

  // Node 3 is not connected: the packet is not handed over and the query learns of it.
  On(2, [&] {
    TaskMemory mem;
    NwWriter wr(&mem, nullptr, 9201, VXLOQC_DEST_VEXAL_UCAST, 3, nullptr, 8, 16384);
    ASSERT_EQ(wr.rc, RT_OK);
    Stacks st(kCols);
    ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
    ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 5), RT_OK);
    vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    WriteRows(wr.w, rows, 0, 10, 5);
    vxlmqxrm2_stop(wr.m, TRUE);
    EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_ERR_ACCESS);
    EXPECT_NE(log.Text().find("no known address: data packet not sent"), std::string::npos)
        << log.Text();
  });
}

// BCAST with sdop 2: every packet goes to nodes 1 and 2 (both reach the peer end here), as
// QUERY_DATA. With sdop 3, node 3 has no address: nothing is sent and an error recorded.
TEST_F(NetworkWriteTest, BroadcastReachesEveryNodeOrNone) {
  const ub4 kN = 500;
  const std::vector<Row> rows = RandomRows(kCols, kN, 13);
  On(1, [&] {
    TaskMemory mem;
    NwWriter wr(&mem, nullptr, 9300, VXLOQC_DEST_VEXAL_BCAST, 2, nullptr, 1, 16384);
    ASSERT_EQ(wr.rc, RT_OK);
    Stacks st(kCols);
    ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
    ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
    WriteRows(wr.w, rows, 0, kN, 0);
    vxlmqxrm2_stop(wr.m, TRUE);
    EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_OK);
  });
  const std::vector<Bytes> frames = WaitRows(*peer_end_, 2 * kN);
  std::vector<Row> got;
  for (const Bytes &f : frames) {
    std::vector<Row> part = ReadFrame(f, For(VXLOMSG_MSG_TYPES_QUERY_DATA, 9300, 0, 2));
    got.insert(got.end(), part.begin(), part.end());
  }
  std::vector<Row> want = rows;
  want.insert(want.end(), rows.begin(), rows.end());
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);

  On(1, [&] {
    TaskMemory mem;
    NwWriter wr(&mem, nullptr, 9301, VXLOQC_DEST_VEXAL_BCAST, 3, nullptr, 1, 16384);
    ASSERT_EQ(wr.rc, RT_OK);
    Stacks st(kCols);
    ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
    ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
    WriteRows(wr.w, rows, 0, 10, 0);
    vxlmqxrm2_stop(wr.m, TRUE);
    EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_ERR_ACCESS);
  });
}

// A chunk of no rows sends nothing: one published with no rows is freed, and a partition whose
// commits carried no rows leaves no packet, while the partition written behind it arrives alone.
TEST_F(NetworkWriteTest, AChunkOfNoRowsSendsNothing) {
  const std::vector<Row> rows = RandomRows(kCols, 40, 14);
  On(1, [&] {
    TaskMemory mem;
    NwWriter wr(&mem, nullptr, 9400, VXLOQC_DEST_RDBMS, 1, &host_addr_, 2, 16384);
    ASSERT_EQ(wr.rc, RT_OK);
    Stacks st(kCols);
    ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
    vxlodl_ncnk *empty = nullptr;
    ASSERT_EQ(vxlmdl_ncnk_create(&empty, st.ehs.data(), static_cast<vxlocot_vid_t>(kCols.size()),
                                 VXLMQXRA2_NW_HEADER_SIZE, ROWWISE_VXLODL_NCNK, kVb,
                                 16384 - VXLMQXRA2_NW_HEADER_SIZE),
              OK_VXLOCOT_RET);
    vxlmqxra2_nw_commit_cnk(wr.w, empty, 0, 9400, 0);
    ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
    ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 1), RT_OK);
    vxlmqx_col_t *t = nullptr;
    ASSERT_NE(vxlmqxra2_write_get_tiles(wr.w, &t, 0), nullptr);
    vxlmqxra2_write_commit(wr.w, 0, 0);
    WriteRows(wr.w, rows, 0, 40, 1);
    vxlmqxrm2_stop(wr.m, TRUE);
    EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_OK);
  });
  // Every packet is partition 1's (ReadFrame checks the load header's partition).
  const std::vector<Bytes> frames = WaitRows(host_end_, 40);
  std::vector<Row> got;
  for (const Bytes &f : frames) {
    std::vector<Row> part = ReadFrame(f, For(VXLOMSG_MSG_TYPES_RESULTS, 9400, 1, 1));
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, rows);
  // Nothing else follows: the empty chunks were dropped, not delayed.
  vxltest::Runtime::WaitFor([] { return false; }, 200);
  EXPECT_EQ(host_end_.Frames().size(), frames.size());
}

// Set-ups that no plan may make are refused with a status, nothing left behind: a destination
// count of 0 (the partition's node is pid mod sdop + 1), no network destination, results for
// the host without its address, packets with no room behind the 80 header bytes or longer than
// the send layer's largest unicast. A packet too small for the columns is an error of the
// query when the first chunk is built, not an abort.
TEST_F(NetworkWriteTest, RefusedSetUps) {
  On(1, [&] {
    vxlgrtnw_destaddr_t node;
    vxlgrtnw_set_dpu_log_destaddr(&node, 2);
    struct Case {
      const char *name;
      vxloqc_destination_flag dest;
      ub2 sdop;
      const vxlgrtnw_destaddr_t *host;
      ub4 nbuf_size;
    };
    const Case cases[] = {
        {"sdop 0", VXLOQC_DEST_VEXAL_UCAST, 0, nullptr, 16384},
        {"sdop 0 to the host", VXLOQC_DEST_RDBMS, 0, &host_addr_, 16384},
        {"no network destination", VXLOQC_DEST_END, 2, nullptr, 16384},
        {"the host without an address", VXLOQC_DEST_RDBMS, 2, nullptr, 16384},
        {"the host at a node's address", VXLOQC_DEST_RDBMS, 2, &node, 16384},
        {"no room behind the headers", VXLOQC_DEST_VEXAL_BCAST, 2, nullptr, 80},
        {"longer than a unicast", VXLOQC_DEST_VEXAL_UCAST, 2, nullptr,
         VXLMQXRA2_NW_PACKET_SIZE + 1},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      TaskMemory mem;
      NwWriter wr(&mem, nullptr, 9500, c.dest, c.sdop, c.host, 1, c.nbuf_size);
      EXPECT_EQ(wr.rc, RT_ERR_BADPARAM);
      EXPECT_EQ(wr.w, nullptr);
    }
    {
      TaskMemory mem;
      NwWriter wr(&mem, nullptr, 9500, VXLOQC_DEST_VEXAL_UCAST, 2, nullptr, 1,
                  VXLMQXRA2_NW_PACKET_SIZE);
      EXPECT_EQ(wr.rc, RT_OK) << "the wiring's packet size";
    }
    TaskMemory mem;
    NwWriter wr(&mem, nullptr, 9501, VXLOQC_DEST_RDBMS, 1, &host_addr_, 1, 2048);
    ASSERT_EQ(wr.rc, RT_OK);
    Stacks st(kCols);
    ASSERT_EQ(vxlmqxrm2_start(wr.m), RT_OK);
    ASSERT_EQ(vxlmqxra2_write_set_encoding(wr.w, st.ehs.data(), 0), RT_OK);
    const std::vector<Row> rows = RandomRows(kCols, 10, 15);
    vxltest::LogCapture log(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    WriteRows(wr.w, rows, 0, 10, 0);
    vxlmqxrm2_stop(wr.m, TRUE);
    EXPECT_EQ(vxlmqxrm2_get_error(wr.m), RT_ERR_MEM);
    // Two of the six columns are VAR: a length buffer each beside the value buffers.
    EXPECT_NE(log.Text().find("relation 9501 refused: its 6 columns need 8 value buffers of"),
              std::string::npos)
        << log.Text();
  });
}

}  // namespace

}  // namespace qexec_network_write_accessor_test

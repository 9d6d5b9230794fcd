#include "colstore/chunks/load_protocol.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/byte_builder.h"
#include "support/file_capture.h"
#include "support/log_capture.h"
#include "types/test_allocator.h"

namespace colstore_load_protocol_test {

namespace {

// Bytes a writer must not touch (padding, the sender's packet size, fields
// left to the caller) keep this value.
constexpr ub1 kUnwritten = 0xAA;

using Bytes = vxltest::BasicBytes<kUnwritten>;

Bytes nhdr(ub4 type, ub4 oid, ub8 pid, ub1 eot) {
  // magic, version, type, oid, pid, packet size (the sender's), eot, padding
  return Bytes().u4(0xCAFE0401u).u4(1).u4(type).u4(oid).u8(pid).gap(4).u1(eot).gap(3);
}

Bytes cmd(ub4 cmdt, ub4 oid, ub8 pid, ub1 eot = 0) {
  return nhdr(4, oid, pid, eot).u4(cmdt).gap(4);
}

// An endpoint 127.0.0.1:9000 in network byte order, as the host sends it.
fipc_qname_t endpoint() {
  fipc_qname_t q;
  q.ipaddr_fipc_qname = htonl(0x7F000001u);
  q.port_fipc_qname = htons(9000);
  q.pad_fipc_qname = 0;
  return q;
}

Bytes qname_bytes() {
  return Bytes().u1(127).u1(0).u1(0).u1(1).u1(0x23).u1(0x28).u2(0);
}

// The wire form of golden_reh() below: two counts and two stack offsets,
// an empty common stack of width 8, an outlier stack of width 1 holding one
// BV header with NULLs (kind 7, has_nulls 1, its zero padding).
Bytes relation_bytes() {
  Bytes b;
  b.u2(1).u2(1).u4(12).u4(20);
  b.u2(0).gap(2).u4(8);
  b.u2(1).gap(2).u4(1).u4(12).u4(7).u1(1).fill(3, 0);
  return b;
}

using Writer = std::function<vxlocot_ret_t(ub1 **, vxlocot_size_t *)>;

struct WriterCase {
  const char *name;
  Writer write;
  Bytes want;      // the whole area the writer needs; unwritten bytes as kUnwritten
  size_t advance;  // bytes the cursor moves
};

std::vector<ub1> written(const Writer &w, size_t room = 4096) {
  std::vector<ub1> buf(room, 0);
  ub1 *c = buf.data();
  vxlocot_size_t rem = buf.size();
  EXPECT_EQ(w(&c, &rem), OK_VXLOCOT_RET);
  buf.resize(static_cast<size_t>(c - buf.data()));
  return buf;
}

class LoadProtocol : public ::testing::Test {
 protected:
  void TearDown() override {
    vxlotp_reh_destroy(reh_, alloc_.ma());
    reh_ = nullptr;
  }

  const vxlotp_reh_t *golden_reh() {
    if (reh_ != nullptr) return reh_;
    reh_ = vxlotp_reh_create(1, 1, alloc_.ma());
    EXPECT_NE(reh_, nullptr);
    EXPECT_EQ(vxlotp_ehs_create(&reh_->com_enc_vxlotp_reh[0], 0, alloc_.ma()), OK_VXLOCOT_RET);
    reh_->com_enc_vxlotp_reh[0]->width_vxlotp_ehs = 8;
    vxlotp_ehs *out = nullptr;
    EXPECT_EQ(vxlotp_ehs_create(&out, 1, alloc_.ma()), OK_VXLOCOT_RET);
    out->width_vxlotp_ehs = 1;
    out->encs_vxlotp_ehs[0] = vxlotp_eh_alloc(VXLOTP_ETYPE_BV, alloc_.ma());
    out->encs_vxlotp_ehs[0]->type_vxlotp_eh = VXLOTP_ETYPE_BV;
    out->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = TRUE;
    reh_->out_enc_vxlotp_reh[0] = out;
    return reh_;
  }

  std::vector<WriterCase> writer_cases() {
    const fipc_qname_t q = endpoint();
    vxlodl_rsch rsch = {};
    rsch.pkey_ncols_vxlodl_rsch = 2;
    rsch.nlparts_vxlodl_rsch = 4;
    rsch.pkey_col_ids_vxlodl_rsch[0] = 3;
    rsch.pkey_col_ids_vxlodl_rsch[1] = 5;
    vxlodl_gc_stats stats = {1, 2, 3, 4, 5, 6, VXLODL_CP_STATUS_CP_ERR_STOPPED};
    const vxlotp_reh_t *reh = golden_reh();
    constexpr ub8 fg = 0xF7F6F5F4F3F2F1F0ull;
    constexpr ub8 tx = 0x1122334455667788ull;
    constexpr ub8 scn = 0x0A0B0C0D0E0F1011ull;

    std::vector<WriterCase> c;
    c.push_back({"header",
                 [](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_nhdr_create(b, r, CMD_VXLODL_NMSGT, 0x11223344u,
                                             0x0102030405060708ull, TRUE);
                 },
                 nhdr(4, 0x11223344u, 0x0102030405060708ull, 1), 32});
    c.push_back({"relation data header",
                 [](ub1 **b, vxlocot_size_t *r) { return vxlodl_nrhdr_create(b, r, 7, 9, FALSE); },
                 nhdr(0, 7, 9, 0), 32});
    // Five change records: 200 bytes of records from offset 128; a size of
    // 325 is kept aligned as 328 and is what the writer needs.
    c.push_back({"versioned header",
                 [](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_nvhdr_create(b, r, 5, 6, TRUE, 325, 5, one_vxlodl_ntrans_flag,
                                              nullptr);
                 },
                 nhdr(1, 5, 6, 1)
                     .u4(328)
                     .u4(5)
                     .u4(2)
                     .u4(1)
                     .gap(64)  // jobid, deplst
                     .u4(5)
                     .u4(200)
                     .u4(128)
                     .gap(4)
                     .gap(200),
                 128});
    c.push_back({"versioned header, size below its own",
                 [](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_nvhdr_create(b, r, 5, 6, FALSE, 0, 0, zero_vxlodl_ntrans_flag,
                                              nullptr);
                 },
                 nhdr(1, 5, 6, 0).u4(0).u4(0).u4(2).u4(0).gap(64).u4(0).u4(0).u4(128).gap(4), 128});
    c.push_back({"change record",
                 [](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_uu_create(b, r, 0x0102030405060708ull, scn, TRUE, 1000, 1, tx);
                 },
                 Bytes().u8(0x0102030405060708ull).u8(tx).u8(scn).gap(8).u4(1000).u4(1), 40});
    c.push_back({"dictionary map header",
                 [](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_nmhdr_create(b, r, 3, 4, 0xD1C7D1C7D1C7D1C7ull, FALSE);
                 },
                 nhdr(3, 3, 4, 0).u8(0xD1C7D1C7D1C7D1C7ull).gap(8).u4(1).u4(0), 56});
    c.push_back({"response",
                 [](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_nrsp_create(b, r, 8, 2, LDD_VXLODL_NRSPT, FALSE);
                 },
                 nhdr(5, 8, 2, 0).u4(1).gap(4), 40});
    c.push_back({"GC response",
                 [stats](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_nrsp_gc_create(b, r, 9, GCD_VXLODL_NRSPT, &stats, TRUE);
                 },
                 nhdr(5, 9, 0, 1).u4(7).gap(4).u4(1).u4(2).u4(3).u4(4).u4(5).u4(6).u4(2), 68});
    c.push_back({"load begin",
                 [q, rsch](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_cmd_ldbgn_create(b, r, 10, TRANS_VXLODL_POOL, 11, fg, 0x0102,
                                                  reload_vxlodl_load_type, &q, &rsch);
                 },
                 cmd(0, 10, 11)
                     .u4(1)
                     .u4(2)
                     .u2(2)
                     .u2(4)
                     .u2(3)
                     .u2(5)
                     .fill(28, 0)
                     .gap(4)
                     .u8(fg)
                     .u2(0x0102)
                     .gap(2)
                     .add(qname_bytes())
                     .gap(4),
                 112});
    c.push_back({"load begin without schema and endpoint",
                 [](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_cmd_ldbgn_create(b, r, 10, SNAPSHOT_VXLODL_POOL, 0, 0, 0,
                                                  initial_nomap_vxlodl_load_type, nullptr, nullptr);
                 },
                 cmd(0, 10, 0).u4(0).u4(1).fill(36, 0).gap(4).u8(0).u2(0).gap(2).gap(8).gap(4),
                 112});
    c.push_back({"update begin",
                 [q](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_cmd_update_bgn_create(b, r, 12, tx, 1, fg, 7, &q, TRUE);
                 },
                 cmd(4, 12, 1).u8(tx).u8(fg).u2(7).gap(2).add(qname_bytes()).gap(4), 72});
    c.push_back({"insert begin",
                 [](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_cmd_update_bgn_create(b, r, 12, tx, 1, 0, 0, nullptr, FALSE);
                 },
                 cmd(5, 12, 1).u8(tx).u8(0).u2(0).gap(2).gap(8).gap(4), 72});
    c.push_back(
        {"unload",
         [q](ub1 **b, vxlocot_size_t *r) { return vxlodl_cmd_unld_create(b, r, 13, 2, fg, 3, &q); },
         cmd(3, 13, 2).u8(fg).u2(3).gap(2).add(qname_bytes()).gap(4), 64});
    c.push_back(
        {"garbage collection",
         [q](ub1 **b, vxlocot_size_t *r) { return vxlodl_cmd_gc_create(b, r, 14, fg, 4, &q); },
         cmd(9, 14, 0).gap(16).u8(fg).u2(4).gap(2).add(qname_bytes()).gap(4), 80});
    c.push_back({"load end",
                 [](ub1 **b, vxlocot_size_t *r) { return vxlodl_cmd_ldend_create(b, r, 15, 3); },
                 cmd(1, 15, 3), 40});
    c.push_back(
        {"update end",
         [](ub1 **b, vxlocot_size_t *r) { return vxlodl_cmd_update_end_create(b, r, 16, 0, tx); },
         cmd(6, 16, 0).u8(tx), 48});
    c.push_back({"end of transaction",
                 [](ub1 **b, vxlocot_size_t *r) {
                   return vxlodl_cmd_endtrans_create(b, r, 12, tx, scn,
                                                     aborted_vxlodl_trans_status);
                 },
                 cmd(7, 0, 12).u8(tx).u4(1).gap(4).u8(scn), 64});
    c.push_back(
        {"re-encode",
         [reh](ub1 **b, vxlocot_size_t *r) { return vxlodl_cmd_renc_create(b, r, 7, 3, reh); },
         cmd(2, 7, 3, 1).add(relation_bytes()), 80});
    return c;
  }

  TestAllocator alloc_;
  vxlotp_reh_t *reh_ = nullptr;
};

// ---- Writers ----

TEST_F(LoadProtocol, WritersProduceTheLayout) {
  for (const WriterCase &c : writer_cases()) {
    SCOPED_TRACE(c.name);
    const size_t need = c.want.v.size();
    std::vector<ub1> buf(need + 8, kUnwritten);
    ub1 *cursor = buf.data();
    vxlocot_size_t rem = buf.size();
    ASSERT_EQ(c.write(&cursor, &rem), OK_VXLOCOT_RET);
    EXPECT_EQ(cursor, buf.data() + c.advance);
    EXPECT_EQ(rem, buf.size() - c.advance);
    std::vector<ub1> want = c.want.v;
    want.resize(buf.size(), kUnwritten);  // nothing written past the message
    EXPECT_EQ(buf, want);
  }
}

TEST_F(LoadProtocol, HeaderOpensWithMagicAndVersion) {
  std::vector<ub1> pkt =
      written([](ub1 **b, vxlocot_size_t *r) { return vxlodl_nrhdr_create(b, r, 1, 2, TRUE); });
  const ub1 start[] = {0x01, 0x04, 0xFE, 0xCA, 0x01, 0x00, 0x00, 0x00};
  ASSERT_EQ(pkt.size(), 32u);
  EXPECT_EQ(memcmp(pkt.data(), start, sizeof(start)), 0);
}

// Every size short of what the message needs: FNOMEM, no byte written, and
// neither cursor moves.
TEST_F(LoadProtocol, WritersRefuseEveryShortBuffer) {
  for (const WriterCase &c : writer_cases()) {
    SCOPED_TRACE(c.name);
    for (size_t n = 0; n < c.want.v.size(); n++) {
      SCOPED_TRACE(n);
      std::vector<ub1> buf(n, kUnwritten);
      ub1 *cursor = buf.data();
      vxlocot_size_t rem = n;
      ASSERT_EQ(c.write(&cursor, &rem), FNOMEM_VXLOCOT_RET);
      EXPECT_EQ(cursor, buf.data());
      EXPECT_EQ(rem, n);
      EXPECT_EQ(buf, std::vector<ub1>(n, kUnwritten));
    }
  }
}

TEST_F(LoadProtocol, VersionedHeaderWithAnUnalignableSizeIsRefused) {
  // ALIGN8 of this size does not fit the 32-bit field.
  std::vector<ub1> buf(256, kUnwritten);
  ub1 *cursor = buf.data();
  vxlocot_size_t rem = static_cast<vxlocot_size_t>(1) << 40;  // never used past 128 bytes
  EXPECT_EQ(vxlodl_nvhdr_create(&cursor, &rem, 1, 1, FALSE, 0xFFFFFFFCu, 1, zero_vxlodl_ntrans_flag,
                                nullptr),
            FNOMEM_VXLOCOT_RET);
  EXPECT_EQ(cursor, buf.data());
  EXPECT_EQ(buf, std::vector<ub1>(256, kUnwritten));
}

TEST(LoadProtocolDeath, DictionaryCodeHeaderIsNotImplemented) {
  std::vector<ub1> buf(64);
  ub1 *cursor = buf.data();
  vxlocot_size_t rem = buf.size();
  EXPECT_DEATH(vxlodl_ndhdr_create(&cursor, &rem, 1, 2, FALSE),
               "load_protocol\\.cc:[0-9]+@vxlodl_ndhdr_create ERROR: Assertion \\(FALSE\\) "
               "failed: Not implemented");
}

// ---- Printing ----

using vxltest::CapturePrinted;

TEST_F(LoadProtocol, ReEncodePrintShowsTheRelationAndItsEncoding) {
  const vxlotp_reh_t *reh = golden_reh();
  std::vector<ub1> pkt = written(
      [reh](ub1 **b, vxlocot_size_t *r) { return vxlodl_cmd_renc_create(b, r, 7, 3, reh); });
  const auto *renc = reinterpret_cast<const vxlodl_cmd_renc *>(pkt.data());
  std::string want = "OID: 7\n" + CapturePrinted([reh](FILE *f) { vxlotp_reh_print(f, reh); });
  const size_t live = alloc_.live();  // the test's own relation encoding
  vxlocot_ret_t ret = FUNKNOWN_VXLOCOT_RET;
  EXPECT_EQ(CapturePrinted(
                [&](FILE *f) { ret = vxlodl_cmd_renc_print(f, renc, pkt.size(), alloc_.ma()); }),
            want);
  EXPECT_EQ(ret, OK_VXLOCOT_RET);
  EXPECT_EQ(alloc_.live(), live);

  // A cut encoding is refused by its reader, after the relation id; nothing leaks.
  std::vector<ub1> cut(pkt.begin(), pkt.end() - 1);
  renc = reinterpret_cast<const vxlodl_cmd_renc *>(cut.data());
  EXPECT_EQ(CapturePrinted(
                [&](FILE *f) { ret = vxlodl_cmd_renc_print(f, renc, cut.size(), alloc_.ma()); }),
            "OID: 7\n");
  EXPECT_EQ(ret, ERANGE_VXLOCOT_RET);
  EXPECT_EQ(alloc_.live(), live);
  EXPECT_EQ(CapturePrinted([&](FILE *f) { ret = vxlodl_cmd_renc_print(f, renc, 39, alloc_.ma()); }),
            "");
  EXPECT_EQ(ret, ERANGE_VXLOCOT_RET);
}

// ---- Checks ----

// A packet in a heap block of exactly its size, so that any read past it is
// caught under ASan.
struct Packet {
  const char *name;
  std::vector<ub1> bytes;
};

std::vector<ub1> with4(std::vector<ub1> p, size_t off, ub4 v) {
  memcpy(p.data() + off, &v, 4);
  return p;
}
std::vector<ub1> with2(std::vector<ub1> p, size_t off, ub2 v) {
  memcpy(p.data() + off, &v, 2);
  return p;
}
// A fresh block of exactly n bytes (a resized vector would keep its capacity).
std::vector<ub1> cut(const std::vector<ub1> &p, size_t n) {
  return std::vector<ub1>(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
}

// A versioned packet: the header for nuu records (one buffer at 128), the
// records, then a network chunk area of 32 bytes.
std::vector<ub1> versioned(ub4 nuu) {
  ub4 sz = 128 + 40 * nuu;
  std::vector<ub1> p(sz + 32, 0);
  ub1 *c = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(vxlodl_nvhdr_create(&c, &rem, 21, 1, FALSE, sz, nuu, one_vxlodl_ntrans_flag, nullptr),
            OK_VXLOCOT_RET);
  for (ub4 i = 0; i < nuu; i++) {
    EXPECT_EQ(vxlodl_uu_create(&c, &rem, 100 + i, 50 + i, FALSE, 10 * (i + 1), 1, 77),
              OK_VXLOCOT_RET);
  }
  return p;
}

std::vector<ub1> relation_packet() {
  std::vector<ub1> p(96, 0);
  ub1 *c = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(vxlodl_nrhdr_create(&c, &rem, 20, 2, TRUE), OK_VXLOCOT_RET);
  return p;
}

std::vector<ub1> map_packet() {
  std::vector<ub1> p(96, 0);
  ub1 *c = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(vxlodl_nmhdr_create(&c, &rem, 22, 0, 5, FALSE), OK_VXLOCOT_RET);
  return p;
}

std::vector<ub1> ldbgn_packet() {
  return written([](ub1 **b, vxlocot_size_t *r) {
    vxlodl_rsch rsch = {};
    rsch.pkey_ncols_vxlodl_rsch = 16;
    return vxlodl_cmd_ldbgn_create(b, r, 23, OVERFLOW_VXLODL_POOL, 0, 0, 0, reload_vxlodl_load_type,
                                   nullptr, &rsch);
  });
}

vxlocot_ret_t check(const std::vector<ub1> &p, vxlocot_size_t *plen = nullptr,
                    vxlocot_size_t *off = nullptr) {
  return vxlodl_npacket_check(p.data(), p.size(), plen, off);
}

TEST_F(LoadProtocol, ChecksTakeWhatTheWritersWrite) {
  struct Case {
    const char *name;
    std::vector<ub1> pkt;
    vxlocot_size_t ncnk_off;
  };
  std::vector<Case> cases = {
      {"relation data", relation_packet(), 32},
      {"versioned data", versioned(5), 328},
      {"dictionary map", map_packet(), 56},
      {"load begin", ldbgn_packet(), 0},
  };
  for (const WriterCase &w : writer_cases()) {
    std::vector<ub1> p = written(w.write);
    if (p.size() >= 40 && p[8] == CMD_VXLODL_NMSGT) cases.push_back({w.name, p, 0});
  }
  // A command without body that has no writer.
  cases.push_back({"update sync",
                   with4(written([](ub1 **b, vxlocot_size_t *r) {
                           return vxlodl_cmd_ldend_create(b, r, 1, 0);
                         }),
                         32, UPDATE_SYNC_VXLODL_CMDT),
                   0});
  // Five records in two buffers of three: the second buffer right behind the first.
  std::vector<ub1> two = with4(with4(versioned(5), 112, 3), 116, 120);
  two = with4(two, 124, 128 + 120);
  cases.push_back({"versioned data, two buffers", two, 328});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ub1> p = cut(c.pkt, c.pkt.size());
    vxlocot_size_t plen = 0, off = 99;
    EXPECT_EQ(check(p, &plen, &off), OK_VXLOCOT_RET);
    EXPECT_EQ(plen, p.size());
    EXPECT_EQ(off, c.ncnk_off);
  }
}

TEST_F(LoadProtocol, SenderPacketSizeBoundsThePacket) {
  std::vector<ub1> p = relation_packet();  // 96 bytes received
  vxlocot_size_t plen = 0;
  EXPECT_EQ(check(with4(p, 24, 64), &plen), OK_VXLOCOT_RET);
  EXPECT_EQ(plen, 64u);
  EXPECT_EQ(check(with4(p, 24, 96), &plen), OK_VXLOCOT_RET);
  EXPECT_EQ(plen, 96u);
  // Bodies are checked against the declared size, not the bytes received.
  std::vector<ub1> ld = ldbgn_packet();
  ld.resize(200, 0);
  EXPECT_EQ(check(with4(ld, 24, 112)), OK_VXLOCOT_RET);
  EXPECT_EQ(check(with4(ld, 24, 111)), ERANGE_VXLOCOT_RET);
  std::vector<ub1> ver = versioned(5);  // chunk at 328 of 360 bytes
  EXPECT_EQ(check(with4(ver, 24, 328)), OK_VXLOCOT_RET);
  EXPECT_EQ(check(with4(ver, 24, 327)), ERANGE_VXLOCOT_RET);
}

struct Bad {
  std::string name;
  std::vector<ub1> pkt;
  vxlocot_ret_t want;
};

TEST_F(LoadProtocol, MalformedPacketsAreRefused) {
  std::vector<Bad> bad;
  const Packet bases[] = {
      {"relation", relation_packet()},
      {"versioned", versioned(3)},
      {"map", map_packet()},
      {"load begin", ldbgn_packet()},
  };
  // Header faults, in every kind of packet.
  for (const Packet &b : bases) {
    std::string n = b.name;
    const size_t len = b.bytes.size();
    bad.push_back({n + ": bad magic", with4(b.bytes, 0, 0xCAFE0402u), FUNKNOWN_VXLOCOT_RET});
    bad.push_back(
        {n + ": magic byte-swapped", with4(b.bytes, 0, 0x0104FECAu), FUNKNOWN_VXLOCOT_RET});
    bad.push_back({n + ": version 0", with4(b.bytes, 4, 0), FUNKNOWN_VXLOCOT_RET});
    bad.push_back({n + ": version 2", with4(b.bytes, 4, 2), FUNKNOWN_VXLOCOT_RET});
    bad.push_back({n + ": type 6", with4(b.bytes, 8, 6), FUNKNOWN_VXLOCOT_RET});
    bad.push_back({n + ": type all ones", with4(b.bytes, 8, 0xFFFFFFFFu), FUNKNOWN_VXLOCOT_RET});
    bad.push_back(
        {n + ": dictionary codes", with4(b.bytes, 8, DCT_VXLODL_NMSGT), FUNKNOWN_VXLOCOT_RET});
    bad.push_back({n + ": response", with4(b.bytes, 8, RSP_VXLODL_NMSGT), FUNKNOWN_VXLOCOT_RET});
    bad.push_back({n + ": empty", cut(b.bytes, 0), ERANGE_VXLOCOT_RET});
    bad.push_back({n + ": header cut", cut(b.bytes, 31), ERANGE_VXLOCOT_RET});
    bad.push_back({n + ": size past the packet", with4(b.bytes, 24, static_cast<ub4>(len + 1)),
                   ERANGE_VXLOCOT_RET});
    bad.push_back({n + ": size all ones", with4(b.bytes, 24, 0xFFFFFFFFu), ERANGE_VXLOCOT_RET});
    bad.push_back({n + ": size below the header", with4(b.bytes, 24, 31), ERANGE_VXLOCOT_RET});
    for (ub1 eot : {2, 0x80, 0xFF}) {
      std::vector<ub1> p = b.bytes;
      p[28] = eot;
      bad.push_back({n + ": end-of-transfer byte " + std::to_string(eot), p, ERANGE_VXLOCOT_RET});
    }
  }

  // Commands: unknown ones, every command cut short of its body, bad values.
  std::vector<ub1> ld = ldbgn_packet();
  bad.push_back({"command 10", with4(ld, 32, 10), FUNKNOWN_VXLOCOT_RET});
  bad.push_back({"command all ones", with4(ld, 32, 0xFFFFFFFFu), FUNKNOWN_VXLOCOT_RET});
  bad.push_back({"command without its type", cut(ld, 39), ERANGE_VXLOCOT_RET});
  const struct {
    ub4 cmdt;
    size_t size;
  } sizes[] = {{0, 112}, {1, 40}, {2, 44}, {3, 64}, {4, 72},
               {5, 72},  {6, 48}, {7, 64}, {8, 40}, {9, 80}};
  for (const auto &s : sizes) {
    std::vector<ub1> p = with4(ld, 32, s.cmdt);
    bad.push_back({"command " + std::to_string(s.cmdt) + " one byte short", cut(p, s.size - 1),
                   ERANGE_VXLOCOT_RET});
  }
  bad.push_back({"load begin: pool 5", with4(ld, 40, 5), FUNKNOWN_VXLOCOT_RET});
  bad.push_back({"load begin: load type 3", with4(ld, 44, 3), FUNKNOWN_VXLOCOT_RET});
  bad.push_back({"load begin: 17 key columns", with2(ld, 48, 17), ERANGE_VXLOCOT_RET});
  bad.push_back({"load begin: 65535 key columns", with2(ld, 48, 0xFFFF), ERANGE_VXLOCOT_RET});
  std::vector<ub1> et = written([](ub1 **b, vxlocot_size_t *r) {
    return vxlodl_cmd_endtrans_create(b, r, 0, 1, 2, unknown_vxlodl_trans_status);
  });
  bad.push_back({"end of transaction: status 3", with4(et, 48, 3), FUNKNOWN_VXLOCOT_RET});
  const vxlotp_reh_t *reh = golden_reh();
  std::vector<ub1> renc = written(
      [reh](ub1 **b, vxlocot_size_t *r) { return vxlodl_cmd_renc_create(b, r, 7, 3, reh); });
  bad.push_back({"re-encode: 65535 columns", with2(renc, 40, 0xFFFF), ERANGE_VXLOCOT_RET});
  bad.push_back({"re-encode: 65535 outliers", with2(renc, 42, 0xFFFF), ERANGE_VXLOCOT_RET});
  bad.push_back({"re-encode: stack past the packet", with4(renc, 44, 80), ERANGE_VXLOCOT_RET});
  bad.push_back({"re-encode: outlier stack offset all ones", with4(renc, 48, 0xFFFFFFFFu),
                 ERANGE_VXLOCOT_RET});
  bad.push_back({"re-encode: offset table cut", cut(renc, 50), ERANGE_VXLOCOT_RET});

  // Versioned data: three records in one buffer at 128, chunk at 248.
  std::vector<ub1> ver = versioned(3);
  bad.push_back({"versioned: header cut", cut(ver, 119), ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: buffer table cut", cut(ver, 127), ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: change type 3", with4(ver, 40, 3), FUNKNOWN_VXLOCOT_RET});
  bad.push_back({"versioned: flag 2", with4(ver, 44, 2), FUNKNOWN_VXLOCOT_RET});
  bad.push_back({"versioned: no records", with4(ver, 36, 0), ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: 0 records per buffer", with4(ver, 112, 0), ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: 65 buffers", with4(with4(ver, 36, 65), 112, 1), ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: records all ones", with4(with4(ver, 36, 0xFFFFFFFFu), 112, 1),
                 ERANGE_VXLOCOT_RET});
  // Two buffers of two records need a 128-byte header; the first is at 128,
  // but three buffers need 136 bytes of header and overlap it.
  bad.push_back({"versioned: buffer inside the offset table",
                 with4(with4(with4(ver, 36, 5), 112, 2), 116, 80), ERANGE_VXLOCOT_RET});
  bad.push_back(
      {"versioned: records past the buffer size", with4(ver, 116, 119), ERANGE_VXLOCOT_RET});
  bad.push_back(
      {"versioned: records past the chunk offset", with4(ver, 32, 240), ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: more records than written", with4(with4(ver, 36, 4), 112, 4),
                 ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: buffer at 132", with4(ver, 120, 132), ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: buffer inside the header", with4(ver, 120, 64), ERANGE_VXLOCOT_RET});
  bad.push_back(
      {"versioned: buffer offset all ones", with4(ver, 120, 0xFFFFFFF8u), ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: chunk offset unaligned", with4(ver, 32, 252), ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: chunk past the packet",
                 with4(ver, 32, static_cast<ub4>(ver.size() + 8)), ERANGE_VXLOCOT_RET});
  bad.push_back({"versioned: chunk inside the header", with4(ver, 32, 112), ERANGE_VXLOCOT_RET});

  // Dictionary maps.
  std::vector<ub1> map = map_packet();
  bad.push_back({"map: header cut", cut(map, 55), ERANGE_VXLOCOT_RET});
  bad.push_back({"map: no buffers", with4(map, 48, 0), ERANGE_VXLOCOT_RET});
  bad.push_back(
      {"map: index past the buffers", with4(with4(map, 48, 3), 52, 3), ERANGE_VXLOCOT_RET});
  bad.push_back({"map: index all ones", with4(map, 52, 0xFFFFFFFFu), ERANGE_VXLOCOT_RET});

  for (const Bad &b : bad) {
    SCOPED_TRACE(b.name);
    std::vector<ub1> p = cut(b.pkt, b.pkt.size());
    vxlocot_size_t plen = 12345, off = 6789;
    EXPECT_EQ(vxlodl_npacket_check(p.data(), p.size(), &plen, &off), b.want);
    EXPECT_EQ(plen, 12345u);  // outputs untouched on refusal
    EXPECT_EQ(off, 6789u);
  }
}

// The checks of one kind accept their kind only, with the header checked first.
TEST_F(LoadProtocol, KindChecksTakeTheirKindOnly) {
  const std::vector<ub1> rel = relation_packet(), ver = versioned(2), map = map_packet(),
                         ld = ldbgn_packet();
  using Check = vxlocot_ret_t (*)(const void *, vxlocot_size_t);
  const struct {
    const char *name;
    Check check;
    const std::vector<ub1> *own;
  } checks[] = {
      {"command", vxlodl_cmd_check, &ld},
      {"versioned", vxlodl_nvhdr_check, &ver},
      {"map", vxlodl_nmhdr_check, &map},
  };
  for (const auto &c : checks) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.check(c.own->data(), c.own->size()), OK_VXLOCOT_RET);
    for (const std::vector<ub1> *other : {&rel, &ver, &map, &ld}) {
      if (other == c.own) continue;
      EXPECT_EQ(c.check(other->data(), other->size()), FUNKNOWN_VXLOCOT_RET);
    }
    EXPECT_EQ(c.check(c.own->data(), 31), ERANGE_VXLOCOT_RET);
    EXPECT_EQ(c.check(with4(*c.own, 0, 0).data(), c.own->size()), FUNKNOWN_VXLOCOT_RET);
  }
  vxlocot_size_t plen = 0;
  EXPECT_EQ(vxlodl_nhdr_check(rel.data(), rel.size(), &plen), OK_VXLOCOT_RET);
  EXPECT_EQ(plen, rel.size());
  EXPECT_EQ(vxlodl_nhdr_check(rel.data(), 31, &plen), ERANGE_VXLOCOT_RET);
}

// The records of an accepted versioned packet are where the receivers look
// for them: record n at offset table entry n / per, plus 40 × (n mod per).
TEST_F(LoadProtocol, VersionedRecordsAreFoundInPlace) {
  std::vector<ub1> p = versioned(5);
  ASSERT_EQ(vxlodl_nvhdr_check(p.data(), p.size()), OK_VXLOCOT_RET);
  const auto *h = reinterpret_cast<const vxlodl_nvhdr *>(p.data());
  ASSERT_EQ(h->nuu_vxlodl_nvhdr, 5u);
  ub4 per = h->nuu_vb_ntrans_vxlodl_nvhdr;
  for (ub4 n = 0; n < 5; n++) {
    SCOPED_TRACE(n);
    const auto *uu = reinterpret_cast<const vxlodl_uu *>(
        p.data() + h->uu_vbs_off_ntrans_vxlodl_nvhdr[n / per] + 40 * (n % per));
    EXPECT_EQ(uu->uuid_vxlodl_uu, 100u + n);
    EXPECT_EQ(uu->scn_vxlodl_uu, 50u + n);
    EXPECT_EQ(uu->txid_vxlodl_uu, 77u);
    EXPECT_EQ(uu->nrow_vxlodl_uu, 10u * (n + 1));
  }
  EXPECT_EQ(vxlodl_uu_get_sz(), 40u);
}

TEST_F(LoadProtocol, RefusalsAreLoggedOnce) {
  std::vector<ub1> ld = ldbgn_packet();
  std::string text;
  {
    vxltest::LogCapture cap(VXLGLOG_DATA_COMP, VXLGLOG_ERROR);
    EXPECT_EQ(check(ld), OK_VXLOCOT_RET);
    EXPECT_EQ(cap.Text(), "");
  }
  {
    vxltest::LogCapture cap(VXLGLOG_DATA_COMP, VXLGLOG_ERROR);
    EXPECT_EQ(check(with4(ld, 0, 0xCAFE0402u)), FUNKNOWN_VXLOCOT_RET);
    text = cap.Text();
  }
  EXPECT_NE(text.find("Load packet refused (112 bytes): bad magic 0xcafe0402"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Load packet refused"), text.rfind("Load packet refused")) << text;
  {
    vxltest::LogCapture cap(VXLGLOG_DATA_COMP, VXLGLOG_ERROR);
    EXPECT_EQ(check(with4(ld, 40, 9)), FUNKNOWN_VXLOCOT_RET);
    text = cap.Text();
  }
  EXPECT_NE(text.find("load begin: unknown pool 9"), std::string::npos) << text;
}

// ---- The network message around a packet ----

TEST_F(LoadProtocol, NetworkMessageFramesThePacket) {
  std::vector<ub1> ld = ldbgn_packet();
  std::vector<ub1> msg(16 + ld.size(), 0);
  vxlomsg_msghdr_t h = {VXLOMSG_QUEUE_TYPES_COMMAND, VXLOMSG_MSG_TYPES_LOAD, 16};
  memcpy(msg.data(), &h, sizeof(h));
  memcpy(msg.data() + 16, ld.data(), ld.size());

  const void *pkt = nullptr;
  vxlocot_size_t pkt_len = 0;
  ASSERT_EQ(vxlodl_nmsg_check(msg.data(), msg.size(), &pkt, &pkt_len), OK_VXLOCOT_RET);
  EXPECT_EQ(pkt, msg.data() + 16);
  EXPECT_EQ(pkt_len, ld.size());
  EXPECT_EQ(vxlodl_npacket_check(pkt, pkt_len, nullptr, nullptr), OK_VXLOCOT_RET);

  const struct {
    const char *name;
    std::vector<ub1> msg;
    vxlocot_ret_t want;
  } cases[] = {
      {"header cut", cut(msg, 15), ERANGE_VXLOCOT_RET},
      {"query message", with4(msg, 4, VXLOMSG_MSG_TYPES_QUERY), FUNKNOWN_VXLOCOT_RET},
      {"payload inside the header", with4(msg, 8, 8), ERANGE_VXLOCOT_RET},
      {"payload past the message", with4(msg, 8, static_cast<ub4>(msg.size() + 8)),
       ERANGE_VXLOCOT_RET},
      {"payload offset above 4 GiB", with4(msg, 12, 1), ERANGE_VXLOCOT_RET},
      {"payload unaligned", with4(msg, 8, 20), ERANGE_VXLOCOT_RET},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ub1> m = cut(c.msg, c.msg.size());
    pkt = nullptr;
    EXPECT_EQ(vxlodl_nmsg_check(m.data(), m.size(), &pkt, &pkt_len), c.want);
    EXPECT_EQ(pkt, nullptr);
  }
  // An empty payload is framed; the packet check then refuses it.
  std::vector<ub1> empty = cut(msg, 16);
  ASSERT_EQ(vxlodl_nmsg_check(empty.data(), empty.size(), &pkt, &pkt_len), OK_VXLOCOT_RET);
  EXPECT_EQ(pkt_len, 0u);
  EXPECT_EQ(vxlodl_npacket_check(pkt, pkt_len, nullptr, nullptr), ERANGE_VXLOCOT_RET);
}

}  // namespace

}  // namespace colstore_load_protocol_test

#include "colstore/actor/preload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/message_header.h"
#include "support/log_capture.h"

namespace colstore_preload_test {

namespace {

constexpr vxlocot_size_t kSlot = VXLODL_CONFIG_NPCKT_SZ;
constexpr vxlocot_oid_t kOid = 41;

// A recorded binary under construction: packets placed in 512 KiB slots.
// Kept in ub8 storage so that packets are 8-aligned as in a heap buffer.
class Recording {
 public:
  // Packet k (bytes behind the network header) at slot k; the file ends
  // right behind the last packet unless size says otherwise.
  void Put(ub8 k, const std::vector<ub1> &pkt, ub4 typ = VXLOMSG_MSG_TYPES_LOAD,
           ub8 data = VXLOMSG_HDR_SIZE) {
    const vxlocot_size_t end = k * kSlot + VXLOMSG_HDR_SIZE + pkt.size();
    if (end > size_) Resize(end);
    vxlomsg_msghdr_t h = {VXLOMSG_QUEUE_TYPES_DATA, typ, data};
    memcpy(bytes() + k * kSlot, &h, sizeof(h));
    memcpy(bytes() + k * kSlot + VXLOMSG_HDR_SIZE, pkt.data(), pkt.size());
  }
  void Resize(vxlocot_size_t size) {
    size_ = size;
    store_.resize((size + 7) / 8 + 1, 0);
  }
  ub1 *bytes() { return reinterpret_cast<ub1 *>(store_.data()); }
  vxlocot_size_t size() const { return size_; }

 private:
  std::vector<ub8> store_;
  vxlocot_size_t size_ = 0;
};

std::vector<ub1> RelPacket(vxlocot_oid_t oid, size_t chunk_bytes = 64) {
  std::vector<ub1> p(sizeof(vxlodl_nhdr) + chunk_bytes, 0);
  ub1 *b = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(vxlodl_nrhdr_create(&b, &rem, oid, 0, FALSE), OK_VXLOCOT_RET);
  return p;
}

// A versioned packet with one change record (transaction txid, change scn).
std::vector<ub1> VerPacket(vxlocot_oid_t oid, vxlocot_txid_t txid, vxlocot_scn_t scn) {
  const ub4 sz = 128 + sizeof(vxlodl_uu);
  std::vector<ub1> p(sz + 64, 0);
  ub1 *b = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(vxlodl_nvhdr_create(&b, &rem, oid, 0, FALSE, sz, 1, zero_vxlodl_ntrans_flag, nullptr),
            OK_VXLOCOT_RET);
  EXPECT_EQ(vxlodl_uu_create(&b, &rem, 7, scn, FALSE, 1, 1, txid), OK_VXLOCOT_RET);
  return p;
}

std::vector<ub1> Patched(std::vector<ub1> p, size_t off, ub4 value) {
  memcpy(p.data() + off, &value, sizeof(value));
  return p;
}

vxlocot_ret_t Check(Recording &r, vxlgdlpl_bin_desc *d, std::string *log = nullptr) {
  vxltest::LogCapture cap(VXLGLOG_DATA_COMP, VXLGLOG_ERROR);
  vxlocot_ret_t rc = vxlgdlpl_check_binary(r.bytes(), r.size(), 3, d);
  if (log != nullptr) *log = cap.Text();
  return rc;
}

TEST(PreloadBinaryCheck, AcceptsRecordedLoadsAndCountsSlots) {
  vxlgdlpl_bin_desc d;
  // One packet alone.
  Recording one;
  one.Put(0, RelPacket(kOid));
  ASSERT_EQ(Check(one, &d), OK_VXLOCOT_RET);
  EXPECT_EQ(d.type_vxlgdlpl_bin_desc, REL_VXLODL_NMSGT);
  EXPECT_EQ(d.oid_vxlgdlpl_bin_desc, kOid);
  EXPECT_EQ(d.n_packets_vxlgdlpl_bin_desc, 1u);

  // 600 KiB: a full slot and a short one (whose padding is zero) make two packets.
  Recording two;
  two.Put(0, RelPacket(kOid));
  two.Put(1, RelPacket(kOid));
  two.Resize(600 * 1024);
  ASSERT_EQ(Check(two, &d), OK_VXLOCOT_RET);
  EXPECT_EQ(d.n_packets_vxlgdlpl_bin_desc, 2u);

  // Exactly two slots, the last packet filling its slot to the end.
  Recording exact;
  exact.Put(0, RelPacket(kOid));
  exact.Put(1, RelPacket(kOid, kSlot - VXLOMSG_HDR_SIZE - sizeof(vxlodl_nhdr)));
  ASSERT_EQ(exact.size(), 2 * kSlot);
  ASSERT_EQ(Check(exact, &d), OK_VXLOCOT_RET);
  EXPECT_EQ(d.n_packets_vxlgdlpl_bin_desc, 2u);
}

TEST(PreloadBinaryCheck, VersionedBinaryYieldsTransactionOfFirstChangeRecord) {
  Recording r;
  r.Put(0, VerPacket(kOid, 0x1122334455ull, 987654321ull));
  r.Put(1, VerPacket(kOid, 5, 6));
  vxlgdlpl_bin_desc d;
  ASSERT_EQ(Check(r, &d), OK_VXLOCOT_RET);
  EXPECT_EQ(d.type_vxlgdlpl_bin_desc, VER_VXLODL_NMSGT);
  EXPECT_EQ(d.txid_vxlgdlpl_bin_desc, 0x1122334455ull);
  EXPECT_EQ(d.scn_vxlgdlpl_bin_desc, 987654321ull);
  EXPECT_EQ(d.n_packets_vxlgdlpl_bin_desc, 2u);
}

TEST(PreloadBinaryCheck, RefusesMalformedBinaries) {
  std::vector<ub1> map(sizeof(vxlodl_nmhdr) + 32, 0);
  {
    ub1 *b = map.data();
    vxlocot_size_t rem = map.size();
    ASSERT_EQ(vxlodl_nmhdr_create(&b, &rem, kOid, 0, 1, FALSE), OK_VXLOCOT_RET);
  }
  std::vector<ub1> ldend(sizeof(vxlodl_cmd), 0);
  {
    ub1 *b = ldend.data();
    vxlocot_size_t rem = ldend.size();
    ASSERT_EQ(vxlodl_cmd_ldend_create(&b, &rem, kOid, 0), OK_VXLOCOT_RET);
  }
  // A versioned packet whose change-record buffer lies past the packet.
  std::vector<ub1> ver_bad = Patched(
      VerPacket(kOid, 1, 1), offsetof(vxlodl_nvhdr, uu_vbs_off_ntrans_vxlodl_nvhdr), 0x7FFFFFF8u);

  struct Case {
    const char *name;
    void (*build)(Recording &, const std::vector<ub1> &, const std::vector<ub1> &,
                  const std::vector<ub1> &);
    vxlocot_ret_t rc;
    const char *why;
  };
  const Case cases[] = {
      {"empty file", [](Recording &r, auto &, auto &, auto &) { r.Resize(0); }, ERANGE_VXLOCOT_RET,
       "shorter than a load packet"},
      {"network header only",
       [](Recording &r, auto &, auto &, auto &) {
         r.Put(0, RelPacket(kOid));
         r.Resize(VXLOMSG_HDR_SIZE + 8);
       },
       ERANGE_VXLOCOT_RET, "shorter than a load packet"},
      {"trailing slot too short",
       [](Recording &r, auto &, auto &, auto &) {
         r.Put(0, RelPacket(kOid));
         r.Resize(kSlot + 20);
       },
       ERANGE_VXLOCOT_RET, "(packet 1)"},
      {"payload offset 24",
       [](Recording &r, auto &, auto &, auto &) {
         r.Put(0, RelPacket(kOid), VXLOMSG_MSG_TYPES_LOAD, 24);
       },
       ERANGE_VXLOCOT_RET, "payload offset"},
      {"not a LOAD message",
       [](Recording &r, auto &, auto &, auto &) {
         r.Put(0, RelPacket(kOid), VXLOMSG_MSG_TYPES_QUERY);
       },
       FUNKNOWN_VXLOCOT_RET, "not a load network message"},
      {"bad magic",
       [](Recording &r, auto &, auto &, auto &) { r.Put(0, Patched(RelPacket(kOid), 0, 1)); },
       FUNKNOWN_VXLOCOT_RET, "not a valid load packet"},
      {"packet size past the slot",
       [](Recording &r, auto &, auto &, auto &) {
         r.Put(0, Patched(RelPacket(kOid), offsetof(vxlodl_nhdr, pckt_sz_vxlodl_nhdr),
                          static_cast<ub4>(kSlot)));
       },
       FUNKNOWN_VXLOCOT_RET, "not a valid load packet"},
      {"versioned record offset past the packet",
       [](Recording &r, auto &, auto &, auto &v) { r.Put(0, v); }, FUNKNOWN_VXLOCOT_RET,
       "not a valid load packet"},
      {"map packet first", [](Recording &r, auto &m, auto &, auto &) { r.Put(0, m); },
       FUNKNOWN_VXLOCOT_RET, "neither relation data"},
      {"command among the data",
       [](Recording &r, auto &, auto &c, auto &) {
         r.Put(0, RelPacket(kOid));
         r.Put(1, c);
       },
       FUNKNOWN_VXLOCOT_RET, "a command"},
      {"packet of another relation",
       [](Recording &r, auto &, auto &, auto &) {
         r.Put(0, RelPacket(kOid));
         r.Put(1, RelPacket(kOid + 1));
       },
       FUNKNOWN_VXLOCOT_RET, "another relation"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Recording r;
    c.build(r, map, ldend, ver_bad);
    vxlgdlpl_bin_desc d;
    std::string log;
    EXPECT_EQ(Check(r, &d, &log), c.rc);
    EXPECT_NE(log.find("Preload binary 3 refused"), std::string::npos) << log;
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
  }
}

TEST(PreloadBinaryCheck, RefusesUnreadableBinaries) {
  ub1 byte = 0;
  vxlgdlpl_bin_desc d;
  vxltest::LogCapture cap(VXLGLOG_DATA_COMP, VXLGLOG_ERROR);
  EXPECT_EQ(vxlgdlpl_check_binary(nullptr, static_cast<vxlocot_size_t>(-1), 1, &d),
            ENEXIST_VXLOCOT_RET);
  EXPECT_EQ(vxlgdlpl_check_binary(&byte, static_cast<vxlocot_size_t>(-1), 2, &d),
            ENEXIST_VXLOCOT_RET);
  EXPECT_NE(cap.Text().find("could not be read"), std::string::npos) << cap.Text();
}

}  // namespace

}  // namespace colstore_preload_test

// The deserializer and re-encode jobs on small fixtures: one load per column
// layout through the data-layer actor, its chunks read back as stored, and a
// malformed variant of each that the load answers with an abort. Then the
// dictionary-map records themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "colstore/actor/data_layer_jobs.h"
#include "colstore/store/chunk_store_writer.h"
#include "control/control_ha.h"
#include "support/data_layer_test_support.h"

namespace colstore_deserializer_test {

namespace {

using dltest::HostEnd;
using dltest::NodeTest;
namespace wire = dltest::wire;

// ---- Column fixtures ----

constexpr ub4 kFixedRows = 600, kFixedVb = 512;  // 128 four-byte rows a buffer
ub4 FixedVal(ub4 r) {
  return r * 2654435761u;
}
wire::Vec FixedVec(ub4 nprows = kFixedRows) {
  std::vector<std::optional<ub8>> v;
  for (ub4 r = 0; r < kFixedRows; r++) v.push_back(FixedVal(r));
  wire::Vec vec = wire::Fixed(wire::EhInteger(4), 4, false, v, kFixedVb);
  vec.nprows = nprows;
  return vec;
}

constexpr ub4 kNullRows = 250, kNullVb = 256;  // 120 nullable two-byte rows a buffer
std::optional<ub8> NullVal(ub4 r) {
  if (r % 3 == 1 || r == 119 || r == 120) return std::nullopt;  // around a buffer edge too
  return static_cast<ub8>(static_cast<ub2>(r * 31 + 5));
}
wire::Vec NullVec() {
  std::vector<std::optional<ub8>> v;
  for (ub4 r = 0; r < kNullRows; r++) v.push_back(NullVal(r));
  return wire::Fixed(wire::EhDsb(2, -1, true), 2, true, v, kNullVb, 0x8000);
}

constexpr ub4 kVarRows = 90, kVarVb = 64;
std::optional<std::string> VarVal(ub4 r) {
  if (r % 9 == 4) return std::nullopt;
  return std::string((r * 5) % 31, static_cast<char>('A' + r % 26));
}
wire::Vec VarVec() {
  std::vector<std::optional<std::string>> v;
  for (ub4 r = 0; r < kVarRows; r++) v.push_back(VarVal(r));
  return wire::Var(v, kVarVb, '#');
}

// Dictionary codes, layout 2_0 (two bytes), nullable, in 16 KiB buffers:
// 16384 * 8 / 17 = 7710 rows a buffer, so the second buffer's rows are
// found only with the right count. Codes 1..kCodes; the map gives old code
// c the new code NewCode(c).
constexpr ub4 kDictRows = 8000, kDictVb = 16384, kCodes = 50, kMapVb = 64;  // 32 map rows a buffer
constexpr ub8 kOldDid = 0x1111, kNewDid = 0x2222;
constexpr ub4 kDictwt2_0 = 2;
bool DictNull(ub4 r) {
  return r % 13 == 0 || r == 7709 || r == 7710;
}
ub4 OldCode(ub4 r) {
  return 1 + (r * 7) % kCodes;
}
ub4 NewCode(ub4 c) {
  return 1000 + c * 3;
}
wire::Vec DictVec(ub4 bad_code_row = ~0u) {
  std::vector<std::optional<ub8>> v;
  for (ub4 r = 0; r < kDictRows; r++) {
    if (DictNull(r)) {
      v.push_back(std::nullopt);
    } else {
      v.push_back(r == bad_code_row ? kCodes + 5 : OldCode(r));
    }
  }
  return wire::Fixed(wire::EhDict(kOldDid, kDictwt2_0, true, true), 2, true, v, kDictVb, 0xFFFF);
}
// Map buffer i (kMapVb / 2 codes each) as one MAP packet.
wire::Bytes MapPacket(ub4 oid, ub4 i, ub4 total_vbs, ub4 vb_index) {
  std::vector<std::optional<ub8>> v;
  for (ub4 c = 1 + i * (kMapVb / 2); c <= kCodes && c <= (i + 1) * (kMapVb / 2); c++) {
    v.push_back(NewCode(c));
  }
  wire::Vec vec = wire::Fixed(wire::EhDict(kNewDid, kDictwt2_0, true, false), 2, false, v, kMapVb);
  return wire::Map(oid, kOldDid, kNewDid, total_vbs, vb_index,
                   wire::NetworkChunk(0, {vec}, kMapVb));
}

wire::Bytes RelOf(ub4 oid, const wire::Vec &vec, ub4 vb) {
  return wire::Rel(oid, 0, wire::NetworkChunk(0, {vec}, vb));
}
// One dictionary-coded chunk for partition pid.
wire::Bytes DictRelIn(ub4 oid, ub8 pid, ub4 bad_code_row = ~0u) {
  return wire::Rel(oid, pid, wire::NetworkChunk(0, {DictVec(bad_code_row)}, kDictVb));
}

// ---- Reading what was stored ----

const ub1 *Buf(const vxlodl_vec *vec, ub4 i) {
  return static_cast<const ub1 *>(
      vxlodl_vec_get_buf(const_cast<vxlodl_vec *>(vec), i)->data_vxlodl_vb);
}
bool NullBit(const vxlodl_vec *vec, ub4 b, ub4 i) {
  return (Buf(vec, b)[vec->vb_size_vxlodl_vec - 1 - i / 8] >> (i % 8)) & 1;
}

void CheckFixed(const vxlodl_vec *vec) {
  ASSERT_EQ(vec->nprows_vxlodl_vec, kFixedRows);
  for (ub4 r = 0; r < kFixedRows; r++) {
    ub4 x;
    memcpy(&x, Buf(vec, r / 128) + 4 * (r % 128), 4);
    ASSERT_EQ(x, FixedVal(r)) << r;
  }
}
void CheckNullable(const vxlodl_vec *vec) {
  ASSERT_EQ(vec->nprows_vxlodl_vec, kNullRows);
  for (ub4 r = 0; r < kNullRows; r++) {
    ub4 b = r / 120, i = r % 120;
    ASSERT_EQ(NullBit(vec, b, i), !NullVal(r).has_value()) << r;
    ub2 x;
    memcpy(&x, Buf(vec, b) + 2 * i, 2);
    if (NullVal(r).has_value()) {
      ASSERT_EQ(x, *NullVal(r)) << r;
    }
  }
}
// Walks the lengths as a reader does: a value that does not fit the rest of
// a buffer is in the next one.
void CheckVar(const vxlodl_vec *vec) {
  auto *veh = reinterpret_cast<const vxlotp_eh_var *>(vec->estack_vxlodl_vec->encs_vxlotp_ehs[0]);
  ASSERT_GT(vec->nbuf_vxlodl_vec, 20u);
  ub4 b = 0, off = 0;
  for (ub4 r = 0; r < kVarRows; r++) {
    ub2 len;
    memcpy(&len,
           static_cast<const ub1 *>(veh->vbs_vxlotp_eh_var[2 * r / veh->vbsize_vxlotp_eh_var]) +
               2 * r % veh->vbsize_vxlotp_eh_var,
           2);
    ASSERT_EQ(len == wire::kNullLength, !VarVal(r).has_value()) << r;
    if (len == wire::kNullLength) continue;
    if (off + len > kVarVb) b++, off = 0;
    ASSERT_LT(b, vec->nbuf_vxlodl_vec);
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(Buf(vec, b) + off), len), *VarVal(r)) << r;
    off += len;
  }
}
void CheckRemapped(const vxlodl_vec *vec) {
  auto *dict = reinterpret_cast<const vxlotp_eh_dict *>(vec->estack_vxlodl_vec->encs_vxlotp_ehs[0]);
  EXPECT_EQ(dict->did_vxlotp_eh_dict, kNewDid);
  ASSERT_EQ(vec->nbuf_vxlodl_vec, 2u);
  for (ub4 r = 0; r < kDictRows; r++) {
    ub4 b = r / 7710, i = r % 7710;
    ASSERT_EQ(NullBit(vec, b, i), DictNull(r)) << r;
    ub2 x;
    memcpy(&x, Buf(vec, b) + 2 * i, 2);
    ASSERT_EQ(x, DictNull(r) ? 0xFFFF : NewCode(OldCode(r))) << r;  // NULL rows keep their bytes
  }
}

// Truncated packets and patched fields make the malformed variants.
wire::Bytes Cut(wire::Bytes p, size_t n) {
  p.resize(p.size() - n);
  return p;
}

class DeserializerTest : public NodeTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vxltest::Runtime::WaitFor([] { return vxlcrtha_hwinfo_is_received() != FALSE; }));
  }
  // LDBGN, the packets, LDEND; the final answer (LDD, RENCD, RELDD or LDABT).
  ub4 Load(ub4 oid, vxlodl_load_type lt, const std::vector<wire::Bytes> &pkts) {
    HostEnd::Send(host_.Ldbgn(oid, lt));
    for (const auto &p : pkts) HostEnd::Send(p);
    HostEnd::Send(HostEnd::Ldend(oid));
    ub4 got = ~0u;
    EXPECT_TRUE(vxltest::Runtime::WaitFor([&] {
      for (auto &r : host_.Responses()) {
        if (r.first == oid && (r.second == LDD_VXLODL_NRSPT || r.second == RENCD_VXLODL_NRSPT ||
                               r.second == RELDD_VXLODL_NRSPT || r.second == LDABT_VXLODL_NRSPT)) {
          got = r.second;
          return true;
        }
      }
      return false;
    })) << "no answer for "
        << oid;
    return got;
  }
  HostEnd host_;
};

TEST_F(DeserializerTest, EachColumnLayoutLoadsAsSentAndItsMalformedVariantAborts) {
  wire::Vec var_bad = VarVec();
  ub2 too_long = kVarVb + 1;  // no value can be longer than a buffer
  memcpy(var_bad.las[0].data() + 2 * 3, &too_long, 2);
  wire::Vec null_bad = NullVec();
  null_bad.header[0] = 99;  // an encoding kind that does not exist
  const struct {
    const char *what;
    vxlodl_load_type lt;
    std::vector<wire::Bytes> (*pkts)(ub4 oid, const wire::Vec &bad);
    const wire::Vec *bad;
    ub4 answer;
    void (*check)(const vxlodl_vec *vec);
    // The partition of every chunk sent, in order; each is read back.
    std::vector<ub8> pids = {0};
  } cases[] = {
      {"fixed", initial_nomap_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{RelOf(oid, FixedVec(), kFixedVb)};
       },
       nullptr, LDD_VXLODL_NRSPT, CheckFixed},
      {"fixed, as a reload", reload_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{RelOf(oid, FixedVec(), kFixedVb)};
       },
       nullptr, RELDD_VXLODL_NRSPT, CheckFixed},
      {"fixed, more rows than its buffers hold", initial_nomap_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{RelOf(oid, FixedVec(kFixedRows + 41), kFixedVb)};
       },
       nullptr, LDABT_VXLODL_NRSPT, nullptr},
      {"nullable", initial_nomap_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{RelOf(oid, NullVec(), kNullVb)};
       },
       nullptr, LDD_VXLODL_NRSPT, CheckNullable},
      {"nullable, unknown encoding kind", initial_nomap_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &bad) {
         return std::vector<wire::Bytes>{RelOf(oid, bad, kNullVb)};
       },
       &null_bad, LDABT_VXLODL_NRSPT, nullptr},
      {"nullable, last buffer cut off", initial_nomap_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{Cut(RelOf(oid, NullVec(), kNullVb), 1)};
       },
       nullptr, LDABT_VXLODL_NRSPT, nullptr},
      {"variable-length over many buffers", initial_nomap_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{RelOf(oid, VarVec(), kVarVb)};
       },
       nullptr, LDD_VXLODL_NRSPT, CheckVar},
      {"variable-length, a value longer than a buffer", initial_nomap_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &bad) {
         return std::vector<wire::Bytes>{RelOf(oid, bad, kVarVb)};
       },
       &var_bad, LDABT_VXLODL_NRSPT, nullptr},
      // The map in two packets, the later buffer first.
      {"dictionary codes remapped", initial_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{RelOf(oid, DictVec(), kDictVb), MapPacket(oid, 1, 2, 1),
                                         MapPacket(oid, 0, 2, 0)};
       },
       nullptr, RENCD_VXLODL_NRSPT, CheckRemapped},
      {"dictionary, a code the map does not have", initial_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{RelOf(oid, DictVec(7711), kDictVb),
                                         MapPacket(oid, 1, 2, 1), MapPacket(oid, 0, 2, 0)};
       },
       nullptr, LDABT_VXLODL_NRSPT, nullptr},
      {"dictionary, a map buffer never sent", initial_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{RelOf(oid, DictVec(), kDictVb), MapPacket(oid, 0, 2, 0)};
       },
       nullptr, LDABT_VXLODL_NRSPT, nullptr},
      {"dictionary, a map buffer sent twice", initial_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{RelOf(oid, DictVec(), kDictVb), MapPacket(oid, 0, 2, 0),
                                         MapPacket(oid, 0, 2, 0), MapPacket(oid, 1, 2, 1)};
       },
       nullptr, LDABT_VXLODL_NRSPT, nullptr},
      {"dictionary, map index past the map", initial_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{RelOf(oid, DictVec(), kDictVb), MapPacket(oid, 0, 2, 0),
                                         MapPacket(oid, 1, 2, 2)};
       },
       nullptr, LDABT_VXLODL_NRSPT, nullptr},
      // Partition ids need not be dense; partition 1 holds two chunks.
      {"dictionary codes remapped in every partition",
       initial_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{DictRelIn(oid, 0),       DictRelIn(oid, 1),
                                         DictRelIn(oid, 5),       DictRelIn(oid, 1),
                                         MapPacket(oid, 0, 2, 0), MapPacket(oid, 1, 2, 1)};
       },
       nullptr,
       RENCD_VXLODL_NRSPT,
       CheckRemapped,
       {0, 1, 5, 1}},
      {"dictionary, a code the map does not have in partition 5",
       initial_vxlodl_load_type,
       [](ub4 oid, const wire::Vec &) {
         return std::vector<wire::Bytes>{DictRelIn(oid, 0), DictRelIn(oid, 1),
                                         DictRelIn(oid, 5, 7711), MapPacket(oid, 0, 2, 0),
                                         MapPacket(oid, 1, 2, 1)};
       },
       nullptr,
       LDABT_VXLODL_NRSPT,
       nullptr,
       {0, 1, 5}},
  };
  ub4 oid = 8100;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    oid++;
    ub4 got = Load(oid, c.lt, c.pkts(oid, c.bad == nullptr ? wire::Vec() : *c.bad));
    EXPECT_EQ(got, c.answer);
    vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
    if (c.answer == LDABT_VXLODL_NRSPT) {
      EXPECT_EQ(rel, nullptr) << "an aborted load left its relation";
      EXPECT_EQ(host_.Count(oid, LDD_VXLODL_NRSPT) + host_.Count(oid, RENCD_VXLODL_NRSPT) +
                    host_.Count(oid, RELDD_VXLODL_NRSPT),
                0u);
      continue;
    }
    ASSERT_NE(rel, nullptr);
    std::map<ub8, ub4> chunks_in;
    for (ub8 pid : c.pids) chunks_in[pid]++;
    On(0, [&] {
      EXPECT_EQ(vxlmdl_rel_get_num_parts(rel), chunks_in.size());
      for (const auto &[pid, nchunks] : chunks_in) {
        SCOPED_TRACE(testing::Message() << "partition " << pid);
        vxlmdl_cswriter_iter_t *it = nullptr;
        ASSERT_EQ(vxlmdl_cswriter_iter_create(rel, pid, &it), OK_VXLOCOT_RET);
        ub4 seen = 0;
        vxlodl_cnk *cnk = nullptr;
        while (vxlmdl_cswriter_get_next_cnk(it, &cnk) == OK_VXLOCOT_RET && cnk != nullptr) {
          seen++;
          c.check(vxlodl_cnk_get_vec(cnk, 0));
        }
        EXPECT_EQ(cnk, nullptr);
        EXPECT_EQ(seen, nchunks);
        vxlmdl_cswriter_iter_destroy(it);
      }
    });
    HostEnd::Send(host_.Unld(oid));
    EXPECT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
  }
}

// ---- Dictionary-map records ----

int released = 0;
vxlocot_ret_t CountingFree(void *, void *ctx) {
  released++;
  vxlmrtm_free(ctx);
  return OK_VXLOCOT_RET;
}

// A received message over a copy of pkt, released through CountingFree.
vxlmrtsa_msg_t Received(const wire::Bytes &pkt) {
  auto *buf = static_cast<ub1 *>(vxlmrtm_malloc(pkt.size()));
  memcpy(buf, pkt.data(), pkt.size());
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, VXLMRT_MSG_TYPES_NW, buf, CountingFree, buf);
  m.len_vxlmrtsa_msg = static_cast<ub4>(pkt.size());
  return m;
}

TEST_F(DeserializerTest, AMapPacketTakesItsPlaceInAMapOfEmptyBufferRecords) {
  On(2, [&] {
    released = 0;
    wire::Bytes pkt = MapPacket(1, 0, 3, 1);
    vxlmrtsa_msg_t m = Received(pkt);
    auto *hdr = static_cast<vxlodl_nmhdr *>(m.pay_vxlmrtsa_msg);
    vxlmdlj_dmap_t *dmap = nullptr;
    ASSERT_EQ(vxlmdlj_dmap_create(&dmap, hdr, &m), OK_VXLOCOT_RET);
    EXPECT_EQ(dmap->did_vxlmdlj_dmap, kOldDid);
    EXPECT_EQ(dmap->new_did_vxlmdlj_dmap, kNewDid);
    vxlodl_vec *vec = vxlodl_cnk_get_vec(dmap->map_vxlmdlj_dmap, 0);
    ASSERT_EQ(vec->nbuf_vxlodl_vec, 3u);
    EXPECT_EQ(vxlodl_vec_get_buf(vec, 0)->data_vxlodl_vb, nullptr);
    EXPECT_EQ(vxlodl_vec_get_buf(vec, 2)->data_vxlodl_vb, nullptr);
    auto *b1 = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, 1)->data_vxlodl_vb);
    ASSERT_TRUE(b1 > static_cast<ub1 *>(m.pay_vxlmrtsa_msg) &&
                b1 + kMapVb <= static_cast<ub1 *>(m.pay_vxlmrtsa_msg) + pkt.size());
    ub2 first;
    memcpy(&first, b1, 2);
    EXPECT_EQ(first, NewCode(1));

    // A packet that does not fit the map is refused and stays the caller's.
    for (wire::Bytes bad : {MapPacket(1, 1, 4, 2), MapPacket(1, 1, 3, 1)}) {
      vxlmrtsa_msg_t mb = Received(bad);
      EXPECT_NE(vxlmdlj_dmap_add(dmap, static_cast<vxlodl_nmhdr *>(mb.pay_vxlmrtsa_msg), &mb),
                OK_VXLOCOT_RET);
      EXPECT_EQ(released, 0);
      vxlmrtsa_msg_free_pay(&mb);
      released = 0;
    }
    EXPECT_EQ(vxlodl_vec_get_buf(vec, 2)->data_vxlodl_vb, nullptr);
    // A packet whose buffer runs past the packet is refused too.
    vxlmrtsa_msg_t mc = Received(Cut(MapPacket(1, 1, 3, 2), 8));
    EXPECT_NE(vxlmdlj_dmap_add(dmap, static_cast<vxlodl_nmhdr *>(mc.pay_vxlmrtsa_msg), &mc),
              OK_VXLOCOT_RET);
    vxlmrtsa_msg_free_pay(&mc);
    released = 0;

    vxlmrtsa_msg_t m2 = Received(MapPacket(1, 1, 3, 2));
    ASSERT_EQ(vxlmdlj_dmap_add(dmap, static_cast<vxlodl_nmhdr *>(m2.pay_vxlmrtsa_msg), &m2),
              OK_VXLOCOT_RET);
    EXPECT_NE(vxlodl_vec_get_buf(vec, 2)->data_vxlodl_vb, nullptr);
    EXPECT_EQ(vec->nprows_vxlodl_vec, kCodes);
    // Destroying the map releases both packets, once each.
    EXPECT_EQ(vxlmdlj_dmap_destroy(dmap), 2u);
    EXPECT_EQ(released, 2);
  });
}

}  // namespace

}  // namespace colstore_deserializer_test

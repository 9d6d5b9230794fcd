#include "colstore/actor/data_layer_actor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "colstore/actor/data_layer_context.h"
#include "colstore/chunks/network_chunk.h"
#include "colstore/reads/trackers.h"
#include "colstore/store/chunk_store_writer.h"
#include "control/control_ha.h"
#include "support/data_layer_test_support.h"
#include "support/log_capture.h"

namespace colstore_data_layer_actor_test {

namespace {

using dltest::NodeTest;

using HostListener = dltest::HostEnd;

// Load packets go to the data-layer actor the way the dispatcher hands them over.
void Send(const std::vector<ub1> &pkt) {
  dltest::HostEnd::Send(pkt);
}
std::vector<ub1> Ldend(ub4 oid) {
  return dltest::HostEnd::Ldend(oid);
}

// The node files one connection per host destination (group, instance): each
// listener gets a group of its own, so that answers reach the listener of
// the test that asked.
ub8 Fg(const fipc_qname_t &nw) {
  return nw.port_fipc_qname;
}

// Row value of column v, chunk c, row r; column 1 is NULL every 7th row.
ub8 Val(ub4 c, ub4 v, ub4 r) {
  return (static_cast<ub8>(c) << 32) | (v * 100000u + r);
}
bool IsNull(ub4 v, ub4 r) {
  return v == 1 && r % 7 == 3;
}

// A REL packet with an 8-byte integer column and a nullable 8-byte column.
std::vector<ub1> RelPacket(ub4 oid, ub4 cid, ub4 nrow) {
  vxlodl_cnk *cnk = dltest::MakeChunk(cid, nrow, 2);
  for (ub4 v = 0; v < 2; v++) {
    vxlodl_vec *vec = vxlodl_cnk_get_vec(cnk, v);
    reinterpret_cast<vxlotp_eh_dsb *>(vec->estack_vxlodl_vec->encs_vxlotp_ehs[0])
        ->width_vxlotp_eh_dsb = VXLOTP_DSBW_8;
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
  Send(host_.Ldbgn(oid, initial_nomap_vxlodl_load_type));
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

  Send(host_.Unld(oid));
  ASSERT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), nullptr);
  // Unloading what is not loaded is still answered.
  Send(host_.Unld(oid + 1000));
  EXPECT_TRUE(host_.WaitFor(oid + 1000, UNLDD_VXLODL_NRSPT));
}

TEST_F(DataLayerActorTest, MalformedTrafficOfNoLoadIsDroppedAndTheNodeGoesOn) {
  // A command first, so that the node knows where the host listens: an
  // answer to any packet below would reach this listener.
  Send(host_.Unld(600));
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
      {"load end of a load never begun", 608, Ldend(608)},
  };
  for (const auto &c : cases) Send(c.pkt);
  // The actor takes its packets in order: the answer to a later command
  // shows that it has dealt with every one before it.
  Send(host_.Unld(609));
  ASSERT_TRUE(host_.WaitFor(609, UNLDD_VXLODL_NRSPT));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const auto &c : cases) {
    EXPECT_EQ(host_.Count(c.oid, LDABT_VXLODL_NRSPT), 0u) << c.what;
  }

  // A load of an oid that is loaded already is refused; the old one stays.
  Send(host_.Ldbgn(606, initial_nomap_vxlodl_load_type));
  Send(RelPacket(606, 0, 10));
  Send(Ldend(606));
  ASSERT_TRUE(host_.WaitFor(606, LDD_VXLODL_NRSPT));
  vxlmdl_rel *first = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 606);
  Send(host_.Ldbgn(606, initial_nomap_vxlodl_load_type));
  EXPECT_TRUE(host_.WaitFor(606, LDABT_VXLODL_NRSPT));
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 606), first);

  // A load begin the check refuses is answered once at the host it names,
  // however much of the load follows it.
  const struct {
    const char *what;
    ub4 oid;
    size_t off;
    ub4 value;
  } bad_begins[] = {
      {"unknown pool", 610, offsetof(vxlodl_cmd_ldbgn, pool_vxlodl_cmd_ldbgn), 5},
      {"unknown load type", 611, offsetof(vxlodl_cmd_ldbgn, ldtype_vxlodl_cmd_ldbgn), 3},
  };
  for (const auto &b : bad_begins) {
    std::vector<ub1> ldbgn = host_.Ldbgn(b.oid, initial_nomap_vxlodl_load_type);
    memcpy(ldbgn.data() + b.off, &b.value, 4);
    Send(ldbgn);
    Send(RelPacket(b.oid, 0, 10));
    Send(RelPacket(b.oid, 1, 10));
    Send(Ldend(b.oid));
  }
  Send(host_.Unld(612));
  ASSERT_TRUE(host_.WaitFor(612, UNLDD_VXLODL_NRSPT));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (const auto &b : bad_begins) {
    size_t answers = 0;
    for (const auto &r : host_.Responses()) answers += r.first == b.oid;
    EXPECT_EQ(answers, 1u) << b.what;
    EXPECT_EQ(host_.Count(b.oid, LDABT_VXLODL_NRSPT), 1u) << b.what;
    EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), b.oid), nullptr) << b.what;
  }

  // A bad data packet of a running load fails that load, not the node.
  Send(host_.Ldbgn(607, initial_nomap_vxlodl_load_type));
  std::vector<ub1> cut = RelPacket(607, 0, 10);
  cut.resize(cut.size() - 100);
  Send(cut);
  Send(Ldend(607));
  EXPECT_TRUE(host_.WaitFor(607, LDABT_VXLODL_NRSPT));
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 607), nullptr);

  Send(host_.Unld(606));
  EXPECT_TRUE(host_.WaitFor(606, UNLDD_VXLODL_NRSPT));
}

// ---- Appends, transaction ends, GC and a second load of one oid ----

namespace wire = dltest::wire;

std::vector<ub1> Cmd(size_t size, const std::function<vxlocot_ret_t(ub1 **, vxlocot_size_t *)> &w) {
  std::vector<ub1> p(size);
  ub1 *c = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(w(&c, &rem), OK_VXLOCOT_RET);
  return p;
}
std::vector<ub1> UpdateBgn(ub4 oid, ub8 txid, const fipc_qname_t &nw, bool direct = true) {
  return Cmd(sizeof(vxlodl_cmd_update_bgn), [&](ub1 **c, vxlocot_size_t *r) {
    return vxlodl_cmd_update_bgn_create(c, r, oid, txid, 0, Fg(nw), 1, &nw, direct ? TRUE : FALSE);
  });
}
std::vector<ub1> UpdateEnd(ub4 oid, ub8 txid) {
  return Cmd(sizeof(vxlodl_cmd_update_end), [&](ub1 **c, vxlocot_size_t *r) {
    return vxlodl_cmd_update_end_create(c, r, oid, 0, txid);
  });
}
std::vector<ub1> EndTrans(ub8 txid, ub8 scn, vxlodl_trans_status st) {
  return Cmd(sizeof(vxlodl_cmd_endtrans), [&](ub1 **c, vxlocot_size_t *r) {
    return vxlodl_cmd_endtrans_create(c, r, 0, txid, scn, st);
  });
}
std::vector<ub1> Gc(ub4 oid, const fipc_qname_t &nw) {
  return Cmd(sizeof(vxlodl_cmd_gc), [&](ub1 **c, vxlocot_size_t *r) {
    return vxlodl_cmd_gc_create(c, r, oid, Fg(nw), 1, &nw);
  });
}

// An appended chunk: a versioned packet (one change record of transaction
// txid) carrying the same two columns as RelPacket, laid out from the wire
// format.
std::vector<ub1> VerPacket(ub4 oid, ub8 txid, ub4 cid, ub4 nrow) {
  std::vector<wire::Vec> vecs;
  for (ub4 v = 0; v < 2; v++) {
    std::vector<std::optional<ub8>> vals;
    for (ub4 r = 0; r < nrow; r++) {
      vals.push_back(IsNull(v, r) ? std::nullopt : std::optional<ub8>(Val(cid, v, r)));
    }
    vecs.push_back(wire::Fixed(wire::EhDsb(8, 0, v == 1), 8, v == 1, vals, 1024));
  }
  wire::Bytes ncnk = wire::NetworkChunk(cid, vecs, 1024);
  const ub4 sz = 128 + sizeof(vxlodl_uu);
  std::vector<ub1> p(sz + ncnk.size());
  ub1 *c = p.data();
  vxlocot_size_t rem = p.size();
  EXPECT_EQ(vxlodl_nvhdr_create(&c, &rem, oid, 0, FALSE, sz, 1, one_vxlodl_ntrans_flag, nullptr),
            OK_VXLOCOT_RET);
  EXPECT_EQ(vxlodl_uu_create(&c, &rem, cid, 0, FALSE, nrow, 1, txid), OK_VXLOCOT_RET);
  memcpy(p.data() + sz, ncnk.data(), ncnk.size());
  return p;
}

class DataLayerActorPathsTest : public DataLayerActorTest {
 protected:
  // A plain load of chunks 0..n-1 (rows 40 + c) into partition 0.
  vxlmdl_rel *LoadBase(ub4 oid, ub4 n) {
    Send(host_.Ldbgn(oid, initial_nomap_vxlodl_load_type));
    for (ub4 c = 0; c < n; c++) Send(RelPacket(oid, c, 40 + c));
    Send(Ldend(oid));
    EXPECT_TRUE(host_.WaitFor(oid, LDD_VXLODL_NRSPT));
    return vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  }
  size_t Count(ub4 oid, ub4 type) {
    size_t n = 0;
    for (auto &r : host_.Responses()) n += r.first == oid && r.second == type;
    return n;
  }
  bool WaitCount(ub4 oid, ub4 type, size_t n) {
    return vxltest::Runtime::WaitFor([&] { return Count(oid, type) >= n; });
  }
  // Ends job actor i of the running load or append (txid, oid) and waits until it is gone: the
  // job's end can no longer reach it, and it will never report.
  static void EndJobActor(ub8 txid, ub4 oid, ub4 i) {
    vxlmrtsa_id_t a = VXLMRTSA_NULL_ACTOR;
    // Read on the data-layer actor's core, once its begin has been handled there.
    auto find = [&] {
      On(VXLMRTSA_ID_GET_CORE(vxlmdl_ctx_get_dla()), [&] {
        vxlodl_jid key;
        memset(&key, 0, sizeof(key));
        key.txid_job_vxlocot = txid;
        key.oid_job_vxlocot = oid;
        auto *job = static_cast<vxlmdlj_ctx_des_t *>(
            vxlmutm_get(vxlmdl_ctx_get()->ld_ctxs_vxlmdl_ctx, &key).pay_vxlmutm_pair);
        if (job != nullptr) vxlmrtst_get_actor(&a, job->head_vxlmdlj_ctx_des.troupe_vxlmdl_jctx, i);
      });
      return a != VXLMRTSA_NULL_ACTOR;
    };
    ASSERT_TRUE(vxltest::Runtime::WaitFor(find));
    vxlmrtsa_kill(a);
    ASSERT_TRUE(vxltest::Runtime::WaitFor([a] { return vxlmrtsa_id_to_act(a) == nullptr; }));
  }
  // Whether the change-propagation job runs, read on the data-layer actor's core, which writes it.
  static bool HasInsertJob() {
    bool has = false;
    On(VXLMRTSA_ID_GET_CORE(vxlmdl_ctx_get_dla()),
       [&] { has = vxlmdl_ctx_get()->insert_vxlmdl_ctx != nullptr; });
    return has;
  }
  // Chunk id -> rows of every chunk a reader of the relation sees (main and
  // delta stores), each checked against Val and IsNull.
  static std::map<ub4, ub4> ReadChunks(vxlmdl_rel *rel) {
    std::map<ub4, ub4> seen;
    On(1, [&] {
      auto *meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
      vxlmdlq_tkm_t *tkm = nullptr;
      ASSERT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, nullptr), VXLMDLQOK);
      vxlmdlq_tk_t *tk = nullptr;
      ASSERT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk), VXLMDLQOK);
      vxlmdlq_cnkv_t *list = nullptr;
      while (vxlmdlq_tk_get_next_cnks(tk, &list, 4) == VXLMDLQOK) {
        for (vxlmdlq_cnkv_t *w = list; w != nullptr;) {
          const vxlodl_cnk *cnk = w->cnk_vxlmdlq_cnkv;
          ub4 c = cnk->cid_vxlodl_cnk;
          EXPECT_EQ(seen.count(c), 0u) << "chunk " << c << " seen twice";
          seen[c] = cnk->nrow_vxlodl_cnk;
          for (ub4 v = 0; v < 2; v++) {
            const ub1 *d = w->coladdr_vxlmdlq_cnkv[v];
            for (ub4 r = 0; r < cnk->nrow_vxlodl_cnk; r++) {
              bool null =
                  v == 1 &&
                  ((w->nullbitvec_vxlmdlq_cnkv[v][-1 - static_cast<long>(r / 8)] >> (r % 8)) & 1);
              EXPECT_EQ(null, IsNull(v, r)) << c << " " << v << " " << r;
              ub8 x;
              memcpy(&x, d + 8 * r, 8);
              if (!null) {
                EXPECT_EQ(x, Val(c, v, r)) << c << " " << v << " " << r;
              }
            }
          }
          vxlmdlq_cnkv_t *next = w->next_vxlmdlq_cnkv;
          vxlmdlq_tk_destroy_cnkv(tk, w);
          w = next;
        }
      }
      vxlmdlq_destroy_tk(tk);
      vxlmdlq_meta_destroy_tkm(meta, tkm);
    });
    return seen;
  }
};

TEST_F(DataLayerActorPathsTest, CommittedAppendsJoinTheBaseWhicheverOfEndAndCommitComesLast) {
  const ub4 oid = 520;
  vxlmdl_rel *base = LoadBase(oid, 2);
  ASSERT_NE(base, nullptr);
  std::map<ub4, ub4> want = {{0, 40}, {1, 41}};
  EXPECT_EQ(ReadChunks(base), want);

  // The commit arrives after the deserializers are done.
  Send(UpdateBgn(oid, 71, host_.name()));
  Send(VerPacket(oid, 71, 10, 30));
  Send(VerPacket(oid, 71, 11, 126));
  Send(UpdateEnd(oid, 71));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Count(oid, UPDATED_VXLRDL_NRSPT), 0u) << "merged before the transaction ended";
  Send(EndTrans(71, 500, committed_vxlodl_trans_status));
  ASSERT_TRUE(host_.WaitFor(oid, UPDATED_VXLRDL_NRSPT));
  want[10] = 30;
  want[11] = 126;
  EXPECT_EQ(ReadChunks(base), want);

  // The commit arrives first; the merge waits for the update end.
  Send(UpdateBgn(oid, 72, host_.name()));
  Send(VerPacket(oid, 72, 12, 7));
  Send(EndTrans(72, 501, committed_vxlodl_trans_status));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Count(oid, UPDATED_VXLRDL_NRSPT), 1u);
  Send(UpdateEnd(oid, 72));
  ASSERT_TRUE(WaitCount(oid, UPDATED_VXLRDL_NRSPT, 2));
  want[12] = 7;
  EXPECT_EQ(ReadChunks(base), want);
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), base);

  // An aborted transaction leaves the base as it was (its chunks are freed:
  // LeakSanitizer checks).
  Send(UpdateBgn(oid, 73, host_.name()));
  Send(VerPacket(oid, 73, 13, 9));
  Send(UpdateEnd(oid, 73));
  Send(EndTrans(73, 502, aborted_vxlodl_trans_status));
  ASSERT_TRUE(WaitCount(oid, UPDATED_VXLRDL_NRSPT, 3));
  EXPECT_EQ(ReadChunks(base), want);
  EXPECT_EQ(Count(oid, LDABT_VXLODL_NRSPT), 0u);

  Send(host_.Unld(oid));
  EXPECT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
}

TEST_F(DataLayerActorPathsTest, AppendsThatCannotMergeAreAbortedAndTheNodeGoesOn) {
  // A first command tells the node where refusals go.
  Send(host_.Unld(530));
  ASSERT_TRUE(host_.WaitFor(530, UNLDD_VXLODL_NRSPT));

  // An append to an oid that is not loaded.
  Send(UpdateBgn(531, 81, host_.name()));
  Send(VerPacket(531, 81, 1, 5));
  Send(UpdateEnd(531, 81));
  Send(EndTrans(81, 600, committed_vxlodl_trans_status));
  EXPECT_TRUE(host_.WaitFor(531, LDABT_VXLODL_NRSPT));
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), 531), nullptr);

  // A bad data packet spoils its append, not the base.
  vxlmdl_rel *base = LoadBase(532, 1);
  ASSERT_NE(base, nullptr);
  Send(UpdateBgn(532, 82, host_.name()));
  std::vector<ub1> bad = VerPacket(532, 82, 5, 5);
  bad.resize(bad.size() - 64);  // its last buffer runs past the packet
  Send(bad);
  Send(VerPacket(532, 82, 6, 5));
  Send(UpdateEnd(532, 82));
  Send(EndTrans(82, 601, committed_vxlodl_trans_status));
  EXPECT_TRUE(host_.WaitFor(532, LDABT_VXLODL_NRSPT));
  EXPECT_EQ(ReadChunks(base), (std::map<ub4, ub4>{{0, 40}}));

  // A versioned packet of a running append whose header is refused takes
  // that append down with it: no part of the transaction is merged.
  Send(UpdateBgn(532, 83, host_.name()));
  Send(VerPacket(532, 83, 8, 5));
  std::vector<ub1> bad_hdr = VerPacket(532, 83, 9, 5);
  ub4 chty = 7;  // no such change type
  memcpy(bad_hdr.data() + offsetof(vxlodl_nvhdr, chty_vxlodl_nvhdr), &chty, 4);
  Send(bad_hdr);
  Send(UpdateEnd(532, 83));
  Send(EndTrans(83, 602, committed_vxlodl_trans_status));
  EXPECT_TRUE(WaitCount(532, LDABT_VXLODL_NRSPT, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Count(532, UPDATED_VXLRDL_NRSPT), 0u) << "a transaction with a refused packet merged";
  EXPECT_EQ(ReadChunks(base), (std::map<ub4, ub4>{{0, 40}}));

  // Versioned data of an append never begun, and the end of a transaction
  // that appended nothing: logged, not answered, as no append is running.
  size_t aborts = Count(532, LDABT_VXLODL_NRSPT);
  Send(VerPacket(532, 99, 7, 5));
  Send(EndTrans(98, 602, committed_vxlodl_trans_status));
  Send(host_.Unld(532));
  EXPECT_TRUE(host_.WaitFor(532, UNLDD_VXLODL_NRSPT));
  EXPECT_EQ(Count(532, LDABT_VXLODL_NRSPT), aborts);
}

TEST_F(DataLayerActorPathsTest, ASecondLoadOfAnOidIsRefusedWhileTheFirstStaysReadable) {
  const ub4 oid = 540;
  // Begun twice while the first load runs: the second is refused, the first
  // completes with all its data.
  Send(host_.Ldbgn(oid, initial_nomap_vxlodl_load_type));
  Send(RelPacket(oid, 0, 40));
  Send(host_.Ldbgn(oid, reload_vxlodl_load_type));
  ASSERT_TRUE(host_.WaitFor(oid, LDABT_VXLODL_NRSPT));
  Send(RelPacket(oid, 1, 41));
  Send(Ldend(oid));
  ASSERT_TRUE(host_.WaitFor(oid, LDD_VXLODL_NRSPT));
  vxlmdl_rel *first = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  ASSERT_NE(first, nullptr);
  const std::map<ub4, ub4> want = {{0, 40}, {1, 41}};
  EXPECT_EQ(ReadChunks(first), want);

  // A whole second load after the first was published: refused at its
  // begin with one abort, its data refused as data of no load, its end
  // ignored.
  size_t aborts = Count(oid, LDABT_VXLODL_NRSPT);
  for (vxlodl_load_type lt : {initial_nomap_vxlodl_load_type, reload_vxlodl_load_type}) {
    Send(host_.Ldbgn(oid, lt));
    Send(RelPacket(oid, 7, 20));
    Send(Ldend(oid));
  }
  Send(host_.Unld(oid + 1));
  ASSERT_TRUE(host_.WaitFor(oid + 1, UNLDD_VXLODL_NRSPT));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Count(oid, LDABT_VXLODL_NRSPT), aborts + 2);
  EXPECT_EQ(Count(oid, LDD_VXLODL_NRSPT), 1u);
  EXPECT_EQ(Count(oid, RELDD_VXLODL_NRSPT), 0u);
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), first);
  EXPECT_EQ(ReadChunks(first), want);
  Send(host_.Unld(oid));
  EXPECT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
}

TEST_F(DataLayerActorPathsTest, TrafficBehindALoadEndIsRefusedAndTheLoadIsWhatCameBefore) {
  const ub4 oid = 545;
  Send(host_.Ldbgn(oid, initial_nomap_vxlodl_load_type));
  Send(RelPacket(oid, 0, 40));
  Send(Ldend(oid));
  Send(Ldend(oid));
  Send(RelPacket(oid, 1, 41));
  ASSERT_TRUE(host_.WaitFor(oid, LDD_VXLODL_NRSPT));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Count(oid, LDD_VXLODL_NRSPT), 1u);
  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  ASSERT_NE(rel, nullptr);
  // The load is what came before its end, and is answered once; the late
  // chunk is refused with a log line, as no load is running for it.
  EXPECT_EQ(ReadChunks(rel), (std::map<ub4, ub4>{{0, 40}}));
  EXPECT_EQ(Count(oid, LDABT_VXLODL_NRSPT), 0u);

  // Likewise for an append: a repeated update end and late changes.
  Send(UpdateBgn(oid, 91, host_.name()));
  Send(VerPacket(oid, 91, 5, 6));
  Send(UpdateEnd(oid, 91));
  Send(UpdateEnd(oid, 91));
  Send(VerPacket(oid, 91, 6, 6));
  Send(EndTrans(91, 700, committed_vxlodl_trans_status));
  ASSERT_TRUE(host_.WaitFor(oid, UPDATED_VXLRDL_NRSPT));
  Send(host_.Unld(oid + 1));
  ASSERT_TRUE(host_.WaitFor(oid + 1, UNLDD_VXLODL_NRSPT));
  EXPECT_EQ(Count(oid, UPDATED_VXLRDL_NRSPT), 1u);
  EXPECT_EQ(Count(oid, LDABT_VXLODL_NRSPT), 0u);
  EXPECT_EQ(ReadChunks(rel), (std::map<ub4, ub4>{{0, 40}, {5, 6}}));
  Send(host_.Unld(oid));
  EXPECT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
}

// A job actor its end cannot reach never reports: the load or append is answered LDABT once the
// others have (never left waiting, never published short), its key is free, and the next load
// and append of the table are whole.
TEST_F(DataLayerActorPathsTest, AJobWhoseEndCannotReachAnActorIsAbortedAndTheNextIsWhole) {
  const ub4 oid = 546;
  Send(host_.Ldbgn(oid, initial_nomap_vxlodl_load_type));
  for (ub4 c = 0; c < 3; c++) Send(RelPacket(oid, c, 40 + c));
  EndJobActor(0, oid, 0);
  Send(Ldend(oid));
  ASSERT_TRUE(host_.WaitFor(oid, LDABT_VXLODL_NRSPT));
  EXPECT_EQ(Count(oid, LDD_VXLODL_NRSPT), 0u);
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), nullptr);

  vxlmdl_rel *base = LoadBase(oid, 2);
  ASSERT_NE(base, nullptr);
  const std::map<ub4, ub4> want = {{0, 40}, {1, 41}};
  EXPECT_EQ(ReadChunks(base), want);

  // An append the same way: its transaction's commit stores none of it.
  Send(UpdateBgn(oid, 93, host_.name()));
  Send(VerPacket(oid, 93, 7, 5));
  EndJobActor(93, oid, 1);
  Send(UpdateEnd(oid, 93));
  Send(EndTrans(93, 710, committed_vxlodl_trans_status));
  ASSERT_TRUE(WaitCount(oid, LDABT_VXLODL_NRSPT, 2));
  EXPECT_EQ(Count(oid, UPDATED_VXLRDL_NRSPT), 0u);
  EXPECT_EQ(ReadChunks(base), want);

  Send(UpdateBgn(oid, 94, host_.name()));
  Send(VerPacket(oid, 94, 8, 6));
  Send(UpdateEnd(oid, 94));
  Send(EndTrans(94, 711, committed_vxlodl_trans_status));
  ASSERT_TRUE(host_.WaitFor(oid, UPDATED_VXLRDL_NRSPT));
  EXPECT_EQ(ReadChunks(base), (std::map<ub4, ub4>{{0, 40}, {1, 41}, {8, 6}}));
  Send(host_.Unld(oid));
  EXPECT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
}

// The preload's word that a replayed load (one of no host connection) lost a packet or its end.
void FailReplayed(ub4 oid) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, LDFAIL_VXLMDL_MSGT, nullptr, nullptr, nullptr);
  m.tag_vxlmrtsa_msg = oid;
  ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, vxlmdl_ctx_get_dla(), &m), OK_VXLOCOT_RET);
}

TEST_F(DataLayerActorPathsTest, AReplayedLoadThatLostAPacketEndsFailedAndNothingElseDoes) {
  const ub4 oid = 547;
  // Failed before its end: answered with an abort, the table never published with the packets
  // that came, its key free for the next load, which publishes whole.
  Send(host_.Ldbgn(oid, initial_nomap_vxlodl_load_type));
  Send(RelPacket(oid, 0, 40));
  Send(RelPacket(oid, 1, 41));
  FailReplayed(oid);
  ASSERT_TRUE(host_.WaitFor(oid, LDABT_VXLODL_NRSPT));
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), nullptr);
  vxlmdl_rel *rel = LoadBase(oid, 2);
  ASSERT_NE(rel, nullptr);
  const std::map<ub4, ub4> want = {{0, 40}, {1, 41}};
  EXPECT_EQ(ReadChunks(rel), want);

  // Of a published table, or of an oid no load runs for, it is only logged: the table stays.
  vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_WARNING);
  FailReplayed(oid);
  FailReplayed(oid + 1);
  Send(host_.Unld(oid + 1));
  ASSERT_TRUE(host_.WaitFor(oid + 1, UNLDD_VXLODL_NRSPT));
  EXPECT_NE(log.Text().find("Replayed load of rel 547 cannot be failed"), std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find("Replayed load of rel 548 cannot be failed"), std::string::npos)
      << log.Text();
  EXPECT_EQ(Count(oid, LDABT_VXLODL_NRSPT), 1u);
  EXPECT_EQ(vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid), rel);
  EXPECT_EQ(ReadChunks(rel), want);
  Send(host_.Unld(oid));
  EXPECT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
}

TEST_F(DataLayerActorPathsTest, GcIsRelayedOrRefusedAndItsCompletionAnswered) {
  const ub4 oid = 550;
  // No change-propagation job yet: nothing can have expired, and the GC command is answered
  // at once that nothing was collected.
  if (!HasInsertJob()) {
    Send(Gc(oid, host_.name()));
    EXPECT_TRUE(host_.WaitFor(oid, GCD_VXLODL_NRSPT));
    EXPECT_EQ(Count(oid, LDABT_VXLODL_NRSPT), 0u);
  }
  // With one (started by an insert begin on a loaded relation), the command
  // travels on to the relation's change-receive actor and is freed there.
  vxlmdl_rel *base = LoadBase(oid, 1);
  ASSERT_NE(base, nullptr);
  Send(UpdateBgn(oid, 0, host_.name(), false));
  ASSERT_TRUE(vxltest::Runtime::WaitFor(HasInsertJob));
  size_t aborts = Count(oid, LDABT_VXLODL_NRSPT);
  Send(Gc(oid, host_.name()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Count(oid, LDABT_VXLODL_NRSPT), aborts);

  // A change-receive actor's report becomes the GC response.
  const size_t answered = Count(oid, GCD_VXLODL_NRSPT);
  auto *done = static_cast<vxlmdl_gc_done_msg *>(vxlmrtm_calloc(1, sizeof(vxlmdl_gc_done_msg)));
  done->rel_id_vxlmdl_gc_done_msg = oid;
  done->gc_stats_vxlmdl_gc_done_msg =
      static_cast<vxlodl_gc_stats *>(vxlmrtm_calloc(1, sizeof(vxlodl_gc_stats)));
  done->fg_id_vxlmdl_gc_done_msg = Fg(host_.name());
  done->inst_id_vxlmdl_gc_done_msg = 1;
  done->nw_name_vxlmdl_gc_done_msg = host_.name();
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, GC_DONE_VXLMDL_MSGT, done, nullptr, nullptr);
  ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, vxlmdl_ctx_get_dla(), &m), OK_VXLOCOT_RET);
  EXPECT_TRUE(host_.WaitFor(oid, GCD_VXLODL_NRSPT, answered + 1));

  Send(host_.Unld(oid));
  EXPECT_TRUE(host_.WaitFor(oid, UNLDD_VXLODL_NRSPT));
}

}  // namespace

}  // namespace colstore_data_layer_actor_test

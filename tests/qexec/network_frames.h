// Data frames caught by a loopback listener playing the host or a peer: their headers checked
// byte for byte and their network chunks decoded row by row with the column store's reader.
// Shared by the tests of the network writers of both accessor versions, which send one layout.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "colstore/chunks/chunk_builders.h"
#include "colstore/chunks/load_protocol.h"
#include "colstore/chunks/network_chunk.h"
#include "qexec/query/query_data_header.h"
#include "qexec/write_rows.h"
#include "runtime/message_header.h"
#include "support/accessor_fixture.h"

namespace nwframes {

using Bytes = std::vector<ub1>;
using wrtest::Row;

// ---- Reading captured frames ----

template <typename T>
inline T At(const Bytes &b, size_t off) {
  T v;
  memcpy(&v, b.data() + off, sizeof(T));
  return v;
}

// Offsets inside a frame: the network header, the query-data header, the load header, the chunk.
constexpr size_t kQd = VXLOMSG_HDR_SIZE;
constexpr size_t kLoad = kQd + VXLOQXQ_QDNHDR_SIZE;
constexpr size_t kChunk = kLoad + sizeof(vxlodl_nhdr);

inline ub4 FrameRows(const Bytes &f) {
  return f.size() >= kChunk + 8 ? At<ub4>(f, kChunk + 4) : 0;
}

// The rows of a chunk read by the column store's network-chunk reader, taken apart here from
// the chunk layout: fixed values at their width with the NULL bits backwards from each buffer's
// end; string lengths from the length arrays (all ones: NULL), the values packed into value
// buffers, a value that does not fit the rest of a buffer starting the next one.
inline std::vector<Row> DecodeChunk(const vxlodl_cnk *cnk) {
  std::vector<Row> rows(cnk->nrow_vxlodl_cnk);
  for (ub4 c = 0; c < cnk->nvec_vxlodl_cnk; c++) {
    const vxlodl_vec *v = cnk->vecs_vxlodl_cnk[c];
    const vxlotp_eh *top = v->estack_vxlodl_vec->encs_vxlotp_ehs[0];
    const ub4 vb = v->vb_size_vxlodl_vec;
    auto buf = [&](ub4 k) {
      return static_cast<const ub1 *>(vxlodl_vec_get_buf(v, k)->data_vxlodl_vb);
    };
    if (top->type_vxlotp_eh != VXLOTP_ETYPE_VAR) {
      const ub4 w = v->estack_vxlodl_vec->width_vxlotp_ehs / 8;
      const bool nulls = top->has_nulls_vxlotp_eh;
      const ub4 per = nulls ? 8 * vb / (8 * w + 1) : vb / w;
      for (ub4 i = 0; i < cnk->nrow_vxlodl_cnk; i++) {
        const ub1 *b = buf(i / per);
        const ub4 k = i % per;
        if (nulls && ((b[vb - 1 - k / 8] >> (k % 8)) & 1)) {
          rows[i].push_back(std::nullopt);
        } else {
          rows[i].push_back(
              std::string(reinterpret_cast<const char *>(b) + static_cast<size_t>(k) * w, w));
        }
      }
      continue;
    }
    const auto *veh = reinterpret_cast<const vxlotp_eh_var *>(top);
    const ub4 lw = veh->lawidth_vxlotp_eh_var;
    const ub4 per = veh->vbsize_vxlotp_eh_var / lw;
    const ub8 null_len = lw == 8 ? ~0ull : (1ull << (8 * lw)) - 1;
    ub4 b = 0;
    ub8 off = 0;
    for (ub4 i = 0; i < cnk->nrow_vxlodl_cnk; i++) {
      ub8 len = 0;
      memcpy(&len,
             static_cast<const ub1 *>(veh->vbs_vxlotp_eh_var[i / per]) +
                 static_cast<size_t>(i % per) * lw,
             lw);
      if (len == null_len) {
        rows[i].push_back(std::nullopt);
        continue;
      }
      if (off + len > vb) {
        b++;
        off = 0;
      }
      rows[i].push_back(std::string(reinterpret_cast<const char *>(buf(b)) + off, len));
      off += len;
    }
  }
  return rows;
}

struct Expect {
  ub4 nwtype;
  ub4 relid;
  vxlocot_pid_t pid;
  ub2 sdop;
  ub8 rdbms_pid;
  vxloqxq_rqid_t rqid;
};

// Checks a data frame's headers and returns its rows.
inline std::vector<Row> ReadFrame(const Bytes &f, const Expect &e) {
  std::vector<Row> none;
  EXPECT_GE(f.size(), kChunk);
  if (f.size() < kChunk) return none;
  EXPECT_EQ(At<ub4>(f, 0), static_cast<ub4>(VXLOMSG_QUEUE_TYPES_DATA));
  EXPECT_EQ(At<ub4>(f, 4), e.nwtype);
  EXPECT_EQ(At<ub8>(f, 8), 16u);
  vxloqxq_qdnhdr qd;
  memcpy(&qd, f.data() + kQd, sizeof(qd));
  EXPECT_EQ(qd.rqid_vxloqxq_qdnhdr.qid_vxloqxq_rqid_t, e.rqid.qid_vxloqxq_rqid_t);
  EXPECT_EQ(qd.rqid_vxloqxq_qdnhdr.fr_vxloqxq_rqid_t, e.rqid.fr_vxloqxq_rqid_t);
  EXPECT_EQ(qd.rqid_vxloqxq_qdnhdr.excnt_vxloqxq_rqid_t, e.rqid.excnt_vxloqxq_rqid_t);
  EXPECT_EQ(qd.pid_vxloqxq_qdnhdr, e.rdbms_pid);
  EXPECT_EQ(qd.oid_vxloqxq_qdnhdr, e.relid);
  EXPECT_EQ(qd.dop_vxloqxq_qdnhdr, e.sdop);
  EXPECT_EQ(qd.pad0_vxloqxq_qdnhdr, 0u);
  EXPECT_EQ(qd.type_vxloqxq_qdnhdr, static_cast<ub4>(VXLOQXQ_QDMSG_DATA_PKT));
  EXPECT_EQ(qd.pad1_vxloqxq_qdnhdr, 0u);
  EXPECT_EQ(qd.off_buf_vxloqxq_qdnhdr, 48u);
  EXPECT_EQ(At<ub4>(f, kLoad + 0), VXLODL_NMAGIC);
  EXPECT_EQ(At<ub4>(f, kLoad + 4), VXLODL_NVER);
  EXPECT_EQ(At<ub4>(f, kLoad + 8), static_cast<ub4>(REL_VXLODL_NMSGT));
  EXPECT_EQ(At<ub4>(f, kLoad + 12), e.relid);
  EXPECT_EQ(At<ub8>(f, kLoad + 16), e.pid);
  // The packet size counts from the load header to the end of the frame.
  EXPECT_EQ(At<ub4>(f, kLoad + 24), f.size() - kLoad);
  EXPECT_EQ(f[kLoad + 28], 0);
  vxlodl_cnk_ainf_t *ainf = nullptr;
  EXPECT_EQ(vxlodl_cnk_ainf_nw_create(&ainf, nullptr, nullptr, nullptr, &VXLMRTM_DLCOMMON_CTX),
            OK_VXLOCOT_RET);
  Bytes pkt(f.begin() + kLoad, f.end());  // the reader wants the packet 8-aligned
  vxlocot_ret_t ret = FUNKNOWN_VXLOCOT_RET;
  vxlodl_cnk *cnk =
      vxlodl_nhdr_get_cnk(pkt.data(), pkt.size(), ainf, 8, &VXLMRTM_DLCOMMON_CTX, &ret);
  EXPECT_EQ(ret, OK_VXLOCOT_RET);
  std::vector<Row> rows;
  if (cnk != nullptr) {
    rows = DecodeChunk(cnk);
    for (ub2 v = 0; v < cnk->nvec_vxlodl_cnk; v++)
      vxlodl_vec_destroy_nw(cnk->vecs_vxlodl_cnk[v], &VXLMRTM_DLCOMMON_CTX);
    vxlodlma_free(cnk, &VXLMRTM_DLCOMMON_CTX);
  }
  vxlodlma_free(ainf->metalloc_vxlodl_cnk_ainf, &VXLMRTM_DLCOMMON_CTX);
  vxlodlma_free(ainf, &VXLMRTM_DLCOMMON_CTX);
  return rows;
}

// Waits until the frames at `end` carry `rows` rows in all.
inline std::vector<Bytes> WaitRows(dltest::HostEnd &end, ub8 rows) {
  std::vector<Bytes> frames;
  vxltest::Runtime::WaitFor([&] {
    frames = end.Frames();
    ub8 n = 0;
    for (const Bytes &f : frames) n += FrameRows(f);
    return n >= rows;
  });
  return frames;
}

}  // namespace nwframes

// Chunks, stacks, a shared running node, load packets laid out from the wire
// format and a host end that collects responses, for the data-layer tests.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/memory.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/actor/data_layer_module.h"
#include "colstore/chunks/chunk.h"
#include "colstore/chunks/chunk_builders.h"
#include "colstore/chunks/load_protocol.h"
#include "control/destinations.h"
#include "control/ha_module.h"
#include "support/control_fixture.h"
#include "types/encoding.h"

namespace dltest {

// One running node per test suite: booting it starts the data layer.
class NodeTest : public ::testing::Test {
 protected:
  static constexpr ub4 kCores = 4;
  // The runtime's boot modules, the data layer's and HA (which asks the control thread for the
  // hardware figures the data layer needs), with the control thread.
  static void SetUpTestSuite() {
    static std::vector<vxlgrtb_module_t> table;
    table.assign(vxlmrtb_runtime_modules_def,
                 vxlmrtb_runtime_modules_def + vxlmrtb_n_runtime_modules);
    table.push_back(vxlmdl_module);
    table.push_back(vxlmha_module);
    node_ = new vxltest::Control(kCores, table.data(), static_cast<ub4>(table.size()));
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  static void On(ub4 core, const std::function<void()> &fn) { node_->RunOnCore(core, fn); }
  // Runs read(core) on cores 0 .. cores-1 at once, each on its core; what they return, core after
  // core.
  static std::vector<ub8> ReadOnCores(ub4 cores, const std::function<std::vector<ub8>(ub4)> &read) {
    std::vector<std::vector<ub8>> got(cores);
    std::vector<std::thread> threads;
    for (ub4 core = 0; core < cores; core++)
      threads.emplace_back([&, core] { On(core, [&] { got[core] = read(core); }); });
    for (auto &t : threads) t.join();
    std::vector<ub8> all;
    for (const auto &g : got) all.insert(all.end(), g.begin(), g.end());
    return all;
  }
  static vxltest::Runtime *node_;
};

// A one-header stack of the given kind, width bits and NULL flag from ma.
inline vxlotp_ehs *MakeStack(vxlotp_etype type, ub4 width, bool nulls, vxlodlma_t *ma) {
  vxlotp_ehs *ehs = nullptr;
  if (vxlotp_ehs_create(&ehs, 1, ma) != OK_VXLOCOT_RET) return nullptr;
  vxlotp_eh *eh = vxlotp_eh_alloc(type, ma);
  eh->type_vxlotp_eh = type;
  eh->has_nulls_vxlotp_eh = nulls ? TRUE : FALSE;
  ehs->encs_vxlotp_ehs[0] = eh;
  ehs->width_vxlotp_ehs = width;
  return ehs;
}

// A built chunk of nvec 8-byte columns holding nrow rows; vector v gets one
// value buffer unless it is no_buf_vec.
inline vxlodl_cnk *MakeChunk(vxlocot_cid_t cid, ub4 nrow, vxlocot_vid_t nvec = 1,
                             int no_buf_vec = -1) {
  vxlodlma_t ma;
  vxlodl_cnk *cnk = nullptr;
  if (vxlmdl_cnk_create(&cnk, cid, nvec, &ma) != OK_VXLOCOT_RET) return nullptr;
  for (vxlocot_vid_t v = 0; v < nvec; v++) {
    vxlodl_vec *vec = vxlodl_vec_alloc(1, 1, 1024, &ma);
    vxlodl_vec_set_ehs(vec, MakeStack(VXLOTP_ETYPE_DSB, 64, v == 1, &ma));
    if (static_cast<int>(v) != no_buf_vec) vxlodl_vec_get_new_buf(vec, &ma);
    vec->nprows_vxlodl_vec = vec->nlrows_vxlodl_vec = nrow;
    vxlodl_cnk_set_vec(cnk, vec, v);
  }
  vxlodl_cnk_set_nrow(cnk, nrow);
  return cnk;
}

}  // namespace dltest

// ---- Load traffic written from the wire format ----
//
// The builders below lay packets out byte by byte from the wire layout given
// at each one (as tests/load/host_client.py does), never through the node's own
// writers, so that a layout mistake on either side shows up as a mismatch.

namespace dltest {
namespace wire {

using Bytes = std::vector<ub1>;

inline ub8 Align8(ub8 n) {
  return (n + 7) & ~static_cast<ub8>(7);
}
template <typename T>
inline void Put(Bytes *b, size_t off, T v) {
  memcpy(b->data() + off, &v, sizeof(T));
}

// Encoding headers: ub4 kind, ub1 has_nulls, 3 pad, then the kind's fields.
inline Bytes EhInteger(ub4 width) {  // 8 ub4 width, 12 ub1 sign (1 signed)
  Bytes b(16, 0);
  Put<ub4>(&b, 0, VXLOTP_ETYPE_INTEGER);
  Put<ub4>(&b, 8, width);
  b[12] = 1;
  return b;
}
inline Bytes EhDsb(ub4 width, sb1 exp, bool nulls) {  // 8 ub4 width (bytes), 12 sb1 exponent
  Bytes b(16, 0);
  Put<ub4>(&b, 0, VXLOTP_ETYPE_DSB);
  b[4] = nulls;
  Put<ub4>(&b, 8, width);
  b[12] = static_cast<ub1>(exp);
  return b;
}
// 8 ub1 is_global, 16 ub8 dictionary id, 24 ub4 code layout.
inline Bytes EhDict(ub8 did, ub4 dictwt, bool global, bool nulls) {
  Bytes b(32, 0);
  Put<ub4>(&b, 0, VXLOTP_ETYPE_DICT);
  b[4] = nulls;
  b[8] = global;
  Put<ub8>(&b, 16, did);
  Put<ub4>(&b, 24, dictwt);
  return b;
}
// Padded strings: 8 ub4 longest value (bytes), 12 ub4 bytes of the length in front, 16 ub4
// collation id.
inline Bytes EhPvar(ub4 max_width, ub4 length_width, bool nulls, ub4 charset_id = 45) {
  Bytes b(20, 0);
  Put<ub4>(&b, 0, VXLOTP_ETYPE_PVAR);
  b[4] = nulls;
  Put<ub4>(&b, 8, max_width);
  Put<ub4>(&b, 12, length_width);
  Put<ub4>(&b, 16, charset_id);
  return b;
}
constexpr ub4 kVarHeader = 232;  // VAR header bytes on the wire
constexpr ub2 kNullLength = 0xFFFF;

// One column of one chunk: its header (empty for VAR, laid out with the
// chunk), value buffers and, for VAR, length arrays; every buffer vb_size bytes.
struct Vec {
  Bytes header;
  std::vector<Bytes> bufs, las;
  ub4 nprows = 0;
  bool var = false, var_nulls = false;
  ub4 var_max = 0;
  ub4 lawidth = 2;       // bytes of one length entry (VAR)
  ub4 var_charset = 45;  // collation id (VAR)
};

// A fixed-width column of width bytes; values[r] empty is NULL. With NULLs a
// buffer holds floor(8 vb / (8 width + 1)) rows and the NULL bit of its row i
// is bit i & 7 of byte vb - 1 - i / 8.
inline Vec Fixed(Bytes header, ub4 width, bool nullable,
                 const std::vector<std::optional<ub8>> &values, ub4 vb_size, ub8 null_value = 0) {
  Vec v;
  v.header = std::move(header);
  v.nprows = static_cast<ub4>(values.size());
  ub4 per = nullable ? static_cast<ub4>(8ull * vb_size / (8 * width + 1)) : vb_size / width;
  for (size_t r = 0; r < values.size(); r++) {
    ub4 i = static_cast<ub4>(r % per);
    if (i == 0) v.bufs.emplace_back(vb_size, 0);
    Bytes &b = v.bufs.back();
    ub8 x = values[r].has_value() ? *values[r] : null_value;
    memcpy(b.data() + static_cast<size_t>(i) * width, &x, width);
    if (!values[r].has_value()) b[vb_size - 1 - i / 8] |= static_cast<ub1>(1u << (i % 8));
  }
  return v;
}

// Padded strings in slots of length_width + max_width bytes, laid out as fixed-width values:
// the length first, the bytes after it, the slot's rest zero; a NULL (values[r] empty) has the
// all-ones length and, with nullable, its NULL bit.
inline Vec Padded(const std::vector<std::optional<std::string>> &values, ub4 max_width,
                  ub4 length_width, bool nullable, ub4 vb_size) {
  Vec v;
  v.header = EhPvar(max_width, length_width, nullable);
  v.nprows = static_cast<ub4>(values.size());
  const ub4 slot = length_width + max_width;
  ub4 per = nullable ? static_cast<ub4>(8ull * vb_size / (8 * slot + 1)) : vb_size / slot;
  for (size_t r = 0; r < values.size(); r++) {
    ub4 i = static_cast<ub4>(r % per);
    if (i == 0) v.bufs.emplace_back(vb_size, 0);
    ub1 *at = v.bufs.back().data() + static_cast<size_t>(i) * slot;
    const ub8 len = values[r].has_value() ? values[r]->size() : ~ub8{0};
    memcpy(at, &len, length_width);
    if (values[r].has_value()) {
      if (!values[r]->empty()) memcpy(at + length_width, values[r]->data(), values[r]->size());
    } else if (nullable) {
      v.bufs.back()[vb_size - 1 - i / 8] |= static_cast<ub1>(1u << (i % 8));
    }
  }
  return v;
}

// Strings packed back to back; a value that does not fit the rest of a buffer
// starts the next one, so buffers may end in unused bytes (filled with fill).
// Lengths of lawidth bytes (1 or 2), NULL = all ones taking no bytes; the header names collation
// charset_id.
inline Vec Var(const std::vector<std::optional<std::string>> &values, ub4 vb_size, ub1 fill = 0,
               ub4 lawidth = 2, ub4 charset_id = 45) {
  Vec v;
  v.var = true;
  v.lawidth = lawidth;
  v.var_charset = charset_id;
  v.nprows = static_cast<ub4>(values.size());
  // Entries of 1, 2, 4 or 8 bytes, the all-ones of the width a NULL.
  const ub8 null_length = lawidth == 1   ? 0xFF
                          : lawidth == 2 ? kNullLength
                          : lawidth == 4 ? 0xFFFFFFFFull
                                         : ~0ull;
  std::vector<ub8> lens;
  ub4 off = vb_size;
  for (const auto &s : values) {
    if (!s.has_value()) {
      lens.push_back(null_length);
      v.var_nulls = true;
      continue;
    }
    if (!s->empty() && off + s->size() > vb_size) {
      v.bufs.emplace_back(vb_size, fill);
      off = 0;
    }
    if (!s->empty()) memcpy(v.bufs.back().data() + off, s->data(), s->size());
    off += static_cast<ub4>(s->size());
    lens.push_back(s->size());
    v.var_max = std::max<ub4>(v.var_max, static_cast<ub4>(s->size()));
  }
  ub4 per = vb_size / lawidth;
  for (size_t r = 0; r < lens.size(); r++) {
    if (r % per == 0) v.las.emplace_back(vb_size, 0);
    memcpy(v.las.back().data() + lawidth * (r % per), &lens[r], lawidth);
  }
  return v;
}

// A network chunk: head (ub4 cid, nrow, ub2 nvec, pad, ub4 nvbuf, vbtype,
// max_nvbuf, meta_size, ub4[nvec] vector offsets) padded to 8; per vector
// its head (ub4 nprows, nlrows, vb_size, ub2 nenc, nbuf, alloc_nbuf, pad,
// ub4 buffer-offset array offset, ub4 header offset) padded to 8, the header
// padded to 8, the buffer offsets padded to 8; then per vector its length
// arrays and value buffers. Vector offsets count from the vector, a VAR
// header's length-array offsets from the header.
inline Bytes NetworkChunk(ub4 cid, const std::vector<Vec> &vecs, ub4 vb_size) {
  ub4 nvec = static_cast<ub4>(vecs.size());
  ub4 nrow = nvec == 0 ? 0 : vecs[0].nprows;
  for (const Vec &v : vecs) nrow = std::min(nrow, v.nprows);
  ub8 pos = Align8(28 + 4 * nvec);
  const ub8 hdr_at = Align8(24 + 4);
  std::vector<ub8> vec_at, boff_at;
  for (const Vec &v : vecs) {
    ub8 hlen = v.var ? kVarHeader : v.header.size();
    vec_at.push_back(pos);
    boff_at.push_back(hdr_at + Align8(hlen));
    pos += hdr_at + Align8(hlen) + Align8(4 * v.bufs.size());
  }
  ub8 meta = pos;
  std::vector<std::vector<ub8>> la_at(nvec), buf_at(nvec);
  ub4 nvbuf = 0;
  for (ub4 x = 0; x < nvec; x++) {
    for (size_t i = 0; i < vecs[x].las.size(); i++, pos += vb_size) la_at[x].push_back(pos);
    for (size_t i = 0; i < vecs[x].bufs.size(); i++, pos += vb_size) buf_at[x].push_back(pos);
    nvbuf += static_cast<ub4>(vecs[x].las.size() + vecs[x].bufs.size());
  }
  Bytes out(pos, 0);
  Put<ub4>(&out, 0, cid);
  Put<ub4>(&out, 4, nrow);
  Put<ub2>(&out, 8, static_cast<ub2>(nvec));
  Put<ub4>(&out, 12, nvbuf);
  Put<ub4>(&out, 16, 2);  // column-wise
  Put<ub4>(&out, 20, nvbuf);
  Put<ub4>(&out, 24, static_cast<ub4>(meta));
  for (ub4 x = 0; x < nvec; x++) {
    const Vec &v = vecs[x];
    ub8 at = vec_at[x];
    Put<ub4>(&out, 28 + 4 * x, static_cast<ub4>(at));
    ub2 nbuf = static_cast<ub2>(v.bufs.size());
    Put<ub4>(&out, at + 0, v.nprows);
    Put<ub4>(&out, at + 4, v.nprows);
    Put<ub4>(&out, at + 8, vb_size);
    Put<ub2>(&out, at + 12, 1);
    Put<ub2>(&out, at + 14, nbuf);
    Put<ub2>(&out, at + 16, nbuf);
    Put<ub4>(&out, at + 20, static_cast<ub4>(boff_at[x]));
    Put<ub4>(&out, at + 24, static_cast<ub4>(hdr_at));
    ub8 h = at + hdr_at;
    if (v.var) {
      // 8 ub4 raw type, 12 ub1 align, 16 ub4 longest value, 20 ub4 length
      // width, 24 ub4 length-array bytes, 28 ub4 collation, 32 ub4 rows,
      // 36 ub2 length arrays, 40 ub4[16] their offsets, 104 16 pointers.
      Put<ub4>(&out, h + 0, VXLOTP_ETYPE_VAR);
      out[h + 4] = v.var_nulls;
      Put<ub4>(&out, h + 8, 2);
      Put<ub4>(&out, h + 16, v.var_max);
      Put<ub4>(&out, h + 20, v.lawidth);
      Put<ub4>(&out, h + 24, vb_size);
      Put<ub4>(&out, h + 28, v.var_charset);
      Put<ub4>(&out, h + 32, v.nprows);
      Put<ub2>(&out, h + 36, static_cast<ub2>(v.las.size()));
      for (size_t i = 0; i < v.las.size(); i++) {
        Put<ub4>(&out, h + 40 + 4 * i, static_cast<ub4>(la_at[x][i] - h));
      }
    } else {
      memcpy(out.data() + h, v.header.data(), v.header.size());
    }
    for (size_t i = 0; i < v.bufs.size(); i++) {
      Put<ub4>(&out, at + boff_at[x] + 4 * i, static_cast<ub4>(buf_at[x][i] - at));
      memcpy(out.data() + buf_at[x][i], v.bufs[i].data(), vb_size);
    }
    for (size_t i = 0; i < v.las.size(); i++) {
      memcpy(out.data() + la_at[x][i], v.las[i].data(), vb_size);
    }
  }
  return out;
}

// Header: 0 ub4 magic, 4 ub4 version, 8 ub4 type, 12 ub4 oid, 16 ub8
// partition, 24 ub4 packet size (0: not set), 28 ub1 eot.
inline Bytes Header(ub4 type, ub4 oid, ub8 pid) {
  Bytes b(32, 0);
  Put<ub4>(&b, 0, 0xCAFE0401u);
  Put<ub4>(&b, 4, 1);
  Put<ub4>(&b, 8, type);
  Put<ub4>(&b, 12, oid);
  Put<ub8>(&b, 16, pid);
  return b;
}
inline Bytes Rel(ub4 oid, ub8 pid, const Bytes &ncnk) {
  Bytes p = Header(REL_VXLODL_NMSGT, oid, pid);
  p.resize(32 + ncnk.size());
  if (!ncnk.empty()) memcpy(p.data() + 32, ncnk.data(), ncnk.size());
  return p;
}
// 32 ub8 old dictionary id, 40 ub8 new id, 48 ub4 buffers of the whole map,
// 52 ub4 index of this packet's first buffer; the one-vector chunk at 56.
inline Bytes Map(ub4 oid, ub8 did, ub8 new_did, ub4 total_vbs, ub4 vb_index, const Bytes &ncnk) {
  Bytes p = Header(MAP_VXLODL_NMSGT, oid, 0);
  p.resize(56, 0);
  Put<ub8>(&p, 32, did);
  Put<ub8>(&p, 40, new_did);
  Put<ub4>(&p, 48, total_vbs);
  Put<ub4>(&p, 52, vb_index);
  p.resize(56 + ncnk.size());
  if (!ncnk.empty()) memcpy(p.data() + 56, ncnk.data(), ncnk.size());
  return p;
}

}  // namespace wire

// Plays the host database's listening end for tests that drive the
// data-layer actor: the node connects to it and sends length-prefixed frames
// (network header + response) after a greeting.
class HostEnd {
 public:
  HostEnd() {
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
  ~HostEnd() {
    stop_ = true;
    th_.join();
    for (int c : conns_)
      if (c >= 0) close(c);
    close(fd_);
  }
  const fipc_qname_t &name() const { return name_; }
  // One connection per host destination: each end is a group of its own.
  ub8 fg() const { return name_.port_fipc_qname; }
  // The (oid, response type) pairs received so far, in order.
  std::vector<std::pair<ub4, ub4>> Responses() {
    std::lock_guard<std::mutex> g(mu_);
    return rsp_;
  }
  size_t Count(ub4 oid, ub4 type) {
    size_t n = 0;
    for (auto &r : Responses()) n += r.first == oid && r.second == type;
    return n;
  }
  bool WaitFor(ub4 oid, ub4 type, size_t count = 1) {
    return vxltest::Runtime::WaitFor([&] { return Count(oid, type) >= count; });
  }
  // Every data frame received so far, whole (network header first), in order.
  std::vector<wire::Bytes> Frames() {
    std::lock_guard<std::mutex> g(mu_);
    return frames_;
  }
  // The connections the node has reset so far.
  int Resets() const { return resets_.load(); }
  // Forgets the frames and responses received so far (an end kept for several tests).
  void Forget() {
    std::lock_guard<std::mutex> g(mu_);
    frames_.clear();
    rsp_.clear();
  }

  // Packets to the data-layer actor, the way the dispatcher hands them over.
  static void Send(const wire::Bytes &pkt) {
    auto *buf = static_cast<ub1 *>(vxlmrtm_malloc(16 + pkt.size() + 8));
    memset(buf, 0, 16);
    memcpy(buf + 16, pkt.data(), pkt.size());
    vxlmrtsa_msg_t m;
    vxlmrtsa_msg_init(&m, VXLMRT_MSG_TYPES_NW, buf + 16, vxlmrtsa_msg_free_ctx, buf);
    m.len_vxlmrtsa_msg = static_cast<ub4>(pkt.size());
    ASSERT_EQ(vxlmrtsa_msg_send(VXLMRTSA_NULL_ACTOR, vxlmdl_ctx_get_dla(), &m), OK_VXLOCOT_RET);
  }
  wire::Bytes Ldbgn(ub4 oid, vxlodl_load_type lt, vxlodl_pool pool = SNAPSHOT_VXLODL_POOL) const {
    wire::Bytes p(sizeof(vxlodl_cmd_ldbgn));
    ub1 *c = p.data();
    vxlocot_size_t rem = p.size();
    EXPECT_EQ(vxlodl_cmd_ldbgn_create(&c, &rem, oid, pool, 0, fg(), 1, lt, &name_, nullptr),
              OK_VXLOCOT_RET);
    return p;
  }
  static wire::Bytes Ldend(ub4 oid) {
    wire::Bytes p(sizeof(vxlodl_cmd_ldend));
    ub1 *c = p.data();
    vxlocot_size_t rem = p.size();
    EXPECT_EQ(vxlodl_cmd_ldend_create(&c, &rem, oid, 0), OK_VXLOCOT_RET);
    return p;
  }
  wire::Bytes Unld(ub4 oid) const {
    wire::Bytes p(sizeof(vxlodl_cmd_unld));
    ub1 *c = p.data();
    vxlocot_size_t rem = p.size();
    EXPECT_EQ(vxlodl_cmd_unld_create(&c, &rem, oid, 0, fg(), 1, &name_), OK_VXLOCOT_RET);
    return p;
  }

 private:
  void Run() {
    std::vector<wire::Bytes> bufs;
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
        if (n < 0 && errno == ECONNRESET) {
          // The node reset the connection: nothing more comes on it.
          close(conns_[i - 1]);
          conns_[i - 1] = -1;
          resets_.fetch_add(1);
          continue;
        }
        if (n <= 0) continue;
        auto &b = bufs[i - 1];
        b.insert(b.end(), tmp, tmp + n);
        Parse(b);
      }
    }
  }
  // Frames: ub4 length then the bytes; control words have the top bit set
  // (greetings carry 16 bytes more). A response: the 16-byte network header,
  // the 32-byte load header (oid at 12), the response type at 32.
  void Parse(wire::Bytes &b) {
    for (;;) {
      if (b.size() < 4) return;
      ub4 w;
      memcpy(&w, b.data(), 4);
      size_t need;
      if (w & 0x80000000u) {
        need = (w == 0x80000002u || w == 0x80000003u) ? 20 : 8;
        if (b.size() < need) return;
      } else {
        need = 4 + static_cast<size_t>(w);
        if (b.size() < need) return;
        {
          std::lock_guard<std::mutex> g(mu_);
          frames_.emplace_back(b.begin() + 4, b.begin() + static_cast<long>(need));
        }
        if (w >= 16 + 40) {
          ub4 oid, type;
          memcpy(&oid, b.data() + 4 + 16 + 12, 4);
          memcpy(&type, b.data() + 4 + 16 + 32, 4);
          std::lock_guard<std::mutex> g(mu_);
          rsp_.push_back({oid, type});
        }
      }
      b.erase(b.begin(), b.begin() + static_cast<long>(need));
    }
  }
  int fd_;
  fipc_qname_t name_;
  std::atomic<bool> stop_{false};
  std::vector<int> conns_;  // -1 once reset
  std::atomic<int> resets_{0};
  std::thread th_;
  std::mutex mu_;
  std::vector<std::pair<ub4, ub4>> rsp_;
  std::vector<wire::Bytes> frames_;
};

}  // namespace dltest

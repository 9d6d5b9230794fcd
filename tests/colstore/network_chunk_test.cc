// Network chunks: round trips over every encoding kind, the byte layout,
// all-or-nothing writers, and a reader that refuses malformed packets.
#include "colstore/chunks/network_chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "colstore/chunks/load_protocol.h"
#include "support/file_capture.h"
#include "support/log_capture.h"
#include "types/test_allocator.h"

namespace colstore_network_chunk_test {

namespace {

// ---- Building source chunks ----

struct ColSpec {
  const char *name;
  vxlotp_etype kind;
  ub4 width_bits;  // stack width (0 for VAR)
  bool nulls;
  ub4 vb_size;
  std::function<void(vxlotp_eh *)> fill;  // the kind's header fields
};

bool IsNull(const ColSpec &c, ub4 col, ub4 r) {
  return c.nulls && (r + col) % 3 == 0;
}

// Bits of row r of column col, least significant first, w bits. A padded slot (2-byte
// length in front) holds a length its slot can take, or now and then the all-ones NULL length.
std::vector<ub1> ValueBits(ub4 col, ub4 r, ub4 w, vxlotp_etype kind = VXLOTP_ETYPE_FIX) {
  std::vector<ub1> v((w + 7) / 8);
  for (size_t k = 0; k < v.size(); k++) v[k] = static_cast<ub1>(r * 31 + k * 7 + col * 13 + 1);
  if (w % 8 != 0) v.back() &= static_cast<ub1>((1u << (w % 8)) - 1);
  if (kind == VXLOTP_ETYPE_PVAR) {
    const ub2 len = r % 11 == 10 ? 0xFFFF : static_cast<ub2>(r % (v.size() - 1));
    memcpy(v.data(), &len, 2);
  }
  return v;
}

ub4 VarLen(ub4 r) {
  return (r * 7) % 17;
}
bool VarNull(ub4 r) {
  return r % 5 == 4;
}

ub4 RowsPerBuf(ub4 vb, ub4 w, bool nulls) {
  return static_cast<ub4>(8ull * vb / (w + (nulls ? 1 : 0)));
}

bool GetBit(const ub1 *p, ub8 bit) {
  return (p[bit >> 3] >> (bit & 7)) & 1;
}
void SetBit(ub1 *p, ub8 bit, bool on) {
  if (on) {
    p[bit >> 3] |= static_cast<ub1>(1u << (bit & 7));
  } else {
    p[bit >> 3] &= static_cast<ub1>(~(1u << (bit & 7)));
  }
}

// Row r of a fixed-width vector: its w bits and whether its NULL bit is set.
std::pair<std::vector<ub1>, bool> ReadRow(const vxlodl_vec *vec, ub4 r) {
  const vxlotp_eh *top = vec->estack_vxlodl_vec->encs_vxlotp_ehs[0];
  ub4 w = vec->estack_vxlodl_vec->width_vxlotp_ehs;
  bool nulls = top->has_nulls_vxlotp_eh != 0;
  ub4 rpb = RowsPerBuf(vec->vb_size_vxlodl_vec, w, nulls);
  const auto *d = static_cast<const ub1 *>(vxlodl_vec_get_buf(vec, r / rpb)->data_vxlodl_vb);
  ub4 i = r % rpb;
  std::vector<ub1> v((w + 7) / 8, 0);
  for (ub4 k = 0; k < w; k++) {
    if (GetBit(d, static_cast<ub8>(i) * w + k)) v[k / 8] |= static_cast<ub1>(1u << (k % 8));
  }
  bool null = nulls && ((d[vec->vb_size_vxlodl_vec - (i >> 3) - 1] >> (i & 7)) & 1);
  return {v, null};
}

// Value bytes of VAR rows, in order (empty for NULLs).
std::vector<std::pair<bool, std::string>> ReadVarRows(const vxlodl_vec *vec) {
  auto *veh = reinterpret_cast<const vxlotp_eh_var *>(vec->estack_vxlodl_vec->encs_vxlotp_ehs[0]);
  std::vector<std::pair<bool, std::string>> rows;
  ub4 cb = 0, off = 0;
  for (ub4 r = 0; r < vec->nprows_vxlodl_vec; r++) {
    ub8 len = vxlodl_var_get_len(veh, r);
    if (vxlodl_var_len_is_null(len)) {
      rows.push_back({true, ""});
      continue;
    }
    if (off + len > vec->vb_size_vxlodl_vec) {
      cb++;
      off = 0;
    }
    const char *d = static_cast<const char *>(vxlodl_vec_get_buf(vec, cb)->data_vxlodl_vb);
    rows.push_back({false, std::string(d + off, len)});
    off += static_cast<ub4>(len);
  }
  return rows;
}

class ChunkBuilder {
 public:
  explicit ChunkBuilder(TestAllocator &alloc) : alloc_(alloc) {}

  vxlodl_cnk *Build(const std::vector<ColSpec> &cols, ub4 nrows, ub4 cid = 7) {
    vxlodl_cnk_ainf_t *ainf;
    EXPECT_EQ(vxlodl_cnk_ainf_sparse_create(&ainf, ma()), OK_VXLOCOT_RET);
    vxlodl_cnk *cnk;
    EXPECT_EQ(vxlodl_cnk_create(&cnk, cid, static_cast<ub2>(cols.size()), ainf, ma()),
              OK_VXLOCOT_RET);
    vxlodl_cnk_set_nrow(cnk, nrows);
    for (ub4 c = 0; c < cols.size(); c++) {
      vxlodl_cnk_set_vec(cnk, BuildVec(cols[c], c, nrows), static_cast<ub2>(c));
    }
    return cnk;
  }

  void Destroy(vxlodl_cnk *cnk) {
    for (ub2 v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
      const vxlotp_eh *top = cnk->vecs_vxlodl_cnk[v]->estack_vxlodl_vec->encs_vxlotp_ehs[0];
      if (top->type_vxlotp_eh != VXLOTP_ETYPE_VAR) continue;
      auto *veh = reinterpret_cast<const vxlotp_eh_var *>(top);
      for (ub4 j = 0; j < veh->nbuf_vxlotp_eh_var; j++) {
        vxlodlma_free(veh->vbs_vxlotp_eh_var[j], ma());
      }
    }
    vxlodl_cnk_destroy(cnk, ma());
  }

 private:
  vxlodlma_t *ma() { return alloc_.ma(); }

  vxlodl_vec *BuildVec(const ColSpec &c, ub4 col, ub4 nrows) {
    vxlodl_vec *vec = vxlodl_vec_alloc(1, 1, c.vb_size, ma());
    vxlodl_vec_init(vec, 1);
    vec->nprows_vxlodl_vec = vec->nlrows_vxlodl_vec = nrows;
    vxlotp_ehs *ehs;
    EXPECT_EQ(vxlotp_ehs_create(&ehs, 1, ma()), OK_VXLOCOT_RET);
    vxlotp_eh *eh = vxlotp_eh_alloc(c.kind, ma());
    memset(eh, 0, vxlotp_eh_size(c.kind));
    eh->type_vxlotp_eh = c.kind;
    if (c.fill) c.fill(eh);
    eh->has_nulls_vxlotp_eh = c.nulls ? TRUE : FALSE;
    ehs->encs_vxlotp_ehs[0] = eh;
    ehs->width_vxlotp_ehs = c.width_bits;
    vxlodl_vec_set_ehs(vec, ehs);
    if (c.kind == VXLOTP_ETYPE_VAR) {
      FillVar(vec, reinterpret_cast<vxlotp_eh_var *>(eh), nrows);
      return vec;
    }
    ub4 rpb = RowsPerBuf(c.vb_size, c.width_bits, c.nulls);
    for (ub4 r = 0; r < nrows; r++) {
      if (r % rpb == 0) {
        EXPECT_NE(vxlodl_vec_get_new_buf(vec, ma()), nullptr);
      }
      auto *d = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, r / rpb)->data_vxlodl_vb);
      ub4 i = r % rpb;
      std::vector<ub1> v = ValueBits(col, r, c.width_bits, c.kind);
      for (ub4 k = 0; k < c.width_bits; k++) {
        SetBit(d, static_cast<ub8>(i) * c.width_bits + k, GetBit(v.data(), k));
      }
      if (c.nulls) SetBit(d + c.vb_size - (i >> 3) - 1, i & 7, IsNull(c, col, r));
    }
    return vec;
  }

  void FillVar(vxlodl_vec *vec, vxlotp_eh_var *veh, ub4 nrows) {
    veh->nprows_vxlotp_eh_var = nrows;
    ub4 nb = vxlotp_eh_var_nbuf(veh);
    veh->nbuf_vxlotp_eh_var = static_cast<ub2>(nb);
    for (ub4 j = 0; j < nb; j++) {
      EXPECT_EQ(vxlodlma_alloc(&veh->vbs_vxlotp_eh_var[j], veh->vbsize_vxlotp_eh_var, ma(), TRUE),
                OK_VXLOCOT_RET);
    }
    ub4 vb = vec->vb_size_vxlodl_vec, off = vb;
    for (ub4 r = 0; r < nrows; r++) {
      ub2 len = VarNull(r) ? 0xFFFF : static_cast<ub2>(VarLen(r));
      ub8 pos = 2ull * r;
      memcpy(static_cast<ub1 *>(veh->vbs_vxlotp_eh_var[pos / veh->vbsize_vxlotp_eh_var]) +
                 pos % veh->vbsize_vxlotp_eh_var,
             &len, 2);
      if (VarNull(r) || len == 0) continue;
      if (off + len > vb) {
        EXPECT_NE(vxlodl_vec_get_new_buf(vec, ma()), nullptr);
        off = 0;
      }
      auto *d =
          static_cast<ub1 *>(vxlodl_vec_get_buf(vec, vec->nbuf_vxlodl_vec - 1)->data_vxlodl_vb);
      for (ub4 k = 0; k < len; k++) d[off + k] = static_cast<ub1>('a' + (r + k) % 26);
      off += len;
    }
  }

  TestAllocator &alloc_;
};

std::vector<ColSpec> EveryKind() {
  return {
      {"fixed 4 bytes", VXLOTP_ETYPE_FIX, 32, false, 256,
       [](vxlotp_eh *eh) { reinterpret_cast<vxlotp_eh_fix *>(eh)->width_vxlotp_eh_fix = 4; }},
      {"decimal 16 bytes with NULLs", VXLOTP_ETYPE_DSB, 128, true, 512,
       [](vxlotp_eh *eh) {
         auto *d = reinterpret_cast<vxlotp_eh_dsb *>(eh);
         d->width_vxlotp_eh_dsb = VXLOTP_DSBW_16;
         d->exp_vxlotp_eh_dsb = static_cast<vxlotp_dsbe>(-2);
       }},
      {"decimal 2 bytes", VXLOTP_ETYPE_DSB, 16, false, 128,
       [](vxlotp_eh *eh) {
         reinterpret_cast<vxlotp_eh_dsb *>(eh)->width_vxlotp_eh_dsb = VXLOTP_DSBW_2;
       }},
      {"dictionary 4_2 with NULLs", VXLOTP_ETYPE_DICT, 48, true, 1024,
       [](vxlotp_eh *eh) {
         auto *d = reinterpret_cast<vxlotp_eh_dict *>(eh);
         d->dictwt_vxlotp_eh_dict = VXLOTPDT_DICTWT_4_2;
         d->did_vxlotp_eh_dict = 99;
         d->is_global_vxlotp_eh_dict = TRUE;
       }},
      {"date", VXLOTP_ETYPE_DATE, 32, false, 1024,
       [](vxlotp_eh *eh) {
         auto *d = reinterpret_cast<vxlotp_eh_date *>(eh);
         d->type_vxlotp_eh_date = VXLOTP_DATE;
         d->width_vxlotp_eh_date = 4;
       }},
      {"datetime with NULLs", VXLOTP_ETYPE_DATE, 64, true, 1024,
       [](vxlotp_eh *eh) {
         auto *d = reinterpret_cast<vxlotp_eh_date *>(eh);
         d->type_vxlotp_eh_date = VXLOTP_DATE_TIME;
         d->width_vxlotp_eh_date = 8;
       }},
      {"strings over several buffers", VXLOTP_ETYPE_VAR, 0, true, 64,
       [](vxlotp_eh *eh) {
         vxlotp_eh_var_init(reinterpret_cast<vxlotp_eh_var *>(eh), VXLOTP_RAW_VCHAR, 0, 16,
                            VXLOTP_LAW_TWO, 64, 45);
       }},
      {"padded strings", VXLOTP_ETYPE_PVAR, 64, false, 512,
       [](vxlotp_eh *eh) {
         vxlotp_eh_pvar_init(reinterpret_cast<vxlotp_eh_pvar *>(eh), 6, VXLOTP_LWIDTH_TWO, 33);
       }},
      {"integer 8 bytes", VXLOTP_ETYPE_INTEGER, 64, false, 1024,
       [](vxlotp_eh *eh) {
         auto *d = reinterpret_cast<vxlotp_eh_inum *>(eh);
         d->width_vxlotp_eh_inum = VXLOTP_INUMW_8;
         d->sign_vxlotp_eh_inum = VXLOTP_INUM_SIGNED;
       }},
      {"floating 4 bytes", VXLOTP_ETYPE_FLOATING, 32, false, 1024,
       [](vxlotp_eh *eh) {
         reinterpret_cast<vxlotp_eh_fnum *>(eh)->width_vxlotp_eh_fnum = VXLOTP_FNUMW_4;
       }},
      {"row ids", VXLOTP_ETYPE_ROWID, 64, false, 1024,
       [](vxlotp_eh *eh) { reinterpret_cast<vxlotp_eh_rowid *>(eh)->width_vxlotp_eh_rowid = 8; }},
      {"5-bit packed", VXLOTP_ETYPE_BITS, 5, false, 64,
       [](vxlotp_eh *eh) { reinterpret_cast<vxlotp_eh_bits *>(eh)->numbits_vxlotp_eh_bits = 5; }},
      {"bit vector", VXLOTP_ETYPE_BV, 1, false, 16, nullptr},
  };
}

// A read chunk's metadata lives in the reader's allocator; the packet and the
// allocation record stay the test's.
void DropRead(vxlodl_cnk *cnk, vxlodlma_t *ma) {
  for (ub2 v = 0; v < cnk->nvec_vxlodl_cnk; v++) vxlodl_vec_destroy_nw(cnk->vecs_vxlodl_cnk[v], ma);
  vxlodlma_free(cnk, ma);
}

struct NwRecord {
  TestAllocator *alloc;
  vxlodl_cnk_ainf_t *ainf = nullptr;
  explicit NwRecord(TestAllocator &a) : alloc(&a) {
    EXPECT_EQ(vxlodl_cnk_ainf_nw_create(&ainf, nullptr, nullptr, nullptr, a.ma()), OK_VXLOCOT_RET);
  }
  ~NwRecord() {
    vxlodlma_free(ainf->metalloc_vxlodl_cnk_ainf, alloc->ma());
    vxlodlma_free(ainf, alloc->ma());
  }
};

std::vector<ub1> Write(const vxlodl_cnk *cnk, size_t room = 1 << 20) {
  std::vector<ub1> buf(room, 0xEE);
  ub1 *cur = buf.data();
  vxlocot_size_t rem = room;
  EXPECT_EQ(vxlodl_cnk_to_ncnk(&cur, &rem, cnk), OK_VXLOCOT_RET);
  EXPECT_EQ(static_cast<size_t>(cur - buf.data()), room - rem);
  buf.resize(room - rem);
  return buf;
}

ub4 Rd4(const std::vector<ub1> &b, size_t off) {
  ub4 v;
  memcpy(&v, b.data() + off, 4);
  return v;
}
void Wr4(std::vector<ub1> &b, size_t off, ub4 v) {
  memcpy(b.data() + off, &v, 4);
}
void Wr2(std::vector<ub1> &b, size_t off, ub2 v) {
  memcpy(b.data() + off, &v, 2);
}

// ---- Round trips ----

TEST(NetworkChunkRoundTrip, EveryKindKeepsEveryValueAndNullBit) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  const ub4 nrows = 300;
  std::vector<ColSpec> cols = EveryKind();
  vxlodl_cnk *src = builder.Build(cols, nrows, 1234);
  std::vector<ub1> pkt = Write(src);
  {
    NwRecord rec(alloc);
    vxlocot_ret_t ret = FUNKNOWN_VXLOCOT_RET;
    vxlodl_cnk *got = vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(pkt.data()), pkt.size(),
                                         rec.ainf, 8, alloc.ma(), &ret);
    ASSERT_EQ(ret, OK_VXLOCOT_RET);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->cid_vxlodl_cnk, 1234u);
    EXPECT_EQ(got->nrow_vxlodl_cnk, nrows);
    EXPECT_EQ(got->ainf_vxlodl_cnk, rec.ainf);
    ASSERT_EQ(got->nvec_vxlodl_cnk, cols.size());
    for (ub4 c = 0; c < cols.size(); c++) {
      SCOPED_TRACE(cols[c].name);
      const vxlodl_vec *a = src->vecs_vxlodl_cnk[c];
      const vxlodl_vec *b = got->vecs_vxlodl_cnk[c];
      EXPECT_EQ(b->nprows_vxlodl_vec, nrows);
      EXPECT_EQ(b->nlrows_vxlodl_vec, nrows);
      EXPECT_EQ(b->vb_size_vxlodl_vec, a->vb_size_vxlodl_vec);
      ASSERT_EQ(b->nbuf_vxlodl_vec, a->nbuf_vxlodl_vec);
      boolean eq = FALSE;
      vxlotp_ehs_eq(&eq, a->estack_vxlodl_vec, b->estack_vxlodl_vec);
      EXPECT_TRUE(eq);
      // Buffers are used in place.
      for (ub4 i = 0; i < b->nbuf_vxlodl_vec; i++) {
        auto *d = static_cast<ub1 *>(vxlodl_vec_get_buf(b, i)->data_vxlodl_vb);
        EXPECT_TRUE(d >= pkt.data() && d + b->vb_size_vxlodl_vec <= pkt.data() + pkt.size());
      }
      if (cols[c].kind == VXLOTP_ETYPE_VAR) {
        auto rows = ReadVarRows(b);
        EXPECT_EQ(rows, ReadVarRows(a));
        EXPECT_GT(b->nbuf_vxlodl_vec, 10u);
        continue;
      }
      EXPECT_GT(b->nbuf_vxlodl_vec, cols[c].kind == VXLOTP_ETYPE_FIX ? 1u : 0u);
      int mismatches = 0;
      for (ub4 r = 0; r < nrows; r++) {
        auto [bits, null] = ReadRow(b, r);
        bool want_null = IsNull(cols[c], c, r);
        if (null != want_null ||
            (!want_null && bits != ValueBits(c, r, cols[c].width_bits, cols[c].kind))) {
          mismatches++;
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
    DropRead(got, alloc.ma());
  }
  builder.Destroy(src);
}

TEST(NetworkChunkRoundTrip, ByteWideRowsAreAddressableInTheReadChunk) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  std::vector<ColSpec> cols = {EveryKind()[1]};  // nullable 16-byte decimals, 31 rows a buffer
  vxlodl_cnk *src = builder.Build(cols, 100);
  std::vector<ub1> pkt = Write(src);
  NwRecord rec(alloc);
  vxlodl_cnk *got = vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(pkt.data()), pkt.size(),
                                       rec.ainf, 1, alloc.ma(), nullptr);
  ASSERT_NE(got, nullptr);
  void *row;
  ub1 *nullbv;
  ub4 i, rem;
  ASSERT_EQ(vxlodl_vec_get_row_by_rid_null(&row, &nullbv, &i, &rem, got->vecs_vxlodl_cnk[0], 95),
            OK_VXLOCOT_RET);
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(rem, 5u);
  EXPECT_EQ(memcmp(row, ValueBits(0, 95, 128).data(), 16), 0);
  // Row 96 is NULL ((96 + 0) % 3 == 0): bit 3 of the last byte of buffer 3.
  EXPECT_EQ((nullbv[-1] >> 3) & 1, 1);
  DropRead(got, alloc.ma());
  builder.Destroy(src);
}

// ---- Layout ----

TEST(NetworkChunkLayout, HeadSizes) {
  EXPECT_EQ(VXLODL_NCNK_SIZEOF(3), 40u);
  EXPECT_EQ(VXLODL_NCNK_SIZEOF(2), 40u);
  EXPECT_EQ(VXLODL_NCNK_SIZEOF(0), 32u);
  EXPECT_EQ(VXLODL_NVEC_ENCHEADERS_OFFSET(1), 32u);
  EXPECT_EQ(VXLODL_NVEC_BOFFS_OFFSET(1, 32), 64u);
  EXPECT_EQ(VXLODL_NVEC_SIZEOF(1, 3, 32), 80u);
  EXPECT_EQ(vxlodl_get_enchdr_size(VXLOTP_ETYPE_BV), 8u);
  EXPECT_EQ(vxlodl_get_enchdr_size(VXLOTP_ETYPE_ARLE), 0u);
  EXPECT_EQ(vxlodl_get_enchdr_size(static_cast<vxlotp_etype>(13)), 0u);
}

// A one-vector chunk laid out by hand: 3 signed 4-byte integers in a 16-byte
// buffer.
TEST(NetworkChunkLayout, GoldenBytesOfASmallChunk) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  ColSpec col = {"int", VXLOTP_ETYPE_INTEGER, 32, false, 16, [](vxlotp_eh *eh) {
                   auto *d = reinterpret_cast<vxlotp_eh_inum *>(eh);
                   d->width_vxlotp_eh_inum = VXLOTP_INUMW_4;
                   d->sign_vxlotp_eh_inum = VXLOTP_INUM_SIGNED;
                 }};
  vxlodl_cnk *src = builder.Build({col}, 3, 7);
  auto *d = static_cast<ub4 *>(vxlodl_vec_get_buf(src->vecs_vxlodl_cnk[0], 0)->data_vxlodl_vb);
  d[0] = 0x11111111;
  d[1] = 0x22222222;
  d[2] = 0x33333333;  // d[3] keeps the allocator's fill: not copied

  std::vector<ub1> out = Write(src);
  const std::vector<ub1> want = {// chunk head: cid 7, nrow 3, nvec 1, padding, nvbuf 1
                                 7, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                 // vbtype and max_nvbuf are the caller's (untouched), meta_size 88
                                 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 88, 0, 0, 0,
                                 // vector 0 at 32, padding to 8
                                 32, 0, 0, 0,
                                 // vector: nprows 3, nlrows 3, vb_size 16
                                 3, 0, 0, 0, 3, 0, 0, 0, 16, 0, 0, 0,
                                 // nenc 1, nbuf 1, alloc_nbuf 1, padding, boff_offset 48
                                 1, 0, 1, 0, 1, 0, 0, 0, 48, 0, 0, 0,
                                 // header 0 at 32, padding to 8
                                 32, 0, 0, 0, 0, 0, 0, 0,
                                 // INTEGER header: kind 10, no NULLs, width 4, signed
                                 10, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0,
                                 // buffer 0 at 56 from the vector, padding to 8
                                 56, 0, 0, 0, 0, 0, 0, 0,
                                 // data: three rows, the rest of the buffer zero
                                 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0x33, 0x33,
                                 0x33, 0, 0, 0, 0};
  EXPECT_EQ(out, want);
  builder.Destroy(src);
}

TEST(NetworkChunkLayout, VarLengthArraysPrecedeValueBuffersAndCountAsBuffers) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  ColSpec fix = EveryKind()[0];
  ColSpec var = EveryKind()[6];  // length arrays of 64 bytes: 32 rows each
  vxlodl_cnk *src = builder.Build({fix, var}, 40);
  const ub4 nb = src->vecs_vxlodl_cnk[1]->nbuf_vxlodl_vec;
  ASSERT_GT(nb, 2u);  // 40 rows of up to 16 bytes in 64-byte buffers
  std::vector<ub1> pkt = Write(src);
  auto *ncnk = reinterpret_cast<vxlodl_ncnk *>(pkt.data());
  // fixed: 1 buffer (40 rows of 4 bytes in 256), VAR: 2 length arrays + its buffers
  EXPECT_EQ(ncnk->nvbuf_vxlodl_ncnk, 3u + nb);
  vxlodl_nvec *nv0 = vxlodl_ncnk_get_nvec(ncnk, 0);
  vxlodl_nvec *nv1 = vxlodl_ncnk_get_nvec(ncnk, 1);
  ub1 *data = pkt.data() + ncnk->meta_size_vxlodl_ncnk;
  EXPECT_EQ(static_cast<ub1 *>(vxlodl_nvec_get_buf(nv0, 0)), data);
  auto *veh = reinterpret_cast<vxlotp_eh_var *>(vxlodl_nvec_get_enc(nv1, 0));
  EXPECT_EQ(veh->nbuf_vxlotp_eh_var, 2);
  ub1 *hdr = reinterpret_cast<ub1 *>(veh);
  EXPECT_EQ(hdr + veh->vbos_vxlotp_eh_var[0], data + 256);
  EXPECT_EQ(hdr + veh->vbos_vxlotp_eh_var[1], data + 256 + 64);
  for (ub2 i = 0; i < nb; i++) {
    EXPECT_EQ(static_cast<ub1 *>(vxlodl_nvec_get_buf(nv1, i)), data + 256 + 64 * (2 + i));
  }
  EXPECT_EQ(pkt.size(), ncnk->meta_size_vxlodl_ncnk + 256u + (2 + nb) * 64u);
  // Addresses never go onto the wire.
  for (void *p : veh->vbs_vxlotp_eh_var) EXPECT_EQ(p, nullptr);
  builder.Destroy(src);
}

TEST(NetworkChunkLayout, DictionaryVectorHead) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  ColSpec dict = EveryKind()[3];
  dict.vb_size = 64;  // 10 rows a buffer with NULLs
  vxlodl_cnk *src = builder.Build({dict}, 25);
  std::vector<ub1> pkt = Write(src);
  vxlodl_nvec *nv = vxlodl_ncnk_get_nvec(reinterpret_cast<vxlodl_ncnk *>(pkt.data()), 0);
  EXPECT_EQ(nv->enc_stack_vxlodl_nvec[0], 32u);
  EXPECT_EQ(nv->boff_offset_vxlodl_nvec, 64u);
  EXPECT_EQ(nv->nbuf_vxlodl_nvec, 3);
  EXPECT_EQ(nv->alloc_nbuf_vxlodl_nvec, 3);
  // The head ends after 16 bytes of offsets: the first buffer follows.
  EXPECT_EQ(VXLODL_NVEC_BOFFS(nv)[0], 80u);
  builder.Destroy(src);
}

// The partly filled last buffer of a column with NULLs is sent whole, so the
// NULL bits at its end arrive; without NULLs only the rows' bytes are copied
// and the rest of the slot is zero.
TEST(NetworkChunkLayout, PartlyFilledLastBuffer) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  ColSpec with_nulls = {"nullable",
                        VXLOTP_ETYPE_FIX,
                        32,
                        true,
                        64,
                        [](vxlotp_eh *eh) {
                          reinterpret_cast<vxlotp_eh_fix *>(eh)->width_vxlotp_eh_fix = 4; }};
  ColSpec plain = EveryKind()[0];
  plain.vb_size = 64;
  vxlodl_cnk *src = builder.Build({with_nulls, plain}, 20);  // 15 + 5 and 16 + 4 rows
  std::vector<ub1> pkt = Write(src);
  auto *ncnk = reinterpret_cast<vxlodl_ncnk *>(pkt.data());
  auto *last_nulls = static_cast<ub1 *>(vxlodl_nvec_get_buf(vxlodl_ncnk_get_nvec(ncnk, 0), 1));
  auto *src_nulls =
      static_cast<ub1 *>(vxlodl_vec_get_buf(src->vecs_vxlodl_cnk[0], 1)->data_vxlodl_vb);
  EXPECT_EQ(memcmp(last_nulls, src_nulls, 64), 0);
  EXPECT_EQ(last_nulls[63] & 0x1F, 0x09);  // rows 15 and 18 of 15..19 are NULL
  auto *last_plain = static_cast<ub1 *>(vxlodl_nvec_get_buf(vxlodl_ncnk_get_nvec(ncnk, 1), 1));
  EXPECT_EQ(std::vector<ub1>(last_plain + 16, last_plain + 64), std::vector<ub1>(48, 0));
  builder.Destroy(src);
}

// ---- Writers: all or nothing ----

TEST(NetworkChunkWriter, TooLittleRoomWritesNothing) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  vxlodl_cnk *src = builder.Build({EveryKind()[0], EveryKind()[6]}, 50);
  const size_t total = Write(src).size();
  const vxlodl_vec *vec = src->vecs_vxlodl_cnk[0];
  for (size_t room : {size_t{0}, size_t{27}, size_t{28}, size_t{100}, total / 2, total - 1}) {
    SCOPED_TRACE(room);
    std::vector<ub1> buf(total, 0xEE);
    ub1 *cur = buf.data();
    vxlocot_size_t rem = room;
    EXPECT_EQ(vxlodl_cnk_to_ncnk(&cur, &rem, src), FNOMEM_VXLOCOT_RET);
    EXPECT_EQ(cur, buf.data());
    EXPECT_EQ(rem, room);
    EXPECT_EQ(buf, std::vector<ub1>(total, 0xEE));
  }
  // The vector writers likewise.
  std::vector<ub1> buf(total, 0xEE);
  ub1 *cur = buf.data();
  vxlocot_size_t rem = 0;
  ASSERT_EQ(vxlodl_vec_to_nvec(&cur, &rem, vec), FNOMEM_VXLOCOT_RET);
  rem = 1024;
  ASSERT_EQ(vxlodl_vec_to_nvec(&cur, &rem, vec), OK_VXLOCOT_RET);
  size_t head = 1024 - rem;
  EXPECT_EQ(head, 56u);
  ub1 *data = cur;
  rem = vec->vb_size_vxlodl_vec - 1;
  EXPECT_EQ(vxlodl_vec_to_nvec_data(&cur, &rem, reinterpret_cast<vxlodl_nvec *>(buf.data()), vec),
            FNOMEM_VXLOCOT_RET);
  EXPECT_EQ(cur, data);
  EXPECT_EQ(rem, vec->vb_size_vxlodl_vec - 1);
  EXPECT_EQ(data[0], 0xEE);
  builder.Destroy(src);
}

TEST(NetworkChunkWriter, RefusesVectorsTheFormatCannotCarry) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  vxlodl_cnk *src = builder.Build({EveryKind()[6]}, 40);
  auto *veh = reinterpret_cast<vxlotp_eh_var *>(
      src->vecs_vxlodl_cnk[0]->estack_vxlodl_vec->encs_vxlotp_ehs[0]);
  std::vector<ub1> buf(1 << 16);
  ub1 *cur = buf.data();
  vxlocot_size_t rem = buf.size();
  // Length arrays larger than the vector's buffers do not fit their slots.
  veh->vbsize_vxlotp_eh_var = 128;
  EXPECT_EQ(vxlodl_cnk_to_ncnk(&cur, &rem, src), ERANGE_VXLOCOT_RET);
  // A length array the rows need is missing.
  veh->vbsize_vxlotp_eh_var = 32;
  EXPECT_EQ(vxlodl_cnk_to_ncnk(&cur, &rem, src), ERANGE_VXLOCOT_RET);
  EXPECT_EQ(cur, buf.data());
  veh->vbsize_vxlotp_eh_var = 64;
  builder.Destroy(src);
}

// ---- Reader: malformed packets ----

struct Malformed {
  const char *name;
  std::function<void(std::vector<ub1> &)> mutate;
  vxlocot_ret_t want;
};

TEST(NetworkChunkReader, MalformedPacketsAreRefused) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  ColSpec fix = EveryKind()[0];
  fix.vb_size = 64;  // 16 rows a buffer: 2 buffers for 20 rows
  ColSpec var = EveryKind()[6];
  vxlodl_cnk *src = builder.Build({fix, var}, 20);
  vxlodl_vec_get_new_buf(src->vecs_vxlodl_cnk[1], alloc.ma());  // a spare value buffer
  const std::vector<ub1> good = Write(src);
  builder.Destroy(src);

  const size_t v0 = Rd4(good, 28), v1 = Rd4(good, 32);
  const size_t h0 = v0 + Rd4(good, v0 + 24), b0 = v0 + Rd4(good, v0 + 20);
  const size_t h1 = v1 + Rd4(good, v1 + 24);
  const size_t la0 = h1 + Rd4(good, h1 + 40);  // the VAR column's first length array
  const size_t n = good.size();
  auto cut = [](size_t len) { return [len](std::vector<ub1> &p) { p.resize(len); }; };
  const Malformed cases[] = {
      {"empty", cut(0), ERANGE_VXLOCOT_RET},
      {"chunk head cut", cut(27), ERANGE_VXLOCOT_RET},
      {"vector offsets cut", cut(34), ERANGE_VXLOCOT_RET},
      {"last buffer one byte short", cut(n - 1), ERANGE_VXLOCOT_RET},
      {"vector count past the bytes", [](auto &p) { Wr2(p, 8, 0xFFFF); }, ERANGE_VXLOCOT_RET},
      {"vector offset past the end", [n](auto &p) { Wr4(p, 32, static_cast<ub4>(n)); },
       ERANGE_VXLOCOT_RET},
      {"vector offset inside the chunk head", [](auto &p) { Wr4(p, 28, 4); }, ERANGE_VXLOCOT_RET},
      {"vector head cut by the end", [n](auto &p) { Wr4(p, 32, static_cast<ub4>(n - 20)); },
       ERANGE_VXLOCOT_RET},
      {"no encoding header", [v0](auto &p) { Wr2(p, v0 + 12, 0); }, ERANGE_VXLOCOT_RET},
      {"encoding header count past the bytes", [v0](auto &p) { Wr2(p, v0 + 12, 0xFFFF); },
       ERANGE_VXLOCOT_RET},
      {"encoding header offset past the end",
       [v0, n](auto &p) { Wr4(p, v0 + 24, static_cast<ub4>(n - v0 - 4)); }, ERANGE_VXLOCOT_RET},
      {"unknown kind", [h0](auto &p) { Wr4(p, h0, 13); }, FUNKNOWN_VXLOCOT_RET},
      {"kind all ones", [h0](auto &p) { Wr4(p, h0, 0xFFFFFFFF); }, FUNKNOWN_VXLOCOT_RET},
      {"run-length kind", [h0](auto &p) { Wr4(p, h0, VXLOTP_ETYPE_ARLE); }, FUNKNOWN_VXLOCOT_RET},
      {"constant kind", [h0](auto &p) { Wr4(p, h0, VXLOTP_ETYPE_CONST); }, FUNKNOWN_VXLOCOT_RET},
      {"decimal of 3 bytes",
       [h0](auto &p) {
         Wr4(p, h0, VXLOTP_ETYPE_DSB);
         Wr4(p, h0 + 8, 3);
       },
       ERANGE_VXLOCOT_RET},
      {"dictionary layout 0",
       [h0](auto &p) {
         Wr4(p, h0, VXLOTP_ETYPE_DICT);
         Wr4(p, h0 + 24, VXLOTPDT_DICTWT_INVAL);
       },
       ERANGE_VXLOCOT_RET},
      {"date type 0 (none)",
       [h0](auto &p) {
         Wr4(p, h0, VXLOTP_ETYPE_DATE);
         Wr4(p, h0 + 8, VXLOTP_DATE_INVALID);
         Wr2(p, h0 + 12, 4);
       },
       ERANGE_VXLOCOT_RET},
      {"date type past the last",
       [h0](auto &p) {
         Wr4(p, h0, VXLOTP_ETYPE_DATE);
         Wr4(p, h0 + 8, VXLOTP_DATE_MAX);
         Wr2(p, h0 + 12, 4);
       },
       ERANGE_VXLOCOT_RET},
      {"zero width", [h0](auto &p) { Wr2(p, h0 + 8, 0); }, ERANGE_VXLOCOT_RET},
      {"more buffers than reserved", [v0](auto &p) { Wr2(p, v0 + 14, 3); }, ERANGE_VXLOCOT_RET},
      {"too many buffers",
       [v0](auto &p) {
         Wr2(p, v0 + 14, 65);
         Wr2(p, v0 + 16, 65);
       },
       ERANGE_VXLOCOT_RET},
      {"buffer offset array past the end", [v0](auto &p) { Wr4(p, v0 + 20, 0xFFFFFFF0u); },
       ERANGE_VXLOCOT_RET},
      {"buffer offset past the end",
       [b0, v0, n](auto &p) { Wr4(p, b0 + 4, static_cast<ub4>(n - v0 - 63)); }, ERANGE_VXLOCOT_RET},
      {"buffer size 0", [v0](auto &p) { Wr4(p, v0 + 8, 0); }, ERANGE_VXLOCOT_RET},
      {"rows past the buffers", [v0](auto &p) { Wr4(p, v0, 33); }, ERANGE_VXLOCOT_RET},
      {"chunk rows past a vector's rows", [](auto &p) { Wr4(p, 4, 21); }, ERANGE_VXLOCOT_RET},
      {"data buffer count", [](auto &p) { Wr4(p, 12, Rd4(p, 12) + 1); }, ERANGE_VXLOCOT_RET},
      {"17 length arrays", [h1](auto &p) { Wr2(p, h1 + 36, 17); }, ERANGE_VXLOCOT_RET},
      {"length array offset past the end", [h1](auto &p) { Wr4(p, h1 + 40, 0x7FFFFFFF); },
       ERANGE_VXLOCOT_RET},
      {"length entry width 3", [h1](auto &p) { Wr4(p, h1 + 20, 3); }, ERANGE_VXLOCOT_RET},
      {"rows without length entries", [h1](auto &p) { Wr4(p, h1 + 32, 100); }, ERANGE_VXLOCOT_RET},
      {"vector rows beyond the VAR rows", [h1](auto &p) { Wr4(p, h1 + 32, 19); },
       ERANGE_VXLOCOT_RET},
      {"value longer than a buffer", [la0](auto &p) { Wr2(p, la0, 65); }, ERANGE_VXLOCOT_RET},
      {"values past the buffers",
       [la0](auto &p) {
         for (int r = 0; r < 20; r++) Wr2(p, la0 + 2 * r, 60);
       },
       ERANGE_VXLOCOT_RET},
      // Counts and layout that contradict the chunk itself.
      {"chunk rows below the vectors' rows", [](auto &p) { Wr4(p, 4, 1); }, ERANGE_VXLOCOT_RET},
      {"logical rows all ones", [v0](auto &p) { Wr4(p, v0 + 4, 0xFFFFFFFF); }, ERANGE_VXLOCOT_RET},
      {"logical rows one below the physical", [v1](auto &p) { Wr4(p, v1 + 4, 19); },
       ERANGE_VXLOCOT_RET},
      {"metadata size past the end", [n](auto &p) { Wr4(p, 24, static_cast<ub4>(n + 8)); },
       ERANGE_VXLOCOT_RET},
      {"metadata size inside the chunk head", [](auto &p) { Wr4(p, 24, 8); }, ERANGE_VXLOCOT_RET},
      {"metadata size inside a vector head",
       [v1](auto &p) { Wr4(p, 24, static_cast<ub4>(v1 + 8)); }, ERANGE_VXLOCOT_RET},
      {"reserved buffer count 0xFFFF", [v0](auto &p) { Wr2(p, v0 + 16, 0xFFFF); },
       ERANGE_VXLOCOT_RET},
      {"buffer over its own vector's header",
       [b0, h0, v0](auto &p) { Wr4(p, b0, static_cast<ub4>(h0 - v0)); }, ERANGE_VXLOCOT_RET},
      {"buffer over the next vector's head",
       [b0, v0, v1](auto &p) { Wr4(p, b0, static_cast<ub4>(v1 - v0)); }, ERANGE_VXLOCOT_RET},
      {"length array over its own header", [h1](auto &p) { Wr4(p, h1 + 40, 0); },
       ERANGE_VXLOCOT_RET},
      {"vectors out of order",
       [v0, v1](auto &p) {
         Wr4(p, 28, static_cast<ub4>(v1));
         Wr4(p, 32, static_cast<ub4>(v0));
       },
       ERANGE_VXLOCOT_RET},
      {"encoding header over the buffer offsets",
       [v0, b0](auto &p) { Wr4(p, v0 + 24, static_cast<ub4>(b0 - v0 - 8)); }, ERANGE_VXLOCOT_RET},
      // Vector 0's two buffers grown from 64 to 96 bytes: each still ends inside the
      // packet, but together they claim more bytes than the data area has.
      {"buffers overlapping each other", [v0](auto &p) { Wr4(p, v0 + 8, 96); }, ERANGE_VXLOCOT_RET},
  };
  for (const Malformed &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ub1> pkt = good;
    c.mutate(pkt);
    // An exact-size copy so that ASan sees every read past the bytes.
    std::unique_ptr<ub1[]> exact(new ub1[pkt.size() + 1]);
    memcpy(exact.get(), pkt.data(), pkt.size());
    NwRecord rec(alloc);
    vxlocot_ret_t ret = OK_VXLOCOT_RET;
    vxlodl_cnk *got = vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(exact.get()), pkt.size(),
                                         rec.ainf, 8, alloc.ma(), &ret);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(ret, c.want);
    if (got != nullptr) DropRead(got, alloc.ma());
  }
  // The unchanged packet reads, and so does the date header of the cases above once it names a
  // date type.
  std::vector<ub1> pkt = good;
  NwRecord rec(alloc);
  vxlodl_cnk *got = vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(pkt.data()), pkt.size(),
                                       rec.ainf, 8, alloc.ma(), nullptr);
  ASSERT_NE(got, nullptr);
  DropRead(got, alloc.ma());
  Wr4(pkt, h0, VXLOTP_ETYPE_DATE);
  Wr4(pkt, h0 + 8, VXLOTP_DATE);
  Wr2(pkt, h0 + 12, 4);
  NwRecord rec2(alloc);
  got = vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(pkt.data()), pkt.size(), rec2.ainf, 8,
                           alloc.ma(), nullptr);
  ASSERT_NE(got, nullptr);
  DropRead(got, alloc.ma());
}

// Padded strings: the reader of a slot copies and compares as many bytes as its length names,
// so a length wider than the header allows, or longer than the slot, refuses the packet; the
// all-ones NULL length and a value filling its slot pass.
TEST(NetworkChunkReader, PaddedSlotsAreCheckedAgainstTheirHeader) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  ColSpec padded{};
  for (const ColSpec &c : EveryKind())
    if (c.kind == VXLOTP_ETYPE_PVAR) padded = c;
  ASSERT_EQ(padded.kind, VXLOTP_ETYPE_PVAR);  // slots of 8 bytes: 2-byte length, 6 value bytes
  padded.nulls = true;
  vxlodl_cnk *src = builder.Build({padded}, 40);
  const std::vector<ub1> good = Write(src);
  builder.Destroy(src);
  const size_t v0 = Rd4(good, 28);
  const size_t h0 = v0 + Rd4(good, v0 + 24), b0 = v0 + Rd4(good, v0 + 20);
  const size_t buf0 = v0 + Rd4(good, b0);
  const auto slot = [buf0](ub4 r) { return buf0 + 8ull * r; };
  const struct {
    const char *name;
    std::function<void(std::vector<ub1> &)> mutate;
    vxlocot_ret_t want;
  } cases[] = {
      {"as written", [](auto &) {}, OK_VXLOCOT_RET},
      {"a value filling its slot", [&](auto &p) { Wr2(p, slot(3), 6); }, OK_VXLOCOT_RET},
      {"the NULL length", [&](auto &p) { Wr2(p, slot(39), 0xFFFF); }, OK_VXLOCOT_RET},
      {"a length one past the slot", [&](auto &p) { Wr2(p, slot(3), 7); }, ERANGE_VXLOCOT_RET},
      {"a length one below the NULL length in the last row",
       [&](auto &p) { Wr2(p, slot(39), 0xFFFE); }, ERANGE_VXLOCOT_RET},
      {"length width 3", [h0](auto &p) { Wr4(p, h0 + 12, 3); }, ERANGE_VXLOCOT_RET},
      {"length width 0", [h0](auto &p) { Wr4(p, h0 + 12, 0); }, ERANGE_VXLOCOT_RET},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ub1> pkt = good;
    c.mutate(pkt);
    std::unique_ptr<ub1[]> exact(new ub1[pkt.size()]);
    memcpy(exact.get(), pkt.data(), pkt.size());
    NwRecord rec(alloc);
    vxlocot_ret_t ret = OK_VXLOCOT_RET;
    vxlodl_cnk *got = vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(exact.get()), pkt.size(),
                                         rec.ainf, 8, alloc.ma(), &ret);
    EXPECT_EQ(ret, c.want);
    EXPECT_EQ(got != nullptr, c.want == OK_VXLOCOT_RET);
    if (got != nullptr) DropRead(got, alloc.ma());
  }
}

TEST(NetworkChunkReader, RefusalIsLogged) {
  vxltest::LogCapture log(VXLGLOG_DATA_COMP, VXLGLOG_ERROR);
  TestAllocator alloc;
  NwRecord rec(alloc);
  std::vector<ub1> pkt(32, 0);
  Wr2(pkt, 8, 5);  // five vectors do not fit 32 bytes
  vxlocot_ret_t ret;
  EXPECT_EQ(vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(pkt.data()), pkt.size(), rec.ainf, 8,
                               alloc.ma(), &ret),
            nullptr);
  EXPECT_EQ(ret, ERANGE_VXLOCOT_RET);
  EXPECT_NE(log.Text().find("Network chunk of 32 bytes refused: bad vector count"),
            std::string::npos)
      << log.Text();
}

TEST(NetworkChunkReader, AllocationFailuresKeepNothing) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  vxlodl_cnk *src = builder.Build({EveryKind()[1], EveryKind()[6]}, 60);
  std::vector<ub1> pkt = Write(src);
  builder.Destroy(src);
  NwRecord rec(alloc);
  const size_t base = alloc.live();
  for (long n = 0;; n++) {
    SCOPED_TRACE(n);
    alloc.FailFrom(n);
    vxlocot_ret_t ret;
    vxlodl_cnk *got = vxlodl_ncnk_to_cnk(reinterpret_cast<vxlodl_ncnk *>(pkt.data()), pkt.size(),
                                         rec.ainf, 1, alloc.ma(), &ret);
    alloc.NeverFail();
    if (got != nullptr) {
      EXPECT_EQ(ret, OK_VXLOCOT_RET);
      DropRead(got, alloc.ma());
      break;
    }
    EXPECT_EQ(ret, FNOMEM_VXLOCOT_RET);
    EXPECT_EQ(alloc.live(), base);
  }
}

TEST(NetworkChunkReader, VectorWithoutBuffersAndWithoutIndex) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  vxlodl_cnk *src = builder.Build({EveryKind()[0]}, 0);
  std::vector<ub1> pkt = Write(src);
  builder.Destroy(src);
  auto *ncnk = reinterpret_cast<vxlodl_ncnk *>(pkt.data());
  vxlodl_nvec *nv = vxlodl_ncnk_get_nvec(ncnk, 0);
  vxlocot_ret_t ret;
  vxlodl_vec *vec =
      vxlodl_nvec_to_vec(nv, pkt.size() - ncnk->vecs_vxlodl_ncnk[0], 0, alloc.ma(), &ret);
  ASSERT_NE(vec, nullptr);
  EXPECT_EQ(vec->buffers_vxlodl_vec, nullptr);
  EXPECT_EQ(vec->pp_vxlodl_vec, 0);
  EXPECT_EQ(vec->nbuf_vxlodl_vec, 0u);
  EXPECT_EQ(vec->estack_vxlodl_vec->width_vxlotp_ehs, 32u);
  vxlodl_vec_destroy_nw(vec, alloc.ma());
}

// Writers take a vector's later rows into buffers of its size, so a vector without rows (and
// without buffers) must still name a size that holds one row: 4 bytes for a 4-byte value, 17
// for a 16-byte one with its NULL bit.
TEST(NetworkChunkReader, AVectorWithoutRowsNeedsABufferSizeOfOneRow) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  struct Case {
    ColSpec col;
    ub4 vb_size;
    bool ok;
  };
  const Case cases[] = {
      {EveryKind()[0], 0, false},  {EveryKind()[0], 3, false}, {EveryKind()[0], 4, true},
      {EveryKind()[1], 16, false}, {EveryKind()[1], 17, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.col.name) + ", buffers of " + std::to_string(c.vb_size));
    vxlodl_cnk *src = builder.Build({c.col}, 0);
    std::vector<ub1> pkt = Write(src);
    builder.Destroy(src);
    auto *ncnk = reinterpret_cast<vxlodl_ncnk *>(pkt.data());
    Wr4(pkt, ncnk->vecs_vxlodl_ncnk[0] + 8, c.vb_size);
    vxlodl_nvec *nv = vxlodl_ncnk_get_nvec(ncnk, 0);
    vxlocot_ret_t ret = OK_VXLOCOT_RET;
    vxlodl_vec *vec =
        vxlodl_nvec_to_vec(nv, pkt.size() - ncnk->vecs_vxlodl_ncnk[0], 0, alloc.ma(), &ret);
    EXPECT_EQ(vec != nullptr, c.ok);
    if (vec != nullptr) {
      vxlodl_vec_destroy_nw(vec, alloc.ma());
    } else {
      EXPECT_EQ(ret, ERANGE_VXLOCOT_RET);
    }
  }
}

// ---- Load packets ----

std::vector<ub1> Packet(ub4 type, const std::vector<ub1> &ncnk, size_t at, ub8 did = 0) {
  std::vector<ub1> p(at, 0);
  Wr4(p, 0, VXLODL_NMAGIC);
  Wr4(p, 4, VXLODL_NVER);
  Wr4(p, 8, type);
  Wr4(p, 12, 77);
  ub8 pid = 5;
  memcpy(p.data() + 16, &pid, 8);
  Wr4(p, 24, static_cast<ub4>(at + ncnk.size()));
  p[28] = TRUE;
  if (type == VER_VXLODL_NMSGT) Wr4(p, 32, static_cast<ub4>(at));
  if (type == MAP_VXLODL_NMSGT) memcpy(p.data() + 32, &did, 8);
  p.insert(p.end(), ncnk.begin(), ncnk.end());
  return p;
}

TEST(NetworkChunkPacket, ChunkFollowsTheHeaderOfItsType) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  vxlodl_cnk *src = builder.Build({EveryKind()[0]}, 10);
  std::vector<ub1> ncnk = Write(src);
  builder.Destroy(src);
  struct Case {
    ub4 type;
    size_t at;
  } cases[] = {{REL_VXLODL_NMSGT, 32}, {MAP_VXLODL_NMSGT, 56}, {VER_VXLODL_NMSGT, 128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<ub1> p = Packet(c.type, ncnk, c.at);
    vxlocot_size_t len = 0;
    vxlocot_ret_t ret;
    EXPECT_EQ(reinterpret_cast<ub1 *>(vxlodl_nhdr_get_ncnk(p.data(), p.size(), &len, &ret)),
              p.data() + c.at);
    EXPECT_EQ(len, ncnk.size());
    NwRecord rec(alloc);
    vxlodl_cnk *got = vxlodl_nhdr_get_cnk(p.data(), p.size(), rec.ainf, 1, alloc.ma(), &ret);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->nrow_vxlodl_cnk, 10u);
    DropRead(got, alloc.ma());
  }
}

TEST(NetworkChunkPacket, PacketsWithoutAChunkAreRefused) {
  std::vector<ub1> ok = Packet(REL_VXLODL_NMSGT, {}, 32);
  struct Case {
    const char *name;
    std::function<void(std::vector<ub1> &)> mutate;
    vxlocot_ret_t want;
  } cases[] = {
      {"truncated header", [](auto &p) { p.resize(31); }, ERANGE_VXLOCOT_RET},
      {"bad magic", [](auto &p) { p[0] ^= 1; }, FUNKNOWN_VXLOCOT_RET},
      {"bad version", [](auto &p) { Wr4(p, 4, 2); }, FUNKNOWN_VXLOCOT_RET},
      {"command", [](auto &p) { Wr4(p, 8, CMD_VXLODL_NMSGT); }, FUNKNOWN_VXLOCOT_RET},
      {"response", [](auto &p) { Wr4(p, 8, RSP_VXLODL_NMSGT); }, FUNKNOWN_VXLOCOT_RET},
      {"dictionary codes", [](auto &p) { Wr4(p, 8, DCT_VXLODL_NMSGT); }, FUNKNOWN_VXLOCOT_RET},
      {"unknown type", [](auto &p) { Wr4(p, 8, 99); }, FUNKNOWN_VXLOCOT_RET},
      {"mapping header cut", [](auto &p) { Wr4(p, 8, MAP_VXLODL_NMSGT); }, ERANGE_VXLOCOT_RET},
      {"versioned size field cut", [](auto &p) { Wr4(p, 8, VER_VXLODL_NMSGT); },
       ERANGE_VXLOCOT_RET},
      {"versioned size past the end",
       [](auto &p) {
         p.resize(200);
         Wr4(p, 8, VER_VXLODL_NMSGT);
         Wr4(p, 32, 208);
       },
       ERANGE_VXLOCOT_RET},
      {"versioned size below its header",
       [](auto &p) {
         p.resize(200);
         Wr4(p, 8, VER_VXLODL_NMSGT);
         Wr4(p, 32, 16);
       },
       ERANGE_VXLOCOT_RET},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ub1> p = ok;
    c.mutate(p);
    vxlocot_size_t len = 12345;
    vxlocot_ret_t ret = OK_VXLOCOT_RET;
    EXPECT_EQ(vxlodl_nhdr_get_ncnk(p.data(), p.size(), &len, &ret), nullptr);
    EXPECT_EQ(ret, c.want);
    EXPECT_EQ(len, 12345u);
  }
}

TEST(NetworkChunkPacket, PrintShowsHeaderAndChunk) {
  TestAllocator alloc;
  ChunkBuilder builder(alloc);
  vxlodl_cnk *src = builder.Build({EveryKind()[2]}, 2, 9);
  std::vector<ub1> p = Packet(MAP_VXLODL_NMSGT, Write(src), 56, 31);
  builder.Destroy(src);
  std::string s = vxltest::CapturePrinted([&](FILE *f) {
    EXPECT_EQ(vxlodl_npacket_print(f, p.data(), p.size(), alloc.ma()), OK_VXLOCOT_RET);
  });
  std::string want_head =
      "Mag: cafe0401\nPacket Size: " + std::to_string(p.size()) +
      "\nType: Dictionary Mappings\nOID: 77\nPID: 5\nEOT?:\tTRUE\n"
      "\nMap for DID: 31\nCID:\t9\nNRow:\t2\nNVec:\t1\n\nVec 0:\nNLRows:\t\t2\n";
  EXPECT_EQ(s.substr(0, want_head.size()), want_head);
  EXPECT_NE(s.find("\nVector Data:\n0:\t"), std::string::npos);
  EXPECT_EQ(alloc.live(), 0u);
}

// ---- Metadata estimate ----

vxlotp_ehs *EstimateStack(TestAllocator &alloc, vxlotp_etype kind, ub4 width, bool nulls) {
  vxlotp_ehs *ehs;
  vxlotp_ehs_create(&ehs, 1, alloc.ma());
  ehs->encs_vxlotp_ehs[0] = vxlotp_eh_alloc(kind, alloc.ma());
  ehs->encs_vxlotp_ehs[0]->type_vxlotp_eh = kind;
  ehs->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = nulls;
  ehs->width_vxlotp_ehs = width;
  return ehs;
}

TEST(NetworkChunkEstimate, MetadataReserve) {
  TestAllocator alloc;
  vxlotp_ehs *fix = EstimateStack(alloc, VXLOTP_ETYPE_FIX, 32, false);
  vxlotp_ehs *var = EstimateStack(alloc, VXLOTP_ETYPE_VAR, 0, false);
  vxlotp_ehs *bv = EstimateStack(alloc, VXLOTP_ETYPE_BV, 1, true);
  struct Case {
    const char *name;
    std::vector<vxlotp_ehs *> cols;
    ub4 chnksize, vbsize, want;
  } cases[] = {
      // 32 + 32 + 16 + 4 * 32 bytes round up to one KiB.
      {"one fixed column", {fix}, 512 * 1024, 16 * 1024, 1024},
      // The VAR share halves once: 32 + 32 + 232 + 4 * 512 = 2344 -> 3072.
      {"VAR share halves", {var}, 4096, 4, 3072},
      // Too few buffers whatever the share: the doubling stops, the size stays.
      {"goal out of reach", {var, var, var, var}, 4096, 1024, 2048},
      {"bit vector", {bv}, 64 * 1024, 1024, 1024},
      {"no buffer size", {fix}, 4096, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vxlodl_nett_hdrsize_calc(static_cast<ub2>(c.cols.size()), c.cols.data(), c.chnksize,
                                       c.vbsize),
              c.want);
  }
  for (vxlotp_ehs *e : {fix, var, bv}) vxlotp_ehs_destroy(e, alloc.ma());
}

}  // namespace

}  // namespace colstore_network_chunk_test

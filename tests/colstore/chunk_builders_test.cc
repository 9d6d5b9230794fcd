#include "colstore/chunks/chunk_builders.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "runtime/data_layer_arena.h"
#include "support/data_layer_test_support.h"

namespace colstore_chunk_builders_test {

namespace {

using dltest::MakeStack;

TEST(DataLayerArena, ServesAlignedBlocksAndReportsWhatItCannotHave) {
  vxlmrtms_dlub_t *arena = nullptr;
  ASSERT_EQ(vxlmrtms_dlub_create(&arena, 64), OK_VXLOCOT_RET);
  ub1 *a = static_cast<ub1 *>(vxlmrtms_dlub_alloc_aligned(arena, 3, 1));
  ub1 *b = static_cast<ub1 *>(vxlmrtms_dlub_alloc_aligned(arena, 8, 8));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  EXPECT_GE(b, a + 3);
  // Larger than a unit: a unit of its own, filled whole.
  ub1 *big = static_cast<ub1 *>(vxlmrtms_dlub_alloc_aligned(arena, 1000, 8));
  ASSERT_NE(big, nullptr);
  memset(big, 0xab, 1000);
  auto *last = arena->last_vxlmrtms_dlub;
  // A request no heap can serve is refused and leaves the arena as it was.
  EXPECT_EQ(vxlmrtms_dlub_alloc_aligned(arena, SIZE_MAX / 2, 8), nullptr);
  EXPECT_EQ(vxlmrtms_dlub_alloc_aligned(arena, SIZE_MAX - 4, 8), nullptr);
  EXPECT_EQ(arena->last_vxlmrtms_dlub, last);

  vxlodlma_t ma;
  vxlmrtms_dlub_init(arena, &ma);
  void *p = nullptr;
  EXPECT_EQ(vxlodlma_alloc(&p, SIZE_MAX / 2, &ma, FALSE), FNOMEM_VXLOCOT_RET);
  EXPECT_EQ(vxlodlma_alloc(&p, SIZE_MAX / 2, &ma, TRUE), FNOMEM_VXLOCOT_RET);
  ASSERT_EQ(vxlodlma_alloc(&p, 40, &ma, TRUE), OK_VXLOCOT_RET);
  EXPECT_EQ(vxlodlma_heapfree(p, &ma), OK_VXLOCOT_RET);
  vxlodlma_destroy(&ma);  // releases every unit and the arena
}

TEST(ChunkBuilder, LengthArrayBuffersStopAtSixteen) {
  vxlodlma_t ma;
  vxlodl_cnk *cnk = nullptr;
  ASSERT_EQ(vxlmdl_cnk_create(&cnk, 3, 1, &ma), OK_VXLOCOT_RET);
  EXPECT_EQ(cnk->cid_vxlodl_cnk, 3u);
  EXPECT_EQ(cnk->nvec_vxlodl_cnk, 1);
  EXPECT_EQ(cnk->ehs_vxlodl_cnk, nullptr);
  ASSERT_EQ(cnk->ainf_vxlodl_cnk->type_vxlodl_cnk_ainf, DENSE_VXLODL_CNK_ALLOCT);
  vxlodlma_t *meta = nullptr;
  vxlmdl_get_cnk_metalloc(cnk, &meta);
  EXPECT_EQ(meta->args_vxlodlma, ma.args_vxlodlma);

  vxlodl_vec *vec = vxlodl_vec_alloc(1, 1, 1024, &ma);
  vxlotp_ehs *ehs = MakeStack(VXLOTP_ETYPE_VAR, 0, false, &ma);
  vxlodl_vec_set_ehs(vec, ehs);
  vxlodl_cnk_set_vec(cnk, vec, 0);
  auto *veh = reinterpret_cast<vxlotp_eh_var *>(ehs->encs_vxlotp_ehs[0]);

  // ~4 GiB: refused where the heap cannot grant it, and then nothing is recorded.
  veh->vbsize_vxlotp_eh_var = static_cast<ub4>(-1) & ~0xFFu;
  ub4 bufx = 99;
  if (void *huge = vxlmdl_cnk_get_new_la_buf(cnk, veh, &ma, &bufx)) {
    vxlodlma_heapfree(huge, &ma);
    veh->nbuf_vxlotp_eh_var = 0;
  } else {
    EXPECT_EQ(veh->nbuf_vxlotp_eh_var, 0);
    EXPECT_EQ(bufx, 99u);
  }
  veh->vbsize_vxlotp_eh_var = 64;
  for (ub4 i = 0; i < VXLOTP_VAR_LEN_VB_MAX; i++) {
    void *b = vxlmdl_cnk_get_new_la_buf(cnk, veh, &ma, &bufx);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bufx, i);
    EXPECT_EQ(veh->vbs_vxlotp_eh_var[i], b);
  }
  EXPECT_EQ(vxlmdl_cnk_get_new_la_buf(cnk, veh, &ma, &bufx), nullptr);
  EXPECT_EQ(veh->nbuf_vxlotp_eh_var, VXLOTP_VAR_LEN_VB_MAX);
  vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);  // length arrays go back to the heap
}

class NetworkChunkBuilder : public ::testing::Test {
 protected:
  void SetUp() override {
    ma_ = VXLMRTM_DLCOMMON_CTX;
    cols_[0] = MakeStack(VXLOTP_ETYPE_VAR, 0, false, &ma_);
    cols_[1] = MakeStack(VXLOTP_ETYPE_DSB, 8, false, &ma_);
    cols_[2] = MakeStack(VXLOTP_ETYPE_FIX, 23, true, &ma_);  // weight 24 with its NULL bit
    reinterpret_cast<vxlotp_eh_var *>(cols_[0]->encs_vxlotp_ehs[0])->vbsize_vxlotp_eh_var = kVb;
    reinterpret_cast<vxlotp_eh_var *>(cols_[0]->encs_vxlotp_ehs[0])->nbuf_vxlotp_eh_var = 3;
  }
  void TearDown() override {
    for (vxlotp_ehs *e : cols_) vxlotp_ehs_destroy(e, &ma_);
  }
  static constexpr ub4 kVb = 1024;
  vxlodlma_t ma_;
  vxlotp_ehs *cols_[3];
};

TEST_F(NetworkChunkBuilder, SharesBuffersAmongColumnsAndStaysInsideThePacket) {
  // A data size whose estimate leaves exactly M = 20 buffers.
  ub4 size = 0;
  for (ub4 s = 20 * kVb; s < 40 * kVb && size == 0; s += 8) {
    ub4 meta = vxlodl_nett_hdrsize_calc(3, cols_, s, kVb);
    if (meta <= s && (s - meta) / kVb == 20) size = s;
  }
  ASSERT_NE(size, 0u);
  vxlodl_ncnk *ncnk = nullptr;
  ASSERT_EQ(vxlmdl_ncnk_create(&ncnk, cols_, 3, 32, ROWWISE_VXLODL_NCNK, kVb, size),
            OK_VXLOCOT_RET);
  EXPECT_EQ(ncnk->cid_vxlodl_ncnk, 3u);
  EXPECT_EQ(ncnk->nvec_vxlodl_ncnk, 3);
  EXPECT_EQ(ncnk->max_nvbuf_vxlodl_ncnk, 20u);
  EXPECT_EQ(ncnk->meta_size_vxlodl_ncnk % 1024, 0u);
  const ub2 shares[] = {18, 5, 14};
  for (ub2 c = 0; c < 3; c++) {
    vxlodl_nvec *nv = vxlodl_ncnk_get_nvec(ncnk, c);
    EXPECT_EQ(nv->alloc_nbuf_vxlodl_nvec, shares[c]) << c;
    EXPECT_EQ(nv->nbuf_vxlodl_nvec, 0);
    EXPECT_EQ(nv->vb_size_vxlodl_nvec, kVb);
    EXPECT_EQ(vxlodl_nvec_get_enc(nv, 0)->type_vxlotp_eh,
              cols_[c]->encs_vxlotp_ehs[0]->type_vxlotp_eh);
  }
  // The VAR header copy starts without length arrays.
  auto *veh =
      reinterpret_cast<vxlotp_eh_var *>(vxlodl_nvec_get_enc(vxlodl_ncnk_get_nvec(ncnk, 0), 0));
  EXPECT_EQ(veh->nbuf_vxlotp_eh_var, 0);
  EXPECT_EQ(veh->vbs_vxlotp_eh_var[0], nullptr);

  // Buffers come in request order behind the metadata, up to each share and
  // never past the 20 the packet holds.
  ub1 *base = reinterpret_cast<ub1 *>(ncnk) + ncnk->meta_size_vxlodl_ncnk;
  EXPECT_EQ(vxlmdl_ncnk_get_new_buf(ncnk, 1), base);
  EXPECT_EQ(vxlmdl_ncnk_get_new_la_buf(ncnk, veh), base + kVb);
  EXPECT_EQ(vxlmdl_ncnk_get_new_buf(ncnk, 0), base + 2 * kVb);
  EXPECT_EQ(vxlmdl_ncnk_get_buf(ncnk, 1, 0), base);
  EXPECT_EQ(vxlmdl_ncnk_get_buf(ncnk, 1, 1), nullptr);
  ub4 col1 = 1;
  while (vxlmdl_ncnk_get_new_buf(ncnk, 1) != nullptr) col1++;
  EXPECT_EQ(col1, 5u);
  ub4 more = 0;
  while (vxlmdl_ncnk_get_new_buf(ncnk, 2) != nullptr) more++;
  EXPECT_EQ(more, 13u);  // 20 - 7 taken before
  EXPECT_EQ(vxlmdl_ncnk_get_new_la_buf(ncnk, veh), nullptr);
  EXPECT_EQ(ncnk->nvbuf_vxlodl_ncnk, 20u);

  void *pkt = nullptr, *payload = nullptr;
  ub4 payload_sz = 0;
  vxlmdl_get_nw_pckt(ncnk, 77, &pkt, &payload, &payload_sz);
  EXPECT_EQ(static_cast<ub1 *>(payload), static_cast<ub1 *>(pkt) + 16);
  EXPECT_EQ(reinterpret_cast<ub1 *>(ncnk), static_cast<ub1 *>(payload) + 32);
  EXPECT_EQ(payload_sz, 32 + ncnk->meta_size_vxlodl_ncnk + 20 * kVb);
  EXPECT_LE(payload_sz, 32 + size);
  for (ub2 c = 0; c < 3; c++) EXPECT_EQ(vxlodl_ncnk_get_nvec(ncnk, c)->nprows_vxlodl_nvec, 77u);
  EXPECT_EQ(ncnk->nrow_vxlodl_ncnk, 77u);
  vxlmrtm_free_nw(pkt);
}

TEST_F(NetworkChunkBuilder, NoColumnGetsMoreBuffersThanAVectorHolds) {
  // A packet of nearly 512 KiB has room for about 500 buffers of 1 KiB; a vector holds 64.
  vxlodl_ncnk *ncnk = nullptr;
  ASSERT_EQ(vxlmdl_ncnk_create(&ncnk, cols_, 3, 32, ROWWISE_VXLODL_NCNK, kVb, 512 * kVb - 64),
            OK_VXLOCOT_RET);
  ASSERT_GT(ncnk->max_nvbuf_vxlodl_ncnk, 3u * VXLODL_VEC_MAX_VB_CNK);
  for (ub2 c = 0; c < 3; c++) {
    EXPECT_EQ(vxlodl_ncnk_get_nvec(ncnk, c)->alloc_nbuf_vxlodl_nvec, VXLODL_VEC_MAX_VB_CNK) << c;
    ub4 got = 0;
    while (vxlmdl_ncnk_get_new_buf(ncnk, c) != nullptr) got++;
    EXPECT_EQ(got, VXLODL_VEC_MAX_VB_CNK) << c;
  }
  void *pkt = nullptr, *payload = nullptr;
  ub4 payload_sz = 0;
  vxlmdl_get_nw_pckt(ncnk, 1, &pkt, &payload, &payload_sz);
  vxlmrtm_free_nw(pkt);
}

TEST_F(NetworkChunkBuilder, RefusesWhatDoesNotFitAndKeepsNothing) {
  const struct {
    const char *what;
    ub4 header_sz, vb_size, size;
    vxlocot_ret_t rc;
  } cases[] = {
      {"header without room for the addresses", 8, kVb, 64 * kVb, ERANGE_VXLOCOT_RET},
      {"header breaking the alignment", 20, kVb, 64 * kVb, ERANGE_VXLOCOT_RET},
      {"no buffer size", 32, 0, 64 * kVb, ERANGE_VXLOCOT_RET},
      {"smaller than the chunk head", 32, kVb, 16, FNOMEM_VXLOCOT_RET},
      {"metadata larger than the packet", 32, kVb, 600, FNOMEM_VXLOCOT_RET},
      {"larger than a send buffer", 32, kVb, UINT32_MAX, FNOMEM_VXLOCOT_RET},
  };
  for (const auto &c : cases) {
    vxlodl_ncnk *ncnk = reinterpret_cast<vxlodl_ncnk *>(1);
    EXPECT_EQ(
        vxlmdl_ncnk_create(&ncnk, cols_, 3, c.header_sz, ROWWISE_VXLODL_NCNK, c.vb_size, c.size),
        c.rc)
        << c.what;
    EXPECT_EQ(ncnk, nullptr) << c.what;
  }
}

TEST_F(NetworkChunkBuilder, ColumnwiseChunksHandOutNoLengthArrays) {
  vxlodl_ncnk *ncnk = nullptr;
  ASSERT_EQ(vxlmdl_ncnk_create(&ncnk, cols_, 3, 16, COLUMNWISE_VXLODL_NCNK, kVb, 64 * kVb),
            OK_VXLOCOT_RET);
  auto *veh =
      reinterpret_cast<vxlotp_eh_var *>(vxlodl_nvec_get_enc(vxlodl_ncnk_get_nvec(ncnk, 0), 0));
  EXPECT_EQ(vxlmdl_ncnk_get_new_la_buf(ncnk, veh), nullptr);
  void *pkt = nullptr, *payload = nullptr;
  ub4 sz = 0;
  vxlmdl_get_nw_pckt(ncnk, 0, &pkt, &payload, &sz);
  EXPECT_EQ(sz, 16 + ncnk->meta_size_vxlodl_ncnk);
  vxlmrtm_free_nw(pkt);
}

// The send buffer is not cleared whole: every byte of the packet must still be one the builder or
// the writer put there. Built twice over heaps that fill fresh blocks with different bytes
// (M_PERTURB), the packets must agree byte for byte, and a buffer handed out must read as zeros.
TEST_F(NetworkChunkBuilder, EveryByteOfThePacketIsWrittenWhateverTheHeapHeld) {
  auto build = [&](int perturb) {
    mallopt(M_PERTURB, perturb);
    vxlodl_ncnk *ncnk = nullptr;
    std::vector<ub1> bytes;
    EXPECT_EQ(vxlmdl_ncnk_create(&ncnk, cols_, 3, 32, ROWWISE_VXLODL_NCNK, kVb, 64 * kVb),
              OK_VXLOCOT_RET);
    mallopt(M_PERTURB, 0);
    if (ncnk == nullptr) return bytes;
    auto *veh =
        reinterpret_cast<vxlotp_eh_var *>(vxlodl_nvec_get_enc(vxlodl_ncnk_get_nvec(ncnk, 0), 0));
    std::vector<ub1 *> bufs = {static_cast<ub1 *>(vxlmdl_ncnk_get_new_buf(ncnk, 1)),
                               static_cast<ub1 *>(vxlmdl_ncnk_get_new_la_buf(ncnk, veh)),
                               static_cast<ub1 *>(vxlmdl_ncnk_get_new_buf(ncnk, 0)),
                               static_cast<ub1 *>(vxlmdl_ncnk_get_new_buf(ncnk, 2))};
    for (ub1 *b : bufs) {
      EXPECT_NE(b, nullptr);
      if (b == nullptr) continue;
      for (ub4 i = 0; i < kVb; i++) EXPECT_EQ(b[i], 0) << "byte " << i << " of a fresh buffer";
    }
    memcpy(bufs[0], "\x11\x22\x33", 3);  // a row or two written, most of each buffer not
    memcpy(bufs[2] + 100, "abc", 3);
    void *pkt = nullptr, *payload = nullptr;
    ub4 sz = 0;
    vxlmdl_get_nw_pckt(ncnk, 2, &pkt, &payload, &sz);
    EXPECT_EQ(sz, 32 + ncnk->meta_size_vxlodl_ncnk + 4 * kVb);
    // The last 16 bytes of the caller's 32 in front of the chunk hold this build's addresses,
    // which the sender writes its header over; the rest, the network header's 16 included, goes
    // out as is.
    const ub1 *p = static_cast<const ub1 *>(pkt);
    const ub1 *addresses = p + 16 + 32 - VXLMDL_NCNK_PTRS_SIZE;
    bytes.assign(p, addresses);
    bytes.insert(bytes.end(), addresses + VXLMDL_NCNK_PTRS_SIZE, p + 16 + sz);
    vxlmrtm_free_nw(pkt);
    return bytes;
  };
  const std::vector<ub1> a = build(0x5a), b = build(0xc3);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  for (size_t i = 0; i < a.size(); i++)
    ASSERT_EQ(a[i], b[i]) << "packet byte " << i << " depends on what the heap held";
}

// A length array of another size than the data buffers would break the packet's run of buffers:
// refused.
TEST_F(NetworkChunkBuilder, RefusesALengthArrayOfAnotherBufferSize) {
  vxlodl_ncnk *ncnk = nullptr;
  ASSERT_EQ(vxlmdl_ncnk_create(&ncnk, cols_, 3, 16, ROWWISE_VXLODL_NCNK, kVb, 64 * kVb),
            OK_VXLOCOT_RET);
  auto *veh =
      reinterpret_cast<vxlotp_eh_var *>(vxlodl_nvec_get_enc(vxlodl_ncnk_get_nvec(ncnk, 0), 0));
  veh->vbsize_vxlotp_eh_var = kVb / 2;
  EXPECT_EQ(vxlmdl_ncnk_get_new_la_buf(ncnk, veh), nullptr);
  EXPECT_EQ(veh->nbuf_vxlotp_eh_var, 0);
  EXPECT_EQ(ncnk->nvbuf_vxlodl_ncnk, 0u);
  veh->vbsize_vxlotp_eh_var = kVb;
  EXPECT_NE(vxlmdl_ncnk_get_new_la_buf(ncnk, veh), nullptr);
  void *pkt = nullptr, *payload = nullptr;
  ub4 sz = 0;
  vxlmdl_get_nw_pckt(ncnk, 0, &pkt, &payload, &sz);
  vxlmrtm_free_nw(pkt);
}

using NetworkChunkBuilderDeathTest = NetworkChunkBuilder;

TEST_F(NetworkChunkBuilderDeathTest, DataBuffersOfAColumnwiseChunkAreAProgramError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vxlodl_ncnk *ncnk = nullptr;
  ASSERT_EQ(vxlmdl_ncnk_create(&ncnk, cols_, 3, 16, COLUMNWISE_VXLODL_NCNK, kVb, 64 * kVb),
            OK_VXLOCOT_RET);
  EXPECT_DEATH(vxlmdl_ncnk_get_new_buf(ncnk, 1), "");
  void *pkt = nullptr, *payload = nullptr;
  ub4 sz = 0;
  vxlmdl_get_nw_pckt(ncnk, 0, &pkt, &payload, &sz);
  vxlmrtm_free_nw(pkt);
}

}  // namespace

}  // namespace colstore_chunk_builders_test

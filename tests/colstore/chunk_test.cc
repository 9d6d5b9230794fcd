// Chunks and column vectors: the buffer index, row addressing, the three
// ways of giving a chunk back, and the diagnostic print.
#include "colstore/chunks/chunk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/file_capture.h"
#include "types/test_allocator.h"

namespace colstore_chunk_test {

namespace {

vxlotp_ehs *OneHeaderStack(vxlotp_etype kind, ub4 width_bits, bool nulls, vxlodlma_t *ma) {
  vxlotp_ehs *ehs = nullptr;
  EXPECT_EQ(vxlotp_ehs_create(&ehs, 1, ma), OK_VXLOCOT_RET);
  ehs->encs_vxlotp_ehs[0] = vxlotp_eh_alloc(kind, ma);
  memset(ehs->encs_vxlotp_ehs[0], 0, vxlotp_eh_size(kind));
  ehs->encs_vxlotp_ehs[0]->type_vxlotp_eh = kind;
  ehs->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh = nulls ? TRUE : FALSE;
  ehs->width_vxlotp_ehs = width_bits;
  return ehs;
}

using vxltest::CapturePrinted;

TEST(ChunkVectorIndex, PagesAndIndexGrowAsBuffersAreAppended) {
  TestAllocator alloc;
  vxlodl_vec *vec = vxlodl_vec_alloc(1, 1, 64, alloc.ma());
  ASSERT_NE(vec, nullptr);
  vxlodl_vec_init(vec, 1);
  for (ub4 i = 0; i < 8; i++) ASSERT_NE(vxlodl_vec_get_new_buf(vec, alloc.ma()), nullptr);
  EXPECT_EQ(vec->pp_vxlodl_vec, 1);
  EXPECT_EQ(vec->buffers_vxlodl_vec[0][7], vxlodl_vec_get_buf(vec, 7));

  // The 9th buffer needs a second page, so the one-slot index doubles.
  size_t live = alloc.live();
  vxlodl_vb *ninth = vxlodl_vec_get_new_buf(vec, alloc.ma());
  ASSERT_NE(ninth, nullptr);
  EXPECT_EQ(vec->pp_vxlodl_vec, 2);
  EXPECT_EQ(ninth->index_vxlodl_vb, 8u);
  EXPECT_EQ(vec->buffers_vxlodl_vec[1][0], ninth);
  // Record, data, page and the new index; the old index was given back.
  EXPECT_EQ(alloc.live(), live + 3);
  // Earlier buffers stay reachable through the copied index.
  for (ub4 i = 0; i < 9; i++) EXPECT_EQ(vxlodl_vec_get_buf(vec, i)->index_vxlodl_vb, i);
  vxlodl_vec_destroy_sparse(vec, alloc.ma());
  EXPECT_EQ(alloc.live(), 0u);
}

TEST(ChunkVectorIndex, FailedAppendLeavesTheVectorAsItWas) {
  TestAllocator alloc;
  vxlodl_vec *vec = vxlodl_vec_alloc(1, 1, 32, alloc.ma());
  vxlodl_vec_init(vec, 1);
  for (ub4 i = 0; i < 8; i++) ASSERT_NE(vxlodl_vec_get_new_buf(vec, alloc.ma()), nullptr);
  // The 9th append needs record, data, index and page: fail each in turn.
  for (long n = 0; n < 4; n++) {
    SCOPED_TRACE(n);
    size_t live = alloc.live();
    alloc.FailFrom(n);
    EXPECT_EQ(vxlodl_vec_get_new_buf(vec, alloc.ma()), nullptr);
    alloc.NeverFail();
    EXPECT_EQ(vec->nbuf_vxlodl_vec, 8u);
    // Only a grown index may stay (it is the vector's now).
    EXPECT_LE(alloc.live(), live + 1);
  }
  ASSERT_NE(vxlodl_vec_get_new_buf(vec, alloc.ma()), nullptr);
  EXPECT_EQ(vec->nbuf_vxlodl_vec, 9u);
  vxlodl_vec_destroy_sparse(vec, alloc.ma());
  EXPECT_EQ(alloc.live(), 0u);
}

TEST(ChunkVectorIndex, EmptyIndexGrowsAndEmptyVectorFreesNoPage) {
  TestAllocator alloc;
  vxlodl_vec *empty = vxlodl_vec_alloc(1, 0, 16, alloc.ma());
  vxlodl_vec_init(empty, 1);
  EXPECT_EQ(empty->buffers_vxlodl_vec, nullptr);
  vxlodl_vec_destroy_nw(empty, alloc.ma());  // the allocator complains of foreign frees

  vxlodl_vec *vec = vxlodl_vec_alloc(1, 0, 16, alloc.ma());
  vxlodl_vec_init(vec, 1);
  ASSERT_NE(vxlodl_vec_get_new_buf(vec, alloc.ma()), nullptr);
  EXPECT_EQ(vec->pp_vxlodl_vec, 1);
  vxlodl_vec_destroy_sparse(vec, alloc.ma());
  EXPECT_EQ(alloc.live(), 0u);
}

struct RowCase {
  const char *name;
  bool nulls;
  ub4 width_bits;
  ub4 nprows;
  ub4 rid;
  ub4 want_buf;
  ub4 want_index;
  ub4 want_rem;
};

TEST(ChunkRowAddressing, RowsPerBufferFollowTheLayout) {
  const RowCase cases[] = {
      {"4 bytes, row 0", false, 32, 10000, 0, 0, 0, 4096},
      {"4 bytes, first row of buffer 1", false, 32, 10000, 4096, 1, 0, 4096},
      {"4 bytes, short last buffer", false, 32, 5000, 4096, 1, 0, 904},
      {"4 bytes, last row", false, 32, 5000, 4999, 1, 903, 1},
      {"4 bytes with NULLs, row 9", true, 32, 10000, 9, 0, 9, 3962},
      {"4 bytes with NULLs, 3971 rows a buffer", true, 32, 10000, 3971, 1, 0, 3971},
      {"16 bytes with NULLs", true, 128, 3000, 1016, 1, 0, 1016},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    TestAllocator alloc;
    vxlodl_vec *vec = vxlodl_vec_alloc(1, 1, 16384, alloc.ma());
    vxlodl_vec_init(vec, 1);
    vxlodl_vec_set_ehs(vec, OneHeaderStack(VXLOTP_ETYPE_FIX, c.width_bits, c.nulls, alloc.ma()));
    vec->nprows_vxlodl_vec = c.nprows;
    while (vec->nbuf_vxlodl_vec < 3) ASSERT_NE(vxlodl_vec_get_new_buf(vec, alloc.ma()), nullptr);
    auto *data = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, c.want_buf)->data_vxlodl_vb);
    void *row = nullptr;
    ub4 rem = 0;
    if (!c.nulls) {
      ASSERT_EQ(vxlodl_vec_get_row_by_rid(&row, &rem, vec, c.rid), OK_VXLOCOT_RET);
    } else {
      ub1 *nullbv = nullptr;
      ub4 inull = 0;
      ASSERT_EQ(vxlodl_vec_get_row_by_rid_null(&row, &nullbv, &inull, &rem, vec, c.rid),
                OK_VXLOCOT_RET);
      EXPECT_EQ(nullbv, data + 16384);
      EXPECT_EQ(inull, c.want_index);
    }
    EXPECT_EQ(row, data + c.want_index * (c.width_bits / 8));
    EXPECT_EQ(rem, c.want_rem);
    // Past the rows is refused rather than addressed.
    EXPECT_EQ(vxlodl_vec_get_row_by_rid(&row, &rem, vec, c.nprows), ERANGE_VXLOCOT_RET);
    vxlodl_vec_destroy_sparse(vec, alloc.ma());
  }
}

TEST(ChunkRowAddressing, VariableLengthColumnsAreNotAddressedByRow) {
  TestAllocator alloc;
  vxlodl_vec *vec = vxlodl_vec_alloc(1, 1, 64, alloc.ma());
  vxlodl_vec_init(vec, 1);
  vxlodl_vec_set_ehs(vec, OneHeaderStack(VXLOTP_ETYPE_VAR, 0, false, alloc.ma()));
  vec->nprows_vxlodl_vec = 1;
  ASSERT_NE(vxlodl_vec_get_new_buf(vec, alloc.ma()), nullptr);
  void *row;
  ub4 rem;
  EXPECT_EQ(vxlodl_vec_get_row_by_rid(&row, &rem, vec, 0), ERANGE_VXLOCOT_RET);
  vxlodl_vec_destroy_sparse(vec, alloc.ma());
}

TEST(ChunkAllocationRecord, RecordsCopyTheAllocatorAndFailCleanly) {
  TestAllocator alloc;
  vxlodl_cnk_ainf_t *ainf = nullptr;
  ASSERT_EQ(vxlodl_cnk_ainf_dense_create(&ainf, alloc.ma()), OK_VXLOCOT_RET);
  EXPECT_EQ(ainf->type_vxlodl_cnk_ainf, DENSE_VXLODL_CNK_ALLOCT);
  EXPECT_NE(ainf->metalloc_vxlodl_cnk_ainf, alloc.ma());
  EXPECT_EQ(ainf->metalloc_vxlodl_cnk_ainf->args_vxlodlma, alloc.ma()->args_vxlodlma);
  EXPECT_EQ(ainf->free_fp_vxlodl_cnk_ainf, nullptr);
  vxlodlma_free(ainf->metalloc_vxlodl_cnk_ainf, alloc.ma());
  vxlodlma_free(ainf, alloc.ma());

  for (long n = 0; n < 2; n++) {
    alloc.FailFrom(n);
    EXPECT_EQ(vxlodl_cnk_ainf_sparse_create(&ainf, alloc.ma()), FNOMEM_VXLOCOT_RET);
    EXPECT_EQ(alloc.live(), 0u);
  }
}

// A sparse chunk gives back every piece through the caller's allocator.
TEST(ChunkDestroy, SparseChunkReturnsEveryPiece) {
  TestAllocator alloc;
  vxlodl_cnk_ainf_t *ainf;
  ASSERT_EQ(vxlodl_cnk_ainf_sparse_create(&ainf, alloc.ma()), OK_VXLOCOT_RET);
  vxlodl_cnk *cnk;
  ASSERT_EQ(vxlodl_cnk_create(&cnk, 42, 2, ainf, alloc.ma()), OK_VXLOCOT_RET);
  EXPECT_EQ(cnk->cid_vxlodl_cnk, 42u);
  EXPECT_EQ(cnk->ehs_vxlodl_cnk, nullptr);
  EXPECT_EQ(cnk->cm_vxlodl_cnk, nullptr);
  for (vxlocot_vid_t v = 0; v < 2; v++) {
    vxlodl_vec *vec = vxlodl_vec_alloc(1, 1, 128, alloc.ma());
    vxlodl_vec_init(vec, 1);
    vxlodl_vec_set_ehs(vec, OneHeaderStack(VXLOTP_ETYPE_FIX, 64, false, alloc.ma()));
    for (ub4 i = 0; i < 10u * v; i++) ASSERT_NE(vxlodl_vec_get_new_buf(vec, alloc.ma()), nullptr);
    vxlodl_cnk_set_vec(cnk, vec, v);
  }
  void *stacks;
  ASSERT_EQ(vxlodlma_alloc(&stacks, 2 * sizeof(void *), alloc.ma(), FALSE), OK_VXLOCOT_RET);
  cnk->ehs_vxlodl_cnk = static_cast<vxlotp_ehs **>(stacks);
  vxlodl_cnk_destroy(cnk, alloc.ma());
  EXPECT_EQ(alloc.live(), 0u);
}

// Dense chunks: value buffers go back through heapfree, length arrays too;
// the metadata goes with the arena.
struct DenseHeap {
  TestAllocator meta;
  int heapfrees = 0;
  int destroys = 0;
  vxlodlma_t ma;
  DenseHeap() {
    ma = *meta.ma();
    ma.args_vxlodlma = this;
    ma.alloc_vxlodlma = [](void **buf, size_t size, vxlodlma_args_t args, boolean is_vb) {
      return vxlodlma_alloc(buf, size, static_cast<DenseHeap *>(args)->meta.ma(), is_vb);
    };
    ma.free_vxlodlma = [](void *buf, vxlodlma_args_t args) {
      return vxlodlma_free(buf, static_cast<DenseHeap *>(args)->meta.ma());
    };
    ma.heapfree_vxlodlma = [](void *buf, vxlodlma_args_t args) {
      static_cast<DenseHeap *>(args)->heapfrees++;
      return vxlodlma_free(buf, static_cast<DenseHeap *>(args)->meta.ma());
    };
    ma.destroy_vxlodlma = [](vxlodlma_args_t args) { static_cast<DenseHeap *>(args)->destroys++; };
  }
};

TEST(ChunkDestroy, DenseChunkGivesValueBuffersToTheHeapAndDestroysTheArena) {
  DenseHeap heap;
  vxlodl_cnk_ainf_t *ainf;
  ASSERT_EQ(vxlodl_cnk_ainf_dense_create(&ainf, &heap.ma), OK_VXLOCOT_RET);
  vxlodl_cnk *cnk;
  ASSERT_EQ(vxlodl_cnk_create(&cnk, 1, 1, ainf, &heap.ma), OK_VXLOCOT_RET);
  vxlodl_vec *vec = vxlodl_vec_alloc(1, 1, 32, &heap.ma);
  vxlodl_vec_init(vec, 1);
  vxlotp_ehs *ehs = OneHeaderStack(VXLOTP_ETYPE_VAR, 0, false, &heap.ma);
  auto *veh = reinterpret_cast<vxlotp_eh_var *>(ehs->encs_vxlotp_ehs[0]);
  vxlotp_eh_var_init(veh, VXLOTP_RAW_VCHAR, 0, 10, VXLOTP_LAW_TWO, 32, 33);
  veh->nbuf_vxlotp_eh_var = 2;
  for (int j = 0; j < 2; j++) vxlodlma_alloc(&veh->vbs_vxlotp_eh_var[j], 32, &heap.ma, TRUE);
  vxlodl_vec_set_ehs(vec, ehs);
  for (int i = 0; i < 3; i++) ASSERT_NE(vxlodl_vec_get_new_buf(vec, &heap.ma), nullptr);
  vxlodl_cnk_set_vec(cnk, vec, 0);

  vxlodl_cnk_destroy(cnk, &heap.ma);
  EXPECT_EQ(heap.heapfrees, 5);  // 3 value buffers, 2 length arrays
  EXPECT_EQ(heap.destroys, 1);
  // What an arena would release: here given back by hand.
  EXPECT_EQ(heap.meta.live(), 11u);
  vxlodl_vec_destroy_nw(vec, heap.meta.ma());
  vxlodlma_free(ainf->metalloc_vxlodl_cnk_ainf, heap.meta.ma());
  vxlodlma_free(ainf, heap.meta.ma());
  vxlodlma_free(cnk, heap.meta.ma());
}

struct PacketRelease {
  void *base = nullptr;
  void *ctx = nullptr;
  vxlodl_cnk_ainf *ainf = nullptr;
  int calls = 0;
};
PacketRelease g_release;

TEST(ChunkDestroy, NetworkChunkReleasesItsPacket) {
  DenseHeap heap;
  int packet = 0, ctx = 0;
  vxlodl_cnk_ainf_t *ainf;
  g_release = PacketRelease();
  ASSERT_EQ(vxlodl_cnk_ainf_nw_create(
                &ainf,
                [](void *base, void *c, vxlodl_cnk_ainf *rec) {
                  g_release.base = base;
                  g_release.ctx = c;
                  g_release.ainf = rec;
                  g_release.calls++;
                },
                &packet, &ctx, &heap.ma),
            OK_VXLOCOT_RET);
  vxlodl_cnk *cnk;
  ASSERT_EQ(vxlodl_cnk_create(&cnk, 1, 0, ainf, &heap.ma), OK_VXLOCOT_RET);
  vxlodl_cnk_destroy(cnk, &heap.ma);
  EXPECT_EQ(g_release.calls, 1);
  EXPECT_EQ(g_release.base, &packet);
  EXPECT_EQ(g_release.ctx, &ctx);
  EXPECT_EQ(g_release.ainf, ainf);
  EXPECT_EQ(heap.destroys, 1);
  EXPECT_EQ(heap.heapfrees, 0);
  vxlodlma_free(ainf->metalloc_vxlodl_cnk_ainf, heap.meta.ma());
  vxlodlma_free(ainf, heap.meta.ma());
  vxlodlma_free(cnk, heap.meta.ma());
}

TEST(ChunkDestroyDeathTest, UnknownAllocationTypeStopsTheProcess) {
  TestAllocator alloc;
  vxlodl_cnk_ainf_t ainf = {};
  ainf.type_vxlodl_cnk_ainf = static_cast<vxlodl_cnk_alloct>(7);
  vxlodl_cnk *cnk;
  ASSERT_EQ(vxlodl_cnk_create(&cnk, 1, 0, &ainf, alloc.ma()), OK_VXLOCOT_RET);
  EXPECT_DEATH(vxlodl_cnk_vbuf_destroy(cnk, alloc.ma()),
               "ERROR: Assertion \\(FALSE\\) failed: Unreachable code");
  EXPECT_DEATH(vxlodl_cnk_metadata_destroy(cnk, alloc.ma()),
               "ERROR: Assertion \\(FALSE\\) failed: Unreachable code");
  vxlodlma_free(cnk, alloc.ma());
}

// ---- Printing ----

// One-buffer vector of the given stack with rows copied in.
vxlodl_vec *PrintVec(TestAllocator &alloc, vxlotp_ehs *ehs, const void *rows, size_t bytes,
                     ub4 nrows) {
  vxlodl_vec *vec = vxlodl_vec_alloc(1, 1, 64, alloc.ma());
  vxlodl_vec_init(vec, 1);
  vxlodl_vec_set_ehs(vec, ehs);
  vxlodl_vb *vb = vxlodl_vec_get_new_buf(vec, alloc.ma());
  memset(vb->data_vxlodl_vb, 0, 64);
  memcpy(vb->data_vxlodl_vb, rows, bytes);
  vec->nprows_vxlodl_vec = vec->nlrows_vxlodl_vec = nrows;
  return vec;
}

// A hex dump line: each byte as "%2x " padded to the line's bytes, then the text.
std::string HexLine(const std::string &prefix, const std::string &hex, const std::string &text,
                    size_t line_bytes = 16) {
  std::string h = hex + " ";
  h.resize(3 * line_bytes, ' ');
  return prefix + h + text + "\n";
}

std::string RowLines(const std::string &printed) {
  size_t at = printed.find("\nVector Data:\n");
  return at == std::string::npos ? "" : printed.substr(at + 14);
}

TEST(ChunkPrint, RowLinesByTopHeader) {
  struct Case {
    const char *name;
    vxlotp_etype kind;
    ub4 width_bits;
    std::vector<ub1> rows;
    ub4 nrows;
    std::function<void(vxlotp_eh *)> fill;
    const char *want;
  };
  auto le8 = [](sb8 v) {
    std::vector<ub1> b(8);
    memcpy(b.data(), &v, 8);
    return b;
  };
  // 2021-03-04 05:06:07.000008 and 30:01:02.000003 in their packed forms.
  sb8 dt = (((((2021ll * 13 + 3) << 5 | 4) << 17) | (5 << 12 | 6 << 6 | 7)) << 24) + 8;
  sb8 tm = ((30ll << 12 | 1 << 6 | 2) << 24) + 3;
  sb4 d4 = 2020 << 9 | 2 << 5 | 29;
  std::vector<ub1> d4b(4);
  memcpy(d4b.data(), &d4, 4);
  const Case cases[] = {
      {"year",
       VXLOTP_ETYPE_DATE,
       8,
       {120},
       1,
       [](vxlotp_eh *eh) {
         reinterpret_cast<vxlotp_eh_date *>(eh)->type_vxlotp_eh_date = VXLOTP_YEAR;
       },
       "0:\t2020\n\n"},
      {"date", VXLOTP_ETYPE_DATE, 32, d4b, 1,
       [](vxlotp_eh *eh) {
         reinterpret_cast<vxlotp_eh_date *>(eh)->type_vxlotp_eh_date = VXLOTP_DATE;
       },
       "0:\t1034333\t2020-02-29\n\n"},
      {"datetime", VXLOTP_ETYPE_DATE, 64, le8(dt), 1,
       [](vxlotp_eh *eh) {
         reinterpret_cast<vxlotp_eh_date *>(eh)->type_vxlotp_eh_date = VXLOTP_DATE_TIME;
       },
       nullptr},
      {"time", VXLOTP_ETYPE_DATE, 64, le8(tm), 1,
       [](vxlotp_eh *eh) {
         reinterpret_cast<vxlotp_eh_date *>(eh)->type_vxlotp_eh_date = VXLOTP_TIME;
       },
       nullptr},
      {"negative 2-byte decimal",
       VXLOTP_ETYPE_DSB,
       16,
       {0xFE, 0xFF, 0x05, 0x00},
       2,
       nullptr,
       "0:\t-2\n1:\t5\n\n"},
      {"16-byte decimal limbs",
       VXLOTP_ETYPE_DSB,
       128,
       {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0},
       1,
       nullptr,
       "0:\t000000001000000002000000003000000004.\n\n"},
      {"dictionary 4_2",
       VXLOTP_ETYPE_DICT,
       48,
       {7, 0, 0, 0, 3, 0},
       1,
       [](vxlotp_eh *eh) {
         reinterpret_cast<vxlotp_eh_dict *>(eh)->dictwt_vxlotp_eh_dict = VXLOTPDT_DICTWT_4_2;
       },
       "0:\t7.3\n\n"},
      {"dictionary 8_0",
       VXLOTP_ETYPE_DICT,
       64,
       {0, 0, 0, 0, 1, 0, 0, 0},
       1,
       [](vxlotp_eh *eh) {
         reinterpret_cast<vxlotp_eh_dict *>(eh)->dictwt_vxlotp_eh_dict = VXLOTPDT_DICTWT_8_0;
       },
       "0:\t4294967296\n\n"},
      {"bits", VXLOTP_ETYPE_BITS, 3, {0b101110}, 2, nullptr, "0:\t110\n1:\t101\n\n"},
      {"rowid", VXLOTP_ETYPE_ROWID, 64, {0, 0, 0, 0, 2, 0, 0, 0}, 1, nullptr, "0:\t8589934592\n\n"},
      {"integer: low 32 bits",
       VXLOTP_ETYPE_INTEGER,
       64,
       {1, 0, 0, 0, 1, 0, 0, 0},
       1,
       nullptr,
       "0:\t1\n\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestAllocator alloc;
    vxlotp_ehs *ehs = OneHeaderStack(c.kind, c.width_bits, false, alloc.ma());
    if (c.kind == VXLOTP_ETYPE_BITS) {
      reinterpret_cast<vxlotp_eh_bits *>(ehs->encs_vxlotp_ehs[0])->numbits_vxlotp_eh_bits = 3;
    }
    if (c.fill) c.fill(ehs->encs_vxlotp_ehs[0]);
    vxlodl_vec *vec = PrintVec(alloc, ehs, c.rows.data(), c.rows.size(), c.nrows);
    std::string out =
        CapturePrinted([&](FILE *f) { EXPECT_EQ(vxlodl_vec_print(f, vec), OK_VXLOCOT_RET); });
    if (c.want != nullptr) {
      EXPECT_EQ(RowLines(out), c.want);
    } else if (c.kind == VXLOTP_ETYPE_DATE && std::string(c.name) == "datetime") {
      EXPECT_EQ(RowLines(out),
                "0:\t" + std::to_string(static_cast<ub8>(dt)) + "\t2021-03-04 05:06:07.000008\n\n");
    } else {
      EXPECT_EQ(RowLines(out),
                "0:\t" + std::to_string(static_cast<ub8>(tm)) + "\t0030:01:02.000003\n\n");
    }
    vxlodl_vec_destroy_sparse(vec, alloc.ma());
  }
}

TEST(ChunkPrint, NullRowsAndChunkHead) {
  TestAllocator alloc;
  vxlotp_ehs *ehs = OneHeaderStack(VXLOTP_ETYPE_DSB, 32, true, alloc.ma());
  reinterpret_cast<vxlotp_eh_dsb *>(ehs->encs_vxlotp_ehs[0])->width_vxlotp_eh_dsb = VXLOTP_DSBW_4;
  ub1 rows[8] = {9, 0, 0, 0, 0, 0, 0, 0};
  vxlodl_vec *vec = PrintVec(alloc, ehs, rows, sizeof(rows), 2);
  static_cast<ub1 *>(vxlodl_vec_get_buf(vec, 0)->data_vxlodl_vb)[63] = 0x02;  // row 1 NULL
  vxlodl_cnk_ainf_t *ainf;
  vxlodl_cnk_ainf_sparse_create(&ainf, alloc.ma());
  vxlodl_cnk *cnk;
  vxlodl_cnk_create(&cnk, 5, 1, ainf, alloc.ma());
  vxlodl_cnk_set_vec(cnk, vec, 0);
  vxlodl_cnk_set_nrow(cnk, 2);
  std::string out =
      CapturePrinted([&](FILE *f) { EXPECT_EQ(vxlodl_cnk_print(f, cnk), OK_VXLOCOT_RET); });
  EXPECT_EQ(
      out.rfind("CID:\t5\nNVec:\t1\nNRow:\t2\n\nVec 0:\nNLRows:\t\t2\nNPRows:\t\t2\nNBuf:\t\t1\n"
                "NEnc:\t\t1\n",
                0),
      0u);
  EXPECT_EQ(RowLines(out), "0:\t9\n1:\tNULL\n\n");
  vxlodl_cnk_destroy(cnk, alloc.ma());
  EXPECT_EQ(alloc.live(), 0u);
}

TEST(ChunkPrint, VariableLengthRowsInHex) {
  TestAllocator alloc;
  vxlotp_ehs *ehs = OneHeaderStack(VXLOTP_ETYPE_VAR, 0, true, alloc.ma());
  auto *veh = reinterpret_cast<vxlotp_eh_var *>(ehs->encs_vxlotp_ehs[0]);
  vxlotp_eh_var_init(veh, VXLOTP_RAW_VCHAR, 0, 20, VXLOTP_LAW_TWO, 16, 33);
  veh->nprows_vxlotp_eh_var = 3;
  veh->nbuf_vxlotp_eh_var = 1;
  ub2 lens[8] = {2, 0xFFFF, 18};
  vxlodlma_alloc(&veh->vbs_vxlotp_eh_var[0], 16, alloc.ma(), TRUE);
  memcpy(veh->vbs_vxlotp_eh_var[0], lens, 16);
  // Buffer size 64: "hi", a NULL, then 18 bytes that still fit buffer 0.
  const char text[] = "hi0123456789ABCDEFGH";
  vxlodl_vec *vec = PrintVec(alloc, ehs, text, 20, 3);
  std::string out =
      CapturePrinted([&](FILE *f) { EXPECT_EQ(vxlodl_vec_print(f, vec), OK_VXLOCOT_RET); });
  EXPECT_EQ(RowLines(out),
            HexLine("00000:(0002)- ", "68 69", "hi") +
                HexLine("00001:(0006)- ", "3c 4e 55 4c 4c 3e", "<NULL>") +
                HexLine("00002:(0018)- ", "30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46",
                        "0123456789ABCDEF") +
                HexLine("              ", "47 48", "GH") + "\n");
  vxlodlma_free(veh->vbs_vxlotp_eh_var[0], alloc.ma());
  vxlodl_vec_destroy_sparse(vec, alloc.ma());
}

TEST(ChunkPrint, EmptyHexRowPrintsNull) {
  std::string out =
      CapturePrinted([](FILE *f) { vxlodlf_log_row_info_in_hex_format(f, 7, "", 0, 16); });
  EXPECT_EQ(out, "00007:(0000)- NULL\n");
  out = CapturePrinted([](FILE *f) {
    vxlodlf_log_str_in_hex_format(f,
                                  "\x01"
                                  "A",
                                  2, 4);
  });
  EXPECT_EQ(out, HexLine("", " 1 41", ".A", 4));
}

}  // namespace

}  // namespace colstore_chunk_test

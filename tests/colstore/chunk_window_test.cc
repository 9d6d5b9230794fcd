#include "colstore/reads/chunk_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "colstore/chunks/chunk_builders.h"
#include "colstore/store/chunk_store_writer.h"
#include "support/data_layer_test_support.h"

namespace cwtest {

// Expected content of the three test columns: c0 8-byte integers, c1
// nullable 4-byte integers, c2 nullable variable-length strings.
ub8 C0(ub4 cid, ub4 row) {
  return static_cast<ub8>(cid) * 100000 + row;
}
bool C1Null(ub4 row) {
  return row % 5 == 0;
}
ub4 C1(ub4 row) {
  return row * 7 + 1;
}
bool C2Null(ub4 row) {
  return row % 11 == 0;
}
std::string C2(ub4 cid, ub4 row) {
  return std::string(row % 13, static_cast<char>('a' + (cid + row) % 26));
}
// c2 of a chunk that holds it as nullable 8-byte integers instead.
ub8 C2Fixed(ub4 cid, ub4 row) {
  return static_cast<ub8>(cid) * 7777 + 3ull * row;
}

namespace {

void SetNull(ub1 *buf, ub4 vb_size, ub4 i) {
  buf[vb_size - (i >> 3) - 1] |= static_cast<ub1>(1u << (i & 7));
}

// Fills a fixed-width column of width bytes: value(row) or NULL.
template <typename T, typename V, typename N>
void FillFixed(vxlodl_vec *vec, vxlodlma_t *ma, ub4 nrow, bool nulls, V value, N is_null) {
  ub4 vb = vec->vb_size_vxlodl_vec;
  ub4 per =
      nulls ? static_cast<ub4>(8ull * vb / (8 * sizeof(T) + 1)) : vb / static_cast<ub4>(sizeof(T));
  ub1 *buf = nullptr;
  for (ub4 r = 0; r < nrow; r++) {
    ub4 i = r % per;
    if (i == 0) {
      buf = static_cast<ub1 *>(vxlodl_vec_get_new_buf(vec, ma)->data_vxlodl_vb);
      memset(buf, 0, vb);
    }
    T v = static_cast<T>(value(r));
    memcpy(buf + i * sizeof(T), &v, sizeof(T));
    if (nulls && is_null(r)) SetNull(buf, vb, i);
  }
}

}  // namespace

// A built chunk of the three columns (vb_size-byte value buffers), or with
// one nullable fixed column of `width` bytes only when width is not 0; c2 is
// of fixed width (C2Fixed) when fixed_c2.
vxlodl_cnk *BuildChunkOf(ub4 cid, ub4 nrow, ub4 vb_size, ub4 width, bool fixed_c2) {
  vxlodlma_t ma;
  vxlodl_cnk *cnk = nullptr;
  ub2 nvec = width != 0 ? 1 : 3;
  if (vxlmdl_cnk_create(&cnk, cid, nvec, &ma) != OK_VXLOCOT_RET) return nullptr;
  if (width != 0) {
    vxlodl_vec *vec = vxlodl_vec_alloc(1, 8, vb_size, &ma);
    vxlodl_vec_set_ehs(vec, dltest::MakeStack(VXLOTP_ETYPE_DSB, 8 * width, true, &ma));
    auto val = [](ub4 r) { return static_cast<ub8>(r) * 2654435761u; };
    auto nul = [](ub4 r) { return r % 3 == 0; };
    if (width == 1) FillFixed<ub1>(vec, &ma, nrow, true, val, nul);
    if (width == 4) FillFixed<ub4>(vec, &ma, nrow, true, val, nul);
    if (width == 8) FillFixed<ub8>(vec, &ma, nrow, true, val, nul);
    vec->nprows_vxlodl_vec = vec->nlrows_vxlodl_vec = nrow;
    vxlodl_cnk_set_vec(cnk, vec, 0);
  } else {
    vxlodl_vec *v0 = vxlodl_vec_alloc(1, 8, vb_size, &ma);
    vxlodl_vec_set_ehs(v0, dltest::MakeStack(VXLOTP_ETYPE_DSB, 64, false, &ma));
    FillFixed<ub8>(
        v0, &ma, nrow, false, [&](ub4 r) { return C0(cid, r); }, [](ub4) { return false; });
    vxlodl_vec *v1 = vxlodl_vec_alloc(1, 8, vb_size, &ma);
    vxlodl_vec_set_ehs(v1, dltest::MakeStack(VXLOTP_ETYPE_DSB, 32, true, &ma));
    FillFixed<ub4>(v1, &ma, nrow, true, C1, C1Null);
    vxlodl_vec *v2 = vxlodl_vec_alloc(1, 8, vb_size, &ma);
    if (fixed_c2) {
      vxlodl_vec_set_ehs(v2, dltest::MakeStack(VXLOTP_ETYPE_DSB, 64, true, &ma));
      FillFixed<ub8>(
          v2, &ma, nrow, true, [&](ub4 r) { return C2Fixed(cid, r); }, C2Null);
    } else {
      vxlotp_ehs *ehs = dltest::MakeStack(VXLOTP_ETYPE_VAR, 0, true, &ma);
      vxlodl_vec_set_ehs(v2, ehs);
      auto *veh = reinterpret_cast<vxlotp_eh_var *>(ehs->encs_vxlotp_ehs[0]);
      veh->lawidth_vxlotp_eh_var = VXLOTP_LAW_TWO;
      veh->vbsize_vxlotp_eh_var = 2 * ((nrow + 7) / 8 + 1);  // eight length buffers
      veh->nprows_vxlotp_eh_var = nrow;
      for (int i = 0; i < 8; i++) vxlmdl_cnk_get_new_la_buf(cnk, veh, &ma, nullptr);
      ub1 *buf = nullptr;
      ub4 off = vb_size;
      for (ub4 r = 0; r < nrow; r++) {
        ub4 pos = 2 * r;
        auto *len = reinterpret_cast<ub2 *>(
            static_cast<ub1 *>(veh->vbs_vxlotp_eh_var[pos / veh->vbsize_vxlotp_eh_var]) +
            pos % veh->vbsize_vxlotp_eh_var);
        if (C2Null(r)) {
          *len = 0xFFFF;
          continue;
        }
        std::string s = C2(cid, r);
        // A value never straddles buffers: the rest of a buffer stays unused.
        if (off + s.size() > vb_size) {
          buf = static_cast<ub1 *>(vxlodl_vec_get_new_buf(v2, &ma)->data_vxlodl_vb);
          memset(buf, '#', vb_size);
          off = 0;
        }
        memcpy(buf + off, s.data(), s.size());
        off += static_cast<ub4>(s.size());
        *len = static_cast<ub2>(s.size());
      }
    }
    for (vxlodl_vec *v : {v0, v1, v2}) v->nprows_vxlodl_vec = v->nlrows_vxlodl_vec = nrow;
    vxlodl_cnk_set_vec(cnk, v0, 0);
    vxlodl_cnk_set_vec(cnk, v1, 1);
    vxlodl_cnk_set_vec(cnk, v2, 2);
  }
  vxlodl_cnk_set_nrow(cnk, nrow);
  if (vxlmdlc_precalc_cnk_info(cnk) != OK_VXLOCOT_RET) return nullptr;
  return cnk;
}

vxlodl_cnk *BuildChunk(ub4 cid, ub4 nrow, ub4 vb_size, ub4 width = 0) {
  return BuildChunkOf(cid, nrow, vb_size, width, false);
}

namespace {

bool IsNull(const vxlmdlq_cnkv_t *w, ub4 col, ub4 i) {
  ub4 idx = w->nullbitvec_startidx_vxlmdlq_cnkv[col] + i;
  return (w->nullbitvec_vxlmdlq_cnkv[col][-static_cast<long>(idx >> 3) - 1] >> (idx & 7)) & 1;
}

bool InsideBuffer(const vxlodl_vec *vec, const ub1 *from, size_t len) {
  for (ub4 b = 0; b < vec->nbuf_vxlodl_vec; b++) {
    auto *d = static_cast<const ub1 *>(vxlodl_vec_get_buf(vec, b)->data_vxlodl_vb);
    if (from >= d && from + len <= d + vec->vb_size_vxlodl_vec) return true;
  }
  return false;
}

}  // namespace

// Checks a window of a chunk made by BuildChunk (three columns, query
// column l = vector map[l]) against the expected values; adds every row seen
// to rows as (cid << 32 | row).
void CheckWindow(const vxlmdlq_cnkv_t *w, const vxlodl_cnk *cnk, const ub4 *map,
                 std::vector<ub8> *rows) {
  ub4 cid = cnk->cid_vxlodl_cnk;
  ub4 first = w->start_rid_vxlmdlq_cnkv + w->invalid_nrows_vxlmdlq_cnkv;
  ASSERT_LE(first + w->nrows_vxlmdlq_cnkv, cnk->nrow_vxlodl_cnk);
  for (ub4 l = 0; l < w->ncols_vxlmdlq_cnkv; l++) {
    ub4 v = map != nullptr ? map[l] : l;
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    const ub1 *addr = w->coladdr_vxlmdlq_cnkv[l];
    size_t bytes = 0;
    for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) {
      ub4 r = first + i;
      if (v == 0) {
        ub8 x;
        memcpy(&x, addr + 8 * i, 8);
        ASSERT_EQ(x, C0(cid, r)) << "row " << r;
        bytes += 8;
      } else if (v == 1) {
        ASSERT_EQ(IsNull(w, l, i), C1Null(r)) << "row " << r;
        ub4 x;
        memcpy(&x, addr + 4 * i, 4);
        if (!C1Null(r)) {
          ASSERT_EQ(x, C1(r)) << "row " << r;
        }
        bytes += 4;
      } else if (!vxlotp_ehs_is_var(vec->estack_vxlodl_vec)) {
        ASSERT_EQ(IsNull(w, l, i), C2Null(r)) << "row " << r;
        ub8 x;
        memcpy(&x, addr + 8 * i, 8);
        if (!C2Null(r)) {
          ASSERT_EQ(x, C2Fixed(cid, r)) << "row " << r;
        }
        bytes += 8;
      } else {
        if (C2Null(r)) continue;
        std::string want = C2(cid, r);
        ASSERT_EQ(std::string(reinterpret_cast<const char *>(addr + bytes), want.size()), want)
            << "row " << r;
        bytes += want.size();
      }
    }
    // A window never runs past the buffer its column starts in.
    if (bytes > 0) {
      EXPECT_TRUE(InsideBuffer(vec, addr, bytes)) << "column " << v << " at row " << first;
    }
  }
  for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++)
    rows->push_back((static_cast<ub8>(cid) << 32) | (first + i));
}

}  // namespace cwtest

namespace colstore_chunk_window_test {

namespace {

using cwtest::BuildChunk;

void DestroyChunk(vxlodl_cnk *cnk) {
  vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
}

struct Schema {
  explicit Schema(std::vector<ub4> ids) {
    EXPECT_EQ(vxlmdlq_schema_create(&s, static_cast<ub4>(ids.size())), VXLMDLQOK);
    for (ub4 i = 0; i < ids.size(); i++)
      EXPECT_EQ(vxlmdlq_schema_setup_col(s, i, ids[i]), VXLMDLQOK);
  }
  ~Schema() { vxlmdlq_schema_destroy(s); }
  vxlmdlq_schema_t *s = nullptr;
};

// An iterator with the snapshot pool's operations, positioned on cnk.
vxlmdlq_cnk_iter_t *Position(vxlodl_cnk *cnk, vxlmdlq_schema_t *schema, int *rc) {
  vxlmdlq_cnk_iter_t *it = nullptr;
  EXPECT_EQ(vxlmdlq_cnk_iter_create_s(&it, schema), VXLMDLQOK);
  it->vxlmdlq_cnk_iter_get_next_cnkv_int = vxlmdlqs_cnk_iter_get_next_cnkv;
  it->vxlmdlq_cnk_iter_get_next_cnkv_var_int = vxlmdlqs_cnk_iter_var_get_next_cnkv;
  it->vxlmdlq_cnk_iter_get_ehs_int = vxlmdlqs_cnk_iter_get_ehs;
  it->vxlmdlq_cnk_iter_create_iter_int = vxlmdlqs_tk_create_iter;
  it->pid_vxlmdlq_cnk_iter = 9;
  *rc = vxlmdlqs_tk_create_iter(cnk, it, 9, vxlmdlq_view_at(0));
  return it;
}

// An iterator positioned on the first of cnks with the others queued behind it.
vxlmdlq_cnk_iter_t *PositionOnQueue(const std::vector<vxlodl_cnk *> &cnks, vxlmdlq_schema_t *schema,
                                    int *rc) {
  vxlmdlq_cnk_iter_t *it = Position(cnks[0], schema, rc);
  for (size_t i = 1; i < cnks.size(); i++)
    vxlmdlu_deque_push_back(&it->rcnks_vxlmdlq_cnk_iter, cnks[i]);
  vxlmdlu_deque_setup_iter(&it->rcnks_vxlmdlq_cnk_iter, &it->rcnks_it_vxlmdlq_cnk_iter);
  return it;
}

TEST(ChunkWindowTest, SchemasAndWindowBlocks) {
  vxlmdlq_schema_t *s = nullptr;
  ASSERT_EQ(vxlmdlq_schema_create(&s, 3), VXLMDLQOK);
  EXPECT_EQ(vxlmdlq_schema_size(s), 16u);
  for (ub4 i = 0; i < 3; i++) EXPECT_EQ(s->map_vxlmdlq_schema[i], VXLMDLQ_SCHEMA_UNSET);
  EXPECT_EQ(vxlmdlq_schema_setup_col(s, 1, 4), VXLMDLQOK);
  EXPECT_EQ(s->map_vxlmdlq_schema[1], 3u);
  EXPECT_EQ(vxlmdlq_schema_setup_col(s, 3, 1), VXLMDLQERRBADPARAM);
  vxlmdlq_schema_t *t = nullptr;
  ASSERT_EQ(vxlmdlq_schema_create(&t, 3), VXLMDLQOK);
  EXPECT_TRUE(vxlmdlq_schema_equal(s, s));
  EXPECT_FALSE(vxlmdlq_schema_equal(s, t));  // equal content, other object
  EXPECT_FALSE(vxlmdlq_schema_equal(nullptr, nullptr));
  vxlmdlq_schema_destroy(s);
  vxlmdlq_schema_destroy(t);

  // Odd column counts keep every window of a block aligned, arrays behind
  // the record, the chain ending at the last.
  vxlmdlq_cnkv_t *w = nullptr;
  ASSERT_EQ(vxlmdlq_cnkv_create_multi(&w, 3, 4), VXLMDLQOK);
  int n = 0;
  for (vxlmdlq_cnkv_t *c = w; c != nullptr; c = c->next_vxlmdlq_cnkv, n++) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 8, 0u);
    EXPECT_EQ(c->ncols_vxlmdlq_cnkv, 3);
    EXPECT_EQ(reinterpret_cast<void *>(c->coladdr_vxlmdlq_cnkv), static_cast<void *>(c + 1));
    c->coladdr_vxlmdlq_cnkv[2] = nullptr;
    c->nullbitvec_startidx_vxlmdlq_cnkv[2] = 7;  // writable (ASan checks the bounds)
  }
  EXPECT_EQ(n, 4);
  vxlmdlq_cnkv_destroy(w);  // one block (ASan reports a leak or a bad free otherwise)
  vxlmdlq_cnkv_destroy(nullptr);
}

TEST(ChunkWindowTest, AnIteratorWithoutOperationsEndsAtOnce) {
  Schema sch({1});
  vxlmdlq_cnk_iter_t *it = nullptr;
  ASSERT_EQ(vxlmdlq_cnk_iter_create_s(&it, sch.s), VXLMDLQOK);
  EXPECT_EQ(vxlmdlq_cnk_iter_getnumcols(it), 1u);
  vxlmdlq_cnkv_t *w = nullptr;
  ASSERT_EQ(vxlmdlq_cnkv_create(&w, 1), VXLMDLQOK);
  EXPECT_EQ(vxlmdlq_cnk_iter_get_next_cnkv(it, w, 100), VXLMDLQEOC);
  vxlotp_ehs **ehs = reinterpret_cast<vxlotp_ehs **>(&w);
  ub4 n = 0;
  EXPECT_EQ(vxlmdlq_cnk_iter_get_ehs(it, &ehs, &n), VXLMDLQERROBJNOTFOUND);
  EXPECT_EQ(ehs, nullptr);
  vxlmdlq_cnkv_destroy(w);
  vxlmdlq_cnk_iter_destroy(it);
}

TEST(ChunkWindowTest, NullableWordColumnFillsA16KiBBufferWith3971Rows) {
  vxlodl_cnk *cnk = BuildChunk(1, 9000, 16384, 4);
  ASSERT_NE(cnk, nullptr);
  int rc = 0;
  vxlmdlq_cnk_iter_t *it = Position(cnk, nullptr, &rc);
  ASSERT_EQ(rc, VXLMDLQOK);
  vxlmdlq_cnkv_t *w = nullptr;
  ASSERT_EQ(vxlmdlq_cnkv_create(&w, 1), VXLMDLQOK);
  auto *buf1 = static_cast<ub1 *>(vxlodl_vec_get_buf(cnk->vecs_vxlodl_cnk[0], 1)->data_vxlodl_vb);
  const struct {
    ub4 max_rows, start, rows;
  } steps[] = {
      {5000, 0, 3971},       // cut at the buffer's last row
      {10, 3971, 10},        // the next window starts in the next buffer
      {100000, 3981, 3961},  // the rest of buffer 1
      {100000, 7942, 1058},
  };
  for (const auto &s : steps) {
    ASSERT_EQ(vxlmdlq_cnk_iter_get_next_cnkv(it, w, s.max_rows), VXLMDLQOK);
    EXPECT_EQ(w->start_rid_vxlmdlq_cnkv, s.start);
    EXPECT_EQ(w->nrows_vxlmdlq_cnkv, s.rows);
    EXPECT_EQ(w->part_id_vxlmdlq_cnkv, 9u);
    if (s.start == 3971) {
      EXPECT_EQ(w->coladdr_vxlmdlq_cnkv[0], buf1);
      EXPECT_EQ(w->nullbitvec_vxlmdlq_cnkv[0], buf1 + 16384);
      EXPECT_EQ(w->nullbitvec_startidx_vxlmdlq_cnkv[0], 0u);
    }
    if (s.start == 3981) {
      EXPECT_EQ(w->nullbitvec_startidx_vxlmdlq_cnkv[0], 10u);
    }
  }
  EXPECT_EQ(vxlmdlq_cnk_iter_get_next_cnkv(it, w, 10), VXLMDLQEOC);
  vxlmdlq_cnkv_destroy(w);
  vxlmdlq_cnk_iter_destroy(it);
  DestroyChunk(cnk);
}

// Reads one nullable fixed column through windows of the given size and
// compares every value and NULL bit with what was written.
TEST(ChunkWindowTest, FixedColumnsReadBackAcrossBufferLayouts) {
  const struct {
    ub4 width, vb_size, nrow, max_rows;
  } cases[] = {
      {1, 4096, 9000, 100000},  // 3640 rows a buffer: the bitmap estimate alone allows 3641
      {1, 1024, 3000, 77},
      {4, 1024, 2000, 1000},
      {8, 1024, 1500, 13},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "width " << c.width << " vb " << c.vb_size << " max " << c.max_rows);
    vxlodl_cnk *cnk = BuildChunk(2, c.nrow, c.vb_size, c.width);
    ASSERT_NE(cnk, nullptr);
    int rc = 0;
    vxlmdlq_cnk_iter_t *it = Position(cnk, nullptr, &rc);
    ASSERT_EQ(rc, VXLMDLQOK);
    vxlmdlq_cnkv_t *w = nullptr;
    ASSERT_EQ(vxlmdlq_cnkv_create(&w, 1), VXLMDLQOK);
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[0];
    ub4 cap = static_cast<ub4>(8ull * c.vb_size / (8 * c.width + 1));
    ub4 next = 0;
    while ((rc = vxlmdlq_cnk_iter_get_next_cnkv(it, w, c.max_rows)) == VXLMDLQOK) {
      ASSERT_EQ(w->start_rid_vxlmdlq_cnkv, next);
      ASSERT_GT(w->nrows_vxlmdlq_cnkv, 0u);
      ASSERT_LE(w->nrows_vxlmdlq_cnkv, c.max_rows);
      for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) {
        ub4 r = next + i;
        // Where the writer put row r.
        auto *d = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, r / cap)->data_vxlodl_vb);
        ASSERT_EQ(w->coladdr_vxlmdlq_cnkv[0] + i * c.width, d + (r % cap) * c.width) << "row " << r;
        ub4 idx = w->nullbitvec_startidx_vxlmdlq_cnkv[0] + i;
        bool null =
            (w->nullbitvec_vxlmdlq_cnkv[0][-static_cast<long>(idx >> 3) - 1] >> (idx & 7)) & 1;
        ASSERT_EQ(null, r % 3 == 0) << "row " << r;
      }
      next += w->nrows_vxlmdlq_cnkv;
    }
    EXPECT_EQ(rc, VXLMDLQEOC);
    EXPECT_EQ(next, c.nrow);
    vxlmdlq_cnkv_destroy(w);
    vxlmdlq_cnk_iter_destroy(it);
    DestroyChunk(cnk);
  }
}

TEST(ChunkWindowTest, MixedColumnsThroughASchemaReadBackWithoutCrossingBuffers) {
  vxlodl_cnk *cnk = BuildChunk(5, 700, 256);
  ASSERT_NE(cnk, nullptr);
  // Query columns in another order than the vectors: string, long, int.
  Schema sch({3, 1, 2});
  const ub4 map[] = {2, 0, 1};
  for (ub4 max_rows : {1u, 7u, 1000u}) {
    SCOPED_TRACE(max_rows);
    int rc = 0;
    vxlmdlq_cnk_iter_t *it = Position(cnk, sch.s, &rc);
    ASSERT_EQ(rc, VXLMDLQOK);
    // A variable-length column switches the iterator to the walk by lengths.
    EXPECT_EQ(it->vxlmdlq_cnk_iter_get_next_cnkv_int, vxlmdlqs_cnk_iter_var_get_next_cnkv);
    vxlotp_ehs **ehs = nullptr;
    ub4 n = 0;
    ASSERT_EQ(vxlmdlq_cnk_iter_get_ehs(it, &ehs, &n), VXLMDLQOK);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(ehs[0], cnk->ehs_vxlodl_cnk[2]);
    EXPECT_EQ(ehs[1], cnk->ehs_vxlodl_cnk[0]);
    vxlmdlq_cnkv_t *w = nullptr;
    ASSERT_EQ(vxlmdlq_cnkv_create(&w, 3), VXLMDLQOK);
    std::vector<ub8> rows;
    while ((rc = vxlmdlq_cnk_iter_get_next_cnkv(it, w, max_rows)) == VXLMDLQOK) {
      ASSERT_LE(w->nrows_vxlmdlq_cnkv, max_rows);
      cwtest::CheckWindow(w, cnk, map, &rows);
      if (HasFatalFailure()) break;
    }
    EXPECT_EQ(rc, VXLMDLQEOC);
    ASSERT_EQ(rows.size(), 700u);
    for (ub4 r = 0; r < 700; r++) ASSERT_EQ(rows[r], (5ull << 32) | r);
    vxlmdlq_cnkv_destroy(w);
    vxlmdlq_cnk_iter_destroy(it);
  }
  DestroyChunk(cnk);
}

TEST(ChunkWindowTest, AnIteratorWithoutSchemaReadsTheChunksOwnColumns) {
  vxlodl_cnk *cnk = BuildChunk(6, 300, 512);
  ASSERT_NE(cnk, nullptr);
  int rc = 0;
  vxlmdlq_cnk_iter_t *it = Position(cnk, nullptr, &rc);
  ASSERT_EQ(rc, VXLMDLQOK);
  EXPECT_EQ(it->is_prealloced_vxlmdlq_cnk_itr, 0u);
  EXPECT_EQ(vxlmdlq_cnk_iter_getnumcols(it), 3u);
  vxlmdlq_cnkv_t *w = nullptr;
  ASSERT_EQ(vxlmdlq_cnkv_create(&w, 3), VXLMDLQOK);
  std::vector<ub8> rows;
  while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, 50) == VXLMDLQOK)
    cwtest::CheckWindow(w, cnk, nullptr, &rows);
  EXPECT_EQ(rows.size(), 300u);
  vxlmdlq_cnkv_destroy(w);
  vxlmdlq_cnk_iter_destroy(it);
  DestroyChunk(cnk);
}

TEST(ChunkWindowTest, QueuedChunksAreReadInOrderAndEmptyOnesSkipped) {
  std::vector<vxlodl_cnk *> cnks = {BuildChunk(1, 40, 256), BuildChunk(2, 0, 256),
                                    BuildChunk(3, 25, 256)};
  int rc = 0;
  vxlmdlq_cnk_iter_t *it = PositionOnQueue(cnks, nullptr, &rc);
  ASSERT_EQ(rc, VXLMDLQOK);
  vxlmdlq_cnkv_t *w = nullptr;
  ASSERT_EQ(vxlmdlq_cnkv_create(&w, 3), VXLMDLQOK);
  std::vector<ub8> rows;
  while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, 1000) == VXLMDLQOK) {
    cwtest::CheckWindow(w, it->cnk_vxlmdlq_cnk_iter, nullptr, &rows);
  }
  EXPECT_EQ(rows.size(), 65u);
  EXPECT_EQ(rows.back(), (3ull << 32) | 24);
  vxlmdlq_cnkv_destroy(w);
  vxlmdlq_cnk_iter_destroy(it);
  for (auto *c : cnks) DestroyChunk(c);
}

// The walk keeps whether a column is of variable length in its cursor: a
// column that changes kind from chunk to chunk, both ways, is read by the
// kind of the chunk at hand, with and without a schema and at window sizes
// below and above a buffer's rows.
TEST(ChunkWindowTest, AColumnThatChangesKindBetweenChunksReadsBack) {
  const ub4 kind_map[] = {2, 0};
  Schema with_c2({3, 1});
  struct Case {
    vxlmdlq_schema_t *schema;
    const ub4 *map;
    ub4 max_rows;
  };
  for (const Case &c : {Case{nullptr, nullptr, 1000}, Case{nullptr, nullptr, 7},
                        Case{with_c2.s, kind_map, 1000}, Case{with_c2.s, kind_map, 7}}) {
    SCOPED_TRACE(testing::Message() << "schema " << (c.schema != nullptr) << " max " << c.max_rows);
    // fixed, var, fixed, var, fixed: the walk changes to the lengths' walk at the second chunk.
    std::vector<vxlodl_cnk *> cnks;
    ub8 want = 0;
    for (ub4 k = 0; k < 5; k++) {
      const ub4 nrow = 90 + 13 * k;
      cnks.push_back(cwtest::BuildChunkOf(k + 1, nrow, 256, 0, k % 2 == 0));
      ASSERT_NE(cnks.back(), nullptr);
      want += nrow;
    }
    int rc = 0;
    vxlmdlq_cnk_iter_t *it = PositionOnQueue(cnks, c.schema, &rc);
    ASSERT_EQ(rc, VXLMDLQOK);
    vxlmdlq_cnkv_t *w = nullptr;
    ASSERT_EQ(vxlmdlq_cnkv_create(&w, 3), VXLMDLQOK);
    std::vector<ub8> rows;
    while ((rc = vxlmdlq_cnk_iter_get_next_cnkv(it, w, c.max_rows)) == VXLMDLQOK) {
      cwtest::CheckWindow(w, it->cnk_vxlmdlq_cnk_iter, c.map, &rows);
      if (HasFatalFailure()) break;
    }
    EXPECT_EQ(rc, VXLMDLQEOC);
    EXPECT_EQ(rows.size(), want);
    for (size_t i = 1; i < rows.size(); i++) ASSERT_LT(rows[i - 1], rows[i]);
    vxlmdlq_cnkv_destroy(w);
    vxlmdlq_cnk_iter_destroy(it);
    for (auto *k : cnks) DestroyChunk(k);
  }
}

TEST(ChunkWindowTest, ChunksTheWalkCannotReadAreRefused) {
  // A query column the chunk does not have.
  {
    vxlodl_cnk *cnk = BuildChunk(1, 10, 256);
    Schema sch({1, 4});
    int rc = 0;
    vxlmdlq_cnk_iter_t *it = Position(cnk, sch.s, &rc);
    EXPECT_EQ(rc, VXLMDLQBADINPUT);
    vxlmdlq_cnkv_t *w = nullptr;
    ASSERT_EQ(vxlmdlq_cnkv_create(&w, 2), VXLMDLQOK);
    EXPECT_EQ(vxlmdlq_cnk_iter_get_next_cnkv(it, w, 10), VXLMDLQEOC);  // nothing half-positioned
    vxlmdlq_cnkv_destroy(w);
    vxlmdlq_cnk_iter_destroy(it);
    DestroyChunk(cnk);
  }
  // A string length beyond the value buffer.
  {
    vxlodl_cnk *cnk = BuildChunk(1, 10, 256);
    auto *veh = reinterpret_cast<vxlotp_eh_var *>(cnk->ehs_vxlodl_cnk[2]->encs_vxlotp_ehs[0]);
    reinterpret_cast<ub2 *>(veh->vbs_vxlotp_eh_var[1])[0] = 300;  // row 2
    int rc = 0;
    vxlmdlq_cnk_iter_t *it = Position(cnk, nullptr, &rc);
    ASSERT_EQ(rc, VXLMDLQOK);
    vxlmdlq_cnkv_t *w = nullptr;
    ASSERT_EQ(vxlmdlq_cnkv_create(&w, 3), VXLMDLQOK);
    // The first window ends with the first length array; the next meets the bad length.
    EXPECT_EQ(vxlmdlq_cnk_iter_get_next_cnkv(it, w, 100), VXLMDLQOK);
    EXPECT_EQ(w->nrows_vxlmdlq_cnkv, veh->vbsize_vxlotp_eh_var / 2);
    EXPECT_EQ(vxlmdlq_cnk_iter_get_next_cnkv(it, w, 100), VXLMDLQBADINPUT);
    vxlmdlq_cnkv_destroy(w);
    vxlmdlq_cnk_iter_destroy(it);
    DestroyChunk(cnk);
  }
  // Fewer length entries than rows.
  {
    vxlodl_cnk *cnk = BuildChunk(1, 64, 256);
    auto *veh = reinterpret_cast<vxlotp_eh_var *>(cnk->ehs_vxlodl_cnk[2]->encs_vxlotp_ehs[0]);
    veh->nbuf_vxlotp_eh_var = 2;
    int rc = 0;
    vxlmdlq_cnk_iter_t *it = Position(cnk, nullptr, &rc);
    EXPECT_EQ(rc, VXLMDLQBADINPUT);
    veh->nbuf_vxlotp_eh_var = 8;
    vxlmdlq_cnk_iter_destroy(it);
    DestroyChunk(cnk);
  }
}

}  // namespace

}  // namespace colstore_chunk_window_test

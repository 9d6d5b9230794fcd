// Transaction tables for the tests: data chunks of fixed-width columns built
// row by row (NULLs in their own layout), update-unit chunks with the
// versions a test names, and a reader that collects what a snapshot sees
// through the transaction windows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "colstore/actor/data_layer_context.h"
#include "colstore/chunks/chunk_builders.h"
#include "colstore/reads/trackers.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/versions/transaction_changes.h"
#include "colstore/versions/transaction_check.h"
#include "colstore/versions/transaction_gc.h"
#include "colstore/versions/transaction_table.h"
#include "kernels/column_store/column_store_hooks.h"
#include "kernels/registry/kernel_registry_module.h"
#include "support/data_layer_test_support.h"

namespace txntest {

using Cell = std::optional<ub8>;
using Row = std::vector<Cell>;

struct Col {
  ub4 bytes = 8;
  bool nullable = false;
  sb1 exp = 0;  // the decimal's exponent
};

struct Version {
  ub8 uuid;
  ub2 lpid;
  ub8 db_scn;
  ub8 ex_scn;
  ub4 first;
  ub4 nrows;
  ub8 born_seq = 0;  // the orders of the changes that made and expired it
  ub8 ex_seq = 0;
};

inline ub4 RowsPerBuf(const Col &c, ub4 vb) {
  return c.nullable ? static_cast<ub4>(8ull * vb / (8ull * c.bytes + 1)) : vb / c.bytes;
}

// A data chunk of the given columns and rows; every buffer vb bytes.
inline vxlodl_cnk *BuildData(const std::vector<Col> &cols, const std::vector<Row> &rows,
                             ub4 vb = 1024, vxlocot_cid_t cid = 7) {
  vxlodlma_t ma;
  vxlodl_cnk *cnk = nullptr;
  if (vxlmdl_cnk_create(&cnk, cid, static_cast<vxlocot_vid_t>(cols.size()), &ma) != OK_VXLOCOT_RET)
    return nullptr;
  for (size_t v = 0; v < cols.size(); v++) {
    const Col &c = cols[v];
    vxlodl_vec *vec = vxlodl_vec_alloc(1, VXLODL_VEC_PP_CNK, vb, &ma);
    vxlotp_ehs *e = dltest::MakeStack(VXLOTP_ETYPE_DSB, 8 * c.bytes, c.nullable, &ma);
    auto *dsb = reinterpret_cast<vxlotp_eh_dsb *>(e->encs_vxlotp_ehs[0]);
    dsb->width_vxlotp_eh_dsb = static_cast<decltype(vxlotp_eh_dsb::width_vxlotp_eh_dsb)>(c.bytes);
    dsb->exp_vxlotp_eh_dsb = static_cast<decltype(vxlotp_eh_dsb::exp_vxlotp_eh_dsb)>(c.exp);
    vxlodl_vec_set_ehs(vec, e);
    ub4 per = RowsPerBuf(c, vb);
    vxlodl_vec_get_new_buf(vec, &ma);
    for (size_t r = 0; r < rows.size(); r++) {
      ub4 i = static_cast<ub4>(r % per);
      if (r > 0 && i == 0) vxlodl_vec_get_new_buf(vec, &ma);
      auto *b =
          static_cast<ub1 *>(vxlodl_vec_get_buf(vec, static_cast<ub4>(r / per))->data_vxlodl_vb);
      // Wider cells (decimals of 16 or 32 bytes) hold the value in their first 8 bytes.
      ub1 cell[64] = {};
      ub8 x = rows[r][v].value_or(0);
      memcpy(cell, &x, 8);
      memcpy(b + static_cast<size_t>(i) * c.bytes, cell, c.bytes);
      if (c.nullable) {
        ub1 bit = static_cast<ub1>(1u << (i % 8));
        if (rows[r][v].has_value())
          b[vb - 1 - i / 8] &= static_cast<ub1>(~bit);
        else
          b[vb - 1 - i / 8] |= bit;
      }
    }
    vec->nprows_vxlodl_vec = vec->nlrows_vxlodl_vec = static_cast<ub4>(rows.size());
    vxlodl_cnk_set_vec(cnk, vec, static_cast<vxlocot_vid_t>(v));
  }
  vxlodl_cnk_set_nrow(cnk, static_cast<ub4>(rows.size()));
  vxlmdlc_precalc_cnk_info(cnk);
  return cnk;
}

// Row r of a data chunk, read through the layout of its stacks.
inline Row ReadRow(const vxlodl_cnk *cnk, ub4 r) {
  Row out;
  for (ub4 v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    ub4 bytes = vec->estack_vxlodl_vec->width_vxlotp_ehs / 8;
    bool nulls = vec->estack_vxlodl_vec->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh;
    ub4 per = nulls ? static_cast<ub4>(8ull * vec->vb_size_vxlodl_vec / (8ull * bytes + 1))
                    : vec->vb_size_vxlodl_vec / bytes;
    auto *b = static_cast<const ub1 *>(vxlodl_vec_get_buf(vec, r / per)->data_vxlodl_vb);
    ub4 i = r % per;
    ub8 x = 0;
    memcpy(&x, b + static_cast<size_t>(i) * bytes, bytes < 8 ? bytes : 8);
    if (nulls && (b[vec->vb_size_vxlodl_vec - 1 - i / 8] >> (i % 8) & 1))
      out.push_back(std::nullopt);
    else
      out.push_back(x);
  }
  return out;
}

// An update-unit chunk for data with the given versions (not registered).
inline vxlodl_cnk *BuildUu(vxlodl_cnk *data, const std::vector<Version> &vs) {
  vxlodlma_t ma;
  vxlodl_cnk *uu = nullptr;
  EXPECT_EQ(vxlmdlqt_meta_uucnk_create(&uu, data, &ma), VXLMDLQOK);
  if (uu == nullptr) return nullptr;
  for (const Version &v : vs)
    EXPECT_GE(
        vxlmdlqt_meta_uucnk_append(uu, &ma, v.uuid, v.lpid, v.db_scn, v.ex_scn, v.first, v.nrows),
        0);
  return uu;
}

inline std::vector<Version> Versions(const vxlodl_cnk *uu) {
  std::vector<Version> out;
  for (ub4 r = 0; r < uu->nrow_vxlodl_cnk; r++) {
    out.push_back({*static_cast<ub8 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_UU_ID_IDX, r)),
                   *static_cast<ub2 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_LPID_IDX, r)),
                   *static_cast<ub8 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_DB_SCN_IDX, r)),
                   *static_cast<ub8 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_EX_SCN_IDX, r)),
                   *static_cast<ub4 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_OFFSET_IDX, r)),
                   *static_cast<ub4 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_NROWS_IDX, r)),
                   *static_cast<ub8 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_BORN_SEQ_IDX, r)),
                   *static_cast<ub8 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_EX_SEQ_IDX, r))});
  }
  return out;
}

inline vxlmdlqt_meta_t *Meta(vxlmdl_rel *rel) {
  return reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel));
}

// A transaction table owned by the calling core.
inline vxlmdl_rel *MakeTable(vxlocot_oid_t oid, ub2 nlparts, std::vector<ub2> pkey = {}) {
  vxlodl_rsch rs = {};
  rs.nlparts_vxlodl_rsch = nlparts;
  rs.pkey_ncols_vxlodl_rsch = static_cast<ub2>(pkey.size());
  for (size_t i = 0; i < pkey.size(); i++) rs.pkey_col_ids_vxlodl_rsch[i] = pkey[i];
  vxlmdl_rel *rel = nullptr;
  EXPECT_EQ(vxlmdlq_rel_create(&rel, oid, 8, &rs, TRANS_VXLODL_POOL), OK_VXLOCOT_RET);
  return rel;
}

// Appends data with its versions to partition pid and registers them; with publish (as a load
// or append of one partition ends), readers see them.
inline vxlodl_cnk *AddLoaded(vxlmdl_rel *rel, vxlocot_pid_t pid, vxlodl_cnk *data,
                             const std::vector<Version> &vs, bool publish = true) {
  vxlodl_cnk *uu = BuildUu(data, vs);
  EXPECT_EQ(vxlmdl_cswriter_append_cnk(rel, pid, data), OK_VXLOCOT_RET);
  vxlmdl_part *part = vxlmdl_rel_get_part(rel, pid);
  EXPECT_NE(part, nullptr);
  EXPECT_EQ(vxlmdlqt_meta_part_append_cnks(Meta(rel), part), OK_VXLOCOT_RET);
  if (publish) vxlmdlqt_publish_seq(Meta(rel));
  return uu;
}

struct Window {
  ub4 start_rid, invalid, nrows;
};

// Everything snapshot scn sees in one update-unit chunk, window by window.
inline std::vector<Row> ReadUu(vxlodl_cnk *uu, ub8 scn, std::vector<Window> *wins = nullptr,
                               ub4 max_rows = 1u << 20) {
  std::vector<Row> out;
  vxlmdlq_cnk_iter_t *it = nullptr;
  EXPECT_EQ(vxlmdlq_cnk_iter_create_s(&it, nullptr), VXLMDLQOK);
  it->vxlmdlq_cnk_iter_get_next_cnkv_int = vxlmdlqt_cnk_iter_get_next_cnkv;
  it->vxlmdlq_cnk_iter_get_next_cnkv_var_int = vxlmdlqt_cnk_iter_var_get_next_cnkv;
  it->vxlmdlq_cnk_iter_create_iter_int = vxlmdlqt_tk_create_iter;
  it->vxlmdlq_cnk_iter_get_ehs_int = vxlmdlqt_cnk_iter_get_ehs;
  it->scn_vxlmdlq_cnk_iter = scn;
  it->seq_vxlmdlq_cnk_iter = VXLMDLQ_SEQ_ALL;  // every change applied
  vxlmdlu_deque_push_back(&it->rcnks_vxlmdlq_cnk_iter, uu);
  vxlmdlu_deque_setup_iter(&it->rcnks_vxlmdlq_cnk_iter, &it->rcnks_it_vxlmdlq_cnk_iter);
  vxlodl_cnk *d = uu->cm_vxlodl_cnk;
  vxlmdlq_cnkv_t *w = nullptr;
  ub4 ncols = d == nullptr ? 1 : d->nvec_vxlodl_cnk;
  EXPECT_EQ(vxlmdlq_cnkv_create(&w, ncols), VXLMDLQOK);
  while (vxlmdlq_cnk_iter_get_next_cnkv(it, w, max_rows) == VXLMDLQOK) {
    if (wins != nullptr)
      wins->push_back(
          {w->start_rid_vxlmdlq_cnkv, w->invalid_nrows_vxlmdlq_cnkv, w->nrows_vxlmdlq_cnkv});
    for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) {
      Row row;
      for (ub4 l = 0; l < w->ncols_vxlmdlq_cnkv; l++) {
        const vxlodl_vec *vec = d->vecs_vxlodl_cnk[l];
        ub4 bytes = vec->estack_vxlodl_vec->width_vxlotp_ehs / 8;
        bool nulls = vec->estack_vxlodl_vec->encs_vxlotp_ehs[0]->has_nulls_vxlotp_eh;
        ub8 x = 0;
        memcpy(&x, w->coladdr_vxlmdlq_cnkv[l] + static_cast<size_t>(i) * bytes,
               bytes < 8 ? bytes : 8);
        ub4 bit = w->nullbitvec_startidx_vxlmdlq_cnkv[l] + i;
        if (nulls && (*(w->nullbitvec_vxlmdlq_cnkv[l] - (bit >> 3) - 1) >> (bit & 7) & 1))
          row.push_back(std::nullopt);
        else
          row.push_back(x);
      }
      out.push_back(row);
    }
  }
  vxlmdlq_cnkv_destroy(w);
  vxlmdlq_cnk_iter_destroy(it);
  return out;
}

// Everything snapshot scn sees in partition pid of the table.
inline std::vector<Row> ReadPart(vxlmdl_rel *rel, vxlocot_pid_t pid, ub8 scn) {
  std::vector<Row> out;
  vxlmdl_part *part = vxlmdl_rel_get_part(Meta(rel)->rel_vxlmdlqt_meta, pid);
  if (part == nullptr) return out;
  vxlmdl_part_iter pit;
  vxlmdl_part_iter_setup(part, &pit);
  vxlodl_cnk *u = nullptr;
  while (vxlmdl_part_iter_next(&pit, &u) == OK_VXLOCOT_RET && u != nullptr) {
    for (Row &r : ReadUu(u, scn)) out.push_back(r);
  }
  return out;
}

// A little-endian value of `bits` read zero-extended into x, sign-extended.
inline sb8 SignExtend(ub8 x, ub4 bits) {
  return bits >= 64 ? static_cast<sb8>(x) : static_cast<sb8>(x << (64 - bits)) >> (64 - bits);
}

// The least and greatest signed values of b bytes (1 to 8), and a value as a cell of its bits.
inline sb8 WidthMin(ub4 b) {
  return b == 8 ? INT64_MIN : -(sb8{1} << (8 * b - 1));
}
inline sb8 WidthMax(ub4 b) {
  return b == 8 ? INT64_MAX : (sb8{1} << (8 * b - 1)) - 1;
}
inline Cell CellOf(std::optional<sb8> v) {
  return v.has_value() ? Cell(static_cast<ub8>(*v)) : Cell();
}

// One loaded unit of a value column: its width and whether its chunk has NULL bits.
struct WidthLoad {
  ub4 bytes;
  bool nullable;
};

// Partition 1 of the table loaded with one unit per load (uuid i + 1, current): the rows named
// 1000 * i + 1 .. 3 hold the extremes of the unit's width and a NULL where its chunk has NULL
// bits (-1 where it has none). row(name, value) lays out a row and shape(value column) the
// chunk's columns. Returns every (name, value) loaded, sorted.
inline std::vector<std::pair<ub8, std::optional<sb8>>> LoadWidths(
    vxlmdl_rel *rel, const std::vector<WidthLoad> &loads, const std::function<Row(ub8, Cell)> &row,
    const std::function<std::vector<Col>(Col)> &shape) {
  std::vector<std::pair<ub8, std::optional<sb8>>> loaded;
  for (ub4 i = 0; i < loads.size(); i++) {
    const WidthLoad &l = loads[i];
    const std::optional<sb8> vals[] = {WidthMin(l.bytes), WidthMax(l.bytes),
                                       l.nullable ? std::nullopt : std::optional<sb8>(-1)};
    std::vector<Row> rows;
    for (ub4 j = 0; j < 3; j++) {
      const ub8 name = 1000 * i + 1 + j;
      rows.push_back(row(name, CellOf(vals[j])));
      loaded.emplace_back(name, vals[j]);
    }
    AddLoaded(rel, 1, BuildData(shape(Col{l.bytes, l.nullable}), rows, 4096),
              {{i + 1, 0, 2, VXLMDLQ_EXP_SCN, 0, 3}});
  }
  std::sort(loaded.begin(), loaded.end());
  return loaded;
}

// Every (name, value) of partition 1 seen at scn, sorted: the name the 8-byte column `name` (a
// key or the row id), the value column `value` sign-extended from its own chunk's width.
inline std::vector<std::pair<ub8, std::optional<sb8>>> ValuesOf(vxlmdl_rel *rel, ub8 scn, ub4 name,
                                                                ub4 value) {
  std::vector<std::pair<ub8, std::optional<sb8>>> out;
  vxlmdl_part *part = vxlmdl_rel_get_part(Meta(rel)->rel_vxlmdlqt_meta, 1);
  vxlmdl_part_iter pit;
  vxlmdl_part_iter_setup(part, &pit);
  vxlodl_cnk *u = nullptr;
  while (vxlmdl_part_iter_next(&pit, &u) == OK_VXLOCOT_RET && u != nullptr) {
    const ub4 bits = u->cm_vxlodl_cnk->vecs_vxlodl_cnk[value]->estack_vxlodl_vec->width_vxlotp_ehs;
    for (const Row &r : ReadUu(u, scn)) {
      std::optional<sb8> v;
      if (r[value].has_value()) v = SignExtend(*r[value], bits);
      out.emplace_back(*r[name], v);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Appends the first column (8-byte cells) of every row of window w.
inline void AppendFirstColumn(const vxlmdlq_cnkv_t *w, std::vector<ub8> *out) {
  for (ub4 i = 0; i < w->nrows_vxlmdlq_cnkv; i++) {
    ub8 x;
    memcpy(&x, w->coladdr_vxlmdlq_cnkv[0] + 8 * i, 8);
    out->push_back(x);
  }
}

// The first column of every row tracker tk hands out, one chunk a batch; next_window, when
// given, runs each window step.
inline std::vector<ub8> ReadFirstColumn(
    vxlmdlq_tk_t *tk, const std::function<int(const std::function<int()> &)> &next_window = {},
    ub4 batch = 1) {
  std::vector<ub8> out;
  vxlmdlq_cnk_iter_t *it = nullptr;
  EXPECT_EQ(vxlmdlq_cnk_iter_create(&it, tk), VXLMDLQOK);
  vxlmdlq_cnkv_t *w = nullptr;
  EXPECT_EQ(vxlmdlq_cnkv_create(&w, 2), VXLMDLQOK);
  auto step = [&] { return vxlmdlq_cnk_iter_get_next_cnkv(it, w, 64); };
  while (vxlmdlq_tk_get_next_cnks2(tk, it, batch) == VXLMDLQOK) {
    while ((next_window ? next_window(step) : step()) == VXLMDLQOK) AppendFirstColumn(w, &out);
  }
  vxlmdlq_cnkv_destroy(w);
  vxlmdlq_cnk_iter_destroy(it);
  return out;
}

// A relation tracker of a table at a snapshot, made when the scan is made, which reads the first
// column of every row it hands out when asked (one chunk a batch unless told); next_window, when
// given, runs each window step. Readers on several cores may share it.
class TrackerScan {
 public:
  TrackerScan(vxlmdl_rel *rel, ub8 scn)
      : meta_(static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel))) {
    EXPECT_EQ(vxlmdlq_meta_create_tkm(meta_, &tkm_, scn, 0, nullptr), VXLMDLQOK);
    EXPECT_EQ(vxlmdlq_tkm_create_rel_tk(tkm_, &tk_), VXLMDLQOK);
  }
  ~TrackerScan() {
    vxlmdlq_destroy_tk(tk_);
    vxlmdlq_meta_destroy_tkm(meta_, tkm_);
  }
  TrackerScan(const TrackerScan &) = delete;
  TrackerScan &operator=(const TrackerScan &) = delete;

  std::vector<ub8> Read(const std::function<int(const std::function<int()> &)> &next_window = {},
                        ub4 batch = 1) {
    return ReadFirstColumn(tk_, next_window, batch);
  }

 private:
  vxlmdlq_meta_t *meta_;
  vxlmdlq_tkm_t *tkm_ = nullptr;
  vxlmdlq_tk_t *tk_ = nullptr;
};

// A node, and the kernel registry the primary-key paths order keys with.
class TxnTest : public dltest::NodeTest {
 protected:
  static void SetUpTestSuite() {
    dltest::NodeTest::SetUpTestSuite();
    reg_ = static_cast<vxlmpr_ctx_t *>(calloc(1, sizeof(vxlmpr_ctx_t)));
    ASSERT_EQ(vxlmpr_init(reg_), OK_VXLOCOT_RET);
    vxlmpr_colstore_hooks_install(reg_);
  }
  static void TearDownTestSuite() {
    vxlmpr_colstore_hooks_remove();
    vxlmpr_destroy(reg_);
    free(reg_);
    dltest::NodeTest::TearDownTestSuite();
  }
  static inline vxlmpr_ctx_t *reg_ = nullptr;
};

inline size_t Occurrences(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
  return n;
}

inline std::vector<Row> Seq(ub4 from, ub4 n, ub4 ncols = 1) {
  std::vector<Row> rows;
  for (ub4 i = 0; i < n; i++) {
    Row r;
    for (ub4 c = 0; c < ncols; c++) r.push_back(Cell(100ull * (from + i) + c));
    rows.push_back(r);
  }
  return rows;
}

// Records of a versioned packet: unit, scn, logical partition, rows.
using Records = std::vector<std::tuple<ub8, ub8, ub2, ub4>>;

// A versioned packet laid out from the wire format: header, one buffer of
// change records at offset 128, nothing behind it (the chunk is not read).
inline std::vector<ub1> VerPacket(const Records &recs, ub4 per = 0) {
  ub4 n = static_cast<ub4>(recs.size());
  if (per == 0) per = n;
  ub4 nbufs = per == 0 ? 0 : (n + per - 1) / per;
  ub4 hdr = (120 + 4 * nbufs + 7) & ~7u;
  std::vector<ub1> p(hdr + 40 * n + 64, 0);
  auto put4 = [&](size_t o, ub4 v) { memcpy(&p[o], &v, 4); };
  put4(0, 0xCAFE0401);
  put4(4, 1);
  put4(8, 1);
  put4(12, 55);
  put4(32, static_cast<ub4>(p.size() - 64));
  put4(36, n);
  put4(40, 2);
  put4(112, per);
  put4(116, 40 * per);
  for (ub4 b = 0; b < nbufs; b++) put4(120 + 4 * b, hdr + 40 * per * b);
  for (ub4 i = 0; i < n; i++) {
    size_t o = hdr + 40 * i;
    auto [uuid, scn, lp, nrow] = recs[i];
    memcpy(&p[o], &uuid, 8);
    memcpy(&p[o + 16], &scn, 8);
    memcpy(&p[o + 24], &lp, 2);
    memcpy(&p[o + 32], &nrow, 4);
  }
  return p;
}

enum class By { kRowId, kKey };

// What a change message left: the table's status bits, and the versions of the last data chunk
// it wrote (none when it wrote none: refused, ignored, or only deletes by row id).
struct Applied {
  vxlmdlqt_meta_status_t status;
  std::vector<Version> versions;
  std::vector<bool> flagged;  // per column of the last data chunk written: its NULL flag
};

// Applies a message to partition 1: change rows of the given columns (buffers of vb bytes) in
// the records recs. Both change paths return 0 whatever the message did, so the answer is what
// it left in the table.
inline Applied Apply(vxlmdl_rel *rel, const Records &recs, const std::vector<Row> &rows,
                     const std::vector<Col> &shape, By by = By::kRowId, ub4 vb = 256) {
  std::vector<ub1> pkt = VerPacket(recs);
  const auto *hdr = reinterpret_cast<const vxlodl_nvhdr *>(pkt.data());
  vxlodl_cnk *cnk = BuildData(shape, rows, vb);
  vxlodl_cnk *out = nullptr;
  if (by == By::kKey)
    vxlmdlqt_meta_create_uu_for_rwu_pkey(Meta(rel), cnk, hdr, 1, &out);
  else
    vxlmdlqt_meta_create_uu_for_rwu_ruid(Meta(rel), cnk, hdr, 1, &out);
  vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
  Applied a{Meta(rel)->status_vxlmdlqt_meta, {}, {}};
  if (out != nullptr) {
    a.versions = Versions(out->cm_vxlodl_cnk);
    for (ub4 v = 0; v < out->nvec_vxlodl_cnk; v++)
      a.flagged.push_back(vxlotp_ehs_has_nulls(out->vecs_vxlodl_cnk[v]->estack_vxlodl_vec));
  }
  return a;
}

// Unit 1 of partition 1 holding one row a value, with row ids 10, 20, ... (value, row id),
// loaded at snapshot 2.
inline vxlmdl_rel *OneUnitTable(vxlocot_oid_t oid, const std::vector<ub8> &values) {
  vxlmdl_rel *rel = MakeTable(oid, 1);
  std::vector<Row> rows;
  for (ub4 r = 0; r < values.size(); r++) rows.push_back({Cell(values[r]), Cell(10 * (r + 1))});
  const ub4 n = static_cast<ub4>(values.size());
  AddLoaded(rel, 1, BuildData({Col{}, Col{}}, rows, 256), {{1, 0, 2, VXLMDLQ_EXP_SCN, 0, n}});
  return rel;
}

// A message at scn giving unit 1 of a OneUnitTable the image values of row ids 10, 20, ...
// (those past the stored ones are appended); what it left.
inline Applied ReplaceUnit(vxlmdl_rel *rel, ub8 scn, const std::vector<ub8> &values) {
  std::vector<Row> change;
  for (ub4 r = 0; r < values.size(); r++)
    change.push_back({Cell(values[r]), Cell(10 * (r + 1)), Cell(2)});
  const ub4 n = static_cast<ub4>(values.size());
  return Apply(rel, {{1, scn, 0, n}}, change, {Col{}, Col{}, Col{1}});
}

// A collection of the table at gc_scn, the database at db_scn; its answer. It returns 0 whatever
// it did.
inline vxlodl_gc_stats Collect(vxlmdl_rel *rel, ub8 gc_scn, ub8 db_scn) {
  vxlodl_gc_stats st;
  vxlmdlqt_meta_basic_gc(Meta(rel), gc_scn, db_scn, 1, &st);
  return st;
}

}  // namespace txntest

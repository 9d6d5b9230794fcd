// Rows written through a WRITE accessor and read back: output column specs, encoding stacks,
// random rows, the tile layout, filling and committing a tile, reading a relation back through
// a READ accessor, and a partition's chunks. Shared by the write and network-write tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "colstore/store/chunk_store_writer.h"
#include "qexec/access/accessor_master.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "support/accessor_fixture.h"

namespace wrtest {

using vxltest::Input;
using vxltest::TaskMemory;

// An output column: fixed width of `bytes` (0: variable length with `lw`-byte lengths).
struct ColSpec {
  ub4 bytes;
  bool nullable;
  ub4 lw = 0;
  ub4 maxlen = 0;
};

// Output stacks built with the encoding library, owned by the test.
struct Stacks {
  explicit Stacks(const std::vector<ColSpec> &cols, bool var_nulls = true) {
    for (const ColSpec &c : cols) {
      vxlotp_ehs *e = nullptr;
      EXPECT_EQ(vxlotp_ehs_create(&e, 1, &VXLMRTM_DLCOMMON_CTX), OK_VXLOCOT_RET);
      if (c.bytes == 0) {
        auto *v = reinterpret_cast<vxlotp_eh_var *>(
            vxlotp_eh_alloc(VXLOTP_ETYPE_VAR, &VXLMRTM_DLCOMMON_CTX));
        memset(v, 0, sizeof(*v));
        v->hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
        v->hdr_vxlotp_eh_var.has_nulls_vxlotp_eh = c.nullable && var_nulls;
        v->lawidth_vxlotp_eh_var = static_cast<vxlotp_la_width>(c.lw);
        v->max_width_vxlotp_eh_var = c.maxlen;
        v->charset_id_vxlotp_eh_var = 63;
        e->encs_vxlotp_ehs[0] = &v->hdr_vxlotp_eh_var;
        e->width_vxlotp_ehs = 0;
      } else {
        auto *f = reinterpret_cast<vxlotp_eh_fix *>(
            vxlotp_eh_alloc(VXLOTP_ETYPE_FIX, &VXLMRTM_DLCOMMON_CTX));
        memset(f, 0, sizeof(*f));
        f->hdr_vxlotp_eh_fix.type_vxlotp_eh = VXLOTP_ETYPE_FIX;
        f->hdr_vxlotp_eh_fix.has_nulls_vxlotp_eh = c.nullable;
        f->width_vxlotp_eh_fix = static_cast<ub2>(c.bytes);
        e->encs_vxlotp_ehs[0] = &f->hdr_vxlotp_eh_fix;
        e->width_vxlotp_ehs = 8 * c.bytes;
      }
      ehs.push_back(e);
    }
  }
  ~Stacks() {
    for (vxlotp_ehs *e : ehs) vxlotp_ehs_destroy(e, &VXLMRTM_DLCOMMON_CTX);
  }
  std::vector<vxlotp_ehs *> ehs;
};

// One row's values: fixed columns as bytes, variable-length as strings; nullopt is NULL.
using Row = std::vector<std::optional<std::string>>;

inline std::vector<Row> RandomRows(const std::vector<ColSpec> &cols, ub4 n, ub4 seed) {
  std::mt19937 rng(seed);
  std::vector<Row> rows;
  for (ub4 g = 0; g < n; g++) {
    Row r;
    for (size_t c = 0; c < cols.size(); c++) {
      if (c == 0) {  // the row's identity
        std::string id(8, '\0');
        ub8 v = g;
        memcpy(id.data(), &v, 8);
        r.push_back(id);
        continue;
      }
      if (cols[c].nullable && rng() % 5 == 0) {
        r.push_back(std::nullopt);
        continue;
      }
      const ub4 len = cols[c].bytes != 0 ? cols[c].bytes : rng() % (cols[c].maxlen + 1);
      std::string s(len, '\0');
      for (auto &ch : s) ch = static_cast<char>(rng());
      r.push_back(s);
    }
    rows.push_back(r);
  }
  return rows;
}

inline ub4 TileBytes(const ColSpec &c, ub4 n) {
  return c.bytes != 0 ? n * c.bytes + (n + 7) / 8 + 8 : n * c.maxlen + 2 * n + 8;
}

inline void SetUpColumns(vxlmqxra2_t *ra, const std::vector<ColSpec> &cols, ub4 n, bool reader) {
  for (size_t c = 0; c < cols.size(); c++) {
    const ColSpec &s = cols[c];
    const ub8 bits = s.bytes != 0 ? 8ull * s.bytes : 8ull * s.maxlen;
    // A reader's strings also get their prefix lengths.
    const vxlocoty_metadata_type md = s.bytes != 0 ? VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE
                                      : reader     ? VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY
                                                   : VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY;
    vxlmqxra2_setup_column(ra, static_cast<ub4>(c + 1), bits, TileBytes(s, n), TRUE, s.nullable,
                           VXLMQXRA2_COLUMN_TYPE_COL, md);
  }
}

// Fills the writer's tile with rows [from, from + n) and commits them to partition pid.
inline void WriteTile(vxlmqxra2_t *w, const std::vector<ColSpec> &cols,
                      const std::vector<Row> &rows, ub4 from, ub4 n, vxlocot_pid_t pid = 0) {
  vxlmqx_col_t *t = nullptr;
  vxlmqxra2_write_info_t *wi = vxlmqxra2_write_get_tiles(w, &t, pid);
  ASSERT_NE(wi, nullptr);
  ASSERT_LE(n, wi->n_rows_vxlmqxra2_write_info);
  for (size_t c = 0; c < cols.size(); c++) {
    vxlmqx_col_t *d = &t[c];
    ub8 off = 0;
    for (ub4 i = 0; i < n; i++) {
      const auto &v = rows[from + i][c];
      if (cols[c].bytes != 0) {
        if (v)
          memcpy(d->data_vxlmqx_col + static_cast<size_t>(i) * cols[c].bytes, v->data(),
                 cols[c].bytes);
        if (cols[c].nullable)
          vxlmqxra2_bv_bitsetval(d->nullbitvec_vxlmqx_col, d->nullbitvec_startidx_vxlmqx_col + i,
                                 !v);
        continue;
      }
      const ub4 lw = cols[c].lw;
      const ub8 len = v ? v->size() : ~0ull;
      memcpy(d->la_vxlmqx_col + static_cast<size_t>(i) * lw, &len, lw);
      if (v) {
        memcpy(d->data_vxlmqx_col + off, v->data(), v->size());
        off += v->size();
      }
    }
  }
  vxlmqxra2_write_commit(w, n, pid);
}

// Reads the relation back in chunk windows: the rows in the order they were stored.
inline std::vector<Row> ReadBack(vxlmdl_rel *rel, ub4 oid, const std::vector<ColSpec> &cols) {
  std::vector<Row> out;
  TaskMemory mem;
  Input in(rel, static_cast<ub4>(cols.size()));
  vxlmqxrm2_t *m = nullptr;
  EXPECT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
  // Tiles of 64 rows, fewer when long strings would not let two of them fit a core's scratch.
  ub4 n = 64;
  ub8 total = 0;
  for (;;) {
    total = 0;
    for (const ColSpec &c : cols) total += TileBytes(c, n);
    if (2 * total <= 900000 || n == 1) break;
    n /= 2;
  }
  vxlmqxra2_t *ra = nullptr;
  EXPECT_EQ(vxlmqxra2_read_create(&ra, m, oid, static_cast<ub2>(cols.size()), 2, n, total, 4096,
                                  mem.alloc),
            RT_OK);
  EXPECT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc), RT_OK);
  SetUpColumns(ra, cols, n, true);
  EXPECT_EQ(vxlmqxrm2_start(m), RT_OK);
  while (!vxlmqxrm2_get_data(m)) {
    vxlmqxra2_read_memtransfer_cnkv(ra, vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read->prev_ehs);
    for (;;) {
      vxlmqx_col_t *t = nullptr;
      vxlmqxra2_read_info_t *info = vxlmqxra2_read_get_tiles(ra, &t);
      if (info->yield_vxlmqxra2_read_info) break;
      std::vector<ub8> off(cols.size(), 0);
      for (ub4 i = 0; i < info->n_rows_vxlmqxra2_read_info; i++) {
        Row r;
        for (size_t c = 0; c < cols.size(); c++) {
          const vxlmqx_col_t *d = &t[c];
          if (cols[c].bytes != 0) {
            if (IS_NULL(d, i)) {
              r.push_back(std::nullopt);
            } else {
              r.push_back(std::string(reinterpret_cast<const char *>(d->data_vxlmqx_col) +
                                          static_cast<size_t>(i) * cols[c].bytes,
                                      cols[c].bytes));
            }
            continue;
          }
          const ub8 len =
              vxlmqxra2_la_get(d->la_vxlmqx_col, vxlmqxra2_la_width(d->encstack_vxlmqx_col), i);
          if (len == ~0ull) {
            r.push_back(std::nullopt);
            continue;
          }
          r.push_back(
              std::string(reinterpret_cast<const char *>(d->data_vxlmqx_col) + off[c], len));
          off[c] += len;
        }
        out.push_back(r);
      }
      vxlmqxra2_read_commit(ra);
    }
  }
  EXPECT_EQ(vxlmqxrm2_get_error(m), RT_OK);
  vxlmqxra2_read_destroy(ra);
  vxlmqxrm2_destroy(m);
  return out;
}

// The chunks of partition pid of an intermediate relation.
inline std::vector<vxlodl_cnk *> ChunksOf(vxlmdl_rel *rel, vxlocot_pid_t pid) {
  std::vector<vxlodl_cnk *> out;
  vxlmdl_part *part = nullptr;
  if (vxlmdl_cswriter_get_partition(rel, pid, &part) != OK_VXLOCOT_RET) return out;
  vxlmdl_part_iter it;
  vxlmdl_part_iter_setup(part, &it);
  vxlodl_cnk *cnk = nullptr;
  while (vxlmdl_part_iter_next(&it, &cnk) == OK_VXLOCOT_RET && cnk != nullptr) out.push_back(cnk);
  return out;
}

}  // namespace wrtest

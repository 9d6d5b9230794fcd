// Set-up shared by the benchmarks that boot a node: the node with the data layer, kernel
// registry and cluster modules, and chunks of integer columns built in memory as the load path
// builds them.
#pragma once

#include <cstring>
#include <vector>

#include "colstore/actor/data_layer_module.h"
#include "colstore/chunks/chunk_builders.h"
#include "colstore/store/chunk_store_writer.h"
#include "control/ha_module.h"
#include "kernels/registry/kernel_registry_module.h"
#include "qexec/access/accessor_master.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/task/task_object.h"
#include "support/accessor_fixture.h"
#include "support/control_fixture.h"

namespace vxlbench {

// A stack of one integer header `bytes` wide.
inline vxlotp_ehs *IntStack(vxlodlma_t *ma, ub4 bytes = 8, bool is_signed = false) {
  vxlotp_ehs *e = nullptr;
  vxlotp_ehs_create(&e, 1, ma);
  auto *h = reinterpret_cast<vxlotp_eh_inum *>(vxlotp_eh_alloc(VXLOTP_ETYPE_INTEGER, ma));
  memset(h, 0, sizeof(*h));
  h->hdr_vxlotp_eh_inum.type_vxlotp_eh = VXLOTP_ETYPE_INTEGER;
  h->width_vxlotp_eh_inum = static_cast<vxlotp_inumw>(bytes);
  if (is_signed) h->sign_vxlotp_eh_inum = VXLOTP_INUM_SIGNED;
  e->encs_vxlotp_ehs[0] = &h->hdr_vxlotp_eh_inum;
  e->width_vxlotp_ehs = 8 * bytes;
  return e;
}

// Chunk `id` of n rows in buffers of vb bytes; column c holds cell(r, c) for row r, widths[c]
// bytes wide. Run it on a core of the node.
template <class Cell>
vxlodl_cnk *IntChunk(ub4 id, ub4 n, const std::vector<ub4> &widths, ub4 vb, Cell cell,
                     bool is_signed = false) {
  vxlodl_cnk *cnk = nullptr;
  vxlodlma_t ma;
  vxlmdl_cnk_create(&cnk, id, static_cast<vxlocot_vid_t>(widths.size()), &ma);
  vxlodlma_t *sa = nullptr;
  vxlmdl_get_cnk_metalloc(cnk, &sa);
  for (ub4 c = 0; c < widths.size(); c++) {
    const ub4 w = widths[c], per = vb / w;
    vxlodl_vec *v = vxlodl_vec_alloc(1, VXLODL_VEC_PP_CNK, vb, sa);
    vxlodl_vec_init(v, 1);
    vxlodl_vec_set_ehs(v, IntStack(sa, w, is_signed));
    ub1 *d = nullptr;
    for (ub4 r = 0; r < n; r++) {
      if (r % per == 0) d = static_cast<ub1 *>(vxlodl_vec_get_new_buf(v, sa)->data_vxlodl_vb);
      const ub8 x = static_cast<ub8>(cell(r, c));
      memcpy(d + static_cast<size_t>(r % per) * w, &x, w);
    }
    if (n == 0) vxlodl_vec_get_new_buf(v, sa);
    v->nprows_vxlodl_vec = v->nlrows_vxlodl_vec = n;
    vxlodl_cnk_set_vec(cnk, v, static_cast<vxlocot_vid_t>(c));
  }
  vxlodl_cnk_set_nrow(cnk, n);
  vxlmdlc_precalc_cnk_info(cnk);
  return cnk;
}

// Plan columns 1..n of relation relid and their projections, as an operator's plan names them.
struct PlanCols {
  PlanCols(ub4 relid, ub4 n) : cols(n), proj(n), relcols(n), old_ip(n) {
    for (ub4 c = 0; c < n; c++) {
      cols[c].type_vxloqc_col_t = 1;
      cols[c].relid_vxloqc_col_t = relid;
      cols[c].colid_vxloqc_col_t = static_cast<ub2>(c + 1);
      proj[c].pcol_vxloqc_proj_obj_t.ref_vxloqc_colref_t = &cols[c];
      relcols[c].col_vxloqc_relcol_t = cols[c];
      relcols[c].relid_vxloqc_relcol_t = relid;
      old_ip[c] = &relcols[c];
    }
  }
  std::vector<vxloqc_col_t> cols;
  std::vector<vxloqc_proj_obj_t> proj;
  std::vector<vxloqc_relcol_t> relcols;  // the operator's input columns, in tile order
  std::vector<vxloqc_relcol_t *> old_ip;
};

// Runs task t, whose one operator inst reads the ncols 8-byte columns of `table` (relation
// oid) in tiles of tile_rows rows and writes as many columns into relation `out` in tiles of
// out_rows rows, materialized by chunk; returns the rows written. Run it on a core of the node.
inline ub8 RunOneOperatorTask(vxlmqxqt_t *t, vxlmqxqt_op_t *inst, vxltest::TaskMemory &mem,
                              vxlmdl_rel *table, ub4 oid, ub4 ncols, ub4 tile_rows,
                              ub4 rows_per_buf, vxlmdl_rel *out, ub4 out_rows, ub4 vb) {
  vxlmqxrm2_t *m = t->master2_vxlmqxqt_t;
  vxltest::Input in(table, ncols);
  vxlmqxra2_t *ra = nullptr, *w = nullptr;
  vxlmqxra2_read_create(&ra, m, oid, ncols, 2, tile_rows, 8ull * tile_rows * ncols, rows_per_buf,
                        mem.alloc);
  vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc);
  vxlmqxra2_write_create(&w, m, out_rows, ncols, 2, 8ull * out_rows * ncols, mem.alloc, out, 0, vb);
  vxlmqxrm2_add_write_ra(m, w);
  vxlmqxra2_write_setup_materialize_granularity(w, VXLMQXRA2_MATERIALIZE_GRANULARITY_CHUNK);
  std::vector<vxlmqxop_args_in_col_t> ic(ncols);
  std::vector<vxlmqxop_args_in_col_t *> icp(ncols);
  for (ub4 c = 0; c < ncols; c++) {
    vxlmqxra2_setup_column(ra, c + 1, 64, 8ull * tile_rows, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_setup_column(w, c + 1, 64, 8ull * out_rows, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    ic[c] = {c + 1, c, 64};
    icp[c] = &ic[c];
  }
  vxlmqxop_args_ra_t inref{2, nullptr, ra, ncols, {icp.data()}};
  vxlmqxop_args_ra_t outref{};
  outref.version_vxlmqxop_args_ra_t = 2;
  outref.ra2_vxlmqxop_args_ra_t = w;
  outref.n_cols_vxlmqxop_args_ra_t = ncols;
  vxlmqxop_args_t *args = inst->args_vxlmqxqt_op_t;
  args->n_in_relacs_vxlmqxop_args_t = 1;
  args->in_relacs_vxlmqxop_args_t = &inref;
  args->n_out_relacs_vxlmqxop_args_t = 1;
  args->out_relacs_vxlmqxop_args_t = &outref;
  vxlmqxi_int_qt(t);
  const ub8 rows = w->stats_vxlmqxra2->prows;
  args->n_in_relacs_vxlmqxop_args_t = 0;
  args->n_out_relacs_vxlmqxop_args_t = 0;
  vxlmqxra2_read_destroy(ra);
  vxlmqxra2_write_destroy(w);
  return rows;
}

// A booted node of two cores with the modules the operators need.
inline vxltest::Runtime *StartNode() {
  static std::vector<vxlgrtb_module_t> modules;
  modules.assign(vxlmrtb_runtime_modules_def,
                 vxlmrtb_runtime_modules_def + vxlmrtb_n_runtime_modules);
  modules.push_back(vxlmdl_module);
  modules.push_back(vxlmpr_module);
  modules.push_back(vxlmha_module);
  return new vxltest::Control(2, modules.data(), static_cast<ub4>(modules.size()));
}

}  // namespace vxlbench

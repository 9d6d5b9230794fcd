// Set-up shared by the benchmarks that boot a node: the node with the data layer, kernel
// registry and cluster modules, and chunks of integer columns built in memory as the load path
// builds them.
#pragma once

#include <cstring>
#include <vector>

#include "colstore/chunk_builders.h"
#include "colstore/data_layer_module.h"
#include "control/ha_module.h"
#include "kernels/kernel_registry_module.h"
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
vxlodl_cnk *IntChunk(ub4 id, ub4 n, const std::vector<ub4> &widths, ub4 vb, Cell cell, bool is_signed = false) {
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

// A booted node of two cores with the modules the operators need.
inline vxltest::Runtime *StartNode() {
  static std::vector<vxlgrtb_module_t> modules;
  modules.assign(vxlmrtb_runtime_modules_def, vxlmrtb_runtime_modules_def + vxlmrtb_n_runtime_modules);
  modules.push_back(vxlmdl_module);
  modules.push_back(vxlmpr_module);
  modules.push_back(vxlmha_module);
  return new vxltest::Control(2, modules.data(), static_cast<ub4>(modules.size()));
}

}  // namespace vxlbench

// Chunks, stacks and a shared running node for the data-layer tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "colstore/chunk.h"
#include "colstore/chunk_builders.h"
#include "runtime/memory.h"
#include "support/runtime_fixture.h"
#include "types/encoding.h"

namespace dltest {

// One running node per test suite: booting it starts the data layer.
class NodeTest : public ::testing::Test {
 protected:
  static constexpr ub4 kCores = 4;
  static void SetUpTestSuite() { node_ = new vxltest::Runtime(kCores); }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  static void On(ub4 core, const std::function<void()> &fn) { node_->RunOnCore(core, fn); }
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

// Where a chunk's column data lies, for the tests that check a loaded table's columns were
// gathered into runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "colstore/chunks/chunk.h"

namespace colpieces {

// One piece of a chunk's column data: where it starts and its bytes.
struct Piece {
  const ub1 *at;
  size_t bytes;
};

// The pieces of vector v of cnk: its length arrays, then its value buffers.
inline std::vector<Piece> Pieces(const vxlodl_cnk *cnk, ub4 v) {
  const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
  std::vector<Piece> out;
  const vxlotp_eh *top = vec->estack_vxlodl_vec->encs_vxlotp_ehs[0];
  if (top->type_vxlotp_eh == VXLOTP_ETYPE_VAR) {
    auto *veh = reinterpret_cast<const vxlotp_eh_var *>(top);
    for (ub4 k = 0; k < veh->nbuf_vxlotp_eh_var; k++)
      out.push_back(
          {static_cast<const ub1 *>(veh->vbs_vxlotp_eh_var[k]), veh->vbsize_vxlotp_eh_var});
  }
  for (ub4 b = 0; b < vec->nbuf_vxlodl_vec; b++)
    out.push_back({static_cast<const ub1 *>(vxlodl_vec_get_buf(vec, b)->data_vxlodl_vb),
                   vec->vb_size_vxlodl_vec});
  return out;
}

// Expects vector v of the chunks to lie in one stretch: its pieces, in address order, each
// starting at the first 64-byte boundary past the one before.
inline void ExpectOneStretch(const std::vector<const vxlodl_cnk *> &cnks, ub4 v) {
  std::vector<Piece> all;
  for (const vxlodl_cnk *c : cnks) {
    std::vector<Piece> p = Pieces(c, v);
    all.insert(all.end(), p.begin(), p.end());
  }
  std::sort(all.begin(), all.end(), [](const Piece &a, const Piece &b) { return a.at < b.at; });
  for (size_t i = 1; i < all.size(); i++) {
    const auto end = reinterpret_cast<uintptr_t>(all[i - 1].at) + all[i - 1].bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(all[i].at), (end + 63) & ~uintptr_t{63}) << "piece " << i;
  }
}

}  // namespace colpieces

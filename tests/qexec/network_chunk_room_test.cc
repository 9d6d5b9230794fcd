#include "qexec/access/network_chunk_room.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/memory.h"
#include "colstore/chunks/chunk_builders.h"
#include "qexec/access/network_write_accessor.h"
#include "qexec/access/write_accessor.h"
#include "support/data_layer_test_support.h"

namespace {

using dltest::MakeStack;

constexpr ub4 kPacket = VXLMQXRA2_NW_PACKET_SIZE - VXLMQXRA2_NW_HEADER_SIZE;

// Column stacks: n_fixed 8-byte decimals (every other one with NULLs), then one VAR column per
// entry of var_widths, of that longest value.
struct Columns {
  Columns(ub4 n_fixed, std::vector<ub4> var_widths) {
    ma = VXLMRTM_DLCOMMON_CTX;
    for (ub4 c = 0; c < n_fixed; c++) ehs.push_back(MakeStack(VXLOTP_ETYPE_DSB, 64, c % 2, &ma));
    for (ub4 w : var_widths) {
      vxlotp_ehs *e = MakeStack(VXLOTP_ETYPE_VAR, 0, true, &ma);
      auto *veh = reinterpret_cast<vxlotp_eh_var *>(e->encs_vxlotp_ehs[0]);
      veh->max_width_vxlotp_eh_var = w;
      veh->lawidth_vxlotp_eh_var = VXLOTP_LAW_TWO;
      ehs.push_back(e);
    }
  }
  ~Columns() {
    for (vxlotp_ehs *e : ehs) vxlotp_ehs_destroy(e, &ma);
  }
  ub4 n() const { return static_cast<ub4>(ehs.size()); }
  vxlodlma_t ma;
  std::vector<vxlotp_ehs *> ehs;
};

// Whether a network chunk of these columns, built at value-buffer size vb, has room for every
// column's first buffers, each column getting a share of at least one buffer.
bool opens(Columns &cols, ub4 vb) {
  for (ub4 c = 0; c < cols.n(); c++)
    if (vxlotp_ehs_is_var(cols.ehs[c])) vxlotp_ehs_var(cols.ehs[c])->vbsize_vxlotp_eh_var = vb;
  vxlodl_ncnk *ncnk = nullptr;
  if (vxlmdl_ncnk_create(&ncnk, cols.ehs.data(), static_cast<vxlocot_vid_t>(cols.n()),
                         VXLMQXRA2_NW_HEADER_SIZE, ROWWISE_VXLODL_NCNK, vb,
                         kPacket) != OK_VXLOCOT_RET)
    return false;
  bool ok = vxlmqx_nw_cnk_has_room(ncnk, cols.ehs.data(), cols.n(), vb, kPacket, nullptr, 1, 0);
  for (ub4 c = 0; c < cols.n() && ok; c++)
    ok = vxlodl_ncnk_get_nvec(ncnk, static_cast<vxlocot_vid_t>(c))->alloc_nbuf_vxlodl_nvec >= 1;
  vxlmqxra2_nw_free_cnk(ncnk);
  return ok;
}

// The plan's size stays where the chunk opens at it, and where no smaller size both opens it
// and holds the longest VAR value; otherwise the largest whole-KiB size below it that opens it.
TEST(NetworkChunkRoomTest, ValueBuffersShrinkOnlyAsFarAsThePacketNeeds) {
  struct Case {
    const char *what;
    ub4 n_fixed;
    std::vector<ub4> var_widths;
    ub4 plan_vb;
    bool shrinks;
    bool opens_after;
  } cases[] = {
      {"7 fixed columns fill 7 buffers of 64 KiB", 7, {}, 65536, false, true},
      {"8 fixed columns need 8 buffers of 64 KiB", 8, {}, 65536, true, true},
      {"3 strings and 2 integers need 8 buffers", 2, {60, 200, 4}, 65536, true, true},
      {"a 60000-byte string still fits the smaller buffers", 2, {60000, 200, 4}, 65536, true, true},
      {"a 65000-byte string fits no smaller buffer", 2, {65000, 200, 4}, 65536, false, false},
      {"600 columns fit no packet at 1 KiB", 600, {}, 1024, false, false},
      {"600 columns at 4 KiB fit no packet at 1 KiB either", 600, {}, 4096, false, false},
      {"200 columns at 4 KiB fit at 2 KiB", 200, {}, 4096, true, true},
      {"3 columns of 4 KiB buffers", 2, {100}, 4096, false, true},
      {"a plan size not in whole KiB", 9, {}, 65000, true, true},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    Columns cols(c.n_fixed, c.var_widths);
    const ub4 vb = vxlmqx_nw_vb_size(cols.ehs.data(), cols.n(), c.plan_vb, kPacket);
    EXPECT_EQ(vb != c.plan_vb, c.shrinks) << vb;
    EXPECT_EQ(opens(cols, vb), c.opens_after) << vb;
    if (vb == c.plan_vb) continue;
    EXPECT_LT(vb, c.plan_vb);
    EXPECT_EQ(vb % 1024, 0u);
    for (ub4 w : c.var_widths) EXPECT_GE(vb, w);
    // The largest that opens: the next KiB up, still below the plan's size, does not.
    if (vb + 1024 < c.plan_vb) {
      EXPECT_FALSE(opens(cols, vb + 1024)) << vb;
    }
  }
}

}  // namespace

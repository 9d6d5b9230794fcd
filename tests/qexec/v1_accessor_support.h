// Version-1 accessors in a test: a task (its memory and master) on a worker core, read
// accessors over loaded relations, and the drive loop of an operator reading tiles.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "qexec/access_v1/v1_accessor_master.h"
#include "qexec/access_v1/v1_int_dmem_accessor.h"
#include "qexec/access_v1/v1_read_accessor.h"
#include "qexec/access_v1/v1_write_accessor.h"
#include "support/accessor_fixture.h"

namespace v1test {

namespace wire = dltest::wire;

// One task: its memory and master; the accessors made through it are destroyed before the
// master, as the task does.
struct Task {
  Task(vxloqc_tasksched_t sched, vxlmqxrm_cor_t cor) {
    EXPECT_EQ(vxlmqxrm_create(&m, mem.scratch, 1, sched, cor), RT_OK);
  }
  ~Task() {
    for (vxlmqxra_t *ra : ras) ra->destroy_vxlmqxra_t(ra);
    vxlmqxrm_destroy(m);
  }
  Task(const Task &) = delete;
  Task &operator=(const Task &) = delete;

  // An input record over the relation's partition tracker (PART) or relation tracker (CHUNK).
  vxlmqxrm_tk_t *Track(vxltest::Input *in) {
    vxlmqxrm_tk_t *t = nullptr;
    const bool chunk = m->cor_vxlmqxrm_t == VXLMQXRM_COR_CHUNK;
    EXPECT_EQ(vxlmqxrm_tk_create(&t, m, in->tkm, in->ptk, chunk ? in->tk : nullptr, FALSE), RT_OK);
    return t;
  }
  // A plain reader of the given (column id, width in bits) columns, fed by mtk.
  vxlmqxra_t *Reader(vxltest::Input *in, vxlmqxrm_tk_t *mtk, ub4 n_rows, ub4 n_buffers,
                     const std::vector<std::pair<ub2, ub4>> &cols) {
    vxlmqxra_t *ra = nullptr;
    EXPECT_EQ(vxlmqxra_read_create(&ra, m, in->tk, n_rows, n_buffers, 0), RT_OK);
    if (ra == nullptr) return nullptr;
    ras.push_back(ra);
    for (const auto &c : cols)
      EXPECT_EQ(vxlmqxra_setup_column(ra, c.first, VXLMQXRA_COLUMN_TYPE_COL, TRUE, c.second),
                RT_OK);
    if (mtk != nullptr) vxlmqxrm_cnk_notify_create(m, nullptr, mtk, ra, vxlmqxra_common_cnk_notify);
    return ra;
  }
  vxlmqxra_t *Adopt(vxlmqxra_t *ra) {
    if (ra != nullptr) ras.push_back(ra);
    return ra;
  }

  vxltest::TaskMemory mem;
  vxlmqxrm_t *m = nullptr;
  std::vector<vxlmqxra_t *> ras;
};

// One call of get_in_tiles as the operator saw it.
struct Call {
  vxlmqxra_bid_t bid;
  vxlmqxra_info_in_t info;
  std::vector<void *> buffers;
  std::vector<vxlotp_ehs *> encs;
};

// Calls get_in_tiles until the end of data (at most `limit` calls), committing every tile
// handed out; each call goes to `seen` before its commit.
inline std::vector<Call> Drain(vxlmqxra_t *ra,
                               const std::function<void(const Call &)> &seen = nullptr,
                               ub4 extra_cols = 0, ub4 limit = 200000) {
  std::vector<Call> calls;
  const ub4 nc = ra->n_cols_vxlmqxra_t + extra_cols;
  for (ub4 k = 0; k < limit; k++) {
    Call c;
    c.buffers.assign(nc, reinterpret_cast<void *>(1));
    memset(&c.info, 0xA5, sizeof(c.info));
    c.bid = ra->get_in_tiles_vxlmqxra_t(ra, c.buffers.data(), &c.info);
    if (c.info.enc_vxlmqxra_info_in_t != nullptr && !c.info.yield_point_vxlmqxra_info_in_t)
      c.encs.assign(c.info.enc_vxlmqxra_info_in_t,
                    c.info.enc_vxlmqxra_info_in_t + ra->n_cols_vxlmqxra_t);
    if (seen) seen(c);
    calls.push_back(c);
    if (c.info.end_of_data_vxlmqxra_info_in_t) return calls;
    if (!c.info.yield_point_vxlmqxra_info_in_t) ra->commit_in_vxlmqxra_t(ra, c.bid);
  }
  ADD_FAILURE() << "the data did not end";
  return calls;
}

inline ub8 Load8(const void *p, ub4 i) {
  ub8 x;
  memcpy(&x, static_cast<const ub1 *>(p) + 8ull * i, 8);
  return x;
}
inline ub2 Load2(const void *p, ub4 i) {
  ub2 x;
  memcpy(&x, static_cast<const ub1 *>(p) + 2ull * i, 2);
  return x;
}

}  // namespace v1test

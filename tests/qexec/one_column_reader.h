// A READ accessor of one column (column id 1) over a test input, added to its master.
#pragma once

#include <gtest/gtest.h>

#include "qexec/access/accessor_master.h"
#include "qexec/access/read_accessor.h"
#include "support/accessor_fixture.h"

namespace vxltest {

struct ColumnShape {
  ub8 width_bits = 64;
  ub8 buf_size = 0;  // bytes of the column in a tile; 0: tile_rows x width
  boolean nullable = FALSE;
  vxlocoty_metadata_type lengths = VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE;
};

inline vxlmqxra2_t *OneColumnReader(vxlmqxrm2_t *m, TaskMemory *mem, ub4 oid, Input *in,
                                    ub4 tile_rows, const ColumnShape &shape, ub4 cnkv = 1000,
                                    ub4 n_buffers = 2) {
  const ub8 buf = shape.buf_size != 0 ? shape.buf_size : tile_rows * ((shape.width_bits + 7) / 8);
  vxlmqxra2_t *ra = nullptr;
  EXPECT_EQ(vxlmqxra2_read_create(&ra, m, oid, 1, n_buffers, tile_rows, buf, cnkv, mem->alloc),
            RT_OK);
  if (ra == nullptr) return nullptr;
  EXPECT_EQ(vxlmqxrm2_add_read_ra(m, ra, in->tkm, in->tk, in->ptk, FALSE, FALSE, mem->alloc),
            RT_OK);
  vxlmqxra2_setup_column(ra, 1, shape.width_bits, buf, TRUE, shape.nullable,
                         VXLMQXRA2_COLUMN_TYPE_COL, shape.lengths);
  return ra;
}

}  // namespace vxltest

// The accessor base (column slots, tile sizing, ring), the refusals of sizes that come from the
// plan, and the routing of key hashing to the hash kernels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "kernel_framework/hash_kernels.h"
#include "kernels/alloc_counter.h"
#include "qexec/access/accessor_master.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "qexec/access_v1/v1_accessor_master.h"
#include "qexec/access_v1/v1_int_dmem_accessor.h"
#include "qexec/access_v1/v1_read_accessor.h"
#include "qexec/access_v1/v1_write_accessor.h"
#include "support/accessor_fixture.h"

namespace qexec_relation_accessor_test {

namespace {

using vxltest::AccessorNodeTest;
using vxltest::Input;
using vxltest::TaskMemory;

// A one-header stack of the given kind and width, in memory the test owns.
struct Stack {
  Stack(vxlotp_etype type, ub4 width, bool nulls) {
    mem.assign(sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *) + sizeof(vxlotp_eh_var), 0);
    ehs = reinterpret_cast<vxlotp_ehs *>(mem.data());
    eh = reinterpret_cast<vxlotp_eh *>(mem.data() + sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *));
    ehs->nenc_vxlotp_ehs = 1;
    ehs->width_vxlotp_ehs = width;
    ehs->encs_vxlotp_ehs[0] = eh;
    eh->type_vxlotp_eh = type;
    eh->has_nulls_vxlotp_eh = nulls;
  }
  std::vector<ub1> mem;
  vxlotp_ehs *ehs;
  vxlotp_eh *eh;
};

class RelationAccessorTest : public AccessorNodeTest {};

TEST_F(RelationAccessorTest, ColumnSlotsTileSizingAndTheRing) {
  On(0, [&] {
    TaskMemory mem;
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);

    // Slots: COL and BUCKET in order, a HASH column the last slot.
    vxlmqxra2_t *d = nullptr;
    ASSERT_EQ(vxlmqxra2_dmem_write_create(&d, m, 1000, 5, 2, 16000, mem.alloc), RT_OK);
    EXPECT_EQ(vxlmqxra2_setup_column(d, 1, 32, 4008, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                                     VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE),
              0u);
    EXPECT_EQ(vxlmqxra2_setup_column(d, 2, 80, 10000, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                                     VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA),
              1u);
    EXPECT_EQ(vxlmqxra2_setup_column(d, 5, 32, 8, FALSE, FALSE, VXLMQXRA2_COLUMN_TYPE_HASH,
                                     VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE),
              4u);
    EXPECT_EQ(d->n_coltype_cols_vxlmqxra2, 2);
    EXPECT_EQ(d->n_la_cols_vxlmqxra2, 1);
    // Buffers at full size: 10000 less 2 x 1000 for lengths and 4 x 1000 for offsets.
    ASSERT_EQ(vxlmqxra2_write_start(d), RT_OK);
    EXPECT_EQ(d->cols_vxlmqxra2[1].data_size_vxlmqxra2_column, 4000u);
    EXPECT_EQ(d->cols_vxlmqxra2[0].data_size_vxlmqxra2_column, 4008u);
    // The nullable column of a writer keeps its NULL bits in the last bytes of its buffer.
    const vxlmqx_col_t *c0 = &d->tiles_vxlmqxra2[1]->cols_vxlmqxra2_tile[0];
    EXPECT_EQ(c0->nullbitvec_vxlmqx_col, c0->data_vxlmqx_col + 4008);
    EXPECT_NE(d->tiles_vxlmqxra2[1]->cols_vxlmqxra2_tile[1].pla_vxlmqx_col, nullptr);
    // Resizing to fewer rows changes nothing.
    const ub8 total = d->total_tile_size_vxlmqxra2;
    vxlmqxra2_resize_tiles(d, 500);
    EXPECT_EQ(d->n_rows_vxlmqxra2, 1000u);
    EXPECT_EQ(d->total_tile_size_vxlmqxra2, total);

    // Row width: a 32-bit column with NULLs and a 64-bit hash in a 65,536-byte tile: 97 bits a
    // row, 5,405 rows, cut to a multiple of 64.
    vxlmqxra2_t *w = nullptr;
    ASSERT_EQ(vxlmqxra2_dmem_read_create(&w, m, 64, 2, 1, 65536, mem.alloc), RT_OK);
    vxlmqxra2_setup_column(w, 1, 32, 256, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_setup_column(w, 2, 64, 512, FALSE, FALSE, VXLMQXRA2_COLUMN_TYPE_HASH,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    Stack s32(VXLOTP_ETYPE_INTEGER, 32, true);
    vxlotp_ehs *ehs[2] = {s32.ehs, nullptr};
    ub4 rows = 0;
    EXPECT_EQ(vxlmqxra2_utils_get_row_width_and_nrows(w, ehs, &rows), 97u);
    EXPECT_EQ(rows, 5376u);

    // The ring: wraps at its size; the fast cursor masks with size - 1.
    vxlmqxra2_rb_t *rb = nullptr;
    vxlmqxra2_rb_create(&rb, 4, mem.alloc);
    int v[6];
    EXPECT_EQ(vxlmqxra2_rb_dequeue(rb), nullptr);
    for (int i = 0; i < 3; i++) vxlmqxra2_rb_enqueue(rb, &v[i]);
    EXPECT_EQ(vxlmqxra2_rb_dequeue(rb), &v[0]);
    EXPECT_EQ(vxlmqxra2_rb_dequeue(rb), &v[1]);
    for (int i = 3; i < 6; i++) vxlmqxra2_rb_enqueue(rb, &v[i]);
    EXPECT_EQ(vxlmqxra2_rb_get_head(rb), &v[2]);
    for (int i = 2; i < 6; i++) EXPECT_EQ(vxlmqxra2_rb_dequeue(rb), &v[i]);
    EXPECT_TRUE(vxlmqxra2_rb_is_empty(rb));
    for (int i = 0; i < 5; i++) vxlmqxra2_rb_advance_fast(rb);
    EXPECT_EQ(rb->cur_idx_vxlmqxra2_rb, 1u);

    vxlmqxra2_write_destroy(d);
    vxlmqxra2_read_destroy(w);
    vxlmqxrm2_destroy(m);
  });
}

// The most rows the scratch memory still gives a writer's tiles: resizing to one more is
// refused and leaves the tiles as they were, resizing to them succeeds; a limit below the
// current rows gives those.
TEST_F(RelationAccessorTest, MostTileRowsAreThoseAResizeGrants) {
  On(0, [&] {
    TaskMemory mem;
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
    vxlmqxra2_t *d = nullptr;
    ASSERT_EQ(vxlmqxra2_dmem_write_create(&d, m, 100, 2, 2, 1600, mem.alloc), RT_OK);
    vxlmqxra2_setup_column(d, 1, 32, 408, TRUE, TRUE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_setup_column(d, 2, 80, 1000, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_BOTH_LA_AND_PLA);
    ASSERT_EQ(vxlmqxra2_write_start(d), RT_OK);
    EXPECT_EQ(vxlmqxra2_max_tile_rows(d, 50), 100u);
    const ub4 most = vxlmqxra2_max_tile_rows(d, VXLMQXRA2_DMEM_SIZE);
    ASSERT_GT(most, 100u);
    ASSERT_LT(most, VXLMQXRA2_DMEM_SIZE);
    EXPECT_EQ(vxlmqxra2_max_tile_rows(d, 200), 200u);
    vxlmqxra2_resize_tiles(d, most + 1);
    EXPECT_EQ(d->n_rows_vxlmqxra2, 100u);
    EXPECT_NE(vxlmqxrm2_get_error(m), RT_OK);
    vxlmqxra2_resize_tiles(d, most);
    EXPECT_EQ(d->n_rows_vxlmqxra2, most);
    vxlmqxra2_write_destroy(d);
    vxlmqxrm2_destroy(m);
  });
}

// A DMEM writer whose encodings are set once hands out every later tile with them in its
// columns as in its read info: its reader takes each column's stack from the tile.
TEST_F(RelationAccessorTest, EveryDmemTileCarriesTheWritersEncodings) {
  On(0, [&] {
    TaskMemory mem;
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
    vxlmqxra2_t *d = nullptr;
    ASSERT_EQ(vxlmqxra2_dmem_write_create(&d, m, 64, 1, 2, 512, mem.alloc), RT_OK);
    vxlmqxra2_setup_column(d, 1, 32, 256, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    ASSERT_EQ(vxlmqxra2_write_start(d), RT_OK);
    Stack s32(VXLOTP_ETYPE_INTEGER, 32, false);
    vxlotp_ehs *ehs[1] = {s32.ehs};
    vxlmqx_col_t *cols = nullptr;
    ASSERT_NE(vxlmqxra2_write_get_tiles(d, &cols, 0), nullptr);
    ASSERT_EQ(vxlmqxra2_write_set_encoding(d, ehs, 0), RT_OK);
    for (int tile = 0; tile < 3; tile++) {
      SCOPED_TRACE(tile);
      if (tile > 0) {
        ASSERT_NE(vxlmqxra2_write_get_tiles(d, &cols, 0), nullptr);
      }
      ASSERT_NE(cols, nullptr);
      EXPECT_EQ(cols[0].encstack_vxlmqx_col, s32.ehs);
      vxlmqxra2_write_commit(d, 1, 0);
      // The reader is done with it: the ring hands it out again.
      for (vxlmqxra2_tile_t *t : {d->tiles_vxlmqxra2[0], d->tiles_vxlmqxra2[1]})
        t->remote_use_vxlmqxra2_tile = FALSE;
    }
    vxlmqxra2_write_destroy(d);
    // Variable-length values go only into a column laid out for their lengths: a kernel writing
    // them into one without a length array would store the lengths through a null pointer.
    Stack var(VXLOTP_ETYPE_VAR, 64, false);
    reinterpret_cast<vxlotp_eh_var *>(var.eh)->max_width_vxlotp_eh_var = 8;
    vxlotp_ehs *var_ehs[1] = {var.ehs};
    for (const vxlocoty_metadata_type lengths :
         {VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE, VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY}) {
      SCOPED_TRACE(static_cast<int>(lengths));
      ASSERT_EQ(vxlmqxra2_dmem_write_create(&d, m, 64, 1, 2, 512, mem.alloc), RT_OK);
      vxlmqxra2_setup_column(d, 1, 64, 256, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL, lengths);
      ASSERT_EQ(vxlmqxra2_write_start(d), RT_OK);
      ASSERT_NE(vxlmqxra2_write_get_tiles(d, &cols, 0), nullptr);
      EXPECT_EQ(vxlmqxra2_write_set_encoding(d, var_ehs, 0) == RT_OK,
                lengths == VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
      EXPECT_EQ(cols[0].la_vxlmqx_col != nullptr, lengths == VXLOCOTY_METADATA_TYPE_LENGTH_ARRAY);
      vxlmqxra2_write_destroy(d);
    }
    vxlmqxrm2_destroy(m);
  });
}

// Sizes and set-ups the plan may bring that the accessors cannot serve: each is an error
// status, never an abort, and nothing is left behind (LeakSanitizer).
TEST_F(RelationAccessorTest, RefusedSizesAndSetUpsAreStatuses) {
  std::vector<dltest::wire::Bytes> pkts;
  {
    std::vector<std::optional<ub8>> v(50, 7);
    pkts.push_back(dltest::wire::Rel(
        8201, 0,
        dltest::wire::NetworkChunk(
            0, {dltest::wire::Fixed(dltest::wire::EhInteger(8), 8, false, v, 1024)}, 1024)));
  }
  vxlmdl_rel *rel = Load(8201, pkts);
  ASSERT_NE(rel, nullptr);
  On(1, [&] {
    TaskMemory mem;
    Input in(rel, 1);
    vxlmqxrm2_t *m = nullptr;
    vxlmqxrm2_t *none = nullptr;
    EXPECT_EQ(vxlmqxrm2_create(&none, mem.scratch, 4, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc),
              RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxrm2_create(&none, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_TILE, mem.alloc),
              RT_ERR_BADPARAM);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
    const struct {
      const char *what;
      ub4 n_rows, n_buffers;
      ub8 tile;
    } sizes[] = {
        {"three buffers", 64, 3, 512},
        {"no buffer", 64, 0, 512},
        {"tiles of 0 rows", 0, 2, 512},
        {"a tile space larger than the scratch memory", 64, 2, 600000},
        {"a tile larger than the scratch memory", 64, 1, 0x100000},
    };
    for (const auto &s : sizes) {
      vxlmqxra2_t *ra = reinterpret_cast<vxlmqxra2_t *>(1);
      EXPECT_EQ(
          vxlmqxra2_read_create(&ra, m, 8201, 1, s.n_buffers, s.n_rows, s.tile, 100, mem.alloc),
          RT_ERR_BADPARAM)
          << s.what;
      EXPECT_EQ(ra, nullptr) << s.what;
      EXPECT_EQ(vxlmqxra2_dmem_write_create(&ra, m, s.n_rows, 1, s.n_buffers, s.tile, mem.alloc),
                RT_ERR_BADPARAM)
          << s.what;
      EXPECT_EQ(vxlmqxra2_dmem_read_create(&ra, m, s.n_rows, 1, s.n_buffers, s.tile, mem.alloc),
                RT_ERR_BADPARAM)
          << s.what;
    }
    // A fourth READ accessor, a second DMEM writer.
    std::vector<vxlmqxra2_t *> made;
    for (int k = 0; k < 4; k++) {
      vxlmqxra2_t *ra = nullptr;
      ASSERT_EQ(vxlmqxra2_read_create(&ra, m, 8201, 1, 2, 64, 512, 100, mem.alloc), RT_OK);
      made.push_back(ra);
      EXPECT_EQ(vxlmqxrm2_add_read_ra(m, ra, in.tkm, in.tk, in.ptk, FALSE, FALSE, mem.alloc),
                k < 3 ? RT_OK : RT_ERR_LISTFULL);
    }
    for (int k = 0; k < 2; k++) {
      vxlmqxra2_t *ra = nullptr;
      ASSERT_EQ(vxlmqxra2_dmem_write_create(&ra, m, 64, 1, 2, 512, mem.alloc), RT_OK);
      made.push_back(ra);
      EXPECT_EQ(vxlmqxrm2_add_dmem_write_ra(m, ra, mem.alloc), k < 1 ? RT_OK : RT_ERR_LISTFULL);
    }
    EXPECT_EQ(vxlmqxrm2_add_write_ra(m, made[0]), RT_ERR_BADPARAM)
        << "a READ accessor is no writer";
    // Hardware partitioning does not exist here; bit-vector mode is for DMEM writers only; the
    // hash function must be one of the plan's.
    vxlmqxra2_ext_hwpart_ranges_t ranges{};
    EXPECT_EQ(vxlmqxra2_ext_setup_hwpart_radix(made[0], 0, 4), RT_ERR_NOTIMPLEMENTED);
    EXPECT_EQ(vxlmqxra2_ext_setup_hwpart_hash_radix(made[0], 0, 4), RT_ERR_NOTIMPLEMENTED);
    EXPECT_EQ(vxlmqxra2_ext_setup_hwpart_range(made[0], &ranges), RT_ERR_NOTIMPLEMENTED);
    EXPECT_FALSE(vxlmqxra2_has_ext(made[0], VXLMQXRA2_EXT_TYPES_HWPART));
    EXPECT_EQ(vxlmqxra2_dmem_write_bv_enable(made[0]), RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxra2_ext_setup_hashing(made[0], VXLOQC_HASH_FN_TYPE_END), RT_ERR_BADPARAM);
    // A key that is not among the columns adds nothing; more keys than announced are refused.
    vxlmqxra2_setup_column(made[0], 1, 64, 512, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxlmqxra2_ext_keys_set_n_keys(made[0], 1);
    EXPECT_EQ(vxlmqxra2_ext_setup_key(made[0], 9), RT_OK);
    EXPECT_EQ(vxlmqxra2_ext_keys_get_n_keys(made[0]), 0u);
    EXPECT_EQ(vxlmqxra2_ext_setup_key(made[0], 1), RT_OK);
    EXPECT_EQ(vxlmqxra2_ext_setup_key(made[0], 1), RT_ERR_BADPARAM);
    EXPECT_EQ(vxlmqxra2_ext_keys_get_n_keys(made[0]), 1u);
    // Tile spaces that each fit a core's scratch memory but not all together: the start that
    // does not fit is refused before it allocates.
    vxlmqxra2_t *big[2] = {};
    for (auto &b : big) {
      ASSERT_EQ(vxlmqxra2_dmem_read_create(&b, m, 64, 1, 1, 0xA0000, mem.alloc), RT_OK);
      vxlmqxra2_setup_column(b, 1, 64, 512, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                             VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    }
    EXPECT_EQ(vxlmqxra2_dmem_read_start(big[0]), RT_OK);
    EXPECT_EQ(vxlmqxra2_dmem_read_start(big[1]), RT_ERR_BADPARAM);
    for (auto *b : big) vxlmqxra2_read_destroy(b);
    for (size_t k = 0; k < made.size(); k++) {
      if (made[k]->type_vxlmqxra2 == VXLMQXRA2_TYPES_READ)
        vxlmqxra2_read_destroy(made[k]);
      else
        vxlmqxra2_write_destroy(made[k]);
    }
    vxlmqxrm2_destroy(m);
  });
}

// The heap cannot give an accessor its own allocator (the first heap call of its set-up, or the
// one after its record), nor a started accessor the record of its tile space's allocator: in
// both generations each is RT_ERR_MEM and no accessor, never a write through a null record, and
// nothing is left behind (LeakSanitizer).
TEST_F(RelationAccessorTest, AnAllocatorTheHeapCannotGiveIsAnErrorNotACrash) {
  On(1, [&] {
    TaskMemory mem;
    vxlmqxrm2_t *m = nullptr;
    ASSERT_EQ(vxlmqxrm2_create(&m, mem.scratch, 3, 2, 1, 1, VXLMQXRM2_COR_CNKV, mem.alloc), RT_OK);
    // Version 2: the record comes from the task's allocator, whose unit has room; the
    // accessor's allocator is the first heap call.
    const struct {
      const char *what;
      std::function<int(vxlmqxra2_t **)> create;
    } v2[] = {
        {"READ",
         [&](vxlmqxra2_t **ra) {
           return vxlmqxra2_read_create(ra, m, 8201, 1, 2, 64, 512, 100, mem.alloc);
         }},
        {"DMEM_READ",
         [&](vxlmqxra2_t **ra) {
           return vxlmqxra2_dmem_read_create(ra, m, 64, 1, 2, 512, mem.alloc);
         }},
        {"DMEM_WRITE",
         [&](vxlmqxra2_t **ra) {
           return vxlmqxra2_dmem_write_create(ra, m, 64, 1, 2, 512, mem.alloc);
         }},
        {"WRITE",
         [&](vxlmqxra2_t **ra) {
           return vxlmqxra2_write_create(ra, m, 64, 1, 2, 512, mem.alloc, nullptr, 0, 4096);
         }},
    };
    for (const auto &c : v2) {
      vxlmqxra2_t *ra = reinterpret_cast<vxlmqxra2_t *>(1);
      vxltest::FailAllocationAfter(0);
      EXPECT_EQ(c.create(&ra), RT_ERR_MEM) << c.what;
      vxltest::NoFailure();
      EXPECT_EQ(ra, nullptr) << c.what;
    }
    // A start whose tile space gets no allocator record.
    vxlmqxra2_t *d = nullptr;
    ASSERT_EQ(vxlmqxra2_dmem_read_create(&d, m, 64, 1, 2, 512, mem.alloc), RT_OK);
    vxlmqxra2_setup_column(d, 1, 64, 512, TRUE, FALSE, VXLMQXRA2_COLUMN_TYPE_COL,
                           VXLOCOTY_METADATA_TYPE_NOT_APPLICABLE);
    vxltest::FailAllocationAfter(0);
    EXPECT_EQ(vxlmqxra2_dmem_read_start(d), RT_ERR_MEM);
    vxltest::NoFailure();
    vxlmqxra2_read_destroy(d);
    vxlmqxrm2_destroy(m);

    // Version 1: the master and each accessor take their record from the heap first.
    vxlmqxrm_t *m1 = reinterpret_cast<vxlmqxrm_t *>(1);
    vxltest::FailAllocationAfter(1);
    EXPECT_EQ(
        vxlmqxrm_create(&m1, mem.scratch, 1, VXLOQC_TASKSCHED_INTERLEAVED, VXLMQXRM_COR_CHUNK),
        RT_ERR_MEM);
    vxltest::NoFailure();
    ASSERT_EQ(
        vxlmqxrm_create(&m1, mem.scratch, 1, VXLOQC_TASKSCHED_INTERLEAVED, VXLMQXRM_COR_CHUNK),
        RT_OK);
    const struct {
      const char *what;
      std::function<int(vxlmqxra_t **)> create;
    } v1[] = {
        {"read", [&](vxlmqxra_t **ra) { return vxlmqxra_read_create(ra, m1, nullptr, 64, 2, 0); }},
        {"write",
         [&](vxlmqxra_t **ra) {
           return vxlmqxra_write_create(ra, m1, nullptr, 64, 2, 0, nullptr, nullptr, 0, 4096);
         }},
        {"internal DMEM",
         [&](vxlmqxra_t **ra) {
           return vxlmqxra_int_dmem_create(ra, m1, nullptr, 16, 2, 0, 0, 0);
         }},
    };
    for (const auto &c : v1) {
      vxlmqxra_t *ra = reinterpret_cast<vxlmqxra_t *>(1);
      vxltest::FailAllocationAfter(1);
      EXPECT_EQ(c.create(&ra), RT_ERR_MEM) << c.what;
      vxltest::NoFailure();
      EXPECT_EQ(ra, nullptr) << c.what;
      EXPECT_EQ(vxloutl_head(&m1->ras_vxlmqxrm_t), nullptr)
          << c.what << ": no accessor left on the master";
    }
    vxlmqxrm_destroy(m1);
  });
}

// The fold routine by header: a DICT_4_2 key (layout 9) hashes with the DICT_4_2 kernel, not
// the DICT_8_0 one (8); DICT_2_1 is a 24-bit key with a kernel of its own; a 24-bit key that is
// no dictionary code, a string key with lengths of no entry width (3 bytes) and an invalid layout
// are refused with a status and leave the hash column as it was; one with 4-byte lengths takes
// the 4-byte kernel.
TEST(KeyHashingTest, EachKeyGoesToTheKernelOfItsHeader) {
  const ub4 n = 20;
  std::vector<ub1> vals(n * 12);
  for (size_t i = 0; i < vals.size(); i++) vals[i] = static_cast<ub1>(i * 37 + 11);
  auto column = [&](std::vector<ub1> *copy) {
    *copy = vals;
    vxlmqx_col_t c{};
    c.data_vxlmqx_col = copy->data();
    return c;
  };
  auto dict = [](ub4 layout) {
    Stack s(VXLOTP_ETYPE_DICT, 0, false);
    reinterpret_cast<vxlotp_eh_dict *>(s.eh)->dictwt_vxlotp_eh_dict =
        static_cast<vxlotpdt_dictwt>(layout);
    return s;
  };
  struct Hashes {
    std::vector<ub1> h = std::vector<ub1>(n * 8, 0);
    vxlmqx_col_t col{};
    Hashes() { col.data_vxlmqx_col = h.data(); }
  };
  std::vector<ub1> a, b;
  {
    Hashes got, want, other;
    vxlmqx_col_t va = column(&a), vb = column(&b);
    Stack s = dict(VXLOTPDT_DICTWT_4_2);
    ASSERT_EQ(vxlmqxra2_utils_calculate_crc32(&got.col, &va, n, 48, s.eh, nullptr, 0), RT_OK);
    vxlmpr_hash_crc32_VXLMPR_DTYPE_DICT_4_2(&want.col, &vb, n);
    EXPECT_EQ(got.h, want.h);
    vb = column(&b);
    vxlmpr_hash_crc32_VXLMPR_DTYPE_DICT_8_0(&other.col, &vb, n);
    EXPECT_NE(got.h, other.h);
  }
  {
    Hashes got, want;
    vxlmqx_col_t va = column(&a), vb = column(&b);
    Stack s = dict(VXLOTPDT_DICTWT_2_1);
    ASSERT_EQ(vxlmqxra2_utils_calculate_wyhash64(&got.col, &va, n, 24, s.eh, nullptr, 0), RT_OK);
    vxlmpr_hash_wyhash64_VXLMPR_DTYPE_DICT_2_1(&want.col, &vb, n);
    EXPECT_EQ(got.h, want.h);
  }
  {
    // A string key with 4-byte lengths: the 4-byte kernel, its values 12 bytes each.
    Hashes got, want;
    std::vector<ub1> la(n * 4, 0);
    for (ub4 i = 0; i < n; i++) la[4 * i] = 12;
    vxlmqx_col_t va = column(&a), vb = column(&b);
    va.la_vxlmqx_col = vb.la_vxlmqx_col = la.data();
    Stack var4(VXLOTP_ETYPE_VAR, 0, false);
    reinterpret_cast<vxlotp_eh_var *>(var4.eh)->lawidth_vxlotp_eh_var = VXLOTP_LAW_FOUR;
    ASSERT_EQ(vxlmqxra2_utils_calculate_crc32(&got.col, &va, n, 0, var4.eh, nullptr, 0), RT_OK);
    vxlmpr_hash_varlen_crc32_ub4(&want.col, &vb, n);
    EXPECT_EQ(got.h, want.h);
  }
  Stack fix24(VXLOTP_ETYPE_FIX, 24, false);
  Stack var3(VXLOTP_ETYPE_VAR, 0, false);
  reinterpret_cast<vxlotp_eh_var *>(var3.eh)->lawidth_vxlotp_eh_var =
      static_cast<vxlotp_la_width>(3);
  Stack bad0 = dict(0), bad14 = dict(14);
  const struct {
    const char *what;
    const vxlotp_eh *eh;
    ub4 width;
  } refused[] = {{"24-bit fixed width", fix24.eh, 24},
                 {"3-byte lengths", var3.eh, 0},
                 {"layout 0", bad0.eh, 16},
                 {"layout 14", bad14.eh, 16}};
  for (const auto &r : refused) {
    for (auto fn : {vxlmqxra2_utils_calculate_crc32, vxlmqxra2_utils_calculate_wyhash64}) {
      Hashes got;
      std::vector<ub1> la(n * 4, 1);
      vxlmqx_col_t va = column(&a);
      va.la_vxlmqx_col = la.data();
      EXPECT_EQ(fn(&got.col, &va, n, r.width, r.eh, nullptr, 0), RT_ERR_NOTIMPLEMENTED) << r.what;
      EXPECT_EQ(got.h, std::vector<ub1>(n * 8, 0)) << r.what;
    }
  }
}

// Reference hashes written out here: CRC-32C as the SSE4.2 instruction computes it (reflected
// polynomial 0x82F63B78, no inversion), one byte at a time, and the wyhash64 mixing step
// mum(mum(h ^ P0, v ^ P1), P2) with mum(a, b) the high and low halves of a * b xored.
ub4 RefCrc32c(ub4 h, ub8 v, ub4 bytes) {
  for (ub4 b = 0; b < bytes; b++) {
    h ^= static_cast<ub1>(v >> (8 * b));
    for (int k = 0; k < 8; k++) h = (h >> 1) ^ (0x82F63B78u & (0u - (h & 1u)));
  }
  return h;
}
ub8 RefMum(ub8 a, ub8 b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<ub8>(p >> 64) ^ static_cast<ub8>(p);
}
ub8 RefWyhash64(ub8 h, ub8 v) {
  return RefMum(RefMum(h ^ 0xa0761d6478bd642full, v ^ 0xe7037ed1a0b428dbull),
                0x8ebc6af09c88c6e3ull);
}

// The hash column of a tile of integer keys as the reader makes it, against the references
// above (the group-by hashes the tiles it reads from DMEM so, and its groups must meet the
// reader's): each row's hash starts at 0 and folds its keys in key order, an integer key as its
// unsigned value (CRC-32C over its bytes, wyhash64 once; MOD hashes as wyhash64, no hash leaves
// zeros) and a NULL as 0; at every width, with and without NULLs, over a hash column of leftover
// bytes, with no, one or two keys and fewer selected rows than the tile holds (the rows past
// them hash as zeros). The tile's key values are as they were: the kernels zero NULL rows in
// place, so nullable keys hash from a copy.
TEST(KeyHashingTest, ATileOfIntegerKeysHashesAsItsKeysFoldedInKeyOrder) {
  const ub4 n = 37;
  struct Key {
    std::vector<ub1> buf;
    Stack stack;
    vxlmqx_col_t col{};
    ub4 width;
    bool nulls;
    Key(ub4 w, bool with_nulls, ub4 seed)
        : stack(VXLOTP_ETYPE_INTEGER, w, with_nulls), width(w), nulls(with_nulls) {
      const size_t vbytes = static_cast<size_t>(n) * width / 8;
      buf.assign(vbytes + (n + 7) / 8, 0);
      for (size_t i = 0; i < vbytes; i++) buf[i] = static_cast<ub1>(i * 131 + seed * 29 + 7);
      col.data_vxlmqx_col = buf.data();
      col.len_data_vxlmqx_col = static_cast<ub4>(vbytes);
      col.encstack_vxlmqx_col = stack.ehs;
      col.has_nulls_vxlmqx_col = nulls ? TRUE : FALSE;
      // The NULL bits run backwards from the end of the buffer.
      col.nullbitvec_vxlmqx_col = buf.data() + buf.size();
      if (nulls)
        for (ub4 i = 1; i < n; i += 3) vxlmqxra2_bv_bitset(col.nullbitvec_vxlmqx_col, i);
    }
    // Row i's value as an unsigned number, 0 for a NULL, from the bytes as they were made.
    ub8 Value(const std::vector<ub1> &bytes, ub4 i) const {
      if (nulls && i % 3 == 1) return 0;
      ub8 v = 0;
      for (ub4 b = 0; b < width / 8; b++)
        v |= static_cast<ub8>(bytes[static_cast<size_t>(i) * width / 8 + b]) << (8 * b);
      return v;
    }
  };
  for (vxloqc_hash_fn_type fn : {VXLOQC_HASH_FN_TYPE_CRC32, VXLOQC_HASH_FN_TYPE_WYHASH64,
                                 VXLOQC_HASH_FN_TYPE_MOD, VXLOQC_HASH_FN_TYPE_NOHASH}) {
    // 64-bit hashes for wyhash64 and MOD, 32-bit ones for CRC-32C and no hash.
    const ub4 hb = fn == VXLOQC_HASH_FN_TYPE_WYHASH64 || fn == VXLOQC_HASH_FN_TYPE_MOD ? 8 : 4;
    ASSERT_EQ(vxlmqxra2_hash_width_bits(fn), hb * 8) << "hash " << fn;
    for (ub4 width : {8u, 16u, 32u, 64u}) {
      for (bool nulls : {false, true})
        for (ub4 nkeys : {0u, 1u, 2u})
          for (ub4 sel : {n, n - 5}) {
            SCOPED_TRACE(testing::Message() << "hash " << fn << " width " << width << " nulls "
                                            << nulls << " keys " << nkeys << " rows " << sel);
            // Up to two keys: the width under test with or without NULLs, then a 32-bit key with
            // NULLs. The tile's rows past the selected ones hash as zeros.
            Key k0(width, nulls, 1), k1(32, true, 2);
            const std::vector<ub1> v0 = k0.buf, v1 = k1.buf;
            const std::pair<Key *, const std::vector<ub1> *> all[] = {{&k0, &v0}, {&k1, &v1}};

            std::vector<ub1> want(static_cast<size_t>(n) * hb, 0);
            for (ub4 i = 0; i < sel; i++) {
              ub8 h = 0;
              for (ub4 kk = 0; kk < nkeys; kk++) {
                const auto &[k, bytes] = all[kk];
                const ub8 v = k->Value(*bytes, i);
                if (fn == VXLOQC_HASH_FN_TYPE_CRC32)
                  h = RefCrc32c(static_cast<ub4>(h), v, k->width / 8);
                else if (fn != VXLOQC_HASH_FN_TYPE_NOHASH)
                  h = RefWyhash64(h, v);
              }
              memcpy(want.data() + static_cast<size_t>(i) * hb, &h, hb);
            }

            vxlmqxra2_column_t slots[3] = {};
            slots[2].max_width_bits_vxlmqxra2_column = hb * 8;
            std::vector<ub1> hash(static_cast<size_t>(n) * hb, 0xA5);
            vxlmqx_col_t cols[3] = {k0.col, k1.col, {}};
            cols[2].data_vxlmqx_col = hash.data();
            cols[2].len_data_vxlmqx_col = n * hb;
            vxlotp_ehs *ehs[3] = {k0.stack.ehs, k1.stack.ehs, nullptr};
            vxlmqxra2_t ra{};
            ra.n_rows_vxlmqxra2 = n;
            ra.n_cols_vxlmqxra2 = 3;
            ra.cols_vxlmqxra2 = slots;
            vxlmqxra2_tile_t tile{};
            tile.cols_vxlmqxra2_tile = cols;
            vxlmqxra2_ext_hashing_t h{};
            h.enabled = TRUE;
            h.column_id = 2;
            h.hash_fn = fn;
            ub4 order[2] = {0, 1};
            vxlmqxra2_ext_keys_t keys{};
            keys.enabled = TRUE;
            keys.n_keys = nkeys;
            keys.keys = order;
            keys.max_keys = 2;
            std::vector<ub1> key_copy(static_cast<size_t>(n) * 8);
            ASSERT_EQ(vxlmqxrp2_posix_hash_calculation(&ra, &h, &keys, key_copy.data(), &tile, ehs,
                                                       sel, 2),
                      RT_OK);
            EXPECT_EQ(hash, want);
            EXPECT_EQ(k0.buf, v0);
            EXPECT_EQ(k1.buf, v1);
          }
    }
  }
}

}  // namespace

}  // namespace qexec_relation_accessor_test

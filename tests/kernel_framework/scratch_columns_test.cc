// Operator scratch columns: filling slots from a tagged allocator, finding them by column id,
// releasing them together, and refusing requests that cannot be served in full.
#include "kernel_framework/scratch_columns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace kernel_framework_scratch_columns_test {

namespace {

// A tagged allocator that serves every request from its own heap block of exactly the asked
// size, so that ASan sees any write past a scratch buffer. It records each request and can
// refuse the n-th one (counted from 1).
struct HeapAllocator {
  vxlmrtms_t base;  // first: the slots receive a pointer to it
  struct Call {
    ub4 size;
    ub1 align;
    std::string tag;
  };
  std::vector<Call> calls;
  std::vector<void *> blocks;
  size_t fail_at = 0;
  int resets = 0;

  HeapAllocator() {
    memset(&base, 0, sizeof(base));
    base.alloc_aligned_vxlmrtms_t = Alloc;
    base.reset_vxlmrtms_t = Reset;
  }
  ~HeapAllocator() { FreeAll(); }

  static HeapAllocator *Self(vxlmrtms_t *a) { return reinterpret_cast<HeapAllocator *>(a); }
  static void *Alloc(vxlmrtms_t *a, const ub4 size, const ub1 align, const char *tag) {
    HeapAllocator *self = Self(a);
    self->calls.push_back({size, align, tag != nullptr ? tag : "<null>"});
    if (self->calls.size() == self->fail_at) return nullptr;
    void *p = nullptr;
    if (posix_memalign(&p, align < sizeof(void *) ? sizeof(void *) : align, size) != 0)
      return nullptr;
    self->blocks.push_back(p);
    return p;
  }
  static void Reset(vxlmrtms_t *a, vxlmrtms_reset_type_t type) {
    EXPECT_EQ(type, VXLMRTMS_RESET_TYPE_START);
    Self(a)->resets++;
    Self(a)->FreeAll();
  }
  void FreeAll() {
    for (void *p : blocks) free(p);
    blocks.clear();
  }
};

bool IsZero(const vxlmqxopusb_t &s) {
  static const vxlmqxopusb_t zero{};
  return memcmp(&s, &zero, sizeof(s)) == 0;
}

TEST(ScratchColumns, AllocFillsSlotAndColumn) {
  HeapAllocator ha;
  vxlmqxopusb_t slot;
  memset(&slot, 0xA5, sizeof(slot));
  vxlmqx_col_t *col = vxlmqxopusb_alloc(&ha.base, &slot, 100, 7, "rav2:expr:opstate:scratch_buf");
  ASSERT_NE(col, nullptr);

  // Two requests: the record, 8-byte aligned under its own tag, then the data under the
  // caller's tag, byte aligned and exactly the asked size.
  ASSERT_EQ(ha.calls.size(), 2u);
  EXPECT_EQ(ha.calls[0].size, sizeof(vxlmqx_col_t));
  EXPECT_EQ(ha.calls[0].align, 8);
  EXPECT_EQ(ha.calls[0].tag, "oputils:col_struct");
  EXPECT_EQ(ha.calls[1].size, 100u);
  EXPECT_EQ(ha.calls[1].align, 1);
  EXPECT_EQ(ha.calls[1].tag, "rav2:expr:opstate:scratch_buf");

  EXPECT_EQ(slot.col_vxlmqxopusb, col);
  EXPECT_EQ(slot.valid_vxlmqxopusb, 1);
  EXPECT_EQ(slot.size_vxlmqxopusb, 100u);
  EXPECT_EQ(slot.col_id_vxlmqxopusb, 7);

  EXPECT_EQ(static_cast<void *>(col), ha.blocks[0]);
  EXPECT_EQ(col->data_vxlmqx_col, ha.blocks[1]);
  EXPECT_EQ(col->has_nulls_vxlmqx_col, FALSE);
  // Fields left to the caller start null, not with whatever the allocator held.
  EXPECT_EQ(col->la_vxlmqx_col, nullptr);
  EXPECT_EQ(col->pla_vxlmqx_col, nullptr);
  EXPECT_EQ(col->nullbitvec_vxlmqx_col, nullptr);
  EXPECT_EQ(col->encstack_vxlmqx_col, nullptr);
  EXPECT_EQ(col->charset_vxlmqx_col, nullptr);
  // The whole buffer is usable (ASan checks the last byte is in bounds).
  memset(col->data_vxlmqx_col, 0x5A, 100);
}

TEST(ScratchColumns, SearchFindsFirstValidSlotById) {
  HeapAllocator ha;
  vxlmqxopusb_t slots[5] = {};
  EXPECT_EQ(vxlmqxopusb_search_colid(slots, 5, 0), nullptr);  // nothing valid, not even id 0
  EXPECT_EQ(vxlmqxopusb_search_colid(nullptr, 0, 3), nullptr);

  vxlmqx_col_t *c0 = vxlmqxopusb_alloc(&ha.base, &slots[0], 8, 3, "t");
  vxlmqx_col_t *c1 = vxlmqxopusb_alloc(&ha.base, &slots[1], 8, 9, "t");
  vxlmqx_col_t *c2 = vxlmqxopusb_alloc(&ha.base, &slots[2], 8, 9, "t");
  vxlmqx_col_t *c4 = vxlmqxopusb_alloc(&ha.base, &slots[4], 8, 65535, "t");
  ASSERT_TRUE(c0 && c1 && c2 && c4);
  // An invalid slot keeps its id but is passed over.
  slots[3].col_id_vxlmqxopusb = 11;
  slots[3].col_vxlmqxopusb = c0;

  struct Case {
    ub4 len;
    ub4 colid;
    vxlmqx_col_t *want;
  } cases[] = {
      {5, 3, c0},
      {5, 9, c1},        // two slots with id 9: the first
      {5, 11, nullptr},  // only an invalid slot has it
      {5, 65535, c4},
      {4, 65535, nullptr},  // beyond the given length
      {0, 3, nullptr},
      {5, 4, nullptr},
      // Ids wider than a slot's never match, rather than aliasing id 3 or 65535.
      {5, 65536 + 3, nullptr},
      {5, 0xFFFFFFFFu, nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vxlmqxopusb_search_colid(slots, c.len, c.colid), c.want)
        << "len " << c.len << " colid " << c.colid;
  }

  slots[1].valid_vxlmqxopusb = 0;  // the first id 9 given up: the next one is found
  EXPECT_EQ(vxlmqxopusb_search_colid(slots, 5, 9), c2);
}

TEST(ScratchColumns, ResetClearsSlotsAndResetsAllocator) {
  HeapAllocator ha;
  vxlmqxopusb_t slots[4] = {};
  ASSERT_NE(vxlmqxopusb_alloc(&ha.base, &slots[0], 16, 1, "t"), nullptr);
  ASSERT_NE(vxlmqxopusb_alloc(&ha.base, &slots[2], 32, 2, "t"), nullptr);
  slots[3].col_id_vxlmqxopusb = 5;  // an invalid slot with stale fields is cleared too

  vxlmqxopusb_reset(&ha.base, slots, 4);
  EXPECT_EQ(ha.resets, 1);
  for (const vxlmqxopusb_t &s : slots) EXPECT_TRUE(IsZero(s));
  EXPECT_EQ(vxlmqxopusb_search_colid(slots, 4, 1), nullptr);
  EXPECT_EQ(vxlmqxopusb_search_colid(slots, 4, 2), nullptr);
  EXPECT_EQ(vxlmqxopusb_search_colid(slots, 4, 0), nullptr);

  // An empty array still resets the allocator.
  vxlmqxopusb_reset(&ha.base, nullptr, 0);
  EXPECT_EQ(ha.resets, 2);
}

TEST(ScratchColumns, FailedRequestsLeaveSlotUntouched) {
  struct Case {
    const char *name;
    size_t fail_at;  // allocator refuses this request (0: none)
    vxlocot_size_t size;
    ub4 colid;
    size_t want_calls;  // requests made before giving up
    const char *want_log;
  } cases[] = {
      {"record refused", 1, 64, 4, 1, "scratch column record"},
      {"data refused", 2, 64, 4, 2, "64 bytes of scratch column id 4"},
      {"size beyond ub4", 0, static_cast<vxlocot_size_t>(UINT32_MAX) + 1, 4, 0, "too large"},
      {"id beyond ub2", 0, 64, 65536, 0, "does not fit"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HeapAllocator ha;
    vxlmqxopusb_t slots[2] = {};
    // A slot in use before the failed call: it must keep its column.
    ASSERT_NE(vxlmqxopusb_alloc(&ha.base, &slots[0], 8, 4, "t"), nullptr);
    ha.calls.clear();
    ha.fail_at = c.fail_at;  // counted from the call under test
    vxlmqxopusb_t before = slots[0];
    vxlmqx_col_t *got;
    std::string log;
    {
      vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
      got = vxlmqxopusb_alloc(&ha.base, &slots[0], c.size, c.colid, "rav2:scratch");
      log = cap.Text();
    }
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(ha.calls.size(), c.want_calls);
    EXPECT_EQ(memcmp(&slots[0], &before, sizeof(before)), 0);
    EXPECT_EQ(vxlmqxopusb_search_colid(slots, 2, 4), before.col_vxlmqxopusb);
    EXPECT_NE(log.find(c.want_log), std::string::npos) << log;
  }
}

// The runtime's growing allocator: columns are aligned and disjoint however the earlier
// buffers ended, and a reset gives the memory back for the next round, whether the columns
// fit one unit (rewound) or spread over several (freed).
TEST(ScratchColumns, GrowingAllocatorRounds) {
  struct Case {
    const char *name;
    ub4 sizes[4];  // odd sizes push later records off 8-byte bounds
    bool one_unit;
  } cases[] = {
      {"one unit", {3, 17, 1, 2000}, true},
      {"several units", {3, 17, 1, 4000}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    vxlmrtms_t *sa;
    vxlmrtms_create(&sa, nullptr, 4096, 0);
    vxlmqxopusb_t slots[4] = {};
    vxlmqx_col_t *first_round[4];
    for (int round = 0; round < 2; round++) {
      // Tile loop: the first tile makes the columns, later tiles find them again.
      for (int tile = 0; tile < 3; tile++) {
        for (ub4 id = 0; id < 4; id++) {
          vxlmqx_col_t *col = vxlmqxopusb_search_colid(slots, 4, id * 4 + 3);
          if (col == nullptr) {
            ASSERT_EQ(tile, 0);
            col = vxlmqxopusb_alloc(sa, &slots[id], c.sizes[id], id * 4 + 3, "test:scratch");
            ASSERT_NE(col, nullptr);
            if (round == 0) first_round[id] = col;
          }
          EXPECT_EQ(reinterpret_cast<uintptr_t>(col) % 8, 0u) << "id " << id;
          memset(col->data_vxlmqx_col, static_cast<int>(id + 1), c.sizes[id]);
        }
      }
      // No buffer overlaps another buffer or a record.
      for (ub4 id = 0; id < 4; id++) {
        const vxlmqx_col_t *col = slots[id].col_vxlmqxopusb;
        EXPECT_EQ(col->has_nulls_vxlmqx_col, FALSE);
        EXPECT_EQ(slots[id].size_vxlmqxopusb, c.sizes[id]);
        for (ub4 b = 0; b < c.sizes[id]; b++) ASSERT_EQ(col->data_vxlmqx_col[b], id + 1) << id;
      }
      vxlmqxopusb_reset(sa, slots, 4);
      for (const vxlmqxopusb_t &s : slots) EXPECT_TRUE(IsZero(s));
    }
    // A single unit is rewound: the next column reuses the first round's memory.
    if (c.one_unit) {
      EXPECT_EQ(vxlmqxopusb_alloc(sa, &slots[0], c.sizes[0], 3, "test:scratch"), first_round[0]);
    }
    vxlmrtms_destroy(sa);
  }
}

}  // namespace

}  // namespace kernel_framework_scratch_columns_test

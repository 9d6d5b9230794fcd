#include "runtime/scratch_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "support/death.h"
#include "support/file_capture.h"
#include "util/json_builder.h"

namespace runtime_scratch_alloc_test {

namespace {

// A region whose base sits a chosen distance past a multiple of 64, so that
// padding is predictable.
struct Region {
  explicit Region(ub4 size, ub4 skew = 0) {
    raw = static_cast<ub1 *>(vxlmrtm_malloc_aligned(size + 64, 64));
    base = raw + skew;
  }
  ~Region() { vxlmrtm_free(raw); }
  ub1 *raw;
  ub1 *base;
};

struct PadCase {
  ub4 distance;  // how far past a multiple of align the next free byte lies
  ub1 align;
  ub4 expected_pad;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const PadCase &c, std::ostream *os) {
  *os << "align " << int(c.align) << " +" << c.distance;
}

class BoundedPadding : public testing::TestWithParam<PadCase> {};

TEST_P(BoundedPadding, PadsToAlignmentAndCountsWastage) {
  const PadCase &c = GetParam();
  Region r(1024, 0);
  ub4 start = (c.align - reinterpret_cast<uintptr_t>(r.base) % c.align) % c.align + c.distance;
  vxlmrtms_t *a;
  vxlmrtms_bounded_create(&a, r.base, 1024, start);
  auto *p = static_cast<ub1 *>(vxlmrtms_alloc(a, 10, c.align, "test:pad"));
  EXPECT_EQ(p, r.base + start + c.expected_pad);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.align, 0u);
  EXPECT_EQ(a->wastage_vxlmrtms_t, c.expected_pad);
  EXPECT_EQ(a->offset_vxlmrtms_t, start + c.expected_pad + 10);
  EXPECT_EQ(a->n_allocs_vxlmrtms_t, 1u);
  vxlmrtms_bounded_destroy(a);
}

INSTANTIATE_TEST_SUITE_P(Scratch, BoundedPadding,
                         testing::Values(PadCase{3, 1, 0}, PadCase{4, 16, 12}, PadCase{16, 16, 0},
                                         PadCase{1, 8, 7}, PadCase{30, 24, 18}, PadCase{24, 24, 0},
                                         PadCase{5, 64, 59}));

TEST(Scratch, ExactFitSucceedsAndResetReturnsToStart) {
  Region r(256);
  vxlmrtms_t *a;
  vxlmrtms_bounded_create(&a, r.base, 256, 16);
  EXPECT_EQ(vxlmrtms_alloc(a, 240, 1, "test:fill"), r.base + 16);
  EXPECT_EQ(vxlmrtms_get_free_mem(a), 0u);
  vxlmrtms_create_snapshot(a);
  vxlmrtms_create_snapshot(a);
  EXPECT_EQ(vxloutl_get(vxlmrtms_get_snapshots(a), 1) != nullptr, true);
  vxlmrtms_reset_to_start(a);
  EXPECT_EQ(vxloutl_is_empty(vxlmrtms_get_snapshots(a)), 1u);
  EXPECT_EQ(vxlmrtms_get_current_offset(a), 16u);
  EXPECT_EQ(vxlmrtms_alloc(a, 8, 8, "test:again"), r.base + 16);
  EXPECT_EQ(a->n_allocs_vxlmrtms_t, 2u);  // counters survive a reset

  vxlmrtms_stats_t *s = vxlmrtms_get_stats(a);
  EXPECT_EQ(s->total_size_vxlmrtms_stats_t, 256u);
  EXPECT_EQ(s->used_size_vxlmrtms_stats_t, 24u);
  EXPECT_EQ(s->n_allocs_vxlmrtms_stats_t, 2u);
  vxlmrtms_stats_destroy(s);
  vxlmrtms_bounded_destroy(a);
}

TEST(ScratchDeathTest, OneByteTooManyPanicsWithTag) {
  Region r(128);
  vxlmrtms_t *a;
  vxlmrtms_bounded_create(&a, r.base, 128, 0);
  vxlmrtms_alloc(a, 100, 1, "test:first");
  EXPECT_DEATH_LOGGED(
      vxlmrtms_alloc(a, 29, 1, "rav2:tile_buffer"),
      "Out of memory - Allocator: 0x[0-9a-f]+, Originally requested: 29 at an offset of 100 "
      "\\[total=128\\], tag: rav2:tile_buffer(.|\n)*Exception 5 in .*scratch_alloc.cc:"
      "vxlmrtms_alloc_aligned at line [0-9]+(.|\n)*Abort");
  EXPECT_DEATH_LOGGED(vxlmrtms_alloc(a, 29, 1, nullptr), "tag: n/a");
  vxlmrtms_bounded_destroy(a);
}

TEST(ScratchDeathTest, HugeRequestDoesNotWrapPastTheBound) {
  Region r(128);
  vxlmrtms_t *a;
  vxlmrtms_bounded_create(&a, r.base, 128, 64);
  // 64 + 0xFFFFFFF0 wraps to 48 in 32 bits, which would pass the check.
  EXPECT_DEATH_LOGGED(vxlmrtms_alloc(a, 0xFFFFFFF0u, 1, "test:huge"), "Out of memory");
  vxlmrtms_bounded_destroy(a);
}

struct UnitCase {
  ub4 request;
  ub1 align;
  ub4 unit_size;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const UnitCase &c, std::ostream *os) {
  *os << c.request << "/" << int(c.align);
}

class UnboundedUnits : public testing::TestWithParam<UnitCase> {};

TEST_P(UnboundedUnits, NewUnitSize) {
  vxlmrtms_ub_t *ub;
  vxlmrtms_ub_create(&ub, 4096);
  vxlmrtms_t *a = &ub->base_vxlmrtms_ub_t;
  void *p = vxlmrtms_alloc(a, GetParam().request, GetParam().align, "test:ub");
  auto *unit = static_cast<vxlmrtms_t *>(vxloutl_head(&ub->units_vxlmrtms_ub_t));
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(vxlmrtms_get_size(unit), GetParam().unit_size);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % GetParam().align, 0u);
  vxlmrtms_ub_destroy(ub);
}

INSTANTIATE_TEST_SUITE_P(Scratch, UnboundedUnits,
                         testing::Values(UnitCase{100, 8, 4096}, UnitCase{5000, 8, 5008},
                                         UnitCase{4090, 8, 4104}, UnitCase{4088, 8, 4096}));

TEST(Scratch, UnboundedResetKeepsOneUnitButDropsMany) {
  vxlmrtms_t *a;
  int region_owner = 0;
  vxlmrtms_create(&a, &region_owner, 1024, 48);
  EXPECT_EQ(vxlmrtms_get_base_addr(a), &region_owner);
  EXPECT_EQ(vxlmrtms_get_start_offset(a), 48u);
  vxlmrtms_ub_t *ub = reinterpret_cast<vxlmrtms_ub_t *>(a);

  void *first = vxlmrtms_alloc(a, 100, 8, "test:a");
  auto *unit = static_cast<vxlmrtms_t *>(vxloutl_head(&ub->units_vxlmrtms_ub_t));
  void *region = vxlmrtms_get_base_addr(unit);
  vxlmrtms_reset_to_start(a);
  EXPECT_EQ(vxloutl_head(&ub->units_vxlmrtms_ub_t), unit);
  EXPECT_EQ(vxlmrtms_alloc(a, 100, 8, "test:a"), first);  // the same region again
  EXPECT_EQ(vxlmrtms_get_base_addr(unit), region);

  vxlmrtms_alloc(a, 1000, 8, "test:b");  // does not fit: a second unit
  EXPECT_NE(vxloutl_get(&ub->units_vxlmrtms_ub_t, 1), nullptr);
  vxlmrtms_publish(a);
  vxlmrtms_reset_to_start(a);
  EXPECT_EQ(vxloutl_is_empty(&ub->units_vxlmrtms_ub_t), 1u);
  EXPECT_NE(vxlmrtms_alloc(a, 10, 1, "test:c"), nullptr);
  EXPECT_EQ(vxloutl_get(&ub->units_vxlmrtms_ub_t, 1), nullptr);
  vxlmrtms_destroy(a);
}

TEST(ScratchDeathTest, UnboundedSnapshotUpdateAndStatsAreNotImplemented) {
  vxlmrtms_ub_t *ub;
  vxlmrtms_ub_create(&ub, 1024);
  vxlmrtms_t *a = &ub->base_vxlmrtms_ub_t;
  EXPECT_DEATH_LOGGED(
      vxlmrtms_get_stats(a),
      "scratch_alloc.cc:[0-9]+@vxlmrtms_ub_get_stats_impl ERROR: Assertion \\(FALSE\\) "
      "failed: Not implemented");
  EXPECT_DEATH_LOGGED(vxlmrtms_create_snapshot(a),
                      "vxlmrtms_ub_snapshot ERROR: Assertion \\(FALSE\\) failed: Not implemented");
  EXPECT_DEATH_LOGGED(vxlmrtms_update(a, nullptr, 0), "vxlmrtms_ub_updater ERROR");
  vxlmrtms_ub_destroy(ub);
}

TEST(Scratch, StatisticsAsJson) {
  vxlmrtms_stats_t *s;
  vxlmrtms_stats_create(&s);
  s->total_size_vxlmrtms_stats_t = 1024;
  s->used_size_vxlmrtms_stats_t = 100;
  s->n_allocs_vxlmrtms_stats_t = 3;
  s->wastage_vxlmrtms_stats_t = 4;
  vxloutjs_object_t *obj = vxlmrtms_stats_get_json(s, &VXLMRTM_COMMON_CTX);
  EXPECT_EQ(
      vxltest::CapturePrinted([&](FILE *f) { vxloutjs_to_json_tpx(obj, f, &VXLMRTM_COMMON_CTX); }),
      "{\\\"total_size\\\":1024,\\\"used\\\":100,\\\"n_allocs\\\":3,\\\"wastage\\\":4}");
  vxloutjs_destroy(obj, &VXLMRTM_COMMON_CTX);
  vxlmrtms_stats_destroy(s);
}

}  // namespace

}  // namespace runtime_scratch_alloc_test

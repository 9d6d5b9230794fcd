// The kernel registry: its family walk, the build and tear-down order, and a start-up that runs
// out of memory.
#include "kernel_framework/kernel_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernels/registry/kernel_registry_module.h"
#include "support/log_capture.h"
#include "support/registry_check.h"

namespace kernel_framework_kernel_registry_test {

namespace {

using vxltest::OnlyWrittenFamiliesBuilt;

bool AllMembersNull(const vxlmpr_ctx_t *pr) {
  const void *const *members = reinterpret_cast<const void *const *>(pr);
  for (ub4 i = 0; i < VXLMPR_FAMILY_COUNT; ++i) {
    if (members[i] != nullptr) return false;
  }
  return true;
}

TEST(KernelRegistryList, RowsFollowTheMembersInOrder) {
  // A few names at known places of the member order.
  const struct {
    ub4 row;
    const char *name;
  } known[] = {{0, "vxlmpr_binary_math"},      {1, "vxlmpr_ibc_probe_htlookupnext"},
               {30, "vxlmpr_bvsel"},           {25, "vxlmpr_complex_dsb_scale"},
               {138, "vxlmpr_swpart_partcol"}, {144, "vxlmpr_bexpr_dateadd_time_datetime"}};
  for (const auto &k : known) EXPECT_STREQ(vxlmpr_families[k.row].name_vxlmpr_family_entry, k.name);
  EXPECT_EQ(VXLMPR_FID_bvsel, 30u);
  EXPECT_EQ(VXLMPR_FID_complex_dsb_scale, 25u);
  EXPECT_EQ(offsetof(vxlmpr_ctx_t, vxlmpr_swpart_partcol_ctx), 138 * sizeof(void *));
  for (ub4 i = 0; i < VXLMPR_FAMILY_COUNT; ++i) {
    EXPECT_EQ(vxlmpr_families[i].member_vxlmpr_family_entry, i * sizeof(void *)) << i;
    for (ub4 j = 0; j < i; ++j) {
      EXPECT_STRNE(vxlmpr_families[i].name_vxlmpr_family_entry,
                   vxlmpr_families[j].name_vxlmpr_family_entry);
    }
  }
}

// Fake families that record the walk and fill (or, failing, leave NULL) their member.
std::vector<std::string> walk;
ub1 tables[3];

template <int kRow, bool kFails = false>
void fake_init(vxlmpr_ctx_t *pr) {
  walk.push_back("init " + std::to_string(kRow));
  if (kFails) return;
  void *table = &tables[kRow];
  memcpy(reinterpret_cast<char *>(pr) + kRow * sizeof(void *), &table, sizeof table);
}

template <int kRow>
void fake_destroy(vxlmpr_ctx_t *pr) {
  walk.push_back("destroy " + std::to_string(kRow));
  memset(reinterpret_cast<char *>(pr) + kRow * sizeof(void *), 0, sizeof(void *));
}

TEST(KernelRegistryWalk, InitAndDestroyVisitInMemberOrderAndSkipUnwrittenFamilies) {
  const vxlmpr_family_entry_t families[] = {
      {"vxlmpr_binary_math", fake_init<0>, fake_destroy<0>, nullptr, 0},
      {"vxlmpr_ibc_probe_htlookupnext", nullptr, nullptr, nullptr, 8},  // not written yet
      {"vxlmpr_complex_dsb_expr", fake_init<2>, fake_destroy<2>, nullptr, 16},
  };
  vxlmpr_ctx_t pr{};
  walk.clear();
  ASSERT_EQ(vxlmpr_init_families(&pr, families, 3), OK_VXLOCOT_RET);
  EXPECT_NE(pr.vxlmpr_binary_math_ctx, nullptr);
  EXPECT_EQ(pr.vxlmpr_ibc_probe_htlookupnext_ctx, nullptr);
  EXPECT_NE(pr.vxlmpr_complex_dsb_expr_ctx, nullptr);
  vxlmpr_destroy_families(&pr, families, 3);
  EXPECT_EQ(walk, (std::vector<std::string>{"init 0", "init 2", "destroy 0", "destroy 2"}));
  EXPECT_TRUE(AllMembersNull(&pr));
}

TEST(KernelRegistryWalk, AFamilyOutOfMemoryFailsTheStartUpAndUndoesTheOthers) {
  const vxlmpr_family_entry_t families[] = {
      {"vxlmpr_binary_math", fake_init<0>, fake_destroy<0>, nullptr, 0},
      {"vxlmpr_ibc_probe_htlookupnext", fake_init<1, true>, fake_destroy<1>, nullptr, 8},
      {"vxlmpr_complex_dsb_expr", fake_init<2>, fake_destroy<2>, nullptr, 16},
  };
  walk.clear();
  vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
  void *ctx = reinterpret_cast<void *>(1);
  EXPECT_EQ(vxlmpr_module_startup_families(&ctx, families, 3), RT_ERR_MEM_ALLOCATION);
  EXPECT_EQ(ctx, nullptr);
  // The failing family is not destroyed (it freed its own part); the next is never built.
  EXPECT_EQ(walk, (std::vector<std::string>{"init 0", "init 1", "destroy 0"}));
  EXPECT_NE(cap.Text().find("Could not build the kernel table of vxlmpr_ibc_probe_htlookupnext"),
            std::string::npos)
      << cap.Text();
}

TEST(KernelRegistryWalk, StartUpAndShutDownWithoutANode) {
  void *ctx = nullptr;
  ASSERT_EQ(vxlmpr_module_startup(&ctx, nullptr), RT_OK);
  ASSERT_NE(ctx, nullptr);
  auto *pr = static_cast<vxlmpr_ctx_t *>(ctx);
  // Written families have tables; the others stay NULL and their lookups find no kernel.
  EXPECT_TRUE(OnlyWrittenFamiliesBuilt(pr));
  const ub4 ub1_type = 0;
  // A family not written yet, while there is one.
  for (ub4 f = 0; f < VXLMPR_FAMILY_COUNT; f++) {
    if (vxlmpr_families[f].init_vxlmpr_family_entry != nullptr) continue;
    EXPECT_EQ(vxlmpr_family_find(pr, static_cast<vxlmpr_family_id>(f), &ub1_type, 1), nullptr)
        << vxlmpr_families[f].name_vxlmpr_family_entry;
    break;
  }
  EXPECT_EQ(vxlmpr_family_find(pr, VXLMPR_FID_COUNT, &ub1_type, 1), nullptr);
  EXPECT_EQ(vxlmpr_family_find(nullptr, VXLMPR_FID_hash_crc32, &ub1_type, 1), nullptr);
  vxlmpr_module_shutdown(ctx);  // frees the tables (LeakSanitizer checks it)
  vxlmpr_module_shutdown(nullptr);
}

}  // namespace

}  // namespace kernel_framework_kernel_registry_test

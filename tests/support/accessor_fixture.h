// A running node for relation-accessor tests: the runtime, the data layer (to load tables the
// way the host does), the kernel registry and HA, with the control thread. Relations are loaded
// through the data-layer actor; accessors are created and driven on a worker core, inside a
// task's memory (its unbounded allocator and a bounded scratch area of a core's size), over
// tracker managers of the loaded relation.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "colstore/reads/query_metadata.h"
#include "colstore/reads/trackers.h"
#include "control/control_ha.h"
#include "kernels/registry/kernel_registry_module.h"
#include "runtime/scratch_alloc.h"
#include "support/data_layer_test_support.h"

namespace vxltest {

class AccessorNodeTest : public ::testing::Test {
 protected:
  static constexpr ub4 kCores = 3;
  static void SetUpTestSuite() {
    static std::vector<vxlgrtb_module_t> table;
    table.assign(vxlmrtb_runtime_modules_def,
                 vxlmrtb_runtime_modules_def + vxlmrtb_n_runtime_modules);
    table.push_back(vxlmdl_module);
    table.push_back(vxlmpr_module);
    table.push_back(vxlmha_module);
    node_ = new vxltest::Control(kCores, table.data(), static_cast<ub4>(table.size()));
  }
  static void TearDownTestSuite() {
    delete node_;
    node_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(vxltest::Runtime::WaitFor([] { return vxlcrtha_hwinfo_is_received() != FALSE; }));
  }
  static void On(ub4 core, const std::function<void()> &fn) { node_->RunOnCore(core, fn); }

  // Loads the packets (REL packets of one relation) and returns the relation.
  vxlmdl_rel *Load(ub4 oid, const std::vector<dltest::wire::Bytes> &packets) {
    dltest::HostEnd::Send(host_.Ldbgn(oid, initial_nomap_vxlodl_load_type));
    for (const auto &p : packets) dltest::HostEnd::Send(p);
    dltest::HostEnd::Send(dltest::HostEnd::Ldend(oid));
    EXPECT_TRUE(host_.WaitFor(oid, LDD_VXLODL_NRSPT)) << "relation " << oid << " did not load";
    EXPECT_EQ(host_.Count(oid, LDABT_VXLODL_NRSPT), 0u);
    return vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  }

  inline static vxltest::Runtime *node_ = nullptr;
  dltest::HostEnd host_;
};

// A task's memory on the calling worker core: the task allocator (unbounded) and a scratch area
// of a core's usable scratch size under a bounded allocator, as the accessors get them.
struct TaskMemory {
  static constexpr ub4 kScratch = 0xFFFD0;
  TaskMemory() {
    vxlmrtms_ub_t *ub = nullptr;
    vxlmrtms_ub_create(&ub, 16384);
    alloc = &ub->base_vxlmrtms_ub_t;
    area = vxlmrtm_malloc(kScratch);
    vxlmrtms_bounded_create(&scratch, area, kScratch, 0);
  }
  ~TaskMemory() {
    vxlmrtms_bounded_destroy(scratch);
    vxlmrtm_free(area);
    vxlmrtms_ub_destroy(reinterpret_cast<vxlmrtms_ub_t *>(alloc));
  }
  TaskMemory(const TaskMemory &) = delete;
  TaskMemory &operator=(const TaskMemory &) = delete;
  vxlmrtms_t *alloc = nullptr;
  vxlmrtms_t *scratch = nullptr;
  void *area = nullptr;
};

// Readers' view of a loaded relation on the calling core: query column l is vector l; one
// tracker manager with a relation tracker and a partition tracker, released at the end.
struct Input {
  Input(vxlmdl_rel *rel, ub4 ncols) {
    meta = static_cast<vxlmdlq_meta_t *>(vxlmdl_rel_get_qmeta(rel));
    EXPECT_EQ(vxlmdlq_schema_create(&schema, ncols), VXLMDLQOK);
    for (ub4 l = 0; l < ncols; l++) vxlmdlq_schema_setup_col(schema, l, l + 1);
    EXPECT_EQ(vxlmdlq_meta_create_tkm(meta, &tkm, 1, 0, schema), VXLMDLQOK);
    EXPECT_EQ(vxlmdlq_tkm_create_rel_tk2(tkm, &tk), VXLMDLQOK);
    EXPECT_EQ(vxlmdlq_tkm_create_ptk(tkm, &ptk), VXLMDLQOK);
  }
  ~Input() {
    if (tk != nullptr) vxlmdlq_destroy_tk(tk);
    if (ptk != nullptr) vxlmdlq_destroy_ptk(ptk);
    vxlmdlq_meta_destroy_tkm(meta, tkm);
    vxlmdlq_schema_destroy(schema);
  }
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;
  vxlmdlq_meta_t *meta = nullptr;
  vxlmdlq_schema_t *schema = nullptr;
  vxlmdlq_tkm_t *tkm = nullptr;
  vxlmdlq_tk_t *tk = nullptr;
  vxlmdlq_ptk_t *ptk = nullptr;
};

}  // namespace vxltest

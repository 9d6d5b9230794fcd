// The helpers the operators share: capped zeroed blocks, the allocator adapter handed to the
// encoding library, and the plan encodings it accepts.
#include "qexec/task/operator_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "types/dictionary_layouts.h"

namespace qexec_operator_support_test {

namespace {

class OperatorSupportTest : public ::testing::Test {
 protected:
  void SetUp() override { vxlmrtms_ub_create(&ub_, 4096); }
  void TearDown() override { vxlmrtms_ub_destroy(ub_); }
  vxlmrtms_t *al() { return &ub_->base_vxlmrtms_ub_t; }
  vxlmrtms_ub_t *ub_ = nullptr;
};

TEST_F(OperatorSupportTest, BlocksAreZeroedWithTheirSpareWordAndAligned) {
  for (ub1 align : {ub1{8}, ub1{64}}) {
    // Dirty the allocator's memory first so zeroing is seen, not inherited.
    auto *dirty = static_cast<ub1 *>(al()->alloc_aligned_vxlmrtms_t(al(), 200, 8, "dirty"));
    memset(dirty, 0xAB, 200);
    vxlmrtms_reset_to_start(al());
    auto *p = static_cast<ub1 *>(vxlmqxop_zalloc(al(), 100, "t", align));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
    for (ub4 i = 0; i < 108; i++) ASSERT_EQ(p[i], 0) << "byte " << i;
  }
}

// Sizes past the cap get null: a size past 32 bits is not truncated to a small block, and one
// just under 32 bits no longer takes the allocator past 32 bits with its spare bytes and
// alignment (where the unbounded allocator stops the process).
TEST_F(OperatorSupportTest, OversizedRequestsGetNull) {
  for (ub8 size :
       {kVxlmqxopMaxBlock + 1, ub8{0xFFFFFFF0u}, ub8{0xFFFFFFFFu}, (ub8{1} << 32) + 16}) {
    EXPECT_EQ(vxlmqxop_zalloc(al(), size, "big"), nullptr) << size;
    void *buf = reinterpret_cast<void *>(1);
    EXPECT_EQ(vxlmqxop_ma_alloc(&buf, size, al(), FALSE), FNOMEM_VXLOCOT_RET) << size;
    EXPECT_EQ(buf, nullptr);
  }
  void *buf = nullptr;
  ASSERT_EQ(vxlmqxop_ma_alloc(&buf, 24, al(), FALSE), OK_VXLOCOT_RET);
  EXPECT_NE(buf, nullptr);
  vxlmqxop_ma_free(buf, al());  // a no-op: the block goes with the arena
}

TEST(OperatorSupportEncodings, OnlyEncodingsTheLibraryConverts) {
  EXPECT_FALSE(vxlmqxop_plan_enc_convertible(nullptr));
  struct Case {
    vxloqc_enc_type type;
    bool ok;
  };
  for (Case c : {Case{VXLOQC_ENC_TYPE_NO_ENC, false}, Case{VXLOQC_ENC_TYPE_DATE, true},
                 Case{VXLOQC_ENC_TYPE_DSB, true}, Case{VXLOQC_ENC_TYPE_FIXLEN, false},
                 Case{VXLOQC_ENC_TYPE_PVARLEN, true}, Case{VXLOQC_ENC_TYPE_VARLEN, true},
                 Case{VXLOQC_ENC_TYPE_INTEGER, true}, Case{VXLOQC_ENC_TYPE_FLOATING, true},
                 Case{VXLOQC_ENC_TYPE_BITS, false}, Case{VXLOQC_ENC_TYPE_END, false}}) {
    // Room for any kind's record, with a width every fixed-width kind has.
    vxloqc_dsb_enc_t e{};
    e.base_vxloqc_dsb_enc_t.type_vxloqc_enc_t = c.type;
    e.width_vxloqc_dsb_enc_t = 8;
    EXPECT_EQ(vxlmqxop_plan_enc_convertible(&e.base_vxloqc_dsb_enc_t), c.ok) << c.type;
  }
  // A fixed-width kind takes only the widths its values have: a DATE of 2 or 3 bytes would be
  // read as an 8-byte DATETIME.
  struct Width {
    vxloqc_enc_type type;
    std::initializer_list<ub4> ok;
  };
  for (const Width &w :
       {Width{VXLOQC_ENC_TYPE_DATE, {1, 4, 8}}, Width{VXLOQC_ENC_TYPE_INTEGER, {1, 2, 4, 8}},
        Width{VXLOQC_ENC_TYPE_FLOATING, {4, 8}},
        Width{VXLOQC_ENC_TYPE_DSB, {1, 2, 4, 8, 16, 32}}}) {
    for (ub4 width = 0; width <= 65; width++) {
      vxloqc_dsb_enc_t e{};
      e.base_vxloqc_dsb_enc_t.type_vxloqc_enc_t = w.type;
      e.width_vxloqc_dsb_enc_t = width;
      bool ok = false;
      for (ub4 k : w.ok) ok = ok || k == width;
      EXPECT_EQ(vxlmqxop_plan_enc_convertible(&e.base_vxloqc_dsb_enc_t), ok)
          << w.type << " of " << width;
    }
  }
  for (ub4 wt : {0u, 1u, 8u, 13u, 14u, 200u}) {
    vxloqc_dict_enc_t d{};
    d.base_vxloqc_dict_enc_t.type_vxloqc_enc_t = VXLOQC_ENC_TYPE_GDICT;
    d.dictwt_vxloqc_dict_enc_t = static_cast<vxlotpdt_dictwt>(wt);
    EXPECT_EQ(vxlmqxop_plan_enc_convertible(&d.base_vxloqc_dict_enc_t),
              wt > 0 && wt < VXLOTPDT_DICTWT_MAX)
        << wt;
  }
}

}  // namespace

}  // namespace qexec_operator_support_test

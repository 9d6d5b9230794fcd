// Row selection on tile columns: the gather chosen by value width, in place and into another
// column, and the variable-length gathers found through the column's encoding.
#include "qexec/access/tile_selection.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernel_framework/kernel_registry.h"
#include "kernel_framework/kernel_types.h"
#include "runtime/bootstrap.h"
#include "support/log_capture.h"
#include "types/encoding.h"

namespace qexec_tile_selection_test {

namespace {

// Widths without a gather kernel of their own move bytes; in place, every selected row moves
// down before the rows it overwrites are needed.
TEST(TileSelection, ByteCopyWidthsGatherInPlace) {
  for (ub4 bytes : {7u, 11u, 13u, 33u}) {
    SCOPED_TRACE(bytes);
    const ub4 rows = 9;
    std::vector<ub1> data(rows * bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<ub1>(i * 7 + 1);
    const std::vector<ub1> orig = data;
    vxlmqx_col_t col{};
    col.data_vxlmqx_col = data.data();
    const ub4 sel[] = {0, 2, 3, 8};
    ASSERT_EQ(vxlmqxra2_utils_apply_selection_vector(nullptr, &col, &col, sel, 4, bytes * 8),
              VXLMPR_DTYPE_RET_OK);
    for (ub4 k = 0; k < 4; ++k)
      EXPECT_EQ(memcmp(data.data() + k * bytes, orig.data() + sel[k] * bytes, bytes), 0) << k;
    // Rows past the selected ones are left as they were.
    EXPECT_EQ(memcmp(data.data() + 4 * bytes, orig.data() + 4 * bytes, 5 * bytes), 0);
  }
}

// The widths with gather kernels of their own: the selected rows, in order, into another
// column and in place; rows past the selected count keep their bytes.
TEST(TileSelection, GatherWidthsKeepTheSelectedRowsInOrder) {
  std::mt19937_64 rng(12);
  for (ub4 width : {8u, 16u, 24u, 32u, 40u, 48u, 64u, 72u, 80u, 96u, 128u, 256u}) {
    SCOPED_TRACE(width);
    const ub4 bytes = width / 8, rows = 70;
    std::vector<ub1> in(rows * bytes + 1), out(rows * bytes, 0xCD);
    for (ub1 &b : in) b = static_cast<ub1>(rng());
    const std::vector<ub1> orig = in;
    vxlmqx_col_t ic{}, oc{};
    ic.data_vxlmqx_col = in.data() + 1;  // unaligned
    oc.data_vxlmqx_col = out.data();
    const ub4 sel[] = {0, 1, 5, 63, 64, 69};
    ASSERT_EQ(vxlmqxra2_utils_apply_selection_vector(nullptr, &oc, &ic, sel, 6, width),
              VXLMPR_DTYPE_RET_OK);
    for (ub4 k = 0; k < 6; ++k)
      EXPECT_EQ(memcmp(out.data() + k * bytes, orig.data() + 1 + sel[k] * bytes, bytes), 0) << k;
    EXPECT_EQ(std::vector<ub1>(out.begin() + 6 * bytes, out.end()),
              std::vector<ub1>((rows - 6) * bytes, 0xCD));
    ASSERT_EQ(vxlmqxra2_utils_apply_selection_vector(nullptr, &ic, &ic, sel, 6, width),
              VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(memcmp(in.data() + 1, out.data(), 6 * bytes), 0);
    EXPECT_EQ(memcmp(in.data() + 1 + 6 * bytes, orig.data() + 1 + 6 * bytes, (rows - 6) * bytes),
              0);
  }
  // bvselection selects from the bit vector, then gathers.
  ub4 vals[] = {10, 11, 12, 13};
  vxlmqx_col_t c{};
  c.data_vxlmqx_col = reinterpret_cast<ub1 *>(vals);
  ub4 sel[4];
  const ub8 bv = 0xA;
  EXPECT_EQ(vxlmqxra2_utils_bvselection(nullptr, &c, &c, sel, &bv, 4, 32), 2u);
  EXPECT_EQ(std::vector<ub4>(vals, vals + 4), (std::vector<ub4>{11, 13, 12, 13}));
}

// One variable-length header on a stack.
struct VarStack {
  vxlotp_eh_var eh{};
  alignas(8) ub1 raw[sizeof(vxlotp_ehs) + sizeof(void *)]{};
  VarStack(vxlotp_la_width lawidth, bool nulls) {
    eh.hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
    eh.hdr_vxlotp_eh_var.has_nulls_vxlotp_eh = nulls ? TRUE : FALSE;
    eh.lawidth_vxlotp_eh_var = lawidth;
    ehs()->nenc_vxlotp_ehs = 1;
    ehs()->encs_vxlotp_ehs[0] = &eh.hdr_vxlotp_eh_var;
  }
  vxlotp_ehs *ehs() { return reinterpret_cast<vxlotp_ehs *>(raw); }
};

// Width 0 gathers a variable-length column with the registry's kernel for its encoding: the
// packed gather, or the padded one when the column has slots. Without a registry, or without a
// variable-length encoding, it reports an error and leaves the output alone.
TEST(TileSelection, VariableLengthColumnsGatherByTheirEncoding) {
  const ub4 sel[] = {1, 2};
  std::vector<ub1> la = {3, 255, 2}, ola(2, 0);
  std::string packed = "ghkmn", padded = "ghk.....mn..";
  std::vector<ub1> out(8, 0);
  VarStack stack(VXLOTP_LAW_ONE, true);
  vxlmqx_col_t ic{}, oc{};
  ic.la_vxlmqx_col = la.data();
  ic.encstack_vxlmqx_col = stack.ehs();
  oc.la_vxlmqx_col = ola.data();
  oc.data_vxlmqx_col = out.data();
  {
    vxltest::LogCapture cap(VXLGLOG_QEXEC_COMP, VXLGLOG_ERROR);
    ic.data_vxlmqx_col = reinterpret_cast<ub1 *>(packed.data());
    EXPECT_EQ(vxlmqxra2_utils_apply_selection_vector(nullptr, &oc, &ic, sel, 2, 0),
              VXLMPR_DTYPE_RET_ERROR);
    EXPECT_NE(cap.Text().find("No gather kernel for the variable-length column"),
              std::string::npos);
    EXPECT_EQ(ola, std::vector<ub1>(2, 0));
  }
  vxlmpr_ctx_t reg{};
  vxlmpr_bvsel_vlen_fp_init(&reg);
  vxlmpr_bvsel_vlen_pad_to_unpad_fp_init(&reg);
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_PR, &reg);
  EXPECT_EQ(vxlmqxra2_utils_apply_selection_vector(nullptr, &oc, &ic, sel, 2, 0),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(ola, (std::vector<ub1>{255, 2}));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 2), "mn");
  ic.data_vxlmqx_col = reinterpret_cast<ub1 *>(padded.data());
  ic.pad_vxlmqx_col = 4;
  la = {3, 4, 2};
  out.assign(8, 0);
  EXPECT_EQ(vxlmqxra2_utils_apply_selection_vector(nullptr, &oc, &ic, sel, 2, 0),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(ola, (std::vector<ub1>{4, 2}));
  EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "....mn");
  // A column whose encoding is not variable-length finds no kernel.
  vxlmqx_col_t plain{};
  plain.data_vxlmqx_col = out.data();
  EXPECT_EQ(vxlmqxra2_utils_apply_selection_vector(nullptr, &oc, &plain, sel, 2, 0),
            VXLMPR_DTYPE_RET_ERROR);
  vxlgrtnc_set_module_ctx(VXLGRTB_MODULE_PR, nullptr);
  vxlmpr_bvsel_vlen_fp_destroy(&reg);
  vxlmpr_bvsel_vlen_pad_to_unpad_fp_destroy(&reg);
}

TEST(TileSelectionDeathTest, AWidthThatIsNotWholeBytesIsAProgramError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vxlmqx_col_t c{};
  const ub4 sel[] = {0};
  EXPECT_DEATH(vxlmqxra2_utils_apply_selection_vector(nullptr, &c, &c, sel, 1, 12),
               "ERROR: Assertion \\(FALSE\\) failed: Unreachable code");
}

}  // namespace

}  // namespace qexec_tile_selection_test

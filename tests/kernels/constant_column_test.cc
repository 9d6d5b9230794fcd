// Constant column materialisation through its lookup, every entry, against a model: row counts
// 0, 1, 63, 64, 65 and 8192, output buffers at aligned and odd addresses, NULL and non-NULL
// constants, NULL vectors starting at bits 0 to 15, and no allocation.
#include "kernels/movement/constant_column.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "alloc_counter.h"

namespace kernels_constant_column_test {

namespace {

constexpr ub4 kRowCounts[] = {0, 1, 63, 64, 65, 8192};

enum class Layout { kFixed, kVlen, kPadded };
struct TypeCase {
  vxlmpr_dtype type;
  Layout layout;
  size_t width;  // fixed: value bytes; variable length: length entry bytes; padded: prefix
};
const TypeCase kTypes[] = {
    {VXLMPR_DTYPE_UB1, Layout::kFixed, 1},
    {VXLMPR_DTYPE_UB2, Layout::kFixed, 2},
    {VXLMPR_DTYPE_UB4, Layout::kFixed, 4},
    {VXLMPR_DTYPE_UB8, Layout::kFixed, 8},
    {VXLMPR_DTYPE_SB1, Layout::kFixed, 1},
    {VXLMPR_DTYPE_SB2, Layout::kFixed, 2},
    {VXLMPR_DTYPE_SB4, Layout::kFixed, 4},
    {VXLMPR_DTYPE_SB8, Layout::kFixed, 8},
    {VXLMPR_DTYPE_FLOAT, Layout::kFixed, 4},
    {VXLMPR_DTYPE_DOUBLE, Layout::kFixed, 8},
    {VXLMPR_DTYPE_DSB16, Layout::kFixed, 16},
    {VXLMPR_DTYPE_DSB32, Layout::kFixed, 32},
    {VXLMPR_DTYPE_VLEN_LATYPE_UB1, Layout::kVlen, 1},
    {VXLMPR_DTYPE_VLEN_LATYPE_UB2, Layout::kVlen, 2},
    {VXLMPR_DTYPE_VLEN_LATYPE_UB4, Layout::kVlen, 4},
    {VXLMPR_DTYPE_VLEN_LATYPE_UB8, Layout::kVlen, 8},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, Layout::kPadded, 1},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, Layout::kPadded, 2},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, Layout::kPadded, 4},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, Layout::kPadded, 8},
};

constexpr ub1 kOldData = 0x77, kOldLen = 0x66;
constexpr size_t kNvBytes = 8192 / 8 + 4;

// An output column with its own buffers (old contents known), an encoding stack of `bits`
// per row, and a random NULL vector.
struct Output {
  std::vector<ub1> data, la, nv;
  alignas(8) ub1 ehs_buf[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)] = {};
  vxlmqx_col_t col{};
  Output(size_t data_bytes, size_t la_bytes, size_t shift, ub4 bits, ub4 startidx, ub4 seed)
      : data(shift + data_bytes + 16, kOldData), la(shift + la_bytes + 16, kOldLen), nv(kNvBytes) {
    std::mt19937 rng(seed);
    for (auto &b : nv) b = static_cast<ub1>(rng());
    auto *ehs = reinterpret_cast<vxlotp_ehs *>(ehs_buf);
    ehs->nenc_vxlotp_ehs = 1;
    ehs->width_vxlotp_ehs = bits;
    col.data_vxlmqx_col = data.data() + shift;
    col.la_vxlmqx_col = la.data() + shift;
    col.encstack_vxlmqx_col = ehs;
    col.nullbitvec_vxlmqx_col = nv.data() + nv.size();
    col.nullbitvec_startidx_vxlmqx_col = startidx;
    col.used_data_vxlmqx_col = 5;
    col.has_nulls_vxlmqx_col = FALSE;
  }
};

class ConstantColumn : public ::testing::Test {
 protected:
  void SetUp() override { vxlmpr_mkcol_fp_init(&reg_); }
  void TearDown() override { vxlmpr_mkcol_fp_destroy(&reg_); }
  vxlmpr_ctx_t reg_{};
};

TEST_F(ConstantColumn, EveryEntryMatchesTheModel) {
  for (const TypeCase &t : kTypes) {
    for (ub4 n : kRowCounts) {
      for (size_t shift : {size_t{0}, size_t{1}}) {
        for (bool null_const : {false, true}) {
          for (ub4 s = 0; s < 16; ++s) {
            if (t.layout == Layout::kVlen && s > 0) continue;  // no NULL bits involved
            SCOPED_TRACE(testing::Message() << "type " << t.type << " rows " << n << " shift "
                                            << shift << " null " << null_const << " start " << s);
            // The constant: 40 bytes of pattern (the operator allocates at least 32). Variable
            // length: 5 bytes; padded: a slot of prefix + 6 bytes, its row width 3 bits short
            // of whole bytes to show the rounding.
            std::mt19937 rng(n + s);
            std::vector<ub1> cbuf(shift + 40);
            for (auto &b : cbuf) b = static_cast<ub1>(rng());
            vxlmqx_col_t cst{};
            cst.data_vxlmqx_col = cbuf.data() + shift;
            cst.has_nulls_vxlmqx_col = null_const ? TRUE : FALSE;
            ub4 stride = 0, bits = 0;
            if (t.layout == Layout::kFixed) stride = static_cast<ub4>(t.width), bits = stride * 8;
            if (t.layout == Layout::kVlen) stride = 5, cst.len_data_vxlmqx_col = 5;
            if (t.layout == Layout::kPadded)
              stride = static_cast<ub4>(t.width) + 6, bits = stride * 8 - 3;
            const size_t la_bytes = t.layout == Layout::kVlen ? n * t.width : 0;
            Output out(size_t{n} * stride, la_bytes, shift, bits, s, n * 3 + s);

            // The model.
            std::vector<ub1> want_data = out.data, want_la = out.la, want_nv = out.nv;
            if (t.layout == Layout::kVlen) {
              ub8 len = null_const ? ~ub8{0} : 5;
              for (ub4 i = 0; i < n; ++i) memcpy(&want_la[shift + i * t.width], &len, t.width);
              if (!null_const)
                for (ub4 i = 0; i < n; ++i)
                  memcpy(&want_data[shift + i * stride], cst.data_vxlmqx_col, stride);
            } else if (null_const) {
              memset(&want_data[shift], 0, size_t{n} * stride);
              for (ub4 i = 0; i < n; ++i) {
                ub4 b = s + i;
                want_nv[want_nv.size() - (b >> 3) - 1] |= static_cast<ub1>(1u << (b & 7));
              }
            } else {
              for (ub4 i = 0; i < n; ++i)
                memcpy(&want_data[shift + i * stride], cst.data_vxlmqx_col, stride);
            }

            vxlmpr_mkcol_fp fn = nullptr;
            ub1 rc = 0xff;
            EXPECT_EQ(vxltest::AllocationsDuring([&] {
                        fn = vxlmpr_mkcol_fp_get(&reg_, t.type);
                        if (fn != nullptr) rc = fn(&cst, nullptr, nullptr, &out.col, n);
                      }),
                      0u);
            ASSERT_NE(fn, nullptr);
            EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
            ASSERT_EQ(out.data, want_data);
            ASSERT_EQ(out.la, want_la);
            ASSERT_EQ(out.nv, want_nv);
            EXPECT_EQ(out.col.used_data_vxlmqx_col, 5u);
            EXPECT_EQ(out.col.has_nulls_vxlmqx_col, FALSE);
            EXPECT_EQ(out.col.nullbitvec_startidx_vxlmqx_col, s);
          }
        }
      }
    }
  }
}

TEST_F(ConstantColumn, SmallCases) {
  // "abc" three times with 1-byte lengths.
  {
    char text[32] = "abc";
    vxlmqx_col_t cst{};
    cst.data_vxlmqx_col = reinterpret_cast<ub1 *>(text);
    cst.len_data_vxlmqx_col = 3;
    char data[12] = "..........";
    ub1 la[4] = {9, 9, 9, 9};
    vxlmqx_col_t out{};
    out.data_vxlmqx_col = reinterpret_cast<ub1 *>(data);
    out.la_vxlmqx_col = la;
    vxlmpr_mkcol_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1)(&cst, nullptr, nullptr, &out, 3);
    EXPECT_STREQ(data, "abcabcabc.");
    EXPECT_EQ(std::vector<ub1>(la, la + 4), (std::vector<ub1>{3, 3, 3, 9}));
    // A constant of length 0: lengths 0, no data byte.
    cst.len_data_vxlmqx_col = 0;
    vxlmpr_mkcol_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB1)(&cst, nullptr, nullptr, &out, 2);
    EXPECT_STREQ(data, "abcabcabc.");
    EXPECT_EQ(std::vector<ub1>(la, la + 4), (std::vector<ub1>{0, 0, 3, 9}));
  }
  // NULL into a fixed-width column whose vector starts at 6: bits 6, 7 of v - 1 and bit 0 of
  // v - 2.
  {
    ub1 nv[3] = {0x00, 0x10, 0x01};  // v - 3, v - 2, v - 1
    alignas(8) ub1 ehs_buf[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)] = {};
    reinterpret_cast<vxlotp_ehs *>(ehs_buf)->width_vxlotp_ehs = 16;
    ub2 data[4] = {7, 7, 7, 7};
    vxlmqx_col_t cst{};
    cst.has_nulls_vxlmqx_col = TRUE;
    vxlmqx_col_t out{};
    out.data_vxlmqx_col = reinterpret_cast<ub1 *>(data);
    out.encstack_vxlmqx_col = reinterpret_cast<vxlotp_ehs *>(ehs_buf);
    out.nullbitvec_vxlmqx_col = nv + 3;
    out.nullbitvec_startidx_vxlmqx_col = 6;
    vxlmpr_mkcol_fp_get(&reg_, VXLMPR_DTYPE_SB2)(&cst, nullptr, nullptr, &out, 3);
    EXPECT_EQ(std::vector<ub1>(nv, nv + 3), (std::vector<ub1>{0x00, 0x11, 0xc1}));
    EXPECT_EQ(std::vector<ub2>(data, data + 4), (std::vector<ub2>{0, 0, 0, 7}));
    // A result with no NULL bit vector cannot hold the NULL: OUT_OF_RANGE, nothing written
    // through a null vector (a plan's NULL constant into a column declared without NULLs).
    out.nullbitvec_vxlmqx_col = nullptr;
    EXPECT_EQ(vxlmpr_mkcol_fp_get(&reg_, VXLMPR_DTYPE_SB2)(&cst, nullptr, nullptr, &out, 3),
              VXLMPR_DTYPE_RET_OUT_OF_RANGE);
    EXPECT_EQ(vxlmpr_mkcol_fp_get(&reg_, VXLMPR_DTYPE_SB2)(&cst, nullptr, nullptr, &out, 0),
              VXLMPR_DTYPE_RET_OK);
  }
}

TEST_F(ConstantColumn, NoEntriesForDictionaryCodes) {
  EXPECT_EQ(vxlmpr_mkcol_fp_get(&reg_, VXLMPR_DTYPE_DICT_2_1), nullptr);
  EXPECT_EQ(vxlmpr_mkcol_fp_get(&reg_, VXLMPR_DTYPE_NONE), nullptr);
}

}  // namespace

}  // namespace kernels_constant_column_test

// ROUND, TRUNCATE and the integer square roots through their lookups: the worked values of
// each kind of kernel, the decimal overflow report and its NULL-row exemption, the refusing
// pairs, the constant entries, nrows 0 (the floating kernels still read d) and no allocation.
// Every entry's values are checked against Python by binary_math_check.py.
#include "kernels/math/binary_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "alloc_counter.h"
#include "kernels/registry/kernel_registry_module.h"

namespace kernels_binary_math_test {

namespace {

constexpr vxlmpr_dtype UB1 = VXLMPR_DTYPE_UB1, SB1 = VXLMPR_DTYPE_SB1, SB4 = VXLMPR_DTYPE_SB4,
                       SB8 = VXLMPR_DTYPE_SB8, UB8 = VXLMPR_DTYPE_UB8, FLT = VXLMPR_DTYPE_FLOAT,
                       DBL = VXLMPR_DTYPE_DOUBLE, D16 = VXLMPR_DTYPE_DSB16,
                       D32 = VXLMPR_DTYPE_DSB32;

class BinaryMath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vxlmpr_init_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT), OK_VXLOCOT_RET);
  }
  void TearDown() override { vxlmpr_destroy_families(&reg_, vxlmpr_families, VXLMPR_FAMILY_COUNT); }

  // One call on the given rows; d in the second operand's first four bytes.
  template <class T, class R>
  std::vector<R> Call(vxlmpr_binary_math_round_fp fp, std::vector<T> in, sb4 d, ub1 *status,
                      ub1 *out_nulls = nullptr) {
    std::vector<R> out(in.size() + 1);
    ub1 dv[32] = {0};
    memcpy(dv, &d, 4);
    vxlmqx_col_t a{}, b{}, o{};
    a.data_vxlmqx_col = reinterpret_cast<ub1 *>(in.data());
    b.data_vxlmqx_col = dv;
    o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out.data());
    if (out_nulls != nullptr) {
      o.has_nulls_vxlmqx_col = TRUE;
      o.nullbitvec_vxlmqx_col = out_nulls;
    }
    size_t allocations = vxltest::AllocationsDuring(
        [&] { *status = fp(&a, &b, nullptr, &o, static_cast<ub4>(in.size())); });
    EXPECT_EQ(allocations, 0u);
    out.pop_back();
    return out;
  }
  template <class T, class R>
  R One(vxlmpr_binary_math_round_fp fp, T x, sb4 d = 0) {
    ub1 st = 0;
    const R r = Call<T, R>(fp, {x}, d, &st)[0];
    EXPECT_EQ(st, VXLMPR_DTYPE_RET_OK);
    return r;
  }
  vxlmpr_binary_math_round_fp Round(vxlmpr_dtype a, vxlmpr_dtype b, ub4 k = 0) {
    return vxlmpr_binary_math_round_fp_get(&reg_, a, b, k);
  }
  vxlmpr_binary_math_truncate_fp Trunc(vxlmpr_dtype a, vxlmpr_dtype b) {
    return vxlmpr_binary_math_truncate_fp_get(&reg_, a, b);
  }
  vxlmpr_ctx_t reg_{};
};

struct Dsb16 {
  sb4 w[4];
};

TEST_F(BinaryMath, WorkedValuesOfEachKindOfKernel) {
  EXPECT_EQ((One<ub1, ub1>(Round(UB1, UB1), 255)), 26);
  EXPECT_EQ((One<ub8, ub8>(Round(UB8, UB8), ~ub8{0})), (~ub8{0}) / 10 + 1);
  EXPECT_EQ((One<sb8, sb8>(Round(SB8, SB8), INT64_MIN)), INT64_MIN / 10 - 1);
  EXPECT_EQ((One<sb4, sb4>(Round(SB4, SB4), -5)), -1);
  EXPECT_EQ((One<sb4, sb4>(Round(SB4, SB4), -4)), 0);
  EXPECT_EQ((One<sb8, sb1>(Round(SB8, SB1), 5000)), -12);
  EXPECT_EQ((One<sb8, ub1>(Round(SB8, UB1), 5000)), 244);
  EXPECT_EQ((One<sb1, double>(Round(SB1, DBL), -25)), -3.0);
  EXPECT_EQ((One<double, double>(Round(DBL, DBL), 2.5)), 3.0);
  EXPECT_TRUE(std::signbit((One<double, double>(Round(DBL, DBL), -0.3))));
  EXPECT_EQ((One<double, double>(Round(DBL, DBL), 1250.0, -2)), 1300.0);
  EXPECT_EQ((One<double, double>(Round(DBL, DBL), 1.005, 2)), 1.0);
  EXPECT_EQ((One<double, float>(Round(DBL, FLT), 0.125, 2)), 0.13f);
  EXPECT_EQ((One<double, sb4>(Round(DBL, SB4), 2.5)), 3);
  EXPECT_EQ((One<double, double>(Trunc(DBL, DBL), 0.129, 2)), 0.12);
  EXPECT_EQ((One<double, double>(Trunc(DBL, DBL), -25.0, -1)), -20.0);
  EXPECT_EQ((One<sb2, sb1>(Trunc(VXLMPR_DTYPE_SB2, SB1), 300)), 44);
  // d beyond the doubles' powers of ten: the value itself, or a zero of its sign.
  EXPECT_EQ((One<double, double>(Round(DBL, DBL), 2.345, 400)), 2.345);
  EXPECT_EQ((One<double, double>(Trunc(DBL, DBL), 0.0, 400)), 0.0);
  EXPECT_EQ((One<double, double>(Round(DBL, DBL), 1e300, 30)), 1e300);
  const double z = One<double, double>(Trunc(DBL, DBL), -2.5, -400);
  EXPECT_TRUE(z == 0.0 && std::signbit(z));
  // Decimals: 999999999 units of the last digit round to 100000000 (the 5 carries into word 1).
  EXPECT_EQ((One<Dsb16, Dsb16>(Round(D16, D16), Dsb16{{999999999, 0, 0, 0}}).w[0]), 100000000);
  EXPECT_EQ((One<Dsb16, Dsb16>(Round(D16, D16), Dsb16{{-125, 0, 0, 0}}).w[0]), -13);
}

TEST_F(BinaryMath, DecimalOverflowReportsUnlessTheRowIsNull) {
  const Dsb16 top{{999999999, 999999999, 999999999, 999999999}};
  ub1 st = 0;
  Call<Dsb16, Dsb16>(Round(D16, D16), {Dsb16{{1, 0, 0, 0}}, top}, 0, &st);
  EXPECT_EQ(st, VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  ub1 nulls[2] = {0x02, 0};  // row 1 NULL
  Call<Dsb16, Dsb16>(Round(D16, D16), {Dsb16{{1, 0, 0, 0}}, top}, 0, &st, nulls + 1);
  EXPECT_EQ(st, VXLMPR_DTYPE_RET_OK);
  struct Dsb32 {
    sb4 w[8];
  };
  std::vector<Dsb16> out =
      Call<Dsb32, Dsb16>(Trunc(D32, D16), {Dsb32{{7, 0, 0, 0, 1, 0, 0, 0}}}, 0, &st);
  EXPECT_EQ(st, VXLMPR_DTYPE_RET_OUT_OF_RANGE);
  EXPECT_EQ(out[0].w[0], 7);
  Call<Dsb32, Dsb16>(Trunc(D32, D16), {Dsb32{{7, 0, 0, 0, 0, 0, 0, 0}}}, 0, &st);
  EXPECT_EQ(st, VXLMPR_DTYPE_RET_OK);
}

TEST_F(BinaryMath, OneDecimalSideRefusesAndConstantEntriesRepeatRowZero) {
  ub1 st = 0;
  std::vector<double> out = Call<sb4, double>(Round(SB4, D16), {15, 25}, 0, &st);
  EXPECT_EQ(st, VXLMPR_DTYPE_RET_ERROR);
  std::vector<ub1> raw(sizeof(double) * 2);
  memcpy(raw.data(), out.data(), raw.size());
  EXPECT_EQ(raw, std::vector<ub1>(raw.size(), 0));  // as it was
  Call<Dsb16, double>(Trunc(D16, DBL), {Dsb16{{1, 0, 0, 0}}}, 0, &st);
  EXPECT_EQ(st, VXLMPR_DTYPE_RET_ERROR);
  // A one-row constant (a 32-byte buffer) over 64 rows: row 0's result in every row.
  std::vector<sb8> k(4, 0);
  k[0] = 155;
  ub1 dv[32] = {0};
  std::vector<sb4> res(64, -1);
  vxlmqx_col_t a{}, b{}, o{};
  a.data_vxlmqx_col = reinterpret_cast<ub1 *>(k.data());
  b.data_vxlmqx_col = dv;
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(res.data());
  EXPECT_EQ(Round(SB8, SB4, 1)(&a, &b, nullptr, &o, 64), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(res, std::vector<sb4>(64, 16));
  EXPECT_NE(Round(SB8, SB4, 1), Round(SB8, SB4, 0));
  // nrows 0: nothing read or written, but the floating kernels read d.
  vxlmqx_col_t none{};
  EXPECT_EQ(Round(DBL, DBL)(&none, &b, nullptr, &none, 0), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(Round(SB4, SB4)(&none, nullptr, nullptr, &none, 0), VXLMPR_DTYPE_RET_OK);
}

TEST_F(BinaryMath, IntegerSquareRootTableAndKernels) {
  const vxlmpr_binary_math_ctx *rec = reg_.vxlmpr_binary_math_ctx;
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(vxlmpr_binary_math_fp_get(&reg_, 4, 0, 2, VXLOQC_OPT_TYPE_SQRT),
            rec->fp_vxlmpr_binary_math_ctx[258]);
  EXPECT_EQ(vxlmpr_binary_math_fp_get(&reg_, 4, 7, 2, VXLOQC_OPT_TYPE_SQRT),
            rec->fp_vxlmpr_binary_math_ctx[314]);
  std::set<vxlmpr_binary_math_fp> distinct(rec->fp_vxlmpr_binary_math_ctx,
                                           rec->fp_vxlmpr_binary_math_ctx + 512);
  EXPECT_EQ(distinct.size(), 512u);
  EXPECT_EQ(vxlmpr_binary_math_fp_get(&reg_, 4, 0, 2, VXLOQC_OPT_TYPE_LOG), nullptr);
  ub8 in[2] = {~ub8{0}, 0};
  ub8 out[2] = {0, 0};
  vxlmqx_col_t a{}, o{};
  a.data_vxlmqx_col = reinterpret_cast<ub1 *>(in);
  o.data_vxlmqx_col = reinterpret_cast<ub1 *>(out);
  EXPECT_EQ(vxlmpr_binary_math_fp_get(&reg_, 3, 5, 3, VXLOQC_OPT_TYPE_SQRT)(&a, nullptr, &o, 2),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out[0], 4294967296u);
  vxlmpr_binary_math_fp_destroy(&reg_);
  EXPECT_EQ(reg_.vxlmpr_binary_math_ctx, nullptr);
}

}  // namespace

}  // namespace kernels_binary_math_test

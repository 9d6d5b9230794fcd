// The CASE families through their lookups, against models written here from the rules: the
// common-type matrix cell by cell, the conversion edge values, every cell of vxlmpr_case on
// random values, and every cell of vxlmpr_case_expr_nulls against a bit model; no allocation.
#include "kernels/case/case_kernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "alloc_counter.h"
#include "arith_model.h"
#include "arith_test_values.h"
#include "bit_buffers.h"
#include "kernels/case/case_body.h"
#include "kernels/case/case_conversions.h"

namespace kernels_case_kernels_test {

namespace {

using vxltest::BackwardBits;
using vxltest::SplitMix64;

using vxltest::arith::DBL;
using vxltest::arith::FLT;
using vxltest::arith::kTypes;
using vxltest::arith::SB1;
using vxltest::arith::SB2;
using vxltest::arith::SB4;
using vxltest::arith::SB8;
using vxltest::arith::UB1;
using vxltest::arith::UB2;
using vxltest::arith::UB4;
using vxltest::arith::UB8;
constexpr vxlmpr_opn_type COL = VXLMPR_OPN_TYPE_COL, CONST = VXLMPR_OPN_TYPE_CONST;
constexpr vxlmpr_opn_type kKinds[] = {COL, CONST};

class CaseKernels : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_case_fp_init(&reg_);
    vxlmpr_case_expr_nulls_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_case_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_case_expr_nulls_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_case_fp_destroy(&reg_);
    vxlmpr_case_expr_nulls_fp_destroy(&reg_);
  }
  vxlmpr_case_fp Case(vxlmpr_dtype t, vxlmpr_dtype e, vxlmpr_dtype r, vxlmpr_opn_type k2,
                      vxlmpr_opn_type k3) const {
    return vxlmpr_case_fp_get(&reg_, t, e, r, VXLOQC_OPT_TYPE_CASE, k2, k3);
  }
  vxlmpr_ctx_t reg_{};
};

// ---- The model: values as exact numbers ----

using vxltest::arith::IsFloat;
using vxltest::arith::Width;
bool IsSigned(vxlmpr_dtype t) {
  return t == SB1 || t == SB2 || t == SB4 || t == SB8;
}

// A value: an exact integer, or a floating value (a FLOAT's exactly in the long double).
struct Num {
  __int128 i = 0;
  long double f = 0;
};

__int128 Wrap(__int128 v, vxlmpr_dtype t) {
  const int bits = static_cast<int>(8 * Width(t));
  const __int128 m = static_cast<__int128>(1) << bits;
  __int128 r = v % m;
  if (r < 0) r += m;
  if (IsSigned(t) && r >= m / 2) r -= m;
  return r;
}

Num Load(vxlmpr_dtype t, const ub1 *p) {
  Num n;
  switch (t) {
    case UB1: {
      ub1 v;
      memcpy(&v, p, 1);
      n.i = v;
      break;
    }
    case UB2: {
      ub2 v;
      memcpy(&v, p, 2);
      n.i = v;
      break;
    }
    case UB4: {
      ub4 v;
      memcpy(&v, p, 4);
      n.i = v;
      break;
    }
    case UB8: {
      ub8 v;
      memcpy(&v, p, 8);
      n.i = v;
      break;
    }
    case SB1: {
      sb1 v;
      memcpy(&v, p, 1);
      n.i = v;
      break;
    }
    case SB2: {
      sb2 v;
      memcpy(&v, p, 2);
      n.i = v;
      break;
    }
    case SB4: {
      sb4 v;
      memcpy(&v, p, 4);
      n.i = v;
      break;
    }
    case SB8: {
      sb8 v;
      memcpy(&v, p, 8);
      n.i = v;
      break;
    }
    case FLT: {
      float v;
      memcpy(&v, p, 4);
      n.f = v;
      break;
    }
    default: {
      double v;
      memcpy(&v, p, 8);
      n.f = v;
      break;
    }
  }
  return n;
}

// The bytes of n (already a value of t) in t's encoding.
void StoreNum(vxlmpr_dtype t, Num n, ub1 *p) {
  if (t == FLT) {
    const float v = static_cast<float>(n.f);
    memcpy(p, &v, 4);
  } else if (t == DBL) {
    const double v = static_cast<double>(n.f);
    memcpy(p, &v, 8);
  } else {
    const ub8 v = static_cast<ub8>(Wrap(n.i, t));
    memcpy(p, &v, Width(t));  // little-endian: the low bytes
  }
}

// FLOAT or DOUBLE x truncated into integer type t, by the table of the truncation rule.
__int128 Truncated(long double x, vxlmpr_dtype t) {
  const __int128 k31 = static_cast<__int128>(1) << 31, k63 = static_cast<__int128>(1) << 63;
  const bool nan = std::isnan(x);
  const long double tr = nan ? 0 : std::trunc(x);
  const bool finite = !nan && std::isfinite(x);
  const bool fits64 = finite && tr >= -std::ldexp(1.0L, 63) && tr <= std::ldexp(1.0L, 63) - 1;
  const bool fits32 = finite && tr >= -std::ldexp(1.0L, 31) && tr <= std::ldexp(1.0L, 31) - 1;
  switch (t) {
    case SB8:
      return fits64 ? static_cast<__int128>(tr) : -k63;
    case SB4:
      return fits32 ? static_cast<__int128>(tr) : -k31;
    case SB2:
    case UB2:
    case SB1:
    case UB1:
      return fits32 ? Wrap(static_cast<__int128>(tr), t) : 0;
    case UB4:
      return fits64 ? Wrap(static_cast<__int128>(tr), t) : 0;
    default:  // UB8
      if (nan) return k63;
      if (x >= std::ldexp(1.0L, 63))
        return tr < std::ldexp(1.0L, 64) ? static_cast<__int128>(tr) : 0;
      return tr >= -std::ldexp(1.0L, 63) ? Wrap(static_cast<__int128>(tr), t) : k63;
  }
}

// One conversion step of a value of s into t.
Num Step(Num v, vxlmpr_dtype s, vxlmpr_dtype t) {
  if (s == t) return v;
  Num r;
  if (!IsFloat(s) && !IsFloat(t)) {
    r.i = Wrap(v.i, t);
  } else if (!IsFloat(s)) {
    // The long double holds every 64-bit integer: one rounding, to nearest even.
    const long double exact = static_cast<long double>(v.i);
    r.f = t == FLT ? static_cast<long double>(static_cast<float>(exact))
                   : static_cast<long double>(static_cast<double>(exact));
  } else if (IsFloat(t)) {
    if (t == DBL) {
      r.f = v.f;
    } else if (std::isfinite(v.f) &&
               std::fabs(v.f) >= std::ldexp(2.0L - std::ldexp(1.0L, -24), 127)) {
      r.f = std::copysign(std::numeric_limits<long double>::infinity(), v.f);
    } else {
      r.f = static_cast<float>(static_cast<double>(v.f));
    }
  } else {
    r.i = Truncated(v.f, t);
  }
  return r;
}

// The common type of THEN and ELSE is the comparison type of GREATEST and LEAST: one table,
// rows THEN, columns ELSE.
vxlmpr_dtype Common(vxlmpr_dtype a, vxlmpr_dtype b) {
  return vxltest::arith::kCompareTable[vxltest::arith::Pos(a)][vxltest::arith::Pos(b)];
}

// The stored value of an operand of type s beside the other arm's type o, into r: through the
// common type, except an integer that a floating common type holds exactly going to an integer
// result, which goes straight.
Num Stored(Num v, vxlmpr_dtype s, vxlmpr_dtype o, vxlmpr_dtype r, bool s_is_then) {
  const vxlmpr_dtype c = s_is_then ? Common(s, o) : Common(o, s);
  const bool exact_in_float = s == UB1 || s == UB2 || s == SB1 || s == SB2;
  const bool exact_in_double = exact_in_float || s == UB4 || s == SB4;
  if (!IsFloat(s) && !IsFloat(r) && ((c == FLT && exact_in_float) || (c == DBL && exact_in_double)))
    return Step(v, s, r);
  return Step(Step(v, s, c), c, r);
}

std::vector<ub1> Bytes(vxlmpr_dtype t, Num n) {
  std::vector<ub1> b(Width(t));
  StoreNum(t, n, b.data());
  return b;
}

// Runs cell (t, e, r, kinds) on the given operand bytes and condition; returns the result area
// (nrows values followed by 8 guard values).
std::vector<ub1> RunCase(vxlmpr_case_fp fp, const std::vector<ub1> &cond, std::vector<ub1> then,
                         std::vector<ub1> other, vxlmpr_dtype r, ub4 nrows,
                         size_t *allocations = nullptr) {
  std::vector<ub1> out((nrows + 8) * Width(r), vxltest::kOldByte);
  vxlmqx_col_t c{}, t{}, e{}, o{};
  c.data_vxlmqx_col = const_cast<ub1 *>(cond.data());
  t.data_vxlmqx_col = then.data();
  e.data_vxlmqx_col = other.data();
  o.data_vxlmqx_col = out.data();
  ub1 rc = 0;
  const size_t n = vxltest::AllocationsDuring([&] { rc = fp(&c, &t, &e, &o, nrows); });
  if (allocations != nullptr) *allocations += n;
  EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
  return out;
}

// ---- Common type and conversions ----

TEST_F(CaseKernels, CommonTypeMatrixCellByCell) {
  for (vxlmpr_dtype a : kTypes)
    for (vxlmpr_dtype b : kTypes)
      EXPECT_EQ(vxlmpr_case_conv::CommonType(a, b), Common(a, b)) << a << " " << b;
}

struct Edge {
  const char *what;
  vxlmpr_dtype then_type, else_type, out;
  bool chosen_is_then;  // the value is the THEN (else the ELSE) operand
  Num value;
  Num expect;
};
Num I(__int128 v) {
  return Num{v, 0};
}
Num F(long double v) {
  return Num{0, v};
}
const __int128 P63 = static_cast<__int128>(1) << 63, P64 = static_cast<__int128>(1) << 64;
const long double kNaN = std::numeric_limits<double>::quiet_NaN();
const long double kInf = std::numeric_limits<double>::infinity();

// The edge values of the conversion rules, written out (not computed by the model).
TEST_F(CaseKernels, ConversionEdgeValues) {
  std::vector<Edge> edges = {
      {"3e9 to UB4", DBL, DBL, UB4, true, F(3e9), I(3000000000)},
      {"3e9 to SB4", DBL, DBL, SB4, true, F(3e9), I(-2147483648LL)},
      {"3e9 to UB8", DBL, DBL, UB8, true, F(3e9), I(3000000000)},
      {"3e9 to SB8", DBL, DBL, SB8, true, F(3e9), I(3000000000)},
      {"3e9 to UB2", DBL, DBL, UB2, true, F(3e9), I(0)},
      {"3e9 to SB1", DBL, DBL, SB1, true, F(3e9), I(0)},
      {"-1.5 FLOAT to UB1", FLT, FLT, UB1, true, F(-1.5), I(255)},
      {"-1.5 to UB2", DBL, DBL, UB2, true, F(-1.5), I(65535)},
      {"-1.5 to UB4", DBL, DBL, UB4, true, F(-1.5), I(4294967295LL)},
      {"-1.5 to UB8", DBL, DBL, UB8, true, F(-1.5), I(P64 - 1)},
      {"-1.5 to SB2", FLT, FLT, SB2, true, F(-1.5), I(-1)},
      {"-1.5 to SB8", DBL, DBL, SB8, true, F(-1.5), I(-1)},
      {"-0.5 to UB4", DBL, DBL, UB4, true, F(-0.5), I(0)},
      {"-0.0 to SB1", DBL, DBL, SB1, true, F(-0.0), I(0)},
      {"NaN to SB4", DBL, DBL, SB4, true, F(kNaN), I(-2147483648LL)},
      {"NaN to SB8", DBL, DBL, SB8, true, F(kNaN), I(-P63)},
      {"NaN to UB8", FLT, FLT, UB8, true, F(kNaN), I(P63)},
      {"NaN to UB4", DBL, DBL, UB4, true, F(kNaN), I(0)},
      {"NaN to UB1", DBL, DBL, UB1, true, F(kNaN), I(0)},
      {"+inf to UB8", DBL, DBL, UB8, true, F(kInf), I(0)},
      {"+inf to SB4", DBL, DBL, SB4, true, F(kInf), I(-2147483648LL)},
      {"+inf to SB8", FLT, FLT, SB8, true, F(kInf), I(-P63)},
      {"-inf to UB8", DBL, DBL, UB8, true, F(-kInf), I(P63)},
      {"-inf to UB2", DBL, DBL, UB2, true, F(-kInf), I(0)},
      {"2^63 to UB8", DBL, DBL, UB8, true, F(std::ldexp(1.0L, 63)), I(P63)},
      {"2^63 to SB8", DBL, DBL, SB8, true, F(std::ldexp(1.0L, 63)), I(-P63)},
      {"2^63 to UB4", DBL, DBL, UB4, true, F(std::ldexp(1.0L, 63)), I(0)},
      {"2^64 to UB8", DBL, DBL, UB8, true, F(std::ldexp(1.0L, 64)), I(0)},
      {"2^64 - 2048 to UB8", DBL, DBL, UB8, true, F(std::ldexp(1.0L, 64) - 2048), I(P64 - 2048)},
      {"-2^63 to SB8", DBL, DBL, SB8, true, F(-std::ldexp(1.0L, 63)), I(-P63)},
      {"-2^63 to UB8", DBL, DBL, UB8, true, F(-std::ldexp(1.0L, 63)), I(P63)},
      {"-2^64 to UB8", DBL, DBL, UB8, true, F(-std::ldexp(1.0L, 64)), I(P63)},
      {"2147483647.5 to SB4", DBL, DBL, SB4, true, F(2147483647.5), I(2147483647)},
      {"2147483647.5 to SB1", DBL, DBL, SB1, true, F(2147483647.5), I(-1)},
      {"2147483647.5 to UB1", DBL, DBL, UB1, true, F(2147483647.5), I(255)},
      {"2^31 to SB4", DBL, DBL, SB4, true, F(2147483648.0), I(-2147483648LL)},
      {"2^31 to UB4", DBL, DBL, UB4, true, F(2147483648.0), I(2147483648LL)},
      {"2^31 to UB1", DBL, DBL, UB1, true, F(2147483648.0), I(0)},
      {"-2^31 to SB2", DBL, DBL, SB2, true, F(-2147483648.0), I(0)},
      {"1e10 to UB4", DBL, DBL, UB4, true, F(1e10), I(10000000000LL - 2 * 4294967296LL)},
      {"-3e9 to UB4", DBL, DBL, UB4, true, F(-3e9), I(4294967296LL - 3000000000LL)},
      {"-3e9 to UB8", DBL, DBL, UB8, true, F(-3e9), I(P64 - 3000000000LL)},
      {"-129 to SB1", DBL, DBL, SB1, true, F(-129.0), I(127)},
      {"-129 to UB1", DBL, DBL, UB1, true, F(-129.0), I(127)},
      {"128 to SB1", DBL, DBL, SB1, true, F(128.0), I(-128)},
      {"256 to UB1", DBL, DBL, UB1, true, F(256.0), I(0)},
      {"32768 to SB2", DBL, DBL, SB2, true, F(32768.0), I(-32768)},
      {"65536 to UB2", DBL, DBL, UB2, true, F(65536.0), I(0)},
      {"-32769 to SB2", DBL, DBL, SB2, true, F(-32769.0), I(32767)},
      {"-32769 to UB2", DBL, DBL, UB2, true, F(-32769.0), I(32767)},
      {"largest UB8 to FLOAT", UB8, UB8, FLT, true, I(P64 - 1), F(std::ldexp(1.0L, 64))},
      {"largest UB8 to DOUBLE", UB8, UB8, DBL, true, I(P64 - 1), F(std::ldexp(1.0L, 64))},
      {"UB8 2^64 - 2^39 - 1 to FLOAT", UB8, UB8, FLT, true,
       I(P64 - (static_cast<__int128>(1) << 39) - 1),
       F(std::ldexp(1.0L, 64) - std::ldexp(1.0L, 40))},
      {"UB8 2^63 + 2^39 to FLOAT (tie)", UB8, UB8, FLT, true,
       I(P63 + (static_cast<__int128>(1) << 39)), F(std::ldexp(1.0L, 63))},
      {"UB8 2^63 + 3 * 2^39 to FLOAT (tie)", UB8, UB8, FLT, true,
       I(P63 + 3 * (static_cast<__int128>(1) << 39)),
       F(std::ldexp(1.0L, 63) + std::ldexp(1.0L, 41))},
      {"UB8 2^63 + 1025 to DOUBLE", UB8, UB8, DBL, true, I(P63 + 1025),
       F(std::ldexp(1.0L, 63) + 2048)},
      {"SB8 2^53 + 1 to DOUBLE", SB8, SB8, DBL, true, I((static_cast<__int128>(1) << 53) + 1),
       F(std::ldexp(1.0L, 53))},
      {"UB4 4294967295 to FLOAT", UB4, UB4, FLT, true, I(4294967295LL), F(4294967296.0)},
      {"SB4 16777217 to FLOAT", SB4, SB4, FLT, true, I(16777217), F(16777216.0)},
      {"SB4 2147483647 to FLOAT", SB4, SB4, FLT, true, I(2147483647), F(2147483648.0)},
      {"3.5e38 to FLOAT", DBL, DBL, FLT, true, F(3.5e38), F(kInf)},
      {"-1e300 to FLOAT", DBL, DBL, FLT, true, F(-1e300), F(-kInf)},
      {"1e-320 to FLOAT", DBL, DBL, FLT, true, F(1e-320), F(0.0)},
      {"1e-40 to FLOAT", DBL, DBL, FLT, true, F(1e-40),
       F(static_cast<long double>(std::bit_cast<float>(ub4{0x000116c2})))},
      {"0.1 to FLOAT", DBL, DBL, FLT, true, F(0.1),
       F(static_cast<long double>(std::bit_cast<float>(ub4{0x3dcccccd})))},
      {"16777217.0 to FLOAT", DBL, DBL, FLT, true, F(16777217.0), F(16777216.0)},
      {"UB2 65535 to SB1", UB2, SB8, SB1, true, I(65535), I(-1)},
      {"UB2 65535 to SB2", UB2, DBL, SB2, true, I(65535), I(-1)},
      {"UB2 65535 to UB1", UB2, UB4, UB1, true, I(65535), I(255)},
      {"UB2 65535 to FLOAT", UB2, UB8, FLT, true, I(65535), F(65535.0)},
      {"UB2 32768 to SB2", UB2, SB1, SB2, true, I(32768), I(-32768)},
      // Through the common type.
      {"SB4 -1 beside UB4 to SB8", SB4, UB4, SB8, true, I(-1), I(4294967295LL)},
      {"SB4 -1 beside UB4 to DOUBLE", SB4, UB4, DBL, true, I(-1), F(4294967295.0)},
      {"SB4 -1 beside UB4 to SB4", SB4, UB4, SB4, true, I(-1), I(-1)},
      {"SB2 -1 beside UB4 to FLOAT", SB2, UB4, FLT, true, I(-1), F(4294967296.0)},
      {"ELSE SB4 -2^31 beside UB4 to SB8", UB4, SB4, SB8, false, I(-2147483648LL), I(2147483648LL)},
      {"SB1 -1 beside UB8 to FLOAT", SB1, UB8, FLT, true, I(-1), F(std::ldexp(1.0L, 64))},
      {"SB1 -1 beside UB8 to SB8", SB1, UB8, SB8, true, I(-1), I(-1)},
      {"SB1 -128 beside UB4 to UB8", SB1, UB4, UB8, true, I(-128), I(4294967296LL - 128)},
      {"SB1 -128 beside UB4 to DOUBLE", SB1, UB4, DBL, true, I(-128), F(4294967296.0 - 128)},
      {"SB1 -128 beside UB4 to FLOAT", SB1, UB4, FLT, true, I(-128), F(4294967296.0)},
      {"UB4 16777217 beside FLOAT to UB4", UB4, FLT, UB4, true, I(16777217), I(16777216)},
      {"UB4 16777217 beside FLOAT to DOUBLE", UB4, FLT, DBL, true, I(16777217), F(16777216.0)},
      {"SB4 16777217 beside FLOAT to SB4", SB4, FLT, SB4, true, I(16777217), I(16777216)},
      {"largest UB8 beside FLOAT to UB8", UB8, FLT, UB8, true, I(P64 - 1), I(0)},
      {"largest UB8 beside DOUBLE to UB8", UB8, DBL, UB8, true, I(P64 - 1), I(0)},
      {"UB8 2^53 + 1 beside DOUBLE to UB8", UB8, DBL, UB8, true,
       I((static_cast<__int128>(1) << 53) + 1), I(static_cast<__int128>(1) << 53)},
      {"UB8 16777217 beside FLOAT to UB1", UB8, FLT, UB1, true, I(16777217), I(0)},
      {"SB8 2^60 + 2^36 + 1 beside DOUBLE to FLOAT", SB8, DBL, FLT, true,
       I((static_cast<__int128>(1) << 60) + (static_cast<__int128>(1) << 36) + 1),
       F(std::ldexp(1.0L, 60))},
      {"SB8 2^60 + 2^36 + 1 beside SB4 to FLOAT", SB8, SB4, FLT, true,
       I((static_cast<__int128>(1) << 60) + (static_cast<__int128>(1) << 36) + 1),
       F(std::ldexp(1.0L, 60) + std::ldexp(1.0L, 37))},
      {"SB8 2^60 + 2^36 + 1 beside UB2 to FLOAT", SB8, UB2, FLT, true,
       I((static_cast<__int128>(1) << 60) + (static_cast<__int128>(1) << 36) + 1),
       F(std::ldexp(1.0L, 60) + std::ldexp(1.0L, 37))},
      {"UB8 2^64 - 2^39 - 1 beside DOUBLE to FLOAT", UB8, DBL, FLT, true,
       I(P64 - (static_cast<__int128>(1) << 39) - 1), F(std::ldexp(1.0L, 64))},
      {"UB8 2^64 - 2^39 - 1 beside SB2 to FLOAT", UB8, SB2, FLT, true,
       I(P64 - (static_cast<__int128>(1) << 39) - 1),
       F(std::ldexp(1.0L, 64) - std::ldexp(1.0L, 40))},
      {"UB4 3e9 beside DOUBLE to SB4", UB4, DBL, SB4, true, I(3000000000LL),
       I(3000000000LL - 4294967296LL)},
      {"ELSE UB4 3e9 beside DOUBLE to UB2", DBL, UB4, UB2, false, I(3000000000LL), I(24064)},
      {"UB4 4294967295 beside DOUBLE to UB1", UB4, DBL, UB1, true, I(4294967295LL), I(255)},
      {"UB4 4294967295 beside DOUBLE to SB1", UB4, DBL, SB1, true, I(4294967295LL), I(-1)},
      {"UB4 4294967295 beside DOUBLE to UB4", UB4, DBL, UB4, true, I(4294967295LL),
       I(4294967295LL)},
      {"UB4 4294967295 beside DOUBLE to FLOAT", UB4, DBL, FLT, true, I(4294967295LL),
       F(4294967296.0)},
      {"DOUBLE 2^31 beside UB4 to UB1", DBL, UB4, UB1, true, F(2147483648.0), I(0)},
      {"FLOAT 3e9 beside DOUBLE to SB4", FLT, DBL, SB4, true, F(3e9), I(-2147483648LL)},
  };
  for (const Edge &e : edges) {
    SCOPED_TRACE(e.what);
    const vxlmpr_dtype s = e.chosen_is_then ? e.then_type : e.else_type;
    // Model first: the rules as the model reads them give the written value.
    const Num m =
        Stored(e.value, s, e.chosen_is_then ? e.else_type : e.then_type, e.out, e.chosen_is_then);
    EXPECT_EQ(Bytes(e.out, m), Bytes(e.out, e.expect)) << "model";
    // Every kind pair of the cell; the operand value sits in element 0 and row 0 chooses it.
    for (vxlmpr_opn_type k2 : kKinds)
      for (vxlmpr_opn_type k3 : kKinds) {
        std::vector<ub1> then(8 * 2, 0), other(8 * 2, 0);
        StoreNum(s, e.value, (e.chosen_is_then ? then : other).data());
        const std::vector<ub1> cond{static_cast<ub1>(e.chosen_is_then ? 1 : 0)};
        std::vector<ub1> out =
            RunCase(Case(e.then_type, e.else_type, e.out, k2, k3), cond, then, other, e.out, 1);
        out.resize(Width(e.out));
        EXPECT_EQ(out, Bytes(e.out, e.expect)) << "kinds " << k2 << " " << k3;
      }
  }
}

// ---- Every cell on random values ----

Num RandomValue(vxlmpr_dtype t, SplitMix64 &rng) {
  // clang-format off
  static const double kSpecial[] = {
      0.0, -0.0, 0.5, -0.5, -1.5, 127.9, -128.5, 255.0, 65535.0, 32768.0, -32769.0, 2147483647.5,
      2147483648.0, -2147483649.0, 3e9, -3e9, 1e10, 9223372036854775808.0, -9223372036854775808.0,
      18446744073709551616.0, 18446744073709549568.0, 1e19, -1e19, 1e30, 3.5e38, 1e-40, 1e-320,
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity()};
  // clang-format on
  Num n;
  if (IsFloat(t)) {
    const ub8 pick = rng.Below(3);
    double d;
    if (pick == 0) {
      d = kSpecial[rng.Below(sizeof(kSpecial) / sizeof(kSpecial[0]))];
    } else if (pick == 1) {
      d = std::ldexp(static_cast<double>(static_cast<sb8>(rng.Next())) / 9.3e18,
                     static_cast<int>(rng.Below(140)) - 40);
    } else {
      d = static_cast<double>(static_cast<sb8>(rng.Next()) >> rng.Below(64));
    }
    n.f = t == FLT ? static_cast<long double>(
                         static_cast<float>(std::fabs(d) < 3.4e38 || !std::isfinite(d) ? d : 0.0))
                   : static_cast<long double>(d);
  } else {
    ub8 v = rng.Next();
    if (rng.Below(4) == 0) v >>= rng.Below(64);
    n.i = Wrap(static_cast<__int128>(v), t);
  }
  return n;
}

// Stores a Num of type t and reads it back: what the kernel will see.
Num Exact(vxlmpr_dtype t, Num n) {
  const std::vector<ub1> b = Bytes(t, n);
  return Load(t, b.data());
}

TEST_F(CaseKernels, EveryCellOnRandomValuesAgainstTheModel) {
  SplitMix64 rng(0xCA5E);
  constexpr ub4 kRows = 77;  // not a multiple of 8; crosses a 64-row word
  size_t allocations = 0;
  ub4 cell = 0;
  for (vxlmpr_dtype t : kTypes)
    for (vxlmpr_dtype e : kTypes)
      for (vxlmpr_dtype r : kTypes)
        for (vxlmpr_opn_type k2 : kKinds)
          for (vxlmpr_opn_type k3 : kKinds) {
            const vxlmpr_case_fp fp = Case(t, e, r, k2, k3);
            ASSERT_NE(fp, nullptr);
            std::vector<Num> tv(kRows), ev(kRows);
            std::vector<ub1> then(kRows * 8), other(kRows * 8);
            for (ub4 i = 0; i < kRows; ++i) {
              tv[i] = Exact(t, RandomValue(t, rng));
              ev[i] = Exact(e, RandomValue(e, rng));
              StoreNum(t, tv[i], then.data() + i * Width(t));
              StoreNum(e, ev[i], other.data() + i * Width(e));
            }
            // Random bits, or a first word whose rows all take THEN or all take ELSE (stored
            // whole), with random bits after it.
            std::vector<ub1> cond((kRows + 7) / 8);
            for (ub1 &b : cond) b = static_cast<ub1>(rng.Next());
            const ub4 pattern = cell++ % 3;
            if (pattern != 0) std::fill(cond.begin(), cond.begin() + 8, pattern == 1 ? 0xFF : 0x00);
            const std::vector<ub1> out = RunCase(fp, cond, then, other, r, kRows, &allocations);
            for (ub4 i = 0; i < kRows; ++i) {
              const bool take_then = (cond[i >> 3] >> (i & 7)) & 1;
              const Num v = take_then ? tv[k2 == CONST ? 0 : i] : ev[k3 == CONST ? 0 : i];
              const Num m = Stored(v, take_then ? t : e, take_then ? e : t, r, take_then);
              const std::vector<ub1> want = Bytes(r, m);
              if (IsFloat(r) && std::isnan(m.f)) {  // which NaN is the kernel's choice
                ASSERT_TRUE(std::isnan(Load(r, out.data() + i * Width(r)).f)) << "row " << i;
                continue;
              }
              ASSERT_EQ(0, memcmp(out.data() + i * Width(r), want.data(), Width(r)))
                  << "types " << t << " " << e << " " << r << " kinds " << k2 << " " << k3
                  << " row " << i;
            }
            for (size_t b = kRows * Width(r); b < out.size(); ++b)
              ASSERT_EQ(out[b], vxltest::kOldByte) << "past nrows";
          }
  EXPECT_EQ(allocations, 0u);
}

TEST_F(CaseKernels, ConditionBitsSelectRowsAndNothingPastTheRowsIsReadOrWritten) {
  // 0xA5: THEN at rows 0, 2, 5 and 7.
  std::vector<ub1> then(8 * 4), other(8 * 4);
  for (ub4 i = 0; i < 8; ++i) {
    const sb4 a = static_cast<sb4>(100 + i), b = -static_cast<sb4>(i);
    memcpy(then.data() + 4 * i, &a, 4);
    memcpy(other.data() + 4 * i, &b, 4);
  }
  std::vector<ub1> out = RunCase(Case(SB4, SB4, SB4, COL, COL), {0xA5}, then, other, SB4, 8);
  const sb4 want[8] = {100, -1, 102, -3, -4, 105, -6, 107};
  EXPECT_EQ(0, memcmp(out.data(), want, sizeof want));
  // Constant THEN: element 0 only, whatever follows it; five rows of a byte whose high bits are
  // set.
  out = RunCase(Case(SB4, SB4, SB4, CONST, COL), {0xFF}, then, other, SB4, 5);
  const sb4 want_const[5] = {100, 100, 100, 100, 100};
  EXPECT_EQ(0, memcmp(out.data(), want_const, sizeof want_const));
  for (size_t b = 5 * 4; b < out.size(); ++b) EXPECT_EQ(out[b], vxltest::kOldByte);
  // No rows: nothing written, and the condition is not read (a null data pointer would fault).
  vxlmqx_col_t c{}, t{}, e{}, o{};
  t.data_vxlmqx_col = then.data();
  e.data_vxlmqx_col = other.data();
  std::vector<ub1> none(8, vxltest::kOldByte);
  o.data_vxlmqx_col = none.data();
  EXPECT_EQ(Case(UB8, SB1, DBL, COL, CONST)(&c, &t, &e, &o, 0), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(none, std::vector<ub1>(8, vxltest::kOldByte));
}

TEST_F(CaseKernels, TableLayoutAndValuesOffTheLists) {
  const vxlmpr_case_fp *fp = reg_.vxlmpr_case_ctx->fp_vxlmpr_case_ctx;
  for (ub4 idx : {0u, 1u, 2u, 3u, 4u, 32u, 36u, 40u, 400u, 800u, 1118u, 3999u}) {
    SCOPED_TRACE(idx);
    EXPECT_EQ(fp[idx], Case(kTypes[idx / 400], kTypes[(idx / 40) % 10], kTypes[(idx / 4) % 10],
                            kKinds[(idx / 2) % 2], kKinds[idx % 2]));
  }
  EXPECT_EQ(Case(UB4, SB8, DBL, CONST, COL), fp[1118]);
  EXPECT_EQ(Case(VXLMPR_DTYPE_DSB16, UB1, UB1, COL, COL), nullptr);
  EXPECT_EQ(Case(UB1, UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB1, COL, COL), nullptr);
  EXPECT_EQ(vxlmpr_case_fp_get(&reg_, UB1, UB1, UB1, VXLOQC_OPT_TYPE_ADD, COL, COL), nullptr);
  EXPECT_EQ(Case(UB1, UB1, UB1, static_cast<vxlmpr_opn_type>(2), COL), nullptr);
}

// ---- The NULL kernel ----

TEST_F(CaseKernels, NullKernelEveryCellAgainstABitModel) {
  SplitMix64 rng(0x4E11);
  const ub4 kNrows[] = {0, 1, 7, 64, 77, 130};
  const vxlmpr_case_expr_nulls_fp *table =
      reg_.vxlmpr_case_expr_nulls_ctx->fp_vxlmpr_case_expr_nulls_ctx;
  for (ub4 idx = 0; idx < 16; ++idx) {
    const vxlmpr_opn_type k2 = kKinds[idx / 8], k3 = kKinds[(idx / 4) % 2];
    const ub4 n2 = (idx / 2) % 2, n3 = idx % 2;
    const vxlmpr_case_expr_nulls_fp fp = vxlmpr_case_expr_nulls_fp_get(&reg_, k2, k3, n2, n3);
    ASSERT_EQ(fp, table[idx]);
    for (ub4 nrows : kNrows)
      for (ub4 round = 0; round < 6; ++round) {
        SCOPED_TRACE(testing::Message()
                     << "entry " << idx << " rows " << nrows << " round " << round);
        const ub4 s2 = static_cast<ub4>(rng.Below(16)), s3 = static_cast<ub4>(rng.Below(16)),
                  so = static_cast<ub4>(rng.Below(16));
        // Garbage bits everywhere: an operand whose axis is FALSE still has some set.
        BackwardBits b2(s2 + nrows + 64, rng.Below(3), 2, rng),
            b3(s3 + nrows + 64, rng.Below(3), 2, rng), bo(so + nrows + 64, rng.Below(3), 2, rng);
        const BackwardBits bo_before = bo;
        std::vector<ub1> cond((nrows + 7) / 8 + 1);
        for (ub1 &b : cond) b = static_cast<ub1>(rng.Next());
        vxlmqx_col_t c{}, t{}, e{}, o{};
        c.data_vxlmqx_col = cond.data();
        t.has_nulls_vxlmqx_col = rng.Below(4) != 0 ? TRUE : FALSE;
        t.nullbitvec_vxlmqx_col = b2.anchor();
        t.nullbitvec_startidx_vxlmqx_col = s2;
        e.has_nulls_vxlmqx_col = rng.Below(4) != 0 ? TRUE : FALSE;
        e.nullbitvec_vxlmqx_col = b3.anchor();
        e.nullbitvec_startidx_vxlmqx_col = s3;
        const bool out_nulls = round != 5;
        o.has_nulls_vxlmqx_col = out_nulls ? TRUE : FALSE;
        o.nullbitvec_vxlmqx_col = bo.anchor();
        o.nullbitvec_startidx_vxlmqx_col = so;
        auto null_of = [&](const vxlmqx_col_t &col, const BackwardBits &bits, vxlmpr_opn_type kind,
                           ub4 nullable, ub4 i) {
          if (!nullable || !col.has_nulls_vxlmqx_col) return false;
          return bits.Bit(col.nullbitvec_startidx_vxlmqx_col + (kind == CONST ? 0 : i));
        };
        bool any_null = false;
        std::vector<bool> want(nrows);
        for (ub4 i = 0; i < nrows; ++i) {
          const bool take_then = (cond[i >> 3] >> (i & 7)) & 1;
          want[i] = take_then ? null_of(t, b2, k2, n2, i) : null_of(e, b3, k3, n3, i);
          any_null = any_null || want[i];
        }
        ub1 rc = 0;
        EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fp(&c, &t, &e, &o, nrows); }), 0u);
        if (!out_nulls) {
          // No NULL vector: nothing touched; ERROR when a chosen row is NULL.
          EXPECT_EQ(rc, any_null ? VXLMPR_DTYPE_RET_ERROR : VXLMPR_DTYPE_RET_OK);
          EXPECT_EQ(bo.buf, bo_before.buf);
          continue;
        }
        EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
        for (ub8 b = 0; b < so + nrows + 64; ++b) {
          const bool in_rows = b >= so && b < so + nrows;
          ASSERT_EQ(bo.Bit(b), in_rows ? static_cast<bool>(want[b - so]) : bo_before.Bit(b))
              << "bit " << b;
        }
      }
  }
  EXPECT_EQ(vxlmpr_case_expr_nulls_fp_get(&reg_, COL, COL, 2, 0), nullptr);
  EXPECT_EQ(vxlmpr_case_expr_nulls_fp_get(&reg_, static_cast<vxlmpr_opn_type>(2), COL, 0, 0),
            nullptr);
}

// The selection that stores a word taken whole by one operand writes what the pass of choices
// wrote, for each result width, each operand a column or a constant, and words all THEN, all
// ELSE, mixed and partial (the last rows).
template <class R>
R Twice(R v) {
  return static_cast<R>(static_cast<ub8>(v) * 2 + 1);  // wraps, as unsigned arithmetic does
}

template <class R>
void CheckWholeWordsAgree() {
  constexpr ub4 kRows = 64 * 5 + 9;
  SplitMix64 rng(0x5E1E);
  std::vector<R> a(kRows), b(kRows);
  for (ub4 i = 0; i < kRows; ++i) {
    a[i] = static_cast<R>(rng.Next());
    b[i] = static_cast<R>(rng.Next());
  }
  // Words: all THEN, all ELSE, random, all THEN, random; the last 9 rows all THEN.
  std::vector<ub1> cond(kRows / 8 + 2);
  for (ub4 k = 0; k < cond.size(); ++k) {
    const ub4 word = k / 8;
    cond[k] = word == 0 || word == 3 || word == 5 ? 0xFF
              : word == 1                         ? 0x00
                                                  : static_cast<ub1>(rng.Next());
  }
  const auto rows = &vxlmpr_case::ConvertRows<R, R, &Twice<R>>;
  const auto *pa = reinterpret_cast<const ub1 *>(a.data());
  const auto *pb = reinterpret_cast<const ub1 *>(b.data());
  for (const bool then_const : {false, true})
    for (const bool else_const : {false, true}) {
      const vxlmpr_case::Source<R> then{then_const ? nullptr : rows, pa, Twice(a[0])};
      const vxlmpr_case::Source<R> other{else_const ? nullptr : rows, pb, Twice(b[0])};
      std::vector<ub1> whole(sizeof(R) * kRows + 16, 0xA5), plain(whole);
      vxlmpr_case::SelectValues<R, true>(cond.data(), then, other, whole.data(), kRows);
      vxlmpr_case::SelectValues<R, false>(cond.data(), then, other, plain.data(), kRows);
      ASSERT_EQ(whole, plain) << sizeof(R) << "-byte results, constants " << then_const << " "
                              << else_const;
    }
}

TEST_F(CaseKernels, WordsTakenWholeStoreWhatThePassOfChoicesStored) {
  CheckWholeWordsAgree<ub1>();
  CheckWholeWordsAgree<sb2>();
  CheckWholeWordsAgree<sb4>();
  CheckWholeWordsAgree<ub8>();
}

}  // namespace

}  // namespace kernels_case_kernels_test

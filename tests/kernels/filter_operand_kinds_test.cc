// One comparison through each shape the filters take it in: a column against a constant (the
// block-compared vxlmpr_bvflt, the decimal vxlmpr_complex_dsb_bvflt), the same column against a
// second column holding the constant in every row (vxlmpr_bvflt_col_col and the decimal
// col_col family, then their NULL pass), the tolerance family with a precision no distance is
// below (its constant and its column kind), and two integer constants (vxlmpr_bvflt_const_const)
// against the first one spread over a column. Every shape must select the same rows: for every
// type and clause, NULL flag and NULL constant, row counts around the 16- and 64-row blocks,
// each type's end values, NaNs and signed zeros, dictionary records with subcodes, NULL vectors
// from odd start indexes and columns at odd addresses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "bit_buffers.h"
#include "filter_columns.h"
#include "kernels/filter/filter.h"
#include "kernels/filter/filter_col_col.h"

namespace kernels_filter_operand_kinds_test {

namespace {

using vxltest::BackwardBits;
using vxltest::SplitMix64;

constexpr ub4 kRowCounts[] = {0, 1, 7, 8, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000};

using Cls = vxltest::FilterCls;
using TypeDesc = vxltest::FilterType;
using Constant = vxltest::FilterConstant;

// The fixed-width axis of the column-with-constant filter, then the wide decimals.
std::vector<TypeDesc> AllTypes() {
  std::vector<TypeDesc> all(std::begin(vxltest::kFilterTypes), std::end(vxltest::kFilterTypes));
  all.push_back({VXLMPR_DTYPE_DSB16, Cls::kDecimal, 16, 16});
  all.push_back({VXLMPR_DTYPE_DSB32, Cls::kDecimal, 32, 32});
  return all;
}

bool IsNumeric(const TypeDesc &t) {
  return t.cls == Cls::kUnsigned || t.cls == Cls::kSigned || t.cls == Cls::kFloat;
}

void PutBits(ub1 *p, ub8 v, size_t w) {
  for (size_t k = 0; k < w; ++k) p[k] = static_cast<ub1>(v >> (8 * k));
}

// A normalised decimal of width/4 limbs: every limb below 10^9 in magnitude, all of one sign;
// small shapes (top limbs zero) as often as full ones.
void PutDecimal(ub1 *p, size_t width, SplitMix64 &rng) {
  const size_t limbs = width / 4;
  const size_t used = 1 + rng.Below(limbs);
  const bool neg = rng.Below(2) == 0;
  for (size_t k = 0; k < limbs; ++k) {
    sb4 limb =
        k < used ? static_cast<sb4>(rng.Below(4) == 0 ? 999999999 : rng.Below(1000000000)) : 0;
    if (rng.Below(8) == 0) limb = 0;
    if (neg) limb = -limb;
    memcpy(p + 4 * k, &limb, 4);
  }
}

bool IsNaN(const TypeDesc &t, const ub1 *p) {
  if (t.cls != Cls::kFloat) return false;
  if (t.width == 4) {
    float f;
    memcpy(&f, p, 4);
    return std::isnan(f);
  }
  double d;
  memcpy(&d, p, 8);
  return std::isnan(d);
}

// The value of a row: often the constant itself (or, for a record, its code with another
// subcode), often an end of the type, else random bits.
void PutValue(const TypeDesc &t, const ub1 *constant, ub1 *p, SplitMix64 &rng) {
  const ub8 pick = rng.Below(8);
  if (pick < 2) {
    memcpy(p, constant, t.width);
    if (t.cls == Cls::kDict)
      for (size_t k = t.code_width; k < t.width; ++k) p[k] = static_cast<ub1>(rng.Next());
    return;
  }
  if (t.cls == Cls::kDecimal) {
    PutDecimal(p, t.width, rng);
    return;
  }
  if (t.cls == Cls::kFloat) {
    const double d[] = {0.0,
                        -0.0,
                        1.0,
                        -1.0,
                        std::numeric_limits<double>::quiet_NaN(),
                        -std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::denorm_min(),
                        std::numeric_limits<float>::max(),
                        static_cast<double>(static_cast<sb8>(rng.Next() % 2001) - 1000)};
    const double v = pick < 6 ? d[rng.Below(std::size(d))]
                              : static_cast<double>(static_cast<sb8>(rng.Next())) / 7.0;
    if (t.width == 4) {
      const float f = static_cast<float>(v);
      memcpy(p, &f, 4);
    } else {
      memcpy(p, &v, 8);
    }
    return;
  }
  const ub8 bits = 8 * t.code_width;
  const ub8 top = ub8{1} << (bits - 1);
  const ub8 all = bits == 64 ? ~ub8{0} : (ub8{1} << bits) - 1;
  const ub8 ends[] = {0, 1, all, all - 1, top, top - 1, top + 1};
  const ub8 v = pick < 5 ? ends[rng.Below(std::size(ends))] : rng.Next();
  PutBits(p, v, t.code_width);
  for (size_t k = t.code_width; k < t.width; ++k) p[k] = static_cast<ub1>(rng.Next());
}

// Rows of `width` bytes at an odd address, with a NULL vector (from an odd start index) when
// asked: random bits (one in `one_in` set), all set, or none set.
struct Rows {
  std::vector<ub1> data;
  BackwardBits nulls;
  vxlmqx_col_t col{};
  Rows(size_t width, ub4 nrows, bool with_nulls, ub4 start, ub4 one_in, SplitMix64 &rng)
      : data(nrows * width + 3), nulls(nrows + start + 64, 3, one_in, rng) {
    col.data_vxlmqx_col = data.data() + 1;
    if (with_nulls) {
      col.has_nulls_vxlmqx_col = TRUE;
      col.nullbitvec_vxlmqx_col = nulls.anchor();
      col.nullbitvec_startidx_vxlmqx_col = start;
    }
  }
  ub1 *row(ub4 i, size_t width) { return col.data_vxlmqx_col + size_t{i} * width; }
};

// An output area of whole words filled with other bits first; returns its first ceil(n / 8)
// bytes after fn ran, which every filter shape writes with 0 past the last row.
template <class Fn>
std::vector<ub1> Selected(ub4 nrows, Fn &&fn) {
  const size_t words = (nrows + 63) / 64;
  std::vector<ub1> area(words * 8 + 16, 0xa5);
  vxlmqx_col_t out{};
  out.data_vxlmqx_col = area.data() + 1;
  const ub1 rc = fn(&out);
  EXPECT_EQ(rc, VXLMPR_DTYPE_RET_OK);
  std::vector<ub1> bytes(area.begin() + 1, area.begin() + 1 + (nrows + 7) / 8);
  if (nrows % 8 != 0) {
    EXPECT_EQ(bytes.back() >> (nrows % 8), 0) << "bits past the last row";
  }
  return bytes;
}

class FilterOperandKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_bvflt_fp_init(&reg_);
    vxlmpr_complex_dsb_bvflt_fp_init(&reg_);
    vxlmpr_bvflt_const_const_fp_init(&reg_);
    vxlmpr_bvflt_fixed_double_fp_init(&reg_);
    vxlmpr_bvflt_col_col_fp_init(&reg_);
    vxlmpr_complex_dsb_bvflt_col_col_fp_init(&reg_);
  }
  void TearDown() override {
    vxlmpr_bvflt_fp_destroy(&reg_);
    vxlmpr_complex_dsb_bvflt_fp_destroy(&reg_);
    vxlmpr_bvflt_const_const_fp_destroy(&reg_);
    vxlmpr_bvflt_fixed_double_fp_destroy(&reg_);
    vxlmpr_bvflt_col_col_fp_destroy(&reg_);
    vxlmpr_complex_dsb_bvflt_col_col_fp_destroy(&reg_);
  }
  vxlmpr_ctx_t reg_{};
};

// The column against a constant, against a column of the constant, and (numbers) through the
// tolerance family's two kinds with a precision of 0 or NaN, which no distance is below.
TEST_F(FilterOperandKinds, ColumnAgainstConstantSelectsAsAgainstAColumnOfIt) {
  SplitMix64 rng(0xF117E5);
  for (const TypeDesc &t : AllTypes()) {
    const bool decimal = t.cls == Cls::kDecimal;
    for (const vxloqc_opt_type clause : vxltest::kFilterClauses) {
      for (ub4 nullable : {0u, 1u}) {
        if (decimal && nullable == 0) continue;  // the decimal kernels read the flags at run time
        for (size_t ci = 0; ci < std::size(kRowCounts); ++ci) {
          const ub4 nrows = kRowCounts[ci];
          // Constant modes: unflagged, flagged but not NULL, and (nullable kernels) NULL.
          const int mode = nullable == 0 ? 0 : static_cast<int>(1 + (ci + clause) % 3 / 2);
          const bool row_nulls = nullable != 0 && ci % 4 != 3;
          const ub4 start = static_cast<ub4>(rng.Below(16));
          SCOPED_TRACE(testing::Message()
                       << "type " << t.dtype << " clause " << clause << " nullable " << nullable
                       << " rows " << nrows << " constant mode " << mode << " start " << start);
          ub1 value[32] = {};
          {
            ub1 scratch[32] = {};
            PutValue(t, scratch, value, rng);
          }
          Constant c(value, t.width, mode);
          Rows col(t.width, nrows, row_nulls, start, 3, rng);
          for (ub4 i = 0; i < nrows; ++i) PutValue(t, value, col.row(i, t.width), rng);
          // The second column: the constant in every row, NULL in every row for a NULL one.
          Rows second(t.width, nrows, mode != 0, 5, mode == 2 ? 1 : 0, rng);
          for (ub4 i = 0; i < nrows; ++i) memcpy(second.row(i, t.width), value, t.width);

          const std::vector<ub1> want = Selected(nrows, [&](vxlmqx_col_t *out) {
            if (decimal)
              return vxlmpr_complex_dsb_bvflt_fp_get(&reg_, t.dtype, clause)(&col.col, &c.col,
                                                                             nullptr, out, nrows);
            return vxlmpr_bvflt_fp_get(&reg_, t.dtype, clause, nullable)(&col.col, &c.col, nullptr,
                                                                         out, nrows);
          });
          const std::vector<ub1> by_columns = Selected(nrows, [&](vxlmqx_col_t *out) {
            const ub1 rc =
                decimal ? vxlmpr_complex_dsb_bvflt_col_col_fp_get(&reg_, t.dtype, t.dtype, clause)(
                              &col.col, &second.col, nullptr, out, nrows)
                        : vxlmpr_bvflt_col_col_fp_get(&reg_, t.dtype, t.dtype, clause)(
                              &col.col, &second.col, nullptr, out, nrows);
            if (nullable != 0)
              vxlmpr_bvflt_col_col_handle_nulls(&col.col, &second.col, out, nrows,
                                                clause == VXLOQC_OPT_TYPE_NSEQ);
            return rc;
          });
          EXPECT_EQ(by_columns, want) << "against a column of the constant";
          if (!IsNumeric(t) || nullable == 0) continue;
          // The tolerance kernels always apply the NULL rules: their cells have no flag. Their
          // GT and GE are NOT LE and NOT LT, which a NaN satisfies: rows where either side is a
          // NaN are left out of the comparison.
          std::vector<ub1> numbers((nrows + 7) / 8, 0xff);
          for (ub4 i = 0; i < nrows; ++i)
            if (IsNaN(t, col.row(i, t.width)) || IsNaN(t, value))
              vxltest::SetForwardBit(numbers.data(), i, false);
          const auto on_numbers = [&](std::vector<ub1> bits) {
            for (size_t k = 0; k < bits.size(); ++k) bits[k] &= numbers[k];
            return bits;
          };
          for (const double p : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
            Constant precision(reinterpret_cast<const ub1 *>(&p), 8, 0);
            for (const vxlmpr_opn_type kind : {VXLMPR_OPN_TYPE_CONST, VXLMPR_OPN_TYPE_COL}) {
              const std::vector<ub1> tolerant = Selected(nrows, [&](vxlmqx_col_t *out) {
                return vxlmpr_bvflt_fixed_double_fp_get(&reg_, t.dtype, t.dtype, clause, kind)(
                    &col.col, kind == VXLMPR_OPN_TYPE_CONST ? &c.col : &second.col, &precision.col,
                    out, nrows);
              });
              EXPECT_EQ(on_numbers(tolerant), on_numbers(want))
                  << "tolerance kind " << kind << " precision " << p;
            }
          }
        }
      }
    }
  }
}

// Two integer constants against each other select what the first one spread over a column
// selects against the second: every pair of NULL states, each type's end values.
TEST_F(FilterOperandKinds, ConstantAgainstConstantSelectsAsAColumnOfTheFirst) {
  SplitMix64 rng(0xC0C0);
  for (const TypeDesc &t : AllTypes()) {
    if (t.cls != Cls::kUnsigned && t.cls != Cls::kSigned) continue;
    for (const vxloqc_opt_type clause : vxltest::kFilterClauses) {
      for (ub4 nullable : {0u, 1u}) {
        for (int k = 0; k < 12; ++k) {
          const ub4 nrows = kRowCounts[(k + clause) % std::size(kRowCounts)];
          const int mode1 = nullable == 0 ? 0 : 1 + k % 2,
                    mode2 = nullable == 0 ? 0 : 1 + k / 2 % 2;
          SCOPED_TRACE(testing::Message()
                       << "type " << t.dtype << " clause " << clause << " nullable " << nullable
                       << " rows " << nrows << " modes " << mode1 << " " << mode2);
          ub1 x[8] = {}, y[8] = {};
          PutValue(t, y, y, rng);
          PutValue(t, y, x, rng);
          Constant c1(x, t.width, mode1), c2(y, t.width, mode2);
          Rows first(t.width, nrows, mode1 != 0, 7, mode1 == 2 ? 1 : 0, rng);
          for (ub4 i = 0; i < nrows; ++i) memcpy(first.row(i, t.width), x, t.width);
          const std::vector<ub1> want = Selected(nrows, [&](vxlmqx_col_t *out) {
            return vxlmpr_bvflt_fp_get(&reg_, t.dtype, clause, nullable)(&first.col, &c2.col,
                                                                         nullptr, out, nrows);
          });
          const std::vector<ub1> got = Selected(nrows, [&](vxlmqx_col_t *out) {
            return vxlmpr_bvflt_const_const_fp_get(&reg_, t.dtype, clause, nullable)(
                &c1.col, &c2.col, nullptr, out, nrows);
          });
          EXPECT_EQ(got, want);
        }
      }
    }
  }
}

}  // namespace

}  // namespace kernels_filter_operand_kinds_test

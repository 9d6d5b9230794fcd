// SUM under a filter's bits, two ways that must agree on every input: the selected rows gathered
// into a dense column (their values, their NULL bits) and summed by the kernel the NULL flags
// choose, against the window summed in place by the NULL-skipping kernel with the rows left out
// marked NULL (vxlmqxra2_utils_unselected_as_nulls). Same value, same status, same NULL bit of
// the aggregate, for every SUM pair, with and without NULLs, for bit patterns from none to all
// and for an overflow at each selected position.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "aggregate_model.h"
#include "aggregate_value_model.h"
#include "kernel_framework/tile_column.h"

namespace kernels_scalar_sum_selection_test {

namespace {

using namespace vxltest;

bool Summable(const TypeDesc &in, const TypeDesc &ag) {
  if (IsNumeric(in) && (IsInteger(ag) || ag.kind == Kind::kFloat)) return true;
  return (IsInteger(in) || in.kind == Kind::kDecimal) && ag.kind == Kind::kDecimal;
}

struct Outcome {
  ub1 rc;
  std::vector<ub1> value;
  bool null_bit;
  bool operator==(const Outcome &) const = default;
};

// The gathered path: selected rows and their NULL bits moved to rows 0 .. k - 1.
Outcome Gathered(Registry &r, const TypeDesc &it, const TypeDesc &at, InputColumn &in,
                 const std::vector<ub8> &bits, ub4 skip, ub4 nrows, bool ag_nulls, bool ag_bit,
                 const std::vector<ub1> &start) {
  std::vector<ub4> sel(nrows + 1);
  const ub4 k = vxlmqxra2_utils_compute_selection_vector(bits.data(), skip, nrows, sel.data());
  std::vector<ub1> dense(it.width * nrows + 1);
  for (ub4 i = 0; i < k; ++i)
    memcpy(dense.data() + i * it.width, in.row(sel[i], it.width), it.width);
  std::vector<ub1> nulls(nrows / 8 + 16, 0);
  vxlmqx_col_t d = in.col;
  d.data_vxlmqx_col = dense.data();
  if (d.has_nulls_vxlmqx_col) {
    d.nullbitvec_vxlmqx_col = nulls.data() + nulls.size();
    vxlmqxra2_bv_apply_selection_on_nullbv(&d, sel.data(), in.col.nullbitvec_vxlmqx_col,
                                           in.col.nullbitvec_startidx_vxlmqx_col, k);
  }
  AggregateColumn ag(ag_nulls, ag_bit);
  memcpy(ag.data, start.data(), at.width);
  const ub4 nullable = ag_nulls || in.col.has_nulls_vxlmqx_col ? 1 : 0;
  ub1 rc = VXLMPR_DTYPE_RET_OK;
  if (k != 0) rc = vxlmpr_ftag_ag_sum_fp_get(&r.reg, it.dtype, at.dtype, nullable)(&d, &ag.col, k);
  return {rc, std::vector<ub1>(ag.data, ag.data + at.width), ag.NullBit()};
}

// The window in place: every row, those left out as NULLs.
Outcome InWindow(Registry &r, const TypeDesc &at, const TypeDesc &it, InputColumn &in,
                 const std::vector<ub8> &bits, ub4 skip, ub4 nrows, bool ag_nulls, bool ag_bit,
                 const std::vector<ub1> &start) {
  std::vector<ub1> left_out(nrows / 8 + 16, 0xA5);
  vxlmqx_col_t w = in.col;
  vxlmqxra2_utils_unselected_as_nulls(
      bits.data(), skip, nrows, w.has_nulls_vxlmqx_col ? w.nullbitvec_vxlmqx_col : nullptr,
      w.nullbitvec_startidx_vxlmqx_col, left_out.data() + left_out.size());
  w.has_nulls_vxlmqx_col = TRUE;
  w.nullbitvec_vxlmqx_col = left_out.data() + left_out.size();
  w.nullbitvec_startidx_vxlmqx_col = 0;
  AggregateColumn ag(ag_nulls, ag_bit);
  memcpy(ag.data, start.data(), at.width);
  const ub1 rc = vxlmpr_ftag_ag_sum_fp_get(&r.reg, it.dtype, at.dtype, 1)(&w, &ag.col, nrows);
  return {rc, std::vector<ub1>(ag.data, ag.data + at.width), ag.NullBit()};
}

// Forward selection bits for rows skip .. skip + nrows - 1: pattern p of row r.
std::vector<ub8> Bits(ub4 skip, ub4 nrows, int pattern, SplitMix64 &rng) {
  std::vector<ub8> bits((skip + nrows) / 64 + 2, 0);
  for (ub4 r = 0; r < nrows; ++r) {
    bool on = false;
    switch (pattern) {
      case 0:
        on = true;
        break;  // all
      case 1:
        on = false;
        break;  // none
      case 2:
        on = r == nrows / 2;
        break;  // one
      case 3:
        on = r == 0 || r + 1 == nrows;
        break;  // the ends
      case 4:
        on = rng.Below(16) == 0;
        break;  // a few
      case 5:
        on = rng.Below(2) == 0;
        break;  // half
      case 6:
        on = r != nrows / 3;
        break;  // all but one
      default:
        on = (r / 70) % 2 == 0;
        break;  // long runs, whole words among them
    }
    if (on) bits[(skip + r) / 64] |= ub8{1} << ((skip + r) % 64);
  }
  // Bits outside the window set, so that one read too far shows.
  for (ub4 b = 0; b < skip; ++b) bits[b / 64] |= ub8{1} << (b % 64);
  for (ub8 b = ub8{skip} + nrows; b < bits.size() * 64; ++b) bits[b / 64] |= ub8{1} << (b % 64);
  return bits;
}

TEST(ScalarSumSelection, InWindowAgreesWithGathered) {
  Registry r;
  SplitMix64 rng(0x5E1);
  const auto types = TypesOf({Kind::kUnsigned, Kind::kSigned, Kind::kFloat, Kind::kDecimal});
  for (const TypeDesc &it : types) {
    for (const TypeDesc &at : types) {
      if (!Summable(it, at)) continue;
      const int limbs = at.dtype == VXLMPR_DTYPE_DSB16 ? 4 : 3;
      for (ub4 nrows : {1u, 63u, 64u, 65u, 300u, 8192u}) {
        for (int pattern = 0; pattern < 8; ++pattern) {
          for (int nulls = 0; nulls < 2; ++nulls) {
            const ub4 skip = static_cast<ub4>(rng.Below(130));
            const bool ag_nulls = rng.Below(3) != 0, ag_bit = rng.Below(2) != 0;
            SCOPED_TRACE(testing::Message()
                         << "in " << it.dtype << " ag " << at.dtype << " rows " << nrows
                         << " pattern " << pattern << " nulls " << nulls << " skip " << skip);
            InputColumn in(it.width, nrows, static_cast<ub4>(rng.Below(64)), nulls != 0, 3, rng);
            for (ub4 i = 0; i < nrows; ++i)
              memcpy(in.row(i, it.width), RandomSumValue(it, rng, limbs).data(), it.width);
            const std::vector<ub1> start = RandomSumValue(at, rng, limbs);
            const std::vector<ub8> bits = Bits(skip, nrows, pattern, rng);
            EXPECT_EQ(InWindow(r, at, it, in, bits, skip, nrows, ag_nulls, ag_bit, start),
                      Gathered(r, it, at, in, bits, skip, nrows, ag_nulls, ag_bit, start));
          }
        }
      }
    }
  }
}

// A sum k steps from the end of its range and rows of 1: the overflow falls on the (k + 1)-th
// selected row, for k over a few words' positions, so the vector turns of whole and mixed words
// and the row-by-row rest all meet it.
TEST(ScalarSumSelection, OverflowAtEachPosition) {
  Registry r;
  SplitMix64 rng(0x0F);
  for (const TypeDesc &it : TypesOf({Kind::kSigned, Kind::kUnsigned})) {
    const TypeDesc &at =
        *std::find_if(std::begin(kAllTypes), std::end(kAllTypes), [&](const TypeDesc &t) {
          return t.dtype == (it.kind == Kind::kSigned ? VXLMPR_DTYPE_SB8 : VXLMPR_DTYPE_UB8);
        });
    const ub4 nrows = 260;
    for (int pattern : {0, 5, 7}) {
      for (int nulls = 0; nulls < 2; ++nulls) {
        InputColumn in(it.width, nrows, 5, nulls != 0, 7, rng);
        for (ub4 i = 0; i < nrows; ++i) StoreBytes(in.row(i, it.width), 1, it.width);
        const std::vector<ub8> bits = Bits(3, nrows, pattern, rng);
        for (ub4 k = 0; k < nrows; k += 1 + k / 40) {
          SCOPED_TRACE(testing::Message() << "in " << it.dtype << " pattern " << pattern
                                          << " nulls " << nulls << " k " << k);
          std::vector<ub1> start(8);
          StoreBytes(start.data(), (it.kind == Kind::kSigned ? ub8{INT64_MAX} : ~ub8{0}) - k, 8);
          const Outcome w = InWindow(r, at, it, in, bits, 3, nrows, false, false, start);
          EXPECT_EQ(w, Gathered(r, it, at, in, bits, 3, nrows, false, false, start));
        }
      }
    }
  }
}

}  // namespace

}  // namespace kernels_scalar_sum_selection_test

// The join projections, every entry of vxlmpr_ibc_probe_projprobecol and
// vxlmpr_ibc_probe_projbuildcol through its lookup, against a gather written here: windows
// in the middle of the matched list written at an output offset, repeated rows, values at odd
// addresses, padded slots with long and all-ones lengths, NULL vectors at start indexes 0-15
// or none; bytes and bits outside the window unchanged, and no allocation.
#include "kernels/join/join_projection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "alloc_counter.h"

namespace kernels_join_projection_test {

namespace {

struct Registry {
  vxlmpr_ctx_t reg{};
  Registry() {
    vxlmpr_ibc_probe_projprobecol_fp_init(&reg);
    vxlmpr_ibc_probe_projbuildcol_fp_init(&reg);
  }
  ~Registry() {
    vxlmpr_ibc_probe_projprobecol_fp_destroy(&reg);
    vxlmpr_ibc_probe_projbuildcol_fp_destroy(&reg);
  }
};

struct TypeCase {
  vxlmpr_dtype type;
  ub4 width;   // bytes per value; 0 for padded strings
  ub4 lwidth;  // padded: bytes of the length
};
const TypeCase kTypes[] = {
    {VXLMPR_DTYPE_UB1, 1, 0},
    {VXLMPR_DTYPE_UB2, 2, 0},
    {VXLMPR_DTYPE_UB4, 4, 0},
    {VXLMPR_DTYPE_UB8, 8, 0},
    {VXLMPR_DTYPE_SB1, 1, 0},
    {VXLMPR_DTYPE_SB2, 2, 0},
    {VXLMPR_DTYPE_SB4, 4, 0},
    {VXLMPR_DTYPE_SB8, 8, 0},
    {VXLMPR_DTYPE_FLOAT, 4, 0},
    {VXLMPR_DTYPE_DOUBLE, 8, 0},
    {VXLMPR_DTYPE_DSB16, 16, 0},
    {VXLMPR_DTYPE_DSB32, 32, 0},
    {VXLMPR_DTYPE_DICT_1_0, 1, 0},
    {VXLMPR_DTYPE_DICT_1_1, 2, 0},
    {VXLMPR_DTYPE_DICT_2_0, 2, 0},
    {VXLMPR_DTYPE_DICT_2_1, 3, 0},
    {VXLMPR_DTYPE_DICT_2_2, 4, 0},
    {VXLMPR_DTYPE_DICT_4_0, 4, 0},
    {VXLMPR_DTYPE_DICT_4_1, 5, 0},
    {VXLMPR_DTYPE_DICT_4_2, 6, 0},
    {VXLMPR_DTYPE_DICT_4_4, 8, 0},
    {VXLMPR_DTYPE_DICT_8_0, 8, 0},
    {VXLMPR_DTYPE_DICT_8_1, 9, 0},
    {VXLMPR_DTYPE_DICT_8_2, 10, 0},
    {VXLMPR_DTYPE_DICT_8_4, 12, 0},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, 0, 1},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, 0, 2},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB4, 0, 4},
    {VXLMPR_DTYPE_PVCHAR_LTYPE_UB8, 0, 8},
};
constexpr ub4 kIndexWidth[3] = {1, 2, 4};

// Backward NULL vectors: bit b in the byte anchor - (b >> 3) - 1, at bit b & 7.
struct NullVector {
  std::vector<ub1> bytes;
  explicit NullVector(size_t bits, std::mt19937_64 &rng) : bytes(bits / 8 + 2) {
    for (ub1 &b : bytes) b = static_cast<ub1>(rng());
  }
  ub1 *anchor() { return bytes.data() + bytes.size(); }
  bool Bit(ub8 b) const { return (bytes[bytes.size() - (b >> 3) - 1] >> (b & 7)) & 1; }
  void Set(ub8 b, bool v) {
    ub1 &x = bytes[bytes.size() - (b >> 3) - 1];
    x = static_cast<ub1>(v ? x | (1u << (b & 7)) : x & ~(1u << (b & 7)));
  }
};

ub8 LoadN(const ub1 *p, ub4 w) {
  ub8 v = 0;
  memcpy(&v, p, w);
  return v;
}
void StoreN(ub1 *p, ub8 v, ub4 w) {
  memcpy(p, &v, w);
}

struct Fixture {
  const TypeCase &t;
  bool build_side;
  ub4 iw;
  ub4 stride;  // bytes per value or slot
  ub4 nsrc;    // rows of the source column
  std::vector<ub1> src, out, hits;
  std::vector<vxlmqxop_tilesize_t> matches, projrows;
  NullVector src_nulls, out_nulls;
  std::vector<ub8> ehs_store = std::vector<ub8>(2, 0);  // a stack head without headers
  vxlotp_ehs *Ehs() { return reinterpret_cast<vxlotp_ehs *>(ehs_store.data()); }
  vxlmqxop_join_primitive_args_t pri{};

  Fixture(const TypeCase &t_, bool build, ub4 iw_, ub4 n, bool with_nulls, std::mt19937_64 &rng)
      : t(t_),
        build_side(build),
        iw(iw_),
        stride(t_.width != 0 ? t_.width : t_.lwidth + static_cast<ub4>(rng() % 24)),
        nsrc(iw_ == 1 ? 200 : 1000),
        src(size_t{nsrc} * stride + 1),
        out((n + 20) * size_t{stride} + 1),
        src_nulls(nsrc + 16, rng),
        out_nulls(n + 40, rng) {
    for (ub1 &b : src) b = static_cast<ub1>(rng());
    for (ub1 &b : out) b = static_cast<ub1>(rng());
    if (t.width == 0) {
      const ub4 room = stride - t.lwidth;
      for (ub4 r = 0; r < nsrc; ++r) {
        ub8 len;
        switch (rng() % 5) {
          case 0:
            len = ~ub8{0};
            break;  // NULL marker
          case 1:
            len = room + 1 + rng() % 5;
            break;  // does not fit
          case 2:
            len = room;
            break;  // fills the slot
          default:
            len = rng() % (room + 1);
            break;
        }
        StoreN(src.data() + 1 + size_t{r} * stride, len, t.lwidth);
      }
      Ehs()->width_vxlotp_ehs = stride * 8 - static_cast<ub4>(rng() % 8);  // rounded up to stride
    }
    // Matched list: m candidates, a window of n of the joining ones after a few others.
    const ub4 lead = static_cast<ub4>(rng() % 5);
    const ub4 m = n + lead + 3;
    matches.resize(m);
    const ub4 probe_rows = build ? m * 2 : nsrc;
    for (auto &x : matches) x = static_cast<vxlmqxop_tilesize_t>(rng() % probe_rows);
    if (m > 1) matches[1] = matches[0];  // the same row twice
    hits.assign(size_t{probe_rows} * iw + 1, 0);
    for (ub4 r = 0; r < probe_rows; ++r) StoreN(hits.data() + 1 + size_t{r} * iw, rng() % nsrc, iw);
    projrows.resize(lead + n);
    for (auto &x : projrows) x = static_cast<vxlmqxop_tilesize_t>(rng() % m);
    pri.matches_vxlmqxop_join_primitive_args_t = matches.data();
    pri.hit_positions_vxlmqxop_join_primitive_args_t = hits.data() + 1;
    pri.projrows_vxlmqxop_join_primitive_args_t = projrows.data();
    pri.inpcolumn_vxlmqxop_join_primitive_args_t = src.data() + 1;
    pri.outcolumn_vxlmqxop_join_primitive_args_t = out.data() + 1;
    pri.inpcol_nullbv_vxlmqxop_join_primitive_args_t = with_nulls ? src_nulls.anchor() : nullptr;
    pri.outcol_nullbv_vxlmqxop_join_primitive_args_t = out_nulls.anchor();
    pri.inpcol_nullbvstartidx_vxlmqxop_join_primitive_args_t = static_cast<ub4>(rng() % 16);
    pri.outcol_nullbvstartidx_vxlmqxop_join_primitive_args_t = static_cast<ub4>(rng() % 16);
    pri.outehs_vxlmqxop_join_primitive_args_t = Ehs();
    pri.projrows_startidx_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(lead);
    pri.projrows_num_vxlmqxop_join_primitive_args_t = static_cast<vxlmqxop_tilesize_t>(n);
    pri.outcol_startoffset_vxlmqxop_join_primitive_args_t =
        static_cast<vxlmqxop_tilesize_t>(rng() % 17);
  }

  ub4 SourceRow(ub4 i) const {
    const ub4 mi = matches[projrows[pri.projrows_startidx_vxlmqxop_join_primitive_args_t + i]];
    return build_side ? static_cast<ub4>(LoadN(hits.data() + 1 + size_t{mi} * iw, iw)) : mi;
  }

  // The expected output bytes and NULL vector.
  void Model(bool nullable, std::vector<ub1> &want, NullVector &want_nulls) const {
    const ub4 n = pri.projrows_num_vxlmqxop_join_primitive_args_t;
    const ub4 o = pri.outcol_startoffset_vxlmqxop_join_primitive_args_t;
    for (ub4 i = 0; i < n; ++i) {
      const ub1 *s = src.data() + 1 + size_t{SourceRow(i)} * stride;
      ub1 *d = want.data() + 1 + size_t{o + i} * stride;
      if (t.width != 0) {
        memcpy(d, s, t.width);
      } else {
        const ub8 len = LoadN(s, t.lwidth);
        memcpy(d, s, t.lwidth);
        if (len <= stride - t.lwidth) memcpy(d + t.lwidth, s + t.lwidth, len);
      }
      if (nullable) {
        const bool null =
            pri.inpcol_nullbv_vxlmqxop_join_primitive_args_t != nullptr &&
            src_nulls.Bit(pri.inpcol_nullbvstartidx_vxlmqxop_join_primitive_args_t + SourceRow(i));
        want_nulls.Set(pri.outcol_nullbvstartidx_vxlmqxop_join_primitive_args_t + o + i, null);
      }
    }
  }
};

template <class Fn, class Args>
void CheckEntry(Fn fn, bool build, ub4 idx, const TypeCase &t, bool nullable,
                std::mt19937_64 &rng) {
  ASSERT_NE(fn, nullptr);
  for (ub4 n : {0u, 1u, 63u, 64u, 65u, 8192u}) {
    for (bool with_nulls : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << t.type << " idx " << idx << " nullable "
                                      << nullable << " rows " << n << " nulls " << with_nulls);
      Fixture f(t, build, kIndexWidth[idx], n, with_nulls, rng);
      std::vector<ub1> want = f.out;
      NullVector want_nulls = f.out_nulls;
      f.Model(nullable, want, want_nulls);
      Args a{nullptr, &f.pri};
      ub1 rc = 0xFF;
      EXPECT_EQ(vxltest::AllocationsDuring([&] { rc = fn(&a); }), 0u);
      EXPECT_EQ(rc, 0);
      ASSERT_EQ(f.out, want);
      ASSERT_EQ(f.out_nulls.bytes, want_nulls.bytes);
    }
  }
}

TEST(JoinProjection, EveryEntryAgainstModel) {
  Registry r;
  std::mt19937_64 rng(104);
  for (ub4 idx = 0; idx < 3; ++idx) {
    for (const TypeCase &t : kTypes) {
      for (ub4 nullable = 0; nullable < 2; ++nullable) {
        CheckEntry<vxlmpr_ibc_probe_projprobecol_fp, vxlmpr_ibc_probe_projprobecol_args_t>(
            vxlmpr_ibc_probe_projprobecol_fp_get(&r.reg, idx, t.type, nullable), false, idx, t,
            nullable != 0, rng);
        CheckEntry<vxlmpr_ibc_probe_projbuildcol_fp, vxlmpr_ibc_probe_projbuildcol_args_t>(
            vxlmpr_ibc_probe_projbuildcol_fp_get(&r.reg, idx, t.type, nullable), true, idx, t,
            nullable != 0, rng);
      }
    }
  }
}

// The probe example: output rows 5 and 6 get 40 (not NULL) and 20 (NULL, its value copied).
TEST(JoinProjection, ProbeExample) {
  Registry r;
  ub4 in[10] = {};
  in[4] = 40;
  in[2] = 20;
  ub1 in_nulls[2] = {0, 0x04};  // row 2 NULL, start index 0
  ub4 out[8];
  for (ub4 &x : out) x = 0xCCCCCCCC;
  ub1 out_nulls[2] = {0xFF, 0xFF};
  vxlmqxop_tilesize_t matches[] = {4, 9, 2}, projrows[] = {0, 2};
  vxlmqxop_join_primitive_args_t pri{};
  pri.matches_vxlmqxop_join_primitive_args_t = matches;
  pri.projrows_vxlmqxop_join_primitive_args_t = projrows;
  pri.inpcolumn_vxlmqxop_join_primitive_args_t = in;
  pri.outcolumn_vxlmqxop_join_primitive_args_t = out;
  pri.inpcol_nullbv_vxlmqxop_join_primitive_args_t = in_nulls + 2;
  pri.outcol_nullbv_vxlmqxop_join_primitive_args_t = out_nulls + 2;
  pri.projrows_num_vxlmqxop_join_primitive_args_t = 2;
  pri.outcol_startoffset_vxlmqxop_join_primitive_args_t = 5;
  vxlmpr_ibc_probe_projprobecol_args_t a{nullptr, &pri};
  EXPECT_EQ(vxlmpr_ibc_probe_projprobecol_fp_get(&r.reg, 0, VXLMPR_DTYPE_UB4, 1)(&a), 0);
  EXPECT_EQ(out[5], 40u);
  EXPECT_EQ(out[6], 20u);
  EXPECT_EQ(out[4], 0xCCCCCCCCu);
  EXPECT_EQ(out[7], 0xCCCCCCCCu);
  EXPECT_EQ(out_nulls[1], 0xDF);  // bit 5 cleared, bit 6 set, the others kept
  EXPECT_EQ(out_nulls[0], 0xFF);
}

TEST(JoinProjection, SharedInstancesAndUnlistedValues) {
  Registry r;
  // The probe family does not read hit positions: one kernel for the three index widths.
  for (ub4 idx = 1; idx < 3; ++idx)
    EXPECT_EQ(vxlmpr_ibc_probe_projprobecol_fp_get(&r.reg, idx, VXLMPR_DTYPE_DICT_4_2, 1),
              vxlmpr_ibc_probe_projprobecol_fp_get(&r.reg, 0, VXLMPR_DTYPE_DICT_4_2, 1));
  EXPECT_NE(vxlmpr_ibc_probe_projbuildcol_fp_get(&r.reg, 1, VXLMPR_DTYPE_UB4, 1),
            vxlmpr_ibc_probe_projbuildcol_fp_get(&r.reg, 0, VXLMPR_DTYPE_UB4, 1));
  EXPECT_EQ(vxlmpr_ibc_probe_projbuildcol_fp_get(&r.reg, 3, VXLMPR_DTYPE_UB4, 0), nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_projbuildcol_fp_get(&r.reg, 0, VXLMPR_DTYPE_VLEN_LATYPE_UB1, 0),
            nullptr);
  EXPECT_EQ(vxlmpr_ibc_probe_projprobecol_fp_get(&r.reg, 0, VXLMPR_DTYPE_UB4, 2), nullptr);
}

}  // namespace

}  // namespace kernels_join_projection_test

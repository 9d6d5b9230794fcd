// Column copy kernels through their lookups, every table entry against a reference model
// written here: whole-column copies (fixed width and with length arrays), single key copies,
// row-id gathers and bare value copies. Each run compares the whole output area, guard bytes
// included, so a byte written outside the copied range fails as surely as a wrong one, and
// counts the heap calls of the lookup and the kernel.
#include "kernels/movement/column_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "alloc_counter.h"

namespace kernels_column_copy_test {

namespace {

// ---- Reference facts, written out independently of the kernels ----

// clang-format off
const vxlmpr_dtype kTileDtypes[] = {
    VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_UB2, VXLMPR_DTYPE_UB4, VXLMPR_DTYPE_UB8, VXLMPR_DTYPE_SB1,
    VXLMPR_DTYPE_SB2, VXLMPR_DTYPE_SB4, VXLMPR_DTYPE_SB8, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_DOUBLE,
    VXLMPR_DTYPE_DSB16, VXLMPR_DTYPE_DSB32, VXLMPR_DTYPE_DICT_1_0, VXLMPR_DTYPE_DICT_1_1,
    VXLMPR_DTYPE_DICT_2_0, VXLMPR_DTYPE_DICT_2_1, VXLMPR_DTYPE_DICT_2_2, VXLMPR_DTYPE_DICT_4_0,
    VXLMPR_DTYPE_DICT_4_1, VXLMPR_DTYPE_DICT_4_2, VXLMPR_DTYPE_DICT_4_4, VXLMPR_DTYPE_DICT_8_0,
    VXLMPR_DTYPE_DICT_8_1, VXLMPR_DTYPE_DICT_8_2, VXLMPR_DTYPE_DICT_8_4,
    VXLMPR_DTYPE_PVCHAR_LTYPE_UB1, VXLMPR_DTYPE_PVCHAR_LTYPE_UB2, VXLMPR_DTYPE_PVCHAR_LTYPE_UB4,
    VXLMPR_DTYPE_PVCHAR_LTYPE_UB8};
// clang-format on
const vxlmpr_dtype kLtypes[] = {VXLMPR_DTYPE_VLEN_LATYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB2,
                                VXLMPR_DTYPE_VLEN_LATYPE_UB4, VXLMPR_DTYPE_VLEN_LATYPE_UB8};
// The bare value copy has no padded strings.
const vxlmpr_dtype *const kValueDtypes = kTileDtypes;
constexpr size_t kValueDtypeCount = 25;

// Bytes of one value; 0 for the padded strings (the slot width comes from the column).
size_t RefWidth(vxlmpr_dtype t) {
  switch (t) {
    case VXLMPR_DTYPE_UB1:
    case VXLMPR_DTYPE_SB1:
    case VXLMPR_DTYPE_DICT_1_0:
      return 1;
    case VXLMPR_DTYPE_UB2:
    case VXLMPR_DTYPE_SB2:
    case VXLMPR_DTYPE_DICT_1_1:
    case VXLMPR_DTYPE_DICT_2_0:
      return 2;
    case VXLMPR_DTYPE_DICT_2_1:
      return 3;
    case VXLMPR_DTYPE_UB4:
    case VXLMPR_DTYPE_SB4:
    case VXLMPR_DTYPE_FLOAT:
    case VXLMPR_DTYPE_DICT_2_2:
    case VXLMPR_DTYPE_DICT_4_0:
      return 4;
    case VXLMPR_DTYPE_DICT_4_1:
      return 5;
    case VXLMPR_DTYPE_DICT_4_2:
      return 6;
    case VXLMPR_DTYPE_UB8:
    case VXLMPR_DTYPE_SB8:
    case VXLMPR_DTYPE_DOUBLE:
    case VXLMPR_DTYPE_DICT_4_4:
    case VXLMPR_DTYPE_DICT_8_0:
      return 8;
    case VXLMPR_DTYPE_DICT_8_1:
      return 9;
    case VXLMPR_DTYPE_DICT_8_2:
      return 10;
    case VXLMPR_DTYPE_DICT_8_4:
      return 12;
    case VXLMPR_DTYPE_DSB16:
      return 16;
    case VXLMPR_DTYPE_DSB32:
      return 32;
    default:
      return 0;
  }
}

const ub4 kRowCounts[] = {0, 1, 63, 64, 65, 8192};
// Misalignments of (out, in) from a 64-byte boundary: both on 8, out odd, in odd, in on 8 and
// out on 4, both on 2 only.
const size_t kAligns[][2] = {{0, 0}, {1, 0}, {0, 3}, {4, 0}, {2, 6}};
// Padded-string slot widths in bits: 81 gives 11 bytes, 20 and 24 give 3, 8 gives 1.
const ub4 kSlotBits[] = {81, 20, 24, 8, 520};

// ---- Fixtures ----

struct Rng {
  ub8 s;
  explicit Rng(ub8 seed) : s(seed * 0x9e3779b97f4a7c15ull + 1) {}
  ub8 Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  void Fill(ub1 *p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      ub8 v = Next();
      memcpy(p + i, &v, 8);
    }
    for (; i < n; ++i) p[i] = static_cast<ub1>(Next());
  }
};

// Bytes with guards on both sides; p is misalign bytes past a 64-byte boundary.
// Reusable across runs: Prepare keeps the storage, so large runs do not fault in fresh pages.
struct Area {
  std::vector<ub1> store;
  ub1 *p = nullptr;
  Area() = default;
  Area(size_t n, size_t misalign, Rng &rng) { Prepare(n, misalign, rng); }
  void Prepare(size_t n, size_t misalign, Rng &rng) {
    store.resize(n + 256);
    uintptr_t base = (reinterpret_cast<uintptr_t>(store.data()) + 63) & ~uintptr_t{63};
    p = reinterpret_cast<ub1 *>(base) + 64 + misalign;
    rng.Fill(store.data(), store.size());
  }
  // The same area with a copy of the contents, at the same offset.
  std::vector<ub1> Snapshot() const { return store; }
  size_t Off() const { return static_cast<size_t>(p - store.data()); }
};

// A backward NULL vector of nbits bits after guard bytes; anchor 8 bytes before the end.
struct Bits {
  std::vector<ub1> store;
  Bits() = default;
  Bits(ub4 nbits, Rng &rng) { Prepare(nbits, rng); }
  void Prepare(ub4 nbits, Rng &rng) {
    store.resize(nbits / 8 + 24);
    rng.Fill(store.data(), store.size());
  }
  ub1 *Anchor() { return store.data() + store.size() - 8; }
};
int RefBit(const ub1 *anchor, ub4 n) {
  return (anchor[-static_cast<ptrdiff_t>(n >> 3) - 1] >> (n & 7)) & 1;
}
void RefPutBit(ub1 *anchor, ub4 n, int v) {
  ub1 &b = anchor[-static_cast<ptrdiff_t>(n >> 3) - 1];
  b = static_cast<ub1>((b & ~(1u << (n & 7))) | (static_cast<unsigned>(v) << (n & 7)));
}

// An encoding stack that carries only a width.
struct Stack {
  alignas(8) ub1 buf[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)] = {};
  vxlotp_ehs *Get(ub4 bits) {
    auto *ehs = reinterpret_cast<vxlotp_ehs *>(buf);
    ehs->width_vxlotp_ehs = bits;
    return ehs;
  }
};

bool SameCol(const vxlmqx_col_t &a, const vxlmqx_col_t &b) {
  return memcmp(&a, &b, sizeof a) == 0;
}

vxlmqx_col_t Zeroed() {
  vxlmqx_col_t c;
  memset(&c, 0, sizeof c);
  return c;
}

class ColumnCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    vxlmpr_copy_vlen_fp_init(&reg_);
    vxlmpr_key_copy_fp_init(&reg_);
    vxlmpr_index_copy_fp_init(&reg_);
    vxlmpr_copy_fp_init(&reg_);
    ASSERT_NE(reg_.vxlmpr_copy_vlen_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_key_copy_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_index_copy_ctx, nullptr);
    ASSERT_NE(reg_.vxlmpr_copy_ctx, nullptr);
  }
  void TearDown() override {
    vxlmpr_copy_vlen_fp_destroy(&reg_);
    vxlmpr_key_copy_fp_destroy(&reg_);
    vxlmpr_index_copy_fp_destroy(&reg_);
    vxlmpr_copy_fp_destroy(&reg_);
    EXPECT_EQ(reg_.vxlmpr_copy_vlen_ctx, nullptr);
    EXPECT_EQ(reg_.vxlmpr_copy_ctx, nullptr);
  }
  vxlmpr_ctx_t reg_{};
};

// ---- Table layout ----

TEST_F(ColumnCopy, TablesHoldTheAxesInTheirOrderAndIndexRowMajor) {
  const auto *cv = reg_.vxlmpr_copy_vlen_ctx;
  for (ub4 f = 0; f < 2; ++f) {
    EXPECT_EQ(cv->varlen_vxlmpr_copy_vlen_ctx[f], f);
    EXPECT_EQ(cv->nulls_vxlmpr_copy_vlen_ctx[f], f);
  }
  for (size_t d = 0; d < 29; ++d) {
    EXPECT_EQ(cv->dtype_vxlmpr_copy_vlen_ctx[d], kTileDtypes[d]);
    EXPECT_EQ(reg_.vxlmpr_key_copy_ctx->dtype_vxlmpr_key_copy_ctx[d], kTileDtypes[d]);
    EXPECT_EQ(reg_.vxlmpr_index_copy_ctx->dtype_vxlmpr_index_copy_ctx[d], kTileDtypes[d]);
    if (d < kValueDtypeCount) {
      EXPECT_EQ(reg_.vxlmpr_copy_ctx->dtype_vxlmpr_copy_ctx[d], kValueDtypes[d]);
    }
    for (ub4 n = 0; n < 2; ++n) {
      EXPECT_EQ(reg_.vxlmpr_key_copy_ctx->fp_vxlmpr_key_copy_ctx[d * 2 + n],
                vxlmpr_key_copy_fp_get(&reg_, kTileDtypes[d], n));
      EXPECT_EQ(reg_.vxlmpr_index_copy_ctx->fp_vxlmpr_index_copy_ctx[d * 2 + n],
                vxlmpr_index_copy_fp_get(&reg_, kTileDtypes[d], n));
    }
    for (size_t l = 0; l < 4; ++l) {
      EXPECT_EQ(cv->ltype_vxlmpr_copy_vlen_ctx[l], kLtypes[l]);
      for (ub4 v = 0; v < 2; ++v)
        for (ub4 n = 0; n < 2; ++n)
          EXPECT_EQ(cv->fp_vxlmpr_copy_vlen_ctx[v * 232 + n * 116 + d * 4 + l],
                    vxlmpr_copy_vlen_fp_get(&reg_, v, n, kTileDtypes[d], kLtypes[l]));
    }
  }
  // Values outside the lists find nothing.
  EXPECT_EQ(vxlmpr_copy_vlen_fp_get(&reg_, 2, 0, VXLMPR_DTYPE_UB1, VXLMPR_DTYPE_VLEN_LATYPE_UB1),
            nullptr);
  EXPECT_EQ(vxlmpr_copy_vlen_fp_get(&reg_, 0, 0, VXLMPR_DTYPE_VLEN_LATYPE_UB1,
                                    VXLMPR_DTYPE_VLEN_LATYPE_UB1),
            nullptr);
  EXPECT_EQ(vxlmpr_key_copy_fp_get(&reg_, VXLMPR_DTYPE_NONE, 0), nullptr);
  EXPECT_EQ(vxlmpr_index_copy_fp_get(&reg_, VXLMPR_DTYPE_VLEN_LATYPE_UB4, 1), nullptr);
  EXPECT_EQ(vxlmpr_copy_fp_get(&reg_, VXLMPR_DTYPE_PVCHAR_LTYPE_UB1), nullptr);
}

// ---- copy_vlen, fixed width ----

// Every entry with varlen FALSE over the row counts, alignments, NULL combinations and start
// indexes: the first nrows * w bytes arrive, nothing else in out's data changes, the NULL bits
// follow in's bits (in has NULLs), are cleared (only out has NULLs) or are not touched at all
// (neither: out's vector is absent), and out's descriptor changes in used_data alone.
TEST_F(ColumnCopy, FixedWidthCopyMovesRowsAndNullBits) {
  Rng rng(1);
  Stack stack;
  Area in_a, out_a;
  Bits in_b, out_b;
  std::vector<ub1> want_data, want_bits, in_data_before, in_bits_before;
  ub4 run = 0;
  for (ub4 nulls = 0; nulls < 2; ++nulls) {
    for (vxlmpr_dtype dtype : kTileDtypes) {
      for (vxlmpr_dtype ltype : kLtypes) {
        for (ub4 nrows : kRowCounts) {
          for (const auto &al : kAligns) {
            for (int nullcase = 0; nullcase < 4; ++nullcase, ++run) {
              const bool in_nulls = nullcase & 1, out_nulls = nullcase & 2;
              const ub4 slot_bits = kSlotBits[run % 5];
              const size_t w = RefWidth(dtype) != 0 ? RefWidth(dtype) : (slot_bits + 7) / 8;
              const size_t totsz = static_cast<size_t>(nrows) * w;
              SCOPED_TRACE(testing::Message()
                           << "nulls " << nulls << " dtype " << dtype << " ltype " << ltype
                           << " nrows " << nrows << " align " << al[0] << "/" << al[1]
                           << " nullcase " << nullcase << " w " << w);
              in_a.Prepare(totsz, al[1], rng);
              out_a.Prepare(totsz, al[0], rng);
              in_b.Prepare(nrows + 16, rng);
              out_b.Prepare(nrows + 16, rng);
              const ub4 in_start = run % 16, out_start = (run * 7 + 3) % 16;
              vxlmqx_col_t in = Zeroed(), out = Zeroed();
              in.data_vxlmqx_col = in_a.p;
              in.encstack_vxlmqx_col = stack.Get(slot_bits);
              in.has_nulls_vxlmqx_col = in_nulls;
              in.nullbitvec_vxlmqx_col = in_nulls ? in_b.Anchor() : nullptr;
              in.nullbitvec_startidx_vxlmqx_col = in_start;
              out.data_vxlmqx_col = out_a.p;
              out.len_data_vxlmqx_col = 7;
              out.used_data_vxlmqx_col = 0xdeadbeef;
              out.has_nulls_vxlmqx_col = out_nulls;
              out.nullbitvec_vxlmqx_col = (in_nulls || out_nulls) ? out_b.Anchor() : nullptr;
              out.nullbitvec_startidx_vxlmqx_col = out_start;

              want_data = out_a.store;
              memcpy(want_data.data() + out_a.Off(), in_a.p, totsz);
              want_bits = out_b.store;
              ub1 *want_anchor = want_bits.data() + want_bits.size() - 8;
              for (ub4 k = 0; k < nrows; ++k) {
                if (in_nulls) {
                  RefPutBit(want_anchor, out_start + k, RefBit(in_b.Anchor(), in_start + k));
                } else if (out_nulls) {
                  RefPutBit(want_anchor, out_start + k, 0);
                }
              }
              vxlmqx_col_t want_out = out;
              want_out.used_data_vxlmqx_col = static_cast<ub4>(totsz);
              const vxlmqx_col_t in_before = in;
              in_data_before = in_a.store;
              in_bits_before = in_b.store;

              ub1 rc = 0xff;
              size_t allocs = vxltest::AllocationsDuring([&] {
                vxlmpr_copy_vlen_fp fn = vxlmpr_copy_vlen_fp_get(&reg_, 0, nulls, dtype, ltype);
                rc = fn(&out, &in, nrows);
              });
              EXPECT_EQ(allocs, 0u);
              ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
              ASSERT_TRUE(out_a.store == want_data);
              ASSERT_TRUE(out_b.store == want_bits);
              ASSERT_TRUE(SameCol(out, want_out));
              ASSERT_TRUE(SameCol(in, in_before));
              ASSERT_TRUE(in_a.store == in_data_before && in_b.store == in_bits_before);
            }
          }
        }
      }
    }
  }
}

// Bit patterns that a conversion would alter arrive unchanged: a signalling NaN, negative zero,
// an all-ones dictionary record (a NULL marker) and a padded slot whose prefix exceeds it.
TEST_F(ColumnCopy, FixedWidthCopyKeepsBitPatterns) {
  const ub4 snan = 0x7fa00001u;
  const ub8 negzero = 0x8000000000000000ull;
  ub1 out[16] = {};
  vxlmqx_col_t in = Zeroed(), o = Zeroed();
  o.data_vxlmqx_col = out;
  in.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<ub4 *>(&snan));
  vxlmpr_copy_vlen_fp_get(&reg_, 0, 1, VXLMPR_DTYPE_FLOAT, VXLMPR_DTYPE_VLEN_LATYPE_UB1)(&o, &in,
                                                                                         1);
  EXPECT_EQ(memcmp(out, &snan, 4), 0);
  in.data_vxlmqx_col = reinterpret_cast<ub1 *>(const_cast<ub8 *>(&negzero));
  vxlmpr_copy_vlen_fp_get(&reg_, 0, 0, VXLMPR_DTYPE_DOUBLE, VXLMPR_DTYPE_VLEN_LATYPE_UB1)(&o, &in,
                                                                                          1);
  EXPECT_EQ(memcmp(out, &negzero, 8), 0);
  ub1 ones[6];
  memset(ones, 0xff, sizeof ones);
  in.data_vxlmqx_col = ones;
  vxlmpr_copy_vlen_fp_get(&reg_, 0, 0, VXLMPR_DTYPE_DICT_4_2, VXLMPR_DTYPE_VLEN_LATYPE_UB1)(&o, &in,
                                                                                            1);
  EXPECT_EQ(memcmp(out, ones, 6), 0);
  EXPECT_EQ(o.used_data_vxlmqx_col, 6u);
}

// ---- copy_vlen, variable length ----

template <class L>
void PutLen(ub1 *la, ub4 i, ub8 v) {
  L x = static_cast<L>(v);
  memcpy(la + static_cast<size_t>(i) * sizeof(L), &x, sizeof(L));
}
void PutLenW(ub1 *la, ub4 i, ub8 v, size_t lw) {
  switch (lw) {
    case 1:
      PutLen<ub1>(la, i, v);
      break;
    case 2:
      PutLen<ub2>(la, i, v);
      break;
    case 4:
      PutLen<ub4>(la, i, v);
      break;
    default:
      PutLen<ub8>(la, i, v);
      break;
  }
}

// Every entry with varlen TRUE: lengths of the ltype's width with NULL markers (nulls TRUE
// only) and, in the wider arrays, lengths of 255 that are ordinary there; the value bytes
// their non-NULL lengths add up to arrive, then the lengths unchanged; nothing else of out
// changes, its NULL vector and pla included.
TEST_F(ColumnCopy, VariableLengthCopyMovesValuesAndLengths) {
  Rng rng(2);
  ub4 run = 0;
  for (ub4 nulls = 0; nulls < 2; ++nulls) {
    for (vxlmpr_dtype dtype : kTileDtypes) {
      for (size_t l = 0; l < 4; ++l) {
        const size_t lw = size_t{1} << l;
        for (ub4 nrows : kRowCounts) {
          for (const auto &al : kAligns) {
            for (int with_nulls = 0; with_nulls <= static_cast<int>(nulls); ++with_nulls, ++run) {
              SCOPED_TRACE(testing::Message() << "nulls " << nulls << " dtype " << dtype << " lw "
                                              << lw << " nrows " << nrows << " align " << al[0]
                                              << "/" << al[1] << " with_nulls " << with_nulls);
              Area in_la(nrows * lw, al[1] + 1, rng), out_la(nrows * lw, al[0] + 3, rng);
              ub8 totsz = 0;
              for (ub4 i = 0; i < nrows; ++i) {
                ub8 r = rng.Next();
                ub8 len;
                if (with_nulls && r % 7 == 0) {
                  len = lw == 8 ? ~ub8{0} : (ub8{1} << (8 * lw)) - 1;
                } else {
                  len = (r >> 8) % (nrows > 100 ? 17 : 40);
                  if (lw > 1 && r % 29 == 1) len = 255;
                  totsz += len;
                }
                PutLenW(in_la.p, i, len, lw);
              }
              Area in_d(totsz, al[1], rng), out_d(totsz, al[0], rng);
              Bits out_b(64, rng);
              vxlmqx_col_t in = Zeroed(), out = Zeroed();
              in.data_vxlmqx_col = in_d.p;
              in.la_vxlmqx_col = in_la.p;
              out.data_vxlmqx_col = out_d.p;
              out.la_vxlmqx_col = out_la.p;
              out.len_data_vxlmqx_col = 3;
              out.used_data_vxlmqx_col = 0xdeadbeef;
              out.pla_vxlmqx_col = reinterpret_cast<ub1 *>(&run);
              out.has_nulls_vxlmqx_col = static_cast<boolean>(run & 1);
              out.nullbitvec_vxlmqx_col = out_b.Anchor();
              out.nullbitvec_startidx_vxlmqx_col = run % 16;

              std::vector<ub1> want_d = out_d.Snapshot(), want_la = out_la.Snapshot();
              memcpy(want_d.data() + out_d.Off(), in_d.p, totsz);
              memcpy(want_la.data() + out_la.Off(), in_la.p, nrows * lw);
              const std::vector<ub1> bits_before = out_b.store;
              vxlmqx_col_t want_out = out;
              want_out.used_data_vxlmqx_col = static_cast<ub4>(totsz);

              ub1 rc = 0xff;
              size_t allocs = vxltest::AllocationsDuring([&] {
                rc = vxlmpr_copy_vlen_fp_get(&reg_, 1, nulls, dtype, kLtypes[l])(&out, &in, nrows);
              });
              EXPECT_EQ(allocs, 0u);
              ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
              ASSERT_TRUE(out_d.store == want_d);
              ASSERT_TRUE(out_la.store == want_la);
              ASSERT_TRUE(out_b.store == bits_before);
              ASSERT_TRUE(SameCol(out, want_out));
            }
          }
        }
      }
    }
  }
}

// The marker is all ones of the array's width: 255 in a one-byte array is NULL, in a two-byte
// array an ordinary length. It is never a length, whatever the nulls axis says: without NULLs
// such an entry (a NULL row in a column said to have none) adds no bytes, is stored as 0 and
// fails the call.
TEST_F(ColumnCopy, VariableLengthNullMarkerFollowsTheLengthWidth) {
  struct Case {
    ub4 nulls;
    vxlmpr_dtype ltype;
    std::vector<ub1> la;
    ub4 nrows;
    ub4 totsz;
    std::vector<ub1> want_la;
    ub1 rc;
  } cases[] = {
      {1, VXLMPR_DTYPE_VLEN_LATYPE_UB1, {3, 255, 0, 2}, 4, 5, {3, 255, 0, 2}, VXLMPR_DTYPE_RET_OK},
      {1,
       VXLMPR_DTYPE_VLEN_LATYPE_UB2,
       {255, 0, 255, 255, 1, 0},
       3,
       256,
       {255, 0, 255, 255, 1, 0},
       VXLMPR_DTYPE_RET_OK},
      {1, VXLMPR_DTYPE_VLEN_LATYPE_UB1, {255, 255}, 2, 0, {255, 255}, VXLMPR_DTYPE_RET_OK},
      {0, VXLMPR_DTYPE_VLEN_LATYPE_UB1, {3, 0, 2}, 3, 5, {3, 0, 2}, VXLMPR_DTYPE_RET_OK},
      {0, VXLMPR_DTYPE_VLEN_LATYPE_UB1, {3, 255, 0, 2}, 4, 5, {3, 0, 0, 2}, VXLMPR_DTYPE_RET_ERROR},
      {0,
       VXLMPR_DTYPE_VLEN_LATYPE_UB2,
       {255, 0, 255, 255, 1, 0},
       3,
       256,
       {255, 0, 0, 0, 1, 0},
       VXLMPR_DTYPE_RET_ERROR},
      {0,
       VXLMPR_DTYPE_VLEN_LATYPE_UB4,
       {255, 255, 255, 255, 7, 0, 0, 0},
       2,
       7,
       {0, 0, 0, 0, 7, 0, 0, 0},
       VXLMPR_DTYPE_RET_ERROR},
      {0, VXLMPR_DTYPE_VLEN_LATYPE_UB8, std::vector<ub1>(8, 255), 1, 0, std::vector<ub1>(8, 0),
       VXLMPR_DTYPE_RET_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "nulls " << c.nulls << " ltype " << c.ltype);
    std::vector<ub1> in_d(300, 0x5a), out_d(300, 0), out_la(c.la.size(), 0x11);
    vxlmqx_col_t in = Zeroed(), out = Zeroed();
    in.data_vxlmqx_col = in_d.data();
    in.la_vxlmqx_col = const_cast<ub1 *>(c.la.data());
    out.data_vxlmqx_col = out_d.data();
    out.la_vxlmqx_col = out_la.data();
    ASSERT_EQ(
        vxlmpr_copy_vlen_fp_get(&reg_, 1, c.nulls, VXLMPR_DTYPE_UB1, c.ltype)(&out, &in, c.nrows),
        c.rc);
    EXPECT_EQ(out.used_data_vxlmqx_col, c.totsz);
    EXPECT_EQ(out_la, c.want_la);
    for (size_t i = 0; i < out_d.size(); ++i) ASSERT_EQ(out_d[i], i < c.totsz ? 0x5a : 0) << i;
  }
}

// ---- key_copy ----

// Every entry, positions at and around the block and byte boundaries, input with and without
// NULLs, start indexes 0-15: only output row out_pos changes, and its NULL bit takes the input
// row's bit exactly when the instance is nullable and the input has NULLs.
TEST_F(ColumnCopy, KeyCopyMovesOneValueAndItsNullBit) {
  const ub4 kPairs[][2] = {{0, 0}, {1, 63}, {63, 1}, {64, 65}, {65, 64}, {8191, 0}, {0, 8191}};
  Rng rng(3);
  Stack stack;
  ub4 run = 0;
  for (vxlmpr_dtype dtype : kTileDtypes) {
    for (ub4 nullable = 0; nullable < 2; ++nullable) {
      for (const auto &pos : kPairs) {
        for (int in_nulls = 0; in_nulls < 2; ++in_nulls) {
          for (size_t mis = 0; mis < 2; ++mis, ++run) {
            const ub4 slot_bits = kSlotBits[run % 5];
            const size_t w = RefWidth(dtype) != 0 ? RefWidth(dtype) : (slot_bits + 7) / 8;
            const ub4 in_pos = pos[0], out_pos = pos[1];
            SCOPED_TRACE(testing::Message()
                         << "dtype " << dtype << " nullable " << nullable << " in " << in_pos
                         << " out " << out_pos << " in_nulls " << in_nulls << " w " << w);
            Area in_a((in_pos + 1) * w, mis * 3, rng), out_a((out_pos + 1) * w, mis * 5, rng);
            Bits in_b(in_pos + 16, rng), out_b(out_pos + 16, rng);
            vxlmqx_col_t in = Zeroed(), out = Zeroed();
            in.data_vxlmqx_col = in_a.p;
            in.encstack_vxlmqx_col = stack.Get(slot_bits);
            in.has_nulls_vxlmqx_col = static_cast<boolean>(in_nulls);
            in.nullbitvec_vxlmqx_col = in_b.Anchor();
            in.nullbitvec_startidx_vxlmqx_col = run % 16;
            out.data_vxlmqx_col = out_a.p;
            out.used_data_vxlmqx_col = 77;
            out.has_nulls_vxlmqx_col = static_cast<boolean>(run & 1);
            out.nullbitvec_vxlmqx_col = out_b.Anchor();
            out.nullbitvec_startidx_vxlmqx_col = (run * 3 + 5) % 16;

            std::vector<ub1> want_d = out_a.Snapshot(), want_b = out_b.store;
            memcpy(want_d.data() + out_a.Off() + out_pos * w, in_a.p + in_pos * w, w);
            // An input without NULLs leaves a nullable output's row not NULL.
            if (nullable && (in_nulls || out.has_nulls_vxlmqx_col))
              RefPutBit(
                  want_b.data() + want_b.size() - 8, out.nullbitvec_startidx_vxlmqx_col + out_pos,
                  in_nulls && RefBit(in_b.Anchor(), in.nullbitvec_startidx_vxlmqx_col + in_pos));
            const vxlmqx_col_t out_before = out;

            vxlmpr_key_copy_args_t args{&in, &out, in_pos, out_pos};
            ub1 rc = 0xff;
            size_t allocs = vxltest::AllocationsDuring(
                [&] { rc = vxlmpr_key_copy_fp_get(&reg_, dtype, nullable)(&args); });
            EXPECT_EQ(allocs, 0u);
            ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
            ASSERT_TRUE(out_a.store == want_d);
            ASSERT_TRUE(out_b.store == want_b);
            ASSERT_TRUE(SameCol(out, out_before));
          }
        }
      }
    }
  }
}

// The worked start-index case: input start 6, row 3 reads bit 9 (byte -2, bit 1); output start
// 0, row 8 writes bit 8 (byte -2, bit 0), the rest of that byte kept.
TEST_F(ColumnCopy, KeyCopyNullBitAddressing) {
  ub1 in_bits[2] = {0x02, 0x00}, out_bits[2] = {0xf0, 0xaa};  // anchors at the end
  ub1 in_d[4 * 4] = {}, out_d[9 * 4] = {};
  vxlmqx_col_t in = Zeroed(), out = Zeroed();
  in.data_vxlmqx_col = in_d;
  in.has_nulls_vxlmqx_col = TRUE;
  in.nullbitvec_vxlmqx_col = in_bits + 2;
  in.nullbitvec_startidx_vxlmqx_col = 6;
  out.data_vxlmqx_col = out_d;
  out.nullbitvec_vxlmqx_col = out_bits + 2;
  vxlmpr_key_copy_args_t args{&in, &out, 3, 8};
  vxlmpr_key_copy_fp_get(&reg_, VXLMPR_DTYPE_UB4, 1)(&args);
  EXPECT_EQ(out_bits[0], 0xf1);
  EXPECT_EQ(out_bits[1], 0xaa);
  in_bits[0] = 0;
  vxlmpr_key_copy_fp_get(&reg_, VXLMPR_DTYPE_UB4, 1)(&args);
  EXPECT_EQ(out_bits[0], 0xf0);
}

// ---- index_copy ----

// Every entry over range lengths 0, 1, 63, 64, 65 and 8192 with several start positions,
// row-id shifts and codes, row ids with repeats: output rows startPos .. endPos take the named
// input rows, nothing else changes, NULL bits follow as for the key copy. An empty range reads
// no row id (the list is absent).
TEST_F(ColumnCopy, RowIdGatherCopiesTheNamedRows) {
  const ub4 kInRows = 300;
  Rng rng(4);
  Stack stack;
  ub4 run = 0;
  for (vxlmpr_dtype dtype : kTileDtypes) {
    for (ub4 nullable = 0; nullable < 2; ++nullable) {
      for (ub4 nrows : kRowCounts) {
        for (int variant = 0; variant < 4; ++variant, ++run) {
          const ub4 start = variant == 0 ? 0 : variant == 1 ? 1 : 3;
          const ub4 shift = variant & 1;
          const ub4 code = variant >= 2 ? 100 : 0;
          const bool in_nulls = variant != 1;
          // An empty range is startPos one past endPos.
          const ub4 first = nrows == 0 ? start + 1 : start;
          const ub4 end = nrows == 0 ? start : start + nrows - 1;
          const ub4 slot_bits = kSlotBits[run % 5];
          const size_t w = RefWidth(dtype) != 0 ? RefWidth(dtype) : (slot_bits + 7) / 8;
          SCOPED_TRACE(testing::Message() << "dtype " << dtype << " nullable " << nullable
                                          << " nrows " << nrows << " variant " << variant);
          const ub4 out_rows = start + nrows + 1;
          Area in_a(kInRows * w, run % 3, rng), out_a(out_rows * w, (run + 1) % 8, rng);
          Bits in_b(kInRows + 16, rng), out_b(out_rows + 16, rng);
          std::vector<ub4> rowid(out_rows + 1);
          for (ub4 &r : rowid) r = code + static_cast<ub4>(rng.Next() % kInRows);
          vxlmqx_col_t in = Zeroed(), out = Zeroed();
          in.data_vxlmqx_col = in_a.p;
          in.encstack_vxlmqx_col = stack.Get(slot_bits);
          in.has_nulls_vxlmqx_col = in_nulls;
          in.nullbitvec_vxlmqx_col = in_b.Anchor();
          in.nullbitvec_startidx_vxlmqx_col = run % 16;
          out.data_vxlmqx_col = out_a.p;
          out.has_nulls_vxlmqx_col = static_cast<boolean>(run & 1);
          out.nullbitvec_vxlmqx_col = out_b.Anchor();
          out.nullbitvec_startidx_vxlmqx_col = (run * 5 + 1) % 16;

          std::vector<ub1> want_d = out_a.Snapshot(), want_b = out_b.store;
          for (ub4 i = start; nrows != 0 && i <= end; ++i) {
            ub4 j = rowid[i + shift] - code;
            memcpy(want_d.data() + out_a.Off() + i * w, in_a.p + j * w, w);
            if (nullable && in_nulls)
              RefPutBit(want_b.data() + want_b.size() - 8, out.nullbitvec_startidx_vxlmqx_col + i,
                        RefBit(in_b.Anchor(), in.nullbitvec_startidx_vxlmqx_col + j));
          }
          const vxlmqx_col_t out_before = out;
          vxlmpr_index_copy_args_t args{
              &in, &out, nrows == 0 ? nullptr : rowid.data(), first, end, shift, code};
          ub1 rc = 0xff;
          size_t allocs = vxltest::AllocationsDuring(
              [&] { rc = vxlmpr_index_copy_fp_get(&reg_, dtype, nullable)(&args); });
          EXPECT_EQ(allocs, 0u);
          ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
          ASSERT_TRUE(out_a.store == want_d);
          ASSERT_TRUE(out_b.store == want_b);
          ASSERT_TRUE(SameCol(out, out_before));
        }
      }
    }
  }
}

// A range ending at the largest position ends after that one row: output position 0xffffffff
// (reached through an out pointer placed below the buffer) takes the row of list entry
// 0xffffffff + 1, which wraps to entry 0.
TEST_F(ColumnCopy, RowIdGatherRangeEndingAtTheLargestPositionTerminates) {
  ub1 in_d[4] = {10, 11, 12, 13}, out_d[4] = {0, 0, 0, 0};
  ub4 rowid[1] = {2};
  vxlmqx_col_t in = Zeroed(), out = Zeroed();
  in.data_vxlmqx_col = in_d;
  out.data_vxlmqx_col = reinterpret_cast<ub1 *>(reinterpret_cast<uintptr_t>(out_d) - 0xffffffffull);
  vxlmpr_index_copy_args_t args{&in, &out, rowid, 0xffffffffu, 0xffffffffu, 1, 0};
  EXPECT_EQ(vxlmpr_index_copy_fp_get(&reg_, VXLMPR_DTYPE_UB1, 0)(&args), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(out_d[0], 12);
  EXPECT_EQ(out_d[1], 0);
}

// ---- copy (bare values) ----

// Every entry over the row counts plus counts whose byte total ends inside a value after the
// last block (22 DICT_2_1 values are 66 bytes), at several alignments: exactly nrows * w bytes
// arrive and nothing after them changes.
TEST_F(ColumnCopy, ValueCopyMovesExactlyTheValues) {
  const ub4 kCounts[] = {0, 1, 3, 6, 22, 63, 64, 65, 8192};
  const size_t kMis[][2] = {{0, 0}, {1, 3}, {0, 5}, {6, 2}};
  Rng rng(5);
  for (size_t d = 0; d < kValueDtypeCount; ++d) {
    const vxlmpr_dtype dtype = kValueDtypes[d];
    const size_t w = RefWidth(dtype);
    for (ub4 nrows : kCounts) {
      for (const auto &m : kMis) {
        SCOPED_TRACE(testing::Message() << "dtype " << dtype << " nrows " << nrows);
        Area in_a(nrows * w, m[1], rng), out_a(nrows * w, m[0], rng);
        std::vector<ub1> want = out_a.Snapshot();
        memcpy(want.data() + out_a.Off(), in_a.p, nrows * w);
        vxlmpr_copy_args_t args{out_a.p, in_a.p, nrows};
        ub1 rc = 0xff;
        size_t allocs =
            vxltest::AllocationsDuring([&] { rc = vxlmpr_copy_fp_get(&reg_, dtype)(&args); });
        EXPECT_EQ(allocs, 0u);
        ASSERT_EQ(rc, VXLMPR_DTYPE_RET_OK);
        ASSERT_TRUE(out_a.store == want);
      }
    }
  }
}

// The instances the hash-join build calls by name are the table's widths.
TEST_F(ColumnCopy, NamedValueCopiesMatchTheirWidths) {
  struct Named {
    vxlmpr_copy_fp fn;
    size_t w;
  } named[] = {{vxlmpr_copy_VXLMPR_DTYPE_UB1, 1},    {vxlmpr_copy_VXLMPR_DTYPE_UB2, 2},
               {vxlmpr_copy_VXLMPR_DTYPE_UB4, 4},    {vxlmpr_copy_VXLMPR_DTYPE_UB8, 8},
               {vxlmpr_copy_VXLMPR_DTYPE_DSB16, 16}, {vxlmpr_copy_VXLMPR_DTYPE_DSB32, 32}};
  Rng rng(6);
  for (const Named &n : named) {
    Area in_a(7 * n.w, 1, rng), out_a(7 * n.w, 2, rng);
    std::vector<ub1> want = out_a.Snapshot();
    memcpy(want.data() + out_a.Off(), in_a.p, 7 * n.w);
    vxlmpr_copy_args_t args{out_a.p, in_a.p, 7};
    EXPECT_EQ(n.fn(&args), VXLMPR_DTYPE_RET_OK);
    EXPECT_TRUE(out_a.store == want) << n.w;
  }
}

}  // namespace

}  // namespace kernels_column_copy_test

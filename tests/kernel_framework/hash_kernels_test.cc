// Hash kernels against references written here from the algorithms: a bitwise CRC-32C and a
// wyhash64 step whose 128-bit product is built from 32-bit halves. Kernels are called by name
// and through the registry on small column fixtures.
#include "kernel_framework/hash_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel_framework/hash_kernels_body.h"
#include "kernels/registry/kernel_registry_module.h"
#include "support/hash_reference.h"
#include "types/string_bridge.h"

namespace kernel_framework_hash_kernels_test {

namespace {

// ---- Independent references ----

using vxltest::RefCrcBytes;
using vxltest::RefCrcLe;
using vxltest::RefMum;
using vxltest::RefWy;

TEST(HashReference, BitwiseCrcMatchesTheCheckValueAndTheMixerItsProduct) {
  // The standard CRC-32C check value 0xE3069283 is taken with inversion on entry and exit.
  const char *msg = "123456789";
  EXPECT_EQ(~RefCrcBytes(0xffffffffu, reinterpret_cast<const ub1 *>(msg), 9), 0xE3069283u);
  // The mixer's product against a case worked by hand: (2^64 - 1)^2 = 2^128 - 2^65 + 1.
  EXPECT_EQ(RefMum(~0ull, ~0ull), (~0ull - 1) ^ 1ull);
  EXPECT_EQ(RefMum(1ull << 32, 1ull << 32), 1ull);
}

TEST(HashSteps, CrcAndWyStepsMatchTheReferences) {
  std::mt19937_64 rng(7);
  for (int k = 0; k < 200; ++k) {
    const ub4 h = static_cast<ub4>(rng());
    const ub8 v = rng();
    EXPECT_EQ(vxlmpr_crc32_ub1(h, static_cast<ub1>(v)), RefCrcLe(h, v, 1));
    EXPECT_EQ(vxlmpr_crc32_ub2(h, static_cast<ub2>(v)), RefCrcLe(h, v, 2));
    EXPECT_EQ(vxlmpr_crc32_ub4(h, static_cast<ub4>(v)), RefCrcLe(h, v, 4));
    EXPECT_EQ(vxlmpr_crc32_ub8(h, v), RefCrcLe(h, v, 8));
    const ub8 wh = rng();
    EXPECT_EQ(vxlmpr_wyhash64_step(wh, v), RefWy(wh, v));
  }
}

// ---- Fixtures ----

// A column of nrows values of `width` bytes with a backward NULL vector behind them.
struct Col {
  std::vector<ub1> buf;
  std::vector<ub1> la;
  vxlmqx_col_t c{};
  Col(size_t bytes, size_t nullbytes = 16) : buf(bytes + nullbytes, 0) {
    c.data_vxlmqx_col = buf.data();
    c.nullbitvec_vxlmqx_col = buf.data() + buf.size();
  }
  void SetNull(ub4 row) {
    c.has_nulls_vxlmqx_col = TRUE;
    vxlmqxra2_bv_bitset(c.nullbitvec_vxlmqx_col, row + c.nullbitvec_startidx_vxlmqx_col);
  }
};

template <class H>
struct HashCol {
  std::vector<H> h;
  vxlmqx_col_t c{};
  explicit HashCol(std::vector<H> init) : h(std::move(init)) {
    c.data_vxlmqx_col = reinterpret_cast<ub1 *>(h.data());
  }
};

class HashKernels : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vxlmpr_init(&reg_), OK_VXLOCOT_RET); }
  void TearDown() override { vxlmpr_destroy(&reg_); }
  vxlmpr_ctx_t reg_{};
};

// How each fixed position lays out and folds its value, written from the type list: record
// bytes, code bytes (what is hashed), signedness, and 32-bit limbs for the decimals.
struct FixedCase {
  ub4 pos;
  const char *name;
  size_t record;
  size_t code;
  bool is_signed;
  size_t limbs;
  vxlmpr_hash_crc32_fp crc;
  vxlmpr_hash_wyhash64_fp wy;
  vxlmpr_hash_crc32_fp crc_first;
  vxlmpr_hash_wyhash64_fp wy_first;
};
#define FIXED(pos, T, rec, code, sgn, limbs)                                               \
  FixedCase {                                                                              \
    pos, #T, rec, code, sgn, limbs, &vxlmpr_hash_crc32_VXLMPR_DTYPE_##T,                   \
        &vxlmpr_hash_wyhash64_VXLMPR_DTYPE_##T, &vxlmpr_hash_crc32_first_VXLMPR_DTYPE_##T, \
        &vxlmpr_hash_wyhash64_first_VXLMPR_DTYPE_##T                                       \
  }
const FixedCase kFixed[] = {
    FIXED(0, UB1, 1, 1, false, 0),        FIXED(1, UB2, 2, 2, false, 0),
    FIXED(2, UB4, 4, 4, false, 0),        FIXED(3, UB8, 8, 8, false, 0),
    FIXED(4, SB1, 1, 1, true, 0),         FIXED(5, SB2, 2, 2, true, 0),
    FIXED(6, SB4, 4, 4, true, 0),         FIXED(7, SB8, 8, 8, true, 0),
    FIXED(8, DSB16, 16, 16, true, 4),     FIXED(9, DSB32, 32, 32, true, 8),
    FIXED(10, DICT_1_0, 1, 1, false, 0),  FIXED(11, DICT_1_1, 2, 1, false, 0),
    FIXED(12, DICT_2_0, 2, 2, false, 0),  FIXED(13, DICT_2_1, 3, 2, false, 0),
    FIXED(14, DICT_2_2, 4, 2, false, 0),  FIXED(15, DICT_4_0, 4, 4, false, 0),
    FIXED(16, DICT_4_1, 5, 4, false, 0),  FIXED(17, DICT_4_2, 6, 4, false, 0),
    FIXED(18, DICT_4_4, 8, 4, false, 0),  FIXED(19, DICT_8_0, 8, 8, false, 0),
    FIXED(20, DICT_8_1, 9, 8, false, 0),  FIXED(21, DICT_8_2, 10, 8, false, 0),
    FIXED(22, DICT_8_4, 12, 8, false, 0),
};
#undef FIXED

ub8 ReadLe(const ub1 *p, size_t n) {
  ub8 v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<ub8>(p[i]) << (8 * i);
  return v;
}
ub8 Widen(ub8 v, size_t bytes, bool is_signed) {
  if (!is_signed || bytes == 8) return v;
  const ub8 sign = 1ull << (8 * bytes - 1);
  return (v ^ sign) - sign;
}

ub4 RefFixedCrc(const FixedCase &f, ub4 h, const ub1 *p) {
  if (f.limbs) return RefCrcBytes(h, p, 4 * f.limbs);
  return RefCrcBytes(h, p, f.code);
}
ub8 RefFixedWy(const FixedCase &f, ub8 h, const ub1 *p) {
  if (f.limbs) {
    for (size_t k = 0; k < f.limbs; ++k) h = RefWy(h, Widen(ReadLe(p + 4 * k, 4), 4, true));
    return h;
  }
  return RefWy(h, Widen(ReadLe(p, f.code), f.code, f.is_signed));
}

// Every fixed instance, by name and by lookup, folding into random running hashes: on 0, 1, 3,
// 4, 7 and 9 rows (groups of four and remainders) and on row counts about the blocks the bodies
// take a line of values at a time (64 one-byte rows, 21 three-byte, 5 twelve-byte), up to a
// whole tile.
TEST_F(HashKernels, FixedFormsMatchTheReferenceForEveryType) {
  std::mt19937_64 rng(11);
  for (const FixedCase &f : kFixed) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(vxlmpr_hash_crc32_fp_get(&reg_, f.pos), f.crc);
    EXPECT_EQ(vxlmpr_hash_wyhash64_fp_get(&reg_, f.pos), f.wy);
    for (ub4 n : {0u, 1u, 3u, 4u, 7u, 9u, 20u, 21u, 22u, 63u, 64u, 65u, 129u, 4096u}) {
      Col v(n * f.record);
      for (size_t i = 0; i < n * f.record; ++i) v.buf[i] = static_cast<ub1>(rng());
      std::vector<ub4> h4(n);
      std::vector<ub8> h8(n);
      for (ub4 i = 0; i < n; ++i) h8[i] = rng(), h4[i] = static_cast<ub4>(h8[i]);
      HashCol<ub4> c4(h4);
      HashCol<ub8> c8(h8);
      EXPECT_EQ(f.crc(&c4.c, &v.c, n), VXLMPR_DTYPE_RET_OK);
      EXPECT_EQ(f.wy(&c8.c, &v.c, n), VXLMPR_DTYPE_RET_OK);
      for (ub4 i = 0; i < n; ++i) {
        EXPECT_EQ(c4.h[i], RefFixedCrc(f, h4[i], v.buf.data() + i * f.record)) << "row " << i;
        EXPECT_EQ(c8.h[i], RefFixedWy(f, h8[i], v.buf.data() + i * f.record)) << "row " << i;
      }
    }
  }
  EXPECT_EQ(vxlmpr_hash_crc32_fp_get(&reg_, 23), nullptr);
  EXPECT_EQ(vxlmpr_hash_wyhash64_fp_get(&reg_, ~0u), nullptr);
}

// The fixed bodies that ask for their value lines ahead and the ones that do not agree, hashes
// and zeroed NULL values alike, for every fixed type and both hashes, on tiles with and without
// NULLs, whose NULL bits start at another index tile by tile, over row counts about the blocks.
template <class Hash, vxlmpr_dtype kType>
void ExpectAheadAgrees(std::mt19937_64 &rng) {
  using T = vxlmpr_fw::CType<kType>;
  using H = typename Hash::H;
  for (ub4 n : {1u, 5u, 21u, 64u, 100u, 4096u}) {
    for (bool nulls : {false, true}) {
      Col a(n * sizeof(T), n / 8 + 16), b(n * sizeof(T), n / 8 + 16);
      for (size_t i = 0; i < n * sizeof(T); ++i) a.buf[i] = b.buf[i] = static_cast<ub1>(rng());
      if (nulls) {
        a.c.nullbitvec_startidx_vxlmqx_col = b.c.nullbitvec_startidx_vxlmqx_col = rng() % 8;
        for (ub4 r = 0; r < n; ++r)
          if (rng() % 3 == 0) a.SetNull(r), b.SetNull(r);
      }
      std::vector<H> init(n);
      for (H &h : init) h = static_cast<H>(rng());
      HashCol<H> ha(init), hb(init);
      vxlmpr_hash::FixedBody<Hash, kType, true>(&ha.c, &a.c, n);
      vxlmpr_hash::FixedBody<Hash, kType, false>(&hb.c, &b.c, n);
      ASSERT_EQ(ha.h, hb.h) << "type " << kType << " rows " << n << " nulls " << nulls;
      ASSERT_EQ(a.buf, b.buf) << "type " << kType << " rows " << n << " nulls " << nulls;
    }
  }
}
template <size_t... I>
void ExpectAheadAgreesForEveryType(std::index_sequence<I...>) {
  std::mt19937_64 rng(29);
  (ExpectAheadAgrees<vxlmpr_hash::Crc32Hash, vxlmpr_hash::kFixedTypes[I]>(rng), ...);
  (ExpectAheadAgrees<vxlmpr_hash::WyHash, vxlmpr_hash::kFixedTypes[I]>(rng), ...);
}
TEST_F(HashKernels, FixedBodiesAgreeWithAndWithoutAskingAhead) {
  ExpectAheadAgreesForEveryType(std::make_index_sequence<vxlmpr_hash::kFixedTypes.size()>{});
}

// A first key's kernel on a hash column of leftover hashes gives what the folding kernel gives
// on a zeroed one, hashes and zeroed NULL values alike: every fixed type, both hashes, without
// and with NULLs (their bits starting at another index tile by tile), over row counts about the
// blocks the bodies take a line at a time, up to a whole tile. Values are random bytes, so
// signed keys take both signs.
template <class H, class Fn>
void ExpectFirstIsFoldOnZero(const FixedCase &f, Fn fold, Fn first, std::mt19937_64 &rng) {
  for (ub4 n : {0u, 1u, 3u, 5u, 21u, 63u, 64u, 65u, 129u, 4096u}) {
    for (bool nulls : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + " rows " + std::to_string(n) + (nulls ? " NULLs" : ""));
      Col a(n * f.record, n / 8 + 16), b(n * f.record, n / 8 + 16);
      for (size_t i = 0; i < n * f.record; ++i) a.buf[i] = b.buf[i] = static_cast<ub1>(rng());
      if (nulls) {
        a.c.nullbitvec_startidx_vxlmqx_col = b.c.nullbitvec_startidx_vxlmqx_col = rng() % 8;
        for (ub4 r = 0; r < n; ++r)
          if (rng() % 3 == 0) a.SetNull(r), b.SetNull(r);
      }
      std::vector<H> left(n + 1);
      for (H &h : left) h = static_cast<H>(rng());
      HashCol<H> zeroed(std::vector<H>(n + 1, 0)), stored(left);
      ASSERT_EQ(fold(&zeroed.c, &a.c, n), VXLMPR_DTYPE_RET_OK);
      ASSERT_EQ(first(&stored.c, &b.c, n), VXLMPR_DTYPE_RET_OK);
      for (ub4 i = 0; i < n; ++i) ASSERT_EQ(stored.h[i], zeroed.h[i]) << "row " << i;
      EXPECT_EQ(stored.h[n], left[n]) << "a hash past the rows was written";
      EXPECT_EQ(a.buf, b.buf) << "the values were left otherwise";
    }
  }
}
TEST_F(HashKernels, FirstKeyKernelsAgreeWithFoldingOntoZero) {
  std::mt19937_64 rng(41);
  for (const FixedCase &f : kFixed) {
    ExpectFirstIsFoldOnZero<ub4>(f, f.crc, f.crc_first, rng);
    ExpectFirstIsFoldOnZero<ub8>(f, f.wy, f.wy_first, rng);
  }
}

TEST_F(HashKernels, KnownSingleValues) {
  // One UB4 row of 0 into a zeroed hash: CRC-32C stays 0, wyhash64 gives wy(0, 0).
  Col v(4);
  HashCol<ub4> c4({0});
  HashCol<ub8> c8({0});
  vxlmpr_hash_crc32_VXLMPR_DTYPE_UB4(&c4.c, &v.c, 1);
  vxlmpr_hash_wyhash64_VXLMPR_DTYPE_UB4(&c8.c, &v.c, 1);
  EXPECT_EQ(c4.h[0], 0u);
  EXPECT_EQ(c8.h[0], RefWy(0, 0));
  // The byte 0xff is -1 to SB1 (sign-extended) and 255 to UB1.
  Col b(1);
  b.buf[0] = 0xff;
  HashCol<ub8> s({0}), u({0});
  vxlmpr_hash_wyhash64_VXLMPR_DTYPE_SB1(&s.c, &b.c, 1);
  vxlmpr_hash_wyhash64_VXLMPR_DTYPE_UB1(&u.c, &b.c, 1);
  EXPECT_EQ(s.h[0], RefWy(0, ~0ull));
  EXPECT_EQ(u.h[0], RefWy(0, 0xff));
}

// NULL rows are zeroed in place (dictionary: code only; decimals: every limb) and hash as 0.
TEST_F(HashKernels, NullRowsHashAsZeroAndAreZeroedInPlace) {
  struct Case {
    const char *name;
    size_t record, zeroed;
    vxlmpr_hash_crc32_fp crc;
    vxlmpr_hash_wyhash64_fp wy;
  } cases[] = {
      {"UB2", 2, 2, vxlmpr_hash_crc32_VXLMPR_DTYPE_UB2, vxlmpr_hash_wyhash64_VXLMPR_DTYPE_UB2},
      {"SB8", 8, 8, vxlmpr_hash_crc32_VXLMPR_DTYPE_SB8, vxlmpr_hash_wyhash64_VXLMPR_DTYPE_SB8},
      {"DSB32", 32, 32, vxlmpr_hash_crc32_VXLMPR_DTYPE_DSB32,
       vxlmpr_hash_wyhash64_VXLMPR_DTYPE_DSB32},
      {"DICT_4_2", 6, 4, vxlmpr_hash_crc32_VXLMPR_DTYPE_DICT_4_2,
       vxlmpr_hash_wyhash64_VXLMPR_DTYPE_DICT_4_2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    for (bool wy : {false, true}) {
      // Five rows, rows 1 and 4 NULL, the column's bits starting at 5.
      Col v(5 * k.record);
      memset(v.buf.data(), 0xa5, 5 * k.record);
      v.c.nullbitvec_startidx_vxlmqx_col = 5;
      v.SetNull(1);
      v.SetNull(4);
      Col zero(k.record);  // the value 0 in this type
      HashCol<ub4> c4({1, 2, 3, 4, 5}), z4({2, 0, 0, 0, 0});
      HashCol<ub8> c8({1, 2, 3, 4, 5}), z8({2, 0, 0, 0, 0});
      if (wy) {
        k.wy(&c8.c, &v.c, 5);
        k.wy(&z8.c, &zero.c, 1);
        EXPECT_EQ(c8.h[1], z8.h[0]);
      } else {
        k.crc(&c4.c, &v.c, 5);
        k.crc(&z4.c, &zero.c, 1);
        EXPECT_EQ(c4.h[1], z4.h[0]);
      }
      for (ub4 r = 0; r < 5; ++r) {
        const bool is_null = r == 1 || r == 4;
        for (size_t b = 0; b < k.record; ++b) {
          const ub1 want = (is_null && b < k.zeroed) ? 0 : 0xa5;
          ASSERT_EQ(v.buf[r * k.record + b], want) << "row " << r << " byte " << b;
        }
      }
    }
  }
  // has_nulls with no rows returns at once.
  Col v(2);
  v.SetNull(0);
  HashCol<ub4> h({7});
  EXPECT_EQ(vxlmpr_hash_crc32_VXLMPR_DTYPE_UB2(&h.c, &v.c, 0), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(h.h[0], 7u);
}

TEST_F(HashKernels, DictionarySubcodeDoesNotTakePart) {
  Col v(6);
  const ub1 rows[] = {0x34, 0x12, 0x01, 0x34, 0x12, 0x77};  // DICT_2_1: code 0x1234, subcodes
  memcpy(v.buf.data(), rows, 6);
  HashCol<ub4> c4({0, 0});
  HashCol<ub8> c8({0, 0});
  vxlmpr_hash_crc32_VXLMPR_DTYPE_DICT_2_1(&c4.c, &v.c, 2);
  vxlmpr_hash_wyhash64_VXLMPR_DTYPE_DICT_2_1(&c8.c, &v.c, 2);
  EXPECT_EQ(c4.h[0], c4.h[1]);
  EXPECT_EQ(c8.h[0], c8.h[1]);
  EXPECT_EQ(c8.h[0], RefWy(0, 0x1234));
}

// ---- Variable-length forms ----

template <class LenT>
Col VarlenCol(const std::vector<std::string> &values, const std::vector<bool> &nulls = {}) {
  size_t bytes = 0;
  for (const auto &s : values) bytes += s.size();
  Col v(bytes, 0);
  v.la.resize(values.size() * sizeof(LenT));
  size_t off = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    LenT len = static_cast<LenT>(values[i].size());
    if (i < nulls.size() && nulls[i]) len = static_cast<LenT>(~LenT{0});
    memcpy(v.la.data() + i * sizeof(LenT), &len, sizeof len);
    memcpy(v.buf.data() + off, values[i].data(), values[i].size());
    off += values[i].size();
  }
  v.c.la_vxlmqx_col = v.la.data();
  return v;
}

// The column at length-width position la: 1-, 2-, 4- and 8-byte entries.
Col VarlenColAt(ub4 la, const std::vector<std::string> &values,
                const std::vector<bool> &nulls = {}) {
  switch (la) {
    case 0:
      return VarlenCol<ub1>(values, nulls);
    case 1:
      return VarlenCol<ub2>(values, nulls);
    case 2:
      return VarlenCol<ub4>(values, nulls);
    default:
      return VarlenCol<ub8>(values, nulls);
  }
}
constexpr ub4 kLenWidths = 4;
const vxlmpr_hash_varlen_crc32_fp kVarCrc[kLenWidths] = {
    vxlmpr_hash_varlen_crc32_ub1, vxlmpr_hash_varlen_crc32_ub2, vxlmpr_hash_varlen_crc32_ub4,
    vxlmpr_hash_varlen_crc32_ub8};
const vxlmpr_hash_varlen_wyhash64_fp kVarWy[kLenWidths] = {
    vxlmpr_hash_varlen_wyhash64_ub1, vxlmpr_hash_varlen_wyhash64_ub2,
    vxlmpr_hash_varlen_wyhash64_ub4, vxlmpr_hash_varlen_wyhash64_ub8};

// Whole 8-byte blocks, then the tail first to last.
ub4 RefVarCrc(ub4 h, const std::string &s) {
  return RefCrcBytes(h, reinterpret_cast<const ub1 *>(s.data()), s.size());
}
ub8 RefVarWy(ub8 h, const std::string &s) {
  const ub1 *p = reinterpret_cast<const ub1 *>(s.data());
  size_t j = 0;
  for (; j + 8 <= s.size(); j += 8) h = RefWy(h, ReadLe(p + j, 8));
  for (; j < s.size(); ++j) h = RefWy(h, p[j]);
  return h;
}

TEST_F(HashKernels, VarlenFormsFoldBlocksThenTailInOrder) {
  const std::vector<std::string> vals = {"", "a", "abcdefgh", "0123456789abc",
                                         "xyzxyzxyzxyzxyzxyz!"};
  const ub4 n = static_cast<ub4>(vals.size());
  std::vector<ub4> h4 = {1, 2, 3, 4, 5};
  std::vector<ub8> h8 = {6, 7, 8, 9, 10};
  // Only the values' bytes are folded: every width of length entry gives the same hashes.
  for (ub4 la = 0; la < kLenWidths; ++la) {
    SCOPED_TRACE(la);
    Col v = VarlenColAt(la, vals);
    HashCol<ub4> c4(h4);
    HashCol<ub8> c8(h8);
    vxlmpr_hash_varlen_crc32_fp crc = vxlmpr_hash_varlen_crc32_fp_get(&reg_, la);
    vxlmpr_hash_varlen_wyhash64_fp wy = vxlmpr_hash_varlen_wyhash64_fp_get(&reg_, la);
    EXPECT_EQ(crc, kVarCrc[la]);
    EXPECT_EQ(wy, kVarWy[la]);
    ASSERT_EQ(crc(&c4.c, &v.c, n), VXLMPR_DTYPE_RET_OK);
    ASSERT_EQ(wy(&c8.c, &v.c, n), VXLMPR_DTYPE_RET_OK);
    for (ub4 i = 0; i < n; ++i) {
      EXPECT_EQ(c4.h[i], RefVarCrc(h4[i], vals[i])) << i;
      EXPECT_EQ(c8.h[i], RefVarWy(h8[i], vals[i])) << i;
    }
  }
  EXPECT_EQ(vxlmpr_hash_varlen_crc32_fp_get(&reg_, kLenWidths), nullptr);
  EXPECT_EQ(vxlmpr_hash_varlen_wyhash64_fp_get(&reg_, kLenWidths), nullptr);
  // The raw CRC-32C over "123456789" from all ones is the inverted check value.
  Col v = VarlenCol<ub2>({"123456789"});
  HashCol<ub4> c({0xffffffffu});
  vxlmpr_hash_varlen_crc32_ub2(&c.c, &v.c, 1);
  EXPECT_EQ(c.h[0], ~0xE3069283u);
}

// A 13-byte value: the wyhash tail is bytes 8 .. 12 in that order, not reversed.
TEST_F(HashKernels, VarlenTailIsFoldedFirstToLast) {
  const std::string s = "ABCDEFGHijklm";
  Col v = VarlenCol<ub1>({s});
  HashCol<ub8> c({0});
  vxlmpr_hash_varlen_wyhash64_ub1(&c.c, &v.c, 1);
  ub8 want = RefWy(0, ReadLe(reinterpret_cast<const ub1 *>(s.data()), 8));
  for (char ch : std::string("ijklm")) want = RefWy(want, static_cast<ub1>(ch));
  EXPECT_EQ(c.h[0], want);
}

// The all-ones length is NULL: no bytes, nothing folded, and the next row's bytes start where
// they would without it. Only the values' own bytes exist, so any over-read trips ASan.
TEST_F(HashKernels, VarlenNullMarkerIsNotAByteCount) {
  for (ub4 la = 0; la < kLenWidths; ++la) {
    SCOPED_TRACE(la);
    const std::vector<std::string> vals = {"hello", "", "world!"};
    Col v = VarlenColAt(la, vals, {false, true, false});
    HashCol<ub4> c4({11, 22, 33});
    HashCol<ub8> c8({11, 22, 33});
    kVarCrc[la](&c4.c, &v.c, 3);
    kVarWy[la](&c8.c, &v.c, 3);
    EXPECT_EQ(c4.h[1], 22u);
    EXPECT_EQ(c8.h[1], 22u);
    EXPECT_EQ(c4.h[2], RefVarCrc(33, "world!"));
    EXPECT_EQ(c8.h[2], RefVarWy(33, "world!"));
  }
}

// ---- Collation forms ----

constexpr ub4 kLatin1 = 8;  // latin1, case-insensitive, PAD SPACE

template <class LenT>
struct PvarCol {
  alignas(8) ub1 ehs_buf[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)] = {};
  vxlotp_eh_pvar pvar{};
  size_t slot;
  Col col;
  PvarCol(const std::vector<std::string> &values, size_t slot_bytes, ub4 charset = kLatin1)
      : slot(slot_bytes), col(values.size() * slot_bytes) {
    auto *ehs = reinterpret_cast<vxlotp_ehs *>(ehs_buf);
    ehs->nenc_vxlotp_ehs = 1;
    ehs->width_vxlotp_ehs = static_cast<ub4>(slot_bytes * 8);
    ehs->encs_vxlotp_ehs[0] = &pvar.hdr_vxlotp_eh_pvar;
    pvar.hdr_vxlotp_eh_pvar.type_vxlotp_eh = VXLOTP_ETYPE_PVAR;
    pvar.max_width_vxlotp_eh_pvar = static_cast<ub4>(slot_bytes);
    pvar.charset_id_vxlotp_eh_pvar = charset;
    col.c.encstack_vxlmqx_col = ehs;
    memset(col.buf.data(), 0x20, values.size() * slot_bytes);  // padding: spaces
    for (size_t i = 0; i < values.size(); ++i)
      SetLen(i, static_cast<LenT>(values[i].size()), values[i]);
  }
  void SetLen(size_t i, LenT len, const std::string &s = {}) {
    memcpy(col.buf.data() + i * slot, &len, sizeof len);
    memcpy(col.buf.data() + i * slot + sizeof len, s.data(), s.size());
  }
};

// Weight string of s from the collation, folded as blocks and then the tail last to first.
template <class H>
H RefCollation(H h, const std::string &s) {
  const CHARSET_INFO *cs = vxlostr_get_charset_by_id(kLatin1);
  ub1 w[256];
  const size_t n =
      vxlostr_hashwstr(cs, w, sizeof w, reinterpret_cast<const ub1 *>(s.data()), s.size());
  const size_t whole = n / 8 * 8;
  for (size_t j = 0; j < whole; j += 8) {
    if constexpr (sizeof(H) == 4)
      h = RefCrcBytes(h, w + j, 8);
    else
      h = RefWy(h, ReadLe(w + j, 8));
  }
  for (size_t k = n; k > whole; --k) {
    if constexpr (sizeof(H) == 4)
      h = RefCrcBytes(h, w + k - 1, 1);
    else
      h = RefWy(h, w[k - 1]);
  }
  return h;
}

template <class LenT>
void CheckCollation(vxlmpr_ctx_t *reg, ub4 pos, vxlmpr_hash_collation_fp named4,
                    vxlmpr_hash_collation_fp named8) {
  EXPECT_EQ(vxlmpr_hash_collation_fp_get(reg, pos, 0), named4);
  EXPECT_EQ(vxlmpr_hash_collation_fp_get(reg, pos, 1), named8);
  // Rows: a 13-character value, the same with trailing spaces, other case, empty, spaces,
  // NULL by bit, NULL by the all-ones length.
  const std::vector<std::string> vals = {
      "abcdefghijklm", "abcdefghijklm   ", "ABCDEFGHIJKLM", "", "    ", "zz", ""};
  PvarCol<LenT> p(vals, sizeof(LenT) + 20);
  p.col.SetNull(5);
  p.SetLen(6, static_cast<LenT>(~LenT{0}));
  ub1 wbuf[64];
  HashCol<ub4> c4({1, 2, 3, 4, 5, 6, 7});
  HashCol<ub8> c8({1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(named4(&c4.c, &p.col.c, 7, wbuf, sizeof wbuf), VXLMPR_DTYPE_RET_OK);
  ASSERT_EQ(named8(&c8.c, &p.col.c, 7, wbuf, sizeof wbuf), VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(c4.h[0], RefCollation<ub4>(1, vals[0]));
  EXPECT_EQ(c8.h[0], RefCollation<ub8>(1, vals[0]));
  // Equal under the collation: equal hash from equal running hashes.
  HashCol<ub4> same4({9, 9, 9, 9, 9});
  HashCol<ub8> same8({9, 9, 9, 9, 9});
  named4(&same4.c, &p.col.c, 5, wbuf, sizeof wbuf);
  named8(&same8.c, &p.col.c, 5, wbuf, sizeof wbuf);
  EXPECT_EQ(same4.h[0], same4.h[1]);
  EXPECT_EQ(same4.h[0], same4.h[2]);
  EXPECT_EQ(same4.h[3], same4.h[4]);
  EXPECT_EQ(same8.h[0], same8.h[1]);
  EXPECT_EQ(same8.h[0], same8.h[2]);
  EXPECT_EQ(same8.h[3], same8.h[4]);
  EXPECT_EQ(same8.h[3], 9u);  // an empty weight string folds nothing
  // NULL rows reset the running hash to 0.
  EXPECT_EQ(c4.h[5], 0u);
  EXPECT_EQ(c8.h[5], 0u);
  EXPECT_EQ(c4.h[6], 0u);
  EXPECT_EQ(c8.h[6], 0u);
}

TEST_F(HashKernels, CollationFormsForEveryLengthWidth) {
  {
    SCOPED_TRACE("UB1");
    CheckCollation<ub1>(&reg_, 0,
                        vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB1_VXLMPR_DTYPE_UB4,
                        vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB1_VXLMPR_DTYPE_UB8);
  }
  {
    SCOPED_TRACE("UB2");
    CheckCollation<ub2>(&reg_, 1,
                        vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB2_VXLMPR_DTYPE_UB4,
                        vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB2_VXLMPR_DTYPE_UB8);
  }
  {
    SCOPED_TRACE("UB4");
    CheckCollation<ub4>(&reg_, 2,
                        vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB4_VXLMPR_DTYPE_UB4,
                        vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB4_VXLMPR_DTYPE_UB8);
  }
  {
    SCOPED_TRACE("UB8");
    CheckCollation<ub8>(&reg_, 3,
                        vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB8_VXLMPR_DTYPE_UB4,
                        vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB8_VXLMPR_DTYPE_UB8);
  }
  EXPECT_EQ(vxlmpr_hash_collation_fp_get(&reg_, 4, 0), nullptr);
  EXPECT_EQ(vxlmpr_hash_collation_fp_get(&reg_, 0, 2), nullptr);
}

// A 13-byte weight string folds one block, then bytes 12, 11, 10, 9, 8.
TEST_F(HashKernels, CollationTailIsFoldedLastToFirst) {
  const std::string s = "abcdefghijklm";
  const CHARSET_INFO *cs = vxlostr_get_charset_by_id(kLatin1);
  ub1 w[64];
  const size_t n = vxlostr_hashwstr(cs, w, sizeof w, reinterpret_cast<const ub1 *>(s.data()), 13);
  ASSERT_EQ(n, 13u);
  ub8 want = RefWy(0, ReadLe(w, 8));
  for (int k = 12; k >= 8; --k) want = RefWy(want, w[k]);
  PvarCol<ub2> p({s}, 16);
  HashCol<ub8> c({0});
  vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB2_VXLMPR_DTYPE_UB8(&c.c, &p.col.c, 1, w,
                                                                       sizeof w);
  EXPECT_EQ(c.h[0], want);
}

TEST_F(HashKernels, CollationRefusesColumnsItCannotRead) {
  ub1 wbuf[64];
  HashCol<ub4> c({5});
  // An unknown charset id.
  PvarCol<ub1> bad_cs({"abc"}, 8, 2047);
  EXPECT_EQ(vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB1_VXLMPR_DTYPE_UB4(
                &c.c, &bad_cs.col.c, 1, wbuf, sizeof wbuf),
            VXLMPR_DTYPE_RET_ERROR);
  // A slot too small for its length prefix.
  PvarCol<ub8> tiny({""}, 4);
  EXPECT_EQ(vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB8_VXLMPR_DTYPE_UB4(
                &c.c, &tiny.col.c, 1, wbuf, sizeof wbuf),
            VXLMPR_DTYPE_RET_ERROR);
  // No encoding stack.
  Col none(8);
  EXPECT_EQ(vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB1_VXLMPR_DTYPE_UB4(&c.c, &none.c, 1,
                                                                                 wbuf, sizeof wbuf),
            VXLMPR_DTYPE_RET_ERROR);
  EXPECT_EQ(c.h[0], 5u);
  // A length past the slot is cut to the slot: hashes as the slot's whole text.
  PvarCol<ub1> longer({"abcdefg"}, 8);
  longer.SetLen(0, 200);
  HashCol<ub8> h({0});
  EXPECT_EQ(vxlmpr_hash_collation_VXLMPR_DTYPE_PVCHAR_LTYPE_UB1_VXLMPR_DTYPE_UB8(
                &h.c, &longer.col.c, 1, wbuf, sizeof wbuf),
            VXLMPR_DTYPE_RET_OK);
  EXPECT_EQ(h.h[0], RefCollation<ub8>(0, "abcdefg"));
}

// Variable-length values under their VAR header's collation: values equal under it hash alike
// (case, trailing spaces), each hash is the value's weight string folded as the padded form
// folds it, and a NULL row folds nothing (its running hash stays) without moving the next
// row's bytes.
TEST_F(HashKernels, VarlenCollationFormsHashEqualValuesAlike) {
  const std::vector<std::string> vals = {
      "abcdefghijklm", "ABCDEFGHIJKLM  ", "", " ", "zz", "", "Zz"};
  const std::vector<bool> nulls = {false, false, false, false, false, true, false};
  const vxlmpr_hash_varlen_collation_fp crcs[kLenWidths] = {
      vxlmpr_hash_varlen_collation_crc32_ub1, vxlmpr_hash_varlen_collation_crc32_ub2,
      vxlmpr_hash_varlen_collation_crc32_ub4, vxlmpr_hash_varlen_collation_crc32_ub8};
  const vxlmpr_hash_varlen_collation_fp wys[kLenWidths] = {
      vxlmpr_hash_varlen_collation_wyhash64_ub1, vxlmpr_hash_varlen_collation_wyhash64_ub2,
      vxlmpr_hash_varlen_collation_wyhash64_ub4, vxlmpr_hash_varlen_collation_wyhash64_ub8};
  for (ub4 la = 0; la < kLenWidths; ++la) {
    SCOPED_TRACE(la);
    Col v = VarlenColAt(la, vals, nulls);
    alignas(8) ub1 ehs_buf[sizeof(vxlotp_ehs) + sizeof(vxlotp_eh *)] = {};
    vxlotp_eh_var var{};
    auto *ehs = reinterpret_cast<vxlotp_ehs *>(ehs_buf);
    ehs->nenc_vxlotp_ehs = 1;
    ehs->encs_vxlotp_ehs[0] = &var.hdr_vxlotp_eh_var;
    var.hdr_vxlotp_eh_var.type_vxlotp_eh = VXLOTP_ETYPE_VAR;
    var.charset_id_vxlotp_eh_var = kLatin1;
    v.c.encstack_vxlmqx_col = ehs;
    const auto crc = crcs[la];
    const auto wy = wys[la];
    ub1 wbuf[64];
    HashCol<ub4> c4({9, 9, 9, 9, 9, 9, 9});
    HashCol<ub8> c8({9, 9, 9, 9, 9, 9, 9});
    ASSERT_EQ(crc(&c4.c, &v.c, 7, wbuf, sizeof wbuf), VXLMPR_DTYPE_RET_OK);
    ASSERT_EQ(wy(&c8.c, &v.c, 7, wbuf, sizeof wbuf), VXLMPR_DTYPE_RET_OK);
    EXPECT_EQ(c4.h[0], RefCollation<ub4>(9, vals[0]));
    EXPECT_EQ(c8.h[0], RefCollation<ub8>(9, vals[0]));
    EXPECT_EQ(c4.h[1], c4.h[0]);
    EXPECT_EQ(c8.h[1], c8.h[0]);
    EXPECT_EQ(c8.h[2], 9u);  // an empty weight string folds nothing
    EXPECT_EQ(c8.h[3], 9u);
    EXPECT_EQ(c4.h[5], 9u);  // NULL
    EXPECT_EQ(c8.h[5], 9u);
    EXPECT_EQ(c4.h[6], c4.h[4]);
    EXPECT_EQ(c8.h[6], RefCollation<ub8>(9, "zz"));
    // Refused, hashes untouched: an unknown collation, no weight-string buffer.
    var.charset_id_vxlotp_eh_var = 2047;
    EXPECT_EQ(wy(&c8.c, &v.c, 7, wbuf, sizeof wbuf), VXLMPR_DTYPE_RET_ERROR);
    var.charset_id_vxlotp_eh_var = kLatin1;
    EXPECT_EQ(crc(&c4.c, &v.c, 7, nullptr, 0), VXLMPR_DTYPE_RET_ERROR);
    EXPECT_EQ(c8.h[6], RefCollation<ub8>(9, "zz"));
  }
}

}  // namespace

}  // namespace kernel_framework_hash_kernels_test

#include "util/crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace util_crc32c_test {

namespace {

// One bit at a time, straight from the definition of the reflected CRC.
ub4 BitwiseCrc32c(const void *buf, ub4 size) {
  const ub1 *p = static_cast<const ub1 *>(buf);
  ub4 crc = 0;
  for (ub4 i = 0; i < size; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0x82F63B78u : 0u);
  }
  return crc;
}

TEST(Crc32c, KnownAnswers) {
  struct Case {
    const char *text;
    ub4 size;
    ub4 crc;
  };
  // No initial or final inversion: empty input and zero bytes give 0, and
  // "abc" differs from the iSCSI-convention value 0x364B3FB7.
  const Case cases[] = {
      {"", 0, 0},
      {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 17, 0},
      {"abc", 3, 0x562F9CCDu},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(vxlout_crc32(c.text, c.size), c.crc);
    EXPECT_EQ(vxlout_crc32_portable(c.text, c.size), c.crc);
    EXPECT_EQ(BitwiseCrc32c(c.text, c.size), c.crc);
  }
  EXPECT_EQ(vxlout_crc32(nullptr, 0), 0u);
  EXPECT_EQ(vxlout_crc32_portable(nullptr, 0), 0u);
}

// Every length up to 300 from every start offset within a word, so each of
// the word, half-word and byte tails and any misalignment is exercised.
TEST(Crc32c, BothPathsMatchBitwiseReferenceOnRandomBuffers) {
  std::mt19937 rng(20240611);
  std::vector<ub1> data(300 + 16);
  for (int round = 0; round < 4; ++round) {
    for (ub1 &b : data) b = static_cast<ub1>(rng());
    for (ub4 offset = 0; offset < 16; ++offset) {
      for (ub4 len = 0; len <= 300; ++len) {
        const ub1 *p = data.data() + offset;
        const ub4 want = BitwiseCrc32c(p, len);
        ASSERT_EQ(vxlout_crc32(p, len), want) << "offset " << offset << " len " << len;
        ASSERT_EQ(vxlout_crc32_portable(p, len), want) << "offset " << offset << " len " << len;
      }
    }
  }
}

}  // namespace

}  // namespace util_crc32c_test

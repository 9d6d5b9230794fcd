#include "util/crc32c.h"

#include <nmmintrin.h>

#include <cstring>

namespace {

constexpr ub4 kPoly = 0x82F63B78u;

// kTables.t[k][b]: the register after byte b followed by k zero bytes, which
// lets the portable path fold eight bytes per step.
struct Tables {
  ub4 t[8][256];
};

constexpr Tables MakeTables() {
  Tables x{};
  for (ub4 i = 0; i < 256; ++i) {
    ub4 c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1u) != 0 ? kPoly : 0u);
    x.t[0][i] = c;
  }
  for (int s = 1; s < 8; ++s) {
    for (ub4 i = 0; i < 256; ++i) x.t[s][i] = (x.t[s - 1][i] >> 8) ^ x.t[0][x.t[s - 1][i] & 0xFFu];
  }
  return x;
}

constexpr Tables kTables = MakeTables();

__attribute__((target("sse4.2"))) ub4 Crc32Hardware(const void *buf, ub4 size) {
  const ub1 *p = static_cast<const ub1 *>(buf);
  ub8 crc = 0;
  // Unaligned word loads cost nothing extra here and keep short keys to one
  // or two instructions.
  while (size >= 8) {
    ub8 w;
    memcpy(&w, p, 8);
    crc = _mm_crc32_u64(crc, w);
    p += 8;
    size -= 8;
  }
  ub4 c = static_cast<ub4>(crc);
  if (size >= 4) {
    ub4 w;
    memcpy(&w, p, 4);
    c = _mm_crc32_u32(c, w);
    p += 4;
    size -= 4;
  }
  if (size >= 2) {
    ub2 w;
    memcpy(&w, p, 2);
    c = _mm_crc32_u16(c, w);
    p += 2;
    size -= 2;
  }
  if (size != 0) c = _mm_crc32_u8(c, *p);
  return c;
}

bool DetectHardware() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2") != 0;
}

// Zero (the portable path) until dynamic initialisation has run, so a call
// from another file's static initialiser is still correct.
bool g_use_hardware = DetectHardware();

}  // namespace

ub4 vxlout_crc32_portable(const void *buf, ub4 size) {
  const ub1 *p = static_cast<const ub1 *>(buf);
  const auto &t = kTables.t;
  ub4 crc = 0;
  while (size >= 8) {
    // Assembled byte by byte so the fold is right on any byte order; on x86
    // the compiler makes this one load.
    ub4 lo = (static_cast<ub4>(p[0]) | static_cast<ub4>(p[1]) << 8 | static_cast<ub4>(p[2]) << 16 |
              static_cast<ub4>(p[3]) << 24) ^
             crc;
    ub4 hi = static_cast<ub4>(p[4]) | static_cast<ub4>(p[5]) << 8 | static_cast<ub4>(p[6]) << 16 |
             static_cast<ub4>(p[7]) << 24;
    crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFFu] ^ t[2][(hi >> 8) & 0xFFu] ^ t[1][(hi >> 16) & 0xFFu] ^ t[0][hi >> 24];
    p += 8;
    size -= 8;
  }
  while (size-- != 0) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFFu];
  return crc;
}

ub4 vxlout_crc32(const void *buf, ub4 size) {
  return g_use_hardware ? Crc32Hardware(buf, size) : vxlout_crc32_portable(buf, size);
}

// Building 256-entry byte tables at compile time from a rule, and the ASCII classes and case
// maps that the Unicode records' single-byte tables share. Constant data only.
#pragma once

#include "charsets/charset_info.h"

// Expands f(0), f(1), ..., f(255): a table written as {QO_BYTES256(rule)} is its rule applied to
// every byte, evaluated by the compiler.
#define QO_BYTES4(f, b) f(b), f(b + 1), f(b + 2), f(b + 3)
#define QO_BYTES16(f, b) \
  QO_BYTES4(f, b), QO_BYTES4(f, b + 4), QO_BYTES4(f, b + 8), QO_BYTES4(f, b + 12)
#define QO_BYTES64(f, b) \
  QO_BYTES16(f, b), QO_BYTES16(f, b + 16), QO_BYTES16(f, b + 32), QO_BYTES16(f, b + 48)
#define QO_BYTES256(f) QO_BYTES64(f, 0), QO_BYTES64(f, 64), QO_BYTES64(f, 128), QO_BYTES64(f, 192)

// The class of an ASCII byte (controls, TAB to CR, space, digits, hexadecimal letters, letters,
// other printable characters, DEL); 0 for bytes above 0x7F.
constexpr uchar qo_ascii_class(int c) {
  if (c >= 0x80) return 0;
  if (c == 0x20) return _QO_SPC | _QO_B;
  if (c >= 0x09 && c <= 0x0D) return _QO_CTR | _QO_SPC;
  if (c < 0x20 || c == 0x7F) return _QO_CTR;
  if (c >= '0' && c <= '9') return _QO_NMR | _QO_X;
  if (c >= 'A' && c <= 'Z') return c <= 'F' ? _QO_U | _QO_X : _QO_U;
  if (c >= 'a' && c <= 'z') return c <= 'f' ? _QO_L | _QO_X : _QO_L;
  return _QO_PNT;
}

// Case maps that change only A to Z and a to z.
constexpr uchar qo_ascii_lower(int c) {
  return static_cast<uchar>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
}
constexpr uchar qo_ascii_upper(int c) {
  return static_cast<uchar>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
}

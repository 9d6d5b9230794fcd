// Weak stand-ins for pieces that other character-set sources define. Each gives way to the real
// definition when that is linked in; they exist so that the registry and the single-byte records
// link on their own. Reentrant; no state.
#include <cstring>

#include "charsets/charset_info.h"

// Without the definition-file parser nothing is read from files: every file parses as empty.
__attribute__((weak)) bool qo_parse_charset_xml(QO_CHARSET_LOADER *, const char *, size_t) {
  return false;
}

__attribute__((weak)) bool qo_charset_is_8bit_pure_ascii(const CHARSET_INFO *cs) {
  if (cs->tab_to_uni == nullptr) return false;
  for (int i = 0; i < 256; i++) {
    if (cs->tab_to_uni[i] > 0x7F) return false;
  }
  return true;
}

__attribute__((weak)) bool qo_charset_is_ascii_compatible(const CHARSET_INFO *cs) {
  if (cs->tab_to_uni == nullptr) return true;
  for (int i = 0; i < 128; i++) {
    if (cs->tab_to_uni[i] != i) return false;
  }
  return true;
}

// Until the Unicode case tables exist every character keeps its case and weighs itself.
namespace {
const QO_UNICASE_CHARACTER *const kNoPages[256] = {};
}  // namespace

__attribute__((weak)) extern const QO_UNICASE_INFO qo_unicase_default = {
    0xFFFF, const_cast<const QO_UNICASE_CHARACTER **>(kNoPages)};

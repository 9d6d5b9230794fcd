// The Unicode case tables, the character-class table and the display-width table. Their pages
// are generated at build time from the Unicode Character Database by tools/gen_unicode_tables.py
// (see that file for the rules); this file names the public objects. All constant data.
#include "charsets/multi_byte.h"
#include "charsets/unicode.h"

namespace {
#include "charsets/unicode_tables.inc"

// QO_UNICASE_INFO::page is not const-qualified at its second level; nothing writes through it.
// constexpr keeps the records below constant-initialized, so other sources' static records can
// use them at any point of start-up.
constexpr const QO_UNICASE_CHARACTER **pages_of(const QO_UNICASE_CHARACTER *const *pages) {
  return const_cast<const QO_UNICASE_CHARACTER **>(pages);
}
}  // namespace

const QO_UNICASE_INFO qo_unicase_default = {0xFFFF, pages_of(kDefaultPages)};
const QO_UNICASE_INFO qo_unicase_qorim500 = {0xFFFF, pages_of(kQorim500Pages)};
const QO_UNICASE_INFO qo_unicase_turkish = {0xFFFF, pages_of(kTurkishPages)};
const QO_UNICASE_INFO qo_unicase_unicode520 = {0x10FFFF, pages_of(kUnicode520Pages)};

const QO_UNI_CTYPE *const utr11_data = kWidthPages;
const QO_UNI_CTYPE *const qo_uni_ctype = kClassPages;

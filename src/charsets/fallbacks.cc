// Weak stand-ins for pieces that other character-set sources define. Each gives way to the real
// definition when that is linked in; they exist so that the registry and the single-byte records
// link on their own. Reentrant; no state.
#include "charsets/charset_info.h"

// Until the Unicode case tables exist every character keeps its case and weighs itself.
namespace {
const QO_UNICASE_CHARACTER *const kNoPages[256] = {};
}  // namespace

__attribute__((weak)) extern const QO_UNICASE_INFO qo_unicase_default = {
    0xFFFF, const_cast<const QO_UNICASE_CHARACTER **>(kNoPages)};

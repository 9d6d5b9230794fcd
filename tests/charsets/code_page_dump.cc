// Prints the code point of every byte of every built-in single-byte
// character set ("csname byte codepoint", decimal), for the check against
// Python's codecs and the system's iconv.
#include <cstdio>
#include <set>
#include <string>

#include "charsets/charset_info.h"

int main() {
  std::set<std::string> done;
  auto dump = [&](const CHARSET_INFO *cs) {
    if (cs->tab_to_uni == nullptr || cs->mbmaxlen != 1 || !done.insert(cs->csname).second) return;
    for (int b = 0; b < 256; b++)
      printf("%s %d %u\n", cs->csname, b, static_cast<unsigned>(cs->tab_to_uni[b]));
  };
  dump(&qo_charset_latin1);
  for (const CHARSET_INFO *cs = compiled_charsets; cs->number != 0; cs++) dump(cs);
  return 0;
}

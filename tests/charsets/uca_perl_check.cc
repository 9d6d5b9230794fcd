// Prints the sort key (hex, one line per input line) of every UTF-8 line of standard input under
// the untailored UCA 4.0.0 or 5.2.0 collation of utf8mb4, for the check against Perl's
// Unicode::Collate (uca_perl_check.pl). nweights is the line's character count, so the keys
// carry the weights only (no padding) and their byte order is the order of strnncoll.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "charsets/uca.h"
#include "charsets/unicode.h"

int main(int argc, char **argv) {
  if (argc != 2 || (strcmp(argv[1], "400") != 0 && strcmp(argv[1], "520") != 0)) {
    fprintf(stderr, "usage: %s 400|520 < words\n", argv[0]);
    return 2;
  }
  const bool v520 = strcmp(argv[1], "520") == 0;
  CHARSET_INFO cs = qo_charset_utf8mb4_general_ci;
  cs.name = v520 ? "utf8mb4_unicode_520_ci" : "utf8mb4_unicode_ci";
  cs.coll = &qo_collation_any_uca_handler;
  cs.uca = v520 ? &qo_uca_v520 : &qo_uca_v400;
  cs.caseinfo = v520 ? &qo_unicase_unicode520 : &qo_unicase_default;
  cs.sort_order = nullptr;
  cs.strxfrm_multiply = 8;

  std::vector<uchar> key;
  char line[4096];
  while (fgets(line, sizeof line, stdin) != nullptr) {
    size_t len = strlen(line);
    if (len > 0 && line[len - 1] == '\n') line[--len] = '\0';
    key.resize(len * 32 + 2);
    const uint nchars = static_cast<uint>(cs.cset->numchars(&cs, line, line + len));
    const size_t n = cs.coll->strnxfrm(&cs, key.data(), key.size(), nchars,
                                       reinterpret_cast<const uchar *>(line), len, 0);
    std::string hex;
    for (size_t i = 0; i < n; i++) {
      char b[3];
      snprintf(b, sizeof b, "%02X", key[i]);
      hex += b;
    }
    printf("%s\n", hex.c_str());
  }
  return 0;
}
